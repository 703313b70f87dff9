#pragma once

#include "core/AllocatorBackedVector.h"
#include <cstddef>
#include <cstdint>

template <class V, class Traits> class ImageMap;
class UInt8ComponentValueTraits;
typedef ImageMap<uint8_t, UInt8ComponentValueTraits> ImageMapUInt8;

// 8-bit image with 1 (grey), 3 (R, G, B) or 4 (R, G, B, A) interleaved bytes per pixel,
// top row first: byte c of pixel (x, y) is data[(x + y * width) * bytes_pp + c].
class Bitmap
{
public:
	Bitmap() : width(0), height(0), bytes_pp(3) {}
	// Bytes are uninitialised. Throws Veltra::Exception when memory runs out.
	Bitmap(size_t width, size_t height, size_t bytes_pp);

	// Does nothing when all three are unchanged; otherwise keeps the leading bytes.
	void resize(size_t width, size_t height, size_t bytes_pp);
	void resizeNoCopy(size_t width, size_t height, size_t bytes_pp);

	// Copies the map's bytes verbatim; bytes per pixel becomes the map's channel count.
	void setFromImageMap(const ImageMapUInt8& map);

	size_t getWidth() const { return width; }
	size_t getHeight() const { return height; }
	size_t getBytesPP() const { return bytes_pp; }

	uint8_t* getData() { return data.data(); }
	const uint8_t* getData() const { return data.data(); }
	uint8_t* getPixel(size_t x, size_t y) { return data.data() + (x + y * width) * bytes_pp; }
	const uint8_t* getPixel(size_t x, size_t y) const { return data.data() + (x + y * width) * bytes_pp; }
	size_t numBytes() const { return data.size(); }

	AllocatorBackedVector<uint8_t, 16> data;
	size_t width;
	size_t height;
	size_t bytes_pp;
};
