/*
 * Builds small programs from source text, loads each into a VirtualMachine, and checks what the
 * loop built-ins do when bound, interpreted, compiled and written out as OpenCL C. argsFor
 * supplies the common machine settings, and single tests then change what they need, such as
 * constant folding or the iteration limit. Agreement tests take the interpreter's result as the
 * expected value and call the native function pointer with the same argument. Others read
 * exception messages, the dumped IR, the generated OpenCL text, or the bounds of nodes inside a
 * loaded program.
 */
#include "sorvel/VirtualMachine.h"

#include "sorvel/BaseException.h"
#include "sorvel/BuiltInFunctionImpl.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/FunctionExpression.h"
#include "sorvel/Interpreter.h"
#include "sorvel/ProgramTestUtils.h"
#include "sorvel/Value.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>

using namespace Sorvel;

// map, fold, makeVArray and iterate: the interpreter and machine code agree, the catalogue's
// checks and messages, fold's two compiled forms, and the loops' limits.

namespace
{

// GoogleTest calls SetUpTestSuite once, ahead of the first test in the suite, so the machine's
// global set-up is done before a test constructs a VirtualMachine and is not repeated for each
// one.
class LoopBuiltInsTest : public ::testing::Test
{
protected:
	static void SetUpTestSuite() { VirtualMachine::init(); }
};

// One type object shared by the signatures below. It is created during static initialisation,
// before SetUpTestSuite has run.
const TypeRef f32 = new Float();

// Constant folding is off by default so that a loop over constants stays a loop and is really run
// by the interpreter or the compiled code. native is false where a test needs no machine code.
VMArgs argsFor(const std::string& source, const std::vector<FunctionSignature>& entry_points, bool native)
{
	VMArgs args;
	args.build_llvm_code = native;
	args.do_constant_folding = false;
	args.source_buffers.push_back(new SourceBuffer("buf", source));
	// Names the functions the tests later look up and call. The list is left empty where the
	// program is expected to fail to load.
	args.entry_point_sigs = entry_points;
	// Subscripts whose indices the tests know to be in range are taken as written.
	args.allow_unsafe_operations = true;
	args.source_buffers[0]->shipped_with_program = true;
	return args;
}

// With no entry points and no machine code requested, the message has to come from loading the
// source, not from running it.
std::string loadError(const std::string& source)
{
	return loadErrorOf(argsFor(source, {}, false));
}

ValueRef interpret(const VirtualMachine& vm, const FunctionSignature& sig, const std::vector<ValueRef>& args)
{
	return interpretFunction(vm, sig, args);
}

// Definitions the cases share.
const char* const prelude =
	"struct S { float a, int n }\n"
	"def sq(float y) float : y * y\n"
	"def addS(S s, float y) S : S(s.a + y, s.n + 1)\n"
	"def mkS(float y) S : S(y, 2)\n"
	"def sumS(S s) float : s.a + toFloat(s.n)\n"
	"def addArr(array<float, 2> s, float y) array<float, 2> : [elem(s, 0) + y, elem(s, 1) * y]a\n"
	"def halve(float s, int i) tuple<float, bool> : [s * 0.5f, s > 1.0f]t\n"
	"def first(float s, int i) tuple<float, bool> : [s + 100.0f, false]t\n"
	"def scaled(float s, int i, float k, int m) tuple<float, bool> : [s * k + toFloat(i), i < m]t\n"
	"def countS(S s, int i, float k) tuple<S, bool> : [S(s.a + k, s.n + i), i < 4]t\n"
	"def vstep(vector<float, 4> v, int i) tuple<vector<float, 4>, bool> : [v * 2.0f, i < 2]t\n"
	"def astep(array<float, 2> s, int i) tuple<array<float, 2>, bool> : [[elem(s, 1), elem(s, 0) + 1.0f]a, i < 5]t\n"
	"def vsum(vector<float, 4> v) float : e0(v) + e1(v) + e2(v) + e3(v)\n";

// Both members point at string literals, so a Case owns nothing. source may define helper
// functions on earlier lines, as long as it also defines f.
struct Case
{
	const char* name;
	const char* source; // defines f(float x) float
};

} // namespace

