/*
 * Drives VeltraGlWidget with small scene graphs and checks placement, drawn pixels, depths and
 * loading counts, often reading the widget's members directly. buildScene() starts the mesh loads,
 * workers post their results to msg_queue, and processThreadMessages() takes them off on the
 * test's thread, with textures following once the meshes are in. Some tests step through that by
 * hand to see the states in between; others call loadAll() and look at the end state. Expected
 * placements come from the renderer's own TransformPath, so the two ways of placing a node are
 * held together. The texture tests run a LoadTextureTask directly on the calling thread and need
 * no GL.
 */
#include "qt/preview/VeltraGlWidget.h"
#include "qt/testsupport/PreviewTestUtils.h"

#include "qt/mainwindow/CameraController.h"
#include "qt/preview/PreviewLoadingTasks.h"
#include "qt/opengl/OpenGLEngine.h"
#include "qt/opengl/OpenGLMeshData.h"
#include "qt/opengl/OpenGLScene.h"
#include "qt/opengl/OpenGLTexture.h"
#include "qt/opengl/OpenGLTextureData.h"

#include "render/spectral/TextureServer.h"
#include "scene_io/SceneParser.h"
#include "graphics/ImageMap.h"
#include "sdk/KeyFrame.h"
#include "sdk/Mesh.h"
#include "sdk/Rotation.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeSphere.h"
#include "core/StringUtils.h"
#include "core/TaskManager.h"
#include "core/TransformPath.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace Veltra;
using namespace PreviewTest;

namespace
{

const double pi = 3.14159265358979323846;

// Three models sharing one mesh at x = -1.5, 0 and 1.5, plus a sphere model and a model of the
// mesh without keyframes, neither of which the view shows.
struct SharedMeshScene
{
	SharedMeshScene()
	{
		root = makeRoot();
		mesh_node = makeMeshNode(makeSquareMesh());
		// In the 200-pixel view pixelOfX() puts these at columns 40, 100 and 160. The tests also
		// count on the gaps at x = -0.75 and 0.75 (columns 70 and 130) showing nothing, so wider
		// squares or a closer spacing would break them.
		for(const double x : {-1.5, 0.0, 1.5})
		{
			models.push_back(makeModel(mesh_node, x));
			root->addNode(models.back());
		}
		sphere_model = makeModel(new SceneNodeSphere(), 0, 1.5);
		root->addNode(sphere_model);
		// Shares mesh_node on purpose: the mesh gets loaded for the other three models, so only
		// the missing keyframes can keep this one out of the view.
		unplaced_model = makeModel(mesh_node, 0);
		unplaced_model->keyframes.clear();
		root->addNode(unplaced_model);
	}

	Reference<SceneNodeRoot> root;
	Reference<SceneNodeMesh> mesh_node;
	// In order of x, and picked by index in the tests: 0 is the left square, 1 the middle one, 2
	// the right-hand one.
	std::vector<Reference<SceneNodeModel>> models;
	Reference<SceneNodeModel> sphere_model, unplaced_model;
};

Reference<SceneNodeRoot> loadBoxScene()
{
	// Read from the source tree named by the build, so that tree has to be there when the test
	// runs, not only when it is compiled.
	const std::string path = (std::filesystem::path(VELTRA_SOURCE_DIR) / "examples" / "cornell_box.vls").string();
	SceneParser parser;
	Reference<SceneNodeRoot> root = parser.parseSceneFile(path, std::vector<std::string>{std::filesystem::path(path).parent_path().string()}, "");
	root->resolvePaths(path);
	return root;
}

// Bytes of the GL buffers of a mesh, from a fresh conversion.
uint64_t meshBufferBytes(const Mesh& mesh)
{
	const OpenGLMeshDataRef data = OpenGLEngine::buildMeshData(mesh);
	// vertex_data already counts bytes, while the index arrays count elements and are weighted by
	// their width: six indices are 6 bytes in indices_8 and 12 in indices_16. An empty array adds
	// nothing, so the sum holds whichever width the conversion picks.
	return data->vertex_data.size() + data->indices_8.size() + 2 * data->indices_16.size() + 4 * data->indices_32.size();
}

// --- Placement ----------------------------------------------------------------------------

struct PlacementCase
{
	const char* name;
	// Need not have length 1: {1, 2, 0} and {0, -2, 2} are used as they stand, so the widget has
	// to treat the length of an axis as the renderer does.
	double axis[3];
	double angle;
	double keyframe_matrix[9];
	int rotation_kind; // 0 none (identity matrix rotation), 1 matrix, 2 axis
	double rotation[9]; // matrix, or axis x y z and angle in [3]
	double scale;
};

// The first five rows each change one factor and leave the others at identity, so a failing name
// points at that factor. The last row sets them all, and there the order in which the factors are
// multiplied shows too.
const PlacementCase placement_cases[] = {
	{"keyframe axis-angle", {0, 0, 1}, pi / 2, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0, {}, 1},
	{"keyframe matrix", {0, 0, 1}, 0, {1, 0.3, 0, 0, 2, 0, 0.2, 0, 0.5}, 0, {}, 1},
	{"matrix rotation", {0, 0, 1}, 0, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1, {0, -1, 0, 1, 0, 0, 0, 0, 1}, 1},
	{"axis rotation", {0, 0, 1}, 0, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 2, {1, 0, 0, 0.6}, 1},
	{"scale", {0, 0, 1}, 0, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0, {}, 2.5},
	{"non-unit axes", {1, 2, 0}, 0.7, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 2, {0, 3, 4, -1.1}, 1},
	{"all at once", {0, -2, 2}, 2.1, {1.5, 0, 0.1, 0, 1, 0, 0, 0.4, 1}, 2, {2, 0, 1, 0.4}, 0.75},
};

// Overwrites the turn and matrix of the first keyframe but keeps the position makeModel() gave it,
// so makeModel() must supply at least one keyframe. With rotation_kind 0 the model keeps the
// rotation it already has.
Reference<SceneNodeModel> makePlacedModel(const PlacementCase& c, const SceneNodeRef& geometry, double x)
{
	Reference<SceneNodeModel> model = makeModel(geometry, x, 0.5);
	KeyFrame& k = model->keyframes[0];
	std::copy(c.axis, c.axis + 3, k.axis);
	k.angle = c.angle;
	std::copy(c.keyframe_matrix, c.keyframe_matrix + 9, k.matrix);
	if(c.rotation_kind == 1)
		model->rotation = new MatrixRotation(c.rotation);
	else if(c.rotation_kind == 2)
		model->rotation = new AxisRotation(c.rotation, c.rotation[3]);
	model->scale = c.scale;
	return model;
}

// The reference for placement: the matrix comes from the model's own transform path and not from
// any code of the widget. No time is passed, so it is the one at the path's default time.
Matrix4f rendererMatrix(const SceneNodeModel& model)
{
	TransformPath path;
	model.buildTransformPath(path);
	Matrix4f m;
	path.getMatrixAtTime(m);
	return m;
}

// Uses EXPECT and not ASSERT, so a wrong matrix reports each differing element, which tells a
// swapped row or column from a wrong scale.
void expectMatricesEqual(const Matrix4f& a, const Matrix4f& b, const std::string& what)
{
	for(int i = 0; i < 16; ++i)
		EXPECT_TRUE(near(a.e[i], b.e[i], 2e-5f)) << what << ": element " << i << ": " << a.e[i] << " vs " << b.e[i];
}

// The box of the eight corners of an object-space box under m.
void transformedBox(const Matrix4f& m, const Vec4f& lo, const Vec4f& hi, Vec4f& min_out, Vec4f& max_out)
{
	// Starting inverted makes the first corner set both the minimum and the maximum, wherever the
	// box lies.
	const float inf = std::numeric_limits<float>::infinity();
	float mn[3] = {inf, inf, inf}, mx[3] = {-inf, -inf, -inf};
	for(int c = 0; c < 8; ++c)
	{
		// The bits of c choose the corner: c = 5 is binary 101 and gives hi.x, lo.y, hi.z. All
		// eight are needed because a turn can make any corner the outermost one: a square from -1
		// to 1 turned by 45 degrees reaches 1.414. The w of 1 lets the translation act.
		const Vec4f p = m.mul(Vec4f((c & 1) ? hi.x : lo.x, (c & 2) ? hi.y : lo.y, (c & 4) ? hi.z : lo.z, 1.f));
		for(int i = 0; i < 3; ++i)
		{
			mn[i] = std::min(mn[i], p[i]);
			mx[i] = std::max(mx[i], p[i]);
		}
	}
	min_out = Vec4f(mn[0], mn[1], mn[2], 1);
	max_out = Vec4f(mx[0], mx[1], mx[2], 1);
}

} // namespace

