#include "render/camera/DiffractionFilter.h"

#include "render/camera/Aperture.h"
#include "render/camera/CameraTestUtils.h"
#include "render/camera/ThinLensCamera.h"
#include "render/spectral/WavelengthInfo.h"
#include "core/PCG32.h"
#include "core/SobolDirectionNumbers.h"
#include "core/SpectralVector.h"
#include "core/TaskManager.h"
#include "graphics/ImageMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace CameraTestUtils;

namespace
{

const double PI = 3.14159265358979323846;
const int N = DiffractionFilter::SIZE;
const double LENS_RADIUS = 5e-4; // m: a texel is lambda / (4 r), about 3e-4 in sine

// One camera with a circular aperture whose filter every test shares (the 4096^2 transform
// takes a few seconds and about 270 MB).
class DiffractionFilterTest : public ::testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		SobolDirectionNumbers::loadGlobal(".");
		task_manager = new Veltra::TaskManager(2);
		circular = new CircularAperture(Reference<Map2D>(), *task_manager);
		unit(fwd, 0.2, 1, -0.1);
		unit(up, 0, 0.1, 1);
		camera = new ThinLensCamera(staticKeyframes(Vec4f(1, 2, 3, 1)), up, fwd, LENS_RADIUS, 2.0, 0.036, 0.024, 0.036, 0.024,
			0.05, 0, 1.0 / 60, &circular, "", 0, 0, false);
		camera->buildDiffractionFilter();
	}
	static void TearDownTestSuite()
	{
		camera = nullptr;
		circular = nullptr;
		delete task_manager;
		SobolDirectionNumbers::freeGlobal();
	}

	static const DiffractionFilter& filter() { return *camera->diffractionFilter; }
	static float texel(int x, int y) { return filter().filterImage->getPixel((size_t)x, (size_t)y)[0]; }
	// Bilinear read at a continuous texel position.
	static double bilinear(double x, double y)
	{
		const int x0 = (int)std::floor(x), y0 = (int)std::floor(y);
		const double fx = x - x0, fy = y - y0;
		return (1 - fx) * (1 - fy) * texel(x0, y0) + fx * (1 - fy) * texel(x0 + 1, y0) + (1 - fx) * fy * texel(x0, y0 + 1) +
			fx * fy * texel(x0 + 1, y0 + 1);
	}

	static Veltra::TaskManager* task_manager;
	static double fwd[3], up[3];
	static ApertureRef circular;
	static Reference<ThinLensCamera> camera;
};

Veltra::TaskManager* DiffractionFilterTest::task_manager = nullptr;
double DiffractionFilterTest::fwd[3];
double DiffractionFilterTest::up[3];
ApertureRef DiffractionFilterTest::circular;
Reference<ThinLensCamera> DiffractionFilterTest::camera;

// The radius in aperture-image pixels of the disk with the aperture image's total transmission.
double equivalentDiskRadius(const Aperture& aperture)
{
	const Reference<ImageMapFloat> im = aperture.makeApertureImage();
	double sum = 0;
	for(size_t i = 0; i < im->numElements(); ++i)
		sum += im->getData()[i];
	return std::sqrt(sum / PI);
}

// The far field of a disk of radius a pixels, padded into an N-wide map, at rho texels from
// the centre, relative to its peak: (2 J1(x) / x)^2 with x = 2 pi a rho / N.
double airy(double a, double rho)
{
	const double x = 2 * PI * a * rho / N;
	if(x < 1e-9)
		return 1;
	const double v = 2 * std::cyl_bessel_j(1.0, x) / x;
	return v * v;
}

} // namespace


