#include "sorvel/LetNodes.h"

#include "sorvel/BaseException.h"
#include "sorvel/ConstantFolding.h"
#include "sorvel/Interpreter.h"
#include "sorvel/LiteralNodes.h"
#include "sorvel/TraversalContext.h"
#include "core/StringUtils.h"
#include <ostream>

namespace Sorvel
{

static std::string typeText(const TypeRef& t) { return t.isNull() ? std::string("[Unknown]") : t->toString(); }

void LetASTNode::traverse(TraversalContext& context, std::vector<ASTNode*>& stack)
{
	stack.push_back(this);
	expr->traverse(context, stack);
	switch(context.op)
	{
	case TraversalOp_CustomVisitor:
		context.visit(*this);
		break;
	case TraversalOp_TypeCoercion:
		for(const LetVar& v : vars)
			if(v.declared_type.nonNull())
			{
				if(v.declared_type->type_id == Type::FloatType)
					replaceIntLiteralByFloat(expr, context);
				if(v.declared_type->type_id == Type::DoubleType && expr->node_type_id == IntLiteralType)
				{
					// Any integer, rounded to the nearest double.
					const IntLiteral* lit = expr.downcastToPtr<IntLiteral>();
					expr = new DoubleLiteral((double)lit->value, lit->location);
					context.changed = true;
				}
			}
		break;
	case TraversalOp_TypeCheck:
		checkTypes();
		break;
	case TraversalOp_ConstantFolding:
		foldable = foldInPlace(expr, context, stack);
		break;
	case TraversalOp_CollectNames:
		if(context.name_set)
			for(const LetVar& v : vars)
				context.name_set->insert(v.name);
		break;
	}
	stack.pop_back();
}

void LetASTNode::checkTypes() const
{
	const TypeRef t = expr->type();
	if(vars.size() == 1)
	{
		if(vars[0].declared_type.nonNull() && (t.isNull() || typesDiffer(*t, *vars[0].declared_type)))
			throw ExceptionWithPosition("Type error for let '" + vars[0].name + "': Computed return type '" + typeText(t) +
				"' is not equal to the declared return type '" + vars[0].declared_type->toString() + "'.", srcLocation());
		return;
	}

	if(t.isNull() || t->type_id != Type::TupleTypeType)
		throw ExceptionWithPosition("Type error for let with destructuring assignment.  Value expression must have tuple type.", srcLocation());
	const TupleType& tuple = static_cast<const TupleType&>(*t);
	if(tuple.component_types.size() != vars.size())
		throw ExceptionWithPosition("Number of let vars must equal num elements in tuple.", srcLocation());
	for(size_t i = 0; i < vars.size(); ++i)
		if(vars[i].declared_type.nonNull() && typesDiffer(*tuple.component_types[i], *vars[i].declared_type))
			throw ExceptionWithPosition("Type error for let '" + vars[i].name + "': Computed return type '" + tuple.component_types[i]->toString() +
				"' is not equal to the declared return type '" + vars[i].declared_type->toString() + "'.", srcLocation());
}

ValueRef LetASTNode::exec(InterpreterState& state)
{
	ValueRef v = expr->exec(state);
	if(state.trace && state.trace_stream && !traced)
	{
		*state.trace_stream << state.indent() << "    " << (vars.empty() ? std::string() : vars[0].name) << " = " << v->toString() << std::endl;
		traced = true;
	}
	return v;
}

void LetASTNode::updateChild(const ASTNode* old_child, const ASTNodeRef& new_child)
{
	if(expr.getPointer() == old_child)
		expr = new_child;
}

ASTNodeRef LetASTNode::clone(CloneMap& clone_map)
{
	ASTNodeRef e = expr->clone(clone_map);
	ASTNodeRef copy = new LetASTNode(vars, e, location);
	addToCloneMap(clone_map, this, copy);
	return copy;
}

void LetASTNode::print(int depth, std::ostream& s) const
{
	printMargin(depth, s);
	s << "Let node (" << StringUtils::toHexString((uint64_t)(uintptr_t)this) << "), var_name = '" << (vars.empty() ? std::string() : vars[0].name) << "'\n";
	expr->print(depth + 1, s);
}

std::string LetASTNode::toSourceString(int depth) const
{
	std::string s;
	for(size_t i = 0; i < vars.size(); ++i)
	{
		if(i > 0)
			s += ", ";
		// The declared type is part of the meaning: "float x = 3" is not "x = 3".
		if(vars[i].declared_type.nonNull())
			s += vars[i].declared_type->toString() + " ";
		s += vars[i].name;
	}
	return s + " = " + expr->toSourceString(depth);
}

TypeRef LetASTNode::varType(int var_index) const
{
	const TypeRef t = type();
	if(vars.size() == 1)
		return t;
	if(t.isNull() || t->type_id != Type::TupleTypeType)
		return TypeRef();
	const TupleType* tuple = static_cast<const TupleType*>(t.getPointer());
	if(var_index < 0 || var_index >= (int)tuple->component_types.size())
		return TypeRef();
	return tuple->component_types[var_index];
}

//------------------------------------------------------------------------------------
std::string findNewName(const std::string& name, const std::unordered_set<std::string>& used_names)
{
	for(int i = 0; i < 10; ++i)
	{
		const std::string candidate = name + "_" + StringUtils::toString((int64_t)i);
		if(used_names.count(candidate) == 0)
			return candidate;
	}
	for(size_t j = 0; j < 100; ++j)
	{
		const std::string candidate = name + "_" + StringUtils::toString((uint64_t)(used_names.size() + j));
		if(used_names.count(candidate) == 0)
			return candidate;
	}
	throw BaseException("Failed to find new name in a reasonable time.");
}

void LetBlock::traverse(TraversalContext& context, std::vector<ASTNode*>& stack)
{
	stack.push_back(this);

	if(context.op == TraversalOp_MarkUsedLets)
	{
		// Lets are reached through the variables that read them.
		body->traverse(context, stack);
		stack.pop_back();
		return;
	}

	if(context.op == TraversalOp_RemoveDeadLets)
	{
		std::vector<LetASTNodeRef> kept;
		for(const LetASTNodeRef& let : lets)
			if(context.reachable.count(let.getPointer()))
				kept.push_back(let);
		if(kept.size() != lets.size())
		{
			lets.swap(kept);
			context.changed = true;
		}
	}
	else if(context.op == TraversalOp_SubstituteArgs && context.name_set)
	{
		// Lets of an inlined body must not hide names in use where the body lands; the
		// variables bound to a renamed let pick the new name up in this pass.
		for(const LetASTNodeRef& let : lets)
			for(size_t i = 0; i < let->vars.size(); ++i)
				if(context.name_set->count(let->vars[i].name))
				{
					const std::string new_name = findNewName(let->vars[i].name, *context.name_set);
					context.name_set->insert(new_name);
					let->vars[i].name = new_name;
					context.let_rename_map[std::make_pair((const ASTNode*)let.getPointer(), (int)i)] = new_name;
				}
	}

	for(size_t i = 0; i < lets.size(); ++i)
	{
		LetASTNodeRef let = lets[i]; // held: a pass may rewrite the list
		let->traverse(context, stack);
	}
	body->traverse(context, stack);

	if(context.op == TraversalOp_ConstantFolding)
	{
		// Every step is taken, also after one has failed.
		bool all_folded = foldInPlace(body, context, stack);
		for(size_t i = 0; i < lets.size(); ++i)
			all_folded = foldInPlace(lets[i]->expr, context, stack) && all_folded;
		foldable = all_folded;
	}
	stack.pop_back();

	if(context.op == TraversalOp_RemoveDeadLets && lets.empty())
		context.replaceNode(stack, this, body);
}

void LetBlock::updateChild(const ASTNode* old_child, const ASTNodeRef& new_child)
{
	if(body.getPointer() == old_child)
		body = new_child;
}

ASTNodeRef LetBlock::clone(CloneMap& clone_map)
{
	std::vector<LetASTNodeRef> new_lets;
	for(size_t i = 0; i < lets.size(); ++i)
		new_lets.push_back(lets[i]->clone(clone_map).downcast<LetASTNode>());
	ASTNodeRef new_body = body->clone(clone_map);
	ASTNodeRef copy = new LetBlock(new_body, new_lets, location);
	addToCloneMap(clone_map, this, copy);
	return copy;
}

void LetBlock::print(int depth, std::ostream& s) const
{
	printMargin(depth, s);
	s << "Let Block.  (" << StringUtils::toHexString((uint64_t)(uintptr_t)this) << ") lets:\n";
	for(size_t i = 0; i < lets.size(); ++i)
		lets[i]->print(depth + 1, s);
	printMargin(depth, s);
	s << "in:\n";
	body->print(depth + 1, s);
}

std::string LetBlock::toSourceString(int depth) const
{
	const std::string tabs(depth, '\t');
	std::string s = "\n" + tabs + "let\n";
	for(size_t i = 0; i < lets.size(); ++i)
		s += tabs + "\t" + lets[i]->toSourceString(depth + 1) + "\n";
	s += tabs + "in\n";
	s += tabs + "\t" + body->toSourceString(depth + 1);
	return s;
}

} // namespace Sorvel
