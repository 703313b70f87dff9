/*
 * Checks how a render node fetches a scene and the files it needs from its master, and what it
 * leaves in its local cache afterwards. Most tests give a script the master's end of a loopback
 * connection on a second thread, while the test's thread calls ClientRenderThread's methods
 * directly on the other end. The script's reads and writes must mirror the node's message for
 * message, or one side blocks. Results are judged by the returned path or exception, the files in
 * a temporary cache folder and the lines posted to the sink. The last test replaces the script
 * with a running ListenerThread and connects twice, so the second pass meets the cache of the
 * first.
 */
#include "render/drivers/ClientRenderThread.h"

#include "render/drivers/DriverTestUtils.h"
#include "render/drivers/NonNetworkDriver.h"
#include "networking/ListenerThread.h"
#include "networking/LoopbackConnection.h"
#include "networking/NetworkProtocol.h"
#include "networking/Networking.h"
#include "scene_io/SceneParser.h"
#include "scene_io/models/MeshFileLoader.h"
#include "sdk/KeyFrame.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/Texture.h"
#include "core/FileChecksum.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/StringUtils.h"
#include "core/TestUtils.h"
#include "core/ThreadManager.h"

#include <gtest/gtest.h>

#include <xxhash.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

using namespace NetworkProtocol;
using DriverTest::RecordingSink;
using TestUtils::messageOf;

namespace
{

// Long enough for a loaded machine; waits end early when all goes well.
const auto EVENT_BOUND = std::chrono::seconds(60);

// Shows up in decimal as the cached scene's file name, 1234567.vls.
const uint64_t SCENE_KEY = 1234567;
const int32_t SENTINEL = 424242; // sent after a script's last message: whatever the node leaves unread

using DriverTest::programDir;

// Names of the entries of a directory, sorted.
std::vector<std::string> entries(const std::string& dir)
{
	// A directory that does not exist sets the error code and gives an empty range, so the result
	// is an empty list rather than an exception. Tests use that to say "nothing was written"
	// whether or not the folder was made.
	std::vector<std::string> names;
	std::error_code ec;
	for(const auto& e : std::filesystem::directory_iterator(dir, ec))
		names.push_back(e.path().filename().string());
	// Directory iteration has no defined order; sorting lets the result be compared with a fixed
	// list.
	std::sort(names.begin(), names.end());
	return names;
}

// The master's end of a loopback connection, played by a script on its own thread; the test's
// thread is the render node.
class ScriptedMaster
{
public:
	// The thread is started in the body, not in the initializer list, because failure is declared
	// after thread: by now all the members the script's thread touches have been constructed. The
	// future is also taken first, so finish() has something to wait on.
	explicit ScriptedMaster(std::function<void(MySocket&)> script)
	{
		finished = done.get_future();
		thread = std::thread([this, script] {
			// An exception that left the thread's function would terminate the whole test program,
			// so a Veltra exception is kept as text for the test to compare after finish().
			try
			{
				script(*conn.server);
			}
			catch(Veltra::Exception& e)
			{
				failure = e.what();
			}
			// Reached both when the script returns and when it threw a Veltra exception, so
			// finish() does not sit out the bound after a failed script.
			done.set_value();
		});
	}

	// Joins even when an ASSERT leaves the test early; destroying a thread that is still joinable
	// would terminate the program. The connection is a member, so it outlives the join.
	~ScriptedMaster() { finish(); }

	// Waits for the script; a script still waiting past the bound (a node that never answers)
	// is cut off and reported.
	void finish()
	{
		// Makes a second call harmless: tests call finish() themselves and the destructor calls it
		// again.
		if(!thread.joinable())
			return;
		if(finished.wait_for(EVENT_BOUND) != std::future_status::ready)
		{
			ADD_FAILURE() << "the master's script did not end";
			// Closing the master's end comes before the join, which would otherwise wait on a
			// script blocked in a read.
			conn.server->ungracefulShutdown();
		}
		thread.join();
	}

	// The end the test's thread hands to the client; the script works on the server end.
	MySocket& node() { return *conn.client; }

