#pragma once

#include "qt/nodemodel/UIChannelParams.h"
#include "qt/nodemodel/UINode.h"
#include "sdk/SceneNode.h"

#include <QWidget>

#include "ui_DisplacementControl2.h"

// The row of a displacement-type channel (blend, bump, displacement): enable box, name, the
// constant in its display units when the channel has one (Bump has none), and the
// texture/shader selector. It edits the channel record in place and reports each user edit with
// channelChanged(); showing a record reports nothing.
class DisplacementControl2 : public QWidget, public Ui_DisplacementControl2
{
	Q_OBJECT
public:
	explicit DisplacementControl2(QWidget* parent);

	// A null record changes only the name. The spin box shows the constant divided by the
	// units' scale.
	void setChannel(const UIDisplacementParamRef& param, const QString& name, Veltra::SceneNodeUID material_uid, const UIParamUnits& units);
	// The enable box from the record's flags alone (after the editor changed `required`).
	void updateEnabledCheckBox();

	UIDisplacementParamRef param;
	UIParamUnits units;

signals:
	void channelChanged();

private slots:
	void on_constantSpinBox_valueChanged(double value);
	void on_channelEnabled_stateChanged(int state);
	void textureShaderChanged();

private:
	void updateGroupStyles();
	void enableAndAnnounce();
};
