/*
 * Checks how an image becomes a GL texture in two steps: pixels are prepared as DXT levels or an
 * expanded image, then uploaded and recorded under a path. The layout and preparation tests need
 * no GL context, while the upload tests open one and read the texels back from the driver.
 * Expected bytes come from plain helpers here that redo the grey expansion and the mip averaging,
 * so both sides must agree byte for byte. Later tests follow a path through the engine's texture
 * table, its prepared data and the texture server, and check that a failed request leaves no entry
 * behind.
 */
#include "qt/opengl/OpenGLTextureData.h"

#include "qt/opengl/GLEntryPoints.h"
#include "qt/opengl/OpenGLEngine.h"
#include "qt/opengl/testsupport/GLTestContext.h"

#include "graphics/CompressedImage.h"
#include "graphics/DXTCompression.h"
#include "graphics/ImageMapHalf.h"
#include "render/spectral/TextureServer.h"
#include "core/Exception.h"
#include "core/Mutex.h"
#include "core/PCG32.h"
#include "core/TaskManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace
{

// Sets both extension flags by hand, so whether the engine compresses depends on the setting alone
// and preparation can be tested without a driver.
OpenGLEngineRef compressingEngine(bool compressing)
{
	OpenGLEngineSettings settings;
	settings.texture_compression_enabled = compressing;
	OpenGLEngineRef engine = new OpenGLEngine(settings);
	engine->has_srgb_texture_ext = engine->has_s3tc_texture_ext = true;
	return engine;
}

// The same seed gives the same pixels, so a failing case can be repeated.
ImageMapUInt8Ref randomImage(size_t w, size_t h, size_t n, uint64_t seed)
{
	PCG32 rng(seed);
	ImageMapUInt8Ref im = new ImageMapUInt8(w, h, n);
	for(size_t i = 0; i < w * h * n; ++i)
		im->getData()[i] = (uint8_t)(rng.nextUInt() & 0xFF);
	return im;
}

// The next level: each pixel the truncated mean of the pixels it covers (an odd last row or
// column unused).
std::vector<uint8_t> boxAverage(const std::vector<uint8_t>& prev, size_t pw, size_t ph, size_t n, size_t w, size_t h)
{
	std::vector<uint8_t> out(w * h * n);
	// A side that is already one pixel long is not halved, so its step is 1 and the mean is over 2
	// pixels instead of 4. Going from 5 x 3 to 2 x 1, pixel (1, 0) covers columns 2 and 3 of rows
	// 0 and 1; column 4 and row 2 are dropped.
	const size_t sx = pw > 1 ? 2 : 1, sy = ph > 1 ? 2 : 1;
	for(size_t y = 0; y < h; ++y)
		for(size_t x = 0; x < w; ++x)
			for(size_t c = 0; c < n; ++c)
			{
				unsigned sum = 0;
				for(size_t dy = 0; dy < sy; ++dy)
					for(size_t dx = 0; dx < sx; ++dx)
						sum += prev[((x * sx + dx) + (y * sy + dy) * pw) * n + c];
				// Integer division truncates: 1, 2, 2 and 2 sum to 7 and give 1. Rounding here
				// would no longer match the prepared levels.
				out[(x + y * w) * n + c] = (uint8_t)(sum / (sx * sy));
			}
	return out;
}

// Gives the pixels as preparation should store them: grey becomes three equal channels, grey with
// alpha becomes four with the alpha last, and images of three or more channels are copied as they
// are.
std::vector<uint8_t> expanded(const ImageMapUInt8& im)
{
	const size_t n = im.channelCount(), count = im.mapWidth() * im.mapHeight();
	if(n >= 3)
		return std::vector<uint8_t>(im.getData(), im.getData() + count * n);
	std::vector<uint8_t> out;
	for(size_t i = 0; i < count; ++i)
	{
		const uint8_t g = im.getData()[i * n];
		out.insert(out.end(), {g, g, g});
		if(n == 2)
			out.push_back(im.getData()[i * 2 + 1]);
	}
	return out;
}

// Runs on a runner thread and notes the thread's nice value.
class NiceTask : public Veltra::Task
{
public:
	void run(size_t) override
	{
		// On Linux the nice value belongs to the thread, so the kernel thread id is asked about
		// rather than the process id, which would give the main thread's value.
		const int nice_value = getpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid));
		Lock lock(*mutex);
		values->insert(nice_value);
	}
	// Both pointers are borrowed from the test, which must wait for its tasks before these objects
	// go out of scope.
	Mutex* mutex;
	std::set<int>* values;
};

} // namespace

