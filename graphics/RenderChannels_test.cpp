/*
 * Checks RenderChannels and its allocator by building buffers in memory, passing them through the
 * public calls and comparing the results float by float. Small helpers prepare the inputs: one
 * pair lays out channels and fills a ramp of known values, others write stream headers, version 1
 * chunks and raw floats by hand, so that damaged input can be made as easily as good input. Bytes
 * written to a BufferOutStream are copied into a Bytes object and read back from there, usually
 * with their total size as the limit. Refused input is checked by exact message text, so rewording
 * an exception in the readers means changing the expected strings here. The last test feeds
 * randomly altered streams to both readers.
 */
#include "graphics/RenderChannels.h"

#include "core/BufferInStream.h"
#include "core/BufferOutStream.h"
#include "core/Exception.h"
#include "core/PCG32.h"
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

	// Copies the bytes, so the vector passed in may change or go away afterwards.
	explicit Bytes(const std::vector<unsigned char>& b)
	{
		in.buf.resize(b.size());
		// data() of an empty vector may be null, and memcpy must not be given a null pointer even
		// for zero bytes.
		if(!b.empty())
			std::memcpy(in.buf.data(), b.data(), b.size());
	}
	// The whole buffer length, not what is left to read. It equals the bytes still available only
	// before the first read, which is when the tests pass it on.
	uint64_t size() { return in.buf.size(); }
};

// Writes the floats raw in host byte order, with no count in front. The header written before them
// has to announce how many follow.
void putFloats(BufferOutStream& out, const std::vector<float>& f)
{
	out.writeData(f.data(), f.size() * sizeof(float));
}

// Layout with two layers, alpha, normals, a lighting channel, depth and two material masks.
void buildTestLayout(RenderChannels& rc, bool four_component)
{
	// Beauty is on by default, so the two layers requested below are really laid out; with beauty
	// off they would be dropped.
	RenderChannelInfo info;
	info.alpha = true;
	info.normals = true;
	info.depth = true;
	info.directLighting = true;
	info.materialMaskNames = { "mask_a", "mask_b" };
	rc.buildLayout(info, 2, { "Layer 0", "sun" }, four_component);
}

// Needs width, height and the layout set first, because numFloats() is their product; with a zero
// width nothing would be filled.
void fillRamp(RenderChannels& rc, float scale)
{
	rc.frontData.resizeNoCopy(rc.numFloats());
	// Each float gets its own value, so a shifted or swapped element shows up. With the scales and
	// small counts used here the values are exact in binary, which lets the tests compare without
	// a tolerance.
	for(size_t i = 0; i < rc.frontData.size(); ++i)
		rc.frontData[i] = scale * (float)i + 0.25f;
}

