// Opening saved images in the main window (.vli, layered, spectral and plain EXR, PNG, TIFF),
// tone-mapping them again, pixel colours, opening errors, and resuming a render from a .vli.
#include "qt/mainwindow/MainWindow.h"

#include "qt/mainwindow/ImageView.h"
#include "qt/panels/RenderSettingsWidget.h"
#include "qt/mainwindow/RenderViewport.h"
#include "qt/controls/HistogramWidget.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/MainWindowTestUtils.h"

#include "graphics/EXRCodec.h"
#include "graphics/ImageCodecs.h"
#include "graphics/ImageMap.h"
#include "graphics/ImageMapHalf.h"
#include "graphics/Image.h"
#include "graphics/PNGCodec.h"
#include "graphics/TIFFCodec.h"
#include "render/integrators/MasterBuffer.h"
#include "sdk_client/RenderBuffer.h"
#include "scene_io/VliFile.h"
#include "sdk/OStream.h"
#include "sdk/SceneNode.h"
#include "sdk/XMLWriteUtils.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/UInt8Buffer.h"
#include "sdk_client/ImageSaver.h"
#include "sdk_client/ImageSaverDLLAPI.h"
#include "sdk_library/RenderOutputSaver.h"
#include "sdk_client/Renderer.h"
#include "sdk_client/ToneMapper.h"
#include "sdk_client/ToneMapperDLLAPI.h"

#include "core/FileUtils.h"
#include "core/PrintOutput.h"
#include "core/StringUtils.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QSettings>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <random>

using GuiTest::ModalBoxAnswerer;
using GuiTest::ScriptedFileDialogs;
using GuiTest::halted;
using GuiTest::makeWindow;
using GuiTest::smallSettings;
using GuiTest::waitUntil;

namespace
{

// The tone-mapping scale of the floor scene.
const double rendered_scale = 2e-11;

// Depth and four spectral bins besides the two light layers.
const std::string channel_settings = "<depth_channel>true</depth_channel><spectral_output>true</spectral_output>"
									 "<spectral_output_num_wavelength_buckets>4</spectral_output_num_wavelength_buckets>";

void writeFile(const std::string& path, const std::string& bytes)
{
	std::ofstream(path, std::ios::binary) << bytes;
}

// XYZ to linear sRGB (D65), the matrix whose inverse an opened image's colours go through.
void xyzToLinearSRGB(const float* xyz, double* rgb)
{
	static const double m[3][3] = { { 3.2407102, -1.5372601, -0.49857101 }, { -0.96925801, 1.87599, 0.041555699 }, { 0.055635199, -0.203996, 1.05707 } };
	for(int r = 0; r < 3; ++r)
		rgb[r] = m[r][0] * xyz[0] + m[r][1] * xyz[1] + m[r][2] * xyz[2];
}

float component(const Colour3f& c, int i)
{
	return i == 0 ? c.r : i == 1 ? c.g : c.b;
}

const MasterBuffer& masterOf(MainWindow& w)
{
	return *w.render_buffer_info->masterBuffer;
}

std::vector<uint8_t> frameBytes(MainWindow& w)
{
	Lock lock(w.uint8_buffer->mutex);
	const Bitmap& b = w.uint8_buffer->image;
	return std::vector<uint8_t>(b.getData(), b.getData() + b.getWidth() * b.getHeight() * b.getBytesPP());
}

// Opens the file the way the window opens a file given to it, and waits for its picture.
void openAndShow(MainWindow& w, const std::string& path)
{
	w.openFile(path, false, "");
	ASSERT_EQ(MainWindow::ShowingImage, w.render_state) << path;
	ASSERT_TRUE(w.image_view.nonNull());
	ASSERT_TRUE(waitUntil([&] { return !w.image_view->tone_map_pending; })) << path;
}

std::vector<QString> channelChoices(MainWindow& w)
{
	std::vector<QString> names;
	for(int i = 0; i < w.viewport->renderChannelComboBox->count(); ++i)
		names.push_back(w.viewport->renderChannelComboBox->itemText(i));
	return names;
}

// One render of the two-lamp floor (its light layers named "Layer 0" and "Layer 1"), saved as
// a .vli and as a combined layers-and-channels EXR, shared by the tests.
struct RenderedFiles
{
	GuiTest::TempDir dir;
	std::string scene, vli, exr;
	std::vector<uint8_t> frame; // the render's last 8-bit frame
	uint64_t frame_width = 0, frame_height = 0;
};

RenderedFiles* rendered = nullptr;

class MainWindowImagesTest : public testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		QSettings("Brusk Technologies", "Veltra Renderer").clear();
		rendered = new RenderedFiles();
		RenderedFiles& r = *rendered;
		std::string scene = GuiTest::readFile(VELTRA_SOURCE_DIR "/qt/testdata/two_light_layers.vls");
		for(const auto& names : { std::make_pair("Left lamp", "Layer 0"), std::make_pair("Right lamp", "Layer 1") })
			scene.replace(scene.find(std::string("<name>") + names.first), 6 + std::strlen(names.first), std::string("<name>") + names.second);
		r.scene = r.dir.file("floor.vls");
		writeFile(r.scene, scene);
		r.vli = r.dir.file("floor.vli");
		r.exr = r.dir.file("floor_layers.exr");

