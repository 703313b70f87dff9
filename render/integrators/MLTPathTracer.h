#pragma once

#include "render/integrators/PathBuilder.h"
#include "render/integrators/SampleSplat.h"
#include "render/world/RayRadianceEstimator.h"
#include "render/world/RayIntersection.h"
#include "render/geometry/PathSampler.h"
#include "render/camera/RendererSettings.h"
#include "render/geometry/Distribution1D.h"
#include "render/geometry/Medium.h"
#include "core/AlignedVector.h"
#include "core/SpectralVector.h"
#include "core/Vec4f.h"

#include <cstdint>
#include <memory>
#include <vector>

class FirstHitChannels;
class RenderObject;
class MasterBuffer;
class PathSampler;
class PCG32;
class WavelengthInfo;
class World;


// The unidirectional path builder: one camera path (or, in receiver mode, one path from the
// receiver quad) per image sample with next-event estimation and power-heuristic weights,
// carrying eight wavelengths. Every random decision is read from a vector of uniform values
// indexed by dimension, so a path is a function of that vector:
//   0 time; 1 wavelengths; 2, 3 image position; 4, 5 lens (or receiver direction);
//   6, 7 aperture diffraction when enabled; then the bounce loop, one value per decision.
//
// The camera's weights: the ray comes from Camera::sampleRay with the position-dependent
// importance form and a sensor-pdf scale of 1/e (e the render regions' share of the buffer).
// The throughput weight is
//   e * (vignetting ? vignettingWeight : apertureTransmission * transmissionNorm),
// which averages to e over the lens, so that a pixel's expected value is the radiance arriving
// through it (weighted by the aperture's transmission) times the camera's fixed factor 1
// once the renderer divides by its sample count over the whole buffer. Alpha and auxiliary
// weights are 1 (times e). A ray whose direction is not finite has validity 0.
//
// Owned by one render thread; the world, master buffer and generator are borrowed.
class alignas(32) MLTPathTracer : public PathBuilder, public RayRadianceEstimator
{
public:
	static constexpr int REALTIME_MAX_DEPTH = 6;

	MLTPathTracer(const World& world, MasterBuffer& master_buffer, PCG32& rng, const RendererSettings& settings);
	~MLTPathTracer() override;

	void trace(int32_t x, int32_t y, int32_t width, int32_t height, const float* given_samples, uint32_t given_count,
		LazySampleVector* sample_vector, SplatList& splats, uint32_t& splat_count) override;
	std::string getStatsText(double a, double b) override;
	void resetStats() override;
	void prepare() override;
	void setMaxContributionScale(float scale) override;
	void setRealtime(bool on) override;

	// Radiance back along a ray (MLTPathTracerEstimates.cpp): the bounce loop from the ray with
	// throughput 0.125 per lane, time 0, the first hit unweighted; out = the sum over the light
	// layers. The current media become the given ones (the first four).
	void estimateRadiance(const Medium* const* media, size_t num_media, const WavelengthInfo& wl, const Vec4f& origin, const Vec4f& dir,
		PathSampler& sampler, SpectralVector& out) override;
	PCG32& getSampleRNG() override { return rng; }

	// One sample of the irradiance at a surface point with unit normal n, per light layer, as
	// (X, Y, Z, W) in out (one entry per light layer): a light sample weighted against a
	// cosine-weighted bounce, both at throughput pi. values: the sample's values by dimension
	// (0 time, 1 wavelengths, 2 and 3 the bounce direction, then the light choice and the walk);
	// the generator continues beyond value_count. offset_scale: the point's ray offset.
	void estimateIrradiance(const Vec4f& pos, float offset_scale, const Vec4f& n, const float* values, uint32_t value_count,
		SplatList& splats, Vec4f* out);

	// What the bounce loop starts from.
	struct PathStart
	{
		Vec4f origin;
		Vec4f dir; // unit
		float offset_scale; // a: the first ray starts at 4 a min(1/c, 20)
		float cos_factor;   // c
		float path_weight;
		SpectralVector throughput;
		float time;
		bool first_delta;   // emission reached by the first ray gets no MIS weight
		float prev_pdf;     // solid-angle pdf of the first direction (when not delta)
		float image_x, image_y;
		// The shading normal of the surface the first ray leaves, or null: the light sample taken
		// there chose its light and direction density by it, so what the first ray finds is
		// weighted against that sample with the same normal.
		const Vec4f* normal = nullptr;
	};

