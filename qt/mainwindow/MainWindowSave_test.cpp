// Saving from the main window: scenes plain and packed (and what reopens from them), the
// modified mark, render queues, the image saves and the default paths of their dialogs.
#include "qt/mainwindow/MainWindow.h"

#include "qt/panels/RenderSettingsWidget.h"
#include "qt/mainwindow/RenderViewport.h"
#include "qt/dialogs/FileDialogs.h"
#include "qt/materialdb/MaterialPreviewManager.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/MainWindowTestUtils.h"

#include "scene_io/MaterialIO.h"
#include "scene_io/SceneParser.h"
#include "scene_io/VeltraScenePacker.h"
#include "scene_io/VliFile.h"
#include "render/integrators/MasterBuffer.h"
#include "sdk_client/RenderBuffer.h"
#include "sdk_client/ImageSaver.h"
#include "sdk_client/ImageSaverDLLAPI.h"
#include "sdk_client/Renderer.h"
#include "sdk/OStream.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/XMLWriteUtils.h"

#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/StringUtils.h"
#include "core/Task.h"

#include <QLabel>
#include <QProgressBar>
#include <QSettings>
#include <QSignalSpy>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>

#include <pugixml.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

using GuiTest::ModalBoxAnswerer;
using GuiTest::ScriptedFileDialogs;
using GuiTest::halted;
using GuiTest::makeWindow;
using GuiTest::smallSettings;
using GuiTest::waitUntil;

