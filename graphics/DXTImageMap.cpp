#include "graphics/DXTImageMap.h"

#include "graphics/Image.h"
#include "graphics/ImageMap.h"

#include <algorithm>
#include <cmath>

namespace
{

const float inv_255 = 1.0f / 255.0f;

// Texel indices and weights of a tiled bilinear sample, as ImageMap forms them: texel (x, y)
// is met exactly at u = x, v = y, t is flipped, the far neighbours wrap.
struct Footprint
{
	uint64_t x0, y0, x1, y1;
	float a, b;

	Footprint(float s, float t, uint64_t W, uint64_t H)
	{
		const float u = (s - std::floor(s)) * (float)W;
		const float v = (-t - std::floor(-t)) * (float)H;
		const int i = std::max(0, (int)u);
		const int j = std::max(0, (int)v);
		x0 = std::min((uint64_t)i, W - 1);
		y0 = std::min((uint64_t)j, H - 1);
		x1 = ((uint64_t)i + 1 < W) ? (uint64_t)i + 1 : 0;
		y1 = ((uint64_t)j + 1 < H) ? (uint64_t)j + 1 : 0;
		a = u - (float)x0;
		b = v - (float)y0;
	}
};

// The four-colour palette of a colour block, whatever the endpoint order.
struct ColourPalette
{
	int c[4][3];

	explicit ColourPalette(uint64_t word)
	{
		const uint32_t e0 = (uint32_t)(word & 0xFFFF);
		const uint32_t e1 = (uint32_t)((word >> 16) & 0xFFFF);
		expand(e0, c[0]);
		expand(e1, c[1]);
		for(int k = 0; k < 3; ++k)
		{
			c[2][k] = (2 * c[0][k] + c[1][k]) / 3;
			c[3][k] = (c[0][k] + 2 * c[1][k]) / 3;
		}
	}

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
		for(int k = 1; k <= 6; ++k)
			a[k + 1] = ((7 - k) * a0 + k * a1) / 7;
	}
};

inline uint64_t colourIndex(uint64_t word, uint64_t x, uint64_t y) { return (word >> (32 + 8 * (y & 3) + 2 * (x & 3))) & 3; }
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
	data.resizeNoCopy(((N == 3) ? 1 : 2) * bx * by);
}

DXTImageMap::~DXTImageMap() {}

void DXTImageMap::decodeTexel(uint64_t x, uint64_t y, uint8_t rgba_out[4]) const
{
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
	const Footprint f(s, t, width, height);
	const uint64_t xs[4] = { f.x0, f.x1, f.x0, f.x1 };
	const uint64_t ys[4] = { f.y0, f.y0, f.y1, f.y1 };
	const float w[4] = { (1 - f.a) * (1 - f.b), f.a * (1 - f.b), (1 - f.a) * f.b, f.a * f.b };

	float sum[3] = { 0, 0, 0 };
	const uint64_t block0 = (f.y0 / 4) * bx + f.x0 / 4;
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
	const Footprint f(s, t, width, height);
	const uint64_t xs[4] = { f.x0, f.x1, f.x0, f.x1 };
	const uint64_t ys[4] = { f.y0, f.y0, f.y1, f.y1 };
	const float w[4] = { (1 - f.a) * (1 - f.b), f.a * (1 - f.b), (1 - f.a) * f.b, f.a * f.b };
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
	const uint64_t W = width;
	const uint64_t H = height;

	// Shift by half a texel so that texel centres fall on integers.
	const float su = s - half_texel_s;
	const float tv = -t - half_texel_t;
	const float u = (su - std::floor(su)) * (float)W;
	const float v = (tv - std::floor(tv)) * (float)H;

	const uint64_t x0 = std::min((uint64_t)std::floor(u), W - 1);
	const uint64_t y0 = std::min((uint64_t)std::floor(v), H - 1);
	const uint64_t x1 = (x0 + 1 < W) ? x0 + 1 : 0;
	const uint64_t x2 = (x1 + 1 < W) ? x1 + 1 : 0;
	const uint64_t y1 = (y0 + 1 < H) ? y0 + 1 : 0;
	const uint64_t y2 = (y1 + 1 < H) ? y1 + 1 : 0;

	const float fx = u - (float)x0;
	const float fy = v - (float)y0;
	const float gx = fx + 0.5f;
	const float gy = fy + 0.5f;

	uint64_t ca, cb, ra, rb;
	float wca, wcb, wra, wrb;
	if(gx < 1) { ca = x0; cb = x1; wca = 1 - gx; wcb = gx; }
	else { ca = x1; cb = x2; wca = 2 - gx; wcb = gx - 1; }
	if(gy < 1) { ra = y0; rb = y1; wra = 1 - gy; wrb = gy; }
	else { ra = y1; rb = y2; wra = 2 - gy; wrb = gy - 1; }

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

	const float value = wra * (wca * T(ca, ra) + wcb * T(cb, ra)) + wrb * (wca * T(ca, rb) + wcb * T(cb, rb));
	auto xdiff = [&](uint64_t y) { return (1 - fx) * (T(x1, y) - T(x0, y)) + fx * (T(x2, y) - T(x1, y)); };
	auto ydiff = [&](uint64_t x) { return (1 - fy) * (T(x, y1) - T(x, y0)) + fy * (T(x, y2) - T(x, y1)); };
	d_ds_out = (wra * xdiff(ra) + wrb * xdiff(rb)) * (float)W * inv_255;
	d_dt_out = (wca * ydiff(ca) + wcb * ydiff(cb)) * -(float)H * inv_255;
	return value * inv_255;
}

