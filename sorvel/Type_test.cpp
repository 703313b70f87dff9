/*
 * Pins down the texts, ordering, matching, sizes and OpenCL C output of the type classes with
 * GoogleTest. Small helpers build fresh type objects; the tests pass these to methods such as
 * toString, lessThan, matchTypes and OpenCLCType and compare the results with literal strings or
 * numbers. Larger groups of inputs sit in tables of pairs that a loop walks. Each test keeps its
 * types, mappings and emit parameters in local variables, so nothing set in one test is carried
 * into the next. The emitted strings are compared down to spaces and newlines, so a change of
 * layout fails here.
 */
#include "sorvel/Type.h"

#include "sorvel/BaseException.h"
#include "sorvel/FunctionSignature.h"
#include "sorvel/OpenCLEmit.h"
#include "sorvel/Value.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>

using namespace Sorvel;

namespace
{

// Returns a new object per call, so a test can set address_space on one result without changing
// the types used elsewhere.
TypeRef i32() { return new Int(32, true); }
TypeRef f32() { return new Float(); }
TypeRef f64() { return new Double(); }

// Field names are generated to match the field count: two fields are named f0 and f1. Tests that
// depend on particular field names build StructureType directly.
TypeRef structure(const std::string& name, const std::vector<TypeRef>& fields)
{
	std::vector<std::string> names;
	for(size_t i = 0; i < fields.size(); ++i)
		names.push_back("f" + std::to_string(i));
	return new StructureType(name, fields, names);
}

} // namespace

TEST(Type, Texts)
{
	// These two need address_space set after construction, so they are built before the table
	// instead of inside it.
	TypeRef global_array = new ArrayType(f32(), 4);
	global_array->address_space = "__global";
	TypeRef global_struct = structure("Foo", {});
	global_struct->address_space = "__global";

	// The width is left out at 32 bits: Int(32, false) gives "uint" while Int(64, false) gives
	// "uint64". A function's return type comes last, after its arguments, so a function without
	// arguments shows a single type. An address space is written in front.
	const std::pair<TypeRef, const char*> cases[] = {
		{ f32(), "float" },
		{ f64(), "double" },
		{ new Int(32, true), "int" },
		{ new Int(16, true), "int16" },
		{ new Int(64, false), "uint64" },
		{ new Int(32, false), "uint" },
		{ new String(), "string" },
		{ new CharType(), "char" },
		{ new Bool(), "bool" },
		{ new OpaqueType(), "opaque" },
		{ new Map(i32(), f32()), "map<int, float>" },
		{ new ArrayType(f32(), 100), "array<float, 100>" },
		{ global_array, "__global array<float, 4>" },
		{ new VArrayType(i32()), "varray<int>" },
		{ new Function({}, i32()), "function<int>" },
		{ new Function({ f32(), i32() }, new Bool()), "function<float, int, bool>" },
		{ new VectorType(f32(), 4), "vector<float, 4>" },
		{ new TupleType({ f32(), i32() }), "tuple<float, int>" },
		{ new SumType({ i32(), f32() }), "int | float" },
		{ global_struct, "__global Foo" },
		{ new GenericType("T", 0), "T" },
	};
	for(const auto& c : cases)
		EXPECT_EQ(c.first->toString(), c.second);
}

