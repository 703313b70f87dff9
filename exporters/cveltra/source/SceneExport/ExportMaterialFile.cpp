// One material with the nodes it depends on written as a material file: the scene export
// machinery on a frame whose scene holds only what the material conversion adds.
#include "exporters/cveltra/fakehost/HostInterface.h"
#include "exporters/cveltra/source/SceneExport/VeltraSceneExporter.h"
#include "exporters/cveltra/source/shader/MaterialConversion.h"
#include "scene_io/MaterialIO.h"
#include "sdk/VeltraException.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace
{

// The scene's nodes in the root's order, except those the material depends on and the material
// itself, which follow with their dependencies first and the material last: the readers take the
// file's last material as its material.
std::vector<Veltra::SceneNodeRef> documentNodes(Veltra::SceneNodeRoot& root, const Veltra::SceneNodeRef& material)
{
	std::vector<Veltra::SceneNodeRef> material_nodes;
	MaterialIO::collectMaterialNodes(material, material_nodes);
	std::vector<Veltra::SceneNodeRef> nodes;
	for(auto it = root.childBegin(); it != root.childEnd(); ++it)
	{
		const Veltra::SceneNodeRef& node = it->second;
		if(std::none_of(material_nodes.begin(), material_nodes.end(), [&](const Veltra::SceneNodeRef& n) { return n.getPointer() == node.getPointer(); }))
			nodes.push_back(node);
	}
	nodes.insert(nodes.end(), material_nodes.begin(), material_nodes.end());
	return nodes;
}

} // namespace


bool VeltraSceneExporter::exportMaterialFile(fakehost::Document* document_, fakehost::Material* material, const std::string& path)
{
	if(!document_ || !material)
		return false;
	ExportFrame frame(document_, path, 0, 0, 640, 480, 4.0 / 3.0, true, false);

	// A textures folder left by an earlier export of the name goes with what it holds; a link in
	// it (or the folder itself being one) is removed, never what it points to.
	std::error_code ec;
	std::filesystem::remove_all(frame.texturesDirectory, ec);
	fakehost::createDirectory(frame.texturesDirectory);

	printVerbose("* Exporting VLM...");
	fakehost::statusSetText("Export Materials");

	Veltra::SceneNodeRef node = getMaterialNode(material, frame);

	const std::string file = (std::filesystem::path(frame.sceneDirectory) / (frame.sceneName + ".vlm")).string();
	try
	{
		frame.sceneRoot->resolvePaths(file);
		std::vector<Veltra::SceneNodeRef> nodes;
		if(node.nonNull())
			nodes = documentNodes(*frame.sceneRoot, node);
		else
			for(auto it = frame.sceneRoot->childBegin(); it != frame.sceneRoot->childEnd(); ++it)
				nodes.push_back(it->second);
		node = Veltra::SceneNodeRef();
		MaterialIO::writeMaterialDocument(file, nodes, 0, false);
	}
	catch(Veltra::VeltraException& e)
	{
		print("Error finalising scene: " + e.what());
		return false;
	}
	catch(Veltra::Exception& e)
	{
		print("Error writing '" + file + "': " + e.what());
		return false;
	}
	return true;
}
