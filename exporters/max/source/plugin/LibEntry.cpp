/*
 * Answers the host's library queries from the class registry and, at initialisation, sets up the
 * plug-in instance, the render sessions and the object-properties tab.
 */
#include "exporters/max/source/plugin/LibEntry.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/PluginLibrary.h"
#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/sessions/VM_Main_Session.h"
#include "exporters/max/source/plugin/VM_Plugin_Instance.h"
#include "exporters/max/source/objects/VM_Properties_Tab.h"

namespace VeltraMax
{

const MaxSDK::MCHAR* libDescription()
{
	return "Veltra Renderer for 3ds Max 0.7.4 using SDK 4.2.21 (Brusk Technologies Ltd.)";
}

int libNumberClasses() { return NUM_CLASSES; }
// Valid for 0 to 19; index 20 gives null.
MaxSDK::ClassDesc* libClassDesc(int i) { return classDescriptor(i); }
MaxSDK::ULONG libVersion() { return MaxSDK::VERSION_3DSMAX; }

int libInitialize()
{
	rendererPluginInstance = VM_Plugin_Instance::instance();
	// The sessions, the material session with its preview scene, exist from here on.
	makeRenderSessions();
	auto* tabs = static_cast<MaxSDK::ITabDialogManager*>(MaxSDK::GetCOREInterface()->GetInterface(MaxSDK::TAB_DIALOG_MANAGER_INTERFACE_ID));
	// A null tab manager short-circuits to 0, as does a refused registration; the instance and
	// sessions made above are not undone here.
	return tabs && tabs->RegisterTab(MaxSDK::TAB_DIALOG_OBJECT_PROPERTIES_ID, &propertiesTab) ? 1 : 0;
}

} // namespace VeltraMax
