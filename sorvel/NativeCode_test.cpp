/*
 * Builds small Sorvel programs into machine code, calls them through function pointers cast to C++
 * signatures, and checks the results against the interpreter or against fixed values. The scalar
 * programs run from a table: a caller object unpacks interpreter values into machine arguments,
 * makes the native call and wraps the result again, so that both sides can be compared as values.
 * Other tests call by hand, because structures, tuples and arrays need a result pointer as first
 * argument. The rest cover division, IR dumps, code placement, symbol lookup, string reference
 * counts and failed builds. A native pointer is used only while the machine it came from is alive.
 */
#include "sorvel/VirtualMachine.h"

#include "sorvel/BaseException.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/HeapObjects.h"
#include "sorvel/Interpreter.h"
#include "sorvel/Value.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <sys/mman.h>

using namespace Sorvel;

// Programs compiled to machine code and called through their native pointers give the
// interpreter's results.

namespace
{

// Shared fixture without per-test state: each test builds its own machines, so programs and entry
// points of one test cannot reach another.
class NativeCodeTest : public ::testing::Test
{
protected:
	// GoogleTest runs this once before the first test of the suite, so initialisation comes before
	// any machine is built here.
	static void SetUpTestSuite() { VirtualMachine::init(); }
};

// Turns a type name of the table into a type object. The three fixed names must be tested first,
// since what remains is taken as an integer name whose digits are parsed; a name without digits
// there makes std::stoi throw.
TypeRef t(const std::string& name)
{
	if(name == "float") return new Float();
	if(name == "double") return new Double();
	if(name == "bool") return new Bool();
	const bool is_signed = name[0] != 'u';
	// The prefix is 3 letters for "int" and 4 for "uint": "uint16" gives substr(4) = "16", hence
	// 16 bits unsigned, and "int64" gives substr(3) = "64", signed.
	const int bits = std::stoi(name.substr(is_signed ? 3 : 4));
	return new Int(bits, is_signed);
}

// Common machine arguments for one source text. The signatures passed here decide what can be
// called: a function left out of the list, such as "field" in the aggregate test, has no native
// pointer even though it is defined. Callers change single settings on the returned object before
// building the machine.
VMArgs nativeArgs(const std::string& source, const std::vector<FunctionSignature>& entry_points)
{
	VMArgs args;
	args.build_llvm_code = true;
	args.source_buffers.push_back(new SourceBuffer("buf", source));
	args.entry_point_sigs = entry_points;
	// Unproven divisions are part of what the machine code is tested on.
	args.source_buffers[0]->shipped_with_program = true;
	args.allow_unsafe_operations = true;
	return args;
}

// Exact text of a value: reals by their bits, aggregates element by element.
std::string valueText(const ValueRef& v)
{
	// Each call has its own stream. The std::hex set for the bits of a real therefore ends with
	// that element and cannot turn the next integer of a structure into hexadecimal.
	std::ostringstream s;
	switch(v->value_type)
	{
	case Value::ValueType_Int: s << static_cast<const IntValue&>(*v).value; break;
	// The bits after the "#" separate values that print alike: 1.5 becomes "1.5#3fc00000", 0
	// becomes "0#0" and -0 becomes "-0#80000000". NaN is reduced to "nan" first, so its sign and
	// payload do not count.
	case Value::ValueType_Float: if(std::isnan(static_cast<const FloatValue&>(*v).value)) { s << "nan"; break; } { const float x = static_cast<const FloatValue&>(*v).value; uint32_t bits; std::memcpy(&bits, &x, 4); s << x << "#" << std::hex << bits; break; }
	case Value::ValueType_Double: if(std::isnan(static_cast<const DoubleValue&>(*v).value)) { s << "nan"; break; } { const double x = static_cast<const DoubleValue&>(*v).value; uint64_t bits; std::memcpy(&bits, &x, 8); s << x << "#" << std::hex << bits; break; }
	case Value::ValueType_Bool: s << (static_cast<const BoolValue&>(*v).value ? "true" : "false"); break;
	// Elements are written by recursion with a space after each, so nested aggregates compare by
	// structure as well as by content. The letter before the bracket keeps a tuple from matching a
	// structure with the same elements.
	case Value::ValueType_Structure: s << "S("; for(const ValueRef& e : static_cast<const StructureValue&>(*v).fields) s << valueText(e) << " "; s << ")"; break;
	case Value::ValueType_Array: s << "A("; for(const ValueRef& e : static_cast<const ArrayValue&>(*v).elements) s << valueText(e) << " "; s << ")"; break;
	case Value::ValueType_Vector: s << "V("; for(const ValueRef& e : static_cast<const VectorValue&>(*v).elements) s << valueText(e) << " "; s << ")"; break;
	case Value::ValueType_Tuple: s << "T("; for(const ValueRef& e : static_cast<const TupleValue&>(*v).elements) s << valueText(e) << " "; s << ")"; break;
	default: s << "?";
	}
	return s.str();
}

// Reals within 4 ulps (multiply-adds may be fused in compiled code; NaN matches NaN), all
// else exactly.
bool agrees(const ValueRef& a, const ValueRef& b)
{
	// The tolerance applies to a scalar real on both sides. Reals inside an aggregate fall through
	// to the last line and are compared by their exact bits.
	if(a->value_type == Value::ValueType_Float && b->value_type == Value::ValueType_Float)
	{
		const float x = static_cast<const FloatValue&>(*a).value, y = static_cast<const FloatValue&>(*b).value;
		// Special values must not reach the subtraction, where infinity minus infinity gives NaN.
		// Equal numbers also go by text, which makes 0 and -0 differ although x == y holds for
		// them.
		if(std::isnan(x) || std::isnan(y) || std::isinf(x) || std::isinf(y) || x == y)
			return valueText(a) == valueText(b);
		// The size of one step is taken at b, the expected value. For y = 1.0f the next float is
		// 2^-23 higher, about 1.19e-7, so results up to about 4.8e-7 away are accepted.
		const float ulp = std::nextafter(std::fabs(y), std::numeric_limits<float>::infinity()) - std::fabs(y);
		return std::fabs(x - y) <= 4 * ulp;
	}
	if(a->value_type == Value::ValueType_Double && b->value_type == Value::ValueType_Double)
	{
		const double x = static_cast<const DoubleValue&>(*a).value, y = static_cast<const DoubleValue&>(*b).value;
		if(std::isnan(x) || std::isnan(y) || std::isinf(x) || std::isinf(y) || x == y)
			return valueText(a) == valueText(b);
		// The same measure with the spacing of doubles: near 1.0 a step is 2^-52, about 2.2e-16.
		const double ulp = std::nextafter(std::fabs(y), std::numeric_limits<double>::infinity()) - std::fabs(y);
		return std::fabs(x - y) <= 4 * ulp;
	}
	return valueText(a) == valueText(b);
}

// Runs a function in the interpreter with args as its whole argument stack. The values must stand
// in parameter order, since no conversion or reordering happens here.
ValueRef interpret(VirtualMachine& vm, const FunctionSignature& sig, const std::vector<ValueRef>& args)
{
	FunctionDefinitionRef def = vm.findMatchingFunction(sig);
	InterpreterState state;
	// The frame of this call begins at index 0 of the argument stack, which is where args[0] is
	// placed.
	state.func_args_start.push_back(0);
	state.argument_stack = args;
	return def->invoke(state);
}

// Unpacks an interpreter value into the C++ type of the machine argument. The value must be of the
// matching kind; integers of any width share IntValue and are narrowed by the final cast.
template <class T> T fromValue(const ValueRef& v)
{
	if constexpr(std::is_same<T, float>::value) return checkedCast<FloatValue>(v)->value;
	else if constexpr(std::is_same<T, double>::value) return checkedCast<DoubleValue>(v)->value;
	else if constexpr(std::is_same<T, bool>::value) return checkedCast<BoolValue>(v)->value;
	else return (T)checkedCast<IntValue>(v)->value;
}

// The inverse of fromValue. Integers pass through int64_t, so the largest uint64_t is handed over
// as -1 with the signed flag false, and the cast in fromValue<uint64_t> brings the original number
// back.
template <class T> ValueRef toValue(T x)
{
	if constexpr(std::is_same<T, float>::value) return new FloatValue(x);
	else if constexpr(std::is_same<T, double>::value) return new DoubleValue(x);
	else if constexpr(std::is_same<T, bool>::value) return new BoolValue(x);
	else return new IntValue((int64_t)x, std::is_signed<T>::value);
}

// Hides the C++ signature of a compiled function, so that programs with different argument and
// result types fit into one table.
typedef std::function<ValueRef(void* f, const std::vector<ValueRef>& args)> NativeCaller;

// R f(A0, A1) with scalar arguments and result.
template <class R, class A0, class A1> NativeCaller scalar2()
{
	// The cast must match the compiled function exactly, as nothing checks it at run time: a wrong
	// type would read the wrong registers. Both argument values must be present in a.
	return [](void* f, const std::vector<ValueRef>& a) { return toValue<R>(((R(*)(A0, A1))f)(fromValue<A0>(a[0]), fromValue<A1>(a[1]))); };
}

// Marks every definition of a buffer as not to be inlined: the program as written.
class NoInlineRewriter : public FunctionRewriter
{
public:
	virtual void rewrite(std::vector<FunctionDefinitionRef>& func_defs, const SourceBufferRef&) override
	{
		for(const FunctionDefinitionRef& def : func_defs)
			def->noinline = true;
	}
};

// One row of the scalar test: the program, the entry point to call, the caller made for its C++
// signature, and the argument lists to try.
struct Case
{
	std::string what;
	std::string source;
	FunctionSignature sig;
	// Has to agree with sig: for two floats and a float result it is scalar2<float, float,
	// float>().
	NativeCaller call;
	std::vector<std::vector<ValueRef> > arg_sets;
};

// Pairs 8 left operands with 6 right ones, 48 in all, including both ends of the range. In
// unsigned types the negative constants wrap, so (T)-3 is 65533 for uint16_t.
template <class T> std::vector<std::vector<ValueRef> > intPairs()
{
	const T lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
	const std::vector<T> xs = { 0, 1, 7, (T)-3, lo, hi, (T)(hi / 3), 13 };
	std::vector<std::vector<ValueRef> > out;
	// No b is 0, since every pair is used as a division. Equal pairs occur too, such as 1 and 1 or
	// hi and hi, and these reach the middle branch of the integer program.
	for(T a : xs)
		for(T b : { (T)1, (T)2, (T)-5, (T)3, hi, (T)(lo + 1) })
			out.push_back({ toValue<T>(a), toValue<T>(b) });
	return out;
}

// One integer program for all widths, with a branch for each order of a and b, so that signed and
// unsigned comparison lead to different paths.
template <class T> Case intCase(const std::string& type_name)
{
	// For a = 1, b = 2 the first branch gives (3 * -1) ^ 0 = -3. For a = b = 1 the second gives (1
	// & 1) | 0 = 1. For a = 7, b = 2 the third gives 9 - 14 + 5 / 2 = -3.
	const std::string src = "def f(" + type_name + " a, " + type_name + " b) " + type_name + " :\n"
		"  let s = a + b\n"
		"      d = a - b\n"
		"  in if a < b then (s * d) ^ (a / b) else if a == b then (a & b) | d else s - (a * b) + (d / b)\n";
	return { type_name, src, FunctionSignature("f", { t(type_name), t(type_name) }), scalar2<T, T, T>(), intPairs<T>() };
}

// Pairs 8 left operands with 4 right ones. Infinity and NaN come in on the left; the zeros on both
// sides produce more infinities inside the programs.
template <class T> std::vector<std::vector<ValueRef> > realPairs()
{
	// The signed zero matters: with y = 0 the "float" program computes 1 / (0 - 0) = infinity for
	// x = 0, but 1 / (-0 - 0) = -infinity for x = -0, and agrees() tells the two apart.
	const std::vector<T> xs = { (T)0, (T)-0.0, (T)1.5, (T)-2.25, (T)1e-3, (T)3e5, std::numeric_limits<T>::infinity(), std::numeric_limits<T>::quiet_NaN() };
	std::vector<std::vector<ValueRef> > out;
	for(T a : xs)
		for(T b : { (T)0.5, (T)-7, (T)2, (T)0 })
			out.push_back({ toValue<T>(a), toValue<T>(b) });
	return out;
}

// The entry point reduces the colour to its luminance, so a scalar caller is enough while
// structures still travel between the inner functions. For px = 1.5 and py = 0.5, smoothstep
// clamps to 1, lerp gives 0.5 and saturate(0.5 * 0.25) gives 0.125; the luminance then stays below
// 1 and the colour is not scaled down.
const char* const SHADER_SOURCE =
	"struct Colour { float r, float g, float b }\n"
	"def lerp(float a, float b, float t) float : a + (b - a) * t\n"
	"def clampf(float x, float lo, float hi) float : if x < lo then lo else if x > hi then hi else x\n"
	"def saturate(float x) float : clampf(x, 0.0f, 1.0f)\n"
	"def smoothstep(float e0, float e1, float x) float : let t = saturate((x - e0) / (e1 - e0)) in t * t * (3.0f - 2.0f * t)\n"
	"def scale(Colour c, float s) Colour : Colour(c.r * s, c.g * s, c.b * s)\n"
	"def add(Colour a, Colour b) Colour : Colour(a.r + b.r, a.g + b.g, a.b + b.b)\n"
	"def luminance(Colour c) float : 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b\n"
	"def ggx(float c, float a2) float : let d = c * c * (a2 - 1.0f) + 1.0f in a2 / (3.14159265f * d * d)\n"
	"def schlick(float f0, float c) float : let m = 1.0f - c\n"
	"  m2 = m * m in f0 + (1.0f - f0) * m2 * m2 * m\n"
	"def shade(float px, float py, float u, float v) Colour :\n"
	"  let base = Colour(smoothstep(0.0f, 1.0f, px), lerp(0.2f, 0.8f, py), saturate(u * v))\n"
	"      spec = ggx(u, 0.1f) * schlick(0.04f, v)\n"
	"      lit = add(scale(base, 1.0f - spec), Colour(spec, spec, spec))\n"
	"  in if luminance(lit) > 1.0f then scale(lit, 1.0f / luminance(lit)) else lit\n"
	"def shadeLuminance(float px, float py) float : luminance(shade(px, py, 0.5f, 0.25f))\n";

// Builds each program twice, once as machine code and once for the interpreter, and calls both
// with the same arguments.
TEST_F(NativeCodeTest, ScalarProgramsGiveTheInterpretersResults)
{
	// The names in "what" appear in the failure message through SCOPED_TRACE. A new row needs a
	// program whose entry point takes two scalars and returns one.
	std::vector<Case> cases = {
		intCase<int16_t>("int16"), intCase<int32_t>("int32"), intCase<int64_t>("int64"),
		intCase<uint16_t>("uint16"), intCase<uint32_t>("uint32"), intCase<uint64_t>("uint64"),
		{ "float", "def f(float x, float y) float : let a = x * y + 1.0f in if a > y then a / (x - y) else -a - x * 0.25f\n",
			FunctionSignature("f", { t("float"), t("float") }), scalar2<float, float, float>(), realPairs<float>() },
		{ "double", "def f(double x, double y) double : let a = x * y + 1.0 in if a >= y then a / (x - y) else -a - x * 0.25\n",
			FunctionSignature("f", { t("double"), t("double") }), scalar2<double, double, double>(), realPairs<double>() },
		{ "comparisons with NaN", "def f(float x, float y) bool : (x != y) || ((x <= y) && !(x < y))\n",
			FunctionSignature("f", { t("float"), t("float") }), scalar2<bool, float, float>(), realPairs<float>() },
		{ "bool", "def f(bool a, bool b) bool : (a && !b) || (a == b)\n",
			FunctionSignature("f", { t("bool"), t("bool") }), scalar2<bool, bool, bool>(),
			{ { toValue(false), toValue(false) }, { toValue(false), toValue(true) }, { toValue(true), toValue(false) }, { toValue(true), toValue(true) } } },
		{ "unsigned compare and shifts", "def f(uint32 a, uint32 b) bool : ((a >> b) < (a << b)) == (a > b)\n",
			FunctionSignature("f", { t("uint32"), t("uint32") }), scalar2<bool, uint32_t, uint32_t>(),
			{ { toValue<uint32_t>(0x80000001u), toValue<uint32_t>(3) }, { toValue<uint32_t>(5), toValue<uint32_t>(31) }, { toValue<uint32_t>(1), toValue<uint32_t>(0) } } },
		{ "named constants and calls", "K = 3.0f\ndef g(float x) float : x * K\ndef f(float x, float y) float : g(x) - g(y)\n",
			FunctionSignature("f", { t("float"), t("float") }), scalar2<float, float, float>(), realPairs<float>() },
		{ "destructuring", "def g(float x, float y) tuple<float, float> : [x + y, x - y]t\ndef f(float x, float y) float : let s, d = g(x, y) in s * d\n",
			FunctionSignature("f", { t("float"), t("float") }), scalar2<float, float, float>(), realPairs<float>() },
		{ "structures in and out", "struct S { float a, int32 b }\ndef g(float x, float y) S : S(x * y, 3)\ndef f(float x, float y) float : let s = g(x, y) in s.a + s.a\n",
			FunctionSignature("f", { t("float"), t("float") }), scalar2<float, float, float>(), realPairs<float>() },
		{ "sine and cosine of one argument (one library call after optimisation)", "def f(float x, float y) float : sin(x) * y + cos(x)\n",
			FunctionSignature("f", { t("float"), t("float") }), scalar2<float, float, float>(), realPairs<float>() },
		{ "the same in double", "def f(double x, double y) double : sin(x) * y + cos(x)\n",
			FunctionSignature("f", { t("double"), t("double") }), scalar2<double, double, double>(), realPairs<double>() },
		{ "a small shader: structures, nested calls, lets and ifs", SHADER_SOURCE,
			FunctionSignature("shadeLuminance", { t("float"), t("float") }), scalar2<float, float, float>(), realPairs<float>() },
	};

	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		VMArgs args = nativeArgs(c.source, { c.sig });
		args.do_constant_folding = false; // keeps the arithmetic for the machine code to do
		VirtualMachine vm(args);
		void* f = vm.getNativeFunctionPointer(c.sig);
		// The machine code runs the simplified program, the interpreter the program as written.
		VMArgs interp_args = args;
		// Changed on a copy made after constant folding was switched off, so the interpreter's
		// machine shares that setting, while the rewriter below does not touch the compiled
		// program.
		interp_args.build_llvm_code = false;
		interp_args.function_rewriters.push_back(new NoInlineRewriter());
		VirtualMachine interpreted(interp_args);
		for(const std::vector<ValueRef>& a : c.arg_sets)
		{
			ValueRef expected;
			// The try covers the interpreter call alone. An argument pair that makes it throw is
			// skipped before the native call, whereas an exception from the native side would end
			// the test.
			try
			{
				expected = interpret(interpreted, c.sig, a);
			}
			catch(BaseException&)
			{
				continue; // an interpreter error (min / -1, shifts out of range): compared below
			}
			// agrees() measures its tolerance at its second argument, so the interpreter's result
			// belongs there.
			const ValueRef native = c.call(f, a);
			EXPECT_TRUE(agrees(native, expected)) << valueText(native) << " vs " << valueText(expected) << " for " << valueText(a[0]) << ", " << valueText(a[1]);
		}
	}
}

