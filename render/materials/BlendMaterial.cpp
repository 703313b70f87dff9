/*
 * Mixes two materials into one surface on the CPU, and emits the shader code and data record for
 * the same mixture on the GPU. The CPU queries turn the blend parameter into a weight through
 * factorOf, mostly by way of factorAt, and forward to a, to b or to both. scatter evaluates the
 * material it did not pick, so sampling and evaluation have to agree on that weight. For the GPU,
 * the emitted offsets, the written record, its size and the offset constants describe one layout:
 * a's data, b's data, then the blend's own record. The keys of registered parameters must match
 * the prefixes used during emission.
 */
#include "render/materials/BlendMaterial.h"

#include "render/materials/HashedIdentifier.h"
#include "render/materials/MaterialHelpers.h"
#include "render/materials/MaterialShadingNormal.h"
#include "render/shading/ShaderCodeRewriting.h"
#include "render/shading/ShaderMatParameters.h"
#include "render/geometry/DisplaceContext.h"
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

// The names in the stored blend code that emitSorvelCode renames for its suffix, so that nested
// blends in one program do not define the same name twice. The nullptr ends the list and must stay
// last.
const char* const BLEND_CODE_SYMBOLS[] = {
	"RECOMPUTE_SHADING_NORMAL", "MATERIAL_START_OFFSET", "evalBasicBoolData_step_blend", "evalDisplaceMatParam_blend", "evaluateBSDF",
	"scatter", "computeShadingNormal", "computeNormalMappedNormal", "getPartialDerivs_bump", "evalTransmittance", "getMaterialIDColour",
	"getAlbedoRGB", "getMaterialMaskIndex", "evalSpectrumMatParam_base_emission", "evalSpectrumMatParam_emission", "evalEmission",
	"evalBasicBoolData_direct_emission", "evalBasicIntData_layer_index", nullptr
};

// Functions that the stored blend code calls with an added "_a" or "_b". emitSorvelCode walks this
// with a range-based for, so unlike the list above it must not end in a nullptr.
const char* const SUB_MATERIAL_FUNCTIONS[] = {
	"getPartialDerivs_bump", "evaluateBSDF", "scatter", "evalTransmittance", "evalEmission", "getMaterialIDColour", "getAlbedoRGB",
	"getMaterialMaskIndex"
};

// The factor of the fixed templates below, clamped and stepped as on the CPU.
#define BLEND_FACTOR_LINES \
	"\t\tbfrac_ = clamp01(evalDisplaceMatParam_blend(hitinfo, basic_data, MATERIAL_START_OFFSET + BLEND_BLEND_PARAM_OFFSET))\n" \
	"\t\tbfrac = if evalBasicBoolData_step_blend(basic_data, MATERIAL_START_OFFSET + BLEND_STEP_BLEND_OFFSET) then (if bfrac_ >= 0.5f then 1.0f else 0.0f) else bfrac_\n" \
	"\t\tafrac = 1.0f - bfrac\n"

// The mixed bump derivatives of a blend without a bump of its own.
const char* const BUMP_TEMPLATE =
	"def getPartialDerivs_bump(FullHitInfo hitinfo, __global BasicMaterialData basic_data, int offset) vec2 :\n"
	"\tlet\n"
	BLEND_FACTOR_LINES
	"\t\ta_derivs = getPartialDerivs_bump_a(hitinfo, basic_data, MAT_A_OFFSET + MATERIAL_BUMP_PARAM_OFFSET)\n"
	"\t\tb_derivs = getPartialDerivs_bump_b(hitinfo, basic_data, MAT_B_OFFSET + MATERIAL_BUMP_PARAM_OFFSET)\n"
	"\tin\n"
	"\t\tvec2(a_derivs.v[0] * afrac + b_derivs.v[0] * bfrac, a_derivs.v[1] * afrac + b_derivs.v[1] * bfrac)\n";

// The mixed normal-mapped normal of a blend without a normal map of its own.
const char* const NORMAL_MAP_TEMPLATE =
	"def computeNormalMappedNormal(FullHitInfo hitinfo, vec4 N_s_os, __global BasicMaterialData basic_data, int offset) vec4 :\n"
	"\tlet\n"
	BLEND_FACTOR_LINES
	"\t\tn_a = computeNormalMappedNormal_a(hitinfo, N_s_os, basic_data, MAT_A_OFFSET + MATERIAL_NORMAL_MAP_PARAM_OFFSET)\n"
	"\t\tn_b = computeNormalMappedNormal_b(hitinfo, N_s_os, basic_data, MAT_B_OFFSET + MATERIAL_NORMAL_MAP_PARAM_OFFSET)\n"
	"\tin\n"
	"\t\tnormalise(n_a * afrac + n_b * bfrac)\n";

#undef BLEND_FACTOR_LINES

