#include "render/loader/ShaderParamDefinitions.h"

#include "sdk/ShaderInfo.h"
#include "sdk/ShaderParam.h"
#include "sdk/VeltraException.h"
#include "core/StringUtils.h"

namespace
{

void checkShaderParamName(const Veltra::String& name)
{
	for(size_t i = 0; i < name.size(); ++i)
	{
		const unsigned char c = (unsigned char)name[i];
		const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
		if(!ok)
			throw Veltra::VeltraException("Invalid character in shader parameter name: Only alphanumeric and underscore allowed: '" + name.str() + "'");
	}
}

} // namespace


std::string makeRealShaderParamDefinition(const Veltra::RealShaderParam& param)
{
	checkShaderParamName(param.name);
	return "def param" + param.name.str() + "() real : " + StringUtils::doubleToString(param.value) + "\n";
}


std::string makeIntShaderParamDefinition(const Veltra::IntShaderParam& param)
{
	checkShaderParamName(param.name);
	return "def param" + param.name.str() + "() int : " + StringUtils::toString(param.value) + "\n";
}


std::string makeColour3ShaderParamDefinition(const Veltra::Colour3ShaderParam& param)
{
	checkShaderParamName(param.name);
	return "def param" + param.name.str() + "() vec3 : vec3(" + StringUtils::doubleToString(param.value[0]) + ", " +
		StringUtils::doubleToString(param.value[1]) + ", " + StringUtils::doubleToString(param.value[2]) + ")\n";
}


std::string makeShaderParamDefinitions(const Veltra::ShaderInfo* shader_info)
{
	std::string text;
	if(!shader_info)
		return text;
	for(size_t i = 0; i < shader_info->params.size(); ++i)
	{
		const Veltra::ShaderParam* p = shader_info->params[i].getPointer();
		if(!p)
			continue;
		switch(p->getType())
		{
		case Veltra::ShaderParam::RealShaderParamType: text += makeRealShaderParamDefinition(static_cast<const Veltra::RealShaderParam&>(*p)); break;
		case Veltra::ShaderParam::IntShaderParamType: text += makeIntShaderParamDefinition(static_cast<const Veltra::IntShaderParam&>(*p)); break;
		case Veltra::ShaderParam::Colour3ShaderParamType: text += makeColour3ShaderParamDefinition(static_cast<const Veltra::Colour3ShaderParam&>(*p)); break;
		default: break;
		}
	}
	return text;
}
