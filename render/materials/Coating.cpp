/*
 * Models a dielectric film lying over another material, the substrate, and blends the film's rough
 * GGX lobe with whatever the substrate returns. The constructor normalises the parameters and
 * caches the table values of a constant roughness; evaluation and sampling then build a coat per
 * hit from them, and both tint the substrate's light through layerTransmission. Evaluation and
 * sampling use the same mixture of coat and substrate densities, so a change to one needs the same
 * change in the other. The remaining methods describe the material to the generated shader code:
 * substrate first, own part after it, with offsets, record layout and parameter keys that have to
 * agree with each other.
 */
#include "render/materials/Coating.h"

#include "render/materials/CoatLobe.h"
#include "render/materials/HashedIdentifier.h"
#include "render/materials/MaterialFrame.h"
#include "render/materials/MaterialHelpers.h"
#include "render/materials/MicrofacetTables.h"
#include "render/materials/Phong.h"
#include "render/shading/ShaderCodeRewriting.h"
#include "render/geometry/Fresnel.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/PathSampler.h"
#include "render/spectral/ConstantMatParameters.h"
#include "render/spectral/MaterialDataWriter.h"
#include "render/spectral/SpectralTables.h"
#include "render/spectral/SpectrumKinds.h"
#include "render/spectral/WavelengthInfo.h"
#include "sorvel/NameMangling.h"
#include "sorvel/SourceBuffer.h"
#include "core/OutStream.h"
#include "core/StringUtils.h"

#include <algorithm>
#include <cmath>

namespace
{

using namespace MaterialHelpers;

// Names in the stored shader text that get this material's suffix, so that several materials can
// live in one program. The list ends with nullptr.
const char* const COATING_CODE_SYMBOLS[] = {
	"MATERIAL_START_OFFSET", "RECOMPUTE_SHADING_NORMAL", "evalBasicFloatData_ior", "evalBasicBoolData_interference", "evalBasicBoolData_using_absorption",
	"evalSpectrumMatParam_absorption", "evalScalarMatParam_roughness", "evalScalarMatParam_thickness", "evalScalarMatParam_fresnel_scale",
	"evalDisplaceMatParam_bump", "getPartialDerivs_bump", "computeShadingNormal", "computeNormalMappedNormal", "evaluateBSDF", "scatter",
	"getSubstrateFilmFactor", "evalSpectrumMatParam_base_emission", "evalSpectrumMatParam_emission", "evalEmission",
	"evalBasicIntData_layer_index", "evalTransmittance", "getMaterialIDColour", "getAlbedoRGB", "getMaterialMaskIndex", nullptr
};

// The coat at a hit, with the factor of light bouncing between film and substrate.
struct Coat : CoatLobe
{
	// Sum of the series 1 + fE + (fE)^2 + ..., one term for each extra bounce under the film. With
	// f = 1 and E = 0.2 it is 1 / 0.8 = 1.25; with f = 0 it is 1.
	float K;
};

Coat coatAt(const Coating& m, const FullHitInfo& hit)
{
	Coat c;
	// Only the CoatLobe part is assigned here, so K has to be set afterwards, from the f and E
	// just filled in.
	static_cast<CoatLobe&>(c) = CoatLobe::at(hit, *m.roughness, *m.fresnel_scale, m.roughness_is_constant, m.constant_roughness, m.alpha,
		m.albedo_norm, m.coat_average, m.ior_coord);
	c.K = 1.f / (1.f - c.f * c.E);
	return c;
}

} // namespace


