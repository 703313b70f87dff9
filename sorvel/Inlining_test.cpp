/*
 * Checks inlining and the simplifications around it in two ways. Most tests build a small program
 * without native code and compare the source text printed from main's simplified body with an
 * expected string; others call the counting, naming and complexity functions directly. The last
 * test runs programs three ways, as written in the interpreter, simplified in the interpreter and
 * simplified as native code, and compares the results. An expected string therefore depends on the
 * exact printing of nodes as well as on the inlining rules.
 */
#include "sorvel/VirtualMachine.h"

#include "sorvel/AggregateLiterals.h"
#include "sorvel/BaseException.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/FunctionExpression.h"
#include "sorvel/IfExpression.h"
#include "sorvel/Interpreter.h"
#include "sorvel/LetNodes.h"
#include "sorvel/Linker.h"
#include "sorvel/LiteralNodes.h"
#include "sorvel/MathsExternalFunctions.h"
#include "sorvel/OperatorNodes.h"
#include "sorvel/TraversalContext.h"
#include "sorvel/Variable.h"
#include "core/TestUtils.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>

using namespace Sorvel;

// Calls are replaced by copies of their callees' bodies where that is cheap; unread lets and
// ifs with literal conditions go away; the programs compute what they computed before.

namespace
{

// FunctionSignature orders types through lessThan rather than by address, so a new object for each
// use will do.
TypeRef f32() { return new Float(); }

// The entry point of nearly all the programs below, which is why their main takes two floats even
// where one goes unread.
const FunctionSignature MAIN("main", { new Float(), new Float() });

// Settings for a program that is built but not compiled. Tests that need externals, rewriters or
// native code change the returned arguments before they construct the machine.
VMArgs argsFor(const std::string& source, const std::vector<FunctionSignature>& entry_points = { MAIN })
{
	VMArgs args;
	args.build_llvm_code = false;
	args.do_constant_folding = false; // the printed programs keep their arithmetic
	args.floating_point_literals_default_to_double = false;
	args.source_buffers.push_back(new SourceBuffer("buf", source));
	args.entry_point_sigs = entry_points;
	return args;
}

// The printed body of a function after the build. A function that cannot be found gives a marker
// text, so a test fails with a readable mismatch instead of dereferencing null.
std::string body(const VirtualMachine& vm, const FunctionSignature& sig = MAIN)
{
	FunctionDefinitionRef def = vm.findMatchingFunction(sig);
	return def.isNull() ? std::string("[pruned]") : def->body->toSourceString(0);
}

// Marks every definition of the buffer as not to be inlined: the program as written.
class NoInlineRewriter : public FunctionRewriter
{
public:
	// Sets the flag on the definitions it is handed, so calls to them survive the build and can be
	// counted, or run as a reference for the inlined program.
	virtual void rewrite(std::vector<FunctionDefinitionRef>& func_defs, const SourceBufferRef&) override
	{
		for(const FunctionDefinitionRef& def : func_defs)
			def->noinline = true;
	}
};

} // namespace

