/*
 * Checks the .vli reader, writer and merger by building render buffers in memory, storing them in
 * a temporary directory and comparing what comes back, or the exact error text. makeChannels
 * supplies a buffer with known values. Current files come from VliFile::write, while fileBytes
 * assembles other versions and damaged headers byte by byte, and readError turns a refused read
 * into its message. The last tests cover merging, mutated input and the margin computed from
 * buffer and header sizes.
 */
#include "scene_io/VliFile.h"

#include "core/BufferOutStream.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PCG32.h"
#include "core/TestUtils.h"
#include "graphics/RenderChannels.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cmath>

#include <cstring>

using TestUtils::messageOf;
using TestUtils::TempDir;

namespace
{

// With these sizes the buffer is (10 + 2 x 2) x 2 = 28 wide and (6 + 2 x 2) x 2 = 20 high, which
// the round trip test expects as literal numbers.
const uint32_t image_w = 10, image_h = 6, ss = 2, margin = 2;

// Two layers, alpha, normals and two material masks over a 10 x 6 image rendered with
// super-sample factor 2 and margin 2, filled with values that depend on the base.
void makeChannels(RenderChannels& rc, float base)
{
	RenderChannelInfo info;
	info.alpha = true;
	info.normals = true;
	info.materialMaskNames = { "glass", "floor" };
	rc.buildLayout(info, 2, { "Layer 0", "sun" }, false);
	rc.width = (image_w + 2 * margin) * ss;
	rc.height = (image_h + 2 * margin) * ss;
	// The float count follows from the layout and both sizes, so all three have to be set before
	// this call.
	rc.frontData.resizeNoCopy(rc.numFloats());
	// The values are multiples of 1/8 and at most 124.875 above the base, so a float holds them
	// exactly. The merge test relies on this when it compares sums with ==.
	for(size_t i = 0; i < rc.frontData.size(); ++i)
		rc.frontData[i] = base + 0.125f * (float)(i % 1000);
}

// The header of any version, as older programs wrote it: version 7 has no scene data.
void writeHeader(BufferOutStream& out, uint32_t version, double samples, const std::string& scene_path, const std::string& scene_data,
	uint32_t magic = VliFile::MAGIC_NUMBER)
{
	// The order of these writes fixes the byte offsets: magic 0, version 4, samples 8, width 16,
	// height 20, factor 24, time 28, seed 36 and the scene path's length 40. Tests that patch
	// bytes depend on them.
	out.writeUInt32(magic);
	out.writeUInt32(version);
	out.writeData(&samples, 8);
	out.writeUInt32(image_w);
	out.writeUInt32(image_h);
	out.writeUInt32(ss);
	const double time = 12.5;
	out.writeData(&time, 8);
	// A negative seed shows that the reader keeps the sign; OlderVersionsAreRead expects -42 back.
	out.writeInt32(-42);
	out.writeStringLengthFirst(scene_path);
	if(version >= 8)
		out.writeStringLengthFirst(scene_data);
}

// The result ends with the channel data and has no checksum behind it, unlike a file from
// VliFile::write. It therefore suits versions 7 to 9, and versions that are refused from the
// header alone.
std::vector<unsigned char> fileBytes(uint32_t version, const RenderChannels& rc, double samples, const std::string& scene_path,
	const std::string& scene_data, uint32_t magic = VliFile::MAGIC_NUMBER)
{
	BufferOutStream out;
	writeHeader(out, version, samples, scene_path, scene_data, magic);
	rc.write(out);
	return out.buf;
}

// Reads into fresh objects, so nothing carries over from one damaged file to the next. A read that
// succeeds gives TestUtils::no_exception instead of an error text.
std::string readError(const std::string& path)
{
	RenderChannels rc;
	VliFileInfo info;
	return messageOf<Veltra::Exception>([&] { VliFile::read(path, rc, info); });
}

// Compares bits, not values: 0.0f and -0.0f count as different here although == calls them equal.
// The sizes are compared first, so memcmp can't run past the shorter buffer.
bool sameFloats(const RenderChannels& a, const RenderChannels& b)
{
	return a.frontData.size() == b.frontData.size() && std::memcmp(a.frontData.data(), b.frontData.data(), a.frontData.size() * 4) == 0;
}

} // namespace

