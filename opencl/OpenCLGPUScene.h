#pragma once

#include "opencl/OpenCLPTSceneBuilder.h"
#include "render/world/GPUScene.h"

// The world's GPU scene as the OpenCL scene builder makes it.
class OpenCLGPUScene : public GPUScene
{
public:
	OpenCLGPUScene(World& world, const RendererSettings& settings, const std::string& base_dir, const std::string& log_dir,
		const std::string& cache_dir)
	:	builder(&world, &settings, base_dir, log_dir, cache_dir)
	{}

	void build(Veltra::TaskManager& task_manager, const std::vector<RenderObjectRef>& objects, ShouldCancelCallback& cancel,
		PrintOutput& print_output, std::string& stats_out) override
	{
		builder.build(task_manager, objects, cancel, print_output, stats_out);
	}

	void buildHighQualityBVH(Veltra::TaskManager& task_manager, ShouldCancelCallback& cancel, PrintOutput& print_output) override
	{
		builder.buildHighQualityBVH(task_manager, cancel, print_output);
	}

	std::string getStatisticsText() const override { return builder.getStatisticsText(); }

	OpenCLPTSceneBuilder builder;
};

// Makes every world build of this program use the OpenCL scene builder for GPU rendering.
void installOpenCLGPUScene();

// The world's OpenCL scene builder; null when the world has no GPU scene.
OpenCLPTSceneBuilder* getOpenCLPTSceneBuilder(const World& world);
