/*
 * Loads small programs into a VirtualMachine and compares the resulting source text, error text,
 * interpreter results or trace with exact expectations. Most tests are tables of a program and its
 * expected string, run through loadedSource or loadError, which turn both outcomes of a load into
 * text. The later tests run the loaded function through callF with an InterpreterState of their
 * own, covering closures, call depth, tracing and external functions. LLVM code generation is
 * switched off throughout, so evaluation is left to the interpreter and the external functions it
 * calls.
 */
#include "sorvel/ConstantFolding.h"

#include "sorvel/BaseException.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/Interpreter.h"
#include "sorvel/Linker.h"
#include "sorvel/LiteralNodes.h"
#include "sorvel/MathsExternalFunctions.h"
#include "sorvel/NamedConstant.h"
#include "sorvel/VirtualMachine.h"
#include <gtest/gtest.h>
#include <sstream>

using namespace Sorvel;

// Loading programs through the pass pipeline: literal coercion, the type checks and constant
// folding, with whole positioned messages and the resulting source text.

namespace
{

VMArgs argsFor(const std::string& source, bool fold = true)
{
	VMArgs args;
	args.build_llvm_code = false;
	args.do_constant_folding = fold;
	args.source_buffers.push_back(new SourceBuffer("buf", source));
	addMathExternalFunctions(args.external_functions);
	return args;
}

// Construction alone does the loading, so the machine is not used further. A program that loads
// without error gives an empty string, which makes any row that expects a message fail.
std::string loadError(const std::string& source)
{
	try
	{
		VirtualMachine vm(argsFor(source));
	}
	catch(BaseException& e)
	{
		return e.messageWithPosition();
	}
	return "";
}

// The source text of the first function named "f" after loading (the name lists keep it
// when it is pruned), or the positioned error.
std::string loadedSource(const std::string& source, bool fold = true)
{
	try
	{
		// Folding leaves unproven divisions such as 7 / 0 in place: taken as written from
		// code shipped with the program.
		VMArgs args = argsFor(source, fold);
		// Index 0 is the single buffer that argsFor added. Both settings must be made before the
		// machine is constructed, since loading happens in its constructor.
		args.source_buffers[0]->shipped_with_program = true;
		args.allow_unsafe_operations = true;
		VirtualMachine vm(args);
		// The program has to define a function f, because the result is dereferenced without a
		// test.
		return vm.getLinker().getFirstFunctionWithName("f")->toSourceString(0);
	}
	catch(BaseException& e)
	{
		// Errors come back through the same string as source text, so one table can hold programs
		// that load and programs that are rejected.
		return e.messageWithPosition();
	}
}

// One table row. The expected text is a std::string, so the comparison is by content and not by
// pointer.
struct Case
{
	const char* source;
	std::string expected;
};

} // namespace

