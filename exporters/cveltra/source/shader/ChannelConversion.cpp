/*
 * Turns the channels of a material's data container into renderer parameters. Each converter
 * checks its inputs, resolves the channel's shader link and then picks a form: a VSL node becomes
 * a shader parameter, another shader becomes a texture through makeChannelTexture, and without a
 * shader some kinds fall back to a constant. An empty reference means the channel contributes no
 * parameter. The converters differ in whether they honour the channel's toggle and the force
 * argument.
 */
#include "exporters/cveltra/source/shader/ChannelConversion.h"

#include "exporters/cveltra/fakehost/HostFiles.h"
#include "exporters/cveltra/fakehost/ShaderData.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "exporters/cveltra/source/SceneExport/ExportTextures.h"
#include "exporters/cveltra/source/shader/CustomVeltraMaterial.h"
#include "exporters/cveltra/source/shader/ShaderBaking.h"
#include "exporters/cveltra/source/shader/VSLshaders.h"
#include "exporters/cveltra/source/shader/vslshader.h"
#include "core/FileUtils.h"

namespace
{

// Resolves a shader link to a shader of the document. A missing entry, another value type or a
// marker of 0 gives null before any search, and callers treat null as a channel without a shader.
fakehost::Shader* linkedShader(const fakehost::Container& data, int32_t id, const fakehost::Document& document)
{
	const fakehost::Value* v = data.find(id);
	const fakehost::Link* link = v ? std::get_if<fakehost::Link>(v) : nullptr;
	if(!link || link->marker == 0)
		return nullptr;
	return fakehost::findShader(document, *link, fakehost::BASE_TYPE_SHADER);
}

// Reads a vector entry, giving (0, 0, 0) when it is missing or holds another type.
fakehost::Vector vectorAt(const fakehost::Container& data, int32_t id)
{
	const fakehost::Value* v = data.find(id);
	const fakehost::Vector* vector = v ? std::get_if<fakehost::Vector>(v) : nullptr;
	return vector ? *vector : fakehost::Vector{ 0, 0, 0 };
}

// The channel's constant spectrum of the kind its choice names (RGB for any other value).
Veltra::SpectrumRef channelSpectrum(const ChannelParamIds& ids, const fakehost::Container& data)
{
	switch(data.getInt(ids.spectrumKindId))
	{
	case SPECTRUM_BLACKBODY:
		return makeBlackBodySpectrum(data.getReal(ids.blackbodyTemperatureId), data.getReal(ids.blackbodyGainId));
	case SPECTRUM_PEAK:
		return makePeakSpectrum(data.getReal(ids.peakMinId), data.getReal(ids.peakWidthId), data.getReal(ids.peakBaseValueId),
			data.getReal(ids.peakValueId));
	case SPECTRUM_UNIFORM:
		return makeUniformSpectrum(data.getReal(ids.uniformValueId));
	case SPECTRUM_TABULATED:
		// The samples are stored as text, so the range and the string go together to
		// spectrumFromText.
		return spectrumFromText(data.getReal(ids.tabulatedStartId), data.getReal(ids.tabulatedEndId), data.getString(ids.tabulatedValuesId));
	default:
		return makeRGBSpectrum(vectorAt(data, ids.rgbColourId), data.getReal(ids.rgbGammaId), data.getReal(ids.rgbGainId));
	}
}

bool enabled(const fakehost::Container& data, int32_t base)
{
	return data.getBool(channelEnableId(base));
}

} // namespace

// Maps a channel's base id to the id of its on/off switch through the material channel table; a
// base that the table does not know gives 0.
int32_t channelEnableId(int32_t base)
{
	const MaterialChannel* channel = findMaterialChannel(base);
	return channel ? channel->toggleId : 0;
}

// Tells the converters whether a shader can be translated to VSL or has to become a texture. A new
// VSL node type must be added to this list, or it will be baked to an image instead. Null counts
// as no VSL node.
bool isVSLShaderNode(const fakehost::Shader* shader)
{
	if(!shader)
		return false;
	for(int32_t id : { VELTRA_VSL_SHADER_ID, VSL_NOISE_SHADER_ID, VSL_BLEND_SHADER_ID, VSL_GRADIENT_SHADER_ID, VSL_NORMAL_SHADER_ID })
		if(shader->type == id)
			return true;
	return false;
}

// Builds the texture for a shader that is not a VSL node. A bitmap shader goes to
// makeBitmapShaderTexture without baking; another shader is rendered to a JPEG in the frame's
// textures directory. The exponent, a, b, c and smoothing settings are applied the same way on
// both routes.
Veltra::Texture CustomVeltraMaterial::makeChannelTexture(const ChannelTextureIds& ids, const std::string& material_name,
	const fakehost::Container& data, ExportFrame& frame, fakehost::Shader* shader) const
{
	const double exponent = data.getReal(ids.texExponentId), a = data.getReal(ids.texAId), b = data.getReal(ids.texBId),
				 c = data.getReal(ids.texCId);
	const bool smooth = data.getBool(ids.texSmoothId), use_exponent = data.getBool(ids.texExponentEnableId);
	if(shader && shader->type == fakehost::SHADER_BITMAP)
		return makeBitmapShaderTexture(frame.document, shader, exponent, a, b, c, smooth, use_exponent, frame, background);

	// Start from the failure file, so that a null shader or a failed bake still yields a texture;
	// the path changes only once bakeShader has succeeded. For base id 7 and a timer value of 1234
	// the baked name ends in _7_1234.jpg.
	std::string path = FAILED_BAKE_FILE;
	if(shader)
	{
		// The timer's value only makes the name unique between bakes of one channel.
		std::string baked = FileUtils::join(frame.texturesDirectory, bakedFileNameStem(material_name) + "_" + std::to_string(ids.baseId) +
			"_" + std::to_string(fakehost::timerMilliseconds()) + ".jpg");
		if(bakeShader(shader, baked, &data, frame))
			path = baked;
	}
	return makeTexture(path, exponent, a, b, c, smooth, use_exponent, frame, background);
}

