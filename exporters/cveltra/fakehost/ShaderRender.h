#pragma once

// Shader rendering as the host offers it to a material drawing its own viewport picture: the
// render preparation with a render description, samples at a texture coordinate and the release;
// and bitmaps with an internal alpha channel.

#include "exporters/cveltra/fakehost/AlphaBitmaps.h"
#include "exporters/cveltra/fakehost/Host.h"

#include <cstdint>
#include <vector>

namespace fakehost
{

class Thread;

// What a shader's render preparation is handed: the document, its current time in seconds and
// frame rate, the thread that renders and the linear-workflow flag.
struct ShaderRenderDescription
{
	const Document* document = nullptr;
	double time = 0;
	int32_t fps = 0;
	const Thread* thread = nullptr;
	bool linearWorkflow = false;
};

// What the preparations recorded, and what tests script.
struct ShaderRenderState
{
	std::vector<ShaderRenderDescription> preparations;
	int32_t releases = 0;
	bool failPreparation = false; // every preparation fails
	bool refuseAlphaChannels = false; // adding an alpha channel fails
};
ShaderRenderState& shaderRenderState();
void resetShaderRenderState();

// The description of the document at its current time (0 s when the time's denominator is 0).
ShaderRenderDescription makeShaderRenderDescription(const Document& document, const Thread* thread, bool linear_workflow);
// Prepares the shader (and the shaders below it) for sampling; false when it fails or has no document.
bool prepareShaderRender(Shader& shader, const ShaderRenderDescription& description);
// The shader's colour at the texture coordinate (u, v, w); w is not used by the host's shaders.
Vector sampleShaderAt(Shader& shader, const Vector& uvw);
void releaseShaderRender(Shader& shader);

// A bitmap's internal alpha channel: added (all 0) when it has none; false when that fails.
bool addInternalAlpha(AlphaBitmap& bitmap);
void setAlphaPixel(AlphaBitmap& bitmap, int32_t x, int32_t y, uint8_t value);
// Every pixel of the bitmap set to that colour.
void clearBitmap(Bitmap& bitmap, uint8_t r, uint8_t g, uint8_t b);

} // namespace fakehost
