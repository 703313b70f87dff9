/*
 * Renders the active document live inside a dialog pane and keeps the picture in step with edits
 * made in the host. Starting exports one frame to a scene graph held in memory and hands it to an
 * SDK renderer; a repeating timer then drives poll, which reads messages, applies the sample limit
 * and brings tone-mapped pictures into the pane's bitmap. Host change events go to applyChanges,
 * which compares dirty counts and rewrites just the camera, materials or background in that same
 * graph. The dialog's controls set fields of the area, and those that need a new renderer restart
 * it while the exported graph is kept.
 */
#include "exporters/cveltra/source/command/realtimePreviewCommand.h"

#include "exporters/cveltra/fakehost/ContainerReads.h"
#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/RenderData.h"
#include "exporters/cveltra/fakehost/TagMessages.h"
#include "exporters/cveltra/source/HostHelpers.h"
#include "exporters/cveltra/source/InHostRenderState.h"
#include "exporters/cveltra/source/PluginStart.h"
#include "exporters/cveltra/source/VeltraSDK.h"
#include "exporters/cveltra/source/SceneExport/ExportCamera.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "exporters/cveltra/source/SceneExport/VeltraSceneExporter.h"
#include "exporters/cveltra/source/shader/CustomVeltraMaterial.h"
#include "exporters/cveltra/source/videopost/VeltraRenderSettings.h"
#include "sdk/FloatBuffer.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/UInt8Buffer.h"
#include "sdk_client/DataManager.h"
#include "sdk_client/RenderBuffer.h"
#include "sdk_client/Renderer.h"
#include "sdk_client/SDKMessages.h"
#include "sdk_client/ToneMapper.h"
#include "sdk_client/ToneMapperDLLAPI.h"

#include <algorithm>
#include <cmath>

using namespace RealtimePreviewGadget;

// Set when a render starts and cleared when it is stopped; a pause or a reached sample limit
// leaves it set.
bool previewActive = false;

namespace
{

constexpr int32_t POLL_INTERVAL_MS = 16;
constexpr int32_t FIRST_TONE_MAP_INTERVAL_MS = 250;
constexpr int32_t LONGEST_TONE_MAP_INTERVAL_MS = 3000;
constexpr int32_t RESIZE_SETTLE_MS = 1000;
// Shared by the area's init and the dialog's field, so both begin with the same limit.
constexpr int32_t DEFAULT_HALT_SPP = 64;

int32_t now() { return (int32_t)fakehost::timerMilliseconds(); }

// The active render data's size; 640 x 480 without one.
std::pair<int32_t, int32_t> renderSize(fakehost::Document* document)
{
	if(document)
		if(const fakehost::RenderData* render_data = document->getActiveRenderData())
			return { (int32_t)render_data->data.getInt(fakehost::RDATA_XRES, 640), (int32_t)render_data->data.getInt(fakehost::RDATA_YRES, 480) };
	return { 640, 480 };
}

// Falls back to 4:3 when the height is zero or negative, so the division is never by zero.
double renderAspect(fakehost::Document* document)
{
	const auto [w, h] = renderSize(document);
	return h > 0 ? (double)w / (double)h : 640.0 / 480.0;
}

} // namespace


// Leaves two of the machine's threads free: 8 available give 6.
int32_t defaultPreviewThreads()
{
	// A machine with two threads or fewer still renders on one.
	return std::max(1, fakehost::availableThreadCount() - 2);
}


RealtimePreviewArea::RealtimePreviewArea() : threadCount(defaultPreviewThreads()) {}

// The host may already have sent MSG_DESTROY, which stops the render too; a second stop finds no
// renderer and only clears what is already empty.
RealtimePreviewArea::~RealtimePreviewArea()
{
	stopRender(false);
}

bool RealtimePreviewArea::init()
{
	exporter.reset();
	exporterState.reset();
	toneMapPending = false;
	lastToneMapTick = 0;
	restartPending = false;
	restartRequestTick = 0;
	halted = false;
	awaitingUpdate = false;
	haltSamplesPerPixel = DEFAULT_HALT_SPP;
	threadCount = defaultPreviewThreads();
	bidirectional = metropolis = gpu = false;
	bitmap.init(getWidth(), getHeight());
	return true;
}

