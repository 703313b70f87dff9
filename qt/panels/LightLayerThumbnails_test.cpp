// Light-layer thumbnails: their sizes, the wrapping bilinear look-up, the checkerboard blend by
// hand, thumbnails of a hand-filled render buffer whose layers light different sides, and of a
// real render whose two lamps each emit into a layer of their own.

#include "qt/panels/LightLayerThumbnails.h"

#include "qt/mainwindow/MainWindow.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/MainWindowTestUtils.h"

#include "render/integrators/MasterBuffer.h"
#include "sdk_client/RenderBuffer.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace
{

TEST(LightLayerThumbnails, SizeFollowsTheBufferAspect)
{
	// The aspect is 1.78, and 100 / 1.78 = 56.25 is rounded down; the next line has the sides
	// exchanged.
	EXPECT_EQ(QSize(100, 56), LightLayerThumbnails::thumbnailSize(1280, 720));
	EXPECT_EQ(QSize(56, 100), LightLayerThumbnails::thumbnailSize(720, 1280));
	EXPECT_EQ(QSize(100, 100), LightLayerThumbnails::thumbnailSize(64, 64));
	EXPECT_EQ(QSize(100, 33), LightLayerThumbnails::thumbnailSize(300, 100));
}

TEST(LightLayerThumbnails, BilinearLookUpWrapsAndFlipsT)
{
	// 2 x 2 pixels of 4 floats; the fourth float must never be read as a colour.
	const float data[16] = { 0, 10, 20, -1, 1, 11, 21, -1, 2, 12, 22, -1, 3, 13, 23, -1 };
	// One column to the right adds 1 and one row down adds 2, while the three colours lie 10
	// apart, so an expected value tells which pixels were mixed. For s = 0.25, x is 0.5, which
	// gives the mean of 0 and 1 in the first colour.
	const struct
	{
		float s, t;
		float expected[3];
	} cases[] = {
		{ 0, 0, { 0, 10, 20 } },
		{ 0.5f, 0, { 1, 11, 21 } },
		{ 0.25f, 0, { 0.5f, 10.5f, 20.5f } },
		{ 0.75f, 0, { 0.5f, 10.5f, 20.5f } }, // wraps to the first column
		{ 1.25f, 0, { 0.5f, 10.5f, 20.5f } },
		{ -0.75f, 0, { 0.5f, 10.5f, 20.5f } },
		{ 0, 0.5f, { 2, 12, 22 } },           // -0.5 wraps to the second row
		{ 0, 0.25f, { 1, 11, 21 } },          // t upwards: 0.75 of the way, between the rows wrapped
		{ 0.5f, 0.5f, { 3, 13, 23 } },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "s " << c.s << " t " << c.t);
		float out[3];
		LightLayerThumbnails::sampleLayerBilinear(data, 2, 2, 4, c.s, c.t, out);
		for(int i = 0; i < 3; ++i)
			EXPECT_FLOAT_EQ(c.expected[i], out[i]) << i;
	}
}

TEST(LightLayerThumbnails, HalfTransparentPixelsOverBothCheckerGreys)
{
	// Grey 150 square: background 150 x 255 / 256 x 0.5 = 74.707..., red adds 127.5.
	EXPECT_EQ(qRgb(202, 74, 74), LightLayerThumbnails::overCheckerboard(1, 0, 0, 0.5f, 0, 0));
	// Grey 100 square (row 8): 100 x 255 / 256 x 0.5 = 49.80...
	EXPECT_EQ(qRgb(177, 49, 49), LightLayerThumbnails::overCheckerboard(1, 0, 0, 0.5f, 8, 0));
	// The pattern depends on row and column alike: 0 ^ 15 has bit 8 set, so this is a dark square
	// again.
	EXPECT_EQ(qRgb(177, 49, 49), LightLayerThumbnails::overCheckerboard(1, 0, 0, 0.5f, 0, 15));
	// Row and column 8 cancel out and give a light square. With alpha 0 the white colour must not
	// show at all, which leaves 149.4 cut to 149.
	EXPECT_EQ(qRgb(149, 149, 149), LightLayerThumbnails::overCheckerboard(1, 1, 1, 0, 8, 8));
	// An opaque pixel hides the background, so the square does not matter; 0.5 x 255 = 127.5 is
	// cut to 127.
	EXPECT_EQ(qRgb(255, 0, 127), LightLayerThumbnails::overCheckerboard(1, 0, 0.5f, 1, 3, 9));
}