// modelToWorldMatrix() is static and needs no window, so this runs on platforms without GL as
// well.
TEST(VeltraGlWidgetPlacementTest, ModelMatricesEqualTheRenderersTransformPathAtTimeZero)
{
	Reference<SceneNodeMesh> mesh_node = makeMeshNode(makeSquareMesh());
	for(const PlacementCase& c : placement_cases)
	{
		const Reference<SceneNodeModel> model = makePlacedModel(c, mesh_node, 0.25);
		expectMatricesEqual(VeltraGlWidget::modelToWorldMatrix(*model), rendererMatrix(*model), c.name);
	}
}

// The comparison with the renderer would still pass if both sides turned the wrong way; this pins
// the direction itself. A turn of pi / 2 about z has sin = 1 at row 1, column 0 and -sin = -1 at
// row 0, column 1.
TEST(VeltraGlWidgetPlacementTest, KeyframeAnglesTurnAsModelRotations)
{
	Reference<SceneNodeMesh> mesh_node = makeMeshNode(makeSquareMesh());
	Reference<SceneNodeModel> model = makeModel(mesh_node, 0);
	model->keyframes[0].angle = pi / 2; // about z
	Matrix4f m = VeltraGlWidget::modelToWorldMatrix(*model);
	EXPECT_NEAR(m.elem(1, 0), 1, 1e-6); // x goes to +y
	EXPECT_NEAR(m.elem(0, 1), -1, 1e-6);

	// Reset first, or the two quarter turns would add up to a half turn, and elem(1, 0) would be 0
	// instead of 1.
	model->keyframes[0].angle = 0;
	model->rotation = new AxisRotation(0, 0, 1, pi / 2);
	m = VeltraGlWidget::modelToWorldMatrix(*model);
	EXPECT_NEAR(m.elem(1, 0), 1, 1e-6); // x goes to +y
	EXPECT_NEAR(m.elem(0, 1), -1, 1e-6);
}

TEST_F(VeltraGlWidgetTest, ObjectsAreWhereTheRendererPutsThemAndFollowEdits)
{
	SHOW_WITH_GL(200, 200);
	Reference<SceneNodeRoot> root = makeRoot();
	Reference<SceneNodeMesh> mesh_node = makeMeshNode(makeSquareMesh(1.f, 2));
	std::vector<Reference<SceneNodeModel>> models;
	// The seven cases stand at x = -3 to 3, so an object given the matrix of another model would
	// differ at least in its translation.
	double x = -3;
	for(const PlacementCase& c : placement_cases)
	{
		models.push_back(makePlacedModel(c, mesh_node, x));
		root->addNode(models.back());
		x += 1;
	}
	widget->buildScene(root);
	loadAll();
	// An ASSERT, as the lambda below looks the models up with at(), which throws for one that has
	// no object.
	ASSERT_EQ(widget->model_objects.size(), models.size());

	const auto expectPlacedLikeTheRenderer = [&](const SceneNodeModel& model, const std::string& what) {
		// The map is keyed by a non-const Reference, so the const is cast away for the lookup
		// alone; the model isn't changed here.
		const OpenGLSceneObject& object = *widget->model_objects.at(Reference<SceneNodeModel>(const_cast<SceneNodeModel*>(&model)));
		const Matrix4f expected = rendererMatrix(model);
		expectMatricesEqual(object.object_to_world, expected, what);
		// Six floats: the minimum corner in b[0] to b[2], then the maximum corner in b[3] to b[5].
		const float* b = model.geometry.downcast<SceneNodeMesh>()->mesh->aabb;
		Vec4f lo, hi;
		// The expected bounds come from the renderer's matrix and not from the object's, so bounds
		// left stale by an edit are caught even when the matrix is right.
		transformedBox(expected, Vec4f(b[0], b[1], b[2], 1), Vec4f(b[3], b[4], b[5], 1), lo, hi);
		for(int i = 0; i < 3; ++i)
		{
			EXPECT_NEAR(object.world_bounds_min[i], lo[i], 1e-5) << what << " min " << i;
			EXPECT_NEAR(object.world_bounds_max[i], hi[i], 1e-5) << what << " max " << i;
		}
	};
	for(size_t i = 0; i < models.size(); ++i)
		expectPlacedLikeTheRenderer(*models[i], placement_cases[i].name);

	// An edit moves, turns and scales the object.
	models[0]->keyframes[0].pos[2] = 1.25;
	models[0]->keyframes[0].angle = -0.3;
	models[0]->scale = 0.5;
	// No message is processed and no frame is drawn between this call and the check, so
	// nodeChanged() itself has to update both the matrix and the bounds.
	widget->nodeChanged(models[0]);
	expectPlacedLikeTheRenderer(*models[0], "after the edit");
}

// --- The box scene: progress, statistics and what the frame shows ---------------------------

struct WindowCase
{
	int w, h;
};

// The parameter comes through WithParamInterface because the base class is already a test fixture;
// TestWithParam would bring in a second testing::Test.
class VeltraGlWidgetWindowTest : public VeltraGlWidgetTest, public testing::WithParamInterface<WindowCase>
{
};

