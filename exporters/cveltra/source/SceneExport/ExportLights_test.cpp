// Light export: the geometry each kind of host light becomes, its material and IES profiles,
// the light tag's emission scale, and the tessellated area primitives' size and placement.

#include "exporters/cveltra/source/SceneExport/ExportLights.h"

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/Geometry.h"
#include "exporters/cveltra/fakehost/Lights.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "exporters/cveltra/source/SceneExport/ExportObjectData.h"
#include "exporters/cveltra/source/SceneExport/ExportSceneSettings.h"
#include "exporters/cveltra/source/SceneExport/MeshCache.h"
#include "exporters/cveltra/source/SceneExport/VeltraSceneExporter.h"
#include "exporters/cveltra/source/videopost/VeltraRenderSettings.h"
#include "core/TestUtils.h"
#include "render/camera/IESDatum.h"
#include "sdk/EmissionScale.h"
#include "sdk/IESProfile.h"
#include "sdk/Rotation.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeSphere.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

using fakehost::BaseObject;

namespace
{

constexpr double PI = 3.14159265358979323846;

// The area sizes are left at the host's defaults, and the shape matters only for area lights (type
// 8).
std::shared_ptr<BaseObject> light(int32_t type, int32_t shape = 1)
{
	auto l = fakehost::makeObject(fakehost::OBJECT_LIGHT, "Lamp");
	l->data.set(fakehost::LIGHT_TYPE, (int64_t)type);
	l->data.set(fakehost::LIGHT_AREA_SHAPE, (int64_t)shape);
	return l;
}

// Sums triangle areas, cutting each quad along the diagonal from its first to its third corner;
// that is exact for flat quads.
double meshArea(const Veltra::Mesh& mesh)
{
	auto tri = [&](uint32_t a, uint32_t b, uint32_t c) {
		const auto &p = mesh.vert_positions[a], &q = mesh.vert_positions[b], &r = mesh.vert_positions[c];
		const double u[3] = { q.x - p.x, q.y - p.y, q.z - p.z }, v[3] = { r.x - p.x, r.y - p.y, r.z - p.z };
		// The cross product of two edges is as long as the parallelogram they span, hence the half
		// below.
		const double n[3] = { u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0] };
		return 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
	};
	double area = 0;
	for(const auto& t : mesh.triangles)
		area += tri(t.vertex_indices[0], t.vertex_indices[1], t.vertex_indices[2]);
	for(const auto& q : mesh.quads)
		area += tri(q.vertex_indices[0], q.vertex_indices[1], q.vertex_indices[2]) + tri(q.vertex_indices[0], q.vertex_indices[2], q.vertex_indices[3]);
	return area;
}

// Gives each test a fresh document, frame and exporter on top of a reset fake host. The host
// state, the primitive script and the mesh cache are global, so without the resets in SetUp one
// test's failures, counters or meshes would reach the next.
class LightExportTest : public testing::Test
{
protected:
	void SetUp() override
	{
		fakehost::state().reset();
		fakehost::primitiveScript().reset();
		for(int i = 0; i < 4; ++i)
			globalMeshCache().purge();
		// The expected path of the default IES profile is built from this directory.
		fakehost::state().pluginDirectory = "/opt/plugin";
		frame = std::make_unique<ExportFrame>(&document, dir.file("l.vls"), 0, 0, 8, 8, -1, false, false);
		makeDefaultMaterials(*frame);
	}

	// Goes through the exporter's own dispatch, so the tests cover the choice by light type as
	// well.
	Veltra::SceneNodeRef exportLight(BaseObject& l, const ExportObjectData& r)
	{
		return exporter.exportLight(&l, r, *frame);
	}
	// Gives null for a node of another class, such as the sphere of a visible omni light.
	static Veltra::SceneNodeModel* asModel(const Veltra::SceneNodeRef& n) { return dynamic_cast<Veltra::SceneNodeModel*>(n.getPointer()); }