	LoopbackConnection conn;
	std::promise<void> done;
	std::future<void> finished;
	std::thread thread;
	// Text of the exception that ended the script, empty if it ran through. Read it after
	// finish(), since the join is what makes the script thread's writes visible here.
	std::string failure;
};

// Gives each test a fresh temporary directory, a recording log and a client whose cache lies
// inside that directory, so no test sees files downloaded by another.
class ClientDownloadTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		Networking::createInstance();
		client.reset(new ClientRenderThread(programDir(), dir.path(), dir.file("cache"), &sink));
		// Spelled out here rather than asked of the client; the first scene test checks that the
		// client's own path uses the same folder.
		cacheDir = dir.file("cache/client_network_cache");
	}
	void TearDown() override
	{
		// The client goes before the networking it was created under, in the reverse of SetUp's
		// order.
		client.reset();
		Networking::destroyInstance();
	}

	// Where a file of the master's should land. It uses the client's own naming function, so tests
	// built on it check placement; the form of the name is pinned separately by
	// ClientCacheNameTest.
	std::string local(const std::string& master_path) { return FileUtils::join(cacheDir, ClientRenderThread::cacheFilenameForPath(master_path)); }

	// Plants a local copy as if an earlier connection had left it. The folder is created on
	// demand, since a test may have removed it.
	void writeLocal(const std::string& master_path, const std::string& contents)
	{
		FileUtils::createDirsForPath(local(master_path));
		FileUtils::writeEntireFile(local(master_path), contents);
	}

	// Declared before the sink and the client, and so destroyed after them: the directory outlasts
	// whatever still uses its files.
	TestUtils::TempDir dir;
	RecordingSink sink;
	std::unique_ptr<ClientRenderThread> client;
	std::string cacheDir;
};

} // namespace


TEST(ClientCacheNameTest, HashOfThePathAndTheLettersAndDigitsOfItsExtension)
{
	// The expected name starts with the decimal XXH64 of the whole path, extension included. The
	// seed is fixed here because another seed would give other names, and files already cached
	// under the old ones would no longer be found.
	const auto hash = [](const std::string& s) { return StringUtils::toString((uint64_t)XXH64(s.data(), s.size(), 0x13EC8B7036160A1Bull)); };
	// The last dot decides where the extension starts, even inside a directory part. In
	// "dir.d/../../escape" that dot belongs to the second "..", which leaves "/escape", and
	// dropping the slash gives "escape".
	const struct { std::string path, extension; } cases[] = {
		{ "textures/wood.PNG", "PNG" },
		{ "C:\\scenes\\mesh.obj", "obj" },
		{ "noextension", "" },
		{ "archive.tar.gz", "gz" },
		{ "../../home/user/.bashrc", "bashrc" },
		{ "dir.d/../../escape", "escape" },            // the text after the last '.', its separators dropped
		{ "mesh.o b\xC3\xA9j", "obj" },                // blanks and non-ASCII bytes dropped
		{ "x.abcdefghijklmnopqrstuvwxyz0123", "abcdefghijklmnop" }, // at most 16
		{ "trailing.", "" },
	};
	for(const auto& c : cases)
	{
		const std::string name = ClientRenderThread::cacheFilenameForPath(c.path);
		// The dot is written even when nothing follows it: "noextension" and "trailing." both give
		// the hash and a bare dot.
		EXPECT_EQ(name, hash(c.path) + "." + c.extension) << c.path;
		EXPECT_EQ(name.find('/'), std::string::npos);
		EXPECT_EQ(name.find('\\'), std::string::npos);
	}
	// The empty path is a case of its own, with a fixed name instead of a hash.
	EXPECT_EQ(ClientRenderThread::cacheFilenameForPath(""), "empty");
	// Equal paths meet the same local file; others do not.
	EXPECT_NE(ClientRenderThread::cacheFilenameForPath("a/b.png"), ClientRenderThread::cacheFilenameForPath("a\\b.png"));
}


