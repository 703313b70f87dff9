// The blend and the exit portal: their export with sub-materials present and missing, read
// back by the parser; the blend's amount, map switch and step flag; its viewport colour; the
// host's queries; the automatic rollout; saving, loading, cloning and resetting the block; and
// what every plug-in material shares (class names, the interface query, notifications).

#include "exporters/max/source/materials/VM_Blend.h"

#include "exporters/max/fakehost/AutoParamDlg.h"
#include "exporters/max/fakehost/SceneFile.h"
#include "exporters/max/source/testsupport/MaterialTestSupport.h"

#include "core/TestUtils.h"
#include "scene_io/SceneParser.h"

using namespace VeltraMax;
using namespace MaxSDK;
using namespace VeltraMax::MaterialTesting;

namespace
{

class BlendTest : public PluginMaterialTest
{
protected:
	VM_Blend* makeBlend(const char* name, Mtl* a, Mtl* b)
	{
		VM_Blend* blend = make<VM_Blend>(1, name);
		blend->SetSubMtl(0, a);
		blend->SetSubMtl(1, b);
		return blend;
	}

	TestUtils::TempDir tmp{ "veltramax_blend" };
};

const Veltra::BlendMaterial* blendOf(const Veltra::SceneNodeMaterialRef& node)
{
	return node.isNull() ? nullptr : dynamic_cast<const Veltra::BlendMaterial*>(node->material.getPointer());
}

double blendConstant(const Veltra::DisplacementParamRef& p)
{
	const auto* c = dynamic_cast<const Veltra::ConstantDisplacementParam*>(p.getPointer());
	return c ? c->value : NAN;
}

} // namespace

// With both sub-materials, one of them or none: the blend references the sub-materials' nodes
// or the fallback, or becomes the fallback as a whole (which keeps its name); the exit portal
// exports the same material whatever the scene holds. The parsed scene holds the same.
TEST_F(BlendTest, ExportTableWithSubMaterialsPresentAndMissing)
{
	struct Case
	{
		const char* name;
		bool a, b;
		const char* first;
		const char* second; // null: the blend is the fallback itself
	};
	const Case cases[] = {
		{ "Both", true, true, "Red", "Green" },
		{ "OnlyB", false, true, "Invalid_Material", "Green" },
		{ "OnlyA", true, false, "Red", "Invalid_Material" },
		{ "Neither", false, false, nullptr, nullptr },
	};
	const Veltra::SceneNodeMaterialRef fallback = scene.getInvalidMaterial();
	VM_Blend* neither = nullptr;
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		VM_Blend* blend = makeBlend(c.name, c.a ? red : nullptr, c.b ? green : nullptr);
		const Veltra::SceneNodeMaterialRef node = exported(blend);
		if(!c.first)
		{
			EXPECT_EQ(node, fallback);
			neither = blend;
			continue;
		}
		const Veltra::BlendMaterial* m = blendOf(node);
		ASSERT_NE(m, nullptr);
		EXPECT_EQ(node->getName().str(), c.name);
		EXPECT_EQ(m->a_mat, Veltra::SceneNodeRef(c.a ? exported(red) : fallback));
		EXPECT_EQ(m->b_mat, Veltra::SceneNodeRef(c.b ? exported(green) : fallback));
		EXPECT_FALSE(m->step_blend);
		EXPECT_DOUBLE_EQ(blendConstant(m->blend), 0.5);
		EXPECT_FALSE(blend->isEmitter());
	}
	EXPECT_EQ(fallback->getName().str(), "Invalid_Material");
	EXPECT_NE(dynamic_cast<const Veltra::DiffuseMaterial*>(fallback->material.getPointer()), nullptr);

	// The blend that was the fallback gains a sub-material: exported again, it gets a node of its
	// own, and the fallback stays as it was.
	ASSERT_NE(neither, nullptr);
	neither->SetSubMtl(1, green);
	Scene_Material& entry = scene.materialMap[neither->GetHandle()];
	entry.validity.SetEmpty();
	entry.update(scene, neither);
	ASSERT_NE(entry.node, fallback);
	EXPECT_EQ(entry.node->getName().str(), "Neither");
	ASSERT_NE(blendOf(entry.node), nullptr);
	EXPECT_EQ(blendOf(entry.node)->b_mat, Veltra::SceneNodeRef(exported(green)));
	EXPECT_EQ(fallback->getName().str(), "Invalid_Material");
	EXPECT_NE(dynamic_cast<const Veltra::DiffuseMaterial*>(fallback->material.getPointer()), nullptr);
	neither->SetSubMtl(1, nullptr);
	entry.validity.SetEmpty();
	entry.update(scene, neither);
	EXPECT_EQ(entry.node, fallback);

	// The exit portal, alone in a scene and beside the blends.
	VM_ExitPortal* portal = make<VM_ExitPortal>(4, "Portal");
	const Veltra::SceneNodeMaterialRef portal_node = exported(portal);
	ASSERT_FALSE(portal_node.isNull());
	EXPECT_NE(dynamic_cast<const Veltra::ExitPortalMaterial*>(portal_node->material.getPointer()), nullptr);
	EXPECT_FALSE(portal->isEmitter());
	RecordingScene alone;
	Veltra::SceneNodeMaterialRef lone = new Veltra::SceneNodeMaterial();
	alone.getRootNode()->addNode(lone);
	EXPECT_TRUE(portal->buildMaterial(lone, alone));
	EXPECT_NE(dynamic_cast<const Veltra::ExitPortalMaterial*>(lone->material.getPointer()), nullptr);
	EXPECT_TRUE(alone.calls.empty());

	Reference<Veltra::SceneNodeRoot> back;
	std::map<std::string, const Veltra::Material*> read = writeAndParse(scene, tmp.path(), tmp.file("blends.vls"), back);
	ASSERT_FALSE(back.isNull());
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		if(!c.first)
		{
			EXPECT_EQ(read.count(c.name), 0u);
			continue;
		}
		ASSERT_EQ(read.count(c.name), 1u);
		const auto* m = dynamic_cast<const Veltra::BlendMaterial*>(read[c.name]);
		ASSERT_NE(m, nullptr);
		EXPECT_EQ(referencedName(*back, m->a_mat, m->a_mat_uid), c.first);
		EXPECT_EQ(referencedName(*back, m->b_mat, m->b_mat_uid), c.second);
	}
	ASSERT_EQ(read.count("Portal"), 1u);
	EXPECT_EQ(read["Portal"]->getTypeName().str(), "exit_portal");
	ASSERT_EQ(read.count("Invalid_Material"), 1u);
	EXPECT_EQ(read["Invalid_Material"]->getTypeName().str(), "diffuse");
}

