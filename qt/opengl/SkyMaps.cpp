#include "qt/opengl/SkyMaps.h"

#include <cmath>
#include <vector>

namespace
{
const double pi = 3.14159265358979323846;
}

Vec3f latLongDirection(int x, int y, int width, int height)
{
	const double phi = 2 * pi * (x + 0.5) / width;
	const double theta = pi * (y + 0.5) / height;
	return Vec3f((float)(std::cos(phi) * std::sin(theta)), (float)(std::sin(phi) * std::sin(theta)), (float)std::cos(theta));
}

ImageMapFloatRef makeLatLongSkyMap(const SkyRadianceFunction& radiance, int width, int height)
{
	ImageMapFloatRef map = new ImageMapFloat(width, height, 3);
	for(int y = 0; y < height; ++y)
		for(int x = 0; x < width; ++x)
			radiance(latLongDirection(x, y, width, height), map->getPixel(x, y));
	return map;
}

Vec3f cubeFaceDirection(int face, int x, int y, int face_size)
{
	// Texel centres in [-1, 1]; s runs along the columns and t down the rows, with the major
	// axis and signs of the GL's cube map selection table.
	const float s = 2.f * ((float)x + 0.5f) / (float)face_size - 1.f;
	const float t = 2.f * ((float)y + 0.5f) / (float)face_size - 1.f;
	Vec3f d;
	switch(face)
	{
	case 0: d = Vec3f(1, -t, -s); break;
	case 1: d = Vec3f(-1, -t, s); break;
	case 2: d = Vec3f(s, 1, t); break;
	case 3: d = Vec3f(s, -1, -t); break;
	case 4: d = Vec3f(s, -t, 1); break;
	default: d = Vec3f(-s, -t, -1); break;
	}
	const float inv_len = 1.f / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
	return Vec3f(d.x * inv_len, d.y * inv_len, d.z * inv_len);
}

void makeCosineCubeFaces(const ImageMapFloat& lat_long, int face_size, ImageMapFloatRef faces_out[6])
{
	const int w = (int)lat_long.mapWidth(), h = (int)lat_long.mapHeight();

	// Each source texel as a direction and its radiance times its solid angle.
	struct Source
	{
		Vec3f dir;
		double weighted[3];
	};
	std::vector<Source> sources;
	sources.reserve((size_t)w * h);
	for(int y = 0; y < h; ++y)
	{
		// The exact solid angle of the texel's band, split evenly between its texels.
		const double theta0 = pi * y / h, theta1 = pi * (y + 1) / h;
		const double d_omega = 2 * pi * (std::cos(theta0) - std::cos(theta1)) / w;
		for(int x = 0; x < w; ++x)
		{
			const float* L = lat_long.getPixel(x, y);
			sources.push_back(Source{latLongDirection(x, y, w, h), {L[0] * d_omega, L[1] * d_omega, L[2] * d_omega}});
		}
	}

	for(int f = 0; f < 6; ++f)
	{
		faces_out[f] = new ImageMapFloat(face_size, face_size, 3);
		for(int y = 0; y < face_size; ++y)
			for(int x = 0; x < face_size; ++x)
			{
				const Vec3f n = cubeFaceDirection(f, x, y, face_size);
				double sum[3] = {0, 0, 0};
				for(const Source& s : sources)
				{
					const double c = (double)n.x * s.dir.x + (double)n.y * s.dir.y + (double)n.z * s.dir.z;
					if(c > 0)
						for(int k = 0; k < 3; ++k)
							sum[k] += c * s.weighted[k];
				}
				float* out = faces_out[f]->getPixel(x, y);
				for(int k = 0; k < 3; ++k)
					out[k] = (float)(sum[k] / pi);
			}
	}
}
