#include "render/drivers/ToneMapVLI.h"

#include "render/drivers/CommandLineOptions.h"
#include "render/drivers/Commands.h"
#include "render/drivers/DriverTestUtils.h"
#include "render/drivers/GlobalLibrary.h"
#include "render/spectral/SharedDataCache.h"
#include "render/world/World.h"
#include "render/camera/ThinLensCamera.h"
#include "scene_io/Settings.h"
#include "scene_io/VliFile.h"
#include "graphics/Bitmap.h"
#include "graphics/ImageMap.h"
#include "graphics/PNGCodec.h"
#include "graphics/RenderChannels.h"
#include "core/FileUtils.h"
#include "core/PCG32.h"
#include "core/PlatformUtils.h"
#include "core/SobolDirectionNumbers.h"
#include "core/StringUtils.h"
#include "core/TestUtils.h"
#include "core/ThreadSafeQueue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

using DriverTest::RecordingSink;
using TestUtils::messageOf;


namespace
{

// Linear sRGB to CIE XYZ (D65), the standard matrix.
void rgbToXYZ(const double rgb[3], float xyz[3])
{
	xyz[0] = (float)(0.4124564 * rgb[0] + 0.3575761 * rgb[1] + 0.1804375 * rgb[2]);
	xyz[1] = (float)(0.2126729 * rgb[0] + 0.7151522 * rgb[1] + 0.0721750 * rgb[2]);
	xyz[2] = (float)(0.0193339 * rgb[0] + 0.1191920 * rgb[1] + 0.9503041 * rgb[2]);
}

// The sRGB transfer curve, then the 8-bit quantisation of the display conversion.
int displayByte(double linear)
{
	const double v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
	return (int)(std::min(v, 1.0) * 255.9);
}

// A saved render of w x h pixels at super-sample factor ss with a margin of 2 pixels: one
// three-float layer per entry of layer_rgb, every buffer pixel holding the layer's colour
// (given as linear sRGB, stored as XYZ) times value_scale, or random values when random_seed
// is not 0.
struct SavedImage
{
	uint32_t w = 6, h = 5, ss = 2, margin = 2;
	double num_samples = 0; // 0: 4 samples per buffer pixel, so that the sample scale is 1/4
	double render_time = 8;
	std::vector<std::vector<double>> layer_rgb;
	float value_scale = 4;
	uint64_t random_seed = 0;

	uint64_t bufferWidth() const { return (uint64_t)(w + 2 * margin) * ss; }
	uint64_t bufferHeight() const { return (uint64_t)(h + 2 * margin) * ss; }
	double samples() const { return num_samples > 0 ? num_samples : 4.0 * (double)(bufferWidth() * bufferHeight()); }

	void write(const std::string& path) const
	{
		RenderChannels rc;
		rc.buildLayout(RenderChannelInfo(), layer_rgb.size(), std::vector<std::string>(), false);
		rc.width = bufferWidth();
		rc.height = bufferHeight();
		rc.frontData.resizeNoCopy(rc.numFloats());
		PCG32 rng(random_seed);
		for(uint64_t p = 0; p < rc.width * rc.height; ++p)
			for(size_t l = 0; l < layer_rgb.size(); ++l)
			{
				float xyz[3];
				rgbToXYZ(layer_rgb[l].data(), xyz);
				float* dst = rc.frontData.data() + p * rc.stride + rc.layers[l].offset;
				for(int k = 0; k < 3; ++k)
					dst[k] = random_seed != 0 ? rng.unitRandom() : xyz[k] * value_scale;
			}
		VliFile::write(rc, samples(), w, h, ss, path, render_time, 1, "saved.vls", "");
	}
};

// A scene of w x h pixels with a linear tone mapper, D65 white (so that XYZ maps to sRGB
// unchanged) and no dithering; settings_xml and camera_xml go inside their elements.
std::string sceneText(uint32_t w, uint32_t h, int ss, float tone_scale, const std::string& settings_xml,
	const std::string& camera_xml = "<keyframe><time>0</time><pos>0 0 0</pos></keyframe>")
{
	return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scene>\n<renderer_settings><width>" + std::to_string(w) + "</width><height>" +
		std::to_string(h) + "</height><super_sample_factor>" + std::to_string(ss) + "</super_sample_factor>"
		"<white_point>0.31273 0.32902</white_point><dithering>false</dithering>" + settings_xml + "</renderer_settings>\n"
		"<tonemapping><linear><scale>" + StringUtils::floatToString(tone_scale) + "</scale></linear></tonemapping>\n"
		"<camera><up>0 0 1</up><forwards>0 1 0</forwards>" + camera_xml + "</camera>\n</scene>\n";
}

std::string layerSetting(bool enabled, double gain)
{
	return std::string("<layer_setting><name>l</name><enabled>") + (enabled ? "true" : "false") +
		"</enabled><layer_scale><xyz><xyz>1 1 1</xyz><gain>" + StringUtils::doubleToString(gain) + "</gain></xyz></layer_scale></layer_setting>";
}

class ToneMapVLITest : public ::testing::Test
{
public:
	ToneMapVLITest()
	{
		FileUtils::createDir(dir.file("base"));
		FileUtils::createDir(dir.file("appdata"));
		Settings().save(dir.file("base/default_settings.xml"));
	}

