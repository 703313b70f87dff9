/*
 * Turns the scene description's material inputs (constants, textures and shaders) into the
 * parameter objects the renderer evaluates. Each loader switches on the stored type of its input.
 * The texture cases check the coordinate generator, load the image into a temporary sampler and
 * build the parameter from both, while the shader cases go through buildShaderParam, which gathers
 * textures, parameter definitions and included source before compiling. A null optional input
 * gives a null reference, and the "required" loaders wrap the plain ones to turn that into an
 * error naming the element to add. Problems are reported by exception, mostly as SceneLoaderExcep,
 * and shader texture loading time adds up in shader_texture_time.
 */
#include "render/loader/SceneLoader.h"

#include "render/loader/ShaderParamDefinitions.h"
#include "render/shading/ShaderMatParameters.h"
#include "render/shading/TextureMatParameters.h"
#include "render/spectral/ConstantMatParameters.h"
#include "render/spectral/Spectrum.h"
#include "render/spectral/SpectrumKinds.h"
#include "render/spectral/TexCoordGenerator.h"
#include "render/spectral/TextureSampler.h"
#include "sdk/EmissionScale.h"
#include "sdk/KeyFrame.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/Rotation.h"
#include "sdk/ShaderInfo.h"
#include "sdk/Spectrum.h"
#include "sdk/TexCoordGenerator.h"
#include "sdk/Texture.h"
#include "sdk/VeltraException.h"
#include "core/FileUtils.h"
#include "core/Matrix3f.h"
#include "core/Timer.h"

#include <algorithm>
#include <cmath>

using Veltra::SceneLoaderExcep;

namespace
{

const char* const NULL_GENERATOR_MESSAGE = "Texture tex_coord_generation was null.";
// Shared by makeSphericalGenerator and makeTexCoordGenerator, so a missing rotation reads the same
// whichever path finds it.
const char* const NULL_ENV_ROTATION_MESSAGE = "SphericalEnvTexCoordGenerator world_to_texture_matrix (rotation) was null.";

// The generator description of a texture slot; throws when there is none.
const Veltra::TexCoordGenerator& requireGenerator(const Veltra::Texture& texture)
{
	if(texture.tex_coord_generation.isNull())
		throw SceneLoaderExcep(NULL_GENERATOR_MESSAGE);
	return *texture.tex_coord_generation;
}

// The UV generator of a scalar, displacement, vec3 or exponent texture.
UVTexCoordGenerator requireUVGenerator(const Veltra::Texture& texture, const char* wrong_type_message)
{
	const Veltra::TexCoordGenerator& gen = requireGenerator(texture);
	// The static_cast below is unchecked, so the type has to be tested first. The caller supplies
	// the message because the same test serves several kinds of input.
	if(gen.getType() != Veltra::TexCoordGenerator::UVTexCoordGeneratorType)
		throw SceneLoaderExcep(wrong_type_message);
	const Veltra::UVTexCoordGenerator& uv = static_cast<const Veltra::UVTexCoordGenerator&>(gen);
	return UVTexCoordGenerator(uv.matrix[0], uv.matrix[1], uv.matrix[2], uv.matrix[3], uv.translation[0], uv.translation[1]);
}

// A spherical generator needs a rotation to build its matrix: a description without one is
// refused rather than read through a null reference.
SphericalTexCoordGenerator makeSphericalGenerator(const Veltra::TexCoordGenerator& gen)
{
	// Any type other than the env one is cast to SphericalTexCoordGenerator, so callers must
	// already know that the generator is one of the two spherical kinds. Both branches name a
	// stored member, so the reference binds to the description's own rotation.
	const Veltra::RotationRef& rotation = gen.getType() == Veltra::TexCoordGenerator::SphericalEnvTexCoordGeneratorType
		? static_cast<const Veltra::SphericalEnvTexCoordGenerator&>(gen).rotation
		: static_cast<const Veltra::SphericalTexCoordGenerator&>(gen).rotation;
	if(rotation.isNull())
		throw SceneLoaderExcep(gen.getType() == Veltra::TexCoordGenerator::SphericalEnvTexCoordGeneratorType ? NULL_ENV_ROTATION_MESSAGE
			: "SphericalTexCoordGenerator rotation was null.");
	return SphericalTexCoordGenerator(*rotation);
}

} // namespace


