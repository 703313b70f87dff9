#include "render/integrators/BucketPass.h"

#include "render/integrators/MasterBuffer.h"
#include "render/integrators/RenderThreadMessages.h"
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

// The float just below 2^-32: every 32-bit word maps below 1.
const float WORD_TO_UNIT = 2.3283062977608182e-10f;

const uint32_t HASH_XOR = 0xbc602fu, HASH_MULTIPLIER = 0x9e3779b9u;

// The per-pixel, per-dimension scramble of bucketed sample values.
inline uint32_t pixelHash(uint32_t pixel_index, uint32_t d)
{
	uint32_t u = (32u * pixel_index + d) ^ HASH_XOR;
	u *= HASH_MULTIPLIER;
	u = (u ^ (u >> 26) ^ (u << 6)) * HASH_MULTIPLIER;
	return u + ((u >> 12) ^ (u << 5));
}

// (d ^ the hash constant's low five bits) x the multiplier, for the 32 dimensions.
struct LowProducts
{
	alignas(16) uint32_t words[32];
};
constexpr LowProducts makeLowProducts()
{
	LowProducts p{};
	for(uint32_t d = 0; d < 32; ++d)
		p.words[d] = (d ^ (HASH_XOR & 31u)) * HASH_MULTIPLIER;
	return p;
}
constexpr LowProducts LOW_PRODUCTS = makeLowProducts();

// The low 32 bits of the lanes' products (SSE2 has only the even lanes' 64-bit products).
inline __m128i mulLow(__m128i a, __m128i b)
{
	const __m128i even = _mm_mul_epu32(a, b);
	const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
	return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)), _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

uint64_t ceilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

} // namespace


BucketPass::BucketPass(uint32_t seed, PCG32& rng) : sequence(new SobolSequence(NUM_DIMS)), points_base(-1)
{
	for(uint32_t d = 0; d < NUM_DIMS; ++d)
		offsets[d] = (seed != 0) ? rng.nextUInt() : 0;
}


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
	job.o = (int64_t)std::ceil(splatter.getSupportRadius()) + 1;
	job.t = 2 * job.o + job.g;

	const int64_t g = job.g, x0 = job.x0, y0 = job.y0;
	job.render = true;
	if(!settings.render_regions.empty())
	{
		// Regions are in image pixels; the bucket in full-resolution buffer pixels.
		const int64_t s = (int64_t)mb.superSampleFactor, mg = (int64_t)mb.margin;
		job.render = false;
		for(const RendererRenderRegion& R : settings.render_regions)
			if(s * (mg + R.x1) < x0 + g && s * (mg + R.y1) < y0 + g && x0 < s * (mg + R.x2) && y0 < s * (mg + R.y2))
				job.render = true;
	}
	if(!job.render)
		return true;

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
	for(uint32_t d = 0; d < NUM_DIMS; ++d)
		scrambled[d] = pixelHash(pixel_index, d) + offsets[d];
}


void BucketPass::sampleValues(const uint32_t* scrambled, uint32_t i, float* values) const
{
	const uint32_t* point = &points[(size_t)i * NUM_DIMS];
	for(uint32_t d = 0; d < NUM_DIMS; ++d)
		values[d] = (float)(scrambled[d] + point[d]) * WORD_TO_UNIT;
}


void BucketPass::scrambleAtImagePosition(float* values, uint64_t w, uint64_t h)
{
	if(w == 0 || h == 0)
		return;
	const uint64_t x = std::min<uint64_t>(w - 1, (uint64_t)((double)values[2] * (double)w));
	const uint64_t y = std::min<uint64_t>(h - 1, (uint64_t)((double)values[3] * (double)h));
	const uint32_t pixel_index = (uint32_t)(x + w * y);
	static_assert(NUM_DIMS % 4 == 0 && NUM_DIMS <= 32, "whole groups of four dimensions, each with its low product");
	const float u = values[2], v = values[3];
	// Four dimensions at a time, the same words as the scalar form: value x 2^32 is exact in
	// float, truncated to 32 bits (through the signed conversion, 2^31 taken off and put back,
	// so a value of 1 wraps to 0 as the 64-bit conversion does), the pixel's hash added, and the
	// sum turned back to float with one rounding (high and low halves exact, their sum rounded).
	const __m128 two_32 = _mm_set1_ps(4294967296.f), two_31 = _mm_set1_ps(2147483648.f);
	const __m128i sign = _mm_set1_epi32((int)0x80000000u), low16 = _mm_set1_epi32(0xffff);
	const __m128i golden = _mm_set1_epi32((int)HASH_MULTIPLIER);
	const __m128 two_16 = _mm_set1_ps(65536.f), to_unit = _mm_set1_ps(WORD_TO_UNIT);
	// The hash's first product: 32 x pixel + d has d in its low five bits, so its xor with the
	// hash constant is the high bits' part (once per sample) plus (d ^ 15), and so is the product.
	const __m128i high_product = _mm_set1_epi32((int)((((32u * pixel_index) ^ HASH_XOR) & ~31u) * HASH_MULTIPLIER));
	for(uint32_t d = 0; d < NUM_DIMS; d += 4)
	{
		const __m128 scaled = _mm_mul_ps(_mm_loadu_ps(values + d), two_32);
		const __m128 high = _mm_cmpge_ps(scaled, two_31);
		const __m128i word = _mm_xor_si128(_mm_cvttps_epi32(_mm_sub_ps(scaled, _mm_and_ps(high, two_31))),
			_mm_and_si128(_mm_castps_si128(high), sign));

		__m128i hash = _mm_add_epi32(high_product, _mm_load_si128((const __m128i*)(LOW_PRODUCTS.words + d)));
		hash = mulLow(_mm_xor_si128(_mm_xor_si128(hash, _mm_srli_epi32(hash, 26)), _mm_slli_epi32(hash, 6)), golden);
		hash = _mm_add_epi32(hash, _mm_xor_si128(_mm_srli_epi32(hash, 12), _mm_slli_epi32(hash, 5)));

		const __m128i sum = _mm_add_epi32(word, hash);
		const __m128 back = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(sum, 16)), two_16),
			_mm_cvtepi32_ps(_mm_and_si128(sum, low16)));
		_mm_storeu_ps(values + d, _mm_mul_ps(back, to_unit));
	}
	values[2] = u;
	values[3] = v;
}


bool BucketPass::toBackData(const MasterBuffer& mb) { return !mb.channels.backData.empty(); }


float* BucketPass::tileTarget(MasterBuffer& mb)
{
	RenderChannels& ch = mb.channels;
	return toBackData(mb) ? ch.backData.data() : (ch.regionDataPresent ? ch.regionData.data() : ch.frontData.data());
}


void BucketPass::addTile(const BucketJob& job, float* target) const
{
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
