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


// The devices a scene's render settings chose (by name, vendor and number), in the settings'
// order, each device once; all devices, in the binding's order, when the settings name none or
// are absent.
std::vector<GPUDeviceEntry> selectOpenCLDevices(const OpenCL& opencl, const Veltra::SceneNodeRenderSettings* settings_node);

// The foreground program build of a GPU scene: the main and generic programs of every selected
// device, built side by side on the task manager (made on first use, one runner per device),
// waited for. devices_out gets the selection, ready_out the devices built for. Throws
// Veltra::Exception "OpenCL could not be initialised." without a binding, or with the text of
// the first device's failure.
void buildOpenCLPrograms(OpenCL* opencl, const Veltra::SceneNodeRenderSettings* settings_node, const Reference<GPUProgramBuilder>& builder,
	ThreadMessageSink* sink, std::unique_ptr<Veltra::TaskManager>& task_manager, std::vector<GPUDeviceEntry>& devices_out,
	std::vector<GPUDeviceEntry>& ready_out);
