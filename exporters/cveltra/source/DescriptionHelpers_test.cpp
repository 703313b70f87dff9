#include "exporters/cveltra/source/DescriptionHelpers.h"

#include "exporters/cveltra/source/HostHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

using namespace fakehost;

namespace
{

// A container's entries by id, each value as the host prints it, so that two containers
// compare whatever the order of their entries.
std::map<int32_t, std::string> entries(const Container& c)
{
	// If an id occurred twice, the later entry would win.
	std::map<int32_t, std::string> m;
	for(const Container::Entry& e : c.entries)
	{
		// Wrapping each value in a container of its own lets describe() print any value type. The
		// text also makes nested choice containers comparable, which are separate copies on the
		// two sides.
		Container one;
		one.append(e.id, e.value);
		m[e.id] = one.describe();
	}
	return m;
}

// Each helper's element: its number, type and group, and exactly the listed settings over the
// host's defaults for the type.
TEST(DescriptionHelpers, EachElementCarriesItsSettingsOverTheDefaults)
{
	// The gap between 0 and 3 shows that choice numbers are passed on as given, not renumbered.
	Container choices;
	choices.set(0, std::string("Off"));
	choices.set(3, std::string("Three"));
	// A unit other than DESC_UNIT_REAL, so the slider case shows that the argument is used.
	const int64_t unit = fourCharCode('m', 'e', 't', 'r');
	typedef std::vector<std::pair<int32_t, Value>> Settings;
	const struct
	{
		const char* helper;
		// The lambdas that use choices or unit capture them by reference, so both must be declared
		// before this table and outlive it.
		std::function<void(Description&)> add;
		int32_t id, type, parent;
		Settings settings;
	} cases[] = {
		{ "group", [](Description& d) { EXPECT_EQ(addGroupParam(d, 900, 800), 900); }, 900, DTYPE_GROUP, 800, {} },
		{ "cycle", [&](Description& d) { addCycleParam(d, 901, "Mode", 800, choices); }, 901, DTYPE_LONG, 800,
			{ { DESC_NAME, std::string("Mode") }, { DESC_CYCLE, std::make_shared<Container>(choices) } } },
		{ "colour", [](Description& d) { addColorParam(d, 902, "Tint", 801); }, 902, DTYPE_COLOR, 801,
			{ { DESC_NAME, std::string("Tint") }, { DESC_GUIOPEN, (int64_t)1 } } },
		{ "vector", [](Description& d) { addVectorParam(d, 903, "Offset", 801); }, 903, DTYPE_VECTOR, 801,
			{ { DESC_NAME, std::string("Offset") }, { DESC_MIN, Vector{ 0, 0, 0 } }, { DESC_MAX, Vector{ 5, 5, 5 } }, { DESC_STEP, Vector{ 0.1, 0.1, 0.1 } },
				{ DESC_UNIT, DESC_UNIT_REAL } } },
		{ "real", [](Description& d) { addRealParam(d, 904, "Gain", 801, -2, 8, 0.25); }, 904, DTYPE_REAL, 801,
			{ { DESC_NAME, std::string("Gain") }, { DESC_MIN, -2.0 }, { DESC_MAX, 8.0 }, { DESC_STEP, 0.25 }, { DESC_UNIT, DESC_UNIT_REAL } } },
		{ "slider", [&](Description& d) { addRealSliderParam(d, 905, "Size", 802, 0, 100, 0.5, 1, 10, unit); }, 905, DTYPE_REAL, 802,
			{ { DESC_NAME, std::string("Size") }, { DESC_MIN, 0.0 }, { DESC_MAX, 100.0 }, { DESC_STEP, 0.5 }, { DESC_UNIT, unit },
				{ DESC_CUSTOMGUI, CUSTOMGUI_REALSLIDER }, { DESC_MINSLIDER, 1.0 }, { DESC_MAXSLIDER, 10.0 } } },
		{ "link", [](Description& d) { addLinkParam(d, 906, "Texture", 802); }, 906, DTYPE_LINK, 802,
			{ { DESC_NAME, std::string("Texture") }, { DESC_CUSTOMGUI, CUSTOMGUI_TEXBOX }, { DESC_LINK_SHADER_SLOT, (int64_t)1 } } },
		{ "separator", [](Description& d) { addSeparatorParam(d, 802); }, 0, DTYPE_SEPARATOR, 802,
			{ { DESC_CUSTOMGUI, (int64_t)DTYPE_SEPARATOR }, { DESC_SEPARATORLINE, (int64_t)1 } } },
		{ "bool", [](Description& d) { addBoolParam(d, 907, "Enabled", 802); }, 907, DTYPE_BOOL, 802, { { DESC_NAME, std::string("Enabled") } } },
		{ "string", [](Description& d) { addStringParam(d, 908, "Label", 802, false); }, 908, DTYPE_STRING, 802, { { DESC_NAME, std::string("Label") } } },
		{ "multi-line string", [](Description& d) { addStringParam(d, 909, "Code", 802, true); }, 909, DTYPE_STRING, 802,
			{ { DESC_NAME, std::string("Code") }, { DESC_CUSTOMGUI, CUSTOMGUI_MULTISTRING } } },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.helper);
		Description d;
		// Makes the new element the second one, and shows that a helper adds to a description
		// without disturbing what it holds.
		d.addElement(1, DTYPE_LONG, defaultDescriptionSettings(DTYPE_LONG), 800); // something already there
		c.add(d);
		// Stops the test here if nothing was added, because the next line indexes the second
		// element.
		ASSERT_EQ(d.elements.size(), 2u);
		const Description::Element& e = d.elements[1];
		EXPECT_EQ(e.id, c.id);
		EXPECT_EQ(e.dataType, c.type);
		EXPECT_EQ(e.parent, c.parent);
		// The expectation starts from the same defaults as the helper, so the table lists only
		// what differs from them.
		Container expected = defaultDescriptionSettings(c.type);
		for(const auto& s : c.settings)
			expected.set(s.first, s.second);
		EXPECT_EQ(entries(e.settings), entries(expected));
	}
}

