#include "qt/preview/VeltraGlWidget.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/PreviewTestUtils.h"

#include "qt/mainwindow/CameraController.h"

#include "sdk/SceneNodeMaterial.h"

#include <QApplication>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Veltra;
using namespace PreviewTest;

namespace
{

// Appends a box from lo to hi (12 triangles) with every triangle on material slot material_index.
void addBox(Mesh& mesh, const Mesh::Vec3f& lo, const Mesh::Vec3f& hi, uint32_t material_index)
{
	const uint32_t first = (uint32_t)mesh.vert_positions.size();
	for(int c = 0; c < 8; ++c)
		mesh.vert_positions.push_back(Mesh::Vec3f{(c & 1) ? hi.x : lo.x, (c & 2) ? hi.y : lo.y, (c & 4) ? hi.z : lo.z});
	const uint32_t faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
	const uint32_t uv[3] = {0, 0, 0};
	for(const auto& f : faces)
	{
		const uint32_t t0[3] = {first + f[0], first + f[1], first + f[2]}, t1[3] = {first + f[0], first + f[2], first + f[3]};
		mesh.addTriangle(t0, uv, material_index);
		mesh.addTriangle(t1, uv, material_index);
	}
}

// Without shading normals: the view takes the faces' geometric normals.
MeshRef makeBoxMesh(const Mesh::Vec3f& lo, const Mesh::Vec3f& hi, uint32_t material_index = 0)
{
	MeshRef mesh = new Mesh();
	addBox(*mesh, lo, hi, material_index);
	mesh->validate();
	return mesh;
}

MeshRef makeUnitBox(float half = 0.5f, uint32_t material_index = 0)
{
	return makeBoxMesh(Mesh::Vec3f{-half, -half, -half}, Mesh::Vec3f{half, half, half}, material_index);
}

Reference<SceneNodeMaterial> addMaterial(SceneNodeRoot& root, SceneNodeModel& model)
{
	Reference<SceneNodeMaterial> material = new SceneNodeMaterial();
	model.materials.push_back(material);
	root.addNode(material);
	return material;
}

Reference<SceneNodeModel> addModel(SceneNodeRoot& root, const MeshRef& mesh, double x, double y = 0, double z = 0)
{
	Reference<SceneNodeModel> model = makeModel(makeMeshNode(mesh), x, z);
	model->keyframes[0].pos[1] = y;
	root.addNode(model);
	return model;
}

class VeltraGlWidgetPickingTest : public VeltraGlWidgetTest
{
protected:
	// Hands the scene to the widget the way buildScene would, without needing GL: the queries
	// read the root, the camera, the render settings and the controller.
	void useSceneWithoutGL(const Reference<SceneNodeRoot>& root)
	{
		widget->root = root;
		widget->camera_node = root->getCamera();
		widget->render_settings_node = root->getRenderSettings().downcast<SceneNodeRenderSettings>();
		controller.setCamera(widget->camera_node);
		widget->camera_controller = &controller;
	}

	void showScene(const Reference<SceneNodeRoot>& root)
	{
		widget->buildScene(root);
		loadAll();
		controller.setCamera(root->getCamera());
		widget->camera_controller = &controller;
		frame();
	}

	std::pair<SceneNodeRef, SceneNodeRef> objectAt(const Vec3d& p) const
	{
		SceneNodeRef model, material;
		widget->getObjectAndMaterialAtPoint(p, model, material);
		return {model, material};
	}

	// Widget pixel of a world point in the last frame.
	QPoint pixelOf(const Vec3d& p) const
	{
		const Vec4f ndc = ndcOf(p);
		return QPoint((int)std::floor((ndc.x + 1) * 0.5f * widget->width()), (int)std::floor((1 - ndc.y) * 0.5f * widget->height()));
	}

	Vec4f ndcOf(const Vec3d& p) const
	{
		const OpenGLScene& scene = *widget->opengl_engine->active_scene;
		const Vec4f clip = scene.mainProjectionMatrix(widget->viewport_w, widget->viewport_h)
							   .mul(scene.viewMatrix().mul(Vec4f((float)p.x, (float)p.y, (float)p.z, 1.f)));
		return Vec4f(clip.x / clip.w, clip.y / clip.w, clip.z / clip.w, 1.f);
	}

