/*
 * Passes the render driver's build and update requests on to the OpenCL scene builder of the
 * render's current world. Each call fetches the world and its builder afresh, then unpacks the
 * device, context and program cache from the generic device entry by checked casts.
 * makeDeviceBuildResources has to have filled an entry before programs are built for it, as the
 * accessors throw on a missing object.
 */
#include "opencl/OpenCLGPUProgramBuilder.h"

#include "opencl/OpenCLContext.h"
#include "opencl/OpenCLGPUScene.h"
#include "opencl/OpenCLPTSceneBuilder.h"
#include "opencl/ProgramCache.h"
#include "render/world/World.h"
#include "core/Exception.h"


OpenCLGPUProgramBuilder::OpenCLGPUProgramBuilder(std::function<World*()> world_of_render)
:	worldOfRender(std::move(world_of_render))
{}


World& OpenCLGPUProgramBuilder::world() const
{
	// An empty function and a function that returns null end in the same exception, so callers
	// need not tell the two apart.
	World* const w = worldOfRender ? worldOfRender() : nullptr;
	if(!w)
		throw Veltra::Exception("The GPU programs cannot be built before the world.");
	return *w;
}


OpenCLPTSceneBuilder& OpenCLGPUProgramBuilder::sceneBuilder() const
{
	// The builder lives inside the world's GPU scene, so the reference must not be kept past the
	// call: a rebuilt world brings another builder.
	OpenCLPTSceneBuilder* const b = getOpenCLPTSceneBuilder(world());
	if(!b)
		throw Veltra::Exception("The world has no GPU scene to build programs for.");
	return *b;
}


void OpenCLGPUProgramBuilder::buildPrograms(const GPUDeviceEntry& device, bool high_quality_bvh, PrintOutput& print_output,
	ThreadMessageSink* sink, ShouldCancelCallback* cancel)
{
	// The counted reference holds the device for as long as the build uses the list it is put in.
	const Reference<OpenCLDevice> d(&deviceOfEntry(device));
	sceneBuilder().buildPrograms(contextOfEntry(device), programCacheOfEntry(device), { d }, high_quality_bvh, print_output, sink,
		world().opencl_program_store, cancel);
}


bool OpenCLGPUProgramBuilder::updateScene(Veltra::SceneNodeRoot& root, int32_t world_update_flags, PrintOutput& print_output)
{
	World& w = world();
	return sceneBuilder().updateForSceneChanges(print_output, root, w.objects, w.opencl_program_store, (uint32_t)world_update_flags);
}


void OpenCLGPUProgramBuilder::prepareSpecialisation(PrintOutput& print_output)
{
	// Takes no device: the sources are generated from the world's objects, and
	// buildSpecialisedPrograms then works on them per device entry.
	sceneBuilder().generateSpecialisedMaterialSources(world().objects, print_output);
}


void OpenCLGPUProgramBuilder::buildSpecialisedPrograms(const GPUDeviceEntry& device, PrintOutput& print_output)
{
	const Reference<OpenCLDevice> d(&deviceOfEntry(device));
	sceneBuilder().buildSpecialisedPrograms(contextOfEntry(device), programCacheOfEntry(device), { d }, print_output,
		world().opencl_program_store);
}


void OpenCLGPUProgramBuilder::buildHighQualityBVH(Veltra::TaskManager& task_manager, ShouldCancelCallback& cancel, PrintOutput& print_output)
{
	sceneBuilder().buildHighQualityBVH(task_manager, cancel, print_output);
}


void makeDeviceBuildResources(GPUDeviceEntry& entry)
{
	// Each part is made only when absent, so a second call changes nothing. When making the
	// context throws, the entry keeps its null context and can be tried again.
	if(entry.context.isNull())
		entry.context = Reference<ThreadSafeRefCounted>(new OpenCLContext(deviceOfEntry(entry).opencl_platform_id));
	if(entry.programCache.isNull())
		entry.programCache = Reference<ThreadSafeRefCounted>(new ProgramCache());
}


OpenCLDevice& deviceOfEntry(const GPUDeviceEntry& entry)
{
	// The cast gives null both for an empty entry and for a device of another kind, so one test
	// covers both.
	OpenCLDevice* const device = dynamic_cast<OpenCLDevice*>(entry.device.getPointer());
	if(!device)
		throw Veltra::Exception("The GPU device entry holds no OpenCL device.");
	return *device;
}


Reference<OpenCLContext> contextOfEntry(const GPUDeviceEntry& entry)
{
	OpenCLContext* const context = dynamic_cast<OpenCLContext*>(entry.context.getPointer());
	if(!context)
		throw Veltra::Exception("The GPU device has no OpenCL context.");
	// The result shares ownership with the entry; the context outlives the entry while a caller
	// holds it.
	return Reference<OpenCLContext>(context);
}


Reference<ProgramCache> programCacheOfEntry(const GPUDeviceEntry& entry)
{
	ProgramCache* const cache = dynamic_cast<ProgramCache*>(entry.programCache.getPointer());
	if(!cache)
		throw Veltra::Exception("The GPU device has no program cache.");
	return Reference<ProgramCache>(cache);
}