// The amount goes out as the blend parameter's constant; the step switch sets the step flag and
// the amount still goes out; a set map takes part only while its switch is on, and the host's
// sub-map query follows the switch.
TEST_F(BlendTest, AmountMapSwitchAndStep)
{
	VM_Blend* blend = makeBlend("Blend", red, green);
	IParamBlock2& pb = *blend->pblock;
	pb.SetValue(blend_amount, 0, 0.25f);
	pb.SetValue(blend_step, 0, 1);
	Veltra::SceneNodeMaterialRef node = exported(blend);
	const Veltra::BlendMaterial* m = blendOf(node);
	ASSERT_NE(m, nullptr);
	EXPECT_TRUE(m->step_blend);
	EXPECT_DOUBLE_EQ(blendConstant(m->blend), 0.25);
	const ParamCall* call = scene.callFor(&m->blend);
	ASSERT_NE(call, nullptr);
	EXPECT_EQ(call->map, nullptr);
	EXPECT_FLOAT_EQ(call->amount, 1.f);

	const struct
	{
		int on;
		bool exported;
	} rows[] = { { 1, true }, { 0, false } };
	for(const auto& row : rows)
	{
		SCOPED_TRACE(row.on);
		blend->SetSubTexmap(7, &map); // every slot is the blend map
		EXPECT_EQ(pb.GetTexmap(blend_map), &map);
		pb.SetValue(blend_map_on, 0, row.on);
		EXPECT_EQ(blend->SubTexmapOn(0), row.on);
		EXPECT_EQ(blend->GetSubTexmap(0), &map);
		Veltra::SceneNodeMaterialRef built = new Veltra::SceneNodeMaterial();
		scene.getRootNode()->addNode(built);
		scene.calls.clear();
		ASSERT_TRUE(blend->buildMaterial(built, scene));
		const Veltra::BlendMaterial* b = blendOf(built);
		ASSERT_NE(b, nullptr);
		EXPECT_EQ(dynamic_cast<const Veltra::TextureDisplacementParam*>(b->blend.getPointer()) != nullptr, row.exported);
		ASSERT_EQ(scene.calls.size(), 1u);
		EXPECT_EQ(scene.calls[0].map, row.exported ? &map : nullptr);
		EXPECT_FLOAT_EQ(scene.calls[0].value, 0.25f);
	}
}

