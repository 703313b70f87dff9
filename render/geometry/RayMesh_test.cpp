#include "render/geometry/RayMesh.h"

#include "render/geometry/EmbreeAccel.h"
#include "render/geometry/GeometryTestUtils.h"
#include "render/geometry/PaddingAllocator.h"
#include "render/geometry/Ray.h"
#include "sdk/Mesh.h"
#include "core/Exception.h"
#include "core/TestUtils.h"
#include "core/TransformPath.h"

#include <embree3/rtcore.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>

#include <cerrno>
#include <sys/mman.h>

using Veltra::Mesh;
using GeometryTestUtils::prepare;

namespace
{

// The tilted plane every test surface lies on: z = 0.5 x + 0.25 y, normal along (-0.5, -0.25, 1).
float planeZ(float x, float y) { return 0.5f * x + 0.25f * y; }
const Vec4f PLANE_NORMAL = normalise(Vec4f(-0.5f, -0.25f, 1, 0));

const int GRID = 2; // cells per side of each region

// [0, 1] x [0, 1] as GRID x GRID quads of material 1, then [1, 2] x [0, 1] as triangles of
// material 0, each region with its own vertices. Two UV sets per vertex: (x, y) and (2x + 1, -y),
// stored in the given layout.
Mesh makePlaneMesh(uint32_t uv_layout)
{
	Mesh m;
	m.num_uv_mappings = 2;
	m.uv_layout = uv_layout;
	std::vector<Mesh::Vec2f> set0, set1;
	auto vert = [&](int region, int i, int j) { return (uint32_t)(region * (GRID + 1) * (GRID + 1) + j * (GRID + 1) + i); };
	for(int region = 0; region < 2; ++region)
		for(int j = 0; j <= GRID; ++j)
			for(int i = 0; i <= GRID; ++i)
			{
				const float x = region + (float)i / GRID, y = (float)j / GRID;
				m.vert_positions.push_back(Mesh::Vec3f{x, y, planeZ(x, y)});
				set0.push_back(Mesh::Vec2f{x, y});
				set1.push_back(Mesh::Vec2f{2 * x + 1, -y});
			}
	for(size_t k = 0; k < set0.size(); ++k)
		if(uv_layout == 0)
		{
			m.uv_pairs.push_back(set0[k]);
			m.uv_pairs.push_back(set1[k]);
		}
	if(uv_layout == 1)
	{
		for(const Mesh::Vec2f& p : set0)
			m.uv_pairs.push_back(p);
		for(const Mesh::Vec2f& p : set1)
			m.uv_pairs.push_back(p);
	}
	for(int j = 0; j < GRID; ++j)
		for(int i = 0; i < GRID; ++i)
		{
			const uint32_t q[4] = { vert(0, i, j), vert(0, i + 1, j), vert(0, i + 1, j + 1), vert(0, i, j + 1) };
			m.addQuad(q, q, 1);
			const uint32_t t0[3] = { vert(1, i, j), vert(1, i + 1, j), vert(1, i + 1, j + 1) };
			const uint32_t t1[3] = { vert(1, i, j), vert(1, i + 1, j + 1), vert(1, i, j + 1) };
			m.addTriangle(t0, t0, 0);
			m.addTriangle(t1, t1, 0);
		}
	return m;
}

std::atomic<int> num_intersect_filter_calls(0), num_occluded_filter_calls(0);
void countIntersect(const RTCFilterFunctionNArguments*) { num_intersect_filter_calls++; }
void countOccluded(const RTCFilterFunctionNArguments*) { num_occluded_filter_calls++; }

class RayMeshTest : public ::testing::Test
{
protected:
	RayMeshTest() : task_manager(3), device(rtcNewDevice("threads=2")) { options.embree_device = device; }
	~RayMeshTest() { rtcReleaseDevice(device); }

	// Nearest hit of a ray in the mesh's scene; false for a miss.
	bool intersect(RayMesh& mesh, const Vec4f& org, const Vec4f& dir, HitInfo& hit, float& t)
	{
		RTCIntersectContext context;
		rtcInitIntersectContext(&context);
		RTCRayHit rh;
		std::memset(&rh, 0, sizeof(rh));
		rh.ray.org_x = org.x; rh.ray.org_y = org.y; rh.ray.org_z = org.z;
		rh.ray.dir_x = dir.x; rh.ray.dir_y = dir.y; rh.ray.dir_z = dir.z;
		rh.ray.tnear = 0;
		rh.ray.tfar = 1e30f;
		rh.ray.mask = 0xFFFFFFFF;
		rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
		rtcIntersect1(mesh.getEmbreeScene(), &context, &rh);
		if(rh.hit.geomID == RTC_INVALID_GEOMETRY_ID)
			return false;
		EXPECT_EQ(0u, rh.hit.geomID);
		hit = HitInfo(rh.hit.primID, rh.hit.u, rh.hit.v);
		t = rh.ray.tfar;
		return true;
	}

