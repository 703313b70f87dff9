/*
 * Carries what a pass over the scene graph shares between nodes: a mesh cache, the running bounds
 * and the UID offset.
 */
#include "sdk/SceneNodeVisitContext.h"

#include "sdk/Mesh.h"
#include "core/AABBox.h"

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <utility>

struct SceneNodeVisitContext::MeshCache
{
	std::map<std::pair<std::string, double>, Reference<Veltra::Mesh>> meshes;
};

SceneNodeVisitContext::SceneNodeVisitContext(int kind_)
:	kind(kind_),
	use_stored_paths(true),
	uid_offset(0),
	depth(0)
{
	for(int i = 0; i < 3; ++i)
	{
		// Starts inside out, so the first box replaces both ends: the minimum of +infinity and 2
		// is 2.
		bounds_min[i] = std::numeric_limits<float>::infinity();
		bounds_max[i] = -std::numeric_limits<float>::infinity();
	}
}

// Defined here, where MeshCache is complete, because the unique_ptr needs that to delete it.
SceneNodeVisitContext::~SceneNodeVisitContext()
{}

Reference<Veltra::Mesh> SceneNodeVisitContext::findCachedMesh(const Veltra::String& full_path, double scale) const
{
	if(!mesh_cache)
		return Reference<Veltra::Mesh>();
	auto it = mesh_cache->meshes.find(std::make_pair(full_path.str(), scale));
	return it == mesh_cache->meshes.end() ? Reference<Veltra::Mesh>() : it->second;
}

void SceneNodeVisitContext::offsetUID(Veltra::SceneNodeUID& uid) const
{
	// A negative offset works through the wrap: 5 with offset -3 gives 4294967298, which modulo
	// 2^32 is 2.
	if(uid.valid())
		uid = Veltra::SceneNodeUID(uid.value() + (uint32_t)uid_offset);
}

void SceneNodeVisitContext::offsetUID(int32_t& uid) const
{
	// Added as unsigned because signed overflow is undefined in C++.
	if(uid != -1)
		uid = (int32_t)((uint32_t)uid + (uint32_t)uid_offset);
}

void SceneNodeVisitContext::insertCachedMesh(const Veltra::String& full_path, double scale, const Reference<Veltra::Mesh>& mesh)
{
	if(!mesh_cache)
		mesh_cache.reset(new MeshCache());
	mesh_cache->meshes[std::make_pair(full_path.str(), scale)] = mesh;
}


void SceneNodeVisitContext::enlargeBounds(const js::AABBox& box)
{
	for(int i = 0; i < 3; ++i)
	{
		bounds_min[i] = std::min(bounds_min[i], box.min[i]);
		bounds_max[i] = std::max(bounds_max[i], box.max[i]);
	}
}
