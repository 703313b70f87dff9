/*
 * Checks mesh nodes through real files in a temporary folder: XML output with its export, the load
 * pass with its cache, and the collecting and rewriting of paths. The fixture's write() sets up a
 * context for a scene named house.vls, so exports land in house_meshes, where numExported() counts
 * them. The load test relies on the default loader, which reads .vlmesh files only.
 */
#include "sdk/SceneNodeMesh.h"
#include "sdk/OStream.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/VeltraException.h"
#include "sdk/XMLWriteUtils.h"

#include "core/TestUtils.h"
#include "sdk/SDKTestUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

using namespace Veltra;

namespace
{

// Builds a validated mesh of one triangle. x moves only the first corner, so equal x gives equal
// data and with it an equal export name.
MeshRef makeMesh(float x)
{
	MeshRef m = new Mesh();
	const Mesh::Vec3f p[3] = { {x, 0, 0}, {1, 0, 0}, {0, 1, 0} };
	for(const auto& v : p)
		m->addVertex(v, Mesh::Vec3f{0, 0, 1});
	const uint32_t tri[3] = {0, 1, 2}, uv[3] = {0, 0, 0};
	m->addTriangle(tri, uv, 0);
	m->validate();
	return m;
}

class MeshNodeTest : public ::testing::Test
{
protected:
	std::string write(SceneNodeMesh& node)
	{
		BufferOStream stream;
		XMLWriteContext context;
		context.scene_path = dir.path() + "/house.vls";
		context.scene_dir = dir.path();
		node.writeXML(stream, 0, context);
		return stream.buffer.str();
	}

	int numExported() const
	{
		int n = 0;
		// directory_iterator throws for a folder that does not exist, and the folder is absent
		// until the first export; that case counts as 0.
		if(std::filesystem::exists(dir.path() + "/house_meshes"))
			for(auto& e : std::filesystem::directory_iterator(dir.path() + "/house_meshes"))
			{
				(void)e;
				++n;
			}
		return n;
	}

	TestUtils::TempDir dir{"veltra_mesh_node_test"};
};

std::string errorOf(const std::function<void()>& f) { return SDKTestUtils::errorOf<VeltraException>(f); }

} // namespace


TEST_F(MeshNodeTest, SettingsAndExport)
{
	SceneNodeMesh node;
	node.mesh = makeMesh(0);
	const std::string xml = write(node);
	const std::string name = SceneNodeMesh::getExportFilename(*node.mesh).str();
	// The settings still have their constructor values. The three that appear are those whose
	// starting value differs from the value the writer leaves out.
	EXPECT_EQ(
		"<mesh>\n\t<uid>4294967295</uid>\n\t<name>Mesh</name>\n"
		"\t<normal_smoothing>false</normal_smoothing>\n"
		"\t<subdivide_pixel_threshold>4</subdivide_pixel_threshold>\n"
		"\t<view_dependent_subdivision>true</view_dependent_subdivision>\n"
		"\t<external>\n\t\t<path>house_meshes/" + name + "</path>\n\t</external>\n</mesh>\n", xml);
	EXPECT_EQ(0u, name.find("mesh_"));
	EXPECT_TRUE(std::filesystem::exists(dir.path() + "/house_meshes/" + name));

	node.max_num_subdivisions = 3;
	node.scale = 0.01;
	node.num_smoothings = 2;
	const std::string more = write(node);
	EXPECT_NE(std::string::npos, more.find("\t<max_num_subdivisions>3</max_num_subdivisions>\n"));
	EXPECT_NE(std::string::npos, more.find("\t<scale>0.01</scale>\n"));
	// 2 is the value left out, so setting it by hand writes no element.
	EXPECT_EQ(std::string::npos, more.find("num_smoothings"));
}

