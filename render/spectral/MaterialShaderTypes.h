#pragma once

#include "sorvel/FunctionSignature.h"
#include "sorvel/Type.h"

// The Sorvel types of the GPU material interface: scalar types, the structures the material
// code passes around, and the signatures of the two entry points every material defines.
// Built once per GPU program build and handed to whoever compiles or combines material code.
// The counts are not atomic: an object belongs to the thread of its build.
class MaterialShaderTypes
{
public:
	MaterialShaderTypes();

	Sorvel::TypeRef int_type;    // 32-bit signed
	Sorvel::TypeRef uint_type;   // 32-bit unsigned
	Sorvel::TypeRef opaque_type;
	Sorvel::TypeRef float_type;
	Sorvel::TypeRef bool_type;

	Sorvel::StructureTypeRef colour3_type;          // "Colour3": v: vector<float, 4>
	Sorvel::StructureTypeRef vec2_type;             // "vec2": v: vector<float, 2>
	Sorvel::StructureTypeRef vec3_type;             // "vec3": v: vector<float, 4> (a spare lane)
	Sorvel::StructureTypeRef vec4_type;             // "vec4": v: vector<float, 4>
	Sorvel::StructureTypeRef mat2x2_type;           // "mat2x2": v: vector<float, 4>, row-major
	Sorvel::StructureTypeRef spectral_vector_type;  // "SpectralVector": v: vector<float, 8>
	Sorvel::StructureTypeRef hit_info_type;         // "HitInfo"
	// The next two are built without field names: here they only serve as argument types
	// (structures compare by name). The GPU program defines them with their names.
	Sorvel::StructureTypeRef full_hit_info_type;    // "FullHitInfo", 19 fields
	Sorvel::StructureTypeRef eval_bsdf_results_type;
	Sorvel::StructureTypeRef evaluate_bsdf_args_type;
	Sorvel::StructureTypeRef scatter_results_type;
	Sorvel::StructureTypeRef scatter_args_type;
	Sorvel::StructureTypeRef basic_material_data_type; // "BasicMaterialData", 29 fields

	Sorvel::FunctionSignature evaluate_bsdf_signature; // "evaluateBSDF"
	Sorvel::FunctionSignature scatter_signature;       // "scatter"
};
