#include "render/integrators/PathTraceRenderer.h"

#include "render/integrators/BidirPathTracer.h"
#include "render/integrators/MLTPathTracer.h"
#include "render/integrators/MasterBuffer.h"
#include "render/integrators/RenderThreadMessages.h"
#include "render/integrators/SampleScramble.h"
#include "render/integrators/ShadowPassTracer.h"
#include "render/integrators/SharedSampleState.h"
#include "render/camera/RendererSettings.h"
#include "render/world/World.h"
#include "core/SobolSequence.h"
#include "core/StringUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>




PathTraceRenderer::PathTraceRenderer(const World& world_, uint32_t seed, const RendererSettings& settings_, MasterBuffer& master_buffer_,
	SharedSampleState* shared_state, ThreadMessageSink* sink_)
:	sink(sink_), settings(settings_), master_buffer(master_buffer_), qmc_init_time(0), path_building_time(0), splatting_time(0),
	rng(seed, 1), world(world_)
{
	camera_path_builder = nullptr;
	splat_buffer.init(master_buffer);

	if(settings.shadow_pass)
		path_builder = new ShadowPassTracer(world, master_buffer, rng, settings);
	else if(settings.bidirectional)
		path_builder = new BidirPathTracer(world, master_buffer, rng, settings);
	else
	{
		camera_path_builder = new MLTPathTracer(world, master_buffer, rng, settings);
		path_builder = camera_path_builder;
	}

	if(shared_state)
		sobol_stream.reset(new SharedSobolStream(*shared_state));

	bucket.reset(new BucketPass(seed, rng));
	// Light-traced splats of a bucket wait here; more than fit go to the buffer early.
	deferred_splats.reserve(DEFERRED_SPLATS_CAPACITY);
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


// The stream's next point scrambled by the buffer pixel it lands on: what SharedSobolStream::next
// and BucketPass::scrambleAtImagePosition give, four dimensions at a time without leaving the
// registers in between.
[[gnu::always_inline]] static inline void nextScrambledPoint(SharedSobolStream& stream, uint64_t w, uint64_t h, float* values)
{
	static_assert(SharedSobolStream::NUM_DIMS == PathTraceRenderer::NUM_DIMS && PathTraceRenderer::NUM_DIMS % 4 == 0,
		"whole groups of four dimensions");
	stream.advance();
	const __m128 first = stream.group(0);
	_mm_store_ps(values, first);
	if(w == 0 || h == 0)
	{
		for(uint32_t d = 4; d < PathTraceRenderer::NUM_DIMS; d += 4)
			_mm_store_ps(values + d, stream.group(d));
		return;
	}
	const __m128i high_product = SampleScramble::highProduct(BucketPass::imagePixelIndex(values, w, h));
	const float u = values[2], v = values[3];
	_mm_store_ps(values, SampleScramble::scrambleLanes(first, high_product, 0));
	values[2] = u; // the position is kept
	values[3] = v;
	for(uint32_t d = 4; d < PathTraceRenderer::NUM_DIMS; d += 4)
		_mm_store_ps(values + d, SampleScramble::scrambleLanes(stream.group(d), high_product, d));
}


uint32_t PathTraceRenderer::progressivePass(const Splatter& splatter, uint32_t num_samples, bool flush)
{
	if(!sobol_stream)
		return 0;
	uint32_t count;
	const uint64_t w = master_buffer.getLayerWidth(), h = master_buffer.getLayerHeight();
	const auto splatSample = [&]() {
		for(const SampleSplat& s : trace_splats)
			splat_buffer.append(s, splatter);
		splat_buffer.endSample(splatter);
	};
	if(world.large_hit_records && camera_path_builder && camera_path_builder->canBeginSamples())
	{
		// Two samples in flight: sample i + 2's camera ray is intersected and its hit triangle
		// asked for, and sample i + 1's triangle (there by now) points to the corners asked for
		// next, while sample i is traced. A large mesh's hit record is then read from the cache,
		// not waited for twice in a row. (Where the meshes stay in the caches this would only
		// add work.)
		constexpr uint32_t RING = 3;
		alignas(16) float values[RING][NUM_DIMS];
		MLTPathTracer::BegunSample begun[RING];
		for(uint32_t i = 0; i < num_samples + 2; ++i)
		{
			if(i < num_samples)
			{
				nextScrambledPoint(*sobol_stream, w, h, values[i % RING]);
				camera_path_builder->beginSample(values[i % RING], NUM_DIMS, begun[i % RING]);
			}
			if(i >= 1 && i - 1 < num_samples)
				camera_path_builder->prefetchBegunSample(begun[(i - 1) % RING]);
			if(i >= 2)
			{
				camera_path_builder->traceBegunSample(begun[(i - 2) % RING], trace_splats, count);
				splatSample();
			}
		}
	}
	else
	{
		alignas(16) float values[NUM_DIMS];
		for(uint32_t i = 0; i < num_samples; ++i)
		{
			nextScrambledPoint(*sobol_stream, w, h, values);
			path_builder->trace(-1, -1, -1, -1, values, NUM_DIMS, nullptr, trace_splats, count);
			splatSample();
		}
	}
	if(flush)
		splat_buffer.flush(splatter);
	return splat_buffer.takeFlushedSamples();
}


uint32_t PathTraceRenderer::bucketedPass(const Splatter& splatter)
{
	MasterBuffer& mb = master_buffer;
	BucketJob job;
	if(!bucket->begin(mb, settings, splatter, job))
		return 0;

	if(job.render)
	{
		RenderChannels& ch = mb.channels;
		const size_t stride = job.stride;
		const uint64_t w = job.w, h = job.h;
		const int64_t x0 = job.x0, y0 = job.y0, o = job.o, t = job.t;
		const bool at_pixel = settings.decorrelatedPixelSampling();
		const bool region_flag = ch.regionDataPresent;
		float values[NUM_DIMS];
		uint32_t scrambled[NUM_DIMS];
		SplatSample ss;
		// Splats beyond the camera's own (light-traced values) may land on any buffer pixel and are
		// normalised per pixel like the rest, as if every pixel had started samples; the outermost
		// ring starts none, so they are scaled by the whole buffer over the pixels that do.
		const float deferred_scale = (w > 2 && h > 2) ? (float)((double)w * (double)h / ((double)(w - 2) * (double)(h - 2))) : 1.f;
		const bool back = BucketPass::toBackData(mb);
		// The held light-traced splats into the master buffer under its lock: at the end of the
		// bucket, and before they would outgrow their fixed storage (no allocation mid-render).
		const auto splatDeferred = [&]() {
			if(deferred_splats.empty())
				return;
			float* target = region_flag ? ch.regionData.data() : (back ? ch.backData.data() : ch.frontData.data());
			splatter.splat(deferred_splats.data(), deferred_splats.size(), target, stride, (size_t)w, 0, 0, (int)w, (int)h, at_pixel);
			deferred_splats.resizeNoCopy(0); // keeps the storage
		};
		for(const HilbertCurve::Point& p : bucket->hilbert_order)
		{
			const int64_t x = x0 + p.x, y = y0 + p.y;
			if(x < 1 || x >= (int64_t)w - 1 || y < 1 || y >= (int64_t)h - 1)
				continue; // the outermost ring of buffer pixels gets no samples of its own
			bucket->scramblePixel(job, x, y, scrambled);

			for(uint32_t i = 0; i < job.n; ++i)
			{
				bucket->sampleValues(scrambled, i, values);

				uint32_t count;
				path_builder->trace((int32_t)x, (int32_t)y, (int32_t)w, (int32_t)h, values, NUM_DIMS, nullptr, trace_splats, count);

				if(deferred_splats.size() + (trace_splats.size() - count) > deferred_splats.capacity())
				{
					Lock lock(back ? mb.backLock : mb.frontLock);
					splatDeferred();
				}
				for(size_t k = count; k < trace_splats.size(); ++k)
				{
					SplatBuffer::toSplatSample(trace_splats[k], ss);
					ss.val0 *= deferred_scale;
					ss.val1 *= deferred_scale;
					ss.val2 *= deferred_scale;
					deferred_splats.push_back(ss);
				}
				for(uint32_t k = 0; k < count; ++k)
				{
					const SampleSplat& s = trace_splats[k];
					if(at_pixel)
					{
						float* dst = bucket->tileAt(job, x, y, s.channel);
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
						splatter.splat(&ss, 1, bucket->tile.data(), stride, (size_t)t, (int)(x0 - o), (int)(y0 - o), (int)w, (int)h, false);
					}
				}
			}
		}

		// Into the master buffer under one lock.
		{
			Lock lock(back ? mb.backLock : mb.frontLock);
			splatDeferred();
			bucket->addTile(job, BucketPass::tileTarget(mb));
		}
	}

	BucketPass::finish(mb, job, sink);
	return 0;
}


void PathTraceRenderer::reset()
{
	bucket->sequence->setIndex(0);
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
