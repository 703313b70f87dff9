#include "render/world/EmitterTestUtils.h"

#include "render/camera/CameraTestUtils.h"
#include "render/camera/SphericalCamera.h"
#include "core/CancelledException.h"
#include "core/ShouldCancelCallback.h"
#include "core/SobolDirectionNumbers.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace EmitterTestUtils;

namespace
{

// Nested boxes around the origin, each with its own medium (box k spans [-k-1, k+1]^3),
// so a point at the origin lies inside all of them.
class WorldMediaTest : public ::testing::Test
{
protected:
	static void SetUpTestSuite() { SobolDirectionNumbers::loadGlobal("."); }

	WorldMediaTest() : task_manager(3), world(new World()) {}

	const Medium* addMediumBox(const std::string& name, int32_t precedence, float half_size, bool open_top = false,
		const Vec4f& centre = Vec4f(0, 0, 0, 0))
	{
		media.push_back(std::unique_ptr<Medium>(new TestMedium(name, precedence)));
		Reference<EmitTestMaterial> boundary = new EmitTestMaterial(0.f);
		boundary->internal_medium = media.back().get();
		const Vec4f lo(centre.x - half_size, centre.y - half_size, centre.z - half_size, 1);
		const Vec4f hi(centre.x + half_size, centre.y + half_size, centre.z + half_size, 1);
		world->addObject(makeObject(makeMesh(name, boxTris(lo, hi, open_top), task_manager), { boundary }));
		return media.back().get();
	}

	void setCameraAt(const Vec4f& pos)
	{
		double up[3], fwd[3];
		CameraTestUtils::unit(up, 0, 0, 1);
		CameraTestUtils::unit(fwd, 0, 1, 0);
		world->setCamera(new SphericalCamera(CameraTestUtils::staticKeyframes(pos), up, fwd, 0.25, 400, 200, 0));
	}

	std::vector<const Medium*> cameraMedia()
	{
		buildScene(*world, task_manager);
		world->computeCameraMedia(&print_output);
		return world->camera->cameraMedia;
	}

	std::string printed() const
	{
		std::string s;
		for(const std::string& l : print_output.lines)
			s += l + "\n";
		return s;
	}

	std::vector<std::unique_ptr<Medium>> media; // outlive the world's references
	Veltra::TaskManager task_manager;
	BufferedPrintOutput print_output;
	std::unique_ptr<World> world;
};

typedef std::vector<const Medium*> MediaList;

} // namespace


TEST_F(WorldMediaTest, CameraInsideClosedWaterGetsVoidAndWater)
{
	const Medium* water = addMediumBox("water", 2, 1);
	setCameraAt(Vec4f(0.1f, 0.2f, -0.3f, 1));
	EXPECT_EQ(cameraMedia(), MediaList({ world->getVoidMedium(), water }));
	EXPECT_EQ(printed(), "");

	setCameraAt(Vec4f(5, 0, 0, 1));
	EXPECT_EQ(cameraMedia(), MediaList({ world->getVoidMedium() }));
}


TEST_F(WorldMediaTest, OpenMeshFallsBackToVoidWithWarning)
{
	addMediumBox("water", 2, 1, true);
	setCameraAt(Vec4f(0, 0, 0, 1));
	EXPECT_EQ(cameraMedia(), MediaList({ world->getVoidMedium() }));
	EXPECT_NE(printed().find("Warning: Camera contained in more than one medium, forcing empty/vacuum medium."), std::string::npos);
}


TEST_F(WorldMediaTest, MediaSortedByPrecedenceAndTooManyWarns)
{
	// Added out of precedence order.
	const Medium* c = addMediumBox("c", 7, 3);
	const Medium* a = addMediumBox("a", 1, 1);
	const Medium* b = addMediumBox("b", 4, 2);
	buildScene(*world, task_manager);
	EXPECT_EQ(world->getMediaAtPoint(Vec4f(0, 0, 0, 1), normalise(Vec4f(0.3f, 0.4f, 0.5f, 0))),
		MediaList({ world->getVoidMedium(), a, b, c }));
	EXPECT_EQ(world->getMediaAtPoint(Vec4f(0, 0, 2.5f, 1), Vec4f(0, 0, -1, 0)), MediaList({ world->getVoidMedium(), c }));

	addMediumBox("d", 9, 4);
	setCameraAt(Vec4f(0, 0, 0, 1));
	EXPECT_EQ(cameraMedia(), MediaList({ world->getVoidMedium() }));
	EXPECT_NE(printed().find("Warning: Camera is contained in too many media (5, max is 4), forcing empty/vacuum medium."),
		std::string::npos);
}