TEST_F(MeshNodeTest, EachDistinctMeshIsExportedOnce)
{
	SceneNodeMesh a, b;
	a.mesh = makeMesh(0);
	b.mesh = makeMesh(0);
	// The first 30 characters are the opening tag and the uid line; cutting at 40 skips these and
	// part of the name line, which is the same for both nodes.
	EXPECT_EQ(write(a).substr(40), write(b).substr(40)); // equal data, equal external path
	write(a);
	EXPECT_EQ(1, numExported());

	// The changed corner gives a new digest, so a second file is added beside the first instead of
	// replacing it.
	a.mesh->vert_positions[0].x = 0.5f;
	write(a);
	EXPECT_EQ(2, numExported());

	// Data split differently between the arrays must not give the same file name.
	Mesh m1, m2;
	m1.vert_positions.resize(2);
	m2.vert_positions.resize(1);
	m2.vert_normals.resize(1);
	EXPECT_NE(SceneNodeMesh::getExportFilename(m1), SceneNodeMesh::getExportFilename(m2));
}

TEST_F(MeshNodeTest, NodeWithoutDataKeepsItsStoredPath)
{
	SceneNodeMesh node;
	node.path = dir.path() + "/models/chair.vlmesh";
	// The stored path lies inside the scene folder and is written relative to it.
	EXPECT_NE(std::string::npos, write(node).find("\t\t<path>models/chair.vlmesh</path>\n"));
	EXPECT_EQ(0, numExported());
}

TEST_F(MeshNodeTest, LoadPass)
{
	Mesh::writeToFile(dir.path() + "/box.vlmesh", *makeMesh(0), true);

	SceneNodeMesh a, b, c, missing, obj;
	a.path = b.path = c.path = "box.vlmesh";
	c.scale = 2;
	missing.path = "nothing.vlmesh";
	obj.path = "model.obj";

	SceneNodeVisitContext context(SceneNodeVisitContext::Kind_LoadData);
	context.scene_dir = dir.path();
	a.visit(context);
	b.visit(context);
	c.visit(context);
	ASSERT_TRUE(a.mesh.nonNull());
	// a and b share the file and scale 1, and so one cached mesh; c asks for scale 2 and gets its
	// own.
	EXPECT_EQ(a.mesh.getPointer(), b.mesh.getPointer());
	EXPECT_NE(a.mesh.getPointer(), c.mesh.getPointer());
	EXPECT_TRUE(a.mesh->done);
	EXPECT_EQ(1u, a.mesh->triangles.size());

	const std::string full = dir.path() + "/nothing.vlmesh";
	EXPECT_EQ("Error while reading mesh '" + full + "': Failed to open file '" + full + "': No such file or directory (code 2)",
		errorOf([&] { missing.visit(context); }));
	// Nothing half-read is kept: a later pass loads the file once it exists.
	EXPECT_TRUE(missing.mesh.isNull());
	EXPECT_TRUE(context.findCachedMesh(full, 1.0).isNull());
	Mesh::writeToFile(full, *makeMesh(0), false);
	missing.visit(context);
	EXPECT_TRUE(missing.mesh.nonNull());

	// model.obj is never created: the extension is rejected before any attempt to open the file.
	EXPECT_EQ("Unsupported mesh format 'obj'.", errorOf([&] { obj.visit(context); }));
}

TEST_F(MeshNodeTest, CollectAndRewritePaths)
{
	SceneNodeMesh node;
	node.path = "old.vlmesh";
	SceneNodeVisitContext collect(SceneNodeVisitContext::Kind_CollectPaths);
	node.visit(collect);
	ASSERT_EQ(1u, collect.dependency_paths.size());
	EXPECT_EQ(String("old.vlmesh"), collect.dependency_paths[0]);

	SceneNodeVisitContext rewrite(SceneNodeVisitContext::Kind_RewritePaths);
	rewrite.path_mapping.insert("old.vlmesh", "new.vlmesh");
	node.visit(rewrite);
	EXPECT_EQ(String("new.vlmesh"), node.path);
	// After the first rewrite the node holds new.vlmesh, which is not a key of the mapping, so a
	// second rewrite must throw.
	EXPECT_EQ("While updating dependencies: Missing mapping for old path 'new.vlmesh'.", errorOf([&] { node.visit(rewrite); }));
	EXPECT_TRUE(node.clone().isNull());
}