// Gives each case a machine of its own, so one that fails to load does not hide the rest. Results
// are compared exactly, without a tolerance: both sides have to perform the same float operations
// in the same order.
TEST_F(LoopBuiltInsTest, InterpreterAndMachineCodeAgree)
{
	const Case cases[] = {
		// map: one and several elements, scalar and structure elements and results, named and
		// anonymous functions, a closure capturing an argument and one nested in another.
		{ "map, one element", "def f(float x) float : elem(map(sq, [x]a), 0)" },
		{ "map, named", "def f(float x) float : let r = map(sq, [x, 2.0f, -3.0f]a) in elem(r, 0) + elem(r, 1) + elem(r, 2)" },
		{ "map, structure results", "def f(float x) float : let r = map(mkS, [x, 4.0f]a) in sumS(elem(r, 0)) + sumS(elem(r, 1))" },
		{ "map, structure elements", "def f(float x) float : let r = map(sumS, [S(x, 1), S(2.0f, 3)]a) in elem(r, 0) * elem(r, 1)" },
		{ "map, array results", "def f(float x) float : let r = map(\\(float y) : [y, y + 1.0f]a, [x, 5.0f]a) in elem(elem(r, 1), 1) + elem(elem(r, 0), 0)" },
		{ "map, closure capturing", "def f(float x) float : let r = map(\\(float y) : y * x + 1.0f, [1.0f, 2.0f, 3.0f]a) in elem(r, 0) + elem(r, 2)" },
		{ "map, nested closures", "def f(float x) float : let g = \\(float k) : elem(map(\\(float y) : y * k + x, [1.0f, k]a), 1) in g(3.0f) + g(x)" },
		{ "map, vector elements", "def f(float x) float : vsum(elem(map(\\(vector<float, 4> v) : v * x, [[1.0f, 2.0f, 3.0f, 4.0f]v]a), 0))" },
		// fold: scalar, structure and array states; the in-place update and the general loop.
		{ "fold, sum", "def f(float x) float : fold(\\(float s, float y) : s + y * y, [x, 2.0f, 3.0f]a, 1.0f)" },
		{ "fold, one element", "def f(float x) float : fold(\\(float s, float y) : s - y, [x]a, 10.0f)" },
		{ "fold, structure state", "def f(float x) float : sumS(fold(addS, [x, 1.0f, 2.0f, 3.0f]a, S(0.5f, 0)))" },
		{ "fold, array state", "def f(float x) float : let r = fold(addArr, [x, 2.0f]a, [1.0f, 1.0f]a) in elem(r, 0) + elem(r, 1)" },
		{ "fold, closure capturing", "def f(float x) float : fold(\\(float s, int k) : s * x + toFloat(k), [1, 2, 3]a, 0.0f)" },
		{ "fold, int elements into a vector", "def f(float x) float : vsum(fold(\\(vector<float, 4> s, int k) : s * toFloat(k) + s, [1, 2, 3]a, [x, 0.0f, 0.0f, 1.0f]v))" },
		{ "fold, in place", "def put(array<float, 4> s, int k) array<float, 4> : update(s, k, toFloat(k) * 2.0f)\n"
			"def f(float x) float : let r = fold(put, [3, 1]a, [x, x, x, x]a) in elem(r, 0) + elem(r, 1) * 10.0f + elem(r, 3) * 100.0f" },
		// makeVArray: zero, a few and more than 16 copies.
		{ "makeVArray", "def f(float x) float : let v = makeVArray(x, 5i64) in elem(v, 4) + toFloat(length(v))" },
		{ "makeVArray, none", "def f(float x) float : toFloat(length(makeVArray(x, 0i64)))" },
		{ "makeVArray, structures", "def f(float x) float : let v = makeVArray(S(x, 3), 20i64) in sumS(elem(v, 19)) + toFloat(length(v))" },
		{ "varray literal over 16 repeats", "def mk(float x) varray<float> : [x]va40\ndef f(float x) float : let v = mk(x) in elem(v, 39) + toFloat(length(v))" },
		// iterate: stop at the first call, zero to two invariant data arguments, structure,
		// vector and array states, anonymous functions capturing values.
		{ "iterate, halving", "def f(float x) float : iterate(halve, x * 40.0f)" },
		{ "iterate, stops at once", "def f(float x) float : iterate(first, x)" },
		{ "iterate, two invariant arguments", "def f(float x) float : iterate(scaled, x, 1.5f, 4)" },
		{ "iterate, structure state", "def f(float x) float : sumS(iterate(countS, S(x, 0), 0.25f))" },
		{ "iterate, vector state", "def f(float x) float : vsum(iterate(vstep, [x, 1.0f, 2.0f, 3.0f]v))" },
		{ "iterate, array state", "def f(float x) float : let r = iterate(astep, [x, 0.0f]a) in elem(r, 0) - elem(r, 1)" },
		{ "iterate, closure capturing", "def f(float x) float : iterate(\\(float s, int i) : [s + x, i < 3]t, 1.0f)" },
		{ "iterate, nested closures", "def f(float x) float : let g = \\(float k) : iterate(\\(float s, int i) : [s * k + x, i < 2]t, k) in g(2.0f) + g(0.5f)" },
	};
	const FunctionSignature sig("f", { f32 });
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// Declared outside the try block so that the machine is still alive for the calls below.
		// If construction throws, the failure is recorded and the loop moves on to the next case.
		std::unique_ptr<VirtualMachine> vm;
		try
		{
			vm.reset(new VirtualMachine(argsFor(std::string(prelude) + c.source + "\n", { sig }, true)));
		}
		catch(BaseException& e)
		{
			ADD_FAILURE() << e.what();
			continue;
		}
		// The three inputs drive the loops differently. In the halving case 1.5 starts from 60 and
		// takes seven calls, ending at 60 / 128 = 0.46875, because the flag tests the state before
		// it is halved. Starting from -80 or 0 the flag is false at once, so one call gives -40 or
		// 0.
		for(float x : { 1.5f, -2.0f, 0.0f })
		{
			const float expected = checkedCast<FloatValue>(interpret(*vm, sig, { new FloatValue(x) }))->value;
			// The cast has to match sig by hand, one float in and one float out, since the
			// compiler cannot check it against the program's source.
			const float got = ((float (*)(float))vm->getNativeFunctionPointer(sig))(x);
			EXPECT_EQ(got, expected) << "x = " << x;
		}
	}
}

