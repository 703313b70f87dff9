/*
 * Runs small generated programs through two virtual machines, one that makes machine code and one
 * that only interprets, and compares both with values computed in C++. Fixtures initialise the
 * virtual machine, and the parameterised one repeats its tests for each processor target. Helpers
 * build the arguments, run interpreted calls, unwrap values and measure floating-point distance.
 * Results are compared bit for bit where they are exact, and within a few units in the last place
 * where the library or the order of additions may differ. The remaining tests cover rejected
 * programs, length, name lookup and the cost bounds.
 */
#include "sorvel/VirtualMachine.h"

#include "sorvel/BaseException.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/HeapObjects.h"
#include "sorvel/Interpreter.h"
#include "sorvel/MathsBuiltIns.h"
#include "sorvel/ProgramTestUtils.h"
#include "sorvel/Value.h"
#include "core/PlatformUtils.h"
#include "core/TestUtils.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

using namespace Sorvel;

// The maths, conversion, length, NaN and vector built-ins: interpreter and machine code
// against the C library, the documented differences between the two, the catalogue's group
// rules and the errors of bad calls.

namespace
{

class MathsBuiltInsTest : public ::testing::Test
{
protected:
	// GoogleTest calls this once per test suite, before the suite's first test. The parameterised
	// fixture inherits it, so a full run calls init once for each of the two suites.
	static void SetUpTestSuite() { VirtualMachine::init(); }
};

const TypeRef i32 = new Int(32, true);
const TypeRef u32 = new Int(32, false);
const TypeRef i64 = new Int(64, true);
const TypeRef f32 = new Float();
const TypeRef f64 = new Double();

// The same source is usually passed twice, with native true and false, so that the two machines
// differ only in how they execute it. Tests call the functions listed in entry_points by
// signature.
VMArgs makeArgs(const std::string& source, const std::vector<FunctionSignature>& entry_points, bool native)
{
	VMArgs args;
	args.build_llvm_code = native;
	args.source_buffers.push_back(new SourceBuffer("buf", source));
	args.entry_point_sigs = entry_points;
	args.do_constant_folding = false;
	args.source_buffers[0]->shipped_with_program = true; // lane indices of the tests are taken as written
	args.allow_unsafe_operations = true;
	return args;
}

// The processor machine code is made for: this machine, or a processor LLVM does not name
// ("generic", as LLVM 15 reports recent ones) with only the x86-64 baseline features (SSE2),
// while the processor description still reports SSE4.1.
struct Target
{
	// Becomes the suffix of the test's name, so it must be unique among the targets and hold only
	// characters GoogleTest allows there.
	const char* label;
	const char* cpu_name; // empty: this machine
	// Read only by the dot-product test, to decide whether the 4-lane float result must equal the
	// left-to-right sum exactly.
	bool may_use_sse4_1;
};

const Target TARGETS[] = { { "ThisMachine", "", true }, { "GenericBaseline", "generic", false } };

class MathsBuiltInsOnTargetTest : public MathsBuiltInsTest, public ::testing::WithParamInterface<Target>
{
protected:
	// Only the machine-code side depends on the target; the interpreting machines take their
	// arguments straight from makeArgs.
	VMArgs nativeArgs(const std::string& source, const std::vector<FunctionSignature>& entry_points) const
	{
		VMArgs args = makeArgs(source, entry_points, true);
		args.target_cpu_name = GetParam().cpu_name;
		return args;
	}
};

// No entry points are requested, since only the message from loading the program matters.
std::string loadError(const std::string& source, bool native = false)
{
	return loadErrorOf(makeArgs(source, {}, native));
}

ValueRef interpret(const VirtualMachine& vm, const FunctionSignature& sig, const std::vector<ValueRef>& args)
{
	return interpretFunction(vm, sig, args);
}

// A call that succeeds returns a marker text, so a test expecting an error fails with a readable
// mismatch. Exceptions not derived from BaseException pass through.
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

float floatOf(const ValueRef& v) { return checkedCast<FloatValue>(v)->value; }
double doubleOf(const ValueRef& v) { return checkedCast<DoubleValue>(v)->value; }
// The result is an int64_t whatever the declared width, so it can be compared with expected values
// of either signedness.
int64_t intOf(const ValueRef& v) { return checkedCast<IntValue>(v)->value; }

// Distance in units in the last place; NaNs are equal to each other and far from everything else.
template <class T> uint64_t ulps(T a, T b)
{
	// NaN bit patterns have no useful distance. One NaN against a number gives the largest
	// uint64_t, which exceeds every tolerance used here.
	if(std::isnan(a) || std::isnan(b))
		return (std::isnan(a) && std::isnan(b)) ? 0 : std::numeric_limits<uint64_t>::max();
	// A signed integer as wide as T, so that the float's sign bit becomes the integer's sign.
	typedef std::conditional_t<sizeof(T) == 4, int32_t, int64_t> I;
	I ia, ib;
	std::memcpy(&ia, &a, sizeof(T));
	std::memcpy(&ib, &b, sizeof(T));
	// Map the sign-magnitude bit patterns onto a monotone integer line (-0 and +0 adjacent).
	const auto lin = [](I i) { return i < 0 ? (int64_t)std::numeric_limits<I>::min() - (int64_t)i : (int64_t)i; };
	// The float 1.0f has the pattern 0x3F800000 and its upper neighbour 0x3F800001, so they are 1
	// apart. -0.f has the pattern INT32_MIN, which maps to 0 just as +0.f does, so this distance
	// cannot tell the two zeros apart.
	const int64_t d = lin(ia) - lin(ib);
	return (uint64_t)(d < 0 ? -d : d);
}

// Bitwise equal, except that any NaN equals any NaN.
template <class T> bool sameBits(T a, T b)
{
	if(std::isnan(a) || std::isnan(b))
		return std::isnan(a) && std::isnan(b);
	// Comparing bytes separates -0 from +0, which the == operator would treat as equal.
	return std::memcmp(&a, &b, sizeof(T)) == 0;
}

const float F_INF = std::numeric_limits<float>::infinity();
const double D_INF = std::numeric_limits<double>::infinity();
const float F_NAN = std::numeric_limits<float>::quiet_NaN();

// +0, -0, infinities, NaN, subnormals, halfway values and ordinary numbers.
const std::vector<double> TABLE_VALUES = { 0.0, -0.0, INFINITY, -INFINITY, NAN, 1.0e-40, -1.0e-40, 4.9e-324, 0.5, -0.5, 1.5, -1.5, 2.5, -2.7,
	3.0e9, -3.0e9, 1.0, 2.0, 7.25, 0.1, 100.0, -100.0, 1.0e30 };

// One row drives the source text, the signatures and the expected values, so a further unary
// function needs only a new row.
struct UnaryRow
{
	// Used both as the built-in's name in the source and as the prefix of the generated functions:
	// "sqrt" gives sqrt_f and sqrt_d.
	const char* name;
	// The float and double references are separate, because rounding a double result to float need
	// not give the float function's bits.
	float (*cf)(float);
	double (*cd)(double);
	uint64_t jit_ulps; // allowed distance of machine code from the C library
};

// A NaN is not equal to 0, so it takes 1 with its own sign bit, while -0.f gives -0.f. This is the
// same rule that the emitted select and copysign follow.
float signF(float x) { return std::copysign(x == 0 ? 0.f : 1.f, x); }
double signD(double x) { return std::copysign(x == 0 ? 0.0 : 1.0, x); }

// Rows with 0 have exactly defined results, a correctly rounded square root among them. The others
// let machine code be one unit off, while the interpreter must match bit for bit in every row.
const UnaryRow UNARY_ROWS[] = {
	{ "sqrt", [](float x) { return std::sqrt(x); }, [](double x) { return std::sqrt(x); }, 0 },
	{ "exp", ::expf, [](double x) { return std::exp(x); }, 1 },
	{ "log", ::logf, [](double x) { return std::log(x); }, 1 },
	{ "sin", ::sinf, [](double x) { return std::sin(x); }, 1 },
	{ "cos", ::cosf, [](double x) { return std::cos(x); }, 1 },
	{ "abs", [](float x) { return std::fabs(x); }, [](double x) { return std::fabs(x); }, 0 },
	{ "floor", ::floorf, [](double x) { return std::floor(x); }, 0 },
	{ "ceil", ::ceilf, [](double x) { return std::ceil(x); }, 0 },
	{ "sign", signF, signD, 0 },
};

} // namespace

