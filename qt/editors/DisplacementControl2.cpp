/*
 * Shows a displacement-type record in the row's widgets and writes user edits back into that same
 * record. A typed constant and a selector choice change the record's kind, restyle the two groups
 * and switch the channel on through enableAndAnnounce(), while the enable box writes its flag
 * directly. The slots test for a null record first, because updateGroupStyles() and
 * enableAndAnnounce() dereference it.
 */
#include "qt/editors/DisplacementControl2.h"

#include "qt/editors/ChannelRowParts.h"

#include <QSignalBlocker>

namespace
{

// Displacement may push the surface in; a blend weight is a fraction.
double minimumOf(UIChannelType type)
{
	return type == ChannelDisplacement ? -1000000.0 : 0.0;
}

double maximumOf(UIChannelType type)
{
	return type == ChannelBlend ? 1.0 : 1000000.0;
}

} // namespace


DisplacementControl2::DisplacementControl2(QWidget* parent)
:	QWidget(parent)
{
	setupUi(this);
	connect(textureShaderControl, &TextureShaderControl::textureShaderChanged, this, &DisplacementControl2::textureShaderChanged);
}


void DisplacementControl2::setChannel(const UIDisplacementParamRef& param_, const QString& name, Veltra::SceneNodeUID material_uid,
	const UIParamUnits& units_)
{
	param = param_;
	channelName->setText(name);
	if(param.isNull())
		return;

	// Blocking the row holds back channelChanged() only; signals of the child widgets still reach
	// the slots here.
	const QSignalBlocker blocker(this);
	units = units_;
	// The step is the material editor's.
	if(param->variantAllowed)
		ChannelRows::showConstant(constantSpinBox, param->constant->value, units, minimumOf(param->channelType), maximumOf(param->channelType));
	// Without a constant (Bump) there is nothing to type.
	constantSpinBox->setVisible(param->variantAllowed);

	textureShaderControl->setTextureShader(param->texture, param->shader, param->textureShaderMode, param->channelType, material_uid, units);
	textureShaderControl->setTextureEnabled(param->kind != 0);

	updateEnabledCheckBox();
	updateGroupStyles();
}


void DisplacementControl2::updateEnabledCheckBox()
{
	if(param.nonNull())
		ChannelRows::showEnabled(channelEnabled, param->enabled, param->required);
}


void DisplacementControl2::updateGroupStyles()
{
	ChannelRows::styleGroups(constantGroup, param->variantAllowed, textureShaderGroup, true, param->kind == 0);
}


void DisplacementControl2::enableAndAnnounce()
{
	// The box is checked silently, so on_channelEnabled_stateChanged() does not run and one edit
	// gives one channelChanged().
	ChannelRows::enableChannel(*param, channelEnabled);
	emit channelChanged();
}


void DisplacementControl2::on_channelEnabled_stateChanged(int state)
{
	if(param.isNull())
		return;
	param->enabled = state == Qt::Checked;
	emit channelChanged();
}


void DisplacementControl2::on_constantSpinBox_valueChanged(double value)
{
	if(param.isNull())
		return;
	ChannelRows::takeTypedConstant(*param, value, units, *textureShaderControl);
	updateGroupStyles();
	enableAndAnnounce();
}


void DisplacementControl2::textureShaderChanged()
{
	if(param.isNull())
		return;
	// Kind 2 stands for a texture, 1 for a shader and 0 for the constant.
	ChannelRows::takeSelectorChoice(*param, *textureShaderControl, 2, 1, 0);
	updateGroupStyles();
	enableAndAnnounce();
}