// The context of the factor from a displacement context: its hit, evaluator and normal only.
DisplaceEvalContext reducedContext(const DisplaceEvalContext& context)
{
	// The fields zeroed here cannot influence the factor, so a blend parameter gives the same
	// weight whatever curvature, time or object-space normal the caller's context holds. The
	// materials themselves still receive the full context.
	DisplaceEvalContext c;
	c.hitinfo = context.hitinfo;
	c.uvcoord_evaluator = context.uvcoord_evaluator;
	c.N_ws = context.N_ws;
	c.N_os = Vec4f(0.f);
	c.mean_curvature = 0.f;
	c.time = 0.f;
	return c;
}

// The peak over the eight wavelength lanes. evalEmission compares these peaks to decide which
// material's layer an emission belongs to.
inline float maxLane(const SpectralVector& v)
{
	float m = v[0];
	for(int i = 1; i < 8; ++i)
		m = std::max(m, v[i]);
	return m;
}

// Linear mix per channel without clamping, so c has to come from factorOf. With x = 1, y = 0 and c
// = 0.25 a channel becomes 0.75.
inline Colour4f mix(const Colour4f& x, const Colour4f& y, float c)
{
	Colour4f r;
	for(int i = 0; i < 4; ++i)
		r[i] = x[i] * (1.f - c) + y[i] * c;
	return r;
}

// One of the blend's fixed templates, mangled, renamed for the suffix, the sub-materials'
// function and record-offset names put in.
Reference<Sorvel::SourceBuffer> templateBuffer(const SorvelEmitContext& ctx, const char* text, const char* function,
	const std::string& suffix, const std::string& buffer_name)
{
	const std::string f = function;
	// Symbols that take the blend's own suffix: the template's function itself and what it reads
	// from the blend's own record. The list ends with nullptr.
	const char* const names[] = { "evalDisplaceMatParam_blend", function, "MATERIAL_START_OFFSET", "evalBasicBoolData_step_blend", nullptr };
	std::string code = ctx.name_mangler ? ctx.name_mangler->mangleFunctionNames(text) : std::string(text);
	code = renameVSLSymbols(code, names, suffix);
	// The replacements search for hashed names, so they follow the mangling step. With suffix "5",
	// getPartialDerivs_bump_a becomes getPartialDerivs_bump_5_a, which is the name a's code
	// carries because emitSorvelCode passes it the suffix "5_a".
	code = StringUtils::replaceAll(code, makeHashedIdentifier(f + "_a"), makeHashedIdentifier(f + "_" + suffix + "_a"));
	code = StringUtils::replaceAll(code, makeHashedIdentifier(f + "_b"), makeHashedIdentifier(f + "_" + suffix + "_b"));
	// These become the start constants named after the materials' suffixes. For a nested blend
	// that constant marks its own record, which lies behind the data of its two materials, and not
	// the beginning of its whole block.
	code = StringUtils::replaceAll(code, makeHashedIdentifier("MAT_A_OFFSET"), makeHashedIdentifier("MATERIAL_START_OFFSET_" + suffix + "_a"));
	code = StringUtils::replaceAll(code, makeHashedIdentifier("MAT_B_OFFSET"), makeHashedIdentifier("MATERIAL_START_OFFSET_" + suffix + "_b"));
	return new Sorvel::SourceBuffer(buffer_name, code);
}

} // namespace


// a, b and blend are dereferenced without a check and must not be null. The other parameters may
// be null, which means that the blend takes that property from its materials.
BlendMaterial::BlendMaterial(const Reference<Material>& a_, const Reference<Material>& b_, const Reference<DisplaceMatParameter>& bump_,
	const Reference<DisplaceMatParameter>& displacement_, const Reference<SpectrumMatParameter>& base_emission_,
	const Reference<SpectrumMatParameter>& emission_, const Reference<Vec3MatParameter>& normal_map_,
	const Reference<DisplaceMatParameter>& blend_, bool step_blend_, int32_t layer_index_, const MaterialSharedSettings& settings)