namespace
{

const std::string cornell_box = VELTRA_SOURCE_DIR "/examples/cornell_box.vls";

using GuiTest::writeFile;

// The Cornell box with more put in before its end.
std::string cornellWith(const std::string& extra)
{
	std::string text = GuiTest::readFile(cornell_box);
	const size_t end = text.rfind("</scene>");
	return text.substr(0, end) + extra + text.substr(end);
}

// A small cube on the floor of the box, as an OBJ file.
std::string cubeOBJ()
{
	std::string s;
	for(int i = 0; i < 8; ++i)
		s += "v " + std::to_string((i & 1) ? 0.3 : -0.3) + " " + std::to_string((i & 2) ? 0.6 : 0.0) + " " + std::to_string((i & 4) ? 0.6 : 0.0) + "\n";
	const int f[12][3] = { { 1, 3, 4 }, { 1, 4, 2 }, { 5, 6, 8 }, { 5, 8, 7 }, { 1, 2, 6 }, { 1, 6, 5 }, { 3, 7, 8 }, { 3, 8, 4 }, { 1, 5, 7 },
		{ 1, 7, 3 }, { 2, 4, 8 }, { 2, 8, 6 } };
	for(const auto& t : f)
		s += "f " + std::to_string(t[0]) + " " + std::to_string(t[1]) + " " + std::to_string(t[2]) + "\n";
	return s;
}

// The box with a checker-textured cube read from an OBJ file beside it.
std::string writeSceneWithAssets(const GuiTest::TempDir& tmp, const std::string& name)
{
	std::filesystem::copy_file(VELTRA_SOURCE_DIR "/examples/textures/checker.png", tmp.file("checker.png"),
		std::filesystem::copy_options::overwrite_existing);
	writeFile(tmp.file("cube.obj"), cubeOBJ());
	const std::string path = tmp.file(name);
	writeFile(path, cornellWith("\t<material>\n\t\t<uid>100</uid>\n\t\t<name>Checker</name>\n\t\t<diffuse>\n\t\t\t<albedo>\n\t\t\t\t<texture>\n"
							   "\t\t\t\t\t<path>checker.png</path>\n\t\t\t\t\t<exponent>2.2</exponent>\n\t\t\t\t</texture>\n\t\t\t</albedo>\n"
							   "\t\t</diffuse>\n\t</material>\n\t<mesh>\n\t\t<uid>101</uid>\n\t\t<name>Cube</name>\n\t\t<external>\n"
							   "\t\t\t<path>cube.obj</path>\n\t\t</external>\n\t</mesh>\n\t<model2>\n\t\t<uid>102</uid>\n\t\t<name>Cube</name>\n"
							   "\t\t<geometry_uid>101</geometry_uid>\n\t\t<pos>0.4 0.2 0</pos>\n\t\t<materials>\n\t\t\t<uid>100</uid>\n"
							   "\t\t</materials>\n\t</model2>\n"));
	return path;
}

const RenderQueueItem* currentItem(MainWindow& w)
{
	return w.render_queue.getCurrentItem();
}

// Opens the file as a drop or the desktop would and waits until it is loaded.
bool openAndWait(MainWindow& w, const std::string& path)
{
	w.openFileOSX(QString::fromStdString(path));
	return waitUntil([&] { return w.render_state == MainWindow::Stopped && currentItem(w) && currentItem(w)->scene_path == path; });
}

// An edit of the camera as the scene editors make it: under the scene's lock, marked changed,
// and the scene marked modified.
void moveCamera(MainWindow& w, double dx)
{
	{
		Lock lock(w.current_scene_nodes.root->mutex);
		Reference<Veltra::SceneNodeCamera> camera = w.current_scene_nodes.root->getCamera();
		camera->keyframes[0].pos[0] += dx;
		camera->setDirtyFlags(1);
	}
	w.current_scene_nodes.materialMode = true;
	w.updateWindowTitle();
}

double cameraX(MainWindow& w)
{
	Lock lock(w.current_scene_nodes.root->mutex);
	return w.current_scene_nodes.root->getCamera()->keyframes[0].pos[0];
}

bool titleMarked(MainWindow& w)
{
	return w.windowTitle().contains("* - Veltra Renderer");
}

// The scene file the graph writes for the path, without writing it.
std::string xmlFor(MainWindow& w, const std::string& path, bool absolute_paths)
{
	Veltra::SerialisedScene scene;
	Lock lock(w.current_scene_nodes.root->mutex);
	w.current_scene_nodes.root->serialiseToXML(Veltra::String(path), absolute_paths, nullptr, scene);
	return scene.text;
}

// The text with the folder part of every mesh file's path taken out.
std::string withoutMeshFolders(std::string text)
{
	for(size_t at = text.find(".vlmesh</path>"); at != std::string::npos; at = text.find(".vlmesh</path>", at + 1))
	{
		const size_t start = text.rfind("<path>", at) + 6;
		const size_t name = text.rfind('/', at);
		if(name != std::string::npos && name > start)
		{
			text.erase(start, name + 1 - start);
			at = start;
		}
	}
	return text;
}

bool savedOnce(MainWindow& w)
{
	return w.render_state != MainWindow::Saving;
}

std::vector<std::string> filesBelow(const std::string& dir)
{
	std::vector<std::string> files;
	for(const auto& e : std::filesystem::recursive_directory_iterator(dir))
		if(e.is_regular_file())
			files.push_back(std::filesystem::relative(e.path(), dir).string());
	std::sort(files.begin(), files.end());
	return files;
}

std::string joined(const std::vector<std::string>& v)
{
	std::string s;
	for(const std::string& x : v)
		s += x + "\n";
	return s;
}

// Temporary folders of packed saves still in the temporary directory (the window's own
// scratch folder aside).
std::vector<std::string> packingTempDirs(MainWindow& w)
{
	std::vector<std::string> dirs;
	for(const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
		if(e.path().filename().string().rfind("veltra_temp_dir_", 0) == 0 && e.path().string() != w.temp_dir)
			dirs.push_back(e.path().string());
	return dirs;
}

// Holds the window's task manager (its one worker) until let go, so a queued save waits.
class HoldTask : public Veltra::Task
{
public:
	void run(size_t) override
	{
		while(!release.load())
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
	std::atomic<bool> release{ false };
};

class MainWindowSaveTest : public testing::Test
{
protected:
	void SetUp() override { QSettings("Brusk Technologies", "Veltra Renderer").clear(); }
};

} // namespace

TEST_F(MainWindowSaveTest, AnEditedSceneSavedPlainAndPackedReopensToTheGraphItWrote)
{
	GuiTest::TempDir tmp;
	const std::string original = writeSceneWithAssets(tmp, "room.vls");
	std::filesystem::create_directories(tmp.file("out"));
	ModalBoxAnswerer boxes;
	ScriptedFileDialogs dialogs;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, 1) });
	ASSERT_TRUE(openAndWait(*w, original)) << boxes.summary();
	EXPECT_EQ(QString("Save Scene As..."), w->actionSave_As->text());

	// Plain: Save As a new name. Nothing is taken as saved until the file is written.
	moveCamera(*w, 0.25);
	const double edited_x = cameraX(*w);
	const std::string plain = tmp.file("out/saved.vls");
	dialogs.queueSave(QString::fromStdString(plain));
	w->actionSave_As->trigger();
	ASSERT_EQ(1u, dialogs.save_asked.size());
	EXPECT_EQ(QString::fromStdString(original), dialogs.save_asked[0].dir);
	EXPECT_EQ(QString("Veltra Scene (*.vls);;Packed Veltra Scene (*.pvls)"), dialogs.save_asked[0].filter);
	EXPECT_EQ(QString("Veltra Scene (*.vls)"), dialogs.save_asked[0].selected_filter);
	EXPECT_EQ(MainWindow::Saving, w->render_state);
	EXPECT_TRUE(titleMarked(*w));
	EXPECT_EQ(original, currentItem(*w)->scene_path);

	ASSERT_TRUE(waitUntil([&] { return savedOnce(*w); }));
	EXPECT_EQ(MainWindow::Stopped, w->render_state);
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
	EXPECT_EQ(plain, currentItem(*w)->scene_path);
	EXPECT_FALSE(titleMarked(*w)) << w->windowTitle().toStdString();
	EXPECT_EQ(QString::fromStdString(plain), QSettings("Brusk Technologies", "Veltra Renderer").value("mainwindow/recentFiles").toStringList().value(0));
	EXPECT_TRUE(w->settingsWidget->logText().contains(QString::fromStdString("Saved scene to '" + plain + "'.")));
	const std::string plain_text = GuiTest::readFile(plain);

	ASSERT_TRUE(openAndWait(*w, plain)) << boxes.summary();
	EXPECT_EQ(edited_x, cameraX(*w));
	Veltra::SerialisedScene reread;
	{
		Lock lock(w->current_scene_nodes.root->mutex);
		w->current_scene_nodes.root->serialiseToXMLRelativeInsideFolder(Veltra::String(plain), nullptr, reread);
	}
	EXPECT_EQ(plain_text, reread.text);
	// A file outside the scene's folder is named whole; the mesh folder beside the scene, inside
	// it, relative to the scene file: the folder can be moved or shared.
	EXPECT_NE(std::string::npos, plain_text.find(tmp.file("checker.png"))) << plain_text;
	EXPECT_NE(std::string::npos, plain_text.find("<path>saved_meshes/mesh_")) << plain_text;
	EXPECT_EQ(std::string::npos, plain_text.find(tmp.file("out/saved_meshes/mesh_"))) << plain_text;
	{
		// Saved beside the texture, the texture's path is relative too.
		const std::string beside = tmp.file("beside.vls");
		dialogs.queueSave(QString::fromStdString(beside));
		w->actionSave_As->trigger();
		ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped && currentItem(*w)->scene_path == beside; })) << boxes.summary();
		const std::string beside_text = GuiTest::readFile(beside);
		EXPECT_EQ(std::string::npos, beside_text.find(tmp.file("checker.png"))) << beside_text;
		EXPECT_NE(std::string::npos, beside_text.find("checker.png")) << beside_text;
		EXPECT_NE(std::string::npos, beside_text.find("<path>beside_meshes/mesh_")) << beside_text;
		ASSERT_TRUE(openAndWait(*w, plain)) << boxes.summary();
	}

	// Packed: the archive holds the scene, the texture and the mesh; reopened from its unpack
	// folder the graph writes that folder's scene file again.
	moveCamera(*w, 0.5);
	const double packed_x = cameraX(*w);
	const std::string packed = tmp.file("out/packed.pvls");
	dialogs.queueSave(QString::fromStdString(packed));
	QSignalSpy progress(w->viewport->progressBar, &QProgressBar::valueChanged);
	w->actionSave_As->trigger();
	ASSERT_TRUE(waitUntil([&] { return savedOnce(*w); }));
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
	EXPECT_EQ(packed, currentItem(*w)->scene_path);
	EXPECT_FALSE(titleMarked(*w));
	EXPECT_TRUE(packingTempDirs(*w).empty()) << joined(packingTempDirs(*w));
	// Progress rose from 0 to 100 % and never went back.
	std::vector<int> values;
	for(const QList<QVariant>& args : progress)
		values.push_back(args.at(0).toInt());
	ASSERT_FALSE(values.empty());
	EXPECT_EQ(0, values.front());
	EXPECT_EQ(100, values.back());
	EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));

	VeltraScenePacker::extractZip(packed, tmp.file("unzipped"));
	const std::vector<std::string> files = filesBelow(tmp.file("unzipped"));
	size_t mesh_nodes = 0;
	for(const auto& entry : w->current_scene_nodes.root->getUIDTable())
		mesh_nodes += entry.second.nonNull() && entry.second->getNodeType() == Veltra::SceneNodeType_Mesh;
	ASSERT_EQ(mesh_nodes + 2, files.size()) << joined(files);
	size_t scenes = 0, textures = 0, meshes = 0;
	for(const std::string& f : files)
	{
		scenes += FileUtils::hasExtension(f, "vls");
		textures += f.find("checker.png") != std::string::npos;
		meshes += FileUtils::hasExtension(f, "vlmesh");
	}
	EXPECT_EQ(1u, scenes) << joined(files);
	EXPECT_EQ(1u, textures) << joined(files);
	EXPECT_EQ(mesh_nodes, meshes) << joined(files);

	ASSERT_TRUE(openAndWait(*w, packed)) << boxes.summary();
	EXPECT_EQ(packed_x, cameraX(*w));
	std::string unpacked_scene;
	for(const auto& e : std::filesystem::recursive_directory_iterator(PlatformUtils::getAppDataDirectory("Veltra Renderer") + "/unpacked_scenes"))
		if(FileUtils::hasExtension(e.path().string(), "vls"))
			unpacked_scene = e.path().string();
	ASSERT_FALSE(unpacked_scene.empty());
	// Meshes held in memory are written beside the scene file, named by their content; the
	// packer keeps them among the archive's files.
	EXPECT_EQ(withoutMeshFolders(GuiTest::readFile(unpacked_scene)), withoutMeshFolders(xmlFor(*w, unpacked_scene, false)));

	// A texture deleted since the scene was opened: the save completes without it and says so.
	ASSERT_TRUE(openAndWait(*w, plain)) << boxes.summary();
	std::filesystem::remove(tmp.file("checker.png"));
	moveCamera(*w, 0.125);
	const std::string without = tmp.file("out/without.pvls");
	dialogs.queueSave(QString::fromStdString(without));
	w->actionSave_As->trigger();
	ASSERT_TRUE(waitUntil([&] { return savedOnce(*w) && !boxes.boxes().empty(); })) << boxes.summary();
	ASSERT_EQ(1u, boxes.boxes().size()) << boxes.summary();
	EXPECT_EQ(QString("Warning"), boxes.boxes()[0].title);
	EXPECT_TRUE(boxes.boxes()[0].text.startsWith("Some assets were missing, scene was packed without them: \n")) << boxes.summary();
	EXPECT_TRUE(boxes.boxes()[0].text.contains("checker.png")) << boxes.summary();
	EXPECT_TRUE(FileUtils::fileExists(without));
	EXPECT_TRUE(waitUntil([&] { return w->settingsWidget->logText().contains(QString::fromStdString("Saved scene to '" + without + "'.")); }));
}

