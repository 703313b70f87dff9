/*
 * Checks texel sampling, gradients, conversions, resizing, stream reading and allocation of
 * ImageMap on small maps whose results can be worked out by hand. A test fills a map, runs an
 * operation and reads the result through Map2D, or downcasts it to the concrete kind when the raw
 * stored values matter. Maps whose texels encode their position show which texel was read, while
 * constant maps show that filter weights are normalised, borders included. The stream tests build
 * their input byte by byte with putU32 and putFloats, in the order readFromStream consumes it.
 */
#include "graphics/ImageMap.h"
#include "graphics/ImageMapHalf.h"
#include "graphics/Image.h"

#include "core/BufferInStream.h"
#include "core/Exception.h"
#include "core/TaskManager.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// A W x H single-channel float map whose texel (x, y) holds f(x, y).
template <class F>
Reference<ImageMapFloat> makeMap(size_t W, size_t H, F f)
{
	// The constructor leaves texels undefined, so the loops below must write each one before the
	// map is handed out.
	Reference<ImageMapFloat> m = new ImageMapFloat(W, H, 1);
	for(size_t y = 0; y < H; ++y)
		for(size_t x = 0; x < W; ++x)
			m->getPixel(x, y)[0] = f((float)x, (float)y);
	return m;
}

// Texel value encodes its position: 10 * row + column.
Reference<ImageMapFloat> make4x4() { return makeMap(4, 4, [](float x, float y) { return 10 * y + x; }); }

} // namespace

// The cases fit u = s * W and v = (1 - t) * H, both wrapped to the map size, with texel values
// sitting at integer coordinates. For t = 0.25, v = 0.75 * 4 = 3, the bottom row, which holds 30.
// For s = 0.125, u = 0.5, so columns 0 and 1 mix to 0.5.
TEST(ImageMapSampling, RowsAndColumnsFollowTheTiledCornerConvention)
{
	Reference<ImageMapFloat> m = make4x4();
	struct Case { float s, t, expected; const char* what; };
	const Case cases[] = {
		{ 0.0f,   0.0f,   0.0f,  "t = 0 reads the top row" },
		{ 0.5f,   0.0f,   2.0f,  "s = 0.5 reads column 2" },
		{ 0.0f,   0.25f,  30.0f, "t = 0.25 reads the bottom row (v = 3)" },
		{ 0.0f,   0.5f,   20.0f, "t = 0.5 reads row 2" },
		{ 0.0f,   0.75f,  10.0f, "t = 0.75 reads row 1" },
		{ 0.0f,   1.0f,   0.0f,  "t = 1 is t = 0" },
		{ 0.25f,  2.0f,   1.0f,  "t tiles" },
		{ 0.125f, 0.0f,   0.5f,  "half-way between columns 0 and 1" },
		{ 0.0f,   0.875f, 5.0f,  "half-way between rows 0 and 1" },
	};
	for(const Case& c : cases)
	{
		EXPECT_NEAR(m->sampleChannelTiled(c.s, c.t, 0), c.expected, 1e-4f) << c.what;
		// A single-channel map repeats its value in the colour components, so the colour path has
		// to agree with the channel path on every case.
		EXPECT_NEAR(m->sampleColourTiled(c.s, c.t).g, c.expected, 1e-4f) << c.what;
	}
	// Negative coordinates wrap by their distance from the next lower integer: -1.75 becomes 0.25
	// and -3.5 becomes 0.5, which is column 1 of row 2. Truncating toward zero would give negative
	// fractions instead.
	EXPECT_FLOAT_EQ(m->sampleChannelTiled(-0.25f, 0.0f, 0), m->sampleChannelTiled(0.75f, 0.0f, 0));
	EXPECT_FLOAT_EQ(m->sampleChannelTiled(-1.75f, -3.5f, 0), m->sampleChannelTiled(0.25f, 0.5f, 0));
}

