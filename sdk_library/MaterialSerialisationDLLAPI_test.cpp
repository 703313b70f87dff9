/*
 * Exercises material loading through the API object against files that the fixture writes with
 * MaterialIO. The fixture builds a small graph of linked materials, saves it and keeps the saved
 * nodes as the expected result. Plain loads are compared with those nodes directly; loads into a
 * scene are checked for shifted UIDs, registration and references bound to the new copies. The
 * remaining tests cover reader failures, nodes without a UID, an empty document and a reference
 * that cannot be resolved.
 */
#include "sdk_client/MaterialSerialisationDLLAPI.h"

#include "scene_io/MaterialIO.h"
#include "scene_io/SceneParser.h"
#include "sdk/Material.h"
#include "sdk/Medium.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/VeltraException.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/Mutex.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Veltra;

namespace
{

// The casts here and in materialOf are unchecked: the node must be a material node, and T must be
// the class its material was made with.
const SceneNodeMaterial& materialNode(const SceneNodeRef& n) { return static_cast<const SceneNodeMaterial&>(*n); }

template <class T>
const T& materialOf(const SceneNodeRef& n) { return static_cast<const T&>(*materialNode(n).material); }

// A template because it takes both std::vector and the SDK's Vector; it needs only size() and
// indexing.
template <class NodeList>
std::string namesOf(const NodeList& nodes)
{
	std::string s;
	for(size_t i = 0; i < nodes.size(); ++i)
		s += (s.empty() ? "" : ",") + nodes[i]->getName().str();
	return s;
}

// The node of the list with the name.
template <class NodeList>
SceneNodeRef byName(const NodeList& nodes, const char* name)
{
	for(const SceneNodeRef& n : nodes)
		if(n->getName() == name)
			return n;
	// Callers dereference the result, so the name has to be in the list; the recorded failure
	// tells which one was not.
	ADD_FAILURE() << "no node " << name;
	return SceneNodeRef();
}

// Every file and folder below dir, as paths relative to it.
std::set<std::string> treeOf(const std::string& dir)
{
	std::set<std::string> out;
	for(const auto& e : std::filesystem::recursive_directory_iterator(dir))
		out.insert(std::filesystem::relative(e.path(), dir).string());
	return out;
}

// The node elements of a written scene (the lines from each "\t<kind>" to its "\t</kind>"),
// sorted: the scene's content independent of the order of its UID table.
std::vector<std::string> nodeBlocksOf(const std::string& text)
{
	// Works line by line on the indentation. "\t<material>", "\t\t<uid>3</uid>" and
	// "\t</material>" join into one block, while the untabbed root element is passed over because
	// no block is open.
	std::vector<std::string> blocks;
	std::string current;
	size_t start = 0;
	while(start < text.size())
	{
		// The end includes the newline, or is the end of the text when the last line has none.
		size_t end = text.find('\n', start);
		end = end == std::string::npos ? text.size() : end + 1;
		const std::string line = text.substr(start, end - start);
		start = end;
		// A deeper line starts with two tabs and fails the first test, so it is taken only while a
		// block is open.
		if(line.compare(0, 2, "\t<") == 0 || !current.empty())
			current += line;
		// A block ends at its closing tag, or at once when the node is a single "\t<kind/>" line.
		// The line was added above, so the block keeps its closing tag.
		if(line.compare(0, 3, "\t</") == 0 || (line.compare(0, 2, "\t<") == 0 && line.find("/>") != std::string::npos))
		{
			blocks.push_back(current);
			current.clear();
		}
	}
	std::sort(blocks.begin(), blocks.end());
	return blocks;
}

// A zip archive whose one entry climbs out of the extraction folder.
void writeEscapingArchive(const std::string& path)
{
	// The ASSERT macros return from this function only, so a failure is recorded and the calling
	// test goes on.
	zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
	ASSERT_NE(nullptr, zf);
	zip_fileinfo zi;
	std::memset(&zi, 0, sizeof(zi));
	// A well-formed empty document, which leaves the entry's name as the thing to refuse.
	const std::string data = "<scenedata></scenedata>\n";
	ASSERT_EQ(ZIP_OK, zipOpenNewFileInZip64(zf, "../escaped.vlm", &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0));
	ASSERT_EQ(ZIP_OK, zipWriteInFileInZip(zf, data.data(), (unsigned)data.size()));
	ASSERT_EQ(ZIP_OK, zipCloseFileInZip(zf));
	ASSERT_EQ(ZIP_OK, zipClose(zf, nullptr));
}

// A source scene holding a coating over a blend of a diffuse and a glass with an internal
// medium: every kind of reference a material file carries.
class MaterialSerialisationTest : public testing::Test
{
protected:
	void SetUp() override
	{
		// Built from the bottom up: addNode gives a node its UID, so each node has to be added
		// before another material can store that UID. In order of adding, the UIDs are water 1,
		// red 2, glass 3, mix 4 and coated 5.
		source = new SceneNodeRoot();
		Reference<SceneNodeMedium> medium = new SceneNodeMedium(new BasicMedium());
		medium->setName("water");
		source->addNode(medium);
		SceneNodeRef red = addMaterial(source, new DiffuseMaterial(), "red");
		Reference<SpecularMaterial> glass = new SpecularMaterial();
		glass->internal_medium_uid = (int32_t)medium->getUID().value();
		SceneNodeRef glass_node = addMaterial(source, glass, "glass");
		Reference<BlendMaterial> blend = new BlendMaterial();
		blend->a_mat_uid = (int32_t)red->getUID().value();
		blend->b_mat_uid = (int32_t)glass_node->getUID().value();
		SceneNodeRef blend_node = addMaterial(source, blend, "mix");
		Reference<CoatingMaterial> coating = new CoatingMaterial();
		coating->substrate_material_uid = (int32_t)blend_node->getUID().value();
		top = addMaterial(source, coating, "coated");
		// Resolves the stored UID numbers to nodes, for example a_mat_uid to a_mat.
		SceneNodeVisitContext bind(SceneNodeVisitContext::Kind_BindReferences);
		source->traverse(bind);

		// The nodes are collected from the same top node that is saved, so expected has the order
		// of the file.
		MaterialIO::collectMaterialNodes(top, expected);
		MaterialIO::saveMaterialFile(vlm, top, 0);
	}

