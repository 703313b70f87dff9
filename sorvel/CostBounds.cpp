// Static bounds of evaluation time (abstract steps) and memory (stack and heap bytes) of
// every syntax node and built-in.

#include "sorvel/AggregateLiterals.h"
#include "sorvel/BaseException.h"
#include "sorvel/BuiltInFunctionImpl.h"
#include "sorvel/ExternalFunction.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/FunctionExpression.h"
#include "sorvel/IfExpression.h"
#include "sorvel/Interpreter.h"
#include "sorvel/LetNodes.h"
#include "sorvel/LiteralNodes.h"
#include "sorvel/NamedConstant.h"
#include "sorvel/OperatorNodes.h"
#include "sorvel/Variable.h"
#include <algorithm>

namespace Sorvel
{

// Literals
uint64_t FloatLiteral::getTimeBound(GetTimeBoundParams&) { return 1; }
// GetSpaceBoundResults takes stack bytes first and heap bytes second, the same order in which the
// external function bounds are passed further down. A float literal therefore needs 4 bytes of
// stack and no heap.
GetSpaceBoundResults FloatLiteral::getSpaceBound(GetSpaceBoundParams&) { return GetSpaceBoundResults(4, 0); }
uint64_t DoubleLiteral::getTimeBound(GetTimeBoundParams&) { return 1; }
GetSpaceBoundResults DoubleLiteral::getSpaceBound(GetSpaceBoundParams&) { return GetSpaceBoundResults(8, 0); }
uint64_t IntLiteral::getTimeBound(GetTimeBoundParams&) { return 1; }
GetSpaceBoundResults IntLiteral::getSpaceBound(GetSpaceBoundParams&) { return GetSpaceBoundResults(0, 0); }
uint64_t BoolLiteral::getTimeBound(GetTimeBoundParams&) { return 1; }
GetSpaceBoundResults BoolLiteral::getSpaceBound(GetSpaceBoundParams&) { return GetSpaceBoundResults(1, 0); }
// One step per stored byte, so "hello" costs 5 and an empty string costs 0.
uint64_t StringLiteral::getTimeBound(GetTimeBoundParams&) { return value.size(); }
// A five-byte string on the heap gives 1024 stack bytes and 5 + 24 = 29 heap bytes. Asking before
// code generation can give a different answer from asking after it, because heap_allocated may
// still change.
GetSpaceBoundResults StringLiteral::getSpaceBound(GetSpaceBoundParams&)
{
	// Known only after code generation has chosen the storage.
	return heap_allocated ? GetSpaceBoundResults(1024, value.size() + 24) : GetSpaceBoundResults(0, 0);
}
uint64_t CharLiteral::getTimeBound(GetTimeBoundParams&) { return 1; }
GetSpaceBoundResults CharLiteral::getSpaceBound(GetSpaceBoundParams&) { return GetSpaceBoundResults(1, 0); }

// Without an int suffix the cost is the sum over the elements. With one, the first element is
// charged once and the suffix adds one step per unit: a first element costing 3 with suffix 4
// gives 3 + 4 = 7. Tuple literals take the plain sum even if the flag is set.
uint64_t AggregateLiteral::getTimeBound(GetTimeBoundParams& params)
{
	// The emptiness test has to stay in this condition, since the branch reads elements[0]. An
	// empty literal falls through to the loop and costs 0.
	if(has_int_suffix && node_type_id != TupleLiteralType && !elements.empty())
		return elements[0]->getTimeBound(params) + (uint64_t)int_suffix;
	uint64_t sum = 0;
	for(const ASTNodeRef& e : elements)
		sum += e->getTimeBound(params);
	return sum;
}

GetSpaceBoundResults AggregateLiteral::getSpaceBound(GetSpaceBoundParams& params)
{
	GetSpaceBoundResults r;
	// Same case split as in getTimeBound, so keep the two conditions in step. The suffix itself
	// adds no space here; storage for the repeated elements is only charged in the heap case
	// below.
	if(has_int_suffix && node_type_id != TupleLiteralType && !elements.empty())
		r = elements[0]->getSpaceBound(params);
	else
		for(const ASTNodeRef& e : elements)
			r += e->getSpaceBound(params);

	// The node type must be tested before the cast: static_cast checks nothing at run time, and
	// only a VArrayLiteral has the flag read here.
	if(node_type_id == VArrayLiteralType && static_cast<const VArrayLiteral*>(this)->heap_allocated)
	{
		// The type is held in a local reference because elem refers into it and has to stay valid
		// until the size is computed.
		const TypeRef t = type();
		const Type& elem = *static_cast<const VArrayType&>(*t).elem_type;
		// Ref-counted elements count as one 8-byte pointer each, others as their full memSize.
		// Three 4-byte elements give 24 + 3 * 4 = 36 heap bytes, on top of what the element
		// expressions need.
		const uint64_t elem_size = elem.isRefCounted() ? 8 : elem.memSize();
		r += GetSpaceBoundResults(1024, 24 + elem_size * numElements());
	}
	return r;
}

// Operators
uint64_t BinaryArithmeticNode::getTimeBound(GetTimeBoundParams& params)
{
	// The operator's own cost grows with the vector width, and a node without a type or with a
	// non-vector type counts as width 1. Adding two 4-vectors costs 4 steps plus the operands,
	// dividing them 40 plus the operands.
	const TypeRef t = type();
	const uint64_t n = (t.nonNull() && t->type_id == Type::VectorTypeType) ? static_cast<const VectorType&>(*t).num : 1;
	const uint64_t own = node_type_id == DivExpressionType ? 10 * n : n; // division is the slow one
	return left->getTimeBound(params) + right->getTimeBound(params) + own;
}

// Operands are added rather than maximised, as if the space of both were held at the same time.
// The operator itself adds nothing, and the other binary nodes follow the same scheme.
GetSpaceBoundResults BinaryArithmeticNode::getSpaceBound(GetSpaceBoundParams& params) { return left->getSpaceBound(params) + right->getSpaceBound(params); }

uint64_t BinaryBitwiseExpression::getTimeBound(GetTimeBoundParams& params) { return left->getTimeBound(params) + right->getTimeBound(params) + 1; }
GetSpaceBoundResults BinaryBitwiseExpression::getSpaceBound(GetSpaceBoundParams& params) { return left->getSpaceBound(params) + right->getSpaceBound(params); }
// Both sides are charged in full, which remains an upper bound when the left side alone decides
// the result.
uint64_t BinaryBooleanExpr::getTimeBound(GetTimeBoundParams& params) { return left->getTimeBound(params) + right->getTimeBound(params) + 1; }
GetSpaceBoundResults BinaryBooleanExpr::getSpaceBound(GetSpaceBoundParams& params) { return left->getSpaceBound(params) + right->getSpaceBound(params); }
uint64_t ComparisonExpression::getTimeBound(GetTimeBoundParams& params) { return left->getTimeBound(params) + right->getTimeBound(params) + 1; }
GetSpaceBoundResults ComparisonExpression::getSpaceBound(GetSpaceBoundParams& params) { return left->getSpaceBound(params) + right->getSpaceBound(params); }
uint64_t UnaryOperatorNode::getTimeBound(GetTimeBoundParams& params) { return operand->getTimeBound(params) + 1; }
GetSpaceBoundResults UnaryOperatorNode::getSpaceBound(GetSpaceBoundParams& params) { return operand->getSpaceBound(params); }

// Structure
uint64_t Variable::getTimeBound(GetTimeBoundParams&) { return 1; }
// Reading a variable costs no space, because a let's expression or a call's argument has already
// been charged where it is evaluated. Charging reads as well would count the same value once per
// use.
GetSpaceBoundResults Variable::getSpaceBound(GetSpaceBoundParams&) { return GetSpaceBoundResults(); }

uint64_t LetASTNode::getTimeBound(GetTimeBoundParams& params) { return expr->getTimeBound(params); }
GetSpaceBoundResults LetASTNode::getSpaceBound(GetSpaceBoundParams& params) { return expr->getSpaceBound(params); }

// Each let expression is charged once, however often its variable is read; every read then costs
// the single step of Variable. The body comes on top.
uint64_t LetBlock::getTimeBound(GetTimeBoundParams& params)
{
	uint64_t sum = 0;
	for(const LetASTNodeRef& let : lets)
		sum += let->getTimeBound(params);
	return sum + body->getTimeBound(params);
}

// Space of all lets and of the body is summed, so nothing is assumed to be released before the
// block ends.
GetSpaceBoundResults LetBlock::getSpaceBound(GetSpaceBoundParams& params)
{
	GetSpaceBoundResults r;
	for(const LetASTNodeRef& let : lets)
		r += let->getSpaceBound(params);
	return r + body->getSpaceBound(params);
}

// Only one branch runs, so the dearer one is taken, plus a step for the branch itself. Condition
// 2, then 5 and else 9 give 2 + 9 + 1 = 12.
uint64_t IfExpression::getTimeBound(GetTimeBoundParams& params)
{
	const uint64_t c = condition->getTimeBound(params);
	const uint64_t a = then_expr->getTimeBound(params);
	const uint64_t b = else_expr->getTimeBound(params);
	return c + std::max(a, b) + 1;
}

// Unlike the time bound, this adds both branches. The sum is never below the larger branch, so it
// still bounds whichever one runs, only less tightly.
GetSpaceBoundResults IfExpression::getSpaceBound(GetSpaceBoundParams& params)
{
	return condition->getSpaceBound(params) + then_expr->getSpaceBound(params) + else_expr->getSpaceBound(params);
}

// A constant is charged the full cost of its value expression at each mention, not once per
// program.
uint64_t NamedConstant::getTimeBound(GetTimeBoundParams& params) { return value_expr->getTimeBound(params); }
GetSpaceBoundResults NamedConstant::getSpaceBound(GetSpaceBoundParams& params) { return value_expr->getSpaceBound(params); }

// Functions
uint64_t FunctionDefinition::getTimeBound(GetTimeBoundParams& params)
{
	// A built-in implementation answers first, then an external function's declared bound, and
	// only then the body. A definition with none of the three cannot be bounded and throws.
	if(built_in_func_impl.nonNull())
		return built_in_func_impl->getTimeBound(params);
	if(external_function.nonNull())
	{
		// NO_BOUND is a marker stored in the same field as real bounds, so it has to be caught
		// before the value is returned and added up as if it were a step count.
		if(external_function->time_bound == ExternalFunction::NO_BOUND)
			throw ExceptionWithPosition("Could not bound time for external function " + external_function->sig.toString(), srcLocation());
		return external_function->time_bound;
	}
	if(body.isNull())
		throw ExceptionWithPosition("Unable to bound time of function " + sig.toString(), srcLocation());
	return body->getTimeBound(params);
}

// External functions return early with their declared numbers, without the frame that is added for
// built-ins and functions with a body. With a reported stack size of 40, such a function adds 48
// bytes to what its body needs; while the reported size is negative it adds just the 8.
GetSpaceBoundResults FunctionDefinition::getSpaceBound(GetSpaceBoundParams& params)
{
	// Cleared in the shared params before any nested bound is computed, so everything reached from
	// here sees false. It is not restored on return.
	params.is_root_function = false;
	if(external_function.nonNull())
	{
		// One missing bound, stack or heap, is enough to refuse the function, since the result has
		// to carry both.
		if(external_function->stack_size_bound == ExternalFunction::NO_BOUND || external_function->heap_size_bound == ExternalFunction::NO_BOUND)
			throw ExceptionWithPosition("Could not bound space for external function " + external_function->sig.toString(), srcLocation());
		return GetSpaceBoundResults(external_function->stack_size_bound, external_function->heap_size_bound);
	}
	GetSpaceBoundResults r;
	if(built_in_func_impl.nonNull())
		r = built_in_func_impl->getSpaceBound(params);
	else if(body.nonNull())
		r = body->getSpaceBound(params);
	else
		throw ExceptionWithPosition("Unable to bound space of function " + sig.toString(), srcLocation());
	// The frame: its size once the native code reported it, plus the return address.
	r.stack_space += (llvm_reported_stack_size >= 0 ? (uint64_t)llvm_reported_stack_size : 0) + 8;
	return r;
}

// A makeVArray call with a constant count: its bound is the call's own (count steps, a
// count-element block), not the built-in's.
bool FunctionExpression::constantMakeVArrayCount(int64_t& count_out) const
{
	// The target is tested first because the cast reads through it. The call must also have
	// exactly two arguments with the second one constant; otherwise count_out is left unwritten,
	// so callers may read it only after a true result.
	if(!static_target_function || !dynamic_cast<const MakeVArrayBuiltInFunc*>(static_target_function->built_in_func_impl.getPointer()) ||
		argument_expressions.size() != 2 || !argument_expressions[1]->isConstant())
		return false;
	// The count may be an expression such as 4 * 25, so it is evaluated in the interpreter. The
	// step budget keeps a costly constant expression from running without limit during bounding.
	InterpreterState state(MACHINE_EVALUATION_STEP_BUDGET);
	state.func_args_start.push_back(0);
	count_out = checkedCast<IntValue>(argument_expressions[1]->exec(state))->value;
	return true;
}

// Charges the arguments first and then the target's whole body, again for each call. If f calls g
// twice and g calls h twice, h is walked four times for one f.
uint64_t FunctionExpression::getTimeBound(GetTimeBoundParams& params)
{
	// The counter lives in params and is shared by the whole walk. It caps the growth from
	// repeated calls and also ends the walk for recursive functions, whose body would otherwise
	// lead back here forever.
	if(++params.steps > params.max_bound_computation_steps)
		throw ExceptionWithPosition("Too many steps when computing time bound.", srcLocation());
	uint64_t sum = 0;
	for(const ASTNodeRef& a : argument_expressions)
		sum += a->getTimeBound(params);
	// Without a statically known target there is no body to follow, so such a call makes every
	// enclosing bound fail.
	if(!static_target_function)
		throw ExceptionWithPosition("Unable to bound time of function expression.", srcLocation());
	int64_t count;
	// This must come before the target is asked, because MakeVArrayBuiltInFunc throws for any
	// count. Arguments costing 2 and a count of 100 give 102 steps.
	if(constantMakeVArrayCount(count))
		return sum + (uint64_t)count;
	try
	{
		return sum + static_target_function->getTimeBound(params);
	}
	catch(BaseException& e)
	{
		// Built-ins throw a plain BaseException that carries no source position. Rethrowing here
		// attaches the location of the call.
		throw ExceptionWithPosition(e.what(), srcLocation());
	}
}

GetSpaceBoundResults FunctionExpression::getSpaceBound(GetSpaceBoundParams& params)
{
	// The same limit as for time, but counted in the space walk's own params.
	if(++params.steps > params.max_bound_computation_steps)
		throw ExceptionWithPosition("Too many steps when computing space bound.", srcLocation());
	GetSpaceBoundResults sum;
	for(const ASTNodeRef& a : argument_expressions)
		sum += a->getSpaceBound(params);
	if(!static_target_function)
		throw ExceptionWithPosition("Unable to bound space of function expression.", srcLocation());
	int64_t count;
	if(constantMakeVArrayCount(count))
	{
		// Works out the block from the return type's element: heap-allocated elements count as
		// 8-byte pointers, others as their memSize. Ten 4-byte elements give 10 * 4 + 24 = 64 heap
		// bytes. rt keeps the array type alive while elem refers into it.
		const TypeRef rt = static_target_function->returnType();
		const Type& elem = *rt.downcastToPtr<VArrayType>()->elem_type;
		const uint64_t elem_size = elem.isHeapAllocated() ? 8 : elem.memSize();
		return sum + GetSpaceBoundResults(1024, (uint64_t)count * elem_size + 24);
	}
	try
	{
		return sum + static_target_function->getSpaceBound(params);
	}
	catch(BaseException& e)
	{
		throw ExceptionWithPosition(e.what(), srcLocation());
	}
}

// Built-ins
uint64_t Constructor::getTimeBound(GetTimeBoundParams&) { return struct_type->component_types.size(); }
GetSpaceBoundResults Constructor::getSpaceBound(GetSpaceBoundParams&) { return GetSpaceBoundResults(0, struct_type->memSize()); }
uint64_t GetField::getTimeBound(GetTimeBoundParams&) { return 1; }
GetSpaceBoundResults GetField::getSpaceBound(GetSpaceBoundParams&) { return GetSpaceBoundResults(0, struct_type->component_types[index]->memSize()); }
uint64_t GetTupleElementBuiltInFunc::getTimeBound(GetTimeBoundParams&) { return 1; }
GetSpaceBoundResults GetTupleElementBuiltInFunc::getSpaceBound(GetSpaceBoundParams&)
{
	// Guards the component_types access below. The exception has no position of its own;
	// FunctionExpression adds the call's location when the request came through a call.
	if(index >= tuple_type->component_types.size())
		throw BaseException("Index out of bounds");
	return GetSpaceBoundResults(0, tuple_type->component_types[index]->memSize());
}
uint64_t GetVectorElement::getTimeBound(GetTimeBoundParams&) { return 1; }
GetSpaceBoundResults GetVectorElement::getSpaceBound(GetSpaceBoundParams&) { return GetSpaceBoundResults(); }
uint64_t UpdateElementBuiltInFunc::getTimeBound(GetTimeBoundParams&) { throw BaseException("UpdateElementBuiltInFunc::getTimeBound: unimplemented"); }
GetSpaceBoundResults UpdateElementBuiltInFunc::getSpaceBound(GetSpaceBoundParams&) { throw BaseException("UpdateElementBuiltInFunc::getTimeBound: unimplemented"); }
uint64_t ArraySubscriptBuiltInFunc::getTimeBound(GetTimeBoundParams&) { return 1; }
GetSpaceBoundResults ArraySubscriptBuiltInFunc::getSpaceBound(GetSpaceBoundParams&) { return GetSpaceBoundResults(0, array_type->elem_type->memSize()); }
uint64_t VArraySubscriptBuiltInFunc::getTimeBound(GetTimeBoundParams&) { return 1; }
GetSpaceBoundResults VArraySubscriptBuiltInFunc::getSpaceBound(GetSpaceBoundParams&) { return GetSpaceBoundResults(0, varray_type->elem_type->memSize()); }
uint64_t VectorSubscriptBuiltInFunc::getTimeBound(GetTimeBoundParams&) { return 1; }
GetSpaceBoundResults VectorSubscriptBuiltInFunc::getSpaceBound(GetSpaceBoundParams&) { return GetSpaceBoundResults(0, vector_type->elem_type->memSize()); }

uint64_t ArrayMapBuiltInFunc::getTimeBound(GetTimeBoundParams& params)
{
	// The time bound needs the concrete function being mapped. Until specialised_f is set there is
	// nothing to multiply, so the bound is refused rather than reported as 0.
	if(!specialised_f)
		throw BaseException("Unable to bound time of array map function.");
	// The function's bound is taken once and scaled: 6 steps over 10 elements give 60. Walking it
	// once per element would use up the step limit.
	return specialised_f->getTimeBound(params) * from_type->num_elems;
}
GetSpaceBoundResults ArrayMapBuiltInFunc::getSpaceBound(GetSpaceBoundParams&) { throw BaseException("TODO: Unable to bound space of array map function."); }
// Like the map, one application of the folded function per array element; the initial value's cost
// is charged with the call's arguments.
uint64_t ArrayFoldBuiltInFunc::getTimeBound(GetTimeBoundParams& params)
{
	if(!specialised_f)
		throw BaseException("Unable to bound time of array fold function.");
	return specialised_f->getTimeBound(params) * array_type->num_elems;
}
GetSpaceBoundResults ArrayFoldBuiltInFunc::getSpaceBound(GetSpaceBoundParams&) { throw BaseException("TODO: Unable to bound space of array fold function."); }
// Calls with a constant count are answered in FunctionExpression and do not get here. For the rest
// the length is unknown when bounds are computed, so both bounds throw.
uint64_t MakeVArrayBuiltInFunc::getTimeBound(GetTimeBoundParams&) { throw BaseException("Unable to bound time of makeVArray function."); }
GetSpaceBoundResults MakeVArrayBuiltInFunc::getSpaceBound(GetSpaceBoundParams&) { throw BaseException("Unable to bound space of makeVArray function."); }
uint64_t IterateBuiltInFunc::getTimeBound(GetTimeBoundParams&) { throw BaseException("Unable to bound time of iterate function."); }
GetSpaceBoundResults IterateBuiltInFunc::getSpaceBound(GetSpaceBoundParams&) { throw BaseException("Unable to bound space of iterate function."); }

} // namespace Sorvel

