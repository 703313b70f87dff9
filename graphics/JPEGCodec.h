#pragma once

#include "graphics/Map2D.h"
#include <string>

template <class V, class Traits> class ImageMap;
class UInt8ComponentValueTraits;
typedef ImageMap<uint8_t, UInt8ComponentValueTraits> ImageMapUInt8;

// JPEG files through libjpeg; CMYK files are converted to RGB with Little CMS.
// Every failure is thrown as ImFormatExcep.
namespace JPEGCodec
{

struct SaveOptions
{
	SaveOptions() : quality(95) {}
	int quality; // libjpeg quality, 0 to 100
};

// Greyscale files give 1 channel, colour files 3 (CMYK and YCCK converted through
// base_dir + "/data/ICC_profiles/USWebCoatedSWOP.icc" and "sRGB_v4_ICC_preference.icc").
Reference<Map2D> read(const std::string& base_dir, const std::string& path);

// Writes a 1-channel map as greyscale, a 3-channel map as RGB carrying the embedded sRGB
// profile. libjpeg rejects other channel counts.
void write(const Reference<ImageMapUInt8>& map, const std::string& path, const SaveOptions& options);

} // namespace JPEGCodec
