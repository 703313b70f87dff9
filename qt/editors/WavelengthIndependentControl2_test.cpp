// The scalar channel row: the constant in display units with the channel's range, the edits
// it writes, and a texture editor open on the same record.

#include "qt/editors/WavelengthIndependentControl2.h"

#include "qt/editors/TextureControl2.h"
#include "qt/editors/TextureEditorDialog.h"
#include "qt/controls/FileSelectWidget.h"
#include "qt/controls/VeltraDoubleSpinBox.h"
#include "qt/testsupport/ChannelRowTestUtils.h"
#include "core/TestUtils.h"

#include <QLineEdit>

#include "qt/testsupport/GuiTestUtils.h"

#include <gtest/gtest.h>

#include <string>

using namespace ChannelRowTest;

namespace ScalarRowTest
{

// The last fixture test gives this one id to both the row and the texture editor it opens
// directly.
const Veltra::SceneNodeUID scalar_row_uid(23);

// scale is the size of one display unit in base units: with 1e-6 a stored 0.000002 shows as 2.
UIParamUnits unitsOf(const QString& tool_tip, const QString& suffix, double scale)
{
	UIParamUnits u;
	u.toolTip = tool_tip;
	u.suffix = suffix;
	u.scale = scale;
	return u;
}

// Each test gets a fresh manager, row and report counter. The row has no parent widget, so the
// fixture owns it.
class WavelengthIndependentControl2Test : public testing::Test
{
protected:
	~WavelengthIndependentControl2Test() override
	{
		// Runs before the members are destroyed, so the row goes while the manager its selector is
		// connected to still exists.
		delete row;
	}

	// Writes the constant straight into a new record, past any row. The record starts with enabled
	// false, which lets tests tell a shown record from an edited one.
	static UIWavelengthIndependentParamRef record(UIChannelType type, double value)
	{
		UIWavelengthIndependentParamRef p = new UIWavelengthIndependentParam(type);
		p->constant->value = value;
		return p;
	}

	// Before the row: its selector connects to the manager when made.
	WindowManagerInstance manager_instance;
	WavelengthIndependentControl2* row = new WavelengthIndependentControl2(nullptr);
	Reports<WavelengthIndependentControl2> reports{ row };
};

} // namespace ScalarRowTest

using namespace ScalarRowTest;


// One row goes through all the cases, so the maximum has to be set anew at each showing: it rises
// to 1.5 for ChannelSigma and must drop back to 1.0 for ChannelTransmittance.
TEST_F(WavelengthIndependentControl2Test, TheSpinBoxTakesTheRangeAndStepOfTheChannel)
{
	struct Case
	{
		UIChannelType type;
		double maximum, step;
	};
	// The step of the other channels is whatever the box had: the default 1.
	const Case cases[] = {
		{ ChannelRoughness, 1.0, 0.025 },
		{ ChannelRoughnessBack, 1.0, 0.025 },
		{ ChannelSheenWeight, 1.0, 0.025 },
		{ ChannelSigma, 1.5, 0.05 },
		{ ChannelTransmittance, 1.0, 0.05 },
		{ ChannelRF, 1.0, 0.05 },
		{ ChannelFresnelScale, 1.0, 0.05 },
		{ ChannelFresnelScaleBack, 1.0, 0.05 },
		{ ChannelThickness, 1000000.0, 0.05 },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(getChannelTypeName(c.type));
		const UIWavelengthIndependentParamRef p = record(c.type, 0.5);
		// Kind 2 is a texture, 1 a shader and 0 the constant. Set before setChannel, it makes the
		// texture group the highlighted one, not the constant's.
		p->kind = 2;
		p->textureShaderMode = TextureShaderMode_Texture;
		row->setChannel(p, QString::fromStdString(getChannelTypeName(c.type)), scalar_row_uid, UIParamUnits());
		EXPECT_EQ(row->constantSpinBox->minimum(), 0.0);
		EXPECT_EQ(row->constantSpinBox->maximum(), c.maximum);
		EXPECT_EQ(row->constantSpinBox->singleStep(), c.step);
		// A QDoubleSpinBox rounds its value to its decimals; with Qt's default of 2, a thickness
		// of 0.002 would become 0.
		EXPECT_EQ(row->constantSpinBox->decimals(), VeltraDoubleSpinBox::unrounded_decimals);
		EXPECT_EQ(row->constantSpinBox->value(), 0.5);
		EXPECT_EQ(row->textureShaderControl->mode, TextureShaderMode_Texture);
		EXPECT_TRUE(row->textureShaderControl->textureEnabled->isChecked());
		EXPECT_EQ(row->constantGroup->styleSheet(), groupSheet("constantGroup", false));
		EXPECT_EQ(row->textureShaderGroup->styleSheet(), groupSheet("textureShaderGroup", true));
	}
	EXPECT_EQ(reports.count, 0);
}


