/*
 * Checks how names and calls are bound, by parsing short programs, running passes over them and
 * inspecting the resulting nodes. A visitor pass flattens a tree into a list, helpers filter that
 * list by name or node kind, and the tests pick entries by position, so the expected values depend
 * on traversal order: let values come before the let body, and a called expression before its
 * arguments. The node pointers are raw and own nothing, so they are valid only while the tree they
 * came from is alive.
 */
#include "sorvel/Variable.h"

#include "sorvel/BaseException.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/FunctionExpression.h"
#include "sorvel/LangParser.h"
#include "sorvel/LetNodes.h"
#include "sorvel/Lexer.h"
#include "sorvel/Linker.h"
#include "sorvel/NamedConstant.h"
#include "sorvel/TraversalContext.h"
#include <gtest/gtest.h>
#include <memory>

using namespace Sorvel;

namespace
{

// Collects the nodes the custom visitor pass reaches, in traversal order.
class Collector : public ASTNodeVisitor
{
public:
	virtual void visit(ASTNode& node, TraversalContext& context) override { nodes.push_back(&node); }
	std::vector<ASTNode*> nodes;
};

// One buffer parsed, linked and bound as the virtual machine binds it.
class Program
{
public:
	// The linker flags follow the order VirtualMachine uses: try coercing int to double first,
	// treat real as double, target OpenCL.
	explicit Program(const std::string& text, bool bind = true) : buffer(new SourceBuffer("buf", text)), linker(new Linker(true, true, false))
	{
		std::vector<TokenBaseRef> tokens;
		Lexer::tokenise(buffer, tokens);
		std::map<std::string, StructureTypeRef> named;
		std::vector<StructureTypeRef> structures;
		int order_num = 0;
		linker->addTopLevelDefs(LangParser(false, false).parseSourceBuffer(tokens, buffer, true, named, structures, order_num)->top_level_defs);
		if(bind)
			runPass(TraversalOp_Bind);
	}

	// One context serves the whole list, so the result tells whether the pass changed something in
	// at least one item. The stack is new for each item because a top-level definition has no
	// enclosing nodes.
	bool runPass(int op)
	{
		TraversalContext context(linker.get(), op);
		for(size_t i = 0; i < linker->top_level_defs.size(); ++i)
		{
			// Indexing and holding a reference keep the walk valid if the pass appends definitions
			// and the list reallocates.
			ASTNodeRef item = linker->top_level_defs[i];
			std::vector<ASTNode*> stack;
			item->traverse(context, stack);
		}
		return context.changed;
	}

	// The name must exist in the linker, because the result is dereferenced without a test.
	FunctionDefinition& def(const std::string& name) { return *linker->getFirstFunctionWithName(name); }

	// Declared ahead of linker, so it is constructed first and destroyed last.
	SourceBufferRef buffer;
	std::unique_ptr<Linker> linker;
};

std::vector<ASTNode*> visitedNodes(ASTNode& root)
{
	// This pass gets no linker, so it can be run on a tree whose linker is already gone, as the
	// clone test does.
	TraversalContext context(nullptr, TraversalOp_CustomVisitor);
	// The local reference keeps the collector alive until its list has been copied out.
	Reference<Collector> collector = new Collector();
	context.visitor = collector;
	std::vector<ASTNode*> stack;
	root.traverse(context, stack);
	return collector->nodes;
}

// Matches by name alone, so uses bound to different things come back together, in traversal order.
// The node type is tested first because the static_cast is valid only for a Variable.
std::vector<Variable*> variablesNamed(ASTNode& root, const std::string& name)
{
	std::vector<Variable*> vars;
	for(ASTNode* node : visitedNodes(root))
		if(node->node_type_id == ASTNode::VariableASTNodeType && static_cast<Variable*>(node)->name == name)
			vars.push_back(static_cast<Variable*>(node));
	return vars;
}

// An enclosing lambda is visited before one nested in it, so index 0 is the outer one when two are
// nested.
std::vector<FunctionDefinition*> lambdasIn(ASTNode& root)
{
	std::vector<FunctionDefinition*> lambdas;
	for(ASTNode* node : visitedNodes(root))
		if(node->node_type_id == ASTNode::FunctionDefinitionType && static_cast<FunctionDefinition*>(node)->is_anon_func)
			lambdas.push_back(static_cast<FunctionDefinition*>(node));
	return lambdas;
}

// All lambdas share one label, so a test that must tell two of them apart compares pointers
// instead.
std::string functionName(const FunctionDefinition* f) { return f->is_anon_func ? "anon" : f->sig.name; }

// What a variable is bound to, in words.
std::string describe(const Variable& v)
{
	std::string s;
	switch(v.binding_type)
	{
	// For "def main(float x, float x) float : x" this gives "arg main 0", the index being the
	// position in the argument list.
	case Variable::ArgumentVariable: s = "arg " + functionName(v.bound_function) + " " + std::to_string(v.arg_index); break;
	// The let is identified by its first name and the variable by its index: in "let y, x = (b, b)
	// in x" the use of x reads "let y 1".
	case Variable::LetVariable: s = "let " + v.bound_let_node->vars[0].name + " " + std::to_string(v.let_var_index); break;
	case Variable::GlobalFunctionVariable: s = "function " + v.bound_function->sig.name; break;
	case Variable::NamedConstantVariable: s = "constant " + v.bound_named_constant->name; break;
	default: s = "unbound";
	}
	// Counts the lambdas between the use and its binding. An x of main used inside one lambda
	// reads "arg main 0 crossing 1"; a use with no lambda in between gets no suffix.
	if(!v.enclosing_lambdas.empty())
		s += " crossing " + std::to_string(v.enclosing_lambdas.size());
	return s;
}

// Every use of name in the function, described in traversal order.
std::vector<std::string> bindingsOf(Program& p, const std::string& func, const std::string& name)
{
	std::vector<std::string> out;
	for(const Variable* v : variablesNamed(p.def(func), name))
		out.push_back(describe(*v));
	return out;
}

} // namespace

