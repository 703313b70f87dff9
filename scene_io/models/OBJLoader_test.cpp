#include "scene_io/models/OBJLoader.h"

#include "scene_io/models/ModelTestUtils.h"
#include "sdk/Mesh.h"

#include <gtest/gtest.h>

#include <cmath>

using Veltra::Mesh;

namespace
{

std::string cubeOBJ(const std::string& face_prefix = "")
{
	std::string s = "# cube\nmtllib cube.mtl\no Cube\n";
	for(const auto& c : CUBE_CORNERS)
		s += "v " + std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + "\n";
	s += "s off\n" + face_prefix;
	for(const auto& q : CUBE_QUADS)
		s += "f " + std::to_string(q[0]) + " " + std::to_string(q[1]) + " " + std::to_string(q[2]) + " " + std::to_string(q[3]) + "\n";
	return s;
}

class OBJLoaderTest : public ModelTempDir
{
protected:
	Mesh load(const std::string& text, float scale = 1.f)
	{
		materials.clear();
		Mesh mesh;
		loadOBJFile(write("m.obj", text), mesh, scale, materials);
		return mesh;
	}

	std::string errorFor(const std::string& text)
	{
		// The importer's own class, caught as the general one.
		return TestUtils::messageOf<Veltra::Exception>([&] { load(text); });
	}

	std::vector<ImportedModelMaterial> materials;
};

} // namespace


TEST_F(OBJLoaderTest, CubeAtScaleTwo)
{
	const Mesh mesh = load(cubeOBJ(), 2.f);
	EXPECT_TRUE(mesh.done);
	EXPECT_EQ(mesh.quads.size(), 6u);
	EXPECT_EQ(mesh.triangles.size(), 0u);
	EXPECT_EQ(mesh.vert_positions.size(), 8u); // corners at one position share a vertex
	EXPECT_TRUE(mesh.vert_normals.empty());
	expectBounds(mesh, -2.f, 2.f);
	ASSERT_EQ(mesh.used_materials.size(), 1u);
	EXPECT_EQ(mesh.used_materials[0], "default");
	ASSERT_EQ(materials.size(), 1u);
	EXPECT_EQ(materials[0].name, "default");
	EXPECT_FALSE(materials[0].has_base_colour);
}


// The same triangle written in each corner form; the vertex must carry what its corner names.
TEST_F(OBJLoaderTest, CornerForms)
{
	const std::string header = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.25 0.5\nvt 1 0\nvt 0 1\nvn 0 0 2\n";
	const struct { const char* face; bool normals; bool uvs; } cases[] = {
		{ "f 1 2 3", false, false },
		{ "f 1/1 2/2 3/3", false, true },
		{ "f 1//1 2//1 3//1", true, false },
		{ "f 1/1/1 2/2/1 3/3/1", true, true },
		{ "f -3/-3/-1 -2/-2/-1 -1/-1/-1", true, true }, // counted from the end
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.face);
		const Mesh mesh = load(header + c.face + "\n");
		ASSERT_EQ(mesh.triangles.size(), 1u);
		EXPECT_EQ(mesh.vert_positions.size(), 3u);
		EXPECT_EQ(mesh.vert_positions[1], (Mesh::Vec3f{ 1, 0, 0 }));
		EXPECT_EQ(mesh.num_uv_mappings, 1u);
		ASSERT_EQ(mesh.uv_pairs.size(), 3u);
		EXPECT_EQ(mesh.uv_pairs[0], (Mesh::Vec2f{ 0.25f, 0.5f })); // no V flip
		if(c.normals)
		{
			ASSERT_EQ(mesh.vert_normals.size(), 3u);
			EXPECT_EQ(mesh.vert_normals[2], (Mesh::Vec3f{ 0, 0, 1 })); // normalised
		}
		else
			EXPECT_TRUE(mesh.vert_normals.empty());
		const uint32_t expected_uv[3] = { 0, c.uvs ? 1u : 0u, c.uvs ? 2u : 0u };
		for(int i = 0; i < 3; ++i)
			EXPECT_EQ(mesh.triangles[0].uv_indices[i], expected_uv[i]);
	}
}


