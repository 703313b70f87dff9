/*
 * Two layered thin materials are described to the host and turned into renderer materials here.
 * Each class has a parameter block descriptor, built on first request, and a table of the ids at
 * which its emission and surface parameters lie; VM_ThinLayer works from that table and so serves
 * both. On export, buildMaterial puts a new renderer material into the node, fills its own
 * parameters in a fixed order and ends with buildEmissionAndSurface. A map's switch and amount are
 * found by adding to its id, so ids, tables and row counts have to change together.
 */
#include "exporters/max/source/materials/VM_Coating.h"

#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/export/VM_Scene_Interface.h"

#include "sdk/Material.h"

#include <algorithm>
#include <cmath>

namespace VeltraMax
{

using namespace MaxSDK;

namespace
{

// The index goes both into joinClassDescriptor and into the VM_MtlBase constructor, so the
// descriptor and the instances of a class must share one number.
constexpr int COATING_CLASS_INDEX = 2;
constexpr int DOUBLE_SIDED_CLASS_INDEX = 5;
// The two rollouts: parameters and maps.
constexpr int ROLLOUT_PARAMETERS = 0;
constexpr int ROLLOUT_MAPS = 1;
constexpr int STRING_PARAMETERS = 4285;
constexpr int STRING_MAPS = 4254;
// The rollout's thickness, scaled to the renderer's: 1000 there is 1 in the scene.
constexpr float THICKNESS_UNIT = 0.001f;

constexpr int A = P_ANIMATABLE;

#define VM_LAYER_SPIN(edit, spin) p_ui, ROLLOUT_PARAMETERS, TYPE_SPINNER, EDITTYPE_FLOAT, edit, spin, SPIN_AUTOSCALE
// The casts make the default and the range doubles even for an integer argument. The closing p_end
// belongs to the macro, so a use is followed by just a comma.
#define VM_LAYER_FLOAT(pid, name, flags, def, lo, hi, edit, spin) \
	pid, name, TYPE_FLOAT, flags, 0, p_default, (double)(def), p_range, (double)(lo), (double)(hi), VM_LAYER_SPIN(edit, spin), p_end
#define VM_LAYER_COLOR(pid, name, label, r, g, b, swatch) \
	pid, name, TYPE_RGBA, A, label, p_default, Color(r, g, b), p_ui, ROLLOUT_PARAMETERS, TYPE_COLORSWATCH, swatch, p_end
#define VM_LAYER_BOOL(pid, name, label, def, box) \
	pid, name, TYPE_BOOL, 0, label, p_default, def, p_ui, ROLLOUT_PARAMETERS, TYPE_SINGLECHEKBOX, box, p_end
// The emission group of the "Parameters" rollout, with the same controls in both materials; the
// switch enables the others.
#define VM_LAYER_EMISSION(on, color, intensity, layer, exposure) \
	on, "emission_on", TYPE_BOOL, 0, 4180, p_default, FALSE, p_ui, ROLLOUT_PARAMETERS, TYPE_SINGLECHEKBOX, 635, \
		p_enable_ctrls, 4, color, intensity, layer, exposure, p_end, \
	VM_LAYER_COLOR(color, "emission_color", 4178, 1.f, 1.f, 1.f, 621), \
	VM_LAYER_FLOAT(intensity, "emission_intensity", 0, 100.0, 0.0, 999999.0, 624, 625), \
	layer, "light_layer", TYPE_INT, 0, 4240, p_default, 0, p_range, 0, 999999, \
		p_ui, ROLLOUT_PARAMETERS, TYPE_SPINNER, EDITTYPE_INT, 731, 732, 1.0, p_end, \
	VM_LAYER_FLOAT(exposure, "emission_exposure", 0, 0.0, -999999.0, 999999.0, 622, 623)
// One row of the "Maps" rollout: the map (sub-map number = its id), its on switch and its amount.
#define VM_LAYER_MAP(id, name, label, button, box, edit, spin, def, lo, hi) \
	id, name, TYPE_TEXMAP, 0, label, p_subtexno, id, p_ui, ROLLOUT_MAPS, TYPE_TEXMAPBUTTON, button, p_end, \
	id + LAYER_MAP_ON_OFFSET, name "_on", TYPE_BOOL, 0, 0, p_default, TRUE, p_ui, ROLLOUT_MAPS, TYPE_SINGLECHEKBOX, box, p_end, \
	id + LAYER_MAP_AMOUNT_OFFSET, name "_amount", TYPE_FLOAT, A, 0, p_default, (double)(def), p_range, (double)(lo), (double)(hi), \
		p_ui, ROLLOUT_MAPS, TYPE_SPINNER, EDITTYPE_FLOAT, edit, spin, 1.0, p_end
// The rows every layered material ends with.
#define VM_LAYER_SURFACE_MAPS(emission, base_emission, bump, displacement, normal) \
	VM_LAYER_MAP(emission, "emission_map", 4179, 634, 633, 631, 632, 100.0, 0.0, 100.0), \
	VM_LAYER_MAP(base_emission, "base_emission_map", 4179, 566, 565, 563, 564, 100.0, 0.0, 100.0), \
	VM_LAYER_MAP(bump, "bump_map", 4134, 589, 588, 586, 587, 30.0, -1000.0, 1000.0), \
	VM_LAYER_MAP(displacement, "displacement_map", 4164, 604, 603, 601, 602, 100.0, -1000.0, 1000.0), \
	VM_LAYER_MAP(normal, "normal_map", 4278, 765, 764, 762, 763, 100.0, -1000.0, 1000.0)

// In declaration order: ids, types and internal names are the saved format.
ParamBlockDesc2* makeCoatingDesc()
{
	// The numbers after the flags depend on them: version 1, reference 0 and two rollouts. The
	// class descriptor is null here and gets joined in coatingParamBlockDesc. Map rows take ids 0
	// to 8, their switches 30 to 38 and their amounts 60 to 68; a new value's id must stay out of
	// these ranges.
	return new ParamBlockDesc2(0, "Parameters", 0, nullptr, P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP | P_VERSION, 1, 0, 2,
		ROLLOUT_PARAMETERS, 150, STRING_PARAMETERS, 0, 0, (ParamMap2UserDlgProc*)nullptr,
		ROLLOUT_MAPS, 151, STRING_MAPS, 0, 0, (ParamMap2UserDlgProc*)nullptr,
		coat_substrate, "substrate", TYPE_MTL, 0, 0, p_submtlno, 0, p_ui, ROLLOUT_PARAMETERS, TYPE_MTLBUTTON, 914, p_end,
		VM_LAYER_COLOR(coat_absorption, "absorption", 0, 0.f, 0.f, 0.f, 514),
		VM_LAYER_FLOAT(coat_thickness, "thickness", A, 1000.0, 0.0, 999999.0, 925, 930),
		VM_LAYER_FLOAT(coat_roughness, "roughness", A, 0.3, 0.0, 1.0, 820, 825),
		VM_LAYER_FLOAT(coat_fresnel_scale, "fresnel_scale", A, 1.0, 0.0, 20.0, 663, 668),
		VM_LAYER_FLOAT(coat_ior, "IOR", A, 1.5, 0.0, 20.0, 704, 705),
		VM_LAYER_BOOL(coat_interference, "interference", 0, FALSE, 701),
		VM_LAYER_EMISSION(coat_emission_on, coat_emission_color, coat_emission_intensity, coat_light_layer, coat_emission_exposure),
		VM_LAYER_MAP(coat_absorption_map, "absorption_map", 4098, 518, 517, 515, 516, 100.0, 0.0, 100.0),
		VM_LAYER_MAP(coat_thickness_map, "thickness_map", 4387, 929, 928, 926, 927, 100.0, 0.0, 100.0),
		VM_LAYER_MAP(coat_roughness_map, "roughness_map", 4324, 824, 823, 821, 822, 100.0, 0.0, 100.0),
		// The Fresnel scale's map: "fresnel_map", like its switch and amount ("fresnel_scale" is the value).
		VM_LAYER_MAP(coat_fresnel_map, "fresnel_map", 4200, 667, 666, 664, 665, 100.0, 0.0, 100.0),
		VM_LAYER_SURFACE_MAPS(coat_emission_map, coat_base_emission_map, coat_bump_map, coat_displacement_map, coat_normal_map),
		p_end);
}

ParamBlockDesc2* makeDoubleSidedDesc()
{
	return new ParamBlockDesc2(0, "Parameters", 0, nullptr, P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP | P_VERSION, 1, 0, 2,
		ROLLOUT_PARAMETERS, 153, STRING_PARAMETERS, 0, 0, (ParamMap2UserDlgProc*)nullptr,
		ROLLOUT_MAPS, 154, STRING_MAPS, 0, 0, (ParamMap2UserDlgProc*)nullptr,
		ds_front_material, "front_material", TYPE_MTL, 0, 4202, p_submtlno, 0, p_ui, ROLLOUT_PARAMETERS, TYPE_MTLBUTTON, 675, p_end,
		VM_LAYER_FLOAT(ds_front_roughness, "front_roughness", A, 0.3, 0.0, 1.0, 676, 677),
		VM_LAYER_FLOAT(ds_front_fresnel, "front_fresnel", A, 1.0, 0.0, 20.0, 673, 674),
		ds_back_material, "back_material", TYPE_MTL, 0, 4110, p_submtlno, 1, p_ui, ROLLOUT_PARAMETERS, TYPE_MTLBUTTON, 555, p_end,
		VM_LAYER_FLOAT(ds_back_roughness, "back_roughness", A, 0.3, 0.0, 1.0, 556, 557),
		VM_LAYER_FLOAT(ds_back_fresnel, "back_fresnel", A, 1.0, 0.0, 20.0, 553, 554),
		VM_LAYER_FLOAT(ds_fraction, "fraction", A, 0.5, 0.0, 1.0, 657, 662),
		VM_LAYER_COLOR(ds_transmittance, "transmittance", 0, 0.7f, 0.7f, 0.7f, 953),
		VM_LAYER_FLOAT(ds_ior, "IOR", A, 1.5, 1.0, 20.0, 704, 705),
		VM_LAYER_EMISSION(ds_emission_on, ds_emission_color, ds_emission_intensity, ds_light_layer, ds_emission_exposure),
		VM_LAYER_MAP(ds_front_fresnel_map, "front_fresnel_map", 4201, 672, 671, 669, 670, 100.0, 0.0, 100.0),
		VM_LAYER_MAP(ds_front_roughness_map, "front_roughness_map", 4203, 681, 680, 678, 679, 100.0, 0.0, 100.0),
		VM_LAYER_MAP(ds_back_fresnel_map, "back_fresnel_map", 4109, 552, 551, 549, 550, 100.0, 0.0, 100.0),
		VM_LAYER_MAP(ds_back_roughness_map, "back_roughness_map", 4111, 561, 560, 558, 559, 100.0, 0.0, 100.0),
		VM_LAYER_MAP(ds_fraction_map, "fraction_map", 4199, 661, 660, 658, 659, 100.0, 0.0, 100.0),
		VM_LAYER_MAP(ds_transmittance_map, "transmittance_map", 4407, 957, 956, 954, 955, 100.0, 0.0, 100.0),
		VM_LAYER_SURFACE_MAPS(ds_emission_map, ds_base_emission_map, ds_bump_map, ds_displacement_map, ds_normal_map),
		p_end);
}

// Filled by position, with exposure before light layer, whereas VM_LAYER_EMISSION takes the layer
// first. The ids share one type, so a swap would compile and read the wrong parameters. The table
// needs static lifetime, as the materials keep just a reference to it.
const VM_ThinLayer_Ids coating_ids = { coat_emission_on, coat_emission_color, coat_emission_intensity, coat_emission_exposure,
	coat_light_layer, coat_emission_map, coat_base_emission_map, coat_bump_map, coat_displacement_map, coat_normal_map, COATING_MAP_ROWS };
const VM_ThinLayer_Ids double_sided_ids = { ds_emission_on, ds_emission_color, ds_emission_intensity, ds_emission_exposure,
	ds_light_layer, ds_emission_map, ds_base_emission_map, ds_bump_map, ds_displacement_map, ds_normal_map, DOUBLE_SIDED_MAP_ROWS };

} // namespace

ParamBlockDesc2* coatingParamBlockDesc()
{
	// Built on the first call and kept for the rest of the run, so the instances share one
	// descriptor.
	static ParamBlockDesc2* const desc = joinClassDescriptor(makeCoatingDesc(), COATING_CLASS_INDEX);
	return desc;
}

ParamBlockDesc2* doubleSidedParamBlockDesc()
{
	static ParamBlockDesc2* const desc = joinClassDescriptor(makeDoubleSidedDesc(), DOUBLE_SIDED_CLASS_INDEX);
	return desc;
}

void* VM_Coating_ClassDesc::Create(BOOL loading)
{
	// The void pointer holds the address of the ReferenceTarget part, so the caller has to cast it
	// back to that type and not to VM_Coating.
	return static_cast<ReferenceTarget*>(new VM_Coating(loading != FALSE));
}

void* VM_DoubleSided_ClassDesc::Create(BOOL loading)
{
	return static_cast<ReferenceTarget*>(new VM_DoubleSided(loading != FALSE));
}

VM_ThinLayer::VM_ThinLayer(int classIndex, ParamBlockDesc2* blockDesc, bool loading, const VM_ThinLayer_Ids& ids)
:	VM_MtlBase(classIndex, blockDesc, loading), ids(ids)
{}

Texmap* VM_ThinLayer::GetSubTexmap(int i)
{
	return i >= 0 && i < ids.map_rows ? mapParam((ParamID)i) : nullptr;
}

void VM_ThinLayer::SetSubTexmap(int i, Texmap* map)
{
	// The range check keeps a map out of other kinds of parameters: index 30 would otherwise be
	// the first row's switch.
	if(pblock && i >= 0 && i < ids.map_rows)
		pblock->SetValue((ParamID)i, 0, static_cast<ReferenceTarget*>(map));
}

int VM_ThinLayer::SubTexmapOn(int i)
{
	// For the coating's bump map, row 6, this reads parameter 36. Without the upper bound, index
	// 60 would reach parameter 90, a material slot.
	return pblock && i >= 0 && i < ids.map_rows ? pblock->GetInt((ParamID)(i + LAYER_MAP_ON_OFFSET), 0) : 0;
}

MSTR VM_ThinLayer::GetSubTexmapSlotName(int i)
{
	return i >= 0 && i < ids.map_rows ? localName((ParamID)i) : MSTR();
}

Color VM_ThinLayer::diffuseOrGrey(Mtl* m)
{
	return m ? m->GetDiffuse() : Color(0.5f, 0.5f, 0.5f);
}

// Expects a parameter block, which both callers have checked, and an owner that already holds m.
// The first builder that fails skips the rest. The emission rows go out with amount 1; the three
// geometry rows pass on their own amounts.
bool VM_ThinLayer::buildEmissionAndSurface(Veltra::Material& m, Veltra::MaterialRef& owner, VM_Scene_Interface& scene, TimeValue t)
{
	IParamBlock2& pb = *pblock;
	if(pb.GetInt(ids.emission_on, 0))
	{
		if(!scene.makeWavelengthDependentParam(owner, m.emission, rowMap(ids.emission_map), pb.GetColor(ids.emission_color, t), 1.f))
			return false;
		// Each step of exposure doubles the intensity: 100 at exposure 2 gives 100 * 4 = 400, at
		// exposure -1 it gives 50.
		const float p = pb.GetFloat(ids.emission_intensity, t) * std::pow(2.f, pb.GetFloat(ids.emission_exposure, t));
		if(!scene.makeWavelengthDependentParam(owner, m.base_emission, rowMap(ids.base_emission_map), Color(p, p, p), 1.f))
			return false;
		m.layer = pb.GetInt(ids.light_layer, 0);
	}
	const auto amount = [&](ParamID map) { return pb.GetFloat(map + LAYER_MAP_AMOUNT_OFFSET, 0); };
	// An empty or switched-off geometry row makes no call, so its member stays unset; the value
	// rows call their builders even with a null map, to set the constant.
	if(Texmap* bump = rowMap(ids.bump_map))
		if(!scene.makeDisplacementParam(owner, m.bump, bump, 0.f, amount(ids.bump_map)))
			return false;
	if(Texmap* normal = rowMap(ids.normal_map))
		if(!scene.makeVec3Param(owner, m.normal_map, normal, amount(ids.normal_map)))
			return false;
	if(Texmap* displacement = rowMap(ids.displacement_map))
		if(!scene.makeDisplacementParam(owner, m.displacement, displacement, 0.f, amount(ids.displacement_map)))
			return false;
	return true;
}

VM_Coating::VM_Coating(bool loading) : VM_ThinLayer(COATING_CLASS_INDEX, coatingParamBlockDesc(), loading, coating_ids) {}

void VM_Coating::SetSubMtl(int, Mtl* m)
{
	// The index is ignored, as in GetSubMtl: a write to slot 1 would replace the substrate too.
	if(pblock)
		pblock->SetValue(coat_substrate, 0, static_cast<ReferenceTarget*>(m));
}

bool VM_Coating::buildMaterial(Veltra::SceneNodeMaterialRef& node, VM_Scene_Interface& scene)
{
	if(!pblock)
		return false;
	IParamBlock2& pb = *pblock;
	const TimeValue t = scene.getTime();
	Veltra::CoatingMaterial* m = new Veltra::CoatingMaterial();
	// The node takes hold of the material before anything can fail, so the early returns below do
	// not delete it. They leave it partly filled, and a caller that gets false must not take it as
	// finished.
	node->material = m;
	Veltra::MaterialRef& owner = node->material;
	m->substrate_material = subMaterialNode(scene, mtlParam(coat_substrate));
	// The chain stops at the first failure, leaving later parameters unbuilt. Thickness is scaled
	// before it is handed over: the default of 1000 arrives as 1000 * 0.001 = 1.
	if(!scene.makeWavelengthIndependentParam(owner, m->fresnel_scale, rowMap(coat_fresnel_map), pb.GetFloat(coat_fresnel_scale, t), 1.f)
		|| !scene.makeWavelengthDependentParam(owner, m->absorption, rowMap(coat_absorption_map), pb.GetColor(coat_absorption, t), 1.f)
		|| !scene.makeWavelengthIndependentParam(owner, m->roughness, rowMap(coat_roughness_map), pb.GetFloat(coat_roughness, t), 1.f)
		|| !scene.makeWavelengthIndependentParam(owner, m->thickness, rowMap(coat_thickness_map),
			pb.GetFloat(coat_thickness, t) * THICKNESS_UNIT, 1.f))
		return false;
	m->ior = pb.GetFloat(coat_ior, t);
	m->interference = pb.GetInt(coat_interference, 0) == 1;
	return buildEmissionAndSurface(*m, owner, scene, t);
}

VM_DoubleSided::VM_DoubleSided(bool loading) : VM_ThinLayer(DOUBLE_SIDED_CLASS_INDEX, doubleSidedParamBlockDesc(), loading, double_sided_ids) {}

Mtl* VM_DoubleSided::GetSubMtl(int i)
{
	// Relies on the back material's id following the front's: slot 1 gives 90 + 1 = 91. Slot 2
	// would already be the front roughness.
	return i == 0 || i == 1 ? mtlParam((ParamID)(ds_front_material + i)) : nullptr;
}

void VM_DoubleSided::SetSubMtl(int i, Mtl* m)
{
	if(pblock && (i == 0 || i == 1))
		pblock->SetValue((ParamID)(ds_front_material + i), 0, static_cast<ReferenceTarget*>(m));
}

Color VM_DoubleSided::GetDiffuse(int, BOOL)
{
	const float f = pblock ? pblock->GetFloat(ds_fraction, 0) : 0.5f;
	const Color front = diffuseOrGrey(GetSubMtl(0)), back = diffuseOrGrey(GetSubMtl(1));
	// The fraction weighs the front. With a front channel of 1, no back material and a fraction of
	// 0.7, this gives 1 * 0.7 + 0.5 * 0.3 = 0.85. The clamp matters for colours outside 0 to 1.
	const auto mix = [&](float a, float b) { return std::min(1.f, std::max(0.f, a * f + b * (1.f - f))); };
	return Color(mix(front.r, back.r), mix(front.g, back.g), mix(front.b, back.b));
}

bool VM_DoubleSided::buildMaterial(Veltra::SceneNodeMaterialRef& node, VM_Scene_Interface& scene)
{
	if(!pblock)
		return false;
	Mtl* front = GetSubMtl(0);
	Mtl* back = GetSubMtl(1);
	// With neither side set, the caller's node reference itself is replaced by the scene's
	// fallback node, and the export counts as a success. This has to come before a material is
	// created, because writing to node->material after the swap would alter the shared node.
	if(!front && !back)
	{
		node = scene.getInvalidMaterial();
		return true;
	}
	IParamBlock2& pb = *pblock;
	const TimeValue t = scene.getTime();
	Veltra::DoubleSidedThinMaterial* m = new Veltra::DoubleSidedThinMaterial();
	node->material = m;
	Veltra::MaterialRef& owner = node->material;
	const auto WI = [&](Veltra::WavelengthIndependentParamRef& param, ParamID map, ParamID value) {
		return scene.makeWavelengthIndependentParam(owner, param, rowMap(map), pb.GetFloat(value, t), 1.f);
	};
	// A missing side borrows the other's material, so one sub-material covers both faces and null
	// cannot get here. Roughness and Fresnel scale are not borrowed: each side keeps its own.
	m->front_material = subMaterialNode(scene, front ? front : back);
	if(!WI(m->front_fresnel_scale, ds_front_fresnel_map, ds_front_fresnel) || !WI(m->front_roughness, ds_front_roughness_map, ds_front_roughness))
		return false;
	m->back_material = subMaterialNode(scene, back ? back : front);
	if(!WI(m->back_fresnel_scale, ds_back_fresnel_map, ds_back_fresnel) || !WI(m->back_roughness, ds_back_roughness_map, ds_back_roughness))
		return false;
	m->ior = pb.GetFloat(ds_ior, t);
	if(!WI(m->r_f, ds_fraction_map, ds_fraction)
		|| !scene.makeWavelengthDependentParam(owner, m->transmittance, rowMap(ds_transmittance_map), pb.GetColor(ds_transmittance, t), 1.f))
		return false;
	return buildEmissionAndSurface(*m, owner, scene, t);
}

} // namespace VeltraMax
