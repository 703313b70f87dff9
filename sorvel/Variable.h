#pragma once

#include "sorvel/ASTNode.h"
#include <set>
#include <string>
#include <vector>

namespace Sorvel
{

class FunctionDefinition;
class LetASTNode;
class NamedConstant;

// A name used as a value. Binding (done by the back end's passes) points it at a let
// variable, a function argument, a top-level function or a named constant.
class Variable : public ASTNode
{
public:
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) override;
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) override;
	virtual uint64_t getSubtreeCodeComplexity() const override;
	enum BindingType
	{
		Unbound = 0,
		LetVariable = 1,
		ArgumentVariable = 2,
		GlobalFunctionVariable = 3,
		NamedConstantVariable = 4
	};

	Variable(const std::string& name_, const SrcLocation& loc);
	virtual ~Variable();

	virtual ValueRef exec(InterpreterState& state) override;
	virtual TypeRef type() const override;
	virtual void traverse(TraversalContext& context, std::vector<ASTNode*>& stack) override;
	virtual ASTNodeRef clone(CloneMap& clone_map) override;
	virtual void print(int depth, std::ostream& s) const override;
	virtual std::string toSourceString(int depth) const override { return name; }
	virtual std::string emitOpenCLC(EmitOpenCLCodeParams& params) const override;
	virtual bool isConstant() const override;

	// The bind pass: an enclosing argument or let, else the one top-level function of the
	// name, else a named constant. Throws ExceptionWithPosition when nothing fits.
	void bind(TraversalContext& context, std::vector<ASTNode*>& stack);
	// The argument-substitution pass of inlining (see Variable.cpp).
	void substituteArgument(TraversalContext& context, std::vector<ASTNode*>& stack);

	std::string name;
	int binding_type;
	FunctionDefinition* bound_function; // not owned
	LetASTNode* bound_let_node; // not owned
	NamedConstant* bound_named_constant; // not owned
	int arg_index;
	int let_var_index;
	std::vector<FunctionDefinition*> enclosing_lambdas; // outermost first
	std::set<FunctionDefinition*> capturing_functions; // kept in step with their free_variables
};

// The value of name let_var_index of let_node (the let evaluated again).
ValueRef letVariableValue(LetASTNode& let_node, int let_var_index, InterpreterState& state);

// Argument arg_index of the innermost active call; "out of bounds" (at the node) when
// there is none.
ValueRef argumentValue(const InterpreterState& state, int arg_index, const ASTNode& at);

// True when a and b are variables bound to the same argument of the same function, or to
// the same name of the same let.
bool isSameVariable(const ASTNodeRef& a, const ASTNodeRef& b);

} // namespace Sorvel
