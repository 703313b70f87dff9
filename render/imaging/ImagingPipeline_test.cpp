/*
 * Tests for the imaging pipeline: from interleaved float render buffers through layer summing,
 * region compositing, downsizing, diffraction and tone mapping to a finished picture, plus the
 * helper steps for tone curves, light map dilation and conversion to display bytes. The pipeline
 * tests share one pattern: build a TestBuffers, write its floats, set fields on a Call, then let
 * Call::run hand both to runPipeline with a PipelineScratch. The scratch carries the forced choice
 * between tiled and whole-image processing, and its task lists show afterwards which route was
 * taken. Expected values are mostly worked out by hand, so a change to a formula or to the buffer
 * layout has to be mirrored here.
 */
#include "render/imaging/ImagingPipeline.h"

#include "core/Exception.h"
#include "core/PCG32.h"
#include "core/TaskManager.h"
#include "graphics/Bitmap.h"
#include "graphics/Colour3f.h"
#include "graphics/FilterFunction.h"
#include "graphics/ImageMap.h"
#include "render/camera/PostProcessDiffraction.h"
#include "render/camera/LinearToneMapper.h"
#include "render/camera/ReinhardToneMapper.h"
#include "render/camera/RendererSettings.h"
#include "render/integrators/MasterBuffer.h"
#include "render/spectral/SpectralTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

using namespace ImagingPipeline;


namespace
{

// Render buffers of (w + 2m)s x (h + 2m)s pixels (or (w + 2m) x (h + 2m) at a preview
// divisor): num_layers three-float layers, then alpha, then an optional extra channel.
struct TestBuffers
{
	// Channels are packed without gaps, and the running offset ends up as the stride. With two
	// layers and an 8-float extra channel the offsets are 0, 3, 6 (alpha) and 7, and the stride is
	// 15.
	TestBuffers(size_t buf_w, size_t buf_h, size_t num_layers, int extra_components = 0, RenderChannelType extra_type = RenderChannelType_Auxiliary)
	{
		int offset = 0;
		for(size_t l = 0; l < num_layers; ++l, offset += 3)
			rc.layers.push_back(RenderChannel(RenderChannelType_Layer, "layer" + std::to_string(l), offset, 3));
		rc.alpha = RenderChannel(RenderChannelType_Alpha, "alpha", offset++, 1);
		if(extra_components > 0)
		{
			extra = RenderChannel(extra_type, "extra", offset, extra_components);
			offset += extra_components;
		}
		rc.width = buf_w;
		rc.height = buf_h;
		rc.stride = (uint64_t)offset;
		// Several tests write just a few pixels and count on the rest being zero, so the buffer is
		// cleared explicitly after the resize.
		rc.frontData.resizeNoCopy(rc.numFloats());
		for(size_t i = 0; i < rc.frontData.size(); ++i)
			rc.frontData[i] = 0;
	}

	// Coordinates are buffer pixels, margin included: at factor 1 and margin m, output pixel (x,
	// y) lies at pixel(x + m, y + m). The result points at the first float of layer 0; add a
	// channel's offset to reach another channel.
	float* pixel(size_t x, size_t y) { return rc.frontData.data() + (y * rc.width + x) * rc.stride; }
	// Same layout as the front data. Call enableRegionData() first, as that is what gives
	// regionData its size.
	float* regionPixel(size_t x, size_t y) { return rc.regionData.data() + (y * rc.width + x) * rc.stride; }

	void enableRegionData()
	{
		rc.regionDataPresent = true;
		rc.regionData.resizeNoCopy(rc.numFloats());
		for(size_t i = 0; i < rc.regionData.size(); ++i)
			rc.regionData[i] = 0;
	}

	// Writes the margin pixels too, so a filter reaching over the picture's border still sees the
	// same constant.
	void fillLayer(size_t l, float X, float Y, float Z)
	{
		for(size_t y = 0; y < rc.height; ++y)
			for(size_t x = 0; x < rc.width; ++x)
			{
				float* p = pixel(x, y) + rc.layers[l].offset;
				p[0] = X; p[1] = Y; p[2] = Z;
			}
	}

	RenderChannels rc;
	RenderChannel extra;
};


// Everything runPipeline takes besides scratch, buffers, output and task manager.
struct Call
{
	// Starts from the default RendererSettings, with dithering off; a test then overrides just the
	// fields it is about.
	Call() : settings(new RendererSettings())
	{
		settings->dithering = false;
	}

	// Null shows the weighted sum of the layers; otherwise the channel pointed at is shown. The
	// pointer is not owned and usually refers to TestBuffers::extra, so the buffers must outlive
	// the run.
	const RenderChannel* channel = nullptr;
	// Width and height are output pixels without the margin, and the margin too is counted in
	// output pixels. The buffer a test builds must match: (image + 2 * margin) * ss pixels a side,
	// or without the factor when divisor >= ss.
	uint64_t image_w = 0, image_h = 0, ss = 1, margin = 0, divisor = 1;
	std::vector<RenderRegion> regions;
	// One weight per layer. The default suits a single-layer buffer; tests with two layers set two
	// weights.
	std::vector<Colour3f> weights{ Colour3f(1.f) };
	float main_scale = 1, region_scale = 1;
	std::unique_ptr<RendererSettings> settings;
	Reference<PostProcessDiffraction> diffraction;
	Reference<ImageMapFloat> spectral;
	bool tone_map = true, allow_denoise = false;
	MasterBufferLockHolder* lock = nullptr;
	bool squared = false;

	// The table depends on both the filter and ss, so it is made afresh for each run and follows
	// changes to either field.
	std::vector<float> filterTable() const
	{
		std::vector<float> table;
		settings->downsize_filter->makeFilterTable((unsigned int)ss, table);
		return table;
	}

	void run(PipelineScratch& scratch, const RenderChannels& rc, Image4f& out, Veltra::TaskManager& tm)
	{
		// Held in a local because runPipeline receives just the raw pointer, which has to stay
		// valid until the call returns.
		const std::vector<float> table = filterTable();
		// The output is given its final size before the call, and an image that already has that
		// size is reused.
		if(out.getWidth() != image_w || out.getHeight() != image_h)
			out.resizeNoCopy(image_w, image_h);
		runPipeline(scratch, rc, channel, image_w, image_h, ss, regions.data(), regions.size(), weights.data(), weights.size(),
			main_scale, region_scale, *settings, table.data(), diffraction, out, spectral, squared, margin, tm, divisor,
			tone_map, allow_denoise, lock, nullptr);
	}
};


// The tolerance is absolute near zero and relative for large values: with tol 1e-6 a lane of 1000
// may differ by about 1e-3. A failing ASSERT leaves just this helper, not the calling test, which
// carries on.
void expectImagesNear(const Image4f& a, const Image4f& b, float tol)
{
	// Sizes come first, because the loops index b with a's dimensions.
	ASSERT_EQ(a.getWidth(), b.getWidth());
	ASSERT_EQ(a.getHeight(), b.getHeight());
	for(size_t y = 0; y < a.getHeight(); ++y)
		for(size_t x = 0; x < a.getWidth(); ++x)
			for(int k = 0; k < 4; ++k)
				ASSERT_NEAR(a.getPixel(x, y).x[k], b.getPixel(x, y).x[k], tol * (1 + std::fabs(b.getPixel(x, y).x[k]))) << x << "," << y << " lane " << k;
}


// Compares bits, not values: 0 and -0 count as different. The size checks short-circuit, so memcmp
// never runs on images of unequal size.
bool imagesIdentical(const Image4f& a, const Image4f& b)
{
	return a.getWidth() == b.getWidth() && a.getHeight() == b.getHeight() &&
		std::memcmp(a.getPixelData(), b.getPixelData(), a.numPixels() * sizeof(Colour4f)) == 0;
}

} // namespace


