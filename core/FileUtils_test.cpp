#include "core/FileUtils.h"

#include "core/Exception.h"
#include "core/PlatformUtils.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace FileUtils;

namespace
{

typedef std::vector<std::string> Strings;

const auto excepText = [](auto&& f) { return TestUtils::messageOf<FileUtilsExcep>(f); };

std::string sysText(int code) { return PlatformUtils::getErrorStringForCode(code); }

// Reads until the writer closes (a FIFO cannot be mapped).
std::string readEntireFileThroughStream(const std::string& path)
{
	std::ifstream f(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A fresh directory under /tmp, removed again afterwards.
class FileUtilsTree : public ::testing::Test
{
protected:
	std::string p(const std::string& rel) const { return dir + "/" + rel; }

	TestUtils::TempDir tmp{"veltra_fileutils"};
	const std::string dir = tmp.path();
};

} // namespace


//----------------------------------------------------------------------------------------
// Path text operations
//----------------------------------------------------------------------------------------

TEST(FileUtilsPaths, JoinDirectoryAndFilename)
{
	struct Case { const char* dir; const char* path; const char* join; };
	const Case cases[] = {
		{ "",        "f.txt",  "f.txt" },
		{ "d",       "f.txt",  "d/f.txt" },
		{ "C:\\d",   "E:\\x",  "E:\\x" },     // drive-letter path is absolute
		{ "C:\\d",   "/x",     "/x" },
		{ "/d",      "\\x",    "\\x" },
		{ "C:\\d\\", "f",      "C:\\d\\/f" }, // a separator is always inserted
		{ "/d/",     "f",      "/d//f" },
		{ "/d",      "",       "/d/" },
	};
	for(const Case& c : cases)
		EXPECT_EQ(join(c.dir, c.path), c.join) << c.dir << " + " << c.path;
}

TEST(FileUtilsPaths, DirectoryAndFilenameSplitOnEitherSeparator)
{
	struct Case { const char* path; const char* dir; const char* file; };
	const Case cases[] = {
		{ "C:\\d\\f.txt", "C:\\d", "f.txt" },
		{ "C:/d/f.txt",   "C:/d",  "f.txt" },
		{ "a/b\\c.png",   "a/b",   "c.png" },
		{ "f.txt",        "",      "f.txt" },
		{ "/f",           "",      "f" },
		{ "C:\\d\\",      "C:\\d", "" },
		{ "",             "",      "" },
	};
	for(const Case& c : cases)
	{
		EXPECT_EQ(getDirectory(c.path), c.dir) << c.path;
		EXPECT_EQ(getFilename(c.path), c.file) << c.path;
	}
}

TEST(FileUtilsPaths, PathPieces)
{
	struct Case { const char* path; Strings dirs; Strings components; };
	const Case cases[] = {
		{ "C:\\a\\b\\file.txt", { "C:", "a", "b" }, { "C:", "a", "b", "file.txt" } },
		{ "a\\b",               { "a" },            { "a", "b" } },
		{ "\\a\\b",             { "", "a" },        { "a", "b" } },
		{ "/a//b/",             { "", "a", "", "b" }, { "a", "b" } },
		{ "file",               { },                { "file" } },
		{ "",                   { },                { } },
	};
	for(const Case& c : cases)
	{
		EXPECT_EQ(getDirectoriesFromPath(c.path), c.dirs) << c.path;
		EXPECT_EQ(getPathComponents(c.path), c.components) << c.path;
	}
}

TEST(FileUtilsPaths, NormalisedComponents)
{
	EXPECT_EQ(getNormalisedPathComponents("C:/a/./b/../c"), Strings({ "C:", "a", "c" }));
	EXPECT_EQ(getNormalisedPathComponents("/x/y/../../z"), Strings({ "z" }));
	EXPECT_EQ(getNormalisedPathComponents("./."), Strings());
	EXPECT_EQ(excepText([] { getNormalisedPathComponents("../a"); }), "Invalid path to dir: '../a'");
	EXPECT_EQ(excepText([] { getNormalisedPathComponents("a/../.."); }), "Invalid path to dir: 'a/../..'");
}

TEST(FileUtilsPaths, RelativePath)
{
	struct Case { const char* dir; const char* path; const char* result; };
	const Case cases[] = {
		{ "C:\\a\\b", "C:\\a\\c\\d.txt", "../c/d.txt" },
		{ "C:\\a",    "C:\\a\\b\\c",     "b/c" },
		{ "C:\\a\\b", "C:\\a",           ".." },
		{ "C:\\a",    "b\\c",            "b\\c" },  // relative paths come back unchanged
		{ "C:\\a",    "",                "" },
		{ "/home/u/scenes", "/home/u/tex/wood.png", "../tex/wood.png" },
		{ "/a",       "/b/c",            "../b/c" }, // a root dir may share no component
		{ "/a/./b/../c", "/a/c/d",       "d" },
	};
	for(const Case& c : cases)
		EXPECT_EQ(getRelativePath(c.dir, c.path), c.result) << c.dir << " , " << c.path;

	EXPECT_EQ(excepText([] { getRelativePath("", "/a"); }), "Invalid dir path: is empty.");
	EXPECT_EQ(excepText([] { getRelativePath("C:\\a", "D:\\a"); }), "paths do not share a common prefix.");
	EXPECT_EQ(excepText([] { getRelativePath("C:\\A", "D:\\a\\b"); }), "paths do not share a common prefix.");
	EXPECT_EQ(excepText([] { getRelativePath("C:\\a", "C:\\a"); }), "path_b was the same as dir_path.");
	EXPECT_EQ(excepText([] { getRelativePath("/a/b", "/a/b/"); }), "path_b was the same as dir_path.");
	// Case-sensitive: only C: is shared.
	EXPECT_EQ(getRelativePath("C:\\A", "C:\\a\\b"), "../a/b");
}

TEST(FileUtilsPaths, SafeFilename)
{
	struct Case { std::string name; std::string safe; };
	const Case cases[] = {
		{ "My file (1).png", "My file (1).png" },
		{ "a/b:c",           "a_47b_58c" },
		{ "\xC3\xA9t\xC3\xA9", "_-61_-87t_-61_-87" },
		{ std::string("a\0b", 3), "a_0b" },
		{ "...",             "..." },
		// Names that cannot be files are never returned.
		{ "",                "_" },
		{ ".",               "_46" },
		{ "..",              "_46_46" },
		{ "_46",             "_46" },
	};
	for(const Case& c : cases)
		EXPECT_EQ(toSafeFilename(c.name), c.safe) << c.name;
}


//----------------------------------------------------------------------------------------
// File operations on a temporary tree
//----------------------------------------------------------------------------------------

TEST_F(FileUtilsTree, ExistenceAndDirectories)
{
	writeEntireFile(p("f"), std::string("x"));
	EXPECT_TRUE(fileExists(p("f")));
	EXPECT_FALSE(isDirectory(p("f")));
	EXPECT_TRUE(fileExists(dir));
	EXPECT_TRUE(isDirectory(dir));
	EXPECT_FALSE(fileExists(p("missing")));
	EXPECT_FALSE(isDirectory(p("missing")));

	createDir(p("d"));
	EXPECT_TRUE(isDirectory(p("d")));
	EXPECT_EQ(excepText([&] { createDir(p("d")); }), "Failed to create directory '" + p("d") + "': " + sysText(EEXIST));
	EXPECT_EQ(excepText([&] { createDir(p("no/such")); }), "Failed to create directory '" + p("no/such") + "': " + sysText(ENOENT));
}

TEST_F(FileUtilsTree, CreateDirsForPath)
{
	createDirsForPath(p("x\\y/f.txt"));
	EXPECT_TRUE(isDirectory(p("x/y")));
	EXPECT_FALSE(fileExists(p("x/y/f.txt")));

	createDirsForPath(p("x/y/z/"));
	EXPECT_TRUE(isDirectory(p("x/y/z")));

	createDirsForPath(p("x/y/f.txt")); // everything present: nothing to do
}

// Programs started together (test programs sharing a cache folder, two renders writing into
// one output folder) make the same folders at once: each sees a folder missing, the other makes
// it first, and the folder being there must not count as a failure.
TEST_F(FileUtilsTree, CreateDirsForPathWhileOthersMakeTheSameFolders)
{
	const int threads = 8, rounds = 200;
	std::atomic<int> failures{ 0 }, ready{ 0 };
	std::vector<std::thread> workers;
	for(int t = 0; t < threads; ++t)
		workers.emplace_back([&] {
			ready += 1;
			while(ready.load() < threads)
			{}
			for(int r = 0; r < rounds; ++r)
			{
				try
				{
					createDirsForPath(p("race/" + std::to_string(r) + "/a/b/f.txt"));
				}
				catch(FileUtilsExcep&)
				{
					failures += 1;
				}
			}
		});
	for(std::thread& w : workers)
		w.join();
	EXPECT_EQ(failures.load(), 0);
	for(int r = 0; r < rounds; ++r)
		ASSERT_TRUE(isDirectory(p("race/" + std::to_string(r) + "/a/b")));

	// A file where a folder should be is still a failure.
	std::ofstream(p("race/file")) << "x";
	EXPECT_THROW(createDirsForPath(p("race/file/sub/f.txt")), FileUtilsExcep);
}

TEST_F(FileUtilsTree, CreateDirsForPathWithDoubledSeparatorStaysInTree)
{
	// A doubled separator must not send the remaining pieces to the file-system root.
	const std::string unique = getFilename(dir) + "_root_probe";
	createDirsForPath(dir + "//" + unique + "//sub/f.txt");
	EXPECT_TRUE(isDirectory(p(unique + "/sub")));
	EXPECT_FALSE(fileExists("/" + unique));
}

TEST_F(FileUtilsTree, Listing)
{
	createDir(p("empty"));
	Strings names = listDirectory(p("empty"));
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, Strings({ ".", ".." }));
	EXPECT_TRUE(listDirectoryFullPaths(p("empty")).empty());

	writeEntireFile(p("a.vls"), std::string("1"));
	writeEntireFile(p("b.VLS"), std::string("2"));
	writeEntireFile(p("c.png"), std::string("3"));
	createDir(p("sub.vls")); // the kind of entry is not checked

	Strings full = listDirectoryFullPaths(dir);
	std::sort(full.begin(), full.end());
	EXPECT_EQ(full, Strings({ p("a.vls"), p("b.VLS"), p("c.png"), p("empty"), p("sub.vls") }));

	Strings vls = listFilesWithExtension(dir, "vls");
	std::sort(vls.begin(), vls.end());
	EXPECT_EQ(vls, Strings({ p("a.vls"), p("b.VLS"), p("sub.vls") }));

	EXPECT_EQ(excepText([&] { listDirectory(p("missing")); }), "Failed to open dir '" + p("missing") + "': " + sysText(ENOENT));
}

TEST_F(FileUtilsTree, WholeFileReadsAndWrites)
{
	const std::string bytes("a\0b\r\nc", 6);
	writeEntireFile(p("f"), bytes);
	EXPECT_EQ(readEntireFile(p("f")), bytes);

	std::string s = "old contents that are longer";
	readEntireFileToString(p("f"), s);
	EXPECT_EQ(s, bytes);

	std::vector<unsigned char> v;
	readEntireFileToBytes(p("f"), v);
	EXPECT_EQ(std::string(v.begin(), v.end()), bytes);

	// Truncates an existing file; vector and pointer forms write the same bytes.
	writeEntireFile(p("f"), std::vector<unsigned char>{ 1, 2 });
	EXPECT_EQ(readEntireFile(p("f")), std::string("\x01\x02"));
	writeEntireFile(p("f"), "xyz", 3);
	EXPECT_EQ(readEntireFile(p("f")), "xyz");

	// Empty input makes an empty file, which reads back as empty.
	writeEntireFile(p("empty"), std::string());
	EXPECT_TRUE(fileExists(p("empty")));
	EXPECT_EQ(readEntireFile(p("empty")), "");
	readEntireFileToBytes(p("empty"), v);
	EXPECT_TRUE(v.empty());

	// Text files are LF on this platform: written as given.
	writeEntireFileTextMode(p("t"), "a\nb");
	EXPECT_EQ(readEntireFile(p("t")), "a\nb");
}

TEST_F(FileUtilsTree, ReadTextFileDropsOnlyCarriageReturnsBeforeLineFeeds)
{
	struct Case { std::string in; std::string out; };
	const Case cases[] = {
		{ "a\r\nb\rc\r\n", "a\nb\rc\n" },
		{ "end\r",         "end\r" },
		{ "\r\r\n",        "\r\n" },
		{ "",              "" },
	};
	for(const Case& c : cases)
	{
		writeEntireFile(p("t"), c.in);
		EXPECT_EQ(readTextFile(p("t")), c.out);
	}
}

TEST_F(FileUtilsTree, ReadAndWriteErrors)
{
	const std::string missing = p("missing");
	const std::string open_err = "Failed to open file '" + missing + "': " + sysText(ENOENT);
	EXPECT_EQ(excepText([&] { readEntireFile(missing); }), "Could not open '" + missing + "' for reading: " + open_err);
	EXPECT_EQ(excepText([&] { readTextFile(missing); }), "Could not open '" + missing + "' for reading: " + open_err);
	std::string s;
	EXPECT_EQ(excepText([&] { readEntireFileToString(missing, s); }), "Could not open '" + missing + "' for reading: " + open_err);

	// The bytes reader lets the mapping's own exception through.
	std::vector<unsigned char> v;
	try
	{
		readEntireFileToBytes(missing, v);
		ADD_FAILURE() << "no exception";
	}
	catch(Veltra::Exception& e)
	{
		EXPECT_EQ(e.what(), open_err);
	}

	EXPECT_EQ(excepText([&] { writeEntireFile(p("no/such/f"), std::string("x")); }), "Could not open '" + p("no/such/f") + "' for writing.");
	EXPECT_EQ(excepText([&] { writeEntireFileTextMode(dir, "x"); }), "Could not open '" + dir + "' for writing.");
}

TEST(FileUtilsWrite, FullDiskIsReportedNotSilentlyLost)
{
	if(!fileExists("/dev/full"))
		GTEST_SKIP() << "no /dev/full";
	// A few bytes stay in the stream's buffer until the file is closed; that failure counts too.
	EXPECT_EQ(excepText([] { writeEntireFile("/dev/full", std::string("abc")); }), "Write to '/dev/full' failed.");
}

TEST_F(FileUtilsTree, AtomicWriteReplacesWholeFileAndLeavesNoTemporary)
{
	const std::string target = p("settings.xml");

	writeEntireFileAtomically(target, "first version", 13);
	EXPECT_EQ(readEntireFile(target), "first version");

	::chmod(target.c_str(), 0640);
	writeEntireFileAtomically(target, "2", 1);
	EXPECT_EQ(readEntireFile(target), "2");

	struct stat st;
	ASSERT_EQ(::stat(target.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0640u) << "replacing keeps the file's permissions";

	writeEntireFileAtomically(target, nullptr, 0);
	EXPECT_EQ(readEntireFile(target), "");

	Strings names = listDirectory(dir);
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, Strings({ ".", "..", "settings.xml" }));
}

TEST_F(FileUtilsTree, AtomicWriteFailures)
{
	// No directory to put the temporary file in.
	const std::string in_missing = p("no/such/f");
	const std::string msg = excepText([&] { writeEntireFileAtomically(in_missing, "x", 1); });
	EXPECT_EQ(msg.rfind("Failed to create temporary file '" + p("no/such/brusk"), 0), 0u) << msg;
	EXPECT_NE(msg.find(sysText(ENOENT)), std::string::npos) << msg;

	// A directory in the way of the target: the rename fails; the complete temporary file
	// is kept so that the data is not lost.
	createDir(p("d"));
	writeEntireFile(p("d/keep"), std::string("k"));
	const std::string replace_msg = excepText([&] { writeEntireFileAtomically(p("d"), "data", 4); });
	EXPECT_EQ(replace_msg.rfind("Failed to replace file '" + p("d") + "' with '" + dir + "/brusk", 0), 0u) << replace_msg;
	EXPECT_NE(replace_msg.find(".tmp': " + sysText(EISDIR)), std::string::npos) << replace_msg;
	EXPECT_EQ(readEntireFile(p("d/keep")), "k");
}

TEST_F(FileUtilsTree, CopyMoveAndDeleteFiles)
{
	writeEntireFile(p("a"), std::string("alpha"));
	writeEntireFile(p("b"), std::string("a much longer old destination"));

	copyFile(p("a"), p("b"));
	EXPECT_EQ(readEntireFile(p("b")), "alpha");
	EXPECT_EQ(readEntireFile(p("a")), "alpha");

	copyFile(p("a"), p("new"));
	EXPECT_EQ(readEntireFile(p("new")), "alpha");

	// Copying a file onto itself must not truncate it.
	EXPECT_EQ(excepText([&] { copyFile(p("a"), p("./a")); }),
		"Failed to copy file '" + p("a") + "' to '" + p("./a") + "': " + sysText(EINVAL));
	EXPECT_EQ(readEntireFile(p("a")), "alpha");

	EXPECT_EQ(excepText([&] { copyFile(p("missing"), p("c")); }),
		"Failed to copy file '" + p("missing") + "' to '" + p("c") + "': " + sysText(ENOENT));
	EXPECT_FALSE(fileExists(p("c")));

	writeEntireFile(p("m"), std::string("moved"));
	moveFile(p("m"), p("b")); // replaces the destination
	EXPECT_FALSE(fileExists(p("m")));
	EXPECT_EQ(readEntireFile(p("b")), "moved");
	EXPECT_EQ(excepText([&] { moveFile(p("m"), p("b")); }),
		"Failed to move file '" + p("m") + "' to '" + p("b") + "': " + sysText(ENOENT));

	deleteFile(p("b"));
	EXPECT_FALSE(fileExists(p("b")));
	EXPECT_EQ(excepText([&] { deleteFile(p("b")); }), "Failed to delete file '" + p("b") + "': " + sysText(ENOENT));

	createDir(p("d"));
	writeEntireFile(p("d/f"), std::string("x"));
	EXPECT_EQ(excepText([&] { deleteEmptyDirectory(p("d")); }), "Failed to delete directory '" + p("d") + "': " + sysText(ENOTEMPTY));
	deleteFile(p("d/f"));
	deleteEmptyDirectory(p("d"));
	EXPECT_FALSE(fileExists(p("d")));
}

TEST_F(FileUtilsTree, MoveAcrossFileSystems)
{
	// /dev/shm is a different file system from /tmp on most machines; where it is not, this
	// is a plain rename.
	if(!isDirectory("/dev/shm") || access("/dev/shm", W_OK) != 0)
		GTEST_SKIP() << "no writable /dev/shm";
	const std::string other = "/dev/shm/" + getFilename(dir) + "_moved";
	writeEntireFile(p("src"), std::string("payload"));
	moveFile(p("src"), other);
	EXPECT_FALSE(fileExists(p("src")));
	EXPECT_EQ(readEntireFile(other), "payload");
	deleteFile(other);
}

TEST_F(FileUtilsTree, RecursiveDeleteRemovesLinksNeverTheirTargets)
{
	// Outside the tree to be deleted: must survive.
	createDir(p("outside"));
	writeEntireFile(p("outside/precious"), std::string("keep me"));

	createDirsForPath(p("tree/sub/deeper/"));
	writeEntireFile(p("tree/f"), std::string("1"));
	writeEntireFile(p("tree/sub/deeper/g"), std::string("2"));
	ASSERT_EQ(::symlink(p("outside").c_str(), p("tree/sub/link_to_dir").c_str()), 0);
	ASSERT_EQ(::symlink(p("outside/precious").c_str(), p("tree/link_to_file").c_str()), 0);
	ASSERT_EQ(::symlink(p("nowhere").c_str(), p("tree/dangling").c_str()), 0);

	deleteDirectoryRecursive(p("tree"));
	EXPECT_FALSE(fileExists(p("tree")));
	EXPECT_EQ(readEntireFile(p("outside/precious")), "keep me");

	// A path that is itself a link to a directory: only the link goes.
	ASSERT_EQ(::symlink(p("outside").c_str(), p("top_link").c_str()), 0);
	deleteDirectoryRecursive(p("top_link"));
	struct stat st;
	EXPECT_NE(::lstat(p("top_link").c_str(), &st), 0);
	EXPECT_EQ(readEntireFile(p("outside/precious")), "keep me");

	// Not a directory: nothing happens.
	deleteDirectoryRecursive(p("missing"));
	deleteDirectoryRecursive(p("outside/precious"));
	EXPECT_TRUE(fileExists(p("outside/precious")));
}

TEST_F(FileUtilsTree, CanonicalNames)
{
	createDirsForPath(p("a/b/"));
	writeEntireFile(p("a/b/f.png"), std::string("x"));
	ASSERT_EQ(::symlink(p("a").c_str(), p("link").c_str()), 0);

	const std::string canonical = getCanonicalName(p("a/b/f.png"));
	EXPECT_EQ(canonical[0], '/');
	EXPECT_EQ(getFilename(canonical), "f.png");
	// Other spellings of the same file give the same text.
	EXPECT_EQ(getCanonicalName(p("a/./b/../b//f.png")), canonical);
	EXPECT_EQ(getCanonicalName(p("link/b/f.png")), canonical);
	EXPECT_EQ(getCanonicalOSPath(dir + "\\a\\b\\f.png"), canonical);

	EXPECT_EQ(excepText([&] { getCanonicalName(p("missing")); }),
		"Failed to open file while getting canonical name for file: '" + p("missing") + "': " + sysText(ENOENT));
}

TEST_F(FileUtilsTree, CreatedTime)
{
	const uint64_t before = ((uint64_t)time(nullptr) - 2 + 11644473600ull) * 10000000ull;
	writeEntireFile(p("f"), std::string("x"));
	const uint64_t t = getFileCreatedTime(p("f"));
	const uint64_t after = ((uint64_t)time(nullptr) + 2 + 11644473600ull) * 10000000ull;
	EXPECT_GE(t, before);
	EXPECT_LE(t, after);

	EXPECT_EQ(excepText([&] { getFileCreatedTime(p("missing")); }), "Failed to open file '" + p("missing") + "': " + sysText(ENOENT));
}

TEST_F(FileUtilsTree, BackslashPathsNameTheSameFiles)
{
	// Paths written on Windows, as scene and settings files carry them.
	createDirsForPath(dir + "\\textures\\wood\\");
	writeEntireFile(dir + "\\textures\\wood\\oak.png", std::string("png"));
	EXPECT_EQ(readEntireFile(p("textures/wood/oak.png")), "png");
	EXPECT_TRUE(fileExists(dir + "\\textures\\wood\\oak.png"));
	EXPECT_TRUE(isDirectory(dir + "\\textures"));
	copyFile(dir + "\\textures\\wood\\oak.png", dir + "\\textures\\copy.png");
	moveFile(dir + "\\textures\\copy.png", dir + "\\moved.png");
	EXPECT_EQ(readEntireFile(p("moved.png")), "png");
	EXPECT_EQ(listDirectoryFullPaths(dir + "\\textures\\wood"), Strings({ dir + "\\textures\\wood/oak.png" }));
	deleteDirectoryRecursive(dir + "\\textures");
	EXPECT_FALSE(fileExists(p("textures")));
	EXPECT_EQ(toOSPath("C:\\a/b\\c"), "C:/a/b/c");
}

TEST_F(FileUtilsTree, RecursiveDeleteOfNamesHoldingBackslashes)
{
	// Such names are legal here (made by other programs); deleting the tree must not trip on them.
	createDir(p("tree"));
	{
		std::ofstream f(p("tree/odd\\name"));
		f << "x";
	}
	deleteDirectoryRecursive(p("tree"));
	EXPECT_FALSE(fileExists(p("tree")));
}

TEST_F(FileUtilsTree, AtomicWriteOfBareFileNameStaysInCurrentDirectory)
{
	char old_cwd[4096];
	ASSERT_NE(getcwd(old_cwd, sizeof(old_cwd)), nullptr);
	ASSERT_EQ(chdir(dir.c_str()), 0);
	writeEntireFileAtomically("queue.xml", "q", 1);
	const Strings names = listDirectory(".");
	ASSERT_EQ(chdir(old_cwd), 0);

	EXPECT_EQ(readEntireFile(p("queue.xml")), "q");
	EXPECT_EQ(names.size(), 3u); // ".", ".." and the file: no temporary left
}


// Two writers of one output each get a name of their own; what is not a writer's file (a
// folder) is handed back, so the write there fails as before.
TEST_F(FileUtilsTree, TemporaryPathsAreOnePerWriter)
{
	const std::string out = p("out.png");
	const std::string first = reserveTemporaryPath(out);
	const std::string second = reserveTemporaryPath(out);
	EXPECT_EQ(first, out + "_temp");
	EXPECT_EQ(second, out + "_temp1");
	EXPECT_EQ(readEntireFile(first), ""); // held, empty
	writeEntireFile(second, std::string("the second writer's"));
	EXPECT_EQ(reserveTemporaryPath(out), out + "_temp2");
	EXPECT_EQ(readEntireFile(second), "the second writer's");

	deleteFile(first); // the first writer done: its name is free again
	EXPECT_EQ(reserveTemporaryPath(out), out + "_temp");

	createDir(p("blocked.png_temp"));
	EXPECT_EQ(reserveTemporaryPath(p("blocked.png")), p("blocked.png_temp"));
	EXPECT_TRUE(isDirectory(p("blocked.png_temp")));
	EXPECT_EQ(reserveTemporaryPath(p("missing/a.png")), p("missing/a.png_temp"));
	EXPECT_FALSE(fileExists(p("missing")));
}

// Outputs never destroy what their path names but does not own: a link is followed and the file
// it names replaced (the link stays), a FIFO is written into (its reader gets the bytes).
TEST_F(FileUtilsTree, OutputsFollowLinksAndWriteIntoFIFOs)
{
	const struct { const char* name; std::function<void(const std::string&, const std::string&)> write; } writers[] = {
		{ "atomic write", [](const std::string& path, const std::string& text) { writeEntireFileAtomically(path, text.data(), text.size()); } },
		{ "output file", [](const std::string& path, const std::string& text) {
			writeOutputFile(path, [&](const std::string& file) { writeEntireFile(file, text); }); } },
	};
	const auto isLink = [](const std::string& path) { struct stat st; return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode); };
	createDir(p("sub"));
	for(const auto& w : writers)
	{
		SCOPED_TRACE(w.name);
		// A link to a file, a chain of links, a link to a file not there yet, a link into another folder.
		writeEntireFile(p("target.png"), std::string("old"));
		std::filesystem::create_symlink("target.png", p("link.png"));
		std::filesystem::create_symlink(p("link.png"), p("chain.png"));
		std::filesystem::create_symlink("new.png", p("dangling.png"));
		std::filesystem::create_symlink("sub/there.png", p("into_sub.png"));
		const struct { const char* link; const char* file; } cases[] = {
			{ "link.png", "target.png" }, { "chain.png", "target.png" }, { "dangling.png", "new.png" }, { "into_sub.png", "sub/there.png" },
		};
		for(const auto& c : cases)
		{
			w.write(p(c.link), std::string("picture of ") + c.link);
			EXPECT_TRUE(isLink(p(c.link))) << c.link << " was replaced";
			EXPECT_EQ(readEntireFile(p(c.file)), std::string("picture of ") + c.link) << c.link;
		}
		Strings names = listDirectory(dir);
		std::sort(names.begin(), names.end());
		EXPECT_EQ(names, Strings({ ".", "..", "chain.png", "dangling.png", "into_sub.png", "link.png", "new.png", "sub", "target.png" }));
		EXPECT_EQ(listDirectory(p("sub")).size(), 3u) << "nothing left beside the file written";

		// A FIFO: its reader gets the whole picture and the FIFO stays. A second name of the
		// FIFO frees the reader should the first one be replaced.
		ASSERT_EQ(::mkfifo(p("pipe.png").c_str(), 0600), 0);
		ASSERT_EQ(::link(p("pipe.png").c_str(), p("pipe_name2").c_str()), 0);
		std::string received;
		std::thread reader([&] { received = readEntireFileThroughStream(p("pipe_name2")); });
		const std::string picture(100000, 'x'); // more than a pipe holds at once
		w.write(p("pipe.png"), picture);
		struct stat st;
		const bool still_fifo = ::lstat(p("pipe.png").c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
		EXPECT_TRUE(still_fifo) << "the FIFO was replaced";
		if(!still_fifo)
			::close(::open(p("pipe_name2").c_str(), O_WRONLY | O_NONBLOCK));
		reader.join();
		EXPECT_EQ(received.size(), picture.size());

		for(const char* name : { "target.png", "link.png", "chain.png", "dangling.png", "into_sub.png", "new.png", "sub/there.png", "pipe.png", "pipe_name2" })
			::unlink(p(name).c_str());
	}
}

// A confined scene (received over the network, unpacked from an archive) reads only below its
// own folder or data/; a local scene opens its paths as written.
TEST(FileUtils, ScenePathConfinement)
{
	TestUtils::TempDir dir;
	const std::string scene = dir.file("scene"), data = dir.file("install/data");
	FileUtils::createDir(scene);
	FileUtils::createDirsForPath(data + "/x"); // creates data/
	FileUtils::writeEntireFile(scene + "/in.png", std::string("a"));
	FileUtils::createDir(scene + "/sub");
	FileUtils::writeEntireFile(scene + "/sub/deep.png", std::string("a"));
	FileUtils::writeEntireFile(data + "/lut.txt", std::string("a"));
	FileUtils::writeEntireFile(dir.file("x.png"), std::string("secret"));
	ASSERT_EQ(::symlink(dir.file("x.png").c_str(), (scene + "/link.png").c_str()), 0);
	ASSERT_EQ(::symlink(dir.path().c_str(), (scene + "/up").c_str()), 0);

	FileUtils::ScenePathRules confined;
	confined.confined = true;
	confined.scene_dir = scene;
	confined.data_dir = data;
	const FileUtils::ScenePathRules local;

	auto refusal = [](const std::string& p) { return "Refusing to read '" + p + "': it lies outside the scene's directory and data/."; };
	const std::string refused[] = { "../x.png", dir.file("x.png"), "link.png", "up/x.png", "sub/../../x.png", "sub\\..\\..\\x.png",
		"C:/x.png", "" };
	for(const std::string& p : refused)
	{
		EXPECT_EQ(TestUtils::messageOf<FileUtils::FileUtilsExcep>([&] { FileUtils::resolveScenePath(confined, p); }), refusal(p)) << p;
		EXPECT_EQ(FileUtils::resolveScenePath(local, p), p); // opened as written
	}

	const std::string canonical_scene = FileUtils::getCanonicalName(scene);
	EXPECT_EQ(FileUtils::resolveScenePath(confined, "in.png"), canonical_scene + "/in.png");
	EXPECT_EQ(FileUtils::resolveScenePath(confined, "sub\\deep.png"), canonical_scene + "/sub/deep.png");
	EXPECT_EQ(FileUtils::resolveScenePath(confined, "lut.txt"), FileUtils::getCanonicalName(data) + "/lut.txt");
	EXPECT_EQ(FileUtils::resolveScenePath(confined, "data/lut.txt"), FileUtils::getCanonicalName(data) + "/lut.txt");
	// Named in full: read when inside (a file fetched into the scene folder, a program data file).
	EXPECT_EQ(FileUtils::resolveScenePath(confined, scene + "/sub/deep.png"), canonical_scene + "/sub/deep.png");
	EXPECT_EQ(FileUtils::resolveScenePath(confined, data + "/lut.txt"), FileUtils::getCanonicalName(data) + "/lut.txt");
	for(const std::string& p : { scene + "/link.png", scene + "/up/x.png", scene + "/missing.png", scene + "/sub/../../x.png" })
		EXPECT_EQ(TestUtils::messageOf<FileUtils::FileUtilsExcep>([&] { FileUtils::resolveScenePath(confined, p); }), refusal(p)) << p;
	// A file that does not exist stays below the scene folder; opening it fails later.
	EXPECT_EQ(FileUtils::resolveScenePath(confined, "missing.png"), scene + "/missing.png");

	EXPECT_TRUE(FileUtils::isInsideDirectory("/a/b", "/a/b"));
	EXPECT_TRUE(FileUtils::isInsideDirectory("/a/b", "/a/b/c"));
	EXPECT_FALSE(FileUtils::isInsideDirectory("/a/b", "/a/bc"));
	EXPECT_TRUE(FileUtils::isInsideDirectory("/", "/a"));
}
