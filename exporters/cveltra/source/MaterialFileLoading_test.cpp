// Material files and packed archives read into scene nodes and merged into a scene, as the
// external material and the material import use them.
#include "exporters/cveltra/source/MaterialFileLoading.h"

#include "exporters/cveltra/fakehost/HostArchives.h"
#include "scene_io/MaterialIO.h"
#include "sdk/Material.h"
#include "sdk/Medium.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/Spectrum.h"
#include "sdk/Texture.h"
#include "sdk/VeltraException.h"
#include "sdk_client/MaterialSerialisationDLLAPI.h"
#include "sdk_client/testsupport/RunCommand.h"
#include "core/FileUtils.h"
#include "core/Mutex.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <minizip/zip.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

using namespace Veltra;

namespace
{

// A zip archive of the given entries (name, content).
void writeArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
	zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
	ASSERT_NE(nullptr, zf);
	for(const auto& [name, data] : entries)
	{
		zip_fileinfo zi;
		std::memset(&zi, 0, sizeof(zi));
		ASSERT_EQ(ZIP_OK, zipOpenNewFileInZip64(zf, name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0));
		ASSERT_EQ(ZIP_OK, zipWriteInFileInZip(zf, data.data(), (unsigned)data.size()));
		ASSERT_EQ(ZIP_OK, zipCloseFileInZip(zf));
	}
	ASSERT_EQ(ZIP_OK, zipClose(zf, nullptr));
}

std::string namesOf(const Vector<SceneNodeRef>& nodes)
{
	std::string s;
	for(size_t i = 0; i < nodes.size(); ++i)
		s += (s.empty() ? "" : ",") + nodes[i]->getName().str();
	return s;
}

const Material& materialOf(const SceneNodeRef& n) { return *static_cast<const SceneNodeMaterial&>(*n).material; }

// The node of the list with the name.
SceneNodeRef byName(const Vector<SceneNodeRef>& nodes, const char* name)
{
	for(size_t i = 0; i < nodes.size(); ++i)
		if(nodes[i]->getName() == name)
			return nodes[i];
	ADD_FAILURE() << "no node " << name;
	return new SceneNodeMaterial(new DiffuseMaterial());
}

std::string albedoPath(const SceneNodeRef& n)
{
	const auto& d = static_cast<const DiffuseMaterial&>(materialOf(n));
	const auto* t = dynamic_cast<const TextureWavelengthDependentParam*>(d.albedo.getPointer());
	return t ? t->texture.path.str() : std::string();
}

// A glass with a medium over a blend with a textured sub-material: written by the material
// writer as "wood.vlm" and packed by the console program as "wood.pvlm".
class MaterialFileLoadingTest : public testing::Test
{
protected:
	void SetUp() override
	{
		fakehost::state().reset();
		fakehost::resetArchives();
		FileUtils::createDirsForPath(dir.file("src/tex/"));
		FileUtils::createDirsForPath(dir.file("base/"));
		FileUtils::writeEntireFile(dir.file("src/tex/grain.png"), std::string("grain texture"));

		Reference<SceneNodeRoot> source = new SceneNodeRoot();
		Reference<SceneNodeMedium> medium = new SceneNodeMedium(new BasicMedium());
		medium->setName("water");
		source->addNode(medium);
		Reference<DiffuseMaterial> grain = new DiffuseMaterial();
		grain->albedo = new TextureWavelengthDependentParam(Texture(String(dir.file("src/tex/grain.png"))));
		SceneNodeRef grain_node = add(source, grain, "grain");
		Reference<SpecularMaterial> glass = new SpecularMaterial();
		glass->internal_medium_uid = (int32_t)medium->getUID().value();
		SceneNodeRef glass_node = add(source, glass, "glass");
		Reference<BlendMaterial> blend = new BlendMaterial();
		blend->a_mat_uid = (int32_t)grain_node->getUID().value();
		blend->b_mat_uid = (int32_t)glass_node->getUID().value();
		top = add(source, blend, "wood");
		SceneNodeVisitContext bind(SceneNodeVisitContext::Kind_BindReferences);
		source->traverse(bind);
		MaterialIO::saveMaterialFile(vlm.path, top, 0);

		const CommandResult packed = runCommand("'" + std::string(VELTRA_BIN_DIR) + "/veltra_console' --pack '" + vlm.path + "' '" + pvlm.path + "' 2>&1");
		ASSERT_EQ(packed.status, 0) << packed.text;
		ASSERT_TRUE(FileUtils::fileExists(pvlm.path)) << packed.text;
	}

	static SceneNodeRef add(const Reference<SceneNodeRoot>& root, const MaterialRef& m, const char* name)
	{
		SceneNodeRef n = new SceneNodeMaterial(m);
		n->setName(name);
		root->addNode(n);
		return n;
	}

