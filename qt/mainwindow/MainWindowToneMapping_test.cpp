// The tone-mapping panel acts on the picture of every example scene: a larger linear scale shows
// a brighter picture, and another method another picture.
#include "qt/mainwindow/MainWindow.h"

#include "qt/mainwindow/ImageView.h"

#include "qt/controls/RealControl.h"
#include "qt/controls/ToneMappingControls.h"
#include "qt/mainwindow/RenderViewport.h"
#include "qt/panels/RenderSettingsWidget.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/MainWindowTestUtils.h"

#include "sdk/SceneNodeTonemapping.h"
#include "sdk/UInt8Buffer.h"
#include "sdk_client/ImageSaver.h"
#include "sdk_client/ImageSaverDLLAPI.h"
#include "sdk_client/Renderer.h"
#include "sdk_client/ToneMapper.h"
#include "sdk_client/ToneMapperDLLAPI.h"

#include "core/FileUtils.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QTest>
#include <QImage>
#include <QSettings>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>

using GuiTest::ModalBoxAnswerer;
using GuiTest::halted;
using GuiTest::makeWindow;
using GuiTest::smallSettings;
using GuiTest::waitUntil;

namespace
{

// The means of the red, green and blue bytes of the picture the render view shows (whole bytes:
// the checks below allow more than one step).
std::array<double, 3> shownChannelMeans(MainWindow& w)
{
	const QImage picture = GuiTest::shownPicture(w);
	const QColor mean = GuiTest::meanColour(picture, 0, 0, picture.width(), picture.height());
	return { (double)mean.red(), (double)mean.green(), (double)mean.blue() };
}

double shownMean(MainWindow& w)
{
	const std::array<double, 3> m = shownChannelMeans(w);
	return (m[0] + m[1] + m[2]) / 3;
}

// No tone mapping runs or is waited for, and the window has taken the last frame made: the
// tone mapper marks each frame before it goes idle, and the window clears the mark when it shows
// the frame. (A frame shown while a later one is still being made clears the window's flag
// early: the mark waits for the later one too.)
bool lastFrameShown(MainWindow& w)
{
	if(w.tone_mapping_in_progress || !w.tone_mapper->api->isIdle())
		return false;
	Lock lock(w.tone_mapper->api->mutex);
	return !w.tone_mapper->api->imageUpdated;
}

// Makes one edit in the panel and lets it reach the view: the edit asks for a tone mapping,
// which runs, and the window puts its frame on screen. Returns the shown picture's mean.
double meanAfter(MainWindow& w, const std::function<void()>& edit)
{
	edit();
	EXPECT_TRUE(w.tone_mapping_in_progress);
	EXPECT_TRUE(waitUntil([&] { return lastFrameShown(w); }));
	return shownMean(w);
}

} // namespace

class MainWindowToneMappingTest : public testing::TestWithParam<const char*>
{
protected:
	void SetUp() override { QSettings("Brusk Technologies", "Veltra Renderer").clear(); }
};

TEST_P(MainWindowToneMappingTest, ScaleAndMethodChangeTheShownPicture)
{
	const std::string scene = std::string(VELTRA_SOURCE_DIR "/examples/") + GetParam();
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(24, 2) });
	w->openFile(scene, true, "");
	ASSERT_TRUE(waitUntil([&] { return halted(*w) && w->viewport->hasImage(); })) << boxes.summary();
	ASSERT_TRUE(w->current_scene_nodes.toneMapping.nonNull());
	ToneMappingControls* controls = w->settingsWidget->tonemappingControls;
	ASSERT_EQ(w->current_scene_nodes.toneMapping.getPointer(), controls->tonemapping_node.getPointer());

	// Linear, at a scale that leaves the picture dark (the scene's own, or a sixteenth of it until
	// it is dark), then at four times that.
	const Veltra::SceneNodeTonemappingRef node = w->current_scene_nodes.toneMapping;
	if(controls->tonemappingSelector->currentIndex() != 0)
		meanAfter(*w, [&] { controls->tonemappingSelector->setCurrentIndex(0); });
	ASSERT_EQ(Veltra::SceneNodeTonemapping::TonemapType_Linear, node->tonemap_type);
	double scale = node->scale;
	// The picture shown at the halt may be one of the frames before the last (the render's last
	// frame is still being tone mapped on a busy machine): compare the last ones only.
	ASSERT_TRUE(waitUntil([&] { return lastFrameShown(*w); }));
	double dim = shownMean(*w);
	for(int i = 0; i < 12 && dim >= 100; ++i)
	{
		scale /= 16;
		dim = meanAfter(*w, [&] { controls->linearScale->setValue(scale); });
		ASSERT_EQ(scale, node->scale);
	}
	ASSERT_LT(dim, 100);
	const double bright = meanAfter(*w, [&] { controls->linearScale->setValue(scale * 4); });
	EXPECT_EQ(scale * 4, node->scale);
	EXPECT_GT(bright, dim * 1.5 + 2) << "dim " << dim << " at " << scale << ", bright " << bright;

	// Reinhard maps the same radiance to another picture.
	const double reinhard = meanAfter(*w, [&] { controls->tonemappingSelector->setCurrentIndex(1); });
	EXPECT_EQ(Veltra::SceneNodeTonemapping::TonemapType_Reinhard, node->tonemap_type);
	EXPECT_GT(std::fabs(reinhard - bright), 2.0) << "linear " << bright << ", Reinhard " << reinhard;
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

