#include "sdk_library/SaveEXRTasks.h"

#include "core/FileUtils.h"
#include "core/Matrix3d.h"
#include "core/TaskManager.h"
#include "core/TestUtils.h"
#include "graphics/ImageMap.h"
#include "graphics/RenderChannels.h"
#include "render/camera/ColourSpaceConverter.h"
#include "render/camera/RenderSettingsBuilder.h"
#include "render/camera/RendererSettings.h"
#include "render/integrators/MasterBuffer.h"
#include "sdk_client/RenderBuffer.h"
#include "sdk/FloatBuffer.h"
#include "sdk/LayerSetting.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/UInt8Buffer.h"
#include "sdk_client/ImageSaverDLLAPI.h"
#include "sdk_library/ImageSaverTestUtils.h"
#include "sdk_client/VeltraContext.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <Imath/half.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/resource.h>

using namespace Veltra;

namespace
{

// An EXR file as read back with the library: every channel as floats, and the raw bits of the
// half channels.
struct EXRFile
{
	int width = 0, height = 0;
	Imf::Compression compression = Imf::NUM_COMPRESSION_METHODS;
	std::map<std::string, Imf::PixelType> types;
	std::map<std::string, std::vector<float>> values;
	std::map<std::string, std::vector<uint16_t>> halfBits;

	std::set<std::string> names() const
	{
		std::set<std::string> out;
		for(const auto& t : types)
			out.insert(t.first);
		return out;
	}
};

EXRFile readEXR(const std::string& path)
{
	EXRFile f;
	{
		Imf::InputFile file(path.c_str());
		const Imath::Box2i dw = file.header().dataWindow();
		EXPECT_EQ(dw.min.x, 0);
		EXPECT_EQ(dw.min.y, 0);
		f.width = dw.max.x + 1;
		f.height = dw.max.y + 1;
		f.compression = file.header().compression();
		const size_t n = (size_t)f.width * (size_t)f.height;
		for(Imf::ChannelList::ConstIterator it = file.header().channels().begin(); it != file.header().channels().end(); ++it)
		{
			f.types[it.name()] = it.channel().type;
			f.values[it.name()].resize(n);
			if(it.channel().type == Imf::HALF)
				f.halfBits[it.name()].resize(n);
		}
		Imf::FrameBuffer fb;
		for(auto& v : f.values)
			fb.insert(v.first, Imf::Slice(Imf::FLOAT, (char*)v.second.data(), sizeof(float), sizeof(float) * (size_t)f.width));
		file.setFrameBuffer(fb);
		file.readPixels(0, f.height - 1);
	}
	if(!f.halfBits.empty())
	{
		Imf::InputFile file(path.c_str());
		Imf::FrameBuffer fb;
		for(auto& v : f.halfBits)
			fb.insert(v.first, Imf::Slice(Imf::HALF, (char*)v.second.data(), sizeof(uint16_t), sizeof(uint16_t) * (size_t)f.width));
		file.setFrameBuffer(fb);
		file.readPixels(0, f.height - 1);
	}
	return f;
}

uint32_t floatBits(float x)
{
	uint32_t b;
	std::memcpy(&b, &x, 4);
	return b;
}

const std::set<std::string> rgb = { "R", "G", "B" };
const std::set<std::string> rgba = { "R", "G", "B", "A" };

// A saver made by the factory, connected to a render whose master buffer each test lays out
// itself (buffer size = super-sample factor x (image + 2 x margin)) and to a float image.
class SaveEXRTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		FileUtils::copyFile(std::string(VELTRA_SOURCE_DIR) + "/scene_io/default_settings.xml", program_dir.file("default_settings.xml"));

		root = new SceneNodeRoot();
		render_settings = SceneNodeRenderSettings::getDefaults();
		render_settings->super_sample_factor.set(2);
		render_settings->denoise.set(false);
		root->addNode(render_settings);
		render_buffer = new RenderBuffer(root);
		uint8_buffer = new UInt8Buffer();
		float_buffer = new FloatBuffer();

