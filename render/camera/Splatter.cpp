#include "render/camera/Splatter.h"

#include "core/PCG32.h"
#include "core/StringUtils.h"

#include <algorithm>
#include <cmath>


namespace
{

// Adds weight w times the sample's value(s) to the pixel starting at `pixel`.
inline void addWeighted(float* pixel, const SplatSample& s, float w)
{
	float* p = pixel + s.channel_offset;
	p[0] += w * s.val0;
	if(s.flags & SplatSample::FLAG_THREE_VALUES)
	{
		p[1] += w * s.val1;
		p[2] += w * s.val2;
	}
}

// The first float of image pixel (col, row) in a buffer whose first pixel is (x_offset, y_offset).
inline float* pixelPtr(float* buffer, size_t floats_per_pixel, size_t row_stride, int x_offset, int y_offset, int col, int row)
{
	return buffer + ((size_t)(row - y_offset) * row_stride + (size_t)(col - x_offset)) * floats_per_pixel;
}

// Samples of a progressive pass land anywhere in the image, so the two rows a bilinear splat adds
// to are seldom in the cache: their lines are asked for this many samples ahead, and the wait
// for memory overlaps the work on the samples in between.
constexpr size_t BILINEAR_PREFETCH_AHEAD = 8;

// Asks for the cache line holding *p. An instruction of its own: GCC drops _mm_prefetch and
// __builtin_prefetch here as dead code.
inline void prefetchLine(const float* p)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
	asm volatile("prefetcht0 %0" : : "m"(*(const char*)p));
#else
	(void)p;
#endif
}

// Where the bilinear footprint of a sample lies: its first pixel (null when the footprint
// leaves the image: the image bounds it, the buffer may be a tile of it) and the fractions
// towards the next column and row.
struct Footprint
{
	float* p00;
	float fx, fy;
};

// The footprint of s, whose cache lines it asks for: found once, some samples ahead.
inline Footprint findFootprint(const SplatSample& s, float* buffer, size_t floats_per_pixel, size_t row_stride, int x_offset,
	int y_offset, int width, int height)
{
	const float X = s.x * (float)width, Y = s.y * (float)height;
	const int ix = (int)X, iy = (int)Y;
	Footprint f;
	f.fx = X - (float)ix;
	f.fy = Y - (float)iy;
	if(ix < 0 || ix + 1 >= width || iy < 0 || iy + 1 >= height)
	{
		f.p00 = nullptr;
		return f;
	}
	f.p00 = buffer + ((size_t)(iy - y_offset) * row_stride + (size_t)(ix - x_offset)) * floats_per_pixel;
	const float* q00 = f.p00 + s.channel_offset;
	const float* q01 = q00 + row_stride * floats_per_pixel;
	const size_t last = floats_per_pixel + 2; // the last float of the right-hand pixel's values
	prefetchLine(q00);
	prefetchLine(q00 + last);
	prefetchLine(q01);
	prefetchLine(q01 + last);
	return f;
}

} // namespace


void FastSubpixelSplatter::splat(const SplatSample* samples, size_t num_samples, float* buffer, size_t floats_per_pixel,
	size_t row_stride, int x_offset, int y_offset, int width, int height, bool stochastic) const
{
	if(stochastic)
	{
		// Restarted on every call so that a batch is always placed the same way.
		PCG32 rng;
		for(size_t i = 0; i < num_samples; ++i)
		{
			const SplatSample& s = samples[i];
			const float u1 = rng.unitRandom();
			const float u2 = rng.unitRandom(); // drawn even for dropped samples
			const float X = s.x * (float)width, Y = s.y * (float)height;
			const int ix = (int)X, iy = (int)Y;
			const int col = (X - (float)ix > u1) ? ix + 1 : ix;
			const int row = (Y - (float)iy > u2) ? iy + 1 : iy;
			// Unsigned compares also drop negative positions.
			if((unsigned int)col < (unsigned int)width && (unsigned int)row < (unsigned int)height)
				addWeighted(pixelPtr(buffer, floats_per_pixel, row_stride, x_offset, y_offset, col, row), s, 1.0f);
		}
		return;
	}

	Footprint ahead[BILINEAR_PREFETCH_AHEAD];
	for(size_t i = 0; i < std::min(num_samples, BILINEAR_PREFETCH_AHEAD); ++i)
		ahead[i] = findFootprint(samples[i], buffer, floats_per_pixel, row_stride, x_offset, y_offset, width, height);
	for(size_t i = 0; i < num_samples; ++i)
	{
		Footprint& slot = ahead[i % BILINEAR_PREFETCH_AHEAD];
		const Footprint f = slot;
		if(i + BILINEAR_PREFETCH_AHEAD < num_samples)
			slot = findFootprint(samples[i + BILINEAR_PREFETCH_AHEAD], buffer, floats_per_pixel, row_stride, x_offset, y_offset, width, height);
		if(!f.p00)
			continue; // the whole footprint or nothing
		const SplatSample& s = samples[i];
		float* p01 = f.p00 + row_stride * floats_per_pixel;
		addWeighted(f.p00, s, (1 - f.fx) * (1 - f.fy));
		addWeighted(f.p00 + floats_per_pixel, s, f.fx * (1 - f.fy));
		addWeighted(p01, s, (1 - f.fx) * f.fy);
		addWeighted(p01 + floats_per_pixel, s, f.fx * f.fy);
	}
}


