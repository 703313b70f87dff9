#include "render/materials/PhaseFunction.h"

#include "render/materials/MiePhaseTables.h"
#include "render/geometry/PathSampler.h"
#include "render/spectral/SpectrumKinds.h"
#include "render/spectral/WavelengthInfo.h"
#include "core/ChiSquareTestUtils.h"
#include "core/PCG32.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{

const double PI_D = 3.14159265358979323846;

WavelengthInfo wavelengthInfo(float lambda) { return WavelengthInfo((lambda - 390.f) / 310.f); }

// 2 pi times the integral of f(theta) sin theta over [theta0, theta1], by the midpoint rule in
// theta (the Mie densities are constant in theta over their bins, so steps in theta follow them
// best).
double solidAngleIntegral(const std::function<double(double)>& f, double theta0, double theta1, int steps)
{
	const double h = (theta1 - theta0) / steps;
	double sum = 0;
	for(int i = 0; i < steps; ++i)
	{
		const double theta = theta0 + (i + 0.5) * h;
		sum += f(theta) * std::sin(theta);
	}
	return 2 * PI_D * sum * h;
}

// Along z the cosine of a direction about it is its z, so the pdf sees exactly the angle asked
// for (up to the float cosine).
const Vec4f Z_AXIS(0, 0, 1, 0);

// The probability that the phase function scatters into polar angles [theta0, theta1] about z,
// by quadrature of its pdf. Inside the first Mie bin (pi / 1801) the Mie pdf cannot be evaluated
// through float cosines (an angle under 2.4e-4 reads as 0, where it is infinite): that cap's
// mass is the bin's probability.
double angularMass(const PhaseFunction& phase, float lambda, double theta0, double theta1, int steps,
	const std::function<double(double)>& weight = [](double) { return 1.0; })
{
	const auto pdf = [&](double theta) {
		const Vec4f w((float)std::sin(theta), 0.f, (float)std::cos(theta), 0.f);
		return weight(theta) * phase.pdf(Vec4f(0, 0, 0, 1), Z_AXIS, w, lambda);
	};
	const double cap = PI_D / 1801;
	const MiePhaseFunction* mie = dynamic_cast<const MiePhaseFunction*>(&phase);
	if(theta0 >= cap || !mie)
		return solidAngleIntegral(pdf, theta0, theta1, steps);
	return mie->distribution(lambda).entryProbability(0) * weight(0.5 * cap) + solidAngleIntegral(pdf, cap, theta1, steps);
}

struct PhaseCase
{
	std::string label;
	Reference<PhaseFunction> phase;
	float wavelength;
};

std::vector<PhaseCase> allCases()
{
	const float g_samples[] = { -0.6f, -0.2f, 0.3f, 0.7f, 0.95f, 0.9999f, 0.5f };
	Reference<Spectrum> chromatic_g = new SpectrumGraph(390.f, 700.f, 7, g_samples);
	std::vector<PhaseCase> cases = {
		{ "uniform", new UniformPhaseFunction(), 500.f },
		{ "hg g=0", new HenyeyGreensteinPhaseFunction(new UniformSpectrum(0.f)), 500.f },
		{ "hg g=-0.7", new HenyeyGreensteinPhaseFunction(new UniformSpectrum(-0.7f)), 500.f },
		{ "hg g=0.3", new HenyeyGreensteinPhaseFunction(new UniformSpectrum(0.3f)), 500.f },
		{ "hg g=0.9", new HenyeyGreensteinPhaseFunction(new UniformSpectrum(0.9f)), 500.f },
		{ "hg g=0.95", new HenyeyGreensteinPhaseFunction(new UniformSpectrum(0.95f)), 500.f },
		{ "hg chromatic 400", new HenyeyGreensteinPhaseFunction(chromatic_g), 400.f },
		{ "hg chromatic 600", new HenyeyGreensteinPhaseFunction(chromatic_g), 600.f },
		{ "rayleigh", new RayleighPhaseFunction(), 500.f },
	};
	Reference<PhaseFunction> haze = new MieHazePhaseFunction();
	Reference<PhaseFunction> cumulus = new MieCumulusPhaseFunction();
	for(float lambda : { 395.f, 545.f, 690.f })
	{
		cases.push_back({ "mie haze " + std::to_string((int)lambda), haze, lambda });
		cases.push_back({ "mie cumulus " + std::to_string((int)lambda), cumulus, lambda });
	}
	return cases;
}

