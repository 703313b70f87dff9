// The queue item editor: what it shows for one and for several items, and what its edits write
// into the items and announce.

#include "qt/panels/UIRenderQueueItem.h"

#include "scene_io/RenderQueue.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace
{

// The lists the editor announced (a spy needs the argument type registered; a lambda does not).
struct HaltSignals
{
	// The lambda keeps this, so the spy must stay alive and in place while the editor can still
	// emit.
	explicit HaltSignals(UIRenderQueueItem& editor)
	{
		QObject::connect(&editor, &UIRenderQueueItem::haltConditionsChanged, [this](std::vector<RenderQueueItem*> items) { lists.push_back(items); });
	}
	int count() const { return static_cast<int>(lists.size()); }
	std::vector<std::vector<RenderQueueItem*>> lists;
};

struct Queue
{
	explicit Queue(int n)
	{
		for(int i = 0; i < n; ++i)
			queue.addItem("/scenes/s" + std::to_string(i) + ".vls", 7);
		// The pointers are taken only after all items are added, so growth of the container cannot
		// invalidate them.
		for(RenderQueueItem& item : queue.items)
			list.push_back(&item);
	}
	RenderQueue queue;
	std::vector<RenderQueueItem*> list;
};

} // namespace

TEST(UIRenderQueueItem, OneItem)
{
	Queue q(1);
	RenderQueueItem& item = *q.list[0];
	item.output_path = "/out/frame_%frame";
	item.halt_time = 12.7;
	item.halt_spp = -1;
	item.seed = 42;
	// A new editor is built for each status, so the constructor alone has to get the enabled state
	// right. Only 1 and 2 lock the output path.
	for(int status : { 0, 1, 2, 3, 4, 5 })
	{
		item.status = status;
		UIRenderQueueItem editor(nullptr, q.list);
		EXPECT_EQ("s0.vls", editor.titleLabel->text());
		EXPECT_EQ("/scenes/s0.vls", editor.sceneName->text());
		EXPECT_EQ("/scenes/s0.vls", editor.sceneName->toolTip());
		EXPECT_TRUE(editor.sceneName->isEnabled());
		EXPECT_EQ("/out/frame_%frame", editor.outputPath->filename());
		EXPECT_EQ("/out/frame_%frame", editor.outputPath->filePath->text());
		EXPECT_EQ(status != 1 && status != 2, editor.outputPath->isEnabled()) << status;
		EXPECT_EQ(12, editor.haltTimeSpin->value());
		EXPECT_EQ(-1, editor.haltSppSpin->value());
		EXPECT_EQ(42, editor.seedSpin->value());
		EXPECT_TRUE(editor.haltTimeSpin->isEnabled());
		EXPECT_EQ(FileSelectWidget::SaveFile, editor.outputPath->mode);
		EXPECT_EQ("No extension", editor.outputPath->filter);
	}
	// Truncated towards zero, and held within the box's range.
	item.halt_time = -0.5;
	// Larger than an int can hold, so the box shows its maximum, 1000000. The -0.5 above truncates
	// to 0 rather than down to -1.
	item.halt_spp = 5e9;
	UIRenderQueueItem editor(nullptr, q.list);
	EXPECT_EQ(0, editor.haltTimeSpin->value());
	EXPECT_EQ(1000000, editor.haltSppSpin->value());
	// Showing again emits nothing and writes nothing.
	HaltSignals spy(editor);
	// The box showed 0 and now has to show 30, a real change that would reach the spy if the box
	// were not blocked.
	item.halt_time = 30;
	editor.setQueueItems();
	EXPECT_EQ(30, editor.haltTimeSpin->value());
	EXPECT_EQ(0, spy.count());
	// The box shows 1000000, but the item keeps 5e9: displaying a clamped value must not store it.
	EXPECT_EQ(5e9, item.halt_spp);
}

TEST(UIRenderQueueItem, SeveralItems)
{
	Queue q(5);
	for(RenderQueueItem* item : q.list)
		item->output_path = "/out/x";
	UIRenderQueueItem five(nullptr, q.list);
	EXPECT_EQ("5 scenes: s0.vls, s1.vls, s2.vls, s3.vls...", five.titleLabel->text());
	EXPECT_FALSE(five.sceneName->isEnabled());
	EXPECT_EQ("Multiple scenes selected", five.sceneName->text());
	EXPECT_EQ("Multiple scenes selected", five.sceneName->toolTip());
	EXPECT_EQ("/out/x", five.outputPath->filename());

	// One differing path among five is enough to leave the field empty.
	q.list[4]->output_path = "/out/y";
	UIRenderQueueItem differing(nullptr, q.list);
	EXPECT_EQ("", differing.outputPath->filename());

	// Items 1 to 4, exactly the number of names listed, so no "..." follows.
	UIRenderQueueItem four(nullptr, std::vector<RenderQueueItem*>(q.list.begin() + 1, q.list.begin() + 5));
	EXPECT_EQ("4 scenes: s1.vls, s2.vls, s3.vls, s4.vls", four.titleLabel->text());
}

TEST(UIRenderQueueItem, EditsSetEveryHeldItem)
{
	Queue q(3);
	// Item 1 is left out on purpose; the checks on it below show that edits reach only held items.
	const std::vector<RenderQueueItem*> held = { q.list[0], q.list[2] };
	UIRenderQueueItem editor(nullptr, held);
	HaltSignals spy(editor);

	// Both boxes start at -1, so these calls change the value; setting the same value again would
	// signal nothing.
	editor.haltTimeSpin->setValue(90);
	ASSERT_EQ(1, spy.count());
	// The announced list holds the same pointers in the same order as the one passed in.
	EXPECT_EQ(held, spy.lists[0]);
	editor.haltSppSpin->setValue(256);
	EXPECT_EQ(2, spy.count());
	for(RenderQueueItem* item : held)
	{
		EXPECT_EQ(90.0, item->halt_time);
		EXPECT_EQ(256.0, item->halt_spp);
	}
	EXPECT_EQ(-1.0, q.list[1]->halt_time);
	EXPECT_EQ(-1.0, q.list[1]->halt_spp);

	editor.seedSpin->setValue(99);
	editor.outputPath->filePath->setText("/renders/\xc3\xa9t\xc3\xa9");
	// Setting the text from code does not fire editingFinished, so it is emitted by hand to carry
	// the path through to the items.
	emit editor.outputPath->filePath->editingFinished();
	EXPECT_EQ(2, spy.count()); // output and seed edits announce nothing
	for(RenderQueueItem* item : held)
	{
		EXPECT_EQ(99, item->seed);
		// The accented letters take two bytes each and must come back unchanged from the trip
		// through QString.
		EXPECT_EQ("/renders/\xc3\xa9t\xc3\xa9", item->output_path);
	}
	// Still the seed given to addItem, and still no output path.
	EXPECT_EQ(7, q.list[1]->seed);
	EXPECT_EQ("", q.list[1]->output_path);
}
