#pragma once

// The mesh-options modifier: put on an object's stack, it gives the object's export an object
// mask name and the renderer's subdivision and displacement settings for its meshes. It leaves
// the object's geometry as it is; the mesh extraction hands it every model node built for the
// object.

#include "exporters/max/fakehost/Modifiers.h"
#include "exporters/max/source/plugin/ExportInterfaces.h"

namespace VeltraMax
{

// The block's parameter ids (block 0).
enum VM_Mesh_Settings_Param : MaxSDK::ParamID
{
	ms_max_num_subdivisions = 0,
	ms_subdivide_pixel_threshold = 1,
	ms_subdivide_curvature_threshold = 2,
	ms_displacement_error_threshold = 3,
	ms_view_dependent_subdivision = 4,
	ms_subdivision_smoothing = 5,
	ms_num_smoothings = 6,
	ms_enable_subdiv = 7,
	ms_object_mask = 8
};

MaxSDK::ParamBlockDesc2* meshSettingsParamBlockDesc();

class VM_Mesh_Settings : public MaxSDK::OSModifier, public VM_Modifier_Interface
{
public:
	// Unless loading, the descriptor makes the block.
	explicit VM_Mesh_Settings(bool loading);
	~VM_Mesh_Settings() override;

	void GetClassName(MaxSDK::MSTR& s, bool localized = true) const override { s = MaxSDK::MSTR("Veltra Mesh Options"); }
	MaxSDK::MSTR GetObjectName(bool localized = true) const override { return MaxSDK::MSTR("Veltra Mesh Options"); }
	MaxSDK::Class_ID ClassID() override;
	void* GetInterface(MaxSDK::ULONG id) override;
	using MaxSDK::OSModifier::GetInterface;

	int NumRefs() override { return 1; }
	MaxSDK::RefTargetHandle GetReference(int i) override { return i == 0 ? pblock : nullptr; }
	void SetReference(int i, MaxSDK::RefTargetHandle target) override;
	int NumSubs() override { return 1; }
	MaxSDK::Animatable* SubAnim(int i) override { return i == 0 ? pblock : nullptr; }
	MaxSDK::MSTR SubAnimName(int i) override { return MaxSDK::MSTR(i == 0 ? "Parameters" : ""); }
	int NumParamBlocks() { return 1; }
	MaxSDK::IParamBlock2* GetParamBlock(int i) { return i == 0 ? pblock : nullptr; }
	MaxSDK::IParamBlock2* GetParamBlockByID(MaxSDK::BlockID id) { return pblock && pblock->ID() == id ? pblock : nullptr; }
	MaxSDK::RefTargetHandle Clone(MaxSDK::RemapDir& remap) override;

	void BeginEditParams(MaxSDK::Interface* ip, MaxSDK::ULONG flags, MaxSDK::Animatable* prev = nullptr) override;
	void EndEditParams(MaxSDK::Interface* ip, MaxSDK::ULONG flags, MaxSDK::Animatable* next = nullptr) override;

	// Uses and changes no channel, keeps the topology, accepts any object and leaves it as it is.
	MaxSDK::ChannelMask ChannelsUsed() override { return 0; }
	MaxSDK::ChannelMask ChannelsChanged() override { return 0; }
	MaxSDK::Class_ID InputType() override { return MaxSDK::defObjectClassID; }
	MaxSDK::BOOL ChangeTopology() override { return MaxSDK::FALSE; }
	void ModifyObject(MaxSDK::TimeValue t, MaxSDK::ModContext& mc, MaxSDK::ObjectState* os, MaxSDK::INode* node) override {}

	void beginModify(VM_Scene_Interface& scene) override {}
	// Gives a model node the mask name and, when its geometry is a mesh node, the subdivision
	// settings (with subdivision off only a subdivision count of 0).
	void modifyNode(Veltra::SceneNodeRef& node, VM_Scene_Interface& scene) override;
	void endModify(VM_Scene_Interface& scene) override {}

	MaxSDK::IParamBlock2* pblock = nullptr;
};

} // namespace VeltraMax
