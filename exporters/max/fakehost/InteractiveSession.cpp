/*
 * Starts an interactive session, calling BeginSession last so that the renderer already holds all
 * its inputs.
 */
#include "exporters/max/fakehost/InteractiveSession.h"

#include "exporters/max/fakehost/Core.h"

namespace MaxSDK
{

void beginInteractiveSession(IInteractiveRender& ir, INode* scene_root, ViewExp& viewport, IIRenderMgr& display,
	IRenderProgressCallback& progress, Bitmap& bitmap)
{
	// The host state keeps the viewport's address, so the viewport must outlive that use.
	state().viewports = { &viewport };
	state().activeViewport = 0;
	ir.SetIIRenderMgr(&display);
	ir.SetProgressCallback(&progress);
	ir.SetSceneINode(scene_root);
	ir.SetUseViewINode(false);
	ir.SetViewExp(&viewport);
	ir.SetBitmap(&bitmap);
	ir.BeginSession();
}

} // namespace MaxSDK
