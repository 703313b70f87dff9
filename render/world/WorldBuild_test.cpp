/*
 * Tests the single steps of the world build on small worlds put together by hand, calling the
 * World methods directly instead of World::build. A test therefore has to keep the build's order
 * itself: objects first, then view geometry or markRayOpacity, and then buildEmbreeScene, whose
 * filters depend on the opacity marks. Expected values are worked out from the grid's known layout
 * or taken from a second path to the same answer, such as a reference world or a plane's
 * world-space form. Meshes are shared between objects and worlds, so a mark or usage count made by
 * one step shows in the next.
 */
#include "render/world/World.h"

#include "render/world/WorldBuildTestUtils.h"
#include "render/camera/Aperture.h"
#include "render/camera/CameraTestUtils.h"
#include "render/camera/OrthographicCamera.h"
#include "render/camera/RendererSettings.h"
#include "render/camera/ThinLensCamera.h"
#include "render/geometry/EmbreeAccel.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/Medium.h"
#include "render/geometry/PathSampler.h"
#include "render/geometry/Ray.h"
#include "render/geometry/RayMesh.h"
#include "render/geometry/RectangleGeom.h"
#include "render/materials/NullMaterial.h"
#include "render/spectral/WavelengthInfo.h"
#include "core/FileUtils.h"
#include "core/PCG32.h"
#include "core/PrintOutput.h"
#include "core/ShouldCancelCallback.h"
#include "core/SobolDirectionNumbers.h"
#include "core/TaskManager.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

using namespace WorldBuildTestUtils;

namespace
{

const Vec4f Z(0, 0, 1, 0);

class WorldBuildTest : public ::testing::Test
{
public:
	WorldBuildTest() : task_manager(2) {}

	static void SetUpTestSuite() { SobolDirectionNumbers::loadGlobal("."); }
	static void TearDownTestSuite() { SobolDirectionNumbers::freeGlobal(); }

	// A thin-lens camera at pos looking along +x with z up.
	Reference<Camera> thinLens(const Vec4f& pos)
	{
		const double up[3] = { 0, 0, 1 }, fwd[3] = { 1, 0, 0 };
		const Reference<Aperture> aperture = new CircularAperture(Reference<Map2D>(), task_manager);
		return new ThinLensCamera(CameraTestUtils::staticKeyframes(pos), up, fwd, 0.01, 2, 0.036, 0.024, 0.036, 0.024, 0.05, 0, 0.01,
			&aperture, "", 0, 0, false);
	}

	RenderObjectRef addGrid(World& world, const Reference<RayMesh>& mesh, const Vec4f& translation, int32_t uid, bool invisible = false,
		const std::vector<Reference<Material>>& mats = {})
	{
		RenderObjectRef ob = object(mesh, { pose(translation) }, mats.empty() ? std::vector<Reference<Material>>{ material(1), material(2) } : mats,
			uid, invisible);
		world.addObject(ob);
		return ob;
	}

	void buildForView(World& world, const std::string& save_dir = "/nonexistent")
	{
		float accumulator = 0;
		std::set<const Geometry*> saved;
		// Passes the world's own list, so culled objects disappear from it. The accumulator and
		// the saved-mesh set start afresh on each call, which lets a second call save the same
		// meshes again.
		world.buildGeometryForView(world.objects, &accumulator, 480, save_dir, print_output, task_manager, cancel, saved);
		world.pruneUIDIndex();
	}

	Veltra::TaskManager task_manager;
	BufferedPrintOutput print_output;
	DontCancelCallback cancel;
};

// Records what the preparation step hands the geometry.
class RecordingMesh : public RayMesh
{
public:
	RecordingMesh() : RayMesh("recording", true) {}
	bool subdivideAndDisplace(Veltra::TaskManager& task_manager, const std::vector<const Material*>& materials, const Matrix4f& object_to_camera_,
		double pixel_size_, const std::vector<Plane>& camera_planes_, const std::vector<Plane>& section_planes_, const float* displacement_time,
		PrintOutput& print_output, bool verbose, ShouldCancelCallback& cancel) override
	{
		// Keeps the arguments and then hands them on unchanged, so the mesh still goes through the
		// real preparation. A second call would overwrite the first, so the test puts the mesh in
		// a single object.
		object_to_camera = object_to_camera_;
		pixel_size = pixel_size_;
		camera_planes = camera_planes_;
		section_planes = section_planes_;
		num_materials = materials.size();
		return RayMesh::subdivideAndDisplace(task_manager, materials, object_to_camera_, pixel_size_, camera_planes_, section_planes_,
			displacement_time, print_output, verbose, cancel);
	}
	Matrix4f object_to_camera;
	double pixel_size = 0;
	std::vector<Plane> camera_planes, section_planes;
	size_t num_materials = 0;
};

bool containsLine(const std::vector<std::string>& lines, const std::string& s)
{
	return std::find(lines.begin(), lines.end(), s) != lines.end();
}

} // namespace


