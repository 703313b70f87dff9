/*
 * Runs programs that build strings, varrays, closures and aggregates, and checks their results,
 * their reference counts and where their storage lies. In the first test each program runs in the
 * interpreter and then natively; the native result is turned into text, released as a caller would
 * do it, and the heap block counters around the call are compared. The text helpers for
 * interpreter values and for native objects have to write the same format, since plain string
 * equality decides. The other tests look at the emitted IR for frame or heap allocation, and at
 * the space bounds of literals after code generation.
 */
#include "sorvel/VirtualMachine.h"

#include "sorvel/BaseException.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/FunctionExpression.h"
#include "sorvel/HeapObjects.h"
#include "sorvel/Interpreter.h"
#include "sorvel/Value.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <sstream>

using namespace Sorvel;

// Strings, varrays and the aggregates holding them in compiled code: the interpreter's
// results, every block made during a call freed exactly once, and a returned object freed
// once the caller gives up its reference.

namespace
{

// Holds no objects between tests; it exists to have the library initialised once before the first
// machine of the suite.
class NativeHeapValuesTest : public ::testing::Test
{
protected:
	static void SetUpTestSuite() { VirtualMachine::init(); }
};

// What the entry point f(string a, float x) returns.
enum class Result { Int64, Float, String, VArrayInt, VArrayFloat, VArrayDouble, VArrayString, StringFloat };

// Placed before the source of each program in the first test, so those programs must not define
// these names again. The helpers pass counted values through parameters, results, structures,
// tuples and closures. vlen returns 4 whatever the varray holds, so it tests passing the value and
// not reading it.
const char* const prelude =
	"struct N { string s, float x }\n"
	"def mk(string a, float x) N : N(a, x)\n"
	"def id(string s) string : s\n"
	"def len2(N n) int64 : length(n.s) * 2i64\n"
	"def pair(string a, float x) tuple<string, float> : [concatStrings(a, \"+\"), x]t\n"
	"def vlen(varray<int> v) int64 : 4i64\n"
	"def apply(function<float, float> h, float v) float : h(v)\n"
	"def applyS(function<string, string> h, string v) string : h(v)\n"
	"def sq(float y) float : y * y\n"
	"def mkadder(string s) function<string, string> : \\(string t) : concatStrings(s, t)\n";

// One program together with the kind of its result. The kind selects the C++ signature used for
// the call, so it has to match the return type written in the source.
struct Case
{
	const char* name;
	Result result;
	const char* source; // defines f(string a, float x)
};

// A caller's release of one reference it owns.
void releaseString(HeapString* s)
{
	ASSERT_GE(s->refcount, 1);
	// The last reference to a heap block frees it. In the other cases the count goes down, for
	// instance from 2 to 1 when the program returned its own argument and the test still holds it.
	if(s->refcount == 1 && s->flags == HeapObjectFlags_Heap)
		freeHeapBlockNative(s);
	else
		--s->refcount;
}

// Gives up one reference to a varray and, if it was the last, the references held by its elements.
// holds_strings has to be told by the caller, as the element type is not read from the block.
void releaseVArray(HeapVArray* v, bool holds_strings)
{
	ASSERT_GE(v->refcount, 1);
	// Other holders still use the elements, so these keep their references until the last release.
	if(v->refcount > 1)
	{
		--v->refcount;
		return;
	}
	// Comes before freeing the block, since the pointers to the strings lie inside it. Every slot
	// is released once, so a varray repeating one string 20 times must own 20 references, whether
	// or not the slots share a block.
	if(holds_strings)
		for(uint64_t i = 0; i < v->length; ++i)
			releaseString(reinterpret_cast<HeapString**>(v->data())[i]);
	if(v->flags == HeapObjectFlags_Heap)
		freeHeapBlockNative(v);
}

// Takes the length in bytes from the object, without relying on a terminating zero.
std::string text(const HeapString* s) { return std::string(reinterpret_cast<const char*>(s->text()), s->length); }

// Quotes make an empty string visible and show where a string ends inside an aggregate.
std::string quote(const std::string& s) { return "\"" + s + "\""; }

// Exact text of an interpreter value.
std::string valueText(const ValueRef& v)
{
	// Every element is followed by a space, also the last: a varray of 1, 2, 3 becomes "va(1 2 3
	// )". varrayText and callNative repeat this spacing, so a change here has to be made there as
	// well.
	std::ostringstream s;
	switch(v->value_type)
	{
	case Value::ValueType_Int: s << static_cast<const IntValue&>(*v).value; break;
	case Value::ValueType_Float: s << static_cast<const FloatValue&>(*v).value; break;
	case Value::ValueType_Double: s << static_cast<const DoubleValue&>(*v).value; break;
	case Value::ValueType_String: s << quote(static_cast<const StringValue&>(*v).value); break;
	case Value::ValueType_VArray: s << "va("; for(const ValueRef& e : static_cast<const VArrayValue&>(*v).elements) s << valueText(e) << " "; s << ")"; break;
	// Structures and tuples share the same brackets, because callNative reads N and tuple<string,
	// float> through one common layout and cannot tell them apart.
	case Value::ValueType_Structure: s << "("; for(const ValueRef& e : static_cast<const StructureValue&>(*v).fields) s << valueText(e) << " "; s << ")"; break;
	case Value::ValueType_Tuple: s << "("; for(const ValueRef& e : static_cast<const TupleValue&>(*v).elements) s << valueText(e) << " "; s << ")"; break;
	default: s << "?";
	}
	return s.str();
}

// Writes a native varray in the format valueText uses for the interpreter's one. T must be the
// element type in memory, as it sets both the step and the reading; for strings it is the pointer
// type HeapString*.
template <class T> std::string varrayText(HeapVArray* v)
{
	std::ostringstream s;
	s << "va(";
	for(uint64_t i = 0; i < v->length; ++i)
	{
		T e;
		// Copies the element out of the raw bytes, which avoids reading them through a pointer of
		// another type.
		std::memcpy(&e, v->data() + i * sizeof(T), sizeof(T));
		if constexpr(std::is_same<T, HeapString*>::value)
			s << quote(text(e)) << " ";
		else
			s << e << " ";
	}
	s << ")";
	return s.str();
}

// Calls f natively, gives up the result as a caller would, and returns the result's text.
// Checks that a returned object is the caller's alone and lives on the heap.
std::string callNative(void* fp, Result kind, HeapString* a, float x)
{
	std::ostringstream s;
	// Each kind casts the pointer to the signature of the compiled function. Scalars and pointers
	// to strings or varrays come back as return values, the aggregate through a pointer passed
	// first.
	switch(kind)
	{
	case Result::Int64: s << ((int64_t(*)(HeapString*, float))fp)(a, x); break;
	case Result::Float: s << ((float(*)(HeapString*, float))fp)(a, x); break;
	case Result::String:
	{
		// The count is not checked here: a program that returns its argument hands back the test's
		// own string, which then has a reference for each of the two holders.
		HeapString* r = ((HeapString*(*)(HeapString*, float))fp)(a, x);
		EXPECT_EQ(r->flags, (uint64_t)HeapObjectFlags_Heap);
		// The text is copied before the release, because the release may free the block.
		s << quote(text(r));
		releaseString(r);
		break;
	}
	case Result::StringFloat:
	{
		// Stands for both N and tuple<string, float>: a pointer followed by a float. It stays
		// uninitialised, as the function fills it in.
		struct { HeapString* s; float x; } r;
		((void(*)(void*, HeapString*, float))fp)(&r, a, x);
		EXPECT_EQ(r.s->flags, (uint64_t)HeapObjectFlags_Heap);
		s << "(" << quote(text(r.s)) << " " << r.x << " )";
		releaseString(r.s);
		break;
	}
	// The remaining kinds are varrays, which share one signature and differ in how their elements
	// are read and released.
	default:
	{
		HeapVArray* v = ((HeapVArray*(*)(HeapString*, float))fp)(a, x);
		// Unlike the string case, the varray has to be new in each of these programs, so the
		// caller's reference is the only one.
		EXPECT_EQ(v->refcount, 1);
		EXPECT_EQ(v->flags, (uint64_t)HeapObjectFlags_Heap);
		if(kind == Result::VArrayInt) s << varrayText<int32_t>(v);
		else if(kind == Result::VArrayFloat) s << varrayText<float>(v);
		else if(kind == Result::VArrayDouble) s << varrayText<double>(v);
		else s << varrayText<HeapString*>(v);
		releaseVArray(v, kind == Result::VArrayString);
	}
	}
	return s.str();
}

TEST_F(NativeHeapValuesTest, ProgramsAgreeWithTheInterpreterAndFreeEachBlockOnce)
{
	// All programs run with a = "ab\xC3\xA9", which has 3 characters in 4 bytes, and x = 1.5. In
	// "nested concatenation, local" the length is 3 + 2 + 3 = 8. In "closure capturing lets of
	// several types" the captured parts give 4 + 6 + 4 + 3 = 17, so the calls with 10 and 20
	// return 27 + 37 = 64. The repeated literals with 16, 17, 20 and 30 elements and the two large
	// ones cover different lengths and storage.
	const Case cases[] = {
		{ "local literal", Result::Int64, "def f(string a, float x) int64 : length(\"h\xC3\xA9llo\") + length(\"\")" },
		{ "returned literal", Result::String, "def f(string a, float x) string : \"lit\"" },
		{ "literals in lets, one returned", Result::String, "def f(string a, float x) string : let s = \"yes\"  t = \"no\" in if x > 1.0f then s else t" },
		{ "argument returned", Result::String, "def f(string a, float x) string : id(a)" },
		{ "concatenation returned", Result::String, "def f(string a, float x) string : concatStrings(a, \"!\")" },
		{ "nested concatenation, local", Result::Int64, "def f(string a, float x) int64 : length(concatStrings(concatStrings(a, \"xy\"), id(a)))" },
		{ "comparison", Result::Int64, "def f(string a, float x) int64 : if compareEqualString(concatStrings(\"ab\", \"c\"), \"abc\") then 1i64 else 2i64" },
		{ "char literal", Result::Int64, "def f(string a, float x) int64 : length(toString('x')) + (if codePoint('x') == 120 then 10i64 else 20i64)" },
		{ "structure field passed", Result::Int64, "def f(string a, float x) int64 : len2(N(\"abc\", x)) + len2(mk(a, x))" },
		{ "structure field read", Result::String, "def f(string a, float x) string : mk(concatStrings(a, \"z\"), x).s" },
		{ "structure let read twice", Result::String, "def f(string a, float x) string : let n = mk(\"q\", x) in concatStrings(n.s, n.s)" },
		{ "structure returned", Result::StringFloat, "def f(string a, float x) N : mk(concatStrings(\"lit\", a), x)" },
		{ "structure literal field returned", Result::StringFloat, "def f(string a, float x) N : N(\"lit\", x)" },
		{ "tuple returned", Result::StringFloat, "def f(string a, float x) tuple<string, float> : pair(a, x)" },
		{ "tuple destructured", Result::String, "def f(string a, float x) string : let s, y = pair(a, x) in concatStrings(s, s)" },
		{ "array of strings, local", Result::Int64, "def g(array<string, 3> arr) int64 : 3i64\n"
			"def f(string a, float x) int64 : let arr = [a, \"bc\", concatStrings(a, a)]a in g(arr) + g([\"x\", a, a]a)" },
		{ "array of strings read", Result::String, "def f(string a, float x) string : let arr = [a, \"bc\", concatStrings(a, a)]a in concatStrings(elem(arr, 2), elem(arr, 1))" },
		{ "array of structures read", Result::String, "def f(string a, float x) string : let arr = [mk(a, x), N(\"w\", 1.0f)]a in elem(arr, 1).s" },
		{ "varray of strings read", Result::String, "def f(string a, float x) string : let v = [a, \"q\"]va in elem(v, 1)" },
		{ "structure holding an array", Result::Int64, "struct M { array<string, 2> arr, float y }\n"
			"def f(string a, float x) int64 : let m = M([a, concatStrings(a, \"k\")]a, x) in let n = m in 2i64" },
		{ "varray literal, local", Result::Int64, "def f(string a, float x) int64 : let v = [1, 2, 3]va  w = [a, \"b\"]va in 5i64" },
		{ "varray literal returned", Result::VArrayInt, "def f(string a, float x) varray<int> : [1, 2, 3]va" },
		{ "varray repeated 16", Result::VArrayFloat, "def f(string a, float x) varray<float> : [x]va16" },
		{ "varray repeated 17", Result::VArrayFloat, "def f(string a, float x) varray<float> : [x * 2.0f]va17" },
		{ "varray of strings returned", Result::VArrayString, "def f(string a, float x) varray<string> : [a, \"q\", concatStrings(a, a)]va" },
		{ "varray of strings repeated", Result::VArrayString, "def f(string a, float x) varray<string> : [concatStrings(a, \"r\")]va20" },
		{ "varray of literal strings repeated", Result::VArrayString, "def f(string a, float x) varray<string> : [\"s\"]va3" },
		{ "varray over the element count threshold, local", Result::Int64, "def f(string a, float x) int64 : let v = [7]va70000 in 1i64" },
		{ "varray over the byte threshold, local", Result::Int64, "def f(string a, float x) int64 : let v = [1.0]va10000 in 1i64" },
		{ "varray of doubles returned", Result::VArrayDouble, "def f(string a, float x) varray<double> : [1.5, 2.5]va" },
		{ "closure capturing an argument, local", Result::Float, "def f(string a, float x) float : let g = \\(float y) : y * x in g(2.0f) + g(x)" },
		{ "closure capturing nothing", Result::Float, "def f(string a, float x) float : let g = \\(float y) : y + 1.0f in g(x)" },
		{ "closure capturing lets of several types", Result::Int64, "def f(string a, float x) int64 : let s = concatStrings(a, \"c\")  n = mk(a, x)  v = [1, 2]va  k = 3i64 in "
			"let g = \\(int64 j) : length(s) + len2(n) + vlen(v) + j + k in g(10i64) + g(20i64)" },
		{ "closure capturing a literal string", Result::Int64, "def f(string a, float x) int64 : let s = \"lit\" in let g = \\(int64 j) : length(s) + j * j in g(length(s))" },
		{ "two nesting levels", Result::Float, "def f(string a, float x) float : let g = \\(float y) : let h = \\(float z) : x * y + z in h(1.0f) in g(2.0f)" },
		{ "two nesting levels with strings", Result::String, "def f(string a, float x) string : let s = concatStrings(a, \"1\") in "
			"let g = \\(string y) : let h = \\(string z) : concatStrings(concatStrings(s, y), z) in h(\"3\") in g(\"2\")" },
		{ "closure returned and called later", Result::String, "def f(string a, float x) string : let ad = mkadder(concatStrings(a, \"-\")) in ad(ad(\"!\"))" },
		{ "returned closure called at once", Result::String, "def f(string a, float x) string : mkadder(a)(\"?\")" },
		{ "closure passed to a function", Result::Float, "def f(string a, float x) float : apply(\\(float y) : y + x, 2.0f)" },
		{ "closure holding a string passed", Result::String, "def f(string a, float x) string : applyS(\\(string t) : concatStrings(t, a), \"pre\")" },
		{ "returned closure passed", Result::String, "def f(string a, float x) string : applyS(mkadder(a), \"z\")" },
		{ "named function as a value", Result::Float, "def f(string a, float x) float : apply(sq, x) + apply(sq, 3.0f)" },
		{ "closure returned in a tuple", Result::Int64, "def mkp(float x) tuple<function<int64, int64>, float> : let s = \"abc\" in [\\(int64 j) : length(s) + j, x]t\n"
			"def f(string a, float x) int64 : let p, y = mkp(x) in p(1i64) + p(2i64)" },
		{ "varray of structures", Result::Int64, "def f(string a, float x) int64 : let v = [mk(a, x), N(\"w\", 1.0f)]va  u = [mk(a, x)]va4 in 1i64" },
		// The loop built-ins: every copy makeVArray makes holds its own references; map, fold
		// and iterate hand their states and results on without leaks.
		{ "makeVArray of strings returned", Result::VArrayString, "def f(string a, float x) varray<string> : makeVArray(concatStrings(a, \"m\"), 3i64)" },
		{ "makeVArray of an argument string, local", Result::Int64, "def f(string a, float x) int64 : let v = makeVArray(a, 5i64) in length(v)" },
		{ "makeVArray of no strings", Result::Int64, "def f(string a, float x) int64 : length(makeVArray(concatStrings(a, a), 0i64))" },
		{ "makeVArray of structures holding strings", Result::Int64, "def f(string a, float x) int64 : let v = makeVArray(mk(concatStrings(a, \"s\"), x), 4i64) in length(v)" },
		{ "long repeated literal of structures", Result::Int64, "def f(string a, float x) int64 : let v = [mk(concatStrings(a, \"s\"), x)]va30 in len2(elem(v, 29))" },
		{ "map over strings", Result::String, "def f(string a, float x) string : elem(map(\\(string s) : concatStrings(s, a), [a, \"q\"]a), 1)" },
		{ "fold over strings", Result::String, "def f(string a, float x) string : fold(\\(string s, string t) : concatStrings(s, t), [a, \"x\", a]a, \"<\")" },
		{ "fold with a structure state holding a string", Result::StringFloat,
			"def f(string a, float x) N : fold(\\(N n, float y) : N(concatStrings(n.s, \"+\"), n.x + y), [x, 1.0f]a, mk(a, x))" },
		{ "iterate on a string", Result::String, "def f(string a, float x) string : iterate(\\(string s, int i) : [concatStrings(s, a), i < 2]t, \"i\")" },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const FunctionSignature sig("f", { new String(), new Float() });
		VMArgs args;
		args.build_llvm_code = true;
		// Keeps the literals and calls in the program instead of letting them be computed at build
		// time, which would leave few objects to count.
		args.do_constant_folding = false;
		args.source_buffers.push_back(new SourceBuffer("buf", std::string(prelude) + c.source + "\n"));
		args.entry_point_sigs = { sig };
		// Built inside the try but used after it. A program that fails to build is reported, and
		// the loop goes on with the next one.
		std::unique_ptr<VirtualMachine> vm;
		try
		{
			vm.reset(new VirtualMachine(args));
		}
		catch(BaseException& e)
		{
			ADD_FAILURE() << e.what();
			continue;
		}

		// The interpreter runs first and outside the counted stretch, so blocks it may allocate do
		// not enter the comparison.
		InterpreterState state;
		state.func_args_start.push_back(0);
		// The same argument values as in the native call below, in parameter order.
		state.argument_stack = { new StringValue("ab\xC3\xA9"), new FloatValue(1.5f) };
		const std::string expected = valueText(vm->findMatchingFunction(sig)->invoke(state));

		HeapString* a = allocateStringNative("ab\xC3\xA9");
		// The reference of the test. Compiled code borrows the string and must leave this count as
		// it found it.
		a->refcount = 1;
		// Read after the argument was allocated and before the call. The counters run for the
		// whole process, so differences are used and not their absolute values.
		const HeapBlockCounts before = heapBlockCounts();
		const std::string got = callNative(vm->getNativeFunctionPointer(sig), c.result, a, 1.5f);
		// Read after callNative has released the result. A returned string made during the call
		// therefore counts once as allocated and once as freed.
		const HeapBlockCounts after = heapBlockCounts();
		EXPECT_EQ(got, expected);
		// A leak makes the left difference larger; the message shows how many blocks the program
		// made.
		EXPECT_EQ(after.allocated - before.allocated, after.freed - before.freed) << "blocks made " << after.allocated - before.allocated;
		EXPECT_EQ(a->refcount, 1); // the argument was borrowed
		// Freed after the second reading, so that the argument appears in neither difference.
		freeHeapBlockNative(a);
	}
}

// Frame storage exactly where the value cannot leave through the result; heap elsewhere.
TEST_F(NativeHeapValuesTest, StorageFollowsTheMayEscapeTest)
{
	// Texts that must occur somewhere in the IR and texts that must not. Checking both shows that
	// a literal took one kind of storage and not the other as well.
	struct StorageCase { const char* source; std::vector<const char*> present, absent; };
	// Sizes are a 24-byte header plus the data: 24 + 3 = 27 for "abc" and 24 + 3 * 4 = 36 for [1,
	// 2, 3]va. With 8192 doubles, 24 + 65536 = 65560 bytes still go into the frame, while 8193 go
	// to the heap. A closure takes 32 bytes before its captured values; one float makes 36,
	// rounded up to 40 for 8-byte alignment. The initial flags follow the storage: 0 in the frame,
	// 1 on the heap.
	const StorageCase cases[] = {
		{ "def f(float x) int64 : length(\"abc\")", { "string_stack_space = alloca i8, i64 27, align 8", "string literal set initial flags to 0" }, { "call ptr @allocateString" } },
		{ "def f(float x) string : \"abc\"", { "%str = call ptr @allocateString", "string literal set initial flags to 1" }, { "string_stack_space" } },
		{ "struct S { string s }\ndef f(float x) S : S(\"abc\")", { "call ptr @allocateString" }, { "string_stack_space" } },
		// The lets are read, so that dead-let removal keeps them.
		{ "def f(float x) int64 : let v = [1, 2, 3]va in length(v)", { "alloca i8, i64 36, align 8", "VArray literal set initial flags to 0",
			"VArray literal set initial length count to 3", "varray_literal_element_ptr" }, { "call ptr @allocateVArray" } },
		{ "def f(float x) varray<int> : [1, 2, 3]va", { "%varray_literal = call ptr @allocateVArray_int64__int64_(i64 3, i64 4)", "VArray literal set initial flags to 1" }, { "stack space" } },
		{ "def f(float x) int64 : let v = [0]va70000 in length(v)", { "call ptr @allocateVArray_int64__int64_(i64 70000, i64 4)" }, { "stack space" } },
		{ "def f(float x) int64 : let v = [0.0]va8192 in length(v)", { "alloca i8, i64 65560" }, { "call ptr @allocateVArray" } },
		{ "def f(float x) int64 : let v = [0.0]va8193 in length(v)", { "call ptr @allocateVArray_int64__int64_(i64 8193, i64 8)" }, { "stack space" } },
		// A closure that captures nothing still has its (empty) structure and a destructor. The
		// closures are called with a costly argument for a parameter used twice: not inlined.
		{ "def f(float x) float : let g = \\(float y) : y * y + 1.0f in g(x + 1.0f)", { "%closure_stack_space = alloca { i64, i64, ptr, ptr, {} }, align 16",
			"closure set initial flags to 0", "store ptr @anon_func_12_float__captured_vars_destructor",
			"define internal void @anon_func_12_float__captured_vars_destructor(ptr %0) {\nentry:\n  ret void\n}" }, { "call ptr @allocateClosure" } },
		{ "def f(float x) function<float, float> : \\(float y) : y + x", { "%closure = call ptr @allocateClosure_int64_(i64 40)",
			"closure set initial flags to 1", "store float %x, ptr %captured_var_0_ptr" }, { "closure_stack_space" } },
		{ "def f(float x) int64 : let s = \"ab\" in let g = \\(int64 j) : length(s) + j * j in g(length(s))", { "string_stack_space", "closure_stack_space",
			"define internal void @anon_func_17_int64__captured_vars_destructor(ptr %0) {\nentry:\n  %captured_var_0_ptr = getelementptr inbounds { ptr }, ptr %0, i32 0, i32 0\n"
			"  %1 = load ptr, ptr %captured_var_0_ptr, align 8\n  call void @decr_string(ptr %1)" }, {} },
		// A literal captured by a closure that leaves inside an aggregate.
		{ "def f(float x) tuple<function<int64, int64>, float> : let s = \"abc\" in [\\(int64 j) : length(s) + j, x]t",
			{ "call ptr @allocateString", "call ptr @allocateClosure" }, { "string_stack_space", "closure_stack_space" } },
	};
	// No program is run here; building the machine writes the IR, and the checks work on that
	// text. They depend on the exact value names and on the way LLVM prints instructions, so a
	// renamed value needs a change in the table too.
	for(const StorageCase& c : cases)
	{
		SCOPED_TRACE(c.source);
		// Declared before the arguments and the machine that hold its address, so it is destroyed
		// after them.
		std::ostringstream ir;
		VMArgs args;
		args.build_llvm_code = true;
		// Without folding, the literals reach code generation in the form written in the table.
		args.do_constant_folding = false;
		args.ir_dump_stream = &ir;
		args.source_buffers.push_back(new SourceBuffer("buf", c.source));
		args.entry_point_sigs = { FunctionSignature("f", { new Float() }) };
		VirtualMachine vm(args);
		const std::string text = ir.str();
		// A failing check prints the text it looked for and the whole IR, as the position alone
		// would not explain the difference.
		for(const char* p : c.present)
			EXPECT_NE(text.find(p), std::string::npos) << p << "\n" << text;
		for(const char* p : c.absent)
			EXPECT_EQ(text.find(p), std::string::npos) << p << "\n" << text;
	}
}

} // namespace

