#pragma once

#include "core/Reference.h"
#include "core/ThreadSafeRefCounted.h"
#include "graphics/Colour3f.h"
#include <cstdint>

namespace Veltra { class TaskManager; }
class Image;
template <class V, class Traits> class ImageMap;
class FloatComponentValueTraits;
typedef ImageMap<float, FloatComponentValueTraits> ImageMapFloat;

// Read interface of every 2-D map: textures, decoded images, pipeline buffers, aperture
// images. Texel (x, y) counts x from the left and y from the top row. Texture coordinates
// tile in both directions and t grows upwards: the top row lies at t = 1 (= t = 0).
// A filled map is immutable, and its read operations may run on any number of threads.
class Map2D : public ThreadSafeRefCounted
{
public:
	virtual ~Map2D() {}

	// No bounds check: x < mapWidth() and y < mapHeight() are the caller's duty.
	virtual Colour3f pixelColour(uint64_t x, uint64_t y) const = 0;
	// Tiled bilinear samples; texel (x, y) is met exactly at u = x, v = y.
	virtual Colour3f sampleColourTiled(float s, float t) const = 0;
	virtual float sampleChannelTiled(float s, float t, uint64_t channel) const = 0;
	// Channel 0 and its derivatives with respect to s and t.
	virtual float sampleWithGradient(float s, float t, float& d_ds_out, float& d_dt_out) const = 0;

	virtual uint64_t mapWidth() const = 0;
	virtual uint64_t mapHeight() const = 0;
	virtual uint64_t channelCount() const = 0;
	// True when the values are fixed-point in [0, 1] (8- and 16-bit maps).
	virtual bool valuesInUnitInterval() const = 0;

	virtual bool hasAlpha() const { return false; }
	virtual Reference<Map2D> extractAlpha() const { return Reference<Map2D>(); }
	virtual bool isAlphaAllOne() const { return false; }
	virtual Reference<Map2D> extractFirstChannel() const = 0;
	virtual Reference<ImageMapFloat> extractFirstChannelLinear() const = 0;
	virtual Reference<Image> toImage() const = 0;
	virtual Reference<Map2D> blurredLinearGreyscale(Veltra::TaskManager& task_manager) const = 0;
	// A float copy whose larger side is target_size. is_linear_out tells whether the values
	// are linear or keep the map's gamma encoding.
	virtual Reference<Map2D> resizedToFloat(int target_size, bool& is_linear_out) const = 0;
	virtual Reference<Map2D> resizeMidQuality(int new_width, int new_height, Veltra::TaskManager& task_manager) const = 0;

	virtual uint64_t bytesPerPixel() const = 0;
	virtual uint64_t byteSize() const = 0;
	virtual float gammaExponent() const = 0;
	virtual bool isDXTCompressed() const { return false; }
};

typedef Reference<Map2D> Map2DRef;
