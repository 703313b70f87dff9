#include "render/geometry/LightMapUVs.h"

#include "sdk/Mesh.h"
#include "core/PCG32.h"
#include "core/PrintOutput.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

typedef Veltra::Mesh::Vec3f V3;
typedef Veltra::Mesh::Vec2f V2;

V3 sub(const V3& a, const V3& b) { return V3{ a.x - b.x, a.y - b.y, a.z - b.z }; }
V3 cross(const V3& a, const V3& b) { return V3{ a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x }; }
double dot(const V3& a, const V3& b) { return (double)a.x * b.x + (double)a.y * b.y + (double)a.z * b.z; }

void addTri(Veltra::Mesh& m, uint32_t a, uint32_t b, uint32_t c)
{
	m.triangles.push_back(Veltra::Triangle{ { a, b, c }, { a, b, c }, 0 });
}
void addQuad(Veltra::Mesh& m, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
	m.quads.push_back(Veltra::Quad{ { a, b, c, d }, { a, b, c, d }, 0 });
}
// Vertex with one UV index of the same number (its pairs made up from the position).
uint32_t addVert(Veltra::Mesh& m, V3 p, V3 n, bool normals = true)
{
	m.vert_positions.push_back(p);
	if(normals)
		m.vert_normals.push_back(n);
	for(uint32_t s = 0; s < m.num_uv_mappings; ++s)
		m.uv_pairs.push_back(V2{ p.x * 3 + s, p.y - 7 * (float)s });
	return (uint32_t)m.vert_positions.size() - 1;
}

// Unit cube, four vertices per face with the face's normal (hard edges), as quads or triangles.
Veltra::Mesh cube(bool quads, bool normals)
{
	Veltra::Mesh m;
	m.num_uv_mappings = 0;
	for(int axis = 0; axis < 3; ++axis)
		for(float side : { -1.f, 1.f })
		{
			float n[3] = { 0, 0, 0 };
			n[axis] = side;
			const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
			uint32_t v[4];
			const float s1[4] = { -1, 1, 1, -1 }, s2[4] = { -1, -1, 1, 1 };
			for(int k = 0; k < 4; ++k)
			{
				float p[3];
				p[axis] = side;
				p[a1] = s1[k];
				p[a2] = s2[k] * side; // counter-clockwise seen from outside
				v[k] = addVert(m, V3{ p[0], p[1], p[2] }, V3{ n[0], n[1], n[2] }, normals);
			}
			if(quads)
				addQuad(m, v[0], v[1], v[2], v[3]);
			else
			{
				addTri(m, v[0], v[1], v[2]);
				addTri(m, v[0], v[2], v[3]);
			}
		}
	return m;
}

// Smooth sphere: shared vertices, normals along the radius.
Veltra::Mesh sphere(int rings, int segments)
{
	Veltra::Mesh m;
	m.num_uv_mappings = 0;
	const double pi = 3.14159265358979;
	const uint32_t north = addVert(m, V3{ 0, 0, 1 }, V3{ 0, 0, 1 });
	for(int r = 1; r < rings; ++r)
		for(int s = 0; s < segments; ++s)
		{
			const double th = pi * r / rings, ph = 2 * pi * s / segments;
			const V3 p{ (float)(std::sin(th) * std::cos(ph)), (float)(std::sin(th) * std::sin(ph)), (float)std::cos(th) };
			addVert(m, p, p);
		}
	const uint32_t south = addVert(m, V3{ 0, 0, -1 }, V3{ 0, 0, -1 });
	const auto ring = [&](int r, int s) { return (uint32_t)(1 + (r - 1) * segments + (s % segments)); };
	for(int s = 0; s < segments; ++s)
	{
		addTri(m, north, ring(1, s), ring(1, s + 1));
		for(int r = 1; r + 1 < rings; ++r)
		{
			addTri(m, ring(r, s), ring(r + 1, s), ring(r + 1, s + 1));
			addTri(m, ring(r, s), ring(r + 1, s + 1), ring(r, s + 1));
		}
		addTri(m, ring(rings - 1, s), south, ring(rings - 1, s + 1));
	}
	return m;
}