TEST_P(VeltraGlWidgetWindowTest, BoxSceneLoadsCountingUpAndShowsBandsAndTheCentreCross)
{
	const int W = GetParam().w, H = GetParam().h;
	SHOW_WITH_GL(W, H);
	// The pixel positions below are worked out from W and H, so a platform that gives the window
	// another size must stop the test here.
	ASSERT_EQ(widget->width(), W);
	ASSERT_EQ(widget->height(), H);
	QLabel label;
	widget->loading_status_label = &label;
	QSignalSpy finished(widget.get(), &VeltraGlWidget::loadingFinished);

	Reference<SceneNodeRoot> root = loadBoxScene();
	// Models may share a mesh, which is loaded and counted once, so the bytes are summed over
	// distinct meshes.
	std::set<const Mesh*> meshes;
	uint64_t expected_bytes = 0;
	for(auto& entry : root->getUIDTable())
		if(const SceneNodeModel* model = dynamic_cast<const SceneNodeModel*>(entry.second.getPointer()))
		{
			// Relies on each model of the box scene having mesh geometry; a sphere model added to
			// that scene file would need a check before the downcast.
			const Mesh* mesh = model->geometry.downcast<SceneNodeMesh>()->mesh.getPointer();
			if(meshes.insert(mesh).second)
				expected_bytes += meshBufferBytes(*mesh);
		}
	const size_t n = meshes.size();
	// With a single mesh the counting below would show one step only.
	ASSERT_GT(n, 1u);

	widget->buildScene(root);
	EXPECT_EQ(widget->loading_mesh_uids.size(), n);
	// With all n messages queued before the first is taken, and one taken per call, the label's
	// text for each call is fixed and doesn't hang on how fast the workers are.
	widget->task_manager->waitForTasksToComplete();
	widget->drain_time_slice = 0; // one message a call
	for(size_t k = 0; k < n; ++k)
	{
		widget->processThreadMessages();
		// The label gives the count from before the call's own message: with n = 8 the first call
		// leaves "0 / 8" and the last "7 / 8", although that last call also completes the load and
		// emits loadingFinished.
		EXPECT_EQ(label.text().toStdString(), "Loading mesh " + std::to_string(k) + " / " + std::to_string(n));
		EXPECT_EQ(finished.count(), k + 1 == n ? 1 : 0) << k;
	}
	// It takes one more call, with nothing left to load, to clear the label. That call must not
	// emit loadingFinished again.
	widget->processThreadMessages();
	EXPECT_EQ(label.text().toStdString(), "");
	EXPECT_EQ(finished.count(), 1);

	const std::string stats = widget->getLoadingStatsString();
	// The byte counts are known beforehand and compared exactly. The times after them vary from
	// run to run, so only their format is matched, except the texture time, which stays 0.00
	// without textures.
	const std::string expected_head = "Geometry mem:      " + StringUtils::formatByteSize(expected_bytes) + "\nTexture mem:         " +
		StringUtils::formatByteSize(0) + "\nGeometry processing time: ";
	EXPECT_EQ(stats.substr(0, expected_head.size()), expected_head) << stats;
	// substr() throws when its start lies past the end; the min() turns a string that is too short
	// into a failed match with the text printed.
	EXPECT_TRUE(std::regex_match(stats.substr(std::min(stats.size(), expected_head.size())),
		std::regex("[0-9]+\\.[0-9]{2} s\nTexture processing time: 0\\.00 s\nTotal init time:      [0-9]+\\.[0-9]{2} s")))
		<< stats;

	// The same view with and without the overlays, so the checks below can compare pixel by pixel
	// without knowing the colours of the scene.
	const QImage plain = frameWithoutOverlays();
	const QImage shown = frame();
	ASSERT_EQ(shown.width(), W);
	ASSERT_EQ(shown.height(), H);

	// Geometry at the centre (beside the cross): the box's walls, well before the far plane.
	const float centre_depth = depthAt(W / 2 + 25, H / 2 + 25);
	EXPECT_GT(centre_depth, 1.f);
	EXPECT_LT(centre_depth, 10.f);

	// The render is square: a wide window dims the sides, a tall one the top and bottom, half
	// towards 50 % grey.
	const auto expectDimmed = [&](int x, int y) {
		// Half the plain colour plus half of 50 % grey: 0.5 * 127.5 = 63.75, which is 0.25 * 255.
		// A plain 200 becomes 163.75 and a black pixel 63.75; the tolerance of 3 takes up
		// rounding.
		const QRgb p = plain.pixel(x, y), s = shown.pixel(x, y);
		const int sc[3] = {qRed(s), qGreen(s), qBlue(s)}, pc[3] = {qRed(p), qGreen(p), qBlue(p)};
		for(int c = 0; c < 3; ++c)
			EXPECT_NEAR(sc[c], 0.5 * pc[c] + 0.25 * 255, 3) << x << ", " << y;
	};
	const auto expectUnchanged = [&](int x, int y) { EXPECT_EQ(plain.pixel(x, y), shown.pixel(x, y)) << x << ", " << y; };
	const auto expectColour = [&](int x, int y, int r, int g, int b) {
		const QRgb s = shown.pixel(x, y);
		EXPECT_NEAR(qRed(s), r, 2) << x << ", " << y;
		EXPECT_NEAR(qGreen(s), g, 2) << x << ", " << y;
		EXPECT_NEAR(qBlue(s), b, 2) << x << ", " << y;
	};
	if(W > H)
	{
		// For 300 x 150 the band is 75: columns 0 to 74 and 225 to 299 are dimmed, with the lines
		// in columns 74 and 225. The samples at 72 and 227 lie inside the bands, those at 77 and
		// 222 in the render.
		const int band = (W - H) / 2; // columns [0, band) and [W - band, W)
		// Near the top, a third of the way down and near the bottom, so a band that doesn't run
		// the full height is noticed.
		for(const int y : {5, H / 3, H - 5})
		{
			expectDimmed(5, y);
			expectDimmed(band - 3, y);
			expectDimmed(W - band + 2, y);
			expectDimmed(W - 5, y);
			expectColour(band - 1, y, 24, 107, 140); // one-pixel lines just outside the edges
			expectColour(W - band, y, 24, 107, 140);
			expectUnchanged(band + 2, y);
			expectUnchanged(W - band - 3, y);
		}
	}
	else
	{
		// The same layout turned on its side: for 150 x 300 the lines are in rows 74 and 225. A
		// square window would also come here with a band of 0 and sample row -3, so the window
		// cases must not be square.
		const int band = (H - W) / 2;
		for(const int x : {5, W / 3, W - 5})
		{
			expectDimmed(x, 5);
			expectDimmed(x, band - 3);
			expectDimmed(x, H - band + 2);
			expectDimmed(x, H - 5);
			expectColour(x, band - 1, 24, 107, 140);
			expectColour(x, H - band, 24, 107, 140);
			expectUnchanged(x, band + 2);
			expectUnchanged(x, H - band - 3);
		}
	}

	// The light cross, 20 pixels long and 2 wide, over the middle; beyond its arms the view.
	const int cx = W / 2, cy = H / 2;
	// The middle lies between pixels c - 1 and c, so offsets -7 and +6 mirror each other, both
	// within an arm of 10 pixels. Using cx - 1 in some samples and cx in others covers both
	// columns of the 2-pixel width.
	for(const auto& [x, y] : std::vector<std::pair<int, int>>{{cx - 1, cy - 1}, {cx, cy}, {cx - 1, cy - 7}, {cx, cy + 6},
			{cx - 7, cy - 1}, {cx + 6, cy}})
		expectColour(x, y, 230, 230, 230);
	// Four points lie past the ends of the arms. The last, at (10, 10), lies between two arms and
	// would catch a filled square drawn in place of a cross.
	for(const auto& [x, y] : std::vector<std::pair<int, int>>{{cx, cy - 25}, {cx, cy + 25}, {cx - 25, cy}, {cx + 25, cy},
			{cx + 10, cy + 10}})
		expectUnchanged(x, y);
}