TEST(OpenGLTextureDataTest, LevelLayoutOfTheMipChain)
{
	struct Case { uint64_t w, h, n; std::vector<DXTLevel> levels; uint64_t total; };
	// Sizes are whole 4 x 4 blocks, 8 bytes each for 3 components and 16 for 4. For 5 x 3 with 3
	// components, level 0 takes 2 x 1 blocks, 16 bytes; the 2 x 1 and 1 x 1 levels take one block
	// each at 16 and 24, so the total is 32.
	const Case cases[] = {
		{1, 1, 3, {{1, 1, 0, 8}}, 8},
		{1, 1, 4, {{1, 1, 0, 16}}, 16},
		{5, 3, 3, {{5, 3, 0, 16}, {2, 1, 16, 8}, {1, 1, 24, 8}}, 32},
		{1, 8, 4, {{1, 8, 0, 32}, {1, 4, 32, 16}, {1, 2, 48, 16}, {1, 1, 64, 16}}, 80},
		{16, 4, 3, {{16, 4, 0, 32}, {8, 2, 32, 16}, {4, 1, 48, 8}, {2, 1, 56, 8}, {1, 1, 64, 8}}, 72},
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
		uint64_t total = 0;
		const std::vector<DXTLevel> levels = dxtLevelLayout(c.w, c.h, c.n, total);
		// Stops here on a wrong count, as the loop below indexes both lists.
		ASSERT_EQ(levels.size(), c.levels.size());
		for(size_t i = 0; i < levels.size(); ++i)
		{
			EXPECT_EQ(levels[i].width, c.levels[i].width) << i;
			EXPECT_EQ(levels[i].height, c.levels[i].height) << i;
			EXPECT_EQ(levels[i].offset, c.levels[i].offset) << i;
			EXPECT_EQ(levels[i].num_bytes, c.levels[i].num_bytes) << i;
		}
		EXPECT_EQ(total, c.total);
	}
	// floor(log2(max(W, H))) + 1 levels, offsets on 8-byte boundaries.
	for(const uint64_t w : {3u, 7u, 100u, 1000u})
	{
		uint64_t total = 0;
		const std::vector<DXTLevel> levels = dxtLevelLayout(w, 37, 3, total);
		// The longer side sets the count. Widths 3 and 7 are governed by the height 37, which
		// gives 5 + 1 = 6 levels; width 1000 gives 9 + 1 = 10.
		EXPECT_EQ(levels.size(), (size_t)std::floor(std::log2((double)std::max<uint64_t>(w, 37))) + 1);
		for(const DXTLevel& l : levels)
			EXPECT_EQ(l.offset % 8, 0u);
	}
}

