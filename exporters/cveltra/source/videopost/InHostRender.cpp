// The render-settings video post's render in the host: the inner stage exports the document into
// a scene graph, the end of the render stage renders that scene in this process through the SDK
// library, with progress in the host's status line, and copies the tone-mapped picture into the
// host's RGBA output buffer.

#include "exporters/cveltra/source/videopost/VeltraRenderSettings.h"

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/source/HostStrings.h"
#include "exporters/cveltra/source/InHostRenderState.h"
#include "exporters/cveltra/source/MessageData.h"
#include "exporters/cveltra/source/RendererLauncher.h"
#include "exporters/cveltra/source/VeltraSDK.h"
#include "exporters/cveltra/source/SceneExport/ExportRenderQueue.h"
#include "exporters/cveltra/source/SceneExport/VeltraSceneExporter.h"
#include "sdk/FloatBuffer.h"
#include "sdk_client/RendererWarnings.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/UInt8Buffer.h"
#include "sdk/VeltraException.h"
#include "sdk_client/DataManager.h"
#include "sdk_client/ImageSaver.h"
#include "sdk_client/RenderBuffer.h"
#include "sdk_client/Renderer.h"
#include "sdk_client/SDKMessages.h"
#include "sdk_client/ToneMapper.h"
#include "sdk_client/ToneMapperDLLAPI.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

using fakehost::VideoPostCall;

namespace
{

constexpr int32_t RESULT_DONE = 0;
// A failure with no message box from the call that returns it: a missing output size, a missing
// RGBA buffer, a null scene, or a render stage that follows a failed export.
constexpr int32_t RESULT_FAILED = 1;
// Returned after the reason has been posted as a message box.
constexpr int32_t RESULT_ERROR_SHOWN = 2;
// Given only when the stop request comes before the render stage has begun its work. A stop inside
// the render loop still ends with a final picture and RESULT_DONE, or with RESULT_FAILED for a
// preview that has too few samples.
constexpr int32_t RESULT_STOPPED = 6;

std::string number(double x, int32_t fraction_digits) { return toStdString(formatReal(x, -1, fraction_digits, false, '0')); }

void setStatus(VideoPostCall& call, const std::string& text)
{
	if(call.context)
		call.context->setStatusText(text);
}

void setProgress(VideoPostCall& call, double fraction)
{
	if(call.context)
		call.context->setProgress(fraction);
}

// Without a context there is nobody to ask, so the render then ends by its halt settings or an
// error.
bool stopRequested(VideoPostCall& call) { return call.context && call.context->stopRequested(); }

// Takes the shared state's mutex for the one read; the render loop calls it outside its own locked
// block.
bool pausedNow()
{
	Lock lock(inHostRenderState.mutex);
	return inHostRenderState.paused;
}

} // namespace

std::string quickRenderScenePath()
{
	std::string dir;
	try
	{
		dir = getPluginWorkFolder();
	}
	catch(...)
	{
		// No application-data folder: the path only names the scene in the renderer's arguments
		// and the images' metadata, no file is written there.
	}
	// An empty folder gives the relative path "quickrender/quickrender.vls" instead of one that
	// starts at the root directory.
	return (dir.empty() ? std::string() : dir + "/") + "quickrender/quickrender.vls";
}

namespace
{

// The seed of a render: the host timer times the host generator's first value seeded with it.
int32_t renderSeed()
{
	// Read once, so that the generator's seed and the factor below are the same time value.
	const uint32_t t = fakehost::timerMilliseconds();
	return (int32_t)std::floor(fakehost::firstRandomValue(t) * (double)t);
}

} // namespace


