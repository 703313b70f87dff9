/*
 * Holds compressed mip levels for a later upload and answers CPU-side lookups with zeros or null
 * references. The constructor sets only sizes and defaults; the levels and GL values have to be
 * filled in afterwards.
 */
#include "graphics/CompressedImage.h"

#include "graphics/Image.h"
#include "graphics/ImageMap.h"

CompressedImage::CompressedImage(uint64_t width_, uint64_t height_, uint64_t N_)
:	width(width_),
	height(height_),
	N(N_),
	gamma(2.2f),
	half_texel_s(0.5f / (float)width_),
	half_texel_t(0.5f / (float)height_),
	gl_type(0),
	gl_type_size(0),
	gl_internal_format(0),
	gl_format(0),
	gl_base_internal_format(0)
{}

CompressedImage::~CompressedImage() {}

float CompressedImage::sampleWithGradient(float s, float t, float& d_ds_out, float& d_dt_out) const
{
	// Both outputs are written so that a caller never reads uninitialised gradients.
	d_ds_out = 0;
	d_dt_out = 0;
	return 0;
}

Reference<ImageMapFloat> CompressedImage::extractFirstChannelLinear() const
{
	return Reference<ImageMapFloat>();
}

Reference<Image> CompressedImage::toImage() const
{
	return Reference<Image>();
}

uint64_t CompressedImage::byteSize() const
{
	// Stays 0 while no level has been loaded.
	uint64_t sum = 0;
	for(const std::vector<uint8_t>& level : mipmap_levels)
		sum += level.size();
	return sum;
}
