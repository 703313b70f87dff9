/*
 * Keeps a bitmap's byte buffer and its three dimensions in step when it is created, resized or
 * filled from an image map.
 */
#include "graphics/Bitmap.h"

#include "core/Exception.h"
#include "graphics/ImageMap.h"
#include "core/ImageSize.h"
#include <cstring>
#include <new>

Bitmap::Bitmap(size_t width_, size_t height_, size_t bytes_pp_)
:	width(width_), height(height_), bytes_pp(bytes_pp_)
{
	try
	{
		// The product is computed inside the try, so a std::bad_alloc from it is reported like a
		// failed allocation.
		data.resizeNoCopy(ImageSize::checkedProduct(width_, height_, bytes_pp_));
	}
	catch(std::bad_alloc&)
	{
		throw Veltra::Exception("Failed to create bitmap (memory allocation failure)");
	}
}

void Bitmap::resize(size_t new_width, size_t new_height, size_t new_bytes_pp)
{
	if(new_width == width && new_height == height && new_bytes_pp == bytes_pp)
		return;
	// The dimensions change only after this succeeds; if it throws, they keep their old values.
	data.resize(ImageSize::checkedProduct(new_width, new_height, new_bytes_pp));
	width = new_width;
	height = new_height;
	bytes_pp = new_bytes_pp;
}

void Bitmap::resizeNoCopy(size_t new_width, size_t new_height, size_t new_bytes_pp)
{
	if(new_width == width && new_height == height && new_bytes_pp == bytes_pp)
		return;
	data.resizeNoCopy(ImageSize::checkedProduct(new_width, new_height, new_bytes_pp));
	width = new_width;
	height = new_height;
	bytes_pp = new_bytes_pp;
}

void Bitmap::setFromImageMap(const ImageMapUInt8& map)
{
	resize(map.mapWidth(), map.mapHeight(), map.bytesPerPixel());
	// An empty map leaves nothing to copy, and memcpy must not be given null pointers even for
	// zero bytes.
	if(data.size() > 0)
		std::memcpy(data.data(), map.getData(), data.size());
}
