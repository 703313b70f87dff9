#pragma once

#include "core/Reference.h"
#include "core/ThreadMessage.h"
#include "core/ThreadSafeQueue.h"

#include <string>

class ArgumentParser;
class DriverToneMapper;
class SharedDataCache;
namespace Veltra { class RenderBuffer; }

// Runs a parsed command line that does not render a scene item by item: prints the version,
// runs one tool command, or runs a render driver (alone or as a network master) until it is
// told to stop. Runs on the calling thread. Every driver it makes is gone when it returns.
//
// render_buffer, shared_data_cache and tone_mapper are the host's and may be null (a driver
// then gets a data cache of its own for base_dir);
// incoming_queue is the calling thread's queue, where other threads post to the driver;
// message_sink receives every message of the command. The process priority is always set
// (below normal unless "--thread_priority normal"). Returns 0 for success, 1 for failure.
// Errors of other classes than the tools' own (e.g. no OpenCL library under "--gpu_info")
// leave it.
int runCommand(const ArgumentParser& options, const std::string& base_dir, const std::string& app_data_dir,
	Veltra::RenderBuffer* render_buffer, const Reference<SharedDataCache>& shared_data_cache,
	ThreadSafeQueue<ThreadMessageRef>* incoming_queue, ThreadMessageSink* message_sink, DriverToneMapper* tone_mapper);

// The first tool command of the command line that runCommand answers and ends with (e.g.
// "--clear_cache", "--tonemap", "--merge_vli"); null when there is none.
const char* toolCommandGiven(const ArgumentParser& options);

// The cache trees that clearCaches deletes, in the order it deletes them.
extern const char* const clearedCacheDirectoryNames[5];

// Deletes the cache trees of clearedCacheDirectoryNames under the cache directory of the
// application settings; nothing else there is touched, and a linked sub-directory is removed
// as a link without touching what it points to. Throws Veltra::Exception.
void clearCaches(const std::string& base_dir, const std::string& app_data_dir);

// Built-in test run of "--test". This build has none: reports so and ends the process with
// status 1.
[[noreturn]] void runTests();