		ModalBoxAnswerer boxes;
		std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(24, 4, channel_settings) });
		w->openFile(r.scene, true, "");
		ASSERT_TRUE(waitUntil([&] { return halted(*w) && w->viewport->hasImage(); })) << boxes.summary();
		// The render threads may add a few samples after the pause: the render is ended first, so
		// that the frame and the saved files come from one buffer.
		BufferedPrintOutput out;
		w->stopRender();
		w->render_output_saver = Reference<Veltra::RenderOutputSaver>();
		w->renderer = Reference<Veltra::Renderer>();
		w->tone_mapper->api->updateAndWait();
		{
			Lock lock(w->uint8_buffer->mutex);
			const Bitmap& b = w->uint8_buffer->image;
			r.frame.assign(b.getData(), b.getData() + b.getWidth() * b.getHeight() * b.getBytesPP());
			r.frame_width = b.getWidth();
			r.frame_height = b.getHeight();
		}
		Veltra::BufferOStream scene_data;
		XMLWriteContext context;
		scene_data.write("<scenedata>");
		w->current_scene_nodes.renderSettings->writeXML(scene_data, 0, context);
		w->current_scene_nodes.toneMapping->writeXML(scene_data, 0, context);
		scene_data.write("</scenedata>");
		w->image_saver->api->saveVli(Veltra::String(r.vli), scene_data.buffer);
		w->image_saver->api->saveLayersAndChannelsEXR(Veltra::String(r.exr));
		ASSERT_TRUE(waitUntil([&] { return w->image_saver->api->allTasksDone(); }));
		ASSERT_EQ("", w->image_saver->api->getErrorString().str());
		ASSERT_TRUE(FileUtils::fileExists(r.vli) && FileUtils::fileExists(r.exr));
		ASSERT_TRUE(boxes.boxes().empty()) << boxes.summary();
	}

	static void TearDownTestSuite()
	{
		delete rendered;
		rendered = nullptr;
	}

	void SetUp() override
	{
		ASSERT_TRUE(rendered && !rendered->frame.empty());
	}
};

} // namespace

