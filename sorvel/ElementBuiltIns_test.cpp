/*
 * Compiles small source programs in fresh virtual machines and compares types, values, error texts
 * and generated OpenCL with what is expected. makeArgs prepares the settings for each program, and
 * a test then adjusts flags before it builds its VirtualMachine. Load failures are caught through
 * loadError and run-time failures through messageOfCall, while successful calls go through
 * interpret or a native function pointer. The table test builds each program twice, natively and
 * for the interpreter, and uses the interpreter's result as the reference for the machine code.
 */
#include "sorvel/VirtualMachine.h"

#include "sorvel/BaseException.h"
#include "sorvel/BuiltInFunctionImpl.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/Interpreter.h"
#include "sorvel/ProgramTestUtils.h"
#include "sorvel/Value.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>

using namespace Sorvel;

// The element built-ins (elem, eN, inBounds, update): how calls find them, what they compute
// in the interpreter and in machine code, and their errors.

namespace
{

class ElementBuiltInsTest : public ::testing::Test
{
protected:
	// Runs once before the first test of the suite, so that initialisation is done before any test
	// constructs a VirtualMachine.
	static void SetUpTestSuite() { VirtualMachine::init(); }
};

const TypeRef i32 = new Int(32, true);
const TypeRef i64 = new Int(64, true);
const TypeRef f32 = new Float();

// native selects whether machine code is built; tests that only interpret pass false. Callers
// whose source indexes with an unproven parameter must still set allow_unsafe_operations
// themselves before building the machine.
VMArgs makeArgs(const std::string& source, const std::vector<FunctionSignature>& entry_points, bool native)
{
	VMArgs args;
	args.build_llvm_code = native;
	args.source_buffers.push_back(new SourceBuffer("buf", source));
	args.entry_point_sigs = entry_points;
	// With folding on, a call with constant arguments could be replaced by its value before the
	// built-in under test is exercised.
	args.do_constant_folding = false;
	args.source_buffers[0]->shipped_with_program = true; // unproven indices are taken as written with allow_unsafe_operations
	return args;
}

// Needs neither entry points nor machine code, since the errors it collects arise while the source
// is loaded.
std::string loadError(const std::string& source)
{
	return loadErrorOf(makeArgs(source, {}, false));
}

ValueRef interpret(const VirtualMachine& vm, const FunctionSignature& sig, const std::vector<ValueRef>& args)
{
	return interpretFunction(vm, sig, args);
}

// A call that succeeds yields "(no error)", so a missing failure shows up as a readable mismatch
// instead of passing unnoticed.
std::string messageOfCall(const VirtualMachine& vm, const FunctionSignature& sig, const std::vector<ValueRef>& args)
{
	try
	{
		interpret(vm, sig, args);
	}
	catch(BaseException& e)
	{
		return e.what();
	}
	return "(no error)";
}

// The value does not record whether the parameter is int32 or int64; the tests pass it for both,
// and the signature decides which function is meant.
ValueRef intValue(int64_t x) { return new IntValue(x, true); }

// Returns the concrete array type rather than ValueRef so that tests can reuse its elements to
// build varray and vector values with the same contents.
Reference<ArrayValue> floatArray(const std::vector<float>& xs)
{
	Reference<ArrayValue> a = new ArrayValue();
	for(float x : xs)
		a->elements.push_back(new FloatValue(x));
	return a;
}

float floatOf(const ValueRef& v) { return checkedCast<FloatValue>(v)->value; }

} // namespace

