#include "networking/RemoteListenerThread.h"

#include "networking/FakeNetworkClock.h"
#include "networking/NetworkProtocol.h"
#include "networking/Networking.h"
#include "networking/RemoteWorkerThread.h"
#include "sdk/SceneNodeMesh.h"
#include "core/FileUtils.h"
#include "core/Mutex.h"
#include "core/TestUtils.h"
#include "core/ThreadManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

using namespace NetworkProtocol;

namespace
{

// Long enough for a loaded machine; a wait only ends early when all goes well.
const double EVENT_BOUND_S = 30.0;

using TestUtils::waitUntil;

// What the GUI's sink would get, in order.
class RecordingSink : public ThreadMessageSink
{
public:
	void handleMessage(const ThreadMessageRef& msg) override { Lock l(mutex); messages.push_back(msg); }
	std::vector<ThreadMessageRef> get() { Lock l(mutex); return messages; }
	std::vector<std::string> logs()
	{
		std::vector<std::string> texts;
		for(const ThreadMessageRef& m : get())
			if(const LogMessage* log = dynamic_cast<const LogMessage*>(m.getPointer()))
				texts.push_back(log->msg);
		return texts;
	}
	size_t countLogs(const std::string& prefix)
	{
		size_t n = 0;
		for(const std::string& t : logs())
			n += t.compare(0, prefix.size(), prefix) == 0;
		return n;
	}
	template <class T> std::vector<Reference<T>> all()
	{
		std::vector<Reference<T>> found;
		for(const ThreadMessageRef& m : get())
			if(T* t = dynamic_cast<T*>(m.getPointer()))
				found.push_back(Reference<T>(t));
		return found;
	}

	Mutex mutex;
	std::vector<ThreadMessageRef> messages;
};

std::string meshElement(int uid, const std::string& path = "m.vlmesh")
{
	return "<mesh><uid>" + std::to_string(uid) + "</uid><name>m" + std::to_string(uid) + "</name><external><path>" + path +
		"</path></external></mesh>";
}

std::string wrapped(int uid) { return "<node_update>\n" + meshElement(uid) + "\n</node_update>\n"; }

std::string flags(const std::string& value) { return "<dirty_flags>" + value + "</dirty_flags>\n"; }

std::string update(const std::string& children) { return "<update>\n" + children + "</update>\n"; }

// The uid and dirty flags of each node.
std::vector<std::pair<uint32_t, uint32_t>> uidsAndFlags(const RemoteNodeUpdatedMessage& msg)
{
	std::vector<std::pair<uint32_t, uint32_t>> v;
	for(const Veltra::SceneNodeRef& n : msg.nodes)
		v.push_back({ n->getUID().value(), n->getDirtyFlags() });
	return v;
}

class RemoteListenerTest : public testing::Test
{
protected:
	void SetUp() override { Networking::createInstance(); }
	void TearDown() override
	{
		threads.killThreadsBlocking();
		Networking::destroyInstance();
	}

	int32_t start(const std::string& first_path = "", const std::string& third_path = "")
	{
		listener = new RemoteListenerThread(first_path, "unused", third_path, &sink, /*port=*/0);
		threads.addThread(listener);
		EXPECT_TRUE(waitUntil([&]() { return listener->getListeningPort() != 0; }));
		return listener->getListeningPort();
	}

	// A controller that sends a node-updates message of the given documents and closes; returns
	// the node message its worker posted.
	Reference<RemoteNodeUpdatedMessage> sendUpdates(int32_t port, const std::vector<std::string>& documents)
	{
		{
			MySocketRef controller = new MySocket("127.0.0.1", port);
			writeRemoteUpdates(*controller, documents);
		}
		EXPECT_TRUE(waitUntil([&]() { return sink.countLogs("Connection failed: ") > 0; }));
		const std::vector<Reference<RemoteNodeUpdatedMessage>> got = sink.all<RemoteNodeUpdatedMessage>();
		EXPECT_EQ(got.size(), 1u);
		return got.empty() ? Reference<RemoteNodeUpdatedMessage>() : got[0];
	}

