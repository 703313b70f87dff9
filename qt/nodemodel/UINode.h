#pragma once

// The editable UI value of a scene node that an editor has open. Editors never change the
// scene-description objects; they change these records, and a new scene-description object
// is built from them on every reported change. GUI thread only: the counts are not atomic.

#include "core/RefCounted.h"
#include "core/Reference.h"

#include <QString>

#include <cstdint>
#include <string>

class UINode : public RefCounted
{
public:
	UINode() : dirtyFlags(0) {}
	virtual ~UINode() {}

	// 0 material, 1 medium, 2 camera.
	virtual int getType() const = 0;

	std::string name;
	// Scene-node dirty flags an editor ORs in before it reports a change.
	uint32_t dirtyFlags;
};

typedef Reference<UINode> UINodeRef;


// A channel of a material or medium; with the owning node's UID it names a channel in the
// signals of the editor windows. Not unique within a material.
enum UIChannelType
{
	ChannelColour = 0,
	ChannelAbsorptionLayer = 1,
	ChannelSpecularReflectivity = 2,
	ChannelRoughness = 3,
	ChannelExponent = 4,
	ChannelRoughnessBack = 5,
	ChannelSigma = 6,
	ChannelBlend = 7,
	ChannelBump = 8,
	ChannelDisplacement = 9,
	ChannelBaseEmission = 10,
	ChannelEmission = 11,
	ChannelAbsorption = 12,
	ChannelScattering = 13,
	ChannelNormal = 14,
	ChannelTransmittance = 15,
	ChannelRF = 16,
	ChannelFresnelScale = 17,
	ChannelFresnelScaleBack = 18,
	ChannelThickness = 19,
	ChannelSheenColour = 20,
	ChannelSheenWeight = 21,
	ChannelSumWeight = 22
};

// The display name; "Invalid channel type" for channels that are never shown.
std::string getChannelTypeName(UIChannelType type);


// Which of texture and shader the editor offered last, kept while a channel is constant.
enum TextureShaderMode
{
	TextureShaderMode_None = 0,
	TextureShaderMode_Texture = 1,
	TextureShaderMode_Shader = 2
};


// How an editor shows the constant of a scalar channel: the spin box shows value / scale.
struct UIParamUnits
{
	UIParamUnits() : toolTip("Unitless"), scale(1.0) {}

	QString toolTip;
	QString suffix;
	double scale;
};