TEST(ConstantFolding, IntegerLiteralsAreCoercedNextToTheirNeighbours)
{
	// The large numbers sit just past the point where a type stops holding every integer. 16777217
	// is 2^24 + 1, which a float cannot hold but a double can, so it is coerced next to a double
	// and rejected next to a float. 9007199254740993 is 2^53 + 1 and fails for a double in the
	// same way, except in a let that declares double.
	const Case cases[] = {
		{ "def f(float x) float : x + 1", "def f(float x) float : (x + 1.f)" },
		{ "def f(float x) float : 1 - x", "def f(float x) float : (1.f - x)" },
		{ "def f(double x) double : x * 16777217", "def f(double x) double : (x * 16777217.)" },
		{ "def f(float x) float : 0 / x", "def f(float x) float : (0.f / x)" },
		{ "def f(double x) double : x / 4", "def f(double x) double : (x / 4.)" },
		{ "def f(float x) bool : x < 1", "def f(float x) bool : (x < 1.f)" },
		{ "def f(float x) vector<float, 3> : [1, x, 3]v", "def f(float x) vector<float, 3> : [1.f, x, 3.f]v" },
		{ "def f(double x) vector<double, 2> : [x, 2]v", "def f(double x) vector<double, 2> : [x, 2.]v" },
		{ "def f(float x) float : let float a = 3 in a + x", "def f(float x) float : \n\tlet\n\t\tfloat a = 3.f\n\tin\n\t\t(a + x)" },
		// A declared double takes any integer, rounded.
		{ "def f(float x) double : let double d = 9007199254740993 in d", "def f(float x) double : \n\tlet\n\t\tdouble d = 9007199254740992.\n\tin\n\t\td" },
		{ "def f() float : 2", "def f() float : 2.f" },
		{ "def f() double : 2", "def f() double : 2." },
		{ "def f(bool b) float : if b then 1 else 2", "def f(bool b) float : if b then 1.f else 2.f" },
		{ "def x() !noinline double : 0.5\ndef f(bool b) double : if b then 1 else x()", "def f(bool b) double : if b then 1. else x()" },
		{ "def f(int64 a) bool : a < 5", "def f(int64 a) bool : (a < 5i64)" },
		{ "def f(uint64 a) bool : 5u == a", "def f(uint64 a) bool : (5u64 == a)" },
		{ "def f(int a) bool : a < 5", "def f(int a) bool : (a < 5)" },
		// Only exact values become reals; the others fail the type check.
		{ "def f(float x) float : x + 16777217",
			"AdditionExpression: Binary operator '+' not defined for types 'float' and 'int'\nbuf, line 1:\ndef f(float x) float : x + 16777217\n                         ^" },
		{ "def f(double x) double : x + 9007199254740993",
			"AdditionExpression: Binary operator '+' not defined for types 'double' and 'int'\nbuf, line 1:\ndef f(double x) double : x + 9007199254740993\n                           ^" },
		{ "def f() float : 16777217",
			"Type error for function 'f()': Computed return type 'int' is not equal to the declared return type 'float'.\nbuf, line 1:\ndef f() float : 16777217\n    ^" },
		{ "def f(float x) float : let float a = 16777217 in a",
			"Type error for let 'a': Computed return type 'int' is not equal to the declared return type 'float'.\nbuf, line 1:\ndef f(float x) float : let float a = 16777217 in a\n                           ^~~~~" },
		{ "def f(float x) vector<float, 2> : [16777217, x]v",
			"Vector element did not have required type float.\nbuf, line 1:\ndef f(float x) vector<float, 2> : [16777217, x]v\n                                   ^~~~~~~~" },
		// Next to a vector a literal stays an integer.
		{ "def f(vector<float, 4> v) vector<float, 4> : v * 2",
			"MulExpression: Binary operator '*' not defined for types 'vector<float, 4>' and 'int'.\nbuf, line 1:\ndef f(vector<float, 4> v) vector<float, 4> : v * 2\n                                               ^" },
		// A zero divisor stays an integer.
		{ "def f(float x) float : x / 0",
			"Binary operator '/' not defined for types 'float' and 'int'.\nbuf, line 1:\ndef f(float x) float : x / 0\n                         ^" },
	};
	// With folding off, the text shows the coerced literals alone, not results computed from them.
	// Streaming the source names the failing row, since the whole table shares this one check.
	for(const Case& c : cases)
		EXPECT_EQ(loadedSource(c.source, /*fold=*/false), c.expected) << c.source;

	// Named constants declared float.
	VirtualMachine vm(argsFor("float C = 3\ndef f() float : C\n", false));
	// at() throws when C is missing from the map, so a lost constant fails the test instead of
	// adding an empty entry.
	EXPECT_EQ(vm.getLinker().named_constant_map.at("C")->toSourceString(0), "float C = 3.f");
	// The markers cover the five letters of the declared type, where the constant starts.
	EXPECT_EQ(loadError("float C = 16777217\n"),
		"Type error for named constant 'C': Computed return type 'int' is not equal to the declared return type 'float'.\nbuf, line 1:\nfloat C = 16777217\n^~~~~");
}