TEST(Type, OrderAndEquality)
{
	// Same kind without parameters: equal whatever the name or index.
	EXPECT_TRUE(typesEqual(*TypeRef(new GenericType("T", 0)), *TypeRef(new GenericType("U", 3))));
	// Structures compare by name only.
	EXPECT_TRUE(typesEqual(*structure("S", { f32() }), *structure("S", { i32(), i32() })));
	// A name that is a prefix of another sorts first.
	EXPECT_TRUE(structure("A", {})->lessThan(*structure("AB", {})));
	// Unsigned before signed, then by width.
	EXPECT_TRUE(Int(32, false).lessThan(Int(16, true)));
	// Signedness ties here, so the width decides: 16 before 32.
	EXPECT_TRUE(Int(16, true).lessThan(Int(32, true)));
	// A type is not less than an equal one; a strict ordering needs this to treat the two as
	// equivalent.
	EXPECT_FALSE(Int(32, true).lessThan(Int(32, true)));
	// By type id first.
	EXPECT_TRUE(f32()->lessThan(*i32()));
	// Together with the other cases this fixes the order float, double, int, tuple. The tuple's
	// own elements play no part when the kinds differ.
	EXPECT_TRUE(i32()->lessThan(*TypeRef(new TupleType({ f32() }))));
	// Arrays and vectors by length, then element type.
	EXPECT_TRUE(ArrayType(f64(), 2).lessThan(ArrayType(f32(), 3)));
	// Both lengths are 4, so the element types decide, float before double.
	EXPECT_TRUE(VectorType(f32(), 4).lessThan(VectorType(f64(), 4)));
	// Tuples by count, then pairwise.
	EXPECT_TRUE(TupleType({ f64(), f64() }).lessThan(TupleType({ f32(), f32(), f32() })));
	// The counts and the first elements tie, so the second pair decides: double sorts before int.
	EXPECT_TRUE(TupleType({ f32(), f64() }).lessThan(TupleType({ f32(), i32() })));
	// Two separately built tuples with equal elements do not differ, so contents are compared and
	// not addresses.
	EXPECT_FALSE(TupleType({ f32(), i32() }).differsFrom(TupleType({ f32(), i32() })));

	// Two function types differing only in return type: not equal, but they match.
	Function a({ f32() }, i32());
	Function b({ f32() }, f64());
	EXPECT_TRUE(a.differsFrom(b));
	// No generic parameter occurs in either type, so nothing has to be bound for the match to
	// succeed.
	std::vector<TypeRef> mapping;
	EXPECT_TRUE(a.matchTypes(b, mapping));
}

TEST(Type, GenericMatching)
{
	// The generic has index 1 on purpose: bindings are stored at the generic's index, so binding
	// it grows the empty mapping to two entries and leaves entry 0 null.
	ArrayType pattern(new GenericType("T", 1), 3);
	std::vector<TypeRef> mapping;
	EXPECT_TRUE(pattern.matchTypes(ArrayType(f32(), 3), mapping));
	// ASSERT stops the test on a wrong size; the next lines would otherwise index past the end.
	ASSERT_EQ(mapping.size(), 2u);
	EXPECT_TRUE(mapping[0].isNull());
	EXPECT_EQ(mapping[1]->toString(), "float");
	// Index 1 is bound to float now.
	EXPECT_FALSE(GenericType("T", 1).matchTypes(*i32(), mapping));
	// A bound generic accepts an equal type even when it is a different object from the one first
	// bound.
	EXPECT_TRUE(GenericType("T", 1).matchTypes(*f32(), mapping));
	// The length and the kind must agree.
	EXPECT_FALSE(pattern.matchTypes(ArrayType(f32(), 4), mapping));
	// Equal widths are not enough for integers; the signedness must agree as well.
	EXPECT_FALSE(Int(32, true).matchTypes(Int(32, false), mapping));
	// A sum type reports no match even against one with the same element list.
	EXPECT_FALSE(SumType({ f32() }).matchTypes(SumType({ f32() }), mapping));
	// Written out as try and catch because the message is checked too, which EXPECT_THROW cannot
	// do. FAIL() is reached when nothing is thrown.
	try
	{
		Map(i32(), i32()).matchTypes(Map(i32(), i32()), mapping);
		FAIL();
	}
	catch(BaseException& e)
	{
		EXPECT_EQ(e.what(), "Map::matchTypes: unimplemented.");
	}
}

