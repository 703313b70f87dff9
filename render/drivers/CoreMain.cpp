#include "render/drivers/CoreMain.h"

#include "render/drivers/Commands.h"
#include "render/drivers/CommandLineOptions.h"
#include "render/drivers/ConsoleLoggingMessageSink.h"
#include "render/drivers/GlobalLibrary.h"
#include "render/drivers/RotatingLogFile.h"
#include "render/spectral/SharedDataCache.h"

#include "core/ArgumentParser.h"
#include "core/Clock.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/StopSignals.h"
#include "core/StringUtils.h"
#include "scene_io/RenderQueue.h"
#include "scene_io/XMLParseUtils.h"
#include "sdk/VeltraException.h"

#include <atomic>
#include <exception>
#include <fstream>
#include <new>

#include <stdio.h>
#include <sys/stat.h>

namespace
{

CoreEntryHooks hooks;
std::atomic<bool> console_process(false);

// One item of the queue: the command-line render run.
int runQueueItem(CoreEnvironment& env, const ArgumentParser& options, RenderQueue& queue, std::ostream& log)
{
	if(!hooks.renderItem)
		throw Veltra::Exception("Rendering is not available in this program.");
	return hooks.renderItem(env, options, queue, log);
}

// The scene or render queue named by the unnamed argument, item by item. An item that fails
// with Veltra::Exception is reported and the next one still runs.
int renderQueue(CoreEnvironment& env, const ArgumentParser& options, int32_t seed, std::ostream& log)
{
	RenderQueue queue;
	try
	{
		const std::string path = FileUtils::join(PlatformUtils::getCurrentDir(), options.getUnnamedArg());
		if(FileUtils::hasExtension(path, "vlq"))
			queue.loadFromFile(path, seed);
		else
			queue.addItem(path, seed);
	}
	catch(PlatformUtils::PlatformUtilsExcep& e)
	{
		throw Veltra::Exception("Error while loading scene/queue: " + e.what());
	}
	catch(Veltra::SceneParseUtilsExcep& e) // e.g. an item without scene_path
	{
		throw Veltra::Exception("Error while parsing render queue file : " + e.what());
	}
	catch(Veltra::Exception& e)
	{
		throw Veltra::Exception("Error while parsing render queue file : " + e.what());
	}

	int result = 0;
	for(; queue.getCurrentItem() != nullptr; queue.moveToNextItem())
	{
		if(stopSignalReceived() != 0) // a stop request skips the items after the current one
			return 128 + stopSignalReceived();
		try
		{
			if(runQueueItem(env, options, queue, log) != 0)
				result = 1;
		}
		catch(Veltra::Exception& e)
		{
			conPrintStdErr(e.what());
			result = 1;
		}
	}
	if(stopSignalReceived() != 0)
		return 128 + stopSignalReceived();
	return result;
}

// A command line without a scene: the version, a tool command or a render driver.
int runCommandOnThisThread(const CoreEnvironment& env, const ArgumentParser& options, std::ostream& log)
{
	ThreadSafeQueue<ThreadMessageRef> queue;
	ConsoleLoggingMessageSink sink(log);
	// What the SDK data manager would hold for this program directory.
	const Reference<SharedDataCache> data_cache = new SharedDataCache(env.baseDir);
	return runCommand(options, env.baseDir, env.appDataDir, nullptr, data_cache, &queue, &sink, nullptr);
}

int runCore(CoreEnvironment& env, const std::vector<std::string>& args)
{
	env.baseDir = FileUtils::getDirectory(PlatformUtils::getExecutablePath());
	env.appDataDir = PlatformUtils::getAppDataDirectory("Veltra Renderer");

	std::string context_error = "This program has no in-process SDK context.";
	const int context_code = hooks.makeContext ? hooks.makeContext(env, context_error) : 1;
	if(context_code != 0)
	{
		conPrintStdErr("Failed initialising Veltra (error code:" + StringUtils::toString((int32_t)context_code) + "):\n" + context_error);
		return 1;
	}

	const std::string log_path = FileUtils::join(env.appDataDir, "log.txt");
	RotatingLogStream log(log_path, MAX_LOG_FILE_SIZE);
	if(!log)
		conPrint("WARNING: Failed to open log file at '" + log_path + "' for writing.");
	log << Clock::currentTimeString() << ":  =============================Veltra Started=======================================\n";
	log.flush();

	globalLibraryInit(env.baseDir);
	// Linux has no per-process "keep the machine awake" request to make here.

	ArgumentParser options = buildCommandLineOptionSyntax(args);

	// The render run gives each queue item its own "-seed".
	int32_t seed = 0;
	if(options.isArgPresent("-seed"))
	{
		seed = options.getArgIntValue("-seed");
		options.parsed_args.erase("-seed");
	}

	if(options.isArgPresent("--test"))
		runTests();

	// Asked alone or beside a scene: answered, nothing else runs.
	if(helpRequested(options))
	{
		printUsage();
		globalLibraryShutdown();
		return 0;
	}
	if(versionRequested(options))
	{
		conPrint(getVersionDescription());
		globalLibraryShutdown();
		return 0;
	}
	// Refused before anything is read or rendered: a picture is never written under another
	// format's extension.
	const std::string format_error = outputPathFormatError(options);
	if(!format_error.empty())
	{
		conPrintStdErr(format_error);
		globalLibraryShutdown();
		return 1;
	}

	if(options.isArgPresent("-n") && options.getArgStringValue("-n") == "s")
	{
		if(!hooks.runNetworkNode)
		{
			conPrintStdErr("Error: Veltra Initialisation failed: this program has no network render node.");
			return 1;
		}
		installStopSignalHandlers();
		int32_t num_threads = 0;
		if(options.isArgPresent("-t"))
		{
			num_threads = options.getArgIntValue("-t");
			if(num_threads < 1)
			{
				conPrintStdErr("Error: -t " + StringUtils::toString(num_threads) + ": a render node needs at least one thread.");
				return 1;
			}
		}
		const int status = hooks.runNetworkNode(env, options.isArgPresent("-h") ? options.getArgStringValue("-h") : std::string(), num_threads, log);
		if(stopSignalReceived() != 0)
			return 128 + stopSignalReceived();
		return status;
	}

	// A tool command ends when it is done; a scene path beside it renders nothing.
	const char* tool_command = toolCommandGiven(options);
	if(tool_command && !options.getUnnamedArg().empty())
	{
		conPrintStdErr("Warning: " + std::string(tool_command) + " is a command of its own; the scene path '" + options.getUnnamedArg() +
			"' beside it is ignored.");
		options.unnamed_arg.clear();
	}

	int result;
	if(!options.getUnnamedArg().empty())
	{
		installStopSignalHandlers();
		result = renderQueue(env, options, seed, log);
	}
	else
	{
		// A tool command has nothing to keep halfway: a stop ends it at once, and the output it
		// was writing is left as it was (its temporary file removed).
		installStopSignalHandlers();
		struct StopEndsTheCommand
		{
			StopEndsTheCommand() { setForcedStopNotice(""); setStopEndsAtOnce(true); }
			~StopEndsTheCommand() { setStopEndsAtOnce(false); setForcedStopNotice(nullptr); }
		} stop_ends_the_command;
		result = runCommandOnThisThread(env, options, log);
	}

	globalLibraryShutdown();
	return result;
}

} // namespace