// Picks the unit from the unrounded value, so 999999 stays "999.999k" and only 1e6 becomes
// "1.000M". G is the largest unit: 3.25e12 gives "3250.000G".
std::string formatSamplesPerSecond(double x)
{
	// The limits are tested from the largest down; in the other order 1e9 would already be taken
	// by the k branch.
	if(x >= 1e9)
		return number(x * 1e-9, 3) + "G";
	if(x >= 1e6)
		return number(x * 1e-6, 3) + "M";
	if(x >= 1000)
		return number(x * 0.001, 3) + "k";
	return number(x, 1);
}


VeltraRenderSettings::VeltraRenderSettings() = default;
VeltraRenderSettings::~VeltraRenderSettings() = default;


// The wrapper around executeStage that turns every exception into RESULT_ERROR_SHOWN. The catch
// clauses only collect the text; the reporting comes after them, where it has its own handlers,
// because the box and the console can throw too.
int32_t VeltraRenderSettings::execute(fakehost::VideoPost& node, VideoPostCall* call)
{
	// The host's render thread calls here: an exception would end the host. The frame fails
	// with what went wrong instead.
	std::string error;
	try
	{
		return executeStage(node, call);
	}
	catch(const Veltra::Exception& e)
	{
		error = e.what();
	}
	catch(const std::bad_alloc&)
	{
		error = "There is not enough memory for the render.";
	}
	catch(const std::exception& e)
	{
		error = e.what();
	}
	catch(...)
	{
		error = "An unknown error ended the render.";
	}
	// Makes the render stage of this frame return RESULT_FAILED at once if the export stage was
	// the one that threw. The next export resets it.
	failed = true;
	sceneRoot = Reference<Veltra::SceneNodeRoot>();
	// Each on its own: a host whose console fails still shows the box.
	try
	{
		postMessageBox("The render failed: " + error);
	}
	catch(...)
	{
	}
	try
	{
		fakehost::printConsole("Error: The render failed: " + error);
	}
	catch(...)
	{
	}
	return RESULT_ERROR_SHOWN;
}


// The host nests its stages: sequence, frame, render, inner, each opened and later closed. The
// exporter lives for the sequence and the scene for one frame. The export runs when the inner
// stage opens and the render when the surrounding render stage closes, so the scene is there by
// then.
int32_t VeltraRenderSettings::executeStage(fakehost::VideoPost& node, VideoPostCall* call)
{
	if(!call)
	{
		fakehost::printConsole("*vps is null.");
		return RESULT_DONE;
	}
	if(call->context)
		fakehost::notifyRenderContext(*call->context);
	// Without a working SDK library each stage reports success and does nothing, so the host's
	// render goes on without this video post.
	if(sdkContext.isNull() || !sdkContext->isInitialised())
		return RESULT_DONE;

	switch(call->kind)
	{
	case fakehost::VP_FRAME_SEQUENCE:
		if(call->open)
		{
			// Kept as members because the later stages of the sequence depend on them: the image
			// frame, the settings overrides, the renderer's arguments and the tone-mapping
			// schedule.
			previewOrInteractive = (call->renderFlags & (fakehost::RENDERFLAG_INTERACTIVE_REGION | fakehost::RENDERFLAG_PREVIEW)) != 0;
			interactiveRegion = (call->renderFlags & fakehost::RENDERFLAG_INTERACTIVE_REGION) != 0;
			pictureViewer = (call->renderFlags & fakehost::RENDERFLAG_PICTURE_VIEWER) != 0;
			exporter = std::make_unique<VeltraSceneExporter>(pictureViewer ? fakehost::BUILDFLAGS_EXTERNALRENDERER : fakehost::BUILDFLAGS_INTERNALRENDERER,
				(call->renderFlags & fakehost::RENDERFLAG_PREVIEW) == 0, nullptr);
		}
		else
			exporter.reset();
		return RESULT_DONE;
	case fakehost::VP_FRAME:
		// Drops the video post's hold on the scene, so that an animation does not carry one
		// frame's scene into the next.
		if(!call->open)
			sceneRoot = Reference<Veltra::SceneNodeRoot>();
		return RESULT_DONE;
	case fakehost::VP_INNER:
		return call->open ? exportDocument(*call) : RESULT_DONE;
	case fakehost::VP_RENDER:
		// Rendering waits for the close call: at the open call the inner stage has not exported
		// this frame yet.
		return call->open ? RESULT_DONE : render(node, *call);
	default:
		return RESULT_DONE;
	}
}


