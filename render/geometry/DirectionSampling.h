#pragma once

#include "core/Vec2f.h"
#include "core/Vec4f.h"
#include "graphics/SamplingUtils.h"

#include <algorithm>
#include <cmath>

// A direction (x, y, z, 0) in the frame whose z axis is the normal, distributed with density
// cos(theta) / pi per unit solid angle over the hemisphere z >= 0 for samples in [0, 1)^2:
// the concentric disk point lifted onto the hemisphere. Writes that density.
inline Vec4f sampleCosineHemisphere(const Vec2f& samples, float& pdf_out)
{
	const Vec2f disk = SamplingUtils::squareToConcentricDisk(samples.x, samples.y);
	const float z = std::sqrt(std::max(0.0f, 1.0f - (disk.x * disk.x + disk.y * disk.y)));
	pdf_out = z * 0.31830987f; // 1 / pi
	return Vec4f(disk.x, disk.y, z, 0.0f);
}