TEST(OpenGLTextureDataTest, CompressedLevelsAreTheCompressedBoxAverages)
{
	OpenGLEngineRef engine = compressingEngine(true);
	// Covers a single pixel, chains where one side reaches 1 before the other, odd sides that drop
	// a row or column, and sides that are not multiples of the 4-pixel block.
	const size_t sizes[][2] = {{1, 1}, {5, 3}, {1, 8}, {8, 1}, {7, 7}, {16, 4}, {33, 17}, {64, 64}};
	for(const auto& size : sizes)
		for(size_t n = 1; n <= 4; ++n)
		{
			SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]) + ", " + std::to_string(n) + " channels");
			const ImageMapUInt8Ref im = randomImage(size[0], size[1], n, size[0] * 100 + size[1] * 10 + n);
			const OpenGLTextureDataRef data = engine->makeTextureData(im, false);
			// One channel is stored as 3 and two as 4; the layout and the averaging below must use
			// this count, not the image's own.
			const size_t N = n <= 2 ? n + 2 : n;
			EXPECT_EQ(data->num_components, N);
			EXPECT_EQ(data->width, size[0]);
			EXPECT_EQ(data->height, size[1]);
			EXPECT_TRUE(data->uncompressed_image.isNull());

			uint64_t total = 0;
			const std::vector<DXTLevel> levels = dxtLevelLayout(size[0], size[1], N, total);
			// The size must be right before the comparison below, which reads at the expected
			// offsets.
			ASSERT_EQ(data->compressed_levels.size(), total);
			ASSERT_EQ(data->level_offsets.size(), levels.size());
			std::vector<uint8_t> pixels = expanded(*im);
			std::vector<Reference<DXTCompression::DXTCompressTask>> slots;
			for(size_t i = 0; i < levels.size(); ++i)
			{
				// Each level is averaged from the truncated bytes of the level before it, not from
				// level 0, so the loop must carry the pixels along in order. Averaging straight
				// from level 0 could differ by the truncation lost on the way.
				if(i > 0)
					pixels = boxAverage(pixels, levels[i - 1].width, levels[i - 1].height, N, levels[i].width, levels[i].height);
				std::vector<uint8_t> expected(levels[i].num_bytes);
				// The expected blocks come from DXTCompression::compress, so this checks which
				// pixels are compressed and where they land, not how closely the blocks match the
				// image.
				DXTCompression::compress(nullptr, slots, levels[i].width, levels[i].height, N, pixels.data(), expected.data());
				EXPECT_EQ(data->level_offsets[i], levels[i].offset);
				ASSERT_EQ(std::memcmp(data->compressed_levels.data() + levels[i].offset, expected.data(), expected.size()), 0) << "level " << i;
			}
		}
}

TEST(OpenGLTextureDataTest, UncompressedDataHoldsTheImage)
{
	for(const bool flags_off : {false, true})
	{
		// Compression off, or on without the driver's extensions.
		OpenGLEngineRef engine = compressingEngine(!flags_off);
		// Here the setting is on but one extension is missing, which alone must be enough to fall
		// back to uncompressed data.
		if(!flags_off)
			engine->has_s3tc_texture_ext = false;
		for(size_t n = 1; n <= 4; ++n)
		{
			const ImageMapUInt8Ref im = randomImage(5, 3, n, n);
			const OpenGLTextureDataRef data = engine->makeTextureData(im, false);
			EXPECT_TRUE(data->compressed_levels.empty());
			ASSERT_TRUE(data->uncompressed_image.nonNull());
			EXPECT_EQ(data->num_components, n <= 2 ? n + 2 : n);
			EXPECT_EQ(data->uncompressed_image->channelCount(), data->num_components);
			const std::vector<uint8_t> expected = expanded(*im);
			EXPECT_EQ(std::vector<uint8_t>(data->uncompressed_image->getData(), data->uncompressed_image->getData() + expected.size()), expected);
			if(n >= 3)
			{
				// Images with 3 or 4 channels are shared, not copied, so a later change to the
				// image's pixels would also change the prepared data.
				EXPECT_EQ(data->uncompressed_image.getPointer(), im.getPointer());
			}
		}
	}
	// Five channels must be refused on both the compressed and the uncompressed path. The message
	// starts empty, so a call that does not throw fails the comparison too.
	for(const bool compressing : {false, true})
	{
		std::string error;
		try
		{
			compressingEngine(compressing)->makeTextureData(randomImage(4, 4, 5, 1), false);
		}
		catch(Veltra::Exception& e)
		{
			error = e.what();
		}
		EXPECT_EQ(error, "Texture has unhandled number of components: 5");
	}
}

