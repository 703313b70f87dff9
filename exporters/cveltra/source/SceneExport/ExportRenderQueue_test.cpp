/*
 * Checks the render queue from writing to reading back, the frame range taken from render data,
 * and the metadata put on a frame. The fixture resets the simulated host before each test and owns
 * a temporary directory, so console lines and files belong to the running test. Queue files are
 * searched as text and also loaded through the renderer's queue reader, which pins both the number
 * format and the meaning.
 */
#include "exporters/cveltra/source/SceneExport/ExportRenderQueue.h"

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "exporters/cveltra/source/SceneExport/ExportMetadata.h"
#include "core/TestUtils.h"
#include "scene_io/RenderQueue.h"
#include "sdk/SceneNodeMetaData.h"
#include "sdk/SceneNodeRenderSettings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace
{

class ExportRenderQueueTest : public testing::Test
{
protected:
	void SetUp() override { fakehost::state().reset(); }

	static std::string readFile(const std::string& path)
	{
		std::ifstream in(path);
		std::stringstream s;
		s << in.rdbuf();
		return s.str();
	}

	TestUtils::TempDir dir{ "cveltra_queue" };
};

TEST_F(ExportRenderQueueTest, QueueFileReadsBackThroughTheRenderQueue)
{
	fakehost::state().fixedTimer = 4242; // the same clock for both writes
	Reference<Veltra::SceneNodeRenderSettings> settings = Veltra::SceneNodeRenderSettings::getDefaults();
	settings->setDoubleSetting("halt_time", 0.5);
	settings->setDoubleSetting("halt_samples_per_pixel", 120);
	ExportRenderQueue queue;
	queue.addItem(dir.file("a_frame000000.vls"), dir.file("out_frame000000"), *settings);
	// The node is changed after the first item was added. That item must still read 0.5, which
	// shows that addItem takes the values and does not look at the node again.
	settings->setDoubleSetting("halt_time", -1);
	queue.addItem(dir.file("a_frame000001.vls"), "", *settings);
	ASSERT_TRUE(queue.writeFile(dir.file("queue.vlq")));

	const std::string text = readFile(dir.file("queue.vlq"));
	// rfind with position 0 can match only at the start, so this asks whether the text begins with
	// the declaration.
	EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\" ?>", 0), 0u) << text;
	EXPECT_NE(text.find("<halt_time>0.500000</halt_time>"), std::string::npos);
	EXPECT_NE(text.find("<halt_time>-1.000000</halt_time>"), std::string::npos);
	EXPECT_NE(text.find("<halt_spp>120.000000</halt_spp>"), std::string::npos);

	auto load = [&](const std::string& path) {
		RenderQueue read;
		read.loadFromFile(path, -7);
		// Copied into a vector so that the items can be indexed and outlive the local queue.
		return std::vector<RenderQueueItem>(read.items.begin(), read.items.end());
	};
	const std::vector<RenderQueueItem> items = load(dir.file("queue.vlq"));
	ASSERT_EQ(items.size(), 2u);
	EXPECT_EQ(items[0].scene_path, dir.file("a_frame000000.vls"));
	EXPECT_EQ(items[0].output_path, dir.file("out_frame000000"));
	EXPECT_EQ(items[0].halt_time, 0.5);
	EXPECT_EQ(items[0].halt_spp, 120);
	EXPECT_EQ(items[1].output_path, ""); // no output_path element
	EXPECT_EQ(items[1].halt_time, -1);
	for(const RenderQueueItem& item : items)
	{
		EXPECT_GE(item.seed, 0);
		EXPECT_LE(item.seed, 65535);
	}
	EXPECT_NE(items[0].seed, items[1].seed);

	// Written again (the clock standing still): other seeds.
	ASSERT_TRUE(queue.writeFile(dir.file("again.vlq")));
	const std::vector<RenderQueueItem> again = load(dir.file("again.vlq"));
	ASSERT_EQ(again.size(), 2u);
	// One seed may repeat by chance among 65536 values, so only both repeating together counts as
	// a failure.
	EXPECT_FALSE(again[0].seed == items[0].seed && again[1].seed == items[1].seed);
	EXPECT_TRUE(fakehost::state().console.empty());
}

TEST_F(ExportRenderQueueTest, UnwritableQueueFileIsReported)
{
	ExportRenderQueue queue;
	// The directory "missing" is not created, so the file cannot be opened for writing. The queue
	// is empty, which shows that the error does not depend on its items.
	const std::string path = dir.file("missing/queue.vlq");
	EXPECT_FALSE(queue.writeFile(path));
	ASSERT_EQ(fakehost::state().console.size(), 1u);
	EXPECT_EQ(fakehost::state().console[0], "Error: Failed to write render queue file '" + path + "'.");
}

