#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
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

// Both components with their sign bits cleared and nothing else changed (NaNs keep their
// payload; -0 becomes +0).
inline Vec2f abs(const Vec2f& v)
{
	const uint32_t magnitude_mask = 0x7FFFFFFFu;
	return Vec2f(std::bit_cast<float>(std::bit_cast<uint32_t>(v.x) & magnitude_mask),
		std::bit_cast<float>(std::bit_cast<uint32_t>(v.y) & magnitude_mask));
}

// Squared distance between the points a and b.
inline float dist2(const Vec2f& a, const Vec2f& b)
{
	const float dx = b.x - a.x;
	const float dy = b.y - a.y;
	return dy * dy + dx * dx;
}
