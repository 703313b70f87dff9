#include "exporters/cveltra/source/command/freeRenderBufferCommand.h"

#include "exporters/cveltra/source/InHostRenderState.h"

#include <utility>

bool FreeRenderBufferCommand::enabled(fakehost::Document&)
{
	Lock lock(inHostRenderState.mutex);
	return inHostRenderState.renderer.isNull() && inHostImageSaver.nonNull();
}

bool FreeRenderBufferCommand::execute(fakehost::Document&)
{
	Reference<Veltra::ImageSaver> saver;
	{
		Lock lock(inHostRenderState.mutex);
		saver = std::move(inHostImageSaver);
	}
	// The last reference goes outside the lock: destroying the saver may wait for its writes.
	saver = Reference<Veltra::ImageSaver>();
	return true;
}
