#include "networking/NetworkProtocol.h"

#include "networking/LoopbackConnection.h"
#include "networking/Networking.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <vector>

using namespace NetworkProtocol;

namespace
{

class NetworkProtocolTest : public testing::Test
{
protected:
	void SetUp() override { Networking::createInstance(); }
	void TearDown() override { Networking::destroyInstance(); }
};

// Writes on another thread, so messages larger than the socket buffers cannot stall the test.
void exchange(LoopbackConnection& c, const std::function<void(MySocket&)>& write, const std::function<void(MySocket&)>& read)
{
	std::future<void> writer = std::async(std::launch::async, [&]() { write(*c.client); });
	read(*c.server);
	writer.get();
}

std::vector<unsigned char> bytesOf(const std::function<void(MySocket&)>& write, size_t n)
{
	LoopbackConnection c;
	std::vector<unsigned char> v(n);
	exchange(c, write, [&](MySocket& s) { s.readData(v.data(), n); });
	return v;
}

// The text of the MySocketExcep (or other Exception) that read raises, "" when none.
std::string failureOf(const std::function<void(MySocket&)>& write, const std::function<void(MySocket&)>& read)
{
	LoopbackConnection c;
	std::string text;
	exchange(c, write, [&](MySocket& s) {
		try { read(s); }
		catch(Veltra::Exception& e) { text = e.what(); }
	});
	return text;
}

} // namespace


TEST_F(NetworkProtocolTest, VersionAnswers)
{
	EXPECT_EQ(versionAnswer(16), 0);
	EXPECT_EQ(versionAnswer(15), 1);
	EXPECT_EQ(versionAnswer(-5), 1);
	EXPECT_EQ(versionAnswer(17), 2);
}


TEST_F(NetworkProtocolTest, MessagesRoundTrip)
{
	LoopbackConnection c;

	const SceneInformation info{ 0x0123456789ABCDEFull, 42, -7 };
	exchange(c, [&](MySocket& s) { writeSceneInformation(s, info); }, [&](MySocket& s) {
		const SceneInformation got = readSceneInformation(s);
		EXPECT_EQ(got.sceneKey, info.sceneKey);
		EXPECT_EQ(got.sceneSequenceNumber, info.sceneSequenceNumber);
		EXPECT_EQ(got.renderSeed, info.renderSeed);
	});

	const std::vector<FileRequestEntry> entries{ { "a/b.png", 1, 99 }, { "", 0, 0 }, { std::string(MAX_PATH_LENGTH, 'x'), 7, ~0ull } };
	exchange(c, [&](MySocket& s) { writeGetFilesRequest(s, entries); writeGetFilesRequest(s, {}); }, [&](MySocket& s) {
		ASSERT_EQ(s.readInt32(), GET_FILES);
		const std::vector<FileRequestEntry> got = readGetFilesRequestBody(s);
		ASSERT_EQ(got.size(), entries.size());
		for(size_t i = 0; i < got.size(); ++i)
		{
			EXPECT_EQ(got[i].path, entries[i].path);
			EXPECT_EQ(got[i].hasCopy, entries[i].hasCopy);
			EXPECT_EQ(got[i].checksum, entries[i].checksum);
		}
		ASSERT_EQ(s.readInt32(), GET_FILES);
		EXPECT_TRUE(readGetFilesRequestBody(s).empty());
	});

	UpdateBatch batch;
	batch.sceneSequenceNumber = 3;
	batch.documents = { "<update>\n</update>\n", "", std::string(MAX_DOCUMENT_LENGTH, 'd') };
	exchange(c, [&](MySocket& s) { writeUpdateBatch(s, batch); }, [&](MySocket& s) {
		ASSERT_EQ(s.readInt32(), NODE_UPDATES);
		const UpdateBatch got = readUpdateBatchBody(s);
		EXPECT_EQ(got.sceneSequenceNumber, 3u);
		EXPECT_EQ(got.documents, batch.documents);
	});

	const FrameHeader with_data{ 5, 0, 1ull << 40 };
	const FrameHeader empty{ 0, 0, 123 }; // the number is not sent without samples
	const FrameSizes sizes{ 2, 3, 4, 5, 1 };
	exchange(c, [&](MySocket& s) { writeFrameHeader(s, with_data); writeFrameSizes(s, sizes); writeFrameHeader(s, empty); s.writeInt32(77); },
		[&](MySocket& s) {
		const FrameHeader got = readFrameHeader(s);
		EXPECT_EQ(got.frontSamples, 5u);
		EXPECT_EQ(got.regionSamples, 0u);
		EXPECT_EQ(got.sceneSequenceNumber, 1ull << 40);
		const FrameSizes got_sizes = readFrameSizes(s);
		EXPECT_EQ(got_sizes.width, 3u);
		EXPECT_EQ(got_sizes.height, 4u);
		EXPECT_EQ(got_sizes.stride, 5u);
		EXPECT_EQ(got_sizes.hasRegion, 1u);
		const FrameHeader got_empty = readFrameHeader(s);
		EXPECT_FALSE(got_empty.hasData());
		EXPECT_EQ(got_empty.sceneSequenceNumber, 0u);
		EXPECT_EQ(s.readInt32(), 77); // nothing more was sent for the empty frame
	});

	exchange(c, [&](MySocket& s) { writeRemoteUpdates(s, { "x", "yz" }); writeResourceInvalidated(s, "tex/a.png"); }, [&](MySocket& s) {
		ASSERT_EQ(s.readInt32(), NODE_UPDATES);
		ASSERT_EQ(readRemoteUpdateCount(s), 2u);
		EXPECT_EQ(readRemoteUpdateItem(s), "x");
		EXPECT_EQ(readRemoteUpdateItem(s), "yz");
		ASSERT_EQ(s.readInt32(), RESOURCE_INVALIDATED);
		EXPECT_EQ(readResourceInvalidatedBody(s), "tex/a.png");
	});
}