:	Material(BlendMaterialType),
	a(a_),
	b(b_),
	blend(blend_),
	bump(bump_),
	displacement(displacement_),
	base_emission(base_emission_),
	emission(emission_),
	normal_map(normal_map_),
	layer_index(layer_index_),
	step_blend(step_blend_)
{
	if(a->delta_bsdf_only && b->delta_bsdf_only)
	{
		if(a->type_id == NullMaterialType || b->type_id == NullMaterialType)
			throw MaterialExcep("Can't blend a null material with another delta material. (specular or null)");
		if(a->internal_medium != b->internal_medium)
			throw MaterialExcep("Blend Material Error: both materials 'a' and 'b' are delta materials (specular or null), and the internal media differ.");
	}
	// Its emitted power needs the luminance, which only constants have.
	if(base_emission.nonNull() && base_emission->kind != SpectrumMatParameter::ConstantKind)
		throw MaterialExcep("Base emission parameter must be constant, not shader or texture.");

	// a's medium wins when it has one, and b's is the fallback. For two delta materials the check
	// above has already made sure that both are the same.
	internal_medium = a->internal_medium ? a->internal_medium : b->internal_medium;
	// The assignments below follow the shared settings, so they have the last word on any field
	// that both write.
	applySharedSettings(settings);
	shadow_catcher = false;
	scatters_nothing = a->scatters_nothing && b->scatters_nothing;
	// With a base emission of its own the blend does not evaluate its materials' emission, so
	// their emission flags are not taken over.
	if(base_emission.isNull())
	{
		backface_emit = a->backface_emit || b->backface_emit;
		delta_emission = a->delta_emission || b->delta_emission;
	}
	// The flags joined with "or" describe what may occur somewhere on the surface. They ignore the
	// factor, so a bump on b sets has_bump even where the blend shows pure a.
	has_bump = bump.nonNull() || a->has_bump || b->has_bump;
	has_normal_map = normal_map.nonNull() || a->has_normal_map || b->has_normal_map;
	has_bump_or_normal_map = has_bump || has_normal_map;
	has_displacement = displacement.nonNull() || a->has_displacement || b->has_displacement;
	delta_bsdf_only = a->delta_bsdf_only && b->delta_bsdf_only;
	is_dispersive = a->is_dispersive || b->is_dispersive;
	is_emitter = (base_emission.nonNull() && !base_emission->isZero()) || a->is_emitter || b->is_emitter;
	transmits_light = a->transmits_light || b->transmits_light;
	edge_transmittance = a->edge_transmittance || b->edge_transmittance;
	do_russian_roulette = true;
	uses_object_space_functions = (bump.nonNull() && bump->uses_object_space_functions) ||
		(displacement.nonNull() && displacement->uses_object_space_functions) ||
		(base_emission.nonNull() && base_emission->uses_object_space_functions) ||
		(emission.nonNull() && emission->uses_object_space_functions) ||
		(normal_map.nonNull() && normal_map->uses_object_space_functions) || blend->uses_object_space_functions ||
		a->uses_object_space_functions || b->uses_object_space_functions;
	// nullProbabilityAtUV evaluates the factor at the coordinates it is handed, so those must come
	// from the UV set recorded here.
	null_prob_uv_set_index = blend->getUVSetIndex();
}


BlendMaterial::~BlendMaterial() {}


// Returns exactly 0 or 1 at the ends, which is why callers may compare the result with ==. Without
// stepping, -0.3 gives 0, 0.3 stays 0.3 and 1.7 gives 1. With stepping, 0.49 gives 0, 0.5 gives 1,
// and NaN fails the comparison and gives 0.
float BlendMaterial::factorOf(float v) const
{
	if(step_blend)
		return v >= 0.5f ? 1.f : 0.f;
	return v >= 0.f ? std::min(v, 1.f) : 0.f; // NaN fails the test: pure a
}


// Because the parameter sees the hit's shading normal, evaluateBSDF and scatter first prepare the
// hit and then ask for the factor.
float BlendMaterial::factorAt(const FullHitInfo& hitinfo) const
{
	return factorOf(blend->eval(displaceContextAtHit(hitinfo, *blend)));
}


