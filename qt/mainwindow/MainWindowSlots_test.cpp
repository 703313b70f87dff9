// The main window's own meta-object table and the slots that consist of a few statements over
// the window's state: replacing the scene (what is asked, the action and path recorded, what a
// refusal leaves), render control from the image view, the camera-target pick, new scene nodes,
// the copies and the zoom steps. A recording renderer stands in for a render where one is needed.
#include "qt/mainwindow/MainWindow.h"

#include "qt/materialdb/LocalMaterialDBWidget.h"
#include "qt/panels/RenderSettingsWidget.h"
#include "qt/mainwindow/RenderViewport.h"
#include "qt/panels/SceneGraphWidget.h"
#include "qt/preview/VeltraGlWidget.h"
#include "qt/mainwindow/VeltraGraphicsView.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/MainWindowTestUtils.h"

#include "render/drivers/DriverMessages.h"
#include "render/drivers/NonNetworkDriverMessages.h"
#include "render/integrators/MasterBuffer.h"
#include "sdk_client/RenderBuffer.h"
#include "render/integrators/RenderThreadMessages.h"
#include "sdk/SceneNode.h"
#include "sdk_client/Renderer.h"

#include <QApplication>
#include <QClipboard>
#include <QGraphicsPixmapItem>
#include <QImage>
#include <QMenu>
#include <QMetaMethod>
#include <QPushButton>
#include <QSettings>
#include <QSlider>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

using GuiTest::ModalBoxAnswerer;
using GuiTest::RecordingRenderer;
using GuiTest::makeWindow;
using GuiTest::smallSettings;
using GuiTest::waitUntil;

namespace
{

const std::string cornell_box = VELTRA_SOURCE_DIR "/examples/cornell_box.vls";

// What the window posted to its render, one word or two each.
std::vector<std::string> describe(const std::vector<ThreadMessageRef>& messages)
{
	std::vector<std::string> words;
	for(const ThreadMessageRef& m : messages)
	{
		const ThreadMessage* p = m.getPointer();
		if(const RenderControlMessage* c = dynamic_cast<const RenderControlMessage*>(p))
			words.push_back(c->code == RenderControlMessage::Pause ? "pause" : c->code == RenderControlMessage::Stop ? "stop"
				: c->code == RenderControlMessage::Resume ? "resume" : "control " + std::to_string(c->code));
		else if(dynamic_cast<const CancelBuildSceneMessage*>(p))
			words.push_back("cancel build");
		else if(dynamic_cast<const StartRenderingMessage*>(p))
			words.push_back("start");
		else if(dynamic_cast<const UpdateNodeMessage*>(p))
			words.push_back("update");
		else if(dynamic_cast<const TraceRayThroughPixelMessage*>(p))
			words.push_back("trace");
		else if(dynamic_cast<const EnableNetworkRenderingMessage*>(p))
			words.push_back("network on");
		else if(dynamic_cast<const DisableNetworkRenderingMessage*>(p))
			words.push_back("network off");
		else
			words.push_back(p->debugName());
	}
	return words;
}

void copyScene(const std::string& path)
{
	std::ofstream(path, std::ios::binary) << GuiTest::readFile(cornell_box);
}

// QObject::receivers is protected; its member pointer named through a subclass is not.
struct ReceiverCount : QObject
{
	static int of(const QObject* sender, const char* signal)
	{
		int (QObject::*count)(const char*) const = &ReceiverCount::receivers;
		return (sender->*count)(signal);
	}
};

class MainWindowSlotsTest : public testing::Test
{
protected:
	void SetUp() override
	{
		QSettings("Brusk Technologies", "Veltra Renderer").clear();
		qRegisterMetaType<Veltra::SceneNodeRef>("Veltra::SceneNodeRef");
	}

	// A window with the scene at path loaded and not rendering.
	std::unique_ptr<MainWindow> loadedWindow(ModalBoxAnswerer& boxes, const std::string& path = cornell_box)
	{
		std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, 1000000) });
		w->openFile(path, false, "");
		EXPECT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped && w->current_scene_nodes.root.nonNull(); }))
			<< boxes.summary();
		return w;
	}
};

} // namespace


