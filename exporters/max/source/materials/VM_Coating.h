#pragma once

// The two layered thin materials: the coating, a thin absorbing (optionally interfering) coat
// over a substrate sub-material, and the double-sided material, a thin sheet with a front and a
// back sub-material and a transmitting fraction. Both have their own emission and surface maps,
// in rows of a "Maps" rollout: map id n, its on switch n + 30 and its amount n + 60, the host's
// sub-map index of a map being its id.

#include "exporters/max/source/materials/VM_MtlBase.h"

namespace VeltraMax
{

constexpr MaxSDK::ParamID LAYER_MAP_ON_OFFSET = 30;
constexpr MaxSDK::ParamID LAYER_MAP_AMOUNT_OFFSET = 60;

// The coating's parameter ids (block 0).
enum VM_Coating_Param : MaxSDK::ParamID
{
	coat_substrate = 90,
	coat_absorption = 91,
	coat_thickness = 92,
	coat_roughness = 93,
	coat_fresnel_scale = 94,
	coat_ior = 95,
	coat_interference = 96,
	coat_emission_on = 97,
	coat_emission_color = 98,
	coat_emission_intensity = 99,
	coat_emission_exposure = 100,
	coat_light_layer = 101,
	coat_absorption_map = 0,
	coat_thickness_map = 1,
	coat_roughness_map = 2,
	coat_fresnel_map = 3,
	coat_emission_map = 4,
	coat_base_emission_map = 5,
	coat_bump_map = 6,
	coat_displacement_map = 7,
	coat_normal_map = 8
};
constexpr int COATING_MAP_ROWS = 9;

// The double-sided material's parameter ids (block 0).
enum VM_DoubleSided_Param : MaxSDK::ParamID
{
	ds_front_material = 90,
	ds_back_material = 91,
	ds_front_roughness = 92,
	ds_front_fresnel = 93,
	ds_back_roughness = 94,
	ds_back_fresnel = 95,
	ds_fraction = 96,
	ds_transmittance = 97,
	ds_ior = 98,
	ds_emission_color = 120,
	ds_emission_on = 121,
	ds_emission_intensity = 122,
	ds_emission_exposure = 123,
	ds_light_layer = 124,
	ds_front_roughness_map = 0,
	ds_front_fresnel_map = 1,
	ds_back_roughness_map = 2,
	ds_back_fresnel_map = 3,
	ds_fraction_map = 4,
	ds_transmittance_map = 5,
	ds_emission_map = 6,
	ds_base_emission_map = 7,
	ds_bump_map = 8,
	ds_displacement_map = 9,
	ds_normal_map = 10
};
constexpr int DOUBLE_SIDED_MAP_ROWS = 11;

MaxSDK::ParamBlockDesc2* coatingParamBlockDesc();
MaxSDK::ParamBlockDesc2* doubleSidedParamBlockDesc();

// Where a layered material keeps its emission and surface maps.
struct VM_ThinLayer_Ids
{
	MaxSDK::ParamID emission_on, emission_color, emission_intensity, emission_exposure, light_layer;
	MaxSDK::ParamID emission_map, base_emission_map, bump_map, displacement_map, normal_map;
	int map_rows;
};

// What the two layered materials share: the map rows as the host's sub-maps and the export of
// emission, bump, normal map and displacement.
class VM_ThinLayer : public VM_MtlBase
{
public:
	VM_ThinLayer(int classIndex, MaxSDK::ParamBlockDesc2* blockDesc, bool loading, const VM_ThinLayer_Ids& ids);

	int NumSubTexmaps() override { return ids.map_rows; }
	MaxSDK::Texmap* GetSubTexmap(int i) override;
	void SetSubTexmap(int i, MaxSDK::Texmap* map) override;
	int SubTexmapOn(int i) override;
	MaxSDK::MSTR GetSubTexmapSlotName(int i) override;

protected:
	// The map of row id when the row's on switch is set, else none.
	MaxSDK::Texmap* rowMap(MaxSDK::ParamID id) { return mapIfOn(id, id + LAYER_MAP_ON_OFFSET); }
	// The diffuse colour of m, or grey without one.
	static MaxSDK::Color diffuseOrGrey(MaxSDK::Mtl* m);
	// Emission (when switched on), then bump, normal map and displacement; false when a
	// parameter could not be built.
	bool buildEmissionAndSurface(Veltra::Material& m, Veltra::MaterialRef& owner, VM_Scene_Interface& scene, MaxSDK::TimeValue t);

private:
	const VM_ThinLayer_Ids& ids;
};

class VM_Coating : public VM_ThinLayer
{
public:
	explicit VM_Coating(bool loading);

	int NumSubMtls() override { return 1; }
	MaxSDK::Mtl* GetSubMtl(int i) override { return mtlParam(coat_substrate); }
	void SetSubMtl(int i, MaxSDK::Mtl* m) override;
	MaxSDK::MSTR GetSubMtlSlotName(int i) override { return MaxSDK::MSTR("Substrate material"); }

	// The substrate's colour.
	MaxSDK::Color GetDiffuse(int mtlNum = 0, MaxSDK::BOOL backFace = MaxSDK::FALSE) override { return diffuseOrGrey(mtlParam(coat_substrate)); }

	bool buildMaterial(Veltra::SceneNodeMaterialRef& node, VM_Scene_Interface& scene) override;
};

class VM_DoubleSided : public VM_ThinLayer
{
public:
	explicit VM_DoubleSided(bool loading);

	int NumSubMtls() override { return 2; }
	MaxSDK::Mtl* GetSubMtl(int i) override;
	void SetSubMtl(int i, MaxSDK::Mtl* m) override;
	MaxSDK::MSTR GetSubMtlSlotName(int i) override { return MaxSDK::MSTR(i == 0 ? "Front material" : "Back material"); }

	// The front's and the back's colours weighted by the fraction.
	MaxSDK::Color GetDiffuse(int mtlNum = 0, MaxSDK::BOOL backFace = MaxSDK::FALSE) override;

	bool buildMaterial(Veltra::SceneNodeMaterialRef& node, VM_Scene_Interface& scene) override;
};

} // namespace VeltraMax
