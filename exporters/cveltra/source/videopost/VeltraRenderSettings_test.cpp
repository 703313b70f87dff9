// The render-settings video post over the stand-in host: its defaults, description, enabling,
// parameter side effects, messages and light-layer scales; and its device check boxes over the
// SDK's settings file with the built library.

#include "exporters/cveltra/source/videopost/VeltraRenderSettings.h"

#include "exporters/cveltra/fakehost/TagPlugin.h"
#include "exporters/cveltra/source/MessageData.h"
#include "exporters/cveltra/source/PluginStart.h"
#include "exporters/cveltra/source/VeltraSDK.h"
#include "exporters/cveltra/source/shader/CustomVeltraMaterial.h"
#include "sdk_client/DeviceSettings.h"
#include "exporters/cveltra/source/testsupport/PluginFolder.h"
#include "sdk_client/testsupport/SDKFolder.h"
#include "core/TestUtils.h"
#include "sdk/VeltraException.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

namespace
{

using fakehost::Container;
using fakehost::Description;
using fakehost::Value;
using fakehost::Vector;

class RenderSettingsTest : public testing::Test
{
protected:
	void SetUp() override
	{
		fakehost::state().reset();
		fakehost::state().pluginDirectory = VELTRA_PLUGIN_SOURCE_DIR;
		fakehost::state().strings = { { 7000, "Colour" }, { 7001, "RGB Gain" }, { 7002, "Temperature (K)" }, { 7003, "Blackbody Gain" },
			{ 7004, "Layer Type" } };
		fakehost::setHostThreadCount(6);
		sdkContext = Reference<Veltra::VeltraContext>();
		rtEdition = false;
		openCLDevices.clear();
		fakehost::Registration r;
		r.kind = fakehost::KIND_VIDEO_POST;
		r.id = RENDER_SETTINGS_PLUGIN_ID;
		r.name = "Veltra Renderer";
		r.description = "oveltrarendersettings";
		r.info = 8;
		r.allocVideoPost = VeltraRenderSettings::alloc;
		ASSERT_TRUE(fakehost::registerPlugin(r));
		// The message object shows posted texts.
		fakehost::Registration m;
		m.kind = fakehost::KIND_MESSAGE;
		m.id = VELTRA_MESSAGE_ID;
		m.name = "Veltra Message";
		m.messageHandler = &veltraMessageData();
		ASSERT_TRUE(fakehost::registerPlugin(m));
		document.renderData.resize(1);
	}
	void TearDown() override
	{
		fakehost::setHostThreadCount(0);
		openCLDevices.clear();
		rtEdition = false;
	}
	fakehost::VideoPost& add()
	{
		fakehost::VideoPost* v = fakehost::addVideoPost(document, document.renderData[0], RENDER_SETTINGS_PLUGIN_ID);
		EXPECT_NE(v, nullptr);
		return *v;
	}
	Description describe(fakehost::VideoPost& v)
	{
		Description d;
		int64_t flags = 0;
		EXPECT_TRUE(fakehost::describeVideoPost(document, v, d, flags));
		EXPECT_TRUE(flags & fakehost::DESCFLAGS_LOADED);
		return d;
	}
	static bool hidden(Description& d, int32_t id)
	{
		Description::Element* e = d.find(id);
		EXPECT_NE(e, nullptr) << id;
		return e && e->settings.getBool(fakehost::DESC_HIDE);
	}

