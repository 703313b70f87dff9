#include "render/camera/SkyModel2.h"

#include "render/camera/SkyDataTestUtils.h"
#include "render/geometry/PathSampler.h"
#include "render/spectral/SpectralTables.h"
#include "render/spectral/WavelengthInfo.h"
#include "core/ChiSquareTestUtils.h"
#include "core/Exception.h"
#include "core/PCG32.h"
#include "core/PrintOutput.h"
#include "core/SobolDirectionNumbers.h"
#include "core/TaskManager.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using namespace SkyDataTest;

namespace
{

const double PI = 3.14159265358979;
const double SUN_RADIUS = 0.004645788;
const double SUN_SOLID_ANGLE = 2 * PI * (1 - std::cos(SUN_RADIUS));
const float ALBEDO = 0.21763764f;

Vec4f dirFromAngles(double phi, double theta)
{
	return Vec4f((float)(std::cos(phi) * std::sin(theta)), (float)(std::sin(phi) * std::sin(theta)), (float)std::cos(theta), 0);
}

// All lanes of a sample at stratum offset o: lane k reads bin 4k + trunc(4o).
WavelengthInfo atStratumOffset(float o) { return WavelengthInfo(o / 8); }

Reference<SkyModel2> built(Reference<SkyModel2> sky)
{
	Veltra::TaskManager task_manager(3);
	BufferedPrintOutput print_output;
	sky->build(print_output, task_manager);
	return sky;
}

bool near(float expected, float actual, float rel)
{
	return std::fabs(expected - actual) <= rel * std::fabs(expected) + 1e-6f;
}

// The probability of choosing the sun for a normal, from the sun's share: the cosine to the
// sun plus the sun's radius, at least 0.4 while positive.
double expectedSunChoice(double sun_prob, const Vec4f* n, bool two_sided, const Vec4f& s)
{
	if(!n)
		return sun_prob;
	const double c = dot3(*n, s);
	const double e = two_sided ? std::fabs(c) + SUN_RADIUS : std::max(c + SUN_RADIUS, 0.0);
	return e > 0 ? std::min(1.0, std::max(e, 0.4) * sun_prob) : 0.0;
}


class SkyModel2Test : public ::testing::Test
{
public:
	static void SetUpTestSuite()
	{
		SobolDirectionNumbers::loadGlobal(".");
		dir = new TestUtils::TempDir();
		writeSkyFiles(dir->path(), { 0, 1, 22, 23, 50, 51, 99 });
	}
	static void TearDownTestSuite() { delete dir; }

	static Reference<SkyModel2> sky(double theta_s, double phi_s, uint32_t sky_layer = 1, uint32_t sun_layer = 3, float albedo = ALBEDO)
	{
		return new SkyModel2(dir->path(), dirFromAngles(phi_s, theta_s), sky_layer, sun_layer, albedo);
	}

	static TestUtils::TempDir* dir;
};

TestUtils::TempDir* SkyModel2Test::dir = nullptr;

} // namespace


