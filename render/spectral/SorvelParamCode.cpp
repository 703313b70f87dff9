/*
 * Turns material parameters into Sorvel source text in two phases. The register functions record,
 * under each qualified name, the kinds and constant values in use; the emitters look that record
 * up and write a literal, a call to a constant-only evaluator or the general call. The append
 * functions choose between a parameter's own shader code and these emitters. Registration must be
 * complete before specialised code is emitted: a missing name throws, and a second constant
 * registered later would leave an inlined literal wrong for one of the materials.
 */
#include "render/spectral/SorvelParamCode.h"

#include "sorvel/NameMangling.h"
#include "sorvel/SourceBuffer.h"
#include "core/Exception.h"
#include "core/StringUtils.h"

#include <cmath>
#include <initializer_list>

// Orders NaN after every number and treats all NaNs as equal. Plain < is false both ways for NaN
// against anything, which breaks the strict weak ordering that sorted containers require.
bool SorvelFloatLess::operator()(float a, float b) const
{
	if(std::isnan(a))
		return false;
	if(std::isnan(b))
		return true;
	return a < b;
}

// Lexicographic by channel. For { 1, 2, 3 } and { 1, 3, 0 } the first channel ties in both
// directions and the second decides, so the third is not looked at.
bool SorvelColourLess::operator()(const std::array<float, 3>& a, const std::array<float, 3>& b) const
{
	const SorvelFloatLess less;
	for(int i = 0; i < 3; ++i)
	{
		if(less(a[i], b[i]))
			return true;
		if(less(b[i], a[i]))
			return false;
	}
	return false;
}


//---------------------------------------------------------------------------------------
// Registration
//---------------------------------------------------------------------------------------

void registerSpectrumParam(const std::string& qualified_name, const Reference<SpectrumMatParameter>& param, SorvelParamInfos& infos)
{
	// The lookup creates the entry even for a null parameter. That empty entry is what marks the
	// parameter as absent; without it the specialising emitters would throw for the name.
	SorvelParamInfo& info = infos[qualified_name];
	if(param.isNull())
		return;
	info.kinds.insert(param->kind);
	if(param->kind == SpectrumMatParameter::ConstantKind)
	{
		// Values are kept for constants alone. Any other kind leaves just its kind, which is
		// enough to rule out inlining.
		const Colour4f rgb = param->getConstantRGB();
		info.colour_constants.insert({ rgb[0], rgb[1], rgb[2] });
	}
}

void registerDisplaceParam(const std::string& qualified_name, const Reference<DisplaceMatParameter>& param, SorvelParamInfos& infos)
{
	SorvelParamInfo& info = infos[qualified_name];
	if(param.isNull())
		return;
	info.kinds.insert(param->kind);
	if(param->kind == DisplaceMatParameter::ConstantKind)
		info.scalar_constants.insert(param->getConstantValue());
}

void registerScalarParam(const std::string& qualified_name, const Reference<ScalarMatParameter>& param, SorvelParamInfos& infos)
{
	SorvelParamInfo& info = infos[qualified_name];
	if(param.isNull()) // materials always have their scalars; treat a missing one as absent
		return;
	info.kinds.insert(param->kind);
	if(param->kind == ScalarMatParameter::ConstantKind)
		info.scalar_constants.insert(param->getConstantValue());
}

void registerVec3Param(const std::string& qualified_name, const Reference<Vec3MatParameter>& param, SorvelParamInfos& infos)
{
	// Only the kind is recorded, because the normal map code below does not inline a constant
	// vector.
	SorvelParamInfo& info = infos[qualified_name];
	if(param.nonNull())
		info.kinds.insert(param->kind);
}

void registerIntParam(const std::string& qualified_name, int32_t value, SorvelParamInfos& infos)
{
	// Plain values have no kind, so the entry's kinds stay empty. A boolean registered here is
	// told from an integer only by the emitter that reads it.
	infos[qualified_name].int_values.insert(value);
}

void registerFloatParam(const std::string& qualified_name, float value, SorvelParamInfos& infos)
{
	infos[qualified_name].scalar_constants.insert(value);
}


bool SorvelEmitContext::isParamNull(const std::string& qualified_name) const
{
	// Without usage data, or for a name that was not registered, the answer is false: absence has
	// to be known. Names registered just as plain int or float values have no kinds either, so the
	// question makes sense for parameter objects only.
	if(!param_infos)
		return false;
	const auto it = param_infos->find(qualified_name);
	return it != param_infos->end() && it->second.kinds.empty();
}