	// The random walk: fills the sums; true when the path had a scattering event (see the
	// class comment of the loop in the .cpp for the exceptions). With first, the first ray's
	// closest hit is that one, found beforehand (beginSample).
	bool bounceLoop(const PathStart& start, const WavelengthInfo& wl, PathSampler& sampler, SplatList& splats,
		const RayIntersection* first = nullptr);

	// A free-mode camera sample begun ahead of its trace: its camera ray set up and intersected,
	// so that the first hit's record can come from memory while the samples before it are
	// traced. beginSample, prefetchBegunSample once some work later, then traceBegunSample give
	// the splats trace would for the same values (which must stay in place until then).
	struct BegunSample
	{
		PathStart start;
		PathSampler sampler;
		MediumStack media;
		RayIntersection first;
		float wavelength_value;
		bool valid; // false: the sample has no camera path and adds nothing
	};
	// Whether samples can be begun ahead: camera paths without aperture diffraction.
	bool canBeginSamples() const { return !settings.receiver_quad && !(settings.aperture_diffraction && !settings.post_process_diffraction); }
	void beginSample(const float* given_samples, uint32_t given_count, BegunSample& b);
	void prefetchBegunSample(const BegunSample& b) const;
	void traceBegunSample(BegunSample& b, SplatList& splats, uint32_t& splat_count);

	const World& world;
	MasterBuffer& master_buffer;
	PCG32& rng;

	MediumStack current_media;
	MediumStack shadow_media;

	std::vector<NormalisedRenderRegion> regions;
	Distribution1D region_distribution; // over the region areas; built with at least one region
	float region_factor; // e
	float inv_region_factor;

	float alpha_value;
	float aux_weight;

	RendererSettings settings;

	AlignedVector<SpectralVector, 32> light_layer_sums;
	SpectralVector channel_sums[8]; // by LightingSum (SampleSplat.h); a path's lighting class indexes them too
	int lighting_class;

	int max_depth_in_force;
	int max_depth;

	float white_value;
	float clamp_limit;

	bool want_first_hit;
	bool want_alpha;
	bool any_aux_channel;
	bool any_lighting_channel;
	bool want_light_transport;

	std::unique_ptr<FirstHitChannels> first_hit_channels;
	SplatList estimate_splats; // estimateRadiance's scratch list, discarded

private:
	// Adds x to the light layer's sum and, when lighting channels are on, to the current
	// lighting class's sum or else to kind_sum.
	void route(const SpectralVector& x, int32_t layer, int kind_sum);
	// Adds x to the light layer's sum and, when lighting channels are on, to that sum.
	void routeTo(const SpectralVector& x, int32_t layer, int sum);
	void makeSplats(float u, float v, const WavelengthInfo& wl, bool scattered, SplatList& splats) const;
	// The sums emptied for a new sample.
	void clearSums();
	// The camera's part of a path start from the sample's first six values (trace's road when
	// there is no receiver quad): false when the ray is not valid. media: the camera's media.
	// wl is read only for aperture diffraction.
	bool cameraStart(const float* u, const WavelengthInfo* wl, PathSampler& sampler, MediumStack& media, PathStart& start) const;
	// Direct light at the receiver point (receiver mode).
	void receiverDirectLight(const Vec4f& pos, const Vec4f& n, const WavelengthInfo& wl, float time, PathSampler& sampler);
	// One light sample for a surface point facing n, weighted against cosine-weighted direction
	// sampling, added to the light-layer sums: light (null: the environment, sampled with
	// env_normal) chosen with probability q; shadow rays start with offset scale a. With
	// skip_sun a direction the environment drew from its sun adds nothing.
	void addLightSample(const Vec4f& pos, const Vec4f& n, float a, const RenderObject* light, float q, const Vec4f* env_normal,
		bool skip_sun, const WavelengthInfo& wl, float time, PathSampler& sampler);
};