TEST(MainWindowSlots, TheMetaObjectTable)
{
	const std::vector<std::string> expected = {
		"sig public resolutionChanged(int,int)",
		"sig public nodeUpdated(Veltra::SceneNodeRef)",
		"slot public openFileOSX(QString)",
		"slot private timerFired()",
		"slot private startToneMappingWithDenoising()",
		"slot private on_actionOpen_triggered()",
		"slot private on_actionClose_triggered()",
		"slot private on_actionCopy_triggered()",
		"slot private on_actionCopy_Selection_triggered()",
		"slot private on_actionSave_Scene_triggered()",
		"slot private on_actionSave_As_triggered()",
		"slot private on_actionSave_Queue_triggered()",
		"slot private on_actionResume_Render_from_VLI_triggered()",
		"slot private on_actionReload_triggered()",
		"slot private on_actionExit_triggered()",
		"slot private on_actionRender_triggered()",
		"slot private on_actionPause_triggered()",
		"slot private on_actionSaveImage_triggered()",
		"slot private on_actionSaveUntonemappedImage_triggered()",
		"slot private on_actionSaveLayersAndChannels_triggered()",
		"slot private on_actionSave_VLI_for_resuming_triggered()",
		"slot private on_actionPack_Veltra_Scene_triggered()",
		"slot private on_actionUnpack_Veltra_Scene_triggered()",
		"slot private on_actionShow_Scene_File_triggered()",
		"slot private on_actionShow_Render_Folder_triggered()",
		"slot private on_actionUpdate_Image_triggered()",
		"slot private on_actionAbout_triggered()",
		"slot private on_actionShowOptionsDialog_triggered()",
		"slot private on_actionReset_Layout_triggered()",
		"slot private on_actionNetwork_Render_triggered()",
		"slot private on_actionZoom_In_triggered()",
		"slot private on_actionZoom_Out_triggered()",
		"slot private on_actionPickInfo_triggered()",
		"slot private on_actionRegion_Render_triggered()",
		"slot private on_actionPick_Material_triggered()",
		"slot private on_actionStart_Slave_triggered()",
		"slot private on_actionPick_Object_triggered()",
		"slot private on_actionNew_Material_triggered()",
		"slot private on_actionNew_Medium_triggered()",
		"slot private on_actionNew_Section_Plane_triggered()",
		"slot private recentFileSlot()",
		"slot private nodeChanged(Veltra::SceneNodeRef)",
		"slot private nodeRemoved()",
		"slot private onSelectedNodeChanged(Veltra::SceneNodeRef)",
		"slot private nodeAdded(Veltra::SceneNodeRef)",
		"slot private onOpenGLWidgetShow()",
		"slot private onOpenGLWidgetLoadingFinished()",
		"slot private on_actionLocal_Material_Database_triggered()",
		"slot private on_actionOnline_Material_Database_triggered()",
		"slot private on_actionNew_Material_2_triggered()",
		"slot private on_actionNew_Scene_triggered()",
		"slot private on_actionImport_Model_triggered()",
		"slot private on_actionUpload_Material_triggered()",
		"slot private openDownloadedMaterial(std::string)",
		"slot private focusTextFilter()",
		"slot private on_actionPaint_Material_triggered()",
		"slot private showAvailableToolsForNode(Veltra::SceneNodeRef)",
		"slot private addMaterialToScene(std::string)",
		"slot private on_actionImport_Material_triggered()",
		"slot private on_actionShow_Materials_Folder_triggered()",
		"slot private on_actionShowLastSavedImage_triggered()",
		"slot private on_cancelSceneBuilding_clicked()",
		"slot private onGraphicsViewMouseRelease()",
		"slot private onGraphicsViewSpaceBarPressedSignal()",
		"slot private onGraphicsViewCamTargetPointPicked(double,double)",
		"slot private onGraphicsViewRenderRegionSelectionChanged(bool)",
		"slot private onGraphicsViewSelectionToolCancelled()",
		"slot private onGLDockWidgetVisibilityChanged(bool)",
		"slot private resourceInvalidated(std::string)",
		"slot private on_actionMissing_Assets_triggered()",
		"slot private loadCurrentTheme()",
		"slot private changeEvent(QEvent*)",
		"slot private delayedUIUpdateSlot()",
		"slot private onRenderChannelChanged(QString)",
		"slot private onPreviewSceneChanged(QString)",
		"slot private onRenderChannelsChanged()",
		"slot private activateWhitePointPickerTool()",
		"slot private on_settingsWidget_soloLayerChanged(int)",
		"slot private on_settingsWidget_updateLightLayerThumbnails()",
		"slot private on_settingsWidget_changeCurrentScene(RenderQueueItem*)",
		"slot private on_settingsWidget_haltConditionsChanged()",
		"slot private onBackgroundModeStateChanged(int)",
		"slot private restartRenderProcess()",
		"slot private restartRenderWithChangedRenderBuffer()",
		"slot private setRealtime(bool)",
		"slot private updateImage()",
		"slot private cameraControllerChanged(bool)",
		"slot private onCameraManipulationStarted()",
		"slot private onCameraManipulationEnded()",
		"slot private tracePointOnImage(double,double,PickerMode)",
		"slot private pickFromGLWidget(Vec3d,Vec3d,PickerMode)",
		"slot private setWheelFiltering(QWidget*)",
	};
	EXPECT_EQ(2u + 90u, expected.size());
	EXPECT_EQ(expected, GuiTest::declaredMethods(MainWindow::staticMetaObject));
}

// The form base answers its own class name; every slot named after a form object and one of its
// signals is connected to it by name, exactly once.
TEST_F(MainWindowSlotsTest, TheFormBaseAndTheConnectionsByName)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({});
	MainWindow* window = w.get();
	EXPECT_EQ(static_cast<void*>(static_cast<Ui::MainWindow*>(window)), window->qt_metacast("Ui::MainWindow"));
	EXPECT_NE(static_cast<void*>(window), window->qt_metacast("Ui::MainWindow")); // the second base, not the object
	EXPECT_EQ(static_cast<void*>(window), window->qt_metacast("MainWindow"));
	EXPECT_EQ(static_cast<void*>(static_cast<QMainWindow*>(window)), window->qt_metacast("QMainWindow"));
	EXPECT_EQ(nullptr, window->qt_metacast("RenderViewport"));

	const QMetaObject& mo = MainWindow::staticMetaObject;
	int by_name = 0;
	for(int i = mo.methodOffset(); i < mo.methodCount(); ++i)
	{
		const QMetaMethod slot = mo.method(i);
		const QByteArray name = slot.name();
		if(!name.startsWith("on_"))
			continue;
		++by_name;
		const int split = name.lastIndexOf('_');
		const QByteArray object_name = name.mid(3, split - 3), signal_name = name.mid(split + 1);
		QObject* sender = window->findChild<QObject*>(QString::fromLatin1(object_name));
		ASSERT_TRUE(sender) << name.constData();
		QMetaMethod signal;
		for(int j = 0; j < sender->metaObject()->methodCount() && !signal.isValid(); ++j)
			if(sender->metaObject()->method(j).methodType() == QMetaMethod::Signal && sender->metaObject()->method(j).name() == signal_name)
				signal = sender->metaObject()->method(j);
		ASSERT_TRUE(signal.isValid()) << name.constData();
		// The connections from that signal to this slot: those that go with the slot's disconnection.
		const QByteArray signal_text = "2" + signal.methodSignature(), slot_text = "1" + slot.methodSignature();
		const int before = ReceiverCount::of(sender, signal_text.constData());
		QObject::disconnect(sender, signal_text.constData(), window, slot_text.constData());
		EXPECT_EQ(1, before - ReceiverCount::of(sender, signal_text.constData())) << name.constData();
	}
	EXPECT_EQ(51, by_name);
}

