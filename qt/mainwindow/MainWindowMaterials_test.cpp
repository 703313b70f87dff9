// The main window's material actions: the upload of a rendered material, adding material files
// to the open scene (also from the online database window), the materials folder, and the
// material picker tools.
#include "qt/mainwindow/MainWindow.h"

#include "qt/materialdb/LocalMaterialDBWidget.h"
#include "qt/materialdb/MaterialDatabaseSite.h"
#include "qt/materialdb/MaterialListNode.h"
#include "qt/materialdb/MaterialPreviewManager.h"
#include "qt/mainwindow/RenderViewport.h"
#include "qt/panels/SceneGraphWidget.h"
#include "qt/nodemodel/UIMaterialWindowManager.h"
#include "qt/materialdb/UploadMaterialDialog.h"
#include "qt/mainwindow/VeltraGraphicsView.h"
#include "qt/testsupport/FakeHttpServer.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/MainWindowTestUtils.h"

#include "sdk/Material.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/UInt8Buffer.h"
#include "sdk_client/ImageSaver.h"
#include "sdk_client/Renderer.h"
#include "core/FileUtils.h"

#include <QSettings>
#include <QShortcut>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>

using GuiTest::ModalBoxAnswerer;
using GuiTest::halted;
using GuiTest::makeWindow;
using GuiTest::smallSettings;
using GuiTest::waitUntil;

namespace
{

const std::string cornell_box = VELTRA_SOURCE_DIR "/examples/cornell_box.vls";

const std::string blue_material = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scenedata>\n<material><uid>1</uid><name>Blue</name><diffuse><albedo>"
								  "<constant><rgb><rgb>0.05 0.05 0.8</rgb><gamma>1</gamma></rgb></constant></albedo></diffuse></material>\n</scenedata>\n";

// Two diffuse materials and a blend of them, which names them by UID.
const std::string blend_material = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scenedata>\n"
								   "<material><uid>1</uid><name>Clay</name><diffuse/></material>\n"
								   "<material><uid>2</uid><name>Gloss</name><diffuse/></material>\n"
								   "<material><uid>3</uid><name>Half and half</name><blend><a_mat_uid>1</a_mat_uid><b_mat_uid>2</b_mat_uid>"
								   "<blend><constant>0.5</constant></blend></blend></material>\n</scenedata>\n";

// A render whose samples per pixel are what the test says.
class FixedSamplesRenderer : public Veltra::RendererImpl
{
public:
	FixedSamplesRenderer(const Reference<Veltra::VeltraContext>& context, double spp_) : Veltra::RendererImpl(context), spp(spp_) {}
	double getSamplesPerPixel() override { return spp; }
	double spp;
};

void setRenderedSamples(MainWindow& w, double spp)
{
	Reference<Veltra::Renderer> renderer = new Veltra::Renderer(w.context);
	renderer->impl.reset(new FixedSamplesRenderer(w.context, spp));
	w.renderer = renderer;
}

// A display image of the given size (only its size is read).
Reference<Veltra::UInt8Buffer> imageOfSize(uint64_t width, uint64_t height)
{
	Reference<Veltra::UInt8Buffer> buffer = new Veltra::UInt8Buffer();
	buffer->width = width;
	buffer->height = height;
	return buffer;
}

std::vector<std::string> filesIn(const std::string& dir)
{
	std::vector<std::string> names;
	for(const auto& entry : std::filesystem::directory_iterator(dir))
		names.push_back(entry.path().filename().string());
	return names;
}

std::vector<Veltra::SceneNodeRef> nodesNamed(MainWindow& w, const std::string& name)
{
	std::vector<Veltra::SceneNodeRef> nodes;
	for(const auto& entry : w.current_scene_nodes.root->getUIDTable())
		if(entry.second->getName().str() == name)
			nodes.push_back(entry.second);
	return nodes;
}

class MainWindowMaterialsTest : public testing::Test
{
protected:
	void SetUp() override { QSettings("Brusk Technologies", "Veltra Renderer").clear(); }

	// The box scene open, not rendering.
	std::unique_ptr<MainWindow> boxWindow(ModalBoxAnswerer& boxes)
	{
		std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, 2) });
		w->openFile(cornell_box, false, "");
		EXPECT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped && w->current_scene_nodes.root.nonNull(); })) << boxes.summary();
		return w;
	}
};

} // namespace

