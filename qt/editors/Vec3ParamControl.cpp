/*
 * Shows a normal-map record in the row's widgets and writes user edits straight back into that
 * shared record. setChannel() stores and displays it; afterwards two slots take the edits, change
 * the record and then emit channelChanged(). With a null record both slots return at once.
 */
#include "qt/editors/Vec3ParamControl.h"

#include "qt/editors/ChannelRowParts.h"

#include <QSignalBlocker>

namespace
{

// Kinds of the normal-map record.
const int kind_shader = 0, kind_texture = 1, kind_none = 2;

} // namespace


Vec3ParamControl::Vec3ParamControl(QWidget* parent)
:	QWidget(parent)
{
	setupUi(this);
	// Connected by hand because the slot lacks the on_object_signal name that setupUi() connects
	// by itself.
	connect(textureShaderControl, &TextureShaderControl::textureShaderChanged, this, &Vec3ParamControl::textureShaderChanged);
}


void Vec3ParamControl::setChannel(const UIVec3ParamRef& param_, const QString& name, Veltra::SceneNodeUID material_uid)
{
	param = param_;
	channelName->setText(name);
	if(param.isNull())
		return;

	// Silences only this row's own signals: slots set off by the child widgets still run, but
	// their channelChanged() goes nowhere.
	const QSignalBlocker blocker(this);
	textureShaderControl->setTextureShader(param->texture, param->shader, param->textureShaderMode, param->channelType, material_uid, UIParamUnits());
	textureShaderControl->setTextureEnabled(param->kind == kind_shader || param->kind == kind_texture);
	ChannelRows::showEnabled(channelEnabled, param->enabled, param->required);
	updateGroupStyle();
}


void Vec3ParamControl::updateGroupStyle()
{
	// Reads param unchecked, so callers test it for null first.
	textureShaderGroup->setStyleSheet(ChannelRows::groupStyleSheet(textureShaderGroup->objectName(), param->kind != kind_none));
}


void Vec3ParamControl::on_channelEnabled_stateChanged(int state)
{
	if(param.isNull())
		return;
	param->enabled = state == Qt::Checked;
	emit channelChanged();
}


void Vec3ParamControl::textureShaderChanged()
{
	if(param.isNull())
		return;
	// Has to come before the restyling, which reads the kind chosen here.
	ChannelRows::takeSelectorChoice(*param, *textureShaderControl, kind_texture, kind_shader, kind_none);
	updateGroupStyle();
	ChannelRows::enableChannel(*param, channelEnabled);
	emit channelChanged();
}
