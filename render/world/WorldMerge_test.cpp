/*
 * Checks the merge by comparing worlds with and without it, and by inspecting the merged mesh,
 * materials and source table directly. SceneMaker fills a world with a fixed set of objects, and
 * trace reduces a ray hit to values that can be compared whether or not the hit object was merged.
 * Where rays are traced, objects are added first, then merged, and the Embree scene is built last.
 * Other tests pin down the candidate rule, material sharing, independence from the thread count
 * and the total emitter weight.
 */
#include "render/world/World.h"

#include "render/world/WorldBuildTestUtils.h"
#include "render/camera/RendererSettings.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/Ray.h"
#include "render/geometry/RayMesh.h"
#include "core/PCG32.h"
#include "core/PrintOutput.h"
#include "core/ShouldCancelCallback.h"
#include "core/TaskManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>

using namespace WorldBuildTestUtils;

namespace
{

const Vec4f Z(0, 0, 1, 0);

// One scene, made afresh for each world (a mesh's Embree scene belongs to one device): grids
// placed around the origin, two sharing one mesh, one mirrored, meshes with one and three UV
// sets and shared materials; then objects that must stay on their own.
struct SceneMaker
{
	// The materials are made once per maker and shared by the worlds it fills, unlike the meshes.
	// That is what lets the hit test compare material pointers across two worlds.
	explicit SceneMaker(Veltra::TaskManager& tm) : task_manager(tm)
	{
		for(uint32_t i = 0; i < 4; ++i)
			mats.push_back(material(100 + i));
		portal = new TestMaterial(Material::ExitPortalMaterialType);
		object_space = material(200);
		object_space->uses_object_space_functions = true;
		light = material(300, /*emitter=*/true);
	}

	// UIDs 1 to 4 qualify for merging, and UIDs 10 to 14 each fail a different condition of the
	// candidate rule. With the flag false only the first four are added.
	void fill(World& world, bool with_separate_objects)
	{
		Reference<RayMesh> shared = bumpyGrid(task_manager, 6, 1, "shared");
		Reference<RayMesh> three_sets = bumpyGrid(task_manager, 5, 3, "three");
		Reference<RayMesh> no_uvs = bumpyGrid(task_manager, 4, 0, "plain");
		auto add = [&](const RenderObjectRef& ob, int32_t mask) { ob->mask_index = mask; world.addObject(ob); };
		// The shared mesh has 2 * 6 * 6 = 72 triangles, so its second user adds just 72 extra and
		// stays far below the limit of 10000.
		add(object(shared, { pose(Vec4f(-2, -2, 0, 0)) }, { mats[0], mats[1] }, 1), 5);
		add(object(shared, { pose(Vec4f(0.5f, -2, 0.2f, 0), Z, 0.7f, 1.5f) }, { mats[1], mats[2] }, 2), 6);
		// The negative scale mirrors this object, which makes UID 3 the one with a negative
		// determinant. Its three UV sets also set the row width of the merged mesh.
		add(object(three_sets, { pose(Vec4f(-2, 0.5f, 0.1f, 0), normalise(Vec4f(1, 1, 0, 0)), 0.3f, -1.25f) }, { mats[2], mats[0] }, 3), 7);
		add(object(no_uvs, { pose(Vec4f(0.5f, 0.5f, -0.1f, 0), Z, -0.4f, 2) }, { mats[3], mats[3] }, 4), -1);
		if(!with_separate_objects)
			return;
		// Two keyframes with different translations and times make the object non-static, so it
		// must be left out of the merge.
		TransformKeyframe k0 = pose(Vec4f(3, 3, 0, 0)), k1 = pose(Vec4f(3.5f, 3, 0, 0));
		k1.time = 1;
		add(object(bumpyGrid(task_manager, 3, 1), { k0, k1 }, { mats[0], mats[1] }, 10), 0); // animated
		add(object(bumpyGrid(task_manager, 3, 1), { pose(Vec4f(-4, 3, 0, 0)) }, { mats[0], mats[1] }, 11, true), 0); // invisible to camera
		add(object(bumpyGrid(task_manager, 3, 1), { pose(Vec4f(-4, -4, 0, 0)) }, { light, mats[1] }, 12), 0); // emitter
		add(object(bumpyGrid(task_manager, 3, 1), { pose(Vec4f(3, -4, 0, 0)) }, { object_space, mats[1] }, 13), 0);
		add(object(bumpyGrid(task_manager, 3, 1), { pose(Vec4f(3, 0, 0, 0)) }, { portal, mats[1] }, 14), 0);
	}