	// The failure text of loading the file.
	std::string failureOf(const fakehost::Filename& file)
	{
		Vector<SceneNodeRef> nodes;
		return TestUtils::messageOf<VeltraException>([&] { loadMaterialFile(nullptr, base, file, nodes); });
	}

	TestUtils::TempDir dir;
	const fakehost::Filename vlm{ dir.file("src/wood.vlm") };
	const fakehost::Filename pvlm{ dir.file("wood.pvlm") };
	const fakehost::Filename base{ dir.file("base") };
	SceneNodeRef top;
};

TEST_F(MaterialFileLoadingTest, PlainAndPackedFilesGiveTheSameNodesAndEachUnpackItsOwnFolder)
{
	// The host's timer stands still: the running number still names a new folder each time.
	fakehost::state().fixedTimer = 1234;
	Vector<SceneNodeRef> plain, packed, again;
	loadMaterialFile(nullptr, base, vlm, plain);
	loadMaterialFile(nullptr, base, pvlm, packed);
	loadMaterialFile(nullptr, base, pvlm, again);
	// Dependencies before the material, which comes last.
	EXPECT_EQ(namesOf(plain), "grain,water,glass,wood");
	EXPECT_EQ(namesOf(packed), namesOf(plain));
	for(size_t i = 0; i < plain.size(); ++i)
	{
		EXPECT_EQ(packed[i]->getUID(), plain[i]->getUID());
		EXPECT_EQ(packed[i]->getNodeType(), plain[i]->getNodeType());
	}
	const auto& blend = static_cast<const BlendMaterial&>(materialOf(byName(packed, "wood")));
	EXPECT_EQ(blend.a_mat_uid, (int32_t)byName(packed, "grain")->getUID().value());
	EXPECT_EQ(blend.b_mat_uid, (int32_t)byName(packed, "glass")->getUID().value());
	EXPECT_EQ(static_cast<const SpecularMaterial&>(materialOf(byName(packed, "glass"))).internal_medium_uid,
		(int32_t)byName(packed, "water")->getUID().value());

	// Two unpack folders below the base, each named after the archive; the texture read from
	// the folder of its unpack.
	const std::vector<std::string> folders = fakehost::listDirectoryEntries(base);
	ASSERT_EQ(folders.size(), 2u);
	EXPECT_EQ(folders[0], "wood.pvlm_1234");
	EXPECT_EQ(folders[1], "wood.pvlm_1235");
	EXPECT_EQ(FileUtils::readEntireFile(albedoPath(byName(plain, "grain"))), "grain texture");
	for(const Vector<SceneNodeRef>* nodes : { &packed, &again })
	{
		const std::string path = albedoPath(byName(*nodes, "grain"));
		EXPECT_EQ(FileUtils::readEntireFile(path), "grain texture");
		const std::string folder = base.path + "/" + (nodes == &packed ? folders[0] : folders[1]);
		EXPECT_EQ(std::filesystem::weakly_canonical(path).string().rfind(std::filesystem::weakly_canonical(folder).string() + "/", 0), 0u)
			<< path << " in " << folder;
	}
}

// A path the material file's folder does not hold is looked for in the SDK directory next.
TEST_F(MaterialFileLoadingTest, TextureMissingBesideTheFileIsFoundInTheSDKDirectory)
{
	FileUtils::createDirsForPath(dir.file("sdk/tex/"));
	FileUtils::createDirsForPath(dir.file("lone/"));
	FileUtils::writeEntireFile(dir.file("sdk/tex/grain.png"), std::string("shared grain"));
	// The material file of the fixture, moved to a folder without its textures.
	FileUtils::writeEntireFile(dir.file("lone/wood.vlm"), FileUtils::readEntireFile(vlm.path));
	Reference<VeltraContext> context = new VeltraContext();
	context->basePath = String(dir.file("sdk"));
	Vector<SceneNodeRef> nodes;
	loadMaterialFile(context, base, fakehost::Filename{ dir.file("lone/wood.vlm") }, nodes);
	EXPECT_EQ(FileUtils::readEntireFile(albedoPath(byName(nodes, "grain"))), "shared grain");
	// Beside the file comes first.
	FileUtils::createDirsForPath(dir.file("lone/tex/"));
	FileUtils::writeEntireFile(dir.file("lone/tex/grain.png"), std::string("own grain"));
	nodes.clear();
	loadMaterialFile(context, base, fakehost::Filename{ dir.file("lone/wood.vlm") }, nodes);
	EXPECT_EQ(FileUtils::readEntireFile(albedoPath(byName(nodes, "grain"))), "own grain");
}

