#include "render/geometry/DisplacementUtils.h"

#include "render/geometry/DisplaceContext.h"
#include "render/geometry/GeometryTestUtils.h"
#include "render/geometry/MaterialDisplacement.h"
#include "core/CancelledException.h"
#include "core/Exception.h"
#include "core/PrintOutput.h"
#include "core/ShouldCancelCallback.h"
#include "core/TaskManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <limits>
#include <tuple>

namespace
{

struct InputMesh
{
	std::vector<RayMeshTriangle> tris;
	std::vector<RayMeshQuad> quads;
	std::vector<RayMeshVertex> verts;
	std::vector<Vec2f> uvs;
	uint32_t num_uv_sets = 0;

	uint32_t addVert(float x, float y, float z)
	{
		verts.push_back(RayMeshVertex{ { x, y, z }, { 0, 0, 0 } });
		return (uint32_t)verts.size() - 1;
	}
	void addQuad(const uint32_t v[4], const uint32_t uv[4], uint32_t mat = 0)
	{
		RayMeshQuad q;
		for(int k = 0; k < 4; ++k)
		{
			q.vertex_indices[k] = v[k];
			q.uv_indices[k] = uv ? uv[k] : 0;
		}
		q.tri_mat_index = mat << 1;
		quads.push_back(q);
	}
	void addTri(const uint32_t v[3], const uint32_t uv[3], uint32_t mat = 0)
	{
		RayMeshTriangle t;
		for(int k = 0; k < 3; ++k)
		{
			t.vertex_indices[k] = v[k];
			t.uv_indices[k] = uv ? uv[k] : 0;
		}
		t.inv_cross_magnitude = 1;
		t.tri_mat_index = mat << 1;
		tris.push_back(t);
	}
};

struct Output
{
	AlignedVector<RayMeshTriangle, 32> tris;
	AllocatorBackedVector<RayMeshVertex, 32> verts;
	AlignedVector<Vec2f, 32> uvs;
	AlignedVector<float, 16> curvature;
	std::vector<std::string> lines;

