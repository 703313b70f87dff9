#pragma once

// Host lights as emitting geometry: a small sphere for an omni light, a tiny square for a spot
// light and a host primitive of the area light's shape for an area light, each carrying the
// light's emission material; the light tag's emission scale and IES profile on their models.

#include "exporters/cveltra/fakehost/Host.h"

#include <cstdint>
#include <memory>

class ExportFrame;

namespace Veltra
{
class SceneNodeModel;
}

// Light tag parameters read here: emission scale on (Boolean), its measure (one of the four
// values below), its value (real, 100 by default); IES profile file (IES profile on: Boolean
// LIGHT_TAG_IES_ON).
constexpr int32_t LIGHT_TAG_EMISSION_SCALE_ON = 1312;
constexpr int32_t LIGHT_TAG_EMISSION_MEASURE = 1300;
constexpr int32_t LIGHT_TAG_MEASURE_FLUX = 1302;
constexpr int32_t LIGHT_TAG_MEASURE_INTENSITY = 1304;
constexpr int32_t LIGHT_TAG_MEASURE_LUMINANCE = 1305;
constexpr int32_t LIGHT_TAG_MEASURE_EMITTANCE = 1306;
constexpr int32_t LIGHT_TAG_EMISSION_SCALE_VALUE = 1301;
constexpr int32_t LIGHT_TAG_IES_FILE = 1308;

// Runs the host's make-editable command on a primitive of the temporary document: the polygon
// object it makes (the command's first result), or null when the command fails.
std::shared_ptr<fakehost::BaseObject> makeEditable(fakehost::BaseObject* primitive, fakehost::Document& document);

// Appends the light tag's emission scale (when its switch is on) for the frame's light
// material to the model.
void addLightTagEmissionScale(const fakehost::Container& tag, Veltra::SceneNodeModel& model, ExportFrame& frame);
