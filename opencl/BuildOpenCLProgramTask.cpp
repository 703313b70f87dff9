#include "opencl/BuildOpenCLProgramTask.h"

#include "opencl/BuildProgressMessage.h"
#include "opencl/OpenCLContext.h"
#include "opencl/OpenCLProgram.h"
#include "opencl/ProgramCache.h"
#include "core/ChildProcess.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/ThreadMessage.h"
#include "core/Timer.h"

#include <csignal>

using Veltra::Exception;

namespace
{

// The system error text that ends a message of the form "<what> failed: <text>".
std::string systemTextOf(const std::string& message)
{
	const std::string separator = "failed: ";
	const size_t pos = message.find(separator);
	return pos == std::string::npos ? message : message.substr(pos + separator.size());
}

// Ends the child (if it is still held) and reaps it, so that no builder outlives its task.
void endAndReap(ChildProcess& child)
{
	if(child.process_handle == -1)
		return;
	::kill(child.process_handle, SIGKILL);
	try
	{
		child.waitForExitCode();
	}
	catch(Exception&)
	{}
}

} // namespace


BuildOpenCLProgramTask::BuildOpenCLProgramTask()
:	progress_sink(nullptr),
	total_programs(0),
	finished_counter(nullptr),
	build_time(0),
	from_cache(false),
	cancelled(false),
	child_pid(-1)
{}

BuildOpenCLProgramTask::~BuildOpenCLProgramTask()
{
	// The program goes before the devices, context and cache it was made with.
	program = nullptr;
	devices.clear();
	context = nullptr;
	program_cache = nullptr;
}


// Compiles the program in the builder process, which stores the binaries in the cache.
void BuildOpenCLProgramTask::runBuilder()
{
	if(devices.empty())
		throw Exception("No OpenCL device to build the program for.");

	// An argument vector, never a shell line; the task name only ever reaches a file name in
	// its safe form. The log goes to the log or cache directory: the program directory may be
	// read-only.
	std::vector<std::string> args = {
		program_dir + "/clbuild",
		(log_dir.empty() ? cache_dir : log_dir) + "/clbuild_log_" + FileUtils::toSafeFilename(name) + ".txt",
		devices[0]->platform->name,
		std::to_string(source.size()),
		cache_dir,
		build_options,
	};
	for(const Reference<OpenCLDevice>& device : devices)
		args.push_back(device->device_name);

	ChildProcess child(args[0], args);
	{
		Lock lock(child_mutex);
		child_pid = child.process_handle;
	}
	// Not reaped before child_pid is cleared, so cancel() never signals another process.
	struct ForgetChild
	{
		BuildOpenCLProgramTask& task;
		~ForgetChild()
		{
			Lock lock(task.child_mutex);
			task.child_pid = -1;
		}
	};
	std::string child_stdout, child_stderr;
	int exit_code = 0;
	try
	{
		ForgetChild forget{ *this };
		if(cancelled)
			throw Exception("cancelled"); // cancel() came before the child was known
		try
		{
			// The builder reads exactly the announced length, so our end stays open until it ends.
			child.writeToStdIn(source.data(), source.size());
		}
		catch(Exception& e)
		{
			throw Exception("WriteFile failed: " + systemTextOf(e.what()));
		}

		child.readAllRemainingOutput(child_stdout, child_stderr);
	}
	catch(...)
	{
		endAndReap(child);
		throw;
	}

	try
	{
		try
		{
			exit_code = child.waitForExitCode();
		}
		catch(Exception& e)
		{
			throw Exception("GetExitCodeProcess failed: " + systemTextOf(e.what()));
		}
	}
	catch(...)
	{
		endAndReap(child);
		throw;
	}

	if(exit_code != 0)
		throw Exception("Subprocess exit code was " + std::to_string(exit_code) + ": " + child_stderr);
}


void BuildOpenCLProgramTask::cancel()
{
	cancelled = true;
	Lock lock(child_mutex);
	if(child_pid != -1)
		::kill(child_pid, SIGKILL);
}


void BuildOpenCLProgramTask::run(size_t /*thread_index*/)
{
	const std::string cancelled_text = "The OpenCL program build was cancelled.";
	try
	{
		const Timer timer;
		if(cancelled)
			throw Exception(cancelled_text);

		const bool cached = program_cache->isProgramCached(cache_dir, source, devices, build_options);

		if(!cached)
		{
			try
			{
				runBuilder();
			}
			catch(FileUtils::FileUtilsExcep&)
			{
				throw;
			}
			catch(PlatformUtils::PlatformUtilsExcep&)
			{
				throw;
			}
			catch(Exception& e)
			{
				if(!cancelled)
					conPrint("Warning: subprocess compilation failed: " + e.what());
			}
			if(cancelled) // no build here in its place
				throw Exception(cancelled_text);
		}

		ProgramCacheResult result;
		program_cache->getOrBuildProgram(result, cache_dir, source, context, devices, build_options, build_log);
		program = result.program;

		if(!result.cache_hit)
			conPrint("Warning: subprocess compilation did not result in a cache hit.");

		from_cache = cached && result.cache_hit;
		build_time = timer.elapsed();

		if(finished_counter && progress_sink)
		{
			const int64_t done = finished_counter->fetch_add(1) + 1;
			const float fraction = (float)done * 0.1f / (float)total_programs + 0.9f;
			progress_sink->handleMessage(new BuildProgressMessage((double)fraction,
				"Building OpenCL programs (" + std::to_string(done) + " / " + std::to_string(total_programs) + " done)"));
		}
	}
	catch(Exception& e) // FileUtils::FileUtilsExcep and PlatformUtils::PlatformUtilsExcep among them
	{
		error_message = e.what();
		program = nullptr;
	}
}
