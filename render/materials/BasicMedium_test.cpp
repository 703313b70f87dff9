/*
 * Checks BasicMedium's sampling and queries against closed forms, numerical integrals and, for
 * threading, its own single-thread output. Small builders make grey, wavelength-dependent and
 * space-dependent coefficients and wrap them in a medium. For the statistical tests, fly() draws
 * many distances through one medium and gathers per-lane weights and a distance histogram, which
 * the tests compare with the expected values within a few standard errors. Random generators get
 * fixed seeds, so a run repeats exactly. Most tests share one constant wavelength sample, and they
 * recompute the extinction from the spectra instead of asking the medium for it.
 */
#include "render/materials/BasicMedium.h"

#include "render/shading/ShaderMatParameters.h"
#include "render/geometry/PathSampler.h"
#include "render/spectral/ConstantMatParameters.h"
#include "render/spectral/SpectrumKinds.h"
#include "render/spectral/WavelengthInfo.h"
#include "graphics/PerlinNoise.h"
#include "sorvel/VirtualMachine.h"
#include "core/ChiSquareTestUtils.h"
#include "core/FileUtils.h"
#include "core/PCG32.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace
{

// The w components matter: origin + dir * t keeps w at 1, and x equals the distance travelled,
// which the optical depth formula of the tracking test relies on.
const Vec4f ORIGIN(0, 0, 0, 1);
const Vec4f X_DIR(1, 0, 0, 0);

Reference<VolumeParameter> grey(float v) { return new ConstantVolumeParameter(new UniformSpectrum(v)); }

// A coefficient linear in wavelength from a at 390 nm to b at 700 nm, constant over space.
Reference<Spectrum> ramp(float a, float b)
{
	const float values[] = { a, b };
	return new SpectrumGraph(390.f, 700.f, 2, values);
}
Reference<VolumeParameter> chromatic(float a, float b) { return new ConstantVolumeParameter(ramp(a, b)); }

// The default bound of 0 suits homogeneous media only, since their sampling never reads it. A
// medium that varies over space needs a positive bound at least as large as absorption +
// scattering along the ray.
Reference<BasicMedium> medium(const Reference<VolumeParameter>& absorption, const Reference<VolumeParameter>& scattering,
	float max_extinction = 0.f, float cauchy_b = 0.f)
{
	return new BasicMedium("test", 5, 1.33f, cauchy_b, absorption, new UniformPhaseFunction(), scattering, max_extinction, false, nullptr);
}

// A spatially varying scattering coefficient of known optical depth: the grey value of
// vec3(2) + 3 pos, that is 2 + x + y + z (while all three channels stay positive). The shader
// library holds only what that code needs.
Reference<VolumeParameter> shaderRamp()
{
	// Static, so the directory and the library files in it are set up once and shared by the tests
	// that call this.
	static TestUtils::TempDir dir;
	static bool done = false;
	if(!done)
	{
		Sorvel::VirtualMachine::init();
		PerlinNoise::init();
		FileUtils::writeEntireFile(dir.path() + "/VSL_stdlib.txt",
			"struct vec3 { vector<float, 4> v }\n"
			"def vec3(float s) vec3 : vec3([s, s, s, 0.0f]v)\n"
			"def op_add(vec3 a, vec3 b) vec3 : vec3(a.v + b.v)\n"
			"def op_mul(vec3 a, float s) vec3 : vec3(a.v * [s, s, s, s]v)\n");
		// Empty because the shader below uses nothing beyond the four definitions written above.
		FileUtils::writeEntireFile(dir.path() + "/VSL_stdlib_extra.txt", "");
		FileUtils::writeEntireFile(dir.path() + "/VSL_stdlib_noise.txt", "");
		done = true;
	}
	// At x = 0.5, y = z = 0 the channels are 3.5, 2 and 2, whose mean is 2.5 = 2 + x.
	return new ShaderVolumeParameter("def eval(vec3 pos) vec3 : vec3(2.0) + pos * 3.0", dir.path(), false, {}, "");
}

// Running mean with its standard error.
struct Mean
{
	// The sample count is not stored: callers must pass as n the number of add() calls they made.
	double sum = 0, sum2 = 0;
	void add(double x) { sum += x; sum2 += x * x; }
	double mean(int n) const { return sum / n; }
	double standardError(int n) const
	{
		const double m = sum / n;
		// Rounding can push the variance of near-identical samples slightly below zero; the clamp
		// keeps the square root from giving NaN.
		return std::sqrt(std::max(0.0, sum2 / n - m * m) / n);
	}
};

// Escape and scattering estimates per lane from sampleScatterDistance over [0, D].
struct FlightStats
{
	Mean escape[8], scatter[8];
	std::vector<double> distance_cells; // 20 cells over [0, D), then the escapes
};

// Draws n distances and passes each one to check, if given, in draw order. start_in_medium is
// false on even draws and true on odd ones, so a callback can follow it with a toggle of its own.
FlightStats fly(const BasicMedium& m, const WavelengthInfo& wl, float D, int n, uint64_t seed,
	const std::function<void(float d, float fwd, float rev, const SpectralVector& weight)>& check = nullptr)
{
	FlightStats s;
	s.distance_cells.assign(21, 0.0);
	PCG32 rng(seed);
	PathSampler sampler(&ORIGIN.x, 0, &rng);
	for(int i = 0; i < n; ++i)
	{
		SpectralVector weight;
		float fwd, rev;
		const float d = m.sampleScatterDistance(ORIGIN, X_DIR, wl, sampler, D, weight, (i & 1) != 0, fwd, rev);
		// Covers each way an escape is reported: a homogeneous medium returns the drawn distance,
		// possibly infinite, and tracking returns D + 1.
		const bool escaped = d >= D;
		for(int j = 0; j < 8; ++j)
		{
			// Each draw adds to both means, with 0 for the outcome that did not happen. The mean
			// over all n draws is then event frequency times average weight, which is the quantity
			// with a known integral.
			s.escape[j].add(escaped ? weight[j] : 0.0);
			s.scatter[j].add(escaped ? 0.0 : weight[j]);
		}
		// Escapes are sorted out first, so an infinite distance is never converted to int. For D =
		// 0.8, d = 0.3 gives 7.5 and lands in cell 7; the min catches a quotient that rounds up to
		// 20.
		s.distance_cells[escaped ? 20 : std::min(19, (int)(d / D * 20))] += 1;
		if(check)
			check(d, fwd, rev, weight);
	}
	return s;
}

const WavelengthInfo WL(0.37f); // hero lane 2

} // namespace


