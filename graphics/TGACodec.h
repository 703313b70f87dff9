#pragma once

#include "graphics/Map2D.h"
#include <string>

namespace TGACodec
{

// Uncompressed and run-length true-colour (24, 32 bit) and greyscale (8 bit) TGA files, as
// 3-, 4- or 1-channel 8-bit maps. Throws ImFormatExcep.
Reference<Map2D> read(const std::string& path);

} // namespace TGACodec
