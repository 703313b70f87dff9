/*
 * Shows the render settings node of the current scene in a panel of controls and writes the user's
 * edits back to it. Loading goes from node to controls, mostly with the controls' signals blocked
 * so that it does not pass for editing. An edit goes from a slot to the node under the scene
 * root's mutex, and a signal then tells the window what has to be redone. The node is fetched
 * through current_scene_nodes when needed and may be null. The constructor builds and connects,
 * init takes the shared objects and saved state, loadFromScene fills the controls, and
 * prepareForRender settles the OpenCL devices.
 */
#include "qt/panels/RenderSettingsWidget.h"

#include "qt/nodemodel/CurrentSceneNodes.h"
#include "qt/panels/RenderQueueModel.h"
#include "qt/panels/UIRenderQueueItem.h"
#include "qt/controls/ClientTableModel.h"
#include "qt/controls/GroupHeader.h"
#include "qt/controls/LayerControl.h"
#include "qt/controls/QtUtils.h"
#include "opencl/OpenCL.h"
#include "scene_io/RenderQueue.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/VeltraException.h"
#include "sdk_client/CreateInterface.h"
#include "sdk_client/DataManager.h"
#include "sdk_client/HardwareInfoDLLAPI.h"
#include "sdk_client/TextureManagerDLLAPI.h"
#include "sdk_client/VeltraContext.h"
#include "core/Mutex.h"

#include <QPixmap>
#include <QScrollBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QSize>
#include <QSpacerItem>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <limits>

namespace
{

// These texts are shown in the combo box and also looked up by getWhitePointForWhiteBalance, so
// they have to be names it knows. Their order matters too: when two presets lie within the
// tolerance of a point, the earlier one is chosen.
const char* const white_balance_names[] = { "E", "D50", "D55", "D65", "D75", "A", "B", "C", "9300", "F2", "F7", "F11" };
// The position in this list is the mode number that loadFromScene and
// on_rendererSettingsMode_currentIndexChanged work with, 0 to 4, so entries can't be reordered
// here alone.
const char* const render_mode_names[] = { "Path tracing", "Bidirectional path tracing", "Path tracing with MLT", "Bidirectional with MLT", "Shadows" };

const char* const bucket_label_tool_tip = "Enables bucket rendering for CPU rendering.  Always enabled for GPU rendering";
const char* const bucket_check_box_tool_tip = "Enables bucket rendering for CPU rendering.  Always enabled for GPU rendering.";

// A partially checked box counts as not checked.
bool isChecked(int state) { return state == Qt::Checked; }

// Sets the button without telling anyone, so the slot that would write the value to the node does
// not run. Connections that merely enable other widgets are silenced too, and callers have to do
// that work themselves. The blocker puts back the former blocking state on return.
void setCheckedQuietly(QAbstractButton* button, bool checked)
{
	const QSignalBlocker blocker(button);
	button->setChecked(checked);
}

void setValueQuietly(QSpinBox* box, int value)
{
	const QSignalBlocker blocker(box);
	box->setValue(value);
}

void setValueQuietly(RealControl* control, double value)
{
	// Blocks the control's own signals and not those of its child widgets, so its spin box and
	// slider can still follow each other.
	const QSignalBlocker blocker(control);
	control->setValue(value);
}

void setIndexQuietly(QComboBox* box, int index)
{
	// An index of -1 is allowed and leaves the box with no entry chosen.
	const QSignalBlocker blocker(box);
	box->setCurrentIndex(index);
}

// The label column of a form layout.
QList<QLabel*> formLabels(QFormLayout* layout)
{
	QList<QLabel*> labels;
	// Rows without a label item, or with some other widget in the label place, are passed over.
	for(int r = 0; r < layout->rowCount(); ++r)
		if(QLayoutItem* item = layout->itemAt(r, QFormLayout::LabelRole))
			if(QLabel* label = qobject_cast<QLabel*>(item->widget()))
				labels.push_back(label);
	return labels;
}

// Halt settings are doubles in the node; the boxes show them truncated toward zero, clamped to
// what an int holds.
int haltBoxValue(double v)
{
	const double t = std::trunc(v);
	// True just for NaN, which is not equal to itself. It becomes -1, a negative number, which the
	// tool tips describe as disabled.
	if(!(t == t))
		return -1;
	// The clamp comes before the cast, because casting a double that an int can't hold is
	// undefined. So 12.7 gives 12 and 1e12 gives 2147483647.
	return (int)std::max<double>(std::numeric_limits<int>::min(), std::min<double>(std::numeric_limits<int>::max(), t));
}

} // namespace


