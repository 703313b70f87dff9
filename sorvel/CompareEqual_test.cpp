/*
 * Checks == and != on composite values in the interpreter and in machine code against known
 * answers. The random test draws a type, writes two value texts whose equality is known from how
 * they were made, and builds a program from them. The other tests use fixed cases for NaN,
 * pruning, user operators, unhandled types, time bounds and arguments supplied at run time. Heap
 * block counts taken around native calls tell whether the calls freed what they allocated. The
 * generator uses one random stream, so an added or reordered draw changes the cases after it.
 */
#include "sorvel/BuiltInFunctionImpl.h"

#include "sorvel/BaseException.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/HeapObjects.h"
#include "sorvel/ProgramTestUtils.h"
#include "sorvel/Value.h"
#include "sorvel/VirtualMachine.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>

using namespace Sorvel;

// == and != of composite values (strings, arrays, varrays, vectors, structures, tuples and
// their nestings): interpreter, machine code and a reference that knows which values differ.

namespace
{

class CompareEqualTest : public ::testing::Test
{
protected:
	// GoogleTest runs this once, before the first test of the suite.
	static void SetUpTestSuite() { VirtualMachine::init(); }
};

VMArgs argsFor(const std::string& source, const std::vector<FunctionSignature>& entry_points, bool native)
{
	VMArgs args;
	// Off for the programs that are expected to fail while loading, which never get as far as
	// being called.
	args.build_llvm_code = native;
	args.do_constant_folding = false; // values are built and compared at run time
	args.source_buffers.push_back(new SourceBuffer("buf", source));
	args.entry_point_sigs = entry_points;
	return args;
}

// A random type and two value texts of it: equal ones, or ones differing at one place.
class ValueGenerator
{
public:
	// A fixed seed repeats the same cases with the same standard library; another library may map
	// the stream to other numbers, as the distributions are not specified exactly.
	explicit ValueGenerator(uint32_t seed) : rng(seed) {}

	// The caller clears this for each round while num_structs goes on counting, so a structure
	// name is not used again in a later round.
	std::string struct_defs; // the structures the types use

	// The type text of a random type of at most depth levels of nesting.
	struct Node
	{
		// The order matters: once the depth is used up, randomType draws from the first three
		// kinds only, so the kinds without nesting have to stay in front.
		enum Kind { Float, Int, String, Array, VArray, FloatVector, IntVector, Struct, Tuple } kind;
		// Empty for scalars, strings and vectors; a vector's element type is told by its kind.
		std::vector<Node> children; // element type (one) or field types
		std::string name;           // of a structure
		int length = 0;             // of an array or vector
		std::string text;
	};

	Node randomType(int depth)
	{
		Node n;
		const int kinds = depth <= 0 ? 3 : 9;
		n.kind = (Node::Kind)std::uniform_int_distribution<int>(0, kinds - 1)(rng);
		switch(n.kind)
		{
		case Node::Float: n.text = "float"; break;
		case Node::Int: n.text = "int"; break;
		case Node::String: n.text = "string"; break;
		case Node::Array:
			// At least 1, as is the number of fields below, so that a type has a place to change.
			// With none, values() would ask for a number between 0 and -1.
			n.length = pick(1, 3);
			n.children.push_back(randomType(depth - 1));
			n.text = "array<" + n.children[0].text + ", " + std::to_string(n.length) + ">";
			break;
		case Node::VArray:
			n.children.push_back(randomType(depth - 1));
			n.text = "varray<" + n.children[0].text + ">";
			break;
		case Node::FloatVector:
		case Node::IntVector:
			n.length = pick(2, 4);
			n.text = std::string("vector<") + (n.kind == Node::FloatVector ? "float" : "int") + ", " + std::to_string(n.length) + ">";
			break;
		case Node::Struct:
		case Node::Tuple:
		{
			const int m = pick(1, 3);
			for(int i = 0; i < m; ++i)
				n.children.push_back(randomType(depth - 1));
			if(n.kind == Node::Tuple)
			{
				n.text = "tuple<";
				for(int i = 0; i < m; ++i)
					n.text += (i ? ", " : "") + n.children[i].text;
				n.text += ">";
			}
			else
			{
				// The field types have been drawn by now, so inner structures already stand in
				// struct_defs, ahead of the one that uses them.
				n.name = "S" + std::to_string(num_structs++);
				std::string def = "struct " + n.name + " { ";
				for(int i = 0; i < m; ++i)
					def += (i ? ", " : "") + n.children[i].text + " f" + std::to_string(i);
				struct_defs += def + " }\n";
				n.text = n.name;
			}
			break;
		}
		}
		return n;
	}

