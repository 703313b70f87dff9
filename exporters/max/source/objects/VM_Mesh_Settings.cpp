/*
 * Builds the parameter block of the mesh-options modifier and writes its values onto exported
 * model nodes. The block descriptor is created on first request and joined to the class
 * descriptor, which then makes the blocks, opens and closes the rollout and supplies the class ID.
 * The modifier holds one block in reference 0; editing and cloning act on that block, and
 * modifyNode reads it at time 0. The export reaches modifyNode through the modifier interface that
 * GetInterface hands out.
 */
#include "exporters/max/source/objects/VM_Mesh_Settings.h"

#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/plugin/VM_Strings.h"

#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeModel.h"

namespace VeltraMax
{

using namespace MaxSDK;

namespace
{

constexpr int MESH_SETTINGS_CLASS_INDEX = 15;
constexpr int MESH_SETTINGS_DIALOG = 145;
constexpr int STRING_PARAMETERS = 4285;
// Not animatable, and a changed value does not become the default of new modifiers.
constexpr int F = P_RESET_DEFAULT;

// Ranges and defaults are single-precision values: 0.1 and 6.28 as a float holds them.
ParamBlockDesc2* makeMeshSettingsDesc()
{
	// The arguments are variadic, so their types must fit the parameter: float ranges are written
	// 0.0, not 0, while integer ranges stay int. The number after p_enable_ctrls must equal the
	// count of ids that follow it. object_mask is not among them, so the mask does not depend on
	// the subdivision switch.
	return new ParamBlockDesc2(0, "Parameters", 0, nullptr, P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, 1, 0,
		MESH_SETTINGS_DIALOG, STRING_PARAMETERS, 0, 0, (ParamMap2UserDlgProc*)nullptr,
		ms_max_num_subdivisions, "max_num_subdivisions", TYPE_INT, F, 0, p_default, 4, p_range, 0, 32,
			p_ui, TYPE_SPINNER, EDITTYPE_INT, 908, 909, 1.0, p_end,
		ms_subdivide_pixel_threshold, "subdivide_pixel_threshold", TYPE_FLOAT, F, 0, p_default, (double)4.f, p_range, 0.0, (double)64.f,
			p_ui, TYPE_SPINNER, EDITTYPE_FLOAT, 910, 911, SPIN_AUTOSCALE, p_end,
		ms_subdivide_curvature_threshold, "subdivide_curvature_threshold", TYPE_FLOAT, F, 0, p_default, (double)0.1f, p_range, 0.0,
			(double)6.28f, p_ui, TYPE_SPINNER, EDITTYPE_FLOAT, 904, 905, SPIN_AUTOSCALE, p_end,
		ms_displacement_error_threshold, "displacement_error_threshold", TYPE_FLOAT, F, 0, p_default, (double)0.1f, p_range, 0.0,
			(double)1000.f, p_ui, TYPE_SPINNER, EDITTYPE_FLOAT, 906, 907, SPIN_AUTOSCALE, p_end,
		ms_view_dependent_subdivision, "view_dependent_subdivision", TYPE_BOOL, F, 0, p_default, FALSE,
			p_ui, TYPE_SINGLECHEKBOX, 913, p_end,
		ms_subdivision_smoothing, "subdivision_smoothing", TYPE_BOOL, F, 0, p_default, TRUE, p_ui, TYPE_SINGLECHEKBOX, 912, p_end,
		ms_num_smoothings, "num_smoothings", TYPE_INT, F, 0, p_default, 2, p_range, 0, 32,
			p_ui, TYPE_SPINNER, EDITTYPE_INT, 4467, 4468, 1.0, p_end,
		ms_enable_subdiv, "enable_subdiv", TYPE_BOOL, F, 0, p_default, FALSE, p_ui, TYPE_SINGLECHEKBOX, 914,
			p_enable_ctrls, 7, ms_max_num_subdivisions, ms_subdivide_pixel_threshold, ms_subdivide_curvature_threshold,
			ms_displacement_error_threshold, ms_view_dependent_subdivision, ms_subdivision_smoothing, ms_num_smoothings, p_end,
		ms_object_mask, "object_mask", TYPE_STRING, F, 0, p_default, "", p_ui, TYPE_EDITBOX, 1034, p_end,
		p_end);
}

} // namespace

ParamBlockDesc2* meshSettingsParamBlockDesc()
{
	static ParamBlockDesc2* const desc = joinClassDescriptor(makeMeshSettingsDesc(), MESH_SETTINGS_CLASS_INDEX);
	return desc;
}

void* VM_Mesh_Settings_ClassDesc::Create(BOOL loading)
{
	// The pointer goes through ReferenceTarget before it becomes void*, so a caller must cast back
	// to ReferenceTarget first; with two base classes the addresses can differ.
	return static_cast<ReferenceTarget*>(new VM_Mesh_Settings(loading != FALSE));
}

const MCHAR* VM_Mesh_Settings_ClassDesc::GetRsrcString(intptr_t id)
{
	return GetString((int)id);
}

VM_Mesh_Settings::VM_Mesh_Settings(bool loading)
{
	// The descriptor must be joined before MakeAutoParamBlocks can build a block from it. When
	// loading, pblock stays null until SetReference supplies one.
	meshSettingsParamBlockDesc();
	if(!loading)
		classDescriptor(MESH_SETTINGS_CLASS_INDEX)->MakeAutoParamBlocks(this);
}

VM_Mesh_Settings::~VM_Mesh_Settings()
{
	DeleteAllRefs();
}

Class_ID VM_Mesh_Settings::ClassID()
{
	return classDescriptor(MESH_SETTINGS_CLASS_INDEX)->ClassID();
}

void* VM_Mesh_Settings::GetInterface(ULONG id)
{
	// The cast selects the second base's address, so the result must be read as
	// VM_Modifier_Interface, not as the modifier.
	if(id == VM_MODIFIER_INTERFACE_ID)
		return static_cast<VM_Modifier_Interface*>(this);
	return OSModifier::GetInterface(id);
}

void VM_Mesh_Settings::SetReference(int i, RefTargetHandle target)
{
	if(i != 0)
		return;
	// A null target, or one that is not a parameter block, clears pblock. A block that already has
	// an owner keeps it.
	pblock = dynamic_cast<IParamBlock2*>(target);
	if(pblock && !pblock->GetOwner())
		pblock->SetOwner(this);
}

RefTargetHandle VM_Mesh_Settings::Clone(RemapDir& remap)
{
	VM_Mesh_Settings* copy = new VM_Mesh_Settings(false);
	// The new modifier starts with a default block; this puts a clone of the source's block in its
	// place, so later edits to one do not reach the other.
	copy->ReplaceReference(0, remap.CloneRef(pblock));
	BaseClone(this, copy, remap);
	return copy;
}

void VM_Mesh_Settings::BeginEditParams(Interface* ip, ULONG, Animatable*)
{
	beginAutoEditParams(classDescriptor(MESH_SETTINGS_CLASS_INDEX), this, ip);
}

void VM_Mesh_Settings::EndEditParams(Interface* ip, ULONG, Animatable*)
{
	endAutoEditParams(classDescriptor(MESH_SETTINGS_CLASS_INDEX), this, ip);
}

void VM_Mesh_Settings::modifyNode(Veltra::SceneNodeRef& node, VM_Scene_Interface&)
{
	// The node type is checked before the unchecked static_cast below.
	if(node.isNull() || !pblock || node->getNodeType() != Veltra::SceneNodeType_Model)
		return;
	Veltra::SceneNodeModel& model = static_cast<Veltra::SceneNodeModel&>(*node);
	const MCHAR* mask = pblock->GetStr(ms_object_mask, 0);
	// Set before the geometry is looked at, so a model holding a sphere still gets its mask. A
	// null string becomes an empty name.
	model.mask_name = Veltra::String(MSTR(mask ? mask : "").ToUTF8().c_str());

	if(model.geometry.isNull() || model.geometry->getNodeType() != Veltra::SceneNodeType_Mesh)
		return;
	Veltra::SceneNodeMesh& mesh = static_cast<Veltra::SceneNodeMesh&>(*model.geometry);
	if(pblock->GetInt(ms_enable_subdiv, 0) != 1)
	{
		// A count of 0 turns subdivision off; the other mesh fields keep the values they had.
		mesh.max_num_subdivisions = 0;
		return;
	}
	mesh.max_num_subdivisions = pblock->GetInt(ms_max_num_subdivisions, 0);
	// Widening keeps the single-precision value: a stored 0.1 arrives as (double)0.1f, slightly
	// above 0.1, so compare it with that and not with 0.1.
	mesh.subdivide_pixel_threshold = (double)pblock->GetFloat(ms_subdivide_pixel_threshold, 0);
	mesh.displacement_error_threshold = (double)pblock->GetFloat(ms_displacement_error_threshold, 0);
	mesh.subdivide_curvature_threshold = (double)pblock->GetFloat(ms_subdivide_curvature_threshold, 0);
	mesh.subdivision_smoothing = pblock->GetInt(ms_subdivision_smoothing, 0) == 1;
	mesh.view_dependent_subdivision = pblock->GetInt(ms_view_dependent_subdivision, 0) == 1;
	mesh.num_smoothings = pblock->GetInt(ms_num_smoothings, 0);
}

} // namespace VeltraMax