	Vec4f pos(uint32_t i) const { return Vec4f(verts[i].pos[0], verts[i].pos[1], verts[i].pos[2], 1); }
	Vec4f normal(uint32_t i) const { return Vec4f(verts[i].normal[0], verts[i].normal[1], verts[i].normal[2], 0); }
};

DUOptions smoothOptions(unsigned int levels, unsigned int num_smoothings = 100, bool smoothing = true)
{
	DUOptions o;
	o.max_num_subdivisions = levels;
	o.num_smoothings = num_smoothings;
	o.subdivision_smoothing = smoothing;
	return o;
}

Output run(const InputMesh& in, const DUOptions& options, const std::vector<const Material*>& materials = {}, size_t threads = 2,
	ShouldCancelCallback* cancel = nullptr)
{
	Output out;
	for(const RayMeshTriangle& t : in.tris) out.tris.push_back(t);
	for(const RayMeshVertex& v : in.verts) out.verts.push_back(v);
	for(const Vec2f& uv : in.uvs) out.uvs.push_back(uv);
	AlignedVector<RayMeshQuad, 16> quads;
	for(const RayMeshQuad& q : in.quads) quads.push_back(q);
	Veltra::TaskManager task_manager(threads);
	BufferedPrintOutput print;
	EXPECT_TRUE(DisplacementUtils::subdivideAndDisplace("test mesh", task_manager, print, materials, out.tris, quads, out.verts,
		out.uvs, out.curvature, in.num_uv_sets, options, true, 0.5f, cancel));
	out.lines = print.lines;
	return out;
}

// The surface of the lattice cube [-1, 1]^3 with n x n quads per face, wound outwards, corners
// shared between faces. With face_uvs, every face has its own UV island (u offset 2 per face,
// so every cube edge is a seam) and material index face % 2.
InputMesh latticeCube(int n, bool face_uvs = false, bool on_sphere = false)
{
	InputMesh m;
	std::map<std::tuple<int, int, int>, uint32_t> index;
	auto vert = [&](int i, int j, int k) {
		const auto key = std::make_tuple(i, j, k);
		auto it = index.find(key);
		if(it != index.end())
			return it->second;
		Vec4f p(2.f * i / n - 1, 2.f * j / n - 1, 2.f * k / n - 1, 0);
		if(on_sphere)
			p = normalise(p);
		const uint32_t v = m.addVert(p.x, p.y, p.z);
		index[key] = v;
		return v;
	};
	if(face_uvs)
		m.num_uv_sets = 1;
	for(int face = 0; face < 6; ++face)
	{
		const int axis = face / 2, side = (face % 2) ? n : 0;
		const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
		const uint32_t uv_base = (uint32_t)m.uvs.size();
		if(face_uvs)
			for(int u = 0; u <= n; ++u)
				for(int v = 0; v <= n; ++v)
					m.uvs.push_back(Vec2f(2.f * face + (float)u / n, (float)v / n));
		for(int u = 0; u < n; ++u)
			for(int v = 0; v < n; ++v)
			{
				const int cu[4] = { u, u + 1, u + 1, u };
				const int cv[4] = { v, v, v + 1, v + 1 };
				uint32_t vi[4], ui[4];
				for(int c = 0; c < 4; ++c)
				{
					int ijk[3];
					ijk[axis] = side;
					ijk[a1] = cu[c];
					ijk[a2] = cv[c];
					vi[c] = vert(ijk[0], ijk[1], ijk[2]);
					ui[c] = uv_base + (uint32_t)(cu[c] * (n + 1) + cv[c]);
				}
				// (a1, a2) is right-handed about +axis: reverse on the negative side.
				if(side == 0)
				{
					std::swap(vi[1], vi[3]);
					std::swap(ui[1], ui[3]);
				}
				m.addQuad(vi, face_uvs ? ui : nullptr, face_uvs ? (uint32_t)(face % 2) : 0);
			}
	}
	return m;
}

// A flat nx x ny grid of unit quads in z = 0, UVs equal to (x, y).
InputMesh grid(int nx, int ny)
{
	InputMesh m;
	m.num_uv_sets = 1;
	for(int j = 0; j <= ny; ++j)
		for(int i = 0; i <= nx; ++i)
		{
			m.addVert((float)i, (float)j, 0);
			m.uvs.push_back(Vec2f((float)i, (float)j));
		}
	for(int j = 0; j < ny; ++j)
		for(int i = 0; i < nx; ++i)
		{
			const uint32_t v0 = (uint32_t)(j * (nx + 1) + i);
			const uint32_t v[4] = { v0, v0 + 1, v0 + (uint32_t)nx + 2, v0 + (uint32_t)nx + 1 };
			m.addQuad(v, v);
		}
	return m;
}

bool hasPointNear(const Output& out, const Vec4f& p, float tol)
{
	for(size_t i = 0; i < out.verts.size(); ++i)
		if(length(withW(out.pos((uint32_t)i) - p, 0)) <= tol)
			return true;
	return false;
}

// Every directed edge used once and its reverse once: a closed, consistently oriented surface.
void expectClosedAndOriented(const Output& out, int expected_euler)
{
	std::map<std::pair<uint32_t, uint32_t>, int> directed;
	for(const RayMeshTriangle& t : out.tris)
		for(int c = 0; c < 3; ++c)
			directed[std::make_pair(t.vertex_indices[c], t.vertex_indices[(c + 1) % 3])]++;
	size_t bad = 0;
	for(const auto& e : directed)
	{
		const auto rev = directed.find(std::make_pair(e.first.second, e.first.first));
		if(e.second != 1 || rev == directed.end() || rev->second != 1)
			bad++;
	}
	EXPECT_EQ(bad, 0u);
	const long long V = (long long)out.verts.size(), E = (long long)directed.size() / 2, F = (long long)out.tris.size();
	EXPECT_EQ(V - E + F, expected_euler);
}

// Materials for the tests: opaque keys the installed functions read back.
struct FakeMaterial
{
	bool displacing;
	float constant;
	float x_scale; // displacement = constant + x_scale * sin(3 x) + 0.1 * u + x_slope * x
	float x_slope;
	std::atomic<int>* num_evals; // counts evaluations when set
};

bool fakeDisplacing(const Material& m) { return reinterpret_cast<const FakeMaterial&>(m).displacing; }
float fakeDisplacement(const Material& m, const DisplaceEvalContext& c)
{
	const FakeMaterial& f = reinterpret_cast<const FakeMaterial&>(m);
	if(f.num_evals)
		(*f.num_evals)++;
	Vec4f pos, N;
	float err;
	c.uvcoord_evaluator->getPosAndGeomNormal(*c.hitinfo, pos, err, N);
	const Vec2f uv = c.uvcoord_evaluator->getUVCoords(*c.hitinfo, 0);
	return f.constant + f.x_scale * std::sin(3 * pos.x) + (f.x_scale != 0 ? 0.1f * uv.x : 0.f) + f.x_slope * pos.x;
}

const Material* asMaterial(const FakeMaterial& f) { return reinterpret_cast<const Material*>(&f); }

class DisplacementUtilsTest : public ::testing::Test
{
protected:
	void SetUp() override { setMaterialDisplacementFuncs(fakeDisplacing, fakeDisplacement); }
	void TearDown() override
	{
		setMaterialDisplacementFuncs(nullptr, nullptr);
		DisplacementUtils::setSubdivideFilterForTesting(nullptr);
	}
};


TEST_F(DisplacementUtilsTest, HashPosIsFoldedFNV1a)
{
	// FNV-1a of twelve zero bytes, folded with its upper half.
	const float zero[3] = { 0, 0, 0 };
	uint64_t h = 14695981039346656037ULL;
	for(int i = 0; i < 12; ++i)
		h *= 1099511628211ULL;
	EXPECT_EQ(DisplacementUtils::hashPos(zero), h ^ (h >> 32));
	const float one[3] = { 1, 0, 0 };
	EXPECT_NE(DisplacementUtils::hashPos(one), DisplacementUtils::hashPos(zero));
}

TEST_F(DisplacementUtilsTest, ClosedCubeStaysClosedAndSymmetricThroughSmoothLevels)
{
	const InputMesh cube = latticeCube(1);
	for(unsigned int levels = 1; levels <= 3; ++levels)
	{
		SCOPED_TRACE(levels);
		const Output out = run(cube, smoothOptions(levels));
		EXPECT_EQ(out.tris.size(), 2u * 6u * (size_t)std::pow(4, levels));
		expectClosedAndOriented(out, 2);
		// The 48 symmetries of the cube (axis permutations with sign changes) map the vertex
		// set onto itself, to rounding.
		const int perms[6][3] = { { 0, 1, 2 }, { 0, 2, 1 }, { 1, 0, 2 }, { 1, 2, 0 }, { 2, 0, 1 }, { 2, 1, 0 } };
		size_t missing = 0;
		for(size_t i = 0; i < out.verts.size(); ++i)
			for(const auto& perm : perms)
				for(int signs = 0; signs < 8; ++signs)
				{
					const float* p = out.verts[i].pos;
					const Vec4f q((signs & 1 ? -1 : 1) * p[perm[0]], (signs & 2 ? -1 : 1) * p[perm[1]], (signs & 4 ? -1 : 1) * p[perm[2]], 1);
					if(!hasPointNear(out, q, 1e-5f))
						missing++;
				}
		EXPECT_EQ(missing, 0u);
	}
}

TEST_F(DisplacementUtilsTest, FirstSmoothLevelFollowsTheInteriorRuleWorkedByHand)
{
	const Output out = run(latticeCube(1), smoothOptions(1));
	EXPECT_EQ(out.verts.size(), 8u + 12u + 6u);
	// Corner (1, 1, 1), valence 3: face points (1, 0, 0), (0, 1, 0), (0, 0, 1) average to 1/3
	// each; edge midpoints (1, 1, 0), (1, 0, 1), (0, 1, 1) average to 2/3 each; the new corner
	// is (2 * 2/3 + 1/3 + 0 * 1) / 3 = 5/9 in each coordinate.
	EXPECT_TRUE(hasPointNear(out, Vec4f(5.f / 9, 5.f / 9, 5.f / 9, 1), 1e-6f));
	EXPECT_TRUE(hasPointNear(out, Vec4f(-5.f / 9, 5.f / 9, -5.f / 9, 1), 1e-6f));
	// Edge from (1, 1, 1) to (1, 1, -1) between faces x = 1 and y = 1:
	// ((1,1,1) + (1,1,-1) + (1,0,0) + (0,1,0)) / 4 = (3/4, 3/4, 0). Face points stay.
	EXPECT_TRUE(hasPointNear(out, Vec4f(0.75f, 0.75f, 0, 1), 1e-6f));
	EXPECT_TRUE(hasPointNear(out, Vec4f(0, 0, 1, 1), 1e-6f));
	EXPECT_FALSE(hasPointNear(out, Vec4f(1, 1, 1, 1), 1e-3f));
}

TEST_F(DisplacementUtilsTest, OpenGridRimFollowsTheBoundaryRule)
{
	// 2 x 2 grid with heights, so that the rules are not trivially exact.
	InputMesh m = grid(2, 2);
	const float z[9] = { 0.3f, -0.2f, 0.5f, 0.1f, 0.9f, -0.4f, 0.7f, 0.2f, -0.6f };
	for(int i = 0; i < 9; ++i)
		m.verts[i].pos[2] = z[i];
	auto P = [&](int i) { return Vec4f(m.verts[i].pos[0], m.verts[i].pos[1], m.verts[i].pos[2], 1); };
	const Output out = run(m, smoothOptions(1));
	// Rim vertex 1 (between rim neighbours 0 and 2) and corner 0 (a quad alone: previous and
	// next corners 3 and 1): 0.75 v + 0.125 (a + b).
	EXPECT_TRUE(hasPointNear(out, P(1) * 0.75f + (P(0) + P(2)) * 0.125f, 1e-6f));
	EXPECT_TRUE(hasPointNear(out, P(0) * 0.75f + (P(3) + P(1)) * 0.125f, 1e-6f));
	EXPECT_TRUE(hasPointNear(out, P(8) * 0.75f + (P(5) + P(7)) * 0.125f, 1e-6f));
	// Rim edge points are midpoints.
	EXPECT_TRUE(hasPointNear(out, (P(0) + P(1)) * 0.5f, 1e-6f));
	EXPECT_TRUE(hasPointNear(out, (P(5) + P(8)) * 0.5f, 1e-6f));
	// The interior vertex 4 has valence 4.
	Vec4f F(0, 0, 0, 0), R(0, 0, 0, 0);
	const int quads[4][4] = { { 0, 1, 4, 3 }, { 1, 2, 5, 4 }, { 3, 4, 7, 6 }, { 4, 5, 8, 7 } };
	for(const auto& q : quads)
		F = F + (P(q[0]) + P(q[1]) + P(q[2]) + P(q[3])) * 0.25f;
	for(int nb : { 1, 3, 5, 7 })
		R = R + (P(4) + P(nb)) * 0.5f;
	EXPECT_TRUE(hasPointNear(out, withW((R * 0.5f + F * 0.25f + P(4)) * 0.25f, 1), 1e-6f));
}

TEST_F(DisplacementUtilsTest, LinearLevelsStayOnThePolygonAndInterpolateUVsBilinearly)
{
	// One twisted quad: after two linear levels every vertex is the bilinear point of its UVs.
	InputMesh m;
	m.num_uv_sets = 2;
	const Vec4f p[4] = { Vec4f(0, 0, 0, 1), Vec4f(2, 0, 0.5f, 1), Vec4f(2.5f, 1.5f, -0.25f, 1), Vec4f(-0.5f, 1, 1, 1) };
	const Vec2f st[4] = { Vec2f(0, 0), Vec2f(1, 0), Vec2f(1, 1), Vec2f(0, 1) };
	for(int c = 0; c < 4; ++c)
	{
		m.addVert(p[c].x, p[c].y, p[c].z);
		m.uvs.push_back(st[c]);
		m.uvs.push_back(Vec2f(3 + 2 * st[c].x, 5 - st[c].y)); // set 1: an affine map of set 0
	}
	const uint32_t v[4] = { 0, 1, 2, 3 };
	m.addQuad(v, v);
	const Output out = run(m, smoothOptions(2, 0, false));
	ASSERT_EQ(out.verts.size(), 25u);
	ASSERT_EQ(out.uvs.size(), 50u);
	std::set<std::pair<float, float>> params;
	for(uint32_t i = 0; i < out.verts.size(); ++i)
	{
		const float s = out.uvs[2 * i].x, t = out.uvs[2 * i].y;
		params.insert(std::make_pair(s, t));
		const Vec4f expected = p[0] * ((1 - s) * (1 - t)) + p[1] * (s * (1 - t)) + p[2] * (s * t) + p[3] * ((1 - s) * t);
		EXPECT_LT(length(withW(out.pos(i) - expected, 0)), 1e-5f) << i;
		EXPECT_NEAR(out.uvs[2 * i + 1].x, 3 + 2 * s, 1e-6f);
		EXPECT_NEAR(out.uvs[2 * i + 1].y, 5 - t, 1e-6f);
		EXPECT_EQ(std::fmod(s * 4, 1.f), 0.f);
		EXPECT_EQ(std::fmod(t * 4, 1.f), 0.f);
	}
	EXPECT_EQ(params.size(), 25u); // the dyadic grid, each point once
	for(const RayMeshTriangle& t : out.tris)
		for(int c = 0; c < 3; ++c)
			EXPECT_EQ(t.uv_indices[c], t.vertex_indices[c]);
}

TEST_F(DisplacementUtilsTest, UVSeamCopiesShareOnePositionWithTheirOwnUVsOnEveryLevel)
{
	// Two quads side by side; the right one's UVs are an island of their own (u + 4).
	InputMesh m;
	m.num_uv_sets = 1;
	for(int j = 0; j <= 1; ++j)
		for(int i = 0; i <= 2; ++i)
			m.addVert((float)i, (float)j, 0.1f * (float)(i * i) + 0.05f * (float)j);
	const float us[8] = { 0, 1, 0, 1, 5, 6, 5, 6 }; // left island at x, right island at x + 4
	const float vs[8] = { 0, 0, 1, 1, 0, 0, 1, 1 };
	for(int k = 0; k < 8; ++k)
		m.uvs.push_back(Vec2f(us[k], vs[k]));
	const uint32_t left[4] = { 0, 1, 4, 3 }, left_uv[4] = { 0, 1, 3, 2 };
	const uint32_t right[4] = { 1, 2, 5, 4 }, right_uv[4] = { 4, 5, 7, 6 };
	m.addQuad(left, left_uv);
	m.addQuad(right, right_uv);

	for(const bool smooth : { true, false })
		for(unsigned int levels = 1; levels <= 3; ++levels)
		{
			SCOPED_TRACE(testing::Message() << "smooth " << smooth << " levels " << levels);
			const Output out = run(m, smoothOptions(levels, 100, smooth));
			std::map<std::tuple<float, float, float>, std::vector<uint32_t>> by_pos;
			for(uint32_t i = 0; i < out.verts.size(); ++i)
				by_pos[std::make_tuple(out.verts[i].pos[0], out.verts[i].pos[1], out.verts[i].pos[2])].push_back(i);
			size_t seam_points = 0;
			for(const auto& e : by_pos)
			{
				if(e.second.size() == 1)
					continue;
				ASSERT_EQ(e.second.size(), 2u);
				const Vec2f a = out.uvs[e.second[0]], b = out.uvs[e.second[1]];
				EXPECT_EQ(a.y, b.y);
				EXPECT_EQ(std::fabs(a.x - b.x), 4.f); // u = 1 on the left, 5 on the right
				EXPECT_EQ(std::min(a.x, b.x), 1.f);
				seam_points++;
			}
			EXPECT_EQ(seam_points, (size_t)(1 << levels) + 1);
		}
}

TEST_F(DisplacementUtilsTest, BuildMergesEqualVerticesAndOrientsNeighbours)
{
	// Two triangles over the square, the second wound the other way and with its own copies of
	// the shared corners (equal position, UV and normal); a third vertex copy differs in normal.
	InputMesh m;
	m.num_uv_sets = 2;
	const float pos[6][3] = { { 0, 0, 0 }, { 1, 0, 0 }, { 1, 1, 0 }, { 0, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 } };
	for(const auto& p : pos)
		m.addVert(p[0], p[1], p[2]);
	for(int i = 0; i < 6; ++i)
	{
		m.uvs.push_back(Vec2f(pos[i][0], pos[i][1]));
		m.uvs.push_back(Vec2f((float)i, 0)); // differs only in the second set: still merged
	}
	const uint32_t t0[3] = { 0, 1, 2 };
	const uint32_t t1[3] = { 3, 5, 4 }; // (0,0) -> (0,1) -> (1,1): opposite winding
	m.addTri(t0, t0);
	m.addTri(t1, t1);

	DUQuadVector polys;
	DUVertexSet verts;
	DisplacementUtils::buildSubdivisionMesh(m.tris.data(), m.tris.size(), nullptr, 0, m.verts.data(), m.uvs.data(), 2, polys, verts);
	ASSERT_EQ(polys.size(), 2u);
	EXPECT_EQ(verts.verts.size(), 4u);
	EXPECT_EQ(verts.uvs.size(), 8u);
	// The first polygon keeps its winding; the second is reversed, and each names the other.
	EXPECT_EQ(polys[0].vertex_indices[0], 0u);
	for(int p = 0; p < 2; ++p)
	{
		const DUQuad& q = polys[p];
		EXPECT_TRUE(q.isTri());
		int shared = -1;
		for(int k = 0; k < 3; ++k)
			if(q.adjacent_quad_index[k] >= 0)
			{
				EXPECT_EQ(shared, -1);
				shared = k;
			}
		ASSERT_GE(shared, 0);
		EXPECT_EQ(q.adjacent_quad_index[shared], 1 - p);
		const DUQuad& o = polys[1 - p];
		const int t = q.nbrEdge(shared);
		EXPECT_EQ(o.vertex_indices[t], q.vertex_indices[(shared + 1) % 3]);
		EXPECT_EQ(o.vertex_indices[(t + 1) % 3], q.vertex_indices[shared]);
		EXPECT_FALSE(q.isSeam(shared));
	}
	// Both normals point the same way now.
	auto normalOf = [&](const DUQuad& q) {
		const Vec4f p0 = verts.verts[q.vertex_indices[0]].getPos();
		return crossProduct(verts.verts[q.vertex_indices[1]].getPos() - p0, verts.verts[q.vertex_indices[2]].getPos() - p0);
	};
	EXPECT_GT(dot3(normalOf(polys[0]), normalOf(polys[1])), 0.f);

	// A differing normal keeps the copies apart and makes the edge a seam on both sides.
	m.verts[3].normal[2] = 1;
	DisplacementUtils::buildSubdivisionMesh(m.tris.data(), m.tris.size(), nullptr, 0, m.verts.data(), m.uvs.data(), 2, polys, verts);
	EXPECT_EQ(verts.verts.size(), 5u);
	size_t seams = 0;
	for(int p = 0; p < 2; ++p)
		for(int k = 0; k < 3; ++k)
			seams += polys[p].isSeam(k) ? 1 : 0;
	EXPECT_EQ(seams, 2u);
	size_t seam_verts = 0;
	for(const DUVertex& v : verts.verts)
		seam_verts += v.is_seam_vert;
	EXPECT_EQ(seam_verts, 3u); // the two copies at (0, 0) and the merged (1, 1)
}

TEST_F(DisplacementUtilsTest, EdgeOfThreePolygonsLinksOnlyTheFirstTwo)
{
	InputMesh m;
	m.addVert(0, 0, 0);
	m.addVert(1, 0, 0);
	m.addVert(0.5f, 1, 0);
	m.addVert(0.5f, -1, 0);
	m.addVert(0.5f, 0, 1);
	const uint32_t a[3] = { 0, 1, 2 }, b[3] = { 1, 0, 3 }, c[3] = { 0, 1, 4 };
	m.addTri(a, nullptr);
	m.addTri(b, nullptr);
	m.addTri(c, nullptr);
	DUQuadVector polys;
	DUVertexSet verts;
	DisplacementUtils::buildSubdivisionMesh(m.tris.data(), 3, nullptr, 0, m.verts.data(), nullptr, 0, polys, verts);
	EXPECT_EQ(polys[0].adjacent_quad_index[0], 1);
	EXPECT_EQ(polys[1].adjacent_quad_index[0], 0);
	EXPECT_EQ(polys[2].adjacent_quad_index[0], -1);
}

TEST_F(DisplacementUtilsTest, ConstantDisplacementGrowsASphereAlongItsNormals)
{
	const InputMesh sphere = latticeCube(4, false, true);
	const DUOptions options = smoothOptions(2);
	const FakeMaterial none{ false, 0.3f, 0 }, grow{ true, 0.1f, 0 };
	const Output base = run(sphere, options, { asMaterial(none) });
	const Output grown = run(sphere, options, { asMaterial(grow) });
	ASSERT_EQ(base.verts.size(), grown.verts.size());
	// Without a displacing material nothing moves; with one every vertex moves by d along the
	// undisplaced normal, and the radius grows by d.
	const Output plain = run(sphere, options);
	double mean_r0 = 0, mean_r1 = 0;
	for(uint32_t i = 0; i < base.verts.size(); ++i)
	{
		EXPECT_EQ(std::memcmp(base.verts[i].pos, plain.verts[i].pos, 12), 0);
		const Vec4f expected = base.pos(i) + base.normal(i) * 0.1f;
		EXPECT_LT(length(withW(grown.pos(i) - expected, 0)), 1e-6f);
		const float r0 = length(withW(base.pos(i), 0)), r1 = length(withW(grown.pos(i), 0));
		EXPECT_NEAR(r1 - r0, 0.1f, 2e-3f);
		mean_r0 += r0;
		mean_r1 += r1;
	}
	EXPECT_NEAR((mean_r1 - mean_r0) / base.verts.size(), 0.1, 1e-3);
	expectClosedAndOriented(grown, 2);
}

TEST_F(DisplacementUtilsTest, MeanCurvatureOfASphereAndAFlatGrid)
{
	// A finely subdivided sphere (a projected cube grid; smoothing shrinks it a little, so each
	// vertex is compared with its own radius). Where the grid is nearly regular, near the cube
	// face centres, the estimate is within 3 %; the skewed quads near the cube corners still
	// stay within a third.
	const Output sphere = run(latticeCube(16, false, true), smoothOptions(1));
	double max_err_centre = 0, max_err = 0;
	size_t num_centre = 0;
	for(uint32_t i = 0; i < sphere.verts.size(); ++i)
	{
		const Vec4f p = withW(sphere.pos(i), 0);
		const float r = length(p);
		const double err = std::fabs(std::fabs(sphere.curvature[i]) * r - 1);
		max_err = std::max(max_err, err);
		if(std::max(std::fabs(p.x), std::max(std::fabs(p.y), std::fabs(p.z))) > 0.9f * r)
		{
			max_err_centre = std::max(max_err_centre, err);
			num_centre++;
		}
	}
	EXPECT_GT(num_centre, 100u);
	EXPECT_LT(max_err_centre, 0.03);
	EXPECT_LT(max_err, 0.35);
	// Same sign everywhere.
	const float sign0 = sphere.curvature[0] > 0 ? 1.f : -1.f;
	for(uint32_t i = 0; i < sphere.verts.size(); ++i)
		EXPECT_GT(sphere.curvature[i] * sign0, 0.f);

	const Output flat = run(grid(3, 3), smoothOptions(2));
	for(uint32_t i = 0; i < flat.verts.size(); ++i)
		EXPECT_EQ(flat.curvature[i], 0.f) << i;
}

bool keepLeftHalf(uint32_t poly_index, int level) { return poly_index < 4; }

TEST_F(DisplacementUtilsTest, TJunctionVerticesEndOnTheFrozenNeighboursEdge)
{
	// Two quads; level 0 splits both, level 1 (adaptive) splits only the left quad's children,
	// so the right children are frozen and the shared edge carries T-junction vertices.
	DisplacementUtils::setSubdivideFilterForTesting(keepLeftHalf);
	const InputMesh m = grid(2, 1);
	const DUOptions options = smoothOptions(2, 0, false);
	const FakeMaterial wavy{ true, 0.05f, 0.2f };
	const Output flat = run(m, options);
	const Output disp = run(m, options, { asMaterial(wavy) });
	ASSERT_EQ(flat.verts.size(), disp.verts.size());
	EXPECT_EQ(disp.tris.size(), 2u * (16 + 4));

	// Undisplaced points on x = 1, by y.
	std::map<float, std::vector<uint32_t>> on_edge;
	for(uint32_t i = 0; i < flat.verts.size(); ++i)
		if(flat.verts[i].pos[0] == 1.f)
			on_edge[flat.verts[i].pos[1]].push_back(i);
	ASSERT_EQ(on_edge.size(), 5u); // y = 0, 0.25, 0.5, 0.75, 1
	for(const float y : { 0.25f, 0.75f })
	{
		ASSERT_EQ(on_edge[y].size(), 1u);
		const uint32_t t = on_edge[y][0];
		const uint32_t a = on_edge[y - 0.25f][0], b = on_edge[y + 0.25f][0];
		const Vec4f mid = (disp.pos(a) + disp.pos(b)) * 0.5f;
		EXPECT_LT(length(withW(disp.pos(t) - mid, 0)), 1e-6f);
		// It moved with its neighbours, not by its own displacement alone.
		EXPECT_GT(length(withW(disp.pos(t) - flat.pos(t), 0)), 0.01f);
	}
}

TEST_F(DisplacementUtilsTest, OutputIsBitIdenticalOnAnyThreadCount)
{
	// Seams on every cube edge, two materials with position-dependent displacement.
	const InputMesh m = latticeCube(3, true, true);
	const FakeMaterial a{ true, 0.05f, 0.1f }, b{ true, -0.02f, 0.3f };
	const std::vector<const Material*> mats = { asMaterial(a), asMaterial(b) };
	const DUOptions options = smoothOptions(3, 2);
	const Output ref = run(m, options, mats, 1);
	for(size_t threads : { 2, 8 })
	{
		SCOPED_TRACE(threads);
		const Output out = run(m, options, mats, threads);
		ASSERT_EQ(out.verts.size(), ref.verts.size());
		ASSERT_EQ(out.tris.size(), ref.tris.size());
		ASSERT_EQ(out.uvs.size(), ref.uvs.size());
		EXPECT_EQ(std::memcmp(out.verts.data(), ref.verts.data(), ref.verts.size() * sizeof(RayMeshVertex)), 0);
		EXPECT_EQ(std::memcmp(out.tris.data(), ref.tris.data(), ref.tris.size() * sizeof(RayMeshTriangle)), 0);
		EXPECT_EQ(std::memcmp(out.uvs.data(), ref.uvs.data(), ref.uvs.size() * sizeof(Vec2f)), 0);
		EXPECT_EQ(std::memcmp(out.curvature.data(), ref.curvature.data(), ref.curvature.size() * sizeof(float)), 0);
	}
	// The seam copies of a vertex end at one position: the displaced surface has no cracks.
	std::map<std::tuple<float, float, float>, int> count;
	for(const RayMeshVertex& v : ref.verts)
		count[std::make_tuple(v.pos[0], v.pos[1], v.pos[2])]++;
	std::map<std::pair<uint32_t, uint32_t>, int> directed;
	std::map<std::pair<std::tuple<float, float, float>, std::tuple<float, float, float>>, int> pos_edges;
	for(const RayMeshTriangle& t : ref.tris)
		for(int c = 0; c < 3; ++c)
		{
			const float* p = ref.verts[t.vertex_indices[c]].pos;
			const float* q = ref.verts[t.vertex_indices[(c + 1) % 3]].pos;
			pos_edges[std::make_pair(std::make_tuple(p[0], p[1], p[2]), std::make_tuple(q[0], q[1], q[2]))]++;
		}
	size_t unmatched = 0;
	for(const auto& e : pos_edges)
		if(pos_edges.find(std::make_pair(e.first.second, e.first.first)) == pos_edges.end())
			unmatched++;
	EXPECT_EQ(unmatched, 0u);
}

TEST_F(DisplacementUtilsTest, PrintsLevelAndTimingLines)
{
	const Output out = run(latticeCube(1), smoothOptions(2));
	ASSERT_EQ(out.lines.size(), 9u);
	EXPECT_EQ(out.lines[0], "\tSubdividing 'test mesh', level 0...");
	EXPECT_EQ(out.lines[1], "\t\tresulting num vertices: 26");
	EXPECT_EQ(out.lines[2], "\t\tresulting num quads: 24");
	EXPECT_EQ(out.lines[3], "\t\tDone.");
	EXPECT_EQ(out.lines[4], "\tSubdividing 'test mesh', level 1...");
	EXPECT_EQ(out.lines[5], "\t\tresulting num vertices: 98");
	EXPECT_EQ(out.lines[6], "\t\tresulting num quads: 96");
	EXPECT_EQ(out.lines[7], "\t\tDone.");
	EXPECT_EQ(out.lines[8].rfind("Subdivision and displacement took ", 0), 0u);
	EXPECT_EQ(out.lines[8].substr(out.lines[8].size() - 2), " s");
	const std::string seconds = out.lines[8].substr(34, out.lines[8].size() - 36);
	ASSERT_GT(seconds.find('.'), 0u);
	EXPECT_EQ(seconds.size() - seconds.find('.') - 1, 5u);

	// An empty mesh stops after level 0 with the finished line, and gives empty arrays.
	const Output empty = run(InputMesh(), smoothOptions(3));
	ASSERT_EQ(empty.lines.size(), 6u);
	EXPECT_EQ(empty.lines[4], "\tNo quads were subdivided, subdivision is finished!");
	EXPECT_TRUE(empty.tris.empty());
	EXPECT_TRUE(empty.verts.empty());
}

TEST_F(DisplacementUtilsTest, TrianglesBecomeThreeQuadsAndQuadsFour)
{
	InputMesh m;
	m.addVert(0, 0, 0);
	m.addVert(1, 0, 0);
	m.addVert(0, 1, 0);
	const uint32_t t[3] = { 0, 1, 2 };
	m.addTri(t, nullptr, 3);
	const Output out = run(m, smoothOptions(1));
	EXPECT_EQ(out.verts.size(), 7u);
	ASSERT_EQ(out.tris.size(), 6u);
	for(const RayMeshTriangle& tri : out.tris)
		EXPECT_EQ(tri.tri_mat_index, (3u << 1) | 1u);
	EXPECT_TRUE(out.uvs.empty());
}

class CancelAfter : public ShouldCancelCallback
{
public:
	bool shouldCancel() override { return ++calls >= 1; }
	int calls = 0;
};

TEST_F(DisplacementUtilsTest, RayMeshSubdividesOrCancelsWithoutChangingItself)
{
	auto makeMesh = [](unsigned int levels, bool view_dependent) {
		const InputMesh cube = latticeCube(1, true);
		RayMeshRef mesh = new RayMesh("cube", true, levels, 0, true, 0, view_dependent, 0);
		mesh->num_smoothings = 1;
		for(const RayMeshVertex& v : cube.verts) mesh->vertices.push_back(v);
		for(const RayMeshQuad& q : cube.quads) mesh->quads.push_back(q);
		for(const Vec2f& uv : cube.uvs) mesh->uvs.push_back(uv);
		mesh->num_uv_sets = 1;
		mesh->vert_curvature.resize(cube.verts.size());
		return mesh;
	};
	Veltra::TaskManager task_manager(2);
	BufferedPrintOutput print;

	{
		RayMeshRef mesh = makeMesh(3, false);
		CancelAfter cancel;
		const std::vector<RayMeshVertex> verts_before(mesh->vertices.begin(), mesh->vertices.end());
		EXPECT_THROW(mesh->subdivideAndDisplace(task_manager, {}, Matrix4f::identity(), 1.0, {}, {}, nullptr, print, false, cancel),
			Veltra::CancelledException);
		EXPECT_EQ(cancel.calls, 1);
		EXPECT_EQ(mesh->quads.size(), 6u);
		EXPECT_TRUE(mesh->triangles.empty());
		ASSERT_EQ(mesh->vertices.size(), verts_before.size());
		for(size_t i = 0; i < verts_before.size(); ++i)
			EXPECT_EQ(std::memcmp(mesh->vertices[i].pos, verts_before[i].pos, 12), 0);
		EXPECT_EQ(mesh->uvs.size(), 24u);
		EXPECT_FALSE(mesh->subdivided);
	}
	{
		RayMeshRef mesh = makeMesh(2, false);
		DontCancelCallback cancel;
		EXPECT_FALSE(mesh->subdivideAndDisplace(task_manager, {}, Matrix4f::identity(), 1.0, {}, {}, nullptr, print, false, cancel));
		EXPECT_TRUE(mesh->quads.empty());
		EXPECT_EQ(mesh->triangles.size(), 6u * 16u * 2u);
		EXPECT_EQ(mesh->uvs.size(), mesh->vertices.size());
		EXPECT_EQ(mesh->vert_curvature.size(), mesh->vertices.size());
		for(const RayMeshTriangle& t : mesh->triangles)
		{
			const Vec4f p0 = mesh->vertPos(t.vertex_indices[0]);
			const float len = length(crossProduct(mesh->vertPos(t.vertex_indices[1]) - p0, mesh->vertPos(t.vertex_indices[2]) - p0));
			EXPECT_FLOAT_EQ(t.inv_cross_magnitude, 1 / len);
		}
		EXPECT_TRUE(mesh->subdivided);
	}
	{
		// Adaptive levels with view-dependent subdivision run (camera at the origin looking along +y,
		// no frustum planes): the cube is around the camera, so its quads reach the camera plane.
		RayMeshRef mesh = makeMesh(3, true);
		DontCancelCallback cancel;
		EXPECT_FALSE(mesh->subdivideAndDisplace(task_manager, {}, Matrix4f::identity(), 1.0, {}, {}, nullptr, print, false, cancel));
		EXPECT_TRUE(mesh->quads.empty());
		EXPECT_TRUE(mesh->subdivided);
	}
}

} // namespace