		saver = makeFactoryImageSaver();
		saver->initialise(String(program_dir.path()), String(app_data_dir.path()), String("/scenes/a.vls"), render_buffer.getPointer(),
			uint8_buffer.getPointer(), float_buffer.getPointer(), render_settings.getPointer());
	}

	void TearDown() override
	{
		saver = Handle<ImageSaverDLLAPI>();
	}

	// Lays out a buffer for a width x height image (margin 4, super-sample factor 2) filled with
	// fixed pseudo-random values, one sample per buffer pixel; the float image gets the same size.
	void makeBuffer(const RenderChannelInfo& info, const std::vector<std::string>& layer_names, bool four_component_layers,
		uint64_t width = 8, uint64_t height = 6)
	{
		const uint64_t margin = 4, ss = 2;
		render_settings->width.set((int)width);
		render_settings->height.set((int)height);
		render_buffer->masterBuffer.reset(new MasterBuffer((width + 2 * margin) * ss, (height + 2 * margin) * ss, layer_names.size(),
			width, height, margin, ss, layer_names, four_component_layers, false, false, info));
		MasterBuffer& mb = master();
		std::mt19937 rng(71);
		std::uniform_real_distribution<float> dist(0.f, 1.f);
		for(size_t i = 0; i < mb.channels.frontData.size(); ++i)
			mb.channels.frontData[i] = dist(rng);
		mb.frontSamples = (double)(mb.channels.width * mb.channels.height);

		Lock lock(float_buffer->mutex);
		float_buffer->width = width;
		float_buffer->height = height;
		float_buffer->pixels.resize((size_t)(width * height * 4));
		for(size_t i = 0; i < float_buffer->pixels.size(); ++i)
			float_buffer->pixels[i] = dist(rng);
	}

	// Every channel kind: two light layers with foreground alpha, alpha, 3- and 1-component
	// auxiliaries, a material and an object mask, a lighting channel and four spectral buckets.
	void makeEveryKindBuffer(uint64_t width = 8, uint64_t height = 6)
	{
		RenderChannelInfo info;
		info.progressive = false;
		info.alpha = true;
		info.normals = true;
		info.depth = true;
		info.materialMaskNames = { "wood" };
		info.objectMaskNames = { "lamp" };
		info.directLighting = true;
		info.spectral = true;
		info.spectralNumBuckets = 4;
		info.spectralStartWavelength = 400;
		info.spectralBucketWidth = 10;
		render_settings->render_foreground_alpha.set(true);
		makeBuffer(info, { "sun", "sky" }, /*four_component_layers=*/true, width, height);
	}

	MasterBuffer& master() { return *render_buffer->masterBuffer; }

	RendererSettings rendererSettings()
	{
		BufferedPrintOutput ignored;
		return makeRendererSettings(render_settings.getPointer(), ignored);
	}

	// The saver's settings file with these elements.
	void setSaverSettings(const std::string& elements)
	{
		FileUtils::writeEntireFile(app_data_dir.file("settings.xml"), "<?xml version=\"1.0\"?>\n<settings>" + elements + "</settings>\n");
		saver->reloadSettings();
	}

	void request(const std::string& kind, const std::string& p)
	{
		if(kind == "tone-mapped") saver->saveToneMappedEXR(String(p));
		else if(kind == "untone-mapped") saver->saveUnToneMappedEXR(String(p));
		else if(kind == "combined") saver->saveLayersAndChannelsEXR(String(p));
		else ADD_FAILURE() << kind;
	}

	void waitForSaves() { waitForImageSaves(*saver); }
	std::vector<std::string> messages() { return imageSaverMessages(*saver); }

	std::string error() { return saver->getErrorString().str(); }
	std::string path(const std::string& name) const { return out_dir.file(name); }

	TestUtils::TempDir program_dir{ "veltra_exr_prog" };
	TestUtils::TempDir app_data_dir{ "veltra_exr_appdata" };
	TestUtils::TempDir out_dir{ "veltra_exr_out" };
	Reference<SceneNodeRoot> root;
	Reference<SceneNodeRenderSettings> render_settings;
	Reference<RenderBuffer> render_buffer;
	Reference<UInt8Buffer> uint8_buffer;
	Reference<FloatBuffer> float_buffer;
	Handle<ImageSaverDLLAPI> saver;
	TaskManager task_manager{ "SaveEXRTest", 3 };
	BufferedPrintOutput print_output;
};

} // namespace