// Each row is compiled on its own, so a failure points to one form through SCOPED_TRACE. Nothing
// is executed; only the type of the resolved call is checked.
TEST_F(ElementBuiltInsTest, CatalogueRowsGiveTheirResultTypes)
{
	const TypeRef a4 = new ArrayType(f32, 4), v3 = new VectorType(f32, 3), v4 = new VectorType(f32, 4);
	struct Row { const char* what; const char* source; std::vector<TypeRef> params; const char* result_type; };
	const Row rows[] = {
		{ "elem(array, int)", "def f(array<float, 4> a, int32 i) float : elem(a, i)\n", { a4, i32 }, "float" },
		{ "elem(array, int64)", "def f(array<int32, 4> a, int64 i) int32 : elem(a, i)\n", { new ArrayType(i32, 4), i64 }, "int" },
		{ "elem(varray, int)", "def f(varray<float> a, int64 i) float : elem(a, i)\n", { new VArrayType(f32), i64 }, "float" },
		{ "inBounds(array, int)", "def f(array<float, 4> a, int32 i) bool : inBounds(a, i)\n", { a4, i32 }, "bool" },
		{ "inBounds(vector, int)", "def f(vector<float, 4> a, int32 i) bool : inBounds(a, i)\n", { v4, i32 }, "bool" },
		{ "elem(vector, int)", "def f(vector<double, 2> a, int32 i) double : elem(a, i)\n", { new VectorType(new Double(), 2), i32 }, "double" },
		{ "elem(tuple, constant)", "def f(tuple<float, int32> a) int32 : elem(a, 1)\n", { new TupleType({ f32, i32 }) }, "int" },
		{ "gather", "def f(array<float, 4> a, vector<int32, 2> i) vector<float, 2> : elem(a, i)\n", { a4, new VectorType(i32, 2) }, "vector<float, 2>" },
		{ "update", "def f(array<float, 4> a, int32 i) array<float, 4> : update(a, i, 2.0f)\n", { a4, i32 }, "array<float, 4>" },
		{ "eN", "def f(vector<float, 3> v) float : e2(v)\n", { v3 }, "float" },
	};
	for(const Row& row : rows)
	{
		SCOPED_TRACE(row.what);
		// The parameter types must match those in the row's source exactly, because this signature
		// serves both as entry point and as lookup key.
		const FunctionSignature sig("f", row.params);
		VMArgs args = makeArgs(row.source, { sig }, false);
		// The indices are plain parameters with nothing proving them in range, so loading these
		// rows depends on this flag.
		args.allow_unsafe_operations = true;
		VirtualMachine vm(args);
		const FunctionDefinitionRef f = vm.findMatchingFunction(sig);
		ASSERT_TRUE(f.nonNull());
		// The body is the built-in call itself, so this is the type the call resolved to, not the
		// return type written in the source.
		const TypeRef rt = f->body->type();
		ASSERT_TRUE(rt.nonNull());
		// Only the start of the type's text is compared, so anything that follows the expected
		// name is accepted.
		EXPECT_EQ(rt->toString().substr(0, std::strlen(row.result_type)), row.result_type);
	}
}

