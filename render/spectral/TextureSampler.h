#pragma once

#include "render/spectral/TexCoordGenerator.h"
#include "graphics/Colour4f.h"
#include "graphics/Map2D.h"
#include "core/Reference.h"
#include "core/Vec2f.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// One loaded image bound to the colour transform of a texture use: a raw texel value v becomes
// g = v^exponent, then a g^2 + b g + c. A value type: texture parameters hold it by value, the
// GPU texture list holds copies. Built on the loading thread, then read-only on every render
// thread.
//
// Images with values in [0, 1] (8-bit, 16-bit, DXT) take the gamma from a 258-entry table
// interpolated linearly; float images use the exact power (the four-lane fast power for
// colours). The constructor leaves the tables unfilled: every builder calls buildGammaTable
// next, and copies taken before that carry unfilled tables.
class TextureSampler
{
public:
	TextureSampler(const Reference<Map2D>& map, const Reference<TexCoordGenerator>& tex_coord_generator, float a, float b, float c,
		int32_t uv_set_index, float exponent);

	// Fills both tables.
	void buildGammaTable();

	// One channel at texture coordinates st (wrapping), gamma and transform applied.
	float sampleScalar(const Vec2f& st, uint64_t channel) const
	{
		return transformScalar(map->sampleChannelTiled(st.x, st.y, channel));
	}

	// r, g, b and a spare lane of 0.
	Colour4f sampleColour(const Vec2f& st) const
	{
		const Colour3f raw = map->sampleColourTiled(st.x, st.y);
		return transformColour(Colour4f(raw.r, raw.g, raw.b, 0.f));
	}

	// d(a g^2 + b g + c)/dv at a raw value v, computed exactly.
	float derivativeFactor(float v) const;

	// The derivative of the transform at v as used for bump maps: exact for float images, the
	// interpolated derivative table otherwise.
	float transformDerivative(float v) const
	{
		return use_exact_gamma ? derivativeFactor(v) : interpolateTable(derivative_table, v);
	}

	// Weight of texel (x, y) for importance sampling an environment map: 0.25 r + 0.4 g + 0.25 b
	// of the transformed texel, at least 0. With max_over_channels (float images), every lane
	// holds the largest channel of the texel.
	float texelImportance(uint64_t x, uint64_t y, bool max_over_channels) const;

	// Gamma and transform of one raw value; the standard power for float images.
	float transformScalar(float v) const
	{
		float g;
		if(!use_exact_gamma)
			g = interpolateTable(gamma_table, v);
		else if(exponent != 1.f)
			g = std::pow(v, exponent);
		else
			g = v;
		return (a * g + b) * g + c;
	}

	// Per lane; the four-lane fast power for float images.
	Colour4f transformColour(const Colour4f& raw) const;

	// 2^(exponent log2 v) per lane by the polynomial log2 and exp2 approximations; |v| is used,
	// 0 gives 0. Relative error below 2e-4 for |exponent log2 v| up to 30 (tested).
	static Colour4f fastPow(const Colour4f& v, float exponent);

	Reference<Map2D> map; // never null in a built sampler
	Reference<TexCoordGenerator> tex_coord_generator; // may be null; for the GPU path
	float a, b, c;
	float exponent;
	int32_t uv_set_index;
	// k0..k3 of the GPU's polynomial for v^exponent (bases in GpuGammaTables.h).
	float gpu_gamma_coeffs[4];
	// (i/256)^exponent for i < 256; entries 256 and 257 are 1, so that v = 1 (i = 256) and
	// values rounding just above it need no bounds test.
	float gamma_table[258];
	// The transform's derivative at i/256; entries 256 and 257 repeat entry 255.
	float derivative_table[258];
	bool use_exact_gamma; // the image's values are not confined to [0, 1]
	bool tables_built;

private:
	static float interpolateTable(const float* table, float v)
	{
		const float x = v * 256.f;
		// The clamp keeps a rounding error or a bad texel inside the table.
		const int i = std::min(std::max((int)x, 0), 256);
		const float f = x - (float)i;
		return (1.f - f) * table[i] + f * table[i + 1];
	}
};