TEST(HostArchives, SuffixTestAndFileNameParts)
{
	struct Case
	{
		const char* path;
		const char* suffix;
		bool has;
	};
	const Case cases[] = {
		{ "/a/wood.vlm", "vlm", true },
		{ "/a/wood.VLM", "vlm", true },
		{ "/a/wood.pvlm", "vlm", false },
		{ "/a/wood.pvlm", "pvlm", true },
		{ "/a/woodvlm", "vlm", false },
		{ "vlm", "vlm", false },
		{ "/a/wood.vlm.xml", "vlm", false },
		{ "", "vlm", false },
	};
	for(const Case& c : cases)
		EXPECT_EQ(fakehost::checkSuffix(fakehost::Filename{ c.path }, c.suffix), c.has) << c.path << " " << c.suffix;
	EXPECT_EQ(fakehost::fileNamePart(fakehost::Filename{ "/a/b/wood.pvlm" }).path, "wood.pvlm");
	EXPECT_EQ(fakehost::directoryPart(fakehost::Filename{ "/a/b/wood.pvlm" }).path, "/a/b");
	EXPECT_EQ(fakehost::joinFilename(fakehost::Filename{ "/a/b" }, "c.vlm").path, "/a/b/c.vlm");
}

TEST_F(MaterialFileLoadingTest, FailuresCarryTheirTextAndTheFileName)
{
	FileUtils::writeEntireFile(dir.file("wood.xml"), FileUtils::readEntireFile(vlm.path));
	FileUtils::writeEntireFile(dir.file("broken.pvlm"), std::string("PK\x03\x04 not really an archive"));
	ASSERT_NO_FATAL_FAILURE(writeArchive(dir.file("deep.pvlm"), { { "sub/deep.vlm", FileUtils::readEntireFile(vlm.path) } }));
	FileUtils::writeEntireFile(dir.file("root.vlm"), std::string("<?xml version=\"1.0\"?>\n<scene>\n</scene>\n"));
	struct Case
	{
		std::string file;
		std::string text;
	};
	const Case cases[] = {
		{ dir.file("wood.xml"), "Could not load materials from file: wood.xml" },
		{ dir.file("broken.pvlm"), "Failed to extract pvlm file: broken.pvlm" },
		{ dir.file("deep.pvlm"), "Pvlm file does not contain an vlm file: deep.pvlm" },
		{ dir.file("root.vlm"), "Failed to parse material: Unknown root element '" },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.file);
		const std::string text = failureOf(fakehost::Filename{ c.file });
		EXPECT_EQ(text.substr(0, c.text.size()), c.text) << text;
	}
	// The suffix alone decides: nothing was unpacked for the xml file; the broken archive, whose
	// entries cannot be read, was never handed to the host's extraction.
	ASSERT_EQ(fakehost::zipExtractions().size(), 1u);
	EXPECT_TRUE(fakehost::zipExtractions()[0].error.empty());
	EXPECT_EQ(FileUtils::getFilename(fakehost::zipExtractions()[0].archive), "deep.pvlm");
}

