/*
 * Holds the work behind a float RGB image: conversion to and from 8-bit bitmaps, clipped copies,
 * brightness scaling, wrapped bilinear sampling and reading from a stream. Everything operates on
 * the one pixels array, mostly as a flat run of width * height colours. sampleColourTiled is the
 * base of the other sampling: sampleChannelTiled averages its result and resizedToFloat calls it
 * once per output pixel. The bitmap writers do not clamp, so clampInPlace has to run before them
 * when values may leave [0, 1].
 */
#include "graphics/Image.h"

#include "core/Exception.h"
#include "core/InStream.h"
#include "core/StringUtils.h"
#include "graphics/Bitmap.h"
#include "graphics/ImageMap.h"
#include "core/ImageSize.h"
#include "graphics/TiledSampling.h"
#include <algorithm>
#include <cmath>
#include <new>

// readFromStream copies file bytes straight over the pixel array, so padding inside Colour3f would
// shift every colour after the first.
static_assert(sizeof(Colour3f) == 12, "Image pixels are read and written as packed float triples");

Image::Image(size_t width, size_t height)
{
	try
	{
		pixels.resizeNoCopy(width, height);
	}
	catch(std::bad_alloc&)
	{
		// The product saturates instead of wrapping, so huge dimensions do not show up as a small
		// size in the message. A pixel takes 12 bytes.
		throw Veltra::Exception("Failed to create image (memory allocation failure of " +
			StringUtils::formatByteSize(ImageSize::saturatingProduct(width, height, 12)) + ")");
	}
}

void Image::resize(size_t width, size_t height)
{
	if(width != pixels.getWidth() || height != pixels.getHeight())
		pixels.resizeNoCopy(width, height);
}

void Image::zero()
{
	pixels.setAllElems(Colour3f(0.f, 0.f, 0.f));
}

Reference<Image> Image::clone() const
{
	Reference<Image> im = new Image(getWidth(), getHeight());
	std::copy(pixels.getData(), pixels.getData() + pixels.numElements(), im->pixels.getData());
	return im;
}

void Image::setFromBitmap(const Bitmap& bitmap)
{
	const size_t bpp = bitmap.getBytesPP();
	// Checked before resize, so a refused bitmap leaves the image as it was.
	if(bpp != 1 && bpp != 3)
		throw Veltra::Exception("Image bytes per pixel must be 1 or 3.");

	resize(bitmap.getWidth(), bitmap.getHeight());
	const float factor = 1.0f / 255.0f;
	// The bytes are read as one run with no gap between rows: pixel i starts at byte i * bpp.
	const uint8_t* src = bitmap.getData();
	Colour3f* dst = pixels.getData();
	const size_t n = pixels.numElements();
	if(bpp == 1)
		for(size_t i = 0; i < n; ++i)
			dst[i] = Colour3f(src[i] * factor);
	else
		for(size_t i = 0; i < n; ++i)
			dst[i] = Colour3f(src[i * 3] * factor, src[i * 3 + 1] * factor, src[i * 3 + 2] * factor);
}

void Image::copyToBitmap(Bitmap& bitmap) const
{
	bitmap.resizeNoCopy(getWidth(), getHeight(), 3);
	const Colour3f* src = pixels.getData();
	uint8_t* dst = bitmap.getData();
	const size_t n = pixels.numElements();
	for(size_t i = 0; i < n; ++i)
	{
		// The cast truncates: 0.5 * 255 = 127.5 is stored as 127, and 255 needs a value of 1.
		// Converting a float that does not fit the byte is undefined, hence the required range.
		dst[i * 3 + 0] = (uint8_t)(src[i].r * 255.0f);
		dst[i * 3 + 1] = (uint8_t)(src[i].g * 255.0f);
		dst[i * 3 + 2] = (uint8_t)(src[i].b * 255.0f);
	}
}

