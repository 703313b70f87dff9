/*
 * Carries one render from host parameters to a running SDK renderer and back to an idle session.
 * Size and halt limits are stored first, the begun scene then receives them as render settings,
 * and the image buffers are built from that scene and size. The renderer comes after the buffers,
 * because it is handed the render buffer and tone mapper held by the session. Failures caught from
 * the SDK become host log entries and a false result, and ending the session drops the render's
 * objects so another can begin.
 */
#include "exporters/max/source/sessions/VM_Session.h"

#include "exporters/max/fakehost/Core.h"
#include "sdk_client/RenderBuffer.h"

#include "sdk/VeltraException.h"

#include <new>

namespace VeltraMax
{

using namespace MaxSDK;

namespace
{

constexpr const MCHAR* SCENE_ERROR_TITLE = "VeltraMax Scene Error";
// The in-process render has no scene file: this stands in its place.
constexpr const char* DUMMY_SCENE_PATH = "Dummy_scene_path";

// The text travels as an argument to a fixed "%s", so a percent sign inside an SDK message is
// printed and not read as a format.
void sceneError(const std::string& text, bool show_dialog)
{
	GetCOREInterface()->Log()->LogEntry(SYSLOG_ERROR, show_dialog, SCENE_ERROR_TITLE, "%s", text.c_str());
}

} // namespace

VM_Session::VM_Session()
:	haltTime(0.0),
	haltSamplesPerPixel(0.0),
	width(0),
	height(0),
	preview(false),
	outputBitmap(nullptr),
	sceneRoot(nullptr),
	viewNode(false)
{
	// An empty interval contains no time, so no settings count as valid yet.
	settingsValidity.SetEmpty();
}

VM_Session::~VM_Session()
{
	// The scene first, then the SDK objects, the renderer last.
	scene.end();
	scene.clear();
	// end() leaves the data manager in place, so it is let go here.
	dataManager = Reference<Veltra::DataManager>();
	floatBuffer = Reference<Veltra::FloatBuffer>();
	renderBuffer = Veltra::RenderBufferRef();
	toneMapper = Reference<Veltra::ToneMapper>();
	renderer = Reference<Veltra::Renderer>();
}

bool VM_Session::setRenderParams(const RendParams& params)
{
	width = params.GetWidth();
	height = params.GetHeight();
	preview = params.Execute(RENDER_PARAMS_PREVIEW_QUERY) != 0;
	return preview;
}

void VM_Session::setFrameParams(const FrameRendParams& params)
{
	scene.background.colour = Color(params.background.r, params.background.g, params.background.b);
}

// Copies the members as they stand, so size and halt limits must be set before the call; a derived
// session sets its limits and then calls this. Without a render settings node nothing is written,
// the camera's parameters included.
void VM_Session::applySettings(IParamBlock2* pb)
{
	Veltra::SceneNodeRenderSettingsRef settings = scene.getRenderSettings();
	if(settings.isNull())
		return;
	settings->setDoubleSetting("image_save_period", 999999.0);
	settings->setIntSetting("width", width);
	settings->setIntSetting("height", height);
	settings->setDoubleSetting("halt_samples_per_pixel", haltSamplesPerPixel);
	settings->setDoubleSetting("halt_time", haltTime);
	// The camera's exposure, lens shift, autofocus and aperture are renderer parameters.
	if(pb)
		scene.camera.loadRenderSettings(pb, scene);
}

void VM_Session::end()
{
	// The render threads must have ended before the buffers they write to are released. The null
	// check lets end() run twice or without a render.
	if(!renderer.isNull())
		renderer->impl->shutdown();
	toneMapper = Reference<Veltra::ToneMapper>();
	renderBuffer = Veltra::RenderBufferRef();
	floatBuffer = Reference<Veltra::FloatBuffer>();
	renderer = Reference<Veltra::Renderer>();
	scene.end();
	outputBitmap = nullptr;
	sceneRoot = nullptr;
}

void VM_Session::setSceneRoot(INode* root)
{
	sceneRoot = root;
	scene.begin();
}

bool VM_Session::createRenderer(bool show_dialog)
{
	Reference<Veltra::SceneNodeRoot> root = scene.getRootNode();
	Reference<Veltra::VeltraContext> context = scene.getContext();
	if(root.isNull() || context.isNull())
		return false;
	Veltra::Vector<Veltra::String> args;
	args.push_back(Veltra::String(DUMMY_SCENE_PATH));
	try
	{
		root->resolvePaths(Veltra::String(DUMMY_SCENE_PATH));
	}
	catch(Veltra::VeltraException& e)
	{
		sceneError(e.what(), show_dialog);
		return false;
	}
	catch(...)
	{
		sceneError("Unknown error in scene finalise method.", show_dialog);
		return false;
	}
	renderer = new Veltra::Renderer(context);
	dataManager = new Veltra::DataManager(*context);
	// Changes recorded while the graph was built are dropped, since the new renderer is given the
	// whole graph.
	root->clearChangedNodes();
	return renderer->impl->initialiseWithScene(root, renderBuffer, args, dataManager, toneMapper) == 0;
}

void VM_Session::releaseImageBuffers()
{
	toneMapper = Reference<Veltra::ToneMapper>();
	renderBuffer = Veltra::RenderBufferRef();
	floatBuffer = Reference<Veltra::FloatBuffer>();
}

bool VM_Session::createImageBuffers(bool show_dialog)
{
	Reference<Veltra::VeltraContext> context = scene.getContext();
	if(context.isNull())
		return false;
	// A buffer the SDK refuses (most often for lack of memory) fails the frame with the SDK's
	// message; nothing of it may reach the host.
	try
	{
		renderBuffer = Veltra::createRenderBuffer(*context, scene.getRootNode());
		floatBuffer = new Veltra::FloatBuffer();
		floatBuffer->width = (uint64_t)width;
		floatBuffer->height = (uint64_t)height;
		// Four floats per pixel: 64 x 48 gives 12288. Widening before multiplying keeps large
		// images from overflowing 32-bit arithmetic.
		floatBuffer->pixels.resize((size_t)width * (size_t)height * 4);
		toneMapper = new Veltra::ToneMapper(*context, renderBuffer, Reference<Veltra::UInt8Buffer>(), floatBuffer);
	}
	catch(const Veltra::Exception& e)
	{
		// A throw midway can leave a new render buffer beside the previous tone mapper, so all
		// three go together.
		releaseImageBuffers();
		sceneError(e.what(), show_dialog);
		return false;
	}
	catch(const std::bad_alloc&)
	{
		releaseImageBuffers();
		sceneError("Error while allocating image buffer: memory allocation failure.", show_dialog);
		return false;
	}
	return updateToneMapper(show_dialog);
}

bool VM_Session::updateToneMapper(bool show_dialog)
{
	// The nodes as the graph holds them now: one taken out of the graph is not used.
	Reference<Veltra::SceneNodeRoot> root = scene.getRootNode();
	Veltra::SceneNodeTonemappingRef tonemapping = root.isNull() ? Veltra::SceneNodeTonemappingRef() : root->getTonemapping();
	Veltra::SceneNodeRenderSettingsRef settings = root.isNull() ? Veltra::SceneNodeRenderSettingsRef() : root->getRenderSettings().downcast<Veltra::SceneNodeRenderSettings>();
	Veltra::SceneNodeCameraRef camera = root.isNull() ? Veltra::SceneNodeCameraRef() : root->getCamera();
	// Null before createImageBuffers() and after end().
	if(toneMapper.isNull())
	{
		sceneError("Failed to update tonemapper.", show_dialog);
		return false;
	}
	if(toneMapper->update(tonemapping, settings, camera) != 0)
	{
		// The renderer's reason names the setting and its range.
		const std::string reason = toneMapper->getErrorString().str();
		sceneError(reason.empty() ? std::string("Failed to update tonemapper.") : "Failed to update tonemapper: " + reason, show_dialog);
		return false;
	}
	return true;
}

} // namespace VeltraMax