// Builds the parts the form does not hold and makes the connections. No scene is known yet:
// current_scene_nodes is null, so a slot that runs during construction finds no node to write to.
// Scene values arrive later with loadFromScene.
RenderSettingsWidget::RenderSettingsWidget(QWidget* parent)
:	QWidget(parent),
	current_scene_nodes(nullptr),
	qsettings(nullptr),
	aspect_ratio(1.0),
	resolution_group_header(nullptr),
	aperture_diffraction_group_header(nullptr),
	tonemapping_group_header(nullptr),
	whitepoint_group_header(nullptr),
	colour_curves_group_header(nullptr),
	histogram_group_header(nullptr),
	compositing_group_header(nullptr),
	render_group_header(nullptr),
	gpu_group_header(nullptr),
	texture_compression_group_header(nullptr),
	lightmapping_group_header(nullptr),
	scene_white_point_x(std::numeric_limits<double>::quiet_NaN()), // no scene loaded yet
	scene_white_point_y(std::numeric_limits<double>::quiet_NaN()),
	opencl_devices_initialised(false),
	layer_layout(nullptr),
	client_table_model(nullptr)
{
	// Also connects the slots named on_object_signal, so from here on a change to a control can
	// run its slot.
	setupUi(this);

	for(const QString& page : { tr("Imaging"), tr("Render Settings"), tr("Light Layers"), tr("Render Channels"), tr("Network Rendering"), tr("Render Queue"),
			tr("Render Log") })
		stackSelector->addItem(page);

	{
		// The first entry added to an empty combo box moves its index from -1 to 0, which would
		// run the slot for a chosen preset.
		const QSignalBlocker blocker(WhiteBalanceComboBox);
		for(const char* name : white_balance_names)
			WhiteBalanceComboBox->addItem(name);
	}
	{
		const QSignalBlocker blocker(rendererSettingsMode);
		for(const char* name : render_mode_names)
			rendererSettingsMode->addItem(name);
	}

	layer_layout = new QVBoxLayout();
	layerScrollAreaWidgetContents->setLayout(layer_layout);

	const QString denoising_tip = "Enables albedo and normals channels, bucket rendering, and decorrelated pixel sampling for optimal denoising.";
	optimiseForDenoisingLabel->setToolTip(denoising_tip);
	optimiseForDenoisingCheckBox->setToolTip(denoising_tip);
	const QString denoise_tip = "Enables denoising.  Works best when 'Optimise for denoising' is enabled.";
	denoiseCheckBox->setToolTip(denoise_tip);
	denoiseLabel->setToolTip(denoise_tip);
	bucketRenderingCheckBox->setToolTip(bucket_check_box_tool_tip);
	bucketRenderingLabel->setToolTip(bucket_label_tool_tip);
	const QString double_buffer_tip = "Uses more memory but avoids display of partial render passes.  Only affects bucket rendering.";
	doubleBufferCheckBox->setToolTip(double_buffer_tip);
	doubleBufferLabel->setToolTip(double_buffer_tip);
	const QString depth_tip = "Set the maximum number of ray bounces when doing OpenCL rendering.";
	gpuMaxPathDepthLabel->setToolTip(depth_tip);
	gpuMaxPathDepthSpinBox->setToolTip(depth_tip);
	const QString halt_time_tip = "After this number of seconds the render process will halt.\nDisabled if set to a negative number.";
	haltTimeLabel->setToolTip(halt_time_tip);
	numHaltTime->setToolTip(halt_time_tip);
	const QString halt_spp_tip = "After this number of samples per pixel, the render process will halt.\nDisabled if set to a negative number.";
	haltSPPLabel->setToolTip(halt_spp_tip);
	numHaltSpp->setToolTip(halt_spp_tip);

	// One collapsible group: where its header goes and what the header hides. The header member is
	// a reference to a pointer of the panel, so the loop below stores each new header straight
	// into the panel.
	struct HeaderPlace
	{
		GroupHeader*& header;
		const char* title;
		QWidget* page_contents;
		QVBoxLayout* page_layout;
		int index;
		QWidget* group_contents;
	};
	// The positions rise by two because each inserted header pushes the groups after it down by
	// one. With the first header at 0 its group is at 1, and the next header goes to 2. This
	// counts on one layout item per group and on inserting in the listed order.
	const HeaderPlace headers[] = {
		{ resolution_group_header, "Image Settings", imagingScrollAreaWidgetContents, verticalLayout_14, 0, resolutionGroupContents },
		{ aperture_diffraction_group_header, "Aperture Diffraction", imagingScrollAreaWidgetContents, verticalLayout_14, 2, aperturediffractionGroupContents },
		{ tonemapping_group_header, "Tone Mapping", imagingScrollAreaWidgetContents, verticalLayout_14, 4, tonemappingGroupContents },
		{ whitepoint_group_header, "White Point", imagingScrollAreaWidgetContents, verticalLayout_14, 6, whitepointGroupContents },
		{ colour_curves_group_header, "Colour Curves", imagingScrollAreaWidgetContents, verticalLayout_14, 8, curvesGroupContents },
		{ histogram_group_header, "Histogram", imagingScrollAreaWidgetContents, verticalLayout_14, 10, histogramGroupContents },
		{ compositing_group_header, "Compositing", imagingScrollAreaWidgetContents, verticalLayout_14, 12, compositingGroupContents },
		{ render_group_header, "Mode Configuration", renderSettingsScrollAreaWidgetContents, verticalLayout_17, 0, renderGroupContents },
		{ gpu_group_header, "OpenCL (GPU and CPU) Rendering", renderSettingsScrollAreaWidgetContents, verticalLayout_17, 2, gpuGroupContents },
		{ texture_compression_group_header, "Texture Compression", renderSettingsScrollAreaWidgetContents, verticalLayout_17, 4, textureCompressionGroupContents },
		{ lightmapping_group_header, "Light Map Baking", renderSettingsScrollAreaWidgetContents, verticalLayout_17, 6, lightMappingGroupContents },
	};
	for(const HeaderPlace& h : headers)
	{
		h.header = new GroupHeader(h.page_contents, h.title);
		h.page_layout->insertWidget(h.index, h.header);
		connect(h.header, SIGNAL(expandedChanged(bool)), h.group_contents, SLOT(setVisible(bool)));
	}

	connect(regionRenderCheckBox, SIGNAL(toggled(bool)), regionOnZeroAlphaCheckBox, SLOT(setEnabled(bool)));
	connect(regionRenderCheckBox, SIGNAL(toggled(bool)), regionOnZeroAlphaLabel, SLOT(setEnabled(bool)));

	// These boxes share one slot, which writes the whole set of channels whichever box was
	// toggled.
	for(QCheckBox* box : { mainBeautyChannelCheckBox, directLightingCheckBox, indirectLightingCheckBox, specularReflectionLightingCheckBox, refractedLightingCheckBox,
			transmittedLightingCheckBox, emissionLightingCheckBox, particMediaLightingCheckBox, sssLightingCheckBox, normalsChannelCheckBox,
			preBumpNormalsChannelCheckBox, depthChannelCheckBox, positionChannelCheckBox, materialIDChannelCheckBox, objectIDChannelCheckBox,
			albedoChannelCheckBox, foregroundChannelCheckBox, materialMasksChannelCheckBox, objectMasksChannelCheckBox, traceThroughTransMatsCheckBox,
			mapNormalsToZeroOneCheckBox })
		connect(box, SIGNAL(toggled(bool)), this, SLOT(onRenderChannelCheckboxChanged()));

	connect(tonemappingControls, SIGNAL(nodeChanged(Veltra::SceneNodeRef)), this, SIGNAL(nodeChanged(Veltra::SceneNodeRef)));

	// Narrowing the slider moves it to its new end, and the control's slider slot then sets the
	// box to the top of the range; the control's own signal stays blocked.
	for(RealControl* control : { whitepoint_x_spin, whitepoint_y_spin })
	{
		const QSignalBlocker blocker(control);
		control->setSliderRange(control->minimum, control->maximum, 40);
	}

	connect(pickWhitepointPushButton, SIGNAL(clicked()), this, SIGNAL(activateWhitePointPickerTool()));
	connect(curvesWidget, SIGNAL(nodeChanged(Veltra::SceneNodeRef)), this, SIGNAL(nodeChanged(Veltra::SceneNodeRef)));

	compositingOpacitySpinBox->setSingleStep(0.1);
	compositingOpacitySpinBox->setSliderRange(compositingOpacitySpinBox->minimum, compositingOpacitySpinBox->maximum, 10);
	connect(compositingOpacitySpinBox, SIGNAL(valueChanged(double)), this, SIGNAL(compositingOpacityValueChanged(double)));

	connect(backgroundModeCheckBox, SIGNAL(stateChanged(int)), this, SIGNAL(backgroundModeStateChanged(int)));
	connect(renderQueueWidget, SIGNAL(currentItemsHaltConditionsChanged(RenderQueueItem*)), this, SIGNAL(haltConditionsChanged()));
	connect(renderQueueWidget, SIGNAL(changeCurrentScene(RenderQueueItem*)), this, SIGNAL(changeCurrentScene(RenderQueueItem*)));
	// An edit of the queue's override settings does not touch the scene's node, so it asks for a
	// restart directly.
	connect(renderQueueWidget, SIGNAL(queueOverrideSettingChanged()), this, SIGNAL(restartRenderProcess()));

	// Without keyboard tracking, typing 120 reports one change when the edit is finished instead
	// of 1, 12 and 120, and each report would write the node and mark the scene modified.
	numHaltSpp->setKeyboardTracking(false);
	numHaltTime->setKeyboardTracking(false);
	connect(numHaltSpp, SIGNAL(valueChanged(int)), this, SLOT(onHaltConditionsChanged()));
	connect(numHaltTime, SIGNAL(valueChanged(int)), this, SLOT(onHaltConditionsChanged()));

	// Made without a parent, and a view does not own its model, so the destructor deletes it.
	client_table_model = new ClientTableModel();
	clientTableView->setModel(client_table_model);

	obToBakeLinkField->showNodeButton->hide();
}


RenderSettingsWidget::~RenderSettingsWidget()
{
	current_scene_nodes = nullptr;
	qsettings = nullptr;
	delete client_table_model;
	client_table_model = nullptr;
	// Frees just the list of pointers. The rows are children of the scroll area's contents and are
	// deleted along with them.
	std::vector<LayerControl*>().swap(layer_controls);
	scene_white_balance_name = QString();
	render_regions = Veltra::Vector<Veltra::RenderRegion>();
	camera_response_function_names = QStringList();
	data_manager = Reference<Veltra::DataManager>();
	context = Reference<Veltra::VeltraContext>();
}


// ---- operations of the main window ----

void RenderSettingsWidget::fillResolutionPresets()
{
	// Clearing the box and adding the first entry both change the current index, which would
	// otherwise reach the slot that sets the resolution.
	const QSignalBlocker blocker(resolutionCombo);
	resolutionCombo->clear();
	struct Group
	{
		const char* header;
		std::vector<QSize> sizes;
	};
	const Group groups[] = {
		{ "4:3", { QSize(640, 480), QSize(800, 600), QSize(1024, 768), QSize(1280, 960), QSize(1600, 1200), QSize(1920, 1440) } },
		{ "16:9", { QSize(960, 540), QSize(1280, 720), QSize(1920, 1080), QSize(2560, 1440), QSize(3840, 2160), QSize(5120, 2880) } },
		{ "16:10", { QSize(1024, 640), QSize(1440, 900), QSize(1920, 1200) } },
	};
	for(const Group& g : groups)
	{
		// A header entry carries no QSize, so neither setResolution nor the combo box slot can
		// take it for a preset. The entries below it hold their size as data, and their text is
		// for display alone.
		resolutionCombo->addItem(g.header);
		// The item model takes role Qt::UserRole - 1 as the item's flags: 0 makes it unselectable.
		resolutionCombo->setItemData(resolutionCombo->count() - 1, 0, Qt::UserRole - 1);
		for(const QSize& s : g.sizes)
			resolutionCombo->addItem("  " + QString::number(s.width()) + "x" + QString::number(s.height()), s);
	}
}


