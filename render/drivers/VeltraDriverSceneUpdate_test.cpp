/*
 * Drives live scene edits through VeltraDriver::applySceneUpdates and checks what they do to the
 * loaded world. The fixture builds a small scene graph, start() loads it into a driver, and a test
 * then edits graph nodes, marks them changed and applies the update. The results are read back
 * from the driver's world, from its settings, from the messages in a recording sink and from
 * traced rays, and the returned WorldUpdate bits are mostly compared for exact equality. Tests
 * that run a table of cases rebuild the graph for each case, and the graph must be complete before
 * start(), since whatever is added later counts as an edit. The last tests use a batch of 20,000
 * materials to check rebuilding at scale and stopping part way.
 */
#include "render/drivers/VeltraDriver.h"

#include "render/drivers/CommandLineOptions.h"
#include "render/drivers/DriverMessages.h"
#include "render/drivers/DriverTestUtils.h"
#include "sdk/RenderBuffer.h"
#include "render/loader/SceneLoader.h"
#include "render/world/World.h"
#include "render/camera/Aperture.h"
#include "render/camera/Camera.h"
#include "render/camera/ToneMapper.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/Medium.h"
#include "render/geometry/Ray.h"
#include "render/materials/BlendMaterial.h"
#include "render/materials/Material.h"
#include "render/spectral/SharedDataCache.h"
#include "sdk/ApertureShape.h"
#include "sdk/EmissionScale.h"
#include "sdk/KeyFrame.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/Medium.h"
#include "sdk/Mesh.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeScatter.h"
#include "sdk/SceneNodeSphere.h"
#include "sdk/SceneNodeTonemapping.h"
#include "render/camera/CameraToneMapper.h"
#include "sdk/Spectrum.h"
#include "core/CancelledException.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/ShouldCancelCallback.h"
#include "core/SobolDirectionNumbers.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>

using DriverTest::RecordingSink;
using DriverTest::freeForOtherThread;
using TestUtils::messageOf;

namespace
{

using DriverTest::programDir;
using DriverTest::squareMesh;

// Short names so that the expected sets below stay readable. They are combined with | and compared
// for equality, so a surplus bit fails a test just as a lacking one does.
const int32_t APERTURE = WorldUpdate_ApertureRebuilt, PORTALS = WorldUpdate_PortalsOrEmission, GEOMETRY = WorldUpdate_Geometry,
	EMITTERS = WorldUpdate_Emitters, LIGHT_MEDIA = WorldUpdate_LightMedia, CAMERA_MEDIA = WorldUpdate_CameraMedia,
	CAMERA = WorldUpdate_Camera;

// A parameter with the same value v at each wavelength, which lets a test tell an edited albedo or
// emission from the earlier one by a single number.
Veltra::WavelengthDependentParamRef constantParam(double v)
{
	return new Veltra::ConstantWavelengthDependentParam(new Veltra::UniformSpectrum(v));
}

// A 32 x 24 image seen by an orthographic camera at (0, 0, 10) looking down -z over a 4 m
// wide view. The floor, a square [-1, 1]^2 at z = 0, lies in the view; the lamp, an emitting
// square out of the view at z = -5, is the scene's light.
class SceneUpdateTest : public ::testing::Test
{
public:
	// The cache is built from dir's path, which works because dir is declared ahead of cache and
	// members are initialised in order of declaration.
	SceneUpdateTest() : cache(new SharedDataCache(dir.path())), root(new Veltra::SceneNodeRoot()) {}

	// The direction numbers are global state, read from the working directory once per suite and
	// freed after it. LargeBatchTest inherits the pair, so its suite loads them again.
	static void SetUpTestSuite() { SobolDirectionNumbers::loadGlobal("."); }
	static void TearDownTestSuite() { SobolDirectionNumbers::freeGlobal(); }

	// Besides the call before each test, the table tests call this themselves once per case. It
	// only adds nodes to root and clears nothing, so they put a new root in place first; otherwise
	// a second camera, floor and lamp would join the old ones.
	void SetUp() override
	{
		settings_node = Veltra::SceneNodeRenderSettings::getDefaults();
		settings_node->width.set(32);
		settings_node->height.set(24);
		settings_node->super_sample_factor.set(2);
		settings_node->metropolis.set(false);
		settings_node->bidirectional.set(false);
		root->addNode(settings_node);

		camera = new Veltra::SceneNodeCamera();
		camera->camera_type = Veltra::SceneNodeCamera::CameraType_Orthographic;
		// Focus stays fixed unless a test asks otherwise, so that moving geometry does not post
		// focus messages.
		camera->autofocus = false;
		camera->sensor_width = 4;
		camera->keyframes.push_back(Veltra::KeyFrame());
		camera->keyframes[0].pos[2] = 10;
		camera->forwards[0] = 0; camera->forwards[1] = 0; camera->forwards[2] = -1;
		camera->up[0] = 0; camera->up[1] = 1; camera->up[2] = 0;
		root->addNode(camera);

		tonemapping = new Veltra::SceneNodeTonemapping();
		root->addNode(tonemapping);

		grey = material("grey");
		// With emission above 0 this becomes the only emitter. The lamp square spans x and y from
		// 5 to 6, while the 4 m view reaches x = 2, so camera rays aimed at the floor do not meet
		// it.
		lamp_material = material("lamp material", /*emission=*/1e6);
		floor = model("floor", squareMesh(-1, -1, 1, 1, 0), { grey });
		lamp = model("lamp", squareMesh(5, 5, 6, 6, -5), { lamp_material });
	}

	// Builds a diffuse material and puts its node in the graph. With emission left at 0,
	// base_emission stays unset rather than being set to a zero spectrum.
	Reference<Veltra::SceneNodeMaterial> material(const std::string& name, double emission = 0)
	{
		Reference<Veltra::DiffuseMaterial> m = new Veltra::DiffuseMaterial();
		m->albedo = constantParam(0.5);
		if(emission > 0)
			m->base_emission = constantParam(emission);
		Reference<Veltra::SceneNodeMaterial> node = new Veltra::SceneNodeMaterial(m);
		node->setName(name);
		root->addNode(node);
		return node;
	}

	// Puts the mesh in a node of its own and places it through a model with one keyframe, which
	// tests then edit as keyframes[0]. With add false the model stays out of the graph but its
	// mesh node is still added, which suits a caller that only wants geometry to refer to.
	Reference<Veltra::SceneNodeModel> model(const std::string& name, const Veltra::MeshRef& mesh,
		const std::vector<Reference<Veltra::SceneNodeMaterial>>& materials, bool add = true)
	{
		Reference<Veltra::SceneNodeMesh> mesh_node = new Veltra::SceneNodeMesh();
		mesh_node->setName(name + " mesh");
		mesh_node->mesh = mesh;
		root->addNode(mesh_node);
		Reference<Veltra::SceneNodeModel> m = new Veltra::SceneNodeModel();
		m->setName(name);
		m->geometry = mesh_node;
		m->rotation = new Veltra::MatrixRotation();
		m->keyframes.push_back(Veltra::KeyFrame());
		for(const auto& mat : materials)
			m->materials.push_back(mat);
		if(add)
			root->addNode(m);
		return m;
	}

	// Loads the scene and, unless asked not to, initialises the render.
	void start(bool merging = false, bool initialise = true)
	{
		// Each call replaces the buffer and the driver, so a table case does not see the world of
		// the one before. The scene comes from the in-memory root handed to loadScene.
		buffer = new Veltra::RenderBuffer(root);
		driver = new VeltraDriver(programDir(), dir.path(), "scene.vls", dir.file("cache"), buffer.getPointer(), cache, &sink);
		driver->initialise(buildCommandLineOptionSyntax({ "veltra", "scene.vls" }));
		uint64_t counter = 0;
		DontCancelCallback never;
		driver->loadScene(root, counter, never);
		if(initialise)
		{
			int32_t seed = 0;
			driver->initRendering(nullptr, &seed, merging, never);
		}
		// Loading and initialising may post messages of their own; dropping them here means that
		// later counts cover updates only.
		sink.messages.clear();
	}

