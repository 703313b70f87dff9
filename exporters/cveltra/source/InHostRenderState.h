#pragma once

#include "core/Mutex.h"
#include "core/Reference.h"
#include "sdk/SceneNode.h"
#include "sdk_client/ImageSaver.h"
#include "sdk_client/Renderer.h"
#include "sdk_client/ToneMapper.h"

// The render that runs in the host's picture viewer, as its render thread and the picture-viewer
// commands share it. Every member is read and written under mutex.
class InHostRenderState
{
public:
	InHostRenderState();

	// Releases and empties the renderer, tone mapper and scene root and clears the flags. Takes
	// no lock: the caller holds mutex.
	void clear();

	Mutex mutex;
	Reference<Veltra::Renderer> renderer;
	Reference<Veltra::ToneMapper> toneMapper;
	Reference<Veltra::SceneNodeRoot> sceneRoot;
	bool paused;
	bool toneMapRequested;
	bool newRender;
};

extern InHostRenderState inHostRenderState;

// The saver of the last picture-viewer render, kept for the save commands until the next such
// render replaces it; written under inHostRenderState.mutex. It must go before the SDK library
// is unloaded.
extern Reference<Veltra::ImageSaver> inHostImageSaver;

// The scene path of renders in the host: the plug-in work folder's "quickrender/quickrender.vls"
// (the bare relative path without a work folder). No file is written there.
std::string quickRenderScenePath();