// Takes the objects shared with the window, restores the saved page and group states, and starts
// the render queue panel. The scene nodes and the settings are plain pointers that the panel does
// not delete, so they must outlive its use of them. Without settings the groups and the page stay
// as the constructor left them.
void RenderSettingsWidget::init(RenderQueue* render_queue, CurrentSceneNodes* current_scene_nodes_, const Reference<Veltra::VeltraContext>& context_,
	const Reference<Veltra::DataManager>& data_manager_, const QStringList& camera_response_function_names_, QSettings* qsettings_, int32_t seed)
{
	current_scene_nodes = current_scene_nodes_;
	context = context_;
	data_manager = data_manager_;
	camera_response_function_names = camera_response_function_names_;
	qsettings = qsettings_;

	if(qsettings)
	{
		// The second argument is the state for a first run, when nothing has been saved:
		// compositing and light map baking start closed, the other groups open.
		resolution_group_header->setExpanded(qsettings->value("mainwindow/resolutionGroupChecked", true).toBool());
		aperture_diffraction_group_header->setExpanded(qsettings->value("mainwindow/aperturediffractionGroupChecked", true).toBool());
		tonemapping_group_header->setExpanded(qsettings->value("mainwindow/tonemappingGroupChecked", true).toBool());
		whitepoint_group_header->setExpanded(qsettings->value("mainwindow/whitepointGroupChecked", true).toBool());
		colour_curves_group_header->setExpanded(qsettings->value("mainwindow/colourCurvesGroupChecked", true).toBool());
		histogram_group_header->setExpanded(qsettings->value("mainwindow/histogramGroupChecked", true).toBool());
		compositing_group_header->setExpanded(qsettings->value("mainwindow/compositingGroupChecked", false).toBool());
		render_group_header->setExpanded(qsettings->value("mainwindow/renderGroupChecked", true).toBool());
		gpu_group_header->setExpanded(qsettings->value("mainwindow/gpuGroupChecked", true).toBool());
		texture_compression_group_header->setExpanded(qsettings->value("mainwindow/textureCompressionGroupChecked", true).toBool());
		lightmapping_group_header->setExpanded(qsettings->value("mainwindow/lightmappingGroupChecked", false).toBool());

		const int page = qsettings->value("mainwindow/currentRenderSettingsPageIndex", 0).toInt();
		stackedWidget->setCurrentIndex(page);
		stackSelector->setCurrentIndex(page);
	}

	equaliseLabelWidths();
	maxContributionSpinBox->setEnabled(false);

	// Has to come before showOverrideSettings, which reads the queue pointer set here.
	renderQueueWidget->init(render_queue, seed);
	renderQueueWidget->showOverrideSettings();
}


// Copies the node into the controls. Slots that would write back or restart the render are kept
// quiet by blocking the controls they listen to. current_scene_nodes must already describe the new
// scene when this is called. Without a node, just the aspect lock is released.
void RenderSettingsWidget::loadFromScene()
{
	const Reference<Veltra::SceneNodeRenderSettings> node = renderSettingsNode();

	// Released first, so a ratio taken from the former scene does not steer the new scene's size.
	lockAspectCheckBox->setChecked(false);
	if(node.isNull())
		return;

	setValueQuietly(rendererSettingsWidth, node->width.value);
	setValueQuietly(rendererSettingsHeight, node->height.value);
	// Adds what the two boxes don't show, the matching preset and the megapixel text. It also
	// writes the same size back to the node, which marks the node dirty.
	setResolution(node->width.value, node->height.value);

	setValueQuietly(SSFSpinBox, node->super_sample_factor.value);
	setCheckedQuietly(optimiseForDenoisingCheckBox, node->optimise_for_denoising.value);
	setCheckedQuietly(denoiseCheckBox, node->denoise.value);

	// The panel keeps a copy of its own, because turning region rendering off empties the node's
	// list and turning it on again fills it from this copy.
	render_regions = node->render_regions;
	emit updateRenderRegions();

	const bool regions = !render_regions.empty();
	setCheckedQuietly(regionRenderCheckBox, regions);
	setCheckedQuietly(regionOnZeroAlphaCheckBox, node->zero_alpha_outside_region.value);
	// The quiet change above sent no toggled signal, so the connection that enables these two did
	// not run.
	regionOnZeroAlphaCheckBox->setEnabled(regions);
	regionOnZeroAlphaLabel->setEnabled(regions);

	updateRenderChannelCheckBoxes();
	updateBucketRenderingControls();

	setCheckedQuietly(apertureDiffractionCheckBox, node->aperture_diffraction.value);

	if(current_scene_nodes)
	{
		tonemappingControls->reset_node = current_scene_nodes->toneMappingCopy;
		if(current_scene_nodes->toneMapping.nonNull())
			tonemappingControls->showToneMapping(current_scene_nodes->toneMapping, camera_response_function_names);
	}

	// The loaded point and its preset name are remembered so that the reset button can return to
	// them after edits. The name is empty when the point matches no preset.
	if(node->white_point.nonNull())
	{
		scene_white_point_x = node->white_point->x;
		scene_white_point_y = node->white_point->y;
	}
	else // a node without a white point renders with E's
		scene_white_point_x = scene_white_point_y = 1.0 / 3.0;
	scene_white_balance_name = whiteBalanceNameForWhitePoint(scene_white_point_x, scene_white_point_y);
	updateWhitePointControls();

	curvesWidget->setRenderSettings(node);

	setCheckedQuietly(gpuAccelerationCheckBox, node->gpu.value);
	setValueQuietly(gpuMaxPathDepthSpinBox, node->gpu_max_depth.value);

	// Turns three flags into one mode number. Shadows win over the rest, then both other flags
	// together give 3, bidirectional alone 1 and metropolis alone 2.
	int mode = 0;
	if(node->shadow_pass.value)
		mode = 4;
	else if(node->bidirectional.value && node->metropolis.value)
		mode = 3;
	else if(node->bidirectional.value)
		mode = 1;
	else if(node->metropolis.value)
		mode = 2;
	// GPU rendering is shown as path tracing whatever the flags say. This changes just the
	// display; the node's flags stay as loaded.
	if(node->gpu.value)
		mode = 0;
	setIndexQuietly(rendererSettingsMode, mode);

	setCheckedQuietly(renderForegroundAlphaCheckBox, node->render_foreground_alpha.value);
	setCheckedQuietly(clampContributionsCheckBox, node->clamp_contributions.value);
	setValueQuietly(maxContributionSpinBox, node->max_contribution.value);
	maxContributionSpinBox->setEnabled(node->clamp_contributions.value);

	// The stored value is the index itself, so the order of the entries in the form is part of
	// what a scene means.
	setIndexQuietly(textureCompressionComboBox, node->compress_textures.value);

	setCheckedQuietly(captureDirectSunIllumCheckBox, node->capture_direct_sun_illum.value);
	setCheckedQuietly(generateLightMapUVsCheckBox, node->generate_lightmap_uvs.value);

	updateLightLayers();
	updateHaltControls();
	updateQueueOverrideLabels();

	RendererSettingsPage->setEnabled(true);

	{
		const QSignalBlocker blocker(obToBakeLinkField);
		const int32_t uid = node->light_map_baking_ob_uid.value;
		Veltra::SceneNodeRef root;
		if(current_scene_nodes)
			root = current_scene_nodes->root;
		// A negative id means that no object is to be baked and shows as an empty link.
		// on_obToBakeLinkField_linkChanged does the reverse and stores -1 for an invalid link.
		obToBakeLinkField->setTarget(uid >= 0 ? Veltra::SceneNodeUID((uint32_t)uid) : Veltra::SceneNodeUID::invalidUID(), root,
			QList<int>() << Veltra::SceneNodeType_Model);
	}

	// The model exists once init has run on the queue panel, so a scene may also be loaded before
	// that.
	if(renderQueueWidget->model)
		renderQueueWidget->setCurrentSceneSettings(node);
}


// Makes the child controls let go of the scene's nodes, so that no later edit reaches a scene that
// is being closed. current_scene_nodes itself is left to its owner. The model is told to redraw
// because its scene settings are now null.
void RenderSettingsWidget::clearScene()
{
	client_table_model->clear();
	tonemappingControls->tonemapping_node = Veltra::SceneNodeTonemappingRef();
	tonemappingControls->reset_node = Veltra::SceneNodeTonemappingRef();
	curvesWidget->setRenderSettings(Veltra::SceneNodeRef());
	clearLightLayerControls();
	if(renderQueueWidget->model)
	{
		renderQueueWidget->setCurrentSceneSettings(Reference<Veltra::SceneNodeRenderSettings>());
		QtUtils::emitModelDataChanged(renderQueueWidget->model);
	}
	// prepareForRender may have turned this box off for a render of the scene now gone.
	apertureDiffractionCheckBox->setEnabled(true);
}


