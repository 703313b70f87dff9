// The spectral channel row: what it shows of a record, what each user edit writes into it and
// reports, its style sheets and its colour swatch.

#include "qt/editors/WavelengthDependentControl2.h"
#include "qt/editors/VolumeControl2.h"

#include "qt/controls/SpectrumDialog.h"
#include "qt/controls/ThemeLoader.h"
#include "qt/testsupport/ChannelRowTestUtils.h"
#include "render/spectral/Spectrum.h"
#include "core/TestUtils.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QSettings>

#include "qt/testsupport/GuiTestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace ChannelRowTest;

namespace WavelengthDependentRowTest
{

const Veltra::SceneNodeUID colour_row_uid(21);

// What the row should show for one spectrum kind: the text of its menu action, and the icon used
// both in the menu and on the button.
struct KindLook
{
	int kind;
	const char* action_text;
	const char* icon;
};

// Kept in the order of the menu, because the menu test compares the two by index.
const KindLook kind_looks[] = {
	{ Veltra::Spectrum::RGBSpectrumType, "RGB", "spectrum_rgb.png" },
	{ Veltra::Spectrum::BlackBodySpectrumType, "Blackbody", "spectrum_blackbody.png" },
	{ Veltra::Spectrum::UniformSpectrumType, "Uniform", "spectrum_uniform.png" },
	{ Veltra::Spectrum::PeakSpectrumType, "Peak", "spectrum_peak.png" },
	{ Veltra::Spectrum::RegularSpectrumType, "Tabulated", "spectrum_regtab.png" },
};

// The swatch's numbers for a colour, worked out here.
int component(float c)
{
	// The cast cuts toward zero and the clamp comes after it: 0.5 gives 127.5 and so 127, 1.2
	// gives 306 and so 255, -0.1 gives -25 and so 0.
	return std::clamp((int)(c * 255.f), 0, 255);
}

QString swatchOf(const Colour3f& c)
{
	return swatchSheet(component(c.r), component(c.g), component(c.b));
}

// Gives a test a fresh colour record, a row not yet showing it, and a counter on the row's
// reports. A test calls setChannel() itself, so it can set up the record first.
class WavelengthDependentControl2Test : public testing::Test
{
protected:
	~WavelengthDependentControl2Test() override
	{
		// Done in the destructor's body, before any member is destroyed, so the manager outlives
		// the row.
		delete row;
	}

	// Before the row: its selector connects to the manager when made.
	WindowManagerInstance manager_instance;
	UIWavelengthDependentParamRef param = new UIWavelengthDependentParam(ChannelColour);
	WavelengthDependentControl2* row = new WavelengthDependentControl2(nullptr);
	Reports<WavelengthDependentControl2> reports{ row };
};

} // namespace WavelengthDependentRowTest

using namespace WavelengthDependentRowTest;


TEST_F(WavelengthDependentControl2Test, TheKindMenuHoldsTheFiveKindsInOneExclusiveGroup)
{
	const QList<QAction*> menu = row->kindMenu->actions();
	// Stops the test on a wrong size, because the loop below indexes the menu up to 4.
	ASSERT_EQ(menu.size(), 5);
	EXPECT_EQ(row->alignmentGroup->objectName(), "alignmentGroup");
	EXPECT_TRUE(row->alignmentGroup->isExclusive());
	// Compares the action pointers in order, so an action missing from the group or added twice
	// would show.
	EXPECT_EQ(row->alignmentGroup->actions(), menu);
	EXPECT_EQ(row->spectrumSelectorButton->menu(), row->kindMenu);
	// Same order as kind_looks, so one index serves the menu, the members and the expected looks.
	const QAction* named[] = { row->rgbAction, row->blackbodyAction, row->uniformAction, row->peakAction, row->tabulatedAction };
	for(int i = 0; i < 5; ++i)
	{
		SCOPED_TRACE(kind_looks[i].action_text);
		EXPECT_EQ(menu[i], named[i]);
		EXPECT_EQ(menu[i]->text(), kind_looks[i].action_text);
		EXPECT_TRUE(menu[i]->isCheckable());
		EXPECT_EQ(iconImage(menu[i]->icon()), resourceIcon(kind_looks[i].icon));
	}
	// The name is the form's own text until setChannel() replaces it.
	EXPECT_EQ(row->channelName->text(), "TextLabel");
}


