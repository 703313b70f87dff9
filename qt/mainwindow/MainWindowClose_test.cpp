// What each way of closing the open scene asks and leaves behind, over the conditions that
// decide the question: the scene edited, a render running, "ask_on_scene_close" and the UI
// test mode.
#include "qt/mainwindow/MainWindow.h"

#include "qt/panels/RenderSettingsWidget.h"

#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/MainWindowTestUtils.h"

#include "core/FileUtils.h"

#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QSettings>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>

using GuiTest::ModalBoxAnswerer;
using GuiTest::makeWindow;
using GuiTest::smallSettings;
using GuiTest::waitUntil;

namespace
{

// The scene that the tests copy. They open the copies and not this path, so a test that saves over
// or removes its scene leaves the source tree as it was. VELTRA_SOURCE_DIR has to be a string
// literal, since it is joined to the rest at compile time.
const std::string cornell_box = VELTRA_SOURCE_DIR "/examples/cornell_box.vls";

// The values index trigger_names and bound the loop of the first test, which runs from CloseAction
// to DownloadedMaterial. A new trigger goes before DownloadedMaterial or moves the loop's end, and
// needs a name at the same position and a case in the switch.
enum Trigger
{
	CloseAction,
	ReloadAction,
	RecentFile,
	NewSceneAction,
	OpenDialog,
	DroppedFile,
	FileOpenEvent,
	DownloadedMaterial
};

// In the order of Trigger. Used for the failure messages, which would name the wrong trigger if
// the two orders differed.
const char* const trigger_names[] = { "Close", "Reload", "recent file", "New Scene", "Open dialog", "drop", "file-open event", "downloaded material" };

// One row of the table: the conditions to set up, the button to press if a box appears, then the
// outcome expected. The outcome holds for all the triggers alike.
struct CloseCase
{
	bool modified, rendering, ask, test_mode;
	QMessageBox::StandardButton answer;
	// Tested through its first character, so a row that expects no box needs an empty string here,
	// not a null pointer.
	const char* question; // the start of the box's text; empty: nothing is asked
	bool closes;
};

// Both are compared as prefixes, because the box's text goes on after them, at least with the
// padding spaces.
const char* const save_question = "Do you want to save the scene before closing?";
const char* const close_question = "Do you want to close this scene?";

// The rows fix which condition wins. Edited and rendering together bring the save question, not
// the close question (third row). With "ask" off, or in test mode, the same two conditions bring
// no box and the scene closes (last two rows). The last row holds Cancel as its answer, so a box
// that appeared there by mistake would also keep the scene open and fail the checks on closing.
const CloseCase conditions[] = {
	{ false, false, true, false, QMessageBox::Ok, "", true },
	{ true, false, true, false, QMessageBox::No, save_question, true },
	{ true, true, true, false, QMessageBox::Cancel, save_question, false },
	{ false, true, true, false, QMessageBox::Cancel, close_question, false },
	{ false, true, true, false, QMessageBox::Close, close_question, true },
	{ true, true, false, false, QMessageBox::Ok, "", true },
	{ true, true, true, true, QMessageBox::Cancel, "", true },
};

// Replaces whatever is at the path, so a test can call it again to restore a scene that an earlier
// round saved over.
void copyScene(const std::string& path)
{
	// The stream is a temporary: it is flushed and closed at the end of this statement, so the
	// file is complete when the function returns. Binary mode keeps the bytes equal to the source.
	std::ofstream(path, std::ios::binary) << GuiTest::readFile(cornell_box);
}

class MainWindowCloseTest : public testing::Test
{
protected:
	// The settings outlive a window and a test. Without the clearing, the "ask_on_scene_close"
	// written by the first test and the recent files added by others could carry over into the
	// next test.
	void SetUp() override
	{
		QSettings("Brusk Technologies", "Veltra Renderer").clear();
	}
};

} // namespace