// Sets up what a render needs from this panel: an empty client table, the diffraction box and the
// list of devices in the node. The table is emptied even when there is no node.
void RenderSettingsWidget::prepareForRender()
{
	client_table_model->clear();

	const Reference<Veltra::SceneNodeRenderSettings> node = renderSettingsNode();
	if(node.isNull())
		return;
	Veltra::SceneNodeRoot* root = node->getRoot();
	Mutex dummy_mutex;
	// Held to the end of the method, so no other thread that takes the same lock sees the node
	// with its device list half replaced.
	Lock lock(root ? root->mutex : dummy_mutex);

	const bool post_process = node->post_process_diffraction.value;
	apertureDiffractionCheckBox->setEnabled(post_process);
	apertureDiffractionCheckBox->setToolTip(post_process ? "Toggle aperture diffraction (Fraunhofer diffraction)"
		: "Aperture diffraction toggling during rendering is disabled.\nOnly post-process aperture diffraction can be toggled during rendering.");

	// Devices are looked up before the first render rather than at start, and the flag keeps later
	// renders from doing it again.
	if(!opencl_devices_initialised)
		initOpenCLDevices();

	// With GPU rendering on and nothing chosen, every discrete-looking device is taken: the ones
	// that are not CPUs and not Intel's.
	const Veltra::Handle<Veltra::OpenCLDeviceList>& devices = OCLDevSelectionWidget->deviceList();
	if(node->gpu.value && devices.nonNull() && !devices->devices.empty() && OCLDevSelectionWidget->getSelectedDevices().empty())
	{
		// Entry r of this list belongs to row r of the device table, which is how a device is
		// matched to its check box below.
		const std::vector<const Veltra::OpenCLDeviceInfo*> rows = OCLDevSelectionWidget->listedDevices();
		bool checked_any = false;
		for(const Veltra::OpenCLDeviceInfo& device : devices->devices)
		{
			const std::string vendor = device.vendorName.str();
			if(device.isCPU || vendor.find("Intel") != std::string::npos || vendor.find("intel") != std::string::npos)
				continue;
			// Name, vendor and id must all agree, since two equal cards share the first two. A
			// device that the table does not list finds no row and stays unchosen.
			for(size_t r = 0; r < rows.size(); ++r)
				if(rows[r]->deviceName == device.deviceName && rows[r]->vendorName == device.vendorName && rows[r]->id == device.id)
					if(QTableWidgetItem* item = OCLDevSelectionWidget->deviceTableWidget->item((int)r, 0))
					{
						// Blocked so that the table does not react to each tick; the choice is
						// stored once after the loop.
						const QSignalBlocker blocker(OCLDevSelectionWidget->deviceTableWidget);
						item->setCheckState(Qt::Checked);
						checked_any = true;
					}
		}
		if(checked_any)
			OCLDevSelectionWidget->storeSelection();
	}

	const std::vector<Veltra::OpenCLDeviceInfo> selected = OCLDevSelectionWidget->getSelectedDevices();
	// The list is replaced, not added to, so it equals the table's selection as the render starts.
	// This happens whether GPU rendering is on or off.
	node->selected_gpu_devices.clear();
	for(const Veltra::OpenCLDeviceInfo& device : selected)
		node->selected_gpu_devices.push_back(device);
}


// Stores the open groups and the page under the keys that init reads. A key changed in one of the
// two places alone would make that group forget its state.
void RenderSettingsWidget::saveGroupStates()
{
	if(!qsettings)
		return;
	qsettings->setValue("mainwindow/resolutionGroupChecked", resolution_group_header->checkBox->isChecked());
	qsettings->setValue("mainwindow/aperturediffractionGroupChecked", aperture_diffraction_group_header->checkBox->isChecked());
	qsettings->setValue("mainwindow/tonemappingGroupChecked", tonemapping_group_header->checkBox->isChecked());
	qsettings->setValue("mainwindow/whitepointGroupChecked", whitepoint_group_header->checkBox->isChecked());
	qsettings->setValue("mainwindow/colourCurvesGroupChecked", colour_curves_group_header->checkBox->isChecked());
	qsettings->setValue("mainwindow/histogramGroupChecked", histogram_group_header->checkBox->isChecked());
	qsettings->setValue("mainwindow/compositingGroupChecked", compositing_group_header->checkBox->isChecked());
	qsettings->setValue("mainwindow/renderGroupChecked", render_group_header->checkBox->isChecked());
	qsettings->setValue("mainwindow/gpuGroupChecked", gpu_group_header->checkBox->isChecked());
	qsettings->setValue("mainwindow/textureCompressionGroupChecked", texture_compression_group_header->checkBox->isChecked());
	qsettings->setValue("mainwindow/lightmappingGroupChecked", lightmapping_group_header->checkBox->isChecked());
	qsettings->setValue("mainwindow/currentRenderSettingsPageIndex", stackedWidget->currentIndex());
}


void RenderSettingsWidget::updateWhitePointControls()
{
	const Reference<Veltra::SceneNodeRenderSettings> node = renderSettingsNode();
	if(node.isNull())
		return;
	const double x = node->white_point.nonNull() ? node->white_point->x : 1.0 / 3.0;
	const double y = node->white_point.nonNull() ? node->white_point->y : 1.0 / 3.0;
	setValueQuietly(whitepoint_x_spin, x);
	setValueQuietly(whitepoint_y_spin, y);
	selectWhiteBalanceName(whiteBalanceNameForWhitePoint(x, y));
}


void RenderSettingsWidget::updateHaltControls()
{
	const Reference<Veltra::SceneNodeRenderSettings> node = renderSettingsNode();
	if(node.isNull())
		return;
	// Set quietly for a reason beyond saving work: a halt time of 12.7 shows as 12, and a reported
	// change would write 12 over it. A mere refresh leaves the node's value whole.
	setValueQuietly(numHaltSpp, haltBoxValue(node->halt_samples_per_pixel.value));
	setValueQuietly(numHaltTime, haltBoxValue(node->halt_time.value));
}


// Rebuilds the rows of the light layer page to match the scene. Without a node or a root it just
// removes the rows that are there.
void RenderSettingsWidget::updateLightLayers()
{
	const Reference<Veltra::SceneNodeRenderSettings> node = renderSettingsNode();
	if(node.isNull() || !current_scene_nodes || current_scene_nodes->root.isNull())
	{
		clearLightLayerControls();
		return;
	}
	// Layers count from 0, so a highest index of 2 makes three rows.
	const size_t n = (size_t)current_scene_nodes->root->getMaxLayerIndex() + 1;
	Veltra::Vector<Veltra::LayerSettingRef> settings;
	{
		// The lock covers resizing the node's list and copying it. The widgets are built from the
		// copy afterwards, so a render thread need not wait for them.
		Lock lock(current_scene_nodes->root->mutex);
		node->setNumLayers(n);
		settings = node->layer_settings;
	}
	clearLightLayerControls();
	createLightLayerControls(n, settings);
}


// Looks up the OpenCL devices once and fills the device table. Failures go to the log and not to
// the caller. The flag is set at the end in either case, so a failed lookup is not repeated.
void RenderSettingsWidget::initOpenCLDevices()
{
	if(opencl_devices_initialised)
		return;

	// Any global error is logged first, and the lookup is still tried.
	const std::string error = getGlobalOpenCLErrorMessage();
	if(!error.empty())
		appendLogText("Error initialising OpenCL: " + error);

	Veltra::Handle<Veltra::OpenCLDeviceList> devices;
	if(context.nonNull())
	{
		try
		{
			const Veltra::Handle<Veltra::HardwareInfoDLLAPI> hardware_info = Veltra::createInterface<Veltra::HardwareInfoDLLAPI>(*context, "HardwareInfoDLLAPI");
			devices = hardware_info->getOpenCLDevices();
		}
		catch(Veltra::VeltraException& e)
		{
			appendLogText(std::string("Error initialising OpenCL: ") + e.what());
		}
	}
	// An empty list takes the place of a missing one, so the code below can use it without a null
	// test.
	if(devices.isNull())
		devices = Veltra::Handle<Veltra::OpenCLDeviceList>(new Veltra::OpenCLDeviceList());

	OCLDevSelectionWidget->dark_theme = qsettings && qsettings->value("cur_theme").toString() == "dark";
	const bool show_cpu_devices = qsettings && qsettings->value("show_cpu_devices", false).toBool();
	OCLDevSelectionWidget->setDevices(context.nonNull() ? context->basePath.str() : std::string(), context.nonNull() ? context->appDataPath.str() : std::string(),
		devices, show_cpu_devices);
	if(!OCLDevSelectionWidget->settings_problem.empty())
		appendLogText("Warning: the settings could not be read (" + OCLDevSelectionWidget->settings_problem +
			"); the OpenCL device table uses the built-in defaults.");

	// One of two frames is left showing: the one with the GPU settings, or the one for a machine
	// without devices.
	if(!devices->devices.empty())
		NoGPUFrame->hide();
	else
	{
		GPUFrame->hide();
		setCheckedQuietly(gpuAccelerationCheckBox, false);
	}
	opencl_devices_initialised = true;
}


// appendPlainText starts a new paragraph by itself, so one closing newline is taken off: "done\n"
// and "done" both add one line with no blank line after it. Further newlines at the end are kept.
// The text is read as UTF-8.
void RenderSettingsWidget::appendLogText(const std::string& line)
{
	std::string text = line;
	if(!text.empty() && text.back() == '\n')
		text.pop_back();
	renderProgressPlainTextEdit->appendPlainText(QString::fromUtf8(text.data(), (int)text.size()));
}


QString RenderSettingsWidget::logText() const
{
	return renderProgressPlainTextEdit->toPlainText();
}