TEST_F(OBJLoaderTest, PolygonsBecomeFansAndMaterialsFollowUsemtl)
{
	const std::string text =
		"v 0 0 0\nv 1 0 0\nv 2 1 0\nv 1 2 0\nv 0 1 0\n"
		"vt 0 0\nvt 1 0\nvt 1 1\nvt 0.5 1\nvt 0 1\n"
		"usemtl red\n"
		"f 1/1 2/2 3/3 4/4 5/5\n"
		"usemtl blue\n"
		"f 1 2 3\n"
		"usemtl red\n"
		"f 1 3 4\n";
	const Mesh mesh = load(text);
	ASSERT_EQ(mesh.triangles.size(), 5u);
	// Fan around the first corner, with the texture indices of the same corners.
	const uint32_t fan[3][3] = { { 0, 1, 2 }, { 0, 2, 3 }, { 0, 3, 4 } };
	for(int t = 0; t < 3; ++t)
		for(int i = 0; i < 3; ++i)
		{
			EXPECT_EQ(mesh.triangles[t].vertex_indices[i], fan[t][i]);
			EXPECT_EQ(mesh.triangles[t].uv_indices[i], fan[t][i]);
		}
	EXPECT_EQ(mesh.triangles[0].material_index, 0u);
	EXPECT_EQ(mesh.triangles[3].material_index, 1u);
	EXPECT_EQ(mesh.triangles[4].material_index, 0u);
	ASSERT_EQ(materials.size(), 2u);
	EXPECT_EQ(materials[0].name, "red");
	EXPECT_EQ(materials[1].name, "blue");
	ASSERT_EQ(mesh.used_materials.size(), 2u);
	EXPECT_EQ(mesh.used_materials[1], "blue");
}


TEST_F(OBJLoaderTest, LineEndingsContinuationsAndComments)
{
	// CR, CRLF, a backslash continuation inside a face, and a comment line.
	const std::string text = "v 0 0 0\rv 1 0 0\r\n# comment f 9 9 9\nv 0 1 0\nf 1 2 \\ anything here\n 3\n";
	const Mesh mesh = load(text);
	EXPECT_EQ(mesh.triangles.size(), 1u);

	// Line numbers count every line, continued ones too.
	EXPECT_EQ(errorFor("v 0 0 0\r\nv 1 0 0\r\n\r\nv 0 1 0\nf 1 \\\n 2 \\\n 7\n"),
		"Position index invalid. (index '6' out of bounds, on line 7)\n  in file '" + dir + "/m.obj'");
}


// A file cut short reads as a smaller model; its last line, without its line end, is said.
TEST_F(OBJLoaderTest, AFileCutShortIsSaid)
{
	const std::string whole = cubeOBJ();
	// Cut inside the last face's line: its quad reads as a triangle, and nothing fails.
	const std::string cut = whole.substr(0, whole.size() - 3);
	testing::internal::CaptureStdout();
	const Mesh mesh = load(cut);
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_GT(mesh.triangles.size(), 0u);
	EXPECT_EQ(out, "Warning: OBJ file '" + dir + "/m.obj' ends without a line end, as a file cut short does: the model may be incomplete.\n");

	// Whole files, ending in either line end, are read without a word.
	for(const std::string& text : { whole, whole.substr(0, whole.size() - 1) + "\r\n" })
	{
		testing::internal::CaptureStdout();
		load(text);
		EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
	}
}


TEST_F(OBJLoaderTest, BadInputMessages)
{
	const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
	const struct { std::string text; std::string message; } cases[] = {
		{ tri + "f 0 1 2\n", "Position index invalid. (index '0' out of bounds, on line 4)" },
		{ tri + "f 1 2 4\n", "Position index invalid. (index '3' out of bounds, on line 4)" },
		{ tri + "f -4 1 2\n", "Position index invalid. (index '-4' out of bounds, on line 4)" },
		{ tri + "vt 0 0\nf 1/0 2 3\n", "Invalid tex coord index. (index '0' out of bounds, on line 5)" },
		{ tri + "vt 0 0\nf 1/-2 2 3\n", "Invalid tex coord index. (index '-2' out of bounds, on line 5)" },
		{ tri + "vn 0 0 1\nf 1//0 2//1 3//1\n", "Invalid normal index. (index '0' out of bounds, on line 5)" },
		{ tri + "vn 0 0 1\nf 1//2 2//1 3//1\n", "Normal index invalid. (index '1' out of bounds, on line 5)" },
		{ tri + "f 1 2\n", "Invalid number of vertices in face: 2 (line 4)" },
		{ tri + "f 1 2 x\n", "syntax error: no integer following 'f' (line 4)" },
		{ tri + "f 1 2 3 # trailing comment\n", "syntax error: no integer following 'f' (line 4)" },
		{ tri + "f 1/1/ 2 3\n", "syntax error: no integer following '/' (line 4)" },
		{ "v 0 0\n", "Parse error while reading position on line 1" },
		{ "v 0 0 0\nvt 0.5\n", "Parse error while reading tex coord on line 2" },
		{ "vn 0 x 0\n", "Parse error while reading normal on line 1" },
		// Numbers too large for a float are errors, not infinite positions.
		{ "v 0 0 0\nv 1e39 0 0\n", "Number too large for a float while reading position on line 2" },
		{ "v 0 0 0\nvn 0 -1e39 0\n", "Number too large for a float while reading normal on line 2" },
		{ "vt 0 3.5e38\n", "Number too large for a float while reading tex coord on line 1" },
		// A texture index that no texture coordinate ever fills (the pairs come after the face).
		{ tri + "f 1/5 2/5 3/5\nvt 0 0\n", "Triangle uv index is out of bounds. (uv index=4)" },
		// Normals on some corners only.
		{ tri + "vn 0 0 1\nf 1//1 2 3\n", "vert_normals must be empty, or have equal size to vert_positions (line 5)" },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.text);
		EXPECT_EQ(errorFor(c.text), c.message + "\n  in file '" + dir + "/m.obj'");
	}
}