TEST_F(ElementBuiltInsTest, CatalogueErrorsAndFallThrough)
{
	struct Row { const char* what; const char* source; const char* message; };
	// Two outcomes are covered. A built-in that recognises the name but rejects the arguments
	// gives its own message, while a call that none recognises ends in the general "Failed to find
	// function". For a 3-vector the valid names are e0 to e2, so e3 is the first one refused. The
	// N in e99999999999 does not fit in 32 bits and must still be reported as too large instead of
	// wrapping to a small index.
	const Row rows[] = {
		{ "update with a wrong element type", "def f(array<float, 4> a, int32 i) array<float, 4> : update(a, i, 2.0)\n", "Invalid argument types for update." },
		{ "eN of two arguments", "def f(vector<float, 3> v) float : e1(v, v)\n",
			"eN() functions must take one argument.  (While trying to find function e1(vector<float, 3>, vector<float, 3>))" },
		{ "eN beyond the vector", "def f(vector<float, 3> v) float : e3(v)\n", "eN function has N >= vector size." },
		{ "eN with a huge N", "def f(vector<float, 3> v) float : e99999999999(v)\n", "eN function has N >= vector size." },
		{ "tuple index out of range", "def f(tuple<float, int32> a) int32 : elem(a, 2)\n", "Second argument to tuple elem() function is out of range." },
		{ "tuple index not constant", "def f(tuple<float, int32> a, int32 i) int32 : elem(a, i)\n", "Second arg to elem(tuple, i) must be constant" },
		{ "eN of a float falls through", "def f(float x) float : e1(x)\n", "Failed to find function 'e1(float)'." },
		{ "e1x is no eN name", "def f(vector<float, 3> v) float : e1x(v)\n", "Failed to find function 'e1x(vector<float, 3>)'." },
		{ "elem of a float index", "def f(array<float, 4> a) float : elem(a, 1.5f)\n", "Failed to find function 'elem(array<float, 4>, float)'." },
		{ "inBounds of a varray", "def f(varray<float> a, int32 i) bool : inBounds(a, i)\n", "Failed to find function 'inBounds(varray<float>, int)'." },
		{ "update of a vector", "def f(vector<float, 4> a, int32 i) vector<float, 4> : update(a, i, 2.0f)\n",
			"Failed to find function 'update(vector<float, 4>, int, float)'." },
	};
	for(const Row& row : rows)
	{
		SCOPED_TRACE(row.what);
		const std::string message = loadError(row.source);
		// Compares only as many characters as the row lists, so text after the expected message
		// does not matter.
		EXPECT_EQ(message.substr(0, std::strlen(row.message)), row.message);
	}
}

TEST_F(ElementBuiltInsTest, CachedDefinitionsOncePerCallOnesPerCall)
{
	// f calls the array elem twice with the same argument types and the tuple elem twice with the
	// same index; g calls e1 twice. The repeats are what the counts below rely on.
	const std::string src =
		"def f(array<float, 4> a, int32 i, tuple<float, int32> t) float : elem(a, i) + elem(a, i + 1) + elem(t, 0) + elem(t, 0)\n"
		"def g(vector<float, 3> v) float : e1(v) * e1(v)\n";
	VMArgs args = makeArgs(src, { FunctionSignature("f", { new ArrayType(f32, 4), i32, new TupleType({ f32, i32 }) }),
		FunctionSignature("g", { new VectorType(f32, 3) }) }, false);
	args.allow_unsafe_operations = true;
	VirtualMachine vm(args);
	const Linker& linker = vm.getLinker();
	// The lookup has to return the definition made while loading: a fresh one would not show the
	// two uses from f.
	const FunctionDefinitionRef elem = linker.findMatchingFunction(FunctionSignature("elem", { new ArrayType(f32, 4), i32 }));
	ASSERT_TRUE(elem.nonNull());
	EXPECT_EQ(elem->num_uses, 2);
	// Tuple calls get a definition each, even for the same index 0. The result type of a tuple
	// elem depends on its constant index, which argument types alone cannot tell apart.
	EXPECT_EQ(linker.tuple_elem_functions.size(), 2u);
	const FunctionDefinitionRef e1 = linker.findMatchingFunction(FunctionSignature("e1", { new VectorType(f32, 3) }));
	ASSERT_TRUE(e1.nonNull());
	EXPECT_EQ(e1->num_uses, 2);
}

