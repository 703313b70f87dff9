#pragma once

// Helpers of the channel conversions (the converters are members of CustomVeltraMaterial).

#include "exporters/cveltra/fakehost/Host.h"

#include <cstdint>

// The enable toggle of the channel with that base; 0 for any other base.
int32_t channelEnableId(int32_t base);
// Whether the shader is the free VSL shader or one of the four VSL channel shaders.
bool isVSLShaderNode(const fakehost::Shader* shader);

// The file a failed bake leaves in a channel's texture.
constexpr const char* FAILED_BAKE_FILE = "shader-could-not-be-baked.png";
