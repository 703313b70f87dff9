/*
 * Loads a plug-in's shared library and keeps its classes in the host's directory until the object
 * is destroyed. load resolves the exports without calling them, start calls them and registers the
 * classes, and the destructor undoes both.
 */
#include "exporters/max/fakehost/PluginLibrary.h"

#include "exporters/max/fakehost/Core.h"

#include <dlfcn.h>

#include <algorithm>

namespace MaxSDK
{

PluginLibrary::~PluginLibrary()
{
	// The classes leave the directory before dlclose, as descriptors handed out by the library may
	// lie in the memory it unmaps.
	HostState& s = state();
	for(ClassDesc* cd : classes)
	{
		// A current renderer from this library gives way to the scanline renderer.
		if(s.currentRenderer == cd)
			s.currentRenderer = findClass(RENDERER_CLASS_ID, SCANLINE_RENDERER_CLASS_ID);
		s.classes.erase(std::remove(s.classes.begin(), s.classes.end(), cd), s.classes.end());
	}
	if(handle)
		::dlclose(handle);
}

std::unique_ptr<PluginLibrary> PluginLibrary::load(const std::string& path, std::string& error)
{
	// A name without a directory would make the loader search for it.
	if(path.empty() || path[0] != '/')
	{
		error = "Plug-in path is not absolute: '" + path + "'";
		return nullptr;
	}
	::dlerror();
	void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
	if(!handle)
	{
		const char* e = ::dlerror();
		error = e ? e : "unknown error";
		return nullptr;
	}
	std::unique_ptr<PluginLibrary> lib(new PluginLibrary());
	// From here lib owns the handle, so returning on a missing export also closes the library.
	lib->handle = handle;
	struct Export { const char* name; void** target; };
	const Export exports[] = { { "LibDescription", (void**)&lib->libDescription }, { "LibNumberClasses", (void**)&lib->libNumberClasses },
		{ "LibClassDesc", (void**)&lib->libClassDesc }, { "LibVersion", (void**)&lib->libVersion },
		{ "LibInitialize", (void**)&lib->libInitialize } };
	for(const Export& e : exports)
	{
		*e.target = ::dlsym(handle, e.name);
		if(!*e.target)
		{
			error = "'" + path + "' has no export '" + e.name + "'";
			return nullptr;
		}
	}
	return lib;
}

bool PluginLibrary::start()
{
	version = libVersion();
	const MCHAR* text = libDescription();
	description = text ? text : "";
	// The version and description are already stored, so a caller can still read them after a
	// refusal.
	if(version != VERSION_3DSMAX)
		return false;
	initialised = libInitialize() != 0;
	if(!initialised)
		return false;
	numberOfClasses = libNumberClasses();
	for(int i = 0; i < numberOfClasses; ++i)
		classes.push_back(libClassDesc(i));
	pastTheEnd = libClassDesc(numberOfClasses);
	for(ClassDesc* cd : classes)
		registerClass(cd);
	return true;
}

} // namespace MaxSDK
