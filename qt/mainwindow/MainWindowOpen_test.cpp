// Opening the other file kinds in the main window: render queues (plain and packed), meshes
// and materials, and what the close reasons do with them.
#include "qt/mainwindow/MainWindow.h"
#include "qt/dialogs/MissingAssetsDialog.h"

#include "qt/materialdb/LocalMaterialDBWidget.h"
#include "qt/materialdb/MaterialDatabaseSite.h"
#include "qt/materialdb/MaterialListNode.h"
#include "qt/panels/RenderSettingsWidget.h"
#include "qt/nodemodel/UIMaterialWindowManager.h"
#include "qt/testsupport/FakeHttpServer.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/MainWindowTestUtils.h"

#include "qt/mainwindow/RenderViewport.h"
#include "qt/materialdb/MaterialPreviewManager.h"
#include "qt/mainwindow/MovementControlButtons.h"
#include "scene_io/MaterialIO.h"
#include "scene_io/VeltraScenePacker.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeMetaData.h"

#include "core/FileUtils.h"
#include "core/PlatformUtils.h"

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QSettings>

#include <gtest/gtest.h>
#include "render/integrators/MasterBuffer.h"
#include "sdk_client/RenderBuffer.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

using GuiTest::ModalBoxAnswerer;
using GuiTest::makeWindow;
using GuiTest::halted;
using GuiTest::runUntilQuit;
using GuiTest::smallSettings;
using GuiTest::waitUntil;

namespace
{

const std::string cornell_box = VELTRA_SOURCE_DIR "/examples/cornell_box.vls";

using GuiTest::writeFile;

std::string queueItem(const std::string& scene, const std::string& output)
{
	return "<item><scene_path>" + scene + "</scene_path>" + (output.empty() ? "" : "<output_path>" + output + "</output_path>") + "</item>\n";
}

std::string queueFile(const std::string& items)
{
	return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<render_queue>\n" + items + "</render_queue>\n";
}

// A cube of side 1 centred away from the origin, so that only a camera that frames the mesh's
// bounds sees it in the middle of the picture.
const double cube_centre[3] = { 5, 2, -1 };

std::vector<std::array<double, 3>> cubeCorners()
{
	std::vector<std::array<double, 3>> corners;
	for(int i = 0; i < 8; ++i)
		corners.push_back({ cube_centre[0] + ((i & 1) ? 0.5 : -0.5), cube_centre[1] + ((i & 2) ? 0.5 : -0.5), cube_centre[2] + ((i & 4) ? 0.5 : -0.5) });
	return corners;
}

// Twelve triangles over the corners above (0-based), wound outwards.
const int cube_triangles[12][3] = { { 0, 2, 3 }, { 0, 3, 1 }, { 4, 5, 7 }, { 4, 7, 6 }, { 0, 1, 5 }, { 0, 5, 4 }, { 2, 6, 7 }, { 2, 7, 3 },
	{ 0, 4, 6 }, { 0, 6, 2 }, { 1, 3, 7 }, { 1, 7, 5 } };

std::string cubeOBJ()
{
	std::ostringstream s;
	for(const auto& c : cubeCorners())
		s << "v " << c[0] << " " << c[1] << " " << c[2] << "\n";
	for(const auto& t : cube_triangles)
		s << "f " << t[0] + 1 << " " << t[1] + 1 << " " << t[2] + 1 << "\n";
	return s.str();
}

std::string cubePLY()
{
	std::ostringstream s;
	s << "ply\nformat ascii 1.0\nelement vertex 8\nproperty float x\nproperty float y\nproperty float z\nelement face 12\n"
		 "property list uchar int vertex_indices\nend_header\n";
	for(const auto& c : cubeCorners())
		s << c[0] << " " << c[1] << " " << c[2] << "\n";
	for(const auto& t : cube_triangles)
		s << "3 " << t[0] << " " << t[1] << " " << t[2] << "\n";
	return s.str();
}

void appendU32(std::string& s, uint32_t x) { s.append((const char*)&x, 4); }

std::string cubeGLB()
{
	std::string bin;
	for(const auto& c : cubeCorners())
		for(double x : c)
		{
			const float f = (float)x;
			bin.append((const char*)&f, 4);
		}
	for(const auto& t : cube_triangles)
		for(int i : t)
			appendU32(bin, (uint32_t)i);
	std::ostringstream j;
	j << "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],"
		 "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"indices\":1}]}],"
		 "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":8,\"type\":\"VEC3\",\"min\":["
	  << cube_centre[0] - 0.5 << "," << cube_centre[1] - 0.5 << "," << cube_centre[2] - 0.5 << "],\"max\":[" << cube_centre[0] + 0.5 << ","
	  << cube_centre[1] + 0.5 << "," << cube_centre[2] + 0.5 << "]},{\"bufferView\":1,\"componentType\":5125,\"count\":36,\"type\":\"SCALAR\"}],"
		 "\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":96},{\"buffer\":0,\"byteOffset\":96,\"byteLength\":144}],"
		 "\"buffers\":[{\"byteLength\":"
	  << bin.size() << "}]}";
	std::string json = j.str();
	while(json.size() % 4)
		json += ' ';
	std::string glb = "glTF";
	appendU32(glb, 2);
	appendU32(glb, (uint32_t)(12 + 8 + json.size() + 8 + bin.size()));
	appendU32(glb, (uint32_t)json.size());
	appendU32(glb, 0x4E4F534A);
	glb += json;
	appendU32(glb, (uint32_t)bin.size());
	appendU32(glb, 0x004E4942);
	glb += bin;
	return glb;
}

double brightness(const QImage& image, int x, int y)
{
	const QColor c = GuiTest::meanColour(image, x, y, std::max(1, image.width() / 8), std::max(1, image.height() / 8));
	return (c.redF() + c.greenF() + c.blueF()) / 3;
}

const RenderQueueItem& itemAt(MainWindow& w, size_t i)
{
	auto it = w.render_queue.items.begin();
	std::advance(it, i);
	return *it;
}

class MainWindowOpenTest : public testing::Test
{
protected:
	void SetUp() override
	{
		QSettings("Brusk Technologies", "Veltra Renderer").clear();
	}
};

} // namespace

