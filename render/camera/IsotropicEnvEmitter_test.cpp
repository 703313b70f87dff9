/*
 * Checks the constant environment light for agreement between sampling, evaluation and the
 * separate pdf query, running the same three surface cases through each statistical test. The
 * densities are checked point by point, then integrated over the sphere, then compared with a
 * histogram of drawn directions. The closing tests cover the hemisphere sampler, the sun defaults
 * and the tangent frame that the emitter builds on.
 */
#include "render/camera/IsotropicEnvEmitter.h"

#include "render/geometry/PathSampler.h"
#include "render/spectral/SpectrumKinds.h"
#include "render/spectral/WavelengthInfo.h"
#include "core/ChiSquareTestUtils.h"
#include "core/PCG32.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

const double PI = 3.14159265358979;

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

class IsotropicEnvEmitterTest : public ::testing::Test
{
protected:
	// The normal has unit length because the pdf takes its dot product with a direction as the
	// cosine; a longer one would scale the density.
	IsotropicEnvEmitterTest() : emitter(new UniformSpectrum(2.5f), 3), normal(normalise(Vec4f(0.3f, -0.5f, 0.8f, 0))), wl(0.37f) {}

	// A null pointer is what selects uniform sampling over the sphere.
	const Vec4f* normalFor(const NormalCase& c) const { return c.has_normal ? &normal : nullptr; }

	IsotropicEnvEmitter emitter;
	Vec4f normal;
	WavelengthInfo wl;
};

} // namespace


TEST_F(IsotropicEnvEmitterTest, SampledPdfEqualsEvaluatedPdf)
{
	for(const NormalCase& c : NORMAL_CASES)
	{
		PCG32 rng(7);
		LazySampleVector lazy;
		for(int i = 0; i < 2000; ++i)
		{
			// The stored values are dropped for each sample, while the generator, made once per
			// case, keeps its state.
			lazy.values.resize(0);
			PathSampler sampler(&lazy, &rng);
			EnvEmitterSample s;
			ASSERT_TRUE(emitter.sampleDirection(sampler, wl, normalFor(c), c.two_sided, s)) << c.name;
			EXPECT_NEAR(length(s.dir), 1.0, 1e-5) << c.name;
			EXPECT_EQ(s.dir.w, 0.f);
			EXPECT_EQ(s.layer, 3);
			EXPECT_EQ(s.emitter_type, EnvEmitter::IsotropicEnvEmitterType);
			EXPECT_EQ(s.sampled_sun, 0);
			EXPECT_FLOAT_EQ(s.pdf_no_normal, (float)(1 / (4 * PI)));

			EnvEmitterEvalResult r;
			emitter.evaluate(s.dir, wl, normalFor(c), c.two_sided, false, r);
			// The absolute part of the tolerance matters near the horizon, where a cosine-weighted
			// pdf goes to 0 and a purely relative bound would be too tight for float rounding.
			EXPECT_NEAR(r.pdf, s.pdf, 1e-5 + 1e-4 * s.pdf) << c.name;
			EXPECT_FLOAT_EQ(r.pdf_no_normal, s.pdf_no_normal);
			for(int k = 0; k < 8; ++k)
			{
				EXPECT_EQ(r.radiance[k], 2.5f);
				EXPECT_EQ(s.radiance[k], 2.5f);
			}
			if(c.has_normal)
			{
				EXPECT_NEAR(emitter.pdfForNormal(normal, c.two_sided, s), s.pdf, 1e-5 + 1e-4 * s.pdf) << c.name;
			}
			if(c.has_normal && !c.two_sided)
			{
				EXPECT_GE(dot3(s.dir, normal), -1e-6f) << c.name;
			}
		}
	}
}


// The evaluated pdf integrated over the sphere on a fine latitude-longitude grid.
TEST_F(IsotropicEnvEmitterTest, PdfIntegratesToOne)
{
	for(const NormalCase& c : NORMAL_CASES)
	{
		const int n_theta = 400, n_phi = 800;
		double sum = 0;
		for(int i = 0; i < n_theta; ++i)
		{
			const double theta = (i + 0.5) * PI / n_theta;
			for(int j = 0; j < n_phi; ++j)
			{
				const double phi = (j + 0.5) * 2 * PI / n_phi;
				const Vec4f d((float)(std::sin(theta) * std::cos(phi)), (float)(std::sin(theta) * std::sin(phi)), (float)std::cos(theta), 0);
				EnvEmitterEvalResult r;
				emitter.evaluate(d, wl, normalFor(c), c.two_sided, true, r);
				// The pdf is per solid angle, so each cell is weighted by sin(theta) dtheta dphi.
				// Without the sine the poles would count far too much.
				sum += r.pdf * std::sin(theta) * (PI / n_theta) * (2 * PI / n_phi);
			}
		}
		EXPECT_NEAR(sum, 1.0, 2e-3) << c.name;
	}
}