TEST_F(WorldMediaTest, LightsAndReceiverGetTheirMedia)
{
	const Medium* water = addMediumBox("water", 2, 2);
	std::vector<Tri> tris;
	addQuad(tris, -0.5f, -0.5f, 0.5f, 0.5f, 0);
	const RenderObjectRef inside = makeObject(makeMesh("inside", tris, task_manager), { new EmitTestMaterial(1.f) });
	const RenderObjectRef outside = makeObject(makeMesh("outside", tris, task_manager), { new EmitTestMaterial(1.f) }, 1, Vec4f(0, 0, 10, 0));
	Reference<EmitTestMaterial> dark = new EmitTestMaterial(0.f);
	dark->is_emitter = true;
	const RenderObjectRef unlit = makeObject(makeMesh("unlit", tris, task_manager), { dark });
	for(const RenderObjectRef& ob : { inside, outside, unlit })
	{
		world->addObject(ob);
		ob->buildEmitterInfo(nullptr, task_manager);
	}
	ASSERT_TRUE(unlit->has_emitting_material);
	ASSERT_FALSE(unlit->is_emitter);
	buildScene(*world, task_manager);

	RendererSettings settings;
	settings.receiver_quad = true;
	settings.receiver_quad_pos[2] = 1;
	world->computeLightAndReceiverMedia(settings, &print_output);
	EXPECT_EQ(inside->getEmitterInfo()->containing_media, MediaList({ world->getVoidMedium(), water }));
	EXPECT_EQ(outside->getEmitterInfo()->containing_media, MediaList({ world->getVoidMedium() }));
	EXPECT_EQ(unlit->getEmitterInfo()->containing_media, MediaList({ world->getVoidMedium() }));
	EXPECT_EQ(world->receiver_media, MediaList({ world->getVoidMedium(), water }));
	EXPECT_EQ(printed(), "");
}


TEST_F(WorldMediaTest, StackEscapesOnlyWhenItHoldsEveryCrossedMedium)
{
	const Medium* water = addMediumBox("water", 2, 1);
	buildScene(*world, task_manager);
	const Vec4f origin(0, 0, 0, 1);
	for(float u : { 0.1f, 0.5f, 0.9f })
	{
		MediumStack good;
		good.push(world->getVoidMedium());
		good.push(water);
		EXPECT_TRUE(world->mediumStackEscapesToVacuum(origin, Vec2f(u, 0.3f), good, 0.f));
		EXPECT_EQ(good.size, 1);

		MediumStack missing;
		missing.push(world->getVoidMedium());
		EXPECT_FALSE(world->mediumStackEscapesToVacuum(origin, Vec2f(u, 0.3f), missing, 0.f));
	}
	// Outside everything the void alone escapes.
	MediumStack vacuum;
	vacuum.push(world->getVoidMedium());
	EXPECT_TRUE(world->mediumStackEscapesToVacuum(Vec4f(5, 0, 0, 1), Vec2f(0.5f, 0.0f), vacuum, 0.f));
}


namespace
{

class CancelNow : public ShouldCancelCallback
{
public:
	bool shouldCancel() override { return true; }
};

} // namespace


