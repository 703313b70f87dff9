#pragma once

#include "core/RefCounted.h"
#include "core/Reference.h"
#include "sdk/InterfaceBase.h"
#include "sdk/VeltraString.h"

namespace Veltra
{

class FloatBuffer;
class ImageSaverDLLAPI;
class RenderBuffer;
class SceneNodeRenderSettings;
class UInt8Buffer;
class VeltraContext;

// Host-side handle of the image saver interface object. Its users call the interface object
// in `api` directly; this only creates and connects it, and keeps its inputs alive.
class ImageSaver : public RefCounted
{
public:
	// Creates "ImageSaverDLLAPI" and connects it to the render's buffers (float_buffer may be
	// null) and render settings; scene_file_path goes into the images' metadata. A settings
	// error of the interface object is thrown as Veltra::Exception.
	ImageSaver(const VeltraContext& context, const String& scene_file_path, const Reference<RenderBuffer>& render_buffer,
		const Reference<UInt8Buffer>& uint8_buffer, const Reference<FloatBuffer>& float_buffer,
		const Reference<SceneNodeRenderSettings>& render_settings);
	// Releases the interface object first (it finishes the saves already requested), then the
	// inputs.
	~ImageSaver() override;

	const String& getErrorString() const;

	Reference<RenderBuffer> renderBuffer;
	Reference<UInt8Buffer> uint8Buffer;
	Reference<FloatBuffer> floatBuffer;
	Reference<SceneNodeRenderSettings> renderSettings;
	Handle<ImageSaverDLLAPI> api;
};

} // namespace Veltra