TEST_F(MainWindowSaveTest, SavingWhileRenderingShowsTheSaveThenTheRenderWhichGoesOnToItsHalt)
{
	GuiTest::TempDir tmp;
	const std::string scene = tmp.file("box.vls");
	writeFile(scene, GuiTest::readFile(cornell_box));
	ModalBoxAnswerer boxes;
	// Enough samples that the render is still running when the wait below looks (a render of a
	// few thousand samples could reach its halt between two looks on a loaded machine).
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(48, 64) });
	w->openFile(scene, true, "");
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Rendering; })) << boxes.summary();

	// The save waits behind a held task, so the window stays in Saving while the render runs.
	Reference<HoldTask> hold = new HoldTask();
	w->task_manager.addTask(hold);
	moveCamera(*w, 0.0);
	w->actionSave_Scene->trigger();
	EXPECT_EQ(MainWindow::Saving, w->render_state);
	EXPECT_FALSE(w->actionSave_Scene->isEnabled());
	EXPECT_FALSE(w->actionSaveImage->isEnabled());
	EXPECT_TRUE(waitUntil([&] { return w->viewport->statusText->text() == "Saving scene..."; })) << w->viewport->statusText->text().toStdString();
	// The render reaches its halt meanwhile and stops there.
	EXPECT_TRUE(waitUntil([&] { return currentItem(*w)->status == RenderQueueItem::Status_Finished; }));
	EXPECT_EQ(MainWindow::Saving, w->render_state);

	hold->release = true;
	ASSERT_TRUE(waitUntil([&] { return savedOnce(*w); }));
	EXPECT_TRUE(halted(*w));
	EXPECT_FALSE(titleMarked(*w));
	EXPECT_TRUE(waitUntil([&] { return w->viewport->statusText->text().startsWith("Saved scene to '"); }));
	EXPECT_TRUE(waitUntil([&] { return w->viewport->statusText->text().startsWith("Halted"); }, 20000)) << w->viewport->statusText->text().toStdString();
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

