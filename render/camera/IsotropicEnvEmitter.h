#pragma once

#include "render/camera/EnvEmitter.h"
#include "render/spectral/Spectrum.h"


// The same radiance from every direction: a constant background.
class IsotropicEnvEmitter final : public EnvEmitter
{
public:
	IsotropicEnvEmitter(const Reference<Spectrum>& radiance, int32_t layer_index);

	void build(PrintOutput& print_output, Veltra::TaskManager& task_manager) override;
	// Both pdfs are computed whatever want_pdf says.
	void evaluate(const Vec4f& dir, const WavelengthInfo& wl, const Vec4f* normal, bool two_sided, bool want_pdf,
		EnvEmitterEvalResult& result_out) const override;
	// Uniform over the sphere without a normal, cosine-weighted about it (on both sides when
	// two-sided) with one. Never fails.
	bool sampleDirection(PathSampler& sampler, const WavelengthInfo& wl, const Vec4f* normal, bool two_sided,
		EnvEmitterSample& sample_out) const override;
	float pdfForNormal(const Vec4f& normal, bool two_sided, const EnvEmitterSample& sample) const override;
	int getMaxLayerIndex() const override { return layer; }

	Reference<Spectrum> spectrum;
	int32_t layer;
};
