#include "sorvel/BuiltInFunctionImpl.h"

#include "sorvel/BaseException.h"
#include "sorvel/Interpreter.h"

namespace Sorvel
{

ValueRef BuiltInFunctionImpl::invoke(InterpreterState& state)
{
	throw BaseException("Built-in function has no interpreter implementation.");
}

const ValueRef* frameArguments(const InterpreterState& state, size_t n)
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

ValueRef GetTupleElementBuiltInFunc::invoke(InterpreterState& state)
{
	const TupleValue* t = checkedCast<TupleValue>(frameArguments(state, 1)[0]);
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

static bool indexInRange(int64_t i, size_t length) { return i >= 0 && (uint64_t)i < length; }

ValueRef UpdateElementBuiltInFunc::invoke(InterpreterState& state)
{
	const ValueRef* args = frameArguments(state, 3);
	const int64_t i = checkedCast<IntValue>(args[1])->value; // the index is tested first
	const ArrayValue* c = checkedCast<ArrayValue>(args[0]);
	if(!indexInRange(i, c->elements.size()))
		throw BaseException("Index out of bounds");
	Reference<ArrayValue> result = new ArrayValue();
	result->elements = c->elements;
	result->elements[(size_t)i] = args[2];
	return result;
}

ValueRef ArraySubscriptBuiltInFunc::invoke(InterpreterState& state)
{
	const ValueRef* args = frameArguments(state, 2);
	const ArrayValue* a = checkedCast<ArrayValue>(args[0]);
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
	return new BoolValue(indexInRange(checkedCast<IntValue>(args[1])->value, a->elements.size()));
}

ValueRef VectorInBoundsBuiltInFunc::invoke(InterpreterState& state)
{
	const ValueRef* args = frameArguments(state, 2);
	const VectorValue* v = checkedCast<VectorValue>(args[0]);
	return new BoolValue(indexInRange(checkedCast<IntValue>(args[1])->value, v->elements.size()));
}

} // namespace Sorvel
