/*
 * Keeps an allocator table keyed by plug-in id beside the host's registration list, and runs
 * exports through both. A saver can be listed and used only when its registration and its
 * allocator are both present. Exporting takes the first match by name, makes a fresh saver,
 * initialises it and then saves.
 */
#include "exporters/cveltra/fakehost/SceneSavers.h"

#include <map>

namespace fakehost
{

namespace
{

std::map<int32_t, SceneSaverData* (*)()>& saverAllocators()
{
	static std::map<int32_t, SceneSaverData* (*)()> allocators;
	return allocators;
}

} // namespace

bool registerSceneSaver(const Registration& registration, SceneSaverData* (*alloc)())
{
	// The kind and allocator tests come first, so a call that fails them never reaches
	// registerPlugin.
	if(registration.kind != KIND_SCENE_SAVER || !alloc || !registerPlugin(registration))
		return false;
	saverAllocators()[registration.id] = alloc;
	return true;
}

std::vector<std::string> exportFormats()
{
	std::vector<std::string> names;
	for(const Registration& r : state().registrations)
		if(r.kind == KIND_SCENE_SAVER && saverAllocators().count(r.id))
			names.push_back(r.name);
	return names;
}

int32_t exportDocument(Document& document, const std::string& format, const std::string& file_name, int32_t filter_flags)
{
	for(const Registration& r : state().registrations)
	{
		if(r.kind != KIND_SCENE_SAVER || r.name != format)
			continue;
		auto it = saverAllocators().find(r.id);
		// A registration without an allocator is passed over, so a later one of the same name can
		// still serve.
		if(it == saverAllocators().end())
			continue;
		std::unique_ptr<SceneSaverData> saver(it->second());
		if(!saver || !saver->init())
			return FILEERROR_OUTOFMEMORY;
		return saver->save(file_name, document, filter_flags);
	}
	return FILEERROR_UNKNOWN_VALUE;
}

} // namespace fakehost