bool RealtimePreviewArea::getMinSize(int32_t& w, int32_t& h)
{
	w = 160;
	h = 120;
	return true;
}

void RealtimePreviewArea::sized(int32_t, int32_t)
{
	if(renderer.nonNull())
	{
		// Each resize moves the tick, so poll restarts only after the size has rested. With
		// resizes at 0, 400 and 900 ms, the restart comes at the first poll after 1900 ms.
		restartPending = true;
		restartRequestTick = now();
	}
}

bool RealtimePreviewArea::message(int32_t id, const fakehost::Container&)
{
	if(id == fakehost::MSG_DESTROY)
		stopRender(false);
	return true;
}

bool RealtimePreviewArea::coreMessage(int32_t id, const fakehost::Container&)
{
	if(id == fakehost::EVMSG_CHANGE)
		applyChanges();
	return true;
}

void RealtimePreviewArea::timer(const fakehost::Container&)
{
	poll();
}

bool RealtimePreviewArea::hasRenderer() const { return renderer.nonNull(); }

// Does not set halted: that flag marks a stop at the sample limit, and applyChanges resumes only
// such a stop, so an edit alone does not undo the user's pause.
void RealtimePreviewArea::pauseRender()
{
	if(renderer.nonNull())
		renderer->impl->pauseRendering();
}

void RealtimePreviewArea::resumeRender()
{
	if(renderer.nonNull())
		renderer->impl->resumeRendering();
	// If the limit is still reached, the next poll halts the render again, so callers that raise
	// the limit store the new value as well.
	halted = false;
}

// Builds a renderer around sceneRoot, exporting the document first only when no graph is held. The
// caller must have released any earlier renderer, and must test hasRenderer afterwards because a
// failed export leaves none.
void RealtimePreviewArea::startRender()
{
	previewActive = true;
	const std::string scene_path = quickRenderScenePath();
	fakehost::Document* document = fakehost::activeDocument();

	// What the render starts from counts as seen.
	if(document)
	{
		// checkDirty is called here for its side effect, storing the present count; the result is
		// ignored. Otherwise the first change event would merely record the count and the edit
		// that caused it would go unnoticed.
		if(fakehost::BaseObject* camera = findSceneCamera(document).camera)
			checkDirty(camera, fakehost::DIRTY_DATA, fakehost::dirtyCount(camera, fakehost::DIRTY_DATA));
		if(fakehost::VideoPost* effect = findRenderSettingsEffect(document))
			checkDirty(effect, fakehost::DIRTY_DATA, fakehost::dirtyCount(effect, fakehost::DIRTY_DATA));
		for(const auto& m : document->materials)
			checkDirty(m.get(), fakehost::DIRTY_DATA, fakehost::dirtyCount(m.get(), fakehost::DIRTY_DATA));
	}
	const auto [render_width, render_height] = renderSize(document);

	// restartRender leaves the graph in place, so a changed render option costs no new export; the
	// options are written into the kept graph below.
	if(sceneRoot.isNull())
	{
		if(!document)
			return;
		exporter = std::make_unique<VeltraSceneExporter>(fakehost::BUILDFLAGS_INTERNALRENDERER, false, nullptr);
		// Makes the exporter hold on to its frame state, which is moved into exporterState below.
		// The later camera, material and background updates need that state to write into the
		// exported graph.
		exporter->keepLastFrame = true;
		// First and last frame are the same: the preview shows the document's current time only.
		const int32_t frame = fakehost::frameOfTime(document->time, document->fps);
		// The image takes the pane's size while the aspect ratio comes from the render data, so
		// the two may differ; drawMsg marks the render's borders within the pane. Because the size
		// is fixed at export, a resize has to export again.
		sceneRoot = exporter->exportScene(document, frame, frame, (double)document->fps, false, false, 1, scene_path, "", getWidth(), getHeight(),
			true, false, nullptr, nullptr, render_height > 0 ? (double)render_width / (double)render_height : -1);
		exporterState = std::move(exporter->keptFrame);
		if(sceneRoot.isNull())
		{
			fakehost::printConsole("Realtime preview: the document could not be exported.");
			return;
		}
	}

	// Written at each start, for a fresh graph and a kept one alike; this is how the dialog's
	// thread count and switches reach the renderer.
	if(Veltra::SceneNodeRenderSettingsRef rs = sceneRoot->getRenderSettings().downcast<Veltra::SceneNodeRenderSettings>(); rs.nonNull())
	{
		rs->setBoolSetting("auto_choose_num_threads", false);
		rs->setIntSetting("num_threads", threadCount);
		rs->setIntSetting("super_sample_factor", 1);
		rs->setBoolSetting("bidirectional", bidirectional);
		rs->setBoolSetting("metropolis", metropolis);
		rs->setBoolSetting("gpu", gpu);
	}

	renderer = new Veltra::Renderer(sdkContext);
	renderBuffer = Veltra::createRenderBuffer(*sdkContext, sceneRoot);
	imageBuffer = new Veltra::UInt8Buffer();
	{
		// The buffer gets the pane's size here because copyImage refuses a picture whose size
		// differs from the bitmap's.
		Lock lock(imageBuffer->mutex);
		imageBuffer->image.resize((size_t)getWidth(), (size_t)getHeight(), 4);
	}
	bitmap.init(getWidth(), getHeight());
	toneMapper = new Veltra::ToneMapper(*sdkContext, renderBuffer, imageBuffer, Reference<Veltra::FloatBuffer>());
	dataManager = new Veltra::DataManager(*sdkContext);

	Veltra::Vector<Veltra::String> args;
	args.push_back(Veltra::String("Dummy_scene_path"));
	// The renderer is about to take in the whole graph, so change marks left by the export or the
	// settings above must not count as later edits.
	sceneRoot->clearChangedNodes();
	const int32_t result = renderer->impl->initialiseWithScene(sceneRoot, renderBuffer, args, dataManager, toneMapper);
	if(result != 0)
	{
		fakehost::printConsole("Renderer failed to initialise(), error code: " + std::to_string(result));
		return;
	}
	renderer->impl->startRendering();
	setTimer(POLL_INTERVAL_MS);
	halted = false;
	awaitingUpdate = false;
	toneMapInterval = FIRST_TONE_MAP_INTERVAL_MS;
	// A zero tick measures the interval from the host timer's zero instead of from a previous
	// picture, so the first tone map usually waits only for one sample per pixel.
	lastToneMapTick = 0;
}