namespace
{

enum Slot
{
	Close,
	Reload,
	RecentFile,
	DownloadedMaterial,
	NewMaterial,
	NewScene,
	QueueSwitch
};

const char* const slot_names[] = { "Close", "Reload", "recent file", "downloaded material", "New Material", "New Scene", "queue switch" };

struct ShownState
{
	const char* what;
	bool image; // an opened image, else the scene open.vls
	int queue;  // items: open.vls (current) and then other.vls
	bool rendering, modified, ask;
};

const ShownState shown_states[] = {
	{ "an image", true, 0, false, false, true },
	{ "an image with a queue item", true, 1, false, false, true },
	{ "a scene", false, 1, false, false, true },
	{ "an edited scene", false, 1, false, true, true },
	{ "an edited scene, not asking", false, 1, false, true, false },
	{ "a rendering scene", false, 1, true, false, true },
	{ "a rendering queue of two", false, 2, true, false, true },
	{ "an edited rendering queue of two", false, 2, true, true, true },
	{ "a rendering queue of two, not asking", false, 2, true, false, false },
	{ "a queue of two", false, 2, false, false, true },
};

enum Question
{
	NoQuestion,
	SaveQuestion,
	CloseQuestion
};

struct Answer
{
	QMessageBox::StandardButton button;
	bool agrees;
};

const char* const save_question = "Do you want to save the scene before closing?";

} // namespace

