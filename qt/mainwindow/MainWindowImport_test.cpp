// Importing an OBJ model from the main window: the model reaches a running render, is selected,
// and sets the camera's speed; the file is read off the GUI thread; errors are shown and add
// nothing.
#include "qt/mainwindow/MainWindow.h"

#include "qt/mainwindow/RenderViewport.h"
#include "qt/panels/SceneGraphWidget.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/MainWindowTestUtils.h"

#include "sdk/SceneNode.h"
#include "sdk/SceneNodeModel.h"
#include "core/Task.h"

#include <QImage>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using GuiTest::ModalBoxAnswerer;
using GuiTest::ScriptedFileDialogs;
using GuiTest::makeWindow;
using GuiTest::smallSettings;
using GuiTest::waitUntil;

namespace
{

const std::string cornell_box = VELTRA_SOURCE_DIR "/examples/cornell_box.vls";

// A square between the camera and the room, facing the camera and so unlit, and a triangle far
// to the side that widens the scene to 21 m along x.
const std::string screen_obj = "o screen\nv -0.3 -2 0.7\nv 0.3 -2 0.7\nv 0.3 -2 1.3\nv -0.3 -2 1.3\nf 1 2 3 4\n"
							   "v 20 0 0\nv 20 0 0.1\nv 20 0.1 0\nusemtl far\nf 5 6 7\n";

// Keeps the window's one task runner busy until let go, so that work queued behind it waits.
class HoldingTask : public Veltra::Task
{
public:
	explicit HoldingTask(std::atomic<bool>& held_) : held(held_) {}
	void run(size_t) override
	{
		while(held.load())
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	std::atomic<bool>& held;
};

Veltra::SceneNodeRef nodeNamed(MainWindow& w, const std::string& name)
{
	for(const auto& entry : w.current_scene_nodes.root->getUIDTable())
		if(entry.second->getName().str() == name)
			return entry.second;
	return Veltra::SceneNodeRef();
}

// The mean grey level of the middle fifth of the shown picture.
double middleBrightness(MainWindow& w)
{
	const QImage image = GuiTest::shownPicture(w);
	const QColor c = GuiTest::meanColour(image, image.width() * 2 / 5, image.height() * 2 / 5, image.width() / 5, image.height() / 5);
	return c.isValid() ? c.valueF() : -1;
}

class MainWindowImportTest : public testing::Test
{
protected:
	void SetUp() override { QSettings("Brusk Technologies", "Veltra Renderer").clear(); }
};

} // namespace

TEST_F(MainWindowImportTest, AModelImportedIntoARenderingSceneIsShownSelectedAndSetsTheCameraSpeed)
{
	GuiTest::TempDir tmp;
	GuiTest::writeFile(tmp.file("screen.obj"), screen_obj);
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(48, 1000000) });
	w->settings_store->setValue("mainwindow/lastVLSOpenedDir", QString::fromStdString(tmp.path()));
	w->openFile(cornell_box, true, "");
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Rendering && w->viewport->hasImage() && middleBrightness(*w) > 0.2; }))
		<< boxes.summary();
	const double before = middleBrightness(*w);
	EXPECT_LT(w->camera_controller.move_speed_scale, 0.1f); // the room and the camera span 4.1 m
	const size_t nodes_before = w->current_scene_nodes.root->getUIDTable().size();

	ScriptedFileDialogs dialogs;
	dialogs.queueOpen(QString::fromStdString(tmp.file("screen.obj")));
	w->actionImport_Model->trigger();
	ASSERT_EQ(1u, dialogs.open_asked.size());
	EXPECT_EQ(QString("Import Material..."), dialogs.open_asked[0].caption);
	EXPECT_EQ(QString("Mesh files (*.obj)"), dialogs.open_asked[0].filter);
	EXPECT_EQ(QString::fromStdString(tmp.path()), dialogs.open_asked[0].dir);

	ASSERT_TRUE(waitUntil([&] { return nodeNamed(*w, "Model").nonNull(); })) << boxes.summary();
	const Veltra::SceneNodeRef model = nodeNamed(*w, "Model");
	EXPECT_EQ(nodes_before + 4, w->current_scene_nodes.root->getUIDTable().size()); // mesh, two materials, model
	EXPECT_TRUE(nodeNamed(*w, "default").nonNull());
	EXPECT_TRUE(nodeNamed(*w, "far").nonNull());
	EXPECT_EQ(model->getUID(), w->sceneGraphWidget->selectedUID);
	EXPECT_TRUE(w->attributeManagerDockWidget->windowTitle().startsWith("Property Editor: Model")) << w->attributeManagerDockWidget->windowTitle().toStdString();
	EXPECT_FLOAT_EQ(std::min(0.02f * 21.f, 1.f), w->camera_controller.move_speed_scale);
	EXPECT_EQ(QString::fromStdString(tmp.path()), w->settings_store->value("mainwindow/lastVLSOpenedDir").toString()); // not updated

	// The running render picks the model up: the middle of the picture goes dark.
	EXPECT_TRUE(waitUntil([&] { return middleBrightness(*w) < 0.25 * before; })) << before << " then " << middleBrightness(*w);
	EXPECT_EQ(MainWindow::Rendering, w->render_state);
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