// A save asked for while the render is being built leaves the window building: the build's
// end is taken on the timer's building step, which a Saving state would skip.
TEST_F(MainWindowSaveTest, ASaveDuringTheBuildLeavesTheRenderToStart)
{
	GuiTest::TempDir tmp;
	const std::string scene = tmp.file("box.vls");
	writeFile(scene, GuiTest::readFile(cornell_box));
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, 1000000) });
	ASSERT_TRUE(openAndWait(*w, scene)) << boxes.summary();

	Reference<HoldTask> hold = new HoldTask();
	w->task_manager.addTask(hold);
	w->actionRender->trigger();
	ASSERT_EQ(MainWindow::BuildingScene, w->render_state);
	w->actionSave_Scene->trigger();
	EXPECT_EQ(MainWindow::BuildingScene, w->render_state);
	hold->release = true;
	EXPECT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Rendering; })) << w->render_state;
	EXPECT_TRUE(waitUntil([&] { return w->settingsWidget->logText().contains(QString::fromStdString("Saved scene to '" + scene + "'.")); }));
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

// Another thread edits the camera under the scene's lock throughout several saves of a large
// scene: every file written parses, and a scene edited after it was copied stays marked.
TEST_F(MainWindowSaveTest, EditsDuringSavesNeverTearTheFileAndEditsAfterTheCopyKeepTheMark)
{
	GuiTest::TempDir tmp;
	std::string materials;
	for(int i = 0; i < 3000; ++i)
		materials += "\t<material>\n\t\t<uid>" + std::to_string(1000 + i) + "</uid>\n\t\t<name>m" + std::to_string(i) +
			"</name>\n\t\t<diffuse>\n\t\t\t<albedo>\n\t\t\t\t<constant>\n\t\t\t\t\t<uniform>\n\t\t\t\t\t\t<value>0.5</value>\n"
			"\t\t\t\t\t</uniform>\n\t\t\t\t</constant>\n\t\t\t</albedo>\n\t\t</diffuse>\n\t</material>\n";
	const std::string scene = tmp.file("large.vls");
	writeFile(scene, cornellWith(materials));
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, 1) });
	ASSERT_TRUE(openAndWait(*w, scene)) << boxes.summary();
	Reference<Veltra::SceneNodeRoot> root = w->current_scene_nodes.root;
	const size_t num_nodes = root->getUIDTable().size();
	ASSERT_GT(num_nodes, 3000u);

	std::atomic<bool> stop{ false };
	std::atomic<int> edits{ 0 };
	std::thread editor([&] {
		for(int i = 0; !stop.load(); ++i)
		{
			Lock lock(root->mutex);
			Reference<Veltra::SceneNodeCamera> camera = root->getCamera();
			camera->keyframes[0].pos[0] = 0.001 * (i % 100);
			camera->keyframes[0].pos[2] = 1 + 0.001 * (i % 100);
			camera->setDirtyFlags(1);
			++edits;
		}
	});
	for(int i = 0; i < 4; ++i)
	{
		w->current_scene_nodes.materialMode = true;
		const int before = edits.load();
		w->actionSave_Scene->trigger();
		ASSERT_TRUE(waitUntil([&] { return savedOnce(*w); }));
		ASSERT_TRUE(waitUntil([&] { return edits.load() > before; }));
		SceneParser parser;
		Reference<Veltra::SceneNodeRoot> read;
		ASSERT_NO_THROW(read = parser.parseSceneFile(scene, tmp.path(), GuiTest::programDir(), "")) << "save " << i;
		EXPECT_EQ(num_nodes, read->getUIDTable().size());
		// The camera as one edit left it: x and z from the same step.
		const Reference<Veltra::SceneNodeCamera> camera = read->getCamera();
		EXPECT_NEAR(camera->keyframes[0].pos[0] + 1, camera->keyframes[0].pos[2], 1e-9);
	}
	stop = true;
	editor.join();

	// Deterministic: the copy is written, then edited before the window hears of the save (the
	// window only hears on its own thread, which does not run meanwhile).
	w->current_scene_nodes.materialMode = true;
	w->actionSave_Scene->trigger();
	while(w->task_manager.getNumUnfinishedTasks() > 0)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	moveCamera(*w, 0.1);
	ASSERT_TRUE(waitUntil([&] { return savedOnce(*w); }));
	EXPECT_TRUE(w->current_scene_nodes.materialMode);
	EXPECT_TRUE(titleMarked(*w));
	// With no edit after the copy the mark goes.
	w->actionSave_Scene->trigger();
	ASSERT_TRUE(waitUntil([&] { return savedOnce(*w); }));
	EXPECT_FALSE(titleMarked(*w));
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

TEST_F(MainWindowSaveTest, FailedSavesKeepTheMarkADeletedFileSavesAsAndDialogsResumeTheRender)
{
	GuiTest::TempDir tmp;
	const std::string scene = tmp.file("box.vls");
	writeFile(scene, GuiTest::readFile(cornell_box));
	writeFile(tmp.file("not_a_folder"), "x");
	ModalBoxAnswerer boxes({ QMessageBox::Ok });
	ScriptedFileDialogs dialogs;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, 1000000) });
	ASSERT_TRUE(openAndWait(*w, scene)) << boxes.summary();

	// An unwritable target, plain and packed: the error box, and the scene stays marked.
	for(const char* name : { "not_a_folder/a.vls", "not_a_folder/a.pvls" })
	{
		boxes.clear();
		moveCamera(*w, 0.1);
		dialogs.queueSave(QString::fromStdString(tmp.file(name)));
		w->actionSave_As->trigger();
		ASSERT_TRUE(waitUntil([&] { return savedOnce(*w) && !boxes.boxes().empty(); })) << name;
		ASSERT_EQ(1u, boxes.boxes().size()) << boxes.summary();
		EXPECT_EQ(QString("Error"), boxes.boxes()[0].title);
		EXPECT_TRUE(boxes.boxes()[0].text.startsWith("Error: Error while packing scene: ")) << boxes.summary();
		EXPECT_TRUE(titleMarked(*w));
		EXPECT_EQ(scene, currentItem(*w)->scene_path);
		EXPECT_FALSE(w->settingsWidget->logText().contains("Saved scene to"));
	}
	EXPECT_TRUE(packingTempDirs(*w).empty()) << joined(packingTempDirs(*w));
	// So closing still asks.
	boxes.clear();
	boxes.setAnswers({ QMessageBox::Cancel });
	EXPECT_FALSE(w->confirmCloseScene());
	ASSERT_EQ(1u, boxes.boxes().size());
	EXPECT_TRUE(boxes.boxes()[0].text.startsWith("Do you want to save the scene before closing?"));

	// The scene file deleted: Save asks for a name.
	std::filesystem::remove(scene);
	const size_t asked = dialogs.save_asked.size();
	w->actionSave_Scene->trigger();
	ASSERT_EQ(asked + 1, dialogs.save_asked.size());
	EXPECT_EQ(QString("Save Scene As..."), dialogs.save_asked.back().caption);

	// A render paused for the dialog goes on after Cancel.
	w->actionRender->trigger();
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Rendering; })) << boxes.summary();
	int state_in_dialog = -1;
	FileDialogs::setSaveFileNameHook([&](QWidget*, const QString&, const QString&, const QString&, QString*) {
		state_in_dialog = w->render_state;
		return QString();
	});
	for(QAction* action : { w->actionSave_As, w->actionSaveImage, w->actionSave_VLI_for_resuming })
	{
		state_in_dialog = -1;
		action->trigger();
		EXPECT_EQ(MainWindow::Paused, state_in_dialog) << action->objectName().toStdString();
		EXPECT_EQ(MainWindow::Rendering, w->render_state) << action->objectName().toStdString();
	}
	FileDialogs::setSaveFileNameHook(nullptr);
}