// Roughness, thickness and substrate must be non-null, as they are dereferenced here without a
// test; the other references may be null. Throws MaterialExcep on a base emission that is not
// constant or an unusable ior.
Coating::Coating(const Reference<SpectrumMatParameter>& absorption_, const Reference<ScalarMatParameter>& thickness_,
	const Reference<DisplaceMatParameter>& bump_, const Reference<DisplaceMatParameter>& displacement_,
	const Reference<ScalarMatParameter>& roughness_, const Reference<SpectrumMatParameter>& base_emission_,
	const Reference<SpectrumMatParameter>& emission_, const Reference<Vec3MatParameter>& normal_map_, int32_t layer_index_,
	const Reference<ScalarMatParameter>& fresnel_scale_, float ior_, const Reference<Material>& substrate_, bool interference_,
	const MaterialSharedSettings& settings)
:	SurfaceParamMaterial(CoatingType),
	absorption(absorption_),
	roughness(roughness_),
	thickness(thickness_),
	fresnel_scale(fresnel_scale_),
	bump(bump_),
	displacement(displacement_),
	base_emission(base_emission_),
	emission(emission_),
	normal_map(normal_map_),
	layer_index(layer_index_),
	substrate(substrate_),
	interference(interference_),
	ior(ior_),
	recip_ior(1.f),
	ior_coord(0.f),
	roughness_is_constant(false),
	alpha(0.f),
	constant_roughness(0.f),
	albedo_norm(0.f),
	coat_average(0.f)
{
	// A missing scale becomes the constant 1, so the other methods can use fresnel_scale without a
	// null test.
	if(fresnel_scale.isNull())
		fresnel_scale = new ConstantScalarMatParameter(1.f);
	// Zero absorption is dropped, so a non-null absorption means there is something to evaluate;
	// layerTransmission and the using_absorption flag rely on this.
	if(absorption.nonNull() && absorption->isZero())
		absorption = Reference<SpectrumMatParameter>();
	if(base_emission.nonNull() && base_emission->kind != SpectrumMatParameter::ConstantKind)
		throw MaterialExcep("Base emission parameter must be constant, not shader or texture.");
	// Written as a negation so that NaN is rejected too. With ior >= 1, recip_ior is at most 1,
	// which keeps the refracted cosines in layerTransmission real.
	if(!(ior >= 1.f))
		throw MaterialExcep("Coating: ior must be >= 1");
	recip_ior = 1.f / ior;
	// For ior 1.5 this is (0.8165 - 0.1) * 1.1111 = 0.796. It has to be set before the
	// coat_average lookup below, which takes it as input.
	ior_coord = microfacetIORCoordinate(ior);
	// A constant roughness needs its table lookups just once, here; coatAt passes the results on.
	// Roughness 0.3 gives alpha 0.027, and roughness 0 is first clamped to 0.07.
	if(roughness->isConstant())
	{
		roughness_is_constant = true;
		constant_roughness = clampRoughness(roughness->getConstantValue());
		alpha = constant_roughness * constant_roughness * constant_roughness;
		albedo_norm = MicrofacetTables::lookup64A(1.f, constant_roughness);
		coat_average = MicrofacetTables::lookup32(constant_roughness, ior_coord);
	}

	// The film is no medium of its own: the interior, and further down the transmission flags, are
	// those of the substrate.
	internal_medium = substrate->internal_medium;
	applySharedSettings(settings);
	has_bump = bump.nonNull();
	has_normal_map = normal_map.nonNull();
	has_bump_or_normal_map = has_bump || has_normal_map;
	has_displacement = displacement.nonNull();
	// Only the base emission decides this; an emission parameter without a base emission does not
	// make the material an emitter.
	is_emitter = base_emission.nonNull() && !base_emission->isZero();
	transmits_light = substrate->transmits_light;
	edge_transmittance = substrate->edge_transmittance;
	do_russian_roulette = true;
	// One parameter, or the substrate, that needs object space is enough to set the flag for the
	// whole material. A new parameter has to be added to this chain.
	uses_object_space_functions = substrate->uses_object_space_functions ||
		(absorption.nonNull() && absorption->uses_object_space_functions) || thickness->uses_object_space_functions ||
		(bump.nonNull() && bump->uses_object_space_functions) || (displacement.nonNull() && displacement->uses_object_space_functions) ||
		roughness->uses_object_space_functions || (base_emission.nonNull() && base_emission->uses_object_space_functions) ||
		(emission.nonNull() && emission->uses_object_space_functions) ||
		(normal_map.nonNull() && normal_map->uses_object_space_functions) || fresnel_scale->uses_object_space_functions;
}


