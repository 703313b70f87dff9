/*
 * Checks the render queue in three respects: reading its file, writing and rereading it, and
 * keeping the current item right while the list changes. File tests write XML text into a
 * temporary directory, load it into a queue and inspect the items, or feed in broken text and
 * confirm that nothing changed. The tests for moving and stepping work in memory, comparing the
 * order of the list and both records of the position, the current item and its index.
 */
#include "scene_io/RenderQueue.h"

#include "scene_io/XMLParseUtils.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

class RenderQueueTest : public ::testing::Test
{
protected:
	// Returns the full path, which the caller needs both for loading and for comparing with
	// queue_path.
	std::string writeQueue(const std::string& text, const std::string& name = "q.vlq")
	{
		const std::string path = dir + "/" + name;
		FileUtils::writeEntireFile(path, text);
		return path;
	}

	// Joins the scene paths without a separator, so tests that check an order use one-letter
	// names: B, A, C, D gives "BACD".
	static std::string order(const RenderQueue& q)
	{
		std::string s;
		for(const RenderQueueItem& item : q.items)
			s += item.scene_path;
		return s;
	}

	// Must stay in front of dir, whose initialiser reads it.
	TestUtils::TempDir temp_dir{"veltra_queue"};
	std::string dir = temp_dir.path();
};


// The form the host plug-in writes: "%08f" halts, no render settings, standalone="no".
TEST_F(RenderQueueTest, LoadsQueueAsThePluginWritesIt)
{
	// The first item has every element, the second lacks an output path, and the third has a scene
	// path alone and so shows the defaults.
	const std::string path = writeQueue(
		"<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\" ?>\n"
		"<render_queue>\n"
		"\t<item>\n\t\t<scene_path>/scenes/frame_0001.vls</scene_path>\n\t\t<output_path>/out/frame_0001.png</output_path>\n"
		"\t\t<halt_time>120.000000</halt_time>\n\t\t<halt_spp>-1.000000</halt_spp>\n\t\t<seed>40512</seed>\n\t</item>\n"
		"\t<item>\n\t\t<scene_path>/scenes/frame_0002.vls</scene_path>\n"
		"\t\t<halt_time>0.500000</halt_time>\n\t\t<halt_spp>256.000000</halt_spp>\n\t\t<seed>0</seed>\n\t</item>\n"
		"\t<item>\n\t\t<scene_path>frame_0003.vls</scene_path>\n\t</item>\n"
		"</render_queue>\n");

	RenderQueue queue;
	// The default seed 99 occurs nowhere in the text, so it can only appear where the seed is
	// missing. The second item's stored 0 must not be replaced by it.
	queue.loadFromFile(path, 99);
	ASSERT_EQ(3u, queue.size());
	EXPECT_EQ(path, queue.queue_path);
	ASSERT_NE(nullptr, queue.getCurrentItem());
	// Addresses are compared: the current item is the list's own first item, not a copy.
	EXPECT_EQ(&queue.items.front(), queue.getCurrentItem());
	EXPECT_EQ(0u, queue.current_index);

	const RenderQueueItem& a = queue.items.front();
	EXPECT_EQ("/scenes/frame_0001.vls", a.scene_path);
	EXPECT_EQ("/out/frame_0001.png", a.output_path);
	// Exact comparison is fine here and below, since 120, 0.5 and 256 have exact binary forms.
	EXPECT_EQ(120.0, a.halt_time);
	EXPECT_EQ(-1.0, a.halt_spp);
	EXPECT_EQ(40512, a.seed);

	const RenderQueueItem& b = *std::next(queue.items.begin());
	EXPECT_EQ("", b.output_path);
	EXPECT_EQ(0.5, b.halt_time);
	EXPECT_EQ(256.0, b.halt_spp);
	EXPECT_EQ(0, b.seed);

	// Missing halts and seed; a relative scene path belongs to the queue's folder.
	const RenderQueueItem& c = queue.items.back();
	EXPECT_EQ(dir + "/frame_0003.vls", c.scene_path);
	EXPECT_EQ(-1.0, c.halt_time);
	EXPECT_EQ(-1.0, c.halt_spp);
	EXPECT_EQ(99, c.seed);

	for(const RenderQueueItem& item : queue.items)
	{
		EXPECT_EQ(RenderQueueItem::Status_Queued, item.status);
		EXPECT_EQ("Queued", item.status_text);
	}
	// No settings in the file: nothing overrides the scenes.
	EXPECT_FALSE(queue.default_settings->width.is_set);
	EXPECT_FALSE(queue.default_settings->halt_time.is_set);
}


