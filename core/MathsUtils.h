#pragma once

namespace Maths
{

// True exactly when x is NaN. Out of line so that it can be handed to compiled shader code.
bool isNAN(double x);
// The single-precision test; a name of its own so that both can be handed out by address.
bool isNaN(float x);

} // namespace Maths
