/*
 * Builds small expression trees from literals, runs them through exec and compares the result with
 * the same operation done natively on the C++ type T. checkType drives one type: it pairs every
 * edge operand with every edge operand, then adds random pairs, passing them to checkArithmetic
 * and, for integers, checkIntegerOnly. lit and valueAs are the two ends of the trip from T into
 * the interpreter and back. The later tests cover vectors, error messages, operand kinds that do
 * not match and the state's indentation. run makes a fresh InterpreterState per evaluation, so no
 * counters or stacks carry over.
 */
#include "sorvel/Interpreter.h"

#include "sorvel/AggregateLiterals.h"
#include "sorvel/BaseException.h"
#include "sorvel/LiteralNodes.h"
#include "sorvel/OperatorNodes.h"
#include "sorvel/Token.h"
#include "core/PCG32.h"
#include "core/TestUtils.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

using namespace Sorvel;
using namespace TestUtils;

// Every operator evaluated by the interpreter on literal operands, against what C++ computes
// on the same types: integers wrap to their width, >> is arithmetic for signed and logical
// for unsigned types, comparisons and division follow the signedness, real comparisons are
// ordered (false for a NaN, != included).

namespace
{

const SrcLocation loc;

template <class T> ASTNodeRef lit(T v)
{
	// Width and signedness of the literal come from T. The cast to int64_t extends by T's own
	// sign: int16_t -1 is stored as -1, uint16_t 65535 as 65535, and the largest uint64_t as -1.
	if constexpr(std::is_same_v<T, float>)
		return new FloatLiteral(v, loc);
	else if constexpr(std::is_same_v<T, double>)
		return new DoubleLiteral(v, loc);
	else
		return new IntLiteral((int64_t)v, (int)sizeof(T) * 8, std::is_signed_v<T>, loc);
}

// The interpreter's result as T (integers: the 64-bit value must be the sign- or
// zero-extension of a T).
template <class T> T valueAs(const ValueRef& v)
{
	if constexpr(std::is_same_v<T, float>)
		return checkedCast<FloatValue>(v)->value;
	else if constexpr(std::is_same_v<T, double>)
		return checkedCast<DoubleValue>(v)->value;
	else
	{
		const IntValue* iv = checkedCast<IntValue>(v);
		// A 16-bit result left at 32768 would come back from the cast as -32768 and fail here,
		// although the value returned below would look right.
		EXPECT_EQ(iv->value, (int64_t)(T)iv->value) << "not reduced to the type's width";
		EXPECT_EQ(iv->is_signed, std::is_signed_v<T>);
		return (T)iv->value;
	}
}

ValueRef run(ASTNode& node)
{
	InterpreterState state;
	// Gives the state one active call without arguments, whose argument 0 would sit at index 0 of
	// the empty stack.
	state.func_args_start.push_back(0);
	return node.exec(state);
}

// The message evaluation throws, or no_exception.
std::string evalError(ASTNode& node)
{
	return messageOf<BaseException>([&] { run(node); });
}

template <class T> bool sameValue(T a, T b)
{
	// == alone would reject two NaNs and accept 0 for -0; the sign bit tells the zeros apart.
	if constexpr(std::is_floating_point_v<T>)
		return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
	else
		return a == b;
}

ASTNodeRef comparison(int token_type, const ASTNodeRef& a, const ASTNodeRef& b)
{
	return new ComparisonExpression(new TokenBase(0, 1, token_type), a, b, loc);
}

template <class T> bool orderedCompare(int token_type, T a, T b)
{
	switch(token_type)
	{
	case LEFT_ANGLE_BRACKET_TOKEN: return a < b;
	case RIGHT_ANGLE_BRACKET_TOKEN: return a > b;
	case LESS_EQUAL_TOKEN: return a <= b;
	case GREATER_EQUAL_TOKEN: return a >= b;
	case DOUBLE_EQUALS_TOKEN: return a == b;
	default:
		if constexpr(std::is_floating_point_v<T>)
			return !std::isnan(a) && !std::isnan(b) && a != b; // ordered: false with a NaN
		else
			return a != b;
	}
}

const int comparison_tokens[] = { LEFT_ANGLE_BRACKET_TOKEN, RIGHT_ANGLE_BRACKET_TOKEN, LESS_EQUAL_TOKEN, GREATER_EQUAL_TOKEN, DOUBLE_EQUALS_TOKEN, NOT_EQUALS_TOKEN };

// Checks +, -, *, the comparisons and unary minus (signed and real types) on (a, b).
template <class T> void checkArithmetic(T a, T b)
{
	SCOPED_TRACE(testing::Message() << "a=" << +a << " b=" << +b);
	// Integer references computed through the unsigned type: wrap-around without undefined
	// behaviour, converted back (modular since C++20).
	using U = std::conditional_t<std::is_integral_v<T>, std::make_unsigned_t<std::conditional_t<std::is_integral_v<T>, T, int>>, T>;
	// For int16_t 32767 + 1 the sum is 32768 in the unsigned type and -32768 once cast to T. For
	// real types U is T itself, so the casts change nothing.
	const T sum = (T)(U)((U)a + (U)b);
	const T diff = (T)(U)((U)a - (U)b);
	const T prod = (T)(U)((U)a * (U)b);

	ASTNodeRef add = new AdditionExpression(loc, lit(a), lit(b));
	ASTNodeRef sub = new SubtractionExpression(loc, lit(a), lit(b));
	ASTNodeRef mul = new MulExpression(loc, lit(a), lit(b));
	EXPECT_TRUE(sameValue(valueAs<T>(run(*add)), sum));
	EXPECT_TRUE(sameValue(valueAs<T>(run(*sub)), diff));
	EXPECT_TRUE(sameValue(valueAs<T>(run(*mul)), prod));

	for(int token : comparison_tokens)
	{
		ASTNodeRef c = comparison(token, lit(a), lit(b));
		EXPECT_EQ(checkedCast<BoolValue>(run(*c))->value, orderedCompare(token, a, b)) << "token " << token;
	}

	if constexpr(std::is_signed_v<T>)
	{
		// The smallest signed value negates to itself: 0 - (-32768) is 32768, which is -32768
		// again in 16 bits.
		ASTNodeRef neg = new UnaryMinusExpression(loc, lit(a));
		if constexpr(std::is_floating_point_v<T>)
			EXPECT_TRUE(sameValue(valueAs<T>(run(*neg)), -a)); // sign flip: -0 for 0
		else
			EXPECT_TRUE(sameValue(valueAs<T>(run(*neg)), (T)(U)(U(0) - (U)a)));
	}
}

template <class T> void checkIntegerOnly(T a, T b)
{
	SCOPED_TRACE(testing::Message() << "a=" << +a << " b=" << +b);
	using U = std::make_unsigned_t<T>;
	const int bits = (int)sizeof(T) * 8;

	for(int op = BinaryBitwiseExpression::And; op <= BinaryBitwiseExpression::Xor; ++op)
	{
		// The loop and this choice depend on And, Or and Xor being consecutive with And at 0.
		const T expected = op == 0 ? (T)(a & b) : (op == 1 ? (T)(a | b) : (T)(a ^ b));
		ASTNodeRef e = new BinaryBitwiseExpression(op, lit(a), lit(b), loc);
		EXPECT_EQ(valueAs<T>(run(*e)), expected);
	}

	// The remainder keeps the shift count within 0 to bits - 1, the range that is valid in C++ as
	// well: b = -1 in 16 bits gives 65535 % 16 = 15. ShiftErrorsAndMixedKinds tests counts outside
	// it.
	const T shift = (T)((U)b % (U)bits);
	ASTNodeRef shl = new BinaryBitwiseExpression(BinaryBitwiseExpression::ShiftLeft, lit(a), lit(shift), loc);
	ASTNodeRef shr = new BinaryBitwiseExpression(BinaryBitwiseExpression::ShiftRight, lit(a), lit(shift), loc);
	EXPECT_EQ(valueAs<T>(run(*shl)), (T)(U)((U)a << shift));
	EXPECT_EQ(valueAs<T>(run(*shr)), (T)(a >> shift)); // arithmetic for signed T (C++20), logical for unsigned

	ASTNodeRef div = new DivExpression(loc, lit(a), lit(b));
	// The two failing cases are split off before a / b is computed: C++ defines no division by
	// zero, and the smallest value divided by -1 exceeds T, as 32768 does for int16_t.
	if(b == 0)
		EXPECT_EQ(evalError(*div), "Divide by zero.");
	else if(std::is_signed_v<T> && a == std::numeric_limits<T>::min() && b == (T)-1)
		EXPECT_EQ(evalError(*div), "Tried to compute " + std::to_string((int64_t)std::numeric_limits<T>::min()) + " / -1.");
	else
		EXPECT_EQ(valueAs<T>(run(*div)), (T)(a / b));
}

template <class T> T randomOperand(PCG32& rng)
{
	if constexpr(std::is_floating_point_v<T>)
	{
		// Mostly moderate values, some huge or tiny ones.
		const double mag = std::ldexp((double)rng.unitRandom() * 2.0 - 1.0, (int)(rng.nextUInt() % 40) - 20);
		// The exponent runs from -20 to 19, so the scale lies between 2^-20 and 2^19.
		return (T)mag;
	}
	else
	{
		// Two draws fill 64 bits and a third picks the form. The small form takes r % 17, 0 to 16,
		// and subtracts 8 for signed types, which gives -8 to 8.
		const uint64_t r = ((uint64_t)rng.nextUInt() << 32) | rng.nextUInt();
		// Small values half the time, so that division and shifts see ordinary operands too.
		return (rng.nextUInt() & 1) ? (T)r : (T)(int64_t)(r % 17) - (T)8 * std::is_signed_v<T>;
	}
}

template <class T> std::vector<T> edgeOperands()
{
	// For unsigned types -1 is the maximum and min() is 0, so two entries repeat. The last integer
	// entry is 16384 for int16_t and 32768 for uint16_t; doubling it goes past the type's range in
	// either case.
	if constexpr(std::is_floating_point_v<T>)
		return { T(0), -T(0), T(1), T(-1), std::numeric_limits<T>::max(), std::numeric_limits<T>::lowest(), std::numeric_limits<T>::denorm_min(),
			std::numeric_limits<T>::infinity(), -std::numeric_limits<T>::infinity(), std::numeric_limits<T>::quiet_NaN() };
	else
		return { T(0), T(1), T(-1), T(2), std::numeric_limits<T>::max(), std::numeric_limits<T>::min(), (T)(std::numeric_limits<T>::max() / 2 + 1) };
}

template <class T> void checkType()
{
	const std::vector<T> edges = edgeOperands<T>();
	// Seven integer edges make 49 pairs and ten real ones 100, including equal operands and both
	// orders of a pair.
	for(T a : edges)
		for(T b : edges)
		{
			checkArithmetic(a, b);
			if constexpr(std::is_integral_v<T>)
				checkIntegerOnly(a, b);
		}
	// The constant argument gives the same sequence on each run, so a failing pair can be
	// reproduced.
	PCG32 rng(1234);
	for(int i = 0; i < 300; ++i)
	{
		const T a = randomOperand<T>(rng);
		const T b = randomOperand<T>(rng);
		checkArithmetic(a, b);
		if constexpr(std::is_integral_v<T>)
			checkIntegerOnly(a, b);
	}
}

} // namespace

