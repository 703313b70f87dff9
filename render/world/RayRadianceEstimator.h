#pragma once

#include <cstddef>

class Medium;
class PathSampler;
class PCG32;
class SpectralVector;
class Vec4f;
class WavelengthInfo;


// A path builder that can estimate the spectral radiance arriving back along a ray. The world
// owns this interface so that its radiance probe (World::estimateRayRadiance) can run the path
// tracer of a higher stage, which implements it. Used only on the caller's thread.
class RayRadianceEstimator
{
public:
	virtual ~RayRadianceEstimator() {}

	// One estimate of the radiance arriving at origin from dir, per wavelength lane, in the
	// tracer's units (0.125 per lane for a unit radiance seen directly). media: those holding
	// origin, by increasing precedence (at most four are used). All random values come from
	// sampler.
	virtual void estimateRadiance(const Medium* const* media, size_t num_media, const WavelengthInfo& wl, const Vec4f& origin,
		const Vec4f& dir, PathSampler& sampler, SpectralVector& out) = 0;

	// The generator that continues a sample's values beyond its stored dimensions.
	virtual PCG32& getSampleRNG() = 0;
};