// Seven rows by eight triggers give 56 rounds, each with its own window, so no round inherits the
// scene, the queue or the edited mark of the one before.
TEST_F(MainWindowCloseTest, EachTriggerAsksWhatItsConditionsNeedAndClosesOrKeeps)
{
	GuiTest::TempDir tmp;
	// The two files have the same content. The checks tell them apart by path alone.
	const std::string open = tmp.file("open.vls"), other = tmp.file("other.vls");
	copyScene(open);
	copyScene(other);
	for(const CloseCase& c : conditions)
		for(int t = CloseAction; t <= DownloadedMaterial; ++t)
		{
			const std::string what = std::string(trigger_names[t]) + " modified " + std::to_string(c.modified) + " rendering " +
				std::to_string(c.rendering) + " ask " + std::to_string(c.ask) + " test mode " + std::to_string(c.test_mode);
			// Written before the window is made, so the value is in place whether it is read at
			// start-up or at the close.
			QSettings("Brusk Technologies", "Veltra Renderer").setValue("ask_on_scene_close", c.ask);
			// Declared before the window, as the dialogs are, and so destroyed after it: a box
			// that came up while the window is torn down would still find its answerer.
			ModalBoxAnswerer boxes({ c.answer });
			GuiTest::ScriptedFileDialogs dialogs;
			// The second number is the sample count at which the render halts. It is set so high
			// that a render is still going when the trigger comes.
			std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, 1000000) });
			w->ui_test_mode = c.test_mode;
			w->openFile(open, c.rendering, "");
			const int open_state = c.rendering ? MainWindow::Rendering : MainWindow::Stopped;
			ASSERT_TRUE(waitUntil([&] { return w->render_state == open_state; })) << what << "\n" << boxes.summary();
			// Sets the edited mark directly, without changing a node. It waits for the scene to be
			// open, because opening a scene leaves the mark cleared, as the end of the round
			// checks.
			w->current_scene_nodes.materialMode = c.modified;
			w->addRecentFile(QString::fromStdString(other));
			// The menu is filled some time after addRecentFile returns, hence the wait. value(0)
			// gives null for an empty list, which keeps the [0] after it from reading past the
			// end.
			ASSERT_TRUE(waitUntil([&] { return w->menuRecent_Scenes->actions().value(0) && w->menuRecent_Scenes->actions()[0]->text().toStdString() == other; }));
			// Queued for every trigger, though it is meant for the Open dialog. The script belongs
			// to this round, so an unused entry does not reach the next one.
			dialogs.queueOpen(QString::fromStdString(other));

			switch(t)
			{
			case CloseAction: w->actionClose->trigger(); break;
			case ReloadAction: w->actionReload->trigger(); break;
			case RecentFile: w->menuRecent_Scenes->actions()[0]->trigger(); break;
			case NewSceneAction: w->actionNew_Scene->trigger(); break;
			case OpenDialog: w->actionOpen->trigger(); break;
			case DroppedFile:
			{
				// The event keeps a pointer to this data and does not own it, so the data has to
				// live until dropEvent returns.
				QMimeData data;
				data.setUrls({ QUrl::fromLocalFile(QString::fromStdString(other)) });
				QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
				w->dropEvent(&event);
				break;
			}
			case FileOpenEvent: w->openFileOSX(QString::fromStdString(other)); break;
			case DownloadedMaterial: GuiTest::invokeSlot(w.get(), "openDownloadedMaterial", Q_ARG(std::string, other)); break;
			}

			// No wait is needed before counting: the box is opened and answered inside the
			// trigger's call.
			if(c.question[0])
			{
				ASSERT_EQ(1u, boxes.boxes().size()) << what << "\n" << boxes.summary();
				EXPECT_TRUE(boxes.boxes()[0].text.startsWith(c.question)) << what << "\n" << boxes.summary();
			}
			else
				EXPECT_TRUE(boxes.boxes().empty()) << what << "\n" << boxes.summary();

			// A refused close has to leave everything in place: the render state, the current item
			// with its path, and the edited mark, whether it was set or not.
			if(!c.closes)
			{
				EXPECT_EQ(open_state, w->render_state) << what;
				ASSERT_TRUE(w->render_queue.getCurrentItem()) << what;
				EXPECT_EQ(open, w->render_queue.getCurrentItem()->scene_path) << what;
				EXPECT_EQ(c.modified, w->current_scene_nodes.materialMode) << what;
				continue;
			}
			// Close and New Scene leave nothing open; the others open a file, loaded, not rendering.
			if(t == CloseAction || t == NewSceneAction)
			{
				ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::NoScene; })) << what;
				EXPECT_TRUE(w->render_queue.empty()) << what;
				EXPECT_EQ(QString("Veltra Renderer"), w->windowTitle()) << what;
			}
			else
			{
				const std::string expected = t == ReloadAction ? open : other;
				ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped && w->render_queue.getCurrentItem() &&
					w->render_queue.getCurrentItem()->scene_path == expected; })) << what << "\n" << boxes.summary();
				EXPECT_EQ(1u, w->render_queue.size()) << what;
				// Compares the whole title, so it also shows that the "*" of an edited scene is
				// gone.
				EXPECT_EQ(QString::fromStdString(expected + " - Veltra Renderer"), w->windowTitle()) << what;
			}
			EXPECT_FALSE(w->current_scene_nodes.materialMode) << what;
			EXPECT_TRUE(w->renderer.isNull() || w->render_state != MainWindow::Rendering) << what;
		}
}

