// The realtime preview's dialog and area without a render: the fields' starting values, the
// change map's first sightings and the aspect frame.

#include "exporters/cveltra/source/command/realtimePreviewCommand.h"

#include "exporters/cveltra/fakehost/PreviewHost.h"
#include "exporters/cveltra/fakehost/TagMessages.h"

#include <gtest/gtest.h>

namespace
{

TEST(RealtimePreviewHostTest, ThreadFieldStartsAtTheAvailableThreadsLessTwoButAtLeastOne)
{
	const std::pair<int32_t, int32_t> cases[] = { { 1, 1 }, { 2, 1 }, { 3, 1 }, { 4, 2 }, { 16, 14 } };
	for(const auto& [available, expected] : cases)
	{
		fakehost::setAvailableThreadCount(available);
		EXPECT_EQ(defaultPreviewThreads(), expected) << available;
		RealtimePreviewArea area;
		area.init();
		EXPECT_EQ(area.threadCount, expected) << available;
	}
	fakehost::setAvailableThreadCount(std::nullopt);
}

TEST(RealtimePreviewHostTest, ChangeMapKeysEachObjectWithItsDirtyFlag)
{
	RealtimePreviewArea area;
	int a = 0, b = 0;
	// First sightings never count; a new count does, once.
	EXPECT_FALSE(area.checkDirty(&a, 0, 5));
	EXPECT_FALSE(area.checkDirty(&a, 0, 5));
	EXPECT_TRUE(area.checkDirty(&a, 0, 6));
	EXPECT_FALSE(area.checkDirty(&a, 0, 6));
	EXPECT_FALSE(area.checkDirty(&b, 0, 6));
	// One object read with two flags whose counts differ: each flag keeps its own count, so
	// reading both again reports nothing.
	EXPECT_FALSE(area.checkDirty(&b, 2, 9));
	for(int event = 0; event < 3; ++event)
	{
		EXPECT_FALSE(area.checkDirty(&b, 0, 6)) << event;
		EXPECT_FALSE(area.checkDirty(&b, 2, 9)) << event;
	}
	EXPECT_TRUE(area.checkDirty(&b, 2, 10));
}

TEST(RealtimePreviewHostTest, AreaDrawsItsBitmapWithTheRenderAspectsFrame)
{
	fakehost::Document document;
	document.renderData.resize(1);
	fakehost::setActiveDocument(&document);
	struct Case
	{
		int32_t renderW, renderH, areaW, areaH;
		fakehost::LiveUserArea::Line first, second;
	};
	const Case cases[] = {
		// Wider area than the render: vertical lines; o = (200 - int(100 * 4 / 3)) / 2 = 33.
		{ 640, 480, 200, 100, { 33, 0, 33, 100, {} }, { 167, 0, 167, 100, {} } },
		// Taller area: horizontal lines; o = (200 - int(100 / 2)) / 2 = 75.
		{ 200, 100, 100, 200, { 0, 75, 100, 75, {} }, { 0, 125, 100, 125, {} } },
	};
	for(const Case& c : cases)
	{
		document.renderData[0].data.set(fakehost::RDATA_XRES, (int64_t)c.renderW);
		document.renderData[0].data.set(fakehost::RDATA_YRES, (int64_t)c.renderH);
		RealtimePreviewArea area;
		area.setSize(c.areaW, c.areaH);
		area.init();
		area.bitmap.setPixel(0, 0, 10, 20, 30);
		area.redraw();
		EXPECT_EQ(area.offScreenDraws, 1);
		ASSERT_EQ(area.lines.size(), 2u);
		for(const auto& [line, expected] : { std::make_pair(area.lines[0], c.first), std::make_pair(area.lines[1], c.second) })
		{
			EXPECT_EQ(std::make_tuple(line.x1, line.y1, line.x2, line.y2), std::make_tuple(expected.x1, expected.y1, expected.x2, expected.y2));
			EXPECT_EQ(line.colour.x, 0.2);
		}
		uint8_t r, g, b;
		area.screen().getPixel(0, 0, r, g, b);
		EXPECT_EQ(std::make_tuple(r, g, b), std::make_tuple(10, 20, 30));
	}
	fakehost::setActiveDocument(nullptr);
}

} // namespace