TEST_F(MainWindowSaveTest, QueuesSavePlainInAnyCaseAndPackedAndReportWriteErrors)
{
	GuiTest::TempDir tmp;
	writeFile(tmp.file("a.vls"), GuiTest::readFile(cornell_box));
	writeFile(tmp.file("b.vls"), GuiTest::readFile(cornell_box));
	const std::string queue = tmp.file("night.vlq");
	writeFile(queue, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<render_queue>\n"
					 "<item><scene_path>a.vls</scene_path><halt_time>30</halt_time><halt_spp>8</halt_spp><seed>7</seed></item>\n"
					 "<item><scene_path>b.vls</scene_path><output_path>" + tmp.file("b_out") + "</output_path><halt_spp>16</halt_spp><seed>9</seed></item>\n"
					 "<renderer_settings><width>20</width><height>12</height><metropolis>false</metropolis></renderer_settings>\n"
					 "</render_queue>\n");
	ModalBoxAnswerer boxes;
	ScriptedFileDialogs dialogs;
	std::unique_ptr<MainWindow> w = makeWindow({});

	// Without a queue file the proposal is the scene's name as a queue; with nothing open, none.
	QMetaObject::invokeMethod(w.get(), "on_actionSave_Queue_triggered");
	ASSERT_TRUE(openAndWait(*w, tmp.file("a.vls"))) << boxes.summary();
	w->actionSave_Queue->trigger();
	ASSERT_EQ(2u, dialogs.save_asked.size());
	EXPECT_EQ(QString(), dialogs.save_asked[0].dir);
	EXPECT_EQ(QString::fromStdString(tmp.file("a.vlq")), dialogs.save_asked[1].dir);
	dialogs.save_asked.clear();

	w->openFileOSX(QString::fromStdString(queue));
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped && w->render_queue.size() == 2; })) << boxes.summary();
	EXPECT_EQ(queue, w->render_queue.queue_path);

	// Plain, the ending in capitals: written at once, no Saving.
	const std::string plain = tmp.file("copy.VLQ");
	dialogs.queueSave(QString::fromStdString(plain));
	w->actionSave_Queue->trigger();
	ASSERT_EQ(1u, dialogs.save_asked.size());
	EXPECT_EQ(QString("Save Queue"), dialogs.save_asked[0].caption);
	EXPECT_EQ(QString::fromStdString(queue), dialogs.save_asked[0].dir);
	EXPECT_EQ(QString("Veltra Queue (*.vlq)"), dialogs.save_asked[0].selected_filter);
	EXPECT_EQ(MainWindow::Stopped, w->render_state);
	EXPECT_TRUE(w->viewport->statusText->text().startsWith(QString::fromStdString("Saved queue to '" + plain + "'.")));

	RenderQueue original, copy;
	original.loadFromFile(queue, 1);
	copy.loadFromFile(plain, 1);
	ASSERT_EQ(original.size(), copy.size());
	for(auto a = original.items.begin(), b = copy.items.begin(); a != original.items.end(); ++a, ++b)
	{
		EXPECT_EQ(a->scene_path, b->scene_path);
		EXPECT_EQ(a->output_path, b->output_path);
		EXPECT_EQ(a->halt_time, b->halt_time);
		EXPECT_EQ(a->halt_spp, b->halt_spp);
		EXPECT_EQ(a->seed, b->seed);
	}
	const auto settingsXML = [](const RenderQueue& q) {
		Veltra::BufferOStream s;
		XMLWriteContext context;
		q.default_settings->writeXML(s, 0, context);
		return s.getString();
	};
	EXPECT_EQ(settingsXML(original), settingsXML(copy));
	EXPECT_NE(std::string::npos, settingsXML(copy).find("<width>20</width>"));

	// Packed: written on the worker; it reopens from the archive with both scenes. The plain
	// file waits in a private folder of its own, removed afterwards without following links.
	const std::string packed = tmp.file("packed.pvlq");
	dialogs.queueSave(QString::fromStdString(packed));
	Reference<HoldTask> hold = new HoldTask();
	w->task_manager.addTask(hold);
	w->actionSave_Queue->trigger();
	EXPECT_EQ(MainWindow::Saving, w->render_state);
	ASSERT_EQ(1u, packingTempDirs(*w).size());
	const std::string temp = packingTempDirs(*w)[0];
	EXPECT_EQ(std::filesystem::perms::owner_all, std::filesystem::status(temp).permissions());
	EXPECT_TRUE(FileUtils::fileExists(temp + "/temp.vlq"));
	std::filesystem::create_directories(tmp.file("outside"));
	writeFile(tmp.file("outside/keep.txt"), "kept");
	std::filesystem::create_directory_symlink(tmp.file("outside"), temp + "/link");
	hold->release = true;
	ASSERT_TRUE(waitUntil([&] { return savedOnce(*w); }));
	EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temp)));
	EXPECT_EQ("kept", GuiTest::readFile(tmp.file("outside/keep.txt")));
	EXPECT_EQ(MainWindow::Stopped, w->render_state);
	EXPECT_TRUE(w->settingsWidget->logText().contains(QString::fromStdString("Packed queue to '" + packed + "'.")));
	EXPECT_EQ(plain, w->render_queue.queue_path); // the last plain file written, not the temporary one
	EXPECT_TRUE(packingTempDirs(*w).empty()) << joined(packingTempDirs(*w));
	w->openFileOSX(QString::fromStdString(packed));
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped && w->render_queue.size() == 2 && w->render_queue.queue_path != plain; }))
		<< boxes.summary();
	EXPECT_NE(std::string::npos, w->render_queue.queue_path.find("unpacked_queues")) << w->render_queue.queue_path;
	for(const RenderQueueItem& item : w->render_queue.items)
		EXPECT_TRUE(FileUtils::fileExists(item.scene_path)) << item.scene_path;
	EXPECT_EQ(8, w->render_queue.items.front().halt_spp);
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();

	// A missing folder: the error box, plain and packed.
	for(const char* name : { "missing/q.vlq", "missing/q.pvlq" })
	{
		boxes.clear();
		dialogs.queueSave(QString::fromStdString(tmp.file(name)));
		w->actionSave_Queue->trigger();
		ASSERT_TRUE(waitUntil([&] { return savedOnce(*w) && !boxes.boxes().empty(); })) << name;
		ASSERT_EQ(1u, boxes.boxes().size()) << boxes.summary();
		EXPECT_EQ(QString("Error"), boxes.boxes()[0].title);
		EXPECT_TRUE(boxes.boxes()[0].text.startsWith(FileUtils::hasExtension(name, "vlq") ? "Error: Failed to write render queue file '"
			: "Error: Error while packing queue: ")) << boxes.summary();
	}
	EXPECT_TRUE(packingTempDirs(*w).empty()) << joined(packingTempDirs(*w));
}

