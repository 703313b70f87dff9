/*
 * Checks the curve node's XML, comparison and point editing, and along with it the background
 * settings, metadata and displaced quad nodes. The XML checks go through the shared xmlOf helper
 * and mostly compare the whole text, so a change in element order or indentation fails them.
 */
#include "sdk/SceneNodeCurve1D.h"
#include "sdk/OStream.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeDisplacedQuad.h"
#include "sdk/SceneNodeMetaData.h"
#include "sdk/XMLWriteUtils.h"
#include "sdk/SDKTestUtils.h"

#include <gtest/gtest.h>

using namespace Veltra;

namespace
{

using SDKTestUtils::xmlOf;

} // namespace


TEST(SceneNodeCurve1D, XMLAndComparison)
{
	SceneNodeCurve1D c(Vector<float>{0.f, 0.5f, 1.f}, Vector<float>{1.f, 0.25f, 0.f});
	c.setName("falloff");
	EXPECT_EQ("<curve1d>\n\t<name>falloff</name>\n\t<knots>0 0.5 1</knots>\n\t<values>1 0.25 0</values>\n</curve1d>\n", xmlOf(c));

	SceneNodeRef copy = c.clone();
	EXPECT_TRUE(c.isEqual(*copy));
	// The name takes part in the comparison, though the points are still the same.
	copy->setName("other");
	EXPECT_FALSE(c.isEqual(*copy));
}

TEST(SceneNodeCurve1D, SetPointAndSort)
{
	// Each row edits a fresh curve with knots {0, 1, 3}. In the first, knot 1 becomes 4 and passes
	// 3, so the point ends at index 2; in the last, index 5 is past the end and the curve stays as
	// it was.
	const struct { size_t index; float knot, value; Vector<float> knots; size_t result; } cases[] = {
		{ 1, 4.f, 7.f, {0.f, 3.f, 4.f}, 2 },
		{ 0, 5.f, 1.f, {1.f, 3.f, 5.f}, 2 },
		{ 5, 9.f, 9.f, {0.f, 1.f, 3.f}, 5 },
	};
	for(const auto& t : cases)
	{
		SceneNodeCurve1D c(Vector<float>{0.f, 1.f, 3.f}, Vector<float>{10.f, 11.f, 13.f});
		EXPECT_EQ(t.result, c.setPoint(t.index, t.knot, t.value));
		EXPECT_TRUE(t.knots == c.knots);
		// The row with index 5 has no point whose value could be looked up.
		if(t.index < 3)
		{
			EXPECT_EQ(t.value, c.values[t.result]);
		}
	}

	// The two points at knot 1 carry the values 1 and 3, which shows that they keep their order
	// after the sort.
	SceneNodeCurve1D equal_knots(Vector<float>{1.f, 0.f, 1.f}, Vector<float>{1.f, 2.f, 3.f});
	equal_knots.sortByKnot();
	EXPECT_TRUE((Vector<float>{0.f, 1.f, 1.f}) == equal_knots.knots);
	EXPECT_TRUE((Vector<float>{2.f, 1.f, 3.f}) == equal_knots.values);

	equal_knots.removePoint(0);
	EXPECT_TRUE((Vector<float>{1.f, 3.f}) == equal_knots.values);
}

TEST(SceneNodeBackgroundSettings, XMLAndClone)
{
	SceneNodeBackgroundSettings bg;
	EXPECT_EQ("<background_settings>\n\t<uid>4294967295</uid>\n\t<name>Background Settings</name>\n</background_settings>\n", xmlOf(bg));

	Reference<SunSkyMaterial> sky = new SunSkyMaterial();
	sky->sky_layer = 3;
	bg.background_material = sky;
	bg.emission_scale = new EmissionScale(EmissionScale::Measure_None, 1);
	// The layer index comes from the sky material's layer, 3.
	EXPECT_EQ(3u, bg.getNodeMaxLayerIndex());
	// An emission scale with no measure is left out of the XML even though the object is set.
	EXPECT_EQ(std::string::npos, xmlOf(bg).find("emission_scale"));
	SceneNodeRef copy = bg.clone();
	// The copy does not take over the background material, so a caller that needs it must set it
	// again.
	EXPECT_TRUE(static_cast<SceneNodeBackgroundSettings&>(*copy).background_material.isNull());
}

TEST(SceneNodeMetaData, XMLCloneAndCompare)
{
	SceneNodeMetaData m;
	EXPECT_EQ("<metadata>\n\t<uid>4294967295</uid>\n\t<name>Metadata</name>\n"
		"\t<exporter></exporter>\n\t<author></author>\n\t<description></description>\n\t<created_date></created_date>\n"
		"\t<platform></platform>\n\t<exporter_specific></exporter_specific>\n\t<scene_name></scene_name>\n\t<note></note>\n</metadata>\n", xmlOf(m));
	m.author = "someone";
	SceneNodeRef copy = m.clone();
	EXPECT_TRUE(m.isEqual(*copy));
	m.note = "changed";
	EXPECT_FALSE(m.isEqual(*copy));

	SceneNodeDisplacedQuad quad(new ShaderInfo(), 1.f, 2.f);
	EXPECT_TRUE(quad.clone().isNull());
}