	// Marks the nodes changed with the dirty flags and applies the update.
	int32_t apply(const std::vector<std::pair<Veltra::SceneNode*, uint32_t>>& changes, bool restart = false)
	{
		// An empty list is valid: nodes added to the graph since the load are already registered
		// as changes, and the update below picks them up.
		for(const auto& c : changes)
			c.first->setDirtyFlags(c.second);
		// Starting from -1, with all bits set, shows that the update assigns the flags rather than
		// adding bits to what the caller passed. If it only added bits, the result would stay -1
		// and match none of the expected sets.
		int32_t flags = -1;
		EXPECT_EQ(driver->applySceneUpdates(flags, *root, restart), &flags);
		// Without this the next apply() in the same test would handle these nodes again and their
		// bits would mix with its own. It is not reached when the update throws.
		root->clearChangedNodes();
		return flags;
	}

	std::string applyError(const std::vector<std::pair<Veltra::SceneNode*, uint32_t>>& changes)
	{
		return messageOf<Veltra::Exception>([&] { apply(changes); });
	}

	// The UID of the object a camera ray from (x, y, 10) straight down hits first, -1 for none.
	int32_t cameraHit(float x, float y, double* distance = nullptr)
	{
		// The distance is written only on a hit, so callers set their variable beforehand. Rays
		// start at z = 10, which makes the distance 10 minus the height of the surface hit.
		RayQueryResult r;
		if(!driver->traceRayQuery(Vec4f(x, y, 10, 1), Vec4f(0, 0, -1, 0), r, false))
			return -1;
		if(distance)
			*distance = r.distance;
		return r.object_uid;
	}

	// The same for a ray that is not a camera ray.
	int32_t otherRayHit(float x, float y)
	{
		// Traces in the world directly instead of through the driver's query. A negative distance
		// or an empty hit object both count as a miss.
		Ray ray(Vec4f(x, y, 10, 1), Vec4f(0, 0, -1, 0), 1e-5f, std::numeric_limits<float>::max());
		FullHitInfo hit;
		if(driver->world->traceRay(ray, 0.f, false, hit) < 0 || !hit.hitobject)
			return -1;
		return hit.hitobject->uid;
	}

	// Finds the world's object for a graph node through their shared UID, which is unsigned in the
	// graph and signed in the index. The result is null once the node was removed or when it was
	// merged into another object.
	RenderObject* object(const Veltra::SceneNode& node)
	{
		const auto it = driver->world->uid_index.find((int32_t)node.getUID().value());
		return it == driver->world->uid_index.end() ? nullptr : it->second;
	}

	// The camera is itself the geometry of an object in the world. Changing its type swaps that
	// object, so counting by geometry type reveals an old one left behind.
	size_t numCameraObjects()
	{
		size_t n = 0;
		for(const RenderObjectRef& ob : driver->world->objects)
			n += dynamic_cast<const Camera*>(&ob->getGeometry()) != nullptr;
		return n;
	}

	// Adds a sphere centred on the z axis at height z. Its node refers to its material directly,
	// without a model between them.
	Reference<Veltra::SceneNodeSphere> sphere(double radius, double z, const Veltra::SceneNodeRef& mat)
	{
		Reference<Veltra::SceneNodeSphere> node = new Veltra::SceneNodeSphere();
		node->radius = radius;
		node->keyframes.push_back(Veltra::KeyFrame());
		node->keyframes[0].pos[2] = z;
		node->material = mat;
		root->addNode(node);
		return node;
	}

	// The background is an emitting material held by the settings node itself, so it has no
	// material node and edits to it are marked on this node.
	Reference<Veltra::SceneNodeBackgroundSettings> background(double emission)
	{
		Reference<Veltra::SceneNodeBackgroundSettings> bg = new Veltra::SceneNodeBackgroundSettings();
		Reference<Veltra::DiffuseMaterial> m = new Veltra::DiffuseMaterial();
		m->base_emission = constantParam(emission);
		bg->background_material = m;
		root->addNode(bg);
		return bg;
	}

	// Messages of a type posted since the last clear.
	template <class M> size_t count() { return sink.ofType<M>().size(); }

	uint32_t uid(const Veltra::SceneNode& node) { return node.getUID().value(); }

	// Destruction runs in the reverse of this order, so the driver reference goes first, while the
	// buffer, the graph, the cache, the sink it holds by address and the directory still exist.
	// Keep driver last and dir first.
	TestUtils::TempDir dir;
	RecordingSink sink;
	Reference<SharedDataCache> cache;
	Reference<Veltra::SceneNodeRoot> root;
	Reference<Veltra::SceneNodeRenderSettings> settings_node;
	Reference<Veltra::SceneNodeCamera> camera;
	Reference<Veltra::SceneNodeTonemapping> tonemapping;
	Reference<Veltra::SceneNodeMaterial> grey, lamp_material;
	Reference<Veltra::SceneNodeModel> floor, lamp;
	// This and some of the members below are scratch space for the table cases. Their lambdas
	// capture nothing, so what prepare creates reaches edit and check through the fixture.
	Reference<Veltra::SceneNodeBackgroundSettings> bg;
	Reference<Veltra::SceneNodeSphere> ball;
	Reference<Veltra::SceneNodeMedium> medium;
	// An address kept only to be compared after the update; it may point to a freed object by then
	// and must not be dereferenced.
	const void* before = nullptr;
	Reference<Veltra::SceneNodeScatter> scatter;
	// Objects a scatter had made before its removal, counted by one case's edit and read by its
	// check.
	size_t generated = 0;
	Veltra::RenderBufferRef buffer;
	VeltraDriverRef driver;
};

} // namespace


