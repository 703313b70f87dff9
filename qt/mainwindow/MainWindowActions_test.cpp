// The main window's wiring and window actions: each panel signal reaches its one slot, the
// shortcuts follow the focus, Options, Reset Layout, the file-browser actions, the OpenGL dock,
// render regions drawn in the image view and files changed on disk.
#include "qt/mainwindow/MainWindow.h"

#include "qt/materialdb/LocalMaterialDBWidget.h"
#include "qt/dialogs/MainOptionsDialog.h"
#include "qt/mainwindow/MovementControlButtons.h"
#include "qt/editors/PropertyEditor.h"
#include "qt/panels/RenderSettingsWidget.h"
#include "qt/mainwindow/RenderViewport.h"
#include "qt/panels/SceneGraphWidget.h"
#include "qt/panels/SceneInfoDisplay.h"
#include "qt/panels/SearchBox.h"
#include "qt/nodemodel/UIMaterial.h"
#include "qt/controls/UISpectrum.h"
#include "qt/nodemodel/UIChannelParams.h"
#include "sdk/Spectrum.h"
#include "qt/nodemodel/UIMaterialWindowManager.h"
#include "qt/editors/TextureControl2.h"
#include "qt/editors/TextureEditorDialog.h"
#include "qt/preview/VeltraGlWidget.h"
#include "qt/mainwindow/VeltraGraphicsView.h"
#include "qt/controls/GroupHeader.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/MainWindowTestUtils.h"

#include "sdk/Material.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk_library/RenderOutputSaver.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"
#include "qt/opengl/OpenGLEngine.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDockWidget>
#include <QGraphicsItemGroup>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTextBrowser>
#include <QTreeView>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QUrl>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QTimer>
#include <QToolBar>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <set>

using GuiTest::ModalBoxAnswerer;
using GuiTest::makeWindow;
using GuiTest::smallSettings;
using GuiTest::waitUntil;

namespace
{

// The paths are built by joining adjacent string literals, so VELTRA_SOURCE_DIR has to be defined
// as a quoted string. They point into the source tree and do not depend on the directory the tests
// are started from.
const std::string panel_scene = VELTRA_SOURCE_DIR "/qt/testdata/scene_graph_panel.vls";
const std::string cornell_box = VELTRA_SOURCE_DIR "/examples/cornell_box.vls";
const std::string gallery_scene = VELTRA_SOURCE_DIR "/examples/material_gallery.vls";
// An open box: its back wall (model 30, material 10, read from picking_box_wall.obj beside it) is
// the plane y = 1 for |x| <= 1, 0 <= z <= 2; camera 2, background settings 4.
const std::string picking_box = VELTRA_SOURCE_DIR "/qt/testdata/picking_box.vls";

// QObject::receivers is protected; its member pointer named through a subclass is not.
struct ReceiverCount : QObject
{
	// Counts the connections made to one signal of `sender`. The signal is given through the
	// SIGNAL macro; a signature the sender does not have yields 0, so a misspelt row shows up as a
	// wrong count.
	static int of(const QObject* sender, const char* signal)
	{
		// The subclass is needed just to name the protected member. Because `receivers` is
		// inherited, the pointer's type belongs to QObject, and it can be applied to a sender that
		// is not a ReceiverCount.
		int (QObject::*count)(const char*) const = &ReceiverCount::receivers;
		return (sender->*count)(signal);
	}
};

// Runs `act` on the next modal dialog of type T once it is shown.
template <class T>
void onNextDialog(std::function<void(T*)> act)
{
	// Call this before the action that opens the dialog: a modal dialog blocks its caller, and the
	// timer then fires inside the dialog's own event loop. The timer has no parent and keeps
	// polling until a matching dialog turns up, so one armed without a dialog to follow would act
	// on a later one. Whatever `act` captures by reference must live until then.
	QTimer* poll = new QTimer();
	poll->setInterval(10);
	QObject::connect(poll, &QTimer::timeout, [poll, act] {
		if(T* dialog = qobject_cast<T*>(QApplication::activeModalWidget()))
		{
			// Stopped before `act` runs, because `act` may process events itself and a second
			// timeout would then run it twice. The timer is deleted later since this code is still
			// inside its own signal.
			poll->stop();
			poll->deleteLater();
			act(dialog);
		}
	});
	poll->start();
}

// Gives each test an emptied settings store and a helper that returns a window with an idle,
// loaded scene.
class MainWindowActionsTest : public testing::Test
{
protected:
	// Several tests write settings such as the theme or the mouse sensitivity. Clearing the store
	// first keeps values left by one test from changing what the next one reads.
	void SetUp() override { QSettings("Brusk Technologies", "Veltra Renderer").clear(); }

	// A window with the scene loaded and not rendering.
	std::unique_ptr<MainWindow> loadedWindow(ModalBoxAnswerer& boxes, const std::string& scene = panel_scene, int size = 32, double spp = 4)
	{
		// `size` and `spp` reach the window through a settings file on its command line, so they
		// are in force when the scene is opened. A small size with few samples lets a render
		// finish quickly; a huge sample count keeps it running for as long as a test needs.
		std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(size, spp) });
		w->openFile(scene, false, "");
		// Loading finishes while events are processed, so both conditions are polled: the Stopped
		// state alone does not prove that a scene is there. EXPECT is used because ASSERT cannot
		// return from a function with a result; on a timeout the caller still gets the window, and
		// the boxes seen so far explain why.
		EXPECT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped && w->current_scene_nodes.root.nonNull(); }))
			<< boxes.summary();
		return w;
	}
};

} // namespace


