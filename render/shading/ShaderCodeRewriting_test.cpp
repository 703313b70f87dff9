/*
 * Checks the source-to-source rewriting of shader code by comparing printed text exactly, and
 * checks that the rewritten code links and runs. The helpers at the top parse a string, pass it
 * through a rewriter and print it back, so the expected strings carry the printer's own layout:
 * brackets around binary operations, a blank line after each definition in the GPU forms, and an f
 * on float literals. The CPU tests cover the added opaque env argument, and the GPU tests the hit,
 * material and direction arguments. Several tests feed their output through the identity rewrite
 * again, which shows both that it parses and that printing is stable.
 */
#include "render/shading/ShaderCodeRewriting.h"

#include "render/spectral/GpuInterfaceTestUtils.h"
#include "render/spectral/MaterialShaderTypes.h"
#include "sorvel/BaseException.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/Interpreter.h"
#include "sorvel/LangParser.h"
#include "sorvel/Lexer.h"
#include "sorvel/NameMangling.h"
#include "sorvel/Value.h"
#include "sorvel/VirtualMachine.h"
#include "core/Exception.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Sorvel;

namespace
{

// The text printed back by the identity rewrite (an empty rename list).
std::string reprinted(const std::string& source)
{
	// The list ends at its null entry, which here is the first one, so no name is renamed and the
	// suffix "x" never shows up in the output.
	const char* const none[] = { nullptr };
	return renameVSLSymbols(source, none, "x");
}

// Parses source as a buffer called buffer_name, shows its definitions to the CPU-form rewriter
// and prints them.
std::string cpuForm(const std::string& source, const std::string& buffer_name = "shader")
{
	SourceBufferRef buffer = new SourceBuffer(buffer_name, source);
	std::vector<TokenBaseRef> tokens;
	Lexer::tokenise(buffer, tokens);
	LangParser parser(false, false);
	std::map<std::string, StructureTypeRef> structure_types;
	std::vector<StructureTypeRef> new_structure_types;
	int order_num = 0;
	BufferRootRef root = parser.parseSourceBuffer(tokens, buffer, false, structure_types, new_structure_types, order_num);
	std::vector<FunctionDefinitionRef> defs;
	// Only function definitions reach the rewriter and the printed result; a struct or named
	// constant in source would be parsed but not printed.
	for(const ASTNodeRef& n : root->top_level_defs)
		if(n->node_type_id == ASTNode::FunctionDefinitionType)
			defs.push_back(n.downcastToPtr<FunctionDefinition>());
	Reference<AddEnvArgFunctionRewriter> rewriter = new AddEnvArgFunctionRewriter();
	// The rewriter changes the definitions in place, so printing the same defs afterwards shows
	// its work. It also gets the buffer, whose name decides whether the code is left alone, as the
	// VSL_stdlib case below shows.
	rewriter->rewrite(defs, buffer);
	std::string out;
	for(const FunctionDefinitionRef& d : defs)
		out += d->toSourceString(0) + "\n";
	return out;
}

// The parameters and arguments must list the same five items in the same order, because calls pass
// them by position. The expected strings below are built from both.
const std::string GPU_PARAMS = "FullHitInfo _fullhitinfo, BasicMaterialData _basic_mat_data, int _basic_mat_data_index, vec4 _invec, vec4 _outvec";
const std::string GPU_ARGS = "_fullhitinfo, _basic_mat_data, _basic_mat_data_index, _invec, _outvec";

} // namespace