const Vec4f POS(0.5f, -1.f, 2.f, 1.f);

// Directions in both branches of the sampling frame (|x| > |y| and not).
const Vec4f DIRS[] = { normalise(Vec4f(0.3f, -0.5f, 0.8f, 0.f)), normalise(Vec4f(-0.9f, 0.2f, -0.3f, 0.f)) };

} // namespace


TEST(PhaseFunction, NamesAndWavelengthDependence)
{
	const float varying[] = { 0.1f, 0.5f };
	struct Case { Reference<PhaseFunction> phase; const char* name; int wavelength_dependent; };
	const Case cases[] = {
		{ new UniformPhaseFunction(), "uniform", 0 },
		{ new HenyeyGreensteinPhaseFunction(new UniformSpectrum(0.4f)), "henyey_greenstein", 0 },
		{ new HenyeyGreensteinPhaseFunction(new SpectrumGraph(390.f, 700.f, 2, varying)), "henyey_greenstein", 1 },
		{ new RayleighPhaseFunction(), "rayleigh", 0 },
		{ new MieHazePhaseFunction(), "mie_haze", 1 },
		{ new MieCumulusPhaseFunction(), "mie_cumulus", 1 },
	};
	for(const Case& c : cases)
	{
		EXPECT_EQ(c.phase->getName(), c.name);
		EXPECT_EQ(c.phase->wavelength_dependent, c.wavelength_dependent) << c.name;
	}
	EXPECT_TRUE(MieHazePhaseFunction().isTabulated());
	EXPECT_TRUE(MieCumulusPhaseFunction().isTabulated());
}


TEST(PhaseFunction, IntegratesToOneOverTheSphere)
{
	for(const PhaseCase& c : allCases())
	{
		EXPECT_NEAR(angularMass(*c.phase, c.wavelength, 0, PI_D, 2000000), 1.0, 1e-3) << c.label;
	}
}