// Brings the queue page up to date after the queue was changed from outside. Before anything is
// redrawn, the editor is checked against the queue, as it holds plain pointers to items.
void RenderSettingsWidget::refreshRenderQueue()
{
	if(!renderQueueWidget->model)
		return;
	// An editor of items the queue no longer holds (the queue was cleared or replaced) would
	// write into freed items, or into the new items that took their addresses.
	if(renderQueueWidget->item_editor && renderQueueWidget->queue && renderQueueWidget->queue->clear_count != renderQueueWidget->item_editor_clear_count)
		renderQueueWidget->showQueueItem({});
	// Catches items that were removed one by one, which the clear count above does not show. Items
	// are compared by address, and a single missing one closes the editor for all of them.
	if(renderQueueWidget->item_editor && renderQueueWidget->queue)
		for(RenderQueueItem* edited : renderQueueWidget->item_editor->queueItems())
		{
			bool held = false;
			for(RenderQueueItem& item : renderQueueWidget->queue->items)
				held = held || &item == edited;
			if(!held)
			{
				renderQueueWidget->showQueueItem({});
				break;
			}
		}
	// The reset drops the selection but sends no selectionChanged, so an editor that passed both
	// tests stays open.
	renderQueueWidget->renderQueueListView->reset();
	renderQueueWidget->showOverrideSettings();
}


void RenderSettingsWidget::updateHistogram(const uint8_t* pixels, size_t byte_count, size_t bytes_pp)
{
	// The plot has to compute its image first; the label then shows a pixmap copied from it and
	// does not follow later changes by itself.
	histogramWidget->plot->update(pixels, byte_count, bytes_pp);
	histogramWidget->label->setPixmap(QPixmap::fromImage(histogramWidget->plot->image));
}


// Tries the presets in list order and returns the first whose x and y are both within 0.00001 of
// the point, or an empty name. A point 0.000004 off in x still gets its name, while one 0.0001 off
// does not. The tolerance absorbs small rounding differences in stored or typed values.
QString RenderSettingsWidget::whiteBalanceNameForWhitePoint(double x, double y)
{
	for(int i = 0; i < WhiteBalanceComboBox->count(); ++i)
	{
		const QString name = WhiteBalanceComboBox->itemText(i);
		double px, py;
		try
		{
			Veltra::SceneNodeRenderSettings::getWhitePointForWhiteBalance(Veltra::String(QtUtils::toStdString(name)), px, py);
		}
		catch(Veltra::VeltraException&)
		{
			// A text that is not a known preset throws, which just means that it can't match.
			continue;
		}
		if(std::fabs(x - px) <= 0.00001 && std::fabs(y - py) <= 0.00001) // false for NaN
			return name;
	}
	return QString();
}


// ---- internal operations ----

Reference<Veltra::SceneNodeRenderSettings> RenderSettingsWidget::renderSettingsNode() const
{
	// Null before init as well as without a scene, so callers test the result before using it.
	if(!current_scene_nodes)
		return Reference<Veltra::SceneNodeRenderSettings>();
	return current_scene_nodes->renderSettings;
}


// The common way for an edit to reach the node: the callback runs under the scene root's mutex,
// and the node is then marked dirty. False means there was no node and the callback did not run,
// which many callers use to skip their signals. The lock is released on return, so signals sent
// afterwards run without it.
bool RenderSettingsWidget::writeSettings(const std::function<void(Veltra::SceneNodeRenderSettings&)>& write)
{
	const Reference<Veltra::SceneNodeRenderSettings> node = renderSettingsNode();
	if(node.isNull())
		return false;
	Veltra::SceneNodeRoot* root = node->getRoot();
	Mutex dummy_mutex; // a node outside a scene is shared with no render thread
	// The spare mutex is declared before the lock because locals are destroyed in reverse order,
	// and the lock must let go of a mutex that still exists.
	Lock lock(root ? root->mutex : dummy_mutex);
	write(*node);
	node->setDirtyFlags(1);
	return true;
}


// Keeps four things in step: the two size boxes, the preset box, the megapixel text and the node.
// The size slots call this method, so the boxes are set quietly; otherwise each would run the
// other's slot in turn. Restarting the render is left to the caller.
void RenderSettingsWidget::setResolution(int width, int height)
{
	setValueQuietly(rendererSettingsHeight, height);
	setValueQuietly(rendererSettingsWidth, width);

	// Stays at -1 for a size that is no preset, which leaves the combo box empty. The loop stops
	// at the first match.
	int index = -1;
	for(int i = 0; i < resolutionCombo->count() && index < 0; ++i)
	{
		const QVariant data = resolutionCombo->itemData(i, Qt::UserRole);
		if(data.canConvert<QSize>() && data.toSize() == QSize(width, height))
			index = i;
	}
	setIndexQuietly(resolutionCombo, index);

	char text[64];
	// The factors are cast before multiplying, so large sizes can't overflow an int. 1920 by 1080
	// is 2073600 pixels and shows as 2.07 MP.
	std::snprintf(text, sizeof(text), "%0.2f MP", (double)width * (double)height * 0.000001);
	labelResolution->setText(text);

	writeSettings([&](Veltra::SceneNodeRenderSettings& rs) {
		rs.width.set(width);
		rs.height.set(height);
	});
}


// Selects the entry with this text, or none if it isn't listed, which is also how an empty name
// clears the box. It is quiet because this follows a point already set, and the combo box slot
// would set the point again.
void RenderSettingsWidget::selectWhiteBalanceName(const QString& name)
{
	int index = -1;
	for(int i = 0; i < WhiteBalanceComboBox->count() && index < 0; ++i)
		if(WhiteBalanceComboBox->itemText(i) == name)
			index = i;
	setIndexQuietly(WhiteBalanceComboBox, index);
}


// Writes both coordinates at once and reports the change, but leaves the controls alone, so
// callers bring those up to date themselves. Unlike writeSettings, it sends its signal with the
// lock still held.
void RenderSettingsWidget::writeWhitePoint(double x, double y)
{
	const Reference<Veltra::SceneNodeRenderSettings> node = renderSettingsNode();
	if(node.isNull())
		return;
	Veltra::SceneNodeRoot* root = node->getRoot();
	Mutex dummy_mutex;
	Lock lock(root ? root->mutex : dummy_mutex);
	node->setDirtyFlags(1);
	node->setWhitePoint(x, y);
	// The window's receiver runs at once on this thread and may take the (re-entrant) lock again.
	emit nodeChanged(node);
}


// Sets the channel boxes from the node without running their shared slot, which would write all of
// them back. It also locks the boxes that the denoising option controls.
void RenderSettingsWidget::updateRenderChannelCheckBoxes()
{
	const Reference<Veltra::SceneNodeRenderSettings> node = renderSettingsNode();
	if(node.isNull())
		return;
	const Veltra::SceneNodeRenderSettings& rs = *node;
	const std::pair<QCheckBox*, bool> boxes[] = {
		{ mainBeautyChannelCheckBox, rs.main_beauty_channel.value }, { directLightingCheckBox, rs.direct_lighting_channel.value },
		{ indirectLightingCheckBox, rs.indirect_lighting_channel.value }, { specularReflectionLightingCheckBox, rs.specular_reflection_lighting_channel.value },
		{ refractedLightingCheckBox, rs.refraction_lighting_channel.value }, { transmittedLightingCheckBox, rs.transmission_lighting_channel.value },
		{ emissionLightingCheckBox, rs.emission_lighting_channel.value }, { particMediaLightingCheckBox, rs.participating_media_lighting_channel.value },
		{ sssLightingCheckBox, rs.sss_lighting_channel.value }, { normalsChannelCheckBox, rs.normals_channel.value },
		{ preBumpNormalsChannelCheckBox, rs.normals_pre_bump_channel.value }, { depthChannelCheckBox, rs.depth_channel.value },
		{ positionChannelCheckBox, rs.position_channel.value }, { materialIDChannelCheckBox, rs.material_id_channel.value },
		{ objectIDChannelCheckBox, rs.object_id_channel.value }, { albedoChannelCheckBox, rs.albedo_channel.value },
		{ foregroundChannelCheckBox, rs.foreground_channel.value }, { materialMasksChannelCheckBox, rs.material_masks.value },
		{ objectMasksChannelCheckBox, rs.object_masks.value }, { traceThroughTransMatsCheckBox, rs.trace_through_trans_mats_for_channels.value },
		{ mapNormalsToZeroOneCheckBox, rs.map_normals_to_zero_one.value },
	};
	for(const auto& b : boxes)
		setCheckedQuietly(b.first, b.second);

	// Optimising for denoising forces albedo and normals on, except when an object is chosen for
	// light map baking: with the option on and an object id of 12, both boxes stay free. The
	// forced tick is set in the box and not in the node, but the next channel edit writes the
	// boxes, this tick included.
	const bool forced = rs.optimise_for_denoising.value && rs.light_map_baking_ob_uid.value < 0;
	for(QCheckBox* box : { albedoChannelCheckBox, normalsChannelCheckBox })
	{
		box->setEnabled(!forced);
		if(forced)
		{
			box->setToolTip("Enabled by Optimise-for-denoising option");
			setCheckedQuietly(box, true);
		}
		else
			box->setToolTip(QString());
	}
}


