#include "render/geometry/RectangleGeom.h"

#include "render/geometry/Ray.h"
#include "core/Matrix4f.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

// A ray from above straight down (-z) onto the plane point (x, y).
Ray downAt(float x, float y, float height = 2, float min_t = 0, float max_t = 100)
{
	return Ray(Vec4f(x, y, height, 1), Vec4f(0, 0, -1, 0), min_t, max_t);
}

} // namespace


TEST(RectangleGeomTest, HitsInsideAndOnTheEdgesOnly)
{
	RectangleGeom r(2, 4);
	struct Case { float x, y; bool hit; };
	const Case cases[] = {
		{ 1, 1, true }, { 0, 0, true }, { 2, 4, true }, { 2, 0, true },
		{ -0.01f, 1, false }, { 1, -0.01f, false }, { 2.01f, 1, false }, { 1, 4.01f, false },
	};
	for(const Case& c : cases)
	{
		HitInfo hit;
		const double t = r.traceRay(downAt(c.x, c.y), hit);
		std::vector<DistanceHitInfo> all;
		r.getAllHits(downAt(c.x, c.y), all);
		EXPECT_EQ(c.hit, t >= 0) << c.x << ", " << c.y;
		EXPECT_EQ(c.hit ? 1u : 0u, all.size());
		if(c.hit)
		{
			EXPECT_FLOAT_EQ(2, (float)t);
			EXPECT_FLOAT_EQ(c.x / 2, hit.sub_elem_coords[0]);
			EXPECT_FLOAT_EQ(c.y / 4, hit.sub_elem_coords[1]);
			EXPECT_EQ(0u, hit.sub_elem_index);
			EXPECT_FLOAT_EQ(2, all[0].dist);
			EXPECT_FLOAT_EQ(c.y / 4, all[0].hitinfo.sub_elem_coords[1]);
		}
	}

	// The far corner is (1, 1) in surface coordinates.
	HitInfo corner;
	ASSERT_GE(r.traceRay(downAt(2, 4), corner), 0);
	EXPECT_EQ(1.f, corner.sub_elem_coords[0]);
	EXPECT_EQ(1.f, corner.sub_elem_coords[1]);
}


TEST(RectangleGeomTest, DistanceBoundsAndParallelRays)
{
	RectangleGeom r(1, 1);
	HitInfo hit;
	std::vector<DistanceHitInfo> all(3);

	// Below min_t: rejected by both queries (the list is emptied).
	EXPECT_EQ(-1.0, r.traceRay(downAt(0.5f, 0.5f, 2, 3, 100), hit));
	r.getAllHits(downAt(0.5f, 0.5f, 2, 3, 100), all);
	EXPECT_TRUE(all.empty());

	// Beyond max_t: only the closest-hit query rejects it.
	EXPECT_EQ(-1.0, r.traceRay(downAt(0.5f, 0.5f, 2, 0, 1), hit));
	r.getAllHits(downAt(0.5f, 0.5f, 2, 0, 1), all);
	ASSERT_EQ(1u, all.size());
	EXPECT_FLOAT_EQ(2, all[0].dist);

	// Parallel to the plane, in it or above it.
	for(float z : { 0.f, 1.f })
	{
		const Ray ray(Vec4f(-1, 0.5f, z, 1), Vec4f(1, 0, 0, 0), 0, 100);
		EXPECT_EQ(-1.0, r.traceRay(ray, hit));
		r.getAllHits(ray, all);
		EXPECT_TRUE(all.empty());
	}
}


TEST(RectangleGeomTest, SurfaceQueries)
{
	RectangleGeom r(2, 3);
	EXPECT_EQ(Geometry::GeometryType_Rectangle, r.geometry_type);
	EXPECT_EQ("RectangleGeom", r.getName());
	EXPECT_EQ(Vec4f(2, 3, 0, 1), r.getAABBox().max);
	EXPECT_EQ(Vec4f(0, 0, 0, 1), r.getAABBox().min);
	EXPECT_EQ(1u, r.getNumTexCoordSets());

	const HitInfo hit(0, 0.25f, 0.5f);
	Vec4f N_g, N_s, pos;
	unsigned int mat = 7;
	float err;
	Vec2f uv;
	r.getInfoForHit(hit, N_g, N_s, mat, pos, err, uv);
	EXPECT_EQ(Vec4f(0.5f, 1.5f, 0, 1), pos);
	EXPECT_EQ(Vec4f(0, 0, 1, 0), N_g);
	EXPECT_EQ(Vec4f(0, 0, 1, 0), N_s);
	EXPECT_EQ(0u, mat);
	EXPECT_FLOAT_EQ(2 * 1.1920929e-6f, err);
	EXPECT_EQ(0.25f, uv.x);
	EXPECT_EQ(0.5f, r.getUVCoords(hit, 3).y);

	Vec4f da, db;
	r.getIntrinsicCoordsPartialDerivs(hit, da, db);
	EXPECT_EQ(Vec4f(2, 0, 0, 0), da);
	EXPECT_EQ(Vec4f(0, 3, 0, 0), db);

	// Scaling x by 2 and y by 3 makes a unit rectangle's area 6; translation does not count.
	RectangleGeom unit(1, 1);
	Matrix4f M = Matrix4f::identity();
	M.elem(0, 0) = 2;
	M.elem(1, 1) = 3;
	M.elem(0, 3) = 10;
	std::vector<float> areas;
	unit.getSubElementSurfaceAreas(M, areas);
	ASSERT_EQ(1u, areas.size());
	EXPECT_FLOAT_EQ(6, areas[0]);
	EXPECT_EQ(nullptr, unit.getEmbreeScene());
}
