#pragma once

#include "render/world/RenderObject.h"

#include <memory>
#include <string>
#include <vector>

class PrintOutput;
class RendererSettings;
class ShouldCancelCallback;
class World;
namespace Veltra { class TaskManager; }


// The GPU form of a built world (device records, trees, statistics), as the world build drives
// it. The OpenCL library implements it and installs a factory; the world owns the one it makes.
class GPUScene
{
public:
	virtual ~GPUScene() {}

	// Builds the whole GPU scene from objects (their positions are the world object indices the
	// scene records); stats_out receives the statistics text. Throws Veltra::CancelledException
	// when cancel asks, Veltra::Exception on failure.
	virtual void build(Veltra::TaskManager& task_manager, const std::vector<RenderObjectRef>& objects, ShouldCancelCallback& cancel,
		PrintOutput& print_output, std::string& stats_out) = 0;

	// The slower, better trees, after build; same exceptions.
	virtual void buildHighQualityBVH(Veltra::TaskManager& task_manager, ShouldCancelCallback& cancel, PrintOutput& print_output) = 0;

	// The statistics text of the last build.
	virtual std::string getStatisticsText() const = 0;
};


// Makes the GPU scene of a world: the world and settings are kept by pointer; base_dir is the
// program directory, log_dir receives build logs, cache_dir holds the program cache.
typedef std::unique_ptr<GPUScene> (*GPUSceneFactory)(World& world, const RendererSettings& settings, const std::string& base_dir,
	const std::string& log_dir, const std::string& cache_dir);

// The factory the world build uses; null (the start) means this program cannot render on GPUs.
void setGPUSceneFactory(GPUSceneFactory factory);
GPUSceneFactory getGPUSceneFactory();
