/*
 * Implements a float RGBA image on one pixels array: allocation, conversion from 8-bit bitmaps,
 * clearing and clipped copies. setFromBitmap sizes the image itself and then overwrites every
 * pixel, so the caller need not prepare it.
 */
#include "graphics/Image4f.h"

#include "core/Exception.h"
#include "core/StringUtils.h"
#include "graphics/Bitmap.h"
#include "core/ImageSize.h"
#include <algorithm>
#include <new>

Image4f::Image4f(size_t width, size_t height)
{
	try
	{
		pixels.resizeNoCopy(width, height);
	}
	catch(std::bad_alloc&)
	{
		// A pixel is counted as 16 bytes, and the product saturates so that huge dimensions are
		// not reported as a small size.
		throw Veltra::Exception("Failed to create image (memory allocation failure of " +
			StringUtils::formatByteSize(ImageSize::saturatingProduct(width, height, 16)) + ")");
	}
}

void Image4f::resize(size_t width, size_t height)
{
	if(width != pixels.getWidth() || height != pixels.getHeight())
		pixels.resize(width, height);
}

void Image4f::resizeNoCopy(size_t width, size_t height)
{
	if(width != pixels.getWidth() || height != pixels.getHeight())
		pixels.resizeNoCopy(width, height);
}

void Image4f::setFromBitmap(const Bitmap& bitmap)
{
	const size_t bpp = bitmap.getBytesPP();
	// Refusing the format before resize leaves the current pixels intact.
	if(bpp != 1 && bpp != 3 && bpp != 4)
		throw Veltra::Exception("Image bytes per pixel must be 1, 3, or 4.");

	resize(bitmap.getWidth(), bitmap.getHeight());
	const float factor = 1.0f / 255.0f;
	const uint8_t* src = bitmap.getData();
	Colour4f* dst = pixels.getData();
	const size_t n = pixels.numElements();
	for(size_t i = 0; i < n; ++i)
	{
		// Pixels are taken as tightly packed, without row padding. Formats without alpha come out
		// opaque: a grey byte of 255 gives (1, 1, 1, 1).
		const uint8_t* p = src + i * bpp;
		if(bpp == 1)
			dst[i] = Colour4f(p[0] * factor, p[0] * factor, p[0] * factor, 1.0f);
		else if(bpp == 3)
			dst[i] = Colour4f(p[0] * factor, p[1] * factor, p[2] * factor, 1.0f);
		else
			dst[i] = Colour4f(p[0] * factor, p[1] * factor, p[2] * factor, p[3] * factor);
	}
}

void Image4f::zero()
{
	pixels.setAllElems(Colour4f(0.0f));
}

void Image4f::blitToImage(int x0, int y0, int x1, int y1, Image4f& dest) const
{
	// 64-bit values keep y - y0 and x - x0 from overflowing. A negative start shifts the picture:
	// with x0 = -2, source column 0 lands in column 2 of dest.
	const int64_t bx = std::max<int64_t>(x0, 0);
	const int64_t by = std::max<int64_t>(y0, 0);
	const int64_t ex = std::min<int64_t>(x1, (int64_t)getWidth());
	const int64_t ey = std::min<int64_t>(y1, (int64_t)getHeight());
	const int64_t dw = (int64_t)dest.getWidth();
	const int64_t dh = (int64_t)dest.getHeight();
	for(int64_t y = by; y < ey; ++y)
	{
		const int64_t dy = y - y0;
		if(dy < 0 || dy >= dh)
			continue;
		for(int64_t x = bx; x < ex; ++x)
		{
			const int64_t dx = x - x0;
			if(dx >= 0 && dx < dw)
				dest.pixels.elem(dx, dy) = pixels.elem(x, y);
		}
	}
}
