/*
 * Tests the EXR codec by round trips and by reading fixtures made with the OpenEXR library
 * directly, so that channel selection is checked apart from the codec's own writer. Each fixture
 * pixel holds a number computed from its channel and file position, which lets a test recompute
 * what any map pixel should contain and notice swapped channels or shifted rows. Tests write into
 * their own TempDir, often reusing one file name from case to case. Error tests compare message
 * text, which fixes which failures carry the library prefix and which do not.
 */
#include "graphics/EXRCodec.h"

#include "graphics/CodecTestUtils.h"
#include "graphics/ImageMap.h"
#include "graphics/ImageMapHalf.h"

#include <gtest/gtest.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>

#include <cmath>

using namespace CodecTestUtils;

namespace
{

// One channel to store. Its position in the vector, not its place in the file's name order, is the
// k that fixtureValue takes.
struct FixtureChannel
{
	std::string name;
	Imf::PixelType type;
};

// The value every fixture stores in channel number k at file pixel (x, y).
float fixtureValue(int x, int y, size_t k) { return (float)(k * 1000 + y * 10 + x) * 0.25f; }

// Writes a scan-line file whose data window is dw; the default corners are inclusive and give 4 x
// 3 pixels. The pixels are prepared in all three types, and each channel's slice then points at
// the buffer of its own type. Those buffers have to stay alive until writePixels returns.
void writeFixture(const std::string& path, const std::vector<FixtureChannel>& channels, Imath::Box2i dw = Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(3, 2)))
{
	Imf::Header header(dw, dw);
	for(const FixtureChannel& c : channels)
		header.channels().insert(c.name, Imf::Channel(c.type));
	const int W = dw.max.x - dw.min.x + 1, H = dw.max.y - dw.min.y + 1;
	std::vector<std::vector<float>> f(channels.size(), std::vector<float>((size_t)W * H));
	std::vector<std::vector<half>> h(channels.size(), std::vector<half>((size_t)W * H));
	std::vector<std::vector<uint32_t>> u(channels.size(), std::vector<uint32_t>((size_t)W * H));
	Imf::FrameBuffer fb;
	for(size_t k = 0; k < channels.size(); ++k)
	{
		for(int y = 0; y < H; ++y)
			for(int x = 0; x < W; ++x)
			{
				// Uses file coordinates, not buffer coordinates. With a window from (10, 20) to
				// (109, 69), channel 2 holds (2000 + 690 + 109) * 0.25 = 699.75 in its last pixel.
				const float v = fixtureValue(x + dw.min.x, y + dw.min.y, k);
				f[k][(size_t)y * W + x] = v;
				h[k][(size_t)y * W + x] = half(v);
				u[k][(size_t)y * W + x] = (uint32_t)v;
			}
		// Counted in elements, since it is subtracted from typed pointers before the cast to
		// char*. For the window starting at (10, 20) with W = 100 it is 10 + 20 * 100 = 2010.
		const ptrdiff_t origin = (ptrdiff_t)dw.min.x + (ptrdiff_t)dw.min.y * W;
		if(channels[k].type == Imf::FLOAT)
			fb.insert(channels[k].name, Imf::Slice(Imf::FLOAT, (char*)(f[k].data() - origin), 4, 4 * (size_t)W));
		else if(channels[k].type == Imf::HALF)
			fb.insert(channels[k].name, Imf::Slice(Imf::HALF, (char*)(h[k].data() - origin), 2, 2 * (size_t)W));
		else
			fb.insert(channels[k].name, Imf::Slice(Imf::UINT, (char*)(u[k].data() - origin), 4, 4 * (size_t)W));
	}
	Imf::OutputFile file(path.c_str(), header);
	file.setFrameBuffer(fb);
	file.writePixels(H);
}

// Index of a name in the fixture's channel list: the k of fixtureValue.
size_t indexOf(const std::vector<FixtureChannel>& channels, const std::string& name)
{
	for(size_t k = 0; k < channels.size(); ++k)
		if(channels[k].name == name)
			return k;
	// No such name. The tests look up only names their fixture contains.
	return (size_t)-1;
}