TEST(ShaderCodeRewriting, CPUFormAddsTheEnvironment)
{
	const struct { const char* source; const char* buffer; std::string expected; } cases[] = {
		// eval and g take env, the call of g passes it, the built-in noise does not get it.
		{ "def eval(vec3 pos) vec3 : g(pos)\ndef g(vec3 p) vec3 : noise(p)", "shader",
		  "def eval(vec3 pos, opaque env) vec3 : g(pos, env)\ndef g(vec3 p, opaque env) vec3 : noise(p)\n" },
		// The author wrote env everywhere: unchanged.
		{ "def g(vec3 p, opaque env) vec3 : p\ndef eval(vec3 pos, opaque env) vec3 : g(pos, env)", "shader",
		  "def g(vec3 p, opaque env) vec3 : p\ndef eval(vec3 pos, opaque env) vec3 : g(pos, env)\n" },
		// eval lacks it: the whole buffer is rewritten, existing env parameters and arguments kept once.
		{ "def g(vec3 p, opaque env) vec3 : p\ndef eval(vec3 pos) vec3 : g(pos, env)", "shader",
		  "def g(vec3 p, opaque env) vec3 : p\ndef eval(vec3 pos, opaque env) vec3 : g(pos, env)\n" },
		// Element access and built-in names never get it; other names do.
		{ "def eval(vec3 pos) float : dot(pos, pos) + e0(pos) + h(pos.x)\ndef h(float t) float : t", "shader",
		  "def eval(vec3 pos, opaque env) float : ((dot(pos, pos) + e0(pos)) + h(x(pos), env))\ndef h(float t, opaque env) float : t\n" },
		// Standard-library buffers are left alone.
		{ "def f(float x) float : g(x)\ndef g(float x) float : x", "data/VSL_stdlib.txt",
		  "def f(float x) float : g(x)\ndef g(float x) float : x\n" },
	};
	// The source is printed with a failure, since all cases share this one check.
	for(const auto& c : cases)
		EXPECT_EQ(cpuForm(c.source, c.buffer), c.expected) << c.source;
}


TEST(ShaderCodeRewriting, CPUFormLinksAndRunsWithAnOpaqueEnvironment)
{
	const MaterialShaderTypes types;
	VMArgs args;
	// Without machine code the function has to be run through invoke() and an interpreter state,
	// as done below, and not through a native pointer.
	args.build_llvm_code = false;
	args.floating_point_literals_default_to_double = false;
	args.real_is_double = false;
	args.source_buffers.push_back(new SourceBuffer("shader",
		"def h(float q) float : q * 2.0\n"
		"def g(float p) float : p + h(p)\n"
		"def eval(float pos) float : g(pos)\n"));
	args.function_rewriters.push_back(new AddEnvArgFunctionRewriter());
	// The source declares eval with a float alone, so this signature with a trailing opaque type
	// can only be matched once the rewriter has added env.
	args.entry_point_sigs.push_back(FunctionSignature("eval", { types.float_type, types.opaque_type }));
	std::unique_ptr<VirtualMachine> vm_holder;
	// FAIL() returns from the test, so the machine is known to exist when it is dereferenced on
	// the next line.
	try { vm_holder.reset(new VirtualMachine(args)); } catch(BaseException& e) { FAIL() << e.messageWithPosition(); }
	VirtualMachine& vm = *vm_holder;
	const FunctionDefinitionRef eval = vm.findMatchingFunction(args.entry_point_sigs[0]);
	ASSERT_TRUE(eval.nonNull());
	EXPECT_EQ(eval->returnType()->toString(), "float");

	InterpreterState state;
	// The integer fills the slot of the opaque env. It is handed from eval to g and from g to h
	// but never read, so its value has no effect on the result.
	state.argument_stack = { new FloatValue(1.5f), new IntValue(0, false) };
	// The arguments of eval begin at the bottom of the stack, index 0.
	state.func_args_start.push_back(0);
	// g(1.5) is 1.5 + h(1.5), and h doubles its argument: 1.5 + 3.0 = 4.5, which is exact in
	// single precision.
	EXPECT_EQ(checkedCast<FloatValue>(eval->invoke(state))->value, 4.5f);
}


