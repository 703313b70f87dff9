#pragma once

#include "render/integrators/BucketPass.h"
#include "render/integrators/PerThreadRenderer.h"
#include "render/integrators/SampleSplat.h"
#include "render/integrators/SplatBuffer.h"
#include "render/camera/Splatter.h"
#include "core/AlignedVector.h"
#include "core/HilbertCurve.h"
#include "core/PCG32.h"
#include "core/Reference.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MasterBuffer;
class MLTPathTracer;
class PathBuilder;
class RendererSettings;
class SharedSampleState;
class SharedSobolStream;
class SobolSequence;
class ThreadMessageSink;
class World;


// The per-thread renderer of CPU path tracing.
// Progressive (the default): each pass takes a batch of image samples at positions the path
// builder picks, with quasi-random values from the render's shared Sobol stream, and splats them
// through a splat buffer into the master buffer.
// Bucketed (cpu_bucketed_rendering, optimise_for_denoising or light-map baking): each pass
// renders one bucket from the master buffer's queue, pixel by pixel in Hilbert order, into a
// private tile that is added to the master buffer under one lock; the thread that finishes the
// pass's last bucket posts the pass end. Every thread of a bucketed render has the same seed,
// so a pixel's sample values do not depend on which thread renders it.
class PathTraceRenderer : public PerThreadRenderer
{
public:
	static const uint32_t NUM_DIMS = BucketPass::NUM_DIMS;
	static const size_t DEFERRED_SPLATS_CAPACITY = 1 << 15; // light-traced splats held per bucket (20 bytes each)

	// shared_state may be null (then only bucketed passes can run); sink may be null.
	// The path builder: the shadow-pass tracer when shadow_pass is set, else the bidirectional
	// or the unidirectional path tracer.
	PathTraceRenderer(const World& world, uint32_t seed, const RendererSettings& settings, MasterBuffer& master_buffer,
		SharedSampleState* shared_state, ThreadMessageSink* sink);
	~PathTraceRenderer() override;

	// Progressive: returns num_samples. Bucketed: renders at most one bucket and returns 0.
	uint32_t renderPass(const Splatter& splatter, uint32_t num_samples, bool flush, PrintOutput& print_output) override;
	uint32_t heldSamples() const override { return splat_buffer.held_samples; }
	void reset() override;
	std::string getStatsText(double a, double b) override;
	void resetStats() override;
	void setMaxContributionScale(float scale) override;
	void setRealtime(bool on) override;
	void fullReset() override {}

	// The 32 random offsets added to every bucketed sample value (all 0 for seed 0).
	const uint32_t* getOffsets() const { return bucket->offsets; }

	ThreadMessageSink* sink;
	Reference<PathBuilder> path_builder;
	MLTPathTracer* camera_path_builder; // path_builder when it is the unidirectional one, else null
	SplatList trace_splats;
	SplatBuffer splat_buffer;
	AlignedVector<SplatSample, 16> deferred_splats;
	const RendererSettings& settings;
	MasterBuffer& master_buffer;
	double qmc_init_time;
	double path_building_time;
	double splatting_time;
	std::unique_ptr<SharedSobolStream> sobol_stream; // null without a shared state
	PCG32 rng; // shared with the path builder by reference
	const World& world;
	std::unique_ptr<BucketPass> bucket; // the bucketed passes' Sobol points, offsets, tile and order

private:
	uint32_t progressivePass(const Splatter& splatter, uint32_t num_samples, bool flush);
	uint32_t bucketedPass(const Splatter& splatter);
};