// Builds a heap generator for any of the three supported kinds. The result is never null: an
// unknown type or a missing env rotation throws instead.
Reference<TexCoordGenerator> makeTexCoordGenerator(const Veltra::TexCoordGenerator& gen)
{
	switch(gen.getType())
	{
	case Veltra::TexCoordGenerator::UVTexCoordGeneratorType:
	{
		const Veltra::UVTexCoordGenerator& uv = static_cast<const Veltra::UVTexCoordGenerator&>(gen);
		return new UVTexCoordGenerator(uv.matrix[0], uv.matrix[1], uv.matrix[2], uv.matrix[3], uv.translation[0], uv.translation[1]);
	}
	case Veltra::TexCoordGenerator::SphericalTexCoordGeneratorType:
		// makeSphericalGenerator does the null check on the rotation and returns by value; that
		// value is then moved or copied into the heap object.
		return new SphericalTexCoordGenerator(makeSphericalGenerator(gen));
	case Veltra::TexCoordGenerator::SphericalEnvTexCoordGeneratorType:
	{
		const Veltra::RotationRef& rotation = static_cast<const Veltra::SphericalEnvTexCoordGenerator&>(gen).rotation;
		// This case reads the rotation directly instead of going through makeSphericalGenerator,
		// so it needs its own null check before the matrix is built.
		if(rotation.isNull())
			throw SceneLoaderExcep(NULL_ENV_ROTATION_MESSAGE);
		const Matrix3f m = Veltra::rotationToMatrix(rotation);
		// The nine matrix entries are handed over as a plain array in the same order as in
		// Matrix3f.
		float e[9];
		for(int i = 0; i < 9; ++i)
			e[i] = m.e[i];
		return new SphericalEnvTexCoordGenerator(e);
	}
	default:
		throw SceneLoaderExcep("tex coord generator Error.");
	}
}


// Shifts the description's measure up by one so that 0 is free to stand for "no known measure": 0
// to 3 become 1 to 4, while -1 or 4 becomes 0. The value is copied even when the measure is out of
// range.
RenderEmissionScale convertEmissionScale(const Veltra::EmissionScale& scale)
{
	RenderEmissionScale r;
	r.measure = (scale.measure >= 0 && scale.measure <= 3) ? scale.measure + 1 : 0;
	r.value = scale.value;
	return r;
}


namespace
{

// The VSL source files a shader includes, in order, to be compiled ahead of its code.
std::string shaderIncludeText(const SceneLoadContext& context, const std::string& material_name, const Veltra::ShaderInfo* info)
{
	std::string text;
	// A null info gives empty text, which lets buildShaderParam call this for a shared shader that
	// may not exist.
	if(!info)
		return text;
	for(size_t i = 0; i < info->includes.size(); ++i)
	{
		const std::string path = info->includes[i].str();
		if(path.empty())
			continue;
		try
		{
			// With confined path rules the path must pass through resolveScenePath before it is
			// read; otherwise it is used as written.
			const std::string full = context.path_rules.confined ? FileUtils::resolveScenePath(context.path_rules, path) : path;
			// The newlines on both sides keep the last line of one file from running into the
			// first line of the next, for example when a file ends in a line comment without a
			// newline.
			text += "\n" + FileUtils::readEntireFile(full) + "\n";
		}
		catch(Veltra::Exception& e)
		{
			// Names the path as the scene wrote it, not the resolved one, so the user can find it
			// in the material.
			throw SceneLoaderExcep("Failed to read the shader include '" + path + "' of material '" + material_name + "': " + e.what());
		}
	}
	return text;
}


// The function a shader of each parameter family must define, as the user writes it.
template <class ParamType> const char* shaderEntryText();
// The primary template has no body, so a new shader parameter family needs its own specialisation
// here before buildShaderParam can be used with it. The text is only shown in error messages and
// does not affect compilation.
template <> const char* shaderEntryText<ShaderSpectrumMatParameter>() { return "def eval(vec3 pos) vec3 (or def eval(real wavelen, vec3 pos) real)"; }
template <> const char* shaderEntryText<ShaderScalarMatParameter>() { return "def eval(vec3 pos) real"; }
template <> const char* shaderEntryText<ShaderExponentScalarMatParameter>() { return "def eval(vec3 pos) real"; }
template <> const char* shaderEntryText<ShaderDisplaceMatParameter>() { return "def eval() real, reading the point with posOS() or getTexCoords()"; }
template <> const char* shaderEntryText<ShaderVec3MatParameter>() { return "def eval(vec3 pos) vec3"; }

} // namespace


