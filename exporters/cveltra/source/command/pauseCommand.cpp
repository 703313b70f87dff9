/*
 * Pauses the in-host render; both methods hold the state's mutex, so the renderer reference and
 * the paused flag are read and changed together.
 */
#include "exporters/cveltra/source/command/pauseCommand.h"

#include "exporters/cveltra/source/InHostRenderState.h"

bool PauseRenderCommand::execute(fakehost::Document&)
{
	Lock lock(inHostRenderState.mutex);
	if(inHostRenderState.renderer.nonNull())
	{
		inHostRenderState.renderer->impl->pauseRendering();
		inHostRenderState.paused = true;
	}
	return true;
}

bool PauseRenderCommand::enabled(fakehost::Document&)
{
	Lock lock(inHostRenderState.mutex);
	return inHostRenderState.renderer.nonNull() && !inHostRenderState.paused;
}
