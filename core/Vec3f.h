#pragma once

#include <string>

// Three single-precision floats.
class Vec3f
{
public:
	Vec3f() {}
	Vec3f(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

	bool operator==(const Vec3f& o) const { return x == o.x && y == o.y && z == o.z; }

	// "(x,y,z)", each component the shortest text that reads back as the same float.
	std::string toString() const;

	float x, y, z;
};