	FakeNetworkClock clock; // lent to the listener by the tests of its retries
	RecordingSink sink;
	ThreadManager threads;
	Reference<RemoteListenerThread> listener;
};

} // namespace


TEST_F(RemoteListenerTest, MessagesOfOneConnectionInOrder)
{
	const int32_t port = start();
	{
		MySocketRef controller = new MySocket("127.0.0.1", port);
		writeRemoteUpdates(*controller, { update(wrapped(1) + flags("5") + wrapped(2) + wrapped(3)), update(wrapped(4)) });
		writeResourceInvalidated(*controller, "textures/wood.png");
		controller->writeInt32(NO_OP);
		controller->writeInt32(4242); // no payload is read for it, so the next message still decodes
		controller->writeInt32(DISCONNECT);
		// Closed here.
	}
	ASSERT_TRUE(waitUntil([&]() { return sink.countLogs("Connection failed: ") > 0; }));

	const std::vector<ThreadMessageRef> got = sink.get();
	ASSERT_EQ(got.size(), 4u);
	const RemoteNodeUpdatedMessage* nodes = dynamic_cast<const RemoteNodeUpdatedMessage*>(got[0].getPointer());
	ASSERT_NE(nodes, nullptr);
	EXPECT_EQ(nodes->debugName(), "RemoteNodeUpdatedMessage");
	// Document order; a node before any dirty_flags element has 0; each document starts again at 0.
	EXPECT_EQ(uidsAndFlags(*nodes), (std::vector<std::pair<uint32_t, uint32_t>>{ { 1, 0 }, { 2, 5 }, { 3, 5 }, { 4, 0 } }));
	const RemoteResourceInvalidatedMessage* resource = dynamic_cast<const RemoteResourceInvalidatedMessage*>(got[1].getPointer());
	ASSERT_NE(resource, nullptr);
	EXPECT_EQ(resource->path, "textures/wood.png");
	EXPECT_EQ(resource->debugName(), "RemoteResourceInvalidatedMessage");
	EXPECT_EQ(sink.logs(), (std::vector<std::string>{ "Received Disconnect message.\n", "Connection failed: Connection Closed.\n" }));
}


TEST_F(RemoteListenerTest, EmptyUpdatePostsNoNodes)
{
	const int32_t port = start();
	const Reference<RemoteNodeUpdatedMessage> msg = sendUpdates(port, {});
	ASSERT_TRUE(msg.nonNull());
	EXPECT_TRUE(msg->nodes.empty());
}


// Each bad document loses its own nodes (those read before its fault stay), with one line on
// the console and one in the sink; the next document of the message is read.
TEST_F(RemoteListenerTest, BadDocumentsLoseOnlyThemselves)
{
	struct Bad { const char* name; std::string document; std::string error; };
	const std::vector<Bad> bad{
		{ "broken XML", "<update><node_update><mesh></node_update>", "Error parsing XML" },
		{ "no element", "", "doc.first_child() was NULL" },
		{ "text only", "just text", "doc.first_child() was NULL" },
		{ "flags not a number", update(wrapped(50) + flags("five") + wrapped(51)),
			"Invalid dirty_flags: Failed to convert 'five' to an uint64: Invalid character 'e'" },
		{ "unknown element", update("<node_update><no_such_node/></node_update>" + wrapped(60)), "Unknown scene element 'no_such_node'." },
	};
	std::vector<std::string> documents{ update(wrapped(1)) };
	for(size_t i = 0; i < bad.size(); ++i)
	{
		documents.push_back(bad[i].document);
		documents.push_back(update(flags("7") + wrapped(2 + (int)i)));
	}
	const int32_t port = start();
	testing::internal::CaptureStdout();
	const Reference<RemoteNodeUpdatedMessage> msg = sendUpdates(port, documents);
	const std::string console = testing::internal::GetCapturedStdout();
	ASSERT_TRUE(msg.nonNull());

	EXPECT_EQ(uidsAndFlags(*msg), (std::vector<std::pair<uint32_t, uint32_t>>{
		{ 1, 0 }, { 2, 7 }, { 3, 7 }, { 4, 7 }, { 50, 0 }, { 5, 7 }, { 6, 7 } }));
	for(const Bad& b : bad)
	{
		const size_t expected = (size_t)std::count_if(bad.begin(), bad.end(), [&](const Bad& o) { return o.error == b.error; });
		EXPECT_EQ(sink.countLogs(b.error + "\n"), expected) << b.name;
		size_t on_console = 0;
		for(size_t at = console.find(b.error + "\n"); at != std::string::npos; at = console.find(b.error + "\n", at + 1))
			++on_console;
		EXPECT_EQ(on_console, expected) << b.name << "\n" << console;
	}
	EXPECT_EQ(sink.logs().size(), bad.size() + 1); // and the closing line
}