TEST_F(DiffractionFilterTest, CircularApertureGivesTheAiryPattern)
{
	const double a = equivalentDiskRadius(*circular);
	const int h = N / 2;
	const float peak = texel(h, h);
	ASSERT_GT(peak, 0.f);
	// The peak is the largest texel.
	for(int y = h - 8; y <= h + 8; ++y)
		for(int x = h - 8; x <= h + 8; ++x)
			EXPECT_LE(texel(x, y), peak);

	// The radial profile along both axes and both diagonals matches the disk's within 1 % of the
	// peak (the window 1 - rho^2/h^2 is 1 to within 1e-5 here). Its first zero lies at
	// 1.22 lambda / D = 2.44 texels.
	for(int k = 0; k <= 12; ++k)
	{
		const double expected = airy(a, k) * peak;
		EXPECT_NEAR(texel(h + k, h), expected, 0.01 * peak) << k;
		EXPECT_NEAR(texel(h - k, h), expected, 0.01 * peak) << k;
		EXPECT_NEAR(texel(h, h + k), expected, 0.01 * peak) << k;
		EXPECT_NEAR(texel(h + k, h + k), airy(a, k * std::sqrt(2.0)) * peak, 0.01 * peak) << k;
	}
}


TEST_F(DiffractionFilterTest, BladedAperturesHaveTheirPolygonsSymmetry)
{
	// n blades: n-fold symmetry for even n, 2n-fold for odd n (the far field of a real aperture
	// is also symmetric through its centre). The pattern's fringes are about two texels apart,
	// finer than interpolation resolves, so the energy of angular sectors of an annulus is
	// compared: sectors one symmetry period apart hold the same energy, sectors half a period
	// apart (spike and gap) do not.
	struct Case { int blades; int fold; };
	for(const Case c : { Case{ 5, 10 }, Case{ 6, 6 } })
	{
		ApertureRef ap = new GeneratedAperture(c.blades, 0.4, 100.0, 0.3, Reference<Map2D>(), *task_manager);
		const Reference<DiffractionFilter> f = new DiffractionFilter(LENS_RADIUS, ap, false);
		const ImageMapFloat& im = *f->filterImage;
		const int h = N / 2;
		const double r0 = 6, r1 = 200;
		// Texels of the annulus by angle; sector 0 is centred on the brightest direction (a
		// spike), so that no spike straddles a sector edge.
		auto forAnnulus = [&](auto f) {
			for(int y = h - (int)r1; y <= h + (int)r1; ++y)
				for(int x = h - (int)r1; x <= h + (int)r1; ++x)
				{
					const double dx = x - h, dy = y - h, rho = std::sqrt(dx * dx + dy * dy);
					if(rho >= r0 && rho < r1)
						f(std::atan2(dy, dx) + PI, (double)im.getPixel((size_t)x, (size_t)y)[0]);
				}
		};
		const int fine = 720;
		std::vector<double> fine_bins(fine, 0.0);
		forAnnulus([&](double phi, double v) { fine_bins[std::min(fine - 1, (int)(phi / (2 * PI) * fine))] += v; });
		const double spike = (std::max_element(fine_bins.begin(), fine_bins.end()) - fine_bins.begin() + 0.5) * 2 * PI / fine;
		const int per_period = 4;
		const int num_sectors = c.fold * per_period;
		std::vector<double> sector(num_sectors, 0.0);
		forAnnulus([&](double phi, double v) {
			double t = (phi - spike) / (2 * PI) * num_sectors + 0.5;
			t -= num_sectors * std::floor(t / num_sectors);
			sector[std::min(num_sectors - 1, (int)t)] += v;
		});
		double max_sector = 0, max_period_diff = 0, max_half_diff = 0;
		for(int k = 0; k < num_sectors; ++k)
		{
			max_sector = std::max(max_sector, sector[k]);
			max_period_diff = std::max(max_period_diff, std::fabs(sector[k] - sector[(k + per_period) % num_sectors]));
			max_half_diff = std::max(max_half_diff, std::fabs(sector[k] - sector[(k + per_period / 2) % num_sectors]));
		}
		// The rasterised blade edges are not exact copies of each other, so spikes differ by
		// some 15 %; half a period apart the energy differs by far more.
		EXPECT_LT(max_period_diff, 0.25 * max_sector) << c.blades;
		EXPECT_GT(max_half_diff, 0.6 * max_sector) << c.blades;

		// One spike per period: directions whose energy is the largest within half a period
		// either way and several times the median.
		std::vector<double> sorted = fine_bins;
		std::nth_element(sorted.begin(), sorted.begin() + fine / 2, sorted.end());
		const double median = sorted[fine / 2];
		const int half_window = fine / (2 * c.fold);
		int spikes = 0;
		for(int k = 0; k < fine; ++k)
		{
			bool is_max = fine_bins[k] > 4 * median;
			for(int j = -half_window; j <= half_window && is_max; ++j)
				if(j != 0 && fine_bins[(k + j + fine) % fine] >= fine_bins[k])
					is_max = false;
			spikes += is_max ? 1 : 0;
		}
		EXPECT_EQ(spikes, c.fold) << c.blades;
	}
}


