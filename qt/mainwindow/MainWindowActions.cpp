// The main window's signal wiring, its window actions (About, Options, Reset Layout, the
// file-browser actions), the OpenGL preview dock, render regions drawn in the image view and
// files that changed on disk.

#include "qt/mainwindow/MainWindow.h"

#include "qt/dialogs/AboutDialog.h"
#include "qt/dialogs/MainOptionsDialog.h"
#include "qt/materialdb/LocalMaterialDBWidget.h"
#include "qt/mainwindow/MovementControlButtons.h"
#include "qt/editors/PropertyEditor.h"
#include "qt/panels/RenderSettingsWidget.h"
#include "qt/mainwindow/RenderViewport.h"
#include "qt/panels/SceneGraphWidget.h"
#include "qt/panels/SceneInfoDisplay.h"
#include "qt/nodemodel/UIMaterialWindowManager.h"
#include "qt/preview/VeltraGlWidget.h"
#include "qt/controls/GroupHeader.h"
#include "qt/controls/QtUtils.h"
#include "qt/opengl/OpenGLEngine.h"

#include "render/spectral/SharedDataCache.h"
#include "sdk_client/DataManager.h"
#include "sdk_client/DataManagerDLLAPI.h"
#include "sdk_client/ImageSaver.h"
#include "sdk_client/ImageSaverDLLAPI.h"
#include "sdk_library/RenderOutputSaver.h"
#include "sdk_client/Renderer.h"
#include "sdk_client/VeltraInterfaceImpl.h"
#include "sdk/Material.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMetaData.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/VeltraException.h"

#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/StringUtils.h"

#include <QComboBox>
#include <QGraphicsItemGroup>
#include <QGraphicsPixmapItem>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QMetaMethod>
#include <QSettings>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

namespace
{

// Connects one signal to one slot and notes it, so that the order and number of connections
// can be read back.
template <class Sender, class Signal, class Receiver, class Slot>
void wire(std::vector<std::string>& log, Sender* sender, Signal signal, Receiver* receiver, Slot slot, const char* slot_name)
{
	// The connection gives no connection type, so Qt's automatic one applies: the slot runs at
	// once when sender and receiver share a thread. Nothing here prevents duplicates, so wiring
	// the same pair twice makes the slot run twice per signal.
	QObject::connect(sender, signal, receiver, slot);
	// The name is read at the moment of wiring, so a sender has to get its object name before the
	// call. A sender without a name is logged under its class name, and two unnamed senders of one
	// class then look the same in the log.
	const QString sender_name = sender->objectName().isEmpty() ? QString::fromLatin1(sender->metaObject()->className()) : sender->objectName();
	// The timer named mainTimer, for example, gives the entry "mainTimer timeout() ->
	// timerFired()". The slot part is plain text from the caller that the compiler does not check
	// against the slot, so change both together.
	log.push_back(sender_name.toStdString() + " " + QMetaMethod::fromSignal(signal).methodSignature().toStdString() + " -> " + slot_name);
}

// Modal: exec() runs its own event loop and returns only after the user has closed the box.
void showDebugPrintBox(QWidget* parent, const std::string& text)
{
	QMessageBox box(parent);
	box.setWindowTitle("Debug Print");
	box.setText(QtUtils::toQString(text));
	box.exec();
}

} // namespace