TEST_F(ClientDownloadTest, ACachedSceneIsAnsweredOneAndNothingIsRead)
{
	const std::string path = client->sceneFilePath(SCENE_KEY);
	EXPECT_EQ(path, dir.file("cache") + "/client_network_cache/1234567.vls");
	FileUtils::createDirsForPath(path);
	// The key was not computed from this text, so a hit rests on a file being present under the
	// key's name, not on its contents.
	FileUtils::writeEntireFile(path, std::string("<scene>cached</scene>"));

	// Neither of the two real answers (1 for present, 0 for missing), so a script that never got
	// one is noticed.
	int32_t answer = -1;
	ScriptedMaster master([&](MySocket& s) {
		answer = s.readInt32();
		s.writeInt32(SENTINEL);
	});
	EXPECT_EQ(client->receiveScene(master.node(), SCENE_KEY), path);
	EXPECT_EQ(master.node().readInt32(), SENTINEL); // the node read nothing after its answer
	// Join before looking at answer, which the script's thread writes.
	master.finish();
	EXPECT_EQ(answer, 1);
	EXPECT_EQ(FileUtils::readEntireFile(path), "<scene>cached</scene>");
	EXPECT_TRUE(sink.logHas("Scene already present on slave.\n"));
}


TEST_F(ClientDownloadTest, AMissingSceneLandsWholeUnderItsKey)
{
	// 3 * 1048576 + 17 = 3145745 bytes, the size the log line below must show. The odd 17 leaves a
	// last piece that is not full.
	std::string scene(3 * 1024 * 1024 + 17, 'x'); // several pieces on the way to disk
	// The pattern repeats every 26 bytes, and no power of two is a multiple of 26. Pieces of such
	// a size therefore start at different letters, and two neighbours written in the wrong order
	// would show.
	for(size_t i = 0; i < scene.size(); ++i)
		scene[i] = (char)('a' + i % 26);

	int32_t answer = -1;
	ScriptedMaster master([&](MySocket& s) {
		answer = s.readInt32();
		// The master sends the 64-bit size and the bytes after reading a 0. The sentinel behind
		// them shows that the node took exactly the announced number of bytes.
		s.writeUInt64(scene.size());
		s.writeData(scene.data(), scene.size());
		s.writeInt32(SENTINEL);
	});
	const std::string path = client->receiveScene(master.node(), SCENE_KEY);
	EXPECT_EQ(master.node().readInt32(), SENTINEL);
	master.finish();
	EXPECT_EQ(answer, 0);
	EXPECT_EQ(path, client->sceneFilePath(SCENE_KEY));
	// Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 3 MB.
	EXPECT_TRUE(FileUtils::readEntireFile(path) == scene);
	EXPECT_EQ(entries(cacheDir), std::vector<std::string>{ "1234567.vls" }); // no temporary file left
	const std::vector<std::string> log = sink.log();
	const std::vector<std::string> expected = { "Transferring scene from master (3145745 B)...\n", "\tDone.\n",
		"Saving scene to '" + path + "'...\n", "\tDone.\n" };
	EXPECT_EQ(log, expected);
}


// Announcements a node cannot take end the connection before anything is written, and a
// transfer cut short leaves no file a later connection would trust.
TEST_F(ClientDownloadTest, BadScenesAreRefusedAndLeaveNothing)
{
	// Each message is the start of the expected text. The disk case stops at "only " because what
	// follows depends on the machine; 1 << 62 is the 4611686018427387904 in it.
	const struct
	{
		const char* what;
		uint64_t size;
		size_t sent;
		std::string message;
	} cases[] = {
		{ "empty", 0, 0, "Invalid scene_file_size" },
		{ "beyond the disk", 1ull << 62, 0, "Refusing the scene of 4611686018427387904 B: only " },
		{ "cut short", 100000, 1000, "Connection Closed." },
	};
	for(const auto& c : cases)
	{
		ScriptedMaster master([&](MySocket& s) {
			s.readInt32();
			s.writeUInt64(c.size);
			// Sends fewer bytes than announced: 1000 of 100000 in the last case, none in the
			// others. The shutdown after it ends the node's wait for the rest.
			const std::string part(c.sent, 'p');
			s.writeData(part.data(), part.size());
			s.ungracefulShutdown();
		});
		const std::string message = messageOf<Veltra::Exception>([&] { client->receiveScene(master.node(), SCENE_KEY); });
		// substr cuts to the shorter length, so a message shorter than the expected start fails
		// the comparison instead of throwing.
		EXPECT_EQ(message.substr(0, c.message.size()), c.message) << c.what << ": " << message;
		master.finish();
		// The cases share one key and one folder. A file left by one case would be taken for a
		// cached scene in the next.
		EXPECT_FALSE(FileUtils::fileExists(client->sceneFilePath(SCENE_KEY))) << c.what;
		EXPECT_TRUE(entries(cacheDir).empty()) << c.what;
	}
}