// A 40 x 20 render of two layers, margin 0, no super-sampling: layer 0 lights the left half,
// layer 1 the right half.
class ThumbnailRender : public ::testing::Test
{
protected:
	// Makes three rows for a buffer of two layers, so that the tests can see what happens to a row
	// without a layer.
	ThumbnailRender()
	{
		RenderChannelInfo info;
		info.progressive = false;
		buffer.reset(new MasterBuffer(40, 20, 2, 40, 20, 0, 1, { "left", "right" }, false, false, false, info));
		fill(false);
		settings = Veltra::SceneNodeRenderSettings::getDefaults();
		tone_mapping = new Veltra::SceneNodeTonemapping();
		for(int i = 0; i < 3; ++i)
		{
			// The labels and buttons are children of this widget, which deletes them. The rows
			// hold plain pointers that are valid only as long as the widgets vector keeps it
			// alive.
			widgets.emplace_back(new QWidget());
			LightLayerThumbnailRow row;
			row.RGBThumbnailLabel = new QLabel(widgets.back().get());
			row.blackbodyThumbnailLabel = new QLabel(widgets.back().get());
			row.XYZThumbnailLabel = new QLabel(widgets.back().get());
			row.buttonRgbColor = new QPushButton(widgets.back().get());
			row.buttonBlackBodyColor = new QPushButton(widgets.back().get());
			row.buttonXyzColor = new QPushButton(widgets.back().get());
			rows.push_back(row);
		}
	}

	// One sample per pixel; swapped: layer 0 lights the right half instead.
	void fill(bool swapped)
	{
		MasterBuffer& b = *buffer;
		for(uint64_t y = 0; y < b.channels.height; ++y)
			for(uint64_t x = 0; x < b.channels.width; ++x)
				for(size_t j = 0; j < 2; ++j)
				{
					// The comparison is true for layer 0 on the left and for layer 1 on the right.
					// At x = 5, layer 0 is lit unless swapped, and layer 1 is lit only when
					// swapped.
					const bool lit = (x < 20) == (j == 0) ? !swapped : swapped;
					float* p = b.channels.frontData.data() + (y * b.channels.width + x) * b.channels.stride + b.channels.layers[j].offset;
					p[0] = p[1] = p[2] = lit ? 0.8f : 0.01f;
				}
		// Set, not added: calling fill() again puts the count back to 800, whatever a test had
		// stored there.
		b.frontSamples = 40 * 20;
	}

	// Covers the full height of columns x0 up to but not including x1.
	static double meanGrey(const QImage& image, int x0, int x1)
	{
		return GuiTest::meanColour(image, x0, 0, x1 - x0, image.height()).lightnessF();
	}

	std::unique_ptr<MasterBuffer> buffer;
	Reference<Veltra::SceneNodeRenderSettings> settings;
	Reference<Veltra::SceneNodeTonemapping> tone_mapping;
	std::vector<std::unique_ptr<QWidget>> widgets;
	std::vector<LightLayerThumbnailRow> rows;
	// One object serves all updates of a test, so a later update meets the images and buffers of
	// the earlier one.
	LightLayerThumbnails thumbnails;
};

