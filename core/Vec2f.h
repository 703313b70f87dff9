#pragma once

#include <cmath>
#include <string>

// Two single-precision floats.
class Vec2f
{
public:
	Vec2f() {}
	Vec2f(float x_, float y_) : x(x_), y(y_) {}

	bool operator==(const Vec2f& o) const { return x == o.x && y == o.y; }

	float length() const { return std::sqrt(x * x + y * y); }

	// "(x,y)", each component the shortest text that reads back as the same float.
	std::string toString() const;

	float x, y;
};

// Component-wise a - b.
inline Vec2f operator-(const Vec2f& a, const Vec2f& b) { return Vec2f(a.x - b.x, a.y - b.y); }

// Squared distance between the points a and b.
inline float dist2(const Vec2f& a, const Vec2f& b)
{
	const float dx = b.x - a.x;
	const float dy = b.y - a.y;
	return dy * dy + dx * dx;
}
