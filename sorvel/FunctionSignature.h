#pragma once

#include "sorvel/Type.h"
#include <string>
#include <vector>

namespace Sorvel
{

// A function's name and parameter types: the key functions are registered and found by.
class FunctionSignature
{
public:
	FunctionSignature() {}
	FunctionSignature(const std::string& name_, const std::vector<TypeRef>& param_types_) : name(name_), param_types(param_types_) {}

	// "name(type, type)"
	std::string toString() const;

	bool operator<(const FunctionSignature& b) const;

	std::string name;
	std::vector<TypeRef> param_types;
};

} // namespace Sorvel
