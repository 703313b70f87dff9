#pragma once

// Two doubles; the value of the two-component editor controls' signals.
struct Vec2d
{
	Vec2d() : x(0), y(0) {}
	Vec2d(double x_, double y_) : x(x_), y(y_) {}

	bool operator==(const Vec2d& o) const { return x == o.x && y == o.y; }

	double x, y;
};
