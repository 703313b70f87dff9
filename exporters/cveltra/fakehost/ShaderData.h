#pragma once

// Shader plug-ins in the stand-in host: the interface a shader plug-in implements (the host's
// shader nodes are in Host.h), what the host hands it while it samples, and the host operations
// on plug-in shaders: making one through its registration, messages, links and list owners.

#include "exporters/cveltra/fakehost/Host.h"

#include <cstdint>
#include <memory>

namespace fakehost
{

// The host's base type of shaders (a link lookup restricted to shaders), the message that gives
// a new shader its first input (its data: the Shader* to take over, as a std::shared_ptr<Shader>*)
// and the render-information flag of shaders that read the shading context's normal.
constexpr int32_t BASE_TYPE_SHADER = 5707;
constexpr int32_t MSG_INITIAL_CHANNEL = 1001073;

// Where the host samples a surface: the hit point and shading normal in host space, and the
// direction of the ray that arrived there.
struct ShadingContext
{
	Vector point;
	Vector normal{ 0, 0, 1 };
	Vector rayDirection{ 0, 0, -1 };
};

// One sample: texture coordinates (u, v, w), the sample's own normal, and the shading context
// when the host renders a surface (null when it only draws the shader, as in baking).
struct ChannelSample
{
	Vector uvw;
	Vector normal{ 0, 0, 1 };
	const ShadingContext* context = nullptr;
};

// Handed to a shader's render preparation.
struct ShaderRenderInfo
{
	const Document* document = nullptr;
};

// What a shader plug-in implements, in the order of the host interface's slots. Every slot has
// the host's default behaviour. The host calls output from its render threads at once.
class ShaderData
{
public:
	virtual ~ShaderData() = default;
	// A new shader: true to keep it.
	virtual bool init(Shader& node);
	// Before a render: 0 for success.
	virtual int32_t initRender(Shader& node, const ShaderRenderInfo& info);
	virtual void freeRender(Shader& node);
	// The colour of one sample (default black).
	virtual Vector output(Shader& node, const ChannelSample& sample);
	// Flags of what the shader needs from the host (default 0).
	virtual int64_t getRenderInfo(Shader& node);
	// Whether the parameter is editable (default true).
	virtual bool getEnabling(Shader& node, int32_t id);
	virtual bool message(Shader& node, int32_t type, void* data);
	// After the host copied the node's container into destination's (default true).
	virtual bool copyTo(const Shader& node, Shader& destination);
	virtual bool getDescription(Shader& node, Description& description, int64_t& flags);
};

// A new shader of a registered shader plug-in: allocated by its registration, given a marker
// and initialised. Null when no such plug-in is registered or its initialisation refuses.
std::shared_ptr<Shader> createPluginShader(int32_t type);
// The plug-in object of the copy of a plug-in shader: a new object of the same registration,
// handed the copy by copyTo (Shader::clone calls it).
void copyPluginShader(const Shader& source, Shader& copy);
// The plug-in's message answer; false for a shader without a plug-in object.
bool sendShaderMessage(Shader& shader, int32_t type, void* data);

// A link to the shader (its marker; a shader without one gets one).
Link linkTo(Shader* shader);
// The shader a link names among the shaders of the document's materials (and below them), when
// the base type asked for is BASE_TYPE_SHADER or the shader's own type; null otherwise.
Shader* findShader(const Document& document, const Link& link, int32_t base_type = BASE_TYPE_SHADER);
// The document a shader sits in, through the owners of its lists; null when it sits in none.
Document* shaderDocument(const Shader& shader);
// The material at the top of the shader's owners, or null.
Material* shaderMaterial(const Shader& shader);

} // namespace fakehost
