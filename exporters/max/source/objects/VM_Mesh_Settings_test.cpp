// The mesh-options modifier: its block (ranges, defaults, the switch that enables the
// subdivision controls), its modifier answers, and its export through the object-mesh
// extraction: every model node the object makes gets the mask name, and its mesh node the
// subdivision settings, as the scene parser reads them back.

#include "exporters/max/source/objects/VM_Mesh_Settings.h"

#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/export/Scene.h"
#include "exporters/max/source/testsupport/TestScenes.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/Materials.h"
#include "exporters/max/fakehost/Node.h"
#include "exporters/max/fakehost/ParamMaps.h"
#include "exporters/max/fakehost/StandardMaterial.h"

#include "core/TestUtils.h"
#include "scene_io/SceneParser.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeSphere.h"

#include <gtest/gtest.h>

#include <map>

using namespace VeltraMax;
using namespace MaxSDK;

namespace
{

// The unit cube as six quads.
PolyObject* makeBox()
{
	PolyObject* box = new PolyObject();
	for(int i = 0; i < 8; ++i)
		box->mm.NewVert(Point3((i & 1) ? 1.f : -1.f, (i & 2) ? 1.f : -1.f, (i & 4) ? 1.f : -1.f));
	const int quads[6][4] = { { 0, 2, 3, 1 }, { 4, 5, 7, 6 }, { 0, 1, 5, 4 }, { 2, 6, 7, 3 }, { 0, 4, 6, 2 }, { 1, 3, 7, 5 } };
	for(int f = 0; f < 6; ++f)
		box->mm.NewFace(4, quads[f], 1, (MtlID)(f % 2));
	return box;
}

class MeshSettingsTest : public testing::Test
{
protected:
	void SetUp() override { state().reset(); }

	VM_Mesh_Settings* make() { return static_cast<VM_Mesh_Settings*>(static_cast<ReferenceTarget*>(classDescriptor(15)->Create(FALSE))); }

	TestUtils::TempDir tmp{ "veltramax_mesh_settings" };
};

} // namespace

// A new modifier holds the nine defaults as single-precision values; floats keep their ranges
// and the switch names the seven subdivision controls it enables.
TEST_F(MeshSettingsTest, NewModifierHoldsItsDefaults)
{
	VM_Mesh_Settings* m = make();
	ASSERT_NE(m, nullptr);
	IParamBlock2* pb = m->pblock;
	ASSERT_NE(pb, nullptr);
	EXPECT_EQ(pb->GetInt(ms_max_num_subdivisions), 4);
	EXPECT_EQ(pb->GetFloat(ms_subdivide_pixel_threshold), 4.f);
	EXPECT_EQ(pb->GetFloat(ms_subdivide_curvature_threshold), 0.1f);
	EXPECT_EQ(pb->GetFloat(ms_displacement_error_threshold), 0.1f);
	EXPECT_EQ(pb->GetInt(ms_view_dependent_subdivision), 0);
	EXPECT_EQ(pb->GetInt(ms_subdivision_smoothing), 1);
	EXPECT_EQ(pb->GetInt(ms_num_smoothings), 2);
	EXPECT_EQ(pb->GetInt(ms_enable_subdiv), 0);
	EXPECT_STREQ(pb->GetStr(ms_object_mask), "");

	const ParamBlockDesc2* d = pb->GetDesc();
	const char* names[] = { "max_num_subdivisions", "subdivide_pixel_threshold", "subdivide_curvature_threshold",
		"displacement_error_threshold", "view_dependent_subdivision", "subdivision_smoothing", "num_smoothings", "enable_subdiv", "object_mask" };
	ASSERT_EQ(d->Count(), 9);
	for(int i = 0; i < 9; ++i)
	{
		EXPECT_EQ(d->params[i].id, i);
		EXPECT_EQ(d->params[i].int_name.ToUTF8(), names[i]);
		EXPECT_FALSE(d->params[i].flags & P_ANIMATABLE);
		EXPECT_TRUE(d->params[i].flags & P_RESET_DEFAULT);
	}
	EXPECT_EQ(d->GetParamDef(ms_subdivide_curvature_threshold)->range_high.f, 6.28f);
	EXPECT_EQ(d->GetParamDef(ms_displacement_error_threshold)->range_high.f, 1000.f);
	EXPECT_EQ(d->GetParamDef(ms_max_num_subdivisions)->range_high.i, 32);
	EXPECT_EQ(d->GetParamDef(ms_enable_subdiv)->enable_ctrls.size(), 7u);

	// The modifier asks and changes nothing of the pipeline.
	EXPECT_EQ(m->ChannelsUsed(), 0u);
	EXPECT_EQ(m->ChannelsChanged(), 0u);
	EXPECT_EQ(m->InputType(), defObjectClassID);
	EXPECT_FALSE(m->ChangeTopology());
	EXPECT_EQ(m->SuperClassID(), OSM_CLASS_ID);
	EXPECT_EQ(m->ClassID(), Class_ID(0x777D3D37, 0x7D197173));
	EXPECT_EQ(m->GetObjectName().ToUTF8(), "Veltra Mesh Options");
	EXPECT_NE(m->GetInterface((ULONG)VM_MODIFIER_INTERFACE_ID), nullptr);
	m->DeleteThis();
}