TEST_F(MainWindowOpenTest, AQueueRendersItsItemsSkipsABrokenOneAndQuitsAtTheEnd)
{
	GuiTest::TempDir tmp;
	writeFile(tmp.file("one.vls"), GuiTest::readFile(cornell_box));
	writeFile(tmp.file("two.vls"), "<?xml version=\"1.0\"?>\n<scene>\n\t<renderer_settings>\n\t\t<width>64</wdth>\n</scene>\n");
	writeFile(tmp.file("three.vls"), GuiTest::readFile(cornell_box));
	const std::string queue = tmp.file("night.vlq");
	writeFile(queue, queueFile(queueItem("one.vls", tmp.file("one")) + queueItem("two.vls", "") + queueItem("three.vls", tmp.file("three"))));

	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(24, 2, "<close_gui_on_halt>true</close_gui_on_halt>") });
	QStringList titles;
	QObject::connect(w.get(), &QWidget::windowTitleChanged, [&](const QString& t) { titles.push_back(t); });
	EXPECT_TRUE(runUntilQuit([&] { w->openFile(queue, true, ""); })) << boxes.summary();

	// Nothing waited for an answer: the broken item went to the log and its status.
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
	ASSERT_EQ(3u, w->render_queue.size());
	EXPECT_EQ(RenderQueueItem::Status_Finished, itemAt(*w, 0).status);
	EXPECT_EQ("Success", itemAt(*w, 0).status_text);
	EXPECT_EQ(RenderQueueItem::Status_Failed, itemAt(*w, 1).status);
	EXPECT_NE(std::string::npos, itemAt(*w, 1).status_text.find("Scene parsing error: ")) << itemAt(*w, 1).status_text;
	EXPECT_NE(std::string::npos, itemAt(*w, 1).status_text.find("two.vls")) << itemAt(*w, 1).status_text;
	EXPECT_EQ(RenderQueueItem::Status_Finished, itemAt(*w, 2).status);
	EXPECT_TRUE(FileUtils::fileExists(tmp.file("one.png")));
	EXPECT_TRUE(FileUtils::fileExists(tmp.file("three.png")));
	EXPECT_TRUE(w->settingsWidget->logText().contains("Scene parsing error: "));
	EXPECT_EQ(MainWindow::NoScene, w->render_state);

	// The title named the queue file in front of each scene.
	EXPECT_TRUE(titles.contains(QString::fromStdString(queue + " : " + tmp.file("one.vls") + " - Veltra Renderer"))) << titles.join("\n").toStdString();
	EXPECT_TRUE(titles.contains(QString::fromStdString(queue + " : " + tmp.file("three.vls") + " - Veltra Renderer"))) << titles.join("\n").toStdString();
	// The queue file, not its scenes, is the recent file.
	EXPECT_EQ(QStringList(QString::fromStdString(queue)),
		QSettings("Brusk Technologies", "Veltra Renderer").value("mainwindow/recentFiles").toStringList());
}

