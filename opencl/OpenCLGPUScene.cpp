/*
 * Installs the factory that gives worlds an OpenCL GPU scene, and finds the scene builder inside a
 * world again.
 */
#include "opencl/OpenCLGPUScene.h"

#include "render/world/World.h"

namespace
{
std::unique_ptr<GPUScene> makeOpenCLGPUScene(World& world, const RendererSettings& settings, const std::string& base_dir,
	const std::string& log_dir, const std::string& cache_dir)
{
	return std::unique_ptr<GPUScene>(new OpenCLGPUScene(world, settings, base_dir, log_dir, cache_dir));
}
}

void installOpenCLGPUScene()
{
	setGPUSceneFactory(makeOpenCLGPUScene);
}

OpenCLPTSceneBuilder* getOpenCLPTSceneBuilder(const World& world)
{
	// The pointer is to a member of the world's scene and ends with it; a scene of another type
	// also gives null.
	OpenCLGPUScene* scene = dynamic_cast<OpenCLGPUScene*>(world.gpu_scene.get());
	return scene ? &scene->builder : nullptr;
}
