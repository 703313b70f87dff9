/*
 * Small Sorvel programs, and syntax trees put together by hand, are turned into OpenCL C and
 * checked at two levels. The text tests load a source through argsFor into a VirtualMachine, cut
 * the result into sections and compare them with literal strings, or call emitOpenCLC on single
 * nodes with an EmitOpenCLCodeParams of their own. The device tests append kernels to the
 * generated text, compile it with buildProgram, move columns of raw bytes through runKernel and
 * compare the output with interpret() or the native mod functions. They share one device state,
 * created on first use by cl(), and must test its ok flag before touching the device.
 */
#include "sorvel/VirtualMachine.h"

#include "sorvel/AggregateLiterals.h"
#include "sorvel/BaseException.h"
#include "sorvel/BuiltInFunctionImpl.h"
#include "sorvel/FunctionExpression.h"
#include "sorvel/IfExpression.h"
#include "sorvel/Interpreter.h"
#include "sorvel/LetNodes.h"
#include "sorvel/LiteralNodes.h"
#include "sorvel/MathsExternalFunctions.h"
#include "sorvel/OpenCLEmit.h"
#include "sorvel/OperatorNodes.h"
#include "sorvel/Variable.h"
#include <CL/cl.h>
#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>

using namespace Sorvel;

// The OpenCL C output: exact texts of small programs, the support code under each option,
// every emission error, and the output built and run under the system's OpenCL CPU device
// (PoCL), where entry functions and support functions must compute what the interpreter and
// the native run-time compute. All device work goes through two program builds (one per
// option set), each holding many programs' functions and test kernels.