	// Texts of two values of t: the same value (zeros may take either sign), or, when change
	// is set, values that differ at exactly one randomly chosen place.
	void values(const Node& t, bool change, std::string& a, std::string& b)
	{
		// Places are numbered from 0, so -1 matches none of them and both texts get the same
		// value.
		const int target = change ? pick(0, countPlaces(t) - 1) : -1;
		int place = 0;
		a.clear();
		b.clear();
		write(t, target, place, a, b);
	}

private:
	std::mt19937 rng;
	int num_structs = 0;

	int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

	// Places a change can be made at: scalars, string texts and varray lengths.
	int countPlaces(const Node& t) const
	{
		// Has to agree with the numbering in write(). A count too high could pick a target that is
		// never reached, and the pair would be equal where a difference is expected. For
		// tuple<int, varray<float>> the count is 1 + (2 * 1 + 1) = 4.
		switch(t.kind)
		{
		case Node::Float:
		case Node::Int:
		case Node::String: return 1;
		case Node::FloatVector:
		case Node::IntVector: return t.length;
		case Node::Array: return t.length * countPlaces(t.children[0]);
		case Node::VArray: return 2 * countPlaces(t.children[0]) + 1; // two elements and the length
		default:
		{
			int sum = 0;
			for(const Node& c : t.children)
				sum += countPlaces(c);
			return sum;
		}
		}
	}

	void scalar(Node::Kind kind, bool changed, std::string& a, std::string& b)
	{
		if(kind == Node::String)
		{
			// The words all differ, so moving to the next one, from the last back to the first, is
			// always a real change.
			static const char* const words[] = { "", "a", "ab", "abc", "b\xC3\xA9" };
			const int w = pick(0, 4);
			a += std::string("\"") + words[w] + "\"";
			b += std::string("\"") + words[changed ? (w + 1) % 5 : w] + "\"";
			return;
		}
		const int v = pick(-3, 3);
		if(kind == Node::Int)
		{
			a += std::to_string(v);
			b += std::to_string(changed ? v + 1 : v);
			return;
		}
		if(v == 0 && !changed)
		{
			// +0 and -0 compare equal.
			a += pick(0, 1) ? "0.0f" : "(-0.0f)";
			b += pick(0, 1) ? "0.0f" : "(-0.0f)";
			return;
		}
		// A changed zero comes here too, so the two texts are never just zeros of different sign.
		// v = 0 gives 0.5f and 1.5f; v = -1 gives -1.5f and 0.5f.
		a += std::to_string(v) + ".5f";
		b += std::to_string(changed ? v + 1 : v) + ".5f";
	}

	void write(const Node& t, int target, int& place, std::string& a, std::string& b)
	{
		switch(t.kind)
		{
		case Node::Float:
		case Node::Int:
		case Node::String:
			// Compares this leaf's number with the target and moves the shared counter on, so a
			// single leaf of the whole walk can match.
			scalar(t.kind, place++ == target, a, b);
			return;
		case Node::FloatVector:
		case Node::IntVector:
			a += "[";
			b += "[";
			for(int i = 0; i < t.length; ++i)
			{
				a += i ? ", " : "";
				b += i ? ", " : "";
				scalar(t.kind == Node::FloatVector ? Node::Float : Node::Int, place++ == target, a, b);
			}
			a += "]v";
			b += "]v";
			return;
		case Node::Array:
		case Node::VArray:
		{
			// A varray type has no length, so two elements are written; countPlaces relies on the
			// same 2.
			const int n = t.kind == Node::Array ? t.length : 2;
			a += "[";
			b += "[";
			for(int i = 0; i < n; ++i)
			{
				a += i ? ", " : "";
				b += i ? ", " : "";
				write(t.children[0], target, place, a, b);
			}
			if(t.kind == Node::VArray)
			{
				// The length place: b gets one more element.
				if(place++ == target)
				{
					// Written with a counter of its own and no target, so the shared numbering
					// stays intact, and only the b text is used. In varray<int> the places 0 and 1
					// are the elements and 2 is the length, which turns [1, 2]va into a pair such
					// as [1, 2]va and [1, 2, 0]va.
					std::string extra_a, extra_b;
					int no_place = 0;
					write(t.children[0], -1, no_place, extra_a, extra_b);
					b += ", " + extra_b;
				}
			}
			a += t.kind == Node::Array ? "]a" : "]va";
			b += t.kind == Node::Array ? "]a" : "]va";
			return;
		}
		case Node::Struct:
		case Node::Tuple:
		{
			const std::string open = t.kind == Node::Struct ? t.name + "(" : "[";
			const std::string close = t.kind == Node::Struct ? ")" : "]t";
			a += open;
			b += open;
			for(size_t i = 0; i < t.children.size(); ++i)
			{
				a += i ? ", " : "";
				b += i ? ", " : "";
				write(t.children[i], target, place, a, b);
			}
			a += close;
			b += close;
			return;
		}
		}
	}
};

} // namespace