TEST_F(ThumbnailRender, EachLayerIsBrightestWhereItLights)
{
	// A pixmap of an unusual size serves as a marker on the third row, for which the buffer has no
	// layer.
	const QPixmap old(7, 7);
	rows[2].RGBThumbnailLabel->setPixmap(old);
	thumbnails.update(*buffer, settings, tone_mapping, "", rows);

	ASSERT_EQ(2u, thumbnails.thumb_images.size()); // two layers for three rows
	for(size_t j = 0; j < 2; ++j)
	{
		SCOPED_TRACE(j);
		const QImage& thumb = thumbnails.thumb_images[j];
		ASSERT_EQ(QSize(100, 50), thumb.size());
		// The strips stay 5 pixels away from the outer edges and the middle, because the look-up
		// blends the lit and the dark half there, at the edges through the wrap-around.
		const double left = meanGrey(thumb, 5, 45), right = meanGrey(thumb, 55, 95);
		if(j == 0)
			EXPECT_GT(left, right + 0.2);
		else
			EXPECT_GT(right, left + 0.2);
		for(QLabel* label : { rows[j].RGBThumbnailLabel, rows[j].blackbodyThumbnailLabel, rows[j].XYZThumbnailLabel })
			EXPECT_EQ(QSize(100, 50), label->pixmap(Qt::ReturnByValue).size());
		for(QAbstractButton* button : { rows[j].buttonRgbColor, rows[j].buttonBlackBodyColor, rows[j].buttonXyzColor })
			EXPECT_EQ(50, button->maximumHeight());
	}
	// An equal cache key means that the label still has the very pixmap it was given.
	// QWIDGETSIZE_MAX is Qt's default maximum height, so the button was not touched either.
	EXPECT_EQ(old.cacheKey(), rows[2].RGBThumbnailLabel->pixmap(Qt::ReturnByValue).cacheKey());
	EXPECT_EQ(QWIDGETSIZE_MAX, rows[2].buttonRgbColor->maximumHeight());
}

TEST_F(ThumbnailRender, BelowAFifthOfASamplePerPixelTheOldPicturesStay)
{
	thumbnails.update(*buffer, settings, tone_mapping, "", rows);
	const qint64 key = rows[0].RGBThumbnailLabel->pixmap(Qt::ReturnByValue).cacheKey();
	ASSERT_GT(meanGrey(thumbnails.thumb_images[0], 5, 45), meanGrey(thumbnails.thumb_images[0], 55, 95));

	// The content changes sides first, so that a redraw would be visible. Only the sample count,
	// 152 where 160 are needed, holds the update back.
	fill(true);
	buffer->frontSamples = 0.19 * 40 * 20;
	thumbnails.update(*buffer, settings, tone_mapping, "", rows);
	EXPECT_EQ(key, rows[0].RGBThumbnailLabel->pixmap(Qt::ReturnByValue).cacheKey());

	// Exactly at the limit: update() refuses only values below 0.2, so this one must draw.
	buffer->frontSamples = 0.2 * 40 * 20;
	thumbnails.update(*buffer, settings, tone_mapping, "", rows);
	EXPECT_NE(key, rows[0].RGBThumbnailLabel->pixmap(Qt::ReturnByValue).cacheKey());
	EXPECT_LT(meanGrey(thumbnails.thumb_images[0], 5, 45), meanGrey(thumbnails.thumb_images[0], 55, 95));
}

TEST_F(ThumbnailRender, TheBufferTopIsTheThumbnailTop)
{
	MasterBuffer& b = *buffer;
	for(uint64_t y = 0; y < b.channels.height; ++y)
		for(uint64_t x = 0; x < b.channels.width; ++x)
		{
			float* p = b.channels.frontData.data() + (y * b.channels.width + x) * b.channels.stride + b.channels.layers[0].offset;
			// Replaces what fill() wrote for layer 0 with light in the upper ten rows of the
			// buffer; layer 1 stays as it was.
			p[0] = p[1] = p[2] = y < 10 ? 0.8f : 0.01f;
		}
	thumbnails.update(*buffer, settings, tone_mapping, "", rows);
	const QImage& thumb = thumbnails.thumb_images[0];
	const double top = GuiTest::meanColour(thumb, 0, 2, 100, 20).lightnessF();
	const double bottom = GuiTest::meanColour(thumb, 0, 28, 100, 20).lightnessF();
	EXPECT_GT(top, bottom + 0.2);
}

