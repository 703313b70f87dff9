// Packing and unpacking from the main window: the dialogs and their remembered folders, the
// progress dialog, the closing boxes, and what the archive holds.
#include "qt/mainwindow/MainWindow.h"

#include "qt/mainwindow/OBJModelImport.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/MainWindowTestUtils.h"

#include "sdk/Mesh.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeMesh.h"
#include "core/FileUtils.h"

#include <QApplication>
#include <QErrorMessage>
#include <QImage>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSettings>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

using GuiTest::ScriptedFileDialogs;
using GuiTest::makeWindow;
using GuiTest::waitUntil;

namespace
{

// VELTRA_SOURCE_DIR has to be a macro that expands to a string literal, because the path is joined
// to it by literal concatenation at compile time.
const std::string cornell_box = VELTRA_SOURCE_DIR "/examples/cornell_box.vls";

// Answers the closing box of a packing (a message box, or the error box) and records it with
// the value the progress dialog showed then; other dialogs, the progress dialog among them, are
// left alone.
class ClosingBoxReader : public QObject
{
public:
	struct Box
	{
		QString title, text, informative_text;
		// A QProgressDialog itself reports -1 until a value is set and after a reset, so -2 keeps
		// "no dialog" apart from "dialog without progress".
		int progress = -2; // -2: no progress dialog was open
		bool error = false;
	};

	// Keeps a plain pointer to the window, so the reader has to be destroyed before the window;
	// the tests declare it after the window for that reason.
	explicit ClosingBoxReader(QWidget* window_) : window(window_)
	{
		// The timer fires in whichever event loop is running, including the nested one of a modal
		// box. That is how a box gets answered while the test is still waiting inside trigger().
		connect(&timer, &QTimer::timeout, this, [this] { poll(); });
		timer.start(5);
	}

	std::vector<Box> boxes;

private:
	// Looks at the one active modal widget per tick. With no modal widget, or with one of another
	// type such as a progress dialog, both casts give null and the tick does nothing.
	void poll()
	{
		QWidget* modal = QApplication::activeModalWidget();
		QMessageBox* message = qobject_cast<QMessageBox*>(modal);
		QErrorMessage* error = qobject_cast<QErrorMessage*>(modal);
		if(!message && !error)
			return;
		Box box;
		// Read before the box is answered, since the progress dialog may be gone once the code
		// waiting behind the box continues. The search covers all descendants of the window and
		// also finds hidden dialogs.
		if(QProgressDialog* progress = window->findChild<QProgressDialog*>())
			box.progress = progress->value();
		box.title = modal->windowTitle();
		if(message)
		{
			box.text = message->text();
			box.informative_text = message->informativeText();
			// The record is stored before the click, which closes the box and ends its modal
			// state; the next tick then no longer finds it and does not record it twice. The box
			// needs at least one button, as front() has no meaning on an empty list.
			boxes.push_back(box);
			message->buttons().front()->click();
		}
		else
		{
			box.error = true;
			// QErrorMessage has no getter for its message, so the text is taken from the text
			// widget inside it, as plain text without markup.
			if(const QTextEdit* t = error->findChild<QTextEdit*>())
				box.text = t->toPlainText();
			boxes.push_back(box);
			error->accept();
		}
	}

	QWidget* window;
	QTimer timer;
};

class MainWindowPackingTest : public testing::Test
{
protected:
	// Runs before the test body creates its window, so that no folder remembered by an earlier
	// test is left. The first test depends on this: it expects an empty start folder and the bare
	// name "Room" as the suggested target.
	void SetUp() override { QSettings("Brusk Technologies", "Veltra Renderer").clear(); }