// The files bracketing the sun are read and interpolated linearly in the sun angle: at every
// grid point, for every bin and stratum group, the sky is (1 - f) file n + f file n2, the same
// on both sides of the sun's plane; so are the sun's disk and the ground, which the sun lights
// with |cos| of its zenith angle.
TEST_F(SkyModel2Test, GridPointsInterpolateTheBracketingFiles)
{
	struct Case
	{
		const char* name;
		double theta_s, phi_s;
		int n, n2;
	};
	const Case cases[] = {
		{ "zenith", 0.0, 0.0, 0, 1 },
		{ "high", 0.7, 2.0, 22, 23 },
		{ "one degree below the horizon", PI / 2 + PI / 180, -2.5, 50, 51 },
		{ "last file with itself", 0.995 * PI, 1.0, 99, 99 },
		{ "nadir", PI, 0.0, 99, 99 },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Reference<SkyModel2> model = sky(c.theta_s, c.phi_s);
		const Vec4f s = model->getSunDir();
		const double theta_s = std::acos((double)s.z);
		const double f = std::min(1.0, theta_s * 100 / PI - c.n);
		auto interp = [&](float a, float b) { return (float)((1 - f) * a + f * b); };
		EXPECT_EQ(40u, model->xres);
		EXPECT_EQ(32u, model->num_wavelengths);

		for(float o : { 0.1f, 0.3f, 0.6f, 0.9f })
		{
			const WavelengthInfo wl = atStratumOffset(o);
			const int group = (int)(4 * o);
			for(int x : { 0, 1, 7, 20, 38, 39 })
				for(int i : { 0, 1, 13, 38, 39 })
				{
					const double theta = x / 39.0 * PI / 2;
					const SpectralVector a = model->skyRadiance((float)(c.phi_s + i / 39.0 * PI), (float)theta, wl);
					const SpectralVector b = model->skyRadiance((float)(c.phi_s - i / 39.0 * PI), (float)theta, wl);
					for(int k = 0; k < 8; ++k)
					{
						const int bin = 4 * k + group;
						const float expected = interp(variedSky(c.n, x, i, bin), variedSky(c.n2, x, i, bin));
						EXPECT_PRED3(near, expected, a[k], 1e-4f) << x << " " << i << " " << bin;
						EXPECT_PRED3(near, expected, b[k], 1e-4f) << x << " " << i << " " << bin;
					}
				}

			for(int k = 0; k < 8; ++k)
			{
				const int bin = 4 * k + group;
				const float sun = interp(variedSun(c.n, bin), variedSun(c.n2, bin));
				const float ground = (float)(ALBEDO / PI * (interp(variedGround(c.n, bin), variedGround(c.n2, bin)) + sun * std::fabs(s.z) * SUN_SOLID_ANGLE));
				EXPECT_PRED3(near, ground, model->skyRadiance(0.3f, 2.5f, wl)[k], 1e-5f) << bin;
				EnvEmitterEvalResult r;
				model->evaluate(s, wl, nullptr, false, false, r);
				EXPECT_PRED3(near, sun, r.radiance[k], 1e-5f) << bin;
			}
		}
	}
}


// Mirror symmetry about the sun's vertical plane holds between grid points too.
TEST_F(SkyModel2Test, SkyIsMirrorSymmetricAboutTheSunsPlane)
{
	Reference<SkyModel2> model = sky(0.7, 2.0);
	const WavelengthInfo wl(0.43f);
	PCG32 rng(7);
	for(int t = 0; t < 200; ++t)
	{
		const double delta = rng.unitRandom() * PI, theta = rng.unitRandom() * 1.7;
		EnvEmitterEvalResult a, b;
		model->evaluate(dirFromAngles(2.0 + delta, theta), wl, nullptr, false, false, a);
		model->evaluate(dirFromAngles(2.0 - delta, theta), wl, nullptr, false, false, b);
		for(int k = 0; k < 8; ++k)
			EXPECT_PRED3(near, a.radiance[k], b.radiance[k], 1e-4f) << delta << " " << theta;
	}
}


// Below the horizon the ground blends in continuously over 0.1 rad: half way it is an even
// mix of the horizon sky and the ground, from pi/2 + 0.1001674 on pure ground. The ground's
// radiance scales with the albedo.
TEST_F(SkyModel2Test, GroundBlendIsContinuousAndEndsInPureGround)
{
	Reference<SkyModel2> model = sky(0.7, 2.0);
	Reference<SkyModel2> darker = sky(0.7, 2.0, 1, 3, 0.5f * ALBEDO);
	const WavelengthInfo wl(0.66f);
	for(float phi : { 2.0f, 3.5f, -0.4f })
	{
		const SpectralVector horizon = model->skyRadiance(phi, (float)(PI / 2), wl);
		const SpectralVector ground = model->skyRadiance(phi, 2.5f, wl);
		const SpectralVector half = model->skyRadiance(phi, (float)(PI / 2 + 0.0500837), wl);
		const SpectralVector end = model->skyRadiance(phi, 1.6709638f, wl);
		const SpectralVector dark_ground = darker->skyRadiance(phi, 2.5f, wl);
		for(int k = 0; k < 8; ++k)
		{
			EXPECT_GT(std::fabs(horizon[k] - ground[k]), 0.1f);
			EXPECT_PRED3(near, 0.5f * (horizon[k] + ground[k]), half[k], 1e-4f);
			EXPECT_EQ(ground[k], end[k]);
			EXPECT_PRED3(near, 0.5f * ground[k], dark_ground[k], 1e-5f);
		}

		// Steps of 1e-4 rad: the smootherstep's slope is at most 1.875 / 0.1 per radian.
		SpectralVector prev = model->skyRadiance(phi, (float)(PI / 2 - 0.01), wl);
		for(double theta = PI / 2 - 0.01; theta < PI / 2 + 0.12; theta += 1e-4)
		{
			const SpectralVector v = model->skyRadiance(phi, (float)theta, wl);
			for(int k = 0; k < 8; ++k)
				ASSERT_LT(std::fabs(v[k] - prev[k]), 0.002f * std::fabs(horizon[k] - ground[k]) + 1e-4f) << theta;
			prev = v;
		}
	}
}