// Holds everything addLayerCycleParam reads or changes. The parameter under test is 1200 in group
// 700, so its move to group 803 can be seen.
class LayerCycleTest : public testing::Test
{
protected:
	void SetUp() override
	{
		// Exactly one render data with one video post, which renderSettings() reaches by fixed
		// indices.
		doc.renderData.resize(1);
		VideoPost rs;
		rs.type = RENDER_SETTINGS_EFFECT_TYPE;
		doc.renderData[0].videoPosts.push_back(rs);
		reset();
	}
	// The declared parameter and one after it; empty render settings and data.
	void reset()
	{
		// Starts again from an empty description, because a successful call replaces element 1200
		// and changes its group.
		description = Description();
		Container settings = defaultDescriptionSettings(DTYPE_LONG);
		settings.set(DESC_NAME, std::string("Light layer"));
		description.addElement(1200, DTYPE_LONG, settings, 700);
		addBoolParam(description, 1201, "After", 700);
		// Also drops the layer count and names left by the previous case.
		renderSettings() = Container();
		data = Container();
	}
	Container& renderSettings() { return doc.renderData[0].videoPosts[0].data; }

	Description description;
	Container data;
	Document doc;
};

// Each row gives the layer names, the value stored beforehand, and the labels and value expected
// afterwards. With three layers, 2 is the last valid value and 3 the first that is reset.
TEST_F(LayerCycleTest, LabelsResetAndWriteBack)
{
	const struct
	{
		std::vector<std::string> layers;
		// Empty means that the data has no entry for the parameter, which differs from a stored 0.
		std::optional<int64_t> stored;
		std::vector<std::string> labels;
		int64_t value;
	} cases[] = {
		{ { "A", "B", "C" }, 2, { "Layer 1: A", "Layer 2: B", "Layer 3: C" }, 2 },
		{ { "A", "B", "C" }, 5, { "Layer 1: A", "Layer 2: B", "Layer 3: C" }, 0 },
		{ { "A", "B", "C" }, 3, { "Layer 1: A", "Layer 2: B", "Layer 3: C" }, 0 },
		{ { "A", "", "C" }, -1, { "Layer 1: A", "Layer 2: ", "Layer 3: C" }, 0 },
		{ { "Only" }, {}, { "Layer 1: Only" }, 0 },
		{ {}, 1, {}, 0 }, // no light layers: an empty choice
	};
	for(const auto& c : cases)
	{
		reset();
		renderSettings().set(RS_LIGHT_LAYER_COUNT, (int64_t)c.layers.size());
		// Layer names lie 50 ids apart, so the third is at RS_LIGHT_LAYER_NAME + 100.
		for(size_t i = 0; i < c.layers.size(); ++i)
			renderSettings().set(RS_LIGHT_LAYER_NAME + 50 * (int32_t)i, c.layers[i]);
		if(c.stored)
			data.set(1200, *c.stored);
		// Here -99 only marks a case without a stored value in the trace.
		SCOPED_TRACE(c.stored.value_or(-99));
		ASSERT_TRUE(addLayerCycleParam(&description, &data, 1200, &doc));
		// The default of -99 tells a value written back as 0 from one never written, which matters
		// in the case that stores nothing.
		EXPECT_EQ(data.getInt(1200, -99), c.value);
		// Still two elements: the choice took the place of the old parameter and the one after it
		// remains.
		ASSERT_EQ(description.elements.size(), 2u);
		const Description::Element& e = description.elements[0]; // replaced where it stood
		EXPECT_EQ(e.id, 1200);
		EXPECT_EQ(e.dataType, DTYPE_LONG);
		EXPECT_EQ(e.parent, LAYER_CYCLE_GROUP);
		EXPECT_EQ(e.settings.getString(DESC_NAME), "Light layer");
		const Container* choices = e.settings.findContainer(DESC_CYCLE);
		ASSERT_NE(choices, nullptr);
		std::vector<std::string> labels;
		for(const Container::Entry& entry : choices->entries)
		{
			// The number of labels collected so far is the next choice number expected, so the
			// entries must run 0, 1, 2 in order.
			EXPECT_EQ(entry.id, (int32_t)labels.size());
			labels.push_back(std::get<std::string>(entry.value));
		}
		EXPECT_EQ(labels, c.labels);
	}
}