TEST_F(MainWindowOpenTest, APackedQueueOpensFromItsUnpackCacheAndBadArchivesAreReported)
{
	GuiTest::TempDir tmp;
	std::filesystem::create_directories(tmp.file("src"));
	writeFile(tmp.file("src/box.vls"), GuiTest::readFile(cornell_box));
	writeFile(tmp.file("src/run.vlq"), queueFile(queueItem("box.vls", "") + queueItem("box.vls", "")));
	const std::string packed = tmp.file("run.pvlq");
	VeltraScenePacker::packScene(tmp.file("src/run.vlq"), packed);

	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, 1) });
	const std::string cache = PlatformUtils::getAppDataDirectory("Veltra Renderer") + "/unpacked_queues/";
	w->openFile(packed, false, "");
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped; })) << boxes.summary();
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
	ASSERT_EQ(2u, w->render_queue.size());
	const std::string first_queue_path = w->render_queue.queue_path;
	EXPECT_EQ(0u, first_queue_path.rfind(cache, 0)) << first_queue_path;
	EXPECT_EQ(0u, w->render_queue.getCurrentItem()->scene_path.rfind(cache, 0));
	EXPECT_EQ(QString::fromStdString(first_queue_path + " : " + w->render_queue.getCurrentItem()->scene_path + " - Veltra Renderer"), w->windowTitle());
	// The packed file itself is the recent file.
	EXPECT_EQ(QString::fromStdString(packed),
		QSettings("Brusk Technologies", "Veltra Renderer").value("mainwindow/recentFiles").toStringList().value(0));

	// A second open (through a close) reuses the folder.
	w->openFileOSX(QString::fromStdString(packed));
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped; })) << boxes.summary();
	EXPECT_EQ(first_queue_path, w->render_queue.queue_path);
	EXPECT_EQ(1u, std::distance(std::filesystem::directory_iterator(cache), std::filesystem::directory_iterator()));

	// An archive without a queue file, and a cut-off one: told in the error box, nothing opens.
	const std::string no_queue = tmp.file("scene_only.pvlq");
	VeltraScenePacker::packScene(tmp.file("src/box.vls"), no_queue);
	const std::string whole = GuiTest::readFile(packed);
	const std::string cut = tmp.file("cut.pvlq");
	writeFile(cut, whole.substr(0, whole.size() / 2));
	const struct { std::string path, text; } cases[] = {
		{ no_queue, "Error: Failed to find .vlq file in packed Veltra queue file '" + no_queue + "'." },
		{ cut, "Error: Unpack error: " },
	};
	for(const auto& c : cases)
	{
		boxes.clear();
		w->openFileOSX(QString::fromStdString(c.path));
		ASSERT_TRUE(waitUntil([&] { return !boxes.boxes().empty(); })) << c.path;
		EXPECT_TRUE(boxes.boxes()[0].text.startsWith(QString::fromStdString(c.text))) << boxes.summary();
		EXPECT_EQ(MainWindow::NoScene, w->render_state);
		EXPECT_TRUE(w->render_queue.empty());
	}
}