// Calls compiled division with operands for which the x86 divide instruction raises a fault, and
// pins the values that come back instead.
TEST_F(NativeCodeTest, IntegerDivisionNeverTraps)
{
	const FunctionSignature sig("f", { t("int32"), t("int32") });
	VMArgs args = nativeArgs("def f(int32 a, int32 b) int32 : a / b\n", { sig });
	args.do_constant_folding = false;
	VirtualMachine vm(args);
	auto f = (int32_t(*)(int32_t, int32_t))vm.getNativeFunctionPointer(sig);
	// The true quotient 2147483648 is one above the largest int32, so it wraps to the smallest.
	EXPECT_EQ(f(std::numeric_limits<int32_t>::min(), -1), std::numeric_limits<int32_t>::min()); // the wrapped quotient
	EXPECT_EQ(f(7, 0), 0);
	// Division truncates toward zero: -3.5 becomes -3, where rounding down would give -4.
	EXPECT_EQ(f(-7, 2), -3);

	// The same overflow at 64 bits, this time with constant folding left at its default.
	const FunctionSignature sig64("f", { t("int64"), t("int64") });
	VMArgs args64 = nativeArgs("def f(int64 a, int64 b) int64 : a / b\n", { sig64 });
	VirtualMachine vm64(args64);
	auto f64 = (int64_t(*)(int64_t, int64_t))vm64.getNativeFunctionPointer(sig64);
	EXPECT_EQ(f64(std::numeric_limits<int64_t>::min(), -1), std::numeric_limits<int64_t>::min());
}

