/*
 * Loads shared libraries into a list that owns their handles and closes them on clear or
 * destruction; the interface hands out one process-wide list.
 */
#include "exporters/max/fakehost/Modules.h"

#include "exporters/max/fakehost/Core.h"

#include <dlfcn.h>

namespace MaxSDK
{

DllDir::~DllDir()
{
	clear();
}

bool DllDir::load(const std::string& path, const std::string& name)
{
	// Given a bare name, dlopen would search the library paths instead.
	if(path.empty() || path[0] != '/')
		return false;
	void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
	if(!handle)
		return false;
	// With no name given, "/a/b.so" is listed as "b.so".
	entries.emplace_back(name.empty() ? path.substr(path.find_last_of('/') + 1) : name, handle);
	return true;
}

void DllDir::clear()
{
	for(DllDesc& d : entries)
		if(d.GetHandle())
			::dlclose(d.GetHandle());
	entries.clear();
}

DllDir& hostModules()
{
	static DllDir modules;
	return modules;
}

DllDir& Interface::GetDllDir()
{
	return hostModules();
}

} // namespace MaxSDK