TEST(Inlining, RulesDecideWhichCallsAreInlined)
{
	// 10 variables summed: complexity 19; negated: 20.
	const std::string sum10 = "a + a + a + a + a + a + a + a + a + a";
	// main_body is the expected text of main. with_externals registers the maths externals,
	// without which tan has no definition, and opencl selects the OpenCL target.
	struct Case { const char* what; std::string source; std::string main_body; bool with_externals; bool opencl; };
	// The first three rows fix the size rule: a body of complexity 20 is copied when it has one
	// call but not when it has two, while 19 is still copied for two. The costly-argument rows use
	// a noinline h, so that h(x) stays visible as a call: copying it into a * a would run h twice,
	// and so g(h(x)) is kept, whereas a parameter read once takes it without repeated work.
	const Case cases[] = {
		{ "called once, however large", "def g(float a) float : -(" + sum10 + ")\ndef main(float x, float y) float : g(x)\n",
			"-(((((((((x + x) + x) + x) + x) + x) + x) + x) + x) + x)", false, false },
		{ "called twice, complexity 19", "def g(float a) float : " + sum10 + "\ndef main(float x, float y) float : g(x) + g(y)\n",
			"((((((((((x + x) + x) + x) + x) + x) + x) + x) + x) + x) + (((((((((y + y) + y) + y) + y) + y) + y) + y) + y) + y))", false, false },
		{ "called twice, complexity 20", "def g(float a) float : -(" + sum10 + ")\ndef main(float x, float y) float : g(x) + g(y)\n",
			"(g(x) + g(y))", false, false },
		{ "costly argument for a parameter used twice", "def h(float a) !noinline float : a\ndef g(float a) float : a * a\ndef main(float x, float y) float : g(h(x))\n",
			"g(h(x))", false, false },
		{ "costly argument for a parameter used once", "def h(float a) !noinline float : a\ndef g(float a, float b) float : a * b * b\ndef main(float x, float y) float : g(h(x), y)\n",
			"((h(x) * y) * y)", false, false },
		{ "variable and literal for parameters used twice", "def g(float a, float b) float : a * a + b * b\ndef main(float x, float y) float : g(x, 2.0f)\n",
			"((x * x) + (2.f * 2.f))", false, false },
		{ "element read for a parameter used twice", "def g(float a) float : a * a\ndef main(float x, float y) float : let v = [x, y]a in g(v[1])\n",
			"\nlet\n\tv = [x, y]a\nin\n\t(elem(v, 1) * elem(v, 1))", false, false },
		{ "anonymous function written as the callee", "def main(float x, float y) float : (\\(float a) : a + a)(x)\n",
			"(x + x)", false, false },
		{ "anonymous function through lets", "def main(float x, float y) float : let f = \\(float a) : a * y  g = f in g(x)\n",
			"(x * y)", false, false },
		{ "a body that is just the parameter", "def g(float a) float : a\ndef main(float x, float y) float : g(x) * g(y)\n",
			"(x * y)", false, false },
		{ "noinline", "def g(float a) !noinline float : a\ndef main(float x, float y) float : g(x)\n",
			"g(x)", false, false },
		{ "opencl_noinline, native build", "def g(float a) !opencl_noinline float : a + 1.0f\ndef main(float x, float y) float : g(x)\n",
			"(x + 1.f)", false, false },
		{ "opencl_noinline, OpenCL build", "def g(float a) !opencl_noinline float : a + 1.0f\ndef main(float x, float y) float : g(x)\n",
			"g(x)", false, true },
		{ "external and built-in callees", "def main(float x, float y) float : tan(x) + sqrt(y)\n",
			"(tan(x) + sqrt(y))", true, false },
	};
	for(const Case& c : cases)
	{
		// Puts the row's description into failure messages, since all rows share one expectation.
		SCOPED_TRACE(c.what);
		VMArgs args = argsFor(c.source);
		if(c.with_externals)
			addMathExternalFunctions(args.external_functions);
		args.opencl_target = c.opencl;
		VirtualMachine vm(args);
		EXPECT_EQ(body(vm), c.main_body);
	}

	// A call through a parameter of function type has no definition to copy.
	VirtualMachine vm(argsFor("def apply(function<float, float> f, float a) !noinline float : f(a) + f(a * a)\n"
		"def main(float x, float y) float : apply(\\(float b) : b + 1.0f, x)\n", { MAIN, FunctionSignature("apply", { new Function({ f32() }, f32(), true), f32() }) }));
	// main passes a known anonymous function, yet the body of apply must not be specialised for
	// it. Listing apply as an entry point gives it a signature to be built under in its own right.
	EXPECT_EQ(vm.getLinker().getFirstFunctionWithName("apply")->body->toSourceString(0), "(f(a) + f((a * a)))");
}