// Every layer constant: each pixel is the layers weighted by their settings (a missing setting
// counts untonemapped_scale, a disabled one nothing), times samples-to-pixel scale, then
// white-balanced into linear RGB.
TEST_F(SaveEXRTest, UntonemappedImageIsTheWeightedLayerSum)
{
	RenderChannelInfo info;
	info.progressive = false;
	makeBuffer(info, { "a", "b", "c" }, false);
	const float layer_values[3][3] = { { 0.9f, 1.f, 1.1f }, { 0.5f, 0.5f, 0.5f }, { 2.f, 2.1f, 2.2f } };
	MasterBuffer& mb = master();
	for(size_t p = 0; p < mb.channels.width * mb.channels.height; ++p)
		for(int l = 0; l < 3; ++l)
			for(int c = 0; c < 3; ++c)
				mb.channels.frontData[p * mb.channels.stride + mb.channels.layers[l].offset + c] = layer_values[l][c];
	mb.frontSamples = (double)(mb.channels.width * mb.channels.height) / 4; // 4 samples per pixel

	struct LayerCase { double gain[3]; bool enabled; };
	const std::vector<std::vector<LayerCase>> layer_cases = {
		{},                                                                   // no settings: every layer at untonemapped_scale
		{ { { 2, 2, 2 }, true }, { { 1, 1, 1 }, false } },                    // fewer settings than layers, one disabled
		{ { { 1.1, 1, 0.9 }, true }, { { 0.5, 0.5, 0.5 }, true }, { { 3, 3, 3 }, true } },
	};
	for(size_t lc = 0; lc < layer_cases.size(); ++lc)
		for(const float untonemapped_scale : { 1.f, 0.25f, 4.f })
		{
			SCOPED_TRACE("layer case " + std::to_string(lc) + ", scale " + std::to_string(untonemapped_scale));
			Vector<LayerSettingRef> settings;
			for(const LayerCase& c : layer_cases[lc])
				settings.push_back(new LayerSetting(String("l"), new XYZLayerScale(c.gain[0], c.gain[1], c.gain[2], 1), c.enabled));
			render_settings->setLayerSettings(settings);
			render_settings->untonemapped_scale.set(untonemapped_scale);

			float xyz[3] = { 0, 0, 0 };
			for(size_t l = 0; l < 3; ++l)
				for(int c = 0; c < 3; ++c)
				{
					const float w = l < layer_cases[lc].size() ? (layer_cases[lc][l].enabled ? (float)layer_cases[lc][l].gain[c] * untonemapped_scale : 0.f)
						: untonemapped_scale;
					xyz[c] += w * layer_values[l][c] * 4.f;
				}
			const Matrix3d& M = rendererSettings().white_balance_converter->combined;
			float expected[3];
			for(int r = 0; r < 3; ++r)
				expected[r] = std::max(0.f, (float)(M.e[3 * r] * xyz[0] + M.e[3 * r + 1] * xyz[1] + M.e[3 * r + 2] * xyz[2]));

			const std::string p = path("untonemapped.exr");
			saver->saveUnToneMappedEXR(String(p));
			waitForSaves();
			EXPECT_EQ(error(), "");
			EXPECT_EQ(messages(), std::vector<std::string>{ "Saved un-tone-mapped EXR to '" + p + "'." });
			EXPECT_FALSE(FileUtils::fileExists(p + "_temp"));

			const EXRFile f = readEXR(p);
			ASSERT_EQ(f.names(), rgb);
			EXPECT_EQ(f.width, 8);
			EXPECT_EQ(f.height, 6);
			const char* names[3] = { "R", "G", "B" };
			for(int c = 0; c < 3; ++c)
				for(const float v : f.values.at(names[c]))
					ASSERT_NEAR(v, expected[c], 1e-5f * std::max(1.f, expected[c])) << names[c];
		}
}

