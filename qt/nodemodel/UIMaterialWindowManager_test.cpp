// The material-window manager keeps one UI value per node and kind, and saves materials through
// the real save dialog (Qt's own under the offscreen platform), answered from a timer.

#include "qt/nodemodel/UIMaterialWindowManager.h"

#include "qt/editors/ShaderEditorDialog.h"
#include "qt/editors/TextureControl2.h"
#include "qt/editors/TextureEditorDialog.h"
#include "qt/nodemodel/UICamera.h"
#include "qt/nodemodel/UIMaterial.h"
#include "qt/nodemodel/UIMedium.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/NodeModelTestUtils.h"
#include "qt/testsupport/TextureTestImages.h"
#include "scene_io/MaterialIO.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/SceneNodeMesh.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QSettings>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

using namespace Veltra;
using namespace GuiTest;

namespace
{

// The save code under test stores its folder under this same key. If the two differed,
// setLastDir() would not reset what a save reads, and lastDir() would not see what it wrote.
const char* const last_dir_key = "mainwindow/lastVLMOpenedDir";

// Opens the settings afresh on each call, so it reads what a save has just stored. A missing key
// gives an invalid QVariant, whose string is empty, so "nothing remembered" comes back as "".
std::string lastDir()
{
	return QSettings("Brusk Technologies", "Veltra Renderer").value(last_dir_key).toString().toStdString();
}

// An empty dir removes the key instead of storing an empty value. This puts the settings back to
// the state before any save, which the tests of the first save start from.
void setLastDir(const std::string& dir)
{
	QSettings settings("Brusk Technologies", "Veltra Renderer");
	if(dir.empty())
		settings.remove(last_dir_key);
	else
		settings.setValue(last_dir_key, QString::fromStdString(dir));
}

// Acts on the next modal file dialog once its exec() runs the event loop, and records what
// the dialog offered.
class NextFileDialog : public QObject
{
public:
	// Must be constructed before the call that opens the dialog. That call blocks in the dialog's
	// own event loop, and this timer is what still runs inside it.
	explicit NextFileDialog(std::function<void(QFileDialog&)> act_) : act(std::move(act_))
	{
		connect(&timer, &QTimer::timeout, this, [this] {
			// The cast gives null when no modal widget is active or when it is some other kind of
			// dialog. The timer then simply tries again 10 ms later.
			QFileDialog* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
			if(!d || !d->isVisible())
				return;
			// Stopped before act runs, so that a further timeout cannot handle the same dialog
			// twice.
			timer.stop();
			seen = true;
			// Everything is recorded before act, because act may change the filter and closes the
			// dialog. The recorded values are therefore what the dialog offered when it opened.
			title = d->windowTitle();
			directory = d->directory().absolutePath();
			filters = d->nameFilters();
			preselected_filter = d->selectedNameFilter();
			accept_mode = d->acceptMode();
			act(*d);
		});
		timer.start(10);
	}

	// Stays false if no file dialog ever came up. Tests assert it first, since the other fields
	// would then hold only their defaults.
	bool seen = false;
	QString title, directory, preselected_filter;
	QStringList filters;
	// Starts as the opposite of what a save dialog must report, so a check for AcceptSave cannot
	// pass on the default.
	QFileDialog::AcceptMode accept_mode = QFileDialog::AcceptOpen;

private:
	std::function<void(QFileDialog&)> act;
	QTimer timer;
};

// Presses Save.
void save(QFileDialog& d)
{
	// QFileDialog declares accept() protected, while QDialog has it public and virtual. Calling
	// through the base compiles and still dispatches to QFileDialog's override, with its handling
	// of the name and suffix.
	static_cast<QDialog&>(d).accept(); // QFileDialog's own accept, as the button calls it
}

// Chooses the filter, types the path into the name field, then presses Save.
std::function<void(QFileDialog&)> answer(const QString& filter, const std::string& path)
{
	// Filter and path are captured by value, because the closure runs later from the timer, when
	// the arguments of answer() may be gone.
	return [filter, path](QFileDialog& d) {
		// The filter goes first: in a save dialog, choosing a filter can rewrite the suffix of the
		// name already in the field. Setting the text afterwards keeps the path as given.
		d.selectNameFilter(filter);
		// This is the object name Qt gives the line edit of its own dialog. A native platform
		// dialog has no such child, which is why the tests depend on Qt's dialog.
		QLineEdit* name = d.findChild<QLineEdit*>("fileNameEdit");
		ASSERT_TRUE(name);
		name->setText(QString::fromStdString(path));
		save(d);
	};
}

// Node texts with the texture's folder taken out: a packed material brings its texture back
// from the folder it was unpacked to.
std::string withoutTextureFolder(const std::string& text)
{
	// The class excludes '[' and '>', so the match reaches back to the end of a tag or a CDATA
	// opening and no further. For example "<path>/tmp/x/source/wood.png" becomes "<path>wood.png",
	// with the tag left intact.
	return std::regex_replace(text, std::regex("[^\\[>]*/wood\\.png"), "wood.png");
}

// Builds a small scene under one root: a textured substrate, a coating that refers to it, a medium
// and a background without a material. The nodes are added to the root because the writer refuses
// a material that has no root node.
class UIMaterialWindowManagerTest : public testing::Test
{
protected:
	UIMaterialWindowManagerTest() : root(new SceneNodeRoot())
	{
		// The instance has to be created first, since getInstance() returns null until then.
		UIMaterialWindowManager::createInstance();
		manager = UIMaterialWindowManager::getInstance();

		std::filesystem::create_directory(dir.file("source"));
		// Saving, packing and loading back must work on a texture whose bytes are no image, so the
		// file only has to exist under the path the material names.
		std::ofstream(dir.file("source/wood.png")) << "not really a picture";
		// Left empty here. The cancel test relies on that when it checks that nothing was written.
		std::filesystem::create_directory(dir.file("out"));

		// A coating over a textured diffuse substrate: a material with a dependency.
		Reference<DiffuseMaterial> wood = new DiffuseMaterial();
		wood->name = "Wood";
		Texture t = makeTestTexture(new UVTexCoordGenerator(test_uv_matrix, test_uv_translation));
		t.path = dir.file("source/wood.png");
		wood->albedo = new TextureWavelengthDependentParam(t);
		substrate = new SceneNodeMaterial(wood);
		root->addNode(substrate);

		Reference<CoatingMaterial> lacquer = new CoatingMaterial();
		lacquer->name = "Lacquer";
		lacquer->absorption = new ConstantWavelengthDependentParam(new UniformSpectrum(0.125));
		lacquer->thickness = new ConstantWavelengthIndependentParam(2e-6);
		lacquer->ior = 1.6;
		lacquer->interference = true;
		lacquer->layer = 2;
		// The substrate is given both as a node reference and as a UID, and the two must name the
		// same node. It was added to the scene above, before its UID is copied here as a plain
		// number.
		lacquer->substrate_material = substrate;
		lacquer->substrate_material_uid = (int32_t)substrate->getUID().value();
		material = new SceneNodeMaterial(lacquer);
		root->addNode(material);

		medium = new SceneNodeMedium();
		root->addNode(medium);
		background = new SceneNodeBackgroundSettings();
		root->addNode(background);
	}

