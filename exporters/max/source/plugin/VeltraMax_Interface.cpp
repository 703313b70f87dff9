/*
 * Publishes the mesh export to the host's scripts: the constructor describes the function, and a
 * script call arrives in _dispatch_fn, which unpacks the parameters and passes them on to the
 * plug-in instance.
 */
#include "exporters/max/source/plugin/VeltraMax_Interface.h"

#include "exporters/max/fakehost/ParamBlock.h"
#include "exporters/max/source/plugin/VM_Plugin_Instance.h"

namespace VeltraMax
{

using namespace MaxSDK;

VeltraMax_Interface veltraMaxInterface;

VeltraMax_Interface::VeltraMax_Interface()
{
	load_descriptor(VELTRAMAX_INTERFACE_ID, "VeltraMax", 0, nullptr, FP_CORE,
		export_mesh_id, "export_mesh", 0, TYPE_BOOL, 0, 2,
			"node", 0, TYPE_INODE,
			"filename", 0, TYPE_STRING,
		p_end);
}

bool VeltraMax_Interface::export_mesh(INode* node, const MCHAR* filename)
{
	VM_Plugin_Instance* p = VM_Plugin_Instance::instance();
	return p && p->exportNodeMesh(node, MSTR(filename ? filename : ""));
}

FPStatus VeltraMax_Interface::_dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p)
{
	if(fid != export_mesh_id)
		return FPS_NO_SUCH_FUNCTION;
	// A null p reads this empty list instead, so that params[0] throws the range error rather than
	// dereferencing null.
	static FPParams none;
	Array<FPValue>& params = (p ? p : &none)->params;
	INode* node = params[0].n;
	const std::string filename = params[1].s;
	result.LoadPtr(TYPE_BOOL, export_mesh(node, filename.c_str()));
	return FPS_OK;
}

} // namespace VeltraMax