// Lists the names as the library iterates them, which is sorted by name: a file written as R, G, B
// gives B, G, R.
std::vector<std::string> fileChannelNames(const std::string& path)
{
	Imf::InputFile file(path.c_str());
	std::vector<std::string> names;
	for(Imf::ChannelList::ConstIterator it = file.header().channels().begin(); it != file.header().channels().end(); ++it)
		names.push_back(it.name());
	return names;
}

} // namespace

// Runs each branch of the channel selection on a small file and checks the names, their order, the
// map type and every pixel.
TEST(EXRCodec, SelectsChannelsByName)
{
	using Imf::FLOAT;
	using Imf::HALF;
	struct Case
	{
		const char* name;
		std::vector<FixtureChannel> channels;
		std::vector<std::string> expected; // selected names, in map order
		// Whether read() should give an ImageMapHalf, which follows from the type of the first
		// expected channel.
		bool half_map;
	};
	std::vector<std::string> wavelengths;
	std::vector<FixtureChannel> spectral;
	// Seven names, 400 to 460. All have three digits, so name order and numeric order agree and
	// the list can serve as the expected order too.
	for(int nm = 400; nm <= 460; nm += 10)
	{
		wavelengths.push_back("wavelength" + std::to_string(nm));
		spectral.push_back({ wavelengths.back(), FLOAT });
	}
	std::vector<FixtureChannel> spectral_layer;
	std::vector<std::string> spectral_layer_names;
	for(const std::string& w : wavelengths)
	{
		spectral_layer.push_back({ "spectral." + w, FLOAT });
		spectral_layer_names.push_back("spectral." + w);
	}

	// Several rows list channels in an order that differs from both name order and map order, so a
	// reader that kept either would fail. In the depth row, "depth.A" wins over "depth.Z" although
	// it is listed second, and the plain "R" is ignored because the file has a layer.
	const Case cases[] = {
		{ "A B G R float gives R G B A", { { "A", FLOAT }, { "B", FLOAT }, { "G", FLOAT }, { "R", FLOAT } }, { "R", "G", "B", "A" }, false },
		{ "A B G R half gives R G B A", { { "A", HALF }, { "B", HALF }, { "G", HALF }, { "R", HALF } }, { "R", "G", "B", "A" }, true },
		{ "R and B only", { { "R", FLOAT }, { "B", FLOAT } }, { "R", "B" }, false },
		{ "Y only", { { "Y", FLOAT } }, { "Y" }, false },
		{ "A and Y gives the first by name", { { "Y", HALF }, { "A", HALF } }, { "A" }, true },
		{ "wavelength channels", spectral, wavelengths, false },
		{ "layers", { { "specular.R", FLOAT }, { "specular.G", FLOAT }, { "specular.B", FLOAT }, { "diffuse.R", FLOAT }, { "diffuse.G", FLOAT }, { "diffuse.B", FLOAT } },
			{ "diffuse.R", "diffuse.G", "diffuse.B", "specular.R", "specular.G", "specular.B" }, false },
		{ "a layer without R gives its first channel; plain names are skipped", { { "depth.Z", FLOAT }, { "depth.A", FLOAT }, { "R", FLOAT } }, { "depth.A" }, false },
		{ "spectral layer", spectral_layer, spectral_layer_names, false },
		{ "first selected channel half, others float", { { "R", HALF }, { "G", FLOAT }, { "B", FLOAT } }, { "R", "G", "B" }, true },
	};

	TempDir tmp;
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		writeFixture(tmp.path("f.exr"), c.channels);
		Reference<Map2D> m = EXRCodec::read(tmp.path("f.exr"));
		ASSERT_EQ(m->mapWidth(), 4u);
		ASSERT_EQ(m->mapHeight(), 3u);
		ASSERT_EQ(m->channelCount(), c.expected.size());
		EXPECT_FLOAT_EQ(m->gammaExponent(), 1.0f);
		const ImageMapFloat* fmap = dynamic_cast<const ImageMapFloat*>(m.getPointer());
		const ImageMapHalf* hmap = dynamic_cast<const ImageMapHalf*>(m.getPointer());
		// Exactly one of the two casts must succeed, and the rest of the loop uses whichever
		// pointer is set.
		ASSERT_EQ(hmap != nullptr, c.half_map);
		ASSERT_EQ(fmap != nullptr, !c.half_map);
		if(fmap)
			EXPECT_EQ(fmap->channel_names, c.expected);
		else
			EXPECT_TRUE(hmap->getChannelNames().empty());
		for(size_t j = 0; j < c.expected.size(); ++j)
			for(int y = 0; y < 3; ++y)
				for(int x = 0; x < 4; ++x)
				{
					// Goes through the name because map position and fixture position differ: in
					// the first case R is map channel 0 but fixture channel 3.
					const float v = fixtureValue(x, y, indexOf(c.channels, c.expected[j]));
					const float expected = c.half_map ? (float)half(v) : v; // half maps convert every channel
					const float got = fmap ? fmap->getPixel(x, y)[j] : (float)hmap->getPixel(x, y)[j];
					ASSERT_EQ(got, expected) << c.expected[j] << " at " << x << ", " << y;
				}
	}
}

