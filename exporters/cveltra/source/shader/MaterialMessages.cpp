#include "exporters/cveltra/fakehost/TagMessages.h"
#include "exporters/cveltra/source/shader/CustomVeltraMaterial.h"
#include "exporters/cveltra/source/shader/MaterialFileExport.h"

bool CustomVeltraMaterial::message(fakehost::Material& material, int32_t type, void* data)
{
	if(type == fakehost::MSG_DESCRIPTION_COMMAND && data)
	{
		const auto* command = static_cast<const fakehost::DescriptionCommand*>(data);
		if(command->id == MATERIAL_EXPORT_BUTTON)
			return exportMaterialFromButton(material);
	}
	return true;
}
