#pragma once

// Test support shared by the tests that link emitted GPU material code in a virtual machine:
// the interface structures as the GPU program defines them and stand-ins for the GPU support
// functions.

#include "render/spectral/MaterialShaderTypes.h"
#include "sorvel/Type.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

inline std::string gpuTestLines(std::initializer_list<std::string> ls)
{
	std::string s;
	for(const std::string& l : ls)
		s += l + "\n";
	return s;
}

// The field names the GPU program gives the two structures the material interface builds
// without names.
inline const char* const full_hit_info_field_names[] = { "geometric_normal", "shading_normal", "pre_bump_shading_normal", "pre_bump_Ns_os_unnormed",
	"hitpos", "dp_dalpha", "dp_dbeta", "uv_0", "uv_1", "duv_dalphabeta_0", "hitinfo", "texture_descriptors", "texture_data", "kernel_consts",
	"to_ob_T_matrix", "to_ws_T_matrix", "external_medium_IOR", "bump_scale", "object_id" };

// The structures of the GPU material interface, defined as the GPU program defines them.
// Without the vector types when the loaded standard library defines vec2, vec3, vec4 and mat2x2.
inline std::string interfaceStructureDefinitions(const MaterialShaderTypes& types, bool with_vector_types = true)
{
	std::string text;
	for(const Sorvel::StructureTypeRef& t : { types.colour3_type, types.vec2_type, types.vec3_type, types.vec4_type, types.mat2x2_type,
		types.spectral_vector_type, types.hit_info_type, types.full_hit_info_type, types.eval_bsdf_results_type, types.evaluate_bsdf_args_type,
		types.scatter_results_type, types.scatter_args_type, types.basic_material_data_type })
	{
		if(!with_vector_types && (t == types.vec2_type || t == types.vec3_type || t == types.vec4_type || t == types.mat2x2_type))
			continue;
		std::vector<std::string> names = t->component_names;
		if(t == types.full_hit_info_type)
			names.assign(std::begin(full_hit_info_field_names), std::end(full_hit_info_field_names));
		else if(t == types.basic_material_data_type)
			for(size_t i = 0; i < t->component_types.size(); ++i)
				names.push_back("data_word_" + std::to_string(i));
		EXPECT_EQ(names.size(), t->component_types.size()) << t->name;
		text += Sorvel::StructureType(t->name, t->component_types, names).definitionString();
	}
	return text;
}

// Stand-ins for the GPU support functions the emitted code calls, with the argument and
// result types the emitted calls use, and for the few built-ins and vector helpers the
// normal-mapping code needs that the machine does not provide yet (lane reads of float
// vectors, isFinite).
inline const std::string vector_helper_stubs = gpuTestLines({
	"def elem(vector<float, 4> v, int i) float : 0.0",
	"def isFinite(float x) bool : x == x",
	"def op_add(vec4 a, vec4 b) vec4 : a",
	"def op_mul(vec4 a, float b) vec4 : a",
	"def normalise(vec4 a) vec4 : a",
	"def removeComponentInDir(vec4 a, vec4 dir) vec4 : a",
	"def inverse(mat2x2 m) mat2x2 : m",
	"def vec2(float x, float y) vec2 : vec2([x, y]v)" });

// The GPU support functions proper.
inline const std::string gpu_support_function_stubs = gpuTestLines({
	"def spectralReflectanceForSorvel(Colour3 rgb, float wavelen_sample) SpectralVector : SpectralVector([0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0]v)",
	"def evalBasicSpectrumMatParameter(FullHitInfo hitinfo, vec4 invec, vec4 outvec, float wavelen_sample, BasicMaterialData basic_data, int basic_data_offset) SpectralVector :",
	"\tSpectralVector([0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0]v)",
	"def evalBasicSpectrumMatParameterConstOnly(FullHitInfo hitinfo, vec4 invec, vec4 outvec, float wavelen_sample, BasicMaterialData basic_data, int basic_data_offset) SpectralVector :",
	"\tSpectralVector([0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0]v)",
	"def evalRGBBasicSpectrumMatParameter(FullHitInfo hitinfo, vec4 invec, vec4 outvec, BasicMaterialData basic_data, int basic_data_offset) vec4 : invec",
	"def evalRGBBasicSpectrumMatParameterConstOnly(FullHitInfo hitinfo, vec4 invec, vec4 outvec, BasicMaterialData basic_data, int basic_data_offset) vec4 : invec",
	"def evalBasicScalarMatParameter(FullHitInfo hitinfo, BasicMaterialData basic_data, int basic_data_offset) float : 0.0",
	"def evalBasicScalarMatParameterConstOnly(FullHitInfo hitinfo, BasicMaterialData basic_data, int basic_data_offset) float : 0.0",
	"def evalBasicDisplaceMatParameter(FullHitInfo hitinfo, BasicMaterialData basic_data, int basic_data_offset) float : 0.0",
	"def evalBasicDisplaceMatParameterConstOnly(FullHitInfo hitinfo, BasicMaterialData basic_data, int basic_data_offset) float : 0.0",
	"def evalBasicPartialDerivs(FullHitInfo hitinfo, BasicMaterialData basic_data, int basic_data_offset) vec2 : vec2(0.0, 0.0)",
	"def evalBasicFloatData(BasicMaterialData basic_data, int basic_data_offset) float : 0.0",
	"def evalBasicIntData(BasicMaterialData basic_data, int basic_data_offset) int : 0",
	"def evalBasicBoolData(BasicMaterialData basic_data, int basic_data_offset) bool : false",
	"def evalBasicNormalMappedNormal(FullHitInfo hitinfo, vec4 N_s_os, BasicMaterialData basic_data, int basic_data_offset) vec4 : N_s_os",
	"def evalVec3MatParam_normal_map_3(FullHitInfo hitinfo, BasicMaterialData basic_data, int basic_data_offset) vec3 : vec3([0.0, 0.0, 1.0, 0.0]v)" });


inline const std::string gpu_support_stubs = vector_helper_stubs + gpu_support_function_stubs;
