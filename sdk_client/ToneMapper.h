#pragma once

#include "core/Reference.h"
#include "core/ThreadSafeRefCounted.h"
#include "sdk/InterfaceBase.h"
#include "sdk/VeltraString.h"

#include <cstdint>

namespace Veltra
{

class FloatBuffer;
class RenderBuffer;
class SceneNodeCamera;
class SceneNodeRenderSettings;
class SceneNodeTonemapping;
class ToneMapperDLLAPI;
class UInt8Buffer;
class VeltraContext;

// Host-side handle of the tone mapper interface object: tone-maps the render buffer into the
// 8-bit (and, when given, the float) output buffer. The first failure sticks: once the error
// text is set it is never cleared, and update() refuses every later call.
class ToneMapper : public ThreadSafeRefCounted
{
public:
	// Creates "ToneMapperDLLAPI" and initialises it with the context's directories and the
	// buffers (float_buffer may be null). Callers check getErrorString() afterwards.
	ToneMapper(const VeltraContext& context, const Reference<RenderBuffer>& render_buffer, const Reference<UInt8Buffer>& uint8_buffer,
		const Reference<FloatBuffer>& float_buffer);
	~ToneMapper() override;

	// New settings from the scene's nodes, then the output buffers sized to the settings' image
	// (width x height, 4 channels). 0 success; 1 the library refused the settings, or an earlier
	// failure is pending (the library is not asked); 4 a buffer could not be allocated ("Failed to
	// allocate uint8 buffer, res <w>x<h>, <bytes> B", or "float buffer"). The reason is in the
	// error text, which stays; only refused settings are no failure: the next update asks the
	// library again, and settings it accepts clear the text.
	int32_t update(const Reference<SceneNodeTonemapping>& tonemapping, const Reference<SceneNodeRenderSettings>& render_settings,
		const Reference<SceneNodeCamera>& camera);

	// Replaces the float output (null: none). A new buffer is sized to the 8-bit image first;
	// when that allocation fails the error text says so, 4 is returned and the buffer in use
	// stays as it was. Else the interface object gets the buffer and 0 is returned. Call only
	// while no tone-mapping run is queued or running.
	int32_t setFloatBuffer(const Reference<FloatBuffer>& float_buffer);

	const String& getErrorString() const { return errorString; }

	Handle<ToneMapperDLLAPI> api;
	Reference<RenderBuffer> renderBuffer;
	Reference<UInt8Buffer> uint8Buffer;
	Reference<FloatBuffer> floatBuffer; // may be null
	String errorString; // empty while there is no error
	bool settingsRefused = false; // the error text is the library's refusal of the last settings
};

} // namespace Veltra
