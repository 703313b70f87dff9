/*
 * Reads a raw float image by mapping the file, deriving the square's side from its length and
 * copying the samples unchanged, in the host's byte order.
 */
#include "graphics/FloatCodec.h"

#include "core/MemMappedFile.h"
#include "graphics/ImFormatExcep.h"
#include "graphics/ImageMemoryLimit.h"
#include "graphics/ImageMap.h"
#include "graphics/MappedImageFile.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace FloatCodec
{

static Reference<Map2D> readImpl(const std::string& path);

Reference<Map2D> read(const std::string& path)
{
	return runCodec(path, [&] { return readImpl(path); });
}

static Reference<Map2D> readImpl(const std::string& path)
{
	std::unique_ptr<MemMappedFile> file = MappedImageFile::map(path, "Error reading .float file: ");

	const uint64_t n = file->fileSize() / 12;
	const uint64_t s = (uint64_t)std::sqrt((double)n);
	// 203 bytes give n = 16 and s = 4; 204 give n = 17, which is no square.
	if(s == 0 || s * s != n)
		throw ImFormatExcep("Image has invalid size");
	ImageMemoryLimit::check(s, s);

	Reference<ImageMapFloat> map = new ImageMapFloat(s, s, 3);
	// Never reads past the mapping, since n was rounded down to whole pixels.
	std::memcpy(map->getData(), file->fileData(), s * s * 12);
	return map;
}

} // namespace FloatCodec
