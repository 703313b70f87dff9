/*
 * Turns a pair of host materials into one renderer blend, and provides a parameterless material
 * for openings to the environment. The blend keeps its settings in a single parameter block: the
 * host's slot calls read and write it, the viewport colour takes the amount at the last update
 * time, and the export takes it at time 0. The block's descriptor is built on first use and joined
 * to the class whose index the constructor also passes on. The portal has no block, so its export
 * depends on nothing but the node it fills.
 */
#include "exporters/max/source/materials/VM_Blend.h"

#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/export/VM_Scene_Interface.h"

#include "sdk/Material.h"

namespace VeltraMax
{

using namespace MaxSDK;

namespace
{

constexpr int BLEND_CLASS_INDEX = 1;
constexpr int EXIT_PORTAL_CLASS_INDEX = 4;
constexpr int BLEND_DIALOG = 128;
constexpr int STRING_PARAMETERS = 4285;

// In declaration order: ids, types and internal names are the saved format. The two materials
// and the map are tracks of their own in the host's track view.
ParamBlockDesc2* makeDesc()
{
	// The arguments are variadic: each parameter closes with its own p_end and the last p_end
	// closes the list, so a missing one misreads all that follows.
	return new ParamBlockDesc2(0, "Parameters", 0, nullptr, P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, 1, 0,
		BLEND_DIALOG, STRING_PARAMETERS, 0, 0, (ParamMap2UserDlgProc*)nullptr,
		blend_material_a, "material_A", TYPE_MTL, P_SUBANIM, 4132, p_submtlno, 0, p_ui, TYPE_MTLBUTTON, 578, p_end,
		blend_material_b, "material_B", TYPE_MTL, P_SUBANIM, 4133, p_submtlno, 1, p_ui, TYPE_MTLBUTTON, 579, p_end,
		blend_amount, "blend_amount", TYPE_FLOAT, P_ANIMATABLE, 4128, p_default, 0.5, p_range, 0.0, 1.0,
			p_ui, TYPE_SPINNER, EDITTYPE_FLOAT, 580, 581, 0.1, p_end,
		blend_map_on, "blend_map_on", TYPE_BOOL, 0, 4130, p_default, TRUE, p_ui, TYPE_SINGLECHEKBOX, 584, p_end,
		blend_map, "blend_map", TYPE_TEXMAP, P_SUBANIM, 4129, p_subtexno, 0, p_ui, TYPE_TEXMAPBUTTON, 583, p_end,
		blend_step, "blend_step", TYPE_BOOL, 0, 4131, p_default, FALSE, p_ui, TYPE_SINGLECHEKBOX, 585, p_end,
		p_end);
}

} // namespace

ParamBlockDesc2* blendParamBlockDesc()
{
	static ParamBlockDesc2* const desc = joinClassDescriptor(makeDesc(), BLEND_CLASS_INDEX);
	return desc;
}

void* VM_Blend_ClassDesc::Create(BOOL loading)
{
	// The host gets an untyped pointer, so the cast fixes which base class address it holds.
	return static_cast<ReferenceTarget*>(new VM_Blend(loading != FALSE));
}

void* VM_ExitPortal_ClassDesc::Create(BOOL loading)
{
	return static_cast<ReferenceTarget*>(new VM_ExitPortal(loading != FALSE));
}

VM_Blend::VM_Blend(bool loading) : VM_MtlBase(BLEND_CLASS_INDEX, blendParamBlockDesc(), loading) {}

Mtl* VM_Blend::GetSubMtl(int i)
{
	// The slot number serves as the parameter id, which works because the two materials have ids 0
	// and 1. Slot 2 must be rejected, as id 2 is the amount.
	return i == 0 || i == 1 ? mtlParam((ParamID)i) : nullptr;
}

void VM_Blend::SetSubMtl(int i, Mtl* m)
{
	if(pblock && (i == 0 || i == 1))
		pblock->SetValue((ParamID)i, 0, static_cast<ReferenceTarget*>(m));
}

MSTR VM_Blend::GetSubMtlSlotName(int i)
{
	return MSTR(i == 0 ? "Material A" : "Material B");
}

Texmap* VM_Blend::GetSubTexmap(int)
{
	// Returns the map even when its switch is off; only the export leaves it out then.
	return mapParam(blend_map);
}

void VM_Blend::SetSubTexmap(int, Texmap* map)
{
	if(pblock)
		pblock->SetValue(blend_map, 0, static_cast<ReferenceTarget*>(map));
}

int VM_Blend::SubTexmapOn(int)
{
	return pblock ? pblock->GetInt(blend_map_on, 0) : 0;
}

MSTR VM_Blend::GetSubTexmapSlotName(int)
{
	return MSTR("Blend map");
}

Color VM_Blend::GetDiffuse(int, BOOL)
{
	Mtl* a = GetSubMtl(0);
	Mtl* b = GetSubMtl(1);
	if(a && b)
	{
		// At 0.25, a red of 1 in A and 0 in B gives 0.75. With one sub-material the amount is
		// ignored.
		const float w = pblock->GetFloat(blend_amount, updateTime);
		const Color ca = a->GetDiffuse(), cb = b->GetDiffuse();
		return Color((1.f - w) * ca.r + w * cb.r, (1.f - w) * ca.g + w * cb.g, (1.f - w) * ca.b + w * cb.b);
	}
	if(a || b)
		return (a ? a : b)->GetDiffuse();
	return Color(0.f, 0.f, 0.f);
}

bool VM_Blend::buildMaterial(Veltra::SceneNodeMaterialRef& node, VM_Scene_Interface& scene)
{
	if(!pblock)
		return false;
	Mtl* a = GetSubMtl(0);
	Mtl* b = GetSubMtl(1);
	if(!a && !b)
	{
		// Points the caller's reference at the shared fallback and leaves the fallback itself
		// unchanged.
		node = scene.getInvalidMaterial();
		return true;
	}
	Veltra::BlendMaterial* m = new Veltra::BlendMaterial();
	// The node takes ownership before anything can fail, and the parameter call below needs this
	// reference as the owner.
	node->material = m;
	m->a_mat = subMaterialNode(scene, a);
	m->b_mat = subMaterialNode(scene, b);
	m->step_blend = pblock->GetInt(blend_step, 0) == 1;
	return scene.makeDisplacementParam(node->material, m->blend, mapIfOn(blend_map, blend_map_on), pblock->GetFloat(blend_amount, 0), 1.f);
}

VM_ExitPortal::VM_ExitPortal(bool loading) : VM_MtlBase(EXIT_PORTAL_CLASS_INDEX, nullptr, loading) {}

bool VM_ExitPortal::buildMaterial(Veltra::SceneNodeMaterialRef& node, VM_Scene_Interface&)
{
	node->material = new Veltra::ExitPortalMaterial();
	return true;
}

} // namespace VeltraMax
