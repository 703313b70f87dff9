#pragma once

#include "sorvel/ExternalFunction.h"
#include <vector>

namespace Sorvel
{

// Appends the maths library's 31 external functions, in order: tan, asin, acos, atan, sinh,
// asinh, cosh, acosh, tanh, atanh and atan2 for float and double; mod for float, double and
// int; isFinite for float and double; isNaN and isNAN for float and for double. Hosts call it
// while filling the external-function list of a machine.
void addMathExternalFunctions(std::vector<ExternalFunctionRef>& external_functions);

// Floored remainder: x - y * floor(x / y), so the result is 0 or has the sign of y and a
// smaller magnitude. NaN x gives 0; for y > 0 an infinite x gives NaN (x = +inf) or 0
// (x = -inf); y = 0 gives NaN for x >= 0 and 0 otherwise; NaN y gives NaN for x >= 0 and 0
// otherwise. Negative y mirrors positive y: mod(x, y) = -mod(-x, -y).
float floatMod(float x, float y);
double doubleMod(double x, double y);

// Floored remainder of 32-bit integers, without traps: y = 0 gives 0, and
// mod(INT32_MIN, -1) gives 0 (the exact remainder).
int32_t intMod(int32_t x, int32_t y);

// intMod of two IntValues taken as 32-bit signed integers (their low 32 bits); "Type error."
// for other values.
ValueRef intModInterpreted(const std::vector<ValueRef>& args);

} // namespace Sorvel