// (1 - a) A + a B with the amount at the last update; one sub-material gives its colour, none
// black; the shade follows; ambient and specular black, no shininess. The exit portal is black.
TEST_F(BlendTest, ViewportColourInterpolatesTheSubMaterials)
{
	VM_Blend* blend = makeBlend("Blend", red, green);
	const Color a = red->GetDiffuse(), b = green->GetDiffuse();
	for(const float w : { 0.f, 0.3f, 0.5f, 1.f })
	{
		SCOPED_TRACE(w);
		blend->pblock->SetValue(blend_amount, 0, w);
		Interval valid = FOREVER;
		blend->Update(0, valid);
		const Color c = blend->GetDiffuse();
		EXPECT_NEAR(c.r, (1 - w) * a.r + w * b.r, 1e-6);
		EXPECT_NEAR(c.g, (1 - w) * a.g + w * b.g, 1e-6);
		EXPECT_NEAR(c.b, (1 - w) * a.b + w * b.b, 1e-6);
		ShadeContext sc;
		blend->Shade(sc);
		EXPECT_EQ(sc.out.c, c);
	}
	const Color black(0.f, 0.f, 0.f);
	EXPECT_EQ(blend->GetAmbient(), black);
	EXPECT_EQ(blend->GetSpecular(), black);
	EXPECT_EQ(blend->GetShininess(), 0.f);
	EXPECT_EQ(blend->GetShinStr(), 0.f);
	EXPECT_EQ(makeBlend("OnlyA", red, nullptr)->GetDiffuse(), a);
	EXPECT_EQ(makeBlend("OnlyB", nullptr, green)->GetDiffuse(), b);
	EXPECT_EQ(makeBlend("None", nullptr, nullptr)->GetDiffuse(), black);
	EXPECT_EQ(make<VM_ExitPortal>(4, "Portal")->GetDiffuse(), black);
}

// Names, counts and slots the host asks for; the interface query; the rollout; notifications.
TEST_F(BlendTest, HostQueriesAndNotifications)
{
	VM_Blend* blend = makeBlend("Blend", red, green);
	VM_ExitPortal* portal = make<VM_ExitPortal>(4, "Portal");
	MSTR name;
	blend->GetClassName(name);
	EXPECT_EQ(name.str(), "Veltra Blend");
	portal->GetClassName(name);
	EXPECT_EQ(name.str(), "Veltra Exit Portal");
	EXPECT_EQ(blend->ClassID(), classDescriptor(1)->ClassID());
	EXPECT_EQ(portal->ClassID(), classDescriptor(4)->ClassID());
	EXPECT_EQ(classDescriptor(1)->Category(), std::string("Veltra"));
	for(VM_MtlBase* m : std::initializer_list<VM_MtlBase*>{ blend, portal })
	{
		EXPECT_EQ(m->GetInterface((ULONG)VM_MATERIAL_INTERFACE_ID), static_cast<VM_Material_Interface*>(m));
		EXPECT_EQ(m->GetInterface((ULONG)VM_TEXMAP_INTERFACE_ID), nullptr);
	}
	EXPECT_EQ(blend->NumRefs(), 1);
	EXPECT_EQ(blend->SubAnimName(0).str(), "Parameters");
	EXPECT_EQ(blend->GetParamBlockByID(0), blend->pblock);
	EXPECT_EQ(blend->NumSubMtls(), 2);
	EXPECT_EQ(blend->GetSubMtl(0), red);
	EXPECT_EQ(blend->GetSubMtl(1), green);
	EXPECT_EQ(blend->GetSubMtlSlotName(0).str(), "Material A");
	EXPECT_EQ(blend->GetSubMtlSlotName(1).str(), "Material B");
	EXPECT_EQ(blend->NumSubTexmaps(), 1);
	EXPECT_EQ(blend->GetSubTexmapSlotName(0).str(), "Blend map");
	EXPECT_EQ(portal->NumRefs(), 0);
	EXPECT_EQ(portal->NumSubMtls(), 0);
	EXPECT_EQ(portal->NumSubTexmaps(), 0);
	EXPECT_EQ(portal->NumParamBlocks(), 0);
	EXPECT_TRUE(portal->Validity(0).InInterval(123456));
	EXPECT_EQ(portal->CreateParamDlg(nullptr, nullptr), nullptr);

	// One automatic rollout, refreshed when a parameter changes.
	MaterialEditor editor;
	editor.show(blend);
	auto* dlg = dynamic_cast<IAutoMParamDlg*>(editor.dialog);
	ASSERT_NE(dlg, nullptr);
	ASSERT_EQ(dlg->GetMaps().size(), 1u);
	IParamMap2* rollout = dlg->GetMaps()[0];
	EXPECT_EQ(rollout->GetDialogID(), 128);
	EXPECT_EQ(rollout->GetTitle(), "Parameters");
	ASSERT_NE(rollout->control(578), nullptr);
	EXPECT_EQ(rollout->control(578)->text, "Red");
	ASSERT_NE(rollout->control(580), nullptr);
	blend->pblock->SetValue(blend_amount, 0, 0.75f);
	EXPECT_FLOAT_EQ(rollout->control(580)->value, 0.75f);
	editor.close();
	EXPECT_TRUE(materialEditorRollouts().empty());

	// Updates keep the block's validity until a change; the change sets the host's flag.
	EXPECT_TRUE(blend->Validity(0).Empty());
	Interval valid = FOREVER;
	blend->Update(5, valid);
	EXPECT_TRUE(blend->Validity(0).InInterval(5));
	EXPECT_TRUE(valid.InInterval(5));
	blend->SetMtlFlag(MTL_CHANGED_FLAG, FALSE);
	blend->pblock->SetValue(blend_step, 0, 1);
	EXPECT_NE(blend->TestMtlFlag(MTL_CHANGED_FLAG), 0);
	EXPECT_TRUE(blend->Validity(0).Empty());
	PartID part = 0;
	EXPECT_EQ(blend->NotifyRefChanged(FOREVER, blend->pblock, part, REFMSG_CHANGE + 1, TRUE), REF_DONTCARE);
	EXPECT_EQ(portal->NotifyRefChanged(FOREVER, nullptr, part, REFMSG_CHANGE, TRUE), REF_SUCCEED);
	EXPECT_NE(portal->TestMtlFlag(MTL_CHANGED_FLAG), 0);
}

