#pragma once

#include "graphics/ImageMap.h"
#include <Imath/half.h>

// 16-bit half-float components, linear. Conversion to float goes through the half
// library's table; conversion back picks the nearest half (ties to even).
class HalfComponentValueTraits
{
public:
	static constexpr bool is_integer = false;
	static constexpr float scale = 1.0f;
	static float raw(half v) { return (float)v; }
	static half fullValue() { return half(1.0f); }
	static half fromFloat(float x) { return half(x); }
};

typedef ImageMap<half, HalfComponentValueTraits> ImageMapHalf;
typedef Reference<ImageMapHalf> ImageMapHalfRef;

extern template class ImageMap<half, HalfComponentValueTraits>;