TEST_F(WorldBuildTest, SceneRadiusEnclosesEveryObject)
{
	World world;
	// An empty world falls back to radius 1 instead of 0.
	EXPECT_EQ(1.0, world.computeSceneRadius(true));
	EXPECT_EQ(1.0, world.computeSceneRadius(false));

	// Grids over [0, 1]^2 (|z| <= 0.1) at two places; a camera object far away.
	addGrid(world, bumpyGrid(task_manager, 2, 0), Vec4f(3, -1, 0, 0), 1);
	addGrid(world, bumpyGrid(task_manager, 2, 0), Vec4f(-5, 2, 1, 0), 2);
	const double up[3] = { 0, 0, 1 }, fwd[3] = { 1, 0, 0 };
	// The camera is added as a plain object, not with setCamera; its height of 40 must count for
	// computeSceneRadius(true) alone.
	Reference<Camera> cam = new OrthographicCamera(CameraTestUtils::staticKeyframes(Vec4f(0, 0, 40, 1)), up, fwd, 1, 1, 1, 1, 0.01);
	world.addObject(object(cam, { pose(Vec4f(0, 0, 0, 0)) }, {}, 3));

	const double r = world.computeSceneRadius(false);
	// Corners (4, -1) .. and (-5, 3) with z above 1: c = (5, 3, 1) at least.
	const double at_least = std::sqrt(25.0 + 9.0 + 1.0);
	// The root of 35 is about 5.92. Taking the bumps' height of 0.1 into account, the extent
	// becomes (5, 3, 1.1) and the radius about 5.93, well under the upper limit of 6.03.
	EXPECT_GE(r, at_least);
	EXPECT_LT(r, at_least * 1.02);
	for(const RenderObjectRef& ob : world.objects)
	{
		if(ob->getGeometry().geometry_type == Geometry::GeometryType_Camera)
			continue;
		js::AABBox b;
		ob->transform_path.transformedBounds(b, ob->getGeometry().getAABBox());
		for(const Vec4f& p : { b.min, b.max })
			EXPECT_LE(length(withW(p, 0)), r);
	}
	EXPECT_GE(world.computeSceneRadius(true), 40.0);
}


TEST_F(WorldBuildTest, StatisticsCountObjectsTrianglesMaterialsAndBytes)
{
	World world;
	Reference<RayMesh> shared = bumpyGrid(task_manager, 3, 2); // 18 triangles, 16 vertices, 32 pairs
	Reference<RayMesh> own = bumpyGrid(task_manager, 2, 0);    // 8 triangles, 9 vertices
	// Material a is used by all four objects and counts once, which with b and material(3) gives
	// 3; b, in object 2, is the one emitter.
	const Reference<Material> a = material(1), b = material(2, true);
	addGrid(world, shared, Vec4f(0, 0, 0, 0), 1, false, { a, a });
	addGrid(world, shared, Vec4f(2, 0, 0, 0), 2, false, { a, b });
	TransformKeyframe k0 = pose(Vec4f(0, 3, 0, 0)), k1 = pose(Vec4f(1, 3, 0, 0));
	k1.time = 1;
	world.addObject(object(own, { k0, k1 }, { material(3), a }, 3));
	world.addObject(object(new RectangleGeom(1, 1), { pose(Vec4f(0, 0, 0, 0)) }, { a }, 4));

	world.buildEmbreeScene(print_output, task_manager, cancel);
	const SceneStatistics s = world.getSceneStatistics();
	EXPECT_EQ(1, s.num_animated_objects);
	EXPECT_EQ(1, s.num_emitting_objects);
	EXPECT_EQ(3, s.num_distinct_materials);
	// The mesh used twice counts once here and twice in the next line, 26 against 44 triangles;
	// the rectangle adds to neither.
	EXPECT_EQ(18 + 8, s.num_unique_mesh_triangles);
	EXPECT_EQ(18 + 18 + 8, s.num_instanced_triangles);
	// The accelerators' bytes are what the monitor counted while they were built.
	ASSERT_EQ(1u, world.accel_memory_bytes.count(shared.getPointer()));
	EXPECT_GT(world.accel_memory_bytes[shared.getPointer()], 0);
	const int64_t accel = world.accel_memory_bytes[shared.getPointer()] + world.accel_memory_bytes[own.getPointer()];
	// 24 bytes per vertex, 32 per triangle and 8 per UV pair: 600 + 832 + 256 = 1688, on top of
	// the accelerators. The shared mesh goes in once.
	EXPECT_EQ(accel + 24 * (16 + 9) + 32 * (18 + 8) + 8 * 32, s.mesh_data_bytes);
	EXPECT_GE(s.embree_peak_bytes, s.embree_current_bytes);
	EXPECT_GT(s.embree_current_bytes, 0);
}