// Shows bucket rendering as on when denoising, the GPU or the node's own flag asks for it, and
// lets the user change it when neither of the first two forces it. With the GPU on and the flag
// off, the box is ticked and disabled, while the flag stays off and shows again once the GPU is
// off. It reads the node and sets boxes quietly, so it can run inside a writeSettings callback.
void RenderSettingsWidget::updateBucketRenderingControls()
{
	const Reference<Veltra::SceneNodeRenderSettings> node = renderSettingsNode();
	if(node.isNull())
		return;
	const bool denoising = node->optimise_for_denoising.value;
	const bool bucket = denoising || node->gpu.value || node->cpu_bucketed_rendering.value;
	setCheckedQuietly(bucketRenderingCheckBox, bucket);
	setCheckedQuietly(doubleBufferCheckBox, node->use_double_buffering.value);
	doubleBufferLabel->setEnabled(bucket);
	doubleBufferCheckBox->setEnabled(bucket);
	const bool forced = denoising || node->gpu.value;
	bucketRenderingLabel->setEnabled(!forced);
	bucketRenderingCheckBox->setEnabled(!forced);
	// Denoising gives its own reason in the tool tip; under GPU rendering the usual text already
	// says that buckets are on.
	if(denoising)
	{
		bucketRenderingLabel->setToolTip("Forced on due to optimise-for-denoising.");
		bucketRenderingCheckBox->setToolTip("Forced on due to optimise-for-denoising.");
	}
	else
	{
		bucketRenderingLabel->setToolTip(bucket_label_tool_tip);
		bucketRenderingCheckBox->setToolTip(bucket_check_box_tool_tip);
	}
}


// A halt value of 0 or more in the queue's current item takes the place of the scene's, so the
// matching box is disabled and its note shown. Time and samples are judged separately: a halt time
// of 40 with -1 samples locks just the time box. Without a current item the controls stay as they
// are.
void RenderSettingsWidget::updateQueueOverrideLabels()
{
	RenderQueueItem* item = renderQueueWidget->queue ? renderQueueWidget->queue->getCurrentItem() : nullptr;
	if(!item)
		return;
	haltTimeOverriddenByQueue->setVisible(item->halt_time >= 0);
	numHaltTime->setEnabled(item->halt_time < 0);
	haltSppOverriddenByQueue->setVisible(item->halt_spp >= 0);
	numHaltSpp->setEnabled(item->halt_spp < 0);
}


// Lines up the forms in two sets, one for the imaging page with the tone mapping forms nested in
// it, one for the render settings page. Labels are matched within a set, so a long label on one
// page does not widen the other.
void RenderSettingsWidget::equaliseLabelWidths()
{
	QList<QLabel*> labels = formLabels(resolutionGroupFormLayout);
	labels.push_back(tonemappingControls->methodLabel);
	for(QFormLayout* layout : { tonemappingControls->linearWidgetFormLayout, tonemappingControls->reinhardWidgetFormLayout, tonemappingControls->cameraWidgetFormLayout,
			tonemappingControls->filmicWidgetFormLayout, whitepointGroupFormLayout, compositingGroupFormLayout })
		labels += formLabels(layout);
	QtUtils::equaliseAllLabelWidths(labels);

	QtUtils::equaliseAllLabelWidths(formLabels(renderSettingsFormLayout) + formLabels(gpuOptionsLayout));
}


// Removes the rows and whatever else the layout holds. The rows are deleted at once, not later, so
// this must not be called from a signal that one of them is still sending.
void RenderSettingsWidget::clearLightLayerControls()
{
	for(LayerControl* row : layer_controls)
	{
		layer_layout->removeWidget(row);
		delete row;
	}
	layer_controls.clear();
	// What remains is the spacer that createLightLayerControls added; takeAt passes its ownership
	// to the caller.
	while(QLayoutItem* item = layer_layout->takeAt(0))
		delete item;
}


// Adds one row per layer. Position i in layer_controls stands for layer i, which lightLayerChanged
// and lightLayerSoloChanged depend on, so clearLightLayerControls must have run before.
void RenderSettingsWidget::createLightLayerControls(size_t count, const Veltra::Vector<Veltra::LayerSettingRef>& layer_settings)
{
	for(size_t i = 0; i < count; ++i)
	{
		LayerControl* row = new LayerControl(layerScrollAreaWidgetContents);
		layer_controls.push_back(row);
		// Filled before the signals are connected below, so the starting values are not reported
		// as edits. A layer without a setting just gets its number, for example "Layer 3".
		if(i < layer_settings.size() && layer_settings[i].nonNull())
			row->setLayerSetting(*layer_settings[i]);
		else
			row->minimizeButton->setText("Layer " + QString::number(i));
		connect(row, SIGNAL(layerChanged()), this, SLOT(lightLayerChanged()));
		connect(row, SIGNAL(layerSoloChanged(LayerControl*, bool)), this, SLOT(lightLayerSoloChanged(LayerControl*, bool)));
		layer_layout->addWidget(row, 0, Qt::AlignTop);
		// These rows are made long after the rest of the panel, so the window is told about each
		// one.
		emit setWheelFiltering(row);
	}
	// Takes up the space that is left and so keeps the rows together at the top. It has to be
	// added last.
	layer_layout->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::MinimumExpanding));
}


// ---- slots ----

void RenderSettingsWidget::on_stackedWidget_currentChanged(int)
{
	// Entry 2 of the selector is the light layers page, by the order in the constructor.
	// Thumbnails are asked for when a page change finds it chosen.
	if(stackSelector->currentIndex() == 2)
		emit updateLightLayerThumbnails();
}


void RenderSettingsWidget::on_rendererSettingsWidth_valueChanged(int)
{
	const int w = rendererSettingsWidth->value();
	const int h = rendererSettingsHeight->value();
	// With the lock on, the height follows and is cut to a whole number: at a ratio of 16:9 a
	// width of 1000 gives 562.5, so 562. The new height is set quietly and does not come back
	// through the height slot.
	if(lockAspectCheckBox->isChecked())
		setResolution(w, (int)std::trunc(w / aspect_ratio));
	else
		setResolution(w, h);
	emit restartRenderWithChangedRenderBuffer();
}


void RenderSettingsWidget::on_rendererSettingsHeight_valueChanged(int)
{
	const int w = rendererSettingsWidth->value();
	const int h = rendererSettingsHeight->value();
	// The reverse of the width slot: at 16:9 a height of 1000 gives a width of 1777.
	if(lockAspectCheckBox->isChecked())
		setResolution((int)std::trunc(h * aspect_ratio), h);
	else
		setResolution(w, h);
	emit restartRenderWithChangedRenderBuffer();
}


void RenderSettingsWidget::on_resolutionCombo_currentIndexChanged(int index)
{
	const QVariant data = resolutionCombo->itemData(index, Qt::UserRole);
	if(!data.canConvert<QSize>() || !data.toSize().isValid()) // no entry, or a header made current from code
		return;
	const QSize size = data.toSize();
	// A preset brings its own ratio, and with the lock on, later edits of one side have to follow
	// that one instead of the old.
	if(lockAspectCheckBox->isChecked())
		aspect_ratio = (double)size.width() / (double)size.height();
	setResolution(size.width(), size.height());
	emit restartRenderWithChangedRenderBuffer();
}


void RenderSettingsWidget::on_SSFSpinBox_valueChanged(int value)
{
	if(writeSettings([&](Veltra::SceneNodeRenderSettings& rs) { rs.super_sample_factor.set(value); }))
		emit restartRenderWithChangedRenderBuffer();
}


void RenderSettingsWidget::on_lockAspectCheckBox_stateChanged(int state)
{
	// The ratio is taken at the moment of locking, so 1920 by 1080 holds 16:9 from then on.
	// Unlocking leaves the number in place, but the size slots no longer read it.
	if(isChecked(state))
		aspect_ratio = (double)rendererSettingsWidth->value() / (double)rendererSettingsHeight->value();
}


// Ticking puts the panel's kept regions into the node; unticking empties the node's list but not
// the panel's copy, so the regions can come back. In both cases the lock is released before the
// signals go out.
void RenderSettingsWidget::on_regionRenderCheckBox_clicked()
{
	const Reference<Veltra::SceneNodeRenderSettings> node = renderSettingsNode();
	if(node.isNull())
		return;
	Veltra::SceneNodeRoot* root = node->getRoot();
	Mutex dummy_mutex;
	bool changed;
	if(regionRenderCheckBox->isChecked())
	{
		{
			Lock lock(root ? root->mutex : dummy_mutex);
			node->render_regions = render_regions;
		}
		emit updateRenderRegions();
		// With no regions drawn yet, ticking changes nothing in the node, so it isn't marked dirty
		// below and the render goes on undisturbed.
		changed = !render_regions.empty();
		emit renderRegionEnabled(true);
	}
	else
	{
		{
			Lock lock(root ? root->mutex : dummy_mutex);
			changed = !node->render_regions.empty();
			node->render_regions = Veltra::Vector<Veltra::RenderRegion>();
		}
		emit updateRenderRegions();
		emit activatePanZoomTool();
		emit renderRegionEnabled(false);
	}
	if(changed)
	{
		{
			Lock lock(root ? root->mutex : dummy_mutex);
			node->setDirtyFlags(1);
		}
		emit nodeChanged(node);
		emit setRealtime(true);
	}
}


