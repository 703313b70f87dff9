#pragma once

// Per-object renderer settings in a custom attribute of a scene node: an emission scale (a
// photometric value and its unit) the export binds to each emitting material of the object.

#include "exporters/max/fakehost/CustAttribs.h"
#include "exporters/max/fakehost/ParamBlock.h"

#include "sdk/EmissionScale.h"
#include "sdk/SceneNodeMaterial.h"

namespace VeltraMax
{

inline const MaxSDK::Class_ID VM_MODEL_PROPERTIES_CLASS_ID(0x3D143F80, 0x03646429);

enum VM_Model_Properties_Param : MaxSDK::ParamID
{
	props_emission_scale_enabled = 0,
	props_emission_scale = 1,
	props_emission_unit = 2
};

MaxSDK::ParamBlockDesc2* modelPropertiesParamBlockDesc();

// The emission-scale measure of a unit: 0 "lm", 1 "cd", 2 "nits", 3 "lux"; others none.
int emissionScaleMeasure(int unit);

class VM_Model_Properties : public MaxSDK::CustAttrib
{
public:
	explicit VM_Model_Properties(bool loading = false);
	~VM_Model_Properties() override;

	MaxSDK::Class_ID ClassID() override { return VM_MODEL_PROPERTIES_CLASS_ID; }
	const MaxSDK::MCHAR* GetName(bool localized = true) override { return "VM_properties"; }
	MaxSDK::MSTR SubAnimName(int) override { return MaxSDK::MSTR("Properties"); }
	MaxSDK::IParamBlock2* GetParamBlock(int i) { return i == 0 ? pblock : nullptr; }
	MaxSDK::IParamBlock2* GetParamBlockByID(MaxSDK::BlockID id) { return pblock && pblock->ID() == id ? pblock : nullptr; }
	int NumRefs() override { return 1; }
	MaxSDK::RefTargetHandle GetReference(int i) override { return i == 0 ? pblock : nullptr; }
	void SetReference(int i, MaxSDK::RefTargetHandle target) override;
	MaxSDK::RefResult NotifyRefChanged(const MaxSDK::Interval&, MaxSDK::RefTargetHandle, MaxSDK::PartID&, MaxSDK::RefMessage,
		MaxSDK::BOOL) override
	{
		return MaxSDK::REF_SUCCEED;
	}
	MaxSDK::RefTargetHandle Clone(MaxSDK::RemapDir& remap) override;

	// A new emission scale bound to the material, or null while the scale is off.
	Veltra::EmissionScaleRef getEmissionScale(const Veltra::SceneNodeMaterialRef& material);

	MaxSDK::IParamBlock2* pblock = nullptr;
};

// The node's first VM_Model_Properties attribute, in index order, or null.
VM_Model_Properties* findModelProperties(MaxSDK::Animatable* anim);

} // namespace VeltraMax
