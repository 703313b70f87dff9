/*
 * Implements a sheet without thickness that has a separate material and a glossy dielectric coat
 * on each face, and that lets part of the light through diffusely. r_f, clamped to rho, divides
 * what passes the coat between the face's material (rho) and transmission (1 - rho). scatter picks
 * one of these three events and evaluateBSDF gives the matching values and densities, so their
 * formulas must be changed together. The shader side depends on a shared layout: front record,
 * back record, then the sheet's own, with matching sizes, offsets and parameter name prefixes in
 * the emitting, writing and registering methods.
 */
#include "render/materials/DoubleSidedThinMaterial.h"

#include "render/materials/CoatLobe.h"
#include "render/materials/HashedIdentifier.h"
#include "render/materials/MaterialFrame.h"
#include "render/materials/MaterialHelpers.h"
#include "render/materials/Phong.h"
#include "render/shading/ShaderCodeRewriting.h"
#include "render/spectral/ConstantMatParameters.h"
#include "render/geometry/DirectionSampling.h"
#include "render/geometry/Fresnel.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/PathSampler.h"
#include "render/spectral/MaterialDataWriter.h"
#include "sorvel/NameMangling.h"
#include "sorvel/SourceBuffer.h"
#include "core/OutStream.h"
#include "core/StringUtils.h"

#include <algorithm>
#include <cmath>

namespace
{

using namespace MaterialHelpers;

// Names in the stored shader code that get this material's suffix. Without it, the sheet's
// functions would clash with the same names from its front and back materials, which are emitted
// into the same program. The list is passed on without a length, so the null entry must stay last.
const char* const SHEET_CODE_SYMBOLS[] = {
	"MATERIAL_START_OFFSET", "RECOMPUTE_SHADING_NORMAL", "evalBasicFloatData_ior", "evalScalarMatParam_r_f",
	"evalSpectrumMatParam_transmittance", "evalRGBSpectrumMatParam_transmittance", "evalScalarMatParam_front_roughness",
	"evalScalarMatParam_back_roughness", "evalScalarMatParam_front_fresnel_scale", "evalScalarMatParam_back_fresnel_scale",
	"evalDisplaceMatParam_bump", "getPartialDerivs_bump", "computeShadingNormal", "computeNormalMappedNormal", "evaluateBSDF", "scatter",
	"getSubstrateFilmFactor", "evalSpectrumMatParam_base_emission", "evalSpectrumMatParam_emission", "evalEmission",
	"evalBasicIntData_layer_index", "evalTransmittance", "getMaterialIDColour", "getAlbedoRGB", "getMaterialMaskIndex", nullptr
};

// Looks up the coat's table values once if the roughness is constant. Otherwise the fields stay 0
// and roughness_is_constant is false, which tells CoatLobe::at not to rely on them. g is the ior's
// table coordinate.
void initSide(DoubleSidedThinMaterial::Side& side, const Reference<ScalarMatParameter>& roughness, const Reference<ScalarMatParameter>& fresnel_scale,
	float g)
{
	side.roughness = roughness;
	side.fresnel_scale = fresnel_scale;
	side.roughness_is_constant = false;
	side.alpha = side.constant_roughness = side.albedo_norm = side.coat_average = 0.f;
	if(roughness->isConstant())
	{
		side.roughness_is_constant = true;
		// The clamp comes first so that alpha and both lookups use the same roughness. alpha is
		// its cube: a clamped roughness of 0.5 gives 0.125.
		side.constant_roughness = clampRoughness(roughness->getConstantValue());
		side.alpha = side.constant_roughness * side.constant_roughness * side.constant_roughness;
		side.albedo_norm = MicrofacetTables::lookup64A(1.f, side.constant_roughness);
		side.coat_average = MicrofacetTables::lookup32(side.constant_roughness, g);
	}
}

// Hands over the parameters together with the precomputed values, so callers needn't know whether
// the roughness varies over the surface.
CoatLobe coatAt(const DoubleSidedThinMaterial::Side& side, const FullHitInfo& hit, float g)
{
	return CoatLobe::at(hit, *side.roughness, *side.fresnel_scale, side.roughness_is_constant, side.constant_roughness, side.alpha,
		side.albedo_norm, side.coat_average, g);
}

// Accepts null because the Fresnel scale arguments are optional and are tested in the form the
// caller passed them.
inline bool usesObjectSpace(const ScalarMatParameter* p) { return p && p->uses_object_space_functions; }

} // namespace


