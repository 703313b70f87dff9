/*
 * Declares the syntax tree nodes for the arithmetic, bitwise, boolean, comparison and prefix
 * operators. One tree serves several uses: exec evaluates it in the interpreter, while emitOpenCLC
 * and toSourceString turn it into text. The arithmetic and prefix operators have base classes that
 * hold the operands and ask the derived class for its names and operator text. Bitwise and boolean
 * nodes pick their operator by an integer code, comparisons by their token. Constness, and mostly
 * the type too, is worked out from the operands upwards, so operands must be set before either is
 * asked for.
 */
#pragma once

#include "sorvel/ASTNode.h"
#include "sorvel/Token.h"

namespace Sorvel
{

// Shared shape of the two-operand arithmetic nodes (+, -, *, /).
class BinaryArithmeticNode : public ASTNode
{
public:
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) override;
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) override;
	virtual uint64_t getSubtreeCodeComplexity() const override;
	// node_type_id_ is the tag of the concrete operator, passed up by the derived constructor:
	// DivExpression passes DivExpressionType. The operands are stored unchecked, and isConstant
	// dereferences them, so neither may be null.
	BinaryArithmeticNode(int node_type_id_, const SrcLocation& loc, const ASTNodeRef& left_, const ASTNodeRef& right_)
	:	ASTNode(node_type_id_, loc), left(left_), right(right_) {}

	virtual void traverse(TraversalContext& context, std::vector<ASTNode*>& stack) override;
	virtual void updateChild(const ASTNode* old_child, const ASTNodeRef& new_child) override;
	virtual void print(int depth, std::ostream& s) const override;
	virtual std::string toSourceString(int depth) const override;
	virtual std::string emitOpenCLC(EmitOpenCLCodeParams& params) const override;
	// Constness climbs from the leaves: in 2 + 3 * 4 the multiplication answers first and the
	// addition passes its answer on. A single operand that is not constant makes the operator
	// nodes above it not constant.
	virtual bool isConstant() const override { return left->isConstant() && right->isConstant(); }

	virtual const char* printName() const = 0;
	// The text brings its own spaces, so it can stand directly between two operand texts. The
	// bitwise operator texts have none.
	virtual const char* operatorText() const = 0;
	// The function a structure or array operand's operator is turned into: "op_add", ...
	virtual const char* operatorFunctionName() const = 0;
	// Named in type-check messages: "AdditionExpression", ...
	virtual const char* className() const = 0;

	// Throws the positioned type-check error of the operator, if any.
	void checkTypes() const;
	// Unlike checkTypes this is not const, so a caller must expect the node to be changed by it.
	void coerceDivisionOperands(TraversalContext& context);

	ASTNodeRef left;
	ASTNodeRef right;
	// Mutable because type() is const. A call that finds no type leaves this empty, so a later
	// call can try again once the operands have types. Once filled it does not follow the operands
	// by itself: keep that in mind when replacing left or right by a node of another type.
	mutable TypeRef cached_type; // filled by the first type() that finds a type
};

// A derived class supplies the evaluation, the result type, the clone and the names; traversal,
// printing and code emission are inherited. For a structure operand, a + b is turned into a call
// of op_add.
class AdditionExpression : public BinaryArithmeticNode
{
public:
	AdditionExpression(const SrcLocation& loc, const ASTNodeRef& left_, const ASTNodeRef& right_) : BinaryArithmeticNode(AdditionExpressionType, loc, left_, right_) {}
	virtual ValueRef exec(InterpreterState& state) override;
	virtual const char* className() const override { return "AdditionExpression"; }
	virtual TypeRef type() const override;
	virtual ASTNodeRef clone(CloneMap& clone_map) override;
	virtual const char* printName() const override { return "Addition Expression"; }
	virtual const char* operatorFunctionName() const override { return "op_add"; }
	virtual const char* operatorText() const override { return " + "; }
};

// Operand order and nesting carry meaning here: 1 - (2 - 3) is 2, but (1 - 2) - 3 is -4. Code that
// rebuilds or prints the tree must keep which side holds the nested node.
class SubtractionExpression : public BinaryArithmeticNode
{
public:
	SubtractionExpression(const SrcLocation& loc, const ASTNodeRef& left_, const ASTNodeRef& right_) : BinaryArithmeticNode(SubtractionExpressionType, loc, left_, right_) {}
	virtual ValueRef exec(InterpreterState& state) override;
	virtual const char* className() const override { return "SubtractionExpression"; }
	virtual TypeRef type() const override;
	virtual ASTNodeRef clone(CloneMap& clone_map) override;
	virtual const char* printName() const override { return "Subtraction Expression"; }
	virtual const char* operatorFunctionName() const override { return "op_sub"; }
	virtual const char* operatorText() const override { return " - "; }
};