// One size for each branch of the test: the first has its bands at the sides, the second at the
// top and bottom.
INSTANTIATE_TEST_SUITE_P(WideAndTall, VeltraGlWidgetWindowTest, testing::Values(WindowCase{300, 150}, WindowCase{150, 300}));

// --- Shared meshes, skipped models, selection, removal and textures -------------------------

namespace
{

// Image x of a world x on the plane y = 0 of the shared-mesh scene in a 200-pixel view.
int pixelOfX(double x) { return (int)std::lround((x / 2.5 + 1) * 100); }

} // namespace

TEST_F(VeltraGlWidgetTest, SharedMeshLoadsOnceAndModelsAreSelectedAndRemovedAlone)
{
	SHOW_WITH_GL(200, 200);
	SharedMeshScene scene;
	QSignalSpy finished(widget.get(), &VeltraGlWidget::loadingFinished);
	widget->buildScene(scene.root);
	EXPECT_EQ(widget->loading_mesh_uids.size(), 1u);
	ASSERT_EQ(widget->models_for_mesh.size(), 1u);
	// Three, not four: the model without keyframes uses this mesh too but isn't listed to receive
	// it.
	EXPECT_EQ(widget->models_for_mesh.begin()->second.size(), 3u);
	loadAll();
	EXPECT_EQ(finished.count(), 1);
	EXPECT_EQ(widget->num_meshes_loaded, 1u);

	ASSERT_EQ(widget->opengl_engine->active_scene->objects.size(), 3u);
	ASSERT_EQ(widget->model_objects.size(), 3u);
	EXPECT_EQ(widget->model_objects.count(scene.sphere_model), 0u);
	EXPECT_EQ(widget->model_objects.count(scene.unplaced_model), 0u);
	std::set<const OpenGLSceneObject*> objects;
	for(const Reference<SceneNodeModel>& model : scene.models)
	{
		const OpenGLSceneObjectRef& object = widget->model_objects.at(model);
		// The set shows that each model has an object of its own, while the next check shows that
		// those objects share one GL mesh.
		objects.insert(object.getPointer());
		EXPECT_EQ(object->mesh.getPointer(), widget->model_objects.at(scene.models[0])->mesh.getPointer());
		ASSERT_EQ(object->materials.size(), 1u);
		EXPECT_NEAR(object->materials[0].albedo_colour.r, 0.8f, 1e-6); // a model without materials
	}
	EXPECT_EQ(objects.size(), 3u);

	// Each square is drawn; between them the view sees nothing (the far plane).
	const QImage baseline = frame();
	// The camera stands at y = -5 and the squares lie in the plane y = 0, hence a depth of 5.
	// Columns 45, 105 and 165 are sampled.
	for(const double x : {-1.5, 0.0, 1.5})
		EXPECT_NEAR(depthAt(pixelOfX(x) + 5, 100 + 5), 5.f, 0.05f) << x;
	for(const double x : {-0.75, 0.75})
		EXPECT_NEAR(depthAt(pixelOfX(x), 100 + 5), farDistance(), 0.01f * farDistance()) << x;
	EXPECT_NEAR(depthAt(100, 30), farDistance(), 0.01f * farDistance()); // where the sphere would be

	// Selecting the right-hand square marks it alone; deselecting restores the frame.
	widget->selectNode(scene.models[2]);
	EXPECT_EQ(widget->selected_object, widget->model_objects.at(scene.models[2]));
	const QImage selected = frame();
	int changed = 0;
	// A square reaches 0.5 to each side, which is 20 pixels, and 6 more are left for the marking.
	// That allows columns 134 to 186 and rows 74 to 126; the middle square ends at column 120, so
	// a mark on it would fall outside.
	const int left = pixelOfX(1.5) - 20 - 6, right = pixelOfX(1.5) + 20 + 6;
	for(int y = 0; y < 200; ++y)
		for(int x = 0; x < 200; ++x)
			if(selected.pixel(x, y) != baseline.pixel(x, y))
			{
				++changed;
				EXPECT_TRUE(x >= left && x <= right && y >= 100 - 26 && y <= 100 + 26) << x << ", " << y;
			}
	// Without a lower limit, a selection that draws nothing would pass the loop above.
	EXPECT_GT(changed, 40);
	widget->deselectObject();
	EXPECT_TRUE(widget->selected_object.isNull());
	// An exact comparison of whole images: a single pixel left over from the marking fails it.
	EXPECT_EQ(frame(), baseline);

	// Selecting the sphere model selects nothing.
	widget->selectNode(scene.sphere_model);
	EXPECT_TRUE(widget->selected_object.isNull());
	EXPECT_TRUE(widget->opengl_engine->selection.empty());

	// Removing the middle one leaves the others; a later edit of it changes nothing drawn.
	widget->selectNode(scene.models[1]);
	// The model is selected at this point, so the removal has to take it out of the engine's
	// selection as well as out of the scene.
	widget->nodeRemoved(scene.models[1]);
	EXPECT_EQ(widget->opengl_engine->active_scene->objects.size(), 2u);
	EXPECT_TRUE(widget->opengl_engine->selection.empty());
	// The scene node outlives its object. Moving it and reporting the change must not bring the
	// object back, neither at its old place nor at the new one.
	scene.models[1]->keyframes[0].pos[0] = 1.5;
	widget->nodeChanged(scene.models[1]);
	// The returned image isn't needed; the frame is drawn so that the depths read next show the
	// scene after the removal.
	frame();
	EXPECT_NEAR(depthAt(pixelOfX(0) + 5, 105), farDistance(), 0.01f * farDistance());
	EXPECT_NEAR(depthAt(pixelOfX(-1.5) + 5, 105), 5.f, 0.05f);
	EXPECT_NEAR(depthAt(pixelOfX(1.5) + 5, 105), 5.f, 0.05f);
	widget->deselectObject();
}

