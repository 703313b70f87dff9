/*
 * Copies, writes, walks and hashes the description of one shader: its parameters, include files,
 * textures and code text. Copying and writing hand each parameter and texture to its own clone,
 * copyTo or writeXML. Visiting touches only the include and texture paths, either gathering them
 * or replacing them in place. Hashing puts counts, lengths and type numbers around the bytes that
 * the elements feed in themselves, and a null parameter is allowed in all of these steps.
 */
#include "sdk/ShaderInfo.h"

#include "sdk/HashAppend.h"
#include "sdk/OStream.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/XMLWriteUtils.h"

using namespace XMLWriteUtils;

namespace Veltra
{

ShaderInfo::ShaderInfo(const Vector<ShaderParamRef>& params_, const Vector<String>& includes_, const Vector<Texture>& textures_, const String& shader_)
:	includes(includes_),
	shader(shader_)
{
	params.reserve(params_.size());
	// A null slot stays null instead of being dropped, so every parameter keeps its index in the
	// copy.
	for(size_t i = 0; i < params_.size(); ++i)
		params.push_back(params_[i].nonNull() ? params_[i]->clone() : ShaderParamRef());

	// The slots must exist before the loop, because copyTo fills an element that is already there.
	textures.resize(textures_.size());
	for(size_t i = 0; i < textures_.size(); ++i)
		textures_[i].copyTo(textures[i]);
}

Reference<ShaderInfo> ShaderInfo::deepCopy() const
{
	// Going through the copying constructor makes this deep; copying the params vector alone would
	// leave both objects holding the same parameters.
	return new ShaderInfo(params, includes, textures, shader);
}

void ShaderInfo::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	// Null parameters leave no trace in the XML, although they do count in the hash.
	for(size_t i = 0; i < params.size(); ++i)
		if(params[i].nonNull())
			params[i]->writeXML(stream, depth);
	for(size_t i = 0; i < includes.size(); ++i)
		writeCDATAString(stream, depth, "include", includes[i]);
	for(size_t i = 0; i < textures.size(); ++i)
		textures[i].writeXML(stream, depth, context, nullptr);

	writeTabs(stream, depth);
	// The numbers are the literals' character counts, 8 for the opening tag and 10 for the closing
	// tag with its newline. Change a literal and its number together.
	stream.write("<shader>", 8);
	stream.write(makeCDATASection(shader));
	stream.write("</shader>\n", 10);
}

// A context of another kind leaves both the object and the context untouched.
void ShaderInfo::visit(SceneNodeVisitContext& context)
{
	if(context.kind == SceneNodeVisitContext::Kind_CollectPaths)
	{
		// Paths are added as they stand, so one used twice is listed twice.
		for(size_t i = 0; i < includes.size(); ++i)
			context.dependency_paths.push_back(includes[i]);
		for(size_t i = 0; i < textures.size(); ++i)
			context.dependency_paths.push_back(textures[i].path);
	}
	else if(context.kind == SceneNodeVisitContext::Kind_RewritePaths)
	{
		// Paths take part in the hash, so a hash taken before a rewrite no longer fits once a path
		// has changed.
		for(size_t i = 0; i < includes.size(); ++i)
			includes[i] = PathMapping::getNewPath(context.path_mapping, includes[i]);
		for(size_t i = 0; i < textures.size(); ++i)
			textures[i].path = PathMapping::getNewPath(context.path_mapping, textures[i].path);
	}
}