TEST(VliFile, WriteThenReadIsBitExact)
{
	TempDir dir;
	const std::string path = dir.file("image.vli");
	RenderChannels rc;
	makeChannels(rc, 1.0f);
	rc.frontData[3] = 1e30f; // the largest a buffer may hold (FLT_MAX is refused)
	// Negative zero would slip through a comparison by value; the memcmp in sameFloats notices a
	// lost sign.
	rc.frontData[4] = -0.0f;
	rc.frontData[5] = -1e30f;
	const std::string scene_data(2048, 'x');
	VliFile::write(rc, 1234.5, image_w, image_h, ss, path, 99.25, 7, "/scenes/a.vls", scene_data);

	RenderChannels back;
	VliFileInfo info;
	VliFile::read(path, back, info);
	EXPECT_EQ(info.version, 10u);
	EXPECT_EQ(info.num_samples, 1234.5);
	EXPECT_EQ(info.width, image_w);
	EXPECT_EQ(info.height, image_h);
	EXPECT_EQ(info.ss_factor, ss);
	EXPECT_EQ(info.render_time, 99.25);
	EXPECT_EQ(info.seed, 7);
	EXPECT_EQ(back.width, 28u);
	EXPECT_EQ(back.height, 20u);
	EXPECT_EQ(back.stride, rc.stride);
	EXPECT_EQ(back.allChannels, rc.allChannels);
	EXPECT_EQ(back.materialMasks, rc.materialMasks);
	EXPECT_TRUE(sameFloats(back, rc));

	// readInfo fills a second, fresh info object, so the strings checked below must come from its
	// own reading of the header.
	VliFileInfo header;
	VliFile::readInfo(path, header);
	EXPECT_EQ(header.scene_path, "/scenes/a.vls");
	EXPECT_EQ(header.scene_data, scene_data);

	// Fixed places: magic at 0, version at 4, the sample count double at 8.
	const std::vector<unsigned char> bytes = [&] { std::vector<unsigned char> b; FileUtils::readEntireFileToBytes(path, b); return b; }();
	uint32_t magic, version;
	double samples;
	std::memcpy(&magic, &bytes[0], 4);
	std::memcpy(&version, &bytes[4], 4);
	std::memcpy(&samples, &bytes[8], 8);
	EXPECT_EQ(magic, 66613373u);
	EXPECT_EQ(version, 10u);
	EXPECT_EQ(samples, 1234.5);
	// The last 8 bytes: XXH64 (seed 1) of all before them.
	uint64_t checksum;
	// The checksum's offset depends on the lengths of the strings and the pixel data and need not
	// be a multiple of 8, so it is copied out instead of being read through a cast pointer.
	std::memcpy(&checksum, &bytes[bytes.size() - 8], 8);
	EXPECT_EQ(checksum, XXH64(bytes.data(), bytes.size() - 8, 1));
}

TEST(VliFile, OlderVersionsAreRead)
{
	TempDir dir;
	RenderChannels rc;
	makeChannels(rc, 3.0f);
	// One buffer serves all three versions, so a failure points at how the version's header is
	// handled and not at the pixel data.
	for(uint32_t version : { 7u, 8u, 9u })
	{
		const std::string path = dir.file("v" + std::to_string(version) + ".vli");
		FileUtils::writeEntireFile(path, fileBytes(version, rc, 50.0, "scene.vls", "<settings/>"));
		RenderChannels back;
		VliFileInfo info;
		VliFile::read(path, back, info);
		EXPECT_EQ(info.version, version);
		EXPECT_EQ(info.num_samples, 50.0);
		EXPECT_EQ(info.seed, -42);
		EXPECT_EQ(info.scene_path, "scene.vls");
		// A version 7 header stops after the scene path. A reader that looked for scene data there
		// would take the first bytes of the body for a string length.
		EXPECT_EQ(info.scene_data, version == 7 ? "" : "<settings/>");
		EXPECT_TRUE(sameFloats(back, rc)) << version;
	}
}