void Image::copyRegionToBitmap(Bitmap& bitmap, int w, int h) const
{
	// The caller picks the layout through the bitmap's current bytes per pixel, which the resize
	// below keeps. With 4, the fourth byte is not written here.
	const size_t bpp = bitmap.getBytesPP();
	if(bpp != 3 && bpp != 4)
		throw Veltra::Exception("BytesPP != 3");
	// The tests for less than 1 come first, so the casts to size_t never see a negative number.
	if(w < 1 || h < 1 || (size_t)w > getWidth() || (size_t)h > getHeight())
		throw Veltra::Exception("Region coordinates are invalid");

	bitmap.resizeNoCopy(w, h, bpp);
	for(int y = 0; y < h; ++y)
		for(int x = 0; x < w; ++x)
		{
			const Colour3f& c = pixels.elem(x, y);
			uint8_t* p = bitmap.getPixel(x, y);
			p[0] = (uint8_t)(c.r * 255.0f);
			p[1] = (uint8_t)(c.g * 255.0f);
			p[2] = (uint8_t)(c.b * 255.0f);
		}
}

static inline float clampUnit(float c)
{
	// The order handles NaN without a test of its own: it fails both comparisons and falls through
	// to 0. Positive infinity becomes 1.
	if(c >= 1.0f)
		return 1.0f;
	if(c >= 0.0f)
		return c;
	return 0.0f; // negative or NaN
}

void Image::clampInPlace()
{
	Colour3f* p = pixels.getData();
	const size_t n = pixels.numElements();
	for(size_t i = 0; i < n; ++i)
		p[i] = Colour3f(clampUnit(p[i].r), clampUnit(p[i].g), clampUnit(p[i].b));
}

void Image::blitToImage(int x_begin, int y_begin, int x_end, int y_end, Image& dest, int dest_x, int dest_y) const
{
	// 64-bit arithmetic keeps the differences and sums of int arguments below from overflowing.
	// Clipping does not move the picture: with x_begin = -2 and dest_x = 0, source column 0 lands
	// in column 2. A reversed or fully clipped range copies nothing.
	const int64_t x0 = std::max<int64_t>(x_begin, 0);
	const int64_t y0 = std::max<int64_t>(y_begin, 0);
	const int64_t x1 = std::min<int64_t>(x_end, (int64_t)getWidth());
	const int64_t y1 = std::min<int64_t>(y_end, (int64_t)getHeight());
	const int64_t dw = (int64_t)dest.getWidth();
	const int64_t dh = (int64_t)dest.getHeight();
	for(int64_t y = y0; y < y1; ++y)
	{
		const int64_t dy = y - y_begin + dest_y;
		if(dy < 0 || dy >= dh)
			continue;
		for(int64_t x = x0; x < x1; ++x)
		{
			const int64_t dx = x - x_begin + dest_x;
			if(dx >= 0 && dx < dw)
				dest.pixels.elem(dx, dy) = pixels.elem(x, y);
		}
	}
}

void Image::scaleToUnitMeanLuminance()
{
	const size_t n = pixels.numElements();
	if(n == 0)
		return;
	const Colour3f* p = pixels.getData();
	// A double total keeps small terms from being lost when many pixels are added.
	double sum = 0;
	for(size_t i = 0; i < n; ++i)
		sum += 0.2126f * p[i].r + 0.7152f * p[i].g + 0.0722f * p[i].b;
	// An infinite or NaN component makes the mean non-finite, and the image then stays unchanged
	// as well. Otherwise a mean of 0.25, say, gives a scale of 4.
	const double mean = sum / (double)n;
	// An all-black image has no mean to scale to; leave it as it is rather than fill it with NaN.
	if(!(mean != 0.0) || !std::isfinite(mean))
		return;
	const float scale = (float)(1.0 / mean);
	Colour3f* q = pixels.getData();
	for(size_t i = 0; i < n; ++i)
		q[i] *= scale;
}

static inline float fracPositive(float x)
{
	// trunc rounds towards zero, so a negative x leaves a negative remainder: -0.25 gives -0.25,
	// then 0.75. For a tiny negative x the addition rounds to exactly 1, so the result can reach
	// 1.
	float f = x - std::trunc(x);
	if(f < 0.0f)
		f += 1.0f;
	return f;
}