TEST_F(RenderQueueTest, LoadErrorsLeaveTheQueueAsItWas)
{
	struct Case
	{
		const char* text;
		bool parse_utils_error; // SceneParseUtilsExcep, else Veltra::Exception.
		std::string message_start;
	};
	// Defined before the cases because the expected messages contain it.
	const std::string path = dir + "/bad.vlq";
	// In the third case a good item precedes the bad one, and it must not get into the queue
	// either. The bad width fails with the same kind of message as the bad seed, yet arrives as
	// the other exception type because it comes from the render settings. The last text is not
	// well-formed XML.
	const Case cases[] = {
		{ "<scene/>", false, "Could not find root 'render_queue' element in file '" + path + "'." },
		{ "<render_queue><item><output_path>x.png</output_path></item></render_queue>", true,
			"could not find element 'scene_path'.  (In element 'render_queue/item'):" },
		{ "<render_queue><item><scene_path>a.vls</scene_path></item><item><scene_path>b.vls</scene_path><seed>twelve</seed></item></render_queue>",
			true, "Failed to parse integer from 'twelve'." },
		{ "<render_queue><item><scene_path>a.vls</scene_path><halt_time>soon</halt_time></item></render_queue>", true,
			"Failed to parse real number from 'soon'." },
		{ "<render_queue><renderer_settings><width>wide</width></renderer_settings></render_queue>", false,
			"Failed to parse integer from 'wide'." },
		{ "<render_queue><item>", false, "Failed to open XML doc from path '" + path + "'" },
	};

	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.text);
		FileUtils::writeEntireFile(path, std::string(c.text));
		RenderQueue queue;
		// An item already present lets the checks below show both that nothing was lost and that
		// nothing was added.
		queue.addItem("kept.vls", 1);
		std::string message;
		bool was_parse_utils_error = false;
		try
		{
			queue.loadFromFile(path, 0);
			// Not fatal, so a case that loads by mistake is reported and the others still run.
			ADD_FAILURE() << "loaded";
		}
		catch(Veltra::SceneParseUtilsExcep& e)
		{
			message = e.what();
			// Records which handler ran, since the exception type is part of what each case
			// expects.
			was_parse_utils_error = true;
		}
		catch(Veltra::Exception& e)
		{
			message = e.what();
		}
		EXPECT_EQ(c.parse_utils_error, was_parse_utils_error);
		EXPECT_EQ(0u, message.find(c.message_start)) << message;
		EXPECT_EQ("kept.vls", order(queue));
		// The queue never had a path, so it must still be empty after the failure.
		EXPECT_EQ("", queue.queue_path);
	}

	// Errors inside the file say where.
	FileUtils::writeEntireFile(path, std::string("<render_queue>\n<item>\n<scene_path>a.vls</scene_path>\n<seed>x</seed>\n</item>\n</render_queue>\n"));
	RenderQueue queue;
	try
	{
		queue.loadFromFile(path, 0);
		FAIL();
	}
	catch(Veltra::SceneParseUtilsExcep& e)
	{
		// The seed element stands on the fourth line of the text, and column 2 is the first letter
		// of its name, right after the '<'.
		EXPECT_NE(std::string::npos, e.what().find("\n  at line 4, column 2 of '" + path + "'")) << e.what();
	}
}