TEST(VliFile, DamagedFilesAreRefusedWithTheirCause)
{
	TempDir dir;
	RenderChannels rc;
	makeChannels(rc, 0.0f);

	// A body claiming 10^6 x 10^6 pixels, then less than 1 KiB.
	BufferOutStream huge;
	// The header itself is valid, so the reader gets as far as the body and has to judge the sizes
	// claimed there.
	writeHeader(huge, 9, 1, "", "");
	// 10^6 x 10^6 is 10^12 pixels, while only 900 bytes follow. The size has to be held against
	// the bytes left in the file before memory is reserved for it.
	for(uint32_t x : { 2u, 1000000u, 1000000u, 4u, 0u, 0u })
		huge.writeUInt32(x);
	huge.writeData(std::vector<unsigned char>(900).data(), 900);
	const std::vector<unsigned char>& huge_file = huge.buf;

	std::vector<unsigned char> long_string = fileBytes(9, rc, 1, "", "");
	const uint32_t too_long = 100001;
	// Offset 40 is the sum of the fixed fields before it: 4 + 4 + 8 + 4 + 4 + 4 + 8 + 4. Adding or
	// widening a header field moves this position.
	std::memcpy(&long_string[40], &too_long, 4); // the scene path's length

	const std::string prefix = "Error while reading VLI from file: ";
	// Each case has one defect, so the full message can be compared. The truncated one keeps 20
	// bytes, which end right after the width, and the read of the height fails.
	const struct
	{
		const char* name;
		std::vector<unsigned char> bytes;
		std::string message;
	} cases[] = {
		{ "magic", fileBytes(9, rc, 1, "", "", 1234), prefix + "Invalid Image File: magic number invalid" },
		{ "v6", fileBytes(6, rc, 1, "", ""), prefix + "Invalid Image File: version 6 is too old, current version is 10" },
		{ "v11", fileBytes(11, rc, 1, "", ""), prefix + "Invalid Image File: version 11 is newer than the current version 10" },
		{ "huge", huge_file, prefix + "Invalid Image File: pixel data extends past end of file" },
		{ "string", long_string, prefix + "String length too long (length=100001)" },
		{ "truncated", std::vector<unsigned char>(huge_file.begin(), huge_file.begin() + 20), prefix + "Read past end of file." },
	};
	// The files stay in the temporary directory under their case names; the readInfo check at the
	// end of this test opens v11.vli again.
	for(const auto& c : cases)
	{
		const std::string path = dir.file(std::string(c.name) + ".vli");
		FileUtils::writeEntireFile(path, c.bytes);
		EXPECT_EQ(readError(path), c.message) << c.name;
	}

	// Values that would scale or poison the picture are refused, naming the file and the field.
	RenderChannels poisoned;
	makeChannels(poisoned, 0.0f);
	// The very last float is hit, so the check must cover the whole buffer. The reported position
	// is the last pixel, (27, 19).
	poisoned.frontData[poisoned.frontData.size() - 1] = std::numeric_limits<float>::quiet_NaN();
	RenderChannels infinite;
	makeChannels(infinite, 0.0f);
	infinite.frontData[0] = std::numeric_limits<float>::infinity();
	RenderChannels largest;
	makeChannels(largest, 0.0f);
	// Index stride + 1 is the second float of the second pixel, hence (1, 0) in the message.
	// FLT_MAX is finite, so only the limit of 1e30 can refuse it.
	largest.frontData[largest.stride + 1] = std::numeric_limits<float>::max();
	RenderChannels random; // finite values of random bits: most far beyond any render's, of both signs
	makeChannels(random, 0.0f);
	uint32_t bits = 99;
	// The index moves on only when a finite value is stored. Bit patterns that give NaN or Inf are
	// skipped, because they would bring up a different message than the one for too large values.
	for(size_t i = 0; i < random.frontData.size();)
	{
		bits = bits * 1664525u + 1013904223u;
		float f;
		std::memcpy(&f, &bits, 4);
		if(std::isfinite(f))
			random.frontData[i++] = f;
	}
	const double nan = std::numeric_limits<double>::quiet_NaN();
	// The messages here are fragments, since the full text also holds the path of the temporary
	// file. The loop below checks the beginning, the fragment and the path separately.
	const struct
	{
		const char* name;
		std::vector<unsigned char> bytes;
		std::string message;
	} value_cases[] = {
		{ "zero_samples", fileBytes(9, rc, 0, "", ""), "the sample count 0 in '" },
		{ "negative_samples", fileBytes(9, rc, -3, "", ""), "the sample count -3 in '" },
		{ "nan_samples", fileBytes(9, rc, nan, "", ""), "the sample count NaN in '" },
		{ "nan_pixel", fileBytes(9, poisoned, 1, "", ""), "holds NaN at buffer pixel (" + std::to_string(poisoned.width - 1) + ", " +
			std::to_string(poisoned.height - 1) + ")" },
		{ "inf_pixel", fileBytes(9, infinite, 1, "", ""), "holds Inf at buffer pixel (0, 0)." },
		{ "flt_max_pixel", fileBytes(9, largest, 1, "", ""), " at buffer pixel (1, 0), beyond the largest value a render sums up (1e30)." },
		{ "random_pixels", fileBytes(9, random, 1, "", ""), ", beyond the largest value a render sums up (1e30)." },
	};
	for(const auto& c : value_cases)
	{
		const std::string path = dir.file(std::string(c.name) + ".vli");
		FileUtils::writeEntireFile(path, c.bytes);
		const std::string error = readError(path);
		// rfind with position 0 tests whether the text starts with the prefix: it returns 0 if so
		// and npos otherwise.
		EXPECT_EQ(error.rfind(prefix + "Invalid Image File: ", 0), 0u) << error;
		EXPECT_NE(error.find(c.message), std::string::npos) << error;
		EXPECT_NE(error.find(path), std::string::npos) << error;
	}

	// readInfo reports the header's problem without the prefix.
	VliFileInfo info;
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { VliFile::readInfo(dir.file("v11.vli"), info); }),
		"Invalid Image File: version 11 is newer than the current version 10");
	EXPECT_EQ(readError(dir.file("missing.vli")).rfind(prefix + "Failed to open file '", 0), 0u);
}