Coating::~Coating() {}


// Fills one factor per wavelength lane for light that crosses the film and returns: interference
// at the half-vector cosine c_h, times absorption along the two slanted legs. c_1 and c_2 enter
// squared, so callers may pass signed cosines.
void Coating::layerTransmission(const FullHitInfo& hitinfo, float c_h, float c_1, float c_2, float F, const Vec4f& dir_1, const Vec4f& dir_2,
	const WavelengthInfo& wl, SpectralVector& tau_out) const
{
	// The neutral factor is set first, so a film with neither effect returns ones without
	// evaluating its thickness.
	tau_out = SpectralVector(1.f);
	if(!interference && absorption.isNull())
		return;
	// Negative or NaN thickness counts as 0.
	const float th = std::max(0.f, thickness->eval(hitinfo));
	const float r2 = recip_ior * recip_ior;
	if(interference)
	{
		// Snell's law gives the cosine inside the film: for ior 1.5 and c_h = 0.5, sqrt(1 - 0.75 /
		// 2.25) = 0.816.
		const float cos_t = std::sqrt(1.f - (1.f - c_h * c_h) * r2);
		// The phase is 4 pi * thickness * ior * cos_t over the wavelength, plus a half-turn shift.
		// Thickness 1e-7, ior 1.5 and cos_t = 1 at wavelength 600 give pi + pi, a full turn, so
		// the lane gets its maximum 1 + G.
		const float phi = 12.566371f * th * ior * cos_t;
		// G is at most 1, reached at F = 0.5, so the factor stays within 0 to 2. F = 0.04 gives G
		// = 0.39. At zero thickness the cosine is -1 and the factor 1 - G, not 1.
		const float G = 2.f * std::sqrt((1.f - F) * F);
		for(int i = 0; i < 8; ++i)
			tau_out[i] = 1.f + G * std::cos(1e9f / wl.wavelengths[i] * phi + 3.1415927f);
	}
	if(absorption.nonNull())
	{
		// Each leg is the thickness divided by its refracted cosine; at normal incidence the sum
		// is twice the thickness.
		const float L = th / std::sqrt(1.f - (1.f - c_1 * c_1) * r2) + th / std::sqrt(1.f - (1.f - c_2 * c_2) * r2);
		SpectralVector sigma;
		absorption->eval(hitinfo, dir_1, dir_2, wl, sigma);
		// Exponential falloff along the path, multiplied onto the interference factor. Negative
		// coefficients count as 0, so absorption cannot add light.
		for(int i = 0; i < 8; ++i)
			tau_out[i] *= std::exp(-std::max(0.f, sigma[i]) * L);
	}
}


