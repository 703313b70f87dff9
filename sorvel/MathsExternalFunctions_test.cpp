#include "sorvel/MathsExternalFunctions.h"

#include "sorvel/BaseException.h"
#include "core/TestUtils.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <math.h>
#include <random>

using namespace Sorvel;
using TestUtils::messageOf;

TEST(MathsExternalFunctions, TableInOrder)
{
	std::vector<ExternalFunctionRef> fs;
	addMathExternalFunctions(fs);

	struct Row
	{
		const char* sig;
		const char* result;
		uint64_t time;
	};
	const Row rows[] = {
		{ "tan(float)", "float", 30 }, { "tan(double)", "double", 30 },
		{ "asin(float)", "float", 30 }, { "asin(double)", "double", 30 },
		{ "acos(float)", "float", 30 }, { "acos(double)", "double", 30 },
		{ "atan(float)", "float", 30 }, { "atan(double)", "double", 30 },
		{ "sinh(float)", "float", 30 }, { "sinh(double)", "double", 30 },
		{ "asinh(float)", "float", 30 }, { "asinh(double)", "double", 30 },
		{ "cosh(float)", "float", 30 }, { "cosh(double)", "double", 30 },
		{ "acosh(float)", "float", 30 }, { "acosh(double)", "double", 30 },
		{ "tanh(float)", "float", 30 }, { "tanh(double)", "double", 30 },
		{ "atanh(float)", "float", 30 }, { "atanh(double)", "double", 30 },
		{ "atan2(float, float)", "float", 60 }, { "atan2(double, double)", "double", 60 },
		{ "mod(float, float)", "float", 10 },
		{ "mod(double, double)", "double", 10 },
		{ "mod(int, int)", "int", 10 },
		{ "isFinite(float)", "bool", 10 }, { "isFinite(double)", "bool", 10 },
		{ "isNaN(float)", "bool", 10 }, { "isNAN(float)", "bool", 10 },
		{ "isNaN(double)", "bool", 10 }, { "isNAN(double)", "bool", 10 },
	};
	ASSERT_EQ(31u, fs.size());
	for(size_t i = 0; i < fs.size(); ++i)
	{
		const ExternalFunction& f = *fs[i];
		SCOPED_TRACE(rows[i].sig);
		EXPECT_EQ(rows[i].sig, f.sig.toString());
		EXPECT_EQ(rows[i].result, f.return_type->toString());
		EXPECT_EQ(rows[i].time, f.time_bound);
		EXPECT_EQ(1024u, f.stack_size_bound);
		EXPECT_EQ(0u, f.heap_size_bound);
		EXPECT_FALSE(f.has_side_effects);
		EXPECT_FALSE(f.is_allocation_function);
		EXPECT_EQ(1, f.getRefCount());
		ASSERT_NE(nullptr, f.func);
		// Only the int mod has an interpreter body.
		EXPECT_EQ(i == 24 ? &intModInterpreted : nullptr, f.interpreted_func);
	}
	EXPECT_EQ(fs[27]->func, fs[28]->func); // isNaN and isNAN: one function each for float and double
	EXPECT_EQ(fs[29]->func, fs[30]->func);

	// The natives are the C library's functions, called as compiled code calls them.
	typedef float (*F1)(float);
	typedef double (*D1)(double);
	const std::pair<F1, D1> unary[] = { { tanf, tan }, { asinf, asin }, { acosf, acos }, { atanf, atan }, { sinhf, sinh },
		{ asinhf, asinh }, { coshf, cosh }, { acoshf, acosh }, { tanhf, tanh }, { atanhf, atanh } };
	for(size_t k = 0; k < std::size(unary); ++k)
	{
		const float xf = k == 7 ? 1.7f : 0.3f; // acosh needs x >= 1
		EXPECT_EQ(unary[k].first(xf), reinterpret_cast<F1>(fs[2 * k]->func)(xf)) << fs[2 * k]->sig.toString();
		EXPECT_EQ(unary[k].second(xf), reinterpret_cast<D1>(fs[2 * k + 1]->func)(xf)) << fs[2 * k + 1]->sig.toString();
	}
	EXPECT_EQ(atan2f(1.f, -2.f), reinterpret_cast<float (*)(float, float)>(fs[20]->func)(1.f, -2.f));
	EXPECT_EQ(atan2(1.0, -2.0), reinterpret_cast<double (*)(double, double)>(fs[21]->func)(1.0, -2.0));

	const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
	const auto isFiniteF = reinterpret_cast<bool (*)(float)>(fs[25]->func);
	const auto isFiniteD = reinterpret_cast<bool (*)(double)>(fs[26]->func);
	const auto isNaNF = reinterpret_cast<bool (*)(float)>(fs[27]->func);
	const auto isNaND = reinterpret_cast<bool (*)(double)>(fs[29]->func);
	for(float x : { 0.f, -1.5f, std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(), inf, -inf, nan })
	{
		EXPECT_EQ(std::isfinite(x), isFiniteF(x)) << x;
		EXPECT_EQ(std::isfinite(x), isFiniteD(x)) << x;
		EXPECT_EQ(std::isnan(x), isNaNF(x)) << x;
		EXPECT_EQ(std::isnan(x), isNaND(x)) << x;
	}
	EXPECT_TRUE(std::isnan(reinterpret_cast<F1>(fs[2]->func)(2.f))); // asin(2): the C library's NaN
}

