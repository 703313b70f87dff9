/*
 * Exercises how SceneLoader turns mesh and parametric surface nodes into RayMesh objects, and what
 * it prints or throws when it cannot. Tests build a small scene under a SceneNodeRoot, ask the
 * loader for the geometry of a node and look into the resulting RayMesh, while the Fixture
 * collects warnings in f.output. Nodes that name a mesh file first get their data from
 * resolvePaths, which reads through the reader that the loader installs, so the Fixture has to
 * exist before that call.
 */
#include "render/loader/SceneLoader.h"

#include "render/loader/LoaderTestUtils.h"
#include "render/loader/ParametricSurfaceShader.h"
#include "render/geometry/MeshShadingNormals.h"
#include "render/geometry/RayMesh.h"
#include "sdk/Mesh.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeParametricSurface.h"
#include "sdk/SDKTestUtils.h"
#include "sdk/VeltraException.h"
#include "core/FileUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace LoaderTest;
using Veltra::SceneLoaderExcep;

namespace
{

// Makes a node that holds its mesh directly, with no path, so no file is read and the path rules
// do not come into play. A null mesh is accepted and gives a node without data.
Reference<Veltra::SceneNodeMesh> meshNode(Veltra::SceneNodeRoot& root, const Veltra::MeshRef& mesh)
{
	Reference<Veltra::SceneNodeMesh> node = new Veltra::SceneNodeMesh();
	node->mesh = mesh;
	root.addNode(node);
	return node;
}

Reference<Veltra::SceneNodeParametricSurface> surfaceNode(Veltra::SceneNodeRoot& root, const std::string& shader, int num_u, int num_v)
{
	Reference<Veltra::SceneNodeParametricSurface> node = new Veltra::SceneNodeParametricSurface();
	node->setName("surface");
	node->shader = shader;
	node->num_u = num_u;
	node->num_v = num_v;
	root.addNode(node);
	return node;
}

} // namespace


// One field of the settings per row: changing it gives a mesh of its own; fields outside the
// hash (name, scale, path) do not.
TEST(SceneLoaderGeometry, MeshNodesShareARayMeshExactlyWhenTheirSettingsHashIsEqual)
{
	struct Case
	{
		const char* field;
		std::function<void(Veltra::SceneNodeMesh&)> change;
		bool shared;
	};
	// The toggles and the += 0.5 differ from the defaults whatever those are. The rows that assign
	// a number rely on the default being another value, so a changed default can make a row fail
	// although the hash still works.
	const std::vector<Case> cases = {
		{ "normal_smoothing", [](Veltra::SceneNodeMesh& m) { m.normal_smoothing = !m.normal_smoothing; }, false },
		{ "max_num_subdivisions", [](Veltra::SceneNodeMesh& m) { m.max_num_subdivisions = 2; }, false },
		{ "subdivide_pixel_threshold", [](Veltra::SceneNodeMesh& m) { m.subdivide_pixel_threshold += 0.5; }, false },
		{ "subdivision_smoothing", [](Veltra::SceneNodeMesh& m) { m.subdivision_smoothing = !m.subdivision_smoothing; }, false },
		{ "subdivide_curvature_threshold", [](Veltra::SceneNodeMesh& m) { m.subdivide_curvature_threshold = 0.25; }, false },
		{ "view_dependent_subdivision", [](Veltra::SceneNodeMesh& m) { m.view_dependent_subdivision = !m.view_dependent_subdivision; }, false },
		{ "displacement_error_threshold", [](Veltra::SceneNodeMesh& m) { m.displacement_error_threshold = 0.01; }, false },
		{ "num_smoothings", [](Veltra::SceneNodeMesh& m) { m.num_smoothings = 5; }, false },
		{ "name", [](Veltra::SceneNodeMesh& m) { m.setName("other"); }, true },
		{ "scale", [](Veltra::SceneNodeMesh& m) { m.scale = 3; }, true },
	};
	for(const Case& c : cases)
	{
		Fixture f;
		Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
		const Veltra::MeshRef mesh = SDKTestUtils::makeTriangleMesh();
		Reference<Veltra::SceneNodeMesh> a = meshNode(*root, mesh);
		Reference<Veltra::SceneNodeMesh> b = meshNode(*root, mesh);
		// Both nodes hold the same Mesh object, the first half of the share key, so the changed
		// field alone decides whether they share.
		c.change(*b);
		const Reference<Geometry> ga = f.loader.getOrLoadGeometry(a.getPointer(), f.context);
		const Reference<Geometry> gb = f.loader.getOrLoadGeometry(b.getPointer(), f.context);
		ASSERT_TRUE(ga.nonNull() && gb.nonNull()) << c.field;
		EXPECT_EQ(ga.getPointer() == gb.getPointer(), c.shared) << c.field;
		EXPECT_EQ(meshSubdivisionHash(*a) == meshSubdivisionHash(*b), c.shared) << c.field;
	}
}


