// Target nodes of camera and light objects, and the mesh export of one node to a file.

#include "exporters/max/source/export/TargetNodes.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/MAXException.h"
#include "exporters/max/fakehost/Objects.h"
#include "exporters/max/source/export/Scene.h"
#include "exporters/max/source/plugin/VM_Plugin_Instance.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace VeltraMax;
using namespace MaxSDK;

namespace
{

class CameraObject : public GeomObject
{
public:
	SClass_ID SuperClassID() override { return CAMERA_CLASS_ID; }
	// Held by the test.
	void MaybeAutoDelete() override {}
};

bool near(const Point3& a, const Point3& b, float tolerance = 1e-4f) { return (a - b).Length() <= tolerance; }

class TargetTest : public testing::Test
{
protected:
	void SetUp() override
	{
		state().reset();
		state().time = 160;
	}
	void TearDown() override
	{
		// The targets made and not deleted.
		INode* root = GetCOREInterface()->GetRootNode();
		while(root->NumberOfChildren() > 0)
			GetCOREInterface()->DeleteNode(root->GetChildNode(0));
	}
};

} // namespace

// Switching the target on gives every node of the object (directly or through a derived object)
// a ".Target" node at the distance along its -Z, marked a target, with the rounded wire colour;
// the nodes stay where they are. A second switch skips targeted nodes. Switching off answers the
// distance and deletes one target per call; with none left the answer is 1.
TEST_F(TargetTest, TargetsAreMadeAlongMinusZAndRemoved)
{
	CameraObject camera;
	INode a, b;
	a.SetName("Camera01");
	b.SetName("Camera02");
	a.SetObjectRef(&camera);
	IDerivedObject* derived = CreateDerivedObject(&camera);
	b.SetObjectRef(derived);
	// a looks along world +Y (its -Z), b along world -Z.
	a.SetNodeTM(0, Matrix3(Point3(1.f, 0.f, 0.f), Point3(0.f, 0.f, 1.f), Point3(0.f, -1.f, 0.f), Point3(1.f, 2.f, 3.f)));
	b.SetNodeTM(0, Matrix3(Point3(1.f, 0.f, 0.f), Point3(0.f, 1.f, 0.f), Point3(0.f, 0.f, 1.f), Point3(-5.f, 0.f, 0.f)));
	EXPECT_EQ(findReferencingNode(&camera), &a);
	EXPECT_EQ(findReferencingNode(derived), &b);

	INode* root = GetCOREInterface()->GetRootNode();
	createTargetNodes(&camera, Color(0.5f, 0.25f, 1.f), 10.f);
	ASSERT_EQ(root->NumberOfChildren(), 2);
	struct Expected
	{
		INode* node;
		Point3 position;
		Point3 target;
	};
	const Expected expected[] = { { &a, Point3(1.f, 2.f, 3.f), Point3(1.f, 12.f, 3.f) }, { &b, Point3(-5.f, 0.f, 0.f), Point3(-5.f, 0.f, -10.f) } };
	for(const Expected& e : expected)
	{
		SCOPED_TRACE(e.node->GetName());
		INode* target = e.node->GetTarget();
		ASSERT_NE(target, nullptr);
		EXPECT_EQ(target->GetName(), std::string(e.node->GetName()) + ".Target");
		EXPECT_TRUE(target->IsTarget());
		EXPECT_EQ(target->GetWireColor(), 128u | (64u << 8) | (255u << 16));
		EXPECT_TRUE(near(target->GetNodeTM(160).GetTrans(), e.target));
		const Matrix3 tm = e.node->GetNodeTM(160);
		EXPECT_TRUE(near(tm.GetTrans(), e.position));
		// Still looking the same way: -Z towards the target.
		EXPECT_TRUE(near(-tm.GetRow(2), (e.target - e.position).Normalize()));
	}

	createTargetNodes(&camera, Color(0.f, 0.f, 0.f), 3.f);
	EXPECT_EQ(root->NumberOfChildren(), 2);

	EXPECT_NEAR(removeTargetNode(&camera), 10.f, 1e-4f);
	EXPECT_EQ(root->NumberOfChildren(), 1);
	EXPECT_EQ(a.GetTarget(), nullptr);
	EXPECT_TRUE(near(a.GetNodeTM(160).GetTrans(), Point3(1.f, 2.f, 3.f)));
	EXPECT_TRUE(near(a.GetNodeTM(160).GetRow(2), Point3(0.f, -1.f, 0.f)));
	EXPECT_NE(b.GetTarget(), nullptr);
	EXPECT_NEAR(removeTargetNode(&camera), 10.f, 1e-4f);
	EXPECT_EQ(root->NumberOfChildren(), 0);
	EXPECT_EQ(removeTargetNode(&camera), 1.f);
	EXPECT_EQ(removeTargetNode(nullptr), 1.f);
	b.SetObjectRef(nullptr);
	a.SetObjectRef(nullptr);
}

