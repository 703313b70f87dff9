#pragma once

// A viewport's graphics window that records what objects draw: markers and polylines in world
// space with their colours, and the hit test of a pick region against what is drawn. The
// stand-in views the world from the top: a pick region is a point of the world's XY plane with
// a radius, and a line hits when it passes within the radius of it.

#include "exporters/max/fakehost/MaxTypes.h"

#include <vector>

namespace MaxSDK
{

struct Box3
{
	Point3 pmin, pmax;
	bool empty = true;

	void Init() { empty = true; }
	bool IsEmpty() const { return empty; }
	Box3& operator+=(const Point3& p);
	// The box of the eight corners transformed.
	Box3 transformed(const Matrix3& tm) const;
};

struct HitRegion
{
	Point3 at; // world XY
	float radius = 1.f;
};

enum MarkerType : int
{
	POINT_MRKR = 0,
	X_MRKR = 2,
	BIG_BOX_MRKR = 9
};

constexpr int LINE_COLOR = 0;

class GraphicsWindow
{
public:
	struct Drawn
	{
		bool marker = false;
		int markerType = -1; // of a marker
		Color colour;
		std::vector<Point3> points; // world space
		bool closed = false;
	};

	void setTransform(const Matrix3& m) { tm = m; }
	Matrix3 getTransform() const { return tm; }
	void setColor(int what, const Color& c) { if(what == LINE_COLOR) colour = c; }
	void setColor(int what, float r, float g, float b) { setColor(what, Color(r, g, b)); }
	void marker(const Point3* xyz, MarkerType type);
	// ct points, closed joins the last to the first; colours and edge flags are not kept.
	void polyline(int ct, const Point3* xyz, const Point3* rgb, int closed, const int* es);
	// Picking: while a region is set, drawing records hits against it instead of lines.
	void setHitRegion(const HitRegion* region);
	void clearHitCode() { hit = false; }
	int checkHitCode() const { return hit ? 1 : 0; }
	// Leaves the hit test.
	void clearHitRegion() { picking = false; }

	std::vector<Drawn> drawn;

private:
	Matrix3 tm;
	Color colour;
	HitRegion region;
	bool picking = false;
	bool hit = false;
};

} // namespace MaxSDK
