#pragma once

// The stand-in host's scene savers: plug-ins that write a document in a format of their own,
// offered by name in the host's export menu. An export allocates the saver's node data, runs its
// initialisation, saves with the filter flags and frees it; the result is the host's file error.

#include "exporters/cveltra/fakehost/Host.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fakehost
{

// Host file errors.
enum FileError : int32_t
{
	FILEERROR_NONE = 0,
	FILEERROR_OPEN = -1,
	FILEERROR_CLOSE = -2,
	FILEERROR_READ = -3,
	FILEERROR_WRITE = -4,
	FILEERROR_INVALID = -6,
	FILEERROR_OUTOFMEMORY = -7,
	FILEERROR_USERBREAK = -8,
	FILEERROR_UNKNOWN_VALUE = -100 // the export menu holds no such format
};

// What a scene export is asked to save (the filter flags).
constexpr int32_t SCENEFILTER_OBJECTS = 1;
constexpr int32_t SCENEFILTER_MATERIALS = 2;

// A scene saver's node data: its node operations (each succeeds by default) and the save.
class SceneSaverData
{
public:
	virtual ~SceneSaverData() = default;
	virtual bool init() { return true; }
	virtual bool read() { return true; }
	virtual bool write() { return true; }
	virtual bool copyTo(SceneSaverData&) { return true; }
	virtual bool message(int32_t, void*) { return true; }
	virtual int32_t save(const std::string& file_name, Document& document, int32_t filter_flags) = 0;
};

// Registers a scene saver (kind KIND_SCENE_SAVER, its name the export menu's entry, its suffix
// the file suffix) with the function that allocates its node data. False when the host refuses.
bool registerSceneSaver(const Registration& registration, SceneSaverData* (*alloc)());

// The export menu: the names of the registered savers, in order of registration.
std::vector<std::string> exportFormats();
// Exports the document with the saver of that name to the file; the saver's file error
// (FILEERROR_UNKNOWN_VALUE when there is no such saver, FILEERROR_OUTOFMEMORY when its node
// data cannot be made or initialised).
int32_t exportDocument(Document& document, const std::string& format, const std::string& file_name, int32_t filter_flags);

} // namespace fakehost