// Meshes without subdivision levels are displaced in place.

// A ray mesh with no subdivision levels holding the given polygons (normals computed by the mesh).
static RayMeshRef unsubdividedMesh(const InputMesh& in)
{
	RayMeshRef mesh = new RayMesh("flat", true, 0);
	for(const RayMeshVertex& v : in.verts) mesh->vertices.push_back(v);
	for(const RayMeshQuad& q : in.quads) mesh->quads.push_back(q);
	for(const RayMeshTriangle& t : in.tris) mesh->triangles.push_back(t);
	for(const Vec2f& uv : in.uvs) mesh->uvs.push_back(uv);
	mesh->num_uv_sets = in.num_uv_sets;
	mesh->vert_curvature.resize(in.verts.size());
	return mesh;
}

TEST_F(DisplacementUtilsTest, SplitCubeStaysClosedWhenDisplacedWithoutSubdivision)
{
	// Every face has its own four vertices (hard edges) and its own UV island.
	InputMesh cube;
	cube.num_uv_sets = 1;
	for(int face = 0; face < 6; ++face)
	{
		const int axis = face / 2;
		const float side = (face % 2) ? 1.f : -1.f;
		const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
		const float cu[4] = { -1, 1, 1, -1 }, cv[4] = { -1, -1, 1, 1 };
		uint32_t v[4];
		for(int c = 0; c < 4; ++c)
		{
			float p[3];
			p[axis] = side;
			p[a1] = cu[c];
			p[a2] = cv[c];
			v[c] = cube.addVert(p[0], p[1], p[2]);
			cube.uvs.push_back(Vec2f(2.f * face + 0.5f * (cu[c] + 1), 0.5f * (cv[c] + 1)));
		}
		if(side < 0)
			std::swap(v[1], v[3]);
		cube.addQuad(v, v);
	}
	const float d = 0.3f;
	std::atomic<int> num_evals(0);
	const FakeMaterial mat{ true, d, 0, 0, &num_evals };
	RayMeshRef mesh = unsubdividedMesh(cube);
	Veltra::TaskManager task_manager(3);
	BufferedPrintOutput print;
	DontCancelCallback cancel;
	EXPECT_FALSE(mesh->subdivideAndDisplace(task_manager, { asMaterial(mat) }, Matrix4f::identity(), 1.0, {}, {}, nullptr, print,
		false, cancel));
	EXPECT_EQ(num_evals.load(), 24);
	ASSERT_EQ(mesh->vertices.size(), 24u);
	EXPECT_EQ(mesh->triangles.size(), 12u);
	EXPECT_TRUE(mesh->quads.empty());
	// Each corner gathers its three face normals: it moves by d (N1 + N2 + N3) / 3 = d / 3 per axis.
	for(uint32_t i = 0; i < 24; ++i)
	{
		const Vec4f p0(cube.verts[i].pos[0], cube.verts[i].pos[1], cube.verts[i].pos[2], 1);
		const Vec4f expected = p0 * (1 + d / 3) + Vec4f(0, 0, 0, -d / 3);
		EXPECT_LT(length(withW(mesh->vertPos(i) - expected, 0)), 1e-6f) << i;
		// All copies of a corner land on one position: the surface stays closed.
		for(uint32_t j = 0; j < 24; ++j)
			if(std::memcmp(cube.verts[i].pos, cube.verts[j].pos, 12) == 0)
			{
				EXPECT_EQ(std::memcmp(mesh->vertices[i].pos, mesh->vertices[j].pos, 12), 0);
			}
	}
	// The faces stay flat, so each vertex normal is its face's normal; triangle areas are current.
	for(const RayMeshTriangle& t : mesh->triangles)
	{
		const Vec4f p0 = mesh->vertPos(t.vertex_indices[0]);
		const Vec4f cross = crossProduct(mesh->vertPos(t.vertex_indices[1]) - p0, mesh->vertPos(t.vertex_indices[2]) - p0);
		EXPECT_FLOAT_EQ(t.inv_cross_magnitude, 1 / length(cross));
		for(int c = 0; c < 3; ++c)
			EXPECT_LT(length(withW(mesh->vertNormal(t.vertex_indices[c]) - normalise(cross), 0)), 1e-5f);
	}
}