TEST_F(WavelengthDependentControl2Test, SetChannelShowsTheRecordOfEachKindAndReportsNothing)
{
	// One state of the record: which alternative is in use, what the selector remembers, and the
	// kind of the constant's spectrum.
	struct Case
	{
		int kind; // 0 constant, 1 shader, 2 texture
		TextureShaderMode mode;
		int spectrum_kind;
	};
	// The first case has a texture mode with kind 0, a texture chosen but switched off: the box
	// must follow the kind and not the mode. The five cases also go through the five spectrum
	// kinds once.
	const Case cases[] = {
		{ 0, TextureShaderMode_Texture, Veltra::Spectrum::RGBSpectrumType },
		{ 1, TextureShaderMode_Shader, Veltra::Spectrum::BlackBodySpectrumType },
		{ 2, TextureShaderMode_Texture, Veltra::Spectrum::UniformSpectrumType },
		{ 0, TextureShaderMode_None, Veltra::Spectrum::PeakSpectrumType },
		{ 1, TextureShaderMode_Shader, Veltra::Spectrum::RegularSpectrumType },
	};
	param->texture->path = "/nowhere/albedo.png";
	for(const Case& c : cases)
	{
		SCOPED_TRACE("kind " + std::to_string(c.kind) + ", spectrum kind " + std::to_string(c.spectrum_kind));
		param->kind = c.kind;
		param->textureShaderMode = c.mode;
		param->spectrum->kind = c.spectrum_kind;
		param->enabled = false;
		row->setChannel(param, "Diffuse", colour_row_uid);

		EXPECT_EQ(row->channelName->text(), "Diffuse");
		EXPECT_EQ(row->textureShaderControl->mode, c.mode);
		EXPECT_EQ(row->textureShaderControl->textureEnabled->isChecked(), c.kind != 0);
		EXPECT_EQ(row->textureShaderControl->materialUid.value(), colour_row_uid.value());
		EXPECT_EQ(row->textureShaderControl->texture.getPointer(), param->texture.getPointer());
		EXPECT_EQ(row->textureShaderControl->shader.getPointer(), param->shader.getPointer());
		// isHidden() and not isVisible(): the row is never shown on screen, so isVisible() would
		// be false for its children whatever setChannel() did.
		EXPECT_FALSE(row->textureShaderControl->textureButton->isHidden());
		EXPECT_EQ(row->constantGroup->styleSheet(), groupSheet("constantGroup", c.kind == 0));
		EXPECT_EQ(row->textureShaderGroup->styleSheet(), groupSheet("textureShaderGroup", c.kind != 0));

		// The spectrum kinds of the cases all have an entry in kind_looks, so the search finds one
		// and the result can be dereferenced.
		const KindLook& look = *std::find_if(std::begin(kind_looks), std::end(kind_looks), [&](const KindLook& k) { return k.kind == c.spectrum_kind; });
		EXPECT_EQ(iconImage(row->spectrumSelectorButton->icon()), resourceIcon(look.icon));
		ASSERT_NE(row->alignmentGroup->checkedAction(), nullptr);
		EXPECT_EQ(row->alignmentGroup->checkedAction()->text(), look.action_text);

		EXPECT_FALSE(row->channelEnabled->isChecked());
		// The counter is never reset, so it covers the earlier cases as well.
		EXPECT_EQ(reports.count, 0);
		EXPECT_EQ(param->kind, c.kind) << "showing writes nothing";
		EXPECT_FALSE(param->enabled);
	}

	// A channel that takes only its constant shows no selector and leaves its group plain.
	param->variantAllowed = false;
	// The last case left kind 1, and the style of the constant's group depends on the kind.
	param->kind = 0;
	row->setChannel(param, "Base Emission", colour_row_uid);
	EXPECT_TRUE(row->textureShaderControl->textureEnabled->isHidden());
	EXPECT_TRUE(row->textureShaderControl->textureButton->isHidden());
	EXPECT_TRUE(row->textureShaderControl->texturePreview->isHidden());
	EXPECT_EQ(row->textureShaderGroup->styleSheet(), "");
	EXPECT_EQ(row->constantGroup->styleSheet(), groupSheet("constantGroup", true));

	// Without a record only the name changes.
	row->setChannel(UIWavelengthDependentParamRef(), "Nothing", colour_row_uid);
	EXPECT_EQ(row->channelName->text(), "Nothing");
	// The sheet is still that of the channel shown before, since setChannel() returns right after
	// setting the name.
	EXPECT_EQ(row->constantGroup->styleSheet(), groupSheet("constantGroup", true));
	// The enable box, the kind menu and the selector end in three different slots, and each needs
	// its own check for a missing record.
	row->channelEnabled->click();
	row->rgbAction->trigger();
	row->textureShaderControl->shaderAction->trigger();
	EXPECT_EQ(reports.count, 0) << "a row without a record ignores edits";
}


