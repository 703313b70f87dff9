#pragma once

#include "core/Exception.h"
#include "core/Matrix3d.h"
#include "core/ThreadSafeRefCounted.h"
#include "core/Reference.h"

#include <cstddef>
#include <string>

class Colour3f;


class ColourSpaceConverterExcep : public Veltra::Exception
{
public:
	explicit ColourSpaceConverterExcep(const std::string& message) : Veltra::Exception(message) {}
};


// A CIE xy chromaticity.
struct Chromaticity
{
	double x, y;
};


// White balance and the change from CIE XYZ to linear sRGB in one 3x3 matrix: a Bradford
// adaptation from a source white to a destination white (D65 in the renderer), then XYZ to
// linear sRGB. Immutable after construction; read from any number of threads.
class ColourSpaceConverter : public ThreadSafeRefCounted
{
public:
	ColourSpaceConverter(double source_white_x, double source_white_y, double dest_white_x, double dest_white_y);

	// The chromaticity of a named white ("E", "D50", "D55", "D65", "D75", "A", "B", "C", "9300",
	// "F2", "F7", "F11"; exact, case-sensitive). Throws ColourSpaceConverterExcep for any other.
	static Chromaticity getWhitePoint(const std::string& name);

	// Replaces r, g, b (the first three floats of each of count pixels, stride floats apart)
	// by X, Y, Z; the inverse of xyz_to_linear_sRGB. Other floats are left alone.
	static void convertLinearSRGBToXYZ(float* pixels, size_t count, size_t stride);

	// The white under which the colour point_xyz shows as target_rgb (linear sRGB) once
	// balanced to D65. With target (1, 1, 1) this is the white that makes the point neutral.
	static Chromaticity findWhitePointForColour(const Colour3f& target_rgb, const Colour3f& point_xyz);

	Matrix3d xyz_to_linear_sRGB; // fixed XYZ -> linear sRGB
	Matrix3d adaptation;         // XYZ -> XYZ, source white to destination white
	Matrix3d combined;           // xyz_to_linear_sRGB * adaptation: scene XYZ -> balanced linear sRGB
};

typedef Reference<ColourSpaceConverter> ColourSpaceConverterRef;