// n x n cells over [0, n]^2 at z = 0 facing +z, as quads or two triangles per cell, with
// num_uv_sets existing sets.
Veltra::Mesh grid(int n, bool quads, uint32_t num_uv_sets, bool normals = true)
{
	Veltra::Mesh m;
	m.num_uv_mappings = num_uv_sets;
	for(int y = 0; y <= n; ++y)
		for(int x = 0; x <= n; ++x)
			addVert(m, V3{ (float)x, (float)y, 0 }, V3{ 0, 0, 1 }, normals);
	const auto v = [&](int x, int y) { return (uint32_t)(y * (n + 1) + x); };
	for(int y = 0; y < n; ++y)
		for(int x = 0; x < n; ++x)
		{
			if(quads)
				addQuad(m, v(x, y), v(x + 1, y), v(x + 1, y + 1), v(x, y + 1));
			else
			{
				addTri(m, v(x, y), v(x + 1, y), v(x + 1, y + 1));
				addTri(m, v(x, y), v(x + 1, y + 1), v(x, y + 1));
			}
		}
	return m;
}

// A triangle grid with degenerate polygons added: a triangle whose first edge has no length, a
// triangle with collinear corners, and a quad whose first edge has no length but that has area.
Veltra::Mesh gridWithDegenerates()
{
	Veltra::Mesh m = grid(3, false, 1);
	const uint32_t a = addVert(m, V3{ 5, 5, 1 }, V3{ 0, 0, 1 });
	const uint32_t b = addVert(m, V3{ 6, 5, 1 }, V3{ 0, 0, 1 });
	const uint32_t c = addVert(m, V3{ 7, 5, 1 }, V3{ 0, 0, 1 });
	const uint32_t d = addVert(m, V3{ 6, 7, 2 }, V3{ 0, 0, 1 });
	addTri(m, a, a, b);
	addTri(m, a, b, c);
	addQuad(m, a, a, b, d);
	return m;
}

// Two coplanar triangles sharing an edge; the second's normals along the shared edge optionally differ.
Veltra::Mesh twoTriangles(bool hard_edge)
{
	Veltra::Mesh m;
	m.num_uv_mappings = 0;
	const V3 up{ 0, 0, 1 }, tilted{ 0, 0.6f, 0.8f };
	addVert(m, V3{ 0, 0, 0 }, up);
	addVert(m, V3{ 1, 0, 0 }, up);
	addVert(m, V3{ 1, 1, 0 }, up);
	addVert(m, V3{ 0, 1, 0 }, up);
	addTri(m, 0, 1, 2);
	if(hard_edge)
	{
		const uint32_t a = addVert(m, V3{ 0, 0, 0 }, tilted);
		const uint32_t b = addVert(m, V3{ 1, 1, 0 }, tilted);
		addTri(m, a, b, 3);
	}
	else
		addTri(m, 0, 2, 3);
	return m;
}

struct Poly
{
	std::vector<uint32_t> verts, uvs;
};

std::vector<Poly> polygons(const Veltra::Mesh& m)
{
	std::vector<Poly> out;
	for(const Veltra::Triangle& t : m.triangles)
		out.push_back(Poly{ { t.vertex_indices, t.vertex_indices + 3 }, { t.uv_indices, t.uv_indices + 3 } });
	for(const Veltra::Quad& q : m.quads)
		out.push_back(Poly{ { q.vertex_indices, q.vertex_indices + 4 }, { q.uv_indices, q.uv_indices + 4 } });
	return out;
}

// Twice the area vector (sum of corner cross products): its length is twice the area, its
// projection on a unit normal twice the area projected on that plane.
V3 areaVector(const Veltra::Mesh& m, const Poly& p)
{
	V3 a{ 0, 0, 0 };
	for(size_t i = 0; i < p.verts.size(); ++i)
	{
		const V3 c = cross(m.vert_positions[p.verts[i]], m.vert_positions[p.verts[(i + 1) % p.verts.size()]]);
		a = V3{ a.x + c.x, a.y + c.y, a.z + c.z };
	}
	return a;
}