// A pause reaches the render threads after the halt, so samples may come in after the halt's
// frame: while paused, the view catches up with the samples the render ended with.
TEST_F(MainWindowOpenTest, AfterTheHaltTheViewShowsTheSamplesTheRenderEndedWith)
{
	GuiTest::TempDir tmp;
	writeFile(tmp.file("cube.obj"), cubeOBJ());
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, 2) });
	w->openFileOSX(QString::fromStdString(tmp.file("cube.obj")));
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped; })) << boxes.summary();
	w->actionRender->trigger();
	ASSERT_TRUE(waitUntil([&] { return halted(*w) && w->viewport->hasImage(); })) << boxes.summary();
	ASSERT_TRUE(w->render_buffer_info.nonNull() && w->render_buffer_info->masterBuffer);
	MasterBuffer& mb = *w->render_buffer_info->masterBuffer;
	const auto bufferSamplesPerPixel = [&] {
		BufferLock lock(mb);
		return mb.frontSamples / (double)(mb.imageWidth * mb.imageHeight);
	};
	ASSERT_TRUE(waitUntil([&] { return w->viewport->imageSamplesPerPixel() == bufferSamplesPerPixel(); }))
		<< w->viewport->imageSamplesPerPixel() << " " << bufferSamplesPerPixel();
	EXPECT_GE(w->viewport->imageSamplesPerPixel(), 2.0);

	// Samples that arrive after the last frame, with no pass end to show them.
	{
		BufferLock lock(mb);
		mb.frontSamples += 3.0 * (double)(mb.imageWidth * mb.imageHeight);
	}
	const double ended_with = bufferSamplesPerPixel();
	EXPECT_TRUE(waitUntil([&] { return w->viewport->imageSamplesPerPixel() == bufferSamplesPerPixel(); }))
		<< w->viewport->imageSamplesPerPixel() << " " << ended_with;
	EXPECT_GE(w->viewport->imageSamplesPerPixel(), ended_with);
	EXPECT_EQ(MainWindow::Paused, w->render_state);
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

