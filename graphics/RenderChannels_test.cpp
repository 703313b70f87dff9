#include "graphics/RenderChannels.h"

#include "core/BufferInStream.h"
#include "core/BufferOutStream.h"
#include "core/Exception.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using TestUtils::messageOf;

namespace
{

// Reads the bytes of out back through a memory stream.
struct Bytes
{
	BufferInStream in;

	explicit Bytes(const std::vector<unsigned char>& b)
	{
		in.buf.resize(b.size());
		if(!b.empty())
			std::memcpy(in.buf.data(), b.data(), b.size());
	}
	uint64_t size() { return in.buf.size(); }
};

void putFloats(BufferOutStream& out, const std::vector<float>& f)
{
	out.writeData(f.data(), f.size() * sizeof(float));
}

// Layout with two layers, alpha, normals, a lighting channel, depth and two material masks.
void buildTestLayout(RenderChannels& rc, bool four_component)
{
	RenderChannelInfo info;
	info.alpha = true;
	info.normals = true;
	info.depth = true;
	info.directLighting = true;
	info.materialMaskNames = { "mask_a", "mask_b" };
	rc.buildLayout(info, 2, { "Layer 0", "sun" }, four_component);
}

void fillRamp(RenderChannels& rc, float scale)
{
	rc.frontData.resizeNoCopy(rc.numFloats());
	for(size_t i = 0; i < rc.frontData.size(); ++i)
		rc.frontData[i] = scale * (float)i + 0.25f;
}

std::string readError(const std::vector<unsigned char>& bytes, bool bounded = true)
{
	Bytes b(bytes);
	RenderChannels rc;
	return messageOf<Veltra::Exception>([&] {
		if(bounded)
			rc.read(b.in, b.size());
		else
			rc.read(b.in);
	});
}

} // namespace

TEST(RenderChannelsAllocator, AlignsAndLeavesSlackAfterEveryBlock)
{
	Reference<RenderChannelsAllocator> a = new RenderChannelsAllocator();
	for(size_t alignment : { 1, 2, 4, 8, 16, 64, 4096 })
		for(size_t size : { 0, 1, 7, 100, 4097 })
		{
			unsigned char* p = static_cast<unsigned char*>(a->alloc(size, alignment));
			ASSERT_NE(p, nullptr);
			EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % std::max<size_t>(alignment, 4), 0u) << alignment;
			// The block and the 13 bytes after it are ours to write (AddressSanitizer checks it).
			std::memset(p, 0xAB, size + 13);
			a->free(p);
		}
	a->free(nullptr);
	EXPECT_THROW(a->alloc(SIZE_MAX - 8, 16), std::bad_alloc);
}

TEST(RenderChannels, NewObjectIsEmptyAndUsesItsAllocator)
{
	RenderChannels rc;
	EXPECT_EQ(rc.width, 0u);
	EXPECT_EQ(rc.stride, 0u);
	EXPECT_FALSE(rc.alpha.isPresent());
	EXPECT_FALSE(rc.regionDataPresent);
	EXPECT_TRUE(rc.frontData.getAllocator().nonNull());
	EXPECT_TRUE(rc.frontData.getAllocator().getPointer() == rc.regionData.getAllocator().getPointer());
	rc.frontData.resizeNoCopy(10);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(rc.frontData.data()) % 16, 0u);
}