TEST(VariableBinding, Scopes)
{
	struct Case
	{
		const char* what;
		std::string source; // binds the uses of x in main
		std::vector<std::string> expected;
	};
	// Expected entries are in traversal order, so "(\(float x) : x)(x)" lists the lambda's own x
	// before the one passed to it. In "let a = x  x = 2.0 in a + x" the first x cannot see the let
	// that follows it and reaches main's argument, while the x in the body finds the let.
	const std::vector<Case> cases = {
		{ "an argument shadows an outer let", "def main(float a) float : let x = 1.0 in (\\(float x) : x)(a)", { "arg anon 0" } },
		{ "an argument shadows an outer argument", "def main(float x) float : (\\(float x) : x)(x)", { "arg anon 0", "arg main 0" } },
		{ "the first of equal argument names wins", "def main(float x, float x) float : x", { "arg main 0" } },
		{ "later lets are unseen inside earlier ones",
			"def main(float x) float : let a = x  x = 2.0 in a + x", { "arg main 0", "let x 0" } },
		{ "earlier lets are seen inside later ones", "def main(float b) float : let x = b  a = x in a", { "let x 0" } },
		{ "a destructuring let", "def main(float b) float : let y, x = (b, b) in x", { "let y 1" } },
		{ "a captured argument", "def main(float x) float : (\\(float y) : x + y)(1.0)", { "arg main 0 crossing 1" } },
		{ "a captured let, twice", "def main(float b) float : let x = b in (\\(float y) : x * x)(1.0)", { "let x 0 crossing 1", "let x 0 crossing 1" } },
		{ "a named constant", "x = 2.0\ndef main(float b) float : x", { "constant x" } },
		{ "a function as a value", "def x(float a) float : a\ndef main(float b) float : let h = x in h(b)", { "function x" } },
		{ "an argument hides a named constant", "x = 2.0\ndef main(float x) float : x", { "arg main 0" } },
	};
	for(const Case& c : cases)
	{
		Program p(c.source);
		// The case's description is printed on failure, since the loop gives all cases the same
		// source position.
		EXPECT_EQ(bindingsOf(p, "main", "x"), c.expected) << c.what;
	}
}

