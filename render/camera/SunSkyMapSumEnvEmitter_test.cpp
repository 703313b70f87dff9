#include "render/camera/SunSkyMapSumEnvEmitter.h"

#include "render/camera/IsotropicEnvEmitter.h"
#include "render/camera/MapEnvEmitter.h"
#include "render/camera/SkyDataTestUtils.h"
#include "render/camera/SkyModel2.h"
#include "render/geometry/PathSampler.h"
#include "render/spectral/SpectrumKinds.h"
#include "render/spectral/TexCoordGenerator.h"
#include "render/spectral/WavelengthInfo.h"
#include "graphics/ImageMap.h"
#include "sdk/Rotation.h"
#include "core/ChiSquareTestUtils.h"
#include "core/PCG32.h"
#include "core/PrintOutput.h"
#include "core/SobolDirectionNumbers.h"
#include "core/TaskManager.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

const double PI = 3.14159265358979;

Vec4f dirFromAngles(double phi, double theta)
{
	return Vec4f((float)(std::cos(phi) * std::sin(theta)), (float)(std::sin(phi) * std::sin(theta)), (float)std::cos(theta), 0);
}

bool near(float expected, float actual, float rel)
{
	return std::fabs(expected - actual) <= rel * std::fabs(expected) + 1e-7f;
}

