#pragma once

#include "render/drivers/LocalDriverServices.h"
#include "core/PrintOutput.h"
#include "core/ShouldCancelCallback.h"
#include "core/Task.h"

#include <atomic>
#include <string>
#include <vector>

class ThreadMessageSink;
namespace Veltra { class TaskManager; }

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
