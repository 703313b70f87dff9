#pragma once

// The plug-in's interface to the host's scripting language: one global, "VeltraMax", with the
// function export_mesh(node, filename), which writes a scene node's mesh as a binary mesh file
// without rendering. One static instance, registered when the library is loaded.

#include "exporters/max/fakehost/FunctionPublishing.h"

namespace VeltraMax
{

inline const MaxSDK::Interface_ID VELTRAMAX_INTERFACE_ID(0x06882B7F, 0x22076D56);

// The plug-in's published interface.
class IVeltra_Interface : public MaxSDK::FPInterfaceDesc
{
public:
	enum FunctionIDs : MaxSDK::FunctionID
	{
		export_mesh_id = 0
	};
	virtual bool export_mesh(MaxSDK::INode* node, const MaxSDK::MCHAR* filename) = 0;
};

class VeltraMax_Interface : public IVeltra_Interface
{
public:
	VeltraMax_Interface();

	// False for no node or an empty name, or when the node yields no mesh; an SDK error while
	// writing is thrown as the host's script error.
	bool export_mesh(MaxSDK::INode* node, const MaxSDK::MCHAR* filename) override;
	// Function 0 with its two parameters (fewer throw the parameter array's range error);
	// FPS_NO_SUCH_FUNCTION for any other id.
	MaxSDK::FPStatus _dispatch_fn(MaxSDK::FunctionID fid, MaxSDK::TimeValue t, MaxSDK::FPValue& result, MaxSDK::FPParams* p) override;
};

extern VeltraMax_Interface veltraMaxInterface;

} // namespace VeltraMax
