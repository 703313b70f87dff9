#include "sdk_client/ImageSaverDLLAPI.h"

#include "sdk_library/ImageSaverTestUtils.h"

#include "core/FileUtils.h"
#include "core/TestUtils.h"
#include "graphics/ImageMap.h"
#include "graphics/JPEGCodec.h"
#include "graphics/PNGCodec.h"
#include "graphics/RenderChannels.h"
#include "graphics/TIFFCodec.h"
#include "render/drivers/GlobalLibrary.h"
#include "render/integrators/MasterBuffer.h"
#include "sdk_client/RenderBuffer.h"
#include "scene_io/VliFile.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/UInt8Buffer.h"
#include "sdk_client/VeltraContext.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace Veltra;

namespace
{

std::string readFile(const std::string& path)
{
	return FileUtils::fileExists(path) ? FileUtils::readEntireFile(path) : std::string();
}

// The keys of the tEXt chunks of a PNG file, in file order.
std::vector<std::string> pngTextKeysInOrder(const std::string& path)
{
	const std::string bytes = readFile(path);
	std::vector<std::string> keys;
	size_t pos = 8; // signature
	while(pos + 8 <= bytes.size())
	{
		const uint8_t* p = (const uint8_t*)bytes.data() + pos;
		const size_t len = ((size_t)p[0] << 24) | ((size_t)p[1] << 16) | ((size_t)p[2] << 8) | p[3];
		const std::string type = bytes.substr(pos + 4, 4);
		if(type == "tEXt")
			keys.push_back(std::string(bytes.data() + pos + 8)); // the key ends at the first zero byte
		pos += 12 + len;
	}
	return keys;
}

// A saver made by the factory and connected to a render of the given size: a master buffer
// with known samples and a paused render timer, and an 8-bit image the test fills itself.
class ImageSaverTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		FileUtils::copyFile(std::string(VELTRA_SOURCE_DIR) + "/scene_io/default_settings.xml", program_dir.file("default_settings.xml"));

		root = new SceneNodeRoot();
		render_settings = SceneNodeRenderSettings::getDefaults();
		render_settings->width.set(100);
		render_settings->height.set(50);
		render_settings->super_sample_factor.set(2);
		render_settings->bidirectional.set(false);
		render_settings->metropolis.set(true);
		render_settings->large_mutation_prob.set(0.25);
		render_settings->max_change.set(0.05);
		render_settings->max_num_consec_rejections.set(200);
		render_settings->max_depth.set(7);
		render_settings->num_threads.set(3);
		root->addNode(render_settings);
		render_buffer = new RenderBuffer(root);
		{
			BufferLock lock(master());
			master().setResolutionDivisor(1); // past the coarse preview levels: the buffer at full size
		}

		uint8_buffer = new UInt8Buffer();
		setBitmap(40, 30, 4);

		saver = makeFactoryImageSaver();
		saver->initialise(String(program_dir.path()), String(app_data_dir.path()), String("/scenes/a scene.vls"), render_buffer.getPointer(),
			uint8_buffer.getPointer(), nullptr, render_settings.getPointer());
	}

	void TearDown() override
	{
		saver = Handle<ImageSaverDLLAPI>(); // finishes anything still queued
	}

	MasterBuffer& master() { return *render_buffer->masterBuffer; }

	// A bitmap of deterministic, poorly compressible bytes.
	void setBitmap(size_t w, size_t h, size_t bytes_pp)
	{
		Lock lock(uint8_buffer->mutex);
		uint8_buffer->image.resizeNoCopy(w, h, bytes_pp);
		std::mt19937 rng(17);
		for(size_t i = 0; i < uint8_buffer->image.numBytes(); ++i)
			uint8_buffer->image.getData()[i] = (uint8_t)rng();
	}

	void setStatistics(double samples, double render_time)
	{
		BufferLock lock(master());
		master().frontSamples = samples;
		master().renderTimer.paused = true;
		master().renderTimer.total = render_time;
	}

	void waitForSaves() { waitForImageSaves(*saver); }
	std::vector<std::string> messages() { return imageSaverMessages(*saver); }

	std::string error() { return saver->getErrorString().str(); }

	std::string path(const std::string& name) const { return out_dir.file(name); }

	static std::string savedLine(const std::string& p) { return "Saved tone-mapped image to '" + p + "'."; }

	// Each save format by name, so that tables can run one case per format.
	void request(const std::string& format, const std::string& p)
	{
		if(format == "PNG") saver->savePNG(String(p));
		else if(format == "JPEG") saver->saveJPEG(String(p));
		else if(format == "TIFF") saver->saveTIFF(String(p));
		else if(format == "VLI") saver->saveVli(String(p), String("<settings/>"));
		else if(format == "EXR") saver->saveToneMappedEXR(String(p));
		else if(format == "untonemapped EXR") saver->saveUnToneMappedEXR(String(p));
		else if(format == "layers EXR") saver->saveLayersAndChannelsEXR(String(p));
		else ADD_FAILURE() << format;
	}

	TestUtils::TempDir program_dir{ "veltra_saver_prog" };
	TestUtils::TempDir app_data_dir{ "veltra_saver_appdata" };
	TestUtils::TempDir out_dir{ "veltra_saver_out" };
	Reference<SceneNodeRoot> root;
	Reference<SceneNodeRenderSettings> render_settings;
	Reference<RenderBuffer> render_buffer;
	Reference<UInt8Buffer> uint8_buffer;
	Handle<ImageSaverDLLAPI> saver;
};

} // namespace


