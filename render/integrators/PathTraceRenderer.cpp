#include "render/integrators/PathTraceRenderer.h"

#include "render/integrators/BidirPathTracer.h"
#include "render/integrators/MLTPathTracer.h"
#include "render/integrators/MasterBuffer.h"
#include "render/integrators/RenderThreadMessages.h"
#include "render/integrators/ShadowPassTracer.h"
#include "render/integrators/SharedSampleState.h"
#include "render/camera/RendererSettings.h"
#include "render/world/World.h"
#include "core/SobolSequence.h"
#include "core/StringUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>


namespace
{

// The float just below 2^-32: every 32-bit word maps below 1.
const float WORD_TO_UNIT = 2.3283062977608182e-10f;

// The per-pixel, per-dimension scramble of bucketed sample values.
inline uint32_t pixelHash(uint32_t pixel_index, uint32_t d)
{
	uint32_t u = (32u * pixel_index + d) ^ 0xbc602fu;
	u *= 0x9e3779b9u;
	u = (u ^ (u >> 26) ^ (u << 6)) * 0x9e3779b9u;
	return u + ((u >> 12) ^ (u << 5));
}

uint64_t ceilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

} // namespace


PathTraceRenderer::PathTraceRenderer(const World& world_, uint32_t seed, const RendererSettings& settings_, MasterBuffer& master_buffer_,
	SharedSampleState* shared_state, ThreadMessageSink* sink_)
:	sink(sink_), settings(settings_), master_buffer(master_buffer_), qmc_init_time(0), path_building_time(0), splatting_time(0),
	rng(seed, 1), world(world_), bucket_points_base(-1)
{
	splat_buffer.init(master_buffer);
	bucket_sequence.reset(new SobolSequence(NUM_DIMS));

	if(settings.shadow_pass)
		path_builder = new ShadowPassTracer(world, master_buffer, rng, settings);
	else if(settings.bidirectional)
		path_builder = new BidirPathTracer(world, master_buffer, rng, settings);
	else
		path_builder = new MLTPathTracer(world, master_buffer, rng, settings);

	if(shared_state)
		sobol_stream.reset(new SharedSobolStream(*shared_state));

	for(uint32_t d = 0; d < NUM_DIMS; ++d)
		offsets[d] = (seed != 0) ? rng.nextUInt() : 0;
}


PathTraceRenderer::~PathTraceRenderer() {}


uint32_t PathTraceRenderer::renderPass(const Splatter& splatter, uint32_t num_samples, bool flush, PrintOutput&)
{
	// The shader externals' current world is not set here: the render world does not yet
	// answer the shader-world queries.
	if(settings.usesBucketedRendering())
		return bucketedPass(splatter);
	return progressivePass(splatter, num_samples, flush);
}


uint32_t PathTraceRenderer::progressivePass(const Splatter& splatter, uint32_t num_samples, bool flush)
{
	if(!sobol_stream)
		return 0;
	float values[NUM_DIMS];
	uint32_t count;
	for(uint32_t i = 0; i < num_samples; ++i)
	{
		sobol_stream->next(values);
		path_builder->trace(-1, -1, -1, -1, values, NUM_DIMS, nullptr, trace_splats, count);
		for(const SampleSplat& s : trace_splats)
			splat_buffer.append(s, splatter);
	}
	if(flush)
		splat_buffer.flush(splatter);
	return num_samples;
}