// The .vli shows the render's size, samples and time, and the very picture the render showed
// (its scene data brings the same tone mapping); Save Image writes that picture again; the
// pixel query is the mean of the nine stored buffer pixels around the point.
TEST_F(MainWindowImagesTest, AVliShowsTheRendersPictureAndFigures)
{
	const RenderedFiles& r = *rendered;
	VliFileInfo info;
	VliFile::readInfo(r.vli, info);
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({});
	openAndShow(*w, r.vli);
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();

	const MasterBuffer& mb = masterOf(*w);
	EXPECT_EQ(24u, mb.imageWidth);
	EXPECT_EQ(24u, mb.imageHeight);
	EXPECT_EQ(2u, mb.superSampleFactor);
	EXPECT_EQ(4u, mb.margin);
	EXPECT_EQ(24, w->current_scene_nodes.renderSettings->width.value);
	EXPECT_EQ(2u, mb.channels.layers.size());
	EXPECT_EQ(1u, w->current_scene_nodes.root->getMaxLayerIndex());
	EXPECT_EQ(QString::fromStdString(r.vli + " - Veltra Renderer"), w->windowTitle());

	const std::string spp = StringUtils::doubleToStringDecimals(info.num_samples / (24.0 * 24.0), 2);
	const std::string rate = QString::number((qlonglong)(info.render_time > 0 ? info.num_samples / info.render_time * 0.001 : 0)).toStdString();
	EXPECT_EQ(QString::fromStdString("Opened image  |  Render time elapsed: " + StringUtils::formatSecondsHMS((int32_t)info.render_time) +
				  "  |  Samples per pixel: " + spp + ", " + rate + "k samples/s"),
		w->viewport->statusText->text());

	EXPECT_EQ(r.frame_width, w->uint8_buffer->image.getWidth());
	EXPECT_EQ(r.frame_height, w->uint8_buffer->image.getHeight());
	EXPECT_EQ(r.frame, frameBytes(*w));

	// Save Image from the opened image.
	const std::string png = rendered->dir.file("again.png");
	w->saveImage(png, "PNG (*.png)");
	ASSERT_TRUE(waitUntil([&] { return w->image_saver->api->allTasksDone(); }));
	Reference<Map2D> saved = ImageCodecs::loadImage(GuiTest::programDir(), png);
	ASSERT_EQ(24u, saved->mapWidth());
	const std::vector<uint8_t> frame = frameBytes(*w);
	const size_t bpp = w->uint8_buffer->image.getBytesPP();
	const ImageMapUInt8* bytes = dynamic_cast<const ImageMapUInt8*>(saved.getPointer());
	ASSERT_TRUE(bytes);
	for(size_t y = 0; y < 24; ++y)
		for(size_t x = 0; x < 24; ++x)
			for(size_t c = 0; c < 3; ++c)
				ASSERT_EQ(frame[(y * 24 + x) * bpp + c], bytes->getPixel(x, y)[c]) << x << "," << y;

	// The settings panel's histogram is the shown frame's.
	HistogramImage histogram;
	histogram.update(frame.data(), frame.size(), bpp);
	const QPixmap shown_histogram = w->settingsWidget->histogramWidget->label->pixmap(Qt::ReturnByValue);
	ASSERT_FALSE(shown_histogram.isNull());
	EXPECT_EQ(histogram.image, shown_histogram.toImage().convertToFormat(histogram.image.format()));

	// Pixel colours: the stored sums of the first layer at the top-left sub-pixel of each of the
	// nine pixels (margin 4, super-sampling 2), over nine.
	const RenderChannels& c = mb.channels;
	for(const auto& p : { std::make_pair(7.6, 11.2), std::make_pair(0.0, 0.0), std::make_pair(23.9, 23.9) })
	{
		double hand[3] = { 0, 0, 0 };
		for(int i = (int)p.first - 1; i <= (int)p.first + 1; ++i)
			for(int j = (int)p.second - 1; j <= (int)p.second + 1; ++j)
				for(int k = 0; k < 3; ++k)
					hand[k] += c.frontData[(size_t)(((2 * (j + 4)) * c.width + 2 * (i + 4)) * c.stride) + k];
		double got[3];
		w->image_view->getPixelColour(p.first, p.second, got);
		for(int k = 0; k < 3; ++k)
			EXPECT_NEAR(hand[k] / 9, got[k], 1e-6 * std::fabs(hand[k])) << p.first << "," << p.second;
	}

	// A render saved with no time on its clock: no rate rather than an undefined one.
	RenderChannels channels;
	VliFileInfo data_info;
	VliFile::read(r.vli, channels, data_info);
	const std::string zero_time = rendered->dir.file("zero_time.vli");
	VliFile::write(channels, data_info.num_samples, data_info.width, data_info.height, data_info.ss_factor, zero_time, 0.0, data_info.seed,
		data_info.scene_path, data_info.scene_data);
	openAndShow(*w, zero_time);
	EXPECT_EQ(QString::fromStdString("Opened image  |  Render time elapsed: " + StringUtils::formatSecondsHMS(0) + "  |  Samples per pixel: " + spp +
				  ", 0k samples/s"),
		w->viewport->statusText->text());

	// Closing the image leaves no image and no scene.
	w->actionClose->trigger();
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::NoScene; }));
	EXPECT_TRUE(w->image_view.isNull());
	EXPECT_TRUE(w->render_buffer_info.isNull());
	EXPECT_EQ(QString("Veltra Renderer"), w->windowTitle());
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

