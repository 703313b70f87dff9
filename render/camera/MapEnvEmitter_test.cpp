/*
 * Checks MapEnvEmitter against values worked out independently of it. Small maps are generated
 * from a function of column, row and channel, wrapped in an emitter whose base emission is 1 and
 * whose layer is 2, and usually built before use. The sampling tests then compare three views of
 * one density: the pdf stored in a sample, the pdf evaluate finds for its direction, and the
 * histogram of the directions drawn. The remaining tests cover map resizing, spectral bins,
 * refused input, rotation and concurrent use. Random generators have fixed seeds, so results
 * repeat from run to run.
 */
#include "render/camera/MapEnvEmitter.h"

#include "render/geometry/PathSampler.h"
#include "render/spectral/SpectrumKinds.h"
#include "render/spectral/TexCoordGenerator.h"
#include "render/spectral/WavelengthInfo.h"
#include "graphics/ImageMap.h"
#include "sdk/Rotation.h"
#include "core/Array2D.h"
#include "core/ChiSquareTestUtils.h"
#include "core/PCG32.h"
#include "core/PrintOutput.h"
#include "core/TaskManager.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace
{

const double PI = 3.14159265358979;

typedef std::function<float(size_t x, size_t y, size_t c)> TexelFunction;

Reference<ImageMapFloat> makeFloatMap(size_t W, size_t H, size_t N, const TexelFunction& f)
{
	Reference<ImageMapFloat> map = new ImageMapFloat(W, H, N);
	for(size_t y = 0; y < H; ++y)
		for(size_t x = 0; x < W; ++x)
			for(size_t c = 0; c < N; ++c)
				map->getPixel(x, y)[c] = f(x, y, c);
	return map;
}

const double IDENTITY[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
// A turn of 90 degrees about x followed by 30 degrees about z: no axis stays put.
const double TILTED[9] = { 0.8660254, 0, 0.5, 0.5, 0, -0.8660254, 0, 1, 0 };

// An emitter over the map with base emission 1, before build.
Reference<MapEnvEmitter> makeEmitter(const Reference<Map2D>& map, const double* rotation = IDENTITY, float exponent = 1.f)
{
	Reference<TexCoordGenerator> gen = new SphericalTexCoordGenerator(Veltra::MatrixRotation(rotation));
	TextureSampler texture(map, gen, 0.f, 1.f, 0.f, 0, exponent);
	return new MapEnvEmitter(new UniformSpectrum(1.f), texture, 2);
}

Reference<MapEnvEmitter> makeBuiltEmitter(const Reference<Map2D>& map, const double* rotation = IDENTITY)
{
	Reference<MapEnvEmitter> emitter = makeEmitter(map, rotation);
	Veltra::TaskManager task_manager(3);
	BufferedPrintOutput print_output;
	emitter->build(print_output, task_manager);
	return emitter;
}

// Builds a 16 x 8 map with one channel per name and returns the constructor's exception text, or
// TestUtils::no_exception when the names are accepted.
std::string constructionError(const std::vector<std::string>& names)
{
	Reference<ImageMapFloat> map = makeFloatMap(16, 8, names.size(), [](size_t, size_t, size_t) { return 1.f; });
	map->channel_names = names;
	return TestUtils::messageOf<Veltra::Exception>([&] { makeEmitter(map); });
}

// Inverse of the azimuth and polar angle used by the emitter: phi = 0, theta = pi / 2 gives +x,
// and theta = 0 gives +z.
Vec4f dirFromAngles(double phi, double theta)
{
	return Vec4f((float)(std::cos(phi) * std::sin(theta)), (float)(std::sin(phi) * std::sin(theta)), (float)std::cos(theta), 0);
}

// Map coordinates of a map-frame direction.
void mapCoords(const Vec4f& l, double& u, double& v)
{
	// Worked out in double, apart from the emitter's own code. For l = +y, phi is pi / 2, so u =
	// 0.75 and v = 0.5; phi = 0 gives u = 1, which callers must clamp to the last column.
	double phi = std::atan2((double)l.y, (double)l.x);
	if(phi < 0)
		phi += 2 * PI;
	u = 1 - phi / (2 * PI);
	v = std::acos(std::max(-1.0, std::min(1.0, (double)l.z))) / PI;
}

struct NormalCase
{
	const char* name;
	bool has_normal;
	bool two_sided;
};

const NormalCase NORMAL_CASES[] = {
	{ "no normal", false, false },
	{ "one-sided", true, false },
	{ "two-sided", true, true },
};

// Maps the sampling tests run over; W x H a multiple of 16 x 8 unless noted.
struct MapCase
{
	const char* name;
	std::function<Reference<Map2D>()> make;
	const double* rotation;
};

// make is a function, so a map is created only when its case runs. The cases cover a constant map,
// one texel 2000 times brighter than the rest, a rotated frame, a map that build has to resize,
// and a spectral map.
std::vector<MapCase> mapCases()
{
	return {
		{ "constant", [] { return Reference<Map2D>(makeFloatMap(32, 16, 3, [](size_t, size_t, size_t) { return 0.7f; })); }, IDENTITY },
		{ "bright texel", [] { return Reference<Map2D>(makeFloatMap(32, 16, 3, [](size_t x, size_t y, size_t) { return (x == 9 && y == 5) ? 400.f : 0.2f; })); }, IDENTITY },
		{ "gradient, rotated", [] { return Reference<Map2D>(makeFloatMap(32, 16, 3, [](size_t x, size_t y, size_t c) { return 0.05f + 0.1f * x + 0.3f * y + 0.2f * c; })); }, TILTED },
		{ "100 x 60, resampled", [] { return Reference<Map2D>(makeFloatMap(100, 60, 3, [](size_t x, size_t y, size_t) { return 1.f + std::sin(0.2f * x) * std::cos(0.15f * y); })); }, IDENTITY },
		{ "spectral", [] {
			// Channel 1 grows from 0 across the map, while channels 0 and 2 are lit in the first
			// eight columns only, so the lit area differs between wavelengths.
			Reference<ImageMapFloat> m = makeFloatMap(32, 16, 3, [](size_t x, size_t y, size_t c) { return c == 1 ? 0.1f * (x + y) : (x < 8 ? 2.f : 0.f); });
			m->channel_names = { "wavelength400", "wavelength500", "wavelength600" };
			return Reference<Map2D>(m); }, IDENTITY },
	};
}

const Vec4f NORMAL(0.36f, -0.48f, 0.8f, 0); // unit

} // namespace


// Sizes are rounded up, never down: 100 becomes 112 = 7 x 16, 50 becomes 56 = 7 x 8 and 60 becomes
// 64 = 8 x 8.
TEST(MapEnvEmitterTest, MapIsResampledToWholeTilesOnly)
{
	struct Case { size_t W, H, expect_W, expect_H; };
	for(const Case& c : { Case{ 100, 50, 112, 56 }, Case{ 64, 32, 64, 32 }, Case{ 100, 60, 112, 64 } })
	{
		SCOPED_TRACE(::testing::Message() << c.W << " x " << c.H);
		Reference<Map2D> map = makeFloatMap(c.W, c.H, 3, [&](size_t x, size_t y, size_t ch) { return 0.2f + (float)x / c.W + 0.5f * (float)y / c.H + 0.1f * ch; });
		Reference<MapEnvEmitter> emitter = makeBuiltEmitter(map);
		EXPECT_EQ(c.expect_W, emitter->texture.map->mapWidth());
		EXPECT_EQ(c.expect_H, emitter->texture.map->mapHeight());
		EXPECT_EQ(c.expect_W == c.W, emitter->texture.map.getPointer() == map.getPointer());
		EXPECT_EQ(c.expect_W, emitter->gpu_distribution.rows[0].size());
		EXPECT_EQ(c.expect_H, emitter->gpu_distribution.rows.size());

		// The resampled map keeps the mean colour.
		for(size_t ch = 0; ch < 3; ++ch)
		{
			const ImageMapFloat& before = static_cast<const ImageMapFloat&>(*map);
			const ImageMapFloat& after = static_cast<const ImageMapFloat&>(*emitter->texture.map);
			double a = 0, b = 0;
			for(size_t y = 0; y < before.height; ++y)
				for(size_t x = 0; x < before.width; ++x)
					a += before.getPixel(x, y)[ch];
			for(size_t y = 0; y < after.height; ++y)
				for(size_t x = 0; x < after.width; ++x)
					b += after.getPixel(x, y)[ch];
			a /= (double)(before.width * before.height);
			b /= (double)(after.width * after.height);
			EXPECT_NEAR(a, b, 0.01 * a);
		}
	}
}


TEST(MapEnvEmitterTest, ByteMapIsResampledAsLinearFloat)
{
	Reference<ImageMapUInt8> map = new ImageMapUInt8(20, 10, 1);
	for(size_t i = 0; i < 200; ++i)
		map->getData()[i] = 128;
	// With gamma 2, byte 128 is (128 / 255)^2, about 0.252, in linear light. Going from 20 x 10
	// grey to 32 x 16 float must give that value in three channels.
	map->setGamma(2.f);
	Reference<MapEnvEmitter> emitter = makeBuiltEmitter(map);
	const ImageMapFloat* resized = dynamic_cast<const ImageMapFloat*>(emitter->texture.map.getPointer());
	ASSERT_TRUE(resized != nullptr);
	ASSERT_EQ(3u, resized->num_channels);
	EXPECT_EQ(32u, resized->width);
	EXPECT_EQ(16u, resized->height);
	const float expected = (128.f / 255.f) * (128.f / 255.f);
	for(size_t c = 0; c < 3; ++c)
		EXPECT_NEAR(expected, resized->getPixel(7, 3)[c], 1e-5f);
}


TEST(MapEnvEmitterTest, SpectralChannelsAreBinsWithoutInterpolation)
{
	// Channel values 1, 2, 3 everywhere.
	Reference<ImageMapFloat> map = makeFloatMap(16, 8, 3, [](size_t, size_t, size_t c) { return (float)(c + 1); });
	map->channel_names = { "wavelength400", "wavelength500", "wavelength600" };
	Reference<MapEnvEmitter> emitter = makeBuiltEmitter(map);
	ASSERT_TRUE(emitter->spectral);
	EXPECT_EQ(400.f, emitter->first_wavelength);
	EXPECT_FLOAT_EQ(0.01f, emitter->inv_bin_width);
	EXPECT_EQ(3, emitter->num_bins);

	WavelengthInfo wl(0.3f);
	// With bins starting at 400, 500 and 600 nm, 450 gives 0.5 and value 1, 599.9 gives 1.999 and
	// value 2, 650 gives 2.5 and value 3. The last bin ends below 700, so 700 and 399 read 0.
	wl.wavelengths = SpectralVector(450.f, 650.f, 700.f, 399.f, 400.f, 599.9f, 500.f, 550.f);
	const float expected[8] = { 1, 3, 0, 0, 1, 2, 2, 2 };
	EnvEmitterEvalResult r;
	emitter->evaluate(normalise(Vec4f(0.3f, 0.4f, 0.2f, 0)), wl, nullptr, false, true, r);
	for(int i = 0; i < 8; ++i)
		EXPECT_EQ(expected[i], r.radiance[i]) << "at " << wl.wavelengths[i] << " nm";

	// '_' is the decimal point; names that do not begin with "wavelength" are read whole.
	Reference<ImageMapFloat> decimal = makeFloatMap(16, 8, 2, [](size_t, size_t, size_t) { return 1.f; });
	decimal->channel_names = { "wavelength550_5", "700" };
	// The bin width is 700 - 550.5 = 149.5 nm. The first name makes the map spectral, so the
	// second needs no prefix.
	Reference<MapEnvEmitter> e2 = makeEmitter(decimal);
	EXPECT_EQ(550.5f, e2->first_wavelength);
	EXPECT_FLOAT_EQ(1.f / 149.5f, e2->inv_bin_width);

	// Channel names that are not wavelengths make an ordinary colour map.
	Reference<ImageMapFloat> rgb = makeFloatMap(16, 8, 3, [](size_t, size_t, size_t) { return 1.f; });
	rgb->channel_names = { "R", "G", "B" };
	EXPECT_FALSE(makeEmitter(rgb)->spectral);
}


TEST(MapEnvEmitterTest, BadSpectralChannelNamesAreRefused)
{
	// 129 channels are one more than allowed; dropping the last one afterwards leaves exactly 128,
	// which must be accepted.
	std::vector<std::string> many;
	for(int i = 0; i < 129; ++i)
		many.push_back("wavelength" + std::to_string(400 + i));

	struct Case { std::vector<std::string> names; std::string message; };
	// The third case fails on a middle channel, though only the end wavelengths enter the bin
	// width: every name is parsed.
	const Case cases[] = {
		{ { "wavelength500" }, "Invalid number of wavelength bins for spectral env map, must be at least 2." },
		{ many, "Invalid number of wavelength bins for spectral env map, must be <= 128" },
		{ { "wavelength400", "wavelengthabc", "wavelength600" },
			"Error while trying to parse spectral env map channel name: Failed to convert 'abc' to a float." },
		{ { "wavelength500", "wavelength500" },
			"Invalid wavelengths for spectral env map: the last channel 'wavelength500' must name a longer wavelength than the first channel 'wavelength500'." },
		{ { "wavelength600", "wavelength550", "wavelength500" },
			"Invalid wavelengths for spectral env map: the last channel 'wavelength500' must name a longer wavelength than the first channel 'wavelength600'." },
	};
	for(const Case& c : cases)
		EXPECT_EQ(c.message, constructionError(c.names)) << c.names.size() << " channels";

	many.pop_back();
	EXPECT_EQ(TestUtils::no_exception, constructionError(many));
}


TEST(MapEnvEmitterTest, AllChannelsSampledBilinearlyLikeOneChannel)
{
	// Five channels: one four-wide step and a remainder.
	Reference<ImageMapFloat> map = makeFloatMap(7, 5, 5, [](size_t x, size_t y, size_t c) { return (float)(x * 13 + y * 7 + c * 3 % 5) + 0.25f * c; });
	// Negative, positive and beyond-1 coordinates make both lookups wrap. sampleChannelTiled is
	// the reference, with a small tolerance for rounding.
	const float coords[][2] = { { 0.1f, -0.3f }, { 0.93f, -0.97f }, { -0.42f, 0.61f }, { 2.5f, 0.05f } };
	for(const auto& st : coords)
	{
		float channels[5];
		sampleAllChannelsBilinear(*map, st[0], st[1], channels);
		for(size_t c = 0; c < 5; ++c)
			EXPECT_NEAR(map->sampleChannelTiled(st[0], st[1], c), channels[c], 1e-4f) << st[0] << ", " << st[1] << " channel " << c;
	}
}


TEST(MapEnvEmitterTest, PoleIsInfiniteAndAzimuthZeroIsOutsideTheTiles)
{
	Reference<MapEnvEmitter> emitter = makeBuiltEmitter(makeFloatMap(32, 16, 3, [](size_t x, size_t, size_t) { return 0.5f + 0.1f * x; }));
	const WavelengthInfo wl(0.5f);
	EnvEmitterEvalResult r;
	for(const Vec4f& pole : { Vec4f(0, 0, 1, 0), Vec4f(0, 0, -1, 0) })
	{
		// Density per solid angle grows as 1 / sin(theta), which has no finite value at a pole, so
		// infinity is the expected answer.
		emitter->evaluate(pole, wl, &NORMAL, false, true, r);
		EXPECT_EQ(std::numeric_limits<float>::infinity(), r.pdf);
		EXPECT_EQ(std::numeric_limits<float>::infinity(), r.pdf_no_normal);
	}
	// Here y is exactly 0 and so is the azimuth. The pdf is 0 although the radiance is not, so a
	// caller dividing by the pdf has to check it first.
	emitter->evaluate(normalise(Vec4f(1, 0, 0.3f, 0)), wl, nullptr, false, true, r);
	EXPECT_EQ(0.f, r.pdf);
	EXPECT_EQ(0.f, r.pdf_no_normal);
	EXPECT_GT(r.radiance[0], 0.f);
	// Either side of azimuth 0 lies in the first or the last column.
	for(const float y : { -1e-4f, 1e-4f })
	{
		// y = 1e-4 gives u just below 1, the last column; y = -1e-4 gives u just above 0, the
		// first.
		emitter->evaluate(normalise(Vec4f(1, y, 0.3f, 0)), wl, nullptr, false, true, r);
		EXPECT_GT(r.pdf, 0.f);
	}
	// Without want_pdf both pdfs are 0.
	emitter->evaluate(normalise(Vec4f(1, -1, 0.3f, 0)), wl, &NORMAL, false, false, r);
	EXPECT_EQ(0.f, r.pdf);
	EXPECT_EQ(0.f, r.pdf_no_normal);
}


TEST(MapEnvEmitterTest, NormalWeightedSamplingNeedsALitTileWithin106Degrees)
{
	// Light only in texel rows 1 to last_lit of a 32 x 32 map (tile rows of 4 texels); a cell
	// reads the row below it too.
	struct Case { size_t last_lit; bool two_sided; bool expect_success; };
	const Case cases[] = {
		{ 10, false, false }, // cells up to row 10: tile rows 0-2, centres at most 56 degrees from +z
		{ 14, false, true },  // tile row 3 (centre 11 degrees above the horizon): cos = -0.195 > -0.277
		{ 10, true, true },   // two-sided: every tile faces the normal
	};
	// The normal points away from the light, which sits around +z, so the angle limit alone
	// decides the one-sided cases.
	const Vec4f down(0, 0, -1, 0);
	for(const Case& c : cases)
	{
		SCOPED_TRACE(::testing::Message() << "last lit row " << c.last_lit << (c.two_sided ? ", two-sided" : ""));
		// Row 0 stays dark because lookups in the last row wrap round to it: light there would
		// also reach the bottom of the map, next to the normal.
		Reference<MapEnvEmitter> emitter = makeBuiltEmitter(makeFloatMap(32, 32, 3, [&](size_t, size_t y, size_t) { return (y >= 1 && y <= c.last_lit) ? 1.f : 0.f; }));
		PCG32 rng(7);
		const float none = 0;
		const WavelengthInfo wl(0.2f);
		int successes = 0;
		for(int i = 0; i < 200; ++i)
		{
			// rng outlives the sampler, so a pass continues the random sequence; making it inside
			// the loop would repeat one sample 200 times.
			PathSampler sampler(&none, 0, &rng);
			EnvEmitterSample s;
			if(emitter->sampleDirection(sampler, wl, &down, c.two_sided, s))
			{
				++successes;
				EXPECT_GT(s.pdf, 0.f);
				// A lit row 14 influences directions down to v = 15 / 32, and cos(15 pi / 32) =
				// 0.098, just above the bound.
				EXPECT_GT(s.dir.z, 0.09f); // on lit cells: above 15/32 of the way down
			}
		}
		EXPECT_EQ(c.expect_success ? 200 : 0, successes);
		// Without a normal it never fails.
		PathSampler sampler(&none, 0, &rng);
		EnvEmitterSample s;
		EXPECT_TRUE(emitter->sampleDirection(sampler, wl, nullptr, false, s));
	}
}


// For every map and normal case: the sample's pdfs equal evaluate's, pdfForNormal of a sample
// equals evaluate's pdf with that normal, directions pass a chi-square test against the pdf on
// the map's cells, and the pdf integrates to 1.
TEST(MapEnvEmitterTest, SamplingFollowsThePdf)
{
	const WavelengthInfo wl(0.61f);
	for(const MapCase& m : mapCases())
	{
		Reference<MapEnvEmitter> emitter = makeBuiltEmitter(m.make(), m.rotation);
		const size_t W = emitter->texture.map->mapWidth(), H = emitter->texture.map->mapHeight();

		for(const NormalCase& nc : NORMAL_CASES)
		{
			SCOPED_TRACE(::testing::Message() << m.name << ", " << nc.name);
			const Vec4f* normal = nc.has_normal ? &NORMAL : nullptr;

			// Density in map coordinates of each cell, from evaluate at the cell centre: the
			// pdf is constant over a cell in (u, v), with dw = 2 pi^2 sin(theta) du dv.
			std::vector<double> cell_prob(W * H);
			double total = 0;
			for(size_t y = 0; y < H; ++y)
				for(size_t x = 0; x < W; ++x)
				{
					const double u = (x + 0.5) / W, v = (y + 0.5) / H;
					// toWorldFrame cancels the rotation evaluate applies, so cell (x, y) is met
					// whatever the generator's matrix. Centres keep clear of cell edges, where the
					// pdf jumps.
					const Vec4f d = emitter->toWorldFrame(dirFromAngles((1 - u) * 2 * PI, v * PI));
					EnvEmitterEvalResult r;
					emitter->evaluate(d, wl, normal, nc.two_sided, true, r);
					// The solid angle of a cell is 2 pi^2 sin(theta) / (W H). As a check, a
					// uniform pdf of 1 / (4 pi) times 2 pi^2 times the mean sine 2 / pi gives 1.
					cell_prob[x + y * W] = r.pdf * 2 * PI * PI * std::sin(v * PI) / (double)(W * H);
					total += cell_prob[x + y * W];
				}
			EXPECT_NEAR(1.0, total, 1e-3);

			const int N = 100000;
			std::vector<double> observed(W * H, 0.0);
			PCG32 rng(1234);
			const float none = 0;
			int pdf_mismatches = 0, for_normal_mismatches = 0;
			for(int i = 0; i < N; ++i)
			{
				PathSampler sampler(&none, 0, &rng);
				EnvEmitterSample s;
				ASSERT_TRUE(emitter->sampleDirection(sampler, wl, normal, nc.two_sided, s));
				EXPECT_EQ(3, s.emitter_type);
				EXPECT_EQ(2, s.layer);
				EXPECT_NEAR(1.f, std::sqrt(dot3(s.dir, s.dir)), 1e-5f);

				double u, v;
				mapCoords(emitter->toMapFrame(s.dir), u, v);
				// u is 1 at azimuth 0 and v is 1 at -z, so the indices are clamped to stay in
				// range.
				const size_t x = std::min(W - 1, (size_t)(u * W)), y = std::min(H - 1, (size_t)(v * H));
				observed[x + y * W] += 1;

				// Rounding between the stored angles and the direction can move a sample
				// across a cell edge, where the pdf jumps: allow a few.
				EnvEmitterEvalResult r;
				emitter->evaluate(s.dir, wl, normal, nc.two_sided, true, r);
				if(std::fabs(r.pdf - s.pdf) > 1e-3f * s.pdf || std::fabs(r.pdf_no_normal - s.pdf_no_normal) > 1e-3f * s.pdf_no_normal)
					++pdf_mismatches;
				// Both settings are tried on the same sample, whatever normal it was drawn with:
				// pdfForNormal works from the stored angles and pdf_no_normal, while evaluate
				// starts again from the direction.
				for(const bool two_sided : { false, true })
				{
					EnvEmitterEvalResult rn;
					emitter->evaluate(s.dir, wl, &NORMAL, two_sided, true, rn);
					const float p = emitter->pdfForNormal(NORMAL, two_sided, s);
					if(std::fabs(p - rn.pdf) > 1e-3f * rn.pdf)
						++for_normal_mismatches;
				}
			}
			// The two limits are the same rate, 0.2 %: 200 of 100000 samples, and 400 of 200000
			// comparisons, as each sample is tested with two settings.
			EXPECT_LT(pdf_mismatches, N / 500);
			EXPECT_LT(for_normal_mismatches, N / 250);

			std::vector<double> expected(W * H);
			for(size_t k = 0; k < W * H; ++k)
				expected[k] = cell_prob[k] / total * N;
			EXPECT_GT(TestUtils::chiSquarePValue(observed, expected), 1e-3);
		}
	}
}


TEST(MapEnvEmitterTest, PdfForNormalOfAnotherEmittersSampleUsesItsDirection)
{
	Reference<MapEnvEmitter> emitter = makeBuiltEmitter(makeFloatMap(32, 16, 3, [](size_t x, size_t y, size_t) { return 0.1f + x * y; }), TILTED);
	EnvEmitterSample s;
	s.dir = normalise(Vec4f(0.2f, -0.7f, 0.4f, 0));
	// Only the direction and type are set. The type steers pdfForNormal away from the stored
	// angles, which this sample was never given.
	s.emitter_type = EnvEmitter::IsotropicEnvEmitterType;
	EnvEmitterEvalResult r;
	emitter->evaluate(s.dir, WavelengthInfo(0.1f), &NORMAL, true, true, r);
	EXPECT_GT(r.pdf, 0.f);
	// Exact equality holds because both calls run the same steps from the same direction.
	EXPECT_EQ(r.pdf, emitter->pdfForNormal(NORMAL, true, s));
}


TEST(MapEnvEmitterTest, ConstantMapIsAWhiteFurnace)
{
	Reference<MapEnvEmitter> emitter = makeBuiltEmitter(makeFloatMap(64, 32, 3, [](size_t, size_t, size_t) { return 0.8f; }), TILTED);
	const WavelengthInfo wl(0.45f);

	EnvEmitterEvalResult ref;
	// In a constant map one direction stands for the rest, so the pole serves as reference; no pdf
	// is requested, as it would be infinite there.
	emitter->evaluate(Vec4f(0, 0, 1, 0), wl, nullptr, false, false, ref);
	EXPECT_GT(ref.radiance[0], 0.f);
	PCG32 rng(99);
	for(int i = 0; i < 200; ++i)
	{
		// acos(1 - 2 u) spreads directions evenly over the sphere; a uniform polar angle would
		// crowd them at the poles.
		const Vec4f d = dirFromAngles(2 * PI * rng.unitRandom(), std::acos(1 - 2 * rng.unitRandom()));
		EnvEmitterEvalResult r;
		emitter->evaluate(d, wl, nullptr, false, false, r);
		for(int j = 0; j < 8; ++j)
			ASSERT_NEAR(ref.radiance[j], r.radiance[j], 1e-5f * ref.radiance[j]);
	}

	// E[L / pdf] = 4 pi L over the sphere; E[L max(cos, 0) / pdf] = pi L (irradiance) and
	// E[L |cos| / pdf] = 2 pi L with a normal.
	struct Case { const Vec4f* normal; bool two_sided; bool weigh_cosine; double integral; };
	// The second and third cases share the integral pi: sampling with or without the normal
	// changes the noise, not the mean.
	const Case cases[] = {
		{ nullptr, false, false, 4 * PI },
		{ nullptr, false, true, PI },
		{ &NORMAL, false, true, PI },
		{ &NORMAL, true, true, 2 * PI },
	};
	for(const Case& c : cases)
	{
		const int N = 200000;
		double sum = 0;
		const float none = 0;
		for(int i = 0; i < N; ++i)
		{
			PathSampler sampler(&none, 0, &rng);
			EnvEmitterSample s;
			ASSERT_TRUE(emitter->sampleDirection(sampler, wl, c.normal, c.two_sided, s));
			const float cosine = dot3(NORMAL, s.dir);
			const double weight = !c.weigh_cosine ? 1.0 : (c.two_sided ? std::fabs(cosine) : std::max(cosine, 0.f));
			// Averaging radiance times weight over pdf is the Monte Carlo estimate of the
			// integral. Without the cosine, a uniform pdf of 1 / (4 pi) would make each term 4 pi
			// L.
			sum += s.radiance[3] * weight / s.pdf;
		}
		EXPECT_NEAR(c.integral * ref.radiance[3], sum / N, 0.01 * c.integral * ref.radiance[3]) << (c.normal ? "normal" : "no normal") << (c.two_sided ? ", two-sided" : "");
	}
}


TEST(MapEnvEmitterTest, RotatingTheGeneratorRotatesTheMap)
{
	const TexelFunction bright = [](size_t x, size_t y, size_t) { return (x == 20 && y == 4) ? 100.f : 0.1f; };
	Reference<MapEnvEmitter> plain = makeBuiltEmitter(makeFloatMap(32, 16, 3, bright));
	Reference<MapEnvEmitter> rotated = makeBuiltEmitter(makeFloatMap(32, 16, 3, bright), TILTED);

	// M is the generator's matrix (row-major); world_to_map round-trips.
	PCG32 rng(5);
	for(int i = 0; i < 50; ++i)
	{
		const Vec4f d = dirFromAngles(2 * PI * rng.unitRandom(), std::acos(1 - 2 * rng.unitRandom()));
		const Vec4f l = rotated->toMapFrame(d);
		// TILTED is applied by rows here, so a transposed copy into world_to_map would fail.
		EXPECT_NEAR(TILTED[0] * d.x + TILTED[1] * d.y + TILTED[2] * d.z, l.x, 1e-6f);
		EXPECT_NEAR(TILTED[3] * d.x + TILTED[4] * d.y + TILTED[5] * d.z, l.y, 1e-6f);
		EXPECT_NEAR(TILTED[6] * d.x + TILTED[7] * d.y + TILTED[8] * d.z, l.z, 1e-6f);
		const Vec4f back = rotated->toWorldFrame(l);
		EXPECT_NEAR(d.x, back.x, 1e-6f);
		EXPECT_NEAR(d.y, back.y, 1e-6f);
		EXPECT_NEAR(d.z, back.z, 1e-6f);
		EXPECT_EQ(0.f, back.w);
	}

	// The bright texel (met exactly at its integer position): the rotated emitter shows it at
	// M^T l.
	const double u = 20.0 / 32, v = 4.0 / 16;
	const Vec4f l = dirFromAngles((1 - u) * 2 * PI, v * PI);
	const WavelengthInfo wl(0.7f);
	EnvEmitterEvalResult a, b;
	plain->evaluate(l, wl, &NORMAL, false, true, a);
	rotated->evaluate(rotated->toWorldFrame(l), wl, &NORMAL, false, true, b);
	EXPECT_GT(a.radiance[0], 50.f);
	EXPECT_NEAR(a.radiance[0], b.radiance[0], 1e-3f * a.radiance[0]);
	// The normal is the same world vector for both emitters and is not rotated with the map, so
	// a.pdf and b.pdf may differ; only the densities without the normal are comparable.
	EXPECT_NEAR(a.pdf_no_normal, b.pdf_no_normal, 1e-3f * a.pdf_no_normal);
	EnvEmitterEvalResult c;
	rotated->evaluate(l, wl, nullptr, false, true, c);
	EXPECT_LT(c.radiance[0], 1.f);

	// Samples cluster around the rotated bright direction.
	Vec4f mean(0, 0, 0, 0);
	const float none = 0;
	for(int i = 0; i < 2000; ++i)
	{
		PathSampler sampler(&none, 0, &rng);
		EnvEmitterSample s;
		ASSERT_TRUE(rotated->sampleDirection(sampler, wl, nullptr, false, s));
		mean = mean + s.dir;
	}
	// A dot product of 0.95 is about 18 degrees: the mean direction must lie that close to the
	// bright texel.
	EXPECT_GT(dot3(normalise(mean), rotated->toWorldFrame(l)), 0.95f);
}


TEST(MapEnvEmitterTest, ThreadsSamplingAtOnceGetTheSingleThreadAnswers)
{
	Reference<MapEnvEmitter> emitter = makeBuiltEmitter(makeFloatMap(48, 24, 3, [](size_t x, size_t y, size_t c) { return 0.1f + ((x * 7 + y * 3 + c) % 11); }), TILTED);
	const WavelengthInfo wl(0.33f);
	const int N = 2000;
	// Each run seeds its own generator with 42, so the runs share only the emitter and read-only
	// inputs; a difference would mean that concurrent queries disturb each other.
	auto run = [&](std::vector<float>& out) {
		PCG32 rng(42);
		const float none = 0;
		out.clear();
		for(int i = 0; i < N; ++i)
		{
			PathSampler sampler(&none, 0, &rng);
			EnvEmitterSample s;
			// The cycle of four passes is: no normal, two-sided, no normal, one-sided.
			const bool ok = emitter->sampleDirection(sampler, wl, (i % 2) ? &NORMAL : nullptr, (i % 4) == 1, s);
			EnvEmitterEvalResult r;
			emitter->evaluate(s.dir, wl, &NORMAL, false, true, r);
			out.insert(out.end(), { (float)ok, s.dir.x, s.dir.y, s.dir.z, s.pdf, s.pdf_no_normal, s.radiance[5], r.pdf, emitter->pdfForNormal(NORMAL, true, s) });
		}
	};
	std::vector<float> reference;
	run(reference);
	// Sized before the threads start, so no element moves while they run; each thread writes only
	// its own.
	std::vector<std::vector<float>> results(16);
	std::vector<std::thread> threads;
	// t is captured by value because the loop goes on changing it.
	for(int t = 0; t < 16; ++t)
		threads.emplace_back([&, t] { run(results[t]); });
	for(std::thread& t : threads)
		t.join();
	for(int t = 0; t < 16; ++t)
		EXPECT_TRUE(results[t] == reference) << "thread " << t;
}


TEST(MapEnvEmitterTest, BuildReportsProgressAndRefusesOtherGenerators)
{
	Reference<MapEnvEmitter> emitter = makeEmitter(makeFloatMap(16, 8, 3, [](size_t, size_t, size_t) { return 1.f; }));
	Veltra::TaskManager task_manager(0);
	BufferedPrintOutput print_output;
	emitter->build(print_output, task_manager);
	ASSERT_EQ(2u, print_output.lines.size());
	EXPECT_EQ("Processing Environment Map...", print_output.lines[0]);
	// Only the start of the line is fixed, since the time varies.
	EXPECT_EQ(0u, print_output.lines[1].find("Done.  Elapsed: "));
	EXPECT_EQ(2, emitter->getMaxLayerIndex());
	EXPECT_FALSE(emitter->hasSun());

	// A UV generator fails the cast in the constructor, so the error comes before build.
	Reference<TexCoordGenerator> uv = new UVTexCoordGenerator(1, 0, 0, 1, 0, 0);
	const TextureSampler texture(makeFloatMap(16, 8, 3, [](size_t, size_t, size_t) { return 1.f; }), uv, 0.f, 1.f, 0.f, 0, 1.f);
	EXPECT_EQ("Environment map texture must use spherical texture coordinates.",
		TestUtils::messageOf<Veltra::Exception>([&] { MapEnvEmitter e(new UniformSpectrum(1.f), texture, 0); }));
}