	// The world's samplers draw on the process-wide Sobol table, which the program loads at start.
	static void SetUpTestSuite() { SobolDirectionNumbers::loadGlobal(FileUtils::getDirectory(PlatformUtils::getExecutablePath())); }
	static void TearDownTestSuite() { SobolDirectionNumbers::freeGlobal(); }

	void writeScene(const std::string& name, const std::string& text) { FileUtils::writeEntireFile(dir.file(name), text); }

	void run(const std::string& scene, const std::string& vli, const std::string& out)
	{
		toneMapVLI(sink, dir.file("base"), dir.file("appdata"), dir.file(scene), dir.file(vli), dir.file(out));
	}

	TestUtils::TempDir dir;
	RecordingSink sink;
};

} // namespace


// Constant layers give at every pixel the colour worked out from the layer scales (enabled,
// disabled, beyond the settings), the sample count and the display curve; the metadata comes
// from the header and the settings.
TEST_F(ToneMapVLITest, ConstantLayersGiveTheHandComputedPixels)
{
	SavedImage image;
	image.layer_rgb = { { 0.09, 0.06, 0.03 }, { 0.5, 0.5, 0.5 }, { 0.02, 0.017, 0.01 } };
	image.write(dir.file("in.vli"));
	// Layer 0 gain 2, layer 1 off, layer 2 has no setting (gain 1); tone scale 1.5; stored
	// values 4 x the colour at a sample scale of 1/4.
	writeScene("scene.vls", sceneText(image.w, image.h, 2, 1.5f, layerSetting(true, 2) + layerSetting(false, 7)));

	testing::internal::CaptureStdout();
	std::string error;
	try
	{
		run("scene.vls", "in.vli", "out.png");
	}
	catch(Veltra::Exception& e)
	{
		error = e.what();
	}
	const std::string stdout_text = testing::internal::GetCapturedStdout();
	ASSERT_EQ(error, "");

	const int expected[4] = { displayByte(1.5 * (2 * 0.09 + 0.02)), displayByte(1.5 * (2 * 0.06 + 0.017)), displayByte(1.5 * (2 * 0.03 + 0.01)), 255 };
	EXPECT_EQ(expected[0], 149);
	EXPECT_EQ(expected[2], 91);

	Reference<Map2D> map = PNGCodec::read(dir.file("out.png"));
	const ImageMapUInt8* png = dynamic_cast<const ImageMapUInt8*>(map.getPointer());
	ASSERT_NE(png, nullptr);
	ASSERT_EQ(png->mapWidth(), image.w);
	ASSERT_EQ(png->mapHeight(), image.h);
	ASSERT_EQ(png->channelCount(), 4u);
	for(size_t y = 0; y < image.h; ++y)
		for(size_t x = 0; x < image.w; ++x)
			for(int k = 0; k < 4; ++k)
				ASSERT_EQ((int)png->getPixel(x, y)[k], expected[k]) << x << "," << y << " component " << k;
	EXPECT_FALSE(FileUtils::fileExists(dir.file("out.png_temp")));

	const std::map<std::string, std::string> meta = PNGCodec::readMetadata(dir.file("out.png"));
	const double n = image.samples(); // 4 x 20 x 18 = 1440
	EXPECT_EQ(meta.at("num_samples"), "1440");
	EXPECT_EQ(meta.at("samples_per_pixel"), "48");  // 1440 / (6 x 5)
	EXPECT_EQ(meta.at("samples_per_sec"), "180");   // 1440 / 8 s
	EXPECT_EQ(meta.at("render time elapsed"), "8");
	EXPECT_EQ(meta.at("scene_file_path"), dir.file("scene.vls"));
	EXPECT_EQ(meta.at("width"), "6");
	EXPECT_EQ(meta.at("super_sample_factor"), "2");
	EXPECT_EQ(meta.at("Veltra version used"), getVersionDescription());
	EXPECT_EQ(meta.size(), 15u);

	// The sample count goes to standard output, not to the sink; the progress lines to the sink.
	EXPECT_NE(stdout_text.find("image_data.num_samples: " + StringUtils::doubleToString(n) + "\n"), std::string::npos);
	for(const std::string& line : sink.log())
		EXPECT_EQ(line.find("image_data.num_samples"), std::string::npos);
	const std::vector<std::string> expected_log = {
		"Loading VLI '" + dir.file("in.vli") + "'...\n",
		"Loading scene '" + dir.file("scene.vls") + "'...\n",
		"Saving tone-mapped PNG to '" + dir.file("out.png") + "'\n",
		"\tDone.\n" };
	EXPECT_EQ(sink.log(), expected_log);
}