// Every type-check message of the operators, ifs, lets, literals and named constants, at its
// position.
TEST(ConstantFolding, TypeChecksReportPositionedMessages)
{
	// Rows are compared character by character, so details such as the leading space of the '^'
	// message, a missing final full stop and the column of the marker are all part of the
	// expectation. Binary operators are mostly marked at the operator itself, and lets at the
	// variable.
	const Case cases[] = {
		{ "def f(vector<float, 4> v, float x) vector<float, 4> : v + x",
			"AdditionExpression: Binary operator '+' not defined for types 'vector<float, 4>' and 'float'.\nbuf, line 1:\ndef f(vector<float, 4> v, float x) vector<float, 4> : v + x\n                                                        ^" },
		{ "def f(vector<float, 4> v, vector<float, 3> w) vector<float, 4> : v - w",
			"SubtractionExpression: Binary operator '-' not defined for types 'vector<float, 4>' and 'vector<float, 3>'\nbuf, line 1:\ndef f(vector<float, 4> v, vector<float, 3> w) vector<float, 4> : v - w\n                                                                   ^" },
		{ "def f(vector<bool, 2> v) vector<bool, 2> : v + v",
			"AdditionExpression: Binary operator '+' not defined for types 'vector<bool, 2>' and 'vector<bool, 2>'\nbuf, line 1:\ndef f(vector<bool, 2> v) vector<bool, 2> : v + v\n                                             ^" },
		{ "def f(vector<float, 4> v, vector<double, 4> w) vector<float, 4> : v * w",
			"MulExpression: Binary operator '*' not defined for types 'vector<float, 4>' and 'vector<double, 4>'\nbuf, line 1:\ndef f(vector<float, 4> v, vector<double, 4> w) vector<float, 4> : v * w\n                                                                    ^" },
		{ "def f(int a, float b) float : a * b",
			"MulExpression: Binary operator '*' not defined for types 'int' and 'float'\nbuf, line 1:\ndef f(int a, float b) float : a * b\n                                ^" },
		{ "def f(bool a) bool : a * a",
			"MulExpression: Binary operator '*' not defined for types 'bool' and 'bool'.\nbuf, line 1:\ndef f(bool a) bool : a * a\n                       ^" },
		{ "def f(int a, int64 b) int : a - b",
			"SubtractionExpression: Binary operator '-' not defined for types 'int' and 'int64'\nbuf, line 1:\ndef f(int a, int64 b) int : a - b\n                              ^" },
		{ "def f(vector<float, 4> v) vector<float, 4> : v / v",
			"Binary operator '/' not defined for types 'vector<float, 4>' and 'vector<float, 4>'.\nbuf, line 1:\ndef f(vector<float, 4> v) vector<float, 4> : v / v\n                                               ^" },
		{ "def f(vector<int, 4> v, int i) vector<int, 4> : v / i",
			"Binary operator '/' not defined for types 'vector<int, 4>' and 'int'.\nbuf, line 1:\ndef f(vector<int, 4> v, int i) vector<int, 4> : v / i\n                                                  ^" },
		{ "def f(int a, int64 b) int : a & b",
			"Binary operator '&' not defined for types 'int' and 'int64'\nbuf, line 1:\ndef f(int a, int64 b) int : a & b\n                              ^" },
		{ "def f(int a, uint b) int : a | b",
			"Binary operator '|' not defined for types 'int' and 'uint'\nbuf, line 1:\ndef f(int a, uint b) int : a | b\n                             ^" },
		{ "def f(float a) float : a ^ a",
			" Binary operator '^' not defined for types 'float' and 'float'.\nbuf, line 1:\ndef f(float a) float : a ^ a\n                         ^" },
		{ "def f(int a) bool : a && true",
			"First child does not have boolean type.\nbuf, line 1:\ndef f(int a) bool : a && true\n                      ^~" },
		{ "def f(bool a, int b) bool : a || b",
			"Second child does not have boolean type.\nbuf, line 1:\ndef f(bool a, int b) bool : a || b\n                              ^~" },
		{ "def f(uint a) uint : -a",
			"Unary minus not defined for unsigned type 'uint'.\nbuf, line 1:\ndef f(uint a) uint : -a\n                     ^" },
		{ "def f(bool a) bool : -a",
			"Type 'bool' does not define unary operator '-'.\nbuf, line 1:\ndef f(bool a) bool : -a\n                     ^" },
		{ "def f(float a) bool : !a",
			"Type 'float' does not define logical negation operator '!'.\nbuf, line 1:\ndef f(float a) bool : !a\n                      ^" },
		{ "def f(float a, double b) bool : a < b",
			"Comparison operand types must be the same.  Left operand type: float, right operand type: double.\nbuf, line 1:\ndef f(float a, double b) bool : a < b\n                                  ^" },
		{ "def f(string a) bool : a < a",
			"Type 'string' does not define comparison operators.\nbuf, line 1:\ndef f(string a) bool : a < a\n                         ^" },
		{ "def f(vector<float, 4> v) bool : v >= v",
			"Type 'vector<float, 4>' does not define ordering comparison operators ('>=').\nbuf, line 1:\ndef f(vector<float, 4> v) bool : v >= v\n                                   ^~" },
		{ "def f(int a) int : if a then 1 else 2",
			"First argument to if expression must have bool type.\nbuf, line 1:\ndef f(int a) int : if a then 1 else 2\n                      ^" },
		{ "def f(bool a) int : if a then 1 else 2.0f",
			"Second and third arguments to if expression must have same type.\nbuf, line 1:\ndef f(bool a) int : if a then 1 else 2.0f\n                              ^" },
		{ "def f(int a) float : let float b = a in b",
			"Type error for let 'b': Computed return type 'int' is not equal to the declared return type 'float'.\nbuf, line 1:\ndef f(int a) float : let float b = a in b\n                         ^~~~~" },
		{ "def f(int a) float : let b, c = a in b",
			"Type error for let with destructuring assignment.  Value expression must have tuple type.\nbuf, line 1:\ndef f(int a) float : let b, c = a in b\n                         ^" },
		{ "def f(int a) int : let b, c = (a, a, a) in b",
			"Number of let vars must equal num elements in tuple.\nbuf, line 1:\ndef f(int a) int : let b, c = (a, a, a) in b\n                       ^" },
		{ "def f(int a) int : let b, float c = (a, a) in b",
			"Type error for let 'c': Computed return type 'int' is not equal to the declared return type 'float'.\nbuf, line 1:\ndef f(int a) int : let b, float c = (a, a) in b\n                       ^" },
		{ "def f(int a) int : let arr = [a, 1.0f]a in a",
			"Array element 1 did not have required type int.\nbuf, line 1:\ndef f(int a) int : let arr = [a, 1.0f]a in a\n                             ^" },
		{ "def f(int a) int : let v = [a, 1.0f]va in a",
			"VArray element 1 did not have required type int.\nbuf, line 1:\ndef f(int a) int : let v = [a, 1.0f]va in a\n                           ^" },
		{ "def f(int a) vector<bool, 2> : [true, false]v",
			"Vector types can only contain float, double or int elements.\nbuf, line 1:\ndef f(int a) vector<bool, 2> : [true, false]v\n                               ^" },
		{ "def g(float x) float : x\nD = g\n",
			"Named constant value was not constant. \nbuf, line 2:\nD = g\n^" },
	};
	// loadError keeps folding switched on, so these messages have to come out of the same sequence
	// of passes that also tries to fold the operands.
	for(const Case& c : cases)
		EXPECT_EQ(loadError(c.source), c.expected) << c.source;
}