// The command panel shows the "Parameters" rollout of dialog 145 while the modifier is edited;
// a clone keeps all nine values in a block of its own.
TEST_F(MeshSettingsTest, EditingAndCloning)
{
	VM_Mesh_Settings* m = make();
	m->BeginEditParams(nullptr, 0);
	ASSERT_EQ(commandPanelRollouts().size(), 1u);
	EXPECT_EQ(commandPanelRollouts()[0]->GetDialogID(), 145);
	EXPECT_EQ(commandPanelRollouts()[0]->GetTitle(), "Parameters");
	m->EndEditParams(nullptr, 0);
	EXPECT_TRUE(commandPanelRollouts().empty());

	IParamBlock2* pb = m->pblock;
	pb->SetValue(ms_max_num_subdivisions, 0, 7);
	pb->SetValue(ms_subdivide_pixel_threshold, 0, 2.5f);
	pb->SetValue(ms_subdivide_curvature_threshold, 0, 0.3f);
	pb->SetValue(ms_displacement_error_threshold, 0, 0.02f);
	pb->SetValue(ms_view_dependent_subdivision, 0, 1);
	pb->SetValue(ms_subdivision_smoothing, 0, 0);
	pb->SetValue(ms_num_smoothings, 0, 5);
	pb->SetValue(ms_enable_subdiv, 0, 1);
	pb->SetValue(ms_object_mask, 0, "glass");
	RemapDir remap;
	VM_Mesh_Settings* copy = static_cast<VM_Mesh_Settings*>(m->Clone(remap));
	ASSERT_NE(copy, nullptr);
	ASSERT_NE(copy->pblock, nullptr);
	EXPECT_NE(copy->pblock, pb);
	for(int id = 0; id < 8; ++id)
	{
		if(pb->GetDesc()->GetParamDef(id)->type == TYPE_FLOAT)
			EXPECT_EQ(copy->pblock->GetFloat(id), pb->GetFloat(id)) << id;
		else
			EXPECT_EQ(copy->pblock->GetInt(id), pb->GetInt(id)) << id;
	}
	EXPECT_STREQ(copy->pblock->GetStr(ms_object_mask), "glass");
	copy->DeleteThis();
	m->DeleteThis();
}