TEST(RenderChannels, LayoutOffsetsAndCanonicalOrder)
{
	RenderChannels rc;
	buildTestLayout(rc, false);
	// Offsets: layers 0, 3; alpha 6; direct lighting 7; normals 10; depth 13; masks 14, 15.
	EXPECT_EQ(rc.layers[1].offset, 3);
	EXPECT_EQ(rc.alpha.offset, 6);
	EXPECT_EQ(rc.directLighting.offset, 7);
	EXPECT_EQ(rc.normals.offset, 10);
	EXPECT_EQ(rc.depth.offset, 13);
	EXPECT_EQ(rc.materialMasks[1].offset, 15);
	EXPECT_EQ(rc.stride, 16u);

	std::vector<std::string> names;
	for(const RenderChannel& c : rc.allChannels)
		names.push_back(c.name);
	EXPECT_EQ(names, (std::vector<std::string>{ "Layer 0", "sun", "alpha", "normals", "depth", "mask_a", "mask_b", "direct_lighting" }));

	// Four-component layers: alpha shares the first layer's fourth float.
	RenderChannels rc4;
	buildTestLayout(rc4, true);
	EXPECT_EQ(rc4.alpha.offset, 3);
	EXPECT_EQ(rc4.directLighting.offset, 8);
	EXPECT_EQ(rc4.directLighting.numComponents, 4);
	EXPECT_EQ(rc4.stride, 8u + 4 + 3 + 1 + 2);

	// No beauty: no layers, alpha first.
	RenderChannelInfo info;
	info.beauty = false;
	info.alpha = true;
	RenderChannels none;
	none.buildLayout(info, 3, {}, false);
	EXPECT_TRUE(none.layers.empty());
	EXPECT_EQ(none.alpha.offset, 0);
	EXPECT_EQ(none.stride, 1u);

	rc.clearLayout();
	EXPECT_TRUE(rc.allChannels.empty());
	EXPECT_FALSE(rc.normals.isPresent());
	EXPECT_EQ(rc.normals.name, "normals");
}

TEST(RenderChannels, ChannelIdentifiers)
{
	RenderChannels rc;
	buildTestLayout(rc, false);
	EXPECT_EQ(rc.getChannelForType(0), nullptr);
	EXPECT_EQ(rc.getChannelForType(1), &rc.alpha);
	EXPECT_EQ(rc.getChannelForType(12), &rc.depth);
	EXPECT_EQ(rc.getChannelForType(1000001), &rc.materialMasks[1]);
	EXPECT_EQ(rc.getChannelForType(3000000), &rc.directLighting);
	EXPECT_EQ(rc.getChannelForType(5000000), &rc.spectral);
	for(int32_t bad : { 2, 17, 1000002, 2000000, 1000000 + 10001, 3000008, -1 })
		EXPECT_EQ(messageOf<Veltra::Exception>([&] { rc.getChannelForType(bad); }), "Invalid source channel") << bad;
}

TEST(RenderChannels, AddFromSumsAndReportsSizeMismatches)
{
	RenderChannels a, b;
	buildTestLayout(a, false);
	buildTestLayout(b, false);
	a.width = b.width = 3;
	a.height = b.height = 2;
	fillRamp(a, 1.0f);
	fillRamp(b, 2.0f);
	a.addFrom(b);
	for(size_t i = 0; i < a.frontData.size(); ++i)
		ASSERT_EQ(a.frontData[i], 3.0f * (float)i + 0.5f);

	RenderChannels small;
	small.frontData.resizeNoCopy(3);
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { a.addFrom(small); }), "front_data size differs");

	// A frame without region data added to a buffer with region data: the front data is
	// added before the region check fails.
	a.regionData.resizeNoCopy(a.frontData.size());
	const float before = a.frontData[5];
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { a.addFrom(b); }), "region_data size differs");
	EXPECT_EQ(a.frontData[5], before + b.frontData[5]);
}

TEST(RenderChannels, Version2RoundTripIsBitExact)
{
	RenderChannels a;
	buildTestLayout(a, false);
	a.width = 5;
	a.height = 4;
	fillRamp(a, 0.5f);
	a.frontData[7] = -0.0f;

	BufferOutStream out;
	a.write(out);
	Bytes b(out.buf);
	RenderChannels r;
	r.read(b.in, b.size());
	EXPECT_TRUE(b.in.endOfStream());

	EXPECT_EQ(r.width, 5u);
	EXPECT_EQ(r.height, 4u);
	EXPECT_EQ(r.stride, a.stride);
	EXPECT_EQ(r.allChannels, a.allChannels);
	EXPECT_EQ(r.normals, a.normals);
	EXPECT_EQ(r.materialMasks, a.materialMasks);
	ASSERT_EQ(r.frontData.size(), a.frontData.size());
	EXPECT_EQ(std::memcmp(r.frontData.data(), a.frontData.data(), a.frontData.size() * 4), 0);
	EXPECT_TRUE(r.regionData.empty());
	EXPECT_FALSE(r.regionDataPresent);
}