// Each scene-replacing slot over the states that decide its question: the question asked (the
// modified flag still set while it is asked), then either the pending action and path recorded
// with the close begun (an image by itself, a scene with its queue) and the modified flag
// cleared, or after a refusal everything as it was, the render still running, and only Close's
// window title refreshed.
TEST_F(MainWindowSlotsTest, SceneReplacingSlotsAskThenRecordTheirActionOrChangeNothing)
{
	GuiTest::TempDir tmp;
	const std::string open = tmp.file("open.vls"), other = tmp.file("other.vls"), picture = tmp.file("picture.png");
	copyScene(open);
	copyScene(other);
	QImage image(8, 6, QImage::Format_RGB32);
	image.fill(qRgb(40, 80, 120));
	ASSERT_TRUE(image.save(QString::fromStdString(picture)));
	const QString untouched = "(untouched)";

	int cases = 0;
	for(int slot = Close; slot <= QueueSwitch; ++slot)
		for(const ShownState& state : shown_states)
		{
			if(slot == QueueSwitch && (state.image || state.queue < 2))
				continue;
			// The question to expect: none while an image is shown (the queue switch asks
			// all the same), none without ask_on_scene_close, else the save question for edits
			// of the current scene, else the close question while rendering.
			Question question = NoQuestion;
			if((!state.image || slot == QueueSwitch) && state.ask)
				question = state.modified && state.queue > 0 ? SaveQuestion : state.rendering ? CloseQuestion : NoQuestion;
			std::vector<Answer> answers;
			if(question == SaveQuestion)
				// Save writes the scene to its own file (no name is asked: it has one), then closes.
				answers = { { QMessageBox::Yes, true }, { QMessageBox::No, true }, { QMessageBox::Cancel, false } };
			else if(question == CloseQuestion)
				answers = { { QMessageBox::Close, true }, { QMessageBox::Cancel, false } };
			else
				answers = { { QMessageBox::Ok, true } };

			for(const Answer& answer : answers)
			{
				const std::string what = std::string(slot_names[slot]) + " with " + state.what + ", answer " + std::to_string(answer.button);
				++cases;
				QSettings("Brusk Technologies", "Veltra Renderer").setValue("ask_on_scene_close", state.ask);
				ModalBoxAnswerer boxes({ answer.button }, ModalBoxAnswerer::NextBoxOnly);
				GuiTest::ScriptedFileDialogs dialogs;
				std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, 1000000) });
				if(state.image)
				{
					w->openFile(picture, false, "");
					ASSERT_EQ(MainWindow::ShowingImage, w->render_state) << what;
				}
				else
				{
					w->openFile(open, false, "");
					ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped; })) << what << "\n" << boxes.summary();
				}
				if(state.queue > 0 && state.image)
					w->render_queue.appendItem(RenderQueueItem(open, 0));
				if(state.queue > 1)
					w->render_queue.appendItem(RenderQueueItem(other, 0));
				ASSERT_EQ((size_t)state.queue, w->render_queue.size()) << what;
				std::unique_ptr<RecordingRenderer> render;
				if(state.rendering)
				{
					render.reset(new RecordingRenderer(*w));
					w->setRenderState(MainWindow::Rendering);
				}
				w->current_scene_nodes.materialMode = state.modified;
				w->addRecentFile(QString::fromStdString(other));
				w->updateRecentFilesMenu();
				w->recent_files_changed = false; // no second rebuild while the question is open
				RenderQueueItem* const current = w->render_queue.getCurrentItem();
				RenderQueueItem* const chosen = state.queue > 1 ? &w->render_queue.items.back() : nullptr;

				w->close_reason = -1;
				w->path_to_open = untouched;
				w->queue_item_to_open = nullptr;
				w->setWindowTitle("stale title");
				const int state_before = w->render_state;
				bool modified_while_asked = false;
				boxes.answerNext([&](QWidget*) { modified_while_asked = w->current_scene_nodes.materialMode; });

				switch(slot)
				{
				case Close: GuiTest::invokeSlot(w.get(), "on_actionClose_triggered"); break;
				case Reload: GuiTest::invokeSlot(w.get(), "on_actionReload_triggered"); break;
				case RecentFile: w->menuRecent_Scenes->actions().value(0)->trigger(); break;
				case DownloadedMaterial: emit w->local_material_db_dialog->openMaterial(other); break;
				case NewMaterial: GuiTest::invokeSlot(w.get(), "on_actionNew_Material_2_triggered"); break;
				case NewScene: GuiTest::invokeSlot(w.get(), "on_actionNew_Scene_triggered"); break;
				case QueueSwitch: emit w->settingsWidget->changeCurrentScene(chosen); break;
				}

				// The question.
				if(question == NoQuestion)
					EXPECT_TRUE(boxes.boxes().empty()) << what << "\n" << boxes.summary();
				else
				{
					ASSERT_EQ(1u, boxes.boxes().size()) << what << "\n" << boxes.summary();
					const QString text = boxes.boxes()[0].text;
					if(question == SaveQuestion)
						EXPECT_TRUE(text.startsWith(save_question)) << what << ": " << text.toStdString();
					else
						EXPECT_TRUE(text.startsWith(state.queue < 2 ? "Do you want to close this scene?" : "Do you want to close this scene and clear the queue?"))
							<< what << ": " << text.toStdString();
					EXPECT_EQ(state.modified, modified_while_asked) << what;
					EXPECT_TRUE(dialogs.save_asked.empty()) << what;
				}

				const std::vector<std::string> posted = render ? describe(render->takePosted()) : std::vector<std::string>();
				const bool acts = answer.agrees && !(slot == Reload && state.queue == 0);
				if(!acts)
				{
					EXPECT_EQ(state_before, w->render_state) << what;
					EXPECT_EQ(-1, w->close_reason) << what;
					EXPECT_EQ(untouched, w->path_to_open) << what;
					EXPECT_EQ(nullptr, w->queue_item_to_open) << what;
					EXPECT_EQ(state.modified, w->current_scene_nodes.materialMode) << what;
					EXPECT_EQ((size_t)state.queue, w->render_queue.size()) << what;
					EXPECT_EQ(current, w->render_queue.getCurrentItem()) << what;
					EXPECT_TRUE(posted.empty()) << what << ": " << ::testing::PrintToString(posted);
					if(render)
					{
						EXPECT_EQ(render->renderer, w->renderer) << what;
					}
					// Close refreshes the title even when refused; the others leave it.
					const QString title = slot == Close && !state.image
						? QString::fromStdString(open + (state.modified ? "*" : "") + " - Veltra Renderer")
						: QString("stale title");
					EXPECT_EQ(title, w->windowTitle()) << what;
					continue;
				}

				// The request: the action, its path or item, and the close under way.
				const int action = slot == Close ? MainWindow::CloseOnly : slot == NewMaterial ? MainWindow::NewMaterial
					: slot == NewScene ? MainWindow::NewScene : slot == QueueSwitch ? MainWindow::ChosenQueueItem : MainWindow::OpenPath;
				EXPECT_EQ(action, w->close_reason) << what;
				const QString path = slot == Reload ? QString::fromStdString(open)
					: slot == RecentFile || slot == DownloadedMaterial ? QString::fromStdString(other) : untouched;
				EXPECT_EQ(path, w->path_to_open) << what;
				EXPECT_EQ(slot == QueueSwitch ? chosen : nullptr, w->queue_item_to_open) << what;
				EXPECT_EQ(MainWindow::ClosingScene, w->render_state) << what;
				if(state.rendering)
				{
					EXPECT_NE(posted.end(), std::find(posted.begin(), posted.end(), "stop")) << what << ": " << ::testing::PrintToString(posted);
				}
				if(slot == QueueSwitch)
				{
					// The queue stays, the current item (not done) is "Not Finished", the flag untouched
					// but by the save that Yes finished before the close.
					EXPECT_EQ(2u, w->render_queue.size()) << what;
					EXPECT_EQ(RenderQueueItem::Status_Queued, current->status) << what;
					EXPECT_EQ("Not Finished", current->status_text) << what;
					EXPECT_EQ(state.modified && answer.button != QMessageBox::Yes, w->current_scene_nodes.materialMode) << what;
					continue;
				}
				EXPECT_FALSE(w->current_scene_nodes.materialMode) << what;
				// A scene goes with its queue; an opened image goes by itself.
				EXPECT_EQ(state.image ? (size_t)state.queue : 0u, w->render_queue.size()) << what;
				const QString title = state.image && state.queue > 0 ? QString::fromStdString(open + " - Veltra Renderer") : QString("Veltra Renderer");
				EXPECT_EQ(title, w->windowTitle()) << what;
			}
		}
	EXPECT_EQ(6 * 18 + 8 - 13, cases); // the 13 save questions have no cancelled Save As: the scene has its file
}

