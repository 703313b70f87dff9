#pragma once

// The camera and the image chain: the active view's camera and its camera tag become the scene's
// camera node, the image settings of its render settings and its tone mapping.

#include "exporters/cveltra/fakehost/Host.h"
#include "core/Reference.h"

#include <array>
#include <cstdint>
#include <string>

class ExportFrame;

namespace Veltra
{
class SceneNodeCamera;
class SceneNodeRenderSettings;
class SceneNodeTonemapping;
}

// Camera-tag parameters the export reads (the tag's own code keeps their defaults).
namespace CameraTagParam
{
constexpr int32_t WHITE_BALANCE = 1917;
constexpr int32_t WHITE_POINT_X = 2005;
constexpr int32_t WHITE_POINT_Y = 2006;
constexpr int32_t AUTOFOCUS = 1925;
constexpr int32_t SHUTTER_SPEED = 1926;
constexpr int32_t F_NUMBER = 1927;
constexpr int32_t FILM_ISO = 1942;
constexpr int32_t EV_ADJUST = 1943;
constexpr int32_t RESPONSE_FILE = 1944; // of older scenes
constexpr int32_t TONE_MAPPER = 1945;
constexpr int32_t REINHARD_PRE_SCALE = 1949; // also the linear and filmic scale
constexpr int32_t REINHARD_POST_SCALE = 1950;
constexpr int32_t REINHARD_BURN = 1952;
constexpr int32_t SUPER_SAMPLING = 1960;
constexpr int32_t WATERMARK = 1961;
constexpr int32_t INFO_OVERLAY = 1994;
constexpr int32_t DIFFRACTION_MODE = 1962;
constexpr int32_t APERTURE_DIFFRACTION = 2000;
constexpr int32_t APERTURE_SHAPE = 1963;
constexpr int32_t NUM_BLADES = 1967;
constexpr int32_t BLADE_OFFSET = 1968;
constexpr int32_t BLADE_CURVATURE_RADIUS = 1969;
constexpr int32_t START_ANGLE = 1970;
constexpr int32_t APERTURE_IMAGE = 1971;
constexpr int32_t OBSTACLE_MAP_ON = 1979;
constexpr int32_t OBSTACLE_MAP = 1980;
constexpr int32_t SPLAT_FILTER = 1977;
constexpr int32_t SPLAT_RING = 1984;
constexpr int32_t SPLAT_BLUR = 1985;
constexpr int32_t DOWNSIZE_FILTER = 1978;
constexpr int32_t DOWNSIZE_RING = 1986;
constexpr int32_t DOWNSIZE_BLUR = 1987;
constexpr int32_t DOWNSIZE_RADIUS = 1999;
constexpr int32_t REGION_ON = 1988;
constexpr int32_t REGION_X1 = 1989;
constexpr int32_t REGION_X2 = 1990;
constexpr int32_t REGION_Y1 = 1991;
constexpr int32_t REGION_Y2 = 1992;
constexpr int32_t RESPONSE_FUNCTION = 2001;
constexpr int32_t SPHERICAL = 2002;
}

// Choice values of the camera tag.
namespace CameraTagChoice
{
constexpr int32_t WHITE_BALANCE_CUSTOM = 2004;
constexpr int32_t TONE_LINEAR = 1946;
constexpr int32_t TONE_REINHARD = 1947;
constexpr int32_t TONE_CAMERA = 1948;
constexpr int32_t TONE_FILMIC = 2003;
constexpr int32_t APERTURE_CIRCULAR = 1964;
constexpr int32_t APERTURE_GENERATED = 1965;
constexpr int32_t APERTURE_IMAGE = 1966;
constexpr int32_t FILTER_MN_CUBIC = 1974;
constexpr int32_t FILTER_FAST_BOX = 1975;
constexpr int32_t FILTER_GAUSSIAN = 1976;
constexpr int32_t FILTER_RADIAL = 1998;
constexpr int32_t DIFFRACTION_POST_PROCESS = 1982;
constexpr int32_t DIFFRACTION_DURING_RENDER = 1983;
}

// The new tag's shutter speed and f-number: what a value of 0 or less is taken as.
constexpr double DEFAULT_SHUTTER_SPEED = 500.0;
constexpr double DEFAULT_F_NUMBER = 16.0;
// The f-number of a camera without the tag.
constexpr double UNTAGGED_F_NUMBER = 8.0;
// The focus distance written for a camera focused at infinity, in metres.
constexpr double FOCUS_AT_INFINITY = 1e9;

// The camera response functions, by the camera tag's choice, and the folder of the renderer's
// data that holds them.
constexpr int32_t NUM_RESPONSE_FUNCTIONS = 58;
extern const std::array<const char*, NUM_RESPONSE_FUNCTIONS> responseFunctionNames;
extern const char* const RESPONSE_FUNCTIONS_DIR; // "data/camera_response_functions/"
// The path of choice index; an index outside the list gives the first.
std::string responseFunctionPath(int64_t index);

// The active view's camera of the document, its container and its camera tag's container; any
// of them may be absent.
struct SceneCamera
{
	fakehost::BaseObject* camera = nullptr;
	fakehost::Container* data = nullptr;
	fakehost::Container* tag = nullptr;
};
SceneCamera findSceneCamera(fakehost::Document* document);

// 1 / the tag's shutter speed in seconds (a speed of 0 or less counts as the new tag's).
double cameraTagExposure(const fakehost::Container& tag);

// Fills the frame's new camera node and, when given, the render settings' image settings; sets
// the frame's camera shift. A document without a scene camera keeps the node's defaults and
// says so on the console.
bool exportCamera(Veltra::SceneNodeCamera& camera, const Reference<Veltra::SceneNodeRenderSettings>& render_settings, ExportFrame& frame);
// Adds the camera's placement for the current document frame (its matrix less the frame's
// camera shift) to the frame's camera node and marks the frame's camera done.
void addCameraKeyframe(const fakehost::Matrix& camera_matrix, ExportFrame& frame);
// The tone mapper of the scene camera's tag (Reinhard 1.4 / 1.7 / 7 without one).
bool exportToneMapping(Veltra::SceneNodeTonemapping& tone_mapping, fakehost::Document* document);