// A constant sky L: ground irradiance pi L in every bin, and a luminance estimate of 2 pi times
// L's luminance (683 lm/W over lanes of 38.75 nm, averaged over the eight wavelength sets).
// The sun's share follows from the two luminances; a version-1 file gives no ground
// irradiance, leaving the ground lit by the sun alone.
TEST_F(SkyModel2Test, ConstantSkyIrradianceAndLuminance)
{
	const float L = 2.f, SUN = 1.5e5f;
	TestUtils::TempDir constant;
	writeSkyFiles(constant.path(), { 0, 1 }, [&](int, int, int, int) { return L; }, [&](int, int) { return SUN; });
	Reference<SkyModel2> model = new SkyModel2(constant.path(), Vec4f(0, 0, 1, 0), 0, 0);

	for(float e : model->computeGroundIrradiance())
		EXPECT_NEAR(PI * L, e, 1e-3 * PI * L);

	double Y_sum = 0; // over all 64 bins
	for(int c = 0; c < 64; ++c)
		Y_sum += XYZColourMatchingTable[c][1];
	const double sky_luminance = 2 * PI * 683 * 38.75e-9 * L * Y_sum / 8;
	EXPECT_NEAR(sky_luminance, model->estimateSkyLuminance(), 1e-3 * sky_luminance);

	built(model);
	double Y_set4 = 0;
	for(int k = 0; k < 8; ++k)
		Y_set4 += SpectralXYZWeights[4][k][1];
	const double sun_luminance = SUN_SOLID_ANGLE * 683 * 38.75e-9 * SUN * Y_set4;
	EXPECT_NEAR(sun_luminance / (sun_luminance + sky_luminance), model->sun_prob, 1e-3);
	EXPECT_GT(model->sun_prob, 0.3f);
	EXPECT_LT(model->sun_prob, 0.9f);

	TestUtils::TempDir old;
	for(int n : { 0, 1 })
		writeVersion1SkyFile(makeRecord(n, variedSky, variedSun, variedGround), skyFilePath(old.path(), n));
	Reference<SkyModel2> v1 = new SkyModel2(old.path(), Vec4f(0, 0, 1, 0), 0, 0);
	const WavelengthInfo wl = atStratumOffset(0.1f);
	for(int k = 0; k < 8; ++k)
	{
		EXPECT_EQ(0.f, v1->ground_irradiance[4 * k]);
		EXPECT_PRED3(near, (float)(ALBEDO / PI * variedSun(0, 4 * k) * SUN_SOLID_ANGLE), v1->skyRadiance(0, 3.f, wl)[k], 1e-5f);
	}
}