	CameraController controller;
};

void expectNear(const Vec3d& a, const Vec3d& b, double tolerance, const std::string& what)
{
	EXPECT_NEAR(a.x, b.x, tolerance) << what;
	EXPECT_NEAR(a.y, b.y, tolerance) << what;
	EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

} // namespace

// --- The picker tool and the keys (no GL needed) ------------------------------------------------

TEST_F(VeltraGlWidgetPickingTest, ThePickerToolSetsTheCursorAndAReleaseWithoutASceneEndsItSilently)
{
	QSignalSpy picked(widget.get(), &VeltraGlWidget::pointPicked);
	widget->activatePickerTool(PickObject);
	EXPECT_TRUE(widget->picker_active);
	EXPECT_EQ(widget->picker_mode, PickObject);
	EXPECT_EQ(widget->cursor().shape(), Qt::CrossCursor);
	widget->deactivatePickerTool();
	EXPECT_FALSE(widget->picker_active);
	EXPECT_EQ(widget->cursor().shape(), Qt::ArrowCursor);

	// Not ready: the release ends the tool and reports nothing.
	widget->activatePickerTool(PickMaterial);
	widget->resize(100, 100);
	widget->show();
	QTest::mouseClick(widget.get(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
	EXPECT_FALSE(widget->picker_active);
	EXPECT_EQ(widget->cursor().shape(), Qt::ArrowCursor);
	EXPECT_EQ(picked.count(), 0);

	// A Ctrl+double-click without a scene does nothing either.
	Reference<SceneNodeRoot> root = makeRoot();
	controller.setCamera(root->getCamera());
	widget->camera_controller = &controller;
	const Vec3d target = controller.target_point_ws, pos = controller.cam_pos;
	QTest::mouseDClick(widget.get(), Qt::LeftButton, Qt::ControlModifier, QPoint(50, 50));
	EXPECT_EQ(controller.target_point_ws, target);
	EXPECT_EQ(controller.cam_pos, pos);
}

TEST_F(VeltraGlWidgetPickingTest, CtrlAndAltKeysStartAndEndCameraManipulation)
{
	QSignalSpy started(&controller, &CameraController::cameraManipulationStarted);
	QSignalSpy ended(&controller, &CameraController::cameraManipulationEnded);

	// Without a controller the keys do nothing.
	QTest::keyPress(widget.get(), Qt::Key_Control);
	QTest::keyRelease(widget.get(), Qt::Key_Control);

	widget->camera_controller = &controller;
	const struct
	{
		Qt::Key key;
		int signals_expected;
	} keys[] = {{Qt::Key_Control, 1}, {Qt::Key_Alt, 1}, {Qt::Key_Shift, 0}, {Qt::Key_A, 0}, {Qt::Key_Space, 0}};
	for(const auto& k : keys)
	{
		started.clear();
		ended.clear();
		QTest::keyPress(widget.get(), k.key);
		EXPECT_EQ(started.count(), k.signals_expected) << k.key;
		EXPECT_EQ(ended.count(), 0) << k.key;
		QTest::keyRelease(widget.get(), k.key);
		EXPECT_EQ(started.count(), k.signals_expected) << k.key;
		EXPECT_EQ(ended.count(), k.signals_expected) << k.key;
	}
}

TEST_F(VeltraGlWidgetPickingTest, DragsWithCtrlOrAltMoveTheCameraAndKeepTheCursorPosition)
{
	useSceneWithoutGL(makeRoot());
	widget->resize(200, 200);
	widget->show();
	const auto move = [&](const QPoint& local, Qt::KeyboardModifiers modifiers) {
		QMouseEvent event(QEvent::MouseMove, QPointF(local), QPointF(widget->mapToGlobal(local)), Qt::NoButton, Qt::LeftButton, modifiers);
		QApplication::sendEvent(widget.get(), &event);
	};
	QTest::mousePress(widget.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
	EXPECT_EQ(widget->last_mouse_pos, widget->mapToGlobal(QPoint(100, 100)));

	// A plain drag is not the camera's.
	const double phi = controller.phi, theta = controller.theta;
	move(QPoint(120, 110), Qt::NoModifier);
	EXPECT_EQ(widget->last_mouse_pos, widget->mapToGlobal(QPoint(100, 100)));
	EXPECT_EQ(controller.phi, phi);

	for(const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::AltModifier), Qt::KeyboardModifiers(Qt::ControlModifier)})
	{
		const Vec3d pos = controller.cam_pos;
		const double phi_before = controller.phi, theta_before = controller.theta;
		const QPoint to = widget->mapFromGlobal(widget->last_mouse_pos) + QPoint(15, 7);
		move(to, modifiers);
		EXPECT_EQ(widget->last_mouse_pos, widget->mapToGlobal(to));
		EXPECT_TRUE(controller.cam_pos != pos || controller.phi != phi_before || controller.theta != theta_before) << (int)modifiers;
	}
	EXPECT_TRUE(controller.phi != phi || controller.theta != theta || controller.cam_pos != Vec3d(0, -5, 0));
	QTest::mouseRelease(widget.get(), Qt::LeftButton, Qt::NoModifier, QPoint(130, 125));
}

TEST_F(VeltraGlWidgetPickingTest, RayDirectionsKeepTheRendersAspectInsideTheWindow)
{
	// Sensor width equal to the lens distance: the sensor's half-width subtends a tangent of 0.5.
	const struct
	{
		int window_w, window_h, render_w, render_h, x, y;
		Vec3d unnormalised; // right, forward, up in world x, y, z
	} cases[] = {
		{200, 200, 200, 200, 100, 100, {0, 1, 0}},
		{200, 200, 200, 200, 0, 100, {-0.5, 1, 0}},
		{200, 200, 200, 200, 150, 50, {0.25, 1, 0.25}},
		{300, 150, 200, 200, 0, 0, {-1, 1, 0.5}},      // wide window: more sensor sideways
		{150, 300, 200, 200, 150, 300, {0.5, 1, -1}},  // tall window: more sensor upwards
		{200, 200, 400, 200, 200, 0, {0.5, 1, 0.5}},   // wide render in a square window
		{400, 100, 200, 100, 400, 50, {1, 1, 0}},      // window wider than the render
	};
	for(const auto& c : cases)
	{
		useSceneWithoutGL(makeRoot(c.render_w, c.render_h));
		widget->resize(c.window_w, c.window_h);
		widget->viewport_w = c.window_w;
		widget->viewport_h = c.window_h;
		const Vec3d dir = widget->getRayDirForPixel(c.x, c.y);
		expectNear(dir, c.unnormalised / c.unnormalised.length(), 1e-6,
			std::to_string(c.window_w) + "x" + std::to_string(c.window_h) + " at " + std::to_string(c.x) + ", " + std::to_string(c.y));
	}

	// The directions turn with the controller's angles; its roll is not used.
	useSceneWithoutGL(makeRoot());
	widget->resize(200, 200);
	widget->viewport_w = widget->viewport_h = 200;
	controller.phi = 0.4;
	controller.theta = 1.1;
	controller.roll = 0.7;
	const Vec3d f(std::cos(0.4) * std::sin(1.1), std::sin(0.4) * std::sin(1.1), std::cos(1.1));
	const Vec3d h(std::sin(0.4), -std::cos(0.4), 0);
	const Vec3d up = crossProduct(h, f);
	expectNear(widget->getRayDirForPixel(100, 100), f, 1e-6, "centre");
	const Vec3d corner = f + h * 0.5 + up * 0.5;
	expectNear(widget->getRayDirForPixel(200, 0), corner / corner.length(), 1e-6, "top right");
}

// --- The model and material at a point (no GL needed) -------------------------------------------

TEST_F(VeltraGlWidgetPickingTest, PointsMatchTheNearestModelWithinTheDistanceTolerance)
{
	Reference<SceneNodeRoot> root = makeRoot();
	// A box 1000 units away, one 0.95 units away (small), and one between with slot 7 only.
	Reference<SceneNodeModel> far_box = addModel(*root, makeUnitBox(), 1000, -5);
	Reference<SceneNodeMaterial> far_material = addMaterial(*root, *far_box);
	Reference<SceneNodeModel> near_box = addModel(*root, makeUnitBox(0.05f), 0, -4);
	Reference<SceneNodeMaterial> near_material = addMaterial(*root, *near_box);
	Reference<SceneNodeModel> slot7 = addModel(*root, makeUnitBox(0.5f, 7), 0, 10);
	addMaterial(*root, *slot7);
	addMaterial(*root, *slot7);
	useSceneWithoutGL(root);

	const struct
	{
		const char* name;
		Vec3d point;
		SceneNodeRef model, material;
	} cases[] = {
		{"on the far box", {1000, -5.5, 0}, far_box, far_material},
		{"4.9 beside the far box (tolerance 5)", {1000.5 + 4.9, -5, 0}, far_box, far_material},
		{"5.2 beside the far box", {1000.5 + 5.2, -5, 0}, SceneNodeRef(), SceneNodeRef()},
		{"0.009 in front of the near box (tolerance 0.01)", {0, -4.05 - 0.009, 0}, near_box, near_material},
		{"0.011 in front of the near box", {0, -4.05 - 0.011, 0}, SceneNodeRef(), SceneNodeRef()},
		{"material slot the model does not have", {0, 9.5, 0}, slot7, SceneNodeRef()},
		{"empty space", {50, 50, 50}, SceneNodeRef(), SceneNodeRef()},
	};
	for(const auto& c : cases)
	{
		const auto [model, material] = objectAt(c.point);
		EXPECT_EQ(model, c.model) << c.name;
		EXPECT_EQ(material, c.material) << c.name;
	}

	// Without a scene or controller nothing is found.
	widget->camera_controller = nullptr;
	EXPECT_TRUE(objectAt(Vec3d(1000, -5.5, 0)).first.isNull());
}

TEST_F(VeltraGlWidgetPickingTest, SkippedModelsEqualDistancesAndTheMaterialOfTheNearestHit)
{
	Reference<SceneNodeRoot> root = makeRoot();

	// Quads only: never found. A transform that fails: skipped silently.
	MeshRef quads = new Mesh();
	for(const auto& p : {Mesh::Vec3f{-1, 0, -1}, Mesh::Vec3f{1, 0, -1}, Mesh::Vec3f{1, 0, 1}, Mesh::Vec3f{-1, 0, 1}})
		quads->addVertex(p, Mesh::Vec3f{0, -1, 0});
	const uint32_t quad[4] = {0, 1, 2, 3}, quad_uv[4] = {0, 0, 0, 0};
	quads->addQuad(quad, quad_uv, 0);
	quads->validate();
	Reference<SceneNodeModel> quad_model = addModel(*root, quads, 0, 20);
	addMaterial(*root, *quad_model);
	Reference<SceneNodeModel> broken = addModel(*root, makeUnitBox(), 0, 30);
	KeyFrame later = broken->keyframes[0];
	broken->keyframes[0].time = 0.5; // the first keyframe must be at time 0 or before
	later.time = 2;
	later.pos[0] = 1;
	broken->keyframes.push_back(later);
	useSceneWithoutGL(root);
	EXPECT_TRUE(objectAt(Vec3d(0, 20, 0)).first.isNull());
	EXPECT_TRUE(objectAt(Vec3d(0, 29.5, 0)).first.isNull());

	// Two equal models in one place: the first in table order wins.
	Reference<SceneNodeModel> twin_a = addModel(*root, makeUnitBox(), 5, 0);
	Reference<SceneNodeModel> twin_b = addModel(*root, makeUnitBox(), 5, 0);
	SceneNodeRef first;
	for(auto& entry : root->getUIDTable())
		if(entry.second == SceneNodeRef(twin_a) || entry.second == SceneNodeRef(twin_b))
		{
			first = entry.second;
			break;
		}
	EXPECT_EQ(objectAt(Vec3d(5, -0.5, 0)).first, first);

	// A nearer hit whose slot has no material does not keep a farther hit's material. The
	// model's mesh is two overlapping boxes: slot 0 (bound) first, then slot 5 (not bound),
	// reaching 0.3 lower.
	MeshRef two_boxes = new Mesh();
	addBox(*two_boxes, Mesh::Vec3f{-0.5f, -0.5f, -0.5f}, Mesh::Vec3f{0.5f, 0.5f, 0.5f}, 0);
	addBox(*two_boxes, Mesh::Vec3f{-0.5f, -0.5f, -0.8f}, Mesh::Vec3f{0.5f, 0.5f, 0.2f}, 5);
	two_boxes->validate();
	Reference<SceneNodeModel> mixed = addModel(*root, two_boxes, -5, 0);
	Reference<SceneNodeMaterial> bound = addMaterial(*root, *mixed);
	const auto [model, material] = objectAt(Vec3d(-5, 0, 0.15)); // 0.05 below the second box's top, 0.35 below the first's
	EXPECT_EQ(model, SceneNodeRef(mixed));
	EXPECT_TRUE(material.isNull());
	const auto [model_b, material_b] = objectAt(Vec3d(-5, 0, 0.45)); // 0.05 below the first box's top
	EXPECT_EQ(model_b, SceneNodeRef(mixed));
	EXPECT_EQ(material_b, SceneNodeRef(bound));
}

TEST_F(VeltraGlWidgetPickingTest, KeyframedModelsAreSearchedWhereTheyAreAtTimeZero)
{
	// A bar along x, moving from x = -2 to x = 2 and turning by 90 degrees about z over the
	// times -1 to 1: at time 0 it lies at the origin turned by 45 degrees.
	Reference<SceneNodeRoot> root = makeRoot();
	Reference<SceneNodeModel> bar = addModel(*root, makeBoxMesh(Mesh::Vec3f{-1, -0.1f, -0.1f}, Mesh::Vec3f{1, 0.1f, 0.1f}), -2, 0);
	bar->keyframes[0].time = -1;
	KeyFrame end = bar->keyframes[0];
	end.time = 1;
	end.pos[0] = 2;
	end.axis[0] = end.axis[1] = 0;
	end.axis[2] = 1;
	end.angle = -3.14159265358979323846 / 2; // keyframe angles turn the other way
	bar->keyframes.push_back(end);
	// A model made without rotation counts as unrotated.
	Reference<SceneNodeModel> unrotated = addModel(*root, makeUnitBox(), 0, 40);
	unrotated->rotation = RotationRef();
	useSceneWithoutGL(root);

	const double s = std::sqrt(0.5);
	EXPECT_EQ(objectAt(Vec3d(0.6 * s, 0.6 * s, 0)).first, SceneNodeRef(bar));
	EXPECT_EQ(objectAt(Vec3d(-0.6 * s, -0.6 * s, 0)).first, SceneNodeRef(bar));
	EXPECT_TRUE(objectAt(Vec3d(0.9, 0, 0)).first.isNull());  // inside the unturned bar's box only
	EXPECT_TRUE(objectAt(Vec3d(-2, 0, 0)).first.isNull());   // where it starts
	EXPECT_EQ(objectAt(Vec3d(0, 39.5, 0)).first, SceneNodeRef(unrotated));
}

TEST_F(VeltraGlWidgetPickingTest, TrianglesNamingVerticesTheMeshLacksAreLeftOut)
{
	// A mesh read without checks: one triangle past the vertex list, then a good box.
	MeshRef mesh = makeUnitBox();
	Triangle bad = mesh->triangles[0];
	bad.vertex_indices[1] = 1000;
	mesh->triangles.push_back(mesh->triangles[0]);
	mesh->triangles[0] = bad;
	Reference<SceneNodeRoot> root = makeRoot();
	Reference<SceneNodeModel> model = addModel(*root, mesh, 0, 50);
	useSceneWithoutGL(root);
	EXPECT_EQ(objectAt(Vec3d(0, 49.5, 0)).first, SceneNodeRef(model));
}

// --- Picks, the orbit target and its refresh in the drawn view (GL) -----------------------------

struct WindowSize
{
	int w, h;
};

class VeltraGlWidgetPickWindowTest : public VeltraGlWidgetPickingTest, public testing::WithParamInterface<WindowSize>
{
};

TEST_P(VeltraGlWidgetPickWindowTest, PicksAtTheBoxesPixelsFindTheirModelsAndMaterials)
{
	const WindowSize size = GetParam();
	SHOW_WITH_GL(size.w, size.h);
	Reference<SceneNodeRoot> root = makeRoot();
	Reference<SceneNodeModel> left = addModel(*root, makeUnitBox(), -1.2);
	Reference<SceneNodeMaterial> left_material = addMaterial(*root, *left);
	Reference<SceneNodeModel> right = addModel(*root, makeUnitBox(), 1.2);
	Reference<SceneNodeMaterial> right_material = addMaterial(*root, *right);
	showScene(root);
	QSignalSpy picked(widget.get(), &VeltraGlWidget::pointPicked);

	const struct
	{
		const char* name;
		Vec3d aim; // a point on a front face, or in the empty middle
		PickerMode mode;
		SceneNodeRef model, material;
	} picks[] = {
		{"left box", {-1.1, -0.5, 0.1}, PickMaterial, left, left_material},
		{"right box", {1.3, -0.5, -0.2}, PickObject, right, right_material},
		{"background", {0, -0.5, 1.2}, PickObject, SceneNodeRef(), SceneNodeRef()},
	};
	for(const auto& p : picks)
	{
		SCOPED_TRACE(p.name);
		picked.clear();
		widget->activatePickerTool(p.mode);
		const QPoint pixel = pixelOf(p.aim);
		QTest::mouseClick(widget.get(), Qt::LeftButton, Qt::NoModifier, pixel);
		EXPECT_FALSE(widget->picker_active); // one pick per choice of the tool
		EXPECT_EQ(widget->cursor().shape(), Qt::ArrowCursor);
		ASSERT_EQ(picked.count(), 1);
		const Vec3d dir = picked[0][0].value<Vec3d>(), hit = picked[0][1].value<Vec3d>();
		EXPECT_EQ(picked[0][2].value<PickerMode>(), p.mode);
		expectNear(dir, widget->getRayDirForPixel(pixel.x(), pixel.y()), 1e-12, "direction");
		EXPECT_NEAR(dir.length(), 1, 1e-12);
		if(p.model.nonNull())
		{
			EXPECT_NEAR(hit.y, -0.5, 0.01); // on the front face
			EXPECT_NEAR(hit.x, p.aim.x, 0.05);
			EXPECT_NEAR(hit.z, p.aim.z, 0.05);
		}
		else
			EXPECT_NEAR((hit - controller.cam_pos).length() * dot(dir, Vec3d(0, 1, 0)), farDistance(), 0.01 * farDistance());
		const auto [model, material] = objectAt(hit);
		EXPECT_EQ(model, p.model);
		EXPECT_EQ(material, p.material);
	}

	// With the tool off a click reports nothing.
	picked.clear();
	QTest::mouseClick(widget.get(), Qt::LeftButton, Qt::NoModifier, pixelOf(Vec3d(-1.1, -0.5, 0)));
	EXPECT_EQ(picked.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Windows, VeltraGlWidgetPickWindowTest, testing::Values(WindowSize{200, 200}, WindowSize{300, 150}, WindowSize{150, 300}));

TEST_F(VeltraGlWidgetPickingTest, APickReadsThisViewsDepthWhateverContextIsCurrentAndReachesTheTopRow)
{
	SHOW_WITH_GL(200, 200);
	Reference<SceneNodeRoot> root = makeRoot();
	Reference<SceneNodeModel> wall = addModel(*root, makeSquareMesh(20.f), 0);
	showScene(root);
	QSignalSpy picked(widget.get(), &VeltraGlWidget::pointPicked);

	// Another context current, as after drawing elsewhere.
	QOffscreenSurface surface;
	surface.create();
	QOpenGLContext other;
	ASSERT_TRUE(other.create());
	ASSERT_TRUE(other.makeCurrent(&surface));

	for(const QPoint& pixel : {QPoint(60, 70), QPoint(100, 0), QPoint(0, 199)})
	{
		picked.clear();
		widget->activatePickerTool(PickObject);
		QTest::mouseClick(widget.get(), Qt::LeftButton, Qt::NoModifier, pixel);
		ASSERT_EQ(picked.count(), 1);
		const Vec3d hit = picked[0][1].value<Vec3d>();
		EXPECT_NEAR(hit.y, 0, 0.01) << pixel.x() << ", " << pixel.y();
		EXPECT_EQ(objectAt(hit).first, SceneNodeRef(wall)) << pixel.x() << ", " << pixel.y();
		other.makeCurrent(&surface);
	}
	other.doneCurrent();
}

class VeltraGlWidgetOrbitTest : public VeltraGlWidgetPickingTest, public testing::WithParamInterface<bool>
{
};

TEST_P(VeltraGlWidgetOrbitTest, CtrlDoubleClickMakesTheClickedPointTheImageCentreAndTheCentreDepthTheTarget)
{
	const bool lens_shift = GetParam();
	SHOW_WITH_GL(200, 200);
	Reference<SceneNodeRoot> root = makeRoot();
	addModel(*root, makeSquareMesh(20.f), 0); // a wall 5 in front of the camera
	addModel(*root, makeUnitBox(), 1.2, -1.5, -0.6); // clear of the centre, shifted or not
	Reference<SceneNodeCamera> camera = root->getCamera();
	const double shift_right = lens_shift ? 0.005 : 0, shift_up = lens_shift ? 0.004 : 0;
	camera->lens_shift_right_distance = shift_right;
	camera->lens_shift_up_distance = shift_up;
	showScene(root);

	// The orbit target from the centre's depth: on the wall, under the shifted centre.
	widget->updateTrackballTarget();
	const double e = 5 + 0.036;
	expectNear(controller.target_point_ws, Vec3d(e * shift_right / 0.036, 0, e * shift_up / 0.036), 0.01, "target");
	const Vec4f target_ndc = ndcOf(controller.target_point_ws);
	EXPECT_NEAR(target_ndc.x, 0, 0.01);
	EXPECT_NEAR(target_ndc.y, 0, 0.01);

	// Ctrl+double-clicks on the box and on the wall: the point comes under the centre, the
	// camera turns but stays, and the camera node follows.
	QSignalSpy changed(&controller, &CameraController::cameraChanged);
	const Vec3d cam_pos = controller.cam_pos;
	for(const Vec3d& aim : {Vec3d(1.0, -2, -0.4), Vec3d(0.3, 0, 0.6)}) // the second in view after the first turn
	{
		const QPoint pixel = pixelOf(aim);
		QTest::mouseDClick(widget.get(), Qt::LeftButton, Qt::ControlModifier, pixel);
		const Vec3d clicked = controller.target_point_ws;
		if(!lens_shift) // the pick ray leaves the lens shift out, so a shifted view clicks beside the surface
		{
			EXPECT_NEAR((clicked - aim).length(), 0, 0.1) << aim.x; // within a pixel or two
		}
		frame();
		const Vec4f ndc = ndcOf(clicked);
		EXPECT_NEAR(ndc.x, 0, 0.015) << aim.x;
		EXPECT_NEAR(ndc.y, 0, 0.015) << aim.x;
		EXPECT_EQ(controller.cam_pos, cam_pos);
		double p[3], f[3], u[3];
		camera->getCameraVectors(p, f, u);
		Vec3d forward, up, right;
		controller.getBasisVectors(forward, up, right);
		expectNear(Vec3d(f) / Vec3d(f).length(), forward, 1e-6, "camera node");
	}
	EXPECT_EQ(changed.count(), 2);
	for(int i = 0; i < changed.count(); ++i)
		EXPECT_TRUE(changed[i][0].toBool());

	// Without Ctrl a double-click leaves the camera alone.
	const double phi = controller.phi;
	QTest::mouseDClick(widget.get(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
	EXPECT_EQ(controller.phi, phi);
	EXPECT_EQ(changed.count(), 2);
}

INSTANTIATE_TEST_SUITE_P(LensShift, VeltraGlWidgetOrbitTest, testing::Values(false, true),
	[](const testing::TestParamInfo<bool>& info) { return std::string(info.param ? "shifted" : "centred"); });

TEST(VeltraGlWidgetTable, TheMetaObjectTable)
{
	EXPECT_EQ(std::vector<std::string>({ "sig public widgetShowSignal()", "sig public loadingFinished()",
				  "sig public pointPicked(Vec3d,Vec3d,PickerMode)", "slot public activatePickerTool(PickerMode)",
				  "slot public deactivatePickerTool()" }),
		GuiTest::declaredMethods(VeltraGlWidget::staticMetaObject));
}
