// The plug-in module's entry routine and its five exported library functions.

#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/plugin/LibEntry.h"
#include "exporters/max/source/plugin/VeltraMax_Interface.h"

#include <dlfcn.h>

#define VM_EXPORT extern "C" __attribute__((visibility("default")))

VM_EXPORT const MaxSDK::MCHAR* LibDescription() { return VeltraMax::libDescription(); }
VM_EXPORT int LibNumberClasses() { return VeltraMax::libNumberClasses(); }
VM_EXPORT MaxSDK::ClassDesc* LibClassDesc(int i) { return VeltraMax::libClassDesc(i); }
VM_EXPORT MaxSDK::ULONG LibVersion() { return VeltraMax::libVersion(); }
VM_EXPORT int LibInitialize() { return VeltraMax::libInitialize(); }

namespace
{

// The script interface is a static object of the plug-in's code that registers itself when the
// library is loaded: kept in the module by this reference.
__attribute__((used)) VeltraMax::VeltraMax_Interface* const scriptInterface = &VeltraMax::veltraMaxInterface;

// Runs when the library is attached to the process: stores its module handle (its base address).
__attribute__((constructor)) void attachLibrary()
{
	Dl_info info;
	if(::dladdr((void*)&LibClassDesc, &info))
		VeltraMax::hInstance = info.dli_fbase;
}

} // namespace