// A constant buffer gives the tone mapper's value everywhere, borders included, on both
// paths, for supersample factors 1 to 3 and at preview divisors.
TEST(ImagingPipelineTest, ConstantBufferGivesConstantPicture)
{
	Veltra::TaskManager tm(3);
	const float X = 0.3f, Y = 0.5f, Z = 0.2f, main_scale = 1.5f;

	struct Case { uint64_t ss, divisor; };
	// A case is a preview when divisor >= ss, which includes {1, 1}. Just {2, 1} and {3, 1}
	// therefore get an enlarged buffer and the whole-image comparison.
	const Case cases[] = { {1, 1}, {2, 1}, {3, 1}, {2, 2}, {3, 4}, {1, 2} };
	for(const Case& cs : cases)
	{
		Call call;
		call.image_w = 37;
		call.image_h = 70; // two tile rows, a partial tile
		call.ss = cs.ss;
		call.divisor = cs.divisor;
		call.margin = 2; // 2s buffer pixels cover the filter half-width 2s - 1
		call.main_scale = main_scale;
		call.settings->tone_mapper = new LinearToneMapper(0.8f);
		call.settings->white_balance_converter = new ColourSpaceConverter(0.34567, 0.3585, 0.31273, 0.32902);

		const bool preview = cs.divisor >= cs.ss;
		// For {3, 1} the buffer is (37 + 4) * 3 = 123 by (70 + 4) * 3 = 222 pixels; for the
		// preview {3, 4} it is 41 by 74.
		const size_t k = preview ? 1 : cs.ss;
		TestBuffers buf((call.image_w + 2 * call.margin) * k, (call.image_h + 2 * call.margin) * k, 1);
		buf.fillLayer(0, X, Y, Z);

		// The tone mapper's value for one pixel of the summed colour.
		Image4f expected_pixel(1, 1);
		// The scaled colour is (0.45, 0.75, 0.3). Running the real mapper on this one pixel means
		// the test checks the steps around the mapper and not the mapper's own formula.
		expected_pixel.getPixel(0, 0) = Colour4f(X * main_scale, Y * main_scale, Z * main_scale, 1.f);
		call.settings->tone_mapper->toneMap(ToneMapParams(call.settings->white_balance_converter->combined), expected_pixel, 0, 0, 1, 1);
		Image4f expected(call.image_w, call.image_h);
		for(size_t i = 0; i < expected.numPixels(); ++i)
			expected.getPixelData()[i] = expected_pixel.getPixel(0, 0);

		PipelineScratch scratch;
		scratch.forced_path = PipelineScratch::ForcedPath::Tiled;
		Image4f tiled;
		call.run(scratch, buf.rc, tiled, tm);
		// Stays active to the end of the loop body, so a failure inside expectImagesNear also
		// names the case it belongs to.
		SCOPED_TRACE("ss " + std::to_string(cs.ss) + " divisor " + std::to_string(cs.divisor));
		expectImagesNear(tiled, expected, 1e-5f);

		if(!preview)
		{
			// The scratch used for the tiled run is kept, so this also covers switching path on a
			// scratch that has already been used.
			scratch.forced_path = PipelineScratch::ForcedPath::WholeImage;
			Image4f whole;
			call.run(scratch, buf.rc, whole, tm);
			expectImagesNear(whole, expected, 1e-5f);
			expectImagesNear(whole, tiled, 1e-5f);
		}
	}
}


// Without tone mapping the colour lanes are linear in the layer weights and the main scale;
// at factor 1 each pixel is the weighted layer sum by hand.
TEST(ImagingPipelineTest, UntoneMappedColourIsLinearInWeightsAndScale)
{
	Veltra::TaskManager tm(2);
	for(uint64_t ss : { 1, 2 })
	{
		Call call;
		call.image_w = 20;
		call.image_h = 9;
		call.ss = ss;
		call.margin = 2;
		call.tone_map = false;
		TestBuffers buf((20 + 4) * ss, (9 + 4) * ss, 2);
		PCG32 rng(17);
		// The alpha floats get random values as well, yet the output alpha is expected to be 1
		// further down: without the foreground alpha setting the buffer's alpha does not reach the
		// picture.
		for(size_t i = 0; i < buf.rc.frontData.size(); ++i)
			buf.rc.frontData[i] = rng.unitRandom() * 4;

		// Changes the shared Call but uses a new scratch, so the four pictures differ only in
		// weights and scale.
		auto picture = [&](Colour3f w0, Colour3f w1, float scale) {
			call.weights = { w0, w1 };
			call.main_scale = scale;
			PipelineScratch scratch;
			Image4f out;
			call.run(scratch, buf.rc, out, tm);
			return out;
		};
		const Colour3f a(0.5f, 1.f, 2.f), b(1.5f, 0.25f, 0.f), zero(0.f);
		// Zeroing one layer's weight isolates the other layer. The sum of the two pictures must
		// then match the picture with both weights, and tripling the main scale must triple it.
		const Image4f pa = picture(a, zero, 1.f), pb = picture(zero, b, 1.f), pab = picture(a, b, 1.f), pab3 = picture(a, b, 3.f);
		for(size_t i = 0; i < pab.numPixels(); ++i)
			for(int k = 0; k < 3; ++k)
			{
				const float sum = pa.getPixelData()[i].x[k] + pb.getPixelData()[i].x[k];
				ASSERT_NEAR(pab.getPixelData()[i].x[k], sum, 1e-5f * (1 + sum));
				ASSERT_NEAR(pab3.getPixelData()[i].x[k], 3 * sum, 3e-5f * (1 + sum));
			}

		if(ss == 1)
			for(size_t y = 0; y < 9; ++y)
				for(size_t x = 0; x < 20; ++x)
				{
					// The 2 added to each coordinate skips the margin. Floats 0 to 2 belong to
					// layer 0 and 3 to 5 to layer 1.
					const float* p = buf.pixel(x + 2, y + 2);
					const Colour4f& o = pab.getPixel(x, y);
					EXPECT_FLOAT_EQ(o.x[0], a.r * p[0] + b.r * p[3]);
					EXPECT_FLOAT_EQ(o.x[1], a.g * p[1] + b.g * p[4]);
					EXPECT_FLOAT_EQ(o.x[2], a.b * p[2] + b.b * p[5]);
					EXPECT_EQ(o.x[3], 1.f);
				}
	}
}