// One edit each on a fresh scene: what it changes in the world and exactly which bits it sets.
TEST_F(SceneUpdateTest, SingleEditsChangeTheWorldAndSetTheirBits)
{
	typedef SceneUpdateTest T;
	// A case runs as prepare, start(), edit, apply(), check. What prepare does belongs to the
	// loaded scene and sets no bits; what edit does is the update under test.
	struct Case
	{
		const char* name;
		std::function<void(T&)> prepare; // before the scene is loaded; may be null
		// Makes the edit and returns the nodes to mark with their dirty flags, which apply() then
		// sets.
		std::function<std::vector<std::pair<Veltra::SceneNode*, uint32_t>>(T&)> edit;
		int32_t flags;
		std::function<void(T&)> check;
	};
	const Case cases[] = {
		{ "camera moved", nullptr,
			[](T& t) { t.camera->keyframes[0].pos[0] = 0.75; return std::vector<std::pair<Veltra::SceneNode*, uint32_t>>{ { t.camera.getPointer(), 1 } }; },
			CAMERA_MEDIA | CAMERA,
			[](T& t) {
				Vec4f pos;
				t.driver->world->camera->getPos(pos, 0);
				EXPECT_FLOAT_EQ(pos.x, 0.75f);
				// A move has to reuse or replace the camera object, not add another.
				EXPECT_EQ(t.numCameraObjects(), 1u);
			} },
		{ "camera type", nullptr,
			[](T& t) { t.camera->camera_type = Veltra::SceneNodeCamera::CameraType_ThinLensPerspective;
				return std::vector<std::pair<Veltra::SceneNode*, uint32_t>>{ { t.camera.getPointer(), 1 } }; },
			CAMERA_MEDIA | CAMERA,
			[](T& t) {
				EXPECT_EQ(t.driver->world->camera->cameraType, Camera::CameraType_ThinLensPerspective);
				EXPECT_EQ(t.numCameraObjects(), 1u);
				// Both sides are pointers to the Geometry base, whose address need not equal that
				// of the whole Camera; the cast makes them comparable. It proves that lens_object
				// was switched to the new camera too.
				EXPECT_EQ(&t.driver->world->lens_object->getGeometry(), static_cast<Geometry*>(t.driver->world->camera));
			} },
		{ "aperture shape", [](T& t) { t.camera->camera_type = Veltra::SceneNodeCamera::CameraType_ThinLensPerspective; },
			[](T& t) { t.camera->aperture_shape = new Veltra::ApertureGenerated(6, 0.1, 0.5, 0.25);
				// The lens type was already set in prepare, so the shape is the only difference
				// and the aperture bit must come from it.
				return std::vector<std::pair<Veltra::SceneNode*, uint32_t>>{ { t.camera.getPointer(), 1 } }; },
			APERTURE | CAMERA_MEDIA | CAMERA,
			[](T& t) {
				const Aperture* a = t.driver->world->camera->getAperture();
				ASSERT_NE(a, nullptr);
				// The hash ties the aperture in the world to the shape set on the node, and the
				// six-sided shape must not be treated as radially symmetric.
				EXPECT_EQ(a->shapeHash, t.camera->aperture_shape->getHash());
				EXPECT_FALSE(a->isRadiallySymmetric());
			} },
		{ "material reloaded", nullptr,
			[](T& t) { static_cast<Veltra::DiffuseMaterial&>(*t.grey->material).albedo = constantParam(0.25);
				// The cast relies on material() having made a DiffuseMaterial. Only the albedo
				// changes, and the node keeps its UID.
				return std::vector<std::pair<Veltra::SceneNode*, uint32_t>>{ { t.grey.getPointer(), 1 } }; },
			LIGHT_MEDIA,
			[](T& t) {
				const Material* m = t.object(*t.floor)->getMaterial(0);
				EXPECT_EQ(m->uid, t.uid(*t.grey));
				// The object and the loader's map must share one material. If the map kept the old
				// one, whatever is built from it later would use stale data.
				EXPECT_EQ(m, t.driver->sceneLoader->materials_by_uid.at(t.uid(*t.grey)).getPointer());
			} },
		{ "emission changed", nullptr,
			[](T& t) { t.lamp_material->material->base_emission = constantParam(2e6);
				return std::vector<std::pair<Veltra::SceneNode*, uint32_t>>{ { t.lamp_material.getPointer(), 1 | 2 } }; },
			PORTALS | EMITTERS | LIGHT_MEDIA,
			[](T& t) {
				// The lamp emitted before the edit as well, so the list must hold it once and not
				// gain a second entry.
				ASSERT_EQ(t.driver->world->area_lights.size(), 1u);
				EXPECT_EQ(t.driver->world->area_lights[0], t.object(*t.lamp));
			} },
		{ "model moved", nullptr,
			[](T& t) { t.floor->keyframes[0].pos[0] = 1.5;
				return std::vector<std::pair<Veltra::SceneNode*, uint32_t>>{ { t.floor.getPointer(), 1 | 32 } }; },
			GEOMETRY | EMITTERS | LIGHT_MEDIA,
			[](T& t) {
				// The square [-1, 1] moved by 1.5 now spans x from 0.5 to 2.5: x = 0 misses it,
				// while 1.5 and 2.25 hit. The point 2.25 lay outside the old square, so a hit
				// there needs the new position.
				EXPECT_EQ(t.cameraHit(0, 0), -1);
				EXPECT_EQ(t.cameraHit(1.5f, 0), (int32_t)t.uid(*t.floor));
				EXPECT_EQ(t.cameraHit(2.25f, 0), (int32_t)t.uid(*t.floor));
			} },
		{ "model removed", nullptr,
			[](T& t) { t.root->removeNode(t.floor.getPointer());
				// The node has left the graph, but the fixture's reference keeps it alive so that
				// it can be marked as removed and its UID looked up afterwards.
				return std::vector<std::pair<Veltra::SceneNode*, uint32_t>>{ { t.floor.getPointer(), Veltra::SceneNodeDirtyFlag_Removed } }; },
			GEOMETRY | EMITTERS | LIGHT_MEDIA,
			[](T& t) {
				EXPECT_EQ(t.cameraHit(0, 0), -1);
				EXPECT_EQ(t.object(*t.floor), nullptr);
			} },
		{ "model added", nullptr,
			[](T& t) {
				Reference<Veltra::SceneNodeModel> extra = t.model("extra", squareMesh(-3, -1, -2, 1, 1), { t.grey });
				// Nothing needs marking by hand, since adding the nodes to the graph has
				// registered them as changes.
				return std::vector<std::pair<Veltra::SceneNode*, uint32_t>>{};
			},
			GEOMETRY | EMITTERS | LIGHT_MEDIA,
			[](T& t) {
				double d = 0;
				EXPECT_GE(t.cameraHit(-2.5f, 0, &d), 0);
				// The added square lies at z = 1, so a ray from z = 10 travels 9.
				EXPECT_NEAR(d, 9.0, 1e-4);
				EXPECT_EQ(t.cameraHit(0, 0), (int32_t)t.uid(*t.floor));
				EXPECT_GT(t.driver->world->scene_radius, 0.f);
			} },
		{ "background added", nullptr,
			[](T& t) { t.background(1000); return std::vector<std::pair<Veltra::SceneNode*, uint32_t>>{}; },
			EMITTERS,
			[](T& t) {
				EXPECT_TRUE(t.driver->world->background_emitter.nonNull());
				EXPECT_EQ(t.driver->world->light_list.size(), 2u); // the lamp and the environment
				EXPECT_GT(t.driver->world->env_selection_probability, 0.f);
			} },
		{ "background changed", [](T& t) { t.bg = t.background(1000); },
			[](T& t) {
				// Taken after the load and before the update. The check expects another address,
				// meaning that the emitter was built anew and not left with its old emission.
				t.before = t.driver->world->background_emitter.getPointer();
				t.bg->background_material->base_emission = constantParam(3000);
				return std::vector<std::pair<Veltra::SceneNode*, uint32_t>>{ { t.bg.getPointer(), 1 } };
			},
			EMITTERS,
			[](T& t) {
				EXPECT_TRUE(t.driver->world->background_emitter.nonNull());
				EXPECT_NE(t.driver->world->background_emitter.getPointer(), t.before);
				EXPECT_EQ(t.driver->world->light_list.size(), 2u);
			} },
		{ "background removed", [](T& t) { t.bg = t.background(1000); },
			[](T& t) { t.bg->background_material = Veltra::MaterialRef();
				// The settings node stays in the graph; an empty material reference on it is what
				// removes the background.
				return std::vector<std::pair<Veltra::SceneNode*, uint32_t>>{ { t.bg.getPointer(), 1 } }; },
			EMITTERS,
			[](T& t) {
				EXPECT_TRUE(t.driver->world->background_emitter.isNull());
				EXPECT_EQ(t.driver->world->light_list.size(), 1u);
				// The environment must give up its whole share of light selection. Otherwise some
				// samples would be spent on a light that no longer exists.
				EXPECT_EQ(t.driver->world->env_selection_probability, 0.f);
				EXPECT_EQ(t.driver->world->sun_dir.z, 1.f);
			} },
		{ "mask renamed", [](T& t) { t.grey->material->mask_name = "first"; t.lamp_material->material->mask_name = "second"; },
			[](T& t) { t.grey->material->mask_name = "third";
				return std::vector<std::pair<Veltra::SceneNode*, uint32_t>>{ { t.grey.getPointer(), 1 | Veltra::SceneNodeDirtyFlag_MaskNameChanged } }; },
			LIGHT_MEDIA,
			[](T& t) {
				// A mask index is a position in this list of names, so renaming one material can
				// shift the index of another. That is why the lamp's index is checked too,
				// although only grey was marked.
				const Veltra::Vector<Veltra::String> names = t.root->getMaterialMaskNames();
				int32_t third = -1, second = -1;
				for(size_t i = 0; i < names.size(); ++i)
				{
					if(names[i].str() == "third") third = (int32_t)i;
					if(names[i].str() == "second") second = (int32_t)i;
				}
				ASSERT_GE(third, 0);
				EXPECT_EQ(t.object(*t.floor)->getMaterial(0)->material_mask_index, third);
				EXPECT_EQ(t.object(*t.lamp)->getMaterial(0)->material_mask_index, second);
			} },
		{ "sphere edited", [](T& t) { t.ball = t.sphere(0.5, 2, t.grey); },
			[](T& t) { t.ball->radius = 1; return std::vector<std::pair<Veltra::SceneNode*, uint32_t>>{ { t.ball.getPointer(), 1 } }; },
			GEOMETRY | EMITTERS | LIGHT_MEDIA,
			[](T& t) {
				double d = 0;
				EXPECT_EQ(t.cameraHit(0, 0, &d), (int32_t)t.uid(*t.ball));
				EXPECT_NEAR(d, 7.0, 1e-4); // the top of a unit sphere about z = 2, seen from z = 10
				// At x = 0.9 the ray passes outside the old radius of 0.5 and inside the new one
				// of 1. With a stale sphere it would hit the floor instead.
				EXPECT_EQ(t.cameraHit(0.9f, 0), (int32_t)t.uid(*t.ball));
			} },
		{ "medium edited",
			[](T& t) {
				Reference<Veltra::BasicMedium> water = new Veltra::BasicMedium();
				water->name = "water";
				water->ior = 1.33;
				water->absorption_coefficient = new Veltra::ConstantVolumeParam(new Veltra::UniformSpectrum(0.1));
				t.medium = new Veltra::SceneNodeMedium(water);
				t.root->addNode(t.medium);
				Reference<Veltra::SpecularMaterial> glass = new Veltra::SpecularMaterial();
				glass->transparent = true;
				glass->internal_medium = t.medium;
				Reference<Veltra::SceneNodeMaterial> glass_node = new Veltra::SceneNodeMaterial(glass);
				t.root->addNode(glass_node);
				// With radius 30 about the origin it encloses the camera at z = 10, so the medium
				// reaches the camera through the glass.
				t.ball = t.sphere(30, 0, glass_node); // holds the camera
			},
			[](T& t) { static_cast<Veltra::BasicMedium&>(*t.medium->medium).ior = 1.5;
				return std::vector<std::pair<Veltra::SceneNode*, uint32_t>>{ { t.medium.getPointer(), 1 } }; },
			LIGHT_MEDIA | CAMERA_MEDIA,
			[](T& t) {
				// Only the medium's node is marked, yet two users of it must follow: the camera's
				// list of media and the glass material's internal medium. The check for an empty
				// list guards back().
				const std::vector<const Medium*>& media = t.driver->world->camera->cameraMedia;
				ASSERT_FALSE(media.empty());
				EXPECT_FLOAT_EQ(media.back()->ior, 1.5f);
				EXPECT_FLOAT_EQ(t.object(*t.ball)->getMaterial(0)->internal_medium->ior, 1.5f);
			} },
		{ "scatter removed",
			[](T& t) {
				t.scatter = new Veltra::SceneNodeScatter();
				t.scatter->setName("pebbles");
				t.scatter->target_object = t.floor;
				t.scatter->density = 20;
				Veltra::ScatterObjectGroup g;
				// The model is a temporary and is dropped here. Its mesh node is in the graph, and
				// that is all the group needs besides its materials.
				g.geometry = t.model("pebble", squareMesh(0, 0, 0.05f, 0.05f, 0), { t.grey }, /*add=*/false)->geometry;
				g.materials.push_back(t.grey);
				t.scatter->proto_object_groups.push_back(g);
				t.root->addNode(t.scatter);
			},
			[](T& t) {
				// This must be counted before the update, which deletes the objects. Otherwise the
				// check that none are left would also pass for a scatter that made none.
				for(const RenderObjectRef& ob : t.driver->world->objects)
					t.generated += ob->owner_scatter_uid == (int32_t)t.uid(*t.scatter);
				t.root->removeNode(t.scatter.getPointer());
				return std::vector<std::pair<Veltra::SceneNode*, uint32_t>>{ { t.scatter.getPointer(), Veltra::SceneNodeDirtyFlag_Removed } };
			},
			GEOMETRY | EMITTERS | LIGHT_MEDIA,
			[](T& t) {
				EXPECT_GT(t.generated, 0u);
				for(const RenderObjectRef& ob : t.driver->world->objects)
					EXPECT_NE(ob->owner_scatter_uid, (int32_t)t.uid(*t.scatter));
				EXPECT_TRUE(t.driver->world->scatters.empty());
				// A ray close to the origin must reach the floor, which was the scatter's target
				// and has to survive its removal.
				EXPECT_EQ(t.cameraHit(0.02f, 0.02f), (int32_t)t.uid(*t.floor));
			} },
		{ "tone mapping", nullptr,
			[](T& t) { t.tonemapping->scale = 7; return std::vector<std::pair<Veltra::SceneNode*, uint32_t>>{ { t.tonemapping.getPointer(), 1 } }; },
			0,
			[](T& t) {
				// The cast both finds the scale and proves the kind of tone mapper. No bits are
				// expected for this edit, since tone mapping leaves the world's contents as they
				// are.
				const ScaledToneMapper* m = dynamic_cast<const ScaledToneMapper*>(t.driver->settings.tone_mapper.getPointer());
				ASSERT_NE(m, nullptr);
				EXPECT_FLOAT_EQ(m->scale, 7.f);
				// The world holds its own settings, so the new mapper has to be handed to it as
				// well. Equal references show that both use one object.
				EXPECT_EQ(t.driver->world->settings.tone_mapper, t.driver->settings.tone_mapper);
			} },
		{ "camera tone mapping", nullptr,
			[](T& t) {
				t.tonemapping->tonemap_type = Veltra::SceneNodeTonemapping::TonemapType_Camera;
				return std::vector<std::pair<Veltra::SceneNode*, uint32_t>>{ { t.tonemapping.getPointer(), 1 } };
			},
			0,
			[](T& t) {
				// The film behind the orthographic camera: 0.0045 x ISO 200 x 2e-6 x the shutter time.
				const CameraToneMapper* m = dynamic_cast<const CameraToneMapper*>(t.driver->settings.tone_mapper.getPointer());
				ASSERT_NE(m, nullptr);
				// The factor 0.9 is 0.0045 x 200 from the formula above, so 1.8e-6 remains to be
				// multiplied by the shutter time.
				EXPECT_FLOAT_EQ(m->scale, (float)(0.9 * 2e-6 * t.camera->exposure_duration));
				EXPECT_EQ(t.driver->world->settings.tone_mapper, t.driver->settings.tone_mapper);
			} },
		{ "camera exposure under camera tone mapping",
			[](T& t) { t.tonemapping->tonemap_type = Veltra::SceneNodeTonemapping::TonemapType_Camera; },
			[](T& t) {
				// Only the camera is marked, but the tone mapper's scale depends on its shutter
				// time and must be worked out again: 0.9 x 2e-6 x 0.02 = 3.6e-8.
				t.camera->exposure_duration = 0.02;
				return std::vector<std::pair<Veltra::SceneNode*, uint32_t>>{ { t.camera.getPointer(), 1 } };
			},
			CAMERA_MEDIA | CAMERA,
			[](T& t) {
				const CameraToneMapper* m = dynamic_cast<const CameraToneMapper*>(t.driver->settings.tone_mapper.getPointer());
				ASSERT_NE(m, nullptr);
				EXPECT_FLOAT_EQ(m->scale, (float)(0.9 * 2e-6 * 0.02));
				EXPECT_EQ(t.driver->world->settings.tone_mapper, t.driver->settings.tone_mapper);
			} },
		{ "render settings", nullptr,
			[](T& t) { t.settings_node->halt_time.set(42); return std::vector<std::pair<Veltra::SceneNode*, uint32_t>>{ { t.settings_node.getPointer(), 1 } }; },
			CAMERA_MEDIA | CAMERA, // the camera depends on the settings (its image size) and is updated after them
			[](T& t) {
				EXPECT_EQ(t.driver->settings.halt_time, 42);
				// The driver and the world each hold settings, and an update must reach both.
				EXPECT_EQ(t.driver->world->settings.halt_time, 42);
				EXPECT_TRUE(t.driver->settings.tone_mapper.nonNull()); // kept from before
			} },
	};

	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// SetUp() appends to root, so each case needs an empty one. The scratch references are
		// dropped as well, which keeps a case from using nodes of an earlier graph.
		root = new Veltra::SceneNodeRoot();
		bg = Reference<Veltra::SceneNodeBackgroundSettings>();
		ball = Reference<Veltra::SceneNodeSphere>();
		medium = Reference<Veltra::SceneNodeMedium>();
		scatter = Reference<Veltra::SceneNodeScatter>();
		SetUp();
		if(c.prepare)
			c.prepare(*this);
		// Must follow prepare, whose nodes are to be loaded with the scene, and precede edit,
		// whose changes are to arrive as an update.
		start();
		const std::vector<std::pair<Veltra::SceneNode*, uint32_t>> changes = c.edit(*this);
		EXPECT_EQ(apply(changes), c.flags);
		// Runs even if the flags were wrong. A failed ASSERT inside a check leaves only that
		// lambda, so the remaining cases still run.
		c.check(*this);
	}
}


