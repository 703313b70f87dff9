#pragma once

// Turns the scene's descriptions of the render settings, the tone mapping and the camera's
// aperture into the render core's objects.

#include "core/FileUtils.h"
#include "core/Reference.h"
#include "graphics/ImageMap.h"

#include <string>

class Aperture;
class Map2D;
class PrintOutput;
class RendererSettings;
class ToneMapper;
namespace Veltra
{
class ApertureShape;
class LayerSetting;
class SceneNodeCamera;
class SceneNodeRenderSettings;
class SceneNodeTonemapping;
class TaskManager;
}


// The renderer settings of a settings node; a null node gives the defaults. Forced changes
// (splatter, resize filter) are reported on print_output as NOTE / WARNING lines. Throws
// Veltra::Exception.
RendererSettings makeRendererSettings(const Veltra::SceneNodeRenderSettings* settings, PrintOutput& print_output);

// The tone mapper of a tone-mapping node. base_dir is the installation directory holding
// data/; the camera mapper's response file is joined to it (or, for a confined scene, resolved
// by the path rules). The camera mapper's film is exposed by the camera (cameraExposure; no
// camera node: 1). Throws Veltra::Exception.
Reference<ToneMapper> createToneMapper(const Veltra::SceneNodeTonemapping& tonemapping, const Veltra::SceneNodeCamera* camera,
	const std::string& base_dir, const FileUtils::ScenePathRules& path_rules = FileUtils::ScenePathRules());

// What the camera's exposure makes of the scene's radiance on its film, the factor of the
// camera's own importance for a ray through the sensor centre: for the thin lens
// 0.0009948096 x exposure_duration x (lens area pi r^2) / lens_sensor_dist^2 (the f-number's
// pi / (4 N^2)), for the orthographic and spherical cameras 2e-6 x exposure_duration. The
// render buffers hold radiance; only the camera tone mapper, a film, takes this exposure.
double cameraExposure(const Veltra::SceneNodeCamera& camera);

// The XYZ gain of a light layer's scale.
void getLayerGainXYZ(const Veltra::LayerSetting& layer_setting, double gain_xyz_out[3]);

// The first channel of a square image as a float map. Throws Veltra::Exception.
Reference<ImageMapFloat> loadObstacleMap(const std::string& base_dir, const std::string& image_path,
	const FileUtils::ScenePathRules& path_rules = FileUtils::ScenePathRules());

// The aperture of a shape (null: circular); its shapeHash is the shape's hash. Throws
// Veltra::Exception.
Reference<Aperture> createAperture(const std::string& base_dir, const Veltra::ApertureShape* shape,
	const Reference<Map2D>& obstacle_map, Veltra::TaskManager& task_manager,
	const FileUtils::ScenePathRules& path_rules = FileUtils::ScenePathRules());