// Turns the host's region, given as four border widths of the output, into a rectangle in image
// pixels with exclusive right and bottom edges. No output, no render data or a region switched off
// gives an empty list, which callers take as the whole image.
std::vector<Veltra::RenderRegion> VeltraRenderSettings::getRenderRegions(const fakehost::RenderOutput* output, int32_t output_width,
	int32_t output_height, int32_t image_left, int32_t image_top, int32_t image_width, int32_t image_height)
{
	std::vector<Veltra::RenderRegion> regions;
	if(!output || !output->renderData || !output->renderData->getBool(fakehost::RDATA_RENDERREGION))
		return regions;
	const fakehost::Container& b = *output->renderData;
	const int32_t l = (int32_t)b.getInt(fakehost::RDATA_RENDERREGION_LEFT);
	const int32_t t = (int32_t)b.getInt(fakehost::RDATA_RENDERREGION_TOP);
	const int32_t rb = (int32_t)b.getInt(fakehost::RDATA_RENDERREGION_RIGHT);
	const int32_t bb = (int32_t)b.getInt(fakehost::RDATA_RENDERREGION_BOTTOM);
	Veltra::RenderRegion r;
	r.x1 = std::max(l - image_left, 0);
	// The right border is a distance from the output's right edge. With output and image both 100
	// wide, left 10 and right 20, x1 is 10 and x2 is 10 + 100 - 20 - 10 = 80.
	r.x2 = std::min(r.x1 + output_width - rb - l, image_width);
	r.y1 = std::max(t - image_top, 0);
	r.y2 = std::min(r.y1 + output_height - bb - t, image_height);
	regions.push_back(r);
	return regions;
}