// Choosing the current item again, or no item, asks nothing and changes nothing; an item that
// is done keeps its status when another is chosen.
TEST_F(MainWindowSlotsTest, TheQueueSwitchIgnoresTheCurrentItemAndKeepsADoneOnesStatus)
{
	GuiTest::TempDir tmp;
	const std::string open = tmp.file("open.vls"), other = tmp.file("other.vls");
	copyScene(open);
	copyScene(other);
	ModalBoxAnswerer boxes({ QMessageBox::Close });
	std::unique_ptr<MainWindow> w = loadedWindow(boxes, open);
	w->render_queue.appendItem(RenderQueueItem(other, 0));
	RenderQueueItem* current = w->render_queue.getCurrentItem();
	w->close_reason = -1;
	emit w->settingsWidget->changeCurrentScene(current);
	emit w->settingsWidget->changeCurrentScene(nullptr);
	EXPECT_EQ(-1, w->close_reason);
	EXPECT_EQ(MainWindow::Stopped, w->render_state);
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();

	current->setStatus(RenderQueueItem::Status_Finished, "Success");
	emit w->settingsWidget->changeCurrentScene(&w->render_queue.items.back());
	EXPECT_EQ(MainWindow::ChosenQueueItem, w->close_reason);
	EXPECT_EQ(RenderQueueItem::Status_Finished, current->status);
	EXPECT_EQ("Success", current->status_text);
	// The chosen item opens once the close is done.
	ASSERT_TRUE(waitUntil([&] { return w->render_queue.getCurrentItem() && w->render_queue.getCurrentItem()->scene_path == other &&
		(w->render_state == MainWindow::Rendering || w->render_state == MainWindow::BuildingScene || w->render_state == MainWindow::LoadingTextures); }))
		<< w->render_state << "\n" << boxes.summary();
	w->stopRender();
}