// Builds one program with a float and a double function for each row, plus pow and _frem_, then
// feeds the value table to both machines.
TEST_P(MathsBuiltInsOnTargetTest, ScalarMathsAgreeWithTheCLibrary)
{
	std::string src;
	std::vector<FunctionSignature> sigs;
	for(const UnaryRow& r : UNARY_ROWS)
	{
		// The sqrt row gives "def sqrt_f(float x) float : sqrt(x)". The suffix matters: a program
		// function named sqrt would take the built-in's place.
		src += std::string("def ") + r.name + "_f(float x) float : " + r.name + "(x)\n";
		src += std::string("def ") + r.name + "_d(double x) double : " + r.name + "(x)\n";
		sigs.push_back(FunctionSignature(std::string(r.name) + "_f", { f32 }));
		sigs.push_back(FunctionSignature(std::string(r.name) + "_d", { f64 }));
	}
	src += "def pow_f(float x, float y) float : pow(x, y)\ndef pow_d(double x, double y) double : pow(x, y)\n"
		"def frem_f(float x, float y) float : _frem_(x, y)\ndef frem_d(double x, double y) double : _frem_(x, y)\n";
	const FunctionSignature pow_f("pow_f", { f32, f32 }), pow_d("pow_d", { f64, f64 }), frem_f("frem_f", { f32, f32 }), frem_d("frem_d", { f64, f64 });
	sigs.insert(sigs.end(), { pow_f, pow_d, frem_f, frem_d });
	VirtualMachine vm(nativeArgs(src, sigs)), interpreted(makeArgs(src, sigs, false));

	for(const UnaryRow& r : UNARY_ROWS)
		for(double v : TABLE_VALUES)
		{
			SCOPED_TRACE(std::string(r.name) + " of " + std::to_string(v));
			// Narrowing changes some inputs: 1.0e-40 becomes a float subnormal, and 4.9e-324, the
			// smallest double subnormal, becomes 0.
			const float xf = (float)v;
			const FunctionSignature sf(std::string(r.name) + "_f", { f32 }), sd(std::string(r.name) + "_d", { f64 });
			EXPECT_TRUE(sameBits(floatOf(interpret(interpreted, sf, { new FloatValue(xf) })), r.cf(xf)));
			EXPECT_TRUE(sameBits(doubleOf(interpret(interpreted, sd, { new DoubleValue(v) })), r.cd(v)));
			// The cast must match the signature's parameter and result types exactly, because
			// nothing checks the call made through the raw pointer.
			EXPECT_LE(ulps(((float(*)(float))vm.getNativeFunctionPointer(sf))(xf), r.cf(xf)), r.jit_ulps);
			EXPECT_LE(ulps(((double(*)(double))vm.getNativeFunctionPointer(sd))(v), r.cd(v)), r.jit_ulps);
		}

	for(double v : TABLE_VALUES)
		for(double w : std::vector<double>{ 0.0, -0.0, 0.5, 2.0, -3.0, 1.5, (double)INFINITY, (double)NAN, 1.0e-40 })
		{
			SCOPED_TRACE(std::to_string(v) + ", " + std::to_string(w));
			// Each pair is run at both precisions. A zero second operand makes the remainder NaN,
			// and an infinite one returns a finite first operand unchanged.
			const float xf = (float)v, yf = (float)w;
			EXPECT_TRUE(sameBits(floatOf(interpret(interpreted, pow_f, { new FloatValue(xf), new FloatValue(yf) })), ::powf(xf, yf)));
			EXPECT_TRUE(sameBits(doubleOf(interpret(interpreted, pow_d, { new DoubleValue(v), new DoubleValue(w) })), std::pow(v, w)));
			EXPECT_LE(ulps(((float(*)(float, float))vm.getNativeFunctionPointer(pow_f))(xf, yf), ::powf(xf, yf)), 1u);
			EXPECT_LE(ulps(((double(*)(double, double))vm.getNativeFunctionPointer(pow_d))(v, w), std::pow(v, w)), 1u);
			EXPECT_TRUE(sameBits(floatOf(interpret(interpreted, frem_f, { new FloatValue(xf), new FloatValue(yf) })), ::fmodf(xf, yf)));
			EXPECT_TRUE(sameBits(doubleOf(interpret(interpreted, frem_d, { new DoubleValue(v), new DoubleValue(w) })), std::fmod(v, w)));
			// The floating-point remainder is always exactly representable, so machine code is
			// held to the same bits here, unlike pow with its one unit.
			EXPECT_TRUE(sameBits(((float(*)(float, float))vm.getNativeFunctionPointer(frem_f))(xf, yf), ::fmodf(xf, yf)));
			EXPECT_TRUE(sameBits(((double(*)(double, double))vm.getNativeFunctionPointer(frem_d))(v, w), std::fmod(v, w)));
		}

	// The sign rule keeps the sign bit of zeros and NaNs.
	const auto sign_f = (float(*)(float))vm.getNativeFunctionPointer(FunctionSignature("sign_f", { f32 }));
	// -0.f == 0.f is true, so the sign bit needs its own test. The distance used for the table
	// above would accept either zero.
	EXPECT_TRUE(std::signbit(sign_f(-0.f)) && sign_f(-0.f) == 0.f);
	EXPECT_EQ(sign_f(-F_NAN), -1.f);
	EXPECT_EQ(floatOf(interpret(interpreted, FunctionSignature("sign_f", { f32 }), { new FloatValue(-F_NAN) })), -1.f);
}

