/*
 * Checks World::build from the outside, by what it leaves in the world after its steps and by what
 * it prints. One Recorder is passed to the build as both cancel callback and print output, so that
 * a poll for cancellation becomes a snapshot of progress, and it can also stop the build at a
 * chosen poll. The fixture makes a small world of two grids and a scatter, and the tests vary
 * camera, merging, settings and failing objects around it. The Recorder is declared before the
 * world, since the scatter keeps a reference to it and the world must be destroyed first.
 */
#include "render/world/World.h"

#include "render/world/WorldBuildTestUtils.h"
#include "render/camera/Aperture.h"
#include "render/camera/CameraTestUtils.h"
#include "render/camera/RendererSettings.h"
#include "render/camera/ThinLensCamera.h"
#include "render/geometry/RayMesh.h"
#include "render/geometry/RectangleGeom.h"
#include "core/FileUtils.h"
#include "core/CancelledException.h"
#include "core/PrintOutput.h"
#include "core/ShouldCancelCallback.h"
#include "core/SobolDirectionNumbers.h"
#include "core/TaskManager.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <regex>

using namespace WorldBuildTestUtils;
using TestUtils::messageOf;

namespace
{

// Everything the build shows of its progress, in order: checkpoint states (from the cancel
// callback), scatter expansions and printed lines.
struct Recorder : public ShouldCancelCallback, public PrintOutput
{
	// Counts the poll and takes the snapshot before answering, so the poll that cancels is
	// recorded too. With cancel_at = 3, polls 1 and 2 answer false, and the third and later ones
	// answer true; 0 turns cancelling off.
	bool shouldCancel() override
	{
		++calls;
		if(world)
			events.push_back(state());
		return cancel_at > 0 && calls >= cancel_at;
	}
	void print(const std::string& s) override { lines.push_back(s); }
	void printStr(const std::string& s) override { lines.push_back(s); }

	// The stage the world has reached, from what each step leaves behind.
	std::string state() const
	{
		size_t instances = 0;
		for(const RenderObjectRef& ob : world->objects)
			instances += ob->instance_built ? 1 : 0;
		// Looks at the last object alone: the info is built in list order, so this turns to 1 when
		// the loop has finished the final object. The empty() test keeps back() off an empty list.
		const bool emitter_info = !world->objects.empty() && world->objects.back()->emitter_info_built;
		// to_string turns the bool comparisons into 0 or 1. With three instances built and nothing
		// after that, the text is "objects=3 merged=0 instances=3 scene=1 emitter_info=0 lights=0
		// radius=0". The tests compare it as a whole, so a change of wording or order here has to
		// be made in their expected strings too.
		return "objects=" + std::to_string(world->objects.size()) + " merged=" + std::to_string(world->merged_object != nullptr) +
			" instances=" + std::to_string(instances) + " scene=" + std::to_string(world->embree_scene != nullptr) +
			" emitter_info=" + std::to_string(emitter_info) + " lights=" + std::to_string(world->light_list.size()) +
			" radius=" + std::to_string(world->scene_radius > 0);
	}

