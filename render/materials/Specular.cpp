#include "render/materials/Specular.h"

#include "render/materials/DielectricHelpers.h"
#include "render/materials/MaterialHelpers.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/Medium.h"
#include "render/geometry/PathSampler.h"
#include "render/spectral/MaterialDataWriter.h"
#include "render/spectral/SpectralTables.h"
#include "render/spectral/SpectrumKinds.h"
#include "render/spectral/WavelengthInfo.h"
#include "sorvel/SourceBuffer.h"
#include "core/LookupTable2D.h"
#include "core/OutStream.h"

#include <algorithm>
#include <cmath>

using namespace DielectricHelpers;

namespace
{

const char* const STOCK_CODE_SYMBOLS[] = {
	"MATERIAL_START_OFFSET", "RECOMPUTE_SHADING_NORMAL", "evalBasicFloatData_ior", "evalBasicBoolData_transparent", "evalBasicFloatData_cauchy_b",
	"getPartialDerivs_bump", "evalSpectrumMatParam_absorption_layer_transmittance", "computeShadingNormal", "computeNormalMappedNormal",
	"evaluateBSDF", "scatter", "evalTransmittance", "evalSpectrumMatParam_base_emission", "evalSpectrumMatParam_emission", "evalEmission",
	"evalBasicIntData_layer_index", "getMaterialIDColour", "getAlbedoRGB", "getMaterialMaskIndex", nullptr
};

const float HALF_PI = 1.5707964f;

// The table at angle theta averaged over its wavelength range, each wavelength weighted by the
// largest colour-matching value of its bin (0 outside 390..700 nm); the sum is divided by the
// number of wavelengths, not by the weights.
float visibleAverage(const LookupTable2D& table, float theta)
{
	const int n_lambda = (int)table.getGrid().getWidth();
	const int M = n_lambda >= 17 ? n_lambda : 16;
	const float l_min = table.getXStart(), l_max = table.getXEnd();
	float sum = 0.f;
	for(int k = 0; k < M; ++k)
	{
		const float lambda = l_min + (float)k * (l_max - l_min) / (float)(M - 1);
		if(!(lambda >= 390.f && lambda < 700.f))
			continue;
		const float* xyz = XYZColourMatchingTable[spectralBinIndex(lambda)];
		sum += std::max(xyz[0], std::max(xyz[1], xyz[2])) * table.evaluate(lambda, theta);
	}
	return sum / (float)M;
}

inline float probability(float reflect, float other)
{
	const float d = other + reflect;
	return d != 0.f && !std::isnan(d) ? reflect / d : 0.5f;
}

} // namespace


Specular::Specular(bool transparent_, const Reference<Medium>& medium, const Reference<SpectrumMatParameter>& absorption_layer_transmittance_,
	const Reference<DisplaceMatParameter>& bump_, const Reference<DisplaceMatParameter>& displacement_,
	const Reference<SpectrumMatParameter>& base_emission_, const Reference<SpectrumMatParameter>& emission_,
	const Reference<Vec3MatParameter>& normal_map_, int32_t layer_index_, std::unique_ptr<LookupTable2D> external_reflection_table_,
	std::unique_ptr<LookupTable2D> internal_reflection_table_, std::unique_ptr<LookupTable2D> transmission_table_,
	const MaterialSharedSettings& settings)
