#include "render/geometry/RayMesh.h"

#include "sdk/Mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

using Veltra::Mesh;

namespace
{

// Texture sets and curvature that are linear in position, so that every vertex the clip adds
// can be checked against its own position: set 0 = (x, y), set 1 = (2x + 1, z - y), shading
// normal (1, 2, 3) + position, curvature x + 2y + 3z.
Vec2f uvSet0(const Vec4f& p) { return Vec2f(p.x, p.y); }
Vec2f uvSet1(const Vec4f& p) { return Vec2f(2 * p.x + 1, p.z - p.y); }
float curvatureAt(const Vec4f& p) { return p.x + 2 * p.y + 3 * p.z; }

// A mesh from corner positions and triangles, each vertex with its own UV row.
Reference<RayMesh> makeMesh(const std::vector<Vec4f>& verts, const std::vector<std::array<uint32_t, 3>>& tris, uint32_t num_uv_sets)
{
	Mesh m;
	m.num_uv_mappings = num_uv_sets;
	for(const Vec4f& p : verts)
	{
		m.vert_positions.push_back(Mesh::Vec3f{p.x, p.y, p.z});
		m.vert_normals.push_back(Mesh::Vec3f{1 + p.x, 2 + p.y, 3 + p.z});
		if(num_uv_sets >= 1)
			m.uv_pairs.push_back(Mesh::Vec2f{uvSet0(p).x, uvSet0(p).y});
		if(num_uv_sets >= 2)
			m.uv_pairs.push_back(Mesh::Vec2f{uvSet1(p).x, uvSet1(p).y});
	}
	for(const auto& t : tris)
		m.addTriangle(t.data(), t.data(), 3);
	Reference<RayMesh> mesh = new RayMesh("clipped", true);
	mesh->setFromMesh(m);
	for(size_t i = 0; i < verts.size(); ++i)
		mesh->vert_curvature[i] = curvatureAt(verts[i]);
	return mesh;
}

float triArea(const RayMesh& m, const RayMeshTriangle& t)
{
	const Vec4f p0 = m.vertPos(t.vertex_indices[0]);
	return 0.5f * length(crossProduct(m.vertPos(t.vertex_indices[1]) - p0, m.vertPos(t.vertex_indices[2]) - p0));
}

double totalArea(const RayMesh& m)
{
	double a = 0;
	for(const RayMeshTriangle& t : m.triangles)
		a += triArea(m, t);
	return a;
}

Vec4f triNormal(const RayMesh& m, const RayMeshTriangle& t)
{
	const Vec4f p0 = m.vertPos(t.vertex_indices[0]);
	return crossProduct(m.vertPos(t.vertex_indices[1]) - p0, m.vertPos(t.vertex_indices[2]) - p0);
}

// Every triangle's inverse cross magnitude, material word, winding (against the expected face
// normal) and every vertex's interpolated attributes.
void expectConsistent(const RayMesh& m, const std::function<Vec4f(const Vec4f&)>& face_normal_at)
{
	for(const RayMeshTriangle& t : m.triangles)
	{
		EXPECT_EQ(3u * 2 + 1, t.tri_mat_index);
		if(triArea(m, t) > 1e-8f) // slivers have no reliable normal
		{
			EXPECT_NEAR(1.0, t.inv_cross_magnitude * 2 * triArea(m, t), 1e-3);
			const Vec4f centre = (m.vertPos(t.vertex_indices[0]) + m.vertPos(t.vertex_indices[1]) + m.vertPos(t.vertex_indices[2])) * (1.f / 3);
			EXPECT_GT(dot(triNormal(m, t), face_normal_at(centre)), 0) << "winding flipped";
		}
		for(int c = 0; c < 3; ++c)
		{
			const Vec4f p = m.vertPos(t.vertex_indices[c]);
			const Vec4f n = m.vertNormal(t.vertex_indices[c]);
			EXPECT_NEAR(1 + p.x, n.x, 1e-4);
			EXPECT_NEAR(3 + p.z, n.z, 1e-4);
			EXPECT_NEAR(curvatureAt(p), m.vert_curvature[t.vertex_indices[c]], 1e-4);
			const uint32_t k = t.uv_indices[c];
			if(m.num_uv_sets >= 1)
			{
				EXPECT_NEAR(uvSet0(p).x, m.uvs[k * m.num_uv_sets].x, 1e-4);
				EXPECT_NEAR(uvSet0(p).y, m.uvs[k * m.num_uv_sets].y, 1e-4);
			}
			if(m.num_uv_sets >= 2)
			{
				EXPECT_NEAR(uvSet1(p).x, m.uvs[k * 2 + 1].x, 1e-4);
				EXPECT_NEAR(uvSet1(p).y, m.uvs[k * 2 + 1].y, 1e-4);
			}
		}
	}
}

// Area of {(s, t) in [0, 1]^2 : a s + b t + c >= 0}, exactly: the kept length along t is
// piecewise linear in s with kinks where the boundary line meets t = 0 or t = 1.
double keptSquareArea(double a, double b, double c)
{
	auto kept_len = [&](double s) {
		const double k = a * s + c; // b t + k >= 0
		if(b == 0)
			return k >= 0 ? 1.0 : 0.0;
		const double t0 = -k / b;
		return b > 0 ? 1 - std::min(1.0, std::max(0.0, t0)) : std::min(1.0, std::max(0.0, t0));
	};
	std::vector<double> s = { 0, 1 };
	if(a != 0)
		for(double cut : { -c / a, -(b + c) / a })
			if(cut > 0 && cut < 1)
				s.push_back(cut);
	std::sort(s.begin(), s.end());
	double area = 0;
	for(size_t i = 0; i + 1 < s.size(); ++i)
	{
		// Linear between kinks, except at a jump when b = 0 (midpoint rule is exact then too).
		const double mid = 0.5 * (s[i] + s[i + 1]);
		area += (s[i + 1] - s[i]) * (b == 0 ? kept_len(mid) : 0.5 * (kept_len(s[i]) + kept_len(s[i + 1])));
	}
	return area;
}

} // namespace