// Runs the two counting passes by hand over a finished program and checks the totals, namely calls
// for each definition and reads for each parameter.
TEST(Inlining, CallsAndParameterUsesAreCounted)
{
	VMArgs args = argsFor("def g(float a) float : a * a\n"
		"def main(float x, float y) float : g(x) + g(g(y)) + (let h = g  k = h in k(x))\n");
	// Without this the calls to g would be inlined during the build and there would be nothing
	// left to count.
	args.function_rewriters.push_back(new NoInlineRewriter());
	VirtualMachine vm(args);

	// The linker is handed out as const while the context takes a mutable pointer. One context
	// serves both passes, with op switched in between, so the call counts are still there to be
	// checked at the end.
	TraversalContext context(const_cast<Linker*>(&vm.getLinker()), TraversalOp_CountFunctionCalls);
	for(const ASTNodeRef& item : vm.getLinker().top_level_defs)
	{
		// Top-level items have no parent, so each walk starts from an empty stack.
		std::vector<ASTNode*> stack;
		item->traverse(context, stack);
	}
	context.op = TraversalOp_CountArgumentRefs;
	for(const ASTNodeRef& item : vm.getLinker().top_level_defs)
	{
		std::vector<ASTNode*> stack;
		item->traverse(context, stack);
	}

	FunctionDefinitionRef g = vm.findMatchingFunction(FunctionSignature("g", { f32() }));
	FunctionDefinitionRef main = vm.findMatchingFunction(MAIN);
	// Three calls by name and one through two lets.
	EXPECT_EQ(context.calls_per_function[g.getPointer()], 4);
	// Reads are counted in the text, not per call: a * a reads a twice although g is called four
	// times. In main, x is read by g(x) and k(x), and y by g(g(y)) alone.
	EXPECT_EQ(g->args[0].ref_count, 2);
	EXPECT_EQ(main->args[0].ref_count, 2);
	EXPECT_EQ(main->args[1].ref_count, 1);
}

TEST(Inlining, ClashingLetNamesAreRenamed)
{
	// The inlined let x would hide main's own x: it becomes x_0, and its readers follow.
	VirtualMachine a(argsFor("def g(float a) float : let x = a * 2.0f in x + x\ndef main(float x, float y) float : g(x + y)\n"));
	// The x inside (x + y) must go on meaning main's parameter. Under the old let name, x + x in
	// the body and the argument's x would be two different things with one name.
	EXPECT_EQ(body(a), "\nlet\n\tx_0 = ((x + y) * 2.f)\nin\n\t(x_0 + x_0)");

	// x_0 in use too: x_1. An unrelated let keeps its name.
	VirtualMachine b(argsFor("def g(float a) float : let x = a * 2.0f  z = 1.0f in x + z\n"
		"def main(float x, float y) float : let x_0 = y in g(x + x_0)\n"));
	// The argument x + x_0 reads both names, so x and x_0 are ruled out and x_1 is the first free
	// one.
	EXPECT_EQ(body(b), "\nlet\n\tx_0 = y\nin\n\t\n\tlet\n\t\tx_1 = ((x + x_0) * 2.f)\n\t\tz = 1.f\n\tin\n\t\t(x_1 + z)");

	// Suffixes 0 to 9 are tried first; when those are taken, numbering goes on from the size of
	// the set. The ten names here plus x and y make 12.
	std::unordered_set<std::string> used;
	for(int i = 0; i < 10; ++i)
		used.insert("x_" + std::to_string(i));
	used.insert("x");
	used.insert("y");
	EXPECT_EQ(findNewName("x", used), "x_12"); // numbered on from the 12 names in use
	// The first candidate is free at once, whatever the size of the set.
	EXPECT_EQ(findNewName("y", used), "y_0");

	// All 110 candidates taken: x_0 ... x_9 and x_110 ... x_209 with 110 names in the set.
	std::unordered_set<std::string> full;
	for(int i = 0; i < 10; ++i)
		full.insert("x_" + std::to_string(i));
	for(int i = 110; i < 210; ++i)
		full.insert("x_" + std::to_string(i));
	// The size decides where the second run of candidates starts. With one name more or fewer the
	// run would begin at 111 or 109 and find a free name, so the failure below would not be
	// reached.
	ASSERT_EQ(full.size(), 110u);
	// The search must end with an exception rather than go on or return a name already in use.
	EXPECT_EQ(TestUtils::messageOf<BaseException>([&] { findNewName("x", full); }), "Failed to find new name in a reasonable time.");
}

