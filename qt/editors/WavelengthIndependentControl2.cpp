/*
 * Shows a channel whose constant is a plain number in a row of widgets and writes the user's edits
 * into the record last given to setChannel(). The constant passes through the units given along
 * with the record, both when shown and when typed. Typing a number or using the selector restyles
 * the groups, enables the channel and reports the change, while the enable box only stores its own
 * state and reports.
 */
#include "qt/editors/WavelengthIndependentControl2.h"

#include "qt/editors/ChannelRowParts.h"

#include <QSignalBlocker>

namespace
{

// The constant's range for the channel; a step of 0 leaves the spin box's step as it is.
struct ConstantRange
{
	double minimum, maximum, step;
};

// The limits are for display and typing, and are handed to showConstant() along with the units.
ConstantRange rangeOf(UIChannelType type)
{
	switch(type)
	{
	case ChannelRoughness:
	case ChannelRoughnessBack:
	case ChannelSheenWeight:
		return { 0.0, 1.0, 0.025 };
	case ChannelSigma:
		return { 0.0, 1.5, 0.05 };
	case ChannelTransmittance:
	case ChannelRF:
	case ChannelFresnelScale:
	case ChannelFresnelScaleBack:
		return { 0.0, 1.0, 0.05 };
	default:
		// Other channels have no upper limit of their own and get a wide range; the step of 0
		// makes setChannel() skip setSingleStep().
		return { 0.0, 1000000.0, 0.0 };
	}
}

} // namespace


WavelengthIndependentControl2::WavelengthIndependentControl2(QWidget* parent)
:	QWidget(parent)
{
	setupUi(this);
	connect(textureShaderControl, &TextureShaderControl::textureShaderChanged, this, &WavelengthIndependentControl2::textureShaderChanged);
}


void WavelengthIndependentControl2::setChannel(const UIWavelengthIndependentParamRef& param_, const QString& name, Veltra::SceneNodeUID material_uid,
	const UIParamUnits& units_)
{
	param = param_;
	channelName->setText(name);
	if(param.isNull())
		return;

	const QSignalBlocker blocker(this);
	// Kept for later, because on_constantSpinBox_valueChanged() needs the same units to take a
	// typed number back into the record.
	units = units_;
	const ConstantRange range = rangeOf(param->channelType);
	if(range.step > 0.0)
		constantSpinBox->setSingleStep(range.step);
	ChannelRows::showConstant(constantSpinBox, param->constant->value, units, range.minimum, range.maximum);

	textureShaderControl->setTextureShader(param->texture, param->shader, param->textureShaderMode, param->channelType, material_uid, units);
	// The box is checked for a shader (1) and a texture (2) alike.
	textureShaderControl->setTextureEnabled(param->kind != 0);

	updateEnabledCheckBox();
	updateGroupStyles();
}


void WavelengthIndependentControl2::updateEnabledCheckBox()
{
	if(param.nonNull())
		ChannelRows::showEnabled(channelEnabled, param->enabled, param->required);
}


void WavelengthIndependentControl2::updateGroupStyles()
{
	ChannelRows::styleGroups(constantGroup, true, textureShaderGroup, true, param->kind == 0);
}


void WavelengthIndependentControl2::enableAndAnnounce()
{
	// Enabling comes before the signal, so a listener that reads the record finds the channel
	// already on.
	ChannelRows::enableChannel(*param, channelEnabled);
	emit channelChanged();
}


void WavelengthIndependentControl2::on_channelEnabled_stateChanged(int state)
{
	if(param.isNull())
		return;
	// The box's state is stored as it is; going through enableAndAnnounce() would undo an uncheck.
	param->enabled = state == Qt::Checked;
	emit channelChanged();
}


void WavelengthIndependentControl2::on_constantSpinBox_valueChanged(double value)
{
	if(param.isNull())
		return;
	// The record is written before updateGroupStyles(), which reads the kind from it.
	ChannelRows::takeTypedConstant(*param, value, units, *textureShaderControl);
	updateGroupStyles();
	enableAndAnnounce();
}


void WavelengthIndependentControl2::textureShaderChanged()
{
	if(param.isNull())
		return;
	// Kind 2 is stored for a texture, 1 for a shader and 0 for the constant.
	ChannelRows::takeSelectorChoice(*param, *textureShaderControl, 2, 1, 0);
	updateGroupStyles();
	enableAndAnnounce();
}
