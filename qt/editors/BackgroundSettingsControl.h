#pragma once

#include "qt/nodemodel/UIMaterial.h"
#include "qt/controls/BaseNodeEditor.h"
#include "sdk/EmissionScale.h"

#include <QList>

#include <functional>

#include "ui_BackgroundSettingsControl.h"

class GroupHeader;
class QLabel;

// The panel of the scene's background-settings node: no environment, an environment map (one
// image turned about the up axis and one spectrum, or the full Base Emission and Emission
// channels in advanced mode), or sun and sky; and the environment map's emission scale. It
// edits the node's background UI material and reports the node; the receiver builds the new
// background material. Only the emission scale is written into the node itself.
class BackgroundSettingsControl : public BaseNodeEditor, public Ui_BackgroundSettingsControl
{
	Q_OBJECT
public:
	BackgroundSettingsControl();

	int getNodeType() override;
	void setNode(Veltra::SceneNodeRef node) override;
	// Aligns the labels of the form shown.
	void editorVisibilityChanged(bool visible) override;

	GroupHeader* environmentHeader;
	GroupHeader* emissionScaleHeader;

private slots:
	void channelChanged(bool set_dirty);
	void channelChanged();
	void on_advancedModeCheckBox_toggled(bool v);
	void on_envTypeComboBox_currentIndexChanged(int i);
	void on_rotationAroundUp_valueChanged(double v);
	void on_textureFileSelector_filenameChanged(QString& filename);
	void on_modelComboBox_currentIndexChanged(int i);
	void on_turbiditySpin_valueChanged(double v);
	void on_angleSpin_valueChanged(double v);
	void on_elevationSpin_valueChanged(double v);
	void on_extraAtmosphericCheck_toggled(bool v);
	void on_emissionScale_emissionScaleChanged(Veltra::EmissionScaleRef& es);

private:
	void loadAdvancedChannels();
	void loadSimpleControls();
	void updateVisibility();
	void updateSkyModelControls();
	// The simple form's texture and rotation into the emission channel, and a report.
	void writeEnvironmentMap();
	void writeSunDirection();
	// Runs write under the scene's mutex; a node in no scene is shared with no renderer.
	void underSceneLock(const std::function<void()>& write);
	// The emission scale shown when the user picks an environment map.
	void setNodeEmissionScale(const Veltra::EmissionScaleRef& es);

	UIMaterialRef ui_material;
	Veltra::SceneNodeRef node;
	QList<QLabel*> simple_labels;
	QList<QLabel*> advanced_labels;
};
