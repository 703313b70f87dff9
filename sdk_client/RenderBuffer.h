#pragma once

#include "sdk/RenderBuffer.h"

namespace Veltra
{

class VeltraContext;

// A render buffer made by the context's library ("RenderBufferDLLAPI"), as the constructor makes
// it: the library builds the master buffer and, when the last Reference goes, destroys it, so the
// buffer must be gone before the library is unloaded. Throws VeltraException with the
// constructor's texts, or "Failed to create Instance of 'RenderBufferDLLAPI'".
RenderBufferRef createRenderBuffer(const VeltraContext& context, const Reference<SceneNodeRoot>& root, bool gpu_layout = false);

} // namespace Veltra
