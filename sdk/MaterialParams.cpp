/*
 * Implements spectral, scalar and displacement inputs as constant, texture or shader, and normal
 * maps as texture or shader. File-local helpers do the shared writing, visiting and shader
 * copying, so the families behave alike. The writeParam functions wrap a value in its named
 * element. In version-3 output the texture goes out as a sibling before that element, which then
 * holds only an index from the counter in the XMLWriteContext, so the order of writes decides the
 * indexes.
 */
#include "sdk/MaterialParams.h"

#include "sdk/OStream.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/XMLWriteUtils.h"
#include "core/StringUtils.h"

using namespace XMLWriteUtils;

namespace Veltra
{

// The form shared by every texture variant: the full texture element, or in the version-3
// form an element holding only the next texture index.
static void writeTextureParamXML(OStream& stream, uint32_t depth, XMLWriteContext& context, const Texture& texture, const RGBSpectrum* tint)
{
	// In version 3 writeParamElement has already written the full texture as a sibling, so an
	// index is enough here. The tint is used in the other form alone.
	if(context.target_version == 3)
	{
		writeOpenTag(stream, depth, "texture");
		writeInt(stream, depth + 1, "texture_index", context.next_texture_index);
		// Advances once per textured value to stay in step with the siblings. With the counter at
		// 2, this parameter refers to 2 and the next textured one to 3.
		context.next_texture_index++;
		writeCloseTag(stream, depth, "texture");
	}
	else
		texture.writeXML(stream, depth, context, tint);
}

static void writeShaderParamXML(OStream& stream, uint32_t depth, XMLWriteContext& context, const ShaderInfoRef& shader)
{
	writeOpenTag(stream, depth, "shader");
	// A null shader still yields an empty shader element, so the parameter remains present in the
	// output.
	if(shader.nonNull())
		shader->writeXML(stream, depth + 1, context);
	writeCloseTag(stream, depth, "shader");
}

static void visitTexture(SceneNodeVisitContext& context, Texture& texture)
{
	// Collecting appends and rewriting assigns; other visit kinds leave the texture alone. Paths
	// are appended as they are, so a file used twice is listed twice and an empty path is kept.
	if(context.kind == SceneNodeVisitContext::Kind_CollectPaths)
		context.dependency_paths.push_back(texture.path);
	else if(context.kind == SceneNodeVisitContext::Kind_RewritePaths)
		texture.path = PathMapping::getNewPath(context.path_mapping, texture.path);
}

static void visitShader(SceneNodeVisitContext& context, const ShaderInfoRef& shader)
{
	if(shader.nonNull())
		shader->visit(context);
}

static void countShaderTextureUses(TextureUseMap& uses, const ShaderInfoRef& shader)
{
	if(shader.nonNull())
		shader->countTextureUses(uses);
}

// Keeps null as null. Sharing the shader instead would let a change made through a clone reach the
// original parameter.
static ShaderInfoRef deepCopy(const ShaderInfoRef& shader)
{
	return shader.nonNull() ? shader->deepCopy() : ShaderInfoRef();
}

//----------------------------------------------------------------------------------------
// Spectral inputs
//----------------------------------------------------------------------------------------

ConstantWavelengthDependentParam::ConstantWavelengthDependentParam(const SpectrumRef& spectrum_) : spectrum(spectrum_) {}

void ConstantWavelengthDependentParam::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	writeOpenTag(stream, depth, "constant");
	if(spectrum.nonNull())
		spectrum->writeXML(stream, depth + 1);
	writeCloseTag(stream, depth, "constant");
}

// The spectrum is cloned as well, so editing the copy's spectrum leaves the original unchanged;
// null stays null.
Reference<WavelengthDependentParam> ConstantWavelengthDependentParam::clone() const
{
	return new ConstantWavelengthDependentParam(spectrum.nonNull() ? spectrum->clone() : SpectrumRef());
}


// Stores a copy of the texture, so a path rewritten by visit() changes this parameter and not the
// caller's texture.
TextureWavelengthDependentParam::TextureWavelengthDependentParam(const Texture& texture_) : texture(texture_) {}

TextureWavelengthDependentParam::TextureWavelengthDependentParam(const Texture& texture_, const Reference<RGBSpectrum>& tint_colour_)
:	texture(texture_), tint_colour(tint_colour_)
{}

void TextureWavelengthDependentParam::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	// The pointer is null when there is no tint. This is the one family that passes a tint; the
	// others give nullptr.
	writeTextureParamXML(stream, depth, context, texture, tint_colour.getPointer());
}

void TextureWavelengthDependentParam::visit(SceneNodeVisitContext& context)
{
	visitTexture(context, texture);
}

void TextureWavelengthDependentParam::countTextureUses(TextureUseMap& uses) const
{
	// The three numbers tell uses apart: a scalar input adds (1, 0, 0), this spectral one (0, 1,
	// 0), and bump and normal maps set the last number too.
	uses.addUses(texture.path, 0, 1, 0);
}