// The constructor's connections, in the order they are made, each once.
TEST_F(MainWindowActionsTest, PanelConnectionsAreMadeOnceInOrder)
{
	// Declared before the window, so it is destroyed after it and is still there for boxes raised
	// while the window closes.
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({});
	// Each entry reads "sender signal(arguments) -> slot(arguments)". A connection added to the
	// constructor, removed from it or moved within it needs the same change here.
	const std::vector<std::string> expected = {
		"UIMaterialWindowManager resourceInvalidated(std::string) -> resourceInvalidated(std::string)",
		"attributeManagerDockWidget visibilityChanged(bool) -> visibilityChanged(bool)",
		"filterShortcut activated() -> focusTextFilter()",
		"assignMaterialShortcut activated() -> on_actionPaint_Material_triggered()",
		"localMaterialDBDialog openMaterial(std::string) -> openDownloadedMaterial(std::string)",
		"localMaterialDBDialog addMaterialToScene(std::string) -> addMaterialToScene(std::string)",
		"onlineMaterialDBDialog openMaterial(std::string) -> openDownloadedMaterial(std::string)",
		"onlineMaterialDBDialog addMaterialToScene(std::string) -> addMaterialToScene(std::string)",
		"mainTimer timeout() -> timerFired()",
		"cameraController cameraChanged(bool) -> cameraControllerChanged(bool)",
		"cameraController cameraManipulationStarted() -> onCameraManipulationStarted()",
		"cameraController cameraManipulationEnded() -> onCameraManipulationEnded()",
		"settingsWidget setRealtime(bool) -> setRealtime(bool)",
		"settingsWidget updateImage() -> updateImage()",
		"settingsWidget renderChannelsChanged() -> onRenderChannelsChanged()",
		"settingsWidget restartRenderProcess() -> restartRenderProcess()",
		"settingsWidget restartRenderWithChangedRenderBuffer() -> restartRenderWithChangedRenderBuffer()",
		"settingsWidget nodeChanged(Veltra::SceneNodeRef) -> nodeChanged(Veltra::SceneNodeRef)",
		"settingsWidget sceneModified() -> noteSettingsPanelEdit()",
		"settingsWidget renderRegionEnabled(bool) -> setChecked(bool)",
		"settingsWidget updateRenderRegions() -> updateRenderRegions()",
		"settingsWidget compositingOpacityValueChanged(double) -> setCompositingOpacity(double)",
		"settingsWidget compositingImageFilenameChanged(QString) -> setCompositingImage(QString)",
		"settingsWidget activatePanZoomTool() -> activatePanZoomTool()",
		"settingsWidget activateWhitePointPickerTool() -> activateWhitePointPickerTool()",
		"settingsWidget backgroundModeStateChanged(int) -> onBackgroundModeStateChanged(int)",
		"settingsWidget setWheelFiltering(QWidget*) -> setWheelFiltering(QWidget*)",
		"actionPan_and_Zoom_Tool triggered(bool) -> activatePanZoomTool()",
		"actionSelection_Tool triggered(bool) -> activateSelectionTool()",
		"actionActual_Size triggered(bool) -> resetZoom()",
		"actionZoom_to_Selection triggered(bool) -> zoomToSelection()",
		"graphicsView pointPicked(double,double,PickerMode) -> tracePointOnImage(double,double,PickerMode)",
		"graphicsView mouseReleasedSignal() -> onGraphicsViewMouseRelease()",
		"graphicsView spaceBarPressedSignal() -> onGraphicsViewSpaceBarPressedSignal()",
		"graphicsView camTargetPointPicked(double,double) -> onGraphicsViewCamTargetPointPicked(double,double)",
		"graphicsView renderRegionSelectionChanged(bool) -> onGraphicsViewRenderRegionSelectionChanged(bool)",
		"graphicsView selectionToolCancelled() -> onGraphicsViewSelectionToolCancelled()",
		"glDockWidget visibilityChanged(bool) -> onGLDockWidgetVisibilityChanged(bool)",
		"propertyEditor nodeChanged(Veltra::SceneNodeRef) -> nodeChanged(Veltra::SceneNodeRef)",
		"propertyEditor pickFocusPoint() -> activatePickerTool()",
		"propertyEditor nodeAdded(Veltra::SceneNodeRef) -> nodeAdded(Veltra::SceneNodeRef)",
		"MainWindow nodeUpdated(Veltra::SceneNodeRef) -> nodeUpdated(Veltra::SceneNodeRef)",
		"sceneGraphWidget selectedNodeChanged(Veltra::SceneNodeRef) -> onSelectedNodeChanged(Veltra::SceneNodeRef)",
		"sceneGraphWidget nodeRemoved() -> nodeRemoved()",
		"propertyEditor selectedNodeChanged(Veltra::SceneNodeRef) -> onSelectedNodeChanged(Veltra::SceneNodeRef)",
		"renderChannelComboBox currentTextChanged(QString) -> onRenderChannelChanged(QString)",
		"previewSceneComboBox currentTextChanged(QString) -> onPreviewSceneChanged(QString)",
		"copyImageShortcut activated() -> on_actionCopy_triggered()",
		"denoiseTimer timeout() -> startToneMappingWithDenoising()",
	};
	// Comparing the whole vectors catches a missing, doubled, extra or reordered connection with
	// one check.
	EXPECT_EQ(expected, w->connection_log);

	// No signal of the table has a second receiver somewhere else (a slot would run twice). The
	// senders' own forwarding connections are counted in `others`.
	struct Row { const QObject* sender; const char* signal; int receivers; };
	// The log above shows just what was recorded, so the second half asks Qt itself how many
	// receivers a signal has. Actions, docks, shortcuts and combo boxes are left out of this
	// table, and their connections are checked by the log alone.
	VeltraGraphicsView* view = w->viewport->graphicsView;
	const Row rows[] = {
		{ UIMaterialWindowManager::getInstance(), SIGNAL(resourceInvalidated(std::string)), 1 },
		{ w->local_material_db_dialog, SIGNAL(openMaterial(std::string)), 1 },
		{ w->local_material_db_dialog, SIGNAL(addMaterialToScene(std::string)), 1 },
		{ w->online_material_db_dialog, SIGNAL(openMaterial(std::string)), 1 },
		{ w->online_material_db_dialog, SIGNAL(addMaterialToScene(std::string)), 1 },
		{ w->main_timer, SIGNAL(timeout()), 1 },
		{ w->denoise_timer, SIGNAL(timeout()), 1 },
		{ &w->camera_controller, SIGNAL(cameraChanged(bool)), 1 },
		{ &w->camera_controller, SIGNAL(cameraManipulationStarted()), 1 },
		{ &w->camera_controller, SIGNAL(cameraManipulationEnded()), 1 },
		{ w->settingsWidget, SIGNAL(setRealtime(bool)), 1 },
		{ w->settingsWidget, SIGNAL(updateImage()), 1 },
		{ w->settingsWidget, SIGNAL(renderChannelsChanged()), 1 },
		{ w->settingsWidget, SIGNAL(restartRenderProcess()), 1 },
		{ w->settingsWidget, SIGNAL(restartRenderWithChangedRenderBuffer()), 1 },
		{ w->settingsWidget, SIGNAL(nodeChanged(Veltra::SceneNodeRef)), 1 },
		{ w->settingsWidget, SIGNAL(sceneModified()), 1 },
		{ w->settingsWidget, SIGNAL(renderRegionEnabled(bool)), 1 },
		{ w->settingsWidget, SIGNAL(updateRenderRegions()), 1 },
		{ w->settingsWidget, SIGNAL(compositingOpacityValueChanged(double)), 1 },
		{ w->settingsWidget, SIGNAL(compositingImageFilenameChanged(QString)), 1 },
		{ w->settingsWidget, SIGNAL(activatePanZoomTool()), 1 },
		{ w->settingsWidget, SIGNAL(activateWhitePointPickerTool()), 1 },
		{ w->settingsWidget, SIGNAL(backgroundModeStateChanged(int)), 1 },
		{ w->settingsWidget, SIGNAL(setWheelFiltering(QWidget*)), 1 },
		{ view, SIGNAL(pointPicked(double, double, PickerMode)), 1 },
		{ view, SIGNAL(mouseReleasedSignal()), 1 },
		{ view, SIGNAL(spaceBarPressedSignal()), 1 },
		{ view, SIGNAL(camTargetPointPicked(double, double)), 1 },
		{ view, SIGNAL(renderRegionSelectionChanged(bool)), 1 },
		{ view, SIGNAL(selectionToolCancelled()), 1 },
		{ w->propertyEditor, SIGNAL(nodeChanged(Veltra::SceneNodeRef)), 1 },
		{ w->propertyEditor, SIGNAL(pickFocusPoint()), 1 },
		{ w->propertyEditor, SIGNAL(nodeAdded(Veltra::SceneNodeRef)), 1 },
		{ w->propertyEditor, SIGNAL(selectedNodeChanged(Veltra::SceneNodeRef)), 1 },
		{ w.get(), SIGNAL(nodeUpdated(Veltra::SceneNodeRef)), 1 },
		{ w->sceneGraphWidget, SIGNAL(selectedNodeChanged(Veltra::SceneNodeRef)), 1 },
		{ w->sceneGraphWidget, SIGNAL(nodeRemoved()), 1 },
	};
	// EXPECT lets the loop go on after a mismatch, so one run lists all signals with a wrong
	// count.
	for(const Row& row : rows)
		EXPECT_EQ(row.receivers, ReceiverCount::of(row.sender, row.signal)) << row.signal;
}