// Checks each conversion at the ends of its range, where signedness, saturation and the domain
// test change the result.
TEST_P(MathsBuiltInsOnTargetTest, ConversionsAndTheirMends)
{
	// t32 tests the range before it calls toInt32, so that only values that fit reach the
	// conversion and the others give 0.
	const char* const src =
		"def tf(float x) int32 : truncateToInt(x)\n"
		"def td(double x) int32 : truncateToInt(x)\n"
		"def uf(uint32 x) float : toFloat(x)\n"
		"def ud(uint32 x) double : toDouble(x)\n"
		"def sf(int64 x) float : toFloat(x)\n"
		"def u64(uint32 x) int64 : toInt64(x)\n"
		"def s64(int32 x) int64 : toInt64(x)\n"
		"def t32(int64 x) int32 : if x >= -2147483648 && x <= 2147483647 then toInt32(x) else 0\n"
		"def fn() float : floatNaN()\n"
		"def dn() double : doubleNaN()\n";
	const FunctionSignature tf("tf", { f32 }), td("td", { f64 }), uf("uf", { u32 }), ud("ud", { u32 }), sf("sf", { i64 }), u64("u64", { u32 }),
		s64("s64", { i32 }), t32("t32", { i64 }), fn("fn", {}), dn("dn", {});
	const std::vector<FunctionSignature> sigs = { tf, td, uf, ud, sf, u64, s64, t32, fn, dn };
	VirtualMachine vm(nativeArgs(src, sigs)), interpreted(makeArgs(src, sigs, false));

	// Truncation toward zero, saturating at the int32 range; NaN gives 0.
	const struct { double x; int32_t expected; } trunc_rows[] = {
		{ -2.7, -2 }, { 2.7, 2 }, { -0.0, 0 }, { 0.5, 0 }, { 3.0e9, INT32_MAX }, { -3.0e9, INT32_MIN }, { INFINITY, INT32_MAX }, { -INFINITY, INT32_MIN },
		{ NAN, 0 }, { 2147483647.0, INT32_MAX }, { -2147483648.0, INT32_MIN }, { 1.0e-40, 0 } };
	// Each value is also tried as a float. 2147483647.0 rounds up to 2147483648.0f, which is out
	// of range and saturates to INT32_MAX, so one expected value serves both precisions.
	for(const auto& r : trunc_rows)
	{
		SCOPED_TRACE(r.x);
		EXPECT_EQ(((int32_t(*)(float))vm.getNativeFunctionPointer(tf))((float)r.x), r.expected);
		EXPECT_EQ(((int32_t(*)(double))vm.getNativeFunctionPointer(td))(r.x), r.expected);
		EXPECT_EQ(intOf(interpret(interpreted, tf, { new FloatValue((float)r.x) })), r.expected);
		EXPECT_EQ(intOf(interpret(interpreted, td, { new DoubleValue(r.x) })), r.expected);
	}

	// Unsigned ints above the signed range convert as unsigned numbers.
	for(uint32_t u : { 0u, 1u, 3000000000u, 4294967295u, 2147483648u })
	{
		SCOPED_TRACE(u);
		// Not every uint32 fits a float: 4294967295 becomes 4294967296.0f. The C++ cast rounds the
		// same way and so supplies the expected value.
		EXPECT_EQ(((float(*)(uint32_t))vm.getNativeFunctionPointer(uf))(u), (float)u);
		EXPECT_EQ(((double(*)(uint32_t))vm.getNativeFunctionPointer(ud))(u), (double)u);
		EXPECT_EQ(floatOf(interpret(interpreted, uf, { new IntValue(u, false) })), (float)u);
		EXPECT_EQ(doubleOf(interpret(interpreted, ud, { new IntValue(u, false) })), (double)u);
		// toInt64 of an unsigned int widens with zeros, as the interpreter reads it.
		EXPECT_EQ(((int64_t(*)(uint32_t))vm.getNativeFunctionPointer(u64))(u), (int64_t)u);
		EXPECT_EQ(intOf(interpret(interpreted, u64, { new IntValue(u, false) })), (int64_t)u);
	}
	// Widening the signed -5 with zeros would give 4294967291.
	EXPECT_EQ(((int64_t(*)(int32_t))vm.getNativeFunctionPointer(s64))(-5), -5);
	// 3000000000 needs only 23 significant bits, so the float result is exact and can be compared
	// with ==.
	EXPECT_EQ(((float(*)(int64_t))vm.getNativeFunctionPointer(sf))(-3000000000LL), -3.0e9f);

	// Both ends of the int32 range pass the guard in t32 and must come through unchanged.
	for(int64_t x : { (int64_t)INT32_MIN, (int64_t)-1, (int64_t)INT32_MAX })
	{
		EXPECT_EQ(((int32_t(*)(int64_t))vm.getNativeFunctionPointer(t32))(x), (int32_t)x);
		EXPECT_EQ(intOf(interpret(interpreted, t32, { new IntValue(x, true) })), x);
	}
	const FunctionSignature raw32("r", { i64 });
	// Without the guard the interpreter does its own domain test at run time. 2147483648 is one
	// past the upper end and is refused, while -2147483648 is the lower end and is accepted.
	VirtualMachine raw(makeArgs("def r(int64 x) int32 : toInt32(x)\n", { raw32 }, false));
	EXPECT_EQ(messageOfCall(raw, raw32, { new IntValue(2147483648LL, true) }), "argument for toInt32 is out of domain.");
	EXPECT_EQ(intOf(interpret(raw, raw32, { new IntValue(-2147483648LL, true) })), -2147483648LL);

	// NaN constants have the quiet-NaN bits.
	const float nf = ((float(*)())vm.getNativeFunctionPointer(fn))();
	const double nd = ((double(*)())vm.getNativeFunctionPointer(dn))();
	uint32_t bf;
	uint64_t bd;
	// A NaN is unequal even to itself, so the bits are copied into integers and compared there.
	std::memcpy(&bf, &nf, 4);
	std::memcpy(&bd, &nd, 8);
	EXPECT_EQ(bf, 0x7FC00000u);
	EXPECT_EQ(bd, 0x7FF8000000000000ull);
	const float ni = floatOf(interpret(interpreted, fn, {}));
	std::memcpy(&bf, &ni, 4);
	EXPECT_EQ(bf, 0x7FC00000u);
}