	Veltra::TaskManager& task_manager;
	std::vector<Reference<Material>> mats;
	Reference<Material> portal, object_space, light;
};


struct Hit
{
	double t;
	FullHitInfo info;
	Vec2f uv[3];
	float curvature;
	int32_t uid, mask;
	Colour4f id_colour;
};

// On a miss only t is meaningful, as the function returns before the other fields are filled.
// Callers have to test t < 0 before reading them.
Hit trace(const World& world, const Ray& ray)
{
	Hit h;
	h.t = world.traceRay(ray, 0, /*camera_ray=*/false, h.info);
	if(h.t < 0)
		return h;
	const RenderObject& ob = *h.info.hitobject;
	// Three sets are read even from meshes with fewer, so the comparison also covers the zero
	// pairs used as padding in the merged mesh.
	for(unsigned int s = 0; s < 3; ++s)
		h.uv[s] = h.info.geometry->getUVCoords(h.info.hitinfo, s);
	// World-space curvature: the object's own divided by its scale.
	h.curvature = h.info.geometry->getCurvature(h.info.hitinfo) / ob.transform_path.maxScaleAtTime(0);
	// The table exists only on a merged object and is indexed by triangle. Other objects have a
	// null pointer here and answer with their own UID and mask.
	const MergedTriangleSource* src = ob.merged_triangle_sources;
	h.uid = src ? src[h.info.hitinfo.sub_elem_index].source_uid : ob.uid;
	h.mask = src ? src[h.info.hitinfo.sub_elem_index].source_mask_index : ob.mask_index;
	h.id_colour = ob.getObjectIDColour(h.info.hitinfo);
	return h;
}

void expectNear(const Vec4f& a, const Vec4f& b, float tol, const char* what)
{
	EXPECT_NEAR(a.x, b.x, tol) << what;
	EXPECT_NEAR(a.y, b.y, tol) << what;
	EXPECT_NEAR(a.z, b.z, tol) << what;
}


class WorldMergeTest : public ::testing::Test
{
public:
	WorldMergeTest() : task_manager(3), maker(task_manager) {}

	void buildScene(World& world)
	{
		BufferedPrintOutput print_output;
		DontCancelCallback cancel;
		world.buildEmbreeScene(print_output, task_manager, cancel);
	}

	// Must be declared before maker, which is initialised from it and keeps a reference to it.
	Veltra::TaskManager task_manager;
	RendererSettings settings;
	SceneMaker maker;
};

} // namespace


