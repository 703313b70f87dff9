/*
 * Offers a material's parameter writes and reads to its plug-in object first, when that object
 * implements MaterialParameterSlots, and falls back on the material's container.
 */
#include "exporters/cveltra/fakehost/MaterialParameters.h"

#include "exporters/cveltra/fakehost/Material.h"

namespace fakehost
{

bool setMaterialParameter(Material& material, int32_t id, const Value& value)
{
	int32_t flags = 0;
	if(auto* slots = dynamic_cast<MaterialParameterSlots*>(material.object.get()))
		if(!slots->setParameter(material, id, value, flags))
			return false;
	// Without slots flags is still 0, so the value is stored here too.
	if(!(flags & DESCFLAGS_SET_PARAM_SET))
		material.data.set(id, value);
	return true;
}

bool getMaterialParameter(Material& material, int32_t id, Value& value_out)
{
	int32_t flags = 0;
	if(auto* slots = dynamic_cast<MaterialParameterSlots*>(material.object.get()))
		if(slots->getParameter(material, id, value_out, flags))
			return true;
	const Value* v = material.data.find(id);
	if(!v)
		return false;
	value_out = *v;
	return true;
}

} // namespace fakehost