:	DielectricSurfaceMaterial(SpecularType, absorption_layer_transmittance_, bump_, displacement_, base_emission_, emission_, normal_map_,
		layer_index_, true, settings),
	external_reflection_table(std::move(external_reflection_table_)),
	internal_reflection_table(std::move(internal_reflection_table_)),
	transmission_table(std::move(transmission_table_)),
	transparent(transparent_),
	medium_ref(medium)
{
	internal_medium = medium.getPointer();
	gpu_absorption_layer = absorption_layer_transmittance.nonNull() ? absorption_layer_transmittance : unitSpectrumParam();
	is_dispersive = transparent && medium.nonNull() && medium->dispersive;
	edge_transmittance = medium.nonNull() && (medium->ior == 1.f || std::isnan(medium->ior));

	const int given = (external_reflection_table ? 1 : 0) + (internal_reflection_table ? 1 : 0) + (transmission_table ? 1 : 0);
	if(given == 0)
		return;
	if(given != 3)
		throw MaterialExcep("Specular: the external reflection, internal reflection and transmission tables must be given together");
	const std::pair<const LookupTable2D*, const char*> tables[] = { { external_reflection_table.get(), "external reflection" },
		{ internal_reflection_table.get(), "internal reflection" }, { transmission_table.get(), "transmission" } };
	for(const auto& t : tables)
		if(t.first->getGrid().getHeight() < 2 || t.first->getGrid().getWidth() < 1)
			throw MaterialExcep(std::string("Specular: the ") + t.second + " table needs at least two angle samples");

	const int N = (int)external_reflection_table->getGrid().getHeight();
	const float n_int = mediumIOR(internal_medium);
	std::vector<float> ext(N), in(N);
	for(int i = 0; i < N; ++i)
	{
		const float theta = (float)i * HALF_PI / (float)(N - 1);
		const float R_e = visibleAverage(*external_reflection_table, theta);
		const float T = visibleAverage(*transmission_table, theta);
		const float R_i = visibleAverage(*internal_reflection_table, theta);
		const float c = std::cos(theta);
		const float S = 1.f - (1.f - c * c) * n_int * n_int;
		const float T_out = S >= 0.f ? visibleAverage(*transmission_table, std::acos(std::min(std::max(std::sqrt(S), 0.f), 1.f))) : 0.f;
		ext[i] = probability(R_e, T);
		in[i] = probability(R_i, T_out);
	}
	external_reflect_prob = new SpectrumGraph(0.f, HALF_PI, N, ext.data());
	internal_reflect_prob = new SpectrumGraph(0.f, HALF_PI, N, in.data());
}


Specular::~Specular() {}


float Specular::internalIOR(float wavelength) const
{
	return internal_medium ? internal_medium->iorAtWavelength(wavelength) : 1.f;
}


void Specular::evaluateBSDF(const EvaluateBSDFArgs&, const FullHitInfo&, const Vec4f&, const Vec4f&, const WavelengthInfo&, bool,
	EvalBSDFResults& results_out) const
{
	results_out.bsdfs = SpectralVector(0.f);
	results_out.p_a_given_b = 0.f;
	results_out.p_b_given_a = 0.f;
}


bool Specular::scatter(const ScatterArgs& args, PathSampler& sampler, const FullHitInfo& hitinfo, const WavelengthInfo& wl,
	const Vec4f& dir_in, bool adjoint, bool, ScatterResults& results_out) const
{
	if(external_reflect_prob.nonNull())
		return scatterWithTables(args, sampler, hitinfo, wl, dir_in, adjoint, results_out);

	results_out.sampled_delta = true;
	results_out.sampled_specular = true;
	const Vec4f v = -dir_in;
	const Vec4f& N_g = hitinfo.geometric_normal;
	const Vec4f& N_s = hitinfo.shading_normal;
	const float c_g = dot3(v, N_g);

	const float n_hero = internalIOR(wl.hero_wavelength);
	const float n_ext = externalIOR(hitinfo);
	const float n_i = args.entering_medium ? n_ext : n_hero;
	const float n_t = args.entering_medium ? n_hero : n_ext;
	const float eta = n_i / n_t;

	const float c = dot3(v, N_s);
	if(!(c > 0.f))
		return false;
	const float c1 = std::min(c, 1.f);
	const float sin_t = std::sqrt(1.f - c1 * c1) * eta;

	if(sin_t >= 1.f) // total internal reflection: no random number drawn
	{
		const Vec4f L = mirror(dir_in, N_s, c);
		if(!(dot3(L, N_g) * c_g >= 0.f))
			return false;
		results_out.bsdf = SpectralVector(1.f);
		results_out.p_out_given_in = results_out.p_in_given_out = 1.f;
		results_out.dir = L;
		return true;
	}

	const float cos_t = std::sqrt(1.f - sin_t * sin_t);
	float R = 1.f;
	if(transparent)
	{
		const float rs = (c1 * n_t - cos_t * n_i) / (cos_t * n_i + c1 * n_t);
		const float rp = (c1 * n_i - cos_t * n_t) / (cos_t * n_t + c1 * n_i);
		R = 0.5f * (rs * rs + rp * rp);
	}

	if(sampler.next1D() < R)
	{
		const Vec4f L = mirror(dir_in, N_s, c);
		if(!(dot3(L, N_g) * c_g >= 0.f))
			return false;
		results_out.bsdf = SpectralVector(1.f);
		results_out.p_out_given_in = results_out.p_in_given_out = R;
		results_out.dir = L;
		return true;
	}

	const Vec4f L = n_i == n_t ? dir_in : normalise(N_s * (c * eta - cos_t) + dir_in * eta);
	results_out.dir = L;
	const float c_L = dot3(L, N_g);
	if(c_L * c_g >= 0.f)
		return false;

	SpectralVector tau(1.f);
	if(absorption_layer_transmittance.nonNull())
	{
		absorption_layer_transmittance->eval(hitinfo, L, v, wl, tau);
		MaterialHelpers::clampUnit(tau);
	}
	const float eta2 = eta * eta;
	if(!adjoint)
	{
		results_out.bsdf = tau * eta2;
		results_out.p_out_given_in = 1.f - R;
		results_out.p_in_given_out = std::fabs(c_g) / std::fabs(c_L) * eta2 * (1.f - R);
	}
	else
	{
		results_out.bsdf = tau;
		results_out.p_out_given_in = std::fabs(c_L) / std::fabs(c_g) * eta2 * (1.f - R);
		results_out.p_in_given_out = 1.f - R;
	}
	return true;
}


