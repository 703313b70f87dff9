#include "qt/mainwindow/ParseSceneTask.h"

#include "sdk_library/CommandLineRender.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/SceneParserExcep.h"
#include "sdk/ScenePaths.h"
#include "sdk/VeltraException.h"
#include "scene_io/MaterialIO.h"
#include "scene_io/SceneParser.h"
#include "scene_io/models/MeshFileLoader.h"
#include "sdk/Mesh.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "core/VeltraXMLDoc.h"

#include "core/ArgumentParser.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"

#include <cmath>
#include <exception>
#include <set>

#include <sys/stat.h>

ParseRecord::ParseRecord()
:	kind(Kind_Scene), have_bounds(false), mesh_bytes(-1), done(false)
{
	for(int i = 0; i < 6; ++i)
		bounds[i] = 0.f;
}

ParseRecord::~ParseRecord() {}

Reference<Veltra::SceneNodeRenderSettings> parseSettingsText(const std::string& settings_text)
{
	const std::string wrapped = "<renderer_settings>" + settings_text + "</renderer_settings>";
	VeltraXMLDoc doc(wrapped.data(), wrapped.size());
	SceneParser parser;
	return parser.parseRenderSettingsElement(doc.doc.document_element());
}

bool settingsTextQuitsOnHalt(const std::string& settings_text)
{
	try
	{
		return parseSettingsText(settings_text)->close_gui_on_halt.value;
	}
	catch(Veltra::Exception&) // reported with the scene that it is given for
	{
		return false;
	}
}

namespace
{

// Reads a mesh or material file into the scene that shows it; throws Veltra::Exception with
// the text the user sees.
void loadMeshOrMaterialScene(ParseRecord& r)
{
	if(r.kind == ParseRecord::Kind_Mesh)
	{
		Reference<Veltra::Mesh> mesh = new Veltra::Mesh();
		loadMeshFile(r.scene_path, *mesh, 1.0f);
		const MeshPreviewScene scene = buildMeshScene(mesh);
		if(!r.settings_text.empty()) // "--settings" holds for a mesh's scene as for a parsed one
			scene.root->getRenderSettingsPtr()->mergeFrom(*parseSettingsText(r.settings_text));
		r.root = scene.root;
		r.selected_node = scene.mesh_node;
		return;
	}
	if(!r.material_nodes.empty()) // a new material: no file to read
	{
		Veltra::SceneNodeRef material;
		MaterialIO::loadMaterialPreviewScene(r.root, r.preview_scene_path, r.program_dir, r.app_data_dir, r.settings_text, r.material_nodes, material);
		r.selected_node = material;
		return;
	}
	try
	{
		std::vector<Veltra::SceneNodeRef> nodes;
		MaterialIO::loadMaterialFile(r.app_data_dir, r.scene_path, nodes);
		Veltra::SceneNodeRef material;
		MaterialIO::loadMaterialPreviewScene(r.root, r.preview_scene_path, r.program_dir, r.app_data_dir, r.settings_text, nodes, material);
		r.selected_node = material;
	}
	catch(Veltra::Exception& e)
	{
		throw Veltra::Exception("Error while loading VLM or PVLM file: " + e.what());
	}
}

// The models' box, measured here so that opening a scene of millions of triangles never holds
// up the window.
void measureBounds(ParseRecord& r)
{
	SceneNodeVisitContext bounds(SceneNodeVisitContext::Kind_Bounds);
	r.root->traverse(bounds);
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
}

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
	if(r.kind != ParseRecord::Kind_Scene)
	{
		try
		{
			loadMeshOrMaterialScene(r);
			measureBounds(r);
		}
		catch(Veltra::Exception& e) // the SDK's own exceptions too
		{
			r.error_text = e.what();
		}
		catch(std::exception& e) // out of memory on a huge mesh: a failed open, not a lost program
		{
			r.error_text = e.what();
		}
		if(!r.error_text.empty())
		{
			r.root = Reference<Veltra::SceneNodeRoot>();
			r.selected_node = Reference<Veltra::SceneNode>();
		}
		r.done.store(true, std::memory_order_release);
		return;
	}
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

		r.root = root;
		measureBounds(r);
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