// The question to save an edited scene says that closing ends the render only when a render
// would go on: not for a render that halted, nor for a scene that is not rendering.
TEST_F(MainWindowCloseTest, TheSaveQuestionSaysTheRenderEndsOnlyWhenOneGoesOn)
{
	GuiTest::TempDir tmp;
	const std::string open = tmp.file("open.vls");
	copyScene(open);
	// The flags also pick the state to wait for: Stopped without a render, Rendering when
	// ends_render is set, otherwise halted. A halt at 2 samples is reached quickly, one at 1000000
	// is not reached during the test.
	struct Case
	{
		const char* what;
		double halt_spp;
		bool render;
		bool ends_render;
	};
	const Case cases[] = {
		{ "not rendering", 4, false, false },
		{ "halted", 2, true, false },
		{ "rendering", 1000000, true, true },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		ModalBoxAnswerer boxes({ QMessageBox::Cancel });
		std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, c.halt_spp) });
		w->openFile(open, c.render, "");
		if(!c.render)
			ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped; })) << boxes.summary();
		else if(c.ends_render)
			ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Rendering; })) << boxes.summary();
		else
			ASSERT_TRUE(waitUntil([&] { return GuiTest::halted(*w); })) << boxes.summary();
		w->current_scene_nodes.materialMode = true;
		// Drops the boxes recorded so far, so that the count below covers the close alone.
		boxes.clear();
		w->actionClose->trigger();
		ASSERT_EQ(1u, boxes.boxes().size()) << boxes.summary();
		EXPECT_TRUE(boxes.boxes()[0].text.startsWith("Do you want to save the scene before closing?")) << boxes.summary();
		// Works in both directions: the phrase must be there for the running render and must be
		// absent in the other two cases.
		EXPECT_EQ(c.ends_render, boxes.boxes()[0].informative_text.contains("terminate the current render")) << boxes.summary();
	}
}