	// Borrowed: the unique_ptr returned by makeWorld owns the world, which must therefore outlive
	// any build that polls this recorder.
	World* world = nullptr;
	int calls = 0;
	int cancel_at = 0;
	std::vector<std::string> events;
	std::vector<std::string> lines;
};

// Generates one grid object and records that it ran.
class RecordingScatter : public Scatter
{
public:
	RecordingScatter(Veltra::TaskManager& tm, Recorder& r) : task_manager(tm), recorder(r) {}
	void scatter(World& world, PrintOutput&, std::vector<RenderObjectRef>& out) override
	{
		// Taken before anything is appended, so the event shows how many objects the world held
		// when the scatter ran: 2 with the fixture's two grids.
		recorder.events.push_back("scatter objects=" + std::to_string(world.objects.size()));
		// Two such scatters produce objects with the same UID 50, so a test has to tell them apart
		// by owner_scatter_uid.
		RenderObjectRef ob = object(bumpyGrid(task_manager, 2, 1), { pose(Vec4f(5, 0, 0, 0)) }, { material(1), material(2) }, 50);
		// Read when the scatter runs rather than at construction, since the tests set scatterId
		// afterwards. The link is what ties the object to its scatter when removeScatter is
		// called.
		ob->owner_scatter_uid = scatterId;
		out.push_back(ob);
	}
	Veltra::TaskManager& task_manager;
	Recorder& recorder;
};

// A mesh whose area query fails: a Veltra::Exception or, with bad_alloc set, std::bad_alloc.
class FailingMesh : public RayMesh
{
public:
	explicit FailingMesh(bool bad_alloc_) : RayMesh("failing", true), bad_alloc(bad_alloc_) {}
	void getSubElementSurfaceAreas(const Matrix4f&, std::vector<float>&) const override
	{
		// std::bad_alloc is no Veltra::Exception, so the two settings leave the emitter step
		// through different handlers of World::build.
		if(bad_alloc)
			throw std::bad_alloc();
		throw Veltra::Exception("no areas");
	}
	bool bad_alloc;
};


class WorldBuildOrderTest : public ::testing::Test
{
public:
	WorldBuildOrderTest() : task_manager(2) {}

	// The direction numbers are global state, so they are loaded once for the suite and freed
	// after its last test instead of per fixture.
	static void SetUpTestSuite() { SobolDirectionNumbers::loadGlobal("."); }
	static void TearDownTestSuite() { SobolDirectionNumbers::freeGlobal(); }

	Reference<Camera> thinLens()
	{
		const double up[3] = { 0, 0, 1 }, fwd[3] = { 1, 0, 0 };
		const Reference<Aperture> aperture = new CircularAperture(Reference<Map2D>(), task_manager);
		return new ThinLensCamera(CameraTestUtils::staticKeyframes(Vec4f(-10, 0.5f, 0.5f, 1)), up, fwd, 0.01, 2, 0.036, 0.024, 0.036,
			0.024, 0.05, 0, 0.01, &aperture, "", 0, 0, false);
	}

	// Two static grids (one emitting, last in the list) and a scatter; a camera when asked.
	std::unique_ptr<World> makeWorld(Recorder& recorder, bool with_camera)
	{
		std::unique_ptr<World> world(new World());
		if(with_camera)
			world->setCamera(thinLens());
		world->addObject(object(bumpyGrid(task_manager, 2, 1), { pose(Vec4f(0, 0, 0, 0)) }, { material(1), material(2) }, 1));
		// The one emitting object: its two materials carry the flag while those of UID 1 and of
		// the scattered grid do not, so the built world should list a single area light.
		world->addObject(object(bumpyGrid(task_manager, 2, 1), { pose(Vec4f(0, 2, 1, 0)) }, { material(3, true), material(4, true) }, 2));
		Reference<Scatter> scatter = new RecordingScatter(task_manager, recorder);
		scatter->scatterId = 77;
		world->scatters.push_back(scatter);
		recorder.world = world.get();
		return world;
	}

	std::string build(World& world, Recorder& recorder, const RendererSettings& settings, bool merging = false)
	{
		return world.build("base", "data", "extra", 480, settings, merging, recorder, task_manager, recorder, "/nonexistent");
	}

	Veltra::TaskManager task_manager;
	RendererSettings settings;
};

} // namespace


