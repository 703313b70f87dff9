/*
 * Checks both sky file formats with round trips and with files assembled in memory. Records are
 * written, read back and compared, while files of the older versions, which the writer does not
 * produce, are built around a hand-made payload. Damaged files come from changing a word, swapping
 * the payload or cutting off the end, and the exception's text shows which check of the reader
 * fired. Each test has its own temporary directory and reuses paths in it, so a case overwrites
 * the one before.
 */
#include "render/camera/SkyDataFile.h"

#include "render/camera/SkyDataTestUtils.h"
#include "core/Exception.h"
#include "core/StoredCodeConstants.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <functional>
#include <vector>

namespace
{

using namespace SkyDataTest;

// A record with every field set and no two data values alike.
SkyDataFile smallRecord(uint32_t xres, uint32_t yres, uint32_t nw)
{
	SkyDataFile r;
	r.xres = xres;
	r.yres = yres;
	r.num_wavelengths = nw;
	// Both differ from the constructor's 390 and 700, so a range lost on the way would show.
	r.start_wavelength = 391.5;
	r.end_wavelength = 699.25;
	r.data.resize(xres * yres * nw);
	for(size_t k = 0; k < r.data.size(); ++k)
		r.data[k] = 0.25f * (float)k - 3.f;
	for(uint32_t j = 0; j < nw; ++j)
	{
		// Sun and ground values lie far apart, from 100000 up and from 7 down, so that swapping
		// the two vectors would be noticed.
		r.sun.push_back(1.0e5f + (float)j);
		r.ground.push_back(7.f - 0.5f * (float)j);
	}
	return r;
}

// Compresses raw into one Zstandard frame, with or without the content size in its header. The
// buffer starts at the worst-case size and is cut to the bytes produced.
Bytes zstdPayload(const Bytes& raw, bool record_size)
{
	ZSTD_CCtx* ctx = ZSTD_createCCtx();
	ZSTD_CCtx_setParameter(ctx, ZSTD_c_contentSizeFlag, record_size ? 1 : 0);
	Bytes out(ZSTD_compressBound(raw.size()));
	const size_t n = record_size ? ZSTD_compress2(ctx, out.data(), out.size(), raw.data(), raw.size()) : 0;
	if(!record_size)
	{
		// Streamed without a pledged size: the frame does not record it.
		ZSTD_inBuffer in = { raw.data(), raw.size(), 0 };
		ZSTD_outBuffer o = { out.data(), out.size(), 0 };
		// 0 means that the frame is finished and fully flushed. One call is enough because the
		// output buffer has the worst-case size.
		EXPECT_EQ(0u, ZSTD_compressStream2(ctx, &o, &in, ZSTD_e_end));
		out.resize(o.pos);
	}
	else
		out.resize(n);
	ZSTD_freeCCtx(ctx);
	return out;
}

// Compares only what both formats and all versions keep. Ground and wavelength range are left to
// the callers, since a raw file has neither.
void expectSameData(const SkyDataFile& a, const SkyDataFile& b)
{
	EXPECT_EQ(a.xres, b.xres);
	EXPECT_EQ(a.yres, b.yres);
	EXPECT_EQ(a.num_wavelengths, b.num_wavelengths);
	// Returns from this helper on a mismatch, so that memcmp does not read past the shorter array.
	ASSERT_EQ(a.data.size(), b.data.size());
	// Bit for bit, which is stricter than float equality: 0 and -0 would count as different.
	EXPECT_EQ(0, std::memcmp(a.data.data(), b.data.data(), 4 * a.data.size()));
	EXPECT_EQ(a.sun, b.sun);
}

} // namespace


// Written records read back equal, from both formats; the compressed file is version 3 and
// keeps the wavelength range, the raw file has no ground.
TEST(SkyDataFileTest, RecordsRoundTrip)
{
	TestUtils::TempDir dir;
	// The small record has three unequal counts, so a mix-up of rows, columns and bins would show.
	const SkyDataFile records[] = {
		SkyDataTest::makeRecord(17, SkyDataTest::variedSky, SkyDataTest::variedSun, SkyDataTest::variedGround),
		smallRecord(3, 5, 2),
	};
	for(const SkyDataFile& r : records)
	{
		SCOPED_TRACE(r.xres);
		const std::string path = dir.file("a.sky");
		writeSkyData(r, path);
		const std::string bytes = FileUtils::readEntireFile(path);
		uint32_t magic, version;
		// The header is taken from the file's bytes and not through the reader, so a mistake made
		// alike in writer and reader would still show.
		std::memcpy(&magic, bytes.data(), 4);
		std::memcpy(&version, bytes.data() + 4, 4);
		EXPECT_EQ(0x11AA0077u, magic);
		EXPECT_EQ(3u, version);

		const SkyDataFile back = readSkyData(path);
		expectSameData(r, back);
		EXPECT_EQ(r.ground, back.ground);
		EXPECT_EQ(r.start_wavelength, back.start_wavelength);
		EXPECT_EQ(r.end_wavelength, back.end_wavelength);

		const std::string raw_path = dir.file("a.raw_sky_data");
		writeRawSkyData(r, raw_path);
		// Three 4-byte counts, then 4 bytes per value: 12 + 4 * (30 + 2) = 140 bytes for the 3 x 5
		// x 2 record.
		EXPECT_EQ(12 + 4 * (r.data.size() + r.sun.size()), FileUtils::readEntireFile(raw_path).size());
		const SkyDataFile raw = readRawSkyData(raw_path);
		expectSameData(r, raw);
		EXPECT_TRUE(raw.ground.empty());
	}
}