TEST(RayMeshClipTest, SingleTriangleCases)
{
	// Triangle in z = 0 with corners (0, 0), (2, 0), (0, 2); the plane n = (1, 0, 0) with offset
	// d gives the corners the distances (-d, 2 - d, -d) and so on, so each case picks its own plane.
	const std::vector<Vec4f> verts = { Vec4f(0, 0, 0, 1), Vec4f(2, 0, 0, 1), Vec4f(0, 2, 0, 1) };
	struct Case
	{
		const char* what;
		Plane plane;
		size_t num_tris;
		double area;
	};
	const Case cases[] = {
		// (1, -1, -1): corner 0 and the two edge midpoints.
		{ "lone kept corner", { normalise(Vec4f(-1, -1, 0, 0)), -std::sqrt(2.f) / 2 * 1 }, 1, 0.5 },
		// (-1, 1, 1): the rest of the triangle as two triangles.
		{ "lone cut corner", { normalise(Vec4f(1, 1, 0, 0)), std::sqrt(2.f) / 2 }, 2, 1.5 },
		// (0, 1, -1) along the median from corner 0: half the triangle, without a hole.
		{ "corner on the plane", { normalise(Vec4f(1, -1, 0, 0)), 0 }, 1, 1 },
		// (0, 0, 1): kept whole; (0, 0, -1): nothing on the kept side.
		{ "edge on the plane, rest kept", { Vec4f(0, 1, 0, 0), 0 }, 1, 2 },
		{ "edge on the plane, rest cut", { Vec4f(0, -1, 0, 0), 0 }, 0, 0 },
		{ "all behind", { Vec4f(0, 0, 1, 0), 1 }, 0, 0 },
	};
	for(uint32_t sets : { 0u, 1u, 2u })
		for(const Case& c : cases)
		{
			SCOPED_TRACE(std::string(c.what) + ", UV sets " + std::to_string(sets));
			Reference<RayMesh> mesh = makeMesh(verts, { {0, 1, 2} }, sets);
			Reference<RayMesh> out = mesh->clipToPlanes({ c.plane });
			ASSERT_EQ(c.num_tris, out->triangles.size());
			EXPECT_NEAR(c.area, totalArea(*out), 1e-5);
			expectConsistent(*out, [](const Vec4f&) { return Vec4f(0, 0, 1, 0); });
			// Nothing kept lies behind the plane.
			for(const RayMeshTriangle& t : out->triangles)
				for(int k = 0; k < 3; ++k)
					EXPECT_GE(dot(out->vertPos(t.vertex_indices[k]), c.plane.normal) - c.plane.d, -1e-5f);
			// The source mesh is untouched.
			EXPECT_EQ(1u, mesh->triangles.size());
			EXPECT_EQ(3u, mesh->vertices.size());
		}

	// The lone-kept-corner case adds X then Y with UV indices (pairs before) / 2 = 3 and 4.
	Reference<RayMesh> mesh = makeMesh(verts, { {0, 1, 2} }, 2);
	Reference<RayMesh> out = mesh->clipToPlanes({ cases[0].plane });
	ASSERT_EQ(1u, out->triangles.size());
	const RayMeshTriangle& t = out->triangles[0];
	EXPECT_EQ(0u, t.vertex_indices[0]);
	EXPECT_EQ(3u, t.vertex_indices[1]);
	EXPECT_EQ(4u, t.vertex_indices[2]);
	EXPECT_EQ(3u, t.uv_indices[1]);
	EXPECT_EQ(4u, t.uv_indices[2]);
	EXPECT_NEAR(1, out->vertPos(3).x, 1e-6);
	EXPECT_NEAR(1, out->vertPos(4).y, 1e-6);
	EXPECT_EQ(10u, out->uvs.size());
}