// Past the last column or row the second bilinear neighbour is texel 0 of the next tile. At u =
// 3.5 that gives (3 + 0) / 2 = 1.5, where clamping to the edge would give 3.
TEST(ImageMapSampling, WrapsToTheFirstColumnAndRowInsteadOfClamping)
{
	Reference<ImageMapFloat> m = make4x4();
	// u = 3.5: half of column 3 and half of column 0.
	EXPECT_NEAR(m->sampleChannelTiled(3.5f / 4, 0.0f, 0), 1.5f, 1e-4f);
	// Just below W the sample is almost wholly column 0 of the next tile.
	EXPECT_NEAR(m->sampleChannelTiled(0.99999f, 0.0f, 0), 0.0f, 1e-3f);
	// v = 3.5: half of row 3 and half of row 0.
	EXPECT_NEAR(m->sampleChannelTiled(0.0f, 0.125f, 0), 15.0f, 1e-4f);
	// Tiny negative coordinates round to the far edge and still read valid texels.
	EXPECT_NEAR(m->sampleChannelTiled(-1e-9f, -1e-9f, 0), 0.0f, 1e-3f);
}

TEST(ImageMapSampling, ColourSamplesUseGreyForOneAndTwoChannelsAndIgnoreAlpha)
{
	// In a 1 x 1 map all bilinear neighbours wrap to the same texel, so any (s, t) returns its
	// exact value and only the channel handling is tested.
	ImageMapFloat grey_alpha(1, 1, 2);
	grey_alpha.getData()[0] = 0.25f;
	grey_alpha.getData()[1] = 0.9f;
	EXPECT_EQ(grey_alpha.sampleColourTiled(0.3f, 0.7f), Colour3f(0.25f));
	EXPECT_EQ(grey_alpha.pixelColour(0, 0), Colour3f(0.25f));

	ImageMapUInt8 rgba(1, 1, 4);
	const uint8_t texel[4] = { 255, 0, 51, 7 };
	std::memcpy(rgba.getData(), texel, 4);
	const Colour3f c = rgba.sampleColourTiled(0.5f, 0.5f);
	EXPECT_FLOAT_EQ(c.r, 1.0f);
	EXPECT_FLOAT_EQ(c.g, 0.0f);
	EXPECT_FLOAT_EQ(c.b, 0.2f);
	// Alpha is left out of the colour but can still be read by its channel index, scaled like the
	// other components.
	EXPECT_FLOAT_EQ(rgba.sampleChannelTiled(0.5f, 0.5f, 3), 7.0f / 255.0f);
}

TEST(ImageMapSampling, IntegerKindsScaleToTheUnitInterval)
{
	ImageMapUInt16 m16(2, 1, 1);
	m16.getData()[0] = 65535;
	m16.getData()[1] = 0;
	EXPECT_FLOAT_EQ(m16.sampleChannelTiled(0.0f, 0.0f, 0), 1.0f);
	// u = 0.25 * 2 = 0.5 lies half-way between 65535 and 0, so the scaled result is 0.5. The
	// single row wraps onto itself and adds nothing.
	EXPECT_NEAR(m16.sampleChannelTiled(0.25f, 0.0f, 0), 0.5f, 1e-6f);
	EXPECT_TRUE(m16.valuesInUnitInterval());
	EXPECT_EQ(m16.bytesPerPixel(), 2u);

	ImageMapHalf mh(1, 1, 3);
	for(int c = 0; c < 3; ++c)
		mh.getData()[c] = half(0.5f * c);
	EXPECT_FALSE(mh.valuesInUnitInterval());
	EXPECT_EQ(mh.bytesPerPixel(), 6u);
	EXPECT_EQ(mh.byteSize(), 6u);
	EXPECT_EQ(mh.pixelColour(0, 0), Colour3f(0.0f, 0.5f, 1.0f));
}

