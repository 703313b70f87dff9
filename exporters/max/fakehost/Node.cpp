/*
 * Maintains the node tree, each node's four reference slots and its transforms, plus node lists
 * keyed by handle. Parent and child links are plain pointers that attaching and destruction keep
 * in step on both sides, while the reference slots are filled in SetReference. A list looks its
 * node up by handle at each access and holds no node pointers.
 */
#include "exporters/max/fakehost/Node.h"

#include "exporters/max/fakehost/CustAttribs.h"
#include "exporters/max/fakehost/Objects.h"

#include <algorithm>

namespace MaxSDK
{

INode::INode() {}

INode::~INode()
{
	for(INode* c : children)
	{
		// Clearing the link first keeps the child's destructor from erasing itself from the vector
		// this loop is walking.
		c->parent = nullptr;
		delete c;
	}
	children.clear();
	if(parent)
	{
		auto& siblings = parent->children;
		siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
	}
	DeleteAllRefs();
}

void INode::SetReference(int i, RefTargetHandle t)
{
	// The casts leave a slot null when the target is null or of another type.
	if(i == 0)
		material = dynamic_cast<Mtl*>(t);
	else if(i == 1)
		object = dynamic_cast<Object*>(t);
	else if(i == 2)
		controller = dynamic_cast<Control*>(t);
	else if(i == 3)
		attributes = dynamic_cast<ICustAttribContainer*>(t);
}

void INode::AllocCustAttribContainer()
{
	if(!attributes)
		ReplaceReference(3, new ICustAttribContainer());
}

RefTargetHandle INode::GetReference(int i)
{
	if(i == 0)
		return material;
	if(i == 1)
		return object;
	if(i == 2)
		return controller;
	if(i == 3)
		return attributes;
	return nullptr;
}

void INode::AttachChild(INode* child)
{
	if(!child || child == this)
		return;
	if(child->parent)
	{
		auto& siblings = child->parent->children;
		siblings.erase(std::remove(siblings.begin(), siblings.end(), child), siblings.end());
	}
	child->parent = this;
	children.push_back(child);
}

INode* INode::CreateChild(const MCHAR* n)
{
	INode* c = new INode();
	c->SetName(n);
	AttachChild(c);
	return c;
}

Matrix3 INode::GetNodeTM(TimeValue t, Interval* valid) const
{
	// Narrows the caller's interval instead of replacing it, so validity can be gathered over
	// several calls.
	if(valid)
		*valid &= controller ? controller->Validity(t) : FOREVER;
	return controller ? controller->GetValue(t) : nodeTM;
}

void INode::SetNodeTM(TimeValue t, const Matrix3& tm)
{
	if(controller)
		controller->SetValue(t, tm);
	else
		nodeTM = tm;
}

Matrix3 INode::GetObjectTM(TimeValue t, Interval* valid) const
{
	// The left factor applies first: with an offset scaling by 2 and a node translation of (1, 2,
	// 3), the point (1, 1, 1) becomes (2, 2, 2), then (3, 4, 5).
	return objectOffset * GetNodeTM(t, valid);
}

INode* ExclList::operator[](int i) const
{
	if(i < 0 || i >= (int)handles.size())
		return nullptr;
	// The handle of a deleted node finds nothing, so its entry reads as null but still counts
	// until it is removed.
	return dynamic_cast<INode*>(Animatable::GetAnimByHandle(handles[i]));
}

int ExclList::FindNode(INode* node) const
{
	if(!node)
		return -1;
	const auto it = std::find(handles.begin(), handles.end(), node->GetHandle());
	return it == handles.end() ? -1 : (int)(it - handles.begin());
}

int ExclList::AddNode(INode* node)
{
	if(!node)
		return -1;
	const int at = FindNode(node);
	if(at >= 0)
		return at;
	handles.push_back(node->GetHandle());
	return (int)handles.size() - 1;
}

void ExclList::RemoveNode(int i)
{
	if(i >= 0 && i < (int)handles.size())
		handles.erase(handles.begin() + i);
}

} // namespace MaxSDK
