// The material page's description: the toggles and groups each type shows, the spectrum kinds'
// groups, the nk data choice with its legacy name, and the elements the edition and the
// roughness mode hide.

#include "exporters/cveltra/source/shader/MaterialDescription.h"

#include "exporters/cveltra/fakehost/TagPlugin.h"
#include "exporters/cveltra/source/VeltraSDK.h"
#include "exporters/cveltra/source/tag/TagRegistration.h"
#include "exporters/cveltra/source/shader/NkDataFiles.h"
#include "exporters/cveltra/source/testsupport/ShaderHostFixture.h"
#include "core/FileUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace
{

// Builds the page from the plug-in's own resources and looks up the resulting elements by id. The
// material's data persists across builds within a test, so a test changes a few entries and builds
// again.
class MaterialDescriptionTest : public ShaderHostTest
{
protected:
	void SetUp() override
	{
		ShaderHostTest::SetUp();
		// Set before initResources, because the resources are looked for below this folder.
		fakehost::state().pluginDirectory = VELTRA_PLUGIN_SOURCE_DIR;
		ASSERT_TRUE(fakehost::initResources());
		rtEdition = false;
	}
	// rtEdition is global. Resetting it here keeps a test that stops at a failed ASSERT from
	// passing the RT edition on to the next test.
	void TearDown() override { rtEdition = false; }

	// Starts from an empty description each time, so no hidden state survives from the previous
	// build. It also checks on each call that the loaded flag is set exactly when the build
	// succeeds.
	bool build()
	{
		description = fakehost::Description();
		int64_t flags = 0;
		const bool ok = static_cast<CustomVeltraMaterial&>(*material->object).buildDescription(material, description, flags);
		EXPECT_EQ(ok, (flags & fakehost::DESCFLAGS_LOADED) != 0);
		return ok;
	}
	// A missing element is reported as a failure and then counts as visible, so
	// EXPECT_FALSE(hidden(id)) cannot pass unnoticed on an element that does not exist.
	bool hidden(int32_t id)
	{
		const fakehost::Description::Element* e = description.find(id);
		EXPECT_TRUE(e) << id;
		return e && e->settings.getBool(fakehost::DESC_HIDE);
	}
	fakehost::Container& data() { return material->data; }

	fakehost::Description description;
};

// Kept apart from the table in the implementation, so that an id lost there shows up as a failing
// test. A new toggle has to be added in both places.
const std::vector<int32_t> ALL_TOGGLES = { 6002, 6003, 6004, 6010, 6008, 6009, 6005, 6292, 6006, 6347, 6007, 6011, 6280, 6303, 6307, 6310,
	6311, 6317, 6313, 6315, 6316, 6318, 6319, 6338 };
// Maps toggle to group, the reverse order of the pairs in the implementation's GROUP_TOGGLES.
const std::map<int32_t, int32_t> GROUP_OF_TOGGLE = { { 6002, 6013 }, { 6003, 6015 }, { 6004, 6016 }, { 6010, 6022 }, { 6008, 6020 },
	{ 6009, 6021 }, { 6005, 6017 }, { 6292, 6293 }, { 6006, 6018 }, { 6007, 6019 }, { 6347, 6346 }, { 6011, 6023 }, { 6280, 6279 },
	{ 6303, 6302 }, { 6307, 6308 }, { 6310, 6309 }, { 6311, 6312 }, { 6313, 6314 }, { 6315, 6320 }, { 6316, 6321 }, { 6317, 6322 },
	{ 6318, 6323 }, { 6319, 6324 }, { 6338, 6339 } };

// The toggles a type shows; 6008 and 6311 are added by the roughness flag where the type uses them.
std::set<int32_t> shownToggles(int32_t type, bool roughness)
{
	// Shared by all the known types but null and external, which spell out their own sets.
	const std::set<int32_t> common = { 6002, 6005, 6292, 6006, 6347, 6007 };
	// Takes the set by value, so each case extends a copy and common stays as it is.
	auto with = [&](std::set<int32_t> s, std::initializer_list<int32_t> more) {
		s.insert(more);
		return s;
	};
	switch(type)
	{
	case MATERIAL_DIFFUSE: return with(common, { 6003 });
	case MATERIAL_OREN_NAYAR: return with(common, { 6003, 6009 });
	case MATERIAL_PHONG: return with(common, { 6003, 6004, 6315, roughness ? 6311 : 6008 });
	case MATERIAL_DIFFUSE_TRANSMITTER: return with(common, { 6003, 6010 });
	case MATERIAL_SPECULAR: return with(common, { 6010, 6011, 6280 });
	case MATERIAL_BLEND: return common;
	case MATERIAL_GLOSSY_TRANSPARENT: return with(common, { 6010, 6280, roughness ? 6311 : 6008 });
	case MATERIAL_NULL: return { 6002, 6347, 6007 };
	case MATERIAL_COATING: return with(common, { 6303, 6307, 6310, 6311, 6315 });
	case MATERIAL_DOUBLE_SIDED_THIN: return with(common, { 6311, 6317, 6313, 6315, 6316, 6318, 6319 });
	case MATERIAL_EXTERNAL: return { 6338 };
	case MATERIAL_FAST_SSS: return with(common, { 6003, 6010, 6311, 6315 });
	default: return {};
	}
}

} // namespace

