/*
 * Tests the proofs that must succeed before a program loads, the interval arithmetic on its own,
 * and the time and space bounds of loaded functions. The proof tests load a small source through
 * loadMessage and compare the error text, where an empty string means the program was accepted.
 * The interval test compares intersectIntervalSets with plain set intersection on random input.
 * The cost tests load through boundArgs, fetch a definition from the linker and compare its bounds
 * with sums worked out by hand, so a changed cost constant shows up there as a changed number.
 */
#include "sorvel/VirtualMachine.h"

#include "sorvel/BaseException.h"
#include "sorvel/IntRange.h"
#include "core/PCG32.h"
#include <gtest/gtest.h>
#include <limits>
#include <set>

using namespace Sorvel;

// The bounds proofs of element access, update, toInt32 and integer division, and the
// integer range analysis they stand on.

namespace
{

// The positioned error of loading source ("" when it loads), with the buffer's flag and the
// unsafe setting as given.
std::string loadMessage(const std::string& source, bool allow_unsafe = false, bool shipped = false)
{
	// Folding is off, so the proofs are tried on the expressions as written in the source.
	VMArgs args;
	args.build_llvm_code = false;
	args.do_constant_folding = false;
	args.allow_unsafe_operations = allow_unsafe;
	SourceBufferRef buffer = new SourceBuffer("buf", source);
	buffer->shipped_with_program = shipped;
	args.source_buffers.push_back(buffer);
	// Loading happens in the constructor, so the machine itself is not needed afterwards. Catching
	// the base class covers errors with and without a position; the virtual messageWithPosition
	// adds the source line and caret where there is one.
	try
	{
		VirtualMachine vm(args);
	}
	catch(BaseException& e)
	{
		return e.messageWithPosition();
	}
	return "";
}

// message at the column of marker's first character on line 1 of the source.
std::string positioned(const std::string& message, const std::string& source, const std::string& marker, size_t len)
{
	const size_t col = source.find(marker);
	const std::string line = source.substr(0, source.find('\n'));
	return message + "\nbuf, line 1:\n" + line + "\n" + std::string(col, ' ') + "^" + std::string(len > 1 ? len - 1 : 0, '~');
}

} // namespace

