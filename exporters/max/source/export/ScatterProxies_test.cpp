// Copies placed by the outside scatter module, through the project's stand-in of the module:
// binding by the host's module list, proxies as models sharing one mesh per source object,
// their materials and transforms, replacement on every pass, a throwing pass, and a module
// that is absent or lacks an entry point.

#include "exporters/max/source/export/ScatterProxies.h"

#include "exporters/max/source/export/Scene.h"
#include "exporters/max/source/plugin/VM_Plugin_Instance.h"
#include "exporters/max/source/testsupport/PluginTestSetup.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/Modules.h"
#include "exporters/max/fakehost/Node.h"
#include "exporters/max/fakehost/Objects.h"
#include "exporters/max/fakehost/fixtures/HostSceneFixture.h"
#include "exporters/max/fakehost/scatter/FakeScatter.h"

#include "sdk/SceneNodeMesh.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <dlfcn.h>
#include <map>
#include <set>

using namespace VeltraMax;
using namespace MaxSDK;

namespace
{

const std::string MODULE_DIR = std::string(VELTRA_BIN_DIR) + "/fakescatter/";

// An object of the scatter module's class.
class ScatterObject : public GeomObject
{
public:
	Class_ID ClassID() override { return SCATTER_CLASS_ID; }
};

// The module's scripting calls, resolved in the loaded module.
template <class F> F entry(const char* name)
{
	MaxSDK::DllDir& modules = hostModules();
	for(int i = 0; i < modules.Count(); ++i)
		if(void* handle = modules[i].GetHandle())
			if(void* f = ::dlsym(handle, name))
				return reinterpret_cast<F>(f);
	return nullptr;
}

class ScatterProxiesTest : public testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_TRUE(preparePluginEnvironment(tmp));
		MaxSDK::state().masterScale = 1.0; // metres as system units
	}
	void TearDown() override { hostModules().clear(); }

	static std::vector<Veltra::SceneNodeModel*> models(Veltra::SceneNodeRoot& root)
	{
		std::vector<Veltra::SceneNodeModel*> out;
		for(auto it = root.getUIDTable().begin(); it != root.getUIDTable().end(); ++it)
			if(it->second->getNodeType() == Veltra::SceneNodeType_Model)
				out.push_back(static_cast<Veltra::SceneNodeModel*>(it->second.getPointer()));
		return out;
	}

	TestUtils::TempDir tmp{ "veltramax_scatter" };
};

} // namespace

// Without the module, with a module of another name, without a handle, or with one entry point
// missing, proxies never export; scatter objects still answer true (and export nothing), other
// classes false. The name is compared ignoring case.
TEST_F(ScatterProxiesTest, UnavailableModulesExportNoProxies)
{
	INode root;
	Scene scene;
	scene.begin();
	struct Case { const char* file; const char* name; bool loaded; bool available; };
	const Case cases[] = {
		{ nullptr, nullptr, false, false },
		{ "MultiScatter.so", "OtherScatter.so", true, false },
		{ nullptr, "MultiScatter.so", false, false },
		{ "MultiScatterIncomplete.so", "MultiScatter.so", true, false },
		{ "MultiScatter.so", "MULTIscatter.SO", true, true },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name ? c.name : "(none)");
		hostModules().clear();
		if(c.loaded)
			ASSERT_TRUE(hostModules().load(MODULE_DIR + c.file, c.name));
		else if(c.name)
			hostModules().addUnloaded(c.name);
		Scatter_Proxies proxies;
		EXPECT_FALSE(proxies.isScatterObject(nullptr, triObjectClassID));
		EXPECT_FALSE(proxies.initialised);
		EXPECT_TRUE(proxies.isScatterObject(nullptr, SCATTER_CLASS_ID));
		EXPECT_TRUE(proxies.initialised);
		EXPECT_EQ(proxies.available, c.available);
		if(!c.available)
		{
			proxies.exportProxies(scene);
			EXPECT_TRUE(proxies.models.empty());
		}
	}
	scene.end();
}

