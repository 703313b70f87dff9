#include "sorvel/FunctionDefinition.h"

#include "sorvel/Variable.h"
#include "core/StringUtils.h"
#include <ostream>

namespace Sorvel
{

static FunctionSignature makeSig(const std::string& name, const std::vector<FunctionArg>& args)
{
	std::vector<TypeRef> types;
	for(size_t i = 0; i < args.size(); ++i)
		types.push_back(args[i].type);
	return FunctionSignature(name, types);
}

FunctionDefinition::FunctionDefinition(const SrcLocation& loc, int order_num_, const std::string& name, const std::vector<FunctionArg>& args_,
	const ASTNodeRef& body_, const TypeRef& declared_return_type_, const BuiltInFunctionImplRef& built_in_func_impl_)
:	ASTNode(FunctionDefinitionType, loc),
	args(args_),
	body(body_),
	declared_return_type(declared_return_type_),
	sig(makeSig(name, args_)),
	built_in_func_impl(built_in_func_impl_),
	referenced_as_value(false),
	is_anon_func(false),
	num_uses(0),
	order_num(order_num_),
	noinline(false),
	opencl_noinline(false),
	llvm_reported_stack_size(-1)
{}

FunctionDefinition::~FunctionDefinition()
{
	for(Variable* v : free_variables)
		v->capturing_functions.erase(this);
}

TypeRef FunctionDefinition::returnType() const
{
	if(declared_return_type.nonNull())
		return declared_return_type;
	if(body.nonNull())
		return body->type();
	return TypeRef();
}

TypeRef FunctionDefinition::type() const
{
	const TypeRef ret = returnType();
	if(ret.isNull())
		return TypeRef();
	std::vector<TypeRef> arg_types;
	for(size_t i = 0; i < args.size(); ++i)
		arg_types.push_back(args[i].type);
	return new Function(arg_types, ret, true);
}

void FunctionDefinition::updateChild(const ASTNode* old_child, const ASTNodeRef& new_child)
{
	body = new_child;
}

ASTNodeRef FunctionDefinition::clone(CloneMap& clone_map)
{
	ASTNodeRef new_body;
	if(body.nonNull())
		new_body = body->clone(clone_map);
	FunctionDefinitionRef copy = new FunctionDefinition(location, order_num, sig.name, args, new_body, declared_return_type, built_in_func_impl);
	copy->noinline = noinline;
	copy->opencl_noinline = opencl_noinline;
	copy->captured_var_types = captured_var_types;
	copy->is_anon_func = is_anon_func;
	copy->referenced_as_value = referenced_as_value;
	addToCloneMap(clone_map, this, copy);
	return copy;
}

void FunctionDefinition::print(int depth, std::ostream& s) const
{
	printMargin(depth, s);
	const TypeRef ret = returnType();
	s << "FunctionDef (" << StringUtils::toHexString((uint64_t)(uintptr_t)this) << "): " << sig.toString() << " " <<
		(ret.nonNull() ? ret->toString() : std::string("[Unknown ret type]"));
	if(declared_return_type.nonNull())
		s << " (Declared ret type: " << declared_return_type->toString() << ")";
	s << "\n";
	if(built_in_func_impl.nonNull())
	{
		printMargin(depth + 1, s);
		s << "Built in Implementation.\n";
	}
	else if(body.nonNull())
		body->print(depth + 1, s);
	else
	{
		printMargin(depth + 1, s);
		s << "Null body.\n";
	}
}

std::string FunctionDefinition::toSourceString(int depth) const
{
	std::string s = is_anon_func ? "\\" : "def " + sig.name;
	if(isGenericFunction())
	{
		s += "<";
		for(size_t i = 0; i < generic_type_param_names.size(); ++i)
			s += (i > 0 ? ", " : "") + generic_type_param_names[i];
		s += ">";
	}
	s += "(";
	for(size_t i = 0; i < args.size(); ++i)
		s += (i > 0 ? ", " : "") + args[i].type->toString() + " " + args[i].name;
	s += ") ";
	if(noinline)
		s += "!noinline ";
	if(opencl_noinline)
		s += "!opencl_noinline ";
	if(declared_return_type.nonNull())
		s += declared_return_type->toString() + " ";
	s += ": ";
	if(body.nonNull())
		s += body->toSourceString(depth + 1);
	else if(built_in_func_impl.nonNull())
		s += " [Built-in]";
	else
		s += " [NULL BODY]";
	return s;
}

} // namespace Sorvel