TEST_F(WorldBuildOrderTest, StepsRunInOrder)
{
	Recorder r;
	std::unique_ptr<World> world = makeWorld(r, true);
	EXPECT_EQ("", build(*world, r, settings));

	const std::vector<std::string> expected = {
		// 2: after each object's geometry for the view
		"objects=2 merged=0 instances=0 scene=0 emitter_info=0 lights=0 radius=0",
		"objects=2 merged=0 instances=0 scene=0 emitter_info=0 lights=0 radius=0",
		// 3: the scatter, then the check after it
		"scatter objects=2",
		"objects=2 merged=0 instances=0 scene=0 emitter_info=0 lights=0 radius=0",
		// 4: the generated object's geometry
		"objects=2 merged=0 instances=0 scene=0 emitter_info=0 lights=0 radius=0",
		// 8: after each instance (the scene exists from the start of the step)
		"objects=3 merged=0 instances=1 scene=1 emitter_info=0 lights=0 radius=0",
		"objects=3 merged=0 instances=2 scene=1 emitter_info=0 lights=0 radius=0",
		"objects=3 merged=0 instances=3 scene=1 emitter_info=0 lights=0 radius=0",
		// 10: before each object's emitter info
		"objects=3 merged=0 instances=3 scene=1 emitter_info=0 lights=0 radius=0",
		"objects=3 merged=0 instances=3 scene=1 emitter_info=0 lights=0 radius=0",
		"objects=3 merged=0 instances=3 scene=1 emitter_info=0 lights=0 radius=0",
		// 11: after the light distribution
		"objects=3 merged=0 instances=3 scene=1 emitter_info=1 lights=1 radius=0",
		// 12: after the radii
		"objects=3 merged=0 instances=3 scene=1 emitter_info=1 lights=1 radius=1",
	};
	// The light selector may ask too (after everything else).
	ASSERT_GE(r.events.size(), expected.size());
	for(size_t i = 0; i < expected.size(); ++i)
		EXPECT_EQ(expected[i], r.events[i]) << i;
	// Later polls have to show the final state unchanged, so their number may vary, but no step
	// that state() can see may still run.
	for(size_t i = expected.size(); i < r.events.size(); ++i)
		EXPECT_EQ(expected.back(), r.events[i]);

	// The scattered object sits after the loaded ones; the emitter is the one light.
	EXPECT_EQ(77, world->objects[2]->owner_scatter_uid);
	ASSERT_EQ(1u, world->area_lights.size());
	EXPECT_EQ(world->objects[1].getPointer(), world->area_lights[0]);
	EXPECT_TRUE(world->static_flag);
	EXPECT_GE(world->scene_radius, world->scene_radius_without_cameras);

	// Progress: the emitter-info time has three decimals.
	int timing_lines = 0;
	// rfind with position 0 can match just at the start of the line, which makes it a starts-with
	// test.
	for(const std::string& line : r.lines)
		if(line.rfind("Building emitter info took", 0) == 0)
		{
			++timing_lines;
			// Accepts "0.012 s" but not "0.01 s" or "0.0120 s".
			EXPECT_TRUE(std::regex_match(line, std::regex("Building emitter info took [0-9]+\\.[0-9]{3} s"))) << line;
		}
	EXPECT_EQ(1, timing_lines);
}


TEST_F(WorldBuildOrderTest, CancelAtEveryCheckpointLeavesADestroyableWorld)
{
	// An uncancelled run first counts the polls; the loop then repeats the build once per poll and
	// stops it there. With 10 polls that makes 10 worlds, cut off at poll 1, 2 and so on up to 10.
	// Merging is on so that its step falls inside the range too.
	Recorder full;
	{
		std::unique_ptr<World> world = makeWorld(full, true);
		build(*world, full, settings, /*merging=*/true);
	}
	// A floor on the count keeps the loop below from passing with few or no checkpoints to try.
	ASSERT_GE(full.calls, 8);
	for(int k = 1; k <= full.calls; ++k)
	{
		Recorder r;
		r.cancel_at = k;
		std::unique_ptr<World> world = makeWorld(r, true);
		EXPECT_EQ("Cancelled", messageOf<Veltra::CancelledException>([&] { build(*world, r, settings, true); })) << "checkpoint " << k;
		// Destroys the half-built world inside the loop, while the recorder its scatter refers to
		// still exists.
		world.reset();
	}
}