// Directions drawn by sampleDirection against the pdf on cells of (cos theta, phi) about the
// given direction; the value and pdf written equal evaluate's and pdf's for the pair.
TEST(PhaseFunction, SamplingMatchesPdf)
{
	const int COS_CELLS = 24, PHI_CELLS = 8, N = 200000;
	int case_index = 0;
	for(const PhaseCase& c : allCases())
	{
		const Vec4f d = DIRS[case_index % 2];
		const Vec4f t_axis = directionAbout(d, 0.f, 0.f), b_axis = directionAbout(d, 0.f, 0.5f * (float)PI_D);
		const WavelengthInfo wl = wavelengthInfo(c.wavelength);

		PCG32 rng(1234 + case_index++);
		PathSampler sampler(&POS.x, 0, &rng); // no precomputed dimensions: all from rng
		std::vector<double> observed(COS_CELLS * PHI_CELLS, 0.0);
		int mismatches = 0;
		for(int i = 0; i < N; ++i)
		{
			Vec4f w;
			SpectralVector value;
			float pdf;
			const Vec4f ret = c.phase->sampleDirection(w, sampler, POS, d, wl, value, pdf);
			ASSERT_TRUE(ret.x == w.x && ret.y == w.y && ret.z == w.z) << c.label;
			ASSERT_NEAR(length(w), 1.f, 1e-4f) << c.label;
			SpectralVector eval_value;
			float eval_pdf;
			c.phase->evaluate(POS, d, w, wl, false, eval_value, eval_pdf);
			// Float directions fix the angle only to about 6e-8 / sin(theta): near the forward
			// peak the pair's pdf may differ a little, or come from a neighbouring Mie bin.
			const float rel = 3e-2f * pdf;
			if(std::fabs(eval_pdf - pdf) > rel || std::fabs(eval_value[3] - value[7]) > rel ||
				std::fabs(c.phase->pdf(POS, d, w, wl.hero_wavelength) - pdf) > rel || value[0] != value[7])
				++mismatches;

			const float cos_theta = std::clamp(dot3(w, d), -1.f, 1.f);
			float phi = std::atan2(dot3(w, b_axis), dot3(w, t_axis));
			if(phi < 0)
				phi += 2 * (float)PI_D;
			const int ci = std::min(COS_CELLS - 1, (int)((cos_theta + 1) * 0.5f * COS_CELLS));
			const int pi = std::min(PHI_CELLS - 1, (int)(phi / (2 * (float)PI_D) * PHI_CELLS));
			observed[ci * PHI_CELLS + pi] += 1;
		}
		EXPECT_LT(mismatches, N / 50) << c.label;

		std::vector<double> expected(COS_CELLS * PHI_CELLS);
		for(int ci = 0; ci < COS_CELLS; ++ci)
		{
			const double c0 = -1 + 2.0 * ci / COS_CELLS, c1 = -1 + 2.0 * (ci + 1) / COS_CELLS;
			const double mass = angularMass(*c.phase, c.wavelength, std::acos(c1), std::acos(c0), 40000);
			for(int pi = 0; pi < PHI_CELLS; ++pi)
				expected[ci * PHI_CELLS + pi] = N * mass / PHI_CELLS;
		}
		EXPECT_GT(TestUtils::chiSquarePValue(observed, expected), 1e-4) << c.label;
	}
}


TEST(PhaseFunction, HenyeyGreensteinMeanCosineIsClampedG)
{
	struct Case { float g; float clamped; };
	const Case cases[] = { { -0.5f, -0.5f }, { 0.f, 0.f }, { 0.3f, 0.3f }, { 0.9f, 0.9f }, { 0.9999f, 0.999f }, { -2.f, -0.999f } };
	for(const Case& c : cases)
	{
		const HenyeyGreensteinPhaseFunction hg(new UniformSpectrum(c.g));
		const Vec4f d = DIRS[1];
		// Quadrature, where float cosines resolve the peak; the clamped ones equal g = +-0.999.
		if(std::fabs(c.g) < 0.99f)
		{
			const auto cosine = [](double theta) { return std::cos(theta); };
			EXPECT_NEAR(angularMass(hg, 500.f, 0, PI_D, 2000000, cosine), c.clamped, 2e-3) << c.g;
		}
		else
			for(float cos_theta : { -1.f, -0.3f, 0.5f, 0.999f, 1.f })
				EXPECT_EQ(HenyeyGreensteinPhaseFunction::density(c.clamped, cos_theta),
					hg.pdf(POS, Z_AXIS, directionAbout(Z_AXIS, cos_theta, 0.f), 550.f)) << c.g;

		// Sampling: the mean within 5 standard errors.
		PCG32 rng(99);
		PathSampler sampler(&POS.x, 0, &rng);
		const WavelengthInfo wl = wavelengthInfo(500.f);
		const int N = 100000;
		double sum = 0;
		for(int i = 0; i < N; ++i)
		{
			Vec4f w;
			SpectralVector value;
			float pdf;
			hg.sampleDirection(w, sampler, POS, d, wl, value, pdf);
			sum += dot3(w, d);
		}
		EXPECT_NEAR(sum / N, c.clamped, 5 * std::sqrt(1.0 / (3 * N)) + 1e-4) << c.g;
	}

	// |g| below 1e-4: the cosine is 2 xi2 - 1, with the azimuth drawn first.
	const HenyeyGreensteinPhaseFunction tiny(new UniformSpectrum(5e-5f));
	const float pre[] = { 0.25f, 0.75f };
	PathSampler fixed(pre, 2, nullptr);
	Vec4f w;
	SpectralVector value;
	float pdf;
	tiny.sampleDirection(w, fixed, POS, DIRS[0], wavelengthInfo(500.f), value, pdf);
	EXPECT_NEAR(dot3(w, DIRS[0]), 0.5f, 1e-5f);
	EXPECT_NEAR(dot3(w, directionAbout(DIRS[0], 0.f, 0.f)), 0.f, 1e-5f); // phi = pi / 2: along b
	EXPECT_NEAR(dot3(w, directionAbout(DIRS[0], 0.f, 0.5f * (float)PI_D)), std::sqrt(0.75f), 1e-5f);
}


