#pragma once

#include "core/ArgumentParser.h"
#include "core/MessageableThread.h"
#include "core/Reference.h"

#include <string>

class DriverToneMapper;
class SharedDataCache;
class ThreadMessageSink;
namespace Veltra { class RenderBuffer; }

// The render main thread a renderer interface object starts: runs one parsed command line
// through runCommand on its own thread, with its own queue as the driver's incoming queue, and
// reports the start and the end as log messages. The render buffer, sink and tone mapper are
// not owned and must outlive the thread.
class MainThread : public MessageableThread
{
public:
	MainThread(const std::string& base_dir, const std::string& app_data_dir, const ArgumentParser& options,
		Veltra::RenderBuffer* render_buffer, const Reference<SharedDataCache>& shared_data_cache, ThreadMessageSink* message_sink,
		DriverToneMapper* tone_mapper);
	~MainThread() override;

	// "Executing '<command line>'\n", the command, "Stopped.\n". An exception of any class
	// leaving the command is posted as an ErrorMessage before "Stopped.": it ends this thread,
	// never the process.
	void doRun() override;

	std::string baseDir;
	std::string appDataDir;
	ArgumentParser options;
	Veltra::RenderBuffer* renderBuffer;
	Reference<SharedDataCache> sharedDataCache;
	ThreadMessageSink* messageSink;
	DriverToneMapper* toneMapper;
};