// Writes a version 2 header with the given descriptors; the caller appends the floats.
void writeV2Header(BufferOutStream& out, uint32_t w, uint32_t h, uint32_t stride, uint32_t region_flag,
	const std::vector<RenderChannel>& channels, uint32_t declared_count = UINT32_MAX)
{
	out.writeUInt32(2);
	out.writeUInt32(w);
	out.writeUInt32(h);
	out.writeUInt32(stride);
	out.writeUInt32(region_flag);
	out.writeUInt32(declared_count == UINT32_MAX ? (uint32_t)channels.size() : declared_count);
	for(const RenderChannel& c : channels)
	{
		out.writeUInt32((uint32_t)c.type);
		out.writeStringLengthFirst(c.name);
		out.writeInt32(c.offset);
		out.writeInt32(c.numComponents);
	}
}

TEST(RenderChannels, Version2RegionDataAndUnknownAuxiliaryChannel)
{
	BufferOutStream out;
	writeV2Header(out, 2, 1, 4, 1,
		{ RenderChannel(RenderChannelType_Layer, "L", 0, 3), RenderChannel(RenderChannelType_Auxiliary, "mystery", 3, 1) });
	putFloats(out, { 1, 2, 3, 4, 5, 6, 7, 8 });
	putFloats(out, { 9, 10, 11, 12, 13, 14, 15, 16 });
	Bytes b(out.buf);
	RenderChannels r;
	testing::internal::CaptureStdout();
	r.read(b.in, b.size());
	const std::string printed = testing::internal::GetCapturedStdout();
	EXPECT_NE(printed.find("Warning: unknown render channel mystery"), std::string::npos);
	EXPECT_EQ(r.allChannels.size(), 1u);
	EXPECT_EQ(r.stride, 4u); // the data keeps its full stride
	EXPECT_EQ(r.frontData[7], 8.0f);
	ASSERT_EQ(r.regionData.size(), 8u);
	EXPECT_EQ(r.regionData[0], 9.0f);
	EXPECT_FALSE(r.regionDataPresent);
}

// Version 1: chunks of named layers and alpha maps.
struct Version1Writer
{
	BufferOutStream out;
	Version1Writer() { out.writeUInt32(1); }
	void chunk(const std::string& name) { out.writeUInt32(100); out.writeStringLengthFirst(name); }
	void image(uint32_t w, uint32_t h, float base)
	{
		out.writeUInt32(1);
		out.writeUInt32(w);
		out.writeUInt32(h);
		for(uint32_t i = 0; i < w * h * 3; ++i)
			putFloats(out, { base + (float)i });
	}
	void map(uint32_t w, uint32_t h, uint32_t channels, float base)
	{
		out.writeUInt32(1);
		out.writeUInt32(w);
		out.writeUInt32(h);
		out.writeUInt32(channels);
		for(uint32_t i = 0; i < w * h * channels; ++i)
			putFloats(out, { base + (float)i });
	}
	void layers(const char* chunk_name, const std::vector<std::pair<uint32_t, uint32_t>>& sizes, float base)
	{
		chunk(chunk_name);
		out.writeUInt32((uint32_t)sizes.size());
		for(size_t i = 0; i < sizes.size(); ++i)
		{
			out.writeStringLengthFirst("layer" + std::to_string(i));
			image(sizes[i].first, sizes[i].second, base + 100.0f * (float)i);
		}
	}
	void end() { out.writeUInt32(101); }
};

