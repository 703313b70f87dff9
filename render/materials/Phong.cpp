/*
 * Evaluates and samples light reflected by a rough glossy surface, and produces the matching
 * shader code and parameter data. The constructor settles the reflection mode and precomputes
 * whatever does not vary from hit to hit; lobeAt completes the roughness-dependent values for each
 * hit. evaluateBSDF and scatter both build on those values and must keep the same lobe-choice
 * probabilities and densities, because the densities reported by one have to describe the
 * directions drawn by the other. The emit, write and register methods expose the same parameters
 * to shader code, so a parameter added to one of them usually has to be added to the others.
 */
#include "render/materials/Phong.h"

#include "render/materials/HashedIdentifier.h"
#include "render/materials/MaterialHelpers.h"
#include "render/materials/MaterialShadingNormal.h"
#include "render/materials/MicrofacetTables.h"
#include "render/shading/ShaderCodeRewriting.h"
#include "render/geometry/DirectionSampling.h"
#include "render/geometry/Fresnel.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/PathSampler.h"
#include "render/spectral/ComplexIOR.h"
#include "render/spectral/ConstantMatParameters.h"
#include "render/spectral/MaterialDataWriter.h"
#include "render/spectral/SharedDataCache.h"
#include "render/spectral/SpectralTables.h"
#include "render/spectral/Spectrum.h"
#include "render/spectral/SpectrumKinds.h"
#include "render/spectral/WavelengthInfo.h"
#include "sorvel/NameMangling.h"
#include "sorvel/SourceBuffer.h"
#include "core/OutStream.h"

#include <algorithm>
#include <cmath>

namespace
{

using namespace MaterialHelpers;

// emitSorvelCode passes this list to renameStoredMaterialCode with the material's suffix. The
// first three entries are the constants it defines itself, hashed with that same suffix, so the
// spellings must agree in both places. The list is passed without a count, so nullptr has to stay
// last.
const char* const STOCK_CODE_SYMBOLS[] = {
	"MATERIAL_START_OFFSET", "RECOMPUTE_SHADING_NORMAL", "ALBEDO_USES_AB_VECTORS", "evalSpectrumMatParam_albedo",
	"evalRGBSpectrumMatParam_albedo", "evalDisplaceMatParam_bump", "evalScalarMatParam_roughness", "evalScalarMatParam_fresnel_scale",
	"evalSpectrumMatParam_specular_reflectivity", "evalRGBSpectrumMatParam_specular_reflectivity", "evalBasicFloatData_ior",
	"evalBasicFloatData_ior_z", "evalBasicBoolData_is_roughness_constant", "evalBasicFloatData_constant_R",
	"evalBasicFloatData_constant_h_n_average", "evalBasicFloatData_constant_av_spec_albedo", "evalBasicBoolData_use_spec_refl",
	"evalBasicBoolData_use_nk_data", "evalBasicIntData_nk_data_offset", "getPartialDerivs_bump", "computeShadingNormal",
	"computeNormalMappedNormal", "evaluateBSDF", "scatter", "evalTransmittance", "evalSpectrumMatParam_base_emission",
	"evalSpectrumMatParam_emission", "evalEmission", "evalBasicIntData_layer_index", "getMaterialIDColour", "getAlbedoRGB",
	"getMaterialMaskIndex", nullptr
};

inline float maxLane(const SpectralVector& v)
{
	float m = v[0];
	for(int i = 1; i < 8; ++i)
		m = std::max(m, v[i]);
	return m;
}

// Maps ior to the tables' coordinate, falling as ior rises: 1 gives 1, 1.5 gives about 0.796, and
// 100 or more is held at 0.
inline float iorCoordinate(float ior)
{
	return std::max(0.f, (std::sqrt(1.f / ior) - 0.1f) * 1.1111112f);
}

// A unit vector perpendicular to n.
inline Vec4f perpendicular(const Vec4f& n)
{
	// Dropping the smaller of x and y leaves a squared length of at least one half for a unit n,
	// so the division cannot blow up. For n = (0, 0, 1) the result is (0, 1, 0).
	if(std::fabs(n.x) <= std::fabs(n.y))
	{
		const float r = 1.f / std::sqrt(n.y * n.y + n.z * n.z);
		return Vec4f(0.f, n.z * r, -n.y * r, 0.f);
	}
	const float r = 1.f / std::sqrt(n.x * n.x + n.z * n.z);
	return Vec4f(-n.z * r, 0.f, n.x * r, 0.f);
}

// The values that depend on the hit's roughness and fresnel scale.
struct Lobe
{
	// a2 is alpha squared, A1 the 64A table value at cosine 1, E_avg the coat's average albedo and
	// f the fresnel scale clamped to 0..1.
	float r, alpha, a2, A1, E_avg, f;

