/*
 * Builds, clones, writes and hashes the three kinds of shader parameter. Writing goes through one
 * template that produces the common frame and texts and calls back for the values. Hashing feeds
 * the texts and numbers with neither type nor text lengths, so a caller that must tell parameters
 * apart adds those first, as ShaderInfo::appendToHash does.
 */
#include "sdk/ShaderParam.h"

#include "sdk/HashAppend.h"
#include "sdk/OStream.h"
#include "sdk/XMLWriteUtils.h"

using namespace XMLWriteUtils;

namespace Veltra
{

// "<param>", the type element, name and description, the values (written by the caller's
// lambda), then the closing lines.
template <class WriteValues>
static void writeParamXML(OStream& stream, uint32_t depth, const char* type_element, const String& name, const String& description, WriteValues write_values)
{
	// Called with depth 1, param sits at level 1, the type element at 2, and name, description and
	// values at 3.
	writeOpenTag(stream, depth, "param");
	writeOpenTag(stream, depth + 1, type_element);
	writeCDATAString(stream, depth + 2, "name", name);
	writeCDATAString(stream, depth + 2, "description", description);
	write_values(depth + 2);
	writeCloseTag(stream, depth + 1, type_element);
	writeCloseTag(stream, depth, "param");
}


RealShaderParam::RealShaderParam(const String& name_, const String& description_, double min_, double max_, double value_)
:	name(name_), description(description_), min(min_), max(max_), value(value_)
{}

Reference<ShaderParam> RealShaderParam::clone() const
{
	// Each clone passes all members through the constructor; a member added later has to be passed
	// here too, or copies lose it.
	return new RealShaderParam(name, description, min, max, value);
}

void RealShaderParam::writeXML(OStream& stream, uint32_t depth) const
{
	// Capturing by reference is enough, since the lambda runs before writeParamXML returns.
	writeParamXML(stream, depth, "real", name, description, [&](uint32_t d)
	{
		writeDouble(stream, d, "min", min);
		writeDouble(stream, d, "max", max);
		writeDouble(stream, d, "value", value);
	});
}

void RealShaderParam::appendToHash(XXH64_state_t* state) const
{
	// The order of these calls is part of the result: swapping two of them changes existing
	// hashes.
	HashAppend::appendBytes(state, name);
	HashAppend::appendBytes(state, description);
	HashAppend::appendDouble(state, min);
	HashAppend::appendDouble(state, max);
	HashAppend::appendDouble(state, value);
}


IntShaderParam::IntShaderParam(const String& name_, const String& description_, int32_t min_, int32_t max_, int32_t value_)
:	name(name_), description(description_), min(min_), max(max_), value(value_)
{}

Reference<ShaderParam> IntShaderParam::clone() const
{
	return new IntShaderParam(name, description, min, max, value);
}

void IntShaderParam::writeXML(OStream& stream, uint32_t depth) const
{
	writeParamXML(stream, depth, "int", name, description, [&](uint32_t d)
	{
		writeInt(stream, d, "min", min);
		writeInt(stream, d, "max", max);
		writeInt(stream, d, "value", value);
	});
}

void IntShaderParam::appendToHash(XXH64_state_t* state) const
{
	HashAppend::appendBytes(state, name);
	HashAppend::appendBytes(state, description);
	// The numbers go in as 32-bit integers, not as the doubles of a real parameter.
	HashAppend::appendInt32(state, min);
	HashAppend::appendInt32(state, max);
	HashAppend::appendInt32(state, value);
}


// value_ must point to at least three doubles. They are copied, so the array may go away
// afterwards.
Colour3ShaderParam::Colour3ShaderParam(const String& name_, const String& description_, const double* value_)
:	name(name_), description(description_)
{
	for(int i = 0; i < 3; ++i)
		value[i] = value_[i];
}

Colour3ShaderParam::Colour3ShaderParam(const String& name_, const String& description_, double r, double g, double b)
:	name(name_), description(description_)
{
	value[0] = r;
	value[1] = g;
	value[2] = b;
}

Reference<ShaderParam> Colour3ShaderParam::clone() const
{
	// The array member decays to a pointer, which selects the constructor taking an array.
	return new Colour3ShaderParam(name, description, value);
}

void Colour3ShaderParam::writeXML(OStream& stream, uint32_t depth) const
{
	writeParamXML(stream, depth, "colour3", name, description, [&](uint32_t d)
	{
		// The three components share one element, as in "1 0.5 0".
		writeVec3(stream, d, "value", value);
	});
}

void Colour3ShaderParam::appendToHash(XXH64_state_t* state) const
{
	HashAppend::appendBytes(state, name);
	HashAppend::appendBytes(state, description);
	HashAppend::appendDoubles(state, value, 3);
}

} // namespace Veltra
