// The medium coefficient row: a spectrum or a shader, never a texture; its kind menu leaves the
// coefficient's kind alone.

#include "qt/editors/VolumeControl2.h"

#include "qt/controls/SpectrumDialog.h"
#include "qt/testsupport/ChannelRowTestUtils.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QSettings>

#include <gtest/gtest.h>

#include <string>

using namespace ChannelRowTest;

namespace VolumeRowTest
{

const Veltra::SceneNodeUID medium_uid(44);

// Gives a test its own record and row, with a counter on the row's reports. Members are made in
// the order of declaration, and the counter comes last because it needs the finished row.
class VolumeControl2Test : public testing::Test
{
protected:
	~VolumeControl2Test() override
	{
		// The destructor's body runs before the members are destroyed, so the row goes while the
		// window manager still exists.
		delete row;
	}

	// Before the row: its selector connects to the manager when made.
	WindowManagerInstance manager_instance;
	UIVolumeParamRef param = new UIVolumeParam(ChannelAbsorption);
	VolumeControl2* row = new VolumeControl2(nullptr);
	Reports<VolumeControl2> reports{ row };
};

} // namespace VolumeRowTest

using namespace VolumeRowTest;


TEST_F(VolumeControl2Test, SetChannelShowsASpectrumOrAShaderAndNoTexture)
{
	EXPECT_EQ(row->kindMenu->actions().size(), 5);
	EXPECT_EQ(row->alignmentGroup->objectName(), "alignmentGroup");
	for(int kind : { 0, 1 })
	{
		SCOPED_TRACE("kind " + std::to_string(kind));
		param->kind = kind;
		// The mode is kept in step with the kind, as a record using a shader would have it.
		param->textureShaderMode = kind == 1 ? TextureShaderMode_Shader : TextureShaderMode_None;
		param->spectrum->kind = Veltra::Spectrum::UniformSpectrumType;
		param->spectrum->uniform->value = 0.5;
		// Together with the outer loop this shows the record four times, once for each pairing of
		// kind and required.
		for(bool required : { false, true })
		{
			param->required = required;
			row->setChannel(param, "Absorption", medium_uid);
			EXPECT_EQ(row->channelName->text(), "Absorption");
			EXPECT_TRUE(row->textureShaderControl->texture.isNull());
			EXPECT_FALSE(row->textureShaderControl->textureAction->isVisible());
			EXPECT_EQ(row->textureShaderControl->shader.getPointer(), param->shader.getPointer());
			EXPECT_EQ(row->textureShaderControl->materialUid.value(), medium_uid.value());
			EXPECT_EQ(row->textureShaderControl->mode, param->textureShaderMode);
			EXPECT_EQ(row->textureShaderControl->textureEnabled->isChecked(), kind == 1);
			// The record's own flag stays false throughout, so a checked box can come from
			// required alone.
			EXPECT_EQ(row->channelEnabled->isChecked(), required);
			EXPECT_EQ(row->channelEnabled->isEnabled(), !required);
			EXPECT_EQ(row->constantGroup->styleSheet(), groupSheet("constantGroup", kind == 0));
			EXPECT_EQ(row->textureShaderGroup->styleSheet(), groupSheet("textureShaderGroup", kind == 1));
			EXPECT_EQ(row->alignmentGroup->checkedAction(), row->uniformAction);
			EXPECT_EQ(iconImage(row->spectrumSelectorButton->icon()), resourceIcon("spectrum_uniform.png"));
			// 0.5 * 255 is 127.5, which is cut to 127.
			EXPECT_EQ(row->colourPreviewButton->styleSheet(), swatchSheet(127, 127, 127));
		}
	}
	EXPECT_EQ(reports.count, 0);
	// The checked box of a required coefficient is display only and must not be written back to
	// the record.
	EXPECT_FALSE(param->enabled);
}


TEST_F(VolumeControl2Test, EditsKeepAShaderThroughSpectrumChangesAndReportOnce)
{
	param->enabled = true;
	row->setChannel(param, "Scattering", medium_uid);

	// Triggering the action takes the path of a user's pick: the selector signals, and
	// textureShaderChanged() stores the choice.
	row->textureShaderControl->shaderAction->trigger();
	EXPECT_EQ(param->kind, 1);
	EXPECT_EQ(param->textureShaderMode, TextureShaderMode_Shader);
	EXPECT_EQ(reports.count, 1);
	EXPECT_EQ(row->textureShaderGroup->styleSheet(), groupSheet("textureShaderGroup", true));

	// The kind menu changes the spectrum only: the medium keeps its shader.
	row->peakAction->trigger();
	EXPECT_EQ(param->spectrum->kind, Veltra::Spectrum::PeakSpectrumType);
	EXPECT_EQ(param->kind, 1);
	EXPECT_TRUE(row->textureShaderControl->textureEnabled->isChecked());
	EXPECT_EQ(reports.count, 2);
	EXPECT_EQ(iconImage(row->spectrumSelectorButton->icon()), resourceIcon("spectrum_peak.png"));

	// So does a dialog edit; the dialog is not closed, so a dialog dismissed otherwise than
	// through its frame keeps no geometry.
	QSettings("Brusk Technologies", "Veltra Renderer").remove("spectrumeditor/geometry");
	// The dialog is modal and the click below does not return until it ends, so the answer has to
	// be prepared first.
	GuiTest::ModalBoxAnswerer answerer({}, GuiTest::ModalBoxAnswerer::NextBoxOnly);
	answerer.answerNext([](QWidget* w) {
		SpectrumDialog* d = qobject_cast<SpectrumDialog*>(w);
		ASSERT_NE(d, nullptr);
		EXPECT_EQ(d->windowTitle(), "Spectrum Editor");
		// One changed value makes one report, which takes the count from 2 to 3.
		d->spinPeakValue->setValue(7.0);
	});
	row->colourPreviewButton->click();
	EXPECT_EQ(param->spectrum->peak->peak_value, 7.0);
	EXPECT_EQ(param->kind, 1);
	EXPECT_EQ(reports.count, 3);
	// The key was removed before the dialog opened, so finding it now would mean that this dialog
	// had stored it.
	EXPECT_FALSE(QSettings("Brusk Technologies", "Veltra Renderer").contains("spectrumeditor/geometry"));
	// The dialog is a child of the row, so one that was not deleted would still be found here.
	EXPECT_TRUE(row->findChildren<SpectrumDialog*>().isEmpty());

	// Unchecking the selector's box goes back to the spectrum, the channel still enabled.
	param->enabled = false;
	row->textureShaderControl->textureEnabled->click();
	EXPECT_EQ(param->kind, 0);
	// The test cleared the flag in the record directly, so true can only come from the edit.
	EXPECT_TRUE(param->enabled);
	EXPECT_EQ(reports.count, 4);
	EXPECT_EQ(row->constantGroup->styleSheet(), groupSheet("constantGroup", true));

	// None: the spectrum.
	row->textureShaderControl->shaderAction->trigger();
	row->textureShaderControl->noneAction->trigger();
	EXPECT_EQ(param->kind, 0);
	EXPECT_EQ(param->textureShaderMode, TextureShaderMode_None);
	// Two picks, shader and then none, take the count from 4 to 6.
	EXPECT_EQ(reports.count, 6);

	row->channelEnabled->click();
	// Unlike the edits above, this one leaves the channel disabled, since it does not pass through
	// enableAndAnnounce().
	EXPECT_FALSE(param->enabled);
	EXPECT_EQ(reports.count, 7);
}
