#pragma once

#include "graphics/Map2D.h"
#include <string>

namespace FloatCodec
{

// Headerless square image of float R, G, B triples, rows from the top; trailing bytes that
// make no whole pixel are ignored. Throws ImFormatExcep.
Reference<Map2D> read(const std::string& path);

} // namespace FloatCodec
