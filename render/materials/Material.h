#pragma once

#include "render/materials/MaterialHelpers.h"
#include "render/spectral/MatParameter.h"
#include "render/spectral/SorvelParamCode.h"
#include "core/Exception.h"
#include "core/RefCounted.h"
#include "core/Reference.h"
#include "core/SpectralVector.h"
#include "core/Vec2f.h"
#include "core/Vec4f.h"
#include "graphics/Colour4f.h"

#include <cstdint>
#include <string>

class DisplaceEvalContext;
class FullHitInfo;
class HitInfo;
class MaterialDataWriter;
class Medium;
class PathSampler;
class PolygonDisplaceContext;
class UVCoordEvaluator;
class WavelengthInfo;


class MaterialExcep : public Veltra::Exception
{
public:
	explicit MaterialExcep(const std::string& message) : Veltra::Exception(message) {}
};


// The scene's material settings handed to every model's constructor.
struct MaterialSharedSettings
{
	MaterialSharedSettings() : shadow_catcher(false), backface_emit(false), delta_emission(false), emission_sampling_factor(1.f) {}

	bool shadow_catcher;
	bool backface_emit;
	bool delta_emission;
	float emission_sampling_factor;
};


struct EvaluateBSDFArgs
{
	float time;
	bool use_shading_normals;
	bool a_is_in_external_medium; // direction a lies on the side of the hit's external medium
};

struct EvalBSDFResults
{
	// Zero value and densities (directions on opposite sides of a reflecting surface).
	void setZero()
	{
		bsdfs = SpectralVector(0.f);
		p_a_given_b = p_b_given_a = 0.f;
	}

	SpectralVector bsdfs;
	float p_a_given_b; // density of direction a given b
	float p_b_given_a;
};

// evaluateBSDF at one hit for many directions a against one direction b (a bidirectional
// vertex joined to many others, b towards the vertex before it): what depends on the hit and b
// alone, worked out once by Material::prepareFixedB. The Lambertian form only: the albedo
// (direction-free there), the normals turned to b's side and the density of b.
struct FixedBSDFEval
{
	// evaluateBSDF's results for a and the b it was prepared with (up to float rounding in the
	// side the normals are turned to, for a direction almost in the surface).
	void eval(const Vec4f& a, EvalBSDFResults& results_out) const
	{
		const float a_dot_ng = dot3(a, N_g);
		if(!(a_dot_ng * b_dot_ng > 0.f)) // opposite sides, or in the surface
			return results_out.setZero();
		evalSameSide(a, a_dot_ng, results_out.bsdfs, results_out.p_a_given_b, results_out.p_b_given_a);
	}
	// eval for an a on b's side (the caller made the side test), a_dot_ng = dot3(a, N_g).
	void evalSameSide(const Vec4f& a, float a_dot_ng, SpectralVector& f, float& p_a_given_b_out, float& p_b_given_a_out) const
	{
		p_b_given_a_out = p_b_given_a;
		if(flat)
		{
			// lambertian's with N_s = N_p = +-N_g, to the bit: a . N_s is |a . N_g|, the factor 1 / pi.
			f = albedo * MaterialHelpers::INV_PI;
			p_a_given_b_out = std::fabs(a_dot_ng) * MaterialHelpers::INV_PI;
			return;
		}
		float c;
		MaterialHelpers::lambertian(a, a_dot_ng, N_s, N_p, c, p_a_given_b_out);
		f = albedo * c;
	}
	// Sets flat once the normals are in place.
	void prepareFlat()
	{
		const bool along = N_s.x == N_g.x && N_s.y == N_g.y && N_s.z == N_g.z;
		const bool against = N_s.x == -N_g.x && N_s.y == -N_g.y && N_s.z == -N_g.z;
		flat = (along || against) && N_p.x == N_s.x && N_p.y == N_s.y && N_p.z == N_s.z;
	}