TEST(BoundsProof, ProofTable)
{
	// An empty message means the source must load; at is then unused. Otherwise at is the token
	// that the caret must point to.
	struct Row { const char* what; std::string source; const char* message; const char* at; };
	const char* const FAIL_ELEM = "Failed to prove elem() argument is in-bounds.";
	const char* const FAIL_UPDATE = "Failed to prove update() index argument is in-bounds.";
	// Valid indices of array<float, 4> are 0 to 3, so i < 4 proves the upper side while i <= 4
	// still admits 4. Some rows pin conditions that prove nothing even though they would suffice
	// logically, such as a constant on the left or a conjunction of three terms. For division, b
	// != 0 still leaves -1, which fails together with the smallest dividend; b > 0 rules out both
	// 0 and -1.
	const std::vector<Row> rows = {
		{ "constant index in range", "def f(array<float, 4> a) float : elem(a, 3)\n", "", "" },
		{ "constant index past the end", "def f(array<float, 4> a) float : elem(a, 4)\n",
			"Constant index with value 4 was out of bounds of array type array<float, 4>", "elem" },
		{ "negative constant index", "def f(array<float, 4> a) float : elem(a, -1)\n",
			"Constant index with value -1 was out of bounds of array type array<float, 4>", "elem" },
		{ "unguarded index", "def f(array<float, 4> a, int i) float : elem(a, i)\n", FAIL_ELEM, "elem" },
		{ "guarded by inBounds", "def f(array<float, 4> a, int i) float : if inBounds(a, i) then elem(a, i) else 0.0f\n", "", "" },
		{ "in the else branch", "def f(array<float, 4> a, int i) float : if inBounds(a, i) then 0.0f else elem(a, i)\n", FAIL_ELEM, "elem" },
		{ "inBounds of another array", "def f(array<int, 4> a, array<int, 8> b, int i) int : if inBounds(b, i) then elem(a, i) else 0\n", FAIL_ELEM, "elem" },
		{ "guarded by a conjunction", "def f(array<float, 4> a, int i) float : if i >= 0 && i < 4 then elem(a, i) else 0.0f\n", "", "" },
		{ "conjunction one too wide", "def f(array<float, 4> a, int i) float : if i >= 0 && i <= 4 then elem(a, i) else 0.0f\n", FAIL_ELEM, "elem" },
		{ "nested comparisons", "def f(array<float, 4> a, int i) float : if i >= 0 then if i < 4 then elem(a, i) else 0.0f else 0.0f\n", "", "" },
		{ "one comparison only", "def f(array<float, 4> a, int i) float : if i < 4 then elem(a, i) else 0.0f\n", FAIL_ELEM, "elem" },
		{ "constant on the left", "def f(array<float, 4> a, int i) float : if 4 > i && i >= 0 then elem(a, i) else 0.0f\n", FAIL_ELEM, "elem" },
		{ "64-bit index guarded", "def f(array<float, 4> a, int64 i) float : if i >= 0i64 && i < 4i64 then elem(a, i) else 0.0f\n", "", "" },
		{ "vector index guarded", "def f(vector<float, 4> v, int i) float : if inBounds(v, i) then elem(v, i) else 0.0f\n", "", "" },
		{ "vector constant index", "def f(vector<float, 4> v) float : elem(v, 4)\n",
			"Constant index with value 4 was out of bounds of vector type vector<float, 4>", "elem" },
		{ "gather of literal indices", "def f(array<float, 4> a) vector<float, 2> : elem(a, [3, 0]v)\n", "", "" },
		{ "gather index out of range", "def f(array<float, 4> a) vector<float, 2> : elem(a, [3, 4]v)\n", FAIL_ELEM, "elem" },
		{ "varray through a let", "def f(int x) float : let v = [1.0f, 2.0f, 3.0f]va in elem(v, 2)\n", "", "" },
		{ "varray through a let, past the end", "def f(int x) float : let v = [1.0f, 2.0f, 3.0f]va in elem(v, 3)\n",
			"Constant index with value 3 was out of bounds of varray", "elem" },
		{ "varray named constant", "V = [1.0f, 2.0f]va\ndef f(int i) float : if i >= 0 && i < 2 then elem(V, i) else 0.0f\n", "", "" },
		{ "varray parameter", "def f(varray<float> v) float : elem(v, 0)\n", FAIL_ELEM, "elem" },
		{ "update guarded", "def f(array<float, 4> a, int i) array<float, 4> : if inBounds(a, i) then update(a, i, 1.0f) else a\n", "", "" },
		{ "update unguarded", "def f(array<float, 4> a, int i) array<float, 4> : update(a, i, 1.0f)\n", FAIL_UPDATE, "update" },
		{ "update constant out of range", "def f(array<float, 4> a) array<float, 4> : update(a, 7, 1.0f)\n",
			"Constant index with value 7 was out of bounds of array type array<float, 4>", "update" },
		{ "divisor guarded", "def f(int a, int b) int : if b > 0 then a / b else 0\n", "", "" },
		{ "divisor unguarded", "def f(int a, int b) int : a / b\n", "Failed to prove divisor is != 0.", "/" },
		{ "division by constant zero", "def f(int a) int : a / 0\n", "Integer division by zero.", "/" },
		{ "int32 minimum over -1", "def f(int a, int b) int : if b != 0 then a / b else 0\n",
			"Failed to prove division is not -2147483648 / -1.  (INT_MIN / -1)", "/" },
		{ "int64 minimum over -1", "def f(int64 a, int64 b) int64 : if b != 0i64 then a / b else 0i64\n",
			"Failed to prove division is not -9223372036854775808 / -1.  (INT_MIN / -1)", "/" },
		{ "int16 minimum over -1", "def f(int16 a, int16 b) int16 : if b != 0i16 then a / b else 0i16\n",
			"Failed to prove division is not -32768 / -1.  (INT_MIN / -1)", "/" },
		{ "int64 dividend above the minimum", "def f(int64 a, int64 b) int64 : if a > -9223372036854775808i64 then if b != 0i64 then a / b else 0i64 else 0i64\n", "", "" },
		{ "int16 positive divisor", "def f(int16 a, int16 b) int16 : if b > 0i16 then a / b else 0i16\n", "", "" },
		{ "constant divisor", "def f(int a) int : a / 7\n", "", "" },
		{ "unreachable: disjoint conditions", "def f(array<float, 4> a, int i) float : if i > 5 then if i < 0 then elem(a, i) else 0.0f else 0.0f\n", "", "" },
		{ "equality outside a comparison", "def f(array<float, 4> a, int i) float : if i == 9 then if i < 3 then elem(a, i) else 0.0f else 0.0f\n", FAIL_ELEM, "elem" },
		{ "three-term conjunction narrows nothing", "def f(array<float, 4> a, int i, int j) float : if i >= 0 && i < 4 && j > 0 then elem(a, i) else 0.0f\n", FAIL_ELEM, "elem" },
	};
	for(const Row& row : rows)
	{
		SCOPED_TRACE(row.what);
		// "/" is the one marker of length 1; the others use their own length for the underline.
		const std::string expected = *row.message ? positioned(row.message, row.source, row.at, std::string(row.at) == "/" ? 1 : std::string(row.at).size()) : "";
		const std::string got = loadMessage(row.source);
		// The first lines are compared alone so that a wrong message reads clearly. For a row that
		// must load, find returns npos and both substr calls keep the whole string, so any error
		// text at all fails the row.
		EXPECT_EQ(got.substr(0, expected.find('\n')), expected.substr(0, expected.find('\n'))) << row.source;
		if(!expected.empty())
		{
			EXPECT_EQ(got, expected);
		}
	}
}

