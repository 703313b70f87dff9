#include "sdk_library/CommandLineRender.h"

#include "sdk_client/DataManager.h"
#include "sdk_client/ImageSaver.h"
#include "sdk_client/ImageSaverDLLAPI.h"
#include "sdk_library/InterfaceMessagePrinter.h"
#include "sdk_library/RenderOutputSaver.h"
#include "sdk_client/Renderer.h"
#include "sdk_client/SDKMessages.h"
#include "sdk_client/ToneMapper.h"
#include "sdk_client/ToneMapperDLLAPI.h"
#include "sdk_client/VeltraContext.h"
#include "sdk/FloatBuffer.h"
#include "sdk/Material.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/Mesh.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/SceneParserExcep.h"
#include "sdk/UInt8Buffer.h"
#include "sdk/VeltraException.h"
#include "render/drivers/CoreMain.h"
#include "render/integrators/MasterBuffer.h"
#include "sdk_client/RenderBuffer.h"
#include "scene_io/RenderQueue.h"
#include "scene_io/SceneParser.h"
#include "sdk/RenderSettingChecks.h"
#include "scene_io/Settings.h"
#include "scene_io/VeltraScenePacker.h"

#include "core/ArgumentParser.h"
#include "core/Clock.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/MyThread.h"
#include "core/PlatformUtils.h"
#include "core/PrintOutput.h"
#include "core/StopSignals.h"
#include "core/StringUtils.h"
#include "core/Timer.h"
#include "core/VeltraXMLDoc.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <ctime>
#include <thread>


using namespace Veltra;

namespace
{

void logLine(std::ostream& log, const std::string& text)
{
	log << Clock::currentTimeString() << ":  " << text << "\n";
	log.flush();
}

// Prints the polled messages and releases them; true when one was an error.
bool printMessages(MessageVector& messages, std::ostream& log)
{
	bool error_seen = false;
	printInterfaceMessages(messages, error_seen, log);
	messages.clear();
	return error_seen;
}

// The save request lines of one round, to the console and the log.
void printLines(const BufferedPrintOutput& lines, std::ostream& log)
{
	for(const std::string& line : lines.lines)
	{
		conPrint(line);
		logLine(log, line);
	}
}

// Outcomes of finished saves: successes to standard output, failures to standard error, both
// to the log. Returns true when one failed.
bool printSaveOutcomes(ImageSaverDLLAPI& saver_api, std::ostream& log)
{
	Vector<String> messages;
	saver_api.getMessages(messages);
	bool failed = false;
	for(size_t i = 0; i < messages.size(); ++i)
	{
		const std::string text = StringUtils::stripTailWhitespace(messages[i].str());
		if(StringUtils::startsWith(text, "Failed to save "))
		{
			failed = true;
			conPrintStdErr(text);
			logLine(log, "Error: " + text);
		}
		else
		{
			conPrint(text);
			logLine(log, text);
		}
	}
	return failed;
}

// Says which model file is being read and how long it took: a large model otherwise takes
// seconds without a word. Installed around the loading of one scene's data.
class ModelFileReadReport
{
public:
	ModelFileReadReport() : previous(SceneNodeMesh::getMeshFileLoader())
	{
		wrapped = previous;
		SceneNodeMesh::setMeshFileLoader(read);
	}
	~ModelFileReadReport() { SceneNodeMesh::setMeshFileLoader(previous); }

private:
	static void read(const String& path, Mesh& mesh, double scale)
	{
		conPrint("Reading model file '" + path.str() + "'...");
		const Timer timer;
		wrapped(path, mesh, scale);
		conPrint("Read model file '" + path.str() + "': " + StringUtils::toString((uint64_t)mesh.triangles.size()) + " triangles, " +
			StringUtils::toString((uint64_t)mesh.quads.size()) + " quads (" + timer.elapsedStringDecimals(2) + ").");
	}

