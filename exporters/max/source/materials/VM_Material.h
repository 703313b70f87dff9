#pragma once

// The plug-in's general material: one host material whose "definition" selects one of eight
// renderer material models (diffuse or Oren-Nayar, diffuse transmitter, Phong, glossy
// transparent, specular transparent, fast subsurface scattering, measured, null). It is edited
// in the material editor through a dialog whose type rollout follows the definition, shows a
// colour and the albedo map in the viewports, and fills a scene material node (with the medium
// of the transparent models) when a scene is exported.

#include "exporters/max/fakehost/MaterialEditor.h"
#include "exporters/max/fakehost/ParamBlock.h"
#include "exporters/max/fakehost/ParamMaps.h"
#include "exporters/max/source/materials/VM_MtlBase.h"

#include "sdk/SceneNodeMedium.h"

#include <array>

namespace VeltraMax
{

inline const MaxSDK::Class_ID VM_MATERIAL_CLASS_ID(0x251D571F, 0x5F297386);

// The material's parameter ids (block 0).
enum VM_Material_Param : MaxSDK::ParamID
{
	mtl_definition = 120,
	mtl_material_mask = 400,
	mtl_diff_albedo = 121,
	mtl_diff_sigma = 122,
	mtl_refl_use_diffuse = 166,
	mtl_refl_exponent = 160,
	mtl_refl_ior = 163,
	mtl_refl_complex_ior = 164,
	mtl_refl_fresnel_scale = 165,
	mtl_refl_diffuse = 167,
	mtl_roughness = 200,
	mtl_refr_ior = 203,
	mtl_refr_dispersion = 204,
	mtl_refr_transmittance = 209,
	mtl_refr_absorption_scale = 206,
	mtl_refr_precedence = 207,
	mtl_refr_viewport_hue = 208,
	mtl_arch_glass = 215,
	mtl_single_face = 216,
	mtl_sss_on = 210,
	mtl_sss_spectrum = 211,
	mtl_sss_phase_function = 212,
	mtl_sss_g_spectrum = 213,
	mtl_sss_strength = 214,
	mtl_fastsss_albedo = 321,
	mtl_fastsss_fresnel_scale = 320,
	mtl_measured_filename = 360,
	mtl_emission_on = 281,
	mtl_emission_color = 280,
	mtl_emission_intensity = 282,
	mtl_light_layer = 284,
	mtl_emission_exposure = 283
};

// The fourteen map slots: the map's id, its on flag's id (+ 40) and its amount's id (+ 80).
enum VM_Material_Map : MaxSDK::ParamID
{
	map_diff_albedo = 0,
	map_diff_sigma = 1,
	map_absorption_layer = 2,
	map_roughness = 3,
	map_refl_fresnel_scale = 4,
	map_absorption_spectrum = 5,
	map_sss_spectrum = 6,
	map_sss_g_spectrum = 7,
	map_emission = 8,
	map_base_emission = 9,
	map_medium = 10,
	map_bump = 11,
	map_displacement = 12,
	map_normal = 13
};
constexpr int MATERIAL_MAP_SLOTS = 14;
constexpr MaxSDK::ParamID MAP_ON_OFFSET = 40;
constexpr MaxSDK::ParamID MAP_AMOUNT_OFFSET = 80;

enum VM_Material_Definition : int
{
	DEF_DIFFUSE = 0,
	DEF_DIFFUSE_TRANSMITTER = 1,
	DEF_PHONG = 2,
	DEF_GLOSSY_TRANSPARENT = 3,
	DEF_SPECULAR_TRANSPARENT = 4,
	DEF_FAST_SSS = 5,
	DEF_MEASURED = 6,
	DEF_NULL = 7
};
constexpr int NUM_DEFINITIONS = 8;

// Parameter map ids and the dialog templates of the rollouts.
enum VM_Material_ParamMap : int
{
	MTL_MAP_MAIN = 0,
	MTL_MAP_DIFFUSE = 1,
	MTL_MAP_PHONG = 2,
	MTL_MAP_TRANSPARENT = 3,
	MTL_MAP_EMISSION = 4,
	MTL_MAP_MAPS = 5,
	MTL_MAP_MEASURED = 6
};
constexpr int MTL_NUM_PARAM_MAPS = 7;

// Dialog control ids the dialog writes itself.
constexpr int IDC_COMPLEX_IOR = 593;
constexpr int IDC_USE_DIFFUSE_TEXT = 786;
constexpr int IDC_MEASURED_FILENAME = 649;

// Asset type of the measured-data file.
constexpr int MEASURED_ASSET_TYPE = 7;

// The drop-down texts of "definition", in value order, and the map slots' labels by slot.
extern const char* const definitionNames[NUM_DEFINITIONS];
extern const char* const mapSlotNames[MATERIAL_MAP_SLOTS];

MaxSDK::ParamBlockDesc2* materialParamBlockDesc();

class VM_Material_Dialog;

class VM_Material : public VM_MtlBase, public MaxSDK::ITextureDisplay
{
public:
	explicit VM_Material(bool loading);
	~VM_Material() override;

	using VM_MtlBase::GetInterface;
	MaxSDK::BaseInterface* GetInterface(MaxSDK::Interface_ID id) override;