// readAsFloat makes read()'s selection as floats with names, also from half channels;
// readChannel takes one channel by name, also one the selection leaves out.
TEST(EXRCodec, FloatReadsOfTheSelectionAndOfOneChannel)
{
	using Imf::FLOAT;
	using Imf::HALF;
	TempDir tmp;
	// "depth" has no layer prefix, so the selection leaves it out and only readChannel can reach
	// it. The first selected channel is half, for which read() would give a half map; readAsFloat
	// must still give floats.
	const std::vector<FixtureChannel> channels = { { "Layer 0.R", HALF }, { "Layer 0.G", HALF }, { "Layer 0.B", HALF }, { "depth", HALF },
		{ "Layer 1.R", FLOAT }, { "Layer 1.G", FLOAT }, { "Layer 1.B", FLOAT } };
	writeFixture(tmp.path("f.exr"), channels);

	const Reference<ImageMapFloat> all = EXRCodec::readAsFloat(tmp.path("f.exr"));
	const std::vector<std::string> expected = { "Layer 0.R", "Layer 0.G", "Layer 0.B", "Layer 1.R", "Layer 1.G", "Layer 1.B" };
	ASSERT_EQ(expected, all->channel_names);
	EXPECT_FLOAT_EQ(1.0f, all->gammaExponent());
	for(size_t j = 0; j < expected.size(); ++j)
		for(int y = 0; y < 3; ++y)
			for(int x = 0; x < 4; ++x)
			{
				const size_t k = indexOf(channels, expected[j]);
				const float v = fixtureValue(x, y, k);
				// A half channel was rounded when the fixture was written, so the expected value
				// makes the same trip through half.
				ASSERT_EQ(channels[k].type == HALF ? (float)half(v) : v, all->getPixel(x, y)[j]) << expected[j];
			}

	const Reference<ImageMapFloat> depth = EXRCodec::readChannel(tmp.path("f.exr"), "depth");
	ASSERT_TRUE(depth.nonNull());
	EXPECT_EQ(std::vector<std::string>{ "depth" }, depth->channel_names);
	ASSERT_EQ(1u, depth->channelCount());
	// Channel 3 is where rounding shows: at x = 1, y = 0 the value is 3001 * 0.25 = 750.25, and
	// halves of that size are 0.5 apart.
	for(int y = 0; y < 3; ++y)
		for(int x = 0; x < 4; ++x)
			ASSERT_EQ((float)half(fixtureValue(x, y, 3)), depth->getPixel(x, y)[0]);
	// A missing channel gives a null reference, while a missing file throws.
	EXPECT_TRUE(EXRCodec::readChannel(tmp.path("f.exr"), "Z").isNull());
	EXPECT_THROW(EXRCodec::readChannel(tmp.path("missing.exr"), "depth"), ImFormatExcep);
}