TEST_F(WorldBuildOrderTest, WithoutCameraScatteredObjectsAreDroppedAndViewGeometrySkipped)
{
	Recorder r;
	std::unique_ptr<World> world = makeWorld(r, false);
	// Without a camera the mesh is not prepared for a view, so it is not subdivided.
	Reference<RayMesh> subdivided = bumpyGrid(task_manager, 2, 1, "subdiv", /*prepare=*/false);
	// Asks for subdivision, so that the flag checked at the end would be set if the view step had
	// run.
	subdivided->max_num_subdivisions = 3;
	world->addObject(object(subdivided, { pose(Vec4f(0, -3, 0, 0)) }, { material(1), material(2) }, 3));
	build(*world, r, settings);
	EXPECT_EQ(3u, world->objects.size());
	// Loaded objects carry -1 as owner, so this finds a scattered object wherever it sits in the
	// list.
	for(const RenderObjectRef& ob : world->objects)
		EXPECT_EQ(-1, ob->owner_scatter_uid);
	// The scatter event comes first, ahead of any poll: with a camera, the geometry pass would
	// have polled and recorded states before it. All three loaded objects are there by then.
	EXPECT_EQ("scatter objects=3", r.events[0]);
	EXPECT_FALSE(subdivided->subdivided);
}


TEST_F(WorldBuildOrderTest, RemovingAScatterRemovesItsObjectsAndItself)
{
	Recorder r;
	std::unique_ptr<World> world = makeWorld(r, true);
	Reference<Scatter> other = new RecordingScatter(task_manager, r);
	other->scatterId = 78;
	world->scatters.push_back(other);
	build(*world, r, settings);
	// Two loaded grids plus one object per scatter. Removing scatter 77 takes out index 2, so the
	// object of scatter 78 moves from 3 to 2.
	ASSERT_EQ(4u, world->objects.size());
	world->removeScatter(77);
	ASSERT_EQ(3u, world->objects.size());
	EXPECT_EQ(78, world->objects[2]->owner_scatter_uid);
	ASSERT_EQ(1u, world->scatters.size());
	EXPECT_EQ(other, world->scatters[0]);
}


TEST_F(WorldBuildOrderTest, MergingAndTheReceiverQuad)
{
	Recorder r;
	std::unique_ptr<World> world = makeWorld(r, true);
	settings.receiver_quad = true;
	build(*world, r, settings, /*merging=*/true);
	// The static non-emitting grids (loaded and scattered) merge; the emitter stays; the quad last.
	ASSERT_EQ(3u, world->objects.size());
	// Three grids enter the merge; UIDs 1 and 50 become one object, while UID 2 stays out because
	// it emits. That leaves UID 2 and the merged one, and the quad makes three.
	EXPECT_EQ(2, world->objects[0]->uid);
	EXPECT_EQ(world->merged_object, world->objects[1].getPointer());
	EXPECT_EQ(world->receiver_object, world->objects[2].getPointer());
	EXPECT_EQ(Geometry::GeometryType_Rectangle, world->receiver_object->getGeometry().geometry_type);
}


