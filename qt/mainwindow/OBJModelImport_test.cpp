// The GUI's OBJ reader: faces and their corners, the index forms, materials in first-use order,
// line endings, long faces, and every error with its line; on an error nothing enters the scene.
#include "qt/mainwindow/OBJModelImport.h"

#include "qt/testsupport/GuiTestUtils.h"

#include "sdk/KeyFrame.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/Mesh.h"
#include "sdk/Rotation.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/Spectrum.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

using Vec2f = Veltra::Mesh::Vec2f;
using Vec3f = Veltra::Mesh::Vec3f;

// Goes through a real file, so loading is tested along with parsing. The directory object lives
// until the read has returned, and the nodes need the file no longer.
ImportedOBJModel readText(const std::string& text)
{
	GuiTest::TempDir dir;
	GuiTest::writeFile(dir.file("model.obj"), text);
	return readOBJModel(dir.file("model.obj"));
}

// The error text of reading the file, empty when it reads.
std::string errorOf(const std::string& text)
{
	try
	{
		// Exceptions of other types are not caught below and fail the test that called.
		readText(text);
	}
	catch(Veltra::Exception& e)
	{
		return e.what();
	}
	return "";
}

// Plain strings, so that a whole list can be compared at once, order included.
std::vector<std::string> materialNames(const Veltra::Mesh& mesh)
{
	std::vector<std::string> names;
	for(const Veltra::String& s : mesh.used_materials)
		names.push_back(s.str());
	return names;
}

// The positions of each triangle's corners, and the texture coordinates the corners name.
struct Corners
{
	std::vector<Vec3f> positions;
	std::vector<Vec2f> uvs;
};

// The uvs stay empty when the mesh has no mapping. With a single mapping a corner's uv index is
// directly the index of its pair.
Corners triangleCorners(const Veltra::Mesh& mesh, size_t t)
{
	Corners c;
	for(int i = 0; i < 3; ++i)
	{
		c.positions.push_back(mesh.vert_positions[mesh.triangles[t].vertex_indices[i]]);
		if(mesh.num_uv_mappings > 0)
			c.uvs.push_back(mesh.uv_pairs[mesh.triangles[t].uv_indices[i]]);
	}
	return c;
}

const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

} // namespace

