/*
 * Defines the material's parameter block, its viewport look and its editor dialog. Parameter
 * values live in pblock; paramChanged reacts to edits by refreshing cachedDefinition, marking the
 * viewport texture stale and telling the open dialog which rollouts or controls to redraw. The
 * colour getters choose by cachedDefinition, while SetupTextures and the dialog read the
 * definition from the block itself. Material and dialog hold plain pointers to each other, so
 * whichever goes first must clear the other's pointer. Two colour parameters store nothing of
 * their own: the accessor redirects them to the diffuse albedo.
 */
#include "exporters/max/source/materials/VM_Material.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/SceneFile.h"
#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/plugin/VM_Plugin_Instance.h"

#include <algorithm>

namespace VeltraMax
{

using namespace MaxSDK;

// A text's position is the integer stored for "definition", so index 4 is "Specular transparent".
// updateRollouts turns all NUM_DEFINITIONS entries into std::string; one initialiser too few would
// leave a null pointer there.
const char* const definitionNames[NUM_DEFINITIONS] = { "Diffuse / Oren-Nayar", "Diffuse transmitter", "Phong", "Glossy transparent",
	"Specular transparent", "Fast SSS", "Measured", "Null" };
const char* const mapSlotNames[MATERIAL_MAP_SLOTS] = { "Albedo map", "Sigma map", "Absorption Layer Map", "Roughness Map", "Fresnel scale map",
	"Absorption Spectrum", "SSS spectrum", "SSS G spectrum", "Emission map", "Base emission map", "Medium", "Bump map", "Displacement map",
	"Normal map" };

namespace
{

// Passed both to joinClassDescriptor and to the VM_MtlBase constructor; the two uses must agree.
constexpr int MATERIAL_CLASS_INDEX = 3;

// One accessor serves every material, because the descriptor that points to it is shared. It
// therefore keeps no state and finds its material through the owner argument.
VM_Material_PBAccessor material_accessor;

constexpr int R = P_RESET_DEFAULT;
constexpr int A = P_ANIMATABLE;
constexpr int T = P_TRANSIENT;

// The spinner macros leave out p_end, so the user of the macro must close the parameter entry.
#define VM_MTL_SPIN(map, edit, spin) p_ui, map, TYPE_SPINNER, EDITTYPE_FLOAT, edit, spin, SPIN_AUTOSCALE
#define VM_MTL_ISPIN(map, edit, spin) p_ui, map, TYPE_SPINNER, EDITTYPE_INT, edit, spin, 1.0
// The casts make defaults and ranges arrive as double whatever literal the entry is written with.
#define VM_MTL_FLOAT(pid, name, flags, def, lo, hi, map, edit, spin) \
	pid, name, TYPE_FLOAT, flags, 0, p_default, (double)(def), p_range, (double)(lo), (double)(hi), VM_MTL_SPIN(map, edit, spin), p_end
#define VM_MTL_COLOR(pid, name, flags, r, g, b, map, swatch) \
	pid, name, TYPE_RGBA, flags, 0, p_default, Color(r, g, b), p_ui, map, TYPE_COLORSWATCH, swatch, p_end
#define VM_MTL_BOOL(pid, name, def, map, box) pid, name, TYPE_BOOL, 0, 0, p_default, def, p_ui, map, TYPE_SINGLECHEKBOX, box, p_end
// One map slot: the map, its on flag and its amount, all in the "Maps" rollout.
#define VM_MTL_MAP(slot, name, button, box, edit, spin, def, lo, hi) \
	slot, name, TYPE_TEXMAP, 0, 0, p_subtexno, slot, p_ui, MTL_MAP_MAPS, TYPE_TEXMAPBUTTON, button, p_end, \
	slot + MAP_ON_OFFSET, name "_on", TYPE_BOOL, 0, 0, p_default, TRUE, p_ui, MTL_MAP_MAPS, TYPE_SINGLECHEKBOX, box, p_end, \
	slot + MAP_AMOUNT_OFFSET, name "_amount", TYPE_FLOAT, A, 0, p_default, (double)(def), p_range, (double)(lo), (double)(hi), \
		p_ui, MTL_MAP_MAPS, TYPE_SPINNER, EDITTYPE_FLOAT, edit, spin, SPIN_AUTOSCALE, p_end

// In declaration order: ids, types and internal names are the saved format.
ParamBlockDesc2* makeDesc()
{
	// With P_VERSION and P_AUTO_CONSTRUCT set, the 2 and 0 after the flags are the block version
	// and the reference number. The 8 after control 594 is the number of drop-down items and the
	// zeros hold their places; updateRollouts supplies the texts. A new definition needs a change
	// there, in the enum and in definitionNames. "refl_complex_ior" has no p_ui entry since the
	// Phong rollout fills and reads its drop-down by hand.
	return new ParamBlockDesc2(0, "Parameters", 0, nullptr, P_AUTO_CONSTRUCT | P_MULTIMAP | P_VERSION | P_CALLSETS_ON_LOAD, 2, 0,
		mtl_definition, "definition", TYPE_INT, 0, 0, p_default, 0, p_ui, MTL_MAP_MAIN, TYPE_INT_COMBOBOX, 594, 8, 0, 0, 0, 0, 0, 0, 0, 0,
			p_accessor, &material_accessor, p_end,
		mtl_material_mask, "material_mask", TYPE_STRING, R, 0, p_default, "", p_ui, MTL_MAP_MAIN, TYPE_EDITBOX, 1035, p_end,
		VM_MTL_COLOR(mtl_diff_albedo, "diff_albedo", A, 0.7f, 0.7f, 0.7f, MTL_MAP_DIFFUSE, 519),
		VM_MTL_FLOAT(mtl_diff_sigma, "diff_sigma", A, 0.0, 0.0, 1.0, MTL_MAP_DIFFUSE, 842, 847),
		VM_MTL_BOOL(mtl_refl_use_diffuse, "refl_use_diffuse", TRUE, MTL_MAP_PHONG, 796),
		VM_MTL_FLOAT(mtl_refl_exponent, "refl_exponent", 0, 0.3, 0.0, 1.0, MTL_MAP_PHONG, 820, 825),
		VM_MTL_FLOAT(mtl_refl_ior, "refl_ior", 0, 1.6, 1.0, 20.0, MTL_MAP_PHONG, 651, 652),
		mtl_refl_complex_ior, "refl_complex_ior", TYPE_STRING, 0, 0, p_default, "", p_end,
		VM_MTL_FLOAT(mtl_refl_fresnel_scale, "refl_fresnel_scale", 0, 1.0, 0.0, 20.0, MTL_MAP_PHONG, 663, 668),
		mtl_refl_diffuse, "refl_diffuse", TYPE_RGBA, T, 0, p_ui, MTL_MAP_PHONG, TYPE_COLORSWATCH, 598, p_accessor, &material_accessor, p_end,
		VM_MTL_FLOAT(mtl_roughness, "roughness", 0, 0.3, 0.0, 1.0, MTL_MAP_TRANSPARENT, 820, 825),
		VM_MTL_FLOAT(mtl_refr_ior, "refr_ior", 0, 1.5, 1.0, 20.0, MTL_MAP_TRANSPARENT, 806, 807),
		VM_MTL_FLOAT(mtl_refr_dispersion, "refr_dispersion", 0, 0.0, 0.0, 20.0, MTL_MAP_TRANSPARENT, 797, 798),
		VM_MTL_COLOR(mtl_refr_transmittance, "refr_transmittance", A, 1.f, 1.f, 1.f, MTL_MAP_TRANSPARENT, 953),
		VM_MTL_FLOAT(mtl_refr_absorption_scale, "refr_absorption_scale", 0, 1.0, 0.0, 999999.0, MTL_MAP_TRANSPARENT, 958, 959),
		mtl_refr_precedence, "refr_precedence", TYPE_INT, 0, 0, p_default, 16, p_range, 2, 999999, VM_MTL_ISPIN(MTL_MAP_TRANSPARENT, 814, 815),
			p_end,
		VM_MTL_COLOR(mtl_refr_viewport_hue, "refr_viewport_hue", R, 1.f, 1.f, 1.f, MTL_MAP_TRANSPARENT, 816),
		VM_MTL_BOOL(mtl_arch_glass, "arch_glass", FALSE, MTL_MAP_TRANSPARENT, 546),
		VM_MTL_BOOL(mtl_single_face, "single_face", FALSE, MTL_MAP_TRANSPARENT, 896),
		mtl_sss_on, "sss_on", TYPE_BOOL, 0, 0, p_default, FALSE, p_ui, MTL_MAP_TRANSPARENT, TYPE_SINGLECHEKBOX, 897,
			p_enable_ctrls, 4, mtl_sss_spectrum, mtl_sss_phase_function, mtl_sss_g_spectrum, mtl_sss_strength, p_end,
		VM_MTL_COLOR(mtl_sss_spectrum, "sss_spectrum", A, 1.f, 1.f, 1.f, MTL_MAP_TRANSPARENT, 899),
		mtl_sss_phase_function, "sss_phase_function", TYPE_INT, 0, 0, p_default, 0,
			p_ui, MTL_MAP_TRANSPARENT, TYPE_INT_COMBOBOX, 898, 2, 0, 0, p_end,
		VM_MTL_FLOAT(mtl_sss_g_spectrum, "sss_g_spectrum", 0, 0.2, -1.0, 1.0, MTL_MAP_TRANSPARENT, 884, 889),
		VM_MTL_FLOAT(mtl_sss_strength, "sss_strength", A, 1.0, 0.00001, 999999.0, MTL_MAP_TRANSPARENT, 882, 883),
		mtl_fastsss_albedo, "fastsss_albedo", TYPE_RGBA, T, 0, p_default, Color(0.7f, 0.7f, 0.7f),
			p_ui, MTL_MAP_TRANSPARENT, TYPE_COLORSWATCH, 1015, p_accessor, &material_accessor, p_end,
		VM_MTL_FLOAT(mtl_fastsss_fresnel_scale, "fastsss_fresnel_scale", 0, 1.0, 0.0, 20.0, MTL_MAP_TRANSPARENT, 1016, 1017),
		mtl_measured_filename, "measured_filename", TYPE_FILENAME, 0, 0, p_default, "",
			p_ui, MTL_MAP_MEASURED, TYPE_FILEOPENBUTTON, 650, p_end,
		mtl_emission_on, "emission_on", TYPE_BOOL, 0, 0, p_default, FALSE, p_ui, MTL_MAP_EMISSION, TYPE_SINGLECHEKBOX, 968,
			p_enable_ctrls, 4, mtl_emission_color, mtl_emission_intensity, mtl_emission_exposure, mtl_light_layer, p_end,
		VM_MTL_COLOR(mtl_emission_color, "emission_color", A, 1.f, 1.f, 1.f, MTL_MAP_EMISSION, 621),
		VM_MTL_FLOAT(mtl_emission_intensity, "emission_intensity", 0, 1.0, 0.0, 999999.0, MTL_MAP_EMISSION, 624, 625),
		mtl_light_layer, "light_layer", TYPE_INT, 0, 0, p_default, 0, p_range, 0, 999999, VM_MTL_ISPIN(MTL_MAP_EMISSION, 731, 732), p_end,
		VM_MTL_FLOAT(mtl_emission_exposure, "emission_exposure", 0, 25.0, -999999.0, 999999.0, MTL_MAP_EMISSION, 622, 623),
		VM_MTL_MAP(map_diff_albedo, "diff_albedo_map", 523, 522, 520, 521, 100.0, 0.0, 100.0),
		VM_MTL_MAP(map_diff_sigma, "diff_sigma_map", 846, 845, 843, 844, 100.0, 0.0, 100.0),
		VM_MTL_MAP(map_refl_fresnel_scale, "refl_fresnel_scale_map", 795, 794, 792, 793, 100.0, 0.0, 100.0),
		VM_MTL_MAP(map_medium, "medium_map", 749, 748, 746, 747, 100.0, 0.0, 100.0),
		VM_MTL_MAP(map_absorption_spectrum, "absorption_spectrum_map", 518, 517, 515, 516, 100.0, 0.0, 100.0),
		VM_MTL_MAP(map_sss_spectrum, "sss_spectrum_map", 903, 902, 900, 901, 100.0, 0.0, 100.0),
		VM_MTL_MAP(map_sss_g_spectrum, "sss_g_spectrum_map", 888, 887, 885, 886, 100.0, 0.0, 100.0),
		VM_MTL_MAP(map_emission, "emission_map", 634, 633, 631, 632, 100.0, 0.0, 100.0),
		VM_MTL_MAP(map_base_emission, "base_emission_map", 566, 565, 563, 564, 100.0, 0.0, 100.0),
		VM_MTL_MAP(map_bump, "bump_map", 589, 588, 586, 587, 30.0, -1000.0, 1000.0),
		VM_MTL_MAP(map_displacement, "displacement_map", 604, 603, 601, 602, 100.0, -1000.0, 1000.0),
		VM_MTL_MAP(map_normal, "normal_map", 765, 764, 762, 763, 100.0, -1000.0, 1000.0),
		VM_MTL_MAP(map_roughness, "roughness_map", 824, 823, 821, 822, 100.0, -1000.0, 1000.0),
		VM_MTL_MAP(map_absorption_layer, "absorption_layer_map", 1113, 1114, 1115, 1116, 100.0, -1000.0, 1000.0),
		p_end);
}

// Limits each channel to 0..1: 1.5 becomes 1 and -0.2 becomes 0.
Color clamp01(const Color& c)
{
	// The argument order matters for NaN: std::max(0.f, v) returns its first argument when the
	// comparison fails, so NaN becomes 0.
	const auto f = [](float v) { return std::min(1.f, std::max(0.f, v)); };
	return Color(f(c.r), f(c.g), f(c.b));
}

Color times(const Color& a, const Color& b) { return Color(a.r * b.r, a.g * b.g, a.b * b.b); }

} // namespace

ParamBlockDesc2* materialParamBlockDesc()
{
	// The function-local static builds and joins the descriptor once, on the first call; later
	// calls and all materials get the same pointer.
	static ParamBlockDesc2* const desc = joinClassDescriptor(makeDesc(), MATERIAL_CLASS_INDEX);
	return desc;
}

void* VM_Material_ClassDesc::Create(BOOL loading)
{
	return new VM_Material(loading != FALSE);
}

// The cached definition starts at 0, the block's default for "definition". A value that differs,
// such as one from a loaded scene, is picked up by paramChanged, Update or the accessor.
VM_Material::VM_Material(bool loading)
:	VM_MtlBase(MATERIAL_CLASS_INDEX, materialParamBlockDesc(), loading), dialog(nullptr), cachedDefinition(0), texHandle(nullptr)
{
	// An empty interval contains no time, so the first SetupTextures call goes through the branch
	// that builds the texture handle.
	texHandleValid.SetEmpty();
}

VM_Material::~VM_Material()
{
	// The texture handle is released and the dialog detached before the references are dropped.
	// The dialog outlives this object, and its methods test material for null before using it.
	deleteTexHandle();
	if(dialog)
		dialog->material = nullptr;
	DeleteAllRefs();
}

BaseInterface* VM_Material::GetInterface(Interface_ID id)
{
	// The cast matters: with two base classes, the ITextureDisplay part lies at a different
	// address than the VM_MtlBase part.
	if(id == ITEXTURE_DISPLAY_INTERFACE_ID)
		return static_cast<ITextureDisplay*>(this);
	return VM_MtlBase::GetInterface(id);
}

void VM_Material::paramChanged(ParamID id)
{
	switch(id)
	{
	case mtl_definition:
		cachedDefinition = pblock->GetInt(mtl_definition, 0);
		if(dialog)
			dialog->updateRollouts();
		// Only marks the texture stale. The old handle stays alive until SetupTextures or
		// deleteTexHandle releases it.
		texHandleValid.SetEmpty();
		break;
	// Ids 0 and 40: replacing the albedo map or switching it on or off changes what the viewport
	// shows. The amount, id 80, is not listed and leaves the handle alone.
	case map_diff_albedo:
	case map_diff_albedo + MAP_ON_OFFSET:
		texHandleValid.SetEmpty();
		break;
	case mtl_refl_use_diffuse:
	case mtl_measured_filename:
	case mtl_sss_on:
	case mtl_emission_on:
		if(dialog)
			dialog->updateControl(id);
		break;
	default:
		break;
	}
}

RefTargetHandle VM_Material::Clone(RemapDir& remap)
{
	VM_Material* copy = static_cast<VM_Material*>(VM_MtlBase::Clone(remap));
	// The colour getters read the cached value, so the copy needs it at once, without waiting for
	// its first Update.
	copy->cachedDefinition = cachedDefinition;
	return copy;
}

void VM_Material::Update(TimeValue t, Interval& valid)
{
	// Tested before the base call, so that it sees ivalid as it stood on entry.
	if(!ivalid.InInterval(t) && pblock)
		cachedDefinition = pblock->GetInt(mtl_definition, 0);
	VM_MtlBase::Update(t, valid);
}

void VM_Material::Reset()
{
	if(!pblock)
		return;
	VM_MtlBase::Reset();
	// Must follow the base reset, so that the cache and the rebuilt rollouts take the reset values
	// and not the old ones.
	cachedDefinition = pblock->GetInt(mtl_definition, 0);
	texHandleValid.SetEmpty();
	if(dialog)
		dialog->updateRollouts();
}

ParamDlg* VM_Material::CreateParamDlg(HWND editor, IMtlParams* params)
{
	// A material has at most one dialog. While it exists, later calls return it and ignore the
	// editor and params passed in; the dialog's DeleteThis clears the pointer, so the next call
	// makes a new one.
	if(!dialog)
		dialog = new VM_Material_Dialog(this, editor, params);
	return dialog;
}

Color VM_Material::GetDiffuse(int, BOOL)
{
	if(!pblock)
		return Color(0.f, 0.f, 0.f);
	const TimeValue t = GetCOREInterface()->GetTime();
	switch(cachedDefinition)
	{
	case DEF_DIFFUSE:
	case DEF_DIFFUSE_TRANSMITTER:
		return clamp01(pblock->GetColor(mtl_diff_albedo, t));
	case DEF_PHONG:
		// This parameter is a view of the diffuse albedo, supplied by VM_Material_PBAccessor::Get.
		return clamp01(pblock->GetColor(mtl_refl_diffuse, t));
	case DEF_GLOSSY_TRANSPARENT:
	case DEF_SPECULAR_TRANSPARENT:
		// The hue tints the transmittance channel by channel: hue 0.5 with transmittance 0.8 gives
		// 0.4.
		return clamp01(times(pblock->GetColor(mtl_refr_viewport_hue, 0), pblock->GetColor(mtl_refr_transmittance, t)));
	default:
		return Color(0.f, 0.f, 0.f);
	}
}

Color VM_Material::GetSpecular(int, BOOL)
{
	if(!pblock)
		return Color(0.f, 0.f, 0.f);
	if(cachedDefinition == DEF_PHONG)
		return pblock->GetColor(mtl_refl_diffuse, GetCOREInterface()->GetTime());
	if(cachedDefinition == DEF_GLOSSY_TRANSPARENT || cachedDefinition == DEF_SPECULAR_TRANSPARENT)
		return pblock->GetColor(mtl_refr_viewport_hue, 0);
	return Color(0.f, 0.f, 0.f);
}

float VM_Material::GetShininess(int, BOOL)
{
	if(!pblock)
		return 0.f;
	// The exponent parameter runs from 0 to 1 and counts against shininess: its default 0.3 gives
	// 0.7. Roughness is treated the same way below.
	if(cachedDefinition == DEF_PHONG)
		return 1.f - pblock->GetFloat(mtl_refl_exponent, 0);
	if(cachedDefinition == DEF_GLOSSY_TRANSPARENT)
		return 1.f - pblock->GetFloat(mtl_roughness, 0);
	return 0.f;
}

float VM_Material::GetShinStr(int, BOOL)
{
	return cachedDefinition == DEF_PHONG || cachedDefinition == DEF_GLOSSY_TRANSPARENT ? 4.f : 0.f;
}

float VM_Material::GetXParency(int, BOOL)
{
	return cachedDefinition == DEF_GLOSSY_TRANSPARENT || cachedDefinition == DEF_SPECULAR_TRANSPARENT ? 0.9f : 0.f;
}

BOOL VM_Material::GetSelfIllumColorOn(int, BOOL)
{
	return pblock ? pblock->GetInt(mtl_emission_on, 0) : FALSE;
}

// Colour times intensity, with no clamping: colour (1, 0.5, 0) at intensity 2 gives (2, 1, 0).
// Black when emission is off.
Color VM_Material::GetSelfIllumColor(int, BOOL)
{
	if(!pblock || !pblock->GetInt(mtl_emission_on, 0))
		return Color(0.f, 0.f, 0.f);
	const Color c = pblock->GetColor(mtl_emission_color, 0);
	const float k = pblock->GetFloat(mtl_emission_intensity, 0);
	return Color(c.r * k, c.g * k, c.b * k);
}

// The slot number is used directly as the parameter id, so slot must be 0 to 13; GetSubTexmap
// checks an index from outside before calling.
Texmap* VM_Material::getMap(int slot, TimeValue t)
{
	return pblock ? pblock->GetTexmap((ParamID)slot, t) : nullptr;
}

Texmap* VM_Material::getMapIfOn(int slot)
{
	// The on flag sits 40 ids above its map: the roughness map is id 3, its flag 43 and its amount
	// 83. Flags thus take 40 to 53 and amounts 80 to 93, clear of the other parameters, which
	// start at 120.
	return pblock && pblock->GetInt((ParamID)(slot + MAP_ON_OFFSET), 0) ? getMap(slot, 0) : nullptr;
}

Texmap* VM_Material::GetSubTexmap(int i)
{
	return i >= 0 && i < MATERIAL_MAP_SLOTS ? getMap(i, 0) : nullptr;
}

void VM_Material::SetSubTexmap(int i, Texmap* map)
{
	// The range check also protects other parameters: index 40 would otherwise address the albedo
	// map's on flag.
	if(pblock && i >= 0 && i < MATERIAL_MAP_SLOTS)
		pblock->SetValue((ParamID)i, 0, static_cast<ReferenceTarget*>(map));
}

int VM_Material::SubTexmapOn(int i)
{
	return pblock && i >= 0 && i < MATERIAL_MAP_SLOTS ? pblock->GetInt((ParamID)(i + MAP_ON_OFFSET), 0) : 0;
}

MSTR VM_Material::GetSubTexmapSlotName(int i)
{
	return MSTR(i >= 0 && i < MATERIAL_MAP_SLOTS ? mapSlotNames[i] : "");
}

// Can be called repeatedly: the pointer is cleared after release, and the emptied interval makes
// the next SetupTextures start afresh.
void VM_Material::deleteTexHandle()
{
	if(texHandle)
		texHandle->DeleteThis();
	texHandle = nullptr;
	texHandleValid.SetEmpty();
}

void VM_Material::ActivateTexDisplay(BOOL onoff)
{
	// Only switching off acts here. Switching on needs nothing, since SetupTextures creates the
	// handle when it is next called.
	if(!onoff)
		deleteTexHandle();
}

// Rebuilds the handle only when its interval does not cover t, then hands it to the viewport
// material. The rebuild comes before the test of simple, so the handle is kept current even when
// there is no simple material to receive it.
void VM_Material::SetupTextures(TimeValue t, DisplayTextureHelper& updater)
{
	ISimpleMaterial* simple = simpleMaterialOf(this);
	// Null when the slot is empty or its on flag is clear, which leaves the viewport without a
	// texture.
	Texmap* albedo_map = pblock && pblock->GetInt(map_diff_albedo + MAP_ON_OFFSET, t) ? getMap(map_diff_albedo, t) : nullptr;
	if(!texHandleValid.InInterval(t))
	{
		// The old handle goes first, and this also empties the interval. If no new handle is made
		// below, the interval stays empty and the next call checks again.
		deleteTexHandle();
		const int definition = pblock ? pblock->GetInt(mtl_definition, 0) : 0;
		const bool shows = definition == DEF_DIFFUSE || definition == DEF_DIFFUSE_TRANSMITTER || definition == DEF_PHONG || definition == DEF_FAST_SSS;
		if(albedo_map && shows)
		{
			// Starts at FOREVER because MakeHandle takes the interval to narrow it to the time
			// range in which the texture holds, the usual host convention.
			texHandleValid = FOREVER;
			texHandle = updater.MakeHandle(albedo_map, t, texHandleValid);
		}
	}
	if(!simple)
		return;
	// Clearing comes first, so a material that has lost its texture does not keep showing the
	// previous one.
	simple->ClearTextures();
	if(texHandle)
	{
		updater.UpdateTextureMapInfo(t, ISimpleMaterial::UsageDiffuse, albedo_map);
		simple->SetTexture(texHandle, ISimpleMaterial::UsageDiffuse);
	}
}

VM_Material_Dialog::VM_Material_Dialog(VM_Material* material, HWND editor, IMtlParams* params)
:	material(material), editor(editor), params(params)
{
	// Must precede updateRollouts, which begins by destroying whatever the array holds.
	maps.fill(nullptr);
	updateRollouts();
}

VM_Material_Dialog::~VM_Material_Dialog() { destroyMaps(); }

void VM_Material_Dialog::destroyMaps()
{
	for(IParamMap2*& map : maps)
	{
		// Resetting each slot makes a second pass harmless to freed maps: DeleteThis calls this
		// and the destructor calls it again. updateControl also relies on null to tell that a
		// rollout is not shown.
		DestroyMParamMap2(map);
		map = nullptr;
	}
}

// Moves the dialog to another material: the old one forgets the dialog, the new one points to it,
// and the rollouts are rebuilt. If m is null or of another type, material becomes null and
// updateRollouts just removes the rollouts.
void VM_Material_Dialog::SetThing(ReferenceTarget* m)
{
	if(material)
		material->dialog = nullptr;
	material = dynamic_cast<VM_Material*>(m);
	if(material)
		material->dialog = this;
	updateRollouts();
}

void VM_Material_Dialog::DeleteThis()
{
	destroyMaps();
	// Without this the material would keep a pointer to a deleted dialog and CreateParamDlg would
	// return it.
	if(material)
		material->dialog = nullptr;
	delete this;
}

void VM_Material_Dialog::updateRollouts()
{
	// Done before the early return, so that a dialog without a material shows no rollouts.
	destroyMaps();
	if(!material || !material->pblock)
		return;
	IParamBlock2* pb = material->pblock;
	// Creates a rollout and records it under its map id. Several definitions share a map id with
	// different templates: the three transparent ones all use MTL_MAP_TRANSPARENT, with templates
	// 148, 162 and 4454.
	const auto make = [&](int map_id, int dialog_id, const char* title, ParamMap2UserDlgProc* proc = nullptr) {
		maps[map_id] = CreateMParamMap2(map_id, pb, params, hInstance, editor, nullptr, nullptr, dialog_id, title, 0, proc, nullptr,
			ROLLUP_CAT_STANDARD);
		return maps[map_id];
	};
	make(MTL_MAP_MAIN, 156, "Main")->SetItems(mtl_definition, std::vector<std::string>(definitionNames, definitionNames + NUM_DEFINITIONS));
	// Builds at most one type rollout. The null definition falls to the default and gets only
	// Main, Emission and Maps.
	switch(pb->GetInt(mtl_definition, 0))
	{
	case DEF_DIFFUSE:
		make(MTL_MAP_DIFFUSE, 152, "Diffuse");
		break;
	case DEF_DIFFUSE_TRANSMITTER:
		make(MTL_MAP_DIFFUSE, 159, "Transmitter diffuse");
		break;
	case DEF_PHONG:
	{
		IParamMap2* phong = make(MTL_MAP_PHONG, 158, "Phong", new VM_Material_DialogProc());
		phong->addControl(IDC_USE_DIFFUSE_TEXT, 0).text = "Diffuse";
		UIControl& combo = phong->addControl(IDC_COMPLEX_IOR, TYPE_INT_COMBOBOX);
		// "none" always takes index 0 and the data files follow, so without a plug-in instance the
		// list still has one entry.
		combo.items.clear();
		combo.items.push_back("none");
		if(VM_Plugin_Instance* plugin = VM_Plugin_Instance::instance())
			for(const MSTR& name : plugin->getNkDataFiles())
				combo.items.push_back(name.str());
		// GetStr may yield null, from which std::string cannot be built.
		const std::string chosen = pb->GetStr(mtl_refl_complex_ior, 0) ? pb->GetStr(mtl_refl_complex_ior, 0) : "";
		// An empty name selects "none". With items none, Ag, Au, a stored "Au" selects index 2; a
		// negative result leaves the text blank.
		combo.selection = chosen.empty() ? 0 : findComboItem(combo, chosen);
		combo.text = combo.selection >= 0 ? combo.items[combo.selection] : std::string();
		updateControl(mtl_refl_use_diffuse);
		break;
	}
	case DEF_GLOSSY_TRANSPARENT:
		make(MTL_MAP_TRANSPARENT, 148, "Glossy transparent");
		break;
	case DEF_SPECULAR_TRANSPARENT:
		make(MTL_MAP_TRANSPARENT, 162, "Specular transparent");
		break;
	case DEF_FAST_SSS:
		make(MTL_MAP_TRANSPARENT, 4454, "Fast SSS transparent");
		break;
	case DEF_MEASURED:
		// The edit box only displays the file name, so it is disabled; the file itself is chosen
		// with the open button.
		make(MTL_MAP_MEASURED, 4455, "Measured")->addControl(IDC_MEASURED_FILENAME, TYPE_EDITBOX).enabled = false;
		updateControl(mtl_measured_filename);
		break;
	default:
		break;
	}
	make(MTL_MAP_EMISSION, 155, "Emission");
	make(MTL_MAP_MAPS, 157, "Maps");
}

// Refreshes one control without rebuilding the rollouts. Each branch also tests its map, since a
// parameter can change while another definition's rollout is showing.
void VM_Material_Dialog::updateControl(ParamID id)
{
	if(!material || !material->pblock)
		return;
	IParamBlock2* pb = material->pblock;
	if(id == mtl_refl_use_diffuse && maps[MTL_MAP_PHONG])
	{
		if(UIControl* text = maps[MTL_MAP_PHONG]->control(IDC_USE_DIFFUSE_TEXT))
			text->text = pb->GetInt(mtl_refl_use_diffuse, 0) ? "Diffuse" : "Specular";
	}
	else if(id == mtl_sss_on && maps[MTL_MAP_TRANSPARENT])
		// The switch shown again enables or disables the controls it drives.
		maps[MTL_MAP_TRANSPARENT]->Invalidate(mtl_sss_on);
	else if(id == mtl_emission_on && maps[MTL_MAP_EMISSION])
		maps[MTL_MAP_EMISSION]->Invalidate(mtl_emission_on);
	else if(id == mtl_measured_filename && maps[MTL_MAP_MEASURED])
	{
		if(UIControl* edit = maps[MTL_MAP_MEASURED]->control(IDC_MEASURED_FILENAME))
		{
			const MCHAR* file = pb->GetStr(mtl_measured_filename, 0);
			const std::string path = file ? file : "";
			// Both separators count, so "maps\metal/gold.dat" shows as "gold.dat". A path with
			// neither is shown whole.
			const size_t slash = path.find_last_of("/\\");
			edit->text = slash == std::string::npos ? path : path.substr(slash + 1);
		}
	}
}

INT_PTR VM_Material_DialogProc::DlgProc(TimeValue, IParamMap2* map, HWND, UINT msg, WPARAM wParam, LPARAM)
{
	// Acts only on a new selection in the complex-IOR drop-down; other messages are left
	// unhandled.
	if(msg != WM_COMMAND || LOWORD(wParam) != IDC_COMPLEX_IOR || HIWORD(wParam) != CBN_SELCHANGE || !map || !map->GetParamBlock())
		return FALSE;
	const UIControl* combo = map->control(IDC_COMPLEX_IOR);
	std::string name;
	// Index 0 is "none" and, like an invalid index, leaves the name empty, which updateRollouts
	// reads back as "none". Longer names are cut to 127 characters.
	if(combo && combo->selection > 0 && combo->selection < (int)combo->items.size())
		name = combo->items[combo->selection].substr(0, 127);
	map->GetParamBlock()->SetValue(mtl_refl_complex_ior, 0, name.c_str());
	return FALSE;
}

void VM_Material_PBAccessor::Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int, TimeValue t, Interval& valid)
{
	VM_Material* material = dynamic_cast<VM_Material*>(owner);
	if(!material || !material->pblock || (id != mtl_refl_diffuse && id != mtl_fastsss_albedo))
		return;
	Color c;
	// Reads the stored albedo, which has no accessor of its own, so this does not call itself
	// again. Passing valid on lets the albedo's own validity reach the caller.
	material->pblock->GetValue(mtl_diff_albedo, t, c, valid);
	v.p = Point3(c.r, c.g, c.b);
}

void VM_Material_PBAccessor::Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int, TimeValue t)
{
	VM_Material* material = dynamic_cast<VM_Material*>(owner);
	if(!material || !material->pblock)
		return;
	// Writing either view changes the one stored albedo, so the colour carries over when the
	// definition switches between diffuse, Phong and fast SSS.
	if(id == mtl_refl_diffuse || id == mtl_fastsss_albedo)
		material->pblock->SetValue(mtl_diff_albedo, t, Color(v.p.x, v.p.y, v.p.z));
	else if(id == mtl_definition)
		material->cachedDefinition = v.i;
}

} // namespace VeltraMax