TEST(Inlining, UnreadLetsAndLiteralConditionsGoAway)
{
	// A let block that keeps a let prints with a leading newline. One whose lets have all gone is
	// replaced by its body, so the third program comes out as plain "x".
	const struct { const char* source; const char* main_body; } cases[] = {
		{ "def main(float x, float y) float : let a = x + 1.0f  b = x * 2.0f in a\n", "\nlet\n\ta = (x + 1.f)\nin\n\ta" },
		// A let read only by another let's value stays.
		{ "def main(float x, float y) float : let a = x + 1.0f  b = a * 2.0f  c = y in b\n", "\nlet\n\ta = (x + 1.f)\n\tb = (a * 2.f)\nin\n\tb" },
		{ "def main(float x, float y) float : let a = 1.0f in x\n", "x" },
		// The inner block empties; its body reads the outer let.
		{ "def main(float x, float y) float : let a = x + 1.0f in let b = 2.0f in a\n", "\nlet\n\ta = (x + 1.f)\nin\n\ta" },
		{ "def main(float x, float y) float : if true then x else y\n", "x" },
		{ "def main(float x, float y) float : if false then x else if x < y then y else x\n", "if (x < y) then y else x" },
		// A literal condition made by inlining.
		{ "def pick(bool b, float u, float v) float : if b then u else v\ndef main(float x, float y) float : pick(false, x, y) + pick(true, x, y)\n", "(y + x)" },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.source);
		VirtualMachine vm(argsFor(c.source));
		EXPECT_EQ(body(vm), c.main_body);
	}

	// In a named constant, with folding off: a let read only by another let stays.
	VMArgs args = argsFor("K = let a = 2.0f  b = a * 3.0f in b\ndef main(float x, float y) float : x * K\n");
	VirtualMachine vm(args);
	InterpreterState state;
	// main's arguments start at index 0 of the argument stack. y is pushed although the body does
	// not read it, because main takes two parameters.
	state.func_args_start.push_back(0);
	state.argument_stack = { new FloatValue(2.0f), new FloatValue(0.0f) };
	// K is 2 * 3 = 6, so x = 2 gives 12. Losing a would leave b without its operand.
	EXPECT_EQ(checkedCast<FloatValue>(vm.findMatchingFunction(MAIN)->invoke(state))->value, 12.0f);
}

// Fixes the measure that the size rule of inlining compares, node kind by node kind, so that a
// change to one node's count shows up here and not just as a different inlining decision.
TEST(Inlining, ComplexityIsTheSumOverTheTree)
{
	const SrcLocation loc = SrcLocation::invalidLocation();
	// These two nodes are shared by several of the trees below, which works because measuring a
	// tree does not change it.
	const ASTNodeRef x = new Variable("x", loc);
	const ASTNodeRef one = new FloatLiteral(1.0f, loc);
	EXPECT_EQ(x->getSubtreeCodeComplexity(), 1u);
	EXPECT_EQ(ASTNodeRef(new AdditionExpression(loc, x, one))->getSubtreeCodeComplexity(), 3u);
	EXPECT_EQ(ASTNodeRef(new IfExpression(loc, new BoolLiteral(true, loc), x, one))->getSubtreeCodeComplexity(), 3u); // no 1 for the if
	EXPECT_EQ(ASTNodeRef(new ArrayLiteral({ one, one }, loc, false, 0))->getSubtreeCodeComplexity(), 2u);
	// The tuple adds 1 of its own to its two elements, where the array above adds nothing.
	EXPECT_EQ(ASTNodeRef(new TupleLiteral({ one, one }, loc))->getSubtreeCodeComplexity(), 3u);
	// 1 for the call, 1 for x and 3 for the sum.
	EXPECT_EQ(ASTNodeRef(new FunctionExpression(loc, "f", x, new AdditionExpression(loc, x, one)))->getSubtreeCodeComplexity(), 5u);

	// A let block counts its lets, not its body.
	const ASTNodeRef big_body = new AdditionExpression(loc, new AdditionExpression(loc, x, x), x);
	const LetASTNodeRef l1 = new LetASTNode({ LetVar("a", TypeRef()) }, one, loc);
	const LetASTNodeRef l2 = new LetASTNode({ LetVar("b", TypeRef()) }, x, loc);
	// The value's measure alone, with nothing added for the let.
	EXPECT_EQ(l1->getSubtreeCodeComplexity(), 1u);
	// 1 for the block and 1 for each let. big_body would add 5 if it were counted.
	EXPECT_EQ(ASTNodeRef(new LetBlock(big_body, { l1, l2 }, loc))->getSubtreeCodeComplexity(), 3u);

	// Definitions: the body's measure; externals 100; built-ins 1; a root 0.
	VMArgs args = argsFor("def g(float a) !noinline float : -a * 2.0f\ndef main(float x, float y) float : tan(g(x)) + sqrt(y)\n");
	// tan is external and has to be registered before the machine is built; sqrt needs no
	// registration.
	addMathExternalFunctions(args.external_functions);
	VirtualMachine vm(args);
	// The variable, the negation, the literal and the multiplication count 1 each.
	EXPECT_EQ(vm.findMatchingFunction(FunctionSignature("g", { f32() }))->getSubtreeCodeComplexity(), 4u);
	EXPECT_EQ(vm.findMatchingFunction(FunctionSignature("tan", { f32() }))->getSubtreeCodeComplexity(), 100u);
	EXPECT_EQ(vm.findMatchingFunction(FunctionSignature("sqrt", { f32() }))->getSubtreeCodeComplexity(), 1u);
	// The addition, then tan(g(x)) as 3, then sqrt(y) as 2, which makes 6. A call counts 1 plus
	// its arguments; the 100 of tan itself is not added. g is noinline, so its call is still there
	// to be measured.
	EXPECT_EQ(vm.findMatchingFunction(MAIN)->getSubtreeCodeComplexity(), 1u + (1u + (1u + 1u)) + (1u + 1u));
	EXPECT_EQ(BufferRoot(loc).getSubtreeCodeComplexity(), 0u);
}