TEST_F(MainWindowOpenTest, MeshFilesOpenIntoASceneThatShowsTheMeshInTheMiddle)
{
	GuiTest::TempDir tmp;
	writeFile(tmp.file("cube.obj"), cubeOBJ());
	writeFile(tmp.file("cube.ply"), cubePLY());
	writeFile(tmp.file("cube.glb"), cubeGLB());
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(32, 4) });
	for(const char* name : { "cube.obj", "cube.ply", "cube.glb" })
	{
		const std::string path = tmp.file(name);
		w->openFileOSX(QString::fromStdString(path));
		ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped && w->render_queue.getCurrentItem() &&
			w->render_queue.getCurrentItem()->scene_path == path; })) << name << "\n" << boxes.summary();
		EXPECT_TRUE(w->selected_node.nonNull() && w->selected_node->getName().str() == "mesh") << name;
		EXPECT_TRUE(w->current_scene_nodes.editedMaterial.isNull());
		EXPECT_FALSE(w->viewport->movableControlButtonsGraphicsView->previewSceneComboBox->isVisibleTo(w.get()));
		// A mesh is not saved as it is: the save actions say so.
		EXPECT_EQ(QString("Save"), w->actionSave_Scene->text());
		EXPECT_EQ(QString("Save As..."), w->actionSave_As->text());

		w->actionRender->trigger();
		ASSERT_TRUE(waitUntil([&] { return halted(*w) && w->viewport->hasImage(); })) << name << "\n" << boxes.summary();
		// The halt's frame reaches the view on a later tick; until then the view may show an earlier
		// frame of the render (the first pass's, of one sample per pixel, is too noisy to tell the
		// cube from the sky): wait for a picture of the halt's samples.
		QImage picture;
		ASSERT_TRUE(waitUntil([&] {
			if(w->viewport->imageSamplesPerPixel() < 4)
				return false;
			picture = GuiTest::shownPicture(*w);
			return picture.width() > 16 && brightness(picture, 0, 0) > 0.2;
		})) << name << " " << w->viewport->imageSamplesPerPixel();
		// The grey cube (albedo below 1) in the middle under a white sky; the sky at the corners.
		const int W = picture.width(), H = picture.height();
		const double centre = brightness(picture, W / 2 - W / 16, H / 2 - H / 16);
		for(const auto& corner : { std::make_pair(0, 0), std::make_pair(W - W / 8, 0), std::make_pair(0, H - H / 8), std::make_pair(W - W / 8, H - H / 8) })
			EXPECT_LT(centre, 0.95 * brightness(picture, corner.first, corner.second)) << name << " corner " << corner.first << "," << corner.second;
		EXPECT_GT(centre, 0.2) << name; // lit, not a hole
	}
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();

	// A broken mesh: its item gets status 5 with the reader's text, shown in the error box.
	writeFile(tmp.file("broken.obj"), "v 0 0 0\nf 1 2 x\n");
	const std::string queue = tmp.file("meshes.vlq");
	writeFile(queue, queueFile(queueItem("broken.obj", "") + queueItem("cube.obj", "")));
	w->openFileOSX(QString::fromStdString(queue));
	ASSERT_TRUE(waitUntil([&] { return !boxes.boxes().empty(); })) << boxes.summary();
	ASSERT_EQ(2u, w->render_queue.size());
	const RenderQueueItem& broken = itemAt(*w, 0);
	EXPECT_EQ(RenderQueueItem::Status_Failed, broken.status);
	EXPECT_NE(std::string::npos, broken.status_text.find("broken.obj")) << broken.status_text;
	// (The box shows a line break of the text as a space.)
	EXPECT_EQ(QString::fromStdString("Error: " + broken.status_text).simplified(), boxes.boxes()[0].text.simplified());
	EXPECT_EQ(MainWindow::NoScene, w->render_state);
}

namespace
{

// The Cornell box with its red material as the preview material, given to the preview manager
// in place of the shipped ones.
std::string installPreviewScene(MainWindow& w, const GuiTest::TempDir& tmp)
{
	std::string scene = GuiTest::readFile(cornell_box);
	const size_t red = scene.find("<name>Red</name>");
	scene.replace(red, std::string("<name>Red</name>").size(), "<name>previewmaterial</name>");
	const std::string path = tmp.file("preview.vls");
	writeFile(path, scene);
	w.material_preview_manager->preview_scenes_loaded = true;
	w.material_preview_manager->preview_scenes = { MaterialPreviewManager::loadPreviewScene(path, w.program_dir) };
	return path;
}

// The mean colour of the left wall's band (where the preview material is), once the view shows
// the lit room (the halt's frame reaches the view on a later tick).
QColor leftWall(MainWindow& w)
{
	QImage image;
	EXPECT_TRUE(waitUntil([&] {
		image = GuiTest::shownPicture(w);
		return image.width() > 16 && GuiTest::meanColour(image, 0, 0, image.width(), image.height()).valueF() > 0.05;
	}));
	return GuiTest::meanColour(image, image.width() / 20, image.height() * 2 / 5, image.width() / 12, image.height() / 5);
}

} // namespace

