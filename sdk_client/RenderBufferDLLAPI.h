#pragma once

#include "core/Reference.h"
#include "sdk/InterfaceBase.h"
#include "sdk/VeltraString.h"

namespace Veltra
{

class RenderBuffer;
class SceneNodeRoot;

// Made by the factory under "RenderBufferDLLAPI": builds render buffers inside the library, so a
// host that loads the library gets one without linking the renderer. The buffer is made and
// destroyed by the library's code (its destructor is reached through the buffer's vtable), so
// it must be let go of before the library is unloaded. The virtual operations are called by
// position: their order is part of the interface.
class RenderBufferDLLAPI : public InterfaceBase
{
public:
	// A new buffer laid out for the root's render settings, as RenderBuffer(root, gpu_layout)
	// makes it. On failure null, with the constructor's text in error_out ("no render settings
	// node found.", "Error while allocating image buffer: ..."). Never throws.
	virtual Reference<RenderBuffer> makeRenderBuffer(const Reference<SceneNodeRoot>& root, bool gpu_layout, String& error_out);
};

} // namespace Veltra