// "A" is written exactly when (alpha channel or render regions or shadow pass) and no light map
// is baked, in the tone-mapped and the untone-mapped file alike.
TEST_F(SaveEXRTest, AlphaIsWrittenByTheRule)
{
	const struct { bool alpha, regions, shadow, baking, expect_alpha; } cases[] = {
		{ false, false, false, false, false },
		{ true, false, false, false, true },
		{ false, true, false, false, true },
		{ false, false, true, false, true },
		{ true, false, false, true, false },
		{ false, true, true, true, false },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(std::string("alpha ") + std::to_string(c.alpha) + " regions " + std::to_string(c.regions) + " shadow " +
			std::to_string(c.shadow) + " baking " + std::to_string(c.baking));
		RenderChannelInfo info;
		info.progressive = false;
		info.alpha = c.alpha;
		makeBuffer(info, { "main" }, false);
		render_settings->render_regions.clear();
		if(c.regions)
			render_settings->render_regions.push_back(RenderRegion{ 1, 5, 1, 4 });
		render_settings->shadow_pass.set(c.shadow);
		render_settings->light_map_baking_ob_uid.set(c.baking ? 3 : -1);

		for(const char* kind : { "tone-mapped", "untone-mapped" })
		{
			SCOPED_TRACE(kind);
			const std::string p = path(std::string(kind) + ".exr");
			request(kind, p);
			waitForSaves();
			ASSERT_EQ(error(), "");
			EXPECT_EQ(readEXR(p).names(), c.expect_alpha ? rgba : rgb);
		}
		messages();
	}
}

// The tone-mapped file holds the float image's values as they are (32-bit).
TEST_F(SaveEXRTest, ToneMappedFileHoldsTheFloatImage)
{
	RenderChannelInfo info;
	info.progressive = false;
	info.alpha = true;
	makeBuffer(info, { "main" }, false);
	const std::string p = path("tonemapped.exr");
	saver->saveToneMappedEXR(String(p));
	waitForSaves();
	EXPECT_EQ(messages(), std::vector<std::string>{ "Saved tone-mapped EXR to '" + p + "'." });
	const EXRFile f = readEXR(p);
	ASSERT_EQ(f.names(), rgba);
	const char* names[4] = { "R", "G", "B", "A" };
	for(int c = 0; c < 4; ++c)
	{
		EXPECT_EQ(f.types.at(names[c]), Imf::FLOAT);
		for(size_t i = 0; i < 48; ++i)
			ASSERT_EQ(floatBits(f.values.at(names[c])[i]), floatBits(float_buffer->pixels[i * 4 + c])) << names[c] << i;
	}
}

