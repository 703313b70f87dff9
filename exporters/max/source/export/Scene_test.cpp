// The export scene's fixed nodes and life cycle, the override material, and the render
// announcements; the SDK context comes from the built plug-in folder.

#include "exporters/max/source/export/Scene.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/source/plugin/VM_Plugin_Instance.h"

#include "scene_io/SceneParser.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/Spectrum.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace VeltraMax;
using namespace MaxSDK;

namespace
{

class TestMtl : public Mtl
{
public:
	explicit TestMtl(const char* name) { SetName(name); }
	RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }
	// Held by the test, not by the nodes that reference it.
	void MaybeAutoDelete() override {}
};

class SceneTest : public testing::Test
{
protected:
	void SetUp() override
	{
		state().reset();
		state().programPath = std::string(VELTRA_BIN_DIR) + "/maxsim";
		state().masterScale = 0.01;
		::setenv("XDG_CONFIG_HOME", tmp.file("config").c_str(), 1);
		// The plug-in environment of this process, made on the built plug-in folder.
		if(!pluginInstance)
			VM_Plugin_Instance::instance();
	}

	TestUtils::TempDir tmp{ "veltramax_scene" };
};

} // namespace

// After begin the root holds the default render settings, a tone-mapping node, the camera and
// its two section planes, and the fallback material, with UIDs in that order.
TEST_F(SceneTest, BeginMakesTheFixedNodes)
{
	Scene scene;
	EXPECT_TRUE(scene.getRootNode().isNull());
	scene.begin();
	ASSERT_FALSE(scene.getRootNode().isNull());
	EXPECT_FALSE(scene.getContext().isNull());
	EXPECT_EQ(scene.getUnitScale(), 0.01);
	EXPECT_EQ(scene.getGamma(), 1.0);
	Reference<Veltra::SceneNodeRoot> root = scene.getRootNode();
	const Veltra::SceneNodeType types[] = { Veltra::SceneNodeType_RenderSettings, Veltra::SceneNodeType_Tonemapping, Veltra::SceneNodeType_Camera,
		Veltra::SceneNodeType_SectionPlane, Veltra::SceneNodeType_SectionPlane, Veltra::SceneNodeType_Material };
	EXPECT_EQ(root->getUIDTable().size(), 6u);
	for(uint32_t uid = 1; uid <= 6; ++uid)
	{
		Veltra::SceneNode* node = root->getNodeForUID(Veltra::SceneNodeUID(uid));
		ASSERT_NE(node, nullptr) << uid;
		EXPECT_EQ(node->getNodeType(), types[uid - 1]) << uid;
	}
	EXPECT_EQ(root->getNodeForUID(Veltra::SceneNodeUID(1)), scene.getRenderSettings().getPointer());
	EXPECT_EQ(root->getNodeForUID(Veltra::SceneNodeUID(2)), scene.getTonemapping().getPointer());
	EXPECT_EQ(root->getNodeForUID(Veltra::SceneNodeUID(3)), scene.camera.camera.getPointer());
	EXPECT_EQ(root->getNodeForUID(Veltra::SceneNodeUID(6)), scene.getInvalidMaterial().getPointer());
	scene.end();
}

// The fallback, written as a scene file and read back: a diffuse material of RGB (1, 0, 1) at
// the scene's gamma, named "Invalid_Material".
TEST_F(SceneTest, FallbackMaterialThroughTheSceneFile)
{
	Scene scene;
	scene.begin();
	const std::string path = tmp.file("scene.vls");
	scene.getRootNode()->writeToXMLFile(Veltra::String(path), false, nullptr);
	SceneParser parser;
	Reference<Veltra::SceneNodeRoot> read = parser.parseSceneFile(tmp.path(), path);
	Veltra::SceneNodeMaterial* fallback = nullptr;
	for(const auto& entry : read->getUIDTable())
		if(entry.second->getNodeType() == Veltra::SceneNodeType_Material)
			fallback = static_cast<Veltra::SceneNodeMaterial*>(entry.second.getPointer());
	ASSERT_NE(fallback, nullptr);
	EXPECT_EQ(fallback->getName().str(), "Invalid_Material");
	const Veltra::DiffuseMaterial* diffuse = dynamic_cast<const Veltra::DiffuseMaterial*>(fallback->material.getPointer());
	ASSERT_NE(diffuse, nullptr);
	const auto* albedo = dynamic_cast<const Veltra::ConstantWavelengthDependentParam*>(diffuse->albedo.getPointer());
	ASSERT_NE(albedo, nullptr);
	const auto* rgb = dynamic_cast<const Veltra::RGBSpectrum*>(albedo->spectrum.getPointer());
	ASSERT_NE(rgb, nullptr);
	EXPECT_EQ((std::vector<double>{ rgb->rgb[0], rgb->rgb[1], rgb->rgb[2], rgb->gamma }), (std::vector<double>{ 1.0, 0.0, 1.0, scene.getGamma() }));
	scene.end();
}