// Each number is different, so two thresholds swapped in RayMesh's long argument list would be
// caught. The fractions are exact in binary, which allows plain equality.
TEST(SceneLoaderGeometry, MeshSettingsReachTheRayMesh)
{
	Fixture f;
	Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
	Reference<Veltra::SceneNodeMesh> node = meshNode(*root, SDKTestUtils::makeTriangleMesh());
	node->setName("tri");
	node->max_num_subdivisions = 3;
	node->num_smoothings = 4;
	node->subdivide_pixel_threshold = 1.5;
	node->subdivide_curvature_threshold = 0.5;
	node->displacement_error_threshold = 0.125;
	node->normal_smoothing = true;
	const Reference<Geometry> g = f.loader.getOrLoadGeometry(node.getPointer(), f.context);
	const RayMesh& m = dynamic_cast<const RayMesh&>(*g);
	EXPECT_EQ(m.name, "tri");
	EXPECT_EQ(m.max_num_subdivisions, 3u);
	EXPECT_EQ(m.num_smoothings, 4u);
	EXPECT_EQ(m.subdivide_pixel_threshold, 1.5);
	EXPECT_EQ(m.subdivide_curvature_threshold, 0.5);
	EXPECT_EQ(m.displacement_error_threshold, 0.125);
	EXPECT_TRUE(m.normal_smoothing);
	EXPECT_EQ(m.triangles.size(), 1u);
	// A second reference returns the cached geometry.
	EXPECT_EQ(f.loader.getOrLoadGeometry(node.getPointer(), f.context).getPointer(), g.getPointer());
}