// Exports the current frame into sceneRoot and adapts its render settings. It also records the
// output and image rectangles that copyImageToHost needs later, so it has to run before render for
// each frame.
int32_t VeltraRenderSettings::exportDocument(VideoPostCall& call)
{
	// Cleared per frame: one failed frame of an animation must not fail the ones after it.
	failed = false;
	int32_t w = 0, h = 0;
	if(!call.context || !call.context->getOutputSize(w, h) || !call.document || !exporter)
	{
		failed = true;
		return RESULT_FAILED;
	}
	fakehost::Document& document = *call.document;
	outputWidth = imageWidth = w;
	outputHeight = imageHeight = h;
	imageLeft = imageTop = 0;
	// An editor render fills only the view's frame inside the output. A frame with left 4, top 3,
	// right 14 and bottom 9 gives a 10 x 6 image at (4, 3). Picture-viewer renders keep the whole
	// output.
	if(!pictureViewer)
	{
		fakehost::ViewFrame frame;
		if(fakehost::getEditorViewFrame(document, frame))
		{
			imageWidth = frame.right - frame.left;
			imageHeight = frame.bottom - frame.top;
			imageLeft = frame.left;
			imageTop = frame.top;
		}
	}
	const std::vector<Veltra::RenderRegion> regions =
		getRenderRegions(call.output, outputWidth, outputHeight, imageLeft, imageTop, imageWidth, imageHeight);
	setStatus(call, "");
	setStatus(call, "Exporting scene...");

	int32_t first = 0, last = 0, rate = 0;
	getRenderFrameRange(document, first, last, rate);
	const fakehost::Container* q = getRenderSettingsContainer(&document);
	const bool motion_blur = pictureViewer && q && q->getBool(RS_MOTION_BLUR);
	// At least 1, because the frame rate is multiplied by it below: a setting of 0 would give a
	// rate of 0.
	const int32_t sub_frames = motion_blur ? std::max((int32_t)q->getInt(RS_MOTION_BLUR_STEPS, 1), 1) : 1;
	scenePath = quickRenderScenePath();

	const int32_t saved_fps = document.fps;
	// Raised for the export so that frame numbers count sub-frames: at rate 25 with 4 sub-frames
	// the document runs at 100, and time 1 s is frame 100. The rate has to be set before the
	// current frame is computed from it.
	document.fps = rate * sub_frames;
	const int32_t current = fakehost::frameOfTime(document.time, document.fps);
	Reference<Veltra::SceneNodeRoot> root = exporter->exportScene(&document, current, current, (double)(rate * sub_frames), motion_blur, first != last,
		sub_frames, scenePath, "", imageWidth, imageHeight, previewOrInteractive, false, nullptr, nullptr, -1);
	document.fps = rate > 0 ? rate : saved_fps;
	sceneRoot = root;
	if(root.isNull())
	{
		failed = true;
		return RESULT_FAILED;
	}
	// The renderer would refuse the scene in terms of its file; the user is told in the host's.
	if(!sceneGivesLight(*root))
	{
		// Ends the frame before a renderer is created for a scene that could only come out black
		// or be refused.
		postMessageBox(NO_LIGHT_TEXT);
		failed = true;
		return RESULT_ERROR_SHOWN;
	}

	try
	{
		Veltra::SceneNodeRenderSettingsRef r = root->getRenderSettings().downcast<Veltra::SceneNodeRenderSettings>();
		if(r.isNull())
			throw Veltra::VeltraException("No renderer settings node in scene.");
		// The list ends up holding the host's region and nothing else; render reads it back from
		// this node, both for the sample count and for the copy.
		r->render_regions.clear();
		for(const Veltra::RenderRegion& region : regions)
			r->render_regions.push_back(region);
		// An interactive region overrides the user's settings in this exported scene only: no time
		// limit (-1) and a halt once 16 samples per pixel are passed, whatever the document asks
		// for.
		if(interactiveRegion)
		{
			r->setBoolSetting("bidirectional", false);
			r->setBoolSetting("metropolis", false);
			r->setIntSetting("super_sample_factor", 1);
			r->setDoubleSetting("halt_time", -1);
			r->setDoubleSetting("halt_samples_per_pixel", 16);
		}
		// Layer indices start at 0, so a highest index of 2 needs 3 layers.
		r->setNumLayers(root->getMaxLayerIndex() + 1);
	}
	catch(Veltra::VeltraException& e)
	{
		postMessageBox(e.what());
		failed = true;
		return RESULT_ERROR_SHOWN;
	}
	return RESULT_DONE;
}


// The renderer's text with the host objects' names after the nodes it names by UID.
std::string VeltraRenderSettings::withHostNames(const std::string& text) const
{
	// The names come from the exported scene; once that is released the text goes out with its
	// plain UIDs.
	if(sceneRoot.isNull())
		return text;
	Lock lock(sceneRoot->mutex);
	return Veltra::withNodeNames(text, *sceneRoot);
}