// Run this once, after the panels, the viewport, both material dialogs and the timers exist,
// because their pointers are used without a check. A second run would double the connections and
// create the shortcuts again. Slots joined to the same signal run in the order they were
// connected, so moving lines here can change behaviour as well as the log.
void MainWindow::connectPanels()
{
	std::vector<std::string>& log = connection_log;
	VeltraGraphicsView* view = viewport->graphicsView;

	wire(log, UIMaterialWindowManager::getInstance(), &UIMaterialWindowManager::resourceInvalidated, this, &MainWindow::resourceInvalidated,
		"resourceInvalidated(std::string)");
	wire(log, attributeManagerDockWidget, &QDockWidget::visibilityChanged, propertyEditor, &PropertyEditor::visibilityChanged,
		"visibilityChanged(bool)");
	// The window is the parent and so owns the shortcut; no member has to keep the pointer.
	QShortcut* filter_shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+F")), this);
	filter_shortcut->setObjectName("filterShortcut");
	filter_shortcut->setContext(Qt::WindowShortcut);
	wire(log, filter_shortcut, &QShortcut::activated, this, &MainWindow::focusTextFilter, "focusTextFilter()");
	// B switches the assign-material tool back to what its check mark says.
	QShortcut* assign_shortcut = new QShortcut(QKeySequence(QStringLiteral("B")), this);
	// The shortcut calls the action's slot directly and does not trigger the action, so the
	// action's check mark is not toggled on the way.
	assign_shortcut->setObjectName("assignMaterialShortcut");
	assign_shortcut->setContext(Qt::WindowShortcut);
	wire(log, assign_shortcut, &QShortcut::activated, this, &MainWindow::on_actionPaint_Material_triggered, "on_actionPaint_Material_triggered()");
	// Both dialogs have the same class, so these names are what tells their entries apart in the
	// log. They must be set before the loop below.
	local_material_db_dialog->setObjectName("localMaterialDBDialog");
	online_material_db_dialog->setObjectName("onlineMaterialDBDialog");
	for(MaterialDBDialog* db_window : { local_material_db_dialog, online_material_db_dialog })
	{
		wire(log, db_window, &MaterialDBDialog::openMaterial, this, &MainWindow::openDownloadedMaterial, "openDownloadedMaterial(std::string)");
		wire(log, db_window, &MaterialDBDialog::addMaterialToScene, this, &MainWindow::addMaterialToScene, "addMaterialToScene(std::string)");
	}
	main_timer->setObjectName("mainTimer");
	wire(log, main_timer, &QTimer::timeout, this, &MainWindow::timerFired, "timerFired()");
	// The controller is a member held by value, hence the address-of in the calls below. Qt still
	// drops its connections when either side is destroyed.
	camera_controller.setObjectName("cameraController");
	wire(log, &camera_controller, &CameraController::cameraChanged, this, &MainWindow::cameraControllerChanged, "cameraControllerChanged(bool)");
	wire(log, &camera_controller, &CameraController::cameraManipulationStarted, this, &MainWindow::onCameraManipulationStarted,
		"onCameraManipulationStarted()");
	wire(log, &camera_controller, &CameraController::cameraManipulationEnded, this, &MainWindow::onCameraManipulationEnded,
		"onCameraManipulationEnded()");
	wire(log, settingsWidget, &RenderSettingsWidget::setRealtime, this, &MainWindow::setRealtime, "setRealtime(bool)");
	wire(log, settingsWidget, &RenderSettingsWidget::updateImage, this, &MainWindow::updateImage, "updateImage()");
	wire(log, settingsWidget, &RenderSettingsWidget::renderChannelsChanged, this, &MainWindow::onRenderChannelsChanged, "onRenderChannelsChanged()");
	wire(log, settingsWidget, &RenderSettingsWidget::restartRenderProcess, this, &MainWindow::restartRenderProcess, "restartRenderProcess()");
	wire(log, settingsWidget, &RenderSettingsWidget::restartRenderWithChangedRenderBuffer, this, &MainWindow::restartRenderWithChangedRenderBuffer,
		"restartRenderWithChangedRenderBuffer()");
	wire(log, settingsWidget, &RenderSettingsWidget::nodeChanged, this, &MainWindow::nodeChanged, "nodeChanged(Veltra::SceneNodeRef)");
	wire(log, settingsWidget, &RenderSettingsWidget::sceneModified, this, &MainWindow::noteSettingsPanelEdit, "noteSettingsPanelEdit()");
	// setChecked makes the action emit toggled, and only if the state really changes. It does not
	// emit triggered, so a slot that listens for triggered does not run when the panel flips this
	// action.
	wire(log, settingsWidget, &RenderSettingsWidget::renderRegionEnabled, actionRegion_Render, &QAction::setChecked, "setChecked(bool)");
	wire(log, settingsWidget, &RenderSettingsWidget::updateRenderRegions, viewport, &RenderViewport::updateRenderRegions, "updateRenderRegions()");
	wire(log, settingsWidget, &RenderSettingsWidget::compositingOpacityValueChanged, viewport, &RenderViewport::setCompositingOpacity,
		"setCompositingOpacity(double)");
	wire(log, settingsWidget, &RenderSettingsWidget::compositingImageFilenameChanged, viewport, &RenderViewport::setCompositingImage,
		"setCompositingImage(QString)");
	wire(log, settingsWidget, &RenderSettingsWidget::activatePanZoomTool, view, &VeltraGraphicsView::activatePanZoomTool, "activatePanZoomTool()");
	wire(log, settingsWidget, &RenderSettingsWidget::activateWhitePointPickerTool, this, &MainWindow::activateWhitePointPickerTool,
		"activateWhitePointPickerTool()");
	wire(log, settingsWidget, &RenderSettingsWidget::backgroundModeStateChanged, this, &MainWindow::onBackgroundModeStateChanged,
		"onBackgroundModeStateChanged(int)");
	wire(log, settingsWidget, &RenderSettingsWidget::setWheelFiltering, this, &MainWindow::setWheelFiltering, "setWheelFiltering(QWidget*)");
	wire(log, actionPan_and_Zoom_Tool, &QAction::triggered, view, &VeltraGraphicsView::activatePanZoomTool, "activatePanZoomTool()");
	wire(log, actionSelection_Tool, &QAction::triggered, view, &VeltraGraphicsView::activateSelectionTool, "activateSelectionTool()");
	wire(log, actionActual_Size, &QAction::triggered, view, &VeltraGraphicsView::resetZoom, "resetZoom()");
	wire(log, actionZoom_to_Selection, &QAction::triggered, view, &VeltraGraphicsView::zoomToSelection, "zoomToSelection()");
	wire(log, view, &VeltraGraphicsView::pointPicked, this, &MainWindow::tracePointOnImage, "tracePointOnImage(double,double,PickerMode)");
	wire(log, view, &VeltraGraphicsView::mouseReleasedSignal, this, &MainWindow::onGraphicsViewMouseRelease, "onGraphicsViewMouseRelease()");
	wire(log, view, &VeltraGraphicsView::spaceBarPressedSignal, this, &MainWindow::onGraphicsViewSpaceBarPressedSignal,
		"onGraphicsViewSpaceBarPressedSignal()");
	wire(log, view, &VeltraGraphicsView::camTargetPointPicked, this, &MainWindow::onGraphicsViewCamTargetPointPicked,
		"onGraphicsViewCamTargetPointPicked(double,double)");
	wire(log, view, &VeltraGraphicsView::renderRegionSelectionChanged, this, &MainWindow::onGraphicsViewRenderRegionSelectionChanged,
		"onGraphicsViewRenderRegionSelectionChanged(bool)");
	wire(log, view, &VeltraGraphicsView::selectionToolCancelled, this, &MainWindow::onGraphicsViewSelectionToolCancelled,
		"onGraphicsViewSelectionToolCancelled()");
	wire(log, glDockWidget, &QDockWidget::visibilityChanged, this, &MainWindow::onGLDockWidgetVisibilityChanged, "onGLDockWidgetVisibilityChanged(bool)");
	wire(log, propertyEditor, &PropertyEditor::nodeChanged, this, &MainWindow::nodeChanged, "nodeChanged(Veltra::SceneNodeRef)");
	// activatePickerTool is overloaded. qOverload<> selects the version without arguments, since
	// the bare member address would be ambiguous.
	wire(log, propertyEditor, &PropertyEditor::pickFocusPoint, view, qOverload<>(&VeltraGraphicsView::activatePickerTool), "activatePickerTool()");
	wire(log, propertyEditor, &PropertyEditor::nodeAdded, this, &MainWindow::nodeAdded, "nodeAdded(Veltra::SceneNodeRef)");
	// This one runs the other way: the window is the sender and the property editor listens. The
	// editor's own nodeChanged goes to the window above, so the two signals together carry edits
	// in both directions.
	wire(log, this, &MainWindow::nodeUpdated, propertyEditor, &PropertyEditor::nodeUpdated, "nodeUpdated(Veltra::SceneNodeRef)");
	wire(log, sceneGraphWidget, &SceneGraphWidget::selectedNodeChanged, this, &MainWindow::onSelectedNodeChanged, "onSelectedNodeChanged(Veltra::SceneNodeRef)");
	wire(log, sceneGraphWidget, &SceneGraphWidget::nodeRemoved, this, &MainWindow::nodeRemoved, "nodeRemoved()");
	// The scene graph and the property editor can both change the selection, and both end in the
	// same slot, so selection handling stays in one place.
	wire(log, propertyEditor, &PropertyEditor::selectedNodeChanged, this, &MainWindow::onSelectedNodeChanged, "onSelectedNodeChanged(Veltra::SceneNodeRef)");
	wire(log, viewport->renderChannelComboBox, &QComboBox::currentTextChanged, this, &MainWindow::onRenderChannelChanged,
		"onRenderChannelChanged(QString)");
	wire(log, viewport->movableControlButtonsGraphicsView->previewSceneComboBox, &QComboBox::currentTextChanged, this,
		&MainWindow::onPreviewSceneChanged, "onPreviewSceneChanged(QString)");
	// Copies only while the image view, or a widget inside it, has the focus.
	QShortcut* copy_shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+C")), view);
	copy_shortcut->setObjectName("copyImageShortcut");
	copy_shortcut->setContext(Qt::WidgetWithChildrenShortcut);
	wire(log, copy_shortcut, &QShortcut::activated, this, &MainWindow::on_actionCopy_triggered, "on_actionCopy_triggered()");
	denoise_timer->setObjectName("denoiseTimer");
	wire(log, denoise_timer, &QTimer::timeout, this, &MainWindow::startToneMappingWithDenoising, "startToneMappingWithDenoising()");
}


