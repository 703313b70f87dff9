#pragma once

#include "core/RefCounted.h"
#include "core/Vec2f.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace Veltra { class Rotation; }

// Turns the raw coordinates a hit supplies for a texture into the coordinates (s, t) at which
// its image is sampled. Immutable once built and read by every render thread at once; the
// count is changed only while the render world is built or destroyed.
class TexCoordGenerator : public RefCounted
{
public:
	virtual ~TexCoordGenerator() {}

	virtual Vec2f getTexCoords(const Vec2f& raw) const = 0;
	// A VSL expression of the transformed coordinates of a VSL variable "uv".
	virtual std::string getTexCoordsVSLExpr() const = 0;
	// A VSL mat2x2 constructor holding the 2x2 matrix.
	virtual std::string getMatrixVSLExpr() const = 0;
};


// s = m00 u + m01 v + t0, t = m10 u + m11 v + t1, in single precision. Texture parameters hold
// the concrete generator so that this call is inlined.
class UVTexCoordGenerator final : public TexCoordGenerator
{
public:
	UVTexCoordGenerator(double m00, double m01, double m10, double m11, double t0, double t1);

	Vec2f getTexCoords(const Vec2f& uv) const override
	{
		return Vec2f(matrix[0] * uv.x + matrix[1] * uv.y + translation[0], matrix[2] * uv.x + matrix[3] * uv.y + translation[1]);
	}
	// "uv" for exactly the identity, else a vec2 of the two sums.
	std::string getTexCoordsVSLExpr() const override;
	std::string getMatrixVSLExpr() const override;

	float matrix[4];      // m00, m01, m10, m11
	float translation[2]; // t0, t1
};


// Spherical angles (phi azimuth, theta polar angle from +z) of a direction, rotated, to
// s = 1 - phi'/(2 pi), t = 1 - theta'/pi. s lies in [0.5, 1.5]; the texture lookup wraps it.
class SphericalTexCoordGenerator final : public TexCoordGenerator
{
public:
	// A matrix rotation (taken as given) or an axis rotation (the axis normalised).
	explicit SphericalTexCoordGenerator(const Veltra::Rotation& rotation);

	Vec2f getTexCoords(const Vec2f& phi_theta) const override
	{
		if(rotates_about_z_only) // a turn about z only shifts phi: no trigonometry
			return Vec2f(1.f - (z_angle + phi_theta.x) * INV_2PI, 1.f - phi_theta.y * INV_PI);
		return rotatedTexCoords(phi_theta);
	}
	// Both throw Veltra::Exception: generated shader code takes UV generators only.
	std::string getTexCoordsVSLExpr() const override;
	std::string getMatrixVSLExpr() const override;

	static constexpr float INV_2PI = 0.15915494f;
	static constexpr float INV_PI = 0.31830987f;

	float matrix[9]; // row-major rotation
	int32_t rotates_about_z_only; // 0 or 1
	float z_angle; // radians; meaningful when rotates_about_z_only

private:
	Vec2f rotatedTexCoords(const Vec2f& phi_theta) const;
};


// For environment maps: passes its input through. The environment reads the rotation itself.
class SphericalEnvTexCoordGenerator final : public TexCoordGenerator
{
public:
	// Nine values, row-major.
	explicit SphericalEnvTexCoordGenerator(const float* world_to_texture);

	Vec2f getTexCoords(const Vec2f& raw) const override { return raw; }
	// Both throw Veltra::Exception.
	std::string getTexCoordsVSLExpr() const override;
	std::string getMatrixVSLExpr() const override;

	float world_to_texture_matrix[9]; // row-major rotation
};