	static SceneNodeRef addMaterial(const Reference<SceneNodeRoot>& root, const MaterialRef& material, const char* name)
	{
		SceneNodeRef node = new SceneNodeMaterial(material);
		node->setName(name);
		root->addNode(node);
		return node;
	}

	// The loaded nodes are the saved ones, in document order, with the file's UIDs, unregistered.
	void expectAsSaved(const Vector<SceneNodeRef>& loaded)
	{
		// Stops the helper before the loop could index past the shorter list.
		ASSERT_EQ(expected.size(), loaded.size());
		for(size_t i = 0; i < loaded.size(); ++i)
		{
			EXPECT_EQ(expected[i]->getName(), loaded[i]->getName());
			EXPECT_EQ(expected[i]->getUID(), loaded[i]->getUID());
			// A plain load leaves the nodes outside any scene; only loadMaterialIntoScene
			// registers them.
			EXPECT_EQ(nullptr, loaded[i]->getRoot());
		}
	}

	// Members are initialised in the order of declaration, and dir and vlm are each built from the
	// one before, so these three must keep their order.
	TestUtils::TempDir temp_dir{"veltra_matser"};
	std::string dir = temp_dir.path();
	std::string vlm = dir + "/coated.vlm";
	Reference<SceneNodeRoot> source;
	SceneNodeRef top;
	std::vector<SceneNodeRef> expected; // dependencies first, the coating last
	MaterialSerialisationDLLAPI api;
};

} // namespace