// Code complexity: a size measure of the subtree for the inliner. Nodes that compile to
// nothing of their own (if, let, the array literal's elements) add nothing for themselves;
// a let block counts its lets but not its body.
namespace Sorvel
{

uint64_t FloatLiteral::getSubtreeCodeComplexity() const { return 1; }
uint64_t DoubleLiteral::getSubtreeCodeComplexity() const { return 1; }
uint64_t IntLiteral::getSubtreeCodeComplexity() const { return 1; }
uint64_t BoolLiteral::getSubtreeCodeComplexity() const { return 1; }
uint64_t StringLiteral::getSubtreeCodeComplexity() const { return 1; }
uint64_t CharLiteral::getSubtreeCodeComplexity() const { return 1; }

// Counts the elements as written and ignores any int suffix. Three literal elements give 3 in an
// array literal and 4 in any other aggregate, which adds 1 for building the value.
uint64_t AggregateLiteral::getSubtreeCodeComplexity() const
{
	uint64_t sum = 0;
	for(const ASTNodeRef& e : elements)
		sum += e->getSubtreeCodeComplexity();
	return node_type_id == ArrayLiteralType ? sum : 1 + sum;
}

// One for the operator plus both operands, so a + b * c over three variables measures 5. Vector
// width and division make no difference here, unlike in the time bound.
uint64_t BinaryArithmeticNode::getSubtreeCodeComplexity() const { return left->getSubtreeCodeComplexity() + right->getSubtreeCodeComplexity() + 1; }
uint64_t BinaryBitwiseExpression::getSubtreeCodeComplexity() const { return left->getSubtreeCodeComplexity() + right->getSubtreeCodeComplexity() + 1; }
uint64_t BinaryBooleanExpr::getSubtreeCodeComplexity() const { return left->getSubtreeCodeComplexity() + right->getSubtreeCodeComplexity() + 1; }
uint64_t ComparisonExpression::getSubtreeCodeComplexity() const { return left->getSubtreeCodeComplexity() + right->getSubtreeCodeComplexity() + 1; }
uint64_t UnaryOperatorNode::getSubtreeCodeComplexity() const { return operand->getSubtreeCodeComplexity() + 1; }

uint64_t Variable::getSubtreeCodeComplexity() const { return 1; }
uint64_t LetASTNode::getSubtreeCodeComplexity() const { return expr->getSubtreeCodeComplexity(); }

uint64_t LetBlock::getSubtreeCodeComplexity() const
{
	uint64_t sum = 1;
	for(const LetASTNodeRef& let : lets)
		sum += let->getSubtreeCodeComplexity();
	return sum;
}

// Both branches count because both are emitted, whereas the time bound takes only the dearer one.
uint64_t IfExpression::getSubtreeCodeComplexity() const
{
	return condition->getSubtreeCodeComplexity() + then_expr->getSubtreeCodeComplexity() + else_expr->getSubtreeCodeComplexity();
}

uint64_t NamedConstant::getSubtreeCodeComplexity() const { return value_expr->getSubtreeCodeComplexity(); }

uint64_t FunctionDefinition::getSubtreeCodeComplexity() const
{
	if(built_in_func_impl.nonNull())
		return built_in_func_impl->getSubtreeCodeComplexity();
	// External functions have no body to measure and get a fixed 100. A definition without
	// implementation, external function or body measures 0 rather than throwing as the bounds do.
	if(external_function.nonNull())
		return 100;
	return body.nonNull() ? body->getSubtreeCodeComplexity() : 0;
}

// The target's body is not followed, so a call measures 1 plus its arguments however large the
// callee is. That is why this walk ends on recursive functions and needs no step limit.
uint64_t FunctionExpression::getSubtreeCodeComplexity() const
{
	uint64_t sum = 1; // the callee expression is not counted
	for(const ASTNodeRef& a : argument_expressions)
		sum += a->getSubtreeCodeComplexity();
	return sum;
}

} // namespace Sorvel
