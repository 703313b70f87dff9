/*
 * Works out the file names for one render's images, tests that they can be written and asks the
 * image saver to write them. Construction settles the paths, the folders and the save period; the
 * path check belongs before rendering, while the due test and the save requests can repeat during
 * it. Saves finish later as tasks, so the saver's unfinished task count and the save timer
 * together pace them. The default directory, the fallback .vli name and the .vli save are free
 * functions, usable when no output saver could be built.
 */
#include "sdk_library/RenderOutputSaver.h"

#include "sdk_client/ImageSaver.h"
#include "sdk_client/ImageSaverDLLAPI.h"
#include "sdk_client/Renderer.h"
#include "sdk/OStream.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/VeltraException.h"
#include "sdk/XMLWriteUtils.h"
#include "scene_io/RenderQueue.h"
#include "scene_io/Settings.h"
#include "render/drivers/CommandLineOptions.h"

#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/TaskManager.h"
#include "core/PrintOutput.h"
#include "core/StringUtils.h"

#include "core/PlatformUtils.h"

#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace Veltra
{

std::string getDefaultRenderOutputDirectory(const std::string& app_data_dir, const std::string& program_dir)
{
	try
	{
		return Settings::load(program_dir, app_data_dir).getRenderDirectory(app_data_dir);
	}
	catch(Exception&) // unreadable settings: the built-in default
	{
		return FileUtils::join(app_data_dir, "renders");
	}
}

std::string unsavedRenderVliPath(const std::string& app_data_dir, const std::string& program_dir)
{
	// Only the name is built here; the folder is not created, so a caller has to see that it
	// exists. The "_unsaved" ending keeps the file apart from a default "im<time>.vli" of the same
	// second.
	return FileUtils::join(getDefaultRenderOutputDirectory(app_data_dir, program_dir),
		"im" + StringUtils::toString((uint64_t)std::time(nullptr)) + "_unsaved.vli");
}

void createRenderOutputDirectory(const std::string& dir)
{
	if(dir.empty())
		return;
	try
	{
		if(!FileUtils::fileExists(dir))
			FileUtils::createDir(dir);
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		throw Exception("Failed to create render output directory: " + e.what());
	}
}

RenderOutputSaver::RenderOutputSaver(const Reference<ImageSaver>& image_saver, const Reference<Renderer>& renderer_,
	const Reference<SceneNodeRenderSettings>& render_settings, const std::string& app_data_dir, const std::string& program_dir,
	RenderQueue& queue, const ArgumentParser& args_)
:	appDataDir(app_data_dir),
	programDir(program_dir),
	imageSaver(image_saver),
	renderer(renderer_),
	renderSettings(render_settings),
	args(args_),
	imageSavePeriod(0)
{
	// The defaults are worked out first, for all five paths, because options may replace only some
	// of them.
	outputDir = getDefaultRenderOutputDirectory(appDataDir, programDir);

	// Items of one queue may finish within the same second: each has a name of its own.
	const std::string base_name = "im" + StringUtils::toString((uint32_t)std::time(nullptr)) +
		(queue.size() > 1 ? "_" + StringUtils::leftPad(StringUtils::toString((uint64_t)queue.current_index), '0', 5) : std::string());
	// All five names share one time stamp. At time 1700000000, a queue of three items at index 1
	// gives "im1700000000_00001.png", and a queue of one gives "im1700000000.png".
	pngPath = FileUtils::join(outputDir, base_name + ".png");
	vliPath = FileUtils::join(outputDir, base_name + ".vli");
	untonemappedExrPath = FileUtils::join(outputDir, base_name + "_untonemapped.exr");
	tonemappedExrPath = FileUtils::join(outputDir, base_name + "_tonemapped.exr");
	channelsExrPath = FileUtils::join(outputDir, base_name + "_channels.exr");

	// The first periodic save is therefore measured from construction.
	saveTimer.reset();

	const RenderQueueItem* item = queue.getCurrentItem();
	if(!item->output_path.empty())
	{
		// Index 3 becomes "00003", while 123456 stays whole. Each "%frame" is replaced, so
		// "f%frame/%frame" at index 0 gives "f00000/00000".
		const std::string frame = StringUtils::leftPad(StringUtils::toString((uint64_t)queue.current_index), '0', 5);
		std::string path = StringUtils::replaceAll(item->output_path, "%frame", frame);
		// A relative path belongs to the queue file's folder, as its scene paths do.
		if(!queue.queue_path.empty())
			path = FileUtils::join(FileUtils::getDirectory(queue.queue_path), path);
		// A name ending in ".png" is the picture's, as written; the other outputs take its stem.
		const bool names_png = FileUtils::hasExtension(path, "png");
		// Dropping four characters removes ".png" in whatever case it was written: "shot.PNG"
		// stays the picture's name and gives "shot.vli". Any other ending is kept as part of the
		// stem, so "a.jpg" gives "a.jpg.png" and "a.jpg.vli".
		const std::string base = names_png ? path.substr(0, path.size() - 4) : path;
		pngPath = names_png ? path : base + ".png";
		vliPath = base + ".vli";
		untonemappedExrPath = base + "_untonemapped.exr";
		tonemappedExrPath = base + "_tonemapped.exr";
		channelsExrPath = base + "_channels.exr";
		// The five paths differ only after the stem, so this one folder serves them all.
		outputDir = FileUtils::getDirectory(pngPath);
		createRenderOutputDirectory(outputDir);
	}
	else if(queue.size() == 1)
	{
		// Pairs each option with the member it replaces. outputDir is not among them and keeps the
		// default directory even when every path is given by an option.
		const struct { const char* option; std::string* path; } options[] = {
			{ "-o", &pngPath }, { "-vlio", &vliPath }, { "-uexro", &untonemappedExrPath }, { "-texro", &tonemappedExrPath }, { "-channels", &channelsExrPath }
		};
		for(const auto& o : options)
			if(args.isArgPresent(o.option))
				*o.path = args.getArgStringValue(o.option);
		// Folders are made for all five paths, enabled or not. A path without an option still
		// points into the default directory, which is why that gets created too.
		for(const auto& o : options)
			createRenderOutputDirectory(FileUtils::getDirectory(*o.path));
	}
	else
		createRenderOutputDirectory(outputDir); // several items: all go to the default directory

	// The command line wins over the scene: a setting of 12.5 with "-image_save_period 2" gives 2.
	imageSavePeriod = renderSettings->image_save_period.value;
	if(args.isArgPresent("-image_save_period"))
		imageSavePeriod = args.getArgDoubleValue("-image_save_period");
}

RenderOutputSaver::~RenderOutputSaver() {}

namespace
{

// Creates and removes a file in the folder: the one test that sees permissions, read-only
// mounts and missing folders alike. Empty when it worked, else the system's reason.
std::string folderWriteFailure(const std::string& dir)
{
	const std::string probe = FileUtils::join(dir.empty() ? std::string(".") : dir,
		".veltra_write_check_" + StringUtils::toString((int64_t)::getpid()));
	// O_EXCL makes the open fail if the name is taken, so an existing file is not opened here and
	// then unlinked. The process id in the name keeps concurrent runs from colliding.
	const int fd = ::open(FileUtils::toOSPath(probe).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
	if(fd < 0)
		return PlatformUtils::getLastErrorString();
	::close(fd);
	::unlink(FileUtils::toOSPath(probe).c_str());

	struct statvfs fs;
	// An empty file can often be created on a full disk, so the probe alone would miss it. A
	// failing statvfs is no reason to refuse the folder.
	if(::statvfs(FileUtils::toOSPath(dir.empty() ? std::string(".") : dir).c_str(), &fs) == 0 && fs.f_bavail == 0)
		return PlatformUtils::getErrorStringForCode(ENOSPC);
	return std::string();
}

} // namespace

// The conditions and their order repeat those of saveImages and must change together with them:
// checkOutputPaths tests only what is listed here.
std::vector<std::string> RenderOutputSaver::enabledOutputPaths() const
{
	const SceneNodeRenderSettings& settings = *renderSettings;
	std::vector<std::string> paths;
	if(settings.save_tonemapped_exr.value || args.isArgPresent("-texro"))
		paths.push_back(tonemappedExrPath);
	if(settings.save_untonemapped_exr.value || args.isArgPresent("-uexro"))
		paths.push_back(untonemappedExrPath);
	if(settings.save_render_channels_exr.value || args.isArgPresent("-channels"))
		paths.push_back(channelsExrPath);
	if(settings.save_vli.value || args.isArgPresent("-vlio"))
		paths.push_back(vliPath);
	// An option enables its format even where its path is ignored: with "-o" and two queued items
	// without paths, the PNG is saved under its default name.
	if(settings.save_png.value || args.isArgPresent("-o"))
		paths.push_back(pngPath);
	return paths;
}

void RenderOutputSaver::checkOutputPaths(const std::vector<std::string>& input_paths) const
{
	for(const std::string& path : enabledOutputPaths())
	{
		// The trailing separator is tested as well because a folder that does not exist yet would
		// not be recognised as one. The empty test must precede back(), which needs a character.
		if(FileUtils::isDirectory(path) || path.empty() || path.back() == '/' || path.back() == '\\')
			throw Exception("The output path '" + path + "' is a folder; give the name of the file to write.");
		for(const std::string& input : input_paths)
			if(!input.empty() && FileUtils::isSameFile(path, input))
				throw Exception("The output path '" + path + "' is an input of this render ('" + input + "'); it would be overwritten.");
		// What is written is the file a link leads to, or a device or FIFO itself; a socket
		// takes no file.
		struct stat st;
		// stat follows links, so a link to a socket is refused too. If it fails, as for a file not
		// yet written, the checks below decide.
		if(::stat(FileUtils::toOSPath(path).c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
			throw Exception("The output path '" + path + "' is a socket, which cannot hold a picture; give the name of a file to write.");
		const FileUtils::OutputTarget target = FileUtils::getOutputTarget(path);
		// A target that is not written in place needs a new file in its folder, so the folder is
		// probed; one written in place needs only write access to itself.
		const std::string failure = !target.write_in_place ? folderWriteFailure(FileUtils::getDirectory(target.path))
			: ::access(target.path.c_str(), W_OK) == 0 ? std::string() : PlatformUtils::getLastErrorString();
		if(!failure.empty())
			throw Exception("Cannot write the output file '" + path + "': " + failure);
	}
}

void RenderOutputSaver::saveImages(PrintOutput& output)
{
	// imageSaver and renderSettings must not be null here; shouldSaveImages returns false when
	// either is.
	ImageSaverDLLAPI& api = *imageSaver->api;
	const SceneNodeRenderSettings& settings = *renderSettings;
	api.disableErrorMessages();

	if(settings.save_tonemapped_exr.value || args.isArgPresent("-texro"))
	{
		output.print("Saving tone-mapped EXR to '" + tonemappedExrPath + "'...");
		api.saveToneMappedEXR(String(tonemappedExrPath));
	}
	if(settings.save_untonemapped_exr.value || args.isArgPresent("-uexro"))
	{
		output.print("Saving untone-mapped EXR to '" + untonemappedExrPath + "'...");
		api.saveUnToneMappedEXR(String(untonemappedExrPath));
	}
	if(settings.save_render_channels_exr.value || args.isArgPresent("-channels"))
	{
		output.print("Saving untone-mapped EXR to '" + channelsExrPath + "'...");
		api.saveLayersAndChannelsEXR(String(channelsExrPath));
	}
	if(settings.save_vli.value || args.isArgPresent("-vlio"))
		saveVli(vliPath, output);
	if(settings.save_png.value || args.isArgPresent("-o"))
	{
		// The tone-mapped picture takes the format its name asks for (the command line refuses
		// names of formats this path cannot hold).
		const std::string format = imageFormatOfPath(pngPath);
		// The constructor gives default and item paths a ".png" ending, so another format comes in
		// through "-o". Every result but "JPEG" and "TIFF" ends in the PNG branch.
		if(format == "JPEG")
		{
			output.print("Saving JPEG to '" + pngPath + "'...");
			api.saveJPEG(String(pngPath));
		}
		else if(format == "TIFF")
		{
			output.print("Saving TIFF to '" + pngPath + "'...");
			api.saveTIFF(String(pngPath));
		}
		else
		{
			output.print("Saving PNG to '" + pngPath + "'...");
			api.savePNG(String(pngPath));
		}
	}

	api.enableErrorMessages();
	// Restarts even if no format was enabled, so the next periodic attempt still waits a full
	// period.
	saveTimer.reset();
}

void RenderOutputSaver::saveVli(const std::string& path, PrintOutput& output)
{
	saveRenderVli(*imageSaver, *renderSettings, path, output);
}

void saveRenderVli(ImageSaver& image_saver, SceneNodeRenderSettings& render_settings, const std::string& path, PrintOutput& output)
{
	output.print("Saving VLI to '" + path + "'...");
	BufferOStream metadata;
	// Settings that belong to no scene have no root; the .vli is then requested with empty
	// metadata.
	SceneNodeRoot* root = render_settings.getRoot();
	if(root)
	{
		try
		{
			XMLWriteContext context;
			metadata.write("<scenedata>");
			render_settings.writeXML(metadata, 0, context);
			const Reference<SceneNodeTonemapping> tonemapping = root->getTonemapping();
			if(tonemapping.nonNull())
				tonemapping->writeXML(metadata, 0, context);
			metadata.write("</scenedata>");
		}
		catch(VeltraException& e)
		{
			// Losing the metadata must not lose the render: the problem is only printed, and the
			// save below still goes ahead.
			output.print("Warning: failed to serialise nodes: " + std::string(e.what()));
		}
	}
	image_saver.api->saveVli(String(path), metadata.buffer);
}

// The null tests come first because the task count is read through imageSaver. With a period of 60
// seconds and saves that take 90, the next one is due once those tasks end, not at 60.
bool RenderOutputSaver::shouldSaveImages()
{
	// A device or FIFO still waiting for its reader does not hold up the other outputs.
	return imageSaver.nonNull() && renderSettings.nonNull() && imageSaver->api->taskManager->getNumUnfinishedTasks() == 0 &&
		saveTimer.elapsed() > imageSavePeriod;
}

} // namespace Veltra