namespace
{

// The EXR's channels by name: float values row by row.
std::map<std::string, std::vector<float>> readEXRChannels(const std::string& path, int& width, int& height, bool& half_out)
{
	Imf::InputFile file(path.c_str());
	const Imath::Box2i dw = file.header().dataWindow();
	width = dw.max.x - dw.min.x + 1;
	height = dw.max.y - dw.min.y + 1;
	std::map<std::string, std::vector<float>> channels;
	Imf::FrameBuffer fb;
	half_out = false;
	for(Imf::ChannelList::ConstIterator it = file.header().channels().begin(); it != file.header().channels().end(); ++it)
	{
		half_out = half_out || it.channel().type == Imf::HALF;
		std::vector<float>& data = channels[it.name()];
		data.resize((size_t)width * height);
		fb.insert(it.name(), Imf::Slice(Imf::FLOAT, (char*)(data.data() - dw.min.x - dw.min.y * width), sizeof(float), sizeof(float) * width));
	}
	file.setFrameBuffer(fb);
	file.readPixels(dw.min.y, dw.max.y);
	return channels;
}

std::string names(const std::map<std::string, std::vector<float>>& channels)
{
	std::string s;
	for(const auto& c : channels)
		s += c.first + " ";
	return s;
}

} // namespace

TEST_F(MainWindowSaveTest, LayersAndChannelsSumToTheUntonemappedImageAndAVliResumesWithItsSceneData)
{
	GuiTest::TempDir tmp;
	// Two light layers (the ceiling light on 1, the sky through the open front on 0), a depth
	// channel and an object mask.
	std::string text = cornellWith("\t<background_settings>\n\t\t<name>Sky</name>\n\t\t<background_material>\n\t\t\t<material>\n"
								   "\t\t\t\t<name>Sky</name>\n\t\t\t\t<sunsky>\n\t\t\t\t\t<sundir>0.3 -0.8 0.5</sundir>\n"
								   "\t\t\t\t\t<turbidity>2.5</turbidity>\n\t\t\t\t</sunsky>\n\t\t\t</material>\n"
								   "\t\t</background_material>\n\t</background_settings>\n");
	// Grey walls: the colour conversion clamps negative components of each image to 0, which
	// is not linear; with neutral surfaces no component is negative.
	for(const char* colour : { "0.63 0.065 0.05", "0.14 0.45 0.091" })
		text.replace(text.find(colour), std::string(colour).size(), "0.5 0.5 0.5");
	const size_t light = text.find("<base_emission>");
	text.insert(light, "<layer>1</layer>\n\t\t\t");
	const size_t block = text.rfind("<name>Tall block</name>"); // the model, not its mesh
	text.insert(block, "<mask_name>hero</mask_name>\n\t\t");
	const std::string scene = tmp.file("layers.vls");
	writeFile(scene, text);

	ModalBoxAnswerer boxes;
	ScriptedFileDialogs dialogs;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(24, 6,
		"<depth_channel>true</depth_channel><object_masks>true</object_masks><metropolis>false</metropolis>") });
	w->openFile(scene, true, "");
	ASSERT_TRUE(waitUntil([&] { return halted(*w); })) << boxes.summary();

	const std::string layers_path = tmp.file("layers_and_channels.exr");
	const std::string beauty_path = tmp.file("untonemapped.exr");
	const std::string vli_path = tmp.file("resume.vli");
	// A pause takes effect on the render's own thread a little later: the saves are made again
	// until no pass reached the buffer between them.
	const auto bufferSamples = [&] {
		MasterBuffer& buffer = *w->render_buffer_info->masterBuffer;
		BufferLock lock(buffer);
		return buffer.frontSamples;
	};
	for(int attempt = 0;; ++attempt)
	{
		ASSERT_LT(attempt, 100);
		const double samples_before = bufferSamples();
		dialogs.queueSave(QString::fromStdString(layers_path));
		w->actionSaveLayersAndChannels->trigger();
		dialogs.queueSave(QString::fromStdString(beauty_path));
		w->actionSaveUntonemappedImage->trigger();
		dialogs.queueSave(QString::fromStdString(tmp.file("resume.xyz"))); // the filter's extension wins
		w->actionSave_VLI_for_resuming->trigger();
		ASSERT_TRUE(waitUntil([&] { return w->image_saver->api->allTasksDone() && FileUtils::fileExists(vli_path); })) << boxes.summary();
		if(bufferSamples() == samples_before)
			break;
	}
	ASSERT_TRUE(FileUtils::fileExists(layers_path));
	ASSERT_TRUE(FileUtils::fileExists(beauty_path));
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();

	int w1, h1, w2, h2;
	bool half1, half2;
	const std::map<std::string, std::vector<float>> layers = readEXRChannels(layers_path, w1, h1, half1);
	const std::map<std::string, std::vector<float>> beauty = readEXRChannels(beauty_path, w2, h2, half2);
	ASSERT_EQ(24, w1);
	ASSERT_EQ(w1, w2);
	ASSERT_EQ(h1, h2);
	// Every channel under its name.
	for(const char* name : { "depth", "object mask hero" })
		EXPECT_EQ(1u, layers.count(name)) << names(layers);
	std::vector<std::string> layer_names;
	for(const auto& c : layers)
		if(c.first.size() > 2 && c.first.compare(c.first.size() - 2, 2, ".R") == 0)
			layer_names.push_back(c.first.substr(0, c.first.size() - 2));
	ASSERT_EQ(2u, layer_names.size()) << names(layers);

	// The saver weighs each layer by its gain times the untone-mapped scale (1 and 1 here).
	double total = 0;
	for(const char* component : { "R", "G", "B" })
	{
		const std::vector<float>& expected = beauty.at(component);
		for(size_t i = 0; i < expected.size(); ++i)
		{
			double sum = 0;
			for(const std::string& layer : layer_names)
				sum += layers.at(layer + "." + component)[i];
			// Half files round each value to 11 significant bits.
			const double tolerance = (half1 || half2 ? 2e-3 : 1e-5) * (std::abs(sum) + std::abs(expected[i])) + 1e-7;
			EXPECT_NEAR(expected[i], sum, tolerance) << component << " pixel " << i;
			total += expected[i];
		}
	}
	EXPECT_GT(total, 0);
	for(const std::string& layer : layer_names)
	{
		double layer_total = 0;
		for(float x : layers.at(layer + ".G"))
			layer_total += x;
		EXPECT_GT(layer_total, 0) << layer;
	}

	// The .vli's scene data parses back to the scene's render settings and tone mapping.
	VliFileInfo info;
	VliFile::readInfo(vli_path, info);
	const double saved_spp = info.num_samples / (24.0 * 24.0);
	EXPECT_GE(saved_spp, 6);
	pugi::xml_document doc;
	ASSERT_TRUE(doc.load_string(info.scene_data.c_str())) << info.scene_data;
	ASSERT_STREQ("scenedata", doc.document_element().name());
	SceneParser parser;
	Reference<Veltra::SceneNodeRenderSettings> settings = parser.parseRenderSettingsElement(doc.document_element().child("renderer_settings"));
	Reference<Veltra::SceneNodeTonemapping> tone_mapping = parser.parseTonemappingElement(doc.document_element().child("tonemapping"));
	const auto xmlOf = [](Veltra::SceneNode& node) {
		Veltra::BufferOStream s;
		XMLWriteContext context;
		node.writeXML(s, 0, context);
		return s.getString();
	};
	{
		Lock lock(w->current_scene_nodes.root->mutex);
		EXPECT_EQ(xmlOf(*w->current_scene_nodes.root->getRenderSettings()), xmlOf(*settings));
		EXPECT_EQ(xmlOf(*w->current_scene_nodes.root->getTonemapping()), xmlOf(*tone_mapping));
	}
	w.reset();

	// Resumed with -r, the render starts from the saved samples and goes on to more.
	std::unique_ptr<MainWindow> resumed = makeWindow({ "-r", vli_path, "--settings", smallSettings(24, 12,
		"<depth_channel>true</depth_channel><object_masks>true</object_masks><metropolis>false</metropolis>") });
	resumed->openFile(scene, true, "");
	ASSERT_TRUE(waitUntil([&] { return resumed->render_state == MainWindow::Rendering || halted(*resumed); })) << boxes.summary();
	EXPECT_GE(resumed->renderer->impl->getSamplesPerPixel(), saved_spp);
	ASSERT_TRUE(waitUntil([&] { return halted(*resumed); })) << boxes.summary();
	EXPECT_GE(resumed->renderer->impl->getSamplesPerPixel(), 12);
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