// Signals of the table whose slots show what they did.
TEST_F(MainWindowActionsTest, PanelSignalsReachTheirSlots)
{
	ModalBoxAnswerer boxes;
	// At a million samples per pixel the render cannot run to its end during the test, which the
	// pause and resume steps at the bottom rely on.
	std::unique_ptr<MainWindow> w = loadedWindow(boxes, cornell_box, 16, 1e6);
	VeltraGraphicsView* view = w->viewport->graphicsView;
	RenderSettingsWidget* panel = w->settingsWidget;

	// Signals are emitted directly on their senders. Sender and receiver live in the same thread,
	// so the slot has run by the time the emit returns and its effect can be checked on the next
	// line without waiting.
	emit w->camera_controller.cameraManipulationStarted();
	EXPECT_TRUE(w->viewport->crosshair_group->isVisible());
	emit w->camera_controller.cameraManipulationEnded();
	EXPECT_FALSE(w->viewport->crosshair_group->isVisible());

	// One row of the table: `emit_signal` prepares the state and fires, `reached` looks for the
	// slot's effect, and `what` names the row in a failure. The lambdas hold references to the
	// locals above, so the rows are valid inside this test only.
	struct Case
	{
		const char* what;
		std::function<void()> emit_signal;
		std::function<bool()> reached;
	};
	// The rows run in order and build on each other. The one for renderRegionEnabled(false) needs
	// the action checked by the row before it, and the tool rows step through 2, 1, 0, 1, 2, so
	// each expects a value different from the one its predecessor left.
	const Case cases[] = {
		{ "renderRegionEnabled(true)", [&] { w->actionRegion_Render->setChecked(false); emit panel->renderRegionEnabled(true); },
			[&] { return w->actionRegion_Render->isChecked(); } },
		{ "renderRegionEnabled(false)", [&] { emit panel->renderRegionEnabled(false); }, [&] { return !w->actionRegion_Render->isChecked(); } },
		{ "selectionToolCancelled", [&] { w->actionRegion_Render->setChecked(true); w->actionPickInfo->setChecked(true); emit view->selectionToolCancelled(); },
			[&] { return !w->actionRegion_Render->isChecked() && !w->actionPickInfo->isChecked(); } },
		{ "activateWhitePointPickerTool", [&] { emit panel->activateWhitePointPickerTool(); },
			[&] { return view->tool == 2 && view->picker_mode == PickWhitePoint; } },
		{ "panel activatePanZoomTool", [&] { emit panel->activatePanZoomTool(); }, [&] { return view->tool == 1; } },
		{ "actionSelection_Tool", [&] { w->actionSelection_Tool->trigger(); }, [&] { return view->tool == 0; } },
		{ "actionPan_and_Zoom_Tool", [&] { w->actionPan_and_Zoom_Tool->trigger(); }, [&] { return view->tool == 1; } },
		{ "pickFocusPoint", [&] { emit w->propertyEditor->pickFocusPoint(); }, [&] { return view->tool == 2 && view->picker_mode == PickFocusPoint; } },
		{ "actionActual_Size", [&] { view->setZoomFactor(2.0); w->actionActual_Size->trigger(); }, [&] { return view->zoomFactor() == 1.0; } },
		{ "updateRenderRegions",
			[&] {
				// The signal carries no data, so the region is put into the scene's render
				// settings first and the slot has to fetch it from there. The second number of the
				// initialiser is x2, which is why `reached` looks for 2.
				w->current_scene_nodes.renderSettings->render_regions = Veltra::Vector<Veltra::RenderRegion>(1, Veltra::RenderRegion{ 1, 2, 3, 4 });
				emit panel->updateRenderRegions();
			},
			[&] { return view->render_regions.size() == 1 && view->render_regions[0].x2 == 2; } },
	};
	for(const Case& c : cases)
	{
		// Emit and check are paired per row, before the next row changes the state again.
		c.emit_signal();
		EXPECT_TRUE(c.reached()) << c.what;
	}

	// The space bar starts a render, pauses it and resumes it.
	emit view->spaceBarPressedSignal();
	// Starting a render takes time and has to be waited for, while pausing and resuming below take
	// effect within the slot. Without a running render those later checks would mean nothing,
	// hence ASSERT.
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Rendering; })) << boxes.summary();
	emit view->spaceBarPressedSignal();
	EXPECT_EQ(MainWindow::Paused, w->render_state);
	emit view->spaceBarPressedSignal();
	EXPECT_EQ(MainWindow::Rendering, w->render_state);
	// The render would go on for a very long time, so it is ended before the window is destroyed.
	w->stopRender();
}

// B toggles the assign tool from any focused widget, Ctrl+F needs the scene dock, Ctrl+C needs
// the focus in the image view.
TEST_F(MainWindowActionsTest, ShortcutsFollowTheFocus)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = loadedWindow(boxes);
	// A widget reports keyboard focus only when its window is active, so the focus checks below
	// depend on this activation having arrived.
	QApplication::setActiveWindow(w.get());
	ASSERT_TRUE(waitUntil([&] { return w->isActiveWindow(); }));
	VeltraGraphicsView* view = w->viewport->graphicsView;

	// B runs the assign slot: with the action checked the view takes the assign tool.
	w->actionPaint_Material->setEnabled(true);
	// Setting the check mark by code does not emit `triggered`, so the view's tool stays as it was
	// until the key press runs the slot.
	w->actionPaint_Material->setChecked(true);
	// `focus` stands for a widget outside the image view; it is used again for the unchecked case
	// and for the copy test.
	QWidget* focus = w->sceneGraphWidget->sceneGraphTreeView;
	for(QWidget* widget : { focus, static_cast<QWidget*>(view) })
	{
		// Goes back to tool 1 in each round, so that the 2 expected below must come from this
		// round's key press.
		w->actionPan_and_Zoom_Tool->trigger();
		widget->setFocus();
		// If the focus did not move, the key would be tested against the wrong widget and the
		// round would prove nothing.
		ASSERT_TRUE(widget->hasFocus()) << widget->objectName().toStdString();
		QTest::keyClick(widget, Qt::Key_B);
		EXPECT_EQ(2, view->tool) << widget->objectName().toStdString();
		EXPECT_EQ(PaintMaterial, view->picker_mode);
	}
	w->actionPaint_Material->setChecked(false);
	// The action's check state decides the outcome: the same key that gave the picker tool 2 while
	// checked gives tool 1 now.
	QTest::keyClick(focus, Qt::Key_B);
	EXPECT_EQ(1, view->tool); // unchecked: back to pan and zoom

	QLineEdit* edit = w->sceneGraphWidget->textFilter->searchBoxLineEdit;
	edit->setText("Bri");
	// The selection is cleared so that selected text later on can come only from the shortcut,
	// which selects what the filter holds.
	edit->deselect();
	// With the dock hidden, Ctrl+F must neither select the filter's text nor bring the dock back.
	// The same key is sent again once the dock is shown, which proves that the dock's visibility
	// made the difference.
	w->sceneGraphDockWidget->hide();
	view->setFocus();
	QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
	EXPECT_FALSE(edit->hasSelectedText());
	EXPECT_FALSE(w->sceneGraphDockWidget->isVisible());
	w->sceneGraphDockWidget->show();
	QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
	EXPECT_EQ(QString("Bri"), edit->selectedText());

	// The scene tree copies its own row; only the image view copies the picture.
	QClipboard* clipboard = QApplication::clipboard();
	// Emptied first, so that an image found on the clipboard must have been put there by one of
	// the key presses below.
	clipboard->clear();
	focus->setFocus();
	QTest::keyClick(focus, Qt::Key_C, Qt::ControlModifier);
	EXPECT_FALSE(clipboard->mimeData()->hasImage());
	// Created after the tree's copy, so it counts the changes made by the view's copy alone. A
	// count of 1 also shows that the shortcut's slot ran once and not twice.
	QSignalSpy changed(clipboard, &QClipboard::dataChanged);
	view->setFocus();
	QTest::keyClick(view->viewport(), Qt::Key_C, Qt::ControlModifier);
	EXPECT_EQ(1, changed.count());
	EXPECT_TRUE(clipboard->mimeData()->hasImage());
}

