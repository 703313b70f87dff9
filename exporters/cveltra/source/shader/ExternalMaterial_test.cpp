// External materials: the material file's nodes joined to the exported scene, or the diffuse
// fallback when the file gives no material.
#include "exporters/cveltra/source/shader/ExternalMaterial.h"

#include "exporters/cveltra/fakehost/HostArchives.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "exporters/cveltra/source/SceneExport/ExportSceneSettings.h"
#include "exporters/cveltra/source/shader/MaterialConversion.h"
#include "exporters/cveltra/source/testsupport/ShaderHostFixture.h"
#include "scene_io/MaterialIO.h"
#include "sdk/Material.h"
#include "sdk/Medium.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/Spectrum.h"
#include "core/FileUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{

class ExternalMaterialTest : public ShaderHostTest
{
protected:
	// The base class has to run first, since it provides the host material and the document used
	// here. The archives are reset so that the extractions counted at the end of a test are its
	// own.
	void SetUp() override
	{
		ShaderHostTest::SetUp();
		fakehost::resetArchives();
		FileUtils::createDirsForPath(dir.file("doc/"));
		FileUtils::createDirsForPath(dir.file("export/"));
		// Two materials, red written after blue: red is the file's material.
		Reference<Veltra::SceneNodeRoot> source = new Veltra::SceneNodeRoot();
		Reference<Veltra::DiffuseMaterial> blue = new Veltra::DiffuseMaterial();
		blue->albedo = new Veltra::ConstantWavelengthDependentParam(new Veltra::RGBSpectrum(0, 0, 1, 2.2));
		Veltra::SceneNodeRef blue_node = add(source, blue, "blue");
		Reference<Veltra::DiffuseMaterial> red = new Veltra::DiffuseMaterial();
		red->albedo = new Veltra::ConstantWavelengthDependentParam(new Veltra::RGBSpectrum(1, 0, 0, 2.2));
		Veltra::SceneNodeRef red_node = add(source, red, "red");
		// The order in the list is the order in the file, so red comes last and has to be the node
		// returned, while blue still joins the scene.
		MaterialIO::writeMaterialDocument(dir.file("doc/red.vlm"), { blue_node, red_node }, 0, false);
		// The archive holds red alone, which is why its case expects one loaded name and not two.
		MaterialIO::saveMaterialFile(dir.file("red.pvlm"), red_node, 0);
		// A file of a medium alone.
		Veltra::SceneNodeRef medium = new Veltra::SceneNodeMedium(new Veltra::BasicMedium());
		medium->setName("water");
		source->addNode(medium);
		MaterialIO::writeMaterialDocument(dir.file("media.vlm"), { medium }, 0, false);
		FileUtils::writeEntireFile(dir.file("broken.vlm"), std::string("<scenedata><material>"));
		// The same valid content under another suffix: a failure here can only come from the
		// file's name.
		FileUtils::writeEntireFile(dir.file("red.xml"), FileUtils::readEntireFile(dir.file("doc/red.vlm")));
		// The length is given because the text contains zero bytes. Without it the string would
		// end at the first one, after 8 bytes instead of 16.
		FileUtils::writeEntireFile(dir.file("binary.vlm"), std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
		// The name ends in ".vlm", so the lookup has to tell a directory from a file and cannot go
		// by the suffix.
		FileUtils::createDirsForPath(dir.file("folder.vlm/")); // a directory is no file

		material->data.set(MATERIAL_TYPE_ID, (int64_t)MATERIAL_EXTERNAL);
	}

	// Nodes are added to a root before they are written, and the reference is returned so that the
	// caller can choose what goes into which file.
	static Veltra::SceneNodeRef add(const Reference<Veltra::SceneNodeRoot>& root, const Veltra::MaterialRef& m, const char* name)
	{
		Veltra::SceneNodeRef n = new Veltra::SceneNodeMaterial(m);
		n->setName(name);
		root->addNode(n);
		return n;
	}

	TestUtils::TempDir dir;
};

// The names of the scene's material nodes.
std::set<std::string> materialNames(Veltra::SceneNodeRoot& root)
{
	// Names are collected in a set, so two nodes of the same name count once and the order of the
	// table does not matter.
	std::set<std::string> names;
	for(auto& entry : root.getUIDTable())
		if(entry.second->getNodeType() == Veltra::SceneNodeType_Material)
			names.insert(entry.second->getName().str());
	return names;
}

TEST_F(ExternalMaterialTest, FileMaterialOrFallbackOverTheWaysToNameIt)
{
	struct Case
	{
		const char* what;
		std::string file;
		std::string document_dir; // empty: never saved
		std::string front; // the front node's name: "Mat" for the fallback
		std::set<std::string> loaded; // the file's material nodes in the scene
		std::string line; // the console line's start, empty for none
	};
	// A bare name works only with a saved document, as the second and fourth rows show. When both
	// lookups fail, the message names the path as stored in the material, not the one joined to
	// the document's directory.
	const Case cases[] = {
		{ "absolute path", dir.file("doc/red.vlm"), "", "red", { "blue", "red" }, "" },
		{ "bare name beside the document", "red.vlm", dir.file("doc"), "red", { "blue", "red" }, "" },
		{ "archive", dir.file("red.pvlm"), "", "red", { "red" }, "" },
		{ "bare name, unsaved document", "red.vlm", "", "Mat", {}, "Material 'Mat': no material file 'red.vlm' exists (nor one beside the document)" },
		{ "missing file", dir.file("doc/none.vlm"), dir.file("doc"), "Mat", {}, "Material 'Mat': no material file '" + dir.file("doc/none.vlm") + "' exists" },
		{ "empty name, saved document", "", dir.file("doc"), "Mat", {}, "Material 'Mat' is an external material without a material file: it renders black." },
		{ "empty name, unsaved document", "", "", "Mat", {}, "Material 'Mat' is an external material without a material file: it renders black." },
		{ "malformed file", dir.file("broken.vlm"), "", "Mat", {}, "Failed to load external material: Failed to parse material: " },
		{ "unreadable file", dir.file("binary.vlm"), "", "Mat", {}, "Failed to load external material: Failed to parse material: " },
		{ "directory", dir.file("folder.vlm"), "", "Mat", {}, "Material 'Mat': no material file '" + dir.file("folder.vlm") + "' exists" },
		{ "other suffix", dir.file("red.xml"), "", "Mat", {}, "Failed to load external material: Could not load materials from file: red.xml" },
		{ "no material", dir.file("media.vlm"), "", "Mat", {}, "Failed to load external material: " },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		fakehost::state().console.clear();
		// An unsaved document has neither a directory nor a file name, so both are set together
		// for each case.
		document.path = c.document_dir;
		document.fileName = c.document_dir.empty() ? "" : "scene.c4d";
		material->data.set(MATERIAL_EXTERNAL_FILE, fakehost::Filename{ c.file });
		// Each case gets a new frame, and with it a new scene and material map. With a shared map
		// the first case's node could be returned again for the same host material.
		ExportFrame frame(&document, dir.file("export/scene.vls"), 0, 0, 8, 8, -1.0, false, false);
		makeDefaultMaterials(frame);
		// The default materials are already in the scene, so their names are noted first and left
		// out when the added names are worked out.
		const std::set<std::string> before = materialNames(*frame.sceneRoot);
		// Nodes made from here on get this UID or a higher one, which shows below that the
		// returned node is new and not one of the defaults.
		const uint32_t first_new_uid = frame.sceneRoot->getNextUID();

		Veltra::SceneNodeMaterialRef node = getMaterialNode(material, frame);
		ASSERT_TRUE(node.nonNull());
		EXPECT_EQ(node->getName().str(), c.front);
		// The node is also entered in the frame's map under the host material, and the second part
		// of the entry stays empty for an external material.
		EXPECT_EQ(frame.materialMap[material].first.getPointer(), node.getPointer());
		EXPECT_TRUE(frame.materialMap[material].second.isNull());
		EXPECT_EQ(frame.sceneRoot->getNodeForUID(node->getUID()), node.getPointer());
		EXPECT_GE(node->getUID().value(), first_new_uid);
		std::set<std::string> added;
		for(const std::string& n : materialNames(*frame.sceneRoot))
			if(!before.count(n))
				added.insert(n);
		if(c.front == "Mat")
		{
			// A diffuse material with the SDK's defaults, named after the material.
			const auto* diffuse = dynamic_cast<const Veltra::DiffuseMaterial*>(node->material.getPointer());
			ASSERT_TRUE(diffuse);
			EXPECT_EQ(diffuse->name.str(), "Mat");
			// No albedo is set on the fallback, while the materials read from the files have one.
			// This tells the two apart even though both are diffuse.
			EXPECT_TRUE(diffuse->albedo.isNull());
			EXPECT_EQ(added, std::set<std::string>{ "Mat" });
		}
		else
		{
			EXPECT_EQ(added, c.loaded);
			const auto* red = dynamic_cast<const Veltra::DiffuseMaterial*>(node->material.getPointer());
			ASSERT_TRUE(red && red->albedo.nonNull());
		}
		if(c.line.empty())
			EXPECT_TRUE(fakehost::state().console.empty()) << testing::PrintToString(fakehost::state().console);
		else
		{
			// One problem gives exactly one line. Its start alone is compared, because the end may
			// hold the parser's own text.
			ASSERT_EQ(fakehost::state().console.size(), 1u) << testing::PrintToString(fakehost::state().console);
			EXPECT_EQ(fakehost::state().console[0].substr(0, c.line.size()), c.line) << fakehost::state().console[0];
		}
	}
	// The archive was unpacked below the export directory's "materials" folder.
	ASSERT_EQ(fakehost::zipExtractions().size(), 1u);
	// Extractions add up over all cases, and only the archive case unpacks anything, hence the
	// single entry. The parent directory is compared because the archive gets a folder of its own
	// below "materials", whose name is not checked.
	EXPECT_EQ(std::filesystem::path(fakehost::zipExtractions()[0].directory).parent_path(), std::filesystem::path(dir.file("export/materials")));
}

TEST_F(ExternalMaterialTest, AbsentHostMaterialGivesNoNode)
{
	ExportFrame frame(&document, dir.file("export/scene.vls"), 0, 0, 8, 8, -1.0, false, false);
	// The node count is taken before the call, since the scene may already hold nodes of its own.
	// Without a host material not even the fallback may be added.
	const size_t nodes = frame.sceneRoot->getUIDTable().size();
	EXPECT_TRUE(loadExternalMaterial("Mat", nullptr, frame).isNull());
	EXPECT_EQ(frame.sceneRoot->getUIDTable().size(), nodes);
}

} // namespace
