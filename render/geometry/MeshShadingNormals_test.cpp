#include "render/geometry/MeshShadingNormals.h"

#include "render/geometry/GeometryTestUtils.h"
#include "render/geometry/RayMesh.h"
#include "scene_io/models/OBJLoader.h"
#include "sdk/Mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using Veltra::Mesh;

namespace
{

const float PI = 3.14159265358979f;

// An n x n grid of vertices on the plane z = 0.3 x - 0.2 y; quads or triangle pairs.
Mesh flatGrid(int n, bool quads)
{
	Mesh m;
	for(int j = 0; j < n; ++j)
		for(int i = 0; i < n; ++i)
			m.vert_positions.push_back(Mesh::Vec3f{(float)i, (float)j, 0.3f * i - 0.2f * j});
	const uint32_t none[4] = { 0, 0, 0, 0 };
	for(int j = 0; j + 1 < n; ++j)
		for(int i = 0; i + 1 < n; ++i)
		{
			const uint32_t a = j * n + i, b = a + 1, c = a + n + 1, d = a + n;
			if(quads)
			{
				const uint32_t q[4] = { a, b, c, d };
				m.addQuad(q, none, 0);
			}
			else
			{
				const uint32_t t0[3] = { a, b, c }, t1[3] = { a, c, d };
				m.addTriangle(t0, none, 0);
				m.addTriangle(t1, none, 0);
			}
		}
	return m;
}

// A latitude-longitude sphere of the given radius, outward-facing triangles.
Mesh sphere(float radius, int rings, int segments)
{
	Mesh m;
	for(int r = 0; r <= rings; ++r)
		for(int s = 0; s < segments; ++s)
		{
			const float theta = PI * r / rings, phi = 2 * PI * s / segments;
			m.vert_positions.push_back(Mesh::Vec3f{radius * std::sin(theta) * std::cos(phi), radius * std::sin(theta) * std::sin(phi), radius * std::cos(theta)});
		}
	const uint32_t none[3] = { 0, 0, 0 };
	for(int r = 0; r < rings; ++r)
		for(int s = 0; s < segments; ++s)
		{
			const uint32_t a = r * segments + s, b = r * segments + (s + 1) % segments;
			const uint32_t c = a + segments, d = b + segments;
			const uint32_t t0[3] = { a, c, d }, t1[3] = { a, d, b };
			m.addTriangle(t0, none, 0); // pole triangles without area are dropped
			m.addTriangle(t1, none, 0);
		}
	return m;
}

class ShadingNormalsTest : public ::testing::Test
{
protected:
	ShadingNormalsTest() : task_manager(3) {}

	Reference<RayMesh> prepared(const Mesh& m)
	{
		Reference<RayMesh> mesh = new RayMesh("mesh", true);
		mesh->setFromMesh(m);
		GeometryTestUtils::prepare(*mesh, task_manager);
		return mesh;
	}

	Veltra::TaskManager task_manager;
};

} // namespace


TEST_F(ShadingNormalsTest, FlatGridHasZeroCurvatureAndThePlanesNormal)
{
	const Vec4f plane_normal = normalise(Vec4f(-0.3f, 0.2f, 1, 0));
	const int n = 6;
	for(bool quads : { false, true })
	{
		Reference<RayMesh> mesh = prepared(flatGrid(n, quads));
		for(int j = 1; j + 1 < n; ++j)
			for(int i = 1; i + 1 < n; ++i)
			{
				const uint32_t v = j * n + i;
				EXPECT_NEAR(0.f, mesh->vert_curvature[v], 1e-5f) << "quads " << quads << " vertex " << v;
				EXPECT_NEAR(1.f, dot(mesh->vertNormal(v), plane_normal), 1e-6f);
			}
		// Border vertices get the normal too.
		EXPECT_NEAR(1.f, dot(mesh->vertNormal(0), plane_normal), 1e-6f);
	}
}