void BlendMaterial::evaluateBSDF(const EvaluateBSDFArgs& args, const FullHitInfo& hitinfo, const Vec4f& dir_a, const Vec4f& dir_b,
	const WavelengthInfo& wl, bool compute_reverse_pdf, EvalBSDFResults& results_out) const
{
	// H points at the caller's hit until a local copy replaces it. The copy is declared at
	// function scope because H is used to the end.
	const FullHitInfo* H = &hitinfo;
	FullHitInfo oriented;
	if(args.use_shading_normals)
	{
		oriented = hitinfo;
		const Vec4f& N_g = hitinfo.geometric_normal;
		// The sign of this product tells on which side of the geometric surface dir_a lies. The
		// normals below are turned to that same side.
		const float B_a = dot3(dir_a, N_g);
		if(has_bump_or_normal_map)
		{
			// Light paths are described here by outgoing vectors, so -dir_b is the incoming
			// direction. It equals the dir_in that scatter uses when scatter evaluates with dir_b
			// = -dir_in.
			Vec4f n = evalMaterialShadingNormal(hitinfo, -dir_b, args.time);
			// With B_a = -0.6 and dot3(n, N_g) = 0.9 the product is -0.54, so n is flipped and the
			// product becomes 0.54. The negated test also flips on zero and on NaN.
			if(!(dot3(n, N_g) * B_a > 0.f))
				n = -n;
			oriented.shading_normal = n;
			// The new normal may have been flipped or not, independently of the normal before
			// bumping, so that one gets its own test. In the branch below both are flipped
			// together.
			if(!(dot3(oriented.pre_bump_normal, N_g) * B_a > 0.f))
				oriented.pre_bump_normal = -oriented.pre_bump_normal;
		}
		else if(!(dot3(oriented.shading_normal, N_g) * B_a > 0.f))
		{
			oriented.shading_normal = -oriented.shading_normal;
			oriented.pre_bump_normal = -oriented.pre_bump_normal;
		}
		H = &oriented;
	}

	const float c = factorAt(*H);
	if(c == 0.f)
	{
		a->evaluateBSDF(args, *H, dir_a, dir_b, wl, compute_reverse_pdf, results_out);
		return;
	}
	if(c == 1.f)
	{
		b->evaluateBSDF(args, *H, dir_a, dir_b, wl, compute_reverse_pdf, results_out);
		return;
	}
	// Both materials are evaluated into locals with the same hit and directions. With c = 0.3 and
	// densities 2.0 from a and 0.5 from b, the mixture density is 0.7 * 2.0 + 0.3 * 0.5 = 1.55.
	EvalBSDFResults R_a, R_b;
	a->evaluateBSDF(args, *H, dir_a, dir_b, wl, compute_reverse_pdf, R_a);
	b->evaluateBSDF(args, *H, dir_a, dir_b, wl, compute_reverse_pdf, R_b);
	results_out.bsdfs = R_b.bsdfs * c + R_a.bsdfs * (1.f - c);
	results_out.p_a_given_b = R_a.p_a_given_b * (1.f - c) + R_b.p_a_given_b * c;
	results_out.p_b_given_a = R_a.p_b_given_a * (1.f - c) + R_b.p_b_given_a * c;
}


bool BlendMaterial::scatter(const ScatterArgs& args, PathSampler& sampler, const FullHitInfo& hitinfo, const WavelengthInfo& wl,
	const Vec4f& dir_in, bool adjoint, bool compute_reverse_pdf, ScatterResults& results_out) const
{
	const FullHitInfo* H = &hitinfo;
	FullHitInfo bumped;
	if(args.use_shading_normals && has_bump_or_normal_map)
	{
		// Only the shading normal of the copy changes. The caller's hit stays untouched and its
		// geometric normal remains valid for the cosine further down.
		bumped = hitinfo;
		bumped.shading_normal = evalMaterialShadingNormal(hitinfo, dir_in, args.time);
		H = &bumped;
	}

	const float c = factorAt(*H);
	if(c == 0.f)
		return a->scatter(args, sampler, *H, wl, dir_in, adjoint, compute_reverse_pdf, results_out);
	if(c == 1.f)
		return b->scatter(args, sampler, *H, wl, dir_in, adjoint, compute_reverse_pdf, results_out);

	// For a uniform number in [0, 1) this picks a with probability 1 - c: at c = 0.25, a draw of
	// 0.6 picks a and 0.1 picks b. The draw comes before the chosen material takes its own
	// numbers, and none is used up when the factor is 0 or 1.
	const bool pick_a = sampler.next1D() >= c;
	const Material& m = pick_a ? *a : *b;
	const Material& o = pick_a ? *b : *a;
	// The early returns leave c strictly between 0 and 1, so both probabilities are positive.
	const float p_m = pick_a ? 1.f - c : c;
	const float p_o = 1.f - p_m;

	// Sampling goes into a local, so this function leaves results_out unwritten when the chosen
	// material fails.
	ScatterResults R;
	if(!m.scatter(args, sampler, *H, wl, dir_in, adjoint, compute_reverse_pdf, R))
		return false;
	// A delta direction has no finite density that the other material could add to. The weight
	// therefore stays as sampled, and only the densities are scaled by the probability of the
	// choice: 0.75 for a at c = 0.25.
	if(R.sampled_delta)
	{
		results_out = R;
		results_out.p_out_given_in = R.p_out_given_in * p_m;
		results_out.p_in_given_out = R.p_in_given_out * p_m;
		return true;
	}

	const Vec4f d = R.dir;
	const Vec4f v = -dir_in;
	const EvaluateBSDFArgs eargs = mixtureEvalArgs(args, d, adjoint);
	EvalBSDFResults E;
	// The adjoint case swaps the two directions. The sampled direction d is then the second
	// argument, so its density is p_b_given_a instead of p_a_given_b.
	if(adjoint)
		o.evaluateBSDF(eargs, *H, v, d, wl, compute_reverse_pdf, E);
	else
		o.evaluateBSDF(eargs, *H, d, v, wl, compute_reverse_pdf, E);
	const float e = adjoint ? E.p_b_given_a : E.p_a_given_b;

	// The density of d under the whole mixture, whichever material produced it.
	const float G = R.p_out_given_in * p_m + e * p_o;
	const float cos_g = std::fabs(dot3(d, hitinfo.geometric_normal));
	// R.bsdf is already divided by its density, so multiplying by that density restores value
	// times cosine, while E.bsdfs still needs the cosine. With p_m = 0.7, R.bsdf = 0.8 at density
	// 0.5, E.bsdfs = 0.2, cos_g = 0.5 and e = 0.1, G is 0.38 and the weight is (0.03 + 0.28) /
	// 0.38, about 0.816.
	results_out.bsdf = (E.bsdfs * (cos_g * p_o) + R.bsdf * (R.p_out_given_in * p_m)) * (1.f / G);
	results_out.p_out_given_in = G;
	// The reverse density is the one of E that e did not take. When neither condition holds,
	// p_in_given_out is left unwritten.
	if(adjoint)
		results_out.p_in_given_out = R.p_in_given_out * p_m + E.p_a_given_b * p_o;
	else if(compute_reverse_pdf)
		results_out.p_in_given_out = R.p_in_given_out * p_m + E.p_b_given_a * p_o;
	results_out.dir = d;
	results_out.sampled_delta = R.sampled_delta;
	results_out.sampled_specular = R.sampled_specular;
	return true;
}