	~UIMaterialWindowManagerTest() override
	{
		// Leaves no instance behind, so each fixture starts with a fresh manager and the test that
		// expects getInstance() to be null at its start holds in whatever order the tests run.
		UIMaterialWindowManager::destroyInstance();
	}

	// The file loads back as the material and its substrate.
	void expectLoadsBackAsTheMaterial(const std::string& path)
	{
		// The loader appends nodes with the dependency first: the substrate is loaded[0] and the
		// material that needs it loaded[1]. Its first argument is the application data folder,
		// below which packed files are unpacked.
		std::vector<SceneNodeRef> loaded;
		MaterialIO::loadMaterialFile(dir.file("appdata"), path, loaded);
		// An assertion and not an expectation, because the lines below index both elements.
		ASSERT_EQ(loaded.size(), 2u);
		// The substrate alone carries a texture path, so its text alone needs the folder removed.
		// The coating's text must match exactly, UIDs included.
		EXPECT_EQ(withoutTextureFolder(writtenXML(loaded[0])), withoutTextureFolder(writtenXML(substrate)));
		EXPECT_EQ(writtenXML(loaded[1]), writtenXML(material));
	}

	// Declared first, so it is destroyed last, after the nodes whose texture path points into it.
	TempDir dir;
	UIMaterialWindowManager* manager;
	Reference<SceneNodeRoot> root;
	SceneNodeRef substrate, material, medium, background;
};

} // namespace


// Uses no fixture, since the fixture would already have created the instance whose absence is
// checked first.
TEST(UIMaterialWindowManagerInstance, ExistsBetweenItsMakingAndItsDestruction)
{
	EXPECT_EQ(UIMaterialWindowManager::getInstance(), nullptr);
	UIMaterialWindowManager& made = UIMaterialWindowManager::createInstance();
	EXPECT_EQ(UIMaterialWindowManager::getInstance(), &made);
	EXPECT_EQ(&UIMaterialWindowManager::createInstance(), &made) << "one instance";
	// With no QObject parent, nothing else deletes the manager. Its life ends at
	// destroyInstance().
	EXPECT_EQ(made.parent(), nullptr);
	UIMaterialWindowManager::destroyInstance();
	EXPECT_EQ(UIMaterialWindowManager::getInstance(), nullptr);
}


TEST_F(UIMaterialWindowManagerTest, OneValuePerNodeAndAFreshOneReadFromTheNodeAfterClearing)
{
	const UINodeRef first = manager->getOrCreateUINode(material);
	ASSERT_TRUE(first.nonNull());
	// getType() tells the kinds of value in the shared map apart: 0 for a material, 1 for a medium
	// and 2 for a camera. It is checked before the static_cast below, which does no check of its
	// own.
	ASSERT_EQ(first->getType(), 0);
	const UIMaterial& ui = static_cast<const UIMaterial&>(*first);
	EXPECT_EQ(ui.name, "Lacquer");
	EXPECT_EQ(ui.type, 12);
	EXPECT_EQ(ui.substrateMaterialUID, substrate->getUID());
	// Comparing addresses shows that the stored value is handed out again, where equal contents
	// could also come from a second read.
	EXPECT_EQ(manager->getOrCreateUINode(material).getPointer(), first.getPointer());
	// The coating refers to its substrate by UID, but asking for the coating makes no entry for
	// the substrate.
	EXPECT_EQ(manager->nodeMap.size(), 1u);

	// An edit of the node is not seen until the values are cleared.
	static_cast<SceneNodeMaterial&>(*material).material->name = "Renamed";
	EXPECT_EQ(static_cast<const UIMaterial&>(*manager->getOrCreateUINode(material)).name, "Lacquer");
	manager->clearNodes();
	EXPECT_TRUE(manager->nodeMap.empty());
	const UINodeRef second = manager->getOrCreateUINode(material);
	// The first value is still referenced here, so its memory cannot have been reused. A different
	// address therefore proves that a new value was made.
	EXPECT_NE(second.getPointer(), first.getPointer());
	EXPECT_EQ(static_cast<const UIMaterial&>(*second).name, "Renamed");

	// Media the same way.
	const UINodeRef m = manager->getOrCreateUIMedium(medium);
	ASSERT_TRUE(m.nonNull());
	EXPECT_EQ(m->getType(), 1);
	EXPECT_EQ(static_cast<const UIMedium&>(*m).name, "Medium");
	EXPECT_EQ(manager->getOrCreateUIMedium(medium).getPointer(), m.getPointer());
	manager->clearNodes();
	// The old value is again kept alive by m, which makes the address comparison meaningful.
	EXPECT_NE(manager->getOrCreateUIMedium(medium).getPointer(), m.getPointer());
}


TEST_F(UIMaterialWindowManagerTest, NodesWithoutAMaterialGetTheDefaultsOfTheirKind)
{
	// A background without a material: the background defaults (daylight base emission).
	const UINodeRef bg = manager->getOrCreateUINode(background);
	ASSERT_TRUE(bg.nonNull());
	EXPECT_TRUE(static_cast<const UIMaterial&>(*bg).baseEmission->enabled);
	EXPECT_EQ(static_cast<const UIMaterial&>(*bg).baseEmission->spectrum->regular->values.size(), 81u);

	// A background's material is read with the background defaults under it.
	Reference<SceneNodeBackgroundSettings> with_material = new SceneNodeBackgroundSettings();
	Reference<DiffuseMaterial> sky = new DiffuseMaterial();
	sky->name = "Sky";
	with_material->background_material = sky;
	root->addNode(with_material);
	const UINodeRef read = manager->getOrCreateUINode(with_material);
	ASSERT_TRUE(read.nonNull());
	EXPECT_EQ(static_cast<const UIMaterial&>(*read).name, "Sky");
	// The diffuse material sets no base emission, so the enabled one has to come from the
	// background defaults that were in place before the material was read.
	EXPECT_TRUE(static_cast<const UIMaterial&>(*read).baseEmission->enabled);

	// A material node without a material: a new material.
	Reference<SceneNodeMaterial> empty = new SceneNodeMaterial();
	// Sets the reference to null explicitly, so the case does not depend on what the node's
	// constructor puts there.
	empty->material = MaterialRef();
	root->addNode(empty);
	const UINodeRef fresh = manager->getOrCreateUINode(empty);
	ASSERT_TRUE(fresh.nonNull());
	EXPECT_EQ(static_cast<const UIMaterial&>(*fresh).name, "New Material");
	// The counterpart of the background case: the defaults depend on the kind of node, and a plain
	// material node starts with its base emission off.
	EXPECT_FALSE(static_cast<const UIMaterial&>(*fresh).baseEmission->enabled);

	// A medium node without a medium: a new medium.
	Reference<SceneNodeMedium> no_medium = new SceneNodeMedium();
	no_medium->medium = MediumRef();
	root->addNode(no_medium);
	const UINodeRef new_medium = manager->getOrCreateUIMedium(no_medium);
	ASSERT_TRUE(new_medium.nonNull());
	EXPECT_EQ(static_cast<const UIMedium&>(*new_medium).ior, 1.6);
}


