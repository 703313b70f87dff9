/*
 * Checks what receivers of driver messages rely on: the debug names, the field values after
 * construction, and the lifetime of a message and its data. The lifetime test posts messages that
 * count their own destruction, first to a sink that keeps nothing and then to one that records, so
 * that the reference count and the moment of deletion can both be observed.
 */
#include "render/drivers/DriverMessages.h"

#include "render/drivers/DriverTestUtils.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace
{

// Counts its own destruction.
class CountedMessage : public ThreadMessage
{
public:
	// The counter is borrowed and must outlive the message, which writes to it on destruction.
	explicit CountedMessage(int* deleted_) : deleted(deleted_) {}
	~CountedMessage() { ++*deleted; }
	int* deleted;
};

class DroppingSink : public ThreadMessageSink
{
public:
	void handleMessage(const ThreadMessageRef& msg) override { count_seen = msg->getRefCount(); }
	int64_t count_seen = 0;
};

} // namespace


TEST(DriverMessagesTest, DebugNames)
{
	// StatusMessage and AssetsMissingMessage do not override debugName(), so the base class's name
	// is expected for them; giving either its own name means changing its row.
	const std::vector<std::pair<ThreadMessageRef, std::string>> cases = {
		{ new StatusMessage(), "ThreadMessage" },
		{ new BuildProgressMessage(0.5, "x"), "ThreadMessage" },
		{ new AssetsMissingMessage(Veltra::Vector<Veltra::String>()), "ThreadMessage" },
		{ new SceneInfoMessage(0, 0, 0, 0, 0, 0, 0, "", ""), "SceneInfoMessage" },
		{ new AutofocusDoneMessage(), "AutofocusDoneMessage" },
		{ new TraceRayDoneMessage(), "TraceRayDoneMessage" },
		{ new LogMessage("l"), "LogMessage" },
	};
	for(const auto& c : cases)
		EXPECT_EQ(c.first->debugName(), c.second);
}

TEST(DriverMessagesTest, FieldsAsGiven)
{
	const BuildProgressMessage p(0.2, "Building Camera.");
	EXPECT_EQ(p.progress, 0.2);
	EXPECT_EQ(p.message, "Building Camera.");

	// The first two statistics are given in 32 bits and kept in 64.
	const SceneInfoMessage s(0xFFFFFFFFu, 7, 1ull << 40, 3, 4, 5, 6, "mem", "build");
	EXPECT_EQ(s.maxNumTexCoordSets, 0xFFFFFFFFull);
	EXPECT_EQ(s.numObjects, 7u);
	// 1 << 40 does not fit in 32 bits: a narrowed parameter or field would hold 0.
	EXPECT_EQ(s.numDynamicObjects, 1ull << 40);
	EXPECT_EQ(s.numEmittingObjects, 3u);
	EXPECT_EQ(s.numUniqueTriangles, 4u);
	EXPECT_EQ(s.numInstancedTriangles, 5u);
	EXPECT_EQ(s.numMaterials, 6u);
	EXPECT_EQ(s.memoryReport, "mem");
	EXPECT_EQ(s.buildReport, "build");

	// A query that found nothing.
	const TraceRayDoneMessage t;
	EXPECT_EQ(t.distance, 1000000.0);
	EXPECT_EQ(t.hitId, -1);
	EXPECT_EQ(t.objectUID, -1);
	EXPECT_EQ(t.triangleIndex, 0u);
	EXPECT_EQ(t.materialIndex, 0u);
	EXPECT_TRUE(t.description.empty());
}

TEST(DriverMessagesTest, MissingPathsOutliveTheirSource)
{
	Reference<AssetsMissingMessage> msg;
	{
		// The set iterates in sorted order, so "/a/t.png" comes first although it is listed
		// second. The set ends with this block, before the message is read.
		auto source = std::make_unique<std::set<std::string>>(std::set<std::string>{ "/b/t.png", "/a/t.png" });
		Veltra::Vector<Veltra::String> paths;
		for(const std::string& p : *source)
			paths.push_back(Veltra::String(p));
		msg = new AssetsMissingMessage(paths);
	}
	ASSERT_EQ(msg->missingPaths.size(), 2u);
	EXPECT_EQ(msg->missingPaths[0].str(), "/a/t.png");
	EXPECT_EQ(msg->missingPaths[1].str(), "/b/t.png");
}

TEST(DriverMessagesTest, PostingHoldsOneCountWhileTheSinkRuns)
{
	int deleted = 0;
	DroppingSink sink;
	postMessage(sink, new CountedMessage(&deleted));
	EXPECT_EQ(sink.count_seen, 1); // the creator's count
	EXPECT_EQ(deleted, 1);         // the sink kept nothing: gone with the creator's count

	DriverTest::RecordingSink keeping;
	postMessage(keeping, new CountedMessage(&deleted));
	EXPECT_EQ(deleted, 1);
	// postMessage has released its count by now; the one left is the recorder's, and clearing its
	// list deletes the message.
	EXPECT_EQ(keeping.messages[0]->getRefCount(), 1);
	keeping.messages.clear();
	EXPECT_EQ(deleted, 2);
}