	// GGX D of a half-vector cosine.
	float D(float c) const
	{
		// Written as a negated comparison so that a NaN cosine also gives 0.
		if(!(c > 0.f))
			return 0.f;
		const float d = c * c * (a2 - 1.f) + 1.f;
		return a2 * INV_PI / (d * d);
	}

	// Density of the direction mirrored about a visible normal of cosine c_n, seen from mu.
	float V(float mu, float c_n) const
	{
		// The visible-normal density carries a factor of the cosine between view and half-vector,
		// and mirroring divides by four times that cosine. The two cancel, which is why only mu
		// and c_n are needed. At mu = 1 the result is D / 4.
		return 0.5f * D(c_n) / (std::sqrt(mu * mu * (1.f - a2) + a2) + mu);
	}

	// The lobe's value before Fresnel and fresnel scale. Swapping mu_1 and mu_2 leaves it
	// unchanged, as reciprocity requires.
	float spec(float mu_1, float mu_2, float c_n) const
	{
		const float x[2] = { mu_1, mu_2 };
		float G[2];
		MicrofacetTables::lookup64AVec(G, x, r);
		const float s = D(c_n) * c_n * A1 / (G[0] * 4.f * G[1]);
		// The comparison fails for NaN too, so an undefined quotient ends as 0 instead of
		// spreading into the result.
		return s >= 1e-30f ? s : 0.f;
	}
};

// Lobe-choice probability rho t / ((1 - t) + rho t); 0 where both terms vanish (0 / 0).
inline float diffuseChoice(float rho_max, float t, float spec_part)
{
	const float d = spec_part + rho_max * t;
	return d > 0.f ? rho_max * t / d : 0.f;
}

} // namespace


// Inverts the slope distribution along the view direction with u[0], then picks the crosswise
// slope with u[1]. Both numbers are expected in [0, 1).
void sampleVisibleSlopes(float c, const float u[2], float& slope_x, float& slope_y)
{
	// At u[0] = 0, A would be exactly -1 and q would jump to the large positive cap, while its
	// neighbours just above give large negative values. The floor keeps A clear of that point.
	const float u1 = std::max(u[0], 2e-7f);
	const float u2 = u[1];
	// Near head-on, B goes to 0 and 1 / B is unusable. The distribution is then symmetric about
	// the normal, so a radius and an angle suffice: u1 = 0.5 gives radius 1.
	if(c > 0.9999f)
	{
		const float rho = std::sqrt(u1 / (1.f - u1));
		const float phi = 6.2831855f * u2;
		slope_x = rho * std::cos(phi);
		slope_y = rho * std::sin(phi);
		return;
	}

	const float t2 = (1.f - c * c) / (c * c);
	const float A = (std::sqrt(t2 + 1.f) + 1.f) * u1 - 1.f;
	const float q = std::min(1.f / (A * A - 1.f), 1e10f);
	const float B = std::sqrt(t2);
	// Rounding can push the discriminant slightly below 0; the clamp keeps the root real.
	const float Dd = std::sqrt(std::max(0.f, t2 * q * q - (A * A - t2) * q));
	const float s1 = B * q - Dd;
	const float s2 = B * q + Dd;
	// Both roots solve the quadratic; a slope above 1 / B would face away from the viewer, so s1
	// replaces s2 there. For c = 0.8 and u1 = 0.5: t2 = 0.5625, A = 0.125, q = -1.016, s1 = -0.920
	// and s2 = -0.604. A is positive and s2 is below 1.333, so slope_x is -0.604, a normal tilted
	// towards the viewer.
	slope_x = (A < 0.f || s2 > 1.f / B) ? s1 : s2;

	float S, w;
	// Folds u2 about 0.5 into a sign and a magnitude w in 0..1, because the fit below covers one
	// half of a symmetric distribution. u2 = 0.75 gives S = 1 and w = 0.5.
	if(u2 > 0.5f)
	{
		S = 1.f;
		w = 2.f * (u2 - 0.5f);
	}
	else
	{
		S = -1.f;
		w = 2.f * (0.5f - u2);
	}
	const float z = w * (w * (0.27385f * w - 0.73369f) + 0.46341f) / (w * (w * (0.093073f * w + 0.30942f) - 1.f) + 0.597999f);
	// The crosswise distribution widens with slope_x, hence the factor.
	slope_y = S * z * std::sqrt(1.f + slope_x * slope_x);
}


// The order of the body matters: null parameters are replaced before they are dereferenced,
// nk_data is resolved before no_diffuse_lobe is decided, and ior_z is set before the table lookup
// that takes it.
Phong::Phong(const Reference<SpectrumMatParameter>& albedo_, const Reference<SpectrumMatParameter>& specular_reflectivity_,
	const Reference<DisplaceMatParameter>& bump_, const Reference<DisplaceMatParameter>& displacement_,
	const Reference<ScalarMatParameter>& roughness_, const Reference<SpectrumMatParameter>& base_emission_,
	const Reference<SpectrumMatParameter>& emission_, const Reference<Vec3MatParameter>& normal_map_, int32_t layer_index_,
	const std::string& nk_data_path_, const Reference<ScalarMatParameter>& fresnel_scale_, float ior_, SharedDataCache& cache,
	const MaterialSharedSettings& settings)
