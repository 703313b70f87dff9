// Copies of plug-in materials with their sub-materials: each material reached once, links
// re-pointed at the copies, standard materials copied plainly, the alias translation filled.
#include "exporters/cveltra/fakehost/AliasTranslation.h"
#include "exporters/cveltra/fakehost/HostMaterials.h"
#include "exporters/cveltra/source/shader/MaterialConversion.h"
#include "exporters/cveltra/source/testsupport/ShaderHostFixture.h"

#include <gtest/gtest.h>

#include <set>

namespace
{

class MaterialCloningTest : public ShaderHostTest
{
protected:
	static const fakehost::Material* linked(const fakehost::Material* m, int32_t id)
	{
		const fakehost::Value* v = m->data.find(id);
		const fakehost::Link* l = v ? std::get_if<fakehost::Link>(v) : nullptr;
		return l && m->document ? m->document->findMaterial(*l) : nullptr;
	}
	static CustomVeltraMaterial& object(fakehost::Material* m) { return dynamic_cast<CustomVeltraMaterial&>(*m->object); }

	fakehost::Document target;
};

// A diamond: top blends left and right, both coat the same bottom, which has a standard medium
// material; a link the type does not use is not followed.
TEST_F(MaterialCloningTest, DiamondIsCopiedOnceEach)
{
	fakehost::Material* top = makeMaterial("Top", MATERIAL_BLEND);
	fakehost::Material* left = makeMaterial("Left", MATERIAL_COATING);
	fakehost::Material* right = makeMaterial("Right", MATERIAL_COATING);
	fakehost::Material* bottom = makeMaterial("Bottom", MATERIAL_SPECULAR);
	document.materials.push_back(fakehost::makeStandardMaterial("Plain"));
	fakehost::Material* plain = document.materials.back().get();
	plain->document = &document;
	fakehost::Material* unused = makeMaterial("Unused", MATERIAL_DIFFUSE);
	linkMaterial(top, MATERIAL_BLEND_A_LINK, left);
	linkMaterial(top, MATERIAL_BLEND_B_LINK, right);
	linkMaterial(top, MATERIAL_COATING_SUBSTRATE, unused); // a blend does not use the substrate link
	linkMaterial(left, MATERIAL_COATING_SUBSTRATE, bottom);
	linkMaterial(right, MATERIAL_COATING_SUBSTRATE, bottom);
	linkMaterial(bottom, 6330, plain);

	fakehost::AliasTranslation translation;
	std::map<const fakehost::Material*, fakehost::Material*> clones;
	fakehost::Material* copy = object(top).cloneWithSubMaterials(target, &translation, clones);
	ASSERT_TRUE(copy);
	std::multiset<std::string> names;
	for(const auto& m : target.materials)
	{
		names.insert(m->name);
		EXPECT_EQ(m->document, &target);
	}
	EXPECT_EQ(names, (std::multiset<std::string>{ "Top", "Left", "Right", "Bottom", "Plain" }));
	EXPECT_EQ(clones.size(), 5u);
	EXPECT_EQ(translation.size(), 5u);

	const fakehost::Material* l = linked(copy, MATERIAL_BLEND_A_LINK);
	const fakehost::Material* r = linked(copy, MATERIAL_BLEND_B_LINK);
	ASSERT_TRUE(l && r);
	EXPECT_EQ(l->name, "Left");
	EXPECT_EQ(r->name, "Right");
	EXPECT_NE(l, left);
	const fakehost::Material* b = linked(l, MATERIAL_COATING_SUBSTRATE);
	ASSERT_TRUE(b);
	EXPECT_EQ(b, linked(r, MATERIAL_COATING_SUBSTRATE));
	EXPECT_EQ(b->name, "Bottom");
	const fakehost::Material* p = linked(b, 6330);
	ASSERT_TRUE(p);
	EXPECT_EQ(p->type, plain->type);
	EXPECT_NE(p, plain);
	// The unused link still names the original, which the target does not hold.
	EXPECT_EQ(linked(copy, MATERIAL_COATING_SUBSTRATE), nullptr);
	EXPECT_EQ(translation.translate(bottom->marker), b->marker);
	// The originals keep their links.
	EXPECT_EQ(linked(left, MATERIAL_COATING_SUBSTRATE), bottom);
}

// A loop of sub-material links ends: the material met again is its copy.
TEST_F(MaterialCloningTest, LoopOfLinksEndsAtTheCopy)
{
	fakehost::Material* a = makeMaterial("A", MATERIAL_BLEND);
	fakehost::Material* b = makeMaterial("B", MATERIAL_BLEND);
	linkMaterial(a, MATERIAL_BLEND_A_LINK, b);
	linkMaterial(b, MATERIAL_BLEND_A_LINK, a);
	std::map<const fakehost::Material*, fakehost::Material*> clones;
	fakehost::Material* copy = object(a).cloneWithSubMaterials(target, nullptr, clones);
	ASSERT_TRUE(copy);
	EXPECT_EQ(target.materials.size(), 2u);
	const fakehost::Material* cb = linked(copy, MATERIAL_BLEND_A_LINK);
	ASSERT_TRUE(cb);
	EXPECT_EQ(linked(cb, MATERIAL_BLEND_A_LINK), copy);
}

} // namespace