// ---- the views' signals ----

void MainWindow::onCameraManipulationStarted()
{
	viewport->crosshair_group->show();
	updateRenderStatus();
}


// Counterpart of onCameraManipulationStarted: the crosshair stays visible from one signal to the
// other, so a started manipulation has to be followed by an ended one.
void MainWindow::onCameraManipulationEnded()
{
	viewport->crosshair_group->hide();
	updateRenderStatus();
}


// A click in the view acts as a shortcut only while there is no image. With an empty queue it
// opens a scene; with a stopped render and the start scene on display it starts rendering. Once
// image_view is set, a mouse release does nothing here.
void MainWindow::onGraphicsViewMouseRelease()
{
	if(image_view.nonNull())
		return;
	if(render_queue.size() == 0)
	{
		// The slot is called directly, which would bypass a disabled action, so the enabled state
		// has to be checked by hand.
		if(actionOpen->isEnabled())
			on_actionOpen_triggered();
	}
	else if(render_state == Stopped && viewport->showsStartScene())
		on_actionRender_triggered();
}


// One key steps through the render states: stopped starts, rendering pauses, paused resumes. Any
// other state, and an empty queue, leaves the key without effect.
void MainWindow::onGraphicsViewSpaceBarPressedSignal()
{
	if(render_queue.size() == 0)
		return;
	if(render_state == Stopped)
		on_actionRender_triggered();
	else if(render_state == Rendering)
		on_actionPause_triggered();
	else if(render_state == Paused)
		resumeRender();
}


