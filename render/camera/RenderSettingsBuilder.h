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
// by the path rules). Throws Veltra::Exception.
Reference<ToneMapper> createToneMapper(const Veltra::SceneNodeTonemapping& tonemapping, const std::string& base_dir,
	const FileUtils::ScenePathRules& path_rules = FileUtils::ScenePathRules());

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
