// The material page's export button: the material file in the plug-in folder (its four parts,
// read back to equal nodes, baked images in its textures folder), the archive packed by the
// built console program, a repeated export, a cancel and the failures that pack nothing.
#include "exporters/cveltra/source/shader/MaterialFileExport.h"

#include "exporters/cveltra/fakehost/HostImages.h"
#include "exporters/cveltra/fakehost/HostInterface.h"
#include "exporters/cveltra/fakehost/HostMaterials.h"
#include "exporters/cveltra/fakehost/TagMessages.h"
#include "exporters/cveltra/source/shader/ExternalMaterial.h"
#include "exporters/cveltra/source/shader/MaterialConversion.h"
#include "exporters/cveltra/source/shader/ShaderBaking.h"
#include "exporters/cveltra/source/testsupport/ChildPrograms.h"
#include "exporters/cveltra/source/testsupport/ShaderHostFixture.h"
#include "scene_io/MaterialIO.h"
#include "sdk/Material.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMedium.h"
#include "core/FileUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <algorithm>
#include <filesystem>
#include <optional>

namespace
{

// Fixture holding a blend material whose two halves reach different parts of the export: a glass
// with a medium and a diffuse with a baked shader. The application-data folder is redirected into
// a temporary directory, so the tests see just what the button wrote there.
class MaterialFileExportTest : public ShaderHostTest
{
protected:
	void SetUp() override
	{
		// The base set-up comes first, because the steps below fill in its document and material.
		ShaderHostTest::SetUp();
		// As a subreaper this process inherits orphaned descendants, so a packer whose direct
		// parent has already exited can still be waited for here.
		ASSERT_EQ(0, ::prctl(PR_SET_CHILD_SUBREAPER, 1));
		fakehost::resetImageState();
		clearInterfaceEventsOnce();
		// The plug-in's own folder below it is left out on purpose: an export has to create it,
		// and the cancel test checks that it never appears.
		std::filesystem::create_directories(dir.file("config")); // the user's application-data folder
		document.path = dir.file("doc");
		std::filesystem::create_directories(document.path);

		// A blend of a glass with its medium and a diffuse whose albedo is a host shader (baked).
		material->data.set(MATERIAL_TYPE_ID, (int64_t)MATERIAL_BLEND);
		// Has to follow the type entry set just before, as the toggles are derived from the type.
		setChannelTogglesForType(material->data);
		glass = make("Glass", MATERIAL_SPECULAR);
		glass->data.setBool(MATERIAL_HAS_MEDIUM, true);
		checker = make("Checker", MATERIAL_DIFFUSE);
		// A small bake of 16 by 8 pixels is enough to make an image file.
		checker->data.set(MATERIAL_BAKE_WIDTH, (int64_t)16);
		checker->data.set(MATERIAL_BAKE_HEIGHT, (int64_t)8);
		// The shader goes into the checker material first; the link set next refers to that
		// inserted shader.
		fakehost::Shader* s = checker->insertShader(fakehost::makeShader(fakehost::SHADER_CHECKERBOARD));
		checker->data.set(spectralChannelIds(CHANNEL_ALBEDO).shaderLinkId, fakehost::linkTo(s));
		// Links carry the marker of a material, not a pointer, and are resolved through the
		// document. Glass and checker must therefore be in the same document as the blend.
		material->data.set(MATERIAL_BLEND_A_LINK, fakehost::Link{ glass->marker });
		material->data.set(MATERIAL_BLEND_B_LINK, fakehost::Link{ checker->marker });
	}
	// Undoes the process-wide settings, which would otherwise carry over into later tests of the
	// same program.
	void TearDown() override
	{
		::prctl(PR_SET_CHILD_SUBREAPER, 0);
		fakehost::resetImageState();
	}
	static void clearInterfaceEventsOnce() { fakehost::clearInterfaceEvents(); }

	// Creates a plug-in material in the document, with type and channel toggles consistent. The
	// document keeps hold of it; the returned pointer is for setting further values.
	fakehost::Material* make(const std::string& name, int32_t type)
	{
		fakehost::Material* m = document.createMaterial(VELTRA_MATERIAL_ID, name);
		m->data.set(MATERIAL_TYPE_ID, (int64_t)type);
		setChannelTogglesForType(m->data);
		return m;
	}

	// Presses the export button with the dialog answering the path (none: cancel).
	bool press(const std::optional<std::string>& answer)
	{
		// The answer has to be queued before the message is sent, because the dialog is answered
		// while the message is being handled.
		fakehost::state().fileDialogAnswers.push_back(answer);
		fakehost::DescriptionCommand command;
		command.id = MATERIAL_EXPORT_BUTTON;
		// Goes through the material's message handler rather than calling the export directly, so
		// the button's dispatch and its return value are tested as well.
		return material->object->message(*material, fakehost::MSG_DESCRIPTION_COMMAND, &command);
	}

