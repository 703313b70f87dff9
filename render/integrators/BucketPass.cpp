/*
 * Renders a pass as square buckets that threads pop from a common queue and accumulate in a
 * private tile, so channel data is shared only in the final addition. After begin has filled the
 * job, cleared the tile and prepared the Sobol points, the caller takes a pixel's words from
 * scramblePixel, turns them into values with sampleValues and writes through tileAt. addTile then
 * merges the tile. finish must follow every successful begin, even for a bucket that is not
 * rendered, because it counts the pass down.
 */
#include "render/integrators/BucketPass.h"

#include "render/integrators/MasterBuffer.h"
#include "render/integrators/RenderThreadMessages.h"
#include "render/integrators/SampleScramble.h"
#include "render/camera/RendererSettings.h"
#include "render/camera/Splatter.h"
#include "core/PCG32.h"
#include "core/SobolSequence.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>


namespace
{

using SampleScramble::WORD_TO_UNIT;
using SampleScramble::pixelHash;

// A bucketed sample's value of one dimension: the pixel's scramble word plus the point's.
inline float wordsToValue(uint32_t scrambled, uint32_t point) { return (float)(scrambled + point) * WORD_TO_UNIT; }

uint64_t ceilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

} // namespace


BucketPass::BucketPass(uint32_t seed, PCG32& rng) : sequence(new SobolSequence(NUM_DIMS)), points_base(-1)
{
	for(uint32_t d = 0; d < NUM_DIMS; ++d)
		offsets[d] = (seed != 0) ? rng.nextUInt() : 0;
}


// Defined here because the header only forward-declares SobolSequence, and unique_ptr needs the
// complete type to delete it.
BucketPass::~BucketPass() {}


bool BucketPass::begin(MasterBuffer& mb, const RendererSettings& settings, const Splatter& splatter, BucketJob& job)
{
	HilbertCurve::Point bucket;
	if(!mb.bucketQueue.pop(bucket))
		return false;

	job.w = mb.getLayerWidth();
	job.h = mb.getLayerHeight();
	job.g = mb.bucketSize;
	job.n = mb.samplesPerPixelPerPass;
	job.m = ceilDiv(job.w, job.g) * ceilDiv(job.h, job.g);
	job.x0 = (int64_t)bucket.x * job.g;
	job.y0 = (int64_t)bucket.y * job.g;
	job.stride = (size_t)mb.channels.stride;
	// A support radius of 1.5 gives o = 3, so a bucket of side 16 gets a tile of side 22.
	job.o = (int64_t)std::ceil(splatter.getSupportRadius()) + 1;
	job.t = 2 * job.o + job.g;

	const int64_t g = job.g, x0 = job.x0, y0 = job.y0;
	job.render = true;
	if(!settings.render_regions.empty())
	{
		// Regions are in image pixels; the bucket in full-resolution buffer pixels.
		const int64_t s = (int64_t)mb.superSampleFactor, mg = (int64_t)mb.margin;
		// The overlap test is strict, so touching edges do not count. With s = 2, mg = 4, x1 = 10
		// and x2 = 20 the region spans 28 to 48: buckets of side 16 at x0 = 16 and 32 meet it, the
		// one at 48 does not.
		job.render = false;
		for(const RendererRenderRegion& R : settings.render_regions)
			if(s * (mg + R.x1) < x0 + g && s * (mg + R.y1) < y0 + g && x0 < s * (mg + R.x2) && y0 < s * (mg + R.y2))
				job.render = true;
	}
	if(!job.render)
		return true;

	// The tile may still hold the previous bucket's sums, which would be added a second time if
	// not cleared.
	tile.resizeNoCopy(job.stride * (size_t)(job.t * job.t));
	if(!tile.empty())
		std::memset(tile.data(), 0, tile.size() * sizeof(float));

	// The pass's Sobol points (rebuilt also when the pass size changes at the same base).
	if(points_base != mb.sampleIndexBase || points.size() != (size_t)job.n * NUM_DIMS)
	{
		if(sequence->getIndex() != (uint32_t)mb.sampleIndexBase)
			sequence->setIndex((uint32_t)mb.sampleIndexBase);
		points.resizeNoCopy((size_t)job.n * NUM_DIMS);
		for(uint32_t i = 0; i < job.n; ++i)
			sequence->evalPointsInt(&points[(size_t)i * NUM_DIMS]);
		points_base = mb.sampleIndexBase;
	}

	// For g = 16 this ends with P = 16 and order 4. The curve depends on P alone, so later buckets
	// of the same size reuse it.
	uint32_t P = 1;
	int order = 0;
	while(P < job.g)
	{
		P *= 2;
		++order;
	}
	if(hilbert_order.size() != (size_t)P * P)
	{
		hilbert_order.resize((size_t)P * P);
		if(order == 0)
			hilbert_order[0] = HilbertCurve::Point{ 0, 0 };
		else
		{
			const int basis[4] = { 1, 0, 0, 1 };
			HilbertCurve::build(1, order, basis, 0, 0, 0, hilbert_order.data());
		}
	}
	return true;
}


