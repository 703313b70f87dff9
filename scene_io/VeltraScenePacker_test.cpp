/*
 * Checks packing and extraction through real files: each test builds its input in a temporary
 * folder, calls the packer, and then reads back the archive, the unpacked folder and the list of
 * returned messages. Small zip helpers write archives with chosen names, modes and checksums, and
 * list what an archive holds, so results are judged by minizip and not by the packer itself. One
 * fixture supplies the temporary folder and a second, derived from it, adds a complete scene with
 * deliberate gaps. Failure tests compare the exact message and then look at the folder again,
 * because leaving nothing behind is as much a part of the contract as throwing.
 */
#include "scene_io/VeltraScenePacker.h"

#include "scene_io/RenderQueue.h"
#include "scene_io/SceneParser.h"
#include "scene_io/models/MeshFileLoader.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/Mesh.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/StringUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace Veltra;

namespace
{

// One entry for writeTestZip. The name goes into the archive exactly as given, including "..",
// drive letters and backslashes, so a test can describe entries that an ordinary zip tool would
// tidy up.
struct TestEntry
{
	std::string name;
	std::string data;
	unsigned unix_mode; // 0: no Unix attributes.
};

// Writes a zip file with exactly the given entries, however unwise their names.
void writeTestZip(const std::string& path, const std::vector<TestEntry>& entries)
{
	// APPEND_STATUS_CREATE starts a new archive, so a test may call this repeatedly with the same
	// path and get only the latest entries. The ASSERT macros below return from this function
	// alone, which is why it must return void; the calling test carries on after such a failure.
	zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
	ASSERT_NE(nullptr, zf);
	for(const TestEntry& e : entries)
	{
		zip_fileinfo zi;
		std::memset(&zi, 0, sizeof(zi));
		// Zip keeps a Unix mode in the upper 16 bits of the external attributes: 0100644 is 0x81A4
		// and is stored as 0x81A40000. The file type bits travel with it, which is how an entry
		// can claim to be a link or a pipe.
		zi.external_fa = (uLong)e.unix_mode << 16;
		// The high byte names the system that wrote the entry (3 is Unix) and the low byte the
		// format version (20 is 2.0). Without the 3, a reader has no reason to take the upper
		// attribute bits for a Unix mode.
		const uLong made_by = e.unix_mode ? ((3u << 8) | 20u) : 20u;
		// The negative window size asks zlib for raw deflate data without its own header, the form
		// zip entries use.
		ASSERT_EQ(ZIP_OK, zipOpenNewFileInZip4_64(zf, e.name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
			Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, made_by, 0, 0));
		ASSERT_EQ(ZIP_OK, zipWriteInFileInZip(zf, e.data.data(), (unsigned)e.data.size()));
		ASSERT_EQ(ZIP_OK, zipCloseFileInZip(zf));
	}
	// Closing writes the central directory at the end of the file; until then the archive cannot
	// be opened by a reader.
	ASSERT_EQ(ZIP_OK, zipClose(zf, nullptr));
}

// What listArchive reports for an entry. The method is zip's own number: 0 for stored data,
// Z_DEFLATED (8) for deflated data.
struct ArchiveEntry
{
	std::string name;
	int method;
};

// Reads the directory of an archive with minizip, independently of the code under test, and keeps
// the archive's order. It returns a value, so it cannot use ASSERT; a failed open is recorded with
// EXPECT and gives an empty list.
std::vector<ArchiveEntry> listArchive(const std::string& path)
{
	std::vector<ArchiveEntry> out;
	unzFile uf = unzOpen64(path.c_str());
	EXPECT_NE(nullptr, uf);
	if(!uf)
		return out;
	// The loop ends at the first result other than UNZ_OK, which includes the code for the end of
	// the list. An archive without entries therefore gives an empty list.
	for(int err = unzGoToFirstFile(uf); err == UNZ_OK; err = unzGoToNextFile(uf))
	{
		unz_file_info64 info;
		char name[1024];
		unzGetCurrentFileInfo64(uf, &info, name, sizeof(name), nullptr, 0, nullptr, 0);
		out.push_back(ArchiveEntry{ name, (int)info.compression_method });
	}
	unzClose(uf);
	return out;
}

// The entry names of the archive, in archive order.
std::vector<std::string> archiveNames(const std::string& path)
{
	std::vector<std::string> names;
	for(const ArchiveEntry& e : listArchive(path))
		names.push_back(e.name);
	return names;
}

// Keeps the reported fractions in order of arrival, so that a test can judge the whole run
// afterwards, both its shape and the number of reports.
class RecordingListener : public ProgressListener
{
public:
	virtual void progressUpdate(float fraction) override { values.push_back(fraction); }

	// Checks the shape of a finished run: it starts at exactly 0, ends at exactly 1 and never goes
	// back. Equal neighbours are accepted, so 0, 0.5, 0.5, 1 passes and 0, 0.6, 0.5, 1 does not.
	void expectRunsFromZeroToOne() const
	{
		// This must stop the check, because front() and back() of an empty vector are undefined.
		ASSERT_FALSE(values.empty());
		EXPECT_EQ(0.0f, values.front());
		EXPECT_EQ(1.0f, values.back());
		for(size_t i = 1; i < values.size(); ++i)
			EXPECT_LE(values[i - 1], values[i]);
	}

	std::vector<float> values;
};

// Base fixture. GoogleTest constructs a new object for each test, so each one works in a temporary
// folder of its own and may compare the complete listing of that folder.
class ScenePackerTest : public ::testing::Test
{
protected:
	// Lists a folder without "." and ".." and in sorted order. The order in which a file system
	// returns names is not defined, so the sort is what makes comparison with a fixed list
	// possible.
	std::vector<std::string> entriesOf(const std::string& d)
	{
		std::vector<std::string> names;
		for(const std::string& n : FileUtils::listDirectory(d))
			if(n != "." && n != "..")
				names.push_back(n);
		std::sort(names.begin(), names.end());
		return names;
	}

	void writeFile(const std::string& path, const std::string& data)
	{
		// The parent folders are made first, which lets tests name nested paths without preparing
		// them.
		FileUtils::createDirsForPath(path);
		FileUtils::writeEntireFile(path, data);
	}

