#pragma once

// For checks of exported documents: the host view camera's rays, the boxes they meet, polygon
// boxes and the grey of the frame's default material.

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/Host.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

// The frame's grey default material, RGB 0.8 with gamma 2.2, as an albedo.
inline double defaultMaterialAlbedo()
{
	return std::pow(0.8, 2.2);
}

// The direction of the host view camera's ray through the centre of pixel (x, y) of a w x h
// picture: the camera looks along the host's z, y up, its horizontal field spanning tan 0.5
// either side.
inline fakehost::Vector hostCameraRay(int x, int y, int w, int h)
{
	const double tan_h = 0.5, tan_v = 0.5 * h / w;
	return { ((x + 0.5) / w * 2 - 1) * tan_h, (1 - (y + 0.5) / h * 2) * tan_v, 1 };
}

// Whether the ray from the origin along d meets the axis-aligned box of that half size about
// the centre, ahead of the origin.
inline bool rayMeetsBox(const fakehost::Vector& origin, const fakehost::Vector& d, const fakehost::Vector& centre, double half)
{
	const fakehost::Vector o{ origin.x - centre.x, origin.y - centre.y, origin.z - centre.z };
	double t0 = -1e300, t1 = 1e300;
	for(const auto& [oc, dc] : { std::pair{ o.x, d.x }, std::pair{ o.y, d.y }, std::pair{ o.z, d.z } })
	{
		const double ta = (-half - oc) / dc, tb = (half - oc) / dc;
		t0 = std::max(t0, std::min(ta, tb));
		t1 = std::min(t1, std::max(ta, tb));
	}
	return t0 <= t1 && t1 > 0;
}

// A polygon object: the axis-aligned box from lo to hi, six quads facing out.
inline std::shared_ptr<fakehost::BaseObject> polygonBox(const std::string& name, const fakehost::Vector& lo, const fakehost::Vector& hi)
{
	auto box = fakehost::makeObject(fakehost::OBJECT_POLYGON, name);
	for(int i = 0; i < 8; ++i)
		box->points.push_back({ i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z });
	box->polygons = { { 0, 1, 3, 2 }, { 4, 6, 7, 5 }, { 0, 4, 5, 1 }, { 2, 3, 7, 6 }, { 0, 2, 6, 4 }, { 1, 5, 7, 3 } };
	return box;
}
// The box of that half size about the object's origin.
inline std::shared_ptr<fakehost::BaseObject> polygonBox(const std::string& name, double half)
{
	return polygonBox(name, { -half, -half, -half }, { half, half, half });
}