TEST(ShaderCodeRewriting, GPUFormOfShaderCode)
{
	const MaterialShaderTypes types;
	const struct { std::string source; std::string expected; } cases[] = {
		// The Part's example: names suffixed, the GPU arguments on definitions and calls,
		// the renderer functions getting only what they read.
		{ "def eval(vec3 pos) vec3 : f(pos)\ndef f(vec3 p) vec3 : sample2DTextureVec3(0, getTexCoords(0))",
		  "def eval_albedo_m7(vec3 pos, " + GPU_PARAMS + ") vec3 : f_albedo_m7(pos, " + GPU_ARGS + ")\n\n"
		  "def f_albedo_m7(vec3 p, " + GPU_PARAMS + ") vec3 : sample2DTextureVec3(0, getTexCoords(0, _fullhitinfo), _fullhitinfo, _basic_mat_data, _basic_mat_data_index)\n\n" },
		// The environment is replaced by the GPU arguments; minCosTheta gets the hit and the directions.
		{ "def eval(vec3 pos, opaque env) float : g(pos, env) + minCosTheta()\ndef g(vec3 p, opaque env) float : dot(p, p) + e0(p)",
		  "def eval_albedo_m7(vec3 pos, " + GPU_PARAMS + ") float : (g_albedo_m7(pos, " + GPU_ARGS + ") + minCosTheta(_fullhitinfo, _invec, _outvec))\n\n"
		  "def g_albedo_m7(vec3 p, " + GPU_PARAMS + ") float : (dot(p, p) + e0(p))\n\n" },
		// Already in GPU form: only the names change.
		{ "def eval(vec3 pos, " + GPU_PARAMS + ") vec3 : f(pos, " + GPU_ARGS + ")\ndef f(vec3 p, " + GPU_PARAMS + ") vec3 : p",
		  "def eval_albedo_m7(vec3 pos, " + GPU_PARAMS + ") vec3 : f_albedo_m7(pos, " + GPU_ARGS + ")\n\n"
		  "def f_albedo_m7(vec3 p, " + GPU_PARAMS + ") vec3 : p\n\n" },
	};
	for(const auto& c : cases)
	{
		const std::string out = combineVSLShaderCode(types, c.source, "albedo_m7");
		EXPECT_EQ(out, c.expected) << c.source;
		// A second pass without renames must give the same text, so brackets and literal suffixes
		// added by the first pass must not pile up.
		EXPECT_EQ(reprinted(out), out); // parses again
	}
}


TEST(ShaderCodeRewriting, StdLibFormForOpenCL)
{
	const MaterialShaderTypes types;
	// The opaque parameter turns into the hit record but keeps its name env, so a body that
	// mentions env still resolves; the other four GPU parameters follow it. h has no opaque
	// parameter and stays as written.
	const std::string out = rewriteVSLStdLibForOpenCL(types,
		"struct Pair { float a, float b }\n"
		"def g(float x, opaque env) float : x * 2.0\n"
		"def h(float x) float : g(x, x)\n");
	EXPECT_EQ(out,
		"struct Pair\n{\n\tfloat a,\n\tfloat b\n}\n\n"
		"def g(float x, FullHitInfo env, BasicMaterialData _basic_mat_data, int _basic_mat_data_index, vec4 _invec, vec4 _outvec) float : (x * 2.f)\n\n"
		"def h(float x) float : g(x, x)\n\n"); // calls are not changed
	EXPECT_EQ(reprinted(out), out);
}


TEST(ShaderCodeRewriting, PerMaterialRenaming)
{
	// The source holds mangled names while the rename list holds plain ones, so the rewrite has to
	// match the mangled form and write the mangled form of the name with its suffix.
	const std::string m = NameMangling::mangledFunctionName("evaluateBSDF");
	const std::string k = NameMangling::mangledFunctionName("OFFSET");
	const std::string other = NameMangling::mangledFunctionName("helper");
	const std::string source = k + " = 3\n"
		"def " + m + "(float x) float : x + " + k + "\n"
		"def " + other + "(float y) float : " + m + "(y)\n";
	// evaluateBSDF is listed twice on purpose: the suffix must be added once, giving
	// evaluateBSDF_m3 and not evaluateBSDF_m3_m3. helper is not listed, so its name stays, yet the
	// call inside its body must follow the renamed function.
	const char* const names[] = { "evaluateBSDF", "OFFSET", "evaluateBSDF", nullptr };
	const std::string out = renameVSLSymbols(source, names, "m3");
	const std::string m3 = NameMangling::mangledFunctionName("evaluateBSDF_m3"), k3 = NameMangling::mangledFunctionName("OFFSET_m3");
	EXPECT_EQ(out, k3 + " = 3\n\ndef " + m3 + "(float x) float : (x + " + k3 + ")\n\ndef " + other + "(float y) float : " + m3 + "(y)\n\n");
	EXPECT_EQ(reprinted(out), out);

	// No names: everything as it was.
	EXPECT_EQ(reprinted(source), k + " = 3\n\ndef " + m + "(float x) float : (x + " + k + ")\n\ndef " + other + "(float y) float : " + m + "(y)\n\n");
}