// Derivatives are taken per unit of s and t, not per texel, so a slope of 1 per column on 8
// columns gives 8, and 3 per row on 6 rows gives -18.
TEST(ImageMapGradient, RampDerivativeEqualsItsSlope)
{
	const size_t W = 8, H = 6;
	// Grows by 1 per column: d/ds = W (away from the wrap seam).
	Reference<ImageMapFloat> ramp = makeMap(W, H, [](float x, float y) { return x; });
	// Grows by 3 per row downwards: t grows upwards, so d/dt = -3 H.
	Reference<ImageMapFloat> rows = makeMap(W, H, [](float x, float y) { return 3 * y; });

	// These positions give u from 2.4 to 4.4, clear of the step from column 7 back to column 0,
	// where the difference would be -7 instead of 1.
	const float ss[] = { 0.3f, 0.45f, 0.5f, 0.55f };
	for(float s : ss)
	{
		float d_ds, d_dt;
		const float v = ramp->sampleWithGradient(s, 0.5f, d_ds, d_dt);
		EXPECT_NEAR(d_ds, (float)W, 1e-3f) << "s = " << s;
		EXPECT_NEAR(d_dt, 0.0f, 1e-4f);
		// The value agrees with the plain bilinear sample at the same coordinates.
		EXPECT_NEAR(v, ramp->sampleChannelTiled(s, 0.5f, 0), 1e-4f);
		EXPECT_NEAR(v, s * W, 1e-4f);

		const float v2 = rows->sampleWithGradient(s, 0.5f, d_ds, d_dt);
		EXPECT_NEAR(d_ds, 0.0f, 1e-4f);
		EXPECT_NEAR(d_dt, -3.0f * H, 1e-3f);
		EXPECT_NEAR(v2, rows->sampleChannelTiled(s, 0.5f, 0), 1e-4f);
	}
}

TEST(ImageMapGradient, EightBitGradientIsScaled)
{
	ImageMapUInt8 m(4, 1, 1);
	const uint8_t v[4] = { 0, 51, 102, 153 };
	std::memcpy(m.getData(), v, 4);
	float d_ds, d_dt;
	m.sampleWithGradient(0.5f, 0.0f, d_ds, d_dt);
	EXPECT_NEAR(d_ds, 4 * 0.2f, 1e-5f);
}

// Integer kinds are decoded as (v / 255) ^ gamma, so 128 becomes about 0.22 with the default
// exponent of 2.2, while 255 stays exactly 1 whatever the exponent.
TEST(ImageMapConversions, GammaPathOfEightBitMaps)
{
	ImageMapUInt8 m(2, 1, 1);
	m.getData()[0] = 255;
	m.getData()[1] = 128;
	Reference<ImageMapFloat> lin = m.extractFirstChannelLinear();
	ASSERT_EQ(lin->mapWidth(), 2u);
	EXPECT_FLOAT_EQ(lin->getData()[0], 1.0f);
	EXPECT_NEAR(lin->getData()[1], std::pow(128.0f / 255.0f, 2.2f), 1e-6f);

	Reference<Image> im = m.toImage();
	// Blue is read from a single-channel source, so this also checks that toImage spreads grey
	// over the colour components.
	EXPECT_NEAR(im->getPixel(1, 0).b, std::pow(128.0f / 255.0f, 2.2f), 1e-6f);

	// A gamma set by a codec is the one used.
	m.setGamma(1.0f);
	EXPECT_NEAR(m.extractFirstChannelLinear()->getData()[1], 128.0f / 255.0f, 1e-6f);

	// Float and half values are linear already.
	ImageMapHalf h(1, 1, 1);
	h.getData()[0] = half(0.5f);
	EXPECT_FLOAT_EQ(h.extractFirstChannelLinear()->getData()[0], 0.5f);
	EXPECT_FLOAT_EQ(h.toImage()->getPixel(0, 0).g, 0.5f);
}

// Only maps with 2 or 4 channels have alpha. Without one, isAlphaAllOne is true whatever the last
// channel holds, as the rows with 1 and 3 channels show.
TEST(ImageMapConversions, AlphaQueries)
{
	struct Case { size_t channels; uint8_t last_value; bool has_alpha; bool all_one; };
	const Case cases[] = {
		{ 1, 7,   false, true },
		{ 2, 255, true,  true },
		{ 2, 254, true,  false },
		{ 3, 0,   false, true },
		{ 4, 255, true,  true },
		{ 4, 254, true,  false },
	};
	for(const Case& c : cases)
	{
		ImageMapUInt8 m(3, 2, c.channels);
		std::memset(m.getData(), 255, m.numElements());
		// Just the last component of the last texel differs from 255, so a scan that stops early
		// or looks at the wrong channel would miss it.
		m.getPixel(2, 1)[c.channels - 1] = c.last_value;
		EXPECT_EQ(m.hasAlpha(), c.has_alpha) << c.channels;
		EXPECT_EQ(m.isAlphaAllOne(), c.all_one) << c.channels << " " << (int)c.last_value;

		// extractAlpha copies the last channel, raw, whatever the layout.
		Reference<Map2D> a = m.extractAlpha();
		ASSERT_EQ(a->channelCount(), 1u);
		EXPECT_TRUE(a.isType<ImageMapUInt8>());
		EXPECT_EQ(a.downcastToPtr<ImageMapUInt8>()->getPixel(2, 1)[0], c.last_value);
	}

	ImageMapFloat f(2, 2, 4);
	for(size_t i = 0; i < f.numElements(); ++i)
		f.getData()[i] = 1.0f;
	EXPECT_TRUE(f.isAlphaAllOne());
	// For float maps the comparison is with exactly 1.0, so even 0.999 counts as not opaque.
	f.getPixel(1, 1)[3] = 0.999f;
	EXPECT_FALSE(f.isAlphaAllOne());
}

