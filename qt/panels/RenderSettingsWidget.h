#pragma once

#include "ui_RenderSettingsWidget.h"

#include "qt/controls/SceneNodeMetaType.h"
#include "core/Reference.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/VeltraVector.h"

#include <QStringList>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ClientTableModel;
class GroupHeader;
class LayerControl;
class QSettings;
class QVBoxLayout;
class RenderQueue;
class RenderQueueItem;
struct CurrentSceneNodes;

namespace Veltra
{
class DataManager;
class VeltraContext;
} // namespace Veltra

// The side panel of the settings dock: seven pages (imaging, render settings, light layers,
// render channels, network clients, render queue, render log) chosen by stackSelector. Its
// controls edit the open scene's render-settings node in place, under the scene's lock, and the
// panel reports by signal what kind of change it made: one the running render takes over
// (nodeChanged), one that restarts the render process, or one that changes the image buffers.
class RenderSettingsWidget : public QWidget, public Ui_RenderSettingsWidget
{
	Q_OBJECT
public:
	explicit RenderSettingsWidget(QWidget* parent = nullptr);
	~RenderSettingsWidget() override;

	// The 18 entries of the preset box: three headers (not selectable) and their sizes.
	void fillResolutionPresets();
	// Attaches the window's objects, restores the group states and the page, and sets up the
	// render queue page. Called once.
	void init(RenderQueue* render_queue, CurrentSceneNodes* current_scene_nodes, const Reference<Veltra::VeltraContext>& context,
		const Reference<Veltra::DataManager>& data_manager, const QStringList& camera_response_function_names, QSettings* qsettings, int32_t seed);
	// Shows the scene that current_scene_nodes points at.
	void loadFromScene();
	void clearScene();
	// Called when a render starts, after the window prepared its render settings.
	void prepareForRender();
	void saveGroupStates();
	void updateWhitePointControls();
	void updateHaltControls();
	void updateLightLayers();
	// Fills the device table once (when the OpenCL start-up finished, or at the first render).
	void initOpenCLDevices();
	// One line at the end of the log; one trailing line feed is dropped.
	void appendLogText(const std::string& line);
	QString logText() const;

	// The render queue list redraws its rows.
	void refreshRenderQueue();
	// Redraws the histogram from the shown frame's pixels (byte_count bytes, bytes_pp per pixel).
	void updateHistogram(const uint8_t* pixels, size_t byte_count, size_t bytes_pp = 4);

	// The name of the first white-balance entry within 0.00001 of (x, y) in both coordinates,
	// or empty.
	QString whiteBalanceNameForWhitePoint(double x, double y);