// Regions are clipped to the image itself, while the fraction is taken of the area with margins.
TEST(ImagingPipelineTest, RegionAreaFractionOfClippedRegions)
{
	// With no regions the fraction is 1, not 0.
	EXPECT_EQ(regionAreaFraction(nullptr, 0, 8, 6, 1), 1.f);
	// W = 8, H = 6, m = 1: the buffer area is 10 x 8 output pixels.
	const RenderRegion regions[] = { {-2, 1, 3, 4}, {6, 0, 12, 2} };
	// The first region is cut to x 0..3, y 1..4, giving 3/10 * 3/8 = 0.1125; the second to x 6..8,
	// y 0..2, giving 2/10 * 2/8 = 0.05. The total is 0.1625.
	EXPECT_NEAR(regionAreaFraction(regions, 2, 8, 6, 1), 3.0 / 10 * 3.0 / 8 + 2.0 / 10 * 2.0 / 8, 1e-7);
}


// Pixels inside a region take the region data and scale; outside they keep the main data,
// or become (0, 0, 0, 0) with zero_alpha_outside_region. A render of regions alone (main
// scale 0) is opaque black outside them unless zero alpha is asked for.
TEST(ImagingPipelineTest, RegionsTakeRegionDataAndAlpha)
{
	Veltra::TaskManager tm(0);
	for(float main_scale : { 2.f, 0.f })
	for(bool zero_outside : { false, true })
	{
		Call call;
		call.image_w = 8;
		call.image_h = 6;
		call.margin = 1;
		call.tone_map = false;
		call.main_scale = main_scale;
		call.region_scale = 0.5f;
		call.settings->zero_alpha_outside_region = zero_outside;
		call.settings->render_foreground_alpha = true;
		// Converted to buffer pixels [s(x0 + m) + 1, s(x1 + m) - 1): x 4..5, y 3..4 (output x 3..4, y 2..3).
		call.regions = { {2, 1, 6, 5} };
		TestBuffers buf(10, 8, 1);
		buf.enableRegionData();
		// Main and region data differ in all four floats, so a pixel taken from the wrong buffer
		// shows up in whichever lane is wrong.
		for(size_t y = 0; y < 8; ++y)
			for(size_t x = 0; x < 10; ++x)
			{
				float* p = buf.pixel(x, y);
				p[0] = 1; p[1] = 2; p[2] = 3; p[3] = 0.25f;
				float* r = buf.regionPixel(x, y);
				r[0] = 10; r[1] = 20; r[2] = 30; r[3] = 0.5f;
			}
		PipelineScratch scratch;
		Image4f out;
		call.run(scratch, buf.rc, out, tm);

		// The fraction uses the region as given, 4 by 4 output pixels: 4/10 * 4/8 = 0.2. The
		// shrinking by one buffer pixel a side, which leaves 2 by 2 pixels inside, does not enter
		// it.
		const float fraction = regionAreaFraction(call.regions.data(), 1, 8, 6, 1);
		for(size_t y = 0; y < 6; ++y)
			for(size_t x = 0; x < 8; ++x)
			{
				const bool inside = x >= 3 && x < 5 && y >= 2 && y < 4;
				// Inside, the colour is region data times 0.5 and alpha is 1.2 * 0.5 * 0.5 = 0.3.
				// Outside at main scale 2, alpha is 3 * 0.25 * 2 = 1.5, so this stage does not
				// clamp alpha to 1.
				Colour4f expected;
				if(inside)
					expected = Colour4f(5, 10, 15, (1 + fraction) * 0.5f * 0.5f);
				else if(zero_outside)
					expected = Colour4f(0.f);
				else if(main_scale == 0)
					expected = Colour4f(0, 0, 0, 1);
				else
					expected = Colour4f(2, 4, 6, (1 + 2.f) * 0.25f * 2.f);
				for(int k = 0; k < 4; ++k)
					EXPECT_FLOAT_EQ(out.getPixel(x, y).x[k], expected.x[k]) << x << "," << y << " lane " << k << " zero_outside " << zero_outside << " main scale " << main_scale;
			}
	}
}


namespace
{
// Records the statistics it is handed.
class RecordingReinhard : public ReinhardToneMapper
{
public:
	RecordingReinhard() : ReinhardToneMapper(1, 1, 1) {}
	// Leaves the image untouched and keeps the values of the latest call. The tiled path may call
	// it from several threads at once, hence the lock; toneMap is const, hence the mutable
	// members.
	void toneMap(const ToneMapParams& params, Image4f&, int, int, int, int) const override
	{
		std::lock_guard<std::mutex> lock(mutex);
		average = params.average_luminance;
		maximum = params.max_luminance;
		++calls;
	}
	mutable std::mutex mutex;
	// The luminance is clamped at 0, so -1 cannot be a real statistic and shows that no call
	// arrived.
	mutable float average = -1, maximum = -1;
	mutable int calls = 0;
};
}

// Checks the average and maximum luminance handed to the mapper, on both paths, with a buffer
// small enough to add up by hand.
TEST(ImagingPipelineTest, ReinhardReceivesBufferStatistics)
{
	Veltra::TaskManager tm(2);
	for(auto path : { PipelineScratch::ForcedPath::Tiled, PipelineScratch::ForcedPath::WholeImage })
	{
		Call call;
		call.image_w = 2;
		call.image_h = 1;
		call.margin = 1; // a 4 x 3 buffer; the statistics include the margins
		call.main_scale = 2;
		call.weights = { Colour3f(1, 0.5f, 1), Colour3f(1, 2, 1) };
		// A second reference with the concrete type is kept so that the recorded values can be
		// read after the run.
		Reference<RecordingReinhard> reinhard = new RecordingReinhard();
		call.settings->tone_mapper = reinhard;
		TestBuffers buf(4, 3, 2);
		// L = max(0, 0.5 Y0 + 2 Y1): pixel 0 has 0.5*4 + 2*1 = 4, pixel 5 has 0.5*2 - 2*3 < 0, others 0.
		buf.pixel(0, 0)[1] = 4; buf.pixel(0, 0)[4] = 1;
		// The sum here is -5 and has to be clamped before averaging; left negative it would cancel
		// the 4 and the 1 of the other two pixels and make the average 0.
		buf.pixel(1, 1)[1] = 2; buf.pixel(1, 1)[4] = -3;
		buf.pixel(3, 2)[4] = 0.5f; // L = 1
		PipelineScratch scratch;
		scratch.forced_path = path;
		Image4f out;
		call.run(scratch, buf.rc, out, tm);
		EXPECT_GT(reinhard->calls, 0);
		// The sum 5 is divided by all 12 buffer pixels and multiplied by the main scale: 2 * 5 /
		// 12 = 0.833. The maximum is 2 * 4 = 8.
		EXPECT_FLOAT_EQ(reinhard->average, 2.f * (4 + 1) / 12);
		EXPECT_FLOAT_EQ(reinhard->maximum, 2.f * 4);
	}
}