TEST_F(DisplacementUtilsTest, SharedVerticesAverageTheDisplacingCornersOnlyEachPairEvaluatedOnce)
{
	// A strip of three quads in z = 0 (materials A 0.1, B 0.3, C not displacing) and a triangle of B
	// on vertex 1, so that vertex 1 has one A corner and two B corners. Every normal is +z.
	//   4 -- 5 -- 6 -- 7
	//   | A  | B  | C  |
	//   0 -- 1 -- 2 -- 3      8, 9 below vertex 1 (triangle 1, 9, 8 of B)
	InputMesh m;
	for(int row = 0; row < 2; ++row)
		for(int i = 0; i < 4; ++i)
			m.addVert((float)i, (float)row, 0);
	m.addVert(0.5f, -1, 0);
	m.addVert(1.5f, -1, 0);
	m.addVert(3, 0, 0); // 10: at vertex 3's position, used by nothing
	m.addVert(7, 7, 0); // 11: used by nothing, elsewhere
	for(RayMeshVertex& v : m.verts)
		v.normal[2] = 1;
	const uint32_t qa[4] = { 0, 1, 5, 4 }, qb[4] = { 1, 2, 6, 5 }, qc[4] = { 2, 3, 7, 6 }, tb[3] = { 1, 9, 8 };
	m.addQuad(qa, nullptr, 0);
	m.addQuad(qb, nullptr, 1);
	m.addQuad(qc, nullptr, 2);
	m.addTri(tb, nullptr, 1);
	std::atomic<int> evals_a(0), evals_b(0), evals_c(0);
	const FakeMaterial a{ true, 0.1f, 0, 0, &evals_a }, b{ true, 0.3f, 0, 0, &evals_b }, c{ false, 5.f, 0, 0, &evals_c };

	for(size_t threads : { 1, 4 })
	{
		evals_a = evals_b = evals_c = 0;
		AlignedVector<RayMeshTriangle, 32> tris;
		for(const RayMeshTriangle& t : m.tris) tris.push_back(t);
		AlignedVector<RayMeshQuad, 16> quads;
		for(const RayMeshQuad& q : m.quads) quads.push_back(q);
		AllocatorBackedVector<RayMeshVertex, 32> verts;
		for(const RayMeshVertex& v : m.verts) verts.push_back(v);
		AlignedVector<Vec2f, 32> uvs;
		Veltra::TaskManager task_manager(threads);
		DisplacementUtils::displaceWithoutSubdivision(task_manager, { asMaterial(a), asMaterial(b), asMaterial(c) }, tris, quads,
			verts, uvs, 0, 0.f);

		EXPECT_EQ(evals_a.load(), 4); // vertices 0, 1, 5, 4
		EXPECT_EQ(evals_b.load(), 6); // vertices 1, 2, 6, 5, 9, 8
		EXPECT_EQ(evals_c.load(), 0);
		const float expected_z[12] = {
			0.1f, (0.1f + 0.3f + 0.3f) / 3, 0.3f, 0, // 1: one A and two B corners; 2: B only, C does not count
			0.1f, 0.2f, 0.3f, 0,                     // 5: A and B once each
			0.3f, 0.3f, 0, 0 };                      // 3, 7, 10, 11: no displacing corner at their position
		for(size_t i = 0; i < verts.size(); ++i)
		{
			EXPECT_NEAR(verts[i].pos[2], expected_z[i], 1e-6f) << i;
			EXPECT_EQ(verts[i].pos[0], m.verts[i].pos[0]);
			EXPECT_EQ(verts[i].pos[1], m.verts[i].pos[1]);
			EXPECT_EQ(verts[i].normal[2], 1.f); // normals are the ray mesh's to recompute
		}
	}
}

