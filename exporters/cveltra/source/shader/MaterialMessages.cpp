#include "exporters/cveltra/fakehost/MaterialUpdates.h"
#include "exporters/cveltra/fakehost/ShaderData.h"
#include "exporters/cveltra/fakehost/TagMessages.h"
#include "exporters/cveltra/source/PluginStart.h"
#include "exporters/cveltra/source/shader/CustomVeltraMaterial.h"
#include "exporters/cveltra/source/shader/MaterialFileExport.h"
#include "exporters/cveltra/source/shader/MaterialMessages.h"
#include "exporters/cveltra/source/shader/MaterialPage.h"

namespace
{

// The shader links of the material's channels.
constexpr int32_t CHANNEL_SHADER_LINKS[] = { 6118, 6069, 6294, 6074, 6064, 6200, 6205, 6274, 6052, 10016, 11016, 12016, 13016, 14016,
	15016, 16016, 17016 };

} // namespace

bool CustomVeltraMaterial::message(fakehost::Material& material, int32_t type, void* data)
{
	for(int32_t id : CHANNEL_SHADER_LINKS)
		if(fakehost::Shader* shader = materialSlotShader(&material.data, material.document, id))
			fakehost::sendShaderMessage(*shader, type, data);

	switch(type)
	{
	case MSG_MATERIAL_CHANGED:
		++previewUpdateCounter;
		break;
	case fakehost::MSG_DESCRIPTION_COMMAND:
		if(const auto* command = static_cast<const fakehost::DescriptionCommand*>(data))
		{
			if(command->id == MATERIAL_EXPORT_BUTTON)
				return exportMaterialFromButton(material);
			if(command->id == MATERIAL_UPGRADE_BUTTON)
				upgradeLegacyExponent(&material.data, material.document);
		}
		break;
	case MSG_MATERIAL_TYPE_CHANGED:
		setChannelTogglesForType(material.data);
		break;
	case MSG_MATERIAL_UPDATED:
		if(material.document)
			for(const std::shared_ptr<fakehost::Material>& other : material.document->materials)
			{
				if(other.get() == &material || other->type != VELTRA_MATERIAL_ID)
					continue;
				const auto* object = dynamic_cast<const CustomVeltraMaterial*>(other->object.get());
				if(object && object->referencesMaterial(&material))
					fakehost::requestMaterialUpdate(*other, true, true);
			}
		break;
	case MSG_MATERIAL_ZERO_QUERY:
		if(data)
			*static_cast<int32_t*>(data) = 0;
		break;
	default:
		break;
	}
	return true;
}
