/*
 * Selects OpenCL devices and builds their programs, both in the foreground before a render and in
 * the background beside it. buildOpenCLPrograms turns the settings into device entries and hands
 * them to buildDevicePrograms, which gives each distinct device its resources, runs one
 * BuildOpenCLProgTask per device and turns the outcomes the tasks recorded back into exceptions.
 * BuildHighQualityBVHTask queues the same kind of task later, once the better hierarchy exists.
 * Entries are values copied from list to list, so resources made on one copy reach the others only
 * by copying the entry again.
 */
#include "render/drivers/BackgroundGPUTasks.h"

#include "render/drivers/DriverMessages.h"
#include "opencl/OpenCL.h"
#include "opencl/OpenCLGPUProgramBuilder.h"
#include "opencl/OpenCLMicroKernelPathTracer.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "core/CancelledException.h"
#include "core/TaskManager.h"

#include <algorithm>
#include <memory>

namespace
{
const char* const NO_BUILDER = "The GPU scene builder is not available in this build.";

// A null sink drops the line, so the tasks can print without checking for one.
void postLine(ThreadMessageSink* sink, const std::string& s)
{
	if(sink)
		postMessage(*sink, new LogMessage(s + "\n"));
}
}


BuildOpenCLProgTask::BuildOpenCLProgTask(bool specialise_, const Reference<GPUProgramBuilder>& builder_, const GPUDeviceEntry& device_,
	ThreadMessageSink* sink, bool high_quality_bvh)
:	specialise(specialise_), builder(builder_), device(device_), messageSink(sink), highQualityBVH(high_quality_bvh),
	cancelCallback(nullptr), cancelled(false)
{}


void BuildOpenCLProgTask::run(size_t)
{
	// The task runs on a manager's thread, so the outcome is kept as state, which
	// buildDevicePrograms reads after its wait and throws again on the caller's thread.
	try
	{
		if(builder.isNull())
			throw Veltra::Exception(NO_BUILDER);
		if(specialise)
			builder->buildSpecialisedPrograms(device, *this);
		else
			builder->buildPrograms(device, highQualityBVH, *this, messageSink, cancelCallback);
	}
	catch(Veltra::CancelledException&)
	{
		cancelled = true;
	}
	catch(Veltra::Exception& e)
	{
		errorText = e.what();
	}
}


void BuildOpenCLProgTask::print(const std::string& s)
{
	postLine(messageSink, s);
}


BuildHighQualityBVHTask::BuildHighQualityBVHTask(const Reference<GPUProgramBuilder>& builder_, ThreadMessageSink* sink,
	const std::vector<GPUDeviceEntry>& devices_, Veltra::TaskManager* task_manager)
:	builder(builder_), messageSink(sink), devices(devices_), taskManager(task_manager), cancelled(false)
{}


void BuildHighQualityBVHTask::run(size_t)
{
	try
	{
		if(builder.isNull())
			throw Veltra::Exception(NO_BUILDER);
		{
			// The hierarchy build gets a manager of its own, which is destroyed at the end of this
			// scope, before any program build is queued on taskManager.
			Veltra::TaskManager local("High-quality BVH build");
			builder->buildHighQualityBVH(local, *this, *this);
		}
		// A cancel can also arrive after the builder last polled for it, in which case no
		// exception is thrown and this check stops the queueing.
		if(cancelled)
			return; // the program caches stay as they were
		for(const GPUDeviceEntry& device : devices)
			taskManager->addTask(new BuildOpenCLProgTask(false, builder, device, messageSink, /*high_quality_bvh=*/true));
	}
	catch(Veltra::CancelledException&)
	{}
	catch(Veltra::Exception& e)
	{
		errorText = e.what();
	}
}


void BuildHighQualityBVHTask::print(const std::string& s)
{
	postLine(messageSink, s);
}


std::vector<GPUDeviceEntry> gpuDeviceEntries(const std::vector<Reference<OpenCLDevice>>& devices)
{
	std::vector<GPUDeviceEntry> result;
	for(const Reference<OpenCLDevice>& device : devices)
	{
		GPUDeviceEntry entry;
		entry.platform = Reference<ThreadSafeRefCounted>(device->platform);
		entry.device = Reference<ThreadSafeRefCounted>(device.getPointer());
		result.push_back(entry);
	}
	return result;
}


// Two entries are the same device when their device references are equal; platform, context and
// cache are not compared. A, B, A gives A, B.
std::vector<GPUDeviceEntry> eachDeviceOnce(const std::vector<GPUDeviceEntry>& devices)
{
	std::vector<GPUDeviceEntry> result;
	for(const GPUDeviceEntry& entry : devices)
		if(std::none_of(result.begin(), result.end(), [&](const GPUDeviceEntry& e) { return e.device == entry.device; }))
			result.push_back(entry);
	return result;
}


