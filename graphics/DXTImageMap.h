#pragma once

#include "core/AllocatorBackedVector.h"
#include "graphics/Map2D.h"
#include <cstdint>

// A map over DXT blocks: DXT1 for 3 channels, DXT5 (alpha block, then colour block) for 4.
// Blocks of 4 x 4 texels are stored row by row; every lookup decodes the texels it needs,
// so the map keeps 4 or 8 bits per texel. Filled once by DXTCompression::compress, then
// read-only.
class DXTImageMap : public Map2D
{
public:
	// N must be 3 or 4. Block contents are undefined until compressed into.
	DXTImageMap(uint64_t width, uint64_t height, uint64_t N);
	~DXTImageMap();

	Colour3f pixelColour(uint64_t x, uint64_t y) const override;
	Colour3f sampleColourTiled(float s, float t) const override;
	// Red for channel 0, alpha for any other channel (4-channel maps only).
	float sampleChannelTiled(float s, float t, uint64_t channel) const override;
	float sampleWithGradient(float s, float t, float& d_ds_out, float& d_dt_out) const override;
	uint64_t mapWidth() const override { return width; }
	uint64_t mapHeight() const override { return height; }
	uint64_t channelCount() const override { return N; }
	bool valuesInUnitInterval() const override { return true; }
	bool hasAlpha() const override { return N == 4; }
	bool isAlphaAllOne() const override;
	Reference<Map2D> extractFirstChannel() const override { return Reference<Map2D>(); }
	Reference<ImageMapFloat> extractFirstChannelLinear() const override;
	Reference<Image> toImage() const override;
	Reference<Map2D> blurredLinearGreyscale(Veltra::TaskManager& task_manager) const override { return Reference<Map2D>(); }
	// Tent-filtered RGB float copy; values stay gamma-encoded (is_linear_out false).
	Reference<Map2D> resizedToFloat(int target_size, bool& is_linear_out) const override;
	Reference<Map2D> resizeMidQuality(int new_width, int new_height, Veltra::TaskManager& task_manager) const override { return Reference<Map2D>(); }
	uint64_t bytesPerPixel() const override { return N; }
	uint64_t byteSize() const override { return data.size() * 8; }
	float gammaExponent() const override { return gamma; }
	bool isDXTCompressed() const override { return true; }

	// Decoded bytes of texel (x, y): R, G, B, A (A is 255 for 3-channel maps).
	void decodeTexel(uint64_t x, uint64_t y, uint8_t rgba_out[4]) const;

	uint64_t numBlocks() const { return bx * by; }
	uint64_t colourWordIndex(uint64_t block) const { return (block << shift) + shift; }
	uint64_t alphaWordIndex(uint64_t block) const { return 2 * block; }

	uint64_t width;
	uint64_t height;
	uint64_t N;
	uint64_t bx; // blocks per row
	uint64_t by; // rows of blocks
	uint64_t shift; // 0 for DXT1, 1 for DXT5: words per block = 1 << shift
	AllocatorBackedVector<uint64_t, 16> data; // little-endian block words
	float gamma;
	float half_texel_s;
	float half_texel_t;
};

typedef Reference<DXTImageMap> DXTImageMapRef;