TEST(BasicMedium, ConstructionRules)
{
	const Reference<BasicMedium> plain = medium(grey(0.5f), grey(1.f));
	EXPECT_TRUE(plain->homogeneous);
	EXPECT_FALSE(plain->scattering_varies);
	EXPECT_NE(plain->phase_function, nullptr);
	EXPECT_EQ(plain->getMajorantExtinction(ORIGIN, X_DIR, WL), 0.f);

	const Reference<BasicMedium> coloured = medium(grey(0.5f), chromatic(1.f, 2.f), 8.f);
	EXPECT_TRUE(coloured->scattering_varies);
	EXPECT_EQ(coloured->getMajorantExtinction(ORIGIN, X_DIR, WL), 8.f);
	EXPECT_FLOAT_EQ(coloured->recip_max_extinction_coeff, 0.125f);

	// Absorbing only: no phase function.
	EXPECT_EQ(medium(grey(0.5f), grey(0.f))->phase_function, nullptr);

	// The Cauchy coefficient builds the dispersion table and stays readable for the refracting
	// materials.
	const Reference<BasicMedium> glass = new BasicMedium("glass", 1, 1.5f, 0.004f, grey(0.f), nullptr, grey(0.f), 0.f, false, nullptr);
	EXPECT_EQ(glass->cauchy_b_coeff, 0.004f);
	EXPECT_EQ(glass->ior, 1.5f);
	EXPECT_TRUE(glass->dispersive);
	// ior serves as A of the Cauchy formula and B is in square micrometres, so 389 nm enters as
	// 0.389: 1.5 + 0.004 / 0.1513 is about 1.5264.
	EXPECT_NEAR(glass->ior_table.eval(389.f), 1.5f + 0.004f / (0.389f * 0.389f), 1e-5f);
	EXPECT_EQ(glass->phase_function, nullptr);
	// What glass surfaces read through the medium base: B, and the absorption's spectrum when
	// it is constant.
	const Medium& base = *glass;
	EXPECT_EQ(base.getCauchyB(), 0.004f);
	ASSERT_NE(base.getConstantAbsorptionSpectrum(), nullptr);
	// Compares pointers, not values: the medium must hand out the parameter's own spectrum.
	EXPECT_EQ(base.getConstantAbsorptionSpectrum(), static_cast<const ConstantVolumeParameter*>(glass->absorption.getPointer())->spectrum.getPointer());
}


