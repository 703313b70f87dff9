// Path resolution of a scene graph before rendering.

#include "sdk/ScenePaths.h"

#include "sdk/PathMapping.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/VeltraException.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/StringUtils.h"

#include <vector>

namespace ScenePaths
{

std::string resolveInDir(const std::string& dir, const std::string& stored_path)
{
	const std::string path = StringUtils::replaceAll(stored_path, "\\", "/");
	if(path.empty() || path[0] == '/')
		return path;

	// Not FileUtils::join: that keeps a drive path as it is.
	std::string joined = dir.empty() ? path : dir + "/" + path;
	if(joined[0] != '/')
	{
		try
		{
			joined = PlatformUtils::getCurrentDir() + "/" + joined;
		}
		catch(PlatformUtils::PlatformUtilsExcep& e)
		{
			throw Veltra::VeltraException("Could not make '" + path + "' absolute: " + e.what());
		}
	}
	try
	{
		return "/" + StringUtils::join(FileUtils::getNormalisedPathComponents(joined), "/");
	}
	catch(FileUtils::FileUtilsExcep&)
	{
		return joined; // ".." above the root: left for the file system to refuse.
	}
}

} // namespace ScenePaths


namespace Veltra
{

void SceneNodeRoot::resolvePaths(const String& scene_path)
{
	finalised = false;
	const std::string scene_dir = ScenePaths::resolveInDir(FileUtils::getDirectory(scene_path.str()), ".");

	// Every path the nodes hold is mapped to its absolute form and rewritten in place.
	SceneNodeVisitContext collect(SceneNodeVisitContext::Kind_CollectPaths);
	collect.scene_path = scene_path;
	collect.scene_dir = scene_dir;
	traverse(collect);

	SceneNodeVisitContext rewrite(SceneNodeVisitContext::Kind_RewritePaths);
	rewrite.scene_path = scene_path;
	rewrite.scene_dir = scene_dir;
	std::vector<String> resolved;
	for(size_t i = 0; i < collect.dependency_paths.size(); ++i)
	{
		const String& path = collect.dependency_paths[i];
		if(rewrite.path_mapping.contains(path))
			continue;
		resolved.push_back(ScenePaths::resolveInDir(scene_dir, path.str()));
		rewrite.path_mapping.insert(path, resolved.back());
	}
	// A resolved path maps to itself, so a path met twice in the pass stays right.
	for(const String& path : resolved)
		if(!rewrite.path_mapping.contains(path))
			rewrite.path_mapping.insert(path, path);
	traverse(rewrite);

	// Meshes load through one cache, so nodes naming one file share its mesh; meshes that an
	// earlier, failed call loaded are shared as if loaded now.
	SceneNodeVisitContext load(SceneNodeVisitContext::Kind_LoadData);
	load.scene_path = scene_path;
	load.scene_dir = scene_dir;
	for(auto& entry : uid_table)
	{
		if(entry.second.isNull() || entry.second->getNodeType() != SceneNodeType_Mesh)
			continue;
		const SceneNodeMesh& mesh_node = static_cast<const SceneNodeMesh&>(*entry.second);
		const String full_path(FileUtils::join(scene_dir, mesh_node.path.str()));
		if(mesh_node.mesh.nonNull() && !mesh_node.path.empty() && load.findCachedMesh(full_path, mesh_node.scale).isNull())
			load.insertCachedMesh(full_path, mesh_node.scale, mesh_node.mesh);
	}
	traverse(load);

	SceneNodeVisitContext bind(SceneNodeVisitContext::Kind_BindReferences);
	bind.scene_path = scene_path;
	bind.scene_dir = scene_dir;
	traverse(bind);

	finalised = true;
}

} // namespace Veltra
