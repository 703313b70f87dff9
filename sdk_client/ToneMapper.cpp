#include "sdk_client/ToneMapper.h"

#include "sdk_client/CreateInterface.h"
#include "sdk_client/ToneMapperDLLAPI.h"
#include "sdk/FloatBuffer.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/UInt8Buffer.h"
#include "sdk_client/RenderBuffer.h"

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

bool ToneMapper::update(const Reference<SceneNodeTonemapping>& tonemapping, const Reference<SceneNodeRenderSettings>& render_settings,
	const Reference<SceneNodeCamera>& camera)
{
	if(!errorString.empty())
		return true;
	String error;
	api->update(tonemapping, render_settings, camera, error);
	if(!error.empty())
	{
		errorString = error;
		return true;
	}
	return false;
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
		Lock lock(float_buffer->mutex);
		try
		{
			float_buffer->pixels.resize((size_t)(w * h * 4));
		}
		catch(std::bad_alloc&)
		{
			errorString = String("Failed to allocate float buffer, res " + StringUtils::toString(w) + "x" + StringUtils::toString(h) + ", " +
				StringUtils::toString(w * h * 16) + " B");
			return 4;
		}
		float_buffer->width = w;
		float_buffer->height = h;
	}
	floatBuffer = float_buffer;
	api->setFloatBuffer(floatBuffer.getPointer());
	return 0;
}

} // namespace Veltra
