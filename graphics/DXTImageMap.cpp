/*
 * Looks up texels straight from DXT block words, without keeping a decoded copy. A lookup finds
 * the block, builds its palette from two endpoints and picks an entry with the texel's index bits.
 * Most methods go through decodeTexel; the gradient lookup and bilinear samples within one block
 * read the words themselves to save work. Filtering runs on the 0 to 255 scale, and inv_255 brings
 * the result to 0 to 1, still gamma-encoded. The words must be filled after construction and
 * before any lookup.
 */
#include "graphics/DXTImageMap.h"

#include "graphics/Image.h"
#include "graphics/ImageMap.h"
#include "graphics/TiledSampling.h"

#include <algorithm>
#include <cmath>

namespace
{

const float inv_255 = 1.0f / 255.0f;

// The four-colour palette of a colour block, whatever the endpoint order.
struct ColourPalette
{
	// First subscript is the texel's 2-bit index, second is R, G, B.
	int c[4][3];

	// DXT1 also defines a mode with three colours and black for e0 <= e1; it is not decoded here,
	// so blocks must be written for four colours.
	explicit ColourPalette(uint64_t word)
	{
		const uint32_t e0 = (uint32_t)(word & 0xFFFF);
		const uint32_t e1 = (uint32_t)((word >> 16) & 0xFFFF);
		expand(e0, c[0]);
		expand(e1, c[1]);
		for(int k = 0; k < 3; ++k)
		{
			// Integer division truncates: endpoints 255 and 0 give 170 and 85.
			c[2][k] = (2 * c[0][k] + c[1][k]) / 3;
			c[3][k] = (c[0][k] + 2 * c[1][k]) / 3;
		}
	}

	// Repeats the top bits in the freed low bits so that the full range is reached: 31 becomes 248
	// | 7 = 255, 16 becomes 128 | 4 = 132, and 0 stays 0.
	static void expand(uint32_t e, int out[3])
	{
		const uint32_t r5 = (e >> 11) & 31, g6 = (e >> 5) & 63, b5 = e & 31;
		out[0] = (int)((r5 << 3) | (r5 >> 2));
		out[1] = (int)((g6 << 2) | (g6 >> 4));
		out[2] = (int)((b5 << 3) | (b5 >> 2));
	}
};

// The eight-value palette of an alpha block.
struct AlphaPalette
{
	int a[8];

	explicit AlphaPalette(uint64_t word)
	{
		const int a0 = (int)(word & 0xFF), a1 = (int)((word >> 8) & 0xFF);
		a[0] = a0;
		a[1] = a1;
		// Six steps from a0 towards a1, truncated: 255 and 0 give 218 for k = 1 and 36 for k = 6.
		for(int k = 1; k <= 6; ++k)
			a[k + 1] = ((7 - k) * a0 + k * a1) / 7;
	}
};

// Indices start at bit 32, two bits per texel, row by row. The masks allow image coordinates:
// texel (5, 2) is column 1, row 2 of its block, at bit 32 + 16 + 2 = 50.
inline uint64_t colourIndex(uint64_t word, uint64_t x, uint64_t y) { return (word >> (32 + 8 * (y & 3) + 2 * (x & 3))) & 3; }
// Indices start at bit 16, three bits per texel: texel (5, 2) is at bit 16 + 24 + 3 = 43, and the
// last one ends at bit 63.
inline uint64_t alphaIndex(uint64_t word, uint64_t x, uint64_t y) { return (word >> (16 + 12 * (y & 3) + 3 * (x & 3))) & 7; }

} // namespace

DXTImageMap::DXTImageMap(uint64_t width_, uint64_t height_, uint64_t N_)
:	width(width_),
	height(height_),
	N(N_),
	bx((width_ + 3) / 4),
	by((height_ + 3) / 4),
	shift((N_ == 3) ? 0 : 1),
	gamma(2.2f),
	half_texel_s(0.5f / (float)width_),
	half_texel_t(0.5f / (float)height_)
{
	// Must agree with shift, which the word index methods use. 256 x 256 with N = 4 takes 2 * 64 *
	// 64 = 8192 words, or 65536 bytes.
	data.resizeNoCopy(((N == 3) ? 1 : 2) * bx * by);
}

DXTImageMap::~DXTImageMap() {}

// Coordinates are not checked. They may lie beyond the width or height as long as they stay inside
// the stored blocks.
void DXTImageMap::decodeTexel(uint64_t x, uint64_t y, uint8_t rgba_out[4]) const
{
	// With width 10 there are 3 blocks per row, so texel (5, 6) is in block 1 * 3 + 1 = 4: word 4
	// for DXT1, alpha word 8 and colour word 9 for DXT5.
	const uint64_t block = (y / 4) * bx + x / 4;
	const uint64_t cw = data[colourWordIndex(block)];
	const ColourPalette p(cw);
	const uint64_t i = colourIndex(cw, x, y);
	rgba_out[0] = (uint8_t)p.c[i][0];
	rgba_out[1] = (uint8_t)p.c[i][1];
	rgba_out[2] = (uint8_t)p.c[i][2];
	if(N == 4)
	{
		const uint64_t aw = data[alphaWordIndex(block)];
		rgba_out[3] = (uint8_t)AlphaPalette(aw).a[alphaIndex(aw, x, y)];
	}
	else
		rgba_out[3] = 255;
}

Colour3f DXTImageMap::pixelColour(uint64_t x, uint64_t y) const
{
	uint8_t c[4];
	decodeTexel(x, y, c);
	return Colour3f(c[0] * inv_255, c[1] * inv_255, c[2] * inv_255);
}

