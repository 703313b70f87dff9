/*
 * Saves a material with everything it depends on, loads it back, and places a loaded material in a
 * preview scene. Saving collects the nodes with dependencies first and the material last, then
 * writes them as XML, either directly or through a temporary folder and the packer. Loading
 * unpacks if necessary and parses the document found. The preview loader relies on the same order
 * when it takes the last material in the list as the one to show.
 */
#include "scene_io/MaterialIO.h"

#include "scene_io/SceneParser.h"
#include "scene_io/VeltraScenePacker.h"
#include "sdk/OStream.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/SceneParserExcep.h"
#include "sdk/VeltraException.h"
#include "sdk/XMLWriteUtils.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/ScopedTempDir.h"
#include "core/StringUtils.h"

#include <algorithm>
#include <set>
#include <stdlib.h>

namespace MaterialIO
{

namespace
{

// Walks the graph depth first and appends a node after its dependencies. If a material uses B and
// C, and both use T, the list becomes T, B, C.
void collectDependencies(const Veltra::SceneNodeRef& node, std::set<const Veltra::SceneNode*>& seen,
	std::vector<Veltra::SceneNodeRef>& nodes_out)
{
	const Veltra::Vector<Veltra::SceneNodeRef> deps = node->getDependencies();
	for(size_t i = 0; i < deps.size(); ++i)
	{
		const Veltra::SceneNodeRef& dep = deps[i];
		// A node is marked before its own dependencies are visited, so a shared node is listed
		// once and a cycle ends instead of recursing forever.
		if(dep.isNull() || !seen.insert(dep.getPointer()).second)
			continue;
		collectDependencies(dep, seen, nodes_out); // Its own dependencies first, so readers meet them before use.
		nodes_out.push_back(dep);
	}
}


void loadMaterialNodes(const std::string& base_dir, const std::string& path, std::vector<Veltra::SceneNodeRef>& nodes_out)
{
	std::string vlm_path;
	if(FileUtils::hasExtension(path, "vlm"))
		vlm_path = path;
	else if(FileUtils::hasExtension(path, "pvlm"))
	{
		// Never the file-system root: without a base directory the temporary directory is used.
		const std::string unpack_base = base_dir.empty() ? PlatformUtils::getTempDirPath() : base_dir;
		std::string dir;
		std::vector<std::string> names;
		// Both the packer's and the file utilities' exceptions are turned into Veltra::Exception,
		// so callers see one type with a prefix naming the failed step.
		try
		{
			dir = VeltraScenePacker::unpackScene(path, unpack_base + "/unpacked_materials");
			names = FileUtils::listDirectory(dir);
		}
		catch(VeltraScenePackerExcep& e)
		{
			throw Veltra::Exception("Unpack error: " + e.what());
		}
		catch(FileUtils::FileUtilsExcep& e)
		{
			throw Veltra::Exception("File error: " + e.what());
		}
		// Directory listings come in no guaranteed order. Sorting makes the choice repeatable:
		// with a.vlm and b.vlm present, a.vlm is loaded.
		std::sort(names.begin(), names.end());
		for(const std::string& name : names)
			if(FileUtils::hasExtension(name, "vlm") && !FileUtils::isDirectory(FileUtils::join(dir, name)))
			{
				vlm_path = FileUtils::join(dir, name);
				break;
			}
		if(vlm_path.empty())
			throw Veltra::Exception("Failed to find .vlm file in packed material '" + path + "'.");
	}
	else
		throw Veltra::Exception("Unknown material file extension in '" + path + "' (expected .vlm or .pvlm).");

	try
	{
		SceneParser parser;
		// Parsed into a local list first, so a file that fails halfway adds nothing to the
		// caller's list.
		std::vector<Veltra::SceneNodeRef> nodes;
		// The document's own folder is the only search directory passed, which for a packed
		// material is the folder it was found in.
		parser.parseMaterialFile(vlm_path, nodes, std::vector<std::string>(1, FileUtils::getDirectory(vlm_path)));
		nodes_out.insert(nodes_out.end(), nodes.begin(), nodes.end());
	}
	catch(Veltra::SceneParserExcep& e)
	{
		throw Veltra::Exception("Failed to load material: " + e.what());
	}
}

} // namespace


void collectMaterialNodes(const Veltra::SceneNodeRef& material, std::vector<Veltra::SceneNodeRef>& nodes_out)
{
	if(material.isNull() || material->getRoot() == nullptr)
		throw Veltra::Exception("Material getting saved must have been added to a scene graph (root node cannot be null)");

	std::set<const Veltra::SceneNode*> seen;
	// The material is marked up front; a dependency cycle leading back to it would otherwise list
	// it among its own dependencies and then again at the end.
	seen.insert(material.getPointer());
	collectDependencies(material, seen, nodes_out);
	nodes_out.push_back(material); // Readers take the last material as the file's material.
}


void writeMaterialDocument(const std::string& path, const std::vector<Veltra::SceneNodeRef>& nodes, int compat_version,
	bool absolute_paths)
{
	XMLWriteContext context;
	context.scene_path = path;
	context.scene_dir = FileUtils::getDirectory(path);
	context.mesh_dir = "";
	context.absolute_paths = absolute_paths;
	context.write_uids = true;
	context.target_version = compat_version;

	// The whole document is built in memory first, so an exception from a node's writeXML leaves
	// an existing file at the path untouched.
	Veltra::BufferOStream stream;
	stream.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
	stream.write("<scenedata>\n");
	for(const Veltra::SceneNodeRef& node : nodes)
		node->writeXML(stream, 1, context);
	stream.write("</scenedata>\n");

	FileUtils::writeEntireFileAtomically(path, stream.buffer.data(), stream.buffer.size());
}


void saveMaterialFile(const std::string& path, const Veltra::SceneNodeRef& material, int compat_version)
{
	std::vector<Veltra::SceneNodeRef> nodes;
	collectMaterialNodes(material, nodes);

	// The case of the extension is ignored, so "wood.VLM" is written as plain XML. Any other
	// extension, or none, takes the packed route below.
	if(StringUtils::toLowerCase(FileUtils::getExtension(FileUtils::getFilename(path))) == "vlm")
	{
		writeMaterialDocument(path, nodes, compat_version, false);
		return;
	}

	// Packed: the document is written with absolute paths into a private folder, then packed
	// with the files it names.
	ScopedTempDir<Veltra::Exception> temp("veltra_material_");
	// The inner document keeps the base name, so "wood.pvlm" is built from "wood.vlm". The
	// temporary folder must last until packScene has read the document.
	const std::string vlm_path = temp.path + "/" + FileUtils::removeExtension(FileUtils::getFilename(path)) + ".vlm";
	writeMaterialDocument(vlm_path, nodes, compat_version, true);
	VeltraScenePacker::packScene(vlm_path, path, nullptr, compat_version);
}


void loadMaterialFile(const std::string& base_dir, const std::string& path, std::vector<Veltra::SceneNodeRef>& nodes_out)
{
	loadMaterialNodes(base_dir, path, nodes_out);
}


void loadMaterialFile(const std::string& base_dir, const std::string& path, Veltra::Vector<Veltra::SceneNodeRef>& nodes_out)
{
	// The load goes to a separate list because the container types differ; as a result a failure
	// leaves nodes_out unchanged.
	std::vector<Veltra::SceneNodeRef> nodes;
	loadMaterialNodes(base_dir, path, nodes);
	for(const Veltra::SceneNodeRef& node : nodes)
		nodes_out.push_back(node);
}


void loadMaterialPreviewScene(Reference<Veltra::SceneNodeRoot>& root_out, const std::string& preview_scene_path,
	const std::string& program_dir, const std::string& app_data_dir, const std::string& settings_text,
	std::vector<Veltra::SceneNodeRef>& material_nodes, Veltra::SceneNodeRef& material_node_out)
{
	(void)app_data_dir;
	SceneParser parser;
	std::vector<std::string> search_dirs;
	// The scene's own folder is listed ahead of the program folder.
	search_dirs.push_back(FileUtils::getDirectory(preview_scene_path));
	search_dirs.push_back(program_dir);
	Reference<Veltra::SceneNodeRoot> root = parser.parseSceneFile(preview_scene_path, search_dirs, settings_text);
	root->resolvePaths(preview_scene_path);

	// The scene's material to replace: the first one named "previewmaterial".
	Veltra::SceneNode* preview_material = nullptr;
	for(Veltra::SceneNodeUIDTable::iterator it = root->getUIDTable().begin(); it != root->getUIDTable().end(); ++it)
		if(it->second.nonNull() && it->second->getNodeType() == Veltra::SceneNodeType_Material &&
			it->second->getName() == Veltra::String("previewmaterial"))
		{
			preview_material = it->second.getPointer();
			break;
		}
	if(!preview_material)
		throw Veltra::Exception("Failed to find material with name 'previewmaterial'.");

	Veltra::SceneNodeRef material;
	// Searches backwards because the file's own material is written last, after any materials it
	// depends on.
	for(auto it = material_nodes.rbegin(); it != material_nodes.rend() && material.isNull(); ++it)
		if(it->nonNull() && (*it)->getNodeType() == Veltra::SceneNodeType_Material)
			material = *it;
	if(material.isNull())
		throw Veltra::Exception("The material file holds no material.");

	// Loaded UIDs move above the scene's, so they cannot clash with its nodes.
	SceneNodeVisitContext offset(SceneNodeVisitContext::Kind_UIDOffset);
	// This shift has to come before the material is given the preview material's UID below, or it
	// would move the material away from that UID again.
	offset.uid_offset = (int32_t)root->getNextUID();
	for(const Veltra::SceneNodeRef& node : material_nodes)
		if(node.nonNull())
			node->traverse(offset);

	// Holds a reference while the node is taken out of the scene, because preview_material is a
	// raw pointer and the root might otherwise release the last one.
	const Veltra::SceneNodeRef keep_preview(preview_material);
	// By taking over the UID, the new material receives the references in the scene that named the
	// old one. The old node is removed before the new one is added, so the two never compete for
	// the same table entry.
	material->setUID(preview_material->getUID());
	root->removeNode(preview_material);
	for(const Veltra::SceneNodeRef& node : material_nodes)
		if(node.nonNull() && node != material)
			root->addNode(node);
	root->addNode(material);

	// References are resolved only once all the nodes are in the root, since a lookup by UID can
	// find only nodes that are in the table.
	SceneNodeVisitContext bind(SceneNodeVisitContext::Kind_BindReferences);
	root->traverse(bind);
	for(Veltra::SceneNodeUIDTable::iterator it = root->getUIDTable().begin(); it != root->getUIDTable().end(); ++it)
		if(it->second.nonNull())
			it->second->updateNodeReferences(root->getUIDTable());

	// The outputs are assigned last, so an exception leaves them as they were. The nodes in
	// material_nodes may already have changed UIDs by then.
	root_out = root;
	material_node_out = material;
}

} // namespace MaterialIO
