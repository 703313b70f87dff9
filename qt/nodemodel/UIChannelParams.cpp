/*
 * Converts channel values between the scene description and editable records that hold constant,
 * shader and texture alternatives side by side. Reading a parameter sets the record's kind and
 * refills only the alternative of that kind; a null parameter changes nothing. Building goes the
 * other way and chooses by kind, without looking at enabled or textureShaderMode, so the caller
 * decides whether the channel is wanted at all. The channel records lean on the shader, texture,
 * spectrum and rotation records for their parts, and the scalar and displacement records share a
 * pair of templates.
 */
#include "qt/nodemodel/UIChannelParams.h"

#include "core/Exception.h"

#include <algorithm>
#include <cmath>

using namespace Veltra;

namespace
{

// Clones with the concrete type kept (clone() returns the family's base).
template <class T>
Reference<T> cloneOf(const T& x)
{
	// The argument must really be a T, so callers that cast down to it check getType() first. The
	// word template is needed because the type of clone() depends on T.
	return x.clone().template downcast<T>();
}

const char* const default_vec3_shader_code = "def eval(vec3 pos) vec3 :\n\tvec3(0.1)";

// Only the code is set; parameters, includes and textures start empty.
UIShaderRef makeShader(const char* code)
{
	UIShaderRef shader = new UIShader();
	shader->code = code;
	return shader;
}

// A new UITexture read from a scene-description texture.
UITextureRef textureFrom(const Texture& texture)
{
	// Starting from a new record matters because UITexture::setFromSDK leaves the generator alone
	// when the source has none. The channel then points to another UITexture, while a shader is
	// refilled in place.
	UITextureRef t = new UITexture();
	t->setFromSDK(texture);
	return t;
}

} // namespace


//----------------------------------------------------------------------------------------
// Shader
//----------------------------------------------------------------------------------------

UIShader::UIShader() : wavelengthDependent(false), wavelengthDependentAllowed(false) {}


void UIShader::setFromSDK(const ShaderInfo* shader)
{
	if(!shader)
		return;
	// From here on everything is replaced, not merged. The two wavelength flags are left alone;
	// UIVolumeParam sets them itself.
	code = shader->shader.str();

	params.resize(shader->params.size());
	// A null entry stays as a null slot instead of being dropped, so each parameter keeps its
	// index.
	for(size_t i = 0; i < shader->params.size(); ++i)
		params[i] = shader->params[i].nonNull() ? shader->params[i]->clone() : ShaderParamRef();

	includes.clear();
	for(const String& include : shader->includes)
		includes.push_back(include.str());

	textures.clear();
	// Clearing first makes every slot a new Texture, so nothing of an earlier shader's textures is
	// left when copyTo fills them.
	textures.resize(shader->textures.size());
	for(size_t i = 0; i < shader->textures.size(); ++i)
		shader->textures[i].copyTo(textures[i]); // clones the generator
}


ShaderInfoRef UIShader::toSDK() const
{
	Vector<ShaderParamRef> sdk_params;
	for(const ShaderParamRef& p : params)
		sdk_params.push_back(p);
	Vector<String> sdk_includes;
	for(const std::string& include : includes)
		sdk_includes.push_back(String(include));
	Vector<Texture> sdk_textures;
	for(const Texture& t : textures)
		sdk_textures.push_back(t);
	// The constructor clones the parameters and the textures' generators.
	return new ShaderInfo(sdk_params, sdk_includes, sdk_textures, String(code));
}


//----------------------------------------------------------------------------------------
// Rotation and tex-coord generator
//----------------------------------------------------------------------------------------

UITexCoordGenerator::UITexCoordGenerator()
:	kind(TexCoordGenerator::UVTexCoordGeneratorType),
	uvGenerator(new UVTexCoordGenerator()),
	sphericalRotation(new UIRotation()),
	sphericalEnvRotation(new UIRotation())
{}