TEST(PhaseFunction, HenyeyGreensteinReadsGAtTheHeroWavelength)
{
	const float g_samples[] = { -0.5f, 0.8f };
	const HenyeyGreensteinPhaseFunction hg(new SpectrumGraph(390.f, 700.f, 2, g_samples));
	const Vec4f d = DIRS[0], w = directionAbout(d, 0.4f, 1.f);
	for(float lambda : { 400.f, 530.f, 690.f })
	{
		const float g = -0.5f + 1.3f * (lambda - 390.f) / 310.f;
		SpectralVector value;
		float pdf;
		hg.evaluate(POS, d, w, wavelengthInfo(lambda), false, value, pdf);
		EXPECT_NEAR(pdf, HenyeyGreensteinPhaseFunction::density(g, 0.4f), 1e-3f * pdf) << lambda;
		EXPECT_NEAR(hg.pdf(POS, d, w, lambda), pdf, 1e-3f * pdf) << lambda;
	}
}


TEST(PhaseFunction, RayleighMomentsAndSymmetry)
{
	const RayleighPhaseFunction r;
	const Vec4f d = DIRS[0];
	for(float c : { 0.f, 0.3f, 0.77f, 1.f })
		EXPECT_FLOAT_EQ(r.pdf(POS, d, directionAbout(d, c, 0.4f), 450.f), r.pdf(POS, d, directionAbout(d, -c, 2.4f), 650.f));
	EXPECT_NEAR(RayleighPhaseFunction::density(0.f), 3 / (16 * PI_D), 1e-7);

	// The inverse cumulative distribution at its ends and middle.
	EXPECT_NEAR(RayleighPhaseFunction::sampleCosine(0.5f), 0.f, 1e-6f);
	EXPECT_NEAR(RayleighPhaseFunction::sampleCosine(0.f), 1.f, 1e-6f);
	EXPECT_NEAR(RayleighPhaseFunction::sampleCosine(1.f), -1.f, 1e-6f);

	const auto mean = [&](int power) { return angularMass(r, 500.f, 0, PI_D, 200000, [&](double t) { return std::pow(std::cos(t), power); }); };
	EXPECT_NEAR(mean(1), 0.0, 1e-6);
	EXPECT_NEAR(mean(2), 0.4, 1e-5);

	PCG32 rng(7);
	PathSampler sampler(&POS.x, 0, &rng);
	const int N = 200000;
	double s1 = 0, s2 = 0;
	for(int i = 0; i < N; ++i)
	{
		Vec4f w;
		SpectralVector value;
		float pdf;
		r.sampleDirection(w, sampler, POS, d, wavelengthInfo(500.f), value, pdf);
		const double c = dot3(w, d);
		s1 += c;
		s2 += c * c;
	}
	// Standard deviations of cos and cos^2 under Rayleigh: sqrt(0.4) and about 0.3.
	EXPECT_NEAR(s1 / N, 0.0, 5 * std::sqrt(0.4 / N));
	EXPECT_NEAR(s2 / N, 0.4, 5 * 0.31 / std::sqrt((double)N));
}