TEST_F(DisplacementUtilsTest, RayMeshNormalsFollowTheDisplacedSurface)
{
	// A flat grid displaced by 0.25 x becomes the plane z = 0.25 x: every normal is that plane's.
	const FakeMaterial mat{ true, 0, 0, 0.25f, nullptr };
	RayMeshRef mesh = unsubdividedMesh(grid(4, 3));
	Veltra::TaskManager task_manager(2);
	BufferedPrintOutput print;
	DontCancelCallback cancel;
	mesh->subdivideAndDisplace(task_manager, { asMaterial(mat) }, Matrix4f::identity(), 1.0, {}, {}, nullptr, print, false, cancel);
	const Vec4f expected_normal = normalise(Vec4f(-0.25f, 0, 1, 0));
	for(uint32_t i = 0; i < mesh->vertices.size(); ++i)
	{
		EXPECT_NEAR(mesh->vertPos(i).z, 0.25f * mesh->vertPos(i).x, 1e-6f);
		EXPECT_LT(length(mesh->vertNormal(i) - expected_normal), 1e-5f) << i;
	}

	// A mesh whose materials do not displace keeps its positions.
	const FakeMaterial plain{ false, 1, 0, 0, nullptr };
	RayMeshRef same = unsubdividedMesh(grid(2, 2));
	same->subdivideAndDisplace(task_manager, { asMaterial(plain) }, Matrix4f::identity(), 1.0, {}, {}, nullptr, print, false, cancel);
	for(uint32_t i = 0; i < same->vertices.size(); ++i)
		EXPECT_EQ(same->vertPos(i).z, 0.f);
}

