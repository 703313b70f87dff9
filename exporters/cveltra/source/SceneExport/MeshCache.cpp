/*
 * Keeps converted meshes by key and drops those that go unused. Hits and new entries are stamped
 * with the current generation, which purge compares against before advancing it. Each method locks
 * the mutex for its whole run.
 */
#include "exporters/cveltra/source/SceneExport/MeshCache.h"

#include <memory>

Reference<Veltra::Mesh> MeshCache::find(uint64_t key)
{
	std::lock_guard<std::mutex> lock(mutex);
	auto it = entries.find(key);
	if(it == entries.end())
		return Reference<Veltra::Mesh>();
	it->second.lastUsed = generation;
	return it->second.mesh;
}


void MeshCache::insert(const Reference<Veltra::Mesh>& mesh, uint64_t key)
{
	std::lock_guard<std::mutex> lock(mutex);
	entries.emplace(key, Entry{ mesh, generation });
}


int32_t MeshCache::purge()
{
	std::lock_guard<std::mutex> lock(mutex);
	int32_t removed = 0;
	for(auto it = entries.begin(); it != entries.end();)
	{
		// An entry last used in generation 0 survives the purges at generations 0, 1 and 2 and
		// goes in the fourth, at 3.
		if(generation - it->second.lastUsed > 2)
		{
			it = entries.erase(it);
			++removed;
		}
		else
			++it;
	}
	++generation;
	return removed;
}


size_t MeshCache::size()
{
	std::lock_guard<std::mutex> lock(mutex);
	return entries.size();
}


MeshCache& globalMeshCache()
{
	static std::mutex cache_lock;
	static std::unique_ptr<MeshCache> cache;
	std::lock_guard<std::mutex> lock(cache_lock);
	if(!cache)
		cache = std::make_unique<MeshCache>();
	return *cache;
}
