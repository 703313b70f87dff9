/*
 * Builds the type objects bottom up in one constructor: scalars, the small vector structures, the
 * structures containing those, and finally the two entry point signatures. Each later type is
 * given references to members assigned earlier, so moving a statement above the members it uses
 * would hand over null references. Field order matters throughout, since the fields of the two
 * largest structures can be told apart here by position alone.
 */
#include "render/spectral/MaterialShaderTypes.h"

#include <string>
#include <vector>

using Sorvel::TypeRef;
using Sorvel::StructureType;
using Sorvel::StructureTypeRef;

namespace
{

// n copies of a type, appended.
void appendN(std::vector<TypeRef>& types, const TypeRef& t, int n)
{
	for(int i = 0; i < n; ++i)
		types.push_back(t);
}

// Types and names pair up by position; an empty name list makes a structure whose fields have no
// names.
StructureTypeRef makeStructure(const std::string& name, const std::vector<TypeRef>& types, const std::vector<std::string>& names)
{
	return new StructureType(name, types, names);
}

} // namespace


MaterialShaderTypes::MaterialShaderTypes()
{
	int_type = new Sorvel::Int(32, true);
	uint_type = new Sorvel::Int(32, false);
	opaque_type = new Sorvel::OpaqueType();
	float_type = new Sorvel::Float();
	bool_type = new Sorvel::Bool();

	// One vector type object serves Colour3, vec3, vec4 and mat2x2. Their contents are identical,
	// so the structure name is what keeps them apart.
	const TypeRef float4 = new Sorvel::VectorType(float_type, 4);
	colour3_type = makeStructure("Colour3", { float4 }, { "v" });
	vec2_type = makeStructure("vec2", { new Sorvel::VectorType(float_type, 2) }, { "v" });
	vec3_type = makeStructure("vec3", { float4 }, { "v" });
	vec4_type = makeStructure("vec4", { float4 }, { "v" });
	mat2x2_type = makeStructure("mat2x2", { float4 }, { "v" });
	spectral_vector_type = makeStructure("SpectralVector", { new Sorvel::VectorType(float_type, 8) }, { "v" });
	hit_info_type = makeStructure("HitInfo", { vec2_type, int_type }, { "sub_elem_coords", "sub_elem_index" });

	{
		// geometric_normal, shading_normal, pre_bump_shading_normal, pre_bump_Ns_os_unnormed, hitpos,
		// dp_dalpha, dp_dbeta; uv_0, uv_1; duv_dalphabeta_0; hitinfo; texture_descriptors,
		// texture_data, kernel_consts, to_ob_T_matrix, to_ws_T_matrix; external_medium_IOR,
		// bump_scale; object_id.
		std::vector<TypeRef> types;
		// Each run must match the field list above in order and length: 7 + 2 + 1 + 1 + 5 + 2 + 1
		// = 19 fields, which puts hitinfo at index 10.
		appendN(types, vec4_type, 7);
		appendN(types, vec2_type, 2);
		types.push_back(mat2x2_type);
		types.push_back(hit_info_type);
		appendN(types, opaque_type, 5);
		appendN(types, float_type, 2);
		types.push_back(int_type);
		full_hit_info_type = makeStructure("FullHitInfo", types, {});
	}

	eval_bsdf_results_type = makeStructure("EvalBSDFResults", { spectral_vector_type, float_type }, { "bsdfs", "p_a_given_b" });
	evaluate_bsdf_args_type = makeStructure("EvaluateBSDFArgs", { float_type, bool_type }, { "time", "a_is_in_external_medium" });
	scatter_results_type = makeStructure("ScatterResults",
		{ spectral_vector_type, vec4_type, float_type, int_type, bool_type, bool_type },
		{ "bsdf", "dir", "p_out_given_in", "new_sample_index", "sampled_delta", "sampled_specular" });
	scatter_args_type = makeStructure("ScatterArgs", { vec4_type, float_type, bool_type }, { "geometric_normal", "time", "entering_medium" });

	{
		std::vector<TypeRef> types;
		// Alternating runs of floats and ints: fields 0 to 7, 8 to 16, 17 to 22 and 23 to 28,
		// together 8 + 9 + 6 + 6 = 29. As structures compare by name, a wrong run would not show
		// up as a type mismatch.
		appendN(types, float_type, 8);
		appendN(types, int_type, 9);
		appendN(types, float_type, 6);
		appendN(types, int_type, 6);
		basic_material_data_type = makeStructure("BasicMaterialData", types, {});
	}

	// Argument order is part of the signature: evaluateBSDF takes three opaque arguments and ends
	// with the spectral vector, while scatter takes four and has the spectral vector before its
	// vec4.
	evaluate_bsdf_signature = Sorvel::FunctionSignature("evaluateBSDF",
		{ opaque_type, opaque_type, opaque_type, evaluate_bsdf_args_type, full_hit_info_type, vec4_type, vec4_type, spectral_vector_type });
	scatter_signature = Sorvel::FunctionSignature("scatter",
		{ opaque_type, opaque_type, opaque_type, opaque_type, full_hit_info_type, spectral_vector_type, vec4_type, bool_type });
}
