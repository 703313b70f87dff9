/*
 * Carries a function node through the compile passes, runs it in the interpreter, and copies and
 * prints it. A pass enters through traverse(), which does its set-up before the body is walked and
 * its conclusions afterwards, so checks and folding see a finished body. At run time exec() turns
 * the definition into a function value with its captured values, and invoke() later evaluates the
 * body against arguments the caller has already pushed. Captures tie the two halves together:
 * free_variables and each variable's capturing_functions are changed in pairs, and
 * getCapturedVars() fixes the order in which captured values are stored and looked up.
 */
#include "sorvel/FunctionDefinition.h"

#include "sorvel/BaseException.h"
#include "sorvel/BuiltInFunctionImpl.h"
#include "sorvel/ConstantFolding.h"
#include "sorvel/Interpreter.h"
#include "sorvel/LetNodes.h"
#include "sorvel/Linker.h"
#include "sorvel/TraversalContext.h"
#include "sorvel/Variable.h"
#include "core/StringUtils.h"
#include <algorithm>
#include <ostream>

namespace Sorvel
{

// Parameter names stay out of the signature, so two definitions that differ only in those names
// have equal signatures.
static FunctionSignature makeSig(const std::string& name, const std::vector<FunctionArg>& args)
{
	std::vector<TypeRef> types;
	for(size_t i = 0; i < args.size(); ++i)
		types.push_back(args[i].type);
	return FunctionSignature(name, types);
}

FunctionDefinition::FunctionDefinition(const SrcLocation& loc, int order_num_, const std::string& name, const std::vector<FunctionArg>& args_,
	const ASTNodeRef& body_, const TypeRef& declared_return_type_, const BuiltInFunctionImplRef& built_in_func_impl_)
:	ASTNode(FunctionDefinitionType, loc),
	args(args_),
	body(body_),
	declared_return_type(declared_return_type_),
	sig(makeSig(name, args_)),
	built_in_func_impl(built_in_func_impl_),
	referenced_as_value(false),
	is_anon_func(false),
	num_uses(0),
	order_num(order_num_),
	noinline(false),
	opencl_noinline(false),
	llvm_reported_stack_size(-1)
{}

// Takes this definition out of its variables' back references, which would otherwise dangle.
// Members are destroyed after the destructor body has run, so variables inside this function's own
// body still exist during the loop.
FunctionDefinition::~FunctionDefinition()
{
	for(Variable* v : free_variables)
		v->capturing_functions.erase(this);
}

// A null result means the type is not known yet, as when nothing was declared and the body still
// has an unbound call. A declared type wins even when the body disagrees; the type check in
// traverse() is what reports such a mismatch.
TypeRef FunctionDefinition::returnType() const
{
	if(declared_return_type.nonNull())
		return declared_return_type;
	if(body.nonNull())
		return body->type();
	return TypeRef();
}

// Null while the return type is unknown, so a caller has to test the result before using it.
TypeRef FunctionDefinition::type() const
{
	const TypeRef ret = returnType();
	if(ret.isNull())
		return TypeRef();
	std::vector<TypeRef> arg_types;
	for(size_t i = 0; i < args.size(); ++i)
		arg_types.push_back(args[i].type);
	return new Function(arg_types, ret, true);
}

// Both sides of a capture registration go together.
static void clearFreeVariables(FunctionDefinition& def)
{
	// The loop edits the variables' sets and leaves def.free_variables alone, which keeps the
	// iteration valid; the definition's own side is emptied afterwards.
	for(Variable* v : def.free_variables)
		v->capturing_functions.erase(&def);
	def.free_variables.clear();
}

void FunctionDefinition::traverse(TraversalContext& context, std::vector<ASTNode*>& stack)
{
	const int op = context.op;

	// An anonymous function reached from the linker's list rather than from inside its
	// enclosing body.
	if(is_anon_func && stack.empty() && op != TraversalOp_UpdateCopiedReferences)
		return;

	// Generic definitions take part only once instantiated, apart from custom visitors.
	if(isGenericFunction())
	{
		if(op == TraversalOp_CustomVisitor)
		{
			context.visit(*this);
			context.function_stack.push_back(this);
			stack.push_back(this);
			if(body.nonNull())
				body->traverse(context, stack);
			stack.pop_back();
			context.function_stack.pop_back();
		}
		return;
	}

	// This chain is the work that must precede the body. An empty stack marks the outermost
	// definition, so results gathered across nested functions are reset once there and not again
	// by each anonymous function inside. Capture registrations are dropped here so that a later
	// bind run can build them afresh.
	if(op == TraversalOp_TypeCheck && stack.empty())
		context.captured_var_types.clear();
	else if(op == TraversalOp_CustomVisitor)
		context.visit(*this);
	else if(op == TraversalOp_UnbindVariables)
		clearFreeVariables(*this);
	else if(op == TraversalOp_CountArgumentRefs)
	{
		// The counts start from zero on each run; without the reset a second run would add to the
		// first, and tryInline() would take a parameter used once for one used several times.
		for(FunctionArg& arg : args)
			arg.ref_count = 0;
	}
	else if(op == TraversalOp_MarkUsedLets && stack.empty())
	{
		context.reachable.clear();
		context.worklist.clear();
		context.processed.clear();
	}

	// Both stacks gain this definition while the body is walked: function_stack gives calls the
	// order numbers of their enclosing definitions, and stack lets a child find its parent. They
	// are popped together at the end.
	context.function_stack.push_back(this);
	stack.push_back(this);

	if(body.nonNull())
		body->traverse(context, stack);

	if(op == TraversalOp_TypeCheck)
	{
		// The comparison needs the body's type, so it waits until the body has been walked. With
		// no declared type there is nothing to compare, and the body's type simply becomes the
		// return type.
		if(body.nonNull() && declared_return_type.nonNull())
		{
			const TypeRef body_type = body->type();
			if(body_type.isNull())
				throw ExceptionWithPosition("Type error for function '" + sig.toString() + "': Computed return type [Unknown] is not equal to the declared return type '" +
					declared_return_type->toString() + "'.", srcLocation());
			if(typesDiffer(*body_type, *declared_return_type))
				throw ExceptionWithPosition("Type error for function '" + sig.toString() + "': Computed return type '" + body_type->toString() +
					"' is not equal to the declared return type '" + declared_return_type->toString() + "'.", srcLocation());
		}
		// Nested anonymous functions are left before the function around them, so by the time the
		// outermost definition copies the set it holds the capture types of the whole nest. A
		// stack size of 1 means that only this definition is on it.
		if(is_anon_func)
			for(const Variable* v : free_variables)
			{
				const TypeRef t = v->type();
				if(t.nonNull())
					context.captured_var_types.insert(t);
			}
		if(stack.size() == 1)
			captured_var_types = context.captured_var_types;
	}
	else if(op == TraversalOp_TypeCoercion)
	{
		// Lets an integer literal serve as the result of a function declared float or double, as
		// in a body of 1 under a declared float. The type check compares types strictly, so it
		// would reject that body if it ran before this coercion.
		if(body.nonNull() && declared_return_type.nonNull())
		{
			if(declared_return_type->type_id == Type::FloatType)
				replaceIntLiteralByFloat(body, context);
			else if(declared_return_type->type_id == Type::DoubleType)
				replaceIntLiteralByDouble(body, context);
		}
	}
	else if(op == TraversalOp_ConstantFolding)
	{
		// foldInPlace() may put a new node in body. Its result is kept in foldable, for the parent
		// to consult.
		if(body.nonNull())
			foldable = foldInPlace(body, context, stack);
	}
	else if(op == TraversalOp_SubstituteArgs)
		order_num = context.order_num_limit; // now inside the definition it was inlined into
	else if(op == TraversalOp_MarkUsedLets)
	{
		// Lets can be reached from inside nested anonymous functions as well, so the follow-up
		// waits for the enclosing named definition, when the walk has seen the whole body.
		if(!is_anon_func)
			markLetsReachedFromLets(context, stack);
	}
	else if(op == TraversalOp_DeadFunctionElimination)
	{
		// An anonymous function met here sits in a body that is being walked, so it is needed even
		// though no call names it as a direct target.
		if(is_anon_func)
			context.reachable.insert(this);
		// Comparing two composite values relies on compare functions for their components. No call
		// in the tree mentions those, so they have to be marked through the built-in itself.
		if(const CompareEqualBuiltInFunc* compare = dynamic_cast<const CompareEqualBuiltInFunc*>(built_in_func_impl.getPointer()))
			compare->markComponentCompareFunctions(context);
	}
	else if(op == TraversalOp_CollectAnonFunctions)
	{
		// Appended after the body has been walked, so inner anonymous functions come before the
		// ones that contain them. The reference keeps the definition alive while it is in the
		// list.
		if(is_anon_func && context.linker)
			context.linker->anon_functions_to_codegen.push_back(FunctionDefinitionRef(this));
	}

	stack.pop_back();
	context.function_stack.pop_back();
}

// Variables that name the same thing: one captured value serves both.
static bool equivalentVariables(const Variable& a, const Variable& b)
{
	// Variables with different kinds of binding never match, and a kind not listed below, such as
	// an unbound variable, matches nothing, not even itself.
	if(a.binding_type != b.binding_type)
		return false;
	switch(a.binding_type)
	{
	case Variable::LetVariable: return a.bound_let_node == b.bound_let_node && a.let_var_index == b.let_var_index;
	case Variable::ArgumentVariable: return a.bound_function == b.bound_function && a.arg_index == b.arg_index;
	case Variable::GlobalFunctionVariable: return a.bound_function == b.bound_function;
	case Variable::NamedConstantVariable: return a.bound_named_constant == b.bound_named_constant;
	default: return false;
	}
}

ValueRef FunctionDefinition::exec(InterpreterState& state)
{
	std::vector<ValueRef> captured_values;
	// With capture_vars off the value gets an empty structure. fixSpecialisedFunction() depends on
	// this, since it wants the definition at a point where no call is running and the captured
	// values do not exist.
	if(state.capture_vars)
	{
		for(Variable* v : getCapturedVars())
		{
			// Captured by an enclosing anonymous function too: read from that closure's
			// captured values, which the running call received as its last argument.
			FunctionDefinition* outer_capturer = nullptr;
			bool passed_this = false;
			// The list is walked from its back. Entries up to and including this function are
			// skipped, because only a function further out can already hold the value; the first
			// one found beyond it that captures v is used.
			for(auto it = v->enclosing_lambdas.rbegin(); it != v->enclosing_lambdas.rend(); ++it)
			{
				if(!passed_this)
				{
					passed_this = *it == this;
					continue;
				}
				if((*it)->free_variables.count(v) != 0)
				{
					outer_capturer = *it;
					break;
				}
			}

			if(outer_capturer)
			{
				if(state.argument_stack.empty())
					throw BaseException("Type error.");
				const StructureValue* outer = checkedCast<StructureValue>(state.argument_stack.back());
				const int index = outer_capturer->getCapturedVariableIndex(v);
				if(index < 0 || index >= (int)outer->fields.size())
					throw BaseException("Type error.");
				captured_values.push_back(outer->fields[index]);
			}
			else if(v->binding_type == Variable::ArgumentVariable)
				captured_values.push_back(argumentValue(state, v->arg_index, *v));
			else if(v->binding_type == Variable::LetVariable)
				captured_values.push_back(letVariableValue(*v->bound_let_node, v->let_var_index, state));
			else
				throw BaseException("internal error 136");
		}
	}
	return new FunctionValue(this, new StructureValue(captured_values));
}

ValueRef FunctionDefinition::invoke(InterpreterState& state)
{
	// Counted before anything else, so built-in calls use up the step budget too.
	state.countStep();
	if(built_in_func_impl.nonNull())
		return built_in_func_impl->invoke(state);
	if(body.isNull())
		throw ExceptionWithPosition("Function has no body to evaluate.", srcLocation());
	const ValueRef result = body->exec(state);
	// Compares static types, not the value itself. Built-in implementations have returned above
	// and do not reach this test.
	if(declared_return_type.nonNull())
	{
		const TypeRef body_type = body->type();
		if(body_type.isNull() || typesDiffer(*body_type, *declared_return_type))
			throw ExceptionWithPosition("Returned object has invalid type.", srcLocation());
	}
	return result;
}

// The set is ordered by pointer, which can change from run to run; sorting by source position
// gives an order that does not depend on addresses. Of several equivalent variables the earliest
// is kept: in \(y) : x + y + x the two mentions of an outer x are separate nodes but yield one
// entry, at the first x.
std::vector<Variable*> FunctionDefinition::getCapturedVars() const
{
	std::vector<Variable*> sorted(free_variables.begin(), free_variables.end());
	std::stable_sort(sorted.begin(), sorted.end(), [](const Variable* a, const Variable* b) { return a->location.char_index < b->location.char_index; });

	std::vector<Variable*> vars;
	vars.reserve(8);
	for(Variable* v : sorted)
	{
		bool seen = false;
		for(const Variable* kept : vars)
			seen = seen || equivalentVariables(*kept, *v);
		if(!seen)
			vars.push_back(v);
	}
	return vars;
}

// Matches by equivalence and not by address, so a later mention of x finds the slot of the first
// one. The list is rebuilt on each call, and an index stays valid only while free_variables and
// the bindings are unchanged.
int FunctionDefinition::getCapturedVariableIndex(const Variable* v) const
{
	const std::vector<Variable*> vars = getCapturedVars();
	for(size_t i = 0; i < vars.size(); ++i)
		if(equivalentVariables(*vars[i], *v))
			return (int)i;
	return 0;
}

// The body is the only child a definition has, so old_child needs no test.
void FunctionDefinition::updateChild(const ASTNode* old_child, const ASTNodeRef& new_child)
{
	body = new_child;
}

// The copy starts with no captures, no uses and no reported stack size. Its variables have to be
// bound again before getCapturedVars() means anything for it; tryInline() does so for the bodies
// it copies.
ASTNodeRef FunctionDefinition::clone(CloneMap& clone_map)
{
	ASTNodeRef new_body;
	if(body.nonNull())
		new_body = body->clone(clone_map);
	FunctionDefinitionRef copy = new FunctionDefinition(location, order_num, sig.name, args, new_body, declared_return_type, built_in_func_impl);
	copy->noinline = noinline;
	copy->opencl_noinline = opencl_noinline;
	copy->captured_var_types = captured_var_types;
	copy->is_anon_func = is_anon_func;
	copy->referenced_as_value = referenced_as_value;
	addToCloneMap(clone_map, this, copy);
	return copy;
}

void FunctionDefinition::print(int depth, std::ostream& s) const
{
	printMargin(depth, s);
	const TypeRef ret = returnType();
	s << "FunctionDef (" << StringUtils::toHexString((uint64_t)(uintptr_t)this) << "): " << sig.toString() << " " <<
		(ret.nonNull() ? ret->toString() : std::string("[Unknown ret type]"));
	if(declared_return_type.nonNull())
		s << " (Declared ret type: " << declared_return_type->toString() << ")";
	s << "\n";
	if(built_in_func_impl.nonNull())
	{
		printMargin(depth + 1, s);
		s << "Built in Implementation.\n";
	}
	else if(body.nonNull())
		body->print(depth + 1, s);
	else
	{
		printMargin(depth + 1, s);
		s << "Null body.\n";
	}
}

// A definition f with one parameter x of type T, return type R and noinline set gives "def f(T x)
// !noinline R : " followed by its body. An anonymous one starts with a backslash in place of "def
// f".
std::string FunctionDefinition::toSourceString(int depth) const
{
	std::string s = is_anon_func ? "\\" : "def " + sig.name;
	if(isGenericFunction())
	{
		s += "<";
		for(size_t i = 0; i < generic_type_param_names.size(); ++i)
			s += (i > 0 ? ", " : "") + generic_type_param_names[i];
		s += ">";
	}
	s += "(";
	for(size_t i = 0; i < args.size(); ++i)
		s += (i > 0 ? ", " : "") + args[i].type->toString() + " " + args[i].name;
	s += ") ";
	if(noinline)
		s += "!noinline ";
	if(opencl_noinline)
		s += "!opencl_noinline ";
	if(declared_return_type.nonNull())
		s += declared_return_type->toString() + " ";
	s += ": ";
	if(body.nonNull())
		s += body->toSourceString(depth + 1);
	else if(built_in_func_impl.nonNull())
		s += " [Built-in]";
	else if(external_function.nonNull())
		s += " [External]";
	else
		s += " [NULL BODY]";
	return s;
}

} // namespace Sorvel
