#pragma once

#include <ostream>
#include <string>

class ArgumentParser;
class RenderQueue;
struct CoreEnvironment;

// Renders the current item of the queue from the console as an SDK host would: reads the scene
// (a .pvls is unpacked first under the application-data directory's "unpacked_scenes"), applies
// the item's and the command line's halts (the command line wins), creates the renderer, the
// buffers, the tone mapper, the image saver and the output saver, starts the render and polls it
// every 50 ms: prints its messages, saves periodically, and after a halt condition or a stop
// signal saves once more (a signal before any sample saves nothing) and shuts it down.
// Returns 0, or 1 when a save failed (each failure is printed to standard error and logged).
// Every Veltra::Exception, VeltraException or SceneParserExcep leaves as Veltra::Exception
// "Error while loading scene: " + its message.
int runRenderFromCommandLine(CoreEnvironment& env, const ArgumentParser& options, RenderQueue& queue, std::ostream& log);

// The scene file inside a packed scene (.pvls), unpacked into a folder of its own under
// app_data_dir/unpacked_scenes: the last .vls whose root element is <scene>. Throws
// Veltra::Exception ("File error: ", "Unpack error: " or "Failed to find .vls file ...").
std::string findSceneInPackedFile(const std::string& packed_path, const std::string& app_data_dir);

// The console's network render node for the context of env: started with master_host ("-h",
// may be empty), then polled every 50 ms until its render main thread ends or a stop signal
// arrives. Returns 0 after a signal or a clean end, 1 after an error message or a failed start
// ("Error: Veltra Initialisation failed: " + the reason on standard error).
int runNetworkRenderNode(CoreEnvironment& env, const std::string& master_host, int32_t num_threads, std::ostream& log);
