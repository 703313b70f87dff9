/*
 * Builds the standard material, switches its channels, links shaders into it, detaches materials
 * from documents and samples shaders. Channel switches are Booleans in the material's container,
 * at a base id plus the channel number.
 */
#include "exporters/cveltra/fakehost/HostMaterials.h"

#include <algorithm>

namespace fakehost
{

std::shared_ptr<Material> makeStandardMaterial(const std::string& name)
{
	auto material = std::make_shared<Material>();
	material->type = MATERIAL_STANDARD;
	material->name = name;
	material->marker = state().nextMarker++;
	setChannelState(*material, STANDARD_CHANNEL_COLOR, true);
	material->data.set(STANDARD_COLOR, Vector{ 0.8, 0.8, 0.8 });
	material->data.set(STANDARD_COLOR_BRIGHTNESS, 1.0);
	return material;
}

bool getChannelState(const Material& material, int32_t channel)
{
	// The type is tested first, so another material's data under the same id is not taken for a
	// switch.
	return material.type == MATERIAL_STANDARD && material.data.getBool(STANDARD_CHANNEL_STATE_BASE + channel);
}

void setChannelState(Material& material, int32_t channel, bool on)
{
	material.data.setBool(STANDARD_CHANNEL_STATE_BASE + channel, on);
}

Shader* setChannelShader(Material& material, int32_t link_id, const std::shared_ptr<Shader>& shader)
{
	Shader* inserted = material.insertShader(shader);
	material.links[link_id] = inserted;
	return inserted;
}

std::shared_ptr<Material> removeMaterial(Document& document, const Material* material)
{
	auto& list = document.materials;
	const auto it = std::find_if(list.begin(), list.end(), [material](const std::shared_ptr<Material>& m) { return m.get() == material; });
	if(it == list.end())
		return nullptr;
	// Holds a reference before the erase, which might otherwise destroy the material before its
	// document pointer is cleared.
	std::shared_ptr<Material> removed = *it;
	list.erase(it);
	removed->document = nullptr;
	return removed;
}

Vector sampleShaderChannel(Shader& shader, const ChannelSample& sample)
{
	// Only a shader without a plugin but with an object gets the whole sample; others are sampled
	// at u and v alone.
	if(!shader.plugin && shader.object)
		return shader.object->output(shader, sample);
	return sampleShader(shader, sample.uvw.x, sample.uvw.y);
}

} // namespace fakehost