TEST_F(UIMaterialWindowManagerTest, NoValueForAUIDHeldByTheOtherKindOrForNodesOfOtherTypes)
{
	// Both values are stored first, so the mismatched requests below meet an entry of the other
	// kind and not an empty place in the map.
	ASSERT_TRUE(manager->getOrCreateUIMedium(medium).nonNull());
	ASSERT_TRUE(manager->getOrCreateUINode(material).nonNull());
	EXPECT_TRUE(manager->getOrCreateUINode(medium).isNull());
	EXPECT_TRUE(manager->getOrCreateUIMedium(material).isNull());
	// A refused request must leave the entry alone. Replacing it would pull the value out from
	// under whoever is using it.
	EXPECT_EQ(manager->nodeMap[medium->getUID()]->getType(), 1);
	EXPECT_EQ(manager->nodeMap[material->getUID()]->getType(), 0);

	// The camera panel keeps its cameras in the same map.
	Reference<SceneNodeCamera> camera = new SceneNodeCamera();
	root->addNode(camera);
	// Put into the map by hand. Both lookups must recognise its type and return null, since
	// treating it as a material or a medium would be a wrong cast.
	manager->nodeMap[camera->getUID()] = new UICamera();
	EXPECT_TRUE(manager->getOrCreateUINode(camera).isNull());
	EXPECT_TRUE(manager->getOrCreateUIMedium(camera).isNull());
	EXPECT_EQ(manager->nodeMap[camera->getUID()]->getType(), 2) << "the camera's value stays";

	// Other node types, and null: nothing, and nothing stored.
	Reference<SceneNodeMesh> mesh = new SceneNodeMesh();
	root->addNode(mesh);
	// Taken after the map lookups above, because operator[] inserts when a key is absent. At this
	// point the map holds the medium, the material and the camera.
	const size_t stored = manager->nodeMap.size();
	for(const SceneNodeRef& node : { SceneNodeRef(mesh), SceneNodeRef(root), SceneNodeRef() })
	{
		EXPECT_TRUE(manager->getOrCreateUINode(node).isNull());
		EXPECT_TRUE(manager->getOrCreateUIMedium(node).isNull());
	}
	// A background is accepted by getOrCreateUINode() but not here, so it is checked apart from
	// the nodes that both refuse.
	EXPECT_TRUE(manager->getOrCreateUIMedium(background).isNull());
	EXPECT_EQ(manager->nodeMap.size(), stored);
}


TEST_F(UIMaterialWindowManagerTest, TheMaterialsDirectoryIsMadeWhenMissing)
{
	const std::string app_data = dir.file("appdata");
	// The application data folder itself must exist. The call makes just the last level, as the
	// failing case with a missing parent below shows.
	std::filesystem::create_directory(app_data);
	const std::string materials = UIMaterialWindowManager::getMaterialsDirectory(app_data);
	EXPECT_EQ(materials, FileUtils::join(app_data, "materials"));
	EXPECT_TRUE(FileUtils::isDirectory(materials));
	// A marker file: if the second call recreated or emptied the existing folder, it would be
	// gone.
	std::ofstream(materials + "/kept.vlm") << "x";
	EXPECT_EQ(UIMaterialWindowManager::getMaterialsDirectory(app_data), materials);
	EXPECT_TRUE(FileUtils::fileExists(materials + "/kept.vlm"));

	// A folder that cannot be made: the file system's message.
	std::string message = "(no error)";
	// The placeholder text stays if nothing is thrown, and the comparison below then fails with a
	// readable message.
	try
	{
		UIMaterialWindowManager::getMaterialsDirectory(dir.file("missing/parent"));
	}
	catch(Veltra::Exception& e)
	{
		message = e.what();
	}
	// rfind(text, 0) == 0 means "starts with text". What follows the colon comes from the system
	// and differs between platforms, so it is not compared.
	EXPECT_EQ(message.rfind("Failed to create directory '" + dir.file("missing/parent/materials") + "': ", 0), 0u) << message;
}


TEST_F(UIMaterialWindowManagerTest, SavingWithoutAskingWritesTheSuggestedPathAndRemembersItsFolder)
{
	// Forgets any folder from an earlier test, so the check after the save can only see what this
	// save stored.
	setLastDir("");
	const std::string path = dir.file("out/lacquer.vlm");
	EXPECT_EQ(UIMaterialWindowManager::saveMaterialToFile(nullptr, material, path, false), path);
	EXPECT_EQ(lastDir(), dir.file("out"));
	EXPECT_EQ(readFile(path).rfind("<?xml", 0), 0u);
	// "texture_index" appears in the document only when it is written in the 3.x form, so its
	// absence identifies the current one.
	EXPECT_EQ(readFile(path).find("texture_index"), std::string::npos) << "the current form";
	expectLoadsBackAsTheMaterial(path);

	// A null node gives an empty path back and leaves no file, even though a usable path was
	// suggested.
	EXPECT_EQ(UIMaterialWindowManager::saveMaterialToFile(nullptr, SceneNodeRef(), dir.file("out/none.vlm"), false), "");
	EXPECT_FALSE(FileUtils::fileExists(dir.file("out/none.vlm")));
}