// Common path for all shader inputs. The shader in own must be non-null, since it is dereferenced
// at once, while shared may be null. Texture and include loading happen before the try block, so
// their failures leave without the signature hint that is added to errors from building the
// parameter.
template <class ParamType>
Reference<ParamType> SceneLoader::buildShaderParam(SceneLoadContext& context, const std::string& material_name,
	const Reference<Veltra::ShaderInfo>& own, const Reference<Veltra::ShaderInfo>& shared, const char* input)
{
	std::vector<TextureSampler> samplers;
	loadShaderTextures(context, material_name, own->textures, samplers);
	// Parameter definitions come before the included files, so included code can refer to them.
	// Shared and own text stay separate and are passed as two arguments.
	const std::string shared_text = makeShaderParamDefinitions(shared.getPointer()) + shaderIncludeText(context, material_name, shared.getPointer());
	const std::string own_text = makeShaderParamDefinitions(own.getPointer()) + shaderIncludeText(context, material_name, own.getPointer());
	const std::string shared_code = shared.nonNull() ? shared->shader.str() : std::string();
	try
	{
		// A null code pointer means there is no shared shader, which differs from a shared shader
		// whose code is empty. The pointer refers to a local string, so it is good only during
		// construction.
		return new ParamType(shared.nonNull() ? &shared_code : nullptr, own->shader.str(), context.data_dir, samplers, shared_text, own_text);
	}
	catch(Veltra::VeltraException&)
	{
		throw; // a bad shader parameter name reaches the caller with its bare message
	}
	catch(Veltra::Exception& e)
	{
		// The compiler's text names a signature with its hidden context argument; the user
		// needs the input and the function it takes.
		if(!input)
			throw;
		throw SceneLoaderExcep("the shader of its " + std::string(input) + " input failed: " + e.what() + " (the " + input +
			" input takes " + shaderEntryText<ParamType>() + ")");
	}
}


// Colours are the first channel of a grey map, else the first three; the alpha channel that
// follows (the last of 2 or 4) cuts holes in the surface through an albedo.
void SceneLoader::warnOfNegativeColours(SceneLoadContext& context, const std::string& material_name, const Veltra::Texture& texture,
	const char* input, const TextureSampler& sampler)
{
	// The sampler must already hold a loaded map, because the channel count decides what is
	// checked. Two channels give colour in channel 0 and alpha in channel 1; four give colour in 0
	// to 2 and alpha in 3; with one or three there is no alpha to check.
	const std::string path = texture.path.str();
	const uint64_t channels = sampler.map->channelCount();
	warnOfNegativeTextureValues(context, material_name, path, input, sampler, 0, channels < 3 ? 1 : 3);
	// This is a substring test, so names such as "albedo_param" match too. A null input name skips
	// the alpha check.
	if(input && std::string(input).find("albedo") != std::string::npos && (channels == 2 || channels == 4))
	{
		// The alpha check needs a different exponent, so it is set on a copy and the caller's
		// sampler keeps its own.
		TextureSampler alpha = sampler;
		alpha.exponent = ALPHA_CUTOUT_EXPONENT;
		warnOfNegativeTextureValues(context, material_name, path, (std::string(input) + " alpha").c_str(), alpha, channels - 1, 1);
	}
}