void RenderSettingsWidget::on_regionOnZeroAlphaCheckBox_clicked()
{
	const bool checked = regionOnZeroAlphaCheckBox->isChecked();
	if(writeSettings([&](Veltra::SceneNodeRenderSettings& rs) { rs.zero_alpha_outside_region.set(checked); }))
		emit nodeChanged(renderSettingsNode());
}


void RenderSettingsWidget::on_optimiseForDenoisingCheckBox_stateChanged(int state)
{
	if(writeSettings([&](Veltra::SceneNodeRenderSettings& rs) { rs.optimise_for_denoising.set(isChecked(state)); }))
	{
		// The option switches the albedo and normals channels as well, so the set of channels is
		// reported along with the node.
		emit renderChannelsChanged();
		emit nodeChanged(renderSettingsNode());
	}
	// The option forces some boxes on and locks them, so both groups of controls are worked out
	// again from the node.
	updateRenderChannelCheckBoxes();
	updateBucketRenderingControls();
}


void RenderSettingsWidget::on_denoiseCheckBox_stateChanged(int)
{
	const bool checked = denoiseCheckBox->isChecked();
	if(writeSettings([&](Veltra::SceneNodeRenderSettings& rs) { rs.denoise.set(checked); }))
		emit nodeChanged(renderSettingsNode());
}


void RenderSettingsWidget::onRenderChannelCheckboxChanged()
{
	// Writes the state of all these boxes, not just the one that was toggled. Boxes and node must
	// therefore already agree, which updateRenderChannelCheckBoxes sees to on loading.
	const bool written = writeSettings([&](Veltra::SceneNodeRenderSettings& rs) {
		rs.main_beauty_channel.set(mainBeautyChannelCheckBox->isChecked());
		rs.normals_channel.set(normalsChannelCheckBox->isChecked());
		rs.normals_pre_bump_channel.set(preBumpNormalsChannelCheckBox->isChecked());
		rs.depth_channel.set(depthChannelCheckBox->isChecked());
		rs.position_channel.set(positionChannelCheckBox->isChecked());
		rs.material_id_channel.set(materialIDChannelCheckBox->isChecked());
		rs.object_id_channel.set(objectIDChannelCheckBox->isChecked());
		rs.albedo_channel.set(albedoChannelCheckBox->isChecked());
		rs.foreground_channel.set(foregroundChannelCheckBox->isChecked());
		rs.material_masks.set(materialMasksChannelCheckBox->isChecked());
		rs.object_masks.set(objectMasksChannelCheckBox->isChecked());
		rs.direct_lighting_channel.set(directLightingCheckBox->isChecked());
		rs.indirect_lighting_channel.set(indirectLightingCheckBox->isChecked());
		rs.specular_reflection_lighting_channel.set(specularReflectionLightingCheckBox->isChecked());
		rs.refraction_lighting_channel.set(refractedLightingCheckBox->isChecked());
		rs.transmission_lighting_channel.set(transmittedLightingCheckBox->isChecked());
		rs.emission_lighting_channel.set(emissionLightingCheckBox->isChecked());
		rs.participating_media_lighting_channel.set(particMediaLightingCheckBox->isChecked());
		rs.sss_lighting_channel.set(sssLightingCheckBox->isChecked());
		rs.trace_through_trans_mats_for_channels.set(traceThroughTransMatsCheckBox->isChecked());
		rs.map_normals_to_zero_one.set(mapNormalsToZeroOneCheckBox->isChecked());
	});
	if(written)
	{
		emit renderChannelsChanged();
		emit nodeChanged(renderSettingsNode());
	}
}


void RenderSettingsWidget::on_bucketRenderingCheckBox_stateChanged(int)
{
	const bool checked = bucketRenderingCheckBox->isChecked();
	// The controls are refreshed within the callback, after the new value is in the node, since
	// the double buffer box is enabled or disabled by it.
	if(writeSettings([&](Veltra::SceneNodeRenderSettings& rs) {
		rs.cpu_bucketed_rendering.set(checked);
		updateBucketRenderingControls();
	}))
		emit restartRenderProcess();
}


void RenderSettingsWidget::on_apertureDiffractionCheckBox_stateChanged(int state)
{
	if(writeSettings([&](Veltra::SceneNodeRenderSettings& rs) { rs.aperture_diffraction.set(isChecked(state)); }))
		emit nodeChanged(renderSettingsNode());
}


// Writes the new x with the y now shown, then looks for a preset at that point: the combo box
// shows its name, or nothing when none matches. The image update is asked for even without a node.
void RenderSettingsWidget::on_whitepoint_x_spin_valueChanged(double x)
{
	if(renderSettingsNode().nonNull())
	{
		writeWhitePoint(x, whitepoint_y_spin->value());
		selectWhiteBalanceName(whiteBalanceNameForWhitePoint(x, whitepoint_y_spin->value()));
	}
	emit updateImage();
}


void RenderSettingsWidget::on_whitepoint_y_spin_valueChanged(double y)
{
	if(renderSettingsNode().nonNull())
	{
		writeWhitePoint(whitepoint_x_spin->value(), y);
		selectWhiteBalanceName(whiteBalanceNameForWhitePoint(whitepoint_x_spin->value(), y));
	}
	emit updateImage();
}


void RenderSettingsWidget::on_WhiteBalanceComboBox_currentIndexChanged(const QString& name)
{
	double px, py;
	try
	{
		Veltra::SceneNodeRenderSettings::getWhitePointForWhiteBalance(Veltra::String(QtUtils::toStdString(name)), px, py);
	}
	catch(Veltra::VeltraException&)
	{
		// An unknown name, such as the empty one sent when no entry is chosen, leaves the point as
		// it is.
		return;
	}
	// x is set quietly and y is not, so the point is written once, with both new values. If both
	// reported, a point made of the new x and the old y would be written in between.
	setValueQuietly(whitepoint_x_spin, px);
	const double y_before = whitepoint_y_spin->value();
	whitepoint_y_spin->setValue(py); // the y slot writes the point when y changes
	// A preset that shares the shown y would otherwise leave its x unwritten.
	if(whitepoint_y_spin->value() == y_before)
		on_whitepoint_y_spin_valueChanged(whitepoint_y_spin->value());
}


void RenderSettingsWidget::on_WhiteBalanceResetButton_clicked()
{
	// Before any scene was loaded there is nothing to go back to but E's white.
	const bool loaded = !std::isnan(scene_white_point_x) && !std::isnan(scene_white_point_y);
	const double x = loaded ? scene_white_point_x : 1.0 / 3.0;
	const double y = loaded ? scene_white_point_y : 1.0 / 3.0;
	setValueQuietly(whitepoint_x_spin, x);
	setValueQuietly(whitepoint_y_spin, y);
	selectWhiteBalanceName(loaded ? scene_white_balance_name : QString("E"));
	// The quiet changes above ran no slot, so the point is written here, once for both
	// coordinates.
	writeWhitePoint(x, y);
	emit updateImage();
}


void RenderSettingsWidget::on_compositingImagePathFileSelect_filenameChanged(QString& path)
{
	emit compositingImageFilenameChanged(path);
	// A new image starts at half opacity. This is not blocked, so the new opacity is passed on if
	// it differs, after the file name.
	compositingOpacitySpinBox->setValue(0.5);
}


// Applies a chosen mode and settles the options that don't go with it: shadows exclude foreground
// alpha, and modes other than plain path tracing exclude the GPU.
void RenderSettingsWidget::on_rendererSettingsMode_currentIndexChanged(int index)
{
	if(index == 4)
	{
		renderForegroundAlphaCheckBox->setEnabled(false);
		// Blocks the panel's signals, not the check box's. The box's slot still runs and writes
		// the node, but the restart it asks for is held back, so the single one at the end covers
		// all the changes.
		const QSignalBlocker own(this);
		renderForegroundAlphaCheckBox->setChecked(false);
	}
	else
		renderForegroundAlphaCheckBox->setEnabled(true);

	if(index != 0 && gpuAccelerationCheckBox->isEnabled())
	{
		const QSignalBlocker own(this);
		gpuAccelerationCheckBox->setChecked(false);
	}

	const int current = rendererSettingsMode->currentIndex();
	// The mode number split back into flags, the reverse of loadFromScene: mode 3 sets
	// bidirectional and metropolis, mode 4 just the shadow pass and mode 0 none.
	const bool written = writeSettings([&](Veltra::SceneNodeRenderSettings& rs) {
		rs.bidirectional.set(current == 1 || current == 3);
		rs.metropolis.set(current == 2 || current == 3);
		rs.shadow_pass.set(current == 4);
	});
	updateBucketRenderingControls();
	if(written)
		emit restartRenderProcess();
}