// The recent-files menu is rebuilt shortly after a file is added; a rebuild while the close
// question is open deletes the entry that was chosen. The chosen path is still the one opened.
TEST_F(MainWindowCloseTest, ARecentFileChosenBeforeTheMenuIsRebuiltDuringTheQuestionOpens)
{
	GuiTest::TempDir tmp;
	const std::string open = tmp.file("open.vls"), other = tmp.file("other.vls"), third = tmp.file("third.vls");
	for(const std::string& path : { open, other, third })
		copyScene(path);
	ModalBoxAnswerer boxes({ QMessageBox::No }, ModalBoxAnswerer::NextBoxOnly);
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, 1000000) });
	w->openFile(open, false, "");
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped; }));
	w->current_scene_nodes.materialMode = true; // edited: the close asks to save
	w->addRecentFile(QString::fromStdString(other));
	ASSERT_TRUE(waitUntil([&] { return w->menuRecent_Scenes->actions().value(0) && w->menuRecent_Scenes->actions()[0]->text().toStdString() == other; }));

	// A QPointer turns null when its action is deleted, so the test can watch for the rebuild
	// without touching a dead object. After the trigger it may be tested but not dereferenced.
	QPointer<QAction> chosen = w->menuRecent_Scenes->actions()[0];
	boxes.answerNext([&](QWidget*) {
		w->addRecentFile(QString::fromStdString(third));
		waitUntil([&] { return chosen.isNull(); }); // the menu rebuilt in the box's event loop
	});
	chosen->trigger();
	ASSERT_EQ(1u, boxes.boxes().size()) << boxes.summary();
	// Without this check the test would also pass if the menu had stayed as it was, and would
	// prove nothing about the deleted entry.
	EXPECT_TRUE(chosen.isNull()) << "the menu was not rebuilt while the question was open";
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped && w->render_queue.getCurrentItem() &&
		w->render_queue.getCurrentItem()->scene_path == other; })) << boxes.summary();
}

TEST_F(MainWindowCloseTest, ChoosingAnotherQueueItemStopsTheCurrentOneAndOpensTheChosen)
{
	GuiTest::TempDir tmp;
	for(const char* name : { "a.vls", "b.vls", "c.vls" })
		copyScene(tmp.file(name));
	// The items name their scenes without a folder; the copies lie beside the queue file.
	const std::string queue = tmp.file("q.vlq");
	std::ofstream(queue, std::ios::binary) << "<?xml version=\"1.0\"?>\n<render_queue>\n<item><scene_path>a.vls</scene_path></item>\n"
		"<item><scene_path>b.vls</scene_path></item>\n<item><scene_path>c.vls</scene_path></item>\n</render_queue>\n";
	ModalBoxAnswerer boxes({ QMessageBox::Close });
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, 1000000) });
	w->openFile(queue, true, "");
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Rendering; })) << boxes.summary();
	// Both pointers are compared or read after the switch, so they rely on the queue keeping its
	// items where they are.
	RenderQueueItem* first = w->render_queue.getCurrentItem();
	RenderQueueItem* third = &w->render_queue.items.back();

	// The current item itself, and no item: nothing happens.
	emit w->settingsWidget->changeCurrentScene(first);
	emit w->settingsWidget->changeCurrentScene(nullptr);
	EXPECT_EQ(MainWindow::Rendering, w->render_state);
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();

	// Another one: asked (a render runs), the first is "Not Finished", the third renders.
	emit w->settingsWidget->changeCurrentScene(third);
	ASSERT_EQ(1u, boxes.boxes().size()) << boxes.summary();
	EXPECT_TRUE(boxes.boxes()[0].text.startsWith("Do you want to close this scene and clear the queue?"));
	// The state alone would not do: it was Rendering for the first item too. The current item has
	// to be the third as well.
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Rendering && w->render_queue.getCurrentItem() == third; }))
		<< w->render_state << "\n" << boxes.summary();
	EXPECT_EQ(3u, w->render_queue.size());
	EXPECT_EQ(2u, w->render_queue.current_index);
	// The interrupted item goes back to the queued status; its text is what tells that it had been
	// started.
	EXPECT_EQ(RenderQueueItem::Status_Queued, first->status);
	EXPECT_EQ("Not Finished", first->status_text);
}