	bool occluded(RayMesh& mesh, const Vec4f& org, const Vec4f& dir)
	{
		RTCIntersectContext context;
		rtcInitIntersectContext(&context);
		RTCRay ray;
		std::memset(&ray, 0, sizeof(ray));
		ray.org_x = org.x; ray.org_y = org.y; ray.org_z = org.z;
		ray.dir_x = dir.x; ray.dir_y = dir.y; ray.dir_z = dir.z;
		ray.tfar = 1e30f;
		ray.mask = 0xFFFFFFFF;
		rtcOccluded1(mesh.getEmbreeScene(), &context, &ray);
		return ray.tfar < 0;
	}

	Reference<RayMesh> preparedPlane(uint32_t uv_layout)
	{
		Reference<RayMesh> mesh = new RayMesh("plane", /*normal_smoothing=*/true);
		mesh->setFromMesh(makePlaneMesh(uv_layout));
		prepare(*mesh, task_manager);
		return mesh;
	}

	Veltra::TaskManager task_manager;
	RTCDevice device;
	BuildOptions options;
};

std::string buildMessage(RayMesh& mesh, Veltra::TaskManager& task_manager, const BuildOptions& options)
{
	return TestUtils::messageOf<Veltra::Exception>([&] { GeometryTestUtils::build(mesh, task_manager, options); });
}

} // namespace


TEST_F(RayMeshTest, RayGridHitsTheAnalyticPointsInBothUVLayouts)
{
	for(uint32_t layout = 0; layout < 2; ++layout)
	{
		Reference<RayMesh> mesh = preparedPlane(layout);
		ASSERT_EQ((size_t)4 * GRID * GRID, mesh->triangles.size()); // quads split in two
		GeometryTestUtils::build(*mesh, task_manager, options);

		const int N = 24;
		for(int j = 0; j < N; ++j)
			for(int i = 0; i < 2 * N; ++i)
			{
				const float x = (i + 0.5f) / N, y = (j + 0.5f) / N;
				HitInfo hit;
				float t;
				ASSERT_TRUE(intersect(*mesh, Vec4f(x, y, 10, 1), Vec4f(0, 0, -1, 0), hit, t)) << x << ", " << y;
				const float z = planeZ(x, y);
				EXPECT_NEAR(10 - z, t, 1e-4f);

				Vec4f N_g, N_s, pos;
				unsigned int mat;
				float pos_error;
				Vec2f uv0;
				mesh->getInfoForHit(hit, N_g, N_s, mat, pos, pos_error, uv0);
				EXPECT_NEAR(1.f, length(N_g), 1e-5f);
				EXPECT_NEAR(1.f, dot(N_g, PLANE_NORMAL), 1e-5f);
				EXPECT_EQ(0.f, N_g.w);
				EXPECT_NEAR(1.f, dot(normalise(N_s), PLANE_NORMAL), 1e-5f); // computed normals of a plane
				EXPECT_EQ(x < 1 ? 1u : 0u, mat);
				EXPECT_NEAR(x, pos.x, 1e-4f);
				EXPECT_NEAR(y, pos.y, 1e-4f);
				EXPECT_NEAR(z, pos.z, 1e-4f);
				EXPECT_EQ(1.f, pos.w);
				EXPECT_NEAR(x, uv0.x, 1e-4f);
				EXPECT_NEAR(y, uv0.y, 1e-4f);
				const Vec2f uv1 = mesh->getUVCoords(hit, 1);
				EXPECT_NEAR(2 * x + 1, uv1.x, 1e-4f);
				EXPECT_NEAR(-y, uv1.y, 1e-4f);
				EXPECT_TRUE(mesh->getUVCoords(hit, 2) == Vec2f(0, 0));
				EXPECT_NEAR(0.f, mesh->getCurvature(hit), 1e-4f);

				// The position is within its error bound of the exact interpolation of the same hit.
				const RayMeshTriangle& tri = mesh->triangles[hit.sub_elem_index];
				const double a = hit.sub_elem_coords[0], b = hit.sub_elem_coords[1];
				for(int c = 0; c < 3; ++c)
				{
					const double exact = (1 - a - b) * mesh->vertPos(tri.vertex_indices[0])[c] + a * mesh->vertPos(tri.vertex_indices[1])[c] +
						b * mesh->vertPos(tri.vertex_indices[2])[c];
					EXPECT_LE(std::fabs(pos[c] - exact), pos_error);
				}

				// UV partials: d(u0)/d(a, b) of set 0 is the corners' x differences.
				Matrix2f duv;
				mesh->getUVCoordsAndPartials(hit, 0, duv);
				Vec4f dp_da, dp_db;
				mesh->getIntrinsicCoordsPartialDerivs(hit, dp_da, dp_db);
				EXPECT_NEAR(dp_da.x, duv.e[0], 1e-6f);
				EXPECT_NEAR(dp_db.y, duv.e[3], 1e-6f);
			}

		// The mesh-level queries report nothing: rays go through Embree.
		std::vector<DistanceHitInfo> hits(3);
		HitInfo unused;
		EXPECT_EQ(-1.0, mesh->traceRay(Ray(Vec4f(0.5f, 0.5f, 10, 1), Vec4f(0, 0, -1, 0), 0, 100), unused));
		mesh->getAllHits(Ray(Vec4f(0.5f, 0.5f, 10, 1), Vec4f(0, 0, -1, 0), 0, 100), hits);
		EXPECT_EQ(3u, hits.size());
		Matrix2f M(5, 5, 5, 5);
		EXPECT_TRUE(mesh->getUVCoordsAndPartials(HitInfo(0, 0.2f, 0.2f), 2, M) == Vec2f(0, 0));
		EXPECT_EQ(1.f, M.e[0]);
		EXPECT_EQ(0.f, M.e[1]);
	}
}


