#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class MemMappedFile;

// Helpers of the readers that parse a whole memory-mapped file themselves (TGA, BMP, raw
// float). Numbers in those files are little-endian.
namespace MappedImageFile
{

// Maps the file; a failure of the file layer becomes ImFormatExcep(message_prefix + its text).
std::unique_ptr<MemMappedFile> map(const std::string& path, const std::string& message_prefix = std::string());

inline uint16_t readU16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
inline uint32_t readU32(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24); }

// One stored pixel to the map's order: B, G, R(, A) become R, G, B(, A); grey is copied.
inline void copyBGRPixel(const uint8_t* src, uint8_t* dst, size_t bytes_pp)
{
	if(bytes_pp == 1)
		dst[0] = src[0];
	else
	{
		dst[0] = src[2];
		dst[1] = src[1];
		dst[2] = src[0];
		if(bytes_pp == 4)
			dst[3] = src[3];
	}
}

} // namespace MappedImageFile