// 1000 proxies of 3 source objects: 3 meshes and 1000 models whose keyframes are the records'
// transforms; a node with a material gives it, one without gets the wire material of the
// packed colour; each pass replaces the last; a throwing pass leaves none; clearing forgets.
TEST_F(ScatterProxiesTest, ProxiesBecomeModelsSharingOneMeshPerSource)
{
	ASSERT_TRUE(hostModules().load(MODULE_DIR + "MultiScatter.so"));
	auto set_records = entry<void (*)(const FakeScatterRecord*, int)>("fakeScatterSetRecords");
	auto set_throws = entry<void (*)(int)>("fakeScatterSetThrows");
	auto releases = entry<int (*)()>("fakeScatterReleases");
	ASSERT_TRUE(set_records && set_throws && releases);

	INode root;
	HostMtl green("Green", Color(0.1f, 0.8f, 0.1f));
	// The proxies' nodes are hidden: only their copies render.
	INode* with_material = root.CreateChild("Leaf");
	with_material->SetMtl(&green);
	with_material->Hide(TRUE);
	INode* without = root.CreateChild("Stone");
	without->Hide(TRUE);
	INode* scatter = root.CreateChild("Scatter");
	scatter->SetObjectRef(new ScatterObject());
	TriObject* sources[3] = { makeBox(), makeBox(), makeBox() };
	for(int s = 0; s < 3; ++s)
		root.CreateChild(("Source" + std::to_string(s)).c_str())->SetObjectRef(sources[s]), root.GetChildNode(root.NumberOfChildren() - 1)->Hide(TRUE);

	std::vector<FakeScatterRecord> records(1000);
	for(int i = 0; i < 1000; ++i)
	{
		FakeScatterRecord& r = records[i];
		const float angle = 0.001f + 3.f * (float)i / 1000.f, c = std::cos(angle), s = std::sin(angle);
		const float m[12] = { c, s, 0.f, -s, c, 0.f, 0.f, 0.f, 1.f, 0.01f * (float)i, -0.5f * (float)(i % 7), 2.f };
		std::copy(m, m + 12, r.tm);
		r.node = i % 2 ? static_cast<void*>(with_material) : static_cast<void*>(without);
		r.object = static_cast<Object*>(sources[i % 3]);
		r.colour[0] = 1.f;
		r.colour[1] = 0.5f;
		r.colour[2] = 0.f;
	}
	set_records(records.data(), (int)records.size());

	Scene scene;
	scene.begin();
	scene.setExportMode(EXPORT_SCENE_FILE);
	scene.exportScene(&root);
	EXPECT_EQ(scene.nodeMap.count(scatter->GetHandle()), 0u);
	scene.update();
	Scatter_Proxies& proxies = scatterProxies();
	ASSERT_TRUE(proxies.available);
	ASSERT_EQ(proxies.models.size(), 1000u);
	EXPECT_EQ(models(*scene.getRootNode()).size(), 1000u);
	std::set<const Veltra::Mesh*> meshes;
	for(int i = 0; i < 1000; ++i)
	{
		const Veltra::SceneNodeModel& model = *proxies.models[i];
		ASSERT_FALSE(model.geometry.isNull());
		meshes.insert(static_cast<const Veltra::SceneNodeMesh*>(model.geometry.getPointer())->mesh.getPointer());
		ASSERT_EQ(model.keyframes.size(), 1u);
		const Veltra::KeyFrame& k = model.keyframes[0];
		const float* m = records[i].tm;
		EXPECT_NEAR(k.pos[0], m[9], 1e-6);
		EXPECT_NEAR(k.pos[1], m[10], 1e-6);
		EXPECT_NEAR(k.pos[2], m[11], 1e-6);
		// The record's rotation about z (the host's row vectors: m[1] is the sine of its turn).
		EXPECT_NEAR(std::fabs(k.axis[2]), 1.0, 1e-6);
		EXPECT_NEAR(std::cos(k.angle), m[0], 1e-6) << i;
		EXPECT_NEAR(std::sin(k.axis[2] * k.angle), m[1], 1e-6) << i;
		ASSERT_EQ(model.materials.size(), 1u);
		if(i % 2)
			EXPECT_EQ(model.materials[0].getPointer(), scene.getMaterial(&green).getPointer());
		else
			EXPECT_EQ(model.materials[0]->getName().str(), "Wire_Material_33023"); // (1, 0.5, 0) packs to 0x0080FF
	}
	EXPECT_EQ(meshes.size(), 3u);
	EXPECT_EQ(proxies.models[0]->getName().str(), "Stone_model");
	EXPECT_EQ(proxies.models[1]->getName().str(), "Leaf_model_0001");

	// The next pass replaces every model.
	const auto first_models = models(*scene.getRootNode());
	std::set<uint64_t> first;
	for(Veltra::SceneNodeModel* m : first_models)
		first.insert(m->getUID().value());
	records.resize(10);
	set_records(records.data(), (int)records.size());
	scene.update();
	ASSERT_EQ(proxies.models.size(), 10u);
	const auto second = models(*scene.getRootNode());
	EXPECT_EQ(second.size(), 10u);
	for(Veltra::SceneNodeModel* m : second)
		EXPECT_EQ(first.count(m->getUID().value()), 0u);

	// A throwing calculation: the old proxies are gone and the list is not released.
	const int released = releases();
	set_throws(1);
	scene.update();
	EXPECT_TRUE(proxies.models.empty());
	EXPECT_TRUE(models(*scene.getRootNode()).empty());
	EXPECT_EQ(releases(), released);
	set_throws(0);
	scene.update();
	EXPECT_EQ(proxies.models.size(), 10u);
	scene.end();
	scene.clear();
	EXPECT_TRUE(proxies.models.empty());
	EXPECT_TRUE(proxies.available);
}