//---------------------------------------------------------------------------------------
// Emitters
//---------------------------------------------------------------------------------------

namespace
{

const char* const OPENCL_CALL_COMMENT = " # Call some OpenCL C code";

// The usage entry of a parameter when specialising, else null. Throws for a missing key.
const SorvelParamInfo* usageInfo(const std::string& code_key, const SorvelParamInfos* infos, bool specialise, const std::string& name)
{
	// Without specialisation the usage data is not consulted at all, and callers fall back to the
	// general code.
	if(!specialise)
		return nullptr;
	// Code key "m1" and name "bump" look up "m1::bump"; registration must have used the same
	// spelling.
	const std::string key = code_key + "::" + name;
	if(infos)
	{
		const auto it = infos->find(key);
		if(it != infos->end())
			return &it->second;
	}
	// Also reached when specialising without any usage data.
	throw Veltra::Exception("Failed to find param info for " + key);
}

// No material of the code key has a texture or shader for the parameter.
bool isConstantOnly(const SorvelParamInfo& info)
{
	// Kinds from different parameter classes are stored as plain numbers, so 0 has to be the
	// constant kind in each class tested here. Empty kinds mean that no parameter object was
	// registered.
	return info.kinds.empty() || (info.kinds.size() == 1 && *info.kinds.begin() == 0);
}

// The one registered constant, when there is exactly one and the language can write it as a
// literal. NaN and infinities have no literal: such a constant is read from the material's
// record like one of several constants, which keeps its value.
const float* singleInlinableScalar(const SorvelParamInfo& info)
{
	// The size test comes first, as it makes reading the first element valid.
	if(info.scalar_constants.size() != 1 || !std::isfinite(*info.scalar_constants.begin()))
		return nullptr;
	// Points into the set, so it holds only while the usage entry exists unchanged; the callers
	// turn it into text at once.
	return &*info.scalar_constants.begin();
}

// Lines joined, each followed by a line break: "#" comments run to the end of a line.
std::string joinLines(std::initializer_list<std::string> lines)
{
	std::string s;
	for(const std::string& line : lines)
	{
		s += line;
		s += '\n';
	}
	return s;
}

// The mangled text as one named buffer.
SorvelCodePieces makePieces(const NameMangling* mangler, const std::string& buffer_name, const std::string& text)
{
	SorvelCodePieces pieces;
	// Without a mangler the text goes in unchanged.
	pieces.push_back(new Sorvel::SourceBuffer(buffer_name, mangler ? mangler->mangleFunctionNames(text) : text));
	return pieces;
}

std::string floatLit(float x) { return StringUtils::floatLiteralString(x); }

// How an emitted body gets its value: through the evaluator for any basic kind, through the one
// for constants, or from a literal in the text.
enum ConstantUse { UseGeneral, UseConstOnlyEvaluator, UseInline };

} // namespace