void NaiveSplatter::splat(const SplatSample* samples, size_t num_samples, float* buffer, size_t floats_per_pixel,
	size_t row_stride, int x_offset, int y_offset, int width, int height, bool /*stochastic*/) const
{
	for(size_t i = 0; i < num_samples; ++i)
	{
		const SplatSample& s = samples[i];
		const int ix = (int)(s.x * (float)width), iy = (int)(s.y * (float)height);
		// The image bounds the sample (the buffer may be a tile of it).
		if((unsigned int)ix < (unsigned int)width && (unsigned int)iy < (unsigned int)height)
			addWeighted(pixelPtr(buffer, floats_per_pixel, row_stride, x_offset, y_offset, ix, iy), s, 1.0f);
	}
}


MitchellNetravaliSplatter::MitchellNetravaliSplatter(float blur_, float ring_)
:	blur(blur_), ring(ring_)
{
	const double B = blur_, C = ring_;
	a3 = (float)((12 - 9 * B - 6 * C) / 6);
	a2 = (float)((-18 + 12 * B + 6 * C) / 6);
	a0 = (float)((6 - 2 * B) / 6);
	b3 = (float)((-B - 6 * C) / 6);
	b2 = (float)((6 * B + 30 * C) / 6);
	b1 = (float)((-12 * B - 48 * C) / 6);
	b0 = (float)((8 * B + 24 * C) / 6);
}


std::string MitchellNetravaliSplatter::getDescription() const
{
	return "mn_cubic, blur=" + StringUtils::floatToString(blur) + ", ring=" + StringUtils::floatToString(ring);
}


void MitchellNetravaliSplatter::splat(const SplatSample* samples, size_t num_samples, float* buffer, size_t floats_per_pixel,
	size_t row_stride, int x_offset, int y_offset, int width, int height, bool /*stochastic*/) const
{
	for(size_t i = 0; i < num_samples; ++i)
	{
		const SplatSample& s = samples[i];
		const float X = s.x * (float)width, Y = s.y * (float)height;
		const int ix = (int)X, iy = (int)Y;

		float col_weight[4];
		for(int k = 0; k < 4; ++k)
			col_weight[k] = eval(std::fabs(X - (float)(ix - 1 + k)));

		const int row_begin = std::max(iy - 1, 0);
		const int row_end = std::min(iy + 2, height - 1);
		for(int row = row_begin; row <= row_end; ++row)
		{
			const float row_weight = eval(std::fabs(Y - (float)row));
			for(int k = 0; k < 4; ++k)
			{
				const int col = ix - 1 + k;
				if(col < 0 || col >= width)
					continue;
				addWeighted(pixelPtr(buffer, floats_per_pixel, row_stride, x_offset, y_offset, col, row), s, col_weight[k] * row_weight);
			}
		}
	}
}


RadialSplatter::RadialSplatter()
{
	setRadius(1.4142135623730951);
}


void RadialSplatter::setRadius(double radius_)
{
	radius = radius_;
	const double r2 = radius_ * radius_;
	index_scale = TABLE_SIZE / r2;
	// A cone profile; the factor makes the stepped table's integral over the disk 1.
	for(int i = 0; i < TABLE_SIZE; ++i)
		table[i] = (float)((1 - std::sqrt(i / (double)TABLE_SIZE)) * 0.909294406818459 / r2);
}


void RadialSplatter::splat(const SplatSample* samples, size_t num_samples, float* buffer, size_t floats_per_pixel,
	size_t row_stride, int x_offset, int y_offset, int width, int height, bool /*stochastic*/) const
{
	for(size_t i = 0; i < num_samples; ++i)
	{
		const SplatSample& s = samples[i];
		// Single precision throughout: with R = sqrt(2) the scale 32 / R^2 rounds to exactly
		// 16, so pixels at distance R index 32 and get nothing.
		const float X = s.x * (float)width, Y = s.y * (float)height;
		const float R = (float)radius, scale = (float)index_scale;
		const int col_begin = std::clamp((int)(X - R), 0, width - 1);
		const int col_end = std::clamp((int)(X + R + 0.99999f), 0, width - 1);
		const int row_begin = std::clamp((int)(Y - R), 0, height - 1);
		const int row_end = std::clamp((int)(Y + R + 0.99999f), 0, height - 1);
		for(int row = row_begin; row <= row_end; ++row)
		{
			const float dy = Y - (float)row;
			for(int col = col_begin; col <= col_end; ++col)
			{
				const float dx = X - (float)col;
				const float index = (dx * dx + dy * dy) * scale;
				if(index < (float)TABLE_SIZE) // also keeps the truncation in range
					addWeighted(pixelPtr(buffer, floats_per_pixel, row_stride, x_offset, y_offset, col, row), s, table[(int)index]);
			}
		}
	}
}
