/*
 * Exports the document to a scene file and a render queue file on a host thread, then starts the
 * renderer program on that queue. The command opens a modal dialog, which looks for a renderer
 * program, starts the thread and polls it from a timer. The two share a progress record, which the
 * thread hands to the exporter and the dialog displays. The dialog reads the thread's failure flag
 * and text only once the thread has stopped. Closing during a run merely asks the thread to end;
 * the dialog goes when the timer finds it stopped.
 */
#include "exporters/cveltra/source/command/quickrender.h"

#include "exporters/cveltra/source/command/CommandRegistration.h"

#include "exporters/cveltra/fakehost/HostInterface.h"
#include "exporters/cveltra/source/HostHelpers.h"
#include "exporters/cveltra/source/RendererLauncher.h"
#include "exporters/cveltra/source/SceneExport/ExportRenderQueue.h"
#include "exporters/cveltra/source/SceneExport/VeltraSceneExporter.h"
#include "exporters/cveltra/source/videopost/VeltraRenderSettings.h"
#include "core/Exception.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace
{

constexpr int32_t TEXT_PHASE = 10001;
constexpr int32_t TEXT_TIME = 10002;
constexpr int32_t FOLDER_ATTEMPTS = 11;
constexpr uint32_t FOLDER_RETRY_MS = 5;

bool pathExists(const std::string& path)
{
	std::error_code ec;
	return std::filesystem::exists(path, ec);
}

bool isDirectory(const std::string& path)
{
	std::error_code ec;
	return std::filesystem::is_directory(path, ec);
}

// Replaces an existing extension or appends one: "shot.abc" and "shot" both become "shot.vls" for
// the suffix ".vls".
std::string withSuffix(const std::string& path, const std::string& suffix)
{
	return std::filesystem::path(path).replace_extension(suffix).string();
}

std::string fileName(const fakehost::Filename* name)
{
	return name ? name->path : std::string();
}

} // namespace

// The difference is taken in unsigned arithmetic, so a millisecond counter that wraps between
// start and now still gives the right span. 83500 ms gives "83.500 s" with seconds_only, else "1
// m, 23.500 s".
std::string formatElapsedTime(int32_t start_tick, bool seconds_only)
{
	const double t = (double)(int32_t)(fakehost::timerMilliseconds() - (uint32_t)start_tick) * 0.001;
	char text[64];
	if(seconds_only)
		std::snprintf(text, sizeof(text), "%.3f s", t);
	else
		std::snprintf(text, sizeof(text), "%d m, %.3f s", (int)std::floor(t / 60), std::fmod(t, 60.0));
	return text;
}

QuickRenderExportThread::QuickRenderExportThread(fakehost::Document* document_, QuickRenderProgress* progress_)
	: document(document_), progress(progress_)
{
	const fakehost::Container* settings = getRenderSettingsContainer(document);
	if(settings && settings->getBool(RS_MOTION_BLUR, false))
	{
		fakehost::printConsole("Cloning document.");
		cloned = true;
		// A clone the host refuses leaves no document: the run fails as "Invalid document.".
		clone = fakehost::cloneDocument(*document);
		// From here on the run reads and changes the clone, including its frame rate, and the
		// user's document is left alone.
		document = clone.get();
	}
}

QuickRenderExportThread::~QuickRenderExportThread()
{
	// The thread ends before the document it works on goes.
	end(true);
	if(cloned)
	{
		fakehost::printConsole("Freeing document.");
		clone.reset();
	}
}

// Records the failure for the dialog, which shows errorText after the thread has stopped. The busy
// cursor is reset only if this run set it, so failing before that point leaves the host's cursor
// untouched.
void QuickRenderExportThread::fail(const std::string& text, bool print)
{
	failed = 1;
	errorText = text;
	if(print)
		fakehost::printConsole(text);
	if(busyCursor)
	{
		fakehost::setBusyCursor(false);
		busyCursor = false;
	}
}

