// Rasterises a monospace TrueType font into the text drawer's font files: font.png, a
// 256 x 256 RGB picture of 16 x 16 cells (character code c, read as Latin-1, in column c % 16
// and row c / 16; white anti-aliased glyphs on black), and font.ini, the advance width of
// every code. Glyphs are placed the way the drawer reads them: centred horizontally on their
// advance width, inside cell rows 1 to 14. Control codes get width 0 and an empty cell.
//
// Usage: make_font FONT.ttf OUTPUT_DIR

#include "graphics/PNGCodec.h"
#include "graphics/ImFormatExcep.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{

const int CELL = 16;
const int PIXEL_SIZE = 12;      // ascent + descent of the font's design fill the 14 rows
const int BASELINE_ROW = 12;    // first cell row below the baseline; rows 12-14 take descenders

bool isControl(int c) { return c < 32 || (c >= 127 && c < 160); }

} // namespace


int main(int argc, char** argv)
{
	if(argc != 3)
	{
		std::fprintf(stderr, "usage: make_font FONT.ttf OUTPUT_DIR\n");
		return 2;
	}
	const std::string font_path = argv[1];
	const std::string out_dir = argv[2];

	FT_Library lib;
	FT_Face face;
	if(FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, font_path.c_str(), 0, &face) != 0)
	{
		std::fprintf(stderr, "make_font: cannot load %s\n", font_path.c_str());
		return 1;
	}
	if(FT_Set_Pixel_Sizes(face, 0, PIXEL_SIZE) != 0)
	{
		std::fprintf(stderr, "make_font: cannot set the pixel size\n");
		return 1;
	}

	const int W = CELL * 16;
	std::vector<uint8_t> pixels((size_t)W * W * 3, 0);
	std::vector<int> widths(256, 0);
	for(int c = 0; c < 256; ++c)
	{
		if(isControl(c))
			continue;
		if(FT_Get_Char_Index(face, (FT_ULong)c) == 0 || FT_Load_Char(face, (FT_ULong)c, FT_LOAD_RENDER) != 0)
		{
			std::fprintf(stderr, "make_font: the font has no glyph for code %d\n", c);
			return 1;
		}
		const FT_GlyphSlot g = face->glyph;
		const int w = (int)((g->advance.x + 32) >> 6);
		if(w <= 0 || w > CELL)
		{
			std::fprintf(stderr, "make_font: advance %d of code %d does not fit a cell\n", w, c);
			return 1;
		}
		widths[c] = w;

		const int cell_x = (c % 16) * CELL, cell_y = (c / 16) * CELL;
		const int pen_x = cell_x + (CELL - w) / 2;
		const FT_Bitmap& bm = g->bitmap;
		for(int r = 0; r < (int)bm.rows; ++r)
		{
			const int row = BASELINE_ROW - g->bitmap_top + r; // within the cell
			if(row < 1 || row > 14)
				continue;
			for(int col = 0; col < (int)bm.width; ++col)
			{
				const int x = pen_x + g->bitmap_left + col;
				if(x < cell_x || x >= cell_x + CELL)
					continue;
				const uint8_t v = bm.buffer[r * bm.pitch + col];
				uint8_t* p = &pixels[((size_t)(cell_y + row) * W + x) * 3];
				p[0] = p[1] = p[2] = v;
			}
		}
	}
	FT_Done_Face(face);
	FT_Done_FreeType(lib);

	try
	{
		PNGCodec::writePixels(pixels.data(), W, W, 3, out_dir + "/font.png");
	}
	catch(ImFormatExcep& e)
	{
		std::fprintf(stderr, "make_font: %s\n", e.what().c_str());
		return 1;
	}

	std::ofstream ini(out_dir + "/font.ini", std::ios::binary);
	ini << "[char widths]\n";
	for(int c = 0; c < 256; ++c)
		ini << c << "=" << widths[c] << "\n";
	if(!ini.good())
	{
		std::fprintf(stderr, "make_font: cannot write %s/font.ini\n", out_dir.c_str());
		return 1;
	}
	return 0;
}