TEST_F(ImageSaverTest, PngCarriesPixelsAndRenderFiguresInKeyOrder)
{
	setStatistics(4800, 3); // on the 40 x 30 bitmap: 4 samples per pixel, 1600 per second
	const std::string p = path("image.png");
	saver->savePNG(String(p));
	waitForSaves();
	EXPECT_EQ(messages(), std::vector<std::string>{ savedLine(p) });
	EXPECT_EQ(error(), "");
	EXPECT_FALSE(FileUtils::fileExists(p + "_temp"));

	Reference<Map2D> map = PNGCodec::read(p);
	const ImageMapUInt8* decoded = dynamic_cast<const ImageMapUInt8*>(map.getPointer());
	ASSERT_NE(decoded, nullptr);
	ASSERT_EQ(decoded->width, 40u);
	ASSERT_EQ(decoded->height, 30u);
	ASSERT_EQ(decoded->num_channels, 4u);
	EXPECT_EQ(std::memcmp(decoded->getData(), uint8_buffer->image.getData(), 40 * 30 * 4), 0);

	const std::map<std::string, std::string> expected = {
		{ "Veltra version used", getVersionDescription() },
		{ "bidirectional", "0" },
		{ "large_mutation_prob", "0.25" },
		{ "max_change", "0.05" },
		{ "max_num_consec_rejections", "200" },
		{ "maxdepth", "7" },
		{ "metropolis", "1" },
		{ "num_samples", "4800" },
		{ "num_threads", "3" },
		{ "render time elapsed", "3" },
		{ "samples_per_pixel", "4" },
		{ "samples_per_sec", "1600" },
		{ "scene_file_path", "/scenes/a scene.vls" },
		{ "super_sample_factor", "2" },
		{ "width", "100" }, // the render's width, not the bitmap's
	};
	EXPECT_EQ(PNGCodec::readMetadata(p), expected);
	std::vector<std::string> keys;
	for(const auto& e : expected)
		keys.push_back(e.first);
	EXPECT_EQ(pngTextKeysInOrder(p), keys);
}

// A picture made before the render went on (or started again after an edit) is saved with the
// figures it was made from, not the render's figures at the save.
TEST_F(ImageSaverTest, PngRecordsTheFiguresOfItsPictureNotOfTheRenderSince)
{
	setStatistics(4800, 3);
	{
		Lock lock(uint8_buffer->mutex);
		uint8_buffer->num_samples = 1200;
		uint8_buffer->render_time = 1.5;
	}
	const std::string p = path("earlier.png");
	saver->savePNG(String(p));
	waitForSaves();
	EXPECT_EQ(error(), "");
	std::map<std::string, std::string> metadata = PNGCodec::readMetadata(p);
	EXPECT_EQ(metadata["num_samples"], "1200");
	EXPECT_EQ(metadata["samples_per_pixel"], "1");
	EXPECT_EQ(metadata["render time elapsed"], "1.5");
	EXPECT_EQ(metadata["samples_per_sec"], "800");
}

