/*
 * Implements the maths, conversion, length and vector built-ins for the interpreter, along with
 * their time and space bounds and the result types of three conversions. TypedBuiltInFunc serves
 * them all: kind selects the operation, and type tells whether it works on a scalar or on the
 * lanes of a vector. invoke takes its arguments from the interpreter frame, unpacks them with
 * checked casts and returns a new value in most cases. Operands that do not fit end in a
 * BaseException.
 */
#include "sorvel/MathsBuiltIns.h"

#include "sorvel/BaseException.h"
#include "sorvel/Interpreter.h"
#include <cmath>
#include <cstring>
#include <limits>

namespace Sorvel
{

namespace
{

// noreturn tells the compiler that control does not come back, so a switch case may end with this
// call without falling into the next one.
[[noreturn]] void typeError() { throw BaseException("Type error."); }

bool isVector(const Type& t) { return t.type_id == Type::VectorTypeType; }
// A scalar type is its own element type, so callers can ask about the element type without first
// testing for a vector. The reference is valid only as long as t is.
const Type& elemTypeOf(const Type& t) { return isVector(t) ? *static_cast<const VectorType&>(t).elem_type : t; }

// copysign(x == 0 ? 0 : 1, x): +-1, or the zero of x's sign; a NaN gives 1 with the NaN's sign.
template <class T> T signOf(T x) { return std::copysign(x == 0 ? T(0) : T(1), x); }

// Toward zero, saturating at the int32 range; NaN gives 0. No undefined conversions.
template <class T> int32_t saturatingTruncate(T x)
{
	// Has to come first: every ordered comparison with NaN is false, so it would pass both range
	// tests and reach the cast, which is undefined for it.
	if(std::isnan(x))
		return 0;
	if(x <= T(-2147483648.0))
		return std::numeric_limits<int32_t>::min();
	// As a float the bound rounds up to 2147483648, so >= is needed to catch that value. The next
	// float below is 2147483520, which fits an int32.
	if(x >= T(2147483647.0))
		return std::numeric_limits<int32_t>::max();
	// x now lies strictly between the two limits, so the cast is defined and drops the fraction:
	// -2.7 gives -2.
	return (int32_t)x;
}

// f applied to each element of a vector value, or to the scalar itself.
template <class F> ValueRef mapValue(const ValueRef& x, bool vector, F f)
{
	if(!vector)
		return f(x);
	const VectorValue* v = checkedCast<VectorValue>(x);
	Reference<VectorValue> result = new VectorValue();
	result->elements.reserve(v->elements.size());
	for(const ValueRef& e : v->elements)
		result->elements.push_back(f(e));
	return result;
}

// Chooses by the value's own type, not by the type of the built-in. Floats go through the
// single-precision function, so they are not computed in double and rounded afterwards. Whatever
// is not a float is required to be a double.
ValueRef unaryFloatOrDouble(const ValueRef& x, float (*ff)(float), double (*fd)(double))
{
	if(x.nonNull() && x->value_type == Value::ValueType_Float)
		return new FloatValue(ff(static_cast<const FloatValue*>(x.getPointer())->value));
	return new DoubleValue(fd(checkedCast<DoubleValue>(x)->value));
}

} // namespace

// A missing type counts as one lane, so the bounds below also work for kinds that carry no type.
uint32_t TypedBuiltInFunc::laneCount() const
{
	return (type.nonNull() && isVector(*type)) ? static_cast<const VectorType&>(*type).num : 1;
}

// A negative count means all lanes, and a count beyond the vector is cut to its size. With four
// lanes, -1 gives 4, 3 gives 3 and 9 gives 4.
uint32_t DotProductBuiltInFunc::lanesUsed() const
{
	const uint32_t n = laneCount();
	return count < 0 ? n : std::min<uint32_t>((uint32_t)count, n);
}

// Costs written with n grow with the lanes, so a square root over four lanes is bounded by 60. Pow
// has a flat cost, in line with invoke, which handles it for scalars only. Kinds not listed cost
// 1.
uint64_t TypedBuiltInFunc::getTimeBound(GetTimeBoundParams&)
{
	const uint64_t n = laneCount();
	switch(kind)
	{
	case Pow: return 200;
	case Sqrt: return 15 * n;
	case Exp: case Log: return 40 * n;
	case Sin: case Cos: case FRem: return 30 * n;
	case Sign: return 5 * n;
	case Abs: case Floor: case Ceil: case TruncateToInt: case ToFloat: case ToDouble: return n;
	case DotProduct: case VectorMin: case VectorMax: case Shuffle: return n;
	default: return 1;
	}
}

// Unlike the time bound, these figures do not depend on the number of lanes.
GetSpaceBoundResults TypedBuiltInFunc::getSpaceBound(GetSpaceBoundParams&)
{
	switch(kind)
	{
	case Pow: case Exp: case Log: case Sin: case Cos: return GetSpaceBoundResults(256, 0);
	case FRem: return GetSpaceBoundResults(512, 0);
	default: return GetSpaceBoundResults();
	}
}

// A vector gives a vector of 32-bit signed integers with the same number of lanes. For other types
// the result is a null TypeRef, which the caller has to test for.
TypeRef TruncateToIntBuiltInFunc::getReturnType(const TypeRef& t)
{
	if(t.nonNull() && (t->type_id == Type::FloatType || t->type_id == Type::DoubleType))
		return new Int(32, true);
	if(t.nonNull() && isVector(*t))
		return new VectorType(new Int(32, true), static_cast<const VectorType&>(*t).num);
	return TypeRef();
}

// Throws for a type it cannot convert, whereas the other two getReturnType functions here return a
// null TypeRef. Callers cannot treat the three alike.
TypeRef ToFloatBuiltInFunc::getReturnType(const TypeRef& t)
{
	if(t.nonNull() && t->type_id == Type::IntegerType)
		return new Float();
	if(t.nonNull() && isVector(*t))
		return new VectorType(new Float(), static_cast<const VectorType&>(*t).num);
	throw BaseException("ToFloatBuiltInFunc::getReturnType todo");
}

TypeRef ToDoubleBuiltInFunc::getReturnType(const TypeRef& t)
{
	if(t.nonNull() && t->type_id == Type::IntegerType)
		return new Double();
	if(t.nonNull() && isVector(*t))
		return new VectorType(new Double(), static_cast<const VectorType&>(*t).num);
	return TypeRef();
}

// Runs one operation for the interpreter. The arguments are fetched once at the top, and each case
// of the switch either returns a value or throws.
ValueRef TypedBuiltInFunc::invoke(InterpreterState& state)
{
	// Has to name every kind whose case reads args[1], because the count derived from it is what
	// frameArguments is asked for. A new two-argument kind must be added here as well as to the
	// switch.
	const bool two_args = kind == Pow || kind == FRem || kind == DotProduct || kind == VectorMin || kind == VectorMax || kind == Shuffle;
	const size_t num_args = kind == NaN ? 0 : (two_args ? 2 : 1);
	const ValueRef* args = frameArguments(state, num_args);
	// Both flags allow for a null type, but Abs, Length and NaN dereference type directly and so
	// need it set.
	const bool vector = type.nonNull() && isVector(*type);
	const bool float_elems = type.nonNull() && elemTypeOf(*type).type_id == Type::FloatType;

	switch(kind)
	{
	case Sqrt:
		if(vector)
			return mapValue(args[0], true, [](const ValueRef& e) -> ValueRef { return new FloatValue(std::sqrt(checkedCast<FloatValue>(e)->value)); });
		// std::sqrt is overloaded, and each lambda settles on one overload. Having no captures,
		// the lambdas convert to the plain function pointers the helper takes.
		return unaryFloatOrDouble(args[0], [](float v) { return std::sqrt(v); }, [](double v) { return std::sqrt(v); });
	case Exp: return unaryFloatOrDouble(args[0], ::expf, [](double v) { return std::exp(v); });
	case Log: return unaryFloatOrDouble(args[0], ::logf, [](double v) { return std::log(v); });
	case Sin: return unaryFloatOrDouble(args[0], ::sinf, [](double v) { return std::sin(v); });
	case Cos: return unaryFloatOrDouble(args[0], ::cosf, [](double v) { return std::cos(v); });
	case Abs:
		if(type->type_id == Type::FloatType)
			return new FloatValue(std::fabs(checkedCast<FloatValue>(args[0])->value));
		if(type->type_id == Type::DoubleType)
			return new DoubleValue(std::fabs(checkedCast<DoubleValue>(args[0])->value));
		throw BaseException("AbsBuiltInFunc vector type");
	case Floor:
	case Ceil:
	{
		const bool fl = kind == Floor;
		auto f = [fl](const ValueRef& e) -> ValueRef {
			return unaryFloatOrDouble(e, fl ? ::floorf : ::ceilf, fl ? [](double v) { return std::floor(v); } : [](double v) { return std::ceil(v); });
		};
		// The cast is made for its check alone: f by itself would also accept double elements, and
		// the vector form is meant for float elements only.
		if(vector)
			return mapValue(args[0], true, [&](const ValueRef& e) { checkedCast<FloatValue>(e); return f(e); });
		return f(args[0]);
	}
	case Sign:
		return mapValue(args[0], vector, [&](const ValueRef& e) -> ValueRef {
			// In a vector the element type decides, in a scalar the type itself. The value must
			// then match that choice, as the checked casts require.
			if(vector ? float_elems : type->type_id == Type::FloatType)
				return new FloatValue(signOf(checkedCast<FloatValue>(e)->value));
			return new DoubleValue(signOf(checkedCast<DoubleValue>(e)->value));
		});
	case Pow:
		// The first argument picks the precision, and the second has to be of the same type.
		if(args[0].nonNull() && args[0]->value_type == Value::ValueType_Float)
			return new FloatValue(::powf(checkedCast<FloatValue>(args[0])->value, checkedCast<FloatValue>(args[1])->value));
		return new DoubleValue(std::pow(checkedCast<DoubleValue>(args[0])->value, checkedCast<DoubleValue>(args[1])->value));
	case FRem:
	{
		// fmod truncates the quotient, so the remainder takes the sign of x: -5.5 and 2 give -1.5.
		auto rem = [&](const ValueRef& x, const ValueRef& y) -> ValueRef {
			if(vector ? float_elems : (x.nonNull() && x->value_type == Value::ValueType_Float))
				return new FloatValue(::fmodf(checkedCast<FloatValue>(x)->value, checkedCast<FloatValue>(y)->value));
			return new DoubleValue(std::fmod(checkedCast<DoubleValue>(x)->value, checkedCast<DoubleValue>(y)->value));
		};
		if(!vector)
			return rem(args[0], args[1]);
		const VectorValue* x = checkedCast<VectorValue>(args[0]);
		const VectorValue* y = checkedCast<VectorValue>(args[1]);
		// The loop indexes both vectors by the size of x, so unequal sizes have to be rejected
		// first.
		if(x->elements.size() != y->elements.size())
			typeError();
		Reference<VectorValue> result = new VectorValue();
		for(size_t i = 0; i < x->elements.size(); ++i)
			result->elements.push_back(rem(x->elements[i], y->elements[i]));
		return result;
	}
	case TruncateToInt:
		if(vector)
			throw BaseException("TruncateToIntBuiltInFunc todo");
		if(args[0].nonNull() && args[0]->value_type == Value::ValueType_Float)
			return new IntValue(saturatingTruncate(static_cast<const FloatValue*>(args[0].getPointer())->value), true);
		return new IntValue(saturatingTruncate(checkedCast<DoubleValue>(args[0])->value), true);
	case ToFloat:
	case ToDouble:
	{
		const IntValue* i = checkedCast<IntValue>(args[0]);
		// The stored integer is signed, so an unsigned one is reinterpreted before conversion. The
		// stored bits -1 become about 1.8e19 when unsigned, not -1.
		if(kind == ToFloat)
			return new FloatValue(i->is_signed ? (float)i->value : (float)(uint64_t)i->value);
		return new DoubleValue(i->is_signed ? (double)i->value : (double)(uint64_t)i->value);
	}
	case ToInt64:
		// An IntValue already holds 64 bits, so the same value object is handed back without a
		// conversion.
		return args[0];
	case ToInt32:
	{
		const int64_t v = checkedCast<IntValue>(args[0])->value;
		// The limits themselves are accepted: 2147483647 passes and 2147483648 throws.
		if(v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
			throw BaseException("argument for toInt32 is out of domain.");
		return new IntValue(v, true);
	}
	case VoidPtrToInt64:
		typeError(); // no interpreter value is an opaque pointer
	// Counts the elements of the value, since the length of a varray is known only at run time.
	// type is used to pick the class to cast to.
	case Length:
		switch(type->type_id)
		{
		case Type::ArrayTypeType: return new IntValue((int64_t)checkedCast<ArrayValue>(args[0])->elements.size(), true);
		case Type::VArrayTypeType: return new IntValue((int64_t)checkedCast<VArrayValue>(args[0])->elements.size(), true);
		case Type::VectorTypeType: return new IntValue((int64_t)checkedCast<VectorValue>(args[0])->elements.size(), true);
		case Type::TupleTypeType: return new IntValue((int64_t)checkedCast<TupleValue>(args[0])->elements.size(), true);
		default: throw BaseException("unhandled type.");
		}
	case NaN:
		if(type->type_id == Type::FloatType)
		{
			// A quiet NaN with a clear sign bit. Building it from fixed bits gives the same
			// pattern each time, and memcpy moves them into the float without breaking aliasing
			// rules.
			const uint32_t bits = 0x7FC00000u;
			float f;
			std::memcpy(&f, &bits, 4);
			return new FloatValue(f);
		}
		if(type->type_id == Type::DoubleType)
		{
			const uint64_t bits = 0x7FF8000000000000ull;
			double d;
			std::memcpy(&d, &bits, 8);
			return new DoubleValue(d);
		}
		throw BaseException("invalid type.");
	case DotProduct:
	{
		const VectorValue* x = checkedCast<VectorValue>(args[0]);
		const VectorValue* y = checkedCast<VectorValue>(args[1]);
		// The cast relies on the DotProduct kind being used only by objects of that class. The
		// size test below then guards the lanes about to be read.
		const uint32_t n = static_cast<const DotProductBuiltInFunc*>(this)->lanesUsed();
		if(x->elements.size() < n || y->elements.size() < n)
			typeError();
		if(float_elems)
		{
			// Lanes are added from 0 upwards, and the order affects the result: the float products
			// 1e8, 1 and -1e8 sum to 0 this way, although the exact sum is 1.
			float sum = 0.f;
			for(uint32_t i = 0; i < n; ++i)
			{
				const float p = checkedCast<FloatValue>(x->elements[i])->value * checkedCast<FloatValue>(y->elements[i])->value;
				sum = p + sum;
			}
			return new FloatValue(sum);
		}
		double sum = 0.0;
		for(uint32_t i = 0; i < n; ++i)
			sum = checkedCast<DoubleValue>(x->elements[i])->value * checkedCast<DoubleValue>(y->elements[i])->value + sum;
		return new DoubleValue(sum);
	}
	case VectorMin:
	case VectorMax:
	{
		const VectorValue* x = checkedCast<VectorValue>(args[0]);
		const VectorValue* y = checkedCast<VectorValue>(args[1]);
		// The number of lanes comes from the type, so a value with fewer elements is refused
		// before the loop indexes it.
		const uint32_t n = laneCount();
		if(x->elements.size() < n || y->elements.size() < n)
			typeError();
		const int elem_id = elemTypeOf(*type).type_id;
		const bool is_min = kind == VectorMin;
		Reference<VectorValue> result = new VectorValue();
		for(uint32_t i = 0; i < n; ++i)
		{
			const ValueRef& a = x->elements[i];
			const ValueRef& c = y->elements[i];
			if(elem_id == Type::FloatType)
			{
				// The order of operands matters for NaN: the minimum of NaN and 1 is NaN, while
				// that of 1 and NaN is 1, as the comparison is false both times.
				const float av = checkedCast<FloatValue>(a)->value, cv = checkedCast<FloatValue>(c)->value;
				result->elements.push_back(new FloatValue((is_min ? cv < av : cv > av) ? cv : av)); // a tie or a NaN gives x
			}
			else if(elem_id == Type::DoubleType)
			{
				const double av = checkedCast<DoubleValue>(a)->value, cv = checkedCast<DoubleValue>(c)->value;
				result->elements.push_back(new DoubleValue((is_min ? cv < av : cv > av) ? cv : av));
			}
			else if(elem_id == Type::IntegerType)
			{
				const IntValue* ai = checkedCast<IntValue>(a);
				const int64_t cv = checkedCast<IntValue>(c)->value;
				// The result takes its signedness from the first operand.
				result->elements.push_back(new IntValue(is_min ? std::min(ai->value, cv) : std::max(ai->value, cv), ai->is_signed));
			}
			else
				throw BaseException("Invalid type.");
		}
		return result;
	}
	// The result has as many lanes as the index vector, not as x. Indices 2 and 0 into a, b, c, d
	// give c, a, and an index may be repeated.
	case Shuffle:
	{
		const VectorValue* x = checkedCast<VectorValue>(args[0]);
		const VectorValue* y = checkedCast<VectorValue>(args[1]);
		Reference<VectorValue> result = new VectorValue();
		for(const ValueRef& index : y->elements)
		{
			const int64_t k = checkedCast<IntValue>(index)->value;
			// The sign is tested before the cast, which would turn a negative index into a huge
			// unsigned one.
			if(k < 0 || (uint64_t)k >= x->elements.size())
				throw BaseException("invalid index");
			result->elements.push_back(x->elements[(size_t)k]);
		}
		return result;
	}
	}
	// Reached only for a kind without a case above, since the cases themselves all return or
	// throw.
	throw BaseException("Built-in function has no interpreter implementation.");
}

} // namespace Sorvel
