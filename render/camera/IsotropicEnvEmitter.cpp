/*
 * Serves a constant environment light: the radiance is the same spectrum in every direction, so
 * only the sampling density depends on the surface. With no normal, directions are uniform over
 * the sphere; with one, they are cosine-weighted. Sampling and evaluation must agree on the
 * density, so a change to either branch has to be made in both.
 */
#include "render/camera/IsotropicEnvEmitter.h"

#include "render/geometry/DirectionSampling.h"
#include "render/geometry/PathSampler.h"

#include <algorithm>
#include <cmath>

namespace
{

const float INV_FOUR_PI = 0.07957747f;
const float INV_TWO_PI = 0.15915494f;
const float INV_PI = 0.31830987f;

// The density of cosine-weighted sampling about the normal for a cosine c.
inline float cosinePdf(float c, bool two_sided)
{
	// Two-sided sampling shares its directions between both hemispheres, hence half the density
	// and the absolute cosine. For c = -1 it gives 1/(2 pi), while the one-sided case clamps to 0.
	return two_sided ? std::fabs(c) * INV_TWO_PI : std::max(c * INV_PI, 0.f);
}

} // namespace


IsotropicEnvEmitter::IsotropicEnvEmitter(const Reference<Spectrum>& radiance, int32_t layer_index)
:	EnvEmitter(IsotropicEnvEmitterType), spectrum(radiance), layer(layer_index)
{}


void IsotropicEnvEmitter::build(PrintOutput& /*print_output*/, Veltra::TaskManager& /*task_manager*/) {}


void IsotropicEnvEmitter::evaluate(const Vec4f& dir, const WavelengthInfo& wl, const Vec4f* normal, bool two_sided, bool /*want_pdf*/,
	EnvEmitterEvalResult& result_out) const
{
	spectrum->evaluate(wl, result_out.radiance);
	result_out.layer = layer;
	result_out.pdf_no_normal = INV_FOUR_PI;
	result_out.pdf = normal ? cosinePdf(dot3(*normal, dir), two_sided) : INV_FOUR_PI;
}


bool IsotropicEnvEmitter::sampleDirection(PathSampler& sampler, const WavelengthInfo& wl, const Vec4f* normal, bool two_sided,
	EnvEmitterSample& sample_out) const
{
	if(!normal)
	{
		const float u1 = sampler.next1D();
		const float u2 = sampler.next1D();
		// Height uniform in [-1, 1] makes the directions uniform in area: u1 = 0.75 gives z = 0.5
		// and r = 0.866.
		const float z = 2 * u1 - 1;
		const float r = std::sqrt(std::max(0.f, 1 - z * z));
		const float phi = 6.2831855f * u2;
		sample_out.dir = Vec4f(r * std::cos(phi), r * std::sin(phi), z, 0);
		sample_out.pdf = INV_FOUR_PI;
	}
	else
	{
		const Vec2f u = sampler.next2D();
		float pdf;
		const Vec4f s = two_sided ? sampleTwoSidedCosineHemisphere(u, pdf) : sampleCosineHemisphere(u, pdf);
		Vec4f t, b;
		buildEnvFrame(*normal, t, b);
		sample_out.dir = t * s.x + b * s.y + (*normal) * s.z;
		// Keeps the result a pure direction, whatever w the frame vectors carry.
		sample_out.dir.w = 0;
		sample_out.pdf = pdf;
	}
	sample_out.pdf_no_normal = INV_FOUR_PI;
	spectrum->evaluate(wl, sample_out.radiance);
	sample_out.layer = layer;
	sample_out.emitter_type = IsotropicEnvEmitterType;
	sample_out.sampled_sun = 0;
	return true;
}


float IsotropicEnvEmitter::pdfForNormal(const Vec4f& normal, bool two_sided, const EnvEmitterSample& sample) const
{
	return cosinePdf(dot3(normal, sample.dir), two_sided);
}
