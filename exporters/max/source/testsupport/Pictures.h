#pragma once

// Pictures that the runner saved, for tests: binary PPM files read back with the means of
// their regions.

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

} // namespace VeltraMax
