/*
 * Writes each kind of medium coefficient as an XML element and feeds its content to a running
 * hash. The element's name tells the kind, and its parts are written one level deeper. A null
 * spectrum or shader is left out of the XML, while the hash still records that it is absent.
 * Values enter the hash in a fixed order, so reordering the append calls changes the result for
 * the same content.
 */
#include "sdk/VolumeParam.h"

#include "sdk/HashAppend.h"
#include "sdk/OStream.h"
#include "sdk/XMLWriteUtils.h"

using namespace XMLWriteUtils;

namespace Veltra
{

ConstantVolumeParam::ConstantVolumeParam(const SpectrumRef& spectrum_) : spectrum(spectrum_) {}

void ConstantVolumeParam::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	writeOpenTag(stream, depth, "constant");
	if(spectrum.nonNull())
		spectrum->writeXML(stream, depth + 1);
	writeCloseTag(stream, depth, "constant");
}

// A missing spectrum adds the single value -1 and nothing after it.
void ConstantVolumeParam::appendToHash(XXH64_state_t* state) const
{
	// The spectrum's kind goes in too: two kinds can share the same numbers.
	HashAppend::appendInt32(state, spectrum.nonNull() ? spectrum->getType() : -1);
	if(spectrum.nonNull())
		spectrum->appendToHash(state);
}


ShaderVolumeParam::ShaderVolumeParam(const ShaderInfoRef& shader_, bool wavelength_dependent_)
:	shader(shader_), wavelength_dependent(wavelength_dependent_)
{}

void ShaderVolumeParam::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	writeOpenTag(stream, depth, "shader");
	if(shader.nonNull())
		shader->writeXML(stream, depth + 1, context);
	writeBool(stream, depth + 1, "wavelength_dependent", wavelength_dependent);
	writeCloseTag(stream, depth, "shader");
}

void ShaderVolumeParam::appendToHash(XXH64_state_t* state) const
{
	HashAppend::appendBool(state, shader.nonNull());
	if(shader.nonNull())
		shader->appendToHash(state);
	HashAppend::appendBool(state, wavelength_dependent);
}


VoxelVolumeParam::VoxelVolumeParam(const String& voxeldata_path_, bool wavelength_dependent_)
:	voxeldata_path(voxeldata_path_), wavelength_dependent(wavelength_dependent_)
{}

void VoxelVolumeParam::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) const
{
	writeOpenTag(stream, depth, "voxel");
	writeCDATAString(stream, depth + 1, "voxeldata_path", voxeldata_path);
	writeBool(stream, depth + 1, "wavelength_dependent", wavelength_dependent);
	writeCloseTag(stream, depth, "voxel");
}

void VoxelVolumeParam::appendToHash(XXH64_state_t* state) const
{
	// What is hashed is the path's text, not the contents of the file it names, so editing that
	// file in place leaves the hash as it was.
	HashAppend::appendSizedBytes(state, voxeldata_path);
	HashAppend::appendBool(state, wavelength_dependent);
}

} // namespace Veltra
