#pragma once

#include "render/camera/RendererSettings.h"
#include "render/world/RenderObject.h"
#include "core/Reference.h"
#include "core/ThreadSafeRefCounted.h"

#include <cstdint>
#include <string>
#include <vector>

class MasterBuffer;
class PrintOutput;
class ThreadMessageSink;
class World;


// One GPU device as the driver selected it: the platform and the device objects of the OpenCL
// binding, and the device's own context and program cache, which its program builds and its
// render threads share; all held as counted references (the binding lives above this library).
// Context and cache are null until the driver makes them for a build.
struct GPUDeviceEntry
{
	Reference<ThreadSafeRefCounted> platform;
	Reference<ThreadSafeRefCounted> device;
	Reference<ThreadSafeRefCounted> context;
	Reference<ThreadSafeRefCounted> programCache;
};


// The GPU path tracer of one device, as the render threads drive it. The OpenCL library
// implements it; the render-thread manager gets instances from its GPUPathTracerFactory.
// Every operation runs on the owning render thread.
class GPUPathTracer : public ThreadSafeRefCounted
{
public:
	explicit GPUPathTracer(const RendererSettings& settings_) : settings(settings_), white_value(1), clamp_limit(0), full_reset(false) {}
	virtual ~GPUPathTracer() {}

	// Creates buffers and kernels and uploads the scene. Throws Veltra::Exception on failure.
	virtual void initKernels(const std::vector<RenderObjectRef>& objects, PrintOutput& print_output, MasterBuffer& master_buffer) = 0;

	// One GPU pass; returns the samples the render thread counts.
	virtual uint32_t renderPass(PrintOutput& print_output) = 0;

	// With full_reset set: rebuilds and re-uploads everything and clears the flag; otherwise
	// the per-pass set-up. Reports its own failures to print_output.
	virtual void reset(PrintOutput& print_output) = 0;

	RendererSettings settings; // the tracer's own copy
	float white_value;
	float clamp_limit;
	bool full_reset;
};

typedef Reference<GPUPathTracer> GPUPathTracerRef;


// Makes the GPU path tracer of one device. Held by the render-thread manager; called on the
// render threads (implementations must be thread-safe).
class GPUPathTracerFactory : public ThreadSafeRefCounted
{
public:
	virtual ~GPUPathTracerFactory() {}

	// May throw Veltra::Exception.
	virtual GPUPathTracerRef create(const GPUDeviceEntry& device, const World& world, uint32_t seed, const RendererSettings& settings,
		const std::string& path_a, const std::string& path_b, uint32_t thread_index, ThreadMessageSink* sink) = 0;
};