// Must have the layout of the Sorvel structure S in the test below, because compiled code writes
// straight into it: the float at offset 0 and the int32 at offset 4.
struct S { float a; int32_t b; };
// A GCC and Clang vector type of four floats. It is passed and returned by value, which matches
// how compiled code treats vector<float, 4>.
typedef float Float4 __attribute__((vector_size(16)));

// Calls functions with aggregate results using the signature they have in machine code: no return
// value, and the address of the result before the declared arguments. The vector function is the
// contrast, with its result returned directly.
TEST_F(NativeCodeTest, AggregateResultsThroughTheHiddenPointer)
{
	const std::string src =
		"struct S { float a, int32 b }\n"
		"def mk(float x, int32 n) S : S(x * 2.0f, n + 1)\n"
		"def swap(float x, float y) tuple<float, float> : [y, x]t\n"
		"def arr(float x) array<float, 3> : [x, x + 1.0f, x * 2.0f]a\n"
		"def vec(vector<float, 4> a, vector<float, 4> b) vector<float, 4> : a * b - a\n"
		"def field(S s) int32 : s.b * 2\n";
	// "field" is missing here on purpose, for the check at the end of the test.
	const FunctionSignature mk("mk", { t("float"), t("int32") }), swap("swap", { t("float"), t("float") }), arr("arr", { t("float") });
	const TypeRef v4 = new VectorType(new Float(), 4);
	const FunctionSignature vec("vec", { v4, v4 });
	VMArgs args = nativeArgs(src, { mk, swap, arr, vec });
	args.do_constant_folding = false;
	VirtualMachine vm(args);
	VMArgs interp_args = args;
	interp_args.build_llvm_code = false;
	VirtualMachine interpreted(interp_args);

	// Expected content is 1.5 * 2 = 3 and 41 + 1 = 42. The storage belongs to the caller and has
	// to exist before the call.
	S s { 0, 0 };
	((void(*)(S*, float, int32_t))vm.getNativeFunctionPointer(mk))(&s, 1.5f, 41);
	EXPECT_EQ(valueText(new StructureValue({ new FloatValue(s.a), new IntValue(s.b, true) })),
		valueText(interpret(interpreted, mk, { new FloatValue(1.5f), new IntValue(41, true) })));

	// A tuple of two floats has the layout of a float[2]; swap(1, 2) leaves 2 and 1 in it.
	float pair[2] = { 0, 0 };
	((void(*)(float*, float, float))vm.getNativeFunctionPointer(swap))(pair, 1.f, 2.f);
	EXPECT_EQ(valueText(new TupleValue({ new FloatValue(pair[0]), new FloatValue(pair[1]) })),
		valueText(interpret(interpreted, swap, { new FloatValue(1.f), new FloatValue(2.f) })));

	// The array arrives in place, element after element: 3, 3 + 1 = 4 and 3 * 2 = 6.
	float a3[3] = { 0, 0, 0 };
	((void(*)(float*, float))vm.getNativeFunctionPointer(arr))(a3, 3.f);
	Reference<ArrayValue> native_array = new ArrayValue();
	for(float x : a3)
		native_array->elements.push_back(new FloatValue(x));
	EXPECT_EQ(valueText(native_array), valueText(interpret(interpreted, arr, { new FloatValue(3.f) })));

	// a * b - a gives 1, 1, -7 and 0. These are exact in float, so a fused multiply-add has the
	// same bits and the comparison by text holds.
	const Float4 va = { 1.f, -2.f, 3.5f, 0.f }, vb = { 2.f, 0.5f, -1.f, 7.f };
	const Float4 vr = ((Float4(*)(Float4, Float4))vm.getNativeFunctionPointer(vec))(va, vb);
	Reference<VectorValue> in_a = new VectorValue(), in_b = new VectorValue(), native_vec = new VectorValue();
	for(int i = 0; i < 4; ++i)
	{
		in_a->elements.push_back(new FloatValue(va[i]));
		in_b->elements.push_back(new FloatValue(vb[i]));
		native_vec->elements.push_back(new FloatValue(vr[i]));
	}
	EXPECT_EQ(valueText(native_vec), valueText(interpret(interpreted, vec, { in_a, in_b })));

	// Not an entry point: internal to the module, so there is no pointer to it.
	EXPECT_THROW(vm.getNativeFunctionPointer(FunctionSignature("field", { vm.getStructureTypes()[0] })), BaseException);
}