	// Members are initialised in the order of their declaration, so temp_dir has to stay above
	// dir, whose initialiser reads its path.
	TestUtils::TempDir temp_dir{"veltra_packer"};
	std::string dir = temp_dir.path();
};


// Runs extraction once for each kind of refused entry, and looks both at the target and at the
// places where the entry would have landed.
TEST_F(ScenePackerTest, UnsafeEntriesFailTheWholeExtractionAndCreateNothing)
{
	// The process id keeps test runs that share /tmp from seeing each other's file, which would
	// upset the check that it does not exist.
	const std::string abs_name = "/tmp/veltra_packer_abs_" + std::to_string(getpid()) + ".txt";
	struct Case
	{
		std::string name;
		unsigned mode;
		std::string message_tail;
	};
	// Starts with the quote that closes the archive's path, so the full text reads "Unsafe entry
	// name '..' in zip file '<path>': entries must be relative paths inside the archive."
	const std::string name_tail = "': entries must be relative paths inside the archive.";
	// "a/../../x.txt" enters one folder and climbs two, ending one level above the target; the
	// backslash form does the same with the other separator. "link" and "fifo" have harmless names
	// and are refused for their type bits, 0120000 for a symbolic link and 0010000 for a pipe, yet
	// the message is the same.
	const Case cases[] = {
		{ "../evil.txt", 0, name_tail },
		{ abs_name, 0, name_tail },
		{ "a/../../x.txt", 0, name_tail },
		{ "C:/x.txt", 0, name_tail },
		{ "a\\..\\..\\x.txt", 0, name_tail },
		{ "..", 0, name_tail },
		{ "link", 0120777, name_tail },
		{ "fifo", 0010644, name_tail },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const std::string zip_path = dir + "/bad.zip";
		// A harmless entry first: it must not be written either.
		writeTestZip(zip_path, { { "ok.txt", "fine", 0100644 }, { c.name, c.mode ? "/etc/passwd" : "evil", c.mode } });
		// Two levels that do not exist yet. Checking "work" afterwards shows that not even the
		// parent of the target was created.
		const std::string target = dir + "/work/out";
		EXPECT_EQ("Unsafe entry name '" + c.name + "' in zip file '" + zip_path + c.message_tail,
			TestUtils::messageOf<VeltraScenePackerExcep>([&] { VeltraScenePacker::extractZip(zip_path, target); }));
		EXPECT_FALSE(FileUtils::fileExists(dir + "/work"));
		EXPECT_FALSE(FileUtils::fileExists(dir + "/evil.txt"));
		EXPECT_FALSE(FileUtils::fileExists(dir + "/x.txt"));
		EXPECT_FALSE(FileUtils::fileExists(abs_name));
		// The complete listing also catches a stray file under a name that none of the checks
		// above thought of.
		EXPECT_EQ((std::vector<std::string>{ "bad.zip" }), entriesOf(dir));
	}
}


// The entry name "link/x.txt" is a proper relative path, so a check of names alone would pass it.
// The danger lies in the target, where "link" already leads elsewhere; extraction has to examine
// the folders on disk as well.
TEST_F(ScenePackerTest, ExtractionDoesNotFollowLinksInTheTarget)
{
	FileUtils::createDir(dir + "/outside");
	FileUtils::createDir(dir + "/target");
	ASSERT_EQ(0, symlink((dir + "/outside").c_str(), (dir + "/target/link").c_str()));
	const std::string zip_path = dir + "/a.zip";
	// "first.txt" comes before the refused entry, so there can be something to remove by the time
	// the extraction fails.
	writeTestZip(zip_path, { { "first.txt", "1", 0 }, { "link/x.txt", "escaped", 0 } });

	EXPECT_THROW(VeltraScenePacker::extractZip(zip_path, dir + "/target"), VeltraScenePackerExcep);
	// The file must not have been written through the link into the folder it points to.
	EXPECT_TRUE(entriesOf(dir + "/outside").empty());
	// What the failed extraction wrote is gone again; the link itself stays.
	EXPECT_EQ((std::vector<std::string>{ "link" }), entriesOf(dir + "/target"));
}


// Covers the accepted forms of a name: a leading "./" is dropped, a trailing slash makes an empty
// directory, and a backslash separates folders, so "win\c.txt" becomes "win/c.txt".
TEST_F(ScenePackerTest, ValidArchiveExtractsWithProgress)
{
	const std::string zip_path = dir + "/good.zip";
	const std::string big(200000, 'x');
	writeTestZip(zip_path, { { "a.txt", "alpha", 0 }, { "./sub/b.bin", big, 0100644 }, { "empty/", "", 040755 },
		{ "win\\c.txt", "gamma", 0 } });

	RecordingListener listener;
	// Neither "new" nor "out" exists, so extraction has to create the target together with its
	// parent.
	VeltraScenePacker::extractZip(zip_path, dir + "/new/out", &listener);
	listener.expectRunsFromZeroToOne();
	// One report of 0 before the work and one after each of the four entries, the directory
	// included: 0, 1/4, 2/4, 3/4, 1.
	EXPECT_EQ(5u, listener.values.size());
	EXPECT_EQ("alpha", FileUtils::readEntireFile(dir + "/new/out/a.txt"));
	EXPECT_EQ(big, FileUtils::readEntireFile(dir + "/new/out/sub/b.bin"));
	EXPECT_TRUE(FileUtils::isDirectory(dir + "/new/out/empty"));
	EXPECT_EQ("gamma", FileUtils::readEntireFile(dir + "/new/out/win/c.txt"));
}


// Exceeds one bound at a time; the other keeps its default, so the message shows which of the two
// stopped the extraction.
TEST_F(ScenePackerTest, ExtractionIsBoundedAndCleansUp)
{
	const std::string zip_path = dir + "/many.zip";
	writeTestZip(zip_path, { { "a.txt", "0123456789", 0 }, { "d/b.txt", "0123456789", 0 }, { "c.txt", "0123456789", 0 } });

	VeltraScenePacker::ExtractLimits few_entries;
	few_entries.max_entries = 2;
	EXPECT_EQ("Zip file '" + zip_path + "' has too many entries (3; at most 2 are extracted).",
		TestUtils::messageOf<VeltraScenePackerExcep>([&] { VeltraScenePacker::extractZip(zip_path, dir + "/out", nullptr, few_entries); }));
	EXPECT_FALSE(FileUtils::fileExists(dir + "/out"));

	VeltraScenePacker::ExtractLimits few_bytes;
	// The entries hold 10 bytes each. The first two make 20 and fit; the third would reach 30 and
	// passes 25 on the way. By then "a.txt" and "d/b.txt" are within the allowance, so the
	// clean-up has a folder to deal with too.
	few_bytes.max_total_bytes = 25;
	EXPECT_EQ("Zip file '" + zip_path + "' is too large to extract: more than 25 bytes uncompressed.",
		TestUtils::messageOf<VeltraScenePackerExcep>([&] { VeltraScenePacker::extractZip(zip_path, dir + "/out", nullptr, few_bytes); }));
	EXPECT_FALSE(FileUtils::fileExists(dir + "/out"));
}


// The checksum of an entry can be judged only after its data has been read, so this failure comes
// late, when an earlier entry has already been extracted.
TEST_F(ScenePackerTest, DamagedEntryLeavesNothingBehind)
{
	// A stored entry whose header gives the wrong CRC-32.
	const std::string zip_path = dir + "/crc.zip";
	zipFile zf = zipOpen64(zip_path.c_str(), APPEND_STATUS_CREATE);
	ASSERT_NE(nullptr, zf);
	zip_fileinfo zi;
	std::memset(&zi, 0, sizeof(zi));
	// The 1 near the end selects raw mode: minizip writes the bytes untouched and takes the size
	// and CRC-32 from the closing call. That is what allows a false checksum to be recorded.
	ASSERT_EQ(ZIP_OK, zipOpenNewFileInZip2_64(zf, "ok.txt", &zi, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1, 0));
	ASSERT_EQ(ZIP_OK, zipWriteInFileInZip(zf, "fine!", 5));
	// The first entry gets its true checksum, so the failure belongs to the second one alone.
	ASSERT_EQ(ZIP_OK, zipCloseFileInZipRaw64(zf, 5, crc32(0, (const Bytef*)"fine!", 5)));
	ASSERT_EQ(ZIP_OK, zipOpenNewFileInZip2_64(zf, "sub/bad.txt", &zi, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1, 0));
	ASSERT_EQ(ZIP_OK, zipWriteInFileInZip(zf, "hello", 5));
	// The size is right and only the checksum is wrong, so a comparison of sizes would not notice
	// the damage.
	ASSERT_EQ(ZIP_OK, zipCloseFileInZipRaw64(zf, 5, 0x12345678));
	ASSERT_EQ(ZIP_OK, zipClose(zf, nullptr));

	EXPECT_EQ("CRC error in entry 'sub/bad.txt' of zip file '" + zip_path + "'.",
		TestUtils::messageOf<VeltraScenePackerExcep>([&] { VeltraScenePacker::extractZip(zip_path, dir + "/out"); }));
	EXPECT_FALSE(FileUtils::fileExists(dir + "/out"));

	// Into an existing folder: only what the extraction made is removed.
	writeFile(dir + "/keep/mine.txt", "mine");
	// Here the target existed before the call, so it stays along with its file, while "ok.txt" and
	// "sub" must be gone.
	EXPECT_THROW(VeltraScenePacker::extractZip(zip_path, dir + "/keep"), VeltraScenePackerExcep);
	EXPECT_EQ((std::vector<std::string>{ "mine.txt" }), entriesOf(dir + "/keep"));
}


// An archive that does not exist is reported with the packer's own exception type and the path as
// it was given.
TEST_F(ScenePackerTest, MissingArchive)
{
	const std::string missing = dir + "/nothing.pvls";
	EXPECT_EQ("Failed to open zip file at '" + missing + "'.",
		TestUtils::messageOf<VeltraScenePackerExcep>([&] { VeltraScenePacker::extractZip(missing, dir + "/out"); }));
}


// Follows one archive through four calls and shows when a folder is reused and when a numbered one
// is made.
TEST_F(ScenePackerTest, UnpackReusesAnUnchangedFolder)
{
	const std::string zip_path = dir + "/room.pvls";
	writeTestZip(zip_path, { { "room.vls", "<scene/>", 0 }, { "files/t.png", "texture bytes", 0 } });
	const std::string parent = dir + "/cache/unpacked_scenes";

	// The parent's two levels do not exist yet and are created. The folder takes the name "room"
	// from "room.pvls".
	const std::string first = VeltraScenePacker::unpackScene(zip_path, parent);
	EXPECT_EQ(parent + "/room", first);
	EXPECT_EQ("texture bytes", FileUtils::readEntireFile(first + "/files/t.png"));
	// Nothing has changed since, so the same path comes back and no "room_1" appears.
	EXPECT_EQ(first, VeltraScenePacker::unpackScene(zip_path, parent));

	// Same size, one byte different: the folder is not the archive's any more.
	FileUtils::writeEntireFile(first + "/files/t.png", std::string("texture bytez"));
	// "texture bytes" and "texture bytez" are both 13 bytes long, so only the CRC-32 can tell them
	// apart. "room" no longer matches and keeps its altered file; the archive goes to "room_1".
	const std::string second = VeltraScenePacker::unpackScene(zip_path, parent);
	EXPECT_EQ(parent + "/room_1", second);
	EXPECT_EQ("texture bytes", FileUtils::readEntireFile(second + "/files/t.png"));
	// "room" still differs, but "room_1" matches and is returned. The search thus tests numbered
	// folders for reuse as well, and repeated calls do not pile up new ones.
	EXPECT_EQ(second, VeltraScenePacker::unpackScene(zip_path, parent));

	// No hidden partial folders are left beside them.
	EXPECT_EQ((std::vector<std::string>{ "room", "room_1" }), entriesOf(parent));
}


// Damages an archive in two places, so that unpacking fails once on opening and once while it is
// extracting.
TEST_F(ScenePackerTest, TruncatedArchiveLeavesNoPartialFolder)
{
	const std::string whole = dir + "/whole.zip";
	writeTestZip(whole, { { "scene.vls", std::string(5000, 's'), 0 }, { "files/t.png", std::string(5000, 't'), 0 } });
	const std::string bytes = FileUtils::readEntireFile(whole);
	const std::string cut = dir + "/cut.pvls";
	// A zip is found from the record at its very end. Half the file lacks that record, so opening
	// already fails.
	FileUtils::writeEntireFile(cut, bytes.substr(0, bytes.size() / 2));

	const std::string parent = dir + "/unpacked";
	EXPECT_EQ("Failed to open zip file at '" + cut + "'.",
		TestUtils::messageOf<VeltraScenePackerExcep>([&] { VeltraScenePacker::unpackScene(cut, parent); }));
	// Both outcomes are accepted: the parent was never made, or it was made and is empty.
	EXPECT_TRUE(!FileUtils::fileExists(parent) || entriesOf(parent).empty());

	// An archive whose data is damaged after its directory was read.
	std::string damaged = bytes;
	// A local header has 30 fixed bytes followed by the name; "scene.vls" has 9, so the entry's
	// data starts at byte 39. Bytes 39 to 78 are altered, and XOR with a nonzero value changes
	// each of them. The directory at the end stays readable, so the archive still opens.
	const size_t data_start = 30 + std::strlen("scene.vls");
	for(size_t i = data_start; i < data_start + 40; ++i)
		damaged[i] = (char)(damaged[i] ^ 0x5A);
	const std::string bad = dir + "/bad.pvls";
	FileUtils::writeEntireFile(bad, damaged);
	EXPECT_THROW(VeltraScenePacker::unpackScene(bad, parent), VeltraScenePackerExcep);
	EXPECT_TRUE(entriesOf(parent).empty());
}


// Damaged archives either extract or fail cleanly: no crash, nothing left behind on failure,
// nothing written outside the target.
TEST_F(ScenePackerTest, DamagedArchivesFailCleanly)
{
	const std::string whole = dir + "/whole.zip";
	writeTestZip(whole, { { "a.txt", std::string(3000, 'a'), 0100644 }, { "sub/b.txt", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", 0 },
		{ "c/", "", 040755 } });
	const std::string bytes = FileUtils::readEntireFile(whole);
	const std::string damaged_path = dir + "/damaged.zip";
	const std::string target = dir + "/out";

	// A fixed seed gives the same sequence on each execution, so the run number in a failure
	// message is enough to find the damaged archive again.
	std::mt19937 rng(1234);
	for(int runs = 1; runs <= 2000; ++runs)
	{
		std::string damaged = bytes;
		// One to four bytes are overwritten at random places. A new byte can equal the old one, so
		// some archives come out unharmed; that is why a successful extraction is accepted too.
		const int num_flips = 1 + (int)(rng() % 4);
		for(int i = 0; i < num_flips; ++i)
			damaged[rng() % damaged.size()] = (char)(rng() & 0xFF);
		FileUtils::writeEntireFile(damaged_path, damaged);
		bool ok = true;
		// Only the two documented exception types count as a clean failure. Another type would
		// leave the loop and fail the test.
		try
		{
			VeltraScenePacker::extractZip(damaged_path, target);
		}
		catch(VeltraScenePackerExcep&)
		{
			ok = false;
		}
		catch(FileUtils::FileUtilsExcep&)
		{
			ok = false;
		}
		if(!ok)
		{
			ASSERT_FALSE(FileUtils::fileExists(target)) << "run " << runs;
		}
		// After each run the folder may hold the two archives and, following a success, "out",
		// which is taken from the list before comparing. A file written beside the target would
		// remain in the list and show up here.
		ASSERT_EQ((std::vector<std::string>{ "damaged.zip", "whole.zip" }), [&] {
			std::vector<std::string> e = entriesOf(dir);
			e.erase(std::remove(e.begin(), e.end(), "out"), e.end());
			return e;
		}()) << "run " << runs;
		// The next run needs a missing target: if the folder survived from a success, a later
		// failure would rightly leave it in place and the check above would fail. The call is also
		// made after failed runs, when there is nothing to delete.
		FileUtils::deleteDirectoryRecursive(target);
	}
}


// Without its extension "..pvls" is just ".", which as a folder name would mean the parent itself.
// The expected name is an underscore and 46, the character code of the dot, so the files land in a
// folder of their own.
TEST_F(ScenePackerTest, UnpackOfOddArchiveNamesStaysInTheParent)
{
	const std::string zip_path = dir + "/..pvls";
	writeTestZip(zip_path, { { "a.vls", "<scene/>", 0 } });
	const std::string parent = dir + "/p";
	const std::string out = VeltraScenePacker::unpackScene(zip_path, parent);
	EXPECT_EQ(parent + "/_46", out);
	EXPECT_TRUE(FileUtils::fileExists(out + "/a.vls"));
}


// A scene with two textures (one missing), an external compressed mesh and an inline mesh.
class PackSceneTest : public ScenePackerTest
{
protected:
	// Writes the scene below "src" and returns its path. Call it once per test, because mkfifo
	// fails when the pipe already exists. Three references are bad on purpose: a missing texture,
	// a folder named as a texture and a pipe; tests that pack this scene expect three messages.
	std::string writeSceneFixture()
	{
		const std::string src = dir + "/src";
		writeFile(src + "/textures/wall.png", "wall texture");
		// Same file name as the first texture, different folder and content. Both go into
		// "files/", so one has to be renamed.
		writeFile(src + "/other/wall.png", "another wall texture");

		MeshRef mesh = new Mesh();
		mesh->addMaterialUsed("a");
		const Mesh::Vec3f n{ 0, 0, 1 };
		mesh->addVertex(Mesh::Vec3f{ 0, 0, 0 }, n);
		mesh->addVertex(Mesh::Vec3f{ 1, 0, 0 }, n);
		mesh->addVertex(Mesh::Vec3f{ 0, 1, 0 }, n);
		const uint32_t v[3] = { 0, 1, 2 };
		const uint32_t uv[3] = { 0, 0, 0 };
		mesh->addTriangle(v, uv, 0);
		mesh->validate();
		FileUtils::createDirsForPath(src + "/meshes/");
		// Written compressed, which the next line confirms, because the packer is expected to
		// store such a file without deflating it again.
		Mesh::writeToFile(src + "/meshes/ext.vlmesh", *mesh, true);
		EXPECT_TRUE(Mesh::isFileCompressed(src + "/meshes/ext.vlmesh"));
		// Opening a pipe for reading blocks until somebody opens it for writing, so the packer has
		// to look at the file's type first.
		EXPECT_EQ(0, mkfifo((src + "/pipe.png").c_str(), 0600)); // must not stall the packer

		const std::string path = src + "/house.vls";
		// Texture paths come in both forms, relative for materials 1 and 2 and absolute for 7.
		// Material 8 refers to 1 and 7 by uid, material 9 names the folder and the pipe, mesh 3
		// lies in a file and mesh 4 is written inline.
		writeFile(path, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scene>\n"
			"<material><uid>1</uid><name>wall</name><diffuse><albedo><texture><path>textures/wall.png</path></texture></albedo></diffuse></material>\n"
			"<material><uid>2</uid><name>floor</name><diffuse><albedo><texture><path>textures/missing.png</path></texture></albedo></diffuse></material>\n"
			"<material><uid>7</uid><name>wall2</name><diffuse><albedo><texture><path>" + src + "/other/wall.png</path></texture></albedo></diffuse></material>\n"
			"<material><uid>8</uid><name>mix</name><blend><a_mat_uid>1</a_mat_uid><b_mat_uid>7</b_mat_uid></blend></material>\n"
			"<material><uid>9</uid><name>odd</name><phong><diffuse_albedo><texture><path>textures</path></texture></diffuse_albedo>"
			"<specular_reflectivity><texture><path>pipe.png</path></texture></specular_reflectivity></phong></material>\n"
			"<mesh><uid>3</uid><name>ext</name><external><path>meshes/ext.vlmesh</path></external></mesh>\n"
			"<mesh><uid>4</uid><name>inline</name><embedded_2><used_material_name>a</used_material_name>"
			"<v p=\"0 0 0\"/><v p=\"1 0 0\"/><v p=\"0 1 0\"/><t v=\"0 1 2\" m=\"0\"/></embedded_2></mesh>\n"
			"<model2><uid>5</uid><name>m1</name><geometry_uid>3</geometry_uid><materials><uid>1</uid></materials></model2>\n"
			"<model2><uid>6</uid><name>m2</name><geometry_uid>4</geometry_uid><materials><uid>2</uid></materials></model2>\n"
			"<renderer_settings><width>321</width></renderer_settings>\n"
			"</scene>\n");
		return path;
	}

	// Returns the albedo texture's path as the parser left it. The casts are unchecked: the uid
	// must belong to a diffuse material whose albedo is a texture, so in the fixture scene 1, 2
	// and 7 are fit for it and 8 and 9 are not.
	static std::string texturePath(SceneNodeRoot& root, uint32_t uid)
	{
		const SceneNodeMaterial& m = static_cast<const SceneNodeMaterial&>(*root.getNodeForUID(SceneNodeUID(uid)));
		const DiffuseMaterial& d = static_cast<const DiffuseMaterial&>(*m.material);
		return static_cast<const TextureWavelengthDependentParam&>(*d.albedo).texture.path.str();
	}
};


// The full round trip: pack the fixture scene, inspect the archive, unpack it, parse the result
// and follow the paths it now contains.
TEST_F(PackSceneTest, PackAndUnpackScene)
{
	const std::string source = writeSceneFixture();
	const std::string packed = dir + "/out/house.pvls";
	FileUtils::createDirsForPath(packed);

	RecordingListener listener;
	const std::vector<std::string> missing = VeltraScenePacker::packScene(source, packed, &listener);
	listener.expectRunsFromZeroToOne();
	// The missing file is quoted as the document wrote it, while the folder and the pipe, which
	// exist, are quoted by full path. Codes 2 and 21 are the system's ENOENT and EISDIR.
	std::vector<std::string> expected_missing = {
		"File was missing or could not be read: 'textures/missing.png': No such file or directory (code 2)",
		"File was missing or could not be read: '" + dir + "/src/textures': Is a directory (code 21)",
		"File was missing or could not be read: '" + dir + "/src/pipe.png': not a regular file",
	};
	std::vector<std::string> sorted_missing = missing;
	// Both lists are sorted, so the test does not depend on the order in which the packer visits
	// the references.
	std::sort(sorted_missing.begin(), sorted_missing.end());
	std::sort(expected_missing.begin(), expected_missing.end());
	EXPECT_EQ(expected_missing, sorted_missing);
	// No temporary file may remain beside the finished archive.
	EXPECT_FALSE(FileUtils::fileExists(packed + "_temp"));

	// The scene at the top, first; meshes stored as they are (already compressed), the rest deflated.
	const std::vector<ArchiveEntry> entries = listArchive(packed);
	ASSERT_FALSE(entries.empty());
	EXPECT_EQ("house.vls", entries[0].name);
	std::vector<std::string> names;
	int num_meshes = 0;
	for(const ArchiveEntry& e : entries)
	{
		names.push_back(e.name);
		const bool is_mesh = FileUtils::hasExtension(e.name, "vlmesh");
		num_meshes += is_mesh ? 1 : 0;
		EXPECT_EQ(is_mesh ? 0 : Z_DEFLATED, e.method) << e.name;
	}
	EXPECT_EQ(2, num_meshes); // the external file and the exported inline mesh
	EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "files/wall.png"));
	// The second "wall.png" gets a number instead of replacing the first.
	EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "files/wall_1.png"));
	EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "files/ext.vlmesh"));

	const std::string unpacked = VeltraScenePacker::unpackScene(packed, dir + "/unpacked");
	EXPECT_EQ(dir + "/unpacked/house", unpacked);

	SceneParser parser;
	Reference<SceneNodeRoot> root = parser.parseSceneFile(unpacked + "/house.vls", std::vector<std::string>{ unpacked }, "");
	// The trailing slash matters: without it a sibling such as "house_1" would pass the prefix
	// test too.
	const std::string inside = unpacked + "/";
	for(uint32_t uid : { 1u, 7u })
	{
		const std::string p = texturePath(*root, uid);
		// A find result of 0 means that the path begins with the unpacked folder.
		EXPECT_EQ(0u, p.find(inside)) << p;
		EXPECT_TRUE(FileUtils::fileExists(p)) << p;
	}
	// The contents show that the renamed file went to the right material; the original folder
	// still exists, so existence alone would prove little.
	EXPECT_EQ("wall texture", FileUtils::readEntireFile(texturePath(*root, 1)));
	EXPECT_EQ("another wall texture", FileUtils::readEntireFile(texturePath(*root, 7)));
	// References between materials survive.
	const BlendMaterial& blend = static_cast<const BlendMaterial&>(
		*static_cast<const SceneNodeMaterial&>(*root->getNodeForUID(SceneNodeUID(8))).material);
	EXPECT_EQ(1, blend.a_mat_uid);
	EXPECT_EQ(7, blend.b_mat_uid);
	// The missing texture keeps its relative name, which resolves inside the folder.
	EXPECT_EQ("textures/missing.png", texturePath(*root, 2));

	const SceneNodeMesh& ext = static_cast<const SceneNodeMesh&>(*root->getNodeForUID(SceneNodeUID(3)));
	EXPECT_EQ(0u, ext.path.str().find(inside));
	Mesh loaded;
	Mesh::readFromFile(ext.path, loaded);
	EXPECT_EQ(1u, loaded.triangles.size());
	// This mesh was inline in the source. After packing it has a path like the external one, so
	// the packer wrote it out to a file and changed the node.
	const SceneNodeMesh& inl = static_cast<const SceneNodeMesh&>(*root->getNodeForUID(SceneNodeUID(4)));
	EXPECT_EQ(0u, inl.path.str().find(inside)) << inl.path.str();
	EXPECT_TRUE(FileUtils::fileExists(inl.path.str()));

	// The render settings stay as sparse as the file gave them.
	SceneNodeRef settings = root->getRenderSettings();
	ASSERT_TRUE(settings.nonNull());
	// The text itself is searched, since a parsed settings object could not show which elements
	// were written. Only the width was given, so no height may appear.
	const std::string vls = FileUtils::readEntireFile(unpacked + "/house.vls");
	EXPECT_NE(std::string::npos, vls.find("<width>321</width>"));
	EXPECT_EQ(std::string::npos, vls.find("<height>"));
	EXPECT_EQ(std::string::npos, vls.find(dir)); // no absolute path of this machine
}