// Options accepted applies every setting; cancelled, nothing.
TEST_F(MainWindowActionsTest, AcceptedOptionsTakeEffect)
{
	ModalBoxAnswerer boxes({ QMessageBox::Ok }, ModalBoxAnswerer::NextBoxOnly);
	std::unique_ptr<MainWindow> w = loadedWindow(boxes, cornell_box, 16, 1e6);
	w->actionRender->trigger(); // the render's output saver takes the new folder
	// Both conditions are needed: the output folder is later checked on the saver object, which
	// must exist before the options are accepted.
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Rendering && w->render_output_saver.nonNull(); }));
	QSettings* store = w->settings_store;
	// The options come from two places: this XML file holds the render directory, and
	// `settings_store` holds the rest. The test therefore writes to both.
	const std::string settings_path = FileUtils::join(w->app_data_dir, "settings.xml");
	GuiTest::TempDir renders;
	// Showing the dock creates `gl_widget`; without it there would be no preview to take the
	// drawing options checked below.
	w->glDockWidget->show();
	ASSERT_NE(nullptr, w->gl_widget);

	// Cancel: nothing changes, not even settings written meanwhile.
	const float sensitivity_before = w->camera_controller.mouse_sensitivity;
	// The values are written while the dialog is open and then rejected. The window must go on
	// with what it had, even though the store already holds something else.
	onNextDialog<MainOptionsDialog>([&](MainOptionsDialog* dialog) {
		store->setValue("mouse_sensitivity", 3);
		store->setValue("show_fps", true);
		dialog->reject();
	});
	// This call returns once the dialog has closed, so the lambda above has run and the results
	// can be read straight away.
	w->actionShowOptionsDialog->trigger();
	EXPECT_EQ(sensitivity_before, w->camera_controller.mouse_sensitivity);
	EXPECT_FALSE(w->show_fps);

	// The theme is remembered so that a different one can be chosen below. "dark" becomes
	// "default" and any other value becomes "dark", so the accepted options always contain a theme
	// change.
	const std::string old_theme = store->value("theme").toString().toStdString();
	onNextDialog<MainOptionsDialog>([&](MainOptionsDialog* dialog) {
		// CDATA keeps characters such as & or < in the temporary path from being read as markup.
		GuiTest::writeFile(settings_path, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<settings>\n\t<use_custom_render_directory_path>true</use_custom_render_directory_path>\n"
			"\t<render_directory_path><![CDATA[" + renders.path() + "]]></render_directory_path>\n</settings>\n");
		store->setValue("gl_draw_wireframe", true);
		store->setValue("gl_draw_textures", false);
		store->setValue("gl_max_tex_res", -1);
		store->setValue("mouse_sensitivity", 2);
		store->setValue("mouse_invert", true);
		store->setValue("invert_sideways_movement", true);
		store->setValue("show_fps", true);
		store->setValue("theme", old_theme == "dark" ? "default" : "dark");
		store->setValue("info_overlay", true);
		store->setValue("watermark", true);
		store->setValue("image_save_period", 33.5);
		store->setValue("save_vli", true);
		// Closes the dialog with the accepted result without clicking its OK button; the values
		// under test are the ones written above.
		dialog->done(QDialog::Accepted);
	});
	// Cleared beforehand, so that finding it set after the dialog proves that accepting the
	// options set it.
	w->current_scene_nodes.materialMode = false;
	w->actionShowOptionsDialog->trigger();

	EXPECT_TRUE(w->app_settings.use_custom_render_directory_path);
	EXPECT_EQ(renders.path(), w->app_settings.render_directory_path);
	// The running render's saver must move to the new folder as well, not just the settings used
	// by the next render.
	EXPECT_EQ(renders.path(), w->render_output_saver->outputDir);
	EXPECT_TRUE(w->gl_widget->draw_wireframe);
	EXPECT_FALSE(w->gl_widget->draw_textures);
	// The stored -1 is not passed on as it stands: the preview ends up with a limit of 4096.
	EXPECT_EQ(4096, w->gl_widget->max_tex_res);
	// The stored value works as an exponent of the golden ratio: 2 gives 1.618 * 1.618, about
	// 2.618. The comparison allows for float rounding.
	EXPECT_FLOAT_EQ((float)(1.618033988749895 * 1.618033988749895), w->camera_controller.mouse_sensitivity);
	EXPECT_TRUE(w->camera_controller.invert_mouse);
	EXPECT_TRUE(w->camera_controller.invert_sideways_movement);
	EXPECT_TRUE(w->show_fps);
	EXPECT_TRUE(w->theme_reload_pending); // loaded now, and once more a tick later
	// The second loading happens in the event loop, so the flag falls only while events are
	// processed.
	EXPECT_TRUE(waitUntil([&] { return !w->theme_reload_pending; }));
	const Veltra::SceneNodeRenderSettings& rs = *w->current_scene_nodes.renderSettings;
	// These settings carry an `is_set` flag beside the value. Both are checked, as a value without
	// the flag does not count as chosen by the user.
	EXPECT_TRUE(rs.info_overlay.is_set && rs.info_overlay.value);
	EXPECT_TRUE(rs.watermark.is_set && rs.watermark.value); // the tone mapper draws the logo then
	EXPECT_TRUE(rs.image_save_period.is_set);
	// An exact comparison works here because 33.5 has an exact binary representation.
	EXPECT_EQ(33.5, rs.image_save_period.value);
	EXPECT_TRUE(rs.save_vli.is_set && rs.save_vli.value);
	EXPECT_TRUE(w->current_scene_nodes.materialMode); // the render settings were applied as an edit

	// OK on the options as they are changes nothing in the scene: it is not marked edited.
	w->current_scene_nodes.materialMode = false;
	// Brings the title in line with the cleared flag, so that a "*" found afterwards must come
	// from the second round of the dialog.
	w->updateWindowTitle();
	// This time the real OK button is clicked, so the dialog's own handling of its controls takes
	// part: opening it and confirming it unchanged has to be without effect.
	onNextDialog<MainOptionsDialog>([&](MainOptionsDialog* dialog) { dialog->buttonBox->button(QDialogButtonBox::Ok)->click(); });
	w->actionShowOptionsDialog->trigger();
	EXPECT_FALSE(w->current_scene_nodes.materialMode);
	EXPECT_FALSE(w->windowTitle().contains("*")) << w->windowTitle().toStdString();

	// A broken settings file: its line is printed and the settings read before stay.
	onNextDialog<MainOptionsDialog>([&](MainOptionsDialog* dialog) {
		// The XML ends inside an element that is not closed, so parsing fails after the file has
		// been opened.
		GuiTest::writeFile(settings_path, "<?xml version=\"1.0\"?>\n<settings>\n\t<render_directory_path>\n");
		dialog->done(QDialog::Accepted);
	});
	// The capture starts just before the action and is ended right after it, so the message found
	// must come from this reading of the settings.
	testing::internal::CaptureStdout();
	w->actionShowOptionsDialog->trigger();
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_NE(std::string::npos, out.find("Error while reading settings: ")) << out;
	EXPECT_EQ(renders.path(), w->app_settings.render_directory_path);
	// Deleted so that the broken file does not stay behind in the application data directory.
	std::remove(settings_path.c_str());
}