// The request names every path with the local copy's flag and checksum, and goes out whole
// before the master answers (the script reads all of it first).
TEST_F(ClientDownloadTest, TheRequestCarriesLocalCopiesAndEveryPathGetsItsLocalName)
{
	// One path for each state: an unchanged copy, an outdated copy, an empty copy, and no copy at
	// all.
	const std::vector<std::string> paths = { "/m/a.png", "/m/b.obj", "/m/empty.ply", "/m/new.exr" };
	writeLocal("/m/a.png", "a bytes");
	writeLocal("/m/b.obj", "old b");
	writeLocal("/m/empty.ply", ""); // no checksum: announced as no copy

	std::vector<FileRequestEntry> request;
	ScriptedMaster master([&](MySocket& s) {
		if(s.readInt32() != GET_FILES)
			throw Veltra::Exception("no get-files request");
		request = readGetFilesRequestBody(s);
		// Answers carry no path. The node matches them to its request by position, so they must
		// follow the order of the paths above.
		s.writeUInt32(FILE_UP_TO_DATE);
		s.writeUInt32(FILE_FOLLOWS);
		s.writeUInt64(5);
		s.writeData("new b", 5);
		s.writeUInt32(FILE_FOLLOWS);
		s.writeUInt64(3);
		s.writeData("ply", 3);
		s.writeUInt32(FILE_NOT_READABLE);
		s.writeInt32(SENTINEL);
	});
	PathMapping mapping;
	client->GetFiles(master.node(), paths, mapping, cacheDir);
	EXPECT_EQ(master.node().readInt32(), SENTINEL);
	master.finish();
	EXPECT_EQ(master.failure, "");

	// An ASSERT, since the lines below index four entries.
	ASSERT_EQ(request.size(), 4u);
	for(size_t i = 0; i < 4; ++i)
		EXPECT_EQ(request[i].path, paths[i]);
	EXPECT_EQ(request[0].hasCopy, 1u);
	// The checksum is XXH64 over the file's bytes with seed 1, a different seed from the one used
	// for cache names.
	EXPECT_EQ(request[0].checksum, XXH64("a bytes", 7, 1));
	EXPECT_EQ(request[1].hasCopy, 1u);
	EXPECT_EQ(request[1].checksum, XXH64("old b", 5, 1));
	for(size_t i : { 2, 3 })
	{
		EXPECT_EQ(request[i].hasCopy, 0u);
		EXPECT_EQ(request[i].checksum, 0u);
	}

	EXPECT_EQ(FileUtils::readEntireFile(local("/m/a.png")), "a bytes");
	EXPECT_EQ(FileUtils::readEntireFile(local("/m/b.obj")), "new b");
	EXPECT_EQ(FileUtils::readEntireFile(local("/m/empty.ply")), "ply");
	EXPECT_FALSE(FileUtils::fileExists(local("/m/new.exr")));
	// The mapping covers even the path the master could not read, so /m/new.exr is mapped to a
	// local name although no file exists there.
	for(const std::string& p : paths)
		EXPECT_EQ(PathMapping::getNewPath(mapping, Veltra::String(p)).str(), local(p)) << p;

	const std::vector<std::string> expected = {
		"Downloading dependencies.  num files to get: 4\n",
		"\tFile '/m/a.png' is up-to-date.\n",
		"\tDownloading file '/m/b.obj', size: 5 B\n", "\t\tDone.\n",
		"\tDownloading file '/m/empty.ply', size: 3 B\n", "\t\tDone.\n",
		"\tWarning: Server could not open file '/m/new.exr' for reading, can't download.\n",
		"Done downloading node dependencies.\n" };
	EXPECT_EQ(sink.log(), expected);
}