:	SurfaceParamMaterial(PhongType),
	albedo(albedo_),
	specular_reflectivity(specular_reflectivity_),
	roughness(roughness_),
	fresnel_scale(fresnel_scale_),
	bump(bump_),
	displacement(displacement_),
	base_emission(base_emission_),
	emission(emission_),
	normal_map(normal_map_),
	layer_index(layer_index_),
	ior(ior_),
	recip_ior(1.f / ior_),
	ior_z(0.f),
	is_roughness_constant(false),
	alpha(0.f),
	constant_R(0.f),
	constant_h_n_average(0.f),
	constant_av_spec_albedo(0.f),
	no_diffuse_lobe(false),
	albedo_uses_ab_vectors(false),
	nk_data_path(nk_data_path_),
	nk_data(nullptr)
{
	if(albedo.isNull())
		albedo = new ConstantSpectrumMatParameter<UniformSpectrum>(UniformSpectrum(0.f));
	if(fresnel_scale.isNull())
		fresnel_scale = new ConstantScalarMatParameter(1.f);
	if(roughness.isNull()) // the loader always gives one; the smoothest lobe otherwise
		roughness = new ConstantScalarMatParameter(MIN_ROUGHNESS);

	if(base_emission.nonNull() && base_emission->kind != SpectrumMatParameter::ConstantKind)
		throw MaterialExcep("Base emission parameter must be constant, not shader or texture.");
	// The negated test rejects a NaN ior as well.
	if(!(ior >= 1.f))
		throw MaterialExcep("Phong: ior must be >= 1");
	if(!nk_data_path.empty())
	{
		if(!cache.complex_ior)
			throw MaterialExcep("Phong: no nk data cache for '" + nk_data_path + "'");
		// Rethrown as MaterialExcep so that a failed load reaches the caller as the same exception
		// type as the other parameter errors.
		try
		{
			nk_data = cache.complex_ior->getNKData(nk_data_path);
		}
		catch(Veltra::Exception& e)
		{
			throw MaterialExcep(e.what());
		}
	}

	albedo_uses_ab_vectors = albedo->uses_min_max_cos_theta;
	// The reflector and conductor modes have no base, so scatter can skip the albedo altogether.
	no_diffuse_lobe = albedo->isZero() || specular_reflectivity.nonNull() || nk_data != nullptr;
	ior_z = iorCoordinate(ior);
	// A constant roughness lets the table lookups be done once here. constant_R = 0.5 gives alpha
	// = 0.125. For a varying roughness these fields stay 0 and must not be read;
	// is_roughness_constant tells which case holds.
	if(roughness->isConstant())
	{
		is_roughness_constant = true;
		constant_R = clampRoughness(roughness->getConstantValue());
		alpha = constant_R * constant_R * constant_R;
		constant_h_n_average = MicrofacetTables::lookup64A(1.f, constant_R);
		constant_av_spec_albedo = MicrofacetTables::lookup32(constant_R, ior_z);
	}

	applySharedSettings(settings);
	has_bump = bump.nonNull();
	has_normal_map = normal_map.nonNull();
	has_bump_or_normal_map = has_bump || has_normal_map;
	has_displacement = displacement.nonNull();
	// Only base_emission counts here; an emission parameter without a nonzero base emission does
	// not make the material an emitter.
	is_emitter = base_emission.nonNull() && !base_emission->isZero();
	do_russian_roulette = true;
	uses_object_space_functions = albedo->uses_object_space_functions ||
		(specular_reflectivity.nonNull() && specular_reflectivity->uses_object_space_functions) ||
		(bump.nonNull() && bump->uses_object_space_functions) || (displacement.nonNull() && displacement->uses_object_space_functions) ||
		roughness->uses_object_space_functions || (base_emission.nonNull() && base_emission->uses_object_space_functions) ||
		(emission.nonNull() && emission->uses_object_space_functions) ||
		(normal_map.nonNull() && normal_map->uses_object_space_functions);
}


Phong::~Phong() {}


