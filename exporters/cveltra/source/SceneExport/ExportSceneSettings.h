#pragma once

// The scene-wide nodes of an export frame: default materials and light layers (the camera and
// the tone mapping: ExportCamera.h).

#include "exporters/cveltra/fakehost/Host.h"

class ExportFrame;

namespace Veltra
{
class SceneNodeRenderSettings;
}

// The frame's fallback materials: "nullMat" (a null material) and "default" (grey diffuse).
void makeDefaultMaterials(ExportFrame& frame);
// The frame's light layers into the render settings.
void exportLightLayers(Veltra::SceneNodeRenderSettings& render_settings, ExportFrame& frame);
