/*
 * Checks the texture class against a real driver: pixels are uploaded, then read back with GL
 * queries and compared with what went in. Most of the read-backs use whichever texture is bound,
 * so they depend on loading and recreating to leave the new texture bound. Pixel store alignment
 * is GL state shared by all textures, so tests set it to a known value where the result depends on
 * it. The last test follows the GL name itself, through recreation and the release of the final
 * reference.
 */
#include "qt/opengl/OpenGLTexture.h"

#include "qt/opengl/GLEntryPoints.h"
#include "qt/opengl/OpenGLEngine.h"
#include "qt/opengl/testsupport/GLTestContext.h"

#include "core/PCG32.h"

#include <Imath/half.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Extensions are listed one by one and compared as whole names, so a name that is only the start
// of a longer one does not match.
bool hasExtension(const std::string& name)
{
	GLint count = 0;
	glGetIntegerv(GL_NUM_EXTENSIONS, &count);
	for(GLint i = 0; i < count; ++i)
		if(name == reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, (GLuint)i)))
			return true;
	return false;
}

std::vector<uint8_t> randomBytes(size_t n, uint64_t seed)
{
	PCG32 rng(seed);
	std::vector<uint8_t> v(n);
	for(uint8_t& b : v)
		b = (uint8_t)(rng.nextUInt() & 0xFF);
	return v;
}

GLint unpackAlignment()
{
	GLint a = 0;
	glGetIntegerv(GL_UNPACK_ALIGNMENT, &a);
	return a;
}

// Reads level 0 of the bound texture back as tightly packed rows.
std::vector<uint8_t> readBack(GLenum format, GLenum type, size_t bytes)
{
	// The caller must give the exact byte count for the bound texture, because GL writes the full
	// level whatever the size of this buffer.
	std::vector<uint8_t> out(bytes);
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	glGetTexImage(GL_TEXTURE_2D, 0, format, type, out.data());
	return out;
}

} // namespace

TEST(OpenGLTextureTest, FormatTableGivesTheUploadParameters)
{
	// The pixel format and type describe uncompressed source pixels, so the compressed rows hold 0
	// there and the loop does not compare them.
	struct Case { OpenGLTextureFormat format; GLint internal; GLenum pixel_format; GLenum type; bool compressed; bool alpha; };
	const Case cases[] = {
		{Format_Greyscale_Uint8, GL_RGB, GL_RED, GL_UNSIGNED_BYTE, false, false},
		{Format_SRGB_Uint8, GL_SRGB8, GL_RGB, GL_UNSIGNED_BYTE, false, false},
		{Format_SRGBA_Uint8, GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, false, true},
		{Format_RGB_Linear_Uint8, GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, false, false},
		{Format_RGBA_Linear_Uint8, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, false, true},
		{Format_RGB_Linear_Float, GL_RGB32F, GL_RGB, GL_FLOAT, false, false},
		{Format_RGB_Linear_Half, GL_RGB16F, GL_RGB, GL_HALF_FLOAT, false, false}, // sized: HDR values survive
		{Format_Depth_Float, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_FLOAT, false, false},
		{Format_Compressed_SRGB_Uint8, 0x8C4C, 0, 0, true, false},
		{Format_Compressed_SRGBA_Uint8, 0x8C4F, 0, 0, true, true},
		{Format_Compressed_BC6, GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, 0, 0, true, false},
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.format);
		const TextureFormatParams p = getTextureFormatParams(c.format);
		EXPECT_EQ(p.internal_format, c.internal);
		EXPECT_EQ(p.compressed, c.compressed);
		if(!c.compressed)
		{
			EXPECT_EQ(p.pixel_format, c.pixel_format);
			EXPECT_EQ(p.type, c.type);
		}
		EXPECT_EQ(textureFormatHasAlpha(c.format), c.alpha);
	}
}

TEST(OpenGLTextureTest, UnpackAlignmentFollowsTheRowBytes)
{
	VELTRA_GL_TEST_CONTEXT(ctx);
	struct Case { uint64_t width; GLenum pixel_format; GLenum type; GLint expected; };
	const Case cases[] = {
		{5, GL_RGB, GL_UNSIGNED_BYTE, 1},  // 15-byte rows
		{6, GL_RGB, GL_UNSIGNED_BYTE, 2},  // 18
		{4, GL_RGB, GL_UNSIGNED_BYTE, 4},  // 12: left alone
		{3, GL_RGB, GL_HALF_FLOAT, 2},     // 18
		{1, GL_RGBA, GL_UNSIGNED_BYTE, 4}, // 4
		{3, GL_RED, GL_UNSIGNED_BYTE, 1},  // 3
		{3, GL_RGB, GL_FLOAT, 4},          // 36
	};
	for(const Case& c : cases)
	{
		// Set back to 4 for every case, because rows that are a multiple of 4 bytes leave the
		// alignment as it was. Without this, the 12-byte case would still see the 2 set by the
		// 18-byte case before it.
		glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
		setUnpackAlignment(c.width, c.pixel_format, c.type);
		EXPECT_EQ(unpackAlignment(), c.expected) << c.width << " wide";
	}
}

