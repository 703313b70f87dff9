#pragma once

// The host messages the plug-in material answers (CustomVeltraMaterial::message). Every message
// also goes on to the shaders of the material's channel links.

#include <cstdint>

// A parameter of the material changed: the preview is made again.
constexpr int32_t MSG_MATERIAL_CHANGED = 5;
// The material's type may have changed: the channel toggles follow it.
constexpr int32_t MSG_MATERIAL_TYPE_CHANGED = 20;
// The material was updated: the materials that use it as a sub-material refresh too.
constexpr int32_t MSG_MATERIAL_UPDATED = 31;
// A host query the material answers with an integer 0 at the start of the message data.
constexpr int32_t MSG_MATERIAL_ZERO_QUERY = 450000065;
// The page's button that turns the legacy exponent into the roughness channel.
constexpr int32_t MATERIAL_UPGRADE_BUTTON = 6344;

// The colour channel's shader link.
constexpr int32_t CHANNEL_SHADER_COLOUR = 6118;
// The preview's quality (its halt point; none renders nothing) and scale (the scene unit).
constexpr int32_t MATERIAL_PREVIEW_QUALITY = 6032;
constexpr int32_t PREVIEW_QUALITY_NONE = 6331;
constexpr int32_t PREVIEW_QUALITY_LOWEST = 6349;
constexpr int32_t PREVIEW_QUALITY_LOW = 6033;
constexpr int32_t PREVIEW_QUALITY_MEDIUM = 6034;
constexpr int32_t PREVIEW_QUALITY_HIGH = 6035;
constexpr int32_t PREVIEW_QUALITY_HIGHER = 6350;
constexpr int32_t PREVIEW_QUALITY_HIGHEST = 6332;
constexpr int32_t MATERIAL_PREVIEW_SCALE = 6352;
constexpr int32_t PREVIEW_SCALE_METRES = 6353;
constexpr int32_t PREVIEW_SCALE_CENTIMETRES = 6354;
constexpr int32_t PREVIEW_SCALE_MILLIMETRES = 6355;
