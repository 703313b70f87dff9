/*
 * Carries an if through the passes over the syntax tree: traverse visits the condition and both
 * branches first and then does the current pass's work on the node itself, so that work sees
 * children that have already been processed. Type checking makes the branches agree, constant
 * folding folds the three children, and simplification replaces the whole node by one branch when
 * the condition is a literal. Interpretation picks the branch at run time instead.
 */
#include "sorvel/IfExpression.h"

#include "sorvel/BaseException.h"
#include "sorvel/ConstantFolding.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/LiteralNodes.h"
#include "sorvel/TraversalContext.h"
#include <ostream>

namespace Sorvel
{

void IfExpression::traverse(TraversalContext& context, std::vector<ASTNode*>& stack)
{
	// An if that is a function's whole body takes the function's declared real return type.
	if(context.op == TraversalOp_TypeCoercion && !stack.empty() && stack.back()->node_type_id == FunctionDefinitionType)
	{
		// Done before the children are visited, and only with the function definition directly on
		// top of the stack; an if nested deeper in the body is not treated here.
		const TypeRef declared = static_cast<const FunctionDefinition*>(stack.back())->declared_return_type;
		if(declared.nonNull() && declared->type_id == Type::FloatType)
		{
			coerceIntLiteralToFloatReturn(then_expr, context);
			coerceIntLiteralToFloatReturn(else_expr, context);
		}
		if(declared.nonNull() && declared->type_id == Type::DoubleType)
		{
			coerceIntLiteralToDoubleReturn(then_expr, context);
			coerceIntLiteralToDoubleReturn(else_expr, context);
		}
	}

	// The children need this node on top of the stack as their parent; the matching pop comes
	// after the node's own checks and folding.
	stack.push_back(this);
	condition->traverse(context, stack);
	then_expr->traverse(context, stack);
	else_expr->traverse(context, stack);

	if(context.op == TraversalOp_TypeCheck)
	{
		const TypeRef cond_type = condition->type();
		const TypeRef then_type = then_expr->type();
		const TypeRef else_type = else_expr->type();
		if(cond_type.isNull() || then_type.isNull() || else_type.isNull())
			throw ExceptionWithPosition("Unknown type.", condition->srcLocation());
		if(cond_type->type_id != Type::BoolType)
			throw ExceptionWithPosition("First argument to if expression must have bool type.", condition->srcLocation());
		if(typesDiffer(*then_type, *else_type))
			throw ExceptionWithPosition("Second and third arguments to if expression must have same type.", then_expr->srcLocation());
	}
	else if(context.op == TraversalOp_ConstantFolding)
	{
		// Three separate calls rather than one && chain, so a condition that does not fold cannot
		// stop the branches from being folded.
		const bool c = foldInPlace(condition, context, stack);
		const bool a = foldInPlace(then_expr, context, stack);
		const bool b = foldInPlace(else_expr, context, stack);
		foldable = c && a && b;
	}
	stack.pop_back();

	// Runs after the pop, so the stack passed to replaceNode ends with this node's parent.
	if(context.op == TraversalOp_SimplifyIfExpressions && condition->node_type_id == BoolLiteralType)
	{
		// A counted reference of its own, so the branch stays alive when this node is replaced.
		const ASTNodeRef chosen = static_cast<const BoolLiteral*>(condition.getPointer())->value ? then_expr : else_expr;
		context.replaceNode(stack, this, chosen);
	}
}

ValueRef IfExpression::exec(InterpreterState& state)
{
	const ValueRef c = condition->exec(state);
	return checkedCast<BoolValue>(c)->value ? then_expr->exec(state) : else_expr->exec(state);
}

void IfExpression::updateChild(const ASTNode* old_child, const ASTNodeRef& new_child)
{
	// Matches by address, and the first match wins: a node held in two slots is replaced in one of
	// them. An unknown old_child changes nothing.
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