Colour3f DXTImageMap::sampleColourTiled(float s, float t) const
{
	const BilinearFootprint f(s, t, width, height);
	// xs, ys and w share one corner order. The weights add up to 1: f.a = 0.5 and f.b = 0 give
	// 0.5, 0.5, 0, 0.
	const uint64_t xs[4] = { f.x0, f.x1, f.x0, f.x1 };
	const uint64_t ys[4] = { f.y0, f.y0, f.y1, f.y1 };
	const float w[4] = { (1 - f.a) * (1 - f.b), f.a * (1 - f.b), (1 - f.a) * f.b, f.a * f.b };

	float sum[3] = { 0, 0, 0 };
	const uint64_t block0 = (f.y0 / 4) * bx + f.x0 / 4;
	// Comparing opposite corners is enough: equal block numbers mean equal block rows and columns,
	// so the other two corners are in that block as well.
	const uint64_t block3 = (f.y1 / 4) * bx + f.x1 / 4;
	if(block0 == block3) // all four in one block (no wrap across a block edge): one palette
	{
		const uint64_t cw = data[colourWordIndex(block0)];
		const ColourPalette p(cw);
		for(int k = 0; k < 4; ++k)
		{
			const uint64_t i = colourIndex(cw, xs[k], ys[k]);
			for(int c = 0; c < 3; ++c)
				sum[c] += w[k] * (float)p.c[i][c];
		}
	}
	else
	{
		for(int k = 0; k < 4; ++k)
		{
			uint8_t c[4];
			decodeTexel(xs[k], ys[k], c);
			for(int ch = 0; ch < 3; ++ch)
				sum[ch] += w[k] * (float)c[ch];
		}
	}
	return Colour3f(sum[0] * inv_255, sum[1] * inv_255, sum[2] * inv_255);
}

float DXTImageMap::sampleChannelTiled(float s, float t, uint64_t channel) const
{
	const BilinearFootprint f(s, t, width, height);
	const uint64_t xs[4] = { f.x0, f.x1, f.x0, f.x1 };
	const uint64_t ys[4] = { f.y0, f.y0, f.y1, f.y1 };
	const float w[4] = { (1 - f.a) * (1 - f.b), f.a * (1 - f.b), (1 - f.a) * f.b, f.a * f.b };
	// Channels 1 and 2 also read alpha. On a 3-channel map that is the 255 filled in by
	// decodeTexel.
	const int component = (channel == 0) ? 0 : 3;
	float sum = 0;
	for(int k = 0; k < 4; ++k)
	{
		uint8_t c[4];
		decodeTexel(xs[k], ys[k], c);
		sum += w[k] * (float)c[component];
	}
	return sum * inv_255;
}

float DXTImageMap::sampleWithGradient(float s, float t, float& d_ds_out, float& d_dt_out) const
{
	// Red alone: the palette of the red components.
	auto T = [&](uint64_t x, uint64_t y)
	{
		const uint64_t block = (y / 4) * bx + x / 4;
		const uint64_t cw = data[colourWordIndex(block)];
		const uint64_t e0 = cw & 0xFFFF, e1 = (cw >> 16) & 0xFFFF;
		const int r0 = (int)(((e0 >> 11) << 3) | ((e0 >> 11) >> 2));
		const int r1 = (int)(((e1 >> 11) << 3) | ((e1 >> 11) >> 2));
		const int reds[4] = { r0, r1, (2 * r0 + r1) / 3, (r0 + 2 * r1) / 3 };
		return (float)reds[colourIndex(cw, x, y)];
	};

	float d_ds, d_dt;
	const float value = sampleRawWithGradient(s, t, width, height, half_texel_s, half_texel_t, T, d_ds, d_dt);
	// The gradients come from the same raw values, so they need the same scale. They are per unit
	// of s or t: a full jump between neighbouring columns of an 8-wide map gives 8.
	d_ds_out = d_ds * inv_255;
	d_dt_out = d_dt * inv_255;
	return value * inv_255;
}

bool DXTImageMap::isAlphaAllOne() const
{
	if(N != 4)
		return true;
	// Visits image texels only, so block padding cannot affect the answer. An opaque map is
	// decoded in full, which makes this costly for large images.
	for(uint64_t y = 0; y < height; ++y)
		for(uint64_t x = 0; x < width; ++x)
		{
			uint8_t c[4];
			decodeTexel(x, y, c);
			if(c[3] != 255)
				return false;
		}
	return true;
}

Reference<ImageMapFloat> DXTImageMap::extractFirstChannelLinear() const
{
	// No linear copy is made; callers have to test for null.
	return Reference<ImageMapFloat>();
}

Reference<Image> DXTImageMap::toImage() const
{
	return Reference<Image>();
}

Reference<Map2D> DXTImageMap::resizedToFloat(int target_size, bool& is_linear_out) const
{
	size_t n, m;
	resizedToFloatSize(width, height, target_size, n, m);
	Reference<ImageMapFloat> map = new ImageMapFloat(n, m, 3);
	// Hands over raw bytes as floats; inv_255 is passed to the resize for the scaling. Alpha is
	// dropped, even for 4-channel maps.
	auto fetch = [&](size_t x, size_t y, float* raw)
	{
		uint8_t c[4];
		decodeTexel(x, y, c);
		for(int ch = 0; ch < 3; ++ch)
			raw[ch] = (float)c[ch];
	};
	tentResizeToFloat(width, height, n, m, 3, inv_255, fetch, map->getData());
	is_linear_out = false; // values keep their gamma encoding
	return map;
}