// Three models and a blend use grey, but only grey is marked. The update has to find its users by
// itself and give all of them the same new material.
TEST_F(SceneUpdateTest, SharedMaterialIsLoadedOnceAndItsBlendIsRebuilt)
{
	Reference<Veltra::SceneNodeModel> second = model("second", squareMesh(-2, -2, -1.5f, -1.5f, 0), { grey });
	Reference<Veltra::SceneNodeModel> third = model("third", squareMesh(1.5f, 1.5f, 2, 2, 0), { grey });
	Reference<Veltra::SceneNodeMaterial> other = material("other");
	Reference<Veltra::BlendMaterial> blend = new Veltra::BlendMaterial();
	blend->a_mat = grey;
	blend->b_mat = other;
	blend->blend = new Veltra::ConstantDisplacementParam(0.5);
	Reference<Veltra::SceneNodeMaterial> blend_node = new Veltra::SceneNodeMaterial(blend);
	root->addNode(blend_node);
	Reference<Veltra::SceneNodeModel> blended = model("blended", squareMesh(-2, 1.5f, -1.5f, 2, 0), { blend_node });
	start();

	// The old addresses are kept for comparison only, since the update may free what they point
	// to.
	const Material* old_grey = object(*floor)->getMaterial(0);
	const Material* old_blend = object(*blended)->getMaterial(0);
	static_cast<Veltra::DiffuseMaterial&>(*grey->material).albedo = constantParam(0.1);
	EXPECT_EQ(apply({ { grey.getPointer(), 1 } }), LIGHT_MEDIA);

	const Material* new_grey = object(*floor)->getMaterial(0);
	EXPECT_NE(new_grey, old_grey);
	// One shared pointer across the three models shows that grey was loaded once and not once per
	// model.
	for(const Veltra::SceneNode* m : { floor.getPointer(), second.getPointer(), third.getPointer() })
		EXPECT_EQ(object(*m)->getMaterial(0), new_grey);
	EXPECT_EQ(driver->sceneLoader->materials_by_uid.at(uid(*grey)).getPointer(), new_grey);

	const Material* new_blend = object(*blended)->getMaterial(0);
	EXPECT_NE(new_blend, old_blend);
	// The blend is a new object but keeps the UID of its node, by which later updates find it.
	EXPECT_EQ(new_blend->uid, uid(*blend_node));
	const BlendMaterial* b = dynamic_cast<const BlendMaterial*>(new_blend);
	ASSERT_NE(b, nullptr);
	EXPECT_EQ(b->a.getPointer(), new_grey); // built over the new material, not a stale copy
}