SorvelCodePieces emitBasicSpectrumMatParameterSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name, const std::string& suffix)
{
	ConstantUse use = UseGeneral;
	// White is the result when no colour was registered, matching the neutral multiplier that a
	// null parameter writes to its record.
	std::array<float, 3> rgb = { 1.f, 1.f, 1.f };
	if(const SorvelParamInfo* info = usageInfo(ctx.code_key, ctx.param_infos, ctx.specialise_params, name))
	{
		// With constants only, no colour gives white, one finite colour such as { 0.8, 0.2, 0.1 }
		// is inlined, and two different colours give the constant-only evaluator, which reads each
		// material's own record. A single texture among the materials keeps the general call.
		if(isConstantOnly(*info))
		{
			if(info->colour_constants.empty())
				use = UseInline;
			else if(info->colour_constants.size() == 1 && std::isfinite(info->colour_constants.begin()->at(0)) &&
				std::isfinite(info->colour_constants.begin()->at(1)) && std::isfinite(info->colour_constants.begin()->at(2)))
			{
				use = UseInline;
				rgb = *info->colour_constants.begin();
			}
			else // several, or one without a literal
				use = UseConstOnlyEvaluator;
		}
	}

	std::string spectral_body, rgb_body;
	if(use == UseInline)
	{
		// Three colour channels and a zero fill the four lanes that Colour3 and vec4 both have, so
		// one literal serves both bodies.
		const std::string lanes = "[" + floatLit(rgb[0]) + ", " + floatLit(rgb[1]) + ", " + floatLit(rgb[2]) + ", 0.f]v";
		spectral_body = "spectralReflectanceForSorvel(Colour3(" + lanes + "), wavelen_sample)";
		rgb_body = "vec4(" + lanes + ")";
	}
	else
	{
		const std::string const_only = (use == UseConstOnlyEvaluator) ? "ConstOnly" : "";
		spectral_body = "evalBasicSpectrumMatParameter" + const_only + "(hitinfo, invec, outvec, wavelen_sample, basic_data, basic_data_offset)" + OPENCL_CALL_COMMENT;
		rgb_body = "evalRGBBasicSpectrumMatParameter" + const_only + "(hitinfo, invec, outvec, basic_data, basic_data_offset)" + OPENCL_CALL_COMMENT;
	}

	// Name "emission" and suffix "3" define evalSpectrumMatParam_emission_3 and
	// evalRGBSpectrumMatParam_emission_3. The argument lists stay the same when the value is
	// inlined and the arguments go unused, so callers need not know which form was chosen.
	const std::string text = joinLines({
		"def evalSpectrumMatParam_" + name + "_" + suffix + "(",
		"\tFullHitInfo hitinfo,",
		"\tvec4 invec,",
		"\tvec4 outvec,",
		"\tfloat wavelen_sample,",
		"\t__global BasicMaterialData basic_data,",
		"\tint basic_data_offset",
		") SpectralVector :",
		"\t" + spectral_body,
		"",
		"def evalRGBSpectrumMatParam_" + name + "_" + suffix + "(",
		"\tFullHitInfo hitinfo,",
		"\tvec4 invec,",
		"\tvec4 outvec,",
		"\t__global BasicMaterialData basic_data,",
		"\tint basic_data_offset",
		") vec4 :",
		"\t" + rgb_body });
	return makePieces(ctx.name_mangler, "emitBasicSpectrumMatParameterSorvelCode", text);
}


SorvelCodePieces emitBasicScalarMatParameterSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name, const std::string& suffix)
{
	// This general call stands unless the usage entry allows something narrower.
	std::string body = "evalBasicScalarMatParameter(hitinfo, basic_data, basic_data_offset)" + std::string(OPENCL_CALL_COMMENT);
	if(const SorvelParamInfo* info = usageInfo(ctx.code_key, ctx.param_infos, ctx.specialise_params, name))
	{
		if(isConstantOnly(*info))
		{
			// Unlike the spectrum and displacement emitters, this one has no default literal for
			// an empty set: the value is then read from the record.
			if(const float* value = singleInlinableScalar(*info))
				body = floatLit(*value);
			else // none registered, several, or one without a literal
				body = "evalBasicScalarMatParameterConstOnly(hitinfo, basic_data, basic_data_offset)" + std::string(OPENCL_CALL_COMMENT);
		}
	}

	const std::string text = joinLines({
		"def evalScalarMatParam_" + name + "_" + suffix + "(",
		"\tFullHitInfo hitinfo,",
		"\t__global BasicMaterialData basic_data,",
		"\tint basic_data_offset",
		") float :",
		"\t" + body });
	return makePieces(ctx.name_mangler, "emitBasicScalarMatParameterSorvelCode", text);
}


SorvelCodePieces emitBasicDisplaceMatParameterSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name, const std::string& suffix)
{
	// The value and its slope are chosen separately, since a constant that must be read at run
	// time still has a known slope.
	std::string value_body = "evalBasicDisplaceMatParameter(hitinfo, basic_data, basic_data_offset)" + std::string(OPENCL_CALL_COMMENT);
	std::string derivs_body = "evalBasicPartialDerivs(hitinfo, basic_data, basic_data_offset)" + std::string(OPENCL_CALL_COMMENT);
	if(const SorvelParamInfo* info = usageInfo(ctx.code_key, ctx.param_infos, ctx.specialise_params, name))
	{
		if(isConstantOnly(*info))
		{
			derivs_body = "vec2(0.0, 0.0)"; // a constant has no slope, whether inlined or not
			// No registered constant means that the parameter is absent, which is written as zero
			// displacement.
			if(info->scalar_constants.empty())
				value_body = floatLit(0.f);
			else if(const float* value = singleInlinableScalar(*info))
				value_body = floatLit(*value);
			else // several, or one without a literal
				value_body = "evalBasicDisplaceMatParameterConstOnly(hitinfo, basic_data, basic_data_offset)" + std::string(OPENCL_CALL_COMMENT);
		}
	}

	const std::string text = joinLines({
		"def evalDisplaceMatParam_" + name + "_" + suffix + "(",
		"\tFullHitInfo hitinfo,",
		"\t__global BasicMaterialData basic_data,",
		"\tint basic_data_offset",
		") float :",
		"\t" + value_body,
		"",
		"def getPartialDerivs_" + name + "_" + suffix + "(",
		"\tFullHitInfo hitinfo,",
		"\t__global BasicMaterialData basic_data,",
		"\tint basic_data_offset",
		") vec2 :",
		"\t" + derivs_body });
	return makePieces(ctx.name_mangler, "emitBasicDisplaceMatParameterSorvelCode", text);
}