// Drains the renderer's queue on the render thread. It only ever sets error, never clears it, so a
// caller can pass the same flag through several polls.
void VeltraRenderSettings::pollRendererMessages(Veltra::Renderer& renderer, bool& error)
{
	Veltra::MessageVector messages;
	renderer.processMessages(messages);
	for(size_t i = 0; i < messages.size(); ++i)
	{
		Veltra::MessageInterface& m = *messages[i];
		// The type decides which interface the message is cast to. The casts are static, so each
		// one must stay behind its matching type test.
		if(m.getType() == Veltra::MessageType_Error)
		{
			postMessageBox("ERROR: " + withHostNames(static_cast<Veltra::ErrorMessageInterface&>(m).getMessage().str()));
			error = true;
		}
		else if(m.getType() == Veltra::MessageType_Log)
		{
			// The renderer's warnings (objects it leaves out, settings it changes) reach the
			// console with the host objects' names; the rest of its log stays out.
			const std::string text = static_cast<Veltra::LogMessageInterface&>(m).getMessage().str();
			if(Veltra::isRendererWarning(text))
				fakehost::printConsole(withHostNames(text));
		}
		else if(m.getType() == Veltra::MessageType_AssetsMissing)
		{
			// The render goes on without the file; the user hears of it as the console program tells it.
			const Veltra::Vector<Veltra::String>& paths = static_cast<Veltra::AssetsMissingMessageInterface&>(m).getMissingPaths();
			for(size_t p = 0; p < paths.size(); ++p)
				fakehost::printConsole("Missing asset: " + paths[p].str());
		}
		else if(m.getType() == Veltra::MessageType_Status &&
			static_cast<Veltra::StatusMessageInterface&>(m).getStatus() == Veltra::RenderStatus_RenderingStarted)
		{
			// Opens the tone-mapping part of the render loop; until then the status line says the
			// scene is being built.
			renderingStarted = true;
			// The interval to the first periodic tone mapping counts from here, so the time spent
			// building the scene is not part of it.
			lastToneMappingTime = renderer.impl->getRenderTimeElapsed();
		}
	}
}


// Copies the 8-bit picture, or just its region, into the host's buffer at the image's place in the
// output. It returns false and writes nothing when there is no RGBA buffer, its size is not the
// exported output size, or the picture is empty.
bool VeltraRenderSettings::copyImageToHost(VideoPostCall& call, Veltra::UInt8Buffer& image, const std::vector<Veltra::RenderRegion>& regions)
{
	fakehost::OutputBuffer* buffer = call.output ? call.output->getBuffer(fakehost::VPBUFFER_RGBA) : nullptr;
	if(!buffer)
		return false;
	// The tone mapper fills this same picture, so the lock is held over the whole copy.
	Lock lock(image.mutex);
	const Bitmap& picture = image.image;
	const int32_t pw = (int32_t)picture.getWidth();
	const int32_t ph = (int32_t)picture.getHeight();
	Veltra::RenderRegion r = regions.empty() ? Veltra::RenderRegion{ 0, pw, 0, ph } : regions.front();
	if(buffer->width != outputWidth || buffer->height != outputHeight)
		return false;
	if(pw <= 0 || ph <= 0 || picture.getData() == nullptr)
		return false;
	// Never read outside the picture.
	r.x1 = std::clamp(r.x1, 0, pw);
	// The lower bound is x1, not 0: a right edge left of x1 then gives a width of 0 rather than a
	// negative one, which would become a huge size for the line below.
	r.x2 = std::clamp(r.x2, r.x1, pw);
	r.y1 = std::clamp(r.y1, 0, ph);
	r.y2 = std::clamp(r.y2, r.y1, ph);
	const int32_t out_channels = buffer->channels;
	const int32_t in_channels = (int32_t)picture.getBytesPP();
	// Alpha is copied only when both sides have it. A 3-channel picture in a 4-channel buffer
	// leaves the alpha bytes at the 0 the line was filled with.
	const int32_t copied = out_channels == 4 && in_channels == 4 ? 4 : 3;
	std::vector<uint8_t> line((size_t)(r.x2 - r.x1) * (size_t)out_channels, 0);
	for(int32_t y = r.y1; y < r.y2; ++y)
	{
		for(int32_t x = r.x1; x < r.x2; ++x)
		{
			const uint8_t* src = picture.getPixel((size_t)x, (size_t)y);
			uint8_t* dst = &line[(size_t)(x - r.x1) * (size_t)out_channels];
			for(int32_t c = 0; c < copied; ++c)
				dst[c] = src[c];
		}
		// Picture coordinates become output coordinates here: with the image at (4, 3), picture
		// row 0 lands in output row 3 from column 4.
		buffer->writeLine(imageLeft + r.x1, imageTop + y, r.x2 - r.x1, line.data());
	}
	return true;
}


