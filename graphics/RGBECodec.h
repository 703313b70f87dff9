#pragma once

#include "graphics/Map2D.h"
#include <cstdio>
#include <string>

// Radiance RGBE (.hdr) pictures.
namespace RGBECodec
{

struct Header
{
	Header() : exposure(1.0f), gamma(1.0f), width(-1), height(-1) {}

	std::string format;
	float exposure;
	float gamma;
	int width;
	int height;
};

// A linear 3-channel ImageMapFloat, gamma 1, divided by the header's exposure.
// Throws ImFormatExcep.
Reference<Map2D> read(const std::string& path);

// Parses the header text up to and including the resolution line. Throws ImFormatExcep.
Header parseHeader(const std::string& text);

// Decodes one scanline (run-length or flat) into width * 3 floats. Returns 0 on success,
// -1 on failure after printing the reason to stderr.
int readScanline(FILE* f, float* dest, int width);

// Reads num_pixels flat RGBE pixels. Returns 0 or -1 as readScanline does.
int readFlatPixels(FILE* f, float* dest, int num_pixels);

} // namespace RGBECodec
