#pragma once

#include <cstdint>

// Where a ray hit a geometry: the sub-element (a mesh's triangle) and two coordinates on it
// whose meaning each geometry class fixes (barycentric weights of corners 1 and 2 for a mesh,
// the convention of Embree's u, v).
class HitInfo
{
public:
	HitInfo() {}
	HitInfo(uint32_t sub_elem_index_, float a, float b) : sub_elem_index(sub_elem_index_) { sub_elem_coords[0] = a; sub_elem_coords[1] = b; }

	float sub_elem_coords[2];
	uint32_t sub_elem_index;
};

// A hit and its distance along the ray.
class DistanceHitInfo
{
public:
	HitInfo hitinfo;
	float dist;
};
