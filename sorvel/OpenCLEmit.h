#pragma once

#include "sorvel/Type.h"
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace Sorvel
{

// State of one OpenCL C emission of a program.
class EmitOpenCLCodeParams
{
public:
	// Fills reserved_words; everything else starts empty.
	EmitOpenCLCodeParams();

	std::string file_scope_code; // declarations placed above all function definitions
	std::string file_scope_func_defs; // complete generated functions
	std::vector<std::string> statement_blocks; // statements that must precede the expression being printed
	std::set<TypeRef, TypeRefLessThan> used_tuple_types;
	std::unordered_set<std::string> reserved_words; // names OpenCL C does not allow as identifiers
	int next_unique_id;
	bool emit_comments;
	bool emit_bounds_asserts;
	uint64_t max_iterate_iterations; // iterate loops stop after this many calls (VMArgs::max_iterate_iterations)
};

// name + "_MODIFIED_" when the name is an OpenCL C reserved word, else the name.
std::string mapOpenCLCVarName(const std::unordered_set<std::string>& reserved_words, const std::string& name);

// Every character other than an ASCII letter, digit or underscore becomes an underscore.
std::string makeSafeIdentifier(const std::string& s);

} // namespace Sorvel
