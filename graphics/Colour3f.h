/*
 * Plain value arithmetic on three floats; nothing is clamped, so sums and differences may leave
 * the 0 to 1 range.
 */
#pragma once

// Linear RGB colour of three single-precision floats.
class Colour3f
{
public:
	// Leaves r, g and b uninitialised; assign them before reading.
	Colour3f() {}
	explicit Colour3f(float v) : r(v), g(v), b(v) {}
	Colour3f(float r_, float g_, float b_) : r(r_), g(g_), b(b_) {}

	Colour3f operator+(const Colour3f& o) const { return Colour3f(r + o.r, g + o.g, b + o.b); }
	Colour3f operator-(const Colour3f& o) const { return Colour3f(r - o.r, g - o.g, b - o.b); }
	Colour3f operator*(float f) const { return Colour3f(r * f, g * f, b * f); }
	Colour3f& operator+=(const Colour3f& o) { r += o.r; g += o.g; b += o.b; return *this; }
	Colour3f& operator*=(float f) { r *= f; g *= f; b *= f; return *this; }
	// Exact float comparison with no tolerance, so a colour holding a NaN differs even from
	// itself.
	bool operator==(const Colour3f& o) const { return r == o.r && g == o.g && b == o.b; }
	bool operator!=(const Colour3f& o) const { return !(*this == o); }

	float r, g, b;
};

inline Colour3f operator*(float f, const Colour3f& c) { return c * f; }