void QuickRenderExportThread::main()
{
	// Nothing may leave the host thread: a failure the export or the work folder throws ends
	// the run as a failure with its text.
	try
	{
		run();
	}
	catch(Veltra::Exception& e)
	{
		fail(e.what(), true);
	}
}

void QuickRenderExportThread::run()
{
	if(!document)
	{
		fail("Invalid document.", false);
		return;
	}
	fakehost::stopAllHostThreads();
	fakehost::setBusyCursor(true);
	busyCursor = true;

	// A fresh quick-render folder.
	const std::string folder = getPluginWorkFolder() + "/quickrender";
	{
		std::error_code ec;
		if(pathExists(folder))
			std::filesystem::remove_all(folder, ec);
		bool made = false;
		// Tries up to 11 times with 5 ms pauses between attempts. If the old folder could not be
		// removed, the loop is never entered, made stays false and the run fails instead of
		// exporting among leftover files.
		for(int attempt = 1; !pathExists(folder); ++attempt)
		{
			if(fakehost::createDirectory(folder))
			{
				made = true;
				break;
			}
			if(attempt >= FOLDER_ATTEMPTS)
				break;
			fakehost::hostSleep(FOLDER_RETRY_MS);
		}
		if(!made)
		{
			fail("Error: Quickrender dir (\"" + folder + "\") could not be created", true);
			return;
		}
	}

	// The default target, kept unless the settings below send the scene elsewhere. An empty
	// imagePath means that no image output was chosen.
	scenePath = folder + "/quickrender.vls";
	imagePath.clear();
	bool below_normal = true, console = false, network = false, working_master = true, render_switch = true;
	int32_t port = 7777;
	bool motion_blur = false;
	int32_t multiplier = 1;
	if(const fakehost::Container* s = getRenderSettingsContainer(document))
	{
		motion_blur = s->getBool(RS_MOTION_BLUR, false);
		if(motion_blur)
			multiplier = (int32_t)s->getInt(RS_MOTION_BLUR_STEPS, 1);
		const bool elsewhere = s->getBool(RS_WRITE_SCENE_ELSEWHERE, false);
		const bool choose_image = s->getBool(RS_CHOOSE_IMAGE_OUTPUT, false);
		if(elsewhere && s->getBool(RS_SCENE_BESIDE_DOCUMENT, false))
		{
			if(document->path.empty() || document->fileName.empty())
			{
				fail("Document is not saved, cannot obtain document path.", true);
				return;
			}
			scenePath = (std::filesystem::path(document->path) / withSuffix(document->fileName, ".vls")).string();
		}
		else if(elsewhere)
		{
			const std::string chosen = fileName(s->getFilename(RS_SCENE_PATH));
			const std::string dir = std::filesystem::path(chosen).parent_path().string();
			// A bare file name has an empty parent path, so the current directory is tested in its
			// place.
			if(chosen.empty() || !isDirectory(dir.empty() ? "." : dir))
			{
				fail("Export filename is empty or directory does not exist.", true);
				return;
			}
			scenePath = withSuffix(chosen, ".vls");
		}
		// Images go beside the scene only when the scene itself is written elsewhere:
		// "/work/shot.vls" gives the directory "/work/shot.renders" and the image path
		// "/work/shot.renders/shot". An existing directory is reused.
		if(elsewhere && choose_image && s->getBool(RS_IMAGES_BESIDE_DOCUMENT, false))
		{
			const std::filesystem::path scene(scenePath);
			const std::string stem = scene.stem().string();
			const std::string renders = (scene.parent_path() / (stem + ".renders")).string();
			if(!isDirectory(renders) && !fakehost::createDirectory(renders))
			{
				fail("Cannot create render directory.", true);
				return;
			}
			imagePath = renders + "/" + stem;
		}
		else if(choose_image)
			imagePath = fileName(s->getFilename(RS_IMAGE_OUTPUT_PATH));
		below_normal = s->getBool(RS_LOW_PRIORITY, true);
		console = s->getBool(RS_CONSOLE_PROGRAM, false);
		network = s->getBool(RS_NETWORK, false);
		working_master = s->getBool(RS_WORKING_MASTER, true);
		port = (int32_t)s->getInt(RS_NETWORK_PORT, 7777);
		render_switch = s->getBool(RS_RENDER_COMMAND_SWITCH, true);
	}

	// Frames and rates: the render data's frames, at the export rate when that differs from the
	// document's own.
	int32_t frame_rate = 0;
	getRenderFrameRange(*document, firstFrame, lastFrame, frame_rate);
	// Motion blur multiplies the rate so that each frame is split into steps. With a document and
	// render rate of 25 and 4 steps the export rate is 100, and frames 0 to 10 become 0 to 40
	// below, covering the same time.
	exportRate = (double)frame_rate * multiplier;
	if(exportRate != (double)document->fps)
	{
		firstFrame = fakehost::frameOfTime(fakehost::timeOfFrame(firstFrame, document->fps), exportRate);
		lastFrame = fakehost::frameOfTime(fakehost::timeOfFrame(lastFrame, document->fps), exportRate);
	}
	// Decided on the converted range; a single frame converts to equal ends and so stays a still.
	const bool animation = firstFrame != lastFrame;

	const int32_t start_tick = (int32_t)fakehost::timerMilliseconds();
	int32_t width = 640, height = 480;
	if(const fakehost::RenderData* render_data = document->getActiveRenderData())
	{
		width = (int32_t)render_data->data.getInt(fakehost::RDATA_XRES, 640);
		height = (int32_t)render_data->data.getInt(fakehost::RDATA_YRES, 480);
	}

	// Declared outside the following block because the exporter fills it there and it is written
	// to disk after the exporter has been destroyed.
	ExportRenderQueue queue;
	{
		VeltraSceneExporter exporter(fakehost::BUILDFLAGS_EXTERNALRENDERER, true, this);
		document->fps = frame_rate;
		if(animation || motion_blur)
			exporter.stepDocumentToFrame(document, firstFrame, frame_rate, progress);
		// Cancelling only raises a request, so it is tested after each long step. Leaving here
		// also keeps a cancelled run from reaching the launch.
		if(testBreak())
		{
			fail("Export was cancelled by user", false);
			return;
		}
		document->fps = (int32_t)exportRate;
		// The renderer-settings switch 1431 is read and passed on; the exporter has no use for it.
		(void)render_switch;
		Reference<Veltra::SceneNodeRoot> root = exporter.exportScene(document, firstFrame, lastFrame, exportRate, motion_blur, animation,
			multiplier, scenePath, imagePath, width, height, false, animation, &queue, progress, -1);
		if(testBreak())
		{
			fail("Export was cancelled by user", false);
			return;
		}
		// The renderer would refuse the scene in terms of its file; the user is told in the host's.
		if(exporter.frameWithoutLight)
		{
			std::string text = NO_LIGHT_TEXT;
			text.pop_back(); // the box adds the full stop
			fail(text, false);
			return;
		}
	}
	if(queue.items.empty())
	{
		// Nothing written: there is nothing to render.
		fail("Failed to write scene file '" + scenePath + "'", false);
		return;
	}

	fakehost::printConsole("Total export time: " + formatElapsedTime(start_tick, true));
	queuePath = withSuffix(scenePath, ".vlq");
	if(!queue.writeFile(queuePath))
	{
		// The renderer would start on a queue that is not there.
		fail("Failed to write render queue file '" + queuePath + "'", false);
		return;
	}
	fakehost::statusBarSpinner();
	const bool launched = launchRenderer(queuePath, below_normal, console, network, working_master, port, std::string());
	fakehost::statusBarClear();
	// The success path resets the cursor itself; clearing the flag keeps the fail call below from
	// resetting it a second time.
	fakehost::setBusyCursor(false);
	busyCursor = false;
	if(!launched)
	{
		// Looked up again only to name the program in the message; when the search yields no path,
		// the plain program name is used.
		std::string program;
		findRendererProgram(program, true, console);
		fail("Could not start the renderer program '" + (program.empty() ? std::string(console ? CONSOLE_PROGRAM_NAME : GUI_PROGRAM_NAME) : program) +
				"'",
			false);
		return;
	}
	// Reached only after a successful launch; each earlier exit has gone through fail, which sets
	// the flag to 1.
	failed = 0;
}