TEST_F(ImageSaverTest, PngOfARenderWithoutTimeStillSaves)
{
	setStatistics(1000, 0);
	const std::string p = path("no_time.png");
	saver->savePNG(String(p));
	waitForSaves();
	EXPECT_EQ(error(), "");
	EXPECT_EQ(PNGCodec::readMetadata(p)["samples_per_sec"], "Inf");
}

TEST_F(ImageSaverTest, TiffRoundTripsEveryPixelSize)
{
	for(size_t bytes_pp = 1; bytes_pp <= 4; ++bytes_pp)
	{
		setBitmap(13, 7, bytes_pp);
		const std::string p = path("image" + std::to_string(bytes_pp) + ".tif");
		saver->saveTIFF(String(p));
		waitForSaves();
		EXPECT_EQ(error(), "") << bytes_pp;
		EXPECT_EQ(messages(), std::vector<std::string>{ savedLine(p) });

		Reference<Map2D> map = TIFFCodec::read(p);
		const ImageMapUInt8* decoded = dynamic_cast<const ImageMapUInt8*>(map.getPointer());
		ASSERT_NE(decoded, nullptr);
		ASSERT_EQ(decoded->width * decoded->height * decoded->num_channels, 13u * 7u * bytes_pp);
		EXPECT_EQ(decoded->num_channels, bytes_pp);
		EXPECT_EQ(std::memcmp(decoded->getData(), uint8_buffer->image.getData(), 13 * 7 * bytes_pp), 0) << bytes_pp;
	}
}

// Opaque pixels keep their colour; transparency shows the 8 x 8 checkerboard of grey 150 and
// 100 (the square of (x, y) is dark when bit 3 of x ^ y is set). Pixels of 1 to 3 bytes read as
// grey, grey + alpha and RGB.
TEST_F(ImageSaverTest, JpegFlattensTransparencyOntoTheCheckerboard)
{
	struct Case
	{
		std::vector<uint8_t> pixel;
		int light[3]; // expected at square centres of the light squares
		int dark[3];
	};
	const Case cases[] = {
		{ { 10, 120, 240, 255 }, { 10, 120, 240 }, { 10, 120, 240 } },
		{ { 10, 120, 240, 0 }, { 150, 150, 150 }, { 100, 100, 100 } },
		{ { 250, 250, 250, 128 }, { 200, 200, 200 }, { 175, 175, 175 } }, // 250 a + level (1 - a), a = 128 / 255
		{ { 10, 120, 240 }, { 10, 120, 240 }, { 10, 120, 240 } },
		{ { 200, 0 }, { 150, 150, 150 }, { 100, 100, 100 } },
		{ { 200, 255 }, { 200, 200, 200 }, { 200, 200, 200 } },
		{ { 60 }, { 60, 60, 60 }, { 60, 60, 60 } },
	};
	int n = 0;
	for(const Case& c : cases)
	{
		{
			Lock lock(uint8_buffer->mutex);
			Bitmap& b = uint8_buffer->image;
			b.resizeNoCopy(32, 32, c.pixel.size());
			for(size_t i = 0; i < b.numBytes(); ++i)
				b.getData()[i] = c.pixel[i % c.pixel.size()];
		}
		const std::string p = path("image" + std::to_string(n++) + ".jpg");
		saver->saveJPEG(String(p));
		waitForSaves();
		ASSERT_EQ(error(), "");
		EXPECT_EQ(messages(), std::vector<std::string>{ savedLine(p) });

		Reference<Map2D> map = JPEGCodec::read(program_dir.path(), p);
		const ImageMapUInt8* decoded = dynamic_cast<const ImageMapUInt8*>(map.getPointer());
		ASSERT_NE(decoded, nullptr);
		ASSERT_EQ(decoded->num_channels, 3u);
		// Square centres: (4, 4) and (12, 12) light, (12, 4) and (4, 12) dark.
		const struct { size_t x, y; bool light; } centres[] = { { 4, 4, true }, { 12, 12, true }, { 12, 4, false }, { 4, 12, false }, { 24, 28, true } };
		for(const auto& at : centres)
			for(int ch = 0; ch < 3; ++ch)
				EXPECT_NEAR(decoded->getPixel(at.x, at.y)[ch], at.light ? c.light[ch] : c.dark[ch], 3)
					<< "case " << n - 1 << " at " << at.x << "," << at.y << " channel " << ch;
	}
}

