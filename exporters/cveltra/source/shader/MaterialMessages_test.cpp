// The plug-in material's host messages: every message reaches the shaders of all channel links,
// the preview counter, the type toggles, the legacy upgrade button, the refresh of the materials
// using a changed one, marking and replacing sub-materials, the zero answer and parameter writes.
#include "exporters/cveltra/source/shader/MaterialMessages.h"

#include "exporters/cveltra/fakehost/DialogGadgets.h"
#include "exporters/cveltra/fakehost/MaterialParameters.h"
#include "exporters/cveltra/fakehost/MaterialReplacement.h"
#include "exporters/cveltra/fakehost/RenderData.h"
#include "exporters/cveltra/fakehost/TagMessages.h"
#include "exporters/cveltra/source/shader/MaterialConversion.h"
#include "exporters/cveltra/source/shader/MaterialPage.h"
#include "exporters/cveltra/source/shader/MediumConversion.h"
#include "exporters/cveltra/source/testsupport/ShaderHostFixture.h"

#include <gtest/gtest.h>

#include <map>

namespace
{

// The id under which SetUp registers CountingShader. The tests create their shaders through it, so
// each of those shaders reports its messages to received().
constexpr int32_t COUNTING_SHADER_ID = 990317;

// The messages each counting shader got, by shader and message id.
std::map<const fakehost::Shader*, std::map<int32_t, int>>& received()
{
	// The map is static and outlives a single test, so SetUp clears it. Its keys are node
	// addresses, and a later test's shader may get an address that was used before.
	static std::map<const fakehost::Shader*, std::map<int32_t, int>> counts;
	return counts;
}

// Keeps no state of its own. Counts go to received() under the node's address, so a test can look
// them up with the shader pointer it holds.
class CountingShader : public fakehost::ShaderData
{
public:
	bool message(fakehost::Shader& node, int32_t type, void*) override
	{
		// Indexing creates a missing entry with count 0, so the first message of a type ends at 1.
		++received()[&node][type];
		return true;
	}
};

class MaterialMessagesTest : public ShaderHostTest
{
protected:
	void SetUp() override
	{
		// The base set-up comes first. The shared counts are then emptied, and the counting shader
		// is registered before any test body creates one.
		ShaderHostTest::SetUp();
		received().clear();
		fakehost::resetMaterialUpdates();
		fakehost::Registration r;
		r.kind = fakehost::KIND_SHADER;
		r.id = COUNTING_SHADER_ID;
		r.name = "counting";
		r.allocShader = []() -> fakehost::ShaderData* { return new CountingShader(); };
		ASSERT_TRUE(fakehost::registerPlugin(r));
	}
	// The refresh counts belong to the fake host and not to the fixture, so they are reset here as
	// well as in SetUp.
	void TearDown() override { fakehost::resetMaterialUpdates(); }

