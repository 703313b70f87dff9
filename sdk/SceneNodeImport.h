#pragma once

#include "sdk/SceneNode.h"
#include "sdk/VeltraVector.h"

namespace Veltra
{

// Merges nodes read from a file (a material file, say), which carry the file's UIDs, into a
// scene graph, holding the root's mutex throughout: every UID and UID reference of the nodes
// and their descendants is shifted by the root's next UID (unassigned UIDs stay unassigned),
// each node is registered in list order (one change-counter and added-node step per node), and
// the references of the whole graph are bound. The same nodes can be merged from the same file
// any number of times without clashes. A node whose registration throws leaves those before it
// registered.
void importNodesIntoScene(SceneNodeRoot& root, const Vector<SceneNodeRef>& nodes);

} // namespace Veltra