TEST_F(CompareEqualTest, RandomNestedValuesAgreeWithTheReference)
{
	// The swapped function finds a comparison that depends on operand order, for instance when
	// only b has the extra varray element.
	const FunctionSignature eq("eq", { new Int(32, true) }), ne("ne", { new Int(32, true) }), eq_swapped("eqr", { new Int(32, true) });
	ValueGenerator gen(20261217);
	for(int round = 0; round < 60; ++round)
	{
		gen.struct_defs.clear();
		const ValueGenerator::Node t = gen.randomType(3);
		// Even rounds compare equal values and odd rounds different ones, 30 of each.
		const bool change = round % 2 == 1;
		std::string a, b;
		gen.values(t, change, a, b);
		const std::string source = gen.struct_defs + "def eq(int z) bool : " + a + " == " + b + "\ndef ne(int z) bool : " + a + " != " + b +
			"\ndef eqr(int z) bool : " + b + " == " + a + "\n";
		SCOPED_TRACE(source);
		std::unique_ptr<VirtualMachine> vm;
		try
		{
			vm.reset(new VirtualMachine(argsFor(source, { eq, ne, eq_swapped }, true)));
		}
		catch(BaseException& e)
		{
			// A program that does not build counts as a failure, but the remaining types are still
			// tried.
			ADD_FAILURE() << e.what();
			continue;
		}
		const std::vector<ValueRef> args = { new IntValue(0, true) };
		const bool expected_equal = !change;
		EXPECT_EQ(checkedCast<BoolValue>(interpretFunction(*vm, eq, args))->value, expected_equal);
		EXPECT_EQ(checkedCast<BoolValue>(interpretFunction(*vm, ne, args))->value, !expected_equal);
		EXPECT_EQ(checkedCast<BoolValue>(interpretFunction(*vm, eq_swapped, args))->value, expected_equal);
		// Taken after the interpreter runs, so that only the native calls lie between the two
		// counts.
		const HeapBlockCounts before = heapBlockCounts();
		EXPECT_EQ(((bool (*)(int))vm->getNativeFunctionPointer(eq))(0), expected_equal);
		EXPECT_EQ(((bool (*)(int))vm->getNativeFunctionPointer(ne))(0), !expected_equal);
		EXPECT_EQ(((bool (*)(int))vm->getNativeFunctionPointer(eq_swapped))(0), expected_equal);
		const HeapBlockCounts after = heapBlockCounts();
		// Differences are compared, not totals, since earlier work in the process may have left
		// blocks of its own.
		EXPECT_EQ(after.allocated - before.allocated, after.freed - before.freed);
	}
}

// A NaN field: == is false in both paths; != is false in compiled code (ordered compare of
// the field) and true in the interpreter (negated equality).
TEST_F(CompareEqualTest, NaNFieldsFollowTheDocumentedRule)
{
	const FunctionSignature eq("eq", { new Float() }), ne("ne", { new Float() });
	// The int fields are equal on both sides, so the float field alone decides the result.
	VirtualMachine vm(argsFor("struct P { float a, int b }\ndef eq(float x) bool : P(x, 1) == P(x, 1)\ndef ne(float x) bool : P(x, 1) != P(x, 1)\n",
		{ eq, ne }, true));
	const float nan = std::nanf("");
	EXPECT_FALSE(checkedCast<BoolValue>(interpretFunction(vm, eq, { new FloatValue(nan) }))->value);
	EXPECT_TRUE(checkedCast<BoolValue>(interpretFunction(vm, ne, { new FloatValue(nan) }))->value);
	EXPECT_FALSE(((bool (*)(float))vm.getNativeFunctionPointer(eq))(nan));
	EXPECT_FALSE(((bool (*)(float))vm.getNativeFunctionPointer(ne))(nan));
}