TEST(ImageMapConversions, FirstChannelKeepsKindAndNewMapsHaveDefaults)
{
	ImageMapUInt16 m(2, 2, 3);
	for(size_t i = 0; i < m.numElements(); ++i)
		m.getData()[i] = (uint16_t)(i * 1000);
	m.setGamma(1.8f);
	m.channel_names = { "R", "G", "B" };
	Reference<Map2D> first = m.extractFirstChannel();
	ASSERT_TRUE(first.isType<ImageMapUInt16>());
	const ImageMapUInt16* f = first.downcastToPtr<ImageMapUInt16>();
	// Texel (1, 1) is texel 3, and its first component is element 3 * 3 = 9, hence 9000. The value
	// is copied raw, without scaling or gamma.
	EXPECT_EQ(f->getPixel(1, 1)[0], 9000);
	// The extracted map begins with the defaults: neither the gamma of 1.8 nor the channel names
	// are carried over.
	EXPECT_FLOAT_EQ(f->gammaExponent(), 2.2f);
	EXPECT_TRUE(f->getChannelNames().empty());
}

// The channels 100, 128 and 156 average to 128, and the gamma is applied to that mean. Decoding
// each channel first and averaging afterwards would give about 0.229 instead of 0.219, so the
// order matters.
TEST(ImageMapConversions, BlurredLinearGreyscaleOfConstantMap)
{
	Veltra::TaskManager tm(3);
	ImageMapUInt8 m(20, 10, 3);
	for(size_t i = 0; i < m.numElements(); i += 3)
	{
		m.getData()[i] = 100;
		m.getData()[i + 1] = 128;
		m.getData()[i + 2] = 156;
	}
	Reference<Map2D> b = m.blurredLinearGreyscale(tm);
	ASSERT_EQ(b->mapWidth(), 20u);
	ASSERT_EQ(b->mapHeight(), 10u);
	ASSERT_EQ(b->channelCount(), 1u);
	const float expected = std::pow(128.0f / 255.0f, 2.2f);
	for(uint64_t y = 0; y < 10; ++y)
		for(uint64_t x = 0; x < 20; ++x)
			EXPECT_NEAR(b->pixelColour(x, y).r, expected, 1e-5f);
}

TEST(ImageMapResizedToFloat, SizesScaleFactorsAndLinearity)
{
	struct Case { size_t w, h; int target; size_t n, m; };
	const Case cases[] = {
		{ 1024, 512, 256, 256, 128 },
		{ 100,  50,  256, 256, 128 },
		{ 300,  600, 100, 50,  100 },
		{ 64,   64,  16,  16,  16 },
		{ 1,    4000, 256, 1,  256 }, // the short side never vanishes
	};
	for(const Case& c : cases)
	{
		ImageMapUInt8 m(c.w, c.h, 4);
		std::memset(m.getData(), 200, m.numElements());
		// Starts as the opposite of the expected answer, so the check fails if resizedToFloat
		// doesn't write the flag.
		bool linear = true;
		Reference<Map2D> r = m.resizedToFloat(c.target, linear);
		EXPECT_EQ(r->mapWidth(), c.n) << c.w << "x" << c.h;
		EXPECT_EQ(r->mapHeight(), c.m) << c.w << "x" << c.h;
		EXPECT_EQ(r->channelCount(), 3u) << "alpha is dropped";
		EXPECT_FALSE(linear) << "8-bit values keep their gamma encoding";
		ASSERT_TRUE(r.isType<ImageMapFloat>());
		// A constant map stays constant, borders included.
		for(uint64_t y = 0; y < c.m; y += std::max<size_t>(1, c.m / 7))
			for(uint64_t x = 0; x < c.n; x += std::max<size_t>(1, c.n / 7))
				EXPECT_NEAR(r->pixelColour(x, y).g, 200.0f / 255.0f, 1e-5f);
	}

	// The texels stay unfilled because only the channel count and the flag are checked: grey with
	// alpha becomes one channel, and float data is reported as linear.
	ImageMapFloat g(10, 10, 2);
	bool linear = false;
	EXPECT_EQ(g.resizedToFloat(5, linear)->channelCount(), 1u);
	EXPECT_TRUE(linear);
}

