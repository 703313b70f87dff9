#pragma once

// Host scenes a user writes for the runner: a JSON file read into a host document (objects with
// their parameters, points and polygons, UVs, materials, tags, instances, motion, the view
// camera, the render size and render settings). Every error names the file and the element.
//
// {
//   "size": [W, H],                                  the render data's size (default 64 x 48)
//   "fps": 30, "frame": 0,                           the document's frame rate and current frame
//   "renderSettings": { "ID": VALUE, ... },          parameters of the plug-in's render settings
//   "materials": [ {
//       "name": "Gold",
//       "kind": "plugin" | "standard",               the plug-in's material (default) or the host's
//       "data": { "ID": VALUE, ... },                its parameters
//       "colour": [r, g, b],                         standard: the colour channel's colour
//       "texture": "wood.png",                       standard: a bitmap in the colour channel
//       "shaders": { "ID": "file.png", ... }         a bitmap shader linked at the parameter ID
//   } ],
//   "objects": [ {
//       "name": "Ball",
//       "type": "polygon" | "sphere" | "cube" | "plane" | "disc" | "cylinder" | "light" | "camera" |
//               "instance" | "veltra instance" | "section plane" | a host type number,
//       "position": [x, y, z], "axes": [[x axis], [y axis], [z axis]],
//       "data": { "ID": VALUE, ... },                the object's parameters
//       "points": [[x, y, z], ...], "polygons": [[a, b, c, d], ...] (d = c for a triangle),
//       "uvw": [[[u, v], [u, v], [u, v], [u, v]], ...]   a UVW tag, one entry per polygon,
//       "material": "Gold", "projection": "uvw" | "flat" | "spherical" | "cylindrical" | "cubic",
//       "link": "Other object",                      an instance's object
//       "tags": [ { "type": ID, "data": { "ID": VALUE, ... } } ],   the plug-in's tags (other
//                                                    types: host tags, e.g. 5612 the phong tag)
//       "motion": [ { "time": seconds, "position": [...], "axes": [...] }, ... ],
//       "view": true,                                a camera: the active view's camera
//       "children": [ ... ]
//   } ]
// }
//
// A VALUE is true or false, a number (a whole number is stored as an integer, which the host
// also reads as a real; { "real": 2 } forces a real), [x, y, z] (a vector), { "file": PATH }
// (a file name, relative to the scene file's folder) or { "link": NAME } (a material, else an
// object, of that name).

#include "exporters/cveltra/fakehost/Host.h"

#include <string>

namespace scenefile
{

struct SceneFileSettings
{
	int64_t width = 64, height = 48;
};

// Reads the file into the document (which holds the render data and the plug-in's render
// settings video post already, in renderData[0]). Throws std::runtime_error naming the file and
// the element when the file cannot be read or holds something the host cannot make.
SceneFileSettings load(const std::string& path, fakehost::Document& document);

} // namespace scenefile