	// The box scene with a textured material on a square from a mesh file, in its own folder.
	static std::string writeSceneWithFiles(const GuiTest::TempDir& dir, const std::string& name)
	{
		std::filesystem::create_directories(dir.file("scene/textures"));
		QImage texture(8, 8, QImage::Format_RGB32);
		// This colour identifies the texture after unpacking. PNG is lossless, so a test can
		// compare the pixel exactly and tell this image from others with the same extension.
		texture.fill(QColor(200, 40, 40));
		EXPECT_TRUE(texture.save(QString::fromStdString(dir.file("scene/textures/red.png"))));
		// The OBJ file stays beside the scene folder and is only the source for the mesh file
		// written into it; the scene text never names it. Its single face uses four vertices, the
		// count expected after the archive is reopened.
		GuiTest::writeFile(dir.file("square.obj"), "v -0.2 -0.2 0.5\nv 0.2 -0.2 0.5\nv 0.2 0.2 0.5\nv -0.2 0.2 0.5\nf 1 2 3 4\n");
		Veltra::Mesh::writeToFile(Veltra::String(dir.file("scene/square.vlmesh")), *readOBJModel(dir.file("square.obj")).mesh_node->mesh, false);

		std::stringstream box;
		// If the box scene cannot be read, the string stays empty, rfind() finds nothing and the
		// insert() below throws std::out_of_range, so the test stops here and not at a later, less
		// clear check.
		box << std::ifstream(cornell_box).rdbuf();
		std::string scene = box.str();
		// Inserted before the last closing tag, so the new elements become children of the scene.
		// The model ties them together by number: geometry 900 is the mesh, material 800 the
		// textured one. Both paths are relative and lie inside the scene's own folder.
		scene.insert(scene.rfind("</scene>"),
			"<material><uid>800</uid><name>Red</name><diffuse><albedo><texture><path>textures/red.png</path></texture></albedo></diffuse></material>\n"
			"<mesh><uid>900</uid><name>Square</name><external><path>square.vlmesh</path></external></mesh>\n"
			"<model2><uid>901</uid><name>Square</name><geometry_uid>900</geometry_uid><pos>0 0 0</pos><materials><uid>800</uid></materials></model2>\n");
		const std::string path = dir.file("scene/" + name);
		GuiTest::writeFile(path, scene);
		return path;
	}
};

// Walks the whole table and returns the first entry with that name in table order, or null if
// there is none. The pointer is borrowed from the table's entry, so use it only while the scene is
// alive.
Veltra::SceneNode* nodeNamed(Veltra::SceneNodeRoot& root, const std::string& name)
{
	for(const auto& entry : root.getUIDTable())
		if(entry.second->getName().str() == name)
			return entry.second.getPointer();
	return nullptr;
}

} // namespace

TEST_F(MainWindowPackingTest, APackedSceneTakesItsFilesAndReopens)
{
	GuiTest::TempDir dir;
	const std::string scene = writeSceneWithFiles(dir, "Room.VLS"); // the kind is found whatever the case
	std::filesystem::create_directories(dir.file("out"));
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", GuiTest::smallSettings(16, 2) });

	ScriptedFileDialogs dialogs;
	dialogs.queueOpen(QString::fromStdString(scene));
	dialogs.queueSave(QString::fromStdString(dir.file("out/room.pvls")));
	{
		// The inner block ends the reader's life before the archive is reopened, so that it does
		// not compete with the ModalBoxAnswerer for boxes further down.
		ClosingBoxReader reader(w.get());
		w->actionPack_Veltra_Scene->trigger();
		ASSERT_EQ(1u, reader.boxes.size());
		EXPECT_FALSE(reader.boxes[0].error) << reader.boxes[0].text.toStdString();
		EXPECT_EQ(QString("Packed Veltra Scene successfully saved."), reader.boxes[0].text);
		EXPECT_EQ(QString("Packed Veltra Scene successfully saved."), reader.boxes[0].title);
		// The progress dialog is still there at its end value when the closing box appears; -2
		// here would mean that it had been removed too early.
		EXPECT_EQ(1000, reader.boxes[0].progress);
	}
	// findChild() would also return a hidden dialog, so this demands that the dialog is deleted,
	// not just closed, by the time the action returns.
	EXPECT_EQ(nullptr, w->findChild<QProgressDialog*>());

	ASSERT_EQ(1u, dialogs.open_asked.size());
	EXPECT_EQ(QString("Open Veltra file..."), dialogs.open_asked[0].caption);
	EXPECT_EQ(QString("Veltra files (*.vls *.vlq *.vlm)"), dialogs.open_asked[0].filter);
	EXPECT_EQ(QString(), dialogs.open_asked[0].dir);
	ASSERT_EQ(1u, dialogs.save_asked.size());
	EXPECT_EQ(QString("Save File"), dialogs.save_asked[0].caption);
	EXPECT_EQ(QString("Packed Veltra Scene (*.pvls)"), dialogs.save_asked[0].filter);
	EXPECT_EQ(QString("Room"), dialogs.save_asked[0].dir); // no folder remembered yet: the bare name
	EXPECT_EQ(QString::fromStdString(dir.file("scene")), w->settings_store->value("mainwindow/lastVLSOpenedDir").toString());
	EXPECT_EQ(QString::fromStdString(dir.file("out")), w->settings_store->value("mainwindow/lastPVLSSavedDir").toString());

	// The next packing starts in the remembered folders.
	dialogs.queueOpen(QString());
	// The empty answer stands for a cancelled dialog: the action returns at once without a closing
	// box, so no reader is needed. Only the folder the dialog started in matters here.
	w->actionPack_Veltra_Scene->trigger();
	EXPECT_EQ(QString::fromStdString(dir.file("scene")), dialogs.open_asked.back().dir);

	// Moved away from the scene's folder, the archive opens with its texture and mesh.
	std::filesystem::remove_all(dir.file("scene"));
	GuiTest::ModalBoxAnswerer boxes;
	w->openFile(dir.file("out/room.pvls"), false, "");
	// Both conditions are needed: a stopped renderer alone does not show that a scene has been
	// loaded.
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped && w->current_scene_nodes.root.nonNull(); })) << boxes.summary();
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
	// dynamic_cast passes a null pointer through, so the one check below covers both a missing
	// node and a node of another type.
	Veltra::SceneNodeMesh* square = dynamic_cast<Veltra::SceneNodeMesh*>(nodeNamed(*w->current_scene_nodes.root, "Square"));
	ASSERT_NE(nullptr, square);
	ASSERT_TRUE(square->mesh.nonNull());
	EXPECT_EQ(4u, square->mesh->vert_positions.size());
	ASSERT_NE(nullptr, nodeNamed(*w->current_scene_nodes.root, "Red"));
}

