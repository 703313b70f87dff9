#include "render/geometry/RaySphere.h"

#include "render/geometry/Ray.h"
#include "core/ChiSquareTestUtils.h"
#include "core/Matrix2f.h"
#include "core/Matrix4f.h"
#include "core/PCG32.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

const Vec4f CENTRE(1, -2, 3, 1);
const float R = 2.f;
const float BIG = 3.4028235e38f;

Ray rayTowards(const Vec4f& origin, const Vec4f& target, float min_t = 0, float max_t = BIG)
{
	return Ray(origin, normalise(target - origin), min_t, max_t);
}

// Distances to the sphere written out from |o + t d - c|^2 = r^2 in double.
void closedForm(const Ray& ray, double& t0, double& t1)
{
	const double ox = ray.origin.x - CENTRE.x, oy = ray.origin.y - CENTRE.y, oz = ray.origin.z - CENTRE.z;
	const double b = ox * ray.dir.x + oy * ray.dir.y + oz * ray.dir.z;
	const double c = ox * ox + oy * oy + oz * oz - (double)R * R;
	const double disc = b * b - c;
	t0 = disc < 0 ? -1 : -b - std::sqrt(disc);
	t1 = disc < 0 ? -1 : -b + std::sqrt(disc);
}

} // namespace


TEST(RaySphere, RaysFromOutsideInsideAndTangentMeetTheClosedFormDistances)
{
	const RaySphere s(CENTRE, R);
	PCG32 rng(7);
	for(int i = 0; i < 2000; ++i)
	{
		// Origins outside (distance 3..10) and inside (0..1.9), aimed at random points near the sphere.
		const bool inside = i % 2 == 1;
		const float dist = inside ? 1.9f * rng.unitRandom() : 3 + 7 * rng.unitRandom();
		const Vec4f dir_o = normalise(Vec4f(rng.unitRandom() - 0.5f, rng.unitRandom() - 0.5f, rng.unitRandom() - 0.5f, 0));
		const Vec4f origin = CENTRE + dir_o * dist;
		const Vec4f target = CENTRE + Vec4f(rng.unitRandom() - 0.5f, rng.unitRandom() - 0.5f, rng.unitRandom() - 0.5f, 0) * 3.f;
		const Ray ray = rayTowards(origin, target);
		double t0, t1;
		closedForm(ray, t0, t1);
		HitInfo h;
		const double t = s.traceRay(ray, h);
		const double expected = t0 > 0 ? t0 : t1;
		if(t0 < 0 && t1 < 0)
		{
			EXPECT_EQ(t, -1.0);
			continue;
		}
		ASSERT_NEAR(t, expected, 1e-4 * (1 + expected)) << i;
		// The surface coordinates name the hit point.
		Vec4f pos, N;
		float err;
		s.getPosAndGeomNormal(h, pos, err, N);
		const Vec4f p = ray.pointAt((float)t);
		EXPECT_NEAR(pos.x, p.x, 1e-3f);
		EXPECT_NEAR(pos.y, p.y, 1e-3f);
		EXPECT_NEAR(pos.z, p.z, 1e-3f);
		EXPECT_NEAR(length(N), 1.f, 1e-5f);
	}

	HitInfo h;
	// Tangent: both roots at u.
	EXPECT_NEAR(s.traceRay(Ray(CENTRE + Vec4f(-5, 0, R, 0), Vec4f(1, 0, 0, 0), 0, BIG), h), 5.0, 1e-3);
	// A ray leaving the surface gets the far crossing, not its own start.
	EXPECT_NEAR(s.traceRay(Ray(CENTRE + Vec4f(0, 0, -R, 0), Vec4f(0, 0, 1, 0), 0, BIG), h), 2 * R, 1e-4);
	// max_t and min_t bound the answer.
	EXPECT_EQ(s.traceRay(Ray(CENTRE + Vec4f(0, 0, -10, 0), Vec4f(0, 0, 1, 0), 0, 7.9f), h), -1.0);
	EXPECT_NEAR(s.traceRay(Ray(CENTRE + Vec4f(0, 0, -10, 0), Vec4f(0, 0, 1, 0), 8.5f, BIG), h), 12.0, 1e-4);
}