// Two ways to be skipped: a mesh with no faces is built once and its UID remembered, while a node
// with no mesh is noticed again on each load. The loader returns null for both instead of
// throwing, so the rest of the scene can still load.
TEST(SceneLoaderGeometry, EmptyAndDatalessMeshesWarnAndAreSkipped)
{
	Fixture f;
	Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
	Reference<Veltra::SceneNodeMesh> empty = meshNode(*root, new Veltra::Mesh());
	empty->setName("empty");
	EXPECT_TRUE(f.loader.getOrLoadGeometry(empty.getPointer(), f.context).isNull());
	EXPECT_TRUE(f.loader.getOrLoadGeometry(empty.getPointer(), f.context).isNull());
	ASSERT_EQ(f.output.lines.size(), 1u); // once: the node is remembered as ignored
	EXPECT_EQ(f.output.lines[0], "WARNING: Mesh 'empty' had zero triangles/quads, ignoring it.");

	Reference<Veltra::SceneNodeMesh> dataless = meshNode(*root, Veltra::MeshRef());
	dataless->setName("nothing");
	EXPECT_TRUE(f.loader.getOrLoadGeometry(dataless.getPointer(), f.context).isNull());
	EXPECT_TRUE(f.loader.getOrLoadGeometry(dataless.getPointer(), f.context).isNull());
	ASSERT_EQ(f.output.lines.size(), 3u); // every reference warns again
	EXPECT_EQ(f.output.lines[2], "WARNING: Mesh node 'nothing' does not contain mesh data, ignoring it.");

	// A quad-only mesh is used.
	Veltra::MeshRef quads = new Veltra::Mesh();
	for(int i = 0; i < 4; ++i)
		quads->addVertex(Veltra::Mesh::Vec3f{ (float)(i == 1 || i == 2), (float)(i >= 2), 0 }, Veltra::Mesh::Vec3f{ 0, 0, 1 });
	const uint32_t v[4] = { 0, 1, 2, 3 }, uv[4] = { 0, 0, 0, 0 };
	quads->addQuad(v, uv, 0);
	Reference<Veltra::SceneNodeMesh> quad_node = meshNode(*root, quads);
	EXPECT_TRUE(f.loader.getOrLoadGeometry(quad_node.getPointer(), f.context).nonNull());

	// The camera and tonemapping nodes are scene nodes without geometry; both end in the default
	// case of the switch on the node type.
	EXPECT_EQ(TestUtils::messageOf<SceneLoaderExcep>([&] { f.loader.getOrLoadGeometry(root->getCamera().getPointer(), f.context); }),
		"Invalid geometry reference.");
	Reference<Veltra::SceneNodeTonemapping> tm = new Veltra::SceneNodeTonemapping();
	root->addNode(tm);
	EXPECT_EQ(TestUtils::messageOf<SceneLoaderExcep>([&] { f.loader.getOrLoadGeometry(tm.getPointer(), f.context); }),
		"Invalid geometry reference.");
}


// Triangles left out for want of a finite normal are counted in a warning that names the mesh
// and its file; a mesh left with none is then skipped as an empty one.
TEST(SceneLoaderGeometry, TrianglesWithoutAFiniteNormalAreNamedInAWarning)
{
	Fixture f;
	Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
	Veltra::MeshRef mesh = new Veltra::Mesh();
	for(const Veltra::Mesh::Vec3f& p : { Veltra::Mesh::Vec3f{ 0, 0, 0 }, Veltra::Mesh::Vec3f{ 1, 0, 0 }, Veltra::Mesh::Vec3f{ 0, 1, 0 },
			Veltra::Mesh::Vec3f{ 0, 0, 1e20f } })
		mesh->vert_positions.push_back(p);
	// near lies in the unit square and is kept. far has edges of length 1 and 1e20; their cross
	// product has length 1e20, and its square, 1e40, exceeds the largest float, about 3.4e38.
	const uint32_t near[3] = { 0, 1, 2 }, far[3] = { 0, 1, 3 }, uv[3] = { 0, 0, 0 };
	mesh->addTriangle(near, uv, 0);
	mesh->addTriangle(far, uv, 0); // 1 by 1e20: its cross product's square overflows
	Reference<Veltra::SceneNodeMesh> node = meshNode(*root, mesh);
	node->setName("Ext");
	node->path = "models/far.obj";
	const Reference<Geometry> g = f.loader.getOrLoadGeometry(node.getPointer(), f.context);
	ASSERT_TRUE(g.nonNull());
	EXPECT_EQ(dynamic_cast<const RayMesh&>(*g).triangles.size(), 1u);
	ASSERT_EQ(f.output.lines.size(), 1u);
	EXPECT_EQ(f.output.lines[0], "WARNING: Mesh 'Ext' (file 'models/far.obj'): left out 1 triangle(s) whose corners are not finite or lie too "
		"far apart for a finite surface normal.");

	// Reuses all four positions so that index 3 stays valid, and has only the far triangle. The
	// node has no path, so the warning leaves out the file part, and a second warning follows
	// because no face is left.
	Veltra::MeshRef only_far = new Veltra::Mesh();
	only_far->vert_positions = mesh->vert_positions;
	only_far->addTriangle(far, uv, 0);
	Reference<Veltra::SceneNodeMesh> far_node = meshNode(*root, only_far);
	far_node->setName("inline");
	EXPECT_TRUE(f.loader.getOrLoadGeometry(far_node.getPointer(), f.context).isNull());
	ASSERT_EQ(f.output.lines.size(), 3u);
	EXPECT_EQ(f.output.lines[1], "WARNING: Mesh 'inline': left out 1 triangle(s) whose corners are not finite or lie too far apart for a "
		"finite surface normal.");
	EXPECT_EQ(f.output.lines[2], "WARNING: Mesh 'inline' had zero triangles/quads, ignoring it.");
}


