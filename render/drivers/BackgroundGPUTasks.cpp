#include "render/drivers/BackgroundGPUTasks.h"

#include "render/drivers/DriverMessages.h"
#include "core/CancelledException.h"
#include "core/TaskManager.h"

namespace
{
const char* const NO_BUILDER = "The GPU scene builder is not available in this build.";

void postLine(ThreadMessageSink* sink, const std::string& s)
{
	if(sink)
		postMessage(*sink, new LogMessage(s + "\n"));
}
}


BuildOpenCLProgTask::BuildOpenCLProgTask(bool specialise_, const Reference<GPUProgramBuilder>& builder_, const GPUDeviceEntry& device_,
	ThreadMessageSink* sink, bool high_quality_bvh)
:	specialise(specialise_), builder(builder_), device(device_), messageSink(sink), highQualityBVH(high_quality_bvh)
{}


void BuildOpenCLProgTask::run(size_t)
{
	try
	{
		if(builder.isNull())
			throw Veltra::Exception(NO_BUILDER);
		if(specialise)
			builder->buildSpecialisedPrograms(device, *this);
		else
			builder->buildPrograms(device, highQualityBVH, *this, messageSink);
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
			Veltra::TaskManager local("High-quality BVH build");
			builder->buildHighQualityBVH(local, *this, *this);
		}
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
