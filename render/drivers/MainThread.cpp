/*
 * Runs one command to its end on a host's thread and turns its outcome into messages: a start
 * line, an error if the command threw, and a stop line. The stop line is posted last on both
 * paths, so a host can take it as the end of the command.
 */
#include "render/drivers/MainThread.h"

#include "render/drivers/Commands.h"
#include "render/spectral/SharedDataCache.h"
#include "core/Exception.h"
#include "core/StringUtils.h"
#include "core/ThreadMessage.h"

#include <exception>
#include <new>

MainThread::MainThread(const std::string& base_dir, const std::string& app_data_dir, const ArgumentParser& options_,
	Veltra::RenderBuffer* render_buffer, const Reference<SharedDataCache>& shared_data_cache, ThreadMessageSink* message_sink,
	DriverToneMapper* tone_mapper)
:	baseDir(base_dir),
	appDataDir(app_data_dir),
	options(options_),
	renderBuffer(render_buffer),
	sharedDataCache(shared_data_cache),
	messageSink(message_sink),
	toneMapper(tone_mapper)
{}

MainThread::~MainThread() {}

void MainThread::doRun()
{
	const std::vector<std::string> words = options.getArgsAsStrings();
	std::string command_line;
	// The first word gets no space before it: "a" and "b" give "a b".
	for(size_t i = 0; i < words.size(); ++i)
		command_line += (i > 0 ? " " : "") + words[i];
	messageSink->handleMessage(new LogMessage("Executing '" + command_line + "'\n"));

	// The thread belongs to a host process: whatever the command throws is reported to the host
	// and ends only this thread.
	bool failed = true;
	std::string error;
	try
	{
		runCommand(options, baseDir, appDataDir, renderBuffer, sharedDataCache, &getMessageQueue(), messageSink, toneMapper);
		failed = false;
	}
	catch(Veltra::Exception& e)
	{
		error = e.what();
	}
	catch(std::bad_alloc&)
	{
		// This handler stands before the one for std::exception, its base class, which would
		// otherwise catch it first.
		error = "Memory allocation failure.";
	}
	catch(std::exception& e)
	{
		error = std::string("Error: ") + e.what();
	}
	catch(...)
	{
		error = "Error: unknown exception.";
	}
	// The flag decides, not the text, so an exception with an empty message is still reported.
	if(failed)
		messageSink->handleMessage(new ErrorMessage(error + "\n"));

	messageSink->handleMessage(new LogMessage("Stopped.\n"));
}
