/*
 * An if-then-else node of the syntax tree that holds its condition and two branches by reference
 * and answers questions about itself mostly by asking those three children.
 */
#pragma once

#include "sorvel/ASTNode.h"

namespace Sorvel
{

class IfExpression : public ASTNode
{
public:
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) override;
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) override;
	virtual uint64_t getSubtreeCodeComplexity() const override;
	IfExpression(const SrcLocation& loc, const ASTNodeRef& condition_, const ASTNodeRef& then_expr_, const ASTNodeRef& else_expr_)
	:	ASTNode(IfExpressionType, loc), condition(condition_), then_expr(then_expr_), else_expr(else_expr_) {}

	// Only the chosen branch is evaluated.
	virtual ValueRef exec(InterpreterState& state) override;
	// The then branch speaks for both, which holds once type checking has rejected branches of
	// different types.
	virtual TypeRef type() const override { return then_expr->type(); }
	virtual void traverse(TraversalContext& context, std::vector<ASTNode*>& stack) override;
	virtual void updateChild(const ASTNode* old_child, const ASTNodeRef& new_child) override;
	virtual ASTNodeRef clone(CloneMap& clone_map) override;
	virtual void print(int depth, std::ostream& s) const override;
	virtual std::string toSourceString(int depth) const override;
	virtual std::string emitOpenCLC(EmitOpenCLCodeParams& params) const override;
	// Needs all three, even under a literal condition: "if true then 1 else x" is not constant
	// when x is not.
	virtual bool isConstant() const override { return condition->isConstant() && then_expr->isConstant() && else_expr->isConstant(); }
	// The conservative answer, whatever the condition and branches are.
	virtual bool provenDefined() const override { return false; }

	ASTNodeRef condition;
	ASTNodeRef then_expr;
	ASTNodeRef else_expr;
};

} // namespace Sorvel
