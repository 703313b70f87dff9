/*
 * Turns two host maps into the background of an exported scene. Each map's settings live in a
 * parameter block whose descriptor is built on first use, joined to its class descriptor and
 * shared by the instances. Editing a parameter redraws its control, while the colour shown for the
 * environment is a cached copy brought up to date by the host's update pass. At export,
 * `buildBackgroundMaterial` reads the block at the scene's time, makes a new material and hangs it
 * on the background node as its last step, so a false answer leaves the node's earlier material in
 * place.
 */
#include "exporters/max/source/maps/VM_Environment.h"

#include "exporters/max/fakehost/NodeParams.h"
#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/materials/VM_MtlBase.h"
#include "exporters/max/source/export/VM_Scene_Interface.h"

#include "sdk/EmissionScale.h"
#include "sdk/Material.h"

#include <cmath>

namespace VeltraMax
{

using namespace MaxSDK;

namespace
{

constexpr StringResID STRING_PARAMETERS = 4285;
constexpr StringResID STRING_BACKGROUND_COLOR = 4503;
constexpr StringResID STRING_IMAGE_ENABLED = 4504;
constexpr StringResID STRING_IMAGE_MAP = 4505;
constexpr StringResID STRING_IMAGE_EXPOSURE = 4506;
constexpr StringResID STRING_IMAGE_BASE_MAP = 4507;
constexpr StringResID STRING_SKY_TURBIDITY = 4508;
constexpr StringResID STRING_SKY_SUN_NODE = 4509;
constexpr StringResID STRING_SKY_LAYER = 4510;
constexpr StringResID STRING_SUN_LAYER = 4511;
constexpr StringResID STRING_ATMOSPHERE_SCATTERING = 4512;
constexpr StringResID STRING_SKY_VISIBLE = 4513;
constexpr StringResID STRING_SKY_MODEL = 4514;

// In declaration order: ids, types and internal names are the saved format.
ParamBlockDesc2* makeEnvironmentDesc()
{
	// The 2 and 0 after the flags are the block's version and its reference number. Each
	// `p_subtexno` must agree with the slot numbers in `GetSubTexmap` and `SetSubTexmap`: 0 for
	// the image, 1 for the base map. The unit's combo box declares 4 entries, matching the units 0
	// to 3.
	return new ParamBlockDesc2(0, "Parameters", 0, nullptr, P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, 2, 0,
		ENVIRONMENT_DIALOG, STRING_PARAMETERS, 0, 0, (ParamMap2UserDlgProc*)nullptr,
		env_color, "bg_color", TYPE_RGBA, P_ANIMATABLE, STRING_BACKGROUND_COLOR, p_default, Color(0.5f, 0.5f, 0.5f),
			p_ui, TYPE_COLORSWATCH, 572, p_end,
		env_emission_unit, "bg_emission_unit", TYPE_INT, P_RESET_DEFAULT, 0, p_default, (int)ENV_UNIT_NITS,
			p_ui, TYPE_INT_COMBOBOX, 636, 4, 0, 0, 0, 0, p_end,
		env_image_on, "bg_image_on", TYPE_BOOL, P_RESET_DEFAULT, STRING_IMAGE_ENABLED, p_default, TRUE,
			p_ui, TYPE_SINGLECHEKBOX, 700, p_end,
		env_image_map, "bg_image_map", TYPE_TEXMAP, 0, STRING_IMAGE_MAP, p_subtexno, 0, p_ui, TYPE_TEXMAPBUTTON, 699, p_end,
		env_intensity, "bg_intensity", TYPE_FLOAT, P_ANIMATABLE, STRING_IMAGE_EXPOSURE, p_default, 1.0, p_range, 0.0, 999999.0,
			p_ui, TYPE_SPINNER, EDITTYPE_FLOAT, 575, 576, SPIN_AUTOSCALE, p_end,
		env_exposure, "bg_exposure", TYPE_FLOAT, P_ANIMATABLE, STRING_IMAGE_EXPOSURE, p_default, 8.0, p_range, 0.0, 100.0,
			p_ui, TYPE_SPINNER, EDITTYPE_FLOAT, 573, 574, 1.0, p_end,
		env_base_map, "bg_base_map", TYPE_TEXMAP, 0, STRING_IMAGE_BASE_MAP, p_subtexno, 1, p_ui, TYPE_TEXMAPBUTTON, 562, p_end,
		p_end);
}

ParamBlockDesc2* makeSunSkyDesc()
{
	// The class filter on the pick button restricts it to light nodes. `sun_node` has no default,
	// so a new map has no sun node and exports the fallback direction.
	return new ParamBlockDesc2(0, "Parameters", 0, nullptr, P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, 2, 0,
		SUNSKY_DIALOG, STRING_PARAMETERS, 0, 0, (ParamMap2UserDlgProc*)nullptr,
		sky_turbidity, "turbidity", TYPE_FLOAT, P_ANIMATABLE, STRING_SKY_TURBIDITY, p_default, 2.5, p_range, 0.0, 16.0,
			p_ui, TYPE_SPINNER, EDITTYPE_FLOAT, 862, 863, SPIN_AUTOSCALE, p_end,
		sky_sun_node, "sun_node", TYPE_INODE, 0, STRING_SKY_SUN_NODE, p_ui, TYPE_PICKNODEBUTTON, IDC_SKY_SUN_NODE,
			p_sclassID, (int)LIGHT_CLASS_ID, p_prompt, "Pick light node...", p_end,
		sky_sky_layer, "sky_layer", TYPE_INT, P_RESET_DEFAULT, STRING_SKY_LAYER, p_default, 0, p_range, 0, 1000,
			p_ui, TYPE_SPINNER, EDITTYPE_INT, 857, 858, 1.0, p_end,
		sky_sun_layer, "sun_layer", TYPE_INT, P_RESET_DEFAULT, STRING_SUN_LAYER, p_default, 0, p_range, 0, 1000,
			p_ui, TYPE_SPINNER, EDITTYPE_INT, 859, 860, 1.0, p_end,
		sky_scattering, "sky_scattering", TYPE_BOOL, P_RESET_DEFAULT, STRING_ATMOSPHERE_SCATTERING, p_default, TRUE,
			p_ui, TYPE_SINGLECHEKBOX, 856, p_end,
		sky_visible, "sky_visible", TYPE_BOOL, P_RESET_DEFAULT, STRING_SKY_VISIBLE, p_default, TRUE, p_ui, TYPE_SINGLECHEKBOX, 849, p_end,
		sky_model, "model", TYPE_INT, P_RESET_DEFAULT, STRING_SKY_MODEL, p_default, (int)SKY_MODEL_CAPTURED_SIMULATION,
			p_ui, TYPE_INT_COMBOBOX, 855, 2, 0, 0, p_end,
		p_end);
}

} // namespace

ParamBlockDesc2* environmentParamBlockDesc()
{
	// The static makes the descriptor once, on the first call; later calls return the same
	// pointer, so the join to the class descriptor also happens once.
	static ParamBlockDesc2* const desc = joinClassDescriptor(makeEnvironmentDesc(), ENVIRONMENT_CLASS_INDEX);
	return desc;
}

ParamBlockDesc2* sunSkyParamBlockDesc()
{
	static ParamBlockDesc2* const desc = joinClassDescriptor(makeSunSkyDesc(), SUNSKY_CLASS_INDEX);
	return desc;
}

void* VM_Environment_ClassDesc::Create(BOOL loading)
{
	// The result travels as `void*`, so it has to be converted to `ReferenceTarget*` first:
	// callers cast it back to that type before going down to the concrete class.
	return static_cast<ReferenceTarget*>(new VM_Environment(loading != FALSE));
}

void* VM_SunSky_ClassDesc::Create(BOOL loading)
{
	return static_cast<ReferenceTarget*>(new VM_SunSky(loading != FALSE));
}

float environmentEmissionScale(float intensity, float exposure)
{
	// Intensity 1 and exposure 8 give 1 x 256 = 256. At exposure 100 the factor is about 1.27e30,
	// so intensity 1 is already cut to 1e30. Even the top of both ranges, about 1.27e36, still
	// fits a float, so the comparison sees a finite number.
	const float factor = std::pow(2.f, exposure);
	const float value = intensity * factor;
	return value > ENV_MAX_EMISSION_SCALE ? ENV_MAX_EMISSION_SCALE : value;
}

VM_Environment::VM_Environment(bool loading) : VM_Texmap_Base(ENVIRONMENT_CLASS_INDEX, &environmentParamBlockDesc, loading) {}

ParamDlg* VM_Environment::CreateParamDlg(HWND editor, IMtlParams* params) { return descriptor()->CreateParamDlgs(editor, params, this); }

// Reads the cache that `refresh` fills, so a new colour shows only after the next update. The
// cache starts at the same grey as the block's default.
AColor VM_Environment::EvalColor(ShadeContext&) { return AColor(previewColour.r, previewColour.g, previewColour.b, 1.f); }

// Passing `valid` on lets an animated colour narrow the interval for which the cached value holds.
void VM_Environment::refresh(TimeValue t, Interval& valid) { pblock->GetValue(env_color, t, previewColour, valid); }

void VM_Environment::paramChanged(ParamID id) { descriptor()->InvalidateUI(pblock->GetDesc(), id, -1); }

Texmap* VM_Environment::GetSubTexmap(int i)
{
	// Any index other than 0 and 1 must stop here, because the choice below would take it for the
	// base map.
	if(!pblock || (i != 0 && i != 1))
		return nullptr;
	return pblock->GetTexmap(i == 0 ? env_image_map : env_base_map, 0);
}

void VM_Environment::SetSubTexmap(int i, Texmap* m)
{
	if(!pblock || (i != 0 && i != 1))
		return;
	pblock->SetValue(i == 0 ? env_image_map : env_base_map, 0, static_cast<ReferenceTarget*>(m));
}

int VM_Environment::SubTexmapOn(int i)
{
	// Only the image has a switch. Turning it off leaves the map in its slot, so turning it on
	// again brings the same image back.
	if(i == 0)
		return pblock && pblock->GetInt(env_image_on, 0) ? 1 : 0;
	return 1;
}

MSTR VM_Environment::GetSubTexmapSlotName(int i)
{
	switch(i)
	{
	case 0: return MSTR("Emission");
	case 1: return MSTR("Base Emission");
	default: return MSTR();
	}
}

bool VM_Environment::buildBackgroundMaterial(Veltra::SceneNodeBackgroundSettingsRef& background, VM_Scene_Interface& scene)
{
	if(!pblock || background.isNull())
		return false;
	// Colour, intensity and exposure can be animated and are read at this time; the unit, the
	// switch and the maps are read at 0.
	const TimeValue t = scene.getTime();
	const int unit = pblock->GetInt(env_emission_unit, 0);
	// The unit numbers double as the measure constants, hence the plain cast; a stored 5 or -1
	// gives no measure.
	const int32_t measure = unit >= ENV_UNIT_LM && unit <= ENV_UNIT_LUX ? (int32_t)unit : (int32_t)Veltra::EmissionScale::Measure_None;
	const float value = environmentEmissionScale(pblock->GetFloat(env_intensity, t), pblock->GetFloat(env_exposure, t));
	background->emission_scale = new Veltra::EmissionScale(measure, (double)value);

	Reference<Veltra::DiffuseMaterial> diffuse = new Veltra::DiffuseMaterial();
	// A second reference to the same material, of the base type that the scene's call takes;
	// `diffuse` keeps access to the emission fields.
	Veltra::MaterialRef owner = diffuse;
	// With the switch off the map is passed as null, and the emission is made from the colour
	// instead.
	Texmap* image = pblock->GetInt(env_image_on, 0) ? pblock->GetTexmap(env_image_map, 0) : nullptr;
	if(!scene.makeWavelengthDependentParam(owner, diffuse->emission, image, pblock->GetColor(env_color, t), 1.f))
		return false;
	// The base emission has no switch and no colour of its own: without a map it is white.
	if(!scene.makeWavelengthDependentParam(owner, diffuse->base_emission, pblock->GetTexmap(env_base_map, 0), Color(1.f, 1.f, 1.f), 1.f))
		return false;
	// Assigned only once both emissions exist, so a half-built material never reaches the node.
	background->background_material = diffuse;
	return true;
}

VM_SunSky::VM_SunSky(bool loading) : VM_Texmap_Base(SUNSKY_CLASS_INDEX, &sunSkyParamBlockDesc, loading) {}

ParamDlg* VM_SunSky::CreateParamDlg(HWND editor, IMtlParams* params) { return descriptor()->CreateParamDlgs(editor, params, this); }

AColor VM_SunSky::EvalColor(ShadeContext&) { return AColor(1.f, 0.9f, 0.5f, 1.f); }

void VM_SunSky::paramChanged(ParamID id) { descriptor()->InvalidateUI(pblock->GetDesc(), id, -1); }

bool VM_SunSky::buildBackgroundMaterial(Veltra::SceneNodeBackgroundSettingsRef& background, VM_Scene_Interface& scene)
{
	if(!pblock || background.isNull())
		return false;
	const TimeValue t = scene.getTime();
	Reference<Veltra::SunSkyMaterial> sky = new Veltra::SunSkyMaterial();
	sky->turbidity = (double)pblock->GetFloat(sky_turbidity, t);
	sky->sun_layer = pblock->GetInt(sky_sun_layer, 0);
	sky->sky_layer = pblock->GetInt(sky_sky_layer, 0);
	// Inverted: the parameter says scattering is on, the field that it is absent. Any nonzero
	// value counts as on.
	sky->extra_atmospheric = pblock->GetInt(sky_scattering, 0) == 0;
	// Stricter than the line above: only exactly 1 shows the sky, so a stored 2 hides it.
	sky->enable_sky = pblock->GetInt(sky_visible, 0) == 1;
	sky->model = pblock->GetInt(sky_model, 0) == SKY_MODEL_CAPTURED_SIMULATION ? "captured-simulation" : "original";

	// Used when no sun node is set or the node has been deleted; normalised, each component is
	// about 0.577.
	Point3 direction(1.f, 1.f, 1.f);
	if(INode* sun = pblock->GetINode(sky_sun_node, 0))
	{
		// Without a target, the node's position itself is the direction, seen from the world
		// origin. With one, the vector runs from target to sun: a sun at (3, -4, 12) aimed at (3,
		// -4, 2) gives (0, 0, 10), normalised to (0, 0, 1).
		direction = sun->GetNodeTM(t).GetTrans();
		if(INode* target = sun->GetTarget())
			direction = direction - target->GetNodeTM(t).GetTrans();
		// Has to happen during this build, so that the light is already left out in the pass whose
		// background names it.
		scene.setSunNode(sun);
	}
	direction.Unify();
	for(int i = 0; i < 3; ++i)
		sky->sundir[i] = (double)direction[i];
	background->background_material = sky;
	return true;
}

} // namespace VeltraMax