TEST(BoundsProof, UnsafeOperationsOnlyForShippedCode)
{
	// The index has no guard, so loading can only succeed when the proof is waived. That takes
	// both the setting and the buffer's flag; the two calls below each drop one of them.
	const std::string src = "def f(array<float, 4> a, int i) float : elem(a, i)\n";
	EXPECT_EQ(loadMessage(src, /*allow_unsafe=*/true, /*shipped=*/true), "");
	// Code from outside keeps the proof whatever the setting.
	EXPECT_EQ(loadMessage(src, true, false).substr(0, 45), "Failed to prove elem() argument is in-bounds.");
	// 45 is the length of the expected sentence, which cuts off the position text that follows it.
	EXPECT_EQ(loadMessage(src, false, true).substr(0, 45), "Failed to prove elem() argument is in-bounds.");
}

TEST(IntRange, IntersectionEqualsBruteForceOnRandomSets)
{
	// The fixed seed makes a failing pair of sets reproducible.
	PCG32 rng(61);
	// Random disjoint ascending intervals inside [-20, 20].
	auto randomSet = [&rng]() {
		IntIntervalSet s;
		int64_t x = -20 + (int64_t)(rng.unitRandom() * 6);
		const int n = (int)(rng.unitRandom() * 4);
		for(int i = 0; i < n && x <= 20; ++i)
		{
			const int64_t lo = x;
			// lo is at most 20 here, so capping hi at 20 cannot push it below lo.
			const int64_t hi = std::min<int64_t>(20, lo + (int64_t)(rng.unitRandom() * 6));
			s.push_back({ lo, hi });
			// Starting at hi + 2 or later leaves at least one integer between neighbours: after an
			// interval ending at 3, the next begins at 5 or above.
			x = hi + 2 + (int64_t)(rng.unitRandom() * 5);
		}
		// When no interval was drawn, the set is given in the form emptyIntIntervalSet() returns,
		// not as a bare empty list.
		return s.empty() ? emptyIntIntervalSet() : s;
	};
	// Lists each integer of the set, which is practical only for short intervals. The full int64
	// range is therefore tested further down without this helper.
	auto members = [](const IntIntervalSet& s) {
		std::set<int64_t> m;
		for(const IntInterval& i : s)
			for(int64_t x = i.lo; x <= i.hi; ++x)
				m.insert(x);
		return m;
	};
	for(int iter = 0; iter < 2000; ++iter)
	{
		const IntIntervalSet a = randomSet(), b = randomSet();
		std::set<int64_t> expected;
		const std::set<int64_t> ma = members(a), mb = members(b);
		for(int64_t x : ma)
			if(mb.count(x))
				expected.insert(x);
		// The result is compared by its members, so the check does not depend on how the intervals
		// are split.
		const IntIntervalSet r = intersectIntervalSets(a, b);
		EXPECT_EQ(members(r), expected);
		if(expected.empty())
		{
			EXPECT_TRUE(isEmptyIntervalSet(r));
		}
		// A std::set would hide an integer covered twice, so order and disjointness are checked
		// separately. Touching intervals such as one ending at 3 and the next starting at 4 still
		// pass.
		for(size_t i = 1; i < r.size(); ++i)
			EXPECT_LT(r[i - 1].hi, r[i].lo);
	}
	// Both ends are inclusive, so intervals that share only the 3 meet in the single value 3.
	EXPECT_EQ(intersectIntervalSets(makeIntInterval(1, 3), makeIntInterval(3, 5)), makeIntInterval(3, 3));
	// The empty set intersected with anything, the full range included, stays empty.
	EXPECT_TRUE(isEmptyIntervalSet(intersectIntervalSets(emptyIntIntervalSet(), fullInt64Range())));
	EXPECT_TRUE(isEmptyIntervalSet(intersectIntervalSets(fullInt64Range(), emptyIntIntervalSet())));
}

namespace
{

FunctionDefinitionRef loadedFunction(VirtualMachine& vm, const std::string& name) { return vm.getLinker().getFirstFunctionWithName(name); }

// Folding is off here as well, so the literals and operators in the source are the ones the
// hand-made sums count.
VMArgs boundArgs(const std::string& source, const std::vector<FunctionSignature>& entry_points)
{
	VMArgs args;
	args.build_llvm_code = false;
	args.do_constant_folding = false;
	args.source_buffers.push_back(new SourceBuffer("buf", source));
	args.entry_point_sigs = entry_points;
	return args;
}

} // namespace