	SpectralVector albedo;
	Vec4f N_g;          // the hit's geometric normal
	Vec4f N_s, N_p;     // shading and pre-bump normal on b's side
	float b_dot_ng = 0;
	float p_b_given_a = 0;
	bool flat = false;  // N_s and N_p are N_g or -N_g: the value is the same in every direction on b's side
};

struct ScatterArgs
{
	Vec4f geometric_normal;
	float time;
	bool use_shading_normals;
	bool entering_medium;
	// This hit's prepareFixedB, when the caller made it (for any b): models take what does not
	// depend on the directions (the Lambertian albedo) from it.
	const FixedBSDFEval* fixed = nullptr;
};

struct ScatterResults
{
	SpectralVector bsdf; // the sample weight
	Vec4f dir;           // the sampled direction
	float p_out_given_in;
	float p_in_given_out;
	bool sampled_delta;
	bool sampled_specular;
};


// How a mixture of materials evaluates its other parts at the direction d that one part sampled
// from dir_in: a, the direction light arrives along, is d unless adjoint.
inline EvaluateBSDFArgs mixtureEvalArgs(const ScatterArgs& args, const Vec4f& d, bool adjoint)
{
	EvaluateBSDFArgs e;
	e.time = args.time;
	e.use_shading_normals = args.use_shading_normals;
	e.a_is_in_external_medium = adjoint ? args.entering_medium : ((dot3(d, args.geometric_normal) > 0.f) == args.entering_medium);
	return e;
}


// What the render world hands to computeNormalMappedNormal: the hit with the geometry's
// coordinate evaluator, the position derivatives with respect to the surface parameters and
// the normal to perturb.
class NormalMapContext
{
public:
	const HitInfo* hitinfo;
	const UVCoordEvaluator* uvcoord_evaluator;
	Vec4f dp_dalpha;
	Vec4f dp_dbeta;
	Vec4f N;
	Vec4f pos;
};


// A surface model. Built by the scene loader and immutable afterwards: every operation except
// registerSorvelParams is called from all render threads at once, and the per-vertex ones
// (evaluateBSDF, scatter, evalEmission, nullProbability) allocate nothing. The flags are
// plain fields so that integrators and the GPU kernel builder read them without calls.
class Material : public RefCounted
{
public:
	enum TypeID
	{
		ArchGlassType = 0,
		BlendMaterialType = 1,
		CoatingType = 2,
		DiffuseType = 3,
		DiffuseTransmitterType = 4,
		DoubleSidedThinMaterialType = 5,
		ExitPortalMaterialType = 6,
		LensMaterialType = 7,
		MeasuredBRDFMaterialType = 8,
		NullMaterialType = 9,
		OrenNayarType = 10,
		FabricMaterialType = 11,
		PhongType = 12,
		// 13 is not used
		SpecularType = 14,
		SumMaterialType = 15,
		TranslucentType = 16
	};

	// Releases internal_medium (not owned yet, see the field).
	virtual ~Material();