TEST_F(DisplacementUtilsTest, DisplacementErrorsPropagateWithoutSubdivision)
{
	RayMeshRef mesh = unsubdividedMesh(grid(2, 2));
	Veltra::TaskManager task_manager(2);
	BufferedPrintOutput print;
	DontCancelCallback cancel;
	setMaterialDisplacementFuncs(fakeDisplacing, [](const Material&, const DisplaceEvalContext&) -> float {
		throw Veltra::Exception("shader failed");
	});
	const FakeMaterial mat{ true, 0, 0, 0, nullptr };
	try
	{
		mesh->subdivideAndDisplace(task_manager, { asMaterial(mat) }, Matrix4f::identity(), 1.0, {}, {}, nullptr, print, false, cancel);
		ADD_FAILURE();
	}
	catch(const Veltra::Exception& e)
	{
		EXPECT_EQ(e.what(), std::string("shader failed"));
	}
	for(uint32_t i = 0; i < mesh->vertices.size(); ++i)
		EXPECT_EQ(mesh->vertPos(i).z, 0.f);
}


// Criteria of adaptive levels.

// Grid of nx x ny unit quads, flat for x <= nx / 2, then bent around a cylinder of radius 4
// (axis along y, bending up in z): one half flat, one half curved.
static InputMesh halfCurvedGrid(int nx, int ny)
{
	InputMesh m = grid(nx, ny);
	const float x0 = 0.5f * (float)nx, R = 4;
	for(RayMeshVertex& v : m.verts)
		if(v.pos[0] > x0)
		{
			const float phi = (v.pos[0] - x0) / R;
			v.pos[0] = x0 + R * std::sin(phi);
			v.pos[2] = R * (1 - std::cos(phi));
		}
	return m;
}

