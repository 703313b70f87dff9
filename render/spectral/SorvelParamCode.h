#pragma once

#include "render/spectral/MatParameter.h"

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// The VSL code of material parameters for the GPU program. Each parameter becomes one or two
// small functions named after the parameter and the material's suffix; such a function
// either returns a constant known when the program is built, or calls an evaluator of the GPU
// support code that reads the parameter's record from the material data buffer.
//
// Which of the two is decided by the parameter-usage table: every material sharing a code
// key registers its parameters first, then the code is emitted once for all of them. A
// parameter that is the same constant in all of them is compiled in (unless it is NaN or
// infinite, which have no literal); one that is constant in all but differs calls a
// constant-only evaluator; only one that some material takes from a texture or shader calls
// the general evaluator.
//
// All of this runs on the one thread that builds a GPU program.

class NameMangling;


// Orders floats totally: NaNs after every number and equal to each other, so that a NaN
// constant cannot break the sets below. 0 and -0 are one value.
struct SorvelFloatLess
{
	bool operator()(float a, float b) const;
};

struct SorvelColourLess
{
	bool operator()(const std::array<float, 3>& a, const std::array<float, 3>& b) const;
};

// What the materials of one code key have for one parameter.
class SorvelParamInfo
{
public:
	std::set<int32_t> kinds;      // the kind of each registered parameter object
	std::set<int32_t> int_values; // values of an integer or bool setting
	std::set<float, SorvelFloatLess> scalar_constants; // constant scalars and displacements, float settings
	std::set<std::array<float, 3>, SorvelColourLess> colour_constants; // linear RGB of constant spectra
};

// Keyed by qualified name: code key + "::" + parameter name.
typedef std::map<std::string, SorvelParamInfo> SorvelParamInfos;

// What all materials of one code key have in common, gathered before their specialised GPU
// program is made: the parameter table and five features that some material of the key uses.
// A generic program is made with an empty table and every flag false.
class MaterialSpecialisationInfo
{
public:
	SorvelParamInfos param_infos;
	bool emission = false;
	bool bump = false;
	bool normal_mapping = false;
	bool dispersion = false;
	bool has_internal_medium = false;
};


// Registration, called by the materials of a code key for each of their parameters before any
// code is emitted. Each creates the entry when it is missing. A null parameter leaves the entry
// empty: no material of the key has it.
void registerSpectrumParam(const std::string& qualified_name, const Reference<SpectrumMatParameter>& param, SorvelParamInfos& infos);
void registerDisplaceParam(const std::string& qualified_name, const Reference<DisplaceMatParameter>& param, SorvelParamInfos& infos);
void registerScalarParam(const std::string& qualified_name, const Reference<ScalarMatParameter>& param, SorvelParamInfos& infos);
void registerVec3Param(const std::string& qualified_name, const Reference<Vec3MatParameter>& param, SorvelParamInfos& infos);
void registerIntParam(const std::string& qualified_name, int32_t value, SorvelParamInfos& infos);
void registerFloatParam(const std::string& qualified_name, float value, SorvelParamInfos& infos);


// What the GPU program builder hands to the materials of one code key.
class SorvelEmitContext
{
public:
	SorvelEmitContext()
	:	name_mangler(nullptr), recompute_shading_normal(false), material_start_offset(0), param_infos(nullptr), specialise(false),
		emission(false), bump(false), normal_mapping(false), dispersion(false), has_internal_medium(false)
	{}

	// True when the table has the name and no material of the key registered a parameter
	// for it; false for a name never registered.
	bool isParamNull(const std::string& qualified_name) const;

	std::string param_key_prefix; // the code key; prefix of qualified parameter names
	std::string data_dir;         // where the stock code files are loaded from
	// Renames the names defined and used in each emitted text (NameMangling::mangleFunctionNames),
	// so that emitted code and the stored GPU code name them alike. Not owned; the GPU program
	// builder sets it. Null passes the text unchanged.
	const NameMangling* name_mangler;
	bool recompute_shading_normal; // default of the emitted "RECOMPUTE_SHADING_NORMAL"
	int32_t material_start_offset; // of the material's record in the material data buffer, in 32-bit words
	const SorvelParamInfos* param_infos; // shared by all materials of the key; not owned
	bool specialise; // specialise parameter code by param_infos; else the general code
	// The features of a MaterialSpecialisationInfo: some material of the key emits, has a bump,
	// a normal map, is dispersive, has an interior medium. All false for generic code.
	bool emission;
	bool bump;
	bool normal_mapping;
	bool dispersion;
	bool has_internal_medium;
};


// The view of a SorvelEmitContext the parameter emitters read.
class SorvelParamEmitContext
{
public:
	SorvelParamEmitContext() : name_mangler(nullptr), param_infos(nullptr), specialise_params(false) {}
	explicit SorvelParamEmitContext(const SorvelEmitContext& ctx)
	:	code_key(ctx.param_key_prefix), name_mangler(ctx.name_mangler), param_infos(ctx.param_infos), specialise_params(ctx.specialise) {}

	std::string code_key;
	const NameMangling* name_mangler; // not owned; null: text unchanged
	const SorvelParamInfos* param_infos; // not owned
	bool specialise_params;
};


// The emitters. Each returns one named source buffer. With specialisation on, a parameter
// missing from the usage table throws Veltra::Exception "Failed to find param info for <key>".

// evalSpectrumMatParam_<name>_<suffix> and evalRGBSpectrumMatParam_<name>_<suffix>: a constant
// or texture spectrum parameter, or a null one.
SorvelCodePieces emitBasicSpectrumMatParameterSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name, const std::string& suffix);
// evalScalarMatParam_<name>_<suffix>: a constant, texture or exponent-texture scalar.
SorvelCodePieces emitBasicScalarMatParameterSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name, const std::string& suffix);
// evalDisplaceMatParam_<name>_<suffix> and getPartialDerivs_<name>_<suffix>.
SorvelCodePieces emitBasicDisplaceMatParameterSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name, const std::string& suffix);

// evalBasic{Float,Int,Bool}Data_<name>_<suffix>: a plain value of the material's record.
SorvelCodePieces emitEvalBasicFloatDataCode(const SorvelEmitContext& ctx, const std::string& name, const std::string& suffix);
SorvelCodePieces emitEvalBasicIntDataCode(const SorvelEmitContext& ctx, const std::string& name, const std::string& suffix);
SorvelCodePieces emitEvalBasicBoolDataCode(const SorvelEmitContext& ctx, const std::string& name, const std::string& suffix);

// The append operations add to out only when the whole call succeeds.

// "bump": a shader parameter's own code, else the basic displacement code (also when null).
void appendBumpParamSorvelCode(const SorvelParamEmitContext& ctx, const Reference<DisplaceMatParameter>& bump, const std::string& suffix,
	SorvelCodePieces& out);
// A shader normal map's own code under "normal_map", then computeNormalMappedNormal_<suffix>.
// Does not consult the usage table.
void appendNormalMapParamSorvelCode(const SorvelParamEmitContext& ctx, const Reference<Vec3MatParameter>& normal_map, const std::string& suffix,
	SorvelCodePieces& out);
// "base_emission", then "emission": a shader parameter's own code, else the basic spectrum code.
void appendEmissionParamSorvelCode(const SorvelParamEmitContext& ctx, const Reference<SpectrumMatParameter>& base_emission,
	const Reference<SpectrumMatParameter>& emission, const std::string& suffix, SorvelCodePieces& out);