TEST_F(RenderQueueTest, SaveAndReload)
{
	RenderQueue queue;
	// The ampersand has a special meaning in XML and must survive. The seeds cover a negative
	// number and the largest 32-bit signed value.
	queue.addItem("/scenes/a & b.vls", -7);
	queue.addItem("/scenes/c.vls", 2147483647);
	RenderQueueItem& first = queue.items.front();
	// The leading blanks must come back as well, so reading may not trim the path.
	first.output_path = "  /out/spaced.png";
	// 0.1 has no exact binary form and 1e300 is far beyond any usual halt value; the exact
	// comparison after loading shows that enough digits are written.
	first.halt_time = 0.1;
	first.halt_spp = 1e300;
	// Status and elapsed time are changed so that finding the initial values after loading proves
	// that they were not stored.
	first.setStatus(RenderQueueItem::Status_Finished, "Success");
	first.elapsed_time = 12;
	// Only two settings are set; the checks after loading also look at others, which must remain
	// unset.
	queue.default_settings->width.set(800);
	queue.default_settings->halt_samples_per_pixel.set(64.5);

	const std::string path = dir + "/saved.vlq";
	queue.saveToFile(path);
	EXPECT_EQ(path, queue.queue_path);
	const std::string text = FileUtils::readEntireFile(path);
	EXPECT_EQ(0u, text.find("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<render_queue>\n\t<item>\n"));
	// The second item has no output path element.
	const size_t output_pos = text.find("<output_path>");
	// Fatal, because npos + 1 would wrap to 0 and the next search would start again at the front.
	ASSERT_NE(std::string::npos, output_pos);
	EXPECT_EQ(std::string::npos, text.find("<output_path>", output_pos + 1));

	RenderQueue loaded;
	loaded.loadFromFile(path, 0);
	ASSERT_EQ(2u, loaded.size());
	// Steps through the saved items alongside the loaded ones; the size check above keeps it from
	// running past the end.
	auto it = queue.items.begin();
	for(const RenderQueueItem& item : loaded.items)
	{
		EXPECT_EQ(it->scene_path, item.scene_path);
		EXPECT_EQ(it->output_path, item.output_path);
		EXPECT_EQ(it->halt_time, item.halt_time);
		EXPECT_EQ(it->halt_spp, item.halt_spp);
		EXPECT_EQ(it->seed, item.seed);
		// Progress is not stored.
		EXPECT_EQ(RenderQueueItem::Status_Queued, item.status);
		EXPECT_EQ(0.0, item.elapsed_time);
		++it;
	}
	EXPECT_TRUE(loaded.default_settings->width.is_set);
	EXPECT_EQ(800, loaded.default_settings->width.value);
	EXPECT_EQ(64.5, loaded.default_settings->halt_samples_per_pixel.value);
	EXPECT_FALSE(loaded.default_settings->height.is_set);
	EXPECT_FALSE(loaded.default_settings->halt_time.is_set);

	// Saving again gives the same file.
	loaded.saveToFile(dir + "/again.vlq");
	// The second queue was filled from the file alone, so equal text means that nothing written is
	// lost or altered by reading it.
	EXPECT_EQ(text, FileUtils::readEntireFile(dir + "/again.vlq"));

	try
	{
		// The directory does not exist, so the write must fail.
		queue.saveToFile(dir + "/no_such_dir/q.vlq");
		FAIL();
	}
	catch(Veltra::Exception& e)
	{
		EXPECT_EQ(0u, e.what().find("Failed to write render queue file '" + dir + "/no_such_dir/q.vlq': ")) << e.what();
	}
	// A failed save must leave the path of the last successful one.
	EXPECT_EQ(path, queue.queue_path);
}