// Changing a spin box's range or value emits valueChanged just as typing does, so the row must
// tell its own changes from the user's.
TEST_F(WavelengthIndependentControl2Test, ShowingARecordNeverWritesIt)
{
	// A thickness of 500 shown first: a roughness shown next is not clamped into the box's old
	// range and written back, nor the other way round.
	const UIWavelengthIndependentParamRef thickness = record(ChannelThickness, 500.0);
	const UIWavelengthIndependentParamRef roughness = record(ChannelRoughness, 0.25);
	row->setChannel(thickness, "Thickness", scalar_row_uid, UIParamUnits());
	// Lowering the maximum from 1000000 to 1 pushes the box's 500 down to 1. Were that taken for
	// an edit, roughness would end up as 1 instead of 0.25.
	row->setChannel(roughness, "Roughness", scalar_row_uid, UIParamUnits());
	EXPECT_EQ(roughness->constant->value, 0.25);
	EXPECT_EQ(row->constantSpinBox->value(), 0.25);
	// The other way round, the maximum has to grow before the value is set, or 500 would be cut to
	// 1.
	row->setChannel(thickness, "Thickness", scalar_row_uid, UIParamUnits());
	EXPECT_EQ(thickness->constant->value, 500.0);
	EXPECT_EQ(row->constantSpinBox->value(), 500.0);

	// A loaded value beyond the range shows clamped and stays as loaded.
	const UIWavelengthIndependentParamRef rough_beyond = record(ChannelRoughness, 1.5);
	row->setChannel(rough_beyond, "Roughness", scalar_row_uid, UIParamUnits());
	EXPECT_EQ(row->constantSpinBox->value(), 1.0);
	EXPECT_EQ(rough_beyond->constant->value, 1.5);
	EXPECT_EQ(reports.count, 0);
	// A user edit also sets enabled, so the flag still being false shows that no edit path ran.
	EXPECT_FALSE(thickness->enabled || roughness->enabled || rough_beyond->enabled);
}


TEST_F(WavelengthIndependentControl2Test, TheConstantShowsInDisplayUnitsAndTypedValuesAreStoredInBaseUnits)
{
	struct Case
	{
		const char* name;
		UIParamUnits units;
		// shown is stored / scale and stored_after is typed * scale: for micrometres 0.000002 /
		// 1e-6 = 2, and 3 * 1e-6 = 0.000003.
		double stored, shown, typed, stored_after;
	};
	const Case cases[] = {
		{ "unitless", UIParamUnits(), 0.75, 0.75, 3.0, 3.0 },
		{ "metres", unitsOf("Thickness in metres", " m", 1.0), 0.002, 0.002, 0.5, 0.5 },
		{ "micrometres", unitsOf("Thickness in micrometres", " um", 1e-6), 0.000002, 2.0, 3.0, 0.000003 },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// Thickness has the range these cases need: a typed 3.0 would stop at 1.0 in a roughness
		// row.
		const UIWavelengthIndependentParamRef p = record(ChannelThickness, c.stored);
		// Starts as a shader, so that the switch to constant below is a real change.
		p->kind = 1;
		row->setChannel(p, "Thickness", scalar_row_uid, c.units);
		EXPECT_DOUBLE_EQ(row->constantSpinBox->value(), c.shown);
		EXPECT_EQ(row->constantSpinBox->suffix(), c.units.suffix);
		EXPECT_EQ(row->constantSpinBox->toolTip(), c.units.toolTip);
		EXPECT_EQ(row->textureShaderControl->units.scale, c.units.scale) << "the selector hands the units on";
		EXPECT_EQ(row->textureShaderControl->units.suffix, c.units.suffix);

		const int before = reports.count;
		// Each typed value differs from the shown one; setting an equal value would emit no
		// valueChanged and test nothing.
		row->constantSpinBox->setValue(c.typed);
		EXPECT_DOUBLE_EQ(p->constant->value, c.stored_after);
		EXPECT_EQ(p->kind, 0) << "typing a constant makes the channel constant";
		EXPECT_FALSE(row->textureShaderControl->textureEnabled->isChecked());
		EXPECT_TRUE(p->enabled);
		EXPECT_TRUE(row->channelEnabled->isChecked());
		// The edit also changes the enable box and the selector, yet the whole of it must give one
		// report. The count is relative because the cases share the counter.
		EXPECT_EQ(reports.count, before + 1);
		EXPECT_EQ(row->constantGroup->styleSheet(), groupSheet("constantGroup", true));
	}
}


