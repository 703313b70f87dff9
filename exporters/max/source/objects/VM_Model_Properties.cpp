/*
 * Defines the parameter block behind an object's emission scale, manages the attribute that owns
 * it, and turns its values into an emission scale for a material. The block's descriptor is made
 * on first use and joined to the class descriptor, which then builds a block for each newly
 * created attribute. A loaded or cloned attribute starts without a block and receives one through
 * SetReference, so pblock can be null for a while.
 */
#include "exporters/max/source/objects/VM_Model_Properties.h"

#include "exporters/max/source/plugin/ClassRegistry.h"

#include "exporters/max/fakehost/Node.h"

namespace VeltraMax
{

using namespace MaxSDK;

namespace
{

// The index of the attribute's descriptor in the class registry.
constexpr int MODEL_PROPERTIES_CLASS_INDEX = 19;

// No parameter maps: the properties page draws the controls from these definitions. The
// enabled switch is saved with the scene, so that a reloaded object keeps its emission scale.
ParamBlockDesc2* makeDesc()
{
	// The class descriptor is null and the label ids are 0 here; joinClassDescriptor fills in
	// both.
	return new ParamBlockDesc2(0, "VM_Model_Parameters", 0, nullptr, P_AUTO_CONSTRUCT | P_VERSION, 1, 0,
		props_emission_scale_enabled, "emission_scale_enabled", TYPE_BOOL, 0, 0, p_default, FALSE, p_ui, TYPE_SINGLECHEKBOX, 969, p_end,
		props_emission_scale, "emission_scale", TYPE_FLOAT, P_RESET_DEFAULT, 0, p_default, 1.0, p_range, 0.00001, 999999.0,
			p_ui, TYPE_SPINNER, EDITTYPE_FLOAT, 636, 637, SPIN_AUTOSCALE, p_end,
		props_emission_unit, "emission_unit", TYPE_INT, P_RESET_DEFAULT, 0, p_default, 0,
			p_ui, TYPE_INT_COMBOBOX, 638, 4, 0, 0, 0, 0, p_end,
		p_end);
}

} // namespace

ParamBlockDesc2* modelPropertiesParamBlockDesc()
{
	// Static, because each joinClassDescriptor call adds the block to the class again.
	static ParamBlockDesc2* const desc = joinClassDescriptor(makeDesc(), MODEL_PROPERTIES_CLASS_INDEX);
	return desc;
}

int emissionScaleMeasure(int unit)
{
	switch(unit)
	{
	case 0: return Veltra::EmissionScale::Measure_LuminousFlux;
	case 1: return Veltra::EmissionScale::Measure_LuminousIntensity;
	case 2: return Veltra::EmissionScale::Measure_Luminance;
	case 3: return Veltra::EmissionScale::Measure_LuminousEmittance;
	// Covers an index outside the list, such as -1 or 4.
	default: return Veltra::EmissionScale::Measure_None;
	}
}

void* VM_Model_Properties_ClassDesc::Create(BOOL loading)
{
	return new VM_Model_Properties(loading != FALSE);
}

VM_Model_Properties::VM_Model_Properties(bool loading)
{
	// Must come first: MakeAutoParamBlocks works from the descriptors already joined to the class.
	modelPropertiesParamBlockDesc();
	if(!loading)
		classDescriptor(MODEL_PROPERTIES_CLASS_INDEX)->MakeAutoParamBlocks(this);
}

VM_Model_Properties::~VM_Model_Properties()
{
	// Done here, while calls to the reference overrides still reach this class.
	DeleteAllRefs();
}

void VM_Model_Properties::SetReference(int i, RefTargetHandle target)
{
	if(i == 0)
		pblock = dynamic_cast<IParamBlock2*>(target);
}

RefTargetHandle VM_Model_Properties::Clone(RemapDir& remap)
{
	// Passing true skips the automatic block, since the cloned one takes reference 0.
	VM_Model_Properties* copy = new VM_Model_Properties(true);
	copy->ReplaceReference(0, remap.CloneRef(pblock));
	BaseClone(this, copy, remap);
	return copy;
}

Veltra::EmissionScaleRef VM_Model_Properties::getEmissionScale(const Veltra::SceneNodeMaterialRef& material)
{
	// Values are read at time 0, whatever the current frame. With the switch on, scale 500 and
	// unit 3 give 500 as Measure_LuminousEmittance.
	if(!pblock || !pblock->GetInt(props_emission_scale_enabled, 0))
		return Veltra::EmissionScaleRef();
	Veltra::EmissionScaleRef scale = new Veltra::EmissionScale(emissionScaleMeasure(pblock->GetInt(props_emission_unit, 0)),
		(double)pblock->GetFloat(props_emission_scale, 0));
	scale->material = material;
	return scale;
}

VM_Model_Properties* findModelProperties(Animatable* anim)
{
	// Null, or an object that is not a node, ends in a null result.
	INode* node = dynamic_cast<INode*>(anim);
	ICustAttribContainer* container = node ? node->GetCustAttribContainer() : nullptr;
	if(!container)
		return nullptr;
	for(int i = 0; i < container->GetNumCustAttribs(); ++i)
		if(CustAttrib* attrib = container->GetCustAttrib(i))
			if(attrib->ClassID() == VM_MODEL_PROPERTIES_CLASS_ID)
				return dynamic_cast<VM_Model_Properties*>(attrib);
	return nullptr;
}

} // namespace VeltraMax
