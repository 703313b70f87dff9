/*
 * Evaluates +, -, * and the six comparisons on interpreter values, and provides the step counter
 * and the width reduction. evalArithmetic runs the two operand nodes, picks a scalar or vector
 * form from their static types and hands pairs of elements to combineScalars, which unwraps them
 * and builds a new value. Integer results pass through combineInt and wrapInt, so the stored
 * 64-bit value stays a value of its type. The comparisons take values that are already evaluated
 * and share compareOrdered.
 */
#include "sorvel/Interpreter.h"

#include "sorvel/ASTNode.h"
#include "sorvel/BaseException.h"
#include "sorvel/Token.h"
#include <cmath>

namespace Sorvel
{

void InterpreterState::countStep()
{
	// The count goes up before the test, so a budget of 3 lets three calls pass and the fourth
	// throws. With UINT64_MAX as the budget the test cannot succeed.
	if(++steps > max_steps)
		throw BaseException("Evaluation step budget exceeded.");
}

int64_t wrapInt(int64_t v, int num_bits, bool is_signed)
{
	// At 64 bits the value already fills its type, and a shift by 64 in the mask below would be
	// undefined.
	if(num_bits <= 0 || num_bits >= 64)
		return v;
	const uint64_t mask = (uint64_t(1) << num_bits) - 1;
	// Signed 16-bit 40000: the mask is 0xFFFF, bit 15 of low is set, and filling the upper 48 bits
	// gives 40000 - 65536 = -25536. Unsigned, 40000 is kept as it is.
	const uint64_t low = (uint64_t)v & mask;
	if(is_signed && (low >> (num_bits - 1)) != 0)
		return (int64_t)(low | ~mask); // sign-extend
	return (int64_t)low;
}

int64_t signedMinimum(int num_bits)
{
	// 16 bits give -(1 << 15) = -32768. 64 bits need their own case, because 1 << 63 is not a
	// positive int64_t that could be negated.
	return num_bits >= 64 ? INT64_MIN : -(int64_t(1) << (num_bits - 1));
}

namespace
{

enum ArithOp { Add, Sub, Mul };

template <class T>
T combineReal(ArithOp op, T a, T b)
{
	switch(op)
	{
	case Add: return a + b;
	case Sub: return a - b;
	default: return a * b;
	}
}

// Two's-complement arithmetic on the 64-bit values (unsigned, so no overflow is undefined),
// then reduced to the type's width.
int64_t combineInt(ArithOp op, int64_t a, int64_t b, int num_bits, bool is_signed)
{
	const uint64_t ua = (uint64_t)a, ub = (uint64_t)b;
	// The low bits of a sum, difference or product depend only on the low bits of the operands, so
	// one formula serves signed and unsigned types. Signed 16-bit 32767 + 1 gives 32768, which
	// wrapInt turns into -32768.
	const uint64_t r = op == Add ? ua + ub : (op == Sub ? ua - ub : ua * ub);
	return wrapInt((int64_t)r, num_bits, is_signed);
}

// Scalar combination of two values whose kind is given by elem_type (float, double or
// integer); the integer result takes the signed flag of a.
ValueRef combineScalars(ArithOp op, const Type& elem_type, const ValueRef& a, const ValueRef& b)
{
	switch(elem_type.type_id)
	{
	case Type::FloatType:
		return new FloatValue(combineReal(op, checkedCast<FloatValue>(a)->value, checkedCast<FloatValue>(b)->value));
	case Type::DoubleType:
		return new DoubleValue(combineReal(op, checkedCast<DoubleValue>(a)->value, checkedCast<DoubleValue>(b)->value));
	default:
	{
		const IntValue* ia = checkedCast<IntValue>(a);
		const IntValue* ib = checkedCast<IntValue>(b);
		// The cast holds because evalArithmetic lets only number types through isNumberType, and
		// the two real ones are handled above.
		const Int& int_type = static_cast<const Int&>(elem_type);
		return new IntValue(combineInt(op, ia->value, ib->value, int_type.num_bits, ia->is_signed), ia->is_signed);
	}
	}
}

bool isNumberType(const Type& t)
{
	return t.type_id == Type::FloatType || t.type_id == Type::DoubleType || t.type_id == Type::IntegerType;
}

ValueRef evalArithmetic(ArithOp op, InterpreterState& state, ASTNode& left, ASTNode& right, const SrcLocation& loc)
{
	const ValueRef a = left.exec(state);
	const ValueRef b = right.exec(state);
	const TypeRef lt = left.type();
	const TypeRef rt = right.type();
	if(lt.isNull() || rt.isNull())
		throw ExceptionWithPosition("Invalid types to binary op.", loc);

	if(isNumberType(*lt))
	{
		if(rt->type_id == Type::VectorTypeType)
		{
			// Scalar with vector: only the value kinds are checked.
			const VectorValue* vb = checkedCast<VectorValue>(b);
			// a stays on the left for each lane: 2 - [1, 2, 3] gives [1, 0, -1].
			Reference<VectorValue> result = new VectorValue();
			for(const ValueRef& e : vb->elements)
				result->elements.push_back(combineScalars(op, *lt, a, e));
			return result;
		}
		if(rt->type_id != lt->type_id)
			throw ExceptionWithPosition("Invalid types to binary op.", loc);
		return combineScalars(op, *lt, a, b);
	}

	if(lt->type_id == Type::VectorTypeType)
	{
		const VectorType& vt = static_cast<const VectorType&>(*lt);
		if(!isNumberType(*vt.elem_type))
			throw ExceptionWithPosition("expression vector field type invalid!", loc);
		const VectorValue* va = checkedCast<VectorValue>(a);
		Reference<VectorValue> result = new VectorValue();
		if(rt->type_id == Type::VectorTypeType)
		{
			if(static_cast<const VectorType&>(*rt).num != vt.num)
				throw ExceptionWithPosition("Invalid types to binary op.", loc);
			const VectorValue* vb = checkedCast<VectorValue>(b);
			// The static sizes agree, but the loop indexes the values' own element lists by the
			// length of va, so vb must be at least as long.
			if(vb->elements.size() < va->elements.size())
				throw BaseException("Type error.");
			for(size_t i = 0; i < va->elements.size(); ++i)
				result->elements.push_back(combineScalars(op, *vt.elem_type, va->elements[i], vb->elements[i]));
		}
		else if(rt->type_id == vt.elem_type->type_id)
		{
			for(const ValueRef& e : va->elements)
				result->elements.push_back(combineScalars(op, *vt.elem_type, e, b));
		}
		else
			throw ExceptionWithPosition("Invalid types to binary op.", loc);
		return result;
	}

	throw ExceptionWithPosition("expression type invalid!", loc);
}

// Ordered comparison: false whenever an operand is a NaN, also for !=.
template <class T>
ValueRef compareOrdered(int token_type, T a, T b)
{
	switch(token_type)
	{
	case LEFT_ANGLE_BRACKET_TOKEN: return new BoolValue(a < b);
	case RIGHT_ANGLE_BRACKET_TOKEN: return new BoolValue(a > b);
	case LESS_EQUAL_TOKEN: return new BoolValue(a <= b);
	case GREATER_EQUAL_TOKEN: return new BoolValue(a >= b);
	case DOUBLE_EQUALS_TOKEN: return new BoolValue(a == b);
	case NOT_EQUALS_TOKEN: return new BoolValue(a < b || a > b);
	default: return ValueRef();
	}
}

} // namespace

ValueRef evalAdd(InterpreterState& state, ASTNode& left, ASTNode& right, const SrcLocation& loc) { return evalArithmetic(Add, state, left, right, loc); }
ValueRef evalSub(InterpreterState& state, ASTNode& left, ASTNode& right, const SrcLocation& loc) { return evalArithmetic(Sub, state, left, right, loc); }
ValueRef evalMul(InterpreterState& state, ASTNode& left, ASTNode& right, const SrcLocation& loc) { return evalArithmetic(Mul, state, left, right, loc); }

ValueRef compareFloats(int token_type, const ValueRef& a, const ValueRef& b)
{
	return compareOrdered(token_type, checkedCast<FloatValue>(a)->value, checkedCast<FloatValue>(b)->value);
}

ValueRef compareDoubles(int token_type, const ValueRef& a, const ValueRef& b)
{
	return compareOrdered(token_type, checkedCast<DoubleValue>(a)->value, checkedCast<DoubleValue>(b)->value);
}

ValueRef compareInts(int token_type, const ValueRef& a, const ValueRef& b)
{
	const IntValue* ia = checkedCast<IntValue>(a);
	const IntValue* ib = checkedCast<IntValue>(b);
	if(ia->is_signed)
		return compareOrdered(token_type, ia->value, ib->value);
	// A uint64 of 2^64 - 1 is held as the int64_t -1; compared as signed it would sort below 0.
	return compareOrdered(token_type, (uint64_t)ia->value, (uint64_t)ib->value);
}

ValueRef compareBools(int token_type, const ValueRef& a, const ValueRef& b)
{
	const bool va = checkedCast<BoolValue>(a)->value;
	const bool vb = checkedCast<BoolValue>(b)->value;
	return compareOrdered(token_type, (int)va, (int)vb);
}

} // namespace Sorvel
