#pragma once

// Host shaders in a material's channels turned into what the renderer reads: the plug-in's VSL
// shaders into VSL code (the free shader's own text with its textures, or a channel shader's
// expression behind the support functions and the head of the channel's function), and any other
// host shader baked into an image file.

#include "exporters/cveltra/fakehost/Host.h"
#include "sdk/ShaderInfo.h"

#include <cstdint>
#include <string>

class ExportFrame;

// The heads of the channel functions the converters ask for.
constexpr const char* VSL_HEAD_SPECTRAL = "def eval(vec3 pos) vec3: ";
constexpr const char* VSL_HEAD_SCALAR = "def eval(vec3 pos) real: ";
constexpr const char* VSL_HEAD_DISPLACEMENT = "def eval() real: ";
// The renderer's vector (normal-map) parameters call eval(vec3 pos) vec3: a head without the
// position would never compile there.
constexpr const char* VSL_HEAD_VEC3 = "def eval(vec3 pos) vec3: ";

// The bake size in a material's settings, and the largest bake of a material preview.
constexpr int32_t MATERIAL_BAKE_WIDTH = 6265;
constexpr int32_t MATERIAL_BAKE_HEIGHT = 6266;
constexpr int64_t PREVIEW_BAKE_PIXELS = 262144;
// The host's bitmap mode of baked images.
constexpr int32_t BAKE_BITMAP_MODE = 4;

// The shader's VSL: the free shader's text (1405; "no shader" without it) with each texture file
// it names (1400 to 1402) added in order and its placeholder ("$tex01$" to "$tex03$") replaced by
// the texture's index; a channel shader's expression of that output kind (0 real, 1 vec3) behind
// vslHelperLibrary and the head, exactly as given. Null without a shader.
Veltra::ShaderInfoRef shaderToVSL(fakehost::Shader* shader, ExportFrame& frame, const std::string& head, int32_t output_kind);

// Renders the shader into a JPEG at path (its file-name part with every ':' made '_', the path
// changed to match) at the material's bake size, kept within PREVIEW_BAKE_PIXELS at the same
// aspect for a material preview. True when the file was written; with the frame's verbose switch
// the path is printed and a failed save reported with the host's result.
bool bakeShader(fakehost::Shader* shader, std::string& path, const fakehost::Container* settings, ExportFrame& frame);

// The bake size of that material size: unchanged for a final export, scaled down to at most
// PREVIEW_BAKE_PIXELS (truncating) for a preview.
void bakeSize(int64_t& width, int64_t& height, bool material_preview);

// A material name made fit to start a file name in the textures folder: '/', '\', ':' and control
// characters become '_', and ".." becomes "__".
std::string bakedFileNameStem(const std::string& material_name);
