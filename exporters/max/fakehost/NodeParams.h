#pragma once

// Scene-node parameters of a block (TYPE_INODE): held as references, so a deleted node leaves
// its parameter empty. A node-pick button (TYPE_PICKNODEBUTTON) accepts only the nodes whose
// object is of the parameter's super class (p_sclassID; any node when none is given) and shows
// the picked node's name, "None" when empty.

#include "exporters/max/fakehost/Node.h"
#include "exporters/max/fakehost/ParamMaps.h"

namespace MaxSDK
{

// Whether the parameter's pick button would accept node.
bool nodePickAccepts(const ParamDef& def, INode* node);
// The user picks node with the button control_id of map: false (and nothing set) when the
// control is not a pick button or the node is refused; else the parameter holds the node and
// the button shows its name.
bool pickNode(IParamMap2& map, int control_id, INode* node);

} // namespace MaxSDK