namespace
{

// For n = 4 the text is "[0, 1, 2, 3]v", the index vector that makes elem gather the first n array
// elements into a vector.
std::string laneIndices(int n)
{
	std::string s = "[";
	for(int i = 0; i < n; ++i)
		s += (i ? ", " : "") + std::to_string(i);
	return s + "]v";
}

} // namespace

// Vectors of 2, 4 and 8 lanes, built inside the program from arrays so that no vector
// crosses the native calling convention.
TEST_P(MathsBuiltInsOnTargetTest, VectorLanesAgreeWithTheCLibrary)
{
	// Paired by lane, the inputs include a tie (2.25 in lane 1), zeros of opposite sign (lane 2)
	// and a NaN (y in lane 4). Shorter vectors use only the first n lanes, so the NaN is met with
	// 8 lanes only.
	const float xs[8] = { -0.5f, 2.25f, -0.f, 1.0e-40f, 9.f, -2.7f, F_INF, 3.0e9f };
	const float ys[8] = { 1.5f, 2.25f, 0.f, -1.f, F_NAN, -3.f, 1.f, 0.5f };
	for(int n : { 2, 4, 8 })
	{
		SCOPED_TRACE(n);
		const std::string arr = "array<float, " + std::to_string(n) + ">", idx = laneIndices(n);
		// For two lanes v is "elem(a, [0, 1]v)". Each test function applies its built-in to whole
		// vectors and then picks lane i, so what it returns is a scalar.
		const std::string v = "elem(a, " + idx + ")", w = "elem(b, " + idx + ")";
		const std::string src =
			"def sq(" + arr + " a, " + arr + " b, int32 i) float : elem(sqrt(" + v + "), i)\n"
			"def fl(" + arr + " a, " + arr + " b, int32 i) float : elem(floor(" + v + "), i)\n"
			"def ce(" + arr + " a, " + arr + " b, int32 i) float : elem(ceil(" + v + "), i)\n"
			"def sg(" + arr + " a, " + arr + " b, int32 i) float : elem(sign(" + v + "), i)\n"
			"def ab(" + arr + " a, " + arr + " b, int32 i) float : elem(abs(" + v + "), i)\n"
			"def ex(" + arr + " a, " + arr + " b, int32 i) float : elem(exp(" + v + "), i)\n"
			"def mn(" + arr + " a, " + arr + " b, int32 i) float : elem(min(" + v + ", " + w + "), i)\n"
			"def mx(" + arr + " a, " + arr + " b, int32 i) float : elem(max(" + v + ", " + w + "), i)\n"
			"def fr(" + arr + " a, " + arr + " b, int32 i) float : elem(_frem_(" + v + ", " + w + "), i)\n"
			"def tr(" + arr + " a, " + arr + " b, int32 i) int32 : elem(truncateToInt(" + v + "), i)\n";
		// Every function takes both arrays and the index even where b is unused, so one signature
		// shape and one pair of call helpers serve them all.
		const TypeRef at = new ArrayType(f32, n);
		std::vector<FunctionSignature> sigs;
		for(const char* f : { "sq", "fl", "ce", "sg", "ab", "ex", "mn", "mx", "fr", "tr" })
			sigs.push_back(FunctionSignature(f, { at, at, i32 }));
		VirtualMachine vm(nativeArgs(src, sigs)), interpreted(makeArgs(src, sigs, false));
		Reference<ArrayValue> av = new ArrayValue(), bv = new ArrayValue();
		for(int i = 0; i < n; ++i)
		{
			av->elements.push_back(new FloatValue(xs[i]));
			bv->elements.push_back(new FloatValue(ys[i]));
		}
		// Native code receives an array as a pointer to its first element. xs and ys hold 8
		// floats, enough for every n.
		typedef float (*FF)(const float*, const float*, int32_t);
		const auto jit = [&](const char* f, int i) { return ((FF)vm.getNativeFunctionPointer(FunctionSignature(f, { at, at, i32 })))(xs, ys, i); };
		const auto interp = [&](const char* f, int i) { return floatOf(interpret(interpreted, FunctionSignature(f, { at, at, i32 }), { av, bv, new IntValue(i, true) })); };
		for(int i = 0; i < n; ++i)
		{
			SCOPED_TRACE(i);
			const float x = xs[i], y = ys[i];
			// These results are exact and the interpreter supports the functions on vectors, so
			// both machines must match to the bit.
			for(const auto& [f, expected] : std::vector<std::pair<const char*, float>>{ { "sq", std::sqrt(x) }, { "fl", ::floorf(x) }, { "ce", ::ceilf(x) },
				{ "sg", signF(x) }, { "fr", ::fmodf(x, y) } })
			{
				SCOPED_TRACE(f);
				EXPECT_TRUE(sameBits(jit(f, i), expected));
				EXPECT_TRUE(sameBits(interp(f, i), expected));
			}
			// abs, exp and truncateToInt are checked on machine code alone, because the
			// interpreter throws for them on vectors, as asserted after this loop.
			EXPECT_TRUE(sameBits(jit("ab", i), std::fabs(x)));
			EXPECT_LE(ulps(jit("ex", i), ::expf(x)), 1u);
			// tr returns int32 and so needs its own pointer type. The expected value is clamped as
			// a double, which holds both int32 limits exactly: 3.0e9 gives 2147483647. NaN is
			// handled first, because casting it to an integer is undefined.
			EXPECT_EQ(((int32_t(*)(const float*, const float*, int32_t))vm.getNativeFunctionPointer(FunctionSignature("tr", { at, at, i32 })))(xs, ys, i),
				std::isnan(x) ? 0 : (int32_t)std::max(-2147483648.0, std::min(2147483647.0, std::trunc((double)x))));
			// min and max: the interpreter keeps x on a tie or NaN, machine code takes y.
			const bool min_y = y < x, max_y = y > x;
			// Lane 2 shows the difference: for x = -0 and y = +0 the interpreter returns -0 and
			// machine code +0. In lane 4, with 9 and NaN, the interpreter returns 9 and machine
			// code NaN.
			EXPECT_TRUE(sameBits(interp("mn", i), min_y ? y : x));
			EXPECT_TRUE(sameBits(interp("mx", i), max_y ? y : x));
			EXPECT_TRUE(sameBits(jit("mn", i), x < y ? x : y));
			EXPECT_TRUE(sameBits(jit("mx", i), x > y ? x : y));
		}
		// The interpreter covers a subset: abs and truncateToInt of vectors, exp of a vector.
		EXPECT_EQ(messageOfCall(interpreted, FunctionSignature("ab", { at, at, i32 }), { av, bv, new IntValue(0, true) }), "AbsBuiltInFunc vector type");
		EXPECT_EQ(messageOfCall(interpreted, FunctionSignature("tr", { at, at, i32 }), { av, bv, new IntValue(0, true) }), "TruncateToIntBuiltInFunc todo");
		EXPECT_EQ(messageOfCall(interpreted, FunctionSignature("ex", { at, at, i32 }), { av, bv, new IntValue(0, true) }), "Type error.");
	}
}