TEST_F(CompareEqualTest, ComponentCompareFunctionsSurvivePruning)
{
	// arr is the type of field v, vs its element type and str the innermost one, so the lookups
	// below show that marking goes on from component to component and not just one level down.
	const TypeRef str = new String();
	const TypeRef vs = new VArrayType(str);
	const TypeRef arr = new ArrayType(vs, 2);
	const FunctionSignature f("f", { new Float() });
	// Only the outer comparison is used.
	VirtualMachine vm(argsFor("struct Q { array<varray<string>, 2> v, tuple<int, string> t }\n"
		"def f(float x) bool : Q([[\"a\"]va, [\"b\", \"c\"]va]a, [1, \"d\"]t) == Q([[\"a\"]va, [\"b\", \"c\"]va]a, [1, \"d\"]t)\n", { f }, true));
	// The program uses only ==, yet both names are expected, because the two definitions of a
	// component are kept as a pair.
	for(const char* name : { "__compare_equal", "__compare_not_equal" })
	{
		SCOPED_TRACE(name);
		EXPECT_TRUE(vm.findMatchingFunction(FunctionSignature(name, { arr, arr })).nonNull());
		EXPECT_TRUE(vm.findMatchingFunction(FunctionSignature(name, { vs, vs })).nonNull());
		EXPECT_TRUE(vm.findMatchingFunction(FunctionSignature(name, { str, str })).nonNull());
		const TypeRef tup = new TupleType({ new Int(32, true), str });
		EXPECT_TRUE(vm.findMatchingFunction(FunctionSignature(name, { tup, tup })).nonNull());
	}
	EXPECT_TRUE(((bool (*)(float))vm.getNativeFunctionPointer(f))(0.0f));
}

TEST_F(CompareEqualTest, UserOperatorsArrayEqualityAndUnhandledTypes)
{
	// A program's op_eq for a structure takes precedence.
	const FunctionSignature f("f", { new Float() });
	// The two operands differ in their only field, so a true result has to come from op_eq.
	VirtualMachine user(argsFor("struct P { float a }\ndef op_eq(P a, P b) bool : true\ndef f(float x) bool : P(x) == P(x + 1.0f)\n", { f }, true));
	EXPECT_TRUE(checkedCast<BoolValue>(interpretFunction(user, f, { new FloatValue(1.0f) }))->value);
	EXPECT_TRUE(((bool (*)(float))user.getNativeFunctionPointer(f))(1.0f));
	// == on arrays needs none.
	VirtualMachine arrays(argsFor("def f(float x) bool : [x, 2.0f]a == [x, 2.0f]a\n", { f }, true));
	EXPECT_TRUE(((bool (*)(float))arrays.getNativeFunctionPointer(f))(1.0f));

	// Function and map operands.
	EXPECT_EQ(loadErrorOf(argsFor("def f(function<float, float> g) bool : g == g\n", {}, false)), "linkInCompareFunctions(): unhandled type function<float, float>");
	// The text names the linking step: the program is refused while loading, before anything could
	// be evaluated.
	EXPECT_EQ(loadErrorOf(argsFor("def f(map<int, float> m) bool : m != m\n", {}, false)), "linkInCompareFunctions(): unhandled type map<int, float>");
	const TypeRef fn = new Function({ new Float() }, new Float());
	try
	{
		// The type is examined before the values, so it does not matter that ints are passed for
		// functions.
		CompareEqualBuiltInFunc::valuesEqual(*fn, new IntValue(0, true), new IntValue(0, true));
		ADD_FAILURE() << "compared";
	}
	catch(BaseException& e)
	{
		EXPECT_EQ(std::string(e.what()), "CompareEqualBuiltInFunc::invoke(): unhandled type function<float, float>");
	}
}