TEST(EXRCodec, SpectralNamesMustAllBeWavelengths)
{
	TempDir tmp;
	// "zdepth" sorts after the wavelengths, so the first channel still marks the file as spectral
	// and the stray name is met later in the loop.
	writeFixture(tmp.path("f.exr"), { { "wavelength400", Imf::FLOAT }, { "wavelength410", Imf::FLOAT }, { "zdepth", Imf::FLOAT } });
	// The whole message is compared, so an added "Error reading EXR file: " prefix would fail the
	// test.
	EXPECT_EQ(imFormatMessage([&]() { EXRCodec::read(tmp.path("f.exr")); }),
		"Found a channel name that did not start with 'wavelength' while loading a spectral EXR.");
}

TEST(EXRCodec, DataWindowOriginLandsOnPixelZero)
{
	TempDir tmp;
	// Inclusive corners, giving 100 x 50 pixels with the origin away from zero on both axes.
	writeFixture(tmp.path("f.exr"), { { "R", Imf::FLOAT }, { "G", Imf::FLOAT }, { "B", Imf::FLOAT } }, Imath::Box2i(Imath::V2i(10, 20), Imath::V2i(109, 69)));
	Reference<Map2D> m = EXRCodec::read(tmp.path("f.exr"));
	ASSERT_EQ(m->mapWidth(), 100u);
	ASSERT_EQ(m->mapHeight(), 50u);
	const ImageMapFloat* map = dynamic_cast<const ImageMapFloat*>(m.getPointer());
	ASSERT_TRUE(map);
	// The first map pixel must hold file pixel (10, 20), which is 210 * 0.25 = 52.5. The opposite
	// corner is checked as well, in the last channel, so a wrong stride shows up too.
	EXPECT_EQ(map->getPixel(0, 0)[0], fixtureValue(10, 20, 0));
	EXPECT_EQ(map->getPixel(99, 49)[2], fixtureValue(109, 69, 2));
}

TEST(EXRCodec, ReadErrors)
{
	TempDir tmp;
	// The file itself is valid; only the sample type is refused, by the codec and not by the
	// library, hence the message without a prefix.
	writeFixture(tmp.path("uint.exr"), { { "R", Imf::UINT } });
	EXPECT_EQ(imFormatMessage([&]() { EXRCodec::read(tmp.path("uint.exr")); }), "EXR pixel type must be HALF or FLOAT.");

	// The library's own text, which names the file.
	const std::string missing = imFormatMessage([&]() { EXRCodec::read(tmp.path("missing.exr")); });
	EXPECT_TRUE(startsWith(missing, "Error reading EXR file: ")) << missing;
	EXPECT_NE(missing.find("missing.exr"), std::string::npos) << missing;
	// Sixty-four 'x' bytes lack the magic number, so the header probe keeps its full thread count
	// and opening the file reports the error.
	writeBytes(tmp.path("text.exr"), std::vector<uint8_t>(64, 'x'));
	EXPECT_TRUE(startsWith(imFormatMessage([&]() { EXRCodec::read(tmp.path("text.exr")); }), "Error reading EXR file: "));
}

