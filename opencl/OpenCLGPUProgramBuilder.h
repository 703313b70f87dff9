#pragma once

#include "render/integrators/GPUProgramBuilder.h"

#include <functional>

class OpenCLContext;
class OpenCLDevice;
class OpenCLPTSceneBuilder;
class ProgramCache;
class World;


// The render driver's GPU program builder: the operations of the world's OpenCL scene builder
// for one device entry at a time, storing into the world's program store.
class OpenCLGPUProgramBuilder : public GPUProgramBuilder
{
public:
	// world_of_render gives the render's current world (null before one is built); it is asked
	// at every call, as a scene rebuild replaces the world.
	explicit OpenCLGPUProgramBuilder(std::function<World*()> world_of_render);

	void buildPrograms(const GPUDeviceEntry& device, bool high_quality_bvh, PrintOutput& print_output, ThreadMessageSink* sink,
		ShouldCancelCallback* cancel) override;
	bool updateScene(Veltra::SceneNodeRoot& root, int32_t world_update_flags, PrintOutput& print_output) override;
	void prepareSpecialisation(PrintOutput& print_output) override;
	void buildSpecialisedPrograms(const GPUDeviceEntry& device, PrintOutput& print_output) override;
	void buildHighQualityBVH(Veltra::TaskManager& task_manager, ShouldCancelCallback& cancel, PrintOutput& print_output) override;

private:
	World& world() const;
	OpenCLPTSceneBuilder& sceneBuilder() const;

	std::function<World*()> worldOfRender;
};


// Gives a selected device its own OpenCL context (over the device's platform) and program
// cache, unless it has them. Throws Veltra::Exception when the context cannot be made.
void makeDeviceBuildResources(GPUDeviceEntry& entry);

// The OpenCL objects of an entry; each throws Veltra::Exception when the entry lacks it.
OpenCLDevice& deviceOfEntry(const GPUDeviceEntry& entry);
Reference<OpenCLContext> contextOfEntry(const GPUDeviceEntry& entry);
Reference<ProgramCache> programCacheOfEntry(const GPUDeviceEntry& entry);