// Any arrangement of docks and groups goes back to the standard one.
TEST_F(MainWindowActionsTest, ResetLayoutRestoresTheStandardArrangement)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({});
	// Every dock is brought out of its standard state in some way: the settings and scene docks
	// change sides and are hidden, the attributes dock is hidden and the OpenGL dock floats. The
	// two toolbars are hidden too.
	w->settingsDockWidget->setFloating(true);
	w->addDockWidget(Qt::LeftDockWidgetArea, w->settingsDockWidget);
	w->settingsDockWidget->hide();
	w->attributeManagerDockWidget->hide();
	w->glDockWidget->setFloating(true);
	w->sceneGraphDockWidget->setFloating(true);
	w->addDockWidget(Qt::RightDockWidgetArea, w->sceneGraphDockWidget);
	w->sceneGraphDockWidget->hide();
	w->toolBar->hide();
	w->toolBarRealtime->hide();
	RenderSettingsWidget* s = w->settingsWidget;
	// The groups that the standard layout shows open. They are all closed first, and the
	// lightmapping group, which the standard layout keeps closed, is opened, so the reset has to
	// change each group's state in one direction or the other.
	const std::vector<GroupHeader*> expanded = { s->resolution_group_header, s->aperture_diffraction_group_header, s->tonemapping_group_header,
		s->colour_curves_group_header, s->whitepoint_group_header, s->histogram_group_header, s->compositing_group_header, s->render_group_header,
		s->gpu_group_header, s->texture_compression_group_header };
	for(GroupHeader* h : expanded)
		h->setExpanded(false);
	s->lightmapping_group_header->setExpanded(true);

	w->actionReset_Layout->trigger();

	// Pairs a dock with the side it belongs to. Floating, visibility and area are checked
	// separately below, because a dock can be right in one of them and wrong in another.
	struct Dock { QDockWidget* dock; Qt::DockWidgetArea area; };
	const Dock docks[] = { { w->settingsDockWidget, Qt::RightDockWidgetArea }, { w->attributeManagerDockWidget, Qt::LeftDockWidgetArea },
		{ w->glDockWidget, Qt::LeftDockWidgetArea }, { w->sceneGraphDockWidget, Qt::LeftDockWidgetArea } };
	for(const Dock& d : docks)
	{
		EXPECT_FALSE(d.dock->isFloating()) << d.dock->objectName().toStdString();
		EXPECT_TRUE(d.dock->isVisible()) << d.dock->objectName().toStdString();
		EXPECT_EQ(d.area, w->dockWidgetArea(d.dock)) << d.dock->objectName().toStdString();
	}
	EXPECT_TRUE(w->toolBar->isVisible());
	EXPECT_TRUE(w->toolBarRealtime->isVisible());
	// The check box in the header carries the expanded state, so it is read here in place of the
	// group's contents.
	for(GroupHeader* h : expanded)
		EXPECT_TRUE(h->checkBox->isChecked()) << h->checkBox->text().toStdString();
	EXPECT_FALSE(s->lightmapping_group_header->checkBox->isChecked());
}

// The file browser is started with the path; when it cannot be started the user is told.
TEST_F(MainWindowActionsTest, FileBrowserActionsOpenTheirPaths)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({});
	// The folder name contains a space, so the path also has to survive as one piece on its way to
	// the file browser. What is opened is the folder, not the image in it.
	w->settings_store->setValue("mainwindow/lastImageSavedPath", "/tmp/some folder/last image.png");
	{
		GuiTest::RecordingFileBrowser browser;
		// Called by name because trigger() does nothing on a disabled action, while the slot
		// itself has to cope with an empty queue. Had it opened something, that path would stand
		// first in the list compared below.
		QMetaObject::invokeMethod(w.get(), "on_actionShow_Scene_File_triggered"); // no queue item: nothing
		w->actionShowLastSavedImage->trigger();
		EXPECT_EQ(std::vector<std::string>({ "/tmp/some folder" }), browser.opened(1));
	}
	w->openFile(panel_scene, false, "");
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped; })) << boxes.summary();
	{
		// A new recorder for this block, so the count starts again: the scene's folder is the
		// first entry and the render folder the second, which `opened(2).back()` picks out.
		GuiTest::RecordingFileBrowser browser;
		w->actionShow_Scene_File->trigger();
		EXPECT_EQ(std::vector<std::string>({ FileUtils::getDirectory(panel_scene) }), browser.opened(1));
		w->actionShow_Render_Folder->trigger();
		// The expected path goes through getDirectory too, so it is the directory part of the
		// "renders" path and not that path in full.
		EXPECT_EQ(FileUtils::getDirectory(FileUtils::join(w->app_data_dir, "renders")), browser.opened(2).back());
	}
	{
		// Passing false makes the launch fail. The boxes answered so far are dropped first, so
		// that the three counted below belong to the three actions of this block, in the order
		// they were triggered.
		GuiTest::RecordingFileBrowser broken(false);
		boxes.clear();
		w->actionShow_Scene_File->trigger();
		w->actionShow_Render_Folder->trigger();
		w->actionShowLastSavedImage->trigger();
		ASSERT_EQ(3u, boxes.boxes().size()) << boxes.summary();
		EXPECT_EQ(QString("Debug Print"), boxes.boxes()[0].title);
		EXPECT_EQ(QString("Debug Print"), boxes.boxes()[1].title);
		// The first two failures arrive under the "Debug Print" title and the last-image one under
		// a different title, but all three texts name the function that failed.
		EXPECT_NE(QString("Debug Print"), boxes.boxes()[2].title);
		for(const GuiTest::AnsweredBox& box : boxes.boxes())
			EXPECT_TRUE(box.text.contains("openFileBrowserWindowAtLocation")) << box.text.toStdString();
	}
}