// Compares three machines: one told that the processor lacks SSE4.1, one using the processor's
// real description and one interpreting. The first must always use the element loop, which makes
// its results exactly predictable.
TEST_P(MathsBuiltInsOnTargetTest, DotProductsWithAndWithoutSSE41)
{
	PlatformUtils::CPUInfo host;
	PlatformUtils::getCPUInfo(host);
	PlatformUtils::CPUInfo no_sse = host;
	no_sse.sse4_1 = false;
	// The products differ widely in size and sign, so the order of the additions can show in the
	// rounding.
	const float xs[8] = { 1.5f, -2.25f, 3.0e-3f, 7.f, 1.0e-20f, 5.5f, -0.125f, 1.0e7f };
	const float ys[8] = { 0.1f, 3.3f, -1.0e4f, 0.7f, 2.f, -8.f, 64.f, 1.0e-7f };
	const double xd[2] = { 0.1, -1.0e10 }, yd[2] = { 0.3, 7.0e-11 };

	// The two double functions come first, which puts them at indices 0 and 1 of sigs; the float
	// loop below relies on that.
	std::string src = "def dd(array<double, 2> a, array<double, 2> b) double : dot(elem(a, [0, 1]v), elem(b, [0, 1]v))\n"
		"def dd1(array<double, 2> a, array<double, 2> b) double : dot1(elem(a, [0, 1]v), elem(b, [0, 1]v))\n";
	std::vector<FunctionSignature> sigs = { FunctionSignature("dd", { new ArrayType(f64, 2), new ArrayType(f64, 2) }),
		FunctionSignature("dd1", { new ArrayType(f64, 2), new ArrayType(f64, 2) }) };
	for(int n : { 2, 4, 8 })
		for(const std::string f : { "dot", "dot1", "dot2", "dot3", "dot4" })
		{
			const std::string arr = "array<float, " + std::to_string(n) + ">", idx = laneIndices(n);
			// Names look like dot_8 or dot3_8. The fourth character is either the underscore or
			// the lane count, and it is read back below.
			const std::string name = f + "_" + std::to_string(n);
			src += "def " + name + "(" + arr + " a, " + arr + " b) float : " + f + "(elem(a, " + idx + "), elem(b, " + idx + "))\n";
			sigs.push_back(FunctionSignature(name, { new ArrayType(f32, n), new ArrayType(f32, n) }));
		}
	VMArgs plain_args = nativeArgs(src, sigs);
	// The arguments keep only a pointer, so no_sse must outlive them. It is declared before the
	// machine and is therefore destroyed after it.
	plain_args.cpu_info = &no_sse;
	VirtualMachine plain(plain_args), fast(nativeArgs(src, sigs)), interpreted(makeArgs(src, sigs, false));

	// Starts at 2 to skip the double functions, whose pointer and value types differ.
	for(size_t s = 2; s < sigs.size(); ++s)
	{
		const FunctionSignature& sig = sigs[s];
		SCOPED_TRACE(sig.name);
		const int n = (int)sig.param_types[0].downcastToPtr<ArrayType>()->num_elems;
		const char digit = sig.name[3];
		// A request for more lanes than exist is cut to the vector's length: dot3_2 sums 2 lanes,
		// the same rule as lanesUsed.
		const int used = digit == '_' ? n : std::min(n, digit - '0');
		float sum = xs[0] * ys[0];
		for(int i = 1; i < used; ++i)
			sum = sum + xs[i] * ys[i]; // left to right
		typedef float (*F)(const float*, const float*);
		EXPECT_EQ(((F)plain.getNativeFunctionPointer(sig))(xs, ys), sum);
		// The instruction may add in another order than the loop, so a few units in the last place
		// are allowed.
		EXPECT_LE(ulps(((F)fast.getNativeFunctionPointer(sig))(xs, ys), sum), 4u);
		// The emitter uses the float instruction only for 4-lane vectors. With any other lane
		// count, or without SSE4.1 on the host or target, the result must equal the left-to-right
		// sum.
		if(!(host.sse4_1 && GetParam().may_use_sse4_1 && n == 4))
		{
			EXPECT_EQ(((F)fast.getNativeFunctionPointer(sig))(xs, ys), sum); // the element loop
		}
		Reference<ArrayValue> av = new ArrayValue(), bv = new ArrayValue();
		for(int i = 0; i < n; ++i)
		{
			av->elements.push_back(new FloatValue(xs[i]));
			bv->elements.push_back(new FloatValue(ys[i]));
		}
		EXPECT_EQ(floatOf(interpret(interpreted, sig, { av, bv })), sum);
	}
	typedef double (*D)(const double*, const double*);
	EXPECT_EQ(((D)plain.getNativeFunctionPointer(sigs[0]))(xd, yd), xd[0] * yd[0] + xd[1] * yd[1]);
	EXPECT_LE(ulps(((D)fast.getNativeFunctionPointer(sigs[0]))(xd, yd), xd[0] * yd[0] + xd[1] * yd[1]), 4u);
	// Only one product is summed, so there is no addition order to differ and even the instruction
	// must be exact.
	EXPECT_EQ(((D)fast.getNativeFunctionPointer(sigs[1]))(xd, yd), xd[0] * yd[0]);
	EXPECT_EQ(((D)plain.getNativeFunctionPointer(sigs[1]))(xd, yd), xd[0] * yd[0]);
}