TEST_F(ImageSaverTest, JpegQualityComesFromTheSettingsWhenRequested)
{
	setBitmap(64, 64, 4);
	{
		Lock lock(uint8_buffer->mutex);
		for(size_t i = 3; i < uint8_buffer->image.numBytes(); i += 4)
			uint8_buffer->image.getData()[i] = 255;
	}
	saver->saveJPEG(String(path("default.jpg"))); // 95 from default_settings.xml
	FileUtils::writeEntireFile(app_data_dir.file("settings.xml"),
		std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<settings><jpeg_image_quality>75</jpeg_image_quality></settings>\n"));
	saver->reloadSettings();
	saver->saveJPEG(String(path("reloaded.jpg")));
	waitForSaves();
	ASSERT_EQ(error(), "");
	const std::string q95 = readFile(path("default.jpg"));
	const std::string q75 = readFile(path("reloaded.jpg"));
	ASSERT_FALSE(q95.empty());
	ASSERT_FALSE(q75.empty());
	EXPECT_LT(q75.size(), q95.size()); // noise costs bytes at every quality
}

TEST_F(ImageSaverTest, VliKeepsTheChannelsAndTheRenderFigures)
{
	MasterBuffer& mb = master();
	ASSERT_EQ(mb.channels.width, 216u); // (100 + 2 x 4) x 2
	ASSERT_EQ(mb.channels.height, 116u); // (50 + 2 x 4) x 2
	{
		BufferLock lock(mb);
		for(size_t i = 0; i < mb.channels.frontData.size(); ++i)
			mb.channels.frontData[i] = (float)i * 0.37f - 1000.f;
		mb.seed = -12345;
		mb.resumedRenderTime = 70; // the render resumed an image saved after 70 s
	}
	setStatistics(123456.5, 8.25);

	const std::string p = path("render.vli");
	saver->saveVli(String(p), String("<render_settings><width>100</width></render_settings>"));
	waitForSaves();
	ASSERT_EQ(error(), "");
	EXPECT_EQ(messages(), std::vector<std::string>{ "Saved Veltra image (.vli) to '" + p + "'." });
	EXPECT_FALSE(FileUtils::fileExists(p + "_temp"));

	RenderChannels read_back;
	VliFileInfo info;
	VliFile::read(p, read_back, info);
	EXPECT_EQ(info.width, 100u);
	EXPECT_EQ(info.height, 50u);
	EXPECT_EQ(info.ss_factor, 2u);
	EXPECT_EQ(info.num_samples, 123456.5);
	EXPECT_EQ(info.render_time, 78.25);
	EXPECT_EQ(info.seed, -12345);
	EXPECT_EQ(info.scene_path, "/scenes/a scene.vls");
	EXPECT_EQ(info.scene_data, "<render_settings><width>100</width></render_settings>");
	ASSERT_EQ(read_back.width, mb.channels.width);
	ASSERT_EQ(read_back.height, mb.channels.height);
	ASSERT_EQ(read_back.stride, mb.channels.stride);
	ASSERT_EQ(read_back.frontData.size(), mb.channels.frontData.size());
	EXPECT_EQ(std::memcmp(read_back.frontData.data(), mb.channels.frontData.data(), mb.channels.frontData.size() * sizeof(float)), 0);
}

// A progressive render's first passes fill the front at coarse preview levels of fewer buffer
// pixels. A .vli of such a front could neither be resumed nor merged: none is written, the one
// error line says why, and a file already at the path stays as it was. Back at full size the
// same request saves.
TEST_F(ImageSaverTest, VliIsNotSavedWhileTheFrontHoldsAPreviewLevel)
{
	MasterBuffer& mb = master();
	const struct { const char* name; uint64_t divisor; double front_samples; } cases[] = {
		{ "coarsest level, nothing rendered yet", 8, 0 },
		{ "coarsest level, one pass folded in", 8, 3600 },
		{ "one buffer pixel per image pixel, one pass folded in", 2, 6200 },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		{
			BufferLock lock(mb);
			mb.frontSamples = 0;
			mb.setResolutionDivisor(c.divisor);
			mb.frontSamples = c.front_samples;
			ASSERT_LT(mb.channels.width, mb.layerWidth);
		}
		const std::string p = path("preview.vli");
		FileUtils::writeEntireFile(p, std::string("older output"));
		saver->saveVli(String(p), String("<settings/>"));
		waitForSaves();
		EXPECT_EQ(error(), "Failed to save VLI: Not saving '" + p + "': the render holds only a reduced-resolution preview so far; "
			"a .vli can be saved once its first full-resolution pass has ended.");
		EXPECT_EQ(readFile(p), "older output");
		EXPECT_FALSE(FileUtils::fileExists(p + "_temp"));
		EXPECT_EQ(messages(), std::vector<std::string>());

		{
			BufferLock lock(mb);
			mb.frontSamples = 0;
			mb.setResolutionDivisor(1);
			mb.frontSamples = 1000;
		}
		saver->saveVli(String(p), String("<settings/>"));
		waitForSaves();
		ASSERT_EQ(error(), "");
		RenderChannels read_back;
		VliFileInfo info;
		VliFile::read(p, read_back, info);
		EXPECT_EQ(info.width, 100u);
		EXPECT_EQ(info.height, 50u);
		EXPECT_EQ(info.num_samples, 1000);
		EXPECT_EQ(read_back.width, mb.layerWidth);
		EXPECT_EQ(read_back.height, mb.layerHeight);
		EXPECT_EQ(messages(), std::vector<std::string>{ "Saved Veltra image (.vli) to '" + p + "'." });
	}
}

// Whatever goes wrong, a file already at the output path stays as it was, and no half-written
// "_temp" file is left beside it.
TEST_F(ImageSaverTest, FailedSavesLeaveTheOlderOutputWhole)
{
	setBitmap(64, 64, 4);
	const char* formats[] = { "PNG", "JPEG", "TIFF", "VLI" };
	const std::string prefixes[] = { "Failed to save PNG: ", "Failed to save JPEG: ", "Failed to save TIFF: ", "Failed to save VLI: " };
	for(size_t f = 0; f < 4; ++f)
	{
		SCOPED_TRACE(formats[f]);

		// The write stops part-way at a file-size limit.
		const std::string p = path(std::string("limited.") + formats[f]);
		FileUtils::writeEntireFile(p, std::string("older output"));
		{
			struct rlimit old_limit;
			ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
			void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN); // the write fails instead of ending the process
			struct rlimit limit = old_limit;
			limit.rlim_cur = 2000;
			ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
			request(formats[f], p);
			waitForSaves();
			setrlimit(RLIMIT_FSIZE, &old_limit);
			signal(SIGXFSZ, old_handler);
		}
		EXPECT_EQ(error().rfind(prefixes[f], 0), 0u) << error();
		EXPECT_EQ(readFile(p), "older output");
		EXPECT_FALSE(FileUtils::fileExists(p + "_temp"));

		// The temporary path is taken by a directory.
		const std::string q = path(std::string("blocked.") + formats[f]);
		FileUtils::writeEntireFile(q, std::string("older output"));
		FileUtils::createDir(q + "_temp");
		request(formats[f], q);
		waitForSaves();
		EXPECT_EQ(error().rfind(prefixes[f], 0), 0u) << error();
		EXPECT_EQ(readFile(q), "older output");
		EXPECT_TRUE(FileUtils::isDirectory(q + "_temp"));

		// The directory does not exist.
		const std::string r = path("missing/dir/image");
		request(formats[f], r);
		waitForSaves();
		EXPECT_EQ(error().rfind(prefixes[f], 0), 0u) << error();
		EXPECT_GT(error().size(), prefixes[f].size()); // the writer's own message follows
		EXPECT_FALSE(FileUtils::fileExists(path("missing")));

		EXPECT_EQ(messages(), std::vector<std::string>()); // error storing is on: nothing printed
	}
}