	TestUtils::TempDir dir{ "cveltra_lights" };
	// Declared before the frame, which keeps a pointer to it: members are destroyed in reverse
	// order, so the frame goes first.
	fakehost::Document document;
	std::unique_ptr<ExportFrame> frame;
	VeltraSceneExporter exporter{ fakehost::BUILDFLAGS_EXTERNALRENDERER, false, nullptr };
};

// One light and what it must become. The field defaultProfile tells whether the model carries the
// plug-in's default IES profile although the light has no tag.
struct KindCase
{
	const char* name;
	int32_t type, shape;
	bool invisible, gpu;
	enum
	{
		None,
		Sphere,
		Model
	} node;
	bool defaultProfile;
};

// Covers the dispatch by type and shape, and the two conditions that turn an omni light from a
// sphere node into a mesh.
TEST_F(LightExportTest, EachLightKindGivesItsNodeWithTheLightMaterial)
{
	fakehost::Container settings;
	// Nine of the twelve rows end as models and so need one make-editable command each; the
	// visible omni light and the two unsupported rows need none. A new row that gives a model must
	// raise the count checked at the end.
	const KindCase cases[] = {
		{ "omni", 0, 1, false, false, KindCase::Sphere, false },
		{ "omni invisible to camera", 0, 1, true, false, KindCase::Model, true },
		{ "omni with GPU rendering", 0, 1, false, true, KindCase::Model, true },
		{ "spot", 1, 1, false, false, KindCase::Model, true },
		{ "area disc", 8, 0, false, false, KindCase::Model, false },
		{ "area rectangle", 8, 1, false, false, KindCase::Model, false },
		{ "area sphere", 8, 2, false, false, KindCase::Model, false },
		{ "area cylinder", 8, 3, false, false, KindCase::Model, false },
		{ "area cube", 8, 4, false, false, KindCase::Model, false },
		{ "area hemisphere", 8, 5, false, false, KindCase::Model, false },
		{ "area shape 6", 8, 6, false, false, KindCase::None, false },
		{ "type 3", 3, 1, false, false, KindCase::None, false },
	};
	for(const KindCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		auto l = light(c.type, c.shape);
		settings.setBool(RS_GPU, c.gpu);
		frame->settings = &settings;
		// Cleared for each case, so that the check further down proves this export made a material
		// and not an earlier one.
		frame->lightMaterial = Veltra::SceneNodeMaterialRef();
		ExportObjectData r;
		r.invisibleToCamera = c.invisible;
		// Taken before the export to show that an unsupported light adds no node to the scene,
		// besides returning null.
		const size_t nodes_before = frame->sceneRoot->getUIDTable().size();
		Veltra::SceneNodeRef node = exportLight(*l, r);
		if(c.node == KindCase::None)
		{
			EXPECT_TRUE(node.isNull());
			EXPECT_EQ(frame->sceneRoot->getUIDTable().size(), nodes_before);
			continue;
		}
		ASSERT_TRUE(node.nonNull());
		ASSERT_TRUE(frame->lightMaterial.nonNull());
		if(c.node == KindCase::Sphere)
		{
			auto* sphere = dynamic_cast<Veltra::SceneNodeSphere*>(node.getPointer());
			ASSERT_NE(sphere, nullptr);
			// The sphere holds its material directly, whereas a model lists one per slot.
			EXPECT_EQ(sphere->material.getPointer(), frame->lightMaterial.getPointer());
			continue;
		}
		Veltra::SceneNodeModel* model = asModel(node);
		ASSERT_NE(model, nullptr);
		EXPECT_EQ(model->invisible_to_camera, c.invisible);
		ASSERT_EQ(model->materials.size(), 1u);
		EXPECT_EQ(model->materials[0].getPointer(), frame->lightMaterial.getPointer());
		auto* mesh = dynamic_cast<Veltra::SceneNodeMesh*>(model->geometry.getPointer());
		ASSERT_NE(mesh, nullptr);
		EXPECT_GT(mesh->mesh->triangles.size() + mesh->mesh->quads.size(), 0u);
		// Omni and spot meshes get the default profile; area lights get none without a tag.
		ASSERT_EQ(model->ies_profiles.size(), c.defaultProfile ? 1u : 0u);
		if(c.defaultProfile)
		{
			EXPECT_EQ(model->ies_profiles[0]->path.str(), "/opt/plugin/presets/default.ies");
		}
		EXPECT_TRUE(model->emission_scales.empty());
	}
	// Every temporary document made a polygon object through the command.
	EXPECT_EQ(fakehost::primitiveScript().modelingCommands, 9);
}