// A hidden material must not count, so a factor of exactly 0 or 1 asks the visible one alone.
bool BlendMaterial::hasNonDeltaComponent(const FullHitInfo& hitinfo) const
{
	const float c = factorAt(hitinfo);
	if(c == 0.f)
		return a->hasNonDeltaComponent(hitinfo);
	if(c == 1.f)
		return b->hasNonDeltaComponent(hitinfo);
	return a->hasNonDeltaComponent(hitinfo) || b->hasNonDeltaComponent(hitinfo);
}


// The chance of passing through as if there were no surface, weighted like the choice in scatter.
// A diffuse a (0) and a null b (1) at c = 0.4 give 0.4.
float BlendMaterial::nullProbability(const FullHitInfo& hitinfo) const
{
	const float c = factorAt(hitinfo);
	if(c == 0.f)
		return a->nullProbability(hitinfo);
	if(c == 1.f)
		return b->nullProbability(hitinfo);
	return (1.f - c) * a->nullProbability(hitinfo) + c * b->nullProbability(hitinfo);
}


// The same mixture without a hit, for callers that have texture coordinates only. The factor goes
// through factorOf, so it clamps and steps as at a hit.
float BlendMaterial::nullProbabilityAtUV(const Vec2f& uv) const
{
	const float c = factorOf(blend->evalAtUV(uv));
	if(c == 0.f)
		return a->nullProbabilityAtUV(uv);
	if(c == 1.f)
		return b->nullProbabilityAtUV(uv);
	return (1.f - c) * a->nullProbabilityAtUV(uv) + c * b->nullProbabilityAtUV(uv);
}


void BlendMaterial::evalBumpPartialDerivs(const DisplaceEvalContext& context, float& d_dalpha_out, float& d_dbeta_out) const
{
	if(bump.nonNull())
	{
		bump->evalPartialDerivs(context, d_dalpha_out, d_dbeta_out);
		return;
	}
	// Mixes the slopes of both materials linearly, as BUMP_TEMPLATE does in the emitted code. The
	// two have to be changed together.
	const float c = factorOf(blend->eval(reducedContext(context)));
	if(c == 0.f)
	{
		a->evalBumpPartialDerivs(context, d_dalpha_out, d_dbeta_out);
		return;
	}
	if(c == 1.f)
	{
		b->evalBumpPartialDerivs(context, d_dalpha_out, d_dbeta_out);
		return;
	}
	float a_alpha, a_beta, b_alpha, b_beta;
	a->evalBumpPartialDerivs(context, a_alpha, a_beta);
	b->evalBumpPartialDerivs(context, b_alpha, b_beta);
	d_dalpha_out = (1.f - c) * a_alpha + c * b_alpha;
	d_dbeta_out = (1.f - c) * a_beta + c * b_beta;
}


float BlendMaterial::evaluateDisplacement(const DisplaceEvalContext& context) const
{
	if(displacement.nonNull())
		return displacement->eval(context);
	// A null surface has no shape of its own: the other material's displacement holds throughout.
	if(a->type_id == NullMaterialType)
		return b->evaluateDisplacement(context);
	if(b->type_id == NullMaterialType)
		return a->evaluateDisplacement(context);
	// With heights 0 and 1, a parameter value of 0.25 gives 0.25, or 0 when stepping is on.
	const float c = factorOf(blend->eval(reducedContext(context)));
	if(c == 0.f)
		return a->evaluateDisplacement(context);
	if(c == 1.f)
		return b->evaluateDisplacement(context);
	return (1.f - c) * a->evaluateDisplacement(context) + c * b->evaluateDisplacement(context);
}