// Each uncompressed format, uploaded at widths whose rows are not multiples of 4 bytes, reads
// back as uploaded.
TEST(OpenGLTextureTest, UncompressedFormatsRoundTripAtOddWidths)
{
	VELTRA_GL_TEST_CONTEXT(ctx);
	for(const uint64_t w : {1, 3, 5, 6, 7})
	{
		// Several rows are needed, as a wrong row alignment leaves the first row intact and shifts
		// the ones after it.
		const uint64_t h = 3;
		SCOPED_TRACE("width " + std::to_string(w));
		struct Case { OpenGLTextureFormat format; size_t pixel_bytes; GLenum read_format; GLenum read_type; };
		const Case byte_cases[] = {
			{Format_SRGB_Uint8, 3, GL_RGB, GL_UNSIGNED_BYTE},
			{Format_SRGBA_Uint8, 4, GL_RGBA, GL_UNSIGNED_BYTE},
			{Format_RGB_Linear_Uint8, 3, GL_RGB, GL_UNSIGNED_BYTE},
			{Format_RGBA_Linear_Uint8, 4, GL_RGBA, GL_UNSIGNED_BYTE},
			{Format_Greyscale_Uint8, 1, GL_RED, GL_UNSIGNED_BYTE},
		};
		for(const Case& c : byte_cases)
		{
			SCOPED_TRACE(c.format);
			// Starts from GL's default alignment, so the load has to lower it itself. At width 5,
			// RGB rows are 15 bytes; with alignment 4, GL would step 16 bytes from row to row and
			// read past the end of the pixels.
			glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
			const std::vector<uint8_t> pixels = randomBytes(w * h * c.pixel_bytes, w * 100 + c.format);
			OpenGLTextureRef tex = new OpenGLTexture();
			tex->load(w, h, pixels, nullptr, c.format, OpenGLTexture::Filtering_Nearest);
			// The total counts the bytes given, even for greyscale, whose internal format has
			// three channels.
			EXPECT_EQ(tex->total_bytes, pixels.size());
			EXPECT_EQ(readBack(c.read_format, c.read_type, pixels.size()), pixels);
		}

		{ // float
			PCG32 rng(w);
			std::vector<float> pixels(w * h * 3);
			for(float& f : pixels)
				f = rng.unitRandom() * 100.f - 20.f;
			OpenGLTextureRef tex = new OpenGLTexture();
			// The loader takes bytes whatever the format, so the float count is multiplied by 4.
			tex->load(w, h, std::span<const uint8_t>((const uint8_t*)pixels.data(), pixels.size() * 4), nullptr,
				Format_RGB_Linear_Float, OpenGLTexture::Filtering_Bilinear);
			std::vector<uint8_t> back = readBack(GL_RGB, GL_FLOAT, pixels.size() * 4);
			EXPECT_EQ(std::memcmp(back.data(), pixels.data(), back.size()), 0);
		}

		{ // half: values above 1 must survive
			PCG32 rng(w + 7);
			std::vector<half> pixels(w * h * 3);
			for(half& x : pixels)
				x = half(rng.unitRandom() * 40.f - 4.f);
			// 1000 is exact in a half, so it must come back unchanged; a normalised internal
			// format would clamp it to 1.
			pixels[0] = half(1000.f);
			// Half RGB rows are 6 bytes per pixel, so width 3 gives 18 bytes and needs alignment
			// 2, while width 6 gives 36 and can keep 4.
			glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
			OpenGLTextureRef tex = new OpenGLTexture();
			tex->load(w, h, std::span<const uint8_t>((const uint8_t*)pixels.data(), pixels.size() * 2), nullptr,
				Format_RGB_Linear_Half, OpenGLTexture::Filtering_Nearest);
			std::vector<half> back(pixels.size());
			glPixelStorei(GL_PACK_ALIGNMENT, 1);
			glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_HALF_FLOAT, back.data());
			// Comparing bit patterns demands an exact round trip, with no tolerance for
			// conversion.
			for(size_t i = 0; i < pixels.size(); ++i)
				ASSERT_EQ(back[i].bits(), pixels[i].bits()) << "component " << i << ": " << float(back[i]) << " for " << float(pixels[i]);
		}

		{ // depth, to the precision the driver stores
			PCG32 rng(w + 11);
			std::vector<float> depths(w * h);
			for(float& d : depths)
				d = rng.unitRandom();
			OpenGLTextureRef tex = new OpenGLTexture();
			tex->load(w, h, std::span<const uint8_t>((const uint8_t*)depths.data(), depths.size() * 4), nullptr,
				Format_Depth_Float, OpenGLTexture::Filtering_Nearest);
			// The internal format names no depth size, so the driver picks one and the tolerance
			// has to follow it.
			GLint bits = 0;
			glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_DEPTH_SIZE, &bits);
			ASSERT_GE(bits, 16);
			std::vector<float> back(depths.size());
			glPixelStorei(GL_PACK_ALIGNMENT, 1);
			glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, back.data());
			// For fixed-point depth this allows about two storage steps: 2^-23 with 24 bits, 2^-15
			// with 16. From 32 bits up, a small fixed tolerance is used.
			const float tolerance = bits >= 32 ? 1.0e-7f : std::ldexp(1.f, -bits + 1);
			for(size_t i = 0; i < depths.size(); ++i)
				ASSERT_NEAR(back[i], depths[i], tolerance) << i;
		}
	}
	EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST(OpenGLTextureTest, CompressedMipLevelsReadBackByteForByte)
{
	VELTRA_GL_TEST_CONTEXT(ctx);
	struct Case { OpenGLTextureFormat format; size_t block_bytes; const char* extension; };
	const Case cases[] = {
		{Format_Compressed_SRGB_Uint8, 8, "GL_EXT_texture_compression_s3tc"},
		{Format_Compressed_SRGBA_Uint8, 16, "GL_EXT_texture_compression_s3tc"},
		{Format_Compressed_BC6, 16, nullptr}, // core since 4.2; otherwise GL_ARB_texture_compression_bptc
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.format);
		if(c.extension && !hasExtension(c.extension))
		{
			// A missing extension counts as a failure rather than a skip, and the loop goes on so
			// that the other formats are still tested.
			ADD_FAILURE() << "driver lacks " << c.extension;
			continue;
		}
		// The version becomes one number for comparing: 4.2 gives 42, and from there on BPTC is
		// core, so the extension need not be listed.
		if(!c.extension && gl3wMajorVersion() * 10 + gl3wMinorVersion() < 42 && !hasExtension("GL_ARB_texture_compression_bptc"))
		{
			ADD_FAILURE() << "driver lacks BPTC";
			continue;
		}
		// 9 x 6: levels 9x6, 4x3, 2x1, 1x1.
		const uint64_t sizes[][2] = {{9, 6}, {4, 3}, {2, 1}, {1, 1}};
		OpenGLTextureRef tex = new OpenGLTexture();
		// Creates the texture for this format before any level is loaded; the levels then go into
		// it one at a time.
		tex->recreate(c.format);
		std::vector<std::vector<uint8_t>> levels;
		for(uint32_t level = 0; level < 4; ++level)
		{
			const uint64_t w = sizes[level][0], h = sizes[level][1];
			// Sides are rounded up to whole blocks: 9 x 6 needs 3 x 2, so 48 bytes with 8-byte
			// blocks and 96 with 16-byte ones. Each smaller level fits in one block.
			levels.push_back(randomBytes(c.block_bytes * ((w + 3) / 4) * ((h + 3) / 4), level * 31 + c.format));
			tex->loadMipLevel(level, w, h, levels.back());
		}
		tex->setFiltering(nullptr, OpenGLTexture::Filtering_Trilinear);
		// The size stays that of level 0 after the smaller levels are loaded, while the byte total
		// adds up all of them.
		EXPECT_EQ(tex->width, 9u);
		EXPECT_EQ(tex->height, 6u);
		EXPECT_EQ(tex->total_bytes, levels[0].size() + levels[1].size() + levels[2].size() + levels[3].size());
		for(uint32_t level = 0; level < 4; ++level)
		{
			GLint size = 0;
			glGetTexLevelParameteriv(GL_TEXTURE_2D, (GLint)level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
			// The driver's size must match before the read below, which writes that many bytes
			// into a buffer of the expected size.
			ASSERT_EQ((size_t)size, levels[level].size()) << "level " << level;
			std::vector<uint8_t> back(levels[level].size());
			glGetCompressedTexImage(GL_TEXTURE_2D, (GLint)level, back.data());
			EXPECT_EQ(back, levels[level]) << "level " << level;
		}
	}
	EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST(OpenGLTextureTest, FilteringAndWrappingParameters)
{
	VELTRA_GL_TEST_CONTEXT(ctx);
	// Reads from the bound 2D texture, so it describes the one loaded last.
	const auto param = [](GLenum name) { GLint v = 0; glGetTexParameteriv(GL_TEXTURE_2D, name, &v); return v; };
	const std::vector<uint8_t> pixels = randomBytes(8 * 8 * 4, 5);

	OpenGLEngine engine{OpenGLEngineSettings()};
	// The last field is the width expected at level 3, which doubles as a sign that mipmaps were
	// made: 8 halved three times is 1, and a missing level reports 0.
	struct Case { int filtering; int wrapping; bool anisotropy; GLint min; GLint mag; GLint wrap; GLint levels_made; };
	const Case cases[] = {
		{OpenGLTexture::Filtering_Nearest, OpenGLTexture::Wrapping_Clamp, false, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, 0},
		{OpenGLTexture::Filtering_Bilinear, OpenGLTexture::Wrapping_Repeat, false, GL_LINEAR, GL_LINEAR, GL_REPEAT, 0},
		{OpenGLTexture::Filtering_Trilinear, OpenGLTexture::Wrapping_Repeat, false, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, 1},
		{OpenGLTexture::Filtering_Trilinear, OpenGLTexture::Wrapping_Clamp, true, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, 1},
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.filtering);
		engine.anisotropy_enabled = c.anisotropy;
		engine.max_texture_anisotropy = 4.f;
		OpenGLTextureRef tex = new OpenGLTexture();
		tex->load(8, 8, pixels, &engine, Format_RGBA_Linear_Uint8, c.filtering, c.wrapping);
		EXPECT_EQ(param(GL_TEXTURE_MIN_FILTER), c.min);
		EXPECT_EQ(param(GL_TEXTURE_MAG_FILTER), c.mag);
		EXPECT_EQ(param(GL_TEXTURE_WRAP_S), c.wrap);
		EXPECT_EQ(param(GL_TEXTURE_WRAP_T), c.wrap);
		GLfloat aniso = 0;
		glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY, &aniso);
		// With anisotropy off the texture keeps GL's default of 1; with it on, it gets the
		// engine's maximum.
		EXPECT_EQ(aniso, c.anisotropy ? 4.f : 1.f);
		// Level 3 (1 x 1) exists only when mipmaps were made.
		GLint w3 = 0;
		glGetTexLevelParameteriv(GL_TEXTURE_2D, 3, GL_TEXTURE_WIDTH, &w3);
		EXPECT_EQ(w3, c.levels_made);
	}
}