// The scene named relative to the working folder (packing "house.vls" from the scene's own
// folder) packs as when named in full: its files lie inside its folder, and none is said to lie
// outside it.
TEST_F(PackSceneTest, ASceneNamedFromItsOwnFolderPacksItsFiles)
{
	const std::string source = writeSceneFixture();
	const std::string packed = dir + "/out/relative.pvls";
	FileUtils::createDirsForPath(packed);
	// The working folder belongs to the whole process. It is restored on the exception path before
	// rethrowing and again on the normal path, since later tests would otherwise start in a
	// temporary folder.
	const std::string before = PlatformUtils::getCurrentDir();
	ASSERT_EQ(0, ::chdir(FileUtils::getDirectory(source).c_str()));
	std::vector<std::string> missing;
	try
	{
		missing = VeltraScenePacker::packScene(FileUtils::getFilename(source), packed, nullptr);
	}
	catch(...)
	{
		EXPECT_EQ(0, ::chdir(before.c_str()));
		throw;
	}
	ASSERT_EQ(0, ::chdir(before.c_str()));
	// Both kinds of message about location, for files left out and for files packed from
	// elsewhere, contain the word "outside".
	for(const std::string& m : missing)
		EXPECT_EQ(m.find("outside"), std::string::npos) << m;
	EXPECT_EQ(missing.size(), 3u); // the missing texture, the folder and the pipe, as in full
	std::vector<std::string> names;
	for(const ArchiveEntry& e : listArchive(packed))
		names.push_back(e.name);
	EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "files/wall.png"));
	EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "files/ext.vlmesh"));
}


