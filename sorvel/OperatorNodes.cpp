#include "sorvel/OperatorNodes.h"

#include "sorvel/FunctionExpression.h"
#include "sorvel/Linker.h"
#include "sorvel/TraversalContext.h"
#include <initializer_list>
#include <ostream>

namespace Sorvel
{

// True when the node's text ends in an expression that would take in whatever follows it:
// the else branch of an if, the body of a let block or of an anonymous function.
static bool endsOpen(const ASTNode& node)
{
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

std::string leftOperandSourceString(const ASTNode& node, int depth)
{
	const std::string s = node.toSourceString(depth);
	return endsOpen(node) ? "(" + s + ")" : s;
}

std::string operandSourceString(const ASTNode& node, int depth)
{
	const std::string s = node.toSourceString(depth);
	return node.node_type_id == ASTNode::LetBlockType ? "(" + s + ")" : s;
}

// Replaces whichever of the two operands is old_child.
static void replaceOperand(ASTNodeRef& left, ASTNodeRef& right, const ASTNode* old_child, const ASTNodeRef& new_child)
{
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
	ASTNodeRef l = orig.left->clone(clone_map);
	ASTNodeRef r = orig.right->clone(clone_map);
	ASTNodeRef copy = new Node(first, l, r, orig.location);
	addToCloneMap(clone_map, &orig, copy);
	return copy;
}

// Pushes node, traverses the children in order, pops it.
static void traverseChildren(ASTNode& node, std::initializer_list<ASTNode*> children, TraversalContext& context, std::vector<ASTNode*>& stack)
{
	stack.push_back(&node);
	for(ASTNode* child : children)
		child->traverse(context, stack);
	stack.pop_back();
}

// Puts a call of func_name on args in node's place (node has popped itself), then
// traverses the call in the same pass.
static void replaceByCall(ASTNode& node, const std::string& func_name, const std::vector<ASTNodeRef>& args, TraversalContext& context, std::vector<ASTNode*>& stack)
{
	Reference<FunctionExpression> call = new FunctionExpression(node.location);
	call->static_function_name = func_name;
	call->argument_expressions = args;
	context.replaceNode(stack, &node, call);
	call->traverse(context, stack);
}

static bool isStructureOrArray(const TypeRef& t)
{
	return t->type_id == Type::StructureTypeType || t->type_id == Type::ArrayTypeType;
}

//------------------------------------------------------------------------------------
void BinaryArithmeticNode::traverse(TraversalContext& context, std::vector<ASTNode*>& stack)
{
	traverseChildren(*this, { left.getPointer(), right.getPointer() }, context, stack);

	if(context.op == TraversalOp_Bind)
	{
		// Arithmetic on structures and arrays is done by the program's operator functions.
		const TypeRef left_type = left->type();
		const TypeRef right_type = right->type();
		if(left_type.nonNull() && right_type.nonNull() && (isStructureOrArray(left_type) || isStructureOrArray(right_type)))
			replaceByCall(*this, operatorFunctionName(), { left, right }, context, stack);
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
	return a;
}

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
	if(a.nonNull() && a->type_id == Type::VectorTypeType)
		cached_type = a;
	else if(b.nonNull() && b->type_id == Type::VectorTypeType)
		cached_type = b;
	else
		cached_type = arithmeticResultType(left, right);
	return cached_type;
}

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
	traverseChildren(*this, { left.getPointer(), right.getPointer() }, context, stack);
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

	if(context.op == TraversalOp_Bind && node_type_id == UnaryMinusExpressionType)
	{
		const TypeRef t = operand->type();
		if(t.nonNull() && t->type_id == Type::StructureTypeType)
			replaceByCall(*this, "op_unary_minus", { operand }, context, stack);
	}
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

	if(context.op != TraversalOp_Bind)
		return;
	const TypeRef left_type = left->type();
	const TypeRef right_type = right->type();
	if(left_type.isNull() || right_type.isNull())
		return;

	const int t = token->type;
	const bool is_equality = t == DOUBLE_EQUALS_TOKEN || t == NOT_EQUALS_TOKEN;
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
