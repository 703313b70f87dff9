#include "sorvel/IfExpression.h"

#include "sorvel/TraversalContext.h"
#include <ostream>

namespace Sorvel
{

void IfExpression::traverse(TraversalContext& context, std::vector<ASTNode*>& stack)
{
	stack.push_back(this);
	condition->traverse(context, stack);
	then_expr->traverse(context, stack);
	else_expr->traverse(context, stack);
	stack.pop_back();
}

void IfExpression::updateChild(const ASTNode* old_child, const ASTNodeRef& new_child)
{
	if(condition.getPointer() == old_child)
		condition = new_child;
	else if(then_expr.getPointer() == old_child)
		then_expr = new_child;
	else if(else_expr.getPointer() == old_child)
		else_expr = new_child;
}

ASTNodeRef IfExpression::clone(CloneMap& clone_map)
{
	ASTNodeRef c = condition->clone(clone_map);
	ASTNodeRef t = then_expr->clone(clone_map);
	ASTNodeRef e = else_expr->clone(clone_map);
	ASTNodeRef copy = new IfExpression(location, c, t, e);
	addToCloneMap(clone_map, this, copy);
	return copy;
}

void IfExpression::print(int depth, std::ostream& s) const
{
	printMargin(depth, s);
	s << "if" << "\n";
	condition->print(depth + 1, s);
	printMargin(depth, s);
	s << "then" << "\n";
	then_expr->print(depth + 1, s);
	printMargin(depth, s);
	s << "else" << "\n";
	else_expr->print(depth + 1, s);
}

std::string IfExpression::toSourceString(int depth) const
{
	return "if " + condition->toSourceString(depth) + " then " + then_expr->toSourceString(depth) + " else " + else_expr->toSourceString(depth);
}

} // namespace Sorvel