// A .gltf needs its buffers and images, an OBJ file its material library and the library's
// maps: they travel with the model, laid out as beside it, but only from inside the scene's
// folder.
TEST_F(PackSceneTest, ModelFilesTravelWithTheFilesTheyName)
{
	const std::string src = dir + "/src";
	// Three corners of three floats make 36 bytes, the byteLength that the .gltf below declares
	// for its buffer and view.
	const float tri[9] = { 0, 0, 0, 1, 0, 0, 0, 1, 0 };
	writeFile(src + "/models/robot data.bin", std::string((const char*)tri, sizeof(tri)));
	// The buffer's "%20" must be decoded to find "robot data.bin". "../shared/wood.png" leaves the
	// model's folder but not the scene's, so it is taken; "../../secret.png" leaves both. The data
	// URI holds its content itself and names no file.
	writeFile(src + "/models/robot.gltf", "{\"asset\":{\"version\":\"2.0\"},"
		"\"buffers\":[{\"byteLength\":36,\"uri\":\"robot%20data.bin\"}],\"bufferViews\":[{\"buffer\":0,\"byteLength\":36}],"
		"\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\"}],"
		"\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0}}]}],"
		"\"images\":[{\"uri\":\"tex/skin.png\"},{\"uri\":\"../shared/wood.png\"},{\"uri\":\"../../secret.png\"},"
		"{\"uri\":\"missing.png\"},{\"uri\":\"data:image/png;base64,AAAA\"},{\"uri\":\"link.png\"}]}");
	writeFile(src + "/models/tex/skin.png", "skin");
	writeFile(src + "/shared/wood.png", "wood");
	writeFile(dir + "/secret.png", "not for the archive");
	ASSERT_EQ(0, symlink((dir + "/secret.png").c_str(), (src + "/models/link.png").c_str())); // a link leading out
	writeFile(src + "/models/cube.obj", "mtllib cube.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n");
	// The map lines put options before the file name: "-s 1 1 1 -clamp on" has to be skipped,
	// while the space in "cube tex.png" belongs to the name. The indented line and the backslash
	// path must be understood as well.
	writeFile(src + "/models/cube.mtl", "newmtl red\nKd 1 0 0\n  map_Kd -s 1 1 1 -clamp on maps/cube tex.png\nbump -bm 0.5 maps\\bump.png\n");
	writeFile(src + "/models/maps/cube tex.png", "cube texture");
	writeFile(src + "/models/maps/bump.png", "bump");

	const std::string scene = src + "/models.vls";
	writeFile(scene, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scene>\n"
		"<mesh><uid>3</uid><name>robot</name><external><path>models/robot.gltf</path></external></mesh>\n"
		"<mesh><uid>4</uid><name>cube</name><external><path>models/cube.obj</path></external></mesh>\n"
		"</scene>\n");
	const std::string packed = dir + "/out/models.pvls";
	FileUtils::createDirsForPath(packed);
	std::vector<std::string> missing = VeltraScenePacker::packScene(scene, packed, nullptr);
	std::sort(missing.begin(), missing.end());
	// Messages about model files quote the scene's folder with symbolic links resolved, which can
	// differ from src when the temporary folder is itself reached through a link.
	const std::string real_src = FileUtils::getCanonicalName(src);
	const std::string gltf = src + "/models/robot.gltf"; // as the parser found it
	// "link.png" lies inside by name, but its target does not, so it is treated like
	// "../../secret.png". The missing image is a different case and gets the other message.
	std::vector<std::string> expected_missing = {
		"File was left out: '../../secret.png', named by '" + gltf + "', lies outside the folder '" + real_src + "'.",
		"File was left out: 'link.png', named by '" + gltf + "', lies outside the folder '" + real_src + "'.",
		"File was missing or could not be read: 'missing.png' (named by '" + gltf + "'): No such file or directory (code 2)",
	};
	std::sort(expected_missing.begin(), expected_missing.end());
	EXPECT_EQ(expected_missing, missing);

	std::vector<std::string> names = archiveNames(packed);
	std::sort(names.begin(), names.end());
	// Below "files/robot/" the files keep their places relative to the scene's folder, not the
	// model's. So "../shared/wood.png", seen from "files/robot/models", leads to
	// "files/robot/shared/wood.png" and the .gltf needs no change.
	const std::vector<std::string> expected_names = {
		"files/cube/models/cube.mtl", "files/cube/models/cube.obj", "files/cube/models/maps/bump.png", "files/cube/models/maps/cube tex.png",
		"files/robot/models/robot data.bin", "files/robot/models/robot.gltf", "files/robot/models/tex/skin.png", "files/robot/shared/wood.png",
		"models.vls",
	};
	EXPECT_EQ(expected_names, names);

	// Unpacked elsewhere, the models read as the originals do.
	const std::string unpacked = VeltraScenePacker::unpackScene(packed, dir + "/elsewhere");
	SceneParser parser;
	Reference<SceneNodeRoot> root = parser.parseSceneFile(unpacked + "/models.vls", std::vector<std::string>{ unpacked }, "");
	for(uint32_t uid : { 3u, 4u })
	{
		const std::string path = static_cast<const SceneNodeMesh&>(*root->getNodeForUID(SceneNodeUID(uid))).path.str();
		SCOPED_TRACE(path);
		EXPECT_EQ(0u, path.find(unpacked + "/files/"));
		// The original and the unpacked copy are loaded side by side; equal vertex positions show
		// that the buffer with the encoded name was found from the new place.
		Mesh original, copy;
		loadMeshFile(uid == 3 ? src + "/models/robot.gltf" : src + "/models/cube.obj", original, 1.f);
		ASSERT_NO_THROW(loadMeshFile(path, copy, 1.f));
		EXPECT_EQ(1u, copy.triangles.size());
		EXPECT_TRUE(copy.vert_positions == original.vert_positions);
	}
	EXPECT_EQ("skin", FileUtils::readEntireFile(unpacked + "/files/robot/models/tex/skin.png"));
	EXPECT_EQ("cube texture", FileUtils::readEntireFile(unpacked + "/files/cube/models/maps/cube tex.png"));
}


