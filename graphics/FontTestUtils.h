#pragma once

// Font files and PNGs written by the text drawer and image difference tests (header only;
// not part of the library).

#include "graphics/PNGCodec.h"

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace FontTestUtils
{

// Pixel (x, y) of the pattern font: every pixel distinct, so a copied pixel tells where it
// came from.
inline void patternPixel(int x, int y, uint8_t out[3])
{
	out[0] = (uint8_t)x;
	out[1] = (uint8_t)y;
	out[2] = (uint8_t)(x * 7 + y * 3 + 1);
}

inline void writePatternFont(const std::string& path)
{
	std::vector<uint8_t> pixels(256 * 256 * 3);
	for(int y = 0; y < 256; ++y)
		for(int x = 0; x < 256; ++x)
			patternPixel(x, y, &pixels[(y * 256 + x) * 3]);
	PNGCodec::writePixels(pixels.data(), 256, 256, 3, path);
}

// A widths file: a header line, then "i=widths[i]" with the given line end.
inline std::string widthsText(const std::vector<int>& widths, const std::string& eol = "\n")
{
	std::string s = "[widths]" + eol;
	for(size_t i = 0; i < widths.size(); ++i)
		s += std::to_string(i) + "=" + std::to_string(widths[i]) + eol;
	return s;
}

inline void writeText(const std::string& path, const std::string& text)
{
	std::ofstream f(path, std::ios::binary);
	f << text;
}

// A 16-bit PNG of the given channel count (1 to 4), all samples v.
inline void write16BitPNG(const std::string& path, uint32_t w, uint32_t h, int channels, uint16_t v)
{
	static const int types[] = { PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA };
	FILE* f = std::fopen(path.c_str(), "wb");
	if(!f)
		return;
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png_create_info_struct(png);
	if(setjmp(png_jmpbuf(png)) == 0)
	{
		png_init_io(png, f);
		png_set_IHDR(png, info, w, h, 16, types[channels - 1], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
		png_write_info(png, info);
		std::vector<uint8_t> row((size_t)w * channels * 2);
		for(size_t i = 0; i < row.size(); i += 2)
		{
			row[i] = (uint8_t)(v >> 8);
			row[i + 1] = (uint8_t)v;
		}
		for(uint32_t y = 0; y < h; ++y)
			png_write_row(png, row.data());
		png_write_end(png, info);
	}
	png_destroy_write_struct(&png, &info);
	std::fclose(f);
}

} // namespace FontTestUtils