bool DXTImageMap::isAlphaAllOne() const
{
	if(N != 4)
		return true;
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
	return Reference<ImageMapFloat>();
}

Reference<Image> DXTImageMap::toImage() const
{
	return Reference<Image>();
}

Reference<Map2D> DXTImageMap::resizedToFloat(int target_size, bool& is_linear_out) const
{
	size_t n, m;
	if(width < height)
	{
		m = (size_t)target_size;
		n = (size_t)((float)width * (float)target_size / (float)height);
	}
	else
	{
		n = (size_t)target_size;
		m = (size_t)((float)height * (float)target_size / (float)width);
	}
	n = std::max<size_t>(n, 1);
	m = std::max<size_t>(m, 1);

	const float f = (float)width / (float)n;
	const float S = std::max(f, 1.0f);
	const float h = 1.0f / S;

	Reference<ImageMapFloat> map = new ImageMapFloat(n, m, 3);
	for(size_t i = 0; i < m; ++i)
	{
		const float cy = (float)i * f;
		const int64_t k_begin = std::max<int64_t>(0, (int64_t)(cy - (S - 1)));
		const int64_t k_end = std::min<int64_t>((int64_t)(cy + S + 1), (int64_t)height);
		for(size_t j = 0; j < n; ++j)
		{
			const float cx = (float)j * f;
			const int64_t l_begin = std::max<int64_t>(0, (int64_t)(cx - (S - 1)));
			const int64_t l_end = std::min<int64_t>((int64_t)(cx + S + 1), (int64_t)width);
			float sum[3] = { 0, 0, 0 };
			float weight_sum = 0;
			for(int64_t k = k_begin; k < k_end; ++k)
			{
				const float wy = std::max(0.0f, 1.0f - std::fabs((float)k - cy) * h);
				if(wy == 0)
					continue;
				for(int64_t l = l_begin; l < l_end; ++l)
				{
					const float w = wy * std::max(0.0f, 1.0f - std::fabs((float)l - cx) * h);
					uint8_t c[4];
					decodeTexel((uint64_t)l, (uint64_t)k, c);
					for(int ch = 0; ch < 3; ++ch)
						sum[ch] += w * (float)c[ch];
					weight_sum += w;
				}
			}
			const float norm = (weight_sum > 0) ? inv_255 / weight_sum : 0.0f;
			float* out = map->getPixel(j, i);
			for(int ch = 0; ch < 3; ++ch)
				out[ch] = sum[ch] * norm;
		}
	}
	is_linear_out = false;
	return map;
}
