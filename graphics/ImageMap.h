#pragma once

#include "core/AllocatorBackedVector.h"
#include "graphics/Map2D.h"
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class InStream;

// Component kinds of ImageMap. raw() gives the stored value as a float; multiplied by
// scale it becomes the map's value (v/255 and v/65535 for the fixed-point kinds, whose
// values are gamma-encoded; float and half values are linear).
class FloatComponentValueTraits
{
public:
	static constexpr bool is_integer = false;
	static constexpr float scale = 1.0f;
	static float raw(float v) { return v; }
	static float fullValue() { return 1.0f; }
	static float fromFloat(float x) { return x; }
};

class UInt8ComponentValueTraits
{
public:
	static constexpr bool is_integer = true;
	static constexpr float scale = 1.0f / 255.0f;
	static float raw(uint8_t v) { return (float)v; }
	static uint8_t fullValue() { return 255; }
	// Truncates toward zero; never wraps.
	static uint8_t fromFloat(float x) { return (uint8_t)std::min(std::max(x, 0.0f), 255.0f); }
};

class UInt16ComponentValueTraits
{
public:
	static constexpr bool is_integer = true;
	static constexpr float scale = 1.0f / 65535.0f;
	static float raw(uint16_t v) { return (float)v; }
	static uint16_t fullValue() { return 65535; }
	static uint16_t fromFloat(float x) { return (uint16_t)std::min(std::max(x, 0.0f), 65535.0f); }
};

// HalfComponentValueTraits and ImageMapHalf are in graphics/ImageMapHalf.h, which brings in
// the half-float library.

// A map of width x height texels of N interleaved components of type V: component c of
// texel (x, y) is data[(x + y * width) * N + c], top row first. An alpha channel is always
// the last one. Writers fill data right after construction; then the map is read-only.
template <class V, class Traits>
class ImageMap : public Map2D
{
public:
	typedef V Value;
	typedef Traits ValueTraits;

	// Texel values are undefined until a writer fills them. Throws Veltra::Exception
	// "Failed to create image (memory allocation failure)" when memory runs out.
	ImageMap(size_t width, size_t height, size_t num_channels);
	~ImageMap();

	// Contents are undefined afterwards.
	void resize(size_t width, size_t height, size_t num_channels);
	// The first elements of the old data survive in linear order.
	void resizeKeepingData(size_t width, size_t height, size_t num_channels);

	V* getData() { return data.data(); }
	const V* getData() const { return data.data(); }
	V* getPixel(size_t x, size_t y) { return data.data() + (x + y * width) * num_channels; }
	const V* getPixel(size_t x, size_t y) const { return data.data() + (x + y * width) * num_channels; }
	size_t numElements() const { return data.size(); }
	// Component as a float in the map's value range (v/255 for 8-bit, and so on).
	float componentValue(size_t x, size_t y, size_t c) const { return Traits::raw(getPixel(x, y)[c]) * Traits::scale; }

	void setGamma(float g) { gamma = g; }
	const std::vector<std::string>& getChannelNames() const { return channel_names; }
	// True when the first channel name begins with "wavelength": every channel is a band.
	bool isSpectral() const;

	// Map2D
	Colour3f pixelColour(uint64_t x, uint64_t y) const override;
	Colour3f sampleColourTiled(float s, float t) const override;
	float sampleChannelTiled(float s, float t, uint64_t channel) const override;
	float sampleWithGradient(float s, float t, float& d_ds_out, float& d_dt_out) const override;
	uint64_t mapWidth() const override { return width; }
	uint64_t mapHeight() const override { return height; }
	uint64_t channelCount() const override { return num_channels; }
	bool valuesInUnitInterval() const override { return Traits::is_integer; }
	bool hasAlpha() const override { return num_channels == 2 || num_channels == 4; }
	Reference<Map2D> extractAlpha() const override;
	bool isAlphaAllOne() const override;
	Reference<Map2D> extractFirstChannel() const override;
	Reference<ImageMapFloat> extractFirstChannelLinear() const override;
	Reference<Image> toImage() const override;
	Reference<Map2D> blurredLinearGreyscale(Veltra::TaskManager& task_manager) const override;
	Reference<Map2D> resizedToFloat(int target_size, bool& is_linear_out) const override;
	Reference<Map2D> resizeMidQuality(int new_width, int new_height, Veltra::TaskManager& task_manager) const override;
	uint64_t bytesPerPixel() const override { return sizeof(V) * num_channels; }
	uint64_t byteSize() const override { return width * height * bytesPerPixel(); }
	float gammaExponent() const override { return gamma; }

	// Names of the channels when a reader knows them (spectral EXR channels begin with
	// "wavelength"); empty otherwise.
	std::vector<std::string> channel_names;
	size_t width;
	size_t height;
	size_t num_channels;
	AllocatorBackedVector<V, 16> data;
	float gamma; // 2.2 unless a codec sets it from the file; applied only by the linear conversions.
	float half_texel_s; // 0.5 / width
	float half_texel_t; // 0.5 / height

private:
	void setSize(size_t width, size_t height, size_t num_channels);
	// A raw component (or a mean of raw components) as a linear value: the integer kinds
	// hold gamma-encoded values, float and half linear ones.
	float linearFromRaw(float raw) const;
	// New single-channel map of the same kind holding channel c, unconverted.
	Reference<ImageMap<V, Traits>> extractChannel(size_t c) const;
	// Raw weighted sum of one channel, bilinear at (s, t) with wrapping.
	float bilinearRaw(float s, float t, uint64_t channel) const;
};

typedef ImageMap<float, FloatComponentValueTraits> ImageMapFloat;
typedef ImageMap<uint8_t, UInt8ComponentValueTraits> ImageMapUInt8;
typedef ImageMap<uint16_t, UInt16ComponentValueTraits> ImageMapUInt16;
typedef Reference<ImageMapFloat> ImageMapFloatRef;
typedef Reference<ImageMapUInt8> ImageMapUInt8Ref;
typedef Reference<ImageMapUInt16> ImageMapUInt16Ref;

extern template class ImageMap<float, FloatComponentValueTraits>;
extern template class ImageMap<uint8_t, UInt8ComponentValueTraits>;
extern template class ImageMap<uint16_t, UInt16ComponentValueTraits>;

// Reads the serialised form: version (uint32, must be 1), width, height, N (uint32), then
// width * height * N raw float32 components in texel order. gamma and channel_names are
// left as they were. Throws Veltra::Exception on a bad version or impossible dimensions,
// before touching the map; stream errors pass through.
void readFromStream(InStream& stream, ImageMapFloat& map);