// Each answer on its own after a file the master sends: what it leaves and what it raises.
TEST_F(ClientDownloadTest, EachAnswerGivesItsOutcome)
{
	const std::string first = "/m/first.png", second = "/m/second.png";
	// A case plays one answer for the second path. A size of 0 is accepted here and leaves an
	// empty file, replacing the older copy, whereas a scene of size 0 is refused.
	const struct
	{
		const char* what;
		std::function<void(MySocket&)> answer;
		std::string older;     // local copy of second before the exchange ("" none)
		std::string message;   // exception text, empty for none
		std::string line;      // a log line the answer posts
		bool second_exists;
		std::string second_contents;
	} cases[] = {
		{ "sent", [](MySocket& s) { s.writeUInt32(FILE_FOLLOWS); s.writeUInt64(4); s.writeData("data", 4); }, "", "",
			"\tDownloading file '/m/second.png', size: 4 B\n", true, "data" },
		{ "sent empty over an older file", [](MySocket& s) { s.writeUInt32(FILE_FOLLOWS); s.writeUInt64(0); }, "older", "",
			"\tDownloading file '/m/second.png', size: 0 B\n", true, "" },
		{ "up to date", [](MySocket& s) { s.writeUInt32(FILE_UP_TO_DATE); }, "kept", "", "\tFile '/m/second.png' is up-to-date.\n", true, "kept" },
		{ "not readable", [](MySocket& s) { s.writeUInt32(FILE_NOT_READABLE); }, "", "",
			"\tWarning: Server could not open file '/m/second.png' for reading, can't download.\n", false, "" },
		{ "denied", [](MySocket& s) { s.writeUInt32(FILE_NOT_SERVED); }, "", "Server denied access to file '/m/second.png'.", "", false, "" },
		{ "unknown", [](MySocket& s) { s.writeUInt32(7); }, "", "GetFiles: Unknown protocol message 7", "", false, "" },
		{ "beyond the disk", [](MySocket& s) { s.writeUInt32(FILE_FOLLOWS); s.writeUInt64(1ull << 62); }, "",
			"Refusing the file '/m/second.png' of 4611686018427387904 B: only ", "", false, "" },
	};
	for(const auto& c : cases)
	{
		// Drops the previous case's files. Otherwise a second.png left by "sent" would still be
		// there for "not readable", which expects none.
		std::filesystem::remove_all(cacheDir);
		// Lines of an earlier case must not satisfy this one's logHas.
		sink.messages.clear();
		if(!c.older.empty())
			writeLocal(second, c.older);

		ScriptedMaster master([&](MySocket& s) {
			s.readInt32();
			readGetFilesRequestBody(s);
			// The first path is always sent in full, so the answer under test arrives with one
			// finished file already in the folder.
			s.writeUInt32(FILE_FOLLOWS);
			s.writeUInt64(5);
			s.writeData("first", 5);
			c.answer(s);
		});
		PathMapping mapping;
		// Returns the exception's text, or the no_exception marker when GetFiles returned
		// normally.
		const std::string message = messageOf<Veltra::Exception>([&] { client->GetFiles(master.node(), { first, second }, mapping, cacheDir); });
		master.finish();

		if(c.message.empty())
		{
			EXPECT_EQ(message, TestUtils::no_exception) << c.what;
		}
		else
		{
			EXPECT_EQ(message.substr(0, c.message.size()), c.message) << c.what << ": " << message;
		}
		if(!c.line.empty())
		{
			EXPECT_TRUE(sink.logHas(c.line)) << c.what;
		}
		EXPECT_EQ(FileUtils::readEntireFile(local(first)), "first") << c.what; // earlier files stay
		EXPECT_EQ(FileUtils::fileExists(local(second)), c.second_exists) << c.what;
		if(c.second_exists)
		{
			EXPECT_EQ(FileUtils::readEntireFile(local(second)), c.second_contents) << c.what;
		}
		// Also holds for the cases that raise: no name with the temporary ".part" in it may stay
		// behind.
		for(const std::string& name : entries(cacheDir))
			EXPECT_EQ(name.find(".part"), std::string::npos) << c.what << ": " << name;
	}
}


