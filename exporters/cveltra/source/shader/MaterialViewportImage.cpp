// The material's picture in the host's OpenGL viewport.

#include "exporters/cveltra/fakehost/ShaderData.h"
#include "exporters/cveltra/fakehost/ShaderRender.h"
#include "exporters/cveltra/source/shader/CustomVeltraMaterial.h"
#include "exporters/cveltra/source/shader/MaterialPage.h"

#include <algorithm>

namespace
{

constexpr int32_t ALBEDO_SHADER = 6118;
constexpr int32_t ALBEDO_A = 6120, ALBEDO_B = 6121, ALBEDO_C = 6122;
constexpr int32_t ALBEDO_COLOUR = 6114;
constexpr int32_t ALBEDO_GAIN = 6081;
constexpr int32_t BLEND_TOGGLE = 6002;
constexpr int32_t BLEND_SHADER = 6052;
constexpr int32_t BLEND_A = 6054, BLEND_B = 6055, BLEND_C = 6056;
constexpr int32_t BLEND_CONSTANT = 6260;
constexpr int32_t STEP_BLEND = 6261;

// a v² + b v + c.
struct Mapping
{
	// Coefficients of the quadratic that each colour component of a sampled shader goes through
	// before it becomes a byte. With a = 0, b = 1, c = 0 the sample passes unchanged.
	double a, b, c;
	double operator()(double v) const { return a * v * v + b * v + c; }
};

Mapping mappingAt(const fakehost::Container& data, int32_t a, int32_t b, int32_t c) { return { data.getReal(a), data.getReal(b), data.getReal(c) }; }

// A value 0..1 as a byte: clamped below at 0, scaled, truncated and capped at 255.
uint8_t toByte(double v)
{
	// For example 0.5 gives 127.5 and so 127, while 1.0 gives exactly 255. The cap is tested
	// before the cast, so a large value never reaches the integer conversion, where it could
	// overflow.
	const double scaled = std::max(v, 0.0) * 255.0;
	return scaled >= 255.0 ? 255 : (uint8_t)(int32_t)scaled;
}

// Samples the shader over the bitmap, column by column, handing each pixel its sample.
template<class PerPixel>
bool sampleOver(fakehost::Shader& shader, const fakehost::ShaderRenderDescription& description, int32_t w, int32_t h, PerPixel per_pixel)
{
	// A failed preparation returns before any pixel is handed out and without a release; the
	// release below pairs only with a preparation that succeeded.
	if(!fakehost::prepareShaderRender(shader, description))
		return false;
	// Each pixel is sampled at its lower corner, not its centre: with a width of 8, u runs 0,
	// 0.125 and so on to 0.875 and never reaches 1. The cast to double keeps x / w from being an
	// integer division, which would give 0 everywhere.
	for(int32_t x = 0; x < w; ++x)
		for(int32_t y = 0; y < h; ++y)
			per_pixel(x, y, fakehost::sampleShaderAt(shader, fakehost::Vector{ (double)x / w, (double)y / h, 0 }));
	fakehost::releaseShaderRender(shader);
	return true;
}

} // namespace

// Draws the colour first, then the alpha if blending is on. False means a null argument, a shader
// that could not be prepared or an alpha channel that was refused; in the last two cases the
// bitmap has already been reset and may hold the colour without its alpha, so a caller can't count
// on the old picture.
bool CustomVeltraMaterial::renderViewportImage(fakehost::Material* material, fakehost::Document* document, const fakehost::Thread* thread,
	fakehost::AlphaBitmap* bitmap, int32_t, bool linear_workflow) const
{
	if(!material || !document || !thread || !bitmap)
		return false;
	const fakehost::Container& data = material->data;
	const fakehost::ShaderRenderDescription description = fakehost::makeShaderRenderDescription(*document, thread, linear_workflow);
	const int32_t w = bitmap->width, h = bitmap->height;
	bitmap->init(w, h);
	bitmap->alpha.clear(); // 24 bits: no alpha channel

	// A linked shader takes precedence over the flat colour, and the gain then plays no part: the
	// shader is scaled only by its mapping.
	if(fakehost::Shader* albedo = materialSlotShader(&data, document, ALBEDO_SHADER))
	{
		const Mapping map = mappingAt(data, ALBEDO_A, ALBEDO_B, ALBEDO_C);
		if(!sampleOver(*albedo, description, w, h, [&](int32_t x, int32_t y, const fakehost::Vector& c) {
			   bitmap->setPixel(x, y, toByte(map(c.x)), toByte(map(c.y)), toByte(map(c.z)));
		   }))
			return false;
	}
	else
	{
		// A colour that is absent or stored as another type gives black.
		const fakehost::Value* v = data.find(ALBEDO_COLOUR);
		const fakehost::Vector* colour = v ? std::get_if<fakehost::Vector>(v) : nullptr;
		const fakehost::Vector c = colour ? *colour : fakehost::Vector{ 0, 0, 0 };
		const double gain = data.getReal(ALBEDO_GAIN);
		// Clamped to a byte per component: a colour above 1 or below 0 must not wrap around.
		fakehost::clearBitmap(*bitmap, toByte(c.x * gain), toByte(c.y * gain), toByte(c.z * gain));
	}

	if(!data.getBool(BLEND_TOGGLE))
		return true;
	if(!fakehost::addInternalAlpha(*bitmap))
		return false;
	// Both shaders are sampled with the same description, but one after the other, each with its
	// own preparation and release.
	if(fakehost::Shader* blend = materialSlotShader(&data, document, BLEND_SHADER))
	{
		const Mapping map = mappingAt(data, BLEND_A, BLEND_B, BLEND_C);
		const bool step = data.getBool(STEP_BLEND);
		return sampleOver(*blend, description, w, h, [&](int32_t x, int32_t y, const fakehost::Vector& c) {
			// The components are mapped first and averaged unclamped, so one above 1 can make up
			// for a low one: 0.2, 0.4 and 1.2 give 0.6, which the step turns into 1 and an alpha
			// of 255. Without the step the same mean gives 153.
			double mean = (map(c.x) + map(c.y) + map(c.z)) / 3.0;
			if(step) // a mean above 1 counts as outside the step
				mean = mean >= 0.5 && mean <= 1.0 ? 1.0 : 0.0;
			fakehost::setAlphaPixel(*bitmap, x, y, toByte(mean));
		});
	}
	// The step applies to the shader only; the constant goes straight to a byte, so 0.5 gives 127
	// even with the step switched on.
	const uint8_t alpha = toByte(data.getReal(BLEND_CONSTANT));
	for(int32_t y = 0; y < h; ++y)
		for(int32_t x = 0; x < w; ++x)
			fakehost::setAlphaPixel(*bitmap, x, y, alpha);
	return true;
}
