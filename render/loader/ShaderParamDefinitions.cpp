/*
 * Writes shader parameters as lines of source text that define one constant function each.
 * makeShaderParamDefinitions walks the list and hands each entry to the writer for its type, which
 * checks the name first and then formats the value. Real numbers, alone or in a colour, pass
 * through realLiteral so that the language reads them as reals.
 */
#include "render/loader/ShaderParamDefinitions.h"

#include "sdk/ShaderInfo.h"
#include "sdk/ShaderParam.h"
#include "sdk/VeltraException.h"
#include "core/StringUtils.h"

#include <cmath>

namespace
{

// Tests single bytes against fixed ASCII ranges, so the locale plays no part and each byte of a
// UTF-8 letter is refused. An empty name passes and gives "def param()".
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

// The shortest round-trip text of a real. Whole numbers beyond the 32-bit range are written
// in exponent form (3e20, not 300000000000000000000): the language reads a literal without a
// point or exponent as an integer, and one that large fails to parse.
std::string realLiteral(double x)
{
	const std::string s = StringUtils::doubleToString(x);
	if(std::fabs(x) <= 2147483647.0 || s.find_first_not_of("-0123456789") != std::string::npos)
		return s;
	// For -3e20 the text is a minus sign, a 3 and 20 zeros: first is 1, digits is "3" and the
	// exponent is 22 - 1 - 1 = 20, giving "-3e20". For 2147483648 the digits stay whole and the
	// result is "2.147483648e9".
	const size_t first = s[0] == '-' ? 1 : 0;
	const size_t last = s.find_last_not_of('0'); // s has a non-zero leading digit
	const std::string digits = s.substr(first, last + 1 - first);
	const size_t exponent = s.size() - first - 1;
	return s.substr(0, first) + digits.substr(0, 1) + (digits.size() > 1 ? "." + digits.substr(1) : std::string()) + "e" +
		std::to_string(exponent);
}

} // namespace


std::string makeRealShaderParamDefinition(const Veltra::RealShaderParam& param)
{
	checkShaderParamName(param.name);
	return "def param" + param.name.str() + "() real : " + realLiteral(param.value) + "\n";
}


std::string makeIntShaderParamDefinition(const Veltra::IntShaderParam& param)
{
	checkShaderParamName(param.name);
	return "def param" + param.name.str() + "() int : " + StringUtils::toString(param.value) + "\n";
}


std::string makeColour3ShaderParamDefinition(const Veltra::Colour3ShaderParam& param)
{
	checkShaderParamName(param.name);
	return "def param" + param.name.str() + "() vec3 : vec3(" + realLiteral(param.value[0]) + ", " + realLiteral(param.value[1]) + ", " +
		realLiteral(param.value[2]) + ")\n";
}


std::string makeShaderParamDefinitions(const Veltra::ShaderInfo* shader_info)
{
	std::string text;
	if(!shader_info)
		return text;
	for(size_t i = 0; i < shader_info->params.size(); ++i)
	{
		const Veltra::ShaderParam* p = shader_info->params[i].getPointer();
		// Null entries and types without a writer add no line, and the remaining parameters keep
		// their order.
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
