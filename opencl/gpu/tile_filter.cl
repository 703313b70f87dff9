// The tile filter: turns the tile image (one value per channel and path) into the filtered tile of
// (tile edge + 2) x (tile edge + 2) pixels, the tile with a margin of one pixel, channel count
// floats per pixel row by row, ready to be added into the layer. Every sample is spread over the
// pixels around its position by the renderer's splat filter (words 41-43), the same filter
// functions and layer-edge rules as the CPU splatters: box (the pixel the sample lies in), fast
// box (2 x 2 bilinear, a sample whose 2 x 2 footprint leaves the layer is dropped), radial (the
// stepped cone of 32 steps of squared distance) and the Mitchell-Netravali cubic; nothing lands
// outside the layer. The filtered tile's margin is one pixel, so a sample reaches only the 3 x 3
// pixels around its own: the box, fast-box and radial (radius up to 1.5) filters fit, the cubic
// (two pixels) is cut there. Each spectral slot's colour of a sample is first clamped: when the
// largest of its three values exceeds the clamp value, the three are scaled down to it (the fourth
// float, alpha in the first layer, stays). Needs the render-information words.

#define TILE_FILTER_MARGIN 1
#define TILE_FILTER_CHUNK 16

// The Mitchell-Netravali cubic's coefficients for blur B and ring C: a3, a2, a0 below distance 1,
// b3, b2, b1, b0 from 1 to 2. Worked out in double precision where the device has it, as the CPU
// splatter does, so that both evaluate the same polynomials.
#if defined(cl_khr_fp64)
#pragma OPENCL EXTENSION cl_khr_fp64 : enable
typedef double FilterCoefficientReal;
#else
typedef float FilterCoefficientReal;
#endif
inline void mitchellNetravaliCoefficients(float blur, float ring, float* k)
{
#pragma OPENCL FP_CONTRACT OFF
	const FilterCoefficientReal B = blur, C = ring;
	k[0] = (float)((12 - 9 * B - 6 * C) / 6);
	k[1] = (float)((-18 + 12 * B + 6 * C) / 6);
	k[2] = (float)((6 - 2 * B) / 6);
	k[3] = (float)((-B - 6 * C) / 6);
	k[4] = (float)((6 * B + 30 * C) / 6);
	k[5] = (float)((-12 * B - 48 * C) / 6);
	k[6] = (float)((8 * B + 24 * C) / 6);
}

// The cubic at distance d in [0, 2].
inline float mitchellNetravali(const float* k, float d)
{
#pragma OPENCL FP_CONTRACT OFF
	if(d < 1.0f)
		return (k[0] * d + k[1]) * d * d + k[2];
	return ((k[3] * d + k[4]) * d + k[5]) * d + k[6];
}

// The layer pixel a sample coordinate lies in, for the box filters, which use it only when it is
// inside the layer: there truncation is the floor, and every negative coordinate gives -1, which
// no layer pixel matches. (Cheaper than floor, which some CPU devices call out for.)
inline int tileFilterPixel(float X) { return X < 0.0f ? -1 : (int)X; }

// The weight with which a sample at (X, Y) (layer pixels) reaches layer pixel (c, r), which lies in
// the layer of w x h pixels. p0 and p1 are the filter's words; mn the cubic's coefficients.
inline float tileFilterWeight(int kind, float p0, float p1, const float* mn, float X, float Y, int c, int r, int w, int h)
{
	// Weights as the CPU splatters round them: no fused multiply-adds (the radial filter's steps
	// follow the rounded squared distance).
#pragma OPENCL FP_CONTRACT OFF
	const int ix = tileFilterPixel(X), iy = tileFilterPixel(Y);
	if(kind == RI_FILTER_BOX)
		return (ix == c && iy == r) ? 1.0f : 0.0f;
	if(kind == RI_FILTER_RADIAL)
	{
		// p0 is the radius R, p1 the table's scale 32 / R^2.
		const float dx = X - (float)c, dy = Y - (float)r;
		const float index = (dx * dx + dy * dy) * p1;
		if(!(index < 32.0f))
			return 0.0f;
		// The cone's step: (1 - sqrt(i / 32)) x 0.909294406818459 / R^2 (its integral over the disk
		// 1), with 1 - sqrt(x) as (1 - x) / (1 + sqrt(x)) to keep its precision near the rim.
		const float x = (float)(int)index / 32.0f;
		return ((1.0f - x) / (1.0f + sqrt(x))) * (0.909294406818459f * (p1 / 32.0f));
	}
	if(kind == RI_FILTER_MN_CUBIC)
		return mitchellNetravali(mn, fabs(X - (float)c)) * mitchellNetravali(mn, fabs(Y - (float)r));
	// Fast box.
	if(ix < 0 || ix + 1 >= w || iy < 0 || iy + 1 >= h)
		return 0.0f;
	const float fx = X - (float)ix, fy = Y - (float)iy;
	const float wx = (c == ix) ? 1.0f - fx : (c == ix + 1 ? fx : 0.0f);
	const float wy = (r == iy) ? 1.0f - fy : (r == iy + 1 ? fy : 0.0f);
	return wx * wy;
}