// Without code generation the request for a pointer must end in an exception, both for a defined
// function and for the undefined "g".
TEST_F(NativeCodeTest, MachineWithoutNativeCodeHasNoPointers)
{
	const FunctionSignature sig("f", { t("float") });
	VMArgs args = nativeArgs("def f(float x) float : x\n", { sig });
	args.build_llvm_code = false;
	VirtualMachine vm(args);
	try
	{
		// When no exception comes, FAIL() records the failure and leaves the test.
		vm.getNativeFunctionPointer(sig);
		FAIL();
	}
	catch(BaseException& e)
	{
		EXPECT_EQ(std::string(e.what()), "No native code for function f(float): the virtual machine was built without native code generation.");
	}
	EXPECT_THROW(vm.getNativeFunctionPointer(FunctionSignature("g", {})), BaseException);
}

// Reads the IR written while the machine is built, then runs the program to see the trace output.
TEST_F(NativeCodeTest, IRDumpsStackSizesAndTrace)
{
	const FunctionSignature sig("f", { t("float"), t("int32") });
	std::ostringstream ir;
	// Marking g as not to be inlined keeps a real call, so its sret signature and the tuple copy
	// remain in the dump. The term s * d * 0.0f makes f read both results of g without changing
	// the sum.
	VMArgs args = nativeArgs("def g(float x, float y) !noinline tuple<float, float> : [x + y, x - y]t\n"
		"def f(float x, int32 i) float : let twice = x * 2.0f\n s, d = g(x, twice) in twice + x + s * d * 0.0f\n", { sig });
	args.do_constant_folding = false;
	// The machine writes through this pointer, so the stream is declared before the machine and
	// outlives it.
	args.ir_dump_stream = &ir;
	args.emit_trace_code = true;
	VirtualMachine vm(args);
	const std::string text = ir.str();
	EXPECT_NE(text.find("%twice = fmul contract float %x"), std::string::npos) << text;
	EXPECT_NE(text.find("!Copy_tuple_float__float__value !"), std::string::npos) << text; // instruction comment
	EXPECT_NE(text.find("define void @g_float__float_(ptr noalias sret({ float, float }) %ret, float %x, float %y)"), std::string::npos) << text;
	// With this attribute LLVM reports the frame size of a function once it exceeds 0 bytes, which
	// is where the sizes checked at the end come from.
	EXPECT_NE(text.find("\"warn-stack-size\"=\"0\""), std::string::npos);
	EXPECT_NE(text.find("tracePrintFloat"), std::string::npos);

	// Capturing surrounds just the native call, so that nothing but the output of the program is
	// compared.
	testing::internal::CaptureStdout();
	const float r = ((float(*)(float, int32_t))vm.getNativeFunctionPointer(sig))(1.5f, 0);
	const std::string printed = testing::internal::GetCapturedStdout();
	// twice = 3, s = 4.5 and d = -1.5, so the result is 3 + 1.5 + (-6.75 * 0) = 4.5. The expected
	// output has one line: the destructured s and d are not traced.
	EXPECT_EQ(r, 4.5f);
	EXPECT_EQ(printed, "twice = 3\n");
	// f calls the trace function, so it has a frame whose size LLVM reports.
	EXPECT_GT(vm.getStackSizes().count("f_float__int_"), 0u);
}