// Another render writing the same output holds "_temp": this save writes under a name of its
// own and leaves the other's file alone.
TEST_F(ImageSaverTest, AnotherWritersTemporaryFileIsLeftAlone)
{
	setBitmap(40, 30, 4);
	const char* formats[] = { "PNG", "JPEG", "TIFF", "VLI" };
	for(const char* format : formats)
	{
		SCOPED_TRACE(format);
		const std::string p = path(std::string("shared.") + format);
		FileUtils::writeEntireFile(p + "_temp", std::string("another render's half-written file"));
		request(format, p);
		waitForSaves();
		EXPECT_EQ(error(), "");
		EXPECT_EQ(readFile(p + "_temp"), "another render's half-written file");
		EXPECT_NE(readFile(p), "another render's half-written file");
		EXPECT_GT(readFile(p).size(), 0u);
		EXPECT_FALSE(FileUtils::fileExists(p + "_temp1"));
	}
}

// When the complete file cannot be moved onto the output path, it is kept under its temporary
// name so that the picture is not lost.
TEST_F(ImageSaverTest, CompleteFileIsKeptWhenTheRenameFails)
{
	const std::string p = path("taken.png");
	FileUtils::createDir(p);
	FileUtils::writeEntireFile(p + "/inside", std::string("x")); // a non-empty directory cannot be replaced
	saver->savePNG(String(p));
	waitForSaves();
	EXPECT_EQ(error().rfind("Failed to save PNG: ", 0), 0u) << error();
	Reference<Map2D> map = PNGCodec::read(p + "_temp");
	EXPECT_EQ(map->mapWidth(), 40u);
}

