#pragma once

#include "core/Vec3f.h"

#include <cstddef>
#include <vector>

// Clips a closed polygon against planes given as five floats each (normal x, y, z, w, d),
// keeping the part where dot(normal, (p, 1)) - d <= 0. poly is replaced by the result (empty
// when nothing is left); scratch is working storage.
void clipPolygonToPlanes(const float* planes, size_t num_planes, std::vector<Vec3f>& poly, std::vector<Vec3f>& scratch);
