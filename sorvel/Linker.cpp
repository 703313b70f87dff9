#include "sorvel/Linker.h"

#include "sorvel/BaseException.h"
#include "sorvel/TraversalContext.h"
#include "core/StringUtils.h"

namespace Sorvel
{

Linker::Linker(bool try_coerce_int_to_double_first_, bool real_is_double_, bool opencl_target_)
:	try_coerce_int_to_double_first(try_coerce_int_to_double_first_),
	real_is_double(real_is_double_),
	opencl_target(opencl_target_)
{}

Linker::~Linker() {}

void Linker::addFunction(const FunctionDefinitionRef& def)
{
	const auto existing = sig_to_function_map.find(def->sig);
	if(existing != sig_to_function_map.end())
		throw ExceptionWithPosition("Function " + def->sig.toString() + " already defined: " + errorContext(*def) + "\nalready defined here: ",
			existing->second->srcLocation());

	name_to_functions_map[def->sig.name].push_back(def);
	sig_to_function_map.emplace(def->sig, def);
	top_level_defs.push_back(def);
}

void Linker::addTopLevelDefs(const std::vector<ASTNodeRef>& defs)
{
	for(const ASTNodeRef& def : defs)
	{
		if(def->node_type_id == ASTNode::FunctionDefinitionType)
			addFunction(def.downcast<FunctionDefinition>());
		else if(def->node_type_id == ASTNode::NamedConstantType)
		{
			NamedConstantRef constant = def.downcast<NamedConstant>();
			const auto existing = named_constant_map.find(constant->name);
			if(existing != named_constant_map.end())
				throw ExceptionWithPosition("Named constant with name '" + constant->name + "' already defined." + errorContext(*constant) + "\nalready defined here: ",
					existing->second->srcLocation());
			named_constant_map[constant->name] = constant;
			top_level_defs.push_back(def);
		}
	}
}

void Linker::addExternalFunctions(const std::vector<ExternalFunctionRef>& funcs)
{
	for(const ExternalFunctionRef& f : funcs)
	{
		std::vector<FunctionArg> args;
		for(size_t i = 0; i < f->sig.param_types.size(); ++i)
			args.push_back(FunctionArg(f->sig.param_types[i], "arg_" + StringUtils::toString((uint64_t)i)));

		FunctionDefinitionRef def = new FunctionDefinition(SrcLocation::invalidLocation(), -1, f->sig.name, args, ASTNodeRef(), f->return_type, BuiltInFunctionImplRef());
		def->external_function = f;
		addFunction(def);
	}
}

FunctionDefinitionRef Linker::findMatchingFunction(const FunctionSignature& sig) const
{
	const auto it = sig_to_function_map.find(sig);
	return it == sig_to_function_map.end() ? FunctionDefinitionRef() : it->second;
}

FunctionDefinitionRef Linker::findMatchingFunction(const FunctionSignature& sig, const SrcLocation& call_src_location, int effective_callsite_order_num)
{
	const int n = effective_callsite_order_num;

	const auto exact = sig_to_function_map.find(sig);
	if(exact != sig_to_function_map.end())
	{
		const FunctionDefinitionRef& def = exact->second;
		if(def->order_num < n || n == -1)
			return def;
		throw ExceptionWithPosition("Tried to refer to a function defined later: " + sig.toString() + errorContext(call_src_location) +
			"\ntried to call function defined later: ", def->srcLocation());
	}

	// Built-ins are looked for before generic functions, so that a program's generic
	// function never hides a built-in of the same name and matching types.
	FunctionDefinitionRef built_in = findBuiltInFunction(sig, call_src_location);
	if(built_in.nonNull())
		return built_in;

	const auto named = name_to_functions_map.find(sig.name);
	if(named == name_to_functions_map.end())
		return FunctionDefinitionRef();

	// Copied: instantiating registers further definitions under the name.
	const std::vector<FunctionDefinitionRef> candidates = named->second;
	for(const FunctionDefinitionRef& candidate : candidates)
	{
		// With n = -1 no generic function qualifies.
		if(!(candidate->order_num < n) || !candidate->isGenericFunction() || candidate->args.size() != sig.param_types.size())
			continue;

		std::vector<TypeRef> type_mapping(candidate->generic_type_param_names.size());
		bool matched = true;
		for(size_t i = 0; i < sig.param_types.size() && matched; ++i)
			matched = candidate->args[i].type->matchTypes(*sig.param_types[i], type_mapping);
		for(size_t i = 0; i < type_mapping.size() && matched; ++i)
			matched = type_mapping[i].nonNull();
		if(!matched)
			continue;

		FunctionDefinitionRef instance = makeConcreteFunction(candidate, type_mapping);
		addFunction(instance);
		return instance;
	}
	return FunctionDefinitionRef();
}

FunctionDefinitionRef Linker::findBuiltInFunction(const FunctionSignature& /*sig*/, const SrcLocation& /*call_src_location*/)
{
	return FunctionDefinitionRef();
}

void Linker::getFunctionsWithName(const std::string& name, std::vector<FunctionDefinitionRef>& func_defs_out) const
{
	const auto it = name_to_functions_map.find(name);
	if(it != name_to_functions_map.end())
		func_defs_out = it->second;
}

FunctionDefinitionRef Linker::getFirstFunctionWithName(const std::string& name) const
{
	const auto it = name_to_functions_map.find(name);
	if(it == name_to_functions_map.end() || it->second.empty())
		return FunctionDefinitionRef();
	return it->second.front();
}

// The concrete type for t: the mapping's entry for a type parameter, else t itself.
static TypeRef concreteType(const TypeRef& t, const std::vector<TypeRef>& type_mapping)
{
	if(t.nonNull() && t->type_id == Type::GenericTypeType)
	{
		const int index = static_cast<const GenericType*>(t.getPointer())->generic_index;
		if(index >= 0 && index < (int)type_mapping.size())
			return type_mapping[index];
	}
	return t;
}

FunctionDefinitionRef Linker::makeConcreteFunction(const FunctionDefinitionRef& generic_func, const std::vector<TypeRef>& type_mapping)
{
	std::vector<FunctionArg> args;
	for(const FunctionArg& arg : generic_func->args)
		args.push_back(FunctionArg(concreteType(arg.type, type_mapping), arg.name));

	ASTNodeRef body;
	if(generic_func->body.nonNull())
	{
		CloneMap clone_map;
		body = generic_func->body->clone(clone_map);
	}

	FunctionDefinitionRef instance = new FunctionDefinition(generic_func->location, generic_func->order_num, generic_func->sig.name, args, body,
		concreteType(generic_func->declared_return_type, type_mapping), BuiltInFunctionImplRef());

	if(body.nonNull())
	{
		TraversalContext context(this, TraversalOp_Bind);
		context.function_stack.push_back(instance.getPointer());
		std::vector<ASTNode*> stack;
		instance->traverse(context, stack);
	}
	return instance;
}

} // namespace Sorvel
