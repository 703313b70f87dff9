/*
 * Shows a spectral channel in a row of widgets and writes the user's edits into the record last
 * given to setChannel(). The record holds a constant spectrum, a texture and a shader at once, and
 * its kind says which is in use: 0, 2 or 1. Editing the spectrum, by menu or dialog, makes the
 * constant the one in use, while the selector can choose any of the three. These edits also enable
 * the channel, and the slots end in channelChanged() when there is a record.
 */
#include "qt/editors/WavelengthDependentControl2.h"

#include "qt/controls/SpectrumDialog.h"

#include <QSignalBlocker>

WavelengthDependentControl2::WavelengthDependentControl2(QWidget* parent)
:	QWidget(parent)
{
	// The menu's action group must exist when setupUi() connects slots by object name.
	createKindMenu(this);
	setupUi(this);
	spectrumSelectorButton->setMenu(kindMenu);
	connect(textureShaderControl, &TextureShaderControl::textureShaderChanged, this, &WavelengthDependentControl2::textureShaderChanged);
}


void WavelengthDependentControl2::setChannel(const UIWavelengthDependentParamRef& param_, const QString& name, Veltra::SceneNodeUID material_uid)
{
	param = param_;
	channelName->setText(name);
	if(param.isNull())
		return;

	// Only the row's own signals are held back, so a slot run by a child widget during the update
	// reports nothing to the listeners.
	const QSignalBlocker blocker(this);
	const bool variants = param->variantAllowed;
	if(variants)
	{
		textureShaderControl->setTextureShader(param->texture, param->shader, param->textureShaderMode, param->channelType, material_uid, UIParamUnits());
		// Kinds 1 and 2 both check the box; which of the two it stands for is told by the mode.
		textureShaderControl->setTextureEnabled(param->kind != 0);
	}
	// A channel that takes only its constant (Base Emission) shows no selector.
	textureShaderControl->textureEnabled->setVisible(variants);
	textureShaderControl->textureButton->setVisible(variants);
	textureShaderControl->texturePreview->setVisible(variants);

	updateEnabledCheckBox();
	updateGroupStyles();
	updateSpectrumButtonAndSwatch();
}


void WavelengthDependentControl2::updateEnabledCheckBox()
{
	if(param.nonNull())
		ChannelRows::showEnabled(channelEnabled, param->enabled, param->required);
}


void WavelengthDependentControl2::updateGroupStyles()
{
	// variantAllowed is passed on so that the group of a hidden selector stays unstyled.
	ChannelRows::styleGroups(constantGroup, true, textureShaderGroup, param->variantAllowed, param->kind == 0);
}


void WavelengthDependentControl2::updateSpectrumButtonAndSwatch()
{
	showKind(spectrumSelectorButton, *param->spectrum);
	colourPreviewButton->setStyleSheet(ChannelRows::swatchStyleSheet(param->spectrum.getPointer()));
}


// Leaves the mode, texture and shader alone, so checking the selector's box again brings the
// former choice back. The kind is set first because updateGroupStyles() reads it.
void WavelengthDependentControl2::switchToConstant()
{
	param->kind = 0;
	textureShaderControl->setTextureEnabled(false);
	updateGroupStyles();
}


void WavelengthDependentControl2::enableAndAnnounce()
{
	ChannelRows::enableChannel(*param, channelEnabled);
	emit channelChanged();
}


void WavelengthDependentControl2::editSpectrum()
{
	if(param.isNull())
		return;
	SpectrumDialog* dialog = new SpectrumDialog(this);
	dialog->setWindowTitle("Spectrum Editor");
	dialog->setSpectrum(param->spectrum);
	connect(dialog, &SpectrumDialog::spectrumChanged, this, &WavelengthDependentControl2::spectrumChanged);
	dialog->exec();
	// Closing stores the dialog's geometry for the next one.
	dialog->close();
	delete dialog;
}


void WavelengthDependentControl2::on_channelEnabled_stateChanged(int state)
{
	if(param.isNull())
		return;
	// Written directly and not through enableAndAnnounce(), which would switch the channel on
	// again.
	param->enabled = state == Qt::Checked;
	emit channelChanged();
}


void WavelengthDependentControl2::on_alignmentGroup_triggered(QAction*)
{
	if(param.isNull())
		return;
	const int kind = checkedKind();
	if(kind >= 0)
		param->spectrum->kind = kind;
	// Picking a kind counts as choosing the constant, even when it is the kind already checked.
	switchToConstant();
	updateSpectrumButtonAndSwatch();
	enableAndAnnounce();
}


void WavelengthDependentControl2::on_colourPreviewButton_clicked(bool)
{
	editSpectrum();
}


void WavelengthDependentControl2::on_spectrumSelectorButton_clicked(bool)
{
	editSpectrum();
}


void WavelengthDependentControl2::spectrumChanged()
{
	if(param.isNull())
		return;
	updateSpectrumButtonAndSwatch();
	// Runs while the dialog is still open, so the first change in it already takes the channel off
	// its texture or shader.
	switchToConstant();
	enableAndAnnounce();
}


void WavelengthDependentControl2::textureShaderChanged()
{
	if(param.isNull())
		return;
	// The kinds to store for a texture, a shader and the constant, in this order.
	ChannelRows::takeSelectorChoice(*param, *textureShaderControl, 2, 1, 0);
	updateGroupStyles();
	enableAndAnnounce();
}