// Code placed by the machine itself sits at fixed addresses starting from 2 GiB. The test covers a
// free range, a range held by a living machine, and reuse after that machine is gone.
TEST_F(NativeCodeTest, OwnPlacementAndTakenAddresses)
{
	const FunctionSignature sig("f", { t("float") });
	VMArgs args = nativeArgs("def f(float x) float : x * x + 1.0f\n", { sig });
	args.small_code_model = true;

	// Under AddressSanitizer 2 GiB lies in its shadow gap: then placement must fail cleanly.
	void* probe = mmap((void*)((uintptr_t)2048 << 20), 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
	// MAP_FIXED_NOREPLACE refuses a taken address instead of replacing the mapping. A kernel that
	// does not know the flag treats the address as a hint and may map elsewhere, so the returned
	// address is compared and a stray page is given back.
	if(probe != (void*)((uintptr_t)2048 << 20))
	{
		if(probe != MAP_FAILED)
			munmap(probe, 4096);
		try
		{
			VirtualMachine vm(args);
			FAIL() << "placed in a taken range";
		}
		catch(BaseException& e)
		{
			EXPECT_EQ(std::string(e.what()), "allocateSection(): Allocation failed.");
		}
		GTEST_SKIP() << "2 GiB is taken in this process";
	}
	// The probe must go before the machine is built, or it would itself occupy the address the
	// machine needs.
	munmap(probe, 4096);
	{
		// The inner scope ends the life of this machine before the last part of the test builds
		// another at the same place.
		VirtualMachine vm(args);
		ASSERT_FALSE(vm.getOwnSections().empty());
		// Units are MiB: 2048 << 20 is 2 GiB and 2049 << 20 is 1 MiB above it. A section at either
		// address counts.
		bool code_placed = false;
		for(const auto& section : vm.getOwnSections())
			code_placed = code_placed || (uintptr_t)section.first == (uintptr_t)(2048 + 0) << 20 || (uintptr_t)section.first == (uintptr_t)(2048 + 1) << 20;
		EXPECT_TRUE(code_placed);
		EXPECT_EQ(((float(*)(float))vm.getNativeFunctionPointer(sig))(3.f), 10.f);

		// The addresses are taken while this machine lives: the next one fails cleanly.
		try
		{
			VirtualMachine second(args);
			FAIL() << "placed twice";
		}
		catch(BaseException& e)
		{
			EXPECT_EQ(std::string(e.what()), "allocateSection(): Allocation failed.");
		}
	}
	// Released with the machine: the address can be taken again.
	VirtualMachine again(args);
	EXPECT_EQ(((float(*)(float))again.getNativeFunctionPointer(sig))(2.f), 5.f);
}

// Names are looked up in the caller's table and among known library functions, with a leading
// underscore accepted as in "_sinf". The C library function "system" exists in the process but is
// not handed out.
TEST_F(NativeCodeTest, SymbolLookupIsRestricted)
{
	// The address of the table serves as a recognisable pointer value; it is compared and not
	// called.
	std::map<std::string, void*> table = { { "own_fn", (void*)&table } };
	EXPECT_EQ(findNativeSymbol("own_fn", table), (void*)&table);
	EXPECT_EQ(findNativeSymbol("floorf", table), (void*)(float (*)(float))::floorf);
	EXPECT_EQ(findNativeSymbol("_sinf", table), (void*)(float (*)(float))::sinf);
	try
	{
		findNativeSymbol("system", table);
		FAIL();
	}
	catch(BaseException& e)
	{
		EXPECT_EQ(std::string(e.what()), "Internal error: failed to find symbol 'system'");
	}
}

// Each round keeps two machines alive that both define f(double, double), so equal names must not
// mix up their code. In round 3 the first returns 2 * 3 + 3 = 9, the second 2 - 3 = -1.
TEST_F(NativeCodeTest, MachinesBuiltAndDestroyedInALoop)
{
	const FunctionSignature sig("f", { t("double"), t("double") });
	for(int i = 0; i < 8; ++i)
	{
		VirtualMachine a(nativeArgs("def f(double x, double y) double : x * y + " + std::to_string(i) + ".0\n", { sig }));
		VirtualMachine b(nativeArgs("def f(double x, double y) double : x - y\n", { sig }));
		EXPECT_EQ(((double(*)(double, double))a.getNativeFunctionPointer(sig))(2.0, 3.0), 6.0 + i);
		EXPECT_EQ(((double(*)(double, double))b.getNativeFunctionPointer(sig))(2.0, 3.0), -1.0);
	}
}

} // namespace