void Coating::evaluateBSDF(const EvaluateBSDFArgs& args, const FullHitInfo& hitinfo, const Vec4f& dir_a, const Vec4f& dir_b,
	const WavelengthInfo& wl, bool compute_reverse_pdf, EvalBSDFResults& results_out) const
{
	// Cleared first, so an early return leaves a zero value and zero densities.
	results_out.bsdfs = SpectralVector(0.f);
	results_out.p_a_given_b = 0.f;
	results_out.p_b_given_a = 0.f;

	const Vec4f& N_g = hitinfo.geometric_normal;
	const float B_a = dot3(dir_a, N_g);
	Vec4f n, N_0;
	MaterialFrame::orientedNormals(*this, args, hitinfo, dir_b, B_a, n, N_0);
	// Corrects for the shading normal differing from the geometric one, with the ratio capped
	// through SHADING_NORMAL_LIMIT. A positive result implies dir_a lies above n, so c_a below is
	// positive and its square root valid; the negated test also stops NaN.
	const float corr = std::max(0.f, std::min(SHADING_NORMAL_LIMIT * dot3(dir_a, N_0), dot3(dir_a, n)) / std::fabs(B_a));
	if(!(corr > 0.f))
		return;

	const Coat coat = coatAt(*this, hitinfo);
	const float c_a = dot3(dir_a, n);
	const float c_b = std::fabs(dot3(dir_b, n));
	const EvaluateBSDFArgs sub_args = { args.time, true, args.a_is_in_external_medium };
	float P_a, P_b;
	coat.reflectance(c_a, c_b, ior_coord, P_a, P_b);
	EvalBSDFResults R;
	substrate->evaluateBSDF(sub_args, hitinfo, dir_a, dir_b, wl, compute_reverse_pdf, R);
	// Light enters past the coat, bounces between film and substrate, and leaves past the coat.
	// P_a = P_b = 0.1 and K = 1.25 give 0.9 * 1.25 * 0.9 = 1.0125.
	const float film = (1.f - P_a) * coat.K * (1.f - P_b);

	if(!(dot3(dir_b, N_g) * B_a > 0.f))
	{
		// Through the surface: the substrate's transmission, in and out of the film.
		results_out.bsdfs = R.bsdfs * film;
		// The coat's lobe only reflects, so it adds no density here; what remains is the
		// substrate's density times the chance that scatter picks the substrate.
		results_out.p_a_given_b = R.p_a_given_b * (1.f - P_b);
		results_out.p_b_given_a = compute_reverse_pdf ? R.p_b_given_a * (1.f - P_a) : 0.f;
		return;
	}

	const Vec4f h = normalise(dir_a + dir_b);
	const float c_h = std::min(std::fabs(dot3(h, dir_a)), 1.f);
	const float D_h = ggxHalfVectorDensity(dot3(h, n), coat.a2);
	const float spec = coat.spec(D_h, c_a, c_b);
	const float F = fresnelDielectricApprox(ior, recip_ior, c_h);
	SpectralVector tau;
	layerTransmission(hitinfo, c_h, c_a, dot3(dir_b, n), F, dir_a, dir_b, wl, tau);
	// The film factors act on the substrate's light only, and corr on the coat's lobe only; the
	// substrate's value is taken as returned.
	results_out.bsdfs = R.bsdfs * tau * film + SpectralVector(F * spec * coat.f * corr);
	// Turns the density of the half vector into that of the reflected direction by dividing by 4
	// c_h: c_h = 0.5 and D_h = 2 give 1.
	const float q = 0.25f / c_h * D_h;
	// The coat's density weighted by P_b plus the substrate's weighted by 1 - P_b, the same
	// mixture scatter draws from when dir_b is its known direction.
	results_out.p_a_given_b = MicrofacetTables::lookup64B(c_b, coat.r) * q * P_b + R.p_a_given_b * (1.f - P_b);
	results_out.p_b_given_a = compute_reverse_pdf ? MicrofacetTables::lookup64B(c_a, coat.r) * q * P_a + R.p_b_given_a * (1.f - P_a) : 0.f;
}


