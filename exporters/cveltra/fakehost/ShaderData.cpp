/*
 * Supplies the default shader plug-in behaviour and manages plug-in shaders as nodes that each own
 * a plug-in object. A node is known by its marker, taken from a counter in the host state; links
 * store that number instead of a pointer and are resolved by searching the document's materials.
 * Owner pointers lead the other way, from a shader up to its material and document.
 */
#include "exporters/cveltra/fakehost/ShaderData.h"

namespace fakehost
{

bool ShaderData::init(Shader&) { return true; }
int32_t ShaderData::initRender(Shader&, const ShaderRenderInfo&) { return 0; }
void ShaderData::freeRender(Shader&) {}
Vector ShaderData::output(Shader&, const ChannelSample&) { return { 0, 0, 0 }; }
int64_t ShaderData::getRenderInfo(Shader&) { return 0; }
bool ShaderData::getEnabling(Shader&, int32_t) { return true; }
bool ShaderData::message(Shader&, int32_t, void*) { return true; }
bool ShaderData::copyTo(const Shader&, Shader&) { return true; }
bool ShaderData::getDescription(Shader&, Description&, int64_t&) { return true; }

namespace
{

const Registration* shaderPlugin(int32_t type) { return findRegistration(KIND_SHADER, type); }

// Searches depth first: a shader is tested before its children, and its whole subtree before its
// next sibling.
Shader* findIn(const std::vector<std::shared_ptr<Shader>>& list, uint64_t marker)
{
	for(const std::shared_ptr<Shader>& s : list)
	{
		if(s->marker == marker)
			return s.get();
		if(Shader* below = findIn(s->children, marker))
			return below;
	}
	return nullptr;
}

} // namespace

std::shared_ptr<Shader> createPluginShader(int32_t type)
{
	const Registration* plugin = shaderPlugin(type);
	if(!plugin || !plugin->allocShader)
		return nullptr;
	auto node = makeShader(type);
	// The marker is set before init runs, so the plug-in can already link to its node. A refused
	// init still uses up the number.
	node->marker = state().nextMarker++;
	node->object.reset(plugin->allocShader());
	if(!node->object || !node->object->init(*node))
		return nullptr;
	return node;
}

void copyPluginShader(const Shader& source, Shader& copy)
{
	const Registration* plugin = shaderPlugin(source.type);
	// The copy drops whatever plug-in object it held, so it has none if the plug-in is not
	// registered or copyTo refuses.
	copy.object.reset();
	if(!plugin || !plugin->allocShader)
		return;
	copy.object.reset(plugin->allocShader());
	if(copy.object && !source.object->copyTo(source, copy))
		copy.object.reset();
}

bool sendShaderMessage(Shader& shader, int32_t type, void* data)
{
	return shader.object && shader.object->message(shader, type, data);
}

Link linkTo(Shader* shader)
{
	if(!shader)
		return Link();
	// Marker 0 means not yet numbered, and a link with 0 names nothing, so a shader gets its
	// number the first time something links to it.
	if(shader->marker == 0)
		shader->marker = state().nextMarker++;
	return Link{ shader->marker };
}

Shader* findShader(const Document& document, const Link& link, int32_t base_type)
{
	if(link.marker == 0)
		return nullptr;
	// The first shader with the marker settles the search: if its type differs from the one asked
	// for, the result is null and no further material is tried.
	for(const std::shared_ptr<Material>& m : document.materials)
		if(Shader* s = findIn(m->shaders, link.marker))
			return base_type == BASE_TYPE_SHADER || base_type == s->type ? s : nullptr;
	return nullptr;
}

Material* shaderMaterial(const Shader& shader)
{
	const Shader* s = &shader;
	// A nested shader has its parent in ownerShader; the material is read from the outermost one.
	while(s->ownerShader)
		s = s->ownerShader;
	return s->ownerMaterial;
}

Document* shaderDocument(const Shader& shader)
{
	Material* m = shaderMaterial(shader);
	return m ? m->document : nullptr;
}

} // namespace fakehost
