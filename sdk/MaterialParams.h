/*
 * Declares the values a material can be fed with: four families of reference-counted parameters,
 * each an abstract base with one subclass per source of the value. Code that holds a parameter
 * works through the base: writeXML puts out its scene form, visit collects or rewrites file paths,
 * countTextureUses adds to a map the caller shares between parameters, and clone makes a new
 * parameter object. Type ids repeat between families, so a getType result means something only
 * together with the family it came from.
 */
#pragma once

#include "sdk/SDKMemory.h"
#include "sdk/Spectrum.h"
#include "sdk/ShaderInfo.h"
#include "sdk/Texture.h"
#include "core/ThreadSafeRefCounted.h"
#include "core/Reference.h"

#include <cstdint>

// These three are global while the two below live in Veltra. A forward declaration in the wrong
// namespace would declare a different type, and the signatures here would no longer match their
// definitions.
class SceneNodeVisitContext;
class TextureUseMap;
class XMLWriteContext;

namespace Veltra
{

class OStream;
class RGBSpectrum;

// Material inputs: a constant, a texture or shader code, per family.
// Type ids of the spectral, scalar and displacement families.
enum MaterialParamType
{
	// The numbers are fixed by hand and the tests compare against the literals, so a new kind
	// belongs at the end.
	ConstantParamType = 0,
	ShaderParamType = 1,
	TextureParamType = 2
};

// ---------------------------------------------------------------- spectral inputs

class WavelengthDependentParam : public ThreadSafeRefCounted, public SDKHeapAllocated
{
public:
	virtual ~WavelengthDependentParam() {}
	// The parameter is const but the context is not: for target version 3, writing a texture input
	// uses up context.next_texture_index. One context has to serve consecutive materials, or their
	// indices would collide.
	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const = 0;
	virtual int getType() const = 0;
	// Not const, because a path-rewriting visit changes the stored texture or shader in place.
	virtual void visit(SceneNodeVisitContext& context) = 0;
	virtual void countTextureUses(TextureUseMap& uses) const = 0;
	// Returns the base type, so callers downcast to reach subclass members. How deep the copy goes
	// depends on the subclass.
	virtual Reference<WavelengthDependentParam> clone() const = 0;
};

class ConstantWavelengthDependentParam : public WavelengthDependentParam
{
public:
	explicit ConstantWavelengthDependentParam(const SpectrumRef& spectrum);

	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const override;
	virtual int getType() const override { return ConstantParamType; }
	// A constant names no file and uses no texture, so both of these have nothing to do.
	virtual void visit(SceneNodeVisitContext& context) override {}
	virtual void countTextureUses(TextureUseMap& uses) const override {}
	// The clone gets its own spectrum object, unlike the tint of a texture parameter, which stays
	// shared.
	virtual Reference<WavelengthDependentParam> clone() const override;

	SpectrumRef spectrum; // Always present.
};

class TextureWavelengthDependentParam : public WavelengthDependentParam
{
public:
	explicit TextureWavelengthDependentParam(const Texture& texture);
	TextureWavelengthDependentParam(const Texture& texture, const Reference<RGBSpectrum>& tint_colour);

	// The tint is written inside the texture element in the current form; the version 3 form
	// leaves it out.
	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const override;
	virtual int getType() const override { return TextureParamType; }
	virtual void visit(SceneNodeVisitContext& context) override;
	virtual void countTextureUses(TextureUseMap& uses) const override;
	virtual Reference<WavelengthDependentParam> clone() const override;

	// Held by value, so a clone can change its path alone. The texture coordinate generator inside
	// is a shared reference: editing it through one copy shows in the other, and separating them
	// takes a new generator.
	Texture texture;
	Reference<RGBSpectrum> tint_colour; // May be null.
};

class ShaderWavelengthDependentParam : public WavelengthDependentParam
{
public:
	explicit ShaderWavelengthDependentParam(const ShaderInfoRef& shader);

	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const override;
	virtual int getType() const override { return ShaderParamType; }
	// Covers the shader's includes first and then its textures. A rewrite that meets an unmapped
	// path throws midway, leaving the earlier paths already replaced.
	virtual void visit(SceneNodeVisitContext& context) override;
	virtual void countTextureUses(TextureUseMap& uses) const override;
	virtual Reference<WavelengthDependentParam> clone() const override;

	ShaderInfoRef shader; // Always present.
};

// ---------------------------------------------------------------- scalar inputs

class WavelengthIndependentParam : public ThreadSafeRefCounted, public SDKHeapAllocated
{
public:
	virtual ~WavelengthIndependentParam() {}
	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const = 0;
	virtual int getType() const = 0;
	virtual Reference<WavelengthIndependentParam> clone() const = 0;
	virtual void visit(SceneNodeVisitContext& context) = 0;
	virtual void countTextureUses(TextureUseMap& uses) const = 0;
};

class ConstantWavelengthIndependentParam : public WavelengthIndependentParam
{
public:
	explicit ConstantWavelengthIndependentParam(double value);

	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const override;
	virtual int getType() const override { return ConstantParamType; }
	virtual Reference<WavelengthIndependentParam> clone() const override;
	virtual void visit(SceneNodeVisitContext& context) override {}
	virtual void countTextureUses(TextureUseMap& uses) const override {}