// An object with two materials, instanced by two nodes and carrying the modifier under a
// plain one: every model node of the export gets the mask and its mesh the settings, as the
// scene file says when parsed back; the host mesh keeps its faces.
TEST_F(MeshSettingsTest, EveryModelOfTheObjectGetsTheOptions)
{
	struct Case
	{
		const char* name;
		bool enabled;
	};
	for(const Case c : { Case{ "defaults", false }, Case{ "enabled table", true } })
	{
		SCOPED_TRACE(c.name);
		state().reset();
		PolyObject* box = makeBox();
		IDerivedObject* derived = CreateDerivedObject(box);
		VM_Mesh_Settings* options = make();
		derived->AddModifier(new Modifier());
		derived->AddModifier(options);
		options->pblock->SetValue(ms_object_mask, 0, "crate");
		if(c.enabled)
		{
			options->pblock->SetValue(ms_enable_subdiv, 0, 1);
			options->pblock->SetValue(ms_max_num_subdivisions, 0, 6);
			options->pblock->SetValue(ms_subdivide_pixel_threshold, 0, 1.5f);
			options->pblock->SetValue(ms_num_smoothings, 0, 3);
			options->pblock->SetValue(ms_view_dependent_subdivision, 0, 1);
		}
		MultiMtl* multi = new MultiMtl();
		multi->SetNumSubMtls(2);
		Mtl* red = new StdMat2();
		Mtl* green = new StdMat2();
		red->diffuse = Color(0.8f, 0.1f, 0.1f);
		green->diffuse = Color(0.1f, 0.8f, 0.1f);
		multi->SetSubMtl(0, red);
		multi->SetSubMtl(1, green);
		INode world;
		INode* a = new INode();
		INode* b = new INode();
		a->SetName("CrateA");
		b->SetName("CrateB");
		a->SetObjectRef(derived);
		b->SetObjectRef(derived);
		a->SetMtl(multi);
		b->SetMtl(multi);
		world.AttachChild(a);
		world.AttachChild(b);

		Scene scene;
		makeBareScene(scene, 1.0);
		scene.exportScene(&world);
		scene.update();

		const std::string path = tmp.file(std::string("crates_") + (c.enabled ? "on" : "off") + ".vls");
		scene.getRootNode()->writeToXMLFile(Veltra::String(path.c_str()), true, nullptr);
		Reference<Veltra::SceneNodeRoot> back = SceneParser().parseSceneFile(tmp.path(), path);
		ASSERT_FALSE(back.isNull());
		std::map<std::string, const Veltra::SceneNodeMesh*> meshes;
		for(const auto& entry : back->getUIDTable())
			if(const auto* mesh = dynamic_cast<const Veltra::SceneNodeMesh*>(entry.second.getPointer()))
				meshes[mesh->getName().str()] = mesh;
		int models = 0;
		for(const auto& entry : back->getUIDTable())
		{
			const auto* model = dynamic_cast<const Veltra::SceneNodeModel*>(entry.second.getPointer());
			if(!model)
				continue;
			++models;
			SCOPED_TRACE(model->getName().str());
			EXPECT_EQ(model->mask_name.str(), "crate");
			const Veltra::SceneNode* geometry = model->geometry.nonNull() ? model->geometry.getPointer()
				: back->getNodeForUID(model->geometry_uid);
			const auto* mesh = dynamic_cast<const Veltra::SceneNodeMesh*>(geometry);
			ASSERT_NE(mesh, nullptr);
			if(c.enabled)
			{
				EXPECT_EQ(mesh->max_num_subdivisions, 6);
				EXPECT_EQ(mesh->subdivide_pixel_threshold, 1.5);
				EXPECT_EQ(mesh->subdivide_curvature_threshold, (double)0.1f);
				EXPECT_EQ(mesh->displacement_error_threshold, (double)0.1f);
				EXPECT_TRUE(mesh->subdivision_smoothing);
				EXPECT_TRUE(mesh->view_dependent_subdivision);
				EXPECT_EQ(mesh->num_smoothings, 3);
			}
			else
			{
				// Off: no subdivision, the rest as a new mesh node has it.
				const Veltra::SceneNodeMesh fresh;
				EXPECT_EQ(mesh->max_num_subdivisions, 0);
				EXPECT_EQ(mesh->subdivide_pixel_threshold, fresh.subdivide_pixel_threshold);
				EXPECT_EQ(mesh->subdivide_curvature_threshold, fresh.subdivide_curvature_threshold);
				EXPECT_EQ(mesh->displacement_error_threshold, fresh.displacement_error_threshold);
				EXPECT_EQ(mesh->num_smoothings, fresh.num_smoothings);
			}
		}
		EXPECT_EQ(models, 2);
		EXPECT_EQ(box->mm.FNum(), 6);
		EXPECT_EQ(box->mm.VNum(), 8);
		scene.end();
	}
}

// Geometry other than a mesh gets the mask only; a node that is not a model is left alone; the
// modify operation leaves the host object as it is.
TEST_F(MeshSettingsTest, OtherGeometryGetsTheMaskOnly)
{
	VM_Mesh_Settings* m = make();
	m->pblock->SetValue(ms_enable_subdiv, 0, 1);
	m->pblock->SetValue(ms_object_mask, 0, "ball");
	Scene scene;
	makeBareScene(scene, 1.0);

	Veltra::SceneNodeModelRef model = new Veltra::SceneNodeModel();
	model->geometry = new Veltra::SceneNodeSphere();
	Veltra::SceneNodeRef node = model;
	m->modifyNode(node, scene);
	EXPECT_EQ(model->mask_name.str(), "ball");

	Veltra::SceneNodeRef mesh = new Veltra::SceneNodeMesh();
	m->modifyNode(mesh, scene);
	EXPECT_EQ(static_cast<Veltra::SceneNodeMesh&>(*mesh).max_num_subdivisions, 0);

	PolyObject* box = makeBox();
	ObjectState os(box);
	ModContext mc;
	m->ModifyObject(0, mc, &os, nullptr);
	EXPECT_EQ(os.obj, box);
	EXPECT_EQ(box->mm.FNum(), 6);
	box->DeleteThis();
	m->DeleteThis();
}
