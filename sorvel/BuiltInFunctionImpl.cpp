#include "sorvel/BuiltInFunctionImpl.h"

#include "sorvel/BaseException.h"
#include "sorvel/Interpreter.h"

namespace Sorvel
{

ValueRef BuiltInFunctionImpl::invoke(InterpreterState& state)
{
	throw BaseException("Built-in function has no interpreter implementation.");
}

// Arguments first..first+n-1 of the innermost call.
static const ValueRef* frameArguments(const InterpreterState& state, size_t n)
{
	if(state.func_args_start.empty() || state.func_args_start.back() + n > state.argument_stack.size())
		throw BaseException("out of bounds");
	return state.argument_stack.data() + state.func_args_start.back();
}

ValueRef Constructor::invoke(InterpreterState& state)
{
	const size_t n = struct_type->component_types.size();
	const ValueRef* args = frameArguments(state, n);
	return new StructureValue(std::vector<ValueRef>(args, args + n));
}

ValueRef GetField::invoke(InterpreterState& state)
{
	const StructureValue* s = checkedCast<StructureValue>(frameArguments(state, 1)[0]);
	if(index < 0 || index >= (int)s->fields.size())
		throw BaseException("Type error.");
	return s->fields[index];
}

} // namespace Sorvel