TEST_F(RayMeshTest, ScaledAreasSumToTheAnalyticArea)
{
	Reference<RayMesh> mesh = preparedPlane(0);
	Matrix4f L = Matrix4f::identity();
	L.e[0] = 2;
	L.e[5] = 3;
	L.e[12] = 5; // translation is ignored
	L.e[13] = -6;
	std::vector<float> areas;
	mesh->getSubElementSurfaceAreas(L, areas);
	ASSERT_EQ(mesh->triangles.size(), areas.size());
	double sum = 0;
	for(float a : areas)
		sum += a;
	// (x, y) -> (2x, 3y, 0.5x + 0.25y) over [0, 2] x [0, 1]: |(2, 0, 0.5) x (0, 3, 0.25)| x 2.
	EXPECT_NEAR(2 * std::sqrt(38.5), sum, 1e-4);

	// Unscaled, the area-weighted normals sum to area times the unit normal.
	Vec4f sum_N(0.f);
	for(size_t t = 0; t < mesh->triangles.size(); ++t)
	{
		unsigned int mat;
		sum_N += mesh->getGeometricNormalAndMatIndex(HitInfo((uint32_t)t, 0, 0), mat);
	}
	EXPECT_NEAR(2 * std::sqrt(1.3125), dot(sum_N, PLANE_NORMAL), 1e-5);
}


TEST_F(RayMeshTest, SampleSubElementIsUniformByArea)
{
	Reference<RayMesh> mesh = preparedPlane(0);
	const unsigned int tri = 5;
	const RayMeshTriangle& t = mesh->triangles[tri];
	const Vec4f p0 = mesh->vertPos(t.vertex_indices[0]), p1 = mesh->vertPos(t.vertex_indices[1]), p2 = mesh->vertPos(t.vertex_indices[2]);
	const float area = 0.5f * length(crossProduct(p1 - p0, p2 - p0));

	// The triangle cut into K^2 equal sub-triangles along its barycentric grid: uniform sampling
	// puts the same expected count in each. Square (i, j) of the (a, b) grid holds a lower
	// sub-triangle when i + j <= K - 1 and an upper one when i + j <= K - 2.
	const int K = 8, CELLS = K * K, SAMPLES = 64000;
	int cell_index[K][K][2];
	int num_cells = 0;
	for(int i = 0; i < K; ++i)
		for(int j = 0; j < K; ++j)
			for(int upper = 0; upper < 2; ++upper)
				cell_index[i][j][upper] = (i + j + upper <= K - 1) ? num_cells++ : -1;
	ASSERT_EQ(CELLS, num_cells);

	std::vector<int> counts(CELLS, 0);
	std::mt19937 rng(777);
	std::uniform_real_distribution<float> u(0, 1);
	for(int s = 0; s < SAMPLES; ++s)
	{
		Vec4f pos, N_g;
		HitInfo hit;
		unsigned int mat;
		Vec2f uv0;
		mesh->sampleSubElement(tri, Vec2f(u(rng), u(rng)), pos, N_g, hit, mat, uv0);
		ASSERT_EQ(tri, hit.sub_elem_index);
		const float a = hit.sub_elem_coords[0], b = hit.sub_elem_coords[1];
		ASSERT_TRUE(a >= 0 && b >= 0 && a + b <= 1.0001f);
		if(s < 100)
		{
			EXPECT_NEAR(area, length(N_g), 1e-6f);
			EXPECT_NEAR(planeZ(pos.x, pos.y), pos.z, 1e-5f);
			EXPECT_NEAR(pos.x, uv0.x, 1e-5f);
			Vec4f hit_pos, unused_N;
			float err;
			mesh->getPosAndGeomNormal(hit, hit_pos, err, unused_N);
			EXPECT_NEAR(0.f, length(hit_pos - pos), 1e-5f);
		}
		const int i = std::min(K - 1, (int)(a * K)), j = std::min(K - 1, (int)(b * K));
		int upper = (a * K - i) + (b * K - j) > 1 ? 1 : 0;
		if(cell_index[i][j][upper] < 0) // rounding just past the far edge
			upper = 0;
		const int cell = cell_index[i][j][upper] >= 0 ? cell_index[i][j][upper] : cell_index[std::max(0, i - 1)][j][0];
		counts[cell]++;
	}
	const double expected = (double)SAMPLES / CELLS;
	double chi2 = 0;
	for(int c = 0; c < CELLS; ++c)
		chi2 += (counts[c] - expected) * (counts[c] - expected) / expected;
	// 63 degrees of freedom: 103.4 is the 0.999 quantile.
	EXPECT_LT(chi2, 103.4);
}