namespace
{

// The three data emitters differ only in their words and in how a single value is written.
SorvelCodePieces emitEvalBasicDataCode(const SorvelEmitContext& ctx, const std::string& name, const std::string& suffix,
	const std::string& word, const std::string& type_name, const std::string& inline_value_or_empty)
{
	// The word goes into the function name, the evaluator called and the buffer name: "Int" gives
	// evalBasicIntData for all three stems. An empty inline value selects the call that reads the
	// record.
	const std::string text = joinLines({
		"def evalBasic" + word + "Data_" + name + "_" + suffix + "(",
		"\t__global BasicMaterialData basic_data,",
		"\tint basic_data_offset",
		") " + type_name + " :",
		"\t" + (inline_value_or_empty.empty() ? "evalBasic" + word + "Data(basic_data, basic_data_offset)" + OPENCL_CALL_COMMENT : inline_value_or_empty) });
	return makePieces(ctx.name_mangler, "emitEvalBasic" + word + "DataCode", text);
}

} // namespace


SorvelCodePieces emitEvalBasicFloatDataCode(const SorvelEmitContext& ctx, const std::string& name, const std::string& suffix)
{
	std::string inline_value;
	// Kinds are not checked, as plain values have none; one finite registered value is enough to
	// inline it. The key prefix comes from this context's own field, where the parameter emitters
	// use code_key.
	if(const SorvelParamInfo* info = usageInfo(ctx.param_key_prefix, ctx.param_infos, ctx.specialise, name))
		if(const float* value = singleInlinableScalar(*info))
			inline_value = floatLit(*value);
	return emitEvalBasicDataCode(ctx, name, suffix, "Float", "float", inline_value);
}

SorvelCodePieces emitEvalBasicIntDataCode(const SorvelEmitContext& ctx, const std::string& name, const std::string& suffix)
{
	std::string inline_value;
	// Two or more different values, or none, leave the text empty, so the value is read at run
	// time.
	if(const SorvelParamInfo* info = usageInfo(ctx.param_key_prefix, ctx.param_infos, ctx.specialise, name))
		if(info->int_values.size() == 1)
			inline_value = StringUtils::toString(*info->int_values.begin());
	return emitEvalBasicDataCode(ctx, name, suffix, "Int", "int", inline_value);
}

SorvelCodePieces emitEvalBasicBoolDataCode(const SorvelEmitContext& ctx, const std::string& name, const std::string& suffix)
{
	std::string inline_value;
	// Values are counted as integers before they are reduced to true or false. A set of { 1, 2 }
	// therefore emits the run-time read although both mean true.
	if(const SorvelParamInfo* info = usageInfo(ctx.param_key_prefix, ctx.param_infos, ctx.specialise, name))
		if(info->int_values.size() == 1)
			inline_value = (*info->int_values.begin() != 0) ? "true" : "false";
	return emitEvalBasicDataCode(ctx, name, suffix, "Bool", "bool", inline_value);
}


//---------------------------------------------------------------------------------------
// Append operations
//---------------------------------------------------------------------------------------

namespace
{

void appendAll(SorvelCodePieces& out, const SorvelCodePieces& pieces)
{
	// The source must be a different list from the destination, since a vector cannot insert a
	// range of its own elements.
	out.insert(out.end(), pieces.begin(), pieces.end());
}

} // namespace


void appendBumpParamSorvelCode(const SorvelParamEmitContext& ctx, const Reference<DisplaceMatParameter>& bump, const std::string& suffix,
	SorvelCodePieces& out)
{
	// Null, constant and texture parameters all go to the basic emitter, which needs no parameter
	// object because it works from the usage data.
	if(bump.nonNull() && bump->kind == DisplaceMatParameter::ShaderKind)
		appendAll(out, bump->emitSorvelCode(ctx, "bump", suffix));
	else
		appendAll(out, emitBasicDisplaceMatParameterSorvelCode(ctx, "bump", suffix));
}


