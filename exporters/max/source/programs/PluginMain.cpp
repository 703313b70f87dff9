// The plug-in module's entry routine and its five exported library functions.

#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/plugin/LibEntry.h"
#include "exporters/max/source/plugin/VeltraMax_Interface.h"
#include "exporters/max/source/renderer/VM_LogWindow.h"

#include "core/Exception.h"

#include <dlfcn.h>

#include <exception>
#include <string>

#define VM_EXPORT extern "C" __attribute__((visibility("default")))

VM_EXPORT const MaxSDK::MCHAR* LibDescription() { return VeltraMax::libDescription(); }
VM_EXPORT int LibNumberClasses() { return VeltraMax::libNumberClasses(); }
VM_EXPORT MaxSDK::ClassDesc* LibClassDesc(int i) { return VeltraMax::libClassDesc(i); }
VM_EXPORT MaxSDK::ULONG LibVersion() { return VeltraMax::libVersion(); }
// The start makes the plug-in's environment through host calls: whatever fails there is a
// refused start, never an exception in the host.
VM_EXPORT int LibInitialize()
{
	std::string reason;
	try
	{
		return VeltraMax::libInitialize();
	}
	catch(const Veltra::Exception& e)
	{
		reason = e.what();
	}
	catch(const std::exception& e)
	{
		reason = e.what();
	}
	catch(...)
	{
		reason = "a host call failed";
	}
	try
	{
		VeltraMax::VM_LogWindow::print("ERROR: The Veltra plug-in could not start: %s", reason.c_str());
	}
	catch(...)
	{
	}
	return 0;
}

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
