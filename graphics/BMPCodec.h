#pragma once

#include "graphics/Map2D.h"
#include <string>

namespace BMPCodec
{

// Uncompressed 24-bit BMPs as RGB maps; 8-bit BMPs through their palette, as 1-channel maps
// when the palette is grey and RGB maps otherwise. Throws ImFormatExcep.
Reference<Map2D> read(const std::string& path);

} // namespace BMPCodec