// The label ends each test's name, for example ScalarMathsAgreeWithTheCLibrary/GenericBaseline, so
// a failure shows its target.
INSTANTIATE_TEST_SUITE_P(Targets, MathsBuiltInsOnTargetTest, ::testing::ValuesIn(TARGETS),
	[](const ::testing::TestParamInfo<Target>& info) { return std::string(info.param.label); });

TEST_F(MathsBuiltInsTest, ShufflesAgreeAndBadMasksFail)
{
	// The masks repeat lanes, reverse them and build 8 lanes from 4, since the result's length
	// comes from the mask and not from the source.
	const char* const src =
		"def rep(array<float, 4> a, int32 i) float : elem(shuffle(elem(a, [0, 1, 2, 3]v), [2, 2, 0, 0]v), i)\n"
		"def rev(array<float, 4> a, int32 i) float : elem(shuffle(elem(a, [0, 1, 2, 3]v), [3, 2, 1, 0]v), i)\n"
		"def wide(array<float, 4> a, int32 i) float : elem(shuffle(elem(a, [0, 1, 2, 3]v), [3, 0, 1, 1, 2, 3, 0, 2]v), i)\n";
	const TypeRef at = new ArrayType(f32, 4);
	const FunctionSignature rep("rep", { at, i32 }), rev("rev", { at, i32 }), wide("wide", { at, i32 });
	VirtualMachine vm(makeArgs(src, { rep, rev, wide }, true)), interpreted(makeArgs(src, { rep, rev, wide }, false));
	// Each value is 10 plus its lane number, so a wrong result shows which lane was taken.
	const float xs[4] = { 10.f, 11.f, 12.f, 13.f };
	Reference<ArrayValue> av = new ArrayValue();
	for(float x : xs)
		av->elements.push_back(new FloatValue(x));
	// Each mask must repeat the literal in the source above, because the expected value is
	// xs[mask[i]].
	const struct { FunctionSignature sig; std::vector<int> mask; } rows[] = { { rep, { 2, 2, 0, 0 } }, { rev, { 3, 2, 1, 0 } }, { wide, { 3, 0, 1, 1, 2, 3, 0, 2 } } };
	for(const auto& r : rows)
		for(size_t i = 0; i < r.mask.size(); ++i)
		{
			SCOPED_TRACE(r.sig.name + " " + std::to_string(i));
			EXPECT_EQ(((float(*)(const float*, int32_t))vm.getNativeFunctionPointer(r.sig))(xs, (int32_t)i), xs[r.mask[i]]);
			EXPECT_EQ(floatOf(interpret(interpreted, r.sig, { av, new IntValue((int64_t)i, true) })), xs[r.mask[i]]);
		}

	// m is a parameter, so its indices are not known when the call is bound.
	EXPECT_EQ(loadError("def f(vector<float, 4> v, vector<int32, 2> m) vector<float, 2> : shuffle(v, m)\n"), "Second arg to shuffle must be constant");
	EXPECT_EQ(loadError("def f(vector<float, 4> v) vector<float, 2> : shuffle(v, [1.0f, 2.0f]v)\n"), "Failed to find function 'shuffle(vector<float, 4>, vector<float, 2>)'.")
		<< "a float mask names no built-in";
	// Out-of-range entries fail when machine code is made.
	for(const char* entry : { "5", "-1" })
	{
		const FunctionSignature f("f", { new VectorType(f32, 4) });
		// Constructing the machine is the whole test, as machine code is made then. The function
		// is never called.
		const std::string message = TestUtils::messageOf<BaseException>([&] {
			VirtualMachine vm(makeArgs(std::string("def f(vector<float, 4> v) vector<float, 2> : shuffle(v, [1, ") + entry + "]v)\n", { f }, true));
		});
		// Entry 5 is past the last of the 4 lanes and -1 lies before the first, so both ends of
		// the range test are covered.
		EXPECT_EQ(message, std::string("Shuffle mask index ") + entry + " out of bounds: ");
		// The same program loads when no machine code is asked for, because this range test
		// belongs to emitting the shuffle.
		EXPECT_EQ(TestUtils::messageOf<BaseException>([&] {
			VirtualMachine vm(makeArgs(std::string("def f(vector<float, 4> v) vector<float, 2> : shuffle(v, [1, ") + entry + "]v)\n", { f }, false));
		}), TestUtils::no_exception) << "nothing to check without machine code";
	}
	// The interpreter tests the run-time indices.
	const TypeRef v4 = new VectorType(f32, 4);
	const FunctionSignature sh("f", { v4 });
	VirtualMachine bad(makeArgs("def f(vector<float, 4> v) vector<float, 2> : shuffle(v, [1, 4]v)\n", { sh }, false));
	// Index 4 is one past the last lane, and it is found only when the call runs.
	EXPECT_EQ(messageOfCall(bad, sh, { new VectorValue({ new FloatValue(1.f), new FloatValue(2.f), new FloatValue(3.f), new FloatValue(4.f) }) }), "invalid index");
}

