#pragma once

// Test support for materials built over other materials: sampling checked against evaluation
// (weights, densities, chi-square of the sampled directions) and the white furnace.

#include "render/materials/MaterialTestFixtures.h"
#include "render/geometry/PathSampler.h"
#include "render/spectral/WavelengthInfo.h"
#include "core/ChiSquareTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace LayeredMaterialTest
{

using namespace MaterialTestFixtures;

// Samples m from the viewer direction v (tolerances: a sharp lobe's density recomputed from the
// sampled direction differs from the sampler's by float rounding of the half vector) at a flat hit with normal N (z up is assumed for the
// binning: N = (0, 0, 1)). Each non-delta sample's weight must equal value x |cos| / density and
// its densities those evaluateBSDF gives for the pair; the directions must follow the density
// over the whole sphere (chi-square, z and phi bins). Returns the mean weight of lane 0 (failed
// samples count 0), the white furnace's answer. back_face: the geometric normal points away from
// the viewer (the shading normals still face it, as the render world orients them).
inline double checkSamplingAgainstEvaluation(const Material& m, const Vec4f& v, uint64_t seed, int n = 40000, const std::string& what = "",
	bool back_face = false)
{
	const Vec4f N(0, 0, 1, 0);
	FullHitInfo hit = flatHit(N);
	if(back_face)
		hit.geometric_normal = -N;
	const WavelengthInfo wl(0.43f);
	const ScatterArgs sargs = { N, 0.f, false, true };
	const int z_bins = 10, phi_bins = 8;
	std::vector<double> observed(z_bins * phi_bins + 1, 0.0), expected(z_bins * phi_bins + 1, 0.0);
	PCG32 rng(seed);
	const float dummy = 0.f;
	PathSampler sampler(&dummy, 0, &rng);
	double weight_sum = 0;
	int checked = 0;
	for(int i = 0; i < n; ++i)
	{
		ScatterResults r;
		if(!m.scatter(sargs, sampler, hit, wl, -v, false, true, r))
		{
			observed.back() += 1;
			continue;
		}
		weight_sum += r.bsdf[0];
		EvalBSDFResults e;
		m.evaluateBSDF(FLAT_ARGS, hit, r.dir, v, wl, true, e);
		const float c = std::fabs(r.dir.z);
		if(checked < 3000)
		{
			++checked;
			EXPECT_NEAR(r.p_out_given_in, e.p_a_given_b, 1e-2f * e.p_a_given_b + 1e-5f) << what;
			EXPECT_NEAR(r.p_in_given_out, e.p_b_given_a, 1e-2f * e.p_b_given_a + 1e-5f) << what;
			for(int l : { 0, 5 })
				EXPECT_NEAR(r.bsdf[l], e.bsdfs[l] * c / e.p_a_given_b, 1e-2f * r.bsdf[l] + 1e-5f) << what << " lane " << l;
		}
		const int zi = std::min(z_bins - 1, std::max(0, (int)((r.dir.z + 1.f) * 0.5f * z_bins)));
		float phi = std::atan2(r.dir.y, r.dir.x);
		if(phi < 0)
			phi += 2 * PI;
		observed[zi * phi_bins + std::min(phi_bins - 1, (int)(phi / (2 * PI) * phi_bins))] += 1;
	}

	const int sub = 48; // fine enough for the sharpest lobes the tests use
	double total = 0;
	for(int zi = 0; zi < z_bins; ++zi)
		for(int pi = 0; pi < phi_bins; ++pi)
		{
			double acc = 0;
			for(int a = 0; a < sub; ++a)
				for(int b = 0; b < sub; ++b)
				{
					const float z = -1.f + 2.f * (zi + (a + 0.5f) / sub) / z_bins;
					const float phi = (pi + (b + 0.5f) / sub) / phi_bins * 2 * PI;
					const float rr = std::sqrt(std::max(0.f, 1 - z * z));
					EvalBSDFResults e;
					m.evaluateBSDF(FLAT_ARGS, hit, Vec4f(rr * std::cos(phi), rr * std::sin(phi), z, 0), v, wl, false, e);
					acc += e.p_a_given_b;
				}
			const double cell = acc / (sub * sub) * (2.0 / z_bins) * (2 * M_PI / phi_bins);
			expected[zi * phi_bins + pi] = n * cell;
			total += cell;
		}
	expected.back() = n * std::max(0.0, 1.0 - total);
	EXPECT_GT(TestUtils::chiSquarePValue(observed, expected), 0.001) << what;
	return weight_sum / n;
}

} // namespace LayeredMaterialTest
