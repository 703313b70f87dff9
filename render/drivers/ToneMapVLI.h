#pragma once

#include "render/camera/RendererSettings.h"
#include "core/PrintOutput.h"
#include "core/Reference.h"
#include "core/TaskManager.h"

#include <cstdint>
#include <memory>
#include <string>

class Bitmap;
class SharedDataCache;
class ThreadMessageSink;
class World;


// Log lines of the tone-map tool, posted to a message sink as LogMessages. Used from one
// thread only, so it takes no lock. The sink is not owned.
class ToneMapVLIPrintOutput : public PrintOutput
{
public:
	explicit ToneMapVLIPrintOutput(ThreadMessageSink* sink_) : sink(sink_) {}

	// s and a line end.
	void print(const std::string& s) override;
	// s unchanged.
	void printStr(const std::string& s) override;

	ThreadMessageSink* sink;
};


// What the tone-map tool takes from a scene file: the renderer settings with their tone
// mapper, and the camera, in a world that is never built. The world goes before the task
// manager and the data cache its objects may use.
class ToneMapScene
{
public:
	explicit ToneMapScene(const std::string& base_dir);
	~ToneMapScene();

	ToneMapScene(const ToneMapScene&) = delete;
	ToneMapScene& operator=(const ToneMapScene&) = delete;

	// Parses and loads the scene, makes the settings and the tone mapper, and gives the camera
	// the buffer size (margins and super-sampling included) with the scene's super-sample
	// factor. Throws Veltra::Exception with the stage's prefix.
	void load(PrintOutput& out, const std::string& base_dir, const std::string& cache_dir, const std::string& scene_path,
		uint64_t buffer_width, uint64_t buffer_height);

	Reference<SharedDataCache> sharedDataCache;
	Veltra::TaskManager taskManager; // one worker per processor
	std::unique_ptr<World> world;
	RendererSettings settings;
};


// Tone-maps the saved render at vli_path with the tone mapping, camera and renderer settings
// of the scene at scene_path, and writes an 8-bit RGBA PNG with the render metadata to
// output_path. Runs on the calling thread; log lines go to the sink, the sample-count line
// straight to standard output. base_dir is the program directory (data files, the shipped
// settings), app_data_dir the user's. Throws Veltra::Exception naming the stage that failed,
// also when the PNG could not be written (after the warning line); nothing is left at
// output_path then.
void toneMapVLI(ThreadMessageSink& sink, const std::string& base_dir, const std::string& app_data_dir,
	const std::string& scene_path, const std::string& vli_path, const std::string& output_path);

// Writes the bitmap (1 to 4 bytes per pixel) as a PNG with the render metadata: first to
// path + "_temp", then moved onto path. Throws Veltra::Exception
// "zero width or height when trying to save PNG." for an empty bitmap; write failures are
// printed through out as "Warning: ..." lines, the temporary file is removed, and false is
// returned. True when the file is in place.
bool saveToneMappedPNG(const Bitmap& bitmap, const std::string& path, PrintOutput& out, double num_samples, double render_time,
	const std::string& scene_path, const RendererSettings& settings);