TEST_F(MaterialFileLoadingTest, EscapingArchiveIsRefusedAndWritesNothingOutside)
{
	ASSERT_NO_FATAL_FAILURE(writeArchive(dir.file("evil.pvlm"),
		{ { "evil.vlm", FileUtils::readEntireFile(vlm.path) }, { "../../escaped.txt", "out" }, { "/tmp/absolute.txt", "out" } }));
	const std::set<std::string> before = [&] {
		std::set<std::string> s;
		for(const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
			s.insert(e.path().string());
		return s;
	}();
	// The plug-in refuses it itself: the host, whose extraction writes where names point, is never
	// asked to unpack it.
	EXPECT_EQ(failureOf(fakehost::Filename{ dir.file("evil.pvlm") }),
		"Failed to extract pvlm file: evil.pvlm (its entry '../../escaped.txt' would be written outside its folder, so nothing was unpacked)");
	EXPECT_TRUE(fakehost::zipExtractions().empty());
	std::set<std::string> after;
	for(const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
		after.insert(e.path().string());
	EXPECT_EQ(after, before);
	EXPECT_FALSE(FileUtils::fileExists(std::filesystem::path(dir.path()).parent_path().string() + "/escaped.txt"));

	// Which names stay inside: a ".." component or a drive anywhere refuses, dots within a name
	// do not.
	struct Case
	{
		const char* entry;
		bool refused;
	};
	const Case names[] = { { "/tmp/absolute.txt", true }, { "..\\up.txt", true }, { "sub/../../up.txt", true }, { "C:/drive.txt", true },
		{ "c:drive.txt", true }, { "sub/..", true }, { "..", true }, { "sub/..name.txt", false }, { "sub/name..txt", false }, { "./here.txt", false } };
	for(const Case& c : names)
	{
		SCOPED_TRACE(c.entry);
		ASSERT_NO_FATAL_FAILURE(writeArchive(dir.file("one.pvlm"), { { "one.vlm", FileUtils::readEntireFile(vlm.path) }, { c.entry, "x" } }));
		fakehost::resetArchives();
		const std::string text = failureOf(fakehost::Filename{ dir.file("one.pvlm") });
		EXPECT_EQ(text.find("would be written outside its folder") != std::string::npos, c.refused) << text;
		EXPECT_EQ(fakehost::zipExtractions().empty(), c.refused);
		std::filesystem::remove(dir.file("one.pvlm"));
	}
}

TEST_F(MaterialFileLoadingTest, ImportsTwiceIntoDisjointUidsAboveTheSceneLikeTheSerialisationObject)
{
	Reference<SceneNodeRoot> scene = new SceneNodeRoot();
	for(int i = 0; i < 50; ++i)
		scene->addNode(new SceneNodeMaterial(new DiffuseMaterial()));
	const uint32_t start = scene->getNextUID();
	Vector<SceneNodeRef> first, second;
	importMaterialFile(nullptr, base, pvlm, first, scene);
	importMaterialFile(nullptr, base, vlm, second, scene);
	ASSERT_EQ(first.size(), 4u);
	ASSERT_EQ(second.size(), 4u);
	std::set<uint32_t> a, b;
	for(size_t i = 0; i < 4; ++i)
	{
		a.insert(first[i]->getUID().value());
		b.insert(second[i]->getUID().value());
		EXPECT_EQ(scene->getNodeForUID(first[i]->getUID()), first[i].getPointer());
		EXPECT_EQ(scene->getNodeForUID(second[i]->getUID()), second[i].getPointer());
	}
	for(const std::set<uint32_t>* s : { &a, &b })
	{
		EXPECT_EQ(s->size(), 4u);
		EXPECT_GE(*s->begin(), start);
		EXPECT_LT(*s->rbegin(), scene->getNextUID());
	}
	std::vector<uint32_t> both;
	std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
	EXPECT_TRUE(both.empty());
	// Each set's references stay inside it.
	for(const Vector<SceneNodeRef>* nodes : { &first, &second })
	{
		const auto& blend = static_cast<const BlendMaterial&>(materialOf(byName(*nodes, "wood")));
		EXPECT_EQ(blend.a_mat.getPointer(), byName(*nodes, "grain").getPointer());
		EXPECT_EQ(blend.b_mat.getPointer(), byName(*nodes, "glass").getPointer());
		EXPECT_EQ(static_cast<const SpecularMaterial&>(materialOf(byName(*nodes, "glass"))).internal_medium.getPointer(),
			byName(*nodes, "water").getPointer());
	}

	// The serialisation object makes the same nodes under the same UIDs for the same file and root.
	Reference<SceneNodeRoot> other = new SceneNodeRoot();
	for(int i = 0; i < 50; ++i)
		other->addNode(new SceneNodeMaterial(new DiffuseMaterial()));
	Vector<SceneNodeRef> ours, theirs;
	importMaterialFile(nullptr, base, vlm, ours, other);
	Reference<SceneNodeRoot> third = new SceneNodeRoot();
	for(int i = 0; i < 50; ++i)
		third->addNode(new SceneNodeMaterial(new DiffuseMaterial()));
	MaterialSerialisationDLLAPI serialisation;
	serialisation.loadMaterialIntoScene(String(vlm.path), third, theirs);
	ASSERT_EQ(namesOf(ours), namesOf(theirs));
	for(size_t i = 0; i < ours.size(); ++i)
		EXPECT_EQ(ours[i]->getUID(), theirs[i]->getUID());
	EXPECT_EQ(other->getNextUID(), third->getNextUID());
}

TEST_F(MaterialFileLoadingTest, ImportWaitsForAReaderHoldingTheRootsMutex)
{
	Reference<SceneNodeRoot> scene = new SceneNodeRoot();
	const uint32_t start = scene->getNextUID();
	std::atomic<bool> started{ false }, finished{ false };
	Vector<SceneNodeRef> nodes;
	std::thread importer;
	{
		Lock reader(scene->mutex);
		importer = std::thread([&] {
			started = true;
			importMaterialFile(nullptr, base, vlm, nodes, scene);
			finished = true;
		});
		while(!started)
			std::this_thread::yield();
		// However long the reader keeps it, the scene does not change under it.
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
		EXPECT_FALSE(finished);
		EXPECT_EQ(scene->getNextUID(), start);
		EXPECT_EQ(scene->getUIDTable().size(), 0u);
	}
	importer.join();
	EXPECT_TRUE(finished);
	EXPECT_EQ(nodes.size(), 4u);
	EXPECT_EQ(scene->getUIDTable().size(), 4u);
}

} // namespace