TEST_F(MainWindowPackingTest, ArchivesUnpackIntoAFolderNamedAfterThem)
{
	GuiTest::TempDir dir;
	const std::string scene = writeSceneWithFiles(dir, "room.vls");
	std::unique_ptr<MainWindow> w = makeWindow({});
	ScriptedFileDialogs dialogs;
	dialogs.queueOpen(QString::fromStdString(scene));
	dialogs.queueSave(QString::fromStdString(dir.file("room.pvls")));
	{
		ClosingBoxReader reader(w.get());
		w->actionPack_Veltra_Scene->trigger();
		ASSERT_EQ(1u, reader.boxes.size());
	}

	struct Case
	{
		const char* archive;
		const char* folder;
	};
	// All three are copies of the same scene archive, so only the file name differs. The last
	// extension alone is dropped: "a.b.pvlq" gives "into/a.b", while "plain" has none and stays as
	// it is.
	const Case cases[] = { { "a.b.pvlq", "a.b" }, { "car.pvls", "car" }, { "plain", "plain" } };
	std::filesystem::create_directories(dir.file("into"));
	for(const Case& c : cases)
	{
		std::filesystem::copy_file(dir.file("room.pvls"), dir.file(c.archive));
		dialogs.queueOpen(QString::fromStdString(dir.file(c.archive)));
		dialogs.queueDirectory(QString::fromStdString(dir.file("into")));
		ClosingBoxReader reader(w.get());
		w->actionUnpack_Veltra_Scene->trigger();
		ASSERT_EQ(1u, reader.boxes.size()) << c.archive;
		const std::string target = dir.file(std::string("into/") + c.folder);
		EXPECT_EQ(QString("Unpacking successful."), reader.boxes[0].title) << reader.boxes[0].text.toStdString();
		EXPECT_EQ(QString::fromStdString("Unpacked to '" + target + "'."), reader.boxes[0].text);
		EXPECT_EQ(1000, reader.boxes[0].progress);
		// The document keeps the name it was packed under, "room.vls", whatever the archive is
		// called now; the files it refers to go into "files" beside it.
		EXPECT_TRUE(FileUtils::fileExists(target + "/room.vls")) << c.archive;
		EXPECT_FALSE(std::filesystem::is_empty(target + "/files")) << c.archive << ": the texture and the mesh";
	}
	ASSERT_FALSE(dialogs.open_asked.empty());
	EXPECT_EQ(QString("Open packed scene, queue, or material file..."), dialogs.open_asked.back().caption);
	EXPECT_EQ(QString("Packed Veltra files (*.pvls *.pvlq *.pvlm)"), dialogs.open_asked.back().filter);
	EXPECT_EQ(QString::fromStdString(dir.path()), dialogs.open_asked.back().dir); // the last archive's folder
	ASSERT_FALSE(dialogs.directory_asked.empty());
	EXPECT_EQ(QString("Please choose a directory to unpack to."), dialogs.directory_asked.back().caption);
	EXPECT_EQ(QString::fromStdString(dir.path()), dialogs.directory_asked.back().dir);

	// Cancelling the folder dialog unpacks nothing.
	dialogs.queueOpen(QString::fromStdString(dir.file("room.pvls")));
	dialogs.queueDirectory(QString());
	w->actionUnpack_Veltra_Scene->trigger();
	EXPECT_FALSE(FileUtils::fileExists(dir.file("into/room")));
}