// The pipeline takes the saved image's super-sample factor: a scene that names another gives
// the same picture. The camera, though, is made for the scene's factor.
TEST_F(ToneMapVLITest, SavedSuperSampleFactorWins)
{
	SavedImage image;
	image.layer_rgb = { { 0, 0, 0 } };
	image.random_seed = 11;
	image.value_scale = 1;
	image.write(dir.file("in.vli"));

	std::vector<std::vector<uint8_t>> pictures;
	for(int scene_ss : { 2, 3 })
	{
		const std::string name = "scene" + std::to_string(scene_ss) + ".vls";
		writeScene(name, sceneText(image.w, image.h, scene_ss, 0.5f, ""));
		const std::string out = "out" + std::to_string(scene_ss) + ".png";
		run(name, "in.vli", out);
		Reference<Map2D> map = PNGCodec::read(dir.file(out));
		const ImageMapUInt8& png = dynamic_cast<const ImageMapUInt8&>(*map);
		pictures.emplace_back(png.getData(), png.getData() + png.numElements());
		EXPECT_EQ(PNGCodec::readMetadata(dir.file(out)).at("super_sample_factor"), "2");
	}
	EXPECT_EQ(pictures[0], pictures[1]);
	// A random buffer gives a picture that is not flat, so the comparison means something.
	EXPECT_NE(std::vector<uint8_t>(pictures[0].size(), pictures[0][0]), pictures[0]);

	ToneMapScene scene(dir.file("base"));
	BufferedPrintOutput out;
	scene.load(out, dir.file("base"), dir.file("cache"), dir.file("scene3.vls"), 20, 18);
	const ThinLensCamera* camera = dynamic_cast<const ThinLensCamera*>(scene.world->camera);
	ASSERT_NE(camera, nullptr);
	EXPECT_EQ(camera->diffractionParams[0], 20);
	EXPECT_EQ(camera->diffractionParams[1], 18);
	EXPECT_EQ(camera->diffractionParams[2], 3);
	EXPECT_EQ(scene.settings.super_sample_factor, 3);
	EXPECT_FALSE(scene.settings.logging);
	EXPECT_TRUE(scene.settings.tone_mapper.nonNull());
}


