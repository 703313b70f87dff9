#pragma once

#include "qt/nodemodel/UIChannelParams.h"
#include "sdk/SceneNode.h"

#include <QWidget>

#include "ui_Vec3ParamControl.h"

// The row of the normal map: enable box, name and the texture/shader selector; there is no
// constant. It edits the channel record in place and reports each user edit with
// channelChanged(); showing a record reports nothing.
class Vec3ParamControl : public QWidget, public Ui_Vec3ParamControl
{
	Q_OBJECT
public:
	explicit Vec3ParamControl(QWidget* parent);

	// A null record changes only the name.
	void setChannel(const UIVec3ParamRef& param, const QString& name, Veltra::SceneNodeUID material_uid);

	UIVec3ParamRef param;

signals:
	void channelChanged();

private slots:
	void on_channelEnabled_stateChanged(int state);
	void textureShaderChanged();

private:
	void updateGroupStyle();
};