TEST_F(WorldMergeTest, MergedAndUnmergedWorldsGiveTheSameHits)
{
	World plain, merged;
	maker.fill(plain, true);
	maker.fill(merged, true);
	merged.mergeObjects(settings, task_manager);

	// The four static grids become one object at the end; the five others stay, in order.
	ASSERT_EQ(6u, merged.objects.size());
	const int32_t kept_uids[] = { 10, 11, 12, 13, 14 };
	for(size_t i = 0; i < 5; ++i)
		EXPECT_EQ(kept_uids[i], merged.objects[i]->uid);
	ASSERT_NE(nullptr, merged.merged_object);
	EXPECT_EQ(merged.objects.back().getPointer(), merged.merged_object);
	EXPECT_EQ(-1, merged.merged_object->uid);
	EXPECT_TRUE(merged.merged_object->is_identity);
	const RayMesh& mesh = static_cast<const RayMesh&>(merged.merged_object->getGeometry());
	EXPECT_EQ("identity_mesh", mesh.name);
	EXPECT_EQ(3u, mesh.num_uv_sets);
	// A grid of n by n cells has 2 * n * n triangles, which gives 226 for the two uses of the
	// 6-cell mesh and the 5-cell and 4-cell ones.
	EXPECT_EQ(2u * (36 + 36 + 25 + 16), mesh.triangles.size());
	EXPECT_EQ(mesh.triangles.size(), merged.merged_triangle_sources.size());
	// Materials: slots (m0, m1), (m1, m2), (m2, m0), (m3, m3) share down to four.
	EXPECT_EQ(4u, merged.merged_object->getNumMaterials());
	// An origin names the object and slot that first brought in a material. UID 3 appears in none
	// of them, because m2 and m0 were already known from UIDs 2 and 1.
	ASSERT_EQ(4u, merged.merged_material_origins.size());
	EXPECT_EQ(std::make_pair(1, 0u), merged.merged_material_origins[0]);
	EXPECT_EQ(std::make_pair(2, 1u), merged.merged_material_origins[2]);
	EXPECT_EQ(std::make_pair(4, 0u), merged.merged_material_origins[3]);
	// The merged-away objects leave the UID index.
	EXPECT_EQ(0u, merged.uid_index.count(1));
	EXPECT_EQ(merged.objects[0].getPointer(), merged.uid_index[10]);

	// Rows: the three-set mesh keeps its pairs, the others are padded with zero pairs.
	for(const RayMeshTriangle& t : mesh.triangles)
		for(int c = 0; c < 3; ++c)
			ASSERT_LT((size_t)t.uv_indices[c] * 3 + 2, mesh.uvs.size());

	// Has to come after mergeObjects, so that the scene is built from the final object list.
	buildScene(plain);
	buildScene(merged);

	// Rays from above and below at random points over the scene, some grazing.
	PCG32 rng(42);
	int hits = 0, mirrored_hits = 0;
	for(int i = 0; i < 4000; ++i)
	{
		// Covers -2.5 to 3.5 on both axes, enough to reach the four grids as well as gaps between
		// and around them, so that misses are compared too.
		const float x = -2.5f + 6 * rng.unitRandom(), y = -2.5f + 6 * rng.unitRandom();
		const float up = rng.unitRandom() < 0.5f ? 1.f : -1.f;
		// With up = 1 the ray starts at z = 3 and heads down, with up = -1 it starts at z = -3 and
		// heads up, so both sides of the surfaces are hit. The sideways parts stay within 0.15
		// before normalising.
		const Vec4f dir = normalise(Vec4f(0.3f * (rng.unitRandom() - 0.5f), 0.3f * (rng.unitRandom() - 0.5f), -up, 0));
		const Ray ray(Vec4f(x, y, 3 * up, 1), dir, 0, 100);
		const Hit a = trace(plain, ray), b = trace(merged, ray);
		// An assertion rather than an expectation, because the fields compared further down are
		// filled only when both rays hit.
		ASSERT_EQ(a.t < 0, b.t < 0) << "ray " << i;
		if(a.t < 0)
			continue;
		++hits;
		if(a.uid == 3)
			++mirrored_hits;
		SCOPED_TRACE("ray " + std::to_string(i) + " uid " + std::to_string(a.uid));
		// Distances can be compared directly, since the ray is given in world space and is the
		// same for both worlds.
		EXPECT_NEAR(a.t, b.t, 1e-4);
		expectNear(a.info.hitpos, b.info.hitpos, 1e-4f, "position");
		expectNear(a.info.geometric_normal, b.info.geometric_normal, 1e-4f, "geometric normal");
		expectNear(a.info.shading_normal, b.info.shading_normal, 1e-3f, "shading normal");
		EXPECT_EQ(a.info.material, b.info.material);
		for(int s = 0; s < 3; ++s)
		{
			EXPECT_NEAR(a.uv[s].x, b.uv[s].x, 1e-4);
			EXPECT_NEAR(a.uv[s].y, b.uv[s].y, 1e-4);
		}
		// The tolerance grows with the value: a curvature of 50 may differ by 0.051, a flat spot
		// by only 0.001.
		EXPECT_NEAR(a.curvature, b.curvature, 1e-3f * (1 + std::fabs(a.curvature)));
		EXPECT_EQ(a.uid, b.uid);
		EXPECT_EQ(a.mask, b.mask);
		EXPECT_TRUE(a.id_colour == b.id_colour);
	}
	// Without these two lower bounds the test would pass even if almost no ray hit the scene or
	// the mirrored grid.
	EXPECT_GT(hits, 800);
	EXPECT_GT(mirrored_hits, 50);
}