TEST_F(WorldBuildOrderTest, BakingTargetsTheLastObjectWithTheUID)
{
	{
		Recorder r;
		std::unique_ptr<World> world = makeWorld(r, true);
		// The world's objects have UIDs 1, 2 and 50, so the search for 9 finds nothing. The
		// heading is printed before the search, which is why it is expected in spite of the
		// failure.
		settings.light_map_baking_ob_uid = 9;
		const std::string message = messageOf<Veltra::Exception>([&] { build(*world, r, settings); });
		EXPECT_NE(r.lines.end(), std::find(r.lines.begin(), r.lines.end(), "==========Computing lightmap=========="));
		EXPECT_EQ("Failed to find object with UID 9 for vertex or light map baking.", message);
	}

	// Two objects have UID 2: the later one is the target. Its light map has the settings' size and
	// lists every triangle somewhere, over its own UV set or over generated UVs (saved to the
	// data path).
	for(bool generate : { false, true })
	{
		SCOPED_TRACE(generate);
		TestUtils::TempDir data;
		Recorder r;
		std::unique_ptr<World> world = makeWorld(r, true);
		world->addObject(object(bumpyGrid(task_manager, 2, 1), { pose(Vec4f(0, 4, 0, 0)) }, { material(1), material(2) }, 2));
		settings.light_map_baking_ob_uid = 2;
		settings.width = 40;
		settings.height = 30;
		settings.generate_lightmap_uvs = generate;
		testing::internal::CaptureStdout();
		world->build("base", data.path(), "extra", 480, settings, false, r, task_manager, r, "/nonexistent");
		const std::string printed = testing::internal::GetCapturedStdout();
		EXPECT_EQ(0u, printed.find("==========Computing lightmap==========\n")) << printed;
		EXPECT_NE(std::string::npos, printed.find("LightMapping::build() done.\n")) << printed;
		EXPECT_NE(r.lines.end(), std::find(r.lines.begin(), r.lines.end(), "==========Computing lightmap=========="));
		EXPECT_EQ(generate, r.lines.end() != std::find(r.lines.begin(), r.lines.end(), "==========Generating lightmap UVs=========="));
		EXPECT_EQ(generate, FileUtils::fileExists(data.path() + "/mesh_with_lightmap_uvs.vlmesh"));

		ASSERT_TRUE(world->bake_target.nonNull());
		const BakeTarget& target = *world->bake_target;
		EXPECT_EQ(world->objects[2], target.object);
		ASSERT_EQ(&world->objects[2]->getGeometry(), target.mesh);
		EXPECT_EQ(generate ? 2u : 1u, target.mesh->num_uv_sets);
		EXPECT_EQ(40u, target.width);
		EXPECT_EQ(30u, target.height);
		ASSERT_EQ(1200u, target.pixel_tri_index_ranges.size());
		std::vector<bool> listed(target.mesh->triangles.size(), false);
		for(uint32_t t : target.pixel_tri_indices)
		{
			ASSERT_LT(t, listed.size());
			listed[t] = true;
		}
		EXPECT_EQ(listed.end(), std::find(listed.begin(), listed.end(), false));
	}

	// A target that is no mesh stops the build by its UID.
	Recorder r;
	std::unique_ptr<World> world = makeWorld(r, true);
	world->addObject(object(new RectangleGeom(1, 1), { pose(Vec4f(0, 4, 0, 0)) }, { material(1) }, 5));
	settings.light_map_baking_ob_uid = 5;
	settings.generate_lightmap_uvs = false;
	const std::string message = messageOf<Veltra::Exception>([&] { build(*world, r, settings); });
	EXPECT_EQ(0u, message.find("Can't bake a light map for object with UID 5: its geometry")) << message;
}


// A GPU scene that records what the world build gives it.
struct FakeGPUScene : public GPUScene
{
	void build(Veltra::TaskManager&, const std::vector<RenderObjectRef>& objects, ShouldCancelCallback& cancel, PrintOutput& print,
		std::string& stats_out) override
	{
		num_objects = objects.size();
		instances_built = !objects.empty() && objects.front()->instance_built;
		print.print("fake GPU scene build");
		if(cancel.shouldCancel())
			throw Veltra::CancelledException();
		stats_out = "fake statistics";
	}
	void buildHighQualityBVH(Veltra::TaskManager&, ShouldCancelCallback&, PrintOutput&) override {}
	std::string getStatisticsText() const override { return "fake statistics"; }

