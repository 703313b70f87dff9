#include "core/MathsUtils.h"

#include <cmath>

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