void BucketPass::scramblePixel(const BucketJob& job, int64_t x, int64_t y, uint32_t* scrambled) const
{
	const uint32_t pixel_index = (uint32_t)(x + (int64_t)job.w * y);
	// These sums and the later one with the point wrap at 32 bits, which rotates the value within
	// the unit interval: as fractions of the word range, 0.75 + 0.5 becomes 0.25.
	for(uint32_t d = 0; d < NUM_DIMS; ++d)
		scrambled[d] = pixelHash(pixel_index, d) + offsets[d];
}


void BucketPass::sampleValues(const uint32_t* scrambled, uint32_t i, float* values) const
{
	const uint32_t* point = &points[(size_t)i * NUM_DIMS];
	for(uint32_t d = 0; d < NUM_DIMS; ++d)
		values[d] = wordsToValue(scrambled[d], point[d]);
}


void BucketPass::scrambleAtImagePosition(float* values, uint64_t w, uint64_t h)
{
	if(w == 0 || h == 0)
		return;
	// The pixel must be found before any value is turned. The first group also turns values 2 and
	// 3, hence the saved copies written back afterwards.
	const uint32_t pixel_index = imagePixelIndex(values, w, h);
	const float u = values[2], v = values[3];
	for(uint32_t d = 0; d < NUM_DIMS; d += 4)
		scrambleGroup(values + d, d, pixel_index);
	values[2] = u;
	values[3] = v;
}


void BucketPass::scrambleGroup(float* values, uint32_t d, uint32_t pixel_index)
{
	static_assert(NUM_DIMS % 4 == 0 && NUM_DIMS <= 32, "whole groups of four dimensions, each with its low product");
	_mm_storeu_ps(values, SampleScramble::scrambleLanes(_mm_loadu_ps(values), SampleScramble::highProduct(pixel_index), d));
}


bool BucketPass::toBackData(const MasterBuffer& mb) { return !mb.channels.backData.empty(); }


float* BucketPass::tileTarget(MasterBuffer& mb)
{
	RenderChannels& ch = mb.channels;
	return toBackData(mb) ? ch.backData.data() : (ch.regionDataPresent ? ch.regionData.data() : ch.frontData.data());
}


void BucketPass::addTile(const BucketJob& job, float* target) const
{
	// Margin pixels outside the buffer are dropped: with x0 = 0 and o = 3 the tile starts at -3,
	// and its first three columns are skipped.
	const int64_t w = (int64_t)job.w, h = (int64_t)job.h;
	const int64_t bx_begin = std::max<int64_t>(0, job.x0 - job.o), bx_end = std::min<int64_t>(w, job.x0 - job.o + job.t);
	const int64_t by_begin = std::max<int64_t>(0, job.y0 - job.o), by_end = std::min<int64_t>(h, job.y0 - job.o + job.t);
	for(int64_t by = by_begin; by < by_end; ++by)
		for(int64_t bx = bx_begin; bx < bx_end; ++bx)
		{
			float* dst = target + job.stride * (size_t)(bx + by * w);
			const float* src = &tile[job.stride * (size_t)((bx - job.x0 + job.o) + (by - job.y0 + job.o) * job.t)];
			for(size_t c = 0; c < job.stride; ++c)
				dst[c] += src[c];
		}
}


void BucketPass::finish(MasterBuffer& mb, const BucketJob& job, ThreadMessageSink* sink)
{
	// r is the count before the decrement, so exactly one thread sees 1 and posts the message,
	// after releasing the lock. With m = 12, r = 12 gives progress 1/12 and r = 1 gives 1.
	const uint64_t r = mb.numBuckets.fetch_sub(1);
	{
		Lock lock(mb.layoutLock); // every render thread finishes buckets
		mb.passProgress = (double)(job.m - r + 1) / (double)job.m;
		mb.secondsToPassEnd = (double)mb.layerHeight * (double)mb.layerWidth * (1 - mb.passProgress) * job.n / mb.samplesPerSecond;
	}
	if(r == 1 && sink)
	{
		const ThreadMessageRef msg(new PassDoneMessage((int32_t)(mb.passCounter.load() - 1), mb.sceneEpoch));
		sink->handleMessage(msg);
	}
}
