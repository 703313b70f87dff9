#pragma once

#include "core/Vec2f.h"
#include "core/Vec4f.h"

// Cellular noise: one feature point per unit cell, at the cell centre moved by up to half the
// irregularity along each axis (the offsets come from NoiseTables.T through the lattice hash);
// the nearest feature point among the cells around p is returned. With irregularity up to 1
// a feature point stays in its cell.
namespace Voronoi
{

// p = (x, y, z, 1): the fourth component enters the distance as (1 - p.w)^2.
// closest_out gets the nearest feature point (fourth component 1); dist_out its distance.
void evaluate3D(const Vec4f& p, float irregularity, Vec4f& closest_out, float& dist_out);

void evaluate2D(const Vec2f& p, float irregularity, Vec2f& closest_out, float& dist_out);

} // namespace Voronoi