// Covers name lookup by argument type, the real type switch, length, and a program function that
// shares a built-in's name.
TEST_F(MathsBuiltInsTest, GroupRulesLengthAndOwnDefinitions)
{
	// A name called with an argument of another group is no built-in.
	for(const char* call : { "floor(i)", "sqrt(i)", "truncateToInt(i)", "toInt64(x)" })
	{
		SCOPED_TRACE(call);
		// Only the start of the message is searched for, since the rest spells out the name and
		// argument types of each call.
		EXPECT_NE(loadError(std::string("def f(int32 i, float x) float : ") + call + "\n").find("Failed to find function"), std::string::npos);
	}
	for(const char* call : { "toFloat(x)", "toDouble(x)", "toReal(x)", "toInt32(i)", "length(x)", "length(i)" })
	{
		SCOPED_TRACE(call);
		// These conversions take ints only, toInt32 does not accept an int32, and length has no
		// scalar form.
		EXPECT_NE(loadError(std::string("def f(int32 i, float x) int64 : ") + call + "\n").find("Failed to find function"), std::string::npos);
	}

	// realNaN and toReal follow real_is_double.
	for(bool real_is_double : { true, false })
	{
		VMArgs args = makeArgs("def n() real : realNaN()\ndef r(int32 i) real : toReal(i)\n", { FunctionSignature("n", {}), FunctionSignature("r", { i32 }) }, false);
		args.real_is_double = real_is_double;
		VirtualMachine vm(args);
		const int want = real_is_double ? Type::DoubleType : Type::FloatType;
		// ASSERT stops the test here if the function is missing, because the next line
		// dereferences the result.
		ASSERT_TRUE(vm.findMatchingFunction(FunctionSignature("n", {})).nonNull());
		EXPECT_EQ(vm.findMatchingFunction(FunctionSignature("n", {}))->returnType()->type_id, want);
		const ValueRef r = interpret(vm, FunctionSignature("r", { i32 }), { new IntValue(7, true) });
		// The same source gives a Double or Float value depending only on real_is_double, so the
		// run-time value is checked as well as the declared type.
		EXPECT_EQ(r->value_type, real_is_double ? Value::ValueType_Double : Value::ValueType_Float);
	}

	// length of arrays, varrays, vectors and tuples.
	const char* const len_src =
		"def la(array<float, 7> a) int64 : length(a)\n"
		"def lv(vector<float, 4> v) int64 : length(v)\n"
		"def lt(tuple<float, int32, float> t) int64 : length(t)\n"
		"def lva(varray<float> v) int64 : length(v)\n";
	const TypeRef a7 = new ArrayType(f32, 7);
	const FunctionSignature la("la", { a7 }), lva("lva", { new VArrayType(f32) });
	// lv and lt are not entry points and are never called; the test asks only that the program
	// containing them loads.
	VirtualMachine lvm(makeArgs(len_src, { la, lva }, true)), linterp(makeArgs(len_src, { la, lva }, false));
	float seven[7] = {};
	// The 7 comes from the array's type, so the contents of the buffer do not matter.
	EXPECT_EQ(((int64_t(*)(float*))lvm.getNativeFunctionPointer(la))(seven), 7);
	// Machine code reads the length stored in the varray object (a caller-owned one here).
	struct { HeapVArray header; float data[3]; } varray = { { 1, 3, 0 }, { 1.f, 2.f, 3.f } };
	EXPECT_EQ(((int64_t(*)(HeapVArray*))lvm.getNativeFunctionPointer(lva))(&varray.header), 3);
	// The object lives on the stack with a reference count of 1. The call must leave the count as
	// it was, since the caller still owns the object.
	EXPECT_EQ(varray.header.refcount, 1);
	Reference<ArrayValue> a = new ArrayValue();
	// All seven elements share one FloatValue, which is enough because length looks only at their
	// number.
	a->elements.assign(7, new FloatValue(0.f));
	EXPECT_EQ(intOf(interpret(linterp, la, { a })), 7);
	Reference<VArrayValue> va = new VArrayValue();
	va->elements.assign(3, new FloatValue(1.f));
	EXPECT_EQ(intOf(interpret(linterp, lva, { va })), 3);

	// A program's own definition of a built-in name wins.
	const FunctionSignature own("g", { f32 });
	VirtualMachine ovm(makeArgs("def sqrt(float x) float : x + 1.0f\ndef g(float x) float : sqrt(x)\n", { own }, true));
	// The built-in would return 2 for an input of 4, so 5 shows that the program's own sqrt ran.
	EXPECT_EQ(((float(*)(float))ovm.getNativeFunctionPointer(own))(4.f), 5.f);
}

