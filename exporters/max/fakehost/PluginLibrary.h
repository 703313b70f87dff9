#pragma once

// A plug-in library as the stand-in host loads it: by absolute path only, its five exports
// resolved, then called in the host's order (LibVersion, LibDescription, LibInitialize,
// LibNumberClasses, LibClassDesc for each index); the classes it hands out join the host's
// class directory.

#include "exporters/max/fakehost/ParamBlock.h"

#include <memory>
#include <string>
#include <vector>

namespace MaxSDK
{

typedef const MCHAR* (*LibDescriptionFunc)();
typedef int (*LibNumberClassesFunc)();
typedef ClassDesc* (*LibClassDescFunc)(int i);
typedef ULONG (*LibVersionFunc)();
typedef int (*LibInitializeFunc)();

// The host's SDK version: release 22000 (3ds Max 2020), API 55, revision 0.
constexpr ULONG VERSION_3DSMAX = 0x55F03700;

class PluginLibrary
{
public:
	~PluginLibrary(); // takes the classes out of the directory and unloads

	// Null with the reason in error when the path is not absolute, the file does not load or
	// lacks one of the five exports.
	static std::unique_ptr<PluginLibrary> load(const std::string& path, std::string& error);

	// Calls the exports in the host's order and registers the classes. False when the version
	// differs or LibInitialize fails; then no class is registered.
	bool start();

	ULONG version = 0;
	std::string description;
	bool initialised = false;
	int numberOfClasses = 0;
	std::vector<ClassDesc*> classes; // LibClassDesc of 0 to numberOfClasses - 1
	ClassDesc* pastTheEnd = nullptr; // LibClassDesc(numberOfClasses), which should be null

	LibDescriptionFunc libDescription = nullptr;
	LibNumberClassesFunc libNumberClasses = nullptr;
	LibClassDescFunc libClassDesc = nullptr;
	LibVersionFunc libVersion = nullptr;
	LibInitializeFunc libInitialize = nullptr;

private:
	PluginLibrary() = default;
	void* handle = nullptr;
};

} // namespace MaxSDK