// Refuses one host step per round: the temporary document (0), the primitive (1), then the
// make-editable command (2). Each must end in a null node, not in a crash or an exception.
TEST_F(LightExportTest, HostFailuresMakeNothing)
{
	auto l = light(8, 0);
	ExportObjectData r;
	for(int k = 0; k < 3; ++k)
	{
		// Clears the refusal of the round before, so that only one step fails at a time.
		fakehost::primitiveScript().reset();
		fakehost::primitiveScript().refuseDocuments = k == 0;
		fakehost::primitiveScript().refusePrimitives = k == 1;
		fakehost::primitiveScript().refuseModelingCommand = k == 2;
		EXPECT_TRUE(exportLight(*l, r).isNull()) << k;
	}
}

// A light's mesh must stay apart from an ordinary surface of identical shape, while two identical
// lights share one. The surface and the light are also compared for placement.
TEST_F(LightExportTest, LightMeshesAreNotSharedWithEqualSurfaces)
{
	// A polygon object equal to the rectangle light's tessellation.
	auto l = light(8, 1);
	fakehost::Document temporary;
	auto plane = fakehost::allocPrimitive(fakehost::OBJECT_PLANE);
	// Must match the light's default size, since the light sets none. Were the two to differ, the
	// meshes would be distinct for that reason alone and the test would prove nothing.
	plane->data.set(fakehost::PLANE_WIDTH, 200.0);
	plane->data.set(fakehost::PLANE_HEIGHT, 200.0);
	plane->data.set(fakehost::PRIMITIVE_ORIENTATION, (int64_t)4);
	std::shared_ptr<BaseObject> surface = makeEditable(temporary.addObject(plane), temporary);
	ASSERT_TRUE(surface);
	// Same name as the light, so a difference in name cannot be what keeps the meshes apart.
	surface->name = "Lamp";
	// Turned, stretched and moved: the light's geometry is placed as a polygon object at the
	// light's matrix is.
	ExportObjectData r;
	r.globalMatrix.off = { 30, -20, 500 };
	// The axes have lengths 2, 1 and 1.5 and a determinant of +3: turned and stretched unevenly,
	// but not mirrored.
	r.globalMatrix.v1 = { 0, 0, 2 };
	r.globalMatrix.v2 = { 0, 1, 0 };
	r.globalMatrix.v3 = { -1.5, 0, 0 };
	Veltra::SceneNodeRef surface_node = exporter.exportPolygonObject(surface.get(), r, *frame);
	Veltra::SceneNodeRef light_node = exportLight(*l, r);
	Veltra::SceneNodeRef second_light = exportLight(*l, r);
	ASSERT_TRUE(surface_node.nonNull() && light_node.nonNull() && second_light.nonNull());
	EXPECT_NE(asModel(surface_node)->geometry.getPointer(), asModel(light_node)->geometry.getPointer());
	// Reaches the mesh data inside the geometry node, so that sharing is checked at both levels.
	auto mesh = [&](const Veltra::SceneNodeRef& n) { return dynamic_cast<Veltra::SceneNodeMesh*>(asModel(n)->geometry.getPointer())->mesh.getPointer(); };
	EXPECT_NE(mesh(surface_node), mesh(light_node));
	EXPECT_EQ(meshArea(*mesh(surface_node)), meshArea(*mesh(light_node))); // equal geometry all the same
	EXPECT_TRUE(mesh(surface_node)->vert_positions == mesh(light_node)->vert_positions);
	const Veltra::SceneNodeModel *a = asModel(surface_node), *b = asModel(light_node);
	ASSERT_EQ(a->keyframes.size(), 1u);
	ASSERT_EQ(b->keyframes.size(), 1u);
	// Compares bytes, not values within a tolerance: both paths must compute the placement
	// identically, down to the sign of a zero.
	EXPECT_EQ(0, std::memcmp(&a->keyframes[0], &b->keyframes[0], sizeof(Veltra::KeyFrame)));
	auto* ra = dynamic_cast<Veltra::MatrixRotation*>(a->rotation.getPointer());
	auto* rb = dynamic_cast<Veltra::MatrixRotation*>(b->rotation.getPointer());
	ASSERT_TRUE(ra && rb);
	EXPECT_EQ(0, std::memcmp(ra->matrix, rb->matrix, sizeof(ra->matrix)));
	EXPECT_NE(ra->matrix[0], 1.0); // not the identity
	// Two equal lights do share.
	EXPECT_EQ(asModel(light_node)->geometry.getPointer(), asModel(second_light)->geometry.getPointer());
}