// Each output row stands for 6 source rows, so the bright band of 12 rows covers about two output
// rows at the top. A vertical flip would put it at row 99.
TEST(ImageMapResizedToFloat, RowZeroComesFromTheTopRow)
{
	// 300 x 600 with a bright top band: the first output row is bright, the last dark.
	Reference<ImageMapFloat> m = makeMap(300, 600, [](float x, float y) { return y < 12 ? 1.0f : 0.0f; });
	bool linear;
	Reference<Map2D> r = m->resizedToFloat(100, linear);
	ASSERT_EQ(r->mapWidth(), 50u);
	ASSERT_EQ(r->mapHeight(), 100u);
	EXPECT_GT(r->pixelColour(25, 0).r, 0.5f);
	EXPECT_NEAR(r->pixelColour(25, 99).r, 0.0f, 1e-6f);
}

// Output column j reads source position j * 100 / 256, so column 77 gives about 30.08. Aligning
// texel centres instead would shift each result by about -0.3, far outside the tolerance.
TEST(ImageMapResizedToFloat, UpsamplingWithUnitTentIsBilinear)
{
	// 100 x 50 to 256 x 128: S = 1, so between source texels the result interpolates linearly.
	Reference<ImageMapFloat> m = makeMap(100, 50, [](float x, float y) { return x; });
	bool linear;
	Reference<Map2D> r = m->resizedToFloat(256, linear);
	const float f = 100.0f / 256.0f;
	for(uint64_t j : { 10u, 77u, 200u })
		EXPECT_NEAR(r->pixelColour(j, 60).r, j * f, 1e-3f) << j;
}

// Only a spectral map keeps all its channels. Otherwise three or more channels become 3 and fewer
// become 1, which drops alpha. Channel names are copied to the result, and they are also what
// makes the map spectral.
TEST(ImageMapResizeMidQuality, ChannelCountsAndMetadata)
{
	Veltra::TaskManager tm(4);
	struct Case { size_t channels; bool spectral; size_t expected_channels; };
	const Case cases[] = {
		{ 8, true, 8 },
		{ 8, false, 3 },
		{ 4, false, 3 },
		{ 3, false, 3 },
		{ 2, false, 1 },
		{ 1, false, 1 },
	};
	for(const Case& c : cases)
	{
		ImageMapFloat m(16, 12, c.channels);
		// Component c of each texel holds c + 0.5, so a result that mixes channels or steps by the
		// wrong channel count shows up as a wrong constant.
		for(size_t i = 0; i < m.numElements(); ++i)
			m.getData()[i] = (float)(i % c.channels) + 0.5f;
		if(c.spectral)
			for(size_t k = 0; k < c.channels; ++k)
				m.channel_names.push_back("wavelength" + std::to_string(400 + 40 * k));
		Reference<Map2D> r = m.resizeMidQuality(5, 7, tm);
		ASSERT_TRUE(r.isType<ImageMapFloat>());
		const ImageMapFloat* rf = r.downcastToPtr<ImageMapFloat>();
		EXPECT_EQ(rf->channelCount(), c.expected_channels);
		EXPECT_EQ(rf->mapWidth(), 5u);
		EXPECT_EQ(rf->mapHeight(), 7u);
		EXPECT_EQ(rf->channel_names, m.channel_names);
		// Constant per channel in, constant per channel out, every pixel.
		for(size_t y = 0; y < 7; ++y)
			for(size_t x = 0; x < 5; ++x)
				for(size_t ch = 0; ch < c.expected_channels; ++ch)
					ASSERT_FLOAT_EQ(rf->getPixel(x, y)[ch], (float)ch + 0.5f) << x << "," << y << "," << ch;
	}
}

