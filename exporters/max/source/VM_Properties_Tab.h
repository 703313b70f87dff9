#pragma once

#include "exporters/max/fakehost/Core.h"

namespace VeltraMax
{

// The plug-in's page in the host's object-properties dialog, registered by LibInitialize.
class VM_Properties_Tab : public MaxSDK::ITabDialogPluginTab
{
};

extern VM_Properties_Tab propertiesTab;

} // namespace VeltraMax
