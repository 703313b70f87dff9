/*
 * Turns a parsed command line into one action and an exit status. runCommand makes sure there is a
 * data cache and handles argument errors around runCommandOptions, which tests the options in a
 * fixed order and returns at the first one it answers. Control reaches the network node or the
 * render driver only when no tool option was given. The version and the tone-map tool are answered
 * before the process priority is set, the other commands after it.
 */
#include "render/drivers/Commands.h"

#include "render/drivers/CommandLineOptions.h"
#include "render/drivers/GlobalLibrary.h"
#include "render/drivers/NetworkClientDriver.h"
#include "render/drivers/NonNetworkDriver.h"
#include "render/drivers/ProgressSummary.h"
#include "render/drivers/SkyDataTools.h"
#include "render/drivers/ToneMapVLI.h"
#include "opencl/OpenCL.h"
#include "render/spectral/SharedDataCache.h"
#include "scene_io/Settings.h"
#include "scene_io/VliFile.h"
#include "core/ArgumentParser.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"

#include <cstdlib>
#include <fstream>
#include <vector>

// The header declares this array extern with the same size, which gives the const array external
// linkage; a new name needs the size changed in both places. clearCaches joins each entry to the
// cache directory and deletes that tree, so only list directories whose content can be rebuilt.
const char* const clearedCacheDirectoryNames[5] = { "app_diffr_cache", "client_network_cache", "server_network_cache", "tree_cache", "program_cache" };

namespace
{

// "--thread_priority": true when the command may go on.
bool setPriorityFromOptions(const ArgumentParser& options)
{
	// Holds when the option is absent or says "belownormal". The comparison below is
	// case-sensitive, so "Normal" is refused, and a refusal returns before the priority is
	// touched.
	int priority = PlatformUtils::BelowNormal;
	if(options.isArgPresent("--thread_priority"))
	{
		const std::string value = options.getArgStringValue("--thread_priority");
		if(value == "normal")
			priority = PlatformUtils::Normal;
		else if(value != "belownormal")
		{
			conPrintStdErr("Unknown priority '" + value + "'.");
			return false;
		}
	}

	// An unprivileged process cannot raise its priority again: reported, and the command goes on.
	try
	{
		PlatformUtils::setProcessPriority(priority);
	}
	catch(PlatformUtils::PlatformUtilsExcep& e)
	{
		conPrint("ERROR: " + e.what());
	}
	return true;
}

// The folder of a tool's output is made when missing, as a render makes the folder of its -o.
void createOutputFolder(const std::string& output_path)
{
	// An empty result means the path names no folder, so there is nothing to make.
	const std::string dir = FileUtils::getDirectory(output_path);
	if(dir.empty() || FileUtils::isDirectory(dir))
		return;
	try
	{
		FileUtils::createDir(dir);
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		// Rethrown as the type that both the tone-map and the merge command catch, so a folder
		// that cannot be made ends as a printed error and status 1.
		throw Veltra::Exception("Failed to create output directory: " + e.what());
	}
}

// Reads the input paths from a text file, one per line, and merges those files into the second
// value's path. The checks come before anything is written, so a refused merge leaves the disk as
// it was.
int mergeVliCommand(const ArgumentParser& options)
{
	const std::string list_path = options.getArgStringValue("--merge_vli", 0);
	const std::string out_path = options.getArgStringValue("--merge_vli", 1);

	std::ifstream list(list_path, std::ios::in | std::ios::binary);
	if(!list)
	{
		conPrintStdErr("Failed to open file '" + list_path + "' for reading.");
		return 1;
	}
	conPrint("Merging VLI files listed in '" + list_path + "'.");

	std::vector<std::string> paths;
	std::string line;
	while(std::getline(list, line))
	{
		// The list is opened in binary mode, so the carriage return stays in the line: "a.vli\r"
		// becomes "a.vli", and a line of only "\r" becomes empty and is skipped.
		if(!line.empty() && line.back() == '\r') // a list written on Windows
			line.pop_back();
		if(!line.empty())
			paths.push_back(line);
	}

	for(const std::string& input : paths)
		if(FileUtils::isSameFile(out_path, input) || FileUtils::isSameFile(out_path, list_path))
		{
			conPrintStdErr("Error: the output path '" + out_path + "' is an input of the merge; it would be overwritten.");
			return 1;
		}

	try
	{
		createOutputFolder(out_path);
		mergeVliFiles(paths, out_path);
	}
	catch(Veltra::Exception& e)
	{
		conPrintStdErr("Error: " + e.what());
		return 1;
	}
	return 0;
}

} // namespace


// Returns one of the literals below, so the pointer stays valid after options is gone. "-v" is not
// among them and gives null.
const char* toolCommandGiven(const ArgumentParser& options)
{
	for(const char* command : { "--tonemap", "--gen_sky", "--convert_sky", "--gpu_info", "--merge_vli", "--clear_cache", "--benchmark", "--gpu_perf_test" })
		if(options.isArgPresent(command))
			return command;
	return nullptr;
}