Veltra::WavelengthDependentParamRef CustomVeltraMaterial::convertSpectralChannel(bool force, const ChannelParamIds& ids,
	const std::string& material_name, const fakehost::Container* data, ExportFrame& frame) const
{
	// Must come first, because the document is dereferenced below when the link is resolved.
	if(!data || !frame.document)
		return Veltra::WavelengthDependentParamRef();
	// With force set, a channel that is switched off is converted all the same.
	if(!enabled(*data, ids.baseId) && !force)
		return Veltra::WavelengthDependentParamRef();
	fakehost::Shader* shader = linkedShader(*data, ids.shaderLinkId, *frame.document);
	// A channel kind without a shader slot ignores a resolved link and uses its constant spectrum.
	if(ids.hasShaderSlot && shader)
	{
		// The head and the channel kind must suit the parameter being built: colour output for
		// spectral and vec3 channels, scalar output for scalar and displacement channels.
		if(isVSLShaderNode(shader))
			return new Veltra::ShaderWavelengthDependentParam(shaderToVSL(shader, frame, VSL_HEAD_SPECTRAL, VSL_CHANNEL_COLOUR));
		return new Veltra::TextureWavelengthDependentParam(makeChannelTexture(ids, material_name, *data, frame, shader));
	}
	return new Veltra::ConstantWavelengthDependentParam(channelSpectrum(ids, *data));
}

// The unnamed force argument has no effect: the channel's toggle is not consulted here, so given
// data and a document there is always a result.
Veltra::WavelengthIndependentParamRef CustomVeltraMaterial::convertScalarChannel(bool, const ScalarChannelParamIds& ids,
	const std::string& material_name, const fakehost::Container* data, ExportFrame& frame) const
{
	if(!data || !frame.document)
		return Veltra::WavelengthIndependentParamRef();
	fakehost::Shader* shader = linkedShader(*data, ids.shaderLinkId, *frame.document);
	if(!shader)
	{
		double value = data->getReal(ids.valueId);
		// A typed thickness of 250 becomes 0.00025. Only the constant is scaled; shader and
		// texture results are passed on without this factor.
		if(ids.baseId == CHANNEL_COATING_THICKNESS)
			value *= 1e-6; // entered in micrometres
		return new Veltra::ConstantWavelengthIndependentParam(value);
	}
	if(isVSLShaderNode(shader))
		return new Veltra::ShaderWavelengthIndependentParam(shaderToVSL(shader, frame, VSL_HEAD_SCALAR, VSL_CHANNEL_SCALAR));
	return new Veltra::TextureWavelengthIndependentParam(makeChannelTexture(ids, material_name, *data, frame, shader));
}

// Order of choice: VSL node, then texture, then constant. A channel that is off and not forced
// gives an empty reference.
Veltra::DisplacementParamRef CustomVeltraMaterial::convertDisplacementChannel(bool force, const ScalarChannelParamIds& ids,
	const std::string& material_name, const fakehost::Container* data, ExportFrame& frame) const
{
	if(!data || !frame.document)
		return Veltra::DisplacementParamRef();
	if(!enabled(*data, ids.baseId) && !force)
		return Veltra::DisplacementParamRef();
	fakehost::Shader* shader = linkedShader(*data, ids.shaderLinkId, *frame.document);
	if(shader && isVSLShaderNode(shader))
		return new Veltra::ShaderDisplacementParam(shaderToVSL(shader, frame, VSL_HEAD_DISPLACEMENT, VSL_CHANNEL_SCALAR));
	if(shader)
		return new Veltra::TextureDisplacementParam(makeChannelTexture(ids, material_name, *data, frame, shader));
	// Only channels described as having a constant may use valueId; the others end with an empty
	// reference when no shader is linked.
	if(ids.hasConstant)
		return new Veltra::ConstantDisplacementParam(data->getReal(ids.valueId));
	return Veltra::DisplacementParamRef();
}

// Unlike the spectral and displacement converters, this one ignores force, so a channel that is
// off stays empty. There is no constant form either: without a linked shader the result is empty.
Veltra::Vec3ParamRef CustomVeltraMaterial::convertVec3Channel(bool, const ScalarChannelParamIds& ids, const std::string& material_name,
	const fakehost::Container* data, ExportFrame& frame) const
{
	if(!data || !frame.document)
		return Veltra::Vec3ParamRef();
	if(!enabled(*data, ids.baseId))
		return Veltra::Vec3ParamRef();
	fakehost::Shader* shader = linkedShader(*data, ids.shaderLinkId, *frame.document);
	if(!shader)
		return Veltra::Vec3ParamRef();
	if(isVSLShaderNode(shader))
		return new Veltra::ShaderVec3Param(shaderToVSL(shader, frame, VSL_HEAD_VEC3, VSL_CHANNEL_COLOUR));
	return new Veltra::TextureVec3Param(makeChannelTexture(ids, material_name, *data, frame, shader));
}