// Turns the rectangle drawn in the view into a render region in image pixels. With append the
// region joins the existing ones; without it the new region replaces them all. The new list is
// built in a local copy first, and the scene's mutex is held only while that list is put in place.
void MainWindow::onGraphicsViewRenderRegionSelectionChanged(bool append)
{
	const Reference<Veltra::SceneNodeRenderSettings> rs = current_scene_nodes.renderSettings;
	const QRectF selection = viewport->graphicsView->selection_rect;
	// Written as "not greater than zero" so that a NaN size is rejected along with zero and
	// negative ones.
	if(rs.isNull() || !(selection.width() > 0) || !(selection.height() > 0))
		return;

	Veltra::Vector<Veltra::RenderRegion> regions;
	if(append)
		regions = rs->render_regions;

	// The end is exclusive: a selection of columns 10 to 19 covers [10, 20).
	const QRect r = viewport->image_item->mapRectFromScene(selection).toRect();
	Veltra::RenderRegion region;
	// Clamps the region to the image. A selection with left -5 and width 30 on an image 20 wide
	// gives x1 = max(-5, 0) = 0 and x2 = min(25, 20) = 20. The end is left + width because
	// QRect::right() is one less, and the sum is made in 64 bits so that it cannot overflow before
	// the clamp.
	region.x1 = std::max(r.left(), 0);
	region.x2 = (int32_t)std::min<int64_t>((int64_t)r.left() + r.width(), rs->width.value);
	region.y1 = std::max(r.top(), 0);
	region.y2 = (int32_t)std::min<int64_t>((int64_t)r.top() + r.height(), rs->height.value);
	regions.push_back(region);

	{
		// The region list and the dirty flag change under one lock, so code that takes the same
		// mutex sees either the old list or the new one with its flag set. The calls that follow
		// are made after the lock has been released.
		Lock lock(current_scene_nodes.root->mutex);
		rs->render_regions = regions;
		viewport->updateRenderRegions();
		rs->setDirtyFlags(1);
	}
	nodeChanged(rs);
	setRealtime(true);
	// The settings panel has its own check box and its own copy of the regions. Both are brought
	// into line here, otherwise the panel would go on holding the old list.
	settingsWidget->regionRenderCheckBox->setChecked(true);
	settingsWidget->render_regions = regions;
}