TEST_F(RayMeshTest, SetFromMeshRejectsBadMeshesWithTheirMessages)
{
	struct Case { std::function<void(Mesh&)> spoil; const char* message; };
	const Case cases[] = {
		{ [](Mesh& m) { m.num_uv_mappings = 9; }, "Too many UV sets: 9, max is 8" },
		{ [](Mesh& m) { m.triangles[0].vertex_indices[1] = 18; }, "Triangle vertex index is out of bounds.  (vertex index=18, num verts: 18)" },
		{ [](Mesh& m) { m.triangles[1].uv_indices[2] = 18; }, "Triangle uv index is out of bounds.  (uv index=18)" },
		{ [](Mesh& m) { m.quads[0].vertex_indices[3] = 100; }, "Quad vertex index is out of bounds.  (vertex index=100)" },
		{ [](Mesh& m) { m.quads[2].uv_indices[0] = 25; }, "Quad uv index is out of bounds.  (uv index=25)" },
	};
	for(const Case& c : cases)
	{
		Mesh m = makePlaneMesh(0);
		c.spoil(m);
		RayMesh mesh("bad", true);
		EXPECT_EQ(c.message, TestUtils::messageOf<Veltra::Exception>([&] { mesh.setFromMesh(m); }));
	}
}


TEST_F(RayMeshTest, SetFromMeshTransposesSetMajorUVsAndClearsNonFiniteOnes)
{
	Mesh m;
	m.num_uv_mappings = 2;
	m.uv_layout = 1;
	// A0 A1 A2 B0 B1 B2 -> A0 B0 A1 B1 A2 B2; NaN and infinity become 0.
	const Mesh::Vec2f pairs[6] = { {1, 2}, {3, 4}, {5, NAN}, {7, 8}, {INFINITY, 10}, {11, 12} };
	for(const Mesh::Vec2f& p : pairs)
		m.uv_pairs.push_back(p);
	m.vert_positions = { {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {1, 1, 0} };
	m.triangles.push_back(Veltra::Triangle{ {0, 1, 2}, {0, 1, 2}, 3 });
	m.triangles.push_back(Veltra::Triangle{ {0, 1, 1}, {0, 1, 2}, 0 }); // no area: dropped
	// A quad whose second half has no area keeps only its first half when split.
	m.quads.push_back(Veltra::Quad{ {1, 4, 2, 2}, {0, 1, 2, 2}, 2 });

	RayMesh mesh("uvs", /*normal_smoothing=*/false);
	mesh.setFromMesh(m);
	EXPECT_EQ(2u, mesh.getNumTexCoordSets());
	const float expected[12] = { 1, 2, 7, 8, 3, 4, 0, 10, 5, 0, 11, 12 };
	for(int i = 0; i < 6; ++i)
	{
		EXPECT_EQ(expected[2 * i], mesh.uvs[i].x);
		EXPECT_EQ(expected[2 * i + 1], mesh.uvs[i].y);
	}
	ASSERT_EQ(1u, mesh.triangles.size());
	EXPECT_EQ(3u, mesh.getMaterialIndexForTri(0));
	EXPECT_FALSE(mesh.triangles[0].usesShadingNormals());
	EXPECT_FALSE(mesh.vertex_normals_provided);

	prepare(mesh, task_manager);
	ASSERT_EQ(2u, mesh.triangles.size());
	EXPECT_EQ(0u, mesh.quads.size());
	const uint32_t expected_split[3] = { 1, 4, 2 };
	for(int c = 0; c < 3; ++c)
		EXPECT_EQ(expected_split[c], mesh.triangles[1].vertex_indices[c]);
	EXPECT_EQ(2u, mesh.getMaterialIndexForTri(1));
	EXPECT_TRUE(std::isfinite(mesh.triangles[1].inv_cross_magnitude));

	// The unused vertex 3 gets no NaN from the normal pass.
	EXPECT_TRUE(isFinite(mesh.vertNormal(3)));
	EXPECT_TRUE(std::isfinite(mesh.vert_curvature[3]));
}


// A triangle from whose corners no finite normal comes (a corner not finite, or corners so far
// apart that the square of the edge cross product's length overflows a float) is left out and
// counted; a degenerate one is left out uncounted. Every kept triangle has a unit normal.
TEST_F(RayMeshTest, TrianglesWithoutAFiniteNormalAreLeftOutAndCounted)
{
	struct Case
	{
		const char* name;
		std::vector<Mesh::Vec3f> verts;
		std::vector<std::vector<uint32_t>> polys; // triangles and quads
		size_t dropped_without_normal;
		size_t kept_after_split;
	};
	const Case cases[] = {
		// Coordinates near 1e14 and 1e-34 beside ordinary ones: the triangles (2, 7, 6) and
		// (6, 7, 11) have cross products of length 2.9e23 (squared beyond 3.4e38); the others,
		// up to 1.4e13 long, have normals.
		{ "far corners",
			{ {-0.19375373f, 0.42f, 0.25250480f}, {-0.15913765f, 0.42f, 0.27563450f}, {-0.12179869f, 0.42f, 0.29404804f},
				{-0.08237571f, 0.42f, 0.30743035f}, {-0.19187810f, 0.45f, 0.25006041f}, {-0.15759711f, 0.45f, 3.3434276e-17f},
				{1.1681319e-09f, -1.2636086e-24f, -279207972175872.f}, {-3.0477951e-34f, 1032454976.f, 0.23194951f},
				{-0.04114110f, 0.45f, 0.31249771f}, {-0.15561762f, 0.48f, 0.26953763f}, {-0.11910457f, 0.48f, 0.28754386f},
				{-0.08055361f, 0.48f, 0.30063015f}, {-0.04062435f, 0.48f, 0.30857259f} },
			{ {0, 1, 5}, {0, 5, 4}, {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 8, 7}, {4, 5, 9}, {5, 6, 10}, {5, 10, 9}, {6, 7, 11},
				{6, 11, 10}, {7, 8, 12}, {7, 12, 11} },
			2, 12 },
		{ "a NaN corner", { {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {NAN, 0, 1} }, { {0, 1, 2}, {0, 3, 2} }, 1, 1 },
		{ "an infinite corner", { {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, INFINITY} }, { {0, 1, 2}, {0, 1, 3} }, 1, 1 },
		{ "degenerate only", { {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0} }, { {0, 1, 2}, {0, 1, 3} }, 0, 1 },
		// The quad's half (0, 2, 3) spans 1e20 by 1: that half alone goes.
		{ "a quad's far half", { {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1e20f, 0} }, { {0, 1, 2, 3} }, 1, 1 },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Mesh m;
		for(const Mesh::Vec3f& v : c.verts)
			m.vert_positions.push_back(v);
		for(const std::vector<uint32_t>& p : c.polys)
		{
			if(p.size() == 3)
				m.triangles.push_back(Veltra::Triangle{ {p[0], p[1], p[2]}, {0, 0, 0}, 0 });
			else
				m.quads.push_back(Veltra::Quad{ {p[0], p[1], p[2], p[3]}, {0, 0, 0, 0}, 0 });
		}
		RayMesh mesh("far", /*normal_smoothing=*/false);
		mesh.setFromMesh(m, &task_manager);
		EXPECT_EQ(c.dropped_without_normal, mesh.num_dropped_without_normal);
		prepare(mesh, task_manager);
		EXPECT_EQ(c.dropped_without_normal, mesh.num_dropped_without_normal); // the split does not count again
		ASSERT_EQ(c.kept_after_split, mesh.triangles.size());
		for(uint32_t t = 0; t < (uint32_t)mesh.triangles.size(); ++t)
		{
			Vec4f pos, N_g;
			float err;
			mesh.getPosAndGeomNormal(HitInfo(t, 1 / 3.f, 1 / 3.f), pos, err, N_g);
			EXPECT_TRUE(isFinite(N_g)) << t;
			EXPECT_NEAR(1.0, std::sqrt((double)dot3(N_g, N_g)), 1e-4) << t;
		}
	}
}


TEST_F(RayMeshTest, PreparationAndBuildFailuresNameTheMesh)
{
	{
		RayMesh empty("empty", true);
		EXPECT_EQ("No triangles in mesh.", buildMessage(empty, task_manager, options));
	}
	{
		Reference<RayMesh> mesh = preparedPlane(0);
		BuildOptions no_device;
		EXPECT_EQ("Exception while building mesh 'plane': embree_device was null.", buildMessage(*mesh, task_manager, no_device));
		EXPECT_EQ(nullptr, mesh->getEmbreeScene());
	}
	{
		// Adaptive levels (after the two smoothing ones) with view-dependent subdivision prepare.
		RayMesh subdivided("sub", true, /*max_num_subdivisions=*/3, 0, true, 0, /*view_dependent_subdivision=*/true);
		subdivided.setFromMesh(makePlaneMesh(0));
		EXPECT_NO_THROW(prepare(subdivided, task_manager));
		EXPECT_TRUE(subdivided.subdivided);
	}
}


TEST_F(RayMeshTest, SectionPlanesReportVerticesOnTheirNegativeSide)
{
	Reference<RayMesh> mesh = preparedPlane(0);
	// x >= 0 keeps everything; x >= 1 cuts off the quad region.
	EXPECT_FALSE(prepare(*mesh, task_manager, { Plane{ Vec4f(1, 0, 0, 0), 0.f } }));
	EXPECT_TRUE(prepare(*mesh, task_manager, { Plane{ Vec4f(1, 0, 0, 0), 0.f }, Plane{ Vec4f(1, 0, 0, 0), 1.f } }));
	EXPECT_FALSE(prepare(*mesh, task_manager));
}


TEST_F(RayMeshTest, BuildIsOnceAndGivesEmbreesBoundsAndPlanarity)
{
	Reference<RayMesh> mesh = preparedPlane(0);
	const js::AABBox vertex_box = mesh->getAABBox();
	EXPECT_TRUE(vertex_box == js::AABBox(Vec4f(0, 0, 0, 1), Vec4f(2, 1, 1.25f, 1)));

	Vec4f normal(1, 2, 3, 4);
	EXPECT_FALSE(mesh->isPlanar(normal));
	EXPECT_EQ(666.f, normal.x);

	BufferedPrintOutput log;
	DontCancelCallback cancel;
	mesh->build(options, cancel, log, /*verbose=*/true, task_manager);
	ASSERT_EQ(5u, log.lines.size());
	EXPECT_EQ("Building Mesh 'plane'...", log.lines[0]);
	EXPECT_EQ("18 vertices (432 B)", log.lines[1]);
	EXPECT_EQ("16 triangles (512 B)", log.lines[2]);
	EXPECT_EQ("36 UVs (288 B)", log.lines[3]);
	EXPECT_EQ(0u, log.lines[4].find("Done Building Mesh. (Time taken: "));
	EXPECT_EQ(" s)", log.lines[4].substr(log.lines[4].size() - 3));
	RTCSceneTy* scene = mesh->getEmbreeScene();
	ASSERT_NE(nullptr, scene);
	RTCBounds b;
	rtcGetSceneBounds(scene, &b);
	EXPECT_TRUE(mesh->getAABBox() == js::AABBox(Vec4f(b.lower_x, b.lower_y, b.lower_z, 1), Vec4f(b.upper_x, b.upper_y, b.upper_z, 1)));
	EXPECT_TRUE(mesh->getAABBox().containsAABBox(vertex_box));
	EXPECT_EQ("FastBVH", mesh->getTree()->getName());
	EXPECT_NEAR(std::sqrt(4 + 1 + 1.25 * 1.25), mesh->getBoundingRadius(), 1e-6);

	EXPECT_TRUE(mesh->isPlanar(normal));
	EXPECT_NEAR(1.f, dot(normal, PLANE_NORMAL), 1e-6f);

	// A mesh shared by several objects: later builds keep the first tree and scene.
	const js::Tree* tree = mesh->getTree();
	GeometryTestUtils::build(*mesh, task_manager, options);
	EXPECT_EQ(tree, mesh->getTree());
	EXPECT_EQ(scene, mesh->getEmbreeScene());

	// World bounds of a moved copy go through the transform path.
	TransformPath path;
	const TransformKeyframe k = { Vec4f(10, 0, 0, 0), Quatf::identity(), Matrix4f::identity(), 0 };
	path.init(Matrix4f::identity(), &k, 1);
	const js::AABBox ws = mesh->getTightAABBoxWS(path);
	EXPECT_EQ(mesh->getAABBox().min.x + 10, ws.min.x);

	// A bent mesh is not planar.
	Mesh bent = makePlaneMesh(0);
	bent.vert_positions[0].z += 0.5f;
	RayMesh bent_mesh("bent", true);
	bent_mesh.setFromMesh(bent);
	prepare(bent_mesh, task_manager);
	GeometryTestUtils::build(bent_mesh, task_manager, options);
	EXPECT_FALSE(bent_mesh.isPlanar(normal));
}


TEST_F(RayMeshTest, HitFiltersAreInstalledExactlyWhenAMaterialIsNotOpaque)
{
	BuildOptions filtered = options;
	filtered.intersect_filter = countIntersect;
	filtered.occluded_filter = countOccluded;
	const std::vector<bool> cases[] = { {}, { true, true }, { true, false } };
	for(const std::vector<bool>& opaque : cases)
	{
		Reference<RayMesh> mesh = preparedPlane(0);
		mesh->opaque_by_material = opaque;
		GeometryTestUtils::build(*mesh, task_manager, filtered);
		num_intersect_filter_calls = 0;
		num_occluded_filter_calls = 0;
		HitInfo hit;
		float t;
		EXPECT_TRUE(intersect(*mesh, Vec4f(0.5f, 0.5f, 10, 1), Vec4f(0, 0, -1, 0), hit, t));
		EXPECT_TRUE(occluded(*mesh, Vec4f(0.5f, 0.5f, 10, 1), Vec4f(0, 0, -1, 0)));
		const bool expect_filters = opaque.size() == 2 && !opaque[1];
		EXPECT_EQ(expect_filters, num_intersect_filter_calls > 0);
		EXPECT_EQ(expect_filters, num_occluded_filter_calls > 0);
	}
}


// Large blocks (a big mesh's arrays, on huge pages where the system has them) also start on a
// huge page's boundary, so that whole huge pages cover them.
TEST(PaddingAllocator, BlocksAreAlignedAndFollowedBySixteenZeroBytes)
{
	Reference<PaddingAllocator> allocator = new PaddingAllocator();
	const size_t large = PaddingAllocator::HUGE_PAGE_MIN_BYTES;
	for(size_t alignment : { 1, 4, 16, 32, 64 })
		for(size_t size : { (size_t)0, (size_t)1, (size_t)24, (size_t)1000, large - 1, large, large + 24 })
		{
			unsigned char* p = static_cast<unsigned char*>(allocator->alloc(size, alignment));
			const size_t expected_alignment = size >= large ? PaddingAllocator::HUGE_PAGE_BYTES : std::max<size_t>(alignment, 4);
			EXPECT_EQ(0u, (uintptr_t)p % expected_alignment) << size;
			for(size_t i = 0; i < 16; ++i)
				EXPECT_EQ(0, p[size + i]) << size;
			std::memset(p, 0xFF, size);
			allocator->free(p);
		}
	allocator->free(nullptr);
}


// A large block is a mapping of its own, so that no page of it was touched before as a small
// page; freeing it gives the whole mapping back (the pages are no longer mapped), and blocks
// left at the allocator's end are released with it.
TEST(PaddingAllocator, LargeBlocksAreMappingsOfTheirOwnAndGoBackWhenFreed)
{
	Reference<PaddingAllocator> allocator = new PaddingAllocator();
	const size_t size = PaddingAllocator::HUGE_PAGE_MIN_BYTES + 24;
	unsigned char* p = static_cast<unsigned char*>(allocator->alloc(size, 32));
	for(size_t i = 0; i < size + 16; i += 4096)
		EXPECT_EQ(0, p[i]) << i; // fresh pages
	std::memset(p, 0xFF, size);
	unsigned char resident[1];
	EXPECT_EQ(0, mincore(p, 4096, resident));
	allocator->free(p);
	EXPECT_EQ(-1, mincore(p, 4096, resident));
	EXPECT_EQ(ENOMEM, errno);

	unsigned char* kept = static_cast<unsigned char*>(allocator->alloc(size, 16));
	kept[size - 1] = 1;
	allocator = nullptr;
	EXPECT_EQ(-1, mincore(kept, 4096, resident));
}


TEST_F(RayMeshTest, SavedMeshReadsBackAsTheSameTriangles)
{
	Reference<RayMesh> mesh = preparedPlane(1);
	TestUtils::TempDir dir;
	mesh->saveToFile(dir.file("plane.vlmesh"));
	Mesh back;
	Mesh::readFromFile(dir.file("plane.vlmesh"), back);

	ASSERT_EQ(mesh->vertices.size(), back.vert_positions.size());
	ASSERT_EQ(mesh->vertices.size(), back.vert_normals.size()); // normal smoothing exports the normals
	EXPECT_EQ(2u, back.num_uv_mappings);
	ASSERT_EQ(mesh->triangles.size(), back.triangles.size());
	for(size_t i = 0; i < back.triangles.size(); ++i)
	{
		for(int c = 0; c < 3; ++c)
			EXPECT_EQ(mesh->triangles[i].vertex_indices[c], back.triangles[i].vertex_indices[c]);
		EXPECT_EQ(mesh->getMaterialIndexForTri((unsigned int)i), back.triangles[i].material_index);
	}
	// Read back into a ray mesh, the same hit gives the same UVs.
	RayMesh again("again", true);
	again.setFromMesh(back);
	const HitInfo hit(7, 0.2f, 0.3f);
	for(unsigned int set = 0; set < 2; ++set)
		EXPECT_TRUE(mesh->getUVCoords(hit, set) == again.getUVCoords(hit, set));
	EXPECT_NEAR(0.f, length(mesh->vertNormal(3) - again.vertNormal(3)), 1e-6f);
}


// Filling and preparing a mesh on many threads gives the mesh one thread makes, bit for bit:
// the same triangles in the same order (degenerate ones and quad halves dropped in place), the
// same shading normals and curvature (each vertex sums its polygons in one order). A bad index
// is reported for the first triangle that has one, as one thread finds it.
TEST_F(RayMeshTest, FillingAndPreparingOnManyThreadsGivesTheOneThreadMesh)
{
	std::mt19937 rng(5);
	std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
	const int n = 120;
	Mesh m;
	for(int j = 0; j <= n; ++j)
		for(int i = 0; i <= n; ++i)
			m.vert_positions.push_back(Mesh::Vec3f{ i + jitter(rng), j + jitter(rng), jitter(rng) });
	std::vector<Veltra::Triangle> tris;
	for(int j = 0; j < n; ++j)
		for(int i = 0; i < n; ++i)
		{
			const uint32_t a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
			if((i + j) % 7 == 0)
			{
				const uint32_t q[4] = { a, b, (i % 3 == 0) ? b : c, d }; // some with a half of no area
				m.addQuad(q, q, 1);
				continue;
			}
			tris.push_back(Veltra::Triangle{ { a, b, c }, { 0, 0, 0 }, 0 });
			tris.push_back(Veltra::Triangle{ { a, c, (i % 5 == 0) ? c : d }, { 0, 0, 0 }, 0 }); // some without area
		}
	std::shuffle(tris.begin(), tris.end(), rng);
	for(const Veltra::Triangle& t : tris)
		m.triangles.push_back(t);

	Veltra::TaskManager one(1), many(8);
	RayMesh serial("serial", true), parallel("parallel", true);
	serial.setFromMesh(m);
	parallel.setFromMesh(m, &many);
	ASSERT_EQ(serial.triangles.size(), parallel.triangles.size());
	ASSERT_LT(serial.triangles.size(), tris.size()); // the degenerate ones went
	EXPECT_EQ(0, std::memcmp(serial.triangles.data(), parallel.triangles.data(), serial.triangles.size() * sizeof(RayMeshTriangle)));
	prepare(serial, one);
	prepare(parallel, many);
	ASSERT_EQ(serial.triangles.size(), parallel.triangles.size());
	EXPECT_EQ(0, std::memcmp(serial.triangles.data(), parallel.triangles.data(), serial.triangles.size() * sizeof(RayMeshTriangle)));
	ASSERT_EQ(serial.vertices.size(), parallel.vertices.size());
	EXPECT_EQ(0, std::memcmp(serial.vertices.data(), parallel.vertices.data(), serial.vertices.size() * sizeof(RayMeshVertex)));
	EXPECT_EQ(0, std::memcmp(serial.vert_curvature.data(), parallel.vert_curvature.data(), serial.vert_curvature.size() * sizeof(float)));

	m.triangles[9000].vertex_indices[2] = 900000;
	m.triangles[200].uv_indices[0] = 7; // no UV sets: not an error
	m.triangles[12000].vertex_indices[0] = 800000;
	RayMesh bad("bad", true);
	EXPECT_EQ("Triangle vertex index is out of bounds.  (vertex index=900000, num verts: 14641)",
		TestUtils::messageOf<Veltra::Exception>([&] { bad.setFromMesh(m, &many); }));
}