// Covers 13 types, two roughness settings and three rounds of random toggles, 78 builds in all.
// Toggle visibility must depend on type and roughness alone, group visibility on the toggle's
// value alone.
TEST_F(MaterialDescriptionTest, TogglesAndGroupsFollowTheType)
{
	// A fixed seed makes the toggle values the same in each run, so a failure can be repeated.
	std::mt19937 rng(145);
	// The last entry, 9999, is no known type and must leave all toggles hidden while the groups
	// still follow their values.
	for(int32_t type : std::vector<int32_t>{ MATERIAL_DIFFUSE, MATERIAL_OREN_NAYAR, MATERIAL_PHONG, MATERIAL_DIFFUSE_TRANSMITTER, MATERIAL_SPECULAR, MATERIAL_BLEND,
			MATERIAL_GLOSSY_TRANSPARENT, MATERIAL_NULL, MATERIAL_COATING, MATERIAL_DOUBLE_SIDED_THIN, MATERIAL_EXTERNAL, MATERIAL_FAST_SSS, 9999 })
		for(bool roughness : { false, true })
			for(int round = 0; round < 3; ++round)
			{
				SCOPED_TRACE(testing::Message() << type << " roughness " << roughness);
				data().set(MATERIAL_TYPE_ID, (int64_t)type);
				data().setBool(MATERIAL_USE_ROUGHNESS_ID, roughness);
				// Toggle values at random: a hidden toggle that is on keeps its group visible.
				std::map<int32_t, bool> on;
				// The assignment records the value in the map and passes it on, so the checks
				// below compare with exactly what was stored.
				for(int32_t t : ALL_TOGGLES)
					data().setBool(t, on[t] = rng() % 2);
				ASSERT_TRUE(build());
				const std::set<int32_t> shown = shownToggles(type, roughness);
				for(int32_t t : ALL_TOGGLES)
				{
					EXPECT_EQ(hidden(t), !shown.count(t)) << "toggle " << t;
					EXPECT_EQ(hidden(GROUP_OF_TOGGLE.at(t)), !on[t]) << "group of " << t;
				}
				// Both elements lie outside the toggle tables: 6269 belongs to the blend type
				// alone, and 6344 disappears in roughness mode.
				EXPECT_EQ(hidden(6269), type != MATERIAL_BLEND);
				EXPECT_EQ(hidden(6344), roughness);
				// The legacy exponent's elements exist only without roughness.
				EXPECT_EQ(description.find(scalarChannelIds(CHANNEL_EXPONENT).valueId) != nullptr, !roughness);
			}
}

TEST_F(MaterialDescriptionTest, MissingTogglesCountAsOn)
{
	// Removing the entries, as opposed to storing false, makes the build use the default that
	// hideGroupUnlessEnabled passes.
	for(int32_t t : ALL_TOGGLES)
		removeContainerEntry(data(), t);
	ASSERT_TRUE(build());
	for(const auto& [toggle, group] : GROUP_OF_TOGGLE)
		EXPECT_FALSE(hidden(group)) << group;
}