// The x inside the inner lambda belongs to main and crosses both lambdas. The a beside it is the
// outer lambda's argument and crosses just the inner one.
TEST(VariableBinding, CapturesListTheCrossedFunctionsOutermostFirst)
{
	Program p("def main(float x) float : let g = \\(float a) : (\\(float b) : x + a + b)(a) in g(x)");
	const std::vector<FunctionDefinition*> lambdas = lambdasIn(p.def("main"));
	ASSERT_EQ(lambdas.size(), 2u);
	FunctionDefinition* outer = lambdas[0];
	FunctionDefinition* inner = lambdas[1];

	const std::vector<Variable*> xs = variablesNamed(p.def("main"), "x");
	ASSERT_EQ(xs.size(), 2u);
	Variable* captured_x = xs[0];
	EXPECT_EQ(captured_x->enclosing_lambdas, std::vector<FunctionDefinition*>({ outer, inner }));
	// A capture is recorded on both sides: the variable lists the lambdas it crosses, and those
	// lambdas list the variable in free_variables. The two records must agree.
	EXPECT_EQ(captured_x->capturing_functions, std::set<FunctionDefinition*>({ outer, inner }));
	EXPECT_TRUE(xs[1]->enclosing_lambdas.empty()); // the call's argument
	// Here a is outer's own argument, so x is the one variable outer has to capture.
	EXPECT_EQ(outer->free_variables, std::set<Variable*>({ captured_x }));

	// The first a is the operand in the inner lambda; the second is the argument passed to that
	// lambda.
	const std::vector<Variable*> as = variablesNamed(p.def("main"), "a");
	ASSERT_EQ(as.size(), 2u);
	EXPECT_EQ(as[0]->enclosing_lambdas, std::vector<FunctionDefinition*>({ inner }));
	EXPECT_EQ(inner->getCapturedVars(), std::vector<Variable*>({ captured_x, as[0] }));
	// Captured indices belong to one lambda: inner reads "x + a + b", so x gets 0 and a gets 1,
	// while outer numbers its own captures from 0 again.
	EXPECT_EQ(inner->getCapturedVariableIndex(as[0]), 1);
	EXPECT_EQ(outer->getCapturedVariableIndex(captured_x), 0);
}

TEST(VariableBinding, CapturedValuesAreOnePerVariableInSourceOrder)
{
	Program p("def main(float x) float : let p = 1.0  q = 2.0 in (\\(float y) : q + x + p + x + y)(1.0)");
	FunctionDefinition* lambda = lambdasIn(p.def("main"))[0];
	// free_variables holds one entry per use: q, x, p and the second x make four. The lambda's own
	// argument y is not free.
	EXPECT_EQ(lambda->free_variables.size(), 4u);
	std::vector<std::string> names;
	for(const Variable* v : lambda->getCapturedVars())
		names.push_back(v->name);
	// The two uses of x merge into one captured value. The order is that of first use in the
	// lambda, not the order p, q in which the lets are declared.
	EXPECT_EQ(names, std::vector<std::string>({ "q", "x", "p" }));
	const std::vector<Variable*> xs = variablesNamed(p.def("main"), "x");
	ASSERT_EQ(xs.size(), 2u);
	// The second use of x has to find the slot made for the first, although it is a different
	// node.
	EXPECT_EQ(lambda->getCapturedVariableIndex(xs[1]), 1);
}

// The two halves destroy the capture from opposite ends: first the variable goes while its lambda
// lives, then the lambda goes while the variable lives. Each destructor has to remove the entry
// held by the other side, or a raw pointer to a freed object would remain.
TEST(VariableBinding, DestroyingEitherSideOfACaptureLeavesNoDanglingEntry)
{
	{
		Program p("def main(float x) float : (\\(float y) : x + y)(1.0)");
		Reference<FunctionDefinition> lambda = lambdasIn(p.def("main"))[0];
		ASSERT_EQ(lambda->free_variables.size(), 1u);
		lambda->updateChild(lambda->body.getPointer(), new Variable("y", SrcLocation::invalidLocation())); // releases the body with x
		EXPECT_TRUE(lambda->free_variables.empty());
	}
	{
		// Declared outside the inner block so that this variable outlives the program it was
		// parsed in.
		Reference<Variable> x;
		{
			Program p("def main(float x) float : (\\(float y) : x + y)(1.0)");
			x = variablesNamed(p.def("main"), "x")[0];
			ASSERT_EQ(x->capturing_functions.size(), 1u);
		} // the program, with the lambda, is destroyed here
		EXPECT_TRUE(x->capturing_functions.empty());
	}
}