// Compares complete messages for sources that cannot be packed, then turns to failures on the
// output side.
TEST_F(PackSceneTest, PackErrors)
{
	const std::string missing = dir + "/none.vls";
	struct Case
	{
		std::string file_text; // Empty: the source does not exist.
		std::string message;
	};
	// The cases with text share this one file, which is rewritten for each; the case without text
	// uses the path that does not exist.
	const std::string src = dir + "/doc.vls";
	const Case cases[] = {
		{ "", "Source file '" + missing + "' does not exist." },
		{ "<?xml version=\"1.0\"?>\n<!-- nothing -->\n", "Failed to open XML doc from path '" + src + "': No document element found: " },
		{ "<image/>", "Unknown root element 'image' in '" + src + "': expected scene, render_queue or scenedata." },
	};
	for(const Case& c : cases)
	{
		const std::string path = c.file_text.empty() ? missing : src;
		if(!c.file_text.empty())
			FileUtils::writeEntireFile(path, c.file_text);
		EXPECT_EQ(c.message,
			TestUtils::messageOf<VeltraScenePackerExcep>([&] { VeltraScenePacker::packScene(path, dir + "/x.pvls"); }));
	}

	const std::string source = writeSceneFixture();
	// The source is fine here. The packer does not create the folder for its output, so it fails
	// when it creates the zip file.
	EXPECT_EQ("Failed to create zip file at '" + dir + "/no_such_dir/x.pvls'.",
		TestUtils::messageOf<VeltraScenePackerExcep>([&] { VeltraScenePacker::packScene(source, dir + "/no_such_dir/x.pvls"); }));

	// A failed pack leaves an existing archive as it was.
	FileUtils::writeEntireFile(dir + "/keep.pvls", std::string("old archive"));
	// The uid is not a number, so this pack fails because of its source; the archive already at
	// the output path must keep its content.
	FileUtils::writeEntireFile(src, std::string("<scene><camera><uid>x</uid></camera></scene>"));
	EXPECT_THROW(VeltraScenePacker::packScene(src, dir + "/keep.pvls"), VeltraScenePackerExcep);
	EXPECT_EQ("old archive", FileUtils::readEntireFile(dir + "/keep.pvls"));
}


