#pragma once

#include "core/Exception.h"
#include "core/RefCounted.h"
#include "graphics/Bitmap.h"
#include "graphics/Image.h"
#include <string>
#include <vector>

// Failure to load the font files.
class TextDrawerExcep : public Veltra::Exception
{
public:
	explicit TextDrawerExcep(const std::string& message) : Veltra::Exception(message) {}
};

// Draws short lines of text with a fixed bitmap font: a 256 x 256 picture of 16 x 16 cells,
// character code c (a byte) in column c % 16 and row c / 16, plus a file of advance widths.
// Glyphs are centred in their cells; only cell rows 1 to 14 are drawn, opaquely (the cell's
// background is copied too). Immutable after construction, so several threads may draw with
// one drawer into different targets.
class TextDrawer : public RefCounted
{
public:
	// Widths file: one ignored header line, then 256 lines "i=width" (i = 0..255 in order;
	// both numbers may carry a sign; the rest of a line is ignored; lines end with LF, CRLF
	// or CR). Throws TextDrawerExcep: "Bitmap file is invalid." for a picture that is not
	// 8-bit, "Error while parsing char widths file." for a malformed widths file, or the
	// reader's own message. A picture with 2 or 4 channels is refused by Image::setFromBitmap
	// (Veltra::Exception).
	TextDrawer(const std::string& font_image_path, const std::string& font_widths_path);

	// Draws text with the first glyph's top-left at (x, y); the pen advances by each
	// character's width. Everything outside the target is clipped. On 4-byte pixels alpha
	// becomes 255; on 2-byte (grey + alpha) pixels the grey is the font's first channel and
	// alpha 255; on 1-byte pixels the font's first channel.
	void drawText(const std::string& text, Bitmap& target, int x, int y) const;

	// The same on a float image, starting at x = 4.
	void drawTextOnImage(const std::string& text, Image& target, int y) const;

	Bitmap font_bitmap;
	Image font_image;            // font_bitmap as float RGB, byte / 255
	std::vector<int> char_widths; // 256 advance widths in pixels
};

typedef Reference<TextDrawer> TextDrawerRef;