TEST_F(MaterialDescriptionTest, EachSpectrumKindShowsOnlyItsGroup)
{
	const ChannelParamIds albedo = spectralChannelIds(CHANNEL_ALBEDO);
	const ChannelParamIds base = spectralChannelIds(CHANNEL_BASE_EMISSION);
	// The groups must be in the same order as kinds below, because the check compares the two
	// positions.
	struct Place
	{
		int32_t kindId;
		std::vector<int32_t> groups; // RGB, blackbody, peak, uniform, tabulated
	};
	// The first two places are channels that updateSpectrumKindVisibility handles; the last two
	// have fixed ids and are switched directly in buildDescription.
	const std::vector<Place> places = {
		{ albedo.spectrumKindId, { albedo.rgbGroupId, albedo.blackbodyGroupId, albedo.peakGroupId, albedo.uniformGroupId, albedo.tabulatedGroupId } },
		{ base.spectrumKindId, { 6058, 6059, 6239, 6238, 6240 } },
		{ 6210, { 6211, 6212, 6213, 6214, 6215 } },
		{ 6217, { 6218, 6219, 6220, 6221, 6222 } },
	};
	const std::vector<int32_t> kinds = { SPECTRUM_RGB, SPECTRUM_BLACKBODY, SPECTRUM_PEAK, SPECTRUM_UNIFORM, SPECTRUM_TABULATED };
	// Four places with five kinds make 20 builds, and each must leave exactly one of the place's
	// five groups visible.
	for(const Place& p : places)
		for(size_t k = 0; k < kinds.size(); ++k)
		{
			data().set(p.kindId, (int64_t)kinds[k]);
			ASSERT_TRUE(build());
			for(size_t g = 0; g < p.groups.size(); ++g)
				EXPECT_EQ(hidden(p.groups[g]), g != k) << p.kindId << " kind " << kinds[k] << " group " << p.groups[g];
		}
	// An unknown kind changes nothing: the groups keep what the description had.
	data().set(albedo.spectrumKindId, (int64_t)1);
	// The fresh description matters here: the groups show the state they were added with, not the
	// one left by the last kind of the loop.
	ASSERT_TRUE(build());
	for(int32_t g : places[0].groups)
		EXPECT_FALSE(hidden(g));
}

TEST_F(MaterialDescriptionTest, NkDataChoiceTakesTheLegacyName)
{
	// The expected selection and the one installed entry below both rely on this file having index
	// 1.
	ASSERT_EQ(nkDataFileNames[1], "Al.nk");
	// The plug-in's folder with its resources and, in its SDK directory, one nk file installed.
	TestUtils::TempDir plugin;
	// Linking the resources lets the page still load from the temporary folder, while the nk
	// directory there holds only what this test writes.
	std::filesystem::create_symlink(std::string(VELTRA_PLUGIN_SOURCE_DIR) + "/res", plugin.file("res"));
	FileUtils::createDirsForPath(plugin.file("veltra_x64/nkdata/"));
	FileUtils::writeEntireFile(plugin.file("veltra_x64/nkdata/Al.nk"), "1 1.5 3.5 0\n1 6\n");
	fakehost::state().pluginDirectory = plugin.path();
	// The name differs from the table's Al.nk in letter case, and the stored selection 7 disagrees
	// with it, so a result of 1 shows that the legacy name was matched and took precedence.
	data().set(6145, std::string("aL.NK"));
	data().set(6299, (int64_t)7);
	ASSERT_TRUE(build());
	EXPECT_EQ(data().getInt(6299), 1);
	EXPECT_EQ(data().find(6145), nullptr);
	const fakehost::Description::Element* e = description.find(6299);
	ASSERT_TRUE(e);
	EXPECT_EQ(e->dataType, fakehost::DTYPE_LONG);
	EXPECT_EQ(e->parent, NK_DATA_GROUP);
	EXPECT_EQ(e->settings.getString(fakehost::DESC_NAME), "nk data file");
	const fakehost::Container* choices = e->settings.findContainer(fakehost::DESC_CYCLE);
	ASSERT_TRUE(choices);
	ASSERT_EQ(choices->entries.size(), NK_DATA_FILE_COUNT);
	// Every entry under its name; those not installed marked so.
	for(size_t k = 0; k < NK_DATA_FILE_COUNT; ++k)
		EXPECT_EQ(choices->getString((int32_t)k), std::string(nkDataFileNames[k]) + (k == 1 ? "" : " (not installed)"));

	// Without a legacy name the selection stays; one outside the table becomes 0.
	data().set(6299, (int64_t)42);
	ASSERT_TRUE(build());
	EXPECT_EQ(data().getInt(6299), 42);
	data().set(6299, (int64_t)203);
	ASSERT_TRUE(build());
	EXPECT_EQ(data().getInt(6299), 0);
	// A name the table does not hold keeps the selection and is still removed.
	data().set(6299, (int64_t)5);
	// No entry matches, so the loop leaves the selection at 5, and the name is removed because the
	// element was still added.
	data().set(6145, std::string("missing.nk"));
	ASSERT_TRUE(build());
	EXPECT_EQ(data().getInt(6299), 5);
	EXPECT_EQ(data().find(6145), nullptr);
}

