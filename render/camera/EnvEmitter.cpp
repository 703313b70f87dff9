/*
 * Stateless sampling helpers for directions: a cosine-weighted draw on both sides of a plane, a
 * frame around a normal, and a uniform draw in a cone that takes such a frame.
 */
#include "render/camera/EnvEmitter.h"

#include "render/geometry/DirectionSampling.h"

#include <algorithm>
#include <cmath>


Vec4f sampleTwoSidedCosineHemisphere(const Vec2f& samples, float& pdf_out)
{
	if(samples.x <= 0.5f)
	{
		const Vec4f d = sampleCosineHemisphere(Vec2f(2 * samples.x, samples.y), pdf_out);
		pdf_out *= 0.5f;
		return d;
	}
	// The lower side: the concentric map of (4 u0 - 3, 2 u1 - 1), lifted and negated.
	const Vec2f disk = SamplingUtils::centredSquareToConcentricDisk(4 * samples.x - 3, 2 * samples.y - 1);
	// Rounding can put the disk point just past radius 1; the clamp keeps the root real.
	const float z = std::sqrt(std::max(1 - (disk.x * disk.x + disk.y * disk.y), 0.f));
	pdf_out = z * 0.15915494f; // 1 / (2 pi)
	return Vec4f(-disk.x, -disk.y, -z, 0);
}


void buildEnvFrame(const Vec4f& n, Vec4f& t_out, Vec4f& b_out)
{
	// Dropping the smaller of x and y leaves a squared length of at least 1/2, so the division
	// never nears zero.
	if(std::fabs(n.x) > std::fabs(n.y))
	{
		const float s = 1 / std::sqrt(n.x * n.x + n.z * n.z);
		t_out = Vec4f(-n.z * s, 0, n.x * s, 0);
	}
	else
	{
		const float s = 1 / std::sqrt(n.y * n.y + n.z * n.z);
		t_out = Vec4f(0, n.z * s, -n.y * s, 0);
	}
	b_out = crossProduct(n, t_out);
	b_out.w = 0;
}


Vec4f sampleCone(const Vec4f& t, const Vec4f& b, const Vec4f& s, float one_minus_cos, const Vec2f& samples)
{
	// Solid angle grows linearly with 1 - cos, so a uniform w covers the cone evenly.
	const float w = one_minus_cos * samples.y;
	const float cos_a = 1 - w;
	const float sin_a = std::sqrt((2 - w) * w); // sqrt(1 - cos^2) without the cancellation
	const float phi = 6.2831855f * samples.x;
	Vec4f d = t * (std::cos(phi) * sin_a) + b * (std::sin(phi) * sin_a) + s * cos_a;
	d.w = 0;
	return d;
}
