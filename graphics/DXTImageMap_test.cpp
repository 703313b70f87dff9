#include "graphics/DXTImageMap.h"

#include "graphics/Image.h"
#include "graphics/ImageMap.h"

#include <gtest/gtest.h>
#include <algorithm>

namespace
{

uint16_t rgb565(int r5, int g6, int b5) { return (uint16_t)((r5 << 11) | (g6 << 5) | b5); }

// A colour block word: endpoints and one 2-bit index per texel (row-major).
uint64_t colourWord(uint16_t c0, uint16_t c1, const int idx[16])
{
	uint64_t w = (uint64_t)c0 | ((uint64_t)c1 << 16);
	for(int i = 0; i < 16; ++i)
		w |= (uint64_t)idx[i] << (32 + 2 * i);
	return w;
}

uint64_t alphaWord(uint8_t a0, uint8_t a1, const int idx[16])
{
	uint64_t w = (uint64_t)a0 | ((uint64_t)a1 << 8);
	for(int i = 0; i < 16; ++i)
		w |= (uint64_t)idx[i] << (16 + 3 * i);
	return w;
}

} // namespace

TEST(DXTImageMap, LayoutAndSizes)
{
	struct Case
	{
		uint64_t w, h, N, bx, by, byte_size;
	};
	const Case cases[] = {
		{ 5, 3, 3, 2, 1, 16 },
		{ 256, 256, 4, 64, 64, 65536 },
		{ 256, 256, 3, 64, 64, 32768 },
		{ 1, 1, 4, 1, 1, 16 },
	};
	for(const Case& c : cases)
	{
		DXTImageMap m(c.w, c.h, c.N);
		EXPECT_EQ(m.bx, c.bx);
		EXPECT_EQ(m.by, c.by);
		EXPECT_EQ(m.byteSize(), c.byte_size);
		EXPECT_EQ(m.bytesPerPixel(), c.N);
		EXPECT_EQ(m.hasAlpha(), c.N == 4);
		EXPECT_TRUE(m.isDXTCompressed());
		EXPECT_TRUE(m.valuesInUnitInterval());
		EXPECT_FLOAT_EQ(m.gammaExponent(), 2.2f);
	}
}

TEST(DXTImageMap, DecodesColourBlocksWithTheFourColourPalette)
{
	DXTImageMap m(4, 4, 3);
	int idx[16];
	for(int i = 0; i < 16; ++i)
		idx[i] = i % 4;
	// Red then blue; the palette holds the thirds between them, truncated.
	m.data[0] = colourWord(rgb565(31, 0, 0), rgb565(0, 0, 31), idx);
	const uint8_t expected[4][3] = { { 255, 0, 0 }, { 0, 0, 255 }, { 170, 0, 85 }, { 85, 0, 170 } };
	for(int i = 0; i < 16; ++i)
	{
		uint8_t c[4];
		m.decodeTexel(i % 4, i / 4, c);
		EXPECT_EQ(c[0], expected[i % 4][0]) << i;
		EXPECT_EQ(c[1], expected[i % 4][1]) << i;
		EXPECT_EQ(c[2], expected[i % 4][2]) << i;
		EXPECT_EQ(c[3], 255);
	}
	const Colour3f p = m.pixelColour(2, 1);
	EXPECT_FLOAT_EQ(p.r, 170 / 255.0f);
	EXPECT_FLOAT_EQ(p.b, 85 / 255.0f);

	// Endpoints in the other order still use four colours; equal endpoints give one colour.
	const uint16_t grey = rgb565(16, 32, 16);
	m.data[0] = colourWord(grey, grey, idx);
	for(int i = 0; i < 16; ++i)
		EXPECT_EQ(m.pixelColour(i % 4, i / 4), m.pixelColour(0, 0));
	m.data[0] = colourWord(rgb565(0, 0, 0), rgb565(0, 63, 0), idx);
	uint8_t c[4];
	m.decodeTexel(3, 0, c); // index 3: (c0 + 2 c1) / 3
	EXPECT_EQ(c[1], 170);
}

