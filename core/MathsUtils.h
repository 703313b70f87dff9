#pragma once

namespace Maths
{

// True exactly when x is NaN. Out of line so that it can be handed to compiled shader code.
bool isNAN(double x);

} // namespace Maths