TEST_F(OBJLoaderTest, MissingFileNamesThePath)
{
	Mesh mesh;
	try
	{
		loadOBJFile(dir + "/absent.obj", mesh, 1.f, materials);
		FAIL();
	}
	catch(OBJLoaderExcep& e)
	{
		EXPECT_NE(e.what().find(dir + "/absent.obj"), std::string::npos) << e.what();
	}
}


// The files an OBJ file needs beside itself: its material libraries, and the texture maps they
// name (relative to the library's folder), whatever options stand before a map's name.
TEST_F(OBJLoaderTest, ReferencedFiles)
{
	FileUtils::createDirsForPath(dir + "/mtl/");
	write("mtl/a.mtl", "newmtl a\nmap_Kd wood.png\n\tmap_Bump -bm 0.3 bumps/b w.png\nMAP_KS -o 0.5 0.5 -s 2 2 1 -clamp on -imfchan l spec.tga\n"
		"bump -texres 512 h.png\ndisp d.exr\nnorm n.png\nmap_d\nKd 1 1 1\n");
	write("spaced name.mtl", "newmtl s\nrefl -type sphere env.hdr\n");
	write("m.obj", "# mtllib commented.mtl\nmtllib mtl\\a.mtl absent.mtl\nmtllib spaced name.mtl\nv 0 0 0\n");
	const std::vector<std::string> expected = { "mtl/a.mtl", "mtl/wood.png", "mtl/bumps/b w.png", "mtl/spec.tga", "mtl/h.png", "mtl/d.exr",
		"mtl/n.png", "absent.mtl", "spaced name.mtl", "env.hdr" };
	EXPECT_EQ(listOBJFileReferences(dir + "/m.obj"), expected);
	EXPECT_TRUE(listOBJFileReferences(write("plain.obj", "v 0 0 0\n")).empty());
	EXPECT_THROW(listOBJFileReferences(dir + "/absent.obj"), OBJLoaderExcep);
}


TEST_F(OBJLoaderTest, FacesUpTo256CornersReadAndLongerOnesFail)
{
	std::string vertices;
	for(int i = 0; i < 300; ++i)
		vertices += "v " + std::to_string(std::cos(i * 0.02)) + " " + std::to_string(std::sin(i * 0.02)) + " 0\n";
	auto face = [](int n)
	{
		std::string f = "f";
		for(int i = 1; i <= n; ++i)
			f += " " + std::to_string(i);
		return f + " \n";
	};
	const Mesh mesh = load(vertices + face(256));
	EXPECT_EQ(mesh.vert_positions.size(), 256u);
	EXPECT_EQ(mesh.triangles.size(), 254u);

	// One corner more is an error, not a polygon cut short without a word.
	EXPECT_EQ(errorFor(vertices + face(257)), "Too many vertices in face: more than 256 (line 301)\n  in file '" + dir + "/m.obj'");
}


TEST_F(OBJLoaderTest, FuzzNeverCrashes)
{
	const std::string valid = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvn 0 0 1\nusemtl a\nf 1/1/1 2/2/1 3/1/1\nf -1 -2 -3 1\n" + cubeOBJ();
	fuzzLoader(valid, dir + "/fuzz.obj", [](const std::string& path)
	{
		Mesh mesh;
		std::vector<ImportedModelMaterial> mats;
		loadOBJFile(path, mesh, 1.f, mats);
	}, 4000, 1);
}