// The combined file names every component by its channel's kind and holds each channel image:
// bit for bit as floats, as the nearest half at 16 bits.
TEST_F(SaveEXRTest, CombinedFileHoldsEveryChannelUnderItsKindName)
{
	makeEveryKindBuffer();
	const RendererSettings rs = rendererSettings();
	const MasterBuffer& mb = master();

	// Channel name -> its component names in the file, in the kind table's order.
	const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
		{ "sun", { "sun.R", "sun.G", "sun.B", "sun.A" } },
		{ "sky", { "sky.R", "sky.G", "sky.B", "sky.A" } },
		{ "alpha", { "A" } },
		{ "normals", { "normals.X", "normals.Y", "normals.Z" } },
		{ "depth", { "depth" } },
		{ "wood", { "material mask wood" } },
		{ "lamp", { "object mask lamp" } },
		{ "direct_lighting", { "direct_lighting.R", "direct_lighting.G", "direct_lighting.B" } },
		{ "spectral", { "spectral.wavelength400_00", "spectral.wavelength410_00", "spectral.wavelength420_00", "spectral.wavelength430_00" } },
	};
	ASSERT_EQ(mb.channels.allChannels.size(), expected.size());
	std::set<std::string> all_names;
	for(const auto& e : expected)
		all_names.insert(e.second.begin(), e.second.end());

	for(const int bit_depth : { 32, 16, 24 })
	{
		SCOPED_TRACE("exr_bit_depth " + std::to_string(bit_depth));
		Settings settings;
		settings.exr_bit_depth = bit_depth;
		const std::string p = path("channels.exr");
		print_output.lines.clear();
		writeLayersAndChannelsEXR(mb, p, rs, print_output, task_manager, makeEXRSaveOptions(settings), /*combine=*/true);
		EXPECT_EQ(print_output.lines, std::vector<std::string>{ "Saved combined render channels to '" + p + "'." });
		EXPECT_FALSE(FileUtils::fileExists(p + "_temp"));

		const EXRFile f = readEXR(p);
		ASSERT_EQ(f.names(), all_names);
		EXPECT_EQ(f.width, 8);
		EXPECT_EQ(f.height, 6);
		for(size_t d = 0; d < expected.size(); ++d)
		{
			const RenderChannel& channel = mb.channels.allChannels[d];
			ASSERT_EQ(channel.name, expected[d].first);
			const Reference<ImageMapFloat> image = computeChannelImage(mb, mb.channels, channel, 8, 6, 2, rs, task_manager);
			const std::vector<std::string>& names = expected[d].second;
			ASSERT_EQ(image->channelCount(), names.size()) << channel.name;
			for(size_t j = 0; j < names.size(); ++j)
			{
				EXPECT_EQ(f.types.at(names[j]), bit_depth == 16 ? Imf::HALF : Imf::FLOAT) << names[j];
				for(size_t i = 0; i < 48; ++i)
				{
					const float v = image->getData()[i * names.size() + j];
					if(bit_depth == 16)
						ASSERT_EQ(f.halfBits.at(names[j])[i], half(v).bits()) << names[j] << " pixel " << i;
					else
						ASSERT_EQ(floatBits(f.values.at(names[j])[i]), floatBits(v)) << names[j] << " pixel " << i;
				}
			}
		}
	}
}

// One file per channel beside the output, named <prefix><stem>_<channel>.exr with the codec's
// default component names; the saver writes them when the settings ask for separate files.
TEST_F(SaveEXRTest, SeparateFilesPerChannel)
{
	makeEveryKindBuffer();
	setSaverSettings("<combine_layers_and_channels>false</combine_layers_and_channels>");

	const std::set<std::string> Y = { "Y" };
	const std::vector<std::pair<std::string, std::set<std::string>>> expected = {
		{ "view_sun.exr", rgba },
		{ "view_sky.exr", rgba },
		{ "view_alpha.exr", Y },
		{ "view_normals.exr", rgb },
		{ "view_depth.exr", Y },
		{ "material_mask_view_wood.exr", Y },
		{ "object_mask_view_lamp.exr", Y },
		{ "view_direct_lighting.exr", rgb },
		{ "view_spectral.exr", { "wavelength400_00", "wavelength410_00", "wavelength420_00", "wavelength430_00" } },
	};
	saver->saveLayersAndChannelsEXR(String(path("view.exr")));
	waitForSaves();
	EXPECT_EQ(error(), "");
	std::vector<std::string> lines;
	for(const auto& e : expected)
	{
		lines.push_back("Saved render channel to '" + path(e.first) + "'.");
		EXPECT_EQ(readEXR(path(e.first)).names(), e.second) << e.first;
		EXPECT_FALSE(FileUtils::fileExists(path(e.first) + "_temp"));
	}
	EXPECT_EQ(messages(), lines);
	EXPECT_FALSE(FileUtils::fileExists(path("view.exr")));

	// A channel that fails stops the loop: the files before it stay, none after it is written,
	// and one failure is reported.
	TestUtils::TempDir other("veltra_exr_fail");
	FileUtils::createDir(other.file("view_depth.exr_temp"));
	saver->saveLayersAndChannelsEXR(String(other.file("view.exr")));
	waitForSaves();
	EXPECT_EQ(error().rfind("Failed to save un-tonemapped EXR: ", 0), 0u) << error();
	for(size_t i = 0; i < expected.size(); ++i)
		EXPECT_EQ(FileUtils::fileExists(other.file(expected[i].first)), i < 4) << expected[i].first;
	EXPECT_EQ(messages().size(), 4u);
}

