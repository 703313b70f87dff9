#pragma once

#include "qt/nodemodel/UIChannelParams.h"
#include "qt/nodemodel/UINode.h"
#include "sdk/SceneNode.h"

#include <QWidget>

#include "ui_WavelengthIndependentControl2.h"

// The row of a scalar channel (roughness, Fresnel scale, thickness, ...): enable box, name, the
// constant in its display units, and the texture/shader selector. It edits the channel record
// in place and reports each user edit with channelChanged(); showing a record reports nothing.
class WavelengthIndependentControl2 : public QWidget, public Ui_WavelengthIndependentControl2
{
	Q_OBJECT
public:
	explicit WavelengthIndependentControl2(QWidget* parent);

	// A null record changes only the name. The spin box shows the constant divided by the
	// units' scale.
	void setChannel(const UIWavelengthIndependentParamRef& param, const QString& name, Veltra::SceneNodeUID material_uid, const UIParamUnits& units);
	// The enable box from the record's flags alone (after the editor changed `required`).
	void updateEnabledCheckBox();

	UIWavelengthIndependentParamRef param;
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