// Both tools that use a selection are unchecked, whichever was active; for one that is already
// off, setChecked(false) changes nothing.
void MainWindow::onGraphicsViewSelectionToolCancelled()
{
	actionRegion_Render->setChecked(false);
	actionPickInfo->setChecked(false);
}


// ---- the OpenGL preview ----

void MainWindow::readGLWidgetSettings()
{
	// Needs an existing gl_widget. It runs when the widget is created, before each scene load and
	// after the options dialog. A missing key reads as false here, while draw_textures below
	// defaults to true.
	gl_widget->draw_wireframe = settings_store->value("gl_draw_wireframe").toBool();
	// The engine may not exist yet when this runs. The widget's own flag is set in either case,
	// and the engine gets it only if it is there.
	if(gl_widget->opengl_engine.nonNull())
		gl_widget->opengl_engine->wireframes_enabled = gl_widget->draw_wireframe;
	gl_widget->draw_textures = settings_store->value("gl_draw_textures", true).toBool();
	// Compared as unsigned numbers: a negative value gives the largest size.
	const unsigned int res = (unsigned int)settings_store->value("gl_max_tex_res").toInt();
	// 1024 stays 1024 and 8192 becomes 4096. A stored -1 turns into 4294967295 as an unsigned
	// number and so also ends at 4096. A missing or unreadable value is 0 and stays 0.
	gl_widget->max_tex_res = (int)std::min(res, 4096u);
}


// Creates the preview widget on first need and returns at once on later calls, so any path that
// needs the widget can call it. The member is assigned before the settings are read, because
// readGLWidgetSettings works through it.
void MainWindow::ensureGLWidget()
{
	if(gl_widget)
		return;
	// Each link of the chain may be null, for instance before the data manager is set up. The
	// widget is then created with a null texture server, and a server that appears later is not
	// passed on by this method.
	TextureServer* texture_server = nullptr;
	if(data_manager.nonNull() && data_manager->api.nonNull() && data_manager->api->sharedDataCache.nonNull())
		texture_server = data_manager->api->sharedDataCache->texture_server.get();
	gl_widget = new VeltraGlWidget(this, texture_server);
	gl_widget->base_dir = program_dir;
	// A pointer to the window's own controller, not a copy: the preview and the main view share
	// one camera, and the controller must outlive the widget's use of it.
	gl_widget->camera_controller = &camera_controller;
	readGLWidgetSettings();

	connect(gl_widget, &VeltraGlWidget::widgetShowSignal, this, &MainWindow::onOpenGLWidgetShow);
	connect(gl_widget, &VeltraGlWidget::loadingFinished, this, &MainWindow::onOpenGLWidgetLoadingFinished);
	connect(gl_widget, &VeltraGlWidget::pointPicked, this, &MainWindow::pickFromGLWidget);

	QLayout* layout = glDockWidgetContents->layout();
	// Adding the widget to an installed layout makes the dock's contents its parent, replacing the
	// window given in the constructor. The status widget below goes the same way, so the dock
	// contents own both.
	layout->addWidget(gl_widget);

	QWidget* status_widget = new QWidget(this);
	QVBoxLayout* status_layout = new QVBoxLayout(status_widget);
	status_layout->setContentsMargins(2, 2, 2, 2);
	QLabel* status_label = new QLabel(QString(), status_widget);
	status_layout->addWidget(status_label);
	// The preview widget gets plain pointers to the status widget and its label, which it does not
	// own through Qt's parent tree.
	gl_widget->loading_status_widget = status_widget;
	gl_widget->loading_status_label = status_label;
	layout->addWidget(status_widget);
}