TEST(OpenGLTextureDataTest, TaskManagerGivesTheSameBytesFromLowPriorityThreads)
{
	OpenGLEngineRef engine = compressingEngine(true);
	const ImageMapUInt8Ref im = randomImage(512, 384, 4, 99);
	const OpenGLTextureDataRef alone = engine->makeTextureData(im, false);
	// Preparing without the task manager must not create one; it first appears with the call that
	// asks for it.
	EXPECT_EQ(engine->compression_task_manager.get(), nullptr);
	const OpenGLTextureDataRef spread = engine->makeTextureData(im, true);
	ASSERT_NE(engine->compression_task_manager.get(), nullptr);
	// Equal sizes come first, since the comparison below reads the first buffer's length from
	// both.
	ASSERT_EQ(alone->compressed_levels.size(), spread->compressed_levels.size());
	EXPECT_EQ(std::memcmp(alone->compressed_levels.data(), spread->compressed_levels.data(), alone->compressed_levels.size()), 0);

	Veltra::TaskManager& tm = *engine->compression_task_manager;
	EXPECT_EQ(tm.getNumThreads(), Veltra::TaskManager::getNumUsableProcessors());
	Mutex mutex;
	std::set<int> nice_values;
	// Four tasks for each thread make it likely that many of the threads run one, though nothing
	// forces an even spread.
	for(size_t i = 0; i < 4 * tm.getNumThreads(); ++i)
	{
		Reference<NiceTask> task = new NiceTask();
		task->mutex = &mutex;
		task->values = &nice_values;
		tm.addTask(task);
	}
	// The tasks write through pointers to the local mutex and set, so they must be finished before
	// the set is read without the lock and before both are destroyed.
	tm.waitForTasksToComplete();
	// The set keeps distinct values, so it equals {10} only if every task ran on a thread with
	// nice value 10.
	EXPECT_EQ(nice_values, std::set<int>{10});
}