// Builds the built-in objects directly, with no program or machine, and checks their cost
// constants. Eight lanes tell a per-element cost from a flat one: exp rises from 40 to 320, while
// pow stays at 200.
TEST_F(MathsBuiltInsTest, TimeAndSpaceBounds)
{
	const TypeRef v8 = new VectorType(f32, 8);
	GetTimeBoundParams tp;
	GetSpaceBoundParams sp;
	EXPECT_EQ(ExpBuiltInFunc(v8).getTimeBound(tp), 320u);
	EXPECT_EQ(ExpBuiltInFunc(f32).getTimeBound(tp), 40u);
	EXPECT_EQ(PowBuiltInFunc(v8).getTimeBound(tp), 200u);
	EXPECT_EQ(PowBuiltInFunc(f64).getTimeBound(tp), 200u);
	EXPECT_EQ(SqrtBuiltInFunc(v8).getTimeBound(tp), 120u);
	EXPECT_EQ(SignBuiltInFunc(v8).getTimeBound(tp), 40u);
	// The cost is 8 for an 8-lane vector even though dot1 sums a single lane.
	EXPECT_EQ(DotProductBuiltInFunc(v8, 1).getTimeBound(tp), 8u);
	EXPECT_EQ(ToInt32BuiltInFunc(i64).getTimeBound(tp), 1u);
	EXPECT_TRUE(PowBuiltInFunc(f32).getSpaceBound(sp) == GetSpaceBoundResults(256, 0));
	EXPECT_TRUE(FRemBuiltInFunc(v8).getSpaceBound(sp) == GetSpaceBoundResults(512, 0));
	EXPECT_TRUE(SqrtBuiltInFunc(v8).getSpaceBound(sp) == GetSpaceBoundResults(0, 0));
	EXPECT_EQ(TestUtils::messageOf<BaseException>([] { ToFloatBuiltInFunc::getReturnType(new Float()); }), "ToFloatBuiltInFunc::getReturnType todo");
	EXPECT_TRUE(ToDoubleBuiltInFunc::getReturnType(new Float()).isNull());
	EXPECT_TRUE(TruncateToIntBuiltInFunc::getReturnType(new Int(32, true)).isNull());
}
