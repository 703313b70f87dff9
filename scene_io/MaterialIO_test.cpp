/*
 * Checks that a blend material and the two materials it refers to survive being collected, saved,
 * loaded and put into a preview scene. The fixture builds one small scene graph, and the tests
 * hand its blend node to the MaterialIO functions and compare what comes back with the fixture's
 * nodes by name, UID or texture content. References between materials exist in two forms, as UIDs
 * and as node pointers, and a bind traversal turns the first into the second. The files the tests
 * write lie below a temporary directory, so paths in saved text can be recognised by that
 * directory's name.
 */
#include "scene_io/MaterialIO.h"

#include "scene_io/VeltraScenePacker.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/Texture.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/TestUtils.h"
#include "core/PlatformUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Veltra;

namespace
{

// Each test runs on its own instance, so a node that one test adds to the scene, such as "twice",
// does not reach another test.
class MaterialIOTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		FileUtils::createDirsForPath(dir + "/src/tex/");
		// The content is plain text, not an image: the tests compare the bytes to show that a
		// loaded texture path leads to this file or to a copy of it.
		FileUtils::writeEntireFile(dir + "/src/tex/red.png", std::string("red texture"));

		// red and green under a blend, plus a material the blend does not use.
		root = new SceneNodeRoot();
		Reference<DiffuseMaterial> red = new DiffuseMaterial();
		// The path starts with dir, so a search for dir in the saved text shows whether saving
		// made the path relative.
		red->albedo = new TextureWavelengthDependentParam(Texture(String(dir + "/src/tex/red.png")));
		red_node = addMaterial(red, "red");
		green_node = addMaterial(new DiffuseMaterial(), "green");
		addMaterial(new DiffuseMaterial(), "unused");
		Reference<BlendMaterial> blend = new BlendMaterial();
		// Both parts must have been added to the root before their UIDs are read here. The cast is
		// needed because the blend stores UIDs as signed integers.
		blend->a_mat_uid = (int32_t)red_node->getUID().value();
		blend->b_mat_uid = (int32_t)green_node->getUID().value();
		blend_node = addMaterial(blend, "mix");

		// Up to here the blend knows its parts by UID only; this traversal sets a_mat and b_mat to
		// the nodes. It runs last so that every node it may have to find is already in the scene.
		SceneNodeVisitContext bind(SceneNodeVisitContext::Kind_BindReferences);
		root->traverse(bind);
	}

	// Wraps the material in a named node of the fixture's scene. Callers keep the result when they
	// need its UID or want to follow it later; for "unused" it is ignored.
	SceneNodeRef addMaterial(const MaterialRef& material, const char* name)
	{
		SceneNodeMaterialRef node = new SceneNodeMaterial(material);
		node->setName(name);
		root->addNode(node);
		return node;
	}

	// Joins the names in list order, so that one string comparison checks the count, the order and
	// the absence of duplicates. Nodes red, green and mix give "red,green,mix"; an empty list
	// gives "".
	static std::string names(const std::vector<SceneNodeRef>& nodes)
	{
		std::string s;
		for(const SceneNodeRef& n : nodes)
			s += (s.empty() ? "" : ",") + n->getName().str();
		return s;
	}

	// The casts are unchecked: the node must hold a diffuse material whose albedo is a texture. Of
	// the fixture's nodes only red qualifies; green has no texture set.
	static std::string albedoPath(const SceneNodeRef& node)
	{
		const SceneNodeMaterial& m = static_cast<const SceneNodeMaterial&>(*node);
		const DiffuseMaterial& d = static_cast<const DiffuseMaterial&>(*m.material);
		return static_cast<const TextureWavelengthDependentParam&>(*d.albedo).texture.path.str();
	}

	// The loaded nodes are the saved ones: same names, UIDs and references, material last.
	void expectSameNodes(const std::vector<SceneNodeRef>& loaded)
	{
		// A fatal assertion, because it ends this function before the indexes 0 to 2 below are
		// used on a shorter list.
		ASSERT_EQ("red,green,mix", names(loaded));
		EXPECT_EQ(red_node->getUID(), loaded[0]->getUID());
		EXPECT_EQ(green_node->getUID(), loaded[1]->getUID());
		EXPECT_EQ(blend_node->getUID(), loaded[2]->getUID());
		// Compared through the UID fields rather than a_mat and b_mat, since loaded nodes are not
		// registered in a scene yet. The cast relies on the blend being last, which the name check
		// has established.
		const BlendMaterial& blend = static_cast<const BlendMaterial&>(*static_cast<const SceneNodeMaterial&>(*loaded[2]).material);
		EXPECT_EQ((int32_t)red_node->getUID().value(), blend.a_mat_uid);
		EXPECT_EQ((int32_t)green_node->getUID().value(), blend.b_mat_uid);
		// Reading through the loaded path works for both forms: a plain document leads to the
		// fixture's texture, a packed one to the unpacked copy.
		EXPECT_EQ("red texture", FileUtils::readEntireFile(albedoPath(loaded[0])));
	}

	// Declared before dir because members are initialised in declaration order and dir reads its
	// path.
	TestUtils::TempDir temp_dir{"veltra_materialio"};
	std::string dir = temp_dir.path();
	Reference<SceneNodeRoot> root;
	SceneNodeRef red_node, green_node, blend_node;
};


