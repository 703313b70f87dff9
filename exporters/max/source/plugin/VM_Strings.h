#pragma once

// The plug-in's string resources that its automatic rollouts and parameter names use: rollout
// titles and the local names of block parameters, by resource id.

#include "exporters/max/fakehost/MaxTypes.h"

namespace VeltraMax
{

// The text of string resource id, or "" for an id without one.
const MaxSDK::MCHAR* GetString(int id);
// The string id of the label of the parameter of that internal name in the block of the class
// of that registry index; 0 when it has none.
int parameterLabelId(int classIndex, const MaxSDK::MCHAR* name);

} // namespace VeltraMax
