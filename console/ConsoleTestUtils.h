#pragma once

// Runs the built console program with a private application-data directory.

#include "core/ChildProcess.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <stdexcept>
#include <thread>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace
{

inline std::string readFile(const std::string& path)
{
	std::ifstream f(path, std::ios::binary);
	std::stringstream s;
	s << f.rdbuf();
	return s.str();
}

inline void writeFile(const std::string& path, const std::string& text)
{
	std::ofstream(path, std::ios::binary) << text;
}

struct RunResult
{
	int status;
	std::string out;
	std::string err;
};

class ConsoleProgram : public testing::Test
{
protected:
	ConsoleProgram()
	:	config_env("XDG_CONFIG_HOME", tmp.file("config").c_str()),
		home_env("HOME", tmp.path().c_str())
	{}

	// Starts the program; the caller reads its output and waits for it.
	static std::unique_ptr<ChildProcess> start(const std::vector<std::string>& args)
	{
		const std::string program = FileUtils::join(FileUtils::getDirectory(PlatformUtils::getExecutablePath()), "veltra_console");
		std::vector<std::string> argv = { program };
		argv.insert(argv.end(), args.begin(), args.end());
		std::unique_ptr<ChildProcess> child(new ChildProcess(program, argv));
		child->closeStdIn();
		return child;
	}

	RunResult run(const std::vector<std::string>& args)
	{
		std::unique_ptr<ChildProcess> started = start(args);
		ChildProcess& child = *started;
		RunResult r;
		child.readAllRemainingOutput(r.out, r.err);
		r.status = child.waitForExitCode();
		return r;
	}

	// run, but a program still running after the given time is ended (SIGKILL, status 137): for
	// commands that once never ended.
	RunResult runEndingAfter(const std::vector<std::string>& args, int seconds)
	{
		std::unique_ptr<ChildProcess> started = start(args);
		return finishWithin(*started, seconds);
	}

	// Reads a started child's output to its end; a child still running after `seconds` is
	// ended (SIGKILL, status 137), so that a hang fails the test instead of holding it.
	static RunResult finishWithin(ChildProcess& child, int seconds)
	{
		const pid_t pid = child.process_handle;
		std::mutex mutex;
		std::condition_variable output_closed;
		bool done = false;
		std::thread guard([&] {
			std::unique_lock<std::mutex> lock(mutex);
			if(!output_closed.wait_for(lock, std::chrono::seconds(seconds), [&] { return done; }))
				kill(pid, SIGKILL);
		});
		RunResult r;
		child.readAllRemainingOutput(r.out, r.err);
		{
			std::lock_guard<std::mutex> lock(mutex);
			done = true;
		}
		output_closed.notify_one();
		guard.join();
		r.status = child.waitForExitCode();
		return r;
	}

	// run with the program started in the given working folder.
	RunResult runIn(const std::string& folder, const std::vector<std::string>& args)
	{
		const std::string here = PlatformUtils::getCurrentDir();
		if(chdir(folder.c_str()) != 0)
			throw std::runtime_error("cannot enter " + folder);
		struct Back
		{
			std::string dir;
			~Back() { (void)!chdir(dir.c_str()); }
		} back{ here };
		return run(args);
	}

	std::string logPath() const { return tmp.file("config/Veltra Renderer/log.txt"); }

	static std::string usage() { return readFile(VELTRA_SOURCE_DIR "/console/testdata/usage.txt"); }

	TestUtils::TempDir tmp;
	TestUtils::ScopedEnv config_env;
	TestUtils::ScopedEnv home_env;
};

// The value of a PNG tEXt chunk, empty when absent.
inline std::string pngText(const std::string& path, const std::string& key)
{
	const std::string bytes = readFile(path);
	size_t pos = 8;
	while(pos + 8 <= bytes.size())
	{
		const uint8_t* p = (const uint8_t*)bytes.data() + pos;
		const size_t len = ((size_t)p[0] << 24) | ((size_t)p[1] << 16) | ((size_t)p[2] << 8) | p[3];
		if(bytes.compare(pos + 4, 4, "tEXt") == 0)
		{
			const std::string chunk = bytes.substr(pos + 8, len);
			const size_t zero = chunk.find('\0');
			if(chunk.substr(0, zero) == key)
				return chunk.substr(zero + 1);
		}
		pos += 12 + len;
	}
	return "";
}

inline size_t count(const std::string& text, const std::string& what)
{
	size_t n = 0;
	for(size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
		++n;
	return n;
}

} // namespace