// The four dialogs in turn, then other scenes: what each proposes and preselects.
TEST_F(MainWindowSaveTest, DefaultPathsOfTheImageDialogsFollowTheLastSaveAndTheScene)
{
	GuiTest::TempDir tmp;
	const std::string out = tmp.file("out.d"); // a dot in a folder's name is no extension
	ModalBoxAnswerer boxes;
	ScriptedFileDialogs dialogs;
	std::unique_ptr<MainWindow> w = makeWindow({});
	const auto setScene = [&](const std::string& path) {
		w->render_queue.clear();
		w->render_queue.appendItem(RenderQueueItem(path, 0));
	};
	setScene(tmp.file("s/room.vls"));

	const struct
	{
		const char* scene; // empty: unchanged
		void (MainWindow::*dialog)(QSettings*);
		std::string answer; // empty: cancelled
		std::string proposed;
		QString filters;
		QString selected;
	} steps[] = {
		// Nothing saved yet: the scene's name in the scene's folder, not in the program's.
		{ "", &MainWindow::saveImageDialog, out + "/room.png", tmp.file("s/room"), "PNG (*.png);;JPEG (*.jpg);;TIFF (*.tif);;EXR (*.exr)", "" },
		{ "", &MainWindow::saveImageDialog, "", out + "/room.png", "PNG (*.png);;JPEG (*.jpg);;TIFF (*.tif);;EXR (*.exr)", "PNG (*.png)" },
		{ "", &MainWindow::saveVliDialog, out + "/room.vli", out + "/room.vli", "Veltra Image (*.vli)", "Veltra Image (*.vli)" },
		{ "", &MainWindow::saveImageDialog, "", out + "/room.png", "PNG (*.png);;JPEG (*.jpg);;TIFF (*.tif);;EXR (*.exr)", "PNG (*.png)" },
		{ "", &MainWindow::saveUntonemappedImageDialog, out + "/room.exr", out + "/room.exr", "EXR (*.exr)", "EXR (*.exr)" },
		{ "", &MainWindow::saveLayersAndChannelsDialog, "", out + "/room.exr", "EXR (*.exr)", "EXR (*.exr)" },
		{ "", &MainWindow::saveImageDialog, "", out + "/room.exr", "PNG (*.png);;JPEG (*.jpg);;TIFF (*.tif);;EXR (*.exr)", "EXR (*.exr)" },
		{ "s/hall.vls", &MainWindow::saveImageDialog, "", out + "/hall", "PNG (*.png);;JPEG (*.jpg);;TIFF (*.tif);;EXR (*.exr)", "" },
		{ "s/hall.vls", &MainWindow::saveVliDialog, "", out + "/hall", "Veltra Image (*.vli)", "Veltra Image (*.vli)" },
		{ "s/my.scene.vls", &MainWindow::saveImageDialog, out + "/my.jpeg", out + "/my.png", "PNG (*.png);;JPEG (*.jpg);;TIFF (*.tif);;EXR (*.exr)",
			"PNG (*.png)" },
		{ "", &MainWindow::saveImageDialog, "", out + "/my.png", "PNG (*.png);;JPEG (*.jpg);;TIFF (*.tif);;EXR (*.exr)", "PNG (*.png)" },
	};
	for(size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i)
	{
		const auto& s = steps[i];
		if(s.scene[0])
			setScene(tmp.file(s.scene));
		dialogs.queueSave(QString::fromStdString(s.answer));
		(w.get()->*s.dialog)(w->settings_store);
		ASSERT_EQ(i + 1, dialogs.save_asked.size());
		EXPECT_EQ(QString("Save File"), dialogs.save_asked[i].caption) << "step " << i;
		EXPECT_EQ(QString::fromStdString(s.proposed), dialogs.save_asked[i].dir) << "step " << i;
		EXPECT_EQ(s.filters, dialogs.save_asked[i].filter) << "step " << i;
		EXPECT_EQ(s.selected, dialogs.save_asked[i].selected_filter) << "step " << i;
	}
	QSettings store("Brusk Technologies", "Veltra Renderer");
	EXPECT_EQ(QString::fromStdString(out + "/my.jpeg"), store.value("mainwindow/lastImageSavedPath").toString());
	EXPECT_EQ(QString::fromStdString(tmp.file("s/my.scene.vls")), store.value("mainwindow/lastImageSavedScenePath").toString());
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

// A new material is saved under a name asked for (its file does not exist yet), then in place;
// the file reads back as the material.
TEST_F(MainWindowSaveTest, ANewMaterialSavesAsThenInPlace)
{
	GuiTest::TempDir tmp;
	// The new material's file lies in the home folder: a private one for the test.
	const std::string home = tmp.file("home");
	std::filesystem::create_directories(home);
	struct HomeFolder
	{
		explicit HomeFolder(const std::string& dir) : had(getenv("HOME") != nullptr), kept(had ? getenv("HOME") : "") { setenv("HOME", dir.c_str(), 1); }
		~HomeFolder()
		{
			if(had)
				setenv("HOME", kept.c_str(), 1);
			else
				unsetenv("HOME");
		}
		bool had;
		std::string kept;
	} home_folder(home);
	std::string preview = GuiTest::readFile(cornell_box);
	preview.replace(preview.find("<name>Red</name>"), std::string("<name>Red</name>").size(), "<name>previewmaterial</name>");
	writeFile(tmp.file("preview.vls"), preview);

	ModalBoxAnswerer boxes;
	ScriptedFileDialogs dialogs;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, 1) });
	w->material_preview_manager->preview_scenes_loaded = true;
	w->material_preview_manager->preview_scenes = { MaterialPreviewManager::loadPreviewScene(tmp.file("preview.vls"), w->program_dir) };
	w->actionNew_Material_2->trigger();
	ASSERT_TRUE(waitUntil([&] { return halted(*w); })) << boxes.summary();
	EXPECT_TRUE(titleMarked(*w));
	EXPECT_EQ(QString("Save Material"), w->actionSave_Scene->text());

	const std::string saved = tmp.file("grey.vlm");
	dialogs.queueSave(QString::fromStdString(saved));
	w->actionSave_Scene->trigger();
	ASSERT_EQ(1u, dialogs.save_asked.size());
	EXPECT_EQ(QString("Save Material As..."), dialogs.save_asked[0].caption);
	EXPECT_EQ(QString::fromStdString(home + "/Untitled.vlm"), dialogs.save_asked[0].dir);
	EXPECT_TRUE(FileUtils::fileExists(saved));
	EXPECT_EQ(saved, currentItem(*w)->scene_path);
	EXPECT_FALSE(titleMarked(*w));
	EXPECT_EQ(QString::fromStdString(saved), QSettings("Brusk Technologies", "Veltra Renderer").value("mainwindow/recentFiles").toStringList().value(0));

	// Saved again in place: no dialog.
	w->current_scene_nodes.materialMode = true;
	std::filesystem::remove(saved);
	writeFile(saved, "old");
	w->actionSave_Scene->trigger();
	EXPECT_EQ(1u, dialogs.save_asked.size());
	EXPECT_FALSE(titleMarked(*w));
	std::vector<Veltra::SceneNodeRef> nodes;
	MaterialIO::loadMaterialFile("", saved, nodes);
	ASSERT_FALSE(nodes.empty());
	EXPECT_EQ("Untitled", nodes.back()->getName().str());
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
	EXPECT_FALSE(FileUtils::fileExists(home + "/Untitled.vlm"));
}