TEST(OpenGLTextureTest, RecreateAndReleaseDeleteTheirNames)
{
	VELTRA_GL_TEST_CONTEXT(ctx);
	const std::vector<uint8_t> pixels = randomBytes(4 * 4 * 3, 9);
	OpenGLTextureRef tex = new OpenGLTexture();
	tex->load(4, 4, pixels, nullptr, Format_RGB_Linear_Uint8, OpenGLTexture::Filtering_Nearest);
	const GLuint first = tex->gl_name;
	ASSERT_TRUE(glIsTexture(first));
	EXPECT_EQ(tex->width, 4u);

	tex->recreate(Format_RGBA_Linear_Uint8);
	// The old name must be deleted and also not handed out again for the new texture, since
	// glIsTexture would then still be true for it.
	EXPECT_FALSE(glIsTexture(first));
	EXPECT_TRUE(glIsTexture(tex->gl_name));
	EXPECT_EQ(tex->format, Format_RGBA_Linear_Uint8);
	GLint bound = 0;
	glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
	// Recreating leaves the new texture bound, which callers rely on when they load levels
	// straight afterwards.
	EXPECT_EQ((GLuint)bound, tex->gl_name);

	const GLuint second = tex->gl_name;
	// A second reference keeps the texture alive when the first is dropped; only the release of
	// the last one may delete the GL name.
	OpenGLTextureRef other_holder = tex;
	tex = OpenGLTextureRef();
	EXPECT_TRUE(glIsTexture(second)) << "released while still held";
	other_holder = OpenGLTextureRef();
	EXPECT_FALSE(glIsTexture(second));
}