TEST_F(MainWindowMaterialsTest, UploadTakesAMaterialRenderedWellAndSendsItWithItsPreview)
{
	GuiTest::TempDir tmp;
	const std::string vlm = tmp.file("blue.vlm");
	GuiTest::writeFile(vlm, blue_material);
	ModalBoxAnswerer boxes({ QMessageBox::No, QMessageBox::Ok });
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(500, 1) });

	const auto lastBox = [&] { return boxes.boxes().empty() ? GuiTest::AnsweredBox() : boxes.boxes().back(); };
	const QString padding(102, ' ');

	// Box A: nothing open, then a scene rather than a material.
	w->actionUpload_Material->setEnabled(true);
	w->actionUpload_Material->trigger();
	ASSERT_EQ(1u, boxes.boxes().size());
	EXPECT_EQ(QString("Veltra Renderer"), lastBox().title);
	EXPECT_EQ("Material Upload" + padding, lastBox().text);
	EXPECT_EQ(QString("To upload a material to the Veltra Material Database, please save, load and render the material by itself."),
		lastBox().informative_text);

	w->openFile(cornell_box, true, "");
	ASSERT_TRUE(waitUntil([&] { return halted(*w); })) << boxes.summary();
	w->actionUpload_Material->trigger();
	ASSERT_EQ(2u, boxes.boxes().size());
	EXPECT_EQ("Material Upload" + padding, lastBox().text);

	// The material, rendered at 500 x 500.
	{
		std::string scene = GuiTest::readFile(cornell_box);
		const std::string red = "<name>Red</name>";
		scene.replace(scene.find(red), red.size(), "<name>previewmaterial</name>");
		GuiTest::writeFile(tmp.file("preview.vls"), scene);
		w->material_preview_manager->preview_scenes_loaded = true;
		w->material_preview_manager->preview_scenes = { MaterialPreviewManager::loadPreviewScene(tmp.file("preview.vls"), w->program_dir) };
	}
	w->openFile(vlm, true, "");
	ASSERT_TRUE(waitUntil([&] { return halted(*w) && w->render_queue.getCurrentItem()->scene_path == vlm; })) << boxes.summary();
	ASSERT_TRUE(w->uint8_buffer.nonNull());
	ASSERT_EQ(500u, w->uint8_buffer->width);
	EXPECT_TRUE(w->actionUpload_Material->isEnabled());
	const Reference<Veltra::UInt8Buffer> rendered = w->uint8_buffer;

	// Which box the samples per pixel and the image's size give: B below the bar, C (answered
	// "No", so nothing is written) at or above it.
	struct Case
	{
		double spp;
		uint64_t width, height;
		bool qualifies;
	};
	const Case cases[] = {
		{ 200, 500, 500, true },
		{ 4000, 1024, 1024, true },
		{ 199.9, 500, 500, false },
		{ 200, 499, 499, false },
		{ 200, 600, 500, false },
		{ 1000, 500, 600, false },
	};
	for(const Case& c : cases)
	{
		setRenderedSamples(*w, c.spp);
		w->uint8_buffer = imageOfSize(c.width, c.height);
		boxes.clear();
		w->actionUpload_Material->trigger();
		ASSERT_EQ(1u, boxes.boxes().size()) << c.spp << " " << c.width << " x " << c.height;
		if(c.qualifies)
		{
			EXPECT_EQ("Upload Material" + padding, lastBox().text);
			EXPECT_EQ(QString("This will upload the material to the Veltra Material Database and it will be publicly available. Are you sure you "
				"want to proceed?"), lastBox().informative_text);
		}
		else
		{
			EXPECT_EQ("Material Preview Quality" + padding, lastBox().text) << c.spp << " " << c.width << " x " << c.height;
			EXPECT_TRUE(lastBox().informative_text.startsWith("To ensure the quality of material previews in the Online Material Database, we "
				"require them to be rendered to at least 200 samples/pixel with a square resolution of at least 500 by 500 pixels."));
		}
		EXPECT_TRUE(filesIn(w->temp_dir).empty());
	}

	// Accepted: the site receives the packed material (named safely after the material) and the
	// JPEG preview, and both temporary files are gone.
	GuiTest::FakeHttpServer server([](const GuiTest::HttpRequest&) { return GuiTest::HttpResponse::held(); });
	MaterialDatabaseSite::setAddress(server.baseUrl());
	w->uint8_buffer = rendered;
	setRenderedSamples(*w, 200);
	w->current_scene_nodes.editedMaterial->setName("Blue/Green");
	boxes.setAnswers({ QMessageBox::Yes, QMessageBox::Ok });
	boxes.clear();
	w->actionUpload_Material->trigger();
	ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; })) << boxes.summary();
	const GuiTest::HttpRequest& upload = server.requests()[0];
	EXPECT_EQ(QByteArray("POST"), upload.method);
	EXPECT_TRUE(upload.body.contains("filename=\"Blue_47Green.pvlm\"")) << upload.body.left(400).toStdString();
	EXPECT_TRUE(upload.body.contains("Content-Type: image/jpeg\r\nContent-Transfer-Encoding: binary\r\n\r\n\xFF\xD8\xFF"));
	EXPECT_TRUE(upload.body.contains("Content-Type: application/veltra-material-packed\r\nContent-Transfer-Encoding: binary\r\n\r\nPK\x03\x04"));
	EXPECT_EQ(1u, w->findChildren<UploadMaterialDialog*>().size());
	EXPECT_TRUE(filesIn(w->temp_dir).empty());

	// The material cannot be written (a folder is where its file would go): the writer's error,
	// then the cancellation, and nothing is sent or left.
	w->current_scene_nodes.editedMaterial->setName("Blue");
	std::filesystem::create_directory(w->temp_dir + "/Blue.pvlm");
	boxes.clear();
	w->actionUpload_Material->trigger();
	ASSERT_GE(boxes.boxes().size(), 3u) << boxes.summary(); // C, the writer's error, the cancellation
	EXPECT_EQ(QString("Error: Failed to save material. Cancelling upload."), lastBox().text) << boxes.summary();
	EXPECT_EQ(std::vector<std::string>{ "Blue.pvlm" }, filesIn(w->temp_dir));
	std::filesystem::remove(w->temp_dir + "/Blue.pvlm");

	// No preview can be made: the packed material goes again.
	w->image_saver = Reference<Veltra::ImageSaver>();
	boxes.clear();
	w->actionUpload_Material->trigger();
	ASSERT_EQ(2u, boxes.boxes().size()) << boxes.summary();
	EXPECT_EQ(QString("Error: Failed to save preview image. Cancelling upload."), lastBox().text);
	EXPECT_TRUE(filesIn(w->temp_dir).empty());
	EXPECT_EQ(1u, server.requests().size());
	EXPECT_EQ(1u, w->findChildren<UploadMaterialDialog*>().size());
}

