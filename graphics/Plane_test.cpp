/*
 * Checks polygon clipping against a plane with polygons that lie wholly on one side, a square with
 * a known cut, and random convex polygons. The random case clips each polygon twice, by a plane
 * and by the same plane turned round, and compares the two areas with that of the whole. The
 * helpers supply what this needs: an area, a reversed plane and signed random numbers.
 */
#include "graphics/Plane.h"

#include "core/PCG32.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// Area of a planar polygon: half the length of its vector area (Newell's sum).
double area(const std::vector<Vec3f>& poly)
{
	double ax = 0, ay = 0, az = 0;
	for(size_t i = 0; i < poly.size(); ++i)
	{
		const Vec3f& a = poly[i];
		// The modulo joins the last corner to the first. An empty polygon never enters the loop
		// and has area 0.
		const Vec3f& b = poly[(i + 1) % poly.size()];
		ax += ((double)a.y - b.y) * ((double)a.z + b.z);
		ay += ((double)a.z - b.z) * ((double)a.x + b.x);
		az += ((double)a.x - b.x) * ((double)a.y + b.y);
	}
	return 0.5 * std::sqrt(ax * ax + ay * ay + az * az);
}

// Negating d along with the normal flips the sign of the signed distance, so clipping by the
// result keeps the other side.
Plane opposite(const Plane& p)
{
	return Plane(Vec4f(-p.normal.x, -p.normal.y, -p.normal.z, -p.normal.w), -p.d);
}

float sym(PCG32& rng) { return rng.unitRandom() * 2 - 1; }

} // namespace


TEST(Plane, WholePolygonsAreKeptOrDropped)
{
	const Plane plane(Vec4f(0, 0, 1, 0.5f), 1.0f); // z + 0.5 - 1: kept where z <= 0.5
	// The second corner lies on the plane, 0.5 + 0.5 - 1 = 0, and must come out once and
	// unchanged.
	const std::vector<Vec3f> below = { Vec3f(0, 0, 0), Vec3f(1, 0, 0.5f), Vec3f(0, 1, -3) };
	std::vector<Vec3f> out = { Vec3f(9, 9, 9) };
	plane.clipPolygon(below, out);
	EXPECT_EQ(out, below);

	const std::vector<Vec3f> above = { Vec3f(0, 0, 1), Vec3f(1, 0, 0.6f), Vec3f(0, 1, 3) };
	plane.clipPolygon(above, out);
	EXPECT_TRUE(out.empty());

	plane.clipPolygon({}, out);
	EXPECT_TRUE(out.empty());
}

TEST(Plane, SquareCutInHalf)
{
	const Plane plane(Vec4f(1, 0, 0, 0), 0.25f);
	const std::vector<Vec3f> square = { Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(1, 1, 0), Vec3f(0, 1, 0) };
	std::vector<Vec3f> out;
	plane.clipPolygon(square, out);
	const std::vector<Vec3f> expected = { Vec3f(0, 0, 0), Vec3f(0.25f, 0, 0), Vec3f(0.25f, 1, 0), Vec3f(0, 1, 0) };
	EXPECT_EQ(out, expected);
}

TEST(Plane, BothSidesAddUpToTheWhole)
{
	PCG32 rng(41);
	for(int n = 0; n < 500; ++n)
	{
		// A convex polygon with 3 to 8 corners on a circle in a random plane.
		const Vec3f centre(sym(rng) * 5, sym(rng) * 5, sym(rng) * 5);
		Vec3f u(sym(rng), sym(rng), sym(rng)), v(sym(rng), sym(rng), sym(rng));
		const int corners = 3 + n % 6;
		std::vector<float> angles;
		for(int i = 0; i < corners; ++i)
			angles.push_back(rng.unitRandom() * 6.2831853f);
		// Corners in order of angle run once round the curve, which keeps the polygon convex.
		std::sort(angles.begin(), angles.end());
		std::vector<Vec3f> poly;
		for(float a : angles)
			poly.push_back(Vec3f(centre.x + u.x * std::cos(a) + v.x * std::sin(a), centre.y + u.y * std::cos(a) + v.y * std::sin(a),
				centre.z + u.z * std::cos(a) + v.z * std::sin(a)));

		// A plane through a point near the centre, sometimes missing the polygon.
		const Vec4f normal(sym(rng), sym(rng), sym(rng), sym(rng));
		const Vec3f through(centre.x + sym(rng), centre.y + sym(rng), centre.z + sym(rng));
		// This d makes the signed distance of through zero, so the plane passes through it.
		const float d = normal.x * through.x + normal.y * through.y + normal.z * through.z + normal.w;
		const Plane plane(normal, d);

		std::vector<Vec3f> kept, rest;
		plane.clipPolygon(poly, kept);
		opposite(plane).clipPolygon(poly, rest);
		const double whole = area(poly);
		ASSERT_NEAR(area(kept) + area(rest), whole, 1e-4 * (1 + whole)) << n;
		for(const Vec3f& p : kept)
			ASSERT_LE(plane.signedDistToPoint(p), 1e-4f);
		for(const Vec3f& p : rest)
			ASSERT_GE(plane.signedDistToPoint(p), -1e-4f);
	}
}
