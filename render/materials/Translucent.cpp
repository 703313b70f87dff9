#include "render/materials/Translucent.h"

#include "render/materials/DielectricHelpers.h"
#include "render/materials/MaterialFrame.h"
#include "render/materials/MaterialHelpers.h"
#include "render/materials/MicrofacetTables.h"
#include "render/materials/Phong.h"
#include "render/geometry/Fresnel.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/Medium.h"
#include "render/geometry/PathSampler.h"
#include "render/spectral/ConstantMatParameters.h"
#include "render/spectral/MaterialDataWriter.h"
#include "render/spectral/WavelengthInfo.h"
#include "sorvel/SourceBuffer.h"
#include "core/OutStream.h"

#include <algorithm>
#include <cmath>

using namespace DielectricHelpers;
using MaterialHelpers::SHADING_NORMAL_LIMIT;

namespace
{

const char* const STOCK_CODE_SYMBOLS[] = {
	"MATERIAL_START_OFFSET", "RECOMPUTE_SHADING_NORMAL", "evalBasicFloatData_ior", "evalSpectrumMatParam_absorption",
	"evalScalarMatParam_roughness", "evalSpectrumMatParam_absorption_layer_transmittance", "evalDisplaceMatParam_bump",
	"getPartialDerivs_bump", "computeShadingNormal", "computeNormalMappedNormal", "evaluateBSDF", "scatter", "evalTransmittance",
	"evalSpectrumMatParam_base_emission", "evalSpectrumMatParam_emission", "evalEmission", "evalBasicIntData_layer_index",
	"getMaterialIDColour", "getAlbedoRGB", "getMaterialMaskIndex", nullptr
};

// The microfacet terms at one hit's roughness; scalars shared by all lanes.
struct Lobe
{
	float r, alpha, a2, A;

	// GGX D of a normal at cosine c, without the cosine: a2 / (pi (c^2 (a2 - 1) + 1)^2).
	float D(float c) const
	{
		if(!(c > 0.f))
			return 0.f;
		const float d = c * c * (a2 - 1.f) + 1.f;
		return a2 * MaterialHelpers::INV_PI / (d * d);
	}
	// Smith G1(c) / c.
	float g1(float c) const { return 2.f / (c + std::sqrt(c * c * (1.f - a2) + a2)); }
	float G(float c) const { return MicrofacetTables::lookup64A(c, r); }
};

Lobe lobeAt(const Translucent& m, const FullHitInfo& hitinfo)
{
	Lobe l;
	if(m.roughness_is_constant)
	{
		l.r = m.constant_roughness;
		l.alpha = m.alpha;
		l.A = m.albedo_norm;
	}
	else
	{
		l.r = MaterialHelpers::clampRoughness(m.roughness->eval(hitinfo));
		l.alpha = l.r * l.r * l.r;
		l.A = MicrofacetTables::lookup64A(1.f, l.r);
	}
	l.a2 = l.alpha * l.alpha;
	return l;
}

} // namespace


Translucent::Translucent(const Reference<ScalarMatParameter>& roughness_, const Reference<Medium>& medium_,
	const Reference<SpectrumMatParameter>& absorption_layer_transmittance_, const Reference<DisplaceMatParameter>& bump_,
	const Reference<DisplaceMatParameter>& displacement_, const Reference<SpectrumMatParameter>& base_emission_,
	const Reference<SpectrumMatParameter>& emission_, const Reference<Vec3MatParameter>& normal_map_, int32_t layer_index_,
	const MaterialSharedSettings& settings)
:	DielectricSurfaceMaterial(TranslucentType, absorption_layer_transmittance_, bump_, displacement_, base_emission_, emission_, normal_map_,
		layer_index_, false, settings),
	roughness(roughness_),
	medium(medium_),
	roughness_is_constant(false),
	alpha(0.f),
	constant_roughness(0.f),
	albedo_norm(0.f)
{
	if(roughness.isNull()) // the loader always gives one; the smoothest lobe otherwise
		roughness = new ConstantScalarMatParameter(0.07f);
	internal_medium = medium.getPointer();
	gpu_absorption_layer = absorption_layer_transmittance.nonNull() ? absorption_layer_transmittance : unitSpectrumParam();
	transmits_light = true;
	uses_object_space_functions = uses_object_space_functions || roughness->uses_object_space_functions;

	if(roughness->isConstant())
	{
		roughness_is_constant = true;
		constant_roughness = MaterialHelpers::clampRoughness(roughness->getConstantValue());
		alpha = constant_roughness * constant_roughness * constant_roughness;
		albedo_norm = MicrofacetTables::lookup64A(1.f, constant_roughness);
	}
}


Translucent::~Translucent() {}