	static SceneNodeMesh::MeshFileLoader wrapped;
	const SceneNodeMesh::MeshFileLoader previous;
};

SceneNodeMesh::MeshFileLoader ModelFileReadReport::wrapped = nullptr;

std::string numberText(double x)
{
	return StringUtils::doubleToString(x);
}

// A halt that is asked for, on the command line or by a queue item, must be reachable: a value of
// 0 or below (or not finite) would leave the render running for ever.
void checkGivenHalt(double value, const std::string& what)
{
	if(!(value > 0 && std::isfinite(value)))
		throw Exception("Invalid value " + numberText(value) + " for " + what + ": it must be a number greater than 0.");
}

// Settings that would render nothing, never halt, or overflow the buffers are refused here,
// before any output is opened, so that a failed run never replaces an earlier picture.
void checkSettingsBeforeRendering(const SceneNodeRenderSettings& rs, const ArgumentParser& options)
{
	// A halt given on the command line must be reachable; in a scene file 0 and below mean none.
	for(const char* option : { "-halt", "-haltspp" })
		if(options.isArgPresent(option))
			checkGivenHalt(options.getArgDoubleValue(option), option);
	const std::string error = renderSettingsError(rs);
	if(!error.empty())
		throw Exception(error);
}

// A reference loop is reported by the scene graph with one "While processing node" prefix per
// step of the walk, a hundred of them; the user needs the loop once, with the nodes in it.
std::string withReferenceLoopOnce(const std::string& message)
{
	const std::string prefix = "While processing node '";
	if(message.find("possible reference loop found") == std::string::npos || !StringUtils::startsWith(message, prefix))
		return message;
	std::vector<std::string> steps;
	size_t pos = 0;
	while(message.compare(pos, prefix.size(), prefix) == 0)
	{
		const size_t end = message.find(": ", pos);
		if(end == std::string::npos)
			break;
		const std::string step = message.substr(pos + prefix.size() - 1, end - (pos + prefix.size() - 1)); // "'name', UID n"
		pos = end + 2;
		const bool repeat = std::find(steps.begin(), steps.end(), step) != steps.end();
		steps.push_back(step);
		if(repeat)
		{
			// Skip the rest of the repeated prefixes.
			while(message.compare(pos, prefix.size(), prefix) == 0 && message.find(": ", pos) != std::string::npos)
				pos = message.find(": ", pos) + 2;
			break;
		}
	}
	if(steps.size() < 2)
		return message;
	std::string loop = "Reference loop: ";
	for(size_t i = 0; i < steps.size(); ++i)
		loop += (i ? " -> " : "") + StringUtils::replaceAll(steps[i], "', UID ", "' (UID ") + ")";
	return loop + ". " + message.substr(pos);
}

// Every file the scene reads, as the paths the reader opens: its model and mesh files, textures,
// IES profiles, complex-IOR and measured tables, the camera's maps and the camera response.
// Files it names from outside its own folder and the program's are read (the scene format
// allows absolute paths), but never without a word: a scene from elsewhere could name any file.
std::vector<std::string> sceneInputFiles(SceneNodeRoot& root, const std::string& scene_path, const std::string& program_dir)
{
	const std::string scene_dir = FileUtils::getDirectory(scene_path);
	SceneNodeVisitContext collect(SceneNodeVisitContext::Kind_CollectPaths);
	collect.scene_path = String(scene_path);
	collect.scene_dir = String(scene_dir);
	root.traverse(collect);
	std::vector<std::string> inputs;
	std::set<std::string> reported;
	for(size_t i = 0; i < collect.dependency_paths.size(); ++i)
	{
		const std::string path = collect.dependency_paths[i].str();
		if(path.empty() || !reported.insert(path).second)
			continue;
		const std::string full = FileUtils::join(scene_dir, path); // an absolute path stays as it is
		inputs.push_back(full);
		if(FileUtils::liesOutsideDirectories(full, { scene_dir, program_dir }))
			conPrintStdErr("Warning: the scene names a file outside its folder: '" + path + "'.");
	}
	// Tables and responses the renderer looks for beside the scene or among the program's own.
	std::vector<std::string> named;
	for(auto& entry : root.getUIDTable())
		if(const auto* m = dynamic_cast<const SceneNodeMaterial*>(entry.second.getPointer()))
			if(const auto* phong = dynamic_cast<const PhongMaterial*>(m->material.getPointer()))
				named.push_back(phong->nk_data.str());
	const Reference<SceneNodeTonemapping> tonemapping = root.getTonemapping();
	if(tonemapping.nonNull() && tonemapping->tonemap_type == SceneNodeTonemapping::TonemapType_Camera)
		named.push_back(tonemapping->response_function_path.str());
	for(const std::string& path : named)
		if(!path.empty())
			for(const std::string& dir : { scene_dir, program_dir, FileUtils::join(program_dir, "nkdata") })
				inputs.push_back(FileUtils::join(dir, path));
	return inputs;
}

class CommandLineRender
{
public:
	CommandLineRender(CoreEnvironment& env_, const ArgumentParser& options, RenderQueue& queue_, std::ostream& log_)
	:	env(env_), queue(queue_), log(log_), runOptions(options), saveFailed(false), errorReported(false), toneMapBeforeFinalSave(false)
	{}