TEST_F(WorldMergeTest, MirroredObjectsGetNegativeTriangleFloats)
{
	World world;
	maker.fill(world, false);
	world.mergeObjects(settings, task_manager);
	const RayMesh& mesh = static_cast<const RayMesh&>(world.merged_object->getGeometry());
	for(size_t t = 0; t < mesh.triangles.size(); ++t)
	{
		// The sign of the stored float must be negative for the triangles of UID 3 and for no
		// others.
		const bool mirrored = world.merged_triangle_sources[t].source_uid == 3;
		EXPECT_EQ(mirrored, mesh.triangles[t].inv_cross_magnitude < 0) << t;
		// Scale column: the source's largest axis scale.
		const float expected_scale[] = { 0, 1, 1.5f, 1.25f, 2 };
		EXPECT_FLOAT_EQ(expected_scale[world.merged_triangle_sources[t].source_uid], world.merged_triangle_sources[t].source_max_scale);
	}
}


TEST_F(WorldMergeTest, CandidateRule)
{
	// The user count and unique total are handed straight to the rule, so one object is enough to
	// try out worlds of other sizes.
	struct Case { uint64_t tris; size_t users; uint64_t unique; bool merged; };
	const Case cases[] = {
		{ 20000, 1, 0, true },        // one user: always
		{ 4000, 2, 0, true },         // 4000 extra triangles
		{ 9999, 2, 0, true },
		{ 10000, 2, 0, false },       // 10000 extra is not small ...
		{ 20000, 2, 100000, false },  // ... nor 5 x 20000 = 100000 of 100000
		{ 20000, 2, 100001, true },
		{ 4999, 3, 0, true },         // 9998 extra
		{ 5000, 3, 0, false },
		{ 5000, 3, 50001, true },
	};
	for(const Case& c : cases)
	{
		// A mesh of the given triangle count (one shared degenerate-free triangle repeated).
		Reference<RayMesh> mesh = bumpyGrid(task_manager, 1, 0);
		// Copied by value, since the resize below may move the array and leave a reference
		// dangling.
		const RayMeshTriangle t0 = mesh->triangles[0];
		mesh->triangles.resize(c.tris);
		for(size_t i = 0; i < c.tris; ++i)
			mesh->triangles[i] = t0;
		RenderObjectRef ob = object(mesh, { pose(Vec4f(0, 0, 0, 0)) }, { material(1), material(2) }, 1);
		EXPECT_EQ(c.merged, World::isMergeCandidate(*ob, settings, c.users, c.unique)) << c.tris << " x " << c.users << ", " << c.unique;
	}

	// Emitters only with the GPU flag.
	RenderObjectRef emitter = object(bumpyGrid(task_manager, 1, 0), { pose(Vec4f(0, 0, 0, 0)) }, { material(1, true), material(2) }, 1);
	EXPECT_FALSE(World::isMergeCandidate(*emitter, settings, 1, 0));
	settings.gpu = true;
	EXPECT_TRUE(World::isMergeCandidate(*emitter, settings, 1, 0));
}


TEST_F(WorldMergeTest, NoCandidateLeavesTheWorldAlone)
{
	World world;
	// Both objects fail the rule, one by its exit portal material and the other by being invisible
	// to the camera, so the merge ends up with zero triangles and builds no object.
	world.addObject(object(bumpyGrid(task_manager, 2, 1), { pose(Vec4f(0, 0, 0, 0)) }, { maker.portal, maker.mats[0] }, 1));
	world.addObject(object(bumpyGrid(task_manager, 2, 1), { pose(Vec4f(0, 0, 0, 0)) }, { maker.mats[0], maker.mats[0] }, 2, true));
	const std::vector<RenderObjectRef> before = world.objects;
	world.mergeObjects(settings, task_manager);
	// Compares the references in order, so the test demands the same objects and not just equal
	// ones.
	EXPECT_EQ(before, world.objects);
	EXPECT_EQ(nullptr, world.merged_object);
	EXPECT_TRUE(world.merged_triangle_sources.empty());
}