namespace
{

// Both branches fill the same fields by the same formulas, so callers need not know whether the
// roughness is constant. The fresnel scale is evaluated per hit in either case.
Lobe lobeAt(const Phong& m, const FullHitInfo& hit)
{
	Lobe l;
	if(m.is_roughness_constant)
	{
		l.r = m.constant_R;
		l.alpha = m.alpha;
		l.A1 = m.constant_h_n_average;
		l.E_avg = m.constant_av_spec_albedo;
	}
	else
	{
		l.r = clampRoughness(m.roughness->eval(hit));
		l.alpha = l.r * l.r * l.r;
		l.A1 = MicrofacetTables::lookup64A(1.f, l.r);
		l.E_avg = MicrofacetTables::lookup32(l.r, m.ior_z);
	}
	l.a2 = l.alpha * l.alpha;
	const float f = m.fresnel_scale->eval(hit);
	// A negative or NaN scale becomes 0, and a larger one is held at 1 so that the coat cannot
	// reflect more than its full share.
	l.f = f >= 0.f ? std::min(f, 1.f) : 0.f;
	return l;
}

// Fraction the coat reflects at cosine mu.
inline float coatAlbedo(float mu, float r, float ior_z)
{
	return MicrofacetTables::lookup3D(1.f - std::sqrt(mu), r, ior_z);
}

} // namespace


// Both directions point away from the surface, and b plays the part of scatter's reversed incoming
// direction. The returned value includes the shading-normal correction but neither a cosine nor a
// division by a density, unlike the weight scatter returns.
void Phong::evaluateBSDF(const EvaluateBSDFArgs& args, const FullHitInfo& hitinfo, const Vec4f& a, const Vec4f& b,
	const WavelengthInfo& wl, bool compute_reverse_pdf, EvalBSDFResults& results_out) const
{
	// Zeroed first, so each early return below reports no reflection and zero densities.
	results_out.bsdfs = SpectralVector(0.f);
	results_out.p_a_given_b = 0.f;
	results_out.p_b_given_a = 0.f;

	const Vec4f& N_g = hitinfo.geometric_normal;
	const float a_ng = dot3(a, N_g);
	// Reflection only: directions on opposite sides of the geometric surface, or lying in it,
	// contribute nothing.
	if(!(a_ng * dot3(b, N_g) > 0.f))
		return;

	Vec4f n, N_0;
	if(args.use_shading_normals && has_bump_or_normal_map)
	{
		n = evalMaterialShadingNormal(hitinfo, -b, args.time);
		N_0 = hitinfo.pre_bump_normal;
		// The normals are turned to a's side of the surface, which makes the material two-sided.
		// Here each is tested on its own, since a bumped normal and the pre-bump normal may need
		// different flips.
		if(!(dot3(n, N_g) * a_ng > 0.f))
			n = -n;
		if(!(dot3(N_0, N_g) * a_ng > 0.f))
			N_0 = -N_0;
	}
	else
	{
		n = hitinfo.shading_normal;
		N_0 = hitinfo.pre_bump_normal;
		if(!(dot3(n, N_g) * a_ng > 0.f))
		{
			n = -n;
			N_0 = -N_0;
		}
	}

	// Replaces the geometric cosine by the shading one, with a limit tied to the pre-bump normal.
	// With a.n = 0.6 and a.N_g = 0.5, corr is 1.2 if the limit does not bind, and multiplying by
	// the geometric cosine later restores 0.6. Passing the test below implies a.n > 0, which the
	// square root of mu_a and the V(mu_a) term rely on; mu_b has no such guarantee and is clamped
	// separately.
	const float corr = std::max(0.f, std::min(SHADING_NORMAL_LIMIT * dot3(a, N_0), dot3(a, n)) / std::fabs(a_ng));
	if(!(corr > 0.f))
		return;

	const Lobe L = lobeAt(*this, hitinfo);
	const Vec4f h = normalise(a + b);
	// Rounding may lift the cosine above 1, which would make 1 - c_h negative in the Fresnel
	// terms.
	const float c_h = std::min(dot3(h, a), 1.f);
	const float mu_a = dot3(a, n);
	const float mu_b = dot3(b, n);
	const float mu_b_pos = std::max(mu_b, 0.f);
	const float c_n = dot3(h, n);
	const float s = mu_b < 0.f ? 0.f : L.spec(mu_a, mu_b_pos, c_n);

	// These stay 0 in the modes without a base, so diffuseChoice returns 0 and the densities come
	// from the specular lobe alone.
	float rho_max = 0.f, t_a = 0.f, t_b = 0.f;
	if(nk_data)
	{
		SpectralVector nl, kl, F;
		nk_data->n.evaluate(wl, nl);
		nk_data->k.evaluate(wl, kl);
		fresnelConductorSpectral(nl, kl, c_h, F);
		results_out.bsdfs = F * (L.f * s * corr);
	}
	else if(specular_reflectivity.nonNull())
	{
		SpectralVector S;
		specular_reflectivity->eval(hitinfo, a, b, wl, S);
		clampUnit(S);
		const float w = std::pow(1.f - c_h, 5.f);
		// Schlick's approximation per lane: S = 0.04 at c_h = 0.5 gives w = 0.03125 and a
		// reflectance of 0.07.
		results_out.bsdfs = ((SpectralVector(1.f) - S) * w + S) * (s * L.f * corr);
	}
	else
	{
		const float spec_v = fresnelDielectricApprox(ior, recip_ior, c_h) * s * L.f;
		SpectralVector rho;
		albedo->eval(hitinfo, a, b, wl, rho);
		clampUnit(rho);
		// A direction-dependent albedo is unknown when scatter has to choose a lobe, so scatter
		// uses the upper bound 1. The same bound is needed here or the densities would disagree.
		rho_max = albedo_uses_ab_vectors ? 1.f : maxLane(rho);
		const float x[2] = { 1.f - std::sqrt(mu_a), 1.f - std::sqrt(mu_b_pos) };
		float E[2];
		MicrofacetTables::lookup3DVec(E, x, L.r, ior_z);
		t_a = 1.f - E[0] * L.f;
		t_b = 1.f - E[1] * L.f;
		// The product t_a t_b keeps the base reciprocal, and the divisor makes up for light lost
		// to both factors. With t_a = 0.9, t_b = 0.8 and f E_avg = 0.1, k is 0.8 / pi. With f = 0
		// it falls back to the plain Lambertian 1 / pi.
		const float k = INV_PI / (1.f - L.f * L.E_avg) * t_a * t_b;
		results_out.bsdfs = (rho * k + SpectralVector(spec_v)) * corr;
	}

	const float P_b = diffuseChoice(rho_max, t_b, 1.f - t_b);
	const float P_a = diffuseChoice(rho_max, t_a, 1.f - t_a);
	// Each density mixes the two lobes using the choice probability of the direction it is
	// conditioned on: P_b for a given b, P_a for the reverse.
	results_out.p_a_given_b = (1.f - P_b) * (mu_b > 0.f ? L.V(mu_b, c_n) : 0.f) + mu_a * INV_PI * P_b;
	results_out.p_b_given_a = compute_reverse_pdf ? L.V(mu_a, c_n) * (1.f - P_a) + mu_b_pos * INV_PI * P_a : 0.f;
}


