#pragma once

#include "core/Exception.h"
#include "render/spectral/SharedDataCache.h"

#include <memory>
#include <string>

class IESDatum;

class IESDataExcep : public Veltra::Exception
{
public:
	IESDataExcep(const std::string& s) : Veltra::Exception(s) {}
};

// The parsed IES profiles of a scene, by file path. Over a shared data cache the profiles
// live in its IES map and outlast the scene, so reloads parse nothing again; otherwise this
// object owns them. Used by one thread at a time (the world build).
class IESData
{
public:
	IESData() : profiles(&own_profiles) {}
	explicit IESData(SharedDataCache& cache) : profiles(&cache.ies_profiles) {}

	IESData(const IESData&) = delete;
	IESData& operator=(const IESData&) = delete;

	// The stored profile for path, or the newly parsed one. A parse failure throws
	// IESDataExcep ("IESDatumExcep: " + the parser's message) and stores nothing. The path is
	// opened as given: a loader reading paths from an untrusted scene confines them first.
	std::shared_ptr<const IESDatum> getOrLoad(const std::string& path);

	size_t size() const { return profiles->size(); }

private:
	SharedDataCache::RecordMap own_profiles;
	SharedDataCache::RecordMap* profiles; // path -> IESDatum
};