// The normal from the first three corners, or false when they give none.
bool firstCornersNormal(const Veltra::Mesh& m, const Poly& p, V3& n)
{
	const V3 p0 = m.vert_positions[p.verts[0]];
	const V3 c = cross(sub(m.vert_positions[p.verts[1]], p0), sub(m.vert_positions[p.verts[2]], p0));
	const double len = std::sqrt(dot(c, c));
	if(!(len > 1e-12) || !(dot(sub(m.vert_positions[p.verts[1]], p0), sub(m.vert_positions[p.verts[1]], p0)) > 0))
		return false;
	n = V3{ (float)(c.x / len), (float)(c.y / len), (float)(c.z / len) };
	return true;
}

struct Box
{
	double lo[2] = { 1e30, 1e30 }, hi[2] = { -1e30, -1e30 };
};

// Everything that must hold of any unwrapped mesh; returns the number of charts.
size_t checkUnwrap(const Veltra::Mesh& before, const Veltra::Mesh& after, const std::vector<uint32_t>& chart_of, const std::string& name)
{
	SCOPED_TRACE(name);
	const std::vector<Poly> old_polys = polygons(before), polys = polygons(after);
	const uint32_t K = before.num_uv_mappings + 1;
	EXPECT_EQ(K, after.num_uv_mappings);
	EXPECT_EQ(0u, after.uv_layout);
	EXPECT_EQ(4 * polys.size() * K, after.uv_pairs.size());
	EXPECT_TRUE(after.vert_positions == before.vert_positions);
	EXPECT_TRUE(after.vert_normals == before.vert_normals);
	EXPECT_EQ(polys.size(), chart_of.size());
	if(::testing::Test::HasFailure())
		return 0;

	const size_t num_charts = *std::max_element(chart_of.begin(), chart_of.end()) + 1;
	std::vector<Box> boxes(num_charts);
	std::vector<int> seed(num_charts, -1);
	std::vector<double> uv_area(num_charts, 0), projected_area(num_charts, 0);
	std::vector<V3> seed_normal(num_charts);
	for(size_t l = 0; l < polys.size(); ++l)
	{
		const size_t k = chart_of[l];
		EXPECT_TRUE(polys[l].verts == old_polys[l].verts);
		V3 n;
		const bool has_normal = firstCornersNormal(after, polys[l], n);
		if(seed[k] < 0)
		{
			// Charts are numbered in seed order, and the seed is the chart's first polygon.
			EXPECT_TRUE(k == 0 || seed[k - 1] >= 0) << "chart " << k;
			seed[k] = (int)l;
			const V3 a = areaVector(after, polys[l]);
			const double len = std::sqrt(dot(a, a));
			seed_normal[k] = has_normal ? n : (len > 0 ? V3{ (float)(a.x / len), (float)(a.y / len), (float)(a.z / len) } : V3{ 0, 0, 0 });
			if(!has_normal)
			{
				EXPECT_EQ(1, std::count(chart_of.begin(), chart_of.end(), (uint32_t)k)) << "a polygon without a frame is alone, polygon " << l;
			}
		}
		else
		{
			EXPECT_TRUE(has_normal) << "polygon " << l;
			if(has_normal)
			{
				EXPECT_GT(dot(n, seed_normal[k]), 0.9) << "polygon " << l << " against its seed " << seed[k];
			}
		}

		std::vector<V2> uv;
		for(size_t c = 0; c < polys[l].verts.size(); ++c)
		{
			EXPECT_EQ(4 * l + c, polys[l].uvs[c]);
			const V2* pairs = &after.uv_pairs[polys[l].uvs[c] * K];
			for(uint32_t s = 0; s + 1 < K; ++s)
			{
				const V2& old = before.uv_pairs[old_polys[l].uvs[c] * (K - 1) + s];
				EXPECT_TRUE(pairs[s] == old) << "set " << s << " of polygon " << l;
			}
			const V2 p = pairs[K - 1];
			EXPECT_TRUE(p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1) << p.x << ", " << p.y << " polygon " << l;
			uv.push_back(p);
			for(int i = 0; i < 2; ++i)
			{
				boxes[k].lo[i] = std::min(boxes[k].lo[i], (double)(i ? p.y : p.x));
				boxes[k].hi[i] = std::max(boxes[k].hi[i], (double)(i ? p.y : p.x));
			}
		}
		double twice = 0;
		for(size_t c = 0; c < uv.size(); ++c)
			twice += (double)uv[c].x * uv[(c + 1) % uv.size()].y - (double)uv[(c + 1) % uv.size()].x * uv[c].y;
		uv_area[k] += std::fabs(twice) / 2;
		projected_area[k] += std::fabs(dot(areaVector(after, polys[l]), seed_normal[k])) / 2;
	}

	// No two charts share any part of the square (their boxes' interiors are apart; a chart of
	// zero size is a point, which must not lie inside another chart's box either).
	for(size_t a = 0; a < num_charts; ++a)
		for(size_t b = a + 1; b < num_charts; ++b)
		{
			const bool overlap = boxes[a].lo[0] < boxes[b].hi[0] && boxes[b].lo[0] < boxes[a].hi[0] && boxes[a].lo[1] < boxes[b].hi[1] &&
				boxes[b].lo[1] < boxes[a].hi[1];
			EXPECT_FALSE(overlap) << "charts " << a << " and " << b;
		}

	// One scale for all charts: UV area over the area projected on the chart's plane.
	double ratio = -1;
	for(size_t k = 0; k < num_charts; ++k)
	{
		if(projected_area[k] <= 1e-9)
		{
			EXPECT_LE(uv_area[k], 1e-12) << "chart " << k;
			continue;
		}
		const double r = uv_area[k] / projected_area[k];
		if(ratio < 0)
			ratio = r;
		EXPECT_NEAR(1.0, r / ratio, 1e-3) << "chart " << k;
	}
	return num_charts;
}

} // namespace