TEST_F(NetworkProtocolTest, WireBytes)
{
	// Integers big-endian, a uint64 low half first, strings NUL-terminated.
	EXPECT_EQ(bytesOf([](MySocket& s) { writeSceneInformation(s, { 1, 0x100000002ull, 3 }); }, 20),
		(std::vector<unsigned char>{ 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 3 }));
	EXPECT_EQ(bytesOf([](MySocket& s) { writeGetFilesRequest(s, { { "ab", 1, 2 } }); }, 19),
		(std::vector<unsigned char>{ 0, 0, 0x0B, 0xBE, 0, 0, 0, 1, 'a', 'b', 0, 0, 0, 0, 1, 0, 0, 0, 2 }));
	EXPECT_EQ(bytesOf([](MySocket& s) { writeFrameHeader(s, {}); }, 20),
		(std::vector<unsigned char>{ 0, 0, 0x0B, 0xBA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
}


// What a peer announces is refused above its limit, before anything is sized by it.
TEST_F(NetworkProtocolTest, PeerAnnouncedLimits)
{
	struct Case
	{
		const char* name;
		std::function<void(MySocket&)> write;
		std::function<void(MySocket&)> read;
		std::string expected;
	};
	const auto readGetFiles = [](MySocket& s) { s.readInt32(); readGetFilesRequestBody(s); };
	const auto readUpdates = [](MySocket& s) { s.readInt32(); readUpdateBatchBody(s); };
	const std::vector<Case> cases{
		{ "path one over", [](MySocket& s) { writeGetFilesRequest(s, { { std::string(MAX_PATH_LENGTH + 1, 'p'), 0, 0 } }); }, readGetFiles,
			"String too long" },
		{ "entry count", [](MySocket& s) { s.writeInt32(GET_FILES); s.writeUInt32(MAX_FILE_REQUEST_ENTRIES + 1); }, readGetFiles,
			"Get-files entry count too large: 100001 (at most 100000)" },
		// Paths of at most the length each, but more of them than a request may hold together: the
		// reader stops (and closes) once past the bound, so the writer's failure is expected.
		{ "request path bytes", [](MySocket& s) {
				try { writeGetFilesRequest(s, std::vector<FileRequestEntry>(MAX_FILE_REQUEST_PATH_BYTES / MAX_PATH_LENGTH + 1, { std::string(MAX_PATH_LENGTH, 'p'), 0, 0 })); }
				catch(MySocketExcep&) {}
			},
			[&](MySocket& s) {
				try { readGetFiles(s); }
				catch(MySocketExcep&) { s.ungracefulShutdown(); throw; }
			},
			"Get-files request too large: its paths exceed 16777216 bytes." },
		{ "document count", [](MySocket& s) { s.writeInt32(NODE_UPDATES); s.writeUInt64(1); s.writeUInt64(1ull << 40); }, readUpdates,
			"Update document count too large: 1099511627776 (at most 1000000)" },
		{ "document one over", [](MySocket& s) { writeUpdateBatch(s, { 1, { std::string(MAX_DOCUMENT_LENGTH + 1, 'd') } }); }, readUpdates,
			"String too long" },
		{ "remote document count", [](MySocket& s) { s.writeUInt64(MAX_REMOTE_UPDATE_DOCUMENTS + 1); },
			[](MySocket& s) { readRemoteUpdateCount(s); }, "Update document count too large: 100001 (at most 100000)" },
		{ "frame code", [](MySocket& s) { s.writeInt32(3006); }, [](MySocket& s) { readFrameHeader(s); },
			"Invalid message, expected frameTransferMessage" },
		{ "frame version", [](MySocket& s) { writeFrameSizes(s, { 3, 1, 1, 1, 0 }); }, [](MySocket& s) { readFrameSizes(s); },
			"Unhandled render channels network serialisation version 3, expected 2." },
	};
	for(const Case& c : cases)
		EXPECT_EQ(failureOf(c.write, c.read), c.expected) << c.name;
}


TEST_F(NetworkProtocolTest, FrameFloatCountBound)
{
	EXPECT_EQ(FrameSizes({ 2, 4, 3, 5, 0 }).floatsPerArray(60), 60u);
	EXPECT_EQ(FrameSizes({ 2, 0, 3, 5, 0 }).floatsPerArray(0), 0u);
	EXPECT_EQ(FrameSizes({ 2, 4, 3, 0, 0 }).floatsPerArray(0), 0u);
	EXPECT_THROW(FrameSizes({ 2, 4, 3, 5, 0 }).floatsPerArray(59), MySocketExcep);
	// 10^6 x 10^6 pixels of 2^32-1 floats: no overflow lets it pass.
	EXPECT_THROW(FrameSizes({ 2, 1000000, 1000000, 0xFFFFFFFFu, 0 }).floatsPerArray(1ull << 40), MySocketExcep);
	EXPECT_THROW(FrameSizes({ 2, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0 }).floatsPerArray(~0ull), MySocketExcep);
}


// Both ends prove the secret: the same secret passes on both sides; another one fails on both
// (the master answers a wrong node with nothing, so the node cannot test guesses against it).
// A master that answers with bytes of its own choosing does not pass for one holding the secret.
TEST_F(NetworkProtocolTest, SecretProofs)
{
	struct Case { std::string node, master; bool accepted; std::string nodeFailure; };
	const std::vector<Case> cases{
		{ "s3cret", "s3cret", true, "" },
		{ std::string("a\0b", 3), std::string("a\0b", 3), true, "" },
		{ "s3cret", "s3cret ", false, "The render master refused the network secret." },
		{ "S3cret", "s3cret", false, "The render master refused the network secret." },
	};
	for(const Case& c : cases)
	{
		LoopbackConnection conn;
		bool accepted = false;
		std::string node_failure;
		std::future<void> node = std::async(std::launch::async, [&]() {
			try { proveSecretAsNode(*conn.client, c.node); }
			catch(MySocketExcep& e) { node_failure = e.what(); }
		});
		EXPECT_EQ(conn.server->readInt32(), SECRET_HELLO);
		accepted = proveSecretAsMaster(*conn.server, c.master);
		if(!accepted)
			conn.server->ungracefulShutdown();
		node.get();
		EXPECT_EQ(accepted, c.accepted) << c.master;
		EXPECT_EQ(node_failure, c.nodeFailure) << c.master;
	}

	// A false master echoes challenges and sends an answer of its own.
	LoopbackConnection conn;
	std::string node_failure;
	std::future<void> node = std::async(std::launch::async, [&]() {
		try { proveSecretAsNode(*conn.client, "s3cret"); }
		catch(MySocketExcep& e) { node_failure = e.what(); }
	});
	EXPECT_EQ(conn.server->readInt32(), SECRET_HELLO);
	std::vector<unsigned char> challenge(SECRET_CHALLENGE_BYTES), answer(32);
	conn.server->readData(challenge.data(), challenge.size());
	conn.server->writeData(challenge.data(), challenge.size());
	conn.server->readData(answer.data(), answer.size());
	conn.server->writeData(answer.data(), answer.size()); // the node's own answer back
	node.get();
	EXPECT_EQ(node_failure, "The render master does not hold the network secret.");

	// A master that closes before its challenge has judged no secret: the node is not told its
	// secret was refused.
	LoopbackConnection closing;
	std::string closed_failure;
	std::future<void> closed_node = std::async(std::launch::async, [&]() {
		try { proveSecretAsNode(*closing.client, "s3cret"); }
		catch(MySocketExcep& e) { closed_failure = e.what(); }
	});
	EXPECT_EQ(closing.server->readInt32(), SECRET_HELLO);
	closing.server->ungracefulShutdown();
	closed_node.get();
	EXPECT_EQ(closed_failure, "The render master closed the connection before its part of the network secret's proof: it has no network secret set, "
		"or it could not take the connection.");
}