// The shader maps (u, v) to (2u, 3v, 1). With 3 by 2 samples that is 6 vertices and (3 - 1) * (2 -
// 1) = 2 cells of two triangles, 4 in all.
TEST(SceneLoaderGeometry, PlaneShaderGivesAGridAtTheEvaluatedPositions)
{
	Fixture f;
	Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
	Reference<Veltra::SceneNodeParametricSurface> node =
		surfaceNode(*root, "def eval(vec2 uv, int surface) vec3 : vec3(x(uv) * 2.0f, y(uv) * 3.0f, 1.0f)\n", 3, 2);
	const Reference<Geometry> g = f.loader.getOrLoadGeometry(node.getPointer(), f.context);
	const RayMesh& m = dynamic_cast<const RayMesh&>(*g);
	ASSERT_EQ(m.vertices.size(), 6u);
	EXPECT_EQ(m.triangles.size(), 4u);
	EXPECT_EQ(m.num_uv_sets, 1u);
	EXPECT_TRUE(m.vertex_normals_provided);
	for(uint32_t i = 0; i < 2; ++i)
		for(uint32_t j = 0; j < 3; ++j)
		{
			// Vertices lie row by row with u running fastest. For i = 1 and j = 1 the index is 1 *
			// 3 + 1 = 4, a vertex with uv (0.5, 1) at position (1, 3, 1).
			const RayMeshVertex& vert = m.vertices[i * 3 + j];
			EXPECT_NEAR(vert.pos[0], 2.f * (float)j / 2.f, 1e-6f);
			EXPECT_NEAR(vert.pos[1], 3.f * (float)i, 1e-6f);
			EXPECT_NEAR(vert.pos[2], 1.f, 1e-6f);
			// dP/du is (2, 0, 0) and dP/dv is (0, 3, 0), so the normal is their cross product
			// scaled to (0, 0, 1). It comes from differences of floats, hence the wider tolerance.
			EXPECT_NEAR(vert.normal[0], 0.f, 1e-3f);
			EXPECT_NEAR(vert.normal[1], 0.f, 1e-3f);
			EXPECT_NEAR(vert.normal[2], 1.f, 1e-3f);
			EXPECT_FLOAT_EQ(m.uvs[i * 3 + j].x, (float)j / 2.f);
			EXPECT_FLOAT_EQ(m.uvs[i * 3 + j].y, (float)i);
		}
	// Every triangle faces the plane's normal.
	for(size_t t = 0; t < m.triangles.size(); ++t)
	{
		const uint32_t* vi = m.triangles[t].vertex_indices;
		const Vec4f n = crossProduct(m.vertPos(vi[1]) - m.vertPos(vi[0]), m.vertPos(vi[2]) - m.vertPos(vi[0]));
		EXPECT_GT(n.z, 0.f);
	}
	// The load pass builds it too, and the second build is the cached one.
	EXPECT_EQ(f.loader.getOrLoadGeometry(node.getPointer(), f.context).getPointer(), g.getPointer());
}