TEST_F(WorldBuildTest, FrustumPlanesInWorldSpace)
{
	World world;
	EXPECT_TRUE([&] { std::vector<Plane> p; world.getCameraFrustumPlanes(p); return p.empty(); }());

	world.setCamera(thinLens(Vec4f(10, 5, 2, 1)));
	std::vector<Plane> planes;
	world.getCameraFrustumPlanes(planes);
	ASSERT_EQ(world.camera->getClippingPlanes().size(), planes.size());
	ASSERT_FALSE(planes.empty());
	for(const Plane& p : planes)
		EXPECT_NEAR(1, length(p.normal), 1e-5);

	// The plane normals point out of the view, so a point is inside when it lies strictly behind
	// all the planes.
	auto inside = [&](const Vec4f& p) {
		for(const Plane& pl : planes)
			if(!(dot3(pl.normal, p) < pl.d))
				return false;
		return true;
	};
	// A box 10 to 12 units ahead along +x, well inside the view.
	for(int c = 0; c < 8; ++c)
	{
		// The three bits of c choose the corner: c = 5 sets x and z high and y low, which gives
		// (22, 4.75, 2.25).
		const Vec4f p(20 + 2.f * (c & 1), 5 + 0.5f * ((c >> 1) & 1) - 0.25f, 2 + 0.5f * ((c >> 2) & 1) - 0.25f, 1);
		EXPECT_TRUE(inside(p)) << c;
	}
	// A box behind the camera: one plane has all its corners outside.
	bool rejected = false;
	for(const Plane& pl : planes)
	{
		// Corners that fail at different planes prove nothing, as such a box can still cross the
		// view. Rejection needs a single plane with all eight outside.
		bool all_out = true;
		for(int c = 0; c < 8; ++c)
		{
			const Vec4f p(3 + 2.f * (c & 1), 4 + 2.f * ((c >> 1) & 1), 1 + 2.f * ((c >> 2) & 1), 1);
			all_out = all_out && !(dot3(pl.normal, p) < pl.d);
		}
		rejected = rejected || all_out;
	}
	EXPECT_TRUE(rejected);
}