TEST(RayMeshClipTest, CubeByRandomPlanesKeepsTheAnalyticArea)
{
	// The unit cube, outward-facing, two triangles per face.
	std::vector<Vec4f> verts;
	std::vector<std::array<uint32_t, 3>> tris;
	struct Face { Vec4f origin, s, t; };
	std::vector<Face> faces;
	for(int axis = 0; axis < 3; ++axis)
		for(int side = 0; side < 2; ++side)
		{
			Vec4f e[3] = { Vec4f(1, 0, 0, 0), Vec4f(0, 1, 0, 0), Vec4f(0, 0, 1, 0) };
			const Vec4f u = e[(axis + 1) % 3], v = e[(axis + 2) % 3];
			Face f;
			f.origin = Vec4f(0, 0, 0, 1) + e[axis] * (float)side;
			f.s = side ? u : v; // s x t points outwards
			f.t = side ? v : u;
			faces.push_back(f);
			const uint32_t b = (uint32_t)verts.size();
			verts.push_back(f.origin);
			verts.push_back(f.origin + f.s);
			verts.push_back(f.origin + f.s + f.t);
			verts.push_back(f.origin + f.t);
			tris.push_back({ b, b + 1, b + 2 });
			tris.push_back({ b, b + 2, b + 3 });
		}
	Reference<RayMesh> cube = makeMesh(verts, tris, 2);
	ASSERT_NEAR(6, totalArea(*cube), 1e-6);
	const Vec4f centre(0.5f, 0.5f, 0.5f, 1);
	auto outward = [&](const Vec4f& p) {
		const Vec4f d = p - centre;
		const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
		if(ax >= ay && ax >= az)
			return Vec4f(d.x, 0, 0, 0);
		return ay >= az ? Vec4f(0, d.y, 0, 0) : Vec4f(0, 0, d.z, 0);
	};

	std::mt19937 rng(1234);
	std::uniform_real_distribution<float> unit(-1, 1);
	for(int trial = 0; trial < 50; ++trial)
	{
		Vec4f n(unit(rng), unit(rng), unit(rng), 0);
		n = normalise(n);
		const float d = dot(n, centre) + 0.6f * unit(rng);
		const Plane plane = { n, d };

		double expected = 0;
		for(const Face& f : faces)
			expected += keptSquareArea(dot(n, f.s), dot(n, f.t), dot(n, f.origin) - d);

		Reference<RayMesh> out = cube->clipToPlanes({ plane });
		SCOPED_TRACE("trial " + std::to_string(trial));
		EXPECT_NEAR(expected, totalArea(*out), 1e-5);
		for(const RayMeshTriangle& t : out->triangles)
			for(int k = 0; k < 3; ++k)
				EXPECT_GE(dot(out->vertPos(t.vertex_indices[k]), n) - d, -1e-5f);
		expectConsistent(*out, outward);

		// The other side: the two halves make the whole.
		Reference<RayMesh> rest = cube->clipToPlanes({ Plane{ n * -1.f, -d } });
		EXPECT_NEAR(6.0, totalArea(*out) + totalArea(*rest), 1e-5);
	}

	// Several planes in turn: the box [0.25, 1] x [0, 0.5] x [0, 1] of the cube's surface.
	Reference<RayMesh> out = cube->clipToPlanes({ Plane{ Vec4f(1, 0, 0, 0), 0.25f }, Plane{ Vec4f(0, -1, 0, 0), -0.5f } });
	// x = 1 face: 0.5; y = 0 face: 0.75; z = 0 and z = 1 faces: 0.375 each.
	EXPECT_NEAR(0.5 + 0.75 + 2 * 0.375, totalArea(*out), 1e-5);
}