TEST_F(WavelengthDependentControl2Test, ARequiredChannelShowsACheckedFixedBoxAndTheBoxFollowsLaterFlags)
{
	for(bool required : { false, true })
		for(bool enabled : { false, true })
		{
			SCOPED_TRACE(std::string(required ? "required" : "optional") + (enabled ? ", enabled" : ", disabled"));
			param->required = required;
			param->enabled = enabled;
			row->setChannel(param, "Colour", colour_row_uid);
			// A required channel whose record says disabled still shows a checked box.
			EXPECT_EQ(row->channelEnabled->isChecked(), enabled || required);
			EXPECT_EQ(row->channelEnabled->isEnabled(), !required);
		}

	param->required = false;
	param->enabled = false;
	// The flags were changed behind the row's back, so this call alone has to bring the box up to
	// date, without another setChannel().
	row->updateEnabledCheckBox();
	EXPECT_FALSE(row->channelEnabled->isChecked());
	EXPECT_TRUE(row->channelEnabled->isEnabled());
	param->required = true;
	row->updateEnabledCheckBox();
	EXPECT_TRUE(row->channelEnabled->isChecked());
	EXPECT_FALSE(row->channelEnabled->isEnabled());
	EXPECT_EQ(reports.count, 0);
	// The box has just gone from unchecked to checked; had that counted as a click, the record
	// would now be enabled.
	EXPECT_FALSE(param->enabled);
}


