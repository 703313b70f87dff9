#pragma once

#include "render/integrators/GPUPathTracer.h"
#include "render/integrators/PerThreadRenderer.h"
#include "render/integrators/SplatBuffer.h"

#include <cstdint>
#include <string>

class MasterBuffer;
class PrintOutput;
class RendererSettings;
class ThreadMessageSink;
class World;


// The per-thread renderer of GPU rendering: a thin adaptor that drives the GPU path tracer of
// one device. The tracer reports its own pass ends.
class OpenCLPerThreadRenderer : public PerThreadRenderer
{
public:
	// Builds the device's path tracer through the factory and sets up its kernels from the
	// world's objects. Throws Veltra::Exception when either step fails.
	OpenCLPerThreadRenderer(const World& world, uint32_t seed, const RendererSettings& settings, MasterBuffer& master_buffer,
		PrintOutput& print_output, ThreadMessageSink* sink, GPUPathTracerFactory& factory, const GPUDeviceEntry& device,
		const std::string& path_a, const std::string& path_b, uint32_t thread_index);
	~OpenCLPerThreadRenderer() override;

	// One GPU pass; the splatter, count and flush flag are not used.
	uint32_t renderPass(const Splatter& splatter, uint32_t num_samples, bool flush, PrintOutput& print_output) override;
	void reset() override;
	std::string getStatsText(double a, double b) override { return std::string(); }
	void resetStats() override {}
	// The tracer's white value = scale; its clamp limit = 2 scale max_contribution (of its
	// own settings copy).
	void setMaxContributionScale(float scale) override;
	void setRealtime(bool) override {}
	// Marks the tracer for a full rebuild at the next reset.
	void fullReset() override;

	const World& world;
	uint32_t seed;
	MasterBuffer& master_buffer;
	const RendererSettings& settings;
	PrintOutput& print_output;
	SplatBuffer splat_buffer;
	GPUPathTracerRef path_tracer;
	ThreadMessageSink* sink;
};