// Signed data keeps negatives; other data is clamped at 0 and not tone-mapped.
TEST(ImagingPipelineTest, DataChannelKinds)
{
	Veltra::TaskManager tm(1);
	struct Case { RenderChannelType type; int components; float in[3]; float expected[4]; };
	// The main scale of 2 applies to data channels as well. A single component is copied to the
	// three colour lanes, and alpha is 1.
	const Case cases[] = {
		{ RenderChannelType_Auxiliary, 3, { -0.5f, 0.25f, -1.f }, { -1.f, 0.5f, -2.f, 1.f } },   // normals
		{ RenderChannelType_MaterialMask, 1, { 0.7f, 0, 0 }, { 1.4f, 1.4f, 1.4f, 1.f } },
		{ RenderChannelType_ObjectMask, 1, { -0.7f, 0, 0 }, { 0.f, 0.f, 0.f, 1.f } },
		{ RenderChannelType_Auxiliary, 1, { -3.f, 0, 0 }, { -6.f, -6.f, -6.f, 1.f } },         // depth-like
	};
	for(const Case& cs : cases)
	{
		Call call;
		call.image_w = 5;
		call.image_h = 4;
		call.margin = 1;
		call.main_scale = 2;
		call.settings->tone_mapper = new LinearToneMapper(0.1f); // would change any value it touched
		call.settings->white_balance_converter = new ColourSpaceConverter(0.44757, 0.40745, 0.31273, 0.32902);
		TestBuffers buf(7, 6, 1, cs.components, cs.type);
		// Selecting the extra channel takes the layers out of the picture; they stay zero here.
		call.channel = &buf.extra;
		for(size_t y = 0; y < 6; ++y)
			for(size_t x = 0; x < 7; ++x)
				for(int k = 0; k < cs.components; ++k)
					buf.pixel(x, y)[buf.extra.offset + k] = cs.in[k];
		PipelineScratch scratch;
		Image4f out;
		call.run(scratch, buf.rc, out, tm);
		for(size_t i = 0; i < out.numPixels(); ++i)
			for(int k = 0; k < 4; ++k)
				ASSERT_FLOAT_EQ(out.getPixelData()[i].x[k], cs.expected[k]) << "type " << cs.type << " lane " << k;
	}
}


// A flat spectrum gives the XYZ the colour-matching table predicts, and its buckets, filtered,
// reach the spectral map.
TEST(ImagingPipelineTest, SpectralChannelOfFlatSpectrum)
{
	Veltra::TaskManager tm(2);
	const int N = 8;
	const float value = 0.6f, scale = 1.5f;
	for(uint64_t ss : { 1, 2 })
	{
		Call call;
		call.image_w = 9;
		call.image_h = 66;
		call.ss = ss;
		call.margin = 2;
		call.main_scale = scale;
		call.tone_map = false;
		TestBuffers buf((9 + 4) * ss, (66 + 4) * ss, 1, N, RenderChannelType_Spectral);
		buf.rc.spectralStartWavelength = 400;
		// Eight buckets of 37.5 starting at 400 end at 700, with centres from 418.75 to 681.25.
		buf.rc.spectralBucketWidth = 37.5f;
		call.channel = &buf.extra;
		for(size_t y = 0; y < buf.rc.height; ++y)
			for(size_t x = 0; x < buf.rc.width; ++x)
				for(int k = 0; k < N; ++k)
					buf.pixel(x, y)[buf.extra.offset + k] = value;
		// The caller supplies the map, in output size without margins and with one float per
		// bucket.
		call.spectral = new ImageMapFloat(9, 66, N);

		// The reference looks up the colour-matching row at each bucket centre and averages over
		// the buckets; dividing by N is what keeps the result independent of the bucket count.
		double xyz[3] = { 0, 0, 0 };
		for(int i = 0; i < N; ++i)
		{
			const float* cmf = XYZColourMatchingTable[spectralBinIndex(400 + (i + 0.5f) * 37.5f)];
			for(int c = 0; c < 3; ++c)
				xyz[c] += (double)cmf[c] * value * scale / N;
		}

		PipelineScratch scratch;
		Image4f out;
		call.run(scratch, buf.rc, out, tm);
		for(size_t y = 0; y < 66; ++y)
			for(size_t x = 0; x < 9; ++x)
			{
				for(int c = 0; c < 3; ++c)
					ASSERT_NEAR(out.getPixel(x, y).x[c], xyz[c], 1e-5 * (1 + xyz[c])) << x << "," << y << " ss " << ss;
				ASSERT_NEAR(out.getPixel(x, y).x[3], 1.f, 1e-5f);
				// A flat spectrum passes the downsizing filter unchanged, so each bucket is 0.6 *
				// 1.5 = 0.9.
				for(int k = 0; k < N; ++k)
					ASSERT_NEAR(call.spectral->getPixel(x, y)[k], value * scale, 1e-5f);
			}
	}
}


// The zeroing asked for by zero_alpha_outside_region has to reach the spectral map as well as the
// picture.
TEST(ImagingPipelineTest, SpectralBucketsOutsideRegionsAreZero)
{
	Veltra::TaskManager tm(0);
	Call call;
	call.image_w = 4;
	call.image_h = 4;
	call.margin = 1;
	call.tone_map = false;
	call.settings->zero_alpha_outside_region = true;
	call.regions = { {0, 0, 2, 4} }; // buffer x in [2, 2): empty, so every pixel lies outside
	TestBuffers buf(6, 6, 1, 4, RenderChannelType_Spectral);
	buf.enableRegionData();
	buf.rc.spectralStartWavelength = 400;
	buf.rc.spectralBucketWidth = 50;
	call.channel = &buf.extra;
	// The main data is 1 throughout, so a bucket taken from it by mistake would be non-zero in the
	// map.
	for(size_t i = 0; i < buf.rc.frontData.size(); ++i)
		buf.rc.frontData[i] = 1;
	call.spectral = new ImageMapFloat(4, 4, 4);
	PipelineScratch scratch;
	Image4f out;
	call.run(scratch, buf.rc, out, tm);
	for(size_t i = 0; i < call.spectral->numElements(); ++i)
		ASSERT_EQ(call.spectral->getData()[i], 0.f);
	EXPECT_EQ(out.getPixel(1, 1).x[0], 0.f);
}


