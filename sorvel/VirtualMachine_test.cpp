#include "sorvel/VirtualMachine.h"

#include "sorvel/BaseException.h"
#include "sorvel/FunctionExpression.h"
#include "sorvel/LiteralNodes.h"
#include "sorvel/MathsExternalFunctions.h"
#include "sorvel/OperatorNodes.h"
#include "sorvel/Variable.h"
#include <gtest/gtest.h>
#include <typeinfo>

using namespace Sorvel;

namespace
{

TypeRef f32() { return new Float(); }
TypeRef f64() { return new Double(); }
TypeRef i32() { return new Int(32, true); }
FunctionSignature sig(const std::string& name, const std::vector<TypeRef>& types) { return FunctionSignature(name, types); }

// Settings of a machine that stops after the passes, with the given buffers (named
// "buf0", "buf1", ...).
VMArgs argsFor(const std::vector<std::string>& sources, const std::vector<FunctionSignature>& entry_points = {})
{
	VMArgs args;
	args.build_llvm_code = false;
	for(size_t i = 0; i < sources.size(); ++i)
		args.source_buffers.push_back(new SourceBuffer("buf" + std::to_string(i), sources[i]));
	args.entry_point_sigs = entry_points;
	return args;
}

// The positioned message of the error that loading throws, or "" when it loads.
std::string loadError(const VMArgs& args)
{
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

// Records the names of the definitions it is given, and renames "renamed" to "renamed_by_rewriter".
class RecordingRewriter : public FunctionRewriter
{
public:
	virtual void rewrite(std::vector<FunctionDefinitionRef>& func_defs, const SourceBufferRef& buffer) override
	{
		std::string names;
		for(const FunctionDefinitionRef& def : func_defs)
			names += (names.empty() ? "" : " ") + def->sig.name;
		seen.push_back(buffer->name + ": " + names);
		for(const FunctionDefinitionRef& def : func_defs)
			if(def->sig.name == "renamed")
				def->sig.name = "renamed_by_rewriter";
	}
	std::vector<std::string> seen;
};

std::string messageOfNative(const VirtualMachine& vm, const FunctionSignature& s)
{
	try
	{
		vm.getNativeFunctionPointer(s);
	}
	catch(BaseException& e)
	{
		return e.what();
	}
	return "";
}

const std::vector<FunctionSignature> runTimeSigs = VirtualMachine::runTimeDefinitionSigs();

} // namespace

TEST(VirtualMachine, LoadsAndPrunesAMultiBufferProgram)
{
	VMArgs args = argsFor({
		"struct Vec { double x, double y }\n"
		"def op_add(Vec a, Vec b) Vec : Vec(a.x + b.x, a.y + b.y)\n"
		"def scale(Vec a, double s) Vec : Vec(a.x * s, a.y * s)\n"
		"def scale(double a, double s) double : a * s\n"
		"HALF = 0.5\n"
		"def ident<T>(T x) T : x\n",
		// Second buffer: order numbers go on from the first, structures are shared.
		"def unused(double x) double : x\n"
		"def renamed(double x) double : x\n"
		"def apply(function<double, double> g, double y) !noinline double : g(y)\n"
		"def main(double t) double :\n"
		"  let\n"
		"    v = scale(Vec(t, t) + Vec(1.0, 2.0), HALF)\n"
		"    f = \\(double y) : y * t\n"
		"  in\n"
		"    apply(f, ident(v.x)) + scale(2, t)\n"
		"def other(double t) double : renamed_by_rewriter(t)\n"
	}, { sig("main", { f64() }), sig("missing", { f32() }) });
	args.do_constant_folding = false; // the named constant stays referred to, not folded into its uses
	Reference<RecordingRewriter> rewriter = new RecordingRewriter();
	args.function_rewriters.push_back(rewriter);

	ASSERT_EQ(loadError(args), "");
	rewriter->seen.clear();
	VirtualMachine vm(args);

	// Each buffer's definitions, and only those, went to the rewriter before linking.
	ASSERT_EQ(rewriter->seen.size(), 2u);
	EXPECT_EQ(rewriter->seen[0], "buf0: Vec x y op_add scale scale ident");
	EXPECT_EQ(rewriter->seen[1], "buf1: unused renamed apply main other");

	// What main reaches after inlining (ident's instance and scale(double, double) are
	// inlined; op_add and scale(Vec, double) use a costly argument twice), plus the six
	// run-time definitions.
	const Linker& linker = vm.getLinker();
	std::vector<std::string> surviving;
	for(const auto& entry : linker.sig_to_function_map)
		surviving.push_back(entry.first.toString());
	const std::vector<std::string> expected = {
		"Vec(double, double)", "allocateClosure(int64)", "allocateString(opaque)", "allocateVArray(int64, int64)",
		"apply(function<double, double>, double)", "freeClosure(function<int>)", "freeString(string)", "freeVArray(varray<int>)", "main(double)",
		"op_add(Vec, Vec)", "scale(Vec, double)", "x(Vec)", "y(Vec)" };
	EXPECT_EQ(surviving, expected);
	for(const FunctionSignature& s : runTimeSigs)
		EXPECT_TRUE(vm.findMatchingFunction(s).nonNull()) << s.toString();

	// The named constant survives with the definitions, in program order.
	std::vector<std::string> items;
	for(const ASTNodeRef& item : linker.top_level_defs)
		if(item->node_type_id == ASTNode::NamedConstantType)
			items.push_back(item.downcastToPtr<NamedConstant>()->name);
		else if(item.downcastToPtr<FunctionDefinition>()->body.nonNull())
			items.push_back(item.downcastToPtr<FunctionDefinition>()->sig.toString());
	EXPECT_EQ(items, std::vector<std::string>({ "op_add(Vec, Vec)", "scale(Vec, double)", "HALF", "apply(function<double, double>, double)", "main(double)" }));

	// The anonymous function was collected for code generation.
	ASSERT_EQ(linker.anon_functions_to_codegen.size(), 1u);
	EXPECT_TRUE(linker.anon_functions_to_codegen[0]->is_anon_func);

	// The integer literal 2 was widened to the double 2.0 to call scale(double, double).
	EXPECT_TRUE(vm.findMatchingFunction(sig("unused", { f64() })).isNull());
	EXPECT_TRUE(vm.findMatchingFunction(sig("other", { f64() })).isNull());
	EXPECT_TRUE(vm.isFunctionCalled("renamed_by_rewriter")); // pruned, still answered
	EXPECT_FALSE(vm.isFunctionCalled("unused"));
	EXPECT_TRUE(vm.isFunctionCalled("scale"));
	EXPECT_FALSE(vm.isFunctionCalled("main"));
	EXPECT_FALSE(vm.isFunctionCalled("nothing_of_that_name"));

	EXPECT_EQ(messageOfNative(vm, sig("missing", { f32() })), "Failed to find function missing(float)");
}

TEST(VirtualMachine, WithoutEntryPointsOnlyTheRunTimeDefinitionsRemain)
{
	VirtualMachine vm(argsFor({ "def f(float x) float : x\nC = 1\n" }));
	EXPECT_EQ(vm.getLinker().sig_to_function_map.size(), runTimeSigs.size());
	EXPECT_EQ(vm.getLinker().top_level_defs.size(), runTimeSigs.size());
	EXPECT_TRUE(vm.findMatchingFunction(sig("f", { f32() })).isNull());
	// The name lists keep every definition.
	EXPECT_TRUE(vm.getLinker().getFirstFunctionWithName("f").nonNull());
}

TEST(VirtualMachine, ExternalFunctionsAreCallableAndPruned)
{
	VMArgs args = argsFor({ "def f(float x) float : mod(x, 2.0f) + tan(x)\n" }, { sig("f", { f32() }) });
	addMathExternalFunctions(args.external_functions);
	const size_t num_caller_externals = args.external_functions.size();
	VirtualMachine vm(args);
	EXPECT_EQ(args.external_functions.size(), num_caller_externals); // the caller's list is not touched
	EXPECT_TRUE(vm.findMatchingFunction(sig("mod", { f32(), f32() })).nonNull());
	EXPECT_TRUE(vm.findMatchingFunction(sig("tan", { f32() })).nonNull());
	EXPECT_TRUE(vm.findMatchingFunction(sig("tan", { f64() })).isNull());
	EXPECT_TRUE(vm.isFunctionCalled("mod"));
}

TEST(VirtualMachine, PreconstructedDefinitionsAreLinkedFirst)
{
	VMArgs args = argsFor({ "def g(float x) float : h(x)\n" }, { sig("g", { f32() }) });
	FunctionDefinitionRef h = new FunctionDefinition(SrcLocation::invalidLocation(), -1, "h", { FunctionArg(f32(), "a") },
		ASTNodeRef(new Variable("a", SrcLocation::invalidLocation())), f32(), BuiltInFunctionImplRef());
	h->noinline = true; // stays a definition of its own
	args.preconstructed_func_defs.push_back(h);
	VirtualMachine vm(args);
	EXPECT_EQ(vm.findMatchingFunction(sig("h", { f32() })).getPointer(), h.getPointer());
	EXPECT_EQ(h->num_uses, 1);

	// A program definition with the same signature as an external one clashes.
	VMArgs clash = argsFor({ "def allocateClosure(int64 n) int : 0\n" });
	EXPECT_EQ(loadError(clash), "Function allocateClosure(int64) already defined: \nbuf0, line 1:\ndef allocateClosure(int64 n) int : 0\n    ^~~~~~~~~~~~~~~\n"
		"already defined here: \nPosition unknown");
}

TEST(VirtualMachine, IntegerLiteralArgumentsAreWidenedWhenNoOverloadTakesThem)
{
	// The callees are not inlined, so that the calls stay to look at.
	const std::string both = "def f(float x) !noinline float : x\ndef f(double x) !noinline double : x\n";
	const auto boundTarget = [&](const std::string& source, bool double_first) -> std::string
	{
		VMArgs args = argsFor({ source + "def main(int i) bool : f(2) == f(2)\n" }, { sig("main", { i32() }) });
		args.try_coerce_int_to_double_first = double_first;
		args.do_constant_folding = false; // keeps the calls to look at
		VirtualMachine vm(args);
		const FunctionDefinition& main = *vm.findMatchingFunction(sig("main", { i32() }));
		const FunctionExpression& call = *main.body.downcastToPtr<ComparisonExpression>()->left.downcastToPtr<FunctionExpression>();
		return call.static_target_function->sig.toString() + " " + call.argument_expressions[0]->toSourceString(0);
	};
	EXPECT_EQ(boundTarget(both, true), "f(double) 2.");
	EXPECT_EQ(boundTarget(both, false), "f(float) 2.f");
	EXPECT_EQ(boundTarget("def f(double x) !noinline double : x\n", false), "f(double) 2.");

	// 2^24 + 1 survives the double round trip but not the float one.
	VMArgs exact = argsFor({ "def f(double x) !noinline double : x\ndef g(int i) double : f(16777217)\n" }, { sig("g", { i32() }) });
	exact.do_constant_folding = false;
	VirtualMachine vm(exact);
	const FunctionExpression& call = *vm.findMatchingFunction(sig("g", { i32() }))->body.downcastToPtr<FunctionExpression>();
	ASSERT_EQ(call.argument_expressions[0]->node_type_id, ASTNode::DoubleLiteralType);
	EXPECT_EQ(call.argument_expressions[0].downcastToPtr<DoubleLiteral>()->value, 16777217.0);

	EXPECT_EQ(loadError(argsFor({ "def f(float x) float : x\ndef g(int i) float : f(16777217)\n" })),
		"Failed to find function 'f(int)'.\nOther functions with the same name: \nf(float)\n\nbuf0, line 2:\ndef g(int i) float : f(16777217)\n                     ^");

	// Only literals are widened: with f(float, float), f(2, x) widens the 2 and leaves x alone.
	VMArgs mixed = argsFor({ "def f(float a, float b) !noinline float : a\ndef g(float x) float : f(2, x)\n" }, { sig("g", { f32() }) });
	mixed.do_constant_folding = false;
	VirtualMachine mixed_vm(mixed);
	const FunctionExpression& mixed_call = *mixed_vm.findMatchingFunction(sig("g", { f32() }))->body.downcastToPtr<FunctionExpression>();
	EXPECT_EQ(mixed_call.toSourceString(0), "f(2.f, x)");
}

TEST(VirtualMachine, ErrorsAreRethrownAsTheBaseClasses)
{
	VMArgs args = argsFor({ "def f(float x) float : x +\n" });
	try
	{
		VirtualMachine vm(args);
		FAIL() << "loaded";
	}
	catch(BaseException& e)
	{
		EXPECT_TRUE(typeid(e) == typeid(ExceptionWithPosition)) << typeid(e).name();
	}

	// Native code without the process-wide set-up is a clear error, not a crash.
	VMArgs native = argsFor({ "def f(float x) float : x\n" });
	native.build_llvm_code = true;
	EXPECT_EQ(loadError(native), "Native code needs VirtualMachine::init() first.");
}

// Programs that must not load, with the whole positioned message.
TEST(VirtualMachine, BadPrograms)
{
	struct Case
	{
		const char* what;
		std::vector<std::string> sources;
		std::string message;
	};
	const std::vector<Case> cases = {
		{ "duplicate function", { "def f(float x) float : x\ndef f(float y) float : y\n" },
			"Function f(float) already defined: \nbuf0, line 2:\ndef f(float y) float : y\n    ^\nalready defined here: \nbuf0, line 1:\ndef f(float x) float : x\n    ^" },
		{ "duplicate function across buffers", { "def f(float x) float : x\n", "def f(float y) float : y\n" },
			"Function f(float) already defined: \nbuf1, line 1:\ndef f(float y) float : y\n    ^\nalready defined here: \nbuf0, line 1:\ndef f(float x) float : x\n    ^" },
		{ "duplicate named constant", { "A = 1\nA = 2\n" },
			"Named constant with name 'A' already defined.\nbuf0, line 2:\nA = 2\n^\nalready defined here: \nbuf0, line 1:\nA = 1\n^" },
		{ "call of a function defined later", { "def f(float x) float : g(x)\ndef g(float x) float : x\n" },
			"Tried to refer to a function defined later: g(float)\nbuf0, line 1:\ndef f(float x) float : g(x)\n                       ^\n"
			"tried to call function defined later: \nbuf0, line 2:\ndef g(float x) float : x\n    ^" },
		{ "recursion", { "def f(float x) float : f(x)\n" },
			"Tried to refer to a function defined later: f(float)\nbuf0, line 1:\ndef f(float x) float : f(x)\n                       ^\n"
			"tried to call function defined later: \nbuf0, line 1:\ndef f(float x) float : f(x)\n    ^" },
		{ "named constant calling a later function", { "D = g(1.0f)\ndef g(float x) float : x\n" },
			"Tried to refer to a function defined later: g(float)\nbuf0, line 1:\nD = g(1.0f)\n    ^\n"
			"tried to call function defined later: \nbuf0, line 2:\ndef g(float x) float : x\n    ^" },
		{ "function value defined later", { "def f(float x) float : let h = g in x\ndef g(float x) float : x\n" },
			"No such function, function argument, named constant or let definition 'g'.\nbuf0, line 1:\ndef f(float x) float : let h = g in x\n                               ^" },
		{ "named constant defined later", { "def f(float x) float : C\nC = 1.0f\n" },
			"No such function, function argument, named constant or let definition 'C'.\nbuf0, line 1:\ndef f(float x) float : C\n                       ^" },
		{ "named constant using itself", { "C = C\n" },
			"No such function, function argument, named constant or let definition 'C'.\nbuf0, line 1:\nC = C\n    ^" },
		{ "no overload for the argument types", { "def g(float x) float : x\ndef g(int x) int : x\ndef f(bool b) float : g(b)\n" },
			"Failed to find function 'g(bool)'.\nOther functions with the same name: \ng(float)\ng(int)\n\nbuf0, line 3:\ndef f(bool b) float : g(b)\n                      ^" },
		{ "unknown function", { "def f(bool b) float : nothere(b)\n" },
			"Failed to find function 'nothere(bool)'.\nbuf0, line 1:\ndef f(bool b) float : nothere(b)\n                      ^~~~~~~" },
		{ "argument of unknown type", { "def g(float x) float : x\ndef f(float x) float : let a, b = x in g(a)\n" },
			"Failed to find function 'g', argument 1 had unknown type.\nbuf0, line 2:\ndef f(float x) float : let a, b = x in g(a)\n                                       ^" },
		{ "ambiguous function value", { "def g(float x) float : x\ndef g(int x) int : x\ndef f(bool b) float : let h = g in 1.0f\n" },
			"Ambiguous binding for variable 'g': multiple functions with name.\nbuf0, line 3:\ndef f(bool b) float : let h = g in 1.0f\n                              ^" },
		{ "unknown name", { "def f(float x) float : nothere\n" },
			"No such function, function argument, named constant or let definition 'nothere'.\nbuf0, line 1:\ndef f(float x) float : nothere\n                       ^~~~~~~" },
		{ "let using its own name", { "def f(float x) float : let a = a in a\n" },
			"Variable 'a' is in a let expression with the same name\nbuf0, line 1:\ndef f(float x) float : let a = a in a\n                               ^" },
		{ "let using its own name over an argument of that name", { "def f(float a) float : let a = a + 1.0f in a\n" },
			"Variable 'a' is in a let expression with the same name\nbuf0, line 1:\ndef f(float a) float : let a = a + 1.0f in a\n                               ^" },
		{ "value call of a non-function", { "def f(float x) float : let a = 1.0f in a(x)\n" },
			"expression did not have function type.\nbuf0, line 1:\ndef f(float x) float : let a = 1.0f in a(x)\n                                       ^" },
		{ "value call with too many arguments", { "def f(float x) float : let a = \\(float y) : y in a(x, x)\n" },
			"Incorrect number of arguments for function.\nbuf0, line 1:\ndef f(float x) float : let a = \\(float y) : y in a(x, x)\n                                                 ^" },
		{ "value call with a wrong argument type", { "def f(float x) float : let a = \\(float y) : y in a(true)\n" },
			"Invalid type for argument: argument type was bool, expected type float.\nbuf0, line 1:\ndef f(float x) float : let a = \\(float y) : y in a(true)\n                                                 ^" },
		{ "result type differs from the declared one", { "def f(float x) int : x\n" },
			"Type error for function 'f(float)': Computed return type 'float' is not equal to the declared return type 'int'.\nbuf0, line 1:\ndef f(float x) int : x\n    ^" },
		{ "misspelt type name", { "def f(flaot x) float : x\n" },
			"Error occurred while parsing function 'f': Unknown type 'flaot'.\nbuf0, line 1:\ndef f(flaot x) float : x\n      ^~~~~" },
		{ "structure used before its definition", { "def f(S s) float : 1.0f\nstruct S { float a }\n" },
			"Error occurred while parsing function 'f': Unknown type 'S'.\nbuf0, line 1:\ndef f(S s) float : 1.0f\n      ^" },
	};
	for(const Case& c : cases)
		EXPECT_EQ(loadError(argsFor(c.sources)), c.message) << c.what;
}
