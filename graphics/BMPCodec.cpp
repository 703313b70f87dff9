/*
 * Decodes an uncompressed BMP from a mapped file into an 8-bit map. read() runs readImpl() through
 * runCodec; readImpl() maps the file and passes its bytes to decode(). There the header fields are
 * checked before the map is allocated, and each row is checked against the file size before it is
 * read. The pixels are copied, so the result does not depend on the mapping.
 */
#include "graphics/BMPCodec.h"

#include "core/MemMappedFile.h"
#include "core/StringUtils.h"
#include "graphics/ImFormatExcep.h"
#include "graphics/ImageMemoryLimit.h"
#include "graphics/ImageMap.h"
#include "graphics/MappedImageFile.h"

#include <cstdlib>
#include <memory>

namespace
{

using MappedImageFile::readU16;
using MappedImageFile::readU32;

Reference<Map2D> decode(const uint8_t* data, uint64_t size)
{
	if(size < 14)
		throw ImFormatExcep("numimagebytes < sizeof(BITMAP_HEADER)");
	// The two headers take 14 + 40 bytes; past this check the fixed-position reads below stay
	// inside the data.
	if(size < 54)
		throw ImFormatExcep("EOF before BITMAP_INFOHEADER");

	const uint32_t offset = readU32(data + 10);
	if(offset < 54 || offset >= size)
		throw ImFormatExcep("Invalid offset");

	const uint32_t info_size = readU32(data + 14);
	const int32_t width = (int32_t)readU32(data + 18);
	const int32_t height = (int32_t)readU32(data + 22);
	const uint16_t bit_count = readU16(data + 28);
	const uint32_t compression = readU32(data + 30);
	const uint32_t colours_used = readU32(data + 46);

	if(bit_count != 8 && bit_count != 24)
		throw ImFormatExcep("unsupported bitdepth of " + StringUtils::toString((int32_t)bit_count));
	if(compression != 0)
		throw ImFormatExcep("Only uncompressed BMPs supported.");
	// The cast turns a negative width into a huge one (-5 becomes 4294967291), so one comparison
	// rejects both.
	if((uint32_t)width > 10000)
		throw ImFormatExcep("Invalid image width (" + StringUtils::toString(width) + ")");
	// Widened first, because the absolute value of the smallest int32_t does not fit in 32 bits.
	if(std::llabs((long long)height) > 10000)
		throw ImFormatExcep("Invalid image height (" + StringUtils::toString(height) + ")");

	const size_t W = (size_t)width;
	const size_t H = (size_t)std::llabs((long long)height);
	const size_t bytes_pp = bit_count / 8;
	const bool top_down = height < 0;

	// 8-bit pixels index the palette of B, G, R, 0 entries after the information header.
	// Entries the file does not hold, and indices past them, give black.
	uint8_t palette[256][3] = {};
	size_t num_entries = 0;
	bool grey_palette = true;
	if(bit_count == 8)
	{
		// 64-bit, so a huge info_size cannot wrap; it puts the start past the end and leaves no
		// entries. With info_size 40 and offset 62, (62 - 54) / 4 gives 2 entries.
		const uint64_t palette_start = 14 + (uint64_t)info_size;
		const uint64_t palette_end = std::min<uint64_t>(offset, size);
		const uint64_t available = (palette_end > palette_start) ? (palette_end - palette_start) / 4 : 0;
		const uint64_t wanted = (colours_used == 0 || colours_used > 256) ? 256 : colours_used;
		num_entries = (size_t)std::min<uint64_t>(wanted, available);
		for(size_t i = 0; i < num_entries; ++i)
		{
			const uint8_t* e = data + palette_start + i * 4;
			palette[i][0] = e[2];
			palette[i][1] = e[1];
			palette[i][2] = e[0];
			// A single coloured entry makes the whole map RGB, even if no pixel uses it.
			if(e[0] != e[1] || e[1] != e[2])
				grey_palette = false;
		}
	}
	// Without any palette the indices themselves are the grey values.
	const bool use_palette = bit_count == 8 && num_entries > 0;
	const size_t out_channels = (bit_count == 24) ? 3 : ((use_palette && !grey_palette) ? 3 : 1);

	// Comes before the allocation, since a tiny file may claim 10000 x 10000 pixels.
	ImageMemoryLimit::check(W, H);
	Reference<ImageMapUInt8> map = new ImageMapUInt8(W, H, out_channels);
	const size_t row_bytes = W * bytes_pp;
	// Stored rows are filled up to a multiple of 4 bytes: 3 pixels of 24 bits take 9 bytes and
	// occupy 12.
	const size_t padded_row_bytes = (row_bytes + 3) & ~(size_t)3;
	uint64_t pos = offset;
	for(size_t j = 0; j < H; ++j)
	{
		// Only the pixel bytes are required, so the last row may lack its fill bytes.
		if(pos + row_bytes > size)
			throw ImFormatExcep("Error while parsing BMP");
		const uint8_t* src = data + pos;
		// Rows are stored bottom first unless the height is negative: with H = 2 the first stored
		// row becomes row 1.
		uint8_t* dst = map->getPixel(0, top_down ? j : H - 1 - j);
		if(bit_count == 24)
		{
			for(size_t x = 0; x < W; ++x)
				MappedImageFile::copyBGRPixel(src + x * 3, dst + x * 3, 3);
		}
		else if(!use_palette)
		{
			for(size_t x = 0; x < W; ++x)
				dst[x] = src[x];
		}
		else
		{
			for(size_t x = 0; x < W; ++x)
			{
				const size_t i = src[x];
				const uint8_t black[3] = { 0, 0, 0 };
				const uint8_t* c = (i < num_entries) ? palette[i] : black;
				// All entries are grey here, so any of the three components will do.
				if(out_channels == 1)
					dst[x] = c[0];
				else
				{
					dst[x * 3 + 0] = c[0];
					dst[x * 3 + 1] = c[1];
					dst[x * 3 + 2] = c[2];
				}
			}
		}
		pos += padded_row_bytes;
	}
	return map;
}

} // namespace

namespace BMPCodec
{

static Reference<Map2D> readImpl(const std::string& path);

Reference<Map2D> read(const std::string& path)
{
	return runCodec(path, [&] { return readImpl(path); });
}

static Reference<Map2D> readImpl(const std::string& path)
{
	// Has to stay alive until decode() returns, as decode() reads through a raw pointer into it.
	std::unique_ptr<MemMappedFile> file = MappedImageFile::map(path);
	return decode((const uint8_t*)file->fileData(), file->fileSize());
}

} // namespace BMPCodec
