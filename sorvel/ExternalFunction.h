#pragma once

#include "sorvel/FunctionSignature.h"
#include "sorvel/Value.h"
#include <cstdint>
#include <limits>
#include <vector>

namespace Sorvel
{

// Interpreter implementation of an external function: takes the argument values in
// parameter order and returns the result.
typedef ValueRef (*ExternalInterpretedFunc)(const std::vector<ValueRef>& arg_values);

// A native function made callable from programs under a signature. Compiled code calls
// `func` with the C calling convention; the interpreter (constant folding) calls
// `interpreted_func` when there is one.
class ExternalFunction : public RefCounted
{
public:
	// Bound value meaning "no known bound".
	static const uint64_t NO_BOUND = std::numeric_limits<uint64_t>::max();

	// Both flags start false; set them by assigning the members.
	ExternalFunction(void* func_, ExternalInterpretedFunc interpreted_func_, const FunctionSignature& sig_, const TypeRef& return_type_,
		uint64_t time_bound_, uint64_t stack_size_bound_, uint64_t heap_size_bound_)
	:	func(func_), interpreted_func(interpreted_func_), sig(sig_), return_type(return_type_),
		has_side_effects(false), is_allocation_function(false),
		time_bound(time_bound_), stack_size_bound(stack_size_bound_), heap_size_bound(heap_size_bound_)
	{}

	void* func;
	ExternalInterpretedFunc interpreted_func; // may be null
	FunctionSignature sig;
	TypeRef return_type;
	bool has_side_effects;       // false lets code generation mark the call as not writing memory
	bool is_allocation_function; // the result is a fresh allocation (does not alias)
	uint64_t time_bound;         // execution steps, or NO_BOUND
	uint64_t stack_size_bound;   // bytes, or NO_BOUND
	uint64_t heap_size_bound;    // bytes, or NO_BOUND
};

typedef Reference<ExternalFunction> ExternalFunctionRef;

} // namespace Sorvel
