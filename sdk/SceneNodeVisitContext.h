#pragma once

#include "sdk/Mesh.h"
#include "sdk/PathMapping.h"
#include "sdk/SceneNode.h"
#include "sdk/VeltraString.h"
#include "sdk/VeltraVector.h"
#include "core/Reference.h"

#include <cstdint>
#include <memory>

namespace js { class AABBox; }

// State of one visiting pass over the scene graph. One thread per context.
class SceneNodeVisitContext
{
public:
	enum Kind
	{
		Kind_BindReferences = 0,
		Kind_CollectPaths = 1,
		Kind_RewritePaths = 2,
		Kind_LoadData = 3,
		Kind_Bounds = 4,
		Kind_UIDOffset = 5
	};

	explicit SceneNodeVisitContext(int kind);
	~SceneNodeVisitContext();

	SceneNodeVisitContext(const SceneNodeVisitContext&) = delete;
	SceneNodeVisitContext& operator=(const SceneNodeVisitContext&) = delete;

	// Cache of loaded meshes keyed by (full path, scale); made on first use.
	Reference<Veltra::Mesh> findCachedMesh(const Veltra::String& full_path, double scale) const;
	void insertCachedMesh(const Veltra::String& full_path, double scale, const Reference<Veltra::Mesh>& mesh);

	// The UID-offset pass: adds uid_offset to a UID unless it is unassigned (-1), wrapping
	// modulo 2^32.
	void offsetUID(Veltra::SceneNodeUID& uid) const;
	void offsetUID(int32_t& uid) const;

	// The bounds pass: widens bounds_min and bounds_max per axis to hold the box.
	void enlargeBounds(const js::AABBox& box);

	int32_t kind;
	Veltra::String scene_path;
	Veltra::String scene_dir;
	Veltra::String mesh_dir;
	Veltra::Vector<Veltra::String> dependency_paths; // Appended to by kind 1.
	HashMap<Veltra::SceneNodeUID, bool> visited_geometry; // Geometry whose paths kind 1 has collected.
	PathMapping path_mapping; // Read by kind 2.
	bool use_stored_paths;
	float bounds_min[3]; // Widened by kind 4; +infinity at construction.
	float bounds_max[3]; // -infinity at construction.
	int32_t uid_offset; // Added by kind 5.
	int32_t depth;

private:
	struct MeshCache;
	std::unique_ptr<MeshCache> mesh_cache;
};
