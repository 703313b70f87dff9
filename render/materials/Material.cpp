/*
 * Holds what materials share on the CPU: default state and fallbacks of the base class, emission,
 * normal mapping, identifier colours and the hashed code key. Derived constructors start from the
 * cleared flags and then set their own, calling applySharedSettings for the common options. The
 * emission and normal-map helpers are free functions that take the parameters as arguments, so a
 * material passes in what it owns. Loading the code also installs the displacement callbacks that
 * mesh subdivision uses.
 */
#include "render/materials/Material.h"

#include "render/geometry/Geometry.h"
#include "render/geometry/MaterialDisplacement.h"
#include "render/shading/TextureMatParameters.h"
#include "render/spectral/TextureSampler.h"
#include "core/ConPrint.h"
#include "core/Matrix2f.h"

#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <immintrin.h>


namespace
{
// Mesh subdivision (in the geometry stage, below the materials) asks the materials through
// these; installed once, when the materials are linked into a program.
bool materialHasDisplacement(const Material& m) { return m.has_displacement; }
float materialDisplacement(const Material& m, const DisplaceEvalContext& context) { return m.evaluateDisplacement(context); }
bool materialDisplacementVaries(const Material& m, const PolygonDisplaceContext& context)
{
	return m.displacementVariesOverPolygon(context);
}

struct MaterialDisplacementInstaller
{
	MaterialDisplacementInstaller()
	{
		setMaterialDisplacementFuncs(materialHasDisplacement, materialDisplacement);
		setMaterialDisplacementVariesFunc(materialDisplacementVaries);
	}
};
// Exists for its constructor, which registers the callbacks during static initialisation. Nothing
// refers to it by name.
const MaterialDisplacementInstaller material_displacement_installer;
}

// A derived constructor has to set the flags that apply to it, as FabricMaterial does. uid and
// material_mask_index hold placeholders, all ones and -1, until they are assigned from outside.
Material::Material(uint32_t type_id_)
:	internal_medium(nullptr),
	type_id(type_id_),
	scatters_nothing(false),
	backface_emit(false),
	shadow_catcher(false),
	has_bump(false),
	has_normal_map(false),
	has_bump_or_normal_map(false),
	has_displacement(false),
	delta_bsdf_only(false),
	is_dispersive(false),
	is_emitter(false),
	transmits_light(false),
	delta_emission(false),
	edge_transmittance(false),
	do_russian_roulette(false),
	uses_object_space_functions(false),
	emission_sampling_factor(1.f),
	null_prob_uv_set_index(0),
	uid(0xFFFFFFFFu),
	material_mask_index(-1)
{}


Material::~Material() {}


// The default declines and leaves the output untouched, so callers must test the result before
// using it.
bool Material::prepareFixedB(const EvaluateBSDFArgs&, const FullHitInfo&, const Vec4f&, const WavelengthInfo&, FixedBSDFEval&) const
{
	return false;
}


void Material::applySharedSettings(const MaterialSharedSettings& settings)
{
	shadow_catcher = settings.shadow_catcher;
	backface_emit = settings.backface_emit;
	delta_emission = settings.delta_emission;
	// A NaN fails the comparison and takes the floor too.
	emission_sampling_factor = settings.emission_sampling_factor >= MIN_EMISSION_SAMPLING_FACTOR ? settings.emission_sampling_factor : MIN_EMISSION_SAMPLING_FACTOR;
}


void Material::throwNoGPUSupport() const
{
	// getName is virtual, so the message carries the concrete material's name.
	throw MaterialExcep("GPU/OpenCL support not implemented yet for this type of material: " + getName());
}


bool Material::microStructureScatter(PathSampler&, const FullHitInfo&, const float*, int, const Vec4f&, Vec4f&, Vec2f*, float&) const
{
	// No return follows, so this relies on fatalError not coming back.
	fatalError("Material::microStructureScatter() not overridden.");
}