TEST_F(MainWindowOpenTest, MaterialFilesOpenInThePreviewSceneAndNewMaterialIsGreyAndUnsaved)
{
	GuiTest::TempDir tmp;
	const std::string vlm = tmp.file("blue.vlm");
	writeFile(vlm, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scenedata>\n<material><uid>1</uid><name>Blue</name><diffuse><albedo><constant>"
		"<rgb><rgb>0.05 0.05 0.8</rgb><gamma>1</gamma></rgb></constant></albedo></diffuse></material>\n</scenedata>\n");
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(32, 8) });
	installPreviewScene(*w, tmp);
	QComboBox* chooser = w->viewport->movableControlButtonsGraphicsView->previewSceneComboBox;
	EXPECT_FALSE(chooser->isVisibleTo(w.get())); // shown only while a material is open

	w->openFile(vlm, true, "");
	ASSERT_TRUE(waitUntil([&] { return halted(*w) && w->viewport->hasImage(); })) << boxes.summary();
	ASSERT_TRUE(w->current_scene_nodes.editedMaterial.nonNull());
	EXPECT_EQ("Blue", w->current_scene_nodes.editedMaterial->getName().str());
	EXPECT_EQ(w->current_scene_nodes.editedMaterial.getPointer(), w->selected_node.getPointer());
	EXPECT_EQ(QString("Save Material"), w->actionSave_Scene->text());
	EXPECT_EQ(QString("Save Material As..."), w->actionSave_As->text());
	EXPECT_TRUE(chooser->isVisibleTo(w.get()));
	EXPECT_EQ(QString::fromStdString(vlm + " - Veltra Renderer"), w->windowTitle());
	// The material is where the red one was: the left wall is blue.
	const QColor blue = leftWall(*w);
	EXPECT_GT(blue.blueF(), 1.5 * blue.redF());

	// The same material packed opens the same way.
	const std::string pvlm = tmp.file("blue.pvlm");
	MaterialIO::saveMaterialFile(pvlm, w->current_scene_nodes.editedMaterial, 0);
	w->openFileOSX(QString::fromStdString(pvlm));
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped && w->render_queue.getCurrentItem() &&
		w->render_queue.getCurrentItem()->scene_path == pvlm; })) << boxes.summary();
	ASSERT_TRUE(w->current_scene_nodes.editedMaterial.nonNull());
	EXPECT_EQ("Blue", w->current_scene_nodes.editedMaterial->getName().str());

	// New Material: a grey diffuse "Untitled.vlm" in the home folder, rendered, unsaved.
	w->actionNew_Material_2->trigger();
	const std::string untitled = QDir::homePath().toStdString() + "/Untitled.vlm";
	ASSERT_TRUE(waitUntil([&] { return halted(*w) && w->viewport->hasImage() && w->render_queue.getCurrentItem()->scene_path == untitled; }))
		<< boxes.summary();
	EXPECT_EQ(1u, w->render_queue.size());
	EXPECT_TRUE(w->current_scene_nodes.materialMode);
	EXPECT_EQ(QString::fromStdString(untitled + "* - Veltra Renderer"), w->windowTitle());
	ASSERT_TRUE(w->current_scene_nodes.editedMaterial.nonNull());
	const QColor grey = leftWall(*w);
	EXPECT_NEAR(grey.redF(), grey.blueF(), 0.1 * grey.redF() + 0.02);
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
	EXPECT_FALSE(FileUtils::fileExists(untitled));

	// Without a preview scene New Material cannot be made.
	w->material_preview_manager->preview_scenes.clear();
	chooser->blockSignals(true); // an emptied list is no choice of another scene
	chooser->clear();
	chooser->blockSignals(false);
	w->current_scene_nodes.materialMode = false;
	w->actionNew_Material_2->trigger();
	ASSERT_TRUE(waitUntil([&] { return !boxes.boxes().empty(); }));
	EXPECT_EQ(QString("Error: out of bounds"), boxes.boxes()[0].text);
	EXPECT_EQ(MainWindow::NoScene, w->render_state);
	EXPECT_FALSE(chooser->isVisibleTo(w.get()));
	EXPECT_TRUE(w->current_scene_nodes.editedMaterial.isNull());
}