// Classifies every output triangle as refined on the adaptive level (shortest edge 1/4) or
// not (shortest edge 1/2) and counts both, in the flat part and in the bent part, each away from
// where it ends (a rim vertex's normal is its one column's, so the rim column bends little).
struct RefinedCounts
{
	int flat_refined = 0, flat_coarse = 0, curved_refined = 0, curved_coarse = 0;
};

static RefinedCounts countRefined(const Output& out, float flat_end, float curved_start, float curved_end)
{
	RefinedCounts r;
	for(const RayMeshTriangle& t : out.tris)
	{
		const Vec4f p0 = out.pos(t.vertex_indices[0]), p1 = out.pos(t.vertex_indices[1]), p2 = out.pos(t.vertex_indices[2]);
		const float shortest = std::min(std::min(length(withW(p1 - p0, 0)), length(withW(p2 - p1, 0))), length(withW(p0 - p2, 0)));
		const bool refined = shortest < 0.375f;
		const float cx = (p0.x + p1.x + p2.x) / 3;
		if(cx < flat_end)
			(refined ? r.flat_refined : r.flat_coarse)++;
		else if(cx > curved_start && cx < curved_end)
			(refined ? r.curved_refined : r.curved_coarse)++;
	}
	return r;
}

TEST_F(DisplacementUtilsTest, CurvatureThresholdRefinesOnlyTheCurvedHalf)
{
	// Level 0 splits everything linearly, level 1 is adaptive. No material: the displacement
	// error test never asks for more, so with an error threshold above 0 only curvature refines.
	const InputMesh m = halfCurvedGrid(8, 2);
	const float nan = std::numeric_limits<float>::quiet_NaN();
	struct Case { double theta, error_threshold; bool flat_refined, curved_refined; };
	const Case cases[] = {
		{ 0.05, 0.01, false, true }, // between 0 and pi/2: the curved half only (child normals differ by ~0.125 rad)
		{ 1.0, 0.01, false, false }, // wider than any normal difference here
		{ 0, 0.01, true, true },     // 0, negative and NaN: no curvature limit
		{ -1, 0.01, true, true },
		{ nan, 0.01, true, true },
		{ 2.0, 0.01, false, false }, // above pi/2: the error test decides
		{ 2.0, 0, true, true },      // ... and without an error threshold everything is refined
		{ 0.1, 0, true, true },
	};
	for(const Case& c : cases)
	{
		DUOptions o = smoothOptions(2, 0, false);
		o.subdivide_curvature_threshold = c.theta;
		o.displacement_error_threshold = c.error_threshold;
		const RefinedCounts r = countRefined(run(m, o), 3.4f, 4.1f, 7.f);
		SCOPED_TRACE(testing::Message() << "theta " << c.theta << ", error threshold " << c.error_threshold);
		EXPECT_GT(r.flat_refined + r.flat_coarse, 0);
		EXPECT_GT(r.curved_refined + r.curved_coarse, 0);
		EXPECT_EQ(r.flat_refined > 0, c.flat_refined);
		EXPECT_EQ(r.flat_coarse > 0, !c.flat_refined);
		EXPECT_EQ(r.curved_refined > 0, c.curved_refined);
		EXPECT_EQ(r.curved_coarse > 0, !c.curved_refined);
	}
}

TEST_F(DisplacementUtilsTest, CurvatureCriterionCases)
{
	const Vec4f up(0, 0, 1, 0), tilted(0, std::sin(0.6f), std::cos(0.6f), 0), slightly(0, std::sin(0.4f), std::cos(0.4f), 0);
	const Vec4f wide[4] = { up, tilted, tilted, up }, narrow[4] = { up, slightly, slightly, up };
	const float c = std::cos(0.5f);
	EXPECT_TRUE(DisplacementUtils::curvatureNeedsSubdivision(wide, 0.5f, c));
	EXPECT_FALSE(DisplacementUtils::curvatureNeedsSubdivision(narrow, 0.5f, c));
	EXPECT_TRUE(DisplacementUtils::curvatureNeedsSubdivision(narrow, 0.f, 1.f));
	EXPECT_TRUE(DisplacementUtils::curvatureNeedsSubdivision(narrow, -1.f, 1.f));
	EXPECT_TRUE(DisplacementUtils::curvatureNeedsSubdivision(narrow, std::numeric_limits<float>::quiet_NaN(), 1.f));
	EXPECT_FALSE(DisplacementUtils::curvatureNeedsSubdivision(wide, 1.6f, 0.f));
}

// Camera at the origin looking along +y (image coordinates (x/y, z/y)), field of view
// |x/y| <= 0.5 and |z/y| <= 0.5. Planes: outside where dot(n, p) - d > 0.
static std::vector<Plane> viewFrustum()
{
	std::vector<Plane> planes;
	const float s = 1 / std::sqrt(1.25f);
	for(const Vec4f& n : { Vec4f(s, -0.5f * s, 0, 0), Vec4f(-s, -0.5f * s, 0, 0), Vec4f(0, -0.5f * s, s, 0), Vec4f(0, -0.5f * s, -s, 0) })
		planes.push_back(Plane{ n, 0.f });
	return planes;
}