// Packing takes only the files inside the document's folder: a scene that names files elsewhere
// (by "..", by an absolute path) is packed without them, and the closing box names each one
// with the packer's text; the files inside still go in and the archive reopens with them.
TEST_F(MainWindowPackingTest, FilesOutsideTheDocumentsFolderAreLeftOutAndNamed)
{
	GuiTest::TempDir dir;
	std::string scene_text = GuiTest::readFile(writeSceneWithFiles(dir, "room.vls"));
	std::filesystem::create_directories(dir.file("private"));
	for(const char* name : { "private/secret.png", "private/other.png" })
	{
		// The colour differs from that of the scene's own texture, so the pixel check at the end
		// would notice if one of these images got into the archive.
		QImage image(4, 4, QImage::Format_RGB32);
		image.fill(QColor(1, 2, 3));
		ASSERT_TRUE(image.save(QString::fromStdString(dir.file(name))));
	}
	scene_text.insert(scene_text.rfind("</scene>"),
		"<material><uid>810</uid><name>Secret</name><diffuse><albedo><texture><path>../private/secret.png</path></texture></albedo></diffuse></material>\n"
		"<material><uid>811</uid><name>Other</name><diffuse><albedo><texture><path>" + dir.file("private/other.png") +
		"</path></texture></albedo></diffuse></material>\n");
	const std::string scene = dir.file("scene/room.vls");
	GuiTest::writeFile(scene, scene_text);

	struct Case
	{
		const char* what;
		std::string source, archive;
	};
	// The queue names the scene inside its folder and a scene of the same folder's parent.
	GuiTest::writeFile(dir.file("outside.vls"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scene>\n</scene>\n");
	// The queue lies in the scene folder, so "room.vls" is inside and "../outside.vls" is not. The
	// scene reached through the queue still brings its own two outside textures, which must be
	// reported in this case too.
	GuiTest::writeFile(dir.file("scene/night.vlq"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<render_queue>\n"
		"<item><scene_path>room.vls</scene_path></item>\n<item><scene_path>../outside.vls</scene_path></item>\n</render_queue>\n");
	const Case cases[] = {
		{ "scene", scene, dir.file("room.pvls") },
		{ "queue", dir.file("scene/night.vlq"), dir.file("night.pvlq") },
	};
	// Starts with the quote that closes a file's path, so it can be appended to a path or to the
	// end of one. The absolute path is matched in full below, the ".." one only by its last part.
	const std::string folder = "': it lies outside the folder '" + dir.file("scene") + "'.";
	std::unique_ptr<MainWindow> w = makeWindow({});
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		ScriptedFileDialogs dialogs;
		dialogs.queueOpen(QString::fromStdString(c.source));
		dialogs.queueSave(QString::fromStdString(c.archive));
		ClosingBoxReader reader(w.get());
		w->actionPack_Veltra_Scene->trigger();
		ASSERT_EQ(1u, reader.boxes.size());
		// Files left out do not make the packing fail: the normal box appears, and the list is in
		// its informative text.
		ASSERT_FALSE(reader.boxes[0].error) << reader.boxes[0].text.toStdString();
		EXPECT_TRUE(reader.boxes[0].text.endsWith(" successfully saved.")) << reader.boxes[0].text.toStdString();
		const std::string left_out = reader.boxes[0].informative_text.toStdString();
		EXPECT_NE(std::string::npos, left_out.find("/private/secret.png" + folder)) << left_out;
		EXPECT_NE(std::string::npos, left_out.find("File was left out: '" + dir.file("private/other.png") + folder)) << left_out;
		if(std::string(c.what) == "queue")
		{
			EXPECT_NE(std::string::npos, left_out.find("outside.vls" + folder)) << left_out;
		}
		EXPECT_EQ(std::string::npos, left_out.find("red.png")) << left_out;

		// Nothing of the private folder is in the archive; the scene's own texture is.
		const std::string unpacked = dir.file(std::string("unpacked_") + c.what);
		// The action adds a folder named after the archive: "room.pvls" lands in
		// "unpacked_scene/room". The search below therefore has to be recursive. The reader from
		// the packing is still alive and answers this closing box as well.
		dialogs.queueOpen(QString::fromStdString(c.archive));
		dialogs.queueDirectory(QString::fromStdString(unpacked));
		w->actionUnpack_Veltra_Scene->trigger();
		int textures = 0;
		for(const auto& entry : std::filesystem::recursive_directory_iterator(unpacked))
			if(entry.path().extension() == ".png")
			{
				++textures;
				QImage image(QString::fromStdString(entry.path().string()));
				EXPECT_EQ(QColor(200, 40, 40), image.pixelColor(0, 0)) << entry.path();
			}
		// Exactly one: zero would mean that the scene's own texture was lost, more that an outside
		// image was packed.
		EXPECT_EQ(1, textures);
	}
}

// A damaged archive and targets that cannot be written end with the error box and its prefix;
// a file that is no scene, queue or material is not packed.
TEST_F(MainWindowPackingTest, FailuresEndInThePrefixedErrorBox)
{
	GuiTest::TempDir dir;
	const std::string scene = writeSceneWithFiles(dir, "room.vls");
	GuiTest::writeFile(dir.file("damaged.pvls"), "PK this is no zip archive");
	// A regular file in the place of a folder makes creating anything below it fail regardless of
	// the user's permissions.
	GuiTest::writeFile(dir.file("a file"), "a file where a folder should be");
	std::unique_ptr<MainWindow> w = makeWindow({});
	ScriptedFileDialogs dialogs;

	const QString unpack_prefix = "Error: An error occurred while unpacking the packed Veltra scene, queue, or material: ";
	const QString pack_prefix = "Error: An error occurred while creating the packed Veltra file: ";
	struct Case
	{
		const char* what;
		bool pack;
		// The target is the folder to unpack into when pack is false, and the archive to write
		// when it is true.
		std::string chosen, target;
		QString prefix;
	};
	const Case cases[] = {
		{ "damaged archive", false, dir.file("damaged.pvls"), dir.path(), unpack_prefix },
		{ "unpacking below a file", false, dir.file("room.pvls"), dir.file("a file"), unpack_prefix },
		{ "packing below a file", true, scene, dir.file("a file/room.pvls"), pack_prefix },
	};
	// The second case needs an intact archive, so that its failure can only come from the target;
	// it is packed here before the loop.
	dialogs.queueOpen(QString::fromStdString(scene));
	dialogs.queueSave(QString::fromStdString(dir.file("room.pvls")));
	{
		ClosingBoxReader reader(w.get());
		w->actionPack_Veltra_Scene->trigger();
		ASSERT_EQ(1u, reader.boxes.size());
	}
	for(const Case& c : cases)
	{
		dialogs.queueOpen(QString::fromStdString(c.chosen));
		if(c.pack)
			dialogs.queueSave(QString::fromStdString(c.target));
		else
			dialogs.queueDirectory(QString::fromStdString(c.target));
		ClosingBoxReader reader(w.get());
		c.pack ? w->actionPack_Veltra_Scene->trigger() : w->actionUnpack_Veltra_Scene->trigger();
		ASSERT_EQ(1u, reader.boxes.size()) << c.what;
		EXPECT_TRUE(reader.boxes[0].error) << c.what;
		EXPECT_TRUE(reader.boxes[0].text.startsWith(c.prefix)) << c.what << ": "
			<< reader.boxes[0].text.toStdString();
		// The prefix alone would pass the check above, so the length shows that a reason was
		// appended.
		EXPECT_GT(reader.boxes[0].text.size(), c.prefix.size()) << c.what << ": the packer's reason follows";
		EXPECT_EQ(1000, reader.boxes[0].progress) << c.what;
	}
	EXPECT_FALSE(FileUtils::fileExists(dir.file("damaged")));

	// Another extension: nothing asked after the open dialog, nothing said; its folder is kept.
	GuiTest::writeFile(dir.file("notes.txt"), "notes");
	dialogs.queueOpen(QString::fromStdString(dir.file("notes.txt")));
	// The scripted dialogs have already recorded earlier save questions, so the count before the
	// action is compared with the count after it.
	const size_t saves_asked = dialogs.save_asked.size();
	ClosingBoxReader reader(w.get());
	w->actionPack_Veltra_Scene->trigger();
	EXPECT_EQ(saves_asked, dialogs.save_asked.size());
	EXPECT_TRUE(reader.boxes.empty());
	// The action stores the folder before it looks at the extension. The last case had left the
	// scene folder here, so the parent folder can only come from choosing "notes.txt".
	EXPECT_EQ(QString::fromStdString(dir.path()), w->settings_store->value("mainwindow/lastVLSOpenedDir").toString());
}
