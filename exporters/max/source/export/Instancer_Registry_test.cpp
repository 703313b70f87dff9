// Instancing objects of an outside class: copies exported as models over the source nodes'
// shared meshes, equal to the same copies made as ordinary instanced nodes; records that follow
// shrinking and growing item lists, removed sources, failing item lists and light copies; the
// change hand-offs of the scene.

#include "exporters/max/source/export/Instancer_Registry.h"

#include "exporters/max/source/export/Scene.h"
#include "exporters/max/source/testsupport/PluginTestSetup.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/Instancer.h"
#include "exporters/max/fakehost/Lights.h"
#include "exporters/max/fakehost/fixtures/HostSceneFixture.h"

#include "core/TestUtils.h"
#include "sdk/KeyFrame.h"
#include "sdk/Rotation.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <tuple>

using namespace VeltraMax;
using namespace MaxSDK;

namespace
{

// Copies made by rotating about z by a quarter turn and moving, so that the product's order shows.
Matrix3 placed(float x, float y, float z, bool turned)
{
	Matrix3 m = translationMatrix(x, y, z);
	if(turned)
	{
		m.SetRow(0, Point3(0.f, 1.f, 0.f));
		m.SetRow(1, Point3(-1.f, 0.f, 0.f));
	}
	return m;
}

// What a model shows: which mesh, where (keyframe positions and rotation matrices, base
// rotation) and with which materials.
struct Shown
{
	const void* mesh;
	std::vector<double> placement;
	std::vector<std::string> materials;
};

std::vector<Shown> shownModels(Veltra::SceneNodeRoot& root)
{
	std::vector<Shown> out;
	for(auto it = root.getUIDTable().begin(); it != root.getUIDTable().end(); ++it)
	{
		const auto* model = dynamic_cast<const Veltra::SceneNodeModel*>(it->second.getPointer());
		if(!model)
			continue;
		Shown s;
		s.mesh = model->geometry.getPointer();
		for(const Veltra::KeyFrame& k : model->keyframes)
		{
			s.placement.insert(s.placement.end(), k.pos, k.pos + 3);
			s.placement.insert(s.placement.end(), k.matrix, k.matrix + 9);
		}
		if(const auto* rotation = dynamic_cast<const Veltra::MatrixRotation*>(model->rotation.getPointer()))
			s.placement.insert(s.placement.end(), rotation->matrix, rotation->matrix + 9);
		for(const Veltra::SceneNodeRef& m : model->materials)
			s.materials.push_back(m->getName().str());
		out.push_back(s);
	}
	return out;
}

// Matches each model of a to one of b with the same mesh and materials and a placement within
// tolerance; the mesh of a is mapped to b's through mesh_map.
void expectSameModels(Veltra::SceneNodeRoot& a, Veltra::SceneNodeRoot& b, const std::map<const void*, const void*>& mesh_map)
{
	std::vector<Shown> left = shownModels(a), right = shownModels(b);
	ASSERT_EQ(left.size(), right.size());
	for(const Shown& l : left)
	{
		const auto match = std::find_if(right.begin(), right.end(), [&](const Shown& r) {
			if(mesh_map.at(l.mesh) != r.mesh || l.materials != r.materials || l.placement.size() != r.placement.size())
				return false;
			for(size_t i = 0; i < l.placement.size(); ++i)
				if(std::abs(l.placement[i] - r.placement[i]) > 1e-6)
					return false;
			return true;
		});
		ASSERT_NE(match, right.end()) << "a model without counterpart";
		right.erase(match);
	}
}

class InstancerTest : public testing::Test
{
protected:
	void SetUp() override
	{
		preparePluginEnvironment(tmp);
		state().masterScale = 1.0;
		Instancer_Registry::instance().staticInterfaceCalled = false;
		instancerStaticInterface().calls = 0;
	}

	size_t modelCount(Scene& scene)
	{
		size_t n = 0;
		for(auto it = scene.root->getUIDTable().begin(); it != scene.root->getUIDTable().end(); ++it)
			n += it->second->getNodeType() == Veltra::SceneNodeType_Model;
		return n;
	}
	Instancer_Registry::Record& record(Scene& scene, INode* node) { return Instancer_Registry::instance().records(scene).at(node->GetHandle()); }