bool Specular::scatterWithTables(const ScatterArgs&, PathSampler& sampler, const FullHitInfo& hitinfo, const WavelengthInfo& wl,
	const Vec4f& dir_in, bool adjoint, ScatterResults& results_out) const
{
	results_out.sampled_delta = true;
	results_out.sampled_specular = true;
	const Vec4f v = -dir_in;
	const Vec4f& N_g = hitinfo.geometric_normal;
	const Vec4f& N_s = hitinfo.shading_normal;
	const float d = dot3(v, N_g);
	const bool outside = d >= 0.f;

	const float n_hero = internalIOR(wl.hero_wavelength);
	const float n_ext = externalIOR(hitinfo);
	const float n_int = mediumIOR(internal_medium);
	const float n_i = outside ? n_ext : n_hero;
	const float n_t = outside ? n_hero : n_ext;
	const float n_a = outside ? n_ext : n_int;
	const float n_b = outside ? n_int : n_ext;

	const float l = dot3(v, N_s);
	if(!(l > 0.f))
		return false;
	const float theta = std::acos(std::min(l, 1.f));

	float P;
	if(outside)
		P = external_reflect_prob->value(theta);
	else
		P = 1.f - (1.f - l * l) * (n_a / n_b) * (n_a / n_b) >= 0.f ? internal_reflect_prob->value(theta) : 1.f;

	if(sampler.next1D() < P)
	{
		const Vec4f L = mirror(dir_in, N_s, l);
		if(!(dot3(L, N_g) * d >= 0.f))
			return false;
		SpectralVector C;
		(outside ? external_reflection_table : internal_reflection_table)->evaluateSpectrum(wl.wavelengths, theta, C);
		results_out.dir = L;
		results_out.bsdf = C * (1.f / P);
		results_out.p_out_given_in = results_out.p_in_given_out = P;
		return true;
	}

	Vec4f L = dir_in;
	if(n_i != n_t)
	{
		const float eta = n_i / n_t;
		const float E = 1.f - (1.f - l * l) * eta * eta;
		if(E < 0.f)
			return false;
		L = normalise(N_s * (l * eta - std::sqrt(E)) + dir_in * eta);
	}
	if(!(dot3(L, N_g) * d < 0.f))
		return false;
	const float B = std::fabs(dot3(L, N_g));
	const float angle = outside ? theta : std::acos(std::min(std::fabs(dot3(L, N_s)), 1.f));
	SpectralVector T;
	transmission_table->evaluateSpectrum(wl.wavelengths, angle, T);
	const float ni2 = n_i * n_i, nt2 = n_t * n_t;
	results_out.dir = L;
	if(!adjoint)
	{
		results_out.bsdf = T * (ni2 / (nt2 * (1.f - P)));
		results_out.p_out_given_in = 1.f - P;
		results_out.p_in_given_out = ni2 * std::fabs(d) / (nt2 * B) * (1.f - P);
	}
	else
	{
		results_out.bsdf = T * (1.f / (1.f - P));
		results_out.p_out_given_in = nt2 * B / (ni2 * std::fabs(d)) * (1.f - P);
		results_out.p_in_given_out = 1.f - P;
	}
	return true;
}