// Goes through the early exits one by one on the same objects, then compares name, settings and
// value with the start.
TEST_F(LayerCycleTest, WhatChangesNothing)
{
	renderSettings().set(RS_LIGHT_LAYER_COUNT, (int64_t)2);
	// Out of range for two layers, so a call that got as far as the correction would turn it into
	// 0 and show up below.
	data.set(1200, (int64_t)9);
	const std::string before = description.elements[0].settings.describe();
	EXPECT_FALSE(addLayerCycleParam(nullptr, &data, 1200, &doc));
	EXPECT_FALSE(addLayerCycleParam(&description, nullptr, 1200, &doc));
	EXPECT_FALSE(addLayerCycleParam(&description, &data, 1200, nullptr));
	// True although nothing is done: a parameter that is not declared is no failure, unlike a null
	// argument.
	EXPECT_TRUE(addLayerCycleParam(&description, &data, 1300, &doc)); // no such element
	doc.renderData[0].videoPosts[0].bits = BIT_VIDEOPOST_DISABLED; // no render settings in effect
	EXPECT_TRUE(addLayerCycleParam(&description, &data, 1200, &doc));
	EXPECT_EQ(description.elements[0].settings.describe(), before);
	EXPECT_EQ(data.getInt(1200), 9);

	// The host's answer to the replacement is the result.
	doc.renderData[0].videoPosts[0].bits = 0;
	// With the render settings enabled again, the call gets past every early exit, so the false
	// below can only come from addElement.
	description.refuseAdditions = true;
	EXPECT_FALSE(addLayerCycleParam(&description, &data, 1200, &doc));
}

} // namespace