// Checks its arguments before using them: the member initialisers merely copy the references, and
// nothing is dereferenced until the null tests have passed. Errors are raised as MaterialExcep.
DoubleSidedThinMaterial::DoubleSidedThinMaterial(const Reference<DisplaceMatParameter>& bump_, const Reference<DisplaceMatParameter>& displacement_,
	const Reference<SpectrumMatParameter>& base_emission_, const Reference<SpectrumMatParameter>& emission_,
	const Reference<Vec3MatParameter>& normal_map_, const Reference<Material>& front_material_, const Reference<Material>& back_material_,
	const Reference<ScalarMatParameter>& r_f_, const Reference<SpectrumMatParameter>& transmittance_,
	const Reference<ScalarMatParameter>& front_roughness, const Reference<ScalarMatParameter>& back_roughness,
	const Reference<ScalarMatParameter>& front_fresnel_scale, const Reference<ScalarMatParameter>& back_fresnel_scale, float ior_,
	int32_t layer_index_, const MaterialSharedSettings& settings)
:	SurfaceParamMaterial(DoubleSidedThinMaterialType),
	bump(bump_),
	displacement(displacement_),
	base_emission(base_emission_),
	emission(emission_),
	normal_map(normal_map_),
	layer_index(layer_index_),
	front_material(front_material_),
	back_material(back_material_),
	r_f(r_f_),
	transmittance(transmittance_),
	ior(ior_),
	recip_ior(1.f),
	ior_coord(0.f)
{
	if(front_material.isNull() || back_material.isNull())
		throw MaterialExcep("Double-sided thin material: front and back materials must be given.");
	if(r_f.isNull() || transmittance.isNull() || front_roughness.isNull() || back_roughness.isNull())
		throw MaterialExcep("Double-sided thin material: r_f, transmittance and both roughnesses must be given.");
	if(front_material->internal_medium)
		throw MaterialExcep("Front material for a double-sided thin material can't be transmitting with an internal medium.  Front material type: " +
			front_material->getName());
	if(back_material->internal_medium)
		throw MaterialExcep("Back material for a double-sided thin material can't be transmitting with an internal medium.  Back material type: " +
			back_material->getName());
	// Written as a negated comparison so that a NaN ior is refused as well. It also keeps the
	// division for recip_ior within (0, 1].
	if(!(ior >= 1.f))
		throw MaterialExcep("Coating: ior must be >= 1");
	if(base_emission.nonNull() && base_emission->kind != SpectrumMatParameter::ConstantKind)
		throw MaterialExcep("Base emission parameter must be constant, not shader or texture.");

	recip_ior = 1.f / ior;
	// Must come before the initSide calls, which use it for the average coat lookup.
	ior_coord = microfacetIORCoordinate(ior);
	// A side without a Fresnel scale has the full coat, as the other coated materials do.
	initSide(front, front_roughness, front_fresnel_scale.nonNull() ? front_fresnel_scale : new ConstantScalarMatParameter(1.f), ior_coord);
	// A missing scale is replaced by a constant 1, so front.fresnel_scale and back.fresnel_scale
	// are never null and later methods use them without a check.
	initSide(back, back_roughness, back_fresnel_scale.nonNull() ? back_fresnel_scale : new ConstantScalarMatParameter(1.f), ior_coord);

	applySharedSettings(settings);
	has_bump = bump.nonNull();
	has_normal_map = normal_map.nonNull();
	has_bump_or_normal_map = has_bump || has_normal_map;
	has_displacement = displacement.nonNull();
	// Set from the base emission alone; an emission parameter without one doesn't make the sheet
	// an emitter.
	is_emitter = base_emission.nonNull() && !base_emission->isZero();
	transmits_light = true;
	do_russian_roulette = true;
	// One parameter or face that uses object space functions is enough to set the flag for the
	// whole sheet.
	uses_object_space_functions = (bump.nonNull() && bump->uses_object_space_functions) ||
		(displacement.nonNull() && displacement->uses_object_space_functions) ||
		(base_emission.nonNull() && base_emission->uses_object_space_functions) ||
		(emission.nonNull() && emission->uses_object_space_functions) ||
		(normal_map.nonNull() && normal_map->uses_object_space_functions) || usesObjectSpace(r_f.getPointer()) ||
		transmittance->uses_object_space_functions || usesObjectSpace(front_roughness.getPointer()) ||
		usesObjectSpace(back_roughness.getPointer()) || usesObjectSpace(front_fresnel_scale.getPointer()) ||
		usesObjectSpace(back_fresnel_scale.getPointer()) || front_material->uses_object_space_functions ||
		back_material->uses_object_space_functions;
}


