/*
 * Turns draw calls into world-space records or into a pick result. Marker and polyline carry their
 * points through the current transform; with no hit region set they append to the drawn list,
 * otherwise they record nothing and only raise the hit flag. The flag accumulates over draw calls
 * until it is cleared, so each separate pick has to clear it first.
 */
#include "exporters/max/fakehost/Graphics.h"

#include <algorithm>
#include <cmath>

namespace MaxSDK
{

namespace
{

// Distance from p to the segment ab in the XY plane.
float distanceXY(const Point3& p, const Point3& a, const Point3& b)
{
	const float dx = b.x - a.x, dy = b.y - a.y;
	const float len2 = dx * dx + dy * dy;
	// A segment of zero length takes u = 0 and measures to a, which lets marker pass its point as
	// both ends.
	float u = len2 > 0.f ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.f;
	u = std::clamp(u, 0.f, 1.f);
	const float ex = a.x + u * dx - p.x, ey = a.y + u * dy - p.y;
	return std::sqrt(ex * ex + ey * ey);
}

} // namespace

Box3& Box3::operator+=(const Point3& p)
{
	// The first point replaces both corners, since Init leaves their old values in place.
	if(empty)
	{
		pmin = pmax = p;
		empty = false;
		return *this;
	}
	for(int i = 0; i < 3; ++i)
	{
		pmin[i] = std::min(pmin[i], p[i]);
		pmax[i] = std::max(pmax[i], p[i]);
	}
	return *this;
}

Box3 Box3::transformed(const Matrix3& tm) const
{
	Box3 out;
	if(empty)
		return out;
	for(int i = 0; i < 8; ++i)
		out += tm.PointTransform(Point3((i & 1) ? pmax.x : pmin.x, (i & 2) ? pmax.y : pmin.y, (i & 4) ? pmax.z : pmin.z));
	return out;
}

void GraphicsWindow::marker(const Point3* xyz, MarkerType type)
{
	const Point3 p = tm.PointTransform(*xyz);
	if(picking)
	{
		hit = hit || distanceXY(region.at, p, p) <= region.radius;
		return;
	}
	Drawn d;
	d.marker = true;
	d.markerType = (int)type;
	d.colour = colour;
	d.points.push_back(p);
	drawn.push_back(d);
}

void GraphicsWindow::polyline(int ct, const Point3* xyz, const Point3*, int closed, const int*)
{
	Drawn d;
	d.colour = colour;
	d.closed = closed != 0;
	for(int i = 0; i < ct; ++i)
		d.points.push_back(tm.PointTransform(xyz[i]));
	if(picking)
	{
		const size_t n = d.points.size();
		for(size_t i = 0; i + 1 < n + (d.closed ? 1 : 0); ++i)
			if(distanceXY(region.at, d.points[i], d.points[(i + 1) % n]) <= region.radius)
				hit = true;
		return;
	}
	drawn.push_back(d);
}

void GraphicsWindow::setHitRegion(const HitRegion* r)
{
	// The region is copied, so the caller's may go away; null ends picking and leaves the hit flag
	// as it is.
	picking = r != nullptr;
	if(r)
		region = *r;
}

} // namespace MaxSDK