TEST_F(WorldBuildTest, SectionPlanesCullAndClipSelectedObjects)
{
	World world;
	world.setCamera(thinLens(Vec4f(-10, 0.5f, 0, 1)));
	// Plane x >= 0.5 (world), mode 0 listing uids 1 and 2; plane z >= 50 in mode 1 listing 1 to 3.
	SectionPlane half;
	// The side the normal points to is kept. Mode 0 applies a plane to the listed UIDs and mode 1
	// to all the others, so UIDs 1 and 2 meet this plane, 4 meets far_above and 3 meets neither.
	half.normal = Vec4f(1, 0, 0, 0);
	half.offset = 0.5f;
	half.selection_mode = 0;
	half.object_uids = { 1, 2 };
	SectionPlane far_above;
	far_above.normal = Vec4f(0, 0, 1, 0);
	far_above.offset = 50;
	far_above.selection_mode = 1;
	far_above.object_uids = { 1, 2, 3 };
	world.culling_section_planes = { half, far_above };

	Reference<RayMesh> shared = bumpyGrid(task_manager, 4, 1);
	RenderObjectRef a = addGrid(world, shared, Vec4f(0, 0, 0, 0), 1); // half clipped away
	RenderObjectRef b = addGrid(world, bumpyGrid(task_manager, 4, 1), Vec4f(-3, 0, 0, 0), 2); // wholly behind x = 0.5
	RenderObjectRef c = addGrid(world, shared, Vec4f(-3, 2, 0, 0), 3); // not selected: untouched
	RenderObjectRef d = addGrid(world, bumpyGrid(task_manager, 4, 1), Vec4f(0, 4, 0, 0), 4); // below z = 50: culled

	buildForView(world);
	ASSERT_EQ(2u, world.objects.size());
	EXPECT_EQ(a, world.objects[0]);
	EXPECT_EQ(c, world.objects[1]);
	EXPECT_EQ(0u, world.uid_index.count(2));
	EXPECT_EQ(0u, world.uid_index.count(4));

	// a has its own clipped mesh covering x in [0.5, 1]; c keeps the shared one.
	EXPECT_NE(shared.getPointer(), &a->getGeometry());
	EXPECT_EQ(shared.getPointer(), &c->getGeometry());
	// Both objects began on one mesh with a count of 2; giving a its own copy leaves one user on
	// either.
	EXPECT_EQ(1u, a->getGeometry().object_usage_count);
	EXPECT_EQ(1u, shared->object_usage_count);
	const RayMesh& clipped = static_cast<const RayMesh&>(a->getGeometry());
	// The 4 x 4 grid has 32 triangles and a vertex column exactly at x = 0.5. The plane therefore
	// cuts no triangle, and just half of them remain.
	EXPECT_EQ(16u, clipped.triangles.size());
	for(const RayMeshTriangle& t : clipped.triangles)
		for(int k = 0; k < 3; ++k)
			EXPECT_GE(clipped.vertPos(t.vertex_indices[k]).x, 0.5f - 1e-6f);
}


TEST_F(WorldBuildTest, PlanesReachTheGeometryInObjectSpace)
{
	World world;
	world.setCamera(thinLens(Vec4f(-10, 0.5f, 0.3f, 1)));
	SectionPlane tilted;
	tilted.normal = normalise(Vec4f(1, 2, -1, 0));
	tilted.offset = 0.7f;
	tilted.selection_mode = 1; // all but uid 9
	tilted.object_uids = { 9 };
	world.culling_section_planes = { tilted };

	Reference<RecordingMesh> mesh = new RecordingMesh();
	const Reference<RayMesh> src = bumpyGrid(task_manager, 3, 1, "src", false);
	// Goes through Veltra::Mesh to get the grid into the derived class. The source is unprepared,
	// so preparation is left to the step under test.
	mesh->setFromMesh([&] { Veltra::Mesh m; src->toMesh(m); return m; }());
	// Rotated, scaled by 1.5 and mirrored, so that a plane carried over with a wrong sign, a wrong
	// scale or just the rotation would fail the checks below.
	const TransformKeyframe k = pose(Vec4f(1, -2, 0.5f, 0), normalise(Vec4f(1, 1, 1, 0)), 0.9f, -1.5f);
	RenderObjectRef ob = object(mesh, { k }, { material(1), material(2) }, 3);
	world.addObject(ob);
	buildForView(world);

	EXPECT_DOUBLE_EQ(world.camera->getVerticalViewExtent() / 480, mesh->pixel_size);
	EXPECT_EQ(2u, mesh->num_materials);
	ASSERT_EQ(world.camera->getClippingPlanes().size(), mesh->camera_planes.size());
	ASSERT_EQ(1u, mesh->section_planes.size());
	std::vector<Plane> frustum;
	world.getCameraFrustumPlanes(frustum);

	// A point is on the same side of each plane in object and in world space; object_to_camera
	// takes it to the camera's own space.
	const Matrix4f& M = ob->transform_path.objectToWorld;
	PCG32 rng(5);
	for(int i = 0; i < 200; ++i)
	{
		const Vec4f p_os(8 * rng.unitRandom() - 4, 8 * rng.unitRandom() - 4, 8 * rng.unitRandom() - 4, 1);
		const Vec4f p_ws = M.mul(p_os);
		for(size_t j = 0; j < frustum.size(); ++j)
		{
			const float os = dot3(mesh->camera_planes[j].normal, p_os) - mesh->camera_planes[j].d;
			const float ws = dot3(frustum[j].normal, p_ws) - frustum[j].d;
			// Compares signs rather than distances, since lengths differ between the spaces by the
			// scale: 3 units in world space are 2 in object space. Points within 1e-3 of the plane
			// are left out, as rounding could flip their sign.
			if(std::fabs(ws) > 1e-3f)
			{
				EXPECT_EQ(os > 0, ws > 0) << i << " plane " << j;
			}
		}
		const float os = dot3(mesh->section_planes[0].normal, p_os) - mesh->section_planes[0].d;
		const float ws = dot3(tilted.normal, p_ws) - tilted.offset;
		if(std::fabs(ws) > 1e-3f)
		{
			EXPECT_EQ(os > 0, ws > 0) << i;
		}
		const Vec4f p_cs = mesh->object_to_camera.mul(p_os), expected = world.camera->pointToCamera(p_ws, 0);
		EXPECT_NEAR(expected.x, p_cs.x, 1e-3f);
		EXPECT_NEAR(expected.y, p_cs.y, 1e-3f);
		EXPECT_NEAR(expected.z, p_cs.z, 1e-3f);
	}
	// Unit length does not survive a scale of 1.5 by itself, so the planes have to be normalised
	// again after the change of space.
	for(const Plane& p : mesh->camera_planes)
		EXPECT_NEAR(1, length(p.normal), 1e-5);
}


