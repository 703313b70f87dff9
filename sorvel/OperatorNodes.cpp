/*
 * Implements the operator nodes of the syntax tree: arithmetic, bitwise, boolean, unary and
 * comparison. A node's traverse() walks its operands first and then acts on the pass named by
 * context.op. Binding swaps operators on structures and some other types for function calls,
 * coercion turns integer literals real, type checking throws on operands that don't fit, folding
 * marks nodes whose operands are literals, and the bounds proof covers integer division. Binding
 * and coercion have to run before type checking, which refuses operand pairs they would have
 * resolved. exec() evaluates the operators that remain, and toSourceString() prints them with
 * enough parentheses to read back the same way.
 */
#include "sorvel/OperatorNodes.h"

#include "sorvel/BaseException.h"
#include "sorvel/ConstantFolding.h"
#include "sorvel/FunctionExpression.h"
#include "sorvel/IntRange.h"
#include "sorvel/Interpreter.h"
#include "sorvel/Linker.h"
#include "sorvel/LiteralNodes.h"
#include "sorvel/TraversalContext.h"
#include "core/StringUtils.h"
#include <initializer_list>
#include <ostream>

namespace Sorvel
{

// True when the node's text ends in an expression that would take in whatever follows it:
// the else branch of an if, the body of a let block or of an anonymous function.
static bool endsOpen(const ASTNode& node)
{
	// Binary nodes fall under the default because they print their own enclosing parentheses. A
	// unary node prints its operand bare unless that is a let block, so its text ends the way the
	// operand's does and the test recurses: a minus in front of an if is open too.
	switch(node.node_type_id)
	{
	case ASTNode::IfExpressionType:
	case ASTNode::LetBlockType:
	case ASTNode::FunctionDefinitionType:
		return true;
	case ASTNode::UnaryMinusExpressionType:
	case ASTNode::LogicalNegationExprType:
		return endsOpen(*static_cast<const UnaryOperatorNode&>(node).operand);
	default:
		return false;
	}
}

// The operator text comes right after the left operand, so an open one is wrapped. Without
// parentheses, an if with 1 added to it would read as an if whose else branch adds the 1.
std::string leftOperandSourceString(const ASTNode& node, int depth)
{
	const std::string s = node.toSourceString(depth);
	return endsOpen(node) ? "(" + s + ")" : s;
}

// For a right or unary operand, no further operator of the same node follows, so an if or an
// anonymous function can stay bare. A let block is still wrapped.
std::string operandSourceString(const ASTNode& node, int depth)
{
	const std::string s = node.toSourceString(depth);
	return node.node_type_id == ASTNode::LetBlockType ? "(" + s + ")" : s;
}

// Replaces whichever of the two operands is old_child.
static void replaceOperand(ASTNodeRef& left, ASTNodeRef& right, const ASTNode* old_child, const ASTNodeRef& new_child)
{
	// Matching is by node identity, not by content. If both operands were the same node, just the
	// left would change, and an old_child that is neither operand is ignored.
	if(left.getPointer() == old_child)
		left = new_child;
	else if(right.getPointer() == old_child)
		right = new_child;
}

// "(left op right)", the operands in parentheses where they would otherwise read wrongly.
static std::string binarySourceString(const ASTNode& left, const std::string& op_text, const ASTNode& right, int depth)
{
	return "(" + leftOperandSourceString(left, depth) + op_text + operandSourceString(right, depth) + ")";
}

// The node's dump line, then both operands one level deeper.
static void printBinary(int depth, std::ostream& s, const std::string& line, const ASTNode& left, const ASTNode& right)
{
	printMargin(depth, s);
	s << line << "\n";
	left.print(depth + 1, s);
	right.print(depth + 1, s);
}

// A copy built from the node's own first constructor argument (operator code or token),
// the cloned operands and the location.
template <class Node, class First>
static ASTNodeRef cloneBinary(const Node& orig, const First& first, CloneMap& clone_map)
{
	// Operands are cloned before the node, so operator nodes further down are entered in clone_map
	// ahead of this one. The constructor call passes on operands and location, but no fold flag.
	ASTNodeRef l = orig.left->clone(clone_map);
	ASTNodeRef r = orig.right->clone(clone_map);
	ASTNodeRef copy = new Node(first, l, r, orig.location);
	addToCloneMap(clone_map, &orig, copy);
	return copy;
}

// Pushes node, traverses the children in order, pops it.
static void traverseChildren(ASTNode& node, std::initializer_list<ASTNode*> children, TraversalContext& context, std::vector<ASTNode*>& stack)
{
	// The node stays on the stack while its children run, so a child that replaces itself can find
	// its parent there. The child pointers were read before the first traversal: a replacement
	// made meanwhile shows up in the node's own members, not in this list.
	stack.push_back(&node);
	for(ASTNode* child : children)
		child->traverse(context, stack);
	stack.pop_back();
}

// Puts a call of func_name on args in node's place (node has popped itself), then
// traverses the call in the same pass.
static void replaceByCall(ASTNode& node, const std::string& func_name, const std::vector<ASTNodeRef>& args, TraversalContext& context, std::vector<ASTNode*>& stack)
{
	// The location and the operands are copied into the call before the swap, and node is not
	// touched after replaceNode(), since the parent may have held the last reference to it. For
	// the same reason a caller must not use its own members once this function returns.
	Reference<FunctionExpression> call = new FunctionExpression(node.location);
	call->static_function_name = func_name;
	call->argument_expressions = args;
	context.replaceNode(stack, &node, call);
	call->traverse(context, stack);
}

// The folding step on both operands, left first; the node is foldable when both are literals.
static void foldOperands(ASTNode& node, ASTNodeRef& left, ASTNodeRef& right, TraversalContext& context, std::vector<ASTNode*>& stack)
{
	// Two separate statements, so that the right operand is folded even when the left one can't
	// be; joining the calls with && would skip it. The node itself is not evaluated here, only
	// marked.
	const bool left_folded = foldInPlace(left, context, stack);
	const bool right_folded = foldInPlace(right, context, stack);
	node.foldable = left_folded && right_folded;
}

// Reads through t without a null test, so callers check for an unknown type first.
static bool isStructureOrArray(const TypeRef& t)
{
	return t->type_id == Type::StructureTypeType || t->type_id == Type::ArrayTypeType;
}

//------------------------------------------------------------------------------------
void BinaryArithmeticNode::traverse(TraversalContext& context, std::vector<ASTNode*>& stack)
{
	// By the time the switch runs, the operands have been through this pass themselves. If one was
	// swapped for a call, left or right already refers to that call, and the types read below are
	// those of the replacement.
	traverseChildren(*this, { left.getPointer(), right.getPointer() }, context, stack);

	switch(context.op)
	{
	case TraversalOp_Bind:
	{
		// Arithmetic on structures and arrays is done by the program's operator functions.
		const TypeRef left_type = left->type();
		const TypeRef right_type = right->type();
		// One structure or array operand is enough. Vectors stay operators, and a node with an
		// unknown operand type is left alone here; checkTypes() rejects it if the type is still
		// unknown then.
		if(left_type.nonNull() && right_type.nonNull() && (isStructureOrArray(left_type) || isStructureOrArray(right_type)))
			replaceByCall(*this, operatorFunctionName(), { left, right }, context, stack);
		break;
	}
	case TraversalOp_TypeCoercion:
		if(node_type_id == DivExpressionType)
			coerceDivisionOperands(context);
		else
		{
			coerceIntLiteralsToFloat(left, right, context);
			coerceIntLiteralsToDouble(left, right, context);
		}
		break;
	case TraversalOp_TypeCheck:
		checkTypes();
		break;
	case TraversalOp_ConstantFolding:
		foldOperands(*this, left, right, context, stack);
		break;
	case TraversalOp_BoundsProof:
		if(node_type_id == DivExpressionType && context.proofRequired(location))
		{
			stack.push_back(this); // the enclosing conditions are found through this node's place
			static_cast<DivExpression*>(this)->proveDefined(stack);
			stack.pop_back();
		}
		break;
	}
}

// Evaluates an integer node outside of any function call: the argument stack gets a base of 0, and
// the step budget bounds the work. The node has to be constant and of integer type, which
// proveDefined() makes sure of before calling.
static int64_t constantIntValue(ASTNode& node)
{
	InterpreterState state(MACHINE_EVALUATION_STEP_BUDGET);
	state.func_args_start.push_back(0);
	return checkedCast<IntValue>(node.exec(state))->value;
}

// Both ends of an interval count as inside. A divisor known to be nonzero can be described by two
// intervals, say [-5, -1] and [1, 5]; 0 lies in neither, so the result is false.
static bool rangeContains(const IntIntervalSet& set, int64_t x)
{
	for(const IntInterval& i : set)
		if(i.lo <= x && x <= i.hi)
			return true;
	return false;
}

// Throws unless the division can be shown to have a defined result. Two cases are ruled out in
// turn: a divisor of 0, then the type's minimum divided by -1. Constants are evaluated exactly;
// other operands are judged by the range computeIntRange() derives with the help of the stack,
// whose last entry is this node. Real and vector divisions return early, without setting
// proofs_done.
void DivExpression::proveDefined(const std::vector<ASTNode*>& stack)
{
	const TypeRef t = type();
	if(t.isNull() || t->type_id != Type::IntegerType)
		return;

	if(right->isConstant())
	{
		if(constantIntValue(*right) == 0)
			throw ExceptionWithPosition("Integer division by zero.", srcLocation());
	}
	else if(rangeContains(computeIntRange(stack, *right), 0))
		throw ExceptionWithPosition("Failed to prove divisor is != 0.", srcLocation());

	// The overflow case is the minimum of the divided type's own width over -1.
	const Int& int_type = static_cast<const Int&>(*t);
	// Shifting an all-ones word left by num_bits - 1 gives the minimum already sign-extended to 64
	// bits. For 32 bits that is 0xFFFFFFFF80000000, or -2147483648; for 64 bits only the top bit
	// remains set.
	const int64_t type_min = int_type.is_signed ? (int64_t)((uint64_t)-1 << (int_type.num_bits - 1)) : 0;
	if(int_type.is_signed)
	{
		// One operand that rules out the overflow is enough, and constants are tried before
		// ranges. In x / 3 the divisor settles it and no range is needed; in 10 / y the dividend
		// does, and the divisor isn't looked at.
		const bool dividend_safe = left->isConstant() && constantIntValue(*left) != type_min;
		const bool divisor_safe = !dividend_safe && right->isConstant() && constantIntValue(*right) != -1;
		// Fails only if both halves of the bad case are possible. The low end of the first
		// interval is taken as the dividend's smallest value, so the set has to be in ascending
		// order and not empty.
		if(!dividend_safe && !divisor_safe && computeIntRange(stack, *left).front().lo <= type_min && rangeContains(computeIntRange(stack, *right), -1))
			throw ExceptionWithPosition("Failed to prove division is not " + StringUtils::toString(type_min) + " / -1.  (INT_MIN / -1)", srcLocation());
	}
	// Reached only when neither check threw, so the flag means that both cases are excluded.
	proofs_done = true;
}

// Like the other operators, except that a zero divisor is never made real: x / 0 with a
// real x stays an integer division by zero and fails the type check.
void BinaryArithmeticNode::coerceDivisionOperands(TraversalContext& context)
{
	// Runs once for float and once for double, and relies on the two type ids being adjacent in
	// that order.
	for(int real_type = Type::FloatType; real_type <= Type::DoubleType; ++real_type)
	{
		const TypeRef lt = left->type();
		const TypeRef rt = right->type();
		const bool to_float = real_type == Type::FloatType;
		// Only a nonzero literal divisor is converted: x / 2 with a float x becomes a float
		// division, while x / 0 keeps its integer 0. The node still types as Float, so
		// checkTypes() then finds two different operand types and throws.
		if(lt.nonNull() && lt->type_id == real_type && right->node_type_id == IntLiteralType && right.downcastToPtr<IntLiteral>()->value != 0)
			to_float ? replaceIntLiteralByFloat(right, context) : replaceIntLiteralByDouble(right, context);
		// The dividend has no such exception, since a zero there is no error.
		if(rt.nonNull() && rt->type_id == real_type)
			to_float ? replaceIntLiteralByFloat(left, context) : replaceIntLiteralByDouble(left, context);
	}
}

// Depends on the order of the type ids: everything from GenericTypeType through IntegerType counts
// as scalar, so an id inserted between them would be accepted too.
static bool isScalarTypeId(int type_id) { return type_id >= Type::GenericTypeType && type_id <= Type::IntegerType; }

// Unlike isScalarTypeId(), this leaves out the generic type.
static bool isNumberTypeId(int type_id) { return type_id == Type::FloatType || type_id == Type::DoubleType || type_id == Type::IntegerType; }

static bool isVector(const TypeRef& t) { return t->type_id == Type::VectorTypeType; }

// The cast is unchecked, so t must be a vector type. The result refers into t and is valid only as
// long as t's type object lives.
static const TypeRef& vectorElemType(const TypeRef& t) { return static_cast<const VectorType&>(*t).elem_type; }

// Returns quietly if the operator is defined for the operand types and throws otherwise. The
// node's own type picks the branch: scalar results need two equal operand types, and vector
// results follow rules that differ between division, multiplication and the other two operators.
void BinaryArithmeticNode::checkTypes() const
{
	const TypeRef node_type = type();
	if(node_type.isNull())
		throw ExceptionWithPosition("Unknown operand type.", srcLocation());
	const TypeRef lt = left->type();
	const TypeRef rt = right->type();
	// Needed besides the test above, because type() can give an answer when one operand is still
	// unknown; a sum, for instance, takes its left operand's type.
	if(lt.isNull() || rt.isNull())
		throw ExceptionWithPosition("Unknown operand type.", srcLocation());

	// Starts with the quote that closes the operator and stops before the one that closes the
	// second type, so each message adds its own beginning and end.
	const std::string types_text = "' not defined for types '" + lt->toString() + "' and '" + rt->toString();
	if(node_type_id == DivExpressionType)
	{
		bool ok;
		// A vector can be divided only by a scalar of its own element type, and only if that is
		// float or double. Vector by vector fails because the divisor's type is not the element
		// type. A scalar divided by a vector types as the scalar and fails the first comparison.
		if(isScalarTypeId(node_type->type_id))
			ok = typesEqual(*lt, *rt);
		else if(isVector(node_type) && (vectorElemType(node_type)->type_id == Type::FloatType || vectorElemType(node_type)->type_id == Type::DoubleType))
			ok = typesEqual(*rt, *vectorElemType(node_type));
		else
			ok = false;
		if(!ok)
			throw ExceptionWithPosition("Binary operator '/" + types_text + "'.", srcLocation());
		return;
	}

	// Message M, closed by "'" or "'.".
	const std::string message = std::string(className()) + ": Binary operator '" + std::string(operatorText()).substr(1, 1) + types_text;
	const ExceptionWithPosition closed_quote(message + "'", srcLocation());
	const ExceptionWithPosition closed_full_stop(message + "'.", srcLocation());

	if(isScalarTypeId(node_type->type_id))
	{
		// Catches real and integer operands that coercion left mixed: an int variable plus a float
		// variable types as Float but arrives here with two different types.
		if(typesDiffer(*lt, *rt))
			throw closed_quote;
		return;
	}

	if(node_type_id != MulExpressionType)
	{
		// Addition and subtraction don't spread a scalar over a vector, so both sides must be
		// vectors. Only multiplication, below, accepts the mixed form.
		if(!isVector(lt) || !isVector(rt))
			throw closed_full_stop;
		if(typesDiffer(*lt, *rt) || !isNumberTypeId(vectorElemType(lt)->type_id))
			throw closed_quote;
		return;
	}

	// Multiplication: vector * vector, vector * element, element * vector.
	if(isVector(lt) && isVector(rt))
	{
		if(typesDiffer(*lt, *rt) || !isNumberTypeId(vectorElemType(lt)->type_id))
			throw closed_quote;
	}
	else if(isVector(lt) || isVector(rt))
	{
		// The vector may stand on either side. Both names are references to lt and rt, so the two
		// orders share the same checks.
		const TypeRef& vec = isVector(lt) ? lt : rt;
		const TypeRef& scalar = isVector(lt) ? rt : lt;
		if(typesDiffer(*scalar, *vectorElemType(vec)))
			throw closed_full_stop;
		if(!isNumberTypeId(vectorElemType(vec)->type_id))
			throw closed_quote;
	}
	else
		throw closed_full_stop;
}

// The operand nodes are handed over unevaluated, so running them is up to the eval functions.
ValueRef AdditionExpression::exec(InterpreterState& state) { return evalAdd(state, *left, *right, location); }
ValueRef SubtractionExpression::exec(InterpreterState& state) { return evalSub(state, *left, *right, location); }
ValueRef MulExpression::exec(InterpreterState& state) { return evalMul(state, *left, *right, location); }

// Evaluates both operands, left first, and then divides according to the node's type. The
// operands' own types are tested as well because a mixed pair such as 1 / 2.0f types as Float
// before coercion while its left value is still an integer.
ValueRef DivExpression::exec(InterpreterState& state)
{
	const ValueRef a = left->exec(state);
	const ValueRef b = right->exec(state);
	const TypeRef t = type();
	const TypeRef lt = left->type();
	const TypeRef rt = right->type();
	const ExceptionWithPosition invalid_types("invalid types for div op.", srcLocation());
	if(t.isNull() || lt.isNull() || rt.isNull())
		throw invalid_types;

	switch(t->type_id)
	{
	case Type::FloatType:
		if(lt->type_id != Type::FloatType || rt->type_id != Type::FloatType)
			throw invalid_types;
		return new FloatValue(checkedCast<FloatValue>(a)->value / checkedCast<FloatValue>(b)->value);
	case Type::DoubleType:
		if(lt->type_id != Type::DoubleType || rt->type_id != Type::DoubleType)
			throw invalid_types;
		return new DoubleValue(checkedCast<DoubleValue>(a)->value / checkedCast<DoubleValue>(b)->value);
	case Type::IntegerType:
	{
		if(lt->type_id != Type::IntegerType || rt->type_id != Type::IntegerType)
			throw invalid_types;
		const IntValue* ia = checkedCast<IntValue>(a);
		const IntValue* ib = checkedCast<IntValue>(b);
		const Int& int_type = static_cast<const Int&>(*t);
		if(ib->value == 0)
			throw ExceptionWithPosition("Divide by zero.", srcLocation());
		// Values are held in a signed 64-bit field, so an unsigned 64-bit 18446744073709551615 is
		// stored as -1. Divided by 2 as signed that would give 0; the unsigned casts give
		// 9223372036854775807.
		if(!int_type.is_signed)
			return new IntValue(wrapInt((int64_t)((uint64_t)ia->value / (uint64_t)ib->value), int_type.num_bits, false), ia->is_signed);
		// The type's minimum over -1 overflows (and traps in native division): rejected, so
		// the division stays unfolded.
		const int64_t min_value = signedMinimum(int_type.num_bits);
		if(ia->value == min_value && ib->value == -1)
			throw ExceptionWithPosition("Tried to compute " + std::to_string(min_value) + " / -1.", srcLocation());
		// C++ division truncates toward zero, so -7 / 2 gives -3.
		return new IntValue(wrapInt(ia->value / ib->value, int_type.num_bits, true), ia->is_signed);
	}
	case Type::VectorTypeType:
	{
		const int elem_id = vectorElemType(t)->type_id;
		if(elem_id != Type::FloatType && elem_id != Type::DoubleType)
			throw invalid_types;
		const VectorValue* va = checkedCast<VectorValue>(a);
		Reference<VectorValue> result = new VectorValue();
		// The divisor is a single scalar applied to each element, and an empty vector gives an
		// empty result.
		for(const ValueRef& e : va->elements)
		{
			if(elem_id == Type::FloatType)
				result->elements.push_back(new FloatValue(checkedCast<FloatValue>(e)->value / checkedCast<FloatValue>(b)->value));
			else
				result->elements.push_back(new DoubleValue(checkedCast<DoubleValue>(e)->value / checkedCast<DoubleValue>(b)->value));
		}
		return result;
	}
	default:
		throw invalid_types;
	}
}

void BinaryArithmeticNode::updateChild(const ASTNode* old_child, const ASTNodeRef& new_child)
{
	replaceOperand(left, right, old_child, new_child);
}

void BinaryArithmeticNode::print(int depth, std::ostream& s) const
{
	printBinary(depth, s, printName(), *left, *right);
}

std::string BinaryArithmeticNode::toSourceString(int depth) const
{
	return binarySourceString(*left, operatorText(), *right, depth);
}

static bool isIntType(const TypeRef& t) { return t.nonNull() && t->type_id == Type::IntegerType; }

// Mixed real and integer operands type as the real type until literals are coerced.
static TypeRef arithmeticResultType(const ASTNodeRef& left, const ASTNodeRef& right)
{
	const TypeRef a = left->type();
	const TypeRef b = right->type();
	if(a.nonNull() && b.nonNull())
	{
		if((a->type_id == Type::FloatType && isIntType(b)) || (b->type_id == Type::FloatType && isIntType(a)))
			return new Float();
		if((a->type_id == Type::DoubleType && isIntType(b)) || (b->type_id == Type::DoubleType && isIntType(a)))
			return new Double();
	}
	// Other pairs take the left type. That suits vector / scalar, and pairs that don't belong
	// together, such as float with double, are left for checkTypes() to refuse.
	return a;
}

// The type is computed on first use and kept; an unknown result is null and so is tried again on
// the next call. A kept type is not recomputed when updateChild() swaps an operand. Giving a mixed
// pair the real type from the start keeps it right: 1 + 2.0f is Float both before and after the 1
// is converted.
#define ARITHMETIC_TYPE_A(Class) \
	TypeRef Class::type() const \
	{ \
		if(cached_type.isNull()) \
			cached_type = arithmeticResultType(left, right); \
		return cached_type; \
	}

ARITHMETIC_TYPE_A(AdditionExpression)
ARITHMETIC_TYPE_A(SubtractionExpression)
ARITHMETIC_TYPE_A(DivExpression)

TypeRef MulExpression::type() const
{
	if(cached_type.nonNull())
		return cached_type;
	const TypeRef a = left->type();
	const TypeRef b = right->type();
	// A vector on either side decides the type, since element * vector is allowed and the left
	// operand's type would then be the element's.
	if(a.nonNull() && a->type_id == Type::VectorTypeType)
		cached_type = a;
	else if(b.nonNull() && b->type_id == Type::VectorTypeType)
		cached_type = b;
	else
		cached_type = arithmeticResultType(left, right);
	return cached_type;
}

// These constructors take the location first and no operator argument, so cloneBinary() doesn't
// fit them. The order is the same: operands, then the copy, then its clone map entry.
#define ARITHMETIC_CLONE(Class) \
	ASTNodeRef Class::clone(CloneMap& clone_map) \
	{ \
		ASTNodeRef l = left->clone(clone_map); \
		ASTNodeRef r = right->clone(clone_map); \
		ASTNodeRef copy = new Class(location, l, r); \
		addToCloneMap(clone_map, this, copy); \
		return copy; \
	}

ARITHMETIC_CLONE(AdditionExpression)
ARITHMETIC_CLONE(SubtractionExpression)
ARITHMETIC_CLONE(MulExpression)
ARITHMETIC_CLONE(DivExpression)

//------------------------------------------------------------------------------------
const std::string BinaryBitwiseExpression::operatorText(int op)
{
	// The symbols carry no spaces because type errors quote them directly; toSourceString() adds
	// the spaces.
	switch(op)
	{
	case And: return "&";
	case Or: return "|";
	case Xor: return "^";
	case ShiftLeft: return "<<";
	case ShiftRight: return ">>";
	default: return "";
	}
}

void BinaryBitwiseExpression::traverse(TraversalContext& context, std::vector<ASTNode*>& stack)
{
	traverseChildren(*this, { left.getPointer(), right.getPointer() }, context, stack);

	if(context.op == TraversalOp_TypeCheck)
	{
		const TypeRef t = type();
		const TypeRef lt = left->type();
		const TypeRef rt = right->type();
		if(t.isNull() || lt.isNull() || rt.isNull())
			throw ExceptionWithPosition("Unknown operand type.", srcLocation());
		const std::string message = "Binary operator '" + operatorText(op) + "' not defined for types '" + lt->toString() + "' and '" + rt->toString();
		if(t->type_id == Type::GenericTypeType || t->type_id == Type::IntegerType)
		{
			// Applies to shifts too: the shift amount must have the same type as the value being
			// shifted.
			if(typesDiffer(*lt, *rt))
				throw ExceptionWithPosition(message + "'", srcLocation());
		}
		else
			throw ExceptionWithPosition(" " + message + "'.", srcLocation());
	}
	else if(context.op == TraversalOp_ConstantFolding)
		foldOperands(*this, left, right, context, stack);
}

ValueRef BinaryBitwiseExpression::exec(InterpreterState& state)
{
	const ValueRef a = left->exec(state);
	const ValueRef b = right->exec(state);
	const IntValue* ia = checkedCast<IntValue>(a);
	const IntValue* ib = checkedCast<IntValue>(b);

	const TypeRef lt = left->type();
	// The static type of the left operand sets the width and signedness. If it is unknown or not
	// an integer, 64 bits and the value's own signedness are used.
	const int num_bits = (lt.nonNull() && lt->type_id == Type::IntegerType) ? static_cast<const Int&>(*lt).num_bits : 64;
	const bool is_signed = (lt.nonNull() && lt->type_id == Type::IntegerType) ? static_cast<const Int&>(*lt).is_signed : ia->is_signed;
	// Working on unsigned copies keeps a left shift of a negative value well defined. The 64-bit
	// result is then brought back to the operand's width: for a signed 32-bit type, 1 << 31 is
	// first 2147483648 and ends as -2147483648.
	const uint64_t ua = (uint64_t)ia->value;
	const uint64_t ub = (uint64_t)ib->value;

	switch(op)
	{
	case And: return new IntValue(wrapInt((int64_t)(ua & ub), num_bits, is_signed), ia->is_signed);
	case Or: return new IntValue(wrapInt((int64_t)(ua | ub), num_bits, is_signed), ia->is_signed);
	case Xor: return new IntValue(wrapInt((int64_t)(ua ^ ub), num_bits, is_signed), ia->is_signed);
	case ShiftLeft:
	case ShiftRight:
	{
		const char* dir = op == ShiftLeft ? "left" : "right";
		// An unsigned shift amount is never negative; a huge one is beyond the width.
		if(ib->is_signed && ib->value < 0)
			throw ExceptionWithPosition(std::string(dir) + " shift by negative value.", srcLocation());
		// Amounts from 0 to num_bits - 1 pass, so a 32-bit value can be shifted by 31 but not by
		// 32. At 64 bits the C++ shift itself would be undefined. The negative case is tested
		// earlier, as a negative amount would look like a huge one here.
		if(ub >= (uint64_t)num_bits)
			throw ExceptionWithPosition(std::string(dir) + " shift by value >= bit width", srcLocation());
		if(op == ShiftLeft)
			return new IntValue(wrapInt((int64_t)(ua << ub), num_bits, is_signed), ia->is_signed);
		// Arithmetic for signed types (the value is sign-extended), logical for unsigned ones
		// (zero-extended below 64 bits).
		const int64_t r = is_signed ? (ia->value >> ub) : (int64_t)(ua >> ub);
		return new IntValue(wrapInt(r, num_bits, is_signed), ia->is_signed);
	}
	default:
		throw ExceptionWithPosition("Internal error in BinaryBitwiseExpression::exec()", srcLocation());
	}
}

void BinaryBitwiseExpression::updateChild(const ASTNode* old_child, const ASTNodeRef& new_child)
{
	replaceOperand(left, right, old_child, new_child);
}

ASTNodeRef BinaryBitwiseExpression::clone(CloneMap& clone_map)
{
	return cloneBinary(*this, op, clone_map);
}

void BinaryBitwiseExpression::print(int depth, std::ostream& s) const
{
	printBinary(depth, s, "Binary Bitwise Expression", *left, *right);
}

std::string BinaryBitwiseExpression::toSourceString(int depth) const
{
	return binarySourceString(*left, " " + operatorText(op) + " ", *right, depth);
}

//------------------------------------------------------------------------------------
void BinaryBooleanExpr::traverse(TraversalContext& context, std::vector<ASTNode*>& stack)
{
	// Binding and coercion do nothing for this node: operands aren't converted to bool, and the
	// type check demands exactly that type on both sides.
	traverseChildren(*this, { left.getPointer(), right.getPointer() }, context, stack);

	if(context.op == TraversalOp_TypeCheck)
	{
		const TypeRef lt = left->type();
		const TypeRef rt = right->type();
		if(lt.isNull() || rt.isNull())
			throw ExceptionWithPosition("Unknown operand type.", srcLocation());
		if(lt->type_id != Type::BoolType)
			throw ExceptionWithPosition("First child does not have boolean type.", srcLocation());
		if(rt->type_id != Type::BoolType)
			throw ExceptionWithPosition("Second child does not have boolean type.", srcLocation());
	}
	else if(context.op == TraversalOp_ConstantFolding)
		foldOperands(*this, left, right, context, stack);
}

ValueRef BinaryBooleanExpr::exec(InterpreterState& state)
{
	// Both operands are evaluated, as compiled code does (no short circuit).
	const ValueRef a = left->exec(state);
	// Runs even if the left value already decides the result, so an error in the right operand
	// surfaces: false && (1 / 0 == 1) throws.
	const ValueRef b = right->exec(state);
	const bool va = checkedCast<BoolValue>(a)->value;
	if(op == And)
		return va ? ValueRef(new BoolValue(checkedCast<BoolValue>(b)->value)) : ValueRef(new BoolValue(false));
	if(op == Or)
		return va ? ValueRef(new BoolValue(true)) : ValueRef(new BoolValue(checkedCast<BoolValue>(b)->value));
	return ValueRef();
}

void BinaryBooleanExpr::updateChild(const ASTNode* old_child, const ASTNodeRef& new_child)
{
	replaceOperand(left, right, old_child, new_child);
}

ASTNodeRef BinaryBooleanExpr::clone(CloneMap& clone_map)
{
	return cloneBinary(*this, op, clone_map);
}

void BinaryBooleanExpr::print(int depth, std::ostream& s) const
{
	printBinary(depth, s, std::string("Binary boolean Expression ") + (op == And ? "AND" : (op == Or ? "OR" : "")), *left, *right);
}

std::string BinaryBooleanExpr::toSourceString(int depth) const
{
	return binarySourceString(*left, op == Or ? " || " : " && ", *right, depth);
}

//------------------------------------------------------------------------------------
void UnaryOperatorNode::traverse(TraversalContext& context, std::vector<ASTNode*>& stack)
{
	traverseChildren(*this, { operand.getPointer() }, context, stack);

	// Only a minus on a structure becomes a call; arrays are not bound here, unlike in binary
	// arithmetic. As replaceByCall() may release this node, nothing after it in this branch uses a
	// member.
	if(context.op == TraversalOp_Bind && node_type_id == UnaryMinusExpressionType)
	{
		const TypeRef t = operand->type();
		if(t.nonNull() && t->type_id == Type::StructureTypeType)
			replaceByCall(*this, "op_unary_minus", { operand }, context, stack);
	}
	else if(context.op == TraversalOp_TypeCheck)
	{
		const TypeRef t = operand->type();
		if(t.isNull())
			throw ExceptionWithPosition("Unknown operand type.", srcLocation());
		if(node_type_id == LogicalNegationExprType)
		{
			if(t->type_id != Type::BoolType)
				throw ExceptionWithPosition("Type '" + t->toString() + "' does not define logical negation operator '!'.", srcLocation());
		}
		else if(t->type_id == Type::IntegerType)
		{
			// For integers only the signedness matters here, the width doesn't. The scalar test
			// below also lets the generic type through.
			if(!static_cast<const Int&>(*t).is_signed)
				throw ExceptionWithPosition("Unary minus not defined for unsigned type '" + t->toString() + "'.", srcLocation());
		}
		else if(!(isScalarTypeId(t->type_id) || (isVector(t) && isNumberTypeId(vectorElemType(t)->type_id))))
			throw ExceptionWithPosition("Type '" + t->toString() + "' does not define unary operator '-'.", srcLocation());
	}
	else if(context.op == TraversalOp_ConstantFolding)
		foldable = foldInPlace(operand, context, stack);
}

// -v for a value of the scalar type t (float, double or integer); null for other types.
static ValueRef negateScalar(const Type& t, const ValueRef& v)
{
	switch(t.type_id)
	{
	case Type::FloatType: return new FloatValue(-checkedCast<FloatValue>(v)->value);
	case Type::DoubleType: return new DoubleValue(-checkedCast<DoubleValue>(v)->value);
	case Type::IntegerType:
	{
		const IntValue* iv = checkedCast<IntValue>(v);
		const Int& int_type = static_cast<const Int&>(t);
		// Subtracting from 0 in unsigned arithmetic avoids signed overflow at the minimum. A
		// 32-bit -2147483648 first becomes 2147483648 and wraps back to -2147483648.
		return new IntValue(wrapInt((int64_t)(0 - (uint64_t)iv->value), int_type.num_bits, int_type.is_signed), iv->is_signed);
	}
	default:
		return ValueRef();
	}
}

ValueRef UnaryMinusExpression::exec(InterpreterState& state)
{
	const ValueRef v = operand->exec(state);
	const TypeRef t = type();
	if(t.nonNull())
	{
		// This test and the one on the vector's element type keep out the types for which
		// negateScalar() returns null, so no null value ends up in a result. Other types reach the
		// throw at the end.
		if(isNumberTypeId(t->type_id))
			return negateScalar(*t, v);
		if(isVector(t) && isNumberTypeId(vectorElemType(t)->type_id))
		{
			Reference<VectorValue> result = new VectorValue();
			for(const ValueRef& e : checkedCast<VectorValue>(v)->elements)
				result->elements.push_back(negateScalar(*vectorElemType(t), e));
			return result;
		}
	}
	throw ExceptionWithPosition("UnaryMinusExpression type invalid!", srcLocation());
}

ValueRef LogicalNegationExpr::exec(InterpreterState& state)
{
	const ValueRef v = operand->exec(state);
	return new BoolValue(!checkedCast<BoolValue>(v)->value);
}

void UnaryOperatorNode::updateChild(const ASTNode* old_child, const ASTNodeRef& new_child)
{
	if(operand.getPointer() == old_child)
		operand = new_child;
}

void UnaryOperatorNode::print(int depth, std::ostream& s) const
{
	printMargin(depth, s);
	s << printName() << "\n";
	operand->print(depth + 1, s);
}

std::string UnaryOperatorNode::toSourceString(int depth) const
{
	// No parentheses go around the whole, and an if as operand stays bare, which is why endsOpen()
	// looks through unary nodes.
	return operatorText() + operandSourceString(*operand, depth);
}

ASTNodeRef UnaryMinusExpression::clone(CloneMap& clone_map)
{
	ASTNodeRef e = operand->clone(clone_map);
	ASTNodeRef copy = new UnaryMinusExpression(location, e);
	addToCloneMap(clone_map, this, copy);
	return copy;
}

ASTNodeRef LogicalNegationExpr::clone(CloneMap& clone_map)
{
	ASTNodeRef e = operand->clone(clone_map);
	ASTNodeRef copy = new LogicalNegationExpr(location, e);
	addToCloneMap(clone_map, this, copy);
	return copy;
}

//------------------------------------------------------------------------------------
const std::string comparisonOperatorText(int token_type)
{
	switch(token_type)
	{
	case LEFT_ANGLE_BRACKET_TOKEN: return " < ";
	case RIGHT_ANGLE_BRACKET_TOKEN: return " > ";
	case LESS_EQUAL_TOKEN: return " <= ";
	case GREATER_EQUAL_TOKEN: return " >= ";
	case DOUBLE_EQUALS_TOKEN: return " == ";
	case NOT_EQUALS_TOKEN: return " != ";
	default: return "";
	}
}

// The operator function of a comparison token: "op_lt", "op_gt", "op_lte", "op_gte",
// "op_eq", "op_neq".
static std::string comparisonFunctionName(int token_type)
{
	// The linker lookup in ComparisonExpression::traverse() goes by these names, so a program's
	// own operators have to be defined under them.
	switch(token_type)
	{
	case LEFT_ANGLE_BRACKET_TOKEN: return "op_lt";
	case RIGHT_ANGLE_BRACKET_TOKEN: return "op_gt";
	case LESS_EQUAL_TOKEN: return "op_lte";
	case GREATER_EQUAL_TOKEN: return "op_gte";
	case DOUBLE_EQUALS_TOKEN: return "op_eq";
	case NOT_EQUALS_TOKEN: return "op_neq";
	default: return std::string();
	}
}

void ComparisonExpression::traverse(TraversalContext& context, std::vector<ASTNode*>& stack)
{
	traverseChildren(*this, { left.getPointer(), right.getPointer() }, context, stack);

	if(context.op == TraversalOp_TypeCoercion)
	{
		// Widening comes last, so it works on the literals that remain integers after the two
		// conversions to real types.
		coerceIntLiteralsToFloat(left, right, context);
		coerceIntLiteralsToDouble(left, right, context);
		widenIntLiteralsTo64(left, right, context);
		return;
	}
	if(context.op == TraversalOp_TypeCheck)
	{
		checkTypes();
		return;
	}
	if(context.op == TraversalOp_ConstantFolding)
	{
		foldOperands(*this, left, right, context, stack);
		return;
	}
	if(context.op != TraversalOp_Bind)
		return;
	const TypeRef left_type = left->type();
	const TypeRef right_type = right->type();
	// With an unknown operand type there is no telling whether a call is needed, so the node stays
	// a comparison; checkTypes() throws if the type is still unknown then.
	if(left_type.isNull() || right_type.isNull())
		return;

	const int t = token->type;
	const bool is_equality = t == DOUBLE_EQUALS_TOKEN || t == NOT_EQUALS_TOKEN;
	// For ordering tokens this holds the not-equal name as well, but both places that use it test
	// is_equality first.
	const std::string generated_name = t == DOUBLE_EQUALS_TOKEN ? "__compare_equal" : "__compare_not_equal";
	if(left_type->type_id == Type::StructureTypeType || right_type->type_id == Type::StructureTypeType)
	{
		std::string name = comparisonFunctionName(t);
		// Equality of structures without an operator function of the program's own is
		// field by field.
		if(is_equality && (!context.linker || context.linker->findMatchingFunction(FunctionSignature(name, { left_type, right_type })).isNull()))
			name = generated_name;
		replaceByCall(*this, name, { left, right }, context, stack);
	}
	else if(is_equality && left_type->usesGeneratedEquality())
		replaceByCall(*this, generated_name, { left, right }, context, stack);
}

void ComparisonExpression::checkTypes() const
{
	const TypeRef lt = left->type();
	const TypeRef rt = right->type();
	if(lt.isNull() || rt.isNull())
		throw ExceptionWithPosition("Unknown type", srcLocation());
	if(typesDiffer(*lt, *rt))
		throw ExceptionWithPosition("Comparison operand types must be the same.  Left operand type: " + lt->toString() + ", right operand type: " + rt->toString() + ".",
			srcLocation());
	// Both operands have the same type by now, so looking at the left one is enough.
	switch(lt->type_id)
	{
	case Type::GenericTypeType:
	case Type::FloatType:
	case Type::DoubleType:
	case Type::IntegerType:
	case Type::BoolType:
	case Type::ArrayTypeType:
	case Type::StructureTypeType:
		return;
	case Type::VectorTypeType:
		// Vectors have equality (turned into calls when bound) but no ordering.
		if(token->type == DOUBLE_EQUALS_TOKEN || token->type == NOT_EQUALS_TOKEN)
			return;
		// The operator text is padded with a space on each side. " <= " has length 4, so substr(1,
		// 2) yields "<=".
		throw ExceptionWithPosition("Type '" + lt->toString() + "' does not define ordering comparison operators ('" +
			comparisonOperatorText(token->type).substr(1, comparisonOperatorText(token->type).size() - 2) + "').", srcLocation());
	default:
		throw ExceptionWithPosition("Type '" + lt->toString() + "' does not define comparison operators.", srcLocation());
	}
}

ValueRef ComparisonExpression::exec(InterpreterState& state)
{
	const ValueRef a = left->exec(state);
	const ValueRef b = right->exec(state);
	const TypeRef lt = left->type();
	ValueRef result;
	// An unknown type maps to -1, which sends it to the default case. Structures and vectors end
	// there too, since their comparisons are run as calls and not by this node.
	switch(lt.isNull() ? -1 : lt->type_id)
	{
	case Type::FloatType: result = compareFloats(token->type, a, b); break;
	case Type::DoubleType: result = compareDoubles(token->type, a, b); break;
	case Type::IntegerType: result = compareInts(token->type, a, b); break;
	case Type::BoolType: result = compareBools(token->type, a, b); break;
	default: throw ExceptionWithPosition("ComparisonExpression type invalid!", srcLocation());
	}
	// The compare functions signal a token they don't handle with a null result, which is turned
	// into an error here before it can be passed on as a value.
	if(result.isNull())
		throw ExceptionWithPosition("Unsupported token type for comparison", srcLocation());
	return result;
}

void ComparisonExpression::updateChild(const ASTNode* old_child, const ASTNodeRef& new_child)
{
	replaceOperand(left, right, old_child, new_child);
}

ASTNodeRef ComparisonExpression::clone(CloneMap& clone_map)
{
	// The copy shares the operator token.
	return cloneBinary(*this, token, clone_map);
}

void ComparisonExpression::print(int depth, std::ostream& s) const
{
	printBinary(depth, s, "Comparison, token = '" + tokenName(token->type) + "'", *left, *right);
}

std::string ComparisonExpression::toSourceString(int depth) const
{
	return binarySourceString(*left, comparisonOperatorText(token->type), *right, depth);
}

} // namespace Sorvel
