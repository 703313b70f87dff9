// make_preview_background: draws the floor picture of the material preview, a light grey
// checkerboard of 8 x 8 squares over 256 x 256 pixels, and writes it as the JPEG file named.
//
// Usage: make_preview_background OUTPUT_FILE

#include "graphics/ImFormatExcep.h"
#include "graphics/ImageMap.h"
#include "graphics/JPEGCodec.h"

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
	if(argc != 2)
	{
		std::cerr << "usage: make_preview_background OUTPUT_FILE\n";
		return 2;
	}
	constexpr int SIZE = 256;
	constexpr int SQUARE = SIZE / 8;
	Reference<ImageMapUInt8> map = new ImageMapUInt8(SIZE, SIZE, 3);
	for(int y = 0; y < SIZE; ++y)
		for(int x = 0; x < SIZE; ++x)
		{
			const uint8_t v = ((x / SQUARE + y / SQUARE) % 2) ? 200 : 150;
			uint8_t* p = map->getPixel(x, y);
			p[0] = p[1] = p[2] = v;
		}
	try
	{
		JPEGCodec::write(map, argv[1], JPEGCodec::SaveOptions());
	}
	catch(ImFormatExcep& e)
	{
		std::cerr << "make_preview_background: " << e.what() << "\n";
		return 1;
	}
	return 0;
}
