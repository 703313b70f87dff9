#pragma once

#include "core/Array2D.h"
#include "graphics/Colour3f.h"
#include "graphics/Map2D.h"
#include <cstddef>

class Bitmap;
class InStream;

// Linear RGB float image (no alpha, no gamma); values may be negative or above 1. Pixel
// (x, y) is row y from the top. Also usable as a texture through Map2D.
class Image : public Map2D
{
public:
	Image() {}
	// Pixels are uninitialised. Throws Veltra::Exception when memory runs out.
	Image(size_t width, size_t height);

	// Contents are undefined afterwards; nothing happens when the size is unchanged.
	void resize(size_t width, size_t height);
	void zero();
	Reference<Image> clone() const;

	// 1 or 3 bytes per pixel; each byte becomes byte / 255.
	void setFromBitmap(const Bitmap& bitmap);
	// Resizes bitmap to 3 bytes per pixel and writes trunc(v * 255). Values must lie in
	// [0, 1]: run clampInPlace first.
	void copyToBitmap(Bitmap& bitmap) const;
	// Writes the top-left w x h pixels into the first three bytes of each pixel of a 3- or
	// 4-byte bitmap resized to w x h.
	void copyRegionToBitmap(Bitmap& bitmap, int w, int h) const;
	// c stays for 0 <= c < 1; c >= 1 becomes 1; negative and NaN become 0.
	void clampInPlace();
	// Copies [x_begin, x_end) x [y_begin, y_end), clipped to this image, so that (x, y) goes to
	// (x - x_begin + dest_x, y - y_begin + dest_y); positions outside dest are skipped.
	void blitToImage(int x_begin, int y_begin, int x_end, int y_end, Image& dest, int dest_x, int dest_y) const;
	// Scales every component by 1 / mean Rec. 709 luminance.
	void scaleToUnitMeanLuminance();

	size_t getWidth() const { return pixels.getWidth(); }
	size_t getHeight() const { return pixels.getHeight(); }
	size_t numPixels() const { return pixels.numElements(); }
	Colour3f& getPixel(size_t x, size_t y) { return pixels.elem(x, y); }
	const Colour3f& getPixel(size_t x, size_t y) const { return pixels.elem(x, y); }
	Colour3f* getPixelData() { return pixels.getData(); }
	const Colour3f* getPixelData() const { return pixels.getData(); }

	// Map2D
	Colour3f pixelColour(uint64_t x, uint64_t y) const override { return pixels.elem(x, y); }
	Colour3f sampleColourTiled(float s, float t) const override;
	// Mean of r, g and b of the colour sample; the channel index is ignored.
	float sampleChannelTiled(float s, float t, uint64_t channel) const override;
	// Not supported: returns 0 with zero derivatives.
	float sampleWithGradient(float s, float t, float& d_ds_out, float& d_dt_out) const override;
	uint64_t mapWidth() const override { return pixels.getWidth(); }
	uint64_t mapHeight() const override { return pixels.getHeight(); }
	uint64_t channelCount() const override { return 3; }
	bool valuesInUnitInterval() const override { return false; }
	Reference<Map2D> extractFirstChannel() const override;
	Reference<ImageMapFloat> extractFirstChannelLinear() const override;
	Reference<Image> toImage() const override { return clone(); }
	// The image is already linear; returns a plain copy.
	Reference<Map2D> blurredLinearGreyscale(Veltra::TaskManager& task_manager) const override;
	Reference<Map2D> resizedToFloat(int target_size, bool& is_linear_out) const override;
	// Not supported: null reference.
	Reference<Map2D> resizeMidQuality(int new_width, int new_height, Veltra::TaskManager& task_manager) const override { return Reference<Map2D>(); }
	uint64_t bytesPerPixel() const override { return 12; }
	uint64_t byteSize() const override { return pixels.numElements() * 12; }
	float gammaExponent() const override { return 1.0f; }

	Array2D<Colour3f> pixels;
};

typedef Reference<Image> ImageRef;

// Reads the serialised form: version (uint32, must be 1), width, height (uint32), then
// width * height RGB float32 triples, row 0 first. Throws Veltra::Exception on a bad version
// or impossible dimensions, before changing the image; stream errors pass through.
void readFromStream(InStream& stream, Image& image);