TEST_F(UIMaterialWindowManagerTest, EachFilterOfTheDialogWritesTheFormatAndVersionItNames)
{
	// The order matters twice: the cases below refer to these by index, and the dialog must offer
	// them in exactly this order with the first one preselected.
	const QString filters[] = { "Veltra Material (*.vlm)", "Packed Veltra Material (*.pvlm)", "Veltra Material, version 3.x compatible (*.vlm)",
		"Packed Veltra Material, version 3.x compatible (*.pvlm)" };
	const struct
	{
		int filter;
		const char* name;
		bool packed;
		bool version3;
	} cases[] = {
		{ 0, "plain.vlm", false, false },
		{ 1, "packed.pvlm", true, false },
		{ 2, "plain3.vlm", false, true },
		{ 3, "packed3.pvlm", true, true },
	};
	// The first case expects the home folder, which is where the dialog opens when no folder is
	// remembered.
	setLastDir("");
	// The cases depend on their order. Case 0 opens in the home folder and saves into "out", and
	// each later dialog must then open in "out".
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		const std::string path = dir.file(std::string("out/") + c.name);
		// Made anew for each case and before the save call, which blocks until this answers the
		// dialog. Each object answers one dialog and then stops.
		NextFileDialog dialog(answer(filters[c.filter], path));
		EXPECT_EQ(UIMaterialWindowManager::saveMaterialToFile(nullptr, material, "", true), path);
		ASSERT_TRUE(dialog.seen);
		EXPECT_EQ(dialog.title, "Save Material As...");
		EXPECT_EQ(dialog.accept_mode, QFileDialog::AcceptSave);
		EXPECT_EQ(dialog.filters, QStringList(std::begin(filters), std::end(filters)));
		EXPECT_EQ(dialog.preselected_filter, filters[0]);
		// The first dialog opens in the home folder, later ones where the last material went.
		EXPECT_EQ(dialog.directory.toStdString(), c.filter == 0 ? QDir::homePath().toStdString() : dir.file("out"));
		EXPECT_EQ(lastDir(), dir.file("out"));

		const std::string bytes = readFile(path);
		// A packed material is a zip archive, whose first bytes are "PK". A plain one starts with
		// the XML declaration.
		EXPECT_EQ(bytes.rfind(c.packed ? "PK" : "<?xml", 0), 0u);
		// Has to come before the search below, because loading is what unpacks a packed material
		// into "appdata/unpacked_materials".
		expectLoadsBackAsTheMaterial(path);

		// The document itself: plain, or as unpacked by the loader.
		std::string document = bytes;
		// Looks for the unpacked document by the archive's own base name: "packed3.pvlm" is found
		// as "packed3.vlm". The names differ between the cases, so the files left by the earlier
		// packed case are not mistaken for this one's.
		if(c.packed)
			for(const auto& entry : std::filesystem::recursive_directory_iterator(dir.file("appdata/unpacked_materials")))
				if(entry.path().filename() == FileUtils::removeExtension(c.name) + ".vlm")
					document = readFile(entry.path().string());
		// Guards the next check. If no unpacked document was found, the string still holds the
		// archive's bytes, and a missing "texture_index" would mean nothing.
		ASSERT_NE(document.find("<coating>"), std::string::npos);
		EXPECT_EQ(document.find("texture_index") != std::string::npos, c.version3) << document;
	}
}


TEST_F(UIMaterialWindowManagerTest, TheSuggestedPathStartsTheDialogAndChoosesThePackedFilter)
{
	// The suffix is in upper case on purpose: the packed filter has to be chosen whatever the case
	// of the suffix.
	const std::string suggested = dir.file("out/suggested.PVLM");
	NextFileDialog dialog(save); // the suggested name as it is
	const std::string written = UIMaterialWindowManager::saveMaterialToFile(nullptr, material, suggested, true);
	ASSERT_TRUE(dialog.seen);
	EXPECT_EQ(dialog.preselected_filter, "Packed Veltra Material (*.pvlm)");
	EXPECT_EQ(dialog.directory.toStdString(), dir.file("out"));
	// Qt's dialog writes the suffix as its filter spells it.
	EXPECT_EQ(QString::fromStdString(written).toLower(), QString::fromStdString(suggested).toLower());
	// Reads the returned path and not the suggested one. The two may differ in the case of the
	// suffix, and on a case-sensitive file system only the returned one exists.
	EXPECT_EQ(readFile(written).rfind("PK", 0), 0u);
}


TEST_F(UIMaterialWindowManagerTest, CancellingTheDialogWritesNothing)
{
	setLastDir(dir.file("out"));
	NextFileDialog dialog([](QFileDialog& d) { d.reject(); });
	// An empty result is how the caller learns of the cancel. The suggested path is usable, so
	// writing it in spite of the cancel would show in the folder check below.
	EXPECT_EQ(UIMaterialWindowManager::saveMaterialToFile(nullptr, material, dir.file("out/cancelled.vlm"), true), "");
	EXPECT_TRUE(dialog.seen);
	EXPECT_TRUE(std::filesystem::is_empty(dir.file("out")));
	EXPECT_EQ(lastDir(), dir.file("out"));
}


TEST_F(UIMaterialWindowManagerTest, AFailedWriteShowsTheWritersMessageAndReturnsNothing)
{
	// A path below a plain file cannot be written, whoever runs the test.
	std::ofstream(dir.file("plain.txt")) << "x";
	// Must exist before the failing save, whose error box is modal and would otherwise wait for a
	// user.
	ModalBoxAnswerer answerer;
	for(const char* name : { "lacquer.vlm", "lacquer.pvlm" })
	{
		SCOPED_TRACE(name);
		const std::string path = dir.file(std::string("plain.txt/") + name);
		std::string writer_message = "(no error)";
		try
		{
			// Calls the writer directly on the same path to obtain the message to expect, so the
			// test needs no copy of a text that depends on the system.
			MaterialIO::saveMaterialFile(path, material, 0);
		}
		catch(Veltra::Exception& e)
		{
			writer_message = e.what();
		}

		setLastDir("");
		// The answerer serves the whole test, so its list is emptied to count the boxes of one
		// save at a time.
		answerer.clear();
		EXPECT_EQ(UIMaterialWindowManager::saveMaterialToFile(nullptr, material, path, false), "");
		ASSERT_EQ(answerer.boxes().size(), 1u) << answerer.summary();
		EXPECT_EQ(answerer.boxes()[0].title, "Error");
		// The writer names the temporary file it could not make, a new name each time.
		const std::regex temp_name("brusk[0-9A-F]+\\.tmp");
		// The direct write and the one through the manager each use a new temporary name.
		// Replacing both by "(temp)" leaves the rest of the message to be compared exactly.
		EXPECT_EQ(std::regex_replace(answerer.boxes()[0].text.toStdString(), temp_name, "(temp)"), "Error: " + std::regex_replace(writer_message, temp_name, "(temp)"));
		EXPECT_EQ(lastDir(), dir.file("plain.txt")) << "remembered before the write";
	}

	// A material outside any scene is refused by the writer the same way.
	answerer.clear();
	// Never added to a root, so this save fails although its target folder can be written. The
	// refusal comes from the node and not from the path.
	const SceneNodeRef loose = new SceneNodeMaterial();
	EXPECT_EQ(UIMaterialWindowManager::saveMaterialToFile(nullptr, loose, dir.file("out/loose.vlm"), false), "");
	ASSERT_EQ(answerer.boxes().size(), 1u);
	EXPECT_EQ(answerer.boxes()[0].text.toStdString(),
		"Error: Material getting saved must have been added to a scene graph (root node cannot be null)");
}


