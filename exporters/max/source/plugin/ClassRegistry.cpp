/*
 * Describes each plug-in class to the host and hands out these descriptions by index. Every class
 * has one static descriptor, which passes its name, superclass, class id and category to a shared
 * base; materials and texture maps use a further base that ties them to the plug-in's renderer. A
 * fixed table holds the descriptors, and parameter blocks are attached to them later, when the
 * code that owns a block first asks for it. Callers keep plain index numbers, so the order of the
 * table is part of the contract.
 */
#include "exporters/max/source/plugin/ClassRegistry.h"

#include "exporters/max/source/plugin/VM_Strings.h"

namespace VeltraMax
{

// Null until assigned; the properties page passes it to the host along with its dialog id.
HINSTANCE hInstance = nullptr;
// Before the descriptors, which read them: one unit, so they are made in this order.
const MSTR cameraClassName("VM_Camera");
const MSTR lightClassName("VM_Light");

VM_ClassDesc::VM_ClassDesc(const MCHAR* name, SClass_ID sclass, const Class_ID& id, const MCHAR* category)
:	name(name), sclass(sclass), id(id), category(category)
{}

const MCHAR* VM_ClassDesc::GetRsrcString(intptr_t id)
{
	// The host passes a pointer-sized id, narrowed here to the int that the string table takes.
	return GetString((int)id);
}

VM_MtlBaseClassDesc::VM_MtlBaseClassDesc(const MCHAR* name, SClass_ID sclass, const Class_ID& id, const MCHAR* category)
:	VM_ClassDesc(name, sclass, id, category)
{
	// Runs in the body, after the VM_ClassDesc base is built, so Init receives a descriptor that
	// already has its name and ids.
	Init(*this);
}

bool VM_MtlBaseClassDesc::IsCompatibleWithRenderer(ClassDesc& rendererClassDesc)
{
	// Compares class ids rather than addresses, so any descriptor carrying the renderer's id
	// matches.
	return rendererClassDesc.ClassID() == VM_RENDERER_CLASS_ID;
}

const MCHAR* VM_MtlBaseClassDesc::GetRsrcString(intptr_t id)
{
	return GetString((int)id);
}

// Built on the plain base: the compatibility test applies to materials and maps, not to the
// renderer itself.
VM_Renderer_ClassDesc::VM_Renderer_ClassDesc() : VM_ClassDesc("Veltra Renderer", RENDERER_CLASS_ID, VM_RENDERER_CLASS_ID, "") {}
// The host stores class ids in scene files to find the class again on loading. Changing a pair
// here would cut existing scenes off from their objects, for this and the descriptors below.
VM_Blend_ClassDesc::VM_Blend_ClassDesc() : VM_MtlBaseClassDesc("Veltra Blend", MATERIAL_CLASS_ID, Class_ID(0x5C760239, 0x050A3C7B), "Veltra") {}
VM_Coating_ClassDesc::VM_Coating_ClassDesc() : VM_MtlBaseClassDesc("Veltra Coating", MATERIAL_CLASS_ID, Class_ID(0x32F209E8, 0x206517C3), "Veltra") {}
VM_Material_ClassDesc::VM_Material_ClassDesc() : VM_MtlBaseClassDesc("Veltra Material", MATERIAL_CLASS_ID, Class_ID(0x251D571F, 0x5F297386), "Veltra") {}
VM_ExitPortal_ClassDesc::VM_ExitPortal_ClassDesc() : VM_MtlBaseClassDesc("Veltra Exit Portal", MATERIAL_CLASS_ID, Class_ID(0x0FB33897, 0x4EB60223), "Veltra") {}
VM_DoubleSided_ClassDesc::VM_DoubleSided_ClassDesc() : VM_MtlBaseClassDesc("Veltra DoubleSided", MATERIAL_CLASS_ID, Class_ID(0x69E467D0, 0x204225FB), "Veltra") {}
VM_Settings_ClassDesc::VM_Settings_ClassDesc() : VM_MtlBaseClassDesc("Veltra Settings", MATERIAL_CLASS_ID, Class_ID(0x20B61860, 0x514F452C), "Veltra") {}
VM_External_ClassDesc::VM_External_ClassDesc() : VM_MtlBaseClassDesc("Veltra External", MATERIAL_CLASS_ID, Class_ID(0x13E42A38, 0x0DF45BC3), "Veltra") {}
// For texture maps the category decides the browser group: environment maps use TEXMAP_CAT_ENV,
// the others TEXMAP_CAT_3D.
VM_Environment_ClassDesc::VM_Environment_ClassDesc() : VM_MtlBaseClassDesc("Veltra Environment", TEXMAP_CLASS_ID, Class_ID(0x4DFF0B89, 0x67D54E67), TEXMAP_CAT_ENV) {}
VM_Spectrum_ClassDesc::VM_Spectrum_ClassDesc() : VM_MtlBaseClassDesc("Veltra Spectrum", TEXMAP_CLASS_ID, Class_ID(0x3580095F, 0x36971962), TEXMAP_CAT_3D) {}
VM_Texture_ClassDesc::VM_Texture_ClassDesc() : VM_MtlBaseClassDesc("Veltra Texture", TEXMAP_CLASS_ID, Class_ID(0x22984629, 0x2C2D0C6D), TEXMAP_CAT_3D) {}
VM_SunSky_ClassDesc::VM_SunSky_ClassDesc() : VM_MtlBaseClassDesc("Veltra SunSky", TEXMAP_CLASS_ID, Class_ID(0x22E026DA, 0x41BB101E), TEXMAP_CAT_ENV) {}
VM_Noise_ClassDesc::VM_Noise_ClassDesc() : VM_MtlBaseClassDesc("Veltra Noise", TEXMAP_CLASS_ID, Class_ID(0x146023CB, 0x1E77279C), TEXMAP_CAT_3D) {}
VM_Texture_Sampling_ClassDesc::VM_Texture_Sampling_ClassDesc()
:	VM_MtlBaseClassDesc("Veltra Texture Sampling", TEXMAP_CLASS_ID, Class_ID(0x353E3D51, 0x40DF4952), TEXMAP_CAT_3D)
{}
VM_Viewer_ClassDesc::VM_Viewer_ClassDesc() : VM_MtlBaseClassDesc("Veltra Viewer", TEXMAP_CLASS_ID, Class_ID(0x0A882207, 0x37877F81), TEXMAP_CAT_3D) {}
// From here on the classes are neither materials nor maps, so they use the plain base again.
VM_Mesh_Settings_ClassDesc::VM_Mesh_Settings_ClassDesc() : VM_ClassDesc("Veltra Mesh Options", OSM_CLASS_ID, Class_ID(0x777D3D37, 0x7D197173), "Veltra") {}
VM_Camera_ClassDesc::VM_Camera_ClassDesc() : VM_ClassDesc("VM_Camera", CAMERA_CLASS_ID, Class_ID(0x4040499E, 0x56DE0E02), "Veltra") {}
VM_Mesh_ClassDesc::VM_Mesh_ClassDesc() : VM_ClassDesc("Veltra Mesh", GEOMOBJECT_CLASS_ID, Class_ID(0x6D471CEE, 0x7A74049E), "Veltra") {}
VM_Light_ClassDesc::VM_Light_ClassDesc() : VM_ClassDesc("VM_Light", LIGHT_CLASS_ID, Class_ID(0x713D5CD9, 0x6AAB69F0), "Veltra") {}
// The id repeats VM_MODEL_PROPERTIES_CLASS_ID. The two must stay equal, since the attribute
// reports that constant as its own ClassID.
VM_Model_Properties_ClassDesc::VM_Model_Properties_ClassDesc()
:	VM_ClassDesc("VM_Model_Properties", CUST_ATTRIB_CLASS_ID, Class_ID(0x3D143F80, 0x03646429), "Veltra")
{}

namespace
{

// Static objects, so the pointers in the table below stay valid for as long as the module is
// loaded.
VM_Renderer_ClassDesc renderer_desc;
VM_Blend_ClassDesc blend_desc;
VM_Coating_ClassDesc coating_desc;
VM_Material_ClassDesc material_desc;
VM_ExitPortal_ClassDesc exit_portal_desc;
VM_DoubleSided_ClassDesc double_sided_desc;
VM_Settings_ClassDesc settings_desc;
VM_External_ClassDesc external_desc;
VM_Environment_ClassDesc environment_desc;
VM_Spectrum_ClassDesc spectrum_desc;
VM_Texture_ClassDesc texture_desc;
VM_SunSky_ClassDesc sun_sky_desc;
VM_Noise_ClassDesc noise_desc;
VM_Texture_Sampling_ClassDesc texture_sampling_desc;
VM_Viewer_ClassDesc viewer_desc;
VM_Mesh_Settings_ClassDesc mesh_settings_desc;
VM_Camera_ClassDesc camera_desc;
VM_Mesh_ClassDesc mesh_desc;
VM_Light_ClassDesc light_desc;
VM_Model_Properties_ClassDesc model_properties_desc;

// Position is the index: renderer_desc is 0 and model_properties_desc is 19, the number its
// parameter block code uses. Inserting or moving an entry shifts the later ones, and their blocks
// would then join the wrong class. A new class belongs at the end, with NUM_CLASSES raised to
// match.
ClassDesc2* const registry[NUM_CLASSES] = { &renderer_desc, &blend_desc, &coating_desc, &material_desc, &exit_portal_desc,
	&double_sided_desc, &settings_desc, &external_desc, &environment_desc, &spectrum_desc, &texture_desc, &sun_sky_desc, &noise_desc,
	&texture_sampling_desc, &viewer_desc, &mesh_settings_desc, &camera_desc, &mesh_desc, &light_desc, &model_properties_desc };

} // namespace

ClassDesc2* classDescriptor(int i)
{
	// With 20 entries, 0 to 19 give a descriptor; -1 or 20 gives null.
	return i >= 0 && i < NUM_CLASSES ? registry[i] : nullptr;
}

// Call once per block, with an index inside the table, as the descriptor found is used directly. A
// parameter that already has a label id keeps it. The same pointer comes back, so the call can
// initialise a static.
ParamBlockDesc2* joinClassDescriptor(ParamBlockDesc2* desc, int classIndex)
{
	// Labels come from the string table, by the parameter's internal name.
	for(ParamDef& def : desc->params)
		if(def.local_name == 0)
			def.local_name = parameterLabelId(classIndex, def.int_name.data());
	// The link goes both ways: the block knows its class, and the class lists the block for
	// MakeAutoParamBlocks.
	desc->cd = classDescriptor(classIndex);
	desc->cd->AddParamBlockDesc(desc);
	return desc;
}

} // namespace VeltraMax