// Shows that the interpreter checks indices on its own: the programs load although no index is
// proven, and a bad one fails only when the call runs. Each container kind has its own text, while
// update and gather share one.
TEST_F(ElementBuiltInsTest, InterpreterFailuresHaveTheirTexts)
{
	const std::string src =
		"def a(array<float, 3> x, int64 i) float : elem(x, i)\n"
		"def va(varray<float> x, int64 i) float : elem(x, i)\n"
		"def v(vector<float, 3> x, int64 i) float : elem(x, i)\n"
		"def g(array<float, 3> x, vector<int64, 2> i) vector<float, 2> : elem(x, i)\n"
		"def u(array<float, 3> x, int64 i) array<float, 3> : update(x, i, 9.0f)\n";
	const TypeRef arr = new ArrayType(f32, 3);
	const TypeRef vec = new VectorType(f32, 3);
	VMArgs args = makeArgs(src, { FunctionSignature("a", { arr, i64 }), FunctionSignature("va", { new VArrayType(f32), i64 }), FunctionSignature("v", { vec, i64 }),
		FunctionSignature("g", { arr, new VectorType(i64, 2) }), FunctionSignature("u", { arr, i64 }) }, false);
	args.allow_unsafe_operations = true;
	VirtualMachine vm(args);
	Reference<ArrayValue> x = floatArray({ 1.f, 2.f, 3.f });
	Reference<VArrayValue> vx = new VArrayValue();
	// The varray and the vector are filled from the same three elements, so the one array serves
	// as data for all container kinds.
	vx->elements = x->elements;
	Reference<VectorValue> vv = new VectorValue(x->elements);

	// The two values next to the valid range 0 to 2, one on each side.
	for(int64_t i : { (int64_t)-1, (int64_t)3 })
	{
		SCOPED_TRACE(i);
		EXPECT_EQ(messageOfCall(vm, FunctionSignature("a", { arr, i64 }), { x, intValue(i) }), "Array index out of bounds");
		EXPECT_EQ(messageOfCall(vm, FunctionSignature("va", { new VArrayType(f32), i64 }), { vx, intValue(i) }), "VArray index out of bounds");
		EXPECT_EQ(messageOfCall(vm, FunctionSignature("v", { vec, i64 }), { vv, intValue(i) }), "Vector index out of bounds");
		EXPECT_EQ(messageOfCall(vm, FunctionSignature("u", { arr, i64 }), { x, intValue(i) }), "Index out of bounds");
		// The first lane holds the valid index 0, so the error has to come from the second; a
		// gather must check each lane.
		EXPECT_EQ(messageOfCall(vm, FunctionSignature("g", { arr, new VectorType(i64, 2) }), { x, new VectorValue({ intValue(0), intValue(i) }) }),
			"Index out of bounds");
	}
	// Index 2 is the last valid one, which rules out a check that refuses too much.
	EXPECT_EQ(floatOf(interpret(vm, FunctionSignature("va", { new VArrayType(f32), i64 }), { vx, intValue(2) })), 3.f);

	// update leaves its argument as it was.
	const ValueRef updated = interpret(vm, FunctionSignature("u", { arr, i64 }), { x, intValue(1) });
	EXPECT_EQ(updated->toString(), "array[1.f, 9.f, 3.f]");
	EXPECT_EQ(x->toString(), "array[1.f, 2.f, 3.f]");
	// A gather repeats elements for repeated indices.
	EXPECT_EQ(interpret(vm, FunctionSignature("g", { arr, new VectorType(i64, 2) }), { x, new VectorValue({ intValue(2), intValue(2) }) })->toString(),
		"vector[3.f, 3.f]");
}

namespace
{

// GCC and Clang vector types of four 32-bit lanes. The native functions take and return vectors by
// value, so the casts below need a C++ type that is passed the same way.
typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));
// Must keep the field order and layout of S in TABLE_SOURCE, because native code reads and writes
// these objects through pointers.
struct S { float a; int32_t b; };