// Construction fails on the first bad file or header value, in the order the checks run.
TEST_F(SkyModel2Test, BadFilesFailInTheOrderOfTheChecks)
{
	typedef std::function<void(SkyDataFile& first, SkyDataFile& second)> Change;
	struct Case
	{
		const char* name;
		Change change;
		std::string message;
	};
	const Case cases[] = {
		{ "first xres", [](SkyDataFile& a, SkyDataFile& b) { a.xres = 64; b.yres = 3; }, "Unhandled xres: 64" },
		{ "first yres", [](SkyDataFile& a, SkyDataFile&) { a.yres = 41; }, "Unhandled yres: 41" },
		{ "first wavelengths", [](SkyDataFile& a, SkyDataFile& b) { a.num_wavelengths = 16; a.data.resize(100); b.xres = 2; },
			"Unhandled number of wavelengths: 16" },
		{ "first data", [](SkyDataFile& a, SkyDataFile& b) { a.data.resize(51199); b.num_wavelengths = 31; }, "Invalid data size" },
		{ "second data", [](SkyDataFile&, SkyDataFile& b) { b.data.resize(51201); b.xres = 2; }, "Invalid data size" },
		{ "second wavelengths", [](SkyDataFile&, SkyDataFile& b) { b.num_wavelengths = 31; b.sun.resize(31); b.ground.resize(31); b.xres = 1; },
			"Invalid num wavelengths" },
		{ "second xres", [](SkyDataFile&, SkyDataFile& b) { b.xres = 39; b.yres = 39; }, "Invalid xres" },
		{ "second yres", [](SkyDataFile&, SkyDataFile& b) { b.yres = 80; }, "Invalid yres" },
	};
	for(const Case& c : cases)
	{
		TestUtils::TempDir d;
		SkyDataFile first = makeRecord(0, variedSky, variedSun, variedGround), second = makeRecord(1, variedSky, variedSun, variedGround);
		c.change(first, second);
		writeVersion1SkyFile(first, skyFilePath(d.path(), 0));
		writeVersion1SkyFile(second, skyFilePath(d.path(), 1));
		EXPECT_EQ("Error while loading sky data: " + c.message,
			TestUtils::messageOf<Veltra::Exception>([&] { SkyModel2(d.path(), Vec4f(0, 0, 1, 0), 0, 0); })) << c.name;
	}

	// Sun at file 5's angle without the files.
	TestUtils::TempDir empty;
	EXPECT_EQ("Error while loading sky data: Failed to read file '" + empty.path() + "/data/skydata/skydata_5.sky'",
		TestUtils::messageOf<Veltra::Exception>([&] { SkyModel2(empty.path(), dirFromAngles(0, 5.5 * PI / 100), 0, 0); }));
}


// Layers and the sun: the sun's disk is in the sun layer and keeps its pdf without normal when
// no pdf is asked for; the sum of layers compares unsigned; a sun below the horizon is never
// sampled.
TEST_F(SkyModel2Test, LayersAndTheSunsShare)
{
	Reference<SkyModel2> model = built(sky(0.7, 2.0, 1, 3));
	EXPECT_TRUE(model->hasSun());
	EXPECT_EQ(3, model->getMaxLayerIndex());
	EXPECT_EQ(3, model->getSunLayerIndex());
	EXPECT_EQ(1, model->getSkyLayerIndex());
	EXPECT_EQ(7, sky(0.7, 2.0, 7, 2)->getMaxLayerIndex());
	EXPECT_EQ(EnvEmitter::SkyModel2Type, model->type_id);

	const WavelengthInfo wl(0.2f);
	EnvEmitterEvalResult r;
	model->evaluate(model->getSunDir(), wl, nullptr, false, false, r);
	EXPECT_EQ(3, r.layer);
	EXPECT_EQ(0.f, r.pdf);
	EXPECT_FLOAT_EQ(model->sun_prob * 14747.939f, r.pdf_no_normal);
	model->evaluate(dirFromAngles(0.5, 0.5), wl, nullptr, false, false, r);
	EXPECT_EQ(1, r.layer);
	EXPECT_EQ(0.f, r.pdf);
	EXPECT_EQ(0.f, r.pdf_no_normal);

	Reference<SkyModel2> low = built(sky(PI / 2 + PI / 180, 1.0));
	EXPECT_EQ(0.f, low->sun_prob);
	PCG32 rng(3);
	const float none = 0;
	for(int i = 0; i < 1000; ++i)
	{
		PathSampler sampler(&none, 0, &rng);
		EnvEmitterSample s;
		ASSERT_TRUE(low->sampleDirection(sampler, wl, nullptr, false, s));
		ASSERT_EQ(0, s.sampled_sun);
	}
}