DoubleSidedThinMaterial::~DoubleSidedThinMaterial() {}


// Gives the value for light between dir_a and dir_b, both pointing away from the surface, and the
// densities with which scatter would choose them. Opposite sides of the geometric normal mean
// diffuse transmission; the same side means the coat plus the face's material. The correction for
// shading normals is taken from dir_a, so swapping the directions can change the value.
void DoubleSidedThinMaterial::evaluateBSDF(const EvaluateBSDFArgs& args, const FullHitInfo& hitinfo, const Vec4f& dir_a, const Vec4f& dir_b,
	const WavelengthInfo& wl, bool compute_reverse_pdf, EvalBSDFResults& results_out) const
{
	// Written first because the early return below leaves these zeros as the result.
	results_out.bsdfs = SpectralVector(0.f);
	results_out.p_a_given_b = 0.f;
	results_out.p_b_given_a = 0.f;

	const Vec4f& N_g = hitinfo.geometric_normal;
	const float B_a = dot3(dir_a, N_g), B_b = dot3(dir_b, N_g);
	Vec4f n, N_0;
	MaterialFrame::orientedNormals(*this, args, hitinfo, dir_b, B_a, n, N_0);
	// Ratio of the shading cosine to the geometric cosine, with the shading cosine limited to a
	// multiple of the pre-bump one so that it can't grow without bound at grazing angles. With the
	// three normals equal it is 1. For flat normals and dir_a in the surface it is 0 / 0, and
	// std::max(0.f, NaN) yields 0.
	const float corr = std::max(0.f, std::min(SHADING_NORMAL_LIMIT * dot3(dir_a, N_0), dot3(dir_a, n)) / std::fabs(B_a));
	if(!(corr > 0.f))
		return;
	const float rf = r_f->eval(hitinfo);
	// Brings r_f into [0, 1]: 1.7 becomes 1, -0.2 becomes 0, and NaN becomes 0 because the
	// comparison fails.
	const float rho = rf >= 0.f ? std::min(rf, 1.f) : 0.f;

	if(B_b * B_a < 0.f)
	{
		// Through the sheet: in through one coat, out through the other.
		SpectralVector T;
		transmittance->eval(hitinfo, dir_a, dir_b, wl, T);
		// Sorts the pair by side, so that the front coat gets the direction in front whichever way
		// the arguments were passed.
		const Vec4f& d_F = B_a > 0.f ? dir_a : dir_b;
		const Vec4f& d_B = B_a > 0.f ? dir_b : dir_a;
		const CoatLobe F = coatAt(front, hitinfo, ior_coord), B = coatAt(back, hitinfo, ior_coord);
		// The fraction that the coat lets pass. The absolute value is needed because n faces
		// dir_a's side and the other direction lies behind it.
		const float t_F = 1.f - F.reflectance(std::fabs(dot3(d_F, n)), ior_coord);
		const float t_B = 1.f - B.reflectance(std::fabs(dot3(d_B, n)), ior_coord);
		// The divisor makes up for light turned back by the coats, using the mean of the two
		// averages times the mean of the two scales. With F.E = 0.04, B.E = 0.06 and both scales
		// 1, it is 1 - 0.25 x 0.1 x 2 = 0.95.
		const float s = (1.f - rho) / (1.f - 0.25f * (F.E + B.E) * (F.f + B.f)) * t_F * t_B * corr * INV_PI;
		// Clamping against s keeps the transmittance within [0, 1] lane by lane: 1.5 yields s and
		// -0.2 yields 0.
		for(int i = 0; i < 8; ++i)
			results_out.bsdfs[i] = std::max(0.f, std::min(s, T[i] * s));
		// Scatter's chance of passing the coat on dir_b's side, times (1 - rho), times the cosine
		// density around the shading normal.
		results_out.p_a_given_b = std::max(dot3(n, dir_a), 0.f) * (B_a > 0.f ? t_B : t_F) * (1.f - rho) * INV_PI;
		// The reverse density uses the geometric normal on dir_b's side, because adjoint samples
		// are drawn around the geometric normal and not around n.
		const Vec4f m = B_a > 0.f ? -N_g : N_g;
		results_out.p_b_given_a = std::max(dot3(m, dir_b), 0.f) * INV_PI * (1.f - rho) * (B_a > 0.f ? t_F : t_B);
		return;
	}

	const bool front_side = B_a > 0.f;
	const CoatLobe C = coatAt(front_side ? front : back, hitinfo, ior_coord);
	const Material& sub = front_side ? *front_material : *back_material;
	const Vec4f h = normalise(dir_a + dir_b);
	const float c_b = std::fabs(dot3(dir_b, n));
	// Rounding can push the dot product of two unit vectors slightly over 1, so it is capped
	// before the Fresnel term uses it.
	const float c_h = std::min(std::fabs(dot3(h, dir_a)), 1.f);
	const float c_a = dot3(dir_a, n);
	const float D = ggxHalfVectorDensity(dot3(h, n), C.a2);
	const float spec = C.spec(D, c_a, c_b);
	const float F = fresnelDielectricApprox(ior, recip_ior, c_h);
	// The face's material gets both switches on, whatever the caller's args hold.
	const EvaluateBSDFArgs sub_args = { args.time, true, true };
	EvalBSDFResults R;
	sub.evaluateBSDF(sub_args, hitinfo, dir_a, dir_b, wl, compute_reverse_pdf, R);
	float P_a, P_b;
	C.reflectance(c_a, c_b, ior_coord, P_a, P_b);
	// Share of the face's value that survives the coat on the way in and out, with a divisor that
	// makes up for the coat's average loss. With rho = 1, P_a = P_b = C.E = 0.04 and C.f = 1 it is
	// 0.96 x 0.96 / 0.96 = 0.96.
	const float k = rho * (1.f - P_a) * (1.f - P_b) / (1.f - C.f * C.E);
	// corr multiplies the coat term alone; the face's value enters as its own evaluateBSDF
	// returned it.
	results_out.bsdfs = R.bsdfs * k + SpectralVector(corr * F * spec * C.f);
	// Dividing by 4 c_h turns a density over half vectors into one over reflected directions.
	const float q = D / (4.f * c_h);
	// Mixes the coat and face densities with scatter's probabilities. For P_b = 0.1 and rho = 0.5
	// these are 0.1 for the coat and 0.9 x 0.5 = 0.45 for the face. The other 0.45 goes through
	// the sheet, so this density integrates to less than 1 over the near side.
	results_out.p_a_given_b = MicrofacetTables::lookup64B(c_b, C.r) * q * P_b + rho * (1.f - P_b) * R.p_a_given_b;
	// R.p_b_given_a was requested with the same flag, so it is used only when the face was asked
	// for it.
	results_out.p_b_given_a = compute_reverse_pdf ? MicrofacetTables::lookup64B(c_a, C.r) * q * P_a + rho * (1.f - P_a) * R.p_b_given_a : 0.f;
}