// Three different sizes make a swap of axes visible in the bounding box, and the surface area
// shows a wrong radius or a face too many.
TEST_F(LightExportTest, AreaPrimitivesHaveTheirSurfaceAreaInTheLightsAxes)
{
	const double X = 200, Y = 100, Z = 60;
	struct ShapeCase
	{
		int32_t shape;
		double area; // host units squared
		double half[3]; // the local bounding box's half sizes along the light's x, y, z
	};
	// With these sizes the disc and cylinder radius is 75 and the ball radius is 60.
	const double r2 = (X + Y) / 4, r3 = (X + Y + Z) / 6;
	// The cylinder row counts the side only, 2 * pi * 75 * 60 or about 28274, without end caps.
	// The hemisphere row is half a sphere without a base disc.
	const ShapeCase cases[] = {
		{ 0, PI * r2 * r2, { r2, r2, 0 } },
		{ 1, X * Y, { X / 2, Y / 2, 0 } },
		{ 2, 4 * PI * r3 * r3, { r3, r3, r3 } },
		{ 3, 2 * PI * r2 * Z, { r2, r2, Z / 2 } },
		{ 4, 2 * (X * Y + Y * Z + X * Z), { X / 2, Y / 2, Z / 2 } },
		{ 5, 2 * PI * r3 * r3, { r3, r3, r3 } },
	};
	// Lengths grow with the unit scale and areas with its square, so both expectations are scaled
	// accordingly.
	for(const double scale : { 0.01, 1.0, 0.0254 })
		for(const ShapeCase& c : cases)
		{
			SCOPED_TRACE("shape " + std::to_string(c.shape) + " scale " + std::to_string(scale));
			frame->unitScale = scale;
			auto l = light(8, c.shape);
			l->data.set(fakehost::LIGHT_AREA_SIZE_X, X);
			l->data.set(fakehost::LIGHT_AREA_SIZE_Y, Y);
			l->data.set(fakehost::LIGHT_AREA_SIZE_Z, Z);
			ExportObjectData r;
			r.globalMatrix.off = { 10, 20, 30 };
			// The returned reference is a temporary, so the raw pointer relies on the scene still
			// holding the node.
			Veltra::SceneNodeModel* model = asModel(exportLight(*l, r));
			ASSERT_NE(model, nullptr);
			const Veltra::Mesh& mesh = *dynamic_cast<Veltra::SceneNodeMesh*>(model->geometry.getPointer())->mesh;
			// 50 segments round: a polygon's area is short of the circle's by under 0.3 %.
			EXPECT_NEAR(meshArea(mesh), c.area * scale * scale, 0.005 * c.area * scale * scale);
			// Scene axes are the host's x, z, y.
			double lo[3] = { 1e30, 1e30, 1e30 }, hi[3] = { -1e30, -1e30, -1e30 };
			for(const auto& p : mesh.vert_positions)
			{
				// Swaps y and z back, so that index k means the light's own axis, as in the half
				// sizes of the table.
				const double v[3] = { p.x, p.z, p.y };
				for(int k = 0; k < 3; ++k)
					lo[k] = std::min(lo[k], v[k]), hi[k] = std::max(hi[k], v[k]);
			}
			for(int k = 0; k < 3; ++k)
			{
				// The ball is cut across the light's y axis: that side ends at 0 instead of -60,
				// while x and z keep their full extent.
				const bool hemisphere_bottom = c.shape == 5 && k == 1; // open below the equator
				// The tolerance is 2 host units at any scale, which leaves room for segments whose
				// corners miss the extreme points.
				EXPECT_NEAR(hi[k], c.half[k] * scale, 0.01 * X * scale) << k;
				EXPECT_NEAR(lo[k], hemisphere_bottom ? 0.0 : -c.half[k] * scale, 0.01 * X * scale) << k;
			}
			ASSERT_EQ(model->keyframes.size(), 1u);
			// The offset 10, 20, 30 arrives as 10, 30, 20 times the scale, with y and z exchanged.
			EXPECT_NEAR(model->keyframes[0].pos[0], 10 * scale, 1e-9);
			EXPECT_NEAR(model->keyframes[0].pos[1], 30 * scale, 1e-9);
			EXPECT_NEAR(model->keyframes[0].pos[2], 20 * scale, 1e-9);
		}
}