// Relative file paths resolve against the directory of the third path, then the first path.
TEST_F(RemoteListenerTest, RelativePathsResolveAgainstTheSceneDirectoryThenTheFirstPath)
{
	TestUtils::TempDir tmp;
	const std::string scene_dir = tmp.file("scene"), first = tmp.file("program");
	FileUtils::createDir(scene_dir);
	FileUtils::createDir(first);
	for(const std::string& f : { scene_dir + "/both.vlmesh", first + "/both.vlmesh", scene_dir + "/scene_only.vlmesh",
			first + "/first_only.vlmesh" })
		FileUtils::writeEntireFile(f, std::string("x"));

	struct Case { std::string third; std::string file; std::string expected; };
	const std::vector<Case> cases{
		{ scene_dir + "/shown.vls", "both.vlmesh", scene_dir + "/both.vlmesh" },
		{ scene_dir + "/shown.vls", "first_only.vlmesh", first + "/first_only.vlmesh" },
		{ "", "first_only.vlmesh", first + "/first_only.vlmesh" },
		{ "", "scene_only.vlmesh", "scene_only.vlmesh" }, // no scene directory: kept as written
	};
	for(const Case& c : cases)
	{
		threads.killThreadsBlocking();
		sink.messages.clear();
		const int32_t port = start(first, c.third);
		const Reference<RemoteNodeUpdatedMessage> msg =
			sendUpdates(port, { update("<node_update>" + meshElement(9, c.file) + "</node_update>") });
		ASSERT_TRUE(msg.nonNull());
		ASSERT_EQ(msg->nodes.size(), 1u) << c.third << " " << c.file;
		const Veltra::SceneNodeMesh* mesh = dynamic_cast<const Veltra::SceneNodeMesh*>(msg->nodes[0].getPointer());
		ASSERT_NE(mesh, nullptr);
		EXPECT_EQ(mesh->path.str(), c.expected) << c.third << " " << c.file;
	}
}


TEST_F(RemoteListenerTest, OverlongResourcePathEndsOnlyItsWorker)
{
	const int32_t port = start();
	MySocketRef staying = new MySocket("127.0.0.1", port);
	{
		MySocketRef bad = new MySocket("127.0.0.1", port);
		writeResourceInvalidated(*bad, std::string(MAX_RESOURCE_PATH_LENGTH + 1, 'p'));
		ASSERT_TRUE(waitUntil([&]() { return sink.countLogs("Connection failed: ") > 0; }));
	}
	EXPECT_EQ(sink.logs(), (std::vector<std::string>{ "Connection failed: String too long\n" }));
	EXPECT_TRUE(sink.all<RemoteResourceInvalidatedMessage>().empty());

	// The other controller's worker still reads, and a path of the limit itself passes.
	writeResourceInvalidated(*staying, std::string(MAX_RESOURCE_PATH_LENGTH, 'q'));
	ASSERT_TRUE(waitUntil([&]() { return sink.all<RemoteResourceInvalidatedMessage>().size() == 1; }));
	EXPECT_EQ(sink.all<RemoteResourceInvalidatedMessage>()[0]->path.size(), MAX_RESOURCE_PATH_LENGTH);
	staying->ungracefulShutdown();
}