// Picks coat reflection, the face's material or transmission, and returns the weight value x
// cosine / density. For the two reflecting cases the density covers both of them, whichever was
// picked, which keeps it equal to evaluateBSDF's. On false there is no sample and results_out must
// not be used.
bool DoubleSidedThinMaterial::scatter(const ScatterArgs& args, PathSampler& sampler, const FullHitInfo& hitinfo, const WavelengthInfo& wl,
	const Vec4f& dir_in, bool adjoint, bool compute_reverse_pdf, ScatterResults& results_out) const
{
	const Vec4f v = -dir_in;
	const Vec4f& N = args.geometric_normal;
	const Vec4f& N_g = hitinfo.geometric_normal;
	const Vec4f n = MaterialFrame::scatterShadingNormal(*this, args, hitinfo, dir_in);
	const float c_v = std::fabs(dot3(v, n));
	// Uses the hit's own geometric normal, whose direction tells front from back.
	// args.geometric_normal faces the viewer and can't answer that.
	const bool front_side = dot3(dir_in, N_g) < 0.f;
	const CoatLobe C = coatAt(front_side ? front : back, hitinfo, ior_coord);
	const Material& sub = front_side ? *front_material : *back_material;
	const float P_v = C.reflectance(c_v, ior_coord);
	const float rf = r_f->eval(hitinfo);
	const float rho = rf >= 0.f ? std::min(rf, 1.f) : 0.f;

	// Coat reflection is chosen with probability P_v. The second number is drawn only if the coat
	// was not chosen, so the three cases use different amounts of the sampler's sequence; changing
	// the order of draws changes the images for a given seed.
	const bool coat_case = sampler.next1D() >= 1.f - P_v;
	const bool sub_case = !coat_case && sampler.next1D() < rho;

	if(!coat_case && !sub_case)
	{
		// Diffuse transmission through the sheet.
		float p_c;
		const Vec4f local = sampleCosineHemisphere(sampler.next2D(), p_c);
		// Adjoint paths sample around the geometric normal and others around the shading normal.
		// evaluateBSDF's two transmission densities rest on the same choice.
		const Vec4f& axis = adjoint ? N : n;
		const Vec4f d = -MaterialFrame::toWorld(axis, local);
		// Sampling around a tilted shading normal can give a direction that stays on the viewer's
		// side, which isn't transmission. Around N itself this can't happen, so adjoint samples
		// skip the test.
		if(!adjoint && dot3(d, N) >= 0.f)
			return false;
		SpectralVector T;
		transmittance->eval(hitinfo, v, d, wl, T);
		// The direction that takes dir_a's part in evaluateBSDF, and so the one the shading normal
		// correction is based on.
		const Vec4f& d_c = adjoint ? v : d;
		const float corr = std::max(0.f, std::min(SHADING_NORMAL_LIMIT * std::fabs(dot3(d_c, hitinfo.pre_bump_normal)), std::fabs(dot3(d_c, n))) /
			std::fabs(dot3(d_c, N_g)));
		// Light leaves through the other face, so the exit loss comes from that side's coat.
		const CoatLobe O = coatAt(front_side ? back : front, hitinfo, ior_coord);
		const float P_d = O.reflectance(std::fabs(dot3(d, n)), ior_coord);
		const float s = (1.f - rho) / (1.f - 0.25f * (O.f + C.f) * (O.E + C.E)) * (1.f - P_v) * corr * INV_PI * (1.f - P_d);
		results_out.p_out_given_in = p_c * (1.f - P_v) * (1.f - rho);
		// N faces the viewer, so the negated dot product with dir_in is positive.
		results_out.p_in_given_out = -dot3(N, dir_in) * INV_PI * (1.f - rho) * (1.f - P_d);
		// The cosine over the density. Multiplying the clamped value by it afterwards keeps the
		// clamp on the value itself.
		const float k = std::fabs(dot3(d, N_g)) / results_out.p_out_given_in;
		for(int i = 0; i < 8; ++i)
			results_out.bsdf[i] = std::max(0.f, std::min(s, T[i] * s)) * k;
		results_out.dir = d;
		results_out.sampled_delta = false;
		results_out.sampled_specular = false;
		return true;
	}

	Vec4f d;
	float D, c_h, p_S, q_S;
	SpectralVector W; // the material's sample weight (case S) or value (case C)
	if(sub_case)
	{
		ScatterArgs sub_args = args;
		sub_args.use_shading_normals = true;
		ScatterResults R;
		if(!sub.scatter(sub_args, sampler, hitinfo, wl, dir_in, adjoint, compute_reverse_pdf, R))
			return false;
		d = R.dir;
		// rho is already included in p_S and q_S in both cases; the coat's share is applied
		// further down.
		p_S = rho * R.p_out_given_in;
		q_S = rho * R.p_in_given_out;
		W = R.bsdf;
		// The face chose the direction, so the half vector and its density are worked out
		// afterwards; the coat could have produced the same direction and must count in the
		// weight.
		const Vec4f h = normalise(d + v);
		D = ggxHalfVectorDensity(dot3(h, n), C.a2);
		c_h = dot3(h, v);
	}
	else
	{
		const Vec4f t1 = MaterialFrame::firstTangent(n);
		const Vec4f t2 = crossProduct(n, t1);
		// Draws half vectors until the mirrored direction lies on the shading normal's side. The
		// attempt limit ends the loop when that keeps failing, and the sample is then dropped.
		for(int attempt = 0;; ++attempt)
		{
			const Vec2f u = sampler.next2D();
			const float phi = 6.2831855f * u.x;
			// Squared cosine of the half vector for the GGX distribution: u.y = 0 gives 1, the
			// normal itself, and u.y = 1 gives 0.
			const float t = (1.f - u.y) / (u.y * (C.a2 - 1.f) + 1.f);
			const float cos_theta = std::sqrt(t), sin_theta = std::sqrt(1.f - t);
			const float den = (C.a2 - 1.f) * t + 1.f;
			// Contains the factor cos_theta, which makes it the density of h over solid angle, as
			// the division by 4 c_h below requires.
			D = C.a2 * cos_theta / (PI * den * den);
			const Vec4f h = (t1 * std::cos(phi) + t2 * std::sin(phi)) * sin_theta + n * cos_theta;
			c_h = dot3(v, h);
			d = h * (2.f * c_h) - v;
			if(attempt > 1000)
				return false;
			if(dot3(d, n) > 0.f)
				break;
		}
		const EvaluateBSDFArgs sub_args = { args.time, true, true };
		EvalBSDFResults R;
		if(adjoint)
			sub.evaluateBSDF(sub_args, hitinfo, v, d, wl, compute_reverse_pdf, R);
		else
			sub.evaluateBSDF(sub_args, hitinfo, d, v, wl, compute_reverse_pdf, R);
		// Adjoint evaluation passes the sampled direction second, so its density is p_b_given_a
		// there and p_a_given_b otherwise.
		p_S = rho * (adjoint ? R.p_b_given_a : R.p_a_given_b);
		q_S = rho * (adjoint ? R.p_a_given_b : R.p_b_given_a);
		W = R.bsdfs;
	}

	const float c_d = std::fabs(dot3(d, n));
	const float c_g = dot3(d, N);
	// A tilted shading normal, or the face's material, can produce a direction under the geometric
	// surface. The negated comparison drops NaN as well.
	if(!(c_g > 0.f))
		return false;
	const Vec4f& d_c = adjoint ? v : d;
	const float corr = std::max(0.f, std::min(SHADING_NORMAL_LIMIT * dot3(d_c, hitinfo.pre_bump_normal), dot3(d_c, hitinfo.shading_normal)) /
		std::fabs(dot3(d_c, N_g)));
	const float spec = C.spec(D, c_v, c_d);
	const float P_d = C.reflectance(c_d, ior_coord);
	const float k = (1.f - P_v) * (1.f - P_d) / (1.f - C.f * C.E);
	const float F = fresnelDielectricApprox(ior, recip_ior, c_h);
	const float S = F * spec * C.f * corr;
	const float q = D / (4.f * c_h);
	// Left unwritten if not requested, whereas the transmission case above writes it regardless.
	if(compute_reverse_pdf)
		results_out.p_in_given_out = MicrofacetTables::lookup64B(c_d, C.r) * q * P_d + (1.f - P_d) * q_S;
	const float p = q * MicrofacetTables::lookup64B(c_v, C.r) * P_v + p_S * (1.f - P_v);
	results_out.p_out_given_in = p;
	// In the coat case W is a plain value, so it needs rho and the cosine. Otherwise W is already
	// value x cosine / density, and multiplying by p_S removes that density and brings in rho. For
	// value 0.3, cosine 0.8, density 0.25 and rho 0.5: 0.96 x 0.125 = 0.12 = 0.5 x 0.3 x 0.8.
	if(coat_case)
		results_out.bsdf = (W * (k * rho) + SpectralVector(S)) * (c_g / p);
	else
		results_out.bsdf = (W * (k * p_S) + SpectralVector(S * c_g)) * (1.f / p);
	results_out.dir = d;
	results_out.sampled_delta = false;
	results_out.sampled_specular = coat_case;
	return true;
}