// One source serves both pairs of machines; the entry point signatures pick which functions a
// machine is asked for. us stores S(x, 5), so the replaced element has b equal to 5 whatever it
// held before.
const char* const TABLE_SOURCE =
	"struct S { float a, int32 b }\n"
	"def ea(array<float, 4> a, int32 i) float : elem(a, i)\n"
	"def ea64(array<float, 4> a, int64 i) float : elem(a, i)\n"
	"def ev(vector<float, 4> v, int32 i) float : elem(v, i)\n"
	"def e2v(vector<float, 4> v) float : e2(v)\n"
	"def ba(array<float, 4> a, int32 i) bool : inBounds(a, i)\n"
	"def ba64(array<float, 4> a, int64 i) bool : inBounds(a, i)\n"
	"def bv(vector<float, 4> v, int32 i) bool : inBounds(v, i)\n"
	"def gather(array<float, 4> a, vector<int32, 4> i) vector<float, 4> : elem(a, i)\n"
	"def upd(array<float, 4> a, int32 i) array<float, 4> : update(a, i, 7.0f)\n"
	"def es(array<S, 3> a, int32 i) S : elem(a, i)\n"
	"def us(array<S, 3> a, int32 i, float x) array<S, 3> : update(a, i, S(x, 5))\n"
	"def tup(tuple<float, int32> t) int32 : elem(t, 1)\n";

// Fields are pushed in the order a, b to match the structure type. With n = 1 it also wraps a
// single native result for comparison.
Reference<ArrayValue> structArray(const S* xs, size_t n)
{
	Reference<ArrayValue> a = new ArrayValue();
	for(size_t i = 0; i < n; ++i)
		a->elements.push_back(new StructureValue({ new FloatValue(xs[i].a), intValue(xs[i].b) }));
	return a;
}

} // namespace

