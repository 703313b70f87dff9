#include "exporters/cveltra/source/shader/vslshader.h"

#include "exporters/cveltra/source/ChannelParamIds.h"
#include "exporters/cveltra/source/PluginStart.h"

using fakehost::Shader;

namespace
{

const char* const UNHANDLED_CHANNEL = "unhandled channel";
const ChannelKind CHANNEL_GROUPS[] = { ChannelKind::Spectral, ChannelKind::Scalar, ChannelKind::Displacement, ChannelKind::Vector };

// The program of a channel kind: colour channels take a position and give a colour, scalar ones
// a real; displacement-type channels are evaluated without a position; the normal map gives a
// direction.
const char* programForKind(ChannelKind kind)
{
	switch(kind)
	{
	case ChannelKind::Spectral: return "def eval(vec3 pos) vec3:\n\tvec3(0.8)";
	case ChannelKind::Scalar: return "def eval(vec3 pos) real:\n\t1.0";
	case ChannelKind::Displacement: return "def eval() real:\n\t0.0";
	case ChannelKind::Vector: return "def eval(vec3 pos) vec3 :\n\tvec3(0.0, 0.0, 1.0)";
	}
	return UNHANDLED_CHANNEL;
}

int32_t shaderLinkOf(const MaterialChannel& channel)
{
	if(channel.kind == ChannelKind::Spectral)
	{
		const ChannelParamIds ids = spectralChannelIds(channel.base);
		return ids.hasShaderSlot ? ids.shaderLinkId : 0;
	}
	return scalarChannelIds(channel.base).shaderLinkId;
}

} // namespace


fakehost::ShaderData* VeltraVSLShader::alloc() { return new VeltraVSLShader(); }

bool VeltraVSLShader::init(Shader& node)
{
	node.data.set(VELTRA_VSL_SHADER_CODE, std::string(VELTRA_VSL_SHADER_DEFAULT_CODE));
	return true;
}

bool VeltraVSLShader::message(Shader& node, int32_t, void*)
{
	applyDefaultVSLProgram(node);
	return true;
}

bool VeltraVSLShader::getDescription(Shader&, fakehost::Description& description, int64_t& flags)
{
	if(!fakehost::loadDescription(VELTRA_VSL_SHADER_DESCRIPTION, description))
		return false;
	flags |= fakehost::DESCFLAGS_LOADED;
	return true;
}

fakehost::Vector VeltraVSLShader::output(Shader&, const fakehost::ChannelSample&) { return { 1, 1, 1 }; }


std::string defaultVSLProgramForLink(int32_t link_id)
{
	for(ChannelKind kind : CHANNEL_GROUPS)
		for(const MaterialChannel& channel : materialChannels())
			if(channel.kind == kind && link_id != 0 && shaderLinkOf(channel) == link_id)
				return programForKind(kind);
	return UNHANDLED_CHANNEL;
}

void applyDefaultVSLProgram(Shader& node)
{
	fakehost::Material* material = node.ownerMaterial;
	if(!material || material->type != VELTRA_MATERIAL_ID)
		return;
	const fakehost::Value* code = node.data.find(VELTRA_VSL_SHADER_CODE);
	const std::string* text = code ? std::get_if<std::string>(code) : nullptr;
	if(!text || *text != VELTRA_VSL_SHADER_DEFAULT_CODE)
		return;
	// The channel groups in order (colour, scalar with a position, scalar without, the normal
	// map); the first link holding the shader names the program.
	int32_t holding = 0;
	for(ChannelKind kind : CHANNEL_GROUPS)
		for(const MaterialChannel& channel : materialChannels())
		{
			const int32_t link = channel.kind == kind ? shaderLinkOf(channel) : 0;
			if(holding == 0 && link != 0 && material->link(link) == &node)
				holding = link;
		}
	const std::string program = defaultVSLProgramForLink(holding);
	node.data.set(VELTRA_VSL_SHADER_CODE, program);
}