// Loads programs that each break a rule for the function argument or the count, and checks both
// the text and the line of the error. The bad call stands on the last line of each source, which
// is what lets the expected line be computed.
TEST_F(LoopBuiltInsTest, CatalogueMessagesArePositionedAtTheCall)
{
	struct Row { const char* source; const char* message; };
	// The fold row whose g takes and returns int against a float state breaks two rules at once.
	// Its expected message is the one about the first argument, so the argument type has to be
	// checked before the return type.
	const Row rows[] = {
		{ "def g(float a, float b) float : a\ndef f(array<float, 2> a) array<float, 2> : map(g, a)", "Function argument to map must take one argument." },
		{ "def g(int a) float : 1.0f\ndef f(array<float, 2> a) array<float, 2> : map(g, a)",
			"Function argument to map must take same argument type as array element.\nFunction type: function<int, float>,\n array_elem_type: float" },
		{ "def f(float x) varray<float> : makeVArray(x, 3)", "second argument to makeVArray() must have type int64." },
		{ "def g(float s) tuple<float, bool> : [s, false]t\ndef f(float x) float : iterate(g, x)", "function argument to iterate must have 2 + 'num invariant data args' args." },
		{ "def g(int s, int i) tuple<float, bool> : [1.0f, false]t\ndef f(float x) float : iterate(g, x)", "First argument type to function argument to iterate must be same as initial_state type." },
		{ "def g(float s, float i) tuple<float, bool> : [s, false]t\ndef f(float x) float : iterate(g, x)", "second argument type to function argument to iterate must be int." },
		{ "def g(float s, int i, int k) tuple<float, bool> : [s, false]t\ndef f(float x) float : iterate(g, x, 1.0f)", "Argument type to function argument to iterate must be same as invariant_data type." },
		{ "def g(float s, int i) tuple<float, bool, int> : [s, false, 1]t\ndef f(float x) float : iterate(g, x)", "function argument to iterate must return tuple<State, bool>" },
		{ "def g(float s, int i) tuple<float, int> : [s, 1]t\ndef f(float x) float : iterate(g, x)", "function argument to iterate must return tuple<State, bool>" },
		{ "def g(float s, int i) float : s\ndef f(float x) float : iterate(g, x)", "function argument to iterate must return tuple<State, bool>" },
		{ "def g(float s) float : s\ndef f(array<float, 2> a) float : fold(g, a, 1.0f)", "function argument to fold must have 2 args." },
		{ "def g(int s, float y) int : s\ndef f(array<float, 2> a) float : fold(g, a, 1.0f)", "First argument type to function argument to fold must be same as initial_state type." },
		{ "def g(float s, int y) float : s\ndef f(array<float, 2> a) float : fold(g, a, 1.0f)", "Second argument type to function argument to fold must be same as array element type." },
		{ "def g(float s, float y) int : 1\ndef f(array<float, 2> a) float : fold(g, a, 1.0f)", "Function argument to fold return type must be same as initial_state type." },
	};
	for(const Row& row : rows)
	{
		SCOPED_TRACE(row.source);
		const std::string source = row.source;
		// The call's line is one more than the number of newlines: 2 for a row with a helper g
		// above f, 1 for the makeVArray row. It is counted before the closing newline is added
		// below, which would make it one too high.
		const size_t call_line = 1 + std::count(source.begin(), source.end(), '\n');
		try
		{
			VirtualMachine vm(argsFor(source + "\n", {}, false));
			// Reached only when loading succeeds. It records a failure without leaving the loop,
			// so the remaining rows still run.
			ADD_FAILURE() << "loaded";
		}
		catch(ExceptionWithPosition& e)
		{
			// Compared as a whole, so what() must carry the bare message; the position appears
			// only in messageWithPosition().
			EXPECT_EQ(std::string(e.what()), row.message);
			const std::string positioned = e.messageWithPosition();
			EXPECT_NE(positioned.find("line " + std::to_string(call_line) + ":"), std::string::npos) << positioned;
		}
	}
}

