/*
 * Asks the context's library for a render buffer and turns its null result and error text into a
 * VeltraException.
 */
#include "sdk_client/RenderBuffer.h"

#include "sdk_client/CreateInterface.h"
#include "sdk_client/RenderBufferDLLAPI.h"
#include "sdk/SceneNode.h"

namespace Veltra
{

RenderBufferRef createRenderBuffer(const VeltraContext& context, const Reference<SceneNodeRoot>& root, bool gpu_layout)
{
	Handle<RenderBufferDLLAPI> api = createInterface<RenderBufferDLLAPI>(context, "RenderBufferDLLAPI");
	String error;
	RenderBufferRef buffer = api->makeRenderBuffer(root, gpu_layout, error);
	// The null buffer alone marks failure; error is not tested.
	if(buffer.isNull())
		throw VeltraException(error);
	return buffer;
}

} // namespace Veltra
