#pragma once

// Bitmaps with an alpha channel in the stand-in host: the host's bitmap loading of a picture
// file keeps the alpha samples a TIFF file carries beside its colours.

#include "exporters/cveltra/fakehost/Host.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fakehost
{

// A host bitmap and its alpha channel, when it has one.
struct AlphaBitmap : Bitmap
{
	std::vector<uint8_t> alpha; // one sample a pixel, rows from the top; empty: no alpha channel

	bool hasAlpha() const { return !alpha.empty(); }
	// 0 outside the bitmap and in a bitmap without an alpha channel.
	uint8_t getAlpha(int32_t x, int32_t y) const;
	// Back to an empty bitmap (0 x 0, no alpha channel).
	void clear();
};

// Loads a picture file into the bitmap. A TIFF file (.tif, .tiff, any letter case) of 1 to 4
// channels of 8 bits: grey or RGB colours, its second (grey) or fourth (RGB) channel the alpha
// channel. Other files as loadBitmapFile, without alpha. False, the bitmap left empty, when the
// file cannot be read.
bool loadAlphaBitmap(const std::string& path, AlphaBitmap& out);

} // namespace fakehost
