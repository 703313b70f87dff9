#pragma once

// Target nodes of the plug-in's camera and light objects: a node of the object looks at a target
// node through a look-at controller while the object's target option is on.

#include "exporters/max/fakehost/Node.h"

namespace VeltraMax
{

// The first node that references target, directly or through the targets that reference it
// (depth first, in the host's order of dependents); null when there is none.
MaxSDK::INode* findReferencingNode(MaxSDK::ReferenceTarget* target);

// Gives every node of the object that has no target yet a target node named after it with
// ".Target", at distance along the node's -Z, which the node then looks at; the node stays where
// it is and the target takes the colour as its wire colour.
void createTargetNodes(MaxSDK::ReferenceTarget* object, const MaxSDK::Color& colour, float distance);

// Deletes the target of the object's first node that has one, giving the node a default
// controller again without moving it; the answer is the distance the target had, 1 when no node
// has a target.
float removeTargetNode(MaxSDK::ReferenceTarget* object);

} // namespace VeltraMax