TEST(Interpreter, OperatorsOnEveryScalarTypeMatchCpp)
{
	checkType<int16_t>();
	checkType<uint16_t>();
	checkType<int32_t>();
	checkType<uint32_t>();
	checkType<int64_t>();
	checkType<uint64_t>();
	checkType<float>();
	checkType<double>();
}

TEST(Interpreter, VectorOperatorsWorkLaneByLane)
{
	// false and 0 are what the parser passes for a bracket literal whose suffix has no count.
	const auto vec = [](std::vector<float> lanes) {
		std::vector<ASTNodeRef> elems;
		for(float f : lanes)
			elems.push_back(lit(f));
		return ASTNodeRef(new VectorLiteral(elems, loc, false, 0));
	};
	const auto lanes = [](const ValueRef& v) {
		std::vector<float> out;
		for(const ValueRef& e : checkedCast<VectorValue>(v)->elements)
			out.push_back(checkedCast<FloatValue>(e)->value);
		return out;
	};
	ASTNodeRef v = vec({ 1, 2, 3 });
	// The scalar stands on the left and then on the right, so a swapped operand order would show.
	EXPECT_EQ(lanes(run(*ASTNodeRef(new SubtractionExpression(loc, lit(2.0f), v)))), std::vector<float>({ 1, 0, -1 }));
	EXPECT_EQ(lanes(run(*ASTNodeRef(new SubtractionExpression(loc, v, lit(2.0f))))), std::vector<float>({ -1, 0, 1 }));
	EXPECT_EQ(lanes(run(*ASTNodeRef(new MulExpression(loc, v, vec({ 0.5f, -1, 4 }))))), std::vector<float>({ 0.5f, -2, 12 }));
	EXPECT_EQ(lanes(run(*ASTNodeRef(new DivExpression(loc, v, lit(4.0f))))), std::vector<float>({ 0.25f, 0.5f, 0.75f }));
	EXPECT_EQ(lanes(run(*ASTNodeRef(new UnaryMinusExpression(loc, v)))), std::vector<float>({ -1, -2, -3 }));
	// Four lanes against three: both are vectors, and the differing sizes are refused.
	EXPECT_EQ(evalError(*ASTNodeRef(new AdditionExpression(loc, vec({ 1, 2, 3, 4 }), v))), "Invalid types to binary op.");

	// Integer lanes wrap to the element type's width.
	std::vector<ASTNodeRef> a = { lit<int16_t>(32767), lit<int16_t>(-32768) };
	std::vector<ASTNodeRef> b = { lit<int16_t>(1), lit<int16_t>(-1) };
	// 32767 + 1 wraps to -32768 in lane 0 and -32768 - 1 to 32767 in lane 1.
	const ValueRef sum = run(*ASTNodeRef(new AdditionExpression(loc, new VectorLiteral(a, loc, false, 0), new VectorLiteral(b, loc, false, 0))));
	EXPECT_EQ(checkedCast<IntValue>(checkedCast<VectorValue>(sum)->elements[0])->value, -32768);
	EXPECT_EQ(checkedCast<IntValue>(checkedCast<VectorValue>(sum)->elements[1])->value, 32767);

	// Vectors have no ordering in the interpreter.
	EXPECT_EQ(evalError(*comparison(LEFT_ANGLE_BRACKET_TOKEN, v, v)), "ComparisonExpression type invalid!");
}

