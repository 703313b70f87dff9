#pragma once

#include "opencl/OpenCL.h"
#include "core/Mutex.h"
#include "core/Task.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class OpenCLContext;
class OpenCLProgram;
class ProgramCache;
class ThreadMessageSink;

// Builds one OpenCL program for devices of one context on a task-manager thread. When the
// program cache lacks the program, the program builder clbuild (in the program directory)
// compiles it in its own process and stores the binaries in the cache; the program is then
// always taken through the cache, which builds it here from source when the builder failed.
// cancel() ends the builder at once and skips the rest: the task then ends with an error.
//
// The creator fills the inputs before adding the task and reads the results after the task
// manager has finished. A failed build throws nothing: it leaves error_message set.
class BuildOpenCLProgramTask : public Veltra::Task
{
public:
	BuildOpenCLProgramTask();
	~BuildOpenCLProgramTask();

	void run(size_t thread_index) override;
	void cancel() override;

	// Inputs
	std::string name;          // names the builder's log file only
	std::string program_dir;   // holds clbuild (nothing is written there)
	std::string log_dir;       // receives the builder's log file; empty: the cache directory
	std::string cache_dir;     // the program cache's directory
	std::string source;        // the whole OpenCL C source
	std::string build_options; // compiler options with the macro definitions
	Reference<ProgramCache> program_cache;
	Reference<OpenCLContext> context;
	std::vector<Reference<OpenCLDevice>> devices; // at least one; the first one's platform is the build's
	ThreadMessageSink* progress_sink;             // may be null
	int32_t total_programs;                       // the programs of the batch
	std::atomic<int64_t>* finished_counter;       // shared by the tasks of the batch; may be null

	// Results
	Reference<OpenCLProgram> program; // null when the build failed
	std::string build_log;            // of a build from source in this process
	std::string error_message;        // empty unless the build failed
	double build_time;                // seconds, the whole run
	bool from_cache;                  // the program was cached before the run and taken from there

private:
	void runBuilder();

	std::atomic<bool> cancelled;
	Mutex child_mutex;
	int child_pid; // the running builder, -1 when none; guarded by child_mutex
};