TEST_F(ShadingNormalsTest, SphereCurvatureIsTheInverseRadius)
{
	const int rings = 48, segments = 96;
	Reference<RayMesh> unit = prepared(sphere(1, rings, segments));
	Reference<RayMesh> big = prepared(sphere(2, rings, segments));
	ASSERT_EQ(unit->vertices.size(), big->vertices.size());
	for(size_t v = 2 * segments; v + 2 * segments < unit->vertices.size(); ++v) // the poles and their rings left out
	{
		// Mean curvature of a sphere is 1 / r; scaling by 2 halves it everywhere.
		EXPECT_NEAR(1.f, std::fabs(unit->vert_curvature[v]), 0.02f) << v;
		EXPECT_NEAR(0.5f, big->vert_curvature[v] / unit->vert_curvature[v], 1e-4f) << v;
		// Smooth normals point outwards along the position.
		EXPECT_NEAR(1.f, dot(unit->vertNormal((uint32_t)v), withW(unit->vertPos((uint32_t)v), 0)), 1e-3f);
	}
}


TEST_F(ShadingNormalsTest, ZeroSuppliedNormalsGetTheNormalOfTheirFaces)
{
	// Vertex normals 1 are zero; the others are supplied and kept as they are.
	const std::string obj =
		"v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n"
		"vn 0 0 0\nvn 0.6 0 0.8\n"
		"f 1//1 2//1 3//2\nf 2//1 4//1 3//2\n";
	Mesh m;
	std::vector<ImportedModelMaterial> materials;
	parseOBJData(obj.data(), obj.size(), 1.f, m, materials);
	Reference<RayMesh> mesh = prepared(m);
	ASSERT_TRUE(mesh->vertex_normals_provided);
	for(uint32_t v = 0; v < mesh->vertices.size(); ++v)
	{
		const Vec4f n = mesh->vertNormal(v);
		ASSERT_TRUE(isFinite(n));
		EXPECT_NEAR(1.f, length(n), 1e-6f);
		ASSERT_TRUE(std::isfinite(mesh->vert_curvature[v]));
		if(m.vert_normals[v].z == 0.8f)
			EXPECT_TRUE(n == Vec4f(0.6f, 0, 0.8f, 0)); // supplied: unchanged
		else
			EXPECT_TRUE(n == Vec4f(0, 0, 1, 0));
	}
}


TEST_F(ShadingNormalsTest, PolygonsWithoutAreaAddNothing)
{
	// Triangle (0, 1, 2) in the z = 0 plane; a quad whose first three corners are collinear
	// shares vertex 0 and would otherwise add a NaN normal.
	Mesh m;
	m.vert_positions = { {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {-2, 0, 0}, {-1, -1, 5} };
	const uint32_t none[4] = { 0, 0, 0, 0 };
	const uint32_t t[3] = { 0, 1, 2 };
	m.addTriangle(t, none, 0);
	const uint32_t q[4] = { 0, 3, 4, 5 };
	m.addQuad(q, none, 0);

	RayMesh mesh("mesh", true);
	mesh.setFromMesh(m);
	Veltra::TaskManager single(0); // no runner threads: tasks run on the waiting thread
	BufferedPrintOutput print_output;
	computeShadingNormals(mesh, single, true, print_output, /*verbose=*/true);
	EXPECT_TRUE(mesh.vertNormal(0) == Vec4f(0, 0, 1, 0));
	for(uint32_t v = 0; v < mesh.vertices.size(); ++v)
	{
		EXPECT_TRUE(isFinite(mesh.vertNormal(v))) << v;
		EXPECT_TRUE(std::isfinite(mesh.vert_curvature[v])) << v;
	}
	ASSERT_EQ(2u, print_output.lines.size());
	EXPECT_EQ("Computing shading normals for mesh 'mesh'.", print_output.lines[0]);
	EXPECT_EQ(0u, print_output.lines[1].find("\tElapsed: "));
}