// A 32 x 16 float map, brighter in one corner region, in layer `layer`.
Reference<EnvEmitter> makeMap(int32_t layer)
{
	Reference<ImageMapFloat> map = new ImageMapFloat(32, 16, 3);
	for(size_t y = 0; y < 16; ++y)
		for(size_t x = 0; x < 32; ++x)
			for(size_t c = 0; c < 3; ++c)
				map->getPixel(x, y)[c] = (x < 6 && y > 9) ? 8.f : 0.3f + 0.02f * (float)(x + y + c);
	const double identity[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
	Reference<TexCoordGenerator> gen = new SphericalTexCoordGenerator(Veltra::MatrixRotation(identity));
	return new MapEnvEmitter(new UniformSpectrum(1.f), TextureSampler(map, gen, 0.f, 1.f, 0.f, 0, 1.f), layer);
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
const Vec4f NORMAL(0.36f, -0.48f, 0.8f, 0); // unit


class SunSkyMapSumTest : public ::testing::Test
{
public:
	static void SetUpTestSuite()
	{
		SobolDirectionNumbers::loadGlobal(".");
		dir = new TestUtils::TempDir();
		SkyDataTest::writeSkyFiles(dir->path(), { 22, 23 });
	}
	static void TearDownTestSuite() { delete dir; }

	// A captured sky (sky layer 1, sun layer 3; no cell centre of its importance grid in the
	// sun's disk) plus a map in layer map_layer, built.
	static Reference<SunSkyMapSumEnvEmitter> makeSum(float sun_sky_weight, float other_weight, int32_t map_layer = 2)
	{
		Reference<EnvEmitter> sky = new SkyModel2(dir->path(), dirFromAngles(2.03, 0.71), 1, 3);
		Reference<SunSkyMapSumEnvEmitter> sum = new SunSkyMapSumEnvEmitter(sky, makeMap(map_layer), sun_sky_weight, other_weight);
		Veltra::TaskManager task_manager(3);
		BufferedPrintOutput print_output;
		sum->build(print_output, task_manager);
		return sum;
	}

	static TestUtils::TempDir* dir;
};

TestUtils::TempDir* SunSkyMapSumTest::dir = nullptr;

} // namespace


// Radiance is the weighted sum of both parts in the sun-and-sky part's layer; the pdfs are the
// parts' pdfs weighted by their sampling probabilities; the layer queries cover both parts but
// report no separate sun.
TEST_F(SunSkyMapSumTest, EvaluateIsTheWeightedSum)
{
	Reference<SunSkyMapSumEnvEmitter> sum = makeSum(0.7f, 1.3f, 5);
	EXPECT_EQ(EnvEmitter::SunSkyMapSumEnvEmitterType, sum->type_id);
	EXPECT_FALSE(sum->hasSun());
	EXPECT_EQ(0, sum->getSunLayerIndex());
	EXPECT_EQ(0, sum->getSkyLayerIndex());
	EXPECT_EQ(5, sum->getMaxLayerIndex());
	EXPECT_EQ(3, makeSum(1, 1, 2)->getMaxLayerIndex());
	const Vec4f s = sum->sun_sky->getSunDir();
	EXPECT_EQ(0.f, dot3(sum->getSunDir() - s, sum->getSunDir() - s));

	const WavelengthInfo wl(0.52f);
	PCG32 rng(5);
	std::vector<Vec4f> dirs = { s };
	for(int i = 0; i < 50; ++i)
		dirs.push_back(dirFromAngles(2 * PI * rng.unitRandom(), std::acos(1 - 2 * rng.unitRandom())));
	for(const NormalCase& c : NORMAL_CASES)
		for(const Vec4f& d : dirs)
		{
			SCOPED_TRACE(c.name);
			const Vec4f* normal = c.has_normal ? &NORMAL : nullptr;
			EnvEmitterEvalResult r, a, b;
			sum->evaluate(d, wl, normal, c.two_sided, true, r);
			sum->sun_sky->evaluate(d, wl, normal, c.two_sided, true, a);
			sum->other->evaluate(d, wl, normal, c.two_sided, true, b);
			for(int k = 0; k < 8; ++k)
				EXPECT_PRED3(near, 0.7f * a.radiance[k] + 1.3f * b.radiance[k], r.radiance[k], 1e-6f);
			EXPECT_PRED3(near, 0.5f * (a.pdf + b.pdf), r.pdf, 1e-6f);
			EXPECT_PRED3(near, 0.5f * (a.pdf_no_normal + b.pdf_no_normal), r.pdf_no_normal, 1e-6f);
			EXPECT_EQ(a.layer, r.layer);
			EXPECT_EQ(dot3(d, s) >= 0.9999892f ? 3 : 1, r.layer);
		}
}


// The weights decide which part is sampled: both when both weigh, else only the one that does;
// a part weighted 0 still adds its (zero) term and its layer to the other's samples.
TEST_F(SunSkyMapSumTest, WeightsChooseThePartsSampled)
{
	struct Case
	{
		float sun_sky_weight, other_weight;
		float sun_sky_prob;
	};
	const Case cases[] = { { 1, 1, 0.5f }, { 2, 0.5f, 0.5f }, { 0, 1, 0 }, { 1, 0, 1 }, { 0, 0, 0 } };
	const WavelengthInfo wl(0.12f);
	for(const Case& c : cases)
	{
		SCOPED_TRACE(::testing::Message() << c.sun_sky_weight << ", " << c.other_weight);
		Reference<SunSkyMapSumEnvEmitter> sum = makeSum(c.sun_sky_weight, c.other_weight);
		EXPECT_EQ(c.sun_sky_prob, sum->sun_sky_prob);
		EXPECT_EQ(1 - c.sun_sky_prob, sum->other_prob);

		const int N = 4000;
		int from_sky = 0;
		PCG32 rng(99);
		const float none = 0;
		for(int i = 0; i < N; ++i)
		{
			PathSampler sampler(&none, 0, &rng);
			EnvEmitterSample smp;
			ASSERT_TRUE(sum->sampleDirection(sampler, wl, nullptr, false, smp));
			EnvEmitterEvalResult a, b;
			sum->sun_sky->evaluate(smp.dir, wl, nullptr, false, true, a);
			sum->other->evaluate(smp.dir, wl, nullptr, false, true, b);
			if(smp.emitter_type == EnvEmitter::SkyModel2Type)
				++from_sky;
			else
				ASSERT_EQ(EnvEmitter::MapEnvEmitterType, smp.emitter_type);
			for(int k = 0; k < 8; ++k)
				// The map reads its radiance at the sampled coordinates, evaluate from the direction.
				ASSERT_PRED3(near, c.sun_sky_weight * a.radiance[k] + c.other_weight * b.radiance[k], smp.radiance[k], 1e-3f);
			ASSERT_EQ(a.layer, smp.layer);
		}
		EXPECT_NEAR(c.sun_sky_prob, (double)from_sky / N, 0.03);
	}
}


// With both parts sampled: each sample's pdfs equal evaluate's, directions follow the mixture
// pdf (chi-square over the map's cells and the sun's disk), and pdfForNormal of samples of
// either part equals evaluate's pdf for that normal, the map's samples included (whose pdf
// without normal the map emitter turns into its pdf for the normal).
TEST_F(SunSkyMapSumTest, SamplingFollowsTheMixturePdf)
{
	Reference<SunSkyMapSumEnvEmitter> sum = makeSum(1.f, 1.f);
	const Vec4f s = sum->getSunDir();
	const WavelengthInfo wl(0.81f);
	const int W = 256, H = 128, BW = 32, BH = 16;
	for(const NormalCase& c : NORMAL_CASES)
	{
		SCOPED_TRACE(c.name);
		const Vec4f* normal = c.has_normal ? &NORMAL : nullptr;
		const double sun_share = 0.5 * static_cast<const SkyModel2&>(*sum->sun_sky).sunChoiceProbability(normal, c.two_sided);

		std::vector<double> expected(BW * BH + 1, 0.0);
		double total = sun_share;
		for(int y = 0; y < H; ++y)
			for(int x = 0; x < W; ++x)
			{
				const double u = (x + 0.5) / W, v = (y + 0.5) / H;
				EnvEmitterEvalResult r;
				sum->evaluate(dirFromAngles((1 - u) * 2 * PI, v * PI), wl, normal, c.two_sided, true, r);
				const double prob = r.pdf * 2 * PI * PI * std::sin(v * PI) / (W * H);
				expected[(x * BW / W) + BW * (y * BH / H)] += prob;
				total += prob;
			}
		EXPECT_NEAR(1.0, total, 2e-3);

		const int N = 200000;
		std::vector<double> observed(BW * BH + 1, 0.0);
		PCG32 rng(4321);
		const float none = 0;
		int pdf_mismatches = 0, for_normal_mismatches = 0;
		for(int i = 0; i < N; ++i)
		{
			PathSampler sampler(&none, 0, &rng);
			EnvEmitterSample smp;
			ASSERT_TRUE(sum->sampleDirection(sampler, wl, normal, c.two_sided, smp));
			if(dot3(smp.dir, s) >= 0.9999892f)
				observed[BW * BH] += 1;
			else
			{
				observed[SkyDataTest::latLongCell(smp.dir, BW, BH)] += 1;
			}

			EnvEmitterEvalResult r;
			sum->evaluate(smp.dir, wl, normal, c.two_sided, true, r);
			if(!near(r.pdf, smp.pdf, 1e-3f) || !near(r.pdf_no_normal, smp.pdf_no_normal, 1e-3f))
				++pdf_mismatches;
			for(const bool two_sided : { false, true })
			{
				EnvEmitterEvalResult rn;
				sum->evaluate(smp.dir, wl, &NORMAL, two_sided, true, rn);
				if(!near(rn.pdf, sum->pdfForNormal(NORMAL, two_sided, smp), 1e-3f))
					++for_normal_mismatches;
			}
		}
		EXPECT_LT(pdf_mismatches, N / 1000);
		EXPECT_LT(for_normal_mismatches, N / 500);

		expected[BW * BH] = sun_share;
		for(double& e : expected)
			e *= N / total;
		EXPECT_GT(TestUtils::chiSquarePValue(observed, expected), 1e-3);
	}
}
