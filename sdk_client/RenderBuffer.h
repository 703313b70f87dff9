#pragma once

#include "core/Reference.h"
#include "core/ThreadSafeRefCounted.h"

#include <memory>

class MasterBuffer;

namespace Veltra
{

class SceneNodeRoot;

// A render's accumulation buffers as the host holds them: the master buffer, built from the
// scene's render settings, shared by the renderer, the tone mapper and the image savers.
// Lives below the SDK interface library so that the render driver can reach it.
class RenderBuffer : public ThreadSafeRefCounted
{
public:
	// Builds the master buffer for the root's render settings. Throws VeltraException; the
	// buffer then holds no master buffer.
	explicit RenderBuffer(const Reference<SceneNodeRoot>& root);
	// gpu_layout: the channels laid out as for a GPU render even when the settings render on the
	// CPU (a render node whose frames go into the buffer of a master that lays them out so).
	RenderBuffer(const Reference<SceneNodeRoot>& root, bool gpu_layout);
	~RenderBuffer() override;

	RenderBuffer(const RenderBuffer&) = delete;
	RenderBuffer& operator=(const RenderBuffer&) = delete;

	std::unique_ptr<MasterBuffer> masterBuffer; // null only after a failed allocation
};

typedef Reference<RenderBuffer> RenderBufferRef;

// Derives the buffer layout (size with filter margin and super-sampling, light layers, render
// regions, channels, GPU / bucketed / double-buffering modes) from the root's render settings.
// allocate: make the master buffer (one already held is released first); otherwise
// re-initialise the existing one, with the caller holding its two locks (BufferLock), or make
// one when a failed allocation left none.
// Throws VeltraException: "no render settings node found.", or "Error while allocating image
// buffer: ..." when the master buffer cannot be built; a failed allocation stores nothing.
// gpu_layout: as for the constructor.
void buildRenderChannelInfo(RenderBuffer& render_buffer, const Reference<SceneNodeRoot>& root, bool allocate, bool gpu_layout = false);

} // namespace Veltra
