/*
 * Translates the engine's texture formats into GL upload parameters and fills 2-D textures with
 * them. A texture is filled either by one load call, or by recreate followed by loadMipLevel for
 * each level, with setFiltering at any point after recreate. loadMipLevel and setFiltering work on
 * whatever is bound to GL_TEXTURE_2D, not on gl_name, so no other texture may be bound there in
 * between. The unpack alignment is GL state shared by later uploads.
 */
#include "qt/opengl/OpenGLTexture.h"

#include "qt/opengl/GLEntryPoints.h"
#include "qt/opengl/OpenGLEngine.h"

#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#endif
#ifndef GL_COMPRESSED_SRGB_S3TC_DXT1_EXT
#define GL_COMPRESSED_SRGB_S3TC_DXT1_EXT 0x8C4C
#endif
#ifndef GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT
#define GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT 0x8C4F
#endif

bool textureFormatHasAlpha(OpenGLTextureFormat format)
{
	return format == Format_SRGBA_Uint8 || format == Format_RGBA_Linear_Uint8 || format == Format_Compressed_SRGBA_Uint8;
}

TextureFormatParams getTextureFormatParams(OpenGLTextureFormat format)
{
	switch(format)
	{
	case Format_Greyscale_Uint8: return {GL_RGB, GL_RED, GL_UNSIGNED_BYTE, false};
	// The sRGB internal formats make GL convert colours to linear when sampled; the linear formats
	// return values as stored.
	case Format_SRGB_Uint8: return {GL_SRGB8, GL_RGB, GL_UNSIGNED_BYTE, false};
	case Format_SRGBA_Uint8: return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, false};
	case Format_RGB_Linear_Uint8: return {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, false};
	case Format_RGBA_Linear_Uint8: return {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, false};
	case Format_RGB_Linear_Float: return {GL_RGB32F, GL_RGB, GL_FLOAT, false};
	// Sized, so the driver keeps 16-bit floats: the unsized GL_RGB lets it store 8 bits and
	// clip HDR values to 1.
	case Format_RGB_Linear_Half: return {GL_RGB16F, GL_RGB, GL_HALF_FLOAT, false};
	case Format_Depth_Float: return {GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_FLOAT, false};
	// glCompressedTexImage2D takes no pixel format or type, hence the zeros in the compressed
	// entries.
	case Format_Compressed_SRGB_Uint8: return {GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, 0, 0, true};
	case Format_Compressed_SRGBA_Uint8: return {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 0, 0, true};
	case Format_Compressed_BC6: return {GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, 0, 0, true};
	}
	// Reached only by a value outside the enum, which is treated as 8-bit linear RGB.
	return {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, false};
}

void setUnpackAlignment(uint64_t width, uint32_t pixel_format, uint32_t type)
{
	// Other types count as one byte, and other pixel formats, such as GL_RED and depth, as one
	// component. Five RGB byte pixels make a 15-byte row and need alignment 1; five RGB half
	// pixels make 30 bytes and need 2. Under GL's default of 4, the first would be read as 16-byte
	// rows and the image would come out skewed.
	const uint64_t component_bytes = type == GL_HALF_FLOAT ? 2 : type == GL_FLOAT ? 4 : 1;
	const uint64_t components = pixel_format == GL_RGB ? 3 : pixel_format == GL_RGBA ? 4 : 1;
	const uint64_t row_bytes = width * components * component_bytes;
	// Tightly packed rows stay correct under a smaller alignment, so it is never put back to 4.
	if(row_bytes % 4 != 0)
		glPixelStorei(GL_UNPACK_ALIGNMENT, (row_bytes % 2 != 0) ? 1 : 2);
}

OpenGLTexture::~OpenGLTexture()
{
	// Needs the GL context current. An object that was never given a name makes no GL call.
	if(gl_name != 0)
		glDeleteTextures(1, &gl_name);
}

void OpenGLTexture::load(uint64_t width_, uint64_t height_, std::span<const uint8_t> data, const OpenGLEngine* engine,
	OpenGLTextureFormat format_, int filtering, int wrapping)
{
	width = width_;
	height = height_;
	format = format_;
	// Counts the supplied bytes only: generated mipmaps are left out, and a storage-only load
	// gives 0.
	total_bytes = data.size();

	// A second load keeps the same name, so users of gl_name see the new image.
	if(gl_name == 0)
		glGenTextures(1, &gl_name);
	glBindTexture(GL_TEXTURE_2D, gl_name);

	const TextureFormatParams params = getTextureFormatParams(format);
	if(format == Format_Compressed_SRGB_Uint8 || format == Format_Compressed_SRGBA_Uint8)
	{
		glCompressedTexImage2D(GL_TEXTURE_2D, 0, (GLenum)params.internal_format, (GLsizei)width, (GLsizei)height, 0,
			(GLsizei)data.size(), data.data());
	}
	else
	{
		setUnpackAlignment(width, params.pixel_format, params.type);
		// A null pointer makes GL allocate the level without filling it.
		glTexImage2D(GL_TEXTURE_2D, 0, params.internal_format, (GLsizei)width, (GLsizei)height, 0, params.pixel_format,
			params.type, data.empty() ? nullptr : data.data());
	}

	if(wrapping == Wrapping_Clamp)
	{
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
	}

	if(filtering == Filtering_Trilinear)
	{
		if(engine && engine->anisotropy_enabled)
			glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, engine->max_texture_anisotropy);
		// Must follow the upload, since the smaller levels are computed from level 0.
		glGenerateMipmap(GL_TEXTURE_2D);
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
	}
	else
		setFiltering(engine, filtering);
}

void OpenGLTexture::recreate(OpenGLTextureFormat format_)
{
	format = format_;
	// A fresh name carries over no levels or sampling parameters from the previous texture.
	if(gl_name != 0)
		glDeleteTextures(1, &gl_name);
	glGenTextures(1, &gl_name);
	glBindTexture(GL_TEXTURE_2D, gl_name);
}

void OpenGLTexture::loadMipLevel(uint32_t level, uint64_t w, uint64_t h, std::span<const uint8_t> data)
{
	// The object's size is that of level 0; smaller levels leave it alone.
	if(level == 0)
	{
		width = w;
		height = h;
	}
	// Adds up over the levels: an 8x8 DXT1 chain gives 32 + 8 + 8 + 8 = 56.
	total_bytes += data.size();

	const TextureFormatParams params = getTextureFormatParams(format);
	if(params.compressed)
	{
		glCompressedTexImage2D(GL_TEXTURE_2D, (GLint)level, (GLenum)params.internal_format, (GLsizei)w, (GLsizei)h, 0,
			(GLsizei)data.size(), data.data());
	}
	else
	{
		// Set for each level, because halving changes the row size: 8 RGB byte pixels take 24
		// bytes, but 2 take 6 and 1 takes 3.
		setUnpackAlignment(w, params.pixel_format, params.type);
		glTexImage2D(GL_TEXTURE_2D, (GLint)level, params.internal_format, (GLsizei)w, (GLsizei)h, 0, params.pixel_format,
			params.type, data.empty() ? nullptr : data.data());
	}
}

void OpenGLTexture::setFiltering(const OpenGLEngine* engine, int filtering)
{
	if(filtering == Filtering_Nearest)
	{
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
	}
	else if(filtering == Filtering_Bilinear)
	{
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
	}
	else if(filtering == Filtering_Trilinear)
	{
		if(engine && engine->anisotropy_enabled)
			glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, engine->max_texture_anisotropy);
		// Sampling with this filter needs the full mip chain, so the caller must supply the
		// levels. Without them the texture is incomplete in GL.
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
	}
}