// The space bar over the render states: stopped starts a render, rendering pauses, paused
// resumes, every other state and an empty queue do nothing.
TEST_F(MainWindowSlotsTest, TheSpaceBarStartsPausesOrResumesByTheRenderState)
{
	struct Row
	{
		int state;
		bool queue;
		const char* effect; // "start", "pause", "resume" or "" (nothing)
	};
	const Row rows[] = {
		{ MainWindow::Rendering, true, "pause" },
		{ MainWindow::Paused, true, "resume" },
		{ MainWindow::Stopped, true, "start" },
		{ MainWindow::NoScene, true, "" },
		{ MainWindow::LoadingScene, true, "" },
		{ MainWindow::LoadingTextures, true, "" },
		{ MainWindow::BuildingScene, true, "" },
		{ MainWindow::ClosingScene, true, "" },
		{ MainWindow::ShowingImage, true, "" },
		{ MainWindow::Saving, true, "" },
		{ MainWindow::Rendering, false, "" },
		{ MainWindow::Paused, false, "" },
		{ MainWindow::Stopped, false, "" },
	};
	ModalBoxAnswerer boxes;
	for(const Row& row : rows)
	{
		const std::string what = "state " + std::to_string(row.state) + (row.queue ? "" : ", empty queue");
		std::unique_ptr<MainWindow> w = loadedWindow(boxes);
		RecordingRenderer render(*w);
		if(!row.queue)
			w->render_queue.clear();
		w->render_state = row.state;
		emit w->viewport->graphicsView->spaceBarPressedSignal();
		const std::string effect = row.effect;
		if(effect == "start")
		{
			// A new render of its own replaces the recording one.
			EXPECT_NE(render.renderer, w->renderer) << what;
			EXPECT_NE(MainWindow::Stopped, w->render_state) << what;
			EXPECT_TRUE(describe(render.takePosted()).empty()) << what;
			w->stopRender();
			continue;
		}
		EXPECT_EQ(render.renderer, w->renderer) << what;
		const std::vector<std::string> posted = describe(render.takePosted());
		if(effect == "pause")
		{
			EXPECT_EQ(std::vector<std::string>({ "pause" }), posted) << what;
			EXPECT_EQ(MainWindow::Paused, w->render_state) << what;
		}
		else if(effect == "resume")
		{
			EXPECT_EQ(std::vector<std::string>({ "resume" }), posted) << what;
			EXPECT_EQ(MainWindow::Rendering, w->render_state) << what;
		}
		else
		{
			EXPECT_TRUE(posted.empty()) << what << ": " << ::testing::PrintToString(posted);
			EXPECT_EQ(row.state, w->render_state) << what;
		}
	}
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

// A released click: nothing over an opened image; with an empty queue the open dialog when Open
// is enabled; otherwise a render starts only from the start scene of a stopped render.
TEST_F(MainWindowSlotsTest, AReleasedClickOpensOrStartsByTheStateAndTheShownScene)
{
	enum Shown { StartScene, ImageScene, LogoScene };
	struct Row
	{
		const char* what;
		bool image, queue, open_enabled;
		int state;
		Shown shown;
		bool opens, starts;
	};
	const Row rows[] = {
		{ "start scene, stopped", false, true, true, MainWindow::Stopped, StartScene, false, true },
		{ "image scene, stopped", false, true, true, MainWindow::Stopped, ImageScene, false, false },
		{ "logo scene, stopped", false, true, true, MainWindow::Stopped, LogoScene, false, false },
		{ "start scene, paused", false, true, true, MainWindow::Paused, StartScene, false, false },
		{ "start scene, rendering", false, true, true, MainWindow::Rendering, StartScene, false, false },
		{ "start scene, building", false, true, true, MainWindow::BuildingScene, StartScene, false, false },
		{ "empty queue, Open enabled", false, false, true, MainWindow::Stopped, StartScene, true, false },
		{ "empty queue, Open disabled", false, false, false, MainWindow::Stopped, StartScene, false, false },
		{ "an opened image, empty queue", true, false, true, MainWindow::ShowingImage, ImageScene, false, false },
		{ "an opened image, a queue item", true, true, true, MainWindow::Stopped, StartScene, false, false },
	};
	GuiTest::TempDir tmp;
	const std::string picture = tmp.file("picture.png");
	QImage image(8, 6, QImage::Format_RGB32);
	image.fill(qRgb(40, 80, 120));
	ASSERT_TRUE(image.save(QString::fromStdString(picture)));
	ModalBoxAnswerer boxes;
	for(const Row& row : rows)
	{
		GuiTest::ScriptedFileDialogs dialogs;
		dialogs.queueOpen(""); // cancelled
		std::unique_ptr<MainWindow> w = loadedWindow(boxes);
		RecordingRenderer render(*w);
		if(row.image)
		{
			w->openImage(picture);
			ASSERT_TRUE(w->image_view.nonNull()) << row.what;
		}
		if(!row.queue)
			w->render_queue.clear();
		w->render_state = row.state;
		w->actionOpen->setEnabled(row.open_enabled);
		if(row.shown == StartScene)
			w->viewport->showClickToStartScene();
		else if(row.shown == ImageScene)
			w->viewport->showImageScene();
		else
			w->viewport->showLogoScene();

		emit w->viewport->graphicsView->mouseReleasedSignal();
		EXPECT_EQ(row.opens ? 1u : 0u, dialogs.open_asked.size()) << row.what;
		if(row.starts)
		{
			EXPECT_NE(render.renderer, w->renderer) << row.what;
			EXPECT_NE(MainWindow::Stopped, w->render_state) << row.what;
			w->stopRender();
		}
		else
		{
			EXPECT_EQ(render.renderer, w->renderer) << row.what;
			EXPECT_EQ(row.state, w->render_state) << row.what;
		}
		EXPECT_TRUE(describe(render.takePosted()).empty()) << row.what;
	}
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

// The camera-target pick over positions, margins and supersampling factors: the position with
// the margin truncated toward zero to an int, times the factor as an int, over the full layer
// size in single precision; the pending trace is the camera target. Without a renderer or a
// master buffer nothing is traced.
TEST_F(MainWindowSlotsTest, TheCameraTargetPickTracesTheBufferPixelOfThePosition)
{
	struct Row
	{
		double x, y;
		uint64_t margin, ss, layer_width, layer_height;
		float u, v;
	};
	const Row rows[] = {
		{ 10.7, 3.2, 4, 2, 48, 40, 28.0f / 48.0f, 14.0f / 40.0f },     // 14 x 2 / 48, 7 x 2 / 40
		{ 0.0, 0.0, 4, 1, 24, 24, 4.0f / 24.0f, 4.0f / 24.0f },
		{ 15.99, 15.99, 0, 1, 16, 16, 15.0f / 16.0f, 15.0f / 16.0f },  // no margin (a receiver)
		{ -4.5, -3.999, 4, 2, 48, 48, 0.0f, 0.0f },                    // -0.5 and 0.001 both truncate to 0
		{ -5.5, -7.25, 4, 3, 72, 60, -3.0f / 72.0f, -9.0f / 60.0f },   // toward zero: -1 and -3, not -2 and -4
		{ 7.5, 2.5, 2, 3, 3 * (20 + 4), 3 * (10 + 4), 27.0f / 72.0f, 12.0f / 42.0f },
		{ 99.9, 0.5, 4, 4, 4 * (100 + 8), 4 * (1 + 8), 412.0f / 432.0f, 16.0f / 36.0f },
		{ 1.0, 2.0, 1, 1, 3, 7, 2.0f / 3.0f, 3.0f / 7.0f },
	};
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = loadedWindow(boxes);
	VeltraGraphicsView* view = w->viewport->graphicsView;

	// No render yet: nothing.
	w->pending_pick_mode = -1;
	emit view->camTargetPointPicked(5, 5);
	EXPECT_EQ(-1, w->pending_pick_mode);

	RecordingRenderer render(*w);
	// A renderer without a buffer: nothing either.
	emit view->camTargetPointPicked(5, 5);
	EXPECT_EQ(-1, w->pending_pick_mode);
	EXPECT_TRUE(describe(render.takePosted()).empty());

	w->render_buffer_info = new Veltra::RenderBuffer(w->current_scene_nodes.root);
	MasterBuffer& mb = *w->render_buffer_info->masterBuffer;
	const uint64_t margin = mb.margin, ss = mb.superSampleFactor, layer_width = mb.layerWidth, layer_height = mb.layerHeight;
	for(const Row& row : rows)
	{
		const std::string what = "(" + std::to_string(row.x) + ", " + std::to_string(row.y) + ") margin " + std::to_string(row.margin) + " factor " +
			std::to_string(row.ss) + " layer " + std::to_string(row.layer_width) + " x " + std::to_string(row.layer_height);
		mb.margin = row.margin;
		mb.superSampleFactor = row.ss;
		mb.layerWidth = row.layer_width;
		mb.layerHeight = row.layer_height;
		w->pending_pick_mode = -1;
		emit view->camTargetPointPicked(row.x, row.y);
		EXPECT_EQ(MainWindow::PickCameraTarget, w->pending_pick_mode) << what;
		const std::vector<ThreadMessageRef> posted = render.takePosted();
		ASSERT_EQ(1u, posted.size()) << what;
		const TraceRayThroughPixelMessage* trace = dynamic_cast<const TraceRayThroughPixelMessage*>(posted[0].getPointer());
		ASSERT_TRUE(trace) << what << ": " << posted[0]->debugName();
		EXPECT_EQ(row.u, (float)trace->x) << what;
		EXPECT_EQ(row.v, (float)trace->y) << what;
	}

	mb.margin = margin;
	mb.superSampleFactor = ss;
	mb.layerWidth = layer_width;
	mb.layerHeight = layer_height;

	// Without a renderer, with the buffer: nothing.
	w->renderer = Reference<Veltra::Renderer>();
	w->pending_pick_mode = -1;
	emit view->camTargetPointPicked(5, 5);
	EXPECT_EQ(-1, w->pending_pick_mode);
	EXPECT_TRUE(describe(render.takePosted()).empty());
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

// Network rendering, the scene-build cancel control and the slave: what reaches the render, and a
// slave that does not start is not reported.
TEST_F(MainWindowSlotsTest, RenderControlsReachTheRenderOnlyWhileOneExists)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = loadedWindow(boxes);
	QPushButton* cancel = w->viewport->cancelSceneBuilding;

	// Without a render: only the check mark changes, and the cancel control hides.
	const bool network = w->actionNetwork_Render->isChecked();
	w->actionNetwork_Render->trigger();
	EXPECT_NE(network, w->actionNetwork_Render->isChecked());
	cancel->show();
	cancel->click();
	EXPECT_FALSE(cancel->isVisibleTo(w.get()));

	RecordingRenderer render(*w);
	// A render started without network rendering cannot serve other machines: the status line
	// says when it can, and nothing reaches the render.
	w->render_networked = false;
	w->actionNetwork_Render->setChecked(false);
	w->actionNetwork_Render->trigger(); // checked
	EXPECT_EQ("Network rendering starts with the next render: this render was started without it.", w->status_message);
	EXPECT_TRUE(render.takePosted().empty());

	// A render started as a network master: both reach it.
	w->render_networked = true;
	w->actionNetwork_Render->setChecked(false);
	w->actionNetwork_Render->trigger(); // checked
	w->actionNetwork_Render->trigger(); // unchecked
	cancel->show();
	cancel->click();
	EXPECT_FALSE(cancel->isVisibleTo(w.get()));
	EXPECT_EQ(std::vector<std::string>({ "network on", "network off", "cancel build" }), describe(render.takePosted()));

	QStringList started;
	const auto saved = MainWindow::detached_starter;
	MainWindow::detached_starter = [&](const QString& program, const QStringList& arguments) {
		started << program << arguments;
		return false; // it did not start
	};
	w->actionStart_Slave->trigger();
	MainWindow::detached_starter = saved;
	EXPECT_EQ(QStringList({ QCoreApplication::applicationFilePath(), "-n", "s" }), started);
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

// New material, medium and section plane: nothing without a scene; with one, named and selected,
// and only the section plane reaches the running render at once.
TEST_F(MainWindowSlotsTest, NewNodesAreNamedAndSelectedAndOnlyThePlaneReachesTheRender)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, 1000000) });
	const char* const new_node_slots[] = { "on_actionNew_Material_triggered", "on_actionNew_Medium_triggered", "on_actionNew_Section_Plane_triggered" };
	const QString title_before = w->attributeManagerDockWidget->windowTitle();
	for(const char* slot : new_node_slots)
		GuiTest::invokeSlot(w.get(), slot);
	EXPECT_TRUE(w->current_scene_nodes.root.isNull());
	EXPECT_EQ(title_before, w->attributeManagerDockWidget->windowTitle());

	w->openFile(cornell_box, false, "");
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped && w->current_scene_nodes.root.nonNull(); })) << boxes.summary();
	RecordingRenderer render(*w);
	w->setRenderState(MainWindow::Rendering);
	struct Case
	{
		const char* slot;
		const char* name;
		const char* type;
		std::vector<std::string> posted;
	};
	const Case cases[] = {
		{ "on_actionNew_Material_triggered", "New Material", "Material", {} },
		{ "on_actionNew_Medium_triggered", "New Medium", "Medium", {} },
		{ "on_actionNew_Section_Plane_triggered", "Section Plane", "Section Plane", { "update" } },
	};
	for(const Case& c : cases)
	{
		const size_t before = w->current_scene_nodes.root->getUIDTable().size();
		GuiTest::invokeSlot(w.get(), c.slot);
		ASSERT_EQ(before + 1, w->current_scene_nodes.root->getUIDTable().size()) << c.name;
		Veltra::SceneNodeRef added;
		for(const auto& entry : w->current_scene_nodes.root->getUIDTable())
			if(entry.second->getName().str() == c.name)
				added = entry.second;
		ASSERT_TRUE(added.nonNull()) << c.name;
		EXPECT_EQ(added->getUID(), w->sceneGraphWidget->selectedUID) << c.name;
		EXPECT_EQ(QString("Property Editor: %1 (%2)").arg(c.name, c.type), w->attributeManagerDockWidget->windowTitle());
		EXPECT_EQ(c.posted, describe(render.takePosted())) << c.name;
	}
	EXPECT_EQ(MainWindow::Rendering, w->render_state);
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

