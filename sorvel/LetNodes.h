#pragma once

#include "sorvel/ASTNode.h"
#include <string>
#include <unordered_set>
#include <vector>

namespace Sorvel
{

// One name bound by a let clause, with its written type, if any.
class LetVar
{
public:
	LetVar() {}
	LetVar(const std::string& name_, const TypeRef& declared_type_) : name(name_), declared_type(declared_type_) {}

	std::string name;
	TypeRef declared_type;
};

// One let clause: a name (or several, destructuring a tuple) = expression.
class LetASTNode : public ASTNode
{
public:
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) override;
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) override;
	virtual uint64_t getSubtreeCodeComplexity() const override;
	LetASTNode(const std::vector<LetVar>& vars_, const ASTNodeRef& expr_, const SrcLocation& loc)
	:	ASTNode(LetType, loc), expr(expr_), vars(vars_), traced(false) {}

	// The value; traced on the first evaluation when the state traces.
	virtual ValueRef exec(InterpreterState& state) override;
	virtual TypeRef type() const override { return expr->type(); }
	virtual void traverse(TraversalContext& context, std::vector<ASTNode*>& stack) override;
	virtual void updateChild(const ASTNode* old_child, const ASTNodeRef& new_child) override;
	virtual ASTNodeRef clone(CloneMap& clone_map) override;
	virtual void print(int depth, std::ostream& s) const override;
	virtual std::string toSourceString(int depth) const override;
	virtual std::string emitOpenCLC(EmitOpenCLCodeParams& params) const override;
	virtual bool isConstant() const override { return expr->isConstant(); }

	// The type of name number var_index: the let's type for a single name, else the
	// matching tuple element; null when unknown.
	TypeRef varType(int var_index) const;
	// Throws the positioned type-check error of the declared types, if any.
	void checkTypes() const;

	ASTNodeRef expr;
	std::vector<LetVar> vars;
	bool traced;
};

typedef Reference<LetASTNode> LetASTNodeRef;

// let <clauses> in <body>
class LetBlock : public ASTNode
{
public:
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) override;
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) override;
	virtual uint64_t getSubtreeCodeComplexity() const override;
	LetBlock(const ASTNodeRef& body_, const std::vector<LetASTNodeRef>& lets_, const SrcLocation& loc)
	:	ASTNode(LetBlockType, loc), lets(lets_), body(body_) {}

	// The body's value; lets are evaluated by the variables that read them.
	virtual ValueRef exec(InterpreterState& state) override { return body->exec(state); }
	virtual TypeRef type() const override { return body->type(); }
	virtual void traverse(TraversalContext& context, std::vector<ASTNode*>& stack) override;
	virtual void updateChild(const ASTNode* old_child, const ASTNodeRef& new_child) override;
	virtual ASTNodeRef clone(CloneMap& clone_map) override;
	virtual void print(int depth, std::ostream& s) const override;
	virtual std::string toSourceString(int depth) const override;
	virtual std::string emitOpenCLC(EmitOpenCLCodeParams& params) const override;
	virtual bool isConstant() const override { return body->isConstant(); }

	std::vector<LetASTNodeRef> lets;
	ASTNodeRef body;
};

// A name made from name ("name_0" ... "name_9", then "name_<n>" upwards from the number of
// used names) that is not in used_names; does not add it. Throws BaseException after 110
// candidates.
std::string findNewName(const std::string& name, const std::unordered_set<std::string>& used_names);

} // namespace Sorvel
