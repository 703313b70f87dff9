#include "render/integrators/TracerSampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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
