#include "exporters/max/source/sessions/VM_Main_Session.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/source/renderer/VM_LogWindow.h"
#include "exporters/max/source/plugin/VM_Plugin_Instance.h"
#include "exporters/max/source/renderer/VM_Renderer_Conversion.h"

#include "sdk_client/RendererWarnings.h"
#include "sdk_client/SDKMessages.h"
#include "sdk_client/ToneMapperDLLAPI.h"

#include "core/DetachedProcess.h"
#include "core/Exception.h"
#include "core/Mutex.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace VeltraMax
{

using namespace MaxSDK;

namespace
{

constexpr const MCHAR* ERROR_TITLE = "VeltraMax Error";
constexpr int POLL_MILLISECONDS = 50;
// Calls of the is-rendering query without an update step after which the session ends itself.
constexpr int32_t WATCHDOG_POLLS = 50;
// The SDK's lowest render-thread priority.
constexpr int32_t LOWEST_PRIORITY = -3;

void sleepOnePoll()
{
	std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MILLISECONDS));
}

// A message text without the line end it ends in; an empty text stays empty.
std::string withoutLineEnd(const Veltra::String& text)
{
	std::string s = text.str();
	if(!s.empty())
		s.pop_back();
	return s;
}

} // namespace

void copyToneMappedImage(VM_Session& session, std::vector<BMM_Color_fl>& row, bool premultiply, bool wait)
{
	if(session.toneMapper.isNull() || session.floatBuffer.isNull() || !session.outputBitmap)
		return;
	if(wait)
		session.toneMapper->api->updateAndWait();
	else
		session.toneMapper->api->updateAsync();
	copyFloatBuffer(session, row, premultiply);
}

void copyFloatBuffer(VM_Session& session, std::vector<BMM_Color_fl>& row, bool premultiply)
{
	if(session.floatBuffer.isNull() || !session.outputBitmap)
		return;
	Veltra::FloatBuffer& buffer = *session.floatBuffer;
	Lock lock(buffer.mutex);
	const int w = std::min((int)buffer.width, session.outputBitmap->Width());
	const int h = std::min((int)buffer.height, session.outputBitmap->Height());
	if(w <= 0 || buffer.pixels.size() < buffer.width * buffer.height * 4)
		return;
	row.resize((size_t)w);
	for(int y = 0; y < h; ++y)
	{
		const float* p = &buffer.pixels[(size_t)y * buffer.width * 4];
		for(int x = 0; x < w; ++x, p += 4)
		{
			const float a = p[3];
			row[(size_t)x] = premultiply ? BMM_Color_fl{ p[0] * a, p[1] * a, p[2] * a, a } : BMM_Color_fl{ p[0], p[1], p[2], a };
		}
		session.outputBitmap->PutPixels(0, y, w, row.data());
	}
}

