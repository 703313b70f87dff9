#include "sdk_client/MaterialSerialisationDLLAPI.h"

#include "scene_io/MaterialIO.h"
#include "sdk/SceneNodeImport.h"
#include "sdk/VeltraException.h"
#include "core/Exception.h"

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
		importNodesIntoScene(*root, nodes_out);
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