uint32_t PathTraceRenderer::bucketedPass(const Splatter& splatter)
{
	MasterBuffer& mb = master_buffer;
	HilbertCurve::Point bucket;
	if(!mb.bucketQueue.pop(bucket))
		return 0;

	const uint64_t w = mb.getLayerWidth(), h = mb.getLayerHeight();
	const uint32_t g = mb.bucketSize;
	const uint32_t n = mb.samplesPerPixelPerPass;
	const uint64_t m = ceilDiv(w, g) * ceilDiv(h, g);
	const int64_t x0 = (int64_t)bucket.x * g, y0 = (int64_t)bucket.y * g;

	bool render = true;
	if(!settings.render_regions.empty())
	{
		// Regions are in image pixels; the bucket in full-resolution buffer pixels.
		const int64_t s = (int64_t)mb.superSampleFactor, mg = (int64_t)mb.margin;
		render = false;
		for(const RendererRenderRegion& R : settings.render_regions)
			if(s * (mg + R.x1) < x0 + g && s * (mg + R.y1) < y0 + g && x0 < s * (mg + R.x2) && y0 < s * (mg + R.y2))
				render = true;
	}

	if(render)
	{
		RenderChannels& ch = mb.channels;
		const size_t stride = (size_t)ch.stride;

		// Tile with a filter margin on every side.
		const int64_t o = (int64_t)std::ceil(splatter.getSupportRadius()) + 1;
		const int64_t t = 2 * o + g;
		tile.resizeNoCopy(stride * (size_t)(t * t));
		if(!tile.empty())
			std::memset(tile.data(), 0, tile.size() * sizeof(float));

		// The pass's Sobol points (rebuilt also when the pass size changes at the same base).
		if(bucket_points_base != mb.sampleIndexBase || bucket_points.size() != (size_t)n * NUM_DIMS)
		{
			if(bucket_sequence->getIndex() != (uint32_t)mb.sampleIndexBase)
				bucket_sequence->setIndex((uint32_t)mb.sampleIndexBase);
			bucket_points.resizeNoCopy((size_t)n * NUM_DIMS);
			for(uint32_t i = 0; i < n; ++i)
				bucket_sequence->evalPointsInt(&bucket_points[(size_t)i * NUM_DIMS]);
			bucket_points_base = mb.sampleIndexBase;
		}

		// Hilbert order over the smallest power-of-two square holding the bucket.
		uint32_t P = 1;
		int order = 0;
		while(P < g)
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

		const bool at_pixel = settings.decorrelatedPixelSampling();
		const bool region_flag = ch.regionDataPresent;
		float values[NUM_DIMS];
		uint32_t scrambled[NUM_DIMS];
		SplatSample ss;
		for(const HilbertCurve::Point& p : hilbert_order)
		{
			const int64_t x = x0 + p.x, y = y0 + p.y;
			if(x < 1 || x >= (int64_t)w - 1 || y < 1 || y >= (int64_t)h - 1)
				continue; // the outermost ring of buffer pixels gets no samples of its own
			const uint32_t pixel_index = (uint32_t)(x + (int64_t)w * y);
			for(uint32_t d = 0; d < NUM_DIMS; ++d)
				scrambled[d] = pixelHash(pixel_index, d) + offsets[d];

			for(uint32_t i = 0; i < n; ++i)
			{
				const uint32_t* point = &bucket_points[(size_t)i * NUM_DIMS];
				for(uint32_t d = 0; d < NUM_DIMS; ++d)
					values[d] = (float)(scrambled[d] + point[d]) * WORD_TO_UNIT;

				uint32_t count;
				path_builder->trace((int32_t)x, (int32_t)y, (int32_t)w, (int32_t)h, values, NUM_DIMS, nullptr, trace_splats, count);

				for(size_t k = count; k < trace_splats.size(); ++k)
				{
					SplatBuffer::toSplatSample(trace_splats[k], ss);
					deferred_splats.push_back(ss);
				}
				for(uint32_t k = 0; k < count; ++k)
				{
					const SampleSplat& s = trace_splats[k];
					if(at_pixel)
					{
						float* dst = &tile[stride * (size_t)((o + p.x) + (o + p.y) * t) + s.channel];
						dst[0] += s.value[0];
						if(s.kind & 1)
						{
							dst[1] += s.value[1];
							dst[2] += s.value[2];
						}
					}
					else
					{
						SplatBuffer::toSplatSample(s, ss);
						splatter.splat(&ss, 1, tile.data(), stride, (size_t)t, (int)(x0 - o), (int)(y0 - o), (int)w, (int)h, false);
					}
				}
			}
		}

		// Into the master buffer under one lock.
		const bool back = !ch.backData.empty();
		{
			Lock lock(back ? mb.backLock : mb.frontLock);
			if(!deferred_splats.empty())
			{
				float* target = region_flag ? ch.regionData.data() : (back ? ch.backData.data() : ch.frontData.data());
				splatter.splat(deferred_splats.data(), deferred_splats.size(), target, stride, (size_t)w, 0, 0, (int)w, (int)h, at_pixel);
				deferred_splats.resizeNoCopy(0); // keeps the storage
			}

			float* target = back ? ch.backData.data() : (region_flag ? ch.regionData.data() : ch.frontData.data());
			const int64_t bx_begin = std::max<int64_t>(0, x0 - o), bx_end = std::min<int64_t>((int64_t)w, x0 - o + t);
			const int64_t by_begin = std::max<int64_t>(0, y0 - o), by_end = std::min<int64_t>((int64_t)h, y0 - o + t);
			for(int64_t by = by_begin; by < by_end; ++by)
				for(int64_t bx = bx_begin; bx < bx_end; ++bx)
				{
					float* dst = target + stride * (size_t)(bx + by * (int64_t)w);
					const float* src = &tile[stride * (size_t)((bx - x0 + o) + (by - y0 + o) * t)];
					for(size_t c = 0; c < stride; ++c)
						dst[c] += src[c];
				}
		}
	}

	const uint64_t r = mb.numBuckets.fetch_sub(1);
	mb.passProgress = (double)(m - r + 1) / (double)m;
	mb.secondsToPassEnd = (double)mb.layerHeight * (double)mb.layerWidth * (1 - mb.passProgress) * n / mb.samplesPerSecond;
	if(r == 1 && sink)
	{
		const ThreadMessageRef msg(new PassDoneMessage((int32_t)(mb.passCounter.load() - 1), mb.sceneEpoch));
		sink->handleMessage(msg);
	}
	return 0;
}


void PathTraceRenderer::reset()
{
	bucket_sequence->setIndex(0);
	splat_buffer.clear();
	path_builder->prepare();
}


std::string PathTraceRenderer::getStatsText(double a, double b)
{
	return "   QMC sample_init:       " + StringUtils::doubleToString(qmc_init_time / b) + "\n" +
		"   splatting_time:        " + StringUtils::doubleToString(splatting_time / b) + "\n" +
		"   path_building:         " + StringUtils::doubleToString(path_building_time / b) + "\n" +
		path_builder->getStatsText(a, b);
}


void PathTraceRenderer::resetStats()
{
	qmc_init_time = path_building_time = splatting_time = 0;
	path_builder->resetStats();
}


void PathTraceRenderer::setMaxContributionScale(float scale) { path_builder->setMaxContributionScale(scale); }


void PathTraceRenderer::setRealtime(bool on) { path_builder->setRealtime(on); }