// Picks a lobe, draws a direction from it, then evaluates both lobes for that direction, so the
// weight does not depend on which lobe was picked. On false the results may be partly filled and
// must not be used.
bool Phong::scatter(const ScatterArgs& args, PathSampler& sampler, const FullHitInfo& hitinfo, const WavelengthInfo& wl,
	const Vec4f& dir_in, bool adjoint, bool compute_reverse_pdf, ScatterResults& results_out) const
{
	const Vec4f v = -dir_in;
	const Vec4f n = (args.use_shading_normals && has_bump_or_normal_map) ? evalMaterialShadingNormal(hitinfo, dir_in, args.time)
		: hitinfo.shading_normal;
	// No normal is flipped here, unlike in evaluateBSDF: the shading normal must already face the
	// viewer, otherwise the sample is rejected.
	float c_v = dot3(v, n);
	if(!(c_v >= 0.f))
		return false;

	const Lobe lobe = lobeAt(*this, hitinfo);

	SpectralVector rho(0.f);
	float rho_max = 0.f, t_v = 0.f, P_d = 0.f;
	if(!no_diffuse_lobe)
	{
		if(albedo_uses_ab_vectors)
			rho_max = 1.f;
		else
		{
			// The directions have no influence on this kind of albedo, so v serves for both and
			// rho remains valid once L is known.
			albedo->eval(hitinfo, v, v, wl, rho);
			clampUnit(rho);
			rho_max = maxLane(rho);
		}
		const float E_v = coatAlbedo(c_v, lobe.r, ior_z);
		t_v = 1.f - E_v * lobe.f;
		P_d = diffuseChoice(rho_max, t_v, lobe.f * E_v);
	}

	Vec4f L;
	float c_n, c_h, p_spec, p_diff;
	// P_d = 0 always lands here. Both branches draw one 2D sample after this number, so the
	// sampler advances equally whichever lobe is chosen.
	if(sampler.next1D() >= P_d)
	{
		results_out.sampled_specular = true;
		Vec4f T1, T2;
		// T1 is the part of v lying in the surface. Close to head-on that part is too short to
		// normalise, and any tangent frame will do for a round lobe.
		if(c_v <= 0.9999f)
		{
			T1 = normalise(v - n * c_v);
			T2 = crossProduct(n, T1);
		}
		else
		{
			c_v = std::min(c_v, 1.f);
			T2 = perpendicular(n);
			T1 = crossProduct(n, T2);
		}
		const Vec2f u = sampler.next2D();
		const float uu[2] = { u.x, u.y };
		// Cosine of the view direction after stretching to unit roughness, the configuration
		// sampleVisibleSlopes works in. c_v = 0.6 with alpha = 0.125 gives 0.6 / sqrt(0.37), about
		// 0.986. Multiplying the slopes by alpha afterwards undoes the stretch.
		const float c_s = c_v / std::sqrt((1.f - c_v * c_v) * lobe.a2 + c_v * c_v);
		float s_x, s_y;
		sampleVisibleSlopes(c_s, uu, s_x, s_y);
		s_x *= lobe.alpha;
		s_y *= lobe.alpha;
		const float k = 1.f / std::sqrt(s_x * s_x + s_y * s_y + 1.f);
		const Vec4f m = n * k - T1 * (s_x * k) - T2 * (s_y * k);
		c_n = k;
		c_h = dot3(v, m);
		// Mirrors v about the sampled normal m. L can end up below the surface, hence the clamp on
		// p_diff and the rejection tests further down.
		L = m * (2.f * c_h) - v;
		p_spec = lobe.V(c_v, c_n);
		p_diff = std::max(0.f, dot3(n, L)) * INV_PI;
	}
	else
	{
		results_out.sampled_specular = false;
		// p_diff is filled in by this call.
		const Vec4f local = sampleCosineHemisphere(sampler.next2D(), p_diff);
		const Vec4f T = perpendicular(n);
		L = T * local.x + crossProduct(n, T) * local.y + n * local.z;
		// The half-vector is needed so that the specular density and value can be computed for a
		// direction that the base produced.
		const Vec4f h = normalise(v + L);
		c_n = dot3(h, n);
		c_h = dot3(h, v);
		p_spec = lobe.V(c_v, c_n);
	}

	results_out.dir = L;
	const float c_g = dot3(L, args.geometric_normal);
	if(!(c_g > 0.f))
		return false;
	const float c_L = dot3(n, L);
	if(!(c_L > 0.f))
		return false;

	const Vec4f& N_pre = hitinfo.pre_bump_normal;
	// Same limited ratio as in evaluateBSDF, taken for L, or for v when adjoint is set, because
	// the shading-normal correction is not symmetric in the two directions.
	const float corr = !adjoint ? std::max(0.f, std::min(SHADING_NORMAL_LIMIT * dot3(L, N_pre), c_L) / std::fabs(c_g))
		: std::max(0.f, std::min(SHADING_NORMAL_LIMIT * dot3(v, N_pre), c_v) / std::fabs(dot3(v, args.geometric_normal)));

	results_out.p_out_given_in = (1.f - P_d) * p_spec + P_d * p_diff;
	const float s = lobe.spec(c_v, c_L, c_n);
	float t_L = 0.f;
	SpectralVector bsdf;
	if(nk_data)
	{
		SpectralVector nl, kl, F;
		nk_data->n.evaluate(wl, nl);
		nk_data->k.evaluate(wl, kl);
		fresnelConductorSpectral(nl, kl, c_h, F);
		bsdf = F * (s * lobe.f * corr);
	}
	else if(specular_reflectivity.nonNull())
	{
		SpectralVector S;
		specular_reflectivity->eval(hitinfo, v, L, wl, S);
		clampUnit(S);
		bsdf = ((SpectralVector(1.f) - S) * std::pow(1.f - c_h, 5.f) + S) * (s * lobe.f * corr);
	}
	else
	{
		const float spec_v = fresnelDielectricApprox(ior, recip_ior, c_h) * s * lobe.f;
		t_L = 1.f - coatAlbedo(c_L, lobe.r, ior_z) * lobe.f;
		// A direction-dependent albedo could not be evaluated before L existed; until here only
		// its bound of 1 was used. Without a base, rho and t_v are still 0 and only the coat term
		// remains.
		if(albedo_uses_ab_vectors && !no_diffuse_lobe)
		{
			albedo->eval(hitinfo, v, L, wl, rho);
			clampUnit(rho);
		}
		const float k = INV_PI / (1.f - lobe.E_avg * lobe.f) * t_v * t_L;
		bsdf = (rho * k + SpectralVector(spec_v)) * corr;
	}

	if(compute_reverse_pdf)
	{
		const float P_r = diffuseChoice(rho_max, t_L, 1.f - t_L);
		results_out.p_in_given_out = lobe.V(c_L, c_n) * (1.f - P_r) + c_v * INV_PI * P_r;
	}
	else
		results_out.p_in_given_out = 0.f;

	// The result is already multiplied by the geometric cosine and divided by the density, so the
	// caller must do neither again. With f = 0 and a uniform albedo rho, P_d is 1, the density is
	// c_L / pi and corr is c_L / c_g; everything cancels and the weight is rho.
	results_out.bsdf = bsdf * (c_g / results_out.p_out_given_in);
	results_out.sampled_delta = false;
	return true;
}