TEST_F(WorldMergeTest, EmitterMaterialsShareUnlessScaledBySize)
{
	// Emitters qualify only with this flag; without it both objects would stay separate and
	// merged_object would be null.
	settings.gpu = true;
	for(uint8_t measure : { RenderObject::EmissionScale_LuminousIntensity, RenderObject::EmissionScale_LuminousFlux,
		RenderObject::EmissionScale_Luminance })
	{
		World world;
		const Reference<Material> light = material(300, true);
		// Slot 0 carries the measure under test with a value of 50, while slot 1 has the neutral
		// pair that the merge also uses for slots without emitter parameters.
		const std::vector<RenderObject::EmissionScale> scales = { { measure, 50.0 }, { 0, 1.0 } };
		world.addObject(object(bumpyGrid(task_manager, 2, 1), { pose(Vec4f(0, 0, 0, 0)) }, { light, maker.mats[0] }, 1, false, scales));
		world.addObject(object(bumpyGrid(task_manager, 2, 1), { pose(Vec4f(2, 0, 0, 0)) }, { light, maker.mats[0] }, 2, false, scales));
		world.mergeObjects(settings, task_manager);
		ASSERT_EQ(1u, world.objects.size());
		const RenderObject& ob = *world.merged_object;
		const bool by_size = measure != RenderObject::EmissionScale_Luminance;
		// The light once per object when its scale depends on the object's size; the plain
		// material is shared either way.
		ASSERT_EQ(by_size ? 3u : 2u, ob.getNumMaterials()) << (int)measure;
		EXPECT_EQ(light.getPointer(), ob.getMaterial(0));
		EXPECT_EQ(maker.mats[0].getPointer(), ob.getMaterial(1));
		ASSERT_TRUE(ob.getEmitterInfo().nonNull());
		EXPECT_EQ(measure, ob.getEmitterInfo()->emitter_params[0].emission_scale_measure);
		EXPECT_EQ(50.0, ob.getEmitterInfo()->emitter_params[0].emission_scale_value);
		EXPECT_EQ(0, ob.getEmitterInfo()->emitter_params[1].emission_scale_measure);
		if(by_size)
		{
			EXPECT_EQ(light.getPointer(), ob.getMaterial(2));
			EXPECT_EQ(std::make_pair(2, 0u), world.merged_material_origins[2]);
		}
		EXPECT_TRUE(ob.is_emitter);
		// The second object's light triangles use the second light slot.
		const RayMesh& mesh = static_cast<const RayMesh&>(ob.getGeometry());
		// Object 2 uses its light and the plain material. Scaled by size these are indices 2 and
		// 1, otherwise both are shared with object 1 as 0 and 1.
		std::set<uint32_t> second_object_materials;
		for(size_t t = 0; t < mesh.triangles.size(); ++t)
			if(world.merged_triangle_sources[t].source_uid == 2)
				second_object_materials.insert(mesh.triangles[t].getMatIndex());
		EXPECT_EQ(by_size ? std::set<uint32_t>({ 1, 2 }) : std::set<uint32_t>({ 0, 1 }), second_object_materials);
	}
}


TEST_F(WorldMergeTest, ManyMaterialsMapToTheirFirstIndex)
{
	// 60 objects, each with two of 45 materials: the index map grows several times.
	World world;
	std::vector<Reference<Material>> pool;
	for(uint32_t i = 0; i < 45; ++i)
		pool.push_back(material(i));
	Reference<RayMesh> mesh = bumpyGrid(task_manager, 1, 1);
	// Since 7 and 45 have no common factor, the first 45 objects reach each material once through
	// slot 0, and the rest only repeat. The 16th and 32nd new keys make the map grow, to 64 and
	// then 128 slots.
	for(int i = 0; i < 60; ++i)
		world.addObject(object(mesh, { pose(Vec4f((float)i, 0, 0, 0)) }, { pool[(7 * i) % 45], pool[(7 * i + 3) % 45] }, i));
	world.mergeObjects(settings, task_manager);
	const RenderObject& ob = *world.merged_object;
	ASSERT_EQ(45u, ob.getNumMaterials());
	std::set<const Material*> distinct;
	for(size_t i = 0; i < ob.getNumMaterials(); ++i)
		distinct.insert(ob.getMaterial(i));
	EXPECT_EQ(45u, distinct.size());
	// Every triangle keeps its source material.
	const RayMesh& merged = static_cast<const RayMesh&>(ob.getGeometry());
	for(size_t t = 0; t < merged.triangles.size(); ++t)
	{
		const int i = world.merged_triangle_sources[t].source_uid;
		// Merged triangles follow the object order and the objects share one mesh, so the
		// remainder gives the triangle within the source mesh.
		const uint32_t src_slot = mesh->triangles[t % mesh->triangles.size()].getMatIndex();
		// Slot 0 gives offset 0 and slot 1 offset 3, matching how the objects were set up: object
		// 1 uses pool entries 7 and 10.
		EXPECT_EQ(pool[(7 * i + 3 * src_slot) % 45].getPointer(), ob.getMaterial(merged.triangles[t].getMatIndex()));
	}
}


