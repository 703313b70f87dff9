#pragma once

#include "graphics/ImageMap.h"
#include "core/Vec3f.h"

#include <functional>

// Radiance (linear sRGB, three floats) arriving from a unit direction, z up.
typedef std::function<void(const Vec3f& dir, float rgb_out[3])> SkyRadianceFunction;

// The direction of texel (x, y) of a width x height latitude-longitude map: phi = 2 pi u and
// theta = pi v at the texel centre (u, v), row 0 at the zenith, as the shaders read it.
Vec3f latLongDirection(int x, int y, int width, int height);

// A 3-channel latitude-longitude map of the radiance at each texel centre.
ImageMapFloatRef makeLatLongSkyMap(const SkyRadianceFunction& radiance, int width, int height);

// Six 3-channel cube faces of face_size x face_size texels in GL order (+X, -X, +Y, -Y, +Z, -Z,
// rows and columns as GL addresses them), each texel holding (1/pi) integral L cos dω over the
// hemisphere about its direction, integrated over the texels of the latitude-longitude map.
void makeCosineCubeFaces(const ImageMapFloat& lat_long, int face_size, ImageMapFloatRef faces_out[6]);

// The unit direction GL samples for texel (x, y) of cube face (0 to 5, +X first).
Vec3f cubeFaceDirection(int face, int x, int y, int face_size);