namespace
{

// Compares a result with the expected value b, allowing a few units in the last place.
bool sameFloat(float a, float b)
{
	// NaN is unequal to itself, so two NaN results need a test of their own to count as agreeing.
	if(std::isnan(a) || std::isnan(b))
		return std::isnan(a) && std::isnan(b);
	// Also settles equal infinities, whose difference below would be NaN and fail the comparison.
	if(a == b)
		return true;
	// The gap between |b| and the next larger float. For b = 1 it is 2^-23, so results up to 2^-21
	// apart pass. An infinite b makes the gap NaN, and a different a is then rejected.
	const float ulp = std::nextafter(std::fabs(b), INFINITY) - std::fabs(b);
	return std::fabs(a - b) <= 4 * ulp; // compiled code may fuse multiply-adds
}

// Programs of main(float, float) float and the callees whose definitions must stay as written.
const struct { const char* what; const char* source; std::vector<const char*> callees; } RESULT_CASES[] = {
	{ "small helpers called in several places", "def sq(float a) float : a * a\ndef lerp(float a, float b, float t) float : a + (b - a) * t\n"
		"def main(float x, float y) float : lerp(sq(x), sq(y), 0.25f) + sq(x - y)\n", { "sq", "lerp" } },
	{ "costly argument keeps the call", "def twice(float a) float : a + a\ndef g(float a) float : a * a - a\ndef main(float x, float y) float : g(twice(x + y))\n", { "g" } },
	{ "noinline", "def g(float a) !noinline float : a * 3.0f\ndef main(float x, float y) float : g(x) + g(y)\n", { "g" } },
	{ "closures through lets and parameters", "def apply(function<float, float> f, float a) float : f(a)\n"
		"def main(float x, float y) float : let k = x * 2.0f  f = \\(float b) : b * k + y in f(x) + apply(f, y) + (\\(float c) : c - k)(y)\n", { "apply" } },
	{ "let names that clash", "def g(float a) float : let x = a * 2.0f  y = x + 1.0f in x * y\n"
		"def main(float x, float y) float : let x_0 = y - x in g(x) + g(x_0) + x_0\n", { "g" } },
	{ "ifs on literals and on arguments", "def pick(bool b, float u, float v) float : if b then u else v\n"
		"def clampf(float a, float lo, float hi) float : if a < lo then lo else if a > hi then hi else a\n"
		"def main(float x, float y) float : pick(true, x, y) - pick(false, x, y) + clampf(x, -1.0f, y)\n", { "pick", "clampf" } },
	{ "structures and element reads", "struct P { float u, float v }\ndef dot2(P a, P b) float : a.u * b.u + a.v * b.v\n"
		"def main(float x, float y) float : let a = [x, y, x + y]a in dot2(P(a[0], a[1]), P(a[2], a[0]))\n", { "dot2" } },
	{ "unread lets with failing values", "def main(float x, float y) float : let unused = 1.0f / 0.0f  used = x in used + y\n", {} },
};

// Zeros, mixed signs, widely different magnitudes, equal arguments and an infinity. With x
// infinite, the lerp in the first program computes infinity minus infinity, which is why sameFloat
// has to accept NaN.
std::vector<std::pair<float, float> > inputs()
{
	return { { 0.0f, 0.0f }, { 1.5f, -2.25f }, { -3.0f, 7.5f }, { 1e-3f, 3e5f }, { 2.0f, 2.0f }, { INFINITY, 0.5f } };
}

} // namespace