// Layers a render has no names for: one is the image itself; of several each keeps its own
// components (or file) under "Layer <index>", so none is dropped as a second "R".
TEST_F(SaveEXRTest, UnnamedLayersOfSeveralAreNumbered)
{
	{
		RenderChannelInfo info;
		info.progressive = false;
		makeBuffer(info, { "", "" }, /*four_component_layers=*/false);
		writeLayersAndChannelsEXR(master(), path("view.exr"), rendererSettings(), print_output, task_manager, makeEXRSaveOptions(Settings()),
			/*combine=*/false);
		for(const char* file : { "view_Layer 0.exr", "view_Layer 1.exr" })
			EXPECT_EQ(readEXR(path(file)).names(), rgb) << file;
	}
	for(const std::vector<std::string>& layer_names : { std::vector<std::string>{ "" }, std::vector<std::string>{ "", "" } })
	{
		RenderChannelInfo info;
		info.progressive = false;
		makeBuffer(info, layer_names, /*four_component_layers=*/false);
		const std::string p = path("unnamed.exr");
		writeLayersAndChannelsEXR(master(), p, rendererSettings(), print_output, task_manager, makeEXRSaveOptions(Settings()), /*combine=*/true);
		const std::set<std::string> expected = layer_names.size() == 1 ? rgb
			: std::set<std::string>{ "Layer 0.R", "Layer 0.G", "Layer 0.B", "Layer 1.R", "Layer 1.G", "Layer 1.B" };
		EXPECT_EQ(readEXR(p).names(), expected) << layer_names.size();
	}
}

TEST(SaveEXRNames, ChannelFilesLieBesideTheOutput)
{
	const struct { const char* output, *prefix, *channel, *expected; } cases[] = {
		{ "C:/r/view.exr", "material_mask_", "wood", "C:/r/material_mask_view_wood.exr" },
		{ "out/a.b/view.exr", "", "depth", "out/a.b/view_depth.exr" },
		{ "view.exr", "object_mask_", "lamp", "object_mask_view_lamp.exr" }, // no directory part: beside it, not at "/"
		{ "/view.exr", "", "sun", "/view_sun.exr" },
		{ "out/view", "", "sun", "out/view_sun.exr" },
	};
	for(const auto& c : cases)
		EXPECT_EQ(channelEXRPath(c.output, c.prefix, c.channel), c.expected) << c.output;
}

