/*
 * Builds the generators that turn a hit's raw coordinates into image coordinates, and writes the
 * affine kind out as VSL text. Double inputs are narrowed to float once, in the constructors, so
 * lookups and shader text work from the same rounded values. The spherical constructor also picks
 * the path the inline getTexCoords takes later: a plain shift of phi, or rotatedTexCoords with the
 * full matrix. Both spherical kinds throw when asked for VSL text.
 */
#include "render/spectral/TexCoordGenerator.h"

#include "sdk/KeyFrame.h"
#include "sdk/Rotation.h"
#include "core/Exception.h"
#include "core/StringUtils.h"

#include <algorithm>

UVTexCoordGenerator::UVTexCoordGenerator(double m00, double m01, double m10, double m11, double t0, double t1)
{
	matrix[0] = (float)m00;
	matrix[1] = (float)m01;
	matrix[2] = (float)m10;
	matrix[3] = (float)m11;
	translation[0] = (float)t0;
	translation[1] = (float)t1;
}

std::string UVTexCoordGenerator::getTexCoordsVSLExpr() const
{
	// Compared after narrowing to float, so 1.00000001 counts as 1; a shift as small as 0.0005
	// still gives the full vec2.
	if(matrix[0] == 1 && matrix[1] == 0 && matrix[2] == 0 && matrix[3] == 1 && translation[0] == 0 && translation[1] == 0)
		return "uv";
	using StringUtils::floatLiteralString;
	return "vec2(uv.x * " + floatLiteralString(matrix[0]) + " + uv.y * " + floatLiteralString(matrix[1]) + " + " + floatLiteralString(translation[0]) +
		", uv.x * " + floatLiteralString(matrix[2]) + " + uv.y * " + floatLiteralString(matrix[3]) + " + " + floatLiteralString(translation[1]) + ")";
}

std::string UVTexCoordGenerator::getMatrixVSLExpr() const
{
	using StringUtils::floatLiteralString;
	// Entries go out in storage order m00, m01, m10, m11; the translation is not part of this
	// text.
	return "mat2x2(" + floatLiteralString(matrix[0]) + ", " + floatLiteralString(matrix[1]) + ", " + floatLiteralString(matrix[2]) + ", " +
		floatLiteralString(matrix[3]) + ")";
}


namespace
{

void normalise3(float* v)
{
	// A zero vector gives 0 / 0, so all three components become NaN.
	const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
	for(int i = 0; i < 3; ++i)
		v[i] /= len;
}

} // namespace


SphericalTexCoordGenerator::SphericalTexCoordGenerator(const Veltra::Rotation& rotation)
:	rotates_about_z_only(0), z_angle(0)
{
	if(rotation.getType() == Veltra::Rotation::AxisRotationType)
	{
		const Veltra::AxisRotation& r = static_cast<const Veltra::AxisRotation&>(rotation);
		float axis[3] = { (float)r.axis[0], (float)r.axis[1], (float)r.axis[2] };
		normalise3(axis);
		// The tolerance applies to the unit axis: (0, 0, 2) passes, (1e-4, 0, 1) does not. The
		// last test keeps the sign: (0, 0, -1) gives |-1 - 1| = 2 and goes through the matrix,
		// since adding z_angle to phi would turn it the wrong way.
		const bool about_z = std::fabs(axis[0]) <= 1e-5f && std::fabs(axis[1]) <= 1e-5f && std::fabs(axis[2] - 1.f) <= 1e-5f; // NaN fails
		float unit_axis[3] = { axis[0], axis[1], axis[2] };
		normalise3(unit_axis);
		const ::Matrix3f m = Veltra::rotationMatrix3f(unit_axis, (float)r.angle);
		std::copy(m.e, m.e + 9, matrix);
		if(about_z)
		{
			rotates_about_z_only = 1;
			z_angle = (float)r.angle;
		}
	}
	else if(rotation.getType() == Veltra::Rotation::MatrixRotationType)
	{
		const Veltra::MatrixRotation& r = static_cast<const Veltra::MatrixRotation&>(rotation);
		for(int i = 0; i < 9; ++i)
			matrix[i] = (float)r.matrix[i];
		static const float IDENTITY[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
		// The match is exact: an entry of 1e-9 survives as a float and selects the general path.
		if(std::equal(matrix, matrix + 9, IDENTITY))
			rotates_about_z_only = 1; // z_angle 0
	}
	else
		throw Veltra::Exception("Unknown rotation type.");
}

Vec2f SphericalTexCoordGenerator::rotatedTexCoords(const Vec2f& phi_theta) const
{
	const float sin_theta = std::sin(phi_theta.y);
	const float dx = std::cos(phi_theta.x) * sin_theta;
	const float dy = std::sin(phi_theta.x) * sin_theta;
	const float dz = std::cos(phi_theta.y);
	const float* m = matrix;
	const float x = m[0] * dx + m[1] * dy + m[2] * dz;
	const float y = m[3] * dx + m[4] * dy + m[5] * dz;
	const float z = m[6] * dx + m[7] * dy + m[8] * dz;
	const float len = std::sqrt(x * x + y * y + z * z);
	// A matrix taken as given can send a direction to zero; z / len would then be 0 / 0 and t NaN.
	if(len == 0)
		return Vec2f(0, 0);
	// |z| <= len holds in floats too (rounding is monotonic and sqrt(z * z) = |z|): acos
	// gets no value outside [-1, 1].
	return Vec2f(1.f - std::atan2(y, x) * INV_2PI, 1.f - std::acos(z / len) * INV_PI);
}

std::string SphericalTexCoordGenerator::getTexCoordsVSLExpr() const
{
	throw Veltra::Exception("spherical tex coord generation not supported.");
}

std::string SphericalTexCoordGenerator::getMatrixVSLExpr() const
{
	throw Veltra::Exception("spherical tex coord generation not supported.");
}


SphericalEnvTexCoordGenerator::SphericalEnvTexCoordGenerator(const float* world_to_texture)
{
	std::copy(world_to_texture, world_to_texture + 9, world_to_texture_matrix);
}

std::string SphericalEnvTexCoordGenerator::getTexCoordsVSLExpr() const
{
	throw Veltra::Exception("spherical env tex coord generation not supported.");
}

std::string SphericalEnvTexCoordGenerator::getMatrixVSLExpr() const
{
	throw Veltra::Exception("spherical env tex coord generation not supported.");
}