// begin twice changes nothing; end without begin does nothing; end then begin makes a new root
// and a new fallback; the counters live within one begun period.
TEST_F(SceneTest, BeginAndEnd)
{
	Scene never;
	never.end();
	EXPECT_FALSE(never.isBegun());

	Scene scene;
	scene.begin();
	Reference<Veltra::SceneNodeRoot> root = scene.getRootNode();
	Veltra::SceneNodeMaterialRef fallback = scene.getInvalidMaterial();
	scene.begin();
	EXPECT_EQ(scene.getRootNode().getPointer(), root.getPointer());
	EXPECT_EQ(scene.getInvalidMaterial().getPointer(), fallback.getPointer());
	EXPECT_EQ(root->getUIDTable().size(), 6u);

	scene.addEmitter();
	scene.markModified();
	scene.end();
	EXPECT_FALSE(scene.isBegun());
	EXPECT_TRUE(scene.getRootNode().isNull());
	EXPECT_TRUE(scene.getContext().isNull());
	EXPECT_TRUE(scene.getInvalidMaterial().isNull());
	EXPECT_TRUE(scene.camera.camera.isNull());
	EXPECT_EQ(scene.getEmitterCount(), 0);
	// The old root still holds its nodes for whoever holds it.
	EXPECT_EQ(root->getUIDTable().size(), 6u);

	scene.begin();
	EXPECT_NE(scene.getRootNode().getPointer(), root.getPointer());
	EXPECT_FALSE(scene.getInvalidMaterial().isNull());
	EXPECT_NE(scene.getInvalidMaterial().getPointer(), fallback.getPointer());
	scene.end();
}

// The first emitter after a clear makes the background be decided again; later ones do not.
TEST_F(SceneTest, FirstEmitterInvalidatesTheBackground)
{
	Scene scene;
	scene.begin();
	scene.background.validity = FOREVER;
	scene.addEmitter();
	EXPECT_TRUE(scene.background.validity.Empty());
	scene.background.validity = FOREVER;
	scene.addEmitter();
	EXPECT_EQ(scene.background.validity, FOREVER);
	EXPECT_EQ(scene.getEmitterCount(), 2);
	scene.end();
}

// Which material renders on a node: include and exclude lists, the node listed or not, an
// empty list, no override.
TEST_F(SceneTest, OverrideMaterialTable)
{
	Scene scene;
	TestMtl own("own"), override_mtl("override");
	INode* root = new INode();
	INode* listed = root->CreateChild("listed");
	INode* unlisted = root->CreateChild("unlisted");
	listed->SetMtl(&own);
	unlisted->SetMtl(&own);
	struct Case
	{
		const char* what;
		bool include;
		bool list_listed;
		Mtl* material;
		Mtl* for_listed;
		Mtl* for_unlisted;
	};
	const Case cases[] = {
		{ "include", true, true, &override_mtl, &override_mtl, &own },
		{ "exclude", false, true, &override_mtl, &own, &override_mtl },
		{ "include, empty list", true, false, &override_mtl, &own, &own },
		{ "exclude, empty list", false, false, &override_mtl, &override_mtl, &override_mtl },
		{ "no override", true, true, nullptr, &own, &own },
	};
	scene.nodeMap[listed->GetHandle()].flags |= Scene_Node::MATERIALS_CURRENT;
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		ExclList list;
		list.SetFlag(ExclList::NT_INCLUDE, c.include);
		if(c.list_listed)
			list.AddNode(listed);
		scene.setOverrideMaterial(c.material, &list);
		EXPECT_EQ(scene.getNodeMaterial(listed), c.for_listed);
		EXPECT_EQ(scene.getNodeMaterial(unlisted), c.for_unlisted);
		EXPECT_FALSE(scene.nodeMap[listed->GetHandle()].flags & Scene_Node::MATERIALS_CURRENT);
		scene.nodeMap[listed->GetHandle()].flags |= Scene_Node::MATERIALS_CURRENT;
	}
	scene.setOverrideMaterial(&override_mtl, nullptr);
	EXPECT_EQ(scene.getNodeMaterial(listed), &override_mtl);
	EXPECT_EQ(scene.getNodeMaterial(nullptr), &override_mtl);
	delete root;
}

// The render announcements reach every object of a hierarchy once, with their time.
TEST_F(SceneTest, RenderBeginAndEndReachTheHierarchy)
{
	TestMtl material("shared");
	INode* root = new INode();
	INode* a = root->CreateChild("a");
	a->SetMtl(&material);
	renderCalls().clear();
	Render_Begin_Enum begin(160);
	a->EnumRefHierarchy(begin);
	Render_End_Enum end(320);
	a->EnumRefHierarchy(end);
	EXPECT_EQ(renderCalls(), (std::vector<RenderCall>{ { a->GetHandle(), true, 160 }, { material.GetHandle(), true, 160 },
		{ a->GetHandle(), false, 320 }, { material.GetHandle(), false, 320 } }));
	delete root;
}