TEST_F(MainWindowMaterialsTest, AMaterialFileAddedTwiceGivesTwoSetsEachBoundWithinItself)
{
	GuiTest::TempDir tmp;
	const std::string vlm = tmp.file("blend.vlm");
	GuiTest::writeFile(vlm, blend_material);
	GuiTest::writeFile(tmp.file("broken.vlm"), "<scenedata><material><uid>1</uid>");
	ModalBoxAnswerer boxes;

	// Without a scene the file is read and nothing is added; nothing is said.
	{
		std::unique_ptr<MainWindow> w = makeWindow({});
		GuiTest::invokeSlot(w.get(), "addMaterialToScene", Q_ARG(std::string, vlm));
		EXPECT_TRUE(w->current_scene_nodes.root.isNull());
		EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
	}

	std::unique_ptr<MainWindow> w = boxWindow(boxes);
	Veltra::SceneNodeRoot& root = *w->current_scene_nodes.root;
	const uint32_t first_new_uid = root.getNextUID();
	const size_t nodes_before = root.getUIDTable().size();
	root.clearChangedNodes();

	// Once through the menu's dialog, once as the database windows do.
	GuiTest::ScriptedFileDialogs dialogs;
	dialogs.queueOpen(QString::fromStdString(vlm));
	w->actionImport_Material->trigger();
	ASSERT_EQ(1u, dialogs.open_asked.size());
	EXPECT_EQ(QString("Import Material..."), dialogs.open_asked[0].caption);
	EXPECT_EQ(QString("Veltra material files (*.vlm *.pvlm)"), dialogs.open_asked[0].filter);
	EXPECT_EQ(QString::fromStdString(tmp.path()), w->settings_store->value("mainwindow/lastVLSOpenedDir").toString());
	GuiTest::invokeSlot(w.get(), "addMaterialToScene", Q_ARG(std::string, vlm));
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();

	EXPECT_EQ(nodes_before + 6, root.getUIDTable().size());
	const std::vector<Veltra::SceneNodeRef> blends = nodesNamed(*w, "Half and half");
	ASSERT_EQ(2u, blends.size());
	std::set<uint32_t> uids;
	for(const char* name : { "Clay", "Gloss", "Half and half" })
		for(const Veltra::SceneNodeRef& node : nodesNamed(*w, name))
		{
			EXPECT_GE(node->getUID().value(), first_new_uid) << name;
			uids.insert(node->getUID().value());
			EXPECT_NE(0u, node->getDirtyFlags() & 1) << name;
			EXPECT_EQ(&root, node->getRoot());
		}
	EXPECT_EQ(6u, uids.size());
	// Each blend names the two materials of its own set: its UID less 2 and less 1.
	for(const Veltra::SceneNodeRef& blend_node : blends)
	{
		const Veltra::BlendMaterial* blend =
			dynamic_cast<const Veltra::BlendMaterial*>(blend_node.downcast<Veltra::SceneNodeMaterial>()->material.getPointer());
		ASSERT_NE(nullptr, blend);
		ASSERT_TRUE(blend->a_mat.nonNull() && blend->b_mat.nonNull());
		EXPECT_EQ("Clay", blend->a_mat->getName().str());
		EXPECT_EQ("Gloss", blend->b_mat->getName().str());
		EXPECT_EQ(blend_node->getUID().value() - 2, blend->a_mat->getUID().value());
		EXPECT_EQ(blend_node->getUID().value() - 1, blend->b_mat->getUID().value());
	}
	// The last node of the second set is selected, and listed in the tree.
	const Veltra::SceneNodeRef last = blends[0]->getUID().value() > blends[1]->getUID().value() ? blends[0] : blends[1];
	EXPECT_EQ(last->getUID(), w->sceneGraphWidget->selectedUID);

	// A broken file: the error box, nothing added.
	GuiTest::invokeSlot(w.get(), "addMaterialToScene", Q_ARG(std::string, tmp.file("broken.vlm")));
	ASSERT_EQ(1u, boxes.boxes().size());
	EXPECT_TRUE(boxes.boxes()[0].text.startsWith("Error: Failed to load material: ")) << boxes.summary();
	EXPECT_EQ(nodes_before + 6, root.getUIDTable().size());
}