namespace
{

// Space bounds of literals read after emission include the heap block code generation chose.
TEST_F(NativeHeapValuesTest, SpaceBoundsAfterEmissionCountHeapLiterals)
{
	// f and h return their literals, which need a heap block, while g uses its literal only as an
	// argument of length.
	const FunctionSignature f("f", { new Float() }), h("h", { new Float() }), g("g", { new Float() });
	VMArgs args;
	args.build_llvm_code = true;
	args.do_constant_folding = false;
	args.source_buffers.push_back(new SourceBuffer("buf", "def f(float x) varray<int> : [1, 2, 3]va\ndef h(float x) string : \"abcd\"\n"
		"def g(float x) int64 : length(\"abcd\")\n"));
	args.entry_point_sigs = { f, h, g };
	// The machine has to be built before the bounds are read, since the choice between frame and
	// heap is made while code is generated.
	VirtualMachine vm(args);
	GetSpaceBoundParams params;
	// The second number is the size of the block: 24 + 3 * 4 = 36 bytes for the varray, and 24 + 4
	// = 28 for the string in the next check.
	EXPECT_TRUE(vm.findMatchingFunction(f)->body->getSpaceBound(params) == GetSpaceBoundResults(1024, 36));
	EXPECT_TRUE(vm.findMatchingFunction(h)->body->getSpaceBound(params) == GetSpaceBoundResults(1024, 28));
	const FunctionDefinitionRef gd = vm.findMatchingFunction(g);
	// Guards the static_cast below: if the body were another kind of node, the test stops here
	// instead of reading it as a call.
	ASSERT_EQ(gd->body->node_type_id, ASTNode::FunctionExpressionType);
	// The bound is asked of the literal itself, the first argument of the call. It stays in the
	// frame, so it adds no heap block and both numbers are 0.
	EXPECT_TRUE(static_cast<FunctionExpression&>(*gd->body).argument_expressions[0]->getSpaceBound(params) == GetSpaceBoundResults(0, 0));
}

} // namespace