// Chooses coat or substrate at random, draws a direction from it, then weighs that direction with
// both lobes. On a false return results_out has not been written.
bool Coating::scatter(const ScatterArgs& args, PathSampler& sampler, const FullHitInfo& hitinfo, const WavelengthInfo& wl,
	const Vec4f& dir_in, bool adjoint, bool compute_reverse_pdf, ScatterResults& results_out) const
{
	const Vec4f v = -dir_in;
	const Vec4f& N = args.geometric_normal;
	const Vec4f& N_g = hitinfo.geometric_normal;
	const Vec4f n = MaterialFrame::scatterShadingNormal(*this, args, hitinfo, dir_in);
	const float c_v = dot3(v, n);
	// Rejects NaN as well as a view from behind the shading normal; the reflectance lookup takes
	// the square root of c_v.
	if(!(c_v >= 0.f))
		return false;

	const Coat coat = coatAt(*this, hitinfo);
	const float P_v = coat.reflectance(c_v, ior_coord);
	// The coat is chosen with probability P_v: at P_v = 0.04, a uniform draw of 0.96 or more picks
	// it.
	const bool coat_case = sampler.next1D() >= 1.f - P_v;

	Vec4f d;
	float D_h, c_h, p_S, q_S;
	SpectralVector W; // the substrate's sample weight (case S) or value (case C)
	if(!coat_case)
	{
		ScatterArgs sub_args = args;
		sub_args.use_shading_normals = true;
		ScatterResults R;
		if(!substrate->scatter(sub_args, sampler, hitinfo, wl, dir_in, adjoint, compute_reverse_pdf, R))
			return false;
		d = R.dir;
		if(!(dot3(v, N_g) * dot3(d, N_g) > 0.f))
		{
			// Sent through to the other side: only the film's passages weigh.
			const float P_d = coat.reflectance(std::fabs(dot3(d, n)), ior_coord);
			// Copies the substrate's sample, flags included, then adjusts it. The weight lacks the
			// film's 1 - P_v because that factor cancels against the probability of having chosen
			// the substrate.
			results_out = R;
			results_out.bsdf = R.bsdf * (coat.K * (1.f - P_d));
			results_out.p_out_given_in = R.p_out_given_in * (1.f - P_v);
			results_out.p_in_given_out = R.p_in_given_out * (1.f - P_d);
			return true;
		}
		// The substrate chose d without a half vector, so it is rebuilt here to evaluate the
		// coat's lobe for the same pair of directions.
		const Vec4f h = normalise(d + v);
		D_h = ggxHalfVectorDensity(dot3(h, n), coat.a2);
		c_h = dot3(v, h);
		p_S = R.p_out_given_in;
		q_S = R.p_in_given_out;
		W = R.bsdf;
	}
	else
	{
		const Vec4f t1 = MaterialFrame::firstTangent(n);
		const Vec4f t2 = crossProduct(n, t1);
		// Draws half vectors until the mirrored direction lies above the shading normal. Draws 0
		// to 1000 are tested; the next one gives up, which bounds the loop.
		for(int attempt = 0;; ++attempt)
		{
			const Vec2f u = sampler.next2D();
			const float phi = 6.2831855f * u.x;
			// Squared cosine of a GGX half vector. u.y = 0 gives 1, so h = n; for roughness 0.5
			// (a2 = 0.015625) and u.y = 0.5 it is 0.5 / 0.5078 = 0.985.
			const float t = (1.f - u.y) / ((coat.a2 - 1.f) * u.y + 1.f);
			const float cos_theta = std::sqrt(t), sin_theta = std::sqrt(1.f - t);
			const float den = (coat.a2 - 1.f) * t + 1.f;
			D_h = coat.a2 * cos_theta / (PI * den * den);
			const Vec4f h = (t1 * std::cos(phi) + t2 * std::sin(phi)) * sin_theta + n * cos_theta;
			c_h = dot3(v, h);
			// Mirrors v about h; d has unit length when both of them do.
			d = h * (2.f * c_h) - v;
			if(attempt > 1000)
				return false;
			if(dot3(d, n) > 0.f)
				break;
		}
		if(!(dot3(d, N) > 0.f))
			return false;
		// The order of the directions matters, since the shading-normal correction follows the
		// first one: d normally, v when adjoint.
		const EvaluateBSDFArgs sub_args = { args.time, true, args.entering_medium };
		EvalBSDFResults R;
		if(adjoint)
			substrate->evaluateBSDF(sub_args, hitinfo, v, d, wl, compute_reverse_pdf, R);
		else
			substrate->evaluateBSDF(sub_args, hitinfo, d, v, wl, compute_reverse_pdf, R);
		p_S = adjoint ? R.p_b_given_a : R.p_a_given_b;
		q_S = adjoint ? R.p_a_given_b : R.p_b_given_a;
		W = R.bsdfs;
	}

	// Both cases meet here. Substrate samples have not yet been tested against these normals, and
	// the code below divides by c_g and takes the square root of c_d.
	const float c_g = dot3(d, N);
	const float c_d = dot3(d, n);
	if(!(c_g > 0.f) || !(c_d > 0.f))
		return false;
	// The same correction as in evaluateBSDF, applied to the direction that would be its dir_a.
	const float corr = adjoint ? std::max(0.f, std::min(SHADING_NORMAL_LIMIT * dot3(v, hitinfo.pre_bump_normal), c_v) / std::fabs(dot3(v, N_g)))
		: std::max(0.f, std::min(SHADING_NORMAL_LIMIT * dot3(d, hitinfo.pre_bump_normal), c_d) / std::fabs(c_g));
	const float spec = coat.spec(D_h, c_v, c_d);
	const float P_d = coat.reflectance(c_d, ior_coord);
	const float k = (1.f - P_v) * coat.K * (1.f - P_d);
	const float F = fresnelDielectricApprox(ior, recip_ior, c_h);
	SpectralVector tau;
	layerTransmission(hitinfo, c_h, c_v, c_d, F, v, d, wl, tau);
	const float S = F * spec * coat.f * corr;
	const float q = 0.25f / c_h * D_h;
	if(compute_reverse_pdf)
		results_out.p_in_given_out = MicrofacetTables::lookup64B(c_d, coat.r) * q * P_d + (1.f - P_d) * q_S;
	// The density of d under both choices together, whichever one produced it. P_v = 0.25 with a
	// coat density of 2 and a substrate density of 0.4 gives 0.5 + 0.3 = 0.8.
	const float p = q * MicrofacetTables::lookup64B(c_v, coat.r) * P_v + p_S * (1.f - P_v);
	results_out.p_out_given_in = p;
	// In the coat case W is a plain value and needs the cosine c_g. In the substrate case W is
	// already a weight, with cosine and 1 / p_S inside, so multiplying by p_S recovers the product
	// before dividing by the joint density.
	if(coat_case)
		results_out.bsdf = (W * tau * k + SpectralVector(S)) * (c_g / p);
	else
		results_out.bsdf = (W * tau * (k * p_S) + SpectralVector(S * c_g)) * (1.f / p);
	results_out.dir = d;
	results_out.sampled_delta = false;
	results_out.sampled_specular = coat_case;
	return true;
}