// "unused" is in the same scene but not in the expected string: only what the blend reaches may be
// collected.
TEST_F(MaterialIOTest, CollectMaterialNodes)
{
	std::vector<SceneNodeRef> nodes;
	MaterialIO::collectMaterialNodes(blend_node, nodes);
	EXPECT_EQ("red,green,mix", names(nodes));

	// A blend of one material with itself lists it once.
	Reference<BlendMaterial> twice = new BlendMaterial();
	// The pointers are set by hand because the bind traversal in SetUp ran before this blend
	// existed.
	twice->a_mat = red_node;
	twice->b_mat = red_node;
	SceneNodeRef twice_node = addMaterial(twice, "twice");
	// collectMaterialNodes appends, so without this the first result would still stand at the
	// front of the string.
	nodes.clear();
	MaterialIO::collectMaterialNodes(twice_node, nodes);
	EXPECT_EQ("red,twice", names(nodes));

	// This node is never added to the scene and so has no root.
	SceneNodeRef loose = new SceneNodeMaterial(new DiffuseMaterial());
	EXPECT_EQ("Material getting saved must have been added to a scene graph (root node cannot be null)",
		TestUtils::messageOf<Veltra::Exception>([&] { MaterialIO::collectMaterialNodes(loose, nodes); }));
}


TEST_F(MaterialIOTest, SaveAndLoadEachForm)
{
	const std::string base = dir + "/appdata";
	struct Case
	{
		const char* extension;
		int compat;
	};
	// Each extension is paired with each compat version, so both file forms are checked in the
	// current form and in the one for 3.x.
	const Case cases[] = { { "vlm", 0 }, { "vlm", 3 }, { "pvlm", 0 }, { "pvlm", 3 } };
	for(const Case& c : cases)
	{
		// The unpack directory takes its name from the file, so the version in the name gives the
		// two packed cases separate directories, mix0 and mix3.
		const std::string name = "mix" + std::to_string(c.compat);
		const std::string path = dir + "/src/" + name + "." + c.extension;
		SCOPED_TRACE(path);
		MaterialIO::saveMaterialFile(path, blend_node, c.compat);

		const bool packed = std::string(c.extension) == "pvlm";
		std::vector<SceneNodeRef> loaded;
		if(packed)
		{
			// Packed files go through the Veltra::Vector overload and plain ones through the
			// std::vector overload, so the loop runs both. The copy lets one check serve for both.
			Veltra::Vector<SceneNodeRef> loaded_vector;
			MaterialIO::loadMaterialFile(base, path, loaded_vector);
			for(size_t i = 0; i < loaded_vector.size(); ++i)
				loaded.push_back(loaded_vector[i]);
		}
		else
			MaterialIO::loadMaterialFile(base, path, loaded);
		expectSameNodes(loaded);

		const std::string unpacked_dir = base + "/unpacked_materials/" + name;
		const std::string text = FileUtils::readEntireFile(packed ? unpacked_dir + "/" + name + ".vlm" : path);
		EXPECT_EQ(0u, text.find("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scenedata>\n\t<material>\n"));
		// The closing tag has 12 characters and the newline makes 13, so the last match must be
		// the very end of the file.
		EXPECT_EQ(text.size() - 13, text.rfind("</scenedata>\n"));
		EXPECT_EQ(std::string::npos, text.find(dir)); // paths relative to the file
		EXPECT_EQ(std::string::npos, text.find("unused"));
		// One comparison tests both directions: the element has to be there for version 3 and has
		// to be missing for 0.
		EXPECT_EQ(c.compat == 3, text.find("<texture_index>") != std::string::npos);
		// Relative paths are resolved against the folder of the document that was read: the unpack
		// directory for a packed file, src for a plain one.
		if(packed)
			EXPECT_EQ(unpacked_dir + "/files/red.png", albedoPath(loaded[0]));
		else
			EXPECT_EQ(dir + "/src/tex/red.png", albedoPath(loaded[0]));
	}
}


