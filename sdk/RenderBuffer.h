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
// With the SDK's other buffers, since the renderer and the host's client handles both hold it;
// its constructors, which lay the master buffer out, are the renderer's
// (render/integrators/RenderBufferLayout.h). A host that reaches the renderer only through a
// loaded library makes one with createRenderBuffer (sdk_client/RenderBuffer.h).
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

} // namespace Veltra