// Loads an optional wavelength dependent input. The input name is used for warnings and error
// text, and it also decides whether a texture's alpha is checked.
Reference<SpectrumMatParameter> SceneLoader::loadSpectrumParam(SceneLoadContext& context, const std::string& material_name,
	const Reference<Veltra::WavelengthDependentParam>& param, const Reference<Veltra::ShaderInfo>& shared_shader_info,
	const char* input)
{
	if(param.isNull())
		return Reference<SpectrumMatParameter>();
	try
	{
		switch(param->getType())
		{
		case Veltra::ConstantParamType:
			return createConstantSpectrumMatParameter(convertSpectrum(*static_cast<const Veltra::ConstantWavelengthDependentParam&>(*param).spectrum));
		case Veltra::ShaderParamType:
			return buildShaderParam<ShaderSpectrumMatParameter>(context, material_name,
				static_cast<const Veltra::ShaderWavelengthDependentParam&>(*param).shader, shared_shader_info, input);
		case Veltra::TextureParamType:
		{
			const Veltra::TextureWavelengthDependentParam& tp = static_cast<const Veltra::TextureWavelengthDependentParam&>(*param);
			// Checked before the image is loaded, so a texture without a generator fails without
			// any file work.
			const Veltra::TexCoordGenerator& gen = requireGenerator(tp.texture);

			// All ones is the tint when the description gives none; otherwise textureTintColour
			// computes it from the rgb values and gamma.
			Colour4f tint(1.f, 1.f, 1.f, 1.f);
			if(tp.tint_colour.nonNull())
				tint = textureTintColour((float)tp.tint_colour->rgb[0], (float)tp.tint_colour->rgb[1], (float)tp.tint_colour->rgb[2],
					(float)tp.tint_colour->gamma);

			const int gen_type = gen.getType();
			if(gen_type == Veltra::TexCoordGenerator::UVTexCoordGeneratorType)
			{
				const UVTexCoordGenerator uv = requireUVGenerator(tp.texture, "internal error a");
				// The sampler is destroyed when this block ends, so the parameter built from it
				// must not keep a reference to it.
				std::unique_ptr<TextureSampler> sampler;
				loadTexture(context, material_name, tp.texture, sampler);
				warnOfNegativeColours(context, material_name, tp.texture, input, *sampler);
				return new TextureSpectrumMatParameter<UVTexCoordGenerator>(uv, *sampler, tint);
			}
			// Both spherical kinds end in the same SphericalTexCoordGenerator parameter here,
			// whereas makeTexCoordGenerator gives the env kind a class of its own.
			if(gen_type == Veltra::TexCoordGenerator::SphericalTexCoordGeneratorType ||
				gen_type == Veltra::TexCoordGenerator::SphericalEnvTexCoordGeneratorType)
			{
				const SphericalTexCoordGenerator spherical = makeSphericalGenerator(gen);
				std::unique_ptr<TextureSampler> sampler;
				loadTexture(context, material_name, tp.texture, sampler);
				warnOfNegativeColours(context, material_name, tp.texture, input, *sampler);
				return new TextureSpectrumMatParameter<SphericalTexCoordGenerator>(spherical, *sampler, tint);
			}
			throw SceneLoaderExcep("internal error a");
		}
		default:
			throw SceneLoaderExcep("Internal Error while loading Spectrum Parameter");
		}
	}
	catch(Veltra::VeltraException&)
	{
		throw; // a bad shader parameter name reaches the caller with its bare message
	}
	catch(Veltra::Exception& e)
	{
		// Changes the exception type but keeps the text, so callers can handle SceneLoaderExcep
		// alone for these failures.
		throw SceneLoaderExcep(e.what());
	}
}


// Loads an optional scalar input. Only the two parameter exception types caught below are
// converted; an exception matching neither passes through unchanged, including the one
// buildShaderParam words for the user.
Reference<ScalarMatParameter> SceneLoader::loadScalarParam(SceneLoadContext& context, const std::string& material_name,
	const Reference<Veltra::WavelengthIndependentParam>& param, const Reference<Veltra::ShaderInfo>& shared_shader_info,
	const char* input)
{
	if(param.isNull())
		return Reference<ScalarMatParameter>();
	try
	{
		switch(param->getType())
		{
		case Veltra::ConstantParamType:
			return new ConstantScalarMatParameter((float)static_cast<const Veltra::ConstantWavelengthIndependentParam&>(*param).value);
		case Veltra::TextureParamType:
		{
			const Veltra::Texture& texture = static_cast<const Veltra::TextureWavelengthIndependentParam&>(*param).texture;
			// The generator is checked before loadTexture, so a wrong coordinate type is reported
			// without reading the image.
			const UVTexCoordGenerator uv = requireUVGenerator(texture, "Invalid tex coord generation type for scalar param");
			std::unique_ptr<TextureSampler> sampler;
			loadTexture(context, material_name, texture, sampler);
			// Only the first channel is checked for negative values, as a scalar input is a single
			// number.
			warnOfNegativeTextureValues(context, material_name, texture.path.str(), input, *sampler, 0, 1);
			return new TextureScalarMatParameter<UVTexCoordGenerator>(uv, *sampler);
		}
		case Veltra::ShaderParamType:
			return buildShaderParam<ShaderScalarMatParameter>(context, material_name,
				static_cast<const Veltra::ShaderWavelengthIndependentParam&>(*param).shader, shared_shader_info, input);
		default:
			throw SceneLoaderExcep("Internal Error while loading Scalar Parameter");
		}
	}
	catch(ScalarMatParameterExcep& e)
	{
		throw SceneLoaderExcep(e.what());
	}
	catch(SpectrumMatParameterExcep& e)
	{
		throw SceneLoaderExcep(e.what());
	}
}


