#include "render/camera/ColourSpaceConverter.h"

#include "graphics/Colour3f.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/VeltraException.h"


namespace
{

// Bradford cone-response matrix and its inverse, as single-precision constants.
const Matrix3d bradford(
	0.8951, 0.2664, -0.1614,
	-0.7502, 1.7135, 0.0367,
	0.0389, -0.0685, 1.0296);

const Matrix3d bradford_inverse(
	0.986993, -0.147054, 0.159963,
	0.432305, 0.51836, 0.049291,
	-0.008529, 0.040043, 0.968487);

// CIE XYZ -> linear sRGB (D65 white).
const Matrix3d xyz_to_sRGB(
	3.24071, -1.53726, -0.498571,
	-0.969258, 1.87599, 0.0415557,
	0.0556352, -0.203996, 1.05707);

// Rows of the Bradford matrix, each scaled by the cone response of the D65 white (Y = 1).
const Matrix3d bradford_times_D65_cones(
	0.842686784770299, 0.250800768629898, -0.1519491138852296,
	-0.7805105754016365, 1.782731186229257, 0.03818280250870765,
	0.04238323337119884, -0.07463371300779127, 1.1217938072474214);


void mulVec(const Matrix3d& m, const double v[3], double out[3])
{
	for(int i = 0; i < 3; ++i)
		out[i] = m.e[3 * i] * v[0] + m.e[3 * i + 1] * v[1] + m.e[3 * i + 2] * v[2];
}

// Cone responses of the white of chromaticity (x, y) scaled to Y = 1.
void whiteConeResponse(double x, double y, double cone_out[3])
{
	const double xyz[3] = { x / y, 1.0, (1 - x - y) / y };
	mulVec(bradford, xyz, cone_out);
}

} // namespace


ColourSpaceConverter::ColourSpaceConverter(double source_white_x, double source_white_y, double dest_white_x, double dest_white_y)
{
	double source_cone[3], dest_cone[3];
	whiteConeResponse(source_white_x, source_white_y, source_cone);
	whiteConeResponse(dest_white_x, dest_white_y, dest_cone);

	// (M_B^-1 D) with D = diag(dest / source): scales the columns of M_B^-1.
	Matrix3d inverse_times_d = bradford_inverse;
	for(int r = 0; r < 3; ++r)
		for(int c = 0; c < 3; ++c)
			inverse_times_d.e[3 * r + c] *= dest_cone[c] / source_cone[c];

	xyz_to_linear_sRGB = xyz_to_sRGB;
	adaptation = Matrix3d::mul(inverse_times_d, bradford);
	combined = Matrix3d::mul(xyz_to_linear_sRGB, adaptation);
}


Chromaticity ColourSpaceConverter::getWhitePoint(const std::string& name)
{
	// The scene description owns the table of named whites (the same one its render settings
	// read); only the exception type differs here.
	Chromaticity white;
	try
	{
		Veltra::SceneNodeRenderSettings::getWhitePointForWhiteBalance(name, white.x, white.y);
	}
	catch(Veltra::VeltraException& e)
	{
		throw ColourSpaceConverterExcep(e.what());
	}
	return white;
}


void ColourSpaceConverter::convertLinearSRGBToXYZ(float* pixels, size_t count, size_t stride)
{
	Matrix3d inverse;
	if(!Matrix3d::invert(xyz_to_sRGB, inverse))
		return; // cannot happen: the matrix is fixed and regular

	float m[9];
	for(int i = 0; i < 9; ++i)
		m[i] = (float)inverse.e[i];

	for(size_t p = 0; p < count; ++p)
	{
		float* px = pixels + p * stride;
		const float r = px[0], g = px[1], b = px[2];
		px[0] = m[0] * r + m[1] * g + m[2] * b;
		px[1] = m[3] * r + m[4] * g + m[5] * b;
		px[2] = m[6] * r + m[7] * g + m[8] * b;
	}
}


Chromaticity ColourSpaceConverter::findWhitePointForColour(const Colour3f& target_rgb, const Colour3f& point_xyz)
{
	// Balancing to D65 scales cone channel i by D65_i / source_i, so the source white's cone
	// response is c_i = D65_i (M_B xyz)_i / (K rgb)_i, with K = M_B M_rgb^-1 taking the target
	// back to cone space.
	Matrix3d rgb_to_xyz;
	Matrix3d::invert(xyz_to_sRGB, rgb_to_xyz);
	const Matrix3d k = Matrix3d::mul(bradford, rgb_to_xyz);

	const double rgb[3] = { target_rgb.r, target_rgb.g, target_rgb.b };
	const double xyz[3] = { point_xyz.r, point_xyz.g, point_xyz.b };
	double numer[3], denom[3];
	mulVec(bradford_times_D65_cones, xyz, numer);
	mulVec(k, rgb, denom);
	const double cone[3] = { numer[0] / denom[0], numer[1] / denom[1], numer[2] / denom[2] };

	double white[3];
	mulVec(bradford_inverse, cone, white);
	const double sum = white[0] + white[1] + white[2];
	return Chromaticity{ white[0] / sum, white[1] / sum };
}
