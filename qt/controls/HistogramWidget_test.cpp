/*
 * Draws small frames with known contents and compares the picture pixel by pixel or with another
 * picture. Random frames come from fixed seeds, so a failure repeats. The coordinates checked
 * follow from the layout: bin i in column i + 5, plot rows 0 to 134, the baseline in row 135 and
 * the ramp in rows 140 to 149. The last test covers the widget that shows such a picture in a
 * label.
 */
#include "qt/controls/HistogramWidget.h"

#include <QLabel>
#include <QPixmap>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{

// Written out again because the drawing code keeps its own colours in an unnamed namespace; a
// colour changed there must be changed here too.
const QRgb BACKGROUND = qRgb(108, 108, 108);
const QRgb LINE = qRgb(40, 40, 40);
const QRgb ALL_LIT = qRgb(220, 220, 220);

// Random RGB pixels; values in `avoid` are never used.
std::vector<uint8_t> randomFrame(size_t num_pixels, unsigned seed, const std::vector<int>& avoid = {})
{
	std::mt19937 rng(seed);
	std::vector<uint8_t> frame;
	// A rejected value is drawn again, so the loop ends with exactly num_pixels * 3 bytes; avoid
	// must leave at least one of the 256 values free or it never ends.
	while(frame.size() < num_pixels * 3)
	{
		const int v = (int)(rng() % 256);
		if(std::find(avoid.begin(), avoid.end(), v) == avoid.end())
			frame.push_back((uint8_t)v);
	}
	return frame;
}

// Puts a random fourth byte behind each pixel; rgb must hold whole pixels, since three bytes are
// copied at a time.
std::vector<uint8_t> withAlpha(const std::vector<uint8_t>& rgb, unsigned seed)
{
	std::mt19937 rng(seed);
	std::vector<uint8_t> rgba;
	for(size_t i = 0; i < rgb.size(); i += 3)
	{
		rgba.insert(rgba.end(), rgb.begin() + (long)i, rgb.begin() + (long)i + 3);
		rgba.push_back((uint8_t)(rng() % 256));
	}
	return rgba;
}

// An empty frame has no whole pixel, so update returns early and this yields the blank picture.
QImage draw(const std::vector<uint8_t>& frame, size_t bytes_pp)
{
	HistogramImage h;
	h.update(frame.data(), frame.size(), bytes_pp);
	return h.image;
}

} // namespace

TEST(HistogramImage, PictureDependsOnlyOnTheSharesOfThePixels)
{
	for(unsigned seed = 1; seed <= 3; ++seed)
	{
		SCOPED_TRACE(seed);
		const std::vector<uint8_t> rgb = randomFrame(997, seed);
		const QImage three = draw(rgb, 3);
		// The alpha byte, whatever it holds, counts for nothing.
		EXPECT_EQ(three, draw(withAlpha(rgb, seed), 4));
		EXPECT_EQ(three, draw(withAlpha(rgb, seed + 100), 4));
		std::vector<uint8_t> four_times;
		// Counts and pixel total both grow by 4, a power of two, so the single-precision products
		// round alike and the pictures match exactly.
		for(int i = 0; i < 4; ++i)
			four_times.insert(four_times.end(), rgb.begin(), rgb.end());
		EXPECT_EQ(three, draw(four_times, 3));
		// Not a blank picture: the frame's bars are there.
		EXPECT_NE(draw({}, 3), three);
	}
	// A trailing partial pixel is not counted.
	std::vector<uint8_t> rgba = withAlpha(randomFrame(50, 9), 9);
	const QImage whole = draw(rgba, 4);
	rgba.push_back(7);
	rgba.push_back(7);
	EXPECT_EQ(whole, draw(rgba, 4));
}