// An edited scene in each render state, closed each way the user closes it: the save question
// comes every time; Cancel keeps the scene, its render and its edits; Save writes the edits to
// the scene's file before the close goes on; Discard goes on and leaves the file as it was.
TEST_F(MainWindowCloseTest, UnsavedEditsAreOfferedForSavingInEveryRenderStateAndOnEveryClose)
{
	// The window itself has no separate state for Halted: a halted render is Paused with its queue
	// item finished, which is how the waits below recognise it.
	enum State { NeverStarted, Rendering, Paused, Halted };
	const char* const state_names[] = { "never started", "rendering", "paused", "halted" };
	enum Close { CloseScene, OpenAnother, Reload, Quit };
	const char* const close_names[] = { "close", "open another", "reload", "quit" };
	GuiTest::TempDir tmp;
	const std::string other = tmp.file("other.vls");
	copyScene(other);

	for(int state = NeverStarted; state <= Halted; ++state)
		for(int close = CloseScene; close <= Quit; ++close)
		{
			// The parity alternates along both lists, so each state and each way of closing meets
			// both answers twice. For example rendering (1) with quit (3) gives 4, a save;
			// rendering with reload (2) gives 3, a discard.
			const bool save = (state + close) % 2 == 0; // after Cancel: Save or Discard
			const std::string what = std::string(state_names[state]) + ", " + close_names[close] + (save ? ", save" : ", discard");
			SCOPED_TRACE(what);
			const std::string open = tmp.file("open.vls");
			// Copied afresh each round, since a round that saves leaves the edited scene in this
			// file.
			copyScene(open);
			const std::string original = GuiTest::readFile(open);
			ModalBoxAnswerer boxes({ QMessageBox::Cancel });
			GuiTest::ScriptedFileDialogs dialogs;
			std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, state == Halted ? 2 : 1000000) });
			w->openFile(open, state != NeverStarted, "");
			ASSERT_TRUE(waitUntil([&] {
				if(state == NeverStarted)
					return w->render_state == MainWindow::Stopped;
				if(state == Halted)
					return w->render_state == MainWindow::Paused && w->render_queue.getCurrentItem() &&
						w->render_queue.getCurrentItem()->status == RenderQueueItem::Status_Finished;
				return w->render_state == MainWindow::Rendering;
			})) << boxes.summary();
			if(state == Paused)
				w->actionPause->trigger();

			// A material edited, and the image width typed in the render-settings panel.
			ASSERT_FALSE(w->current_scene_nodes.materialMode);
			// The value is looked for again in the saved file, as <width>24</width>, to show that
			// an edit made in the panel reaches the disk.
			w->settingsWidget->rendererSettingsWidth->setValue(24);
			EXPECT_TRUE(w->current_scene_nodes.materialMode) << "the width marks the scene edited";
			Veltra::SceneNodeRef material;
			for(const auto& entry : w->current_scene_nodes.root->getUIDTable())
				if(entry.second->getNodeType() == Veltra::SceneNodeType_Material)
					material = entry.second;
			ASSERT_TRUE(material.nonNull());
			// Reports the material as changed without altering any of its values. Any material
			// serves; the loop above keeps the last one it meets.
			GuiTest::invokeSlot(w.get(), "nodeChanged", Q_ARG(Veltra::SceneNodeRef, material));
			// The edits start a paused or halted render again; a halted one renders to the halt.
			ASSERT_TRUE(waitUntil([&] {
				if(state == Halted)
					return w->render_state == MainWindow::Paused && w->render_queue.getCurrentItem() &&
						w->render_queue.getCurrentItem()->status == RenderQueueItem::Status_Finished;
				return w->render_state != MainWindow::BuildingScene;
			})) << boxes.summary();
			// Recorded and not assumed, because the edits may have set a paused render going.
			// Cancel has to leave whatever state was reached.
			const int before = w->render_state;
			EXPECT_TRUE(w->windowTitle().contains("*"));

			// Run twice in each round, first against Cancel and then against the final answer, so
			// Open another queues its file at each call.
			const auto trigger = [&] {
				switch(close)
				{
				case CloseScene: w->actionClose->trigger(); break;
				case OpenAnother: dialogs.queueOpen(QString::fromStdString(other)); w->actionOpen->trigger(); break;
				case Reload: w->actionReload->trigger(); break;
				case Quit: w->close(); break;
				}
			};
			trigger();
			ASSERT_EQ(1u, boxes.boxes().size()) << boxes.summary();
			EXPECT_TRUE(boxes.boxes()[0].text.startsWith("Do you want to save the scene before closing?")) << boxes.summary();
			EXPECT_EQ(before, w->render_state);
			EXPECT_TRUE(w->current_scene_nodes.materialMode);
			ASSERT_TRUE(w->render_queue.getCurrentItem());
			EXPECT_EQ(open, w->render_queue.getCurrentItem()->scene_path);
			EXPECT_EQ(original, GuiTest::readFile(open));

			boxes.clear();
			// Yes and No stand for Save and Discard in this question.
			boxes.setAnswers({ save ? QMessageBox::Yes : QMessageBox::No });
			// Quit alone goes through runUntilQuit, since here the program is expected to end. In
			// the Cancel pass above the same trigger was called plainly, because no quit may
			// follow it.
			if(close == Quit)
				EXPECT_TRUE(GuiTest::runUntilQuit(trigger)) << boxes.summary();
			else
				trigger();
			ASSERT_EQ(1u, boxes.boxes().size()) << boxes.summary();
			if(save)
			{
				// Written to its own file before the close went on, as Save writes it: no name asked.
				EXPECT_NE(std::string::npos, GuiTest::readFile(open).find("<width>24</width>")) << GuiTest::readFile(open);
				EXPECT_TRUE(dialogs.save_asked.empty());
			}
			else
				EXPECT_EQ(original, GuiTest::readFile(open));
			if(close == CloseScene || close == Quit)
				EXPECT_TRUE(waitUntil([&] { return w->render_state == MainWindow::NoScene; }));
			else
			{
				const std::string expected = close == Reload ? open : other;
				EXPECT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped && w->render_queue.getCurrentItem() &&
					w->render_queue.getCurrentItem()->scene_path == expected; })) << boxes.summary();
				EXPECT_FALSE(w->current_scene_nodes.materialMode);
			}
		}
}