TEST(ConstantFolding, ConstantExpressionsFoldToLiterals)
{
	// Results can be followed by hand: in the first row a is 3 and a * 2 gives 6, and g swaps the
	// fields of S(1, 2) to S(2, 1). 0u - 1u wraps to 2^32 - 1. Where the whole cannot be folded,
	// its parts still are: the smallest int divided by -1 has no int result, so the division stays
	// while both operands become literals.
	const Case cases[] = {
		{ "def f() int : let a = 1 + 2 in a * 2", "def f() int : 6" },
		{ "C = 2 + 3\ndef f() int : C * 2", "def f() int : 10" },
		{ "def sq(float x) float : x * x\ndef f() float : sq(3.0f) + 1.0f", "def f() float : 10.f" },
		{ "def f() vector<float, 2> : [1.0f, 2.0f]v * 2.0f", "def f() vector<float, 2> : [2.f, 4.f]v" },
		{ "def f() bool : (0.0f / 0.0f) != (0.0f / 0.0f)", "def f() bool : false" }, // ordered, as compiled
		{ "def f() bool : !(1 < 2) || (3u > 2u)", "def f() bool : true" },
		{ "def f() int : 2147483647 + 1", "def f() int : -2147483648" }, // wraps to the type
		{ "def f() uint : 0u - 1u", "def f() uint : 4294967295u" },
		{ "def f() float : tan(0.0f) + atan2(0.0f, 1.0f)", "def f() float : 0.f" }, // native externals
		{ "def f() bool : isNaN(0.0 / 0.0)", "def f() bool : true" },
		{ "struct S { float a, float b }\ndef f() S : S(1.0f + 1.0f, 2.0f)", "def f() S : S(2.f, 2.f)" },
		{ "struct S { float a, float b }\ndef g(S s) S : S(s.b, s.a)\ndef f() S : g(S(1.0f, 2.0f))", "def f() S : S(2.f, 1.f)" },
		{ "struct S { float a, float b }\ndef f() float : S(3.0f, 4.0f).b", "def f() float : 4.f" },
		// Strings, tuples and failing evaluations stay as written.
		{ "def f() string : \"ab\"", "def f() string : \"ab\"" },
		{ "def f() tuple<int, int> : (1 + 1, 2)", "def f() tuple<int, int> : [2, 2]t" },
		{ "def f() int : 7 / 0", "def f() int : (7 / 0)" },
		{ "def f() int : (0 - 2147483647 - 1) / (0 - 1)", "def f() int : (-2147483648 / -1)" },
		{ "def f() int64 : (0i64 - 9223372036854775807i64 - 1i64) / (0i64 - 1i64)", "def f() int64 : (-9223372036854775808i64 / -1i64)" },
		{ "def f() int : 1 << 32", "def f() int : (1 << 32)" },
		{ "def f(float x) float : x * (1.0f + 2.0f)", "def f(float x) float : (x * 3.f)" },
	};
	// Runs with folding on, unlike the coercion table, so the expected text is what remains after
	// all constant operands have been replaced.
	for(const Case& c : cases)
		EXPECT_EQ(loadedSource(c.source), c.expected) << c.source;
}

