/*
 * Gives a signature its printed form and an ordering by name, then parameter count, then parameter
 * types from left to right.
 */
#include "sorvel/FunctionSignature.h"

namespace Sorvel
{

std::string FunctionSignature::toString() const
{
	std::string s = name + "(";
	for(size_t i = 0; i < param_types.size(); ++i)
	{
		if(i > 0)
			s += ", ";
		s += param_types[i].nonNull() ? param_types[i]->toString() : std::string("[Unknown]");
	}
	return s + ")";
}

bool FunctionSignature::operator<(const FunctionSignature& b) const
{
	if(name != b.name)
		return name < b.name;
	if(param_types.size() != b.param_types.size())
		return param_types.size() < b.param_types.size();
	for(size_t i = 0; i < param_types.size(); ++i)
	{
		// Asked both ways round: two false answers mean equal types, and the next parameter
		// decides. Types must be non-null here.
		if(param_types[i]->lessThan(*b.param_types[i]))
			return true;
		if(b.param_types[i]->lessThan(*param_types[i]))
			return false;
	}
	return false;
}

} // namespace Sorvel
