/*
 * Checks the STL loader against a cube built in memory in both encodings, from well-formed files
 * through malformed ones to fuzzed ones. The helpers produce file contents as strings, and the
 * fixture writes them to a temporary file and loads it. Error cases compare the whole message, so
 * a change of wording or line counting in the loader shows up here.
 */
#include "scene_io/models/STLLoader.h"

#include "scene_io/models/ModelTestUtils.h"
#include "sdk/Mesh.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using Veltra::Mesh;

namespace
{

// The cube's 12 triangles as corner triples.
std::vector<std::array<int, 3>> cubeTriangles()
{
	std::vector<std::array<int, 3>> tris;
	for(const auto& q : CUBE_QUADS)
	{
		// CUBE_QUADS is 1-based, hence the - 1. Each quad is split along the diagonal from its
		// first to its third corner, keeping the winding: 1 2 3 4 becomes 0 1 2 and 0 2 3.
		tris.push_back({ q[0] - 1, q[1] - 1, q[2] - 1 });
		tris.push_back({ q[0] - 1, q[2] - 1, q[3] - 1 });
	}
	return tris;
}

std::string binarySTL(const std::string& header_text = "binary cube", int extra_facets = 0)
{
	std::string s = header_text;
	// Pads or cuts the text to exactly 80 bytes, so that the count lands where the loader reads
	// it.
	s.resize(80, '\0');
	const auto tris = cubeTriangles();
	appendU32(s, (uint32_t)(tris.size() + extra_facets));
	for(const auto& t : tris)
	{
		for(int i = 0; i < 3; ++i)
			appendF32(s, 0.f); // normal, ignored
		for(int c : t)
			for(int i = 0; i < 3; ++i)
				appendF32(s, CUBE_CORNERS[c][i]);
		// The attribute word, completing the 50 bytes of the facet.
		s.append(2, '\0');
	}
	return s;
}

std::string asciiSTL()
{
	std::string s = "solid cube\n";
	for(const auto& t : cubeTriangles())
	{
		s += "  facet normal 0 0 0\n    outer loop\n";
		for(int c : t)
			s += "      vertex " + std::to_string(CUBE_CORNERS[c][0]) + " " + std::to_string(CUBE_CORNERS[c][1]) + " " +
				std::to_string(CUBE_CORNERS[c][2]) + "\n";
		s += "    endloop\n  endfacet\n";
	}
	return s + "endsolid cube\n";
}

class STLLoaderTest : public ModelTempDir
{
protected:
	Mesh load(const std::string& bytes, float scale = 1.f)
	{
		Mesh mesh;
		// The fixed name m.stl is what the expected error messages below refer to.
		loadSTLFile(write("m.stl", bytes), mesh, scale);
		return mesh;
	}

	std::string errorFor(const std::string& bytes)
	{
		return TestUtils::messageOf<Veltra::Exception>([&] { load(bytes); });
	}
};

} // namespace


TEST_F(STLLoaderTest, CubeInEachEncodingAtScaleTwo)
{
	// The "solid but binary" case is recognised by its exact size of 684 bytes. The one with
	// trailing bytes has 687, so it is read as binary only because its header does not start with
	// "solid".
	const struct { const char* name; std::string bytes; } cases[] = {
		{ "binary", binarySTL() },
		{ "binary whose header starts with 'solid'", binarySTL("solid but binary") },
		{ "binary with trailing bytes", binarySTL() + "xyz" },
		{ "ascii", asciiSTL() },
		{ "ascii, CRLF", [] { std::string s; for(char c : asciiSTL()) { if(c == '\n') s += '\r'; s += c; } return s; }() },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		const Mesh mesh = load(c.bytes, 2.f);
		EXPECT_TRUE(mesh.done);
		EXPECT_EQ(mesh.triangles.size(), 12u);
		// 12 triangles have 36 corners, which must collapse to the cube's 8.
		EXPECT_EQ(mesh.vert_positions.size(), 8u); // the facets' corners welded
		EXPECT_TRUE(mesh.vert_normals.empty());
		EXPECT_EQ(mesh.num_uv_mappings, 0u);
		expectBounds(mesh, -2.f, 2.f);
		ASSERT_EQ(mesh.used_materials.size(), 1u);
		EXPECT_EQ(mesh.used_materials[0], "default");
	}
}


TEST_F(STLLoaderTest, SeveralSolidsAndDegenerateFacets)
{
	// Two corners coincide, so the facet has no area. Appended after the cube's endsolid, it also
	// makes the loader go on to a second solid.
	const std::string degenerate = "solid d\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 0 0 0\nvertex 1 1 1\nendloop\nendfacet\nendsolid d\n";
	const Mesh mesh = load(asciiSTL() + degenerate);
	EXPECT_EQ(mesh.triangles.size(), 12u); // the degenerate facet is dropped
}


TEST_F(STLLoaderTest, BadInputMessages)
{
	std::string short_binary = binarySTL();
	// 334 bytes in all: the 250 after the header are fewer than the 600 that 12 facets need.
	short_binary.resize(84 + 50 * 5); // 12 declared, 5 present
	const std::string in_file = "\n  in file '" + dir + "/m.stl'";
	const std::string at = "\n  at line ";
	const struct { const char* name; std::string bytes; std::string message; } cases[] = {
		{ "count larger than the file", short_binary, "STL file truncated: 12 triangles declared." + in_file },
		{ "huge count", [] { std::string s(80, 'x'); appendU32(s, 0xFFFFFFFFu); return s + std::string(100, '\0'); }(),
			"STL file truncated: 4294967295 triangles declared." + in_file },
		{ "shorter than the header", "abc", "STL file truncated: the file is 3 bytes long, shorter than the 84-byte header." + in_file },
		{ "missing vertex", "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nendloop\n",
			"Invalid ASCII STL file: Expected 'vertex' but found 'endloop'." + at + "6 of '" + dir + "/m.stl'" },
		{ "bad number", "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 zero\n",
			"Invalid ASCII STL file: Expected a number but found 'zero'." + at + "4 of '" + dir + "/m.stl'" },
		{ "no endsolid", "solid x\n", "Invalid ASCII STL file: Expected 'facet' or 'endsolid' but found the end of the file." + at + "2 of '" + dir + "/m.stl'" },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		AllocTracking::Scope tracking;
		EXPECT_EQ(errorFor(c.bytes), c.message);
		// A declared count must be rejected before anything is reserved for it; reserving for
		// 4294967295 triangles first would go far beyond this 1 MiB limit.
		EXPECT_LT(AllocTracking::largest.load(), (size_t)1 << 20);
	}
}


TEST_F(STLLoaderTest, FuzzNeverCrashes)
{
	for(const std::string& valid : { binarySTL(), asciiSTL() })
		fuzzLoader(valid, dir + "/fuzz.stl", [](const std::string& path)
		{
			// A new mesh for each input, so nothing carries over from an earlier, partly loaded
			// one.
			Mesh mesh;
			loadSTLFile(path, mesh, 1.f);
		}, 2000, 7);
}