Colour3f Image::sampleColourTiled(float s, float t) const
{
	const size_t W = pixels.getWidth();
	const size_t H = pixels.getHeight();
	// Pixel x sits at s = x / W with no half-pixel offset. t runs upwards while rows run
	// downwards, hence 1 - t.
	const float u = (float)W * fracPositive(s);
	const float v = (float)H * fracPositive(1.0f - t);
	// The image must have at least one pixel. The min catches a fraction of exactly 1: u is then
	// W, x0 becomes W - 1 and fx becomes 1, which puts the full weight on the wrapped column 0.
	const size_t x0 = std::min((size_t)u, W - 1);
	const size_t y0 = std::min((size_t)v, H - 1);
	const float fx = u - (float)x0;
	const float fy = v - (float)y0;
	// The right and lower neighbours wrap to the opposite edge. With W = 4 and s = 0.875, u is
	// 3.5, so columns 3 and 0 are mixed half and half.
	const size_t x1 = (x0 + 1) % W;
	const size_t y1 = (y0 + 1) % H;
	return pixels.elem(x0, y0) * ((1 - fx) * (1 - fy)) + pixels.elem(x1, y0) * (fx * (1 - fy)) +
		pixels.elem(x0, y1) * ((1 - fx) * fy) + pixels.elem(x1, y1) * (fx * fy);
}

float Image::sampleChannelTiled(float s, float t, uint64_t channel) const
{
	const Colour3f c = sampleColourTiled(s, t);
	return (c.r + c.g + c.b) * 0.33333334f;
}

float Image::sampleWithGradient(float s, float t, float& d_ds_out, float& d_dt_out) const
{
	d_ds_out = 0;
	d_dt_out = 0;
	return 0;
}

Reference<Map2D> Image::extractFirstChannel() const
{
	return extractFirstChannelLinear();
}

Reference<ImageMapFloat> Image::extractFirstChannelLinear() const
{
	Reference<ImageMapFloat> map = new ImageMapFloat(getWidth(), getHeight(), 1);
	float* dst = map->getData();
	const Colour3f* src = pixels.getData();
	const size_t n = pixels.numElements();
	for(size_t i = 0; i < n; ++i)
		dst[i] = src[i].r;
	return map;
}

Reference<Map2D> Image::blurredLinearGreyscale(Veltra::TaskManager& task_manager) const
{
	return clone();
}

Reference<Map2D> Image::resizedToFloat(int target_size, bool& is_linear_out) const
{
	const size_t W = getWidth();
	const size_t H = getHeight();
	size_t n, m;
	resizedToFloatSize(W, H, target_size, n, m);
	Reference<ImageMapFloat> map = new ImageMapFloat(n, m, 3);
	for(size_t i = 0; i < m; ++i)
		for(size_t j = 0; j < n; ++j)
		{
			// The 1 - i / m undoes the flip inside sampleColourTiled, so output row i reads from i
			// / m of the height, counted from the top. Shrinking does not average: from 8 columns
			// to 4, output column 1 reads source column 2 alone.
			const Colour3f c = sampleColourTiled((float)j / (float)n, 1.0f - (float)i / (float)m);
			float* p = map->getPixel(j, i);
			p[0] = c.r;
			p[1] = c.g;
			p[2] = c.b;
		}
	is_linear_out = true;
	return map;
}

void readFromStream(InStream& stream, Image& image)
{
	const uint32_t version = stream.readUInt32();
	if(version != 1)
		throw Veltra::Exception("Unknown version " + StringUtils::toString(version) + ", expected " + StringUtils::toString((uint32_t)1) + ".");
	const uint32_t w = stream.readUInt32();
	const uint32_t h = stream.readUInt32();
	// Two 32-bit sizes times 12 can exceed 64 bits; the saturated value marks that case and is
	// refused before the image is touched.
	const uint64_t num_bytes = ImageSize::saturatingProduct(w, h, 12);
	if(num_bytes == UINT64_MAX)
		throw Veltra::Exception("Invalid image dimensions " + StringUtils::toString(w) + " x " + StringUtils::toString(h) + ".");
	image.resize(w, h);
	// num_bytes matches the new size exactly, so the read fills the whole array. A stream error
	// here leaves the image already resized.
	stream.readData(image.pixels.getData(), num_bytes);
}