// Two small models merged into one object: an edit of one changes only the merged slots that
// came from it; its emission scale sets the merged object's power.
TEST_F(SceneUpdateTest, MergedModelEditsChangeOnlyItsOwnSlots)
{
	Reference<Veltra::SceneNodeMaterial> red = material("red");
	Reference<Veltra::SceneNodeModel> tile = model("tile", squareMesh(-2, -2, -1.5f, -1.5f, 0), { red });
	start(/*merging=*/true);
	World& world = *driver->world;
	// Stops the test early if nothing was merged; the code below would then use a null object.
	ASSERT_NE(world.merged_object, nullptr);
	ASSERT_EQ(object(*floor), nullptr); // merged away
	// The reference is used to the end of the test, so updates must alter this object in place and
	// not replace it. The check of world.merged_object below confirms this after the first edit.
	RenderObject& merged = *world.merged_object;

	// merged_material_origins records for each merged slot the UID of the model it came from. Each
	// model here has one material, so the first match is its only slot.
	auto slotOf = [&](const Veltra::SceneNode& model_node) {
		for(size_t i = 0; i < world.merged_material_origins.size(); ++i)
			if(world.merged_material_origins[i].first == (int32_t)uid(model_node))
				return i;
		ADD_FAILURE() << "no merged slot";
		return (size_t)0;
	};
	const size_t floor_slot = slotOf(*floor), tile_slot = slotOf(*tile);
	const Material* tile_material = merged.getMaterial(tile_slot);

	// A different material for the floor.
	Reference<Veltra::SceneNodeMaterial> blue = material("blue");
	floor->materials[0] = blue;
	// No geometry bit is expected: the slot gets another material while the merged shape stays as
	// it was.
	EXPECT_EQ(apply({ { floor.getPointer(), 1 } }), EMITTERS | LIGHT_MEDIA);
	EXPECT_EQ(merged.getMaterial(floor_slot)->uid, uid(*blue));
	EXPECT_EQ(merged.getMaterial(tile_slot), tile_material);
	EXPECT_EQ(world.merged_object, &merged);

	// An emitting material with a luminous-flux scale, then twice the flux.
	Reference<Veltra::SceneNodeMaterial> glow = material("glow", 100);
	floor->materials[0] = glow;
	floor->emission_scales.push_back(new Veltra::EmissionScale(Veltra::EmissionScale::Measure_LuminousFlux, 500));
	// An emission scale applies to the model's material it names, so it has to name the one just
	// assigned; an update refuses a scale for a material the model lacks.
	floor->emission_scales[0]->material = glow;
	EXPECT_EQ(apply({ { floor.getPointer(), 1 | Veltra::SceneNodeDirtyFlag_EmissionScales } }), EMITTERS | LIGHT_MEDIA);
	ASSERT_TRUE(merged.is_emitter);
	// Read only before the next apply(), which may rebuild the emitter data this refers to. Later
	// values are fetched through getEmitterInfo() again.
	const RenderObject::EmitterParams& params = merged.getEmitterInfo()->emitter_params[floor_slot];
	EXPECT_EQ(params.emission_scale_measure, RenderObject::EmissionScale_LuminousFlux);
	EXPECT_EQ(params.emission_scale_value, 500);
	EXPECT_EQ(merged.getEmitterInfo()->emitter_params[tile_slot].emission_scale_measure, RenderObject::EmissionScale_None);
	// Copied by value to serve as the base for the ratio after the next update.
	const float power_500 = merged.getEmitterInfo()->total_sampling_weight;
	ASSERT_GT(power_500, 0.f);
	EXPECT_NE(std::find(world.area_lights.begin(), world.area_lights.end(), &merged), world.area_lights.end());

	// From 500 to 1000 the weight must double. The tile does not emit and adds nothing, so the
	// ratio of the totals is exactly that of the floor.
	floor->emission_scales[0]->value = 1000;
	EXPECT_EQ(apply({ { floor.getPointer(), Veltra::SceneNodeDirtyFlag_EmissionScales } }), EMITTERS | LIGHT_MEDIA);
	EXPECT_NEAR(merged.getEmitterInfo()->total_sampling_weight / power_500, 2.f, 1e-4); // power follows the flux
}