// The combined EXR: both light layers by their prefixes, the scene declaring two layers, the
// depth channel to choose, the spectral bins with spectral output on. Each change of the tone
// mapping, the solo layer or the channel tone-maps the image once.
TEST_F(MainWindowImagesTest, ALayeredSpectralEXROpensWithItsLayersAndChannels)
{
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({});
	openAndShow(*w, rendered->exr);
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();

	const MasterBuffer& mb = masterOf(*w);
	const RenderChannels& c = mb.channels;
	ASSERT_EQ(2u, c.layers.size());
	EXPECT_EQ("Layer 0", c.layers[0].name);
	EXPECT_EQ("Layer 1", c.layers[1].name);
	EXPECT_EQ(3, c.layers[0].numComponents);
	EXPECT_EQ(0u, mb.margin);
	EXPECT_EQ(1u, mb.superSampleFactor);
	EXPECT_EQ(1u, w->current_scene_nodes.root->getMaxLayerIndex());
	EXPECT_TRUE(w->current_scene_nodes.renderSettings->spectral_output.value);
	EXPECT_EQ(4, c.spectral.numComponents);
	EXPECT_TRUE(c.depth.isPresent());
	const std::vector<QString> choices = channelChoices(*w);
	for(const char* name : { "beauty", "depth", "Spectral" })
		EXPECT_NE(choices.end(), std::find(choices.begin(), choices.end(), QString(name))) << name;

	// The layers' floats are the file's own, linear sRGB as the imaging made them, taken back to
	// CIE XYZ: the right lamp lights only layer 1, on the right.
	const Reference<Map2D> file = ImageCodecs::loadImage(GuiTest::programDir(), rendered->exr);
	const ImageMapFloat& f = dynamic_cast<const ImageMapFloat&>(*file);
	const std::vector<std::string>& names = f.channel_names;
	// The buffer's layer floats at pixel i, back in linear sRGB.
	const auto bufferRGB = [](const RenderChannels& channels, size_t i, int layer, double* rgb) {
		xyzToLinearSRGB(&channels.frontData[i * channels.stride + channels.layers[layer].offset], rgb);
	};
	for(int layer = 0; layer < 2; ++layer)
	{
		const size_t at = std::find(names.begin(), names.end(), "Layer " + std::to_string(layer) + ".R") - names.begin();
		ASSERT_LT(at, names.size());
		for(size_t i = 0; i < 24 * 24; ++i)
		{
			double rgb[3];
			bufferRGB(c, i, layer, rgb);
			for(int k = 0; k < 3; ++k)
			{
				const float v = f.getData()[i * f.num_channels + at + k];
				ASSERT_NEAR(v, rgb[k], 1e-5 * std::fabs(v) + 1e-30) << layer << " pixel " << i << " component " << k;
			}
		}
	}

	// The same layers written at half precision, with an alpha in the first layer, open with the
	// halves' values: each layer's floats are where its channels are in the file.
	GuiTest::TempDir tmp;
	const int N = 7;
	const int first[2] = { 0, 4 }; // Layer 0.R, G, B, A, then Layer 1.R, G, B
	std::vector<float> layer_pixels(24 * 24 * N, 0.5f);
	for(size_t i = 0; i < 24 * 24; ++i)
		for(int layer = 0; layer < 2; ++layer)
			for(int k = 0; k < 3; ++k)
				layer_pixels[i * N + first[layer] + k] = f.getData()[i * f.num_channels + (size_t)(std::find(names.begin(), names.end(),
					"Layer " + std::to_string(layer) + "." + "RGB"[k]) - names.begin())] * 1e-9f;
	EXRCodec::SaveOptions half_options;
	half_options.bit_depth = EXRCodec::BitDepth_16;
	half_options.channel_names = { "Layer 0.R", "Layer 0.G", "Layer 0.B", "Layer 0.A", "Layer 1.R", "Layer 1.G", "Layer 1.B" };
	EXRCodec::write(layer_pixels.data(), 24, 24, N, false, tmp.file("half_layers.exr"), "", half_options);
	{
		std::unique_ptr<MainWindow> h = makeWindow({});
		openAndShow(*h, tmp.file("half_layers.exr"));
		const RenderChannels& hc = masterOf(*h).channels;
		ASSERT_EQ(2u, hc.layers.size());
		EXPECT_EQ("Layer 1", hc.layers[1].name);
		EXPECT_EQ(4, hc.layers[1].offset);
		for(size_t i = 0; i < 24 * 24; ++i)
			for(int layer = 0; layer < 2; ++layer)
			{
				double rgb[3];
				bufferRGB(hc, i, layer, rgb);
				for(int k = 0; k < 3; ++k)
				{
					const float v = (float)half(layer_pixels[i * N + first[layer] + k]);
					ASSERT_NEAR(v, rgb[k], 1e-5 * std::fabs(v) + 1e-30);
				}
			}
		EXPECT_EQ(1u, h->current_scene_nodes.root->getMaxLayerIndex());
	}

	// The render's own tone mapping, kept in the file, and another.
	EXPECT_EQ(rendered_scale, w->current_scene_nodes.toneMapping->scale);
	const std::vector<uint8_t> as_saved = frameBytes(*w);
	const int before = w->image_view->tone_mappings_requested;
	w->current_scene_nodes.toneMapping->scale = rendered_scale / 2;
	emit w->settingsWidget->updateImage();
	EXPECT_EQ(before + 1, w->image_view->tone_mappings_requested);
	ASSERT_TRUE(waitUntil([&] { return !w->image_view->tone_map_pending; }));
	EXPECT_NE(as_saved, frameBytes(*w));

	// Solo layer 0: the left lamp's side is brighter than the right's.
	const auto halves = [&](double& left, double& right) {
		const std::vector<uint8_t> frame = frameBytes(*w);
		const size_t bpp = w->uint8_buffer->image.getBytesPP();
		left = right = 0;
		for(size_t y = 0; y < 24; ++y)
			for(size_t x = 0; x < 24; ++x)
				(x < 12 ? left : right) += frame[(y * 24 + x) * bpp + 1];
	};
	double left, right;
	halves(left, right);
	EXPECT_NEAR(left, right, 0.2 * left); // both lamps alike
	emit w->settingsWidget->soloLayerChanged(0);
	EXPECT_EQ(before + 2, w->image_view->tone_mappings_requested);
	ASSERT_TRUE(waitUntil([&] { return !w->image_view->tone_map_pending; }));
	halves(left, right);
	EXPECT_GT(left, 2 * right + 1);

	// The depth channel.
	w->viewport->renderChannelComboBox->setCurrentText("depth");
	EXPECT_EQ(before + 3, w->image_view->tone_mappings_requested);
	EXPECT_EQ(12, w->viewport->currentRenderChannelCode());
	ASSERT_TRUE(waitUntil([&] { return !w->image_view->tone_map_pending; }));
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

// Plain images: one layer in CIE XYZ (premultiplied by alpha, with an "alpha" channel), one
// sample per pixel; a half-float EXR is shown from its values converted to float.
TEST_F(MainWindowImagesTest, PlainImagesOpenAsOneLayerInXYZ)
{
	GuiTest::TempDir tmp;
	const int W = 5, H = 4;
	std::mt19937 rng(7);
	std::uniform_real_distribution<float> unit(0.f, 1.f);
	std::vector<float> rgb(W * H * 3);
	for(float& v : rgb)
		v = 2 * unit(rng);
	std::vector<uint8_t> rgba(W * H * 4);
	for(uint8_t& v : rgba)
		v = (uint8_t)(unit(rng) * 255);
	ImageMapUInt8 tiff_map(W, H, 3);
	for(size_t i = 0; i < tiff_map.numElements(); ++i)
		tiff_map.getData()[i] = (uint8_t)(unit(rng) * 255);

	EXRCodec::SaveOptions floats;
	floats.bit_depth = EXRCodec::BitDepth_32;
	EXRCodec::write(rgb.data(), W, H, 3, false, tmp.file("rgb.exr"), "", floats);
	EXRCodec::SaveOptions halves;
	halves.bit_depth = EXRCodec::BitDepth_16;
	EXRCodec::write(rgb.data(), W, H, 3, false, tmp.file("half.exr"), "", halves);
	PNGCodec::writePixels(rgba.data(), W, H, 4, tmp.file("alpha.png"));
	TIFFCodec::write(tiff_map, tmp.file("plain.tif"));

	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({});
	const struct { const char* name; bool alpha; const char* layer; } cases[] = {
		{ "rgb.exr", false, "Layer" }, { "half.exr", false, "Layer" }, { "alpha.png", true, "layer 0" }, { "plain.tif", false, "layer 0" } };
	for(const auto& k : cases)
	{
		SCOPED_TRACE(k.name);
		const std::string path = tmp.file(k.name);
		openAndShow(*w, path);
		const MasterBuffer& mb = masterOf(*w);
		const RenderChannels& c = mb.channels;
		ASSERT_EQ(1u, c.layers.size());
		EXPECT_EQ(k.layer, c.layers[0].name);
		EXPECT_EQ(0, c.layers[0].offset);
		EXPECT_EQ((uint64_t)W * H, (uint64_t)mb.frontSamples);
		EXPECT_EQ(k.alpha ? 4u : 3u, c.stride);
		EXPECT_EQ(k.alpha, c.alpha.isPresent());
		if(k.alpha)
		{
			EXPECT_EQ("alpha", c.alpha.name);
			EXPECT_EQ(3, c.alpha.offset);
		}
		EXPECT_EQ(0u, w->current_scene_nodes.root->getMaxLayerIndex());

		// What the file holds, as linear RGB (premultiplied), against the stored XYZ.
		const Reference<Map2D> map = ImageCodecs::loadImage(GuiTest::programDir(), path);
		const Reference<Image> linear = map->toImage();
		for(int y = 0; y < H; ++y)
			for(int x = 0; x < W; ++x)
			{
				const float* p = c.frontData.data() + (y * W + x) * c.stride;
				const float a = k.alpha ? rgba[(y * W + x) * 4 + 3] / 255.f : 1.f;
				if(k.alpha)
				{
					EXPECT_FLOAT_EQ(a, p[3]);
				}
				double back[3];
				xyzToLinearSRGB(p, back);
				const Colour3f& want = linear->getPixel(x, y);
				for(int i = 0; i < 3; ++i)
					EXPECT_NEAR(component(want, i) * a, back[i], 1e-5 + 1e-5 * std::fabs(component(want, i))) << x << "," << y << " " << i;
			}
		if(std::string(k.name) == "half.exr") // halves of the written floats
		{
			for(int i = 0; i < W * H * 3; ++i)
				EXPECT_NEAR(rgb[i], component(linear->getPixelData()[i / 3], i % 3), 2e-3 * rgb[i]);
		}

		// At the corner four pixels are in the image and five outside; still over nine.
		double got[3];
		w->image_view->getPixelColour(0.5, 0.5, got);
		for(int i = 0; i < 3; ++i)
		{
			double hand = 0;
			for(int y = 0; y < 2; ++y)
				for(int x = 0; x < 2; ++x)
					hand += c.frontData[(y * W + x) * c.stride + i];
			EXPECT_NEAR(hand / 9, got[i], 1e-6);
		}
		EXPECT_EQ(QString("Opened image."), w->viewport->statusText->text());
	}
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

// Broken files show their text and leave the shown image as it was; a version 7 .vli (no scene
// data) opens with default settings and a linear tone mapping of scale 1; a .vli whose scene
// data does not parse is logged and opens with defaults.
TEST_F(MainWindowImagesTest, BrokenFilesAreReportedAndLeaveTheShownImage)
{
	GuiTest::TempDir tmp;
	const std::string whole = GuiTest::readFile(rendered->vli);
	writeFile(tmp.file("cut.vli"), whole.substr(0, whole.size() - 100));
	std::string magic = whole;
	magic[0] ^= 0x55;
	writeFile(tmp.file("magic.vli"), magic);
	std::string old = whole;
	old[4] = 6;
	writeFile(tmp.file("old.vli"), old);

	// Version 7: the same file without its scene-data field (nor the checksum that ends files
	// from version 10 on).
	VliFileInfo info;
	VliFile::readInfo(rendered->vli, info);
	const size_t scene_data_at = 40 + 4 + info.scene_path.size();
	const std::string unchecked = whole.substr(0, whole.size() - 8);
	std::string v7 = unchecked.substr(0, scene_data_at) + unchecked.substr(scene_data_at + 4 + info.scene_data.size());
	v7[4] = 7;
	writeFile(tmp.file("v7.vli"), v7);
	// Scene data the parser refuses, in a version 9 file (no checksum to refuse it first).
	std::string bad_data = unchecked.substr(0, scene_data_at);
	bad_data[4] = 9;
	const std::string data = "<scenedata><tonemapping><linear><scale>x</scale></linear></tonemapping></scenedata>";
	const uint32_t n = (uint32_t)data.size();
	bad_data.append((const char*)&n, 4);
	bad_data += data + unchecked.substr(scene_data_at + 4 + info.scene_data.size());
	writeFile(tmp.file("bad_data.vli"), bad_data);

	std::vector<float> pixels(4 * 2 * 6, 0.5f);
	EXRCodec::SaveOptions trailing_dot;
	trailing_dot.bit_depth = EXRCodec::BitDepth_32;
	trailing_dot.channel_names = { "Layer 0.", "Layer 0.G", "Layer 0.Z", "A", "Z", "Y" };
	EXRCodec::write(pixels.data(), 4, 2, 6, true, tmp.file("dot.exr"), "", trailing_dot);
	EXRCodec::SaveOptions letter = trailing_dot;
	letter.channel_names = { "Layer x.R", "Layer x.G", "Layer x.B", "A", "Z", "Y" };
	EXRCodec::write(pixels.data(), 4, 2, 6, true, tmp.file("letter.exr"), "", letter);

	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = makeWindow({});
	openAndShow(*w, rendered->vli);
	const Reference<ImageView> view = w->image_view;
	const Reference<Veltra::RenderBuffer> buffer = w->render_buffer_info;
	const std::vector<uint8_t> picture = frameBytes(*w);
	// Each box names the file, then the reason.
	const struct { const char* name; std::string text; } cases[] = {
		{ "cut.vli", "Error while reading VLI from file: " },
		{ "magic.vli", "Invalid Image File: magic number invalid" },
		{ "old.vli", "Invalid Image File: version 6 is too old, current version is 10" },
		{ "dot.exr", "invalid layer name." },
		{ "letter.exr", "" },
	};
	for(const auto& k : cases)
	{
		SCOPED_TRACE(k.name);
		boxes.clear();
		w->openFile(tmp.file(k.name), false, "");
		ASSERT_EQ(1u, boxes.boxes().size()) << (w->render_buffer_info.nonNull() && !masterOf(*w).channels.layers.empty() ? masterOf(*w).channels.layers[0].name : "");
		EXPECT_TRUE(boxes.boxes()[0].text.startsWith(QString::fromStdString("Error: Could not open the image '" + tmp.file(k.name) + "': " + k.text)))
			<< boxes.summary();
		EXPECT_EQ(MainWindow::ShowingImage, w->render_state);
		EXPECT_EQ(view.getPointer(), w->image_view.getPointer());
		EXPECT_EQ(buffer.getPointer(), w->render_buffer_info.getPointer());
		EXPECT_EQ(picture, frameBytes(*w));
	}

	boxes.clear();
	for(const char* name : { "v7.vli", "bad_data.vli" })
	{
		SCOPED_TRACE(name);
		openAndShow(*w, tmp.file(name));
		EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
		const Veltra::SceneNodeTonemapping& t = *w->current_scene_nodes.toneMapping;
		EXPECT_EQ(Veltra::SceneNodeTonemapping::TonemapType_Linear, t.tonemap_type);
		EXPECT_EQ(1.0, t.scale);
		// The defaults, not the render's depth and spectral settings.
		EXPECT_FALSE(w->current_scene_nodes.renderSettings->depth_channel.value);
		EXPECT_EQ(24, w->current_scene_nodes.renderSettings->width.value);
	}
	EXPECT_TRUE(w->settingsWidget->logText().contains("Error while loading node data: "));
}

// A picture that cannot be read, chosen with File/Open or from Recent Scenes while a scene is
// open: the scene stays open as it was (not closed, its title and edits kept), and the box says
// which file and why.
TEST_F(MainWindowImagesTest, AnUnreadablePictureLeavesTheOpenSceneAsItWas)
{
	GuiTest::TempDir tmp;
	QImage image(32, 32, QImage::Format_RGB32);
	image.fill(QColor(200, 100, 50));
	ASSERT_TRUE(image.save(QString::fromStdString(tmp.file("whole.png"))));
	const std::string whole = GuiTest::readFile(tmp.file("whole.png"));
	const std::string cut = tmp.file("cut.png");
	writeFile(cut, whole.substr(0, whole.size() / 2));

	ModalBoxAnswerer boxes;
	ScriptedFileDialogs dialogs;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(16, 1) });
	w->openFile(VELTRA_SOURCE_DIR "/examples/cornell_box.vls", false, "");
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Stopped && w->current_scene_nodes.root.nonNull(); })) << boxes.summary();
	w->settings_store->setValue("ask_on_scene_close", false); // no question about the edit below
	w->current_scene_nodes.materialMode = true; // an edit not saved yet
	w->updateWindowTitle();
	const QString title = w->windowTitle();
	const Veltra::SceneNodeRoot* root = w->current_scene_nodes.root.getPointer();
	ASSERT_TRUE(boxes.boxes().empty()) << boxes.summary();

	for(const char* road : { "File/Open", "Recent Scenes" })
	{
		SCOPED_TRACE(road);
		boxes.clear();
		if(std::string(road) == "File/Open")
		{
			dialogs.queueOpen(QString::fromStdString(cut));
			w->actionOpen->trigger();
		}
		else
			w->openFileOSX(QString::fromStdString(cut));
		ASSERT_EQ(1u, boxes.boxes().size()) << boxes.summary();
		EXPECT_TRUE(boxes.boxes()[0].text.startsWith(QString::fromStdString("Error: Could not open the image '" + cut + "': "))) << boxes.summary();
		EXPECT_EQ(MainWindow::Stopped, w->render_state);
		EXPECT_EQ(root, w->current_scene_nodes.root.getPointer());
		EXPECT_TRUE(w->current_scene_nodes.materialMode);
		EXPECT_EQ(title, w->windowTitle());
		ASSERT_TRUE(w->render_queue.getCurrentItem());
		EXPECT_EQ(VELTRA_SOURCE_DIR "/examples/cornell_box.vls", w->render_queue.getCurrentItem()->scene_path);
	}

	// A readable picture opens in its place.
	boxes.clear();
	w->openFileOSX(QString::fromStdString(tmp.file("whole.png")));
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::ShowingImage; })) << boxes.summary();
	EXPECT_TRUE(w->windowTitle().contains("whole.png")) << w->windowTitle().toStdString();
}