// The substrate's albedo tinted by the film's interference and absorption; the coat's own
// reflection is not added. The fourth component is 0.
Colour4f Coating::getAlbedoRGB(const FullHitInfo& hitinfo) const
{
	// Both directions along the stored shading normal, as the albedo images ask.
	const Vec4f& N_s = hitinfo.shading_normal;
	const Vec4f h = normalise(N_s + N_s);
	const float c_h = std::min(std::fabs(dot3(h, N_s)), 1.f);
	const float F = fresnelDielectricApprox(ior, recip_ior, c_h);
	const WavelengthInfo wl0(0.0625f);
	SpectralVector tau;
	// With a unit normal the cosines are 1, so absorption acts over twice the thickness.
	layerTransmission(hitinfo, c_h, std::fabs(dot3(N_s, N_s)), std::fabs(dot3(N_s, N_s)), F, N_s, N_s, wl0, tau);
	float rgb[3] = { 0.f, 0.f, 0.f };
	for(int i = 0; i < 8; ++i)
		for(int j = 0; j < 3; ++j)
			rgb[j] += tau[i] * eightLaneRGBWeights[i][j];
	const Colour4f s = substrate->getAlbedoRGB(hitinfo);
	return Colour4f(s[0] * rgb[0], s[1] * rgb[1], s[2] * rgb[2], 0.f);
}


