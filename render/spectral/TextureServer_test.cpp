/*
 * Exercises the texture cache through real files in temporary directories: key sharing between
 * spellings, concurrent loading, failures, value checks, memory accounting, eviction and allowed
 * roots. Identity of the returned image pointer stands for "no second load", and the entry count
 * shows what a call left behind. Expected error texts are mostly obtained by calling the
 * underlying function directly, so the tests check that the server forwards a message, not its
 * wording.
 */
#include "render/spectral/TextureServer.h"

#include "graphics/DXTImageMap.h"
#include "graphics/EXRCodec.h"
#include "graphics/ImFormatExcep.h"
#include "graphics/ImageCodecs.h"
#include "graphics/ImageMap.h"
#include "graphics/PNGCodec.h"
#include "core/FileUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <thread>
#include <vector>

using TestUtils::messageOf;

namespace
{

// The bytes are a wrapping ramp, modulo 256: index 37 gives 259, stored as 3. The tests using
// these files compare pointers and counts, never the pixels.
void writePNG(const std::string& path, uint32_t w, uint32_t h)
{
	std::vector<uint8_t> pixels(w * h * 3);
	for(size_t i = 0; i < pixels.size(); ++i)
		pixels[i] = (uint8_t)(i * 7);
	PNGCodec::writePixels(pixels.data(), w, h, 3, path);
}

std::string backslashed(std::string s)
{
	std::replace(s.begin(), s.end(), '/', '\\');
	return s;
}

// Spellings of one file: absolute, relative to the working directory, with backslashes,
// through "..", and through a symbolic link beside it.
std::vector<std::string> spellingsOf(const TestUtils::TempDir& dir, const std::string& name)
{
	// The directory has to exist for "sub/.." to resolve. create_symlink throws if the link is
	// already there, so this helper can run only once per name in a directory.
	std::filesystem::create_directories(dir.file("sub"));
	std::filesystem::create_symlink(dir.file(name), dir.file("link_" + name));
	const std::string abs = dir.file(name);
	// The tests pick spellings by position: 0 is the absolute path, 2 the backslashed one and 4
	// the link. Keep the order when adding one.
	return { abs, std::filesystem::relative(abs, std::filesystem::current_path()).string(), backslashed(abs), dir.file("sub/../" + name),
		dir.file("link_" + name) };
}

std::string canonicalisationMessage(const std::string& path)
{
	return messageOf<FileUtils::FileUtilsExcep>([&] { FileUtils::getCanonicalOSPath(path); });
}

} // namespace


TEST(TextureServer, SpellingsOfOneFileShareOneEntry)
{
	TestUtils::TempDir dir;
	writePNG(dir.file("a.png"), 4, 4);
	const std::vector<std::string> spellings = spellingsOf(dir, "a.png");

	TextureServer server(true);
	const Reference<Map2D> first = server.getTexture(spellings[0], "");
	ASSERT_TRUE(first.nonNull());
	for(const std::string& s : spellings)
	{
		// An equal pointer means the entry was found under this spelling; a separate key would
		// have loaded another image.
		EXPECT_EQ(server.getTexture(s, "").getPointer(), first.getPointer()) << s;
		EXPECT_TRUE(server.isTextureLoadedForPath(s)) << s;
		EXPECT_EQ(server.keyForPath(s), FileUtils::getCanonicalOSPath(dir.file("a.png")));
	}
	EXPECT_EQ(server.size(), 1u);
	EXPECT_TRUE(server.isTextureLoaded(FileUtils::getCanonicalOSPath(dir.file("a.png"))));
	// Lookup by key is an exact text match, so one extra character misses.
	EXPECT_FALSE(server.isTextureLoaded(spellings[0] + "x"));
	EXPECT_EQ(server.getTextureIfLoaded(server.keyForPath(spellings[1])).getPointer(), first.getPointer());

	// Without canonical keys each text is its own entry.
	TextureServer plain(false);
	// Spellings 0 and 2 differ only in their separators, which is enough for two keys when the
	// text itself is the key.
	plain.getTexture(spellings[0], "");
	plain.getTexture(spellings[2], "");
	EXPECT_EQ(plain.size(), 2u);
	EXPECT_EQ(plain.keyForPath(spellings[2]), spellings[2]);

	// removeTexture by any spelling.
	server.removeTexture(spellings[4]);
	// The link resolved to the file's own key, so removing by it emptied the cache.
	EXPECT_EQ(server.size(), 0u);
}