// Directions binned by the cosine to the normal follow the pdf (chi-square).
TEST_F(IsotropicEnvEmitterTest, SampledCosinesFollowThePdf)
{
	for(const NormalCase& c : NORMAL_CASES)
	{
		const int bins = 20, n = 40000;
		std::vector<double> observed(bins, 0), expected(bins, 0);
		PCG32 rng(11);
		LazySampleVector lazy;
		for(int i = 0; i < n; ++i)
		{
			lazy.values.resize(0);
			PathSampler sampler(&lazy, &rng);
			EnvEmitterSample s;
			emitter.sampleDirection(sampler, wl, normalFor(c), c.two_sided, s);
			// Without a normal the fixture's normal still serves as the axis: a uniform
			// distribution has the same cosine spread about any axis.
			const float cos_t = dot3(s.dir, normal);
			// A cosine of exactly 1 would give index 20, so it is clamped into the last bin.
			observed[std::min(bins - 1, (int)((cos_t + 1) * 0.5f * bins))] += 1;
		}
		// Probability of the cosine band [a, b]: uniform 2 pi (b - a) / 4 pi; cosine-weighted
		// pi (b^2 - a^2) / pi on the upper side, halved on each side when two-sided.
		for(int b = 0; b < bins; ++b)
		{
			const double lo = -1 + 2.0 * b / bins, hi = -1 + 2.0 * (b + 1) / bins;
			double p;
			if(!c.has_normal)
				p = (hi - lo) / 2;
			else if(!c.two_sided)
				p = lo >= 0 ? hi * hi - lo * lo : 0;
			else
				p = 0.5 * std::fabs(hi * std::fabs(hi) - lo * std::fabs(lo));
			// For the band [0, 0.1], p is 0.05 uniform, 0.01 one-sided and 0.005 two-sided, so
			// 2000, 400 and 200 of the 40000 samples are expected. The signed squares in the
			// two-sided formula give [-0.1, 0] the same 0.005.
			expected[b] = p * n;
		}
		EXPECT_GT(TestUtils::chiSquarePValue(observed, expected), 1e-3) << c.name;
	}
}


TEST_F(IsotropicEnvEmitterTest, DirectionBelowOneSidedSurfaceHasZeroPdfAndFullRadiance)
{
	// Straight down has cosine -1, the largest two-sided density, which is why 1/(2 pi) is
	// expected below.
	const Vec4f below = -normal;
	EnvEmitterEvalResult r;
	emitter.evaluate(below, wl, &normal, false, true, r);
	EXPECT_EQ(r.pdf, 0.f);
	EXPECT_EQ(r.radiance[0], 2.5f);
	emitter.evaluate(below, wl, &normal, true, true, r);
	EXPECT_NEAR(r.pdf, 1 / (2 * PI), 1e-6);
	emitter.evaluate(below, wl, nullptr, false, true, r);
	EXPECT_NEAR(r.pdf, 1 / (4 * PI), 1e-7);
}


TEST(EnvEmitterTest, TwoSidedHemisphereSplitsAtOneHalf)
{
	float pdf;
	const Vec4f upper = sampleTwoSidedCosineHemisphere(Vec2f(0.5f, 0.3f), pdf);
	EXPECT_GE(upper.z, 0.f);
	EXPECT_NEAR(pdf, upper.z / (2 * PI), 1e-6);
	// Just past one half the sample switches to the lower side. It starts at the horizon there, so
	// the pdf is close to 0 on this side of the switch.
	const Vec4f lower = sampleTwoSidedCosineHemisphere(Vec2f(0.5000001f, 0.3f), pdf);
	EXPECT_LT(lower.z, 0.f);
	EXPECT_GT(lower.z, -0.05f); // near the horizon
	EXPECT_NEAR(pdf, -lower.z / (2 * PI), 1e-6);
	EXPECT_NEAR(length(lower), 1.0, 1e-5);
}


TEST(EnvEmitterTest, EmitterWithoutSunHasBaseSunAnswers)
{
	// Layer 2 differs from the expected sun and sky layers of 0, which shows that those answers do
	// not follow the emitter's own layer.
	const IsotropicEnvEmitter emitter(new UniformSpectrum(1.f), 2);
	EXPECT_FALSE(emitter.hasSun());
	EXPECT_EQ(emitter.getSunLayerIndex(), 0);
	EXPECT_EQ(emitter.getSkyLayerIndex(), 0);
	EXPECT_EQ(emitter.getSunDir(), Vec4f(0, 0, 1, 0));
	EXPECT_EQ(emitter.getMaxLayerIndex(), 2);
	EXPECT_EQ(emitter.type_id, 0);
}


TEST(EnvEmitterTest, FrameIsOrthonormalAndRightHanded)
{
	// Axis-aligned normals are included because a frame built from a helper axis breaks down when
	// the two are parallel.
	const Vec4f normals[] = { Vec4f(1, 0, 0, 0), Vec4f(0, 1, 0, 0), Vec4f(0, 0, -1, 0), normalise(Vec4f(1, 1, 1, 0)), normalise(Vec4f(-0.2f, 0.9f, 0.1f, 0)) };
	for(const Vec4f& n : normals)
	{
		Vec4f t, b;
		buildEnvFrame(n, t, b);
		EXPECT_NEAR(length(t), 1, 1e-6);
		EXPECT_NEAR(length(b), 1, 1e-6);
		EXPECT_NEAR(dot3(t, n), 0, 1e-6);
		EXPECT_NEAR(dot3(b, n), 0, 1e-6);
		// The triple product is 1 for a right-handed frame and -1 for a mirrored one, which the
		// length and dot product checks alone would accept.
		EXPECT_NEAR(dot3(crossProduct(t, b), n), 1, 1e-6);
	}
}