// Drops the renderer and its buffers but not sceneRoot, exporter or exporterState, which a restart
// uses again.
void RealtimePreviewArea::releaseRender()
{
	// The renderer goes first: its end stops the render threads that use the other objects.
	if(renderer.nonNull())
		renderer->impl->stopRendering();
	renderer = Reference<Veltra::Renderer>();
	toneMapper = Reference<Veltra::ToneMapper>();
	renderBuffer = Reference<Veltra::RenderBuffer>();
	imageBuffer = Reference<Veltra::UInt8Buffer>();
	dataManager = Reference<Veltra::DataManager>();
	// The tone mapper that would have answered is gone; a flag left set would keep poll from
	// asking the next one.
	toneMapPending = false;
}

// Ends the render and the timer. With keep_scene the exported graph survives, and a later
// startRender would reuse it instead of exporting the document as it then is.
void RealtimePreviewArea::stopRender(bool keep_scene)
{
	previewActive = false;
	if(renderer.nonNull())
		releaseRender();
	if(!keep_scene)
	{
		sceneRoot = Reference<Veltra::SceneNodeRoot>();
		exporterState.reset();
		exporter.reset();
	}
	setTimer(0);
	// Keys are raw addresses. Keeping them would let a new object at a reused address be compared
	// with the count of a deleted one.
	changeMap.clear();
}

// Replaces the renderer on the same graph so that changed options take effect. Without a running
// render it does nothing, and the options wait for the next start.
void RealtimePreviewArea::restartRender()
{
	if(renderer.isNull())
		return;
	previewActive = false;
	releaseRender();
	setTimer(0);
	changeMap.clear();
	startRender();
}

