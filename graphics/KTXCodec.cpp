#include "graphics/KTXCodec.h"

#include "core/Exception.h"
#include "core/FileInStream.h"
#include "graphics/CompressedImage.h"
#include "graphics/ImFormatExcep.h"
#include "graphics/ImageMemoryLimit.h"

#include <cstring>

namespace
{

inline uint32_t byteSwap(uint32_t x)
{
	return (x >> 24) | ((x >> 8) & 0xFF00u) | ((x << 8) & 0xFF0000u) | (x << 24);
}

const uint8_t ktx_identifier[12] = { 0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A };

Reference<Map2D> readKTX(const std::string& path)
{
	FileInStream file(path);

	uint8_t id[12];
	file.readData(id, sizeof(id));
	if(std::memcmp(id, ktx_identifier, sizeof(id)) != 0)
		throw ImFormatExcep("Invalid file id");

	const uint32_t endianness = file.readUInt32();
	bool swap;
	if(endianness == 0x04030201u)
		swap = false;
	else if(endianness == 0x01020304u)
		swap = true;
	else
		throw ImFormatExcep("invalid endianness value.");
	auto next = [&]() { const uint32_t v = file.readUInt32(); return swap ? byteSwap(v) : v; };

	const uint32_t gl_type = next();
	const uint32_t gl_type_size = next();
	const uint32_t gl_format = next();
	const uint32_t gl_internal_format = next();
	const uint32_t gl_base_internal_format = next();
	const uint32_t pixel_width = next();
	const uint32_t pixel_height = next();
	const uint32_t pixel_depth = next();
	const uint32_t num_array_elements = next();
	const uint32_t num_faces = next();
	const uint32_t num_mip_levels = next();
	const uint32_t key_value_bytes = next();

	if(num_array_elements != 0)
		throw ImFormatExcep("numberOfArrayElements > 0 not supported.");
	if(pixel_depth > 1)
		throw ImFormatExcep("pixelDepth > 1 not supported.");
	if(num_faces != 1)
		throw ImFormatExcep("numberOfFaces != 1 not supported.");
	// The levels are kept compressed here, but whoever decodes or uploads them takes memory
	// for the declared size.
	ImageMemoryLimit::check(pixel_width, pixel_height);

	file.setReadIndex(file.getReadIndex() + key_value_bytes);

	const uint64_t L = (num_mip_levels == 0) ? 1 : num_mip_levels;
	// Each level needs at least its 4-byte size: a larger count cannot be in the file, and
	// must not make us allocate billions of level buffers first.
	if(L > (file.fileSize() - file.getReadIndex()) / 4)
		throw ImFormatExcep("Read past end of file.");

	Reference<CompressedImage> image = new CompressedImage(pixel_width, pixel_height, 3);
	image->gl_type = gl_type;
	image->gl_type_size = gl_type_size;
	image->gl_internal_format = gl_internal_format;
	image->gl_format = gl_format;
	image->gl_base_internal_format = gl_base_internal_format;
	image->mipmap_levels.resize(L);

	for(uint64_t i = 0; i < L; ++i)
	{
		const uint32_t image_size = next();
		// Checked before sizing the buffer, so a bad size cannot cause a huge allocation.
		if(image_size > file.fileSize() - file.getReadIndex())
			throw ImFormatExcep("Read past end of file.");
		image->mipmap_levels[i].resize(image_size);
		if(image_size != 0)
			file.readData(image->mipmap_levels[i].data(), image_size);
		file.setReadIndex((file.getReadIndex() + 3) & ~(uint64_t)3);
	}
	return image;
}

} // namespace

namespace KTXCodec
{

Reference<Map2D> read(const std::string& path)
{
	return runCodec(path, [&] { return readKTX(path); });
}

} // namespace KTXCodec