// A single representative colour with no view dependence: the reflectors are scaled by the fresnel
// scale, while the coated mode returns the albedo and ignores the coat.
Colour4f Phong::getAlbedoRGB(const FullHitInfo& hitinfo) const
{
	const float fs = fresnel_scale->eval(hitinfo);
	const float f = fs >= 0.f ? std::min(fs, 1.f) : 0.f;
	Colour4f c;
	if(nk_data)
	{
		float rgb[3] = { 0.f, 0.f, 0.f };
		for(int i = 0; i < 8; ++i)
		{
			// Eight evenly spaced wavelengths from 409.375 to 680.625, each weighted into RGB. The
			// same value fills all lanes, so reading F[0] is enough, and the cosine of 1 means
			// head-on reflectance.
			const float lambda = 409.375f + 38.75f * (float)i;
			SpectralVector nl(nk_data->n.value(lambda)), kl(nk_data->k.value(lambda)), F;
			fresnelConductorSpectral(nl, kl, 1.f, F);
			for(int j = 0; j < 3; ++j)
				rgb[j] += F[0] * eightLaneRGBWeights[i][j];
		}
		c = Colour4f(rgb[0] * f, rgb[1] * f, rgb[2] * f, 0.f);
	}
	else if(specular_reflectivity.nonNull())
	{
		const Colour4f s = specular_reflectivity->evalRGB(hitinfo, hitinfo.shading_normal, hitinfo.shading_normal);
		c = Colour4f(s[0] * f, s[1] * f, s[2] * f, s[3] * f);
	}
	else
		c = albedo->evalRGB(hitinfo, hitinfo.shading_normal, hitinfo.shading_normal);
	Colour4f out;
	for(int i = 0; i < 4; ++i)
		out[i] = std::min(std::max(c[i], 0.f), 1.f);
	return out;
}


