#pragma once

#include "core/ArgumentParser.h"
#include "core/RefCounted.h"
#include "core/Reference.h"
#include "core/Timer.h"

#include <string>
#include <vector>

class PrintOutput;
class RenderQueue;

namespace Veltra
{

class ImageSaver;
class Renderer;
class SceneNodeRenderSettings;

// Decides where the images of one render go and requests their saves from an image saver.
// The five paths are fixed at construction: from the queue item's output path ("%frame"
// becomes the item's index, 5 digits at least), else, for a one-item queue, from the output
// options ("-o", "-vlio", "-uexro", "-texro", "-channels"), else "im" + the Unix time in the
// default render directory. An output option always enables its format. Used from one thread.
class RenderOutputSaver : public RefCounted
{
public:
	// queue must have a current item. Throws Veltra::Exception "Failed to create render output
	// directory: ..." when a directory named by the item or the options cannot be made.
	RenderOutputSaver(const Reference<ImageSaver>& image_saver, const Reference<Renderer>& renderer,
		const Reference<SceneNodeRenderSettings>& render_settings, const std::string& app_data_dir, const std::string& program_dir,
		RenderQueue& queue, const ArgumentParser& args);
	~RenderOutputSaver() override;

	// Requests the saves of every enabled format (tone-mapped EXR, untone-mapped EXR, channels
	// EXR, .vli with the scene's render settings and tone mapping as metadata, PNG, in this
	// order), printing one line per request on output, and restarts the save timer. Returns
	// once they are queued; failures arrive as lines of the image saver's messages.
	void saveImages(PrintOutput& output);

	// Requests a .vli save to path, with the same metadata as saveImages.
	void saveVli(const std::string& path, PrintOutput& output);

	// The paths of the formats saveImages saves, in its order.
	std::vector<std::string> enabledOutputPaths() const;

	// Refuses, before anything renders, what would lose the render at its end: an output path
	// that is a folder, a folder that cannot be written (the system's reason), and an output
	// path that is one of input_paths (the scene, the queue, an image read by the run). Throws
	// Veltra::Exception naming the path.
	void checkOutputPaths(const std::vector<std::string>& input_paths) const;

	// A periodic save is due: the previous one has finished and more than imageSavePeriod
	// seconds passed since it was requested.
	bool shouldSaveImages();

	std::string appDataDir;
	std::string programDir;
	std::string outputDir;
	std::string pngPath;
	std::string vliPath;
	std::string untonemappedExrPath;
	std::string tonemappedExrPath;
	std::string channelsExrPath;
	Timer saveTimer;
	Reference<ImageSaver> imageSaver;
	Reference<Renderer> renderer;
	Reference<SceneNodeRenderSettings> renderSettings;
	ArgumentParser args;
	double imageSavePeriod; // seconds
};

// The user's render directory from the application settings, else app_data_dir/renders (also
// when the settings cannot be read).
std::string getDefaultRenderOutputDirectory(const std::string& app_data_dir, const std::string& program_dir);

// Where a render whose final save failed is kept as a .vli so that it is not lost: the default
// render directory, "im" + the Unix time + "_unsaved.vli".
std::string unsavedRenderVliPath(const std::string& app_data_dir, const std::string& program_dir);

// Requests a .vli save of the image saver's render to path, with the render settings and the
// scene's tone mapping as metadata (as RenderOutputSaver::saveVli), printing its line on output.
// Needs no output paths: it keeps a render whose outputs could not be set up.
void saveRenderVli(ImageSaver& image_saver, SceneNodeRenderSettings& render_settings, const std::string& path, PrintOutput& output);

// Makes the directory (one level) when it is missing; an empty path does nothing. Throws
// Veltra::Exception "Failed to create render output directory: " + the reason.
void createRenderOutputDirectory(const std::string& dir);

} // namespace Veltra
