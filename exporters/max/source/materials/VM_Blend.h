#pragma once

// Two composite materials: the blend, which mixes two sub-materials by an amount or a map
// (optionally all or nothing), and the exit portal, which marks geometry through which the
// environment's light enters and has no parameters.

#include "exporters/max/source/materials/VM_MtlBase.h"

namespace VeltraMax
{

// The blend's parameter ids (block 0).
enum VM_Blend_Param : MaxSDK::ParamID
{
	blend_material_a = 0,
	blend_material_b = 1,
	blend_amount = 2,
	blend_map = 3,
	blend_map_on = 4,
	blend_step = 5
};

MaxSDK::ParamBlockDesc2* blendParamBlockDesc();

class VM_Blend : public VM_MtlBase
{
public:
	explicit VM_Blend(bool loading);

	int NumSubMtls() override { return 2; }
	MaxSDK::Mtl* GetSubMtl(int i) override;
	void SetSubMtl(int i, MaxSDK::Mtl* m) override;
	MaxSDK::MSTR GetSubMtlSlotName(int i) override;

	int NumSubTexmaps() override { return 1; }
	MaxSDK::Texmap* GetSubTexmap(int i) override;
	void SetSubTexmap(int i, MaxSDK::Texmap* map) override;
	int SubTexmapOn(int i) override;
	MaxSDK::MSTR GetSubTexmapSlotName(int i) override;

	// Between the sub-materials' colours by the amount at the last update.
	MaxSDK::Color GetDiffuse(int mtlNum = 0, MaxSDK::BOOL backFace = MaxSDK::FALSE) override;

	bool buildMaterial(Veltra::SceneNodeMaterialRef& node, VM_Scene_Interface& scene) override;
};

class VM_ExitPortal : public VM_MtlBase
{
public:
	explicit VM_ExitPortal(bool loading);

	MaxSDK::Color GetDiffuse(int mtlNum = 0, MaxSDK::BOOL backFace = MaxSDK::FALSE) override { return MaxSDK::Color(0.f, 0.f, 0.f); }

	bool buildMaterial(Veltra::SceneNodeMaterialRef& node, VM_Scene_Interface& scene) override;
};

} // namespace VeltraMax