	// BSDF value of the pair (with the shading-normal correction, without a cosine) and the
	// densities of a given b and, when asked, of b given a. Purely specular models return zeros.
	virtual void evaluateBSDF(const EvaluateBSDFArgs& args, const FullHitInfo& hitinfo, const Vec4f& dir_a, const Vec4f& dir_b,
		const WavelengthInfo& wl, bool compute_reverse_pdf, EvalBSDFResults& results_out) const = 0;
	// Prepares out so that out.eval(a) gives evaluateBSDF(args, hitinfo, a, dir_b, wl, true) for
	// every a; false when the model's BSDF has no such form at this hit (call evaluateBSDF).
	// args.a_is_in_external_medium is not read.
	virtual bool prepareFixedB(const EvaluateBSDFArgs& args, const FullHitInfo& hitinfo, const Vec4f& dir_b, const WavelengthInfo& wl,
		FixedBSDFEval& out) const;
	// Samples a direction; false when the sample is absorbed or invalid.
	virtual bool scatter(const ScatterArgs& args, PathSampler& sampler, const FullHitInfo& hitinfo, const WavelengthInfo& wl,
		const Vec4f& dir_in, bool adjoint, bool compute_reverse_pdf, ScatterResults& results_out) const = 0;
	// Chooses reflection or refraction at the smooth interface and gives the direction, the s and
	// p amplitude coefficients of the choice (one pair per listed wavelength) and its
	// probability. Only the specular model overrides it; calling the base is a programming error
	// that ends the process.
	virtual bool microStructureScatter(PathSampler& sampler, const FullHitInfo& hitinfo, const float* wavelengths, int num_wavelengths,
		const Vec4f& dir_in, Vec4f& dir_out, Vec2f* amplitudes_out, float& prob_out) const;
	virtual std::string getName() const = 0;
	virtual bool hasNonDeltaComponent(const FullHitInfo& hitinfo) const = 0;
	// Probability that the surface acts as absent.
	virtual float nullProbability(const FullHitInfo& hitinfo) const = 0;
	virtual float nullProbabilityAtUV(const Vec2f& uv) const = 0;
	virtual void evalBumpPartialDerivs(const DisplaceEvalContext& context, float& d_dalpha_out, float& d_dbeta_out) const = 0;
	virtual float evaluateDisplacement(const DisplaceEvalContext& context) const = 0;
	virtual bool displacementVariesOverPolygon(const PolygonDisplaceContext& context) const = 0;
	virtual void evalEmission(const FullHitInfo& hitinfo, const Vec4f& dir, const WavelengthInfo& wl, SpectralVector& emission_out,
		int32_t& layer_index_out) const = 0;
	// The emitted power per area when it is the same everywhere (true), for emitter selection.
	virtual bool getConstantEmittedPower(float& power_out) const = 0;
	// True when evalEmission gives one value for every direction at a hit (a light point's
	// emission then needs evaluating once for all the directions it leaves along).
	virtual bool emissionSameEveryDirection() const { return false; }
	// The largest light layer the material uses.
	virtual int32_t getLayerIndex() const { return 0; }
	virtual Reference<SpectrumMatParameter> getAlbedoParam() const = 0;
	virtual Reference<SpectrumMatParameter> getBaseEmissionParam() const = 0;
	virtual Reference<SpectrumMatParameter> getEmissionParam() const = 0;
	virtual Reference<DisplaceMatParameter> getBumpParam() const { return Reference<DisplaceMatParameter>(); }
	// The unit normal after the normal map.
	virtual Vec4f computeNormalMappedNormal(const NormalMapContext& context) const = 0;
	// A colour from uid alone, the same on every run and machine; the hit is ignored.
	virtual Colour4f getMaterialIDColour(const FullHitInfo& hitinfo) const;
	virtual Colour4f getAlbedoRGB(const FullHitInfo& hitinfo) const = 0;
	virtual int32_t getMaterialMaskIndex(const FullHitInfo& hitinfo) const { return material_mask_index; }
	// Materials with equal keys share one GPU code set (see materialCodeKey).
	virtual std::string getSorvelCodeKey() const = 0;
	// VSL of the material's GPU functions, every per-material name ending in suffix.
	virtual SorvelCodePieces emitSorvelCode(const SorvelEmitContext& ctx, const std::string& suffix) const = 0;
	// Bytes of the material's record in the GPU material data buffer.
	virtual int32_t getMaterialDataSize() const = 0;
	virtual void writeMaterialData(MaterialDataWriter& writer) const = 0;
	// Registers the parameters under code_key + "::" + parameter name.
	virtual void registerSorvelParams(SorvelParamInfos& param_infos, const std::string& code_key) = 0;
	// The material's emission parameter is shader code: it needs the separate emission kernel.
	virtual bool needsEmissionKernel() const = 0;