// In the program with the database address set to a loopback site: Online Material Database,
// search, download, "Yes, add to current scene" puts the material's nodes into the open scene.
TEST_F(MainWindowMaterialsTest, TheOnlineDatabaseAddsADownloadedMaterialToTheOpenScene)
{
	GuiTest::TempDir tmp;
	const std::string vlm = tmp.file("blue.vlm");
	GuiTest::writeFile(vlm, blue_material);
	auto boxes = std::make_unique<ModalBoxAnswerer>();
	std::unique_ptr<MainWindow> w = boxWindow(*boxes);
	const uint32_t first_new_uid = w->current_scene_nodes.root->getNextUID();

	// The download runs in a modal dialog of its own, which the answerer would close.
	GuiTest::OfferedMaterialSite site(vlm);
	boxes.reset();
	EXPECT_EQ("", GuiTest::downloadOfferedMaterial(*w, "Yes, add to current scene"));
	boxes = std::make_unique<ModalBoxAnswerer>();

	const std::vector<Veltra::SceneNodeRef> added = nodesNamed(*w, "Blue");
	ASSERT_EQ(1u, added.size());
	EXPECT_GE(added[0]->getUID().value(), first_new_uid);
	EXPECT_EQ(added[0]->getUID(), w->sceneGraphWidget->selectedUID);
	EXPECT_EQ(cornell_box, w->render_queue.getCurrentItem()->scene_path); // the scene stays open
	EXPECT_TRUE(boxes->boxes().empty()) << boxes->summary();
}

TEST_F(MainWindowMaterialsTest, TheMaterialsFolderOpensInTheFileBrowser)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({});
	const std::string folder = w->app_data_dir + "/materials";
	std::filesystem::remove_all(folder);
	{
		GuiTest::RecordingFileBrowser browser;
		w->actionShow_Materials_Folder->trigger();
		// The browser is shown the folder that holds it, where it is selected.
		EXPECT_EQ(std::vector<std::string>{ w->app_data_dir }, browser.opened(1));
		EXPECT_TRUE(FileUtils::isDirectory(folder));
	}
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();

	GuiTest::RecordingFileBrowser no_browser(false);
	w->actionShow_Materials_Folder->trigger();
	ASSERT_EQ(1u, boxes.boxes().size());
	EXPECT_TRUE(boxes.boxes()[0].text.startsWith("Error: openFileBrowserWindowAtLocation Failed: error code: ")) << boxes.summary();
}