TEST_F(ImageSaverTest, ZeroSizeImagesFailWithTheirTexts)
{
	{
		Lock lock(uint8_buffer->mutex);
		uint8_buffer->image.resizeNoCopy(0, 30, 4);
	}
	const uint64_t channels_width = master().channels.width;
	master().channels.width = 0;
	const struct { const char* format; std::string message; } cases[] = {
		{ "PNG", "Failed to save PNG: zero width or height when trying to save PNG." },
		{ "JPEG", "Failed to save JPEG: zero width or height when trying to save Jpeg." },
		{ "TIFF", "Failed to save TIFF: zero width or height when trying to save TIFF." },
		{ "VLI", "Failed to save VLI: Not saving image, has zero width or height." },
		{ "EXR", "Failed to save EXR, float buffer was NULL" }, // this saver has none
		{ "untonemapped EXR", "Image is currently subsampled, cannot save." }, // the buffer is narrower than the render
		{ "layers EXR", "Image is currently subsampled, cannot save." },
	};
	for(const auto& c : cases)
	{
		const std::string p = path("zero");
		request(c.format, p);
		waitForSaves();
		EXPECT_EQ(error(), c.message);
		EXPECT_FALSE(FileUtils::fileExists(p));
		EXPECT_FALSE(FileUtils::fileExists(p + "_temp"));
	}
	master().channels.width = channels_width;
}

TEST_F(ImageSaverTest, SuccessLinesArriveInRequestOrder)
{
	const std::vector<std::string> paths = { path("1.png"), path("2.tif"), path("3.jpg"), path("4.png") };
	saver->savePNG(String(paths[0]));
	saver->saveTIFF(String(paths[1]));
	saver->saveJPEG(String(paths[2]));
	saver->savePNG(String(paths[3]));
	waitForSaves();
	std::vector<std::string> expected;
	for(const std::string& p : paths)
		expected.push_back(savedLine(p));
	EXPECT_EQ(messages(), expected);
	EXPECT_EQ(messages(), std::vector<std::string>()); // each line is handed over once
}

TEST_F(ImageSaverTest, StoredErrorIsTheLastFailureAndEveryRequestClearsIt)
{
	const std::string bad_png = path("missing/a.png");
	const std::string bad_tif = path("missing/b.tif");
	const std::string good = path("good.tif");
	{
		// Both requests are made before either runs: the failure outlives the later success.
		Lock hold(uint8_buffer->mutex);
		saver->savePNG(String(bad_png));
		saver->saveTIFF(String(good));
	}
	waitForSaves();
	EXPECT_EQ(error().rfind("Failed to save PNG: ", 0), 0u) << error();
	EXPECT_EQ(messages(), std::vector<std::string>{ savedLine(good) });

	saver->saveTIFF(String(good));
	EXPECT_EQ(error(), ""); // cleared by the request, before the save runs
	waitForSaves();

	{
		Lock hold(uint8_buffer->mutex);
		saver->savePNG(String(bad_png));
		saver->saveTIFF(String(bad_tif));
	}
	waitForSaves();
	EXPECT_EQ(error().rfind("Failed to save TIFF: ", 0), 0u) << error(); // only the last failure stays

	saver->clearErrorString();
	EXPECT_EQ(error(), "");
}