TEST(EXRCodec, WriterNamesChannelsByCount)
{
	struct Case
	{
		uint64_t N;
		bool save_alpha;
		std::vector<std::string> names; // given names
		std::vector<std::string> expected;
	};
	// Expected names are in the file's sorted order. The two rows with 3 channels differ only in
	// save_alpha, which must change nothing. Two channels have no default names, so that row
	// supplies its own.
	const Case cases[] = {
		{ 1, false, {}, { "Y" } },
		{ 3, false, {}, { "B", "G", "R" } },
		{ 3, true, {}, { "B", "G", "R" } },
		{ 4, false, {}, { "B", "G", "R" } },
		{ 4, true, {}, { "A", "B", "G", "R" } },
		{ 2, false, { "u", "v" }, { "u", "v" } },
	};
	TempDir tmp;
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.N);
		const uint64_t W = 3, H = 2;
		std::vector<float> pixels(W * H * c.N);
		for(size_t i = 0; i < pixels.size(); ++i)
			pixels[i] = (float)i;
		for(EXRCodec::BitDepth depth : { EXRCodec::BitDepth_16, EXRCodec::BitDepth_32 })
		{
			EXRCodec::SaveOptions options;
			options.bit_depth = depth;
			options.channel_names = c.names;
			EXRCodec::write(pixels.data(), W, H, c.N, c.save_alpha, tmp.path("w.exr"), "main layer", options);
			EXPECT_EQ(fileChannelNames(tmp.path("w.exr")), c.expected);

			// The values come back in the order written.
			Reference<Map2D> m = EXRCodec::read(tmp.path("w.exr"));
			ASSERT_EQ(m->mapWidth(), W);
			const ImageMapFloat* fmap = dynamic_cast<const ImageMapFloat*>(m.getPointer());
			const ImageMapHalf* hmap = dynamic_cast<const ImageMapHalf*>(m.getPointer());
			// The bit depth chosen for writing decides which map type comes back.
			ASSERT_TRUE(depth == EXRCodec::BitDepth_32 ? fmap != nullptr : hmap != nullptr);
			// Only the first three values are compared, because the fourth may not have been
			// stored.
			if(c.N >= 3)
				for(size_t p = 0; p < W * H; ++p)
					for(size_t k = 0; k < 3; ++k)
					{
						// Map and source have separate strides: with 4 channels and no alpha,
						// pixel 1 starts at index 3 in the map and at index 4 in the source. The
						// values reach 23 at most and are exact in half, so equality holds for
						// both depths.
						const float got = fmap ? fmap->getData()[p * m->channelCount() + k] : (float)hmap->getData()[p * m->channelCount() + k];
						ASSERT_EQ(got, pixels[p * c.N + k]);
					}
		}
	}
}

// Text attributes go into the header and read back by name; a file without one reads empty.
TEST(EXRCodec, TextAttributesReadBackByName)
{
	TempDir tmp;
	const float pixels[3] = { 1, 2, 3 };
	EXRCodec::SaveOptions options;
	options.text_attributes = { { "sceneData", "<scenedata><tonemapping/></scenedata>" }, { "note", "" } };
	EXRCodec::write(pixels, 1, 1, 3, false, tmp.path("a.exr"), "", options);
	EXPECT_EQ("<scenedata><tonemapping/></scenedata>", EXRCodec::readTextAttribute(tmp.path("a.exr"), "sceneData"));
	// An attribute stored with empty text reads the same as one that is absent, so the result
	// cannot tell the two apart.
	EXPECT_EQ("", EXRCodec::readTextAttribute(tmp.path("a.exr"), "note"));
	EXPECT_EQ("", EXRCodec::readTextAttribute(tmp.path("a.exr"), "other"));
	EXPECT_EQ("", EXRCodec::readTextAttribute(tmp.path("a.exr"), "owner")); // a standard name the file lacks
	EXPECT_THROW(EXRCodec::readTextAttribute(tmp.path("missing.exr"), "sceneData"), ImFormatExcep);
}

TEST(EXRCodec, EveryCompressionWritesAReadableFile)
{
	TempDir tmp;
	std::vector<float> pixels(16 * 16 * 3);
	for(size_t i = 0; i < pixels.size(); ++i)
		pixels[i] = (float)(i % 17) * 0.125f;
	// Covers the whole CompressionMethod enumeration, 0 to 6; a method added there needs this
	// bound raised.
	for(int method = 0; method <= 6; ++method)
	{
		SCOPED_TRACE(method);
		EXRCodec::SaveOptions options;
		options.compression_method = (EXRCodec::CompressionMethod)method;
		options.bit_depth = EXRCodec::BitDepth_32;
		EXRCodec::write(pixels.data(), 16, 16, 3, false, tmp.path("c.exr"), "main layer", options);
		// Only size and channel count are compared, since PXR24 and DWAB do not preserve every
		// float exactly.
		Reference<Map2D> m = EXRCodec::read(tmp.path("c.exr"));
		ASSERT_EQ(m->mapWidth(), 16u);
		ASSERT_EQ(m->channelCount(), 3u);
	}
}