// The sphere has a single radius, so a stretched matrix must be reduced to one factor: the length
// of the x axis.
TEST_F(LightExportTest, OmniSphereRadiusFollowsTheLightsXAxis)
{
	for(const double scale : { 0.01, 1.0, 0.0254 })
		for(const double length : { 1.0, 3.0 })
		{
			frame->unitScale = scale;
			auto l = light(0);
			ExportObjectData r;
			// The vector 0, 0.6, 0.8 has length 1, so v1 is exactly as long as the loop value
			// although it points off the x axis. The other two axes stay as they are.
			r.globalMatrix.v1 = { 0, length * 0.6, length * 0.8 };
			auto* sphere = dynamic_cast<Veltra::SceneNodeSphere*>(exportLight(*l, r).getPointer());
			ASSERT_NE(sphere, nullptr);
			EXPECT_NEAR(sphere->radius, 0.01 * length, 1e-12) << scale;
			// The spot's square is 0.001 scene units wide whatever the scale.
			Veltra::SceneNodeModel* spot = asModel(exportLight(*light(1), ExportObjectData()));
			ASSERT_NE(spot, nullptr);
			const Veltra::Mesh& mesh = *dynamic_cast<Veltra::SceneNodeMesh*>(spot->geometry.getPointer())->mesh;
			// A side of 0.001 gives an area of 1e-6.
			EXPECT_NEAR(meshArea(mesh), 1e-6, 1e-9);
		}
}

