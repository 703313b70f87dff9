#include "graphics/GIFCodec.h"

#include "core/FileUtils.h"
#include "graphics/ImFormatExcep.h"
#include "graphics/ImageMap.h"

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
