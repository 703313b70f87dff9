#pragma once

#include "graphics/Map2D.h"
#include <cstdint>
#include <map>
#include <vector>
#include <string>

class Bitmap;

// PNG files through libpng. Every failure is thrown as ImFormatExcep; libpng's own errors
// carry the prefix "LibPNG error: ".
namespace PNGCodec
{

// 8-bit files give an ImageMapUInt8, 16-bit files an ImageMapUInt16 (machine byte order).
// Palettes expand to RGB, tRNS to an alpha channel, low-bit greyscale to 8 bits. The map's
// gamma is 2.2, or 1 / file gamma when the file has gAMA and no sRGB chunk.
Reference<Map2D> read(const std::string& path);

// Text chunks (tEXt, zTXt, iTXt) found before the image data, by key.
std::map<std::string, std::string> readMetadata(const std::string& path);

// Writes 8-bit interleaved pixels, rows from the top without gaps. bytes_pp 1 to 4 selects
// grey, grey + alpha, RGB, RGBA. Colour images carry the sRGB profile (iCCP); each metadata
// entry becomes an uncompressed tEXt chunk, in key order, before the image data.
void write(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytes_pp,
	const std::map<std::string, std::string>& metadata, const std::string& path);

void writeBitmap(const Bitmap& bitmap, const std::string& path);

// The bytes of the PNG file that writePixels would write (no metadata), for callers that write
// the file themselves.
std::vector<uint8_t> encode(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytes_pp);

void writePixels(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytes_pp, const std::string& path);

} // namespace PNGCodec