bool BlendMaterial::displacementVariesOverPolygon(const PolygonDisplaceContext& context) const
{
	if(displacement.nonNull())
		return displacement->variesOverPolygon(context);
	// Returning here means that a blend without displacement never touches the context, whose
	// evaluator need not be set in that case.
	if(!has_displacement)
		return false;
	// One dummy hit serves all samples, since the position comes from the evaluator. It is a named
	// local because sample keeps its address while the test runs.
	const HitInfo no_hit(4294967295u, -666.f, -666.f);
	DisplaceEvalContext sample;
	sample.hitinfo = &no_hit;
	sample.uvcoord_evaluator = context.evaluator;
	sample.N_ws = Vec4f(0, 0, 1, 0);
	sample.N_os = Vec4f(0.f);
	sample.mean_curvature = 0.f;
	sample.time = 0.f;
	// The lambda evaluates the same sample context each time. Its result changes because the test
	// moves the evaluator that sample points to.
	return displacementDeviatesOverPolygon(context, [&]() { return evaluateDisplacement(sample); });
}


void BlendMaterial::evalEmission(const FullHitInfo& hitinfo, const Vec4f& dir, const WavelengthInfo& wl, SpectralVector& emission_out,
	int32_t& layer_index_out) const
{
	if(base_emission.nonNull())
	{
		evalEmissionShared(base_emission.getPointer(), emission.getPointer(), hitinfo, dir, wl, emission_out);
		layer_index_out = layer_index;
		return;
	}
	const float c = factorAt(hitinfo);
	if(c == 0.f)
	{
		a->evalEmission(hitinfo, dir, wl, emission_out, layer_index_out);
		return;
	}
	if(c == 1.f)
	{
		b->evalEmission(hitinfo, dir, wl, emission_out, layer_index_out);
		return;
	}
	SpectralVector E_a, E_b;
	// These start without a value, so both materials have to write their layer before the
	// comparison below.
	int32_t l_a, l_b;
	a->evalEmission(hitinfo, dir, wl, E_a, l_a);
	b->evalEmission(hitinfo, dir, wl, E_b, l_b);
	emission_out = E_b * c + E_a * (1.f - c);
	// A layer index cannot be mixed, so the material with the stronger weighted peak supplies it.
	// Peaks of 4 and 1 at c = 0.25 compare as 3 to 0.25 and give a's layer; equal peaks give b's.
	layer_index_out = maxLane(E_a) * (1.f - c) > maxLane(E_b) * c ? l_a : l_b;
}


bool BlendMaterial::getConstantEmittedPower(float& power_out) const
{
	if(base_emission.nonNull())
		return constantEmittedPowerShared(*this, base_emission.getPointer(), emission.getPointer(), power_out);
	if(!blend->isConstant())
	{
		power_out = 0.f;
		return false;
	}
	// The factor as evaluation uses it, so that the power is never negative and none is given to
	// a material that the factor hides.
	const float c = factorOf(blend->getConstantValue());
	// A hidden material is not asked, so its lack of a constant power does not make the call fail.
	if(c == 0.f)
		return a->getConstantEmittedPower(power_out);
	if(c == 1.f)
		return b->getConstantEmittedPower(power_out);
	float P_a, P_b;
	const bool have_a = a->getConstantEmittedPower(P_a);
	const bool have_b = b->getConstantEmittedPower(P_b);
	// Both powers are needed once both materials show. On this path power_out is not written, so
	// callers must look at the return value first.
	if(!have_a || !have_b)
		return false;
	power_out = (1.f - c) * P_a + c * P_b;
	return true;
}


int32_t BlendMaterial::getLayerIndex() const
{
	return std::max(layer_index, std::max(a->getLayerIndex(), b->getLayerIndex()));
}


Vec4f BlendMaterial::computeNormalMappedNormal(const NormalMapContext& context) const
{
	if(normal_map.nonNull())
		return computeNormalMappedNormalShared(*this, *normal_map, context);
	DisplaceEvalContext dc;
	dc.hitinfo = context.hitinfo;
	dc.uvcoord_evaluator = context.uvcoord_evaluator;
	// A fixed normal stands in here, so the factor cannot depend on the normal that is being
	// computed.
	dc.N_ws = Vec4f(0, 0, 1, 0);
	dc.N_os = Vec4f(0.f);
	dc.mean_curvature = 0.f;
	dc.time = 0.f;
	const float c = factorOf(blend->eval(dc));
	// A material without a normal map contributes the unperturbed normal, so mixing it in weakens
	// the other's map.
	const auto normalOf = [&](const Material& m) { return m.has_normal_map ? m.computeNormalMappedNormal(context) : context.N; };
	if(c == 0.f)
		return normalOf(*a);
	if(c == 1.f)
		return normalOf(*b);
	// A weighted sum of unit vectors is shorter than one: (1, 0, 0) and (0, 1, 0) at c = 0.5 give
	// a length of about 0.707. Hence the normalisation, which NORMAL_MAP_TEMPLATE does too.
	return normalise(normalOf(*a) * (1.f - c) + normalOf(*b) * c);
}