// All 64 pixels fall in one bin per channel: 135 * 64 * 0.3333333 is about 2880, clamped to 134,
// so the bar fills rows 1 to 134 and leaves row 0. At the foot the two empty channels, with height
// 0, are lit as well, which makes row 134 light grey.
TEST(HistogramImage, OneColourFrameRaisesItsThreeBinsToTheClamp)
{
	for(size_t bytes_pp : { size_t(3), size_t(4) })
	{
		SCOPED_TRACE(bytes_pp);
		std::vector<uint8_t> frame;
		for(int i = 0; i < 64; ++i)
			frame.insert(frame.end(), { 10, 100, 250, 255 });
		// Removing from the back keeps the positions still to be tested unchanged.
		if(bytes_pp == 3)
			for(size_t i = frame.size(); i-- > 0;)
				if(i % 4 == 3)
					frame.erase(frame.begin() + (long)i);
		const QImage img = draw(frame, bytes_pp);
		const std::vector<std::pair<int, QRgb>> bars = { { 10, qRgb(220, 50, 50) }, { 100, qRgb(50, 240, 50) }, { 250, qRgb(50, 50, 200) } };
		for(const auto& bar : bars)
		{
			const int x = bar.first + 5;
			EXPECT_EQ(BACKGROUND, img.pixel(x, 0)) << x;
			for(int y = 1; y <= 133; ++y)
				ASSERT_EQ(bar.second, img.pixel(x, y)) << x << "," << y;
			EXPECT_EQ(ALL_LIT, img.pixel(x, 134)) << x;
		}
	}
}

TEST(HistogramImage, BarsStandOnTheBaselineAndShorterChannelsReachOneRowHigher)
{
	// One pixel in a hundred: 0.01 * 135 * 64 * 0.3333333 = 28.8, a bar of 28; two: 57.6, 57.
	std::vector<uint8_t> frame = { 10, 10, 30, 10, 20, 30 };
	for(int i = 0; i < 98; ++i)
		frame.insert(frame.end(), { 200, 201, 202 });
	const QImage img = draw(frame, 3);
	// Column 15: red 57 (the tallest, drawn over 57 rows), green 28 (lit over 29 rows).
	EXPECT_EQ(BACKGROUND, img.pixel(15, 77));
	for(int y = 78; y <= 105; ++y)
		ASSERT_EQ(qRgb(220, 50, 50), img.pixel(15, y)) << y;
	for(int y = 106; y <= 133; ++y)
		ASSERT_EQ(qRgb(220, 240, 50), img.pixel(15, y)) << y;
	EXPECT_EQ(ALL_LIT, img.pixel(15, 134));
	// Column 25: green alone, 28 rows.
	EXPECT_EQ(BACKGROUND, img.pixel(25, 106));
	for(int y = 107; y <= 133; ++y)
		ASSERT_EQ(qRgb(50, 240, 50), img.pixel(25, y)) << y;
	EXPECT_EQ(ALL_LIT, img.pixel(25, 134));
	// A column without pixels draws no bar.
	EXPECT_EQ(BACKGROUND, img.pixel(16, 134));
}