TEST(DXTImageMap, DecodesAlphaBlocksWithTheEightValuePalette)
{
	DXTImageMap m(4, 4, 4);
	int idx[16];
	for(int i = 0; i < 16; ++i)
		idx[i] = i % 8;
	int colour_idx[16] = {};
	m.data[0] = alphaWord(255, 0, idx);
	m.data[1] = colourWord(rgb565(31, 63, 31), rgb565(31, 63, 31), colour_idx);
	const int expected[8] = { 255, 0, 218, 182, 145, 109, 72, 36 };
	for(int i = 0; i < 16; ++i)
	{
		uint8_t c[4];
		m.decodeTexel(i % 4, i / 4, c);
		EXPECT_EQ(c[3], expected[i % 8]) << i;
		EXPECT_EQ(c[0], 255);
	}
	EXPECT_FALSE(m.isAlphaAllOne());
	// Sampling any channel but 0 gives alpha, not blue.
	EXPECT_FLOAT_EQ(m.sampleChannelTiled(0.0f, 0.0f, 2), 1.0f);
	EXPECT_FLOAT_EQ(m.sampleChannelTiled(0.25f, 0.0f, 2), 0.0f);
	EXPECT_FLOAT_EQ(m.sampleChannelTiled(0.25f, 0.0f, 0), 1.0f);

	for(int i = 0; i < 16; ++i)
		idx[i] = 0;
	m.data[0] = alphaWord(255, 3, idx);
	EXPECT_TRUE(m.isAlphaAllOne());
	EXPECT_TRUE(DXTImageMap(4, 4, 3).isAlphaAllOne());
}

TEST(DXTImageMap, BilinearSamplesBlendAcrossBlocksAndWrap)
{
	// 8 x 4: left block black, right block white.
	DXTImageMap m(8, 4, 3);
	int idx[16] = {};
	m.data[0] = colourWord(0, 0, idx);
	m.data[1] = colourWord(0xFFFF, 0xFFFF, idx);
	struct Case
	{
		float s, t, expected;
	};
	const Case cases[] = {
		{ 0.0f, 0.0f, 0.0f },        // texel (0, 0)
		{ 4.0f / 8, 0.0f, 1.0f },    // texel (4, 0)
		{ 3.5f / 8, 0.0f, 0.5f },    // half-way from column 3 to column 4
		{ 7.5f / 8, 0.0f, 0.5f },    // column 7 blends with column 0 (wrap)
		{ -0.5f, 0.0f, 1.0f },       // s = -0.5 tiles to 0.5
		{ 1.0f / 8, 0.25f, 0.0f },   // t = 0.25 is row 3
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.s);
		const Colour3f col = m.sampleColourTiled(c.s, c.t);
		EXPECT_NEAR(col.r, c.expected, 1e-6);
		EXPECT_NEAR(col.g, c.expected, 1e-6);
		EXPECT_NEAR(m.sampleChannelTiled(c.s, c.t, 0), c.expected, 1e-6);
	}

	// A constant map has no gradient.
	float dds = 1, ddt = 1;
	EXPECT_NEAR(m.sampleWithGradient(5.5f / 8, 0.5f, dds, ddt), 1.0f, 1e-6);
	EXPECT_EQ(dds, 0.0f);
	EXPECT_EQ(ddt, 0.0f);
	// At texel centre 3 the forward difference to column 4 is the whole jump: d/ds = W.
	m.sampleWithGradient(7.0f / 16, 0.5f, dds, ddt);
	EXPECT_NEAR(dds, 8.0f, 1e-4);
	// Half a texel on, it is interpolated with the flat difference beyond.
	m.sampleWithGradient(8.0f / 16, 0.5f, dds, ddt);
	EXPECT_NEAR(dds, 4.0f, 1e-4);
}

