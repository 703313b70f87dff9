/*
 * Forwards each pass, reset and contribution scale to one GPU path tracer, which the constructor
 * creates and readies before any other method can reach it.
 */
#include "render/integrators/OpenCLPerThreadRenderer.h"

#include "render/integrators/MasterBuffer.h"
#include "render/world/World.h"


OpenCLPerThreadRenderer::OpenCLPerThreadRenderer(const World& world_, uint32_t seed_, const RendererSettings& settings_,
	MasterBuffer& master_buffer_, PrintOutput& print_output_, ThreadMessageSink* sink_, GPUPathTracerFactory& factory,
	const GPUDeviceEntry& device, const std::string& path_a, const std::string& path_b, uint32_t thread_index)
:	world(world_), seed(seed_), master_buffer(master_buffer_), settings(settings_), print_output(print_output_), sink(sink_)
{
	splat_buffer.init(master_buffer);
	// Must come before every other use of path_tracer, which is dereferenced here without a null
	// test.
	path_tracer = factory.create(device, world, seed, settings, path_a, path_b, thread_index, sink);
	path_tracer->initKernels(world.objects, print_output, master_buffer);
}


OpenCLPerThreadRenderer::~OpenCLPerThreadRenderer() {}


uint32_t OpenCLPerThreadRenderer::renderPass(const Splatter&, uint32_t, bool, PrintOutput& print_output_)
{
	return path_tracer->renderPass(print_output_);
}


void OpenCLPerThreadRenderer::reset()
{
	// Uses the output stored at construction, so that object must outlive this renderer;
	// renderPass takes its own.
	path_tracer->reset(print_output);
}


void OpenCLPerThreadRenderer::setMaxContributionScale(float scale)
{
	path_tracer->white_value = scale;
	// With scale 0.5 and max_contribution 4, the limit is 2 * 0.5 * 4 = 4.
	path_tracer->clamp_limit = 2 * scale * path_tracer->settings.max_contribution;
}


void OpenCLPerThreadRenderer::fullReset()
{
	path_tracer->full_reset = true;
}