void Translucent::evaluateBSDF(const EvaluateBSDFArgs& args, const FullHitInfo& hitinfo, const Vec4f& a, const Vec4f& b,
	const WavelengthInfo& wl, bool, EvalBSDFResults& results_out) const
{
	results_out.bsdfs = SpectralVector(0.f);
	results_out.p_a_given_b = 0.f;
	results_out.p_b_given_a = 0.f;

	const Vec4f& N_g = hitinfo.geometric_normal;
	const float B_a = dot3(a, N_g);
	const float B_b = dot3(b, N_g);
	Vec4f n, N_0;
	MaterialFrame::orientedNormals(*this, args, hitinfo, b, B_a, n, N_0);

	const float n_ext = externalIOR(hitinfo), n_int = mediumIOR(internal_medium);
	const float n_a = args.a_is_in_external_medium ? n_ext : n_int;
	const float n_b = args.a_is_in_external_medium ? n_int : n_ext;

	const float corr = std::max(0.f, std::min(SHADING_NORMAL_LIMIT * dot3(a, N_0), dot3(a, n)) / std::fabs(B_a));
	if(!(corr > 0.f))
		return;

	const Lobe L = lobeAt(*this, hitinfo);
	const float c_a = dot3(a, n), c_b = dot3(b, n);
	const float x[2] = { c_a, std::fabs(c_b) };
	float G[2];
	MicrofacetTables::lookup64AVec(G, x, L.r);

	if(B_b * B_a >= 0.f)
	{
		const Vec4f h = normalise(a + b);
		const float F = fresnelDielectric(n_a, n_b, dot3(a, h));
		const float c_h = dot3(h, n);
		const float D = L.D(c_h);
		results_out.bsdfs = SpectralVector(corr * L.A * F * D * c_h / (4.f * G[0] * G[1]));
		results_out.p_a_given_b = c_b > 0.f ? F * D * L.g1(c_b) * 0.25f : 0.f;
		results_out.p_b_given_a = F * D * L.g1(c_a) * 0.25f;
		return;
	}

	Vec4f h = -(a * n_a + b * n_b);
	const float len2 = dot3(h, h);
	h = normalise(h);
	if(dot3(h, N_g) * B_a < 0.f)
		h = -h;
	const float c_ah = dot3(a, h), c_bh = dot3(b, h);
	if(c_ah < 0.f || c_bh > 0.f)
		return;
	const float F = fresnelDielectric(n_a, n_b, c_ah);
	const float c_h = dot3(h, n);
	const float J = -c_ah * c_bh / len2;
	const float D = L.D(c_h);
	results_out.bsdfs = SpectralVector(D * c_h * L.A / (G[0] * G[1]) * corr * n_b * n_b * J * (1.f - F));
	results_out.p_a_given_b = -c_b > 0.f ? J * n_a * n_a * D * (1.f - F) * L.g1(-c_b) : 0.f;
	results_out.p_b_given_a = (1.f - F) * L.g1(c_a) * D * n_b * n_b * J;
	if(absorption_layer_transmittance.nonNull())
	{
		SpectralVector T;
		absorption_layer_transmittance->eval(hitinfo, a, b, wl, T);
		MaterialHelpers::clampUnit(T);
		results_out.bsdfs *= T;
	}
}