TEST(VariableBinding, UnbindingThenBindingRestoresTheBindings)
{
	Program p("C = 1.0\ndef g(float a) float : a\n"
		"def main(float x) float : let a = x  h = g in (\\(float y) : a + y + C + x)(h(x))");
	// Walks the tree again at each call, so the lists show the bindings at that moment and can be
	// compared before and after a pass.
	const auto all = [&]
	{
		std::vector<std::string> out;
		for(ASTNode* node : visitedNodes(p.def("main")))
			if(node->node_type_id == ASTNode::VariableASTNodeType)
				out.push_back(static_cast<Variable*>(node)->name + ": " + describe(*static_cast<Variable*>(node)));
		return out;
	};
	const std::vector<std::string> bound = all();
	EXPECT_EQ(bound, std::vector<std::string>({ "x: arg main 0", "g: function g", "a: let a 0 crossing 1", "y: arg anon 0",
		"C: constant C", "x: arg main 0 crossing 1", "h: let h 0", "x: arg main 0" }));
	FunctionDefinition* lambda = lambdasIn(p.def("main"))[0];
	// The lambda captures a and x. Its own argument y and the named constant C are not captures.
	EXPECT_EQ(lambda->free_variables.size(), 2u);

	// Unbinding clears argument and let bindings; uses of the top-level function g and the
	// constant C keep theirs.
	p.runPass(TraversalOp_UnbindVariables);
	EXPECT_EQ(all(), std::vector<std::string>({ "x: unbound", "g: function g", "a: unbound", "y: unbound", "C: constant C", "x: unbound", "h: unbound", "x: unbound" }));
	// Dropping a binding must also withdraw the capture on both sides, or binding again would add
	// to stale entries.
	EXPECT_TRUE(lambda->free_variables.empty());
	for(const Variable* v : variablesNamed(p.def("main"), "x"))
		EXPECT_TRUE(v->capturing_functions.empty());

	p.runPass(TraversalOp_Bind);
	EXPECT_EQ(all(), bound);
	// Still two, so the second bind neither lost a capture nor counted one twice.
	EXPECT_EQ(lambda->free_variables.size(), 2u);
}

TEST(VariableBinding, CloneAndRemapPointsTheCopyIntoItself)
{
	Program p("def main(float x) float : let a = x in (\\(float y) : a + y + x)(a)");
	FunctionDefinition& original = p.def("main");
	// This reference owns the copy. The plain references and pointers below stay valid because it
	// lives to the end of the test.
	ASTNodeRef copy_node = cloneAndRemap(original);
	FunctionDefinition& copy = *copy_node.downcastToPtr<FunctionDefinition>();
	FunctionDefinition* copy_lambda = lambdasIn(copy)[0];
	FunctionDefinition* original_lambda = lambdasIn(original)[0];
	const LetASTNode* copy_let = copy.body.downcastToPtr<LetBlock>()->lets[0].getPointer();
	const LetASTNode* original_let = original.body.downcastToPtr<LetBlock>()->lets[0].getPointer();

	for(const Variable* v : variablesNamed(copy, "x"))
		EXPECT_EQ(v->bound_function, &copy);
	for(const Variable* v : variablesNamed(copy, "a"))
		EXPECT_EQ(v->bound_let_node, copy_let);
	// Index 0 is the use inside the lambda; the other a is the argument of the call, outside it.
	const Variable* captured_a = variablesNamed(copy, "a")[0];
	EXPECT_EQ(captured_a->enclosing_lambdas, std::vector<FunctionDefinition*>({ copy_lambda }));
	// The copied uses of a and x must register with the copied lambda.
	EXPECT_EQ(copy_lambda->free_variables.size(), 2u);
	EXPECT_EQ(variablesNamed(copy, "y")[0]->bound_function, copy_lambda);

	// The original is untouched.
	for(const Variable* v : variablesNamed(original, "x"))
		EXPECT_EQ(v->bound_function, &original);
	for(const Variable* v : variablesNamed(original, "a"))
		EXPECT_EQ(v->bound_let_node, original_let);
	// A copied use that registered with the original lambda would raise this count above two.
	EXPECT_EQ(original_lambda->free_variables.size(), 2u);

	// The copy outlives the original without pointing into it (the address sanitizer run
	// checks the reads).
	p.linker.reset();
	std::vector<std::string> names;
	for(const Variable* v : variablesNamed(copy, "x"))
		names.push_back(v->bound_function->sig.name + "/" + v->bound_function->args[0].name);
	// Reads the name and first argument through bound_function, which would touch freed memory if
	// the copies still pointed at the original.
	EXPECT_EQ(names, std::vector<std::string>({ "main/x", "main/x" }));
	EXPECT_EQ(variablesNamed(copy, "y")[0]->enclosing_lambdas.size(), 0u);
}

