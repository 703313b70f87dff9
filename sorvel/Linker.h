#pragma once

#include "sorvel/ExternalFunction.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/FunctionSignature.h"
#include "sorvel/NamedConstant.h"
#include <map>
#include <string>
#include <vector>

namespace Sorvel
{

// The registry of a program's top-level function definitions, named constants and
// external functions, keyed by signature. One per virtual machine.
class Linker
{
public:
	Linker(bool try_coerce_int_to_double_first, bool real_is_double, bool opencl_target);
	~Linker();

	// Registers one definition. Throws ExceptionWithPosition, at the definition already
	// registered, when the signature is taken; the linker is then unchanged.
	void addFunction(const FunctionDefinitionRef& def);
	// Registers the function definitions and named constants among a parsed buffer's
	// top-level items, in order; other nodes are ignored.
	void addTopLevelDefs(const std::vector<ASTNodeRef>& defs);
	// Makes and registers one definition (arguments arg_0, arg_1, ...) per external function.
	void addExternalFunctions(const std::vector<ExternalFunctionRef>& funcs);

	// The definition registered under exactly sig, or null.
	FunctionDefinitionRef findMatchingFunction(const FunctionSignature& sig) const;

	// The definition a call of sig made at call_src_location may use: the exact entry, a
	// built-in, or a new instance of a generic function. effective_callsite_order_num -1
	// admits any registered definition (and no generic one). Throws ExceptionWithPosition.
	FunctionDefinitionRef findMatchingFunction(const FunctionSignature& sig, const SrcLocation& call_src_location, int effective_callsite_order_num);

	// Replaces func_defs_out with the definitions of the name; leaves it unchanged for an
	// unknown name.
	void getFunctionsWithName(const std::string& name, std::vector<FunctionDefinitionRef>& func_defs_out) const;
	// The first definition added under the name, or null.
	FunctionDefinitionRef getFirstFunctionWithName(const std::string& name) const;

	// A copy of the generic definition with its type parameters replaced by
	// type_mapping[generic_index], bound at once.
	FunctionDefinitionRef makeConcreteFunction(const FunctionDefinitionRef& generic_func, const std::vector<TypeRef>& type_mapping);

	std::vector<ASTNodeRef> top_level_defs; // every definition added and every named constant, in order
	std::map<std::string, NamedConstantRef> named_constant_map;
	std::map<std::string, std::vector<FunctionDefinitionRef> > name_to_functions_map;
	std::map<FunctionSignature, FunctionDefinitionRef> sig_to_function_map;
	std::vector<FunctionDefinitionRef> anon_functions_to_codegen;
	std::vector<FunctionDefinitionRef> shuffle_functions;
	std::vector<FunctionDefinitionRef> tuple_elem_functions;
	bool try_coerce_int_to_double_first;
	bool real_is_double;
	bool opencl_target;

private:
	// The built-in catalogue, run when no definition is registered under exactly sig:
	// makes and keeps the definition of the built-in sig names, or gives null. Throws
	// ExceptionWithPosition at the call for a built-in called with unfit types.
	FunctionDefinitionRef makeBuiltInDefinition(const FunctionSignature& sig, const SrcLocation& call_src_location);
	FunctionDefinitionRef cacheBuiltIn(const FunctionSignature& sig, const std::vector<FunctionArg>& args, const TypeRef& return_type,
		const BuiltInFunctionImplRef& impl);
};

} // namespace Sorvel
