#pragma once

// The library functions the host calls (exported by the plug-in module, programs/PluginMain.cpp).

#include "exporters/max/fakehost/ParamBlock.h"

namespace VeltraMax
{

const MaxSDK::MCHAR* libDescription();
int libNumberClasses();
MaxSDK::ClassDesc* libClassDesc(int i);
MaxSDK::ULONG libVersion();
// Makes the plug-in environment, keeps the renderer's pointer to it and registers the
// object-properties tab: false when the host refuses the tab.
int libInitialize();

} // namespace VeltraMax
