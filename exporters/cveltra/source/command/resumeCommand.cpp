/*
 * Both methods test the shared in-host renderer under the state's mutex, and execute clears the
 * paused flag that enabled reads, so a resumed render disables the command.
 */
#include "exporters/cveltra/source/command/resumeCommand.h"

#include "exporters/cveltra/source/InHostRenderState.h"

bool ResumeRenderCommand::execute(fakehost::Document&)
{
	Lock lock(inHostRenderState.mutex);
	if(inHostRenderState.renderer.nonNull())
	{
		inHostRenderState.renderer->impl->resumeRendering();
		inHostRenderState.paused = false;
	}
	return true;
}

bool ResumeRenderCommand::enabled(fakehost::Document&)
{
	Lock lock(inHostRenderState.mutex);
	return inHostRenderState.renderer.nonNull() && inHostRenderState.paused;
}