namespace
{

// Distinct values, so that the recorded UIDs tell which node was reported. The tests below use
// further ones, 34 and 99, that must not collide with these.
const uint32_t wood_uid = 31, glass_uid = 32, fog_uid = 33;

// A window closed with delete-on-close goes at the next deferred delete, which a test outside
// an event loop delivers itself.
bool deletedAfterClose(const QPointer<QWidget>& w)
{
	// close() only posts the deletion. A null receiver delivers the pending deferred deletes of
	// all objects, so one call also removes other windows closed before it.
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	return w.isNull();
}

// A label with no pixmap gives a null image, which the reload test uses to tell refreshed previews
// from untouched ones.
QImage shownPreview(TextureEditorDialog* w)
{
	return w->textureControl->texturePreview->pixmap(Qt::ReturnByValue).toImage();
}

// Two materials and a medium in the manager's node map, and the recorded signals of the manager.
class EditorWindowsTest : public testing::Test
{
protected:
	EditorWindowsTest()
	{
		QSettings settings("Brusk Technologies", "Veltra Renderer");
		// A stored geometry from an earlier test or run would decide where new windows open.
		settings.remove("textureeditor/geometry");
		settings.remove("shadereditor/geometry");
		UIMaterialWindowManager::createInstance();
		manager = UIMaterialWindowManager::getInstance();
		wood = new UIMaterial(false);
		wood->name = "Wood";
		glass = new UIMaterial(false);
		glass->name = "Glass";
		fog = new UIMedium();
		// The values go straight into the map, without any scene nodes. The editor windows find
		// the material here by UID, both for their title and when an edit is relayed.
		manager->nodeMap[SceneNodeUID(wood_uid)] = wood;
		manager->nodeMap[SceneNodeUID(glass_uid)] = glass;
		manager->nodeMap[SceneNodeUID(fog_uid)] = fog;
		// The lambdas write to members of the fixture. That holds because the destructor destroys
		// the manager, and its connections with it, before those members go.
		QObject::connect(manager, &UIMaterialWindowManager::nodeChanged, [this](SceneNodeUID uid) { changed.push_back(uid.value()); });
		QObject::connect(manager, &UIMaterialWindowManager::resourceInvalidated, [this](const std::string& p) { invalidated.push_back(p); });
	}

	~EditorWindowsTest() override
	{
		// Windows are closed while the manager still exists, so that they do not outlive it into
		// the next test.
		manager->closeAllEditorWindows();
		UIMaterialWindowManager::destroyInstance();
	}

	// Makes a new value on each call. Two calls with the same path give two different textures to
	// the manager, which identifies a window by the value's address.
	static UITextureRef textureOf(const std::string& path)
	{
		UITextureRef t = new UITexture();
		t->path = path;
		return t;
	}

	TextureEditorDialog* openTexture(const UITextureRef& t, uint32_t uid = wood_uid, UIChannelType channel = ChannelColour)
	{
		return manager->openTextureEditor(t, nullptr, channel, SceneNodeUID(uid), UIParamUnits());
	}

	UIMaterialWindowManager* manager;
	UIMaterialRef wood, glass;
	UINodeRef fog;
	std::vector<uint32_t> changed;
	std::vector<std::string> invalidated;
};

} // namespace


TEST_F(EditorWindowsTest, OneTextureWindowPerValueTitledFilledAndRemovedWithItsEntryOnClose)
{
	const UITextureRef tex = textureOf("/nowhere/wood.png");
	const UITextureRef same_image = textureOf("/nowhere/wood.png");
	TextureEditorDialog* w = openTexture(tex, wood_uid, ChannelRoughness);
	ASSERT_NE(w, nullptr);
	EXPECT_EQ(w->windowTitle().toStdString(), "Texture Editor: Wood [" + getChannelTypeName(ChannelRoughness) + "]");
	EXPECT_TRUE(w->isVisible());
	EXPECT_TRUE(w->isWindow());
	EXPECT_TRUE(w->testAttribute(Qt::WA_DeleteOnClose));
	EXPECT_EQ(w->textureControl->getTexture().getPointer(), tex.getPointer());
	EXPECT_EQ(w->material_uid.value(), wood_uid);

	w->hide();
	// Opened this time with the default channel, while the window was made for the roughness. The
	// texture value alone decides which window is found.
	EXPECT_EQ(openTexture(tex), w) << "the second open raises the one window";
	EXPECT_TRUE(w->isVisible());
	TextureEditorDialog* other = openTexture(same_image);
	EXPECT_NE(other, w) << "identity is the value, not its image";
	ASSERT_EQ(manager->textureEditors().size(), 2);

	// Taken before closing, because w dangles once the deferred delete has run. The QPointer turns
	// null instead.
	const QPointer<QWidget> closing(w);
	w->close();
	EXPECT_TRUE(deletedAfterClose(closing));
	ASSERT_EQ(manager->textureEditors().size(), 1);
	EXPECT_EQ(manager->textureEditors()[0]->window, other);
	// The one reference left is the local tex. A higher count would mean that the closed window or
	// its entry still holds the value.
	EXPECT_EQ(tex->getRefCount(), 1) << "the entry and the window released the value";
}


TEST_F(EditorWindowsTest, NewWindowsCascadeOverWindowsOfTheirKindAtTheRestoredPosition)
{
	// Every window restores the position a window was last closed at.
	{
		// Made directly and not through the manager, so it is in no list and does not count as an
		// open window. Closing it leaves its position in the settings.
		TextureEditorDialog d(nullptr, ChannelColour, SceneNodeUID(wood_uid), UIParamUnits());
		d.move(100, 120);
		d.show();
		d.close();
	}
	{
		ShaderEditorDialog d(nullptr, ChannelColour, SceneNodeUID(wood_uid));
		d.move(100, 120);
		d.show();
		d.close();
	}
	std::vector<QPoint> texture_pos, shader_pos;
	// Each window stays open while the next is opened, which is what makes them cascade. With p at
	// (100, 120) the next two stand at (120, 140) and (140, 160).
	for(int i = 0; i < 3; ++i)
		texture_pos.push_back(openTexture(textureOf(""))->pos());
	for(int i = 0; i < 2; ++i)
		shader_pos.push_back(manager->openShaderEditor(new UIShader(), nullptr, ChannelColour, SceneNodeUID(wood_uid))->pos());
	// The first stands where a window was last closed (give or take the frame).
	const QPoint p = texture_pos[0], q = shader_pos[0];
	// A window frame may shift the restored position by a few pixels, so the first one is checked
	// with a tolerance and the others exactly, relative to it.
	EXPECT_LE((p - QPoint(100, 120)).manhattanLength(), 8);
	EXPECT_EQ(texture_pos, (std::vector<QPoint>{ p, p + QPoint(20, 20), p + QPoint(40, 40) }));
	EXPECT_EQ(shader_pos, (std::vector<QPoint>{ q, q + QPoint(20, 20) })) << "texture windows do not push shader windows";
}