// The dock shown the first time makes the one preview; offscreen its engine cannot start and
// says so everywhere; the loading statistics fill the scene panel's rows.
TEST_F(MainWindowActionsTest, OpenGLDockMakesOnePreview)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = loadedWindow(boxes);
	// Hidden first, so that the next show is a real change of visibility. The output is captured
	// around that show because the engine starts, and may fail, during it.
	w->glDockWidget->hide();
	testing::internal::CaptureStdout();
	w->glDockWidget->show();
	const std::string out = testing::internal::GetCapturedStdout();
	VeltraGlWidget* preview = w->gl_widget;
	ASSERT_NE(nullptr, preview);
	EXPECT_EQ(w.get(), preview->parentWidget()->window());
	EXPECT_EQ(&w->camera_controller, preview->camera_controller);
	EXPECT_EQ(w->program_dir, preview->base_dir);
	ASSERT_NE(nullptr, preview->loading_status_label);
	// Showing the dock a second time must reuse the preview. The pointer comparison shows that it
	// is the same object, and the child count shows that no second one was added beside it.
	w->glDockWidget->hide();
	w->glDockWidget->show();
	EXPECT_EQ(preview, w->gl_widget);
	EXPECT_EQ(1, w->glDockWidgetContents->findChildren<VeltraGlWidget*>().size());
	// The window connects to these three signals when it creates the preview; a count of 2 would
	// mean that they were connected again on the second show.
	for(const char* signal : { SIGNAL(widgetShowSignal()), SIGNAL(loadingFinished()), SIGNAL(pointPicked(Vec3d, Vec3d, PickerMode)) })
		EXPECT_EQ(1, ReceiverCount::of(preview, signal)) << signal;

	// Whether OpenGL starts depends on the machine running the test. If it fails, the message must
	// appear on the output, in the log panel and in the log file; if it works, the preview must
	// hold the window's own scene root.
	if(!preview->opengl_engine->initialised_ok)
	{
		EXPECT_NE(std::string::npos, out.find("OpenGL Widget initialisation failed: ")) << out;
		EXPECT_TRUE(w->settingsWidget->logText().contains("OpenGL Widget initialisation failed: "));
		EXPECT_NE(std::string::npos, GuiTest::readFile(GuiTest::logFilePath()).find("OpenGL Widget initialisation failed: "));
	}
	else
	{
		EXPECT_EQ(w->current_scene_nodes.root.ptr(), preview->root.ptr());
		ASSERT_TRUE(waitUntil([&] { return !w->sceneInfoDisplay->groups[3].rows.empty(); }));
	}

	// Emitted by hand so that the rows are filled on both paths, including the one where no engine
	// is running and nothing gets loaded.
	emit preview->loadingFinished();
	std::vector<std::pair<std::string, std::string>> expected;
	// Rebuilds the expected rows from the statistics text. A line counts if it has exactly one
	// colon: "Objects: 12" becomes the pair "Objects" and "12", while a line without a colon, or
	// one like "Time: 1:20", is left out.
	for(const std::string& line : StringUtils::split(preview->getLoadingStatsString(), '\n'))
	{
		const size_t colon = line.find(':');
		if(colon != std::string::npos && line.find(':', colon + 1) == std::string::npos)
			expected.push_back({ line.substr(0, colon), StringUtils::stripHeadWhitespace(line.substr(colon + 1)) });
	}
	// Guards the comparison below, which would also succeed if both lists were empty.
	EXPECT_FALSE(expected.empty());
	EXPECT_EQ(expected, w->sceneInfoDisplay->groups[3].rows);
}

// Without a render, a pick in the preview selects what the preview's own scene holds at the picked
// point: the model or its material, the background where there is nothing; other modes select
// nothing. Either way the image view goes back to the pan-and-zoom tool. Where the preview cannot
// draw (no GL), it holds no objects, so every material or object pick finds the background.
TEST_F(MainWindowActionsTest, APreviewPickWithoutARenderSelectsFromThePreview)
{
	// The box with its back wall made of two triangles: the preview finds triangles only.
	GuiTest::TempDir tmp;
	// The scene is copied to a temporary folder so that the mesh it loads from beside itself can
	// be replaced without touching the test data. The folder is declared before the window and
	// therefore outlives it.
	GuiTest::writeFile(tmp.file("box.vls"), GuiTest::readFile(picking_box));
	// Four corners in the plane y = 1 and two faces that share the diagonal from vertex 1 to
	// vertex 3; OBJ indices start at 1.
	GuiTest::writeFile(tmp.file("picking_box_wall.obj"), "v -1 1 0\nv 1 1 0\nv 1 1 2\nv -1 1 2\nf 1 2 3\nf 1 3 4\n");
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = loadedWindow(boxes, tmp.file("box.vls"));
	w->glDockWidget->hide();
	w->glDockWidget->show(); // shown: the preview loads the open scene
	VeltraGlWidget* preview = w->gl_widget;
	ASSERT_NE(nullptr, preview);
	// Decides which results are expected below, since the test has to hold with and without a
	// working OpenGL.
	const bool draws = preview->opengl_engine.nonNull() && preview->opengl_engine->initialised_ok;
	if(draws) // loaded once the statistics rows are filled
	{
		ASSERT_TRUE(waitUntil([&] { return !w->sceneInfoDisplay->groups[3].rows.empty(); }))
			<< preview->model_objects.size() << " objects, " << preview->loading_mesh_uids.size() << " meshes loading";
	}

	// Runs one pick from a known start and returns the UID selected afterwards. The camera, UID 2,
	// is selected first, so a result of 2 means that the pick selected nothing, and no result can
	// be left over from the pick before.
	const auto pick = [&](const Vec3d& point, PickerMode mode) {
		GuiTest::invokeSlot(w.get(), "onSelectedNodeChanged", Q_ARG(Veltra::SceneNodeRef, w->current_scene_nodes.camera));
		// Puts the view on the picker tool, as a real pick would. The check for tool 1 after the
		// slot then shows a real change back.
		w->viewport->graphicsView->activatePickerTool(mode);
		GuiTest::invokeSlot(w.get(), "pickFromGLWidget", Q_ARG(Vec3d, Vec3d(0, 1, 0)), Q_ARG(Vec3d, point), Q_ARG(PickerMode, mode));
		EXPECT_EQ(1, w->viewport->graphicsView->tool) << "back to pan and zoom";
		return w->sceneGraphWidget->selectedUID.value();
	};
	// The back wall covers x from -1 to 1 and z from 0 to 2 at y = 1, so (0, 1, 1) is its centre,
	// while (0, 50, 40) is far away from the box. The centre lies on the diagonal shared by both
	// triangles, but either of them leads to the same model and material.
	const Vec3d nowhere(0, 50, 40), on_back_wall(0, 1, 1);
	EXPECT_EQ(4u, pick(nowhere, ::PickMaterial));
	EXPECT_EQ(4u, pick(nowhere, ::PickObject));
	// The point does lie on the wall, so the mode alone is the reason that the camera stays
	// selected.
	EXPECT_EQ(2u, pick(on_back_wall, ::PickFocusPoint)) << "a focus pick selects nothing";
	EXPECT_EQ(2u, pick(on_back_wall, ::PickWhitePoint));
	if(draws)
	{
		// The same point gives two answers: the model 30 for an object pick and its material 10
		// for a material pick.
		EXPECT_EQ(30u, pick(on_back_wall, ::PickObject));
		EXPECT_EQ(10u, pick(on_back_wall, ::PickMaterial));
	}
	else
	{
		EXPECT_EQ(4u, pick(on_back_wall, ::PickObject));
	}
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

// A rectangle drawn with the region tool becomes a region with exclusive ends, cut to the image.
TEST_F(MainWindowActionsTest, SelectionBecomesARenderRegion)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = loadedWindow(boxes, cornell_box, 32);
	VeltraGraphicsView* view = w->viewport->graphicsView;
	Veltra::SceneNodeRenderSettings& rs = *w->current_scene_nodes.renderSettings;
	// The cut at the right edge and the pixel loops below are written for a width of 32, so the
	// test stops here if the scene has another size.
	ASSERT_EQ(32, rs.width.value);
	// Stands in for a mouse drag. QRect takes both corners as inside: (10, 5) to (19, 9) is 10
	// wide and 5 high, and as a QRectF it ends at 20 and 10, which are the exclusive ends expected
	// of the region. `append` tells whether earlier regions are kept.
	const auto draw = [&](QPoint from, QPoint to, bool append) {
		view->selection_rect = QRectF(QRect(from, to)); // as the view stores it: both corners inclusive
		emit view->renderRegionSelectionChanged(append);
	};
	// Lists the regions as { x1, x2, y1, y2 }, both x values first, which is the order to read the
	// expected numbers in.
	const auto regions = [&] {
		std::vector<std::array<int, 4>> out;
		for(const Veltra::RenderRegion& r : rs.render_regions)
			out.push_back({ r.x1, r.x2, r.y1, r.y2 });
		return out;
	};

	// One drag must reach four places: the scene's render settings, the panel's check box, the
	// panel's own list and the view's list.
	draw(QPoint(10, 5), QPoint(19, 9), false);
	EXPECT_EQ((std::vector<std::array<int, 4>>{ { 10, 20, 5, 10 } }), regions());
	EXPECT_TRUE(w->settingsWidget->regionRenderCheckBox->isChecked());
	EXPECT_EQ(1u, w->settingsWidget->render_regions.size());
	EXPECT_EQ(1u, view->render_regions.size());

	// Column 40 would give an exclusive end of 41, which is cut to 32; the rows 0 to 2 give 0 and
	// 3. The first region stays because `append` is true.
	draw(QPoint(25, 0), QPoint(40, 2), true); // past the right edge: ends at the width
	EXPECT_EQ((std::vector<std::array<int, 4>>{ { 10, 20, 5, 10 }, { 25, 32, 0, 3 } }), regions());

	// Built directly as x, y, width and height, since a QRect made from two corners is at least
	// one pixel wide when they are equal. The count stays at 2 although `append` is true.
	view->selection_rect = QRectF(3, 3, 0, 4); // no width: nothing
	emit view->renderRegionSelectionChanged(true);
	EXPECT_EQ(2u, rs.render_regions.size());

	draw(QPoint(0, 0), QPoint(3, 3), false); // without Shift or Ctrl: replaces
	EXPECT_EQ((std::vector<std::array<int, 4>>{ { 0, 4, 0, 4 } }), regions());

	// A render adds samples inside the region only.
	draw(QPoint(8, 8), QPoint(15, 15), false);
	// The region drawn just before covers 8 to 15 in both directions, 64 of the 1024 pixels. With
	// the default 4 samples per pixel the render comes to a halt by itself.
	w->actionRender->trigger();
	ASSERT_TRUE(waitUntil([&] { return GuiTest::halted(*w); })) << boxes.summary();
	double inside_sum = 0;
	// The sum is tested and not each pixel, because a single pixel may rightly be black after so
	// few samples.
	for(int y = 8; y < 16; ++y)
		for(int x = 8; x < 16; ++x)
			inside_sum += w->readRenderBufferPixel(nullptr, x, y).length();
	EXPECT_GT(inside_sum, 0);
	for(int y = 0; y < 32; ++y)
		for(int x = 0; x < 32; ++x)
		{
			const bool inside = x >= 8 && x < 16 && y >= 8 && y < 16;
			if(!inside)
			{
				// Outside the region the value must be exactly zero: no sample may have been added
				// there, however small.
				EXPECT_EQ(0.0, w->readRenderBufferPixel(nullptr, x, y).length()) << x << ", " << y;
			}
		}
}