	~CommandLineRender()
	{
		setStopEndsAtOnce(false);
		setForcedStopNotice(nullptr);
		// The last created first; the renderer (with its render main thread) goes last.
		outputSaver = Reference<RenderOutputSaver>();
		imageSaver = Reference<ImageSaver>();
		toneMapper = Reference<ToneMapper>();
		floatBuffer = Reference<FloatBuffer>();
		uint8Buffer = Reference<UInt8Buffer>();
		renderBuffer = Reference<RenderBuffer>();
		root = Reference<SceneNodeRoot>();
		dataManager = Reference<DataManager>();
		renderer = Reference<Renderer>();
	}

	int run()
	{
		if(stopSignalReceived() != 0) // stopped before this item: nothing to load or save
			return 0;
		// Loading has nothing to save, and a long read (a huge model) does not look at the
		// request: a stop ends the program at once.
		setForcedStopNotice("Stop requested while loading the scene: nothing was rendered.");
		setStopEndsAtOnce(true);
		setUp();
		setStopEndsAtOnce(false);
		setRenderThreadHalt();
		// From here a stop request saves the samples so far; a forced stop loses them.
		setForcedStopNotice("Second stop request: ending at once; the render was not saved.");
		renderer->impl->startRendering();
		poll();
		return saveFailed || errorReported ? 1 : 0;
	}

private:
	void setUp();
	void poll();
	void saveRound();
	void finalSave();
	void saveFallbackVli();
	void shutdownRenderer();
	void setRenderThreadHalt();
	void waitForHaltOrPoll();
	void stopRenderThreads();

	CoreEnvironment& env;
	RenderQueue& queue;
	std::ostream& log;
	ArgumentParser runOptions;
	bool saveFailed;
	bool errorReported; // an error message from the renderer was printed: the item fails
	bool toneMapBeforeFinalSave; // a tone-mapped picture or EXR is among the outputs

