/*
 * Replaces constant operands in the syntax tree by literal nodes, and integer literals by the
 * float, double or 64-bit form that their surroundings call for. Folding goes in stages: the
 * slot's type is looked up, a separate type check covers the subtree, the interpreter executes it,
 * and the value is turned back into a node, recursively for structures, arrays and vectors. A
 * BaseException raised in one of these stages leaves the slot as it was. Folding and coercion both
 * record a replacement by setting changed on the context they are given.
 */
#include "sorvel/ConstantFolding.h"

#include "sorvel/AggregateLiterals.h"
#include "sorvel/BaseException.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/FunctionExpression.h"
#include "sorvel/Interpreter.h"
#include "sorvel/LiteralNodes.h"
#include "sorvel/TraversalContext.h"

namespace Sorvel
{

//------------------------------------------------------------------------------------
// Folding
//------------------------------------------------------------------------------------

static bool isFoldableType(const Type& t)
{
	switch(t.type_id)
	{
	case Type::FloatType:
	case Type::DoubleType:
	case Type::IntegerType:
	case Type::BoolType:
	case Type::ArrayTypeType:
	case Type::StructureTypeType:
	case Type::VectorTypeType:
	case Type::TupleTypeType:
		return true;
	default:
		return false;
	}
}

// Whether node is already in the literal form of type t. An array-typed variable counts
// as one, so array variables are never folded.
static bool isLiteralForm(const ASTNode& node, const Type& t)
{
	switch(t.type_id)
	{
	case Type::FloatType: return node.node_type_id == ASTNode::FloatLiteralType;
	case Type::DoubleType: return node.node_type_id == ASTNode::DoubleLiteralType;
	case Type::IntegerType: return node.node_type_id == ASTNode::IntLiteralType;
	case Type::BoolType: return node.node_type_id == ASTNode::BoolLiteralType;
	case Type::ArrayTypeType: return node.node_type_id == ASTNode::ArrayLiteralType || node.node_type_id == ASTNode::VariableASTNodeType;
	case Type::StructureTypeType:
		// A folded structure is a call whose name equals the structure's, which is the shape
		// literalFromValue builds. The arguments are not looked at, so S(1.0f + 1.0f, 2.0f)
		// already counts as literal form.
		return node.node_type_id == ASTNode::FunctionExpressionType &&
			static_cast<const FunctionExpression&>(node).static_function_name == static_cast<const StructureType&>(t).name;
	case Type::VectorTypeType: return node.node_type_id == ASTNode::VectorLiteralType;
	case Type::TupleTypeType: return node.node_type_id == ASTNode::TupleLiteralType;
	default: return false;
	}
}

bool typeCheckSucceeds(ASTNode& node)
{
	try
	{
		// The pass gets its own context, without a linker, and an empty node stack, so it does not
		// mix with the caller's traversal. The text of a caught exception is dropped, as callers
		// only learn whether the pass completed.
		TraversalContext context(nullptr, TraversalOp_TypeCheck);
		std::vector<ASTNode*> stack;
		node.traverse(context, stack);
		return true;
	}
	catch(BaseException&)
	{
		return false;
	}
}

bool foldInPlace(ASTNodeRef& slot, TraversalContext& context, std::vector<ASTNode*>& stack)
{
	if(slot.isNull())
		return false;

	// Asking for the type can itself fail (a call of a value that is not a function); the
	// type-check pass reports that with its own message.
	TypeRef t;
	try
	{
		t = slot->type();
	}
	catch(BaseException&)
	{
		return false;
	}
	// The null test on t has to precede the uses of *t, and the type check has to precede
	// evaluation, so that the interpreter only runs a subtree that passed it.
	if(slot->foldable && t.nonNull() && isFoldableType(*t) && !isLiteralForm(*slot, *t) && typeCheckSucceeds(*slot))
	{
		ASTNodeRef literal;
		try
		{
			literal = evaluateToLiteral(*slot, context, stack);
		}
		catch(BaseException&)
		{
			// Not foldable after all (for example a division by zero); the type check or the
			// compiled code reports what is wrong.
			return false;
		}
		// Only a finished literal is stored, so an exception above leaves the old expression in
		// place. For 1 + 2 the type is integer, the node is not an IntLiteral, evaluation gives 3,
		// and the slot ends up holding the literal 3.
		slot = literal;
		context.changed = true;
		return true;
	}

	// Reached when nothing was evaluated. An operand that already was a literal still gives true,
	// but changed is not set, because the tree is the same as before.
	return t.nonNull() && isLiteralForm(*slot, *t) && slot->foldable;
}

ASTNodeRef evaluateToLiteral(ASTNode& node, TraversalContext& context, std::vector<ASTNode*>& stack)
{
	InterpreterState state(MACHINE_EVALUATION_STEP_BUDGET);
	// Gives the expression a base frame starting at argument 0, although no function was called.
	// If exec throws, the pop is skipped, which has no effect outside because the state is local
	// to this call.
	state.func_args_start.push_back(0);
	const ValueRef value = node.exec(state);
	state.func_args_start.pop_back();

	// The type comes from the node, since the value alone is not enough to build the literal: an
	// integer's bit width, for example, is read from the type.
	const TypeRef t = node.type();
	if(t.isNull())
		throw ExceptionWithPosition("Internal error: Expression type was null during constant folding.", node.srcLocation());
	return literalFromValue(value, node.location, t, context, stack);
}

// Guards the static_casts in literalFromValue: a type that disagrees with the kind of value throws
// before it is cast to a subclass.
static void requireTypeId(const Type& t, int type_id)
{
	if(t.type_id != type_id)
		throw BaseException("invalid type");
}

ASTNodeRef literalFromValue(const ValueRef& value, const SrcLocation& loc, const TypeRef& t, TraversalContext& context, std::vector<ASTNode*>& stack)
{
	if(value.isNull())
		throw BaseException("invalid type");

	switch(value->value_type)
	{
	case Value::ValueType_Int:
	{
		requireTypeId(*t, Type::IntegerType);
		const IntValue* v = static_cast<const IntValue*>(value.getPointer());
		// Width comes from the type, signedness from the value.
		return new IntLiteral(v->value, static_cast<const Int&>(*t).num_bits, v->is_signed, loc);
	}
	case Value::ValueType_Float:
		requireTypeId(*t, Type::FloatType);
		return new FloatLiteral(static_cast<const FloatValue*>(value.getPointer())->value, loc);
	case Value::ValueType_Double:
		requireTypeId(*t, Type::DoubleType);
		return new DoubleLiteral(static_cast<const DoubleValue*>(value.getPointer())->value, loc);
	case Value::ValueType_Bool:
		requireTypeId(*t, Type::BoolType);
		return new BoolLiteral(static_cast<const BoolValue*>(value.getPointer())->value, loc);
	case Value::ValueType_Structure:
	{
		requireTypeId(*t, Type::StructureTypeType);
		const StructureType& struct_type = static_cast<const StructureType&>(*t);
		const StructureValue* v = static_cast<const StructureValue*>(value.getPointer());
		// The loop below indexes component_types by the value's field number, so the counts must
		// agree first.
		if(v->fields.size() != struct_type.component_types.size())
			throw BaseException("invalid type");
		Reference<FunctionExpression> call = new FunctionExpression(loc);
		call->static_function_name = struct_type.name;
		for(size_t i = 0; i < v->fields.size(); ++i)
			call->argument_expressions.push_back(literalFromValue(v->fields[i], loc, struct_type.component_types[i], context, stack));

		// Bound like any call, with the caller's linker and function stack.
		TraversalContext bind_context(context.linker, TraversalOp_Bind);
		bind_context.function_stack = context.function_stack;
		call->traverse(bind_context, stack);
		return call;
	}
	case Value::ValueType_Array:
	{
		requireTypeId(*t, Type::ArrayTypeType);
		const ArrayValue* v = static_cast<const ArrayValue*>(value.getPointer());
		std::vector<ASTNodeRef> elems;
		// Each element is converted with the array's element type, so an array of structures
		// recurses into the structure case and yields bound calls as elements.
		for(const ValueRef& e : v->elements)
			elems.push_back(literalFromValue(e, loc, static_cast<const ArrayType&>(*t).elem_type, context, stack));
		return new ArrayLiteral(elems, loc, false, 0); // throws for no elements
	}
	case Value::ValueType_Vector:
	{
		requireTypeId(*t, Type::VectorTypeType);
		const VectorValue* v = static_cast<const VectorValue*>(value.getPointer());
		std::vector<ASTNodeRef> elems;
		for(const ValueRef& e : v->elements)
			elems.push_back(literalFromValue(e, loc, static_cast<const VectorType&>(*t).elem_type, context, stack));
		return new VectorLiteral(elems, loc, false, 0); // throws for no elements
	}
	default:
		// Value kinds without a case above end here. During a fold, foldInPlace catches this and
		// keeps the expression.
		throw BaseException("invalid type");
	}
}

//------------------------------------------------------------------------------------
// Literal coercion
//------------------------------------------------------------------------------------

// Conversion to T and back; out-of-range values cannot survive it (and must not reach the
// undefined conversion back to int64).
template <class T>
static bool survivesRoundTrip(int64_t v)
{
	const T f = (T)v;
	// The range is half open because 2^63 itself does not fit int64. INT64_MAX as a double rounds
	// up to 2^63 and is rejected here, while INT64_MIN is exactly the lower bound and passes. A
	// value in range can still fail the comparison below: 16777217 becomes 16777216 as a float.
	if(!(f >= (T)-9223372036854775808.0 && f < (T)9223372036854775808.0))
		return false;
	return (int64_t)f == v;
}

bool isExactlyFloat(int64_t v) { return survivesRoundTrip<float>(v); }
bool isExactlyDouble(int64_t v) { return survivesRoundTrip<double>(v); }

static const IntLiteral* asIntLiteral(const ASTNodeRef& n)
{
	// An empty slot and a node of another kind both give nullptr, so callers need a single test.
	return (n.nonNull() && n->node_type_id == ASTNode::IntLiteralType) ? n.downcastToPtr<IntLiteral>() : nullptr;
}

bool replaceIntLiteralByFloat(ASTNodeRef& slot, TraversalContext& context)
{
	const IntLiteral* lit = asIntLiteral(slot);
	if(!lit || !isExactlyFloat(lit->value))
		return false;
	// The new node is built from lit before the assignment, which may release the old literal that
	// lit points to.
	slot = new FloatLiteral((float)lit->value, lit->location);
	context.changed = true;
	return true;
}

bool replaceIntLiteralByDouble(ASTNodeRef& slot, TraversalContext& context)
{
	const IntLiteral* lit = asIntLiteral(slot);
	if(!lit || !isExactlyDouble(lit->value))
		return false;
	slot = new DoubleLiteral((double)lit->value, lit->location);
	context.changed = true;
	return true;
}

static bool hasTypeId(const TypeRef& t, int type_id) { return t.nonNull() && t->type_id == type_id; }

void coerceIntLiteralsToFloat(ASTNodeRef& a, ASTNodeRef& b, TraversalContext& context)
{
	// Both slots must be filled, as they are dereferenced without a test. The types are read
	// before either slot changes, so a replacement in b cannot influence the decision about a.
	const TypeRef ta = a->type();
	const TypeRef tb = b->type();
	if(hasTypeId(ta, Type::FloatType))
		replaceIntLiteralByFloat(b, context);
	if(hasTypeId(tb, Type::FloatType))
		replaceIntLiteralByFloat(a, context);
}

void coerceIntLiteralsToDouble(ASTNodeRef& a, ASTNodeRef& b, TraversalContext& context)
{
	const TypeRef ta = a->type();
	const TypeRef tb = b->type();
	if(hasTypeId(ta, Type::DoubleType))
		replaceIntLiteralByDouble(b, context);
	if(hasTypeId(tb, Type::DoubleType))
		replaceIntLiteralByDouble(a, context);
}

void widenIntLiteralsTo64(ASTNodeRef& a, ASTNodeRef& b, TraversalContext& context)
{
	const TypeRef ta = a->type();
	const TypeRef tb = b->type();
	if(!hasTypeId(ta, Type::IntegerType) || !hasTypeId(tb, Type::IntegerType))
		return;
	const int bits_a = static_cast<const Int&>(*ta).num_bits;
	const int bits_b = static_cast<const Int&>(*tb).num_bits;
	// Stays null unless one side is 64 bits wide and the other is a 32-bit literal; a 32-bit
	// variable is left alone.
	ASTNodeRef* target = nullptr;
	if(bits_a == 64 && bits_b == 32 && asIntLiteral(b))
		target = &b;
	else if(bits_b == 64 && bits_a == 32 && asIntLiteral(a))
		target = &a;
	if(target)
	{
		// Signedness is kept, so 5u next to a uint64 becomes 5u64. Only the width is adapted,
		// never the sign.
		const IntLiteral* lit = asIntLiteral(*target);
		*target = new IntLiteral(lit->value, 64, lit->is_signed, lit->location);
		context.changed = true;
	}
}

static bool innermostReturnTypeIs(const TraversalContext& context, int type_id)
{
	// Gives false outside a function and for a function without a declared return type, so
	// literals there are left alone.
	return !context.function_stack.empty() && hasTypeId(context.function_stack.back()->declared_return_type, type_id);
}

void coerceIntLiteralToFloatReturn(ASTNodeRef& slot, TraversalContext& context)
{
	// A value that a float cannot hold exactly stays an integer even here, which leaves the
	// mismatch for the type check to report.
	if(asIntLiteral(slot) && innermostReturnTypeIs(context, Type::FloatType))
		replaceIntLiteralByFloat(slot, context);
}

void coerceIntLiteralToDoubleReturn(ASTNodeRef& slot, TraversalContext& context)
{
	if(asIntLiteral(slot) && innermostReturnTypeIs(context, Type::DoubleType))
		replaceIntLiteralByDouble(slot, context);
}

} // namespace Sorvel