TEST_F(RemoteListenerTest, KillEndsTheListenerAndWorkersBlockedInReads)
{
	const int32_t port = start();
	MySocketRef a = new MySocket("127.0.0.1", port);
	MySocketRef b = new MySocket("127.0.0.1", port);
	// Both workers run (and wait in a read) once each has passed on a message.
	writeResourceInvalidated(*a, "a");
	writeResourceInvalidated(*b, "b");
	ASSERT_TRUE(waitUntil([&]() { return sink.all<RemoteResourceInvalidatedMessage>().size() == 2; }));

	// The controllers stay connected: only closing the sockets ends the reads.
	std::future<void> killed = std::async(std::launch::async, [&]() { threads.killThreadsBlocking(); });
	ASSERT_EQ(killed.wait_for(std::chrono::duration<double>(EVENT_BOUND_S)), std::future_status::ready);
	EXPECT_EQ(threads.getNumThreads(), 0u);
	EXPECT_EQ(sink.countLogs("Connection failed: "), 2u);
	a->ungracefulShutdown();
	b->ungracefulShutdown();
}


// Each retry pauses half a second of the test's clock, which each pause moves on.
TEST_F(RemoteListenerTest, HeldPortIsRetriedSilentlyForAMinute)
{
	MySocketRef held = new MySocket();
	held->bindAndListen(0, "127.0.0.1");
	clock.advanceOnWait = true;
	testing::internal::CaptureStdout();
	listener = new RemoteListenerThread("", "", "", &sink, held->getLocalPort(), "127.0.0.1", &clock);
	threads.addThread(listener);
	const bool ended = waitUntil([&]() { return threads.getNumThreads() == 0; });
	const std::string console = testing::internal::GetCapturedStdout();
	ASSERT_TRUE(ended);
	held->ungracefulShutdown();

	EXPECT_EQ(console, "RemoteListenerThread::doRun()\n");
	EXPECT_TRUE(sink.get().empty());
	EXPECT_EQ(listener->getListeningPort(), 0);
	EXPECT_EQ(clock.now(), 60.5); // 121 tries, half a second apart
}


TEST_F(RemoteListenerTest, KillWhileRetryingEndsTheListener)
{
	MySocketRef held = new MySocket();
	held->bindAndListen(0, "127.0.0.1");
	// The clock stands still: only the kill can end the retries.
	listener = new RemoteListenerThread("", "", "", &sink, held->getLocalPort(), "127.0.0.1", &clock);
	threads.addThread(listener);
	ASSERT_TRUE(clock.awaitWaits(2));
	std::future<void> killed = std::async(std::launch::async, [&]() { threads.killThreadsBlocking(); });
	ASSERT_EQ(killed.wait_for(std::chrono::duration<double>(EVENT_BOUND_S)), std::future_status::ready);
	EXPECT_EQ(listener->getListeningPort(), 0);
	held->ungracefulShutdown();
}


// Loopback by default: another address of this machine (127.0.0.2) is refused; the setting's
// "::" takes every address.
TEST_F(RemoteListenerTest, ListensOnTheGivenAddressOnly)
{
	for(const std::string address : { "127.0.0.1", "::" })
	{
		listener = new RemoteListenerThread("", "", "", &sink, /*port=*/0, address);
		threads.addThread(listener);
		ASSERT_TRUE(waitUntil([&]() { return listener->getListeningPort() != 0; }));
		bool connected = false;
		try
		{
			MySocketRef controller = new MySocket("127.0.0.2", listener->getListeningPort());
			connected = true;
			controller->ungracefulShutdown();
		}
		catch(MySocketExcep&)
		{}
		EXPECT_EQ(connected, address == "::") << address;
		threads.killThreadsBlocking();
	}
}