TEST(DXTImageMap, ResizedToFloatKeepsTheEncodedValues)
{
	DXTImageMap m(8, 4, 4);
	int idx[16] = {};
	for(size_t b = 0; b < 2; ++b)
	{
		m.data[2 * b] = alphaWord(10, 10, idx);
		m.data[2 * b + 1] = colourWord(rgb565(31, 0, 0), rgb565(31, 0, 0), idx);
	}
	bool is_linear = true;
	Reference<Map2D> r = m.resizedToFloat(4, is_linear);
	EXPECT_FALSE(is_linear);
	ASSERT_EQ(r->mapWidth(), 4u);
	ASSERT_EQ(r->mapHeight(), 2u);
	ASSERT_EQ(r->channelCount(), 3u);
	const Colour3f c = r->pixelColour(1, 1);
	EXPECT_FLOAT_EQ(c.r, 1.0f);
	EXPECT_FLOAT_EQ(c.g, 0.0f);
}

// Sampling the blocks must give what an 8-bit map of the decoded texels gives: both follow
// one convention for footprints, wrapping, gradients and the tent resize.
TEST(DXTImageMap, SamplesAsAnEightBitMapOfItsDecodedTexels)
{
	const uint64_t W = 10, H = 7;
	DXTImageMap m(W, H, 3);
	uint64_t state = 12345;
	for(size_t i = 0; i < m.data.size(); ++i)
	{
		state = state * 6364136223846793005ull + 1442695040888963407ull;
		m.data[i] = state;
	}
	ImageMapUInt8 ref(W, H, 3);
	for(uint64_t y = 0; y < H; ++y)
		for(uint64_t x = 0; x < W; ++x)
		{
			uint8_t c[4];
			m.decodeTexel(x, y, c);
			std::copy(c, c + 3, ref.getPixel(x, y));
		}

	for(float s = -1.3f; s < 1.3f; s += 0.037f)
		for(float t = -1.1f; t < 1.2f; t += 0.053f)
		{
			SCOPED_TRACE(testing::Message() << "s=" << s << " t=" << t);
			const Colour3f a = m.sampleColourTiled(s, t), b = ref.sampleColourTiled(s, t);
			EXPECT_NEAR(a.r, b.r, 1e-5);
			EXPECT_NEAR(a.g, b.g, 1e-5);
			EXPECT_NEAR(a.b, b.b, 1e-5);
			EXPECT_NEAR(m.sampleChannelTiled(s, t, 0), ref.sampleChannelTiled(s, t, 0), 1e-5);
			float a_ds, a_dt, b_ds, b_dt;
			EXPECT_NEAR(m.sampleWithGradient(s, t, a_ds, a_dt), ref.sampleWithGradient(s, t, b_ds, b_dt), 1e-5);
			EXPECT_NEAR(a_ds, b_ds, 1e-3);
			EXPECT_NEAR(a_dt, b_dt, 1e-3);
		}

	for(int target : { 4, 10, 23 })
	{
		bool a_linear = true, b_linear = true;
		Reference<Map2D> a = m.resizedToFloat(target, a_linear);
		Reference<Map2D> b = ref.resizedToFloat(target, b_linear);
		EXPECT_EQ(a_linear, b_linear);
		ASSERT_EQ(a->mapWidth(), b->mapWidth());
		ASSERT_EQ(a->mapHeight(), b->mapHeight());
		for(uint64_t y = 0; y < a->mapHeight(); ++y)
			for(uint64_t x = 0; x < a->mapWidth(); ++x)
			{
				const Colour3f ca = a->pixelColour(x, y), cb = b->pixelColour(x, y);
				EXPECT_NEAR(ca.r, cb.r, 1e-5);
				EXPECT_NEAR(ca.g, cb.g, 1e-5);
				EXPECT_NEAR(ca.b, cb.b, 1e-5);
			}
	}
}