namespace
{

// The floored remainder x - y floor(x / y) from the exact fmodl (long double holds float and
// double operands exactly), with one rounding at most in the correction.
long double flooredRemainder(long double x, long double y)
{
	long double r = fmodl(x, y);
	if(r != 0 && ((r < 0) != (y < 0)))
		r += y;
	return r;
}

// Checks the floored-remainder law for one pair: the result is 0 or has y's sign and a
// smaller magnitude, and differs from the exact remainder by at most one rounding at y's
// scale (the exact remainder rounding to y itself gives 0).
template <class T>
void checkFlooredLaw(T (*mod)(T, T), T x, T y)
{
	const T r = mod(x, y);
	if(y > 0)
	{
		EXPECT_TRUE(r >= 0 && r < y) << x << " mod " << y << " = " << r;
	}
	else
	{
		EXPECT_TRUE(r <= 0 && r > y) << x << " mod " << y << " = " << r;
	}

	const long double exact = flooredRemainder(x, y);
	const long double ulp_y = std::nextafter(std::fabs(y), std::numeric_limits<T>::infinity()) - std::fabs(y);
	if((T)exact == y)
	{
		EXPECT_TRUE(r == 0 || std::fabs((long double)r - exact) <= ulp_y) << x << " mod " << y << " = " << r;
	}
	else
	{
		EXPECT_LE(std::fabs((long double)r - exact), ulp_y) << x << " mod " << y << " = " << r;
	}
}

template <class T>
void sweepFlooredLaw(T (*mod)(T, T))
{
	std::vector<T> xs = { 0, T(-0.0), 1, -1, 3, -3, T(7.5), T(-7.5), T(5.5), T(-1e-30), T(1e-30), T(12345.678), T(-12345.678),
		T(1e30), T(-1e30), T(16777217), T(-16777217), std::numeric_limits<T>::denorm_min(), -std::numeric_limits<T>::max() };
	const T ys[] = { T(1e-3), T(0.1), 1, T(1.5), 3, 7, T(1e5), T(1e30), std::numeric_limits<T>::denorm_min() };

	std::mt19937 rng(26);
	std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
	std::uniform_int_distribution<int> exponent(-40, 40);
	for(int i = 0; i < 400; ++i)
		xs.push_back((T)std::ldexp(mantissa(rng), exponent(rng)));

	for(const T y_abs : ys)
		for(const T y : { y_abs, -y_abs })
		{
			for(const T x : xs)
				checkFlooredLaw(mod, x, y);
			for(int k = -20; k <= 20; ++k) // exact multiples give 0
			{
				const T x = (T)k * y;
				if((long double)x == (long double)k * y)
				{
					EXPECT_EQ(T(0), mod(x, y)) << x << " mod " << y;
				}
			}
		}
}

} // namespace

TEST(MathsExternalFunctions, FloatAndDoubleModAreFloored)
{
	sweepFlooredLaw<float>(&floatMod);
	sweepFlooredLaw<double>(&doubleMod);
}