// Reads the bytes as the stream form into a new object and returns the text of the exception. With
// bounded false the reader gets no length, so running out of bytes has to be noticed by the stream
// instead.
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
	// Alignments 1 and 2 are below the minimum of 4 and must still give addresses divisible by 4.
	// Size 0 must give a usable, non-null block as well.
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
	// Adding the 13 slack bytes to SIZE_MAX - 8 wraps round to 4. The allocator has to notice this
	// and throw, or it would hand out a tiny block for a huge request.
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
	// The data arrays share one allocator object, so region data gets the same alignment and slack
	// as front data.
	EXPECT_TRUE(rc.frontData.getAllocator().getPointer() == rc.regionData.getAllocator().getPointer());
	rc.frontData.resizeNoCopy(10);
	// The 16 is the alignment argument in the type of frontData, and the allocator has to honour
	// it.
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
	// This order differs from the order in memory: direct lighting starts at float 7, before the
	// normals at 10, yet it is listed last. Code that walks allChannels must use the offsets and
	// not add up component counts.
	EXPECT_EQ(names, (std::vector<std::string>{ "Layer 0", "sun", "alpha", "normals", "depth", "mask_a", "mask_b", "direct_lighting" }));

	// Four-component layers: alpha shares the first layer's fourth float.
	RenderChannels rc4;
	buildTestLayout(rc4, true);
	EXPECT_EQ(rc4.alpha.offset, 3);
	EXPECT_EQ(rc4.directLighting.offset, 8);
	EXPECT_EQ(rc4.directLighting.numComponents, 4);
	// Two layers take 8 floats, direct lighting 4, normals 3, depth 1 and the masks 2, giving 18.
	// Alpha adds nothing because it lies inside the first layer.
	EXPECT_EQ(rc4.stride, 8u + 4 + 3 + 1 + 2);

	// No beauty: no layers, alpha first.
	RenderChannelInfo info;
	info.beauty = false;
	info.alpha = true;
	RenderChannels none;
	// Three layers are asked for with an empty name list. With beauty off neither may matter, and
	// alpha becomes the whole pixel.
	none.buildLayout(info, 3, {}, false);
	EXPECT_TRUE(none.layers.empty());
	EXPECT_EQ(none.alpha.offset, 0);
	EXPECT_EQ(none.stride, 1u);

	rc.clearLayout();
	EXPECT_TRUE(rc.allChannels.empty());
	EXPECT_FALSE(rc.normals.isPresent());
	// The name outlives clearLayout(), so an absent descriptor can still be told apart by name;
	// only its offset marks it as absent.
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
	// Spectral is not part of this layout, yet its descriptor is returned. A non-null result does
	// not mean the channel exists, so callers have to check isPresent() too.
	EXPECT_EQ(rc.getChannelForType(5000000), &rc.spectral);
	// Each value lies just outside a valid group. The layout has material masks 0 and 1, so
	// 1000002 is one too far; it has no object masks, so even 2000000 fails; 17 and 3000008 follow
	// the last geometric and lighting identifiers.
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
	// Element i holds (i + 0.25) + (2i + 0.25), which is 3i + 0.5.
	for(size_t i = 0; i < a.frontData.size(); ++i)
		ASSERT_EQ(a.frontData[i], 3.0f * (float)i + 0.5f);

	// Three floats against the 96 of a (3 x 2 pixels of 16 floats). Only the array lengths differ
	// in a way that addFrom() reports; no layout is needed to reach the check.
	RenderChannels small;
	small.frontData.resizeNoCopy(3);
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { a.addFrom(small); }), "front_data size differs");

	// A frame without region data added to a buffer with region data: the front data is
	// added before the region check fails.
	a.regionData.resizeNoCopy(a.frontData.size());
	// Remembered because a failed addFrom() is not undone: a caller that catches the exception
	// holds a front buffer that already contains the other one.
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
	// Negative zero equals positive zero under ==, so only the memcmp further down can tell
	// whether the sign bit survived.
	a.frontData[7] = -0.0f;

	BufferOutStream out;
	a.write(out);
	Bytes b(out.buf);
	RenderChannels r;
	r.read(b.in, b.size());
	// Reaching the end shows that the reader takes exactly what write() produced, with no bytes
	// left over.
	EXPECT_TRUE(b.in.endOfStream());

	EXPECT_EQ(r.width, 5u);
	EXPECT_EQ(r.height, 4u);
	EXPECT_EQ(r.stride, a.stride);
	EXPECT_EQ(r.allChannels, a.allChannels);
	// The stream holds a single list of channels. The reader has to sort its entries back into the
	// named descriptors and the mask vectors, which these comparisons check.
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
	// The field order has to match what RenderChannels::read() expects. UINT32_MAX as
	// declared_count stands for the real number of channels; any other value lets a test announce
	// a count that does not match the descriptors.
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
	// Two pixels of 4 floats make 8 front floats, and the flag of 1 announces 8 more for the
	// region.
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
	// Float 7 is the fourth float of pixel 1, the one the unknown channel covered. Its value stays
	// in the buffer although no descriptor points to it; squeezing it out would shift all later
	// pixels.
	EXPECT_EQ(r.frontData[7], 8.0f);
	ASSERT_EQ(r.regionData.size(), 8u);
	EXPECT_EQ(r.regionData[0], 9.0f);
	// Reading region data leaves this flag false. Whether region data was loaded shows in the size
	// of regionData.
	EXPECT_FALSE(r.regionDataPresent);
}