// Native results are converted to interpreter values and compared through toString where they are
// aggregates, and directly where they are scalars. Exact float equality is right here because
// elements are only copied, never computed.
TEST_F(ElementBuiltInsTest, InterpreterAndMachineCodeAgreeOnTables)
{
	const TypeRef a4 = new ArrayType(f32, 4), v4 = new VectorType(f32, 4), vi4 = new VectorType(i32, 4);
	const FunctionSignature ea("ea", { a4, i32 }), ea64("ea64", { a4, i64 }), ev("ev", { v4, i32 }), e2v("e2v", { v4 }), ba("ba", { a4, i32 }),
		ba64("ba64", { a4, i64 }), bv("bv", { v4, i32 }), gather("gather", { a4, vi4 }), upd("upd", { a4, i32 }), tup("tup", { new TupleType({ f32, i32 }) });
	VMArgs args = makeArgs(TABLE_SOURCE, { ea, ea64, ev, e2v, ba, ba64, bv, gather, upd, tup }, true);
	args.allow_unsafe_operations = true;
	// Copied after allow_unsafe_operations was set, so both machines share every setting except
	// whether machine code is built.
	VMArgs interp_args = args;
	interp_args.build_llvm_code = false;
	VirtualMachine vm(args), interpreted(interp_args);
	// Name, field types and field names repeat the declaration in the source, so that the
	// signatures below match es and us.
	const TypeRef st = new StructureType("S", { f32, i32 }, { "a", "b" });
	const FunctionSignature es("es", { new ArrayType(st, 3), i32 }), us("us", { new ArrayType(st, 3), i32, f32 });
	VMArgs s_args = makeArgs(TABLE_SOURCE, { es, us }, true);
	s_args.allow_unsafe_operations = true;
	VMArgs s_interp_args = s_args;
	s_interp_args.build_llvm_code = false;
	VirtualMachine vm_s(s_args), interpreted_s(s_interp_args);

	// The same four numbers in three forms: memory for native array parameters, a vector register
	// value for native vector parameters, and interpreter values.
	float a[4] = { 1.5f, -2.f, 8.f, 0.25f };
	const Float4 v = { 1.5f, -2.f, 8.f, 0.25f };
	const Reference<ArrayValue> av = floatArray({ 1.5f, -2.f, 8.f, 0.25f });
	const ValueRef vv = new VectorValue(av->elements);

	// Stays within 0 to 3, since unproven indices are used unchecked by native code here. Indices
	// outside the range are tried on inBounds only.
	for(int32_t i = 0; i < 4; ++i)
	{
		SCOPED_TRACE(i);
		EXPECT_EQ(((float(*)(float*, int32_t))vm.getNativeFunctionPointer(ea))(a, i), floatOf(interpret(interpreted, ea, { av, intValue(i) })));
		EXPECT_EQ(((float(*)(float*, int64_t))vm.getNativeFunctionPointer(ea64))(a, i), floatOf(interpret(interpreted, ea64, { av, intValue(i) })));
		EXPECT_EQ(((float(*)(Float4, int32_t))vm.getNativeFunctionPointer(ev))(v, i), floatOf(interpret(interpreted, ev, { vv, intValue(i) })));

		// A native function returning an array writes it through an extra first pointer, so the
		// caller supplies the storage.
		float out[4];
		((void(*)(float*, float*, int32_t))vm.getNativeFunctionPointer(upd))(out, a, i);
		Reference<ArrayValue> native_out = floatArray({ out[0], out[1], out[2], out[3] });
		EXPECT_EQ(native_out->toString(), interpret(interpreted, upd, { av, intValue(i) })->toString());
	}
	EXPECT_EQ(a[0], 1.5f); // update copies
	EXPECT_EQ(((float(*)(Float4))vm.getNativeFunctionPointer(e2v))(v), 8.f);
	EXPECT_EQ(floatOf(interpret(interpreted, e2v, { vv })), 8.f);

	// Covers both ends of the valid range, the values just outside it and the 32-bit extremes. All
	// of them fit in int32, so the casts below change nothing.
	for(int64_t i : { (int64_t)-1, (int64_t)0, (int64_t)3, (int64_t)4, (int64_t)INT32_MIN, (int64_t)INT32_MAX })
	{
		SCOPED_TRACE(i);
		// The interpreter is checked against the plain range test first; only then is its answer
		// used to judge the native functions.
		const bool expected = checkedCast<BoolValue>(interpret(interpreted, ba, { av, intValue(i) }))->value;
		EXPECT_EQ(expected, i >= 0 && i < 4);
		EXPECT_EQ(((bool(*)(float*, int32_t))vm.getNativeFunctionPointer(ba))(a, (int32_t)i), expected);
		EXPECT_EQ(((bool(*)(Float4, int32_t))vm.getNativeFunctionPointer(bv))(v, (int32_t)i), expected);
		EXPECT_EQ(checkedCast<BoolValue>(interpret(interpreted, bv, { vv, intValue(i) }))->value, expected);
	}
	// A 64-bit index is compared in 64 bits: 2^32 + 1 is not index 1.
	for(int64_t i : { (int64_t)-1, (int64_t)2, (int64_t)4, ((int64_t)1 << 32) + 1, INT64_MIN, INT64_MAX })
	{
		SCOPED_TRACE(i);
		// INT64_MIN is a second trap of this kind: its low 32 bits are all zero, so a truncated
		// comparison would take it for index 0.
		const bool expected = checkedCast<BoolValue>(interpret(interpreted, ba64, { av, intValue(i) }))->value;
		EXPECT_EQ(((bool(*)(float*, int64_t))vm.getNativeFunctionPointer(ba64))(a, i), expected);
	}

	// Out of order and with 3 repeated, so lanes that are swapped or read in sequence show up. The
	// result should be 0.25, 1.5, 0.25, -2.
	const Int4 idx = { 3, 0, 3, 1 };
	const Float4 g = ((Float4(*)(float*, Int4))vm.getNativeFunctionPointer(gather))(a, idx);
	const ValueRef g_i = interpret(interpreted, gather, { av, new VectorValue({ intValue(3), intValue(0), intValue(3), intValue(1) }) });
	const ValueRef g_native = new VectorValue(floatArray({ g[0], g[1], g[2], g[3] })->elements);
	EXPECT_EQ(g_native->toString(), g_i->toString());

	// Tuples are passed to native code by pointer, and this local struct mirrors tuple<float,
	// int32>. Index 1 must read the integer after the float, giving -17.
	struct { float x; int32_t n; } t = { 2.5f, -17 };
	EXPECT_EQ(((int32_t(*)(void*))vm.getNativeFunctionPointer(tup))(&t), -17);
	EXPECT_EQ(checkedCast<IntValue>(interpret(interpreted, tup, { new TupleValue({ new FloatValue(2.5f), intValue(-17) }) }))->value, -17);

	// Structure elements: read into the result slot, and written into their slot by update.
	const S structs[3] = { { 1.f, 10 }, { 2.f, 20 }, { 3.f, 30 } };
	const Reference<ArrayValue> structs_v = structArray(structs, 3);
	for(int32_t i = 0; i < 3; ++i)
	{
		SCOPED_TRACE(i);
		// Structures come back through a leading result pointer, like arrays. The zeros differ
		// from every element in the table, so a result that was never written is noticed.
		S got = { 0, 0 };
		((void(*)(S*, const S*, int32_t))vm_s.getNativeFunctionPointer(es))(&got, structs, i);
		EXPECT_EQ(structArray(&got, 1)->elements[0]->toString(), interpret(interpreted_s, es, { structs_v, intValue(i) })->toString());

		S out[3];
		// Fills the output with a pattern first, so an element that update fails to copy differs
		// from the expected text instead of matching by chance.
		std::memset(out, 0xAB, sizeof(out));
		((void(*)(S*, const S*, int32_t, float))vm_s.getNativeFunctionPointer(us))(out, structs, i, -4.f);
		// For i = 1 the expected array is {1, 10}, {-4, 5}, {3, 30}: the chosen slot is replaced
		// whole and its neighbours are copied.
		EXPECT_EQ(structArray(out, 3)->toString(), interpret(interpreted_s, us, { structs_v, intValue(i), new FloatValue(-4.f) })->toString());
	}
}

