#pragma once

#include "sorvel/ASTNode.h"
#include "sorvel/BuiltInFunctionImpl.h"
#include "sorvel/ExternalFunction.h"
#include "sorvel/FunctionSignature.h"
#include <set>
#include <string>
#include <vector>

namespace Sorvel
{

class Variable;

// One formal parameter.
class FunctionArg
{
public:
	FunctionArg() : ref_count(0) {}
	FunctionArg(const TypeRef& type_, const std::string& name_) : type(type_), name(name_), ref_count(0) {}

	TypeRef type;
	std::string name;
	int ref_count; // uses of the argument in the body
};

// A named, anonymous or built-in function.
class FunctionDefinition : public ASTNode
{
public:
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) override;
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) override;
	virtual uint64_t getSubtreeCodeComplexity() const override;
	FunctionDefinition(const SrcLocation& loc, int order_num_, const std::string& name, const std::vector<FunctionArg>& args_,
		const ASTNodeRef& body_, const TypeRef& declared_return_type_, const BuiltInFunctionImplRef& built_in_func_impl_);
	virtual ~FunctionDefinition();

	// A function value of this definition with its captured values.
	virtual ValueRef exec(InterpreterState& state) override;
	virtual TypeRef type() const override;
	virtual void traverse(TraversalContext& context, std::vector<ASTNode*>& stack) override;
	virtual void updateChild(const ASTNode* old_child, const ASTNodeRef& new_child) override;
	virtual ASTNodeRef clone(CloneMap& clone_map) override;
	virtual void print(int depth, std::ostream& s) const override;
	virtual std::string toSourceString(int depth) const override;
	virtual std::string emitOpenCLC(EmitOpenCLCodeParams& params) const override;
	virtual bool isConstant() const override { return true; }

	// Runs the definition for a call whose arguments (and, for a closure, captured values)
	// the caller has pushed.
	ValueRef invoke(InterpreterState& state);

	// The declared return type, else the body's type.
	TypeRef returnType() const;
	bool isGenericFunction() const { return !generic_type_param_names.empty(); }

	// The variables whose values this anonymous function captures, in the order of their
	// values everywhere: free_variables by source position, each variable once.
	std::vector<Variable*> getCapturedVars() const;
	// The position of v (or of a variable equivalent to it) in getCapturedVars(); 0 when absent.
	int getCapturedVariableIndex(const Variable* v) const;
	// The structure holding the captured variables of an anonymous function, fields
	// captured_var_0, captured_var_1, ... in getCapturedVars() order; built anew each call.
	TypeRef getCapturedVariablesStructType() const;

	std::vector<FunctionArg> args;
	ASTNodeRef body;
	TypeRef declared_return_type;
	std::vector<std::string> generic_type_param_names;
	FunctionSignature sig;
	BuiltInFunctionImplRef built_in_func_impl;
	ExternalFunctionRef external_function; // the native function this definition stands for
	bool referenced_as_value;
	bool is_anon_func;
	int num_uses;
	int order_num;
	bool noinline;
	bool opencl_noinline;
	int64_t llvm_reported_stack_size;
	std::set<Variable*> free_variables; // not owned; kept in step with Variable::capturing_functions
	std::set<TypeRef> captured_var_types; // by address
};

typedef Reference<FunctionDefinition> FunctionDefinitionRef;

// One OpenCL C parameter declaration; structures and tuples are passed as const pointers.
std::string makeOpenCLCArgDecl(const EmitOpenCLCodeParams& params, const TypeRef& type, const std::string& name);

} // namespace Sorvel