// Plain values such as ior are left out: shader code reads them through the evalBasic functions,
// so changing ior alone leaves the key unchanged.
std::string Phong::getSorvelCodeKey() const
{
	MaterialCodeKey key;
	key.add(albedo.getPointer(), albedo->kind == SpectrumMatParameter::ShaderKind);
	key.add(fresnel_scale.getPointer(), fresnel_scale->kind == ScalarMatParameter::ShaderKind);
	key.add(roughness.getPointer(), roughness->kind == ScalarMatParameter::ShaderKind);
	key.add(specular_reflectivity.getPointer(), specular_reflectivity.nonNull() && specular_reflectivity->kind == SpectrumMatParameter::ShaderKind);
	MaterialHelpers::addSurfaceParamsToKey(key, bump.getPointer(), normal_map.getPointer(), emission.getPointer());
	return key.key("phong");
}


SorvelCodePieces Phong::emitSorvelCode(const SorvelEmitContext& ctx, const std::string& suffix) const
{
	SorvelCodePieces pieces;
	const SorvelParamEmitContext param_ctx(ctx);
	auto append = [&pieces](const SorvelCodePieces& more) { pieces.insert(pieces.end(), more.begin(), more.end()); };
	append(albedo->emitSorvelCode(param_ctx, "albedo", suffix));
	append(roughness->emitSorvelCode(param_ctx, "roughness", suffix));
	append(fresnel_scale->emitSorvelCode(param_ctx, "fresnel_scale", suffix));
	// Emitted even when the parameter is null, so that the accessor exists under the name the
	// stock code symbols list.
	append(specular_reflectivity.nonNull() ? specular_reflectivity->emitSorvelCode(param_ctx, "specular_reflectivity", suffix)
		: emitBasicSpectrumMatParameterSorvelCode(param_ctx, "specular_reflectivity", suffix));
	append(emitEvalBasicFloatDataCode(ctx, "ior", suffix));
	append(emitEvalBasicFloatDataCode(ctx, "ior_z", suffix));
	append(emitEvalBasicBoolDataCode(ctx, "is_roughness_constant", suffix));
	append(emitEvalBasicFloatDataCode(ctx, "constant_R", suffix));
	append(emitEvalBasicFloatDataCode(ctx, "constant_h_n_average", suffix));
	append(emitEvalBasicFloatDataCode(ctx, "constant_av_spec_albedo", suffix));
	append(emitEvalBasicBoolDataCode(ctx, "use_spec_refl", suffix));
	append(emitEvalBasicBoolDataCode(ctx, "use_nk_data", suffix));
	appendBumpParamSorvelCode(param_ctx, bump, suffix, pieces);
	appendNormalMapParamSorvelCode(param_ctx, normal_map, suffix, pieces);
	appendEmissionParamSorvelCode(param_ctx, base_emission, emission, suffix, pieces);
	append(emitEvalBasicIntDataCode(ctx, "layer_index", suffix));

	const std::string stock = NameMangling::loadStoredShaderCode(ctx.data_dir, "compute_shading_normal.svl") +
		NameMangling::loadStoredShaderCode(ctx.data_dir, "eval_emission.svl") +
		NameMangling::loadStoredShaderCode(ctx.data_dir, "phong.svl");

	// Recomputation is dropped only when the code is specialised and both the bump and normal map
	// parameters are known to be null; otherwise the context's setting stands.
	const bool recompute = ctx.recompute_shading_normal &&
		!(ctx.specialise && ctx.isParamNull(ctx.param_key_prefix + "::bump") && ctx.isParamNull(ctx.param_key_prefix + "::normal_map"));
	// These constants go in front of the stock code that is renamed with the same suffix.
	const std::string header =
		makeHashedIdentifier("MATERIAL_START_OFFSET_" + suffix) + " = " + std::to_string(ctx.material_start_offset) + "\n" +
		makeHashedIdentifier("RECOMPUTE_SHADING_NORMAL_" + suffix) + " = " + (recompute ? "true" : "false") + "\n" +
		makeHashedIdentifier("ALBEDO_USES_AB_VECTORS_" + suffix) + " = " + (albedo_uses_ab_vectors ? "true" : "false") + "\n";
	pieces.push_back(new Sorvel::SourceBuffer("Phong code", header + renameStoredMaterialCode(stock, STOCK_CODE_SYMBOLS, suffix)));
	return pieces;
}


