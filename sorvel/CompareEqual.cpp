// Equality of composite values: the interpreter's comparison, the compare definitions of
// component types, their reachability and the time bound.

#include "sorvel/BuiltInFunctionImpl.h"

#include "sorvel/BaseException.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/Interpreter.h"
#include "sorvel/Linker.h"
#include "sorvel/TraversalContext.h"

namespace Sorvel
{

namespace
{

// Raised by the two helpers below for values whose shape does not fit their static type, as
// opposed to values that merely differ.
const char* const INVALID_ARGS = "CompareEqualBuiltInFunc::invoke(): Invalid args.";

// Element-wise equality of two sequences of one element type; lengths must be n when n >= 0.
bool elementsEqual(const Type& e, const std::vector<ValueRef>& x, const std::vector<ValueRef>& y, int64_t n)
{
	// A length other than the type's is a malformed argument and throws. Varrays pass -1 and go on
	// to the next test, where different lengths just mean unequal: [1, 2] against [1, 2, 3] is
	// false.
	if(n >= 0 && (x.size() != (uint64_t)n || y.size() != (uint64_t)n))
		throw BaseException(INVALID_ARGS);
	if(x.size() != y.size())
		return false;
	for(size_t i = 0; i < x.size(); ++i)
		if(!CompareEqualBuiltInFunc::valuesEqual(e, x[i], y[i]))
			return false;
	return true;
}

// Compares position by position, each under its own component type, up to the first difference.
// The counts are checked beforehand, so types[i], x[i] and y[i] all exist; no components at all
// means equal.
bool componentsEqual(const std::vector<TypeRef>& types, const std::vector<ValueRef>& x, const std::vector<ValueRef>& y)
{
	if(x.size() != types.size() || y.size() != types.size())
		throw BaseException(INVALID_ARGS);
	for(size_t i = 0; i < types.size(); ++i)
		if(!CompareEqualBuiltInFunc::valuesEqual(*types[i], x[i], y[i]))
			return false;
	return true;
}

// Null for any type but a structure or tuple. The callers dereference the result untested, so they
// must have switched on those two kinds first. The pointer leads into t and is good only while t
// lives.
const std::vector<TypeRef>* componentTypes(const Type& t)
{
	if(t.type_id == Type::StructureTypeType)
		return &static_cast<const StructureType&>(t).component_types;
	if(t.type_id == Type::TupleTypeType)
		return &static_cast<const TupleType&>(t).component_types;
	return nullptr;
}

} // namespace

// Walks the type, not the values: t picks the cast applied to both sides, and the helpers come
// back here for each element or field. Floating-point parts use the C++ ==, so at any depth +0
// equals -0 and a NaN differs from itself.
bool CompareEqualBuiltInFunc::valuesEqual(const Type& t, const ValueRef& x, const ValueRef& y)
{
	switch(t.type_id)
	{
	case Type::FloatType: return checkedCast<FloatValue>(x)->value == checkedCast<FloatValue>(y)->value;
	case Type::DoubleType: return checkedCast<DoubleValue>(x)->value == checkedCast<DoubleValue>(y)->value;
	case Type::IntegerType: return checkedCast<IntValue>(x)->value == checkedCast<IntValue>(y)->value;
	case Type::BoolType: return checkedCast<BoolValue>(x)->value == checkedCast<BoolValue>(y)->value;
	case Type::StringType: return checkedCast<StringValue>(x)->value == checkedCast<StringValue>(y)->value;
	case Type::CharTypeType: return checkedCast<CharValue>(x)->value == checkedCast<CharValue>(y)->value;
	case Type::ArrayTypeType:
	{
		const ArrayType& at = static_cast<const ArrayType&>(t);
		return elementsEqual(*at.elem_type, checkedCast<ArrayValue>(x)->elements, checkedCast<ArrayValue>(y)->elements, (int64_t)at.num_elems);
	}
	case Type::VArrayTypeType:
		return elementsEqual(*static_cast<const VArrayType&>(t).elem_type, checkedCast<VArrayValue>(x)->elements, checkedCast<VArrayValue>(y)->elements, -1);
	case Type::VectorTypeType:
	{
		const VectorType& vt = static_cast<const VectorType&>(t);
		return elementsEqual(*vt.elem_type, checkedCast<VectorValue>(x)->elements, checkedCast<VectorValue>(y)->elements, (int64_t)vt.num);
	}
	case Type::StructureTypeType:
		return componentsEqual(*componentTypes(t), checkedCast<StructureValue>(x)->fields, checkedCast<StructureValue>(y)->fields);
	case Type::TupleTypeType:
		return componentsEqual(*componentTypes(t), checkedCast<TupleValue>(x)->elements, checkedCast<TupleValue>(y)->elements);
	// The type alone leads here, before either value is looked at.
	default:
		throw BaseException("CompareEqualBuiltInFunc::invoke(): unhandled type " + t.toString());
	}
}

ValueRef CompareEqualBuiltInFunc::invoke(InterpreterState& state)
{
	const ValueRef* args = frameArguments(state, 2);
	// The != works as an exclusive or. For equal values it gives true != false, so true, for the
	// equal function, and true != true, so false, for the not-equal one.
	return new BoolValue(valuesEqual(*type, args[0], args[1]) != not_equal);
}

void CompareEqualBuiltInFunc::linkInCompareFunctions(Linker& linker, const TypeRef& t)
{
	// Component types that need no definition stop here, so callers can pass them on unsorted. For
	// the others the lookups below are made for their effect, and their results are dropped.
	if(!t->requiresCompareEqualFunction())
		return;
	// The catalogue makes each definition on the first request, with its components'.
	for(const char* name : { "__compare_equal", "__compare_not_equal" })
		linker.findMatchingFunction(FunctionSignature(name, { t, t }), SrcLocation::invalidLocation(), -1);
}

void CompareEqualBuiltInFunc::linkInComponentCompareFunctions(Linker& linker, const TypeRef& t)
{
	switch(t->type_id)
	{
	case Type::ArrayTypeType: linkInCompareFunctions(linker, static_cast<const ArrayType&>(*t).elem_type); return;
	case Type::VArrayTypeType: linkInCompareFunctions(linker, static_cast<const VArrayType&>(*t).elem_type); return;
	case Type::StructureTypeType:
	case Type::TupleTypeType:
		for(const TypeRef& c : *componentTypes(*t))
			linkInCompareFunctions(linker, c);
		return;
	// These kinds ask for no component definitions; they are listed so that they do not fall
	// through to the throw.
	case Type::StringType:
	case Type::VectorTypeType:
		return;
	default:
		throw BaseException("linkInCompareFunctions(): unhandled type " + t->toString());
	}
}

void CompareEqualBuiltInFunc::markComponentCompareFunctions(TraversalContext& context) const
{
	std::vector<TypeRef> components;
	// The type is sorted out before the linker is tested, so an unhandled type throws even when
	// the context has no linker.
	switch(type->type_id)
	{
	case Type::StringType:
	case Type::VectorTypeType:
		return;
	case Type::ArrayTypeType: components.push_back(static_cast<const ArrayType&>(*type).elem_type); break;
	case Type::VArrayTypeType: components.push_back(static_cast<const VArrayType&>(*type).elem_type); break;
	case Type::StructureTypeType:
	case Type::TupleTypeType: components = *componentTypes(*type); break;
	default:
		throw BaseException("CompareEqualBuiltInFunc::deadFunctionEliminationTraverse(): unhandled type " + type->toString());
	}
	if(!context.linker)
		return;
	for(const TypeRef& c : components)
	{
		if(!c->requiresCompareEqualFunction())
			continue;
		// Both names are marked whichever one this object stands for, so a program using only ==
		// also keeps the not-equal definitions of its components.
		for(const char* name : { "__compare_equal", "__compare_not_equal" })
		{
			FunctionDefinitionRef def = context.linker->findMatchingFunction(FunctionSignature(name, { c, c }));
			if(def.isNull())
				continue;
			context.reachable.insert(def.getPointer());
			// A definition that was already processed is not queued a second time.
			if(context.processed.count(def.getPointer()) == 0)
				context.worklist.push_back(def.getPointer());
		}
	}
}

// Counts the full walk, as if no early difference ended it: one step per scalar, multiplied over
// elements and summed over fields. For array<vector<float, 4>, 3> that is 1 * 4 * 3 = 12.
uint64_t CompareEqualBuiltInFunc::getCompareEqualTimeBound(const Type& t)
{
	switch(t.type_id)
	{
	case Type::FloatType:
	case Type::DoubleType:
	case Type::IntegerType:
	case Type::CharTypeType:
	case Type::BoolType:
		return 1;
	// The element's bound is worked out first, so an element type without a bound throws whatever
	// the length is.
	case Type::ArrayTypeType: return getCompareEqualTimeBound(*static_cast<const ArrayType&>(t).elem_type) * static_cast<const ArrayType&>(t).num_elems;
	case Type::VectorTypeType: return getCompareEqualTimeBound(*static_cast<const VectorType&>(t).elem_type) * static_cast<const VectorType&>(t).num;
	case Type::StructureTypeType:
	case Type::TupleTypeType:
	{
		uint64_t sum = 0;
		for(const TypeRef& c : *componentTypes(t))
			sum += getCompareEqualTimeBound(*c);
		return sum;
	}
	// The type of a string or varray does not tell its length, so no number can be given from the
	// type alone. The throw also ends the bound of any type that contains one.
	case Type::StringType: throw BaseException("Unable to bound time of compare function for string type.");
	case Type::VArrayTypeType: throw BaseException("Unable to bound time of compare function for varray type.");
	default: throw BaseException("getCompareEqualTimeBound(): unhandled type " + t.toString());
	}
}

} // namespace Sorvel