	CurrentSceneNodes* current_scene_nodes;
	QSettings* qsettings;
	Reference<Veltra::VeltraContext> context;
	Reference<Veltra::DataManager> data_manager;
	QStringList camera_response_function_names;
	double aspect_ratio;
	GroupHeader* resolution_group_header;
	GroupHeader* aperture_diffraction_group_header;
	GroupHeader* tonemapping_group_header;
	GroupHeader* whitepoint_group_header;
	GroupHeader* colour_curves_group_header;
	GroupHeader* histogram_group_header;
	GroupHeader* compositing_group_header;
	GroupHeader* render_group_header;
	GroupHeader* gpu_group_header;
	GroupHeader* texture_compression_group_header;
	GroupHeader* lightmapping_group_header;
	// The last region list: from the scene as loaded, or as the user last drew them (the main
	// window writes it); restored into the node when region rendering is switched on.
	Veltra::Vector<Veltra::RenderRegion> render_regions;
	double scene_white_point_x;
	double scene_white_point_y;
	QString scene_white_balance_name;
	bool opencl_devices_initialised;
	std::vector<LayerControl*> layer_controls;
	QVBoxLayout* layer_layout;
	ClientTableModel* client_table_model;

signals:
	void restartRenderProcess();
	void restartRenderWithChangedRenderBuffer();
	void nodeChanged(Veltra::SceneNodeRef node);
	void renderRegionEnabled(bool enabled);
	void updateRenderRegions();
	void setRealtime(bool _realtime_mode);
	void renderChannelsChanged();
	void backgroundModeStateChanged(int new_state);
	// A setting the scene file holds was written without a restart or a node change (the halts).
	void sceneModified();
	void haltConditionsChanged();
	void activatePanZoomTool();
	void activateWhitePointPickerTool();
	void compositingOpacityValueChanged(double v);
	void compositingImageFilenameChanged(QString path);
	void soloLayerChanged(int solo_index);
	void updateImage();
	void updateLightLayerThumbnails();
	void changeCurrentScene(RenderQueueItem* item);
	void setWheelFiltering(QWidget* parent);

private slots:
	void on_stackedWidget_currentChanged(int index);
	void on_rendererSettingsWidth_valueChanged(int value);
	void on_rendererSettingsHeight_valueChanged(int value);
	void on_resolutionCombo_currentIndexChanged(int index);
	void on_SSFSpinBox_valueChanged(int value);
	void on_lockAspectCheckBox_stateChanged(int state);
	void on_regionRenderCheckBox_clicked();
	void on_regionOnZeroAlphaCheckBox_clicked();
	void on_optimiseForDenoisingCheckBox_stateChanged(int state);
	void on_denoiseCheckBox_stateChanged(int state);
	void onRenderChannelCheckboxChanged();
	void on_bucketRenderingCheckBox_stateChanged(int state);
	void on_apertureDiffractionCheckBox_stateChanged(int state);
	void on_whitepoint_x_spin_valueChanged(double x);
	void on_whitepoint_y_spin_valueChanged(double y);
	// Bound to the variant of currentIndexChanged that carries the entry's text.
	void on_WhiteBalanceComboBox_currentIndexChanged(const QString& name);
	void on_WhiteBalanceResetButton_clicked();
	// FileSelectWidget's signal passes the path by reference; binding by name needs the same type.
	void on_compositingImagePathFileSelect_filenameChanged(QString& path);
	void on_rendererSettingsMode_currentIndexChanged(int index);
	void on_doubleBufferCheckBox_stateChanged(int state);
	void on_renderForegroundAlphaCheckBox_stateChanged(int state);
	void on_clampContributionsCheckBox_stateChanged(int state);
	void on_maxContributionSpinBox_valueChanged(double value);
	void on_OCLDevSelectionWidget_selectionChanged();
	void on_gpuAccelerationCheckBox_stateChanged(int state);
	void on_gpuMaxPathDepthSpinBox_valueChanged(int value);
	void on_textureCompressionComboBox_currentIndexChanged(int index);
	void on_captureDirectSunIllumCheckBox_stateChanged(int state);
	void on_generateLightMapUVsCheckBox_stateChanged(int state);
	void on_obToBakeLinkField_linkChanged();
	void onHaltConditionsChanged();
	void lightLayerChanged();
	void lightLayerSoloChanged(LayerControl* c, bool enabled);

private:
	// The render-settings node of the open scene, or null.
	Reference<Veltra::SceneNodeRenderSettings> renderSettingsNode() const;
	// Runs write on the node under its scene's lock and marks the node changed once; without a
	// node nothing runs and false comes back.
	bool writeSettings(const std::function<void(Veltra::SceneNodeRenderSettings&)>& write);
	void setResolution(int width, int height);
	void selectWhiteBalanceName(const QString& name);
	// Stores the white point under the lock and reports the node before the lock is let go.
	void writeWhitePoint(double x, double y);
	void updateRenderChannelCheckBoxes();
	void updateBucketRenderingControls();
	void updateQueueOverrideLabels();
	void equaliseLabelWidths();
	void clearLightLayerControls();
	void createLightLayerControls(size_t count, const Veltra::Vector<Veltra::LayerSettingRef>& layer_settings);

};