// In a shadow pass the colour is black and the shadow goes into alpha as 1 - c, where c is the
// clamped ratio of the first two layer floats.
TEST(ImagingPipelineTest, ShadowPass)
{
	Veltra::TaskManager tm(0);
	Call call;
	call.image_w = 3;
	call.image_h = 1;
	call.settings->shadow_pass = true;
	call.settings->tone_mapper = new LinearToneMapper(1);
	call.margin = 1;
	TestBuffers buf(5, 3, 1);
	// Output pixels (x, y): c = X / Y clamped to [0, 1]; 0/0 counts as 0.
	buf.pixel(1, 1)[0] = 1; buf.pixel(1, 1)[1] = 4;
	// Without its own rule the 0/0 here would give a NaN alpha; counted as c = 0 it gives alpha 1.
	buf.pixel(2, 1)[0] = 0; buf.pixel(2, 1)[1] = 0;
	buf.pixel(3, 1)[0] = 5; buf.pixel(3, 1)[1] = 1;
	PipelineScratch scratch;
	Image4f out;
	call.run(scratch, buf.rc, out, tm);
	// By pixel: c = 1/4 gives 0.75, c = 0 gives 1, and 5/1 clamped to 1 gives 0.
	const float expected_alpha[3] = { 0.75f, 1.f, 0.f };
	for(size_t x = 0; x < 3; ++x)
	{
		const Colour4f& p = out.getPixel(x, 0);
		EXPECT_EQ(p.x[0], 0.f);
		EXPECT_EQ(p.x[1], 0.f);
		EXPECT_EQ(p.x[2], 0.f);
		EXPECT_FLOAT_EQ(p.x[3], expected_alpha[x]) << x;
	}
}


// build() returns false when the curves amount to the identity and true when the table has to be
// applied, so a caller can skip the lookup.
TEST(ToneCurveTableTest, IdentityDetection)
{
	RendererSettings settings;
	EXPECT_TRUE(ToneCurveTable::isIdentity(settings));
	ToneCurveTable table;
	EXPECT_FALSE(table.build(settings));

	// Four keys on the diagonal are not the identity.
	settings.green_curve = new SplineFloat({ 0.f, 0.5f, 0.75f, 1.f }, { 0.f, 0.5f, 0.75f, 1.f });
	EXPECT_FALSE(ToneCurveTable::isIdentity(settings));
	EXPECT_TRUE(table.build(settings));

	// Tangents are not compared.
	settings.green_curve = new SplineFloat({ 0.f, 0.25f, 0.5f, 0.75f, 1.f }, { 0.f, 0.25f, 0.5f, 0.75f, 1.f }, { 3.f, 3.f, 3.f, 3.f, 3.f });
	EXPECT_TRUE(ToneCurveTable::isIdentity(settings));

	// Missing curves count as identity curves.
	settings.overall_curve = settings.red_curve = settings.green_curve = settings.blue_curve = Reference<SplineFloat>();
	EXPECT_TRUE(ToneCurveTable::isIdentity(settings));
}


// Covers explicit tangents, tangents derived from the keys, and positions outside the key range.
TEST(SplineTest, HermiteEvaluation)
{
	// Collinear keys with the line's slope as tangent give the line.
	const SplineFloat line({ -1.f, 0.5f, 2.f, 5.f }, { -1.f, 2.f, 5.f, 11.f }, { 2.f, 2.f, 2.f, 2.f });
	for(int i = 0; i <= 600; ++i)
	{
		// 601 samples, 0.01 apart, from the first key at -1 to the last at 5, so the three unequal
		// segments and their joints are all crossed.
		const float x = -1 + 6 * (float)i / 600;
		ASSERT_NEAR(line.evaluate(x), 2 * x + 1, 1e-5f) << x;
	}
	// Ends hold their values.
	EXPECT_EQ(line.evaluate(-7.f), -1.f);
	EXPECT_EQ(line.evaluate(9.f), 11.f);
	// Tangents from secants reproduce collinear keys too.
	const SplineFloat line2({ 0.f, 1.f, 4.f }, { 1.f, 0.f, -3.f });
	// The keys lie on y = 1 - x, so 2.5 must give -1.5 although the key spacing is uneven.
	EXPECT_NEAR(line2.evaluate(2.5f), -1.5f, 1e-6f);
	// A cubic through two keys: value and slope match at both ends, the midpoint by hand:
	// (y0 + y1)/2 + h (t0 - t1)/8.
	const SplineFloat cubic({ 0.f, 2.f }, { 1.f, 3.f }, { 0.f, 4.f });
	// With h = 2 this is (1 + 3)/2 + 2 * (0 - 4)/8 = 2 - 1 = 1.
	EXPECT_NEAR(cubic.evaluate(1.f), 2.f + 2.f * (0.f - 4.f) / 8, 1e-6f);
}


// Compares the tabulated curves with direct spline evaluation, first one curve at a time and then
// combined through apply().
TEST(ToneCurveTableTest, LookupFollowsSpline)
{
	RendererSettings settings;
	settings.overall_curve = new SplineFloat({ 0.f, 0.3f, 0.7f, 1.2f }, { 0.f, 0.2f, 0.9f, 1.f }, { 0.5f, 1.5f, 1.f, 0.f });
	settings.red_curve = new SplineFloat({ 0.1f, 0.9f }, { 0.2f, 0.8f }, { 1.f, 0.5f });
	ToneCurveTable table;
	ASSERT_TRUE(table.build(settings));
	// The order matches the table's curve index: 0 is the overall curve, 1 the red one. The
	// pointers are borrowed from settings, which must stay unchanged while they are used.
	const SplineFloat* curves[2] = { settings.overall_curve.getPointer(), settings.red_curve.getPointer() };
	for(int c = 0; c < 2; ++c)
	{
		const float x0 = curves[c]->x.front(), x1 = curves[c]->x.back();
		// Linear interpolation between entries 1/63 of the range apart: error at most
		// max|f''| h^2 / 8, which stays below 1e-3 for these gentle curves.
		for(int i = 0; i <= 1000; ++i)
		{
			// Samples run 0.1 past both end keys, -0.1 to 1.3 for the overall curve, so the held
			// ends are tested too. Its entries are 1.2/63 = 0.019 apart, which makes h^2 / 8 about
			// 4.5e-5 and allows a second derivative of up to about 22.
			const float v = x0 - 0.1f + (x1 - x0 + 0.2f) * (float)i / 1000;
			ASSERT_NEAR(table.lookup(c, v), curves[c]->evaluate(v), 1e-3f) << c << " " << v;
		}
		EXPECT_EQ(table.lookup(c, x1 + 5), curves[c]->evaluate(x1)); // beyond the last key: the last entry
	}
	// Curves apply master first, then the channel's own; w is kept.
	Colour4f p(0.5f, 0.5f, 0.5f, 0.3f);
	table.apply(p);
	// Red goes through two lookups whose errors add up, hence twice the tolerance. Green keeps its
	// default curve and sees just the overall one.
	EXPECT_NEAR(p.x[0], curves[1]->evaluate(curves[0]->evaluate(0.5f)), 2e-3f);
	EXPECT_NEAR(p.x[1], curves[0]->evaluate(0.5f), 1e-3f);
	EXPECT_EQ(p.x[3], 0.3f);
}


