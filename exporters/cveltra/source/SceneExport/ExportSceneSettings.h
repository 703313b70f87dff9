#pragma once

// The scene-wide nodes of an export frame: the renderer settings from the render-settings
// object, the fallback materials, the lights' emission materials and the light layers (the
// camera and the tone mapping: ExportCamera.h).

#include "exporters/cveltra/fakehost/Host.h"
#include "sdk/LayerSetting.h"
#include "sdk/Material.h"

#include <cstdint>
#include <string>

class ExportFrame;

namespace Veltra
{
class SceneNodeRenderSettings;
}

// The renderer settings of the frame's render-settings container into the node, and the frame's
// clay and GPU switches. Without the container only the integrator is written (bidirectional,
// no Metropolis) and the result is false. With build flags 2 (in-host rendering) or in a
// material preview the renderer saves no images of its own.
bool exportRendererSettings(Veltra::SceneNodeRenderSettings& render_settings, ExportFrame& frame, int32_t build_flags);

// The frame's fallback materials: "nullMat" (a null material) and "default" (grey diffuse, or
// the Oren-Nayar clay material when the frame renders clay).
void makeDefaultMaterials(ExportFrame& frame);
// The clay material of the frame: Oren-Nayar with the clay colour (gamma 2.2) and sigma 0.3.
Reference<Veltra::OrenNayarMaterial> makeClayMaterial(const ExportFrame& frame);
// A new "defaultLight" emission material for the light (from its light tag, else from its
// colour times brightness), added to the scene and made the frame's light material. Nothing for
// a null light.
void makeLightMaterial(const fakehost::BaseObject* light, ExportFrame& frame);

// One layer setting for each host light layer the frame used, at its scene index, with the
// render-settings object's name and scale; then the frame's list into the render settings.
void exportLightLayers(Veltra::SceneNodeRenderSettings& render_settings, ExportFrame& frame);
// Entry index of the frame's layer settings := an enabled layer of that name and scale (the
// list grows with empty entries as needed).
void setLightLayerSetting(const std::string& name, int32_t index, const Veltra::LayerScaleRef& scale, ExportFrame& frame);