// The fold-in-place step on its own.
TEST(ConstantFolding, FoldInPlaceReplacesOnlyFoldableOperands)
{
	// A null linker is enough here, because none of the operands below is a structure, whose
	// literal would have to be bound with it.
	TraversalContext context(nullptr, TraversalOp_ConstantFolding);
	std::vector<ASTNode*> stack;
	const SrcLocation loc;

	// An operand that is already the literal of its type gives true without being evaluated or
	// replaced, which is why changed must still be false.
	ASTNodeRef lit = new IntLiteral(3, 32, true, loc);
	EXPECT_TRUE(foldInPlace(lit, context, stack));
	EXPECT_FALSE(context.changed);

	// A string literal is false although it is constant, because strings are not among the
	// foldable types.
	ASTNodeRef str = new StringLiteral("x", loc);
	EXPECT_FALSE(foldInPlace(str, context, stack));

	// An empty slot must be turned away before its type is asked for.
	ASTNodeRef empty;
	EXPECT_FALSE(foldInPlace(empty, context, stack));

	// 2^24 is exact as a float. The next integer rounds back to 2^24 and so fails the comparison
	// with the original.
	EXPECT_TRUE(isExactlyFloat(16777216));
	EXPECT_FALSE(isExactlyFloat(16777217));
	EXPECT_TRUE(isExactlyDouble(16777217));
	EXPECT_FALSE(isExactlyDouble(9007199254740993));
	EXPECT_FALSE(isExactlyDouble(INT64_MAX)); // rounds to 2^63, outside the range
	// -2^63 is a power of two and the inclusive lower end of the range, so it survives, unlike the
	// largest value.
	EXPECT_TRUE(isExactlyDouble(INT64_MIN));
}

