#include "render/drivers/VeltraDriver.h"

#include "render/drivers/CommandLineOptions.h"
#include "render/drivers/DriverMessages.h"
#include "render/drivers/DriverTestUtils.h"
#include "render/integrators/RenderBuffer.h"
#include "render/loader/SceneLoader.h"
#include "render/world/World.h"
#include "render/camera/Aperture.h"
#include "render/camera/Camera.h"
#include "render/camera/ToneMapper.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/Medium.h"
#include "render/geometry/Ray.h"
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
#include "sdk/SceneNodeSphere.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/Spectrum.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/ShouldCancelCallback.h"
#include "core/SobolDirectionNumbers.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using DriverTest::RecordingSink;
using DriverTest::freeForOtherThread;
using TestUtils::messageOf;

namespace
{

std::string programDir() { return FileUtils::getDirectory(PlatformUtils::getExecutablePath()); }

const int32_t APERTURE = WorldUpdate_ApertureRebuilt, PORTALS = WorldUpdate_PortalsOrEmission, GEOMETRY = WorldUpdate_Geometry,
	EMITTERS = WorldUpdate_Emitters, LIGHT_MEDIA = WorldUpdate_LightMedia, CAMERA_MEDIA = WorldUpdate_CameraMedia,
	CAMERA = WorldUpdate_Camera;

// The square [x0, x1] x [y0, y1] in the plane z, facing +z, one material slot.
Veltra::MeshRef squareMesh(float x0, float y0, float x1, float y1, float z)
{
	Veltra::MeshRef mesh = new Veltra::Mesh();
	const Veltra::Mesh::Vec3f n{ 0, 0, 1 };
	mesh->addVertex(Veltra::Mesh::Vec3f{ x0, y0, z }, n);
	mesh->addVertex(Veltra::Mesh::Vec3f{ x1, y0, z }, n);
	mesh->addVertex(Veltra::Mesh::Vec3f{ x1, y1, z }, n);
	mesh->addVertex(Veltra::Mesh::Vec3f{ x0, y1, z }, n);
	const uint32_t a[3] = { 0, 1, 2 }, b[3] = { 0, 2, 3 }, uv[3] = { 0, 0, 0 };
	mesh->addTriangle(a, uv, 0);
	mesh->addTriangle(b, uv, 0);
	mesh->validate();
	return mesh;
}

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
	SceneUpdateTest() : cache(new SharedDataCache(dir.path())), root(new Veltra::SceneNodeRoot()) {}

	static void SetUpTestSuite() { SobolDirectionNumbers::loadGlobal("."); }
	static void TearDownTestSuite() { SobolDirectionNumbers::freeGlobal(); }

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
		lamp_material = material("lamp material", /*emission=*/1e6);
		floor = model("floor", squareMesh(-1, -1, 1, 1, 0), { grey });
		lamp = model("lamp", squareMesh(5, 5, 6, 6, -5), { lamp_material });
	}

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
		sink.messages.clear();
	}

	// Marks the nodes changed with the dirty flags and applies the update.
	int32_t apply(const std::vector<std::pair<Veltra::SceneNode*, uint32_t>>& changes, bool restart = false)
	{
		for(const auto& c : changes)
			c.first->setDirtyFlags(c.second);
		int32_t flags = -1;
		EXPECT_EQ(driver->applySceneUpdates(flags, *root, restart), &flags);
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
		Ray ray(Vec4f(x, y, 10, 1), Vec4f(0, 0, -1, 0), 1e-5f, std::numeric_limits<float>::max());
		FullHitInfo hit;
		if(driver->world->traceRay(ray, 0.f, false, hit) < 0 || !hit.hitobject)
			return -1;
		return hit.hitobject->uid;
	}

	RenderObject* object(const Veltra::SceneNode& node)
	{
		const auto it = driver->world->uid_index.find((int32_t)node.getUID().value());
		return it == driver->world->uid_index.end() ? nullptr : it->second;
	}

	size_t numCameraObjects()
	{
		size_t n = 0;
		for(const RenderObjectRef& ob : driver->world->objects)
			n += dynamic_cast<const Camera*>(&ob->getGeometry()) != nullptr;
		return n;
	}

	float lightWeight(const Veltra::SceneNode& node) { return object(node)->getEmitterInfo()->total_sampling_weight; }

	uint32_t uid(const Veltra::SceneNode& node) { return node.getUID().value(); }

	TestUtils::TempDir dir;
	RecordingSink sink;
	Reference<SharedDataCache> cache;
	Reference<Veltra::SceneNodeRoot> root;
	Reference<Veltra::SceneNodeRenderSettings> settings_node;
	Reference<Veltra::SceneNodeCamera> camera;
	Reference<Veltra::SceneNodeTonemapping> tonemapping;
	Reference<Veltra::SceneNodeMaterial> grey, lamp_material;
	Reference<Veltra::SceneNodeModel> floor, lamp;
	Veltra::RenderBufferRef buffer;
	VeltraDriverRef driver;
};

} // namespace


