#pragma once

#include "qt/opengl/OpenGLTexture.h"

#include "graphics/ImageMap.h"

#include "core/AlignedVector.h"
#include "core/Mutex.h"
#include "core/ThreadSafeRefCounted.h"

#include <map>
#include <string>
#include <vector>

class OpenGLEngine;

// Texture pixels prepared off the GL thread: either the whole DXT mip chain, or the 8-bit
// image itself. Made on one thread and uploaded on another, so the count is atomic.
class OpenGLTextureData : public ThreadSafeRefCounted
{
public:
	uint64_t width = 0;
	uint64_t height = 0;
	uint64_t num_components = 0; // 3 or 4
	AlignedVector<uint8_t, 16> compressed_levels; // DXT levels back to back; empty when not compressed
	std::vector<uint64_t> level_offsets;           // byte offset of each level, level 0 first
	ImageMapUInt8Ref uncompressed_image;           // set instead of the levels when not compressed
};

typedef Reference<OpenGLTextureData> OpenGLTextureDataRef;

// Prepared data waiting for upload, by path. Every access holds the mutex.
class PreparedTextureTable : public ThreadSafeRefCounted
{
public:
	OpenGLTextureDataRef find(const std::string& path);
	void erase(const std::string& path);
	void insert(const std::string& path, const OpenGLTextureDataRef& data);
	void clear();

	Mutex mutex;
	std::map<std::string, OpenGLTextureDataRef> table;
};

typedef Reference<PreparedTextureTable> PreparedTextureTableRef;

// The DXT layout of a mip chain of a W x H image of N components: level i is
// max(1, W >> i) x max(1, H >> i), down to 1 x 1; each level starts at an 8-byte boundary.
struct DXTLevel
{
	uint64_t width, height, offset, num_bytes;
};
std::vector<DXTLevel> dxtLevelLayout(uint64_t width, uint64_t height, uint64_t num_components, uint64_t& total_bytes_out);

// One mip level from the previous one: truncating averages of 2 x 2 pixels (2 x 1 or 1 x 2 when
// the previous level is one pixel high or wide); an odd last row or column is not used.
void halveMipLevel(uint64_t prev_width, uint64_t prev_height, uint64_t N, const uint8_t* prev_pixels, uint64_t width,
	uint64_t height, uint8_t* pixels_out);

// Uploads prepared data: every DXT level as given, or the image with the filtering asked for.
OpenGLTextureRef uploadPreparedTexture(const OpenGLTextureData& data, const OpenGLEngine* engine, int filtering);

// A cube map of six 3-channel float images, faces +X, -X, +Y, -Y, +Z, -Z; clamped, linear, no
// mipmaps. Throws Veltra::Exception "Unhandled texture type." or "Texture has unhandled number
// of components: " and the count.
OpenGLTextureRef makeFloatCubeMap(const Reference<Map2D>* images);