namespace
{

// The order of the tests decides when several options are given, not their order on the command
// line: "--clear_cache -v" prints the version and clears nothing.
int runCommandOptions(const ArgumentParser& options, const std::string& base_dir, const std::string& app_data_dir,
	Veltra::RenderBuffer* render_buffer, const Reference<SharedDataCache>& shared_data_cache,
	ThreadSafeQueue<ThreadMessageRef>* incoming_queue, ThreadMessageSink* message_sink, DriverToneMapper* tone_mapper)
{
	if(options.isArgPresent("-v"))
	{
		conPrint(getVersionDescription());
		return 0;
	}

	if(options.isArgPresent("--tonemap"))
	{
		try
		{
			// The values are the scene, the VLI input and the output image, in that order; the
			// folder must exist before the image is written.
			createOutputFolder(options.getArgStringValue("--tonemap", 2));
			toneMapVLI(*message_sink, base_dir, app_data_dir, options.getArgStringValue("--tonemap", 0), options.getArgStringValue("--tonemap", 1),
				options.getArgStringValue("--tonemap", 2));
		}
		catch(Veltra::Exception& e)
		{
			conPrintStdErr("ERROR: " + e.what());
			return 1;
		}
		return 0;
	}

	// An unknown priority name stops every command below, but not the two above: "-v
	// --thread_priority bad" still returns 0.
	if(!setPriorityFromOptions(options))
		return 1;

	if(options.isArgPresent("--benchmark"))
	{
		conPrint("Veltra has to be compiled with BUILD_TESTS to run this test.");
		return 0;
	}

	if(options.isArgPresent("--gen_sky") || options.isArgPresent("--convert_sky"))
	{
		try
		{
			if(options.isArgPresent("--gen_sky"))
				generateSkyData(base_dir);
			else
				convertSkyData(base_dir);
		}
		catch(Veltra::Exception& e)
		{
			conPrintStdErr(e.what());
			return 1;
		}
		conPrint("Done.");
		return 0;
	}

	if(options.isArgPresent("--gpu_perf_test"))
	{
		conPrint("GPU performance tests have been removed.");
		return 1;
	}

	if(options.isArgPresent("--gpu_info"))
	{
		conPrint("OpenCL info:");
		conPrint("------------");
		conPrint("");
		// An instance of its own, which prints as it loads and enumerates; it throws when there
		// is no library or no platform.
		OpenCL opencl(/*verbose=*/true);
		opencl.queryDevices();
		return 0;
	}

	if(options.isArgPresent("--merge_vli"))
		return mergeVliCommand(options);

	if(options.isArgPresent("--clear_cache"))
	{
		try
		{
			clearCaches(base_dir, app_data_dir);
		}
		catch(Veltra::Exception& e)
		{
			conPrintStdErr("Error while clearing cache: " + e.what());
			return 1;
		}
		conPrint("Cache cleared.");
		return 0;
	}

	// No "-n" leaves both flags false, "m" sets only the first, and "wm" sets both. "s" never gets
	// to the render driver, because the node's run ends the command.
	bool master_mode = false;
	bool working_master = false;
	if(options.isArgPresent("-n"))
	{
		// The parser already refuses other values, but the value can be set after parsing, so the
		// last branch throws the same message again.
		const std::string mode = options.getArgStringValue("-n");
		if(mode == "s")
		{
			NetworkClientDriver node(base_dir, app_data_dir, options, incoming_queue, message_sink, shared_data_cache);
			return node.run();
		}
		else if(mode == "m")
			master_mode = true;
		else if(mode == "wm")
			master_mode = working_master = true;
		else
			throw ArgumentParserExcep("-n value must be one of 's', 'm', 'wm'.");
	}

	NonNetworkDriver driver(base_dir, app_data_dir, options, incoming_queue, message_sink, master_mode, working_master, render_buffer,
		shared_data_cache, tone_mapper);
	// Attached before run, which does not return until the driver has finished.
	attachConsoleProgressSummary(driver);
	return driver.run();
}

} // namespace


// data_cache is a local reference, so a cache made here lives until the command has ended.
int runCommand(const ArgumentParser& options, const std::string& base_dir, const std::string& app_data_dir,
	Veltra::RenderBuffer* render_buffer, const Reference<SharedDataCache>& shared_data_cache,
	ThreadSafeQueue<ThreadMessageRef>* incoming_queue, ThreadMessageSink* message_sink, DriverToneMapper* tone_mapper)
{
	// A host without a data manager gets the cache one would hold (empty until used): loading a
	// scene needs it.
	const Reference<SharedDataCache> data_cache = shared_data_cache.nonNull() ? shared_data_cache : new SharedDataCache(base_dir);
	try
	{
		return runCommandOptions(options, base_dir, app_data_dir, render_buffer, data_cache, incoming_queue, message_sink, tone_mapper);
	}
	catch(ArgumentParserExcep& e)
	{
		// The usage goes to standard output and the reason only to the sink. Other exception types
		// are not caught here and reach the caller.
		printUsage();
		message_sink->handleMessage(new ErrorMessage("ArgumentParserExcep: " + e.what()));
		return 1;
	}
}


// An exception ends the loop, so trees later in the list stay in place while earlier ones are
// already gone.
void clearCaches(const std::string& base_dir, const std::string& app_data_dir)
{
	const Settings settings = Settings::load(base_dir, app_data_dir);
	// A custom directory that is switched on but empty falls back to the default one, so that
	// relative names never reach the current directory.
	const std::string cache_dir = settings.getCacheDirectory(app_data_dir);

	// The names are fixed, and a linked sub-directory is removed as a link, so nothing outside
	// the cache directory is deleted.
	for(const char* name : clearedCacheDirectoryNames)
		FileUtils::deleteDirectoryRecursive(FileUtils::join(cache_dir, name));
}


// std::exit does not unwind the stack, so destructors of the callers' local objects do not run.
void runTests()
{
	conPrint("BUILD_TESTS is not enabled, tests cannot be run.");
	std::exit(1);
}
