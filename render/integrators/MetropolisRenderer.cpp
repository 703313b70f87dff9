/*
 * Renders by running one Markov chain over vectors of uniform values, with renderPass driving
 * everything. Each iteration fills a state's values, from a claimed quasi-random chunk or by
 * perturbing the current state, has the path builder trace them into splats, and weights those
 * splats into the splat buffer. The bootstrap must finish and seeding must find a contributing
 * state before chain steps begin, since the acceptance ratio divides by the current contribution.
 * Threads share the point index and rotation values, which are touched only under the shared lock.
 */
#include "render/integrators/MetropolisRenderer.h"

#include "render/integrators/BidirPathTracer.h"
#include "render/integrators/MLTPathTracer.h"
#include "render/integrators/PathBuilder.h"
#include "render/integrators/SharedSampleState.h"
#include "render/camera/RendererSettings.h"
#include "core/SobolTable.h"

#include <algorithm>
#include <cmath>


MetropolisRenderer::MetropolisRenderer(const World& world_, uint32_t seed, const RendererSettings& settings_, MasterBuffer& master_buffer_,
	SharedSampleState& shared_state)
:	rng(seed, 1), master_buffer(master_buffer_), world(world_), shared(shared_state), settings(settings_)
{
	if(settings.bidirectional)
	{
		path_builder = new BidirPathTracer(world, master_buffer, rng, settings);
		bootstrap_length = BIDIR_BOOTSTRAP;
	}
	else
	{
		path_builder = new MLTPathTracer(world, master_buffer, rng, settings);
		bootstrap_length = MLT_BOOTSTRAP;
	}
	init();
}


MetropolisRenderer::MetropolisRenderer(const World& world_, uint32_t seed, const RendererSettings& settings_, MasterBuffer& master_buffer_,
	SharedSampleState& shared_state, const std::function<Reference<PathBuilder>(PCG32&)>& make_builder, int32_t bootstrap_length_)
:	rng(seed, 1), master_buffer(master_buffer_), world(world_), shared(shared_state), settings(settings_), bootstrap_length(bootstrap_length_)
{
	path_builder = make_builder(rng);
	init();
}


void MetropolisRenderer::init()
{
	for(MetropolisState& st : states)
	{
		st.contribution = 0;
		st.mutated_dims = 0;
	}
	splat_buffer.init(master_buffer);
	sobol.reset(new SobolTable());
	reset();
}


MetropolisRenderer::~MetropolisRenderer() {}


void MetropolisRenderer::reset()
{
	// Marks the chunk as used up, so the next large step claims a fresh one instead of reading
	// points that were never filled.
	cursor = NO_POINT;
	chunk_start = 0;
	contribution_sum = 0;
	large_step_count = 0;
	current_weight = 0;
	consec_rejections = 0;
	seeding_chain = false;
	max_consec_rejections = settings.max_num_consec_rejections;
	s = (float)settings.max_change;
	s1 = 0.05f * s;
	// With s1 = s / 20, k is -2 ln 20, about -5.99, whatever s is. For s = 0.01 the offset falls
	// from 0.0095 at u = 0 towards 0 just below u = 0.5.
	k = -2.0f * std::log(s / s1);
	current = &states[0];
	proposed = &states[1];
	splat_buffer.clear();
	path_builder->prepare();
}


void MetropolisRenderer::setMaxContributionScale(float scale) { path_builder->setMaxContributionScale(scale); }


void MetropolisRenderer::setRealtime(bool on) { path_builder->setRealtime(on); }


float MetropolisRenderer::scalarContribution(const SplatList& splats)
{
	float m = 0;
	for(const SampleSplat& sp : splats)
		if(sp.kind & 2)
		{
			const float c = 0.1f * (sp.value[0] + sp.value[2]) + 0.8f * sp.value[1];
			// A NaN fails this comparison and is skipped, while an infinity gets through and is
			// turned into 0 at the return.
			if(c > m)
				m = c;
		}
	return std::isfinite(m) ? m : 0.0f;
}


void MetropolisRenderer::claimChunk()
{
	{
		Lock lock(shared.lock);
		chunk_start = (uint32_t)shared.nextIndex;
		shared.nextIndex += CHUNK_POINTS;
		// The rotation values are drawn anew whenever the 32-bit point index starts over; a
		// renderer reads only the copy it takes here, so a refill never changes values
		// another thread is using.
		if(chunk_start == 0)
			for(uint32_t i = 0; i < SharedSampleState::ROTATION_TABLE_SIZE; ++i)
				shared.rotation[i] = rng.nextUInt();
		for(uint32_t d = 0; d < POINT_DIMS; ++d)
			rotation[d] = shared.rotation[d];
	}
	// Evaluated outside the lock, so other threads can claim chunks while these 16384 x 64 values
	// are computed.
	points.resizeNoCopy((size_t)CHUNK_POINTS * POINT_DIMS);
	sobol->evalPoints(chunk_start, points.data());
	// The cursor names the point in use, not the next one: the large step that claimed the chunk
	// takes point 0 without advancing.
	cursor = 0;
}


void MetropolisRenderer::trace(MetropolisState& st)
{
	uint32_t count;
	path_builder->trace(-1, -1, -1, -1, nullptr, 0, &st.samples, st.splats, count);
	st.contribution = scalarContribution(st.splats);
	st.mutated_dims = std::max(st.mutated_dims, (int32_t)st.samples.maxIndexUsed + 1);
}