// The node-mesh export writes the node's conversion; no node, no path or an object that does not
// convert write nothing and answer false; a path that cannot be written raises the host's script
// error with the SDK's message.
TEST_F(TargetTest, NodeMeshExportWritesTheNodesMesh)
{
	TestUtils::TempDir tmp{ "veltramax_node_mesh" };
	VM_Plugin_Instance env;
	INode node;
	node.SetName("Box01");
	PolyObject* box = new PolyObject();
	for(int i = 0; i < 8; ++i)
		box->mm.NewVert(Point3((i & 1) ? 1.f : -1.f, (i & 2) ? 1.f : -1.f, (i & 4) ? 1.f : -1.f));
	const int quads[6][4] = { { 0, 2, 3, 1 }, { 4, 5, 7, 6 }, { 0, 1, 5, 4 }, { 2, 6, 7, 3 }, { 0, 4, 6, 2 }, { 1, 3, 7, 5 } };
	for(int f = 0; f < 6; ++f)
		box->mm.NewFace(4, quads[f], 1u << f, 0);
	node.SetObjectRef(box);

	const std::string path = tmp.file("box.vlmesh");
	ASSERT_TRUE(env.exportNodeMesh(&node, path));
	Veltra::Mesh written;
	Veltra::Mesh::readFromFile(path, written);
	Scene scene;
	scene.setTime(GetCOREInterface()->GetTime());
	Veltra::MeshRef expected = scene.makeNodeMesh(&node);
	ASSERT_FALSE(expected.isNull());
	EXPECT_EQ(written.triangles.size(), 12u);
	EXPECT_TRUE(written.vert_positions == expected->vert_positions);
	EXPECT_TRUE(written.vert_normals == expected->vert_normals);
	EXPECT_TRUE(written.uv_pairs == expected->uv_pairs);

	const std::string other = tmp.file("other.vlmesh");
	INode empty;
	CameraObject camera;
	INode camera_node;
	camera_node.SetObjectRef(&camera);
	EXPECT_FALSE(env.exportNodeMesh(nullptr, other));
	EXPECT_FALSE(env.exportNodeMesh(&node, MSTR()));
	EXPECT_FALSE(env.exportNodeMesh(&empty, other));
	EXPECT_FALSE(env.exportNodeMesh(&camera_node, other));
	EXPECT_FALSE(std::filesystem::exists(other));

	const std::string unwritable = tmp.file("missing/dir/box.vlmesh");
	try
	{
		env.exportNodeMesh(&node, unwritable);
		ADD_FAILURE() << "no script error";
	}
	catch(const MAXException& e)
	{
		EXPECT_EQ(e.message.str().rfind("Failed to open file '", 0), 0u) << e.message.str();
		EXPECT_NE(e.message.str().find(unwritable), std::string::npos) << e.message.str();
	}
	camera_node.SetObjectRef(nullptr);
}