TEST_F(WorldBuildTest, ViewDependentSubdivisionIsReachedThroughItsInterface)
{
	World world;
	world.setCamera(thinLens(Vec4f(-10, 0.5f, 0, 1)));
	Reference<RayMesh> mesh = bumpyGrid(task_manager, 2, 1, "vd", /*prepare=*/false);
	mesh->max_num_subdivisions = 3; // level 2 is adaptive
	mesh->view_dependent_subdivision = true;
	// All three stand in the same spot, so the copies come from sharing and not from differing
	// views. The usage count falls from 3 to 2 to 1 as the first two objects take their copies.
	for(int32_t uid = 1; uid <= 3; ++uid)
		addGrid(world, mesh, Vec4f(0, 0, 0, 0), uid);
	// The first object takes a copy (the mesh has three users) and subdivides it for the view.
	EXPECT_NO_THROW(buildForView(world));
	EXPECT_TRUE(static_cast<const RayMesh&>(world.objects[0]->getGeometry()).subdivided);
	EXPECT_TRUE(containsLine(print_output.lines, "Warning: copying mesh 'vd' due to instancing with view-dependent subdivision enabled."));
	// The first two objects take copies; the last is the mesh's only user and keeps it.
	EXPECT_EQ(1u, mesh->object_usage_count);
	EXPECT_NE(mesh.getPointer(), &world.objects[0]->getGeometry());
	EXPECT_NE(mesh.getPointer(), &world.objects[1]->getGeometry());
	EXPECT_EQ(mesh.getPointer(), &world.objects[2]->getGeometry());
}


TEST_F(WorldBuildTest, SubdividedMeshesAreSavedOncePerMesh)
{
	TestUtils::TempDir tmp;
	World world;
	world.setCamera(thinLens(Vec4f(-10, 0.5f, 0, 1)));
	// Set on the world itself, because this settings member is what the geometry step reads and
	// World::build, which would fill it, is not called.
	world.settings.save_subdivided_meshes = true;
	// Meshes already prepared stand for subdivided ones (subdivision itself comes later).
	Reference<RayMesh> shared = bumpyGrid(task_manager, 2, 1, "a/b:c*d");
	// This is what sets the mesh apart from "plain", which keeps the default and must not be
	// saved.
	shared->max_num_subdivisions = 1;
	Reference<RayMesh> unsubdivided = bumpyGrid(task_manager, 2, 1, "plain");
	for(int32_t uid = 1; uid <= 3; ++uid)
		addGrid(world, shared, Vec4f((float)uid, 0, 0, 0), uid);
	addGrid(world, unsubdivided, Vec4f(0, 0, 0, 0), 4);

	// Not created here: the step has to make the directory.
	const std::string dir = tmp.path() + "/subdivided_meshes";
	buildForView(world, dir);
	const std::string path = dir + "/" + FileUtils::toSafeFilename("a/b:c*d") + ".vlmesh";
	// A slash left in the name would send the file into a subdirectory.
	EXPECT_EQ(std::string::npos, FileUtils::toSafeFilename("a/b:c*d").find('/'));
	EXPECT_TRUE(FileUtils::fileExists(path));
	EXPECT_EQ(1, std::count(print_output.lines.begin(), print_output.lines.end(), "Saved subdivided mesh to disk at '" + path + "'."));
	EXPECT_EQ(1u, print_output.lines.size());
	EXPECT_FALSE(FileUtils::fileExists(dir + "/plain.vlmesh"));

	// A directory that cannot be made (a file is in the way): one warning for the three users.
	const std::string blocked = tmp.path() + "/file";
	// The temporary stream is destroyed at the end of the statement, which closes the file before
	// the build runs into it.
	std::ofstream(blocked) << "x";
	// Emptied so that the count below covers the second pass alone; the failed save must cost no
	// objects.
	print_output.lines.clear();
	buildForView(world, blocked + "/sub");
	ASSERT_EQ(1u, print_output.lines.size());
	EXPECT_EQ(0u, print_output.lines[0].find("Warning: failed to save subdivided mesh to disk at '" + blocked + "/sub/")) << print_output.lines[0];
	EXPECT_EQ(4u, world.objects.size());
}