TEST_F(EditorWindowsTest, ShaderWindowIsTitledAndFilledWithoutReporting)
{
	UIShaderRef shader = new UIShader();
	shader->code = "float f() { return 1.0; }";
	shader->wavelengthDependent = true;
	// Not allowing wavelength dependence hides the check box but must not lose the value: the
	// hidden box still shows the shader's true.
	shader->wavelengthDependentAllowed = false;
	shader->params.push_back(new IntShaderParam("count", "", 0, 9, 3));
	ShaderEditorDialog* w = manager->openShaderEditor(shader, nullptr, ChannelEmission, SceneNodeUID(glass_uid));
	EXPECT_EQ(w->windowTitle().toStdString(), "Shader Editor: Glass [" + getChannelTypeName(ChannelEmission) + "]");
	EXPECT_EQ(w->shaderEdit->toPlainText().toStdString(), shader->code);
	EXPECT_TRUE(w->wavelengthDependentCheckBox->isHidden());
	EXPECT_TRUE(w->wavelengthDependentCheckBox->isChecked());
	EXPECT_GT(w->parameter_layout->count(), 0) << "the parameter rows are built";
	EXPECT_TRUE(w->testAttribute(Qt::WA_DeleteOnClose));
	// Filling the code, the check box and the parameter rows changes widgets whose signals report
	// user edits. None of that may reach the manager as a change.
	EXPECT_TRUE(changed.empty());
	EXPECT_EQ(manager->openShaderEditor(shader, nullptr, ChannelEmission, SceneNodeUID(glass_uid)), w);
	EXPECT_EQ(manager->shaderEditors().size(), 1);

	const QPointer<QWidget> closing(w);
	w->close();
	EXPECT_TRUE(deletedAfterClose(closing));
	EXPECT_TRUE(manager->shaderEditors().isEmpty());
}


TEST_F(EditorWindowsTest, ClosingAllClosesEveryWindowAndDropsAPendingCodeEdit)
{
	manager->closeAllEditorWindows(); // none open: nothing happens
	EXPECT_TRUE(manager->textureEditors().isEmpty());

	UIShaderRef shader = new UIShader();
	shader->code = "old";
	const QPointer<QWidget> t1(openTexture(textureOf("")));
	const QPointer<QWidget> t2(openTexture(textureOf("")));
	ShaderEditorDialog* editor = manager->openShaderEditor(shader, nullptr, ChannelColour, SceneNodeUID(wood_uid));
	const QPointer<QWidget> s(editor);
	// The editor does not write typed text into the shader at once, so this edit is still pending
	// when the windows are closed.
	editor->shaderEdit->setPlainText("typed just before the scene went away");

	manager->closeAllEditorWindows();
	// The lists are empty as soon as the call returns, before the windows themselves go at the
	// deferred delete below.
	EXPECT_TRUE(manager->textureEditors().isEmpty());
	EXPECT_TRUE(manager->shaderEditors().isEmpty());
	EXPECT_TRUE(deletedAfterClose(t1) && deletedAfterClose(t2) && deletedAfterClose(s));
	// Closing must discard the pending text and not write it: the scene it belongs to is gone, so
	// neither the value nor the listeners may be touched.
	EXPECT_EQ(shader->code, "old");
	EXPECT_TRUE(changed.empty());
}


TEST_F(EditorWindowsTest, TheRelayMarksTheValueByChannelAndReportsTheNodeOnce)
{
	struct Case
	{
		uint32_t uid;
		UIChannelType channel;
		bool enabled;
		uint32_t flags;
	};
	// Each edit sets bit 1. Displacement adds 4, and emission or base emission adds 2, but only
	// while that channel is enabled: enabled displacement gives 1 | 4 = 5, disabled just 1. The
	// medium gets 1 as well.
	const Case cases[] = {
		{ wood_uid, ChannelDisplacement, true, 1 | 4 },
		{ wood_uid, ChannelDisplacement, false, 1 },
		{ wood_uid, ChannelEmission, true, 1 | 2 },
		{ wood_uid, ChannelEmission, false, 1 },
		{ wood_uid, ChannelBaseEmission, true, 1 | 2 },
		{ wood_uid, ChannelBaseEmission, false, 1 },
		{ wood_uid, ChannelColour, true, 1 },
		{ wood_uid, ChannelBump, true, 1 },
		{ fog_uid, ChannelAbsorption, true, 1 },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(getChannelTypeName(c.channel) + (c.enabled ? " enabled" : " disabled") + " uid " + std::to_string(c.uid));
		// All three are switched together, so the colour and bump rows also show that an enabled
		// emission or displacement adds no bits when another channel is edited.
		wood->displacement->enabled = wood->emission->enabled = wood->baseEmission->enabled = c.enabled;
		// Cleared for each case, so that bits left from the one before cannot satisfy the
		// comparison.
		wood->dirtyFlags = fog->dirtyFlags = 0;
		changed.clear();
		TextureEditorDialog* w = openTexture(textureOf(""), c.uid, c.channel);
		// Emitted on the window's behalf, in place of a user edit. The earlier cases' windows are
		// still open, so the single entry in changed also shows that they add no reports.
		emit w->textureChanged(c.channel, SceneNodeUID(c.uid));
		EXPECT_EQ((c.uid == wood_uid ? wood->dirtyFlags : fog->dirtyFlags), c.flags);
		EXPECT_EQ(changed, std::vector<uint32_t>{ c.uid });
	}

	// A roughness edit drops the legacy exponent, so that the roughness is built from now on.
	wood->exponent = new UIWavelengthIndependentParam(ChannelExponent);
	wood->dirtyFlags = 0;
	changed.clear();
	ShaderEditorDialog* s = manager->openShaderEditor(new UIShader(), nullptr, ChannelRoughness, SceneNodeUID(wood_uid));
	emit s->shaderChanged(ChannelRoughness, SceneNodeUID(wood_uid), false);
	EXPECT_TRUE(wood->exponent.isNull());
	EXPECT_EQ(wood->dirtyFlags, 1u);
	EXPECT_EQ(changed, std::vector<uint32_t>{ wood_uid });

	// An unknown node is still reported, nothing else.
	changed.clear();
	// The UID comes from the signal's argument and not from the window. 99 has no entry in the
	// node map, so there is no value to mark, yet listeners are told.
	emit s->shaderChanged(ChannelColour, SceneNodeUID(99), false);
	EXPECT_EQ(changed, std::vector<uint32_t>{ 99u });
}