namespace
{

// The nodes built by hand share this default location, since the checks look at message texts and
// not at positions.
const SrcLocation loc;

// Native code generation is switched off because the tests need only the linked program, for its
// text and for the interpreter. The maths functions are registered so that sources can call sqrt,
// pow and the like.
VMArgs argsFor(const std::string& source, const std::vector<FunctionSignature>& entry_points)
{
	VMArgs args;
	args.build_llvm_code = false;
	args.source_buffers.push_back(new SourceBuffer("buf", source));
	args.entry_point_sigs = entry_points;
	addMathExternalFunctions(args.external_functions);
	return args;
}

// Each call makes a new type object. Two types in a test can therefore be equal in structure while
// being different objects, which the tuple tests make use of.
TypeRef f32() { return new Float(); }
TypeRef f64() { return new Double(); }
TypeRef intType(int bits, bool is_signed) { return new Int(bits, is_signed); }

// The text of code_text between two section headings ("" end: to the end).
std::string section(const std::string& code, const std::string& heading, const std::string& next_heading)
{
	// A missing heading gives a marker text instead of an exception, so the comparison in the test
	// fails with a message that names the heading.
	const size_t start = code.find(heading);
	if(start == std::string::npos)
		return "<no " + heading + ">";
	const size_t from = start + heading.size();
	// The search for the next heading begins after the first one, so earlier text cannot end the
	// section. If the next heading is absent, npos makes the section run to the end.
	const size_t end = next_heading.empty() ? code.size() : code.find(next_heading, from);
	return code.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// The headings in these four helpers must match the ones buildOpenCLCode joins, character for
// character, including the space after the newline of the constructor heading.
std::string constructors(const OpenCLProgramText& t) { return section(t.code_text, "\n// Constructor code:\n ", "\n// Built-in func code:\n"); }
std::string supportCode(const OpenCLProgramText& t) { return section(t.code_text, "\n// Built-in func code:\n", "\n// File-scope code:\n"); }
std::string fileScope(const OpenCLProgramText& t) { return section(t.code_text, "\n// File-scope code:\n", "\n// File-scope func defs:\n"); }
std::string topLevel(const OpenCLProgramText& t) { return section(t.code_text, "\n// Top level defs:\n", ""); }

// Structures with tuple fields, tuples made and destructured, an if and let blocks that need
// statements inside an expression, a structure argument read through its pointer and one
// made by an expression, and an argument named with an OpenCL C word.
const char* const STRUCT_PROGRAM =
	"struct P { float x, tuple<int, float> t }\n"
	"def g(P p, int float) float : let i, y = p.t in p.x + y * 2.0f\n"
	"def f(float x) float : let a, b = (x, 2.0f * x) in let c = if x < 1.0f then (let q = x * 3.0f in q + a) else b in g(P(c, (1, x)), 3)\n";

// The order is part of the check: tuple<int, float> comes first because P holds it by value, then
// P, then tuple<float, float>, which only the code of f uses.
const char* const STRUCT_PROGRAM_TYPEDEFS =
	"typedef struct\n{\n\tint field_0;\n\tfloat field_1;\n} tuple_int__float_;\n\n"
	"typedef struct P\n{\n\tfloat x;\n\ttuple_int__float_ t;\n} P;\n\n"
	"typedef struct\n{\n\tfloat field_0;\n\tfloat field_1;\n} tuple_float__float_;\n\n";

// The number suffixes come from one counter that runs on from g into f. A number shows when a name
// was reserved, not where it is written: p_arg_8 is reserved before t_arg_9 and tuple_10 but
// appears after them, because its initialiser needs both. In the same way if_res_7 follows
// let_result_6, whose branch was printed first. The parameter called float gets the suffix
// _MODIFIED_, as the plain word is a type in OpenCL C.
const char* const STRUCT_PROGRAM_TOP_LEVEL =
	"float g_P__int_(const  P* const p, const int float_MODIFIED_)\n"
	"{\n"
	"\tfloat let_result_0;\n"
	"\t{\n"
	"\t\ttuple_int__float_ let_var_value_1 = p->t;\n"
	"\t\tint i = let_var_value_1.field_0;\n"
	"\t\tfloat y = let_var_value_1.field_1;\n"
	"\t\tlet_result_0 = (p->x + (y * 2.f));\n"
	"\t}\n"
	"\treturn let_result_0;\n"
	"}\n"
	"\n"
	"float f_float_(const float x)\n"
	"{\n"
	"\tfloat let_result_2;\n"
	"\t{\n"
	"\t\ttuple_float__float_ tuple_3;\n"
	"\t\ttuple_3.field_0 = x;\n"
	"\t\ttuple_3.field_1 = (2.f * x);\n"
	"\t\ttuple_float__float_ let_var_value_4 = tuple_3;\n"
	"\t\tfloat a = let_var_value_4.field_0;\n"
	"\t\tfloat b = let_var_value_4.field_1;\n"
	"\t\tfloat let_result_5;\n"
	"\t\t{\n"
	"\t\t\tfloat if_res_7;\n"
	"\t\t\tif((x < 1.f)) {\n"
	"\t\t\t\tfloat let_result_6;\n"
	"\t\t\t\t{\n"
	"\t\t\t\t\tfloat q = (x * 3.f);\n"
	"\t\t\t\t\tlet_result_6 = (q + a);\n"
	"\t\t\t\t}\n"
	"\t\t\t\tif_res_7 = let_result_6;\n"
	"\t\t\t} else {\n"
	"\t\t\t\tif_res_7 = b;\n"
	"\t\t\t}\n"
	"\t\t\tfloat c = if_res_7;\n"
	"\t\t\ttuple_int__float_ tuple_10;\n"
	"\t\t\ttuple_10.field_0 = 1;\n"
	"\t\t\ttuple_10.field_1 = x;\n"
	"\t\t\ttuple_int__float_ t_arg_9 = tuple_10;\n"
	"\t\t\tP p_arg_8 = P_float__tuple_int__float__(c, &t_arg_9);\n"
	"\t\t\tlet_result_5 = g_P__int_(&p_arg_8, 3);\n"
	"\t\t}\n"
	"\t\tlet_result_2 = let_result_5;\n"
	"\t}\n"
	"\treturn let_result_2;\n"
	"}\n"
	"\n";

// Named constants: a scalar one (folded into its use), array ones of 32-bit and 16-bit
// unsigned ints, and an array literal in code.
const char* const CONSTANT_PROGRAM =
	"K = 2.5f\n"
	"A = [1, 2, 3]a\n"
	"B = [7u16, 8u16]a\n"
	"S = 1.5f\n"
	"def h(array<int, 3> a, array<uint16, 2> b, float y) !noinline float : y\n"
	"def cf(float x) float : h(A, B, x * K) + h([4, 5, 6]a, B, x)\n";

//------------------------------------------------------------------------------------
// OpenCL device access
//------------------------------------------------------------------------------------
struct CLState
{
	// The handles are meaningful only while ok is true; after a failure some of them may still be
	// null.
	cl_platform_id platform = nullptr;
	cl_device_id device = nullptr;
	cl_context context = nullptr;
	cl_command_queue queue = nullptr;
	bool ok = false;
	// Holds the reason when ok is false, and is shown as the skip message of the device tests.
	std::string why;
};

CLState& cl()
{
	// A function-local static runs its initialiser once, at the first call, so the later calls
	// reuse the same context and queue or the same failure.
	static CLState state = [] {
		CLState s;
		cl_uint num_platforms = 0;
		// One entry is asked for, so the first platform is taken even when several are installed.
		// The count is tested as well as the return code, since a call can succeed and find none.
		if(clGetPlatformIDs(1, &s.platform, &num_platforms) != CL_SUCCESS || num_platforms == 0)
		{
			s.why = "no OpenCL platform (install pocl-opencl-icd)";
			return s;
		}
		// Any kind of device is accepted, and the first one listed is used.
		if(clGetDeviceIDs(s.platform, CL_DEVICE_TYPE_ALL, 1, &s.device, nullptr) != CL_SUCCESS)
		{
			s.why = "no OpenCL device";
			return s;
		}
		cl_int err = 0;
		s.context = clCreateContext(nullptr, 1, &s.device, nullptr, nullptr, &err);
		// The queue is created only if the context was, and it writes to the same err. The test on
		// the next line therefore covers both steps.
		if(err == CL_SUCCESS)
			s.queue = clCreateCommandQueue(s.context, s.device, 0, &err);
		s.ok = err == CL_SUCCESS;
		if(!s.ok)
			s.why = "OpenCL context creation failed";
		return s;
	}();
	return state;
}

// A built program; empty log means success.
struct CLProgram
{
	cl_program program = nullptr;
	std::string log;
	// Creation may have failed and left the handle null. Because the destructor releases it, a
	// copied CLProgram would release the same handle twice, which is why the object is passed
	// around in a unique_ptr.
	~CLProgram() { if(program) clReleaseProgram(program); }
};

// Needs cl().ok. The returned pointer is never null; a failure is reported through log, so callers
// test that for emptiness.
std::unique_ptr<CLProgram> buildProgram(const std::string& source)
{
	std::unique_ptr<CLProgram> p(new CLProgram());
	const char* text = source.c_str();
	const size_t len = source.size();
	cl_int err = 0;
	p->program = clCreateProgramWithSource(cl().context, 1, &text, &len, &err);
	if(err != CL_SUCCESS)
	{
		p->log = "clCreateProgramWithSource failed";
		return p;
	}
	// The result is only stored here, because the build log has to be read in both cases: for the
	// error text after a failure and for warnings after a success.
	const cl_int result = clBuildProgram(p->program, 1, &cl().device, "", nullptr, nullptr);
	size_t size = 0;
	// The log is read in two calls: the first asks for its size, the second fills a string of that
	// size.
	clGetProgramBuildInfo(p->program, cl().device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
	std::string log(size, '\0');
	if(size > 0)
		clGetProgramBuildInfo(p->program, cl().device, CL_PROGRAM_BUILD_LOG, size, &log[0], nullptr);
	// Compiler output of a successful build stays out of p->log, since a mere warning there would
	// count as a failure. Setting SORVEL_SHOW_CL_LOG prints it instead.
	if(result != CL_SUCCESS)
		p->log = "build failed:\n" + log;
	else if(getenv("SORVEL_SHOW_CL_LOG"))
		std::cerr << log << "\n";
	return p;
}

// Runs kernel(name) over n work items with the given buffers (all inputs read-only, the last
// one written back into out).
void runKernel(const CLProgram& prog, const std::string& name, size_t n, const std::vector<std::vector<uint8_t>>& inputs, std::vector<uint8_t>& out)
{
	// Results go out through a parameter because the ASSERT macros return from the function they
	// are in and so need a void one. The caller must size out beforehand: its size sets both the
	// device buffer and the length read back.
	cl_int err = 0;
	cl_kernel kernel = clCreateKernel(prog.program, name.c_str(), &err);
	ASSERT_EQ(err, CL_SUCCESS) << name;
	std::vector<cl_mem> mems;
	for(const std::vector<uint8_t>& in : inputs)
	{
		// CL_MEM_COPY_HOST_PTR copies the bytes during this call, so the cast away from const is
		// never used for writing. OpenCL rejects a buffer of size zero, so an input needs at least
		// one row.
		mems.push_back(clCreateBuffer(cl().context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, in.size(), const_cast<uint8_t*>(in.data()), &err));
		ASSERT_EQ(err, CL_SUCCESS);
	}
	// The output buffer goes in last, and the position in mems becomes the kernel argument index.
	// Kernels must therefore declare their inputs in the order given and the output pointer at the
	// end.
	mems.push_back(clCreateBuffer(cl().context, CL_MEM_WRITE_ONLY, out.size(), nullptr, &err));
	ASSERT_EQ(err, CL_SUCCESS);
	for(size_t i = 0; i < mems.size(); ++i)
		ASSERT_EQ(clSetKernelArg(kernel, (cl_uint)i, sizeof(cl_mem), &mems[i]), CL_SUCCESS);
	// One dimension of n work items, one for each row; the null local size leaves the grouping to
	// the runtime.
	ASSERT_EQ(clEnqueueNDRangeKernel(cl().queue, kernel, 1, nullptr, &n, nullptr, 0, nullptr, nullptr), CL_SUCCESS);
	// The queue is in order and this read blocks, so when it returns the kernel has finished and
	// out is filled. Only then are the buffers released.
	ASSERT_EQ(clEnqueueReadBuffer(cl().queue, mems.back(), CL_TRUE, 0, out.size(), out.data(), 0, nullptr, nullptr), CL_SUCCESS);
	for(cl_mem m : mems)
		clReleaseMemObject(m);
	clReleaseKernel(kernel);
}

//------------------------------------------------------------------------------------
// Scalar kinds for entry-function arguments and results
//------------------------------------------------------------------------------------
enum Kind { F32, F64, I16, U16, I32, U32, I64, U64, BOOL };

// The size is the stride of one value in a device buffer, and times 8 it is the bit width that
// integer arguments are wrapped to.
struct KindInfo
{
	const char* sorvel_name;
	const char* cl_name;
	size_t size;
};

const KindInfo& info(Kind k)
{
	// The table is indexed by the enum value, so its rows must keep the order of Kind. A bool
	// travels as a 4-byte int, because OpenCL C does not fix the size of bool.
	static const KindInfo infos[] = { { "float", "float", 4 }, { "double", "double", 8 }, { "int16", "short", 2 }, { "uint16", "ushort", 2 },
		{ "int", "int", 4 }, { "uint", "uint", 4 }, { "int64", "long", 8 }, { "uint64", "ulong", 8 }, { "bool", "int", 4 } };
	return infos[k];
}

TypeRef sorvelType(Kind k)
{
	// BOOL has no case of its own and is handled by the default.
	switch(k)
	{
	case F32: return f32();
	case F64: return f64();
	case I16: return intType(16, true);
	case U16: return intType(16, false);
	case I32: return intType(32, true);
	case U32: return intType(32, false);
	case I64: return intType(64, true);
	case U64: return intType(64, false);
	default: return new Bool();
	}
}

// An argument value: integers in i (wrapped to the kind's width), reals in d.
struct Arg
{
	// Only one of the two members is read for a given kind, so the same table of rows can serve
	// float and double functions.
	int64_t i;
	double d;
};

ValueRef toValue(Kind k, const Arg& a)
{
	if(k == F32)
		return new FloatValue((float)a.d);
	if(k == F64)
		return new DoubleValue(a.d);
	if(k == BOOL)
		return new BoolValue(a.i != 0);
	// Tables can give large unsigned values in signed form: -1 as a U64 argument is wrapped to 64
	// unsigned bits and stands for 18446744073709551615.
	const bool is_signed = !(k == U16 || k == U32 || k == U64);
	return new IntValue(wrapInt(a.i, (int)info(k).size * 8, is_signed), is_signed);
}

void appendBytes(Kind k, const Arg& a, std::vector<uint8_t>& out)
{
	// The buffer fits the widest kind. An F32 sets the first four bytes, and the insert at the end
	// copies just info(k).size of them.
	uint8_t bytes[8];
	if(k == F32)
	{
		const float f = (float)a.d;
		std::memcpy(bytes, &f, 4);
	}
	else if(k == F64)
		std::memcpy(bytes, &a.d, 8);
	else
		std::memcpy(bytes, &a.i, 8); // little-endian: the low bytes are the narrow value
	out.insert(out.end(), bytes, bytes + info(k).size);
}

// The interpreter's value, as the same bytes the device writes.
std::vector<uint8_t> valueBytes(Kind k, const ValueRef& v)
{
	std::vector<uint8_t> out;
	// Goes through Arg so that expected values are narrowed by the same code as the inputs. A
	// float held in the double member converts back without loss.
	Arg a { 0, 0.0 };
	if(k == F32)
		a.d = checkedCast<FloatValue>(v)->value;
	else if(k == F64)
		a.d = checkedCast<DoubleValue>(v)->value;
	else if(k == BOOL)
		a.i = checkedCast<BoolValue>(v)->value ? 1 : 0;
	else
		a.i = checkedCast<IntValue>(v)->value;
	appendBytes(k, a, out);
	return out;
}

// Distance in units in the last place between two finite reals of the kind.
int64_t ulpDistance(Kind k, const uint8_t* a, const uint8_t* b)
{
	if(k == F32)
	{
		// The bits of a float are a sign and a magnitude, so as integers the negative ones run
		// backwards. Subtracting them from INT32_MIN puts both halves on one scale: -0.0 has the
		// bits of INT32_MIN and maps to 0, the same as +0.0, and the smallest negative value maps
		// to -1. Neighbouring floats then differ by 1.
		int32_t x, y;
		std::memcpy(&x, a, 4);
		std::memcpy(&y, b, 4);
		if(x < 0) x = INT32_MIN - x;
		if(y < 0) y = INT32_MIN - y;
		// The operands are widened first, since the distance between a large negative and a large
		// positive value does not fit 32 bits.
		return std::llabs((int64_t)x - (int64_t)y);
	}
	int64_t x, y;
	std::memcpy(&x, a, 8);
	std::memcpy(&y, b, 8);
	if(x < 0) x = INT64_MIN - x;
	if(y < 0) y = INT64_MIN - y;
	// No wider integer is at hand for the 64-bit case, so the subtraction is done in long double,
	// where it cannot overflow.
	const long double d = (long double)x - (long double)y;
	return d < 0 ? (int64_t)-d : (int64_t)d;
}

// One entry function of the numeric program with its table of argument rows.
struct EntryCase
{
	// With arg_kinds this forms the signature looked up in the program, and with the prefix k_ it
	// is the name of the kernel, so it must match a function of NUMERIC_PROGRAM.
	std::string name;
	std::vector<Kind> arg_kinds;
	Kind result;
	// One row is one call and one work item, and it needs one Arg for each entry of arg_kinds, in
	// the same order.
	std::vector<std::vector<Arg>> rows;
};

Arg I(int64_t v) { return Arg { v, 0.0 }; }
Arg D(double v) { return Arg { 0, v }; }

// Integer programs avoid signed overflow (undefined in C); unsigned ones wrap on purpose.
const char* const NUMERIC_PROGRAM =
	"def fi16(int16 a, int16 b) int16 : if a < b then (a * b) + (a ^ b) else (a - b) & (b | 3i16)\n"
	"def fu16(uint16 a, uint16 b) uint16 : if a < b then (a - b) * 3u16 else (a + b) ^ (a >> 2u16)\n"
	"def fi32(int a, int b) int : let s = a * b - (a >> 1) in if s > b then s | 5 else -s + (b << 2)\n"
	"def fu32(uint a, uint b) uint : (a * b + 7u) ^ ((a - b) >> 3u)\n"
	"def fi64(int64 a, int64 b) int64 : let t, u = (a * b, a - b) in if t >= u then t - (u & 255i64) else if !(a == b) then u else 0i64\n"
	"def fu64(uint64 a, uint64 b) uint64 : (a * b) + ((a ^ b) << 7u64)\n"
	"def ff(float a, float b) float : let s = a * b + 1.5f in if s > a then s / (b + 3.0f) else (a - s) * 0.5f\n"
	"def fd(double a, double b) double : let s = a * b + 1.5 in if s > a then s / (b + 3.0) else (a - s) * 0.5\n"
	"def fmodf(float a, float b) float : mod(a, b)\n"
	"def fmodd(double a, double b) double : mod(a, b)\n"
	"def fmodi(int a, int b) int : mod(a, b)\n"
	"def fb(int a, int b) bool : ((a < b) && !(a == 0)) || (b == 7)\n"
	"def mf(float a, float b) float : sqrt(abs(a)) + floor(b) * sign(a - b) + ceil(a) + pow(abs(b), 0.5f) + exp(a * 0.01f) + sin(b) * cos(a)\n"
	"def md(double a, double b) double : sqrt(abs(a)) + floor(b) * sign(a - b) + ceil(a) + pow(abs(b), 0.5) + log(abs(a) + 1.0) + _frem_(a, 0.75)\n"
	"def mt(float a, float b) int : truncateToInt(a * b)\n"
	"def mn(float a, float b) float : if a < b then floatNaN() else a\n"
	"def muf(uint a, uint b) float : toFloat(a) - toFloat(b)\n"
	"def mud(uint a, uint b) double : toDouble(a) + toDouble(b)\n"
	// iterate: invariant data, a stop at the first call, a structure state.
	"def itstep(float s, int i, float b) tuple<float, bool> : [s * 0.5f + b, i < 6]t\n"
	"def it1(float a, float b) float : iterate(itstep, a, b)\n"
	"def itstop(int s, int i) tuple<int, bool> : [s + i + 1, false]t\n"
	"def it2(int a, int b) int : iterate(itstop, a) + b\n"
	"struct IS { float p, int q }\n"
	"def isstep(IS s, int i) tuple<IS, bool> : [IS(s.p + 1.0f, s.q * 2), i < 3]t\n"
	"def it3(float a, float b) float : let r = iterate(isstep, IS(a, 1)) in r.p + toFloat(r.q) + b\n";

std::vector<EntryCase> numericCases()
{
	std::vector<EntryCase> cases;
	// The rows reach both branches of fi16. (-7, 2) takes the first: -14 + (-7 ^ 2) = -14 - 5 =
	// -19. (100, -3) takes the second: 103 & (-3 | 3) = 103 & -1 = 103.
	const std::vector<std::vector<Arg>> small_ints = { { I(3), I(5) }, { I(-7), I(2) }, { I(100), I(-3) }, { I(-120), I(-121) }, { I(0), I(0) }, { I(181), I(181) } };
	cases.push_back({ "fi16", { I16, I16 }, I16, small_ints });
	// These wrap at 16 bits: (3, 5) gives (3 - 5) * 3 = -6, which is 65530, and (65535, 2) gives 1
	// ^ 16383 = 16382.
	cases.push_back({ "fu16", { U16, U16 }, U16, { { I(3), I(5) }, { I(65535), I(2) }, { I(40000), I(1) }, { I(0), I(65535) } } });
	// (3, 5) gives s = 15 - 1 = 14, above 5, so the result is 14 | 5 = 15. Products of 30000 and
	// -30000 reach 900000000 in size, well inside the range of int.
	cases.push_back({ "fi32", { I32, I32 }, I32, { { I(3), I(5) }, { I(-7), I(2) }, { I(30000), I(-30000) }, { I(-30000), I(30000) }, { I(0), I(0) } } });
	// In the last row 65536 * 65536 is 2^32 and wraps to 0, and the difference is 0 too, which
	// leaves 7.
	cases.push_back({ "fu32", { U32, U32 }, U32, { { I(3), I(5) }, { I(4000000000), I(3) }, { I(1), I(4294967295) }, { I(65536), I(65536) } } });
	// The product of the third row is -9000000000000000000, just inside the signed 64-bit range,
	// whose lower end is near -9.22e18. It needs the full width without overflowing.
	cases.push_back({ "fi64", { I64, I64 }, I64, { { I(3), I(5) }, { I(-7000000000), I(2) }, { I(3000000000), I(-3000000000) }, { I(9), I(9) }, { I(-5), I(-6) } } });
	// -1 stands for the largest unsigned value. The last row gives 0 + (that value << 7), which is
	// 18446744073709551488.
	cases.push_back({ "fu64", { U64, U64 }, U64, { { I(3), I(5) }, { I(-1), I(3) }, { I(1ll << 40), I(1ll << 30) }, { I(0), I(-1) } } });
	// Shared by six functions. For ff, (0.5, 2) gives s = 2.5 and then 2.5 / 5 = 0.5, while (3, 0)
	// takes the other branch: (3 - 1.5) * 0.5 = 0.75. No row has b = -3, which would make the
	// divisor b + 3 zero.
	const std::vector<std::vector<Arg>> reals = { { D(0.5), D(2.0) }, { D(-1.25), D(0.75) }, { D(100.0), D(-2.5) }, { D(1e-3), D(1e3) }, { D(3.0), D(0.0) } };
	cases.push_back({ "ff", { F32, F32 }, F32, reals });
	cases.push_back({ "fd", { F64, F64 }, F64, reals });
	// The rows cover the sign combinations and exact multiples, such as -4 and 2, where the result
	// must be 0 and not the divisor. With -1e-30 and 3 the difference 3 - 1e-30 rounds to 3 and
	// must also become 0.
	const std::vector<std::vector<Arg>> mod_rows = { { D(5.5), D(2.0) }, { D(-5.5), D(2.0) }, { D(5.5), D(-2.0) }, { D(-5.5), D(-2.0) }, { D(-4.0), D(2.0) },
		{ D(4.0), D(-2.0) }, { D(-1e-30), D(3.0) }, { D(7.25), D(0.0) }, { D(0.0), D(-1.0) } };
	cases.push_back({ "fmodf", { F32, F32 }, F32, mod_rows });
	cases.push_back({ "fmodd", { F64, F64 }, F64, mod_rows });
	// INT32_MIN % 7 is -2 in C; the sign differs from the divisor's, so 7 is added and the result
	// is 5. The rows with a divisor of 0 and of -1 expect 0.
	cases.push_back({ "fmodi", { I32, I32 }, I32, { { I(7), I(3) }, { I(-7), I(3) }, { I(7), I(-3) }, { I(-7), I(-3) }, { I(6), I(-3) }, { I(5), I(0) },
		{ I(INT32_MIN), I(-1) }, { I(INT32_MIN), I(7) } } });
	// The rows give true, false, true, false. In the second, a = 0 switches off the left side and
	// b is not 7.
	cases.push_back({ "fb", { I32, I32 }, BOOL, { { I(1), I(2) }, { I(0), I(2) }, { I(3), I(7) }, { I(3), I(2) } } });
	// The maths built-ins and the conversions of unsigned ints above the signed range.
	cases.push_back({ "mf", { F32, F32 }, F32, reals });
	cases.push_back({ "md", { F64, F64 }, F64, reals });
	// -2.7 is cut to -2 and -0.25 to 0. The products 6e9 and -6e9 lie outside int and clamp to
	// 2147483647 and -2147483648.
	cases.push_back({ "mt", { F32, F32 }, I32, { { D(-2.7), D(1.0) }, { D(3.0e9), D(2.0) }, { D(-3.0e9), D(2.0) }, { D(0.5), D(-0.5) } } });
	// The first row returns NaN and the second 2.0, so the two paths of the comparison after the
	// device run are both used.
	cases.push_back({ "mn", { F32, F32 }, F32, { { D(1.0), D(2.0) }, { D(2.0), D(1.0) } } });
	cases.push_back({ "muf", { U32, U32 }, F32, { { I(3000000000), I(1) }, { I(4294967295), I(0) }, { I(5), I(2147483648) } } });
	cases.push_back({ "mud", { U32, U32 }, F64, { { I(3000000000), I(1) }, { I(4294967295), I(4294967295) } } });
	cases.push_back({ "it1", { F32, F32 }, F32, reals });
	cases.push_back({ "it2", { I32, I32 }, I32, { { I(3), I(5) }, { I(-2), I(1) } } });
	cases.push_back({ "it3", { F32, F32 }, F32, reals });
	return cases;
}

// A kernel calling the entry function once per row: k_<name>(args..., out).
std::string entryKernel(const EntryCase& c)
{
	// For fi32 the text is k_fi32(__global const int* a0, __global const int* a1, __global int*
	// out), with the body out[i] = fi32_int__int_(a0[i], a1[i]). The called name is built by
	// makeOpenCLFunctionName from the signature, so it has to agree with the name given to the
	// definition.
	std::vector<TypeRef> types;
	for(Kind k : c.arg_kinds)
		types.push_back(sorvelType(k));
	std::string s = "__kernel void k_" + c.name + "(";
	std::string call = makeOpenCLFunctionName(FunctionSignature(c.name, types)) + "(";
	for(size_t i = 0; i < c.arg_kinds.size(); ++i)
	{
		s += std::string("__global const ") + info(c.arg_kinds[i]).cl_name + "* a" + std::to_string(i) + ", ";
		call += (i > 0 ? ", " : "") + std::string("a") + std::to_string(i) + "[i]";
	}
	s += std::string("__global ") + info(c.result).cl_name + "* out) { const size_t i = get_global_id(0); out[i] = " + call + "); }\n";
	return s;
}

// Support functions checked directly: one kernel per function shape.
const char* const SUPPORT_KERNELS =
	"__kernel void k_modf(__global const float* x, __global const float* y, __global float* out) { const size_t i = get_global_id(0); out[i] = mod_float__float_(x[i], y[i]); }\n"
	"__kernel void k_modd(__global const double* x, __global const double* y, __global double* out) { const size_t i = get_global_id(0); out[i] = mod_double__double_(x[i], y[i]); }\n"
	"__kernel void k_modi(__global const int* x, __global const int* y, __global int* out) { const size_t i = get_global_id(0); out[i] = mod_int__int_(x[i], y[i]); }\n"
	"__kernel void k_misc(__global const float* x, __global const int* n, __global float* out) { const size_t i = get_global_id(0);\n"
	"  const float4 a = (float4)(x[i], 2.0f, 3.0f, 4.0f); const float4 b = (float4)(5.0f, x[i], 7.0f, 8.0f);\n"
	"  const float2 a2 = (float2)(x[i], 2.0f); const float2 b2 = (float2)(3.0f, 4.0f);\n"
	"  __global float* o = out + i * 20;\n"
	"  o[0] = toFloat_int_(n[i]); o[1] = toFloat_uint_((uint)n[i] & 0xFFFFu); o[2] = (float)truncateToInt_float_(x[i]);\n"
	"  o[3] = (float)toInt32_int64_(toInt64_int_(n[i]) + 4294967296L); o[4] = isFinite_float_(x[i]) ? 1.0f : 0.0f;\n"
	"  o[5] = isNaN_float_(x[i]) ? 1.0f : 0.0f; o[6] = isNAN_float_(x[i]) ? 1.0f : 0.0f; o[7] = _frem__float__float_(x[i], 0.75f);\n"
	"  o[8] = isnan(floatNaN__()) ? 1.0f : 0.0f; o[9] = dot1_vector_float__2___vector_float__2__(a2, b2); o[10] = dot2_vector_float__2___vector_float__2__(a2, b2);\n"
	"  o[11] = dot1_vector_float__4___vector_float__4__(a, b); o[12] = dot2_vector_float__4___vector_float__4__(a, b);\n"
	"  o[13] = dot3_vector_float__4___vector_float__4__(a, b); o[14] = dot4_vector_float__4___vector_float__4__(a, b);\n"
	"  o[15] = __compare_equal_vector_float__4___vector_float__4__(a, a) ? 1.0f : 0.0f; o[16] = __compare_equal_vector_float__2___vector_float__2__(a2, b2) ? 1.0f : 0.0f;\n"
	"  o[17] = __compare_not_equal_vector_float__8___vector_float__8__((float8)(x[i]), (float8)(x[i])) ? 1.0f : 0.0f;\n"
	"  o[18] = (float)truncateToInt_vector_float__8__((float8)(x[i])).s7; o[19] = print_float_(x[i] * 0.0f + 2.0f); }\n";

template <class T> std::vector<uint8_t> bytesOf(const std::vector<T>& v)
{
	// Copies the object representation, so T must be a plain type such as float or int32_t.
	std::vector<uint8_t> out(v.size() * sizeof(T));
	std::memcpy(out.data(), v.data(), out.size());
	return out;
}

template <class T> std::vector<T> fromBytes(const std::vector<uint8_t>& b)
{
	// The byte count must be a whole multiple of sizeof(T): the vector is sized by the division,
	// while the copy takes all the bytes.
	std::vector<T> out(b.size() / sizeof(T));
	std::memcpy(out.data(), b.data(), b.size());
	return out;
}

ValueRef interpret(VirtualMachine& vm, const FunctionSignature& sig, const std::vector<ValueRef>& args)
{
	// The signature has to match an overload in the linked program. A missing one throws, so a
	// misspelt table entry does not end in a null call.
	FunctionDefinitionRef def = vm.findMatchingFunction(sig);
	if(def.isNull())
		throw BaseException("no function " + sig.toString());
	InterpreterState state;
	// The arguments are placed directly on the interpreter's stack, and the 0 pushed next says
	// that this call's arguments begin at its first slot.
	state.argument_stack = args;
	state.func_args_start.push_back(0);
	return def->invoke(state);
}

// The first anonymous function of a loaded program, with the text the emitter gives it and
// its captured-variable structure; buildOpenCLCode of such a program stops at the closure type.
struct LambdaText
{
	std::string typedefs, function, prototype;
};

// The closure is handed to a function that is not inlined, so that it stays a closure.
const char* const LAMBDA_PROGRAM = "def apply(function<float, float> h, float v) !noinline float : h(v)\n"
	"def lf(float x, int n) float : let g = \\(float y) : y * x + (if n > 2 then 1.0f else 0.0f) in apply(g, 2.0f) + 1.0f\n";

} // namespace

//------------------------------------------------------------------------------------
// Texts
//------------------------------------------------------------------------------------
TEST(OpenCLProgram, StructuresTuplesLetsAndIfsGiveTheirExactText)
{
	VMArgs args = argsFor(STRUCT_PROGRAM, { FunctionSignature("f", { f32() }) });
	// With comments off, the expected strings hold only the headings that are written regardless
	// of this option.
	args.emit_comments = false;
	VirtualMachine vm(args);
	const OpenCLProgramText t = vm.buildOpenCLCode({});
	EXPECT_EQ(t.type_defs_text, STRUCT_PROGRAM_TYPEDEFS);
	// The tuple first written as a structure field still gets its constructor, once.
	EXPECT_EQ(constructors(t),
		"// Constructor OpenCL code, from VirtualMachine::buildOpenCLCode()\n"
		"P P_float__tuple_int__float__(float x, const tuple_int__float_* const  t) { P s_; s_.x = x; s_.t = *t; return s_; }\n\n"
		"tuple_float__float_ tuple_float__float__cnstr(float field_0, float field_1) { tuple_float__float_ s_; s_.field_0 = field_0; s_.field_1 = field_1; return s_; }\n\n"
		"tuple_int__float_ tuple_int__float__cnstr(int field_0, float field_1) { tuple_int__float_ s_; s_.field_0 = field_0; s_.field_1 = field_1; return s_; }\n\n");
	// A prototype for each function is placed ahead of the definitions, so the order of the
	// definitions is not bound by who calls whom.
	EXPECT_EQ(fileScope(t), "float g_P__int_(const  P* const p, const int float_MODIFIED_);\nfloat f_float_(const float x);\n");
	EXPECT_EQ(topLevel(t), STRUCT_PROGRAM_TOP_LEVEL);
	// The file_scope_func_defs part is empty for this program; it contains nothing that needs a
	// helper definition of its own.
	EXPECT_EQ(section(t.code_text, "\n// File-scope func defs:\n", "\n// Top level defs:\n"), "");
}

TEST(OpenCLProgram, NamedConstantsAndArrayLiterals)
{
	// The !noinline mark on h keeps its calls in the output, so the array arguments can be seen
	// being passed. K does not appear by name: its value is folded to 2.5f at the use.
	VirtualMachine vm(argsFor(CONSTANT_PROGRAM, { FunctionSignature("cf", { f32() }) }));
	// File-scope text lands in the order of emission. array_literal_0 comes after the prototype of
	// cf because it is met while the body of cf is printed.
	const OpenCLProgramText t = vm.buildOpenCLCode({});
	EXPECT_EQ(t.type_defs_text, "// OpenCL structure definitions for Sorvel structs and tuples, from VirtualMachine::buildOpenCLCode()\n");
	// Array constants go to file scope under their own name, 16-bit unsigned elements as ushort.
	EXPECT_EQ(fileScope(t),
		"__constant int A[] = {1, 2, 3};\n"
		"__constant ushort B[] = {7u, 8u};\n"
		"float h_array_int__3___array_uint16__2___float_(const __constant int* a, const __constant ushort* b, const float y);\n"
		"float cf_float_(const float x);\n"
		"__constant int array_literal_0[] = {4, 5, 6};\n");
	// The two empty lines at the start belong to A and B. The array constants write their text to
	// file scope and return an empty string, to which buildOpenCLCode still adds a newline.
	EXPECT_EQ(topLevel(t),
		"\n\n"
		"float h_array_int__3___array_uint16__2___float_(const __constant int* a, const __constant ushort* b, const float y)\n{\n\treturn y;\n}\n\n"
		"float cf_float_(const float x)\n{\n\treturn (h_array_int__3___array_uint16__2___float_(A, B, (x * 2.5f)) + h_array_int__3___array_uint16__2___float_(array_literal_0, B, x));\n}\n\n");
}

TEST(OpenCLProgram, ScalarNamedConstantIsAFileScopeConstant)
{
	EmitOpenCLCodeParams params;
	// No declared type is given, so the type in the output comes from the literal.
	NamedConstant k(TypeRef(), "K", new FloatLiteral(2.5f, loc), loc, 0);
	EXPECT_EQ(k.emitOpenCLC(params), "float __constant K = 2.5f;");
	// The literal holds -1 with 64 unsigned bits, so the same bits are printed as
	// 18446744073709551615.
	NamedConstant big(TypeRef(), "BIG", new IntLiteral(-1, 64, false, loc), loc, 0);
	EXPECT_EQ(big.emitOpenCLC(params), "ulong __constant BIG = 18446744073709551615u;");
	// A BufferRoot prints its definitions in order and ends each one with a newline, which
	// NamedConstant itself does not add.
	BufferRoot root(loc);
	root.top_level_defs = { new NamedConstant(TypeRef(), "K", new FloatLiteral(2.5f, loc), loc, 0), new NamedConstant(TypeRef(), "N", new IntLiteral(3, 32, true, loc), loc, 1) };
	EXPECT_EQ(root.emitOpenCLC(params), "float __constant K = 2.5f;\nint __constant N = 3;\n");

	// Array elements keep their width and signedness; double arrays have no OpenCL form.
	ArrayLiteral longs({ new IntLiteral(-5, 64, true, loc) }, loc, true, 3);
	// The expression text is only the name of the array; the definition goes to file_scope_code.
	// One element with a repeat count of 3 is written out three times.
	EXPECT_EQ(longs.emitOpenCLC(params), "array_literal_0");
	EXPECT_EQ(params.file_scope_code, "__constant long array_literal_0[] = {-5, -5, -5};\n");
	EXPECT_EQ(params.next_unique_id, 1);
	// The element type is rejected before a number is taken, so next_unique_id is still 1 after
	// the exception.
	ArrayLiteral doubles({ new DoubleLiteral(1.0, loc) }, loc, false, 0);
	try
	{
		doubles.emitOpenCLC(params);
		FAIL();
	}
	catch(ExceptionWithPosition& e)
	{
		EXPECT_EQ(std::string(e.what()), "Array literal must be of int or float type for OpenCL emission currently.");
	}
	EXPECT_EQ(params.next_unique_id, 1);
}

TEST(OpenCLProgram, LiteralAndVectorTexts)
{
	EmitOpenCLCodeParams params;
	// The cases are plain expressions, so params gets no statement block. Some details matter to
	// the compiler: the space in " - -1" prevents a decrement operator, and the argument type of
	// nan chooses between float and double. String and varray literals give empty text.
	struct Case { ASTNodeRef node; std::string text; } cases[] = {
		{ new FloatLiteral(std::numeric_limits<float>::quiet_NaN(), loc), "nan((uint)0)" },
		{ new DoubleLiteral(std::numeric_limits<double>::quiet_NaN(), loc), "nan((ulong)0)" },
		{ new FloatLiteral(-std::numeric_limits<float>::infinity(), loc), "(-INFINITY)" },
		{ new DoubleLiteral(0.25, loc), "0.25" },
		{ new IntLiteral(7, 16, false, loc), "7u" },
		{ new IntLiteral(-3, 64, true, loc), "-3" },
		{ new BoolLiteral(true, loc), "true" },
		{ new StringLiteral("s", loc), "" },
		{ new UnaryMinusExpression(loc, new IntLiteral(-1, 32, true, loc)), " - -1" },
		{ new VectorLiteral({ new FloatLiteral(1.0f, loc) }, loc, true, 4), "((float4)(1.f))" },
		{ new VectorLiteral({ new IntLiteral(1, 32, true, loc), new IntLiteral(2, 32, true, loc), new IntLiteral(3, 32, true, loc) }, loc, false, 0), "((int3)(1, 2, 3))" },
		{ new VArrayLiteral({ new IntLiteral(1, 32, true, loc) }, loc, false, 0), "" },
	};
	for(const Case& c : cases)
		EXPECT_EQ(c.node->emitOpenCLC(params), c.text) << c.text;

	// A vector of 64-bit integers is refused with a positioned error.
	VectorLiteral longs({ new IntLiteral(1, 64, true, loc) }, loc, true, 2);
	EXPECT_THROW(longs.emitOpenCLC(params), ExceptionWithPosition);
}

TEST(OpenCLProgram, AnonymousFunctionTextReadsCapturedVariables)
{
	VirtualMachine vm(argsFor(LAMBDA_PROGRAM, { FunctionSignature("lf", { f32(), intType(32, true) }) }));
	// An ASSERT, because the next statement reads element 0.
	ASSERT_EQ(vm.getLinker().anon_functions_to_codegen.size(), 1u);
	const FunctionDefinition& lambda = *vm.getLinker().anon_functions_to_codegen[0];
	// With fresh params, file_scope_code afterwards holds the prototype of this one function and
	// nothing else.
	EmitOpenCLCodeParams params;
	// An anonymous function is named after its whole signature, made into a valid identifier. The
	// name of its structure is this name with _captured_var_struct added.
	const std::string name = makeSafeIdentifier(lambda.sig.toString());
	const std::string header = "float " + name + "(const float y, const  " + name + "_captured_var_struct* const cap_var_struct)";
	// Captured variables are numbered in the order of the structure's fields: x becomes
	// captured_var_0 and n captured_var_1. The body reads them through the pointer passed as the
	// last parameter.
	EXPECT_EQ(lambda.emitOpenCLC(params), header + "\n{\n\treturn ((y * cap_var_struct->captured_var_0) + ((cap_var_struct->captured_var_1 > 2) ? 1.f : 0.f));\n}\n");
	EXPECT_EQ(params.file_scope_code, header + ";\n");
	EXPECT_EQ(static_cast<const StructureType&>(*lambda.getCapturedVariablesStructType()).getOpenCLCDefinition(params),
		"typedef struct " + name + "_captured_var_struct\n{\n\tfloat captured_var_0;\n\tint captured_var_1;\n} " + name + "_captured_var_struct;\n\n");

	// The program itself holds a closure-typed let, which has no OpenCL C form.
	try
	{
		vm.buildOpenCLCode({});
		FAIL();
	}
	catch(BaseException& e)
	{
		EXPECT_EQ(std::string(e.what()), "Function (closure) types not supported for OpenCL C emission");
	}
}

TEST(OpenCLProgram, SectionsOfAnEmptyProgramAndTupleBookkeeping)
{
	VMArgs args = argsFor("def e(float x) float : x\n", { FunctionSignature("e", { f32() }) });
	args.emit_comments = false;
	VirtualMachine vm(args);
	const TypeRef pair = new TupleType({ f32(), f32() });
	OpenCLProgramText t = vm.buildOpenCLCode({});
	EXPECT_EQ(t.type_defs_text, "");
	// These 114 characters reach to the end of the built-in heading, which shows that nothing was
	// written between the constructor heading and the support code.
	EXPECT_EQ(t.code_text.substr(0, 114), "\n// Constructor code:\n // Constructor OpenCL code, from VirtualMachine::buildOpenCLCode()\n\n// Built-in func code:\n");
	EXPECT_EQ(topLevel(t), "float e_float_(const float x)\n{\n\treturn x;\n}\n\n");

	// An extra tuple listed twice is written once, with its constructor.
	t = vm.buildOpenCLCode({ pair, new TupleType({ f32(), f32() }) });
	// The two tuples passed above are different objects with the same element types. They are
	// matched by TypeRefLessThan, so one typedef and one constructor result.
	EXPECT_EQ(t.type_defs_text, "typedef struct\n{\n\tfloat field_0;\n\tfloat field_1;\n} tuple_float__float_;\n\n");
	EXPECT_EQ(constructors(t), "// Constructor OpenCL code, from VirtualMachine::buildOpenCLCode()\n"
		"tuple_float__float_ tuple_float__float__cnstr(float field_0, float field_1) { tuple_float__float_ s_; s_.field_0 = field_0; s_.field_1 = field_1; return s_; }\n\n");
	// A type that is not a tuple is an error and is not skipped.
	EXPECT_THROW(vm.buildOpenCLCode({ f32() }), BaseException);
}

// The five options the output reads, each against the texts it switches.
TEST(OpenCLProgram, OptionsSwitchTheSupportCode)
{
	struct Case
	{
		// Printed with a failing check to tell which option set was in use.
		const char* what;
		bool real_is_double, double_support, comments, asserts, printf_calls;
		// Pieces the support code must contain, and pieces it must not contain, under these
		// options.
		std::vector<std::string> present, absent;
	};
	// In the case of double reals without double support, neither toReal_int_ nor realNaN__ is
	// written, and the word double must be missing from the whole support code.
	const Case cases[] = {
		{ "defaults", true, true, true, false, true,
			{ "double toReal_int_(int x)", "double realNaN__() { return nan((ulong)0); }", "printf((__constant char*)\"%1.7f\\n\", x)", "double print_double_(double x) { printf(" },
			{ "sorvelAssert", "NOTE:" } },
		{ "float reals", false, true, true, false, true, { "float toReal_int_(int x)", "float realNaN__() { return nan((uint)0); }" }, { "double toReal_int_" } },
		{ "double reals without double support", true, false, true, false, true, { "float mod_float__float_" }, { "toReal_int_", "realNaN__", "double", "mod_double" } },
		{ "no printf", true, true, true, false, false,
			{ "// NOTE: printf calls have been disabled as emit_opencl_printf_calls vm arg is false.\nfloat print_bool_(bool x)", "float print_bool_(bool x) { return x; }",
				"// NOTE: printf calls have been disabled as emit_opencl_printf_calls vm arg is false.\ndouble print_double_(double x) { return x; }" },
			{ "printf(" } },
		{ "asserts", true, true, true, true, true,
			{ "#define sorvelAssert(expr) doSorvelAssert((expr), #expr, __FILE__, __LINE__)\ninline void doSorvelAssert(bool val, __constant char* message, __constant char* file, unsigned int line)",
				"\"!!! sorvel assert failed: %s, file %s, line %i\\n\", message, file, line" },
			{} },
		{ "asserts without printf", true, true, true, true, false,
			{ "__LINE__)\n// NOTE: printf calls have been disabled as emit_opencl_printf_calls vm arg is false.\ninline void doSorvelAssert" }, { "printf(" } },
	};
	for(const Case& c : cases)
	{
		// Each case needs its own machine, since buildOpenCLCode reads the options from the
		// arguments the machine was made with.
		VMArgs args = argsFor("def e(float x) float : x\n", { FunctionSignature("e", { f32() }) });
		args.real_is_double = c.real_is_double;
		args.opencl_double_support = c.double_support;
		args.emit_comments = c.comments;
		args.emit_bounds_asserts = c.asserts;
		args.emit_opencl_printf_calls = c.printf_calls;
		VirtualMachine vm(args);
		const std::string support = supportCode(vm.buildOpenCLCode({}));
		// The 32 characters reach two letters into the first function, so nothing can stand
		// between the heading and the conversions. The next check pins the last 33 characters in
		// the same way.
		EXPECT_EQ(support.substr(0, 32), "// Sorvel built-in functions \nfl") << c.what;
		EXPECT_EQ(support.substr(support.size() - 33), "// End Sorvel built-in functions\n") << c.what;
		for(const std::string& p : c.present)
			EXPECT_NE(support.find(p), std::string::npos) << c.what << ": " << p;
		for(const std::string& a : c.absent)
			EXPECT_EQ(support.find(a), std::string::npos) << c.what << ": " << a;
	}

	// emit_comments: the type-definition heading, tuple and constructor comments, and the
	// comment before an argument temporary.
	VirtualMachine loud_vm(argsFor(STRUCT_PROGRAM, { FunctionSignature("f", { f32() }) }));
	// argsFor leaves emit_comments at its default, and the comment lines expected below depend on
	// that default being on.
	const OpenCLProgramText loud = loud_vm.buildOpenCLCode({});
	EXPECT_EQ(loud.type_defs_text, "// OpenCL structure definitions for Sorvel structs and tuples, from VirtualMachine::buildOpenCLCode()\n"
		"// Definition of tuple tuple<int, float>\ntypedef struct\n{\n\tint field_0;\n\tfloat field_1;\n} tuple_int__float_;\n\n"
		"typedef struct P\n{\n\tfloat x;\n\ttuple_int__float_ t;\n} P;\n\n"
		"// Definition of tuple tuple<float, float>\ntypedef struct\n{\n\tfloat field_0;\n\tfloat field_1;\n} tuple_float__float_;\n\n");
	EXPECT_EQ(constructors(loud).substr(0, 92), "// Constructor OpenCL code, from VirtualMachine::buildOpenCLCode()\n// Constructor for P\nP P_");
	// The argument of the inner call is written first, because the outer temporary is built from
	// it.
	EXPECT_NE(topLevel(loud).find("\t\t\t// arg for P(float, tuple<int, float>):\n\t\t\ttuple_int__float_ t_arg_9 = tuple_10;\n"
		"\t\t\t// arg for g(P, int):\n\t\t\tP p_arg_8 = "), std::string::npos);

	EmitOpenCLCodeParams params;
	params.emit_comments = true;
	// Emission appends statements to the last block, so one must exist before a call whose
	// arguments need temporaries.
	params.statement_blocks.push_back("");
	// P is the first structure of the program, so element 0 of the structure types is the type of
	// the first parameter of g.
	const FunctionDefinition& g = *loud_vm.findMatchingFunction(FunctionSignature("g", { loud_vm.getStructureTypes()[0], intType(32, true) }));
	FunctionExpression call(loc);
	call.static_function_name = "g";
	call.static_target_function = const_cast<FunctionDefinition*>(&g);
	call.argument_expressions = { ASTNodeRef(new FunctionExpression(loc)), new IntLiteral(3, 32, true, loc) };
	// The cast is valid because the first argument was created as a FunctionExpression in the
	// statement before.
	FunctionExpression& make_p = static_cast<FunctionExpression&>(*call.argument_expressions[0]);
	make_p.static_function_name = "P";
	// The function found under the name P is the structure's constructor.
	make_p.static_target_function = loud_vm.getLinker().getFirstFunctionWithName("P").getPointer();
	make_p.argument_expressions = { new FloatLiteral(1.0f, loc), new TupleLiteral({ new IntLiteral(1, 32, true, loc), new FloatLiteral(2.0f, loc) }, loc) };
	// The numbers are reserved from the outside in: 0 for the P argument, 1 for the tuple
	// argument, 2 for the tuple itself. The statements are checked in the reverse order, since
	// each one uses the one before it.
	EXPECT_EQ(call.emitOpenCLC(params), "g_P__int_(&p_arg_0, 3)");
	EXPECT_EQ(params.statement_blocks.back(),
		"tuple_int__float_ tuple_2;\ntuple_2.field_0 = 1;\ntuple_2.field_1 = 2.f;\n"
		"// arg for P(float, tuple<int, float>):\ntuple_int__float_ t_arg_1 = tuple_2;\n"
		"// arg for g(P, int):\nP p_arg_0 = P_float__tuple_int__float__(1.f, &t_arg_1);\n");
}

//------------------------------------------------------------------------------------
// Calls
//------------------------------------------------------------------------------------
namespace
{

ASTNodeRef argVar(FunctionDefinition& def, int index)
{
	// Does by hand what binding would do for a parameter: the emitted text uses the name, while
	// the binding type and the index lead back to the definition. That decides between access
	// through a pointer and by value.
	Variable* v = new Variable(def.args[index].name, loc);
	v->binding_type = Variable::ArgumentVariable;
	v->bound_function = &def;
	v->arg_index = index;
	return v;
}

// The target may stay null for forms that are recognised by name, such as elem, shuffle and
// inBounds. An ordinary function without a target ends in an error.
Reference<FunctionExpression> call(const std::string& name, const std::vector<ASTNodeRef>& args, FunctionDefinition* target = nullptr)
{
	Reference<FunctionExpression> c = new FunctionExpression(loc);
	c->static_function_name = name;
	c->argument_expressions = args;
	c->static_target_function = target;
	return c;
}

ASTNodeRef intLit(int64_t v) { return new IntLiteral(v, 32, true, loc); }

// The positioned flag states which class of exception is expected. The other class gives the
// message with a prefix, so a test that compares only texts still fails when the class is wrong.
std::string emitError(const ASTNode& node, bool positioned = true)
{
	EmitOpenCLCodeParams params;
	params.statement_blocks.push_back("");
	try
	{
		node.emitOpenCLC(params);
	}
	catch(ExceptionWithPosition& e)
	{
		// The handler for positioned errors stands first, so the second one sees only errors
		// without a position.
		return positioned ? std::string(e.what()) : "positioned: " + std::string(e.what());
	}
	catch(BaseException& e)
	{
		return positioned ? "not positioned: " + std::string(e.what()) : std::string(e.what());
	}
	return "no error";
}

} // namespace

TEST(OpenCLProgram, SpecialCallForms)
{
	const TypeRef v4 = new VectorType(f32(), 4);
	const TypeRef arr8 = new ArrayType(intType(32, true), 8);
	const TypeRef pair = new TupleType({ intType(32, true), f32() });
	// The function has no body; it exists to lend typed parameters to the expressions below.
	FunctionDefinitionRef def = new FunctionDefinition(loc, 0, "host", { FunctionArg(v4, "v"), FunctionArg(arr8, "arr"), FunctionArg(pair, "t"),
		FunctionArg(intType(32, true), "j"), FunctionArg(f32(), "x") }, ASTNodeRef(), TypeRef(), BuiltInFunctionImplRef());
	FunctionDefinitionRef pow_def = new FunctionDefinition(loc, 0, "pow", { FunctionArg(f32(), "a"), FunctionArg(f32(), "b") }, ASTNodeRef(), TypeRef(), BuiltInFunctionImplRef());
	FunctionDefinitionRef prog_def = new FunctionDefinition(loc, 0, "f", { FunctionArg(f32(), "a"), FunctionArg(intType(32, true), "float") }, ASTNodeRef(), TypeRef(), BuiltInFunctionImplRef());
	FunctionDefinitionRef abs_int = new FunctionDefinition(loc, 0, "abs", { FunctionArg(intType(32, true), "a") }, ASTNodeRef(), TypeRef(), BuiltInFunctionImplRef());
	// A tuple held by a let is a value, so its fields are read with a dot, while the tuple
	// parameter t is a pointer and needs an arrow.
	Reference<LetASTNode> let_node = new LetASTNode({ LetVar("lt", TypeRef()) }, new TupleLiteral({ intLit(1), new FloatLiteral(1.0f, loc) }, loc), loc);
	Variable* let_var = new Variable("lt", loc);
	let_var->binding_type = Variable::LetVariable;
	let_var->bound_let_node = let_node.getPointer();
	let_var->let_var_index = 0;
	const ASTNodeRef let_tuple = let_var;

	// Left out members default to no assertions and no statements. Vector indices are hexadecimal
	// digits after s, so 10 becomes v.sA and 12 becomes v.sC, and the shuffle by 3, 2, 1, 0
	// becomes v.s3210. abs on a float turns into fabs, while the int overload keeps its own
	// mangled name.
	struct Case { ASTNodeRef node; std::string text; bool asserts; std::string statements; } cases[] = {
		{ call("elem", { argVar(*def, 0), intLit(10) }), "v.sA" },
		{ call("elem", { argVar(*def, 1), argVar(*def, 3) }), "arr[j]" },
		{ call("elem", { argVar(*def, 1), argVar(*def, 3) }), "arr[j]", true, "sorvelAssert((j) >= 0 && (j) < 8);\n" },
		{ call("elem", { argVar(*def, 2), intLit(1) }), "t->field_1" },
		{ call("elem", { let_tuple, intLit(1) }), "lt.field_1" },
		{ call("shuffle", { argVar(*def, 0), new VectorLiteral({ intLit(3), intLit(2), intLit(1), intLit(0) }, loc, false, 0) }), "v.s3210" },
		{ call("e12", { argVar(*def, 0) }), "v.sC" },
		{ call("e12", { argVar(*def, 1) }), "arr[12]" },
		{ call("inBounds", { argVar(*def, 1), argVar(*def, 3) }), "((j >= 0) && (j < 8))" },
		{ call("inBounds", { argVar(*def, 0), intLit(2) }), "((2 >= 0) && (2 < 4))" },
		{ call("abs", { argVar(*def, 4) }), "fabs(x)" },
		{ call("abs", { argVar(*def, 3) }, abs_int.getPointer()), "abs_int_(j)" },
		{ call("min", { argVar(*def, 0), argVar(*def, 0) }), "fmin(v, v)" },
		{ call("max", { argVar(*def, 4), new FloatLiteral(1.0f, loc) }), "fmax(x, 1.f)" },
		{ call("cross", { argVar(*def, 0), argVar(*def, 0) }), "cross(v, v)" },
		{ call("length", { argVar(*def, 0) }), "length(v)" },
		{ call("pow", { argVar(*def, 4), argVar(*def, 4) }, pow_def.getPointer()), "pow(x, x)" },
		{ call("f", { argVar(*def, 4), argVar(*def, 3) }, prog_def.getPointer()), "f_float__int_(x, j)" },
	};
	for(const Case& c : cases)
	{
		// Fresh params for each case keep unique numbers and statements from carrying over.
		EmitOpenCLCodeParams params;
		params.emit_bounds_asserts = c.asserts;
		params.statement_blocks.push_back("");
		EXPECT_EQ(c.node->emitOpenCLC(params), c.text);
		// Only the case with assertions on leaves a statement. It goes ahead of the expression
		// because sorvelAssert cannot be part of the index text.
		EXPECT_EQ(params.statement_blocks.back(), c.statements) << c.text;
	}

	// Structure field getters: through the pointer for a parameter, by value otherwise.
	Reference<StructureType> s_type = new StructureType("S", { f32() }, { "a" });
	FunctionDefinitionRef getter = new FunctionDefinition(loc, 0, "a", { FunctionArg(s_type, "s") }, ASTNodeRef(), f32(), new GetField(s_type, 0));
	FunctionDefinitionRef s_def = new FunctionDefinition(loc, 0, "h", { FunctionArg(s_type, "s") }, ASTNodeRef(), TypeRef(), BuiltInFunctionImplRef());
	EmitOpenCLCodeParams params;
	// The same params serve the rest of this test, so the numbers checked at the end depend on
	// none being used before.
	params.statement_blocks.push_back("");
	EXPECT_EQ(call("a", { argVar(*s_def, 0) }, getter.getPointer())->emitOpenCLC(params), "s->a");
	FunctionDefinitionRef constructor = new FunctionDefinition(loc, 0, "S", { FunctionArg(f32(), "a") }, ASTNodeRef(), s_type, new Constructor(s_type));
	// The constructor call yields a value, not a pointer, so the getter uses a dot here.
	EXPECT_EQ(call("a", { ASTNodeRef(call("S", { new FloatLiteral(1.0f, loc) }, constructor.getPointer())) }, getter.getPointer())->emitOpenCLC(params), "S_float_(1.f).a");
	EXPECT_EQ(emitError(*call("a", {}, getter.getPointer())), "Error while emitting OpenCL C: get field function with != 1 args.");

	// Aggregates already in variables: a parameter is passed as the pointer it is, a let by
	// address; used as a whole value, a pointer parameter is dereferenced.
	FunctionDefinitionRef tf = new FunctionDefinition(loc, 0, "tf", { FunctionArg(pair, "p") }, ASTNodeRef(), TypeRef(), BuiltInFunctionImplRef());
	EXPECT_EQ(call("tf", { argVar(*def, 2) }, tf.getPointer())->emitOpenCLC(params), "tf_tuple_int__float__(t)");
	EXPECT_EQ(call("tf", { let_tuple }, tf.getPointer())->emitOpenCLC(params), "tf_tuple_int__float__(&lt)");
	IfExpression pick(loc, new BoolLiteral(true, loc), argVar(*def, 2), let_tuple);
	// Both arms must have one type, so the pointer parameter is dereferenced to match the let's
	// value.
	EXPECT_EQ(pick.emitOpenCLC(params), "(true ? *t : lt)");
	// So far no temporary was needed: the aggregates passed were already in variables.
	EXPECT_EQ(params.statement_blocks.back(), "");

	// Two structure arguments made by expressions use two consecutive temporaries.
	FunctionDefinitionRef two = new FunctionDefinition(loc, 0, "two", { FunctionArg(s_type, "p"), FunctionArg(s_type, "q") }, ASTNodeRef(), TypeRef(), BuiltInFunctionImplRef());
	const ASTNodeRef make_s = call("S", { new FloatLiteral(2.0f, loc) }, constructor.getPointer());
	// The same node is used for both arguments and is printed twice, each time into a temporary of
	// its own. The temporaries are named after the parameters p and q.
	EXPECT_EQ(call("two", { make_s, make_s }, two.getPointer())->emitOpenCLC(params), "two_S__S_(&p_arg_0, &q_arg_1)");
	EXPECT_EQ(params.statement_blocks.back(), "S p_arg_0 = S_float_(2.f);\nS q_arg_1 = S_float_(2.f);\n");
}

TEST(OpenCLProgram, EveryCallErrorStopsTheOutput)
{
	const TypeRef v4 = new VectorType(f32(), 4);
	FunctionDefinitionRef def = new FunctionDefinition(loc, 0, "host", { FunctionArg(v4, "v"), FunctionArg(f32(), "x"), FunctionArg(intType(32, true), "j") },
		ASTNodeRef(), TypeRef(), BuiltInFunctionImplRef());
	// The plain implementation object marks this function as a built-in; the case below needs its
	// first argument to be something other than a function.
	FunctionDefinitionRef iterate = new FunctionDefinition(loc, 0, "iterate", { FunctionArg(intType(32, true), "a") }, ASTNodeRef(), TypeRef(), new BuiltInFunctionImpl());
	const std::string E = "Error while emitting OpenCL C: ";
	// Vector components go up to 15, so index 16 is refused in elem, shuffle and eN. A number too
	// long for an int, as in e99999999999, gives the same message as e16. The range error of
	// shuffle has a wording of its own, without the common prefix.
	struct Case { ASTNodeRef node; std::string message; } cases[] = {
		{ call("elem", { argVar(*def, 0) }), E + "elem() function with != 2 args." },
		{ call("elem", { argVar(*def, 0), argVar(*def, 2) }), E + "elem() function with 2nd arg that is not an Int literal." },
		{ call("elem", { argVar(*def, 0), intLit(16) }), E + "elem() function has invalid index: 16" },
		{ call("elem", { new TupleLiteral({ intLit(1) }, loc), argVar(*def, 2) }), E + "elem(tuple, i) function with 2nd arg that is not an Int literal." },
		{ call("elem", { argVar(*def, 1), intLit(0) }), E + "elem() function first arg has unsupported type float" },
		{ call("shuffle", { argVar(*def, 0) }), E + "shuffle() function with != 2 args." },
		{ call("shuffle", { argVar(*def, 0), argVar(*def, 0) }), E + "shuffle() function with 2nd arg that is not a Vector literal." },
		{ call("shuffle", { argVar(*def, 0), new VectorLiteral({ intLit(1), argVar(*def, 2) }, loc, false, 0) }),
			E + "shuffle() function with 2nd arg that does not have an int literal in the vector literal." },
		{ call("shuffle", { argVar(*def, 0), new VectorLiteral({ intLit(1), intLit(16) }, loc, false, 0) }), "Error while emitting shuffle function: value out of range." },
		{ call("e16", { argVar(*def, 0) }), E + "invalid eN() function 'e16'." },
		{ call("e99999999999", { argVar(*def, 0) }), E + "invalid eN() function 'e99999999999'." },
		{ call("inBounds", { argVar(*def, 0) }), E + "inBounds function with != 2 args." },
		{ call("inBounds", { argVar(*def, 1), intLit(0) }), E + "inBounds arg 1 type must be vector array." },
		{ call("iterate", { intLit(0) }, iterate.getPointer()), E + "First arg to iterate must be a constant reference to a globally defined function." },
	};
	for(const Case& c : cases)
		EXPECT_EQ(emitError(*c.node), c.message);

	// A call of a function value has no static target: a plain error.
	EXPECT_EQ(emitError(*call("g", { argVar(*def, 1) }), false), "static_target_function was NULL in FunctionExpression::emitOpenCLC(), static_function_name: 'g'.");

	// Through buildOpenCLCode: an error deep in a program propagates and no text comes back.
	VMArgs args = argsFor("def q(float x) float : x\n", { FunctionSignature("q", { f32() }) });
	VirtualMachine vm(args);
	FunctionDefinitionRef q = vm.findMatchingFunction(FunctionSignature("q", { f32() }));
	// Kept so that the machine can be repaired and used again at the end of the test.
	const ASTNodeRef old_body = q->body;
	// The faulty call sits below an addition, so its error has to travel up through another node's
	// emission.
	q->body = new AdditionExpression(loc, argVar(*q, 0), call("elem", { argVar(*q, 0) }));
	OpenCLProgramText result;
	result.code_text = "untouched";
	try
	{
		result = vm.buildOpenCLCode({});
		// ADD_FAILURE lets the test go on. FAIL would return here and skip the restoring of the
		// body.
		ADD_FAILURE() << "no error";
	}
	catch(ExceptionWithPosition& e)
	{
		EXPECT_EQ(std::string(e.what()), E + "elem() function with != 2 args.");
	}
	// The exception leaves buildOpenCLCode before the assignment takes place, so the old text is
	// still there.
	EXPECT_EQ(result.code_text, "untouched");
	// With the body back, the same machine gives its text again. The emission state lives in
	// locals of buildOpenCLCode, so the failed call leaves none behind.
	q->body = old_body;
	EXPECT_NE(vm.buildOpenCLCode({}).code_text.find("float q_float_(const float x)"), std::string::npos);
}

//------------------------------------------------------------------------------------
// Under PoCL
//------------------------------------------------------------------------------------
// Every program text of this file, with its type definitions and support code, builds; the
// entry functions of the numeric program give the interpreter's values on every integer width
// and signedness (exactly) and on float and double (within 4 ulps); the support functions
// compute what they state and the mod forms equal the native run-time's mod.
TEST(OpenCLProgram, ProgramsBuildAndComputeUnderPoCL)
{
	if(!cl().ok)
		GTEST_SKIP() << cl().why;

	const std::vector<EntryCase> cases = numericCases();
	std::vector<FunctionSignature> entry_points;
	for(const EntryCase& c : cases)
	{
		std::vector<TypeRef> types;
		for(Kind k : c.arg_kinds)
			types.push_back(sorvelType(k));
		// Filled in the order of cases; the comparison loop below finds a signature by the index
		// of its case.
		entry_points.push_back(FunctionSignature(c.name, types));
	}
	// The struct and constant programs share the numeric program's machine, so that one
	// build covers their texts too (their names do not clash).
	VirtualMachine vm(argsFor(std::string(NUMERIC_PROGRAM) + STRUCT_PROGRAM + CONSTANT_PROGRAM, [&] {
		// The entry functions of the other two programs are requested as well, next to the numeric
		// ones.
		std::vector<FunctionSignature> all = entry_points;
		all.push_back(FunctionSignature("f", { f32() }));
		all.push_back(FunctionSignature("cf", { f32() }));
		return all;
	}()));
	// No function uses a tuple of three floats, so its typedef and constructor are compiled only
	// because it is passed here.
	const OpenCLProgramText text = vm.buildOpenCLCode({ new TupleType({ f32(), f32(), f32() }) });

	// The anonymous function's own text and structure, from its program.
	VirtualMachine lambda_vm(argsFor(LAMBDA_PROGRAM, { FunctionSignature("lf", { f32(), intType(32, true) }) }));
	EmitOpenCLCodeParams lambda_params;
	const FunctionDefinition& lambda = *lambda_vm.getLinker().anon_functions_to_codegen[0];
	// The structure must come before the function, whose last parameter points to it. The
	// prototype left in lambda_params is not needed, as no other code calls this function.
	const std::string lambda_text = static_cast<const StructureType&>(*lambda.getCapturedVariablesStructType()).getOpenCLCDefinition(lambda_params) +
		lambda.emitOpenCLC(lambda_params);

	std::string source = "#pragma OPENCL EXTENSION cl_khr_fp64 : enable\n" + text.type_defs_text + text.code_text + lambda_text;
	for(const EntryCase& c : cases)
		source += entryKernel(c);
	source += SUPPORT_KERNELS;

	std::unique_ptr<CLProgram> prog = buildProgram(source);
	// On failure the whole source is printed, so the line numbers in the compiler's log can be
	// followed.
	ASSERT_EQ(prog->log, "") << source;

	for(const EntryCase& c : cases)
	{
		const size_t n = c.rows.size();
		// The rows are turned into columns, one buffer for each argument. fi16 with its six rows
		// gives two inputs of 12 bytes and an output of 12 bytes.
		std::vector<std::vector<uint8_t>> inputs(c.arg_kinds.size());
		for(const std::vector<Arg>& row : c.rows)
			for(size_t a = 0; a < c.arg_kinds.size(); ++a)
				appendBytes(c.arg_kinds[a], row[a], inputs[a]);
		std::vector<uint8_t> out(n * info(c.result).size);
		// A failed ASSERT inside runKernel leaves only that function. The loop then goes on with
		// the zeros that out was created with, so later mismatches may follow from the first
		// failure.
		runKernel(*prog, "k_" + c.name, n, inputs, out);

		// The address difference gives the index of the case, which works because c is a reference
		// into the vector and not a copy.
		const FunctionSignature sig = entry_points[&c - &cases[0]];
		for(size_t r = 0; r < n; ++r)
		{
			std::vector<ValueRef> args;
			for(size_t a = 0; a < c.arg_kinds.size(); ++a)
				args.push_back(toValue(c.arg_kinds[a], c.rows[r][a]));
			const std::vector<uint8_t> expected = valueBytes(c.result, interpret(vm, sig, args));
			const uint8_t* got = out.data() + r * info(c.result).size;
			// Reals are compared first for being NaN and then by distance, bools by whether they
			// are zero, and the integers byte for byte.
			if(c.result == F32 || c.result == F64)
			{
				// NaN is tested apart because its bit patterns may differ and a distance between
				// them would mean nothing.
				const bool got_nan = c.result == F32 ? std::isnan(fromBytes<float>(std::vector<uint8_t>(got, got + 4))[0]) : std::isnan(fromBytes<double>(std::vector<uint8_t>(got, got + 8))[0]);
				const bool want_nan = c.result == F32 ? std::isnan(fromBytes<float>(expected)[0]) : std::isnan(fromBytes<double>(expected)[0]);
				EXPECT_EQ(got_nan, want_nan) << c.name << " row " << r;
				if(!got_nan && !want_nan)
				{
					// A few units are allowed because OpenCL does not require functions such as
					// pow, exp and sin to be correctly rounded.
					EXPECT_LE(ulpDistance(c.result, got, expected.data()), 4) << c.name << " row " << r;
				}
			}
			else if(c.result == BOOL)
				EXPECT_EQ(got[0] != 0, expected[0] != 0) << c.name << " row " << r;
			else
				EXPECT_EQ(std::memcmp(got, expected.data(), expected.size()), 0) << c.name << " row " << r;
		}
	}

	// mod against the native run-time, bit for bit, on signs, zeros, exact multiples, a tiny
	// negative x (the result rounds to the divisor), zero, infinite and NaN operands.
	const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
	const std::vector<float> xs = { 5.5f, -5.5f, 5.5f, -5.5f, -4.0f, 4.0f, -1e-30f, 1e-30f, 7.25f, -7.25f, 0.0f, -0.0f, inf, -inf, nan, 3.0f, -3.0f, 1e30f };
	// Pairs with xs by index, so the two lists must stay equally long. With x = -3 and y = inf,
	// inf - 3 is inf, which is not below the divisor, so the result is 0; with a NaN x and y = 2
	// it is 0 as well.
	const std::vector<float> ys = { 2.0f, 2.0f, -2.0f, -2.0f, 2.0f, -2.0f, 3.0f, -3.0f, 0.0f, 0.0f, -1.0f, 1.0f, 2.0f, 2.0f, 2.0f, nan, inf, -7.0f };
	{
		std::vector<uint8_t> out(xs.size() * 4);
		runKernel(*prog, "k_modf", xs.size(), { bytesOf(xs), bytesOf(ys) }, out);
		const std::vector<float> got = fromBytes<float>(out);
		for(size_t i = 0; i < xs.size(); ++i)
		{
			const float want = floatMod(xs[i], ys[i]);
			// Comparing the bytes also tells -0 from +0, which == would not. Two NaNs count as
			// equal whatever their bits.
			EXPECT_TRUE(std::memcmp(&got[i], &want, 4) == 0 || (std::isnan(got[i]) && std::isnan(want))) << "mod(" << xs[i] << ", " << ys[i] << ") = " << got[i] << ", native " << want;
		}
	}
	{
		// The double inputs are the float ones widened, and -1e-30 is still small enough to vanish
		// when added to 3 in double precision.
		std::vector<double> xd(xs.begin(), xs.end()), yd(ys.begin(), ys.end());
		std::vector<uint8_t> out(xd.size() * 8);
		runKernel(*prog, "k_modd", xd.size(), { bytesOf(xd), bytesOf(yd) }, out);
		const std::vector<double> got = fromBytes<double>(out);
		for(size_t i = 0; i < xd.size(); ++i)
		{
			const double want = doubleMod(xd[i], yd[i]);
			EXPECT_TRUE(std::memcmp(&got[i], &want, 8) == 0 || (std::isnan(got[i]) && std::isnan(want))) << "mod(" << xd[i] << ", " << yd[i] << ") = " << got[i] << ", native " << want;
		}
	}
	{
		const std::vector<int32_t> xi = { 7, -7, 7, -7, 6, -6, 0, 5, INT32_MIN, INT32_MIN, INT32_MAX, -1, 1 };
		// The pairs run through the sign combinations and the ends of the range. INT32_MAX % -2 is
		// 1 and becomes 1 - 2 = -1, while -1 with INT32_MIN stays -1, as the signs already agree.
		const std::vector<int32_t> yi = { 3, 3, -3, -3, -3, 3, -5, 0, -1, 7, -2, INT32_MIN, INT32_MAX };
		std::vector<uint8_t> out(xi.size() * 4);
		runKernel(*prog, "k_modi", xi.size(), { bytesOf(xi), bytesOf(yi) }, out);
		const std::vector<int32_t> got = fromBytes<int32_t>(out);
		for(size_t i = 0; i < xi.size(); ++i)
			EXPECT_EQ(got[i], intMod(xi[i], yi[i])) << "mod(" << xi[i] << ", " << yi[i] << ")";
	}
	{
		// Rows: x, n; the 20 outputs of each row as the support functions state them.
		const std::vector<float> x = { 2.75f, -2.75f, nan, inf };
		// -70000 masked to its low 16 bits is 61072, so the unsigned conversion gets a value that
		// differs from the signed one.
		const std::vector<int32_t> n = { 5, -70000, 0, 123 };
		// Four rows of 20 floats of 4 bytes. The kernel writes row i from out + i * 20, and the
		// reading loop below must use the same stride.
		std::vector<uint8_t> out(x.size() * 20 * 4);
		runKernel(*prog, "k_misc", x.size(), { bytesOf(x), bytesOf(n) }, out);
		const std::vector<float> got = fromBytes<float>(out);
		for(size_t i = 0; i < x.size(); ++i)
		{
			const float* o = &got[i * 20];
			const float xv = x[i];
			// NaN and infinity would turn the arithmetic results into NaN or infinity, and NaN
			// never equals itself, so those checks run for finite rows only.
			const bool finite = std::isfinite(xv);
			EXPECT_EQ(o[0], (float)n[i]);
			EXPECT_EQ(o[1], (float)((uint32_t)n[i] & 0xFFFFu));
			if(finite)
			{
				EXPECT_EQ(o[2], (float)(int)xv); // toward zero
			}
			// The kernel adds 2^32 to the widened n, which changes only the upper half, so the
			// narrowing must return n itself.
			EXPECT_EQ(o[3], (float)n[i]); // the 64-bit value's low 32 bits
			EXPECT_EQ(o[4], finite ? 1.0f : 0.0f);
			EXPECT_EQ(o[5], std::isnan(xv) ? 1.0f : 0.0f);
			EXPECT_EQ(o[6], std::isnan(xv) ? 1.0f : 0.0f);
			// For 2.75 and 0.75 this is 0.5, and for -2.75 it is -0.5. fmod is exact, so plain
			// equality is enough; the infinite and NaN rows give NaN.
			const float frem = std::fmod(xv, 0.75f);
			EXPECT_TRUE(o[7] == frem || (std::isnan(o[7]) && std::isnan(frem)));
			EXPECT_EQ(o[8], 1.0f);
			if(finite)
			{
				EXPECT_EQ(o[9], xv * 3.0f);
				// The vectors are (x, 2) and (3, 4), so for x = 2.75 the sum is 8.25 + 8 = 16.25.
				EXPECT_EQ(o[10], xv * 3.0f + 8.0f);
				EXPECT_EQ(o[11], xv * 5.0f);
				EXPECT_EQ(o[12], xv * 5.0f + 2.0f * xv);
				// The vectors are (x, 2, 3, 4) and (5, x, 7, 8). Two components give 7x, the third
				// adds 21 and the fourth 32: for x = 2.75 that is 19.25, 40.25 and 72.25.
				EXPECT_EQ(o[13], xv * 5.0f + 2.0f * xv + 21.0f);
				// A tolerance is used here because dot4 goes through OpenCL's own dot, which may
				// round in its own way, while the shorter forms are written out as sums.
				EXPECT_NEAR(o[14], xv * 5.0f + 2.0f * xv + 21.0f + 32.0f, 1e-4f);
				EXPECT_EQ(o[17], 0.0f);
				EXPECT_EQ(o[18], (float)(int)xv);
			}
			// The vector is compared with itself, so only a NaN component makes the answer false.
			EXPECT_EQ(o[15], std::isnan(xv) ? 0.0f : 1.0f);
			// The second components are 2 and 4, so these vectors differ for any x.
			EXPECT_EQ(o[16], 0.0f);
			if(finite)
			{
				// The kernel prints x * 0 + 2, which is 2 for a finite x and NaN otherwise. It
				// shows that print_float_ returns its argument.
				EXPECT_EQ(o[19], 2.0f);
			}
		}
	}
}

// The other option set (float reals, bounds assertions, no printf, no comments, no double
// support) also builds,
// and an assertion in it compiles as a statement.
TEST(OpenCLProgram, OtherOptionSetBuildsUnderPoCL)
{
	if(!cl().ok)
		GTEST_SKIP() << cl().why;
	VMArgs args = argsFor(STRUCT_PROGRAM, { FunctionSignature("f", { f32() }) });
	// With these settings toReal_int_ and realNaN__ take their float forms, and nothing in the
	// support code needs a double.
	args.real_is_double = false;
	args.emit_bounds_asserts = true;
	args.emit_opencl_printf_calls = false;
	args.opencl_double_support = false;
	args.emit_comments = false;
	args.floating_point_literals_default_to_double = false;
	VirtualMachine vm(args);
	const OpenCLProgramText text = vm.buildOpenCLCode({});
	// The double extension is not enabled in this source, unlike in the other device test. The
	// kernel uses the assertion as a statement of its own, as emitted code does.
	const std::string source = text.type_defs_text + text.code_text +
		"__kernel void k_assert(__global const int* a, __global float* out) { const size_t i = get_global_id(0);\n"
		"  const int j = a[i]; sorvelAssert((j) >= 0 && (j) < 8);\n"
		"  out[i] = f_float_((float)j) + toReal_int_(j) + print_float_(1.0f) + (isnan(realNaN__()) ? 1.0f : 0.0f); }\n";
	std::unique_ptr<CLProgram> prog = buildProgram(source);
	ASSERT_EQ(prog->log, "") << source;
	// Both values lie within the asserted range from 0 to 7.
	const std::vector<int32_t> a = { 0, 2 };
	std::vector<uint8_t> out(8);
	runKernel(*prog, "k_assert", 2, { bytesOf(a) }, out);
	// In f(0) the condition 0 < 1 holds, so c = 0 * 3 + 0 = 0; in f(2) it does not, so c is b = 2
	// * 2 = 4.
	const std::vector<float> got = fromBytes<float>(out);
	// f(0) = g(P(0, (1, 0)), 3) = 0 + 0 * 2; f(2) = g(P(4, (1, 2)), 3) = 4 + 4.
	EXPECT_EQ(got[0], 0.0f + 0.0f + 1.0f + 1.0f);
	// The terms are f(2) = 8, toReal_int_(2) = 2, the printed 1 and the 1 for realNaN__ being NaN,
	// 12 in total.
	EXPECT_EQ(got[1], 8.0f + 2.0f + 1.0f + 1.0f);
}
