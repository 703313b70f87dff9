#include "graphics/TextDrawer.h"

#include "core/FileUtils.h"
#include "core/Parser.h"
#include "graphics/ImFormatExcep.h"
#include "graphics/ImageMap.h"
#include "graphics/PNGCodec.h"
#include <algorithm>
#include <cstdint>

namespace
{

const char* const WIDTHS_ERROR = "Error while parsing char widths file.";

// Moves past the rest of the current line and its line end ("\n", "\r\n" or "\r"); false
// when the text ends first.
bool skipLine(Parser& p)
{
	while(p.notEOF() && p.current() != '\n' && p.current() != '\r')
		p.advance();
	if(p.eof())
		return false;
	if(p.current() == '\r')
	{
		p.advance();
		if(p.currentIsChar('\n'))
			p.advance();
	}
	else
		p.advance();
	return true;
}

void parseWidths(const std::string& text, std::vector<int>& widths)
{
	Parser p(text.data(), text.size());
	if(!skipLine(p)) // header
		throw TextDrawerExcep(WIDTHS_ERROR);
	for(int i = 0; i < 256; ++i)
	{
		int32_t index, width;
		if(!p.parseInt(index) || index != i || !p.currentIsChar('='))
			throw TextDrawerExcep(WIDTHS_ERROR);
		p.advance();
		if(!p.parseInt(width))
			throw TextDrawerExcep(WIDTHS_ERROR);
		widths[i] = width;
		// The last line needs no line end.
		if(!skipLine(p) && i != 255)
			throw TextDrawerExcep(WIDTHS_ERROR);
	}
}

// Source rectangle [x0, x1) x [y0, y1) of the glyph of code c, clipped to the font picture;
// empty for widths <= 0.
struct GlyphRect
{
	int x0, y0, x1, y1;
};

GlyphRect glyphRect(int c, int w, int font_w, int font_h)
{
	// 64-bit: any 32-bit width from the file must not overflow here.
	const int64_t gx = (c % 16) * 16 + (16 - (int64_t)w) / 2;
	const int gy = (c / 16) * 16;
	GlyphRect r;
	r.x0 = (int)std::clamp<int64_t>(gx, 0, font_w);
	r.x1 = (int)std::clamp<int64_t>(gx + w, 0, font_w);
	r.y0 = std::max(gy + 1, 0);
	r.y1 = std::min(gy + 15, font_h);
	return r;
}

} // namespace


TextDrawer::TextDrawer(const std::string& font_image_path, const std::string& font_widths_path)
{
	try
	{
		const Reference<Map2D> map = PNGCodec::read(font_image_path);
		const ImageMapUInt8* bytes = dynamic_cast<const ImageMapUInt8*>(map.getPointer());
		if(!bytes)
			throw TextDrawerExcep("Bitmap file is invalid.");
		font_bitmap.setFromImageMap(*bytes);
		font_image.setFromBitmap(font_bitmap);

		char_widths.assign(256, 0);
		std::string widths_text;
		FileUtils::readEntireFileToString(font_widths_path, widths_text);
		parseWidths(widths_text, char_widths);
	}
	catch(ImFormatExcep& e)
	{
		throw TextDrawerExcep(e.what());
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		throw TextDrawerExcep(e.what());
	}
}


void TextDrawer::drawText(const std::string& text, Bitmap& target, int x, int y) const
{
	const int font_w = (int)font_bitmap.getWidth(), font_h = (int)font_bitmap.getHeight();
	const int font_bpp = (int)font_bitmap.getBytesPP();
	const int bpp = (int)target.getBytesPP();
	const int64_t tw = (int64_t)target.getWidth(), th = (int64_t)target.getHeight();
	int64_t pen = x; // 64-bit: widths come from a file and may be large or negative
	for(unsigned char c : text)
	{
		const int w = char_widths[c];
		const GlyphRect r = glyphRect(c, w, font_w, font_h);
		for(int sy = r.y0; sy < r.y1; ++sy)
		{
			const int64_t ty = (int64_t)y + sy - r.y0;
			if(ty < 0 || ty >= th)
				continue;
			for(int sx = r.x0; sx < r.x1; ++sx)
			{
				const int64_t tx = pen + sx - r.x0;
				if(tx < 0 || tx >= tw)
					continue;
				const uint8_t* s = font_bitmap.getPixel(sx, sy);
				uint8_t* d = target.getPixel((size_t)tx, (size_t)ty);
				if(bpp >= 3)
				{
					d[0] = s[0];
					d[1] = font_bpp >= 3 ? s[1] : s[0];
					d[2] = font_bpp >= 3 ? s[2] : s[0];
					if(bpp == 4)
						d[3] = 255;
				}
				else
				{
					d[0] = s[0];
					if(bpp == 2)
						d[1] = 255;
				}
			}
		}
		pen += w;
	}
}


void TextDrawer::drawTextOnImage(const std::string& text, Image& target, int y) const
{
	const int font_w = (int)font_image.getWidth(), font_h = (int)font_image.getHeight();
	int64_t pen = 4;
	for(unsigned char c : text)
	{
		const int w = char_widths[c];
		const GlyphRect r = glyphRect(c, w, font_w, font_h);
		if(r.x0 < r.x1 && r.y0 < r.y1 && pen >= INT32_MIN && pen <= INT32_MAX)
			font_image.blitToImage(r.x0, r.y0, r.x1, r.y1, target, (int)pen, y);
		pen += w;
	}
}