// Nests the substrate's key in its own, so coatings over substrates with different keys get
// different keys. Base emission, layer index, ior and interference are not part of it.
std::string Coating::getSorvelCodeKey() const
{
	MaterialCodeKey key;
	key.add(absorption.getPointer(), absorption.nonNull() && absorption->kind == SpectrumMatParameter::ShaderKind);
	key.add(roughness.getPointer(), roughness->kind == ScalarMatParameter::ShaderKind);
	key.add(thickness.getPointer(), thickness->kind == ScalarMatParameter::ShaderKind);
	key.add(fresnel_scale.getPointer(), fresnel_scale->kind == ScalarMatParameter::ShaderKind);
	MaterialHelpers::addSurfaceParamsToKey(key, bump.getPointer(), normal_map.getPointer(), emission.getPointer());
	return key.key("coating(" + substrate->getSorvelCodeKey() + ")");
}


SorvelCodePieces Coating::emitSorvelCode(const SorvelEmitContext& ctx, const std::string& suffix) const
{
	SorvelCodePieces pieces;
	auto append = [&pieces](const SorvelCodePieces& more) { pieces.insert(pieces.end(), more.begin(), more.end()); };
	const std::string S_sub = suffix + "_substrate";
	SorvelEmitContext sub_ctx = ctx;
	// Has to be the same "_substrate" extension that registerSorvelParams appends to its key, or
	// the substrate's parameters would not be found under their names.
	sub_ctx.param_key_prefix += "_substrate";
	sub_ctx.recompute_shading_normal = true;
	append(substrate->emitSorvelCode(sub_ctx, S_sub));
	// The substrate's record comes first in the data, so this one starts after it: a start offset
	// of 100 and a substrate of 64 bytes give 116.
	const int32_t own_offset = ctx.material_start_offset + substrate->getMaterialDataSize() / 4; // records are read by 32-bit word

	const SorvelParamEmitContext param_ctx(ctx);
	// The stored code refers to an absorption function, so a missing absorption is emitted as a
	// constant zero spectrum.
	const Reference<SpectrumMatParameter> absorption_code = absorption.nonNull() ? absorption :
		Reference<SpectrumMatParameter>(new ConstantSpectrumMatParameter<UniformSpectrum>(UniformSpectrum(0.f)));
	append(absorption_code->emitSorvelCode(param_ctx, "absorption", suffix));
	append(roughness->emitSorvelCode(param_ctx, "roughness", suffix));
	append(thickness->emitSorvelCode(param_ctx, "thickness", suffix));
	append(fresnel_scale->emitSorvelCode(param_ctx, "fresnel_scale", suffix));
	append(emitEvalBasicFloatDataCode(ctx, "ior", suffix));
	append(emitEvalBasicBoolDataCode(ctx, "interference", suffix));
	append(emitEvalBasicBoolDataCode(ctx, "using_absorption", suffix));
	appendBumpParamSorvelCode(param_ctx, bump, suffix, pieces);
	appendNormalMapParamSorvelCode(param_ctx, normal_map, suffix, pieces);
	appendEmissionParamSorvelCode(param_ctx, base_emission, emission, suffix, pieces);
	append(emitEvalBasicIntDataCode(ctx, "layer_index", suffix));

	std::string text = NameMangling::loadStoredShaderCode(ctx.data_dir, "compute_shading_normal.svl") +
		NameMangling::loadStoredShaderCode(ctx.data_dir, "eval_emission.svl") + NameMangling::loadStoredShaderCode(ctx.data_dir, "coating.svl");
	text = renameStoredMaterialCode(text, COATING_CODE_SYMBOLS, suffix);
	// The stored text calls its substrate by a fixed name; each call is redirected to the suffixed
	// function emitted above. With suffix "m", evaluateBSDF_substrate becomes
	// evaluateBSDF_m_substrate, before hashing.
	for(const char* f : { "evaluateBSDF", "scatter", "getAlbedoRGB" })
		text = StringUtils::replaceAll(text, makeHashedIdentifier(std::string(f) + "_substrate"), makeHashedIdentifier(std::string(f) + "_" + S_sub));
	// The coating's own constants: its record's offset and, as every material with bump and
	// normal-map code, whether its shading normal is recomputed.
	const bool recompute = ctx.recompute_shading_normal &&
		!(ctx.specialise && ctx.isParamNull(ctx.param_key_prefix + "::bump") && ctx.isParamNull(ctx.param_key_prefix + "::normal_map"));
	const std::string code = makeHashedIdentifier("MATERIAL_START_OFFSET_" + suffix) + " = " + std::to_string(own_offset) + "\n" +
		makeHashedIdentifier("RECOMPUTE_SHADING_NORMAL_" + suffix) + " = " + (recompute ? "true" : "false") + "\n" + text;
	pieces.push_back(new Sorvel::SourceBuffer("Coating code", code));
	return pieces;
}


