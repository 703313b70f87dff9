// The program build task on the machine's OpenCL (PoCL here): through the real program builder,
// through broken stand-ins of it, and in batches. The process-wide binding goes through the
// stand-in loader, whose call log shows whether this process compiled the source itself.

#include "opencl/BuildOpenCLProgramTask.h"

#include "opencl/BuildProgressMessage.h"
#include "opencl/OpenCLContext.h"
#include "opencl/OpenCLProgram.h"
#include "opencl/OpenCLTestUtils.h"
#include "opencl/ProgramCache.h"
#include "core/FileUtils.h"
#include "core/Mutex.h"
#include "core/PlatformUtils.h"
#include "core/TaskManager.h"
#include "core/TestUtils.h"
#include "core/ThreadMessage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <memory>

using namespace OpenCLTestUtils;

namespace
{

const std::string kernel_source = "__kernel void scale(__global float* v)\n{\n\tv[get_global_id(0)] *= FACTOR;\n}\n";

class CollectingSink : public ThreadMessageSink
{
public:
	void handleMessage(const ThreadMessageRef& msg) override
	{
		Lock lock(mutex);
		messages.push_back(msg);
	}

	Mutex mutex;
	std::vector<ThreadMessageRef> messages;
};

class BuildOpenCLProgramTaskTest : public FakeLoaderDeviceTest
{
protected:
	static std::string realBuilder() { return FileUtils::getDirectory(PlatformUtils::getExecutablePath()) + "/clbuild"; }

	// A program directory of this test holding the real builder.
	static void linkRealBuilder(const std::string& program_dir)
	{
		std::filesystem::create_symlink(realBuilder(), program_dir + "/clbuild");
	}

	// A program directory holding a shell stand-in for the builder. Stand-ins read the source as
	// the real one does, so that our write never meets a closed pipe.
	static void writeStandIn(const std::string& program_dir, const std::string& body, bool reads_source = true)
	{
		const std::string path = program_dir + "/clbuild";
		FileUtils::writeEntireFile(path, std::string("#!/bin/sh\n") + (reads_source ? "head -c \"$3\" > /dev/null\n" : "") + body);
		std::filesystem::permissions(path, std::filesystem::perms::owner_all);
	}

	static Reference<BuildOpenCLProgramTask> makeTask(const std::string& program_dir, const std::string& cache_dir, const Reference<ProgramCache>& cache,
		const std::string& source = kernel_source, const std::string& options = "-DFACTOR=2.0f")
	{
		Reference<BuildOpenCLProgramTask> task = new BuildOpenCLProgramTask();
		task->name = "main";
		task->program_dir = program_dir;
		task->cache_dir = cache_dir;
		task->source = source;
		task->build_options = options;
		task->program_cache = cache;
		task->context = context;
		task->devices = { device };
		return task;
	}

	// Runs the task here and returns what it printed.
	static std::string runCapturing(BuildOpenCLProgramTask& task)
	{
		testing::internal::CaptureStdout();
		task.run(0);
		return testing::internal::GetCapturedStdout();
	}

};

const std::string no_hit_warning = "Warning: subprocess compilation did not result in a cache hit.\n";

} // namespace


TEST_F(BuildOpenCLProgramTaskTest, FirstBuildGoesThroughTheBuilderAndASecondProcessTakesTheCache)
{
	TestUtils::TempDir program_dir, cache_dir, log_dir;
	linkRealBuilder(program_dir.path());

	Reference<BuildOpenCLProgramTask> first = makeTask(program_dir.path(), cache_dir.path(), new ProgramCache());
	first->name = "generic a/b";
	first->log_dir = log_dir.path();
	const std::string out = runCapturing(*first);
	EXPECT_EQ(out, "");
	EXPECT_EQ(first->error_message, "");
	EXPECT_TRUE(first->program.nonNull());
	EXPECT_FALSE(first->from_cache);
	EXPECT_GT(first->build_time, 0.0);
	// Made from the builder's binaries, not compiled here.
	EXPECT_EQ(control->callCount("clCreateProgramWithSource"), 0u);
	EXPECT_EQ(control->callCount("clCreateProgramWithBinary"), 1u);
	// The log goes to the log directory; the program directory (perhaps read-only) is left alone.
	EXPECT_TRUE(FileUtils::fileExists(log_dir.file("clbuild_log_generic a_47b.txt")));
	EXPECT_EQ(FileUtils::listDirectory(program_dir.path()).size(), 3u); // ".", ".." and clbuild

	// Another process: an empty memory cache and no builder to start. Had a child been tried,
	// the missing program would show as a warning.
	TestUtils::TempDir no_builder_dir;
	control->clearCallLog();
	Reference<BuildOpenCLProgramTask> second = makeTask(no_builder_dir.path(), cache_dir.path(), new ProgramCache());
	EXPECT_EQ(runCapturing(*second), "");
	EXPECT_TRUE(second->program.nonNull());
	EXPECT_TRUE(second->from_cache);
	EXPECT_EQ(control->callCount("clCreateProgramWithSource"), 0u);
	EXPECT_TRUE(std::filesystem::is_empty(no_builder_dir.path()));
}

