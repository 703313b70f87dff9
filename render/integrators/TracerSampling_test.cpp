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


// A connection's segment, four lanes at a time, is offsetRayOrigin's at both ends bit for bit,
// and so is the segment to a point that stays where it is (the camera's end of a light-tracing
// connection, a zero normal and offset there): points on either side of either surface, no
// offset, coincident points (no length: the unnormalised difference), zeros of either sign, and
// random ones.
TEST(TracerSamplingTest, ConnectionSegmentsAreTheOffsetStartsBitForBit)
{
	const auto bits = [](const Vec4f& v) {
		uint32_t b[4];
		std::memcpy(b, &v.x, sizeof(b));
		return std::vector<uint32_t>(b, b + 4);
	};
	// The segment as the two offset starts give it, one component at a time.
	const auto reference = [](const Vec4f& p, const Vec4f& n_p, float a_p, const Vec4f& q, const Vec4f& n_q, float a_q, Vec4f& from,
							   Vec4f& dir) {
		Vec4f d = q - p;
		d.w = 0;
		from = TracerSampling::offsetRayOrigin(p, n_p, a_p, d);
		Vec4f to = TracerSampling::offsetRayOrigin(q, n_q, a_q, -d) - from;
		to.w = 0;
		const float len = std::sqrt(dot3(to, to));
		dir = len > 0 ? to * (1 / len) : d;
		return len;
	};
	const auto same = [&](float len, const Vec4f& from, const Vec4f& dir, float ref_len, const Vec4f& ref_from, const Vec4f& ref_dir,
						  const std::string& what) {
		EXPECT_EQ(std::memcmp(&len, &ref_len, sizeof(float)), 0) << what;
		EXPECT_EQ(bits(from), bits(ref_from)) << what;
		EXPECT_EQ(bits(dir), bits(ref_dir)) << what;
	};
	const auto check2 = [&](const Vec4f& p, const Vec4f& n_p, float a_p, const Vec4f& q, const Vec4f& n_q, float a_q) {
		Vec4f from, dir, ref_from, ref_dir;
		const float len = TracerSampling::connectionSegment(p, n_p, a_p, q, n_q, a_q, from, dir);
		const float ref_len = reference(p, n_p, a_p, q, n_q, a_q, ref_from, ref_dir);
		same(len, from, dir, ref_len, ref_from, ref_dir,
			p.toString() + " " + n_p.toString() + " " + std::to_string(a_p) + " " + q.toString() + " " + n_q.toString() + " " + std::to_string(a_q));
	};
	const auto check = [&](const Vec4f& p, const Vec4f& n, float a, const Vec4f& q) {
		Vec4f from, dir, ref_from, ref_dir;
		const float len = TracerSampling::connectionSegmentToPoint(p, n, a, q, from, dir);
		const float ref_len = reference(p, n, a, q, Vec4f(0, 0, 0, 0), 0, ref_from, ref_dir);
		same(len, from, dir, ref_len, ref_from, ref_dir, p.toString() + " " + n.toString() + " " + std::to_string(a) + " " + q.toString());
		check2(p, n, a, q, Vec4f(0, 0, 0, 0), 0);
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
		Vec4f m(r(), r(), r(), 0);
		m = m * (1 / std::sqrt(dot3(m, m)));
		const Vec4f p(r(), r(), r(), 1), q(r(), r(), r(), 1);
		check(p, n, 1e-5f * (1 + (float)(i % 7)), q);
		check2(p, n, 1e-5f * (1 + (float)(i % 7)), q, m, 1e-5f * (1 + (float)(i % 5)));
		check2(p, n, 1e-4f, q, i % 2 ? n : -n, 1e-4f); // both ends on one plane's sides
	}
	// Both ends' sides, and zeros of either sign in the normals' products.
	const Vec4f down(0, 0, -1, 0);
	check2(Vec4f(1, 2, 3, 1), up, 1e-4f, Vec4f(1.5f, -2, 7, 1), down, 2e-4f);
	check2(Vec4f(1, 2, 3, 1), up, 1e-4f, Vec4f(1.5f, -2, 7, 1), up, 2e-4f);
	check2(Vec4f(1, 2, 3, 1), up, 1e-4f, Vec4f(4, 2, 3, 1), up, 2e-4f);  // in the plane: both products zero
	check2(Vec4f(-0.f, 0.f, 0.f, 1), Vec4f(0, -1, 0, 0), 1e-3f, Vec4f(0.f, -0.f, -0.f, 1), Vec4f(-0.f, 1, 0, 0), 1e-3f);
	check2(Vec4f(1, 2, 3, 1), up, 1e-4f, Vec4f(1, 2, 3, 1), down, 1e-4f); // the same point
}
