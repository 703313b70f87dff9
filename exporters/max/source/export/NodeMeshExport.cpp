/*
 * Writes one host node's mesh to a file through a Scene that lives for the call and is not begun
 * here; an SDK exception leaves as a host exception with the same text.
 */
#include "exporters/max/source/plugin/VM_Plugin_Instance.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/MAXException.h"
#include "exporters/max/source/export/Scene.h"

#include "sdk/VeltraException.h"

namespace VeltraMax
{

bool VM_Plugin_Instance::exportNodeMesh(MaxSDK::INode* node, const MSTR& path)
{
	if(!node || path.isNull())
		return false;
	Scene scene;
	scene.setTime(MaxSDK::GetCOREInterface()->GetTime());
	Veltra::MeshRef mesh;
	try
	{
		mesh = scene.makeNodeMesh(node);
		// No file is written for a node without a mesh.
		if(mesh.isNull())
			return false;
		Veltra::Mesh::writeToFile(path.ToUTF8(), *mesh, false);
	}
	catch(const Veltra::Exception& e)
	{
		// The script that called sees the SDK's text.
		throw MaxSDK::MAXException(MSTR::FromUTF8(e.what()).data());
	}
	return true;
}

} // namespace VeltraMax