TEST_F(ExportRenderQueueTest, RenderFrameRange)
{
	const struct
	{
		const char* what;
		bool renderData;
		int64_t sequence;
		// Times are fractions of a second, numerator over denominator: { 1, 2 } is 0.5 s, which is
		// frame 15 at 30 frames per second. An empty rate leaves the container without a rate
		// entry, so the document's rate is expected back.
		fakehost::Time from, to;
		std::optional<int64_t> rate;
		fakehost::Time current, minimum, maximum;
		int32_t fps;
		int32_t first, last, frameRate;
	} cases[] = {
		{ "manual range", true, 0, { 0, 1 }, { 2, 1 }, 25, {}, {}, { 3, 1 }, 25, 0, 50, 25 },
		{ "manual range, times at the document's rate", true, 0, { 1, 2 }, { 3, 2 }, 50, {}, {}, { 3, 1 }, 30, 15, 45, 50 },
		{ "manual range without times", true, 0, {}, {}, {}, { 5, 1 }, {}, { 9, 1 }, 30, 0, 0, 30 },
		{ "all frames from time 0", true, 2, {}, {}, {}, { 1, 1 }, { 0, 1 }, { 4, 1 }, 30, 0, 120, 30 },
		{ "preview range starting before 0", true, 3, {}, {}, 24, {}, { -2, 1 }, { 1, 2 }, 24, 0, 12, 24 },
		{ "all frames from frame 10", true, 2, {}, {}, {}, {}, { 1, 3 }, { 1, 1 }, 30, 10, 30, 30 },
		{ "current frame", true, 1, { 0, 1 }, { 2, 1 }, 12, { 7, 10 }, {}, { 3, 1 }, 30, 21, 21, 12 },
		{ "no render data", false, 0, {}, {}, {}, { 1, 5 }, {}, { 3, 1 }, 25, 5, 5, 25 },
	};
	for(const auto& c : cases)
	{
		fakehost::Document doc;
		doc.fps = c.fps;
		doc.time = c.current;
		doc.minTime = c.minimum;
		doc.maxTime = c.maximum;
		if(c.renderData)
		{
			doc.renderData.resize(1);
			fakehost::Container& s = doc.renderData[0].data;
			s.set(fakehost::RDATA_FRAMESEQUENCE, c.sequence);
			// One numerator other than 0 is enough, so a range from 0 to 2 s counts as given. With
			// both at 0 the entries stay absent, and the manual range must then come out as frame
			// 0 alone.
			if(c.from.numerator || c.to.numerator)
			{
				s.set(fakehost::RDATA_FRAMEFROM, c.from);
				s.set(fakehost::RDATA_FRAMETO, c.to);
			}
			if(c.rate)
				s.set(fakehost::RDATA_FRAMERATE, *c.rate);
		}
		// No case expects -99, so an output that is left unwritten shows up.
		int32_t first = -99, last = -99, rate = -99;
		getRenderFrameRange(doc, first, last, rate);
		EXPECT_EQ(first, c.first) << c.what;
		EXPECT_EQ(last, c.last) << c.what;
		EXPECT_EQ(rate, c.frameRate) << c.what;
	}

	// Frames of times at rates that are no whole numbers come back whole.
	for(int frame = 0; frame < 2000; frame += 7)
		for(double fps : { 23.976, 29.97, 25.0, 60.0 })
			ASSERT_EQ(fakehost::frameOfTime(fakehost::timeOfFrame(frame, fps), fps), frame) << frame << " at " << fps;
}

TEST_F(ExportRenderQueueTest, MetadataOfAFrame)
{
	// The order is year, month, day, hour, minute, second, while the text puts the time first and
	// pads nothing with zeros.
	fakehost::state().fixedDateTime = std::array<int32_t, 6>{ 2019, 3, 3, 9, 5, 7 };
	fakehost::Document doc;
	ExportFrame frame(&doc, "", 0, 0, 16, 16, -1, false, false);
	exportMetadata(frame);
	Reference<Veltra::SceneNodeMetaData> meta = frame.sceneRoot->getMetaData();
	ASSERT_TRUE(meta.nonNull());
	EXPECT_EQ(meta->exporter.str(), "Veltra for Cinema 4D 4.2.22");
	EXPECT_EQ(meta->created_date.str(), "9:5:7, 3.3.2019");
	EXPECT_EQ(meta->platform.str(), "Linux x86-64");
	// Only the beginning is compared; the text goes on after the first line.
	EXPECT_EQ(meta->exporter_specific.str().rfind("Generated by Veltra for Cinema 4D 4.2.22\n", 0), 0u);
	EXPECT_EQ(meta->author.str(), "");
	EXPECT_EQ(meta->scene_name.str(), "");
	// Day and month were both 3 above; 31 and 12 tell them apart.
	EXPECT_EQ(formatCreatedDate({ 2020, 12, 31, 23, 59, 58 }), "23:59:58, 31.12.2020");
}

} // namespace