TEST_F(DisplacementUtilsTest, ViewDependentLevelsRefineWhatIsLargeInView)
{
	// A ground grid 1 below the camera, from 8 behind it to 24 in front, seen at a grazing angle.
	InputMesh m = grid(16, 32);
	for(RayMeshVertex& v : m.verts)
	{
		v.pos[0] -= 8;
		v.pos[1] -= 8;
		v.pos[2] = -1;
	}
	DUQuadVector polys0, polys1, polys2;
	DUVertexSet verts0, verts1, verts2;
	DisplacementUtils::buildSubdivisionMesh(m.tris.data(), 0, m.quads.data(), m.quads.size(), m.verts.data(), m.uvs.data(),
		m.num_uv_sets, polys0, verts0);
	Veltra::TaskManager task_manager(4);
	DisplacementUtils::subdivideLevel(task_manager, polys0, verts0, m.num_uv_sets, 0, false, polys1, verts1);

	DUOptions o = smoothOptions(4, 0, false); // levels 0 and 1 uniform, 2 and 3 adaptive
	o.view_dependent_subdivision = true;
	o.pixel_height = 0.01;
	o.subdivide_pixel_threshold = 4; // 0.04 in image units
	o.view_frustum_clip_planes = viewFrustum();
	const std::vector<const Material*> no_materials;

	// A leading uniform level refines everything, behind the camera too.
	{
		DUQuadVector polys = polys1, out;
		DUVertexSet out_verts;
		DisplacementUtils::subdivideLevel(task_manager, polys, verts1, m.num_uv_sets, 1, false, out, out_verts, &o, &no_materials, 0);
		EXPECT_EQ(out.size(), 4 * polys1.size());
	}

	DisplacementUtils::subdivideLevel(task_manager, polys1, verts1, m.num_uv_sets, 2, false, polys2, verts2, &o, &no_materials, 0);
	int frozen = 0, refined = 0, behind = 0;
	for(const DUQuad& p : polys1)
	{
		Vec4f c[4];
		bool all_inside = true, all_behind = true, outside_one_plane = false;
		for(const Plane& pl : o.view_frustum_clip_planes)
		{
			bool all_out = true;
			for(int k = 0; k < 4; ++k)
			{
				const bool out = dot(verts1.verts[p.vertex_indices[k]].getPos(), pl.normal) - pl.d > 0;
				all_inside = all_inside && !out;
				all_out = all_out && out;
			}
			outside_one_plane = outside_one_plane || all_out;
		}
		float min_u = 1e30f, max_u = -1e30f, min_v = 1e30f, max_v = -1e30f;
		for(int k = 0; k < 4; ++k)
		{
			c[k] = verts1.verts[p.vertex_indices[k]].getPos();
			all_behind = all_behind && c[k].y < 0;
			min_u = std::min(min_u, c[k].x / c[k].y);
			max_u = std::max(max_u, c[k].x / c[k].y);
			min_v = std::min(min_v, c[k].z / c[k].y);
			max_v = std::max(max_v, c[k].z / c[k].y);
		}
		if(all_behind)
		{
			behind++;
			EXPECT_TRUE(p.isFrozen());
		}
		if(outside_one_plane)
		{
			EXPECT_TRUE(p.isFrozen());
		}
		if(all_inside)
		{
			const double extent = std::max((double)max_u - (double)min_u, (double)max_v - (double)min_v);
			EXPECT_EQ(p.isFrozen(), extent <= 0.04) << extent;
		}
		(p.isFrozen() ? frozen : refined)++;
	}
	EXPECT_GT(behind, 0);
	EXPECT_GT(frozen, 0);
	EXPECT_GT(refined, 0);
	// Fine near the camera, coarse far away: the quads in view nearest the camera are refined,
	// the farthest not.
	EXPECT_EQ(polys2.size(), polys1.size() + 3 * (size_t)refined);
}

// The displacement error test: asked only for quads the curvature test passes on, with the
// query record filled from the displaced corners.
struct ErrorQueryLog
{
	std::atomic<int> calls{ 0 };
	std::atomic<int> bad_records{ 0 };
};
ErrorQueryLog error_query_log;

bool refineWhereUJumps(const Material&, const PolygonDisplaceContext& q)
{
	error_query_log.calls++;
	bool ok = q.num_verts == 4 && q.num_uv_sets == 2 && q.evaluator != nullptr && q.error_threshold == 0.01f && q.N >= 4;
	float min_u = 1e30f, max_u = -1e30f;
	for(int k = 0; k < 4; ++k)
	{
		// Set 0 holds (x, y) and set 1 holds (y, x) at corners k = 0..3, then 4..7.
		const Vec2f uv0 = q.vertexTexCoords(0, k), uv1 = q.vertexTexCoords(1, k);
		ok = ok && q.vert_texcoords[k].x == uv0.x && q.vert_texcoords[4 + k].x == uv1.x;
		ok = ok && std::fabs(uv0.x - q.vert_pos_os[k].x) < 1e-5f && uv1.x == uv0.y && uv1.y == uv0.x && q.vert_pos_os[k].w == 1;
		min_u = std::min(min_u, uv0.x);
		max_u = std::max(max_u, uv0.x);
	}
	if(!ok)
		error_query_log.bad_records++;
	return min_u < 1.75f && max_u > 1.75f; // a step at u = 1.75
}

TEST_F(DisplacementUtilsTest, DisplacementErrorTestRefinesWhereTheMaterialAsks)
{
	setMaterialDisplacementVariesFunc(refineWhereUJumps);
	InputMesh m = grid(4, 2);
	m.num_uv_sets = 2;
	m.uvs.clear();
	for(const RayMeshVertex& v : m.verts)
	{
		m.uvs.push_back(Vec2f(v.pos[0], v.pos[1]));
		m.uvs.push_back(Vec2f(v.pos[1], v.pos[0]));
	}
	const FakeMaterial flat{ true, 0, 0, 0, nullptr };
	DUOptions o = smoothOptions(2, 0, false);
	o.subdivide_curvature_threshold = 0.5; // flat: passes every quad on to the error test
	o.displacement_error_threshold = 0.01;
	const Output out = run(m, o, { asMaterial(flat) }, 8);
	setMaterialDisplacementVariesFunc(nullptr);
	EXPECT_EQ(error_query_log.calls.load(), 4 * 8);
	EXPECT_EQ(error_query_log.bad_records.load(), 0);
	// Only the level-0 quads across the step (u from 1.5 to 2) are refined.
	int refined_far = 0, coarse_far = 0;
	for(const RayMeshTriangle& t : out.tris)
	{
		const Vec4f p0 = out.pos(t.vertex_indices[0]), p1 = out.pos(t.vertex_indices[1]), p2 = out.pos(t.vertex_indices[2]);
		const float cx = (p0.x + p1.x + p2.x) / 3;
		const float shortest = std::min(std::min(length(withW(p1 - p0, 0)), length(withW(p2 - p1, 0))), length(withW(p0 - p2, 0)));
		const bool refined = shortest < 0.375f;
		if(cx > 1.5f && cx < 2.f)
			EXPECT_TRUE(refined) << cx;
		else
			(refined ? refined_far : coarse_far)++;
	}
	EXPECT_EQ(refined_far, 0);
	EXPECT_GT(coarse_far, 0);
}

TEST_F(DisplacementUtilsTest, AdaptiveLevelsAreBitIdenticalOnAnyThreadCount)
{
	// Curvature and view criteria together on a displaced, half-curved grid.
	const InputMesh m = halfCurvedGrid(8, 4);
	const FakeMaterial wavy{ true, 0.02f, 0.05f };
	DUOptions o = smoothOptions(4, 1, true);
	o.subdivide_curvature_threshold = 0.05;
	o.displacement_error_threshold = 0.01;
	o.view_dependent_subdivision = true;
	o.object_to_camera = Matrix4f::identity();
	o.object_to_camera.elem(1, 3) = 2; // the camera 2 before the grid's y = 0 edge
	o.pixel_height = 0.01;
	o.subdivide_pixel_threshold = 2;
	o.view_frustum_clip_planes = viewFrustum();
	for(Plane& pl : o.view_frustum_clip_planes)
		pl.d = -2 * pl.normal.y; // into object space
	const Output one = run(m, o, { asMaterial(wavy) }, 1), eight = run(m, o, { asMaterial(wavy) }, 8);
	ASSERT_EQ(one.verts.size(), eight.verts.size());
	ASSERT_EQ(one.tris.size(), eight.tris.size());
	EXPECT_GT(one.tris.size(), 8u * 4u * 16u * 2u); // more than the two uniform levels
	EXPECT_LT(one.tris.size(), 8u * 4u * 256u * 2u); // some polygons frozen on the adaptive levels
	EXPECT_EQ(std::memcmp(one.verts.data(), eight.verts.data(), one.verts.size() * sizeof(RayMeshVertex)), 0);
	EXPECT_EQ(std::memcmp(one.tris.data(), eight.tris.data(), one.tris.size() * sizeof(RayMeshTriangle)), 0);
}