// Thousands of lights: without a medium each is in the void, found without tracing; inside one,
// their rays cross the medium's surface alone (before, each light's rays crossed every other
// light: thousands took minutes). The bounds are far above the time it takes.
TEST_F(WorldMediaTest, ThousandsOfLightsCrossOnlySurfacesOfMedia)
{
	std::vector<Tri> tris;
	addQuad(tris, -50.f, -50.f, 50.f, 50.f, 0); // wide against their spacing: a ray crosses nearly all above
	const Reference<Geometry> quad = makeMesh("lamp", tris, task_manager);
	std::vector<RenderObjectRef> lamps;
	for(int i = 0; i < 4000; ++i)
	{
		// A column of lamps facing each other's backs: every ray up crosses all above it.
		lamps.push_back(makeObject(quad, { new EmitTestMaterial(1.f) }, 1, Vec4f(0, 0, 0.001f * (float)i, 0)));
		world->addObject(lamps.back());
		lamps.back()->buildEmitterInfo(nullptr, task_manager);
	}
	buildScene(*world, task_manager);
	const auto start = std::chrono::steady_clock::now();
	world->computeLightAndReceiverMedia(RendererSettings(), &print_output);
	EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
	for(const RenderObjectRef& lamp : lamps)
		ASSERT_EQ(lamp->getEmitterInfo()->containing_media, MediaList({ world->getVoidMedium() }));
	EXPECT_EQ(printed(), "");

	// In a medium, the lamps' rays cross its surface alone, not the other lamps.
	const Medium* water = addMediumBox("water", 2, 200);
	buildScene(*world, task_manager);
	const auto start_in_water = std::chrono::steady_clock::now();
	world->computeLightAndReceiverMedia(RendererSettings(), &print_output);
	EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start_in_water).count(), 10.0);
	for(const RenderObjectRef& lamp : lamps)
		ASSERT_EQ(lamp->getEmitterInfo()->containing_media, MediaList({ world->getVoidMedium(), water }));
	EXPECT_EQ(printed(), "");

	// A stop asked for meanwhile ends the pass.
	CancelNow cancel;
	EXPECT_THROW(world->computeLightAndReceiverMedia(RendererSettings(), &print_output, &cancel), Veltra::CancelledException);
}


// The containment rays cross only the objects holding a medium: thousands of other surfaces
// around the camera cost nothing and raise no warning. A material given a medium after its
// instance was built (a live edit) is still seen: the rays then cross everything again.
TEST_F(WorldMediaTest, OnlyObjectsHoldingAMediumAreCrossed)
{
	const Medium* water = addMediumBox("water", 2, 0.5f);
	std::vector<Tri> shells;
	for(int k = 0; k < World::MAX_MEDIUM_CROSSINGS + 5; ++k)
	{
		const float h = 1.f + 0.01f * (float)k;
		const std::vector<Tri> box = boxTris(Vec4f(-h, -h, -h, 1), Vec4f(h, h, h, 1));
		shells.insert(shells.end(), box.begin(), box.end());
	}
	Reference<EmitTestMaterial> plain = new EmitTestMaterial(0.f);
	world->addObject(makeObject(makeMesh("shells", shells, task_manager), { plain }));
	setCameraAt(Vec4f(0, 0, 0, 1));
	EXPECT_EQ(cameraMedia(), MediaList({ world->getVoidMedium(), water }));
	EXPECT_EQ(printed(), "");
	EXPECT_TRUE(world->mediumMasksCurrent());

	// The shells' material now holds a second medium; their instance still has no medium bit.
	media.push_back(std::unique_ptr<Medium>(new TestMedium("oil", 3)));
	const Medium* oil = media.back().get();
	plain->internal_medium = oil;
	EXPECT_FALSE(world->mediumMasksCurrent());
	world->computeCameraMedia(&print_output);
	EXPECT_EQ(world->camera->cameraMedia, MediaList({ world->getVoidMedium(), water, oil }));
	EXPECT_NE(printed().find("crossed more than"), std::string::npos) << printed();
	plain->internal_medium = nullptr;
}


// A ray that crosses more surfaces of objects holding a medium than the bound stops there with a
// warning naming what it was for, and the media found so far are taken.
TEST_F(WorldMediaTest, ARayCrossingTooManySurfacesStopsWithAWarning)
{
	const Medium* water = addMediumBox("water", 2, 0.5f);
	std::vector<Tri> shells;
	for(int k = 0; k < World::MAX_MEDIUM_CROSSINGS + 5; ++k)
	{
		const float h = 1.f + 0.01f * (float)k;
		const std::vector<Tri> box = boxTris(Vec4f(-h, -h, -h, 1), Vec4f(h, h, h, 1));
		shells.insert(shells.end(), box.begin(), box.end());
	}
	Reference<EmitTestMaterial> shell_surface = new EmitTestMaterial(0.f);
	shell_surface->internal_medium = water; // shells of water around the water box
	world->addObject(makeObject(makeMesh("shells", shells, task_manager), { shell_surface }));
	setCameraAt(Vec4f(0, 0, 0, 1));
	EXPECT_EQ(cameraMedia(), MediaList({ world->getVoidMedium(), water }));
	EXPECT_EQ(printed(), "Warning: The ray that finds the media containing the camera crossed more than " +
		std::to_string(World::MAX_MEDIUM_CROSSINGS) + " surfaces; the media are taken from the surfaces crossed so far.\n");
}
