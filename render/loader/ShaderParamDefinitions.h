#pragma once

#include <string>

namespace Veltra
{
class ShaderInfo;
class RealShaderParam;
class IntShaderParam;
class Colour3ShaderParam;
}

// VSL definitions of the user-editable constants of shader code: one line per parameter,
// "def param<name>() <type> : <value>\n". Names may hold only ASCII letters, digits and '_'
// (they become part of a function name): any other byte throws Veltra::VeltraException.

// The lines of the information's parameters in list order; "" for none.
std::string makeShaderParamDefinitions(const Veltra::ShaderInfo* shader_info);

std::string makeRealShaderParamDefinition(const Veltra::RealShaderParam& param);
std::string makeIntShaderParamDefinition(const Veltra::IntShaderParam& param);
std::string makeColour3ShaderParamDefinition(const Veltra::Colour3ShaderParam& param);