// Thomas Wang's 32-bit integer hash.
static uint32_t wangHash(uint32_t k)
{
	k = (k ^ 61u) ^ (k >> 16);
	k *= 9u;
	k ^= k >> 4;
	k *= 668265261u;
	k ^= k >> 15;
	return k;
}


Colour4f hashedIDColour(uint32_t id)
{
	const float scale = 2.3283063e-10f; // 2^-32
	// The offsets give each channel its own hash of the same id. The addition wraps: the default
	// uid 0xFFFFFFFF plus 10000 hashes 9999.
	const Colour4f x(wangHash(id + 10000u) * scale, wangHash(id + 20000u) * scale, wangHash(id + 30000u) * scale, 0.f);
	// The texture sampler's fast power, so that the CPU and GPU colours agree.
	const Colour4f p = TextureSampler::fastPow(x, 2.2f);
	Colour4f c;
	for(int i = 0; i < 4; ++i)
		c.x[i] = std::min(std::max(p.x[i], 0.f), 1.f);
	return c;
}


Colour4f Material::getMaterialIDColour(const FullHitInfo&) const
{
	return hashedIDColour(uid);
}


// Per lane max(v, 0); a NaN lane becomes 0.
static void clampBelowAtZero(SpectralVector& v)
{
	// _mm_max_ps returns its second operand when either is NaN, so zero has to stay second;
	// swapped, a NaN lane would pass through.
	const __m128 zero = _mm_setzero_ps();
	v.v[0] = _mm_max_ps(v.v[0], zero);
	v.v[1] = _mm_max_ps(v.v[1], zero);
}


// The base emission is the light given off and the emission parameter only modulates it, so
// without a base the result is zero.
void evalEmissionShared(const SpectrumMatParameter* base_emission, const SpectrumMatParameter* emission, const FullHitInfo& hitinfo,
	const Vec4f& dir, const WavelengthInfo& wl, SpectralVector& emission_out)
{
	if(!base_emission)
	{
		emission_out = SpectralVector(0.f);
		return;
	}
	base_emission->eval(hitinfo, dir, dir, wl, emission_out);
	clampBelowAtZero(emission_out);
	if(emission)
	{
		SpectralVector modulation;
		emission->eval(hitinfo, dir, dir, wl, modulation);
		// Both factors are clamped before the product; otherwise lanes of -2 and -3 would multiply
		// to an emission of 6.
		clampBelowAtZero(modulation);
		emission_out *= modulation;
	}
}


bool emissionSameEveryDirectionShared(const SpectrumMatParameter* base_emission, const SpectrumMatParameter* emission)
{
	if(!base_emission)
		return true; // zero
	// Only shader parameters are treated as able to depend on direction; constants and textures
	// are not.
	return base_emission->kind != SpectrumMatParameter::ShaderKind && !(emission && emission->kind == SpectrumMatParameter::ShaderKind);
}


bool constantEmittedPowerShared(const Material& material, const SpectrumMatParameter* base_emission,
	const SpectrumMatParameter* emission, float& power_out)
{
	if(!base_emission)
	{
		power_out = 0;
		return true;
	}
	// A modulating emission may vary over the surface, so there is no single power; power_out is
	// left unset.
	if(emission)
		return false;
	const float L = base_emission->luminance();
	// delta_emission wins over backface_emit. A luminance of 2 gives 2 for delta emission, 12.57
	// for both faces and 6.28 for one, pi being the cosine integral over a hemisphere.
	if(material.delta_emission)
		power_out = L;
	else if(material.backface_emit)
		power_out = L * 6.2831855f; // both faces: 2 pi
	else
		power_out = L * 3.1415927f;
	return true;
}


static Vec4f orthonormalTo(const Vec4f& d, const Vec4f& N)
{
	// Removes the part of d along N. N must have unit length and d must not be parallel to it, or
	// nothing is left to normalise.
	return normalise(d - N * dot(d, N));
}


