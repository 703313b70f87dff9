#include "exporters/cveltra/source/InHostRenderState.h"

InHostRenderState inHostRenderState;
Reference<Veltra::ImageSaver> inHostImageSaver;

InHostRenderState::InHostRenderState()
:	paused(false),
	toneMapRequested(false),
	newRender(false)
{}

void InHostRenderState::clear()
{
	renderer = Reference<Veltra::Renderer>();
	toneMapper = Reference<Veltra::ToneMapper>();
	sceneRoot = Reference<Veltra::SceneNodeRoot>();
	paused = false;
	toneMapRequested = false;
	newRender = false;
}