void MainWindow::onGLDockWidgetVisibilityChanged(bool visible)
{
	if(!visible)
		return;
	// Has to come before the loop below, so that widgets created just now are already in the
	// layout and are shown too.
	ensureGLWidget();
	glDockWidgetContents->show();
	QLayout* layout = glDockWidgetContents->layout();
	// itemAt(i)->widget() is null for spacers and nested layouts, which are skipped.
	for(int i = 0; i < layout->count(); ++i)
		if(QWidget* w = layout->itemAt(i)->widget())
			w->show();
}


// Loads the scene only if the preview holds a different one. Roots are compared by address, so a
// scene edited in place counts as the same one and is not rebuilt by showing the widget.
void MainWindow::onOpenGLWidgetShow()
{
	ensureGLWidget();
	// Shown again over the scene it holds: nothing to load.
	if(current_scene_nodes.root.isNull() || gl_widget->root.ptr() == current_scene_nodes.root.ptr())
		return;
	loadSceneIntoGLPreview();
}


// Hands the current scene to the preview. Without a scene or a widget it does nothing, so callers
// need not check first.
void MainWindow::loadSceneIntoGLPreview()
{
	const Reference<Veltra::SceneNodeRoot> root = current_scene_nodes.root;
	if(root.isNull() || !gl_widget)
		return;
	// Read before buildScene, so that the scene is built under the current texture and wireframe
	// options.
	readGLWidgetSettings();
	if(gl_widget->opengl_engine.isNull() || !gl_widget->opengl_engine->initialised_ok)
	{
		// The engine's own message is added only if there is an engine; a null engine gives the
		// bare prefix.
		const std::string text = "OpenGL Widget initialisation failed: " +
			(gl_widget->opengl_engine.nonNull() ? gl_widget->opengl_engine->init_error_message : std::string());
		conPrint(text);
		appendLogLine(text);
	}
	gl_widget->buildScene(root);
	float extent[3];
	computeSceneExtent(extent);
	// Twice the largest of the three extents: 3, 5 and 4 give 10.
	gl_widget->scene_scale = 2.0 * std::max(extent[0], std::max(extent[1], extent[2]));
	gl_widget->updateGL();
	gl_widget->updateTrackballTarget();
}


// Turns the widget's statistics text into rows for the scene info panel.
void MainWindow::onOpenGLWidgetLoadingFinished()
{
	if(!gl_widget)
		return;
	std::vector<std::pair<std::string, std::string>> rows;
	for(const std::string& line : StringUtils::split(gl_widget->getLoadingStatsString(), '\n'))
	{
		const std::vector<std::string> parts = StringUtils::split(line, ':');
		// Only lines with exactly one colon become rows. "Textures: 12" gives the pair "Textures"
		// and "12", with the blank after the colon removed. A line without a colon, or with two as
		// in "Time: 10:30", is left out.
		if(parts.size() == 2)
			rows.push_back({ parts[0], StringUtils::stripHeadWhitespace(parts[1]) });
	}
	// The rows replace the earlier ones, so loading again does not pile them up. The index
	// requires that the panel already has at least four groups.
	sceneInfoDisplay->groups[3].rows = rows;
	sceneInfoDisplay->setInfo();
}


// ---- window actions ----

void MainWindow::on_actionAbout_triggered()
{
	// Stays null when no scene is loaded, and the dialog is opened with that null reference.
	Reference<Veltra::SceneNodeMetaData> metadata;
	if(current_scene_nodes.root.nonNull())
		metadata = current_scene_nodes.root->getMetaData();
	AboutDialog dialog(metadata);
	dialog.exec();
}


