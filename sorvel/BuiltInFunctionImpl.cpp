/*
 * Evaluates built-in functions in the interpreter. The working versions of invoke reach their
 * arguments through frameArguments, which points into the shared argument stack at the innermost
 * frame start, and return a value without popping anything: the frame belongs to the caller. Map,
 * fold and iterate are callers themselves and open a frame per step through callFunctionValue.
 * Those pushes can move the stack's storage, so the three take what they need out of their
 * arguments before the first call. Bad indices, counts and frames end in a BaseException.
 */
#include "sorvel/BuiltInFunctionImpl.h"

#include "sorvel/BaseException.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/FunctionExpression.h"
#include "sorvel/Variable.h"
#include "sorvel/Interpreter.h"

namespace Sorvel
{

// Reached when a class does not override invoke, so the call ends in an exception and not in a
// made-up value.
ValueRef BuiltInFunctionImpl::invoke(InterpreterState& state)
{
	throw BaseException("Built-in function has no interpreter implementation.");
}

const ValueRef* frameArguments(const InterpreterState& state, size_t n)
{
	// The empty test comes first because back() needs an element. With a frame start of 5 and 7
	// values on the stack, n = 2 passes and n = 3 throws.
	if(state.func_args_start.empty() || state.func_args_start.back() + n > state.argument_stack.size())
		throw BaseException("out of bounds");
	// With n = 0 this may point one past the last value, which serves as an empty range but must
	// not be read.
	return state.argument_stack.data() + state.func_args_start.back();
}

ValueRef Constructor::invoke(InterpreterState& state)
{
	const size_t n = struct_type->component_types.size();
	const ValueRef* args = frameArguments(state, n);
	// Copies the n references, so the structure does not depend on the stack afterwards. A type
	// without fields gives an empty structure.
	return new StructureValue(std::vector<ValueRef>(args, args + n));
}

ValueRef GetField::invoke(InterpreterState& state)
{
	const StructureValue* s = checkedCast<StructureValue>(frameArguments(state, 1)[0]);
	// index is signed, so a negative one is refused before the comparison with the size. The bound
	// is the value's own field count, not that of struct_type.
	if(index < 0 || index >= (int)s->fields.size())
		throw BaseException("Type error.");
	return s->fields[index];
}

ValueRef GetTupleElementBuiltInFunc::invoke(InterpreterState& state)
{
	const TupleValue* t = checkedCast<TupleValue>(frameArguments(state, 1)[0]);
	// index is unsigned: the -1 of a call not yet bound is 4294967295 here and fails like any
	// index past the end.
	if(index >= t->elements.size())
		throw BaseException("Index out of bounds");
	return t->elements[index];
}

ValueRef GetVectorElement::invoke(InterpreterState& state)
{
	const VectorValue* v = checkedCast<VectorValue>(frameArguments(state, 1)[0]);
	if(index >= v->elements.size())
		throw BaseException("Index out of bounds");
	return v->elements[index];
}

// The sign is tested before the cast to unsigned. For length 3, 0 to 2 pass and -1 and 3 fail; for
// length 0 nothing passes.
static bool indexInRange(int64_t i, size_t length) { return i >= 0 && (uint64_t)i < length; }

ValueRef UpdateElementBuiltInFunc::invoke(InterpreterState& state)
{
	const ValueRef* args = frameArguments(state, 3);
	const int64_t i = checkedCast<IntValue>(args[1])->value; // the index is tested first
	const ArrayValue* c = checkedCast<ArrayValue>(args[0]);
	if(!indexInRange(i, c->elements.size()))
		throw BaseException("Index out of bounds");
	Reference<ArrayValue> result = new ArrayValue();
	// Copies the element references before replacing one, so the array passed in, which others may
	// hold, keeps its contents. [10, 20, 30] with index 1 and value 99 gives [10, 99, 30].
	result->elements = c->elements;
	result->elements[(size_t)i] = args[2];
	return result;
}

ValueRef ArraySubscriptBuiltInFunc::invoke(InterpreterState& state)
{
	const ValueRef* args = frameArguments(state, 2);
	const ArrayValue* a = checkedCast<ArrayValue>(args[0]);
	// The static index type, not the value, chooses between a gather and a single read. On [10,
	// 20, 30] the indices [2, 0] give the vector [30, 10]; indices may repeat, and one outside the
	// array fails the whole gather.
	if(index_type->type_id == Type::VectorTypeType)
	{
		const VectorValue* indices = checkedCast<VectorValue>(args[1]);
		std::vector<ValueRef> selected;
		selected.reserve(indices->elements.size());
		for(const ValueRef& index : indices->elements)
		{
			const int64_t i = checkedCast<IntValue>(index)->value;
			if(!indexInRange(i, a->elements.size()))
				throw BaseException("Index out of bounds");
			selected.push_back(a->elements[(size_t)i]);
		}
		return new VectorValue(selected);
	}
	const int64_t i = checkedCast<IntValue>(args[1])->value;
	if(!indexInRange(i, a->elements.size()))
		throw BaseException("Array index out of bounds");
	return a->elements[(size_t)i];
}

ValueRef VArraySubscriptBuiltInFunc::invoke(InterpreterState& state)
{
	const ValueRef* args = frameArguments(state, 2);
	const VArrayValue* a = checkedCast<VArrayValue>(args[0]);
	const int64_t i = checkedCast<IntValue>(args[1])->value;
	if(!indexInRange(i, a->elements.size()))
		throw BaseException("VArray index out of bounds");
	return a->elements[(size_t)i];
}

ValueRef VectorSubscriptBuiltInFunc::invoke(InterpreterState& state)
{
	const ValueRef* args = frameArguments(state, 2);
	const VectorValue* v = checkedCast<VectorValue>(args[0]);
	const int64_t i = checkedCast<IntValue>(args[1])->value;
	if(!indexInRange(i, v->elements.size()))
		throw BaseException("Vector index out of bounds");
	return v->elements[(size_t)i];
}

ValueRef ArrayInBoundsBuiltInFunc::invoke(InterpreterState& state)
{
	const ValueRef* args = frameArguments(state, 2);
	const ArrayValue* a = checkedCast<ArrayValue>(args[0]);
	// An index outside the array is an ordinary false here, where the subscript functions throw.
	return new BoolValue(indexInRange(checkedCast<IntValue>(args[1])->value, a->elements.size()));
}

ValueRef VectorInBoundsBuiltInFunc::invoke(InterpreterState& state)
{
	const ValueRef* args = frameArguments(state, 2);
	const VectorValue* v = checkedCast<VectorValue>(args[0]);
	return new BoolValue(indexInRange(checkedCast<IntValue>(args[1])->value, v->elements.size()));
}

// Calls the function value f with args in a frame of its own; an anonymous function gets
// its captured values last. The frame stays on the state when f throws.
static ValueRef callFunctionValue(InterpreterState& state, const FunctionValue& f, std::initializer_list<const ValueRef*> args,
	const ValueRef* more_args = nullptr, size_t num_more_args = 0)
{
	// Tested before anything is pushed, so this throw leaves the stack as it was.
	if(state.func_args_start.size() > MAX_INTERPRETER_CALL_DEPTH)
		throw BaseException("Function call level too deep, aborting.");
	// Taken before the pushes, so that the callee's frameArguments finds its first argument at
	// this position.
	const size_t frame_start = state.argument_stack.size();
	for(const ValueRef* a : args)
		state.argument_stack.push_back(*a);
	for(size_t i = 0; i < num_more_args; ++i)
		state.argument_stack.push_back(more_args[i]);
	if(f.func_def->is_anon_func)
		state.argument_stack.push_back(f.captured_vars);
	state.func_args_start.push_back(frame_start);
	const ValueRef result = f.func_def->invoke(state);
	state.func_args_start.pop_back();
	// Drops the arguments and any captured values together. The stack is then as high as before
	// the call, so a loop of calls does not make it grow.
	state.argument_stack.resize(frame_start);
	return result;
}

ValueRef ArrayMapBuiltInFunc::invoke(InterpreterState& state)
{
	const ValueRef* args = frameArguments(state, 2);
	// Held here: the calls below push onto the argument stack, which may move args.
	const Reference<FunctionValue> f = checkedCast<FunctionValue>(args[0]);
	const Reference<ArrayValue> a = checkedCast<ArrayValue>(args[1]);
	Reference<ArrayValue> result = new ArrayValue();
	result->elements.reserve(a->elements.size());
	for(const ValueRef& e : a->elements)
		result->elements.push_back(callFunctionValue(state, *f, { &e }));
	return result;
}

ValueRef ArrayFoldBuiltInFunc::invoke(InterpreterState& state)
{
	const ValueRef* args = frameArguments(state, 3);
	const Reference<FunctionValue> f = checkedCast<FunctionValue>(args[0]);
	const Reference<ArrayValue> a = checkedCast<ArrayValue>(args[1]);
	// An empty array gives this initial state back. With an adding f, the array [1, 2, 3] and the
	// state 10, it goes through 11, 13 and 16.
	ValueRef running = args[2];
	for(const ValueRef& e : a->elements)
		running = callFunctionValue(state, *f, { &running, &e });
	return running;
}

bool ArrayFoldBuiltInFunc::inPlaceUpdate() const
{
	// Without a bound function or a body there is nothing to inspect, and a function with captured
	// values is refused; each case answers false.
	if(!specialised_f || specialised_f->body.isNull() || specialised_f->body->node_type_id != ASTNode::FunctionExpressionType ||
		!specialised_f->getCapturedVars().empty())
		return false;
	const FunctionExpression& u = static_cast<const FunctionExpression&>(*specialised_f->body);
	// The implementation's class identifies update, not its name, so a program's own function of
	// that name does not match.
	if(!u.static_target_function || !dynamic_cast<const UpdateElementBuiltInFunc*>(u.static_target_function->built_in_func_impl.getPointer()) ||
		u.argument_expressions.size() != 3 || u.argument_expressions[0]->node_type_id != ASTNode::VariableASTNodeType)
		return false;
	const Variable& c = static_cast<const Variable&>(*u.argument_expressions[0]);
	// Index 0 is the state because fold passes the running state before the element.
	return c.binding_type == Variable::ArgumentVariable && c.arg_index == 0 && c.enclosing_lambdas.empty();
}

ValueRef MakeVArrayBuiltInFunc::invoke(InterpreterState& state)
{
	const ValueRef* args = frameArguments(state, 2);
	const int64_t count = checkedCast<IntValue>(args[1])->value;
	if(count < 0)
		throw BaseException("Count value is invalid.");
	Reference<VArrayValue> result = new VArrayValue();
	// The slots share one element value; it is not cloned. A count of 0 gives an empty varray.
	result->elements.assign((size_t)count, args[0]);
	return result;
}

ValueRef IterateBuiltInFunc::invoke(InterpreterState& state)
{
	const size_t n = invariant_data_types.size();
	const ValueRef* args = frameArguments(state, 2 + n);
	const Reference<FunctionValue> f = checkedCast<FunctionValue>(args[0]);
	// Copied out of the frame, so invariant.data() stays put while the calls push onto the stack
	// that args points into.
	const std::vector<ValueRef> invariant(args + 2, args + 2 + n);
	ValueRef running = args[1];
	// The iteration number takes the signedness of f's second parameter.
	const Function* ft = func_type.downcastToPtr<Function>();
	// Signed unless f's type shows an unsigned integer as second parameter; a missing function
	// type or a shorter parameter list also gives signed.
	const bool iteration_signed = !(ft && ft->arg_types.size() > 1 && ft->arg_types[1]->type_id == Type::IntegerType) ||
		ft->arg_types[1].downcastToPtr<Int>()->is_signed;
	for(int64_t iteration = 0; ; ++iteration)
	{
		const ValueRef iteration_value = new IntValue(iteration, iteration_signed);
		const ValueRef result = callFunctionValue(state, *f, { &running, &iteration_value }, invariant.data(), n);
		const TupleValue* t = checkedCast<TupleValue>(result);
		if(t->elements.size() != 2)
			throw BaseException("Type error.");
		const BoolValue* go_on = checkedCast<BoolValue>(t->elements[1]);
		// Taken before the flag is looked at, so the state of the stopping call is the result and
		// f runs at least once. From state 1, an f giving (state * 2, iteration < 2) passes 2 and
		// 4 and returns 8.
		running = t->elements[0];
		if(!go_on->value)
			return running;
	}
}

} // namespace Sorvel
