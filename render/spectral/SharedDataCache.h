#pragma once

#include "core/ThreadSafeRefCounted.h"

#include <memory>
#include <string>
#include <unordered_map>

class AllowedPathRoots;
class ComplexIOR;
class TextureServer;

// Loaded data that does not depend on a render: textures, nk tables, IES profiles and other
// keyed data files. One per data directory, shared by the SDK data manager, the render driver
// and every scene load, so that re-renders and reloads read nothing again. The count is atomic:
// the driver's thread drops its reference when it ends, while the host may drop its own.
class SharedDataCache : public ThreadSafeRefCounted
{
public:
	explicit SharedDataCache(const std::string& data_dir);
	// Deletes the keyed maps' records, then the texture server, then the nk cache.
	~SharedDataCache();

	SharedDataCache(const SharedDataCache&) = delete;
	SharedDataCache& operator=(const SharedDataCache&) = delete;

	// For scenes from outside: the texture server and the nk cache read only inside these
	// directories (typically the scene's and the data directory). Empty: no restriction.
	void setAllowedRoots(const AllowedPathRoots& roots);

	// Key -> owned record. The record types belong to the subsystems that fill the maps; each
	// record is deleted by its own type's destructor with the map.
	typedef std::unordered_map<std::string, std::shared_ptr<void>> RecordMap;

	RecordMap ies_profiles; // path -> parsed IES light profile
	RecordMap keyed_data_a;
	RecordMap keyed_data_b;
	std::unique_ptr<TextureServer> texture_server; // canonical-path keys
	std::unique_ptr<ComplexIOR> complex_ior;       // files relative to the data directory
};