// Each stage that fails names itself; nothing is written.
TEST_F(ToneMapVLITest, FailingStages)
{
	SavedImage image;
	image.layer_rgb = { { 0.1, 0.1, 0.1 } };
	image.write(dir.file("in.vli"));
	FileUtils::writeEntireFile(dir.file("junk.vli"), std::string(64, 'x'));
	// Buffer of 20 x 18 at factor 2 under a header that says 7 x 5.
	{
		SavedImage wrong = image;
		wrong.w = 7;
		wrong.write(dir.file("wrong.vli"));
		RenderChannels rc;
		VliFileInfo info;
		VliFile::read(dir.file("in.vli"), rc, info);
		VliFile::write(rc, info.num_samples, 7, 5, 2, dir.file("mismatch.vli"), 1, 1, "", "");
	}
	writeScene("good.vls", sceneText(image.w, image.h, 2, 1, ""));
	writeScene("broken.vls", "<scene><renderer_settings>");
	writeScene("nocamera.vls", "<scene><tonemapping><linear><scale>1</scale></linear></tonemapping></scene>");
	writeScene("nokeyframes.vls", sceneText(image.w, image.h, 2, 1, "", ""));

	struct Case { const char* scene; const char* vli; std::string expected_start; std::string expected_part; };
	const Case cases[] = {
		{ "good.vls", "none.vli", "Error while trying to read veltra image (VLI) from '" + dir.file("none.vli") + "': Error while reading VLI from file: ", "" },
		{ "good.vls", "junk.vli", "Error while trying to read veltra image (VLI) from '" + dir.file("junk.vli") +
			"': Error while reading VLI from file: ", "Invalid Image File: magic number invalid" },
		{ "good.vls", "mismatch.vli", "Error while trying to read veltra image (VLI) from '" + dir.file("mismatch.vli") + "': The image buffer (20 x 18)", "" },
		{ "broken.vls", "in.vli", "VeltraSceneParserExcep: ", "" },
		{ "nocamera.vls", "in.vli", "No camera was found in the scene.", "" },
		{ "nokeyframes.vls", "in.vli", "Error while building the camera: Camera has no keyframes; the <camera> element needs a <keyframe>", "" },
	};
	for(const Case& c : cases)
	{
		const std::string msg = messageOf<Veltra::Exception>([&] { run(c.scene, c.vli, "out.png"); });
		EXPECT_EQ(msg.rfind(c.expected_start, 0), 0u) << c.scene << " " << c.vli << ": " << msg;
		EXPECT_NE(msg.find(c.expected_part), std::string::npos) << msg;
		EXPECT_FALSE(FileUtils::fileExists(dir.file("out.png"))) << c.scene << " " << c.vli;
	}
}


// A settings file that does not parse is reported, and the tool goes on with the defaults.
TEST_F(ToneMapVLITest, BrokenSettingsFileIsReportedAndSkipped)
{
	SavedImage image;
	image.layer_rgb = { { 0.1, 0.1, 0.1 } };
	image.write(dir.file("in.vli"));
	writeScene("scene.vls", sceneText(image.w, image.h, 2, 1, ""));
	FileUtils::writeEntireFile(dir.file("appdata/settings.xml"), std::string("<settings><png_bit_depth>8</settings>"));

	run("scene.vls", "in.vli", "out.png");
	const std::vector<std::string> log = sink.log();
	ASSERT_FALSE(log.empty());
	EXPECT_EQ(log[0].rfind("Error parsing settings: ", 0), 0u) << log[0];
	EXPECT_EQ(log[0].substr(log[0].size() - 2), "\n\n"); // an empty line follows in the log
	EXPECT_TRUE(FileUtils::fileExists(dir.file("out.png")));
}