	// The render-side medium is not built yet: a plain pointer, not owned, until it is. Read by
	// the specular and arch-glass models for the refractive index inside a closed surface.
	const Medium* internal_medium;
	uint32_t type_id;
	bool scatters_nothing;   // a path that hits the surface ends there
	bool backface_emit;      // emission leaves both faces
	bool shadow_catcher;
	bool has_bump;
	bool has_normal_map;
	bool has_bump_or_normal_map;
	bool has_displacement;
	bool delta_bsdf_only;    // no non-delta component
	bool is_dispersive;      // the refractive index varies with wavelength
	bool is_emitter;         // a base emission that is not zero
	bool transmits_light;    // light sampling covers both sides
	bool delta_emission;     // the emitted power is not scaled by pi
	bool edge_transmittance; // GPU kernel flag
	bool do_russian_roulette;
	bool uses_object_space_functions;
	float emission_sampling_factor; // at least MIN_EMISSION_SAMPLING_FACTOR
	// -1: the world evaluates the full hit and calls nullProbability; else the UV set whose
	// coordinates it hands to nullProbabilityAtUV.
	int32_t null_prob_uv_set_index;
	uint32_t uid; // the scene material's id, set by the scene loader; all bits set before
	int32_t material_mask_index; // index of the mask name in the scene's list, -1 for none
	std::string scene_name;      // the scene material's name, set with uid; empty before

	static constexpr float MIN_EMISSION_SAMPLING_FACTOR = 1e-5f;

protected:
	// Every field at its neutral value: no medium, all flags false, emission sampling factor 1,
	// null-probability UV set 0, uid and mask index -1. Models then set their flags.
	explicit Material(uint32_t type_id);

	// The scene settings: shadow catcher, backface emission, delta emission and the emission
	// sampling factor, held at its floor (a NaN too).
	void applySharedSettings(const MaterialSharedSettings& settings);

	// For models without GPU code: throws MaterialExcep naming the model.
	[[noreturn]] void throwNoGPUSupport() const;
};


// A display colour from an id alone, the same on every run and machine: per channel a Wang hash
// of id + 10000 / 20000 / 30000 scaled to [0, 1), raised to 2.2 with the texture sampler's fast
// power (so that CPU and GPU agree) and clamped to [0, 1]; fourth lane 0.
Colour4f hashedIDColour(uint32_t id);

// Emitted radiance: the base emission evaluated with the direction as both directions,
// clamped below at 0, times the emission parameter (clamped likewise) when there is one; zero
// without a base emission.
void evalEmissionShared(const SpectrumMatParameter* base_emission, const SpectrumMatParameter* emission, const FullHitInfo& hitinfo,
	const Vec4f& dir, const WavelengthInfo& wl, SpectralVector& emission_out);

// Whether evalEmissionShared's value is the same for every direction: no parameter is shader
// code (constants and textures do not read the directions).
bool emissionSameEveryDirectionShared(const SpectrumMatParameter* base_emission, const SpectrumMatParameter* emission);

// 0 and true without a base emission; false with an emission parameter (the power varies);
// else the base emission's luminance times 1 (delta emission), 2 pi (both faces) or pi.
bool constantEmittedPowerShared(const Material& material, const SpectrumMatParameter* base_emission,
	const SpectrumMatParameter* emission, float& power_out);

// The normal-map rule for a texture or shader normal map: tangents from the texture
// coordinates' Jacobian, the map's vector in that frame; N unchanged for a degenerate Jacobian.
Vec4f computeNormalMappedNormalShared(const Material& material, const Vec3MatParameter& normal_map, const NormalMapContext& context);

// The material GPU code key: basic_key while no parameter needs code of its own, else
// basic_key + "_nonbasic_" + the unsigned decimal XXH64 digest (seed 1) of those parameters'
// code, added in the model's parameter order.
class MaterialCodeKey
{
public:
	MaterialCodeKey();
	~MaterialCodeKey();

	// Feeds param's code when needs_own_code (the model's kind test) holds; a null param is skipped.
	template <class Param>
	void add(const Param* param, bool needs_own_code)
	{
		if(param && needs_own_code)
		{
			param->addToCodeHash(state);
			nonbasic = true;
		}
	}

	std::string key(const std::string& basic_key) const;

private:
	MaterialCodeKey(const MaterialCodeKey&) = delete;
	MaterialCodeKey& operator=(const MaterialCodeKey&) = delete;

	XXH64_state_t* state;
	bool nonbasic;
};
