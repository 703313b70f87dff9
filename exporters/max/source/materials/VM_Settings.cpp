/*
 * Wraps one base material and adds two switches to its export. buildMaterial first lets the base
 * build into the node, then writes the shadow catcher and backface emission flags onto the result,
 * while isEmitter passes the question on to the base. The block declaration is built once and
 * shared by all instances.
 */
#include "exporters/max/source/materials/VM_Settings.h"

#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/export/SceneEntries.h"
#include "exporters/max/source/export/VM_Scene_Interface.h"

#include "sdk/Material.h"

namespace VeltraMax
{

using namespace MaxSDK;

namespace
{

constexpr int SETTINGS_CLASS_INDEX = 6;
constexpr int SETTINGS_DIALOG = 161;
constexpr int STRING_PARAMETERS = 4285;

ParamBlockDesc2* makeSettingsDesc()
{
	// p_submtlno 0 ties base_material to sub-material slot 0; each parameter's tags end with their
	// own p_end.
	return new ParamBlockDesc2(0, "Parameters", 0, nullptr, P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, 1, 0,
		SETTINGS_DIALOG, STRING_PARAMETERS, 0, 0, (ParamMap2UserDlgProc*)nullptr,
		settings_base_material, "base_material", TYPE_MTL, 0, 0, p_submtlno, 0, p_ui, TYPE_MTLBUTTON, 567, p_end,
		settings_backface_emit, "backface_emit", TYPE_BOOL, 0, 0, p_default, FALSE, p_ui, TYPE_SINGLECHEKBOX, 548, p_end,
		settings_shadow_catcher, "shadow_catcher", TYPE_BOOL, 0, 0, p_default, FALSE, p_ui, TYPE_SINGLECHEKBOX, 839, p_end,
		p_end);
}

} // namespace

ParamBlockDesc2* settingsParamBlockDesc()
{
	static ParamBlockDesc2* const desc = joinClassDescriptor(makeSettingsDesc(), SETTINGS_CLASS_INDEX);
	return desc;
}

void* VM_Settings_ClassDesc::Create(BOOL loading)
{
	return static_cast<ReferenceTarget*>(new VM_Settings(loading != FALSE));
}

VM_Settings::VM_Settings(bool loading) : VM_MtlBase(SETTINGS_CLASS_INDEX, settingsParamBlockDesc(), loading) {}

void VM_Settings::SetSubMtl(int, Mtl* m)
{
	// The slot index is ignored, as there is a single base material.
	if(pblock)
		pblock->SetValue(settings_base_material, 0, static_cast<ReferenceTarget*>(m));
}

bool VM_Settings::buildMaterial(Veltra::SceneNodeMaterialRef& node, VM_Scene_Interface& scene)
{
	if(node.isNull() || !pblock)
		return false;
	if(Mtl* base = mtlParam(settings_base_material))
	{
		bool emits = false;
		if(!buildHostMaterial(node, scene, base, emits))
			return false;
	}
	// A base that answered with the scene's fallback leaves the fallback as it is.
	if(node.isNull() || node->material.isNull() || node == scene.getInvalidMaterial())
		return true;
	node->material->shadow_catcher = pblock->GetInt(settings_shadow_catcher, 0) == 1;
	node->material->backface_emit = pblock->GetInt(settings_backface_emit, 0) == 1;
	return true;
}

bool VM_Settings::isEmitter()
{
	Mtl* base = mtlParam(settings_base_material);
	// A base that does not answer the interface query counts as not emitting.
	VM_Material_Interface* plugin = base ? static_cast<VM_Material_Interface*>(base->GetInterface((ULONG)VM_MATERIAL_INTERFACE_ID)) : nullptr;
	return plugin && plugin->isEmitter();
}

} // namespace VeltraMax