namespace
{
class CopyingDiffraction : public PostProcessDiffraction
{
protected:
	// Adds no diffraction of its own, so whatever changes in the picture comes from the steps
	// around the filter.
	void filterImage(PrintOutput&, const Image4f& src, Image4f& dest, Veltra::TaskManager&) const override { dest = src; }
};

class FailingDiffraction : public PostProcessDiffraction
{
protected:
	void filterImage(PrintOutput&, const Image4f&, Image4f& dest, Veltra::TaskManager&) const override
	{
		// Clearing the destination before throwing makes sure the test notices if the output of a
		// failed filter were used.
		dest.zero();
		throw Veltra::Exception("aperture image missing");
	}
};
}

// Compares runs with no filter, a copying filter and a failing one, with and without one very
// bright pixel.
TEST(ImagingPipelineTest, PostProcessDiffraction)
{
	Veltra::TaskManager tm(2);
	const float bright = 1000.f;
	// The fixed seed gives each run the same background below 1, so two pictures differ just by
	// the filter and the bright pixel.
	auto run = [&](Reference<PostProcessDiffraction> filter, bool with_bright, Image4f& out) {
		Call call;
		call.image_w = 30;
		call.image_h = 20;
		call.margin = 0; // no margin: the whole-image path
		call.tone_map = false;
		call.settings->tone_mapper = new LinearToneMapper(1.f); // white level 1, threshold 10
		call.settings->aperture_diffraction = true;
		call.diffraction = filter;
		TestBuffers buf(30, 20, 1);
		PCG32 rng(5);
		for(size_t y = 0; y < 20; ++y)
			for(size_t x = 0; x < 30; ++x)
				for(int k = 0; k < 3; ++k)
					buf.pixel(x, y)[k] = rng.unitRandom();
		// Written after the random fill, so the random sequence, and with it the other pixels, is
		// the same with and without the bright one.
		if(with_bright)
			for(int k = 0; k < 3; ++k)
				buf.pixel(12, 9)[k] = bright;
		PipelineScratch scratch;
		call.run(scratch, buf.rc, out, tm);
	};

	Image4f plain, copied;
	run(nullptr, false, plain);
	run(new CopyingDiffraction(), false, copied);
	expectImagesNear(copied, plain, 1e-6f);

	// A bright pixel is spread with weight g(d) - g(R), sigma 1, R 5, which adds no energy.
	Image4f plain_bright, spread;
	run(nullptr, true, plain_bright);
	run(new CopyingDiffraction(), true, spread);
	double before = 0, after = 0;
	for(size_t i = 0; i < spread.numPixels(); ++i)
	{
		before += plain_bright.getPixelData()[i].x[1];
		after += spread.getPixelData()[i].x[1];
	}
	EXPECT_LE(after, before);
	// Taking g(R) off the kernel and cutting it at R loses a little energy; less than 5 percent of
	// the bright value, 50 here, may go missing.
	EXPECT_GT(after, before - bright * 0.05);
	const double pi = 3.14159265358979323846;
	// Takes the squared distance. g(0) is about 0.1592 and g(1) about 0.0965, while g(25), about
	// 6e-7, is what brings the weight down to 0 at R.
	auto g = [&](double d2) { return std::exp(-d2 / 2) / (2 * pi); };
	const float neighbour_plain = plain_bright.getPixel(13, 9).x[1];
	EXPECT_NEAR(spread.getPixel(13, 9).x[1] - neighbour_plain, bright * (g(1) - g(25)), 1e-2);
	// The centre keeps none of its old value beyond its own share: about 159 of the 1000 remains.
	// The side neighbour gains about 96.5 on top of its background.
	EXPECT_NEAR(spread.getPixel(12, 9).x[1], bright * (g(0) - g(25)), 1e-2);
	EXPECT_NEAR(spread.getPixel(12, 3).x[1], plain_bright.getPixel(12, 3).x[1], 1e-6); // 6 away: outside R
	EXPECT_EQ(spread.getPixel(12, 9).x[3], 1.f);

	// A failing filter prints its line and leaves the image undiffracted: the picture is the
	// one of a filter that copies (the bright pixel is still spread).
	testing::internal::CaptureStdout();
	// Standard output is captured just around this run; GetCapturedStdout ends the capture, so
	// later messages are printed normally again.
	Image4f failed;
	run(new FailingDiffraction(), true, failed);
	const std::string printed = testing::internal::GetCapturedStdout();
	EXPECT_NE(printed.find("Error while performing aperture diffraction: aperture image missing"), std::string::npos) << printed;
	expectImagesNear(failed, spread, 1e-6f);
}


// dilateLightMap works in place, with copy as its work image. Sources are divided by their alpha,
// empty texels take the colour of the nearest source within 12 texels a side, and alpha becomes 1.
TEST(ImagingPipelineTest, LightMapDilation)
{
	// An isolated texel fills the 25 x 25 square around it, clipped to the image.
	Image4f image(40, 30), copy;
	image.zero();
	image.getPixel(5, 20) = Colour4f(0.2f, 0.4f, 0.6f, 0.5f); // un-premultiplied to (0.4, 0.8, 1.2)
	dilateLightMap(image, copy);
	for(size_t y = 0; y < 30; ++y)
		for(size_t x = 0; x < 40; ++x)
		{
			const Colour4f& p = image.getPixel(x, y);
			// The coordinates are cast to int before subtracting, as size_t would wrap left of or
			// above the texel. Clipped to the image, the filled part is x 0..17, y 8..29.
			const bool filled = std::abs((int)x - 5) <= 12 && std::abs((int)y - 20) <= 12;
			ASSERT_FLOAT_EQ(p.x[0], filled ? 0.4f : 0.f) << x << "," << y;
			ASSERT_FLOAT_EQ(p.x[2], filled ? 1.2f : 0.f) << x << "," << y;
			ASSERT_EQ(p.x[3], 1.f);
		}

	// The nearest valid neighbour wins (the first in row-major order on ties); alpha exactly
	// 0.1 is neither a source nor filled.
	Image4f small(3, 1);
	small.getPixel(0, 0) = Colour4f(1, 1, 1, 0.1f);
	small.getPixel(1, 0) = Colour4f(0, 0, 0, 0);
	small.getPixel(2, 0) = Colour4f(2, 2, 2, 1);
	dilateLightMap(small, copy);
	// The colour stays 1: a texel at alpha 0.1 is not divided by its alpha, which would give 10.
	// The middle texel skips it as a source, although it comes first, and takes the 2 from the
	// right.
	EXPECT_EQ(small.getPixel(0, 0).x[0], 1.f);
	EXPECT_EQ(small.getPixel(1, 0).x[0], 2.f);
	EXPECT_EQ(small.getPixel(0, 0).x[3], 1.f);

	Image4f diag(3, 3);
	diag.zero();
	diag.getPixel(0, 0) = Colour4f(1, 1, 1, 1); // diagonal neighbour of (1, 1)
	diag.getPixel(2, 1) = Colour4f(3, 3, 3, 1); // side neighbour: nearer
	diag.getPixel(1, 2) = Colour4f(5, 5, 5, 1); // side neighbour, later in row-major order
	dilateLightMap(diag, copy);
	// The diagonal texel is sqrt(2) away and the two side ones 1 away. Of those two, (2, 1) comes
	// first in row-major order, so its 3 wins over the 5.
	EXPECT_EQ(diag.getPixel(1, 1).x[0], 3.f);
}