// A written file is refused after any one bit of it changes (outside the version field, whose
// other values are other formats): before the checksum, most such files were resumed from.
TEST(VliFile, EveryFlippedBitOfAWrittenFileIsRefused)
{
	TempDir dir;
	RenderChannels rc;
	makeChannels(rc, 0.5f);
	// The layout of makeChannels stays and only the buffer shrinks to 3 x 2 pixels, because the
	// loop below writes and reads a whole file for each flipped bit.
	rc.width = 3;
	rc.height = 2;
	rc.frontData.resizeNoCopy(rc.numFloats());
	// All values are set again after the resize, which does not promise to keep the old contents.
	std::fill(rc.frontData.begin(), rc.frontData.end(), 1.0f);
	const std::string good = dir.file("good.vli");
	VliFile::write(rc, 10, 1, 1, 1, good, 1.0, 3, "scene.vls", "<s/>");
	std::vector<unsigned char> original;
	FileUtils::readEntireFileToBytes(good, original);

	const std::string path = dir.file("flipped.vli");
	size_t refused_by_checksum = 0;
	testing::internal::CaptureStdout(); // warnings about mangled channel names
	for(size_t byte = 0; byte < original.size(); ++byte)
	{
		// Flipping bit 0 of version 10 gives 11 and flipping bit 1 gives 8, a format with rules of
		// its own, so these four bytes are left out.
		if(byte >= 4 && byte < 8)
			continue; // the version
		// Bits 0, 3 and 6 of each byte are tried, which makes three files per byte.
		for(int bit = 0; bit < 8; bit += 3)
		{
			std::vector<unsigned char> bytes = original;
			bytes[byte] ^= (unsigned char)(1u << bit);
			FileUtils::writeEntireFile(path, bytes);
			const std::string error = readError(path);
			EXPECT_NE(error, TestUtils::no_exception) << "byte " << byte << " bit " << bit;
			// Counts the refusals that came from the checksum. Other checks may refuse a flip
			// first, the magic number for one, so the test asks for at least one and not for all.
			refused_by_checksum += error.find("the checksum of '" + path + "' does not match its contents: the file is damaged.") != std::string::npos;
		}
	}
	testing::internal::GetCapturedStdout();
	EXPECT_GT(refused_by_checksum, 0u);

	// The file as written is read.
	RenderChannels back;
	VliFileInfo info;
	VliFile::read(good, back, info);
	EXPECT_TRUE(sameFloats(back, rc));
}

