#pragma once

#include "sorvel/ASTNode.h"
#include <string>
#include <vector>

namespace Sorvel
{

// Top-level "name = expression", optionally with a declared type.
class NamedConstant : public ASTNode
{
public:
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) override;
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) override;
	virtual uint64_t getSubtreeCodeComplexity() const override;
	NamedConstant(const TypeRef& declared_type_, const std::string& name_, const ASTNodeRef& value_expr_, const SrcLocation& loc, int order_num_)
	:	ASTNode(NamedConstantType, loc), declared_type(declared_type_), name(name_), value_expr(value_expr_), order_num(order_num_) {}

	virtual ValueRef exec(InterpreterState& state) override { return value_expr->exec(state); }
	virtual TypeRef type() const override { return declared_type.nonNull() ? declared_type : value_expr->type(); }
	virtual void traverse(TraversalContext& context, std::vector<ASTNode*>& stack) override;
	virtual void updateChild(const ASTNode* old_child, const ASTNodeRef& new_child) override;
	virtual ASTNodeRef clone(CloneMap& clone_map) override;
	virtual void print(int depth, std::ostream& s) const override;
	virtual std::string toSourceString(int depth) const override;
	virtual std::string emitOpenCLC(EmitOpenCLCodeParams& params) const override;
	virtual bool isConstant() const override { return value_expr->isConstant(); }

	TypeRef declared_type;
	std::string name;
	ASTNodeRef value_expr;
	int order_num;
};

typedef Reference<NamedConstant> NamedConstantRef;

class FunctionDefinition;

// True when order_num is -1, or lower than the order number of every function on the
// stack: a named constant may only be referred to by code defined after it.
bool isBeforeEnclosingFunctions(const std::vector<FunctionDefinition*>& func_def_stack, int order_num);

} // namespace Sorvel
