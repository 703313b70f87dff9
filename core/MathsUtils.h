#pragma once

#include <cstdint>

// The smallest power of two that is at least x, for x from 1 to 2^63. 0 gives 0, and so does
// any x above 2^63 (its power of two does not fit in 64 bits).
uint64_t roundUpToPowerOfTwo(uint64_t x);

namespace Maths
{

// True exactly when x is NaN. Out of line so that it can be handed to compiled shader code.
bool isNAN(double x);
// The single-precision test; a name of its own so that both can be handed out by address.
bool isNaN(float x);

} // namespace Maths
