#pragma once

// The plug-in's environment maps, which describe the scene's background when they sit in the
// host's environment slot: VM_Environment, an emitting background of a colour or an image map
// with a base emission, an emission unit and a brightness (intensity and exposure), and
// VM_SunSky, a physical sun and sky whose sun direction a light node may give. Both fill the
// background settings node at export; material slots get nothing from them.

#include "exporters/max/source/maps/VM_Texmap_Base.h"

namespace VeltraMax
{

inline const MaxSDK::Class_ID VM_ENVIRONMENT_CLASS_ID(0x4DFF0B89, 0x67D54E67);
inline const MaxSDK::Class_ID VM_SUNSKY_CLASS_ID(0x22E026DA, 0x41BB101E);
constexpr int ENVIRONMENT_CLASS_INDEX = 8;
constexpr int SUNSKY_CLASS_INDEX = 11;

// The environment's parameter ids (block 0).
enum VM_Environment_Param : MaxSDK::ParamID
{
	env_image_map = 0,
	env_base_map = 1,
	env_image_on = 2,
	env_color = 3,
	env_emission_unit = 4,
	env_intensity = 5,
	env_exposure = 6
};

// Values of "bg_emission_unit": luminous flux, intensity, luminance and emittance.
enum VM_Environment_Unit : int
{
	ENV_UNIT_LM = 0,
	ENV_UNIT_CD = 1,
	ENV_UNIT_NITS = 2,
	ENV_UNIT_LUX = 3
};

// The largest emission scale the environment exports.
constexpr float ENV_MAX_EMISSION_SCALE = 1e30f;
constexpr int ENVIRONMENT_DIALOG = 135;

// The sun and sky's parameter ids (block 0).
enum VM_SunSky_Param : MaxSDK::ParamID
{
	sky_turbidity = 0,
	sky_sun_node = 1,
	sky_sky_layer = 2,
	sky_sun_layer = 3,
	sky_scattering = 4,
	sky_visible = 5,
	sky_model = 6
};

// Values of "model".
enum VM_SunSky_Model : int
{
	SKY_MODEL_ORIGINAL = 0,
	SKY_MODEL_CAPTURED_SIMULATION = 1
};
constexpr int SUNSKY_DIALOG = 174;
constexpr int IDC_SKY_SUN_NODE = 861;

MaxSDK::ParamBlockDesc2* environmentParamBlockDesc();
MaxSDK::ParamBlockDesc2* sunSkyParamBlockDesc();

// The emission scale of an intensity and an exposure: intensity x 2^exposure, at most
// ENV_MAX_EMISSION_SCALE, in single precision.
float environmentEmissionScale(float intensity, float exposure);

class VM_Environment : public VM_Texmap_Base
{
public:
	explicit VM_Environment(bool loading);

	MaxSDK::ParamDlg* CreateParamDlg(MaxSDK::HWND editor, MaxSDK::IMtlParams* params) override;
	// The background colour of the last update, alpha 1 (never the image).
	MaxSDK::AColor EvalColor(MaxSDK::ShadeContext& sc) override;

	// Sub-map 0 is the image ("Emission"), on only while "bg_image_on" is; sub-map 1 the base
	// emission ("Base Emission"), always on.
	int NumSubTexmaps() override { return 2; }
	MaxSDK::Texmap* GetSubTexmap(int i) override;
	void SetSubTexmap(int i, MaxSDK::Texmap* m) override;
	int SubTexmapOn(int i) override;
	MaxSDK::MSTR GetSubTexmapSlotName(int i) override;

	// The emission scale (kept whatever follows), then a diffuse background material whose
	// emission and base emission the scene makes from the maps and colours; false, and the
	// background material left alone, when the scene cannot make either.
	bool buildBackgroundMaterial(Veltra::SceneNodeBackgroundSettingsRef& background, VM_Scene_Interface& scene) override;

	MaxSDK::Color previewColour{ 0.5f, 0.5f, 0.5f };

protected:
	void paramChanged(MaxSDK::ParamID id) override;
	void refresh(MaxSDK::TimeValue t, MaxSDK::Interval& valid) override;
};

class VM_SunSky : public VM_Texmap_Base
{
public:
	explicit VM_SunSky(bool loading);

	MaxSDK::ParamDlg* CreateParamDlg(MaxSDK::HWND editor, MaxSDK::IMtlParams* params) override;
	// The constant preview colour (1, 0.9, 0.5), alpha 1.
	MaxSDK::AColor EvalColor(MaxSDK::ShadeContext& sc) override;

	// A sun-sky background material; the sun direction from the sun node (minus its target's
	// position when it has one), else (1, 1, 1), normalised; the sun node is told to the scene
	// so that it is not exported itself. The emission scale is left alone.
	bool buildBackgroundMaterial(Veltra::SceneNodeBackgroundSettingsRef& background, VM_Scene_Interface& scene) override;

protected:
	void paramChanged(MaxSDK::ParamID id) override;
};

} // namespace VeltraMax