bool Specular::microStructureScatter(PathSampler& sampler, const FullHitInfo& hitinfo, const float*, int num_wavelengths,
	const Vec4f& dir_in, Vec4f& dir_out, Vec2f* amplitudes_out, float& prob_out) const
{
	const Vec4f& N_g = hitinfo.geometric_normal;
	const float b = dot3(-dir_in, N_g);
	const float c = std::fabs(b);
	const float n_int = internalIOR(550.f);
	const float n_ext = externalIOR(hitinfo);
	const float n_i = b >= 0.f ? n_ext : n_int;
	const float n_t = b >= 0.f ? n_int : n_ext;

	const float sin_t = std::sqrt(std::max(0.f, 1.f - c * c)) * n_i / n_t;
	float r_s = 1.f, r_p = 1.f, t_s = 0.f, t_p = 0.f;
	if(sin_t < 1.f)
	{
		const float cos_t = std::sqrt(1.f - sin_t * sin_t);
		r_s = (n_i * c - n_t * cos_t) / (n_t * cos_t + n_i * c);
		r_p = (n_t * c - n_i * cos_t) / (n_i * cos_t + n_t * c);
		t_s = r_s + 1.f;
		t_p = 2.f * n_i * c / (n_i * cos_t + n_t * c);
	}
	const float R = 0.5f * (r_s * r_s + r_p * r_p);
	const bool reflect = sampler.next1D() < R;
	if(reflect)
	{
		dir_out = normalise(dir_in - N_g * (2.f * dot3(N_g, dir_in)));
		prob_out = R;
	}
	else
	{
		const float eta = n_i / n_t;
		const float a = dot3(N_g, dir_in);
		const float D = 1.f - (1.f - a * a) * eta * eta;
		if(D >= 0.f)
			dir_out = normalise(N_g * (a > 0.f ? std::sqrt(D) - a * eta : -std::sqrt(D) - a * eta) + dir_in * eta);
		else
			dir_out = normalise(dir_in - N_g * (2.f * a));
		prob_out = 1.f - R;
	}
	for(int i = 0; i < num_wavelengths; ++i)
		amplitudes_out[i] = reflect ? Vec2f(r_s, r_p) : Vec2f(t_s, t_p);
	return true;
}








std::string Specular::getSorvelCodeKey() const
{
	MaterialCodeKey key;
	addParamsToKey(key);
	return key.key("specular");
}


SorvelCodePieces Specular::emitSorvelCode(const SorvelEmitContext& ctx, const std::string& suffix) const
{
	SorvelCodePieces pieces;
	const SorvelParamEmitContext param_ctx(ctx);
	auto append = [&pieces](const SorvelCodePieces& more) { pieces.insert(pieces.end(), more.begin(), more.end()); };
	appendBumpParamSorvelCode(param_ctx, bump, suffix, pieces);
	appendNormalMapParamSorvelCode(param_ctx, normal_map, suffix, pieces);
	appendEmissionParamSorvelCode(param_ctx, base_emission, emission, suffix, pieces);
	append(emitEvalBasicIntDataCode(ctx, "layer_index", suffix));
	append(gpu_absorption_layer->emitSorvelCode(param_ctx, "absorption_layer_transmittance", suffix));
	append(emitEvalBasicFloatDataCode(ctx, "ior", suffix));
	append(emitEvalBasicFloatDataCode(ctx, "cauchy_b", suffix));
	append(emitEvalBasicBoolDataCode(ctx, "transparent", suffix));
	pieces.push_back(MaterialHelpers::storedMaterialCode(ctx, "specular.svl", STOCK_CODE_SYMBOLS, suffix, "Specular::emitSorvelCode"));
	return pieces;
}


void Specular::writeMaterialData(MaterialDataWriter& writer) const
{
	OutStream& out = *writer.stream;
	MaterialHelpers::writeSurfaceRecordPrefix(writer, bump.getPointer(), normal_map.getPointer(), base_emission.getPointer(), emission,
		layer_index, uid, material_mask_index);
	writer.writeRecord(gpu_absorption_layer->getBasicMaterialData(writer));
	const float n_int = mediumIOR(internal_medium);
	const float cauchy_b = internal_medium ? internal_medium->getCauchyB() : 0.f;
	out.writeData(&n_int, sizeof(float));
	out.writeData(&cauchy_b, sizeof(float));
	out.writeInt32(transparent ? 1 : 0);
}


void Specular::registerSorvelParams(SorvelParamInfos& param_infos, const std::string& code_key)
{
	registerSpectrumParam(code_key + "::absorption_layer_transmittance", gpu_absorption_layer, param_infos);
	MaterialHelpers::registerSurfaceParams(param_infos, code_key, bump, normal_map, base_emission, emission, layer_index);
	registerFloatParam(code_key + "::ior", mediumIOR(internal_medium), param_infos);
	registerFloatParam(code_key + "::cauchy_b", internal_medium ? internal_medium->getCauchyB() : 0.f, param_infos);
	registerIntParam(code_key + "::transparent", transparent ? 1 : 0, param_infos);
}