// Each block reads its own small file and checks how corners become vertices and faces become
// triangles or quads.
TEST(OBJModelImportTest, FacesBecomeTrianglesQuadsAndFansWithAVertexPerCorner)
{
	{
		// The smallest file: three positions, one face.
		const ImportedOBJModel m = readText("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
		const Veltra::Mesh& mesh = *m.mesh_node->mesh;
		EXPECT_EQ(3u, mesh.vert_positions.size());
		ASSERT_EQ(1u, mesh.triangles.size());
		EXPECT_EQ(0u, mesh.quads.size());
		EXPECT_TRUE(mesh.vert_normals.empty());
		EXPECT_EQ(0u, mesh.num_uv_mappings);
		EXPECT_EQ(std::vector<std::string>{ "default" }, materialNames(mesh));
		ASSERT_EQ(1u, m.materials.size());
		EXPECT_EQ("default", m.materials[0]->getName().str());
	}
	{
		// Two faces over the same positions: vertices are never shared.
		const ImportedOBJModel m = readText(square + "f 1 2 3 4\nf 4 3 2 1\n");
		const Veltra::Mesh& mesh = *m.mesh_node->mesh;
		// Two faces of four corners each, though the file has only four positions.
		EXPECT_EQ(8u, mesh.vert_positions.size());
		ASSERT_EQ(2u, mesh.quads.size());
		for(uint32_t i = 0; i < 4; ++i)
		{
			EXPECT_EQ(i, mesh.quads[0].vertex_indices[i]);
			// The second face names its positions backwards, yet its indices run 4, 5, 6, 7:
			// vertices are numbered in the order corners are read, not by their position in the
			// file.
			EXPECT_EQ(4 + i, mesh.quads[1].vertex_indices[i]);
		}
		// The last corner of the first face and the first of the second both name position 4:
		// equal values in two separate vertices.
		EXPECT_TRUE(mesh.vert_positions[3] == mesh.vert_positions[4]);
	}
	{
		// Five corners written P/T/N: the fan (0, 1, 2), (0, 2, 3), (0, 3, 4), each corner with
		// its own texture coordinate and normal.
		const ImportedOBJModel m = readText("v 0 0 0\nv 1 0 0\nv 2 1 0\nv 1 2 0\nv 0 1 0\n"
											"vt 0.1 0.2\nvt 0.3 0.4\nvt 0.5 0.6\nvt 0.7 0.8\nvt 0.9 1.0\nvn 0 0 2\n"
											"f 1/1/1 2/2/1 3/3/1 4/4/1 5/5/1\n");
		const Veltra::Mesh& mesh = *m.mesh_node->mesh;
		ASSERT_EQ(3u, mesh.triangles.size());
		EXPECT_EQ(1u, mesh.num_uv_mappings);
		// The vertex numbers equal the corner numbers here, as this is the file's only face; the
		// same table thus also picks the expected uv below.
		const uint32_t fans[3][3] = { { 0, 1, 2 }, { 0, 2, 3 }, { 0, 3, 4 } };
		const Vec2f uv[5] = { { 0.1f, 0.2f }, { 0.3f, 0.4f }, { 0.5f, 0.6f }, { 0.7f, 0.8f }, { 0.9f, 1.0f } };
		for(size_t t = 0; t < 3; ++t)
		{
			const Corners c = triangleCorners(mesh, t);
			for(int i = 0; i < 3; ++i)
			{
				EXPECT_EQ(fans[t][i], mesh.triangles[t].vertex_indices[i]) << t;
				EXPECT_TRUE(c.uvs[i] == uv[fans[t][i]]) << "triangle " << t << " corner " << i;
			}
		}
		// The file has one normal, but each of the five vertices holds its own copy.
		ASSERT_EQ(5u, mesh.vert_normals.size());
		EXPECT_TRUE((mesh.vert_normals[2] == Vec3f{ 0, 0, 1 })); // normalised
	}
	{
		// P//N: normals without texture coordinates.
		const ImportedOBJModel m = readText(square + "vn 0 0 1\nf 1//1 2//1 3//1\n");
		const Veltra::Mesh& mesh = *m.mesh_node->mesh;
		EXPECT_EQ(3u, mesh.vert_normals.size());
		// The file has no "vt" line, so no mapping is created and not even the (0, 0) pair exists.
		EXPECT_EQ(0u, mesh.num_uv_mappings);
		EXPECT_EQ(1u, mesh.triangles.size());
	}
	{
		// A face of 300 corners keeps its first 256: a fan of 254 triangles.
		std::string text;
		std::string face = "f";
		for(int i = 0; i < 300; ++i)
		{
			// Points on a circle, about 0.021 apart, so they stay distinct after to_string cuts
			// them to six decimals.
			const double a = 2 * M_PI * i / 300;
			text += "v " + std::to_string(std::cos(a)) + " " + std::to_string(std::sin(a)) + " 0\n";
			face += " " + std::to_string(i + 1);
		}
		const ImportedOBJModel m = readText(text + face + "\n");
		// 256 corners make 256 - 2 = 254 triangles. All 300 positions are read, but those no kept
		// corner names stay out of the mesh.
		EXPECT_EQ(254u, m.mesh_node->mesh->triangles.size());
		EXPECT_EQ(256u, m.mesh_node->mesh->vert_positions.size());
	}
}

// A corner that names no texture coordinate gets the (0, 0) pair, not what the same corner of
// an earlier face had.
TEST(OBJModelImportTest, ACornerWithoutATextureCoordinateGetsZero)
{
	// The first face fills corners 0 to 2 with pairs 1, 2 and 3. The second names none, and the
	// third names pair 2 at its middle corner only, so a leftover value would show in either.
	const ImportedOBJModel m = readText(square + "vt 0.5 0.5\nvt 1 0.25\nvt 0.75 1\nf 1/1 2/2 3/3\nf 1 3 4\nf 2 3/2 4\n");
	const Veltra::Mesh& mesh = *m.mesh_node->mesh;
	ASSERT_EQ(3u, mesh.triangles.size());
	const Corners first = triangleCorners(mesh, 0), second = triangleCorners(mesh, 1), third = triangleCorners(mesh, 2);
	// Shows that the last corner really held a pair other than zero before the next face was read.
	EXPECT_TRUE((first.uvs[2] == Vec2f{ 0.75f, 1 }));
	for(const Vec2f& uv : second.uvs)
		EXPECT_TRUE((uv == Vec2f{ 0, 0 })) << uv.x << ", " << uv.y;
	EXPECT_TRUE((third.uvs[0] == Vec2f{ 0, 0 }));
	EXPECT_TRUE((third.uvs[1] == Vec2f{ 1, 0.25f }));
	EXPECT_TRUE((third.uvs[2] == Vec2f{ 0, 0 }));
}

TEST(OBJModelImportTest, MaterialsAreReusedInFirstUseOrderAndOtherLinesIgnored)
{
	// The lines before the square hold a comment, a blank and keywords the reader does not know.
	// The last "usemtl" is indented by a tab and a space, which must not hide it.
	const ImportedOBJModel m = readText("# a model\n\nmtllib model.mtl\no thing\ng group\ns 1\n" + square +
		"usemtl a\nf 1 2 3\nusemtl b\nf 1 3 4\n\t usemtl a\nf 2 3 4\n");
	const Veltra::Mesh& mesh = *m.mesh_node->mesh;
	EXPECT_EQ((std::vector<std::string>{ "a", "b" }), materialNames(mesh));
	ASSERT_EQ(3u, mesh.triangles.size());
	// The third triangle returns to index 0: naming "a" again finds its first entry and adds no
	// second one.
	EXPECT_EQ(0u, mesh.triangles[0].material_index);
	EXPECT_EQ(1u, mesh.triangles[1].material_index);
	EXPECT_EQ(0u, mesh.triangles[2].material_index);
	ASSERT_EQ(2u, m.materials.size());
	EXPECT_EQ("a", m.materials[0]->getName().str());
	EXPECT_EQ("b", m.materials[1]->getName().str());

	// Faces before any "usemtl" use "default", which a later "usemtl default" names again.
	const ImportedOBJModel d = readText(square + "f 1 2 3\nusemtl x\nf 1 3 4\nusemtl default\nf 2 3 4\n");
	EXPECT_EQ((std::vector<std::string>{ "default", "x" }), materialNames(*d.mesh_node->mesh));
	ASSERT_EQ(3u, d.mesh_node->mesh->triangles.size());
	EXPECT_EQ(0u, d.mesh_node->mesh->triangles[2].material_index);
}

TEST(OBJModelImportTest, LineEndingsAreCRLFOrCRLF)
{
	// The blank line and the comment are here to be counted: both add to the line number that the
	// error must name.
	const std::string lines[] = { "v 0 0 0", "v 1 0 0", "# comment", "", "v 0 1 0", "f 1 2 3", "f 1 2 3 4" };
	// Each ending must count as one line; were "\r\n" taken for two, the last line would be
	// reported as 13 and not 7.
	for(const std::string ending : { "\n", "\r", "\r\n" })
	{
		std::string text;
		for(const std::string& line : lines)
			text += line + ending;
		// The quad names position 4 of 3, on line 7 whatever the line ends are.
		EXPECT_EQ("Position index invalid. (index '3' out of bounds, on line 7)", errorOf(text)) << (int)ending[0];
		// Cuts off the bad quad, the last line of the text, and keeps the good triangle before it;
		// with the face added below that makes two.
		const std::string good = text.substr(0, text.rfind("f 1 2 3 4"));
		const ImportedOBJModel m = readText(good + "f 3 2 1"); // the last line has no end
		EXPECT_EQ(2u, m.mesh_node->mesh->triangles.size());
	}
}

TEST(OBJModelImportTest, ErrorsNameTheirLine)
{
	struct Case
	{
		const char* what;
		std::string text;
		std::string error;
	};
	const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
	// Index 0 is quoted as written, while an index past the end is quoted counted from zero:
	// position 5 of four appears as '4'. The mixed-normals text names no line, because it comes
	// from the check of the whole mesh after the last one.
	const Case cases[] = {
		{ "position 0", tri + "f 0 1 2\n", "Position index invalid. (index '0' out of bounds, on line 4)" },
		{ "position past the end", square + "\nf 1 2 5\n", "Position index invalid. (index '4' out of bounds, on line 6)" },
		{ "relative indices", tri + "f -1 -2 -3\n", "syntax error: no integer following 'f' (line 4)" },
		{ "comment after the corners", tri + "f 1 2 3 # done\n", "syntax error: no integer following 'f' (line 4)" },
		{ "two corners", tri + "f 1 2\n", "Invalid number of vertices in face: 2 (line 4)" },
		{ "tex coord 0", tri + "vt 0 0\nf 1/0 2/1 3/1\n", "Invalid tex coord index. (index '0' out of bounds, on line 5)" },
		{ "normal 0", tri + "vn 0 0 1\nf 1//0 2//1 3//1\n", "Invalid normal index. (index '0' out of bounds, on line 5)" },
		{ "no normal after '/'", tri + "f 1/1/ 2/1/ 3/1/\n", "syntax error: no integer following '/' (line 4)" },
		{ "normal past the end", tri + "vn 0 0 1\nf 1//1 2//2 3//1\n", "Normal index invalid. (index '1' out of bounds, on line 5)" },
		{ "bad position", "v 0 0 0\nv 1 x 0\n", "Parse error while reading position on line 2" },
		{ "bad tex coord", "vt 0.5\n", "Parse error while reading tex coord on line 1" },
		{ "bad normal", "\n\nvn 0 nan 1\n", "Parse error while reading normal on line 3" },
		{ "mixed normals", tri + "vn 0 0 1\nf 1//1 2//1 3//1\nf 1 2 3\n", "vert_normals must be empty, or have equal size to vert_positions" },
	};
	for(const Case& c : cases)
		EXPECT_EQ(c.error, errorOf(c.text)) << c.what;
}

TEST(OBJModelImportTest, TheNodesPlaceTheMeshAtTheOriginAndNothingIsAddedOnAnError)
{
	GuiTest::TempDir dir;
	Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
	// A node that was there first, so the UIDs of the imported materials can be shown to differ
	// from one already taken.
	Reference<Veltra::SceneNodeMaterial> existing = makeDefaultMaterialNode("existing");
	root->addNode(existing);

	// Fails on its last line, after a material and a good face have been read, so there is
	// something that could have reached the scene.
	GuiTest::writeFile(dir.file("bad.obj"), square + "usemtl a\nf 1 2 3\nf 1 2\n");
	const size_t nodes_before = root->getUIDTable().size();
	// The next UID is compared as well as the table's size, because a node added and taken out
	// again could leave the size unchanged.
	const uint32_t next_uid = root->getNextUID();
	EXPECT_THROW(importOBJModel(dir.file("bad.obj"), root), Veltra::Exception);
	// Fails while loading, before any parsing; the scene must be untouched in this case too.
	EXPECT_THROW(importOBJModel(dir.file("missing.obj"), root), Veltra::Exception);
	EXPECT_EQ(nodes_before, root->getUIDTable().size());
	EXPECT_EQ(next_uid, root->getNextUID());

	GuiTest::writeFile(dir.file("good.obj"), square + "usemtl a\nf 1 2 3\nusemtl b\nf 1 3 4\n");
	const uint64_t added_before = root->added_node_count;
	const Reference<Veltra::SceneNodeModel> model = importOBJModel(dir.file("good.obj"), root);
	ASSERT_TRUE(model.nonNull());
	// Four nodes: the mesh, the materials "a" and "b", and the model.
	EXPECT_EQ(nodes_before + 4, root->getUIDTable().size());
	EXPECT_EQ(added_before + 4, root->added_node_count);
	EXPECT_EQ(root.getPointer(), model->getRoot());
	// The importer gives no name to the model or the mesh; these are the names they have without
	// it.
	EXPECT_EQ("Model", model->getName().str());
	// Looks at the lowest bit alone, the one the importer sets, and allows others beside it.
	EXPECT_EQ(1u, model->getDirtyFlags() & 1);

	const Reference<Veltra::SceneNodeMesh> mesh_node = model->geometry.downcast<Veltra::SceneNodeMesh>();
	ASSERT_TRUE(mesh_node.nonNull());
	EXPECT_EQ(mesh_node->getUID(), model->geometry_uid);
	EXPECT_EQ("Mesh", mesh_node->getName().str());
	EXPECT_TRUE(mesh_node->normal_smoothing);
	EXPECT_EQ(root.getPointer(), mesh_node->getRoot());

	ASSERT_EQ(1u, model->keyframes.size());
	const Veltra::KeyFrame& key = model->keyframes[0];
	EXPECT_EQ(0.0, key.pos[0] + key.pos[1] + key.pos[2]);
	EXPECT_EQ(0.0, key.time);
	EXPECT_EQ(0.0, key.angle);
	// With an angle of 0 the axis turns nothing, but it still has a z component of 1.
	EXPECT_EQ(1.0, key.axis[2]);
	ASSERT_TRUE(model->rotation.nonNull());
	EXPECT_TRUE(model->rotation->isIdentity());

	ASSERT_EQ(2u, model->materials.size());
	// Order of first use in the file, which the model's material list must keep.
	const char* names[] = { "a", "b" };
	for(size_t i = 0; i < 2; ++i)
	{
		const Reference<Veltra::SceneNodeMaterial> m = model->materials[i].downcast<Veltra::SceneNodeMaterial>();
		ASSERT_TRUE(m.nonNull());
		EXPECT_EQ(names[i], m->getName().str());
		// The two lists must agree entry by entry.
		EXPECT_EQ(m->getUID(), model->material_uids[i]);
		EXPECT_EQ(root.getPointer(), m->getRoot());
		EXPECT_NE(existing->getUID(), m->getUID());
		// Grey diffuse, as the material editor's new material.
		const Veltra::DiffuseMaterial* diffuse = dynamic_cast<const Veltra::DiffuseMaterial*>(m->material.getPointer());
		// Stops here on another material type, since the next lines read through the pointer.
		ASSERT_NE(nullptr, diffuse);
		const Veltra::ConstantWavelengthDependentParam* albedo =
			dynamic_cast<const Veltra::ConstantWavelengthDependentParam*>(diffuse->albedo.getPointer());
		ASSERT_NE(nullptr, albedo);
		// The colour sits three levels down: the material's albedo is a constant parameter, and
		// that holds the RGB spectrum.
		const Veltra::RGBSpectrum* rgb = dynamic_cast<const Veltra::RGBSpectrum*>(albedo->spectrum.getPointer());
		ASSERT_NE(nullptr, rgb);
		// Exact comparison is enough, as the values are expected back just as
		// makeDefaultMaterialNode passed them in.
		EXPECT_EQ(0.8, rgb->rgb[0]);
		EXPECT_EQ(0.8, rgb->rgb[2]);
		EXPECT_EQ(2.2, rgb->gamma);
	}
}