TEST_F(PackSceneTest, PrivateMaterialDataIsPackedAsItWasWritten)
{
	// Encrypted data is copied, never decrypted: the archive holds the same ciphertext.
	const std::string ciphertext = "U2FsdGVkX1+vupppZksvRf5pq5g5XjFRlipRkwB0K1Y=";
	const std::string source = dir + "/src/glass.vls";
	writeFile(source, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scene>\n"
		"<medium><uid>1</uid><name>water</name><basic><private_data><![CDATA[" + ciphertext + "]]></private_data></basic></medium>\n"
		"<material><uid>2</uid><name>glass</name><specular><internal_medium_uid>1</internal_medium_uid>"
		"<private_data><![CDATA[" + ciphertext + "]]></private_data></specular></material>\n"
		"</scene>\n");

	const std::string packed = dir + "/glass.pvls";
	EXPECT_TRUE(VeltraScenePacker::packScene(source, packed).empty());
	const std::string unpacked = VeltraScenePacker::unpackScene(packed, dir + "/unpacked");
	const std::string vls = FileUtils::readEntireFile(unpacked + "/glass.vls");
	size_t count = 0;
	// Counts the occurrences, restarting one character after each match. Two are expected, one
	// from the medium and one from the material, so neither was dropped or rewritten.
	for(size_t pos = vls.find(ciphertext); pos != std::string::npos; pos = vls.find(ciphertext, pos + 1))
		++count;
	EXPECT_EQ(2u, count) << vls;
}


