/*
 * Checks the constructed interface types by turning them into text and comparing that with
 * literals written out here. The two helpers produce the text: one describes a structure's fields,
 * the other shortens long runs in the expected strings. Each test builds its own object, so the
 * tests share no state and can run in any order. A deliberate change to a field, an argument or
 * their order needs the matching string changed as well.
 */
#include "render/spectral/MaterialShaderTypes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Sorvel;

namespace
{

// "name: type" for each field (or just the type when the structure has no field names),
// vectors as "vector<float, n>", joined by "; ".
std::string fieldsText(const StructureType& s)
{
	std::string text;
	for(size_t i = 0; i < s.component_types.size(); ++i)
	{
		if(i > 0)
			text += "; ";
		// Names are all or nothing: with fewer names than types, at() throws and the test fails
		// instead of reading past the end.
		if(!s.component_names.empty())
			text += s.component_names.at(i) + ": ";
		// A nested structure contributes its name and not its contents, so a HitInfo field reads
		// "sub_elem_coords: vec2".
		text += s.component_types[i]->toString();
	}
	return text;
}

// n copies of a word, joined by "; ".
std::string repeated(const std::string& word, int n)
{
	std::string s;
	// The separator goes in front of every word but the first: repeated("int", 3) gives "int; int;
	// int". The parentheses are needed because + binds tighter than the conditional operator.
	for(int i = 0; i < n; ++i)
		s += (i > 0 ? "; " : "") + word;
	return s;
}

} // namespace


TEST(MaterialShaderTypes, ScalarTypes)
{
	const MaterialShaderTypes t;
	const Int& i = *t.int_type.downcastToPtr<Int>();
	const Int& u = *t.uint_type.downcastToPtr<Int>();
	// Both integer types carry the same type_id and width, so signedness is the one property here
	// that tells them apart.
	EXPECT_EQ(i.type_id, Type::IntegerType);
	EXPECT_EQ(i.num_bits, 32);
	EXPECT_TRUE(i.is_signed);
	EXPECT_EQ(u.type_id, Type::IntegerType);
	EXPECT_EQ(u.num_bits, 32);
	EXPECT_FALSE(u.is_signed);
	EXPECT_EQ(t.opaque_type->type_id, Type::OpaqueTypeType);
	EXPECT_EQ(t.float_type->type_id, Type::FloatType);
	EXPECT_EQ(t.bool_type->type_id, Type::BoolType);
}

TEST(MaterialShaderTypes, StructuresHaveTheirFieldsAndLanes)
{
	const MaterialShaderTypes t;
	// The table holds references to members of t, so t has to outlive it.
	const struct { const StructureTypeRef& type; const char* name; std::string fields; } cases[] = {
		{ t.colour3_type, "Colour3", "v: vector<float, 4>" },
		{ t.vec2_type, "vec2", "v: vector<float, 2>" },
		{ t.vec3_type, "vec3", "v: vector<float, 4>" },
		{ t.vec4_type, "vec4", "v: vector<float, 4>" },
		{ t.mat2x2_type, "mat2x2", "v: vector<float, 4>" },
		{ t.spectral_vector_type, "SpectralVector", "v: vector<float, 8>" },
		{ t.hit_info_type, "HitInfo", "sub_elem_coords: vec2; sub_elem_index: int" },
		{ t.full_hit_info_type, "FullHitInfo",
			repeated("vec4", 7) + "; vec2; vec2; mat2x2; HitInfo; " + repeated("opaque", 5) + "; float; float; int" },
		{ t.eval_bsdf_results_type, "EvalBSDFResults", "bsdfs: SpectralVector; p_a_given_b: float" },
		{ t.evaluate_bsdf_args_type, "EvaluateBSDFArgs", "time: float; a_is_in_external_medium: bool" },
		{ t.scatter_results_type, "ScatterResults",
			"bsdf: SpectralVector; dir: vec4; p_out_given_in: float; new_sample_index: int; sampled_delta: bool; sampled_specular: bool" },
		{ t.scatter_args_type, "ScatterArgs", "geometric_normal: vec4; time: float; entering_medium: bool" },
		{ t.basic_material_data_type, "BasicMaterialData",
			repeated("float", 8) + "; " + repeated("int", 9) + "; " + repeated("float", 6) + "; " + repeated("int", 6) },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		// ASSERT leaves the test on a null reference, because the checks below dereference it.
		// Those use EXPECT, so one wrong structure does not hide the others.
		ASSERT_TRUE(c.type.nonNull());
		EXPECT_EQ(c.type->type_id, Type::StructureTypeType);
		EXPECT_EQ(c.type->name, c.name);
		EXPECT_EQ(fieldsText(*c.type), c.fields);
	}
	EXPECT_EQ(t.full_hit_info_type->component_types.size(), 19u);
	EXPECT_TRUE(t.full_hit_info_type->component_names.empty());
	EXPECT_EQ(t.basic_material_data_type->component_types.size(), 29u);
	EXPECT_TRUE(t.basic_material_data_type->component_names.empty());

	// Fields refer to the structures themselves, so a field compares equal to its structure.
	EXPECT_TRUE(typesEqual(*t.hit_info_type->component_types[0], *t.vec2_type));
	// Index 10 comes after seven vec4, two vec2 and the mat2x2.
	EXPECT_TRUE(typesEqual(*t.full_hit_info_type->component_types[10], *t.hit_info_type));
	// Eight lanes of 4 bytes each, with no padding.
	EXPECT_EQ(t.spectral_vector_type->memSize(), 32u);
}

TEST(MaterialShaderTypes, EntryPointSignatures)
{
	const MaterialShaderTypes t;
	// The text lists the name and the argument types in order, so a swapped or missing argument
	// changes it.
	EXPECT_EQ(t.evaluate_bsdf_signature.toString(),
		"evaluateBSDF(opaque, opaque, opaque, EvaluateBSDFArgs, FullHitInfo, vec4, vec4, SpectralVector)");
	EXPECT_EQ(t.scatter_signature.toString(), "scatter(opaque, opaque, opaque, opaque, FullHitInfo, SpectralVector, vec4, bool)");
}
