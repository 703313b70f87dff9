#pragma once

#include "sorvel/SrcLocation.h"
#include "sorvel/Value.h"
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace Sorvel
{

class ASTNode;

// State of the tree-walking interpreter (constant folding, reference evaluation).
class InterpreterState
{
public:
	InterpreterState() : trace(false), trace_stream(nullptr), capture_vars(true), steps(0), max_steps(UINT64_MAX) {}
	// A state whose evaluation fails with BaseException "Evaluation step budget exceeded."
	// once it has made more than max_steps_ function calls (iterate and fold iterations
	// included): evaluations the machine starts on its own must end.
	explicit InterpreterState(uint64_t max_steps_) : trace(false), trace_stream(nullptr), capture_vars(true), steps(0), max_steps(max_steps_) {}

	// Counts one call against the budget.
	void countStep();

	// Two spaces per active call.
	std::string indent() const { return std::string(2 * func_args_start.size(), ' '); }

	// A call pushes its argument values and, for an anonymous function called through a
	// function value, the captured-value structure last.
	std::vector<ValueRef> argument_stack;
	// Index in argument_stack of argument 0 of each active call; the size is the call depth.
	std::vector<size_t> func_args_start;
	bool trace;                 // let nodes write their first value to trace_stream
	std::ostream* trace_stream; // may be null: no tracing then
	bool capture_vars;          // anonymous functions evaluated as values capture their variables
	uint64_t steps;             // function calls made so far
	uint64_t max_steps;         // budget of calls; UINT64_MAX: none
};

// The call budget of every evaluation the virtual machine starts while loading a program
// (constant folding, binding-time and bound-proof evaluations): about a second of work.
const uint64_t MACHINE_EVALUATION_STEP_BUDGET = 1000000;

// Calls deeper than this fail rather than exhaust the native stack.
const size_t MAX_INTERPRETER_CALL_DEPTH = 1000;

// The integer semantics shared with compiled code: a result is reduced to the operand
// type's width, sign-extended for signed types and zero-extended for unsigned ones, so
// that the 64-bit value an IntValue holds is the value that type can represent.
int64_t wrapInt(int64_t v, int num_bits, bool is_signed);

// The smallest value of a signed type of num_bits bits.
int64_t signedMinimum(int num_bits);

// Interpreted +, -, *: evaluate left then right and combine by the operands' static types
// (scalar and vector forms of float, double and integers).
ValueRef evalAdd(InterpreterState& state, ASTNode& left, ASTNode& right, const SrcLocation& loc);
ValueRef evalSub(InterpreterState& state, ASTNode& left, ASTNode& right, const SrcLocation& loc);
ValueRef evalMul(InterpreterState& state, ASTNode& left, ASTNode& right, const SrcLocation& loc);

// Comparisons under token types 25 to 30 (<, >, <=, >=, ==, !=); null for other tokens.
// Reals compare as ordered predicates: any comparison with a NaN is false, != included.
// Integers compare by the left value's signedness.
ValueRef compareFloats(int token_type, const ValueRef& a, const ValueRef& b);
ValueRef compareDoubles(int token_type, const ValueRef& a, const ValueRef& b);
ValueRef compareInts(int token_type, const ValueRef& a, const ValueRef& b);
ValueRef compareBools(int token_type, const ValueRef& a, const ValueRef& b);

} // namespace Sorvel