std::vector<GPUDeviceEntry> renderThreadDevices(const std::vector<GPUDeviceEntry>& devices)
{
	// Several CPU devices run their pools over the same cores, so their launches already fill
	// each other's waits: each keeps one tracer. (A CPU runtime with two tracers on each of two
	// of its devices was also seen to abort in its kernel cache at the end of a render.)
	std::vector<const OpenCLDevice*> cpu_devices;
	// Counts distinct CPU devices: one that is listed twice counts once, so it does not by itself
	// trigger the limit of one tracer below.
	for(const GPUDeviceEntry& entry : devices)
		if(const OpenCLDevice* d = dynamic_cast<const OpenCLDevice*>(entry.device.getPointer()))
			if(d->isCPU() && std::find(cpu_devices.begin(), cpu_devices.end(), d) == cpu_devices.end())
				cpu_devices.push_back(d);

	std::vector<GPUDeviceEntry> result;
	for(const GPUDeviceEntry& entry : devices)
	{
		const OpenCLDevice* d = dynamic_cast<const OpenCLDevice*>(entry.device.getPointer());
		const uint32_t n = !d || (d->isCPU() && cpu_devices.size() > 1) ? 1 : GPULaunchSizes::tracersPerDevice(GPUDeviceFacts::query(*d));
		for(uint32_t k = 0; k < n; ++k)
			result.push_back(entry);
	}
	return result;
}


std::vector<GPUDeviceEntry> selectOpenCLDevices(const OpenCL& opencl, const Veltra::SceneNodeRenderSettings* settings_node)
{
	const bool all = !settings_node || settings_node->selected_gpu_devices.empty();
	return gpuDeviceEntries(all ? opencl.devices :
		opencl.getSelectedDevices(settings_node->selected_gpu_devices.begin(), settings_node->selected_gpu_devices.size()));
}


void buildDevicePrograms(std::vector<GPUDeviceEntry>& devices, const Reference<GPUProgramBuilder>& builder, ThreadMessageSink* sink,
	std::unique_ptr<Veltra::TaskManager>& task_manager, std::vector<GPUDeviceEntry>& each_device_out, ShouldCancelCallback* cancel)
{
	each_device_out = eachDeviceOnce(devices);
	for(GPUDeviceEntry& device : each_device_out)
		makeDeviceBuildResources(device);
	// This has to follow the loop above, or the listings would be overwritten with entries that
	// have no resources yet. The length and order of devices stay as they were.
	for(GPUDeviceEntry& device : devices)
		for(const GPUDeviceEntry& d : each_device_out)
			if(d.device == device.device)
				device = d;

	if(!task_manager)
		task_manager.reset(new Veltra::TaskManager("GPU program builds", std::max<size_t>(1, each_device_out.size())));
	std::vector<Reference<BuildOpenCLProgTask>> tasks;
	for(const GPUDeviceEntry& device : each_device_out)
	{
		tasks.push_back(new BuildOpenCLProgTask(false, builder, device, sink, /*high_quality_bvh=*/false));
		// Set before addTask, because the task may start on another thread at once.
		tasks.back()->cancelCallback = cancel;
		task_manager->addTask(tasks.back());
	}
	task_manager->waitForTasksToComplete();

	// Cancellation is looked for in all tasks before any error: if the first device failed and the
	// second was cancelled, the caller gets CancelledException.
	for(const Reference<BuildOpenCLProgTask>& task : tasks)
		if(task->cancelled)
			throw Veltra::CancelledException();

	// Goes by list order, not by which build failed first in time.
	for(const Reference<BuildOpenCLProgTask>& task : tasks)
		if(!task->errorText.empty())
			throw Veltra::Exception(task->errorText);
}


void buildOpenCLPrograms(OpenCL* opencl, const Veltra::SceneNodeRenderSettings* settings_node, const Reference<GPUProgramBuilder>& builder,
	ThreadMessageSink* sink, std::unique_ptr<Veltra::TaskManager>& task_manager, std::vector<GPUDeviceEntry>& devices_out,
	std::vector<GPUDeviceEntry>& ready_out, ShouldCancelCallback* cancel)
{
	if(!opencl)
		throw Veltra::Exception("OpenCL could not be initialised.");

	// From here on a throw leaves ready_out empty, since it is filled only after the builds have
	// succeeded.
	ready_out.clear();
	std::vector<GPUDeviceEntry> selected = selectOpenCLDevices(*opencl, settings_node);
	// Sized by all devices of the binding, not just the selected ones; buildDevicePrograms then
	// finds a manager and makes none.
	if(!task_manager)
		task_manager.reset(new Veltra::TaskManager("NonNetworkDriver background task manager", opencl->devices.size()));
	buildDevicePrograms(selected, builder, sink, task_manager, devices_out, cancel);
	ready_out = selected;
}
