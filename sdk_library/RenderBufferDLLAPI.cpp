/*
 * Makes a RenderBuffer for a scene root and turns an Exception or a failed allocation into a null
 * reference with a text in error_out, which is cleared first.
 */
#include "sdk_client/RenderBufferDLLAPI.h"

#include "sdk_client/RenderBuffer.h"
#include "sdk/SceneNode.h"
#include "sdk/VeltraException.h"

#include <new>

namespace Veltra
{

Reference<RenderBuffer> RenderBufferDLLAPI::makeRenderBuffer(const Reference<SceneNodeRoot>& root, bool gpu_layout, String& error_out)
{
	error_out = String();
	try
	{
		return Reference<RenderBuffer>(new RenderBuffer(root, gpu_layout));
	}
	catch(Exception& e)
	{
		error_out = String(e.what());
	}
	catch(std::bad_alloc&)
	{
		error_out = String("Error while allocating image buffer: memory allocation failure.");
	}
	return Reference<RenderBuffer>();
}

} // namespace Veltra
