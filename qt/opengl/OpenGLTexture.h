#pragma once

#include "core/RefCounted.h"
#include "core/Reference.h"

#include <cstdint>
#include <span>

class OpenGLEngine;

// The engine's texture formats. Formats 2, 4 and 9 carry an alpha channel.
enum OpenGLTextureFormat
{
	Format_Greyscale_Uint8 = 0,
	Format_SRGB_Uint8 = 1,
	Format_SRGBA_Uint8 = 2,
	Format_RGB_Linear_Uint8 = 3,
	Format_RGBA_Linear_Uint8 = 4,
	Format_RGB_Linear_Float = 5,
	Format_RGB_Linear_Half = 6,
	Format_Depth_Float = 7,
	Format_Compressed_SRGB_Uint8 = 8,   // DXT1
	Format_Compressed_SRGBA_Uint8 = 9,  // DXT5
	Format_Compressed_BC6 = 10          // BPTC unsigned float; mip-level upload only
};

bool textureFormatHasAlpha(OpenGLTextureFormat format);

// GL upload parameters of a format. Compressed formats use only internal_format.
struct TextureFormatParams
{
	int32_t internal_format;
	uint32_t pixel_format;
	uint32_t type;
	bool compressed;
};

TextureFormatParams getTextureFormatParams(OpenGLTextureFormat format);

// Sets GL_UNPACK_ALIGNMENT to 1 or 2 when rows of the given width are not a multiple of 4 bytes;
// otherwise leaves it as it is.
void setUnpackAlignment(uint64_t width, uint32_t pixel_format, uint32_t type);

// A 2-D GL texture. GL thread only (plain reference count).
class OpenGLTexture : public RefCounted
{
public:
	enum Filtering
	{
		Filtering_Nearest = 0,
		Filtering_Bilinear = 1,
		Filtering_Trilinear = 2 // with mipmaps
	};
	enum Wrapping
	{
		Wrapping_Repeat = 0,
		Wrapping_Clamp = 1
	};

	OpenGLTexture() = default;
	~OpenGLTexture() override;
	OpenGLTexture(const OpenGLTexture&) = delete;
	OpenGLTexture& operator=(const OpenGLTexture&) = delete;

	// Uploads level 0 (data may be empty: storage only) and sets wrapping and filtering. With
	// trilinear filtering the GL makes the mipmaps, and anisotropic filtering is set when the
	// engine has it enabled. Leaves the texture bound to GL_TEXTURE_2D.
	void load(uint64_t width, uint64_t height, std::span<const uint8_t> data, const OpenGLEngine* engine,
		OpenGLTextureFormat format, int filtering, int wrapping = Wrapping_Repeat);

	// Sets the format, replaces the GL name with a new one and binds it to GL_TEXTURE_2D.
	void recreate(OpenGLTextureFormat format);

	// Uploads one level of the bound texture (the caller supplies every level).
	void loadMipLevel(uint32_t level, uint64_t width, uint64_t height, std::span<const uint8_t> data);

	// Sets the filters of the texture bound to GL_TEXTURE_2D, without making mipmaps.
	void setFiltering(const OpenGLEngine* engine, int filtering);

	bool hasAlpha() const { return textureFormatHasAlpha(format); }

	uint32_t gl_name = 0;
	OpenGLTextureFormat format = Format_SRGB_Uint8;
	uint64_t width = 0;
	uint64_t height = 0;
	uint64_t total_bytes = 0;
};

typedef Reference<OpenGLTexture> OpenGLTextureRef;