TEST(LightMapUVs, ChartsArePlanarApartInsideTheSquareAndOfOneScale)
{
	struct Case { std::string name; std::function<Veltra::Mesh()> make; int expected_charts; /* -1: not fixed */ };
	const Case cases[] = {
		{ "single triangle", [] { Veltra::Mesh m = grid(1, false, 0); m.triangles.pop_back(); return m; }, 1 },
		{ "cube of quads, hard edges", [] { return cube(true, true); }, 6 },
		{ "cube of triangles, hard edges", [] { return cube(false, true); }, 6 },
		{ "cube without normals", [] { return cube(false, false); }, 6 },
		{ "smooth sphere", [] { return sphere(12, 16); }, -1 },
		{ "flat grid of quads", [] { return grid(6, true, 0); }, 1 },
		{ "flat grid without normals", [] { return grid(6, false, 0, false); }, 1 },
		{ "grid with one UV set", [] { return grid(5, false, 1); }, 1 },
		{ "grid with three UV sets", [] { return grid(2, true, 3); }, 1 },
		{ "coplanar pair, smooth edge", [] { return twoTriangles(false); }, 1 },
		{ "coplanar pair, hard edge", [] { return twoTriangles(true); }, 2 },
		{ "degenerate polygons", [] { return gridWithDegenerates(); }, 4 },
	};
	for(const Case& c : cases)
	{
		const Veltra::Mesh before = c.make();
		Veltra::Mesh after = c.make();
		const std::vector<uint32_t> charts = generateLightMapUVsWithCharts(after);
		const size_t n = checkUnwrap(before, after, charts, c.name);
		if(c.expected_charts >= 0)
			EXPECT_EQ((size_t)c.expected_charts, n) << c.name;
		else
			EXPECT_GT(n, 6u) << c.name; // the sphere needs charts all round

		// Same input, same UVs.
		Veltra::Mesh again = c.make();
		BufferedPrintOutput out;
		generateLightMapUVs(again, out);
		EXPECT_TRUE(again.uv_pairs == after.uv_pairs) << c.name;
		EXPECT_TRUE(out.lines.empty());
	}
}