INSTANTIATE_TEST_SUITE_P(EveryExample, MainWindowToneMappingTest,
	testing::Values("cornell_box.vls", "glass_medium.vls", "imported_model.vls", "material_gallery.vls", "outdoor_sun_sky.vls",
		"shader_material.vls"),
	[](const testing::TestParamInfo<const char*>& info) {
		std::string name = info.param;
		name.resize(name.find('.'));
		return name;
	});

// An EXR the program saved, untone-mapped or with its layers and channels, opens as the render
// looked when it was saved: the mean of its shown picture is that of the PNG saved with it.
TEST(MainWindowSavedEXR, ReopensAsTheRenderLookedWhenSaved)
{
	QSettings("Brusk Technologies", "Veltra Renderer").clear();
	GuiTest::TempDir dir;
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(32, 4) });
	w->openFile(VELTRA_SOURCE_DIR "/examples/cornell_box.vls", true, "");
	ASSERT_TRUE(waitUntil([&] { return halted(*w) && w->viewport->hasImage(); })) << boxes.summary();

	const std::string png = dir.file("box.png"), plain = dir.file("box.exr"), layers = dir.file("box_layers.exr");
	w->saveImage(png, "PNG (*.png)");
	w->saveUntonemappedImage(plain, "EXR (*.exr)");
	w->saveLayersAndChannels(layers, "EXR (*.exr)");
	ASSERT_TRUE(waitUntil([&] { return w->image_saver->api->allTasksDone() && FileUtils::fileExists(layers); })) << boxes.summary();
	ASSERT_TRUE(FileUtils::fileExists(png) && FileUtils::fileExists(plain));

	w->openFile(png, false, "");
	ASSERT_TRUE(w->image_view.nonNull());
	ASSERT_TRUE(waitUntil([&] { return !w->image_view->tone_map_pending; }));
	const double saved = shownMean(*w);
	const std::array<double, 3> saved_colour = shownChannelMeans(*w);
	ASSERT_GT(saved, 20);
	ASSERT_LT(saved, 235);
	for(const std::string& exr : { plain, layers })
	{
		SCOPED_TRACE(exr);
		w->openFile(exr, false, "");
		ASSERT_EQ(MainWindow::ShowingImage, w->render_state);
		ASSERT_TRUE(waitUntil([&] { return !w->image_view->tone_map_pending; }));
		EXPECT_NEAR(saved, shownMean(*w), 0.1 * saved);
		// And in its colours: the red and green walls stay red and green.
		const std::array<double, 3> colour = shownChannelMeans(*w);
		for(int c = 0; c < 3; ++c)
			EXPECT_NEAR(saved_colour[c], colour[c], 0.1 * saved_colour[c]) << "channel " << c;
	}
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

// Scales typed into the linear scale's box, as a user does: 8, then 0.5 (which passes through 0
// as it is typed), then 6. Tone mapping follows each: the picture shown at the end is the one
// the scale 6 gives when it is set at once.
TEST(MainWindowToneMappingTyped, ScalesTypedThroughZeroKeepToneMapping)
{
	QSettings("Brusk Technologies", "Veltra Renderer").clear();
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(24, 2) });
	w->openFile(VELTRA_SOURCE_DIR "/examples/shader_material.vls", true, "");
	ASSERT_TRUE(waitUntil([&] { return halted(*w) && w->viewport->hasImage(); })) << boxes.summary();
	ToneMappingControls* controls = w->settingsWidget->tonemappingControls;
	const Veltra::SceneNodeTonemappingRef node = w->current_scene_nodes.toneMapping;
	ASSERT_TRUE(node.nonNull());
	if(controls->tonemappingSelector->currentIndex() != 0)
		meanAfter(*w, [&] { controls->tonemappingSelector->setCurrentIndex(0); });
	ASSERT_TRUE(waitUntil([&] { return lastFrameShown(*w); }));

	// The render's last samples may land after its halt (the threads take the pause late on a
	// busy machine), and a picture of more samples is another picture: the typed picture and the
	// one set at once are compared only when both show the same samples, which the render's
	// samples soon stay at.
	const auto shownSamples = [&] {
		EXPECT_TRUE(waitUntil([&] { return lastFrameShown(*w) && w->renderer->impl->getSamplesPerPixel() <= w->viewport->imageSamplesPerPixel(); }));
		return w->viewport->imageSamplesPerPixel();
	};
	QDoubleSpinBox* box = controls->linearScale->realSpin;
	double typed_mean = 0, half = 0, six = 0, typed_spp = 0, six_spp = -1;
	for(int attempt = 0; attempt < 5 && typed_spp != six_spp; ++attempt)
	{
		for(const char* typed : { "8", "0.5", "6" })
		{
			box->setFocus();
			box->selectAll();
			QTest::keyClicks(box, typed);
			EXPECT_TRUE(waitUntil([&] { return lastFrameShown(*w); })) << typed;
		}
		EXPECT_EQ(6.0, node->scale);
		typed_spp = shownSamples();
		typed_mean = shownMean(*w);

		half = meanAfter(*w, [&] { controls->linearScale->setValue(0.5); });
		six = meanAfter(*w, [&] { controls->linearScale->setValue(6); });
		six_spp = shownSamples();
		six = shownMean(*w);
	}
	ASSERT_EQ(typed_spp, six_spp) << "the render's samples never held still";
	ASSERT_GT(six, half + 10);
	EXPECT_NEAR(six, typed_mean, 1.0) << "tone mapping stopped following the typed scale";
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}
