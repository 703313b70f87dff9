/*
 * Keeps the process-wide factory pointer in an atomic, so callers need no lock.
 */
#include "render/world/GPUScene.h"

#include <atomic>

namespace
{
std::atomic<GPUSceneFactory> gpu_scene_factory(nullptr);
}

void setGPUSceneFactory(GPUSceneFactory factory)
{
	gpu_scene_factory.store(factory);
}

GPUSceneFactory getGPUSceneFactory()
{
	return gpu_scene_factory.load();
}