	fakehost::Document document;
};

// Every value the new object's container holds, and nothing under the ids without a default.
TEST_F(RenderSettingsTest, NewObjectHoldsEveryDefault)
{
	fakehost::VideoPost& v = add();
	const Container& c = v.data;
	const std::vector<std::pair<int32_t, Value>> expected = {
		{ 1334, (int64_t)1336 }, { 1330, (int64_t)10000 }, { 1331, (int64_t)1000 }, { 1350, 0.4 }, { 1351, 0.01 }, { 1332, -1.0 },
		{ 1382, -1.0 }, { 1453, (int64_t)0 }, { 1454, 100.0 }, { 1435, (int64_t)0 }, { 1455, (int64_t)8 }, { 1474, (int64_t)1 },
		{ 1398, (int64_t)0 }, { 1430, (int64_t)1 }, { 1383, (int64_t)1 }, { 1357, (int64_t)6 }, { 1426, (int64_t)0 },
		{ 1429, (int64_t)0 }, { 1352, (int64_t)1 }, { 1358, (int64_t)1 }, { 1362, (int64_t)800 }, { 1354, 3600.0 },
		{ 1437, (int64_t)1 }, { 1333, (int64_t)1 }, { 1355, (int64_t)0 }, { 1356, (int64_t)0 }, { 1340, 1.0 }, { 1397, (int64_t)0 },
		{ 1424, Vector{ 0.71, 0.62, 0.53 } }, { 1449, (int64_t)3 }, { 1368, (int64_t)1379 }, { 1303, 2.4 }, { 1381, (int64_t)0 },
		{ 1434, (int64_t)1 }, { 1443, 1.0 }, { 1444, 1.0 }, { 1408, (int64_t)0 }, { 1394, (int64_t)0 }, { 1393, fakehost::Filename{} },
		{ 1402, (int64_t)0 }, { 1441, (int64_t)1 }, { 1403, (int64_t)7100 }, { 1399, (int64_t)1 }, { 1400, (int64_t)0 },
		{ 1431, (int64_t)1 }, { 1361, (int64_t)0 }, { 1359, (int64_t)0 }, { 1433, (int64_t)0 }, { 1440, (int64_t)1 },
		{ 1386, (int64_t)1391 }, // no base-unit preference set
	};
	std::set<int32_t> ids;
	for(const auto& [id, value] : expected)
	{
		const Value* got = c.find(id);
		ASSERT_NE(got, nullptr) << id;
		EXPECT_TRUE(*got == value) << id;
		ids.insert(id);
	}
	for(int32_t i = 0; i < 30; ++i)
	{
		SCOPED_TRACE(i);
		const int32_t base = 10000 + 50 * i;
		EXPECT_EQ(c.getString(base + 7), "Layer " + std::to_string(i + 1));
		EXPECT_EQ(c.getInt(base + 6), 6104);
		ASSERT_NE(c.find(base + 2), nullptr);
		EXPECT_TRUE(*c.find(base + 2) == Value(Vector{ 1, 1, 1 }));
		EXPECT_TRUE(*c.find(base + 3) == Value(1.0));
		EXPECT_TRUE(*c.find(base + 4) == Value(6500.0));
		EXPECT_TRUE(*c.find(base + 5) == Value(1.0));
		for(int32_t k : { 2, 3, 4, 5, 6, 7 })
			ids.insert(base + k);
	}
	// Nothing else: the ids without a default and the devices (no SDK) are absent.
	for(const Container::Entry& e : c.entries)
		EXPECT_TRUE(ids.count(e.id)) << "unexpected entry " << e.id;
	EXPECT_EQ(c.entries.size(), ids.size());
}

// The unit follows the host's base unit; layers keep the names of an old container.
TEST_F(RenderSettingsTest, UnitFollowsTheBaseUnitAndOldNamesStay)
{
	const std::pair<int64_t, int64_t> units[] = { { 1, 1387 }, { 2, 1388 }, { 3, 1389 }, { 4, 1390 }, { 0, 1391 }, { 5, 1391 }, { -1, 1391 } };
	for(const auto& [base_unit, unit] : units)
	{
		fakehost::state().world.set(WORLD_BASE_UNIT, base_unit);
		EXPECT_EQ(add().data.getInt(RS_SCENE_UNIT), unit) << base_unit;
	}

	fakehost::VideoPost old;
	old.type = RENDER_SETTINGS_PLUGIN_ID;
	for(int32_t i = 0; i < 10; ++i)
		if(i != 4)
			old.data.set(1410 + i, "Old " + std::to_string(i));
	old.data.set(1420, std::string("Not a layer name"));
	VeltraRenderSettings().init(document, old);
	for(int32_t i = 0; i < 30; ++i)
	{
		const std::string want = i < 10 && i != 4 ? "Old " + std::to_string(i) : "Layer " + std::to_string(i + 1);
		EXPECT_EQ(getLayerName(old.data, i), want) << i;
	}
}

// The light-layer groups follow 1440; each layer's elements show by its type.
TEST_F(RenderSettingsTest, LightLayerGroupsAndTheirVisibility)
{
	fakehost::VideoPost& v = add();
	v.data.set(RS_LIGHT_LAYER_COUNT, (int64_t)3);
	v.data.set(lightLayerBaseId(1) + LAYER_TYPE, (int64_t)LAYER_TYPE_BLACKBODY);
	v.data.set(lightLayerBaseId(2) + LAYER_TYPE, (int64_t)4242);
	Description d = describe(v);
	for(int32_t i = 0; i < 3; ++i)
	{
		const int32_t base = lightLayerBaseId(i);
		ASSERT_NE(d.find(base + LAYER_GROUP), nullptr) << i;
		EXPECT_EQ(d.find(base + LAYER_GROUP)->parent, RS_LAYER_GROUP);
		EXPECT_EQ(d.find(base + LAYER_NAME)->settings.getString(fakehost::DESC_NAME), "Layer " + std::to_string(i + 1) + " Name");
		EXPECT_EQ(d.find(base + LAYER_TYPE)->settings.getString(fakehost::DESC_NAME), "Layer Type");
		for(int32_t k : { 2, 3, 4, 5, 6, 7 })
			EXPECT_EQ(d.find(base + k)->parent, base + LAYER_GROUP);
	}
	EXPECT_EQ(d.find(lightLayerBaseId(3) + LAYER_GROUP), nullptr);
	// RGB: colour and gain shown; black body: temperature and its gain; another type: untouched.
	EXPECT_FALSE(hidden(d, 10002));
	EXPECT_FALSE(hidden(d, 10003));
	EXPECT_TRUE(hidden(d, 10004));
	EXPECT_TRUE(hidden(d, 10005));
	EXPECT_TRUE(hidden(d, 10052));
	EXPECT_TRUE(hidden(d, 10053));
	EXPECT_FALSE(hidden(d, 10054));
	EXPECT_FALSE(hidden(d, 10055));
	for(int32_t k : { 2, 3, 4, 5 })
		EXPECT_FALSE(d.find(10100 + k)->settings.find(fakehost::DESC_HIDE)) << k;
}

// The hide rules for every value of the unit and the background, and in the RT edition.
TEST_F(RenderSettingsTest, HideRules)
{
	fakehost::VideoPost& v = add();
	for(int64_t unit : { 1387, 1388, 1389, 1390, 1391 })
	{
		v.data.set(RS_SCENE_UNIT, unit);
		Description d = describe(v);
		EXPECT_EQ(hidden(d, RS_CUSTOM_SCALE), unit != 1391) << unit;
		EXPECT_TRUE(hidden(d, RS_MATERIAL_PREVIEW));
	}
	struct Case
	{
		int64_t background;
		bool sun_sky, material, both;
	};
	for(const Case& c : { Case{ 1364, false, true, true }, Case{ 1365, true, false, true }, Case{ 1379, true, true, true },
			Case{ 1442, false, false, false } })
	{
		SCOPED_TRACE(c.background);
		v.data.set(RS_BACKGROUND, c.background);
		Description d = describe(v);
		EXPECT_EQ(hidden(d, RS_SUN_SKY_GROUP), c.sun_sky);
		EXPECT_EQ(hidden(d, RS_BACKGROUND_MATERIAL_GROUP), c.material);
		EXPECT_EQ(hidden(d, RS_BOTH_GROUP), c.both);
	}
	// Another value leaves the resource's state.
	v.data.set(RS_BACKGROUND, (int64_t)5);
	Description d = describe(v);
	for(int32_t id : { 1366, 1367, 1445 })
		EXPECT_EQ(d.find(id)->settings.find(fakehost::DESC_HIDE), nullptr) << id;

	for(bool rt : { false, true })
	{
		rtEdition = rt;
		Description e = describe(v);
		for(int32_t id : { 1401, 1409, 1355, 1356 })
			EXPECT_EQ(hidden(e, id), rt) << id;
		EXPECT_FALSE(hidden(e, 1333));
	}
}

// The settings the renderer has nothing for say so on the page.
TEST_F(RenderSettingsTest, SettingsWithoutEffectSaySo)
{
	fakehost::VideoPost& v = add();
	Description d = describe(v);
	for(int32_t id : { RS_TREE_CACHE, RS_TRIANGLE_THRESHOLD })
	{
		Description::Element* e = d.find(id);
		ASSERT_NE(e, nullptr) << id;
		const std::string name = e->settings.getString(fakehost::DESC_NAME);
		EXPECT_NE(name.find("(no effect)"), std::string::npos) << id << ": " << name;
	}
}

// The enabling table over the values of its switches.
TEST_F(RenderSettingsTest, EnablingTable)
{
	fakehost::VideoPost& v = add();
	auto enabled = [&](int32_t id) { return fakehost::isVideoPostParameterEnabled(document, v, id); };
	for(int64_t integrator : { 1335, 1336, 1337, 1338, 1438 })
	{
		v.data.set(RS_INTEGRATOR, integrator);
		for(int32_t id : { 1331, 1350, 1351 })
			EXPECT_EQ(enabled(id), integrator == 1337 || integrator == 1338) << integrator << " " << id;
	}
	v.data.entries.erase(std::find_if(v.data.entries.begin(), v.data.entries.end(), [](const Container::Entry& e) { return e.id == RS_INTEGRATOR; }));
	EXPECT_TRUE(enabled(1331)); // a missing integrator counts as bidirectional with Metropolis
	// For each id: the switches it depends on and its rule over them.
	const std::vector<std::tuple<int32_t, int32_t, int32_t, std::function<bool(bool, bool)>>> rules = {
		{ 1303, 1434, 0, [](bool a, bool) { return !a; } },
		{ 1381, 1434, 0, [](bool a, bool) { return !a; } },
		{ 1334, 1435, 0, [](bool a, bool) { return !a; } },
		{ 1357, 1383, 0, [](bool a, bool) { return !a; } },
		{ 1393, 1408, 1394, [](bool a, bool b) { return a && !b; } },
		{ 1394, 1408, 0, [](bool a, bool) { return a; } },
		{ 1422, 1421, 1423, [](bool a, bool b) { return a && !b; } },
		{ 1423, 1408, 1421, [](bool a, bool b) { return a && b; } },
		{ 1424, 1397, 0, [](bool a, bool) { return a; } },
		{ 1449, 1448, 0, [](bool a, bool) { return a; } },
		{ 1454, 1453, 0, [](bool a, bool) { return a; } },
	};
	for(const auto& [id, first, second, rule] : rules)
		for(bool a : { false, true })
			for(bool b : { false, true })
			{
				v.data.setBool(first, a);
				if(second)
					v.data.setBool(second, b);
				EXPECT_EQ(enabled(id), rule(a, b)) << id << " " << a << " " << b;
			}
	EXPECT_FALSE(enabled(1361));
	for(int32_t id : { 1330, 1382, 1437, 10002, 12000, 1384 })
		EXPECT_TRUE(enabled(id)) << id;
}

// The GPU switch chooses path tracing; a background material without emission is warned about
// once per change, and the link is kept; the material collection marks the linked material.
TEST_F(RenderSettingsTest, ParameterSideEffectsAndMessages)
{
	fakehost::VideoPost& v = add();
	ASSERT_TRUE(fakehost::setVideoPostParameter(document, v, RS_GPU, (int64_t)0));
	EXPECT_EQ(v.data.getInt(RS_INTEGRATOR), 1336);
	ASSERT_TRUE(fakehost::setVideoPostParameter(document, v, RS_GPU, (int64_t)1));
	EXPECT_EQ(v.data.getInt(RS_INTEGRATOR), 1335);
	EXPECT_FALSE(fakehost::isVideoPostParameterEnabled(document, v, RS_INTEGRATOR));

	// Materials of the plug-in's material, a new one (emission off) and one with emission on.
	fakehost::state().strings[10025] = "Veltra Material";
	ASSERT_TRUE(registerVeltraMaterial());
	auto material = [&](const char* name, bool emission) {
		fakehost::Material* m = document.createMaterial(VELTRA_MATERIAL_ID, name);
		EXPECT_NE(m, nullptr);
		EXPECT_FALSE(m->data.getBool(6007));
		if(emission)
			m->data.setBool(6007, true);
		return m;
	};
	fakehost::Material* dark = material("Dark", false);
	fakehost::Material* bright = material("Bright", true);
	const struct
	{
		fakehost::Material* m;
		size_t boxes;
	} steps[] = { { dark, 1 }, { bright, 1 }, { dark, 2 }, { nullptr, 2 } };
	for(const auto& s : steps)
	{
		const fakehost::Link link{ s.m ? s.m->marker : 0 };
		ASSERT_TRUE(fakehost::setVideoPostParameter(document, v, RS_BACKGROUND_MATERIAL_LINK, link));
		EXPECT_TRUE(*v.data.find(RS_BACKGROUND_MATERIAL_LINK) == Value(link));
		fakehost::processSpecialEvents();
		EXPECT_EQ(fakehost::state().messageBoxes.size(), s.boxes);
	}
	for(const std::string& text : fakehost::state().messageBoxes)
		EXPECT_EQ(text, "Warning:\nBackground materials must have emission enabled.");

	v.data.set(RS_BACKGROUND_MATERIAL_LINK, fakehost::Link{ bright->marker });
	int payload = 0;
	EXPECT_TRUE(fakehost::sendVideoPostMessage(document, v, fakehost::MSG_COLLECT_MATERIALS, &payload));
	EXPECT_EQ(bright->bits, 0); // with data: not the collection the object answers
	bright->bits = 1;
	EXPECT_TRUE(fakehost::sendVideoPostMessage(document, v, fakehost::MSG_COLLECT_MATERIALS, nullptr));
	EXPECT_EQ(bright->bits, 1 | fakehost::BIT_MATERIAL_IN_USE);
	EXPECT_EQ(dark->bits, 0);

	for(int32_t page = -1; page < 10; ++page)
		EXPECT_EQ(fakehost::videoPostRenderEngineCheck(v, page), page < 3 || page > 5) << page;
}

// The layer scales by type, with the readers' defaults for missing values.
TEST_F(RenderSettingsTest, LayerScales)
{
	Container c;
	c.set(10006, (int64_t)6104);
	const auto* rgb = dynamic_cast<const Veltra::RGBLayerScale*>(makeLightLayerScale(c, 0).getPointer());
	ASSERT_NE(rgb, nullptr);
	EXPECT_EQ(rgb->rgb[0] + rgb->rgb[1] + rgb->rgb[2], 0);
	EXPECT_EQ(rgb->gain, 0);
	c.set(10056, (int64_t)6105);
	const auto* bb = dynamic_cast<const Veltra::BlackBodyLayerScale*>(makeLightLayerScale(c, 1).getPointer());
	ASSERT_NE(bb, nullptr);
	EXPECT_EQ(bb->temperature, 6500);
	EXPECT_EQ(bb->gain, 1);
	fakehost::debugOutput().clear();
	const auto* xyz = dynamic_cast<const Veltra::XYZLayerScale*>(makeLightLayerScale(c, 2).getPointer());
	ASSERT_NE(xyz, nullptr);
	EXPECT_EQ(fakehost::debugOutput(), (std::vector<std::string>{ "Ivalid light layer type\n" }));
}

// A device whose id is 0 has no id in its label; the boxes sit in the device group.
TEST_F(RenderSettingsTest, DeviceLabels)
{
	Veltra::OpenCLDeviceInfo a, b;
	a.deviceName = "Alpha";
	a.vendorName = "Acme";
	a.id = 0;
	b.deviceName = "Beta";
	b.vendorName = "Bolt";
	b.id = 17;
	openCLDevices = { a, b };
	fakehost::VideoPost& v = add();
	EXPECT_EQ(v.data.find(12000), nullptr); // no SDK: the parameters are not written
	Description d = describe(v);
	ASSERT_NE(d.find(12000), nullptr);
	ASSERT_NE(d.find(12005), nullptr);
	EXPECT_EQ(d.find(12000)->settings.getString(fakehost::DESC_NAME), "[Acme] Alpha");
	EXPECT_EQ(d.find(12005)->settings.getString(fakehost::DESC_NAME), "[Bolt] Beta (17)");
	EXPECT_EQ(d.find(12005)->parent, RS_DEVICE_GROUP);
}

// The plug-in started over the built SDK library (PoCL's CPU device), the application data in a
// temporary directory, so that the device settings file is this test's own.
class RenderSettingsDevicesTest : public testing::Test
{
protected:
	void SetUp() override
	{
		fakehost::state().reset();
		sdkContext = Reference<Veltra::VeltraContext>();
		rtEdition = false;
		openCLDevices.clear();
		ASSERT_NO_FATAL_FAILURE(startPluginInFolder(tmp, VELTRA_PLUGIN_RES_DIR, VELTRA_SDK_LIBRARY_PATH));
		document.renderData.resize(1);
	}
	void TearDown() override
	{
		document.renderData.clear();
		openCLDevices.clear();
		PluginEnd();
	}
	std::vector<Veltra::OpenCLDeviceInfo> fileSelection() const { return Veltra::DeviceSettings(sdkContext).getSelectedDevices(); }
	static std::vector<std::string> names(const std::vector<Veltra::OpenCLDeviceInfo>& devices)
	{
		std::vector<std::string> out;
		for(const Veltra::OpenCLDeviceInfo& d : devices)
			out.push_back(d.vendorName.str() + "/" + d.deviceName.str() + "/" + std::to_string(d.id));
		return out;
	}

