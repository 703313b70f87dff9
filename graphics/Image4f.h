#pragma once

#include "core/Array2D.h"
#include "graphics/Colour4f.h"
#include <cstddef>

class Bitmap;

// RGBA float image; alpha is the fourth component. Pixel (x, y) is row y from the top.
class Image4f
{
public:
	Image4f() {}
	// Pixels are uninitialised. Throws Veltra::Exception when memory runs out.
	Image4f(size_t width, size_t height);

	// Both do nothing when the size is unchanged. resize keeps the overlapping region.
	void resize(size_t width, size_t height);
	void resizeNoCopy(size_t width, size_t height);

	// Accepts 1 (grey), 3 (RGB) or 4 (RGBA) bytes per pixel; bytes are scaled by 1/255.
	void setFromBitmap(const Bitmap& bitmap);

	void zero();

	// Copies columns [x0, x1) and rows [y0, y1), clipped to this image, so that (x, y)
	// lands on (x - x0, y - y0) of dest; positions outside dest are skipped.
	void blitToImage(int x0, int y0, int x1, int y1, Image4f& dest) const;

	size_t getWidth() const { return pixels.getWidth(); }
	size_t getHeight() const { return pixels.getHeight(); }
	Colour4f& getPixel(size_t x, size_t y) { return pixels.elem(x, y); }
	const Colour4f& getPixel(size_t x, size_t y) const { return pixels.elem(x, y); }
	Colour4f* getPixelData() { return pixels.getData(); }
	const Colour4f* getPixelData() const { return pixels.getData(); }
	size_t numPixels() const { return pixels.numElements(); }

	Array2D<Colour4f> pixels;
};
