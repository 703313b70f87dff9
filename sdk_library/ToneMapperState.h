#pragma once

#include "core/Reference.h"
#include "core/ShouldCancelCallback.h"
#include "core/Task.h"
#include "core/TaskManager.h"
#include "graphics/Bitmap.h"
#include "graphics/Colour3f.h"
#include "graphics/Image4f.h"
#include "render/camera/PostProcessDiffraction.h"
#include "render/camera/RendererSettings.h"
#include "render/imaging/ImagingPipeline.h"
#include "sdk/VeltraString.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class MasterBuffer;
class PrintOutput;
class TextDrawer;

namespace Veltra
{

class ApertureShape;
class FloatBuffer;
class RenderBuffer;
class ToneMapperDLLAPI;
class UInt8Buffer;

// What the tone mapper's tasks read and write. Only the API's runner thread touches it (the
// float-buffer pointer aside, see ToneMapperDLLAPI::setFloatBuffer), so it has no lock.
// Images, tables and scratch persist between runs and are only resized when sizes change.
class ToneMapperState
{
public:
	ToneMapperState(); // default settings; starts the pipeline's task manager
	~ToneMapperState();

	ToneMapperState(const ToneMapperState&) = delete;
	ToneMapperState& operator=(const ToneMapperState&) = delete;

	Image4f image; // the tone-mapped picture at the working resolution, RGBA
	Reference<ImageMapFloat> channelImage; // work image of a spectral source channel; made on first need
	RendererSettings settings;
	std::vector<Colour3f> layerWeights; // one gain per light layer
	RenderBuffer* renderBuffer; // not owned
	UInt8Buffer* uint8Buffer;   // not owned; may be null
	FloatBuffer* floatBuffer;   // not owned; may be null
	Reference<PostProcessDiffraction> diffraction; // null until built
	Reference<TextDrawer> textDrawer; // font of the information overlay
	TaskManager pipelineTaskManager; // "tone_map_task_manager", one runner per usable processor
	ImagingPipeline::PipelineScratch pipelineScratch;
	ImagingPipeline::PipelineScratch conversionScratch; // the 8-bit conversion's tasks, kept between runs
	std::vector<float> filterTable; // downsize filter at the buffer's super-sample factor
	Bitmap convertedImage; // 8-bit picture when working below full resolution
	ToneMapperDLLAPI* api; // set by initialise
	int32_t sourceRenderChannel; // channel code; 0 is the beauty image
	int32_t soloLayer; // -1: all layers
	bool realtime;
	bool upsampleSubres; // enlarge reduced-resolution results to full size in the outputs
};


// x^1.1 per component of a display-referred picture, by a log2/exp2 polynomial pair (relative
// error about 1e-4); taken of |x|.
float displayReferredPow(float x);

// Copies the working image src (w_src x h_src pixels of n components each) into dest of
// w_dest x h_dest pixels: when upsample, pixel (x, y) of dest is pixel (x >> shift, y >> shift)
// of src; else src's pixels in order at the start of dest.
template <class T>
void copyWorkingImage(const T* src, size_t w_src, size_t h_src, T* dest, size_t w_dest, size_t h_dest, size_t n, bool upsample, int shift);

// The information overlay's line: version, elapsed render time, samples per pixel of an image
// of num_pixels and the sample rate.
std::string makeInfoOverlayText(const MasterBuffer& master_buffer, uint64_t num_pixels);


// Copies new settings into the state and rebuilds the post-process diffraction filter.
class UpdateTask : public Task
{
public:
	UpdateTask() : state(nullptr), apertureRadius(0), sensorWidth(0), lensSensorDistance(0), writeAperturePreview(false),
		imageWidth(0), imageHeight(0), superSampleFactor(1), margin(0), printOutput(nullptr), postProcessDiffraction(false), active(true) {}
	void run(size_t thread_index) override;

	ToneMapperState* state;
	RendererSettings settings;
	std::string obstacleMapPath;
	Reference<ApertureShape> aperture;
	double apertureRadius;
	double sensorWidth;
	double lensSensorDistance;
	String baseDir;
	String appDataDir;
	String cacheDir;
	bool writeAperturePreview;
	uint64_t imageWidth;
	uint64_t imageHeight;
	uint64_t superSampleFactor;
	uint64_t margin;
	PrintOutput* printOutput;
	bool postProcessDiffraction;
	std::atomic<bool> active; // false: superseded, runs and does nothing
};

class UpdateSourceRenderChannelTask : public Task
{
public:
	UpdateSourceRenderChannelTask(ToneMapperState* state_, int32_t code_) : state(state_), code(code_) {}
	void run(size_t) override;
	ToneMapperState* state;
	int32_t code;
};

class UpdateSoloLayerTask : public Task
{
public:
	UpdateSoloLayerTask(ToneMapperState* state_, int32_t layer_) : state(state_), layer(layer_) {}
	void run(size_t) override;
	ToneMapperState* state;
	int32_t layer;
};

class UpdateUpsampleSubresTask : public Task
{
public:
	UpdateUpsampleSubresTask(ToneMapperState* state_, bool upsample_) : state(state_), upsample(upsample_) {}
	void run(size_t) override;
	ToneMapperState* state;
	bool upsample;
};

class SetRealtimeTask : public Task
{
public:
	SetRealtimeTask(ToneMapperState* state_, bool realtime_) : state(state_), realtime(realtime_) {}
	void run(size_t) override;
	ToneMapperState* state;
	bool realtime;
};

// One tone-mapping run: the master buffer through the imaging pipeline into the outputs. A
// failure prints "Error: " and its message and gives no image.
class ToneMapTask : public Task, public ShouldCancelCallback
{
public:
	explicit ToneMapTask(ToneMapperState* state_) : state(state_), cancelled(false), active(true) {}
	void run(size_t thread_index) override;
	void cancel() override { cancelled = true; }
	bool shouldCancel() override { return cancelled; }

	ToneMapperState* state;
	std::atomic<bool> cancelled;
	std::atomic<bool> active; // false: superseded, runs and does nothing

private:
	// Returns whether an image was made.
	bool toneMap();
	void drawInfoOverlay(const MasterBuffer& master_buffer, Bitmap& image);
};

} // namespace Veltra
