/*
 * Turns a host material that refers to a material file into a material node of the exported scene.
 * The stored path is tried as it stands and then below the document's directory, and the file
 * found is imported into the frame's scene root. The imported nodes are searched from the back for
 * a material. A missing file, a failed import or a file without a material ends in a plain diffuse
 * node instead, so the object wearing the material still gets a node.
 */
#include "exporters/cveltra/source/shader/ExternalMaterial.h"

#include "exporters/cveltra/fakehost/Geometry.h"
#include "exporters/cveltra/fakehost/HostArchives.h"
#include "exporters/cveltra/source/MaterialFileLoading.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "exporters/cveltra/source/VeltraSDK.h"
#include "sdk/Material.h"
#include "sdk/VeltraException.h"

namespace
{

// The diffuse material an external material becomes when its file gives none.
Veltra::SceneNodeMaterialRef fallbackNode(const std::string& name, ExportFrame& frame)
{
	Reference<Veltra::DiffuseMaterial> diffuse = new Veltra::DiffuseMaterial();
	diffuse->name = Veltra::String(name);
	Veltra::SceneNodeMaterialRef node = new Veltra::SceneNodeMaterial(diffuse);
	node->setName(Veltra::String(name));
	// The node has to join the scene here, as the imported nodes do during the import; the caller
	// just receives the reference.
	frame.sceneRoot->addNode(node);
	return node;
}

} // namespace

Veltra::SceneNodeMaterialRef loadExternalMaterial(const std::string& name, const fakehost::Material* host, ExportFrame& frame)
{
	if(!host)
		return Veltra::SceneNodeMaterialRef();
	const Reference<Veltra::VeltraContext> context = sdkContext; // held for the call
	const fakehost::Filename* stored = host->data.getFilename(MATERIAL_EXTERNAL_FILE);
	fakehost::Filename file = stored ? *stored : fakehost::Filename();
	bool found = !file.path.empty() && fakehost::fileExists(file);
	if(!found && frame.document)
	{
		const fakehost::Filename document_dir = fakehost::documentDirectory(*frame.document);
		if(!document_dir.path.empty())
		{
			// For "red.vlm" and a document in "/doc" this gives "/doc/red.vlm". An empty name
			// gives the directory itself, which does not count as a file, so the search still
			// fails.
			file = fakehost::Filename{ document_dir.path + "/" + file.path };
			found = fakehost::fileExists(file);
		}
	}
	if(!found)
	{
		// Said on the console: the material would otherwise render black without a word.
		if(!stored || stored->path.empty())
			fakehost::printConsole("Material '" + name + "' is an external material without a material file: it renders black. "
				"Choose a .vlm or .pvlm file in the material.");
		else
			fakehost::printConsole("Material '" + name + "': no material file '" + stored->path +
				"' exists (nor one beside the document): it renders black. Choose an existing .vlm or .pvlm file in the material.");
		return fallbackNode(name, frame);
	}

	Veltra::Vector<Veltra::SceneNodeRef> nodes;
	try
	{
		// The fourth argument receives the nodes in the order the search below relies on.
		importMaterialFile(context, fakehost::joinFilename(fakehost::Filename{ frame.sceneDirectory }, "materials"), file, nodes,
			frame.sceneRoot);
	}
	catch(Veltra::VeltraException& e)
	{
		fakehost::printConsole("Failed to load external material: " + e.what());
		return fallbackNode(name, frame);
	}
	// The file's material is its last material node; a file of media alone gives none.
	for(size_t i = nodes.size(); i > 0; --i)
		if(nodes[i - 1]->getNodeType() == Veltra::SceneNodeType_Material)
			return Veltra::SceneNodeMaterialRef(static_cast<Veltra::SceneNodeMaterial*>(nodes[i - 1].getPointer()));
	if(!nodes.empty())
		fakehost::printConsole("Failed to load external material: no material in " + fakehost::fileNamePart(file).path);
	return fallbackNode(name, frame);
}
