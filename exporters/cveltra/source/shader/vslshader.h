#pragma once

// The free VSL shader: a host shader holding the user's own VSL program (parameter 1405) and up
// to three texture files the program names by placeholders. A new shader's program is the
// marker "default", which the shader replaces with a starting program that fits the channel of
// the plug-in's material it was put into. Inside the host it draws white.

#include "exporters/cveltra/fakehost/ShaderData.h"

#include <cstdint>
#include <string>

constexpr int32_t VELTRA_VSL_SHADER_ID = 1023863;
constexpr int32_t VELTRA_VSL_SHADER_CODE = 1405;
constexpr int32_t VELTRA_VSL_SHADER_TEXTURE_1 = 1400;
constexpr int32_t VELTRA_VSL_SHADER_TEXTURE_2 = 1401;
constexpr int32_t VELTRA_VSL_SHADER_TEXTURE_3 = 1402;
constexpr const char* VELTRA_VSL_SHADER_DEFAULT_CODE = "default";
constexpr const char* VELTRA_VSL_SHADER_DESCRIPTION = "xcveltravslshader";

class VeltraVSLShader : public fakehost::ShaderData
{
public:
	static fakehost::ShaderData* alloc();

	bool init(fakehost::Shader& node) override;
	// Every message runs the default-program step.
	bool message(fakehost::Shader& node, int32_t type, void* data) override;
	bool getDescription(fakehost::Shader& node, fakehost::Description& description, int64_t& flags) override;
	fakehost::Vector output(fakehost::Shader& node, const fakehost::ChannelSample& sample) override;
};

// The starting program for a shader linked in that channel link of the plug-in's material
// ("unhandled channel" for a link that is none of its channels').
std::string defaultVSLProgramForLink(int32_t link_id);
// When the shader sits in a plug-in material's list and its code is still the marker: writes
// the program of the channel link that holds it.
void applyDefaultVSLProgram(fakehost::Shader& node);