TEST(HistogramImage, LinesBaselineAndRampSitAtTheirPlaces)
{
	for(unsigned seed = 1; seed <= 3; ++seed)
	{
		SCOPED_TRACE(seed);
		// Bins 0, 64, 128 and 192 stay empty, so nothing covers the border and the dashes.
		const QImage img = draw(randomFrame(500, seed, { 0, 64, 128, 192 }), 3);
		ASSERT_EQ(QSize(266, 150), img.size());
		for(int y = 0; y < 135; ++y)
		{
			EXPECT_EQ(LINE, img.pixel(5, y)) << y;
			EXPECT_EQ(LINE, img.pixel(261, y)) << y;
			// Five rows of line, then five of background: rows 0 to 4 are dark, 5 to 9 are not.
			const QRgb dash = (y / 5) % 2 == 0 ? LINE : BACKGROUND;
			for(int x : { 69, 133, 197 })
				EXPECT_EQ(dash, img.pixel(x, y)) << x << "," << y;
			for(int x : { 0, 4, 262, 265 })
				EXPECT_EQ(BACKGROUND, img.pixel(x, y));
		}
		for(int x = 0; x < 266; ++x)
		{
			// Column 261 carries the border but no bin, so baseline and ramp end at 260.
			const bool bin = x >= 5 && x <= 260;
			EXPECT_EQ(bin ? LINE : BACKGROUND, img.pixel(x, 135)) << x;
			for(int y = 136; y <= 139; ++y)
				EXPECT_EQ(BACKGROUND, img.pixel(x, y));
			for(int y = 140; y <= 149; ++y)
				EXPECT_EQ(bin ? qRgb(x - 5, x - 5, x - 5) : BACKGROUND, img.pixel(x, y)) << x << "," << y;
			// Each drawn column is one run standing on row 134, all channels lit at its foot.
			if(bin && img.pixel(x, 134) != BACKGROUND && img.pixel(x, 134) != LINE)
			{
				EXPECT_EQ(ALL_LIT, img.pixel(x, 134));
				// Walks up to the first row without a bar; above it no bar pixel may follow.
				int y = 134;
				while(y > 0 && img.pixel(x, y) != BACKGROUND && img.pixel(x, y) != LINE)
					--y;
				for(; y >= 0; --y)
					EXPECT_TRUE(img.pixel(x, y) == BACKGROUND || img.pixel(x, y) == LINE) << x << "," << y;
			}
		}
	}
}

TEST(HistogramImage, EmptyFrameLeavesThePreviousPicture)
{
	HistogramImage h;
	// The copy keeps the blank pixels: update's first write detaches the picture from it.
	const QImage blank = h.image;
	EXPECT_EQ(QImage::Format_ARGB32, blank.format());
	for(int y = 0; y < 150; ++y)
		for(int x = 0; x < 266; ++x)
			ASSERT_EQ(BACKGROUND, blank.pixel(x, y));

	const std::vector<uint8_t> frame = randomFrame(300, 5);
	h.update(frame.data(), frame.size(), 3);
	const QImage drawn = h.image;
	EXPECT_NE(blank, drawn);
	h.update(nullptr, frame.size(), 3);
	h.update(frame.data(), 0, 3);
	h.update(frame.data(), 2, 3);
	h.update(frame.data(), frame.size(), 0);
	EXPECT_EQ(drawn, h.image);
}

TEST(HistogramImage, GreyFramesCountTheirByteInEveryChannel)
{
	const std::vector<uint8_t> grey = { 7, 7, 7, 200 };
	EXPECT_EQ(draw({ 7, 7, 7, 7, 7, 7, 7, 7, 7, 200, 200, 200 }, 3), draw(grey, 1));
}

TEST(HistogramWidget, ShowsTheBlankPictureInItsLabel)
{
	QWidget parent;
	HistogramWidget w(&parent);
	EXPECT_EQ(QSize(268, 150), w.size());
	ASSERT_NE(nullptr, w.label);
	EXPECT_EQ(QString("histogramLabel"), w.label->objectName());
	EXPECT_EQ(QSize(268, 150), w.label->size());
	ASSERT_FALSE(w.label->pixmap(Qt::ReturnByValue).isNull());
	// Both sides go through one format, as the pixmap may store its pixels in another than the
	// image.
	EXPECT_EQ(w.plot->image.convertToFormat(QImage::Format_RGB32), w.label->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB32));
	EXPECT_EQ(150, w.plot->height);

	// A refresh draws into the same pixels: the label's pixmap holds a copy, not a share.
	const uchar* pixels = w.plot->image.constBits();
	const std::vector<uint8_t> frame = randomFrame(40, 3);
	w.plot->update(frame.data(), frame.size(), 3);
	EXPECT_EQ(pixels, w.plot->image.constBits());
	// The label does not follow the picture, so a redraw shows after the pixmap is set again.
	w.label->setPixmap(QPixmap::fromImage(w.plot->image));
	EXPECT_EQ(w.plot->image.convertToFormat(QImage::Format_RGB32), w.label->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB32));
}