// Version 1: chunks of named layers and alpha maps.
struct Version1Writer
{
	BufferOutStream out;
	Version1Writer() { out.writeUInt32(1); }
	// The word 100 opens a named chunk and 101, written by end(), closes the stream. What follows
	// the name depends on the chunk.
	void chunk(const std::string& name) { out.writeUInt32(100); out.writeStringLengthFirst(name); }
	// Each image starts with its own version word, separate from that of the stream, then its size
	// and three floats per pixel, interleaved.
	void image(uint32_t w, uint32_t h, float base)
	{
		out.writeUInt32(1);
		out.writeUInt32(w);
		out.writeUInt32(h);
		for(uint32_t i = 0; i < w * h * 3; ++i)
			putFloats(out, { base + (float)i });
	}
	// Unlike an image, a map states its channel count. Its floats are stored plane by plane, all
	// pixels of the first channel before the second.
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
			// Layers start 100 apart, so a value shows which layer it came from as long as an
			// image has at most 100 floats; the 2 x 2 images here have 12.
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
	// Index 13 is float 6 of pixel 1, the alpha: 2000 + 1. Index 10 below is float 3 of pixel 1,
	// the start of layer 1: 1000 + 100 + 3.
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
	// The two cases with a count of 1001 write no layers after it, so the limit has to be checked
	// before the first layer is read. The size mismatch cases write complete chunks up to the end
	// marker, leaving the comparison of sizes as the one thing to fail.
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
	// UINT32_MAX cubed is near 2^96, so a plain 64-bit product would wrap and might pass the
	// length check. An offset of -1 with 3 components ends at 2, inside a pixel of 3 floats, so
	// the sign needs a check of its own. The three bad descriptor cases carry no floats, which
	// shows that descriptors are judged before pixel data is read.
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
	// Four floats are announced and one is present. The text belongs to the stream class, so only
	// the fact that an exception came is checked.
	EXPECT_NE(readError(o.buf, false), TestUtils::no_exception);
}

TEST(RenderChannels, FrameDataReadsSizesAndData)
{
	RenderChannels r;
	buildTestLayout(r, false);
	// A copy, not a reference, so the comparison after the read can detect a change to the layout.
	const std::vector<RenderChannel> layout = r.allChannels;

	// Frames carry the receiver's stride (the layout comes from the same settings).
	const uint32_t s = (uint32_t)r.stride;
	std::vector<float> front(2 * s), region(2 * s);
	for(uint32_t i = 0; i < 2 * s; ++i)
	{
		front[i] = (float)(i + 1);
		region[i] = (float)(100 + i);
	}
	BufferOutStream o;
	// Five words lead a frame: version, width, height, stride and region flag. Here they describe
	// 2 x 1 pixels with region data.
	o.writeUInt32(2);
	o.writeUInt32(2);
	o.writeUInt32(1);
	o.writeUInt32(s);
	o.writeUInt32(1);
	putFloats(o, front);
	putFloats(o, region);
	Bytes b(o.buf);
	r.readFrameData(b.in, b.size());
	EXPECT_EQ(r.width, 2u);
	EXPECT_EQ(r.stride, s);
	EXPECT_EQ(r.frontData[3], 4.0f);
	EXPECT_EQ(r.regionData[0], 100.0f);
	EXPECT_EQ(r.allChannels, layout);

	// A later frame without region data leaves no stale region data behind.
	BufferOutStream o2;
	for(uint32_t x : { 2u, 1u, 1u, s, 0u })
		o2.writeUInt32(x);
	putFloats(o2, std::vector<float>(s, 9.f));
	Bytes b2(o2.buf);
	// The same receiver is used again on purpose: it still holds the region floats of the first
	// frame, and the smaller frame has to replace them.
	r.readFrameData(b2.in, b2.size());
	EXPECT_TRUE(r.regionData.empty());
	EXPECT_EQ(r.frontData.size(), (size_t)s);

	BufferOutStream bad;
	bad.writeUInt32(3);
	Bytes b3(bad.buf);
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { r.readFrameData(b3.in, b3.size()); }),
		"Unhandled render channels network serialisation version 3, expected 2.");

	BufferOutStream huge;
	// Each side is below the size bound, so the length check has to refuse this one: 10^10 pixels
	// of 16 floats need 6.4 * 10^11 bytes, and none follow the header.
	for(uint32_t x : { 2u, 100000u, 100000u, s, 0u })
		huge.writeUInt32(x);
	Bytes b4(huge.buf);
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { r.readFrameData(b4.in, b4.size()); }),
		"Render channels network frame extends past the end of the received data.");
}


// Layout with every channel kind: layers, alpha, all geometric channels, both mask kinds, all
// lighting channels and spectral buckets.
void buildFullLayout(RenderChannels& rc, bool four_component)
{
	RenderChannelInfo info;
	info.alpha = info.normals = info.normalsPreBump = info.position = info.depth = info.materialId = info.objectId = info.albedo = true;
	info.directLighting = info.indirectLighting = info.specularReflectionLighting = info.refractionLighting = true;
	info.transmissionLighting = info.emissionLighting = info.participatingMediaLighting = info.sssLighting = true;
	info.spectral = true;
	info.spectralNumBuckets = 5;
	info.materialMaskNames = { "m0", "m1" };
	info.objectMaskNames = { "o0" };
	rc.buildLayout(info, 3, { "a", "b", "c" }, four_component);
}

