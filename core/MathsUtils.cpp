/*
 * Guards std::bit_ceil, whose result must fit the type, and gives std::isnan two addressable,
 * non-overloaded names.
 */
#include "core/MathsUtils.h"

#include <bit>
#include <cmath>

uint64_t roundUpToPowerOfTwo(uint64_t x)
{
	if(x == 0 || x > (uint64_t(1) << 63))
		return 0;
	return std::bit_ceil(x);
}

namespace Maths
{

bool isNAN(double x)
{
	return std::isnan(x);
}

bool isNaN(float x)
{
	return std::isnan(x);
}

} // namespace Maths