void appendNormalMapParamSorvelCode(const SorvelParamEmitContext& ctx, const Reference<Vec3MatParameter>& normal_map, const std::string& suffix,
	SorvelCodePieces& out)
{
	// Both branches define the function with this same header, so the caller's code does not
	// depend on the kind of normal map.
	const std::string header = "def computeNormalMappedNormal_" + suffix +
		"(FullHitInfo hitinfo, vec4 N_s_os, __global BasicMaterialData basic_data, int basic_data_offset) vec4 :";

	SorvelCodePieces pieces;
	std::string text;
	if(normal_map.nonNull() && normal_map->kind == Vec3MatParameter::ShaderKind)
	{
		// The text below calls evalVec3MatParam_normal_map_ plus the suffix, so the shader's code
		// has to supply that function. B_inv is row-major, so lanes 0 and 2 hold the derivatives
		// of alpha and beta by u, and lanes 1 and 3 those by v. Where the mapping has no finite
		// inverse, the shading normal is returned unchanged. A shader vector of (0, 0, 1) keeps
		// just the k term and so also gives the shading normal.
		pieces = normal_map->emitSorvelCode(ctx, "normal_map", suffix);
		// The shader's vector in the tangent frame: the position derivatives with respect to
		// the texture coordinates, made perpendicular to the shading normal, and the normal.
		text = joinLines({
			header,
			"\tlet",
			"\t\tuv_set_index = 0",
			"\t\tduv_dalphabeta = hitinfo.duv_dalphabeta_0 # TEMP Assuming UV set 0.",
			"\t\tuv = hitinfo.uv_0 # TEMP Assuming UV set 0.",
			"\t\tB_inv = inverse(duv_dalphabeta)",
			"\tin",
			"\t\tif(!isFinite(B_inv.v[0]))",
			"\t\t\tN_s_os",
			"\t\telse",
			"\t\t\tlet",
			"\t\t\t\tdp_du = hitinfo.dp_dalpha*B_inv.v[0] + hitinfo.dp_dbeta*B_inv.v[2]",
			"\t\t\t\tdp_dv = hitinfo.dp_dalpha*B_inv.v[1] + hitinfo.dp_dbeta*B_inv.v[3]",
			"\t\t\t\ti = normalise(removeComponentInDir(dp_du, N_s_os))",
			"\t\t\t\tj = normalise(removeComponentInDir(dp_dv, N_s_os))",
			"\t\t\t\tk = N_s_os",
			"\t\t\t\tc = evalVec3MatParam_normal_map_" + suffix + "(hitinfo, basic_data, basic_data_offset)",
			"\t\t\tin",
			"\t\t\t\tnormalise(i*c.v[0] + j*c.v[1] + k*c.v[2])" });
	}
	else
		text = joinLines({ header, "\tevalBasicNormalMappedNormal(hitinfo, N_s_os, basic_data, basic_data_offset)" });

	// Added after the shader's pieces, so that the definition comes before its use.
	appendAll(pieces, makePieces(ctx.name_mangler, "appendNormalMapParamSorvelCode code", text));
	appendAll(out, pieces);
}


void appendEmissionParamSorvelCode(const SorvelParamEmitContext& ctx, const Reference<SpectrumMatParameter>& base_emission,
	const Reference<SpectrumMatParameter>& emission, const std::string& suffix, SorvelCodePieces& out)
{
	// Collected locally so that an exception from the second parameter does not leave the first
	// one's code in the output.
	SorvelCodePieces pieces;
	// Pointers to the references avoid copying them. The array order fixes the output order:
	// base_emission, then emission.
	const std::pair<const char*, const Reference<SpectrumMatParameter>*> params[] = { { "base_emission", &base_emission }, { "emission", &emission } };
	for(const auto& p : params)
	{
		const Reference<SpectrumMatParameter>& param = *p.second;
		if(param.nonNull() && param->kind == SpectrumMatParameter::ShaderKind)
			appendAll(pieces, param->emitSorvelCode(ctx, p.first, suffix));
		else
			appendAll(pieces, emitBasicSpectrumMatParameterSorvelCode(ctx, p.first, suffix));
	}
	appendAll(out, pieces);
}