TEST_F(MaterialIOTest, PackedMaterialWithoutBaseDirectoryGoesToTheTemporaryDirectory)
{
	const std::string packed = dir + "/mix.pvlm";
	MaterialIO::saveMaterialFile(packed, blend_node, 0);

	const char* old_tmpdir = getenv("TMPDIR");
	// Copied because the string getenv returned need not survive the setenv below. After that
	// old_tmpdir serves only to tell whether the variable was set.
	const std::string saved = old_tmpdir ? old_tmpdir : "";
	setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
	FileUtils::createDir(dir + "/tmp");
	std::vector<SceneNodeRef> loaded;
	// The error is kept as text instead of leaving the test, so that TMPDIR is restored after a
	// failed load too. The environment belongs to the whole process, and later tests would
	// otherwise see the changed value.
	std::string error;
	try
	{
		MaterialIO::loadMaterialFile("", packed, loaded);
	}
	catch(Veltra::Exception& e)
	{
		error = e.what();
	}
	// A variable that was not set is removed again, since an empty value would not be the same
	// state.
	if(old_tmpdir)
		setenv("TMPDIR", saved.c_str(), 1);
	else
		unsetenv("TMPDIR");

	EXPECT_EQ("", error);
	EXPECT_EQ(3u, loaded.size());
	EXPECT_TRUE(FileUtils::fileExists(dir + "/tmp/unpacked_materials/mix/mix.vlm"));
	// An empty base directory joined as it stands would give this path at the root of the file
	// system.
	EXPECT_FALSE(FileUtils::fileExists("/unpacked_materials/mix"));
}


TEST_F(MaterialIOTest, LoadErrors)
{
	// The first document is well formed but has another root; the second has a material with a
	// name and no element for its kind. The archive made from s.vls can be unpacked but holds a
	// scene and no material document.
	FileUtils::writeEntireFile(dir + "/scene.vlm", std::string("<?xml version=\"1.0\"?>\n<scene></scene>\n"));
	FileUtils::writeEntireFile(dir + "/kindless.vlm", std::string("<scenedata><material><name>x</name></material></scenedata>\n"));
	FileUtils::writeEntireFile(dir + "/s.vls", std::string("<scene></scene>\n"));
	VeltraScenePacker::packScene(dir + "/s.vls", dir + "/scene_only.pvlm");

	struct Case
	{
		std::string path;
		// Only the beginning is compared, because in some cases the parser's own text follows.
		std::string message_start;
	};
	const Case cases[] = {
		{ dir + "/material.txt", "Unknown material file extension in '" + dir + "/material.txt' (expected .vlm or .pvlm)." },
		{ dir + "/scene.vlm", "Failed to load material: Unknown root element 'scene'" },
		{ dir + "/kindless.vlm", "Failed to load material: " },
		{ dir + "/none.vlm", "Failed to load material: " },
		{ dir + "/scene_only.pvlm", "Failed to find .vlm file in packed material '" + dir + "/scene_only.pvlm'." },
		{ dir + "/none.pvlm", "Unpack error: Failed to open zip file at '" + dir + "/none.pvlm'." },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.path);
		std::vector<SceneNodeRef> loaded;
		try
		{
			MaterialIO::loadMaterialFile(dir + "/appdata", c.path, loaded);
			// Reached only when nothing was thrown. It is not fatal, so the remaining cases still
			// run.
			ADD_FAILURE() << "loaded";
		}
		catch(Veltra::Exception& e)
		{
			EXPECT_EQ(0u, e.what().find(c.message_start)) << e.what();
		}
		// A failed load must not leave nodes in the caller's list.
		EXPECT_TRUE(loaded.empty());
	}
}


