/*
 * Works out which parameter ids belong to a material channel. Most ids follow from the channel's
 * base by fixed offsets, so a record is first filled by the rule and then the channels whose ids
 * differ have those fields overwritten. The channel table decides which of the two lookups accepts
 * a base, and a base of the wrong kind or in no row makes the lookup throw. Records are returned
 * by value and share no state; only the table is kept for the life of the program. The colour
 * normalisation at the end is independent of the ids.
 */
#include "exporters/cveltra/source/ChannelParamIds.h"

#include <stdexcept>
#include <string>

void ChannelTextureIds::setTextureBase(int32_t b)
{
	// Offset 21 is skipped because a scalar channel keeps its value there, and 23 to 25 because a
	// spectral channel keeps its tabulated values there. For base 12000 the link is 12016, the
	// smooth switch 12022 and the exponent switch 12026.
	shaderLinkId = b + 16;
	texExponentId = b + 17;
	texAId = b + 18;
	texBId = b + 19;
	texCId = b + 20;
	texSmoothId = b + 22;
	texExponentEnableId = b + 26;
	baseId = b;
}

ChannelParamIds::ChannelParamIds()
{
	// Must come first: it fills every field by the rule and sets hasShaderSlot, and the lines
	// below then replace the constant ids and clear the flag. The texture ids stay at 26016 to
	// 26020, 26022 and 26026.
	setBase(CHANNEL_BASE_EMISSION);
	spectrumKindId = 6057;
	rgbGroupId = 6058;
	rgbColourId = 6060;
	rgbGainId = 6089;
	rgbGammaId = 6061;
	blackbodyGroupId = 6059;
	blackbodyTemperatureId = 6062;
	blackbodyGainId = 6063;
	peakGroupId = 6239;
	peakMinId = 6254;
	peakWidthId = 6255;
	peakValueId = 6256;
	peakBaseValueId = 6257;
	uniformGroupId = 6238;
	uniformValueId = 6245;
	tabulatedGroupId = 6240;
	tabulatedStartId = 6241;
	tabulatedEndId = 6242;
	tabulatedValuesId = 6243;
	hasShaderSlot = false;
}

void ChannelParamIds::setBase(int32_t b)
{
	setTextureBase(b);
	spectrumKindId = b + 1;
	rgbGroupId = b + 2;
	rgbColourId = b + 3;
	rgbGainId = b + 4;
	rgbGammaId = b + 5;
	blackbodyGroupId = b + 6;
	blackbodyTemperatureId = b + 7;
	blackbodyGainId = b + 8;
	peakGroupId = b + 9;
	peakMinId = b + 10;
	peakWidthId = b + 11;
	peakValueId = b + 12;
	peakBaseValueId = b + 13;
	uniformGroupId = b + 14;
	uniformValueId = b + 15;
	// Not b + 22, which would follow the pattern but is already the smooth switch.
	tabulatedGroupId = tabulatedGroupFor(b);
	tabulatedStartId = b + 23;
	tabulatedEndId = b + 24;
	tabulatedValuesId = b + 25;
	hasShaderSlot = true;
}

void ScalarChannelParamIds::setBase(int32_t b)
{
	setTextureBase(b);
	valueId = b + 21;
	// Clears the flag, so a channel that has a constant must set it after this call.
	hasConstant = false;
}

const std::vector<MaterialChannel>& materialChannels()
{
	using K = ChannelKind;
	// Built on the first call and never changed, so pointers to its rows stay valid. Toggle and
	// group ids follow no rule: the group comes before the toggle for coating thickness (6309,
	// 6310) but after it for roughness (6312, 6311).
	static const std::vector<MaterialChannel> channels = {
		{ CHANNEL_COATING_ABSORPTION, K::Spectral, 6307, 6308 },
		{ CHANNEL_COATING_THICKNESS, K::Scalar, 6310, 6309 },
		{ CHANNEL_ROUGHNESS, K::Scalar, 6311, 6312 },
		{ CHANNEL_FRESNEL_SCALE, K::Scalar, 6315, 6320 },
		{ CHANNEL_BACK_FRESNEL_SCALE, K::Scalar, 6316, 6321 },
		{ CHANNEL_BACK_ROUGHNESS, K::Scalar, 6317, 6322 },
		{ CHANNEL_TRANSMITTANCE, K::Spectral, 6318, 6323 },
		{ CHANNEL_R_F, K::Scalar, 6319, 6324 },
		{ CHANNEL_ALBEDO, K::Spectral, 6003, 6015 },
		{ CHANNEL_ABSORPTION_LAYER, K::Spectral, 6280, 6279 },
		{ CHANNEL_SIGMA, K::Scalar, 6009, 6021 },
		{ CHANNEL_EXPONENT, K::Scalar, 6008, 6020 },
		{ CHANNEL_BUMP, K::Displacement, 6005, 6017 },
		{ CHANNEL_DISPLACEMENT, K::Displacement, 6006, 6018 },
		{ CHANNEL_NORMAL_MAP, K::Vector, 6292, 6293 },
		{ CHANNEL_BLEND, K::Displacement, 6002, 6013 },
		{ CHANNEL_BASE_EMISSION, K::Spectral, 6347, 6346 },
		{ CHANNEL_EMISSION, K::Spectral, 6007, 6019 },
	};
	return channels;
}