TEST_F(BuildOpenCLProgramTaskTest, BrokenBuildersFallBackToBuildingHere)
{
	struct Case
	{
		const char* what;
		const char* stand_in; // null: no builder at all
		std::string warnings;
	};
	const Case cases[] = {
		{ "missing", nullptr,
			"Warning: subprocess compilation failed: CreateProcess Failed: " + PlatformUtils::getErrorStringForCode(ENOENT) + "\n" + no_hit_warning },
		{ "exit 3", "printf x >&2\nexit 3\n", "Warning: subprocess compilation failed: Subprocess exit code was 3: x\n" + no_hit_warning },
		{ "stores nothing", "exit 0\n", no_hit_warning },
		{ "killed", "kill -9 $$\n", "Warning: subprocess compilation failed: Subprocess exit code was 137: \n" + no_hit_warning },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		TestUtils::TempDir program_dir, cache_dir;
		if(c.stand_in)
			writeStandIn(program_dir.path(), c.stand_in);
		control->clearCallLog();
		Reference<BuildOpenCLProgramTask> task = makeTask(program_dir.path(), cache_dir.path(), new ProgramCache());
		EXPECT_EQ(runCapturing(*task), c.warnings);
		EXPECT_EQ(task->error_message, "");
		EXPECT_TRUE(task->program.nonNull());
		EXPECT_FALSE(task->from_cache);
		EXPECT_EQ(control->callCount("clCreateProgramWithSource"), 1u);
	}
}

// A builder that stops reading: the write fails, and the task ends and reaps the child rather
// than leaving it running.
TEST_F(BuildOpenCLProgramTaskTest, ChildThatClosesItsInputIsEndedAndReaped)
{
	TestUtils::TempDir program_dir, cache_dir;
	writeStandIn(program_dir.path(), "echo $$ > \"$4/pid\"\nexec 0<&-\nexec sleep 60\n", /*reads_source=*/false);
	// More than a pipe holds, so the write waits for the reader that is gone.
	const std::string source = kernel_source + "// " + std::string(1 << 20, 'f') + "\n";

	Reference<BuildOpenCLProgramTask> task = makeTask(program_dir.path(), cache_dir.path(), new ProgramCache(), source);
	EXPECT_EQ(runCapturing(*task),
		"Warning: subprocess compilation failed: WriteFile failed: " + PlatformUtils::getErrorStringForCode(EPIPE) + "\n" + no_hit_warning);
	EXPECT_TRUE(task->program.nonNull());

	const pid_t pid = (pid_t)std::stol(FileUtils::readEntireFile(cache_dir.file("pid")));
	const bool gone = ::kill(pid, 0) != 0 && errno == ESRCH; // a zombie would still answer
	EXPECT_TRUE(gone);
	if(!gone)
		::kill(pid, SIGKILL);
}

// A stop ends the builder at once and builds nothing here in its place; a task cancelled
// before it runs starts no builder.
TEST_F(BuildOpenCLProgramTaskTest, CancelEndsTheBuilderAndBuildsNothingHere)
{
	TestUtils::TempDir program_dir, cache_dir;
	writeStandIn(program_dir.path(), "echo $$ > \"$4/pid.tmp\"\nmv \"$4/pid.tmp\" \"$4/pid\"\nexec sleep 600\n");
	Reference<BuildOpenCLProgramTask> task = makeTask(program_dir.path(), cache_dir.path(), new ProgramCache());
	control->clearCallLog();
	testing::internal::CaptureStdout();
	std::thread runner([&] { task->run(0); });
	while(!FileUtils::fileExists(cache_dir.file("pid")))
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	task->cancel();
	runner.join();
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
	EXPECT_EQ(task->error_message, "The OpenCL program build was cancelled.");
	EXPECT_TRUE(task->program.isNull());
	EXPECT_EQ(control->callCount("clCreateProgramWithSource"), 0u);
	const pid_t pid = (pid_t)std::stol(FileUtils::readEntireFile(cache_dir.file("pid")));
	const bool gone = ::kill(pid, 0) != 0 && errno == ESRCH; // ended and reaped
	EXPECT_TRUE(gone);
	if(!gone)
		::kill(pid, SIGKILL);

	Reference<BuildOpenCLProgramTask> early = makeTask(program_dir.path(), cache_dir.path(), new ProgramCache());
	FileUtils::deleteFile(cache_dir.file("pid"));
	early->cancel();
	EXPECT_EQ(runCapturing(*early), "");
	EXPECT_EQ(early->error_message, "The OpenCL program build was cancelled.");
	EXPECT_FALSE(FileUtils::fileExists(cache_dir.file("pid")));
}