// The complex-IOR tables of Phong materials travel as textures do: one beside the scene and one
// of the program's nkdata/ (named by two materials) are packed once each under files/, named
// relative to the document; unpacked on a machine that has neither the scene's folder nor the
// program's, the scene reads the same tables from inside the unpacked folder. A material
// document packs its table the same way. A measured material's data travels beside them.
TEST_F(PackSceneTest, ComplexIORTablesTravelWithTheScene)
{
	const std::string src = dir + "/src", program = dir + "/program";
	// The two tables differ, so comparing contents later also shows which table each material
	// received.
	const std::string cu = "1 1.5 3.5 1\n0.3 3.1\n0.2 4.0\n", au = "1 1.5 3.5 1\n0.2 3.6\n0.9 1.9\n";
	writeFile(src + "/my_cu.nk", cu);
	writeFile(program + "/nkdata/Au.nk", au);
	writeFile(src + "/velvet.brdf", "measured");
	// Builds one Phong material with the given table path; the cases differ only in uid, name and
	// path.
	const auto phong = [](int uid, const std::string& name, const std::string& nk) {
		return "<material><uid>" + std::to_string(uid) + "</uid><name>" + name + "</name><phong><ior>1.5</ior><nk_data>" + nk +
			"</nk_data></phong></material>\n";
	};
	// Materials 2 and 3 name the same table with a slash and a backslash. They must be recognised
	// as one file, or the archive would hold a second copy.
	writeFile(src + "/metals.vls", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scene>\n" + phong(1, "copper", "my_cu.nk") +
		phong(2, "gold", "nkdata/Au.nk") + phong(3, "gold2", "nkdata\\Au.nk") +
		"<material><uid>4</uid><name>velvet</name><measured><path>velvet.brdf</path></measured></material>\n</scene>\n");
	writeFile(src + "/gold.vlm", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scenedata>\n" + phong(1, "gold", "nkdata/Au.nk") + "</scenedata>\n");

	const std::string packed = dir + "/out/metals.pvls", packed_material = dir + "/out/gold.pvlm";
	FileUtils::createDirsForPath(packed);
	// The program's folder is passed explicitly, so the test does not depend on what lies beside
	// the test program. The empty list also shows that a table from that folder is not reported as
	// lying outside the scene's.
	EXPECT_EQ(VeltraScenePacker::packScene(src + "/metals.vls", packed, nullptr, 0, FileUtils::ScenePathRules(), program), std::vector<std::string>());
	EXPECT_EQ(VeltraScenePacker::packScene(src + "/gold.vlm", packed_material, nullptr, 0, FileUtils::ScenePathRules(), program), std::vector<std::string>());
	// Compared without sorting, so the document has to be the first entry.
	EXPECT_EQ((std::vector<std::string>{ "metals.vls", "files/Au.nk", "files/my_cu.nk", "files/velvet.brdf" }), archiveNames(packed));
	EXPECT_EQ((std::vector<std::string>{ "gold.vlm", "files/Au.nk" }), archiveNames(packed_material));

	// Both source folders go before unpacking. A path that still led to either of them would now
	// fail to read, even on this machine.
	FileUtils::deleteDirectoryRecursive(src);
	FileUtils::deleteDirectoryRecursive(program);
	const std::string unpacked = VeltraScenePacker::unpackScene(packed, dir + "/elsewhere");
	const std::string vls = FileUtils::readEntireFile(unpacked + "/metals.vls");
	EXPECT_EQ(std::string::npos, vls.find(dir)) << vls; // no path of the packing machine
	SceneParser parser;
	Reference<SceneNodeRoot> root = parser.parseSceneFile(unpacked + "/metals.vls", std::vector<std::string>{ unpacked }, "");
	// Each uid is paired with the table it must read; 2 and 3 share one.
	for(const auto& [uid, table] : { std::pair<uint32_t, std::string>{ 1, cu }, { 2, au }, { 3, au } })
	{
		SCOPED_TRACE(uid);
		const std::string nk = static_cast<const PhongMaterial&>(*static_cast<const SceneNodeMaterial&>(*root->getNodeForUID(SceneNodeUID(uid))).material).nk_data.str();
		EXPECT_EQ(0u, nk.find(unpacked + "/files/")) << nk;
		EXPECT_EQ(table, FileUtils::readEntireFile(nk));
	}
	const std::string measured = static_cast<const MeasuredMaterial&>(*static_cast<const SceneNodeMaterial&>(*root->getNodeForUID(SceneNodeUID(4))).material).path.str();
	EXPECT_EQ(0u, measured.find(unpacked + "/files/")) << measured;
	EXPECT_EQ("measured", FileUtils::readEntireFile(measured));
	const std::string material_dir = VeltraScenePacker::unpackScene(packed_material, dir + "/elsewhere");
	EXPECT_NE(std::string::npos, FileUtils::readEntireFile(material_dir + "/gold.vlm").find("<nk_data>files/Au.nk</nk_data>"));
	EXPECT_EQ(au, FileUtils::readEntireFile(material_dir + "/files/Au.nk"));
}


// A table the packer finds neither beside the scene nor in the program's folder fails the pack
// with its name and its material, and leaves no archive; a confined document's table from
// outside its folder is left out as its other files are.
TEST_F(PackSceneTest, ComplexIORTablesThePackerCannotFindFailThePack)
{
	const std::string src = dir + "/src", program = dir + "/program";
	writeFile(src + "/textures/wall.png", "wall");
	writeFile(dir + "/private.nk", "1 1.5 3.5 1\n1 1\n1 1\n");
	// The trailing slash makes "folder.nk" itself a directory: a path that exists but cannot be
	// read as a table.
	FileUtils::createDirsForPath(src + "/folder.nk/");
	const std::string packed = dir + "/out/metal.pvls";
	FileUtils::createDirsForPath(packed);
	// Ends at the opening bracket, because the reason that follows depends on the case; the
	// message is therefore compared only as a prefix.
	const std::string expected_tail = "' of material 'metal' (element 'phong/nk_data') could not be packed: it was not found beside the scene in '" + src +
		"' or in the program's folder '" + program + "' (";
	for(const std::string& nk : { std::string("nkdata/lost.nk"), std::string("/no/such/table.nk"), std::string("folder.nk") })
	{
		SCOPED_TRACE(nk);
		writeFile(src + "/metal.vls", "<scene><material><uid>1</uid><name>metal</name><phong><nk_data>" + nk + "</nk_data></phong></material></scene>");
		const std::string message = TestUtils::messageOf<VeltraScenePackerExcep>(
			[&] { VeltraScenePacker::packScene(src + "/metal.vls", packed, nullptr, 0, FileUtils::ScenePathRules(), program); });
		// The directory is reported by its full path, since something was found under that name.
		// The two tables that were not found are quoted as the document wrote them.
		const std::string shown = nk[0] == '/' ? nk : src + "/" + nk;
		EXPECT_EQ(0u, message.find("The complex-IOR file '" + (nk == "folder.nk" ? shown : nk) + expected_tail)) << message;
		EXPECT_FALSE(FileUtils::fileExists(packed));
	}

	FileUtils::ScenePathRules rules;
	rules.confined = true;
	rules.scene_dir = src;
	// "../private.nk" exists but lies one level above the allowed folder. The location decides
	// first: the table is reported as left out, with the ".." resolved, and the pack succeeds
	// instead of throwing.
	writeFile(src + "/metal.vls", "<scene><material><uid>1</uid><name>metal</name><phong><nk_data>../private.nk</nk_data></phong></material></scene>");
	const std::vector<std::string> left_out = VeltraScenePacker::packScene(src + "/metal.vls", packed, nullptr, 0, rules, program);
	EXPECT_EQ((std::vector<std::string>{ "File was left out: '" + dir + "/private.nk': it lies outside the folder '" + src + "'." }), left_out);
	// Only the document is left, and an archive is still made.
	EXPECT_EQ((std::vector<std::string>{ "metal.vls" }), archiveNames(packed));
}


// A confined material (one received from elsewhere) takes only files from inside its folder:
// whatever it names outside, by "..", by an absolute path or through a link, stays out.
TEST_F(PackSceneTest, ConfinedPackingLeavesOutFilesOutsideTheFolder)
{
	const std::string src = dir + "/src";
	writeFile(src + "/textures/inside.png", "inside");
	writeFile(dir + "/private/secret.png", "secret");
	writeFile(dir + "/private/other.png", "other");
	writeFile(dir + "/private/linked.png", "linked");
	// By its name the link is inside the folder; only resolving it shows that the file is not.
	ASSERT_EQ(0, symlink((dir + "/private/linked.png").c_str(), (src + "/textures/link.png").c_str()));
	auto material = [](int uid, const std::string& texture) {
		return "<material><uid>" + std::to_string(uid) + "</uid><name>m" + std::to_string(uid) +
			"</name><diffuse><albedo><texture><path>" + texture + "</path></texture></albedo></diffuse></material>\n";
	};
	const std::string source = src + "/paint.vlm";
	// One texture that may be taken and three that may not, which lead outside by "..", by an
	// absolute path and through the link.
	writeFile(source, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scenedata>\n" + material(1, "textures/inside.png") +
		material(2, "../private/secret.png") + material(3, dir + "/private/other.png") + material(4, "textures/link.png") +
		"</scenedata>\n");

	FileUtils::ScenePathRules rules;
	rules.confined = true;
	rules.scene_dir = src;
	const std::string packed = dir + "/paint.pvlm";
	std::vector<std::string> missing = VeltraScenePacker::packScene(source, packed, nullptr, 0, rules);
	ASSERT_EQ(3u, missing.size()) << ::testing::PrintToString(missing);
	for(const std::string& m : missing)
	{
		// The beginning and the end of the text are checked apart from each other, which leaves
		// the form of the path between them open.
		EXPECT_EQ(0u, m.find("File was left out: '")) << m;
		EXPECT_NE(std::string::npos, m.find("': it lies outside the folder '" + src + "'.")) << m;
	}
	EXPECT_EQ((std::vector<std::string>{ "paint.vlm", "files/inside.png" }), archiveNames(packed));

	// Unconfined, the same document takes every file (and says which lay outside).
	missing = VeltraScenePacker::packScene(source, packed, nullptr, 0, FileUtils::ScenePathRules());
	EXPECT_EQ(5u, listArchive(packed).size()); // the document and four files
}


// Looks into the temporary directory while the packer works.
class TempDirWatcher : public ProgressListener
{
public:
	explicit TempDirWatcher(const std::string& tmp_dir_) : tmp_dir(tmp_dir_) {}

	// The packer's temporary folder is gone once packing returns, so the only chance to see it is
	// during a progress report. Names are map keys, so a folder seen in several reports counts
	// once.
	virtual void progressUpdate(float) override
	{
		for(const std::string& n : FileUtils::listDirectory(tmp_dir))
		{
			if(n == "." || n == "..")
				continue;
			struct stat st;
			// lstat does not follow links, so a link posing as a folder would fail the directory
			// check below.
			ASSERT_EQ(0, ::lstat((tmp_dir + "/" + n).c_str(), &st));
			// The mask drops the file type and keeps the permission bits together with setuid,
			// setgid and sticky; a private folder must then give exactly 0700.
			seen[n] = st.st_mode & 07777;
			EXPECT_TRUE(S_ISDIR(st.st_mode)) << n;
		}
	}

	std::string tmp_dir;
	std::map<std::string, unsigned> seen;
};


TEST_F(PackSceneTest, TemporaryDirectoriesArePrivateAndRemovedOnEveryPath)
{
	const std::string source = writeSceneFixture();
	const std::string tmp = dir + "/tmp";
	FileUtils::createDirsForPath(tmp + "/");
	// Directs temporary files to an empty folder, so that what the watcher finds there comes from
	// the packer. The setting lasts as long as this object.
	TestUtils::ScopedEnv env("TMPDIR", tmp.c_str());

	TempDirWatcher watcher(tmp);
	VeltraScenePacker::packScene(source, dir + "/a.pvls", &watcher);
	// One name over the whole run means that the packer worked in a single temporary folder.
	ASSERT_EQ(1u, watcher.seen.size());
	EXPECT_EQ(0u, watcher.seen.begin()->first.find("veltra_pack_"));
	EXPECT_EQ(0700u, watcher.seen.begin()->second);
	EXPECT_TRUE(entriesOf(tmp).empty());

	// A second pack gets a directory of its own; a failed one leaves nothing either.
	TempDirWatcher failing(tmp);
	// The watcher has seen a folder although the pack failed, so the failure came after the folder
	// was made and its removal is really put to the test.
	EXPECT_THROW(VeltraScenePacker::packScene(source, dir + "/no_such_dir/x.pvls", &failing), VeltraScenePackerExcep);
	ASSERT_EQ(1u, failing.seen.size());
	// Names differ from pack to pack, so two runs do not share a folder.
	EXPECT_NE(watcher.seen.begin()->first, failing.seen.begin()->first);
	EXPECT_TRUE(entriesOf(tmp).empty());
	EXPECT_FALSE(FileUtils::fileExists(dir + "/no_such_dir"));
}


TEST_F(PackSceneTest, PackedQueueOfTwoScenes)
{
	const std::string first = writeSceneFixture();
	const std::string second_dir = dir + "/second";
	writeFile(second_dir + "/tex.png", "second texture");
	// The same file name as the first scene, so the two can stay apart only if each gets a folder
	// of its own in the archive.
	writeFile(second_dir + "/house.vls", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scene>\n"
		"<material><uid>1</uid><name>m</name><diffuse><albedo><texture><path>tex.png</path></texture></albedo></diffuse></material>\n"
		"</scene>\n");

	// One relative and one absolute scene path; the second item has no output path or seed.
	const std::string queue_path = dir + "/src/night.vlq";
	// The first path is relative to the queue's folder, "src", where the fixture scene lies.
	writeFile(queue_path, "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\" ?>\n<render_queue>\n"
		"<item><scene_path>house.vls</scene_path><output_path>/renders/a.png</output_path><halt_time>60.000000</halt_time>"
		"<halt_spp>-1.000000</halt_spp><seed>17</seed></item>\n"
		"<item><scene_path>" + second_dir + "/house.vls</scene_path><halt_time>-1.000000</halt_time><halt_spp>100.000000</halt_spp></item>\n"
		"<renderer_settings><width>100</width></renderer_settings>\n"
		"</render_queue>\n");

	const std::string packed = dir + "/night.pvlq";
	RecordingListener listener;
	const std::vector<std::string> missing = VeltraScenePacker::packScene(queue_path, packed, &listener);
	listener.expectRunsFromZeroToOne();
	EXPECT_EQ(3u, missing.size()); // the first scene's unreadable textures
	EXPECT_EQ("night.vlq", listArchive(packed)[0].name);

	const std::string unpacked = VeltraScenePacker::unpackScene(packed, dir + "/unpacked_queues");
	RenderQueue queue;
	// The 5 is the seed for items that have none. The first item keeps its 17; the second reads 5,
	// which shows that packing did not write a seed into it.
	queue.loadFromFile(unpacked + "/night.vlq", 5);
	ASSERT_EQ(2u, queue.size());
	const RenderQueueItem& a = queue.items.front();
	const RenderQueueItem& b = queue.items.back();
	EXPECT_EQ(unpacked + "/scene_0/house.vls", a.scene_path);
	EXPECT_EQ(unpacked + "/scene_1/house.vls", b.scene_path);
	// An output path says where to write, not what to read, so it is carried over unchanged even
	// though it is absolute.
	EXPECT_EQ("/renders/a.png", a.output_path);
	EXPECT_EQ(60.0, a.halt_time);
	EXPECT_EQ(17, a.seed);
	EXPECT_EQ(5, b.seed); // still without a seed of its own
	EXPECT_EQ(100.0, b.halt_spp);
	EXPECT_TRUE(queue.default_settings->width.is_set);
	EXPECT_EQ(100, queue.default_settings->width.value);

	for(const RenderQueueItem& item : queue.items)
	{
		ASSERT_TRUE(FileUtils::fileExists(item.scene_path)) << item.scene_path;
		SceneParser parser;
		Reference<SceneNodeRoot> root =
			parser.parseSceneFile(item.scene_path, std::vector<std::string>{ FileUtils::getDirectory(item.scene_path) }, "");
		const std::string tex = texturePath(*root, 1);
		// Each scene finds its texture below its own "files/" folder, not in one shared by the
		// queue.
		EXPECT_EQ(0u, tex.find(FileUtils::getDirectory(item.scene_path) + "/files/")) << tex;
		EXPECT_TRUE(FileUtils::fileExists(tex));
	}
	EXPECT_EQ("second texture", FileUtils::readEntireFile(unpacked + "/scene_1/files/tex.png"));
}

// A confined queue takes only what lies inside its folder: an item whose scene lies outside, or
// an item naming some other file outside (which would travel as it is), is left out with the
// same text as any file; a scene inside keeps its own files.
TEST_F(PackSceneTest, ConfinedQueueLeavesOutItemsOutsideItsFolder)
{
	const std::string src = dir + "/src";
	writeFile(src + "/inside/tex.png", "inside texture");
	writeFile(src + "/inside/house.vls", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scene>\n"
		"<material><uid>1</uid><name>m</name><diffuse><albedo><texture><path>tex.png</path></texture></albedo></diffuse></material>\n"
		"</scene>\n");
	writeFile(dir + "/elsewhere/house.vls", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scene>\n</scene>\n");
	writeFile(dir + "/private/secret.pvls", "secret");
	const std::string queue_path = src + "/night.vlq";
	// One scene inside the folder, one reached through "..", and one already packed file named by
	// an absolute path.
	writeFile(queue_path, "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\" ?>\n<render_queue>\n"
		"<item><scene_path>inside/house.vls</scene_path></item>\n"
		"<item><scene_path>../elsewhere/house.vls</scene_path></item>\n"
		"<item><scene_path>" + dir + "/private/secret.pvls</scene_path></item>\n"
		"</render_queue>\n");

	FileUtils::ScenePathRules rules;
	rules.confined = true;
	rules.scene_dir = src;
	const std::string packed = dir + "/night.pvlq";
	const std::vector<std::string> missing = VeltraScenePacker::packScene(queue_path, packed, nullptr, 0, rules);
	// Stops here on a wrong count, since the lines below read the first two messages by index.
	// They are expected in the order of the items.
	ASSERT_EQ(2u, missing.size()) << ::testing::PrintToString(missing);
	EXPECT_NE(std::string::npos, missing[0].find("elsewhere/house.vls': it lies outside the folder '" + src + "'.")) << missing[0];
	EXPECT_NE(std::string::npos, missing[1].find("secret.pvls': it lies outside the folder '" + src + "'.")) << missing[1];
	// The remaining scene is numbered 0, its files come before its document, and the queue leads
	// the archive. No "scene_1" or "scene_2" is left for the omitted items.
	EXPECT_EQ((std::vector<std::string>{ "night.vlq", "scene_0/files/tex.png", "scene_0/house.vls" }), archiveNames(packed));
}

} // namespace
