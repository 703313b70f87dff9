// The stand-in host's scene access: nodes, node lists, render parameters and bitmaps.

#include "exporters/max/fakehost/Node.h"
#include "exporters/max/fakehost/Render.h"

#include <gtest/gtest.h>

using namespace MaxSDK;

namespace
{

class TestMtl : public Mtl
{
public:
	RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }
};

} // namespace

// Children move between parents and go with them; the material is a reference that a node
// drops when it goes; transforms compose object offset first.
TEST(HostNodes, TreesMaterialsAndTransforms)
{
	INode* root = new INode();
	INode* a = root->CreateChild("a");
	INode* b = root->CreateChild("b");
	INode* c = a->CreateChild("c");
	EXPECT_TRUE(root->IsRootNode());
	EXPECT_EQ(root->NumberOfChildren(), 2);
	b->AttachChild(c);
	EXPECT_EQ(a->NumberOfChildren(), 0);
	EXPECT_EQ(c->GetParentNode(), b);
	EXPECT_EQ(root->GetChildNode(2), nullptr);

	TestMtl* m = new TestMtl();
	const AnimHandle material = m->GetHandle();
	a->SetMtl(m);
	b->SetMtl(m);
	EXPECT_EQ(a->GetMtl(), m);
	const AnimHandle handle_b = b->GetHandle(), handle_c = c->GetHandle();
	delete b; // and c with it
	EXPECT_EQ(Animatable::GetAnimByHandle(handle_b), nullptr);
	EXPECT_EQ(Animatable::GetAnimByHandle(handle_c), nullptr);
	EXPECT_EQ(root->NumberOfChildren(), 1);
	EXPECT_EQ(Animatable::GetAnimByHandle(material), m); // a still uses it
	a->SetMtl(nullptr);
	EXPECT_EQ(Animatable::GetAnimByHandle(material), nullptr);

	Matrix3 tm;
	tm.SetTrans(Point3(1.f, 2.f, 3.f));
	Matrix3 offset(Point3(2.f, 0.f, 0.f), Point3(0.f, 2.f, 0.f), Point3(0.f, 0.f, 2.f), Point3());
	a->SetNodeTM(0, tm);
	a->SetObjOffset(offset);
	EXPECT_EQ(Point3(1.f, 1.f, 1.f) * a->GetObjectTM(0), Point3(3.f, 4.f, 5.f));
	a->SetWireColor(0x00FF8000);
	EXPECT_EQ(a->GetWireColor(), 0x00FF8000u);
	delete root;
}

// A node list keeps nodes once, by handle: a deleted node reads as null.
TEST(HostNodes, NodeLists)
{
	INode* root = new INode();
	INode* a = root->CreateChild("a");
	INode* b = root->CreateChild("b");
	ExclList list;
	EXPECT_EQ(list.AddNode(a), 0);
	EXPECT_EQ(list.AddNode(b), 1);
	EXPECT_EQ(list.AddNode(a), 0);
	EXPECT_EQ(list.Count(), 2);
	EXPECT_EQ(list.FindNode(b), 1);
	EXPECT_FALSE(list.TestFlag(ExclList::NT_INCLUDE));
	list.SetFlag(ExclList::NT_INCLUDE);
	EXPECT_TRUE(list.TestFlag(ExclList::NT_INCLUDE));
	delete b;
	EXPECT_EQ(list[1], nullptr);
	EXPECT_EQ(list[0], a);
	list.RemoveNode(0);
	EXPECT_EQ(list.FindNode(a), -1);
	delete root;
}

// Render parameters answer their queries; a bitmap keeps the pixels put inside it only.
TEST(HostNodes, RenderParamsAndBitmaps)
{
	RendParams params;
	params.answers = { { RENDER_PARAMS_PREVIEW_QUERY, 1 } };
	EXPECT_EQ(params.Execute(RENDER_PARAMS_PREVIEW_QUERY), 1);
	EXPECT_EQ(params.Execute(7), 0);

	Bitmap bitmap(4, 3);
	const BMM_Color_fl row[2] = { { 1.f, 0.5f, 0.25f, 1.f }, { 0.f, 0.f, 1.f, 0.5f } };
	EXPECT_TRUE(bitmap.PutPixels(2, 2, 2, row));
	EXPECT_FALSE(bitmap.PutPixels(3, 2, 2, row));
	EXPECT_FALSE(bitmap.PutPixels(0, 3, 1, row));
	BMM_Color_fl back[4];
	ASSERT_TRUE(bitmap.GetPixels(0, 2, 4, back));
	EXPECT_EQ(back[0].a, 0.f);
	EXPECT_EQ(back[2].g, 0.5f);
	EXPECT_EQ(back[3].a, 0.5f);
	EXPECT_FALSE(bitmap.GetPixels(-1, 0, 1, back));
}