const MaterialChannel* findMaterialChannel(int32_t base)
{
	for(const MaterialChannel& c : materialChannels())
		if(c.base == base)
			return &c;
	return nullptr;
}

namespace
{

// Leaves texSmoothId, texExponentEnableId and baseId as the rule set them; callers replace the
// smooth id themselves where it differs.
void setTexture(ChannelTextureIds& r, int32_t link, int32_t exponent, int32_t a, int32_t b, int32_t c)
{
	r.shaderLinkId = link;
	r.texExponentId = exponent;
	r.texAId = a;
	r.texBId = b;
	r.texCId = c;
}

void setColour(ChannelParamIds& r, int32_t colour, int32_t gain, int32_t gamma)
{
	r.rgbColourId = colour;
	r.rgbGainId = gain;
	r.rgbGammaId = gamma;
}

// Callers rely on this never returning; otherwise they would go on to build a plausible record for
// a base that has no channel.
[[noreturn]] void notAChannel(int32_t base, const char* kind)
{
	throw std::out_of_range("Material channel " + std::to_string(base) + " is not a " + kind + " channel");
}

} // namespace

ChannelParamIds spectralChannelIds(int32_t base)
{
	const MaterialChannel* channel = findMaterialChannel(base);
	if(!channel || channel->kind != ChannelKind::Spectral)
		notAChannel(base, "spectral");
	// The default record already describes this channel; setBase would give it rule-based
	// constants and a shader slot.
	if(base == CHANNEL_BASE_EMISSION)
		return ChannelParamIds();
	ChannelParamIds r;
	r.setBase(base);
	switch(base)
	{
	case CHANNEL_ALBEDO:
		setTexture(r, 6118, 6119, 6120, 6121, 6122);
		setColour(r, 6114, 6081, 6115);
		break;
	case CHANNEL_ABSORPTION_LAYER:
		setTexture(r, 6274, 6275, 6276, 6277, 6278);
		setColour(r, 6271, 6272, 6273);
		break;
	// Only the texture ids differ here; the colour ids stay at 27003 to 27005.
	case CHANNEL_EMISSION:
		setTexture(r, 6064, 6065, 6066, 6067, 6068);
		break;
	default:
		break;
	}
	return r;
}

ScalarChannelParamIds scalarChannelIds(int32_t base)
{
	const MaterialChannel* channel = findMaterialChannel(base);
	if(!channel || channel->kind == ChannelKind::Spectral)
		notAChannel(base, "scalar, displacement or vector");
	ScalarChannelParamIds r;
	r.setBase(base);
	switch(base)
	{
	case CHANNEL_SIGMA:
		setTexture(r, 6205, 6206, 6207, 6208, 6209);
		r.texSmoothId = 6288;
		r.valueId = 6079;
		break;
	case CHANNEL_EXPONENT:
		setTexture(r, 6200, 6201, 6202, 6203, 6204);
		r.texSmoothId = 6289;
		r.valueId = 6040;
		break;
	case CHANNEL_BUMP:
		setTexture(r, 6069, 6070, 6071, 6072, 6073);
		r.texSmoothId = 6287;
		break;
	// The value id stays at 23021 by the rule; only the flag marks it as in use.
	case CHANNEL_DISPLACEMENT:
		setTexture(r, 6074, 6075, 6076, 6077, 6078);
		r.texSmoothId = 6290;
		r.hasConstant = true;
		break;
	case CHANNEL_NORMAL_MAP:
		setTexture(r, 6294, 6295, 6296, 6297, 6298); // a vector channel reads no valueId
		break;
	case CHANNEL_BLEND:
		setTexture(r, 6052, 6053, 6054, 6055, 6056);
		r.texSmoothId = 6291;
		r.valueId = 6260;
		r.hasConstant = true;
		break;
	default:
		break;
	}
	return r;
}

fakehost::Vector normaliseColour(const fakehost::Vector& colour, double& scale)
{
	scale = 1.0;
	// Only values above 1 trigger scaling, so negative components pass through unchanged, and (1,
	// 1, 1) keeps scale 1.
	if(!(colour.x > 1.0 || colour.y > 1.0 || colour.z > 1.0))
		return colour;
	// Strictly greater, so the earlier component keeps a tie.
	double m = colour.x;
	int largest = 0;
	if(colour.y > m)
		m = colour.y, largest = 1;
	if(colour.z > m)
		m = colour.z, largest = 2;
	// For (0.5, 3, 3) y is the largest, giving (0.5 / 3, 1, 1) and scale 3. The assignment that
	// follows pins the largest component to 1 even where the division would not give it, as for an
	// infinite value.
	fakehost::Vector out{ colour.x / m, colour.y / m, colour.z / m };
	(largest == 0 ? out.x : largest == 1 ? out.y : out.z) = 1.0;
	scale = m;
	return out;
}
