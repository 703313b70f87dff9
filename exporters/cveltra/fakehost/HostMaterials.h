#pragma once

// The host's standard material as the plug-in reads it (its channels switched on and off, the
// shaders in its channel links), taking a material out of a document, and sampling any shader
// for one channel sample.

#include "exporters/cveltra/fakehost/Host.h"
#include "exporters/cveltra/fakehost/ShaderData.h"

#include <cstdint>
#include <memory>
#include <string>

namespace fakehost
{

// The base type of every material, for links restricted to materials.
constexpr int32_t BASE_TYPE_MATERIAL = 5702;

// Channels of the standard material.
enum StandardChannel : int32_t
{
	STANDARD_CHANNEL_COLOR = 0,
	STANDARD_CHANNEL_LUMINANCE = 1,
	STANDARD_CHANNEL_TRANSPARENCY = 2,
	STANDARD_CHANNEL_REFLECTION = 3,
	STANDARD_CHANNEL_BUMP = 6,
	STANDARD_CHANNEL_ALPHA = 7,
	STANDARD_CHANNEL_SPECULAR = 8,
	STANDARD_CHANNEL_SPECULAR_COLOR = 9,
	STANDARD_CHANNEL_DISPLACEMENT = 11,
	STANDARD_CHANNEL_NORMAL = 13
};
// A channel's on switch is the Boolean at this id plus the channel.
constexpr int32_t STANDARD_CHANNEL_STATE_BASE = 2000;
// The colour channel's colour (a vector) and brightness.
constexpr int32_t STANDARD_COLOR = 2100;
constexpr int32_t STANDARD_COLOR_BRIGHTNESS = 2101;

// A new standard material in no document: the colour channel on with colour (0.8, 0.8, 0.8) and
// brightness 1, every other channel off.
std::shared_ptr<Material> makeStandardMaterial(const std::string& name = "Mat");
// Whether the material's channel is on (false for a material that is not a standard material).
bool getChannelState(const Material& material, int32_t channel);
void setChannelState(Material& material, int32_t channel, bool on);
// Inserts the shader into the material's shader list and links it as the channel's shader
// under link_id; the inserted shader.
Shader* setChannelShader(Material& material, int32_t link_id, const std::shared_ptr<Shader>& shader);

// Takes the material out of the document's list: the caller holds what is returned (null when
// the document does not hold it), and the material goes when that is dropped.
std::shared_ptr<Material> removeMaterial(Document& document, const Material* material);

// The shader's colour for one channel sample: a shader plug-in gets the whole sample, the host's
// own shaders the sample's u and v.
Vector sampleShaderChannel(Shader& shader, const ChannelSample& sample);

} // namespace fakehost
