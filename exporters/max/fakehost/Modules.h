#pragma once

// The host's list of loaded plug-in modules: each entry the module's file name and its handle.
// The stand-in loads a module into the list by absolute path (a test or the runner chooses
// which), and unloads them all when the list is cleared.

#include "exporters/max/fakehost/MaxTypes.h"

#include <string>
#include <vector>

namespace MaxSDK
{

class DllDesc
{
public:
	DllDesc(const std::string& file, void* handle) : fileName(file), handle(handle) {}
	const MCHAR* GetFileName() const { return fileName.c_str(); }
	// The module's handle, as the platform's loader gave it (null: not loaded).
	void* GetHandle() const { return handle; }

private:
	std::string fileName;
	void* handle;
};

class DllDir
{
public:
	~DllDir();
	int Count() const { return (int)entries.size(); }
	DllDesc& operator[](int i) { return entries[i]; }

	// Loads the module at the absolute path into the list under the file name it has, or the
	// name given; false (and no entry) when it does not load.
	bool load(const std::string& path, const std::string& name = std::string());
	// An entry without a module.
	void addUnloaded(const std::string& name) { entries.emplace_back(name, nullptr); }
	void clear();

private:
	std::vector<DllDesc> entries;
};

// The host's module list (what Interface::GetDllDir answers).
DllDir& hostModules();

} // namespace MaxSDK