TEST_F(WorldBuildTest, RayOpacityMarksCollectOverSharingObjects)
{
	World world;
	Reference<RayMesh> shared = bumpyGrid(task_manager, 2, 1);
	Reference<RayMesh> solid = bumpyGrid(task_manager, 2, 1);
	Reference<RayMesh> glassy = bumpyGrid(task_manager, 2, 1);
	addGrid(world, shared, Vec4f(0, 0, 0, 0), 1);
	// The mark belongs to the mesh, so one invisible user makes both slots non-opaque for the
	// visible one as well.
	addGrid(world, shared, Vec4f(2, 0, 0, 0), 2, /*invisible=*/true);
	addGrid(world, solid, Vec4f(4, 0, 0, 0), 3);
	addGrid(world, glassy, Vec4f(6, 0, 0, 0), 4, false, { material(5), new NullMaterial(nullptr, nullptr, 0, MaterialSharedSettings()) });

	world.markRayOpacity();
	EXPECT_EQ(std::vector<bool>({ false, false }), shared->opaque_by_material);
	EXPECT_EQ(std::vector<bool>({ true, true }), solid->opaque_by_material);
	EXPECT_EQ(std::vector<bool>({ true, false }), glassy->opaque_by_material);

	world.buildEmbreeScene(print_output, task_manager, cancel);
	auto filters = [](const RayMesh& m) { return dynamic_cast<const EmbreeAccel&>(*m.getTree()).hasFilters(); };
	EXPECT_TRUE(filters(*shared));
	EXPECT_FALSE(filters(*solid));
	EXPECT_TRUE(filters(*glassy));
	// Shadow rays may skip the filters' work only in a world without filters.
	EXPECT_FALSE(world.shadow_rays_opaque);
	World solid_world;
	addGrid(solid_world, bumpyGrid(task_manager, 2, 1), Vec4f(0, 0, 0, 0), 1);
	solid_world.markRayOpacity();
	solid_world.buildEmbreeScene(print_output, task_manager, cancel);
	EXPECT_TRUE(solid_world.shadow_rays_opaque);
	// Instance IDs are list positions.
	for(size_t k = 0; k < world.objects.size(); ++k)
		EXPECT_NE(nullptr, world.objects[k]->getEmbreeInstance());
}


// A world of one unmoved mesh too large for the top-level scene traces the mesh's own scene:
// the same hits and shadows as the mesh reached through its instance, and only when every ray
// may meet it there.
// Progressive passes ask for hit records ahead only where the meshes' triangle and vertex
// arrays together outgrow the caches: a mesh shared by objects counts once, distinct meshes
// add up.
TEST_F(WorldBuildTest, LargeHitRecordsCountEachMeshOnce)
{
	const Reference<RayMesh> a = bumpyGrid(task_manager, 190, 0), b = bumpyGrid(task_manager, 190, 0);
	const size_t bytes = a->triangles.size() * sizeof(RayMeshTriangle) + a->vertices.size() * sizeof(RayMeshVertex);
	// The two bounds make the size of 190 matter: one mesh must stay below the limit and two must
	// reach it, or counting the shared mesh twice would go unnoticed.
	ASSERT_LT(bytes, World::LARGE_HIT_RECORD_BYTES);
	ASSERT_GE(2 * bytes, World::LARGE_HIT_RECORD_BYTES);
	const auto large = [&](const Reference<RayMesh>& second) {
		World world;
		addGrid(world, a, Vec4f(0, 0, 0, 0), 1);
		addGrid(world, second, Vec4f(3, 0, 0, 0), 2);
		world.markRayOpacity();
		world.buildEmbreeScene(print_output, task_manager, cancel);
		return world.large_hit_records;
	};
	EXPECT_FALSE(large(a));
	EXPECT_TRUE(large(b));
}