// Files of the older versions: zlib with a size prefix; version 1 has no ground, neither has a
// wavelength range.
TEST(SkyDataFileTest, HandMadeVersionOneAndTwoFilesRead)
{
	TestUtils::TempDir dir;
	const SkyDataFile r = smallRecord(4, 3, 5);
	const Bytes raw = floatBytes(r.data);
	for(uint32_t version : { 1u, 2u })
	{
		SCOPED_TRACE(version);
		const std::string path = dir.file("old.sky");
		const Bytes file = skyFileBytes(version, r, zlibPayload(raw, (uint32_t)raw.size()), version >= 2);
		FileUtils::writeEntireFile(path, file.data(), file.size());
		const SkyDataFile back = readSkyData(path);
		expectSameData(r, back);
		// A version-1 file stops after the sun values, so ground stays the empty vector of a new
		// record.
		EXPECT_EQ(version >= 2 ? r.ground : std::vector<float>(), back.ground);
		// The constructor's defaults, not the 391.5 and 699.25 set in r, because these versions do
		// not store the range.
		EXPECT_EQ(390.0, back.start_wavelength);
		EXPECT_EQ(700.0, back.end_wavelength);
	}
}


// Every check of the reader gives its text; a file that ends anywhere early fails naming the
// file, also when its word count asks for more than the file holds.
TEST(SkyDataFileTest, DamagedFilesFailWithTheirReason)
{
	TestUtils::TempDir dir;
	const std::string path = dir.file("bad.sky");
	const SkyDataFile r = smallRecord(2, 2, 3);
	// 2 x 2 x 3 values of 4 bytes make 48 bytes. The zlib prefixes 44 and 52 below are still
	// multiples of 4, so they pass the size check and reach the decompression.
	const Bytes raw = floatBytes(r.data);
	const std::string ends_early = "Failed to read file '" + path + "': the file ends early.";

	const Bytes v3 = skyFileBytes(3, r, zstdPayload(raw, true), true);
	// Takes the bytes by value, so v3 stays intact for the next case.
	auto withWord = [](Bytes b, size_t offset, uint32_t value) {
		std::memcpy(b.data() + offset, &value, 4);
		return b;
	};
	// Magic number, version and three counts take 20 bytes, the two wavelengths another 16.
	const size_t V3_NUM_DWORDS = 36; // offset of the word count in a version-3 file
	auto truncated = [&](size_t n) { return Bytes(v3.begin(), v3.begin() + n); };

	struct Case
	{
		const char* name;
		Bytes file;
		std::string message;
	};
	// The count 100000000 is the largest allowed, so it passes the limit and fails on the file's
	// size instead. A cut at 22 falls inside the start wavelength, which fills bytes 20 to 27.
	// Cutting 14 bytes removes the 12 of the ground and the last 2 of the sun.
	const Case cases[] = {
		{ "magic", withWord(v3, 0, 0x11AA0078), "Invalid magic number." },
		{ "version 4", withWord(v3, 4, 4), "Invalid version 4" },
		{ "no words", withWord(v3, V3_NUM_DWORDS, 0), "num_dwords invalid" },
		{ "too many words", withWord(v3, V3_NUM_DWORDS, 100000001), "num_dwords invalid" },
		{ "more words than the file holds", withWord(v3, V3_NUM_DWORDS, 100000000), ends_early },
		{ "length word beyond the words", withWord(skyFileBytes(3, r, Bytes(8, 0), true), 48, (100 ^ StoredCodeConstants::scramble_mask) + StoredCodeConstants::scramble_add),
			"Failed to read file '" + path + "': String decode error" },
		{ "zlib size prefix 6", skyFileBytes(2, r, zlibPayload(raw, 6), true), "decompressed_sz_bytes is invalid." },
		{ "zlib size prefix 0", skyFileBytes(2, r, zlibPayload(raw, 0), true), "decompressed_sz_bytes is invalid." },
		{ "zlib size prefix missing", skyFileBytes(2, r, Bytes(2, 0), true), "decompressed_sz_bytes is invalid." },
		{ "not a zlib stream", skyFileBytes(1, r, withWord(Bytes(12, 0x55), 0, 8), true), "Decompression failed." },
		{ "zlib data beyond its size", skyFileBytes(2, r, zlibPayload(raw, (uint32_t)raw.size() - 4), true), "Decompression failed." },
		{ "zlib data short of its size", skyFileBytes(2, r, zlibPayload(raw, (uint32_t)raw.size() + 4), true),
			"Decompression failed: decompressed_size != data_out_size" },
		{ "frame without size", skyFileBytes(3, r, zstdPayload(raw, false), true), "Decompressed size unknown." },
		{ "frame of 6 bytes", skyFileBytes(3, r, zstdPayload(Bytes(6, 1), true), true), "decompressed_sz_bytes is invalid." },
		{ "not a frame", skyFileBytes(3, r, Bytes(16, 0x55), true), "Error getting decompressed size." },
		{ "in the header", truncated(22), ends_early },
		{ "in the words", truncated(V3_NUM_DWORDS + 8), ends_early },
		{ "in the sun", truncated(v3.size() - 4 * 3 - 2), ends_early },
		{ "in the ground", truncated(v3.size() - 1), ends_early },
	};
	for(const Case& c : cases)
	{
		FileUtils::writeEntireFile(path, c.file.data(), c.file.size());
		EXPECT_EQ(c.message, TestUtils::messageOf<Veltra::Exception>([&] { readSkyData(path); })) << c.name;
	}

	// A frame whose blocks are damaged: Zstandard's error code.
	{
		Bytes payload = zstdPayload(raw, true);
		// A frame of 48 bytes has a 6-byte header (magic, descriptor, one-byte size); the first
		// block header after it then says block type 3, which is reserved.
		for(size_t k = 6; k < payload.size(); ++k)
			payload[k] = 0xFF;
		// The header has to survive the overwriting, otherwise the reader would stop at its size
		// checks and not reach the damaged block.
		ASSERT_EQ(48u, ZSTD_getFrameContentSize(payload.data(), payload.size()));
		const Bytes file = skyFileBytes(3, r, payload, true);
		FileUtils::writeEntireFile(path, file.data(), file.size());
		const std::string message = TestUtils::messageOf<Veltra::Exception>([&] { readSkyData(path); });
		// Only the beginning is compared, since the rest is Zstandard's own error number.
		EXPECT_EQ(0u, message.find("Decompression of index buffer failed: ")) << message;
	}

	// Raw files: a cut anywhere, or counts whose product overflows, end early.
	{
		const std::string raw_path = dir.file("bad.raw_sky_data");
		writeRawSkyData(r, raw_path);
		const std::string whole = FileUtils::readEntireFile(raw_path);
		// Of the 72 bytes, a cut at 8 falls in the counts, one at 20 after two data values, and
		// one at 71 in the last sun value.
		for(size_t n : { (size_t)8, (size_t)20, whole.size() - 1 })
		{
			FileUtils::writeEntireFile(raw_path, whole.substr(0, n));
			EXPECT_EQ("Failed to read file '" + raw_path + "': the file ends early.",
				TestUtils::messageOf<Veltra::Exception>([&] { readRawSkyData(raw_path); })) << n;
		}
		Bytes huge;
		// The product is just under 2^96. Taken in 64 bits it would wrap to 3 * 2^32 - 1, a count
		// unrelated to the real one.
		for(int k = 0; k < 3; ++k)
			appendU32(huge, 0xFFFFFFFF);
		FileUtils::writeEntireFile(raw_path, huge.data(), huge.size());
		EXPECT_EQ("Failed to read file '" + raw_path + "': the file ends early.",
			TestUtils::messageOf<Veltra::Exception>([&] { readRawSkyData(raw_path); }));
	}

	// Opening.
	const std::string missing = dir.file("missing/none.sky");
	// The directory itself is absent, so that writing fails as well; with only the file missing,
	// the writer could create it.
	EXPECT_EQ("Failed to read file '" + missing + "'", TestUtils::messageOf<Veltra::Exception>([&] { readSkyData(missing); }));
	EXPECT_EQ("Failed to read file '" + missing + "'", TestUtils::messageOf<Veltra::Exception>([&] { readRawSkyData(missing); }));
	EXPECT_EQ("Failed to write to file '" + missing + "'", TestUtils::messageOf<Veltra::Exception>([&] { writeSkyData(r, missing); }));
	EXPECT_EQ("Failed to write to file '" + missing + "'", TestUtils::messageOf<Veltra::Exception>([&] { writeRawSkyData(r, missing); }));
}