// Has to equal the number of bytes writeMaterialData writes, because enclosing materials and
// emitSorvelCode compute offsets from it. A field added there needs OWN_DATA_SIZE to grow with it.
int32_t Coating::getMaterialDataSize() const
{
	return substrate->getMaterialDataSize() + OWN_DATA_SIZE;
}


void Coating::writeMaterialData(MaterialDataWriter& writer) const
{
	// Written first, as own_offset in emitSorvelCode assumes.
	substrate->writeMaterialData(writer);
	OutStream& out = *writer.stream;
	MaterialHelpers::writeSurfaceRecordPrefix(writer, bump.getPointer(), normal_map.getPointer(), base_emission.getPointer(), emission, layer_index,
		uid, material_mask_index);
	out.writeData(&ior, sizeof(float));
	out.writeUInt32(absorption.nonNull() ? 1 : 0);
	writer.writeRecord(fresnel_scale->getBasicMaterialData(writer));
	writer.writeRecord(roughness->getBasicMaterialData(writer));
	// A spectrum record is written in both cases, so the fields after it keep their place; the
	// flag above tells whether it counts.
	if(absorption.nonNull())
		writer.writeRecord(absorption->getBasicMaterialData(writer));
	else
		writer.writeRecord(ConstantSpectrumMatParameter<UniformSpectrum>(UniformSpectrum(0.f)).getBasicMaterialData(writer));
	out.writeUInt32(interference ? 1 : 0);
	writer.writeRecord(thickness->getBasicMaterialData(writer));
}


// Registers the values under "::" names below code_key, then recurses into the substrate with an
// extended key. Booleans are registered as the integers 0 and 1.
void Coating::registerSorvelParams(SorvelParamInfos& param_infos, const std::string& code_key)
{
	registerSpectrumParam(code_key + "::absorption", absorption, param_infos);
	registerScalarParam(code_key + "::roughness", roughness, param_infos);
	registerScalarParam(code_key + "::thickness", thickness, param_infos);
	registerScalarParam(code_key + "::fresnel_scale", fresnel_scale, param_infos);
	MaterialHelpers::registerSurfaceParams(param_infos, code_key, bump, normal_map, base_emission, emission, layer_index);
	registerIntParam(code_key + "::interference", interference ? 1 : 0, param_infos);
	registerIntParam(code_key + "::using_absorption", absorption.nonNull() ? 1 : 0, param_infos);
	registerFloatParam(code_key + "::ior", ior, param_infos);
	substrate->registerSorvelParams(param_infos, code_key + "_substrate");
}


bool Coating::needsEmissionKernel() const
{
	// Base emission needs no test here, since the constructor accepts only a constant one.
	return emission.nonNull() && emission->kind == SpectrumMatParameter::ShaderKind;
}