TEST_F(MaterialDescriptionTest, LastMatchingNkNameWins)
{
	// Names the table holds in several letter cases select the last of them.
	std::map<std::string, int32_t> last;
	// Names are visited by rising index and a later one overwrites an earlier one under the same
	// lower-case key, so the map ends up with the last index of each.
	for(size_t k = 0; k < NK_DATA_FILE_COUNT; ++k)
	{
		std::string lower(nkDataFileNames[k]);
		for(char& c : lower)
			c = (char)std::tolower((unsigned char)c);
		last[lower] = (int32_t)k;
	}
	for(const auto& [lower, index] : last)
	{
		// Must be stored again for each name, because a successful addNkDataCycle removes it.
		data().set(6145, lower);
		fakehost::Description d;
		ASSERT_TRUE(fakehost::loadRegisteredDescription(VELTRA_MATERIAL_ID, d));
		ASSERT_TRUE(addNkDataCycle(d, data()));
		EXPECT_EQ(data().getInt(6299), index) << lower;
	}
}

TEST_F(MaterialDescriptionTest, NkDataChoiceFailsWhenRefusedAndIsOptional)
{
	fakehost::Description d;
	ASSERT_TRUE(fakehost::loadRegisteredDescription(VELTRA_MATERIAL_ID, d));
	data().set(6145, std::string("Al.nk"));
	// Set after loading, so that the refusal meets the nk data choice and not the loading of the
	// description.
	d.refuseAdditions = true;
	EXPECT_FALSE(addNkDataCycle(d, data()));
	EXPECT_NE(data().find(6145), nullptr); // kept when the choice could not be made
	fakehost::Description empty;
	// Without element 6299 the function returns before it looks at the legacy name or the
	// selection.
	EXPECT_TRUE(addNkDataCycle(empty, data()));
}

TEST_F(MaterialDescriptionTest, EditionAndSwitchesHideTheirElements)
{
	// With the three switches on and the full edition, none of the six elements has a reason to be
	// hidden.
	data().setBool(6048, true);
	data().setBool(6281, true);
	data().setBool(6080, true);
	ASSERT_TRUE(build());
	for(int32_t id : { 6132, 6048, 6090, 6281, 6282, 6082 })
		EXPECT_FALSE(hidden(id)) << id;
	// The RT edition hides them; the subsurface and IES switches, when on, show their settings
	// again afterwards.
	rtEdition = true;
	ASSERT_TRUE(build());
	for(int32_t id : { 6048, 6090, 6281 })
		EXPECT_TRUE(hidden(id)) << id;
	// With the switches off, both the edition and the switches call for hiding, so all five
	// elements must be hidden.
	data().setBool(6048, false);
	data().setBool(6281, false);
	ASSERT_TRUE(build());
	for(int32_t id : { 6132, 6048, 6090, 6281, 6282 })
		EXPECT_TRUE(hidden(id)) << id;

	// Back in the full edition, so that only the switches can hide the elements checked from here
	// on.
	rtEdition = false;
	data().setBool(6080, false);
	data().setBool(6281, false);
	data().setBool(6048, true);
	// Element 6143 needs 6048 on and 6138 stored here; the next build changes only the mode to
	// 6137, and that alone must hide it.
	data().set(6136, (int64_t)6138);
	ASSERT_TRUE(build());
	EXPECT_TRUE(hidden(6082));
	EXPECT_TRUE(hidden(6282));
	EXPECT_FALSE(hidden(6143));
	data().set(6136, (int64_t)6137);
	ASSERT_TRUE(build());
	EXPECT_TRUE(hidden(6143));
	data().setBool(6048, false);
	ASSERT_TRUE(build());
	EXPECT_TRUE(hidden(6132));
}

