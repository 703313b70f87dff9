#pragma once

// The runner's room: a closed box with a white floor, ceiling, back and front wall, the left wall
// of a red plug-in material and the right wall of a green standard material, an area light in
// the ceiling and the view camera inside looking at the back wall.

#include "exporters/cveltra/fakehost/Host.h"

#include <string>

namespace room
{

// The room: x within +-HALF_WIDTH, y from 0 to HEIGHT, z within +-HALF_DEPTH (host units).
constexpr double HALF_WIDTH = 300, HEIGHT = 400, HALF_DEPTH = 500;
// The view camera's place; it looks along +z with y up.
constexpr double CAMERA_X = 0, CAMERA_Y = 200, CAMERA_Z = -450;
// The plug-in material the room's own walls get (the left wall's is red) and the standard
// material's colour.
constexpr int32_t PLUGIN_MATERIAL = 1024337;

// Adds the room's walls, light, materials and view camera to the document. With a material file
// named, the left wall's plug-in material is an external material of that file. False when the
// host cannot make the plug-in material (the plug-in is not loaded).
bool build(fakehost::Document& document, const std::string& left_wall_file = std::string());

} // namespace room
