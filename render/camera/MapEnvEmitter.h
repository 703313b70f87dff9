#pragma once

#include "render/camera/EnvEmitter.h"
#include "render/camera/EnvImportanceSampler.h"
#include "render/geometry/Distribution2D.h"
#include "render/spectral/Spectrum.h"
#include "render/spectral/TextureSampler.h"
#include "core/Matrix4f.h"

#include <cstdint>

class SphericalTexCoordGenerator;


// Bilinear sample of every channel of a float map at (s, t), wrapping: pixel position
// (frac(s) W, frac(-t) H), rows from the top. channels_out holds one value per channel.
void sampleAllChannelsBilinear(const ImageMapFloat& map, float s, float t, float* channels_out);


// The background of a scene whose emission is a latitude-longitude texture around the scene,
// times a base emission spectrum. The texture is an ordinary colour map (turned into spectra
// through the RGB basis) or a spectral float map whose channels, named "wavelength<nm>", are
// evenly spaced wavelength bins: a bin runs one bin width upwards from its channel's
// wavelength, and radiance is never interpolated between channels.
//
// Directions enter the map frame through the rotation of the texture's spherical generator.
// Light is importance-sampled with an EnvImportanceSampler over the map's texel importances;
// gpu_distribution is the same density over the whole map for the GPU tracer.
class MapEnvEmitter final : public EnvEmitter
{
public:
	// texture must use a SphericalTexCoordGenerator. Throws Veltra::Exception for a spectral
	// map with bad channel names or another generator.
	MapEnvEmitter(const Reference<Spectrum>& base_emission, const TextureSampler& texture, int32_t layer_index);

	// Resamples the map to multiples of 16 x 8 texels when needed, then builds both
	// distributions.
	void build(PrintOutput& print_output, Veltra::TaskManager& task_manager) override;
	// Without want_pdf both pdfs are 0. Allocates nothing.
	void evaluate(const Vec4f& dir, const WavelengthInfo& wl, const Vec4f* normal, bool two_sided, bool want_pdf,
		EnvEmitterEvalResult& result_out) const override;
	// Fails only with a normal for which no lit tile lies within about 106 degrees. Allocates
	// nothing.
	bool sampleDirection(PathSampler& sampler, const WavelengthInfo& wl, const Vec4f* normal, bool two_sided,
		EnvEmitterSample& sample_out) const override;
	float pdfForNormal(const Vec4f& normal, bool two_sided, const EnvEmitterSample& sample) const override;
	int getMaxLayerIndex() const override { return layer; }

	// The map's radiance at map coordinates (s, t) times the base emission b.
	void radianceAt(float s, float t, const WavelengthInfo& wl, const SpectralVector& b, SpectralVector& radiance_out) const;

	// Map frame to world and back (rotation, so the inverse is the transpose).
	Vec4f toMapFrame(const Vec4f& d) const { return world_to_map.mul(d); }
	Vec4f toWorldFrame(const Vec4f& l) const
	{
		const float* e = world_to_map.e; // column-major: e[4 col + row]
		return Vec4f(e[0] * l.x + e[1] * l.y + e[2] * l.z, e[4] * l.x + e[5] * l.y + e[6] * l.z, e[8] * l.x + e[9] * l.y + e[10] * l.z, 0);
	}

	Matrix4f world_to_map; // upper-left 3 x 3: the generator's rotation; rest identity
	TextureSampler texture;
	Reference<Spectrum> base_emission;
	int32_t layer;
	Reference<SphericalTexCoordGenerator> generator; // for the GPU tracer
	Distribution2D gpu_distribution; // over the whole map's cell densities
	EnvImportanceSampler importance_sampler;
	bool spectral;
	float first_wavelength; // nm, of the first channel
	float inv_bin_width; // (channels - 1) / (last - first wavelength), per nm
	int num_bins; // channel count

	static const int MAX_SPECTRAL_BINS = 128;
};
