#include "sdk/InMemoryTextureExport.h"

#include "sdk/Texture.h"
#include "sdk/VeltraException.h"
#include "graphics/ImFormatExcep.h"
#include "graphics/PNGCodec.h"
#include "core/FileUtils.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

static const char* const EXPORT_ERROR = "Error while writing in-mem tex to disk: ";

void writeInMemoryTexturePNG(const Veltra::InMemoryTextureImage& image, const std::string& path)
{
	// The PNG writer reads width * height * bytes-per-pixel bytes; never let it read past the pixels.
	const unsigned __int128 needed = (unsigned __int128)image.width * image.height * image.bytes_per_pixel;
	if(needed > (unsigned __int128)image.data.size())
		throw Veltra::VeltraException(std::string(EXPORT_ERROR) + "the image holds fewer bytes than its size needs.");

	// A unique temporary file beside the target, renamed over it once complete.
	std::string temp_path = path + ".XXXXXX";
	const int fd = mkstemp(&temp_path[0]);
	if(fd < 0)
		throw Veltra::VeltraException(std::string(EXPORT_ERROR) + "Failed to open '" + path + "' for writing.");
	close(fd);

	try
	{
		PNGCodec::writePixels(image.data.data(), image.width, image.height, image.bytes_per_pixel, temp_path);
		FileUtils::moveFile(temp_path, path);
	}
	catch(ImFormatExcep& e)
	{
		std::remove(temp_path.c_str());
		throw Veltra::VeltraException(std::string(EXPORT_ERROR) + e.what());
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		std::remove(temp_path.c_str());
		throw Veltra::VeltraException(std::string(EXPORT_ERROR) + e.what());
	}
	catch(...)
	{
		std::remove(temp_path.c_str());
		throw;
	}
}