// The function passed to fold or map has to be known when the call is bound. A function that
// arrives as a parameter of f has no value at that point, so loading fails.
TEST_F(LoopBuiltInsTest, BindingFixesTheFoldedAndMappedFunction)
{
	// A first argument that cannot be evaluated when the call is bound.
	const std::string fold_msg = loadError("def f(function<float, float, float> g, array<float, 2> a) float : fold(g, a, 1.0f)\n");
	// rfind with a start position of 0 can match only at the beginning, which makes this a prefix
	// test. The reason that follows the prefix is left unchecked.
	EXPECT_EQ(fold_msg.rfind("Failed to eval first arg of fold ", 0), 0u) << fold_msg;
	const std::string map_msg = loadError("def f(function<float, float> g, array<float, 2> a) array<float, 2> : map(g, a)\n");
	EXPECT_EQ(map_msg.rfind("Failed to eval first arg of map ", 0), 0u) << map_msg;

	// The time bound of fold over 4 elements is 4 times the function's.
	const FunctionSignature sig("f", { new ArrayType(f32, 4) });
	VirtualMachine vm(argsFor("def g(float s, float y) float : s + y\ndef f(array<float, 4> a) float : fold(g, a, 0.0f)\n", { sig }, false));
	const FunctionDefinitionRef f = vm.findMatchingFunction(sig);
	// The cast relies on the body of f being the fold call itself; wrapping the call in another
	// expression in the source would make it wrong.
	FunctionExpression& call = static_cast<FunctionExpression&>(*f->body);
	// The dynamic cast gives null if another implementation was bound, and the assertion below
	// then ends the test before impl is used.
	ArrayFoldBuiltInFunc* impl = dynamic_cast<ArrayFoldBuiltInFunc*>(call.static_target_function->built_in_func_impl.getPointer());
	ASSERT_TRUE(impl && impl->specialised_f);
	GetTimeBoundParams params;
	const uint64_t g_bound = impl->specialised_f->getTimeBound(params);
	// Nothing is added for the loop itself: a bound of b for g has to give exactly 4 * b.
	EXPECT_EQ(impl->getTimeBound(params), 4 * g_bound);
	// Kept so that the pointer can be put back: the implementation still belongs to the loaded
	// program. Both outcomes of the try block carry on to the restoring line, because ADD_FAILURE
	// does not return and the expected exception is caught.
	FunctionDefinition* saved = impl->specialised_f;
	impl->specialised_f = nullptr;
	try
	{
		impl->getTimeBound(params);
		ADD_FAILURE() << "bounded";
	}
	catch(BaseException& e)
	{
		EXPECT_EQ(std::string(e.what()), "Unable to bound time of array fold function.");
	}
	impl->specialised_f = saved;
}

