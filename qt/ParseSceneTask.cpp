#include "qt/ParseSceneTask.h"

#include "sdk/interface/CommandLineRender.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/SceneParserExcep.h"
#include "sdk/ScenePaths.h"
#include "sdk/VeltraException.h"
#include "scene_io/SceneParser.h"

#include "core/ArgumentParser.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"

#include <cmath>
#include <exception>
#include <set>

#include <sys/stat.h>

ParseRecord::ParseRecord()
:	have_bounds(false), mesh_bytes(-1), done(false)
{
	for(int i = 0; i < 6; ++i)
		bounds[i] = 0.f;
}

ParseRecord::~ParseRecord() {}

namespace
{

// The size of the mesh files the graph names and has not loaded yet, each file once.
uint64_t meshFileBytes(Veltra::SceneNodeRoot& root, const std::string& scene_dir)
{
	std::set<std::string> paths;
	for(auto& entry : root.getUIDTable())
	{
		if(entry.second.isNull() || entry.second->getNodeType() != Veltra::SceneNodeType_Mesh)
			continue;
		const Veltra::SceneNodeMesh& mesh_node = static_cast<const Veltra::SceneNodeMesh&>(*entry.second);
		if(mesh_node.mesh.isNull() && !mesh_node.path.empty())
			paths.insert(ScenePaths::resolveInDir(scene_dir, mesh_node.path.str()));
	}
	uint64_t bytes = 0;
	for(const std::string& path : paths)
	{
		struct stat st;
		if(::stat(FileUtils::toOSPath(path).c_str(), &st) == 0)
			bytes += (uint64_t)st.st_size;
	}
	return bytes;
}

} // namespace

void ParseSceneTask::run(size_t)
{
	ParseRecord& r = *record;
	try
	{
		std::string scene_path = r.scene_path;
		if(FileUtils::hasExtension(scene_path, "pvls"))
			scene_path = findSceneInPackedFile(r.scene_path, r.app_data_dir);

		SceneParser parser;
		Reference<Veltra::SceneNodeRoot> root = parser.parseSceneFile(scene_path, FileUtils::getDirectory(scene_path), r.program_dir, r.settings_text);
		r.warnings = parser.warnings;
		r.mesh_bytes.store((int64_t)meshFileBytes(*root, FileUtils::getDirectory(scene_path)), std::memory_order_release);
		root->resolvePaths(Veltra::String(scene_path)); // loads the meshes too: the slow part of a large scene

		// Measured here, so that opening a scene of millions of triangles never holds up the window.
		SceneNodeVisitContext bounds(SceneNodeVisitContext::Kind_Bounds);
		root->traverse(bounds);
		bool finite = true;
		for(int i = 0; i < 3; ++i)
			finite = finite && std::isfinite(bounds.bounds_min[i]) && std::isfinite(bounds.bounds_max[i]);
		if(finite)
		{
			for(int i = 0; i < 3; ++i)
			{
				r.bounds[i] = bounds.bounds_min[i];
				r.bounds[3 + i] = bounds.bounds_max[i];
			}
			r.have_bounds = true;
		}
		r.root = root;
	}
	catch(Veltra::SceneParserExcep& e)
	{
		r.error_text = "Scene parsing error: " + e.what();
	}
	catch(ArgumentParserExcep& e)
	{
		r.error_text = "Scene parsing error: " + e.what();
	}
	catch(Veltra::VeltraException& e)
	{
		r.error_text = "Scene parsing error: " + e.what();
	}
	catch(Veltra::Exception& e)
	{
		r.error_text = "Scene parsing error: " + e.what();
	}
	catch(std::exception& e) // out of memory on a huge scene: a failed open, not a lost program
	{
		r.error_text = std::string("Scene parsing error: ") + e.what();
	}
	if(!r.error_text.empty())
		r.root = Reference<Veltra::SceneNodeRoot>();
	r.done.store(true, std::memory_order_release);
}