Colour4f BlendMaterial::getMaterialIDColour(const FullHitInfo& hitinfo) const
{
	const float c = factorAt(hitinfo);
	// Both materials are asked even at the ends of the range, where mix returns one colour
	// unchanged as long as the other is finite.
	return mix(a->getMaterialIDColour(hitinfo), b->getMaterialIDColour(hitinfo), c);
}


Colour4f BlendMaterial::getAlbedoRGB(const FullHitInfo& hitinfo) const
{
	const float c = factorAt(hitinfo);
	if(c == 0.f)
		return a->getAlbedoRGB(hitinfo);
	if(c == 1.f)
		return b->getAlbedoRGB(hitinfo);
	return mix(a->getAlbedoRGB(hitinfo), b->getAlbedoRGB(hitinfo), c);
}


int32_t BlendMaterial::getMaterialMaskIndex(const FullHitInfo& hitinfo) const
{
	// -1 means that the blend has no mask index of its own. Indices cannot be averaged, so the
	// dominant material decides, with b taking a factor of exactly 0.5.
	if(material_mask_index != -1)
		return material_mask_index;
	return factorAt(hitinfo) >= 0.5f ? b->getMaterialMaskIndex(hitinfo) : a->getMaterialMaskIndex(hitinfo);
}


std::string BlendMaterial::getSorvelCodeKey() const
{
	// The key follows what changes the code text. A shader blend parameter adds a hash of its
	// source, while a textured one leaves "blend(diffuse,phong)" as it is. The value of step_blend
	// does not enter, as it is stored in the record.
	MaterialCodeKey key;
	key.add(blend.getPointer(), blend->kind == DisplaceMatParameter::ShaderKind);
	MaterialHelpers::addSurfaceParamsToKey(key, bump.getPointer(), normal_map.getPointer(), emission.getPointer());
	return key.key("blend(" + a->getSorvelCodeKey() + "," + b->getSorvelCodeKey() + ")");
}


SorvelCodePieces BlendMaterial::emitSorvelCode(const SorvelEmitContext& ctx, const std::string& suffix) const
{
	SorvelCodePieces pieces;
	auto append = [&pieces](const SorvelCodePieces& more) { pieces.insert(pieces.end(), more.begin(), more.end()); };
	const std::string S_a = suffix + "_a", S_b = suffix + "_b";

	// a's data comes first, so it keeps the blend's start offset. The prefixes "_a" and "_b" must
	// equal those in registerSorvelParams, or lookups under param_key_prefix miss the materials'
	// parameters.
	SorvelEmitContext a_ctx = ctx;
	a_ctx.param_key_prefix += "_a";
	append(a->emitSorvelCode(a_ctx, S_a));
	SorvelEmitContext b_ctx = ctx;
	b_ctx.param_key_prefix += "_b";
	// Offsets count 32-bit words while sizes count bytes. For a start of 40 and two 108-byte
	// diffuse records, b starts at 67 and the blend's own record at 94.
	b_ctx.material_start_offset = ctx.material_start_offset + a->getMaterialDataSize() / 4; // records are read by 32-bit word
	append(b->emitSorvelCode(b_ctx, S_b));
	const int32_t own_offset = b_ctx.material_start_offset + b->getMaterialDataSize() / 4;

	const SorvelParamEmitContext param_ctx(ctx);
	append(blend->emitSorvelCode(param_ctx, "blend", suffix));
	append(emitEvalBasicBoolDataCode(ctx, "step_blend", suffix));
	append(emitEvalBasicBoolDataCode(ctx, "direct_emission", suffix));

	const bool recompute = ctx.recompute_shading_normal &&
		!(ctx.specialise && ctx.isParamNull(ctx.param_key_prefix + "::bump") && ctx.isParamNull(ctx.param_key_prefix + "::normal_map"));
	// The start constant names the blend's own record, since the blend's code reads its parameters
	// relative to it. An enclosing blend finds this record through the same suffixed name.
	pieces.push_back(new Sorvel::SourceBuffer("MATERIAL_START_OFFSET code",
		makeHashedIdentifier("MATERIAL_START_OFFSET_" + suffix) + " = " + std::to_string(own_offset) + "\n" +
		makeHashedIdentifier("RECOMPUTE_SHADING_NORMAL_" + suffix) + " = " + (recompute ? "true" : "false") + "\n"));

	if(bump.nonNull())
		appendBumpParamSorvelCode(param_ctx, bump, suffix, pieces);
	else
		pieces.push_back(templateBuffer(ctx, BUMP_TEMPLATE, "getPartialDerivs_bump", suffix, "blend getPartialDerivs code"));
	// Both branches serve the same purpose under this suffix, so an enclosing blend can call the
	// function without knowing whether this one has a normal map or mixes two.
	if(normal_map.nonNull())
		appendNormalMapParamSorvelCode(param_ctx, normal_map, suffix, pieces);
	else
		pieces.push_back(templateBuffer(ctx, NORMAL_MAP_TEMPLATE, "computeNormalMappedNormal", suffix, "blend computeNormalMappedNormal code"));
	appendEmissionParamSorvelCode(param_ctx, base_emission, emission, suffix, pieces);
	append(emitEvalBasicIntDataCode(ctx, "layer_index", suffix));

	std::string text = NameMangling::loadStoredShaderCode(ctx.data_dir, "compute_shading_normal.svl") +
		NameMangling::loadStoredShaderCode(ctx.data_dir, "blend.svl");
	text = renameStoredMaterialCode(text, BLEND_CODE_SYMBOLS, suffix);
	// Points the stored code's calls at the materials' emitted functions. With suffix "5",
	// evaluateBSDF_a becomes evaluateBSDF_5_a.
	for(const char* f : SUB_MATERIAL_FUNCTIONS)
	{
		const std::string X = f;
		text = StringUtils::replaceAll(text, makeHashedIdentifier(X + "_a"), makeHashedIdentifier(X + "_" + S_a));
		text = StringUtils::replaceAll(text, makeHashedIdentifier(X + "_b"), makeHashedIdentifier(X + "_" + S_b));
	}
	pieces.push_back(new Sorvel::SourceBuffer("BlendMaterial code (UID: " + std::to_string(uid) + ")", text));
	return pieces;
}