// A sphere node is drawn at once, where the renderer puts it (the engine's own sphere, so no
// load), selected alone, follows its edits and goes when removed.
TEST_F(VeltraGlWidgetTest, SpheresAreDrawnSelectedMovedAndRemoved)
{
	SHOW_WITH_GL(200, 200);
	Reference<SceneNodeRoot> root = makeRoot();
	Reference<SceneNodeSphere> sphere = new SceneNodeSphere();
	sphere->radius = 1;
	KeyFrame k;
	k.pos[0] = -1.25;
	sphere->keyframes.push_back(k);
	root->addNode(sphere);
	widget->buildScene(root);
	// Checked straight after buildScene(), with no loadAll(): a sphere has no mesh to wait for.
	ASSERT_EQ(widget->sphere_objects.size(), 1u);
	ASSERT_EQ(widget->opengl_engine->active_scene->objects.size(), 1u);
	EXPECT_NEAR(widget->sphere_objects.at(sphere)->materials.at(0).albedo_colour.r, 0.8f, 1e-6); // no material

	// The camera at y = -5: the sphere's nearest point is 4 away, at its centre's pixel.
	frame();
	// The line of sight to a centre at x = -1.25 is slightly oblique and meets the sphere at a
	// depth of about 4.03 and not exactly 4, which the tolerance of 0.05 allows for.
	EXPECT_NEAR(depthAt(pixelOfX(-1.25), 100), 4.f, 0.05f);
	EXPECT_NEAR(depthAt(pixelOfX(1.25), 100), farDistance(), 0.01f * farDistance());

	widget->selectNode(sphere);
	EXPECT_EQ(widget->selected_object, widget->sphere_objects.at(sphere));
	widget->deselectObject();

	sphere->keyframes[0].pos[0] = 1.25;
	sphere->radius = 0.5;
	// One call has to take over both the move and the new radius. The depth at the new place
	// becomes about 5 - 0.5, and the far depth at the old place shows that no second object stayed
	// behind.
	widget->nodeChanged(sphere);
	frame();
	EXPECT_NEAR(depthAt(pixelOfX(1.25), 100), 4.5f, 0.05f);
	EXPECT_NEAR(depthAt(pixelOfX(-1.25), 100), farDistance(), 0.01f * farDistance());

	widget->nodeRemoved(sphere);
	EXPECT_TRUE(widget->opengl_engine->active_scene->objects.empty());
}

TEST_F(VeltraGlWidgetTest, TexturesArriveAfterTheMeshesAndAttachToTheirSlots)
{
	SHOW_WITH_GL(200, 200);
	SharedMeshScene scene;
	QLabel label;
	widget->loading_status_label = &label;
	QSignalSpy finished(widget.get(), &VeltraGlWidget::loadingFinished);

	// A red 8-bit texture for the left square and a floating-point environment map.
	const std::string red_path = "/virtual/red.png", env_path = "/virtual/env.exr";
	ImageMapUInt8Ref red = new ImageMapUInt8(64, 64, 3);
	// Three interleaved bytes a pixel: pixel 1 takes bytes 3 to 5.
	for(size_t i = 0; i < 64 * 64; ++i)
	{
		red->getData()[3 * i] = 230;
		red->getData()[3 * i + 1] = 20;
		red->getData()[3 * i + 2] = 20;
	}
	texture_server.insertTextureForKey(red, red_path);
	Reference<ImageMapFloat> env = new ImageMapFloat(32, 16, 3);
	for(size_t i = 0; i < env->numElements(); ++i)
		env->getData()[i] = 0.5f;
	texture_server.insertTextureForKey(env, env_path);

	// The left square's material stands for one with the red texture.
	Reference<SceneNodeMaterial> material_node = new SceneNodeMaterial();
	scene.models[0]->materials.push_back(material_node);
	scene.root->addNode(material_node);
	const uint32_t material_uid = material_node->getUID().value();

	widget->buildScene(scene.root);
	// Put in place before loadAll() makes the objects, so that the left square takes its material
	// from the cache. The scene node itself names no texture; only this entry does.
	VeltraGlWidget::CachedMaterial cached;
	cached.material.albedo_colour = Colour3f(1, 1, 1);
	cached.material.material_uid = material_uid;
	cached.albedo_texture_path = red_path;
	widget->material_cache[material_uid] = cached;
	for(const auto& [path, is_env] : std::vector<std::pair<std::string, bool>>{{red_path, false}, {env_path, true}})
	{
		widget->requested_texture_paths.insert(path);
		// Queued by hand in the way of a load in progress. load_generation is read after
		// buildScene(), so the tasks carry the number of this load.
		widget->pending_texture_tasks.push_back(new LoadTextureTask(widget->base_dir, path, is_env, widget->max_tex_res, &texture_server,
			widget.get(), widget->load_generation));
	}
	widget->processThreadMessages();
	EXPECT_EQ(label.text().toStdString(), "Loading mesh 0 / 1");
	EXPECT_EQ(widget->pending_texture_tasks.size(), 2u); // not before the meshes
	loadAll();
	EXPECT_EQ(finished.count(), 1);
	EXPECT_EQ(widget->num_textures_loaded, 2u);
	ASSERT_EQ(widget->model_objects.size(), 3u);
	const OpenGLSceneObjectRef left = widget->model_objects.at(scene.models[0]);
	EXPECT_EQ(left->materials[0].material_uid, material_uid);

	ASSERT_TRUE(left->materials[0].albedo_texture.nonNull());
	// The slot and the engine's table must hold the very same texture, found under its path, and
	// not two uploads of one image.
	EXPECT_EQ(widget->opengl_engine->texture_table.at(red_path), left->materials[0].albedo_texture);
	EXPECT_TRUE(widget->model_objects.at(scene.models[1])->materials[0].albedo_texture.isNull());
	const OpenGLMaterial& env_material = widget->opengl_engine->active_scene->environment_object->materials[0];
	ASSERT_TRUE(env_material.albedo_texture.nonNull());
	EXPECT_EQ(env_material.albedo_texture->format, Format_RGB_Linear_Float);

	// The byte count is that of the uploaded 8-bit data: the DXT mip chain where the driver
	// takes it, else the pixels.
	const OpenGLEngine& engine = *widget->opengl_engine;
	uint64_t dxt_bytes = 0;
	dxtLevelLayout(64, 64, 3, dxt_bytes);
	// Uncompressed, 64 * 64 * 3 gives 12288 bytes. The environment map is loaded by now as well,
	// but its floats aren't part of this count.
	EXPECT_EQ(widget->texture_mem, engine.has_s3tc_texture_ext && engine.has_srgb_texture_ext ? dxt_bytes : 64u * 64u * 3u);

	// The textured square shows red.
	const QRgb p = frame().pixel(pixelOfX(-1.5) + 5, 105);
	EXPECT_GT(qRed(p), 2 * std::max(qGreen(p), qBlue(p))) << qRed(p) << " " << qGreen(p) << " " << qBlue(p);

	// An edit of the material rebuilds the slots that stand for it (here: a diffuse material
	// without albedo, the untextured default grey, opaque again) and leaves the other models'
	// slots alone.
	left->materials[0].transparent = true;
	widget->opengl_engine->active_scene->transparent_objects.insert(left);
	const OpenGLSceneObjectRef middle = widget->model_objects.at(scene.models[1]);
	// A colour no default gives: if the edit of the material also rebuilt the middle square's
	// slot, the blue would be lost.
	middle->materials[0].albedo_colour = Colour3f(0, 0, 1);
	widget->nodeChanged(material_node);
	// 0.85 is the grey of a material without albedo, as against 0.8 for a model without any
	// material, so the value also shows which of the two cases was taken.
	EXPECT_NEAR(left->materials[0].albedo_colour.r, 0.85f, 1e-6);
	EXPECT_TRUE(left->materials[0].albedo_texture.isNull());
	EXPECT_FALSE(left->materials[0].transparent);
	EXPECT_EQ(left->materials[0].material_uid, material_uid);
	EXPECT_TRUE(left->materials[0].program.nonNull());
	EXPECT_EQ(widget->opengl_engine->active_scene->transparent_objects.count(left), 0u);
	EXPECT_EQ(middle->materials[0].albedo_colour.b, 1.f);
	const QRgb q = frame().pixel(pixelOfX(-1.5) + 5, 105);
	// The cached red must be gone from the drawn frame too: a grey surface has nearly equal red
	// and green, while the texture had 230 against 20.
	EXPECT_LT(std::abs(qRed(q) - qGreen(q)), 20) << qRed(q) << " " << qGreen(q) << " " << qBlue(q);
}

