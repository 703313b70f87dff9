/*
 * A small double-precision vector whose operators return new values, apart from += and -=, which
 * change the left side. Nothing guards against overflow or division by zero; isFinite lets a
 * caller detect the result.
 */
#pragma once

#include <cmath>

// Three doubles: positions and directions where single precision would drift, such as a camera
// moved step by step from the GUI.
struct Vec3d
{
	constexpr Vec3d() : x(0), y(0), z(0) {}
	constexpr Vec3d(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
	// Reads three consecutive doubles, so v must point to at least that many.
	explicit Vec3d(const double* v) : x(v[0]), y(v[1]), z(v[2]) {}

	Vec3d operator+(const Vec3d& o) const { return Vec3d(x + o.x, y + o.y, z + o.z); }
	Vec3d operator-(const Vec3d& o) const { return Vec3d(x - o.x, y - o.y, z - o.z); }
	Vec3d operator-() const { return Vec3d(-x, -y, -z); }
	Vec3d operator*(double s) const { return Vec3d(x * s, y * s, z * s); }
	Vec3d operator/(double s) const { return Vec3d(x / s, y / s, z / s); }
	Vec3d& operator+=(const Vec3d& o) { x += o.x; y += o.y; z += o.z; return *this; }
	Vec3d& operator-=(const Vec3d& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
	// Exact comparison: -0 equals +0, and a vector holding a NaN differs even from itself.
	bool operator==(const Vec3d& o) const { return x == o.x && y == o.y && z == o.z; }
	bool operator!=(const Vec3d& o) const { return !(*this == o); }

	double length() const { return std::sqrt(x * x + y * y + z * z); }
	bool isFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

	double x, y, z;
};

inline Vec3d operator*(double s, const Vec3d& v) { return v * s; }
inline double dot(const Vec3d& a, const Vec3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Right-handed: x cross y gives z. Swapping the arguments flips the sign, and parallel inputs give
// zero.
inline Vec3d crossProduct(const Vec3d& a, const Vec3d& b)
{
	return Vec3d(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