TEST(PhaseFunction, MieTablesAndNearestTable)
{
	struct Case { float lambda; int index; };
	const Case cases[] = { { 390, 0 }, { 405, 0 }, { 406, 1 }, { 300, 0 }, { 545, 5 }, { 700, 10 }, { 900, 10 } };
	for(const Case& c : cases)
		EXPECT_EQ(MiePhaseFunction::tableIndex(c.lambda), c.index) << c.lambda;

	// Every table peaks forwards within the first degree and falls to the side by the factors
	// measured for haze (about 300 to 560) and cumulus droplets (about 3e4 to 1.3e5).
	for(int k = 0; k < MiePhaseTables::NUM_WAVELENGTHS; ++k)
	{
		const struct { const float* t; double lo, hi; } tables[] = {
			{ MiePhaseTables::haze[k], 250, 650 }, { MiePhaseTables::cumulus[k], 2.5e4, 1.6e5 } };
		for(const auto& t : tables)
		{
			int peak = 0;
			for(int i = 1; i < MiePhaseTables::NUM_ANGLES; ++i)
				if(t.t[i] > t.t[peak])
					peak = i;
			EXPECT_LE(peak, 10) << k;
			const double ratio = t.t[0] / t.t[900];
			EXPECT_GT(ratio, t.lo) << k;
			EXPECT_LT(ratio, t.hi) << k;
		}
	}

	// The measured rows (0, 1, 10, 90 and 180 degrees at 390, 545 and 700 nm) within the factor
	// 1.75 that the generator checks.
	const struct { const float* table; float values[5]; } rows[] = {
		{ MiePhaseTables::haze[0], { 0.45003f, 0.44041f, 0.13567f, 0.00080779f, 0.0018324f } },
		{ MiePhaseTables::haze[5], { 0.28103f, 0.27782f, 0.12609f, 0.00082205f, 0.0012576f } },
		{ MiePhaseTables::haze[10], { 0.14658f, 0.14553f, 0.080771f, 0.00049807f, 0.00064234f } },
		{ MiePhaseTables::cumulus[0], { 219.76f, 92.065f, 0.40741f, 0.0016454f, 0.021439f } },
		{ MiePhaseTables::cumulus[5], { 114.91f, 71.033f, 0.42514f, 0.002147f, 0.04709f } },
		{ MiePhaseTables::cumulus[10], { 74.56f, 55.0f, 0.48665f, 0.0024907f, 0.038259f } },
	};
	for(const auto& row : rows)
	{
		const int index[] = { 0, 10, 100, 900, 1800 };
		for(int k = 0; k < 5; ++k)
		{
			EXPECT_LT(row.table[index[k]], 1.75f * row.values[k]) << index[k];
			EXPECT_GT(row.table[index[k]] * 1.75f, row.values[k]) << index[k];
		}
	}

	// The distribution follows the table: bin i's probability over the sum is table[i] times
	// its larger end sine, normalised; the last bin is never drawn.
	const MieCumulusPhaseFunction cumulus;
	const Distribution1D& dist = cumulus.distribution(545.f);
	ASSERT_EQ(dist.size(), (size_t)1801);
	EXPECT_EQ(dist.entryProbability(1800), 0.f);
	const double r = dist.entryProbability(900) / dist.entryProbability(100);
	const double want = MiePhaseTables::cumulus[5][900] / (MiePhaseTables::cumulus[5][100] * std::sin(101 * PI_D / 1800));
	EXPECT_NEAR(r, want, 1e-3 * want);

	// Wavelengths sharing a table share the pdf; exactly along d the pdf is infinite (sin theta = 0).
	const Vec4f d = DIRS[0], w = directionAbout(d, 0.9f, 0.3f);
	EXPECT_EQ(cumulus.pdf(POS, d, w, 390.f), cumulus.pdf(POS, d, w, 405.f));
	EXPECT_NE(cumulus.pdf(POS, d, w, 405.f), cumulus.pdf(POS, d, w, 406.f));
	EXPECT_EQ(cumulus.pdf(POS, Z_AXIS, Z_AXIS, 500.f), std::numeric_limits<float>::infinity());
}
