#include "sdk_client/ToneMapper.h"

#include "sdk_client/CreateInterface.h"
#include "sdk_client/ToneMapperDLLAPI.h"
#include "sdk/FloatBuffer.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/UInt8Buffer.h"
#include "sdk_client/RenderBuffer.h"

#include "core/Exception.h"
#include "core/Mutex.h"
#include "core/StringUtils.h"

#include <new>

namespace Veltra
{

ToneMapper::ToneMapper(const VeltraContext& context, const Reference<RenderBuffer>& render_buffer, const Reference<UInt8Buffer>& uint8_buffer,
	const Reference<FloatBuffer>& float_buffer)
:	api(createInterface<ToneMapperDLLAPI>(context, "ToneMapperDLLAPI")),
	renderBuffer(render_buffer),
	uint8Buffer(uint8_buffer),
	floatBuffer(float_buffer)
{
	api->initialise(context.basePath, context.appDataPath, renderBuffer, uint8Buffer, floatBuffer, errorString);
}

ToneMapper::~ToneMapper() {}

namespace
{

// Gives the 8-bit image w x h pixels of 4 bytes (nothing happens when it has them already).
// False when memory runs out; the image is then unchanged.
bool sizeUInt8Buffer(UInt8Buffer& buffer, uint64_t w, uint64_t h)
{
	Lock lock(buffer.mutex);
	try
	{
		buffer.image.resize((size_t)w, (size_t)h, 4);
	}
	catch(std::bad_alloc&)
	{
		return false;
	}
	catch(Exception&)
	{
		return false;
	}
	return true;
}

// Gives the float image w x h pixels of 4 floats. False when memory runs out; the buffer is then
// unchanged.
bool sizeFloatBuffer(FloatBuffer& buffer, uint64_t w, uint64_t h)
{
	Lock lock(buffer.mutex);
	try
	{
		buffer.pixels.resize((size_t)(w * h * 4));
	}
	catch(std::bad_alloc&)
	{
		return false;
	}
	buffer.width = w;
	buffer.height = h;
	return true;
}

String allocationFailure(const char* what, uint64_t w, uint64_t h, uint64_t bytes_per_pixel)
{
	return String(std::string("Failed to allocate ") + what + " buffer, res " + StringUtils::toString(w) + "x" + StringUtils::toString(h) + ", " +
		StringUtils::toString(w * h * bytes_per_pixel) + " B");
}

} // namespace

int32_t ToneMapper::update(const Reference<SceneNodeTonemapping>& tonemapping, const Reference<SceneNodeRenderSettings>& render_settings,
	const Reference<SceneNodeCamera>& camera)
{
	// Refused settings are not a failure of the tone mapper: the next settings are asked for
	// (a scale typed as "0.5" passes through 0), and accepted ones clear the refusal.
	if(!errorString.empty() && !settingsRefused)
		return 1;
	String error;
	api->update(tonemapping, render_settings, camera, error);
	if(!error.empty())
	{
		errorString = error;
		settingsRefused = true;
		return 1;
	}
	if(settingsRefused)
	{
		errorString = String();
		settingsRefused = false;
	}
	// The library accepted the settings, so their size is valid.
	if(render_settings.isNull())
		return 0;
	const uint64_t w = (uint64_t)render_settings->width.value;
	const uint64_t h = (uint64_t)render_settings->height.value;
	if(uint8Buffer.nonNull() && !sizeUInt8Buffer(*uint8Buffer, w, h))
	{
		errorString = allocationFailure("uint8", w, h, 4);
		return 4;
	}
	if(floatBuffer.nonNull() && !sizeFloatBuffer(*floatBuffer, w, h))
	{
		errorString = allocationFailure("float", w, h, 16);
		return 4;
	}
	return 0;
}

int32_t ToneMapper::setFloatBuffer(const Reference<FloatBuffer>& float_buffer)
{
	// The new buffer gets its storage before it replaces the one the interface object may be
	// writing: a failed allocation leaves everything as it was.
	if(float_buffer.nonNull() && uint8Buffer.nonNull())
	{
		uint64_t w, h;
		{
			Lock lock(uint8Buffer->mutex);
			w = uint8Buffer->image.getWidth();
			h = uint8Buffer->image.getHeight();
		}
		if(!sizeFloatBuffer(*float_buffer, w, h))
		{
			errorString = allocationFailure("float", w, h, 16);
			return 4;
		}
	}
	floatBuffer = float_buffer;
	api->setFloatBuffer(floatBuffer.getPointer());
	return 0;
}

} // namespace Veltra