TEST(VliFile, WriteFailureIsReported)
{
	RenderChannels rc;
	makeChannels(rc, 0.0f);
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { VliFile::write(rc, 1, image_w, image_h, ss, "/nonexistent_dir/x.vli", 0, 0, "", ""); }),
		"Error while writing VLI to file: Failed to open file '/nonexistent_dir/x.vli' for writing.");
}

TEST(VliFile, MergeAddsImagesSamplesAndTimes)
{
	TempDir dir;
	std::vector<std::string> paths;
	std::vector<float> expected;
	// The parts differ in base, samples, time, seed and strings, so the merged file shows which
	// values were added and which came from one part.
	for(int i = 0; i < 3; ++i)
	{
		RenderChannels rc;
		makeChannels(rc, (float)(i + 1));
		paths.push_back(dir.file("part" + std::to_string(i) + ".vli"));
		VliFile::write(rc, 100.0 * (i + 1), image_w, image_h, ss, paths.back(), 10.0 + i, 5 + i, "scene" + std::to_string(i) + ".vls",
			"data" + std::to_string(i));
		if(expected.empty())
			expected.assign(rc.frontData.begin(), rc.frontData.end());
		else
			for(size_t k = 0; k < expected.size(); ++k)
				expected[k] += rc.frontData[k];
	}
	const std::string out = dir.file("merged.vli");
	mergeVliFiles(paths, out);

	RenderChannels merged;
	VliFileInfo info;
	VliFile::read(out, merged, info);
	ASSERT_EQ(merged.frontData.size(), expected.size());
	// Exact equality holds because the parts contain small multiples of 1/8, whose sums need no
	// rounding in a float.
	for(size_t k = 0; k < expected.size(); ++k)
		ASSERT_EQ(merged.frontData[k], expected[k]) << k;
	// Samples and times are sums, 100 + 200 + 300 and 10 + 11 + 12. Seed, scene path and scene
	// data are those of the first part.
	EXPECT_EQ(info.num_samples, 600.0);
	EXPECT_EQ(info.render_time, 33.0);
	EXPECT_EQ(info.seed, 5);
	EXPECT_EQ(info.scene_path, "scene0.vls");
	EXPECT_EQ(info.scene_data, "data0");
	EXPECT_FALSE(FileUtils::fileExists(out + "_temp"));
}