TEST(TextureServer, EightThreadsAskingAtOnceGetOneLoad)
{
	TestUtils::TempDir dir;
	// A larger image makes the load last longer, and so makes it likelier that the other threads
	// ask while it is running.
	writePNG(dir.file("big.png"), 512, 512);
	const std::vector<std::string> spellings = spellingsOf(dir, "big.png");

	TextureServer server(true);
	TestUtils::Gate gate;
	std::vector<const Map2D*> got(8, nullptr);
	// The holders keep every returned image alive until the comparison. Otherwise a replaced image
	// could be freed and its address reused, and two loads could look like one.
	std::vector<Reference<Map2D>> holders(8);
	std::vector<std::thread> threads;
	for(int i = 0; i < 8; ++i)
		threads.emplace_back([&, i] {
			gate.wait();
			// With five spellings, threads 5 to 7 repeat 0 to 2. Each thread writes only its own
			// elements, and they are read after the join, so the vectors need no lock.
			holders[i] = server.getTexture(spellings[i % spellings.size()], "");
			got[i] = holders[i].getPointer();
		});
	// Opened once all eight threads exist, so that they start together rather than in order of
	// creation.
	gate.open();
	for(std::thread& t : threads)
		t.join();

	// A second load would have replaced the entry and handed out another image.
	for(int i = 0; i < 8; ++i)
		EXPECT_EQ(got[i], got[0]);
	EXPECT_NE(got[0], nullptr);
	EXPECT_EQ(server.size(), 1u);
}

TEST(TextureServer, FailuresAddNothing)
{
	TestUtils::TempDir dir;
	TextureServer server(true);

	// Missing: the canonicalisation message.
	const std::string missing = dir.file("missing.png");
	EXPECT_EQ(messageOf<TextureServerExcep>([&] { server.getTexture(missing, ""); }), canonicalisationMessage(missing));
	EXPECT_FALSE(server.isTextureLoadedForPath(missing));
	// Inserting under a path without a canonical form is silently ignored, whereas removeTexture
	// below throws for the same path.
	server.insertTexture(new ImageMapUInt8(1, 1, 1), missing);
	EXPECT_EQ(server.size(), 0u);
	EXPECT_EQ(server.keyForPath(missing), missing);
	EXPECT_EQ(messageOf<TextureServerExcep>([&] { server.removeTexture(missing); }), canonicalisationMessage(missing));

	// Corrupt: the reader's message.
	const std::string corrupt = dir.file("corrupt.png");
	FileUtils::writeEntireFile(corrupt, std::string("this is not a PNG file"));
	const std::string reader_message = messageOf<ImFormatExcep>([&] { ImageCodecs::loadImage("", corrupt); });
	// Without this check, a reader that accepted the file would yield the same no-exception text
	// on both sides, and the comparisons below would pass without testing anything.
	ASSERT_NE(reader_message, TestUtils::no_exception);
	EXPECT_EQ(messageOf<TextureServerExcep>([&] { server.getTexture(corrupt, ""); }), reader_message);
	EXPECT_EQ(messageOf<TextureServerExcep>([&] { server.getTextureForKey("", FileUtils::getCanonicalOSPath(corrupt)); }), reader_message);
	EXPECT_EQ(server.size(), 0u);

	// The lock was released: the server still works.
	writePNG(dir.file("ok.png"), 2, 2);
	// Had the lock stayed held after one of the exceptions, this call could not get through.
	EXPECT_TRUE(server.getTexture(dir.file("ok.png"), "").nonNull());
}