TEST(LightMapUVs, SingleTriangleSpansItsRectangleFromTheInset)
{
	// Right triangle with unit legs: one chart with a unit box, inset by 0.002 from the corner.
	Veltra::Mesh m = grid(1, false, 0);
	m.triangles.pop_back();
	generateLightMapUVsWithCharts(m);
	float lo[2] = { 1, 1 }, hi[2] = { 0, 0 };
	for(int c = 0; c < 3; ++c)
	{
		const V2 p = m.uv_pairs[m.triangles[0].uv_indices[c]];
		lo[0] = std::min(lo[0], p.x), lo[1] = std::min(lo[1], p.y);
		hi[0] = std::max(hi[0], p.x), hi[1] = std::max(hi[1], p.y);
	}
	EXPECT_NEAR(0.002, lo[0], 1e-6);
	EXPECT_NEAR(0.002, lo[1], 1e-6);
	// The box grows by twice the margin (0.0024 of the unit chart's side) and fills the square.
	EXPECT_NEAR(0.002 + 1 / 1.0048, hi[0], 1e-5);
	EXPECT_NEAR(0.002 + 1 / 1.0048, hi[1], 1e-5);
	// The fourth entry of a triangle stays (0, 0).
	EXPECT_TRUE(m.uv_pairs[3] == (V2{ 0, 0 }));
}


TEST(LightMapUVs, ThinChartsStayInsideTheSquare)
{
	// A long thin strip: its margin is far below the 0.002 inset, which must not push it out.
	Veltra::Mesh m;
	m.num_uv_mappings = 0;
	addVert(m, V3{ 0, 0, 0 }, V3{ 0, 0, 1 });
	addVert(m, V3{ 100, 0, 0 }, V3{ 0, 0, 1 });
	addVert(m, V3{ 100, 0.01f, 0 }, V3{ 0, 0, 1 });
	addVert(m, V3{ 0, 0.01f, 0 }, V3{ 0, 0, 1 });
	addQuad(m, 0, 1, 2, 3);
	const Veltra::Mesh before = m;
	EXPECT_EQ(1u, checkUnwrap(before, m, generateLightMapUVsWithCharts(m), "strip"));
}


TEST(EdgeHashMap, FindsEveryInsertedKeyThroughGrowth)
{
	// Capacity: the smallest power of two >= 4 x polygons, at least 32.
	EXPECT_EQ(32u, EdgeHashMap(0).capacity());
	EXPECT_EQ(32u, EdgeHashMap(8).capacity());
	EXPECT_EQ(64u, EdgeHashMap(9).capacity());

	EdgeHashMap map(0);
	PCG32 rng(7);
	std::vector<LightMapEdgeKey> keys;
	std::vector<uint32_t> numbers;
	for(uint32_t i = 0; i < 3000; ++i)
	{
		LightMapEdgeKey key;
		for(float& x : key.v)
			x = (float)(rng.unitRandom() < 0.5 ? 0 : rng.unitRandom()); // many keys share floats
		if(std::find(keys.begin(), keys.end(), key) != keys.end())
			continue;
		ASSERT_EQ(nullptr, map.find(key));
		map.insert(key, i);
		keys.push_back(key);
		numbers.push_back(i);
		// The table doubles before its count reaches half its capacity.
		ASSERT_LT(2 * map.size(), map.capacity());
	}
	EXPECT_EQ(keys.size(), map.size());
	for(size_t k = 0; k < keys.size(); ++k)
	{
		const uint32_t* found = map.find(keys[k]);
		ASSERT_NE(nullptr, found);
		EXPECT_EQ(numbers[k], *found);
	}
}