// The weighted mean is (0 * 1 + 255 * 0.5) / 1.5 = 85. The result has the same component type as
// the source but the default gamma, not the 1.7 set here.
TEST(ImageMapResizeMidQuality, IntegerResultsAreTruncatedAndKeepTheirKind)
{
	Veltra::TaskManager tm(0);
	ImageMapUInt8 m(2, 1, 1);
	m.getData()[0] = 0;
	m.getData()[1] = 255;
	m.setGamma(1.7f);
	// Down to 1 x 1: rw = 2, texel 0 weight 1, texel 1 weight 0.5 -> 85.
	Reference<Map2D> r = m.resizeMidQuality(1, 1, tm);
	ASSERT_TRUE(r.isType<ImageMapUInt8>());
	EXPECT_EQ(r.downcastToPtr<ImageMapUInt8>()->getData()[0], 85);
	EXPECT_FLOAT_EQ(r->gammaExponent(), 2.2f);

	// A constant map at full value is sensitive to rounding in the weights: fromFloat caps a mean
	// above 255, but one slightly below would be truncated to 254.
	ImageMapUInt8 full(9, 9, 1);
	std::memset(full.getData(), 255, full.numElements());
	Reference<Map2D> rf = full.resizeMidQuality(4, 3, tm);
	for(size_t i = 0; i < 12; ++i)
		EXPECT_EQ(rf.downcastToPtr<ImageMapUInt8>()->getData()[i], 255) << "never wraps";

	// Comparing bits shows that averaging equal halves in float and rounding back to the nearest
	// half returns the very same value.
	ImageMapHalf h(3, 3, 1);
	for(size_t i = 0; i < 9; ++i)
		h.getData()[i] = half(0.1f);
	Reference<Map2D> rh = h.resizeMidQuality(2, 2, tm);
	EXPECT_EQ(rh.downcastToPtr<ImageMapHalf>()->getData()[3].bits(), half(0.1f).bits());
}

// Equality is exact, without a tolerance, so the way rows are divided among tasks must not alter
// the order in which a pixel's contributions are summed.
TEST(ImageMapResizeMidQuality, ThreadCountDoesNotChangeTheResult)
{
	Reference<ImageMapFloat> m = makeMap(37, 23, [](float x, float y) { return std::sin(x * 0.7f) + y * y * 0.01f; });
	Veltra::TaskManager single(0), many(5);
	Reference<Map2D> a = m->resizeMidQuality(11, 17, single);
	Reference<Map2D> b = m->resizeMidQuality(11, 17, many);
	const ImageMapFloat* fa = a.downcastToPtr<ImageMapFloat>();
	const ImageMapFloat* fb = b.downcastToPtr<ImageMapFloat>();
	for(size_t i = 0; i < fa->numElements(); ++i)
		ASSERT_EQ(fa->getData()[i], fb->getData()[i]) << i;
}

namespace
{
// Appends the four bytes of v in the host's byte order. The destination pointer is taken after the
// resize, since growing the buffer may move it.
void putU32(BufferInStream& s, uint32_t v)
{
	const size_t n = s.buf.size();
	s.buf.resize(n + 4);
	std::memcpy(s.buf.data() + n, &v, 4);
}
void putFloats(BufferInStream& s, const std::vector<float>& v)
{
	const size_t n = s.buf.size();
	s.buf.resize(n + v.size() * 4);
	std::memcpy(s.buf.data() + n, v.data(), v.size() * 4);
}
}