// A texel that is no number, or one out of all measure, once blackened or removed the surface
// without a word: the texture is refused naming the file, the value and its pixel.
TEST(TextureServer, DamagedFloatTexturesAreRefused)
{
	TestUtils::TempDir dir;
	TextureServer server(true);
	const float inf = std::numeric_limits<float>::infinity();
	// The finite values need 32-bit files: 1e30 is far beyond the largest half float, 65504, and
	// could not be stored as itself at 16 bits. NaN and infinity exist in both formats.
	const struct { float value; EXRCodec::BitDepth depth; const char* text; } cases[] = {
		{ std::numeric_limits<float>::quiet_NaN(), EXRCodec::BitDepth_16, "NaN" }, { std::numeric_limits<float>::quiet_NaN(), EXRCodec::BitDepth_32, "NaN" },
		{ inf, EXRCodec::BitDepth_32, "Inf" }, { -inf, EXRCodec::BitDepth_16, "-Inf" },
		{ 1e30f, EXRCodec::BitDepth_32, "1e30" }, { -1e30f, EXRCodec::BitDepth_32, "-1e30" },
	};
	int n = 0;
	for(const auto& c : cases)
	{
		std::vector<float> pixels(4 * 3 * 3, 0.5f);
		// This is element (2 + 4) * 3 + 1 = 19 of 36, the only bad one, so the message has to find
		// both coordinates.
		pixels[(2 + 1 * 4) * 3 + 1] = c.value; // green of pixel (2, 1)
		const std::string path = dir.file("damaged" + std::to_string(n++) + ".exr");
		EXRCodec::SaveOptions options;
		options.bit_depth = c.depth;
		EXRCodec::write(pixels.data(), 4, 3, 3, false, path, "", options);
		const std::string key = FileUtils::getCanonicalOSPath(path);
		// The expected text uses the canonical key because getTexture loads by key, not by the
		// path it was given.
		EXPECT_EQ(messageOf<TextureServerExcep>([&] { server.getTexture(path, ""); }),
			"The image '" + key + "' holds " + c.text + " at pixel (2, 1); a texture's values must be numbers between -1e15 and 1e15.") << c.text;
	}
	EXPECT_EQ(server.size(), 0u);

	// Large and negative values within the range are a texture's own (bump and displacement maps).
	std::vector<float> pixels(4 * 3 * 3, -1.f);
	// The limit itself is accepted: 1e15 passes, and so does the negative fill.
	pixels[0] = 1e15f;
	EXRCodec::SaveOptions options;
	options.bit_depth = EXRCodec::BitDepth_32;
	EXRCodec::write(pixels.data(), 4, 3, 3, false, dir.file("fine.exr"), "", options);
	EXPECT_TRUE(server.getTexture(dir.file("fine.exr"), "").nonNull());
}

TEST(TextureServer, MemUsageReport)
{
	TextureServer server(true);
	EXPECT_EQ(server.getMemUsageReport(), "Uncompressed textures:0 (0 B)\nCompressed textures:0 (0 B)\nTotal texture mem usage:0 B");

	server.insertTextureForKey(new ImageMapUInt8(4, 4, 3), "plain"); // 48 bytes
	server.insertTextureForKey(new ImageMapFloat(32, 16, 1), "float"); // 2048 bytes
	// 48 + 2048 = 2096 bytes, and 2096 / 1024 = 2.047 KB.
	EXPECT_EQ(server.getMemUsageReport(), "Uncompressed textures:2 (2.047 KB)\nCompressed textures:0 (0 B)\nTotal texture mem usage:2.047 KB");

	const Reference<Map2D> dxt = new DXTImageMap(16, 16, 3); // 16 blocks of 8 bytes
	// The report below depends on this size: 4 x 4 blocks of 8 bytes.
	ASSERT_EQ(dxt->byteSize(), 128u);
	server.insertTextureForKey(dxt, "dxt");
	// The origin line counts 16 * 16 * 3 = 768 bytes, but the total adds the compressed 128: 2224
	// / 1024 = 2.172 KB.
	EXPECT_EQ(server.getMemUsageReport(),
		"Uncompressed textures:2 (2.047 KB)\nCompressed textures:1 (128 B)\nCompressed from:768 B\nTotal texture mem usage:2.172 KB");

	server.clear();
	EXPECT_EQ(server.size(), 0u);
}