	MaxSDK::RefTargetHandle Clone(MaxSDK::RemapDir& remap) override;
	void Update(MaxSDK::TimeValue t, MaxSDK::Interval& valid) override;
	void Reset() override;
	MaxSDK::ParamDlg* CreateParamDlg(MaxSDK::HWND editor, MaxSDK::IMtlParams* params) override;

	// Viewport colours.
	MaxSDK::Color GetDiffuse(int mtlNum = 0, MaxSDK::BOOL backFace = MaxSDK::FALSE) override;
	MaxSDK::Color GetSpecular(int mtlNum = 0, MaxSDK::BOOL backFace = MaxSDK::FALSE) override;
	float GetShininess(int mtlNum = 0, MaxSDK::BOOL backFace = MaxSDK::FALSE) override;
	float GetShinStr(int mtlNum = 0, MaxSDK::BOOL backFace = MaxSDK::FALSE) override;
	float GetXParency(int mtlNum = 0, MaxSDK::BOOL backFace = MaxSDK::FALSE) override;
	MaxSDK::BOOL GetSelfIllumColorOn(int mtlNum = 0, MaxSDK::BOOL backFace = MaxSDK::FALSE);
	MaxSDK::Color GetSelfIllumColor(int mtlNum = 0, MaxSDK::BOOL backFace = MaxSDK::FALSE);

	// Sub-textures: slot i is the map parameter with id i.
	int NumSubTexmaps() override { return MATERIAL_MAP_SLOTS; }
	MaxSDK::Texmap* GetSubTexmap(int i) override;
	void SetSubTexmap(int i, MaxSDK::Texmap* map) override;
	int SubTexmapOn(int i) override;
	MaxSDK::MSTR GetSubTexmapSlotName(int i) override;

	// Viewport texture display.
	MaxSDK::BOOL SupportTexDisplay() override { return MaxSDK::TRUE; }
	void ActivateTexDisplay(MaxSDK::BOOL onoff) override;
	void SetupTextures(MaxSDK::TimeValue t, MaxSDK::DisplayTextureHelper& updater) override;

	// Export (VM_Material_Export.cpp).
	bool buildMaterial(Veltra::SceneNodeMaterialRef& node, VM_Scene_Interface& scene) override;
	bool isEmitter() override;

	MaxSDK::Texmap* getMap(int slot, MaxSDK::TimeValue t = 0);
	// The map of slot when its on flag is set, else none.
	MaxSDK::Texmap* getMapIfOn(int slot);

	VM_Material_Dialog* dialog;
	int cachedDefinition;
	MaxSDK::TexHandle* texHandle;
	MaxSDK::Interval texHandleValid;

protected:
	void paramChanged(MaxSDK::ParamID id) override;

private:
	bool finishMaterial(Veltra::Material& material, Veltra::MaterialRef& owner, VM_Scene_Interface& scene, MaxSDK::TimeValue t);
	bool buildMedium(VM_Scene_Interface& scene, Veltra::SceneNodeMediumRef& medium_node, MaxSDK::TimeValue t);
	void deleteTexHandle();
};

// The material's editor dialog: one rollout per parameter map it shows, rebuilt whenever the
// definition changes.
class VM_Material_Dialog : public MaxSDK::ParamDlg
{
public:
	VM_Material_Dialog(VM_Material* material, MaxSDK::HWND editor, MaxSDK::IMtlParams* params);
	~VM_Material_Dialog() override;

	MaxSDK::Class_ID ClassID() override { return VM_MATERIAL_CLASS_ID; }
	void SetThing(MaxSDK::ReferenceTarget* m) override;
	MaxSDK::ReferenceTarget* GetThing() override { return material; }
	void SetTime(MaxSDK::TimeValue t) override {}
	void ReloadDialog() override { updateRollouts(); }
	void DeleteThis() override;
	void ActivateDlg(MaxSDK::BOOL onOff) override {}

	void updateRollouts();
	void updateControl(MaxSDK::ParamID id);
	void destroyMaps();

	VM_Material* material;
	MaxSDK::HWND editor;
	MaxSDK::IMtlParams* params;
	std::array<MaxSDK::IParamMap2*, MTL_NUM_PARAM_MAPS> maps;
};

// Writes the complex-IOR name chosen in the Phong rollout's drop-down.
class VM_Material_DialogProc : public MaxSDK::ParamMap2UserDlgProc
{
public:
	MaxSDK::INT_PTR DlgProc(MaxSDK::TimeValue t, MaxSDK::IParamMap2* map, MaxSDK::HWND hWnd, MaxSDK::UINT msg, MaxSDK::WPARAM wParam,
		MaxSDK::LPARAM lParam) override;
	void DeleteThis() override { delete this; }
};

// "refl_diffuse" and "fastsss_albedo" are two views of "diff_albedo"; a set of "definition"
// refreshes the owner's cached definition.
class VM_Material_PBAccessor : public MaxSDK::PBAccessor
{
public:
	void Get(MaxSDK::PB2Value& v, MaxSDK::ReferenceMaker* owner, MaxSDK::ParamID id, int tabIndex, MaxSDK::TimeValue t,
		MaxSDK::Interval& valid) override;
	void Set(MaxSDK::PB2Value& v, MaxSDK::ReferenceMaker* owner, MaxSDK::ParamID id, int tabIndex, MaxSDK::TimeValue t) override;
};

} // namespace VeltraMax
