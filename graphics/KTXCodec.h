#pragma once

#include "graphics/Map2D.h"
#include <string>

namespace KTXCodec
{

// A KTX 1.1 file holding one 2-D texture with its mip levels, kept compressed in a
// CompressedImage. Throws ImFormatExcep.
Reference<Map2D> read(const std::string& path);

} // namespace KTXCodec