TEST_F(DiffractionFilterTest, EvaluateIsADensityThatWidensWithTheWavelength)
{
	const DiffractionFilter& f = filter();
	const WavelengthInfo wl(0.37f);

	// The integral over the sine plane, summed on each lane's own texel grid over the centre
	// (the tails beyond 512 texels hold less than 0.3 %).
	for(int lane = 0; lane < 8; ++lane)
	{
		const double s = f.sineExtent(wl.wavelengths[lane]);
		double sum = 0;
		SpectralVector w;
		for(int j = -512; j < 512; ++j)
			for(int i = -512; i < 512; ++i)
			{
				f.evaluate((i + 0.5) * s / N, (j + 0.5) * s / N, wl, w);
				sum += w[lane];
			}
		sum *= (s / N) * (s / N);
		EXPECT_NEAR(sum, 0.999, 0.003) << lane;
	}

	// Scaling a deflection with the wavelength gives the same pattern value, spread over an
	// area larger by the squared ratio.
	PCG32 rng(11);
	const double s0 = f.sineExtent(wl.wavelengths[0]);
	for(int k = 0; k < 200; ++k)
	{
		const double x = (rng.unitRandom() - 0.5) * 16 * s0 / N, y = (rng.unitRandom() - 0.5) * 16 * s0 / N;
		SpectralVector w0, wk;
		f.evaluate(x, y, wl, w0);
		for(int lane = 1; lane < 8; ++lane)
		{
			const double ratio = wl.wavelengths[lane] / wl.wavelengths[0];
			f.evaluate(x * ratio, y * ratio, wl, wk);
			EXPECT_NEAR(wk[lane] * ratio * ratio, w0[0], 1e-3 * w0[0] + 1e-9) << lane;
		}
	}

	// The centre and far outside.
	SpectralVector w;
	f.evaluate(0, 0, wl, w);
	for(int lane = 0; lane < 8; ++lane)
	{
		const double s = f.sineExtent(wl.wavelengths[lane]);
		EXPECT_FLOAT_EQ(w[lane], (float)(f.distribution.pdf(0.5f, 0.5f) / (s * s)));
	}
	f.evaluate(10, -10, wl, w);
	EXPECT_EQ(w, SpectralVector(0.f));
}


