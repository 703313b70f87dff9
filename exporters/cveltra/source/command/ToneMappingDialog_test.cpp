// The interactive tone-mapping dialog over a scene held as the in-host render's: its gadgets
// from the dialog resource, the values shown, every change written into the nodes, the layer
// rows and their colours, the presets, and a new render taken over.

#include "exporters/cveltra/source/command/tonemappingCommand.h"

#include "exporters/cveltra/fakehost/AsyncDialog.h"
#include "exporters/cveltra/source/InHostRenderState.h"
#include "exporters/cveltra/source/SceneExport/ExportCamera.h"
#include "exporters/cveltra/source/VeltraSDK.h"
#include "sdk/Material.h"
#include "sdk/LayerSetting.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"

#include <gtest/gtest.h>

#include <random>

namespace
{

using namespace ToneMappingGadget;
using Veltra::SceneNodeTonemapping;

// The fixture builds a scene with one tone-mapping node and one render-settings node but does not
// publish it. A test can therefore edit the nodes first, or run with no render at all, and calls
// publish() when the dialog should see the scene.
class ToneMappingDialogTest : public testing::Test
{
protected:
	void SetUp() override
	{
		// The fake host's state is global and outlives a test, so it is emptied before anything
		// else is set up.
		fakehost::state().reset();
		fakehost::state().pluginDirectory = VELTRA_PLUGIN_SOURCE_DIR;
		// rtEdition is global too and decides whether layer rows are built. One test turns it on,
		// so it is put back here and in TearDown.
		rtEdition = false;
		root = new Veltra::SceneNodeRoot();
		t = new SceneNodeTonemapping();
		// The node values differ from the dialog's defaults, so a field that was never filled from
		// the node shows up: pre-scale is 3 against a default of 4, burn 7 against 6, ISO 100
		// against 200.
		t->tonemap_type = SceneNodeTonemapping::TonemapType_Linear;
		t->scale = 2.5;
		t->pre_scale = 3;
		t->post_scale = 1.5;
		t->burn = 7;
		t->film_iso = 100;
		t->ev_adjust = -2;
		t->response_function_path = Veltra::String("data/camera_response_functions/Gold-200CD.txt");
		root->addNode(t);
		s = new Veltra::SceneNodeRenderSettings();
		s->setWhitePoint(0.3, 0.35);
		Veltra::Vector<Veltra::LayerSettingRef> layers;
		// One layer of each scale type, XYZ, RGB and black body, takes the rows through all three
		// ways of showing a colour. The middle layer is disabled so that both flag states occur.
		layers.push_back(new Veltra::LayerSetting(Veltra::String("sun"), new Veltra::XYZLayerScale(0.5, 0.4, 0.3, 2), true));
		layers.push_back(new Veltra::LayerSetting(Veltra::String("lamps"), new Veltra::RGBLayerScale(0.2, 0.6, 0.9, 3), false));
		layers.push_back(new Veltra::LayerSetting(Veltra::String("fire"), new Veltra::BlackBodyLayerScale(2700, 4), true));
		s->setLayerSettings(layers);
		root->addNode(s);
		// Clears the marks left by building the scene, so that a changed flag seen later comes
		// from the dialog.
		root->clearChangedNodes();
	}
	void TearDown() override
	{
		// The dialog is closed before the lock is taken, so close() never runs while this thread
		// holds the record's mutex.
		dialog.close();
		Lock lock(inHostRenderState.mutex);
		inHostRenderState.clear();
		rtEdition = false;
	}
	// Scene and flag are set under one lock, so a reader holding the mutex sees either the old
	// pair or the new one. The dialog takes the scene over when it opens or at its next host
	// message.
	void publish(const Reference<Veltra::SceneNodeRoot>& scene)
	{
		Lock lock(inHostRenderState.mutex);
		inHostRenderState.sceneRoot = scene;
		inHostRenderState.newRender = true;
	}
	double number(int32_t id) const
	{
		// EXPECT is used because an ASSERT cannot appear in a function that returns a value. A
		// missing gadget reports its id and the test goes on.
		double v = -1;
		EXPECT_TRUE(dialog.getFloat(id, v)) << id;
		return v;
	}
	int32_t choice(int32_t id) const
	{
		int32_t v = -1;
		EXPECT_TRUE(dialog.getInt32(id, v)) << id;
		return v;
	}
	// Gives the channel ids in the order of the combo box, so a comparison with it checks the
	// order as well as the contents.
	std::vector<int32_t> channelNumbers() const
	{
		std::vector<int32_t> out;
		for(const auto& e : dialog.entriesOf(DISPLAY_CHANNEL))
			out.push_back(e.first);
		return out;
	}

