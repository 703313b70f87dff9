#pragma once

// The host's drawing of a triangle mesh into a viewport's graphics window: every visible edge
// of every face as a line segment (the recording window keeps lines only), and the extended
// display flags an object passes along, kept on the window for a test to read.

#include "exporters/max/fakehost/Geometry.h"
#include "exporters/max/fakehost/Graphics.h"

namespace MaxSDK
{

// Extended display flags of the host (what an object is told to show besides its wire).
enum : int
{
	EXT_DISP_NONE = 0,
	EXT_DISP_SELECTED = 1 << 0,
	EXT_DISP_TARGET_SELECTED = 1 << 1,
	EXT_DISP_LOOKAT_SELECTED = 1 << 2,
	EXT_DISP_ONLY_SELECTED = 1 << 3,
	EXT_DISP_DRAGGING = 1 << 4,
	EXT_DISP_ZOOM_EXT = 1 << 5,
	EXT_DISP_GROUP_EXT = 1 << 6,
	EXT_DISP_ZOOMSEL_EXT = 1 << 7
};

// A viewport rectangle, in pixels.
struct Rect
{
	int left = 0, top = 0, right = 0, bottom = 0;
};

// What the last call drew with: the flags and the number of segments.
struct MeshDrawRecord
{
	int flags = 0;
	int segments = 0;
};

// Draws the mesh's visible edges in the window's transform; answers the segments drawn.
int renderMesh(Mesh& mesh, GraphicsWindow& gw, const Rect* rect, int compFlags, MeshDrawRecord* record = nullptr);

} // namespace MaxSDK
