#pragma once

#include <cmath>
#include <string>

// Four single-precision floats in one 16-byte aligned group. Points carry w = 1, directions
// and normals w = 0. The arithmetic is component-wise over all four lanes, which the compiler
// turns into single SIMD instructions.
class alignas(16) Vec4f
{
public:
	Vec4f() {}
	Vec4f(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
	explicit Vec4f(float s) : x(s), y(s), z(s), w(s) {}

	bool operator==(const Vec4f& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
	bool operator!=(const Vec4f& o) const { return !(*this == o); }

	float& operator[](int i) { return (&x)[i]; }
	float operator[](int i) const { return (&x)[i]; }

	Vec4f operator+(const Vec4f& o) const { return Vec4f(x + o.x, y + o.y, z + o.z, w + o.w); }
	Vec4f operator-(const Vec4f& o) const { return Vec4f(x - o.x, y - o.y, z - o.z, w - o.w); }
	Vec4f operator*(const Vec4f& o) const { return Vec4f(x * o.x, y * o.y, z * o.z, w * o.w); }
	Vec4f operator*(float s) const { return Vec4f(x * s, y * s, z * s, w * s); }
	Vec4f operator/(float s) const { return *this * (1.f / s); }
	Vec4f operator-() const { return Vec4f(-x, -y, -z, -w); }

	Vec4f& operator+=(const Vec4f& o) { x += o.x; y += o.y; z += o.z; w += o.w; return *this; }
	Vec4f& operator-=(const Vec4f& o) { x -= o.x; y -= o.y; z -= o.z; w -= o.w; return *this; }
	Vec4f& operator*=(float s) { x *= s; y *= s; z *= s; w *= s; return *this; }

	// "(x, y, z, w)": x, y and z in scientific form with seven decimals ("1.0000000E+00"),
	// w as the shortest float text.
	std::string toString() const;

	float x, y, z, w;
};

inline Vec4f operator*(float s, const Vec4f& v) { return v * s; }

// Dot product over all four components.
inline float dot(const Vec4f& a, const Vec4f& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
// Dot product of x, y and z only.
inline float dot3(const Vec4f& a, const Vec4f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Cross product of the x, y, z parts; w = 0.
inline Vec4f crossProduct(const Vec4f& a, const Vec4f& b)
{
	return Vec4f(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0);
}

// Lengths over all four components: callers pass directions with w = 0.
inline float length2(const Vec4f& v) { return dot(v, v); }
inline float length(const Vec4f& v) { return std::sqrt(dot(v, v)); }
inline Vec4f normalise(const Vec4f& v) { return v * (1.f / length(v)); }

inline Vec4f min(const Vec4f& a, const Vec4f& b)
{
	return Vec4f(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z, a.w < b.w ? a.w : b.w);
}
inline Vec4f max(const Vec4f& a, const Vec4f& b)
{
	return Vec4f(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z, a.w > b.w ? a.w : b.w);
}
inline Vec4f abs(const Vec4f& v) { return Vec4f(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z), std::fabs(v.w)); }

// The same vector with w replaced.
inline Vec4f withW(const Vec4f& v, float w) { return Vec4f(v.x, v.y, v.z, w); }

inline bool isFinite(const Vec4f& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w); }