QuickRenderDialog::~QuickRenderDialog() = default;

bool QuickRenderDialog::createLayout()
{
	setTitle("VLS Exporting...");
	addStaticText(TEXT_PHASE, 400, 20, "Exporting...");
	addStaticText(TEXT_TIME, 400, 20, "time...");
	return true;
}

bool QuickRenderDialog::initValues()
{
	if(!document)
		return false;
	// A repeated call must not replace a thread that is already exporting.
	if(exportThread)
		return true;
	std::string program;
	if(!findRendererProgram(program, true, false))
	{
		// The user gets one chance to choose the directory; if the program is still not found, the
		// dialog closes and no thread is started.
		chooseRendererDirectory();
		if(!findRendererProgram(program, true, false))
		{
			close();
			return false;
		}
	}
	exportThread = std::make_unique<QuickRenderExportThread>(document, &progress);
	exportThread->start(fakehost::THREADPRIORITY_NORMAL);
	startTick = (int32_t)fakehost::timerMilliseconds();
	// The 100 ms timer both refreshes the texts and notices the end of the thread, as the thread
	// never calls the dialog.
	setTimer(100);
	return true;
}

void QuickRenderDialog::timer()
{
	setString(TEXT_PHASE, std::string(progress.busy ? "Exporting " : "Preprocessing ") + std::to_string(progress.current) + " of " +
			std::to_string(progress.total));
	setString(TEXT_TIME, "Time elapsed: " + formatElapsedTime(startTick, false));
	if(exportThread && !exportThread->isRunning())
	{
		if(exportThread->failed == 1)
			fakehost::messageBox("Export failed:\n" + exportThread->errorText + ".", fakehost::BOX_EXCLAMATION);
		// Done after the message box, which still needs the thread's errorText. Destroying the
		// thread object also frees a cloned document.
		exportThread.reset();
		setTimer(0);
		close();
	}
}