namespace
{

// Counted values through compiled code: arguments are borrowed, lets and temporaries given
// up after use, results owned by the caller. Leaks show under AddressSanitizer.
TEST_F(NativeCodeTest, StringReferencesAreBalanced)
{
	const TypeRef str = new String();
	const FunctionSignature f("f", { str, str }), g("g", { str, t("float") }), h("h", { str, t("float") });
	VMArgs args = nativeArgs(
		"struct N { string s, float x }\n"
		"def f(string a, string b) int64 : let c = concatStrings(a, b)\n d = a in length(c) + length(d)\n"
		"def mk(string a, float x) N : N(a, x)\n"
		"def g(string a, float x) int64 : let n = mk(a, x) in length(n.s)\n"
		"def h(string a, float x) N : let n = mk(a, x) in n\n", { f, g, h });
	args.do_constant_folding = false;
	VirtualMachine vm(args);

	// Six bytes but five characters, as the accented letter takes two bytes in UTF-8. The expected
	// lengths count characters: 5 + 2 = 7 for the concatenation and 5 for the string itself.
	HeapString* a = allocateStringNative("h\xC3\xA9llo");
	HeapString* b = allocateStringNative("ab");
	// One reference for the test itself. Compiled code borrows it, so the count must be back at 1
	// after a call whose result holds no string.
	a->refcount = 1;
	b->refcount = 1;
	EXPECT_EQ(((int64_t(*)(HeapString*, HeapString*))vm.getNativeFunctionPointer(f))(a, b), 7 + 5);
	EXPECT_EQ(a->refcount, 1);
	EXPECT_EQ(b->refcount, 1);
	EXPECT_EQ(((int64_t(*)(HeapString*, float))vm.getNativeFunctionPointer(g))(a, 1.f), 5);
	EXPECT_EQ(a->refcount, 1);

	// Same layout as the Sorvel structure N: the string pointer first, then the float. It receives
	// the result of h through the hidden pointer.
	struct N { HeapString* s; float x; } n = { nullptr, 0 };
	((void(*)(N*, HeapString*, float))vm.getNativeFunctionPointer(h))(&n, a, 2.f);
	EXPECT_EQ(n.s, a);
	EXPECT_EQ(n.x, 2.f);
	EXPECT_EQ(a->refcount, 2); // one reference is the result's
	// n.s is the same block as a, so it is freed once, and n must not be used afterwards.
	freeHeapBlockNative(a);
	freeHeapBlockNative(b);
}

} // namespace