	Reference<Renderer> renderer;
	Reference<DataManager> dataManager;
	Reference<SceneNodeRoot> root;
	Reference<SceneNodeRenderSettings> renderSettings;
	Reference<RenderBuffer> renderBuffer;
	Reference<UInt8Buffer> uint8Buffer;
	Reference<FloatBuffer> floatBuffer;
	Reference<ToneMapper> toneMapper;
	Reference<ImageSaver> imageSaver;
	Reference<RenderOutputSaver> outputSaver;
	BufferedPrintOutput lines;
};

void CommandLineRender::setUp()
{
	renderer = new Renderer(env.context);
	dataManager = new DataManager(*env.context);
	const RenderQueueItem item = *queue.getCurrentItem();
	std::string scene_path = item.scene_path;

	const std::string settings_xml = runOptions.isArgPresent("--settings") ? runOptions.getArgStringValue("--settings") : std::string();

	if(FileUtils::hasExtension(item.scene_path, "pvls"))
		scene_path = findSceneInPackedFile(item.scene_path, env.appDataDir);

	const Settings settings = Settings::load(env.baseDir, env.appDataDir);

	{
		const std::string reading = "Reading scene file '" + scene_path + "'...";
		conPrint(reading);
		logLine(log, reading);
		const Timer timer;
		SceneParser parser;
		root = parser.parseSceneFile(scene_path, FileUtils::getDirectory(scene_path), env.baseDir, settings_xml);
		const std::string read = "Read scene file '" + scene_path + "' (" + timer.elapsedStringDecimals(2) + ").";
		conPrint(read);
		logLine(log, read);
		for(size_t i = 0; i < parser.warnings.size(); ++i)
			conPrintStdErr("Warning: " + parser.warnings[i].str()); // with the errors: a file the scene names may be missing
	}

	const std::string queue_path = runOptions.getUnnamedArg(); // the scene or the queue file named
	runOptions.unnamed_arg = scene_path;

	renderSettings = Reference<SceneNodeRenderSettings>(root->getRenderSettingsPtr());
	if(renderSettings.isNull())
		throw Exception("no render settings node found.");
	SceneNodeRenderSettings& rs = *renderSettings;
	rs.auto_tonemap_on_render_pass_done.set(false); // this run tone-maps only when it saves
	rs.selected_gpu_devices.clear();
	for(const OpenCLDeviceInfo& device : settings.selected_opencl_devices)
		rs.selected_gpu_devices.push_back(device);
	// An item that names a halt of its own replaces the scene's halts (the kind it leaves out
	// included); the command line's halts still win over both.
	if(item.halt_time != -1 || item.halt_spp != -1)
	{
		// -1 is the item's "not given"; any other value is a halt asked for.
		const std::string of_item = " of the render queue item '" + item.scene_path + "'" + (queue.queue_path.empty() ? std::string() : " in '" + queue.queue_path + "'");
		if(item.halt_time != -1)
			checkGivenHalt(item.halt_time, "halt_time" + of_item);
		if(item.halt_spp != -1)
			checkGivenHalt(item.halt_spp, "halt_spp" + of_item);
		rs.halt_time.set(item.halt_time);
		rs.halt_samples_per_pixel.set(item.halt_spp);
	}
	if(runOptions.isArgPresent("-halt"))
		rs.halt_time.set(runOptions.getArgDoubleValue("-halt"));
	if(runOptions.isArgPresent("-haltspp"))
		rs.halt_samples_per_pixel.set(runOptions.getArgDoubleValue("-haltspp"));
	checkSettingsBeforeRendering(rs, runOptions);

	try
	{
		const ModelFileReadReport report;
		root->resolvePaths(String(item.scene_path));
	}
	catch(VeltraException& e) // these texts name the node but not the file
	{
		throw Exception(withReferenceLoopOnce(e.what()) + " (scene file '" + scene_path + "')");
	}

	// Without them nothing can be seen; said here, in the scene's terms, before anything starts.
	if(root->getCamera().isNull())
		throw Exception("The scene file '" + scene_path + "' has no camera: a <camera> element is needed to render it.");
	if(root->getTonemapping().isNull())
		throw Exception("The scene file '" + scene_path + "' has no tone mapping: a <tonemapping> element is needed to show the render, "
			"for example <tonemapping><linear><scale>1</scale></linear></tonemapping>.");

	const std::vector<std::string> scene_inputs = sceneInputFiles(*root, scene_path, env.baseDir);

	renderBuffer = new RenderBuffer(root);
	uint8Buffer = new UInt8Buffer();
	// "-texro" asks for the tone-mapped EXR as the setting does; the removal of output options
	// for several queued items below does not change which images are saved.
	const bool tone_mapped_exr = rs.save_tonemapped_exr.value || runOptions.isArgPresent("-texro");
	toneMapBeforeFinalSave = tone_mapped_exr || rs.save_png.value || runOptions.isArgPresent("-o");
	if(tone_mapped_exr)
		floatBuffer = new FloatBuffer();
	toneMapper = new ToneMapper(*env.context, renderBuffer, uint8Buffer, floatBuffer);
	imageSaver = new ImageSaver(*env.context, String(scene_path), renderBuffer, uint8Buffer, floatBuffer, renderSettings);
	outputSaver = new RenderOutputSaver(imageSaver, renderer, renderSettings, env.appDataDir, env.baseDir, queue, runOptions);

	if(!toneMapper->getErrorString().empty())
		throw Exception(toneMapper->getErrorString().str());

	{
		// Checked before anything renders: a render whose outputs cannot be written is lost.
		std::vector<std::string> inputs = { scene_path, item.scene_path, queue_path };
		inputs.insert(inputs.end(), scene_inputs.begin(), scene_inputs.end());
		if(runOptions.isArgPresent("-r"))
			inputs.push_back(runOptions.getArgStringValue("-r"));
		outputSaver->checkOutputPaths(inputs);
	}

	if(item.output_path.empty() && queue.size() > 1)
	{
		for(const char* option : { "-o", "-vlio", "-texro", "-uexro", "-channels" })
			if(runOptions.isArgPresent(option))
			{
				runOptions.parsed_args.erase(option);
				conPrint(std::string("Warning: Removing argument \"") + option +
					"\" because of multiple items being queued. Renderings will be saved in the default directory.");
			}
	}

	Vector<String> args;
	for(const std::string& a : runOptions.getArgsAsStrings())
		args.push_back(String(a));
	args.push_back(String("-seed"));
	args.push_back(String(StringUtils::toString(item.seed)));

	if(renderer->impl->initialiseWithScene(root, renderBuffer, args, dataManager, toneMapper) != 0)
		throw Exception("Error while initialising with scene: " + renderer->getErrorString().str());

	toneMapper->update(root->getTonemapping(), renderSettings, root->getCamera());
	if(!toneMapper->getErrorString().empty())
		throw Exception(toneMapper->getErrorString().str());
}

void CommandLineRender::poll()
{
	bool halting = false;
	MessageVector messages;
	while(true)
	{
		if(halting)
		{
			finalSave();
			return;
		}

		renderer->processMessages(messages);
		if(printMessages(messages, log)) // printed with its cause: the item fails without a second, vaguer line
		{
			errorReported = true;
			return;
		}

		saveFailed |= printSaveOutcomes(*imageSaver->api, log);
		// A render with regions counts its samples there: the whole image's count stays 0.
		const bool regions = !renderSettings->render_regions.empty();
		const double spp = renderer->impl->getSamplesPerPixel();
		const double region_spp = regions ? renderer->impl->getRegionSamplesPerPixel() : 0.0;
		const bool rendered = spp > 0 || region_spp > 0;
		// Nothing rendered yet: a save now would replace an earlier picture with a blank one.
		if(outputSaver->shouldSaveImages() && rendered)
		{
			toneMapper->api->updateAndWait();
			saveRound();
		}

		const double halt_spp = renderSettings->halt_samples_per_pixel.value;
		const double halt_time = renderSettings->halt_time.value;
		const double elapsed = renderer->impl->getRenderTimeElapsed();
		if(halt_spp > 0 && halt_spp <= spp)
		{
			conPrint("Halt SPP reached, stopping...");
			halting = true;
		}
		else if(regions && halt_spp > 0 && halt_spp <= region_spp)
		{
			conPrint("Halt SPP (region) reached, stopping...");
			halting = true;
		}
		if(halt_time > 0 && halt_time <= elapsed)
		{
			conPrint("Halt time reached, stopping...");
			halting = true;
		}
		if(!halting && stopSignalReceived() != 0)
		{
			conPrint("Stop requested, stopping...");
			if(!rendered) // nothing rendered yet: nothing to save
			{
				shutdownRenderer();
				return;
			}
			halting = true;
		}
		if(!halting)
			waitForHaltOrPoll();
	}
}

// The halt sample count goes to the render threads too: the thread whose batch reaches it stops
// them all and wakes this loop, so a short render does not run on for the rest of a poll period.
void CommandLineRender::setRenderThreadHalt()
{
	const double halt_spp = renderSettings->halt_samples_per_pixel.value;
	MasterBuffer* const mb = renderBuffer->masterBuffer.get();
	if(mb && halt_spp > 0)
	{
		Lock lock(mb->layoutLock);
		mb->haltSamplesPerPixel = halt_spp;
	}
}

// Sleeps 50 ms, or less when the render threads reach the halt sample count.
void CommandLineRender::waitForHaltOrPoll()
{
	MasterBuffer* const mb = renderBuffer->masterBuffer.get();
	if(mb && mb->haltSamplesPerPixel > 0)
		mb->waitForHalt(50);
	else
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Ends the render threads (each puts the splats it holds back into the buffer) and stops the
// render clock, so that the saved images hold exactly the samples they count and the time
// they took.
void CommandLineRender::stopRenderThreads()
{
	renderer->impl->shutdown();
	if(MasterBuffer* const mb = renderBuffer->masterBuffer.get())
	{
		BufferLock lock(*mb);
		mb->renderTimer.pause();
	}
}

void CommandLineRender::saveRound()
{
	lines.lines.clear();
	outputSaver->saveImages(lines);
	printLines(lines, log);
}

void CommandLineRender::finalSave()
{
	stopRenderThreads();
	if(toneMapBeforeFinalSave)
		toneMapper->api->updateAndWait();
	saveRound();

	ImageSaverDLLAPI& saver_api = *imageSaver->api;
	while(!saver_api.allTasksDone())
	{
		if(!saver_api.getErrorString().empty())
			throw Exception("Failed to save images: " + saver_api.getErrorString().str());
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	if(printSaveOutcomes(saver_api, log))
	{
		saveFailed = true;
		saveFallbackVli();
	}

	shutdownRenderer();
}

// A final save failed: the render is kept as a .vli in the default render folder, so that it
// can be resumed or tone-mapped later.
void CommandLineRender::saveFallbackVli()
{
	const std::string path = unsavedRenderVliPath(env.appDataDir, env.baseDir);
	const std::string dir = FileUtils::getDirectory(path);
	if(path == outputSaver->vliPath)
		return;
	try
	{
		createRenderOutputDirectory(dir);
	}
	catch(Exception& e)
	{
		conPrintStdErr("The render could not be kept either: " + e.what());
		return;
	}
	ImageSaverDLLAPI& saver_api = *imageSaver->api;
	lines.lines.clear();
	saver_api.disableErrorMessages();
	outputSaver->saveVli(path, lines);
	saver_api.enableErrorMessages();
	printLines(lines, log);
	while(!saver_api.allTasksDone())
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	if(!printSaveOutcomes(saver_api, log))
	{
		const std::string text = "The render was saved to '" + path + "' instead.";
		conPrintStdErr(text);
		logLine(log, text);
	}
	else
		conPrintStdErr("The render could not be kept either.");
}

void CommandLineRender::shutdownRenderer()
{
	renderer->impl->shutdown();
	MessageVector messages;
	renderer->processMessages(messages);
	printMessages(messages, log); // errors now do not change the outcome
}

} // namespace

std::string findSceneInPackedFile(const std::string& packed_path, const std::string& app_data_dir)
{
	try
	{
		const std::string dir = VeltraScenePacker::unpackScene(packed_path, FileUtils::join(app_data_dir, "unpacked_scenes"));
		std::string scene_path;
		for(const std::string& entry : FileUtils::listDirectory(dir))
		{
			if(!FileUtils::hasExtension(entry, "vls"))
				continue;
			try
			{
				VeltraXMLDoc doc(FileUtils::join(dir, entry));
				const pugi::xml_node root = doc.doc.document_element();
				if(root && std::string(root.name()) == "scene")
					scene_path = FileUtils::join(dir, entry);
			}
			catch(VeltraXMLDocExcep&)
			{} // not a scene file
		}
		if(scene_path.empty())
			throw Exception("Failed to find .vls file with root <scene> element in packed Veltra scene file '" + packed_path + "'.");
		return scene_path;
	}
	catch(PlatformUtils::PlatformUtilsExcep& e)
	{
		throw Exception(e.what());
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		throw Exception("File error: " + e.what());
	}
	catch(VeltraScenePackerExcep& e)
	{
		throw Exception("Unpack error: " + e.what());
	}
}

int runRenderFromCommandLine(CoreEnvironment& env, const ArgumentParser& options, RenderQueue& queue, std::ostream& log)
{
	try
	{
		CommandLineRender render(env, options, queue, log);
		return render.run();
	}
	catch(VeltraException& e)
	{
		throw Exception("Error while loading scene: " + e.what());
	}
	catch(SceneParserExcep& e)
	{
		throw Exception("Error while loading scene: " + e.what());
	}
	catch(Exception& e)
	{
		throw Exception("Error while loading scene: " + e.what());
	}
}

int runNetworkRenderNode(CoreEnvironment& env, const std::string& master_host, int32_t num_threads, std::ostream& log)
{
	Reference<NetworkSlave> node = new NetworkSlave(env.context);
	if(node->impl->start(String(master_host), num_threads) != 0)
	{
		conPrintStdErr("Error: Veltra Initialisation failed: " + node->impl->getErrorString().str());
		return 1;
	}
	bool error_seen = false;
	MessageVector messages;
	while(stopSignalReceived() == 0)
	{
		const bool stopped = node->impl->hasStopped(); // read before the last messages are drained
		node->processMessages(messages);
		error_seen |= printMessages(messages, log);
		// A node ends by itself only when it cannot run (its settings cannot be read).
		error_seen |= stopped;
		if(stopped)
			break;
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	node = Reference<NetworkSlave>(); // ends the node's render main thread
	// The node's threads may still be tearing their objects down (a cycle's scene and buffers)
	// after they have been joined: the process must not end under them.
	MyThread::waitForFinishedThreadsToExit();
	return error_seen ? 1 : 0;
}