// Runs the dilation through the whole pipeline: with a bake object set, one covered texel is
// enough to fill the picture.
TEST(ImagingPipelineTest, LightMapBakingSetsEveryAlpha)
{
	Veltra::TaskManager tm(2);
	Call call;
	call.image_w = 10;
	call.image_h = 10;
	call.margin = 1;
	call.tone_map = false;
	call.settings->light_map_baking_ob_uid = 3; // also turns the alpha flag on
	TestBuffers buf(12, 12, 1);
	// Buffer pixel (6, 6) is output pixel (5, 5). No output pixel is more than 5 away from it in x
	// or y, well within the dilation's reach of 12.
	buf.pixel(6, 6)[0] = 1;
	buf.pixel(6, 6)[3] = 0.5f; // alpha: (1 + 1) * 0.5 * 1 = 1
	PipelineScratch scratch;
	Image4f out;
	call.run(scratch, buf.rc, out, tm);
	for(size_t i = 0; i < out.numPixels(); ++i)
		ASSERT_EQ(out.getPixelData()[i].x[3], 1.f);
	EXPECT_FLOAT_EQ(out.getPixel(0, 0).x[0], 1.f); // filled from the one texel
}


// sRGBFromLinear may be an approximation: it has to stay within half a byte step, about 0.002, of
// the exact formula, and rise strictly over the 100001 samples so that the order of brightness is
// kept.
TEST(ToNonLinearSpaceTest, SRGBCurve)
{
	auto exact = [](double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055; };
	EXPECT_EQ(sRGBFromLinear(0.f), 0.f);
	EXPECT_NEAR(sRGBFromLinear(1.f), 1.f, 1e-6f);
	// Starts below the range, so the strict comparison also holds for the first sample, where the
	// result is 0.
	float prev = -1;
	for(int i = 0; i <= 100000; ++i)
	{
		const float v = (float)i / 100000;
		const float s = sRGBFromLinear(v);
		ASSERT_GT(s, prev) << v;
		ASSERT_NEAR(s, exact(v), 0.5 / 255) << v;
		prev = s;
	}
}


// Follows four pixels through the conversion: opaque, fully transparent, partly transparent with a
// too large and a NaN lane, and dark with partial alpha.
TEST(ToNonLinearSpaceTest, FlagsAlphaAndBytes)
{
	Veltra::TaskManager tm(0);
	PipelineScratch scratch;
	Image4f image(4, 1);
	image.getPixel(0, 0) = Colour4f(0.25f, 0.5f, 0.04f, 1.f);
	image.getPixel(1, 0) = Colour4f(0.5f, 0.f, -1.f, 0.f); // alpha 0: positive lanes to 1, zero lanes to 0
	image.getPixel(2, 0) = Colour4f(0.09f, 4.f, std::nanf(""), 0.25f);
	image.getPixel(3, 0) = Colour4f(0.05f, 0.05f, 0.05f, 0.25f);

	Image4f sq = image;
	Bitmap bitmap;
	// The two flags before the image keep alpha linear and add dither; the one after it selects
	// the square root in place of the sRGB curve. The image is converted in place, and the bitmap
	// is optional: other calls pass null.
	toNonLinearSpace(tm, scratch, false, false, sq, true, &bitmap);
	ASSERT_EQ(bitmap.getWidth(), 4u);
	ASSERT_EQ(bitmap.getBytesPP(), 4u);
	EXPECT_FLOAT_EQ(sq.getPixel(0, 0).x[0], 0.5f);
	EXPECT_FLOAT_EQ(sq.getPixel(0, 0).x[2], 0.2f);
	EXPECT_EQ(sq.getPixel(1, 0).x[0], 1.f);
	EXPECT_EQ(sq.getPixel(1, 0).x[1], 0.f);
	EXPECT_EQ(sq.getPixel(1, 0).x[2], 0.f);
	// This gives 0.3 / 0.5 = 0.6. The next lane is 2 / 0.5 = 4 and is clamped to 1.
	EXPECT_FLOAT_EQ(sq.getPixel(2, 0).x[0], 0.3f / 0.5f); // sqrt, then divided by sqrt(alpha)
	EXPECT_EQ(sq.getPixel(2, 0).x[1], 1.f);
	EXPECT_EQ(sq.getPixel(2, 0).x[2], 0.f); // NaN
	// Bytes are truncated after scaling by 255.9, so 1.0 becomes 255, and sqrt(0.5) * 255.9 =
	// 180.9 becomes 180.
	for(size_t x = 0; x < 4; ++x)
		for(int k = 0; k < 4; ++k)
			EXPECT_EQ(bitmap.getPixel(x, 0)[k], (uint8_t)(sq.getPixel(x, 0).x[k] * 255.9f));
	EXPECT_EQ(bitmap.getPixel(0, 0)[1], (uint8_t)(0.70710678f * 255.9f));

	// sRGB with and without a linear alpha.
	for(bool keep_alpha : { false, true })
	{
		Image4f s = image;
		toNonLinearSpace(tm, scratch, keep_alpha, false, s, false, nullptr);
		const float a = keep_alpha ? 0.25f : sRGBFromLinear(0.25f);
		EXPECT_FLOAT_EQ(s.getPixel(3, 0).x[3], a);
		// The division by alpha comes after the curve and uses the alpha that is stored. With
		// linear alpha this is about 0.248 / 0.25 = 0.99, just under the clamp at 1.
		EXPECT_FLOAT_EQ(s.getPixel(3, 0).x[0], sRGBFromLinear(0.05f) / a);
		EXPECT_FLOAT_EQ(s.getPixel(0, 0).x[1], sRGBFromLinear(0.5f));
	}
}