TEST_F(MainWindowOpenTest, MaterialOpensOnTheChosenShippedPreviewSceneAndFollowsTheChooser)
{
	GuiTest::TempDir tmp;
	const std::string vlm = tmp.file("blue.vlm");
	writeFile(vlm, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scenedata>\n<material><uid>1</uid><name>Blue</name><diffuse><albedo><constant>"
		"<rgb><rgb>0.05 0.05 0.8</rgb><gamma>1</gamma></rgb></constant></albedo></diffuse></material>\n</scenedata>\n");
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(24, 4) });
	const auto scene_name = [&] {
		const Reference<Veltra::SceneNodeMetaData> meta =
			w->current_scene_nodes.root.nonNull() ? w->current_scene_nodes.root->getMetaData() : Reference<Veltra::SceneNodeMetaData>();
		return meta.nonNull() ? meta->scene_name.str() : std::string();
	};

	w->openFile(vlm, true, "");
	ASSERT_TRUE(waitUntil([&] { return halted(*w) && w->viewport->hasImage(); })) << boxes.summary();
	QComboBox* chooser = w->viewport->movableControlButtonsGraphicsView->previewSceneComboBox;
	ASSERT_GE(chooser->count(), 2);
	EXPECT_EQ(QString("Veltra Material Preview Scene (10cm)"), chooser->itemText(0));
	EXPECT_EQ("Veltra Material Preview Scene (10cm)", scene_name());

	chooser->setCurrentIndex(1);
	EXPECT_EQ(chooser->itemText(1).toStdString(), scene_name());
	ASSERT_TRUE(waitUntil([&] { return halted(*w) && w->viewport->hasImage(); })) << boxes.summary();
	ASSERT_TRUE(w->current_scene_nodes.editedMaterial.nonNull());
	EXPECT_EQ("Blue", w->current_scene_nodes.editedMaterial->getName().str());
	EXPECT_EQ(vlm, w->render_queue.getCurrentItem()->scene_path);
	EXPECT_TRUE(chooser->isVisibleTo(w.get()));
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

// The two database windows of the menu: the local one lists the cache, the online one asks the
// database site; a downloaded material enters the cache and opens in the window on request.
TEST_F(MainWindowOpenTest, DatabaseWindowsListSearchAndOpenTheirMaterials)
{
	GuiTest::TempDir tmp;
	const std::string vlm = tmp.file("blue.vlm");
	writeFile(vlm, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scenedata>\n<material><uid>1</uid><name>Blue</name><diffuse><albedo><constant>"
		"<rgb><rgb>0.05 0.05 0.8</rgb><gamma>1</gamma></rgb></constant></albedo></diffuse></material>\n</scenedata>\n");
	auto boxes = std::make_unique<ModalBoxAnswerer>();
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(32, 8) });
	installPreviewScene(*w, tmp);
	try
	{
		UIMaterialWindowManager::addMaterialToCache(w->app_data_dir, vlm, "", "Cached Blue", "", "me");
	}
	catch(Veltra::Exception& e)
	{
		FAIL() << e.what();
	}

	w->actionLocal_Material_Database->trigger();
	ASSERT_TRUE(w->local_material_db_dialog->isVisible());
	EXPECT_EQ(QString("Local Material Database"), w->local_material_db_dialog->windowTitle());
	QList<MaterialListNode*> local_entries = w->local_material_db_dialog->findChildren<MaterialListNode*>();
	ASSERT_EQ(1, local_entries.size());
	EXPECT_EQ(QString("Cached Blue"), local_entries[0]->ui.nameEdit->text());
	w->actionLocal_Material_Database->trigger(); // shown already: only raised, the list stays
	EXPECT_EQ(local_entries, w->local_material_db_dialog->findChildren<MaterialListNode*>());

	// The site offers the same material. The download runs in a modal dialog of its own, which
	// the answerer would close.
	GuiTest::OfferedMaterialSite site(vlm);
	boxes.reset();
	EXPECT_EQ("", GuiTest::downloadOfferedMaterial(*w, "Yes, edit in current Veltra"));
	boxes = std::make_unique<ModalBoxAnswerer>();
	const std::string cached = UIMaterialWindowManager::getMaterialsDirectory(w->app_data_dir) + "/Offered Blue/Offered Blue.vlm";
	ASSERT_TRUE(FileUtils::fileExists(cached));
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped && w->render_queue.getCurrentItem() &&
		w->render_queue.getCurrentItem()->scene_path == cached; })) << boxes->summary();
	ASSERT_TRUE(w->current_scene_nodes.editedMaterial.nonNull());
	EXPECT_EQ("Blue", w->current_scene_nodes.editedMaterial->getName().str());
	EXPECT_TRUE(boxes->boxes().empty()) << boxes->summary();
}

