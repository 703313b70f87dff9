#pragma once

#include "render/camera/EnvEmitter.h"
#include "render/camera/EnvImportanceSampler.h"
#include "render/geometry/Distribution2D.h"
#include "render/spectral/SpectrumKinds.h"
#include "core/AlignedVector.h"

#include <cstdint>
#include <string>
#include <vector>


// The captured sky: sky radiance tabulated from a simulation of light through the atmosphere,
// for 100 sun zenith angles (the sky data files "data/skydata/skydata_<n>.sky", n pi/100 for
// file n). The two files whose angles bracket the sun's are interpolated linearly; the sky of
// the upper hemisphere is read from a 40 x 40 grid of (zenith, azimuth relative to the sun's)
// at 32 wavelength bins of 9.6875 nm over 390-700 nm, mirror-symmetric about the sun's
// vertical plane. Below the horizon a Lambertian ground lit by the sky and the sun takes
// over, blended in over 0.1 rad. Sun and sky are importance-sampled; the sky through an
// EnvImportanceSampler whose frame is the world frame.
//
// Construct, then build() once; afterwards every operation is const and reentrant.
class alignas(16) SkyModel2 final : public EnvEmitter
{
public:
	static const uint32_t GRID_RES = 40; // zenith rows and azimuth columns
	static const uint32_t NUM_WAVELENGTHS = 32;
	static const uint32_t GRID_SIZE = GRID_RES * GRID_RES * NUM_WAVELENGTHS;

	// Reads the two bracketing files under base_dir. sun_dir: unit length, z up. The GPU scene
	// builder passes the ground albedo explicitly. Throws Veltra::Exception with
	// "Error while loading sky data: " and the reason.
	SkyModel2(const std::string& base_dir, const Vec4f& sun_dir, uint32_t sky_layer, uint32_t sun_layer,
		float ground_albedo = 0.21763764f);
	~SkyModel2() override;

	// The sun's sampling probability from the luminances of sun and sky, and the sky's
	// importance. Prints nothing.
	void build(PrintOutput& print_output, Veltra::TaskManager& task_manager) override;
	void evaluate(const Vec4f& dir, const WavelengthInfo& wl, const Vec4f* normal, bool two_sided, bool want_pdf,
		EnvEmitterEvalResult& result_out) const override;
	// Fails only when the sky sampler finds no tile with weight for the normal.
	bool sampleDirection(PathSampler& sampler, const WavelengthInfo& wl, const Vec4f* normal, bool two_sided,
		EnvEmitterSample& sample_out) const override;
	float pdfForNormal(const Vec4f& normal, bool two_sided, const EnvEmitterSample& sample) const override;
	int getMaxLayerIndex() const override;
	bool hasSun() const override { return true; }
	int getSunLayerIndex() const override { return (int)sun_layer; }
	int getSkyLayerIndex() const override { return (int)sky_layer; }
	Vec4f getSunDir() const override { return sun_dir; }

	// Sky (and below the horizon ground) radiance at azimuth phi and zenith angle theta.
	SpectralVector skyRadiance(float phi, float theta, const WavelengthInfo& wl) const;
	// The grid at v = zenith / (pi/2) and u = relative azimuth / pi, both in [0, 1]: Catmull-Rom
	// over zenith rows, linear over azimuth columns, for the wavelength group of the sample.
	SpectralVector lookupSkyGrid(float v, float u, const WavelengthInfo& wl) const;
	// The same lookup on a grid laid out as sky_data (GRID_SIZE floats, 32-byte aligned).
	static SpectralVector lookupSkyGrid(const float* grid, float v, float u, const WavelengthInfo& wl);
	// Monte Carlo estimate of the sky's irradiance on horizontal ground per wavelength bin
	// (the sun excluded).
	std::vector<float> computeGroundIrradiance() const;
	// Monte Carlo estimate of the luminance integrated over the upper hemisphere (lm/m^2 up to
	// the luminous factor of the 38.75 nm lanes).
	float estimateSkyLuminance() const;

	// The probability of choosing the sun for a receiver with this normal (null: none).
	float sunChoiceProbability(const Vec4f* normal, bool two_sided) const;

	// The sun frame: t, b, the sun direction s and the origin.
	Vec4f frame_t, frame_b, frame_s, frame_origin;
	Vec4f sun_dir; // w = 0

	Distribution2D gpu_distribution; // over the importance grid, for the GPU tracer
	EnvImportanceSampler importance_sampler;

	// Grid point p = 40 row + column holds its 32 bins in four groups of eight: bin j + 4k at
	// 32 p + 8 j + k, so that group j is the eight bins of a sample with stratum offset in
	// [j/4, (j+1)/4).
	AlignedVector<float, 64> sky_data;
	float sun_values[NUM_WAVELENGTHS + 1]; // the last bin repeated
	float ground_irradiance[NUM_WAVELENGTHS];
	float ground_values[NUM_WAVELENGTHS + 1]; // radiance; the last bin repeated
	RegularSpectrum sun_spectrum;
	RegularSpectrum ground_spectrum;

	uint32_t xres, yres, num_wavelengths;

	float sun_radius; // rad
	float cos_sun_radius;
	float sun_solid_angle; // sr
	float sun_prob; // set by build
	float inv_sun_solid_angle;
	float sun_azimuth; // [0, 2 pi)
	float one_minus_cos_sun_radius;
	float ground_albedo;

	uint32_t sun_layer;
	uint32_t sky_layer;
};
