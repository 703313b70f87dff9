#pragma once

#include "render/camera/EnvEmitter.h"


// The background of a Sum of a sun-and-sky material and a diffuse material with constant or
// map emission: both emitters' radiance, each scaled by its constant weight. Directions are
// drawn from one emitter or the other with the probabilities build() sets; every pdf is the
// mixture of the two emitters' pdfs. The sum reports no separate sun layer: callers treat it
// as an emitter with one layer range, and each radiance takes the sun-and-sky emitter's layer.
class SunSkyMapSumEnvEmitter final : public EnvEmitter
{
public:
	// sun_sky is a SkyLight or SkyModel2; other an isotropic or map emitter.
	SunSkyMapSumEnvEmitter(const Reference<EnvEmitter>& sun_sky, const Reference<EnvEmitter>& other, float sun_sky_weight,
		float other_weight);
	~SunSkyMapSumEnvEmitter() override;

	// Builds both emitters, then chooses each with probability 1/2, or only the one whose
	// weight is not 0.
	void build(PrintOutput& print_output, Veltra::TaskManager& task_manager) override;
	void evaluate(const Vec4f& dir, const WavelengthInfo& wl, const Vec4f* normal, bool two_sided, bool want_pdf,
		EnvEmitterEvalResult& result_out) const override;
	// Fails when the chosen emitter fails. A sample of the other emitter keeps that emitter's
	// type and angles, and its own pdf without normal in `extra` (its pdf_no_normal holds the
	// mixture's), so that pdfForNormal can hand the other emitter its own sample back.
	bool sampleDirection(PathSampler& sampler, const WavelengthInfo& wl, const Vec4f* normal, bool two_sided,
		EnvEmitterSample& sample_out) const override;
	float pdfForNormal(const Vec4f& normal, bool two_sided, const EnvEmitterSample& sample) const override;
	int getMaxLayerIndex() const override;
	Vec4f getSunDir() const override { return sun_sky->getSunDir(); }

	Reference<EnvEmitter> sun_sky;
	Reference<EnvEmitter> other;
	float sun_sky_weight, other_weight;
	float sun_sky_prob, other_prob; // set by build
};
