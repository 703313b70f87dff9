#pragma once

// The vocabulary of the plug-in's material: the parameter ids of its texturable channels (one id
// record per channel), the channel table with each channel's enable toggle and description
// group, the material types, and the colour normalisation used when RGB values are imported.
// The material keeps every setting in its host container under these ids; the import, the baking
// and the scene export all read them from here.

#include "exporters/cveltra/fakehost/Host.h"

#include <cstdint>
#include <vector>

// The ids every channel has: its shader slot, the image-texture settings (exponent, a, b, c,
// smooth), the use-exponent switch and the channel's base id. Vector channels use only these.
struct ChannelTextureIds
{
	int32_t shaderLinkId = 0;
	int32_t texExponentId = 0;
	int32_t texAId = 0;
	int32_t texBId = 0;
	int32_t texCId = 0;
	int32_t texSmoothId = 0;
	int32_t texExponentEnableId = 0;
	int32_t baseId = 0;

	// The standard texture ids of base b: b+16 to b+20, b+22, b+26, and b.
	void setTextureBase(int32_t b);
	bool operator==(const ChannelTextureIds& other) const = default;
};

// A spectral channel: the texture ids, then the ids of each spectrum kind's constant values.
struct ChannelParamIds : ChannelTextureIds
{
	int32_t spectrumKindId = 0;
	int32_t rgbGroupId = 0;
	int32_t rgbColourId = 0;
	int32_t rgbGainId = 0;
	int32_t rgbGammaId = 0;
	int32_t blackbodyGroupId = 0;
	int32_t blackbodyTemperatureId = 0;
	int32_t blackbodyGainId = 0;
	int32_t peakGroupId = 0;
	int32_t peakMinId = 0;
	int32_t peakWidthId = 0;
	int32_t peakValueId = 0;
	int32_t peakBaseValueId = 0;
	int32_t uniformGroupId = 0;
	int32_t uniformValueId = 0;
	int32_t tabulatedGroupId = 0;
	int32_t tabulatedStartId = 0;
	int32_t tabulatedEndId = 0;
	int32_t tabulatedValuesId = 0;
	bool hasShaderSlot = false; // textures and shaders go into this channel

	// The base-emission channel (26000): its texture ids by the rule, its constant values under
	// fixed ids of their own, and no shader slot.
	ChannelParamIds();
	// Every id by the standard rule of base b, with a shader slot.
	void setBase(int32_t b);

	bool operator==(const ChannelParamIds& other) const = default;

	// The id of the tabulated group of base b: groups store no value, so it only has to be free;
	// b+27 is used by no rule.
	static int32_t tabulatedGroupFor(int32_t b) { return b + 27; }
};

// A scalar, displacement or vector channel: the texture ids and the id of the constant value.
struct ScalarChannelParamIds : ChannelTextureIds
{
	int32_t valueId = 0;
	bool hasConstant = false; // read by displacement channels only

	// Every id by the standard rule of base b (the value at b+21), hasConstant false.
	void setBase(int32_t b);
	bool operator==(const ScalarChannelParamIds& other) const = default;
};

// Material types: the values of the type choice.
enum MaterialType : int32_t
{
	MATERIAL_DIFFUSE = 6025,
	MATERIAL_OREN_NAYAR = 6026,
	MATERIAL_PHONG = 6027,
	MATERIAL_DIFFUSE_TRANSMITTER = 6028,
	MATERIAL_SPECULAR = 6029,
	MATERIAL_BLEND = 6030,
	MATERIAL_GLOSSY_TRANSPARENT = 6031,
	MATERIAL_NULL = 6262,
	MATERIAL_COATING = 6300,
	MATERIAL_DOUBLE_SIDED_THIN = 6301,
	MATERIAL_EXTERNAL = 6337,
	MATERIAL_FAST_SSS = 6342
};

// Values of a spectrum-kind choice.
enum SpectrumKind : int32_t
{
	SPECTRUM_RGB = 6104,
	SPECTRUM_BLACKBODY = 6105,
	SPECTRUM_PEAK = 6106,
	SPECTRUM_UNIFORM = 6107,
	SPECTRUM_TABULATED = 6108
};

// Material parameters the channel logic reads.
enum MaterialParamId : int32_t
{
	MATERIAL_PREVIEW_ID = 6000,
	MATERIAL_TYPE_ID = 6024,
	MATERIAL_USE_ROUGHNESS_ID = 6345, // roughness instead of the legacy exponent
	// Toggles that switch whole pages rather than channels.
	PHONG_PAGE_TOGGLE = 6004,
	MEDIUM_PAGE_TOGGLE = 6010,
	SPECULAR_PAGE_TOGGLE = 6011,
	COATING_PAGE_TOGGLE = 6303,
	DOUBLE_SIDED_PAGE_TOGGLE = 6313,
	EXTERNAL_PAGE_TOGGLE = 6338
};

// Channel bases.
enum MaterialChannelBase : int32_t
{
	CHANNEL_COATING_ABSORPTION = 10000,
	CHANNEL_COATING_THICKNESS = 11000, // micrometres
	CHANNEL_ROUGHNESS = 12000,
	CHANNEL_FRESNEL_SCALE = 13000,
	CHANNEL_BACK_FRESNEL_SCALE = 14000,
	CHANNEL_BACK_ROUGHNESS = 15000,
	CHANNEL_TRANSMITTANCE = 16000,
	CHANNEL_R_F = 17000,
	CHANNEL_ALBEDO = 18000,
	CHANNEL_ABSORPTION_LAYER = 19000,
	CHANNEL_SIGMA = 20000,
	CHANNEL_EXPONENT = 21000,
	CHANNEL_BUMP = 22000,
	CHANNEL_DISPLACEMENT = 23000,
	CHANNEL_NORMAL_MAP = 24000,
	CHANNEL_BLEND = 25000,
	CHANNEL_BASE_EMISSION = 26000,
	CHANNEL_EMISSION = 27000
};

enum class ChannelKind
{
	Spectral,
	Scalar,
	Displacement,
	Vector
};

// One row of the channel table: the channel's base, kind, enable toggle and the description
// group that holds its elements.
struct MaterialChannel
{
	int32_t base;
	ChannelKind kind;
	int32_t toggleId;
	int32_t groupId;
};

// Every channel, by base.
const std::vector<MaterialChannel>& materialChannels();
// The channel of that base, or null.
const MaterialChannel* findMaterialChannel(int32_t base);

// The id record of a spectral channel, and of a scalar, displacement or vector channel (a vector
// channel reads only the texture ids). Throws std::out_of_range for a base that is
// not such a channel.
ChannelParamIds spectralChannelIds(int32_t base);
ScalarChannelParamIds scalarChannelIds(int32_t base);

// The colour scaled so that no component exceeds 1: unchanged with scale 1 when none does;
// otherwise divided by its largest component (the earlier component wins a tie), which becomes
// exactly 1 and is returned in scale.
fakehost::Vector normaliseColour(const fakehost::Vector& colour, double& scale);
