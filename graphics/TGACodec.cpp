/*
 * Turns the bytes of a TGA file into an 8-bit map. The path is mapped into memory, and one pass
 * over those bytes reads the fixed header, finds where the pixels start, checks that enough data
 * follows and then allocates the map. Pixels are copied from B G R order row by row, either
 * straight from the file or by expanding run-length packets. Malformed input ends in an
 * ImFormatExcep.
 */
#include "graphics/TGACodec.h"

#include "core/MemMappedFile.h"
#include "core/StringUtils.h"
#include "graphics/ImFormatExcep.h"
#include "graphics/ImageMemoryLimit.h"
#include "graphics/ImageMap.h"
#include "graphics/MappedImageFile.h"

#include <cstring>
#include <memory>

namespace
{

using MappedImageFile::copyBGRPixel;
using MappedImageFile::readU16;

Reference<Map2D> decode(const uint8_t* data, uint64_t size)
{
	const size_t header_size = 18;
	// Must come before the header reads below, which go up to data[17].
	if(size < header_size)
		throw ImFormatExcep("numimagebytes < sizeof(TGA_HEADER)");

	const uint8_t id_length = data[0];
	const uint8_t colour_map_type = data[1];
	const uint8_t image_type = data[2];
	const uint16_t colour_map_length = readU16(data + 5);
	const uint8_t colour_map_entry_bits = data[7];
	// Unsigned 16-bit: up to 65535 pixels either way.
	const uint16_t width = readU16(data + 12);
	const uint16_t height = readU16(data + 14);
	const uint8_t depth = data[16];
	const uint8_t descriptor = data[17];

	if(depth != 8 && depth != 24 && depth != 32)
		throw ImFormatExcep("Invalid TGA bit-depth: " + StringUtils::toString((int32_t)depth) + ". Only 8, 24 or 32 supported.");

	// The image ID and a colour map, when present, come between the header and the pixels.
	uint64_t pixel_offset = header_size + id_length;
	// Entry bits round up to whole bytes: 2 entries of 15 bits take 2 * 2 = 4 bytes.
	if(colour_map_type == 1)
		pixel_offset += (uint64_t)colour_map_length * ((colour_map_entry_bits + 7) / 8);

	const size_t W = (size_t)width;
	const size_t H = (size_t)height;
	const size_t bytes_pp = depth / 8;
	// Descriptor bit 5 set: the first stored row is the top one.
	const bool top_first = (descriptor & 0x20) != 0;
	// Maps a stored row to a map row. With H = 3 and the origin bit clear, stored rows 0, 1, 2 go
	// to 2, 1, 0.
	auto mapRow = [&](size_t j) { return top_first ? j : H - 1 - j; };

	const bool rle = (image_type == 10 || image_type == 11);
	if(image_type == 2 || image_type == 3)
	{
		// The offset is compared first because the subtraction is unsigned and would wrap for a
		// file that ends before its pixels.
		if(size < pixel_offset || size - pixel_offset < (uint64_t)H * W * bytes_pp)
			throw ImFormatExcep("not enough data supplied");
	}
	else if(!rle)
		throw ImFormatExcep("Invalid TGA type " + StringUtils::toString((int32_t)image_type) + ": Only greyscale or RGB supported.");
	else
	{
		// Each run-length packet starts with a header byte and covers at most 128 pixels: a few
		// bytes claiming a huge image are refused before the image is allocated.
		const uint64_t min_bytes = ((uint64_t)H * W + 127) / 128;
		if(size < pixel_offset || size - pixel_offset < min_bytes)
			throw ImFormatExcep("not enough data supplied");
	}

	ImageMemoryLimit::check(W, H);
	Reference<ImageMapUInt8> map = new ImageMapUInt8(W, H, bytes_pp);
	if(!rle)
	{
		const uint8_t* src = data + pixel_offset;
		for(size_t j = 0; j < H; ++j)
		{
			uint8_t* dst = map->getPixel(0, mapRow(j));
			for(size_t x = 0; x < W; ++x, src += bytes_pp)
				copyBGRPixel(src, dst + x * bytes_pp, bytes_pp);
		}
		return map;
	}

	uint64_t p = pixel_offset;
	for(size_t j = 0; j < H; ++j)
	{
		uint8_t* row = map->getPixel(0, mapRow(j));
		size_t x = 0;
		// Each row starts on a new packet, and the packets must fill it exactly.
		while(x < W)
		{
			if(p >= size)
				throw ImFormatExcep("Decoding error.");
			const uint8_t h = data[p];
			if(h >= 128)
			{
				// Header bytes 128 to 255 mean 1 to 128 repeats of the one pixel that follows:
				// 0x81 is 129 - 127 = 2.
				const size_t run = (size_t)h - 127;
				if(p + 1 + bytes_pp > size)
					throw ImFormatExcep("Decoding error.");
				// Keeps the writes below inside this row.
				if(x + run > W)
					throw ImFormatExcep("Decoding error");
				for(size_t i = 0; i < run; ++i)
					copyBGRPixel(data + p + 1, row + (x + i) * bytes_pp, bytes_pp);
				x += run;
				p += 1 + bytes_pp;
			}
			else
			{
				// Header bytes 0 to 127 mean 1 to 128 literal pixels: 0x07 is followed by 8 of
				// them.
				const size_t count = (size_t)h + 1;
				if(x + count > W)
					throw ImFormatExcep("Decoding error");
				if(p + 1 + count * bytes_pp > size)
					throw ImFormatExcep("Decoding error");
				for(size_t i = 0; i < count; ++i)
					copyBGRPixel(data + p + 1 + i * bytes_pp, row + (x + i) * bytes_pp, bytes_pp);
				x += count;
				p += 1 + count * bytes_pp;
			}
		}
	}
	return map;
}

} // namespace

namespace TGACodec
{

static Reference<Map2D> readImpl(const std::string& path);

Reference<Map2D> read(const std::string& path)
{
	return runCodec(path, [&] { return readImpl(path); });
}

static Reference<Map2D> readImpl(const std::string& path)
{
	std::unique_ptr<MemMappedFile> file = MappedImageFile::map(path);
	// The decoder copies pixels into its own map, so the file mapping can end with this function.
	return decode((const uint8_t*)file->fileData(), file->fileSize());
}

} // namespace TGACodec