TEST(VliFile, FailedMergeLeavesOutputUntouched)
{
	TempDir dir;
	RenderChannels a, b;
	makeChannels(a, 1.0f);
	makeChannels(b, 2.0f);
	const std::string pa = dir.file("a.vli"), pb = dir.file("b.vli"), out = dir.file("out.vli");
	VliFile::write(a, 1, image_w, image_h, ss, pa, 1, 1, "", "");
	// The buffer has the same size as that of the first file; only the width in the header
	// differs, 11 against 10.
	VliFile::write(b, 1, image_w + 1, image_h, ss, pb, 1, 1, "", ""); // another image size

	FileUtils::writeEntireFile(out, std::string("older output"));
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { mergeVliFiles({ pa, pb }, out); }),
		"Error while merging VLI files: Cannot merge '" + pb + "' with '" + pa + "': image size or render channels differ.");
	EXPECT_EQ(FileUtils::readEntireFile(out), "older output");
	EXPECT_FALSE(FileUtils::fileExists(out + "_temp"));

	// Channels at other places are refused as well.
	RenderChannels c;
	RenderChannelInfo info;
	info.alpha = true;
	// Without normals and material masks the channels are laid out differently, while image and
	// buffer sizes match those of the first file. The refusal therefore has to come from comparing
	// the channels.
	c.buildLayout(info, 2, { "x", "y" }, false);
	c.width = a.width;
	c.height = a.height;
	c.frontData.resizeNoCopy(c.numFloats());
	std::fill(c.frontData.begin(), c.frontData.end(), 0.0f);
	const std::string pc = dir.file("c.vli");
	VliFile::write(c, 1, image_w, image_h, ss, pc, 1, 1, "", "");
	EXPECT_NE(messageOf<Veltra::Exception>([&] { mergeVliFiles({ pa, pc }, out); }).find("image size or render channels differ"), std::string::npos);

	// An unreadable input names the file.
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { mergeVliFiles({ pa, out }, out); }),
		"Error while merging VLI files: '" + out + "': Error while reading VLI from file: Invalid Image File: magic number invalid");
	EXPECT_EQ(FileUtils::readEntireFile(out), "older output");

	EXPECT_EQ(messageOf<Veltra::Exception>([&] { mergeVliFiles({}, out); }), "Error while merging VLI files: No .vli files to merge.");

	// The rename fails (the output is a directory): the temporary file written first is removed.
	const std::string out_dir = dir.file("out_dir.vli");
	FileUtils::createDir(out_dir);
	// A single input can be merged, so the work gets as far as replacing the output, where the
	// directory is in the way.
	const std::string rename_error = messageOf<Veltra::Exception>([&] { mergeVliFiles({ pa }, out_dir); });
	EXPECT_EQ(rename_error.rfind("Error while merging VLI files: ", 0), 0u) << rename_error;
	EXPECT_TRUE(FileUtils::isDirectory(out_dir));
	EXPECT_FALSE(FileUtils::fileExists(out_dir + "_temp"));
}