void RealtimePreviewArea::poll()
{
	if(renderer.isNull())
		return;
	// Messages come first so that an update reported done clears awaitingUpdate before the sample
	// limit is tested in this same tick.
	drainMessages();
	if(restartPending && now() - restartRequestTick > RESIZE_SETTLE_MS)
	{
		restartPending = false;
		// The graph is dropped too, since its image size was set from the old pane.
		stopRender(false);
		startRender();
		// A failed export leaves no renderer, and the lines below dereference it.
		if(renderer.isNull())
			return;
	}
	const double spp = renderer->impl->getSamplesPerPixel();
	// A limit of -1 means none. While an edit is awaited the sample count may still belong to the
	// old picture: after halting at 64, the resumed render would be paused again before it had
	// taken the edit in.
	if(!awaitingUpdate && haltSamplesPerPixel != -1 && spp >= haltSamplesPerPixel)
	{
		halted = true;
		renderer->impl->pauseRendering();
	}
	// One request at a time, and none before every pixel has a sample on average.
	if(!toneMapPending && now() - lastToneMapTick > toneMapInterval && spp >= 1)
	{
		requestToneMap();
		toneMapPending = true;
		// Pictures come less often as the image settles: 250, 375, 562, 843, 1264, 1896 and 2844
		// ms, then 3000 ms from there on.
		toneMapInterval = std::min((int32_t)std::floor(toneMapInterval * 1.5), LONGEST_TONE_MAP_INTERVAL_MS);
	}
	// Tone mapping runs asynchronously, so its result is collected on a later tick. Reading the
	// flag also clears it, so one picture is copied once.
	if(toneMapper.nonNull() && sceneRoot.nonNull() && toneMapper->api->getAndClearImageUpdated())
	{
		copyImage();
		lastToneMapTick = now();
		toneMapPending = false;
	}
}

void RealtimePreviewArea::drainMessages()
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
		// Reports for earlier edits are passed over: when change 9 is awaited, a report for 7
		// leaves the flag set.
		case Veltra::MessageType_UpdateDone:
			// Applied or failed, the renderer is done with the edits up to its change count.
			if(awaitingUpdate && static_cast<Veltra::UpdateDoneMessageInterface&>(m).getChangeCounter() >= awaitedChange)
				awaitingUpdate = false;
			break;
		case Veltra::MessageType_RealtimeError:
		case Veltra::MessageType_Error:
			fakehost::printConsole("ERROR: " + static_cast<Veltra::TextMessageInterface&>(m).getMessage().str());
			break;
		case Veltra::MessageType_Log: fakehost::printConsole("LOG: " + static_cast<Veltra::TextMessageInterface&>(m).getMessage().str()); break;
		default: break;
		}
	}
}

void RealtimePreviewArea::requestToneMap()
{
	// applyChanges clears toneMapPending while a tone map may still be running, so the idle test
	// is what prevents a second one from being started over it.
	if(renderer.isNull() || toneMapper.isNull() || sceneRoot.isNull() || !toneMapper->api->isIdle())
		return;
	toneMapper->update(sceneRoot->getTonemapping(), sceneRoot->getRenderSettings().downcast<Veltra::SceneNodeRenderSettings>(), sceneRoot->getCamera());
	toneMapper->api->updateAsync();
}

void RealtimePreviewArea::copyImage()
{
	if(imageBuffer.isNull() || renderer.isNull() || renderer->impl->getSamplesPerPixel() < 1)
		return;
	{
		// The tone mapper writes this image from its own work, so the lock is held through the
		// copy.
		Lock lock(imageBuffer->mutex);
		const Bitmap& picture = imageBuffer->image;
		// A picture of another size can turn up between a resize of the bitmap and the matching
		// restart; it is skipped, and the bitmap keeps its last contents.
		if((int32_t)picture.getWidth() != bitmap.width || (int32_t)picture.getHeight() != bitmap.height || picture.getData() == nullptr)
			return;
		for(int32_t y = 0; y < bitmap.height; ++y)
			for(int32_t x = 0; x < bitmap.width; ++x)
			{
				const uint8_t* p = picture.getPixel((size_t)x, (size_t)y);
				bitmap.setPixel(x, y, p[0], p[1], p[2]);
			}
	}
	redraw();
}

