#pragma once

#include "sdk/SceneNode.h"
#include "sdk/VeltraVector.h"
#include "core/Reference.h"

#include <cstdint>
#include <string>
#include <vector>

// Material files: ".vlm" (an XML document with the root "scenedata" holding a material and the
// nodes it depends on, the material last) and ".pvlm" (a packed archive of one).
namespace MaterialIO
{

// Appends the nodes the material depends on (each once, dependencies before the nodes that
// use them), then the material itself. Throws Veltra::Exception "Material getting saved must
// have been added to a scene graph (root node cannot be null)" when the node has no root.
void collectMaterialNodes(const Veltra::SceneNodeRef& material, std::vector<Veltra::SceneNodeRef>& nodes_out);

// Writes the material with its dependencies: a plain ".vlm" document when the extension is
// "vlm" (any case), a packed material otherwise. compat_version 3 writes the form read by
// version 3.x, 0 the current form. The file is replaced only once complete. Throws
// Veltra::Exception or Veltra::VeltraException.
void saveMaterialFile(const std::string& path, const Veltra::SceneNodeRef& material, int compat_version);

// Writes the nodes as a ".vlm" document (the XML declaration, "<scenedata>", each node at depth
// 1, "</scenedata>"), with paths relative to the file's directory unless absolute_paths is set.
// The file is replaced only once complete. Throws Veltra::Exception or Veltra::VeltraException.
void writeMaterialDocument(const std::string& path, const std::vector<Veltra::SceneNodeRef>& nodes, int compat_version,
	bool absolute_paths);

// Reads a ".vlm" document, or unpacks a ".pvlm" below base_dir + "/unpacked_materials" (the
// temporary directory when base_dir is empty) and reads the first ".vlm" in it. Appends the
// document's nodes in document order, unregistered, with the file's UIDs. Throws
// Veltra::Exception ("Failed to load material: " + the parser's message for parse errors).
void loadMaterialFile(const std::string& base_dir, const std::string& path, std::vector<Veltra::SceneNodeRef>& nodes_out);
void loadMaterialFile(const std::string& base_dir, const std::string& path, Veltra::Vector<Veltra::SceneNodeRef>& nodes_out);

// Parses the preview scene (search directories: its own directory, then program_dir), resolves
// its paths (SceneNodeRoot::resolvePaths, which also loads its meshes) and puts
// the last material of material_nodes in place of the scene's material named
// "previewmaterial": the loaded nodes get UIDs above the scene's, the material takes the
// replaced material's UID, so the models that used it use the loaded one. Returns the root and
// the inserted material node. Throws Veltra::Exception.
void loadMaterialPreviewScene(Reference<Veltra::SceneNodeRoot>& root_out, const std::string& preview_scene_path,
	const std::string& program_dir, const std::string& app_data_dir, const std::string& settings_text,
	std::vector<Veltra::SceneNodeRef>& material_nodes, Veltra::SceneNodeRef& material_node_out);

} // namespace MaterialIO