TEST(RenderChannels, Version1ConvertsLayersAndAlpha)
{
	Version1Writer v;
	v.layers("layers", { { 2, 2 }, { 2, 2 } }, 0.0f);
	v.chunk("alpha");
	v.map(2, 2, 2, 50.0f); // two channels: the first four floats are the alpha values
	v.layers("region_layers", { { 2, 2 }, { 2, 2 } }, 1000.0f);
	v.chunk("region_alpha");
	v.map(2, 2, 1, 2000.0f);
	v.end();

	Bytes b(v.out.buf);
	RenderChannels r;
	r.read(b.in, b.size());
	EXPECT_EQ(r.width, 2u);
	EXPECT_EQ(r.stride, 7u);
	ASSERT_EQ(r.layers.size(), 2u);
	EXPECT_EQ(r.layers[1].name, "layer1");
	EXPECT_EQ(r.layers[1].offset, 3);
	EXPECT_EQ(r.alpha.offset, 6);
	// Pixel 1: layer 0 floats 3..5, layer 1 floats 103..105, alpha float 51.
	const float* p = r.frontData.data() + 7;
	EXPECT_EQ(std::vector<float>(p, p + 7), (std::vector<float>{ 3, 4, 5, 103, 104, 105, 51 }));
	EXPECT_EQ(r.regionData[7 + 6], 2001.0f);
	EXPECT_EQ(r.regionData[7 + 3], 1103.0f);
	EXPECT_EQ(r.allChannels.size(), 3u);
}

TEST(RenderChannels, Version1Errors)
{
	struct Case
	{
		std::function<void(Version1Writer&)> build;
		std::string message;
	};
	const std::vector<Case> cases = {
		{ [](Version1Writer& v) { v.end(); }, "No layers in file." },
		{ [](Version1Writer& v) { v.out.writeUInt32(7); }, "Unknown chunk type '7'" },
		{ [](Version1Writer& v) { v.chunk("beauty"); }, "Unknown channel name 'beauty'" },
		{ [](Version1Writer& v) { v.chunk("layers"); v.out.writeUInt32(1001); }, "Too many layers." },
		{ [](Version1Writer& v) { v.chunk("region_layers"); v.out.writeUInt32(1001); }, "Too many region layers." },
		{ [](Version1Writer& v) { v.chunk("layers"); v.out.writeUInt32(1); v.out.writeStringLengthFirst("x"); v.out.writeUInt32(3); },
			"Unknown version 3, expected 1." },
		{ [](Version1Writer& v) { v.layers("layers", { { 2, 2 }, { 2, 1 } }, 0); v.end(); }, "layer had invalid dimensions." },
		{ [](Version1Writer& v) { v.layers("layers", { { 2, 2 } }, 0); v.chunk("alpha"); v.map(1, 2, 1, 0); v.end(); },
			"Alpha channel had invalid dimensions." },
		{ [](Version1Writer& v) { v.layers("layers", { { 2, 2 } }, 0); v.chunk("alpha"); v.map(2, 2, 0, 0); v.end(); },
			"Alpha channel had invalid dimensions." },
		{ [](Version1Writer& v) { v.layers("layers", { { 1, 1 }, { 1, 1 } }, 0); v.layers("region_layers", { { 1, 1 } }, 0); v.end(); },
			"invalid number of region layers." },
		{ [](Version1Writer& v) { v.layers("layers", { { 1, 1 } }, 0); v.layers("region_layers", { { 1, 2 } }, 0); v.end(); },
			"region layer had invalid dimensions." },
		// Region layers but no region alpha while alpha is present.
		{ [](Version1Writer& v) { v.layers("layers", { { 1, 1 } }, 0); v.chunk("alpha"); v.map(1, 1, 1, 0);
			v.layers("region_layers", { { 1, 1 } }, 0); v.end(); },
			"Region alpha channel had invalid dimensions." },
	};
	for(size_t i = 0; i < cases.size(); ++i)
	{
		Version1Writer v;
		cases[i].build(v);
		EXPECT_EQ(readError(v.out.buf), cases[i].message) << "case " << i;
	}
}