// On a unit sphere around the origin the position is also the right normal, which gives a check
// that varies from vertex to vertex. The shader scales (a, b, 1) by r = 1 / sqrt(a * a + b * b +
// 1): uv (0.5, 0.5) gives (0, 0, 1), and uv (0, 0) gives about (-0.577, -0.577, 0.577). The 9 by 7
// grid has 63 vertices.
TEST(SceneLoaderGeometry, SpherePatchNormalsPointRadially)
{
	Fixture f;
	Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
	// The plane z = 1 around (0, 0) projected onto the unit sphere.
	Reference<Veltra::SceneNodeParametricSurface> node = surfaceNode(*root,
		"def patch(float a, float b, float r) vec3 : vec3(a * r, b * r, r)\n"
		"def eval(vec2 uv, int surface) vec3 : patch(x(uv) * 2.0f - 1.0f, y(uv) * 2.0f - 1.0f, "
		"1.0f / sqrt((x(uv) * 2.0f - 1.0f) * (x(uv) * 2.0f - 1.0f) + (y(uv) * 2.0f - 1.0f) * (y(uv) * 2.0f - 1.0f) + 1.0f))\n", 9, 7);
	Reference<Geometry> g;
	// SceneLoaderExcep does not derive from std::exception, so Google Test could not print its
	// text if it escaped. Catching it here puts the shader's error in the test report.
	try
	{
		g = f.loader.getOrLoadGeometry(node.getPointer(), f.context);
	}
	catch(SceneLoaderExcep& e)
	{
		FAIL() << e.what();
	}
	const RayMesh& m = dynamic_cast<const RayMesh&>(*g);
	ASSERT_EQ(m.vertices.size(), 63u);
	for(size_t i = 0; i < m.vertices.size(); ++i)
	{
		const Vec4f p = m.vertPos((uint32_t)i);
		const Vec4f n = m.vertNormal((uint32_t)i);
		EXPECT_NEAR(length(Vec4f(p.x, p.y, p.z, 0)), 1.f, 1e-5f);
		// u runs along x and v along y on the outside of the sphere: dP/du x dP/dv points out.
		EXPECT_NEAR(dot(n, Vec4f(p.x, p.y, p.z, 0)), 1.f, 0.01f) << i;
	}
}


TEST(SceneLoaderGeometry, ParametricSurfaceErrors)
{
	const std::string prefix = "Error while loading parametric surface: ";
	struct Case
	{
		const char* name;
		std::string shader;
		int num_u, num_v;
		std::string expected_start;
	};
	// Only the start of each message is compared, since the rest can hold signatures or text of
	// the shader language. The size rows have a valid shader, so the grid alone is at fault: 2^14
	// * 2^14 is 268435456 vertices against a limit of 2^26 = 67108864.
	const std::vector<Case> cases = {
		{ "no eval", "def other(vec2 uv, int s) vec3 : vec3(1.0f)\n", 3, 3, prefix + "Failed to find function 'eval(" },
		{ "real result", "def eval(vec2 uv, int s) real : 1.0f\n", 3, 3, prefix + "eval(" },
		{ "syntax error", "def eval(vec2 uv, int s) vec3 : vec3(\n", 3, 3, prefix },
		{ "one column", "def eval(vec2 uv, int s) vec3 : vec3(1.0f)\n", 1, 3, prefix + "'surface' needs num_u and num_v of at least 2" },
		{ "no rows", "def eval(vec2 uv, int s) vec3 : vec3(1.0f)\n", 3, 0, prefix + "'surface' needs num_u and num_v of at least 2" },
		{ "too many vertices", "def eval(vec2 uv, int s) vec3 : vec3(1.0f)\n", 1 << 14, 1 << 14, prefix + "'surface' asks for 268435456 vertices" },
	};
	for(const Case& c : cases)
	{
		Fixture f;
		Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
		Reference<Veltra::SceneNodeParametricSurface> node = surfaceNode(*root, c.shader, c.num_u, c.num_v);
		const std::string msg = TestUtils::messageOf<SceneLoaderExcep>([&] { f.loader.loadNode(node.getPointer(), f.context); });
		EXPECT_EQ(msg.substr(0, c.expected_start.size()), c.expected_start) << c.name << ": " << msg;
		EXPECT_TRUE(f.loader.geometry_by_uid.empty()) << c.name;
	}

	// The result-type message names the signature and ends in the required type; a syntax
	// error carries the language's position (the buffer and line).
	Fixture f;
	Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
	const std::string real_msg = TestUtils::messageOf<SceneLoaderExcep>([&] {
		f.loader.loadNode(surfaceNode(*root, "def eval(vec2 uv, int s) real : 1.0f\n", 3, 3).getPointer(), f.context); });
	EXPECT_NE(real_msg.find("  must return vec3."), std::string::npos) << real_msg;
	// ParametricSurfaceShader gives the source the name "buffer", so finding that word shows that
	// the position came through both rethrows.
	const std::string syntax_msg = TestUtils::messageOf<SceneLoaderExcep>([&] {
		f.loader.loadNode(surfaceNode(*root, "\n\ndef eval(vec2 uv, int s) vec3 : vec3(\n", 3, 3).getPointer(), f.context); });
	EXPECT_NE(syntax_msg.find("buffer"), std::string::npos) << syntax_msg;
}