// Follows the same steps as loadScalarParam, but without the check for negative texture values.
Reference<DisplaceMatParameter> SceneLoader::loadDisplacementParam(SceneLoadContext& context, const std::string& material_name,
	const Reference<Veltra::DisplacementParam>& param, const Reference<Veltra::ShaderInfo>& shared_shader_info,
	const char* input)
{
	if(param.isNull())
		return Reference<DisplaceMatParameter>();
	try
	{
		switch(param->getType())
		{
		case Veltra::ConstantParamType:
			return new ConstantDisplaceMatParameter(static_cast<const Veltra::ConstantDisplacementParam&>(*param).value);
		case Veltra::TextureParamType:
		{
			const Veltra::Texture& texture = static_cast<const Veltra::TextureDisplacementParam&>(*param).texture;
			const UVTexCoordGenerator uv = requireUVGenerator(texture, "Invalid tex coord generation type for displacement param");
			std::unique_ptr<TextureSampler> sampler;
			loadTexture(context, material_name, texture, sampler);
			return new TextureDisplaceMatParameter<UVTexCoordGenerator>(uv, *sampler, 0);
		}
		case Veltra::ShaderParamType:
			return buildShaderParam<ShaderDisplaceMatParameter>(context, material_name,
				static_cast<const Veltra::ShaderDisplacementParam&>(*param).shader, shared_shader_info, input);
		default:
			throw SceneLoaderExcep("Internal Error while loading Displacement Parameter");
		}
	}
	catch(DisplaceMatParameterExcep& e)
	{
		throw SceneLoaderExcep(e.what());
	}
}


// Vec3Param has its own type constants, and only texture and shader are accepted; any other type
// throws. A constant vector therefore has no case here.
Reference<Vec3MatParameter> SceneLoader::loadVec3Param(SceneLoadContext& context, const std::string& material_name,
	const Reference<Veltra::Vec3Param>& param, const Reference<Veltra::ShaderInfo>& shared_shader_info,
	const char* input)
{
	if(param.isNull())
		return Reference<Vec3MatParameter>();
	try
	{
		switch(param->getType())
		{
		case Veltra::Vec3Param::TextureVec3ParamType:
		{
			const Veltra::Texture& texture = static_cast<const Veltra::TextureVec3Param&>(*param).texture;
			const UVTexCoordGenerator uv = requireUVGenerator(texture, "Invalid tex coord generation type for vec3 param");
			std::unique_ptr<TextureSampler> sampler;
			loadTexture(context, material_name, texture, sampler);
			return new TextureVec3MatParameter<UVTexCoordGenerator>(uv, *sampler);
		}
		case Veltra::Vec3Param::ShaderVec3ParamType:
			return buildShaderParam<ShaderVec3MatParameter>(context, material_name,
				static_cast<const Veltra::ShaderVec3Param&>(*param).shader, shared_shader_info, input);
		default:
			throw SceneLoaderExcep("Internal Error while loading Vec3 Parameter");
		}
	}
	catch(Veltra::VeltraException&)
	{
		throw;
	}
	catch(Veltra::Exception& e)
	{
		throw SceneLoaderExcep(e.what());
	}
}


// Convenience overload for materials without a shared shader: the null reference becomes empty
// shared text and a null code pointer in buildShaderParam.
Reference<ScalarMatParameter> SceneLoader::loadPhongExponentParam(SceneLoadContext& context, const std::string& material_name,
	const Reference<Veltra::WavelengthIndependentParam>& exponent)
{
	return loadPhongExponentParam(context, material_name, exponent, Reference<Veltra::ShaderInfo>());
}