TEST_F(WavelengthDependentControl2Test, EachEditChangesTheRecordInPlaceAndReportsOnce)
{
	TestUtils::TempDir dir;
	const std::string image = dir.file("albedo.png");
	GuiTest::writeFile(image, "");
	// A plain pointer, so it does not add to the number of handles checked at the end.
	const UIWavelengthDependentParam* record = param.getPointer();
	row->setChannel(param, "Colour", colour_row_uid);

	// The enable box.
	row->channelEnabled->click();
	EXPECT_TRUE(param->enabled);
	EXPECT_EQ(reports.count, 1);
	// Both directions are tried, since unchecking must leave the channel disabled.
	row->channelEnabled->click();
	EXPECT_FALSE(param->enabled);
	EXPECT_EQ(reports.count, 2);

	// Shader in the selector: the channel takes the shader and is enabled.
	row->textureShaderControl->shaderAction->trigger();
	EXPECT_EQ(param->kind, 1);
	EXPECT_EQ(param->textureShaderMode, TextureShaderMode_Shader);
	EXPECT_TRUE(param->enabled);
	EXPECT_TRUE(row->channelEnabled->isChecked());
	EXPECT_EQ(reports.count, 3);
	EXPECT_EQ(row->textureShaderGroup->styleSheet(), groupSheet("textureShaderGroup", true));
	EXPECT_EQ(row->constantGroup->styleSheet(), groupSheet("constantGroup", false));

	// A kind from the menu while the selector's box is checked: back to the constant.
	param->enabled = false;
	// enabled was cleared in the record only, so finding it true below proves that the menu pick
	// switched the channel on.
	row->blackbodyAction->trigger();
	EXPECT_EQ(param->spectrum->kind, Veltra::Spectrum::BlackBodySpectrumType);
	EXPECT_EQ(param->kind, 0);
	EXPECT_FALSE(row->textureShaderControl->textureEnabled->isChecked());
	EXPECT_TRUE(param->enabled);
	EXPECT_EQ(reports.count, 4);
	EXPECT_EQ(iconImage(row->spectrumSelectorButton->icon()), resourceIcon("spectrum_blackbody.png"));
	// The expected swatch is worked out from the record after the edit, by way of the renderer's
	// own spectrum.
	EXPECT_EQ(row->colourPreviewButton->styleSheet(), swatchOf(spectrumToUnitLuminanceRGB(*convertSpectrum(*param->spectrum->toSDK()))));
	EXPECT_EQ(row->constantGroup->styleSheet(), groupSheet("constantGroup", true));

	// Texture... with a chosen file.
	GuiTest::ModalBoxAnswerer answerer({}, GuiTest::ModalBoxAnswerer::NextBoxOnly);
	// The file dialog is modal, so its answer is queued before the action that opens it.
	chooseNextFile(answerer, image);
	row->textureShaderControl->textureAction->trigger();
	EXPECT_EQ(param->texture->path, image);
	EXPECT_EQ(param->kind, 2);
	EXPECT_EQ(param->textureShaderMode, TextureShaderMode_Texture);
	EXPECT_EQ(reports.count, 5);

	// Its check box cleared by the user: the constant again, the channel still enabled.
	row->textureShaderControl->textureEnabled->click();
	EXPECT_EQ(param->kind, 0);
	EXPECT_EQ(param->textureShaderMode, TextureShaderMode_Texture) << "the alternative is kept";
	EXPECT_TRUE(param->enabled);
	EXPECT_EQ(reports.count, 6);
	// The mode still says texture, so checking the box again goes from kind 0 back to 2 without
	// asking for a file.
	row->textureShaderControl->textureEnabled->click();
	EXPECT_EQ(param->kind, 2);
	EXPECT_EQ(reports.count, 7);

	// None: mode and kind fall back, the channel stays enabled.
	param->enabled = false;
	// None also clears the mode, whereas unchecking the box above changed only the kind.
	row->textureShaderControl->noneAction->trigger();
	EXPECT_EQ(param->textureShaderMode, TextureShaderMode_None);
	EXPECT_EQ(param->kind, 0);
	EXPECT_TRUE(param->enabled);
	EXPECT_EQ(reports.count, 8);
	EXPECT_EQ(param->texture->path, image) << "the texture is kept for later";

	// An edit in the spectrum dialog while the channel uses a shader.
	row->textureShaderControl->shaderAction->trigger();
	// The dialog edit below is counted from here, so a wrong number ends the test at this point.
	ASSERT_EQ(reports.count, 9);
	// Set in the record without showing it again; editSpectrum() hands this same spectrum to the
	// dialog when it opens.
	param->spectrum->kind = Veltra::Spectrum::UniformSpectrumType;
	QString title;
	// Captures by reference, which holds because the click below returns only after the dialog has
	// ended, while title still exists.
	answerer.answerNext([&](QWidget* w) {
		SpectrumDialog* d = qobject_cast<SpectrumDialog*>(w);
		ASSERT_NE(d, nullptr);
		title = d->windowTitle();
		d->spinUniformValue->setValue(0.25);
	});
	// Cleared first, so that finding the key afterwards shows that this dialog stored it.
	QSettings("Brusk Technologies", "Veltra Renderer").remove("spectrumeditor/geometry");
	row->colourPreviewButton->click();
	EXPECT_EQ(title, "Spectrum Editor");
	// The dialog works on the record's own spectrum, so there is nothing to copy back when it
	// closes.
	EXPECT_EQ(param->spectrum->uniform->value, 0.25);
	// The channel was using the shader with kind 1; the changed value alone took it back to the
	// constant.
	EXPECT_EQ(param->kind, 0);
	EXPECT_FALSE(row->textureShaderControl->textureEnabled->isChecked());
	EXPECT_EQ(reports.count, 10);
	// 0.25 * 255 is 63.75, which is cut to 63.
	EXPECT_EQ(row->colourPreviewButton->styleSheet(), swatchSheet(63, 63, 63));
	EXPECT_TRUE(QSettings("Brusk Technologies", "Veltra Renderer").contains("spectrumeditor/geometry")) << "the dialog was closed";
	EXPECT_TRUE(row->findChildren<SpectrumDialog*>().isEmpty()) << "and deleted";

	// The button's own part opens the same dialog; closing it without an edit reports nothing.
	answerer.answerNext();
	row->spectrumSelectorButton->click();
	// One file dialog and two spectrum dialogs, one from the swatch and one from the kind button.
	EXPECT_EQ(answerer.boxes().size(), 3u);
	EXPECT_EQ(reports.count, 10);

	// The edits went into the record that was handed over, so others holding it see them.
	EXPECT_EQ(param.getPointer(), record);
	EXPECT_EQ(param->getRefCount(), 2) << "the test's handle and the row's";
}