TEST_F(CompareEqualTest, TimeBounds)
{
	const TypeRef i32 = new Int(32, true), f32 = new Float(), f64 = new Double();
	struct Row { TypeRef type; uint64_t bound; const char* error; };
	// The bounds are 3 * 4 = 12, then 1 + 5 + 2 = 8, then 3 * 2 + 1 = 7. In the last two rows the
	// type without a bound sits inside another, so the exception has to come up through the
	// recursion.
	const Row rows[] = {
		{ new ArrayType(new VectorType(f32, 4), 3), 12, nullptr },
		{ new StructureType("R", { f32, new ArrayType(i32, 5), new TupleType({ i32, f64 }) }, { "a", "b", "c" }), 1 + 5 + 2, nullptr },
		{ new TupleType({ new ArrayType(new ArrayType(f64, 2), 3), new CharType() }), 6 + 1, nullptr },
		{ new String(), 0, "Unable to bound time of compare function for string type." },
		{ new StructureType("R", { f32, new VArrayType(i32) }, { "a", "b" }), 0, "Unable to bound time of compare function for varray type." },
		{ new ArrayType(new TupleType({ i32, new String() }), 2), 0, "Unable to bound time of compare function for string type." },
	};
	for(const Row& row : rows)
	{
		SCOPED_TRACE(row.type->toString());
		try
		{
			// In an error row this call throws before anything is compared; if it returns after
			// all, the next line fails the row.
			EXPECT_EQ(CompareEqualBuiltInFunc::getCompareEqualTimeBound(*row.type), row.bound);
			EXPECT_EQ(row.error, nullptr);
		}
		catch(BaseException& e)
		{
			// An ASSERT, because with a null error the next line would compare a string with a
			// null pointer; the test must stop here.
			ASSERT_NE(row.error, nullptr) << e.what();
			EXPECT_EQ(std::string(e.what()), row.error);
		}
	}
}

// Strings made by concatenation and varrays passed in by the caller.
TEST_F(CompareEqualTest, RunTimeStringsAndVArrayArguments)
{
	const FunctionSignature sig("f", { new String(), new VArrayType(new Int(32, true)), new VArrayType(new Int(32, true)) });
	// The weights 1, 2 and 4 keep the three answers apart in one number. "ab" with [1, 2] twice
	// gives 1 + 2 = 3, and "a" with [1, 2] and [1, 3] gives 4.
	VirtualMachine vm(argsFor("def f(string s, varray<int> v, varray<int> w) int : "
		"(if concatStrings(s, \"x\") == concatStrings(\"ab\", \"x\") then 1 else 0) + (if v == w then 2 else 0) + (if v != w then 4 else 0)\n", { sig }, true));
	const auto native = (int (*)(HeapString*, HeapVArray*, HeapVArray*))vm.getNativeFunctionPointer(sig);
	const auto makeVArray = [](const std::vector<int32_t>& xs) {
		// The 4 is the size in bytes of an int32_t element, the same factor as in the copy below.
		HeapVArray* v = static_cast<HeapVArray*>(allocateVArrayNative((int64_t)xs.size(), 4));
		// This one reference belongs to the test and is expected to be unchanged after the call.
		v->refcount = 1;
		v->length = xs.size();
		v->flags = HeapObjectFlags_Heap;
		std::memcpy(v->data(), xs.data(), xs.size() * 4);
		return v;
	};
	// Makes the interpreter's form of the same list, so both paths get equal input from one row.
	const auto valueOf = [](const std::vector<int32_t>& xs) {
		Reference<VArrayValue> v = new VArrayValue();
		for(int32_t x : xs)
			v->elements.push_back(new IntValue(x, true));
		return ValueRef(v);
	};
	struct Row { const char* s; std::vector<int32_t> v, w; };
	// The varray pairs are equal, different in the last element, longer on the left, both empty,
	// and empty against one element.
	const Row rows[] = { { "ab", { 1, 2 }, { 1, 2 } }, { "a", { 1, 2 }, { 1, 3 } }, { "ab", { 1, 2, 3 }, { 1, 2 } }, { "", {}, {} }, { "ab", {}, { 0 } } };
	for(const Row& row : rows)
	{
		SCOPED_TRACE(row.s);
		// The interpreter's answer is the reference, so a row checks that the two paths agree and
		// states no number of its own.
		const int expected = (int)checkedCast<IntValue>(interpretFunction(vm, sig, { new StringValue(row.s), valueOf(row.v), valueOf(row.w) }))->value;
		HeapString* s = allocateStringNative(row.s);
		s->refcount = 1;
		HeapVArray* v = makeVArray(row.v);
		HeapVArray* w = makeVArray(row.w);
		// Taken once the arguments exist, so that only blocks the call itself allocates, such as
		// joined strings, have to balance.
		const HeapBlockCounts before = heapBlockCounts();
		EXPECT_EQ(native(s, v, w), expected);
		const HeapBlockCounts after = heapBlockCounts();
		EXPECT_EQ(after.allocated - before.allocated, after.freed - before.freed);
		// The call must leave the caller's references alone; the test then frees the three blocks
		// itself.
		EXPECT_EQ(s->refcount, 1);
		EXPECT_EQ(v->refcount, 1);
		freeHeapBlockNative(s);
		freeHeapBlockNative(v);
		freeHeapBlockNative(w);
	}
}
