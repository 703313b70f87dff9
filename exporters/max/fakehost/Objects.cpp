/*
 * Implements object evaluation and conversion, modifier stacks, look-at transforms and the scene
 * behind the interface. A node's evaluation asks its object, and a derived object hands evaluation
 * and conversion to the object below it, so its modifiers take no part in the result. Scene nodes
 * hang under a single root made on first use and held until program exit.
 */
#include "exporters/max/fakehost/Objects.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/Node.h"

#include <memory>

namespace MaxSDK
{

Object* PolyObject::ConvertToType(TimeValue t, Class_ID obtype)
{
	if(obtype == polyObjectClassID)
		return this;
	if(obtype != triObjectClassID)
		return nullptr;
	// This result is new and the caller's to delete, while the polygon case above returns the
	// object itself, so a caller must compare pointers before deleting.
	TriObject* tri = CreateNewTriObject();
	mm.OutToTri(tri->mesh);
	tri->validity = validity;
	return tri;
}

TriObject* CreateNewTriObject() { return new TriObject(); }

IDerivedObject::~IDerivedObject() { DeleteAllRefs(); }

ObjectState IDerivedObject::Eval(TimeValue t) { return object ? object->Eval(t) : ObjectState(); }

Interval IDerivedObject::ObjectValidity(TimeValue t)
{
	// The result is the overlap of this object's own validity and that of the object below.
	Interval v = validity;
	if(object)
		v &= object->ObjectValidity(t);
	return v;
}

int IDerivedObject::CanConvertToType(Class_ID obtype) { return object ? object->CanConvertToType(obtype) : 0; }

Object* IDerivedObject::ConvertToType(TimeValue t, Class_ID obtype) { return object ? object->ConvertToType(t, obtype) : nullptr; }

void IDerivedObject::AddModifier(Modifier* m)
{
	if(!m)
		return;
	// The empty slot has to exist first, because SetReference ignores indices beyond the stack.
	// With two modifiers present the size becomes 3, so the new one is reference 3 and modifier
	// index 2.
	modifiers.push_back(nullptr);
	ReplaceReference((int)modifiers.size(), m);
}

RefTargetHandle IDerivedObject::GetReference(int i)
{
	if(i == 0)
		return object;
	return GetModifier(i - 1);
}

void IDerivedObject::SetReference(int i, RefTargetHandle t)
{
	if(i == 0)
		object = dynamic_cast<Object*>(t);
	else if(i >= 1 && i <= (int)modifiers.size())
		modifiers[i - 1] = dynamic_cast<Modifier*>(t);
}

IDerivedObject* CreateDerivedObject(Object* base)
{
	IDerivedObject* derived = new IDerivedObject();
	derived->ReferenceObject(base);
	return derived;
}

void Control::Copy(Control* from)
{
	// Only the value at time 0 is taken over, so an animated source becomes constant.
	if(from)
		tm = from->GetValue(0);
}

LookAtControl::~LookAtControl() { DeleteAllRefs(); }

Matrix3 LookAtControl::GetValue(TimeValue t)
{
	if(!lookAt)
		return tm;
	const Point3 position = tm.GetTrans();
	const Point3 back = position - lookAt->GetNodeTM(t).GetTrans();
	// A target at the node's own position gives no direction, so the stored value is used
	// unchanged.
	if(back.Length() == 0.f)
		return tm;
	// The node's -Z points at the target; its X stays horizontal where it can.
	const Point3 z = back.Normalize();
	// World up crossed with z is horizontal, but vanishes when the node looks straight up or down,
	// and world Y then stands in. From (0, 0, 10) towards the origin, z is (0, 0, 1), the first
	// product is zero and the second gives x = (1, 0, 0).
	Point3 x = Point3(0.f, 0.f, 1.f) ^ z;
	if(x.Length() < 1e-6f)
		x = Point3(0.f, 1.f, 0.f) ^ z;
	x = x.Normalize();
	const Point3 y = z ^ x;
	// Only the position survives from the stored value; its rotation and scale are replaced.
	return Matrix3(x, y, z, position);
}

RefTargetHandle LookAtControl::GetReference(int i) { return i == 0 ? lookAt : nullptr; }

void LookAtControl::SetReference(int i, RefTargetHandle t)
{
	if(i == 0)
		lookAt = dynamic_cast<INode*>(t);
}

Control* NewDefaultMatrix3Controller() { return new Control(); }

Control* CreateLookatControl() { return new LookAtControl(); }

DependentIterator::DependentIterator(ReferenceTarget* target)
{
	// The iterator walks its own copy of the list, so dependents added or dropped meanwhile do not
	// change what Next returns.
	if(target)
		dependents = target->Dependents();
}

ReferenceMaker* DependentIterator::Next() { return at < dependents.size() ? dependents[at++] : nullptr; }

void INode::SetObjectRef(Object* o) { ReplaceReference(1, o); }

ObjectState INode::EvalWorldState(TimeValue t, BOOL)
{
	return object ? object->Eval(t) : ObjectState();
}

void INode::SetTMController(Control* c)
{
	// The new controller starts from the node's transform when it has no value of its own yet.
	ReplaceReference(2, c);
}

INode* INode::GetTarget() { return controller ? controller->GetTarget() : nullptr; }

namespace
{

std::unique_ptr<INode>& sceneRoot()
{
	static std::unique_ptr<INode> root;
	if(!root)
		root.reset(new INode());
	return root;
}

} // namespace

INode* Interface::GetRootNode() { return sceneRoot().get(); }

INode* Interface::CreateObjectNode(Object* obj)
{
	INode* node = new INode();
	GetRootNode()->AttachChild(node);
	node->SetObjectRef(obj);
	return node;
}

void Interface::DeleteNode(INode* node, BOOL, BOOL)
{
	// The root belongs to the unique_ptr in sceneRoot, and deleting it here would leave that
	// pointer dangling.
	if(!node || node == GetRootNode())
		return;
	// Those that reference the node (a look-at controller) forget it as it goes.
	delete node;
}

void* Interface::CreateInstance(SClass_ID superID, Class_ID classID)
{
	if(superID == GEOMOBJECT_CLASS_ID && classID == targetObjectClassID)
		return new TargetObject();
	if(superID == GEOMOBJECT_CLASS_ID && classID == triObjectClassID)
		return new TriObject();
	return nullptr;
}

} // namespace MaxSDK
