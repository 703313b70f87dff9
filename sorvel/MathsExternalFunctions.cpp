#include "sorvel/MathsExternalFunctions.h"

#include <cmath>
#include <math.h>

namespace Sorvel
{

namespace
{

// The remainder for y > 0 (and the NaN and zero divisor cases): never negative, never y.
template <class T>
T modNonNegativeDivisor(T x, T y)
{
	if(x >= 0)
		return std::fmod(x, y);

	// x negative or NaN. y - c rounds to y when c is tiny; that case and NaN give 0.
	const T r = y - std::fmod(-x, y);
	return (r < y) ? r : T(0);
}

template <class T>
T flooredMod(T x, T y)
{
	if(y < 0)
	{
		// x - y floor(x / y) = -((-x) - (-y) floor((-x) / (-y))). A zero result stays +0 and
		// NaN x still gives 0.
		const T r = modNonNegativeDivisor(-x, -y);
		return (r == 0) ? T(0) : -r;
	}
	return modNonNegativeDivisor(x, y);
}

bool isFiniteFloat(float x) { return std::isfinite(x); }
bool isFiniteDouble(double x) { return std::isfinite(x); }
bool isNaNFloat(float x) { return x != x; }
bool isNaNDouble(double x) { return x != x; }

} // namespace

float floatMod(float x, float y) { return flooredMod(x, y); }
double doubleMod(double x, double y) { return flooredMod(x, y); }

int32_t intMod(int32_t x, int32_t y)
{
	// x % 0 and INT32_MIN % -1 trap on x86; both are given 0 (the latter is exact).
	if(y == 0 || y == -1)
		return 0;
	const int32_t r = x % y; // truncated toward zero: sign of x
	return (r != 0 && ((r < 0) != (y < 0))) ? r + y : r;
}

ValueRef intModInterpreted(const std::vector<ValueRef>& args)
{
	static const ValueRef missing;
	const ValueRef& a1 = args.size() > 1 ? args[1] : missing;
	const ValueRef& a0 = args.size() > 0 ? args[0] : missing;
	const int32_t y = (int32_t)checkedCast<IntValue>(a1)->value; // the second argument is checked first
	const int32_t x = (int32_t)checkedCast<IntValue>(a0)->value;
	return new IntValue((int64_t)intMod(x, y), true);
}

void addMathExternalFunctions(std::vector<ExternalFunctionRef>& external_functions)
{
	const TypeRef float_type = new Float();
	const TypeRef double_type = new Double();
	const TypeRef int_type = new Int(32, true);
	const TypeRef bool_type = new Bool();

	const auto add = [&](void* native, ExternalInterpretedFunc interpreted, const char* name, const std::vector<TypeRef>& params,
		const TypeRef& result, uint64_t time_bound)
	{
		external_functions.push_back(new ExternalFunction(native, interpreted, FunctionSignature(name, params), result,
			time_bound, /*stack=*/1024, /*heap=*/0));
	};
	const auto addUnary = [&](const char* name, float (*f)(float), double (*d)(double))
	{
		add(reinterpret_cast<void*>(f), nullptr, name, { float_type }, float_type, 30);
		add(reinterpret_cast<void*>(d), nullptr, name, { double_type }, double_type, 30);
	};

	addUnary("tan", ::tanf, ::tan);
	addUnary("asin", ::asinf, ::asin);
	addUnary("acos", ::acosf, ::acos);
	addUnary("atan", ::atanf, ::atan);
	addUnary("sinh", ::sinhf, ::sinh);
	addUnary("asinh", ::asinhf, ::asinh);
	addUnary("cosh", ::coshf, ::cosh);
	addUnary("acosh", ::acoshf, ::acosh);
	addUnary("tanh", ::tanhf, ::tanh);
	addUnary("atanh", ::atanhf, ::atanh);

	add(reinterpret_cast<void*>(static_cast<float (*)(float, float)>(::atan2f)), nullptr, "atan2", { float_type, float_type }, float_type, 60);
	add(reinterpret_cast<void*>(static_cast<double (*)(double, double)>(::atan2)), nullptr, "atan2", { double_type, double_type }, double_type, 60);

	add(reinterpret_cast<void*>(&floatMod), nullptr, "mod", { float_type, float_type }, float_type, 10);
	add(reinterpret_cast<void*>(&doubleMod), nullptr, "mod", { double_type, double_type }, double_type, 10);
	add(reinterpret_cast<void*>(&intMod), intModInterpreted, "mod", { int_type, int_type }, int_type, 10);

	add(reinterpret_cast<void*>(&isFiniteFloat), nullptr, "isFinite", { float_type }, bool_type, 10);
	add(reinterpret_cast<void*>(&isFiniteDouble), nullptr, "isFinite", { double_type }, bool_type, 10);
	// Both spellings name one function.
	add(reinterpret_cast<void*>(&isNaNFloat), nullptr, "isNaN", { float_type }, bool_type, 10);
	add(reinterpret_cast<void*>(&isNaNFloat), nullptr, "isNAN", { float_type }, bool_type, 10);
	add(reinterpret_cast<void*>(&isNaNDouble), nullptr, "isNaN", { double_type }, bool_type, 10);
	add(reinterpret_cast<void*>(&isNaNDouble), nullptr, "isNAN", { double_type }, bool_type, 10);
}

} // namespace Sorvel