TEST_F(EditorWindowsTest, AfterARoughnessEditTheNextBuildWritesTheRoughnessNotTheExponent)
{
	// A loaded Phong material that gave a texture exponent only: its value keeps the exponent
	// and shows it as a roughness texture.
	const uint32_t phong_uid = 34;
	Reference<PhongMaterial> loaded = new PhongMaterial();
	Texture exponent_texture;
	exponent_texture.path = "/nowhere/gloss.png";
	exponent_texture.b = 0.5;
	loaded->exponent = new TextureWavelengthIndependentParam(exponent_texture);
	const UIMaterialRef phong = new UIMaterial(MaterialRef(loaded), false);
	manager->nodeMap[SceneNodeUID(phong_uid)] = phong;
	ASSERT_TRUE(phong->exponent.nonNull());
	ASSERT_EQ(phong->roughness->kind, 2);
	{
		// The starting point: without an edit, building gives back the exponent as loaded and no
		// roughness, even though the value shows a roughness texture.
		const MaterialRef built = phong->buildMaterial(SceneNodeRef());
		ASSERT_EQ(built->getType(), Material::MaterialType_Phong);
		const Reference<PhongMaterial> before = built.downcast<PhongMaterial>();
		EXPECT_TRUE(before->exponent.nonNull());
		EXPECT_TRUE(before->roughness.isNull());
	}

	// The user changes the roughness texture's offset in its editor.
	TextureEditorDialog* w = openTexture(phong->roughness->texture, phong_uid, ChannelRoughness);
	// Setting the spin box runs the whole path: the control writes c into the texture, the window
	// signals the roughness channel, and the manager drops the exponent and reports the node.
	w->textureControl->spinC->setValue(0.3);
	EXPECT_EQ(phong->roughness->texture->c, 0.3);
	EXPECT_EQ(changed, std::vector<uint32_t>{ phong_uid });
	EXPECT_TRUE(phong->exponent.isNull());

	const MaterialRef built = phong->buildMaterial(SceneNodeRef());
	ASSERT_EQ(built->getType(), Material::MaterialType_Phong);
	const Reference<PhongMaterial> after = built.downcast<PhongMaterial>();
	EXPECT_TRUE(after->exponent.isNull()) << "the legacy exponent is no longer written";
	ASSERT_TRUE(after->roughness.nonNull());
	ASSERT_EQ(after->roughness->getType(), TextureParamType);
	const Texture& written = static_cast<const TextureWavelengthIndependentParam&>(*after->roughness).texture;
	EXPECT_EQ(written.path, "/nowhere/gloss.png");
	EXPECT_EQ(written.c, 0.3);
	// The edit touched c alone. b is not the loaded 0.5, since that number mapped the image to an
	// exponent and not to a roughness.
	EXPECT_EQ(written.b, -0.6) << "the roughness mapping made from the exponent's";
}


TEST_F(EditorWindowsTest, ASharedParameterChangeRedrawsTheOtherEditorsOfTheSameMaterialOnly)
{
	wood->sharedShader = new UIShader();
	glass->sharedShader = new UIShader();
	// Two editors of one material and one of another, all opened while the shared lists are empty.
	// Their shared layouts start with no rows, so a row count above 0 later means the editor was
	// redrawn.
	ShaderEditorDialog* a1 = manager->openShaderEditor(new UIShader(), nullptr, ChannelColour, SceneNodeUID(wood_uid));
	ShaderEditorDialog* a2 = manager->openShaderEditor(new UIShader(), nullptr, ChannelRoughness, SceneNodeUID(wood_uid));
	ShaderEditorDialog* b = manager->openShaderEditor(new UIShader(), nullptr, ChannelColour, SceneNodeUID(glass_uid));
	int a2_reports = 0;
	QObject::connect(a2, &ShaderEditorDialog::shaderChanged, [&] { ++a2_reports; });

	// A parameter added to both materials' shared lists behind the editors' backs.
	wood->sharedShader->params.push_back(new RealShaderParam("gloss", "", 0.0, 1.0, 0.5));
	glass->sharedShader->params.push_back(new RealShaderParam("gloss", "", 0.0, 1.0, 0.5));
	// The last argument says that shared parameters changed. With false, as in the relay test, the
	// signal concerns the editor's own shader.
	emit a1->shaderChanged(ChannelColour, SceneNodeUID(wood_uid), true);

	EXPECT_EQ(a1->shared_parameter_layout->count(), 0) << "the sender is not redrawn";
	EXPECT_GT(a2->shared_parameter_layout->count(), 0);
	EXPECT_EQ(b->shared_parameter_layout->count(), 0) << "another material's editor is not redrawn";
	// A redraw that signalled would come back to the manager as another change and report the node
	// again.
	EXPECT_EQ(a2_reports, 0) << "redrawn with its signals blocked";
	EXPECT_EQ(changed, std::vector<uint32_t>{ wood_uid });
}