TEST(Type, SizesAndFlags)
{
	// The size of a fixed array does not follow its length: 100 floats would take 400 bytes, yet
	// 24 is expected. The vector below does count its elements, 4 * 4 = 16.
	EXPECT_EQ(ArrayType(f32(), 100).memSize(), 24u);
	EXPECT_EQ(VectorType(f32(), 4).memSize(), 16u);
	// Field sizes are simply added, 4 + 8 = 12, with no padding to align the double.
	EXPECT_EQ(structure("S", { f32(), f64() })->memSize(), 12u);
	EXPECT_EQ(Int(16, true).memSize(), 2u);
	EXPECT_EQ(TupleType({ f32(), i32() }).memSize(), 8u);

	// A tuple has a destructor even when its elements are plain floats, whereas a structure has
	// one here only when a field needs it, as the string does.
	EXPECT_TRUE(TupleType({ f32(), f32() }).hasDestructor());
	EXPECT_FALSE(structure("S", { f32(), f32() })->hasDestructor());
	EXPECT_TRUE(structure("S", { f32(), new String() })->hasDestructor());
	// The string elements do not give a fixed array a destructor, unlike the string field of the
	// structure above.
	EXPECT_FALSE(ArrayType(new String(), 2).hasDestructor());

	EXPECT_FALSE(ArrayType(f32(), 2).passByValue());
	EXPECT_TRUE(VArrayType(f32()).passByValue());
	EXPECT_TRUE(TupleType({ f32() }).OpenCLPassByPointer());
	EXPECT_FALSE(ArrayType(f32(), 2).OpenCLPassByPointer());
	EXPECT_TRUE(String().isRefCounted());
	EXPECT_FALSE(VectorType(f32(), 4).isRefCounted());
	EXPECT_TRUE(VectorType(f32(), 4).usesGeneratedEquality());
	EXPECT_FALSE(Int().usesGeneratedEquality());
}

TEST(Type, ContainsType)
{
	// The text form is array<varray<int>, 2>, so the int is found two levels down.
	TypeRef nested = new ArrayType(new VArrayType(i32()), 2);
	EXPECT_TRUE(nested->containsType(*i32()));
	// The argument is a separate temporary, so the search compares by equality and not by address.
	EXPECT_TRUE(nested->containsType(VArrayType(i32())));
	EXPECT_FALSE(nested->containsType(*f32()));
	EXPECT_FALSE(nested->containsType(*nested)); // not itself
	EXPECT_TRUE(TupleType({ f32(), structure("S", { f64() }) }).containsType(*f64()));
	// The search does not report a vector's element type, in contrast to arrays, varrays, tuples
	// and structures.
	EXPECT_FALSE(VectorType(f32(), 4).containsType(*f32()));
}

TEST(Type, ContainedTypesWithDestructors)
{
	// The type asked is not itself listed, but its varray's element type is, even a plain float.
	// Duplicates collapse: two varray<int> elements give "int; varray<int>" once. A fixed array
	// adds nothing, in line with its hasDestructor result.
	const std::pair<TypeRef, const char*> cases[] = {
		{ new VArrayType(f32()), "float" },
		{ new VArrayType(new VArrayType(new String())), "string; varray<string>" },
		{ structure("S", { f32(), f32() }), "" },
		{ structure("S", { new String(), f32() }), "string" },
		{ new TupleType({ f32(), new TupleType({ new String() }) }), "string; tuple<string>" },
		{ new TupleType({ new VArrayType(i32()), new VArrayType(i32()) }), "int; varray<int>" },
		{ new ArrayType(new String(), 2), "" },
		{ f32(), "" },
	};
	for(const auto& c : cases)
	{
		// A new set per row keeps the types of one case out of the next.
		TypeSet types;
		c.first->getContainedTypesWithDestructors(types);
		std::string texts;
		for(const TypeRef& t : types)
			texts += (texts.empty() ? "" : "; ") + t->toString();
		EXPECT_EQ(texts, c.second) << c.first->toString();
	}
}

TEST(Type, InvalidValues)
{
	// The reference must stay in scope while iv is used, since checkedCast returns a pointer that
	// does not share ownership.
	ValueRef v = Int(32, false).getInvalidValue();
	IntValue* iv = checkedCast<IntValue>(v);
	EXPECT_EQ(iv->value, 0);
	EXPECT_TRUE(iv->is_signed);

	ValueRef f = Float().getInvalidValue();
	uint32_t bits;
	// NaN compares unequal to itself, so the bits are compared instead of the floats. memcpy reads
	// them without breaking the aliasing rules.
	std::memcpy(&bits, &checkedCast<FloatValue>(f)->value, 4);
	EXPECT_EQ(bits, 0x7FC00000u);
	// The temporary reference lives until the end of the full expression, long enough for the
	// value to be read.
	EXPECT_TRUE(std::isnan(checkedCast<DoubleValue>(Double().getInvalidValue())->value));
	// Bool has no invalid value and returns a null reference, which a caller has to check before
	// using it.
	EXPECT_TRUE(Bool().getInvalidValue().isNull());
}