TEST_F(MaterialSerialisationTest, LoadsPlainAndPackedMaterialsAsWritten)
{
	// Depth first with dependencies ahead of their users: the blend's red comes first, then water,
	// which glass needs, then glass, the blend and the coating. This differs from the order of
	// adding, where water was first.
	ASSERT_EQ("red,water,glass,mix,coated", namesOf(expected));
	Vector<SceneNodeRef> loaded;
	api.loadMaterial(String(vlm), loaded);
	expectAsSaved(loaded);

	// With the base directory left empty, a packed material unpacks below the temporary
	// directory and nowhere else; never into "/unpacked_materials".
	const std::string pvlm = dir + "/src/coated.pvlm";
	FileUtils::createDirsForPath(pvlm);
	MaterialIO::saveMaterialFile(pvlm, top, 0);
	const std::string tmp = dir + "/tmp";
	FileUtils::createDir(tmp);
	// Taken after the archive and the tmp folder exist, so that only what the load creates counts
	// as new.
	const std::set<std::string> before = treeOf(dir);
	EXPECT_TRUE(api.unpackBaseDir.empty());
	Vector<SceneNodeRef> packed;
	{
		// TMPDIR points into the test's own directory for this one load, which keeps the unpacked
		// files where treeOf can see them.
		TestUtils::ScopedEnv env("TMPDIR", tmp.c_str());
		api.loadMaterial(String(pvlm), packed);
	}
	expectAsSaved(packed);
	EXPECT_FALSE(FileUtils::fileExists("/unpacked_materials"));
	for(const std::string& p : treeOf(dir))
	{
		if(!before.count(p))
		{
			// A position of 0 means the path starts with this folder; a match further along would
			// not do.
			EXPECT_EQ(0u, p.find("tmp/unpacked_materials")) << p;
		}
	}
	// The unpack folder is named after the archive without its extension: coated.pvlm goes to
	// unpacked_materials/coated.
	EXPECT_TRUE(FileUtils::fileExists(tmp + "/unpacked_materials/coated/coated.vlm"));

	// A set base directory takes its place.
	api.unpackBaseDir = String(dir + "/base");
	Vector<SceneNodeRef> based;
	api.loadMaterial(String(pvlm), based);
	expectAsSaved(based);
	EXPECT_TRUE(FileUtils::fileExists(dir + "/base/unpacked_materials/coated/coated.vlm"));
}


// Failures reach the host as VeltraException with the reader's own text.
TEST_F(MaterialSerialisationTest, FailuresCarryTheReadersText)
{
	const std::string escaping = dir + "/escaping.pvlm";
	writeEscapingArchive(escaping);
	const std::string malformed = dir + "/malformed.vlm";
	FileUtils::writeEntireFile(malformed, std::string("<?xml version=\"1.0\"?>\n<scenedata>\n\t<material>\n"));
	// The direct read below uses the same base, so texts that mention a path can agree.
	api.unpackBaseDir = String(dir + "/base");

	// The first two files exist with bad content; the last two are never written.
	for(const std::string& path : { escaping, malformed, dir + "/missing.vlm", dir + "/material.txt" })
	{
		SCOPED_TRACE(path);
		std::vector<SceneNodeRef> direct;
		const std::string reader_text =
			TestUtils::messageOf<Veltra::Exception>([&] { MaterialIO::loadMaterialFile(dir + "/base", path, direct); });
		// Without this, a reader that throws nothing could make the comparisons below agree with
		// no failure to compare.
		ASSERT_NE(TestUtils::no_exception, reader_text);
		Vector<SceneNodeRef> loaded;
		// The reader's error is caught above as the base Exception, here as VeltraException: the
		// type changes and the text must not.
		EXPECT_EQ(reader_text, TestUtils::messageOf<VeltraException>([&] { api.loadMaterial(String(path), loaded); }));
		EXPECT_TRUE(loaded.empty());

		Reference<SceneNodeRoot> scene = new SceneNodeRoot();
		EXPECT_EQ(reader_text, TestUtils::messageOf<VeltraException>([&] { api.loadMaterialIntoScene(String(path), scene, loaded); }));
		// Loading comes before importing, so a failed load must leave the scene untouched.
		EXPECT_EQ(0u, scene->getUIDTable().size());
		EXPECT_EQ(0u, scene->change_counter);
	}
	EXPECT_NE(std::string::npos,
		TestUtils::messageOf<VeltraException>([&] { Vector<SceneNodeRef> l; api.loadMaterial(String(escaping), l); }).find("../escaped.vlm"));
	// The archive would unpack to base/unpacked_materials/escaping, so "../escaped.vlm" leads to
	// this path; the next two checks look one and two folders higher.
	EXPECT_FALSE(FileUtils::fileExists(dir + "/base/unpacked_materials/escaped.vlm"));
	EXPECT_FALSE(FileUtils::fileExists(dir + "/base/escaped.vlm"));
	EXPECT_FALSE(FileUtils::fileExists(dir + "/escaped.vlm"));
}


