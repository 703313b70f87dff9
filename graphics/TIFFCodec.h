#pragma once

#include "graphics/Map2D.h"
#include <string>

template <class V, class Traits> class ImageMap;
class UInt8ComponentValueTraits;
typedef ImageMap<uint8_t, UInt8ComponentValueTraits> ImageMapUInt8;

// Strip-organised TIFF files through libtiff. Every failure is thrown as ImFormatExcep.
namespace TIFFCodec
{

// 8 or 16 bits per sample, 1 to 4 samples per pixel. Min-is-white samples are inverted and
// palette files expanded to RGB; other photometric interpretations are rejected.
Reference<Map2D> read(const std::string& path);

// LZW-compressed, 8 bits per sample: 1 or 2 channels as min-is-black, 3 or 4 as RGB; the
// second or fourth channel is marked as unassociated alpha.
void write(const ImageMapUInt8& map, const std::string& path);

} // namespace TIFFCodec
