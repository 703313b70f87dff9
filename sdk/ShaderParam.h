/*
 * Declares the common interface of shader parameters and its three kinds: real, integer and
 * colour. Owners hold them through ShaderParamRef and clone, write or hash them by virtual call.
 * Code that needs a kind's own members asks getType first and then casts.
 */
#pragma once

#include "sdk/SDKMemory.h"
#include "sdk/VeltraString.h"
#include "core/ThreadSafeRefCounted.h"
#include "core/Reference.h"

#include <cstdint>

// Declared by hand so that users of this header need not include the hash library; the names must
// match the library's own.
struct XXH64_state_s;
typedef struct XXH64_state_s XXH64_state_t;

namespace Veltra
{

class OStream;

// A user-editable input of shader code.
class ShaderParam : public ThreadSafeRefCounted, public SDKHeapAllocated
{
public:
	// The numbers are fed into the shader hash, so changing one changes hashes. There, -1 marks a
	// null parameter and must not become a type.
	enum Type
	{
		RealShaderParamType = 0,
		IntShaderParamType = 1,
		Colour3ShaderParamType = 2
	};

	// Virtual, so that deleting through the base class also destroys the strings of the derived
	// one.
	virtual ~ShaderParam() {}
	virtual int getType() const = 0;
	virtual Reference<ShaderParam> clone() const = 0;
	virtual void writeXML(OStream& stream, uint32_t depth) const = 0;
	// Feeds the parameter's own content only; type and text lengths are the caller's part.
	virtual void appendToHash(XXH64_state_t* hash_state) const = 0;
};

// Nothing checks that value lies in [min, max].
class RealShaderParam : public ShaderParam
{
public:
	RealShaderParam(const String& name, const String& description, double min, double max, double value);

	virtual int getType() const override { return RealShaderParamType; }
	virtual Reference<ShaderParam> clone() const override;
	virtual void writeXML(OStream& stream, uint32_t depth) const override;
	virtual void appendToHash(XXH64_state_t* hash_state) const override;

	String name;
	String description;
	double min;
	double max;
	double value;
};

// Laid out like RealShaderParam, with 32-bit whole numbers for the limits and the value.
class IntShaderParam : public ShaderParam
{
public:
	IntShaderParam(const String& name, const String& description, int32_t min, int32_t max, int32_t value);

	virtual int getType() const override { return IntShaderParamType; }
	virtual Reference<ShaderParam> clone() const override;
	virtual void writeXML(OStream& stream, uint32_t depth) const override;
	virtual void appendToHash(XXH64_state_t* hash_state) const override;

	String name;
	String description;
	int32_t min;
	int32_t max;
	int32_t value;
};

class Colour3ShaderParam : public ShaderParam
{
public:
	Colour3ShaderParam(const String& name, const String& description, const double* value);
	Colour3ShaderParam(const String& name, const String& description, double r, double g, double b);

	virtual int getType() const override { return Colour3ShaderParamType; }
	virtual Reference<ShaderParam> clone() const override;
	virtual void writeXML(OStream& stream, uint32_t depth) const override;
	virtual void appendToHash(XXH64_state_t* hash_state) const override;

	String name;
	String description;
	// Always three components; this kind has no min or max.
	double value[3];
};

typedef Reference<ShaderParam> ShaderParamRef;

} // namespace Veltra