// Save in the close question of a scene whose file is gone asks for a name (the file's own
// proposed), as Save does; with its file in place it writes there without asking (above).
TEST_F(MainWindowCloseTest, SaveAtTheCloseOfASceneWithoutItsFileAsksForAName)
{
	GuiTest::TempDir tmp;
	const std::string open = tmp.file("open.vls");
	copyScene(open);
	ModalBoxAnswerer boxes({ QMessageBox::Yes });
	GuiTest::ScriptedFileDialogs dialogs;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, 1) });
	w->openFile(open, false, "");
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped; })) << boxes.summary();
	w->current_scene_nodes.materialMode = true;
	// Removed after the scene has loaded, so the window still holds the scene and only its file is
	// missing.
	std::remove(open.c_str());

	const std::string saved = tmp.file("saved.vls");
	// A different name from the scene's own, so that finding this file at the end shows the chosen
	// name was used.
	dialogs.queueSave(QString::fromStdString(saved));
	w->actionClose->trigger();
	ASSERT_EQ(1u, dialogs.save_asked.size()) << boxes.summary();
	// The dialog is handed the full path of the missing file, not just its folder, and so proposes
	// the old name.
	EXPECT_EQ(QString::fromStdString(open), dialogs.save_asked[0].dir);
	EXPECT_TRUE(waitUntil([&] { return w->render_state == MainWindow::NoScene; })) << boxes.summary();
	EXPECT_TRUE(FileUtils::fileExists(saved));
}