	// The nodes of a material file, written again: equal files mean equal nodes.
	std::string rewritten(const std::string& path, std::vector<Veltra::SceneNodeRef>* nodes_out = nullptr)
	{
		// Loading and writing with the same settings removes differences that come from the
		// container alone, which lets a plain file and a packed archive be compared as text.
		std::vector<Veltra::SceneNodeRef> nodes;
		// An archive's images are unpacked below this application-data folder, which is why the
		// paths of nodes read from an archive start there.
		MaterialIO::loadMaterialFile(dir.file("appdata"), path, nodes);
		// The counter gives each call its own output: the first call writes rewritten0.vlm, the
		// second rewritten1.vlm.
		const std::string out = dir.file("rewritten" + std::to_string(rewrites++) + ".vlm");
		MaterialIO::writeMaterialDocument(out, nodes, 0, true);
		if(nodes_out)
			*nodes_out = nodes;
		return FileUtils::readEntireFile(out);
	}

	// Must stay the first member: the initialisers of the next two use it, and being destroyed
	// last, it outlives the environment setting that points into it.
	TestUtils::TempDir dir{ "veltra_c4d_vlm_export" };
	TestUtils::ScopedEnv config{ "XDG_CONFIG_HOME", dir.file("config").c_str() };
	const std::string materials = dir.file("config/Veltra for Cinema 4D/materials");
	fakehost::Material* glass = nullptr;
	fakehost::Material* checker = nullptr;
	int rewrites = 0;
};

// Checks the two path functions by themselves, without touching the disk.
TEST(MaterialFilePaths, ArchiveAndMaterialFileFollowTheChosenName)
{
	// An existing suffix is replaced and a missing one is added, so "Brass.txt" and "Brass" lead
	// to the same archive.
	EXPECT_EQ(materialArchivePath("/x/Brass.txt"), "/x/Brass.pvlm");
	EXPECT_EQ(materialArchivePath("/x/Brass"), "/x/Brass.pvlm");
	// A dot in a folder name must not be taken for the start of the suffix.
	EXPECT_EQ(materialArchivePath("/x/a.b/Brass.pvlm"), "/x/a.b/Brass.pvlm");
	EXPECT_EQ(materialFilePath("/p", "/x/Brass.pvlm"), "/p/materials/Brass.vlm");
}

// Follows one export from the button to the archive: console lines and dialog first, then the text
// of the material file, then its nodes, and finally the archive compared with the file.
TEST_F(MaterialFileExportTest, ExportWritesTheMaterialFileAndTheConsolePacksIt)
{
	setRendererDirectoryPreference(VELTRA_BIN_DIR);
	// The suffix is deliberately the wrong one, so the archive's name shows that it was replaced.
	const std::string chosen = dir.file("out/Brass.txt");
	std::filesystem::create_directories(dir.file("out"));
	// Success here means that the material file was written and the packing begun; the archive may
	// not exist yet.
	ASSERT_TRUE(press(chosen)) << testing::PrintToString(fakehost::state().messageBoxes) << testing::PrintToString(fakehost::state().console);
	// Waiting for the exit code is what makes it valid to read the archive further down.
	ASSERT_EQ(0, waitForChildProgram()) << testing::PrintToString(fakehost::state().console);
	EXPECT_TRUE(hasNoChildProcess());

	const std::string file = materials + "/Brass.vlm";
	const std::string archive = dir.file("out/Brass.pvlm");
	// Stops the test before the three indexed reads if there are fewer lines.
	ASSERT_GE(fakehost::state().console.size(), 3u);
	EXPECT_EQ(fakehost::state().console[0], archive);
	EXPECT_EQ(fakehost::state().console[1], file);
	EXPECT_EQ(fakehost::state().console[2], "* Exporting VLM...");
	const std::vector<std::string> events = fakehost::interfaceEvents();
	EXPECT_NE(std::find(events.begin(), events.end(), "status Export Materials"), events.end());
	ASSERT_EQ(fakehost::state().fileDialogs.size(), 1u);
	EXPECT_EQ(fakehost::state().fileDialogs[0].mode, fakehost::SELECT_SAVE);
	EXPECT_EQ(fakehost::state().fileDialogs[0].type, fakehost::FILESELECTTYPE_ANYTHING);
	EXPECT_EQ(fakehost::state().fileDialogs[0].title, "");

	// The four parts, and nothing of a scene.
	const std::string text = FileUtils::readEntireFile(file);
	// A reverse search limited to position 0 can match at the very start only, so this is a prefix
	// test.
	EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scenedata>\n", 0), 0u) << text.substr(0, 80);
	// The closing tag with its newline is 13 characters long; a shorter text would make the
	// subtraction wrap around.
	ASSERT_GE(text.size(), 13u);
	EXPECT_EQ(text.substr(text.size() - 13), "</scenedata>\n");
	// "<scene>" is searched with its closing bracket, as "<scene" alone would also match the root
	// element "<scenedata>".
	for(const char* absent : { "<scene>", "<renderer_settings", "<camera", "<model" })
		EXPECT_EQ(text.find(absent), std::string::npos) << absent;

	// The baked image in the textures folder, referred to relatively.
	const std::string textures = materials + "/textures.Brass";
	int images = 0;
	for(const auto& entry : std::filesystem::directory_iterator(textures))
		images += entry.is_regular_file();
	// The checkerboard albedo has to be baked to an image, so the folder cannot be empty.
	EXPECT_GE(images, 1);
	EXPECT_NE(text.find("textures.Brass/"), std::string::npos);
	// The full folder path must be absent, otherwise the file would stop working once moved
	// together with its textures.
	EXPECT_EQ(text.find(textures), std::string::npos);

	std::vector<Veltra::SceneNodeRef> nodes;
	const std::string from_file = rewritten(file, &nodes);
	ASSERT_FALSE(nodes.empty());
	// The exported material comes last, after the nodes it refers to. "Mat" is the name of the
	// fixture's own material.
	EXPECT_EQ(nodes.back()->getName().str(), "Mat");
	bool medium = false, glass_node = false, checker_node = false;
	for(const Veltra::SceneNodeRef& n : nodes)
	{
		// The medium is recognised by its class, the two sub-materials by the names given in the
		// set-up.
		medium |= dynamic_cast<const Veltra::SceneNodeMedium*>(n.getPointer()) != nullptr;
		glass_node |= n->getName().str() == "Glass";
		checker_node |= n->getName().str() == "Checker";
	}
	EXPECT_TRUE(medium);
	EXPECT_TRUE(glass_node);
	EXPECT_TRUE(checker_node);

	// The blend names its sub-materials by UID.
	for(const char* ref : { "<a_mat_uid>", "<b_mat_uid>", "<internal_medium_uid>" })
		EXPECT_NE(text.find(ref), std::string::npos) << ref;

	// The archive loads back to the same nodes, its images unpacked elsewhere.
	auto without = [](std::string s, const std::string& folder) {
		// Erases each occurrence of the folder until none is left. The folder must not be empty,
		// since an empty string would be found again without end.
		for(size_t at; (at = s.find(folder)) != std::string::npos;)
			s.erase(at, folder.size());
		return s;
	};
	// The two texts may differ in where the images lie: unpacked below appdata for the archive, in
	// the textures folder for the file. With both prefixes removed they have to be identical.
	EXPECT_EQ(without(rewritten(archive), dir.file("appdata/unpacked_materials/Brass/files/")), without(from_file, textures + "/"));
}

// Exports twice under one name and plants leftovers in the textures folder in between, to see that
// the second run clears the folder without following links out of it.
TEST_F(MaterialFileExportTest, SecondExportReplacesTheTexturesAndKeepsWhatLinksPointTo)
{
	setRendererDirectoryPreference("");
	// The press succeeds although nothing can be packed, because the export does not take the
	// packer's outcome into its result.
	ASSERT_TRUE(press(dir.file("Brass.pvlm")));
	const std::string textures = materials + "/textures.Brass";
	ASSERT_TRUE(std::filesystem::is_directory(textures));
	FileUtils::writeEntireFile(textures + "/stale.png", std::string("old"));
	const std::string outside = dir.file("keep.png");
	FileUtils::writeEntireFile(outside, std::string("keep"));
	// One link leads to a file and one to a folder outside. Clearing has to remove the links
	// themselves; following them would destroy the user's data.
	std::filesystem::create_symlink(outside, textures + "/link.png");
	std::filesystem::create_directory_symlink(dir.file("doc"), textures + "/folder");

	fakehost::state().console.clear();
	ASSERT_TRUE(press(dir.file("Brass.pvlm")));
	EXPECT_FALSE(std::filesystem::exists(textures + "/stale.png"));
	// Asks about the link itself. A plain existence check follows links and would also answer
	// false for a link whose target is gone.
	EXPECT_FALSE(std::filesystem::is_symlink(textures + "/link.png"));
	EXPECT_FALSE(std::filesystem::is_symlink(textures + "/folder"));
	EXPECT_EQ(FileUtils::readEntireFile(outside), "keep");
	// The target of the folder link must have survived as well.
	EXPECT_TRUE(std::filesystem::is_directory(dir.file("doc")));
	int images = 0;
	for(const auto& entry : std::filesystem::directory_iterator(textures))
		images += entry.is_regular_file();
	EXPECT_GE(images, 1);
	// Without a renderer directory nothing is packed; the material file stays.
	EXPECT_TRUE(std::filesystem::exists(materials + "/Brass.vlm"));
	EXPECT_FALSE(std::filesystem::exists(dir.file("Brass.pvlm")));
	// The last console line comes from the packing step, which runs after the material file has
	// been written.
	EXPECT_EQ(fakehost::state().console.back(), "Error: Veltra directory not set.");
	EXPECT_TRUE(hasNoChildProcess());
}

// The dialog is the first step of the export, so a cancel has to leave before any folder is made
// or any path printed.
TEST_F(MaterialFileExportTest, CancelWritesNothing)
{
	EXPECT_FALSE(press(std::nullopt));
	ASSERT_EQ(fakehost::state().messageBoxes.size(), 1u);
	EXPECT_EQ(fakehost::state().messageBoxes[0], "VLM Export canceled by user.");
	EXPECT_EQ(fakehost::state().messageBoxIcons[0], fakehost::BOX_EXCLAMATION);
	// Shows that the plug-in folder was not created either, although its parent exists.
	EXPECT_FALSE(std::filesystem::exists(dir.file("config/Veltra for Cinema 4D")));
	EXPECT_TRUE(fakehost::state().console.empty());
}

// An exception from the folder lookup must end in a message box, not travel through the host's
// message call.
TEST_F(MaterialFileExportTest, MissingApplicationDataFolderIsReportedNotThrown)
{
	// Both variables are removed for this test, which leaves no base from which to derive the
	// folder. The scoped objects put them back at the end.
	TestUtils::ScopedEnv no_config{ "XDG_CONFIG_HOME", nullptr };
	TestUtils::ScopedEnv no_home{ "HOME", nullptr };
	setRendererDirectoryPreference(VELTRA_BIN_DIR);
	// Starts as true, so the check for false proves that the press really returned an answer.
	bool result = true;
	EXPECT_NO_THROW(result = press(dir.file("Brass.pvlm")));
	EXPECT_FALSE(result);
	ASSERT_EQ(fakehost::state().messageBoxes.size(), 1u);
	EXPECT_NE(fakehost::state().messageBoxes[0].find("SHGetFolderPath() failed"), std::string::npos);
	EXPECT_TRUE(hasNoChildProcess());
}

// A scene that cannot be finalised (an external material whose blend names a material its file
// lacks) writes no material file and packs nothing.
TEST_F(MaterialFileExportTest, FinaliseFailureWritesAndPacksNothing)
{
	{
		Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
		Veltra::SceneNodeRef red = new Veltra::SceneNodeMaterial(new Veltra::DiffuseMaterial());
		red->setName("red");
		root->addNode(red);
		Reference<Veltra::BlendMaterial> blend = new Veltra::BlendMaterial();
		// One half of the blend names a node that is in the file, so the other half is the single
		// reference that cannot be resolved.
		blend->a_mat_uid = (int32_t)red->getUID().value();
		blend->b_mat_uid = 987654; // not in the file
		Veltra::SceneNodeRef mix = new Veltra::SceneNodeMaterial(blend);
		mix->setName("mix");
		root->addNode(mix);
		// The file itself is written without trouble; the dangling reference shows up once the
		// exported scene is finalised.
		MaterialIO::writeMaterialDocument(dir.file("doc/dangling.vlm"), { red, mix }, 0, false);
	}
	material->data.set(MATERIAL_TYPE_ID, (int64_t)MATERIAL_EXTERNAL);
	setChannelTogglesForType(material->data);
	material->data.set(MATERIAL_EXTERNAL_FILE, fakehost::Filename{ dir.file("doc/dangling.vlm") });
	setRendererDirectoryPreference(VELTRA_BIN_DIR);

	EXPECT_FALSE(press(dir.file("Brass.pvlm")));
	bool error_line = false;
	// Compares the start of the line only, as the rest carries the details of the failure.
	for(const std::string& line : fakehost::state().console)
		error_line |= line.rfind("Error finalising scene: ", 0) == 0;
	EXPECT_TRUE(error_line) << testing::PrintToString(fakehost::state().console);
	EXPECT_FALSE(std::filesystem::exists(materials + "/Brass.vlm"));
	EXPECT_TRUE(hasNoChildProcess()); // the packer was not started
}

// Anything but the export button must return true and open no dialog, even when a message comes
// without data.
TEST_F(MaterialFileExportTest, OtherCommandsAndMessagesKeepTheHostAnswer)
{
	fakehost::DescriptionCommand other;
	other.id = 6344;
	EXPECT_TRUE(material->object->message(*material, fakehost::MSG_DESCRIPTION_COMMAND, &other));
	EXPECT_TRUE(material->object->message(*material, 5, nullptr));
	EXPECT_TRUE(fakehost::state().fileDialogs.empty());
}

} // namespace