TEST_F(SceneUpdateTest, ModelTransformsAndCameraVisibility)
{
	start();
	const int32_t floor_uid = (int32_t)uid(*floor);

	// Keyframes over the exposure: the object moves along x between the two.
	floor->keyframes[0].pos[0] = -0.5;
	floor->keyframes.push_back(Veltra::KeyFrame());
	floor->keyframes[1].pos[0] = 0.5;
	floor->keyframes[1].time = 1;
	EXPECT_EQ(apply({ { floor.getPointer(), Veltra::SceneNodeDirtyFlag_Transform } }), GEOMETRY | EMITTERS | LIGHT_MEDIA);
	EXPECT_FALSE(object(*floor)->is_static);
	// The square reaches 1 m to either side of its centre, which travels from x = -0.5 to 0.5, so
	// the bounds run from -1.5 to 1.5.
	EXPECT_NEAR(object(*floor)->world_bounds.min.x, -1.5f, 0.01f); // bounds over the whole path, padded a little
	EXPECT_NEAR(object(*floor)->world_bounds.max.x, 1.5f, 0.01f);
	EXPECT_EQ(cameraHit(-1.25f, 0), floor_uid); // covered at time 0 only

	// A scale of 0 applies as 1e-6: a tiny object, not a singular transform.
	floor->keyframes.resize(1);
	floor->keyframes[0].pos[0] = 0;
	floor->scale = 0;
	EXPECT_EQ(apply({ { floor.getPointer(), Veltra::SceneNodeDirtyFlag_Transform } }), GEOMETRY | EMITTERS | LIGHT_MEDIA);
	const js::AABBox& box = object(*floor)->world_bounds;
	// The square is 2 m wide, and 2 x 1e-6 = 2e-6. The tolerance of 1e-9 leaves no room for the
	// padding that a moving object gets.
	EXPECT_NEAR(box.max.x - box.min.x, 2e-6, 1e-9);
	EXPECT_EQ(cameraHit(0.5f, 0.5f), -1);

	// invisible_to_camera alone: hidden from camera rays, still there for other rays.
	floor->scale = 1;
	// Applied on its own so that the flags checked next belong to the visibility change alone.
	apply({ { floor.getPointer(), Veltra::SceneNodeDirtyFlag_Transform } });
	floor->invisible_to_camera = true;
	// The shape stays in place for other rays, so no geometry bit is set, but the lights are
	// worked out again.
	EXPECT_EQ(apply({ { floor.getPointer(), 1 } }), EMITTERS | LIGHT_MEDIA);
	EXPECT_EQ(cameraHit(0, 0), -1);
	EXPECT_EQ(otherRayHit(0, 0), floor_uid);
	floor->invisible_to_camera = false;
	apply({ { floor.getPointer(), 1 } });
	EXPECT_EQ(cameraHit(0, 0), floor_uid);
}


TEST_F(SceneUpdateTest, CameraTypeChangeKeepsOneCameraObjectAndAutoFocusFollowsEdits)
{
	camera->camera_type = Veltra::SceneNodeCamera::CameraType_ThinLensPerspective;
	camera->autofocus = true;
	// start() clears the sink after initialising, so the messages counted below come from updates
	// only.
	start();
	ASSERT_TRUE(driver->world->camera->isAutoFocus());

	// Geometry moved: focus on the floor, now 8 m below the camera.
	floor->keyframes[0].pos[2] = 2;
	EXPECT_EQ(apply({ { floor.getPointer(), Veltra::SceneNodeDirtyFlag_Transform } }), GEOMETRY | EMITTERS | LIGHT_MEDIA);
	std::vector<const AutofocusDoneMessage*> done = sink.ofType<AutofocusDoneMessage>();
	// Exactly one message per update is expected. The assertion also guards the index below.
	ASSERT_EQ(done.size(), 1u);
	EXPECT_NEAR(done[0]->focusDistance, 8.0, 1e-4);

	// Camera turned away from everything: the miss distance.
	sink.messages.clear();
	// The camera now looks up from z = 10 with nothing above it, so the focus ray misses.
	camera->forwards[2] = 1;
	EXPECT_EQ(apply({ { camera.getPointer(), 1 } }), CAMERA_MEDIA | CAMERA);
	done = sink.ofType<AutofocusDoneMessage>();
	ASSERT_EQ(done.size(), 1u);
	EXPECT_EQ(done[0]->focusDistance, 1000000);

	// To orthographic and back: one camera object each time, the world's camera its geometry.
	for(int32_t type : { Veltra::SceneNodeCamera::CameraType_Orthographic, Veltra::SceneNodeCamera::CameraType_ThinLensPerspective })
	{
		camera->camera_type = type;
		EXPECT_EQ(apply({ { camera.getPointer(), 1 } }), CAMERA_MEDIA | CAMERA);
		EXPECT_EQ(driver->world->camera->cameraType, type);
		EXPECT_EQ(numCameraObjects(), 1u);
		EXPECT_EQ(&driver->world->lens_object->getGeometry(), static_cast<Geometry*>(driver->world->camera));
	}

	// Without auto-focus nothing is posted.
	camera->autofocus = false;
	sink.messages.clear();
	floor->keyframes[0].pos[2] = 1;
	apply({ { floor.getPointer(), Veltra::SceneNodeDirtyFlag_Transform } });
	EXPECT_EQ(count<AutofocusDoneMessage>(), 0u);
}