// Each of the seven names reaches the file header; any other text gives PIZ; a value outside
// the enumeration fails every writer with its own text and leaves nothing behind.
TEST_F(SaveEXRTest, CompressionFromTheSettings)
{
	makeEveryKindBuffer();
	const RendererSettings rs = rendererSettings();
	const struct { const char* name; Imf::Compression compression; } cases[] = {
		{ "None", Imf::NO_COMPRESSION }, { "RLE", Imf::RLE_COMPRESSION }, { "ZIP", Imf::ZIP_COMPRESSION },
		{ "PIZ", Imf::PIZ_COMPRESSION }, { "PXR24", Imf::PXR24_COMPRESSION }, { "B44A", Imf::B44A_COMPRESSION },
		{ "DWAB", Imf::DWAB_COMPRESSION },
		{ "zip", Imf::PIZ_COMPRESSION }, { " RLE", Imf::PIZ_COMPRESSION }, { "None ", Imf::PIZ_COMPRESSION }, { "", Imf::PIZ_COMPRESSION },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(std::string("'") + c.name + "'");
		Settings settings;
		settings.exr_compression_method = c.name;
		const EXRCodec::SaveOptions options = makeEXRSaveOptions(settings);
		writeUnToneMappedEXR(master(), path("u.exr"), master().frontSamples, 0, rs, print_output, task_manager, options);
		EXPECT_EQ(readEXR(path("u.exr")).compression, c.compression);
		writeLayersAndChannelsEXR(master(), path("c.exr"), rs, print_output, task_manager, options, true);
		EXPECT_EQ(readEXR(path("c.exr")).compression, c.compression);
	}

	EXRCodec::SaveOptions bad;
	bad.compression_method = (EXRCodec::CompressionMethod)7;
	const std::function<void()> writers[] = {
		[&] { writeUnToneMappedEXR(master(), path("bad_u.exr"), 1, 0, rs, print_output, task_manager, bad); },
		[&] { writeLayersAndChannelsEXR(master(), path("bad_c.exr"), rs, print_output, task_manager, bad, true); },
		[&] { writeLayersAndChannelsEXR(master(), path("bad_s.exr"), rs, print_output, task_manager, bad, false); },
	};
	for(const auto& write : writers)
		EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>(write), "invalid compression method");
	for(const char* name : { "bad_u.exr", "bad_u.exr_temp", "bad_c.exr", "bad_c.exr_temp", "bad_s_sun.exr", "bad_s_sun.exr_temp" })
		EXPECT_FALSE(FileUtils::fileExists(path(name))) << name;
}

// Saves that cannot be made report their own texts and write nothing.
TEST_F(SaveEXRTest, RefusedSavesWriteNothing)
{
	makeEveryKindBuffer();
	{
		BufferLock lock(master());
		master().setResolutionDivisor(8); // a coarse preview level: the buffer is smaller than the render
	}
	for(const char* kind : { "untone-mapped", "combined" })
	{
		SCOPED_TRACE(kind);
		request(kind, path("sub.exr"));
		waitForSaves();
		EXPECT_EQ(error(), "Image is currently subsampled, cannot save.");
	}

	RenderChannelInfo no_layers;
	no_layers.progressive = false;
	no_layers.beauty = false;
	no_layers.alpha = true;
	makeBuffer(no_layers, { "unused" }, false);
	saver->saveUnToneMappedEXR(String(path("sub.exr")));
	waitForSaves();
	EXPECT_EQ(error(), "Failed to save un-tonemapped EXR: Not saving image, has zero width or height.");

	saver->setFloatBuffer(nullptr);
	saver->saveToneMappedEXR(String(path("sub.exr")));
	waitForSaves();
	EXPECT_EQ(error(), "Failed to save EXR, float buffer was NULL");

	EXPECT_EQ(messages(), std::vector<std::string>());
	EXPECT_EQ(FileUtils::listDirectoryFullPaths(out_dir.path()).size(), 0u);
}

// An existing file is replaced only by a complete one: a write stopped part-way by a file-size
// limit leaves it byte for byte and no temporary file beside it.
TEST_F(SaveEXRTest, StoppedWriteKeepsTheOlderFile)
{
	makeEveryKindBuffer(64, 48);
	for(const char* kind : { "tone-mapped", "untone-mapped", "combined" })
	{
		SCOPED_TRACE(kind);
		const std::string p = path(std::string(kind) + ".exr");
		const std::string older = "an older picture";
		FileUtils::writeEntireFile(p, older);
		{
			struct rlimit old_limit;
			ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
			void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN); // the write fails instead of ending the process
			struct rlimit limit = old_limit;
			limit.rlim_cur = 4000;
			ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
			request(kind, p);
			waitForSaves();
			setrlimit(RLIMIT_FSIZE, &old_limit);
			signal(SIGXFSZ, old_handler);
		}
		EXPECT_EQ(error().rfind("Failed to save ", 0), 0u) << error();
		EXPECT_EQ(FileUtils::readEntireFile(p), older);
		EXPECT_FALSE(FileUtils::fileExists(p + "_temp"));

		// Without the limit the same save replaces it.
		request(kind, p);
		waitForSaves();
		EXPECT_EQ(error(), "");
		EXPECT_EQ(readEXR(p).width, 64);
	}
}
