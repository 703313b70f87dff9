/*
 * Applies a texture's gamma and quadratic transform to raw texels and prepares the GPU's
 * polynomial for the same gamma. The constructor chooses table or exact power from the map's value
 * range and blends the GPU coefficients; buildGammaTable must then run before anything is read
 * through the tables. Colour sampling and texelImportance both end in transformColour, which uses
 * fastPow for maps outside [0, 1].
 */
#include "render/spectral/TextureSampler.h"

#include "render/spectral/GpuGammaTables.h"
#include "graphics/ImageMap.h"

#include <cstring>

TextureSampler::TextureSampler(const Reference<Map2D>& map_, const Reference<TexCoordGenerator>& tex_coord_generator_, float a_, float b_,
	float c_, int32_t uv_set_index_, float exponent_)
:	map(map_), tex_coord_generator(tex_coord_generator_), a(a_), b(b_), c(c_), exponent(exponent_), uv_set_index(uv_set_index_),
	use_exact_gamma(!map_->valuesInUnitInterval()), tables_built(false)
{
	if(exponent == 1.f)
	{
		gpu_gamma_coeffs[0] = gpu_gamma_coeffs[1] = gpu_gamma_coeffs[2] = 0.f;
		gpu_gamma_coeffs[3] = 1.f;
		return;
	}

	// The row of the exponent; beyond the tables' ranges f leaves [0, 1] and the end rows are
	// extrapolated.
	const bool upper = exponent > 1.f;
	// Each range spans 256 row steps: 256/3 per unit from 1 to 4, 256/0.75 per unit from 0.25 to
	// 1. Exponent 0.45 gives q = 68.27, so rows 68 and 69 are blended 0.73 : 0.27.
	const float q = upper ? (exponent - 1.f) * 85.333336f : (exponent - 0.25f) * 341.33334f;
	const int i = !(q > 0.f) ? 0 : (q >= 255.f ? 255 : (int)q); // clamped in float: no out-of-range conversion
	const int j = std::min(i + 1, 255);
	const float f = q - (float)i;
	const float (*table)[3] = upper ? gpuGammaUpperCoeffs : gpuGammaLowerCoeffs;
	for(int k = 0; k < 3; ++k)
		gpu_gamma_coeffs[k] = (1.f - f) * table[i][k] + f * table[j][k];
	// The last coefficient is the remainder, so the four sum to 1 and the polynomial gives 1 at v
	// = 1 whichever rows were blended.
	gpu_gamma_coeffs[3] = 1.f - (gpu_gamma_coeffs[0] + gpu_gamma_coeffs[1] + gpu_gamma_coeffs[2]);
}


void TextureSampler::buildGammaTable()
{
	for(int i = 0; i < 256; ++i)
		gamma_table[i] = std::pow((float)i * 0.00390625f, exponent);
	gamma_table[256] = gamma_table[257] = 1.f;

	for(int i = 0; i < 256; ++i)
		derivative_table[i] = derivativeFactor((float)i * 0.00390625f);
	derivative_table[256] = derivative_table[257] = derivative_table[255];

	tables_built = true;
}


float TextureSampler::derivativeFactor(float x) const
{
	if(exponent == 1.f)
		return 2.f * a * x + b;
	// With exponent 0.8 and b = 1.5, x = 0 reaches the last line, where pow(0, 0) = 1 makes the
	// second term 1.2.
	if(x > 0.f) // d/dx (a x^2e + b x^e)
		return std::pow(x, 2.f * exponent - 1.f) * (2.f * a * exponent) + std::pow(x, exponent - 1.f) * (b * exponent);
	// At 0 the derivative of a power below 1 is infinite; the bump path wants a finite value,
	// so there the powers are kept non-negative.
	return std::pow(x, std::max(2.f * exponent - 1.f, 0.f)) * (2.f * a * exponent) + std::pow(x, std::max(exponent - 1.f, 0.f)) * (b * exponent);
}


Colour4f TextureSampler::fastPow(const Colour4f& v, float exponent)
{
	Colour4f result;
	for(int lane = 0; lane < 4; ++lane)
	{
		// v = m 2^e with m in [1, 2).
		uint32_t bits;
		std::memcpy(&bits, &v.x[lane], 4);
		const int e = (int)((bits >> 23) & 0xFF) - 127;
		const uint32_t m_bits = (bits & 0x007FFFFFu) | 0x3F800000u;
		float m;
		std::memcpy(&m, &m_bits, 4);
		// The factor m - 1 makes powers of two exact: v = 8 gives 3. With exponent 0.5, y = 1.5
		// then splits into n = 1 and r = 0.5, and the result is about 2.8282 against 2.8284.
		const float log2_v = (float)e + (m - 1.f) * ((((0.05965155f * m - 0.46572563f) * m + 1.4811665f) * m - 2.5207496f) * m + 2.8882704f);

		// At exactly -127, y - 0.5 would round to the even -128 and n + 127 would be negative; the
		// bound just above it stops at n = -127. At 129, 128.5 rounds to 128, the infinity
		// pattern.
		const float y = std::min(std::max(exponent * log2_v, -126.99999f), 129.f);
		// 2^y = 2^n 2^r with r in [0, 1).
		const float n = std::nearbyint(y - 0.5f);
		const float r = y - n;
		const uint32_t pow2n_bits = (uint32_t)((int)n + 127) << 23; // n = 128 gives infinity, n = -127 zero
		float pow2n;
		std::memcpy(&pow2n, &pow2n_bits, 4);
		result.x[lane] = pow2n * (((0.07802452f * r + 0.22606716f) * r + 0.69583356f) * r + 0.9999252f);
	}
	return result;
}


Colour4f TextureSampler::transformColour(const Colour4f& raw) const
{
	Colour4f g;
	if(!use_exact_gamma)
	{
		for(int i = 0; i < 4; ++i)
			g.x[i] = interpolateTable(gamma_table, raw.x[i]);
	}
	else if(exponent != 1.f)
		g = fastPow(raw, exponent);
	else
		g = raw;

	Colour4f out;
	for(int i = 0; i < 4; ++i)
		out.x[i] = (a * g.x[i] + b) * g.x[i] + c;
	return out;
}


float TextureSampler::texelImportance(uint64_t x, uint64_t y, bool max_over_channels) const
{
	Colour4f raw;
	const ImageMapFloat* float_map = max_over_channels ? dynamic_cast<const ImageMapFloat*>(map.getPointer()) : nullptr;
	if(float_map)
	{
		const float* texel = float_map->getPixel(x, y);
		float m = texel[0];
		for(size_t ch = 1; ch < float_map->num_channels; ++ch)
			m = std::max(m, texel[ch]);
		raw = Colour4f(m);
	}
	else if(max_over_channels)
	{
		// Other kinds of map offer their colour channels only.
		const Colour3f col = map->pixelColour(x, y);
		raw = Colour4f(std::max(col.r, std::max(col.g, col.b)));
	}
	else
	{
		const Colour3f col = map->pixelColour(x, y);
		raw = Colour4f(col.r, col.g, col.b, 0.f);
	}

	const Colour4f t = transformColour(raw);
	// The argument order matters: std::max returns its first argument when the comparison fails,
	// so a NaN weight becomes 0 as well.
	return std::max(0.f, 0.25f * t.x[0] + 0.4f * t.x[1] + 0.25f * t.x[2]);
}