TEST_F(ImageSaverTest, WithErrorStoringOffFailuresArriveAsLines)
{
	const std::string good = path("good.png");
	const std::string bad = path("missing/bad.png");
	saver->disableErrorMessages();
	saver->savePNG(String(good));
	saver->savePNG(String(bad));
	saver->enableErrorMessages();
	saver->savePNG(String(bad));
	saver->saveTIFF(String(path("good.tif")));
	waitForSaves();

	const std::vector<std::string> lines = messages();
	ASSERT_EQ(lines.size(), 3u);
	EXPECT_EQ(lines[0], savedLine(good));
	EXPECT_EQ(lines[1].rfind("Failed to save PNG: ", 0), 0u) << lines[1];
	EXPECT_EQ(lines[2], savedLine(path("good.tif")));
	EXPECT_EQ(error().rfind("Failed to save PNG: ", 0), 0u) << error(); // stored again once re-enabled
}

TEST_F(ImageSaverTest, NotDoneWhileASaveWaitsForTheImageLock)
{
	const std::string p = path("waiting.png");
	{
		Lock hold(uint8_buffer->mutex);
		saver->savePNG(String(p));
		for(int i = 0; i < 20; ++i)
		{
			EXPECT_FALSE(saver->allTasksDone());
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		EXPECT_FALSE(FileUtils::fileExists(p));
	}
	waitForSaves();
	EXPECT_TRUE(FileUtils::fileExists(p));
	EXPECT_EQ(messages(), std::vector<std::string>{ savedLine(p) });
}

TEST_F(ImageSaverTest, DestroyingTheSaverFinishesQueuedSaves)
{
	const std::vector<std::string> paths = { path("a.png"), path("b.tif"), path("c.vli"), path("d.jpg") };
	saver->savePNG(String(paths[0]));
	saver->saveTIFF(String(paths[1]));
	saver->saveVli(String(paths[2]), String());
	saver->saveJPEG(String(paths[3]));
	saver = Handle<ImageSaverDLLAPI>();
	for(const std::string& p : paths)
		EXPECT_TRUE(FileUtils::fileExists(p)) << p;
}

TEST_F(ImageSaverTest, SaverWithoutRenderReportsInsteadOfCrashing)
{
	Handle<ImageSaverDLLAPI> bare = makeFactoryImageSaver();
	bare->initialise(String(program_dir.path()), String(app_data_dir.path()), String(), nullptr, nullptr, nullptr, nullptr);
	bare->savePNG(String(path("x.png")));
	bare->saveVli(String(path("x.vli")), String());
	bare->saveTIFF(String(path("x.tif")));
	waitForImageSaves(*bare);
	EXPECT_EQ(bare->getErrorString().str().rfind("Failed to save TIFF: ", 0), 0u);
	EXPECT_FALSE(FileUtils::fileExists(path("x.png")));
	EXPECT_FALSE(FileUtils::fileExists(path("x.vli")));
}

TEST_F(ImageSaverTest, InitialiseReportsABadSettingsFile)
{
	FileUtils::writeEntireFile(app_data_dir.file("settings.xml"), std::string("<?xml version=\"1.0\"?>\n<not_settings/>\n"));
	Handle<ImageSaverDLLAPI> other = makeFactoryImageSaver();
	EXPECT_NE(TestUtils::messageOf<Veltra::Exception>([&] {
		other->initialise(String(program_dir.path()), String(app_data_dir.path()), String(), nullptr, nullptr, nullptr, nullptr);
	}), TestUtils::no_exception);
	EXPECT_NE(TestUtils::messageOf<Veltra::Exception>([&] { saver->reloadSettings(); }), TestUtils::no_exception);
}