	double value;
};

class TextureWavelengthIndependentParam : public WavelengthIndependentParam
{
public:
	explicit TextureWavelengthIndependentParam(const Texture& texture);

	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const override;
	virtual int getType() const override { return TextureParamType; }
	virtual Reference<WavelengthIndependentParam> clone() const override;
	virtual void visit(SceneNodeVisitContext& context) override;
	virtual void countTextureUses(TextureUseMap& uses) const override;

	Texture texture;
};

class ShaderWavelengthIndependentParam : public WavelengthIndependentParam
{
public:
	explicit ShaderWavelengthIndependentParam(const ShaderInfoRef& shader);

	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const override;
	virtual int getType() const override { return ShaderParamType; }
	virtual Reference<WavelengthIndependentParam> clone() const override;
	virtual void visit(SceneNodeVisitContext& context) override;
	// Textures read by shader code count as colour uses even though this input is a scalar: a
	// shader with c.png and s.png adds one colour use to each and no scalar use.
	virtual void countTextureUses(TextureUseMap& uses) const override;

	ShaderInfoRef shader;
};

// ---------------------------------------------------------------- bump and displacement

class DisplacementParam : public ThreadSafeRefCounted, public SDKHeapAllocated
{
public:
	virtual ~DisplacementParam() {}
	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const = 0;
	virtual int getType() const = 0;
	virtual void visit(SceneNodeVisitContext& context) = 0;
	virtual Reference<DisplacementParam> clone() const = 0;
	// A texture counts one bump-or-normal-map use as well when bump is set.
	virtual void countTextureUses(TextureUseMap& uses, bool bump) const = 0;
};

class ConstantDisplacementParam : public DisplacementParam
{
public:
	explicit ConstantDisplacementParam(double value);

	// Puts the number on a line of its own inside the constant element, where the scalar family
	// writes it inline. Negative zero comes out as 0.
	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const override;
	virtual int getType() const override { return ConstantParamType; }
	virtual void visit(SceneNodeVisitContext& context) override {}
	virtual Reference<DisplacementParam> clone() const override;
	virtual void countTextureUses(TextureUseMap& uses, bool bump) const override {}

	double value;
};

class TextureDisplacementParam : public DisplacementParam
{
public:
	explicit TextureDisplacementParam(const Texture& texture);

	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const override;
	virtual int getType() const override { return TextureParamType; }
	virtual void visit(SceneNodeVisitContext& context) override;
	virtual Reference<DisplacementParam> clone() const override;
	// Adds a scalar use in both cases. One bump and one displacement parameter on h.png give 2
	// scalar uses and 1 bump use.
	virtual void countTextureUses(TextureUseMap& uses, bool bump) const override;

	Texture texture;
};

class ShaderDisplacementParam : public DisplacementParam
{
public:
	explicit ShaderDisplacementParam(const ShaderInfoRef& shader);

	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const override;
	virtual int getType() const override { return ShaderParamType; }
	virtual void visit(SceneNodeVisitContext& context) override;
	// Copies the shader description itself, including its parameter objects and the generators of
	// its textures, so edits to the clone stay out of the original.
	virtual Reference<DisplacementParam> clone() const override;
	virtual void countTextureUses(TextureUseMap& uses, bool bump) const override;

	ShaderInfoRef shader;
};

// ---------------------------------------------------------------- normal maps

class Vec3Param : public ThreadSafeRefCounted, public SDKHeapAllocated
{
public:
	// Numbered apart from MaterialParamType: a shader is 0 here but 1 there, and there is no
	// constant kind. Comparing an id with the wrong enum compiles, since getType returns a plain
	// int.
	enum Type
	{
		ShaderVec3ParamType = 0,
		TextureVec3ParamType = 1
	};

	virtual ~Vec3Param() {}
	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const = 0;
	virtual int getType() const = 0;
	virtual void visit(SceneNodeVisitContext& context) = 0;
	virtual Reference<Vec3Param> clone() const = 0;
	virtual void countTextureUses(TextureUseMap& uses) const = 0;
};

class ShaderVec3Param : public Vec3Param
{
public:
	explicit ShaderVec3Param(const ShaderInfoRef& shader);

	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const override;
	virtual int getType() const override { return ShaderVec3ParamType; }
	virtual void visit(SceneNodeVisitContext& context) override;
	virtual Reference<Vec3Param> clone() const override;
	virtual void countTextureUses(TextureUseMap& uses) const override;

	ShaderInfoRef shader;
};

class TextureVec3Param : public Vec3Param
{
public:
	explicit TextureVec3Param(const Texture& texture);

	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const override;
	virtual int getType() const override { return TextureVec3ParamType; }
	virtual void visit(SceneNodeVisitContext& context) override;
	virtual Reference<Vec3Param> clone() const override;
	// Counts one colour use and one bump-or-normal-map use, without needing a flag as the
	// displacement family does.
	virtual void countTextureUses(TextureUseMap& uses) const override;

	Texture texture;
};

typedef Reference<WavelengthDependentParam> WavelengthDependentParamRef;
typedef Reference<WavelengthIndependentParam> WavelengthIndependentParamRef;
typedef Reference<DisplacementParam> DisplacementParamRef;
typedef Reference<Vec3Param> Vec3ParamRef;

} // namespace Veltra