TEST(RayMeshClipTest, PlaneThroughGridVerticesLeavesNoHole)
{
	// [0, 4]^2 in z = 0 as unit cells split along their (i, j)-(i+1, j+1) diagonals.
	const int N = 4;
	std::vector<Vec4f> verts;
	std::vector<std::array<uint32_t, 3>> tris;
	for(int j = 0; j <= N; ++j)
		for(int i = 0; i <= N; ++i)
			verts.push_back(Vec4f((float)i, (float)j, 0, 1));
	auto id = [&](int i, int j) { return (uint32_t)(j * (N + 1) + i); };
	for(int j = 0; j < N; ++j)
		for(int i = 0; i < N; ++i)
		{
			tris.push_back({ id(i, j), id(i + 1, j), id(i + 1, j + 1) });
			tris.push_back({ id(i, j), id(i + 1, j + 1), id(i, j + 1) });
		}
	Reference<RayMesh> grid = makeMesh(verts, tris, 1);

	// x - 2y >= 0 passes through (0, 0), (2, 1), (4, 2) and cuts cells through those vertices;
	// x + y >= 3 cuts along cell diagonals of the other direction; x >= 2 along grid lines.
	struct Case { Vec4f n; float d; };
	const Case cases[] = { { Vec4f(1, -2, 0, 0), 0 }, { Vec4f(-1, 2, 0, 0), 0 }, { Vec4f(1, 1, 0, 0), 3 }, { Vec4f(1, 0, 0, 0), 2 } };
	for(const Case& c : cases)
	{
		const float len = length(c.n);
		const Plane plane = { c.n * (1 / len), c.d / len };
		const double expected = N * N * keptSquareArea(N * c.n.x, N * c.n.y, -c.d);
		Reference<RayMesh> out = grid->clipToPlanes({ plane });
		EXPECT_NEAR(expected, totalArea(*out), 1e-5) << c.n.x << " " << c.n.y << " " << c.d;
		expectConsistent(*out, [](const Vec4f&) { return Vec4f(0, 0, 1, 0); });
	}
}


TEST(RayMeshClipTest, CloneCopiesArraysAndSettingsButNotTheBuild)
{
	const std::vector<Vec4f> verts = { Vec4f(0, 0, 0, 1), Vec4f(1, 0, 0, 1), Vec4f(0, 1, 0, 1) };
	Reference<RayMesh> mesh = makeMesh(verts, { {0, 1, 2} }, 2);
	mesh->max_num_subdivisions = 3;
	mesh->view_dependent_subdivision = true;
	mesh->num_smoothings = 5;
	mesh->subdivided = true;
	mesh->object_usage_count = 4;
	Reference<RayMesh> copy = mesh->clone();
	EXPECT_EQ("clipped", copy->name);
	EXPECT_EQ(3u, copy->max_num_subdivisions);
	EXPECT_TRUE(copy->view_dependent_subdivision);
	EXPECT_EQ(5u, copy->num_smoothings);
	EXPECT_FALSE(copy->subdivided);
	EXPECT_FALSE(copy->vertex_normals_provided);
	EXPECT_EQ(0u, copy->object_usage_count);
	EXPECT_EQ(nullptr, copy->getTree());
	ASSERT_EQ(1u, copy->triangles.size());
	EXPECT_EQ(mesh->triangles[0].tri_mat_index, copy->triangles[0].tri_mat_index);
	EXPECT_EQ(2u, copy->num_uv_sets);
	EXPECT_EQ(mesh->uvs.size(), copy->uvs.size());
	EXPECT_EQ(mesh->vert_curvature[2], copy->vert_curvature[2]);
	// Independent storage.
	copy->vertices[0].pos[0] = 9;
	EXPECT_EQ(0, mesh->vertices[0].pos[0]);
}