// Blends the face's albedo and the transmittance by rho and leaves the coats out. With rho = 0.25,
// face 0.8 and transmittance 0.4 a channel gets 0.2 + 0.3 = 0.5.
Colour4f DoubleSidedThinMaterial::getAlbedoRGB(const FullHitInfo& hitinfo) const
{
	// The shading normal faces the side the view comes from.
	const bool front_side = dot3(hitinfo.shading_normal, hitinfo.geometric_normal) > 0.f;
	const float rf = r_f->eval(hitinfo);
	const float rho = rf >= 0.f ? std::min(rf, 1.f) : 0.f;
	const Colour4f s = (front_side ? front_material : back_material)->getAlbedoRGB(hitinfo);
	const Colour4f t = transmittance->evalRGB(hitinfo, hitinfo.shading_normal, hitinfo.shading_normal);
	Colour4f out;
	for(int i = 0; i < 4; ++i)
		out[i] = rho * s[i] + (1.f - rho) * std::min(std::max(t[i], 0.f), 1.f);
	return out;
}


// Combines both faces' keys with the shader code found in the sheet's own parameters. Only shader
// parameters are flagged, since constants and textures are read from the record and leave the code
// unchanged.
std::string DoubleSidedThinMaterial::getSorvelCodeKey() const
{
	MaterialCodeKey key;
	key.add(r_f.getPointer(), r_f->kind == ScalarMatParameter::ShaderKind);
	key.add(transmittance.getPointer(), transmittance->kind == SpectrumMatParameter::ShaderKind);
	for(const ScalarMatParameter* p : { front.roughness.getPointer(), back.roughness.getPointer(), front.fresnel_scale.getPointer(),
		back.fresnel_scale.getPointer() })
		key.add(p, p->kind == ScalarMatParameter::ShaderKind);
	MaterialHelpers::addSurfaceParamsToKey(key, bump.getPointer(), normal_map.getPointer(), emission.getPointer());
	const std::string f = front_material->getSorvelCodeKey(), b = back_material->getSorvelCodeKey();
	// The basic key has a blank after the comma, the non-basic one none.
	const std::string joined = "double_sided_thin(" + f + "," + b + ")";
	// An unchanged result means that no parameter contributed shader code, and it selects the form
	// with the blank.
	const std::string k = key.key(joined);
	return k == joined ? "double_sided_thin(" + f + ", " + b + ")" : k;
}