// Index 0 of xs and zs is the use in a let value; the later entries are the operands in the body.
TEST(VariableBinding, SameVariable)
{
	Program p("def main(float x, float z) float : let a = x in let a = z in x + x + z + a");
	std::vector<Variable*> xs = variablesNamed(p.def("main"), "x");
	std::vector<Variable*> zs = variablesNamed(p.def("main"), "z");
	std::vector<Variable*> as = variablesNamed(p.def("main"), "a");
	ASSERT_EQ(xs.size(), 3u);
	EXPECT_TRUE(isSameVariable(xs[1], xs[2]));
	EXPECT_FALSE(isSameVariable(xs[1], zs[1]));
	ASSERT_EQ(as.size(), 1u);
	// In f the first a refers to the outer let and the second to the inner one, so equal names and
	// equal indices are not enough: the let node must match too.
	Program q("def f(float x) float : let a = x in a + (let a = x in a)\ndef g(float x) float : x\ndef h(float x) float : let k = g in let k2 = g in x");
	std::vector<Variable*> qa = variablesNamed(q.def("f"), "a");
	ASSERT_EQ(qa.size(), 2u);
	EXPECT_FALSE(isSameVariable(qa[0], qa[1])); // the same name in two let nodes
	std::vector<Variable*> gs = variablesNamed(q.def("h"), "g");
	ASSERT_EQ(gs.size(), 2u);
	EXPECT_FALSE(isSameVariable(gs[0], gs[1])); // functions are never the same variable
	// An empty reference compares as different instead of being dereferenced.
	EXPECT_FALSE(isSameVariable(xs[1], ASTNodeRef()));
}

TEST(CallBinding, CalleeNamesAndValues)
{
	// A function-typed argument is called as a value; an argument of another type does not
	// hide the top-level function of its name.
	Program p("def f(float x) float : x\n"
		"def byValue(function<float, float> f) float : f(1.0)\n"
		"def byName(float f) float : f(1.0)\n"
		"def inLets(float z) float : let a = \\(float y) : f(y)  f = 1.0 in a(z)\n");
	// The two kinds of call differ in which field is set: a call of a value has get_func_expr, a
	// call by name has static_target_function.
	const FunctionExpression& value_call = *p.def("byValue").body.downcastToPtr<FunctionExpression>();
	EXPECT_TRUE(value_call.get_func_expr.nonNull());
	EXPECT_EQ(value_call.static_target_function, nullptr);
	const FunctionExpression& name_call = *p.def("byName").body.downcastToPtr<FunctionExpression>();
	EXPECT_TRUE(name_call.get_func_expr.isNull());
	EXPECT_EQ(name_call.static_target_function, &p.def("f"));

	// Inside the first let, the second let's f is not visible yet: a call by name.
	const LetBlock& block = *p.def("inLets").body.downcastToPtr<LetBlock>();
	// The downcast relies on the first let's value being the lambda itself.
	const FunctionDefinition& lambda = *block.lets[0]->expr.downcastToPtr<FunctionDefinition>();
	EXPECT_EQ(lambda.body.downcastToPtr<FunctionExpression>()->static_target_function, &p.def("f"));
	// In the body, a is a let: a call of a value.
	EXPECT_TRUE(block.body.downcastToPtr<FunctionExpression>()->get_func_expr.nonNull());
	// The two uses are the calls in byName and in inLets; byValue calls its own argument f, which
	// is no use of this function.
	EXPECT_EQ(p.def("f").num_uses, 2);
}

TEST(CallBinding, OperatorsOnStructuresBecomeCalls)
{
	Program p("struct S { float a }\n"
		"def op_add(S x, S y) S : x\ndef op_unary_minus(S x) S : x\ndef op_eq(S x, S y) bool : true\ndef op_lt(S x, S y) bool : true\n"
		"def f(S p) S : -(p + p)\ndef g(S p) bool : p == p\ndef h(S p) bool : p < p\n");
	// Both the negation and the addition nested in it are replaced, so the printed form shows one
	// call inside the other.
	EXPECT_EQ(p.def("f").body->toSourceString(0), "op_unary_minus(op_add(p, p))");
	EXPECT_EQ(p.def("f").body.downcastToPtr<FunctionExpression>()->static_target_function, &p.def("op_unary_minus"));
	EXPECT_EQ(p.def("g").body.downcastToPtr<FunctionExpression>()->static_target_function, &p.def("op_eq"));
	EXPECT_EQ(p.def("h").body.downcastToPtr<FunctionExpression>()->static_target_function, &p.def("op_lt"));

	// Without an operator function of the program's own, equality of structures and
	// arrays is the generated comparison.
	Program q("struct S { float a }\ndef g(S p) bool : p != p\ndef k(array<float, 2> a) bool : a == a\ndef m(float x) float : x + x\n");
	// The operator picks the function: != gives __compare_not_equal and == gives __compare_equal,
	// for structures and arrays alike.
	EXPECT_EQ(q.def("g").body->toSourceString(0), "__compare_not_equal(p, p)");
	EXPECT_EQ(q.def("k").body->toSourceString(0), "__compare_equal(a, a)");
	// On plain floats the operator stays an addition node and no call is made.
	EXPECT_EQ(q.def("m").body->node_type_id, ASTNode::AdditionExpressionType);
}