// A target LLVM cannot make the code for (here: one without the SSE registers that floats are
// passed in) fails that machine with a Sorvel error naming LLVM's reason; the process goes on
// and later machines build and run.
TEST_F(NativeCodeTest, TargetsLLVMCannotServeFailTheMachine)
{
	const FunctionSignature sig("f", { t("float"), t("float") });
	VMArgs no_sse = nativeArgs("def f(float x, float y) float : x * y + 1.0f\n", { sig });
	no_sse.target_cpu_name = "x86-64";
	// On x86-64 float arguments and results travel in SSE registers, so without these features
	// code generation has no way to return the product.
	no_sse.target_cpu_features = { "-sse", "-sse2" };
	// The second attempt shows that a failed build leaves the process able to start another one
	// and to fail in the same way.
	for(int attempt = 0; attempt < 2; ++attempt)
	{
		try
		{
			VirtualMachine vm(no_sse);
			ADD_FAILURE() << "built without SSE registers";
		}
		catch(BaseException& e)
		{
			EXPECT_NE(std::string(e.what()).find("SSE register return with SSE disabled"), std::string::npos) << e.what();
		}
	}
	// Default target again: 3 * 0.5 + 1 = 2.5.
	VirtualMachine vm(nativeArgs("def f(float x, float y) float : x * y + 1.0f\n", { sig }));
	EXPECT_EQ(((float (*)(float, float))vm.getNativeFunctionPointer(sig))(3.f, 0.5f), 2.5f);
}