	// Casting to a reference throws if the material's object is of another class, so a wrong
	// material ends the test instead of giving a null pointer.
	static CustomVeltraMaterial& object(fakehost::Material* m) { return dynamic_cast<CustomVeltraMaterial&>(*m->object); }
	// Calls the object's handler directly and hands back its result. Without data the handler gets
	// a null pointer.
	static bool send(fakehost::Material* m, int32_t type, void* data = nullptr) { return m->object->message(*m, type, data); }

};

TEST_F(MaterialMessagesTest, EveryMessageReachesTheShadersOfAllChannelLinks)
{
	// One id for each of the 17 channel links. The size check below repeats this number, so a new
	// channel has to be added in both places.
	const int32_t links[] = { 6118, 6069, 6294, 6074, 6064, 6200, 6205, 6274, 6052, 10016, 11016, 12016, 13016, 14016, 15016, 16016, 17016 };
	// Filled in the order of links, so that index i names the link in a failure message.
	std::vector<const fakehost::Shader*> shaders;
	for(int32_t id : links)
	{
		fakehost::Shader* s = material->insertShader(fakehost::createPluginShader(COUNTING_SHADER_ID));
		ASSERT_TRUE(s);
		material->data.set(id, fakehost::linkTo(s));
		shaders.push_back(s);
	}
	// A shader under the material but in no channel link gets nothing.
	const fakehost::Shader* loose = material->insertShader(fakehost::createPluginShader(COUNTING_SHADER_ID));

	// Read after the shaders are inserted and linked, so only the messages sent below can move it.
	const int before = object(material).previewUpdateCounter;
	// Two messages the material acts on and one id that the header does not define. All three must
	// be passed on.
	for(int32_t type : { MSG_MATERIAL_CHANGED, MSG_MATERIAL_TYPE_CHANGED, 123456 })
		EXPECT_TRUE(send(material, type));
	// Three messages went out, but only MSG_MATERIAL_CHANGED counts for the preview, so the
	// counter rises by one.
	EXPECT_EQ(object(material).previewUpdateCounter, before + 1);

	// This has to come before the loop, because received()[...] there would add an entry for a
	// shader that got nothing and hide the gap.
	EXPECT_EQ(received().size(), 17u);
	// Whole maps are compared, so a message delivered twice or an extra message type fails as well
	// as a lost one.
	for(size_t i = 0; i < shaders.size(); ++i)
		EXPECT_EQ(received()[shaders[i]], (std::map<int32_t, int>{ { MSG_MATERIAL_CHANGED, 1 }, { MSG_MATERIAL_TYPE_CHANGED, 1 }, { 123456, 1 } }))
			<< "link " << links[i];
	// Uses count and not indexing, which would create the entry whose absence is tested.
	EXPECT_EQ(received().count(loose), 0u);
}

TEST_F(MaterialMessagesTest, TypeChangeReappliesTheTogglesAndTheUpgradeButtonConvertsTheExponent)
{
	material->data.set(MATERIAL_TYPE_ID, (int64_t)MATERIAL_SPECULAR);
	// Both toggles start opposite to what the specular type asks for, so the test passes only if
	// the handler writes them.
	material->data.setBool(6003, true); // the specular type switches the albedo off
	material->data.setBool(6010, false);
	EXPECT_TRUE(send(material, MSG_MATERIAL_TYPE_CHANGED));
	EXPECT_FALSE(material->data.getBool(6003));
	EXPECT_TRUE(material->data.getBool(6010));

	// The upgrade returns at once while this switch is on, so it must be off before the button is
	// sent.
	material->data.setBool(MATERIAL_USE_ROUGHNESS_ID, false);
	// 62 gives a round ratio: 2 / (62 + 2) = 1/32, whose sixth root is about 0.561.
	material->data.set(scalarChannelIds(CHANNEL_EXPONENT).valueId, 62.0);
	fakehost::DescriptionCommand command;
	// A button press arrives as a description command, and the id inside it tells which button was
	// pressed.
	command.id = MATERIAL_UPGRADE_BUTTON;
	EXPECT_TRUE(send(material, fakehost::MSG_DESCRIPTION_COMMAND, &command));
	EXPECT_TRUE(material->data.getBool(MATERIAL_USE_ROUGHNESS_ID));
	EXPECT_NEAR(material->data.getReal(scalarChannelIds(CHANNEL_ROUGHNESS).valueId), roughnessFromLegacyExponent(62.0), 1e-12);
}

TEST_F(MaterialMessagesTest, UpdateRefreshesEveryMaterialUsingTheChangedOne)
{
	// Leaf is used directly by Direct and Middle, and by Chain through Middle. Unused and Loop
	// must stay out, the first because its type ignores the link and the second because it reaches
	// only itself.
	fakehost::Material* leaf = makeMaterial("Leaf", MATERIAL_DIFFUSE);
	fakehost::Material* direct = makeMaterial("Direct", MATERIAL_BLEND);
	linkMaterial(direct, MATERIAL_BLEND_B_LINK, leaf);
	fakehost::Material* middle = makeMaterial("Middle", MATERIAL_COATING);
	linkMaterial(middle, MATERIAL_COATING_SUBSTRATE, leaf);
	fakehost::Material* chain = makeMaterial("Chain", MATERIAL_DOUBLE_SIDED_THIN);
	linkMaterial(chain, MATERIAL_THIN_BACK, middle);
	fakehost::Material* unused_link = makeMaterial("Unused", MATERIAL_DIFFUSE);
	linkMaterial(unused_link, MATERIAL_BLEND_A_LINK, leaf); // a diffuse material does not follow blend links
	fakehost::Material* loop = makeMaterial("Loop", MATERIAL_BLEND);
	// A link to itself checks that the search ends on a loop.
	linkMaterial(loop, MATERIAL_BLEND_A_LINK, loop);

	EXPECT_TRUE(send(leaf, MSG_MATERIAL_UPDATED));
	// Gathered in document order, which is the order of creation, so the expected list can be
	// compared as a sequence.
	std::vector<std::string> refreshed;
	for(const std::shared_ptr<fakehost::Material>& m : document.materials)
		if(fakehost::materialUpdates(*m) > 0)
		{
			// Chain and Middle both lead to the leaf, yet each user is refreshed once and not once
			// per path.
			EXPECT_EQ(fakehost::materialUpdates(*m), 1) << m->name;
			refreshed.push_back(m->name);
		}
	EXPECT_EQ(refreshed, (std::vector<std::string>{ "Direct", "Middle", "Chain" }));
}

TEST_F(MaterialMessagesTest, ZeroQueryWritesZeroAndOtherButtonsDoNothing)
{
	// Two marked values show how far the answer reaches: the first becomes 0 and the second must
	// keep its 88.
	int32_t answer[2] = { 77, 88 };
	EXPECT_TRUE(send(material, MSG_MATERIAL_ZERO_QUERY, answer));
	EXPECT_EQ(answer[0], 0);
	EXPECT_EQ(answer[1], 88);
	// Without a place for the answer the message must still be accepted.
	EXPECT_TRUE(send(material, MSG_MATERIAL_ZERO_QUERY, nullptr));

	// Switched off so that an upgrade started by mistake would show as true below.
	material->data.setBool(MATERIAL_USE_ROUGHNESS_ID, false);
	fakehost::DescriptionCommand command;
	command.id = 6999;
	EXPECT_TRUE(send(material, fakehost::MSG_DESCRIPTION_COMMAND, &command));
	// A command message without a command must be accepted and change nothing.
	EXPECT_TRUE(send(material, fakehost::MSG_DESCRIPTION_COMMAND, nullptr));
	EXPECT_FALSE(material->data.getBool(MATERIAL_USE_ROUGHNESS_ID));
	EXPECT_TRUE(fakehost::state().fileDialogs.empty());
}

// Marking follows the type's links (a diffuse transmitter's medium material also with the medium
// switch off; a blend only its two inputs); replacing re-points all six links that held the old one.
TEST_F(MaterialMessagesTest, CollectionMarksTheTypesSubMaterialsAndReplacementRepointsLinks)
{
	// subs[i] sits in link ids[i], so one index serves both arrays in the checks below.
	fakehost::Material* subs[6];
	const int32_t ids[] = { 6259, 6269, 6306, 6325, 6326, 6330 };
	for(int i = 0; i < 6; ++i)
	{
		subs[i] = makeMaterial("Sub" + std::to_string(i), MATERIAL_DIFFUSE);
		linkMaterial(material, ids[i], subs[i]);
	}
	struct Case
	{
		int32_t type;
		bool medium_switch;
		bool blend_switch;
		std::vector<int32_t> marked;
	};
	// The blend switch adds 6259 to a type's own links: a diffuse material goes from none to one,
	// a double-sided one from two to three. The last two cases differ only in the medium switch
	// and expect the same mark.
	const Case cases[] = {
		{ MATERIAL_DIFFUSE, false, false, {} },
		{ MATERIAL_DIFFUSE, false, true, { 6259 } },
		{ MATERIAL_BLEND, false, true, { 6259, 6269 } },
		{ MATERIAL_COATING, false, false, { 6306 } },
		{ MATERIAL_DOUBLE_SIDED_THIN, false, true, { 6325, 6326, 6259 } },
		{ MATERIAL_SPECULAR, false, false, { 6330 } },
		{ MATERIAL_GLOSSY_TRANSPARENT, false, false, { 6330 } },
		{ MATERIAL_FAST_SSS, false, false, { 6330 } },
		{ MATERIAL_DIFFUSE_TRANSMITTER, false, false, { 6330 } },
		{ MATERIAL_DIFFUSE_TRANSMITTER, true, false, { 6330 } },
	};
	for(const Case& c : cases)
	{
		material->data.set(MATERIAL_TYPE_ID, (int64_t)c.type);
		material->data.setBool(MATERIAL_HAS_MEDIUM, c.medium_switch);
		material->data.setBool(6002, c.blend_switch);
		// Resets the marks of the case before. Bit 1 stands for a flag set elsewhere, which
		// marking must leave alone.
		for(fakehost::Material* m : subs)
			m->bits = 1;
		// Sent without data, the message marks. With a MaterialReplacement, as further below, it
		// replaces.
		EXPECT_TRUE(send(material, fakehost::MSG_COLLECT_MATERIALS));
		for(int i = 0; i < 6; ++i)
		{
			const bool expected = std::find(c.marked.begin(), c.marked.end(), ids[i]) != c.marked.end();
			EXPECT_EQ(subs[i]->bits, expected ? 1 | fakehost::BIT_MATERIAL_IN_USE : 1) << "type " << c.type << ", link " << ids[i];
		}
	}

	// Replacing the third by a new material: every link that held it, whatever the type uses.
	fakehost::Material* replacement = makeMaterial("New", MATERIAL_DIFFUSE);
	// 6306 still holds subs[2] from the set-up, so three links now name it. The last case left the
	// type at diffuse transmitter with the blend switch off, which does not follow 6259 or 6306.
	for(int32_t id : { 6259, 6330 })
		linkMaterial(material, id, subs[2]);
	// An emptied link must stay empty and not receive the new material.
	material->data.set(6269, fakehost::Link());
	fakehost::MaterialReplacement r{ subs[2], replacement };
	EXPECT_TRUE(send(material, fakehost::MSG_COLLECT_MATERIALS, &r));
	const fakehost::Link now{ replacement->marker };
	EXPECT_TRUE(*material->data.find(6259) == fakehost::Value(now));
	EXPECT_TRUE(*material->data.find(6306) == fakehost::Value(now));
	EXPECT_TRUE(*material->data.find(6330) == fakehost::Value(now));
	EXPECT_TRUE(*material->data.find(6269) == fakehost::Value(fakehost::Link()));
	// Links that held other materials keep them.
	EXPECT_TRUE(*material->data.find(6325) == fakehost::Value(fakehost::Link{ subs[3]->marker }));
	EXPECT_TRUE(*material->data.find(6326) == fakehost::Value(fakehost::Link{ subs[4]->marker }));
}

// A material linked into any of its six links, directly or through a chain of other materials'
// links, leaves the link empty; other links are stored.
TEST_F(MaterialMessagesTest, LinksThatWouldMakeAMaterialUseItselfAreRefused)
{
	fakehost::Material* a = makeMaterial("A", MATERIAL_BLEND);
	fakehost::Material* b = makeMaterial("B", MATERIAL_COATING);
	fakehost::Material* c = makeMaterial("C", MATERIAL_DIFFUSE);
	// Builds the chain A to B to C. Linking C to any of the three would then close a loop.
	linkMaterial(a, MATERIAL_BLEND_A_LINK, b);
	linkMaterial(b, MATERIAL_COATING_SUBSTRATE, c);
	for(int32_t id : { 6259, 6269, 6306, 6325, 6326, 6330 })
	{
		for(fakehost::Material* target : { c, b, a }) // a through b, b directly, c itself
		{
			// A marker that is neither empty nor the target, so an ignored write cannot pass for a
			// refused one, which stores an empty link.
			c->data.set(id, fakehost::Link{ 999999 });
			// A refusal still returns true, so the caller learns of it only from the emptied link.
			EXPECT_TRUE(fakehost::setMaterialParameter(*c, id, fakehost::Link{ target->marker }));
			EXPECT_TRUE(*c->data.find(id) == fakehost::Value(fakehost::Link())) << "link " << id << " to " << target->name;
		}
		// A fresh material has no links back to C, so it is stored. It stays in place for the next
		// ids without closing a loop there.
		fakehost::Material* free_material = makeMaterial("Free" + std::to_string(id), MATERIAL_DIFFUSE);
		EXPECT_TRUE(fakehost::setMaterialParameter(*c, id, fakehost::Link{ free_material->marker }));
		EXPECT_TRUE(*c->data.find(id) == fakehost::Value(fakehost::Link{ free_material->marker })) << id;
	}
	// Any other parameter holding a link is the host's to store.
	EXPECT_TRUE(fakehost::setMaterialParameter(*c, 6118, fakehost::Link{ c->marker }));
	EXPECT_TRUE(*c->data.find(6118) == fakehost::Value(fakehost::Link{ c->marker }));
}

TEST_F(MaterialMessagesTest, FastSubsurfaceTypeSwitchesItsMediumOnAndWritesCount)
{
	// Read before the direct write to the settings, which bypasses the material and must not
	// count.
	const int before = object(material).previewUpdateCounter;
	material->data.setBool(MEDIUM_FAST_SSS, false);
	// Another type must leave the switch as it was, which shows that the next write is what turns
	// it on.
	EXPECT_TRUE(fakehost::setMaterialParameter(*material, MATERIAL_TYPE_ID, (int64_t)MATERIAL_SPECULAR));
	EXPECT_FALSE(material->data.getBool(MEDIUM_FAST_SSS));
	EXPECT_TRUE(fakehost::setMaterialParameter(*material, MATERIAL_TYPE_ID, (int64_t)MATERIAL_FAST_SSS));
	EXPECT_TRUE(material->data.getBool(MEDIUM_FAST_SSS));
	// The type itself must be stored too, besides its effect on the medium switch.
	EXPECT_EQ(material->data.getInt(MATERIAL_TYPE_ID), MATERIAL_FAST_SSS);
	// One count for each of the two setMaterialParameter calls.
	EXPECT_EQ(object(material).previewUpdateCounter, before + 2);
}

} // namespace