// The file is read on the window's task runner: while that is busy the window goes on ticking and
// nothing is added; once free, the model arrives. A scene closed in between gets nothing.
TEST_F(MainWindowImportTest, TheFileIsReadOffTheWindowsThread)
{
	GuiTest::TempDir tmp;
	GuiTest::writeFile(tmp.file("screen.obj"), screen_obj);
	ModalBoxAnswerer boxes({ QMessageBox::No }); // the import is an edit: closing asks to save it
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, 2) });
	w->openFile(cornell_box, false, "");
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped && w->current_scene_nodes.root.nonNull(); })) << boxes.summary();
	const size_t nodes_before = w->current_scene_nodes.root->getUIDTable().size();

	std::atomic<bool> held(true);
	struct LetGo
	{
		std::atomic<bool>& held;
		~LetGo() { held = false; }
	} let_go{ held };
	w->task_manager.addTask(new HoldingTask(held));
	ScriptedFileDialogs dialogs;
	dialogs.queueOpen(QString::fromStdString(tmp.file("screen.obj")));
	w->actionImport_Model->trigger();

	int ticks = 0;
	const QMetaObject::Connection counting = QObject::connect(w->main_timer, &QTimer::timeout, [&] { ++ticks; });
	ASSERT_TRUE(waitUntil([&] { return ticks >= 5; }));
	QObject::disconnect(counting);
	EXPECT_TRUE(nodeNamed(*w, "Model").isNull());
	EXPECT_EQ(nodes_before, w->current_scene_nodes.root->getUIDTable().size());

	held = false;
	ASSERT_TRUE(waitUntil([&] { return nodeNamed(*w, "Model").nonNull(); })) << boxes.summary();
	EXPECT_EQ(nodes_before + 4, w->current_scene_nodes.root->getUIDTable().size());
	// Stopped: the render is not told and realtime stays off. The scene is edited.
	EXPECT_FALSE(w->realtime);
	EXPECT_TRUE(w->current_scene_nodes.materialMode);

	// Queued again, then the scene closes before the file is read.
	held = true;
	w->task_manager.addTask(new HoldingTask(held));
	dialogs.queueOpen(QString::fromStdString(tmp.file("screen.obj")));
	w->actionImport_Model->trigger();
	w->actionClose->trigger();
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::NoScene; }));
	held = false;
	ASSERT_TRUE(waitUntil([&] { return w->task_manager.getNumUnfinishedTasks() == 0; }));
	QCoreApplication::processEvents();
	EXPECT_TRUE(w->current_scene_nodes.root.isNull());
	ASSERT_EQ(1u, boxes.boxes().size()) << boxes.summary();
	EXPECT_TRUE(boxes.boxes()[0].text.startsWith("Do you want to save the scene before closing?")) << boxes.summary();
}

TEST_F(MainWindowImportTest, ABadFileIsReportedAndAddsNothing)
{
	GuiTest::TempDir tmp;
	GuiTest::writeFile(tmp.file("bad.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\n\nf 1 2\n");
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, 2) });
	ScriptedFileDialogs dialogs;

	// No scene: nothing is asked.
	w->actionImport_Model->trigger();
	EXPECT_TRUE(dialogs.open_asked.empty());

	w->openFile(cornell_box, false, "");
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped && w->current_scene_nodes.root.nonNull(); })) << boxes.summary();
	const size_t nodes_before = w->current_scene_nodes.root->getUIDTable().size();

	// A cancelled dialog, then a face of two corners on line 5, then a file that is not there.
	dialogs.queueOpen(QString());
	w->actionImport_Model->trigger();
	dialogs.queueOpen(QString::fromStdString(tmp.file("bad.obj")));
	w->actionImport_Model->trigger();
	ASSERT_TRUE(waitUntil([&] { return boxes.boxes().size() == 1; }));
	EXPECT_EQ(QString("Error: Invalid number of vertices in face: 2 (line 5)"), boxes.boxes()[0].text);
	dialogs.queueOpen(QString::fromStdString(tmp.file("missing.obj")));
	w->actionImport_Model->trigger();
	ASSERT_TRUE(waitUntil([&] { return boxes.boxes().size() == 2; }));
	EXPECT_TRUE(boxes.boxes()[1].text.contains("missing.obj")) << boxes.summary();

	EXPECT_EQ(3u, dialogs.open_asked.size());
	EXPECT_EQ(nodes_before, w->current_scene_nodes.root->getUIDTable().size());
	EXPECT_EQ(MainWindow::Stopped, w->render_state);
}