// Checks which compiled form fold takes, and then that this form gives the right value. The IR
// text alone would show the choice but not the result.
TEST_F(LoopBuiltInsTest, FoldUpdatesInPlaceOnlyForItsOwnState)
{
	struct Row { const char* source; bool in_place; };
	// With x = 0.5 the first row writes 2 at indices 0, 3 and 1, and the sum is 6. In the second,
	// each step starts from the constant array again, so the state ends as 1, 2, 3, 4 and the sum
	// is 7. Writing elem(s, k) back into s would leave 1.5, so a wrongly chosen in-place form
	// shows in the value too.
	const Row rows[] = {
		{ "def put(array<float, 4> s, int k) array<float, 4> : update(s, k, 2.0f)\n", true },
		// update of another array: the general loop, calling the function.
		{ "def put(array<float, 4> s, int k) array<float, 4> : update([1.0f, 2.0f, 3.0f, 4.0f]a, k, elem(s, k))\n", false },
	};
	const FunctionSignature sig("f", { f32 });
	for(const Row& row : rows)
	{
		SCOPED_TRACE(row.source);
		std::ostringstream ir;
		VMArgs args = argsFor(std::string(row.source) + "def f(float x) float : let r = fold(put, [0, 3, 1]a, [x, x, x, x]a) in elem(r, 0) + elem(r, 1) + elem(r, 3)\n",
			{ sig }, true);
		args.allow_unsafe_operations = true;
		args.source_buffers[0]->shipped_with_program = true;
		// The machine gets only a pointer to the stream. ir is declared before vm and therefore
		// outlives it.
		args.ir_dump_stream = &ir;
		VirtualMachine vm(args);
		// The value name in the dumped IR is the sign of the in-place form, so renaming it in the
		// code generator means changing this string as well.
		EXPECT_EQ(ir.str().find("target elem ptr") != std::string::npos, row.in_place);
		const float expected = checkedCast<FloatValue>(interpret(vm, sig, { new FloatValue(0.5f) }))->value;
		EXPECT_EQ(((float (*)(float))vm.getNativeFunctionPointer(sig))(0.5f), expected);
	}
}