// --- A scene opened while another is still loading ------------------------------------------

class VeltraGlWidgetReloadTest : public VeltraGlWidgetTest, public testing::WithParamInterface<bool>
{
};

TEST_P(VeltraGlWidgetReloadTest, ASceneOpenedWhileAnotherLoadsShowsOnlyItsOwnObjectsAndCounts)
{
	const bool old_messages_all_queued = GetParam();
	SHOW_WITH_GL(200, 200);
	QSignalSpy finished(widget.get(), &VeltraGlWidget::loadingFinished);

	// The old scene: twelve meshes of their own. Its UIDs start where the new scene's do.
	Reference<SceneNodeRoot> big = makeRoot();
	for(int i = 0; i < 12; ++i)
		big->addNode(makeModel(makeMeshNode(makeSquareMesh(0.2f, 60)), -2 + 0.3 * i, -1));
	widget->buildScene(big);
	ASSERT_EQ(widget->loading_mesh_uids.size(), 12u);
	if(old_messages_all_queued)
	{
		widget->task_manager->waitForTasksToComplete();
		// Nothing has called processThreadMessages() yet, so each of the twelve results is still
		// unread when the next scene is built.
		ASSERT_EQ(widget->msg_queue.size(), 12u);
	}

	SharedMeshScene scene;
	widget->buildScene(scene.root);
	loadAll();
	// One signal in all: the abandoned load must not announce an end of its own. As old and new
	// nodes can carry equal UIDs, a UID alone can't tell a late result from a current one.
	EXPECT_EQ(finished.count(), 1);
	EXPECT_EQ(widget->num_meshes_loaded, 1u);
	EXPECT_EQ(widget->opengl_engine->active_scene->objects.size(), 3u);
	ASSERT_EQ(widget->model_objects.size(), 3u);
	for(const Reference<SceneNodeModel>& model : scene.models)
		EXPECT_EQ(widget->model_objects.count(model), 1u);
	for(const OpenGLSceneObjectRef& object : widget->opengl_engine->active_scene->objects)
		EXPECT_EQ(object->mesh, widget->model_objects.at(scene.models[0])->mesh);
	// The sum must be that of the one new mesh. Bytes of an old mesh, added before or after the
	// switch, would make it too large.
	EXPECT_EQ(widget->geometry_mem[0] + widget->geometry_mem[1], meshBufferBytes(*scene.mesh_node->mesh));
}

INSTANTIATE_TEST_SUITE_P(OldMessages, VeltraGlWidgetReloadTest, testing::Values(true, false));

// --- The camera -------------------------------------------------------------------------------