// One edit each on a fresh scene: what it changes in the world and exactly which bits it sets.
TEST_F(SceneUpdateTest, SingleEditsChangeTheWorldAndSetTheirBits)
{
	typedef SceneUpdateTest T;
	struct Case
	{
		const char* name;
		std::function<void(T&)> prepare; // before the scene is loaded; may be null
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
				EXPECT_EQ(t.numCameraObjects(), 1u);
			} },
		{ "camera type", nullptr,
			[](T& t) { t.camera->camera_type = Veltra::SceneNodeCamera::CameraType_ThinLensPerspective;
				return std::vector<std::pair<Veltra::SceneNode*, uint32_t>>{ { t.camera.getPointer(), 1 } }; },
			CAMERA_MEDIA | CAMERA,
			[](T& t) {
				EXPECT_EQ(t.driver->world->camera->cameraType, Camera::CameraType_ThinLensPerspective);
				EXPECT_EQ(t.numCameraObjects(), 1u);
				EXPECT_EQ(&t.driver->world->lens_object->getGeometry(), static_cast<Geometry*>(t.driver->world->camera));
			} },
		{ "aperture shape", [](T& t) { t.camera->camera_type = Veltra::SceneNodeCamera::CameraType_ThinLensPerspective; },
			[](T& t) { t.camera->aperture_shape = new Veltra::ApertureGenerated(6, 0.1, 0.5, 0.25);
				return std::vector<std::pair<Veltra::SceneNode*, uint32_t>>{ { t.camera.getPointer(), 1 } }; },
			APERTURE | CAMERA_MEDIA | CAMERA,
			[](T& t) {
				const Aperture* a = t.driver->world->camera->getAperture();
				ASSERT_NE(a, nullptr);
				EXPECT_EQ(a->shapeHash, t.camera->aperture_shape->getHash());
				EXPECT_FALSE(a->isRadiallySymmetric());
			} },
		{ "material reloaded", nullptr,
			[](T& t) { static_cast<Veltra::DiffuseMaterial&>(*t.grey->material).albedo = constantParam(0.25);
				return std::vector<std::pair<Veltra::SceneNode*, uint32_t>>{ { t.grey.getPointer(), 1 } }; },
			LIGHT_MEDIA,
			[](T& t) {
				const Material* m = t.object(*t.floor)->getMaterial(0);
				EXPECT_EQ(m->uid, t.uid(*t.grey));
				EXPECT_EQ(m, t.driver->sceneLoader->materials_by_uid.at(t.uid(*t.grey)).getPointer());
			} },
		{ "emission changed", nullptr,
			[](T& t) { t.lamp_material->material->base_emission = constantParam(2e6);
				return std::vector<std::pair<Veltra::SceneNode*, uint32_t>>{ { t.lamp_material.getPointer(), 1 | 2 } }; },
			PORTALS | EMITTERS | LIGHT_MEDIA,
			[](T& t) {
				ASSERT_EQ(t.driver->world->area_lights.size(), 1u);
				EXPECT_EQ(t.driver->world->area_lights[0], t.object(*t.lamp));
			} },
		{ "model moved", nullptr,
			[](T& t) { t.floor->keyframes[0].pos[0] = 1.5;
				return std::vector<std::pair<Veltra::SceneNode*, uint32_t>>{ { t.floor.getPointer(), 1 | 32 } }; },
			GEOMETRY | EMITTERS | LIGHT_MEDIA,
			[](T& t) {
				EXPECT_EQ(t.cameraHit(0, 0), -1);
				EXPECT_EQ(t.cameraHit(1.5f, 0), (int32_t)t.uid(*t.floor));
				EXPECT_EQ(t.cameraHit(2.25f, 0), (int32_t)t.uid(*t.floor));
			} },
		{ "model removed", nullptr,
			[](T& t) { t.root->removeNode(t.floor.getPointer());
				return std::vector<std::pair<Veltra::SceneNode*, uint32_t>>{ { t.floor.getPointer(), Veltra::SceneNodeDirtyFlag_Removed } }; },
			GEOMETRY | EMITTERS | LIGHT_MEDIA,
			[](T& t) {
				EXPECT_EQ(t.cameraHit(0, 0), -1);
				EXPECT_EQ(t.object(*t.floor), nullptr);
			} },
		{ "model added", nullptr,
			[](T& t) {
				Reference<Veltra::SceneNodeModel> extra = t.model("extra", squareMesh(-3, -1, -2, 1, 1), { t.grey });
				return std::vector<std::pair<Veltra::SceneNode*, uint32_t>>{};
			},
			GEOMETRY | EMITTERS | LIGHT_MEDIA,
			[](T& t) {
				double d = 0;
				EXPECT_GE(t.cameraHit(-2.5f, 0, &d), 0);
				EXPECT_NEAR(d, 9.0, 1e-4);
				EXPECT_EQ(t.cameraHit(0, 0), (int32_t)t.uid(*t.floor));
				EXPECT_GT(t.driver->world->scene_radius, 0.f);
			} },
		{ "background added", nullptr,
			[](T& t) {
				Reference<Veltra::SceneNodeBackgroundSettings> bg = new Veltra::SceneNodeBackgroundSettings();
				Reference<Veltra::DiffuseMaterial> m = new Veltra::DiffuseMaterial();
				m->base_emission = constantParam(1000);
				bg->background_material = m;
				t.root->addNode(bg);
				return std::vector<std::pair<Veltra::SceneNode*, uint32_t>>{};
			},
			EMITTERS,
			[](T& t) {
				EXPECT_TRUE(t.driver->world->background_emitter.nonNull());
				EXPECT_EQ(t.driver->world->light_list.size(), 2u); // the lamp and the environment
				EXPECT_GT(t.driver->world->env_selection_probability, 0.f);
			} },
		{ "tone mapping", nullptr,
			[](T& t) { t.tonemapping->scale = 7; return std::vector<std::pair<Veltra::SceneNode*, uint32_t>>{ { t.tonemapping.getPointer(), 1 } }; },
			0,
			[](T& t) {
				const ScaledToneMapper* m = dynamic_cast<const ScaledToneMapper*>(t.driver->settings.tone_mapper.getPointer());
				ASSERT_NE(m, nullptr);
				EXPECT_FLOAT_EQ(m->scale, 7.f);
				EXPECT_EQ(t.driver->world->settings.tone_mapper, t.driver->settings.tone_mapper);
			} },
		{ "render settings", nullptr,
			[](T& t) { t.settings_node->halt_time.set(42); return std::vector<std::pair<Veltra::SceneNode*, uint32_t>>{ { t.settings_node.getPointer(), 1 } }; },
			CAMERA_MEDIA | CAMERA, // the camera depends on the settings (its image size) and is updated after them
			[](T& t) {
				EXPECT_EQ(t.driver->settings.halt_time, 42);
				EXPECT_EQ(t.driver->world->settings.halt_time, 42);
				EXPECT_TRUE(t.driver->settings.tone_mapper.nonNull()); // kept from before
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
		const std::vector<std::pair<Veltra::SceneNode*, uint32_t>> changes = c.edit(*this);
		EXPECT_EQ(apply(changes), c.flags);
		c.check(*this);
	}
}