TEST_F(EditorWindowsTest, AReloadInvalidatesOnceAndRefreshesTheOtherEditorsOfTheFileUnderAnySpelling)
{
	TextureTest::Environment env;
	// The folder must exist for "sub/../a.png" to lead to the file on systems that resolve the
	// path step by step.
	std::filesystem::create_directory(env.file("sub"));
	TextureTest::writeFlatPNG(env.file("a.png"), 4, 4, 200, 10, 10);
	TextureTest::writeFlatPNG(env.file("b.png"), 4, 4, 10, 200, 10);

	TextureEditorDialog* sender = openTexture(textureOf(env.file("a.png")));
	// Opened before the other spelling, so the refresh meets an editor whose file is missing first
	// and has to carry on past it.
	TextureEditorDialog* missing = openTexture(textureOf(env.file("gone.png")));
	TextureEditorDialog* other_spelling = openTexture(textureOf(env.file("sub/../a.png")));
	TextureEditorDialog* other_file = openTexture(textureOf(env.file("b.png")));
	// All previews are blanked, so a preview that is not null afterwards proves a refresh.
	for(TextureEditorDialog* w : { sender, missing, other_spelling, other_file })
		w->textureControl->texturePreview->setPixmap(QPixmap());
	wood->dirtyFlags = 0;

	emit sender->reloadTexture(ChannelColour, SceneNodeUID(wood_uid), env.file("a.png"));
	EXPECT_EQ(invalidated, std::vector<std::string>{ env.file("a.png") });
	EXPECT_EQ(changed, std::vector<uint32_t>{ wood_uid });
	EXPECT_EQ(wood->dirtyFlags, 1u);
	EXPECT_FALSE(shownPreview(other_spelling).isNull()) << "reached past the editor whose file is missing";
	EXPECT_TRUE(shownPreview(sender).isNull()) << "the sender refreshes itself";
	EXPECT_TRUE(shownPreview(other_file).isNull());

	invalidated.clear();
	changed.clear();
	other_spelling->textureControl->texturePreview->setPixmap(QPixmap());
	// An empty path names no file. The invalidation and the node are still reported, but no other
	// editor is refreshed.
	emit sender->reloadTexture(ChannelColour, SceneNodeUID(wood_uid), "");
	EXPECT_EQ(invalidated, std::vector<std::string>{ "" });
	EXPECT_EQ(changed, std::vector<uint32_t>{ wood_uid });
	EXPECT_TRUE(shownPreview(other_spelling).isNull());
}


TEST_F(EditorWindowsTest, ASelectorsChangeRefillsTheEditorsOfThatTexture)
{
	const UITextureRef tex = textureOf("");
	TextureEditorDialog* w = openTexture(tex, wood_uid, ChannelRoughness);
	const UITextureRef other_tex = textureOf("");
	TextureEditorDialog* other = openTexture(other_tex);
	// Both textures are changed behind their editors' backs, and to the same number. Only the
	// editor of the texture passed below may then show it.
	tex->a = 0.25;
	other_tex->a = 0.25;
	manager->updateEditorWindows(tex);
	EXPECT_DOUBLE_EQ(w->textureControl->spinA->value(), 0.25);
	// The refill must keep the channel the window was opened for, and not fall back to the default
	// one.
	EXPECT_EQ(w->textureControl->getChannelType(), ChannelRoughness);
	EXPECT_NE(other->textureControl->spinA->value(), 0.25) << "another value's editor is left alone";
	// Refilling sets the spin boxes, which normally counts as an edit. Reporting it would send the
	// selector's change round again.
	EXPECT_TRUE(changed.empty());
}


// Each editor window's destroyed signal takes exactly its own entry; a second one for the same
// window finds nothing.
TEST_F(EditorWindowsTest, ADestroyedEditorTakesExactlyItsOwnEntry)
{
	TextureEditorDialog* first = openTexture(textureOf("/nowhere/a.png"));
	TextureEditorDialog* second = openTexture(textureOf("/nowhere/b.png"));
	UIShaderRef shader_a = new UIShader(), shader_b = new UIShader();
	ShaderEditorDialog* shader_first = manager->openShaderEditor(shader_a, nullptr, ChannelColour, SceneNodeUID(wood_uid));
	ShaderEditorDialog* shader_second = manager->openShaderEditor(shader_b, nullptr, ChannelColour, SceneNodeUID(glass_uid));
	ASSERT_EQ(manager->textureEditors().size(), 2);
	ASSERT_EQ(manager->shaderEditors().size(), 2);

	// The slot is private, so it is called by name through the meta-object. The window is still
	// alive: the slot only takes out the entry and does not delete the window.
	QMetaObject::invokeMethod(manager, "textureEditorDestroyed", Q_ARG(QObject*, first));
	ASSERT_EQ(manager->textureEditors().size(), 1);
	EXPECT_EQ(manager->textureEditors()[0]->window, second);
	delete first; // its own destroyed signal now finds nothing
	ASSERT_EQ(manager->textureEditors().size(), 1);
	EXPECT_EQ(manager->textureEditors()[0]->window, second);
	EXPECT_EQ(manager->shaderEditors().size(), 2) << "the shader list is the other slot's";

	// The second entry is removed this time, which shows that the slot searches for the window and
	// does not just take the first one.
	QMetaObject::invokeMethod(manager, "shaderEditorDestroyed", Q_ARG(QObject*, shader_second));
	ASSERT_EQ(manager->shaderEditors().size(), 1);
	EXPECT_EQ(manager->shaderEditors()[0]->window, shader_first);
	delete shader_second;
	EXPECT_EQ(manager->shaderEditors().size(), 1);
	// Only the local reference is left, after both the entry and the window have gone.
	EXPECT_EQ(shader_b->getRefCount(), 1) << "the entry released the shader";
	EXPECT_EQ(manager->textureEditors().size(), 1);
}


// A null texture, or one no editor shows, refreshes nothing.
TEST_F(EditorWindowsTest, RefillingForANullOrUnshownTextureChangesNothing)
{
	const UITextureRef tex = textureOf("");
	TextureEditorDialog* w = openTexture(tex);
	const double shown_a = w->textureControl->spinA->value();
	// Moved away from what the spin box shows. Without a difference, an unwanted refill could not
	// be noticed.
	tex->a = shown_a + 0.5;
	manager->updateEditorWindows(UITextureRef());
	// A new texture with the same empty path as the one on show. It matches no editor, because
	// values are compared by identity and not by path.
	manager->updateEditorWindows(textureOf(""));
	EXPECT_EQ(w->textureControl->spinA->value(), shown_a);
	EXPECT_TRUE(changed.empty());
}


TEST(UIMaterialWindowManagerTable, TheMetaObjectTable)
{
	// Calls by name, like the invokeMethod() calls above, look slots up in this table, so a
	// renamed slot or a changed argument type fails at run time and not at compile time. The
	// comparison covers the order too, with the signals ahead of the slots.
	EXPECT_EQ(std::vector<std::string>({ "sig public materialChannelChanged(UIChannelType,Veltra::SceneNodeUID)",
				  "sig public nodeChanged(Veltra::SceneNodeUID)", "sig public resourceInvalidated(std::string)",
				  "slot public updateEditorWindows(UITextureRef)",
				  "slot private textureShaderChanged(UIChannelType,Veltra::SceneNodeUID)",
				  "slot private textureShaderChanged(UIChannelType,Veltra::SceneNodeUID,bool)",
				  "slot private textureEditorDestroyed(QObject*)", "slot private shaderEditorDestroyed(QObject*)",
				  "slot private textureEditorReloadRequested(UIChannelType,Veltra::SceneNodeUID,std::string)" }),
		GuiTest::declaredMethods(UIMaterialWindowManager::staticMetaObject));
}