// Mutated copies of a valid file are read with a fixed seed and a fixed count: every one must
// be read or refused with a Veltra::Exception, never crash or allocate without bound.
TEST(VliFile, MutatedFilesNeverCrashTheReader)
{
	TempDir dir;
	RenderChannels rc;
	makeChannels(rc, 0.5f);
	rc.width = 3;
	rc.height = 2;
	rc.frontData.resizeNoCopy(rc.numFloats());
	std::fill(rc.frontData.begin(), rc.frontData.end(), 1.0f);
	// Version 9 is used because it has no checksum. In a version 10 file the checksum would stop
	// nearly all mutants before the parsing code saw their contents.
	const std::vector<unsigned char> original = fileBytes(9, rc, 10, "scene.vls", "<s/>");
	const std::string path = dir.file("mutant.vli");

	PCG32 rng(20261217);
	const uint32_t interesting[] = { 0, 1, 2, 6, 7, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 1000000, 10001 };
	int num_read = 0, num_refused = 0;
	testing::internal::CaptureStdout(); // warnings about mangled channel names
	for(int iter = 0; iter < 3000; ++iter)
	{
		std::vector<unsigned char> bytes = original;
		const int num_mutations = 1 + (int)(rng.nextUInt() % 4);
		for(int m = 0; m < num_mutations; ++m)
		{
			const uint32_t pos = rng.nextUInt() % (uint32_t)bytes.size();
			switch(rng.nextUInt() % 4)
			{
			case 0: bytes[pos] ^= (unsigned char)(1u << (rng.nextUInt() % 8)); break;
			case 1: bytes[pos] = (unsigned char)rng.nextUInt(); break;
			case 2:
			{
				// A 32-bit field gets a boundary value.
				const uint32_t v = interesting[rng.nextUInt() % (sizeof(interesting) / 4)];
				// Rounds down to a multiple of 4, so positions 40 to 43 all hit the scene path's
				// length. The check below skips a tail of fewer than 4 bytes left by an earlier
				// cut.
				const size_t at = (pos / 4) * 4;
				if(at + 4 <= bytes.size())
					std::memcpy(&bytes[at], &v, 4);
				break;
			}
			case 3: bytes.resize(pos); break;
			}
			// A cut at position 0 leaves no bytes, and the next round would then compute a
			// remainder by zero.
			if(bytes.empty())
				break;
		}
		FileUtils::writeEntireFile(path, bytes);
		RenderChannels back;
		VliFileInfo info;
		try
		{
			VliFile::read(path, back, info);
			++num_read;
			// Whatever was read is self-consistent: every channel lies inside the pixel.
			ASSERT_EQ(back.frontData.size(), back.numFloats());
			// The sum is formed in 64 bits, since in 32 bits a huge offset from a mutated file
			// could wrap round to a small number and pass.
			for(const RenderChannel& c : back.allChannels)
				ASSERT_LE((uint64_t)c.offset + (uint64_t)c.numComponents, back.stride);
		}
		catch(Veltra::Exception&)
		{
			++num_refused;
		}
	}
	testing::internal::GetCapturedStdout();
	// Both outcomes must occur. If no mutant were read, the consistency checks above would never
	// run.
	EXPECT_GT(num_read, 0);
	EXPECT_GT(num_refused, 0);
}

// The margin follows from the buffer and header sizes; a buffer that is not the picture plus an
// even border at the header's factor is refused.
TEST(VliFile, BufferMarginFromTheSizes)
{
	// A margin of -1 marks sizes that must be refused. In the fourth row 50 / 2 = 25 is 9 more
	// than 16, which can't be halved; in the fifth, 52 / 2 = 26 leaves 5 pixels on each side
	// against 4 across.
	const struct { uint64_t buffer_w, buffer_h; uint32_t w, h, ss; int64_t margin; } cases[] = {
		{ 64, 48, 24, 16, 2, 4 },  // (24 + 8) x 2 by (16 + 8) x 2
		{ 24, 16, 24, 16, 1, 0 },
		{ 33, 24, 24, 16, 1, -1 }, // odd border
		{ 64, 50, 24, 16, 2, -1 }, // not a whole pixel of samples
		{ 64, 52, 24, 16, 2, -1 }, // borders differ
		{ 20, 16, 24, 16, 1, -1 }, // smaller than the picture
		{ 24, 16, 24, 16, 0, -1 },
	};
	for(const auto& c : cases)
	{
		// Only the sizes are set and the pixel buffer stays empty, as the margin depends on
		// nothing else.
		RenderChannels channels;
		channels.width = c.buffer_w;
		channels.height = c.buffer_h;
		VliFileInfo info;
		info.width = c.w;
		info.height = c.h;
		info.ss_factor = c.ss;
		if(c.margin >= 0)
			EXPECT_EQ((uint64_t)c.margin, vliBufferMargin(channels, info)) << c.buffer_w << " x " << c.buffer_h;
		else
			EXPECT_EQ(0u, messageOf<Veltra::Exception>([&] { vliBufferMargin(channels, info); }).rfind("The image buffer (", 0)) << c.buffer_w << " x " << c.buffer_h;
	}
}