// A changed file marks exactly the materials that name it, byte for byte.
TEST_F(MainWindowActionsTest, ChangedFileMarksTheMaterialsUsingIt)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = loadedWindow(boxes, gallery_scene, 16);
	Veltra::SceneNodeRoot& root = *w->current_scene_nodes.root;
	// Every material of the scene with the texture paths it names. Materials without a texture are
	// kept with an empty set, because they have to stay unmarked.
	std::vector<std::pair<Veltra::SceneNodeMaterial*, std::set<std::string>>> materials;
	std::string used;
	for(auto& entry : root.getUIDTable())
		if(entry.second->getNodeType() == Veltra::SceneNodeType_Material)
		{
			// The node type was checked on the line above, which is what makes the static cast
			// valid.
			Veltra::SceneNodeMaterial* node = static_cast<Veltra::SceneNodeMaterial*>(entry.second.getPointer());
			std::set<std::string> paths;
			node->material->appendTexturePaths(paths);
			// Overwritten by each textured material, so the first path of the last one visited is
			// used. Any path will do, as the expectation is worked out from the sets.
			if(!paths.empty())
				used = *paths.begin();
			materials.push_back({ node, paths });
		}
	ASSERT_FALSE(used.empty());
	// With a single material the test could not tell marking the right ones from marking them all.
	ASSERT_GT(materials.size(), 1u);
	// Loading may leave dirty flags set; they are cleared so that a set bit must come from the
	// signal.
	const auto clearFlags = [&] {
		for(auto& m : materials)
			m.first->setDirtyFlags(0);
	};

	// Names the same file in another way: "dir/a.png" becomes "dir/./a.png". The paths are
	// compared as text, so this spelling must mark nothing.
	const std::string other_spelling = FileUtils::getDirectory(used) + "/./" + FileUtils::getFilename(used);
	clearFlags();
	emit UIMaterialWindowManager::getInstance()->resourceInvalidated(other_spelling);
	for(auto& m : materials)
		EXPECT_EQ(0u, m.first->getDirtyFlags() & 1) << m.first->getName().str();

	emit UIMaterialWindowManager::getInstance()->resourceInvalidated(used);
	// A material that names the path must have bit 1 set and all others must have it clear, so
	// marking too many fails as well as marking too few.
	for(auto& m : materials)
		EXPECT_EQ(m.second.count(used) ? 1u : 0u, m.first->getDirtyFlags() & 1) << m.first->getName().str();
	clearFlags();
}

// About shows the open scene's metadata, or says there is none.
TEST_F(MainWindowActionsTest, AboutShowsTheScenesMetadata)
{
	std::unique_ptr<MainWindow> w = makeWindow({});
	// Opens the About dialog, gathers the HTML of its text browsers and closes it again. `text`
	// may be captured by reference because the trigger does not return before the dialog is
	// closed.
	const auto aboutText = [&] {
		QString text;
		onNextDialog<QDialog>([&](QDialog* dialog) {
			for(QTextBrowser* browser : dialog->findChildren<QTextBrowser*>())
				text += browser->toHtml();
			dialog->reject();
		});
		w->actionAbout->trigger();
		// Undoes percent encoding in the HTML, so that "Author:%20Nobody" would also be found as
		// "Author: Nobody".
		return QUrl::fromPercentEncoding(text.toUtf8());
	};
	// The streamed call opens the dialog a second time, but it is evaluated only when the check
	// fails.
	EXPECT_TRUE(aboutText().contains("No scene metadata.")) << aboutText().toStdString();

	w->openFile(panel_scene, false, "");
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped; }));
	// Fetched once and kept, so that the check and its failure message show the same text.
	const QString text = aboutText();
	EXPECT_TRUE(text.contains("Author: Nobody")) << text.toStdString();
}

// A click on the empty view asks for a file to open, while Open is offered.
TEST_F(MainWindowActionsTest, ClickOnTheEmptyViewOpens)
{
	ModalBoxAnswerer boxes;
	GuiTest::ScriptedFileDialogs dialogs;
	std::unique_ptr<MainWindow> w = makeWindow({});
	// An empty answer stands for a cancelled dialog, so nothing is loaded and the view is still
	// empty for the second click.
	dialogs.queueOpen(QString()); // cancelled
	emit w->viewport->graphicsView->mouseReleasedSignal();
	ASSERT_EQ(1u, dialogs.open_asked.size());
	EXPECT_EQ(QString("Open scene, material, queue, mesh or image..."), dialogs.open_asked[0].caption);

	// The count stays at 1: with the action disabled, the same click must not ask again.
	w->actionOpen->setEnabled(false);
	emit w->viewport->graphicsView->mouseReleasedSignal();
	EXPECT_EQ(1u, dialogs.open_asked.size());
}

