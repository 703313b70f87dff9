// The OpenCL programs of a render: which programs the GPU scene needs, their sources and build
// options, built side by side and stored in the world's program store.

#include "opencl/OpenCLPTSceneBuilder.h"

#include "opencl/BuildOpenCLProgramTask.h"
#include "opencl/OpenCLContext.h"
#include "opencl/OpenCLProgram.h"
#include "opencl/OpenCLProgramOptions.h"
#include "opencl/ProgramCache.h"
#include "render/world/OpenCLProgramStore.h"
#include "render/world/World.h"
#include "core/CancelledException.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PrintOutput.h"
#include "core/ShouldCancelCallback.h"
#include "core/StringUtils.h"
#include "core/TaskManager.h"
#include "core/Timer.h"

#include <chrono>
#include <thread>

namespace
{

Reference<BuildOpenCLProgramTask> makeTask(const std::string& name, const OpenCLPTSceneBuilder& b, const std::string& source,
	const std::string& options, const Reference<OpenCLContext>& context, const Reference<ProgramCache>& program_cache,
	const std::vector<Reference<OpenCLDevice>>& devices, ThreadMessageSink* progress_sink, std::atomic<int64_t>* finished_counter)
{
	Reference<BuildOpenCLProgramTask> task = new BuildOpenCLProgramTask();
	task->name = name;
	task->program_dir = b.baseDir;
	task->log_dir = b.logDir;
	task->cache_dir = b.cacheDir;
	task->source = source;
	task->build_options = options;
	task->program_cache = program_cache;
	task->context = context;
	task->devices = devices;
	task->progress_sink = progress_sink;
	task->finished_counter = finished_counter;
	// The progress counts every program of a full build, also when only the main one is built.
	task->total_programs = (int32_t)b.materialTypes.size() + 1;
	return task;
}

// Runs the tasks on a task manager of the call's own, one worker per processor, and waits.
// When cancel asks meanwhile, the builds are ended (their builder processes killed) and
// Veltra::CancelledException is thrown, rather than waiting for them all.
void runTasks(const std::vector<Reference<BuildOpenCLProgramTask>>& tasks, ShouldCancelCallback* cancel)
{
	if(tasks.empty())
		return;
	Veltra::TaskManager task_manager("OpenCL program build");
	for(const Reference<BuildOpenCLProgramTask>& task : tasks)
		task_manager.addTask(task);
	if(cancel)
		while(task_manager.getNumUnfinishedTasks() > 0)
		{
			if(cancel->shouldCancel())
			{
				task_manager.cancelAndWaitForTasksToComplete();
				throw Veltra::CancelledException();
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
		}
	task_manager.waitForTasksToComplete();
}

EnvEmitterFlags currentEnvironmentFlags(const World* world)
{
	return classifyEnvEmitter(world ? world->background_emitter.getPointer() : nullptr);
}

// The build log goes to the console (when asked), the print output and the log file, then the
// task's error is raised.
[[noreturn]] void failBuild(const BuildOpenCLProgramTask& task, const std::string& heading, bool to_console, const std::string& log_dir,
	PrintOutput& print)
{
	const std::string message = heading + task.build_log;
	if(to_console)
		conPrint(message);
	print.print(message);
	// A fixed file name in the log directory: nothing of the program's name reaches the path.
	const std::string log_path = log_dir + "/opencl_build_log.txt";
	try
	{
		FileUtils::writeEntireFileTextMode(log_path, task.build_log);
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		print.print("Failed to write to " + log_path + ": " + e.what());
	}
	throw Veltra::Exception(task.error_message);
}

std::string builtText(const BuildOpenCLProgramTask& task)
{
	return std::string(task.from_cache ? "from cache" : "was not cached") + ", elapsed: " + StringUtils::doubleToStringSigFigs(task.build_time, 4) +
		" s)";
}

OpenCLStoredProgramRef storedProgram(const std::string& name, const BuildOpenCLProgramTask& task)
{
	return new OpenCLStoredProgram(name, Reference<ThreadSafeRefCounted>(task.program.getPointer()));
}

bool needsSpecialisedProgram(const OpenCLProgramStore& programs, OpenCLDeviceID device, const MaterialKernelInfo& type)
{
	const OpenCLStoredProgramRef existing = programs.getSpecialisedProgram(device, type.name);
	return existing.isNull() || !existing->isValid();
}

} // namespace


std::vector<Reference<BuildOpenCLProgramTask>> OpenCLPTSceneBuilder::makeProgramTasks(const Reference<OpenCLContext>& context,
	const Reference<ProgramCache>& program_cache, const std::vector<Reference<OpenCLDevice>>& devices, bool high_quality_bvh,
	ThreadMessageSink* progress_sink, std::atomic<int64_t>* finished_counter) const
{
	const ProgramOptionInputs inputs = programOptionInputs(*this, currentEnvironmentFlags(world));

	std::vector<Reference<BuildOpenCLProgramTask>> tasks;
	tasks.push_back(makeTask("main", *this, mainProgramSource(standardLibraryCode, baseDir), mainProgramOptions(inputs, high_quality_bvh),
		context, program_cache, devices, progress_sink, finished_counter));
	if(!high_quality_bvh)
	{
		const std::string options = genericProgramOptions(inputs);
		for(const Reference<MaterialKernelInfo>& type : materialTypes)
			tasks.push_back(makeTask("generic " + type->name, *this, type->genericSource, options, context, program_cache, devices,
				progress_sink, finished_counter));
	}
	return tasks;
}


std::vector<Reference<BuildOpenCLProgramTask>> OpenCLPTSceneBuilder::makeSpecialisedProgramTasks(const Reference<OpenCLContext>& context,
	const Reference<ProgramCache>& program_cache, const std::vector<Reference<OpenCLDevice>>& devices, const OpenCLProgramStore& programs,
	std::vector<size_t>& types_out) const
{
	const std::string options = specialisedProgramOptions(programOptionInputs(*this, currentEnvironmentFlags(world)));
	std::vector<Reference<BuildOpenCLProgramTask>> tasks;
	types_out.clear();
	for(size_t i = 0; i < materialTypes.size(); ++i)
	{
		const MaterialKernelInfo& type = *materialTypes[i];
		// A type whose specialised source was not made (no object uses it) has nothing to build.
		if(type.specialisedSource.empty() || !needsSpecialisedProgram(programs, devices.at(0)->opencl_device_id, type))
			continue;
		tasks.push_back(makeTask("specialised " + type.name, *this, type.specialisedSource, options, context, program_cache, devices,
			nullptr, nullptr));
		types_out.push_back(i);
	}
	return tasks;
}


void OpenCLPTSceneBuilder::buildPrograms(const Reference<OpenCLContext>& context, const Reference<ProgramCache>& program_cache,
	const std::vector<Reference<OpenCLDevice>>& devices, bool high_quality_bvh, PrintOutput& print, ThreadMessageSink* progress_sink,
	OpenCLProgramStore& programs, ShouldCancelCallback* cancel)
{
	if(devices.empty())
		throw Veltra::Exception("No OpenCL device to build the programs for.");
	currentEnvironmentFlags(world); // an environment the kernels cannot handle stops the build here
	const std::string names = joinDeviceNames(devices);
	const Timer timer;

	print.print((high_quality_bvh ? "Building high-quality BVH OpenCL code for " : "Building OpenCL code for ") + names + "...");

	std::atomic<int64_t> finished(0);
	const std::vector<Reference<BuildOpenCLProgramTask>> tasks =
		makeProgramTasks(context, program_cache, devices, high_quality_bvh, progress_sink, &finished);
	programs.resize(materialTypes.size());
	runTasks(tasks, cancel);

	// One program serves every device it was built for: each device finds it under its own id.
	const BuildOpenCLProgramTask& main_task = *tasks[0];
	if(main_task.program.isNull())
		failBuild(main_task, "OpenCL build program failed.  Build log:\n", /*to_console=*/true, logDir, print);
	print.print("OpenCL code for main program on " + names + " built. (" + builtText(main_task));
	const OpenCLStoredProgramRef main_program = storedProgram("main", main_task);
	for(const Reference<OpenCLDevice>& d : devices)
		programs.setMainProgram(high_quality_bvh ? 1 : 0, d->opencl_device_id, main_program);

	for(size_t i = 1; i < tasks.size(); ++i)
	{
		const BuildOpenCLProgramTask& task = *tasks[i];
		const MaterialKernelInfo& type = *materialTypes[i - 1];
		if(task.program.isNull())
			failBuild(task, "OpenCL build program failed.  Build log:\n", /*to_console=*/true, logDir, print);
		print.print("OpenCL code for '" + type.name + "' on " + names + " built. (" + builtText(task));
		const OpenCLStoredProgramRef program = storedProgram(type.name, task);
		for(const Reference<OpenCLDevice>& d : devices)
			programs.setGenericProgram(i - 1, d->opencl_device_id, program, type.transparent, type.needsEmissionKernel);
	}

	print.print("OpenCL code built: (elapsed: " + StringUtils::doubleToStringSigFigs(timer.elapsed(), 4) + " s)");
}


void OpenCLPTSceneBuilder::buildSpecialisedPrograms(const Reference<OpenCLContext>& context, const Reference<ProgramCache>& program_cache,
	const std::vector<Reference<OpenCLDevice>>& devices, PrintOutput& print, OpenCLProgramStore& programs)
{
	if(devices.empty())
		throw Veltra::Exception("No OpenCL device to build the programs for.");
	const std::string names = joinDeviceNames(devices);

	std::vector<size_t> types;
	const std::vector<Reference<BuildOpenCLProgramTask>> tasks = makeSpecialisedProgramTasks(context, program_cache, devices, programs, types);
	runTasks(tasks, nullptr);

	// Results in the order the tasks were made; types holds the kernel type of each.
	for(size_t t = 0; t < tasks.size(); ++t)
	{
		const BuildOpenCLProgramTask& task = *tasks[t];
		const MaterialKernelInfo& type = *materialTypes[types[t]];
		if(task.program.isNull())
			failBuild(task, "Optimised OpenCL build program failed.  Build log:\n", /*to_console=*/false, logDir, print);
		print.print("Optimised OpenCL code for '" + type.name + "' on " + names + " built. (" + builtText(task));
		const OpenCLStoredProgramRef program = storedProgram(type.name, task);
		for(const Reference<OpenCLDevice>& d : devices)
			programs.setSpecialisedProgram(types[t], d->opencl_device_id, program);
	}
}
