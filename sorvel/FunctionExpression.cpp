/*
 * Implements a call node: it resolves what is called, checks and proves the call, evaluates it in
 * the interpreter, and replaces it by the callee's body when inlining pays. A call has either a
 * direct target, static_target_function, or an expression that yields a function value,
 * get_func_expr; binding moves calls from the second form to the first where it can. Binding may
 * take several runs, because a target is looked up by argument types that can still be unknown.
 * Later steps build on it: type() reads the target's return type, and folding, bounds proofs and
 * reachability marking act on bound calls. Inlining also relies on call and parameter-use counts
 * gathered by earlier traversals.
 */
#include "sorvel/FunctionExpression.h"

#include "sorvel/BaseException.h"
#include "sorvel/BuiltInFunctionImpl.h"
#include "sorvel/MathsBuiltIns.h"
#include "sorvel/AggregateLiterals.h"
#include "sorvel/IntRange.h"
#include "sorvel/ConstantFolding.h"
#include "sorvel/Interpreter.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/LetNodes.h"
#include "sorvel/Linker.h"
#include "sorvel/LiteralNodes.h"
#include "sorvel/NamedConstant.h"
#include "sorvel/TraversalContext.h"
#include "sorvel/Variable.h"
#include "core/StringUtils.h"
#include <algorithm>
#include <ostream>
#include <type_traits>