	TestUtils::TempDir tmp;
	fakehost::Document document;
};

// A new object copies the file's selection; toggling a box rewrites the file's selection with
// the other boxes kept.
TEST_F(RenderSettingsDevicesTest, CheckBoxesMirrorTheSettingsFile)
{
	ASSERT_FALSE(openCLDevices.empty()) << "the built library reports no OpenCL device";
	const Veltra::OpenCLDeviceInfo found = openCLDevices[0];
	// A second device the library does not know, to show that other boxes are kept.
	Veltra::OpenCLDeviceInfo other;
	other.deviceName = "Other GPU";
	other.vendorName = "Other Vendor";
	other.id = 99;
	openCLDevices.push_back(other);

	for(bool selected : { false, true })
	{
		SCOPED_TRACE(selected);
		Veltra::DeviceSettings(sdkContext).setSelectedDevices(selected ? std::vector<Veltra::OpenCLDeviceInfo>{ found } : std::vector<Veltra::OpenCLDeviceInfo>{});
		fakehost::VideoPost* v = fakehost::addVideoPost(document, document.renderData[0], RENDER_SETTINGS_PLUGIN_ID);
		ASSERT_NE(v, nullptr);
		EXPECT_EQ(v->data.getBool(12000), selected);
		EXPECT_EQ(v->data.getString(12001), found.deviceName.str());
		EXPECT_EQ(v->data.getString(12002), found.vendorName.str());
		EXPECT_EQ(v->data.getInt(12003), (int64_t)(int32_t)found.id);
		EXPECT_FALSE(v->data.getBool(12005));
		EXPECT_EQ(v->data.getString(12006), "Other GPU");
		document.renderData[0].videoPosts.clear();
	}

	fakehost::VideoPost* v = fakehost::addVideoPost(document, document.renderData[0], RENDER_SETTINGS_PLUGIN_ID);
	ASSERT_NE(v, nullptr);
	// The file holds the found device from the last round: the new object's box is on.
	EXPECT_TRUE(v->data.getBool(12000));
	ASSERT_TRUE(fakehost::setVideoPostParameter(document, *v, 12005, (int64_t)1));
	EXPECT_EQ(names(fileSelection()), names({ found, other }));
	ASSERT_TRUE(fakehost::setVideoPostParameter(document, *v, 12000, (int64_t)0));
	EXPECT_EQ(names(fileSelection()), names({ other }));
	ASSERT_TRUE(fakehost::setVideoPostParameter(document, *v, 12000, (int64_t)1));
	EXPECT_EQ(names(fileSelection()), names({ found, other }));
	ASSERT_TRUE(fakehost::setVideoPostParameter(document, *v, 12005, (int64_t)0));
	EXPECT_EQ(names(fileSelection()), names({ found }));
	EXPECT_TRUE(v->data.getBool(12000));
	EXPECT_FALSE(v->data.getBool(12005));
}

} // namespace