// Returns the pieces in the order front material, back material, own parameters, own code. The
// faces get derived suffixes, parameter prefixes and offsets, so a sheet can itself be the face of
// another sheet.
SorvelCodePieces DoubleSidedThinMaterial::emitSorvelCode(const SorvelEmitContext& ctx, const std::string& suffix) const
{
	SorvelCodePieces pieces;
	auto append = [&pieces](const SorvelCodePieces& more) { pieces.insert(pieces.end(), more.begin(), more.end()); };
	const std::string S_F = suffix + "_front", S_B = suffix + "_back";
	SorvelEmitContext front_ctx = ctx;
	// Must match the prefix under which registerSorvelParams registers the front material's names,
	// or the null checks won't find them.
	front_ctx.param_key_prefix += "_front";
	front_ctx.recompute_shading_normal = true;
	append(front_material->emitSorvelCode(front_ctx, S_F));
	SorvelEmitContext back_ctx = ctx;
	back_ctx.param_key_prefix += "_back";
	back_ctx.recompute_shading_normal = true;
	back_ctx.material_start_offset = ctx.material_start_offset + front_material->getMaterialDataSize() / 4; // records are read by 32-bit word
	append(back_material->emitSorvelCode(back_ctx, S_B));
	// The sheet's own record follows those of both faces. With two Diffuse faces of 108 bytes, 27
	// words each, and a start of 88, the back record begins at 115 and this one at 142.
	const int32_t own_offset = back_ctx.material_start_offset + back_material->getMaterialDataSize() / 4;

	append(emitEvalBasicFloatDataCode(ctx, "ior", suffix));
	const SorvelParamEmitContext param_ctx(ctx);
	append(r_f->emitSorvelCode(param_ctx, "r_f", suffix));
	append(transmittance->emitSorvelCode(param_ctx, "transmittance", suffix));
	append(front.roughness->emitSorvelCode(param_ctx, "front_roughness", suffix));
	append(back.roughness->emitSorvelCode(param_ctx, "back_roughness", suffix));
	append(front.fresnel_scale->emitSorvelCode(param_ctx, "front_fresnel_scale", suffix));
	append(back.fresnel_scale->emitSorvelCode(param_ctx, "back_fresnel_scale", suffix));
	appendBumpParamSorvelCode(param_ctx, bump, suffix, pieces);
	appendNormalMapParamSorvelCode(param_ctx, normal_map, suffix, pieces);
	appendEmissionParamSorvelCode(param_ctx, base_emission, emission, suffix, pieces);
	append(emitEvalBasicIntDataCode(ctx, "layer_index", suffix));

	std::string text = NameMangling::loadStoredShaderCode(ctx.data_dir, "compute_shading_normal.svl") +
		NameMangling::loadStoredShaderCode(ctx.data_dir, "eval_emission.svl") +
		NameMangling::loadStoredShaderCode(ctx.data_dir, "double_sided_thin.svl");
	text = renameStoredMaterialCode(text, SHEET_CODE_SYMBOLS, suffix);
	// The stored code calls the faces by fixed names ending in _front and _back. These are pointed
	// at the functions emitted above: with suffix 5, evaluateBSDF_front becomes
	// evaluateBSDF_5_front.
	for(const char* f : { "evaluateBSDF", "scatter", "getAlbedoRGB" })
	{
		const std::string X = f;
		text = StringUtils::replaceAll(text, makeHashedIdentifier(X + "_front"), makeHashedIdentifier(X + "_" + S_F));
		text = StringUtils::replaceAll(text, makeHashedIdentifier(X + "_back"), makeHashedIdentifier(X + "_" + S_B));
	}
	// Recomputing the normal can be skipped if the context doesn't ask for it, or if the code is
	// specialised and both bump and normal map are null. Unspecialised code may serve materials
	// that do have them, so it keeps the recomputation.
	const bool recompute = ctx.recompute_shading_normal &&
		!(ctx.specialise && ctx.isParamNull(ctx.param_key_prefix + "::bump") && ctx.isParamNull(ctx.param_key_prefix + "::normal_map"));
	const std::string code = makeHashedIdentifier("MATERIAL_START_OFFSET_" + suffix) + " = " + std::to_string(own_offset) + "\n" +
		makeHashedIdentifier("RECOMPUTE_SHADING_NORMAL_" + suffix) + " = " + (recompute ? "true" : "false") + "\n" + text;
	pieces.push_back(new Sorvel::SourceBuffer("DoubleSidedThinMaterial::emitSorvelCode", code));
	return pieces;
}