TEST(RaySphere, AllHitsListBothCrossingsWhateverTheInterval)
{
	const RaySphere s(CENTRE, R);
	std::vector<DistanceHitInfo> hits;
	s.getAllHits(Ray(CENTRE + Vec4f(0, -10, 0, 0), Vec4f(0, 1, 0, 0), 0, 9.f), hits);
	ASSERT_EQ(hits.size(), 2u);
	EXPECT_NEAR(hits[0].dist, 8.f, 1e-4f);
	EXPECT_NEAR(hits[1].dist, 12.f, 1e-4f);
	EXPECT_NEAR(hits[0].hitinfo.sub_elem_coords[0], -1.5707964f, 1e-5f); // phi of -y
	EXPECT_NEAR(hits[0].hitinfo.sub_elem_coords[1], 1.5707964f, 1e-5f); // theta of the equator
	s.getAllHits(Ray(CENTRE + Vec4f(0, -10, 5, 0), Vec4f(0, 1, 0, 0), 0, BIG), hits);
	EXPECT_TRUE(hits.empty());
}

TEST(RaySphere, FrameCurvatureAndAreaMatchTheAnalyticSphere)
{
	const RaySphere s(CENTRE, R);
	EXPECT_FLOAT_EQ(s.getCurvature(HitInfo(0, 0, 0)), -0.5f);
	EXPECT_EQ(s.area, (float)(4 * 3.141592653589793 * 4.0));
	std::vector<float> areas;
	s.getSubElementSurfaceAreas(Matrix4f::identity(), areas);
	ASSERT_EQ(areas.size(), 1u);
	EXPECT_NEAR(areas[0], 16 * 3.14159265f, 1e-4f);

	// Partial derivatives against central differences of the position.
	for(const float phi : { -2.5f, 0.3f, 1.9f })
		for(const float theta : { 0.4f, 1.5f, 2.7f })
		{
			Vec4f dphi, dtheta;
			s.getPartialDerivs(HitInfo(0, phi, theta), dphi, dtheta);
			const float e = 1e-3f;
			const auto pos = [&](float a, float b)
			{
				Vec4f p, N;
				float err;
				s.getPosAndGeomNormal(HitInfo(0, a, b), p, err, N);
				return p;
			};
			const Vec4f fd_phi = (pos(phi + e, theta) - pos(phi - e, theta)) * (1 / (2 * e));
			const Vec4f fd_theta = (pos(phi, theta + e) - pos(phi, theta - e)) * (1 / (2 * e));
			for(int c = 0; c < 3; ++c)
			{
				EXPECT_NEAR(dphi[c], fd_phi[c], 2e-3f);
				EXPECT_NEAR(dtheta[c], fd_theta[c], 2e-3f);
			}
			// The normal is the unit cross product of the two tangents (theta then phi: outwards).
			Vec4f p, N;
			float err;
			s.getPosAndGeomNormal(HitInfo(0, phi, theta), p, err, N);
			const Vec4f c = normalise(crossProduct(dtheta, dphi));
			EXPECT_NEAR(dot3(c, N), 1.f, 1e-4f);
			Matrix2f m;
			const Vec2f uv = s.getUVCoordsAndPartials(HitInfo(0, phi, theta), 0, m);
			EXPECT_EQ(uv.x, phi);
			EXPECT_EQ(uv.y, theta);
		}
}

// Samples are uniform by area: equal counts in the cells of equal area (z bands x phi sectors).
TEST(RaySphere, SurfaceSamplesAreUniformByArea)
{
	const RaySphere s(CENTRE, R);
	const int Z = 8, PHI = 8, N = 64000;
	std::vector<double> observed(Z * PHI, 0), expected(Z * PHI, (double)N / (Z * PHI));
	PCG32 rng(3);
	for(int i = 0; i < N; ++i)
	{
		Vec4f pos, Ng;
		HitInfo h;
		unsigned int mat;
		Vec2f uv(0, 0);
		s.sampleSubElement(0, Vec2f(rng.unitRandom(), rng.unitRandom()), pos, Ng, h, mat, uv);
		const Vec4f q = pos - CENTRE;
		ASSERT_NEAR(length(q), R, 1e-4f);
		ASSERT_NEAR(length(Ng), s.area, s.area * 1e-5f);
		const float z = q.z / R;
		const float phi = std::atan2(q.y, q.x) + 3.14159265f;
		const int zi = std::min(Z - 1, (int)((z + 1) * 0.5f * Z));
		const int pi = std::min(PHI - 1, (int)(phi / 6.2831853f * PHI));
		observed[zi * PHI + pi] += 1;
	}
	EXPECT_GT(TestUtils::chiSquarePValue(observed, expected), 1e-3);
}
