// Writes the realtime view's sky maps, the daylight sky of the sun-and-sky model without its
// sun, in linear sRGB:
//   gl_data/specular_refl_sky_no_sun_combined.exr  256 x 128 latitude-longitude radiance
//   gl_data/diffuse_sky_no_sun_0..5.exr           32 x 32 cosine-convolved cube faces
// The view lights a surface facing the sun with 1 (its sun term), so radiance is scaled to
// match: one unit is 1e5 / pi cd/m^2, a clear day's sun giving about pi. Below the horizon lies
// a grey ground (albedo 0.2) lit by the sky alone.
//
// Usage: make_gl_sky_data <output gl_data directory>

#include "qt/opengl/SkyMaps.h"

#include "render/camera/SkyLight.h"

#include "graphics/EXRCodec.h"
#include "core/Exception.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

namespace
{

// The default sun direction of the view, (0.2, 0.2, 1) normalised.
const double sun_x = 0.2, sun_y = 0.2, sun_z = 1.0;
const double turbidity = 2.2;
const float ground_albedo = 0.2f;
const double units_per_cd_m2 = 3.14159265358979323846 * 1e-5;

void skyRGB(const SkyLight& sky, const Vec3f& dir, float rgb_out[3])
{
	// The Perez sky as the model computes it: luminance and chromaticity.
	const Vec4f d(dir.x, dir.y, std::max(dir.z, 0.001f), 0.f);
	const Vec4f dn = normalise(d);
	float f1[3], f2[3];
	sky.zenith_angle_table.lookup(std::fabs(dn.z), f1);
	float t = (dot3(dn, sky.frame_s) + 1) * 0.5f;
	t *= t;
	t *= t;
	t *= t;
	sky.sun_angle_table.lookup(t, f2);
	const double Y = f1[0] * f2[0] * sky.zenith_Y * sky.inv_zenith_F[0];
	const double x = f1[1] * f2[1] * sky.zenith_x * sky.inv_zenith_F[1];
	const double y = f1[2] * f2[2] * sky.zenith_y * sky.inv_zenith_F[2];

	const double X = x / y * Y, Z = (1 - x - y) / y * Y;
	const double r = 3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z;
	const double g = -0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z;
	const double b = 0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z;
	rgb_out[0] = (float)(std::max(r, 0.0) * units_per_cd_m2);
	rgb_out[1] = (float)(std::max(g, 0.0) * units_per_cd_m2);
	rgb_out[2] = (float)(std::max(b, 0.0) * units_per_cd_m2);
}

void writeMap(const ImageMapFloat& map, const std::string& path)
{
	EXRCodec::SaveOptions options;
	options.bit_depth = EXRCodec::BitDepth_32; // the engine takes float maps only
	EXRCodec::write(map.getData(), map.mapWidth(), map.mapHeight(), 3, false, path, "", options);
}

} // namespace

int main(int argc, char** argv)
{
	if(argc != 2)
	{
		std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
		return 2;
	}
	try
	{
		const std::string out_dir = argv[1];
		std::filesystem::create_directories(out_dir);

		const double len = std::sqrt(sun_x * sun_x + sun_y * sun_y + sun_z * sun_z);
		const double sun_dir[3] = {sun_x / len, sun_y / len, sun_z / len};
		const SkyLight sky(sun_dir, turbidity, false, true, 0, 0);

		// The sky's light on an upward surface, for the ground's radiance.
		ImageMapFloatRef upper = makeLatLongSkyMap([&](const Vec3f& d, float rgb[3]) {
			if(d.z > 0)
				skyRGB(sky, d, rgb);
			else
				rgb[0] = rgb[1] = rgb[2] = 0;
		}, 256, 128);
		ImageMapFloatRef upper_faces[6];
		makeCosineCubeFaces(*upper, 4, upper_faces);
		float ground[3] = {0, 0, 0};
		for(int y = 0; y < 4; ++y)
			for(int x = 0; x < 4; ++x)
				for(int k = 0; k < 3; ++k)
					ground[k] += upper_faces[4]->getPixel(x, y)[k] * ground_albedo / 16;

		ImageMapFloatRef lat_long = makeLatLongSkyMap([&](const Vec3f& d, float rgb[3]) {
			if(d.z > 0)
				skyRGB(sky, d, rgb);
			else
				for(int k = 0; k < 3; ++k)
					rgb[k] = ground[k];
		}, 256, 128);
		writeMap(*lat_long, out_dir + "/specular_refl_sky_no_sun_combined.exr");

		ImageMapFloatRef faces[6];
		makeCosineCubeFaces(*lat_long, 32, faces);
		for(int i = 0; i < 6; ++i)
			writeMap(*faces[i], out_dir + "/diffuse_sky_no_sun_" + std::to_string(i) + ".exr");
		return 0;
	}
	catch(std::exception& e)
	{
		std::fprintf(stderr, "make_gl_sky_data: %s\n", e.what());
		return 1;
	}
	catch(Veltra::Exception& e)
	{
		std::fprintf(stderr, "make_gl_sky_data: %s\n", e.what().c_str());
		return 1;
	}
}
