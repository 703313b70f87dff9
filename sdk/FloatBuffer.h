#pragma once

#include "sdk/SDKMemory.h"
#include "sdk/VeltraVector.h"
#include "core/Mutex.h"
#include "core/ThreadSafeRefCounted.h"

#include <cstdint>

namespace Veltra
{

// RGBA float image that the tone mapper fills for a host: width * height * 4 values, pixel
// after pixel, rows one after another. Shared between the tone-mapping task and the host's
// display thread: both hold mutex while they touch width, height or pixels. The object lives
// on the SDK heap, so a host may drop the last reference.
class FloatBuffer : public ThreadSafeRefCounted, public SDKHeapAllocated
{
public:
	FloatBuffer() : width(0), height(0) {} // 0 x 0, no storage

	Mutex mutex;
	uint64_t width;
	uint64_t height;
	Vector<float> pixels;
};

} // namespace Veltra