int coreMain(CoreEnvironment& env, const std::vector<std::string>& args)
{
	if(args.empty())
	{
		conPrintStdErr("Error, argc == 0");
		return 1;
	}
	if(args.size() == 1)
	{
		printUsage();
		return 0;
	}

	// Every failure ends here with one report and status 1; the library is not shut down on
	// these paths (the process is about to end).
	try
	{
		return runCore(env, args);
	}
	catch(PlatformUtils::PlatformUtilsExcep& e)
	{
		conPrintStdErr(e.what());
	}
	catch(ArgumentParserExcep& e)
	{
		conPrintStdErr("Error parsing arguments: " + e.what());
		conPrint(getVersionDescription());
		printUsage();
	}
	catch(Veltra::VeltraException& e)
	{
		conPrintStdErr(e.what());
	}
	catch(Veltra::Exception& e)
	{
		conPrintStdErr(e.what());
	}
	catch(std::bad_alloc&)
	{
		conPrintStdErr("Memory allocation failure.");
	}
	catch(std::exception& e)
	{
		conPrintStdErr(std::string("Error: ") + e.what());
	}
	catch(...)
	{
		conPrintStdErr("Error: unknown exception.");
	}
	return 1;
}

void setCoreEntryHooks(const CoreEntryHooks& new_hooks)
{
	hooks = new_hooks;
}

void markConsoleProcess()
{
	console_process.store(true);
}

bool isConsoleProcess()
{
	return console_process.load();
}
