#pragma once

// The settings material: wraps a base material and gives the exported material the renderer's
// backface-emission and shadow-catcher flags. Its one sub-material is the base, whatever the
// index; whether it emits is the base's answer.

#include "exporters/max/source/materials/VM_MtlBase.h"

namespace VeltraMax
{

// The block's parameter ids (block 0).
enum VM_Settings_Param : MaxSDK::ParamID
{
	settings_base_material = 0,
	settings_backface_emit = 1,
	settings_shadow_catcher = 2
};

MaxSDK::ParamBlockDesc2* settingsParamBlockDesc();

class VM_Settings : public VM_MtlBase
{
public:
	explicit VM_Settings(bool loading);

	int NumSubMtls() override { return 1; }
	MaxSDK::Mtl* GetSubMtl(int i) override { return mtlParam(settings_base_material); }
	void SetSubMtl(int i, MaxSDK::Mtl* m) override;
	MaxSDK::MSTR GetSubMtlSlotName(int i) override { return MaxSDK::MSTR("Base material"); }

	// Black in the viewport and the scanline renderer.
	MaxSDK::Color GetDiffuse(int mtlNum = 0, MaxSDK::BOOL backFace = MaxSDK::FALSE) override { return MaxSDK::Color(0.f, 0.f, 0.f); }
	// The host re-evaluates the material whenever it asks.
	MaxSDK::Interval Validity(MaxSDK::TimeValue t) override { return MaxSDK::NEVER; }

	// The base material built into node as the material entry builds it, then the two flags on
	// that material; without a base the node keeps its material and gets the flags.
	bool buildMaterial(Veltra::SceneNodeMaterialRef& node, VM_Scene_Interface& scene) override;
	// The base's answer when it is a plug-in material.
	bool isEmitter() override;
};

} // namespace VeltraMax
