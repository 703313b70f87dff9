#pragma once

// Three doubles; the value of the three-component editor controls' signals.
struct Vec3d
{
	Vec3d() : x(0), y(0), z(0) {}
	Vec3d(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}

	bool operator==(const Vec3d& o) const { return x == o.x && y == o.y && z == o.z; }

	double x, y, z;
};