// Shows the options and, on OK, passes the new values to each part that holds its own copy:
// settings, renderer, savers, preview, camera, theme and finally the scene. Cancel returns before
// any of that.
void MainWindow::on_actionShowOptionsDialog_triggered()
{
	// Taken before the dialog runs, because afterwards the store may already hold the new theme
	// and there would be nothing to compare with.
	const QString old_theme = settings_store->value("theme").toString();
	{
		MainOptionsDialog dialog(settings_store, program_dir, app_data_dir);
		setWheelFiltering(&dialog);
		if(dialog.exec() != QDialog::Accepted)
			return;
	}

	bool settings_read = false;
	try
	{
		// If load throws, the assignment does not happen and app_settings keeps its former
		// contents. settings_read stays false and later holds back the image saver's reload, while
		// the remaining steps still run.
		app_settings = Settings::load(program_dir, app_data_dir);
		settings_read = true;
	}
	catch(Veltra::Exception& e)
	{
		conPrint("Error while reading settings: " + e.what());
	}

	if(renderer.nonNull() && renderer->impl->interface.nonNull())
		renderer->impl->interface->settingsChanged();
	if(render_output_saver.nonNull())
		render_output_saver->outputDir = Veltra::getDefaultRenderOutputDirectory(app_data_dir, program_dir);
	// The saver would throw on the same unreadable file; it keeps its settings, as the window does.
	if(settings_read && image_saver.nonNull() && image_saver->api.nonNull())
		image_saver->api->reloadSettings();
	if(glDockWidget->isVisible() && gl_widget)
		readGLWidgetSettings();

	// The stored step is an exponent, so each step multiplies the sensitivity by the same factor:
	// 0 gives 1, 2 gives about 2.618 and -1 about 0.618. A missing value reads as 0 and so means
	// neutral.
	camera_controller.mouse_sensitivity = (float)std::pow(1.618033988749895, settings_store->value("mouse_sensitivity").toInt());
	camera_controller.invert_mouse = settings_store->value("mouse_invert").toBool();
	camera_controller.invert_sideways_movement = settings_store->value("invert_sideways_movement").toBool();
	show_fps = settings_store->value("show_fps").toBool();
	setWheelFiltering(this);

	if(settings_store->value("theme").toString() != old_theme)
	{
		loadCurrentTheme();
		// The flag is set before the timer is started. The slot runs from the event loop, so not
		// before this method has returned.
		theme_reload_pending = true;
		QTimer::singleShot(1, this, &MainWindow::delayedUIUpdateSlot);
	}

	const Reference<Veltra::SceneNodeRenderSettings> rs = current_scene_nodes.renderSettings;
	if(rs.nonNull() && current_scene_nodes.root.nonNull())
	{
		// Only a value the dialog changed is an edit of the scene: OK on the same options
		// leaves the scene as it was.
		bool changed = false;
		{
			Lock lock(current_scene_nodes.root->mutex);
			const bool info_overlay = settings_store->value("info_overlay").toBool();
			const bool watermark = settings_store->value("watermark").toBool();
			const double image_save_period = settings_store->value("image_save_period").toDouble();
			const bool save_vli = settings_store->value("save_vli").toBool();
			// Comparing and writing happen under the same lock, so the values cannot change in
			// between through code that takes this mutex. One difference is enough: if only the
			// watermark was switched, all four are set, three of them to the value they had.
			changed = rs->info_overlay.value != info_overlay || rs->watermark.value != watermark || rs->image_save_period.value != image_save_period ||
				rs->save_vli.value != save_vli;
			if(changed)
			{
				rs->info_overlay.set(info_overlay);
				rs->watermark.set(watermark);
				rs->image_save_period.set(image_save_period);
				rs->save_vli.set(save_vli);
			}
		}
		// Called after the block has released the mutex, which is why the result is kept in a
		// variable declared outside it. However many options changed, there is one notification.
		if(changed)
			nodeChanged(rs);
	}
}


