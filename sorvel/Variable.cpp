#include "sorvel/Variable.h"

#include "sorvel/FunctionDefinition.h"
#include "sorvel/LetNodes.h"
#include "sorvel/NamedConstant.h"
#include "core/StringUtils.h"
#include <ostream>

namespace Sorvel
{

Variable::Variable(const std::string& name_, const SrcLocation& loc)
:	ASTNode(VariableASTNodeType, loc),
	name(name_),
	binding_type(Unbound),
	bound_function(nullptr),
	bound_let_node(nullptr),
	bound_named_constant(nullptr),
	arg_index(-1),
	let_var_index(-1)
{}

Variable::~Variable()
{
	for(FunctionDefinition* f : capturing_functions)
		f->free_variables.erase(this);
}

TypeRef Variable::type() const
{
	switch(binding_type)
	{
	case LetVariable:
		return bound_let_node ? bound_let_node->varType(let_var_index) : TypeRef();
	case ArgumentVariable:
		if(bound_function && arg_index >= 0 && arg_index < (int)bound_function->args.size())
			return bound_function->args[arg_index].type;
		return TypeRef();
	case GlobalFunctionVariable:
		return bound_function ? bound_function->type() : TypeRef();
	case NamedConstantVariable:
		return bound_named_constant ? bound_named_constant->type() : TypeRef();
	default:
		return TypeRef();
	}
}

bool Variable::isConstant() const
{
	if(binding_type == LetVariable && bound_let_node)
		return bound_let_node->isConstant();
	if(binding_type == NamedConstantVariable && bound_named_constant)
		return bound_named_constant->isConstant();
	return false;
}

ASTNodeRef Variable::clone(CloneMap& clone_map)
{
	Reference<Variable> copy = new Variable(name, location);
	copy->binding_type = binding_type;
	copy->bound_function = bound_function;
	copy->bound_let_node = bound_let_node;
	copy->bound_named_constant = bound_named_constant;
	copy->arg_index = arg_index;
	copy->let_var_index = let_var_index;
	copy->enclosing_lambdas = enclosing_lambdas;
	addToCloneMap(clone_map, this, copy);
	return copy;
}

static std::string hexAddress(const void* p)
{
	return StringUtils::toHexString((uint64_t)(uintptr_t)p);
}

void Variable::print(int depth, std::ostream& s) const
{
	printMargin(depth, s);
	s << "Var '" << name << "' (" << hexAddress(this) << "), free: " << (enclosing_lambdas.empty() ? "false" : "true") << ", ";
	switch(binding_type)
	{
	case LetVariable:
		s << "bound to let node: " << hexAddress(bound_let_node) << ", let_var_index=" << let_var_index << "\n";
		break;
	case ArgumentVariable:
		s << "bound to arg, function: " << hexAddress(bound_function) << " (" << (bound_function ? bound_function->sig.name : std::string()) << "), index=" << arg_index << "\n";
		break;
	case GlobalFunctionVariable:
		s << "bound to global function: " << hexAddress(bound_function) << " (" << (bound_function ? bound_function->sig.name : std::string()) << ")" << "\n";
		break;
	case NamedConstantVariable:
		s << "bound to named constant: " << hexAddress(bound_named_constant) << "\n";
		break;
	default:
		s << "unbound\n";
	}
}

} // namespace Sorvel