TEST_F(SceneUpdateTest, FailuresNameTheStageAndKeepEarlierNodes)
{
	// As in the table above, prepare shapes the loaded scene and edit breaks it. The expected text
	// is a function because it may contain UIDs or come from running the failing step directly,
	// which needs the finished scene.
	struct Case
	{
		const char* name;
		std::function<void(SceneUpdateTest&)> prepare; // before the scene is loaded; may be null
		std::function<Veltra::SceneNode*(SceneUpdateTest&)> edit; // returns the failing node
		uint32_t dirty;
		std::function<std::string(SceneUpdateTest&)> expected;
	};
	const Case cases[] = {
		{ "portal without background", nullptr,
			[](SceneUpdateTest& t) { t.grey->material = new Veltra::ExitPortalMaterial(); return t.grey.getPointer(); }, 1,
			[](SceneUpdateTest&) { return std::string("Can not use exit portals without defining a background material. (constant, sun/sky, environment map)"); } },
		{ "emission scale naming a material the model lacks", nullptr,
			[](SceneUpdateTest& t) {
				t.floor->emission_scales.push_back(new Veltra::EmissionScale(Veltra::EmissionScale::Measure_LuminousFlux, 10));
				// The floor has only grey assigned, so the lamp's material cannot be found among
				// its materials.
				t.floor->emission_scales[0]->material = t.lamp_material;
				return t.floor.getPointer();
			}, Veltra::SceneNodeDirtyFlag_EmissionScales,
			[](SceneUpdateTest& t) { return "Error while updating emission scale: No material with UID " + std::to_string(t.uid(*t.lamp_material)) +
				" assigned to model."; } },
		{ "mask of a material no longer in the scene",
			[](SceneUpdateTest& t) { t.lamp_material->material->mask_name = "lamp"; },
			[](SceneUpdateTest& t) {
				t.root->removeNode(t.lamp_material.getPointer()); // its object still holds the material
				// Naming a mask on grey is a valid edit. It makes the update renew the mask
				// indices, which then fails on the lamp's material.
				t.grey->material->mask_name = "floor";
				return t.grey.getPointer();
			}, 1 | Veltra::SceneNodeDirtyFlag_MaskNameChanged,
			[](SceneUpdateTest& t) { return "Error while updating material masks: Failed to find material node with UID " +
				std::to_string(t.uid(*t.lamp_material)); } },
		// Moved in place past the extent: refused before the world changes (the tracer would
		// otherwise be handed rays it cannot hold).
		{ "camera beyond the extent", nullptr,
			[](SceneUpdateTest& t) { t.camera->keyframes[0].pos[0] = 1e20; return static_cast<Veltra::SceneNode*>(t.camera.getPointer()); }, 1,
			[](SceneUpdateTest& t) { return messageOf<Veltra::SceneLoaderExcep>([&] { SceneLoader::checkCameraFields(*t.camera); }); } },
		{ "unloadable material", nullptr,
			[](SceneUpdateTest& t) { t.grey->material = new Veltra::BlendMaterial(); return t.grey.getPointer(); }, 1,
			[](SceneUpdateTest& t) {
				// The loader's own text, unwrapped: its exceptions are not a kind of Veltra::Exception.
				return messageOf<Veltra::SceneLoaderExcep>([&] {
					// Loads the same material directly, with the driver's own world and loader, to
					// obtain the message the update should pass on. This keeps the test
					// independent of the loader's wording.
					SceneLoadContext context;
					context.world = t.driver->world.get();
					context.print_output = t.driver.getPointer();
					context.task_manager = &t.driver->taskManager;
					t.driver->sceneLoader->loadMaterial(t.grey->material, context, t.uid(*t.grey), true);
				});
			} },
	};

	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		root = new Veltra::SceneNodeRoot();
		SetUp();
		if(c.prepare)
			c.prepare(*this);
		start();
		Veltra::SceneNode* failing = c.edit(*this);
		// The tone mapping is a witness: a valid edit in the same batch, whose scale shows
		// afterwards whether it was applied.
		tonemapping->scale = 7;
		tonemapping->setDirtyFlags(1);
		failing->setDirtyFlags(c.dirty);
		// The set's order decides whether the tone mapping came before the failing node (other
		// changed nodes, such as a removed one, may come before either).
		bool tonemapping_first = false;
		// Walks the batch in the order the update will take and stops at whichever of the two
		// nodes comes first. The flag is set only if that is the tone mapping.
		for(auto it = root->changed_nodes.begin(); it != root->changed_nodes.end(); ++it)
		{
			if(it->first.getPointer() == tonemapping.getPointer())
				tonemapping_first = true;
			if(it->first.getPointer() == tonemapping.getPointer() || it->first.getPointer() == failing)
				break;
		}
		// Worked out after the edit, so that it sees the broken node, and before the update runs.
		const std::string expected = c.expected(*this);
		// With an empty text the comparison below would prove only the fixed prefix.
		ASSERT_FALSE(expected.empty());
		int32_t flags = 0;
		// The driver is called directly, without apply(), so the thrown text can be compared
		// whole: the fixed prefix followed by the text of the stage that failed.
		EXPECT_EQ(messageOf<Veltra::Exception>([&] { driver->applySceneUpdates(flags, *root, false); }), "Error while updating scene: " + expected);
		const ScaledToneMapper* m = dynamic_cast<const ScaledToneMapper*>(driver->settings.tone_mapper.getPointer());
		ASSERT_NE(m, nullptr);
		// Equality tests both directions: nodes ahead of the failing one keep their effect, and
		// nodes after it are not applied.
		EXPECT_EQ(m->scale == 7.f, tonemapping_first);
		// The update must release the graph's mutex when it throws too; a lock kept here would
		// block the next thread that needs the graph.
		EXPECT_TRUE(freeForOtherThread(root->mutex));
	}
}


TEST_F(SceneUpdateTest, BeforeInitialisationOnlySettingsApplyAndRestartResetsTheTimer)
{
	start(/*merging=*/false, /*initialise=*/false);

	floor->keyframes[0].pos[0] = 1.5;
	settings_node->halt_time.set(42);
	tonemapping->scale = 3;
	const size_t num_objects = driver->world->objects.size();
	// Four nodes are marked, but without an initialised render only the two settings nodes take
	// effect. The move of the floor and the change to grey are passed over, and no bits are set.
	EXPECT_EQ(apply({ { floor.getPointer(), Veltra::SceneNodeDirtyFlag_Transform }, { settings_node.getPointer(), 1 },
		{ tonemapping.getPointer(), 1 }, { grey.getPointer(), 1 } }), 0);
	EXPECT_EQ(driver->settings.halt_time, 42);
	EXPECT_EQ(driver->world->settings.halt_time, 42);
	const ScaledToneMapper* m = dynamic_cast<const ScaledToneMapper*>(driver->settings.tone_mapper.getPointer());
	ASSERT_NE(m, nullptr);
	EXPECT_FLOAT_EQ(m->scale, 3.f);
	EXPECT_EQ(driver->world->objects.size(), num_objects);
	// Element 12 of the column-major matrix is the x translation. It would be 1.5 had the move
	// been applied.
	EXPECT_EQ(object(*floor)->transform_path.objectToWorld.e[12], 0.f); // not moved
	EXPECT_TRUE(freeForOtherThread(root->mutex));

	// The restart flag starts the render timer again.
	const double before = driver->renderTimer.elapsed();
	// An empty list of changes shows that the restart depends on the flag alone. A running timer
	// only grows, so a smaller reading afterwards means it was started again.
	apply({}, /*restart=*/true);
	EXPECT_LT(driver->renderTimer.elapsed(), before);
}


// A mesh node replaced by another of its UID during the render (a batch of edits merged into
// the graph), or given a new mesh in place: the models placing it show the new mesh in the next
// update.
TEST_F(SceneUpdateTest, ReplacedOrChangedMeshShowsInTheNextUpdate)
{
	start();
	const int32_t floor_uid = (int32_t)uid(*floor);
	// A precondition for the checks below: the point 0.8 lies in the original square and outside
	// the replacement, which ends at 0.5.
	ASSERT_EQ(cameraHit(0.8f, 0.8f), floor_uid);

	// Replaced: a smaller square under the same UID.
	Reference<Veltra::SceneNodeMesh> replacement = new Veltra::SceneNodeMesh();
	replacement->setName("floor mesh");
	replacement->mesh = squareMesh(-0.5f, -0.5f, 0.5f, 0.5f, 0);
	// The shared UID is what makes this a replacement. finalise() then points the floor's geometry
	// reference at the new node, as the next check confirms.
	replacement->setUID(floor->geometry->getUID());
	root->finalise(Veltra::Vector<Veltra::SceneNodeRef>{ replacement });
	EXPECT_EQ(floor->geometry.getPointer(), replacement.getPointer());
	root->addChangedNode(replacement);
	// Only the geometry bit is tested, so the update may set others.
	EXPECT_NE(apply({ { replacement.getPointer(), Veltra::SceneNodeDirtyFlag_Changed } }) & GEOMETRY, 0);
	EXPECT_EQ(cameraHit(0.8f, 0.8f), -1);
	EXPECT_EQ(cameraHit(0.3f, 0.3f), floor_uid);
	// The mesh must be exchanged in the existing placement; an added object would make the count
	// one too high.
	EXPECT_EQ(driver->world->objects.size(), numCameraObjects() + 2); // floor and lamp, once each

	// Changed in place: the node's mesh swapped for a square off to one side.
	replacement->mesh = squareMesh(0.6f, 0.6f, 1.f, 1.f, 0);
	root->addChangedNode(replacement);
	apply({ { replacement.getPointer(), Veltra::SceneNodeDirtyFlag_Changed } });
	// The new square spans 0.6 to 1 on both axes, so the two probe points swap their results: 0.3
	// now misses and 0.8 hits.
	EXPECT_EQ(cameraHit(0.3f, 0.3f), -1);
	EXPECT_EQ(cameraHit(0.8f, 0.8f), floor_uid);
	EXPECT_EQ(otherRayHit(5.5f, 5.5f), (int32_t)uid(*lamp)); // the others stay
}