// Homogeneous media in both spectral modes: escape frequency times escape weight is the
// transmittance over D, the mean weight of scattering events is the integral of
// sigma_s T over [0, D], the distances follow the exponential law and the pdfs are the
// densities of what was drawn.
TEST(BasicMedium, HomogeneousFreeFlight)
{
	struct Case
	{
		const char* label;
		Reference<Spectrum> absorption, scattering;
		bool scattering_varies;
	};
	const Case cases[] = {
		{ "chromatic scattering", ramp(0.2f, 1.f), ramp(0.5f, 2.f), true },
		{ "grey scattering", ramp(0.3f, 1.5f), new UniformSpectrum(1.2f), false },
	};
	// The ramps put the extinction between 0.7 and 3 per metre, so over 0.8 m the escape
	// probability lies between about 0.09 and 0.57 and both outcomes get plenty of samples.
	const float D = 0.8f;
	const int N = 200000;
	for(const Case& c : cases)
	{
		const Reference<BasicMedium> m = medium(new ConstantVolumeParameter(c.absorption), new ConstantVolumeParameter(c.scattering));
		ASSERT_EQ(m->scattering_varies, c.scattering_varies);
		SpectralVector sa, ss;
		c.absorption->evaluate(WL, sa);
		c.scattering->evaluate(WL, ss);
		const SpectralVector st = sa + ss;
		const int p = WL.hero_lane;
		float H = st[0];
		for(int j = 1; j < 8; ++j)
			H = std::min(H, st[j]);
		const double G = c.scattering_varies ? st[p] : H; // the coefficient distances are drawn with

		// Mismatches are counted and checked once after the run, so a broken pdf gives one failure
		// per case and not up to 200000. The toggle starts at false to match draw 0 in fly().
		int bad_pdfs = 0;
		bool odd = false;
		const FlightStats s = fly(*m, WL, D, N, 42, [&](float d, float fwd, float rev, const SpectralVector&) {
			const bool start_in_medium = odd;
			odd = !odd;
			const double want_fwd = d >= D ? std::exp(-G * D) : G * std::exp(-G * d);
			// The reverse pdf swaps the roles of the end points: the extinction factor depends on
			// whether the start lies in the medium, not on whether this draw scattered.
			const double want_rev = d >= D ? (start_in_medium ? G : 1.0) * std::exp(-G * D)
				: (start_in_medium ? G : 1.0) * std::exp(-G * d);
			if(std::fabs(fwd - want_fwd) > 1e-4 * want_fwd || std::fabs(rev - want_rev) > 1e-4 * want_rev)
				++bad_pdfs;
		});
		EXPECT_EQ(bad_pdfs, 0) << c.label;

		for(int j = 0; j < 8; ++j)
		{
			// In this mode the hero lane's weight is copied to all eight lanes, so the other lanes
			// do not estimate their own transmittance.
			if(c.scattering_varies && j != p)
				continue; // only the hero lane goes on
			const double T = std::exp(-(double)st[j] * D);
			// Closed form of the integral of sigma_s exp(-sigma_t t) over [0, D].
			const double scattered = ss[j] / st[j] * (1 - T);
			EXPECT_NEAR(s.escape[j].mean(N), T, 5 * s.escape[j].standardError(N) + 1e-6) << c.label << " lane " << j;
			EXPECT_NEAR(s.scatter[j].mean(N), scattered, 5 * s.scatter[j].standardError(N) + 1e-6) << c.label << " lane " << j;
		}

		std::vector<double> expected(21);
		// exp(-G D k / 20) is the chance of getting past the lower edge of cell k, so the
		// difference of two neighbouring edges is the chance of stopping in between. With the
		// escapes added, the 21 expected counts sum to N.
		for(int k = 0; k < 20; ++k)
			expected[k] = N * (std::exp(-G * D * k / 20) - std::exp(-G * D * (k + 1) / 20));
		expected[20] = N * std::exp(-G * D);
		EXPECT_GT(TestUtils::chiSquarePValue(s.distance_cells, expected), 1e-4) << c.label;
	}
}