TEST(ShaderCodeRewriting, MalformedCodeGivesThePosition)
{
	const MaterialShaderTypes types;
	const std::string bad = "def eval(vec3 pos) vec3 :\n  f(pos,";
	const char* const none[] = { nullptr };
	// All three entry points get the same broken text, and each must turn the parse error into a
	// Veltra::Exception. messageOf gives no_exception when nothing was thrown, which the first
	// check below rules out.
	for(const std::string& message : std::vector<std::string>{ TestUtils::messageOf<Veltra::Exception>([&] { combineVSLShaderCode(types, bad, "s"); }),
		TestUtils::messageOf<Veltra::Exception>([&] { rewriteVSLStdLibForOpenCL(types, bad); }),
		TestUtils::messageOf<Veltra::Exception>([&] { renameVSLSymbols(bad, none, "s"); }) })
	{
		EXPECT_NE(message, TestUtils::no_exception);
		EXPECT_NE(message.find("source"), std::string::npos) << message;
		EXPECT_NE(message.find("line 2"), std::string::npos) << message;
	}
}


// Shader code converts ints with toReal and toFloat alike: neither call gets the environment
// on the CPU or the GPU arguments, so both link, on the CPU (run as machine code) and as
// OpenCL C.
TEST(ShaderCodeRewriting, ToRealAndToFloatWorkOnBothSides)
{
	const MaterialShaderTypes types;
	const std::string code = "def eval(int i) float : toReal(i) * 0.5 + toFloat(i)\n";

	// This test runs native code, so the machine's code generation is set up before the first
	// VirtualMachine is made.
	VirtualMachine::init();
	VMArgs cpu;
	cpu.floating_point_literals_default_to_double = false;
	cpu.real_is_double = false;
	cpu.source_buffers.push_back(new SourceBuffer("shader", code));
	cpu.function_rewriters.push_back(new AddEnvArgFunctionRewriter());
	cpu.entry_point_sigs.push_back(FunctionSignature("eval", { types.int_type, types.opaque_type }));
	std::unique_ptr<VirtualMachine> cpu_vm;
	try { cpu_vm.reset(new VirtualMachine(cpu)); } catch(BaseException& e) { FAIL() << e.messageWithPosition(); }
	// The cast has to mirror the entry signature by hand: an int, then the opaque pointer, with a
	// float result. The compiler can't check it against the shader.
	const auto eval = (float (*)(int32_t, void*))cpu_vm->getNativeFunctionPointer(cpu.entry_point_sigs[0]);
	// 3 * 0.5 + 3 = 4.5, and below -8 * 0.5 - 8 = -12. The null environment is fine because this
	// shader passes it to nothing and never reads it.
	EXPECT_EQ(eval(3, nullptr), 4.5f);
	EXPECT_EQ(eval(-8, nullptr), -12.f);

	const std::string gpu_code = combineVSLShaderCode(types, code, "albedo_m7");
	EXPECT_EQ(gpu_code, "def eval_albedo_m7(int i, " + GPU_PARAMS + ") float : ((toReal(i) * 0.5f) + toFloat(i))\n\n");
	VMArgs gpu;
	gpu.build_llvm_code = false;
	gpu.opencl_target = true;
	gpu.floating_point_literals_default_to_double = false;
	gpu.real_is_double = false;
	// The interface buffer defines the structures named in the GPU parameters, such as
	// FullHitInfo, which the shader buffer needs in order to compile.
	gpu.source_buffers.push_back(new SourceBuffer("interface", interfaceStructureDefinitions(types)));
	gpu.source_buffers.push_back(new SourceBuffer("shader", gpu_code));
	// After the shader's own int come the types of GPU_PARAMS in the same order; a different order
	// would not match the rewritten eval.
	gpu.entry_point_sigs.push_back(FunctionSignature("eval_albedo_m7", { types.int_type, types.full_hit_info_type, types.basic_material_data_type,
		types.int_type, types.vec4_type, types.vec4_type }));
	std::unique_ptr<VirtualMachine> gpu_vm;
	try { gpu_vm.reset(new VirtualMachine(gpu)); } catch(BaseException& e) { FAIL() << e.messageWithPosition(); }
	const std::string opencl = gpu_vm->buildOpenCLCode({}).code_text;
	// The conversion takes the int alone. The second search checks the call site too, where an
	// extra GPU argument after i would break the match.
	EXPECT_NE(opencl.find("float toReal_int_(int x) { return (float)x; }"), std::string::npos) << opencl;
	EXPECT_NE(opencl.find("toReal_int_(i)"), std::string::npos) << opencl;
}
