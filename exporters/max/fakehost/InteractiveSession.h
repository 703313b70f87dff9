#pragma once

// The host's start of an interactive (ActiveShade) session: the viewport becomes the host's
// only and active one, and the renderer's interactive part gets the display, the progress
// callback, the scene root, the viewport (without a view node) and the bitmap, then begins.

#include "exporters/max/fakehost/Renderers.h"

namespace MaxSDK
{

void beginInteractiveSession(IInteractiveRender& ir, INode* scene_root, ViewExp& viewport, IIRenderMgr& display,
	IRenderProgressCallback& progress, Bitmap& bitmap);

} // namespace MaxSDK