TEST(MathsExternalFunctions, ModSpecialValues)
{
	const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
	const struct { float x, y, r; } cases[] = {
		{ -1, 3, 2 }, { -3, 3, 0 }, { 5.5f, 2, 1.5f }, { -1, -3, -1 }, { 1, -3, -2 }, { 3, -3, 0 }, { -5.5f, -2, -1.5f },
		{ nan, 1, 0 }, { nan, -1, 0 }, { -1, 0, 0 }, { 1, 0, nan }, { 2, nan, nan }, { -2, nan, 0 },
		{ inf, 2, nan }, { -inf, 2, 0 },
		{ -1e-30f, 1, 0 }, // 1 - 1e-30 rounds to the divisor: 0, never y itself
	};
	for(const auto& c : cases)
	{
		for(const bool as_double : { false, true })
		{
			const double r = as_double ? doubleMod(c.x, c.y) : floatMod(c.x, c.y);
			if(std::isnan(c.r))
			{
				EXPECT_TRUE(std::isnan(r)) << c.x << " mod " << c.y << " = " << r;
			}
			else
			{
				EXPECT_EQ(c.r, r) << c.x << " mod " << c.y;
				EXPECT_FALSE(std::signbit(r) && r == 0) << c.x << " mod " << c.y << " gives -0";
			}
		}
	}
}

TEST(MathsExternalFunctions, IntModAgreesWithFloatMod)
{
	for(int32_t x = -60; x <= 60; ++x)
		for(int32_t y = -13; y <= 13; ++y)
		{
			if(y == 0)
				continue;
			const int32_t expected = x - y * (int32_t)std::floor((double)x / y);
			EXPECT_EQ(expected, intMod(x, y)) << x << " mod " << y;
			EXPECT_EQ((float)expected, floatMod((float)x, (float)y)) << x << " mod " << y;
			EXPECT_EQ((double)expected, doubleMod(x, y)) << x << " mod " << y;
			EXPECT_EQ(expected, checkedCast<IntValue>(intModInterpreted({ new IntValue(x, true), new IntValue(y, true) }))->value);
		}

	const int32_t min = std::numeric_limits<int32_t>::min(), max = std::numeric_limits<int32_t>::max();
	const struct { int32_t x, y, r; } cases[] = {
		{ 7, 0, 0 }, { -7, 0, 0 }, { 0, 0, 0 }, // no trap for a zero divisor
		{ min, -1, 0 }, { max, -1, 0 },         // nor for the one quotient that overflows
		{ min, 3, 1 }, { min, -3, -2 }, { max, min, -1 }, { min, max, max - 1 }, { min, min, 0 },
	};
	for(const auto& c : cases)
	{
		EXPECT_EQ(c.r, intMod(c.x, c.y)) << c.x << " mod " << c.y;
		EXPECT_EQ(c.r, checkedCast<IntValue>(intModInterpreted({ new IntValue(c.x, true), new IntValue(c.y, true) }))->value);
	}
}

TEST(MathsExternalFunctions, IntModInterpretedTakesLow32Bits)
{
	// 0x1_0000_0005 is 5 in its low 32 bits; 0xFFFF_FFFF is -1.
	const ValueRef r = intModInterpreted({ new IntValue(0x100000005LL, true), new IntValue(3, true) });
	EXPECT_EQ(2, checkedCast<IntValue>(r)->value);
	EXPECT_TRUE(checkedCast<IntValue>(r)->is_signed);
	EXPECT_EQ(-1, checkedCast<IntValue>(intModInterpreted({ new IntValue(0xFFFFFFFFLL, false), new IntValue(-3, true) }))->value);

	EXPECT_EQ("Type error.", messageOf<BaseException>([] { intModInterpreted({ new IntValue(1, true), new FloatValue(2.f) }); }));
	EXPECT_EQ("Type error.", messageOf<BaseException>([] { intModInterpreted({ new FloatValue(1.f), new IntValue(2, true) }); }));
	EXPECT_EQ("Type error.", messageOf<BaseException>([] { intModInterpreted({ new IntValue(1, true) }); }));
}