TEST_F(DiffractionFilterTest, CameraDeflectionsFollowTheFilter)
{
	const DiffractionFilter& f = filter();
	const WavelengthInfo wl(0.61f);
	const double s = f.sineExtent(wl.hero_wavelength);
	const double texel_sine = s / N;

	const Vec4f dir = normalise(Vec4f(0.3f, 0.9f, -0.2f, 0));
	const Vec4f right_ws = frameOf(up, fwd, Vec4f(1, 2, 3, 1)).right;
	const Vec4f e = normalise(right_ws - dir * dot3(right_ws, dir));
	const Vec4f e2 = crossProduct(e, dir);

	// Bins: the 8 x 8 texels around the centre, and everything else.
	const int B = 8;
	std::vector<double> counts(B * B + 1, 0.0);
	PCG32 rng(3);
	const int num_samples = 200000;
	double weight_mean_error = 0;
	for(int k = 0; k < num_samples; ++k)
	{
		const float sign = (k & 1) ? 1.f : -1.f;
		Vec4f out;
		SpectralVector w;
		camera->applyDiffraction(out, Vec2f(rng.unitRandom(), rng.unitRandom()), dir, wl, sign, 0.f, w);
		weight_mean_error = std::max(weight_mean_error, std::fabs(w.sum() / 8.0 - 1.0));
		const double x = dot3(out, e), y = dot3(out, e2) * sign;
		const int bx = (int)std::floor(x / texel_sine) + B / 2;
		const int by = (int)std::floor(-y / texel_sine) + B / 2; // rows run downwards
		if(bx >= 0 && bx < B && by >= 0 && by < B)
			counts[by * B + bx] += 1;
		else
			counts[B * B] += 1;
	}
	EXPECT_LT(weight_mean_error, 1e-5);

	// Expected probabilities from the filter's density at the hero wavelength.
	std::vector<double> expected(B * B + 1, 0.0);
	double inside = 0;
	for(int by = 0; by < B; ++by)
		for(int bx = 0; bx < B; ++bx)
		{
			SpectralVector w;
			f.evaluate((bx - B / 2 + 0.5) * texel_sine, -(by - B / 2 + 0.5) * texel_sine, wl, w);
			const double p = w[wl.hero_lane] * texel_sine * texel_sine;
			expected[by * B + bx] = p;
			inside += p;
		}
	expected[B * B] = 1 - inside;
	// Bins expecting fewer than 20 samples (texels on the dark rings) join the last one.
	for(int i = 0; i < B * B; ++i)
		if(expected[i] * num_samples < 20)
		{
			expected[B * B] += expected[i];
			counts[B * B] += counts[i];
			expected[i] = counts[i] = 0;
		}
	double chi2 = 0;
	int dof = -1;
	for(size_t i = 0; i < expected.size(); ++i)
	{
		const double e_n = expected[i] * num_samples;
		if(e_n == 0)
			continue;
		chi2 += (counts[i] - e_n) * (counts[i] - e_n) / e_n;
		++dof;
	}
	ASSERT_GE(dof, 30);
	// The 0.1 % point of chi-square is below dof + 3.1 sqrt(2 dof) + 5 for these sizes.
	EXPECT_LT(chi2, dof + 3.1 * std::sqrt(2.0 * dof) + 5) << dof;
}


TEST_F(DiffractionFilterTest, DeflectionBeyondNinetyDegreesHasZeroWeights)
{
	// With a lens radius of 1e-7 m one texel is about 1.5 in sine: nearly every draw lies
	// beyond 90 degrees and has no direction. The shared pattern is borrowed at that scale.
	DiffractionFilter& shared = *camera->diffractionFilter;
	const double r_saved = shared.lensRadius;
	shared.lensRadius = 1e-7;
	const Vec4f dir = normalise(Vec4f(0.3f, 0.9f, -0.2f, 0));
	PCG32 rng(7);
	int zeroed = 0;
	for(int k = 0; k < 256; ++k)
	{
		Vec4f out;
		SpectralVector w;
		camera->applyDiffraction(out, Vec2f(rng.unitRandom(), rng.unitRandom()), dir, WavelengthInfo(0.9f), 1.f, 0.f, w);
		if(w == SpectralVector(0.f))
		{
			++zeroed;
			EXPECT_EQ(out, dir);
		}
		else
			EXPECT_NEAR(w.sum(), 8.f, 1e-4f);
	}
	shared.lensRadius = r_saved;
	EXPECT_GT(zeroed, 200);
}