// Copy Selection puts exactly the selected rectangle of the image Copy puts on the clipboard,
// mapped from the view's scene into the image; a rectangle of negative area copies nothing; the
// zoom steps stop at the slider's ends.
TEST_F(MainWindowSlotsTest, CopySelectionCopiesTheMappedRectangleAndZoomStepsStopAtTheEnds)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = loadedWindow(boxes);
	RenderViewport& viewport = *w->viewport;
	QImage picture(40, 30, QImage::Format_ARGB32);
	for(int y = 0; y < picture.height(); ++y)
		for(int x = 0; x < picture.width(); ++x)
			picture.setPixel(x, y, qRgba(x * 6, y * 8, (x * y) % 256, x == 3 && y == 4 ? 0 : 255));
	viewport.image = picture;
	viewport.image_item->setPixmap(QPixmap::fromImage(picture));
	viewport.image_item->setPos(100, 50); // the image lies elsewhere in its scene
	QClipboard* clipboard = QApplication::clipboard();

	w->actionCopy->trigger();
	const QImage whole = clipboard->image().convertToFormat(QImage::Format_ARGB32);
	ASSERT_EQ(picture.size(), whole.size());
	EXPECT_EQ(viewport.getCompositedImage(), whole);

	const struct
	{
		QRectF scene_rect;
		QRect image_rect;
	} selections[] = {
		{ QRectF(102, 53, 10, 7), QRect(2, 3, 10, 7) },
		{ QRectF(100, 50, 1, 1), QRect(0, 0, 1, 1) },
		{ QRectF(130, 70, 10, 10), QRect(30, 20, 10, 10) },
		{ QRectF(103.4, 54.4, 5.2, 2.2), QRectF(3.4, 4.4, 5.2, 2.2).toRect() }, // the transparent pixel inside
	};
	for(const auto& s : selections)
	{
		viewport.graphicsView->selection_rect = s.scene_rect;
		w->actionCopy_Selection->trigger();
		const QImage copied = clipboard->image().convertToFormat(QImage::Format_ARGB32);
		EXPECT_EQ(whole.copy(s.image_rect), copied) << s.image_rect.x() << "," << s.image_rect.y() << " " << s.image_rect.width() << "x"
													<< s.image_rect.height();
	}

	// Negative width times positive height: the clipboard keeps what it had.
	QImage marker(3, 3, QImage::Format_ARGB32);
	marker.fill(qRgb(1, 2, 3));
	clipboard->setImage(marker);
	viewport.graphicsView->selection_rect = QRectF(120, 60, -5, 4);
	w->actionCopy_Selection->trigger();
	EXPECT_EQ(marker, clipboard->image().convertToFormat(QImage::Format_ARGB32));

	viewport.setZoomControlsEnabled(true);
	QSlider* slider = viewport.zoomSlider;
	for(int i = 0; i < 10; ++i)
		GuiTest::invokeSlot(w.get(), "on_actionZoom_In_triggered");
	EXPECT_EQ(slider->maximum(), slider->value());
	GuiTest::invokeSlot(w.get(), "on_actionZoom_Out_triggered");
	EXPECT_EQ(slider->maximum() - 1, slider->value());
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

