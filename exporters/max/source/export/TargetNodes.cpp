/*
 * Finds the scene nodes that use an object by walking up its dependents, then gives such nodes
 * look-at targets or takes one away. The walk is a mutual recursion: a dependent that is not
 * itself a node is searched through its own dependents until a node turns up. Both editing
 * functions work at the host's current time and keep one order: save the node's matrix, swap the
 * controller, write the matrix back.
 */
#include "exporters/max/source/export/TargetNodes.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/Objects.h"

#include <algorithm>
#include <cmath>

namespace VeltraMax
{

namespace
{

MaxSDK::INode* asNode(MaxSDK::ReferenceMaker* maker)
{
	return maker && maker->SuperClassID() == MaxSDK::BASENODE_CLASS_ID ? dynamic_cast<MaxSDK::INode*>(maker) : nullptr;
}

// The node a dependent is, or leads to.
MaxSDK::INode* nodeOf(MaxSDK::ReferenceMaker* dependent)
{
	if(MaxSDK::INode* node = asNode(dependent))
		return node;
	MaxSDK::ReferenceTarget* target = dynamic_cast<MaxSDK::ReferenceTarget*>(dependent);
	// A derived object around a camera is no node, so the search goes on from it; a dependent that
	// is not a ReferenceTarget ends this branch with null.
	return target ? findReferencingNode(target) : nullptr;
}

// 0x00BBGGRR from a colour of channels 0 to 1 (rounded, each clamped to its byte).
MaxSDK::DWORD wireColour(const MaxSDK::Color& c)
{
	// 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.5, cut to 255.
	auto channel = [](float v) { return (MaxSDK::DWORD)std::clamp((int)(v * 255.f + 0.5f), 0, 255); };
	return channel(c.r) | (channel(c.g) << 8) | (channel(c.b) << 16);
}

} // namespace

MaxSDK::INode* findReferencingNode(MaxSDK::ReferenceTarget* target)
{
	MaxSDK::DependentIterator dependents(target);
	while(MaxSDK::ReferenceMaker* dependent = dependents.Next())
		if(MaxSDK::INode* node = nodeOf(dependent))
			return node;
	return nullptr;
}

void createTargetNodes(MaxSDK::ReferenceTarget* object, const MaxSDK::Color& colour, float distance)
{
	if(!object)
		return;
	MaxSDK::Interface* ip = MaxSDK::GetCOREInterface();
	const MaxSDK::TimeValue t = ip->GetTime();
	MaxSDK::DependentIterator dependents(object);
	while(MaxSDK::ReferenceMaker* dependent = dependents.Next())
	{
		MaxSDK::INode* node = nodeOf(dependent);
		// A node reached through two dependents gets its target on the first pass and is skipped
		// on the second.
		if(!node || node->GetTarget())
			continue;
		const MaxSDK::Matrix3 m = node->GetNodeTM(t);
		MaxSDK::Matrix3 p = m;
		// The offset applies in the node's own axes: an unrotated node at (-5, 0, 0) with distance
		// 10 puts the target at (-5, 0, -10).
		p.PreTranslate(MaxSDK::Point3(0.f, 0.f, -distance));

		MaxSDK::Object* target_object =
			static_cast<MaxSDK::Object*>(ip->CreateInstance(MaxSDK::GEOMOBJECT_CLASS_ID, MaxSDK::targetObjectClassID));
		MaxSDK::INode* target = ip->CreateObjectNode(target_object);
		target->SetName((MaxSDK::MSTR(node->GetName()) + MaxSDK::MSTR(".Target")).data());

		MaxSDK::Control* look_at = MaxSDK::CreateLookatControl();
		target->SetNodeTM(t, p);
		look_at->SetTarget(target);
		// The old controller is copied while the node still holds it; the next line replaces it.
		look_at->Copy(node->GetTMController());
		node->SetTMController(look_at);

		target->SetIsTarget(MaxSDK::TRUE);
		target->SetWireColor(wireColour(colour));
		node->SetNodeTM(t, m);
	}
}

float removeTargetNode(MaxSDK::ReferenceTarget* object)
{
	if(!object)
		return 1.f;
	MaxSDK::INode* node = nullptr;
	MaxSDK::DependentIterator dependents(object);
	while(MaxSDK::ReferenceMaker* dependent = dependents.Next())
	{
		MaxSDK::INode* candidate = nodeOf(dependent);
		if(candidate && candidate->GetTarget())
		{
			node = candidate;
			break;
		}
	}
	if(!node)
		return 1.f;
	MaxSDK::Interface* ip = MaxSDK::GetCOREInterface();
	const MaxSDK::TimeValue t = ip->GetTime();
	const MaxSDK::Matrix3 m = node->GetNodeTM(t);
	// Position and distance are read before the deletion, while the target still exists.
	const MaxSDK::Point3 d = node->GetTarget()->GetNodeTM(t).GetTrans() - m.GetTrans();
	ip->DeleteNode(node->GetTarget(), MaxSDK::TRUE, MaxSDK::FALSE);

	MaxSDK::Control* control = MaxSDK::NewDefaultMatrix3Controller();
	control->Copy(node->GetTMController());
	node->SetTMController(control);
	node->SetNodeTM(t, m);
	return d.Length();
}

} // namespace VeltraMax