void RealtimePreviewArea::drawMsg(int32_t, int32_t, int32_t, int32_t)
{
	const int32_t w = getWidth(), h = getHeight();
	const double a = renderAspect(fakehost::activeDocument());
	offScreenOn();
	drawBitmap(bitmap, 0, 0, w, h, 0, 0, bitmap.width, bitmap.height, fakehost::BMP_NORMAL);
	drawSetPen(fakehost::Vector{ 0.2, 0.2, 0.2 });
	// The lines frame the part of the pane that the final render will show. A square render in a
	// 640 x 480 pane gives o = (640 - 480) / 2 = 80, with upright lines at 80 and 560; a 16:9 one
	// takes the other branch and gets level lines at 60 and 420.
	if(h > 0 && a <= (double)w / (double)h)
	{
		const int32_t o = (w - (int32_t)(h * a)) / 2;
		drawLine(o, 0, o, h);
		drawLine(w - o, 0, w - o, h);
	}
	else if(a > 0)
	{
		const int32_t o = (h - (int32_t)(w / a)) / 2;
		drawLine(0, o, w, o);
		drawLine(0, h - o, w, h - o);
	}
}


// True when the count differs from the one stored for this object and flag set, and stores the new
// count, so each change is reported once. An object seen for the first time is only recorded and
// gives false.
bool RealtimePreviewArea::checkDirty(const void* object, int32_t flags, int32_t count)
{
	const auto key = std::make_pair(object, flags);
	const auto it = changeMap.find(key);
	if(it == changeMap.end())
	{
		changeMap.emplace(key, count);
		return false;
	}
	if(it->second == count)
		return false;
	it->second = count;
	return true;
}

void RealtimePreviewArea::applyChanges()
{
	fakehost::Document* document = fakehost::activeDocument();
	if(renderer.isNull() || sceneRoot.isNull() || !document)
		return;
	// Compared with the counter after the updates to learn whether a graph node was really marked
	// changed.
	uint64_t changes_before = 0;
	{
		// No SDK user is in the middle of reading the graph once this lock was had.
		Lock lock(sceneRoot->mutex);
		changes_before = sceneRoot->change_counter;
	}
	// All three run before the test, so one change event brings every part up to date.
	const bool camera = updateCamera(*document);
	const bool materials = updateMaterials(*document);
	const bool environment = updateEnvironment(*document);
	if(!camera && !materials && !environment)
		return;
	{
		// Nodes marked changed reach the render's samples only once it reports the update done.
		Lock lock(sceneRoot->mutex);
		// With the counter unmoved there is no change to wait for, and setting the flag could hold
		// off the sample limit with nothing to clear it.
		if(sceneRoot->change_counter != changes_before)
		{
			awaitedChange = sceneRoot->change_counter;
			awaitingUpdate = true;
		}
	}
	renderer->updateScene();
	++sceneUpdates;
	// A render resting at its limit must run again to show the edit.
	if(halted)
	{
		halted = false;
		renderer->impl->resumeRendering();
	}
	// Back to the short interval so the edited scene appears quickly, then slows down again as at
	// the start.
	toneMapInterval = FIRST_TONE_MAP_INTERVAL_MS;
	lastToneMapTick = 0;
	toneMapPending = false;
}

