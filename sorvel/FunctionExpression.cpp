#include "sorvel/FunctionExpression.h"

#include "sorvel/BaseException.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/Variable.h"
#include <ostream>

namespace Sorvel
{

FunctionExpression::FunctionExpression(const SrcLocation& loc)
:	ASTNode(FunctionExpressionType, loc), static_target_function(nullptr), proven_defined(false)
{}

FunctionExpression::FunctionExpression(const SrcLocation& loc, const std::string& func_name, const ASTNodeRef& arg0)
:	ASTNode(FunctionExpressionType, loc), static_function_name(func_name), static_target_function(nullptr), proven_defined(false)
{
	argument_expressions.push_back(arg0);
}

FunctionExpression::FunctionExpression(const SrcLocation& loc, const std::string& func_name, const ASTNodeRef& arg0, const ASTNodeRef& arg1)
:	ASTNode(FunctionExpressionType, loc), static_function_name(func_name), static_target_function(nullptr), proven_defined(false)
{
	argument_expressions.push_back(arg0);
	argument_expressions.push_back(arg1);
}

TypeRef FunctionExpression::type() const
{
	if(static_target_function)
		return static_target_function->returnType();
	if(get_func_expr.nonNull())
	{
		const TypeRef t = get_func_expr->type();
		if(t.isNull())
			return TypeRef();
		if(t->type_id != Type::FunctionType)
			throw ExceptionWithPosition("expression does not have function type.", srcLocation());
		return static_cast<const Function*>(t.getPointer())->return_type;
	}
	return TypeRef();
}

void FunctionExpression::updateChild(const ASTNode* old_child, const ASTNodeRef& new_child)
{
	if(get_func_expr.nonNull() && get_func_expr.getPointer() == old_child)
	{
		get_func_expr = new_child;
		return;
	}
	for(size_t i = 0; i < argument_expressions.size(); ++i)
		if(argument_expressions[i].getPointer() == old_child)
		{
			argument_expressions[i] = new_child;
			return;
		}
}

ASTNodeRef FunctionExpression::clone(CloneMap& clone_map)
{
	Reference<FunctionExpression> copy = new FunctionExpression(location);
	if(get_func_expr.nonNull())
		copy->get_func_expr = get_func_expr->clone(clone_map);
	for(size_t i = 0; i < argument_expressions.size(); ++i)
		copy->argument_expressions.push_back(argument_expressions[i]->clone(clone_map));
	copy->static_function_name = static_function_name;
	copy->static_target_function = static_target_function;
	addToCloneMap(clone_map, this, copy);
	return copy;
}

void FunctionExpression::print(int depth, std::ostream& s) const
{
	printMargin(depth, s);
	s << "FunctionExpr, ";
	if(!static_function_name.empty())
		s << "static_function_name: " << static_function_name;
	if(get_func_expr.nonNull())
	{
		s << "get_func_expr: \n";
		get_func_expr->print(depth + 1, s);
	}
	if(static_target_function)
		s << "; target: " << static_target_function->sig.toString() << "\n";
	for(size_t i = 0; i < argument_expressions.size(); ++i)
		argument_expressions[i]->print(depth + 1, s);
}

std::string FunctionExpression::toSourceString(int depth) const
{
	std::string s;
	if(!static_function_name.empty())
		s = static_function_name;
	else if(get_func_expr.nonNull())
	{
		if(get_func_expr->node_type_id == VariableASTNodeType)
			s = static_cast<const Variable*>(get_func_expr.getPointer())->name;
		else
			s = "(" + get_func_expr->toSourceString(depth) + ")";
	}
	s += "(";
	for(size_t i = 0; i < argument_expressions.size(); ++i)
	{
		if(i > 0)
			s += ", ";
		s += argument_expressions[i]->toSourceString(depth);
	}
	return s + ")";
}

bool FunctionExpression::isConstant() const
{
	if(!static_target_function)
		return false;
	for(size_t i = 0; i < argument_expressions.size(); ++i)
		if(!argument_expressions[i]->isConstant())
			return false;
	return true;
}

} // namespace Sorvel