// For no normal and for one- and two-sided normals facing the sun or away from it: the sun is
// chosen with its probability for the normal, each sample's pdfs equal evaluate's, the pdf
// integrates to 1, directions follow the pdf (chi-square over the sky and the sun's disk), and
// pdfForNormal of a sample equals evaluate's pdf for that normal.
TEST_F(SkyModel2Test, SamplingFollowsThePdf)
{
	// No cell centre of the importance grid lies in this sun's disk, where evaluate gives the
	// sun's density instead of the sky's.
	Reference<SkyModel2> model = built(sky(0.71, 2.03));
	const Vec4f s = model->getSunDir();
	const Vec4f towards = normalise(Vec4f(0.36f, -0.48f, 0.8f, 0) + s);
	const Vec4f away = normalise(Vec4f(0.3f, 0.2f, 0.1f, 0) - s);
	const WavelengthInfo wl(0.37f);
	ASSERT_GT(model->sun_prob, 0.1f);

	struct Case
	{
		const char* name;
		const Vec4f* normal;
		bool two_sided;
	};
	const Case cases[] = {
		{ "no normal", nullptr, false },
		{ "one-sided", &towards, false },
		{ "two-sided", &towards, true },
		{ "one-sided, facing away", &away, false },
		{ "two-sided, facing away", &away, true },
	};
	const int W = 256, H = 128, BW = 32, BH = 16;
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const double p = expectedSunChoice(model->sun_prob, c.normal, c.two_sided, s);
		EXPECT_NEAR(p, model->sunChoiceProbability(c.normal, c.two_sided), 1e-6);

		// The sky's density is constant over each cell of the importance grid in (u, v), with
		// dw = 2 pi^2 sin(theta) du dv.
		std::vector<double> expected(BW * BH + 1, 0.0);
		double total = p;
		for(int y = 0; y < H; ++y)
			for(int x = 0; x < W; ++x)
			{
				const double u = (x + 0.5) / W, v = (y + 0.5) / H;
				EnvEmitterEvalResult r;
				model->evaluate(dirFromAngles((1 - u) * 2 * PI, v * PI), wl, c.normal, c.two_sided, true, r);
				const double prob = r.pdf * 2 * PI * PI * std::sin(v * PI) / (W * H);
				expected[(x * BW / W) + BW * (y * BH / H)] += prob;
				total += prob;
			}
		EXPECT_NEAR(1.0, total, 2e-3);

		const int N = 200000;
		std::vector<double> observed(BW * BH + 1, 0.0);
		PCG32 rng(1234);
		const float none = 0;
		int pdf_mismatches = 0, for_normal_mismatches = 0, sun_count = 0;
		for(int i = 0; i < N; ++i)
		{
			PathSampler sampler(&none, 0, &rng);
			EnvEmitterSample smp;
			ASSERT_TRUE(model->sampleDirection(sampler, wl, c.normal, c.two_sided, smp));
			ASSERT_EQ(EnvEmitter::SkyModel2Type, smp.emitter_type);
			ASSERT_NEAR(1.f, std::sqrt(dot3(smp.dir, smp.dir)), 1e-5f);
			if(smp.sampled_sun)
			{
				++sun_count;
				ASSERT_GE(dot3(smp.dir, s), 0.99998f);
				observed[BW * BH] += 1;
			}
			else
			{
				observed[latLongCell(smp.dir, BW, BH)] += 1;
			}

			// Rounding between the sample's angles and its direction can move it across a
			// cell edge, where the pdf jumps: allow a few.
			EnvEmitterEvalResult r;
			model->evaluate(smp.dir, wl, c.normal, c.two_sided, true, r);
			if(!near(r.pdf, smp.pdf, 1e-3f) || !near(r.pdf_no_normal, smp.pdf_no_normal, 1e-3f))
				++pdf_mismatches;
			for(const bool two_sided : { false, true })
			{
				EnvEmitterEvalResult rn;
				model->evaluate(smp.dir, wl, &towards, two_sided, true, rn);
				if(!near(rn.pdf, model->pdfForNormal(towards, two_sided, smp), 1e-3f))
					++for_normal_mismatches;
			}
		}
		EXPECT_LT(pdf_mismatches, N / 1000);
		EXPECT_LT(for_normal_mismatches, N / 500);
		EXPECT_NEAR(p, (double)sun_count / N, 4 * std::sqrt(p * (1 - p) / N) + 1e-9);

		expected[BW * BH] = p;
		for(double& e : expected)
			e *= N / total;
		EXPECT_GT(TestUtils::chiSquarePValue(observed, expected), 1e-3);
	}
}