class MulExpression : public BinaryArithmeticNode
{
public:
	MulExpression(const SrcLocation& loc, const ASTNodeRef& left_, const ASTNodeRef& right_) : BinaryArithmeticNode(MulExpressionType, loc, left_, right_) {}
	virtual ValueRef exec(InterpreterState& state) override;
	virtual const char* className() const override { return "MulExpression"; }
	virtual TypeRef type() const override;
	virtual ASTNodeRef clone(CloneMap& clone_map) override;
	virtual const char* printName() const override { return "Mul Expression"; }
	virtual const char* operatorFunctionName() const override { return "op_mul"; }
	virtual const char* operatorText() const override { return " * "; }
};

// The one arithmetic node with a proof step, because integer division has inputs without a result:
// a zero divisor, and for 32 bits -2147483648 / -1, whose answer 2147483648 is one above the
// largest value.
class DivExpression : public BinaryArithmeticNode
{
public:
	DivExpression(const SrcLocation& loc, const ASTNodeRef& left_, const ASTNodeRef& right_) : BinaryArithmeticNode(DivExpressionType, loc, left_, right_), proofs_done(false) {}
	virtual ValueRef exec(InterpreterState& state) override;
	virtual const char* className() const override { return "DivExpression"; }
	virtual TypeRef type() const override;
	virtual ASTNodeRef clone(CloneMap& clone_map) override;
	// A fixed answer that does not look at proofs_done: even 6 / 2 is reported as not proven, so
	// callers have to treat a division as one that may be undefined.
	virtual bool provenDefined() const override { return false; }
	virtual const char* printName() const override { return "Div Expression"; }
	virtual const char* operatorFunctionName() const override { return "op_div"; }
	virtual const char* operatorText() const override { return " / "; }
	// Bounds-proof pass: an integer division neither divides by zero nor computes the
	// type's minimum divided by -1. stack ends with this node.
	void proveDefined(const std::vector<ASTNode*>& stack);
	// Starts false in a newly constructed node.
	bool proofs_done;
};

class BinaryBitwiseExpression : public ASTNode
{
public:
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) override;
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) override;
	virtual uint64_t getSubtreeCodeComplexity() const override;
	// The numbers are written out because op and operatorText handle them as plain int. A new
	// operator needs its own number and a text in operatorText, which otherwise gives an empty
	// string for it.
	enum BitwiseOp { And = 0, Or = 1, Xor = 2, ShiftLeft = 3, ShiftRight = 4 };

	// The code comes first and the location last, the reverse of the arithmetic constructors. op_
	// is not checked against the enumeration.
	BinaryBitwiseExpression(int op_, const ASTNodeRef& left_, const ASTNodeRef& right_, const SrcLocation& loc)
	:	ASTNode(BinaryBitwiseExpressionType, loc), op(op_), left(left_), right(right_) {}

	virtual ValueRef exec(InterpreterState& state) override;
	// The right operand has no say in the type: a 64-bit value shifted by a 32-bit count stays
	// 64-bit. Nothing is cached, so a replaced left operand shows at once.
	virtual TypeRef type() const override { return left->type(); }
	virtual void traverse(TraversalContext& context, std::vector<ASTNode*>& stack) override;
	virtual void updateChild(const ASTNode* old_child, const ASTNodeRef& new_child) override;
	virtual ASTNodeRef clone(CloneMap& clone_map) override;
	virtual void print(int depth, std::ostream& s) const override;
	virtual std::string toSourceString(int depth) const override;
	virtual std::string emitOpenCLC(EmitOpenCLCodeParams& params) const override;
	virtual bool isConstant() const override { return left->isConstant() && right->isConstant(); }

	// "&", "|", "^", "<<", ">>"; empty for other codes.
	static const std::string operatorText(int op);

	int op;
	ASTNodeRef left;
	ASTNodeRef right;
};

class BinaryBooleanExpr : public ASTNode
{
public:
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) override;
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) override;
	virtual uint64_t getSubtreeCodeComplexity() const override;
	// And and Or have the same numbers as in BitwiseOp, but the two enumerations are separate: 2
	// is Xor there and has no meaning here.
	enum BooleanOp { And = 0, Or = 1 };

	BinaryBooleanExpr(int op_, const ASTNodeRef& left_, const ASTNodeRef& right_, const SrcLocation& loc)
	:	ASTNode(BinaryBooleanType, loc), op(op_), left(left_), right(right_) {}

	virtual ValueRef exec(InterpreterState& state) override;
	virtual TypeRef type() const override { return left->type(); }
	virtual void traverse(TraversalContext& context, std::vector<ASTNode*>& stack) override;
	virtual void updateChild(const ASTNode* old_child, const ASTNodeRef& new_child) override;
	virtual ASTNodeRef clone(CloneMap& clone_map) override;
	virtual void print(int depth, std::ostream& s) const override;
	virtual std::string toSourceString(int depth) const override;
	virtual std::string emitOpenCLC(EmitOpenCLCodeParams& params) const override;
	// Both sides must be constant, even where the left one would settle the result: false && x is
	// not constant when x is not.
	virtual bool isConstant() const override { return left->isConstant() && right->isConstant(); }

	int op;
	ASTNodeRef left;
	ASTNodeRef right;
};