// Loads the same file twice into one scene, then sends the merged scene through a write, a read
// and a second write.
TEST_F(MaterialSerialisationTest, MergingTwiceGivesTwoSelfContainedSetsAboveTheScene)
{
	// A scene as the reader gives it (with its default render settings), plus a material.
	FileUtils::writeEntireFile(dir + "/start.vls", std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scene>\n</scene>\n"));
	Reference<SceneNodeRoot> scene = SceneParser().parseSceneFile(dir + "/start.vls", std::vector<std::string>{ dir }, "");
	// The one node is the default render settings that the parser adds.
	ASSERT_EQ(1u, scene->getUIDTable().size());
	SceneNodeRef existing = new SceneNodeMaterial(new DiffuseMaterial());
	existing->setName("existing");
	// A UID far above the number of nodes, so that a shift by the node count instead of the next
	// UID would show up.
	existing->setUID(SceneNodeUID(40));
	scene->addNode(existing);
	const uint32_t scene_highest = 40;

	std::vector<Vector<SceneNodeRef>> sets(2);
	std::set<uint32_t> all_uids;
	for(Vector<SceneNodeRef>& set : sets)
	{
		const uint64_t counter_before = scene->change_counter;
		const uint64_t added_before = scene->added_node_count;
		// Read before the load, which raises the next UID. With 41 as the next UID, red moves from
		// 2 to 43 and coated from 5 to 46; the second set then starts from 47.
		const uint32_t offset = scene->getNextUID();
		api.loadMaterialIntoScene(String(vlm), scene, set);
		ASSERT_EQ(expected.size(), set.size());
		// The import counts one change for each node, not one for each load.
		EXPECT_EQ(counter_before + set.size(), scene->change_counter);
		EXPECT_EQ(added_before + set.size(), scene->added_node_count);

		std::set<uint32_t> uids;
		for(size_t i = 0; i < set.size(); ++i)
		{
			EXPECT_EQ(expected[i]->getName(), set[i]->getName());
			EXPECT_EQ(expected[i]->getUID().value() + offset, set[i]->getUID().value());
			EXPECT_GT(set[i]->getUID().value(), scene_highest);
			EXPECT_EQ(scene.getPointer(), set[i]->getRoot());
			EXPECT_EQ(set[i].getPointer(), scene->getNodeForUID(set[i]->getUID()));
			uids.insert(set[i]->getUID().value());
			// all_uids lives across both rounds, so this also catches a second set that reuses a
			// UID of the first.
			EXPECT_TRUE(all_uids.insert(set[i]->getUID().value()).second) << "UID used twice";
		}

		// Every reference is bound to the node of its own set with the shifted UID.
		const auto inSet = [&](const SceneNodeRef& ref, int32_t uid) {
			// The first check ties the number to this set, the second ties the bound node to the
			// number. Neither says which member it is, hence the pointer comparisons by name
			// below.
			EXPECT_TRUE(uids.count((uint32_t)uid)) << uid;
			EXPECT_TRUE(ref.nonNull() && ref->getUID().value() == (uint32_t)uid) << uid;
		};
		const SpecularMaterial& glass = materialOf<SpecularMaterial>(byName(set, "glass"));
		inSet(glass.internal_medium, glass.internal_medium_uid);
		EXPECT_EQ(byName(set, "water").getPointer(), glass.internal_medium.getPointer());
		const BlendMaterial& blend = materialOf<BlendMaterial>(byName(set, "mix"));
		inSet(blend.a_mat, blend.a_mat_uid);
		inSet(blend.b_mat, blend.b_mat_uid);
		EXPECT_EQ(byName(set, "red").getPointer(), blend.a_mat.getPointer());
		EXPECT_EQ(byName(set, "glass").getPointer(), blend.b_mat.getPointer());
		const CoatingMaterial& coating = materialOf<CoatingMaterial>(byName(set, "coated"));
		inSet(coating.substrate_material, coating.substrate_material_uid);
		EXPECT_EQ(byName(set, "mix").getPointer(), coating.substrate_material.getPointer());
	}
	// The render settings and the existing material, plus five nodes for each load: 12.
	EXPECT_EQ(2 + 2 * expected.size(), scene->getUIDTable().size());

	// The merged scene writes out and reads back as the same graph.
	const std::string scene_path = dir + "/merged.vls";
	scene->writeToXMLFile(String(scene_path), false, nullptr);
	SceneParser parser;
	Reference<SceneNodeRoot> read = parser.parseSceneFile(scene_path, std::vector<std::string>{ dir }, "");
	ASSERT_TRUE(read.nonNull());
	ASSERT_EQ(scene->getUIDTable().size(), read->getUIDTable().size());
	// The nodes read back get their references resolved before they are compared.
	SceneNodeVisitContext bind(SceneNodeVisitContext::Kind_BindReferences);
	read->traverse(bind);
	for(auto& entry : scene->getUIDTable())
	{
		// Looked up by the same UID, so the file must have kept the numbers as well as the
		// content.
		const SceneNode* b = read->getNodeForUID(entry.first);
		ASSERT_NE(nullptr, b) << entry.first.value();
		EXPECT_TRUE(entry.second->isEqualRecursive(*b)) << entry.second->getName().str();
	}
	const std::string again_path = dir + "/again.vls";
	read->writeToXMLFile(String(again_path), false, nullptr);
	const std::vector<std::string> written = nodeBlocksOf(FileUtils::readEntireFile(scene_path));
	// One block for each node; this keeps the next comparison from passing on two empty lists.
	EXPECT_EQ(scene->getUIDTable().size(), written.size());
	EXPECT_EQ(written, nodeBlocksOf(FileUtils::readEntireFile(again_path)));
}


// A node written without a UID keeps "none" through the shift and gets the next free UID when
// registered; nodes with UIDs move by the scene's next UID.
TEST_F(MaterialSerialisationTest, NodeWithoutUIDGetsAFreshOne)
{
	SceneNodeRef loose = new SceneNodeMaterial(new DiffuseMaterial());
	loose->setName("loose");
	ASSERT_FALSE(loose->getUID().valid());
	const std::string path = dir + "/loose.vlm";
	// The list is written as given, with the node without a UID first, which the checks by index
	// below rely on.
	MaterialIO::writeMaterialDocument(path, { loose, byName(expected, "red") }, 0, false);

	Vector<SceneNodeRef> plain_load;
	api.loadMaterial(String(path), plain_load);
	ASSERT_EQ(2u, plain_load.size());
	// Loading alone hands out no UID; that happens on registration.
	EXPECT_FALSE(plain_load[0]->getUID().valid());

	Reference<SceneNodeRoot> scene = new SceneNodeRoot();
	// Seven nodes take UIDs 1 to 7, so the shift is 8.
	for(int i = 0; i < 7; ++i)
		scene->addNode(new SceneNodeMaterial(new DiffuseMaterial()));
	ASSERT_EQ(8u, scene->getNextUID());
	Vector<SceneNodeRef> merged;
	api.loadMaterialIntoScene(String(path), scene, merged);
	ASSERT_EQ(2u, merged.size());
	// The loose node is registered first and takes the free 8, while red, saved as 2, becomes 8 +
	// 2 = 10.
	EXPECT_EQ(8u, merged[0]->getUID().value());
	EXPECT_EQ(8u + byName(expected, "red")->getUID().value(), merged[1]->getUID().value());
	EXPECT_EQ(merged[0].getPointer(), scene->getNodeForUID(SceneNodeUID(8)));
	// The next UID follows the highest one in use, here 11, and does not return to the unused 9.
	EXPECT_EQ(merged[1]->getUID().value() + 1, scene->getNextUID());
}


// An empty document adds nothing but still binds the scene's references.
TEST_F(MaterialSerialisationTest, EmptyDocumentStillBindsTheScene)
{
	const std::string path = dir + "/empty.vlm";
	FileUtils::writeEntireFile(path, std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scenedata>\n</scenedata>\n"));

	Reference<SceneNodeRoot> scene = new SceneNodeRoot();
	SceneNodeRef red = addMaterial(scene, new DiffuseMaterial(), "red");
	Reference<BlendMaterial> blend = new BlendMaterial();
	blend->a_mat_uid = blend->b_mat_uid = (int32_t)red->getUID().value();
	addMaterial(scene, blend, "mix");
	// Adding nodes does not bind them, so a reference found after the load comes from the load
	// itself.
	ASSERT_TRUE(blend->a_mat.isNull());

	Vector<SceneNodeRef> loaded;
	api.loadMaterialIntoScene(String(path), scene, loaded);
	EXPECT_EQ(0u, loaded.size());
	// The two nodes added by hand did not raise the counter either; only imported nodes do.
	EXPECT_EQ(0u, scene->change_counter);
	EXPECT_EQ(red.getPointer(), blend->a_mat.getPointer());
	EXPECT_EQ(red.getPointer(), blend->b_mat.getPointer());
}


// A reference to a node the file lacks fails the binding: the nodes stay registered, and the
// scene's mutex is free for the next thread at once.
TEST_F(MaterialSerialisationTest, UnresolvableReferenceFailsAndFreesTheMutex)
{
	const std::string path = dir + "/dangling.vlm";
	MaterialIO::writeMaterialDocument(path, { byName(expected, "red"), byName(expected, "mix") }, 0, false); // the blend without its glass

	Reference<SceneNodeRoot> scene = new SceneNodeRoot();
	// The scene is empty, so the shift is 1: red becomes 3 and mix 5, and the blend looks for
	// glass at 4.
	const uint32_t offset = scene->getNextUID();
	Vector<SceneNodeRef> loaded;
	const std::string message = TestUtils::messageOf<VeltraException>([&] { api.loadMaterialIntoScene(String(path), scene, loaded); });
	const SceneNodeRef mix = byName(expected, "mix");
	// The message gives the shifted UIDs, those of the scene and not of the file.
	EXPECT_EQ("While processing node 'mix', UID " + std::to_string(mix->getUID().value() + offset) +
		": Failed to find material node with UID " + std::to_string(byName(expected, "glass")->getUID().value() + offset), message);
	// nodes_out is filled by the load before the import runs, so the caller has the nodes in spite
	// of the exception.
	ASSERT_EQ(2u, loaded.size());
	EXPECT_EQ(loaded[0].getPointer(), scene->getNodeForUID(loaded[0]->getUID()));
	EXPECT_EQ(loaded[1].getPointer(), scene->getNodeForUID(loaded[1]->getUID()));
	// Both nodes were counted before the binding failed.
	EXPECT_EQ(2u, scene->change_counter);

	// Asked from another thread, since a thread that still held the lock could not tell reliably
	// by trying it again.
	EXPECT_TRUE(TestUtils::freeForOtherThread(scene->mutex));
}