// Resume Render from VLI: with the scene where the image says, the render starts at once and
// carries on from the image's samples and time; with the scene moved the scene is asked for;
// a cancel at either dialog does nothing further.
TEST_F(MainWindowImagesTest, ResumeRenderFromVliContinuesTheImagesRender)
{
	GuiTest::TempDir tmp;
	// The saved render with a long render time, so that continuing it shows in the time.
	RenderChannels channels;
	VliFileInfo info;
	VliFile::read(rendered->vli, channels, info);
	const double long_time = 5000;
	VliFile::write(channels, info.num_samples, info.width, info.height, info.ss_factor, tmp.file("long.vli"), long_time, info.seed,
		info.scene_path, info.scene_data);
	VliFile::write(channels, info.num_samples, info.width, info.height, info.ss_factor, tmp.file("moved.vli"), long_time, info.seed,
		tmp.file("gone/floor.vls"), info.scene_data);

	ModalBoxAnswerer boxes;
	ScriptedFileDialogs dialogs;
	std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(24, 8, channel_settings) });

	// Cancelled at the first dialog, then at the scene dialog.
	dialogs.queueOpen("");
	w->actionResume_Render_from_VLI->trigger();
	dialogs.queueOpen(QString::fromStdString(tmp.file("moved.vli")));
	dialogs.queueOpen("");
	w->actionResume_Render_from_VLI->trigger();
	ASSERT_EQ(3u, dialogs.open_asked.size());
	EXPECT_EQ(QString("Open Veltra Image file..."), dialogs.open_asked[0].caption);
	EXPECT_EQ(QString("Veltra Image files (*.vli)"), dialogs.open_asked[0].filter);
	EXPECT_EQ(QString("Open Veltra Scene file..."), dialogs.open_asked[2].caption);
	EXPECT_EQ(QString("Veltra scene files (*.vls *.pvls)"), dialogs.open_asked[2].filter);
	EXPECT_EQ(MainWindow::NoScene, w->render_state);
	EXPECT_TRUE(w->render_queue.empty());
	EXPECT_EQ(QString::fromStdString(tmp.path()), QSettings("Brusk Technologies", "Veltra Renderer").value("mainwindow/lastVLIOpenedDir").toString());

	// The scene in place: no second dialog, the render starts and continues the image's.
	const auto resumes = [&](const std::string& vli) {
		ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Rendering || halted(*w); })) << boxes.summary();
		// The buffer holds the image's samples from the build on, and its render time.
		EXPECT_GE(masterOf(*w).frontSamples, info.num_samples) << vli;
		EXPECT_EQ(long_time, masterOf(*w).resumedRenderTime) << vli;
		ASSERT_TRUE(waitUntil([&] { return halted(*w); })) << boxes.summary();
		EXPECT_GE(w->renderer->impl->getSamplesPerPixel(), 8.0) << vli;
		EXPECT_EQ(rendered->scene, w->render_queue.getCurrentItem()->scene_path);
		EXPECT_EQ(1u, w->render_queue.size());
	};
	dialogs.queueOpen(QString::fromStdString(tmp.file("long.vli")));
	w->actionResume_Render_from_VLI->trigger();
	EXPECT_EQ(4u, dialogs.open_asked.size());
	resumes("long.vli");

	// The scene moved: asked for, in the folder of the last scene chosen.
	dialogs.queueOpen(QString::fromStdString(tmp.file("moved.vli")));
	dialogs.queueOpen(QString::fromStdString(rendered->scene));
	w->actionResume_Render_from_VLI->trigger();
	ASSERT_EQ(6u, dialogs.open_asked.size());
	EXPECT_EQ(QString("Open Veltra Scene file..."), dialogs.open_asked[5].caption);
	resumes("moved.vli");
	EXPECT_EQ(QString::fromStdString(rendered->dir.path()),
		QSettings("Brusk Technologies", "Veltra Renderer").value("mainwindow/lastVLSOpenedDir").toString());
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}