// Covers a negative count on both engines, the repeat count at which a varray literal switches to
// makeVArray, and the cost bounds of a call with a constant count.
TEST_F(LoopBuiltInsTest, MakeVArrayCountsAndTheLongRepeatBinding)
{
	// A count below 0: an error to the interpreter, an empty varray in machine code.
	const FunctionSignature sig("f", { new Int(64, true) });
	VirtualMachine vm(argsFor("def f(int64 n) int64 : length(makeVArray(1.5f, n))\n", { sig }, true));
	try
	{
		// The interpreter has to throw here; coming back with a value is the failure recorded on
		// the next line.
		interpret(vm, sig, { new IntValue(-1, true) });
		ADD_FAILURE() << "evaluated";
	}
	catch(BaseException& e)
	{
		EXPECT_EQ(std::string(e.what()), "Count value is invalid.");
	}
	// The parameter and the result are both int64 in the program, so the pointer type uses int64_t
	// for both.
	const auto native = (int64_t (*)(int64_t))vm.getNativeFunctionPointer(sig);
	EXPECT_EQ(native(-1), 0);
	EXPECT_EQ(native(0), 0);
	EXPECT_EQ(native(3), 3);

	// Above 16 repeats a varray literal binds makeVArray for its element type, which
	// survives dead-function elimination; at 16 it does not.
	const FunctionSignature g("g", { f32 });
	// makeVArray is looked up by its element type and a 64-bit signed count, the same signature
	// the literal has to bind. Neither program names it as an entry point, so finding it shows
	// that the literal refers to it.
	const FunctionSignature make("makeVArray", { f32, new Int(64, true) });
	VirtualMachine long_vm(argsFor("def g(float x) varray<float> : [x]va17\n", { g }, false));
	EXPECT_TRUE(long_vm.findMatchingFunction(make).nonNull());
	VirtualMachine short_vm(argsFor("def g(float x) varray<float> : [x]va16\n", { g }, false));
	EXPECT_TRUE(short_vm.findMatchingFunction(make).isNull());

	// Bounds of a call with a constant count: the count plus the arguments', and a
	// count-element heap block.
	const FunctionSignature h("h", { f32 });
	VirtualMachine bound_vm(argsFor("def h(float x) int64 : length(makeVArray(x, 10i64))\n", { h }, false));
	// The body of h is the length call, and its only argument is the makeVArray call under test.
	// Both lines depend on that shape of the source.
	FunctionExpression& length_call = static_cast<FunctionExpression&>(*bound_vm.findMatchingFunction(h)->body);
	ASTNode& make_call = *length_call.argument_expressions[0];
	GetTimeBoundParams tp;
	// 10 for the copies, 1 for the variable x and 1 for the count literal, 12 in all.
	EXPECT_EQ(make_call.getTimeBound(tp), 10u + 1u + 1u);
	GetSpaceBoundParams sp;
	// Ten floats of 4 bytes are 40, and with the fixed 24 the heap figure comes to 64 bytes.
	EXPECT_TRUE(make_call.getSpaceBound(sp) == GetSpaceBoundResults(1024, 10 * 4 + 24));
}