namespace
{

// The directory, base name and extension of a path ("" where there is none).
void splitPath(const std::string& path, std::string& dir, std::string& base, std::string& ext)
{
	const size_t slash = path.find_last_of('/');
	dir = slash == std::string::npos ? std::string() : path.substr(0, slash);
	const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
	const size_t dot = name.find_last_of('.');
	base = dot == std::string::npos ? name : name.substr(0, dot);
	ext = dot == std::string::npos ? std::string() : name.substr(dot);
}

bool endsWith(const std::string& s, const std::string& tail)
{
	return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

VM_Main_Session::VM_Main_Session()
:	nextImageUpdate(1.f),
	updateInterval(1.f),
	pollCount(0),
	rendering(false),
	imageUpdateDue(false),
	error(false),
	mode(MODE_PRODUCTION),
	interactiveManager(nullptr),
	interactiveProgress(nullptr),
	progress(nullptr),
	viewport(nullptr),
	viewportIndex(-1),
	rendererParams(nullptr),
	started(false),
	interactiveUpdates(0),
	awaitedChange(0),
	awaitingUpdate(false),
	freshCopy(FRESH_COPY_NONE),
	updateTaken(false)
{
	progressTotal = 100.0;
}

void VM_Main_Session::updateView(ViewParams* view)
{
	if(!viewport)
	{
		viewportIndex = GetCOREInterface()->getActiveViewportIndex();
		viewport = GetCOREInterface()->getViewExp(viewportIndex);
	}
	if(viewNode)
		return;
	if(viewport && viewport->GetViewType() >= VIEW_CAMERA && viewport->GetViewCamera())
	{
		scene.camera.setCameraNode(viewport->GetViewCamera());
		viewNode = true;
		return;
	}
	if(view)
	{
		scene.camera.setView(view);
		viewNode = false;
	}
}

bool VM_Main_Session::setOutputBitmap(MaxSDK::Bitmap* bitmap)
{
	outputBitmap = bitmap;
	width = bitmap ? bitmap->Width() : 0;
	height = bitmap ? bitmap->Height() : 0;
	scene.markModified();
	return true;
}

void VM_Main_Session::setFrameParams(const FrameRendParams&)
{
	Interface* ip = GetCOREInterface();
	Interval valid = FOREVER;
	const Point3 bg = ip->GetBackGround(scene.getTime(), valid);
	scene.background.setBackgroundColour(Color(bg.x, bg.y, bg.z));
	scene.background.setEnvironmentMap(ip->GetUseEnvironmentMap() ? ip->GetEnvironmentMap() : nullptr);
}

void VM_Main_Session::applySettings(IParamBlock2* pb)
{
	rendererParams = pb;
	if(settingsValidity.InInterval(scene.getTime()))
		return;
	settingsValidity = FOREVER;
	if(mode == MODE_PRODUCTION && pb && pb->GetInt(export_on) == 1)
		mode = MODE_EXPORT;
	if(pb && pb->GetInt(console_on) == 1)
		VM_LogWindow::show(true);
	convertRenderSettings(*this, pb);
	// The base lets the camera record read the block too.
	VM_Session::applySettings(pb);
	scene.markModified();
	convertToneMapping(*this, pb);
	// The block's parameters hold at every time.
	settingsValidity = FOREVER;
}

void VM_Main_Session::reconvertCamera()
{
	if(rendererParams)
		scene.camera.loadRenderSettings(rendererParams, scene);
	scene.markModified();
}

void VM_Main_Session::setInteractiveManager(IIRenderMgr* manager)
{
	interactiveManager = manager;
	mode = MODE_INTERACTIVE;
	scene.begin();
	if(Veltra::SceneNodeRenderSettingsRef settings = scene.getRenderSettings())
		settings->setBoolSetting("merging", false);
}

void VM_Main_Session::setInteractiveProgressCallback(IRenderProgressCallback* callback)
{
	interactiveProgress = callback;
	mode = MODE_INTERACTIVE;
	if(callback)
	{
		callback->SetProgressLineOrientation(IRenderProgressCallback::LO_Vertical);
		callback->SetProgressLineColor(Color(0.2f, 0.0f, 0.5f));
	}
}

bool VM_Main_Session::prepare()
{
	imageUpdateDue = false;
	error = false;
	pollCount = 0;
	switch(mode)
	{
	case MODE_EXPORT:
		resolveExportFileName();
		scene.enumRenderBegin();
		break;
	case MODE_PRODUCTION:
		if(progress)
			progress->SetTitle("Preparing...");
		scene.enumRenderBegin();
		break;
	case MODE_INTERACTIVE:
		if(interactiveProgress)
			interactiveProgress->SetTitle("Preparing...");
		break;
	default:
		return false;
	}
	scene.setExportMode(mode == MODE_EXPORT ? EXPORT_SCENE_FILE : EXPORT_RENDER);
	started = true;
	lastOutputFile.clear();
	scene.exportScene(sceneRoot);
	if(Veltra::SceneNodeRenderSettingsRef settings = scene.getRenderSettings())
	{
		settings->setIntSetting("width", width);
		settings->setIntSetting("height", height);
	}
	VM_LogWindow::print("World scale: %f", scene.getUnitScale());
	VM_LogWindow::print("Master gamma: %f", scene.getGamma());
	if(mode == MODE_INTERACTIVE)
	{
		if(!startInteractive())
			return false;
		eventManager.start(this);
	}
	return true;
}

void VM_Main_Session::resolveExportFileName()
{
	const MCHAR* name = rendererParams ? rendererParams->GetStr(export_filename) : nullptr;
	if(name && *name)
	{
		exportFileName = MSTR(name);
		return;
	}
	VM_LogWindow::print("WARNING: No export filename was set.");
	Interface* ip = GetCOREInterface();
	const std::string scene_file = ip->GetCurFilePath().ToUTF8();
	const std::string documents = ip->GetDir(APP_DOCUMENTS_DIR).ToUTF8();
	if(!scene_file.empty())
	{
		std::string dir, base, ext;
		splitPath(scene_file, dir, base, ext);
		exportFileName.printf("%s/%s.vls", dir.c_str(), base.c_str());
	}
	else if(!documents.empty())
		exportFileName.printf("%s/VeltraMax_untitled.vls", documents.c_str());
	else
		exportFileName = MSTR("VeltraMax_untitled.vls");
}

std::string VM_Main_Session::frameFileName() const
{
	const std::string name = exportFileName.ToUTF8();
	if(GetCOREInterface()->GetRendTimeType() == REND_TIMESINGLE)
		return name;
	std::string dir, base, ext;
	splitPath(name, dir, base, ext);
	char frame[32];
	std::snprintf(frame, sizeof(frame), "_%04d", (int)(scene.time.frameTime / GetTicksPerFrame()));
	return (dir.empty() ? std::string() : dir + "/") + base + frame + ext;
}

void VM_Main_Session::updateScene()
{
	scene.update();
	scene.camera.update(scene);
	scene.background.update(scene);
}

bool VM_Main_Session::renderFrame()
{
	switch(mode)
	{
	case MODE_EXPORT:
		return exportFrame();
	case MODE_PRODUCTION:
		return renderProduction();
	case MODE_INTERACTIVE:
		return startInteractive();
	default:
		return false;
	}
}

bool VM_Main_Session::exportFrame()
{
	updateScene();
	const std::string file = frameFileName();
	VM_LogWindow::print("Exporting scene to file: %s", file.c_str());
	try
	{
		scene.getRootNode()->writeToXMLFile(Veltra::String(file.c_str()), false, nullptr);
	}
	catch(const Veltra::Exception& e)
	{
		VM_LogWindow::print("ERROR: Failed to save scene. %s", e.what().c_str());
		GetCOREInterface()->Log()->LogEntry(SYSLOG_ERROR, true, ERROR_TITLE, "Exception occurred while saving scene to file.\n%s", e.what().c_str());
		return false;
	}
	lastOutputFile = file;
	VM_LogWindow::print("Export complete.");
	return true;
}

bool VM_Main_Session::haltReached(double spp, double seconds) const
{
	return (haltSamplesPerPixel > 0.0 && spp >= haltSamplesPerPixel) || (haltTime > 0.0 && seconds >= haltTime);
}

bool VM_Main_Session::renderProduction()
{
	updateScene();
	if(!createImageBuffers(true) || !createRenderer(true))
		return false;
	renderer->impl->startRendering();
	renderer->impl->setPriority(LOWEST_PRIORITY);
	nextImageUpdate = 1.f;
	updateInterval = 1.f;
	imageUpdateDue = false;
	error = false;
	rendering = true;
	while(rendering)
	{
		sleepOnePoll();
		pollProgress();
		if(progress)
		{
			progress->SetTitle(progressText.c_str());
			if(progress->Progress((int)progressDone, (int)progressTotal) != 0)
			{
				rendering = false;
				renderer->impl->stopRendering();
				break;
			}
		}
		if(imageUpdateDue)
			copyImage();
	}
	// The render threads end and put the splats they still hold into the buffer: the last copy
	// then has every sample counted (a frame's renderer is made for it alone).
	renderer->impl->shutdown();
	copyImage(true);
	// A render that an SDK error ended has not rendered the frame.
	return !error;
}

void VM_Main_Session::pollProgress()
{
	if(renderer.isNull())
		return;
	double spp = renderer->impl->getSamplesPerPixel();
	double seconds = renderer->impl->getRenderTimeElapsed();
	progressDone = 0.0;
	if(haltSamplesPerPixel > 0.0)
		progressDone += (double)(int64_t)spp;
	if(haltTime > 0.0)
		progressDone += (double)(int64_t)seconds;
	char text[160];
	std::snprintf(text, sizeof(text), "Rendering: [%.2f. spp] [%.1f sec] Update: [%.1f sec]", spp, seconds,
		std::max(0.0, (double)nextImageUpdate - seconds));
	progressText = text;
	drainMessages();
	if(updateTaken)
	{
		// The renderer took the edit and restarted its samples and time: the halt and the copies
		// follow the updated render, the first copy after 0.2 s of it, and that one with a
		// tone-mapping pass of its own.
		updateTaken = false;
		spp = renderer->impl->getSamplesPerPixel();
		seconds = renderer->impl->getRenderTimeElapsed();
		nextImageUpdate = 0.2f;
		updateInterval = 0.2f;
		freshCopy = FRESH_COPY_DUE;
	}
	// The SDK tells no halt: the session's own limits end the render. While an edit is on its
	// way, the samples and time are still those of the render before it.
	if(rendering && !awaitingUpdate && haltReached(spp, seconds))
	{
		rendering = false;
		if(mode == MODE_INTERACTIVE)
		{
			// The step shows the picture of every sample taken: a halt reached before the first
			// copy would otherwise leave the display empty, and no later step copies.
			renderer->impl->pauseRendering();
			freshCopy = FRESH_COPY_DUE;
		}
		else
			renderer->impl->stopRendering();
	}
	if(seconds >= nextImageUpdate)
	{
		imageUpdateDue = true;
		progressText = "Updating image...";
		updateInterval *= 1.8f;
		nextImageUpdate += updateInterval;
	}
}

void VM_Main_Session::drainMessages()
{
	if(renderer.isNull())
		return;
	Veltra::MessageVector messages;
	renderer->processMessages(messages);
	for(size_t i = 0; i < messages.size(); ++i)
	{
		Veltra::MessageInterface& m = *messages[i];
		switch(m.getType())
		{
		case Veltra::MessageType_Log:
		{
			// A warning names the nodes it means by UID: the node's name (the host node's) is added.
			std::string text = withoutLineEnd(static_cast<Veltra::LogMessageInterface&>(m).getMessage());
			const Reference<Veltra::SceneNodeRoot> root = scene.getRootNode();
			if(Veltra::isRendererWarning(text) && root.nonNull())
			{
				Lock lock(root->mutex);
				text = Veltra::withNodeNames(text, *root);
			}
			VM_LogWindow::print("%s", text.c_str());
			break;
		}
		case Veltra::MessageType_Error:
		{
			std::string text = static_cast<Veltra::ErrorMessageInterface&>(m).getMessage().str();
			if(const Reference<Veltra::SceneNodeRoot> root = scene.getRootNode(); root.nonNull())
			{
				Lock lock(root->mutex);
				text = Veltra::withNodeNames(text, *root);
			}
			// One dialog per render: further errors go to the log window only.
			if(!error)
				GetCOREInterface()->Log()->LogEntry(SYSLOG_ERROR, true, ERROR_TITLE, "%s", text.c_str());
			VM_LogWindow::print("ERROR: %s", text.c_str());
			rendering = false;
			renderer->impl->stopRendering();
			error = true;
			break;
		}
		case Veltra::MessageType_AssetsMissing:
		{
			// The render goes on without the file: the user reads which one and, for a host
			// bitmap, which map of which material it fills.
			const Veltra::Vector<Veltra::String>& paths = static_cast<Veltra::AssetsMissingMessageInterface&>(m).getMissingPaths();
			for(size_t p = 0; p < paths.size(); ++p)
			{
				const std::string text = paths[p].str();
				const std::string uses = scene.describeBitmapUses(text);
				const std::string line = "WARNING: " + text + (uses.empty() ? std::string() : " (" + uses + ")");
				VM_LogWindow::print("%s", line.c_str());
			}
			break;
		}
		case Veltra::MessageType_Progress:
			progressText = withoutLineEnd(static_cast<Veltra::ProgressMessageInterface&>(m).getMessage());
			break;
		case Veltra::MessageType_UpdateDone:
			// Applied or failed, the renderer is done with the edits up to its change count.
			if(awaitingUpdate && static_cast<Veltra::UpdateDoneMessageInterface&>(m).getChangeCounter() >= awaitedChange)
			{
				awaitingUpdate = false;
				updateTaken = true;
			}
			break;
		default:
			break;
		}
	}
}

void VM_Main_Session::copyImage(bool wait)
{
	imageUpdateDue = false;
	if(error || toneMapper.isNull())
		return;
	copyToneMappedImage(*this, pixelRow, true, wait);
	refreshDisplay();
}

void VM_Main_Session::refreshDisplay()
{
	if(mode == MODE_INTERACTIVE && interactiveManager)
		interactiveManager->UpdateDisplay();
	else if(outputBitmap)
		outputBitmap->RefreshWindow();
}

void VM_Main_Session::copyInteractiveImage()
{
	if(awaitingUpdate)
	{
		imageUpdateDue = false;
		return;
	}
	if(!rendering && freshCopy != FRESH_COPY_NONE)
	{
		// The render ended (its halt reached) before its first picture after the start or an
		// edit was shown: shown now, with every sample taken (no later step copies).
		freshCopy = FRESH_COPY_NONE;
		copyImage(true);
		return;
	}
	if(freshCopy == FRESH_COPY_QUEUED)
	{
		// Copied once the tone mapper has finished every pass queued, the fresh one included.
		if(!error && toneMapper.nonNull() && !toneMapper->api->isIdle())
			return;
		freshCopy = FRESH_COPY_NONE;
		imageUpdateDue = false;
		if(error || toneMapper.isNull())
			return;
		copyFloatBuffer(*this, pixelRow, true);
		refreshDisplay();
		return;
	}
	if(!imageUpdateDue)
		return;
	if(freshCopy == FRESH_COPY_DUE && !error && toneMapper.nonNull())
	{
		imageUpdateDue = false;
		toneMapper->api->updateAsync();
		freshCopy = FRESH_COPY_QUEUED;
		return;
	}
	freshCopy = FRESH_COPY_NONE;
	copyImage();
}

bool VM_Main_Session::startInteractive()
{
	updateScene();
	if(!createImageBuffers(true) || !createRenderer(true))
		return false;
	nextImageUpdate = 0.5f;
	updateInterval = 0.5f;
	imageUpdateDue = false;
	// A new renderer with new buffers: no picture of an earlier scene to wait out.
	awaitingUpdate = false;
	updateTaken = false;
	freshCopy = FRESH_COPY_NONE;
	renderer->impl->setRealtime(true);
	renderer->impl->startRendering();
	renderer->impl->setPriority(LOWEST_PRIORITY);
	rendering = true;
	return true;
}

bool VM_Main_Session::isRendering()
{
	if(renderer.isNull())
		return false;
	if(++pollCount > WATCHDOG_POLLS)
	{
		end();
		return false;
	}
	return rendering;
}

bool VM_Main_Session::followViewport()
{
	ViewExp* vp = GetCOREInterface()->getViewExp(viewportIndex);
	if(!vp)
		return false;
	INode* looking_through = vp->GetViewType() >= VIEW_CAMERA ? vp->GetViewCamera() : nullptr;
	if(looking_through)
	{
		if(viewNode && looking_through->GetHandle() == scene.camera.cameraNode)
			return false;
		scene.camera.setCameraNode(looking_through);
		viewNode = true;
		return true;
	}
	if(!viewNode && !scene.camera.viewChanged(&vp->view))
		return false;
	scene.camera.setView(&vp->view);
	viewNode = false;
	return true;
}

void VM_Main_Session::interactiveUpdateStep() { interactiveUpdateStep(eventManager); }

void VM_Main_Session::interactiveUpdateStep(VM_Event_Manager& events)
{
	// A step started from inside a step (by a message loop that something in it runs) does
	// nothing; the events and the timer come on the host's main thread only.
	if(events.flags & VM_Event_Manager::STEP_RUNNING)
		return;
	Reference<Veltra::SceneNodeRoot> root = scene.getRootNode();
	if(root.isNull())
		return;
	bool changed = false;
	uint64_t changes_before = 0;
	{
		Lock lock(root->mutex);
		if(mode != MODE_INTERACTIVE || !rendering)
			return;
		changes_before = root->change_counter;
		events.flags |= VM_Event_Manager::STEP_RUNNING;
		if(followViewport())
			events.flags |= VM_Event_Manager::VIEW_CHANGED;
		const bool time_changed = GetCOREInterface()->GetTime() != scene.time.frameTime;
		NodeKeySet transform, material, geometry, added, objects, deleted;
		events.takeChanges(transform, material, geometry, added, objects, deleted);
		const bool sets_changed =
			!transform.empty() || !material.empty() || !geometry.empty() || !added.empty() || !objects.empty() || !deleted.empty();
		changed = time_changed || sets_changed || (events.flags & VM_Event_Manager::VIEW_CHANGED) || scene.isModified();
		if(changed)
		{
			if(renderer.nonNull())
			{
				nextImageUpdate = 0.2f;
				updateInterval = 0.2f;
			}
			if(time_changed)
				scene.setTime(GetCOREInterface()->GetTime());
			handOverChanges(transform, material, geometry, added, objects, deleted, scene);
			if(events.flags & VM_Event_Manager::VIEW_CHANGED)
			{
				scene.camera.flags |= Scene_Camera::DIRTY;
				scene.camera.validity = NEVER;
				scene.camera.update(scene);
				events.flags &= (uint8_t)~VM_Event_Manager::VIEW_CHANGED;
			}
		}
	}
	if(changed)
	{
		++interactiveUpdates;
		if(scene.isModified())
		{
			renderer->impl->resetTimingAndCancelBuild();
			renderer->impl->stopRendering();
			if(!startInteractive())
			{
				rendering = false;
				events.flags &= (uint8_t)~VM_Event_Manager::STEP_RUNNING;
				return;
			}
		}
		else
		{
			updateScene();
			{
				// Edits that marked scene nodes changed reach the picture only once the renderer
				// reports its update done.
				Lock lock(root->mutex);
				if(root->change_counter != changes_before)
				{
					awaitedChange = root->change_counter;
					awaitingUpdate = true;
				}
			}
			renderer->updateScene();
			renderer->impl->resumeRendering();
		}
		rendering = true;
	}
	if(rendering)
	{
		pollCount = 0;
		pollProgress();
		if(interactiveProgress)
		{
			interactiveProgress->SetTitle(progressText.c_str());
			if(interactiveProgress->Progress((int)progressDone, (int)progressTotal) != 0)
				rendering = false;
		}
		copyInteractiveImage();
	}
	events.flags &= (uint8_t)~VM_Event_Manager::STEP_RUNNING;
}

void VM_Main_Session::end()
{
	if(!started)
		return;
	if(mode == MODE_EXPORT)
		openOutputFile();
	if(mode != MODE_INTERACTIVE)
		scene.enumRenderEnd();
	rendering = false;
	awaitingUpdate = false;
	updateTaken = false;
	freshCopy = FRESH_COPY_NONE;
	eventManager.stop();
	VM_Session::end();
	interactiveManager = nullptr;
	rendererParams = nullptr;
	viewport = nullptr;
	viewportIndex = -1;
	settingsValidity.SetEmpty();
	started = false;
}

void VM_Main_Session::openOutputFile()
{
	if(!rendererParams || rendererParams->GetInt(export_render) != 1 || lastOutputFile.empty())
		return;
	// Only a scene file is opened, and only with the plug-in directory's own program.
	if(!endsWith(lastOutputFile, ".vls"))
		return;
	VM_LogWindow::print("Running Veltra for scene: %s", lastOutputFile.c_str());
	VM_Plugin_Instance* p = VM_Plugin_Instance::instance();
	if(!p || p->getPluginDirectory().isNull())
		return;
	const std::string dir = p->getPluginDirectory().ToUTF8();
	std::string program = dir + "/veltra";
	if(!DoesFileExist(program.c_str(), false))
		program = dir + "/veltra_console";
	const std::vector<std::string> args{ program, lastOutputFile };
	if(recordProgramLaunch(program, args))
		return;
	try
	{
		startDetachedProcess(program, args, false, std::string());
	}
	catch(const Veltra::Exception&)
	{
		// The shell's open reports nothing either.
	}
}

} // namespace VeltraMax