bool RealtimePreviewArea::updateCamera(fakehost::Document& document)
{
	const SceneCamera scene_camera = findSceneCamera(&document);
	if(!scene_camera.camera || !exporterState ||
		!checkDirty(scene_camera.camera, fakehost::DIRTY_DATA, fakehost::dirtyCount(scene_camera.camera, fakehost::DIRTY_DATA)))
		return false;
	Veltra::SceneNodeCameraRef camera = sceneRoot->getCamera();
	Veltra::SceneNodeRenderSettingsRef rs = sceneRoot->getRenderSettings().downcast<Veltra::SceneNodeRenderSettings>();
	if(camera.nonNull())
	{
		// The null settings reference keeps this call from being given the graph's render
		// settings; the white point is written separately below.
		exportCamera(*camera, Reference<Veltra::SceneNodeRenderSettings>(), *exporterState);
		// The keyframes of the earlier export would otherwise stay beside the camera's new
		// position.
		camera->keyframes.clear();
		addCameraKeyframe(scene_camera.camera->globalMatrix, *exporterState);
		camera->setDirtyFlags(1);
	}
	if(scene_camera.tag && rs.nonNull())
	{
		const int32_t selector = (int32_t)scene_camera.tag->getInt(CameraTagParam::WHITE_BALANCE, 1905);
		// Only the custom choice reads the tag's own coordinates; any other selector is looked up
		// as a preset.
		std::pair<double, double> white_point = selector == CameraTagChoice::WHITE_BALANCE_CUSTOM
			? std::make_pair(scene_camera.tag->getReal(CameraTagParam::WHITE_POINT_X, 0.333), scene_camera.tag->getReal(CameraTagParam::WHITE_POINT_Y, 0.333))
			: getWhitePointChromaticity(selector);
		rs->setWhitePoint(white_point.first, white_point.second);
		rs->setDirtyFlags(1);
	}
	if(Veltra::SceneNodeTonemappingRef tm = sceneRoot->getTonemapping(); tm.nonNull())
	{
		exportToneMapping(*tm, &document);
		tm->setDirtyFlags(1);
	}
	return true;
}

bool RealtimePreviewArea::updateMaterials(fakehost::Document& document)
{
	bool converted = false;
	for(const auto& m : document.materials)
	{
		// The dirty test stands first so that the count is recorded for materials of other types
		// as well, though only the plug-in's own are converted.
		if(!checkDirty(m.get(), fakehost::DIRTY_DATA, fakehost::dirtyCount(m.get(), fakehost::DIRTY_DATA)) || m->type != VELTRA_MATERIAL_ID)
			continue;
		if(CustomVeltraMaterial* material = dynamic_cast<CustomVeltraMaterial*>(m->object.get()))
		{
			material->reconvertMaterial(exporterState.get(), m.get());
			converted = true;
		}
	}
	return converted;
}

bool RealtimePreviewArea::updateEnvironment(fakehost::Document& document)
{
	fakehost::VideoPost* effect = findRenderSettingsEffect(&document);
	if(!effect || !exporter || !exporterState)
		return false;
	const fakehost::Container& q = effect->data;
	const int64_t mode = q.getInt(RS_BACKGROUND, 0);
	bool changed = false;
	// The |= form evaluates its right side even when changed is already true. A short-circuiting
	// test would leave later counts stale and cause another background export at the next event.
	if(mode == RS_BACKGROUND_SUN_SKY || mode == RS_BACKGROUND_BOTH)
		if(const fakehost::BaseObject* sun = fakehost::getLinkedObject(q, RS_SUN_OBJECT, &document))
			changed |= checkDirty(sun, fakehost::DIRTY_CACHE, fakehost::dirtyCount(sun, fakehost::DIRTY_CACHE));
	if(mode == RS_BACKGROUND_MATERIAL || mode == RS_BACKGROUND_BOTH)
		if(const fakehost::Material* material = fakehost::getLinkedMaterial(q, RS_BACKGROUND_MATERIAL_LINK, &document))
		{
			changed |= checkDirty(material, fakehost::DIRTY_DATA, fakehost::dirtyCount(material, fakehost::DIRTY_DATA));
			changed |= checkDirty(material, fakehost::DIRTY_CACHE, fakehost::dirtyCount(material, fakehost::DIRTY_CACHE));
		}
	changed |= checkDirty(effect, fakehost::DIRTY_DATA, fakehost::dirtyCount(effect, fakehost::DIRTY_DATA));
	if(!changed)
		return false;
	if(Veltra::SceneNodeBackgroundSettingsRef background = sceneRoot->getBackgroundSettings(); background.nonNull())
	{
		exporter->exportBackground(*background, *exporterState);
		background->setDirtyFlags(1);
	}
	return true;
}


bool RealtimePreviewDialog::createLayout()
{
	if(!loadDialogResource(REALTIME_PREVIEW_DIALOG_RESOURCE) || !fakehost::attachUserArea(*this, AREA, area, true))
		return false;
	const std::string res = fakehost::pluginDirectory() + "/res/";
	setButtonImage(START, res + "resume.tif");
	setButtonImage(PAUSE, res + "pause.tif");
	setButtonImage(STOP, res + "stop.tif");
	return true;
}