TEST_F(WorldMergeTest, VertexTransformIsTheSameOnOneAndEightThreads)
{
	std::vector<RayMeshVertex> results[2];
	std::vector<float> curvatures[2];
	// One thread puts the 1681 vertices in a single task, eight threads split them into seven
	// chunks of 211 and one of 204.
	const size_t thread_counts[2] = { 1, 8 };
	for(int r = 0; r < 2; ++r)
	{
		Veltra::TaskManager tm(thread_counts[r]);
		World world;
		// 41 x 41 = 1681 vertices: split into tasks; 4 x 4 = 25: inline.
		world.addObject(object(bumpyGrid(tm, 40, 1), { pose(Vec4f(1, 2, 3, 0), normalise(Vec4f(1, 2, 3, 0)), 0.8f, -1.7f) },
			{ maker.mats[0], maker.mats[1] }, 1));
		world.addObject(object(bumpyGrid(tm, 4, 1), { pose(Vec4f(-1, 0, 0, 0)) }, { maker.mats[0], maker.mats[1] }, 2));
		world.mergeObjects(settings, tm);
		const RayMesh& mesh = static_cast<const RayMesh&>(world.merged_object->getGeometry());
		// Copied out because the world and its merged mesh are gone when this iteration ends.
		results[r].assign(mesh.vertices.begin(), mesh.vertices.end());
		curvatures[r].assign(mesh.vert_curvature.begin(), mesh.vert_curvature.end());
	}
	ASSERT_EQ(41u * 41 + 25, results[0].size());
	ASSERT_EQ(results[0].size(), results[1].size());
	// Bitwise equality is wanted, not closeness: a vertex is computed from its own input alone, so
	// the chunk borders must not matter.
	EXPECT_EQ(0, std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(RayMeshVertex)));
	EXPECT_EQ(curvatures[0], curvatures[1]);
	// Spot check one vertex against the transform done here: vertex (40, 40) of the first grid.
	const float s = 1.7f;
	// The first object starts at offset 0, so the last vertex of its 41 x 41 block is element
	// 1680, its corner at (1, 1).
	const RayMeshVertex& v = results[0][41 * 41 - 1];
	const Vec4f p_os(1, 1, 0.1f * std::sin(3.f) * std::cos(2.f), 1);
	TransformPath path;
	const TransformKeyframe k = pose(Vec4f(1, 2, 3, 0), normalise(Vec4f(1, 2, 3, 0)), 0.8f, -s);
	path.init(Matrix4f::identity(), &k, 1);
	const Vec4f p_ws = path.objectToWorld.mul(p_os);
	EXPECT_NEAR(p_ws.x, v.pos[0], 1e-5);
	EXPECT_NEAR(p_ws.z, v.pos[2], 1e-5);
}


TEST_F(WorldMergeTest, MergedEmitterPowerIsTheSumOfItsParts)
{
	settings.gpu = true;
	World plain, merged;
	for(World* w : { &plain, &merged })
	{
		const Reference<Material> light = material(300, true);
		w->addObject(object(bumpyGrid(task_manager, 3, 1), { pose(Vec4f(0, 0, 0, 0), Z, 0.3f, 2) }, { light, maker.mats[0] }, 1));
		// Mirrored and with the light in both slots, so the sum also covers a negative scale and
		// triangles that reach one merged material from two slots.
		w->addObject(object(bumpyGrid(task_manager, 2, 1), { pose(Vec4f(3, 0, 0, 0), Z, 0, -1.5f) }, { light, light }, 2));
	}
	merged.mergeObjects(settings, task_manager);
	ASSERT_EQ(1u, merged.objects.size());
	buildScene(plain);
	buildScene(merged);
	double sum = 0;
	for(const RenderObjectRef& ob : plain.objects)
	{
		ob->buildEmitterInfo(nullptr, task_manager);
		sum += ob->getEmitterInfo()->total_sampling_weight;
	}
	merged.merged_object->buildEmitterInfo(nullptr, task_manager);
	// Rules out a pass by two zero totals, and keeps the relative tolerance below from shrinking
	// to nothing.
	ASSERT_GT(sum, 0);
	EXPECT_NEAR(sum, merged.merged_object->getEmitterInfo()->total_sampling_weight, 1e-4 * sum);
}