// The layout is fixed: the order of writes defines the offsets, and the total must equal
// MATERIAL_DATA_SIZE whatever the mode. Any change here has to be made in that constant and in the
// shader code reading the data.
void Phong::writeMaterialData(MaterialDataWriter& writer) const
{
	OutStream& out = *writer.stream;
	auto writeFloat = [&out](float x) { out.writeData(&x, sizeof(float)); };
	MaterialHelpers::writeSurfaceRecordPrefix(writer, bump.getPointer(), normal_map.getPointer(), base_emission.getPointer(), emission, layer_index,
		uid, material_mask_index);
	writer.writeRecord(roughness->getBasicMaterialData(writer));
	writer.writeRecord(fresnel_scale->getBasicMaterialData(writer));
	// A null parameter still writes a record, so the fields after it keep their offsets.
	writer.writeRecord(specular_reflectivity.nonNull() ? specular_reflectivity->getBasicMaterialData(writer) : EMPTY_SPECTRUM_RECORD);
	writer.writeRecord(albedo->getBasicMaterialData(writer));
	writeFloat(ior);
	writeFloat(ior_z);
	out.writeInt32(is_roughness_constant ? 1 : 0);
	writeFloat(constant_R);
	writeFloat(constant_h_n_average);
	writeFloat(constant_av_spec_albedo);
	out.writeInt32(specular_reflectivity.nonNull() ? 1 : 0);
	out.writeInt32(nk_data ? 1 : 0);
	// The first 64 entries of the nk spectra's lane tables, as (n, k) pairs.
	for(int i = 0; i < 64; ++i)
	{
		float n_i = 0.f, k_i = 0.f;
		// Without nk data, or past the end of either table, the pair is written as zeros, which
		// keeps the block at 64 * 8 = 512 bytes.
		if(nk_data && (size_t)i < nk_data->n.getTableSize() && (size_t)i < nk_data->k.getTableSize())
		{
			n_i = nk_data->n.getRow(0)[i];
			k_i = nk_data->k.getRow(0)[i];
		}
		writeFloat(n_i);
		writeFloat(k_i);
	}
}


// The names are code_key plus the parameter name, the same form in which emitSorvelCode asks the
// context about null parameters. Flags are registered as the integers 0 and 1, matching
// writeMaterialData.
void Phong::registerSorvelParams(SorvelParamInfos& param_infos, const std::string& code_key)
{
	registerSpectrumParam(code_key + "::albedo", albedo, param_infos);
	registerScalarParam(code_key + "::fresnel_scale", fresnel_scale, param_infos);
	registerScalarParam(code_key + "::roughness", roughness, param_infos);
	registerSpectrumParam(code_key + "::specular_reflectivity", specular_reflectivity, param_infos);
	MaterialHelpers::registerSurfaceParams(param_infos, code_key, bump, normal_map, base_emission, emission, layer_index);
	registerIntParam(code_key + "::is_roughness_constant", is_roughness_constant ? 1 : 0, param_infos);
	registerIntParam(code_key + "::use_spec_refl", specular_reflectivity.nonNull() ? 1 : 0, param_infos);
	registerIntParam(code_key + "::use_nk_data", nk_data ? 1 : 0, param_infos);
	registerFloatParam(code_key + "::ior", ior, param_infos);
	registerFloatParam(code_key + "::ior_z", ior_z, param_infos);
	registerFloatParam(code_key + "::constant_R", constant_R, param_infos);
	registerFloatParam(code_key + "::constant_h_n_average", constant_h_n_average, param_infos);
	registerFloatParam(code_key + "::constant_av_spec_albedo", constant_av_spec_albedo, param_infos);
}


bool Phong::needsEmissionKernel() const
{
	// base_emission needs no check, since the constructor accepts only a constant one.
	return emission.nonNull() && emission->kind == SpectrumMatParameter::ShaderKind;
}