namespace
{

// Runs the loaded function named "f" in the interpreter with the given arguments.
ValueRef callF(VirtualMachine& vm, const std::vector<ValueRef>& args, InterpreterState& state)
{
	// Precondition: the program defines f, and the arguments match its parameters in number, order
	// and type, as nothing here compares them.
	FunctionDefinitionRef f = vm.getLinker().getFirstFunctionWithName("f");
	// Replaces whatever the argument stack held, so that the frame start 0 pushed next points at
	// the first argument.
	state.argument_stack = args;
	// The frame start is not popped after the call. Each call in these tests therefore gets a
	// fresh state; a reused one would begin with a leftover entry.
	state.func_args_start.push_back(0);
	return f->invoke(state);
}

} // namespace

TEST(ConstantFolding, ClosuresCaptureAcrossTwoLevels)
{
	// x belongs to f but is used two functions further in, so outer has to capture it for inner to
	// capture it in turn. a is captured by inner only.
	VirtualMachine vm(argsFor(
		"def f(int x) int :\n"
		"  let outer = \\(int a) : let inner = \\(int b) : a * 100 + b * 10 + x in inner(2) in\n"
		"  outer(3)\n"));
	InterpreterState state;
	// a is 3, b is 2 and x is 7, so the sum is 300 + 20 + 7 = 327. Each value lands in its own
	// digit, which would show a mix-up of the captured variables.
	EXPECT_EQ(checkedCast<IntValue>(callF(vm, { new IntValue(7, true) }, state))->value, 327);

	// Without capture the function value holds no values.
	VirtualMachine vm2(argsFor("def f(int x) function<int> : \\() : x\n"));
	InterpreterState no_capture;
	// Has to be set before the call, because capturing happens while f's body is evaluated.
	no_capture.capture_vars = false;
	const ValueRef v = callF(vm2, { new IntValue(7, true) }, no_capture);
	// Only the captured values are inspected. The returned function is not called, as its body
	// needs x.
	EXPECT_TRUE(checkedCast<FunctionValue>(v)->captured_vars->fields.empty());
	InterpreterState capture;
	// The default state does capture. x is the only outside variable of the anonymous function, so
	// it is field 0 and holds the argument 7.
	EXPECT_EQ(checkedCast<IntValue>(checkedCast<FunctionValue>(callF(vm2, { new IntValue(7, true) }, capture))->captured_vars->fields.at(0))->value, 7);
}