// The header of version 1, size 3 x 2 and 2 channels is followed by 12 floats. Component 1 of
// texel (2, 1) is element (2 + 1 * 3) * 2 + 1 = 11, which holds 5.5.
TEST(ImageMapStream, ReadsTheSerialisedForm)
{
	BufferInStream s;
	putU32(s, 1);
	putU32(s, 3);
	putU32(s, 2);
	putU32(s, 2);
	std::vector<float> vals;
	for(int i = 0; i < 12; ++i)
		vals.push_back(i * 0.5f);
	putFloats(s, vals);

	ImageMapFloat m(1, 1, 1);
	m.setGamma(1.5f);
	m.channel_names = { "Y" };
	readFromStream(s, m);
	EXPECT_EQ(m.mapWidth(), 3u);
	EXPECT_EQ(m.mapHeight(), 2u);
	EXPECT_EQ(m.channelCount(), 2u);
	EXPECT_FLOAT_EQ(m.getPixel(2, 1)[1], 11 * 0.5f);
	// The cached half-texel sizes have to follow the new dimensions, not the 1 x 1 map that was
	// there before.
	EXPECT_FLOAT_EQ(m.half_texel_s, 0.5f / 3);
	EXPECT_FLOAT_EQ(m.gammaExponent(), 1.5f) << "left as it was";
	EXPECT_EQ(m.channel_names.size(), 1u);
	// Reading has to stop right after the last float, so that data following the map in the same
	// stream stays in step.
	EXPECT_TRUE(s.endOfStream());
}

// The dimensions after the bad version are plausible and differ from the map's, so reading on and
// resizing would be noticed in the width and the old texels.
TEST(ImageMapStream, RejectsOtherVersionsBeforeTouchingTheMap)
{
	BufferInStream s;
	putU32(s, 2);
	putU32(s, 5);
	putU32(s, 5);
	putU32(s, 1);
	ImageMapFloat m(2, 1, 1);
	m.getData()[0] = 4.0f;
	m.getData()[1] = 8.0f;
	try
	{
		readFromStream(s, m);
		FAIL() << "expected an exception";
	}
	catch(Veltra::Exception& e)
	{
		EXPECT_EQ(e.what(), "Unknown version 2, expected 1.");
	}
	EXPECT_EQ(m.mapWidth(), 2u);
	EXPECT_EQ(m.getData()[1], 8.0f);
}

TEST(ImageMapStream, DamagedDimensionsAndTruncatedDataFail)
{
	{
		// 2^32-1 cubed overflows 64 bits: must not become a small allocation.
		BufferInStream s;
		putU32(s, 1);
		putU32(s, 0xFFFFFFFFu);
		putU32(s, 0xFFFFFFFFu);
		putU32(s, 0xFFFFFFFFu);
		ImageMapFloat m(1, 1, 1);
		EXPECT_THROW(readFromStream(s, m), Veltra::Exception);
		EXPECT_EQ(m.mapWidth(), 1u);
	}
	{
		// The header promises 2 * 2 * 1 = 4 floats but only two follow. The dimensions are valid,
		// so the failure comes from the stream, and its own message must arrive unchanged.
		BufferInStream s;
		putU32(s, 1);
		putU32(s, 2);
		putU32(s, 2);
		putU32(s, 1);
		putFloats(s, { 1.0f, 2.0f });
		ImageMapFloat m(1, 1, 1);
		try
		{
			readFromStream(s, m);
			FAIL() << "expected an exception";
		}
		catch(Veltra::Exception& e)
		{
			EXPECT_EQ(e.what(), "Read past end of buffer.");
		}
	}
}

TEST(ImageMapConstruction, AllocationFailureIsReported)
{
	try
	{
		// The product is 2^80, which wraps to 0 in a 64-bit size_t. An unchecked multiplication
		// would ask for an empty buffer and succeed.
		ImageMapFloat m((size_t)1 << 40, (size_t)1 << 40, 1);
		FAIL() << "expected an exception";
	}
	catch(Veltra::Exception& e)
	{
		EXPECT_EQ(e.what(), "Failed to create image (memory allocation failure)");
	}
	ImageMapFloat m(3, 2, 4);
	EXPECT_EQ(m.numElements(), 24u);
	EXPECT_EQ((uintptr_t)m.getData() % 16, 0u);
	EXPECT_FLOAT_EQ(m.gammaExponent(), 2.2f);
	EXPECT_FALSE(m.isDXTCompressed());
	// Growing to 4 x 2 with 4 channels gives 32 elements and also refreshes the half-texel sizes:
	// 0.5 / 2 = 0.25.
	m.resizeKeepingData(4, 2, 4);
	EXPECT_EQ(m.numElements(), 32u);
	EXPECT_FLOAT_EQ(m.half_texel_t, 0.25f);
}