// The noise must lie in [-0.5, 0.5), average out to about 0, and be a function of the pixel index
// alone, so that splitting the work differently cannot change the bytes.
TEST(ToNonLinearSpaceTest, DitherDependsOnlyOnPixelIndex)
{
	const size_t n = 200000;
	double sum = 0;
	for(size_t i = 0; i < n; ++i)
	{
		const float d = ditherNoise((uint32_t)i);
		ASSERT_GE(d, -0.5f);
		ASSERT_LT(d, 0.5f);
		sum += d;
	}
	EXPECT_NEAR(sum / n, 0.0, 0.005);

	Image4f image(300, 200);
	PCG32 rng(3);
	for(size_t i = 0; i < image.numPixels(); ++i)
		image.getPixelData()[i] = Colour4f(rng.unitRandom(), rng.unitRandom(), rng.unitRandom(), 1.f);

	// Declared outside the loop because the bitmaps of the three thread counts are compared after
	// it.
	std::vector<Bitmap> bitmaps(3);
	size_t threads[3] = { 0, 1, 8 };
	for(int r = 0; r < 3; ++r)
	{
		Veltra::TaskManager tm(threads[r]);
		PipelineScratch scratch;
		// Both calls overwrite their image, so each starts from a new copy of the input.
		Image4f dithered = image, plain = image;
		toNonLinearSpace(tm, scratch, false, true, dithered, false, &bitmaps[r]);
		toNonLinearSpace(tm, scratch, false, false, plain, false, nullptr);
		for(size_t i = 0; i < image.numPixels(); ++i)
			for(int k = 0; k < 3; ++k)
				ASSERT_NEAR(dithered.getPixelData()[i].x[k], plain.getPixelData()[i].x[k], 0.5f / 255 + 1e-6f);
	}
	EXPECT_EQ(std::memcmp(bitmaps[0].getData(), bitmaps[1].getData(), bitmaps[0].numBytes()), 0);
	EXPECT_EQ(std::memcmp(bitmaps[0].getData(), bitmaps[2].getData(), bitmaps[0].numBytes()), 0);
}


// The same picture with 0, 1 and 8 runner threads and on a second call with one scratch.
TEST(ImagingPipelineTest, ThreadCountAndScratchReuseDoNotChangeThePicture)
{
	for(auto path : { PipelineScratch::ForcedPath::Tiled, PipelineScratch::ForcedPath::WholeImage })
	{
		Call call;
		call.image_w = 150;
		call.image_h = 70;
		call.ss = 2;
		call.margin = 2;
		// Two weighted layers, white balance and a red curve are switched on together, so that
		// several stages take part in the bitwise comparison.
		call.weights = { Colour3f(1.f), Colour3f(0.5f, 2.f, 1.f) };
		call.settings->tone_mapper = new LinearToneMapper(1.f);
		call.settings->white_balance_converter = new ColourSpaceConverter(0.34567, 0.3585, 0.31273, 0.32902);
		call.settings->red_curve = new SplineFloat({ 0.f, 0.5f, 1.f }, { 0.f, 0.7f, 1.f });
		TestBuffers buf((150 + 4) * 2, (70 + 4) * 2, 2);
		PCG32 rng(11);
		for(size_t i = 0; i < buf.rc.frontData.size(); ++i)
			buf.rc.frontData[i] = rng.unitRandom();

		Image4f reference;
		// The 0 has to come first: its picture becomes the reference for the other two counts.
		const size_t threads[3] = { 0, 1, 8 };
		for(size_t t : threads)
		{
			Veltra::TaskManager tm(t);
			PipelineScratch scratch;
			scratch.forced_path = path;
			Image4f first, second;
			call.run(scratch, buf.rc, first, tm);
			// Runs on the buffers and tasks the first call left in the scratch; stale contents
			// would show up as a difference.
			call.run(scratch, buf.rc, second, tm);
			EXPECT_TRUE(imagesIdentical(first, second)) << t;
			if(t == 0)
				reference = first;
			else
				EXPECT_TRUE(imagesIdentical(first, reference)) << t;
		}
	}
}


// With zero width there is nothing to cut into tiles, even though the margins still give a
// non-empty buffer.
TEST(ImagingPipelineTest, EmptyOutputRunsNoTileTask)
{
	Veltra::TaskManager tm(4);
	Call call;
	call.image_w = 0;
	call.image_h = 5;
	call.margin = 1;
	call.ss = 2;
	call.settings->light_map_baking_ob_uid = 0;
	call.settings->tone_mapper = new LinearToneMapper(1.f);
	// (0 + 2) * 2 = 4 by (5 + 2) * 2 = 14 buffer pixels.
	TestBuffers buf(4, 14, 1);
	PipelineScratch scratch;
	Image4f out;
	call.run(scratch, buf.rc, out, tm);
	EXPECT_TRUE(scratch.tile_tasks.empty());
	EXPECT_EQ(out.getWidth(), 0u);
	EXPECT_FALSE(call.squared); // linear mapper: not squared
}


// Denoising takes the whole-image path and lets go of the buffer lock before it runs.
TEST(ImagingPipelineTest, LockReleasedOnlyWhenDenoising)
{
	Veltra::TaskManager tm(1);
	for(bool denoise : { false, true })
	{
		MasterBuffer master;
		// Declared after master and so destroyed before it, which lets the holder refer to master
		// for its whole life.
		MasterBufferLockHolder holder(master);
		Call call;
		call.image_w = 6;
		call.image_h = 4;
		call.margin = 1;
		// Denoising is permitted in both rounds; settings->denoise alone decides whether it
		// happens.
		call.allow_denoise = true;
		call.settings->denoise = denoise;
		call.lock = &holder;
		TestBuffers buf(8, 6, 1);
		buf.fillLayer(0, 0.5f, 0.5f, 0.5f);
		PipelineScratch scratch;
		Image4f out;
		call.run(scratch, buf.rc, out, tm);
		// Without denoising the pipeline returns with the lock still held, and giving it up is
		// left to the holder's owner.
		EXPECT_EQ(holder.held, !denoise);
		EXPECT_EQ(scratch.tile_tasks.empty(), denoise); // the denoising path sums the whole buffer
		EXPECT_EQ(scratch.sum_tasks.empty(), !denoise);
		EXPECT_EQ(out.getWidth(), 6u);
		// The buffer is a constant 0.5, which denoising and the default tone mapping must leave as
		// it is, up to the last pixel of the 6 by 4 picture.
		EXPECT_FLOAT_EQ(out.getPixel(5, 3).x[1], 0.5f);
	}
}