namespace Sorvel
{

FunctionExpression::FunctionExpression(const SrcLocation& loc)
:	ASTNode(FunctionExpressionType, loc), static_target_function(nullptr), proven_defined(false)
{}

FunctionExpression::FunctionExpression(const SrcLocation& loc, const std::string& func_name, const ASTNodeRef& arg0)
:	ASTNode(FunctionExpressionType, loc), static_function_name(func_name), static_target_function(nullptr), proven_defined(false)
{
	argument_expressions.push_back(arg0);
}

FunctionExpression::FunctionExpression(const SrcLocation& loc, const std::string& func_name, const ASTNodeRef& arg0, const ASTNodeRef& arg1)
:	ASTNode(FunctionExpressionType, loc), static_function_name(func_name), static_target_function(nullptr), proven_defined(false)
{
	argument_expressions.push_back(arg0);
	argument_expressions.push_back(arg1);
}

// Null until the call is bound or its callee has a type; tryBind() reads that in an argument as a
// reason to wait. A callee of known but non-function type is an error at once.
TypeRef FunctionExpression::type() const
{
	if(static_target_function)
		return static_target_function->returnType();
	if(get_func_expr.nonNull())
	{
		const TypeRef t = get_func_expr->type();
		if(t.isNull())
			return TypeRef();
		if(t->type_id != Type::FunctionType)
			throw ExceptionWithPosition("expression does not have function type.", srcLocation());
		return static_cast<const Function*>(t.getPointer())->return_type;
	}
	return TypeRef();
}

// Tells whether a callee name stands for a value visible at this point, in which case the call
// must stay a call of a function value. The search runs from the innermost enclosing node outwards
// and turns to named constants last.
bool isVariableInScope(const std::string& name, const TraversalContext& context, const std::vector<ASTNode*>& stack)
{
	for(int i = (int)stack.size() - 1; i >= 0; --i)
	{
		const ASTNode* node = stack[i];
		if(node->node_type_id == ASTNode::FunctionDefinitionType)
		{
			// Only a function-typed argument hides a top-level function.
			for(const FunctionArg& arg : static_cast<const FunctionDefinition*>(node)->args)
				if(arg.name == name && arg.type.nonNull() && arg.type->type_id == Type::FunctionType)
					return true;
		}
		else if(node->node_type_id == ASTNode::LetBlockType)
		{
			// The let being evaluated, and those after it, are not visible yet.
			const ASTNode* above = (i + 1 < (int)stack.size()) ? stack[i + 1] : nullptr;
			// When the stack entry above the block is its body and not one of its lets, nothing
			// matches it, so the whole list is visible.
			for(const LetASTNodeRef& let : static_cast<const LetBlock*>(node)->lets)
			{
				if(let.getPointer() == above)
					break;
				for(const LetVar& v : let->vars)
					if(v.name == name)
						return true;
			}
		}
	}

	if(!context.linker)
		return false;
	const auto it = context.linker->named_constant_map.find(name);
	if(it == context.linker->named_constant_map.end())
		return false;
	const NamedConstant& c = *it->second;
	// A constant's own expression sees only constants placed before it. With order numbers 5 for
	// the current constant and 5 or 7 for c, c is hidden; with 4 it is visible.
	if(context.current_named_constant && context.current_named_constant->order_num <= c.order_num)
		return false;
	// A constant numbered -1 is visible whatever functions enclose the call.
	if(c.order_num == -1)
		return true;
	// The constant must come before all enclosing definitions, not just the innermost one.
	for(const FunctionDefinition* def : context.function_stack)
		if(def->order_num <= c.order_num)
			return false;
	return true;
}

// v converted to float or double (T) and back to int64 is unchanged. Values whose
// conversion lands at or beyond 2^63 cannot convert back at all.

// One widening attempt: integer literal arguments that T holds exactly are given type T.
// Binds and replaces those literals when a definition then matches.
template <class T, class LiteralNode, class TypeClass>
static FunctionDefinition* bindWithWidenedLiterals(Linker& linker, FunctionExpression& call, const std::vector<TypeRef>& arg_types, int order_num)
{
	// The literals that qualify are widened together, and other arguments keep their types. For
	// f(x, 2) with an int variable x the signature tried is f(int, float), never f(float, float).
	// A literal such as 16777217, which float cannot hold, stays an int in the float attempt.
	std::vector<TypeRef> widened_types = arg_types;
	std::vector<bool> widened(arg_types.size(), false);
	for(size_t i = 0; i < call.argument_expressions.size(); ++i)
	{
		const ASTNode* arg = call.argument_expressions[i].getPointer();
		if(arg->node_type_id == ASTNode::IntLiteralType && (std::is_same_v<T, float> ? isExactlyFloat(static_cast<const IntLiteral*>(arg)->value) : isExactlyDouble(static_cast<const IntLiteral*>(arg)->value)))
		{
			widened_types[i] = new TypeClass();
			widened[i] = true;
		}
	}

	// The tree is still untouched here, so a failed attempt leaves the literals as integers for
	// the next one.
	FunctionDefinitionRef def = linker.findMatchingFunction(FunctionSignature(call.static_function_name, widened_types), call.location, order_num);
	if(def.isNull())
		return nullptr;

	for(size_t i = 0; i < call.argument_expressions.size(); ++i)
		if(widened[i])
		{
			const IntLiteral* lit = call.argument_expressions[i].downcastToPtr<IntLiteral>();
			call.argument_expressions[i] = new LiteralNode((T)lit->value, lit->location);
		}
	return def.getPointer();
}

// Finds a definition for a call by name, first with the exact argument types and then with integer
// literals widened. It does nothing once a target is set, so repeated bind runs neither search
// again nor count the use twice.
void FunctionExpression::tryBind(Linker& linker, TraversalContext& context)
{
	if(static_function_name.empty() || static_target_function)
		return;

	std::vector<TypeRef> arg_types;
	for(const ASTNodeRef& arg : argument_expressions)
	{
		TypeRef t = arg->type();
		if(t.isNull())
			return; // a later bind run retries
		arg_types.push_back(t);
	}

	// Only definitions before every enclosing definition may be called: no recursion.
	int order_num = context.current_named_constant ? context.current_named_constant->order_num : 1000000000;
	for(const FunctionDefinition* def : context.function_stack)
		order_num = std::min(order_num, def->order_num);

	FunctionDefinitionRef def = linker.findMatchingFunction(FunctionSignature(static_function_name, arg_types), location, order_num);
	static_target_function = def.getPointer();

	for(int attempt = 0; attempt < 2 && !static_target_function; ++attempt)
	{
		// The flag picks the order of the two attempts. When it is true, attempt 0 gives true ==
		// true and tries double, and attempt 1 gives false == true and tries float; when it is
		// false the order is reversed.
		const bool try_double = (attempt == 0) == linker.try_coerce_int_to_double_first;
		static_target_function = try_double ?
			bindWithWidenedLiterals<double, DoubleLiteral, Double>(linker, *this, arg_types, order_num) :
			bindWithWidenedLiterals<float, FloatLiteral, Float>(linker, *this, arg_types, order_num);
	}

	// Some built-ins are complete only once a constant argument of the call is known, so these
	// fix-ups run as soon as a target is found. The result type of a tuple elem() in particular is
	// needed by whatever encloses the call.
	if(static_target_function)
	{
		static_target_function->num_uses++;
		if(static_function_name == "elem" && static_target_function->args.size() == 2 && static_target_function->args[0].type->type_id == Type::TupleTypeType)
			fixTupleIndex(*static_target_function);
		if(static_target_function->built_in_func_impl.nonNull() && static_target_function->sig.name.compare(0, 7, "shuffle") == 0)
			fixShuffleMask(*static_target_function);
		if(static_function_name == "fold" || static_function_name == "map")
			fixSpecialisedFunction(*static_target_function);
	}
}

// Calls to anything other than elem report true straight away. An elem call reports false until
// the bounds-proof traversal has passed over it.
bool FunctionExpression::provenDefined() const
{
	return !(static_target_function && static_target_function->sig.name == "elem") || proven_defined;
}

// The value of a constant integer expression.
static int64_t constantIntValue(const ASTNode& node)
{
	// Runs outside any call, so one frame start is pushed by hand to stand for an empty frame. The
	// caller must have checked isConstant() first; the step budget stops a constant expression
	// that takes too long.
	InterpreterState state(MACHINE_EVALUATION_STEP_BUDGET);
	state.func_args_start.push_back(0);
	return checkedCast<IntValue>(const_cast<ASTNode&>(node).exec(state))->value;
}

// The varray literal a container expression stands for: written in place, or reached
// through a let or a named constant; null when the container is not known.
static const VArrayLiteral* knownVArrayLiteral(const ASTNode& node)
{
	// Follows a single step. A let whose expression is itself another variable leads to that
	// variable and not to a literal, so the result is null and the index cannot be proven.
	const ASTNode* n = &node;
	if(n->node_type_id == ASTNode::VariableASTNodeType)
	{
		const Variable& v = static_cast<const Variable&>(*n);
		if(v.binding_type == Variable::LetVariable && v.bound_let_node)
			n = v.bound_let_node->expr.getPointer();
		else if(v.binding_type == Variable::NamedConstantVariable && v.bound_named_constant)
			n = v.bound_named_constant->value_expr.getPointer();
		else
			return nullptr;
	}
	return n->node_type_id == ASTNode::VArrayLiteralType ? static_cast<const VArrayLiteral*>(n) : nullptr;
}

// Whether index lies in [0, length) where it stands: its value when constant (a constant out
// of range throws at the call with out_of_range_message + the value's text + suffix), else
// its range from the enclosing conditions.
bool FunctionExpression::indexProvenBelow(const std::vector<ASTNode*>& stack, const ASTNode& index, uint64_t length, const std::string& constant_suffix) const
{
	// A constant out of range is a definite error and throws here, while an unknown index merely
	// yields false and leaves the message to the caller. The negative test comes first because the
	// comparison with length is unsigned.
	if(index.isConstant())
	{
		const int64_t v = constantIntValue(index);
		if(v < 0 || (uint64_t)v >= length)
			throw ExceptionWithPosition("Constant index with value " + StringUtils::toString(v) + " was out of bounds of " + constant_suffix, srcLocation());
		return true;
	}
	// The wanted range has no gaps, so the lowest and highest ends of the set are enough. For
	// length 4, a range of 0 to 3 is proven, 0 to 4 fails on the high end, and -1 to 3 on the low
	// end.
	const IntIntervalSet range = computeIntRange(stack, index);
	// An empty set (unreachable code: lo above hi) passes both tests.
	return range.front().lo >= 0 && (range.back().hi < 0 || (uint64_t)range.back().hi < length);
}

// Throws unless the call can be shown to stay within its domain; returning normally is the proof.
// Calls to functions not named here pass without a test. The call must already have a direct
// target.
void FunctionExpression::proveDefined(const std::vector<ASTNode*>& stack)
{
	const std::string& name = static_target_function->sig.name;
	const std::vector<ASTNodeRef>& a = argument_expressions;

	if(name == "elem" && a.size() == 2)
	{
		const TypeRef c = a[0]->type();
		const TypeRef i = a[1]->type();
		// An unknown type becomes -1, which matches no branch below, so the call fails as unproven
		// instead of dereferencing null.
		const int cid = c.nonNull() ? c->type_id : -1;
		const int iid = i.nonNull() ? i->type_id : -1;
		bool proven = false;
		if(cid == Type::ArrayTypeType && iid == Type::IntegerType)
			proven = indexProvenBelow(stack, *a[1], c.downcastToPtr<ArrayType>()->num_elems, "array type " + c->toString());
		else if(cid == Type::ArrayTypeType && iid == Type::VectorTypeType)
		{
			// An index vector is accepted only as a literal made of integer literals, each of them
			// tested. For an array of 4, the indices 0, 3 pass and 0, 4 fail.
			const uint64_t n = c.downcastToPtr<ArrayType>()->num_elems;
			if(a[1]->isConstant() && a[1]->node_type_id == ASTNode::VectorLiteralType)
			{
				proven = true;
				for(const ASTNodeRef& e : a[1].downcastToPtr<VectorLiteral>()->elements)
					proven = proven && e->node_type_id == ASTNode::IntLiteralType && e.downcastToPtr<IntLiteral>()->value >= 0 &&
						(uint64_t)e.downcastToPtr<IntLiteral>()->value < n;
			}
		}
		else if(cid == Type::VectorTypeType && iid == Type::IntegerType)
			proven = indexProvenBelow(stack, *a[1], c.downcastToPtr<VectorType>()->num, "vector type " + c->toString());
		else if(cid == Type::TupleTypeType && iid == Type::IntegerType)
			proven = true; // index fixed and checked when the call was bound
		else if(cid == Type::VArrayTypeType && iid == Type::IntegerType)
		{
			// A varray's type does not carry its length, so the length has to come from the
			// literal itself.
			const VArrayLiteral* literal = knownVArrayLiteral(*a[0]);
			if(literal)
				proven = indexProvenBelow(stack, *a[1], literal->numElements(), "varray");
		}
		if(!proven)
			throw ExceptionWithPosition("Failed to prove elem() argument is in-bounds.", srcLocation());
	}
	else if(name == "update" && a.size() == 3)
	{
		const TypeRef c = a[0]->type();
		const TypeRef i = a[1]->type();
		// The order of the tests matters: the length is read only after the container is known to
		// be an array. Collections of other types cannot be proven here.
		const bool proven = c.nonNull() && c->type_id == Type::ArrayTypeType && i.nonNull() && i->type_id == Type::IntegerType &&
			indexProvenBelow(stack, *a[1], c.downcastToPtr<ArrayType>()->num_elems, "array type " + c->toString());
		if(!proven)
			throw ExceptionWithPosition("Failed to prove update() index argument is in-bounds.", srcLocation());
	}
	else if(name == "toInt32" && a.size() == 1)
	{
		// A constant is evaluated and compared exactly, so the message can name it: 3000000000 is
		// above 2147483647 and throws. Otherwise both ends of the computed range must fit in 32
		// bits.
		if(a[0]->isConstant())
		{
			const int64_t v = constantIntValue(*a[0]);
			if(v < INT32_MIN || v > INT32_MAX)
				throw ExceptionWithPosition("Value " + StringUtils::toString(v) + " was out of domain of toInt32().", srcLocation());
		}
		else
		{
			const IntIntervalSet range = computeIntRange(stack, *a[0]);
			if(range.front().lo < INT32_MIN || range.back().hi > INT32_MAX)
				throw ExceptionWithPosition("Failed to prove toInt32() argument is in-bounds.", srcLocation());
		}
	}
}

// elem(tuple, i): the index must be a constant in range; it completes the call's own
// definition (index and result type).
void FunctionExpression::fixTupleIndex(FunctionDefinition& target)
{
	// For a tuple with components int and float, index 1 stores 1 in the built-in and makes float
	// the declared return type. A target with another implementation, such as a program's own
	// elem, is left alone.
	GetTupleElementBuiltInFunc* impl = dynamic_cast<GetTupleElementBuiltInFunc*>(target.built_in_func_impl.getPointer());
	if(!impl)
		return;
	if(!argument_expressions[1]->isConstant())
		throw ExceptionWithPosition("Second arg to elem(tuple, i) must be constant", srcLocation());
	ValueRef index_value;
	try
	{
		InterpreterState state(MACHINE_EVALUATION_STEP_BUDGET);
		state.func_args_start.push_back(0);
		index_value = argument_expressions[1]->exec(state);
	}
	catch(ExceptionWithPosition& e)
	{
		throw ExceptionWithPosition("Failed to eval second arg of elem(tuple, i): " + e.what(), srcLocation());
	}
	const int64_t k = checkedCast<IntValue>(index_value)->value;
	const TupleType& tuple_type = *impl->tuple_type;
	// Tested before anything is written, because k is about to index component_types and to be
	// narrowed to 32 bits.
	if(k < 0 || k >= (int64_t)tuple_type.component_types.size())
		throw ExceptionWithPosition("Second argument to tuple elem() function is out of range.", srcLocation());
	impl->index = (uint32_t)k;
	target.declared_return_type = tuple_type.component_types[(size_t)k];
}

// The constant index vector of a shuffle call becomes the mask of its own definition.
void FunctionExpression::fixShuffleMask(FunctionDefinition& target)
{
	ShuffleBuiltInFunc* impl = dynamic_cast<ShuffleBuiltInFunc*>(target.built_in_func_impl.getPointer());
	if(!impl || argument_expressions.size() != 2)
		return;
	if(!argument_expressions[1]->isConstant())
		throw ExceptionWithPosition("Second arg to shuffle must be constant", srcLocation());
	std::vector<int32_t> mask;
	// The try block also covers the element test, so a non-integer element is reported with the
	// "Failed to eval" prefix in front of its own message. The mask is stored only after the whole
	// vector has been read.
	try
	{
		InterpreterState state(MACHINE_EVALUATION_STEP_BUDGET);
		state.func_args_start.push_back(0);
		const ValueRef mask_value = argument_expressions[1]->exec(state);
		for(const ValueRef& e : checkedCast<VectorValue>(mask_value)->elements)
		{
			if(e->value_type != Value::ValueType_Int)
				throw ExceptionWithPosition("Element in shuffle mask was not an integer.", srcLocation());
			mask.push_back((int32_t)static_cast<const IntValue*>(e.getPointer())->value);
		}
	}
	catch(ExceptionWithPosition& e)
	{
		throw ExceptionWithPosition("Failed to eval second arg of shuffle: " + e.what(), srcLocation());
	}
	impl->mask = mask;
}

// Evaluates the first argument of a built-in fold or map to find the function it applies, and
// records that definition in the built-in. A function that cannot be determined while binding,
// such as one received as a parameter, is reported as an error.
void FunctionExpression::fixSpecialisedFunction(FunctionDefinition& target)
{
	ArrayFoldBuiltInFunc* fold = dynamic_cast<ArrayFoldBuiltInFunc*>(target.built_in_func_impl.getPointer());
	ArrayMapBuiltInFunc* map = dynamic_cast<ArrayMapBuiltInFunc*>(target.built_in_func_impl.getPointer());
	if(!fold && !map)
		return; // a program's own fold or map
	FunctionDefinition* f;
	try
	{
		// Only the definition is wanted: an anonymous function is not asked for the values
		// it captures, which exist only where the call runs.
		InterpreterState state(MACHINE_EVALUATION_STEP_BUDGET);
		state.capture_vars = false;
		state.func_args_start.push_back(0);
		f = checkedCast<FunctionValue>(argument_expressions[0]->exec(state))->func_def;
	}
	catch(BaseException& e)
	{
		throw ExceptionWithPosition(std::string(fold ? "Failed to eval first arg of fold " : "Failed to eval first arg of map ") + e.what(), srcLocation());
	}
	if(fold)
		fold->specialised_f = f;
	else
		map->specialised_f = f;
}

// The message of a call that is still unbound in the final bind run.
static std::string unboundCallMessage(const FunctionExpression& call, const Linker* linker)
{
	// Argument numbers in the message count from 1. An argument of unknown type is reported first,
	// since no signature can be written without it; that is often the sign of an earlier unbound
	// call inside the argument.
	std::vector<TypeRef> arg_types;
	for(size_t i = 0; i < call.argument_expressions.size(); ++i)
	{
		TypeRef t = call.argument_expressions[i]->type();
		if(t.isNull())
			return "Failed to find function '" + call.static_function_name + "', argument " + StringUtils::toString((uint64_t)(i + 1)) + " had unknown type.";
		arg_types.push_back(t);
	}

	std::string msg = "Failed to find function '" + FunctionSignature(call.static_function_name, arg_types).toString() + "'.";
	std::vector<FunctionDefinitionRef> others;
	if(linker)
		linker->getFunctionsWithName(call.static_function_name, others);
	if(!others.empty())
	{
		msg += "\nOther functions with the same name: \n";
		for(const FunctionDefinitionRef& other : others)
			msg += other->sig.toString() + "\n";
	}
	return msg;
}

// A call of a function value must match the value's function type.
static void checkValueCall(const FunctionExpression& call)
{
	// The number of arguments is tested first because the loop indexes the function type by
	// argument position. Types must match exactly; integer literals are not widened for function
	// values.
	const ASTNode& callee = *call.get_func_expr;
	const TypeRef t = callee.type();
	if(t.isNull() || t->type_id != Type::FunctionType)
		throw ExceptionWithPosition("expression did not have function type.", callee.srcLocation());
	const Function& func_type = static_cast<const Function&>(*t);
	if(func_type.arg_types.size() != call.argument_expressions.size())
		throw ExceptionWithPosition("Incorrect number of arguments for function.", callee.srcLocation());
	for(size_t i = 0; i < call.argument_expressions.size(); ++i)
	{
		const TypeRef arg_type = call.argument_expressions[i]->type();
		if(arg_type.isNull() || typesDiffer(*arg_type, *func_type.arg_types[i]))
			throw ExceptionWithPosition("Invalid type for argument: argument type was " + (arg_type.nonNull() ? arg_type->toString() : std::string("[Unknown]")) +
				", expected type " + func_type.arg_types[i]->toString() + ".", callee.srcLocation());
	}
}

// The six scalar signatures whose native entry points the interpreter calls directly.
enum NativeSignature { Native_None, Native_FloatFloat, Native_FloatFloatFloat, Native_DoubleDouble, Native_DoubleDoubleDouble, Native_BoolFloat, Native_BoolDouble };

// The function pointer is cast to the type chosen here, so the match has to be exact: calling
// through a different pointer type is undefined behaviour. Two doubles returning a double qualify,
// while a float and a double returning a float do not and give Native_None.
static NativeSignature nativeSignature(const FunctionDefinition& def)
{
	const TypeRef r = def.returnType();
	if(r.isNull() || def.args.empty() || def.args.size() > 2)
		return Native_None;
	const int p0 = def.args[0].type->type_id;
	const bool unary = def.args.size() == 1;
	const bool same_pair = !unary && def.args[1].type->type_id == p0;
	switch(r->type_id)
	{
	case Type::FloatType:
		if(p0 == Type::FloatType)
			return unary ? Native_FloatFloat : (same_pair ? Native_FloatFloatFloat : Native_None);
		return Native_None;
	case Type::DoubleType:
		if(p0 == Type::DoubleType)
			return unary ? Native_DoubleDouble : (same_pair ? Native_DoubleDoubleDouble : Native_None);
		return Native_None;
	case Type::BoolType:
		if(unary && p0 == Type::FloatType)
			return Native_BoolFloat;
		if(unary && p0 == Type::DoubleType)
			return Native_BoolDouble;
		return Native_None;
	default:
		return Native_None;
	}
}

// Prefers the native entry point when the signature is one that can be called directly, and falls
// back on the interpreter's own implementation. The arguments are evaluated in the caller's frame,
// and no frame is pushed for the external function.
ValueRef FunctionExpression::execExternal(InterpreterState& state, const FunctionDefinition& target, const ExternalFunction& ext)
{
	const NativeSignature native = ext.func ? nativeSignature(target) : Native_None;
	if(native != Native_None)
	{
		// The casts below read one or two arguments according to the definition, so a shorter list
		// would be read past its end.
		if(argument_expressions.size() != target.args.size())
			throw ExceptionWithPosition("Invalid num args.", srcLocation());
		std::vector<ValueRef> args;
		for(size_t i = 0; i < argument_expressions.size(); ++i)
			args.push_back(argument_expressions[i]->exec(state));
		switch(native)
		{
		case Native_FloatFloat: return new FloatValue(((float (*)(float))ext.func)(checkedCast<FloatValue>(args[0])->value));
		case Native_FloatFloatFloat: return new FloatValue(((float (*)(float, float))ext.func)(checkedCast<FloatValue>(args[0])->value, checkedCast<FloatValue>(args[1])->value));
		case Native_DoubleDouble: return new DoubleValue(((double (*)(double))ext.func)(checkedCast<DoubleValue>(args[0])->value));
		case Native_DoubleDoubleDouble: return new DoubleValue(((double (*)(double, double))ext.func)(checkedCast<DoubleValue>(args[0])->value, checkedCast<DoubleValue>(args[1])->value));
		case Native_BoolFloat: return new BoolValue(((bool (*)(float))ext.func)(checkedCast<FloatValue>(args[0])->value));
		default: return new BoolValue(((bool (*)(double))ext.func)(checkedCast<DoubleValue>(args[0])->value));
		}
	}

	std::vector<ValueRef> args;
	for(size_t i = 0; i < argument_expressions.size(); ++i)
		args.push_back(argument_expressions[i]->exec(state));
	if(!ext.interpreted_func)
		throw ExceptionWithPosition("External function " + ext.sig.toString() + " cannot be evaluated by the interpreter.", srcLocation());
	return ext.interpreted_func(args);
}

// Evaluates the arguments, lays them out as a frame on the argument stack, runs the callee and
// drops the frame. With 3 values on the stack and a call of two arguments, the frame starts at 3,
// holds entries 3 and 4, and the stack is back to 3 values on return.
ValueRef FunctionExpression::exec(InterpreterState& state)
{
	// Guards the interpreter's own native stack, since an interpreted call recurses through exec()
	// and invoke().
	if(state.func_args_start.size() > MAX_INTERPRETER_CALL_DEPTH)
		throw ExceptionWithPosition("Function call level too deep, aborting.", srcLocation());

	if(static_target_function && static_target_function->external_function.nonNull())
		return execExternal(state, *static_target_function, *static_target_function->external_function);

	FunctionDefinition* callee = static_target_function;
	ValueRef func_value;
	if(!callee)
	{
		if(get_func_expr.isNull())
			throw ExceptionWithPosition("Function is not bound.", srcLocation());
		func_value = get_func_expr->exec(state);
		callee = checkedCast<FunctionValue>(func_value)->func_def;
	}

	const size_t frame_start = state.argument_stack.size();
	// The new frame start is not pushed yet, so argument expressions still read the caller's
	// parameters. A call nested in an argument shrinks the stack back to its own start, which
	// leaves the arguments pushed so far in place.
	for(size_t i = 0; i < argument_expressions.size(); ++i)
	{
		ValueRef v = argument_expressions[i]->exec(state);
		state.argument_stack.push_back(v);
	}
	// The captured values follow the ordinary arguments, so parameter positions do not shift. A
	// named function called through a value has no captures to read and gets no extra entry.
	if(func_value.nonNull() && callee->is_anon_func)
		state.argument_stack.push_back(func_value.downcastToPtr<FunctionValue>()->captured_vars);

	state.func_args_start.push_back(frame_start);
	const ValueRef result = callee->invoke(state);
	state.func_args_start.pop_back();
	state.argument_stack.resize(frame_start);
	return result;
}

void FunctionExpression::traverse(TraversalContext& context, std::vector<ASTNode*>& stack)
{
	const int op = context.op;

	if(op == TraversalOp_CustomVisitor)
		context.visit(*this);

	if(op == TraversalOp_Bind)
	{
		// Done before the children are walked: a callee name that is not a variable in scope
		// becomes a plain function name here, so it is never traversed as a variable.
		if(get_func_expr.nonNull() && get_func_expr->node_type_id == VariableASTNodeType)
		{
			const Variable* callee = get_func_expr.downcastToPtr<Variable>();
			if(callee->binding_type == Variable::Unbound && !isVariableInScope(callee->name, context, stack))
			{
				static_function_name = callee->name;
				get_func_expr = ASTNodeRef();
			}
		}
		// A callee variable that an earlier step bound to a global function becomes a direct
		// target, which opens the call to folding, inlining and reachability marking.
		if(!static_target_function && get_func_expr.nonNull() && get_func_expr->node_type_id == VariableASTNodeType)
		{
			const Variable* callee = get_func_expr.downcastToPtr<Variable>();
			if(callee->binding_type == Variable::GlobalFunctionVariable)
			{
				static_target_function = callee->bound_function;
				get_func_expr = ASTNodeRef();
			}
		}
	}

	// The call is on the stack while its children are walked, so a child that gets replaced can
	// reach updateChild() here. For inlining, it is also how tryInline() finds this call and its
	// parent.
	stack.push_back(this);
	if(get_func_expr.nonNull())
		get_func_expr->traverse(context, stack);
	for(size_t i = 0; i < argument_expressions.size(); ++i)
		argument_expressions[i]->traverse(context, stack);

	// Binding follows the children because it needs the argument types, which inner calls supply
	// once they are bound themselves. Failure is an error only when check_bindings is set; before
	// that, the call waits for another run.
	if(op == TraversalOp_Bind)
	{
		if(context.linker && (context.function_stack.empty() || !context.function_stack.back()->isGenericFunction()))
			tryBind(*context.linker, context);
		if(context.check_bindings && !static_target_function && get_func_expr.isNull())
			throw ExceptionWithPosition(unboundCallMessage(*this, context.linker), srcLocation());
	}
	else if(op == TraversalOp_TypeCheck)
	{
		if(get_func_expr.nonNull())
			checkValueCall(*this);
	}
	else if(op == TraversalOp_ConstantFolding)
	{
		// A call folds when its target can run in the interpreter: a program function, or an
		// external one with a native entry point. The call itself is folded by its parent.
		const ExternalFunction* ext = static_target_function ? static_target_function->external_function.getPointer() : nullptr;
		if(static_target_function && (!ext || ext->func))
		{
			bool all_folded = true;
			// foldInPlace() stands on the left of && so that it runs for each argument. The other
			// way round, one argument that does not fold would stop the later ones from being
			// folded.
			for(size_t i = 0; i < argument_expressions.size(); ++i)
				all_folded = foldInPlace(argument_expressions[i], context, stack) && all_folded;
			foldable = all_folded;
		}
		else
			foldable = false;
	}
	else if(op == TraversalOp_BoundsProof)
	{
		if(static_target_function && context.proofRequired(location))
			proveDefined(stack);
		proven_defined = true;
	}
	else if(op == TraversalOp_CountFunctionCalls)
	{
		// Uses the same lookup as tryInline(), so the count it consults belongs to the definition
		// it is about to copy. Calls that reach a function through lets are counted too.
		bool written_in_place;
		FunctionDefinition* callee = calledDefinition(written_in_place);
		if(callee)
			context.calls_per_function[callee]++;
	}
	else if(op == TraversalOp_InlineCalls)
		tryInline(context, stack);
	else if(op == TraversalOp_DeadFunctionElimination)
	{
		if(static_target_function)
		{
			// The target is queued only if it has not been processed, which keeps the worklist
			// from growing forever. Being queued twice before that is possible.
			context.reachable.insert(static_target_function);
			if(context.processed.count(static_target_function) == 0)
				context.worklist.push_back(static_target_function);
		}
	}

	stack.pop_back();
}

// Finds the definition a call will run when the tree alone tells; null when it depends on run-time
// values, as with a function received as a parameter. written_in_place is true only for a
// definition that is itself the callee expression, not for one found through a let.
FunctionDefinition* FunctionExpression::calledDefinition(bool& written_in_place) const
{
	written_in_place = false;
	if(static_target_function)
		return static_target_function;
	if(get_func_expr.isNull())
		return nullptr;
	if(get_func_expr->node_type_id == FunctionDefinitionType)
	{
		written_in_place = true;
		return static_cast<FunctionDefinition*>(get_func_expr.getPointer());
	}

	// Through lets that name the function value: let f = \(x) : ..., g = f in g(1).
	const ASTNode* node = get_func_expr.getPointer();
	while(node->node_type_id == VariableASTNodeType)
	{
		const Variable* v = static_cast<const Variable*>(node);
		// A let that binds several names takes its expression apart, so the expression is not the
		// value of any single name and the search stops.
		if(v->binding_type == Variable::LetVariable && v->bound_let_node && v->bound_let_node->vars.size() == 1)
			node = v->bound_let_node->expr.getPointer();
		else if(v->binding_type == Variable::GlobalFunctionVariable)
			return v->bound_function;
		else
			return nullptr;
	}
	if(node->node_type_id == FunctionDefinitionType)
		return const_cast<FunctionDefinition*>(static_cast<const FunctionDefinition*>(node));
	return nullptr;
}

// An argument that may be copied into every use of its parameter: a variable, a scalar
// literal, or a call of an element read.
static bool isCheapArgument(const ASTNode& arg)
{
	// Anything not listed counts as costly. Among calls, only those of a built-in that reports
	// itself inexpensive qualify.
	switch(arg.node_type_id)
	{
	case ASTNode::VariableASTNodeType:
	case ASTNode::FloatLiteralType:
	case ASTNode::DoubleLiteralType:
	case ASTNode::IntLiteralType:
	case ASTNode::BoolLiteralType:
	case ASTNode::CharLiteralType:
		return true;
	case ASTNode::FunctionExpressionType:
	{
		const FunctionDefinition* target = static_cast<const FunctionExpression&>(arg).static_target_function;
		return target && target->built_in_func_impl.nonNull() && !target->built_in_func_impl->callIsExpensive();
	}
	default:
		return false;
	}
}

// Replaces this call in its parent by a copy of the callee's body with the arguments put in for
// the parameters. Several steps run in a fixed order: copy, hook into the tree, substitute, bind
// again, recount. The tests before the copy change nothing, so an early return leaves the call as
// it was.
void FunctionExpression::tryInline(TraversalContext& context, std::vector<ASTNode*>& stack)
{
	bool written_in_place;
	FunctionDefinition* callee = calledDefinition(written_in_place);
	// Built-ins without a body and external functions have nothing to copy.
	if(!callee || callee->noinline || callee->external_function.nonNull() || callee->body.isNull())
		return;
	if(callee->opencl_noinline && context.linker && context.linker->opencl_target)
		return;

	// Arguments are copied into every use of their parameter: a costly one used twice would
	// be computed twice.
	for(size_t i = 0; i < argument_expressions.size() && i < callee->args.size(); ++i)
		if(callee->args[i].ref_count > 1 && !isCheapArgument(*argument_expressions[i]))
			return;

	// A callee missing from the counts is treated as called at most once, so copying it adds no
	// code. A function called 3 times is still inlined at complexity 19, but not at 20.
	const auto calls = context.calls_per_function.find(callee);
	const int num_calls = calls == context.calls_per_function.end() ? 0 : calls->second;
	const bool small = callee->getSubtreeCodeComplexity() < 20;
	if(!(written_in_place || num_calls <= 1 || small))
		return;

	// The stack ends with this call; below it is the parent.
	if(stack.size() < 2 || stack.back() != this)
		return;
	const Reference<FunctionExpression> self(this); // the parent's reference goes away below
	// The callee keeps its own body, which other calls may still need. The copy is a separate tree
	// that can be changed freely.
	ASTNodeRef body = cloneAndRemap(*callee->body);
	// Traversals further up still hold this node by raw pointer and continue after this method
	// returns, so the context keeps it alive beyond the local reference.
	context.replaced_nodes.push_back(ASTNodeRef(this));
	stack[stack.size() - 2]->updateChild(this, body);
	// The caller's traverse() will pop this entry, so it is overwritten and not removed. From here
	// on the stack describes the tree as it now is.
	stack.back() = body.getPointer();

	// The order number definitions inside the body take: that of the place it lands in.
	int order_num = context.current_named_constant ? context.current_named_constant->order_num : 1000000000;
	for(const FunctionDefinition* def : context.function_stack)
		order_num = std::min(order_num, def->order_num);

	{
		TraversalContext substitute(context.linker, TraversalOp_SubstituteArgs);
		substitute.inlined_function = callee;
		// The argument list is copied, so the expressions stay alive while they are placed into
		// the body.
		substitute.inline_args = argument_expressions;
		substitute.order_num_limit = order_num;
		substitute.name_set = context.name_set;
		substitute.function_stack = context.function_stack;
		substitute.current_named_constant = context.current_named_constant;
		body->traverse(substitute, stack);
		body = stack.back(); // the body may have been replaced as a whole
	}

	// The copy's variables are bound again where the body now stands. Its traversals get the
	// ancestors without the body's own entry, which the body pushes itself.
	std::vector<ASTNode*> ancestors(stack.begin(), stack.end() - 1);
	// Unbinding comes first because the copied variables carry bindings from the callee's
	// surroundings, and it also clears the capture registrations of anonymous functions in the
	// body. Each run gets its own copy of the ancestors.
	for(int op : { (int)TraversalOp_UnbindVariables, (int)TraversalOp_Bind })
	{
		TraversalContext rebind(context.linker, op);
		rebind.function_stack = context.function_stack;
		rebind.current_named_constant = context.current_named_constant;
		std::vector<ASTNode*> s = ancestors;
		body->traverse(rebind, s);
	}

	// Parameter uses of the enclosing top-level definition have changed.
	if(!context.function_stack.empty())
	{
		// The outermost definition is recounted, since an inlined body can change the uses of any
		// enclosing parameter: if f uses its parameter twice, inlining f(x) raises x from one use
		// to two. Later inlining decisions read these counts. The stack handed over stops short of
		// the definition, which pushes itself.
		FunctionDefinition* outermost = context.function_stack.front();
		const auto at = std::find(stack.begin(), stack.end(), outermost);
		std::vector<ASTNode*> s(stack.begin(), at);
		TraversalContext recount(context.linker, TraversalOp_CountArgumentRefs);
		recount.function_stack = context.function_stack;
		recount.current_named_constant = context.current_named_constant;
		outermost->traverse(recount, s);
	}

	context.changed = true;
}

// Children are compared by address, and the search ends at the first match. A node that is not a
// child leaves the call unchanged.
void FunctionExpression::updateChild(const ASTNode* old_child, const ASTNodeRef& new_child)
{
	if(get_func_expr.nonNull() && get_func_expr.getPointer() == old_child)
	{
		get_func_expr = new_child;
		return;
	}
	for(size_t i = 0; i < argument_expressions.size(); ++i)
		if(argument_expressions[i].getPointer() == old_child)
		{
			argument_expressions[i] = new_child;
			return;
		}
}

// The copy calls the same definition as the original; the definition itself is not cloned unless
// it is written in place as the callee expression. proven_defined starts false again, so a copied
// elem call has to pass the bounds proof on its own.
ASTNodeRef FunctionExpression::clone(CloneMap& clone_map)
{
	Reference<FunctionExpression> copy = new FunctionExpression(location);
	if(get_func_expr.nonNull())
		copy->get_func_expr = get_func_expr->clone(clone_map);
	for(size_t i = 0; i < argument_expressions.size(); ++i)
		copy->argument_expressions.push_back(argument_expressions[i]->clone(clone_map));
	copy->static_function_name = static_function_name;
	copy->static_target_function = static_target_function;
	addToCloneMap(clone_map, this, copy);
	return copy;
}

void FunctionExpression::print(int depth, std::ostream& s) const
{
	printMargin(depth, s);
	s << "FunctionExpr, ";
	if(!static_function_name.empty())
		s << "static_function_name: " << static_function_name;
	if(get_func_expr.nonNull())
	{
		s << "get_func_expr: \n";
		get_func_expr->print(depth + 1, s);
	}
	if(static_target_function)
		s << "; target: " << static_target_function->sig.toString() << "\n";
	for(size_t i = 0; i < argument_expressions.size(); ++i)
		argument_expressions[i]->print(depth + 1, s);
}

std::string FunctionExpression::toSourceString(int depth) const
{
	std::string s;
	if(!static_function_name.empty())
		s = static_function_name;
	else if(get_func_expr.nonNull())
	{
		// A callee that is more than a name is put in parentheses, so that the argument list is
		// not read as part of the callee's own text.
		if(get_func_expr->node_type_id == VariableASTNodeType)
			s = static_cast<const Variable*>(get_func_expr.getPointer())->name;
		else
			s = "(" + get_func_expr->toSourceString(depth) + ")";
	}
	s += "(";
	for(size_t i = 0; i < argument_expressions.size(); ++i)
	{
		if(i > 0)
			s += ", ";
		s += argument_expressions[i]->toSourceString(depth);
	}
	return s + ")";
}

// A call through a function value is not constant even when its arguments are, and neither is a
// call that has not been bound yet. A bound call without arguments is constant. Callers take true
// as leave to run the call in the interpreter at compile time, as fixTupleIndex() does.
bool FunctionExpression::isConstant() const
{
	if(!static_target_function)
		return false;
	for(size_t i = 0; i < argument_expressions.size(); ++i)
		if(!argument_expressions[i]->isConstant())
			return false;
	return true;
}

} // namespace Sorvel