Reference<WavelengthDependentParam> TextureWavelengthDependentParam::clone() const
{
	// The texture is copied but the tint object is shared, unlike the spectrum of the constant
	// form. Editing the colour in place shows in both parameters.
	return new TextureWavelengthDependentParam(texture, tint_colour);
}


ShaderWavelengthDependentParam::ShaderWavelengthDependentParam(const ShaderInfoRef& shader_) : shader(shader_) {}

void ShaderWavelengthDependentParam::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	writeShaderParamXML(stream, depth, context, shader);
}

void ShaderWavelengthDependentParam::visit(SceneNodeVisitContext& context)
{
	visitShader(context, shader);
}

void ShaderWavelengthDependentParam::countTextureUses(TextureUseMap& uses) const
{
	countShaderTextureUses(uses, shader);
}

Reference<WavelengthDependentParam> ShaderWavelengthDependentParam::clone() const
{
	return new ShaderWavelengthDependentParam(deepCopy(shader));
}

//----------------------------------------------------------------------------------------
// Scalar inputs
//----------------------------------------------------------------------------------------

ConstantWavelengthIndependentParam::ConstantWavelengthIndependentParam(double value_) : value(value_) {}

void ConstantWavelengthIndependentParam::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	writeDouble(stream, depth, "constant", value);
}

Reference<WavelengthIndependentParam> ConstantWavelengthIndependentParam::clone() const
{
	return new ConstantWavelengthIndependentParam(value);
}


TextureWavelengthIndependentParam::TextureWavelengthIndependentParam(const Texture& texture_) : texture(texture_) {}

void TextureWavelengthIndependentParam::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	writeTextureParamXML(stream, depth, context, texture, nullptr);
}

Reference<WavelengthIndependentParam> TextureWavelengthIndependentParam::clone() const
{
	return new TextureWavelengthIndependentParam(texture);
}

void TextureWavelengthIndependentParam::visit(SceneNodeVisitContext& context)
{
	visitTexture(context, texture);
}

void TextureWavelengthIndependentParam::countTextureUses(TextureUseMap& uses) const
{
	// A file used for both a spectral and a scalar input therefore gets both counts, (0, 1, 0) and
	// (1, 0, 0).
	uses.addUses(texture.path, 1, 0, 0);
}


ShaderWavelengthIndependentParam::ShaderWavelengthIndependentParam(const ShaderInfoRef& shader_) : shader(shader_) {}

void ShaderWavelengthIndependentParam::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	writeShaderParamXML(stream, depth, context, shader);
}

Reference<WavelengthIndependentParam> ShaderWavelengthIndependentParam::clone() const
{
	return new ShaderWavelengthIndependentParam(deepCopy(shader));
}

void ShaderWavelengthIndependentParam::visit(SceneNodeVisitContext& context)
{
	visitShader(context, shader);
}

void ShaderWavelengthIndependentParam::countTextureUses(TextureUseMap& uses) const
{
	// The shader reports its own uses, so scalar and spectral shader inputs are counted alike.
	countShaderTextureUses(uses, shader);
}

//----------------------------------------------------------------------------------------
// Bump and displacement
//----------------------------------------------------------------------------------------

ConstantDisplacementParam::ConstantDisplacementParam(double value_) : value(value_) {}

void ConstantDisplacementParam::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	// Unlike the scalar constant, the number gets a line of its own, one level deeper: at depth 2
	// the tags sit at 2 and the number at 3.
	writeOpenTag(stream, depth, "constant");
	writeTabs(stream, depth + 1);
	stream.write(XMLWriteUtils::numberText(value, "constant"));
	stream.write('\n');
	writeCloseTag(stream, depth, "constant");
}

Reference<DisplacementParam> ConstantDisplacementParam::clone() const
{
	return new ConstantDisplacementParam(value);
}


TextureDisplacementParam::TextureDisplacementParam(const Texture& texture_) : texture(texture_) {}

void TextureDisplacementParam::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	writeTextureParamXML(stream, depth, context, texture, nullptr);
}

void TextureDisplacementParam::visit(SceneNodeVisitContext& context)
{
	visitTexture(context, texture);
}

Reference<DisplacementParam> TextureDisplacementParam::clone() const
{
	return new TextureDisplacementParam(texture);
}

void TextureDisplacementParam::countTextureUses(TextureUseMap& uses, bool bump) const
{
	// The same class serves bump and displacement, so the caller has to state the role: bump adds
	// (1, 0, 1), displacement (1, 0, 0).
	uses.addUses(texture.path, 1, 0, bump ? 1 : 0);
}


ShaderDisplacementParam::ShaderDisplacementParam(const ShaderInfoRef& shader_) : shader(shader_) {}

void ShaderDisplacementParam::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	writeShaderParamXML(stream, depth, context, shader);
}

void ShaderDisplacementParam::visit(SceneNodeVisitContext& context)
{
	visitShader(context, shader);
}

