#pragma once

#include "sdk/SDKMemory.h"
#include "graphics/Bitmap.h"
#include "core/Mutex.h"
#include "core/ThreadSafeRefCounted.h"

#include <cstdint>

namespace Veltra
{

// The 8-bit image the tone mapper fills and a host or the GUI displays. Its pixels come from a
// VeltraSDKAllocator, so with the SDK library's aligned hooks installed they live on the host's
// heap. Every member is read and written under mutex; the count is atomic, so the buffer may be
// shared between the tone mapper's task, the GUI thread and host threads.
class UInt8Buffer : public ThreadSafeRefCounted, public SDKHeapAllocated
{
public:
	// An empty image with 3 bytes per pixel on a new VeltraSDKAllocator; 0 x 0, not updated.
	UInt8Buffer();

	Bitmap image; // RGBA at the full image size once the tone mapper has written it
	Mutex mutex;
	bool updated; // set each time the tone mapper has written a new image
	// Size of the last tone-mapped result: at a reduced preview resolution the reduced size,
	// while image holds the enlarged full-size picture.
	uint64_t width;
	uint64_t height;
	// Samples per image pixel of the render buffer the image was made from (0 before the first).
	double samples_per_pixel;
	// The render's sample count and seconds when the image was made, as a saved picture records
	// them (negative before the tone mapper first wrote the image).
	double num_samples;
	double render_time;
};

} // namespace Veltra