bool RealtimePreviewDialog::initValues()
{
	setInt32(HALT_SPP, DEFAULT_HALT_SPP, -1, 1000000, 10);
	const int32_t old_halt = area.haltSamplesPerPixel;
	area.haltSamplesPerPixel = DEFAULT_HALT_SPP;
	// A render halted below the default limit has room to go on, and the new limit is already
	// stored when it resumes.
	if(area.hasRenderer() && area.halted && old_halt < DEFAULT_HALT_SPP)
		area.resumeRender();
	const int32_t threads = defaultPreviewThreads();
	setInt32(THREADS, threads, 1, std::max(fakehost::availableThreadCount(), 1), 1);
	area.threadCount = threads;
	for(int32_t id : { BIDIRECTIONAL, METROPOLIS, GPU })
	{
		setBool(id, false);
		bool* value = id == BIDIRECTIONAL ? &area.bidirectional : id == METROPOLIS ? &area.metropolis : &area.gpu;
		// Only a switch that was on needs a new renderer.
		if(*value)
		{
			*value = false;
			area.restartRender();
		}
	}
	enable(BIDIRECTIONAL, true);
	enable(METROPOLIS, true);
	enable(START, true);
	enable(PAUSE, false);
	enable(STOP, false);
	return true;
}

bool RealtimePreviewDialog::command(int32_t id, const fakehost::Container&)
{
	switch(id)
	{
	case START:
		// The same button starts and resumes: a paused render still has its renderer and keeps its
		// samples.
		if(area.hasRenderer())
			area.resumeRender();
		else
			area.startRender();
		enable(PAUSE, true);
		enable(STOP, true);
		enable(START, false);
		// The thread count is read only when a renderer is started, so the field stays locked
		// until the render is stopped.
		enable(THREADS, false);
		break;
	case PAUSE:
		area.pauseRender();
		enable(START, true);
		enable(STOP, true);
		enable(PAUSE, false);
		break;
	case STOP:
		if(area.hasRenderer())
			area.stopRender(false);
		enable(START, true);
		enable(THREADS, true);
		enable(PAUSE, false);
		enable(STOP, false);
		break;
	case HALT_SPP:
	{
		int32_t value = DEFAULT_HALT_SPP;
		if(!getInt32(HALT_SPP, value))
			value = DEFAULT_HALT_SPP;
		// Compared with the old limit before it is replaced. Halted at 64, entering 128 or -1
		// resumes the render, while 32 leaves it paused.
		if((value > area.haltSamplesPerPixel || value == -1) && area.halted)
			area.resumeRender();
		area.haltSamplesPerPixel = value;
		break;
	}
	case THREADS:
		getInt32(THREADS, area.threadCount);
		break;
	case BIDIRECTIONAL:
	case METROPOLIS:
	case GPU:
	{
		bool value = false;
		getBool(id, value);
		(id == BIDIRECTIONAL ? area.bidirectional : id == METROPOLIS ? area.metropolis : area.gpu) = value;
		area.restartRender();
		if(id == GPU)
		{
			// The two switches are only greyed out; their values stay in the area and apply again
			// once the GPU is switched off.
			enable(BIDIRECTIONAL, !area.gpu);
			enable(METROPOLIS, !area.gpu);
		}
		break;
	}
	default: break;
	}
	return true;
}


bool RealtimePreviewCommand::execute(fakehost::Document&)
{
	return dialog.open(REALTIME_PREVIEW_COMMAND_ID, fakehost::DIALOG_DEFAULT_POSITION, fakehost::DIALOG_DEFAULT_POSITION, 640, 480);
}

bool RealtimePreviewCommand::restoreLayout()
{
	return dialog.restore(REALTIME_PREVIEW_COMMAND_ID);
}

fakehost::CommandData* realtimePreviewCommand(int32_t id)
{
	// One command, and with it one dialog and preview, lives until the program ends; callers
	// receive a pointer they do not own.
	static RealtimePreviewCommand command;
	return id == REALTIME_PREVIEW_COMMAND_ID ? &command : nullptr;
}