// However the master spells a path, its file lands in the node's own folder.
TEST_F(ClientDownloadTest, PathsThatWouldLeaveTheFolderStayInIt)
{
	// Joined to the folder as they stand, "../../outside.sh" and "sub/../../../y.dll" would both
	// land in the temporary directory itself, two levels above the cache folder.
	const std::vector<std::string> paths = { "../../outside.sh", "/etc/cron.d/job", "..\\..\\x.bat", "sub/../../../y.dll" };
	ScriptedMaster master([&](MySocket& s) {
		s.readInt32();
		readGetFilesRequestBody(s);
		for(size_t i = 0; i < paths.size(); ++i)
		{
			s.writeUInt32(FILE_FOLLOWS);
			s.writeUInt64(3);
			s.writeData("bad", 3);
		}
	});
	PathMapping mapping;
	const std::string folder = dir.file("cache/client_network_cache");
	client->GetFiles(master.node(), paths, mapping, folder);
	master.finish();

	// As many files as paths: no two of the names collided and overwrote each other.
	EXPECT_EQ(entries(folder).size(), paths.size());
	for(const std::string& p : paths)
		EXPECT_EQ(FileUtils::getDirectory(PathMapping::getNewPath(mapping, Veltra::String(p)).str()), folder) << p;
	// Looks at both levels above the folder, where a path that climbed out would have left an
	// extra entry.
	EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{ "cache" }));
	EXPECT_EQ(entries(dir.file("cache")), (std::vector<std::string>{ "client_network_cache" }));
}


// Nodes of one update: their files requested once each, in byte order, in one exchange, then
// the nodes name the local copies. A node without files still makes the exchange.
TEST_F(ClientDownloadTest, NodeFilesAreRequestedSortedOnceAndNodesNameTheLocalCopies)
{
	const std::string scene_path = client->sceneFilePath(SCENE_KEY);
	std::vector<Veltra::SceneNodeRef> nodes;
	// Out of order and with a repeat, so the request shows both the sorting and the merging: b, a,
	// b must become a, b.
	for(const char* path : { "/m/b.png", "/m/a.png", "/m/b.png" })
	{
		Reference<Veltra::DiffuseMaterial> diffuse = new Veltra::DiffuseMaterial();
		diffuse->albedo = new Veltra::TextureWavelengthDependentParam(Veltra::Texture(Veltra::String(path)));
		nodes.push_back(new Veltra::SceneNodeMaterial(diffuse));
	}

	std::vector<std::vector<FileRequestEntry>> requests;
	ScriptedMaster master([&](MySocket& s) {
		// One round for each downloadNodeDependencies call below. The second request has no
		// entries, so the inner loop sends nothing.
		for(int exchange = 0; exchange < 2; ++exchange)
		{
			if(s.readInt32() != GET_FILES)
				throw Veltra::Exception("no get-files request");
			requests.push_back(readGetFilesRequestBody(s));
			for(size_t i = 0; i < requests.back().size(); ++i)
			{
				s.writeUInt32(FILE_FOLLOWS);
				s.writeUInt64(2);
				s.writeData("px", 2);
			}
		}
	});
	client->downloadNodeDependencies(master.node(), nodes, scene_path);
	// A camera names no files, yet the call must still send its request; without it the script
	// would wait in its second read until finish() cuts it off.
	client->downloadNodeDependencies(master.node(), { new Veltra::SceneNodeCamera() }, scene_path);
	master.finish();
	EXPECT_EQ(master.failure, "");

	ASSERT_EQ(requests.size(), 2u);
	ASSERT_EQ(requests[0].size(), 2u);
	EXPECT_EQ(requests[0][0].path, "/m/a.png");
	EXPECT_EQ(requests[0][1].path, "/m/b.png");
	EXPECT_TRUE(requests[1].empty());

	for(size_t i = 0; i < nodes.size(); ++i)
	{
		const Veltra::SceneNodeMaterial& node = static_cast<const Veltra::SceneNodeMaterial&>(*nodes[i]);
		const auto* param = dynamic_cast<const Veltra::TextureWavelengthDependentParam*>(
			static_cast<const Veltra::DiffuseMaterial&>(*node.material).albedo.getPointer());
		ASSERT_NE(param, nullptr);
		// Only the middle node named a.png; the outer two share a single local copy of b.png.
		EXPECT_EQ(param->texture.path.str(), local(i == 1 ? "/m/a.png" : "/m/b.png"));
	}
}


