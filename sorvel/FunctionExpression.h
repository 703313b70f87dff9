#pragma once

#include "sorvel/ASTNode.h"
#include <string>
#include <vector>

namespace Sorvel
{

class FunctionDefinition;

// A call: by name (static_function_name), or of the function value that get_func_expr
// yields. Field accesses, subscripts and operators on structures are calls too.
class FunctionExpression : public ASTNode
{
public:
	explicit FunctionExpression(const SrcLocation& loc);
	FunctionExpression(const SrcLocation& loc, const std::string& func_name, const ASTNodeRef& arg0);
	FunctionExpression(const SrcLocation& loc, const std::string& func_name, const ASTNodeRef& arg0, const ASTNodeRef& arg1);

	virtual TypeRef type() const override;
	virtual void updateChild(const ASTNode* old_child, const ASTNodeRef& new_child) override;
	virtual ASTNodeRef clone(CloneMap& clone_map) override;
	virtual void print(int depth, std::ostream& s) const override;
	virtual std::string toSourceString(int depth) const override;
	virtual bool isConstant() const override;

	ASTNodeRef get_func_expr;
	std::vector<ASTNodeRef> argument_expressions;
	std::string static_function_name;
	FunctionDefinition* static_target_function; // not owned
	bool proven_defined;
};

} // namespace Sorvel