bool Translucent::scatter(const ScatterArgs& args, PathSampler& sampler, const FullHitInfo& hitinfo, const WavelengthInfo& wl,
	const Vec4f& dir_in, bool adjoint, bool, ScatterResults& results_out) const
{
	const Vec4f v = -dir_in;
	const Vec4f& N = args.geometric_normal;
	const Vec4f& N_0 = hitinfo.pre_bump_normal;
	const Vec4f n = MaterialFrame::scatterShadingNormal(*this, args, hitinfo, dir_in);
	float c_v = dot3(v, n);
	if(!(c_v >= 0.f))
		return false;

	const float n_ext = externalIOR(hitinfo), n_int = mediumIOR(internal_medium);
	const float n_v = args.entering_medium ? n_ext : n_int;
	const float n_t = args.entering_medium ? n_int : n_ext;

	Vec4f F1, F2;
	if(c_v > 0.9999f)
	{
		c_v = std::min(c_v, 1.f);
		const Vec4f t1 = MaterialFrame::firstTangent(n);
		F1 = crossProduct(n, t1);
		F2 = t1;
	}
	else
	{
		F1 = normalise(v - n * c_v);
		F2 = crossProduct(n, F1);
	}

	const Lobe L = lobeAt(*this, hitinfo);
	const Vec2f u = sampler.next2D();
	const float uu[2] = { u.x, u.y };
	float s_x, s_y;
	sampleVisibleSlopes(c_v / std::sqrt((1.f - c_v * c_v) * L.a2 + c_v * c_v), uu, s_x, s_y);
	s_x *= L.alpha;
	s_y *= L.alpha;
	const float k = 1.f / std::sqrt(s_x * s_x + s_y * s_y + 1.f);
	const Vec4f m = n * k - F1 * (s_x * k) - F2 * (s_y * k);
	const float D_m = L.D(k);
	const float G_v = L.G(c_v);

	const float c_vm = dot3(m, v);
	if(!(c_vm > 0.f))
		return false;
	const float F = fresnelDielectric(n_v, n_t, c_vm);
	const float corr_adjoint = std::max(0.f, std::min(SHADING_NORMAL_LIMIT * dot3(v, N_0), c_v) / std::fabs(dot3(v, hitinfo.geometric_normal)));
	results_out.sampled_delta = false;
	results_out.sampled_specular = true;

	if(sampler.next1D() >= F) // refraction
	{
		const float eta = n_v / n_t;
		const float c = dot3(m, dir_in);
		const float q = 1.f - (1.f - c * c) * eta * eta;
		if(q < 0.f)
			return false;
		const Vec4f d = normalise(c > 0.f ? m * (std::sqrt(q) - c * eta) + dir_in * eta : m * (-c * eta - std::sqrt(q)) + dir_in * eta);
		if(dot3(d, N) >= 0.f)
			return false;
		const float c_g = -dot3(d, N);
		const float c_t = -dot3(n, d);
		if(!(c_t > 0.f))
			return false;
		const float corr = adjoint ? corr_adjoint : std::max(0.f, std::min(-SHADING_NORMAL_LIMIT * dot3(d, N_0), c_t) / c_g);
		const float s = adjoint ? 1.f : n_v * n_v / (n_t * n_t);
		const float d_m = dot3(d, m);
		const float den = n_t * d_m + n_v * c_vm;
		const float X = (1.f - F) * -d_m * D_m * c_vm / (den * den);
		results_out.bsdf = SpectralVector(std::fabs(dot3(m, n)) * s * c_g * L.A * corr / (L.G(c_t) * G_v * L.g1(c_v)));
		results_out.p_out_given_in = n_t * n_t * X * L.g1(c_v);
		results_out.p_in_given_out = n_v * n_v * X * L.g1(c_t);
		if(absorption_layer_transmittance.nonNull())
		{
			SpectralVector T;
			absorption_layer_transmittance->eval(hitinfo, d, v, wl, T);
			MaterialHelpers::clampUnit(T);
			results_out.bsdf *= T;
		}
		results_out.dir = d;
		return true;
	}

	const Vec4f d = m * (2.f * c_vm) - v;
	const float c_g = dot3(d, N);
	if(!(c_g > 0.f))
		return false;
	const float c_i = dot3(n, d);
	if(!(c_i > 0.f))
		return false;
	const float corr = adjoint ? corr_adjoint : std::max(0.f, std::min(SHADING_NORMAL_LIMIT * dot3(d, N_0), c_i) / std::fabs(c_g));
	results_out.bsdf = SpectralVector(dot3(m, n) * corr * L.A * c_g / (L.G(c_i) * G_v * L.g1(c_v)));
	results_out.p_out_given_in = L.g1(c_v) * D_m * F * 0.25f;
	results_out.p_in_given_out = F * D_m * L.g1(c_i) * 0.25f;
	results_out.dir = d;
	return true;
}








std::string Translucent::getSorvelCodeKey() const
{
	MaterialCodeKey key;
	key.add(roughness.getPointer(), roughness->kind == ScalarMatParameter::ShaderKind);
	addParamsToKey(key);
	return key.key("translucent");
}


SorvelCodePieces Translucent::emitSorvelCode(const SorvelEmitContext& ctx, const std::string& suffix) const
{
	SorvelCodePieces pieces;
	const SorvelParamEmitContext param_ctx(ctx);
	auto append = [&pieces](const SorvelCodePieces& more) { pieces.insert(pieces.end(), more.begin(), more.end()); };
	append(gpu_absorption_layer->emitSorvelCode(param_ctx, "absorption_layer_transmittance", suffix));
	append(roughness->emitSorvelCode(param_ctx, "roughness", suffix));
	append(emitEvalBasicFloatDataCode(ctx, "ior", suffix));
	appendBumpParamSorvelCode(param_ctx, bump, suffix, pieces);
	appendNormalMapParamSorvelCode(param_ctx, normal_map, suffix, pieces);
	appendEmissionParamSorvelCode(param_ctx, base_emission, emission, suffix, pieces);
	append(emitEvalBasicIntDataCode(ctx, "layer_index", suffix));
	pieces.push_back(MaterialHelpers::storedMaterialCode(ctx, "translucent.svl", STOCK_CODE_SYMBOLS, suffix, "Translucent::emitSorvelCode"));
	return pieces;
}


void Translucent::writeMaterialData(MaterialDataWriter& writer) const
{
	MaterialHelpers::writeSurfaceRecordPrefix(writer, bump.getPointer(), normal_map.getPointer(), base_emission.getPointer(), emission,
		layer_index, uid, material_mask_index);
	writer.writeRecord(gpu_absorption_layer->getBasicMaterialData(writer));
	const float ior = mediumIOR(internal_medium);
	writer.stream->writeData(&ior, sizeof(float));
	writer.writeRecord(roughness->getBasicMaterialData(writer));
}


void Translucent::registerSorvelParams(SorvelParamInfos& param_infos, const std::string& code_key)
{
	registerScalarParam(code_key + "::roughness", roughness, param_infos);
	registerSpectrumParam(code_key + "::absorption_layer_transmittance", gpu_absorption_layer, param_infos);
	MaterialHelpers::registerSurfaceParams(param_infos, code_key, bump, normal_map, base_emission, emission, layer_index);
	registerFloatParam(code_key + "::ior", mediumIOR(internal_medium), param_infos);
}