// Only the generator of the current kind is built. The UV generator is cloned, while the two
// spherical ones are made anew around a converted rotation.
TexCoordGeneratorRef UITexCoordGenerator::toSDK() const
{
	switch(kind)
	{
	case TexCoordGenerator::UVTexCoordGeneratorType: return uvGenerator->clone();
	case TexCoordGenerator::SphericalTexCoordGeneratorType: return new SphericalTexCoordGenerator(sphericalRotation->toSDK());
	case TexCoordGenerator::SphericalEnvTexCoordGeneratorType: return new SphericalEnvTexCoordGenerator(sphericalEnvRotation->toSDK());
	default:
		throw Veltra::Exception("Unknown tex coord generator type.");
	}
}


//----------------------------------------------------------------------------------------
// Texture
//----------------------------------------------------------------------------------------

UITexture::UITexture()
:	a(0), b(1), c(0),
	uvSetIndex(0),
	exponent(2.2),
	exponentSet(false),
	texCoordGenerator(new UITexCoordGenerator()),
	smooth(false)
{}


void UITexture::setFromSDK(const Texture& texture)
{
	a = texture.a;
	b = texture.b;
	c = texture.c;
	// The exponent is taken even when the source does not mark it as set; the flag goes with it,
	// so the pair comes back as it was.
	exponent = texture.exponent;
	exponentSet = texture.has_exponent;
	path = texture.path.str();
	// A negative index wraps, -1 to 4294967295, and the cast in toSDK turns it back on the usual
	// two's complement platforms.
	uvSetIndex = (uint32_t)texture.uv_set_index;
	smooth = texture.smooth;

	const TexCoordGenerator* gen = texture.tex_coord_generation.getPointer();
	// The record keeps the generator it has, which in a new UITexture is UV.
	if(!gen)
		return;
	texCoordGenerator->kind = gen->getType();
	switch(gen->getType())
	{
	case TexCoordGenerator::UVTexCoordGeneratorType:
		// The UV generator is swapped for a clone, whereas the two rotations below are refilled
		// and remain the same objects.
		texCoordGenerator->uvGenerator = cloneOf(static_cast<const UVTexCoordGenerator&>(*gen));
		break;
	case TexCoordGenerator::SphericalTexCoordGeneratorType:
		texCoordGenerator->sphericalRotation->setFromSDK(static_cast<const SphericalTexCoordGenerator&>(*gen).rotation.getPointer());
		break;
	case TexCoordGenerator::SphericalEnvTexCoordGeneratorType:
		texCoordGenerator->sphericalEnvRotation->setFromSDK(static_cast<const SphericalEnvTexCoordGenerator&>(*gen).rotation.getPointer());
		break;
	default:
		break;
	}
}


Texture UITexture::toSDK() const
{
	Texture t;
	t.a = a;
	t.b = b;
	t.c = c;
	t.exponent = exponent;
	t.has_exponent = exponentSet;
	t.path = String(path);
	t.uv_set_index = (int32_t)uvSetIndex;
	t.smooth = smooth;
	// An unknown generator kind throws here, and the exception passes on through the toSDK of the
	// channel that owns the texture.
	t.tex_coord_generation = texCoordGenerator->toSDK();
	return t;
}


//----------------------------------------------------------------------------------------
// Channel records
//----------------------------------------------------------------------------------------

UIWavelengthDependentParam::UIWavelengthDependentParam(UIChannelType channelType_)
:	kind(ConstantParamType),
	spectrum(new UISpectrum()),
	shader(makeShader(default_vec3_shader_code)),
	texture(new UITexture()),
	textureShaderMode(TextureShaderMode_None),
	enabled(false),
	required(false),
	variantAllowed(true),
	channelType(channelType_)
{}


