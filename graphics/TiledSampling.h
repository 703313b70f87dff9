#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

// The sampling conventions every tiled map shares: texel (x, y) is met exactly at
// u = x, v = y, the top row lies at t = 1 (t grows upwards), and neighbours past the last
// column or row wrap to the first. Maps supply a texel fetch; the arithmetic lives here once.

// Texel indices and weights of a bilinear sample at (s, t).
struct BilinearFootprint
{
	size_t x0, y0, x1, y1;
	float a, b;

	BilinearFootprint(float s, float t, size_t W, size_t H)
	{
		const float u = (s - std::floor(s)) * (float)W;
		const float v = (-t - std::floor(-t)) * (float)H;
		const int i = std::max(0, (int)u);
		const int j = std::max(0, (int)v);
		x0 = std::min((size_t)i, W - 1);
		y0 = std::min((size_t)j, H - 1);
		x1 = ((size_t)i + 1 < W) ? (size_t)i + 1 : 0;
		y1 = ((size_t)j + 1 < H) ? (size_t)j + 1 : 0;
		a = u - (float)x0;
		b = v - (float)y0;
	}
};

// Value and derivatives of one channel at (s, t). The forward differences lie half-way
// between texels and are interpolated bilinearly, so the sample is shifted by half a texel
// to put texel centres on integers. T(x, y) fetches the channel's raw value; the results
// are raw too (the caller applies its scale).
template <class TexelFetch>
float sampleRawWithGradient(float s, float t, size_t W, size_t H, float half_texel_s, float half_texel_t,
	TexelFetch T, float& d_ds_out, float& d_dt_out)
{
	const float su = s - half_texel_s;
	const float tv = -t - half_texel_t;
	const float u = (su - std::floor(su)) * (float)W;
	const float v = (tv - std::floor(tv)) * (float)H;

	const size_t x0 = std::min((size_t)std::floor(u), W - 1);
	const size_t y0 = std::min((size_t)std::floor(v), H - 1);
	const size_t x1 = (x0 + 1 < W) ? x0 + 1 : 0;
	const size_t x2 = (x1 + 1 < W) ? x1 + 1 : 0;
	const size_t y1 = (y0 + 1 < H) ? y0 + 1 : 0;
	const size_t y2 = (y1 + 1 < H) ? y1 + 1 : 0;

	const float fx = u - (float)x0;
	const float fy = v - (float)y0;
	const float gx = fx + 0.5f;
	const float gy = fy + 0.5f;

	size_t ca, cb, ra, rb; // column pair and row pair
	float wca, wcb, wra, wrb;
	if(gx < 1) { ca = x0; cb = x1; wca = 1 - gx; wcb = gx; }
	else { ca = x1; cb = x2; wca = 2 - gx; wcb = gx - 1; }
	if(gy < 1) { ra = y0; rb = y1; wra = 1 - gy; wrb = gy; }
	else { ra = y1; rb = y2; wra = 2 - gy; wrb = gy - 1; }

	const float value = wra * (wca * T(ca, ra) + wcb * T(cb, ra)) + wrb * (wca * T(ca, rb) + wcb * T(cb, rb));

	auto xdiff = [&](size_t y) { return (1 - fx) * (T(x1, y) - T(x0, y)) + fx * (T(x2, y) - T(x1, y)); };
	auto ydiff = [&](size_t x) { return (1 - fy) * (T(x, y1) - T(x, y0)) + fy * (T(x, y2) - T(x, y1)); };

	d_ds_out = (wra * xdiff(ra) + wrb * xdiff(rb)) * (float)W;
	d_dt_out = (wca * ydiff(ca) + wcb * ydiff(cb)) * -(float)H; // t grows upwards
	return value;
}

// Size of a float copy whose larger side is target_size, keeping the aspect ratio; a very
// thin map does not shrink to nothing along its short side.
inline void resizedToFloatSize(size_t W, size_t H, int target_size, size_t& new_w_out, size_t& new_h_out)
{
	if(W < H)
	{
		new_h_out = (size_t)target_size;
		new_w_out = (size_t)((float)W * (float)target_size / (float)H);
	}
	else
	{
		new_w_out = (size_t)target_size;
		new_h_out = (size_t)((float)H * (float)target_size / (float)W);
	}
	new_w_out = std::max<size_t>(new_w_out, 1);
	new_h_out = std::max<size_t>(new_h_out, 1);
}

// Fills dest (new_w x new_h x N floats, interleaved, N from 1 to 3) from a W x H source with a separable
// tent of radius max(W / new_w, 1) source texels, clipped at the borders (no wrap) and
// renormalised by the weights inside. fetch(x, y, raw_out) writes the N raw values of source
// texel (x, y); the results are multiplied by scale.
template <class TexelFetch>
void tentResizeToFloat(size_t W, size_t H, size_t new_w, size_t new_h, size_t N, float scale, TexelFetch fetch, float* dest)
{
	const float f = (float)W / (float)new_w; // source texels per destination texel, both axes
	const float S = std::max(f, 1.0f);
	const float h = 1.0f / S;
	for(size_t i = 0; i < new_h; ++i)
	{
		const float cy = (float)i * f;
		const int64_t k_begin = std::max<int64_t>(0, (int64_t)(cy - (S - 1)));
		const int64_t k_end = std::min<int64_t>((int64_t)(cy + S + 1), (int64_t)H);
		for(size_t j = 0; j < new_w; ++j)
		{
			const float cx = (float)j * f;
			const int64_t l_begin = std::max<int64_t>(0, (int64_t)(cx - (S - 1)));
			const int64_t l_end = std::min<int64_t>((int64_t)(cx + S + 1), (int64_t)W);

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
					float raw[3];
					fetch((size_t)l, (size_t)k, raw);
					for(size_t c = 0; c < N; ++c)
						sum[c] += w * raw[c];
					weight_sum += w;
				}
			}
			const float norm = (weight_sum > 0) ? scale / weight_sum : 0.0f;
			float* out = dest + (j + i * new_w) * N;
			for(size_t c = 0; c < N; ++c)
				out[c] = sum[c] * norm;
		}
	}
}