TEST_F(MaterialIOTest, PreviewScene)
{
	const std::string material_path = dir + "/src/mix.vlm";
	MaterialIO::saveMaterialFile(material_path, blend_node, 0);

	// Two models use the preview material; another material stays as it is.
	const std::string preview_dir = dir + "/program/data/preview_scenes/plain";
	FileUtils::createDirsForPath(preview_dir + "/");
	// One triangle mesh and the material "floor", shared by both preview scenes of this test. The
	// material to be replaced is added for the first scene only.
	const std::string scene_head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scene>\n"
		"<mesh><uid>1</uid><name>tri</name><embedded_2><used_material_name>a</used_material_name>"
		"<v p=\"0 0 0\"/><v p=\"1 0 0\"/><v p=\"0 1 0\"/><t v=\"0 1 2\" m=\"0\"/></embedded_2></mesh>\n"
		"<material><uid>2</uid><name>floor</name><diffuse></diffuse></material>\n";
	// Models 4 and 5 refer to material 10, the one to be replaced, and model 6 to the floor with
	// UID 2. As 10 is the highest UID in the scene, a fresh UID has to be greater than 10.
	const std::string models =
		"<model2><uid>4</uid><name>a</name><geometry_uid>1</geometry_uid><materials><uid>10</uid></materials></model2>\n"
		"<model2><uid>5</uid><name>b</name><geometry_uid>1</geometry_uid><materials><uid>10</uid></materials></model2>\n"
		"<model2><uid>6</uid><name>c</name><geometry_uid>1</geometry_uid><materials><uid>2</uid></materials></model2>\n";
	const std::string preview_path = preview_dir + "/scene.vls";
	FileUtils::writeEntireFile(preview_path, scene_head + "<material><uid>10</uid><name>previewmaterial</name><diffuse></diffuse></material>\n" +
		models + "</scene>\n");

	std::vector<SceneNodeRef> nodes;
	// The nodes arrive with the UIDs of the fixture's scene, which were given without regard to
	// this one, so they have to be renumbered on insertion.
	MaterialIO::loadMaterialFile(dir + "/appdata", material_path, nodes);
	Reference<SceneNodeRoot> preview_root;
	SceneNodeRef material;
	MaterialIO::loadMaterialPreviewScene(preview_root, preview_path, dir + "/program", dir + "/appdata", "<width>64</width>", nodes, material);

	ASSERT_TRUE(preview_root.nonNull());
	ASSERT_TRUE(material.nonNull());
	EXPECT_EQ("mix", material->getName().str());
	EXPECT_EQ(10u, material->getUID().value());
	// The UID table must lead to the very node that was returned, not just to one with an equal
	// number.
	EXPECT_EQ(material.getPointer(), preview_root->getNodeForUID(SceneNodeUID(10)));
	for(uint32_t uid : { 4u, 5u })
	{
		// Pointers are compared to show that the model's reference was bound to the inserted node,
		// beyond carrying the right UID.
		const SceneNodeModel& model = static_cast<const SceneNodeModel&>(*preview_root->getNodeForUID(SceneNodeUID(uid)));
		ASSERT_EQ(1u, model.materials.size());
		EXPECT_EQ(material.getPointer(), model.materials[0].getPointer());
	}
	const SceneNodeModel& other = static_cast<const SceneNodeModel&>(*preview_root->getNodeForUID(SceneNodeUID(6)));
	EXPECT_EQ("floor", other.materials[0]->getName().str());

	// The blend's parts are registered with fresh UIDs above the scene's, and bound to it.
	EXPECT_GT(nodes[0]->getUID().value(), 10u);
	EXPECT_GT(nodes[1]->getUID().value(), 10u);
	EXPECT_EQ(nodes[0].getPointer(), preview_root->getNodeForUID(nodes[0]->getUID()));
	// Here the pointers count: once the blend is part of a scene, a_mat and b_mat must name the
	// renumbered nodes, which are still at 0 and 1 in the list.
	const BlendMaterial& blend = static_cast<const BlendMaterial&>(*static_cast<const SceneNodeMaterial&>(*material).material);
	EXPECT_EQ(nodes[0].getPointer(), blend.a_mat.getPointer());
	EXPECT_EQ(nodes[1].getPointer(), blend.b_mat.getPointer());

	// Nothing named "previewmaterial" is left.
	for(SceneNodeUIDTable::iterator it = preview_root->getUIDTable().begin(); it != preview_root->getUIDTable().end(); ++it)
		EXPECT_NE("previewmaterial", it->second->getName().str());

	// The floor is the only material in this scene, so the search by name finds nothing.
	const std::string no_preview_path = preview_dir + "/without.vls";
	FileUtils::writeEntireFile(no_preview_path, scene_head + "</scene>\n");
	EXPECT_EQ("Failed to find material with name 'previewmaterial'.",
		TestUtils::messageOf<Veltra::Exception>([&] { MaterialIO::loadMaterialPreviewScene(preview_root, no_preview_path, dir + "/program", dir + "/appdata", "", nodes, material); }));
}

} // namespace