void UIWavelengthDependentParam::setFromSDK(const WavelengthDependentParam* param)
{
	if(!param)
		return;
	// Having a parameter switches the channel on. Nothing here switches it off: a null one has
	// already returned and left enabled as it was.
	enabled = true;
	kind = param->getType();
	switch(kind)
	{
	case ConstantParamType:
		spectrum->setFromSDK(static_cast<const ConstantWavelengthDependentParam&>(*param).spectrum.getPointer());
		break;
	case ShaderParamType:
		shader->setFromSDK(static_cast<const ShaderWavelengthDependentParam&>(*param).shader.getPointer());
		textureShaderMode = TextureShaderMode_Shader;
		break;
	case TextureParamType:
	{
		const TextureWavelengthDependentParam& p = static_cast<const TextureWavelengthDependentParam&>(*param);
		texture = textureFrom(p.texture);
		// A texture without a tint must clear the tint of an earlier read, or toSDK would put the
		// old one on the new texture.
		textureTint = p.tint_colour.nonNull() ? cloneOf(*p.tint_colour) : Reference<RGBSpectrum>();
		textureShaderMode = TextureShaderMode_Texture;
		break;
	}
	// The unknown type stays in kind, so toSDK throws instead of writing some other alternative in
	// its place.
	default:
		break;
	}
}


WavelengthDependentParamRef UIWavelengthDependentParam::toSDK() const
{
	switch(kind)
	{
	case ShaderParamType:
		return new ShaderWavelengthDependentParam(shader->toSDK());
	case TextureParamType:
		// The fall-through does not change the record: kind still says texture, and the texture is
		// built as soon as it has a path.
		if(!texture->path.empty())
			return new TextureWavelengthDependentParam(texture->toSDK(), textureTint.nonNull() ? cloneOf(*textureTint) : Reference<RGBSpectrum>());
		[[fallthrough]];
	case ConstantParamType:
		return new ConstantWavelengthDependentParam(spectrum->toSDK());
	default:
		throw Veltra::Exception("Unknown wavelength dependent parameter type.");
	}
}


// The scalar and displacement records hold the same three alternatives (constant, shader,
// texture) over their own parameter classes; these read and build either.
template <class ConstantT, class ShaderT, class TextureT, class Record, class Param>
void setScalarRecordFromSDK(Record& r, const Param* param)
{
	// Record has to offer enabled, kind, constant, shader, texture and textureShaderMode under
	// these names. The caller names the three parameter classes; Record and Param are deduced.
	if(!param)
		return;
	r.enabled = true;
	r.kind = param->getType();
	switch(r.kind)
	{
	case ConstantParamType:
		// The static_casts in this switch hold because getType() has just named the concrete
		// class.
		r.constant = cloneOf(static_cast<const ConstantT&>(*param));
		break;
	case ShaderParamType:
		r.shader->setFromSDK(static_cast<const ShaderT&>(*param).shader.getPointer());
		r.textureShaderMode = TextureShaderMode_Shader;
		break;
	case TextureParamType:
		r.texture = textureFrom(static_cast<const TextureT&>(*param).texture);
		r.textureShaderMode = TextureShaderMode_Texture;
		break;
	default:
		break;
	}
}

// A texture without a path builds the constant.
template <class ResultRef, class ShaderT, class TextureT, class Record>
ResultRef scalarRecordToSDK(const Record& r, const char* unknown_kind_text)
{
	// ResultRef cannot be deduced from the arguments, so callers name it first; each new object
	// converts to it on return.
	switch(r.kind)
	{
	case ShaderParamType:
		return new ShaderT(r.shader->toSDK());
	case TextureParamType:
		if(!r.texture->path.empty())
			return new TextureT(r.texture->toSDK());
		[[fallthrough]];
	case ConstantParamType:
		// This needs a constant that is not null. Both records' constructors make one, 1.0 for the
		// scalar and 0.0 for displacement, and reading replaces it with a clone.
		return r.constant->clone();
	default:
		throw Veltra::Exception(unknown_kind_text);
	}
}


UIWavelengthIndependentParam::UIWavelengthIndependentParam(UIChannelType channelType_)
:	kind(ConstantParamType),
	constant(new ConstantWavelengthIndependentParam(1.0)),
	shader(makeShader("def eval(vec3 pos) real :\n\t0.1")),
	texture(new UITexture()),
	textureShaderMode(TextureShaderMode_None),
	enabled(false),
	required(false),
	channelType(channelType_)
{}


void UIWavelengthIndependentParam::setFromSDK(const WavelengthIndependentParam* param)
{
	setScalarRecordFromSDK<ConstantWavelengthIndependentParam, ShaderWavelengthIndependentParam, TextureWavelengthIndependentParam>(*this, param);
}