	// t and s refer to the same nodes that root holds, which lets a test read what the dialog
	// wrote without searching the scene.
	Reference<Veltra::SceneNodeRoot> root;
	Veltra::SceneNodeTonemappingRef t;
	Veltra::SceneNodeRenderSettingsRef s;
	// Declared last and so destroyed first, while the nodes above still exist.
	ToneMappingDialog dialog;
};

// Without an in-host render: the tables' defaults, "beauty" alone, no layer rows, and changes
// touch nothing.
TEST_F(ToneMappingDialogTest, WithoutARenderShowsTheDefaults)
{
	// The command brings its own dialog, so the fixture's dialog stays unopened in this test.
	ToneMappingCommand command;
	fakehost::Document document;
	EXPECT_TRUE(command.enabled(document));
	ASSERT_TRUE(command.execute(document));
	ToneMappingDialog& d = command.dialog;
	ASSERT_TRUE(d.isOpen());
	EXPECT_EQ(d.pluginId, TONE_MAPPING_COMMAND_ID);
	EXPECT_EQ(d.positionX, fakehost::DIALOG_DEFAULT_POSITION);
	EXPECT_EQ(d.width, 500);
	EXPECT_EQ(d.height, 100);
	int32_t method = 0;
	ASSERT_TRUE(d.getInt32(METHOD, method));
	EXPECT_EQ(method, METHOD_REINHARD);
	// The white point defaults are floats widened to double. (double)0.333f is not equal to 0.333,
	// so the exact comparison below needs the cast.
	const std::pair<int32_t, double> defaults[] = { { LINEAR_SCALE, 1 }, { FILMIC_SCALE, 1 }, { PRE_SCALE, 4 }, { POST_SCALE, 1 }, { BURN, 6 },
		{ FILM_ISO, 200 }, { EV_ADJUST, 4 }, { WHITE_POINT_X, (double)0.333f }, { WHITE_POINT_Y, (double)0.333f } };
	for(const auto& f : defaults)
	{
		double v = -1;
		ASSERT_TRUE(d.getFloat(f.first, v)) << f.first;
		EXPECT_EQ(v, f.second) << f.first;
	}
	// The ranges of a field and its slider.
	const fakehost::Gadget* burn = d.gadget(BURN);
	// The slider ends at 10 while the field takes values up to 100000, so larger burns have to be
	// typed.
	ASSERT_NE(burn, nullptr);
	EXPECT_EQ(burn->minValue, 1.001);
	EXPECT_EQ(burn->maxValue, 100000);
	EXPECT_EQ(burn->minSlider, 1.001);
	EXPECT_EQ(burn->maxSlider, 10);
	EXPECT_EQ(burn->step, 0.1);
	EXPECT_EQ(burn->format, fakehost::FORMAT_REAL);
	// The size and one entry in the middle pin the list's order. Other tests use the chosen number
	// as an index into this list, so ids and positions have to agree.
	EXPECT_EQ(d.entriesOf(RESPONSE_FUNCTION).size(), 58u);
	EXPECT_EQ(d.entriesOf(RESPONSE_FUNCTION)[13].second, "agfacolor-futuraII-400C.txt");
	ASSERT_EQ(d.entriesOf(DISPLAY_CHANNEL).size(), 1u);
	EXPECT_EQ(d.entriesOf(DISPLAY_CHANNEL)[0], (std::pair<int32_t, std::string>{ 0, "beauty" }));
	EXPECT_TRUE(d.childrenOf(LAYER_GROUP).empty());
	// There is no node to write to here, so the edits only have to be accepted.
	EXPECT_TRUE(d.userSetFloat(PRE_SCALE, 5));
	EXPECT_TRUE(d.userChoose(METHOD, METHOD_LINEAR));
	// The host keeps a field within its range.
	EXPECT_TRUE(d.userSetFloat(BURN, 0.5));
	// 0.5 lies below the minimum of 1.001 and is raised to it.
	double burn_value = 0;
	d.getFloat(BURN, burn_value);
	EXPECT_EQ(burn_value, 1.001);
	// The saved layout brings it back.
	d.close();
	EXPECT_TRUE(fakehost::findOpenDialog(TONE_MAPPING_COMMAND_ID) == nullptr);
	EXPECT_TRUE(command.restoreLayout());
	// The same dialog object is opened again, not a second one.
	EXPECT_EQ(fakehost::findOpenDialog(TONE_MAPPING_COMMAND_ID), &d);
	d.close();
}

// The values of the render's nodes, the response function of a path in any case and with
// either separator, and the channels the render settings enable (the GPU rule included).
TEST_F(ToneMappingDialogTest, ShowsTheRendersValuesAndChannels)
{
	// A material with a mask name adds a channel of its own, 1000000 for this first mask, labelled
	// with the name.
	Reference<Veltra::DiffuseMaterial> m = new Veltra::DiffuseMaterial();
	m->mask_name = Veltra::String("glass");
	root->addNode(new Veltra::SceneNodeMaterial(m));
	s->normals_channel.set(true);
	s->depth_channel.set(true);
	s->foreground_channel.set(true);
	s->emission_lighting_channel.set(true);
	s->participating_media_lighting_channel.set(true);
	s->sss_lighting_channel.set(true);
	s->material_masks.set(true);
	// Published after the edits, because opening the dialog reads the nodes as they are at that
	// moment.
	publish(root);
	ASSERT_TRUE(dialog.open(TONE_MAPPING_COMMAND_ID, fakehost::DIALOG_DEFAULT_POSITION, fakehost::DIALOG_DEFAULT_POSITION, 500, 100));
	EXPECT_EQ(choice(METHOD), METHOD_LINEAR);
	// The node has a single scale, and the linear and the filmic field both show it whichever
	// method is selected.
	EXPECT_EQ(number(LINEAR_SCALE), 2.5);
	EXPECT_EQ(number(FILMIC_SCALE), 2.5);
	EXPECT_EQ(number(PRE_SCALE), 3);
	EXPECT_EQ(number(POST_SCALE), 1.5);
	EXPECT_EQ(number(BURN), 7);
	EXPECT_EQ(number(FILM_ISO), 100);
	EXPECT_EQ(number(EV_ADJUST), -2);
	EXPECT_EQ(number(WHITE_POINT_X), 0.3);
	EXPECT_EQ(number(WHITE_POINT_Y), 0.35);
	// 0 is the custom entry, which is what a white point of 0.3, 0.35 gets.
	EXPECT_EQ(choice(WHITE_POINT_PRESET), 0);
	EXPECT_EQ(dialog.entriesOf(RESPONSE_FUNCTION)[(size_t)choice(RESPONSE_FUNCTION)].second, "Gold-200CD.txt");
	// Beauty comes first and is always listed. The ids are not sorted, as 12 stands before 1, so
	// the order expected is that of the dialog's own list.
	EXPECT_EQ(channelNumbers(), (std::vector<int32_t>{ 0, 10, 12, 1, 3000005, 3000006, 3000007, 1000000 }));
	EXPECT_EQ(dialog.entriesOf(DISPLAY_CHANNEL).back().second, "material mask glass");
	EXPECT_EQ(choice(DISPLAY_CHANNEL), 0);

	// With the GPU on, 3000006 and 3000007 leave the list although their channels are still
	// enabled in the settings. initValues() reads the same nodes again, with no new publish.
	s->gpu.set(true);
	dialog.initValues();
	EXPECT_EQ(channelNumbers(), (std::vector<int32_t>{ 0, 10, 12, 1, 3000005, 1000000 }));

	// The path held by the node stands left, the list's own spelling right. The cases vary letter
	// case, use backslashes, and leave the folder out, so the match rests on the file name without
	// regard to case.
	const std::pair<const char*, const char*> paths[] = {
		{ "DATA\\Camera_Response_Functions\\portra-800cd.TXT", "Portra-800CD.txt" },
		{ "Data\\camera_response_functions\\DSCS315_2.txt", "dscs315_2.txt" },
		{ "agfacolor-futuraII-400C.txt", "agfacolor-futuraII-400C.txt" },
	};
	for(const auto& p : paths)
	{
		SCOPED_TRACE(p.first);
		t->response_function_path = Veltra::String(p.first);
		dialog.initValues();
		EXPECT_EQ(dialog.entriesOf(RESPONSE_FUNCTION)[(size_t)choice(RESPONSE_FUNCTION)].second, p.second);
	}
	// A method of no entry leaves the radio as it was.
	dialog.setInt32(METHOD, METHOD_CAMERA);
	// 999 is no known method. The radio was set to camera just before, which differs from the
	// linear shown at opening, so a reset to either the default or the earlier value would be
	// noticed.
	t->tonemap_type = 999;
	dialog.initValues();
	EXPECT_EQ(choice(METHOD), METHOD_CAMERA);
}

// Every gadget lands in its node, marked changed (the first change too, though the render was
// published as new when the dialog opened); the preset fills x and y, an edited x or y sets the
// preset back to custom.
TEST_F(ToneMappingDialogTest, EveryChangeLandsInItsNodeMarkedChanged)
{
	publish(root);
	ASSERT_TRUE(dialog.open(TONE_MAPPING_COMMAND_ID, 0, 0, 500, 100));
	// change acts as the user would and landed reads the node afterwards. Both are functions so
	// that each runs inside the loop, one case after the other, and not while the table is built.
	struct Case
	{
		const char* what;
		std::function<bool()> change;
		std::function<bool()> landed;
		bool tonemapping; // else the render settings
	};
	// The cases run in this order and share the dialog's state. For the linear scale, 0.75 is
	// typed while Reinhard is still selected and the method is chosen afterwards, so the field's
	// value must reach the node even then. The filmic case does the same from linear.
	const Case cases[] = {
		{ "reinhard", [&] { return dialog.userChoose(METHOD, METHOD_REINHARD); }, [&] { return t->tonemap_type == SceneNodeTonemapping::TonemapType_Reinhard; }, true },
		{ "pre-scale", [&] { return dialog.userSetFloat(PRE_SCALE, 6.5); }, [&] { return t->pre_scale == 6.5; }, true },
		{ "post-scale", [&] { return dialog.userSetFloat(POST_SCALE, 0.25); }, [&] { return t->post_scale == 0.25; }, true },
		{ "burn", [&] { return dialog.userSetFloat(BURN, 9); }, [&] { return t->burn == 9; }, true },
		{ "linear scale", [&] { return dialog.userSetFloat(LINEAR_SCALE, 0.75) && dialog.userChoose(METHOD, METHOD_LINEAR); },
			[&] { return t->tonemap_type == SceneNodeTonemapping::TonemapType_Linear && t->scale == 0.75; }, true },
		{ "filmic scale", [&] { return dialog.userSetFloat(FILMIC_SCALE, 1.75) && dialog.userChoose(METHOD, METHOD_FILMIC); },
			[&] { return t->tonemap_type == SceneNodeTonemapping::TonemapType_Filmic && t->scale == 1.75; }, true },
		{ "camera", [&] { return dialog.userChoose(METHOD, METHOD_CAMERA); }, [&] { return t->tonemap_type == SceneNodeTonemapping::TonemapType_Camera; }, true },
		{ "response", [&] { return dialog.userChoose(RESPONSE_FUNCTION, 52); },
			[&] { return t->response_function_path.str() == "data/camera_response_functions/Portra-100TCD.txt"; }, true },
		{ "iso", [&] { return dialog.userSetFloat(FILM_ISO, 400); }, [&] { return t->film_iso == 400; }, true },
		{ "ev", [&] { return dialog.userSetFloat(EV_ADJUST, 1.5); }, [&] { return t->ev_adjust == 1.5; }, true },
		{ "white x", [&] { return dialog.userSetFloat(WHITE_POINT_X, 0.32); }, [&] { return s->white_point->x == 0.32; }, false },
		{ "white y", [&] { return dialog.userSetFloat(WHITE_POINT_Y, 0.34); }, [&] { return s->white_point->y == 0.34; }, false },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		// Cleared before each change, so the flag checked below cannot be left over from the case
		// before.
		root->clearChangedNodes();
		ASSERT_TRUE(c.change());
		EXPECT_TRUE(c.landed());
		EXPECT_TRUE(((c.tonemapping ? t->getDirtyFlags() : s->getDirtyFlags()) & Veltra::SceneNodeDirtyFlag_Changed) != 0);
	}
	// The scale is written only for the linear and filmic methods.
	t->scale = 3;
	// The node was set to 3 directly, while the dialog's fields still hold 0.75 and 1.75. Had the
	// dialog written a scale, 3 would be gone.
	ASSERT_TRUE(dialog.userChoose(METHOD, METHOD_REINHARD));
	EXPECT_EQ(t->scale, 3);

	// Each entry is a preset id with its x and y.
	const std::pair<int32_t, std::pair<double, double>> presets[] = { { 6022, { 0.33304, 0.33304 } }, { 6025, { 0.31234, 0.3289 } },
		{ 6027, { 0.44712, 0.4071 } }, { 6033, { 0.38042, 0.37674 } } };
	for(const auto& p : presets)
	{
		SCOPED_TRACE(p.first);
		ASSERT_TRUE(dialog.userChoose(WHITE_POINT_PRESET, p.first));
		EXPECT_EQ(number(WHITE_POINT_X), p.second.first);
		EXPECT_EQ(number(WHITE_POINT_Y), p.second.second);
		EXPECT_EQ(s->white_point->x, p.second.first);
		EXPECT_EQ(s->white_point->y, p.second.second);
		// Filling x and y from the preset must not count as a user's edit, which would set the
		// choice back to 0.
		EXPECT_EQ(choice(WHITE_POINT_PRESET), p.first);
	}
	// The loop ended on preset 6033, so the choice is not 0 before this edit and the reset can be
	// seen.
	ASSERT_TRUE(dialog.userSetFloat(WHITE_POINT_X, 0.3));
	EXPECT_EQ(choice(WHITE_POINT_PRESET), 0);
	EXPECT_EQ(s->white_point->x, 0.3);
	EXPECT_EQ(whitePointPreset(6032), (std::pair<double, double>{ 0.3128, 0.3289 }));
	// An unknown id falls back to the values of 6025, which are 0.31234 and 0.3289.
	EXPECT_EQ(whitePointPreset(12345), whitePointPreset(6025));
}

// The rows show the layers as they are: their names, flags, colours and brightnesses, a
// black-body layer white at its gain.
TEST_F(ToneMappingDialogTest, LayerRowsShowTheLayersSettings)
{
	publish(root);
	ASSERT_TRUE(dialog.open(TONE_MAPPING_COMMAND_ID, 0, 0, 500, 100));
	// The groups nest: the layer group holds the scroll group, that holds the rows group, and that
	// holds one group per layer.
	EXPECT_EQ(dialog.childrenOf(LAYER_GROUP), std::vector<int32_t>{ LAYER_SCROLL_GROUP });
	EXPECT_EQ(dialog.gadget(LAYER_SCROLL_GROUP)->scrollFlags, fakehost::SCROLLGROUP_VERT);
	EXPECT_EQ(dialog.childrenOf(LAYER_SCROLL_GROUP), std::vector<int32_t>{ LAYER_ROWS });
	EXPECT_EQ(dialog.gadget(LAYER_ROWS)->border, fakehost::BORDER_NONE);
	EXPECT_EQ(dialog.gadget(LAYER_ROWS)->borderSpace, (std::array<int32_t, 4>{ 2, 2, 2, 2 }));
	EXPECT_EQ(dialog.childrenOf(LAYER_ROWS), (std::vector<int32_t>{ LAYER_ROW_BASE, LAYER_ROW_BASE + 1, LAYER_ROW_BASE + 2 }));
	EXPECT_FALSE(dialog.relayouts.empty());
	// After the gadgets are rebuilt the host is asked to lay out the outer group, and that request
	// has to come last.
	EXPECT_EQ(dialog.relayouts.back(), LAYER_GROUP);
	const char* names[] = { "sun", "lamps", "fire" };
	const bool enabled[] = { true, false, true };
	const double brightness[] = { 2, 3, 4 };
	// A layer's index is added to each base id, so gadget LAYER_COLOUR_BASE + 2 belongs to layer
	// 2, "fire". Edits find their layer through the same sum.
	for(int32_t i = 0; i < 3; ++i)
	{
		SCOPED_TRACE(i);
		const fakehost::Gadget* row = dialog.gadget(LAYER_ROW_BASE + i);
		ASSERT_NE(row, nullptr);
		EXPECT_EQ(row->borderTitle, names[i]);
		// The border value is a set of bits, so only the title bit is tested.
		EXPECT_NE(row->border & fakehost::BORDER_WITH_TITLE, 0);
		EXPECT_EQ(row->borderSpace, (std::array<int32_t, 4>{ 4, 4, 2, 2 }));
		EXPECT_EQ(row->children, (std::vector<int32_t>{ LAYER_ENABLED_BASE + i, LAYER_COLOUR_BASE + i }));
		EXPECT_EQ(dialog.gadget(LAYER_ENABLED_BASE + i)->label, "Enabled");
		// Starts as the opposite of the expected flag, so a read that writes nothing fails the
		// check.
		bool on = !enabled[i];
		ASSERT_TRUE(dialog.getBool(LAYER_ENABLED_BASE + i, on));
		EXPECT_EQ(on, enabled[i]);
		fakehost::Vector c;
		double b = 0;
		ASSERT_TRUE(dialog.getColorField(LAYER_COLOUR_BASE + i, c, b));
		EXPECT_EQ(b, brightness[i]);
		EXPECT_EQ(dialog.gadget(LAYER_COLOUR_BASE + i)->maxBrightness, 5);
		// An RGB layer shows its numbers unconverted, hence the exact comparison. The XYZ layer is
		// converted for display and is checked after the loop.
		if(i == 1)
		{
			EXPECT_EQ(c, (fakehost::Vector{ 0.2, 0.6, 0.9 }));
		}
		if(i == 2)
		{
			EXPECT_EQ(c, (fakehost::Vector{ 1, 1, 1 }));
		}
	}
	// The XYZ layer's colour converts back to its scale.
	fakehost::Vector c;
	double b = 0;
	dialog.getColorField(LAYER_COLOUR_BASE, c, b);
	// Converting the shown colour back has to give the layer's 0.5, 0.4, 0.3. The tolerance allows
	// for rounding in the two conversions.
	const std::array<double, 3> xyz = layerColourToXYZ(c);
	EXPECT_NEAR(xyz[0], 0.5, 1e-9);
	EXPECT_NEAR(xyz[1], 0.4, 1e-9);
	EXPECT_NEAR(xyz[2], 0.3, 1e-9);

	// The RT edition builds no rows.
	rtEdition = true;
	// Three layers are still in the scene, so an empty group shows that the rows already built
	// were removed as well.
	dialog.buildLayerGroup();
	EXPECT_TRUE(dialog.childrenOf(LAYER_GROUP).empty());
	EXPECT_EQ(dialog.relayouts.back(), LAYER_GROUP);
}

// Editing one layer's row writes that layer only: the others keep their scales and flags, the
// tone-mapping values their nodes; colours set in the dialog come back from the layer's scale.
TEST_F(ToneMappingDialogTest, EditingOneRowLeavesTheOtherLayers)
{
	publish(root);
	ASSERT_TRUE(dialog.open(TONE_MAPPING_COMMAND_ID, 0, 0, 500, 100));
	// The copy keeps references to the old settings. They stay alive, so a new setting cannot get
	// the address of an old one and the pointer comparisons below hold good.
	const Veltra::Vector<Veltra::LayerSettingRef> before = s->layer_settings;
	// A tone-mapping gadget touches no layer.
	ASSERT_TRUE(dialog.userSetFloat(PRE_SCALE, 2));
	for(size_t i = 0; i < 3; ++i)
		EXPECT_EQ(s->layer_settings[i].getPointer(), before[i].getPointer()) << i;

	// The fixed seed gives the same colours at each run with a given standard library. Gains go up
	// to 5, the colour field's greatest brightness.
	std::mt19937 rng(215);
	std::uniform_real_distribution<double> unit(0, 1), gain(0, 5);
	// Rows go round 0, 1, 2 while the flag alternates: row 0 is switched on at k = 0 and off at k
	// = 3. So each row meets both states.
	for(int k = 0; k < 40; ++k)
	{
		const int32_t row = k % 3;
		SCOPED_TRACE(row);
		// Taken anew each round, since earlier rounds have already replaced settings in the list.
		const Veltra::Vector<Veltra::LayerSettingRef> others = s->layer_settings;
		const fakehost::Vector colour{ unit(rng), unit(rng), unit(rng) };
		const double brightness = gain(rng);
		ASSERT_TRUE(dialog.userSetColour(LAYER_COLOUR_BASE + row, colour, brightness));
		ASSERT_TRUE(dialog.userSetBool(LAYER_ENABLED_BASE + row, k % 2 == 0));
		for(int32_t i = 0; i < 3; ++i)
			if(i != row)
			{
				EXPECT_EQ(s->layer_settings[(size_t)i].getPointer(), others[(size_t)i].getPointer()) << i;
			}
		const Veltra::LayerSetting& edited = *s->layer_settings[(size_t)row];
		EXPECT_EQ(edited.name.str(), std::string(row == 0 ? "sun" : row == 1 ? "lamps" : "fire"));
		EXPECT_EQ(edited.enabled, k % 2 == 0);
		// An edited layer ends up with an XYZ scale whatever it had before, so "lamps" loses its
		// RGB scale and "fire" its black body. The static_cast below depends on this check.
		ASSERT_EQ(edited.layer_scale->getType(), Veltra::LayerScale::LayerScaleType_XYZ);
		const auto& scale = static_cast<const Veltra::XYZLayerScale&>(*edited.layer_scale);
		EXPECT_EQ(scale.gain, brightness);
		// Shown again from the layer: the same colour.
		dialog.buildLayerGroup();
		// The colour has been through XYZ and back, so it is compared with a tolerance. The
		// brightness is kept as the gain without conversion and has to match exactly.
		fakehost::Vector shown;
		double shown_brightness = 0;
		ASSERT_TRUE(dialog.getColorField(LAYER_COLOUR_BASE + row, shown, shown_brightness));
		EXPECT_NEAR(shown.x, colour.x, 1e-9);
		EXPECT_NEAR(shown.y, colour.y, 1e-9);
		EXPECT_NEAR(shown.z, colour.z, 1e-9);
		EXPECT_EQ(shown_brightness, brightness);
	}
	// White is neutral.
	const std::array<double, 3> white = layerColourToXYZ({ 1, 1, 1 });
	for(double v : white)
		EXPECT_NEAR(v, 1, 1e-12);
	// An XYZ of 1, 1, 1 is not display white. Its red is 1.2048 before the gamma and about 1.088
	// after it, so the result is not cut off at 1. The two conversions are therefore not inverses
	// of each other.
	const std::array<double, 3> w = xyzToDisplayRgb(1, 1, 1);
	EXPECT_NEAR(w[0], std::pow(1.2048, 0.4545454545), 1e-3);
}

// A new render while the dialog is open is taken over at the next host message: its values and
// rows, and the record's flag cleared.
TEST_F(ToneMappingDialogTest, ANewRenderIsTakenOverAtTheNextMessage)
{
	publish(root);
	ASSERT_TRUE(dialog.open(TONE_MAPPING_COMMAND_ID, 0, 0, 500, 100));
	EXPECT_EQ(dialog.childrenOf(LAYER_ROWS).size(), 3u);
	// The second scene differs from the first in method, scale, channels and number of layers, so
	// each part of the takeover can be seen.
	Reference<Veltra::SceneNodeRoot> next = new Veltra::SceneNodeRoot();
	Veltra::SceneNodeTonemappingRef t2 = new SceneNodeTonemapping();
	t2->tonemap_type = SceneNodeTonemapping::TonemapType_Filmic;
	t2->scale = 0.5;
	next->addNode(t2);
	Veltra::SceneNodeRenderSettingsRef s2 = new Veltra::SceneNodeRenderSettings();
	s2->setNumLayers(1);
	s2->normals_channel.set(true);
	next->addNode(s2);
	publish(next);
	// Publishing alone does not touch the gadgets. They show the first render until a message
	// arrives.
	EXPECT_EQ(choice(METHOD), METHOD_LINEAR);
	// The result counts the dialogs reached, here the one that is open.
	EXPECT_EQ(fakehost::deliverDialogMessages(), 1);
	EXPECT_EQ(choice(METHOD), METHOD_FILMIC);
	EXPECT_EQ(number(FILMIC_SCALE), 0.5);
	EXPECT_EQ(channelNumbers(), (std::vector<int32_t>{ 0, 10 }));
	EXPECT_EQ(dialog.childrenOf(LAYER_ROWS).size(), 1u);
	{
		// The block lets go of the mutex before the next messages are delivered.
		Lock lock(inHostRenderState.mutex);
		EXPECT_FALSE(inHostRenderState.newRender);
	}
	// Later messages change nothing.
	dialog.setInt32(METHOD, METHOD_CAMERA);
	// With the flag cleared the nodes are not read again. Otherwise the radio would go back to
	// filmic.
	fakehost::deliverDialogMessages();
	EXPECT_EQ(choice(METHOD), METHOD_CAMERA);
	// Changes go into the new render's nodes.
	ASSERT_TRUE(dialog.userSetFloat(EV_ADJUST, 3));
	// The edit reaches the second scene's node, and the first keeps its -2, so the dialog no
	// longer writes to the old render.
	EXPECT_EQ(t2->ev_adjust, 3);
	EXPECT_EQ(t->ev_adjust, -2);
}

} // namespace
