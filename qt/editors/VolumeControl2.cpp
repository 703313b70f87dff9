/*
 * Shows one medium coefficient in a row of widgets and writes the user's edits straight into the
 * record last given to setChannel(). An edit arrives at a slot, which returns early when there is
 * no record, then refreshes the widgets that depend on the change and ends in channelChanged().
 * The spectrum and the shader are held side by side in the record, and its kind decides which of
 * them is in use.
 */
#include "qt/editors/VolumeControl2.h"

#include "qt/controls/SpectrumDialog.h"

#include <QSignalBlocker>

VolumeControl2::VolumeControl2(QWidget* parent)
:	QWidget(parent)
{
	// setupUi() connects the on_ slots by object name, so the menu's action group has to exist
	// before it runs, or picks in the menu would not reach on_alignmentGroup_triggered().
	createKindMenu(this);
	setupUi(this);
	spectrumSelectorButton->setMenu(kindMenu);
	connect(textureShaderControl, &TextureShaderControl::textureShaderChanged, this, &VolumeControl2::textureShaderChanged);
}


void VolumeControl2::setChannel(const UIVolumeParamRef& param_, const QString& name, Veltra::SceneNodeUID medium_uid)
{
	param = param_;
	channelName->setText(name);
	if(param.isNull())
		return;

	// This silences the row itself and not its children: a slot may still run meanwhile, but its
	// channelChanged() goes nowhere.
	const QSignalBlocker blocker(this);
	// No texture record: a medium takes a spectrum or a shader.
	textureShaderControl->setTextureShader(UITextureRef(), param->shader, param->textureShaderMode, param->channelType, medium_uid, UIParamUnits());
	// Kind 1 is the shader and kind 0 the spectrum.
	textureShaderControl->setTextureEnabled(param->kind == 1);
	ChannelRows::showEnabled(channelEnabled, param->enabled, param->required);
	updateGroupStyles();
	updateSpectrumButtonAndSwatch();
}


void VolumeControl2::updateGroupStyles()
{
	ChannelRows::styleGroups(constantGroup, true, textureShaderGroup, true, param->kind == 0);
}


void VolumeControl2::updateSpectrumButtonAndSwatch()
{
	showKind(spectrumSelectorButton, *param->spectrum);
	colourPreviewButton->setStyleSheet(ChannelRows::swatchStyleSheet(param->spectrum.getPointer()));
}


// Last step of the edits that also switch a disabled coefficient on. The enable box does not come
// through here, or unchecking it could not last.
void VolumeControl2::enableAndAnnounce()
{
	ChannelRows::enableChannel(*param, channelEnabled);
	emit channelChanged();
}


void VolumeControl2::editSpectrum()
{
	if(param.isNull())
		return;
	SpectrumDialog* dialog = new SpectrumDialog(this);
	dialog->setWindowTitle("Spectrum Editor");
	dialog->setSpectrum(param->spectrum);
	connect(dialog, &SpectrumDialog::spectrumChanged, this, &VolumeControl2::spectrumChanged);
	// exec() returns when the dialog ends. Until then its changes arrive at spectrumChanged(), so
	// the row follows while the dialog is open.
	dialog->exec();
	// Not closed first: the geometry is kept only when the user closed the dialog's window.
	delete dialog;
}


void VolumeControl2::on_channelEnabled_stateChanged(int state)
{
	if(param.isNull())
		return;
	param->enabled = state == Qt::Checked;
	emit channelChanged();
}


void VolumeControl2::on_alignmentGroup_triggered(QAction*)
{
	if(param.isNull())
		return;
	// The spectrum's kind only: a medium using its shader keeps it.
	const int kind = checkedKind();
	// A negative result means no kind to take, and the spectrum keeps its own.
	if(kind >= 0)
		param->spectrum->kind = kind;
	updateSpectrumButtonAndSwatch();
	enableAndAnnounce();
}


void VolumeControl2::on_colourPreviewButton_clicked(bool)
{
	editSpectrum();
}


void VolumeControl2::on_spectrumSelectorButton_clicked(bool)
{
	editSpectrum();
}


void VolumeControl2::spectrumChanged()
{
	if(param.isNull())
		return;
	updateSpectrumButtonAndSwatch();
	enableAndAnnounce();
}


void VolumeControl2::textureShaderChanged()
{
	if(param.isNull())
		return;
	// The numbers are the kinds to store for a texture, a shader and the spectrum. A medium has no
	// texture kind, so the first two are both 1.
	ChannelRows::takeSelectorChoice(*param, *textureShaderControl, 1, 1, 0);
	updateGroupStyles();
	enableAndAnnounce();
}
