#include "graphics/GIFCodec.h"

#include "core/FileUtils.h"
#include "core/StringUtils.h"
#include "core/MemMappedFile.h"
#include "graphics/ImFormatExcep.h"
#include "graphics/ImageMap.h"
#include "graphics/ImageMemoryLimit.h"
#include "graphics/MappedImageFile.h"

#include <gif_lib.h>

#include <fcntl.h>

namespace
{

struct GifCloser
{
	GifFileType* gif;
	explicit GifCloser(GifFileType* g) : gif(g) {}
	~GifCloser() { int err = 0; if(gif) DGifCloseFile(gif, &err); }
};

// giflib decodes every frame, each into a raster of a byte a pixel, before it tells us any
// frame's size. So the image descriptors are read from the file's blocks first: each frame's
// size is checked against the image memory bound, and so are the frames' rasters together.
// The walk stops quietly at anything unexpected and leaves the error to giflib.
void checkFrameSizes(const uint8_t* data, size_t size)
{
	using MappedImageFile::readU16;
	if(size < 13)
		return;
	size_t pos = 13; // signature and logical screen descriptor
	if(data[10] & 0x80)
		pos += (size_t)3 << ((data[10] & 7) + 1); // global colour table
	// Data sub-blocks: a length byte, that many bytes, ... up to a zero length.
	auto skipSubBlocks = [&]() {
		while(pos < size)
		{
			const uint8_t n = data[pos++];
			if(n == 0)
				return true;
			pos += n;
		}
		return false;
	};
	uint64_t raster_bytes = 0;
	while(pos < size)
	{
		const uint8_t introducer = data[pos++];
		if(introducer == 0x21) // extension: its label, then sub-blocks
		{
			++pos;
			if(!skipSubBlocks())
				return;
		}
		else if(introducer == 0x2C) // image descriptor
		{
			if(size - pos < 9)
				return;
			const uint16_t width = readU16(data + pos + 4);
			const uint16_t height = readU16(data + pos + 6);
			const uint8_t flags = data[pos + 8];
			pos += 9;
			ImageMemoryLimit::check(width, height);
			raster_bytes += (uint64_t)width * height;
			if(flags & 0x80)
				pos += (size_t)3 << ((flags & 7) + 1); // local colour table
			++pos; // LZW minimum code size
			if(!skipSubBlocks())
				return;
		}
		else
			break; // the trailer, or something giflib refuses
	}
	const uint64_t limit_mb = ImageMemoryLimit::getLimitMB();
	if(raster_bytes > (limit_mb << 20))
		throw ImFormatExcep("GIF frames of " + StringUtils::toString(raster_bytes) + " pixels in all need " +
			StringUtils::toString((raster_bytes + (1u << 20) - 1) >> 20) + " MB of memory, more than the image memory limit of " +
			StringUtils::toString(limit_mb) + " MB (setting max_image_memory_mb).");
}

} // namespace

namespace GIFCodec
{

static Reference<Map2D> readImpl(const std::string& path);

Reference<Map2D> read(const std::string& path)
{
	return runCodec(path, [&] { return readImpl(path); });
}

static Reference<Map2D> readImpl(const std::string& path)
{
	const int fd = ::open(FileUtils::toOSPath(path).c_str(), O_RDONLY | O_CLOEXEC);
	if(fd == -1)
		throw ImFormatExcep("failed to open gif file '" + path + "'");

	// giflib owns the descriptor from here on, and closes it itself when it fails.
	int err = 0;
	GifFileType* gif = DGifOpenFileHandle(fd, &err);
	if(!gif)
	{
		const char* text = GifErrorString(err);
		throw ImFormatExcep("failed to open gif file '" + path + "': " + (text ? text : "unknown error"));
	}
	GifCloser closer(gif);

	{
		std::unique_ptr<MemMappedFile> file = MappedImageFile::map(path);
		checkFrameSizes((const uint8_t*)file->fileData(), file->fileSize());
	}
	if(DGifSlurp(gif) != GIF_OK)
	{
		// giflib itself refuses a file that ends without any image.
		if(gif->Error == D_GIF_ERR_NO_IMAG_DSCR && gif->ImageCount == 0)
			throw ImFormatExcep("Invalid ImageCount.");
		throw ImFormatExcep("failed to process gif file.");
	}
	if(gif->ImageCount < 1)
		throw ImFormatExcep("Invalid ImageCount.");

	const SavedImage& image = gif->SavedImages[0];
	const ColorMapObject* palette = gif->SColorMap ? gif->SColorMap : image.ImageDesc.ColorMap;
	if(!palette)
		throw ImFormatExcep("Failed to get ColorMapObject (palette).");

	const int width = image.ImageDesc.Width;
	const int height = image.ImageDesc.Height;
	if(width < 1 || width > 1000000)
		throw ImFormatExcep("Invalid image width.");
	if(height < 1 || height > 1000000)
		throw ImFormatExcep("Invalid image height.");
	if(!image.RasterBits)
		throw ImFormatExcep("failed to process gif file.");

	Reference<ImageMapUInt8> map = new ImageMapUInt8(width, height, 3);
	map->setGamma(2.2f);
	uint8_t* d = map->getData();
	const size_t num_pixels = (size_t)width * (size_t)height;
	for(size_t i = 0; i < num_pixels; ++i)
	{
		const int index = image.RasterBits[i];
		if(index < palette->ColorCount)
		{
			const GifColorType& c = palette->Colors[index];
			d[i * 3 + 0] = c.Red;
			d[i * 3 + 1] = c.Green;
			d[i * 3 + 2] = c.Blue;
		}
		else
		{
			// Outside the palette: black.
			d[i * 3 + 0] = d[i * 3 + 1] = d[i * 3 + 2] = 0;
		}
	}
	return map;
}

} // namespace GIFCodec