TEST(Type, StructureDefinitionString)
{
	StructureType vec2("vec2", { f32(), f32() }, { "x", "y" });
	// The address space is set to show that it does not appear in the definition text.
	vec2.address_space = "__global";
	EXPECT_EQ(vec2.definitionString(), "struct vec2\n{\n\tfloat x,\n\tfloat y\n}\n");
	// Commas stand between fields, so a single field has none and an empty structure is just its
	// braces.
	EXPECT_EQ(StructureType("One", { i32() }, { "a" }).definitionString(), "struct One\n{\n\tint a\n}\n");
	EXPECT_EQ(StructureType("None", {}, {}).definitionString(), "struct None\n{\n}\n");
}

TEST(Type, FunctionSignatures)
{
	EXPECT_EQ(FunctionSignature("pow", { f32(), f32() }).toString(), "pow(float, float)");
	EXPECT_EQ(FunctionSignature("floatNaN", {}).toString(), "floatNaN()");
	// The name is compared first: "a" with two parameters still precedes "b" with none. Then come
	// the parameter count and, last, the parameter types.
	EXPECT_TRUE(FunctionSignature("a", { f32(), f32() }) < FunctionSignature("b", {}));
	EXPECT_TRUE(FunctionSignature("a", {}) < FunctionSignature("a", { f32() }));
	EXPECT_TRUE(FunctionSignature("a", { f32() }) < FunctionSignature("a", { i32() }));
	// Structures compare by name, so the two signatures tie although their fields differ.
	EXPECT_FALSE(FunctionSignature("a", { structure("S", {}) }) < FunctionSignature("a", { structure("S", { f32() }) }));
}

TEST(Type, OpenCLTypeNames)
{
	EmitOpenCLCodeParams params;
	TypeRef global_array = new ArrayType(f32(), 4);
	global_array->address_space = "__global";
	TypeRef global_struct = structure("Foo", {});
	global_struct->address_space = "__global";
	TypeRef const_float = f32();
	const_float->address_space = "__constant";

	// An array without an address space becomes a __constant pointer, while a varray gets no
	// qualifier. A structure yields its bare name even when it is __global, and a name that is an
	// OpenCL C word gets a suffix. A sum type yields an empty string.
	const std::pair<TypeRef, const char*> cases[] = {
		{ new Int(64, false), "ulong" },
		{ new Int(16, true), "short" },
		{ new Int(32, false), "uint" },
		{ f32(), "float" },
		{ const_float, "__constant float" },
		{ new ArrayType(f32(), 4), "__constant float*" },
		{ global_array, "__global float*" },
		{ new VArrayType(i32()), "int*" },
		{ new VectorType(f32(), 4), "float4" },
		{ global_struct, "Foo" },
		{ structure("float", {}), "float_MODIFIED_" },
		{ new TupleType({ f32(), i32() }), "tuple_float__int_" },
		{ new OpaqueType(), "const void*" },
		{ new SumType({ f32() }), "" },
		{ new GenericType("T", 0), "T" },
	};
	for(const auto& c : cases)
		EXPECT_EQ(c.first->OpenCLCType(params), c.second) << c.first->toString();

	const std::pair<TypeRef, const char*> failures[] = {
		{ new Int(8, true), "No OpenCL type for int with num bits=8" },
		{ new Function({}, i32()), "Function (closure) types not supported for OpenCL C emission" },
	};
	for(const auto& c : failures)
	{
		try
		{
			c.first->OpenCLCType(params);
			// Unlike FAIL(), ADD_FAILURE() does not return, so the remaining rows still run.
			ADD_FAILURE() << c.second;
		}
		catch(BaseException& e)
		{
			EXPECT_EQ(e.what(), c.second);
		}
	}
}