TEST(SceneLoaderGeometry, MeshFilesLoadThroughTheLoadPass)
{
	TestUtils::TempDir dir;
	FileUtils::writeEntireFile(dir.file("tri.obj"), std::string("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
	FileUtils::writeEntireFile(dir.file("tri.xyz"), std::string("nothing"));

	Fixture f; // the loader installs the mesh file reader
	{
		Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
		Reference<Veltra::SceneNodeMesh> node = new Veltra::SceneNodeMesh();
		node->path = "tri.obj";
		root->addNode(node);
		// scene.xml is never written: the path only tells resolvePaths in which folder to look for
		// tri.obj.
		root->resolvePaths(dir.file("scene.xml"));
		const Reference<Geometry> g = f.loader.getOrLoadGeometry(node.getPointer(), f.context);
		ASSERT_TRUE(g.nonNull());
		EXPECT_EQ(dynamic_cast<const RayMesh&>(*g).triangles.size(), 1u);
	}
	{
		Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
		Reference<Veltra::SceneNodeMesh> node = new Veltra::SceneNodeMesh();
		node->path = "tri.xyz";
		root->addNode(node);
		// Here the failure comes while paths are resolved, before any geometry is asked for, so it
		// is a Veltra::Exception and not a SceneLoaderExcep.
		const std::string msg = TestUtils::messageOf<Veltra::Exception>([&] { root->resolvePaths(dir.file("scene.xml")); });
		const std::string unsupported = "Unsupported mesh format 'xyz'.";
		const size_t at = msg.find(unsupported);
		ASSERT_NE(at, std::string::npos) << msg;
		EXPECT_EQ(msg.find(unsupported, at + 1), std::string::npos) << msg; // wrapped once
	}
}


// A scene from outside may use mesh files of its own folder and data/ only.
TEST(SceneLoaderGeometry, ConfinedScenesUseOnlyTheirOwnMeshFiles)
{
	TestUtils::TempDir scene_dir, elsewhere;
	const std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
	FileUtils::writeEntireFile(scene_dir.file("inside.obj"), obj);
	FileUtils::writeEntireFile(elsewhere.file("outside.obj"), obj);

	Fixture f;
	f.context.path_rules.confined = true;
	f.context.path_rules.scene_dir = scene_dir.path();
	f.context.path_rules.data_dir = testDataDir();

	Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
	Reference<Veltra::SceneNodeMesh> inside = new Veltra::SceneNodeMesh();
	inside->path = "inside.obj";
	root->addNode(inside);
	Reference<Veltra::SceneNodeMesh> outside = new Veltra::SceneNodeMesh();
	outside->path = elsewhere.file("outside.obj");
	root->addNode(outside);
	// Both files are read here, the outside one too, as this call is not given the path rules. The
	// refusal below therefore comes from loadMesh, although the mesh data is already present.
	root->resolvePaths(scene_dir.file("scene.xml"));

	EXPECT_TRUE(f.loader.getOrLoadGeometry(inside.getPointer(), f.context).nonNull());
	EXPECT_EQ(TestUtils::messageOf<SceneLoaderExcep>([&] { f.loader.getOrLoadGeometry(outside.getPointer(), f.context); }),
		"Refusing to read '" + elsewhere.file("outside.obj") + "': it lies outside the scene's directory and data/.");

	// A local scene reads what it names.
	f.context.path_rules.confined = false;
	// The refusal threw before either geometry cache was written, so the same node can be loaded
	// once the rule is lifted.
	EXPECT_TRUE(f.loader.getOrLoadGeometry(outside.getPointer(), f.context).nonNull());
}


// STL files store each facet's corners apart; the importer welds them, so smoothing averages
// the facets around each vertex and the shading normals of a faceted sphere point outwards
// from its centre (a facet's own normal is up to 10 degrees off at the corners of this one).
TEST(SceneLoaderGeometry, STLSphereIsSmoothlyShaded)
{
	TestUtils::TempDir dir;
	const int segments = 24, rings = 12;
	const double pi = 3.14159265358979323846;
	// r counts rings down from the pole at +z and s counts segments around z. r = 0 and r = 12
	// give a pole for every s, and s = 24 comes back to s = 0.
	auto point = [&](int r, int s) {
		const double theta = pi * r / rings, phi = 2 * pi * s / segments;
		return Vec4f((float)(std::sin(theta) * std::cos(phi)), (float)(std::sin(theta) * std::sin(phi)), (float)std::cos(theta), 1.f);
	};
	std::string stl = "solid sphere\n";
	auto facet = [&](const Vec4f& a, const Vec4f& b, const Vec4f& c) {
		// A zero normal leaves the facet's direction to the order of its corners. std::to_string
		// writes six decimals, so the tiny errors of sin at pi and 2 pi round away, and corners
		// that meet at the seam and the poles are equal when read back.
		stl += "facet normal 0 0 0\nouter loop\n";
		for(const Vec4f* p : { &a, &b, &c })
			stl += "vertex " + std::to_string(p->x) + " " + std::to_string(p->y) + " " + std::to_string(p->z) + "\n";
		stl += "endloop\nendfacet\n";
	};
	for(int r = 0; r < rings; ++r)
		for(int s = 0; s < segments; ++s)
		{
			// Each cell has two facets, except next to a pole, where one of them would have two
			// equal corners. The two conditions drop the first at r = 0 and the second at r = 11,
			// leaving 24 * 11 * 2 = 528 facets.
			if(r > 0)
				facet(point(r, s), point(r + 1, s + 1), point(r, s + 1));
			if(r < rings - 1)
				facet(point(r, s), point(r + 1, s), point(r + 1, s + 1));
		}
	stl += "endsolid sphere\n";
	FileUtils::writeEntireFile(dir.file("sphere.stl"), stl);

	Fixture f;
	Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
	Reference<Veltra::SceneNodeMesh> node = new Veltra::SceneNodeMesh();
	node->path = "sphere.stl";
	node->normal_smoothing = true;
	root->addNode(node);
	root->resolvePaths(dir.file("scene.xml"));
	Reference<Geometry> g = f.loader.getOrLoadGeometry(node.getPointer(), f.context);
	ASSERT_TRUE(g.nonNull());
	RayMesh& mesh = dynamic_cast<RayMesh&>(*g);
	// 11 inner rings of 24 vertices and 2 poles make 266, against 528 * 3 = 1584 corners in the
	// file.
	EXPECT_EQ(mesh.vertices.size(), (size_t)(segments * (rings - 1) + 2)); // shared, not one per corner
	// This step computes the averaged normals and writes them into the mesh, which is why the mesh
	// is held by a non-const reference.
	computeShadingNormals(mesh, f.task_manager, /*update_normals=*/true, f.output, false);
	for(size_t i = 0; i < mesh.vertices.size(); ++i)
	{
		const Vec4f p = mesh.vertPos((uint32_t)i);
		const Vec4f n = mesh.vertNormal((uint32_t)i);
		// 0.999 is the cosine of about 2.6 degrees, well below the 10 degrees by which an
		// unsmoothed facet can be off.
		EXPECT_GT(dot(n, normalise(Vec4f(p.x, p.y, p.z, 0))), 0.999f) << i;
	}
}