TEST(OpenGLTextureDataTest, PreparedDataUploadsAndIsRecordedOnce)
{
	VELTRA_GL_TEST_CONTEXT(ctx);
	OpenGLEngineRef engine = compressingEngine(true);
	const ImageMapUInt8Ref im = randomImage(9, 6, 3, 5);

	// DXT levels read back as prepared.
	const OpenGLTextureDataRef dxt = engine->makeTextureData(im, false);
	// Put in the waiting table first, so that the upload can be seen to take it out.
	engine->prepared_textures->insert("a.png", dxt);
	const OpenGLTextureRef tex = engine->textureForPreparedData("a.png", dxt);
	EXPECT_EQ(tex->format, Format_Compressed_SRGB_Uint8);
	EXPECT_TRUE(engine->prepared_textures->find("a.png").isNull());
	EXPECT_EQ(engine->texture_table.at("a.png").getPointer(), tex.getPointer());
	// The path is already recorded, so the first texture comes back and the new 2 x 2 data is
	// ignored.
	EXPECT_EQ(engine->textureForPreparedData("a.png", engine->makeTextureData(randomImage(2, 2, 4, 1), false)).getPointer(), tex.getPointer());
	uint64_t total = 0;
	const std::vector<DXTLevel> levels = dxtLevelLayout(9, 6, 3, total);
	glBindTexture(GL_TEXTURE_2D, tex->gl_name);
	for(size_t i = 0; i < levels.size(); ++i)
	{
		// The layout sizes the buffer: 9 x 6 with 3 components is 3 x 2 blocks, 48 bytes, and the
		// levels 4 x 3, 2 x 1 and 1 x 1 are 8 bytes each.
		std::vector<uint8_t> back(levels[i].num_bytes);
		glGetCompressedTexImage(GL_TEXTURE_2D, (GLint)i, back.data());
		EXPECT_EQ(std::memcmp(back.data(), dxt->compressed_levels.data() + levels[i].offset, back.size()), 0) << "level " << i;
	}
	GLint min_filter = 0;
	glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
	EXPECT_EQ(min_filter, GL_LINEAR_MIPMAP_LINEAR);

	// Without compression: an sRGB texture holding the pixels (grey and alpha expanded).
	OpenGLEngineRef plain = compressingEngine(false);
	const ImageMapUInt8Ref grey_alpha = randomImage(7, 3, 2, 6);
	// Called directly rather than through the engine's path lookup, so the filtering can be chosen
	// and no path is involved.
	const OpenGLTextureRef tex2 = uploadPreparedTexture(*plain->makeTextureData(grey_alpha, false), plain.getPointer(), OpenGLTexture::Filtering_Nearest);
	EXPECT_EQ(tex2->format, Format_SRGBA_Uint8);
	std::vector<uint8_t> back(7 * 3 * 4);
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	// Reading an sRGB texture back gives the stored bytes without conversion to linear, so they
	// can be compared with the source directly.
	glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
	EXPECT_EQ(back, expanded(*grey_alpha));

	// Clearing empties both tables.
	engine->prepared_textures->insert("b.png", dxt);
	engine->clear();
	EXPECT_TRUE(engine->texture_table.empty());
	EXPECT_TRUE(engine->prepared_textures->find("b.png").isNull());
	// GL keeps an error flag until it is read, so one check at the end covers the calls before it.
	EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

namespace
{

// An empty result means that nothing was thrown. Exceptions of other types pass through and fail
// the test.
std::string errorOf(const std::function<void()>& f)
{
	try
	{
		f();
	}
	catch(Veltra::Exception& e)
	{
		return e.what();
	}
	return "";
}

// Steps of 0.25 are exact in a float at these sizes, so the tests can compare with equality.
Reference<ImageMapFloat> floatImage(size_t w, size_t h, size_t n, float base)
{
	Reference<ImageMapFloat> im = new ImageMapFloat(w, h, n);
	for(size_t i = 0; i < w * h * n; ++i)
		im->getData()[i] = base + (float)i * 0.25f;
	return im;
}

} // namespace

TEST(OpenGLTextureDataTest, TexturesForImagesByType)
{
	VELTRA_GL_TEST_CONTEXT(ctx);
	OpenGLEngineRef engine = compressingEngine(true);
	engine->anisotropy_enabled = false;

	// 8-bit: prepared (here compressed) and recorded; a second request gives the same texture.
	const OpenGLTextureRef t8 = engine->textureForImage("rgb.png", randomImage(8, 8, 3, 1), OpenGLTexture::Filtering_Trilinear);
	EXPECT_EQ(t8->format, Format_Compressed_SRGB_Uint8);
	EXPECT_TRUE(engine->prepared_textures->find("rgb.png").isNull());
	// A different image type and filtering are passed on purpose: once a path is recorded, neither
	// is looked at.
	EXPECT_EQ(engine->textureForImage("rgb.png", floatImage(2, 2, 3, 0), OpenGLTexture::Filtering_Nearest).getPointer(), t8.getPointer());

	// Float: RGB32F, level 0 as given.
	const OpenGLTextureRef tf = engine->textureForImage("sky.exr", floatImage(5, 3, 3, 2.5f), OpenGLTexture::Filtering_Bilinear);
	EXPECT_EQ(tf->format, Format_RGB_Linear_Float);
	std::vector<float> back(5 * 3 * 3);
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_FLOAT, back.data());
	// Index 44 is the last of 5 x 3 x 3 components, so its value, 13.5, also shows that the rows
	// were not shifted.
	EXPECT_EQ(back[44], 2.5f + 44 * 0.25f);

	// Half asked for with nearest filtering: mipmaps and trilinear all the same.
	ImageMapHalfRef imh = new ImageMapHalf(3, 5, 3);
	for(size_t i = 0; i < imh->numElements(); ++i)
		imh->getData()[i] = half(3.f + (float)i);
	const OpenGLTextureRef th = engine->textureForImage("h.exr", imh, OpenGLTexture::Filtering_Nearest);
	EXPECT_EQ(th->format, Format_RGB_Linear_Half);
	GLint min_filter = 0, level2_width = 0;
	glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
	// The chain for 3 x 5 is 3 x 5, 1 x 2, 1 x 1. Width 1 at level 2 shows that the mipmaps exist,
	// since a level that was never made reports 0.
	glGetTexLevelParameteriv(GL_TEXTURE_2D, 2, GL_TEXTURE_WIDTH, &level2_width);
	EXPECT_EQ(min_filter, GL_LINEAR_MIPMAP_LINEAR);
	EXPECT_EQ(level2_width, 1);

	// BPTC float: every level as stored.
	CompressedImageRef bc = new CompressedImage(9, 6, 3);
	bc->gl_internal_format = GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT;
	// BPTC blocks are 16 bytes for 4 x 4 pixels, so 9 x 6 needs 3 x 2 blocks, 96 bytes, and each
	// smaller level needs one.
	const size_t level_sizes[] = {16 * 3 * 2, 16 * 1 * 1, 16, 16};
	for(size_t i = 0; i < 4; ++i)
	{
		std::vector<uint8_t> level(level_sizes[i]);
		// The level index shifts the pattern, so a level uploaded in another's place would be
		// noticed. The bytes need not form a meaningful picture, as they are only read back as
		// stored.
		for(size_t b = 0; b < level.size(); ++b)
			level[b] = (uint8_t)(b * 7 + i);
		bc->mipmap_levels.push_back(level);
	}
	const OpenGLTextureRef tc = engine->textureForImage("c.ktx", bc, OpenGLTexture::Filtering_Bilinear);
	EXPECT_EQ(tc->format, Format_Compressed_BC6);
	for(size_t i = 0; i < 4; ++i)
	{
		std::vector<uint8_t> level_back(level_sizes[i]);
		glGetCompressedTexImage(GL_TEXTURE_2D, (GLint)i, level_back.data());
		EXPECT_EQ(level_back, bc->mipmap_levels[i]) << i;
	}

	// Failures give their messages and record nothing.
	CompressedImageRef too_long = new CompressedImage(9, 6, 3);
	too_long->gl_internal_format = GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT;
	too_long->mipmap_levels = bc->mipmap_levels;
	// Level 2 becomes 17 bytes instead of 16. The levels before it are right, so checking only the
	// first level would let this image through.
	too_long->mipmap_levels[2].push_back(0);
	CompressedImageRef other_format = new CompressedImage(4, 4, 3);
	other_format->gl_internal_format = 0x83F0; // DXT1
	// Eight bytes is the correct size for one 4 x 4 DXT1 block, so only the format can be the
	// reason for refusal.
	other_format->mipmap_levels.push_back(std::vector<uint8_t>(8));
	struct Failure { const char* path; Reference<Map2D> image; std::string message; };
	// Each image has one thing wrong. The 16-bit one has an accepted channel count, so its type
	// must be what fails; the float one has 4 channels, which 8-bit images may have but float
	// images may not.
	const Failure failures[] = {
		{"too_long.ktx", too_long, "Compressed image data was wrong size."},
		{"dxt.ktx", other_format, "Unhandled internal format for compressed image."},
		{"rgba.exr", floatImage(2, 2, 4, 0), "Texture has unhandled number of components: 4"},
		{"five.png", randomImage(2, 2, 5, 3), "Texture has unhandled number of components: 5"},
		{"sixteen.png", new ImageMap<uint16_t, UInt16ComponentValueTraits>(2, 2, 3), "Unhandled texture type."},
	};
	for(const Failure& f : failures)
	{
		EXPECT_EQ(errorOf([&] { engine->textureForImage(f.path, f.image, OpenGLTexture::Filtering_Bilinear); }), f.message) << f.path;
		EXPECT_EQ(engine->texture_table.count(f.path), 0u) << f.path;
		EXPECT_TRUE(engine->prepared_textures->find(f.path).isNull()) << f.path;
	}
	EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST(OpenGLTextureDataTest, LookupFollowsTheTableThePreparedDataThenTheServer)
{
	VELTRA_GL_TEST_CONTEXT(ctx);
	OpenGLEngineRef engine = compressingEngine(false);
	TextureServer server(false);
	engine->shared_texture_server = &server;

	const OpenGLTextureRef recorded = new OpenGLTexture();
	engine->texture_table["recorded.png"] = recorded;
	// The server holds an image under the same path, so getting the recorded texture back shows
	// that the table is asked first.
	server.insertTextureForKey(floatImage(2, 2, 3, 0), "recorded.png");
	EXPECT_EQ(engine->lookupTexture("recorded.png").getPointer(), recorded.getPointer());

	engine->prepared_textures->insert("prepared.png", engine->makeTextureData(randomImage(4, 4, 4, 2), false));
	const OpenGLTextureRef from_prepared = engine->lookupTexture("prepared.png");
	ASSERT_TRUE(from_prepared.nonNull());
	EXPECT_EQ(from_prepared->format, Format_SRGBA_Uint8);
	EXPECT_TRUE(engine->prepared_textures->find("prepared.png").isNull());
	EXPECT_EQ(engine->texture_table.at("prepared.png").getPointer(), from_prepared.getPointer());

	server.insertTextureForKey(randomImage(4, 4, 3, 3), "eight_bit.png");
	// An 8-bit image found only in the server is not uploaded by a lookup: the result is null and
	// the path stays unrecorded.
	EXPECT_TRUE(engine->lookupTexture("eight_bit.png").isNull());
	EXPECT_EQ(engine->texture_table.count("eight_bit.png"), 0u);

	server.insertTextureForKey(floatImage(4, 4, 3, 1), "float.exr");
	const OpenGLTextureRef from_server = engine->lookupTexture("float.exr");
	ASSERT_TRUE(from_server.nonNull());
	EXPECT_EQ(from_server->format, Format_RGB_Linear_Float);
	// The same object on the second lookup shows that the texture made from the server's image was
	// recorded.
	EXPECT_EQ(engine->lookupTexture("float.exr").getPointer(), from_server.getPointer());

	EXPECT_TRUE(engine->lookupTexture("nowhere.png").isNull());
}

TEST(OpenGLTextureDataTest, FloatCubeMapHasItsSixFaces)
{
	VELTRA_GL_TEST_CONTEXT(ctx);
	Reference<Map2D> faces[6];
	// Face i holds values from 100 * i to 100 * i + 11.75. The ranges do not overlap, so swapped
	// faces would show.
	for(int i = 0; i < 6; ++i)
		faces[i] = floatImage(4, 4, 3, 100.f * (float)i);
	const OpenGLTextureRef cube = makeFloatCubeMap(faces);
	EXPECT_EQ(cube->width, 4u);
	EXPECT_EQ(cube->format, Format_RGB_Linear_Float);
	glBindTexture(GL_TEXTURE_CUBE_MAP, cube->gl_name);
	for(int i = 0; i < 6; ++i)
	{
		std::vector<float> back(4 * 4 * 3);
		// The six face targets are consecutive values starting at +X, in the same order as the
		// images.
		glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i, 0, GL_RGB, GL_FLOAT, back.data());
		EXPECT_EQ(back[0], 100.f * (float)i);
		EXPECT_EQ(back[47], 100.f * (float)i + 47 * 0.25f);
	}
	GLint wrap_r = 0;
	glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, &wrap_r);
	EXPECT_EQ(wrap_r, GL_CLAMP_TO_EDGE);
	glBindTexture(GL_TEXTURE_CUBE_MAP, 0);

	faces[0] = randomImage(4, 4, 3, 1);
	EXPECT_EQ(errorOf([&] { makeFloatCubeMap(faces); }), "Unhandled texture type.");
	// Face 0 is made valid again so that the next failure can only come from face 2; a check of
	// the first face alone would miss it.
	faces[0] = floatImage(4, 4, 3, 0);
	faces[2] = randomImage(4, 4, 3, 2); // every face is read as floats
	EXPECT_EQ(errorOf([&] { makeFloatCubeMap(faces); }), "Unhandled texture type.");
	faces[2] = floatImage(4, 4, 3, 0);
	faces[3] = floatImage(4, 4, 4, 0);
	EXPECT_EQ(errorOf([&] { makeFloatCubeMap(faces); }), "Texture has unhandled number of components: 4");
	EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}