TEST(ConstantFolding, CallDepthIsLimited)
{
	// f0 ... f1000, each calling the one before; the calls stay unfolded when too deep.
	// Not inlined, so that the calls stay.
	std::string source = "def f0(int x) !noinline int : x\n";
	// Each function only passes x on, so fN(1) gives 1 after N + 1 nested calls, counting f0. The
	// two calls in f thus lie on either side of the limit.
	for(int i = 1; i <= 1000; ++i)
		source += "def f" + std::to_string(i) + "(int x) !noinline int : f" + std::to_string(i - 1) + "(x)\n";
	source += "def f() int : f999(1) + f1000(1)\n";
	VMArgs args = argsFor(source);
	VirtualMachine vm(args);
	FunctionDefinitionRef f = vm.getLinker().getFirstFunctionWithName("f");
	// f999(1) was evaluated and replaced by its value 1. Evaluating f1000(1) went one call too
	// deep and threw, so the fold kept that call, and with it the sum around it.
	EXPECT_EQ(f->toSourceString(0), "def f() int : (1 + f1000(1))");

	// From a fresh state (one frame start): f999(1) makes 1000 nested calls, f1000(1) 1001.
	InterpreterState state;
	// Executing the body directly bypasses invoke, so f itself does not count as a call. The frame
	// start has to be pushed by hand, as evaluateToLiteral does too.
	state.func_args_start.push_back(0);
	const ASTNode& sum = *f->body;
	try
	{
		// The body is held by const reference while exec needs a mutable node, hence the cast. The
		// left operand is a literal by now, so the depth is used up by f1000 alone.
		const_cast<ASTNode&>(sum).exec(state);
		// Reached only when exec returned normally. FAIL ends the test without throwing, so the
		// handler below does not see it.
		FAIL() << "no exception";
	}
	catch(ExceptionWithPosition& e)
	{
		EXPECT_EQ(e.what(), "Function call level too deep, aborting.");
	}
}

TEST(ConstantFolding, LetsTraceTheirFirstValueIndentedByCallDepth)
{
	// g is marked !noinline so that its let stays one call below f's. x is a parameter, so none of
	// the lets can be folded away before the run.
	VirtualMachine vm(argsFor(
		"def g(float y) !noinline float : let c = y * 2.0f in c + c\n"
		"def f(float x) float : let a = x + 1.0f  b = g(a) in b + b + a\n"));
	std::ostringstream trace;
	InterpreterState state;
	// Both fields must be set before the call. The stream is declared ahead of the state that
	// points to it and so outlives it.
	state.trace = true;
	state.trace_stream = &trace;
	// a is 1 + 1 = 2, c is 2 * 2 = 4, b is c + c = 8, and the result is 8 + 8 + 2 = 18.
	EXPECT_EQ(checkedCast<FloatValue>(callF(vm, { new FloatValue(1.0f) }, state))->value, 18.0f);
	// One line per let, at its first evaluation; g's let one call deeper.
	EXPECT_EQ(trace.str(), "      a = 2.f\n        c = 4.f\n      b = 8.f\n");
}

