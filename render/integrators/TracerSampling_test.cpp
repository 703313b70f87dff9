#include "render/integrators/TracerSampling.h"

#include "core/PCG32.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

// A ray's reciprocal direction: finite components as 1 / d exactly, zero components (of either
// sign) and those whose reciprocal overflows as the largest float of their sign, whichever lane
// they are in; the fourth lane stays 0.
TEST(TracerSamplingTest, MakeRayClampsOnlyTheReciprocalsThatAreNotFinite)
{
	const float tiny = std::numeric_limits<float>::denorm_min();
	const struct
	{
		float d[3];
	} cases[] = {
		{ { 0.f, 0.f, 1.f } },
		{ { -0.f, 0.6f, -0.8f } },
		{ { 0.3f, -0.f, 0.f } },
		{ { tiny, -tiny, 2.5f } },
		{ { 3e-39f, -1e-30f, 1e30f } },
		{ { -1.f, 1.f, -0.f } },
	};
	for(const auto& c : cases)
	{
		const Ray r = TracerSampling::makeRay(Vec4f(1, 2, 3, 1), Vec4f(c.d[0], c.d[1], c.d[2], 0), 0.5f, 7.f);
		for(int i = 0; i < 3; ++i)
		{
			const float exact = 1.f / c.d[i];
			const float expected = std::isfinite(exact) ? exact : std::copysign(TracerSampling::MAX_FLOAT, exact);
			EXPECT_EQ(r.recip_dir[i], expected) << c.d[0] << " " << c.d[1] << " " << c.d[2] << ", lane " << i;
			EXPECT_EQ(std::signbit(r.recip_dir[i]), std::signbit(c.d[i]));
		}
		EXPECT_EQ(r.recip_dir.w, 0.f);
		EXPECT_EQ(r.min_t, 0.5f);
		EXPECT_EQ(r.max_t, 7.f);
	}
}


// The segment to a point that stays where it is (the camera's end of a light-tracing connection)
// is connectionSegment's with a zero normal and offset, bit for bit in all four lanes: points
// on either side of the surface, no offset, coincident points (no length: the unnormalised
// difference), zeros of either sign in the far point, and random ones.
TEST(TracerSamplingTest, SegmentToAFixedPointIsTheGeneralSegmentsBitForBit)
{
	const auto bits = [](const Vec4f& v) {
		uint32_t b[4];
		std::memcpy(b, &v.x, sizeof(b));
		return std::vector<uint32_t>(b, b + 4);
	};
	const auto check = [&](const Vec4f& p, const Vec4f& n, float a, const Vec4f& q) {
		Vec4f from, dir, from_fixed, dir_fixed;
		const float len = TracerSampling::connectionSegment(p, n, a, q, Vec4f(0, 0, 0, 0), 0, from, dir);
		const float len_fixed = TracerSampling::connectionSegmentToPoint(p, n, a, q, from_fixed, dir_fixed);
		const std::string what = p.toString() + " " + n.toString() + " " + std::to_string(a) + " " + q.toString();
		EXPECT_EQ(std::memcmp(&len, &len_fixed, sizeof(float)), 0) << what;
		EXPECT_EQ(bits(from), bits(from_fixed)) << what;
		EXPECT_EQ(bits(dir), bits(dir_fixed)) << what;
	};
	const Vec4f up(0, 0, 1, 0);
	check(Vec4f(1, 2, 3, 1), up, 1e-4f, Vec4f(1.5f, -2, 7, 1));   // q above the surface
	check(Vec4f(1, 2, 3, 1), up, 1e-4f, Vec4f(1.5f, -2, -7, 1));  // below
	check(Vec4f(1, 2, 3, 1), up, 0.f, Vec4f(4, 5, 6, 1));         // no offset
	check(Vec4f(1, 2, 3, 1), up, 0.f, Vec4f(1, 2, 3, 1));         // the same point
	check(Vec4f(0.f, 0.f, 0.f, 1), up, 0.f, Vec4f(-0.f, 0.f, -0.f, 1));
	check(Vec4f(-0.f, 1, 0.f, 1), Vec4f(0, -1, 0, 0), 1e-3f, Vec4f(-0.f, -0.f, 0.f, 1));
	check(Vec4f(2, 2, 2, 1), up, 1e-4f, Vec4f(2, 2, 2, 0.5f));   // w of q not read
	PCG32 rng(5);
	const auto r = [&] { return 20 * rng.unitRandom() - 10; };
	for(int i = 0; i < 2000; ++i)
	{
		Vec4f n(r(), r(), r(), 0);
		n = n * (1 / std::sqrt(dot3(n, n)));
		check(Vec4f(r(), r(), r(), 1), n, 1e-5f * (1 + (float)(i % 7)), Vec4f(r(), r(), r(), 1));
	}
}