// Checks the tag's two switches separately and together, the mapping of measures, and how file
// names turn into paths.
TEST_F(LightExportTest, LightTagScalesEmissionAndGivesItsProfile)
{
	// Relative profile names are resolved against this folder; absolute ones are kept.
	document.path = "/home/me/scenes";
	struct TagCase
	{
		int32_t type;
		bool scale_on;
		int64_t measure;
		bool ies_on;
		const char* file;
		int expected_measure; // -1: no scale
		const char* expected_profile; // null: none
	};
	// The fifth row stores a measure outside the known values and expects flux. The last has both
	// switches off: no scale is added, and the spot light falls back to the default profile.
	const TagCase cases[] = {
		{ 1, true, 1305, true, "lamps/a.ies", Veltra::EmissionScale::Measure_Luminance, "/home/me/scenes/lamps/a.ies" },
		{ 1, true, 1302, true, "/abs/b.ies", Veltra::EmissionScale::Measure_LuminousFlux, "/abs/b.ies" },
		{ 8, true, 1304, false, "", Veltra::EmissionScale::Measure_LuminousIntensity, nullptr },
		{ 8, true, 1306, true, "c.ies", Veltra::EmissionScale::Measure_LuminousEmittance, "/home/me/scenes/c.ies" },
		{ 8, true, 1, false, "", Veltra::EmissionScale::Measure_LuminousFlux, nullptr },
		{ 1, false, 1305, false, "", -1, "/opt/plugin/presets/default.ies" },
	};
	for(const TagCase& c : cases)
	{
		// Shape 0 makes the area lights discs; the spot lights ignore it.
		auto l = light(c.type, 0);
		fakehost::Tag* tag = l->addTag(LIGHT_TAG_ID);
		tag->data.setBool(LIGHT_TAG_EMISSION_SCALE_ON, c.scale_on);
		tag->data.set(LIGHT_TAG_EMISSION_MEASURE, c.measure);
		tag->data.set(LIGHT_TAG_EMISSION_SCALE_VALUE, 42.0);
		tag->data.setBool(LIGHT_TAG_IES_ON, c.ies_on);
		tag->data.set(LIGHT_TAG_IES_FILE, fakehost::Filename{ c.file });
		Veltra::SceneNodeModel* model = asModel(exportLight(*l, ExportObjectData()));
		ASSERT_NE(model, nullptr);
		if(c.expected_measure < 0)
			EXPECT_TRUE(model->emission_scales.empty());
		else
		{
			ASSERT_EQ(model->emission_scales.size(), 1u);
			EXPECT_EQ(model->emission_scales[0]->measure, c.expected_measure);
			EXPECT_EQ(model->emission_scales[0]->value, 42.0);
			EXPECT_EQ(model->emission_scales[0]->material.getPointer(), frame->lightMaterial.getPointer());
		}
		if(!c.expected_profile)
			EXPECT_TRUE(model->ies_profiles.empty());
		else
		{
			ASSERT_EQ(model->ies_profiles.size(), 1u);
			EXPECT_EQ(model->ies_profiles[0]->path.str(), c.expected_profile);
			// The profile must refer to the light's own material, as the scale does.
			EXPECT_EQ(model->ies_profiles[0]->getMaterial().getPointer(), frame->lightMaterial.getPointer());
		}
	}
	// An unsaved document keeps the relative name; the default value is 100.
	document.path.clear();
	// The tag here has no scale value, so the reader's fallback is what gets tested.
	auto l = light(1);
	fakehost::Tag* tag = l->addTag(LIGHT_TAG_ID);
	tag->data.setBool(LIGHT_TAG_EMISSION_SCALE_ON, true);
	tag->data.setBool(LIGHT_TAG_IES_ON, true);
	tag->data.set(LIGHT_TAG_IES_FILE, fakehost::Filename{ "rel.ies" });
	Veltra::SceneNodeModel* model = asModel(exportLight(*l, ExportObjectData()));
	ASSERT_NE(model, nullptr);
	ASSERT_EQ(model->ies_profiles.size(), 1u);
	EXPECT_EQ(model->ies_profiles[0]->path.str(), "rel.ies");
	ASSERT_EQ(model->emission_scales.size(), 1u);
	EXPECT_EQ(model->emission_scales[0]->value, 100.0);
}

// Needs no fake host: it loads the real profile from the source tree, whereas the tests above
// compare only its path.
TEST(DefaultIESProfile, LoadsWithPositiveLuminousFlux)
{
	const IESDatum datum(std::string(VELTRA_PLUGIN_SOURCE_DIR) + "/presets/default.ies");
	EXPECT_GT(datum.luminous_flux, 0.0f);
	// Equal intensity every way.
	EXPECT_NEAR(datum.getIntensity(0.3f, 1.0f), datum.getIntensity(1.2f, 4.0f), 1e-3f);
}

} // namespace
