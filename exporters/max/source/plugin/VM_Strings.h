#pragma once

// The plug-in's string resources that its automatic rollouts and parameter names use: rollout
// titles and the local names of block parameters, by resource id.

#include "exporters/max/fakehost/MaxTypes.h"

namespace VeltraMax
{

// The text of string resource id, or "" for an id without one.
const MaxSDK::MCHAR* GetString(int id);

} // namespace VeltraMax