TEST(RenderChannels, EveryChannelKindRoundTripsInBodyAndFrame)
{
	for(const bool four : { false, true })
	{
		RenderChannels a;
		buildFullLayout(a, four);
		// Floats per layer and per lighting channel. The sum below gives 61 with three components
		// (9 + 1 + 24 + 5 + 18 + 1 + 3) and 71 with four (12 + 0 + 32 + 5 + 18 + 1 + 3).
		const uint64_t g = four ? 4 : 3;
		// 3 layers, alpha (inside layer 0 with four components), 8 lighting, 5 spectral, 6 x 3 + depth, 3 masks.
		EXPECT_EQ(a.stride, 3 * g + (four ? 0 : 1) + 8 * g + 5 + 6 * 3 + 1 + 3);
		a.width = 3;
		a.height = 2;
		fillRamp(a, 1.5f);

		BufferOutStream out;
		a.write(out);
		Bytes b(out.buf);
		RenderChannels r;
		r.read(b.in, b.size());
		EXPECT_EQ(r.allChannels, a.allChannels);
		for(RenderChannel RenderChannels::*c : { &RenderChannels::alpha, &RenderChannels::normals, &RenderChannels::normalsPreBump,
				&RenderChannels::depth, &RenderChannels::position, &RenderChannels::materialId, &RenderChannels::objectId,
				&RenderChannels::albedo, &RenderChannels::directLighting, &RenderChannels::indirectLighting,
				&RenderChannels::specularReflectionLighting, &RenderChannels::refractionLighting, &RenderChannels::transmissionLighting,
				&RenderChannels::emissionLighting, &RenderChannels::participatingMediaLighting, &RenderChannels::sssLighting,
				&RenderChannels::spectral })
		{
			// Without this, a channel absent on both sides would compare equal and the round trip
			// would prove nothing for it.
			EXPECT_TRUE((a.*c).isPresent());
			EXPECT_EQ(r.*c, a.*c);
		}
		EXPECT_EQ(r.layers, a.layers);
		EXPECT_EQ(r.materialMasks, a.materialMasks);
		EXPECT_EQ(r.objectMasks, a.objectMasks);
		ASSERT_EQ(r.frontData.size(), a.frontData.size());
		EXPECT_EQ(std::memcmp(r.frontData.data(), a.frontData.data(), a.frontData.size() * 4), 0);

		// Frame form, with and without region data, into a receiver with the same layout.
		for(const bool with_region : { true, false })
		{
			// writeFrameData() takes the region flag from regionData being in use, so resizing it
			// to 0 is what produces the frame without a region.
			a.regionData.resizeNoCopy(with_region ? a.numFloats() : 0);
			for(size_t i = 0; i < a.regionData.size(); ++i)
				a.regionData[i] = -(float)i;
			BufferOutStream fo;
			a.writeFrameData(fo);
			// Five header words take 20 bytes. With three components there are 3 * 2 * 61 = 366
			// floats, so the frame has 1484 bytes, or 2948 with region data.
			EXPECT_EQ(fo.buf.size(), 20 + 4 * a.numFloats() * (with_region ? 2 : 1));
			Bytes fb(fo.buf);
			RenderChannels recv;
			// A frame carries no descriptors, so the receiver builds its own layout from the same
			// settings.
			buildFullLayout(recv, four);
			recv.readFrameData(fb.in, fb.size());
			EXPECT_TRUE(fb.in.endOfStream());
			EXPECT_EQ(recv.width, 3u);
			EXPECT_EQ(recv.height, 2u);
			// Must stop the test on a mismatch, since the memcmp below would otherwise run past
			// the end of a shorter buffer.
			ASSERT_EQ(recv.frontData.size(), a.frontData.size());
			EXPECT_EQ(std::memcmp(recv.frontData.data(), a.frontData.data(), a.frontData.size() * 4), 0);
			ASSERT_EQ(recv.regionData.size(), a.regionData.size());
			if(with_region)
			{
				EXPECT_EQ(std::memcmp(recv.regionData.data(), a.regionData.data(), a.regionData.size() * 4), 0);
			}
		}
	}
}