void MetropolisRenderer::largeStep(MetropolisState& st)
{
	if(cursor == NO_POINT)
		claimChunk();
	else
		++cursor;
	const uint32_t p = shared.permutation[cursor];
	const uint32_t* point = points.data() + (size_t)p * POINT_DIMS;
	// Cuts off values an earlier path added past the 64th.
	st.samples.values.resize(POINT_DIMS);
	float* v = st.samples.values.data();
	// The multiplier is the float just below 2^-32, so the largest value is 0.99999994.
	for(uint32_t d = 0; d < POINT_DIMS; ++d)
		v[d] = (float)(uint32_t)(point[d] + rotation[d]) * 2.3283062977608182e-10f;
	// Cleared before the trace, which only ever raises it; otherwise a longer earlier path would
	// leave its count behind.
	st.mutated_dims = 0;
	st.samples.maxIndexUsed = 0;
	trace(st);
	large_step_count += 1;
	contribution_sum += st.contribution;
}


void MetropolisRenderer::smallStep(const MetropolisState& c, MetropolisState& pr)
{
	const size_t n = c.samples.values.size();
	pr.samples.values.resize(n);
	const float* src = c.samples.values.data();
	float* dst = pr.samples.values.data();
	const size_t m = std::min(n, (size_t)std::max(c.mutated_dims, 0));
	for(size_t d = 0; d < m; ++d)
		dst[d] = wrapUnit(src[d] + smallStepOffset(rng.unitRandom(), s, s1, k));
	// Dimensions no path has read yet are carried over unchanged.
	for(size_t d = m; d < n; ++d)
		dst[d] = src[d];
	pr.mutated_dims = c.mutated_dims;
	pr.samples.maxIndexUsed = 0;
	trace(pr);
}


// Overwrites the current state in place, so weight gathered on it must be splatted beforehand. On
// failure seeding_chain stays as it was, and the next iteration tries again.
bool MetropolisRenderer::seed()
{
	for(int32_t i = 0; i < MAX_SEEDING_STEPS_PER_ITERATION; ++i)
	{
		largeStep(*current);
		if(current->contribution > 0)
		{
			seeding_chain = false;
			current_weight = 0;
			consec_rejections = 0;
			return true;
		}
	}
	return false;
}


void MetropolisRenderer::appendScaled(const MetropolisState& st, bool light, float scale, const Splatter& splatter)
{
	for(const SampleSplat& sp : st.splats)
	{
		if(((sp.kind & 2) != 0) != light)
			continue;
		SampleSplat w = sp;
		w.value[0] *= scale;
		w.value[1] *= scale;
		w.value[2] *= scale;
		if(std::isfinite(w.value[0]) && std::isfinite(w.value[1]) && std::isfinite(w.value[2]))
			splat_buffer.append(w, splatter);
	}
}


uint32_t MetropolisRenderer::renderPass(const Splatter& splatter, uint32_t num_samples, bool flush, PrintOutput&)
{
	// The shader externals' current world is not set here: the render world does not yet
	// answer the shader-world queries.
	for(uint32_t it = 0; it < num_samples; ++it, splat_buffer.endSample(splatter))
	{
		if(inBootstrap())
		{
			largeStep(*proposed);
			for(const SampleSplat& sp : proposed->splats)
				if(std::isfinite(sp.value[0]) && std::isfinite(sp.value[1]) && std::isfinite(sp.value[2]))
					splat_buffer.append(sp, splatter);
			// The large step above may have been the last of the bootstrap; seeding then starts
			// within the same iteration.
			if(!inBootstrap())
			{
				seeding_chain = true;
				seed();
			}
			continue;
		}
		if(seeding_chain)
		{
			seed();
			continue;
		}

		const float p = (float)settings.large_mutation_prob;
		float L;
		if(rng.unitRandom() < p)
		{
			largeStep(*proposed);
			// Non-light splats come from large steps alone, so dividing by their probability keeps
			// the average at one full-weight set per iteration: p = 0.4 gives 2.5.
			appendScaled(*proposed, false, 1.0f / p, splatter);
			L = 1;
		}
		else
		{
			smallStep(*current, *proposed);
			L = 0;
		}

		const float Ic = current->contribution, Ip = proposed->contribution;
		const float a = std::min(1.0f, Ip / Ic);
		// The inverse of the mean contribution over all large steps so far. The sum is positive
		// here because seeding has found a contributing step.
		const float b = (float)((double)large_step_count / contribution_sum);
		const float wc = (1 - a) / (Ic * b + p);
		// For Ic = 2, Ip = 1, b = 1, p = 0.5 and a small step, a is 0.5, wc is 0.5 / 2.5 = 0.2 and
		// wp is 0.5 / 1.5 = 0.33.
		const float wp = Ip > 0 ? (a + L) / (Ip * b + p) : 0.0f;

		if(a >= 1 || rng.unitRandom() < a)
		{
			current_weight += wc;
			// The old state is splatted once, on leaving it, with the weight of all its
			// iterations; the new one starts from wp.
			appendScaled(*current, true, (float)current_weight, splatter);
			std::swap(current, proposed);
			current_weight = wp;
			consec_rejections = 0;
		}
		else
		{
			current_weight += wc;
			if(Ip > 0 && wp > 0)
				appendScaled(*proposed, true, wp, splatter);
			if(++consec_rejections >= max_consec_rejections)
			{
				// Restart. The weight gathered on the abandoned state is splatted first:
				// dropping it would lose that state's share of the image.
				appendScaled(*current, true, (float)current_weight, splatter);
				current_weight = 0;
				consec_rejections = 0;
				seeding_chain = true;
				seed();
			}
		}
	}
	// The render thread asks for a flush when it pauses or stops: what is held back here would
	// otherwise never reach the buffer that is saved.
	if(flush)
		splat_buffer.flush(splatter);
	// Counts samples whose splats have left the buffer, so a pass may return a number other than
	// num_samples.
	return splat_buffer.takeFlushedSamples();
}