TEST_F(VeltraGlWidgetTest, FramesFollowTheCameraNodeOrTheControllerWithTheLensShift)
{
	SHOW_WITH_GL(200, 200);
	SharedMeshScene scene;
	Reference<SceneNodeCamera> camera = scene.root->getCamera();
	camera->lens_shift_right_distance = 0.01;
	camera->lens_shift_up_distance = 0.02;
	widget->scene_scale = 40;
	widget->buildScene(scene.root);
	loadAll();

	frame();
	// A reference to the live scene, so its values change with each frame() below. It stays valid
	// because the test builds no other scene.
	const OpenGLScene& view = *widget->opengl_engine->active_scene;
	// Twice the scene_scale set above: 2 * 40 = 80.
	EXPECT_EQ(view.max_draw_distance, 80.f);
	EXPECT_EQ(view.camera_type, OpenGLScene::CameraType_Perspective);
	// Right is x, forwards y, up z: the eye is shifted by the lens.
	const Vec4f eye = view.cameraPosition();
	EXPECT_NEAR(eye.x, 0.01f, 1e-6);
	EXPECT_NEAR(eye.y, -5.f, 1e-6);
	EXPECT_NEAR(eye.z, 0.02f, 1e-6);
	// A copy, since the next frame overwrites the matrix in the scene and the controller's view is
	// compared with this one.
	const Matrix4f from_node = view.world_to_camera;
	// The identity, because the camera's right, forward and up axes coincide with the world's x, y
	// and z. The rows stand in that order, so row 1 is the forward direction.
	const float rows[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	for(int r = 0; r < 3; ++r)
		for(int c = 0; c < 3; ++c)
			EXPECT_NEAR(from_node.elem(r, c), rows[r][c], 1e-6) << r << c;

	// A controller holding the same camera gives the same view.
	CameraController controller;
	controller.setCamera(camera);
	// Once set, the controller is followed instead of the camera node, which is why turning it
	// below moves the view while the node stays as it was.
	widget->camera_controller = &controller;
	frame();
	expectMatricesEqual(view.world_to_camera, from_node, "controller");

	// Turned by the controller, the view turns with it.
	controller.phi += 0.3;
	frame();
	Vec3d forward, up, right;
	controller.getBasisVectors(forward, up, right);
	// Row 1 of the matrix holds the forward vector, so its x and y must be those of the
	// controller's own basis.
	EXPECT_NEAR(view.world_to_camera.elem(1, 0), forward.x, 1e-6);
	EXPECT_NEAR(view.world_to_camera.elem(1, 1), forward.y, 1e-6);
	// The controller is a local object and the widget outlives it, so the pointer is taken back.
	// The camera edits below also need it gone: they change the node, which has to be what the
	// frames follow again.
	widget->camera_controller = nullptr;

	// A lens edit (the field of view) is drawn at once, as a move is.
	widget->needs_redraw = false;
	camera->lens_sensor_dist *= 0.5;
	widget->nodeChanged(camera);
	EXPECT_TRUE(widget->needs_redraw);
	frame();
	EXPECT_FLOAT_EQ(view.lens_sensor_dist, (float)camera->lens_sensor_dist);

	// Changed without a nodeChanged() call: the node is read anew for each frame, so the next one
	// already shows it.
	camera->camera_type = 1;
	frame();
	EXPECT_EQ(view.camera_type, OpenGLScene::CameraType_Orthographic);
}

// --- Texture preparation (no GL needed) -------------------------------------------------------

namespace
{

struct TextureCase
{
	const char* name;
	int width, height, channels;
	bool is_float, is_env_map;
	int max_tex_res;
	uint64_t expected_w, expected_h;
	// True where the prepared image must be the very object that was passed in and not a copy.
	bool passes_through;
};

// The longer side is brought down to the limit and the other follows, rounded up: 333 * 512 / 1001
// = 170.3 gives 171. Environment maps have a limit of at least 2048, so 512 still allows 2048 but
// 3000 raises it. Images within the limit keep their size. Only 8-bit images with three channels
// that need no shrinking pass through unchanged.
const TextureCase texture_cases[] = {
	{"wide 8-bit", 4000, 1000, 3, false, false, 512, 512, 128, false},
	{"tall 8-bit", 1000, 4000, 3, false, false, 512, 128, 512, false},
	{"uneven ratio", 1001, 333, 3, false, false, 512, 512, 171, false},
	{"small 3-channel", 300, 200, 3, false, false, 512, 300, 200, true},
	{"small 4-channel", 300, 200, 4, false, false, 512, 300, 200, false},
	{"grey", 50, 40, 1, false, false, 512, 50, 40, false},
	{"float colour map", 1000, 500, 3, true, false, 512, 512, 256, false},
	{"8-bit environment map", 3000, 1500, 3, false, true, 512, 2048, 1024, false},
	{"float environment map", 4096, 2048, 3, true, true, 512, 2048, 1024, false},
	{"float environment map over 2048", 4096, 2048, 3, true, true, 3000, 3000, 1500, false},
	{"no limit left", 40, 10, 3, false, false, 0, 1, 1, false}, // at least one pixel, not an empty image
};

// Channel c of pixel (x, y): distinct values that vary across the image.
float testValue(int x, int y, int c, int w, int h) { return 0.05f + 0.9f * (float)((x * 7 + y * 13 + c * 29) % (w + h)) / (float)(w + h); }

// gamma applies to float images only; 8-bit ones ignore it. testValue() lies from 0.05 to just
// under 0.95, so the bytes run from 12 to 242 and no value is clipped at either end.
Reference<Map2D> makeTestImage(const TextureCase& c, float gamma = 2.2f)
{
	if(c.is_float)
	{
		Reference<ImageMapFloat> image = new ImageMapFloat(c.width, c.height, c.channels);
		for(int y = 0; y < c.height; ++y)
			for(int x = 0; x < c.width; ++x)
				for(int k = 0; k < c.channels; ++k)
					image->getPixel(x, y)[k] = testValue(x, y, k, c.width, c.height);
		image->setGamma(gamma);
		return image;
	}
	ImageMapUInt8Ref image = new ImageMapUInt8(c.width, c.height, c.channels);
	for(int y = 0; y < c.height; ++y)
		for(int x = 0; x < c.width; ++x)
			for(int k = 0; k < c.channels; ++k)
				image->getPixel(x, y)[k] = (uint8_t)(255 * testValue(x, y, k, c.width, c.height));
	return image;
}

} // namespace

class VeltraGlWidgetTextureTest : public VeltraGlWidgetTest
{
protected:
	// Runs a texture load of the image on this thread and returns its message.
	Reference<TextureLoadedThreadMessage> load(const Reference<Map2D>& image, bool is_env_map, int max_tex_res)
	{
		// Each call uses the same key, so the new image has to take the place of the one from the
		// call before.
		texture_server.insertTextureForKey(image, "/virtual/texture");
		Reference<LoadTextureTask> task = new LoadTextureTask(widget->base_dir, "/virtual/texture", is_env_map, max_tex_res, &texture_server,
			widget.get(), widget->load_generation);
		// Run directly and not through the task manager, so the message is in the queue when this
		// returns. Taking it out below leaves the queue empty for the next call.
		task->run(0);
		EXPECT_EQ(widget->msg_queue.size(), 1u);
		ThreadMessageRef message;
		widget->msg_queue.dequeue(message);
		return message.downcast<TextureLoadedThreadMessage>();
	}
};

TEST_F(VeltraGlWidgetTextureTest, TexturesAreShrunkToTheLimitAndPreparedByKind)
{
	for(const TextureCase& c : texture_cases)
	{
		SCOPED_TRACE(c.name);
		const Reference<Map2D> image = makeTestImage(c);
		const Reference<TextureLoadedThreadMessage> m = load(image, c.is_env_map, c.max_tex_res);
		ASSERT_TRUE(m->succeeded);
		EXPECT_EQ(m->path, "/virtual/texture");
		EXPECT_EQ(m->is_env_map, c.is_env_map);
		EXPECT_EQ(m->width, c.expected_w);
		EXPECT_EQ(m->height, c.expected_h);
		// This kind stays in floats, three a pixel, and has no texture_data, so the checks on
		// bytes below don't apply to it.
		if(c.is_float && c.is_env_map)
		{
			EXPECT_TRUE(m->texture_data.isNull());
			EXPECT_EQ(m->float_data.size(), c.expected_w * c.expected_h * 3);
			continue;
		}
		EXPECT_TRUE(m->float_data.empty());
		ASSERT_TRUE(m->texture_data.nonNull());
		EXPECT_EQ(m->texture_data->width, c.expected_w);
		EXPECT_EQ(m->texture_data->height, c.expected_h);
		// Three also for the grey and the four-channel image: a single channel is spread out and
		// alpha is dropped.
		EXPECT_EQ(m->texture_data->num_components, 3u);
		ASSERT_TRUE(m->texture_data->uncompressed_image.nonNull()); // the engine here compresses nothing
		// Compares the addresses both ways: a needless copy of a fitting image fails, and so does
		// an image handed on that had to be converted.
		EXPECT_EQ(m->texture_data->uncompressed_image.getPointer() == image.getPointer(), c.passes_through);
	}
}

TEST_F(VeltraGlWidgetTextureTest, ResampledPixelsKeepTheImagesColours)
{
	// Same size, 4 channels: the colour of every pixel, alpha dropped.
	const TextureCase four = {"four", 37, 23, 4, false, false, 512, 37, 23, false};
	const Reference<Map2D> image = makeTestImage(four);
	const Reference<TextureLoadedThreadMessage> m = load(image, false, 512);
	const ImageMapUInt8& out = *m->texture_data->uncompressed_image;
	const ImageMapUInt8& in = *image.downcast<ImageMapUInt8>();
	for(int y = 0; y < four.height; ++y)
		for(int x = 0; x < four.width; ++x)
			for(int c = 0; c < 3; ++c)
				EXPECT_NEAR(out.getPixel(x, y)[c], in.getPixel(x, y)[c], 1) << x << ", " << y << ", " << c;

	// A float colour map is encoded for display: 255 (v^(gamma / 2.2)).
	for(const float gamma : {1.f, 2.2f})
	{
		const TextureCase flt = {"float", 29, 17, 3, true, false, 512, 29, 17, false};
		const Reference<TextureLoadedThreadMessage> f = load(makeTestImage(flt, gamma), false, 512);
		const ImageMapUInt8& bytes = *f->texture_data->uncompressed_image;
		for(int y = 0; y < flt.height; ++y)
			for(int x = 0; x < flt.width; ++x)
				for(int c = 0; c < 3; ++c)
				{
					// A map with gamma 2.2 keeps its values, so 0.5 becomes 127.5. One with gamma
					// 1 is linear and gets brighter: 0.5^(1 / 2.2) = 0.73, about 186.
					const double expected = 255 * std::pow((double)testValue(x, y, c, flt.width, flt.height), gamma / 2.2);
					EXPECT_NEAR(bytes.getPixel(x, y)[c], expected, 1.5) << gamma << ": " << x << ", " << y << ", " << c;
				}
	}
}

TEST_F(VeltraGlWidgetTextureTest, EnvironmentMapsAverageFiveBillionInGreen)
{
	const TextureCase c = {"env", 64, 32, 3, true, true, 512, 64, 32, false};
	// With gamma 1 the values are only scaled; with 2 they are squared first, which shows that the
	// mean is taken after the power and not before.
	for(const float gamma : {1.f, 2.f})
	{
		const Reference<TextureLoadedThreadMessage> m = load(makeTestImage(c, gamma), true, 512);
		ASSERT_EQ(m->float_data.size(), 64u * 32u * 3u);
		double green = 0;
		for(size_t i = 0; i < 64 * 32; ++i)
			green += m->float_data[3 * i + 1];
		EXPECT_NEAR(green / (64 * 32), 5e9, 5e9 * 1e-5) << gamma;

		// The values keep their proportions, raised to the map's gamma.
		const auto v = [&](int x, int y, int k) { return std::pow((double)testValue(x, y, k, 64, 32), (double)gamma); };
		// The first float fixes the common factor that the other samples must share. testValue()
		// is at least 0.05, so there is no division by zero.
		const double ratio = m->float_data[0] / v(0, 0, 0);
		for(const auto& [x, y] : std::vector<std::pair<int, int>>{{5, 3}, {40, 20}, {63, 31}})
			for(int k = 0; k < 3; ++k)
				EXPECT_NEAR(m->float_data[3 * (y * 64 + x) + k] / v(x, y, k), ratio, ratio * 5e-4) << gamma << ": " << x << ", " << y;
	}

	// A black map stays black: there is no mean to scale it by.
	Reference<ImageMapFloat> black = new ImageMapFloat(8, 8, 3);
	// The mean of the green is 0 here, and dividing by it would give NaN or infinity, either of
	// which fails the comparison with 0 below.
	std::fill(black->getData(), black->getData() + black->numElements(), 0.f);
	black->setGamma(1.f);
	const Reference<TextureLoadedThreadMessage> m = load(black, true, 512);
	for(const float x : m->float_data)
		EXPECT_EQ(x, 0.f);
}

TEST_F(VeltraGlWidgetTest, AMissingTextureStillCompletesLoadingQuietly)
{
	// Declared before the task that keeps its address. loadAll() below finishes that task, so the
	// server is still there while it is in use.
	TextureServer canonical_server(true);
	QLabel label;
	widget->loading_status_label = &label;
	QSignalSpy finished(widget.get(), &VeltraGlWidget::loadingFinished);
	const std::string path = programDir() + "/no_such_texture.png";
	widget->requested_texture_paths.insert(path);
	widget->pending_texture_tasks.push_back(
		new LoadTextureTask(widget->base_dir, path, false, 512, &canonical_server, widget.get(), widget->load_generation));

	// Capturing starts before the task does, since a complaint about the file could come from the
	// worker as soon as it runs.
	testing::internal::CaptureStdout();
	widget->processThreadMessages(); // no meshes: the textures start at once
	EXPECT_EQ(label.text().toStdString(), "Loading texture 0 / 1");
	loadAll();
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
	// A failed load counts like a good one. Otherwise the count would never reach the total, and
	// loadingFinished would not be emitted.
	EXPECT_EQ(widget->num_textures_loaded, 1u);
	EXPECT_EQ(finished.count(), 1);
	widget->processThreadMessages();
	EXPECT_EQ(label.text().toStdString(), "");
}

// --- Without a GL context ---------------------------------------------------------------------

TEST_F(VeltraGlWidgetTest, WithoutAContextTheEngineReportsItsErrorAndNothingElseHappens)
{
	QSignalSpy shown(widget.get(), &VeltraGlWidget::widgetShowSignal);
	widget->resize(200, 200);
	widget->show();
	QApplication::processEvents();
	// Asked only after the window was shown and its events were processed, as the context is made
	// on showing. Where there is one, the failure path can't be reached.
	if(widget->isValid())
		GTEST_SKIP() << "This platform makes GL contexts: the failure path runs on the offscreen platform.";

	EXPECT_EQ(shown.count(), 1);
	EXPECT_FALSE(widget->opengl_engine->initialised_ok);
	EXPECT_EQ(widget->opengl_engine->init_error_message, "gl3wInit failed.");

	widget->needs_redraw = true;
	// Called directly: the request for a redraw must be dropped even though nothing can be drawn.
	widget->paintGL();
	EXPECT_FALSE(widget->needs_redraw);
	widget->updateGL();

	SharedMeshScene scene;
	widget->buildScene(scene.root);
	// The scene is turned away before anything is kept or queued, so no worker makes data that
	// could not be uploaded.
	EXPECT_TRUE(widget->root.isNull());
	EXPECT_TRUE(widget->loading_mesh_uids.empty());
	EXPECT_EQ(widget->task_manager->getNumUnfinishedTasks(), 0);
	// Nothing is checked after these calls; they only have to return without touching GL or a
	// scene that isn't there.
	widget->processThreadMessages();
	widget->nodeChanged(scene.models[0]);
	widget->selectNode(scene.models[0]);
	widget->deselectObject();
	widget->nodeRemoved(scene.models[0]);
	widget->clearScene();

	widget->hide();
	widget->show();
	// The signal comes with each showing of the widget, not only the first, and doesn't depend on
	// a working engine.
	EXPECT_EQ(shown.count(), 2);
}

// Run under valgrind's memcheck (or a sanitizer) this shows that the workers end before what
// they use goes.
TEST_F(VeltraGlWidgetTest, DestructionWhileTasksRunIsClean)
{
	// Held here as well as by the tasks, so the meshes outlive the widget, and what the test tries
	// is the life of the widget's own members.
	std::vector<Reference<SceneNodeMesh>> meshes;
	for(int i = 0; i < 6; ++i)
		meshes.push_back(makeMeshNode(makeSquareMesh(1.f, 120)));
	for(int i = 0; i < 6; ++i)
	{
		const std::string path = "/virtual/big" + std::to_string(i);
		// Large enough to need shrinking from 1500 to 512, so that the tasks have real work left
		// when the widget goes.
		const TextureCase c = {"big", 1500, 1500, 3, false, false, 512, 512, 512, false};
		texture_server.insertTextureForKey(makeTestImage(c), path);
		widget->task_manager->addTask(new LoadTextureTask(widget->base_dir, path, false, 512, &texture_server, widget.get(), 0));
		widget->task_manager->addTask(new LoadGLModelTask(meshes[i], widget.get(), 0));
	}
	// No wait before this: some of the twelve tasks may be running and others not yet started.
	// Each holds a plain pointer to the widget, so the destructor has to end the workers before
	// the message queue they post to is destroyed.
	widget.reset();
}