TEST(ConstantFolding, ParenthesisedIfConditionWithAnAnonymousFunctionInAGenericFunction)
{
	// apply takes a function argument, so the condition of g can contain an anonymous function
	// whose own parentheses and colon sit inside the parenthesised condition.
	const std::string common = "def apply(int x, function<int, bool> p) bool : p(x)\n";
	const std::string with_parens = common + "def g<T>(T x, T y) T : if (apply(1, \\(int k) : k > 0)) then x else y\ndef f(float x) float : g(x, 2.0f)\n";
	const std::string without = common + "def g<T>(T x, T y) T : if apply(1, \\(int k) : k > 0) then x else y\ndef f(float x) float : g(x, 2.0f)\n";

	// Both spellings must load. f calls g with floats, so an instance of the generic function is
	// needed as well as its definition.
	VirtualMachine a(argsFor(with_parens));
	VirtualMachine b(argsFor(without));
	// Takes the first function named g, which is the generic definition: the expected text below
	// still shows T and not float.
	const auto generic = [](VirtualMachine& vm) { return vm.getLinker().getFirstFunctionWithName("g")->toSourceString(0); };
	EXPECT_EQ(generic(a), generic(b));
	// Equality of the two texts alone would also hold if both were wrong, so the text itself is
	// fixed here. The outer parentheses of the condition do not appear in it.
	EXPECT_EQ(generic(a), "def g<T>(T x, T y) T : if apply(1, \\(int k) : (k > 0)) then x else y");

	InterpreterState sa, sb;
	// 1 > 0 holds, so g returns x, which is 5. The else branch would give 2, so a condition that
	// was read wrongly would show.
	EXPECT_EQ(checkedCast<FloatValue>(callF(a, { new FloatValue(5.0f) }, sa))->value, 5.0f);
	EXPECT_EQ(checkedCast<FloatValue>(callF(b, { new FloatValue(5.0f) }, sb))->value, 5.0f);

	// A type parameter named in the parenthesised condition before the anonymous function
	// resolves as in the single reading (the instance then fails the let's type check alike).
	const std::string let_parens = common + "def g<T>(T x) T : if (let T z = x  c = apply(1, \\(int k) : k > 0) in c) then x else x\ndef f(float x) float : g(x)\n";
	const std::string let_plain = common + "def g<T>(T x) T : if let T z = x  c = apply(1, \\(int k) : k > 0) in c then x else x\ndef f(float x) float : g(x)\n";
	// Both programs are expected to fail to load. If one loaded, its error would be an empty
	// string and a comparison below would fail.
	const std::string error_parens = loadError(let_parens);
	const std::string error_plain = loadError(let_plain);
	// Only the first line is compared, because the following lines quote the source and its
	// marker, and the extra parenthesis shifts both.
	EXPECT_EQ(error_parens.substr(0, error_parens.find('\n')), "Type error for let 'z': Computed return type 'float' is not equal to the declared return type 'T'.");
	// Together with the check above, this fixes the message for the spelling without parentheses
	// too.
	EXPECT_EQ(error_parens.substr(0, error_parens.find('\n')), error_plain.substr(0, error_plain.find('\n')));
}

namespace
{

// Interpreter body of the external function. at() throws when the argument is missing, and
// checkedCast is given the expected value class, so the parameter must be a double as in the
// signature registered below.
ValueRef twiceInterpreted(const std::vector<ValueRef>& args)
{
	return new DoubleValue(2 * checkedCast<DoubleValue>(args.at(0))->value);
}

// Computes the same as the interpreter body, so the result 4 for an argument of 2 does not depend
// on which of the two is run.
double twiceNative(double x) { return 2 * x; }

} // namespace

TEST(ConstantFolding, ExternalCallsRunNativelyOrThroughTheirInterpreterBodies)
{
	// The two machines differ only in the native pointer, so a difference in the folded text comes
	// from that pointer alone. The function is added before the machine is built, because twice
	// must be known when the program is loaded.
	const auto load = [](void* native) {
		VMArgs args = argsFor("def f() double : twice(2.0) + 1.0\n");
		args.external_functions.push_back(new ExternalFunction(native, twiceInterpreted, FunctionSignature("twice", { new Double() }), new Double(), 1, 0, 0));
		return args;
	};

	// With a native entry point the call folds through it.
	VirtualMachine native_vm(load((void*)&twiceNative));
	// twice(2.0) gives 4 and adding 1.0 gives 5, so the whole body has become one literal.
	EXPECT_EQ(native_vm.getLinker().getFirstFunctionWithName("f")->toSourceString(0), "def f() double : 5.");

	// Without one it is never folded; evaluating it uses the interpreter body.
	VirtualMachine interpreted_vm(load(nullptr));
	FunctionDefinitionRef f = interpreted_vm.getLinker().getFirstFunctionWithName("f");
	// The call stays, and the sum stays with it because one of its operands is not constant for
	// folding.
	EXPECT_EQ(f->toSourceString(0), "def f() double : (twice(2.) + 1.)");
	InterpreterState state;
	// f takes no parameters, so the argument list is empty. With no native pointer, the 5 is made
	// up of 4 from twiceInterpreted and the added 1.
	EXPECT_EQ(checkedCast<DoubleValue>(callF(interpreted_vm, {}, state))->value, 5.0);
}