// A resumed image that already holds what the scene's halt asks for: the render halts at once
// (as any render at its halt does), the status line says that the image had reached the halt
// and that Render goes on, and the time shown and kept is the image's time plus this render's.
// An image short of its halt halts later without that note. Render then continues past it.
TEST_F(MainWindowImagesTest, AResumedImagePastItsHaltSaysSoAndKeepsItsTime)
{
	GuiTest::TempDir tmp;
	RenderChannels channels;
	VliFileInfo info;
	VliFile::read(rendered->vli, channels, info);
	const double image_spp = info.num_samples / (24.0 * 24.0);
	ASSERT_GE(image_spp, 4.0);
	const double image_time = 5000; // 1 h, 23 m, 20 s
	const std::string vli = tmp.file("long.vli");
	VliFile::write(channels, info.num_samples, info.width, info.height, info.ss_factor, vli, image_time, info.seed, info.scene_path,
		info.scene_data);

	struct Case
	{
		const char* what;
		double halt_spp;
		const char* more; // further render settings
		const char* note; // the Halted line's note at the halt
		bool already;     // the image had reached the halt
	};
	const Case cases[] = {
		{ "halt samples reached by the image", 4, "", "Halt SPP of 4 reached.", true },
		{ "halt time reached by the image", 1e6, "<halt_time>60</halt_time>", "Halt time of 60 s reached.", true },
		{ "halt samples beyond the image", std::floor(image_spp) + 4, "", "", false },
	};
	const QString already = "The resumed image had already reached it: Render continues past it.";
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		ModalBoxAnswerer boxes;
		ScriptedFileDialogs dialogs;
		std::unique_ptr<MainWindow> w = makeWindow({ "--settings", smallSettings(24, c.halt_spp, channel_settings + c.more) });
		dialogs.queueOpen(QString::fromStdString(vli));
		w->actionResume_Render_from_VLI->trigger();
		ASSERT_TRUE(waitUntil([&] { return halted(*w); })) << boxes.summary();
		// The halt's saves show their messages first; then the Halted line.
		QLabel* status = w->viewport->statusText;
		ASSERT_TRUE(waitUntil([&] { return status->text().startsWith("Halted  |  "); })) << status->text().toStdString();
		const std::string text = status->text().toStdString();
		if(c.note[0])
			EXPECT_NE(std::string::npos, text.find(std::string(c.note) + " " + already.toStdString() + " Time elapsed: 1 h, ")) << text;
		else
			EXPECT_NE(std::string::npos, text.find("reached. Time elapsed: 1 h, ")) << text;
		EXPECT_EQ(c.already, status->text().contains(already)) << text;
		const RenderQueueItem* item = w->render_queue.getCurrentItem();
		ASSERT_TRUE(item);
		EXPECT_GE(item->elapsed_time, image_time);
		EXPECT_LT(item->elapsed_time, image_time + 3600);

		// Render goes on past the halt, counting from the image's time.
		const double spp_at_halt = w->renderer->impl->getSamplesPerPixel();
		w->actionRender->trigger();
		EXPECT_EQ(MainWindow::Rendering, w->render_state);
		ASSERT_TRUE(waitUntil([&] { return w->renderer->impl->getSamplesPerPixel() > spp_at_halt + 1; })) << boxes.summary();
		ASSERT_TRUE(waitUntil([&] { return status->text().startsWith("Rendering...  |  Time elapsed: 1 h, "); })) << status->text().toStdString();
		EXPECT_FALSE(status->text().contains(already));
		w->actionPause->trigger();
		EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
	}
}
