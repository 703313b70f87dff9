#pragma once

// Rendering a document in the stand-in host through the video post its active render data
// selects: the call record the host hands to the video post's execute callback, the render
// context (status text, progress, stop request, output size), the render output (the RGBA
// buffer and the render data), the active editor view's frame, and the render itself on a
// render thread while the calling (main) thread keeps delivering special events.

#include "exporters/cveltra/fakehost/Host.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fakehost
{

// Call kinds of the execute callback.
enum VideoPostCallKind : int32_t
{
	VP_FRAME_SEQUENCE = 1,
	VP_FRAME = 2,
	VP_RENDER = 4,
	VP_INNER = 5
};
// Render flags.
constexpr uint32_t RENDERFLAG_PICTURE_VIEWER = 1;
constexpr uint32_t RENDERFLAG_PREVIEW = 8;
constexpr uint32_t RENDERFLAG_INTERACTIVE_REGION = 16;
// The render data's region: on (Boolean), then the border widths from the left, top, right and
// bottom edges (int32).
constexpr int32_t RDATA_RENDERREGION = 7004;
constexpr int32_t RDATA_RENDERREGION_LEFT = 7005;
constexpr int32_t RDATA_RENDERREGION_TOP = 7006;
constexpr int32_t RDATA_RENDERREGION_RIGHT = 7007;
constexpr int32_t RDATA_RENDERREGION_BOTTOM = 7008;
// The RGBA output buffer's id.
constexpr int32_t VPBUFFER_RGBA = 1;

// The status line, progress bar and stop request of one render. Written from the render thread,
// read from any thread.
class RenderContext
{
public:
	void setStatusText(const std::string& text);
	void setProgress(double fraction);
	bool stopRequested() const { return stop.load(); }
	// False when the host has no output size for the render.
	bool getOutputSize(int32_t& width, int32_t& height) const;

	// Every status text set, in order, and the progress values.
	std::vector<std::string> statusTexts() const;
	std::vector<double> progressValues() const;

	std::optional<std::pair<int32_t, int32_t>> outputSize;
	std::atomic<bool> stop{ false };
	// The user stops the render as the status line shows a text starting with this (empty:
	// never): the request is set before the text's setter returns.
	std::string stopWhenShown;
	// The render's notifications of the context (one each call).
	std::atomic<int> notifications{ 0 };

private:
	mutable std::mutex mutex;
	std::vector<std::string> texts;
	std::vector<double> progress;
};

// A host output buffer: 8 bits per channel, 3 or 4 channels, rows from the top.
struct OutputBuffer
{
	int32_t width = 0;
	int32_t height = 0;
	int32_t channels = 4;
	std::vector<uint8_t> pixels;
	int lineWrites = 0;

	void init(int32_t w, int32_t h, int32_t c);
	// Writes count pixels of channels bytes each at (x, y); pixels outside the buffer are dropped.
	void writeLine(int32_t x, int32_t y, int32_t count, const uint8_t* line);
};

// The render output: the render data container and the output buffers by id.
struct RenderOutput
{
	const Container* renderData = nullptr;
	std::optional<OutputBuffer> rgba; // buffer id 1
	// The buffer of that id, or null.
	OutputBuffer* getBuffer(int32_t id) { return id == VPBUFFER_RGBA && rgba ? &*rgba : nullptr; }
};

// What the host hands to the execute callback.
struct VideoPostCall
{
	int32_t kind = 0;
	bool open = false;
	RenderContext* context = nullptr;
	Document* document = nullptr;
	RenderOutput* output = nullptr;
	uint32_t renderFlags = 0;
};

// The active editor view's frame rectangle of a document (left, top, right, bottom); the
// output size when none is set.
struct ViewFrame
{
	int32_t left, top, right, bottom;
};
void setEditorViewFrame(const Document& document, const ViewFrame& frame);
void clearEditorViewFrames();
bool getEditorViewFrame(const Document& document, ViewFrame& frame_out);

// The render context's notification the host makes at the start of every call.
void notifyRenderContext(RenderContext& context);

// Sleeps for that many milliseconds.
void sleepMilliseconds(int32_t ms);

// The host generator's first value after seeding: state := seed; state := ((state + 1) x 69069)
// mod 2^31; the value is state / 2^31.
double firstRandomValue(uint32_t seed);

// One render of a document: the frames to render, the flags, the output size and buffer.
struct RenderRequest
{
	int32_t firstFrame = 0;
	int32_t lastFrame = 0;
	uint32_t renderFlags = RENDERFLAG_PICTURE_VIEWER;
	bool withRgbaBuffer = true;
	int32_t bufferChannels = 4;
	// Stops the render when the status line first shows a text starting with this (empty: never).
	std::string stopAtStatus;
	// Stops before the render stage ends (the stop request set after the inner stage).
	bool stopBeforeRenderStage = false;
	// Called on the calling (main) thread at every pass of its event loop while the render runs.
	std::function<void()> onMainThread;
};

// Each call made and its result.
struct VideoPostCallRecord
{
	int32_t kind;
	bool open;
	int32_t frame;
	int32_t result;
};

struct RenderResult
{
	bool found = false; // the active render data has an enabled video post plug-in
	std::vector<VideoPostCallRecord> calls;
	int32_t renderResult = 0; // the result of the last render-stage end
};

// Renders the document through the first enabled video post plug-in of its active render data:
// per frame the calls 2 open, 4 open, 5 open, 5 close, 4 close, 2 close inside 1 open ... 1
// close, on a render thread; the calling thread delivers special events until it ends. A
// sequence stops at the first failing call (result other than 0). The output goes into output.
RenderResult renderDocument(Document& document, const RenderRequest& request, RenderContext& context, RenderOutput& output);

} // namespace fakehost