Reference<DisplacementParam> ShaderDisplacementParam::clone() const
{
	return new ShaderDisplacementParam(deepCopy(shader));
}

void ShaderDisplacementParam::countTextureUses(TextureUseMap& uses, bool bump) const
{
	// The bump flag has no effect here: textures inside a shader are counted the same in either
	// role.
	countShaderTextureUses(uses, shader);
}

//----------------------------------------------------------------------------------------
// Normal maps
//----------------------------------------------------------------------------------------

ShaderVec3Param::ShaderVec3Param(const ShaderInfoRef& shader_) : shader(shader_) {}

void ShaderVec3Param::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	writeShaderParamXML(stream, depth, context, shader);
}

void ShaderVec3Param::visit(SceneNodeVisitContext& context)
{
	visitShader(context, shader);
}

Reference<Vec3Param> ShaderVec3Param::clone() const
{
	return new ShaderVec3Param(deepCopy(shader));
}

void ShaderVec3Param::countTextureUses(TextureUseMap& uses) const
{
	countShaderTextureUses(uses, shader);
}


TextureVec3Param::TextureVec3Param(const Texture& texture_) : texture(texture_) {}

void TextureVec3Param::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	writeTextureParamXML(stream, depth, context, texture, nullptr);
}

void TextureVec3Param::visit(SceneNodeVisitContext& context)
{
	visitTexture(context, texture);
}

Reference<Vec3Param> TextureVec3Param::clone() const
{
	return new TextureVec3Param(texture);
}

void TextureVec3Param::countTextureUses(TextureUseMap& uses) const
{
	// Not scalar like a bump map, but marked in the last number in the same way.
	uses.addUses(texture.path, 0, 1, 1);
}

} // namespace Veltra

//----------------------------------------------------------------------------------------
// Parameter element writers
//----------------------------------------------------------------------------------------

namespace XMLWriteUtils
{

// Steps shared by the writers: the version-3 texture sibling, then the named element.
template <class ParamT>
static void writeParamElement(Veltra::OStream& stream, uint32_t depth, XMLWriteContext& context, const char* name, const ParamT* param, const Veltra::Texture* texture)
{
	// A null parameter leaves no element at all. Returning before the texture is written also
	// leaves the index counter as it was.
	if(!param)
		return;
	// Has to stay paired with the value written below, which uses up one index for this texture.
	// From a counter of 0, two textured inputs give texture, element with 0, texture, element with
	// 1.
	if(context.target_version == 3 && texture)
		texture->writeXML(stream, depth + 1, context, nullptr);
	writeOpenTag(stream, depth + 1, name);
	// The depth passed in is the parent's. For a parent at 1, the named element sits at 2, its
	// value at 3 and a version-3 texture_index at 4.
	param->writeXML(stream, depth + 2, context);
	writeCloseTag(stream, depth + 1, name);
}

void writeParam(Veltra::OStream& stream, uint32_t depth, XMLWriteContext& context, const char* name, const Veltra::WavelengthDependentParam* param)
{
	// The null test comes first because param may be null. static_cast checks nothing at run time,
	// so the type tag alone decides that the cast is valid.
	const Veltra::Texture* texture = (param && param->getType() == Veltra::TextureParamType) ?
		&static_cast<const Veltra::TextureWavelengthDependentParam*>(param)->texture : nullptr;
	writeParamElement(stream, depth, context, name, param, texture);
}

void writeParam(Veltra::OStream& stream, uint32_t depth, XMLWriteContext& context, const char* name, const Veltra::WavelengthIndependentParam* param)
{
	// Repeated per family because each has its own texture class and needs its own cast. Constant
	// and shader forms give null, so no sibling is written for them.
	const Veltra::Texture* texture = (param && param->getType() == Veltra::TextureParamType) ?
		&static_cast<const Veltra::TextureWavelengthIndependentParam*>(param)->texture : nullptr;
	writeParamElement(stream, depth, context, name, param, texture);
}

void writeParam(Veltra::OStream& stream, uint32_t depth, XMLWriteContext& context, const char* name, const Veltra::DisplacementParam* param)
{
	// The pointer aims at the texture inside param, so it is valid only as long as param lives,
	// which covers the call below.
	const Veltra::Texture* texture = (param && param->getType() == Veltra::TextureParamType) ?
		&static_cast<const Veltra::TextureDisplacementParam*>(param)->texture : nullptr;
	writeParamElement(stream, depth, context, name, param, texture);
}

void writeNormalMapParam(Veltra::OStream& stream, uint32_t depth, XMLWriteContext& context, const Veltra::Vec3Param* param)
{
	// Vec3Param has its own type tags, so the shared TextureParamType does not apply here.
	const Veltra::Texture* texture = (param && param->getType() == Veltra::Vec3Param::TextureVec3ParamType) ?
		&static_cast<const Veltra::TextureVec3Param*>(param)->texture : nullptr;
	writeParamElement(stream, depth, context, "normal_map", param, texture);
}

} // namespace XMLWriteUtils