TEST_F(WavelengthIndependentControl2Test, SelectorEditsSetTheKindAndTheBoxFollowsTheFlags)
{
	const UIWavelengthIndependentParamRef p = record(ChannelRoughness, 0.3);
	p->required = true;
	row->setChannel(p, "Roughness", scalar_row_uid, UIParamUnits());
	// A required channel shows ticked and locked although its enabled flag is still false.
	EXPECT_TRUE(row->channelEnabled->isChecked());
	EXPECT_FALSE(row->channelEnabled->isEnabled());
	p->required = false;
	// With required gone the box falls back to enabled, which showing the record never set, so it
	// comes up unticked.
	row->updateEnabledCheckBox();
	EXPECT_FALSE(row->channelEnabled->isChecked());
	EXPECT_TRUE(row->channelEnabled->isEnabled());

	row->textureShaderControl->shaderAction->trigger();
	EXPECT_EQ(p->kind, 1);
	EXPECT_TRUE(p->enabled);
	EXPECT_EQ(reports.count, 1);
	// Unticking the selector returns to the constant but leaves the channel enabled; only the
	// row's own enable box, clicked below, turns it off.
	row->textureShaderControl->textureEnabled->click();
	EXPECT_EQ(p->kind, 0);
	EXPECT_TRUE(p->enabled);
	EXPECT_EQ(reports.count, 2);
	row->channelEnabled->click();
	EXPECT_FALSE(p->enabled);
	EXPECT_EQ(reports.count, 3);
}


TEST_F(WavelengthIndependentControl2Test, ARowAndATextureEditorOnOneRecordSeeEachOthersEdits)
{
	TestUtils::TempDir dir;
	const std::string first = dir.file("first.png"), second = dir.file("second.png");
	GuiTest::writeFile(first, "");
	GuiTest::writeFile(second, "");
	const UIWavelengthIndependentParamRef p = record(ChannelRoughness, 0.3);
	row->setChannel(p, "Roughness", scalar_row_uid, UIParamUnits());

	// A file chosen in the row reaches an editor already open on the texture.
	UIMaterialWindowManager* manager = UIMaterialWindowManager::getInstance();
	// The editor is given the record's own texture object, and that sharing is what carries edits
	// both ways.
	TextureEditorDialog* editor = manager->openTextureEditor(p->texture, nullptr, ChannelRoughness, scalar_row_uid, UIParamUnits());
	GuiTest::ModalBoxAnswerer answerer({}, GuiTest::ModalBoxAnswerer::NextBoxOnly);
	// The answer must be arranged before trigger(), which opens the file dialog and returns only
	// once it is closed.
	chooseNextFile(answerer, first);
	row->textureShaderControl->textureAction->trigger();
	EXPECT_EQ(p->kind, 2);
	EXPECT_EQ(editor->textureControl->textureFileSelector->filename().toStdString(), first);

	// The editor's edits are in the record the row shows after its next setChannel.
	FileSelectWidget* selector = editor->textureControl->textureFileSelector;
	selector->filePath->setText(QString::fromStdString(second));
	// setText does not emit editingFinished, so the test emits it to stand for the user leaving
	// the field.
	emit selector->filePath->editingFinished();
	editor->textureControl->spinA->setValue(0.5);
	EXPECT_EQ(p->texture->path, second);
	EXPECT_EQ(p->texture->a, 0.5);
	// The row is shown the record again because its button text is refreshed here, not by the
	// editor's edit.
	row->setChannel(p, "Roughness", scalar_row_uid, UIParamUnits());
	EXPECT_EQ(row->textureShaderControl->textureButton->text().toStdString(), second);

	// The row's button opens that same editor.
	row->textureShaderControl->textureButton->click();
	// A size of 1 means the click reused the open editor; a second one on the same texture would
	// make it 2.
	EXPECT_EQ(manager->textureEditors().size(), 1);
}

TEST(WavelengthIndependentControl2Table, TheMetaObjectTable)
{
	// Qt connects slots named on_object_signal by name, so renaming a slot or its widget would
	// drop the connection without a compile error. textureShaderChanged does not follow that
	// pattern and needs an explicit connect.
	EXPECT_EQ(std::vector<std::string>({ "sig public channelChanged()",
				  "slot private on_constantSpinBox_valueChanged(double)",
				  "slot private on_channelEnabled_stateChanged(int)",
				  "slot private textureShaderChanged()" }),
		GuiTest::declaredMethods(WavelengthIndependentControl2::staticMetaObject));
}