// Checks that a loop whose flag stays true is ended in each place it can run: during folding, in
// compiled code, and in an evaluation made while binding.
TEST_F(LoopBuiltInsTest, IterateStopsAtTheMachineLimit)
{
	// A constant iterate that never stops: folding gives up within its step budget and
	// loading finishes.
	const std::string never = "def up(float s, int i) tuple<float, bool> : [s + 1.0f, true]t\n";
	const FunctionSignature c("c", { f32 });
	VMArgs folding = argsFor(never + "def c(float x) float : iterate(up, 0.0f)\n", { c }, true);
	// Turned on here because argsFor switches it off, and folding the never-ending call is what
	// this part exercises.
	folding.do_constant_folding = true;
	folding.max_iterate_iterations = 1000;
	// A steady clock cannot be set back or forward during the test. Both time checks measure from
	// this point, so the second covers everything done so far.
	const auto start = std::chrono::steady_clock::now();
	VirtualMachine vm(folding);
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
	// The compiled loop stops after 1000 calls with the state reached.
	EXPECT_EQ(((float (*)(float))vm.getNativeFunctionPointer(c))(0.0f), 1000.0f);

	// An evaluation the machine starts while binding runs under a step budget: a fold whose
	// function is chosen by a never-ending iterate fails to load, in bounded time.
	const std::string message = loadError(never + "def g(float s, float y) float : s + y\n"
		"def k(array<float, 2> a) float : fold(if iterate(up, 0.0f) > 0.0f then g else g, a, 0.0f)\n");
	// Both branches of the if give g, but the condition still has to be evaluated to choose one,
	// and that runs the endless iterate. The budget error then appears after fold's own prefix.
	EXPECT_EQ(message, "Failed to eval first arg of fold Evaluation step budget exceeded.");
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));

	// A loop that ends by itself is not cut short by a larger limit, and a limit of 0 still
	// calls the function once.
	const FunctionSignature d("d", { f32 });
	// h returns a false flag when i is 9, so left alone it makes ten calls and returns 10. A limit
	// of 3 ends it after three calls with 3, and a limit of 0 after one with 1. The casts give the
	// braced list a single element type, which the loop needs.
	for(uint64_t limit : { (uint64_t)0, (uint64_t)3, (uint64_t)2147483647 })
	{
		SCOPED_TRACE(limit);
		VMArgs args = argsFor("def h(float s, int i) tuple<float, bool> : [s + 1.0f, i < 9]t\ndef d(float x) float : iterate(h, x)\n", { d }, true);
		args.max_iterate_iterations = limit;
		VirtualMachine limited(args);
		EXPECT_EQ(((float (*)(float))limited.getNativeFunctionPointer(d))(0.0f), limit == 0 ? 1.0f : limit == 3 ? 3.0f : 10.0f);
	}
}

// Reads the generated OpenCL C as text. The program holds one iterate over a float and one over a
// structure, so both ways of passing the state appear.
TEST_F(LoopBuiltInsTest, IterateOpenCLLoopFunctions)
{
	const FunctionSignature f("f", { f32 });
	VMArgs args = argsFor(std::string(prelude) + "def f(float x) float : iterate(halve, x) + sumS(iterate(countS, S(x, 1), 2.0f))\n", { f }, false);
	// Without generated comments the code can be matched below as exact runs of text, tabs and
	// newlines included.
	args.emit_comments = false;
	args.max_iterate_iterations = 5000;
	VirtualMachine vm(args);
	const std::string code = vm.buildOpenCLCode({}).code_text;
	// Two calls, two loop functions with their own numbers.
	const size_t first = code.find("float iterate_");
	const size_t second = code.find("S iterate_");
	// These have to be assertions: the offsets are used for arithmetic and substr below, which
	// would be meaningless on npos.
	ASSERT_NE(first, std::string::npos) << code;
	ASSERT_NE(second, std::string::npos) << code;
	// 14 is the length of the searched text "float iterate_", and 10 in the next line that of "S
	// iterate_". What lies between it and the opening bracket is the number given to that loop
	// function.
	const std::string n1 = code.substr(first + 14, code.find('(', first) - first - 14);
	const std::string n2 = code.substr(second + 10, code.find('(', second) - second - 10);
	// OpenCL C does not let a program overload its own functions, so two loop functions need
	// different names even though their state types differ.
	EXPECT_NE(n1, n2);
	// The structure state travels by pointer.
	EXPECT_NE(code.find("S iterate_" + n2 + "(const  S* const initial_state, const float LoopInvariantData0)\n{\n\tS state = *initial_state;\n"), std::string::npos) << code;
	// The local copy of the state is passed on by address, followed by the iteration number and
	// the invariant value.
	EXPECT_NE(code.find("(&state, iteration, LoopInvariantData0);\n"), std::string::npos) << code;
	// On reaching the limit the loop returns field_0 of the latest result, so the state from the
	// last call is kept, as in the compiled loop.
	EXPECT_NE(code.find("\t\tif(iteration >= 5000)\n\t\t\treturn res.field_0;\n"), std::string::npos) << code;
}