// The scene path comes first, then the seed. The network switches follow only for full renders:
// "-n wm" for a working master, "-n m" otherwise. The working-master setting alone adds nothing.
std::vector<std::string> VeltraRenderSettings::rendererArguments(const fakehost::VideoPost& node, int32_t seed) const
{
	std::vector<std::string> args = { scenePath, "-seed", std::to_string(seed) };
	if(!previewOrInteractive && node.data.getBool(RS_NETWORK))
	{
		args.push_back("-n");
		args.push_back(node.data.getBool(RS_WORKING_MASTER) ? "wm" : "m");
	}
	return args;
}


// Renders the exported scene in the calling thread's loop while the library's threads work: it
// polls messages, starts tone mappings, copies finished pictures and checks the halts. Whatever
// happens after the objects are declared, control reaches the ordered release at the end.
int32_t VeltraRenderSettings::render(fakehost::VideoPost& node, VideoPostCall& call)
{
	if(failed)
		return RESULT_FAILED;
	if(stopRequested(call))
		return RESULT_STOPPED;
	setStatus(call, "");
	setStatus(call, "Building scene...");
	if(sceneRoot.isNull() || !call.output || !call.output->getBuffer(fakehost::VPBUFFER_RGBA))
		return RESULT_FAILED;

	Reference<Veltra::SceneNodeRoot> root = sceneRoot;
	// Declared outside the try block so that an exception does not destroy them in unwinding; they
	// are released in a fixed order after it.
	Reference<Veltra::Renderer> renderer;
	Reference<Veltra::RenderBuffer> render_buffer;
	Reference<Veltra::UInt8Buffer> byte_image;
	Reference<Veltra::DataManager> data_manager;
	Reference<Veltra::ToneMapper> tone_mapper;
	bool error = false;
	bool preview_too_short = false;
	try
	{
		renderer = new Veltra::Renderer(sdkContext);
		render_buffer = Veltra::createRenderBuffer(*sdkContext, root);
		byte_image = new Veltra::UInt8Buffer();

		Veltra::Vector<Veltra::String> args;
		for(const std::string& a : rendererArguments(node, renderSeed()))
			args.push_back(Veltra::String(a));

		data_manager = new Veltra::DataManager(*sdkContext);
		tone_mapper = new Veltra::ToneMapper(*sdkContext, render_buffer, byte_image, Reference<Veltra::FloatBuffer>());
		Veltra::SceneNodeTonemappingRef tm = root->getTonemapping();
		Veltra::SceneNodeRenderSettingsRef rs = root->getRenderSettings().downcast<Veltra::SceneNodeRenderSettings>();
		Veltra::SceneNodeCameraRef cam = root->getCamera();
		// Only picture-viewer renders are published, for the commands that pause them, edit their
		// settings or ask for a tone mapping while this loop runs.
		if(pictureViewer)
		{
			Lock lock(inHostRenderState.mutex);
			inHostRenderState.renderer = renderer;
			inHostRenderState.toneMapper = tone_mapper;
			inHostRenderState.sceneRoot = root;
			inHostRenderState.paused = false;
			inHostRenderState.toneMapRequested = false;
			inHostRenderState.newRender = true;
			// The previous saver goes first, so that none from an older render remains if creating
			// the new one throws. The new saver is not cleared at the end: it keeps the render
			// buffer and the picture alive for saving afterwards.
			inHostImageSaver = Reference<Veltra::ImageSaver>();
			inHostImageSaver = new Veltra::ImageSaver(*sdkContext, Veltra::String(scenePath), render_buffer, byte_image, Reference<Veltra::FloatBuffer>(), rs);
		}
		double interval = 2.0;
		uint32_t last_status_time = 0;
		const std::vector<Veltra::RenderRegion> regions = rs.isNull() ? std::vector<Veltra::RenderRegion>()
			: std::vector<Veltra::RenderRegion>(rs->render_regions.begin(), rs->render_regions.end());

		// The tone mapper must be set up before the renderer is initialised, which receives it as
		// an argument.
		if(tone_mapper->update(tm, rs, cam) != 0)
		{
			postMessageBox("Error while creating tonemapper: " + tone_mapper->getErrorString().str());
			error = true;
		}
		else
		{
			root->clearChangedNodes();
			if(renderer->impl->initialiseWithScene(root, render_buffer, args, data_manager, tone_mapper) != 0)
			{
				postMessageBox("Error build scene failed.");
				error = true;
			}
		}
		if(!error)
		{
			Veltra::RendererImpl& r = *renderer->impl;
			r.startRendering();
			// -1 stands for no limit, also when the scene has no settings node; the render then
			// runs until the stop request or an error.
			haltTime = rs.isNull() ? -1 : rs->getDoubleSetting("halt_time");
			haltSamplesPerPixel = rs.isNull() ? -1 : rs->getDoubleSetting("halt_samples_per_pixel");
			// These members still hold the previous frame's values.
			renderingStarted = false;
			lastToneMappingTime = 0;
			bool running = true;
			bool just_tone_mapped = false;
			while(!stopRequested(call) && running)
			{
				pollRendererMessages(*renderer, error);
				// An error skips the final tone mapping and the copy, so the host's buffer keeps
				// what was last written.
				if(error)
					break;
				const double t = r.getRenderTimeElapsed();
				// With a render region the library counts the region's samples only.
				const double spp = regions.empty() ? r.getSamplesPerPixel() : r.getRegionSamplesPerPixel();
				if(renderingStarted)
				{
					// Tone mapping runs asynchronously: a picture started in an earlier pass is
					// copied in the pass that finds it finished.
					if(tone_mapper->api->getAndClearImageUpdated())
					{
						copyImageToHost(call, *byte_image, regions);
						// Lets the next periodic tone mapping start and the sample count return to
						// the status line; while it is set, "Tonemapping..." stays visible.
						just_tone_mapped = false;
						setStatus(call, "");
					}
					bool tone_mapping_started = false;
					if(pictureViewer)
					{
						bool changed = false;
						{
							// The picture viewer's commands change the nodes under these locks.
							Lock lock(inHostRenderState.mutex);
							Lock root_lock(root->mutex);
							if(tm.nonNull() && rs.nonNull() && ((tm->getDirtyFlags() & 1) || (rs->getDirtyFlags() & 1)))
							{
								// The flags are cleared under the same locks that a change is made
								// under, so no edit can fall between the clearing and the update,
								// and an edit is handled once.
								tm->setDirtyFlags(0);
								rs->setDirtyFlags(0);
								tone_mapper->update(tm, rs, cam);
								changed = true;
							}
							if(inHostRenderState.toneMapRequested)
							{
								inHostRenderState.toneMapRequested = false;
								changed = true;
							}
						}
						// Done after both locks are released, so the commands are not held up by
						// the host's status line or the tone mapper.
						if(changed)
						{
							setStatus(call, "Tonemapping...");
							tone_mapper->api->updateAsync();
							just_tone_mapped = true;
							tone_mapping_started = true;
						}
					}
					// Previews and interactive regions get only the final tone mapping.
					if(!tone_mapping_started && !just_tone_mapped && !previewOrInteractive && t - lastToneMappingTime > interval)
					{
						setProgress(call, 1.0);
						setStatus(call, "Tonemapping...");
						// The picture viewer's gaps double, 2, 4, 8, 16 seconds and so on, so a
						// long render spends ever less on intermediate pictures; an editor render
						// goes from 2 to a steady 4.
						interval = pictureViewer ? interval * 2 : 4.0;
						tone_mapper->api->updateAsync();
						just_tone_mapped = true;
						lastToneMappingTime = r.getRenderTimeElapsed();
					}
				}
				const uint32_t now = fakehost::timerMilliseconds();
				// The unsigned difference stays right when the millisecond timer wraps: from
				// 4294967200 to 204 is 300, which is over the limit.
				if((uint32_t)(now - last_status_time) > 250)
				{
					last_status_time = now;
					const double sps = r.getSamplesPerSecond();
					if(!renderingStarted)
						setStatus(call, "Building scene...");
					else if(pictureViewer && pausedNow())
					{
						setStatus(call, "");
						setStatus(call, "Paused: " + number(spp, 1) + " s/px");
					}
					else if(!just_tone_mapped)
					{
						// The progress bar shows the way to the next periodic tone mapping, not to
						// the end of the render.
						setProgress(call, (t - lastToneMappingTime) / interval);
						setStatus(call, "Rendering: " + number(spp, 1) + " samples/px, " + formatSamplesPerSecond(sps) + " samples/s");
					}
				}
				// A sample limit takes precedence: the time limit is looked at only when there is
				// none. The count must exceed the limit, so exactly 64 of 64 goes on for another
				// pass.
				if(haltSamplesPerPixel != -1)
					running = !(spp > haltSamplesPerPixel);
				else if(haltTime != -1 && t > haltTime)
					running = false;
				if(running)
					fakehost::sleepMilliseconds(50);
			}
			if(!error)
			{
				r.stopRendering();
				// The render threads end first and put the splats they still hold into the
				// buffer: the final tone mapping then has every sample counted.
				r.shutdown();
				// Too few samples for a usable preview: the stage fails without a box and nothing
				// is copied. Picture-viewer renders skip this test and deliver even an empty
				// picture.
				if(previewOrInteractive && (regions.empty() ? r.getSamplesPerPixel() : r.getRegionSamplesPerPixel()) < 0.1)
				{
					error = true;
					preview_too_short = true;
				}
				else
				{
					setProgress(call, 1.0);
					setStatus(call, "Final tonemapping...");
					tone_mapper->api->updateAsync();
					// Waits for the mapping just started; copying earlier would give the host an
					// older or half-written picture.
					while(!tone_mapper->api->isIdle())
						fakehost::sleepMilliseconds(50);
					copyImageToHost(call, *byte_image, regions);
					setStatus(call, "Closing render threads...");
				}
			}
			// Picks up what the renderer said while it was ending, so a late error still changes
			// the result and late warnings reach the console.
			pollRendererMessages(*renderer, error);
		}
	}
	catch(Veltra::Exception& e)
	{
		postMessageBox(e.what());
		error = true;
	}
	catch(const std::bad_alloc&)
	{
		postMessageBox("There is not enough memory for the render.");
		error = true;
	}
	catch(const std::exception& e)
	{
		// Caught here, so that the render objects still end in their order below.
		postMessageBox(e.what());
		error = true;
	}
	catch(...)
	{
		postMessageBox("An unknown error ended the render.");
		error = true;
	}
	if(pictureViewer)
	{
		Lock lock(inHostRenderState.mutex);
		// The shared state holds references to the renderer and the tone mapper. Unless they are
		// dropped here, the releases below would not end those objects.
		inHostRenderState.clear();
	}
	// The renderer goes first: its end stops the render threads that use the other objects.
	renderer = Reference<Veltra::Renderer>();
	tone_mapper = Reference<Veltra::ToneMapper>();
	data_manager = Reference<Veltra::DataManager>();
	byte_image = Reference<Veltra::UInt8Buffer>();
	render_buffer = Reference<Veltra::RenderBuffer>();
	if(!error)
		return RESULT_DONE;
	// The short preview has shown no box, so it must not claim one; the other errors here have
	// posted theirs.
	return preview_too_short ? RESULT_FAILED : RESULT_ERROR_SHOWN;
}
