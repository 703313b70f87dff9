/*
 * Takes a named constant through the tree passes, where its value expression is visited first and
 * the constant's own step for the current operation follows. While that runs, the context and the
 * node stack both show the constant as the enclosing node. A separate order-number test decides
 * which function bodies may refer to a constant.
 */
#include "sorvel/NamedConstant.h"

#include "sorvel/BaseException.h"
#include "sorvel/ConstantFolding.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/TraversalContext.h"
#include <ostream>

namespace Sorvel
{

void NamedConstant::traverse(TraversalContext& context, std::vector<ASTNode*>& stack)
{
	context.current_named_constant = this;
	stack.push_back(this);
	value_expr->traverse(context, stack);
	switch(context.op)
	{
	case TraversalOp_CustomVisitor:
		context.visit(*this);
		break;
	case TraversalOp_TypeCoercion:
		// With "float x = 3" the literal becomes a float here; left as an int, its type would
		// differ from the declared one in the type check.
		if(declared_type.nonNull() && declared_type->type_id == Type::FloatType)
			replaceIntLiteralByFloat(value_expr, context);
		break;
	case TraversalOp_TypeCheck:
	{
		if(!value_expr->isConstant())
			throw ExceptionWithPosition("Named constant value was not constant. ", srcLocation());
		const TypeRef t = value_expr->type();
		if(t.isNull())
			throw ExceptionWithPosition("Failed to compute type for named constant. ", srcLocation());
		if(declared_type.nonNull() && declared_type->differsFrom(*t))
			throw ExceptionWithPosition("Type error for named constant '" + name + "': Computed return type '" + t->toString() +
				"' is not equal to the declared return type '" + declared_type->toString() + "'.", srcLocation());
		break;
	}
	case TraversalOp_ConstantFolding:
		foldable = foldInPlace(value_expr, context, stack);
		break;
	case TraversalOp_MarkUsedLets:
		// As a named function does: a let read only by another let's value stays.
		markLetsReachedFromLets(context, stack);
		break;
	}
	stack.pop_back();
	context.current_named_constant = nullptr;
}

void NamedConstant::updateChild(const ASTNode* old_child, const ASTNodeRef& new_child)
{
	// Matched by node identity, so a pointer that is not the current value changes nothing.
	if(value_expr.getPointer() == old_child)
		value_expr = new_child;
}

ASTNodeRef NamedConstant::clone(CloneMap& clone_map)
{
	ASTNodeRef v = value_expr->clone(clone_map);
	// The copy keeps order_num, so order tests give the same answer for it.
	ASTNodeRef copy = new NamedConstant(declared_type, name, v, location, order_num);
	addToCloneMap(clone_map, this, copy);
	return copy;
}

void NamedConstant::print(int depth, std::ostream& s) const
{
	printMargin(depth, s);
	s << "Named constant.  name='" << name << "'\n";
	printMargin(depth, s);
	value_expr->print(depth + 1, s);
}

std::string NamedConstant::toSourceString(int depth) const
{
	// The declared type is part of the meaning: "float x = 3" is not "x = 3".
	return (declared_type.nonNull() ? declared_type->toString() + " " : std::string()) + name + " = " + value_expr->toSourceString(depth);
}

bool isBeforeEnclosingFunctions(const std::vector<FunctionDefinition*>& func_def_stack, int order_num)
{
	if(order_num == -1)
		return true;
	// With functions numbered 5 and 3 on the stack, 4 passes the first but fails the second,
	// giving false. Equal numbers fail too; an empty stack gives true.
	for(const FunctionDefinition* def : func_def_stack)
		if(order_num >= def->order_num)
			return false;
	return true;
}

} // namespace Sorvel