	TestUtils::TempDir tmp{ "veltramax_instancer" };
};

} // namespace

// Copies of two sources placed by an instancer equal, model by model, the same copies made as
// ordinary nodes of the sources' objects; a second instancer of a source shares its mesh.
TEST_F(InstancerTest, CopiesEqualOrdinaryInstancedNodes)
{
	HostMtl red("Red", Color(1.f, 0.f, 0.f)), blue("Blue", Color(0.f, 0.f, 1.f));
	TriObject* box = makeBox();
	TriObject* quad = makeBox();
	quad->GetMesh().setNumFaces(2);
	const Matrix3 instancer_tm = placed(1.f, 2.f, 3.f, true);
	struct Copy
	{
		int source;
		Matrix3 transform;
		Mtl* material;
	};
	const Copy copies[] = {
		{ 0, placed(5.f, 0.f, 0.f, false), &red },
		{ 1, placed(0.f, 5.f, 0.f, true), &blue },
		{ 0, placed(0.f, 0.f, 5.f, true), nullptr },
		{ 1, placed(-5.f, 0.f, 0.f, false), &red },
	};

	// The scene with the instancer.
	INode root;
	INode* sources[2] = { root.CreateChild("BoxSource"), root.CreateChild("QuadSource") };
	sources[0]->SetObjectRef(box);
	sources[1]->SetObjectRef(quad);
	sources[0]->SetMtl(&red);
	sources[1]->SetMtl(&blue);
	INode* instancer_node = root.CreateChild("Instancer");
	InstancerObject* instancer = new InstancerObject();
	instancer_node->SetObjectRef(instancer);
	instancer_node->SetNodeTM(0, instancer_tm);
	for(const Copy& c : copies)
		instancer->copies.push_back({ c.transform, sources[c.source], c.material });

	// The same copies as nodes of the sources' objects.
	INode plain_root;
	INode* plain_sources[2] = { plain_root.CreateChild("BoxSource"), plain_root.CreateChild("QuadSource") };
	plain_sources[0]->SetObjectRef(box);
	plain_sources[1]->SetObjectRef(quad);
	plain_sources[0]->SetMtl(&red);
	plain_sources[1]->SetMtl(&blue);
	for(const Copy& c : copies)
	{
		INode* n = plain_root.CreateChild("Copy");
		n->SetObjectRef(c.source == 0 ? static_cast<Object*>(box) : quad);
		n->SetNodeTM(0, c.transform * instancer_tm);
		if(c.material)
			n->SetMtl(c.material);
		else
			n->SetWireColor(0xCCCCCC);
	}

	{
		Scene scene, plain;
		for(Scene* s : { &scene, &plain })
		{
			s->begin();
			s->exportScene(s == &scene ? &root : &plain_root);
			s->update();
		}
		EXPECT_EQ(instancerStaticInterface().calls, 1);
		EXPECT_EQ(instancer->calls, (std::vector<std::string>{ "begin", "items", "end", "release" }));
		// The instancing node has no entry of its own.
		EXPECT_EQ(scene.nodeMap.count(instancer_node->GetHandle()), 0u);
		ASSERT_EQ(record(scene, instancer_node).instances.size(), 4u);
		EXPECT_EQ(record(scene, instancer_node).materials, (std::vector<AnimHandle>{ red.GetHandle(), blue.GetHandle() }));
		EXPECT_EQ(modelCount(scene), 6u);
		std::map<const void*, const void*> meshes;
		for(int i = 0; i < 2; ++i)
			meshes[scene.nodeMap.at(sources[i]->GetHandle()).models.at(0)->geometry.getPointer()] =
				plain.nodeMap.at(plain_sources[i]->GetHandle()).models.at(0)->geometry.getPointer();
		expectSameModels(*scene.root, *plain.root, meshes);
		for(Scene* s : { &scene, &plain })
			s->end();
	}

	// A second instancer of the box shares the box's one mesh; the static interface is not
	// called again.
	INode* second_node = root.CreateChild("Instancer2");
	InstancerObject* second = new InstancerObject();
	second_node->SetObjectRef(second);
	second->copies.push_back({ placed(0.f, 0.f, 9.f, false), sources[0], nullptr });
	Scene scene;
	scene.begin();
	scene.exportScene(&root);
	scene.update();
	EXPECT_EQ(instancerStaticInterface().calls, 1);
	const void* box_mesh = scene.nodeMap.at(sources[0]->GetHandle()).models.at(0)->geometry.getPointer();
	size_t on_box = 0;
	for(const Shown& s : shownModels(*scene.root))
		on_box += s.mesh == box_mesh;
	EXPECT_EQ(on_box, 1u + 2u + 1u);
	size_t meshes = 0;
	for(auto it = scene.root->getUIDTable().begin(); it != scene.root->getUIDTable().end(); ++it)
		meshes += it->second->getNodeType() == Veltra::SceneNodeType_Mesh;
	EXPECT_EQ(meshes, 2u);
	scene.end();
	EXPECT_TRUE(Instancer_Registry::instance().scenes.count(&scene) == 0);
}

