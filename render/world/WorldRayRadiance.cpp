#include "render/world/World.h"

#include "render/world/RayRadianceEstimator.h"
#include "render/geometry/PathSampler.h"
#include "render/spectral/WavelengthInfo.h"
#include "core/SobolSequence.h"

#include <algorithm>
#include <cmath>


namespace
{

const uint32_t NUM_DIMS = 32;
const int MAX_MEDIA = 4; // what a path's medium stack holds
// Half-width of the wavelength tent: an eighth of one lane's 38.75 nm stratum.
const float TENT_HALF_WIDTH = 4.84375f;

// The per-probe offset added to every Sobol coordinate, as a fraction of 2^32.
uint32_t probeOffset(uint32_t seed)
{
	uint32_t h = (seed ^ 0xbc602fu) * 0x9E3779B9u;
	h = h ^ (h >> 26) ^ (h << 6);
	h *= 0x9E3779B9u;
	return h + ((h << 5) ^ (h >> 12));
}

// Tent-distributed in [-1, 1] from a uniform number.
float tent(float c) { return c < 0.5f ? std::sqrt(2 * c) - 1 : 1 - std::sqrt(2 * (1 - c)); }

} // namespace


float World::estimateRayRadiance(RayRadianceEstimator& path_builder, float wavelength, const Vec4f& origin, const Vec4f& dir, uint32_t seed,
	uint32_t num_samples) const
{
	const float inv_sqrt3 = 0.57735026f;
	std::vector<const Medium*> media = getMediaAtPoint(origin, Vec4f(inv_sqrt3, inv_sqrt3, inv_sqrt3, 0));
	if(media.size() > (size_t)MAX_MEDIA)
	{
		// Deeper nesting than a path can carry: start in the vacuum rather than lose the order.
		media.assign(1, getVoidMedium());
	}

	SobolSequence sobol(NUM_DIMS);
	const uint32_t offset = probeOffset(seed);
	uint32_t words[NUM_DIMS];
	float values[NUM_DIMS];
	PCG32& rng = path_builder.getSampleRNG();

	double mean = 0;
	uint64_t n = 0;
	SpectralVector radiance;
	for(uint32_t s = 0; s < num_samples; ++s)
	{
		sobol.evalPointsInt(words);
		for(uint32_t d = 0; d < NUM_DIMS; ++d)
			values[d] = SobolSequence::wordToFloat(words[d] + offset); // the wrap keeps the fractional part

		PathSampler lambda_sampler(values, NUM_DIMS, &rng);
		float lambda;
		do
			lambda = wavelength + TENT_HALF_WIDTH * tent(lambda_sampler.next1D());
		while(lambda < 390 || lambda > 700);

		WavelengthInfo wl;
		wl.wavelengths = SpectralVector(lambda);
		wl.hero_wavelength = lambda;
		const float x = 8 * std::min(std::max((lambda - 390) / 310, 0.f), 0.99999994f);
		wl.hero_lane = (int32_t)x;
		wl.stratum_offset = x - (float)wl.hero_lane;
		wl.bin_row = (int32_t)(8 * wl.stratum_offset);

		PathSampler sampler(values, NUM_DIMS, &rng); // the path reads the values from the start again
		path_builder.estimateRadiance(media.data(), media.size(), wl, origin, dir, sampler, radiance);
		const float v = radiance[wl.hero_lane];
		if(std::isfinite(v))
		{
			++n;
			mean += (v - mean) / (double)n;
		}
	}
	return (float)mean;
}
