#pragma once

// The values of a UI node's channels. Each record keeps every alternative the user may switch
// between (constant, texture, shader; every spectrum kind) side by side, so switching back and
// forth loses nothing. Every conversion to or from the scene description clones: a record and
// a scene-description object never share a mutable object.

#include "qt/nodemodel/UINode.h"
#include "qt/controls/UIRotation.h"
#include "qt/controls/UISpectrum.h"
#include "sdk/MaterialParams.h"
#include "sdk/Rotation.h"
#include "sdk/ShaderInfo.h"
#include "sdk/Spectrum.h"
#include "sdk/TexCoordGenerator.h"
#include "sdk/Texture.h"
#include "sdk/VolumeParam.h"
#include "core/RefCounted.h"
#include "core/Reference.h"

#include <cstdint>
#include <string>
#include <vector>

class UIShader : public RefCounted
{
public:
	UIShader();

	void setFromSDK(const Veltra::ShaderInfo* shader);
	Veltra::ShaderInfoRef toSDK() const;

	std::vector<Veltra::ShaderParamRef> params;
	std::vector<std::string> includes;
	std::vector<Veltra::Texture> textures;
	std::string code;
	// Kept here for the editor; it travels in the volume parameter, not in the shader.
	bool wavelengthDependent;
	bool wavelengthDependentAllowed;
};
typedef Reference<UIShader> UIShaderRef;


class UITexCoordGenerator : public RefCounted
{
public:
	UITexCoordGenerator();

	// Throws Veltra::Exception for an unknown kind.
	Veltra::TexCoordGeneratorRef toSDK() const;

	int kind; // 0 UV, 1 spherical, 2 spherical environment
	Reference<Veltra::UVTexCoordGenerator> uvGenerator;
	UIRotationRef sphericalRotation;
	UIRotationRef sphericalEnvRotation;
};
typedef Reference<UITexCoordGenerator> UITexCoordGeneratorRef;


class UITexture : public RefCounted
{
public:
	UITexture();

	// The texture's in-memory image is not taken.
	void setFromSDK(const Veltra::Texture& texture);
	Veltra::Texture toSDK() const;

	std::string path; // empty: no texture
	double a, b, c; // t -> a t^2 + b t + c
	uint32_t uvSetIndex;
	double exponent;
	bool exponentSet; // only an explicit exponent is written
	UITexCoordGeneratorRef texCoordGenerator;
	bool smooth;
};
typedef Reference<UITexture> UITextureRef;


// A spectral channel (colour, emission, ...).
class UIWavelengthDependentParam : public RefCounted
{
public:
	explicit UIWavelengthDependentParam(UIChannelType channelType);

	void setFromSDK(const Veltra::WavelengthDependentParam* param);
	// Throws Veltra::Exception for an unknown kind. A texture without a path builds the constant.
	Veltra::WavelengthDependentParamRef toSDK() const;

	int kind; // 0 constant, 1 shader, 2 texture
	UISpectrumRef spectrum;
	UIShaderRef shader;
	UITextureRef texture;
	// The tint of a loaded texture, which no editor shows; kept so an edit does not drop it.
	Reference<Veltra::RGBSpectrum> textureTint;
	TextureShaderMode textureShaderMode;
	bool enabled;
	bool required;
	bool variantAllowed;
	UIChannelType channelType;
};
typedef Reference<UIWavelengthDependentParam> UIWavelengthDependentParamRef;


// A scalar channel (roughness, Fresnel scale, ...).
class UIWavelengthIndependentParam : public RefCounted
{
public:
	explicit UIWavelengthIndependentParam(UIChannelType channelType);

	void setFromSDK(const Veltra::WavelengthIndependentParam* param);
	// Reads a Phong exponent as roughness.
	void setFromSDKExponent(const Veltra::WavelengthIndependentParam* param);
	Veltra::WavelengthIndependentParamRef toSDK() const;

	int kind; // 0 constant, 1 shader, 2 texture
	Reference<Veltra::ConstantWavelengthIndependentParam> constant;
	UIShaderRef shader;
	UITextureRef texture;
	TextureShaderMode textureShaderMode;
	bool enabled;
	bool required;
	UIChannelType channelType;
};
typedef Reference<UIWavelengthIndependentParam> UIWavelengthIndependentParamRef;


// Bump, displacement and blend-like channels.
class UIDisplacementParam : public RefCounted
{
public:
	explicit UIDisplacementParam(UIChannelType channelType);

	void setFromSDK(const Veltra::DisplacementParam* param);
	Veltra::DisplacementParamRef toSDK() const;

	int kind; // 0 constant, 1 shader, 2 texture
	Reference<Veltra::ConstantDisplacementParam> constant;
	UIShaderRef shader;
	UITextureRef texture;
	TextureShaderMode textureShaderMode;
	bool enabled;
	bool required;
	bool variantAllowed; // here: a constant value exists (the Bump channel has none)
	UIChannelType channelType;
};
typedef Reference<UIDisplacementParam> UIDisplacementParamRef;


// The normal map.
class UIVec3Param : public RefCounted
{
public:
	UIVec3Param();

	void setFromSDK(const Veltra::Vec3Param* param);
	// Null for "none" and for a texture without a path.
	Veltra::Vec3ParamRef toSDK() const;

	int kind; // 0 shader, 1 texture, 2 none
	UIShaderRef shader;
	UITextureRef texture;
	TextureShaderMode textureShaderMode;
	bool enabled;
	bool required;
	UIChannelType channelType;
};
typedef Reference<UIVec3Param> UIVec3ParamRef;


// A medium coefficient.
class UIVolumeParam : public RefCounted
{
public:
	explicit UIVolumeParam(UIChannelType channelType);

	// Leaves `enabled` alone.
	void setFromSDK(const Veltra::VolumeParam* param);
	// Kind 2 builds a clone of the loaded voxel parameter; without one, and for unknown kinds,
	// throws Veltra::Exception.
	Veltra::VolumeParamRef toSDK() const;

	int kind; // 0 constant, 1 shader, 2 voxel (loaded only)
	UISpectrumRef spectrum;
	UIShaderRef shader;
	// The loaded voxel parameter, which no editor shows; null unless one was read.
	Reference<Veltra::VoxelVolumeParam> voxel;
	TextureShaderMode textureShaderMode;
	bool enabled;
	bool required;
	UIChannelType channelType;
};
typedef Reference<UIVolumeParam> UIVolumeParamRef;
