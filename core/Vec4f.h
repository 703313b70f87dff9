#pragma once

#include <string>

// Four single-precision floats in one 16-byte aligned group.
class alignas(16) Vec4f
{
public:
	Vec4f() {}
	Vec4f(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

	bool operator==(const Vec4f& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }

	float& operator[](int i) { return (&x)[i]; }
	float operator[](int i) const { return (&x)[i]; }

	// "(x, y, z, w)": x, y and z in scientific form with seven decimals ("1.0000000E+00"),
	// w as the shortest float text.
	std::string toString() const;

	float x, y, z, w;
};