// Records follow their items: counts shrinking and growing, removed sources, copies without
// material, light copies, and item lists that fail to come.
TEST_F(InstancerTest, RecordsFollowTheirItems)
{
	INode root;
	INode* source = root.CreateChild("Source");
	source->SetObjectRef(makeBox());
	INode* doomed = root.CreateChild("Doomed");
	doomed->SetObjectRef(makeBox());
	INode* lamp = root.CreateChild("Lamp");
	GenLight* light = new GenLight();
	lamp->SetObjectRef(light);
	lamp->Hide(TRUE); // only its copies shine
	INode* instancer_node = root.CreateChild("Instancer");
	InstancerObject* instancer = new InstancerObject();
	instancer_node->SetObjectRef(instancer);
	instancer->failing = true;
	for(int i = 0; i < 3; ++i)
		instancer->copies.push_back({ placed((float)i, 0.f, 0.f, false), source, nullptr });

	Scene scene;
	scene.begin();
	scene.exportScene(&root);
	scene.update();
	const size_t plain = modelCount(scene);
	// No items: nothing made, end and release called, and the record left dirty and retried.
	EXPECT_EQ(instancer->calls, (std::vector<std::string>{ "begin", "items", "end", "release" }));
	EXPECT_EQ(record(scene, instancer_node).flags & 1, 1);
	instancer->failing = false;
	scene.update();
	EXPECT_EQ(record(scene, instancer_node).flags & 1, 0);
	EXPECT_EQ(modelCount(scene), plain + 3);
	// A copy without material takes the grey wire-colour material.
	const Instancer_Registry::Slot& first = record(scene, instancer_node).instances.at(0);
	ASSERT_EQ(first.entry.models.size(), 1u);
	ASSERT_EQ(first.entry.models[0]->materials.size(), 1u);
	EXPECT_EQ(first.entry.models[0]->materials[0]->getName().str(), "Wire_Material_13421772");
	// A clean record is not asked again.
	instancer->calls.clear();
	scene.update();
	EXPECT_TRUE(instancer->calls.empty());

	// Shrinking tears down the surplus models; growing makes new ones.
	instancer->copies.resize(1);
	scene.onGeometryChanged(instancer_node->GetHandle());
	scene.update();
	EXPECT_EQ(modelCount(scene), plain + 1);
	EXPECT_EQ(record(scene, instancer_node).instances.size(), 1u);
	for(int i = 0; i < 3; ++i)
		instancer->copies.push_back({ placed(0.f, (float)i, 0.f, false), doomed, nullptr });
	scene.onGeometryChanged(instancer_node->GetHandle());
	scene.update();
	EXPECT_EQ(modelCount(scene), plain + 4);

	// The instancer loses a source that is then deleted: its slots drop at the next pass.
	for(int i = 1; i < 4; ++i)
		instancer->copies[i].node = nullptr;
	delete doomed;
	scene.onGeometryChanged(instancer_node->GetHandle());
	scene.update();
	EXPECT_EQ(record(scene, instancer_node).instances.size(), 1u);
	// The deleted node's own model went with its entry.
	EXPECT_EQ(modelCount(scene), plain - 1 + 1);

	// A light copy counts one emitter when its slot is made, not when it is rebuilt.
	const int emitters = scene.getEmitterCount();
	instancer->copies.resize(1);
	instancer->copies.push_back({ placed(0.f, 0.f, 1.f, false), lamp, nullptr });
	scene.onGeometryChanged(instancer_node->GetHandle());
	scene.update();
	EXPECT_EQ(scene.getEmitterCount(), emitters + 1);
	EXPECT_FALSE(record(scene, instancer_node).instances.back().entry.models.empty());
	scene.onTransformChanged(instancer_node->GetHandle());
	scene.update();
	EXPECT_EQ(scene.getEmitterCount(), emitters + 1);
	// A light that is off makes nothing.
	light->on = false;
	instancer->copies.push_back({ placed(0.f, 0.f, 2.f, false), lamp, nullptr });
	scene.onGeometryChanged(instancer_node->GetHandle());
	scene.update();
	EXPECT_EQ(scene.getEmitterCount(), emitters + 1);

	// A deleted instancer takes its copies along.
	const size_t copies = record(scene, instancer_node).instances.size();
	EXPECT_GT(copies, 0u);
	const AnimHandle handle = instancer_node->GetHandle();
	delete instancer_node;
	scene.update();
	EXPECT_EQ(Instancer_Registry::instance().records(scene).count(handle), 0u);
	EXPECT_EQ(modelCount(scene), plain - 1);
	scene.end();
}