// Several MiB of source, more than a pipe holds, goes to the builder without a stall.
TEST_F(BuildOpenCLProgramTaskTest, BigSourceBuildsThroughTheBuilder)
{
	TestUtils::TempDir program_dir, cache_dir;
	linkRealBuilder(program_dir.path());
	std::string source = kernel_source;
	const std::string filler = "// " + std::string(1021, 'f') + "\n";
	while(source.size() < 4 * 1024 * 1024)
		source += filler;

	Reference<BuildOpenCLProgramTask> task = makeTask(program_dir.path(), cache_dir.path(), new ProgramCache(), source);
	EXPECT_EQ(runCapturing(*task), "");
	EXPECT_EQ(task->error_message, "");
	EXPECT_TRUE(task->program.nonNull());
	EXPECT_EQ(control->callCount("clCreateProgramWithSource"), 0u);
}

TEST_F(BuildOpenCLProgramTaskTest, CompileErrorLeavesMessageAndLogAndNoProgress)
{
	TestUtils::TempDir program_dir, cache_dir;
	linkRealBuilder(program_dir.path());
	CollectingSink sink;
	std::atomic<int64_t> finished(0);

	Reference<BuildOpenCLProgramTask> task = makeTask(program_dir.path(), cache_dir.path(), new ProgramCache(),
		"__kernel void broken(__global int* v) { v[0] = no_such_name; }\n");
	task->progress_sink = &sink;
	task->finished_counter = &finished;
	task->total_programs = 1;
	const std::string out = runCapturing(*task);
	EXPECT_EQ(out.rfind("Warning: subprocess compilation failed: Subprocess exit code was 1: ", 0), 0u) << out;
	EXPECT_NE(task->error_message, "");
	EXPECT_NE(task->build_log.find("no_such_name"), std::string::npos) << task->build_log;
	EXPECT_TRUE(task->program.isNull());
	EXPECT_EQ(task->build_time, 0.0);
	EXPECT_TRUE(sink.messages.empty());
	EXPECT_EQ(finished.load(), 0);
}

TEST_F(BuildOpenCLProgramTaskTest, BatchCountsEachTaskOnceInItsProgress)
{
	TestUtils::TempDir program_dir, cache_dir;
	linkRealBuilder(program_dir.path());
	CollectingSink sink;
	std::atomic<int64_t> finished(0);
	Reference<ProgramCache> cache = new ProgramCache();

	std::vector<Reference<BuildOpenCLProgramTask>> tasks;
	{
		Veltra::TaskManager manager(4);
		for(int i = 0; i < 5; ++i)
		{
			Reference<BuildOpenCLProgramTask> task = makeTask(program_dir.path(), cache_dir.path(), cache, kernel_source,
				"-DFACTOR=" + std::to_string(i + 1) + ".0f");
			task->name = "task " + std::to_string(i);
			task->progress_sink = &sink;
			task->finished_counter = &finished;
			task->total_programs = 5;
			tasks.push_back(task);
			manager.addTask(task);
		}
		testing::internal::CaptureStdout();
		manager.waitForTasksToComplete();
		EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
	}
	for(const Reference<BuildOpenCLProgramTask>& task : tasks)
	{
		EXPECT_EQ(task->error_message, "");
		EXPECT_TRUE(task->program.nonNull());
	}

	EXPECT_EQ(finished.load(), 5);
	ASSERT_EQ(sink.messages.size(), 5u);
	std::vector<int> seen;
	for(const ThreadMessageRef& m : sink.messages)
	{
		const BuildProgressMessage* p = dynamic_cast<const BuildProgressMessage*>(m.getPointer());
		ASSERT_NE(p, nullptr);
		// The count is the one digit before " / 5 done)".
		const std::string prefix = "Building OpenCL programs (";
		ASSERT_EQ(p->message.size(), prefix.size() + std::string("k / 5 done)").size()) << p->message;
		const int k = p->message[prefix.size()] - '0';
		EXPECT_EQ(p->message, prefix + std::to_string(k) + " / 5 done)");
		EXPECT_EQ(p->progress, (double)((float)k * 0.1f / 5.0f + 0.9f));
		seen.push_back(k);
	}
	std::sort(seen.begin(), seen.end());
	EXPECT_EQ(seen, (std::vector<int>{ 1, 2, 3, 4, 5 }));
}