// Size in bytes, which must equal what writeMaterialData writes: a sheet used as a face places the
// records after it by this number.
int32_t DoubleSidedThinMaterial::getMaterialDataSize() const
{
	return front_material->getMaterialDataSize() + back_material->getMaterialDataSize() + OWN_DATA_SIZE;
}


// The order here is the layout that the shader code reads: front, back, then the sheet's prefix,
// its six parameter records and the ior. The offsets computed in emitSorvelCode assume the same
// order of faces.
void DoubleSidedThinMaterial::writeMaterialData(MaterialDataWriter& writer) const
{
	front_material->writeMaterialData(writer);
	back_material->writeMaterialData(writer);
	MaterialHelpers::writeSurfaceRecordPrefix(writer, bump.getPointer(), normal_map.getPointer(), base_emission.getPointer(), emission, layer_index,
		uid, material_mask_index);
	writer.writeRecord(r_f->getBasicMaterialData(writer));
	writer.writeRecord(transmittance->getBasicMaterialData(writer));
	writer.writeRecord(front.roughness->getBasicMaterialData(writer));
	writer.writeRecord(back.roughness->getBasicMaterialData(writer));
	writer.writeRecord(front.fresnel_scale->getBasicMaterialData(writer));
	writer.writeRecord(back.fresnel_scale->getBasicMaterialData(writer));
	writer.stream->writeData(&ior, sizeof(float));
}


