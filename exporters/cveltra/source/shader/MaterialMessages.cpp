/*
 * Answers the host's messages to a material and checks parameters as they are set. A message goes
 * first to the shaders in the material's channels and then to the switch for the material itself,
 * which starts exports, refreshes dependent materials, and marks or replaces sub-materials.
 * setParameter keeps links between materials free of loops, on which code that follows those links
 * relies. Both methods raise the counter that tells the preview to update.
 */
#include "exporters/cveltra/fakehost/DialogGadgets.h"
#include "exporters/cveltra/fakehost/MaterialReplacement.h"
#include "exporters/cveltra/fakehost/RenderData.h"
#include "exporters/cveltra/fakehost/ShaderData.h"
#include "exporters/cveltra/fakehost/TagMessages.h"
#include "exporters/cveltra/source/PluginStart.h"
#include "exporters/cveltra/source/shader/CustomVeltraMaterial.h"
#include "exporters/cveltra/source/shader/MaterialFileExport.h"
#include "exporters/cveltra/source/shader/MaterialMessages.h"
#include "exporters/cveltra/source/shader/MaterialPage.h"
#include "exporters/cveltra/source/shader/MediumConversion.h"

#include <algorithm>
#include <variant>

namespace
{

// The shader links of the material's channels.
constexpr int32_t CHANNEL_SHADER_LINKS[] = { 6118, 6069, 6294, 6074, 6064, 6200, 6205, 6274, 6052, 10016, 11016, 12016, 13016, 14016,
	15016, 16016, 17016 };

// The six links that can hold another material.
constexpr int32_t SUB_MATERIAL_LINKS[] = { 6259, 6269, 6306, 6325, 6326, 6330 };

// The host collects the materials in use: the sub-materials the type uses get the mark, a
// diffuse transmitter's medium material also with its medium switch off.
void markSubMaterials(fakehost::Material& material)
{
	// Links can be resolved through the document only.
	if(!material.document)
		return;
	// The list depends on the type and its switches. For a diffuse transmitter the medium link is
	// added when the switch has left it out, so that material still counts as used.
	std::vector<int32_t> links = subMaterialLinks(material.data);
	if(material.data.getInt(MATERIAL_TYPE_ID) == MATERIAL_DIFFUSE_TRANSMITTER && std::find(links.begin(), links.end(), 6330) == links.end())
		links.insert(links.begin(), 6330);
	for(int32_t id : links)
		if(const fakehost::Value* v = material.data.find(id))
			if(const fakehost::Link* link = std::get_if<fakehost::Link>(v))
				if(fakehost::Material* linked = material.document->findMaterial(*link))
					linked->bits |= fakehost::BIT_MATERIAL_IN_USE;
}

// Every link holding the old material names the new one.
void replaceSubMaterial(fakehost::Material& material, const fakehost::MaterialReplacement& replacement)
{
	if(!replacement.oldMaterial || !replacement.newMaterial)
		return;
	// All six links are checked whatever the type, so a link hidden by the current type does not
	// keep naming the old material. Marker 0 is an empty link and never matches.
	for(int32_t id : SUB_MATERIAL_LINKS)
		if(const fakehost::Value* v = material.data.find(id))
			if(const fakehost::Link* link = std::get_if<fakehost::Link>(v); link && link->marker != 0 && link->marker == replacement.oldMaterial->marker)
				material.data.set(id, fakehost::Link{ replacement.newMaterial->marker });
}

} // namespace

bool CustomVeltraMaterial::message(fakehost::Material& material, int32_t type, void* data)
{
	// Done before the loop, so a shader it links into a channel receives this message as well.
	if(type == fakehost::MSG_INITIAL_CHANNEL)
		attachInitialChannel(material, static_cast<const std::shared_ptr<fakehost::Shader>*>(data));
	// Forwards every message type, including those the switch below ignores. Empty channels are
	// skipped.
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
			// The one command whose result reaches the sender: a cancelled or failed export
			// answers false.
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
		// A change here alters the look of materials that refer to this one, so they are refreshed
		// too.
		if(material.document)
			for(const std::shared_ptr<fakehost::Material>& other : material.document->materials)
			{
				// The material itself is skipped, as is any type that is not the plug-in's.
				if(other.get() == &material || other->type != VELTRA_MATERIAL_ID)
					continue;
				const auto* object = dynamic_cast<const CustomVeltraMaterial*>(other->object.get());
				if(object && object->referencesMaterial(&material))
					fakehost::updateMaterial(*other); // its preview and its viewport image
			}
		break;
	case fakehost::MSG_COLLECT_MATERIALS:
		// One message serves two purposes: with data it asks for a replacement, without data it
		// collects the materials in use.
		if(data)
			replaceSubMaterial(material, *static_cast<const fakehost::MaterialReplacement*>(data));
		else
			markSubMaterials(material);
		break;
	case fakehost::MSG_PREVIEW_SET_UP_DOCUMENT:
	case fakehost::MSG_PREVIEW_PREPARE_SCENE:
	case fakehost::MSG_PREVIEW_PARAMETER_ID:
	case fakehost::MSG_PREVIEW_OPTIONS:
	case fakehost::MSG_PREVIEW_RENDER_IMAGE:
		return answerPreviewMessage(material, type, data);
	case MSG_MATERIAL_ZERO_QUERY:
		if(data)
			*static_cast<int32_t*>(data) = 0;
		break;
	default:
		break;
	}
	return true;
}


bool CustomVeltraMaterial::setParameter(fakehost::Material& material, int32_t id, const fakehost::Value& value, int32_t& flags)
{
	// Raised for every parameter, also when the value is refused below.
	++previewUpdateCounter;
	if(id == MATERIAL_PREVIEW_ID)
	{
		fakehost::setPreviewParameter(material.data, value, flags, id);
		return true;
	}
	if(id == MATERIAL_TYPE_ID)
	{
		// Choosing this type also turns on its medium setting; choosing another type does not turn
		// it off again.
		if(const int64_t* type = std::get_if<int64_t>(&value); type && *type == MATERIAL_FAST_SSS)
			material.data.setBool(MEDIUM_FAST_SSS, true);
		return true;
	}
	if(std::find(std::begin(SUB_MATERIAL_LINKS), std::end(SUB_MATERIAL_LINKS), id) == std::end(SUB_MATERIAL_LINKS))
		return true;
	const fakehost::Link* link = std::get_if<fakehost::Link>(&value);
	const fakehost::Material* linked = link && material.document ? material.document->findMaterial(*link) : nullptr;
	// If B already refers to A, linking B into A would close a loop. The link is then stored
	// empty, and the flag tells the host that the parameter has been dealt with.
	if(linked && materialReferences(linked, &material))
	{
		material.data.set(id, fakehost::Link());
		flags |= fakehost::DESCFLAGS_SET_PARAM_SET;
	}
	return true;
}