// Every parameter survives saving and loading and cloning; a reset restores the defaults.
TEST_F(BlendTest, SaveLoadCloneAndResetKeepTheBlock)
{
	VM_Blend* blend = make<VM_Blend>(1, "Edited");
	const std::vector<std::string> defaults = blockValues(*blend->pblock);
	map.SetName("Amounts");
	setEveryParam(*blend->pblock, red, &map);
	const std::vector<std::string> edited = blockValues(*blend->pblock);
	for(size_t i = 0; i < edited.size(); ++i)
		EXPECT_NE(edited[i], defaults[i]);
	VM_ExitPortal* portal = make<VM_ExitPortal>(4, "Portal");

	registerClass(classDescriptor(1));
	registerClass(classDescriptor(3));
	registerClass(classDescriptor(4));
	const std::string path = tmp.file("blend.max");
	std::string error;
	ASSERT_TRUE(saveSceneFile(path, { blend, portal }, error)) << error;
	std::vector<ReferenceTarget*> loaded;
	ASSERT_TRUE(loadSceneFile(path, loaded, error)) << error;
	ASSERT_EQ(loaded.size(), 2u);
	auto* back = dynamic_cast<VM_Blend*>(loaded[0]);
	auto* portal_back = dynamic_cast<VM_ExitPortal*>(loaded[1]);
	ASSERT_NE(back, nullptr);
	ASSERT_NE(portal_back, nullptr);
	keeper.keep(back);
	keeper.keep(portal_back);
	EXPECT_EQ(back->GetName().str(), "Edited");
	EXPECT_EQ(portal_back->GetName().str(), "Portal");
	EXPECT_EQ(blockValues(*back->pblock), edited);

	RemapDir remap;
	auto* copy = keeper.keep(static_cast<VM_Blend*>(back->Clone(remap)));
	ASSERT_NE(copy->pblock, back->pblock);
	EXPECT_EQ(copy->GetName().str(), "Edited");
	EXPECT_EQ(blockValues(*copy->pblock), edited);
	RemapDir portal_remap;
	auto* portal_copy = keeper.keep(static_cast<VM_ExitPortal*>(portal->Clone(portal_remap)));
	EXPECT_EQ(portal_copy->GetName().str(), "Portal");
	EXPECT_EQ(portal_copy->NumRefs(), 0);
	copy->Reset();
	EXPECT_EQ(blockValues(*copy->pblock), defaults);
	EXPECT_EQ(blockValues(*back->pblock), edited);
	portal_copy->Reset();
}

// The host's track view under the blend: its block "Parameters", then the two materials and the
// map as tracks of their own (the materials' tracks are the materials), and the animatable
// amount as a value track.
TEST_F(BlendTest, SubMaterialsAndMapAreTracksOfTheirOwn)
{
	VM_Blend* blend = makeBlend("Blend", red, green);
	ASSERT_EQ(blend->NumSubs(), 1);
	EXPECT_EQ(blend->SubAnimName(0).str(), "Parameters");
	Animatable* block = blend->SubAnim(0);
	ASSERT_NE(block, nullptr);
	std::vector<std::string> names;
	for(int i = 0; i < block->NumSubs(); ++i)
		names.push_back(block->SubAnimName(i).str());
	EXPECT_EQ(names, (std::vector<std::string>{ "Material A", "Material B", "Blend amount", "Blend map" }));
	EXPECT_EQ(block->SubAnim(0), static_cast<Animatable*>(red));
	EXPECT_EQ(block->SubAnim(1), static_cast<Animatable*>(green));
	EXPECT_EQ(block->SubAnim(2), nullptr);
	EXPECT_EQ(block->SubAnim(3), nullptr);
	blend->SetSubMtl(1, nullptr);
	EXPECT_EQ(block->SubAnim(1), nullptr);
}