TEST_F(ThumbnailRender, ARenderThreadAddingSamplesMeanwhileNeverDeadlocks)
{
	std::atomic<bool> stop(false);
	// Counts the thread's finished passes. The loop below goes on past 20 updates until there are
	// two, so the test cannot end before the thread has really taken the locks.
	std::atomic<int> batches(0);
	std::thread render([&] {
		while(!stop)
		{
			// Taken anew in every pass and given back at its end, which lets update() in between
			// two batches.
			MasterBufferLockHolder lock(*buffer);
			for(uint64_t i = 0; i < buffer->channels.numFloats(); ++i)
				buffer->channels.frontData[i] += 0.001f;
			buffer->frontSamples += 40 * 20;
			++batches;
		}
	});
	// Both sides take the two locks in the same order; each update must come back.
	for(int i = 0; i < 20 || batches < 2; ++i)
		thumbnails.update(*buffer, settings, tone_mapping, "", rows);
	stop = true;
	// No ASSERT may stand between the start of the thread and this line: it would return early,
	// and destroying a std::thread that is not joined ends the program.
	render.join();
	EXPECT_EQ(2u, thumbnails.thumb_images.size());
}

TEST_F(ThumbnailRender, WithoutSettingsOrToneMappingNothingHappens)
{
	// Each call lacks one of the two nodes and must return before it creates an image or touches a
	// label.
	thumbnails.update(*buffer, nullptr, tone_mapping, "", rows);
	thumbnails.update(*buffer, settings, nullptr, "", rows);
	EXPECT_TRUE(thumbnails.thumb_images.empty());
	EXPECT_TRUE(rows[0].RGBThumbnailLabel->pixmap(Qt::ReturnByValue).isNull());
}

// The floor of qt/testdata/two_light_layers.vls is lit by a lamp on the left (layer 0) and one on
// the right (layer 1), seen from above; each thumbnail shows only its own lamp's light.
TEST_F(ThumbnailRender, ThumbnailsOfARealRenderShowEachLampInItsOwnLayer)
{
	GuiTest::ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = GuiTest::makeWindow({ "--settings", GuiTest::smallSettings(32, 8, "<width>48</width>") });
	w->openFile(VELTRA_SOURCE_DIR "/qt/testdata/two_light_layers.vls", true, "");
	// Waits for the render to halt, so the samples are complete when the thumbnails are made.
	ASSERT_TRUE(GuiTest::waitUntil([&] { return GuiTest::halted(*w); })) << "state " << w->render_state << "\n" << boxes.summary();
	ASSERT_TRUE(w->render_buffer_info.nonNull());
	MasterBuffer& master = *w->render_buffer_info->masterBuffer;
	// Two layers are needed for the per-layer checks below; with fewer, the loop would index
	// images that do not exist.
	ASSERT_EQ(2u, master.channels.layers.size());

	// The pictures go to the fixture's own rows, not to the panel of the window; only the buffer
	// and the scene nodes come from there.
	thumbnails.update(master, w->current_scene_nodes.renderSettings, w->current_scene_nodes.toneMapping, w->program_dir, rows);
	ASSERT_EQ(2u, thumbnails.thumb_images.size());
	for(size_t j = 0; j < 2; ++j)
	{
		SCOPED_TRACE(j);
		const QImage& thumb = thumbnails.thumb_images[j];
		ASSERT_EQ(LightLayerThumbnails::thumbnailSize(master.channels.width, master.channels.height), thumb.size());
		// The strips below use columns up to 89, which exist only if the width is the longer side.
		ASSERT_EQ(100, thumb.width()); // the picture is wider than tall
		const double left = meanGrey(thumb, 10, 40), right = meanGrey(thumb, 60, 90);
		if(j == 0)
			EXPECT_GT(left, right + 0.1);
		else
			EXPECT_GT(right, left + 0.1);
	}
}

} // namespace