// An output that cannot be written (no such directory; a directory in the way of the move)
// gives the warning, fails the tool, and leaves neither the output nor the temporary file.
TEST_F(ToneMapVLITest, UnwritableOutputFailsAndLeavesNothing)
{
	SavedImage image;
	image.layer_rgb = { { 0.1, 0.1, 0.1 } };
	image.write(dir.file("in.vli"));
	writeScene("scene.vls", sceneText(image.w, image.h, 2, 1, ""));
	FileUtils::createDir(dir.file("taken.png"));

	for(const char* out : { "missing/out.png", "taken.png" })
	{
		sink.messages.clear();
		const std::string msg = messageOf<Veltra::Exception>([&] { run("scene.vls", "in.vli", out); });
		EXPECT_EQ(msg, "The tone-mapped PNG could not be written to '" + dir.file(out) + "'.");
		const std::vector<std::string> log = sink.log();
		ASSERT_GE(log.size(), 2u);
		EXPECT_EQ(log[log.size() - 2], "Saving tone-mapped PNG to '" + dir.file(out) + "'\n");
		EXPECT_EQ(log.back().rfind("Warning: ", 0), 0u) << log.back();
		EXPECT_FALSE(FileUtils::fileExists(dir.file(out) + "_temp")) << out;
	}
	EXPECT_FALSE(FileUtils::fileExists(dir.file("missing/out.png")));
	EXPECT_TRUE(FileUtils::isDirectory(dir.file("taken.png")));
}


TEST(SaveToneMappedPNGTest, ZeroSizeThrows)
{
	BufferedPrintOutput out;
	RendererSettings settings;
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { saveToneMappedPNG(Bitmap(0, 3, 4), "/tmp/never.png", out, 1, 1, "", settings); }),
		"zero width or height when trying to save PNG.");
	EXPECT_TRUE(out.lines.empty());
}


// "--tonemap scene image output" through the command dispatch: status 0 and the PNG (its
// missing folder made), or "ERROR: " with the reason on standard error and status 1 when the
// PNG cannot be written.
TEST_F(ToneMapVLITest, TonemapCommand)
{
	SavedImage image;
	image.layer_rgb = { { 0.1, 0.1, 0.1 } };
	image.write(dir.file("in.vli"));
	writeScene("scene.vls", sceneText(image.w, image.h, 2, 1, ""));

	FileUtils::writeEntireFile(dir.file("a file"), std::string("x"));
	FileUtils::createDir(dir.file("taken.png"));
	FileUtils::writeEntireFile(dir.file("taken.png/inside"), std::string("x")); // a folder in the way
	struct Case { std::string out; int status; std::string stdout_start, stderr_start; };
	const Case cases[] = {
		{ "out.png", 0, "image_data.num_samples: 1440\n", "" },
		{ "missing/out.png", 0, "image_data.num_samples: 1440\n", "" },
		{ "taken.png", 1, "image_data.num_samples: 1440\n", "ERROR: The tone-mapped PNG could not be written to '" + dir.file("taken.png") + "'." },
		{ "a file/out.png", 1, "", "ERROR: Failed to create output directory: " },
	};
	for(const Case& c : cases)
	{
		const ArgumentParser options = buildCommandLineOptionSyntax({ "veltra", "--tonemap", dir.file("scene.vls"), dir.file("in.vli"), dir.file(c.out) });
		ThreadSafeQueue<ThreadMessageRef> queue;
		testing::internal::CaptureStdout();
		testing::internal::CaptureStderr();
		const int status = runCommand(options, dir.file("base"), dir.file("appdata"), nullptr, nullptr, &queue, &sink, nullptr);
		const std::string err = testing::internal::GetCapturedStderr();
		const std::string out = testing::internal::GetCapturedStdout();
		EXPECT_EQ(status, c.status) << c.out;
		EXPECT_EQ(out.rfind(c.stdout_start, 0), 0u) << out;
		EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
		EXPECT_EQ(err.rfind(c.stderr_start, 0), 0u) << err;
		EXPECT_EQ(FileUtils::isDirectory(dir.file(c.out)) || FileUtils::fileExists(dir.file(c.out)), c.status == 0 || c.out == "taken.png") << c.out;
	}
}
