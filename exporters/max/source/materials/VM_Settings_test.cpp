// The settings material: its block and sub-material slot, cloning, and its export: the base
// material built into its node with the two flags on it, the base's own node without them, and
// whether it emits as the base answers.

#include "exporters/max/source/materials/VM_Settings.h"

#include "exporters/max/source/testsupport/MaterialTestSupport.h"

#include "exporters/max/fakehost/StandardMaterial.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

using namespace VeltraMax;
using namespace VeltraMax::MaterialTesting;
using namespace MaxSDK;

namespace
{

class SettingsTest : public PluginMaterialTest
{
protected:
	VM_Settings* makeSettings(const char* name) { return make<VM_Settings>(6, name); }
	// A general material emitting with positive intensity.
	Mtl* makeEmitter(const char* name)
	{
		VM_Material* m = static_cast<VM_Material*>(makeDiffuse(name, Color(0.7f, 0.7f, 0.7f)));
		m->pblock->SetValue(mtl_emission_on, 0, 1);
		m->pblock->SetValue(mtl_emission_intensity, 0, 50.f);
		return m;
	}

	TestUtils::TempDir tmp{ "veltramax_settings" };
};

} // namespace

// A new settings material has no base, both flags off and emits nothing; its one slot is the
// base whatever the index.
TEST_F(SettingsTest, NewMaterialAndItsSlot)
{
	VM_Settings* s = makeSettings("Settings");
	ASSERT_NE(s, nullptr);
	EXPECT_EQ(s->pblock->GetMtl(settings_base_material), nullptr);
	EXPECT_EQ(s->pblock->GetInt(settings_backface_emit), 0);
	EXPECT_EQ(s->pblock->GetInt(settings_shadow_catcher), 0);
	EXPECT_FALSE(s->isEmitter());
	EXPECT_EQ(s->NumSubMtls(), 1);
	EXPECT_EQ(s->GetSubMtlSlotName(0).ToUTF8(), "Base material");
	EXPECT_EQ(s->GetSubMtlSlotName(1).ToUTF8(), "Base material");
	s->SetSubMtl(1, red);
	EXPECT_EQ(s->pblock->GetMtl(settings_base_material), red);
	EXPECT_EQ(s->GetSubMtl(0), red);
	EXPECT_EQ(s->GetSubMtl(1), red);
	EXPECT_EQ(s->GetDiffuse().r, 0.f);
	EXPECT_EQ(s->ClassID(), Class_ID(0x20B61860, 0x514F452C));
	EXPECT_NE(s->GetInterface((ULONG)VM_MATERIAL_INTERFACE_ID), nullptr);
}

// An emitting general material as base: the settings node holds the base's material with the
// chosen flags, the base's own node holds its own without them, and both emit.
TEST_F(SettingsTest, ExportsTheBaseWithTheFlags)
{
	Mtl* lamp = makeEmitter("Lamp");
	VM_Settings* s = makeSettings("LampSettings");
	s->SetSubMtl(0, lamp);
	s->pblock->SetValue(settings_shadow_catcher, 0, 1);
	s->pblock->SetValue(settings_backface_emit, 0, 0);
	EXPECT_TRUE(s->isEmitter());

	Veltra::SceneNodeMaterialRef own = exported(lamp);
	Veltra::SceneNodeMaterialRef node = exported(s);
	ASSERT_FALSE(node.isNull());
	ASSERT_FALSE(own.isNull());
	ASSERT_NE(node.getPointer(), own.getPointer());
	EXPECT_EQ(node->getName().str(), "LampSettings");
	const auto* material = dynamic_cast<const Veltra::DiffuseMaterial*>(node->material.getPointer());
	ASSERT_NE(material, nullptr);
	EXPECT_TRUE(material->shadow_catcher);
	EXPECT_FALSE(material->backface_emit);
	EXPECT_FALSE(material->emission.isNull());
	expectRGB(rgbOf(material->albedo), 0.7, 0.7, 0.7);
	EXPECT_FALSE(own->material->shadow_catcher);
	EXPECT_FALSE(own->material->backface_emit);
	EXPECT_FALSE(own->material->emission.isNull());

	// Written and read back, the flags are the settings node's alone.
	Reference<Veltra::SceneNodeRoot> back;
	auto read = writeAndParse(scene, tmp.path(), tmp.file("settings.vls"), back);
	ASSERT_TRUE(read.count("LampSettings") && read.count("Lamp"));
	EXPECT_TRUE(read["LampSettings"]->shadow_catcher);
	EXPECT_FALSE(read["Lamp"]->shadow_catcher);
}

// The flags follow the switches in every combination; without a base the node keeps the
// material it holds.
TEST_F(SettingsTest, FlagsWithoutABase)
{
	for(int flags = 0; flags < 4; ++flags)
	{
		SCOPED_TRACE(flags);
		VM_Settings* s = makeSettings("Bare");
		s->pblock->SetValue(settings_backface_emit, 0, flags & 1);
		s->pblock->SetValue(settings_shadow_catcher, 0, (flags >> 1) & 1);
		Veltra::SceneNodeMaterialRef node = new Veltra::SceneNodeMaterial();
		const Veltra::Material* before = node->material.getPointer();
		EXPECT_TRUE(s->buildMaterial(node, scene));
		EXPECT_EQ(node->material.getPointer(), before);
		EXPECT_EQ(node->material->backface_emit, (flags & 1) != 0);
		EXPECT_EQ(node->material->shadow_catcher, (flags & 2) != 0);
	}
}

// A standard material as base is converted into the node and does not count as an emitter.
TEST_F(SettingsTest, StandardMaterialBase)
{
	StdMat2* standard = keeper.keep(new StdMat2());
	standard->SetName("Plastic");
	standard->diffuse = Color(0.2f, 0.4f, 0.6f);
	VM_Settings* s = makeSettings("PlasticSettings");
	s->SetSubMtl(0, standard);
	s->pblock->SetValue(settings_backface_emit, 0, 1);
	EXPECT_FALSE(s->isEmitter());
	Veltra::SceneNodeMaterialRef node = exported(s);
	ASSERT_FALSE(node.isNull());
	EXPECT_TRUE(node->material->backface_emit);
	EXPECT_FALSE(node->material->shadow_catcher);
	EXPECT_NE(node.getPointer(), scene.getInvalidMaterial().getPointer());
}

// A clone keeps the base and both flags in a block of its own.
TEST_F(SettingsTest, CloneKeepsBaseAndFlags)
{
	Mtl* lamp = makeEmitter("Lamp");
	VM_Settings* s = makeSettings("Original");
	s->SetSubMtl(0, lamp);
	s->pblock->SetValue(settings_backface_emit, 0, 1);
	s->pblock->SetValue(settings_shadow_catcher, 0, 1);
	RemapDir remap;
	VM_Settings* copy = keeper.keep(static_cast<VM_Settings*>(s->Clone(remap)));
	ASSERT_NE(copy, nullptr);
	EXPECT_NE(copy->pblock, s->pblock);
	EXPECT_EQ(copy->GetName().ToUTF8(), "Original");
	EXPECT_EQ(blockValues(*copy->pblock), blockValues(*s->pblock));
	EXPECT_TRUE(copy->isEmitter());
}