TEST_F(RenderQueueTest, MoveItem)
{
	struct Case
	{
		// Both are positions in the list as it was before the move.
		size_t from, to;
		const char* order;
		size_t current_index; // Of item C, current before the move.
	};
	// For { 3, 2 }, D goes in front of C, so ABCD becomes ABDC and C moves from index 2 to 3. In {
	// 2, 0 } and { 2, 4 } the current item itself moves, and 4, equal to the size, means the end.
	const Case cases[] = {
		{ 0, 2, "BACD", 2 },
		{ 0, 1, "ABCD", 2 }, // in front of its successor: where it is
		{ 1, 1, "ABCD", 2 },
		{ 3, 0, "DABC", 3 },
		{ 1, 10, "ACDB", 1 },
		{ 1, 4, "ACDB", 1 },
		{ 2, 0, "CABD", 0 },
		{ 2, 4, "ABDC", 3 },
		{ 4, 0, "ABCD", 2 }, // no such item
		{ 3, 2, "ABDC", 3 },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
		RenderQueue queue;
		// The first call makes A current and the others leave it so; two steps then bring the
		// position to C at index 2.
		for(const char* name : { "A", "B", "C", "D" })
			queue.addItem(name, 0);
		queue.moveToNextItem();
		queue.moveToNextItem();
		ASSERT_EQ("C", queue.getCurrentItem()->scene_path);

		queue.moveItem(c.from, c.to);
		EXPECT_EQ(c.order, order(queue));
		ASSERT_NE(nullptr, queue.getCurrentItem());
		EXPECT_EQ("C", queue.getCurrentItem()->scene_path);
		// The iterator follows its item by itself but the number does not, so this fails if a move
		// skips the recount.
		EXPECT_EQ(c.current_index, queue.current_index);
	}
}


TEST_F(RenderQueueTest, Navigation)
{
	RenderQueue queue;
	EXPECT_EQ(nullptr, queue.getCurrentItem());
	EXPECT_TRUE(queue.isAtLastItem());
	EXPECT_EQ(0u, queue.current_index);

	queue.addItem("A", 3);
	ASSERT_NE(nullptr, queue.getCurrentItem());
	// The reference stays usable while B is added, because a list does not relocate its items.
	const RenderQueueItem& a = *queue.getCurrentItem();
	EXPECT_EQ("A", a.scene_path);
	EXPECT_EQ(3, a.seed);
	EXPECT_EQ("", a.output_path);
	EXPECT_EQ(-1.0, a.halt_time);
	EXPECT_EQ(-1.0, a.halt_spp);
	EXPECT_EQ("Queued", a.status_text);
	EXPECT_TRUE(queue.isAtLastItem());

	queue.addItem("B", 0);
	EXPECT_EQ("A", queue.getCurrentItem()->scene_path); // the current item does not change
	EXPECT_FALSE(queue.isAtLastItem());

	queue.moveToNextItem();
	EXPECT_EQ("B", queue.getCurrentItem()->scene_path);
	EXPECT_EQ(1u, queue.current_index);
	EXPECT_TRUE(queue.isAtLastItem());

	queue.moveToNextItem();
	EXPECT_EQ(nullptr, queue.getCurrentItem());
	// With no current item the index equals the item count, here 2.
	EXPECT_EQ(2u, queue.current_index);
	EXPECT_TRUE(queue.isAtLastItem());
	queue.moveToNextItem(); // stays past the end
	EXPECT_EQ(2u, queue.current_index);

	// With no current item, an added item makes the first item current again.
	RenderQueueItem c("C", 4);
	// Given a failed status so that the reset to queued on appending can be seen below.
	c.setStatus(RenderQueueItem::Status_Failed, "bad scene");
	queue.appendItem(c);
	ASSERT_NE(nullptr, queue.getCurrentItem());
	// A, not the item just added: the queue starts over from its front.
	EXPECT_EQ("A", queue.getCurrentItem()->scene_path);
	EXPECT_EQ(0u, queue.current_index);
	EXPECT_EQ(RenderQueueItem::Status_Queued, queue.items.back().status);

	// Both are changed from their initial values so that clear() has something to undo.
	queue.queue_path = "x.vlq";
	queue.default_settings->width.set(5);
	queue.clear();
	EXPECT_TRUE(queue.empty());
	EXPECT_EQ(nullptr, queue.getCurrentItem());
	EXPECT_EQ("", queue.queue_path);
	EXPECT_FALSE(queue.default_settings->width.is_set);
}

} // namespace