TEST(EXRCodec, HalfOutputRoundsAndOverflowsToInfinity)
{
	TempDir tmp;
	// The largest finite half is 65504, so 70000 overflows; 1 is exact and 0.1 has to be rounded.
	const float pixels[3] = { 70000.0f, 1.0f, 0.1f };
	// Default options store half values with PIZ, which is lossless, so any change in the values
	// comes from the conversion to half.
	EXRCodec::write(pixels, 1, 1, 3, false, tmp.path("h.exr"), "tone-mapped", EXRCodec::SaveOptions());
	Reference<Map2D> m = EXRCodec::read(tmp.path("h.exr"));
	const ImageMapHalf* map = dynamic_cast<const ImageMapHalf*>(m.getPointer());
	ASSERT_TRUE(map);
	EXPECT_TRUE(std::isinf((float)map->getData()[0]));
	EXPECT_EQ((float)map->getData()[1], 1.0f);
	EXPECT_EQ((float)map->getData()[2], (float)half(0.1f));
}

TEST(EXRCodec, WriteErrors)
{
	TempDir tmp;
	// Enough for the largest write below that gets as far as the pixels: 1 x 2 pixels of 3
	// channels use 6 floats.
	const float pixels[8] = {};
	auto writeMessage = [&](uint64_t N, const EXRCodec::SaveOptions& options, const std::string& path)
	{
		return imFormatMessage([&]() { EXRCodec::write(pixels, 1, 2, N, false, path, "main layer", options); });
	};

	EXPECT_EQ(writeMessage(0, EXRCodec::SaveOptions(), tmp.path("zero.exr")), "Invalid num channels for EXR saving.");
	// A zero channel count is rejected before the output is opened, so no file may appear.
	EXPECT_FALSE(fileExists(tmp.path("zero.exr")));
	EXPECT_EQ(writeMessage(2, EXRCodec::SaveOptions(), tmp.path("two.exr")), "Invalid num channels for EXR saving.");

	EXRCodec::SaveOptions bad_names;
	bad_names.channel_names = { "a", "b" };
	EXPECT_EQ(writeMessage(3, bad_names, tmp.path("names.exr")), "options.channel_names had wrong size.");
	// The name count is checked after the output is opened, so the file exists even though the
	// write failed.
	EXPECT_TRUE(fileExists(tmp.path("names.exr")));

	EXRCodec::SaveOptions bad_compression;
	// The first value past the enumeration, which falls through the switch in libraryCompression
	// to its throw.
	bad_compression.compression_method = (EXRCodec::CompressionMethod)7;
	EXPECT_EQ(writeMessage(3, bad_compression, tmp.path("comp.exr")), "invalid compression method");

	// The directory does not exist, so the failure comes from the library and carries the prefix.
	EXPECT_TRUE(startsWith(writeMessage(3, EXRCodec::SaveOptions(), tmp.path("no_dir/x.exr")), "Error writing EXR file: "));
}

TEST(EXRCodec, TruncatedAndCorruptFilesFailCleanly)
{
	TempDir tmp;
	std::vector<float> pixels(24 * 20 * 4);
	for(size_t i = 0; i < pixels.size(); ++i)
		pixels[i] = (float)(i % 97) * 0.01f;
	EXRCodec::SaveOptions options;
	// ZIP packs 16 rows per block, so the 20 rows make two blocks, the second one partly filled.
	options.compression_method = EXRCodec::CompressionMethod_ZIP;
	EXRCodec::write(pixels.data(), 24, 20, 4, true, tmp.path("valid.exr"), "main layer", options);
	// Passes the bytes of a valid file, a path for the damaged copies and the read to run on them.
	checkTruncatedAndCorrupt(readBytes(tmp.path("valid.exr")), tmp.path("bad.exr"), [](const std::string& p) { EXRCodec::read(p); });
}
