/*
 * Both methods read the shared render state under its mutex, so execute's renderer check and its
 * request are one step to other holders.
 */
#include "exporters/cveltra/source/command/updateCommand.h"

#include "exporters/cveltra/source/InHostRenderState.h"

bool UpdateImageCommand::execute(fakehost::Document&)
{
	Lock lock(inHostRenderState.mutex);
	if(inHostRenderState.renderer.nonNull())
		inHostRenderState.toneMapRequested = true;
	return true;
}

bool UpdateImageCommand::enabled(fakehost::Document&)
{
	Lock lock(inHostRenderState.mutex);
	return inHostRenderState.renderer.nonNull();
}