// Docks each panel again and places them by the order of the calls. The three on the left are
// added as preview, scene graph and attribute manager, with the later ones split vertically, so
// changing the order of the calls changes the layout.
void MainWindow::on_actionReset_Layout_triggered()
{
	settingsDockWidget->setFloating(false);
	addDockWidget(Qt::RightDockWidgetArea, settingsDockWidget);
	settingsDockWidget->show();
	attributeManagerDockWidget->setFloating(false);
	// Closed first so that it is out of the way while the others are placed; it is added again as
	// the last one on the left.
	attributeManagerDockWidget->close();
	glDockWidget->setFloating(false);
	addDockWidget(Qt::LeftDockWidgetArea, glDockWidget);
	// Making the dock visible can lead to onGLDockWidgetVisibilityChanged, which creates the
	// preview widget if there is none yet. Resetting the layout may thus start up the OpenGL
	// preview.
	glDockWidget->show();
	sceneGraphDockWidget->setFloating(false);
	addDockWidget(Qt::LeftDockWidgetArea, sceneGraphDockWidget, Qt::Vertical);
	sceneGraphDockWidget->show();
	attributeManagerDockWidget->setFloating(false);
	addDockWidget(Qt::LeftDockWidgetArea, attributeManagerDockWidget, Qt::Vertical);
	attributeManagerDockWidget->show();
	toolBar->show();
	toolBarRealtime->show();

	RenderSettingsWidget* s = settingsWidget;
	for(GroupHeader* header : { s->resolution_group_header, s->aperture_diffraction_group_header, s->tonemapping_group_header,
			s->colour_curves_group_header, s->whitepoint_group_header, s->histogram_group_header, s->compositing_group_header, s->render_group_header,
			s->gpu_group_header, s->texture_compression_group_header })
		header->setExpanded(true);
	// The one group that is collapsed here; those in the list above are expanded.
	s->lightmapping_group_header->setExpanded(false);
}


void MainWindow::on_actionShow_Scene_File_triggered()
{
	// The pointer is null when the queue has no current item. That case and an item without a path
	// end quietly, since there is no file to show.
	const RenderQueueItem* item = render_queue.getCurrentItem();
	if(!item || item->scene_path.empty())
		return;
	try
	{
		PlatformUtils::openFileBrowserWindowAtLocation(item->scene_path);
	}
	catch(PlatformUtils::PlatformUtilsExcep& e)
	{
		showDebugPrintBox(this, e.what());
	}
}


void MainWindow::on_actionShow_Render_Folder_triggered()
{
	try
	{
		// Reads the settings from disk each time and does not use app_settings, so the folder
		// follows the file as it is now. A failure to read them and a failure to open the browser
		// end in the same handler.
		PlatformUtils::openFileBrowserWindowAtLocation(Settings::load(program_dir, app_data_dir).getRenderDirectory(app_data_dir));
	}
	catch(Veltra::Exception& e) // also PlatformUtils::PlatformUtilsExcep
	{
		showDebugPrintBox(this, e.what());
	}
}


void MainWindow::on_actionShowLastSavedImage_triggered()
{
	try
	{
		PlatformUtils::openFileBrowserWindowAtLocation(QtUtils::toStdString(settings_store->value("mainwindow/lastImageSavedPath").toString()));
	}
	catch(Veltra::Exception& e) // also PlatformUtils::PlatformUtilsExcep
	{
		showError(e.what());
	}
}


// ---- files that changed on disk ----

void MainWindow::resourceInvalidated(const std::string& path)
{
	// The renderer is told first and in any case, even when no scene is loaded; the early return
	// below concerns only the scene's materials.
	if(renderer.nonNull() && renderer->impl->interface.nonNull())
		renderer->impl->interface->invalidateResource(Veltra::String(path));

	const Reference<Veltra::SceneNodeRoot> root = current_scene_nodes.root;
	if(root.isNull())
		return;
	// Held for the whole walk, as both the node table and the dirty flags belong to the scene that
	// this mutex guards.
	Lock lock(root->mutex);
	for(auto& entry : root->getUIDTable())
		if(entry.second.nonNull() && entry.second->getNodeType() == Veltra::SceneNodeType_Material)
		{
			// The cast is unchecked; it is valid only because the node type was tested just above.
			Veltra::SceneNodeMaterial* node = static_cast<Veltra::SceneNodeMaterial*>(entry.second.getPointer());
			if(node->material.isNull())
				continue;
			std::set<std::string> paths;
			node->material->appendTexturePaths(paths);
			// The match is on the exact string: the same file written with another case or other
			// separators does not count. A matching material is only flagged as dirty, and
			// nodeChanged is not called from here.
			if(paths.count(path))
				node->setDirtyFlags(1);
		}
}