Vec4f computeNormalMappedNormalShared(const Material&, const Vec3MatParameter& normal_map, const NormalMapContext& context)
{
	const Vec4f& N = context.N;
	const Vec4f& dp_da = context.dp_dalpha;
	const Vec4f& dp_db = context.dp_dbeta;
	Matrix2f J;

	if(normal_map.kind == Vec3MatParameter::TextureKind)
	{
		// The cast holds only for texture parameters that use UVTexCoordGenerator, so a texture
		// with another generator must not reach this branch.
		const auto& tex = static_cast<const TextureVec3MatParameter<UVTexCoordGenerator>&>(normal_map);
		const Vec2f uv = context.uvcoord_evaluator->getUVCoordsAndPartials(*context.hitinfo, (unsigned int)tex.sampler.uv_set_index, J);
		const float* m = tex.tex_coord_gen.matrix;
		// The Jacobian of the transformed coordinates (s, t) with respect to (alpha, beta).
		const float S_a = m[0] * J.e[0] + m[1] * J.e[2], S_b = m[0] * J.e[1] + m[1] * J.e[3];
		const float T_a = m[2] * J.e[0] + m[3] * J.e[2], T_b = m[2] * J.e[1] + m[3] * J.e[3];
		const float det = S_a * T_b - S_b * T_a;
		// A zero determinant makes the quotient infinite or NaN. The texture directions are then
		// undefined and the unmapped normal is returned.
		if(!std::isfinite(T_b / det))
			return N;
		// The inverse Jacobian turns surface derivatives in (alpha, beta) into derivatives along s
		// and t. With S_a = T_b = 2 and the others 0, det is 4 and the s direction comes from
		// dp_da / 2.
		const Vec4f d_s = orthonormalTo((dp_da * T_b - dp_db * T_a) * (1 / det), N);
		const Vec4f d_t = orthonormalTo((dp_db * S_a - dp_da * S_b) * (1 / det), N);

		// The raw texel colour: no gamma, no colour transform.
		const Vec2f st = tex.tex_coord_gen.getTexCoords(uv);
		const Colour3f c = tex.sampler.map->sampleColourTiled(st.x, st.y);
		const float k = tex.sampler.b;
		// Maps texels from 0..1 to -1..1, so (0.5, 0.5, 1) gives back N. The scale k acts on the
		// tangential parts alone; at 0 the map has no effect.
		return normalise(d_s * ((2 * c.r - 1) * k) + d_t * ((2 * c.g - 1) * k) + N * (2 * c.b - 1));
	}

	// Shader normal map: in UV set 0 with the untransformed coordinates.
	context.uvcoord_evaluator->getUVCoordsAndPartials(*context.hitinfo, 0, J);
	const float det = J.e[0] * J.e[3] - J.e[1] * J.e[2];
	if(!std::isfinite(J.e[3] / det))
		return N;
	const Vec4f d_s = orthonormalTo((dp_da * J.e[3] - dp_db * J.e[2]) * (1 / det), N);
	const Vec4f d_t = orthonormalTo((dp_db * J.e[0] - dp_da * J.e[1]) * (1 / det), N);
	const Vec4f no_dir(0, 0, 0, 1);
	const Vec4f v = normal_map.eval(*context.hitinfo, *context.uvcoord_evaluator, context.pos, no_dir, no_dir, N);
	// Shader results are used as components directly, without the texel remapping: (0, 0, 1)
	// leaves N unchanged.
	return normalise(d_s * v.x + d_t * v.y + N * v.z);
}


MaterialCodeKey::MaterialCodeKey() : state(XXH64_createState()), nonbasic(false)
{
	// The seed is part of each non-basic key, so changing it changes all of them.
	XXH64_reset(state, 1);
}

MaterialCodeKey::~MaterialCodeKey()
{
	XXH64_freeState(state);
}

std::string MaterialCodeKey::key(const std::string& basic_key) const
{
	// Materials without non-basic parameters share the readable key. Otherwise the digest is
	// appended in decimal; taking it leaves the state as it was, so the call can be repeated.
	if(!nonbasic)
		return basic_key;
	return basic_key + "_nonbasic_" + std::to_string((unsigned long long)XXH64_digest(state));
}
