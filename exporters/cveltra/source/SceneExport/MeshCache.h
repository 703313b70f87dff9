#pragma once

#include "core/Reference.h"
#include "sdk/Mesh.h"

#include <cstdint>
#include <map>
#include <mutex>

// The process-wide cache of converted meshes by mesh key, shared by every export. Entries not
// used during three consecutive frame openings are dropped.
class MeshCache
{
public:
	// The mesh of that key, or null; a hit marks the entry used in the current generation.
	Reference<Veltra::Mesh> find(uint64_t key);
	// Enters the mesh under the key; an entry already there stays as it is.
	void insert(const Reference<Veltra::Mesh>& mesh, uint64_t key);
	// Removes the entries last used more than 2 generations ago, then starts the next
	// generation; returns how many were removed.
	int32_t purge();

	size_t size();

private:
	struct Entry
	{
		Reference<Veltra::Mesh> mesh;
		int64_t lastUsed;
	};
	std::mutex mutex;
	std::map<uint64_t, Entry> entries;
	int64_t generation = 0;
};

// The process-wide cache, made by the first caller; read under a global lock.
MeshCache& globalMeshCache();