// What shows the open scene follows it to the next: the OpenGL preview, shown once, draws the
// new scene; the Attributes dock and the editor windows keep nothing of the closed one. The
// texture editor shows the image's thumbnail and facts.
TEST_F(MainWindowActionsTest, ThePreviewTheAttributesAndTheEditorsFollowTheOpenScene)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = loadedWindow(boxes, gallery_scene);
	w->glDockWidget->show();
	VeltraGlWidget* preview = w->gl_widget;
	ASSERT_NE(nullptr, preview);
	const bool draws = preview->opengl_engine.nonNull() && preview->opengl_engine->initialised_ok;
	if(draws)
	{
		// The dock was first shown after the scene had been opened, so the preview has to pick up
		// a scene whose loading it did not witness.
		EXPECT_TRUE(waitUntil([&] { return preview->root.ptr() == w->current_scene_nodes.root.ptr(); })) << "shown once, it loads the open scene";
	}

	// Looked up by name in the UID table. The reference is kept for the rest of the test, as the
	// node is used for the editor and for the selection below.
	Veltra::SceneNodeRef textured;
	for(const auto& entry : w->current_scene_nodes.root->getUIDTable())
		if(entry.second->getName().str() == "Diffuse textured")
			textured = entry.second;
	ASSERT_TRUE(textured.nonNull());
	UIMaterialWindowManager* manager = UIMaterialWindowManager::getInstance();
	UINodeRef ui_node = manager->getOrCreateUINode(textured);
	UIMaterial* ui = dynamic_cast<UIMaterial*>(ui_node.ptr());
	ASSERT_TRUE(ui && ui->colour.nonNull() && ui->colour->texture.nonNull());
	// A QPointer turns null when the dialog is deleted, so it can still be asked after the scene
	// change, whether the window was destroyed or merely hidden.
	QPointer<TextureEditorDialog> editor = manager->openTextureEditor(ui->colour->texture, w.get(), ChannelColour, textured->getUID(), UIParamUnits());
	ASSERT_TRUE(editor);
	// The image is loaded here independently, so the size shown by the editor is compared with the
	// file itself and not with numbers written into the test.
	const QImage checker(QString::fromStdString(FileUtils::join(FileUtils::getDirectory(gallery_scene), "textures/checker.png")));
	ASSERT_FALSE(checker.isNull());
	EXPECT_FALSE(editor->textureControl->texturePreview->pixmap(Qt::ReturnByValue).isNull()) << "the thumbnail";
	EXPECT_EQ(QString::number(checker.width()), editor->textureControl->widthLabel->text());
	EXPECT_EQ(QString::number(checker.height()), editor->textureControl->heightLabel->text());
	// Gives the Attributes dock an editor for a node of the old scene; without it the check for an
	// empty dock below would hold from the start.
	GuiTest::invokeSlot(w.get(), "onSelectedNodeChanged", Q_ARG(Veltra::SceneNodeRef, textured));
	ASSERT_NE(nullptr, w->propertyEditor->currentEditor());

	w->openFileOSX(QString::fromStdString(cornell_box));
	// The state is Stopped already for the old scene, so waiting for it alone would end at once.
	// The path of the current queue item shows that the new scene has taken over.
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped && w->render_queue.getCurrentItem() &&
		w->render_queue.getCurrentItem()->scene_path == cornell_box; })) << boxes.summary();
	EXPECT_TRUE(manager->textureEditors().isEmpty());
	EXPECT_TRUE(editor.isNull() || !editor->isVisible()) << "the editor window of the closed scene is closed";
	EXPECT_EQ(nullptr, w->propertyEditor->currentEditor());
	EXPECT_EQ(QString("Attributes"), w->attributeManagerDockWidget->windowTitle());
	EXPECT_EQ(preview, w->gl_widget);
	if(draws)
	{
		ASSERT_TRUE(waitUntil([&] { return preview->root.ptr() == w->current_scene_nodes.root.ptr(); }));
		// Both parts are needed: before the loading starts the two counts can both be zero and
		// thus equal, and the object list shows that something has arrived.
		ASSERT_TRUE(waitUntil([&] { return preview->num_meshes_loaded == preview->loading_mesh_uids.size() && !preview->model_objects.empty(); }))
			<< preview->model_objects.size() << " objects, " << preview->loading_mesh_uids.size() << " meshes loading";
		// Drawn as it came in, without a resize of the dock to ask for it.
		EXPECT_TRUE(waitUntil([&] { return !preview->needs_redraw; })) << "the loaded scene waits for a repaint";

		// A colour edit of the red wall reaches the preview's material, and is drawn.
		Veltra::SceneNodeRef red;
		for(const auto& entry : w->current_scene_nodes.root->getUIDTable())
			if(entry.second->getName().str() == "Red")
				red = entry.second;
		ASSERT_TRUE(red.nonNull());
		// Finds the colour that the engine holds for the material by its UID. If no object uses
		// it, the result has equal red and blue, so both the check before the edit and the one
		// after it fail.
		const auto wallColour = [&] {
			for(const OpenGLSceneObjectRef& object : preview->opengl_engine->active_scene->objects)
				for(const OpenGLMaterial& m : object->materials)
					if(m.material_uid == red->getUID().value())
						return m.albedo_colour;
			return Colour3f(-1, -1, -1);
		};
		// Fixes the starting point: more red than blue. The edit turns this round, so the later
		// check cannot pass on the old colour.
		ASSERT_GT(wallColour().r, wallColour().b);
		UINodeRef red_ui_node = manager->getOrCreateUINode(red);
		UIMaterial* red_ui = dynamic_cast<UIMaterial*>(red_ui_node.ptr());
		ASSERT_TRUE(red_ui && red_ui->colour.nonNull());
		// Changes the colour in the UI's copy of the material and marks it dirty by hand, as no
		// control is operated here. The scene node itself is not touched; it is the nodeChanged
		// call that has to carry the edit over.
		red_ui->colour->spectrum->kind = Veltra::Spectrum::RGBSpectrumType;
		red_ui->colour->spectrum->rgbBeforeSplit = Reference<Veltra::RGBSpectrum>();
		red_ui->colour->spectrum->rgb = new Veltra::RGBSpectrum(0.05, 0.1, 0.8, 1.0);
		red_ui->colour->spectrum->rgbGain = 1;
		red_ui->dirtyFlags = 1;
		GuiTest::invokeSlot(w.get(), "nodeChanged", Q_ARG(Veltra::SceneNodeRef, red));
		// Checked without waiting, so the new colour has to be in the engine's material when the
		// slot returns; just the drawing may come later.
		EXPECT_LT(wallColour().r, wallColour().b) << "the preview keeps the old colour";
		EXPECT_TRUE(waitUntil([&] { return !preview->needs_redraw; }));

		// The box's walls and blocks, not one colour of an empty view.
		preview->updateGL();
		const QImage frame = preview->grabFrameBuffer();
		ASSERT_FALSE(frame.isNull());
		// Samples every fourth pixel in both directions and drops the alpha byte, so pixels that
		// differ just in alpha count as one colour. More than two colours are required, since an
		// empty view with one background would give fewer.
		std::set<QRgb> colours;
		for(int y = 0; y < frame.height(); y += 4)
			for(int x = 0; x < frame.width(); x += 4)
				colours.insert(frame.pixel(x, y) & 0xffffff);
		EXPECT_GT(colours.size(), 2u);
	}
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}