// The tools: Pick Info and Pick Region follow their check marks (unchecked: pan and zoom with the
// selection cleared); Pick Material and Pick Object reach the OpenGL view once it exists, the
// white-point picker only the image view.
TEST_F(MainWindowSlotsTest, ToolsFollowTheirCheckMarksAndPicksReachTheOpenGLView)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = loadedWindow(boxes);
	VeltraGraphicsView* view = w->viewport->graphicsView;

	w->actionPickInfo->setChecked(true);
	GuiTest::invokeSlot(w.get(), "on_actionPickInfo_triggered");
	EXPECT_EQ(2, view->tool);
	EXPECT_EQ(PickInfo, view->picker_mode);
	view->selection_rect = QRectF(1, 1, 4, 4);
	w->actionPickInfo->setChecked(false);
	GuiTest::invokeSlot(w.get(), "on_actionPickInfo_triggered");
	EXPECT_EQ(1, view->tool);
	EXPECT_TRUE(view->selection_rect.isNull());

	w->actionRegion_Render->setChecked(true);
	GuiTest::invokeSlot(w.get(), "on_actionRegion_Render_triggered");
	EXPECT_EQ(3, view->tool);
	EXPECT_EQ(Qt::CrossCursor, view->cursor().shape());
	view->selection_rect = QRectF(1, 1, 4, 4);
	w->actionRegion_Render->setChecked(false);
	GuiTest::invokeSlot(w.get(), "on_actionRegion_Render_triggered");
	EXPECT_EQ(1, view->tool);
	EXPECT_EQ(QGraphicsView::ScrollHandDrag, view->dragMode());
	EXPECT_TRUE(view->selection_rect.isNull());

	// The shown dock has made the OpenGL view; while there is none only the image view picks.
	w->ensureGLWidget();
	ASSERT_NE(nullptr, w->gl_widget);
	VeltraGlWidget* gl = w->gl_widget;
	gl->deactivatePickerTool();
	w->gl_widget = nullptr;
	w->actionPick_Material->trigger();
	w->gl_widget = gl;
	EXPECT_EQ(PickMaterial, view->picker_mode);
	EXPECT_FALSE(gl->picker_active);

	w->actionPickInfo->setChecked(true);
	w->actionPick_Object->trigger();
	EXPECT_FALSE(w->actionPickInfo->isChecked());
	EXPECT_EQ(2, view->tool);
	EXPECT_EQ(PickObject, view->picker_mode);
	EXPECT_TRUE(gl->picker_active);
	EXPECT_EQ(PickObject, gl->picker_mode);
	w->actionPick_Material->trigger();
	EXPECT_EQ(PickMaterial, view->picker_mode);
	EXPECT_EQ(PickMaterial, gl->picker_mode);
	gl->deactivatePickerTool();
	emit w->settingsWidget->activateWhitePointPickerTool();
	EXPECT_EQ(PickWhitePoint, view->picker_mode);
	EXPECT_FALSE(gl->picker_active);
	EXPECT_EQ(PickMaterial, gl->picker_mode);
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}