TEST_F(WorldBuildTest, LoneLargeMeshIsTracedThroughItsOwnScene)
{
	// Two triangles in each of 190 x 190 cells. The same mesh serves all the worlds below, so
	// marks made in one case carry into the next.
	const Reference<RayMesh> mesh = bumpyGrid(task_manager, 190, 0); // 72,200 triangles
	ASSERT_GT(mesh->triangles.size(), World::max_world_scene_triangles);
	// The first row meets all the conditions; each later row breaks one of them and has to fall
	// back to the top-level scene. The row order matters, since passable_marks stays set from the
	// invisible case on.
	const struct { const char* name; Vec4f translation; bool invisible, second_object, own_scene; } cases[] = {
		{ "lone, unmoved", Vec4f(0, 0, 0, 0), false, false, true },
		{ "moved", Vec4f(0, 0, 0.5f, 0), false, false, false },
		{ "invisible to the camera", Vec4f(0, 0, 0, 0), true, false, false },
		{ "with a second object", Vec4f(0, 0, 0, 0), false, true, false },
	};
	// Reference: the unmoved mesh through its instance (a far-away second object keeps the top level).
	World reference;
	// The rays below drift sideways by at most about a tenth of their length along either axis, 10
	// units, so they cannot reach the object at x = 100.
	addGrid(reference, mesh, Vec4f(0, 0, 0, 0), 1);
	addGrid(reference, bumpyGrid(task_manager, 1, 0), Vec4f(100, 0, 0, 0), 2);
	reference.markRayOpacity();
	reference.buildEmbreeScene(print_output, task_manager, cancel);
	bool passable_marks = false;
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		World world;
		addGrid(world, mesh, c.translation, 1, c.invisible);
		if(c.second_object)
			addGrid(world, bumpyGrid(task_manager, 1, 0), Vec4f(100, 0, 0, 0), 2);
		world.markRayOpacity();
		world.buildEmbreeScene(print_output, task_manager, cancel);
		EXPECT_EQ(c.own_scene, world.embree_scene == mesh->getEmbreeScene());
		// Camera rays pass an invisible object through the filters, and the shared mesh keeps
		// the marks once made.
		passable_marks = passable_marks || c.invisible;
		EXPECT_EQ(!passable_marks, world.shadow_rays_opaque);

		// Restarted from the same seed in each case, so the cases begin with the same rays.
		PCG32 rng(7);
		float pre = 0;
		PathSampler sampler(&pre, 0, &rng);
		const WavelengthInfo wl(0.5f);
		for(int i = 0; i < 200; ++i)
		{
			// The rays fall from z = 2 with a slope of at most 0.1 along x and y, so they drift
			// about 0.2 by the time they meet the grid and stay between about 0.05 and 0.95.
			const Vec4f origin(0.25f + 0.5f * rng.unitRandom(), 0.25f + 0.5f * rng.unitRandom(), 2, 1); // meets the grid
			const Vec4f dir = normalise(Vec4f(0.2f * rng.unitRandom() - 0.1f, 0.2f * rng.unitRandom() - 0.1f, -1, 0));
			for(bool camera_ray : { true, false })
			{
				FullHitInfo hit, expected;
				const double t = world.traceRay(Ray(origin, dir, 0, 100), 0, camera_ray, hit);
				if(c.invisible && camera_ray)
				{
					// A negative distance is traceRay's answer for a miss.
					EXPECT_LT(t, 0);
					continue;
				}
				ASSERT_GT(t, 0);
				EXPECT_EQ(world.objects[0].getPointer(), hit.hitobject);
				// The moved mesh has no counterpart in the reference world, so the exact
				// comparison is left out for it.
				if(c.translation.z != 0)
					continue;
				// Bit for bit what the instance gives.
				EXPECT_EQ(reference.traceRay(Ray(origin, dir, 0, 100), 0, camera_ray, expected), t);
				EXPECT_EQ(expected.hitinfo.sub_elem_index, hit.hitinfo.sub_elem_index);
				EXPECT_EQ(expected.hitinfo.sub_elem_coords[0], hit.hitinfo.sub_elem_coords[0]);
				EXPECT_EQ(expected.hitinfo.sub_elem_coords[1], hit.hitinfo.sub_elem_coords[1]);
				EXPECT_EQ(expected.hitpos, hit.hitpos);
			}
			// The mesh shadows a segment through it and not one that stops short.
			MediumStack stack;
			stack.push(world.getVoidMedium());
			SpectralVector T;
			float fwd, rev;
			// False means blocked. A segment of length 0.5 from z = 2 ends no lower than z = 1.5,
			// clear of the grid, whose highest point is about 0.6 in the moved case.
			EXPECT_FALSE(world.traceShadowRay(Ray(origin, dir, 0, 100), 0, wl, false, stack, false, false, sampler, false, T, fwd, rev));
			EXPECT_TRUE(world.traceShadowRay(Ray(origin, dir, 0, 0.5f), 0, wl, false, stack, false, false, sampler, false, T, fwd, rev));
			if(world.shadow_rays_opaque)
			{
				// The lean query answers alike, also for segments ending about the mesh (both
				// stop 1e-4 short of their end point).
				FullHitInfo hit;
				const float to_mesh = (float)world.traceRay(Ray(origin, dir, 0, 100), 0, false, hit);
				// The two lengths 2e-4 to either side of the hit lie beyond the 1e-4 margin, so
				// one ends before the mesh and the other passes it; the length in between tests
				// the margin itself.
				for(float max_t : { 100.f, 0.5f, to_mesh - 2e-4f, to_mesh, to_mesh + 2e-4f })
				{
					SCOPED_TRACE(max_t);
					EXPECT_EQ(world.traceShadowRay(Ray(origin, dir, 0, max_t), 0, wl, false, stack, false, false, sampler, false, T, fwd, rev),
						world.traceShadowRayOpaque(origin, dir, max_t, 0));
				}
			}
		}
	}
}