// code_key has to be the prefix that the emit context later carries. The faces register under it
// with _front and _back added, which also keeps their parameters apart when both have the same
// type.
void DoubleSidedThinMaterial::registerSorvelParams(SorvelParamInfos& param_infos, const std::string& code_key)
{
	registerScalarParam(code_key + "::r_f", r_f, param_infos);
	registerSpectrumParam(code_key + "::transmittance", transmittance, param_infos);
	registerScalarParam(code_key + "::front_roughness", front.roughness, param_infos);
	registerScalarParam(code_key + "::back_roughness", back.roughness, param_infos);
	registerScalarParam(code_key + "::front_fresnel_scale", front.fresnel_scale, param_infos);
	registerScalarParam(code_key + "::back_fresnel_scale", back.fresnel_scale, param_infos);
	MaterialHelpers::registerSurfaceParams(param_infos, code_key, bump, normal_map, base_emission, emission, layer_index);
	registerFloatParam(code_key + "::ior", ior, param_infos);
	front_material->registerSorvelParams(param_infos, code_key + "_front");
	back_material->registerSorvelParams(param_infos, code_key + "_back");
}


// Looks at the sheet's own emission parameter; the faces' emission plays no part.
bool DoubleSidedThinMaterial::needsEmissionKernel() const
{
	return emission.nonNull() && emission->kind == SpectrumMatParameter::ShaderKind;
}
