#pragma once

#include "core/Vec2f.h"
#include <cmath>

namespace SamplingUtils
{

// sin x and cos x for |x| <= pi/4 from their Taylor polynomials (to x^9 and x^10): within a
// float rounding of the library's, without its range reduction.
inline void sinCosQuarterPi(float x, float& sin_out, float& cos_out)
{
	const float x2 = x * x;
	sin_out = x * (1.f + x2 * (-1.f / 6 + x2 * (1.f / 120 + x2 * (-1.f / 5040 + x2 * (1.f / 362880)))));
	cos_out = 1.f + x2 * (-0.5f + x2 * (1.f / 24 + x2 * (-1.f / 720 + x2 * (1.f / 40320 + x2 * (-1.f / 3628800)))));
}

// Shirley and Chiu's concentric map of the square [-1, 1]^2 onto the unit disk: square
// rings go to circles, so area ratios and stratification are kept and the square's border
// lands on the circle. The angle is pi/4 times a ratio in [-1, 1], or pi/2 less that (which
// swaps sine and cosine).
inline Vec2f centredSquareToConcentricDisk(float a, float b)
{
	const float pi_over_4 = 0.785398163f;
	float s, c;
	if(std::fabs(a) > std::fabs(b))
	{
		sinCosQuarterPi((b / a) * pi_over_4, s, c);
		return Vec2f(a * c, a * s);
	}
	if(b != 0.0f)
	{
		sinCosQuarterPi((a / b) * pi_over_4, s, c);
		return Vec2f(b * s, b * c);
	}
	return Vec2f(0.0f, 0.0f);
}

// The same map from the unit square [0, 1]^2.
inline Vec2f squareToConcentricDisk(float u, float v)
{
	return centredSquareToConcentricDisk(2.0f * u - 1.0f, 2.0f * v - 1.0f);
}

} // namespace SamplingUtils
