/*
 * Wraps the host's shader preparation, sampling and release, recording preparations and releases
 * in one shared state whose switches can force failures. A caller builds a description, prepares
 * the shader, samples it and then releases it. The bitmap helpers add an alpha channel and fill
 * pixels.
 */
#include "exporters/cveltra/fakehost/ShaderRender.h"

namespace fakehost
{

ShaderRenderState& shaderRenderState()
{
	static ShaderRenderState state;
	return state;
}

void resetShaderRenderState() { shaderRenderState() = ShaderRenderState(); }

ShaderRenderDescription makeShaderRenderDescription(const Document& document, const Thread* thread, bool linear_workflow)
{
	ShaderRenderDescription d;
	d.document = &document;
	// The casts keep the fraction: numerator 45 over denominator 30 gives 1.5 seconds.
	d.time = document.time.denominator == 0 ? 0.0 : (double)document.time.numerator / (double)document.time.denominator;
	d.fps = document.fps;
	d.thread = thread;
	d.linearWorkflow = linear_workflow;
	return d;
}

bool prepareShaderRender(Shader& shader, const ShaderRenderDescription& description)
{
	ShaderRenderState& s = shaderRenderState();
	// Recorded before the checks, so failed preparations are in the list too.
	s.preparations.push_back(description);
	if(s.failPreparation || !description.document)
		return false;
	return initShaderRender(shader, *description.document);
}

Vector sampleShaderAt(Shader& shader, const Vector& uvw) { return sampleShader(shader, uvw.x, uvw.y); }

void releaseShaderRender(Shader& shader)
{
	++shaderRenderState().releases;
	freeShaderRender(shader);
}

bool addInternalAlpha(AlphaBitmap& bitmap)
{
	// An existing channel is kept with its values, and the refusal switch does not affect this
	// case.
	if(bitmap.hasAlpha())
		return true;
	if(shaderRenderState().refuseAlphaChannels || bitmap.width <= 0 || bitmap.height <= 0)
		return false;
	bitmap.alpha.assign((size_t)bitmap.width * (size_t)bitmap.height, 0);
	return true;
}

void setAlphaPixel(AlphaBitmap& bitmap, int32_t x, int32_t y, uint8_t value)
{
	// Pixels outside the bitmap, or a bitmap without alpha, are ignored silently.
	if(!bitmap.hasAlpha() || x < 0 || y < 0 || x >= bitmap.width || y >= bitmap.height)
		return;
	// Rows are stored one after another: at width 4, x 1 and y 2 give index 9.
	bitmap.alpha[(size_t)y * (size_t)bitmap.width + (size_t)x] = value;
}

void clearBitmap(Bitmap& bitmap, uint8_t r, uint8_t g, uint8_t b)
{
	for(int32_t y = 0; y < bitmap.height; ++y)
		for(int32_t x = 0; x < bitmap.width; ++x)
			bitmap.setPixel(x, y, r, g, b);
}

} // namespace fakehost