TEST(RenderChannels, DamagedVersion2StreamsFailBeforeAllocating)
{
	struct Case
	{
		const char* what;
		std::function<void(BufferOutStream&)> build;
		std::string message;
	};
	const std::string past_end = "Invalid Image File: pixel data extends past end of file";
	const std::vector<Case> cases = {
		{ "unknown version", [](BufferOutStream& o) { o.writeUInt32(3); }, "Unknown version 3, expected 2." },
		{ "10^6 x 10^6 pixels", [](BufferOutStream& o) { writeV2Header(o, 1000000, 1000000, 4, 0, {}); putFloats(o, std::vector<float>(200)); },
			past_end },
		{ "product overflows 64 bits", [](BufferOutStream& o) { writeV2Header(o, UINT32_MAX, UINT32_MAX, UINT32_MAX, 0, {}); }, past_end },
		{ "channel count past end", [](BufferOutStream& o) { writeV2Header(o, 1, 1, 1, 0, {}, 4000000000u); }, past_end },
		{ "region data missing", [](BufferOutStream& o) { writeV2Header(o, 1, 1, 1, 1, {}); putFloats(o, { 1.0f }); }, past_end },
		{ "name too long", [](BufferOutStream& o) { writeV2Header(o, 1, 1, 1, 0, {}, 1); o.writeUInt32(0); o.writeUInt32(10001); putFloats(o, std::vector<float>(8)); },
			"String length too long (length=10001)" },
		{ "bad type", [](BufferOutStream& o) { writeV2Header(o, 1, 1, 3, 0, { RenderChannel((RenderChannelType)7, "x", 0, 3) }); },
			"Invalid render channel type 7." },
		{ "channel outside pixel", [](BufferOutStream& o) { writeV2Header(o, 1, 1, 3, 0, { RenderChannel(RenderChannelType_Layer, "L", 1, 3) }); },
			"Invalid render channel 'L': offset 1 and 3 components do not fit in a pixel of 3 floats." },
		{ "negative offset", [](BufferOutStream& o) { writeV2Header(o, 1, 1, 3, 0, { RenderChannel(RenderChannelType_Layer, "L", -1, 3) }); },
			"Invalid render channel 'L': offset -1 and 3 components do not fit in a pixel of 3 floats." },
	};
	for(const Case& c : cases)
	{
		BufferOutStream o;
		c.build(o);
		EXPECT_EQ(readError(o.buf), c.message) << c.what;
	}

	// Without a known length the stream itself reports the short read.
	BufferOutStream o;
	writeV2Header(o, 2, 2, 1, 0, {});
	putFloats(o, { 1.0f });
	EXPECT_NE(readError(o.buf, false), TestUtils::no_exception);
}

TEST(RenderChannels, FrameDataReadsSizesAndData)
{
	RenderChannels r;
	buildTestLayout(r, false);
	const std::vector<RenderChannel> layout = r.allChannels;

	BufferOutStream o;
	o.writeUInt32(2);
	o.writeUInt32(2);
	o.writeUInt32(1);
	o.writeUInt32(2);
	o.writeUInt32(1);
	putFloats(o, { 1, 2, 3, 4 });
	putFloats(o, { 5, 6, 7, 8 });
	Bytes b(o.buf);
	r.readFrameData(b.in, b.size());
	EXPECT_EQ(r.width, 2u);
	EXPECT_EQ(r.stride, 2u);
	EXPECT_EQ(r.frontData[3], 4.0f);
	EXPECT_EQ(r.regionData[0], 5.0f);
	EXPECT_EQ(r.allChannels, layout);

	// A later frame without region data leaves no stale region data behind.
	BufferOutStream o2;
	for(uint32_t x : { 2u, 1u, 1u, 1u, 0u })
		o2.writeUInt32(x);
	putFloats(o2, { 9 });
	Bytes b2(o2.buf);
	r.readFrameData(b2.in, b2.size());
	EXPECT_TRUE(r.regionData.empty());
	EXPECT_EQ(r.frontData.size(), 1u);

	BufferOutStream bad;
	bad.writeUInt32(3);
	Bytes b3(bad.buf);
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { r.readFrameData(b3.in, b3.size()); }),
		"Unhandled render channels network serialisation version 3, expected 2.");

	BufferOutStream huge;
	for(uint32_t x : { 2u, 100000u, 100000u, 16u, 0u })
		huge.writeUInt32(x);
	Bytes b4(huge.buf);
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { r.readFrameData(b4.in, b4.size()); }),
		"Render channels network frame extends past the end of the received data.");
}