TEST(Type, OpenCLNameMapping)
{
	EmitOpenCLCodeParams params;
	// Adding or removing a reserved word fails this count, so it has to be updated along with the
	// list.
	EXPECT_EQ(params.reserved_words.size(), 126u);
	for(const char* name : { "float", "float4", "global", "double16", "if" })
		EXPECT_EQ(mapOpenCLCVarName(params.reserved_words, name), std::string(name) + "_MODIFIED_");
	// Only whole words with the same case are replaced, so "float5" and "Float" pass through
	// unchanged.
	for(const char* name : { "uint", "bool", "float5", "Float", "x" })
		EXPECT_EQ(mapOpenCLCVarName(params.reserved_words, name), name);
	EXPECT_EQ(makeSafeIdentifier("varray<float>"), "varray_float_");
	// Each character that cannot stand in an identifier becomes its own underscore, so the comma
	// and the space give two in a row.
	EXPECT_EQ(makeSafeIdentifier("tuple<float, int>"), "tuple_float__int_");
}

TEST(Type, OpenCLStructureAndTupleDefinitions)
{
	EmitOpenCLCodeParams params;
	StructureType vec2("vec2", { f32(), f32() }, { "x", "y" });
	EXPECT_EQ(vec2.getOpenCLCDefinition(params), "typedef struct vec2\n{\n\tfloat x;\n\tfloat y;\n} vec2;\n\n");
	// The function name is the signature text made into an identifier: vec2(float, float) becomes
	// vec2_float__float_. The parameter types in it keep constructors with different fields apart.
	EXPECT_EQ(vec2.getOpenCLCConstructor(params, false), "vec2 vec2_float__float_(float x, float y) { vec2 s_; s_.x = x; s_.y = y; return s_; }\n\n");
	vec2.address_space = "__global";
	// With the flag set, a comment line comes first; its 33 characters, newline included, are cut
	// out for the comparison.
	EXPECT_EQ(vec2.getOpenCLCConstructor(params, true).substr(0, 33), "// Constructor for __global vec2\n");

	TypeRef inner = structure("Inner", { f32() });
	StructureType outer("Outer", { inner, i32() }, { "in", "n" });
	// A structure field is passed by pointer and dereferenced when stored, while the int is passed
	// and stored by value.
	EXPECT_EQ(outer.getOpenCLCConstructor(params, false),
		"Outer Outer_Inner__int_(const Inner* const  in, int n) { Outer s_; s_.in = *in; s_.n = n; return s_; }\n\n");

	StructureType reserved("float", { i32() }, { "a" });
	EXPECT_EQ(reserved.getOpenCLCDefinition(params), "typedef struct float_MODIFIED_\n{\n\tint a;\n} float_MODIFIED_;\n\n");
	// The type needs the suffixed name, but the function does not: its parameter types already
	// turn "float" into float_int_.
	EXPECT_EQ(reserved.getOpenCLCConstructor(params, false), "float_MODIFIED_ float_int_(int a) { float_MODIFIED_ s_; s_.a = a; return s_; }\n\n");

	StructureType empty("E", {}, {});
	EXPECT_EQ(empty.getOpenCLCConstructor(params, false), "E E__() { E s_; return s_; }\n\n");

	TupleType tuple({ f32(), i32() });
	// Tuple elements have no names, so they become field_0, field_1 and so on by position.
	EXPECT_EQ(tuple.getOpenCLCDefinition(params, false), "typedef struct\n{\n\tfloat field_0;\n\tint field_1;\n} tuple_float__int_;\n\n");
	EXPECT_EQ(tuple.getOpenCLCDefinition(params, true).substr(0, 41), "// Definition of tuple tuple<float, int>\n");
	EXPECT_EQ(tuple.getOpenCLCConstructor(params, false),
		"tuple_float__int_ tuple_float__int__cnstr(float field_0, int field_1) { tuple_float__int_ s_; s_.field_0 = field_0; s_.field_1 = field_1; return s_; }\n\n");

	// The same pointer rule holds for a structure inside a tuple, and the constructor is named
	// after the tuple type with _cnstr appended.
	TupleType with_struct({ inner });
	EXPECT_EQ(with_struct.getOpenCLCConstructor(params, false),
		"tuple_Inner_ tuple_Inner__cnstr(const Inner* const  field_0) { tuple_Inner_ s_; s_.field_0 = *field_0; return s_; }\n\n");
	// A function element has no OpenCL type, so its exception comes out through the tuple's
	// definition.
	EXPECT_THROW(TupleType({ new Function({}, i32()) }).getOpenCLCDefinition(params, false), BaseException);
}