// Complex-IOR tables are files the scene needs: one beside the master's scene is fetched and
// named by its local copy; the program's own (nkdata/) is read from this node's copy, unfetched.
TEST_F(ClientDownloadTest, ComplexIORTablesAreFetchedUnlessTheProgramHoldsThem)
{
	const std::string scene_path = client->sceneFilePath(SCENE_KEY);
	const std::string own = FileUtils::join(programDir(), "nkdata/Au.nk");
	// With the program's own table missing, the test could not tell "held locally" from "not
	// found", so it stops here.
	ASSERT_TRUE(FileUtils::fileExists(own));
	std::vector<Veltra::SceneNodeRef> nodes;
	// Node 0 names the master's table, node 1 the program's; the checks at the end rely on this
	// order.
	for(const std::string& path : { std::string("/m/my_cu.nk"), own })
	{
		Reference<Veltra::PhongMaterial> phong = new Veltra::PhongMaterial();
		phong->nk_data = Veltra::String(path);
		nodes.push_back(new Veltra::SceneNodeMaterial(phong));
	}

	std::vector<FileRequestEntry> request;
	ScriptedMaster master([&](MySocket& s) {
		if(s.readInt32() != GET_FILES)
			throw Veltra::Exception("no get-files request");
		request = readGetFilesRequestBody(s);
		// Answers however many files were asked for. If the program's table were requested too,
		// the exchange would still finish and the size check below would report it.
		for(size_t i = 0; i < request.size(); ++i)
		{
			s.writeUInt32(FILE_FOLLOWS);
			s.writeUInt64(2);
			s.writeData("nk", 2);
		}
	});
	client->downloadNodeDependencies(master.node(), nodes, scene_path);
	master.finish();
	EXPECT_EQ(master.failure, "");

	ASSERT_EQ(request.size(), 1u);
	EXPECT_EQ(request[0].path, "/m/my_cu.nk");
	// Reads the path from the material after the download, when it may have been rewritten.
	const auto nkData = [&](size_t i) {
		return static_cast<const Veltra::PhongMaterial&>(*static_cast<const Veltra::SceneNodeMaterial&>(*nodes[i]).material).nk_data.str();
	};
	EXPECT_EQ(nkData(0), local("/m/my_cu.nk"));
	EXPECT_EQ(FileUtils::readEntireFile(local("/m/my_cu.nk")), "nk");
	// Same path as before the call: not turned into a name in the cache folder.
	EXPECT_EQ(nkData(1), own);
}


