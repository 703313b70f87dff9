#pragma once

#include "sdk/RenderBuffer.h"

namespace Veltra
{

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