TEST(RenderChannels, FrameHeaderCheckedBeforeAllocating)
{
	RenderChannels r;
	buildTestLayout(r, false);
	const uint64_t stride = r.stride;
	// Passes no byte limit, so the header values alone must lead to the refusal. No floats follow
	// the header, and the exact messages show that the reader did not go on to look for them.
	const auto error = [&](std::initializer_list<uint32_t> header) {
		BufferOutStream o;
		for(uint32_t x : header)
			o.writeUInt32(x);
		Bytes b(o.buf);
		return messageOf<Veltra::Exception>([&] { r.readFrameData(b.in); });
	};
	EXPECT_EQ(error({ 2u, 4u, 4u, (uint32_t)stride + 1, 0u }),
		"Render channels network frame has " + std::to_string(stride + 1) + " floats per pixel, expected " + std::to_string(stride) + ".");
	// One past 2^20 with a height of 1 is a small image in total, so this shows that each side is
	// bounded and not just the product.
	EXPECT_EQ(error({ 2u, (1u << 20) + 1, 1u, (uint32_t)stride, 0u }), "Render channels network frame size 1048577 x 1 is too large.");
	EXPECT_EQ(error({ 2u, 0xFFFFFFFFu, 0xFFFFFFFFu, (uint32_t)stride, 0u }),
		"Render channels network frame size 4294967295 x 4294967295 is too large.");
	// The version is the only word sent, so it has to be judged before the rest is read. Version 1
	// is known to read() but not to the frame reader.
	EXPECT_EQ(error({ 1u }), "Unhandled render channels network serialisation version 1, expected 2.");
	// Without a layout any stride is taken (the sizes still bounded).
	RenderChannels bare;
	BufferOutStream o;
	for(uint32_t x : { 2u, 1u, 1u, 3u, 0u })
		o.writeUInt32(x);
	putFloats(o, { 1, 2, 3 });
	Bytes b(o.buf);
	bare.readFrameData(b.in, b.size());
	EXPECT_EQ(bare.stride, 3u);
}

// Mutated frames and bodies, fixed seed and count: each is read or refused with a
// Veltra::Exception; what is read is self-consistent.
TEST(RenderChannels, MutatedStreamsNeverCrashTheReaders)
{
	RenderChannels a;
	buildFullLayout(a, false);
	a.width = 2;
	a.height = 2;
	fillRamp(a, 1.f);
	// Makes the frame carry a region block, so mutations reach that part too; write() leaves
	// region data out of the body.
	a.regionData.resizeNoCopy(a.numFloats());
	BufferOutStream body, frame;
	a.write(body);
	a.writeFrameData(frame);

	// The fixed seed makes a failing iteration repeat on every run. Adding or removing a call to
	// rng changes all the mutations after it.
	PCG32 rng(36);
	testing::internal::CaptureStdout(); // warnings about mangled channel names
	for(int iter = 0; iter < 2000; ++iter)
	{
		const bool use_frame = (iter & 1) != 0;
		// A fresh copy each time, so mutations do not pile up from one iteration to the next.
		std::vector<unsigned char> bytes = use_frame ? frame.buf : body.buf;
		const int num_mutations = 1 + (int)(rng.nextUInt() % 4);
		// A truncation at position 0 empties the buffer, and the modulo by its size would then
		// divide by zero.
		for(int m = 0; m < num_mutations && !bytes.empty(); ++m)
		{
			const uint32_t pos = rng.nextUInt() % (uint32_t)bytes.size();
			switch(rng.nextUInt() % 3)
			{
			case 0: bytes[pos] ^= (unsigned char)(1u << (rng.nextUInt() % 8)); break;
			// Overwrites a whole aligned word to hit header fields: position 7 rounds down to 4,
			// the width. A third of the values are all ones, the rest 0 to 63, to try both huge
			// and plausible small counts. Near the end of a buffer whose length is no multiple of
			// 4 the word may not fit and is skipped.
			case 1: { const uint32_t v = rng.nextUInt() % 3 == 0 ? 0xFFFFFFFFu : rng.nextUInt() % 64; const size_t at = pos / 4 * 4;
				if(at + 4 <= bytes.size())
					std::memcpy(&bytes[at], &v, 4);
				break; }
			case 2: bytes.resize(pos); break;
			}
		}
		Bytes b(bytes);
		RenderChannels r;
		if(use_frame)
			buildFullLayout(r, false);
		// Only Veltra::Exception counts as a proper refusal. Anything else, such as std::bad_alloc
		// from an unchecked size, leaves the block and fails the test.
		try
		{
			if(use_frame)
				r.readFrameData(b.in, b.size());
			else
				r.read(b.in, b.size());
			ASSERT_EQ(r.frontData.size(), r.numFloats());
			// The sum is formed in 64 bits because two large 32-bit values could overflow an int.
			for(const RenderChannel& c : r.allChannels)
				ASSERT_LE((uint64_t)c.offset + (uint64_t)c.numComponents, r.stride);
		}
		catch(Veltra::Exception&)
		{}
	}
	// Ends the capture begun before the loop and drops the collected text.
	testing::internal::GetCapturedStdout();
}