// Lengths of a parameter's texts, so neighbouring texts cannot trade bytes.
static void appendParamTextLengths(XXH64_state_t* state, const ShaderParam& param)
{
	// These stay null for a type the switch does not know, and both lengths are then hashed as 0.
	const String* name = nullptr;
	const String* description = nullptr;
	switch(param.getType())
	{
	// The casts rely on getType returning a different number for each class.
	case ShaderParam::RealShaderParamType:
		name = &static_cast<const RealShaderParam&>(param).name;
		description = &static_cast<const RealShaderParam&>(param).description;
		break;
	case ShaderParam::IntShaderParamType:
		name = &static_cast<const IntShaderParam&>(param).name;
		description = &static_cast<const IntShaderParam&>(param).description;
		break;
	case ShaderParam::Colour3ShaderParamType:
		name = &static_cast<const Colour3ShaderParam&>(param).name;
		description = &static_cast<const Colour3ShaderParam&>(param).description;
		break;
	}
	// Name "ab" with an empty description gives 2 and 0, while "a" with "b" gives 1 and 1, though
	// the text bytes that follow are the same.
	HashAppend::appendUInt64(state, name ? name->size() : 0);
	HashAppend::appendUInt64(state, description ? description->size() : 0);
}

// Returns null for a generator kind that has no rotation. That differs from a pointer to a null
// reference, which means the kind has one but none is set. The pointer leads into gen and must not
// outlive it.
static const RotationRef* sphericalRotation(const TexCoordGenerator& gen)
{
	if(gen.getType() == TexCoordGenerator::SphericalTexCoordGeneratorType)
		return &static_cast<const SphericalTexCoordGenerator&>(gen).rotation;
	if(gen.getType() == TexCoordGenerator::SphericalEnvTexCoordGeneratorType)
		return &static_cast<const SphericalEnvTexCoordGenerator&>(gen).rotation;
	return nullptr;
}

// Besides the defining numbers, the hash takes the kind of every parameter and generator and
// the length of every list and text, so that two different descriptions cannot feed the same
// bytes (the medium hash relies on it to tell media apart).
void ShaderInfo::appendToHash(XXH64_state_t* state) const
{
	HashAppend::appendUInt64(state, params.size());
	for(size_t i = 0; i < params.size(); ++i)
	{
		if(params[i].isNull())
		{
			// Parameter types run from 0 to 2, so -1 cannot be mistaken for one.
			HashAppend::appendInt32(state, -1);
			continue;
		}
		// The type goes first because it settles how the bytes after it are laid out.
		HashAppend::appendInt32(state, params[i]->getType());
		appendParamTextLengths(state, *params[i]);
		params[i]->appendToHash(state);
	}

	HashAppend::appendUInt64(state, includes.size());
	for(size_t i = 0; i < includes.size(); ++i)
		HashAppend::appendSizedBytes(state, includes[i]);

	HashAppend::appendUInt64(state, textures.size());
	for(size_t i = 0; i < textures.size(); ++i)
	{
		// The in-memory image is left out: textures that differ only there hash alike.
		const Texture& tex = textures[i];
		HashAppend::appendSizedBytes(state, tex.path);
		HashAppend::appendDouble(state, tex.a);
		HashAppend::appendDouble(state, tex.b);
		HashAppend::appendDouble(state, tex.c);
		HashAppend::appendInt32(state, tex.uv_set_index);
		HashAppend::appendDouble(state, tex.exponent);
		HashAppend::appendBool(state, tex.has_exponent);
		if(tex.tex_coord_generation.isNull())
			HashAppend::appendInt32(state, -1);
		else
		{
			HashAppend::appendInt32(state, tex.tex_coord_generation->getType());
			if(const RotationRef* rot = sphericalRotation(*tex.tex_coord_generation))
			{
				// The presence flag and the rotation's type come before the generator's own bytes,
				// so a missing rotation and each kind of rotation start differently.
				HashAppend::appendBool(state, rot->nonNull());
				if(rot->nonNull())
					HashAppend::appendInt32(state, (*rot)->getType());
			}
			tex.tex_coord_generation->appendToHash(state);
		}
		HashAppend::appendBool(state, tex.smooth);
	}

	HashAppend::appendSizedBytes(state, shader);
}

void ShaderInfo::countTextureUses(TextureUseMap& uses) const
{
	// Two textures with the same path add two uses.
	for(size_t i = 0; i < textures.size(); ++i)
		uses.addUses(textures[i].path, 0, 1, 0);
}

} // namespace Veltra
