/*
 * Creates the image saver object through the context, connects it to one render and passes its
 * error text on.
 */
#include "sdk_client/ImageSaver.h"

#include "sdk_client/CreateInterface.h"
#include "sdk_client/ImageSaverDLLAPI.h"
#include "sdk/FloatBuffer.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/UInt8Buffer.h"
#include "sdk_client/RenderBuffer.h"

namespace Veltra
{

ImageSaver::ImageSaver(const VeltraContext& context, const String& scene_file_path, const Reference<RenderBuffer>& render_buffer,
	const Reference<UInt8Buffer>& uint8_buffer, const Reference<FloatBuffer>& float_buffer,
	const Reference<SceneNodeRenderSettings>& render_settings)
:	renderBuffer(render_buffer),
	uint8Buffer(uint8_buffer),
	floatBuffer(float_buffer),
	renderSettings(render_settings),
	api(createInterface<ImageSaverDLLAPI>(context, "ImageSaverDLLAPI"))
{
	// Only plain pointers are passed, so the references held in the members must outlive the
	// interface object. They do: api is declared last and is therefore destroyed first.
	api->initialise(context.basePath, context.appDataPath, scene_file_path, renderBuffer.getPointer(), uint8Buffer.getPointer(),
		floatBuffer.getPointer(), renderSettings.getPointer());
}

ImageSaver::~ImageSaver() {}

const String& ImageSaver::getErrorString() const
{
	return api->getErrorString();
}

} // namespace Veltra
