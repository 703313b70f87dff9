// The stand-in's objects: evaluation through derived objects, conversion between triangle and
// polygon objects, dependents, node creation and deletion, look-at controllers.

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/Node.h"
#include "exporters/max/fakehost/Objects.h"

#include <gtest/gtest.h>

using namespace MaxSDK;

namespace
{

class CountedPoly : public PolyObject
{
public:
	CountedPoly() { ++alive; }
	~CountedPoly() override { --alive; }
	static int alive;
};
int CountedPoly::alive = 0;

} // namespace

// A node evaluates to the object below its modifiers, valid where every level is; the polygon
// object converts to a new triangle object, the triangle object only to itself; deleting the
// node frees what it alone referenced.
TEST(Objects, NodesEvaluateThroughTheirStack)
{
	CountedPoly* poly = new CountedPoly();
	const int quad[4] = { poly->mm.NewVert(Point3(0.f, 0.f, 0.f)), poly->mm.NewVert(Point3(1.f, 0.f, 0.f)), poly->mm.NewVert(Point3(1.f, 1.f, 0.f)),
		poly->mm.NewVert(Point3(0.f, 1.f, 0.f)) };
	poly->mm.NewFace(4, quad, 1, 3);
	poly->validity = Interval(0, 100);
	IDerivedObject* derived = CreateDerivedObject(poly);
	derived->validity = Interval(50, 200);
	Modifier* top = new Modifier();
	Modifier* bottom = new Modifier();
	derived->AddModifier(top);
	derived->AddModifier(bottom);
	EXPECT_EQ(derived->GetModifier(0), top);
	EXPECT_EQ(derived->GetModifier(1), bottom);
	INode* node = new INode();
	node->SetObjectRef(derived);

	EXPECT_EQ(node->GetObjectRef(), derived);
	EXPECT_EQ(node->EvalWorldState(0, TRUE).obj, poly);
	EXPECT_TRUE(derived->ObjectValidity(0) == Interval(50, 100));
	EXPECT_TRUE(derived->CanConvertToType(triObjectClassID));
	Object* converted = poly->ConvertToType(0, triObjectClassID);
	TriObject* tri = dynamic_cast<TriObject*>(converted);
	ASSERT_NE(tri, nullptr);
	EXPECT_NE(converted, poly);
	EXPECT_EQ(tri->GetMesh().getNumFaces(), 2);
	EXPECT_EQ(tri->GetMesh().faces[0].getMatID(), 3);
	EXPECT_EQ(tri->ConvertToType(0, triObjectClassID), tri);
	EXPECT_FALSE(tri->CanConvertToType(polyObjectClassID));
	converted->DeleteThis();

	DependentIterator dependents(poly);
	EXPECT_EQ(dependents.Next(), derived);
	EXPECT_EQ(dependents.Next(), nullptr);

	delete node;
	EXPECT_EQ(CountedPoly::alive, 0);
}

// A look-at controller turns its node's -Z to the target; deleting the target node leaves the
// controller without a target; created nodes are children of the scene's root.
TEST(Objects, LookAtFollowsItsTargetUntilItIsDeleted)
{
	Interface* ip = GetCOREInterface();
	INode* target = ip->CreateObjectNode(static_cast<Object*>(ip->CreateInstance(GEOMOBJECT_CLASS_ID, targetObjectClassID)));
	ASSERT_NE(target, nullptr);
	EXPECT_EQ(target->GetParentNode(), ip->GetRootNode());
	target->SetNodeTM(0, Matrix3(Point3(1.f, 0.f, 0.f), Point3(0.f, 1.f, 0.f), Point3(0.f, 0.f, 1.f), Point3(10.f, 0.f, 0.f)));

	INode node;
	Control* look_at = CreateLookatControl();
	look_at->SetTarget(target);
	node.SetTMController(look_at);
	node.SetNodeTM(0, Matrix3());
	EXPECT_EQ(node.GetTarget(), target);
	const Matrix3 tm = node.GetNodeTM(0);
	EXPECT_NEAR(tm.GetRow(2).x, -1.f, 1e-6f);

	ip->DeleteNode(target);
	EXPECT_EQ(node.GetTarget(), nullptr);
	EXPECT_EQ(ip->GetRootNode()->NumberOfChildren(), 0);
	EXPECT_TRUE(node.GetNodeTM(0) == Matrix3());
}
