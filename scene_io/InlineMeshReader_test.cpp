/*
 * Feeds small XML snippets to the inline mesh readers and checks the resulting mesh or the exact
 * error text. The embedded form is run as a whole through readEmbeddedMesh, while the compact
 * triangle reader is called alone on a mesh prepared by hand.
 */
#include "scene_io/InlineMeshReader.h"

#include "core/Exception.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

using Veltra::Mesh;

namespace
{

// Uses a fresh mesh for each call, so a partly filled one from an earlier failure can't affect the
// next case.
std::string errorOf(const char* xml)
{
	pugi::xml_document doc;
	EXPECT_TRUE(doc.load_string(xml));
	Mesh mesh;
	return TestUtils::messageOf<Veltra::Exception>([&] { readEmbeddedMesh(doc.document_element(), mesh, 1.0); });
}

} // namespace


TEST(InlineMeshReader, TriangleSetsShareMaterialIndicesByName)
{
	pugi::xml_document doc;
	ASSERT_TRUE(doc.load_string(
		"<embedded>"
		"<vertex pos=\"0 0 0\"/><vertex pos=\"1 0 0\"/><vertex pos=\"0 1 0\"/><vertex pos=\"1 1 0\"/>"
		"<triangle_set><material_name>red</material_name><tri>0 1 2</tri></triangle_set>"
		"<triangle_set><material_name>blue</material_name><tri>1 3 2</tri></triangle_set>"
		"<triangle_set><material_name>red</material_name><tri> 2 1 0 7</tri></triangle_set>"
		"</embedded>"));
	Mesh mesh;
	readEmbeddedMesh(doc.document_element(), mesh, 2.0);
	// Three sets but two materials: the second "red" finds the index stored by the first.
	ASSERT_EQ(2u, mesh.used_materials.size());
	EXPECT_EQ("red", mesh.used_materials[0]);
	EXPECT_EQ("blue", mesh.used_materials[1]);
	ASSERT_EQ(3u, mesh.triangles.size());
	EXPECT_EQ(0u, mesh.triangles[0].material_index);
	EXPECT_EQ(1u, mesh.triangles[1].material_index);
	EXPECT_EQ(0u, mesh.triangles[2].material_index);
	EXPECT_EQ(2u, mesh.triangles[2].vertex_indices[0]); // text after the third number is ignored
	// The fourth vertex has y = 1 in the text and the scale is 2.
	EXPECT_EQ(2.0f, mesh.vert_positions[3].y);
	EXPECT_TRUE(mesh.vert_normals.empty());
	EXPECT_TRUE(mesh.done);
}


TEST(InlineMeshReader, CompactTrianglesDefaultTheirUVIndices)
{
	pugi::xml_document doc;
	ASSERT_TRUE(doc.load_string("<t m=\"0\" v=\"0 1 2\"/>"));
	Mesh mesh;
	mesh.num_uv_mappings = 1;
	// The comparisons yield the corners (0,0,0), (1,0,0) and (0,1,0).
	for(int i = 0; i < 3; ++i)
		mesh.addVertex(Mesh::Vec3f{(float)(i == 1), (float)(i == 2), 0}, Mesh::Vec3f{0, 0, 1});
	// A single UV group, so the default index 0 refers to an existing entry.
	Veltra::Vector<Mesh::Vec2f> uvs(1);
	mesh.addUVs(uvs);
	readCompactTriangle(doc.document_element(), mesh);
	ASSERT_EQ(1u, mesh.triangles.size());
	EXPECT_EQ(0u, mesh.triangles[0].uv_indices[2]);
}


TEST(InlineMeshReader, EmbeddedErrors)
{
	EXPECT_EQ("Vertex element was missing 'pos' attribute.", errorOf("<embedded><vertex normal=\"0 0 1\"/></embedded>"));
	EXPECT_EQ("Found 'tri' element with no text child.", errorOf("<embedded><triangle_set><tri/></triangle_set></embedded>"));
	EXPECT_EQ("syntax error while parsing 'tri' element.", errorOf("<embedded><triangle_set><tri>0 1</tri></triangle_set></embedded>"));
	EXPECT_EQ("syntax error while parsing 'tri' element.", errorOf("<embedded><triangle_set><tri>0 -1 2</tri></triangle_set></embedded>"));
	// The vector readers' own exception arrives as the core exception with the same text.
	EXPECT_EQ("Syntax error while parsing real 3-vector from '1 2'.", errorOf("<embedded><vertex pos=\"1 2\"/></embedded>"));
	// The position is well formed here, so the error comes from uv0, which has one number instead
	// of two.
	EXPECT_EQ("syntax error while parsing Vec2", errorOf("<embedded><vertex pos=\"1 2 3\" uv0=\"1\"/></embedded>"));
}
