#pragma once

#include "graphics/Map2D.h"
#include <string>

namespace GIFCodec
{

// First frame of a GIF as a 3-channel 8-bit map through its palette. Throws ImFormatExcep.
Reference<Map2D> read(const std::string& path);

} // namespace GIFCodec