TEST(BasicMedium, HomogeneousTransmittanceIsExact)
{
	const Reference<Spectrum> absorption = ramp(0.2f, 1.f);
	const Reference<Spectrum> scatterings[] = { ramp(0.5f, 2.f), new UniformSpectrum(1.2f) };
	PCG32 rng(1);
	PathSampler sampler(&ORIGIN.x, 0, &rng);
	for(const Reference<Spectrum>& scattering : scatterings)
	{
		const Reference<BasicMedium> m = medium(new ConstantVolumeParameter(absorption), new ConstantVolumeParameter(scattering));
		SpectralVector sa, ss;
		absorption->evaluate(WL, sa);
		scattering->evaluate(WL, ss);
		const SpectralVector st = sa + ss;
		for(float dist : { 0.f, 0.3f, 2.5f })
			for(int flags = 0; flags < 4; ++flags)
			{
				// The two low bits of flags run through the four combinations of start and end in
				// the medium.
				const bool start_in = (flags & 1) != 0, end_in = (flags & 2) != 0;
				SpectralVector T;
				float fwd, rev;
				m->evalTransmittance(ORIGIN, X_DIR, dist, WL, false, sampler, T, start_in, end_in, fwd, rev);
				float max_t = 0, min_st = st[0];
				for(int j = 0; j < 8; ++j)
				{
					// Exact equality holds because the test evaluates the same float expression on
					// the same summed coefficients.
					EXPECT_EQ(T[j], std::exp(-st[j] * dist));
					max_t = std::max(max_t, T[j]);
					min_st = std::min(min_st, st[j]);
				}
				// The lane with the smallest extinction has the largest transmittance, so max_t
				// and min_st belong together. At distance 0 each transmittance is 1 and the pdf
				// with its flag set is the extinction itself.
				const float c = m->scattering_varies ? T[WL.hero_lane] : max_t;
				const float sigma = m->scattering_varies ? st[WL.hero_lane] : min_st;
				EXPECT_FLOAT_EQ(fwd, end_in ? c * sigma : c);
				EXPECT_FLOAT_EQ(rev, start_in ? c * sigma : c);
			}
	}
}


TEST(BasicMedium, NoScatteringOrNoExtinction)
{
	PCG32 rng(3);
	PathSampler sampler(&ORIGIN.x, 0, &rng);
	SpectralVector T, weight;
	float fwd, rev;

	// Absorbing only: both pdfs 1 whatever the flags.
	const Reference<BasicMedium> absorbing = medium(grey(0.7f), grey(0.f));
	// With both flags set, a scattering medium would report 0.7 exp(-0.7), about 0.35. Without a
	// phase function, evalTransmittance overwrites both pdfs with 1 at its end.
	absorbing->evalTransmittance(ORIGIN, X_DIR, 1.f, WL, false, sampler, T, true, true, fwd, rev);
	EXPECT_EQ(fwd, 1.f);
	EXPECT_EQ(rev, 1.f);
	EXPECT_FLOAT_EQ(T[0], std::exp(-0.7f));

	// No extinction at the hero lane (or anywhere): never scatters, forward pdf 1.
	const Reference<BasicMedium> clear_varying = medium(grey(0.f), chromatic(0.f, 0.f));
	// A ramp from 0 to 0 still counts as varying, which sends this medium through the hero-lane
	// branch while the grey one takes the all-lanes branch. Both must skip the division by a zero
	// extinction.
	ASSERT_TRUE(clear_varying->scattering_varies);
	const Reference<BasicMedium> clear_grey = medium(grey(0.f), grey(0.f));
	for(const BasicMedium* m : { clear_varying.ptr(), clear_grey.ptr() })
	{
		const float d = m->sampleScatterDistance(ORIGIN, X_DIR, WL, sampler, 3.f, weight, true, fwd, rev);
		EXPECT_EQ(d, std::numeric_limits<float>::infinity());
		EXPECT_EQ(fwd, 1.f);
		EXPECT_EQ(weight[WL.hero_lane], 1.f);
	}
}