// Shared shape of the prefix operators (-, !).
class UnaryOperatorNode : public ASTNode
{
public:
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) override;
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) override;
	virtual uint64_t getSubtreeCodeComplexity() const override;
	UnaryOperatorNode(int node_type_id_, const SrcLocation& loc, const ASTNodeRef& operand_) : ASTNode(node_type_id_, loc), operand(operand_) {}

	// A prefix operator keeps its operand's type, so negating a float gives a float. It is asked
	// for afresh at every call, unlike the cached type of the arithmetic nodes.
	virtual TypeRef type() const override { return operand->type(); }
	virtual void traverse(TraversalContext& context, std::vector<ASTNode*>& stack) override;
	virtual void updateChild(const ASTNode* old_child, const ASTNodeRef& new_child) override;
	virtual void print(int depth, std::ostream& s) const override;
	virtual std::string toSourceString(int depth) const override;
	virtual std::string emitOpenCLC(EmitOpenCLCodeParams& params) const override;
	virtual bool isConstant() const override { return operand->isConstant(); }

	virtual const char* printName() const = 0;
	// No spaces here, since a prefix operator stands directly before its operand.
	virtual const char* operatorText() const = 0;

	ASTNodeRef operand;
};

class UnaryMinusExpression : public UnaryOperatorNode
{
public:
	UnaryMinusExpression(const SrcLocation& loc, const ASTNodeRef& operand_) : UnaryOperatorNode(UnaryMinusExpressionType, loc, operand_) {}
	virtual ValueRef exec(InterpreterState& state) override;
	virtual ASTNodeRef clone(CloneMap& clone_map) override;
	virtual const char* printName() const override { return "Unary Minus Expression"; }
	virtual const char* operatorText() const override { return "-"; }
};

class LogicalNegationExpr : public UnaryOperatorNode
{
public:
	LogicalNegationExpr(const SrcLocation& loc, const ASTNodeRef& operand_) : UnaryOperatorNode(LogicalNegationExprType, loc, operand_) {}
	virtual ValueRef exec(InterpreterState& state) override;
	virtual ASTNodeRef clone(CloneMap& clone_map) override;
	virtual const char* printName() const override { return "Logical negation Expression"; }
	virtual const char* operatorText() const override { return "!"; }
};

// The operator is selected by the token's type (25 to 30); clones share the token.
class ComparisonExpression : public ASTNode
{
public:
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) override;
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) override;
	virtual uint64_t getSubtreeCodeComplexity() const override;
	// The node type is the same for all six comparisons, so code that needs to tell < from == has
	// to look at the token.
	ComparisonExpression(const TokenBaseRef& token_, const ASTNodeRef& left_, const ASTNodeRef& right_, const SrcLocation& loc)
	:	ASTNode(ComparisonExpressionType, loc), token(token_), left(left_), right(right_) {}

	virtual ValueRef exec(InterpreterState& state) override;
	// The result is boolean whatever the operands are, so an answer here does not mean that they
	// can be compared; checkTypes decides that. Every call creates a new Bool, so types must be
	// compared by content and not by address.
	virtual TypeRef type() const override { return new Bool(); }
	virtual void traverse(TraversalContext& context, std::vector<ASTNode*>& stack) override;
	virtual void updateChild(const ASTNode* old_child, const ASTNodeRef& new_child) override;
	virtual ASTNodeRef clone(CloneMap& clone_map) override;
	virtual void print(int depth, std::ostream& s) const override;
	virtual std::string toSourceString(int depth) const override;
	virtual std::string emitOpenCLC(EmitOpenCLCodeParams& params) const override;
	virtual bool isConstant() const override { return left->isConstant() && right->isConstant(); }

	// Throws the positioned type-check error, if any.
	void checkTypes() const;

	// Changing the type of this token in place would also change the operator of every clone that
	// shares it.
	TokenBaseRef token;
	ASTNodeRef left;
	ASTNodeRef right;
};

// " < ", " > ", " <= ", " >= ", " == ", " != "; empty for other token types.
const std::string comparisonOperatorText(int token_type);

// Source text of a left operand: one ending in an if expression, let block or anonymous
// function is put in parentheses, since its last branch or body would otherwise take in
// the rest of the expression.
std::string leftOperandSourceString(const ASTNode& node, int depth);

// Source text of any other operand: a let block is put in parentheses, since it can only
// start an expression.
std::string operandSourceString(const ASTNode& node, int depth);

} // namespace Sorvel