// A real master: the node connects, takes the scene by its key and the scene's mesh file,
// and loads the mesh from its own copy. A second connection finds both in its cache.
TEST_F(ClientDownloadTest, SceneAndFilesFromARealMasterAndTheCacheReusedOnReconnect)
{
	// Needed before the mesh node's OBJ file can be loaded, which the checks on local_mesh depend
	// on.
	installMeshFileLoader();

	// The master's scene: a model whose mesh is an OBJ file beside it.
	TestUtils::TempDir master_dir;
	const std::string obj_path = master_dir.file("models/quad.obj");
	FileUtils::createDirsForPath(obj_path);
	FileUtils::writeEntireFile(obj_path, std::string("v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nf 1 2 3 4\n"));
	Reference<Veltra::SceneNodeRoot> master_root = new Veltra::SceneNodeRoot();
	master_root->addNode(Veltra::SceneNodeRenderSettings::getDefaults());
	Reference<Veltra::SceneNodeCamera> camera = new Veltra::SceneNodeCamera();
	camera->keyframes.push_back(Veltra::KeyFrame());
	master_root->addNode(camera);
	master_root->addNode(new Veltra::SceneNodeTonemapping());
	Reference<Veltra::SceneNodeMesh> mesh = new Veltra::SceneNodeMesh();
	// The node carries just the path here; the geometry itself is loaded later, from the node's
	// downloaded copy.
	mesh->path = Veltra::String(obj_path);
	master_root->addNode(mesh);
	Reference<Veltra::SceneNodeModel> model = new Veltra::SceneNodeModel();
	model->geometry = mesh;
	model->keyframes.push_back(Veltra::KeyFrame());
	master_root->addNode(model);

	ListenerConfig config;
	// Port 0 lets the system pick a free one, so the test cannot clash with another program; the
	// chosen port is asked of the listener below.
	config.port = 0;
	BufferedPrintOutput master_log;
	// Fills in the scene's path, its key and the set of files the master may hand out. It must run
	// before the listener is created from this config.
	NonNetworkDriver::writeSceneToDisk(master_dir.file("cache"), *master_root, config.scenePath, config.sceneKey, config.servedFiles, master_log);
	ASSERT_EQ(config.servedFiles, std::set<std::string>{ obj_path });

	ThreadManager threads;
	Reference<ListenerThread> listener = new ListenerThread(config);
	threads.addThread(listener);
	// The port reads 0 until the listener's thread has opened its socket. The loop polls each
	// millisecond, for about a minute at least.
	for(int i = 0; i < 60000 && listener->getListeningPort() == 0; ++i)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	ASSERT_NE(listener->getListeningPort(), 0);

	for(int connection = 0; connection < 2; ++connection)
	{
		sink.messages.clear();
		MySocketRef s = new MySocket("127.0.0.1", listener->getListeningPort());
		// The opening exchange is done by hand, and its order is fixed: greeting and its echo,
		// version and its acceptance, then the node's name, after which the master sends the scene
		// information.
		s->writeInt32(HELLO);
		ASSERT_EQ(s->readInt32(), HELLO);
		s->writeInt32(PROTOCOL_VERSION);
		ASSERT_EQ(s->readInt32(), VERSION_ACCEPTED);
		writeString(*s, "test node");
		const SceneInformation info = readSceneInformation(*s);
		EXPECT_EQ(info.sceneKey, config.sceneKey);

		const std::string scene_path = client->receiveScene(*s, info.sceneKey);
		// The key is the checksum of the scene file, so equality proves the received or cached
		// copy is byte for byte what the master wrote, barring a hash collision.
		EXPECT_EQ(FileChecksum::fileChecksum(scene_path), config.sceneKey);
		SceneParser parser;
		// The parsed nodes still name the master's files. The download that follows must come
		// after this, as it takes its list of files from them and points them at the local copies.
		Reference<Veltra::SceneNodeRoot> root = parser.parseSceneFile(scene_path, FileUtils::getDirectory(scene_path), programDir(), "");
		// Passing the root alone is enough: the mesh beneath it is fetched as well, as the checks
		// below show.
		client->downloadNodeDependencies(*s, { Veltra::SceneNodeRef(root.getPointer()) }, scene_path);

		// The mesh node names the node's copy, loaded from it, and the model is bound to it.
		Veltra::SceneNodeMesh* local_mesh = nullptr;
		Veltra::SceneNodeModel* local_model = nullptr;
		// The scene was built with one mesh and one model, so finding them by type is unambiguous.
		for(auto& entry : root->getUIDTable())
		{
			if(entry.second->getNodeType() == Veltra::SceneNodeType_Mesh)
				local_mesh = static_cast<Veltra::SceneNodeMesh*>(entry.second.getPointer());
			if(entry.second->getNodeType() == Veltra::SceneNodeType_Model)
				local_model = static_cast<Veltra::SceneNodeModel*>(entry.second.getPointer());
		}
		ASSERT_NE(local_mesh, nullptr);
		ASSERT_NE(local_model, nullptr);
		EXPECT_EQ(local_mesh->path.str(), local(obj_path));
		ASSERT_TRUE(local_mesh->mesh.nonNull());
		EXPECT_FALSE(local_mesh->mesh->vert_positions.empty());
		EXPECT_EQ(local_model->geometry.getPointer(), local_mesh);
		EXPECT_EQ(FileUtils::readEntireFile(local(obj_path)), FileUtils::readEntireFile(obj_path));

		// First pass: both the scene and the OBJ file must cross the wire, with the sizes they
		// have on the master's disk. On the second pass the cache left by the first answers for
		// both.
		if(connection == 0)
		{
			EXPECT_TRUE(sink.logHas("Transferring scene from master (" + StringUtils::toString((uint64_t)FileUtils::readEntireFile(config.scenePath).size()) + " B)...\n"));
			EXPECT_TRUE(sink.logHas("\tDownloading file '" + obj_path + "', size: " +
				StringUtils::toString((uint64_t)FileUtils::readEntireFile(obj_path).size()) + " B\n"));
		}
		else
		{
			EXPECT_TRUE(sink.logHas("Scene already present on slave.\n"));
			EXPECT_TRUE(sink.logHas("\tFile '" + obj_path + "' is up-to-date.\n"));
		}
		s->ungracefulShutdown();
	}
	// Stops the listener while the networking is still up; TearDown destroys that afterwards.
	threads.killThreadsBlocking();
}