// The assign, pick-material and pick-object tools end Pick Info and Pick Region and each other;
// B puts the image view back into the tool Assign Material's check mark says.
TEST_F(MainWindowMaterialsTest, PickerToolsAreExclusiveAndBFollowsAssignMaterial)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = boxWindow(boxes);
	VeltraGraphicsView* view = w->viewport->graphicsView;
	GuiTest::invokeSlot(w.get(), "onSelectedNodeChanged", Q_ARG(Veltra::SceneNodeRef, nodesNamed(*w, "White")[0])); // a material: Assign Material is offered
	ASSERT_TRUE(w->actionPaint_Material->isEnabled());

	QShortcut* b = nullptr;
	for(QShortcut* s : w->findChildren<QShortcut*>())
		if(s->key() == QKeySequence(Qt::Key_B))
			b = s;
	ASSERT_NE(nullptr, b);
	EXPECT_EQ(Qt::WindowShortcut, b->context());

	struct Step
	{
		const char* what;
		std::function<void()> act;
		int tool;
		PickerMode mode; // read when tool is 2
		bool assign, info, region;
	};
	const Step steps[] = {
		{ "Pick Info", [&] { w->actionPickInfo->trigger(); }, 2, PickInfo, false, true, false },
		{ "Pick Material ends Pick Info", [&] { w->actionPick_Material->trigger(); }, 2, PickMaterial, false, false, false },
		{ "Pick Region", [&] { w->actionRegion_Render->trigger(); }, 3, PickMaterial, false, false, true },
		{ "Assign Material ends Pick Region", [&] { w->actionPaint_Material->trigger(); }, 2, PaintMaterial, true, false, false },
		{ "Pick Info ends Assign Material", [&] { w->actionPickInfo->trigger(); }, 2, PickInfo, false, true, false },
		{ "Assign Material ends Pick Info", [&] { w->actionPaint_Material->trigger(); }, 2, PaintMaterial, true, false, false },
		{ "Pick Object ends Assign Material", [&] { w->actionPick_Object->trigger(); }, 2, PickObject, false, false, false },
		{ "Pick Region", [&] { w->actionRegion_Render->trigger(); }, 3, PickObject, false, false, true },
		{ "B while unchecked: pan and zoom, Pick Region ends", [&] { emit b->activated(); }, 1, PickObject, false, false, false },
		{ "Assign Material", [&] { w->actionPaint_Material->trigger(); }, 2, PaintMaterial, true, false, false },
		{ "the view ends the tool", [&] { view->activatePanZoomTool(); }, 1, PaintMaterial, true, false, false },
		{ "B while checked: assigning again", [&] { emit b->activated(); }, 2, PaintMaterial, true, false, false },
		{ "unchecked: pan and zoom", [&] { w->actionPaint_Material->trigger(); }, 1, PaintMaterial, false, false, false },
		{ "Assign Material", [&] { w->actionPaint_Material->trigger(); }, 2, PaintMaterial, true, false, false },
		{ "a node that is no material ends it", [&] { GuiTest::invokeSlot(w.get(), "onSelectedNodeChanged", Q_ARG(Veltra::SceneNodeRef, nodesNamed(*w, "Camera")[0])); }, 1, PaintMaterial, false, false, false },
	};
	for(const Step& s : steps)
	{
		s.act();
		EXPECT_EQ(s.tool, view->tool) << s.what;
		if(s.tool == 2)
		{
			EXPECT_EQ(s.mode, view->picker_mode) << s.what;
			EXPECT_EQ(QGraphicsView::NoDrag, view->dragMode()) << s.what;
			if(s.mode != PaintMaterial)
			{
				EXPECT_EQ(Qt::CrossCursor, view->cursor().shape()) << s.what;
			}
		}
		if(s.tool == 1)
		{
			EXPECT_EQ(QGraphicsView::ScrollHandDrag, view->dragMode()) << s.what;
		}
		EXPECT_EQ(s.assign, w->actionPaint_Material->isChecked()) << s.what;
		EXPECT_EQ(s.info, w->actionPickInfo->isChecked()) << s.what;
		EXPECT_EQ(s.region, w->actionRegion_Render->isChecked()) << s.what;
	}
	EXPECT_FALSE(w->actionPaint_Material->isEnabled());
	EXPECT_FALSE(w->actionPick_Material->isCheckable());
	EXPECT_FALSE(w->actionPick_Object->isCheckable());
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}
