#pragma once

#include "graphics/Map2D.h"
#include <cstdint>
#include <vector>

// Already block-compressed texture data with all its mip levels, for upload to a graphics
// device as loaded (KTX). It cannot be sampled here: every lookup gives zero.
class CompressedImage : public Map2D
{
public:
	CompressedImage(uint64_t width, uint64_t height, uint64_t N);
	~CompressedImage();

	Colour3f pixelColour(uint64_t x, uint64_t y) const override { return Colour3f(0.f); }
	Colour3f sampleColourTiled(float s, float t) const override { return Colour3f(0.f); }
	float sampleChannelTiled(float s, float t, uint64_t channel) const override { return 0.f; }
	float sampleWithGradient(float s, float t, float& d_ds_out, float& d_dt_out) const override;
	uint64_t mapWidth() const override { return width; }
	uint64_t mapHeight() const override { return height; }
	uint64_t channelCount() const override { return N; }
	bool valuesInUnitInterval() const override { return false; }
	bool hasAlpha() const override { return N == 4; }
	bool isAlphaAllOne() const override { return true; }
	Reference<Map2D> extractFirstChannel() const override { return Reference<Map2D>(); }
	Reference<ImageMapFloat> extractFirstChannelLinear() const override;
	Reference<Image> toImage() const override;
	Reference<Map2D> blurredLinearGreyscale(Veltra::TaskManager& task_manager) const override { return Reference<Map2D>(); }
	Reference<Map2D> resizedToFloat(int target_size, bool& is_linear_out) const override { return Reference<Map2D>(); }
	Reference<Map2D> resizeMidQuality(int new_width, int new_height, Veltra::TaskManager& task_manager) const override { return Reference<Map2D>(); }
	uint64_t bytesPerPixel() const override { return N; }
	uint64_t byteSize() const override; // sum of the level sizes
	float gammaExponent() const override { return gamma; }

	uint64_t width;
	uint64_t height;
	uint64_t N;
	std::vector<std::vector<uint8_t>> mipmap_levels; // largest level first
	float gamma;
	float half_texel_s;
	float half_texel_t;
	// GL format values as stored in the file.
	uint32_t gl_type;
	uint32_t gl_type_size;
	uint32_t gl_internal_format;
	uint32_t gl_format;
	uint32_t gl_base_internal_format;
};

typedef Reference<CompressedImage> CompressedImageRef;