TEST_F(MaterialDescriptionTest, MediumKindAndIndexOfRefraction)
{
	// The last pair holds an unknown kind, 77, which must show the same group as the default kind
	// 6042.
	for(auto [kind, group] : std::vector<std::pair<int64_t, int32_t>>{ { 6042, 6123 }, { 6043, 6124 }, { 6044, 6125 }, { 6283, 6286 }, { 77, 6123 } })
	{
		data().set(6041, kind);
		ASSERT_TRUE(build());
		for(int32_t g : { 6123, 6124, 6125, 6286 })
			EXPECT_EQ(hidden(g), g != group) << kind;
	}
	// The expectations do not all point the same way: ior is true when 6038 is hidden, whereas
	// settings and choice are true when 6299 and 6146 are visible.
	struct Case
	{
		bool nk, specular;
		bool ior, settings, choice;
	};
	// In the first row both switches are on and 6038 still stays visible, because 6144 takes
	// precedence over 6039. The other two rows have 6144 off, where 6039 alone decides.
	for(const Case& c : { Case{ true, true, false, true, false }, Case{ false, false, false, false, true }, Case{ false, true, true, false, true } })
	{
		data().setBool(6144, c.nk);
		data().setBool(6039, c.specular);
		ASSERT_TRUE(build());
		EXPECT_EQ(hidden(6038), c.ior);
		EXPECT_EQ(hidden(6146), !c.choice);
		EXPECT_EQ(hidden(6299), !c.settings);
	}
}

TEST_F(MaterialDescriptionTest, ChannelElementsCarryTheirRangesAndUnits)
{
	ASSERT_TRUE(build());
	struct Case
	{
		int32_t id;
		double max, step, sliderMin, sliderMax;
		int64_t unit;
	};
	const ChannelParamIds albedo = spectralChannelIds(CHANNEL_ALBEDO);
	// The rows reach different branches of the add functions: 12021 has the 0 to 1 range with step
	// 0.01, 11021 the coating thickness range, 6260 the blend constant and 23021 the signed one.
	for(const Case& c : { Case{ 12021, 1, 0.01, 0, 1, fakehost::DESC_UNIT_REAL }, Case{ 11021, 1000000, 1, 0, 5000, fakehost::DESC_UNIT_REAL },
			Case{ 6079, 1000000, 0.1, 0, 10, fakehost::DESC_UNIT_REAL }, Case{ 6260, 1, 0.1, 0, 1, fakehost::DESC_UNIT_REAL },
			Case{ 23021, 1000000, 0.1, -10, 10, fakehost::DESC_UNIT_REAL }, Case{ albedo.rgbGainId, 100, 0.01, 0, 1, fakehost::DESC_UNIT_PERCENT },
			Case{ albedo.rgbGammaId, 100, 0.1, 0.4, 5, fakehost::DESC_UNIT_REAL } })
	{
		const fakehost::Description::Element* e = description.find(c.id);
		// Has to stop the test, since the lines below dereference the element.
		ASSERT_TRUE(e) << c.id;
		EXPECT_DOUBLE_EQ(e->settings.getReal(fakehost::DESC_MAX), c.max) << c.id;
		EXPECT_DOUBLE_EQ(e->settings.getReal(fakehost::DESC_STEP), c.step) << c.id;
		EXPECT_DOUBLE_EQ(e->settings.getReal(fakehost::DESC_MINSLIDER), c.sliderMin) << c.id;
		EXPECT_DOUBLE_EQ(e->settings.getReal(fakehost::DESC_MAXSLIDER), c.sliderMax) << c.id;
		EXPECT_EQ(e->settings.getInt(fakehost::DESC_UNIT), c.unit) << c.id;
	}
	// Both ids were asserted to exist in the loop above, so the results of find can be used
	// directly.
	EXPECT_EQ(description.find(11021)->settings.getString(fakehost::DESC_NAME), "Value (\xC2\xB5m)");
	EXPECT_EQ(description.find(12021)->settings.getString(fakehost::DESC_NAME), "Value");
	// The normal map has only texture settings; the base emission no shader slot.
	EXPECT_TRUE(description.find(6294));
	EXPECT_FALSE(description.find(24021));
	EXPECT_FALSE(description.find(spectralChannelIds(CHANNEL_BASE_EMISSION).shaderLinkId));
	// Channel elements sit directly in the channel's group, while the elements of one spectrum
	// kind sit one level deeper, in that kind's subgroup.
	EXPECT_EQ(description.find(albedo.shaderLinkId)->parent, 6015);
	EXPECT_EQ(description.find(albedo.rgbColourId)->parent, albedo.rgbGroupId);
}

TEST_F(MaterialDescriptionTest, MissingResourceFails)
{
	// Changed only after SetUp has initialised the resources, so it is the build that fails. The
	// helper checks at the same time that the loaded flag stays unset.
	fakehost::state().pluginDirectory = "/nonexistent";
	EXPECT_FALSE(build());
}