// Returns true when the dialog may close at once. During a run it requests the end without waiting
// and returns false, so the dialog stays open until the timer sees the thread stopped; that keeps
// the document and progress record alive while the exporter uses them.
bool QuickRenderDialog::askClose()
{
	if(exportThread && exportThread->isRunning())
	{
		exportThread->end(false);
		return false;
	}
	return true;
}

bool QuickRenderDialog::message(int32_t id, const fakehost::Container& data)
{
	if(id == fakehost::MSG_DIALOG_INPUT && data.getInt(fakehost::INPUT_DEVICE) == fakehost::INPUT_KEYBOARD)
	{
		const std::string typed = data.getString(fakehost::INPUT_TEXT);
		// Lower-case x and q act as a close request and go through askClose, so during a run they
		// cancel the export first.
		if((typed == "x" || typed == "q") && askClose())
			close();
	}
	return ModalDialog::message(id, data);
}

bool QuickRenderCommand::execute(fakehost::Document& document)
{
	// The dialog lives on the stack and owns the thread, so the thread cannot outlast this call.
	QuickRenderDialog dialog(&document);
	return dialog.openModal(400, 400);
}

bool registerQuickRenderCommand()
{
	static QuickRenderCommand command;
	return registerPluginCommand(QUICK_RENDER_COMMAND_ID, 10020, "export.tif", "Render with Veltra", 0, &command);
}
