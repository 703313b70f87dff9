#pragma once

// The scene-wide nodes of an export frame: camera, tone mapping, default materials and light
// layers. The camera's lens and image chain and the render settings' light layers are filled
// in by their own converters; until then the nodes keep their defaults.

#include "exporters/cveltra/fakehost/Host.h"
#include "core/Reference.h"

class ExportFrame;

namespace Veltra
{
class SceneNodeCamera;
class SceneNodeRenderSettings;
class SceneNodeTonemapping;
}

// Fills the frame's camera node; the render settings, when given, get the frame's image size.
bool exportCamera(Veltra::SceneNodeCamera& camera, const Reference<Veltra::SceneNodeRenderSettings>& render_settings, ExportFrame& frame);
// Adds the camera's placement for the current document frame (its matrix less the frame's
// camera shift) to the frame's camera node and marks the frame's camera done.
void addCameraKeyframe(const fakehost::Matrix& camera_matrix, ExportFrame& frame);
bool exportToneMapping(Veltra::SceneNodeTonemapping& tone_mapping, fakehost::Document* document);
// The frame's fallback materials: "nullMat" (a null material) and "default" (grey diffuse).
void makeDefaultMaterials(ExportFrame& frame);
// The frame's light layers into the render settings.
void exportLightLayers(Veltra::SceneNodeRenderSettings& render_settings, ExportFrame& frame);
