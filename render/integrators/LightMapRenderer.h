#pragma once

#include "render/integrators/BucketPass.h"
#include "render/integrators/PerThreadRenderer.h"
#include "render/integrators/SampleSplat.h"
#include "core/AlignedVector.h"
#include "core/PCG32.h"
#include "core/Reference.h"
#include "core/Vec4f.h"

#include <cstdint>
#include <memory>
#include <string>

class BakeTarget;
class MasterBuffer;
class MLTPathTracer;
class RendererSettings;
class SharedSampleState;
class ThreadMessageSink;
class World;


// The per-thread renderer that bakes the light map of the world's bake target. The master
// buffer stands for the light map (one buffer pixel per texel, no border) and is rendered in
// bucketed passes like the path-trace renderer's. Each sample of a texel is tent-filtered over
// two texels, finds the surface point that its light-map coordinates cover (through the
// target's texel-triangle table and the barycentrics in the mesh's last UV set) and adds one
// irradiance estimate per light layer, in XYZ at the layer's offset, with its coverage in
// alpha (1/J per finite layer result, J light layers, so a fully covered sample adds 1).
class LightMapRenderer : public PerThreadRenderer
{
public:
	static const uint32_t NUM_DIMS = BucketPass::NUM_DIMS;

	// shared_state is not used (passes are bucketed); sink may be null.
	LightMapRenderer(const World& world, uint32_t seed, const RendererSettings& settings, MasterBuffer& master_buffer,
		SharedSampleState* shared_state, const Reference<BakeTarget>& target, ThreadMessageSink* sink);
	~LightMapRenderer() override;

	// Renders at most one bucket of texels; returns 0 (the pass end is posted by the thread that
	// finishes the pass's last bucket). Only the splatter's radius is used (the tile margin).
	uint32_t renderPass(const Splatter& splatter, uint32_t num_samples, bool flush, PrintOutput& print_output) override;
	void reset() override {}
	std::string getStatsText(double, double) override { return std::string(); }
	void resetStats() override {}
	void setMaxContributionScale(float) override {}
	void setRealtime(bool) override {}
	void fullReset() override {}

	// The surface point of light-map coordinates (s, r): false when no listed triangle of the
	// texel holds it. Then P, the unit world normal N (pre-bump shading normal facing the side
	// the geometric normal points to) and the ray offset, all at time 0.
	bool findSurfacePoint(float s, float r, Vec4f& P_out, Vec4f& N_out, float& ray_offset_out) const;

	ThreadMessageSink* sink;
	const World& world;
	Reference<BakeTarget> target;
	MasterBuffer& master_buffer;
	const RendererSettings& settings;
	PCG32 rng; // shared with the path builder by reference
	Reference<MLTPathTracer> path_builder;
	AlignedVector<Vec4f, 32> results; // per light layer: X, Y, Z, W of the last estimate
	SplatList splats;
	std::unique_ptr<BucketPass> bucket;
	uint32_t num_layers; // J
};