// Must equal the number of bytes that writeMaterialData writes, because an enclosing blend places
// its next record by it. Two 108-byte materials give 108 + 108 + 112 = 328.
int32_t BlendMaterial::getMaterialDataSize() const
{
	return a->getMaterialDataSize() + b->getMaterialDataSize() + OWN_DATA_SIZE;
}


void BlendMaterial::writeMaterialData(MaterialDataWriter& writer) const
{
	// The order a, b, own record is what emitSorvelCode assumes when it computes the start
	// offsets.
	a->writeMaterialData(writer);
	b->writeMaterialData(writer);
	MaterialHelpers::writeSurfaceRecordPrefix(writer, bump.getPointer(), normal_map.getPointer(), base_emission.getPointer(), emission,
		layer_index, uid, material_mask_index);
	// The fields from here on have fixed positions in the shader constants. Inserting or
	// reordering one requires the same change in gpuRecordOffsetConstants and OWN_DATA_SIZE.
	writer.writeRecord(blend->getBasicMaterialData(writer));
	writer.stream->writeUInt32(step_blend ? 1 : 0);
	writer.stream->writeUInt32(base_emission.nonNull() ? 1 : 0);
}


void BlendMaterial::registerSorvelParams(SorvelParamInfos& param_infos, const std::string& code_key)
{
	// Keys have the form "k::blend" for the blend's own parameters and "k_a::albedo" for those of
	// a, so equal names in a, b and the blend stay apart.
	registerDisplaceParam(code_key + "::blend", blend, param_infos);
	MaterialHelpers::registerSurfaceParams(param_infos, code_key, bump, normal_map, base_emission, emission, layer_index);
	registerIntParam(code_key + "::step_blend", step_blend ? 1 : 0, param_infos);
	registerIntParam(code_key + "::direct_emission", base_emission.nonNull() ? 1 : 0, param_infos);
	a->registerSorvelParams(param_infos, code_key + "_a");
	b->registerSorvelParams(param_infos, code_key + "_b");
}


bool BlendMaterial::needsEmissionKernel() const
{
	// The blend's own base emission replaces that of its materials, so their emitter flags do not
	// matter in this case.
	if(base_emission.nonNull())
		return emission.nonNull() && emission->kind == SpectrumMatParameter::ShaderKind;
	return a->is_emitter || b->is_emitter;
}


std::string BlendMaterial::gpuRecordOffsetConstants()
{
	// Word positions that follow from the write order: the 88-byte prefix fills words 0 to 21, the
	// 16-byte factor record words 22 to 25, and step_blend sits at 26. The bump and normal-map
	// positions count from the start of a material's own record.
	return "BLEND_BLEND_PARAM_OFFSET = 22\n"
		"BLEND_STEP_BLEND_OFFSET = 26\n"
		"MATERIAL_BUMP_PARAM_OFFSET = 0\n"
		"MATERIAL_NORMAL_MAP_PARAM_OFFSET = 4\n";
}