// Differs from setFromSDK in the constant and the texture, which are mapped so that a high
// exponent gives a low roughness. It works one way only: toSDK writes the roughness, so reading
// that result through here would map it a second time.
void UIWavelengthIndependentParam::setFromSDKExponent(const WavelengthIndependentParam* param)
{
	if(!param)
		return;
	enabled = true;
	kind = param->getType();
	switch(kind)
	{
	case ConstantParamType:
	{
		const double e = static_cast<const ConstantWavelengthIndependentParam&>(*param).value;
		// Roughness is the sixth root of 2 / (e + 2). An exponent of 0 gives 1, and 126 gives
		// (1/64)^(1/6) = 0.5. Negative exponents count as 0; otherwise -2 would divide by zero and
		// anything lower would take a root of a negative number.
		constant = new ConstantWavelengthIndependentParam(std::pow(2.0 / (std::max(e, 0.0) + 2.0), 1.0 / 6.0));
		break;
	}
	case ShaderParamType:
		// The exponent code is taken as roughness code as it is.
		shader->setFromSDK(static_cast<const ShaderWavelengthIndependentParam&>(*param).shader.getPointer());
		textureShaderMode = TextureShaderMode_Shader;
		break;
	case TextureParamType:
	{
		// The source stays at hand because the lines below overwrite b and exponent in the new
		// texture, while both choices rest on the source's values.
		const Texture& source = static_cast<const TextureWavelengthIndependentParam&>(*param).texture;
		texture = textureFrom(source);
		// A bright exponent texel is a smooth surface: the mapping is turned round.
		texture->a = 0;
		// Only the sign of the source's slope counts; its a, b and c are otherwise dropped. Zero,
		// negative and NaN slopes come here and get a rising line: texel 0 gives 0.2 and texel 1
		// gives 0.6 + 0.2 = 0.8.
		if(!(source.b > 0))
		{
			texture->b = 0.6;
			texture->c = 0.2;
		}
		else
		{
			// A rising exponent gets a falling roughness: texel 0 gives 0.8 and texel 1 gives -0.6
			// + 0.8 = 0.2.
			texture->b = -0.6;
			texture->c = 0.8;
		}
		// A source exponent of 2.2 becomes about 0.4545. The flag has to be set with it, since the
		// source may have left its own exponent unmarked.
		texture->exponent = 1.0 / source.exponent;
		texture->exponentSet = true;
		textureShaderMode = TextureShaderMode_Texture;
		break;
	}
	default:
		break;
	}
}


WavelengthIndependentParamRef UIWavelengthIndependentParam::toSDK() const
{
	return scalarRecordToSDK<WavelengthIndependentParamRef, ShaderWavelengthIndependentParam, TextureWavelengthIndependentParam>(
		*this, "Unknown wavelength independent parameter type.");
}


UIDisplacementParam::UIDisplacementParam(UIChannelType channelType_)
:	kind(ConstantParamType),
	constant(new ConstantDisplacementParam(0.0)),
	shader(makeShader("def eval() real :\n\t0.1")),
	texture(new UITexture()),
	textureShaderMode(TextureShaderMode_None),
	enabled(false),
	required(false),
	variantAllowed(true),
	channelType(channelType_)
{}


void UIDisplacementParam::setFromSDK(const DisplacementParam* param)
{
	setScalarRecordFromSDK<ConstantDisplacementParam, ShaderDisplacementParam, TextureDisplacementParam>(*this, param);
}


DisplacementParamRef UIDisplacementParam::toSDK() const
{
	return scalarRecordToSDK<DisplacementParamRef, ShaderDisplacementParam, TextureDisplacementParam>(*this, "Unknown displacement parameter type.");
}


UIVec3Param::UIVec3Param()
:	kind(2),
	shader(makeShader("def eval(vec3 pos) vec3 :\n\tvec3(0.0, 0.0, 1.0)")),
	texture(new UITexture()),
	textureShaderMode(TextureShaderMode_None),
	enabled(false),
	required(false),
	channelType(ChannelNormal)
{}