// One scene opened under several spellings of its path (as the command line, a dialog, a typed
// path or a Windows-style path give it) is one entry of Recent Scenes, kept as its absolute path.
TEST_F(MainWindowOpenTest, RecentScenesListsAFileOnceWhateverItsSpelling)
{
	GuiTest::TempDir tmp;
	std::filesystem::create_directories(tmp.file("sub"));
	const std::string scene = tmp.file("box.vls");
	writeFile(scene, GuiTest::readFile(cornell_box));
	const std::string relative = QDir::current().relativeFilePath(QString::fromStdString(scene)).toStdString();
	std::string backslashed = scene;
	std::replace(backslashed.begin(), backslashed.end(), '/', '\\');

	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, 1) });
	for(const std::string& spelling : { scene, tmp.path() + "/./box.vls", tmp.path() + "/sub/../box.vls", relative, backslashed, scene })
	{
		SCOPED_TRACE(spelling);
		w->openFileOSX(QString::fromStdString(spelling));
		ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped; })) << boxes.summary();
	}
	EXPECT_EQ(QStringList(QString::fromStdString(scene)), QSettings("Brusk Technologies", "Veltra Renderer").value("mainwindow/recentFiles").toStringList());
	ASSERT_TRUE(waitUntil([&] { return w->menuRecent_Scenes->actions().size() == 1; }));
	EXPECT_EQ(QString::fromStdString(scene), w->menuRecent_Scenes->actions()[0]->text());
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

// A texture the scene names and that is not there is listed when the scene is loaded, before
// any render; the render that finds it missing again does not list it twice.
TEST_F(MainWindowOpenTest, AMissingTextureIsReportedWhenTheSceneLoads)
{
	GuiTest::TempDir tmp;
	const std::string scene = tmp.file("gallery.vls");
	writeFile(scene, GuiTest::readFile(VELTRA_SOURCE_DIR "/examples/material_gallery.vls")); // without its textures folder
	const std::string texture = tmp.file("textures/checker.png");

	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, 1) });
	w->openFile(scene, false, "");
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped; })) << boxes.summary();
	MissingAssetsDialog* dialog = w->missingAssetsDialog();
	EXPECT_TRUE(dialog->isVisible());
	const QString line = QString::fromStdString("Failed to find texture '" + texture + "'");
	EXPECT_TRUE(dialog->missingAssetsLog->toPlainText().contains(QString::fromStdString("The scene \"" + scene + "\" is missing textures:")))
		<< dialog->missingAssetsLog->toPlainText().toStdString();
	EXPECT_TRUE(dialog->missingAssetsLog->toPlainText().contains(line)) << dialog->missingAssetsLog->toPlainText().toStdString();

	w->actionRender->trigger();
	ASSERT_TRUE(waitUntil([&] { return halted(*w); })) << boxes.summary();
	w->processRendererMessages();
	EXPECT_EQ(1, dialog->missingAssetsLog->toPlainText().count(QString::fromStdString(texture))) << dialog->missingAssetsLog->toPlainText().toStdString();
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}
