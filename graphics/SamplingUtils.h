#pragma once

#include "core/Vec2f.h"
#include <cmath>

namespace SamplingUtils
{

// Shirley and Chiu's concentric map of the square [-1, 1]^2 onto the unit disk: square
// rings go to circles, so area ratios and stratification are kept and the square's border
// lands on the circle.
inline Vec2f centredSquareToConcentricDisk(float a, float b)
{
	const float pi_over_4 = 0.785398163f;
	float r, phi;
	if(std::fabs(a) > std::fabs(b))
	{
		r = a;
		phi = (b / a) * pi_over_4;
	}
	else if(b != 0.0f)
	{
		r = b;
		phi = 1.57079633f - (a / b) * pi_over_4;
	}
	else
	{
		r = 0.0f;
		phi = 0.0f;
	}
	return Vec2f(r * std::cos(phi), r * std::sin(phi));
}

// The same map from the unit square [0, 1]^2.
inline Vec2f squareToConcentricDisk(float u, float v)
{
	return centredSquareToConcentricDisk(2.0f * u - 1.0f, 2.0f * v - 1.0f);
}

} // namespace SamplingUtils