// One work item per pixel of the filtered tile; (tile_x, tile_y) is the filtered tile's first
// pixel in the layer (the tile's position minus the margin).
__kernel void filtering_kernel(int tile_x, int tile_y, int layer_width, int layer_height, int rng_seed, float clamp_value,
	int num_spectral_slots, __global const uint* qmc_samples, __global const float* tile_image, __global float* filtered_tile,
	int samples_per_pixel, int tile_edge, __global const uchar* render_info)
{
	__global const uint* ri = (__global const uint*)render_info;
	const int W = tile_edge + 2 * TILE_FILTER_MARGIN;
	const int ox = (int)get_global_id(0), oy = (int)get_global_id(1);
	if(ox >= W || oy >= W)
		return;
	const int num_channels = riInt(ri, RI_CHANNEL_COUNT);
	__global float* out = filtered_tile + (size_t)(oy * W + ox) * (size_t)num_channels;

	const int c = tile_x + ox, r = tile_y + oy; // this pixel in the layer
	const bool inside = c >= 0 && c < layer_width && r >= 0 && r < layer_height;
	const int kind = riInt(ri, RI_FILTER_KIND);
	const float p0 = riFloat(ri, RI_FILTER_PARAM0), p1 = riFloat(ri, RI_FILTER_PARAM1);
	float mn[7];
	mitchellNetravaliCoefficients(p0, p1, mn);
	const int s = samples_per_pixel;
	const size_t plane = (size_t)s * (size_t)tile_edge * (size_t)tile_edge;
	const int spectral_floats = 4 * num_spectral_slots;
	const uint seed = (uint)rng_seed;

	// The tile pixels (tile coordinates) whose samples can reach this pixel.
	const int sx0 = max(ox - 2, 0), sx1 = min(ox, tile_edge - 1);
	const int sy0 = max(oy - 2, 0), sy1 = min(oy, tile_edge - 1);

	for(int base = 0; base < num_channels; base += TILE_FILTER_CHUNK)
	{
		const int n = min(TILE_FILTER_CHUNK, num_channels - base);
		float acc[TILE_FILTER_CHUNK];
		for(int k = 0; k < TILE_FILTER_CHUNK; ++k)
			acc[k] = 0.0f;
		if(inside)
			for(int sy = sy0; sy <= sy1; ++sy)
				for(int sx = sx0; sx <= sx1; ++sx)
				{
					const int x = tile_x + TILE_FILTER_MARGIN + sx, y = tile_y + TILE_FILTER_MARGIN + sy; // the source pixel
					if(x >= layer_width || y >= layer_height)
						continue; // no paths start outside the layer
					const uint2 scrambles = tileSampleScrambles(x, y, layer_width, seed);
					for(int j = 0; j < s; ++j)
					{
						const float2 pos = scrambledTileSamplePosition(qmc_samples, j, x, y, scrambles);
						const float w = tileFilterWeight(kind, p0, p1, mn, pos.x, pos.y, c, r, layer_width, layer_height);
						if(w == 0.0f)
							continue;
						__global const float* v = tile_image + (size_t)((sy * tile_edge + sx) * s + j);
						int k = 0;
						// Spectral slots (chunks start at multiples of 4, so slots lie whole in one).
						for(; k < n && base + k < spectral_floats; k += 4)
						{
							const size_t ch = (size_t)(base + k);
							const float v0 = v[ch * plane], v1 = v[(ch + 1) * plane], v2 = v[(ch + 2) * plane], v3 = v[(ch + 3) * plane];
							const float largest = fmax(fmax(v0, v1), v2);
							const float scale = largest > clamp_value ? clamp_value / largest : 1.0f;
							acc[k] += w * (v0 * scale);
							acc[k + 1] += w * (v1 * scale);
							acc[k + 2] += w * (v2 * scale);
							acc[k + 3] += w * v3;
						}
						for(; k < n; ++k)
							acc[k] += w * v[(size_t)(base + k) * plane];
					}
				}
		for(int k = 0; k < n; ++k)
			out[base + k] = acc[k];
	}
}
