/*
 * Reads node parameters from a block and carries out node picks, checking the control, the block
 * and the parameter's type and super class before storing the node.
 */
#include "exporters/max/fakehost/NodeParams.h"

#include "exporters/max/fakehost/Objects.h"

namespace MaxSDK
{

INode* IParamBlock2::GetINode(ParamID id, TimeValue t, int tabIndex)
{
	const ParamDef* def = desc->GetParamDef(id);
	if(!def || baseType(def->type) != TYPE_INODE)
		return nullptr;
	return dynamic_cast<INode*>(GetReferenceTarget(id, t, tabIndex));
}

bool nodePickAccepts(const ParamDef& def, INode* node)
{
	if(!node || baseType(def.type) != TYPE_INODE)
		return false;
	// Without a super class even a node that has no object passes; with one, such a node is
	// refused.
	if(def.sclass == 0)
		return true;
	Object* object = node->GetObjectRef();
	return object && object->SuperClassID() == def.sclass;
}

bool pickNode(IParamMap2& map, int control_id, INode* node)
{
	UIControl* control = map.control(control_id);
	IParamBlock2* pblock = map.GetParamBlock();
	if(!control || control->type != TYPE_PICKNODEBUTTON || !pblock)
		return false;
	const ParamDef* def = pblock->GetDesc()->GetParamDef(control->param);
	if(!def || !nodePickAccepts(*def, node))
		return false;
	// The text changes only after the block takes the value, so a failed set leaves the button as
	// it was.
	if(!pblock->SetValue(control->param, 0, static_cast<ReferenceTarget*>(node)))
		return false;
	control->text = node->GetName();
	return true;
}

} // namespace MaxSDK