TEST_F(WavelengthDependentControl2Test, TheSwatchShowsTheSpectrumsColour)
{
	// Starts from a new spectrum each time, so nothing is carried over from the one before, and
	// shows the record again because changing it directly does not refresh the swatch.
	const auto swatchFor = [&](const std::function<void(UISpectrum&)>& set) {
		param->spectrum = new UISpectrum();
		set(*param->spectrum);
		row->setChannel(param, "Colour", colour_row_uid);
		return row->colourPreviewButton->styleSheet();
	};
	// Returns a setter for swatchFor(). The inner lambda copies the four numbers, because it runs
	// after this call has returned.
	const auto rgb = [](double r, double g, double b, double gain) {
		return [=](UISpectrum& s) {
			s.kind = Veltra::Spectrum::RGBSpectrumType;
			s.rgb->rgb[0] = r;
			s.rgb->rgb[1] = g;
			s.rgb->rgb[2] = b;
			s.rgbGain = gain;
		};
	};
	EXPECT_EQ(swatchFor(rgb(1.0, 0.5, 0.0, 1.0)), swatchSheet(255, 127, 0));
	// Values outside 0 to 1 are clamped: 1.2 gives 306 and so 255, -0.1 gives 0, and 0.2 gives 51.
	EXPECT_EQ(swatchFor(rgb(1.2, -0.1, 0.2, 1.0)), swatchSheet(255, 0, 51));
	// With the gain of 4 applied, 0.5 would become 2.0 and the swatch 255.
	EXPECT_EQ(swatchFor(rgb(0.5, 0.5, 0.5, 4.0)), swatchSheet(127, 127, 127)) << "without the gain";
	// 0.3 * 255 is 76.5, which is cut to 76. A uniform spectrum shows its value as a grey and is
	// not scaled to unit luminance.
	EXPECT_EQ(swatchFor([](UISpectrum& s) {
		s.kind = Veltra::Spectrum::UniformSpectrumType;
		s.uniform->value = 0.3;
	}), swatchSheet(76, 76, 76));

	// The other kinds through the renderer's spectrum at unit luminance.
	const std::vector<std::pair<std::string, std::function<void(UISpectrum&)>>> spectral = {
		{ "black body", [](UISpectrum& s) { s.kind = Veltra::Spectrum::BlackBodySpectrumType; s.blackBody->temperature = 3000; } },
		{ "peak", [](UISpectrum& s) { s.kind = Veltra::Spectrum::PeakSpectrumType; s.peak->peak_min = 600; s.peak->peak_width = 50; s.peak->base_value = 0; } },
		{ "tabulated", [](UISpectrum& s) {
			s.kind = Veltra::Spectrum::RegularSpectrumType;
			// Emptied first, so the table holds exactly the three values below.
			s.regular->values = Veltra::Vector<double>();
			for(double v : { 0.1, 0.4, 0.9 })
				s.regular->values.push_back(v);
		} },
	};
	for(const auto& [name, set] : spectral)
	{
		SCOPED_TRACE(name);
		// A second spectrum with the same settings: the expected colour is converted from this
		// one, independently of the one the row shows.
		UISpectrum s;
		set(s);
		EXPECT_EQ(swatchFor(set), swatchOf(spectrumToUnitLuminanceRGB(*convertSpectrum(*s.toSDK()))));
	}

	// Reasoned: a warm black body and a red peak lean to red; scaling a table keeps its colour.
	const Colour3f warm = spectrumToUnitLuminanceRGB(*convertSpectrum(Veltra::BlackBodySpectrum(3000, 1)));
	// Checks the order of the components only, which holds without knowing the exact numbers.
	EXPECT_GT(warm.r, warm.b);
	// Two equal entries make a level table; a single entry is the case that fails at the end of
	// this test.
	const auto flat = [](double v) {
		return [v](UISpectrum& s) {
			s.kind = Veltra::Spectrum::RegularSpectrumType;
			s.regular->values = Veltra::Vector<double>();
			s.regular->values.push_back(v);
			s.regular->values.push_back(v);
		};
	};
	// The tables differ by a factor of 4, which scaling to unit luminance takes out. Uniform
	// spectra of 0.8 and 0.2 would give different greys.
	EXPECT_EQ(swatchFor(flat(0.8)), swatchFor(flat(0.2)));

	// A table the renderer cannot take keeps the white of no spectrum instead of throwing.
	EXPECT_EQ(swatchFor([](UISpectrum& s) {
		s.kind = Veltra::Spectrum::RegularSpectrumType;
		s.regular->values = Veltra::Vector<double>();
		// One entry is too few for the renderer's table, so the swatch falls back to white.
		s.regular->values.push_back(0.5);
	}), swatchSheet(255, 255, 255));
}