// Only the generated text is checked; nothing is run on a device. allow_unsafe_operations is not
// set here: inBounds guards elem(a, i), and the other indices are constants within range.
TEST_F(ElementBuiltInsTest, OpenCLFormsFromSource)
{
	const TypeRef a4 = new ArrayType(f32, 4), v4 = new VectorType(f32, 4), tf = new TupleType({ f32, i32 });
	const FunctionSignature f("f", { a4, v4, tf, i32 });
	VMArgs args = makeArgs("def f(array<float, 4> a, vector<float, 4> v, tuple<float, int32> t, int32 i) float :\n"
		"  if inBounds(a, i) then elem(a, i) + elem(v, 2) + e3(v) + elem(t, 0) else elem(a, 1)\n", { f }, false);
	args.opencl_target = true;
	// Comments in the output could contain text that the searches below would take for code.
	args.emit_comments = false;
	const std::string code = VirtualMachine(args).buildOpenCLCode({}).code_text;
	// Searching starts at the last occurrence of the generated function name, so earlier text
	// cannot satisfy the checks. If the name is absent, rfind returns npos and substr throws,
	// which fails the test.
	const std::string body = code.substr(code.rfind("f_array_float__4___vector_float__4___tuple_float__int___int_"));
	EXPECT_NE(body.find("((i >= 0) && (i < 4))"), std::string::npos) << body;
	EXPECT_NE(body.find("a[i]"), std::string::npos) << body;
	// A constant vector index and an eN call both become OpenCL component names: elem(v, 2) gives
	// s2 and e3(v) gives s3.
	EXPECT_NE(body.find("v.s2"), std::string::npos) << body;
	EXPECT_NE(body.find("v.s3"), std::string::npos) << body;
	// The arrow shows that the tuple parameter arrives as a pointer, with its elements as numbered
	// fields.
	EXPECT_NE(body.find("t->field_0"), std::string::npos) << body;
	EXPECT_NE(body.find("a[1]"), std::string::npos) << body;
}