TEST_F(WorldBuildTest, ReceiverQuadHasTheSettingsSizeAndOrientation)
{
	World world;
	world.settings.receiver_quad = true;
	// i lies along y with length 2 and j along z with length 3; their cross product is (6, 0, 0),
	// hence the normal along +x.
	const double i[3] = { 0, 2, 0 }, j[3] = { 0, 0, 3 };
	std::copy(i, i + 3, world.settings.receiver_quad_i);
	std::copy(j, j + 3, world.settings.receiver_quad_j);
	addGrid(world, bumpyGrid(task_manager, 1, 0), Vec4f(0, 0, 0, 0), 1);
	world.addReceiverQuad();

	ASSERT_EQ(2u, world.objects.size());
	const RenderObject& ob = *world.objects[1];
	EXPECT_EQ(&ob, world.receiver_object);
	ASSERT_EQ(Geometry::GeometryType_Rectangle, ob.getGeometry().geometry_type);
	const RectangleGeom& quad = static_cast<const RectangleGeom&>(ob.getGeometry());
	EXPECT_FLOAT_EQ(2, quad.width);
	EXPECT_FLOAT_EQ(3, quad.height);
	EXPECT_FALSE(ob.invisible_to_camera);
	EXPECT_EQ(Material::NullMaterialType, ob.getMaterial(0)->type_id);
	EXPECT_FALSE(ob.getMaterial(0)->is_emitter);
	// The far corner (width, height, 0) lands on i + j; the normal on i x j.
	const Vec4f corner = ob.transform_path.objectToWorld.mul(Vec4f(2, 3, 0, 1));
	EXPECT_NEAR(0, corner.x, 1e-5);
	EXPECT_NEAR(2, corner.y, 1e-5);
	EXPECT_NEAR(3, corner.z, 1e-5);
	// With w = 0 the direction ignores the translation, while the corner above has w = 1 and takes
	// it.
	const Vec4f n = ob.transform_path.objectToWorld.mul(Vec4f(0, 0, 1, 0));
	EXPECT_NEAR(1, n.x, 1e-5);
	EXPECT_TRUE(ob.is_static);
}