TEST(Interpreter, ShiftErrorsAndMixedKinds)
{
	const auto shift = [](int op, int64_t a, int64_t b, int bits) {
		ASTNodeRef e = new BinaryBitwiseExpression(op, new IntLiteral(a, bits, true, loc), new IntLiteral(b, bits, true, loc), loc);
		return evalError(*e);
	};
	EXPECT_EQ(shift(BinaryBitwiseExpression::ShiftLeft, 1, 32, 32), "left shift by value >= bit width");
	EXPECT_EQ(shift(BinaryBitwiseExpression::ShiftLeft, 1, -1, 32), "left shift by negative value.");
	EXPECT_EQ(shift(BinaryBitwiseExpression::ShiftRight, 1, 16, 16), "right shift by value >= bit width");
	EXPECT_EQ(shift(BinaryBitwiseExpression::ShiftRight, 1, -3, 64), "right shift by negative value.");
	// 63 is the largest count a 64-bit value accepts.
	EXPECT_EQ(shift(BinaryBitwiseExpression::ShiftLeft, 1, 63, 64), no_exception);

	// A 32-bit 1 << 31 wraps to the type's minimum, as compiled code computes it.
	ASTNodeRef wrapped = new BinaryBitwiseExpression(BinaryBitwiseExpression::ShiftLeft, lit<int32_t>(1), lit<int32_t>(31), loc);
	EXPECT_EQ(checkedCast<IntValue>(run(*wrapped))->value, INT32_MIN);

	// An integer mixed with a float that was not coerced.
	EXPECT_EQ(evalError(*ASTNodeRef(new AdditionExpression(loc, lit(1.0f), lit<int32_t>(1)))), "Invalid types to binary op.");
	EXPECT_EQ(evalError(*ASTNodeRef(new BinaryBooleanExpr(BinaryBooleanExpr::And, lit<int32_t>(1), new BoolLiteral(true, loc), loc))), "Type error.");
	// Both boolean operands are evaluated: a failing right operand fails even after true ||.
	EXPECT_EQ(evalError(*ASTNodeRef(new BinaryBooleanExpr(BinaryBooleanExpr::Or, new BoolLiteral(true, loc), new DivExpression(loc, lit<int32_t>(1), lit<int32_t>(0)), loc))),
		"Divide by zero.");
}

TEST(Interpreter, StateIndentsByCallDepth)
{
	InterpreterState state;
	EXPECT_EQ(state.indent(), "");
	// Three active calls give 3 * 2 = 6 spaces; the indices stored do not matter.
	state.func_args_start = { 0, 0, 3 };
	EXPECT_EQ(state.indent(), "      ");
	EXPECT_TRUE(state.capture_vars);
	EXPECT_FALSE(state.trace);
}