TEST_F(WavelengthDependentControl2Test, GroupSheetsReadTheThemesColoursEachTime)
{
	row->setChannel(param, "Colour", colour_row_uid);
	EXPECT_EQ(row->constantGroup->styleSheet(), groupSheet("constantGroup", true));
	EXPECT_EQ(row->textureShaderGroup->styleSheet(), groupSheet("textureShaderGroup", false));

	// The theme's colour is shared by the whole process, so it is kept here and put back for the
	// tests that follow.
	const QColor old = ThemeLoader::backgroundColour2;
	ThemeLoader::setBackgroundColour2(QColor(10, 20, 30));
	// The pick leads to updateGroupStyles(), which builds both sheets anew with the colour set
	// just before; a colour remembered from setChannel() would fail here.
	row->textureShaderControl->shaderAction->trigger();
	EXPECT_EQ(row->constantGroup->styleSheet(), groupSheet("constantGroup", false, "rgb(10, 20, 30)"));
	EXPECT_EQ(row->textureShaderGroup->styleSheet(), groupSheet("textureShaderGroup", true, "rgb(10, 20, 30)"));
	ThemeLoader::setBackgroundColour2(old);
	// Confirms that the theme is back at the colour the tests started with.
	EXPECT_EQ(ThemeLoader::backgroundColour2RGB.toStdString(), start_background);
}

// The spectral channel row and the medium's volume row share one list.
TEST(WavelengthDependentControl2Table, TheMetaObjectTableAlsoOfTheVolumeRow)
{
	// The on_ slots are connected by name at run time: a renamed one would still compile and no
	// longer be called, and this list catches that. The vectors are compared in order, so it
	// follows the declarations in the header, signal first.
	const std::vector<std::string> table = { "sig public channelChanged()", "slot private on_channelEnabled_stateChanged(int)",
		"slot private on_alignmentGroup_triggered(QAction*)", "slot private on_colourPreviewButton_clicked(bool)",
		"slot private on_spectrumSelectorButton_clicked(bool)", "slot private textureShaderChanged()", "slot private spectrumChanged()" };
	// Reads the static meta object, so neither a row nor a window manager is needed.
	EXPECT_EQ(table, GuiTest::declaredMethods(WavelengthDependentControl2::staticMetaObject));
	EXPECT_EQ(table, GuiTest::declaredMethods(VolumeControl2::staticMetaObject));
}
