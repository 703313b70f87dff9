#pragma once

// Pictures that the runner saved, for tests: binary PPM files read back with the means of
// their regions.

#include "graphics/ImageMap.h"
#include "graphics/PNGCodec.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace VeltraMax
{

// An RGB picture of 8 bits a channel.
struct Picture
{
	int width = 0, height = 0;
	std::vector<double> rgb; // 0..255

	// Mean of columns x0..x1 over the middle half of the rows.
	void region(int x0, int x1, double out[3]) const
	{
		out[0] = out[1] = out[2] = 0;
		int n = 0;
		for(int y = height / 4; y < 3 * height / 4; ++y)
			for(int x = x0; x < x1; ++x, ++n)
				for(int c = 0; c < 3; ++c)
					out[c] += rgb[((size_t)y * width + x) * 3 + c];
		for(int c = 0; c < 3; ++c)
			out[c] /= n;
	}

	// Mean of the cell (cx, cy) of a grid of n x m cells.
	void cell(int cx, int cy, int n, int m, double out[3]) const
	{
		out[0] = out[1] = out[2] = 0;
		int count = 0;
		for(int y = cy * height / m; y < (cy + 1) * height / m; ++y)
			for(int x = cx * width / n; x < (cx + 1) * width / n; ++x, ++count)
				for(int c = 0; c < 3; ++c)
					out[c] += rgb[((size_t)y * width + x) * 3 + c];
		for(int c = 0; c < 3; ++c)
			out[c] /= std::max(1, count);
	}
};

inline Picture readPPM(const std::string& path)
{
	Picture p;
	std::ifstream in(path, std::ios::binary);
	std::string magic;
	int maxval = 0;
	in >> magic >> p.width >> p.height >> maxval;
	in.get();
	if(magic != "P6" || maxval != 255)
		return Picture();
	std::vector<unsigned char> bytes((size_t)p.width * p.height * 3);
	in.read(reinterpret_cast<char*>(bytes.data()), (std::streamsize)bytes.size());
	p.rgb.assign(bytes.begin(), bytes.end());
	return p;
}

// A linear colour value in the PNG's encoding: the sRGB curve, 0..255.
inline double srgbLevel(double linear)
{
	const double v = std::min(1.0, std::max(0.0, linear));
	return 255.0 * (v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055);
}

// A PFM picture's linear colours in the PNG's encoding, rows from the top.
inline Picture readPFMAsSRGB(const std::string& path)
{
	Picture p;
	std::ifstream in(path, std::ios::binary);
	std::string magic;
	double scale = 0;
	in >> magic >> p.width >> p.height >> scale;
	in.get();
	if(magic != "PF" || scale >= 0)
		return Picture();
	std::vector<float> values((size_t)p.width * p.height * 3);
	in.read(reinterpret_cast<char*>(values.data()), (std::streamsize)(values.size() * sizeof(float)));
	p.rgb.resize(values.size());
	for(int y = 0; y < p.height; ++y)
		for(size_t i = 0; i < (size_t)p.width * 3; ++i)
			p.rgb[(size_t)y * p.width * 3 + i] = srgbLevel(values[(size_t)(p.height - 1 - y) * p.width * 3 + i]);
	return p;
}

// An 8-bit PNG's RGB levels.
inline Picture readPNG(const std::string& path)
{
	Picture p;
	Reference<Map2D> map = PNGCodec::read(path);
	const ImageMapUInt8* pixels = dynamic_cast<const ImageMapUInt8*>(map.getPointer());
	if(!pixels)
		return p;
	p.width = (int)map->mapWidth();
	p.height = (int)map->mapHeight();
	for(int y = 0; y < p.height; ++y)
		for(int x = 0; x < p.width; ++x)
			for(int c = 0; c < 3; ++c)
				p.rgb.push_back(pixels->getPixel(x, y)[c]);
	return p;
}

} // namespace VeltraMax