// Transform and geometry changes of an instancer rebuild its record; a material change also
// rebuilds the materials its copies used; other handles answer false.
TEST_F(InstancerTest, ChangeHandOffs)
{
	HostMtl red("Red", Color(1.f, 0.f, 0.f));
	INode root;
	INode* source = root.CreateChild("Source");
	source->SetObjectRef(makeBox());
	INode* instancer_node = root.CreateChild("Instancer");
	InstancerObject* instancer = new InstancerObject();
	instancer_node->SetObjectRef(instancer);
	instancer->copies.push_back({ Matrix3(), source, &red });

	Scene scene;
	scene.begin();
	scene.exportScene(&root);
	scene.update();
	Instancer_Registry& registry = Instancer_Registry::instance();
	Instancer_Registry::Record& r = record(scene, instancer_node);
	const Veltra::SceneNodeModelRef model = r.instances.at(0).entry.models.at(0);
	ASSERT_EQ(model->keyframes.size(), 1u);
	EXPECT_NEAR(model->keyframes[0].pos[0], 0.0, 1e-9);

	// Moving the instancer moves its copies.
	instancer_node->SetNodeTM(0, translationMatrix(2.f, 0.f, 0.f));
	scene.onTransformChanged(instancer_node->GetHandle());
	EXPECT_EQ(r.flags & 1, 1);
	scene.update();
	ASSERT_EQ(r.instances.at(0).entry.models.size(), 1u);
	EXPECT_NEAR(r.instances.at(0).entry.models[0]->keyframes[0].pos[0], 2.0, 1e-6);

	// A material change rebuilds the copies' materials.
	Scene_Material& entry = scene.materialMap.at(red.GetHandle());
	ASSERT_TRUE(entry.validity.InInterval(scene.getTime()));
	red.diffuse = Color(0.f, 1.f, 0.f);
	scene.onMaterialChanged(instancer_node->GetHandle());
	EXPECT_FALSE(entry.validity.InInterval(scene.getTime()));
	EXPECT_EQ(r.flags & 1, 1);
	scene.update();
	EXPECT_TRUE(entry.validity.InInterval(scene.getTime()));
	// A used material without an entry is exported again.
	scene.materialMap.erase(red.GetHandle());
	EXPECT_TRUE(registry.materialChanged(scene, instancer_node->GetHandle()));
	EXPECT_EQ(scene.materialMap.count(red.GetHandle()), 1u);

	// Other handles: the source node, unknown handles, 0.
	for(AnimHandle h : { source->GetHandle(), red.GetHandle(), AnimHandle(0) })
	{
		EXPECT_FALSE(registry.nodeChanged(scene, h)) << h;
		EXPECT_FALSE(registry.materialChanged(scene, h)) << h;
	}
	scene.end();
}