// Tests that compile to native code. The machine-wide initialisation runs once, before the first
// of them.
class InliningNative : public ::testing::Test
{
protected:
	static void SetUpTestSuite() { VirtualMachine::init(); }
};

// For each program, the uninlined version in the interpreter supplies the expected values for the
// two simplified builds. It also checks that inlining copied the callees' bodies instead of
// changing the originals.
TEST_F(InliningNative, SimplifiedProgramsGiveTheResultsOfTheProgramsAsWritten)
{
	for(const auto& c : RESULT_CASES)
	{
		SCOPED_TRACE(c.what);
		std::vector<FunctionSignature> entry_points = { MAIN };

		// The program as written, interpreted.
		VMArgs written_args = argsFor(c.source, entry_points);
		// Keeps the calls in place, so that this build does not depend on the inlining under test.
		written_args.function_rewriters.push_back(new NoInlineRewriter());
		VirtualMachine written(written_args);
		// Filled in the order of c.callees and compared by the same index at the end.
		std::vector<std::string> callee_texts;
		for(const char* name : c.callees)
			callee_texts.push_back(written.getLinker().getFirstFunctionWithName(name)->body->toSourceString(0));

		// Simplified, compiled; folding on as in production.
		VMArgs args = argsFor(c.source, entry_points);
		args.do_constant_folding = true;
		args.build_llvm_code = true;
		VirtualMachine vm(args);
		// Must match MAIN, two floats in and a float out, since the cast is not checked.
		typedef float (*Main)(float, float);
		const Main f = (Main)vm.getNativeFunctionPointer(MAIN);

		// Simplified, interpreted.
		args.build_llvm_code = false;
		// The same arguments apart from native code, so constant folding stays on and a difference
		// between the two simplified results points to code generation.
		VirtualMachine simplified(args);

		for(const auto& in : inputs())
		{
			// A separate state for each evaluation, so nothing left by one run can reach the next.
			InterpreterState state;
			state.func_args_start.push_back(0);
			state.argument_stack = { new FloatValue(in.first), new FloatValue(in.second) };
			const float expected = checkedCast<FloatValue>(written.findMatchingFunction(MAIN)->invoke(state))->value;
			InterpreterState state2;
			state2.func_args_start.push_back(0);
			state2.argument_stack = { new FloatValue(in.first), new FloatValue(in.second) };
			const float interpreted = checkedCast<FloatValue>(simplified.findMatchingFunction(MAIN)->invoke(state2))->value;
			// Prints the values and the inputs, because the trace names the program but not the
			// input pair.
			EXPECT_TRUE(sameFloat(f(in.first, in.second), expected)) << f(in.first, in.second) << " vs " << expected << " at " << in.first << ", " << in.second;
			EXPECT_TRUE(sameFloat(interpreted, expected)) << interpreted << " vs " << expected;
		}

		// The callees themselves are as they were.
		for(size_t i = 0; i < c.callees.size(); ++i)
			EXPECT_EQ(vm.getLinker().getFirstFunctionWithName(c.callees[i])->body->toSourceString(0), callee_texts[i]);
	}
}
