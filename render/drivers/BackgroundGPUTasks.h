#pragma once

#include "render/drivers/LocalDriverServices.h"
#include "core/PrintOutput.h"
#include "core/ShouldCancelCallback.h"
#include "core/Task.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class OpenCL;
class OpenCLDevice;
class ThreadMessageSink;
namespace Veltra
{
class SceneNodeRenderSettings;
class TaskManager;
}

// GPU preparation the local driver runs beside the render, on its background task manager.
// Failures never leave run(): they end up in errorText. Log lines go to the sink.

// Builds the programs of one device: the main and generic ones, or the specialised material ones.
class BuildOpenCLProgTask : public Veltra::Task, public PrintOutput
{
public:
	BuildOpenCLProgTask(bool specialise, const Reference<GPUProgramBuilder>& builder, const GPUDeviceEntry& device,
		ThreadMessageSink* sink, bool high_quality_bvh);

	void run(size_t thread_index) override;

	void print(const std::string& s) override; // a LogMessage of s and a line end
	void printStr(const std::string&) override {}

	bool specialise;
	Reference<GPUProgramBuilder> builder; // null: nothing can be built, run reports it
	GPUDeviceEntry device;
	ThreadMessageSink* messageSink; // not owned
	bool highQualityBVH;
	ShouldCancelCallback* cancelCallback; // may be null; polled by the main and generic builds
	bool cancelled;                       // the builds stopped because cancelCallback asked
	std::string errorText;
};


// Builds the better GPU hierarchy after rendering has started, then queues the programs that
// depend on it, one build per device, on the task manager that runs it (without waiting).
class BuildHighQualityBVHTask : public Veltra::Task, public PrintOutput, public ShouldCancelCallback
{
public:
	BuildHighQualityBVHTask(const Reference<GPUProgramBuilder>& builder, ThreadMessageSink* sink, const std::vector<GPUDeviceEntry>& devices,
		Veltra::TaskManager* task_manager);

	void run(size_t thread_index) override;
	void cancel() override { cancelled = true; }
	bool shouldCancel() override { return cancelled; }

	void print(const std::string& s) override;
	void printStr(const std::string&) override {}

	Reference<GPUProgramBuilder> builder;
	ThreadMessageSink* messageSink;
	std::string errorText;
	std::vector<GPUDeviceEntry> devices;
	Veltra::TaskManager* taskManager; // not owned
	std::atomic<bool> cancelled;
};


// Entries for the binding's devices in the given order. A device listed twice gets two entries:
// two render threads, each with its own path tracer, then share the device and its tiles.
std::vector<GPUDeviceEntry> gpuDeviceEntries(const std::vector<Reference<OpenCLDevice>>& devices);

// The entries of distinct devices, each at its first listing (what program builds go over).
std::vector<GPUDeviceEntry> eachDeviceOnce(const std::vector<GPUDeviceEntry>& devices);

// The devices a scene's render settings chose (by name, vendor and number), in the settings'
// order, a device named twice listed twice; all devices, in the binding's order, when the
// settings name none or are absent.
std::vector<GPUDeviceEntry> selectOpenCLDevices(const OpenCL& opencl, const Veltra::SceneNodeRenderSettings* settings_node);

// The devices' render threads: each device listed as many times as tracers keep it busy
// (GPULaunchSizes::tracersPerDevice: twice for a CPU device), each listing in its place.
std::vector<GPUDeviceEntry> renderThreadDevices(const std::vector<GPUDeviceEntry>& devices);

// The programs of the devices a render runs on (a device may be listed more than once): every
// device gets an OpenCL context over its platform and a program cache, which its builds and its
// render threads share (a device listed again gets those of its first listing, so that its
// tracers use programs of their own context); then the main and generic programs of each device
// are built once, side by side on the task manager (made on first use, one runner per device),
// and waited for. each_device_out gets each device once, with its context and cache, also when a
// build fails. Throws Veltra::Exception with the text of the first device's failure, or
// Veltra::CancelledException when cancel (may be null, polled from the build threads) asked
// while the builds ran: they are then ended rather than waited for.
void buildDevicePrograms(std::vector<GPUDeviceEntry>& devices, const Reference<GPUProgramBuilder>& builder, ThreadMessageSink* sink,
	std::unique_ptr<Veltra::TaskManager>& task_manager, std::vector<GPUDeviceEntry>& each_device_out, ShouldCancelCallback* cancel = nullptr);

// The foreground program build of a GPU scene: the devices the settings select, built with
// buildDevicePrograms. devices_out gets each selected device once, ready_out the devices to
// render on, one render thread each. Throws Veltra::Exception "OpenCL could not be initialised."
// without a binding, or with the text of the first device's failure; cancel as there.
void buildOpenCLPrograms(OpenCL* opencl, const Veltra::SceneNodeRenderSettings* settings_node, const Reference<GPUProgramBuilder>& builder,
	ThreadMessageSink* sink, std::unique_ptr<Veltra::TaskManager>& task_manager, std::vector<GPUDeviceEntry>& devices_out,
	std::vector<GPUDeviceEntry>& ready_out, ShouldCancelCallback* cancel = nullptr);