// A batch as large as a material library: 20,000 edited materials, a hundred of them on models,
// fifty blends and a sphere built from them. Each is rebuilt and every object holds the new
// material; nodes built from an edited material are rebuilt after it, although the batch does
// not name them. A stop asked for in the middle ends the batch before the next node, and a
// later full batch still brings everything up to date.
class LargeBatchTest : public SceneUpdateTest
{
public:
	static constexpr size_t NUM_MATERIALS = 20000, NUM_ON_MODELS = 100, NUM_BLENDS = 50;

	// Extends the base scene and also calls start(), so the tests of this class begin with
	// everything loaded and only edit.
	void SetUp() override
	{
		SceneUpdateTest::SetUp();
		for(size_t i = 0; i < NUM_MATERIALS; ++i)
			edited.push_back(material("m" + std::to_string(i)));
		for(size_t i = 0; i < NUM_ON_MODELS; ++i)
			on_models.push_back(model("model " + std::to_string(i), squareMesh(-2, -2 + 0.01f * i, -1.99f, -1.995f + 0.01f * i, 0), { edited[i] }));
		for(size_t i = 0; i < NUM_BLENDS; ++i)
		{
			Reference<Veltra::BlendMaterial> blend = new Veltra::BlendMaterial();
			// Blend i takes materials 2i and 2i + 1, so the fifty blends use materials 0 to 99,
			// which are also the ones on models. Each of those therefore has two users to bring up
			// to date.
			blend->a_mat = edited[2 * i];
			blend->b_mat = edited[2 * i + 1];
			blend->blend = new Veltra::ConstantDisplacementParam(0.5);
			Reference<Veltra::SceneNodeMaterial> node = new Veltra::SceneNodeMaterial(blend);
			root->addNode(node);
			blends.push_back(node);
			blended.push_back(model("blended " + std::to_string(i), squareMesh(1.5f, -2 + 0.01f * i, 1.51f, -1.995f + 0.01f * i, 0), { node }));
		}
		// Uses the last material, which is on no model or blend, so the sphere is its only user.
		ball = sphere(0.01, -3, edited[NUM_MATERIALS - 1]);
		start();
	}

	// Edits every material of the batch and marks it changed; the blends and the sphere are not.
	void editAll(double albedo)
	{
		for(const auto& m : edited)
		{
			// Gives each material its own new parameter. Nothing reaches the world until the
			// caller applies the update.
			static_cast<Veltra::DiffuseMaterial&>(*m->material).albedo = constantParam(albedo);
			m->setDirtyFlags(1);
		}
	}

	// A snapshot of which loaded material belongs to each UID, with null for one that is not
	// loaded. The addresses serve for comparison, as a later update may free what they point to.
	std::map<uint32_t, const Material*> loaded()
	{
		std::map<uint32_t, const Material*> out;
		for(const auto& m : edited)
		{
			const auto it = driver->sceneLoader->materials_by_uid.find(uid(*m));
			out[uid(*m)] = it == driver->sceneLoader->materials_by_uid.end() ? nullptr : it->second.getPointer();
		}
		return out;
	}

	// Everything built from the batch's materials holds what is loaded for them now, none of it
	// what was loaded before.
	void expectAllRebuilt(const std::map<uint32_t, const Material*>& before)
	{
		const std::map<uint32_t, const Material*> now = loaded();
		size_t unchanged = 0;
		// A material that was not loaded before or after counts as unchanged, since null equals
		// null. A total of 0 therefore also proves that each of them is loaded.
		for(const auto& [id, material] : now)
			unchanged += before.at(id) == material;
		// Checked as one total so that a broken update reports a single failure and not thousands.
		EXPECT_EQ(unchanged, 0u);
		// The assertion stops at the first wrong object, but leaves only this helper; the calling
		// test goes on.
		for(size_t i = 0; i < NUM_ON_MODELS; ++i)
			ASSERT_EQ(object(*on_models[i])->getMaterial(0), now.at(uid(*edited[i]))) << i;
		for(size_t i = 0; i < NUM_BLENDS; ++i)
		{
			const BlendMaterial* b = dynamic_cast<const BlendMaterial*>(object(*blended[i])->getMaterial(0));
			ASSERT_NE(b, nullptr);
			// Both inputs are compared with the current materials, which catches a blend rebuilt
			// before one of its inputs.
			EXPECT_EQ(b->a.getPointer(), now.at(uid(*edited[2 * i]))) << i;
			EXPECT_EQ(b->b.getPointer(), now.at(uid(*edited[2 * i + 1]))) << i;
		}
		EXPECT_EQ(object(*ball)->getMaterial(0), now.at(uid(*edited.back())));
	}

	// The position in edited links the lists: on_models[i] uses edited[i], and blended[i] uses
	// edited[2i] and edited[2i + 1].
	std::vector<Reference<Veltra::SceneNodeMaterial>> edited, blends;
	std::vector<Reference<Veltra::SceneNodeModel>> on_models, blended;
};

// Answers true from its given poll on, and counts the polls.
struct StopAtPoll : public ShouldCancelCallback
{
	explicit StopAtPoll(size_t n) : stop_at(n) {}
	// Once the count reaches stop_at the answer stays true. With stop_at = 1001 the first 1000
	// polls return false and the next one true.
	bool shouldCancel() override { return ++polls >= stop_at; }
	const size_t stop_at;
	size_t polls = 0;
};

TEST_F(LargeBatchTest, EveryMaterialAndWhatIsBuiltFromItIsRebuilt)
{
	const std::map<uint32_t, const Material*> before = loaded();
	editAll(0.25);
	int32_t flags = 0;
	// A limit that cannot be reached, so this callback only counts.
	StopAtPoll never(std::numeric_limits<size_t>::max());
	driver->applySceneUpdates(flags, *root, false, &never);
	root->clearChangedNodes();
	// The count equals the number of marked nodes, so the blends and the sphere were rebuilt along
	// the way without being polled for.
	EXPECT_EQ(never.polls, NUM_MATERIALS); // asked once a node
	// The sphere rebuilt from its material changes the geometry; the materials change the light.
	EXPECT_EQ(flags, GEOMETRY | EMITTERS | LIGHT_MEDIA);
	expectAllRebuilt(before);
}

TEST_F(LargeBatchTest, AStopEndsTheBatchBeforeTheNextNode)
{
	const std::map<uint32_t, const Material*> before = loaded();
	editAll(0.25);
	const size_t applied = 1000;
	// The poll comes before each node, so stopping at poll 1001 lets exactly 1000 nodes through.
	StopAtPoll stop(applied + 1);
	int32_t flags = 0;
	// A stop is reported by an exception, and the nodes applied until then keep their new state.
	// The graph's list of changes is left uncleared here.
	EXPECT_THROW(driver->applySceneUpdates(flags, *root, false, &stop), Veltra::CancelledException);
	EXPECT_EQ(stop.polls, applied + 1); // not asked again: nothing ran after the stop
	const std::map<uint32_t, const Material*> after_stop = loaded();
	size_t rebuilt = 0;
	for(const auto& [id, material] : after_stop)
		rebuilt += before.at(id) != material;
	// The materials differing from the first snapshot must be exactly those applied: one fewer
	// means lost work, one more means work done after the stop.
	EXPECT_EQ(rebuilt, applied);

	// The whole batch again, now to its end.
	int32_t full_flags = 0;
	// No new edit is needed, since the nodes are still listed as changed. This time no callback is
	// passed, so nothing can end the batch early.
	driver->applySceneUpdates(full_flags, *root, false);
	root->clearChangedNodes();
	// Compared with the snapshot taken after the stop, so the 1000 materials already rebuilt must
	// have been loaded once more along with the rest.
	expectAllRebuilt(after_stop);
}