// sigma_a per lane from a ramp, sigma_s = 2 + x along the x axis: optical depth
// sigma_a t + 2 t + t^2 / 2 over [0, t].
TEST(BasicMedium, TrackingInAVaryingMediumIsUnbiased)
{
	const Reference<Spectrum> absorption = ramp(0.2f, 1.f);
	const float D = 1.5f;
	// The bound of 6 is valid on this segment: absorption is at most 1 and scattering at most 2 +
	// 1.5, together 4.5.
	const Reference<BasicMedium> m = medium(new ConstantVolumeParameter(absorption), shaderRamp(), 6.f);
	ASSERT_FALSE(m->homogeneous);
	ASSERT_FALSE(m->scattering_varies);
	SpectralVector sa;
	absorption->evaluate(WL, sa);
	// For an absorption of 0.2, the depth over D = 1.5 is 0.3 + 3 + 1.125 = 4.425, a transmittance
	// of about 0.012, or some 480 survivors in 40000 runs.
	const auto depth = [&](int j, double t) { return sa[j] * t + 2 * t + 0.5 * t * t; };

	// Delta tracking: each lane's mean transmittance.
	{
		const int N = 40000;
		PCG32 rng(11);
		PathSampler sampler(&ORIGIN.x, 0, &rng);
		double sum[8] = {};
		for(int i = 0; i < N; ++i)
		{
			SpectralVector T;
			float fwd, rev;
			m->evalTransmittance(ORIGIN, X_DIR, D, WL, false, sampler, T, false, false, fwd, rev);
			// Tracking does not compute a density; it reports the constant 0.5 for both pdfs.
			EXPECT_EQ(fwd, 0.5f);
			for(int j = 0; j < 8; ++j)
				sum[j] += T[j];
		}
		for(int j = 0; j < 8; ++j)
		{
			const double want = std::exp(-depth(j, D));
			// Each estimate is 0 or 1, so its variance is want (1 - want) and the standard error
			// needs no measuring.
			EXPECT_NEAR(sum[j] / N, want, 5 * std::sqrt(want * (1 - want) / N)) << "lane " << j;
		}
	}

	// Spectral tracking: escape weights average the transmittance, scattering weights the
	// integral of sigma_s T over the segment, on every lane.
	const int N = 100000;
	const FlightStats s = fly(*m, WL, D, N, 12);
	for(int j = 0; j < 8; ++j)
	{
		double scattered = 0;
		const int steps = 20000;
		// Midpoint rule with steps of 0.000075 m, whose error is far below the statistical
		// tolerance.
		for(int k = 0; k < steps; ++k)
		{
			const double t = (k + 0.5) * D / steps;
			scattered += (2 + t) * std::exp(-depth(j, t)) * D / steps;
		}
		EXPECT_NEAR(s.escape[j].mean(N), std::exp(-depth(j, D)), 5 * s.escape[j].standardError(N) + 1e-6) << "lane " << j;
		EXPECT_NEAR(s.scatter[j].mean(N), scattered, 5 * s.scatter[j].standardError(N) + 1e-6) << "lane " << j;
	}
}


TEST(BasicMedium, TrackingStopsAtTheStepCap)
{
	// With a majorant of 1e9 a step averages 1e-9 m, so 100000 steps cover only about 0.0001 m of
	// the 1 m segment. A real collision on the way has a chance of about 0.0002, so the cap ends
	// the walk, and zero weight drops its contribution.
	const Reference<BasicMedium> m = medium(grey(0.1f), shaderRamp(), 1e9f);
	PCG32 rng(5);
	PathSampler sampler(&ORIGIN.x, 0, &rng);
	SpectralVector weight, T;
	float fwd, rev;
	EXPECT_EQ(m->sampleScatterDistance(ORIGIN, X_DIR, WL, sampler, 1.f, weight, false, fwd, rev), 1.f);
	EXPECT_EQ(weight, SpectralVector(0.f));
	m->evalTransmittance(ORIGIN, X_DIR, 1.f, WL, false, sampler, T, false, false, fwd, rev);
	EXPECT_EQ(T, SpectralVector(0.f));
}