	size_t num_objects = 0;
	bool instances_built = false;
	// Static because the factory is a plain function that fills them before the scene object
	// exists; another call overwrites them.
	inline static std::vector<std::string> made_with; // world build's directories
	inline static const World* made_for = nullptr;
};

std::unique_ptr<GPUScene> makeFakeGPUScene(World& world, const RendererSettings&, const std::string& base_dir, const std::string& log_dir,
	const std::string& cache_dir)
{
	FakeGPUScene::made_with = { base_dir, log_dir, cache_dir };
	FakeGPUScene::made_for = &world;
	return std::unique_ptr<GPUScene>(new FakeGPUScene());
}

TEST_F(WorldBuildOrderTest, GPUSceneComesFromTheInstalledFactory)
{
	// Without a factory the program cannot render on GPUs and says why.
	{
		setGPUSceneFactory(nullptr);
		Recorder r;
		std::unique_ptr<World> world = makeWorld(r, true);
		settings.gpu = true;
		const std::string message = messageOf<Veltra::Exception>([&] { build(*world, r, settings); });
		EXPECT_NE(std::string::npos, message.find("OpenCL scene builder")) << message;
	}

	setGPUSceneFactory(makeFakeGPUScene);
	for(bool forced : { false, true })
	{
		Recorder r;
		std::unique_ptr<World> world = makeWorld(r, true);
		settings.gpu = !forced;
		settings.force_opencl_scene_build = forced;
		EXPECT_EQ("fake statistics", build(*world, r, settings));
		ASSERT_NE(nullptr, world->gpu_scene);
		const FakeGPUScene& scene = static_cast<const FakeGPUScene&>(*world->gpu_scene);
		EXPECT_EQ(world->objects.size(), scene.num_objects);
		EXPECT_TRUE(scene.instances_built);
		EXPECT_EQ(world.get(), FakeGPUScene::made_for);
		EXPECT_EQ((std::vector<std::string>{ "base", "data", "extra" }), FakeGPUScene::made_with);
		EXPECT_NE(r.lines.end(), std::find(r.lines.begin(), r.lines.end(), "fake GPU scene build"));
	}

	// Without GPU rendering no GPU scene is made.
	{
		Recorder r;
		std::unique_ptr<World> world = makeWorld(r, true);
		// Either flag alone leads into the GPU step, and the loop above ended with
		// force_opencl_scene_build set, so both are cleared.
		settings.gpu = settings.force_opencl_scene_build = false;
		EXPECT_EQ("", build(*world, r, settings));
		EXPECT_EQ(nullptr, world->gpu_scene);
	}
	// The installed factory outlives this test's fixture, so it is taken out again for whatever
	// runs next.
	setGPUSceneFactory(nullptr);
}


TEST_F(WorldBuildOrderTest, EmitterFailuresCarryTheirPrefixes)
{
	for(bool bad_alloc : { false, true })
	{
		Recorder r;
		std::unique_ptr<World> world = makeWorld(r, false);
		Reference<FailingMesh> mesh = new FailingMesh(bad_alloc);
		const Reference<RayMesh> src = bumpyGrid(task_manager, 1, 0);
		// The arrays come from a prepared grid of 4 vertices and 2 triangles, because bumpyGrid
		// returns a plain RayMesh and not the failing class.
		mesh->vertices = src->vertices;
		mesh->triangles = src->triangles;
		mesh->vert_curvature = src->vert_curvature;
		world->addObject(object(mesh, { pose(Vec4f(0, -3, 0, 0)) }, { material(5, true), material(6) }, 4));
		const std::string message = messageOf<Veltra::Exception>([&] { build(*world, r, settings); });
		// The text of std::bad_alloc::what() is up to the standard library, so just the prefix is
		// compared.
		if(bad_alloc)
			EXPECT_EQ(0u, message.find("Error while building object: ")) << message;
		else
			EXPECT_EQ("Error while building object UID 4: (geometry=failing): no areas", message); // the scene node's UID, for a host to name
	}
}