void UIVec3Param::setFromSDK(const Vec3Param* param)
{
	if(!param)
		return;
	enabled = true;
	// The kinds of this record have their own numbers (1 is a texture here but a shader in the
	// scalar records), so the type is mapped by hand. Any other type enables the channel but
	// leaves kind as it was.
	if(param->getType() == Vec3Param::ShaderVec3ParamType)
	{
		kind = 0;
		shader->setFromSDK(static_cast<const ShaderVec3Param&>(*param).shader.getPointer());
		textureShaderMode = TextureShaderMode_Shader;
	}
	else if(param->getType() == Vec3Param::TextureVec3ParamType)
	{
		kind = 1;
		texture = textureFrom(static_cast<const TextureVec3Param&>(*param).texture);
		textureShaderMode = TextureShaderMode_Texture;
	}
}


Vec3ParamRef UIVec3Param::toSDK() const
{
	switch(kind)
	{
	case 0:
		return new ShaderVec3Param(shader->toSDK());
	case 1:
		if(!texture->path.empty())
			return new TextureVec3Param(texture->toSDK());
		// There is no constant to fall back on, so callers must expect a null reference here as
		// well as for kind 2.
		return Vec3ParamRef();
	case 2:
		return Vec3ParamRef();
	default:
		throw Veltra::Exception("Unknown vec3 parameter type.");
	}
}


UIVolumeParam::UIVolumeParam(UIChannelType channelType_)
:	kind(VolumeParam::ConstantVolumeParamType),
	spectrum(new UISpectrum()),
	shader(makeShader(default_vec3_shader_code)),
	textureShaderMode(TextureShaderMode_None),
	enabled(false),
	required(false),
	channelType(channelType_)
{
	// The other channel records' constructors leave this at the false that UIShader starts with.
	shader->wavelengthDependentAllowed = true;
}


void UIVolumeParam::setFromSDK(const VolumeParam* param)
{
	if(!param)
		return;
	kind = param->getType();
	switch(kind)
	{
	case VolumeParam::ConstantVolumeParamType:
		spectrum->setFromSDK(static_cast<const ConstantVolumeParam&>(*param).spectrum.getPointer());
		break;
	case VolumeParam::ShaderVolumeParamType:
	{
		const ShaderVolumeParam& p = static_cast<const ShaderVolumeParam&>(*param);
		shader->setFromSDK(p.shader.getPointer());
		// UIShader::setFromSDK does not touch this flag, so without this line the value of an
		// earlier read would stay.
		shader->wavelengthDependent = p.wavelength_dependent;
		shader->wavelengthDependentAllowed = true;
		textureShaderMode = TextureShaderMode_Shader;
		break;
	}
	case VolumeParam::VoxelVolumeParamType:
	{
		const VoxelVolumeParam& p = static_cast<const VoxelVolumeParam&>(*param);
		// The record gets an object of its own, made from the path and the flag. No shader or
		// texture is involved, so textureShaderMode stays as it was.
		voxel = new VoxelVolumeParam(p.voxeldata_path, p.wavelength_dependent);
		break;
	}
	default:
		break;
	}
}


VolumeParamRef UIVolumeParam::toSDK() const
{
	switch(kind)
	{
	case VolumeParam::ConstantVolumeParamType:
		return new ConstantVolumeParam(spectrum->toSDK());
	case VolumeParam::ShaderVolumeParamType:
		return new ShaderVolumeParam(shader->toSDK(), shader->wavelengthDependent);
	case VolumeParam::VoxelVolumeParamType:
		// No editor shows voxel data: what was loaded is passed on unchanged.
		if(voxel.nonNull())
			return new VoxelVolumeParam(voxel->voxeldata_path, voxel->wavelength_dependent);
		// Setting kind to voxel by hand is not enough: with nothing loaded there is no path to
		// write, and unlike a texture without a path this does not fall back to the constant.
		[[fallthrough]];
	default:
		throw Veltra::Exception("Unknown volume parameter type.");
	}
}