void RenderSettingsWidget::on_doubleBufferCheckBox_stateChanged(int)
{
	const bool checked = doubleBufferCheckBox->isChecked();
	writeSettings([&](Veltra::SceneNodeRenderSettings& rs) { rs.use_double_buffering.set(checked); });
	emit restartRenderProcess();
}


void RenderSettingsWidget::on_renderForegroundAlphaCheckBox_stateChanged(int)
{
	const bool checked = renderForegroundAlphaCheckBox->isChecked();
	writeSettings([&](Veltra::SceneNodeRenderSettings& rs) { rs.render_foreground_alpha.set(checked); });
	emit restartRenderWithChangedRenderBuffer();
}


void RenderSettingsWidget::on_clampContributionsCheckBox_stateChanged(int state)
{
	// Follows the tick even without a node, so the limit can be edited just when clamping is on.
	maxContributionSpinBox->setEnabled(isChecked(state));
	const bool checked = clampContributionsCheckBox->isChecked();
	if(writeSettings([&](Veltra::SceneNodeRenderSettings& rs) { rs.clamp_contributions.set(checked); }))
		emit nodeChanged(renderSettingsNode());
}


void RenderSettingsWidget::on_maxContributionSpinBox_valueChanged(double)
{
	const double value = maxContributionSpinBox->realSpin->value();
	if(writeSettings([&](Veltra::SceneNodeRenderSettings& rs) { rs.max_contribution.set(value); }))
		emit nodeChanged(renderSettingsNode());
}


// Reacts to a changed choice of devices, which matters just while GPU rendering is on.
void RenderSettingsWidget::on_OCLDevSelectionWidget_selectionChanged()
{
	if(!gpuAccelerationCheckBox->isChecked())
		return;
	if(OCLDevSelectionWidget->getSelectedDevices().empty())
	{
		{
			// No device is left, so GPU rendering is turned off. The check box slot writes that to
			// the node while its restart is held back, and the restart below serves for both.
			const QSignalBlocker own(this);
			gpuAccelerationCheckBox->setChecked(false);
		}
		updateBucketRenderingControls();
	}
	if(renderSettingsNode().nonNull())
		emit restartRenderProcess();
}


// Turning GPU rendering on also selects path tracing and makes sure that a device is chosen,
// provided the machine has any. The node's flag is written in either direction.
void RenderSettingsWidget::on_gpuAccelerationCheckBox_stateChanged(int state)
{
	const Veltra::Handle<Veltra::OpenCLDeviceList>& devices = OCLDevSelectionWidget->deviceList();
	if(isChecked(state) && devices.nonNull() && !devices->devices.empty())
	{
		{
			// The mode slot runs and writes its flags, but its restart signal is held back. For
			// index 0 it leaves the GPU box alone, so the two slots do not undo each other.
			const QSignalBlocker own(this);
			rendererSettingsMode->setCurrentIndex(0);
		}
		if(OCLDevSelectionWidget->getSelectedDevices().empty())
		{
			// With nothing chosen, the first listed device that is not a CPU is ticked, and just
			// that one. prepareForRender is broader: it takes all listed devices that are neither
			// CPUs nor Intel's.
			const std::vector<const Veltra::OpenCLDeviceInfo*> rows = OCLDevSelectionWidget->listedDevices();
			for(size_t r = 0; r < rows.size(); ++r)
				if(!rows[r]->isCPU)
				{
					// Not blocked: the table stores the choice and reports it.
					if(QTableWidgetItem* item = OCLDevSelectionWidget->deviceTableWidget->item((int)r, 0))
						item->setCheckState(Qt::Checked);
					break;
				}
		}
	}
	if(writeSettings([&](Veltra::SceneNodeRenderSettings& rs) { rs.gpu.set(isChecked(state)); }))
	{
		if(isChecked(state))
			appendLogText("OpenCL rendering on: renders use the path tracer with bucket rendering on the selected devices, one render thread each.\n");
		// With the GPU on, buckets are forced and their box is locked, so this follows the write
		// of the flag.
		updateBucketRenderingControls();
		emit restartRenderProcess();
	}
}


void RenderSettingsWidget::on_gpuMaxPathDepthSpinBox_valueChanged(int)
{
	const int value = gpuMaxPathDepthSpinBox->value();
	if(writeSettings([&](Veltra::SceneNodeRenderSettings& rs) { rs.gpu_max_depth.set(value); }))
		emit nodeChanged(renderSettingsNode());
}


void RenderSettingsWidget::on_textureCompressionComboBox_currentIndexChanged(int index)
{
	// The index is stored as it is. Without a node there is nothing to apply it to, so the texture
	// cache is kept too.
	if(!writeSettings([&](Veltra::SceneNodeRenderSettings& rs) { rs.compress_textures.set(index); }))
		return;
	// Loaded textures keep the compression they were loaded with; dropping them loads them again.
	if(data_manager.nonNull() && data_manager->textureManager.nonNull() && data_manager->textureManager->api.nonNull())
		data_manager->textureManager->api->clearTextureCache();
	emit restartRenderProcess();
}


void RenderSettingsWidget::on_captureDirectSunIllumCheckBox_stateChanged(int state)
{
	if(writeSettings([&](Veltra::SceneNodeRenderSettings& rs) { rs.capture_direct_sun_illum.set(isChecked(state)); }))
		emit restartRenderProcess();
}


void RenderSettingsWidget::on_generateLightMapUVsCheckBox_stateChanged(int state)
{
	if(writeSettings([&](Veltra::SceneNodeRenderSettings& rs) { rs.generate_lightmap_uvs.set(isChecked(state)); }))
		emit restartRenderProcess();
}


void RenderSettingsWidget::on_obToBakeLinkField_linkChanged()
{
	const Veltra::SceneNodeUID uid = obToBakeLinkField->uid;
	// An invalid link is stored as -1, which loadFromScene and the denoising test read as no
	// object.
	if(writeSettings([&](Veltra::SceneNodeRenderSettings& rs) { rs.light_map_baking_ob_uid.set(uid.valid() ? (int32_t)uid.value() : -1); }))
		emit restartRenderProcess();
}


// Stores the scene's halt settings. Both values are written whichever box changed, as the two
// boxes share this slot.
void RenderSettingsWidget::onHaltConditionsChanged()
{
	const Reference<Veltra::SceneNodeRenderSettings> node = renderSettingsNode();
	if(node.nonNull())
	{
		{
			// The window reads the halt settings itself while rendering: no dirty mark.
			Veltra::SceneNodeRoot* root = node->getRoot();
			// The inner block ends before the signals below are sent, so receivers run without the
			// lock.
			Mutex dummy_mutex;
			Lock lock(root ? root->mutex : dummy_mutex);
			node->halt_samples_per_pixel.set((double)numHaltSpp->value());
			node->halt_time.set((double)numHaltTime->value());
		}
		// Nothing is restarted, but the scene file holds the halts.
		emit sceneModified();
		emit haltConditionsChanged();
	}
	// Run without a node too, since what the queue's current item overrides does not depend on the
	// scene.
	updateQueueOverrideLabels();
}


// Copies scale and on/off state from the rows to the layer settings by position. nodeChanged is
// sent with the lock still held, as in writeWhitePoint. The image and the thumbnails are asked to
// update even without a node.
void RenderSettingsWidget::lightLayerChanged()
{
	const Reference<Veltra::SceneNodeRenderSettings> node = renderSettingsNode();
	if(node.nonNull())
	{
		Veltra::SceneNodeRoot* root = node->getRoot();
		Mutex dummy_mutex;
		Lock lock(root ? root->mutex : dummy_mutex);
		node->setDirtyFlags(1);
		// Stops at the shorter of the two lists, so rows without a setting in the node are passed
		// over.
		for(size_t i = 0; i < layer_controls.size() && i < node->layer_settings.size(); ++i)
			if(node->layer_settings[i].nonNull())
			{
				node->layer_settings[i]->layer_scale = layer_controls[i]->getLayerScale();
				node->layer_settings[i]->enabled = layer_controls[i]->enabled_checkbox->isChecked();
			}
		emit nodeChanged(node);
	}
	emit updateImage();
	emit updateLightLayerThumbnails();
}


// Makes the solo buttons behave as a group in which at most one is down. The other rows are
// released quietly, as their signals would come back here. With three rows, pressing solo on the
// second sends 1, and releasing it sends -1 for no solo layer.
void RenderSettingsWidget::lightLayerSoloChanged(LayerControl* c, bool enabled)
{
	if(renderSettingsNode().isNull())
		return;
	int solo = -1;
	for(size_t i = 0; i < layer_controls.size(); ++i)
	{
		if(layer_controls[i] == c)
		{
			if(enabled)
				solo = (int)i;
		}
		else
			setCheckedQuietly(layer_controls[i]->soloButton, false);
	}
	emit soloLayerChanged(solo);
}