TEST(BasicMedium, AlbedoDiffusionAndScatteringQueries)
{
	struct Case { float a0, a1, s0, s1; };
	// The first case is a flat ramp that still counts as varying, the second has scattering
	// falling to 0 at 390 nm, and the last has no absorption, so its diffusion transmittance is 1.
	const Case cases[] = { { 0.1f, 0.1f, 1.f, 1.f }, { 0.5f, 2.f, 0.f, 3.f }, { 2.f, 0.2f, 4.f, 1.f }, { 0.f, 0.f, 1.f, 0.5f } };
	const Vec4f pos(0.3f, 0.1f, -2.f, 1.f);
	for(const Case& c : cases)
		for(const bool grey_scattering : { false, true })
	{
		const Reference<Spectrum> a = ramp(c.a0, c.a1);
		const Reference<Spectrum> s = grey_scattering ? Reference<Spectrum>(new UniformSpectrum(c.s1)) : ramp(c.s0, c.s1);
		const Reference<BasicMedium> m = medium(new ConstantVolumeParameter(a), new ConstantVolumeParameter(s));
		ASSERT_EQ(m->scattering_varies, !grey_scattering);
		SpectralVector sa, ss;
		a->evaluate(WL, sa);
		s->evaluate(WL, ss);
		float max_s = 0, min_t = std::numeric_limits<float>::max();
		for(int j = 0; j < 8; ++j)
		{
			max_s = std::max(max_s, ss[j]);
			min_t = std::min(min_t, sa[j] + ss[j]);
		}
		const float denom = m->scattering_varies ? sa[WL.hero_lane] + ss[WL.hero_lane] : min_t;
		// Numerator and denominator may come from different lanes, so the ratio can exceed 1 when
		// scattering is chromatic and absorption small.
		EXPECT_FLOAT_EQ(m->getMaxAlbedo(pos, WL), max_s / denom);

		SpectralVector out;
		// The 123 goes to the parameter the method ignores and must not affect the result. With
		// absorption 0.1 and scattering 1, sqrt(3 * 0.1 * 1.1) * 0.7 is about 0.402, giving 0.669.
		m->evalDiffusionTransmittance(pos, 123.f, 0.7f, WL, out);
		for(int j = 0; j < 8; ++j)
			EXPECT_FLOAT_EQ(out[j], std::exp(-std::sqrt(3 * sa[j] * (sa[j] + ss[j])) * 0.7f));

		m->evalScatteringCoeff(pos, WL, out);
		EXPECT_EQ(out, ss);
		// 380 nm lies below the range that maps to a sample: the sample is clamped to 0, but the
		// spectrum must still be read at 380. 700 nm maps to 1 and is clamped to just below it.
		for(float lambda : { 380.f, 390.f, 512.f, 700.f })
			EXPECT_FLOAT_EQ(m->evalScatteringCoeffAtWavelength(lambda, pos), s->value(lambda)) << lambda;
	}
}


// Every query is const: sixteen threads running the same draws get the single-thread answers.
TEST(BasicMedium, ThreadsGetTheSingleThreadAnswers)
{
	// One homogeneous medium and one that needs tracking. Both are built before any thread starts,
	// so the one-time setup in shaderRamp() runs on a single thread.
	const Reference<BasicMedium> media[] = {
		medium(chromatic(0.2f, 1.f), chromatic(0.5f, 2.f)),
		medium(chromatic(0.2f, 1.f), shaderRamp(), 6.f),
	};
	const auto run = [&](std::vector<float>& out) {
		// Each run has its own generator and sampler with the same seed; only the media are
		// shared. Tracking uses a varying number of random values, so one differing decision would
		// also shift the draws after it.
		PCG32 rng(77);
		PathSampler sampler(&ORIGIN.x, 0, &rng);
		for(int i = 0; i < 2000; ++i)
			for(const Reference<BasicMedium>& m : media)
			{
				SpectralVector w, T;
				float fwd, rev;
				out.push_back(m->sampleScatterDistance(ORIGIN, X_DIR, WL, sampler, 1.f, w, true, fwd, rev));
				for(int j = 0; j < 8; ++j)
					out.push_back(w[j]);
				m->evalTransmittance(ORIGIN, X_DIR, 1.f, WL, false, sampler, T, true, false, fwd, rev);
				for(int j = 0; j < 8; ++j)
					out.push_back(T[j]);
				out.push_back(fwd);
				out.push_back(rev);
			}
	};
	std::vector<float> single;
	run(single);
	// Sized before the threads start, because each thread keeps a reference to its element and
	// growing the vector would invalidate it.
	std::vector<std::vector<float>> results(16);
	std::vector<std::thread> threads;
	for(std::vector<float>& r : results)
		threads.emplace_back([&run, &r] { run(r); });
	for(std::thread& t : threads)
		t.join();
	for(const std::vector<float>& r : results)
		EXPECT_TRUE(r == single);
}