TEST(TextureServer, RemoveUnusedKeepsImagesReferencedElsewhere)
{
	TextureServer server(true);
	// This local reference raises the count to 2, which alone protects the entry, since its key is
	// not in the set. The other images are held by the map only.
	const Reference<Map2D> held = new ImageMapUInt8(1, 1, 1);
	server.insertTextureForKey(held, "held_elsewhere");
	server.insertTextureForKey(new ImageMapUInt8(1, 1, 1), "in_use");
	server.insertTextureForKey(new ImageMapUInt8(1, 1, 1), "in_use_blurred");
	server.insertTextureForKey(new ImageMapUInt8(1, 1, 1), "stale");

	server.removeUnusedTextures({ "in_use" });
	EXPECT_TRUE(server.isTextureLoaded("held_elsewhere"));
	EXPECT_TRUE(server.isTextureLoaded("in_use"));
	EXPECT_FALSE(server.isTextureLoaded("in_use_blurred")); // derived keys are never in the set
	EXPECT_FALSE(server.isTextureLoaded("stale"));
	EXPECT_EQ(server.size(), 2u);
}

TEST(TextureServer, AllowedRootsRefuseOutsidePathsWithoutReading)
{
	TestUtils::TempDir dir;
	std::filesystem::create_directories(dir.file("scene"));
	writePNG(dir.file("scene/inside.png"), 2, 2);
	// Outside files are corrupt: had one been read, the reader's message would show.
	FileUtils::writeEntireFile(dir.file("outside.png"), std::string("not an image"));
	FileUtils::writeEntireFile(dir.file("outside_cached.png"), std::string("not an image"));
	// The link's name lies inside the root and its target outside, so a comparison of the path
	// text alone would let it through.
	std::filesystem::create_symlink(dir.file("outside.png"), dir.file("scene/link.png"));

	TextureServer server(true);
	// Cached while no roots were given (for example by an earlier local scene).
	const Reference<Map2D> cached = new ImageMapUInt8(1, 1, 1);
	// insertTexture canonicalises the path, so the file has to exist even though its content is
	// not read.
	server.insertTexture(cached, dir.file("outside_cached.png"));

	server.setAllowedRoots(AllowedPathRoots({ dir.file("scene") }));
	EXPECT_TRUE(server.getTexture(dir.file("scene/inside.png"), "").nonNull());
	EXPECT_TRUE(server.mayReadPath(dir.file("scene/inside.png")));

	// The four cases are a plain outside path, one leaving through "..", one leaving through the
	// link, and one whose image is already cached.
	for(const std::string& path : { dir.file("outside.png"), dir.file("scene/../outside.png"), dir.file("scene/link.png"), dir.file("outside_cached.png") })
	{
		EXPECT_EQ(messageOf<TextureServerExcep>([&] { server.getTexture(path, ""); }), "Refusing to read '" + FileUtils::getCanonicalOSPath(path) + "': it lies outside the allowed directories.") << path;
		EXPECT_FALSE(server.mayReadPath(path));
	}
	// The key is used as given, so the message repeats it without canonicalising.
	EXPECT_EQ(messageOf<TextureServerExcep>([&] { server.getTextureForKey("", dir.file("outside.png")); }),
		"Refusing to read '" + dir.file("outside.png") + "': it lies outside the allowed directories.");
	EXPECT_EQ(server.size(), 2u); // inside.png and the earlier entry

	// No roots: the plain behaviour again.
	server.setAllowedRoots(AllowedPathRoots());
	// The same pointer shows that the earlier entry outlived the restriction and was not reloaded.
	EXPECT_EQ(server.getTexture(dir.file("outside_cached.png"), "").getPointer(), cached.getPointer());
	// The file is still no image, so this fails or not by the reader alone; only a message
	// starting with "Refusing" would be wrong.
	EXPECT_NE(messageOf<TextureServerExcep>([&] { server.getTexture(dir.file("outside.png"), ""); }).find("Refusing"), 0u);

	// A root that does not exist is rejected when the roots are built, before any server sees
	// them; find returning 0 means the message starts with this text.
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { AllowedPathRoots({ dir.file("no_such_dir") }); }).find("Invalid allowed directory '" + dir.file("no_such_dir") + "'"), 0u);
}