// Unlike the optional loaders, this one dereferences its input straight away, so callers must pass
// a non-null exponent. It has no try block either, so exceptions leave as they were raised.
Reference<ScalarMatParameter> SceneLoader::loadPhongExponentParam(SceneLoadContext& context, const std::string& material_name,
	const Reference<Veltra::WavelengthIndependentParam>& exponent, const Reference<Veltra::ShaderInfo>& shared_shader_info)
{
	switch(exponent->getType())
	{
	case Veltra::ConstantParamType:
	{
		const float e = (float)static_cast<const Veltra::ConstantWavelengthIndependentParam&>(*exponent).value;
		// Stores the sixth root of 2 / (e + 2) instead of the exponent itself. An exponent of 0
		// gives 1, and 126 gives 2 / 128 = 1/64, whose sixth root is 0.5, so higher exponents give
		// smaller values. Clamping negatives to 0 keeps the divisor at 2 or more; without it, -2
		// would divide by zero.
		return new ConstantScalarMatParameter(std::pow(2.f / (std::max(e, 0.f) + 2.f), 0.16666667f));
	}
	case Veltra::TextureParamType:
	{
		const Veltra::Texture& texture = static_cast<const Veltra::TextureWavelengthIndependentParam&>(*exponent).texture;
		const UVTexCoordGenerator uv = requireUVGenerator(texture, "Invalid tex coord generation type for scalar param");
		std::unique_ptr<TextureSampler> sampler;
		loadTexture(context, material_name, texture, sampler);
		warnOfNegativeTextureValues(context, material_name, texture.path.str(), "exponent", *sampler, 0, 1);
		// The constant case converts its value on the spot, but a texture varies over the surface,
		// so a parameter class separate from the plain scalar one is used.
		return new ExponentTextureScalarMatParameter<UVTexCoordGenerator>(uv, *sampler);
	}
	case Veltra::ShaderParamType:
		return buildShaderParam<ShaderExponentScalarMatParameter>(context, material_name,
			static_cast<const Veltra::ShaderWavelengthIndependentParam&>(*exponent).shader, shared_shader_info, "exponent");
	default:
		throw SceneLoaderExcep("Unhandled exponent param type.");
	}
}


// A required input that the description lacks: the element to add is named after the
// parameter ("back_roughness_param" is the <back_roughness> element).
std::string nonNullMessage(const std::string& param_name, const std::string& material_name)
{
	const std::string suffix = "_param";
	// The name must be longer than the suffix, so a bare "_param" is kept whole instead of giving
	// an empty element name. A name without the suffix, such as "roughness", is also used
	// unchanged.
	const std::string element = param_name.size() > suffix.size() && param_name.compare(param_name.size() - suffix.size(), suffix.size(), suffix) == 0
		? param_name.substr(0, param_name.size() - suffix.size()) : param_name;
	return "Parameter '" + param_name + "' must be non-null: add a <" + element + "> element.  (In material '" + material_name + "')";
}


// Same as loadScalarParam, except that a null result becomes an error. The parameter name serves
// both as the input name in warnings and as the source of the element name in the message.
Reference<ScalarMatParameter> SceneLoader::loadRequiredScalarParam(SceneLoadContext& context, const std::string& material_name,
	const Reference<Veltra::WavelengthIndependentParam>& param, const Reference<Veltra::ShaderInfo>& shared_shader_info,
	const std::string& param_name)
{
	Reference<ScalarMatParameter> p = loadScalarParam(context, material_name, param, shared_shader_info, param_name.c_str());
	if(p.isNull())
		throw SceneLoaderExcep(nonNullMessage(param_name, material_name));
	return p;
}


// Spectrum counterpart of loadRequiredScalarParam. Because param_name is passed on as the input
// name, a name containing "albedo" also turns on the alpha check for textures.
Reference<SpectrumMatParameter> SceneLoader::loadRequiredSpectrumParam(SceneLoadContext& context, const std::string& material_name,
	const Reference<Veltra::WavelengthDependentParam>& param, const Reference<Veltra::ShaderInfo>& shared_shader_info,
	const std::string& param_name)
{
	Reference<SpectrumMatParameter> p = loadSpectrumParam(context, material_name, param, shared_shader_info, param_name.c_str());
	if(p.isNull())
		throw SceneLoaderExcep(nonNullMessage(param_name, material_name));
	return p;
}


// Fills samplers_out so that entry i belongs to textures[i]; keep that order, since the samplers
// carry no name to match them by here. Earlier contents are dropped, and an empty list gives an
// empty result.
void SceneLoader::loadShaderTextures(SceneLoadContext& context, const std::string& material_name, const Veltra::Vector<Veltra::Texture>& textures,
	std::vector<TextureSampler>& samplers_out)
{
	Timer timer;
	samplers_out.clear();
	samplers_out.reserve(textures.size());
	for(size_t i = 0; i < textures.size(); ++i)
	{
		std::unique_ptr<TextureSampler> sampler;
		loadTexture(context, material_name, textures[i], sampler);
		// The sampler is copied into the vector, so the temporary can go at the end of each pass.
		samplers_out.push_back(*sampler);
	}
	// Adds to the running total over all calls. If a texture fails to load, the exception skips
	// this line and the time spent is not counted.
	shader_texture_time += timer.elapsed();
}
