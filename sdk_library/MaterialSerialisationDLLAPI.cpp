#include "sdk_client/MaterialSerialisationDLLAPI.h"

#include "scene_io/MaterialIO.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/VeltraException.h"
#include "core/Exception.h"
#include "core/Mutex.h"

namespace Veltra
{

MaterialSerialisationDLLAPI::MaterialSerialisationDLLAPI() {}

MaterialSerialisationDLLAPI::~MaterialSerialisationDLLAPI() {}

void MaterialSerialisationDLLAPI::loadMaterial(const String& path, Vector<SceneNodeRef>& nodes_out)
{
	try
	{
		// An empty base makes the reader unpack below the temporary directory, never into
		// "/unpacked_materials" at the filesystem root.
		MaterialIO::loadMaterialFile(unpackBaseDir.str(), path.str(), nodes_out);
	}
	catch(VeltraException&)
	{
		throw;
	}
	catch(Exception& e) // includes PlatformUtilsExcep and the packer's and parser's exceptions
	{
		throw VeltraException(String(e.what()));
	}
}

void MaterialSerialisationDLLAPI::loadMaterialIntoScene(const String& path, const Reference<SceneNodeRoot>& root,
	Vector<SceneNodeRef>& nodes_out)
{
	if(root.isNull())
		throw VeltraException(String("MaterialSerialisationDLLAPI: scene root is null."));

	loadMaterial(path, nodes_out);

	try
	{
		Lock lock(root->mutex); // released on every way out, also by an exception

		// UIDs of the file become UIDs above every UID the scene has handed out, so the
		// material can be merged any number of times without clashes.
		SceneNodeVisitContext offset_context(SceneNodeVisitContext::Kind_UIDOffset);
		offset_context.uid_offset = (int32_t)root->getNextUID();
		for(size_t i = 0; i < nodes_out.size(); ++i)
		{
			nodes_out[i]->traverse(offset_context);
			root->addNode(nodes_out[i]);
			root->added_node_count++;
			root->change_counter++;
		}

		SceneNodeVisitContext bind_context(SceneNodeVisitContext::Kind_BindReferences);
		root->traverse(bind_context);
	}
	catch(VeltraException&)
	{
		throw;
	}
	catch(Exception& e)
	{
		throw VeltraException(String(e.what()));
	}
}

} // namespace Veltra
