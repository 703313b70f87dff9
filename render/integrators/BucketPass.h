#pragma once

#include "core/AlignedVector.h"
#include "core/HilbertCurve.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

class MasterBuffer;
class PCG32;
class RendererSettings;
class RenderChannels;
class SobolSequence;
class Splatter;
class ThreadMessageSink;


// One bucket of a bucketed pass, as popped from the master buffer's queue.
struct BucketJob
{
	uint64_t w, h;   // buffer size at the current resolution
	uint32_t g;      // bucket side
	uint32_t n;      // samples per pixel per pass
	uint64_t m;      // buckets per pass
	int64_t x0, y0;  // the bucket's first pixel
	bool render;     // false: outside every render region (the bucket still counts)
	int64_t o, t;    // tile margin and side (t = 2 o + g)
	size_t stride;   // floats per buffer pixel
};


// What the bucketed per-thread renderers share: the bucket queue's pop with the render-region
// test, the pass's scrambled Sobol values per pixel, the Hilbert order of a bucket, a private
// tile with a filter margin, its addition into the master buffer and the pass bookkeeping.
// Every thread of a bucketed render has the same seed, so that a pixel's sample values do not
// depend on the thread that renders it. Owned by one render thread.
class BucketPass
{
public:
	static const uint32_t NUM_DIMS = 32;

	// The 32 random offsets: 0 for seed 0, else 32 consecutive outputs of rng.
	BucketPass(uint32_t seed, PCG32& rng);
	~BucketPass();

	// Pops a bucket; false when the queue is empty. When the bucket is to be rendered, zeroes
	// the tile (margin ceil(splatter radius) + 1) and makes ready the pass's Sobol points and the
	// Hilbert order.
	bool begin(MasterBuffer& master_buffer, const RendererSettings& settings, const Splatter& splatter, BucketJob& job);

	// The per-dimension scramble of buffer pixel (x, y), offsets included.
	void scramblePixel(const BucketJob& job, int64_t x, int64_t y, uint32_t* scrambled) const;
	// The NUM_DIMS values of sample i of a pixel in [0, 1).
	void sampleValues(const uint32_t* scrambled, uint32_t i, float* values) const;

	// A progressive sample's values (NUM_DIMS; values 2 and 3 place it on the w x h buffer):
	// every other dimension is turned by the scramble of the buffer pixel it lands in, so that
	// neighbouring pixels' samples are not correlated; the position itself is kept.
	static void scrambleAtImagePosition(float* values, uint64_t w, uint64_t h);
	// The same in pieces: the index of the buffer pixel values 2 and 3 place a sample on (w and
	// h not 0), and values of dimensions d .. d + 3 (d a multiple of 4) turned by that pixel's
	// scramble (all four, the position's too).
	static uint32_t imagePixelIndex(const float* values, uint64_t w, uint64_t h)
	{
		const uint64_t x = std::min<uint64_t>(w - 1, (uint64_t)((double)values[2] * (double)w));
		const uint64_t y = std::min<uint64_t>(h - 1, (uint64_t)((double)values[3] * (double)h));
		return (uint32_t)(x + w * y);
	}
	static void scrambleGroup(float* values, uint32_t d, uint32_t pixel_index);

	// The tile's float for buffer pixel (x, y), channel offset c.
	float* tileAt(const BucketJob& job, int64_t x, int64_t y, size_t c = 0)
	{
		return &tile[job.stride * (size_t)((x - job.x0 + job.o) + (y - job.y0 + job.o) * job.t) + c];
	}

	// Whether the tile goes to the back data (then under the back lock, else the front lock).
	static bool toBackData(const MasterBuffer& master_buffer);
	// The buffer the tile is added to: back data, else region data, else front data.
	static float* tileTarget(MasterBuffer& master_buffer);
	// Adds the tile over its rectangle clipped to the buffer; the caller holds the lock.
	void addTile(const BucketJob& job, float* target) const;
	// Counts the bucket as done; the last one of the pass posts the pass end to sink (may be null).
	static void finish(MasterBuffer& master_buffer, const BucketJob& job, ThreadMessageSink* sink);

	std::unique_ptr<SobolSequence> sequence;
	AlignedVector<uint32_t, 16> points; // samplesPerPixelPerPass x NUM_DIMS words
	int32_t points_base;
	uint32_t offsets[NUM_DIMS];
	AlignedVector<float, 16> tile;
	std::vector<HilbertCurve::Point> hilbert_order; // over the smallest power-of-two square holding a bucket
};
