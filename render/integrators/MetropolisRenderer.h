#pragma once

#include "render/integrators/PerThreadRenderer.h"
#include "render/integrators/SampleSplat.h"
#include "render/integrators/SplatBuffer.h"
#include "render/geometry/PathSampler.h"
#include "core/AlignedVector.h"
#include "core/PCG32.h"
#include "core/Reference.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class MasterBuffer;
class PathBuilder;
class RendererSettings;
class SharedSampleState;
class SobolTable;
class World;


// One state of a Metropolis chain: the uniform sample values of a path and what the path
// builder made of them.
struct MetropolisState
{
	LazySampleVector samples; // the values plus the highest dimension the builder read
	SplatList splats;
	float contribution; // scalar contribution of the light splats (>= 0, finite)
	int32_t mutated_dims; // how many leading dimensions a small step perturbs
};


// The per-thread renderer of Metropolis light transport in primary sample space. One Markov
// chain per render thread runs over vectors of uniform values that the path builder turns into
// splats; proposals are large steps (a fresh randomised Sobol point of 64 dimensions) and small
// steps (every used value moved by a small random offset). Current and proposed states are
// both splatted, weighted by their expected acceptance, so rejected proposals still count.
// A bootstrap of plain independent samples comes first and measures the mean contribution that
// normalises the chain.
class MetropolisRenderer : public PerThreadRenderer
{
public:
	static const uint32_t CHUNK_POINTS = 16384; // quasi-random points per claimed chunk
	static const uint32_t POINT_DIMS = 64;      // values per large step
	static const uint32_t NO_POINT = CHUNK_POINTS - 1; // cursor value: claim a new chunk next
	static const int32_t MLT_BOOTSTRAP = 256000;
	static const int32_t BIDIR_BOOTSTRAP = 128000;
	// Seeding large steps one iteration makes at most: a scene where no light reaches the
	// camera still finishes its passes (black) and keeps answering pause, reset and stop.
	static const int32_t MAX_SEEDING_STEPS_PER_ITERATION = 64;

	// The path builder is the bidirectional tracer when `bidirectional` is set, else the
	// unidirectional one. SobolTable's direction numbers must be loaded.
	MetropolisRenderer(const World& world, uint32_t seed, const RendererSettings& settings, MasterBuffer& master_buffer,
		SharedSampleState& shared_state);

	// With a path builder made by make_builder over the renderer's random generator, and the
	// given bootstrap length.
	MetropolisRenderer(const World& world, uint32_t seed, const RendererSettings& settings, MasterBuffer& master_buffer,
		SharedSampleState& shared_state, const std::function<Reference<PathBuilder>(PCG32&)>& make_builder, int32_t bootstrap_length);

	~MetropolisRenderer() override;

	// Runs num_samples chain iterations and returns num_samples. Splats stay buffered until the
	// buffer is full.
	uint32_t renderPass(const Splatter& splatter, uint32_t num_samples, bool flush, PrintOutput& print_output) override;
	uint32_t heldSamples() const override { return splat_buffer.held_samples; }
	// Back to the bootstrap: normalisation, chunk and chain state dropped, buffered splats
	// dropped, settings re-read.
	void reset() override;
	std::string getStatsText(double, double) override { return std::string(); }
	void resetStats() override {}
	void setMaxContributionScale(float scale) override;
	void setRealtime(bool on) override;
	void fullReset() override {}

	// max(0.1 (c0 + c2) + 0.8 c1) over the light splats (kind with bit 2); 0 when none or
	// not finite.
	static float scalarContribution(const SplatList& splats);

	// The small-step offset for a uniform u: positive below 0.5, negative from it, of size in
	// (0, 0.95 s], denser near 0 (s1 = 0.05 s, k = -2 ln(s / s1)).
	static float smallStepOffset(float u, float s, float s1, float k)
	{
		return u >= 0.5f ? s1 - s * std::exp(k * (u - 0.5f)) : s * std::exp(k * u) - s1;
	}

	// v reduced modulo 1 into [0, 1); a result that rounds to 1 becomes the largest float below 1.
	static float wrapUnit(float v)
	{
		int32_t i = (int32_t)v;
		if(v < 0 && (float)i != v)
			--i;
		const float r = v - (float)i;
		return r >= 1.0f ? 0.99999994f : r;
	}

	// Fresh values from the next point of the chunk in use (claiming a new chunk when it is used up),
	// then the trace. Counts the large step.
	void largeStep(MetropolisState& s);
	// current's values moved by small offsets into proposed, then the trace.
	void smallStep(const MetropolisState& current, MetropolisState& proposed);

	bool inBootstrap() const { return large_step_count < (uint64_t)bootstrap_length; }
	bool seeding() const { return seeding_chain; }

	double contribution_sum;
	uint64_t large_step_count;
	double current_weight;
	MetropolisState* current;
	MetropolisState* proposed;
	MetropolisState states[2];
	int32_t max_consec_rejections;
	int32_t consec_rejections;
	bool seeding_chain; // true while looking for a state with positive contribution
	PCG32 rng; // shared with the path builder and the lazy sample vectors
	Reference<PathBuilder> path_builder;
	SplatBuffer splat_buffer;
	MasterBuffer& master_buffer;
	const World& world;
	SharedSampleState& shared;
	std::unique_ptr<SobolTable> sobol;
	uint32_t chunk_start;
	uint32_t cursor;
	AlignedVector<uint32_t, 64> points; // CHUNK_POINTS x POINT_DIMS, point-major
	uint32_t rotation[POINT_DIMS]; // this renderer's copy of the shared rotation values, taken with the chunk
	float s, s1, k; // small-step parameters
	const RendererSettings& settings;
	int32_t bootstrap_length;

private:
	void init();
	void claimChunk();
	void trace(MetropolisState& st);
	// Large steps into the current state until one contributes, at most
	// MAX_SEEDING_STEPS_PER_ITERATION of them; true when found.
	bool seed();
	void appendScaled(const MetropolisState& st, bool light, float scale, const Splatter& splatter);
};