TEST(CostBounds, HandComputedSums)
{
	const TypeRef f32 = new Float(), i32 = new Int(32, true);
	const std::string src =
		"struct S { float a, float b }\n"
		"def f(float x, int i) float : if i > 3 then x * 2.0f + 1.0f else x / 2.0f\n"
		"def h(float x) S : S(x, -x)\n";
	// The entry point signatures must match the parameter types in src, here float and int for f
	// and float for h.
	VirtualMachine vm(boundArgs(src, { FunctionSignature("f", { f32, i32 }), FunctionSignature("h", { f32 }) }));

	// if: (i > 3) = 1 + 1 + 1; then: x * 2 = 3, + 1.0f = 5; else: x / 2 = 1 + 1 + 10; 3 + max(5, 12) + 1.
	FunctionDefinitionRef f = loadedFunction(vm, "f");
	GetTimeBoundParams tp;
	EXPECT_EQ(f->body->getTimeBound(tp), 16u);
	// Time takes the dearer branch, but stack space adds up both: 8 bytes for the two literals of
	// the then branch and 4 for the one in the else branch make 12. The maximum would be 8.
	GetSpaceBoundParams sp;
	// Stack: the float literals 2.0f, 1.0f and 2.0f (4 bytes each); the definition adds its frame, 8 bytes while unknown.
	EXPECT_TRUE(f->body->getSpaceBound(sp) == GetSpaceBoundResults(12, 0));
	// Asking the definition instead of its body adds the frame: 12 + 8 = 20.
	EXPECT_TRUE(f->getSpaceBound(sp) == GetSpaceBoundResults(20, 0));
	EXPECT_FALSE(sp.is_root_function);

	// Constructor of two fields: 2 steps and 8 heap bytes, plus its arguments x (1) and -x (2).
	FunctionDefinitionRef h = loadedFunction(vm, "h");
	// New parameter objects keep the step count of f out of this one. The expected time is 2 + 1 +
	// 2 = 5, while steps ends at 1, so the time bound and the number of counted steps are
	// different measures.
	GetTimeBoundParams tp2;
	EXPECT_EQ(h->body->getTimeBound(tp2), 5u);
	EXPECT_EQ(tp2.steps, 1u);
	GetSpaceBoundParams sp2;
	// The constructor's 8 heap bytes; its definition's frame, 8 stack bytes while unknown.
	const GetSpaceBoundResults hs = h->body->getSpaceBound(sp2);
	EXPECT_EQ(hs.stack_space, 8u);
	EXPECT_EQ(hs.heap_space, 8u);
}

TEST(CostBounds, StepBudgetStopsTheComputation)
{
	const TypeRef f32 = new Float();
	const std::string src = "struct S { float a }\ndef h(float x) S : S(x)\n";
	VirtualMachine vm(boundArgs(src, { FunctionSignature("h", { f32 }) }));
	FunctionDefinitionRef h = loadedFunction(vm, "h");
	// A budget of 0 is already exceeded by the constructor call, the one step that this body
	// counts.
	GetTimeBoundParams tp(0);
	try
	{
		h->body->getTimeBound(tp);
		FAIL() << "no error";
	}
	catch(ExceptionWithPosition& e)
	{
		EXPECT_EQ(e.messageWithPosition(), "Too many steps when computing time bound.\nbuf, line 2:\ndef h(float x) S : S(x)\n                   ^");
	}
	GetSpaceBoundParams sp(0);
	EXPECT_THROW(h->body->getSpaceBound(sp), ExceptionWithPosition);
	// The limit is inclusive: a budget of 1 covers the one counted step. The time is 1 for the
	// single field plus 1 for the argument x.
	GetTimeBoundParams enough(1);
	EXPECT_EQ(h->body->getTimeBound(enough), 2u);
}

TEST(CostBounds, UpdateHasNoBound)
{
	const TypeRef a4 = new ArrayType(new Float(), 4);
	// Index 1 is a constant within the 4 elements, so the bounds proof passes and the program
	// loads. The error under test comes from the later getTimeBound call.
	VMArgs args = boundArgs("def u(array<float, 4> a) array<float, 4> : update(a, 1, 2.0f)\n", { FunctionSignature("u", { a4 }) });
	VirtualMachine vm(args);
	GetTimeBoundParams tp;
	try
	{
		loadedFunction(vm, "u")->body->getTimeBound(tp);
		FAIL() << "no error";
	}
	catch(ExceptionWithPosition& e)
	{
		// what() holds the bare message; the source line and caret are added only by
		// messageWithPosition.
		EXPECT_EQ(e.what(), "UpdateElementBuiltInFunc::getTimeBound: unimplemented");
	}
}
