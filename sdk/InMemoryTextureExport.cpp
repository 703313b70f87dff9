#include "sdk/InMemoryTextureExport.h"

#include "sdk/Texture.h"
#include "sdk/VeltraException.h"
#include "graphics/PNGCodec.h"
#include "core/FileUtils.h"

static const char* const EXPORT_ERROR = "Error while writing in-mem tex to disk: ";

void writeInMemoryTexturePNG(const Veltra::InMemoryTextureImage& image, const std::string& path)
{
	// The PNG writer reads width * height * bytes-per-pixel bytes; never let it read past the pixels.
	const unsigned __int128 needed = (unsigned __int128)image.width * image.height * image.bytes_per_pixel;
	if(needed > (unsigned __int128)image.data.size())
		throw Veltra::VeltraException(std::string(EXPORT_ERROR) + "the image holds fewer bytes than its size needs.");

	try
	{
		// Encoded first, then written through a temporary file renamed into place: 0666 less
		// the umask for a new file, the old mode for a replaced one, the old file for a failure.
		const std::vector<uint8_t> png = PNGCodec::encode(image.data.data(), image.width, image.height, image.bytes_per_pixel);
		FileUtils::writeEntireFileAtomically(path, png.data(), png.size());
	}
	catch(Veltra::Exception& e) // the codec's and the file's errors
	{
		throw Veltra::VeltraException(std::string(EXPORT_ERROR) + e.what());
	}
}
