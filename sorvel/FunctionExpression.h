#pragma once

#include "sorvel/ASTNode.h"
#include <string>
#include <vector>

namespace Sorvel
{

class ExternalFunction;
class FunctionDefinition;
class Linker;
class IterateBuiltInFunc;

// Whether a callee name denotes a value (an enclosing function-typed argument, a visible
// let, or a named constant that may be referred to here) rather than a top-level function.
bool isVariableInScope(const std::string& name, const TraversalContext& context, const std::vector<ASTNode*>& stack);

// A call: by name (static_function_name), or of the function value that get_func_expr
// yields. Field accesses, subscripts and operators on structures are calls too.
class FunctionExpression : public ASTNode
{
public:
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) override;
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) override;
	virtual uint64_t getSubtreeCodeComplexity() const override;
	explicit FunctionExpression(const SrcLocation& loc);
	FunctionExpression(const SrcLocation& loc, const std::string& func_name, const ASTNodeRef& arg0);
	FunctionExpression(const SrcLocation& loc, const std::string& func_name, const ASTNodeRef& arg0, const ASTNodeRef& arg1);

	// Evaluates the call: arguments pushed in a new frame, then the callee invoked. Externals
	// of the six scalar float/double signatures run natively, others through their
	// interpreter bodies; deeper than MAX_INTERPRETER_CALL_DEPTH calls fail.
	virtual ValueRef exec(InterpreterState& state) override;
	virtual TypeRef type() const override;
	virtual void traverse(TraversalContext& context, std::vector<ASTNode*>& stack) override;
	virtual void updateChild(const ASTNode* old_child, const ASTNodeRef& new_child) override;
	virtual ASTNodeRef clone(CloneMap& clone_map) override;
	virtual void print(int depth, std::ostream& s) const override;
	virtual std::string toSourceString(int depth) const override;
	virtual std::string emitOpenCLC(EmitOpenCLCodeParams& params) const override;
	virtual bool isConstant() const override;
	virtual bool provenDefined() const override;

	// Resolves a call by name through the linker, widening integer literal arguments to
	// double or float when no definition takes them as they are.
	void tryBind(Linker& linker, TraversalContext& context);

	// The definition the call reaches: the static target, an anonymous function written as
	// the callee (written_in_place set), or the function a callee variable names, followed
	// through lets; null when it is known only at run time.
	FunctionDefinition* calledDefinition(bool& written_in_place) const;
	// The inlining pass: replaces this call, at the top of stack, by a copy of the callee's
	// body with the arguments in place of the parameters, when the callee qualifies.
	void tryInline(TraversalContext& context, std::vector<ASTNode*>& stack);

	void fixTupleIndex(FunctionDefinition& target);
	void fixShuffleMask(FunctionDefinition& target);
	// fold and map: the function their first argument evaluates to, for the bounds and
	// fold's in-place update.
	void fixSpecialisedFunction(FunctionDefinition& target);
	std::string emitIterateOpenCLC(EmitOpenCLCodeParams& params, const IterateBuiltInFunc& impl, const FunctionDefinition& func) const;
	// A makeVArray call whose count is constant: true and the count.
	bool constantMakeVArrayCount(int64_t& count_out) const;
	// Bounds-proof pass: elem, update and toInt32 proven defined where they stand; throws
	// ExceptionWithPosition at the call otherwise. stack ends with this call.
	void proveDefined(const std::vector<ASTNode*>& stack);
	bool indexProvenBelow(const std::vector<ASTNode*>& stack, const ASTNode& index, uint64_t length, const std::string& constant_suffix) const;
	ValueRef execExternal(InterpreterState& state, const FunctionDefinition& target, const ExternalFunction& ext);
	// The OpenCL C text of one argument of a general call; aggregates computed by an
	// expression get a temporary so that their address can be passed.
	std::string emitOpenCLCForFunctionArg(EmitOpenCLCodeParams& params, const ASTNode& arg, const FunctionDefinition& target,
		const std::string& param_name) const;

	ASTNodeRef get_func_expr;
	std::vector<ASTNodeRef> argument_expressions;
	std::string static_function_name;
	FunctionDefinition* static_target_function; // not owned
	bool proven_defined;
};

class FunctionSignature;

// True when the definition's name is one of OpenCL C's own maths or geometric functions and
// every parameter is float, double, int or a vector: calls then use the plain name.
bool isOpenCLBuiltInFunction(const FunctionDefinition& def);

// The signature text with every character other than an ASCII letter, digit or '_'
// replaced by '_': f(float, int) -> f_float__int_.
std::string makeOpenCLFunctionName(const FunctionSignature& sig);

} // namespace Sorvel
