/*
 * Simulates a render: renderDocument picks a video post, runs its execute callback through the
 * frame stages on a second thread, and pumps events on the calling thread until that one is done.
 * The two threads meet in the RenderContext, whose text and progress lists are guarded by its
 * mutex and whose stop flag is atomic. Stopping is cooperative: the flag is only set here, and the
 * stage loop ends on the callback's results. Output buffers, editor view frames and a random value
 * helper complete the host side.
 */
#include "exporters/cveltra/fakehost/VideoPostRender.h"

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/RenderData.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

namespace fakehost
{

int32_t VideoPostData::execute(VideoPost&, VideoPostCall*) { return 0; }


void RenderContext::setStatusText(const std::string& text)
{
	std::lock_guard<std::mutex> lock(mutex);
	texts.push_back(text);
	// Compares only the leading characters, so "Rendering" matches "Rendering: 5"; a text shorter
	// than the wanted one does not match.
	if(!stopWhenShown.empty() && text.compare(0, stopWhenShown.size(), stopWhenShown) == 0)
		stop = true;
}

void RenderContext::setProgress(double fraction)
{
	std::lock_guard<std::mutex> lock(mutex);
	progress.push_back(fraction);
}

bool RenderContext::getOutputSize(int32_t& width, int32_t& height) const
{
	if(!outputSize)
		return false;
	width = outputSize->first;
	height = outputSize->second;
	return true;
}

std::vector<std::string> RenderContext::statusTexts() const
{
	// Returns a copy made under the lock, so the caller can walk it while the render thread keeps
	// appending.
	std::lock_guard<std::mutex> lock(mutex);
	return texts;
}

std::vector<double> RenderContext::progressValues() const
{
	std::lock_guard<std::mutex> lock(mutex);
	return progress;
}


void OutputBuffer::init(int32_t w, int32_t h, int32_t c)
{
	width = w;
	height = h;
	channels = c;
	// Negative sizes count as 0, and the buffer starts zeroed.
	pixels.assign((size_t)std::max(w, 0) * (size_t)std::max(h, 0) * (size_t)c, 0);
	lineWrites = 0;
}

void OutputBuffer::writeLine(int32_t x, int32_t y, int32_t count, const uint8_t* line)
{
	++lineWrites;
	if(y < 0 || y >= height)
		return;
	// Clips pixel by pixel while the source index keeps pace: at x -2 with 5 pixels and a wide
	// enough buffer, source pixels 2 to 4 land in columns 0 to 2.
	for(int32_t i = 0; i < count; ++i)
		if(x + i >= 0 && x + i < width)
			std::memcpy(&pixels[((size_t)y * width + (size_t)(x + i)) * channels], line + (size_t)i * channels, (size_t)channels);
}


namespace
{
std::mutex view_mutex;
std::map<const Document*, ViewFrame>& viewFrames()
{
	static std::map<const Document*, ViewFrame> frames;
	return frames;
}
} // namespace

void setEditorViewFrame(const Document& document, const ViewFrame& frame)
{
	std::lock_guard<std::mutex> lock(view_mutex);
	viewFrames()[&document] = frame;
}

void clearEditorViewFrames()
{
	std::lock_guard<std::mutex> lock(view_mutex);
	viewFrames().clear();
}

bool getEditorViewFrame(const Document& document, ViewFrame& frame_out)
{
	std::lock_guard<std::mutex> lock(view_mutex);
	auto it = viewFrames().find(&document);
	if(it == viewFrames().end())
		return false;
	frame_out = it->second;
	return true;
}

void notifyRenderContext(RenderContext& context) { ++context.notifications; }

void sleepMilliseconds(int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(std::max(ms, 0))); }

double firstRandomValue(uint32_t seed)
{
	uint64_t s = seed;
	// The 64-bit state keeps the increment of the largest seed from wrapping. Seed 0 gives 69069 /
	// 2^31, about 0.0000322, and the result stays below 1.
	s = ((s + 1) * 69069u) % 2147483648u;
	return (double)s / 2147483648.0;
}


RenderResult renderDocument(Document& document, const RenderRequest& request, RenderContext& context, RenderOutput& output)
{
	RenderResult result;
	RenderData* render_data = document.getActiveRenderData();
	VideoPost* node = nullptr;
	if(render_data)
		for(VideoPost& vp : render_data->videoPosts)
			if(vp.plugin && !(vp.bits & BIT_VIDEOPOST_DISABLED))
			{
				node = &vp;
				break;
			}
	if(!node)
		return result;
	result.found = true;
	output.renderData = &render_data->data;
	int32_t w = 0, h = 0;
	if(request.withRgbaBuffer && context.getOutputSize(w, h))
	{
		output.rgba.emplace();
		output.rgba->init(w, h, request.bufferChannels);
	}

	// Sharing ownership keeps the plug-in alive for the whole render, even if the node lets go of
	// it.
	std::shared_ptr<VideoPostData> plugin = node->plugin;
	std::atomic<bool> done{ false };
	// The lambda captures locals by reference, so the join below must come before this function
	// returns. It alone writes the call records, which are read only after the join.
	std::thread render_thread([&] {
		const auto call = [&](int32_t kind, bool open, int32_t frame) {
			VideoPostCall c;
			c.kind = kind;
			c.open = open;
			c.context = &context;
			c.document = &document;
			c.output = &output;
			c.renderFlags = request.renderFlags;
			const int32_t r = plugin->execute(*node, &c);
			result.calls.push_back({ kind, open, frame, r });
			return r;
		};
		call(VP_FRAME_SEQUENCE, true, request.firstFrame);
		for(int32_t frame = request.firstFrame; frame <= request.lastFrame; ++frame)
		{
			document.time = timeOfFrame(frame, document.fps);
			// A failed open skips the remaining stages and the closes of this frame, but the
			// sequence close after the loop is still made.
			if(call(VP_FRAME, true, frame) != 0)
				break;
			if(call(VP_RENDER, true, frame) != 0)
				break;
			// The result is kept and tested only after the stages are closed, so a failing inner
			// stage still gets its matching close calls.
			const int32_t inner = call(VP_INNER, true, frame);
			call(VP_INNER, false, frame);
			if(request.stopBeforeRenderStage)
				context.stop = true;
			result.renderResult = call(VP_RENDER, false, frame);
			call(VP_FRAME, false, frame);
			if(inner != 0 || result.renderResult != 0)
				break;
		}
		call(VP_FRAME_SEQUENCE, false, request.lastFrame);
		done = true;
	});
	// The main thread keeps pumping: special events are delivered, and a scripted stop is set.
	while(!done)
	{
		processSpecialEvents();
		if(request.onMainThread)
			request.onMainThread();
		// Polled about every 10 ms, so the render may get a little past the text before the stop
		// is set; stopWhenShown has no such delay.
		if(!request.stopAtStatus.empty() && !context.stop)
			for(const std::string& text : context.statusTexts())
				if(text.compare(0, request.stopAtStatus.size(), request.stopAtStatus) == 0)
					context.stop = true;
		sleepMilliseconds(10);
	}
	render_thread.join();
	// Picks up events posted after the loop's last pass, which would otherwise stay undelivered.
	processSpecialEvents();
	return result;
}

} // namespace fakehost
