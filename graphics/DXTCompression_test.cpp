/*
 * Tests the encoder by decoding its output through DXTImageMap and by comparing block words from
 * direct and task runs. The helper compressed() allocates a map, compresses into its storage and
 * returns it, running on the calling thread unless given a task manager. Decoded values are
 * compared exactly only where the format can keep them, such as pure colours and opaque alpha;
 * smooth images get a tolerance. Tests that look at the task slots or at untouched output call
 * compress directly.
 */
#include "graphics/DXTCompression.h"

#include "core/TaskManager.h"
#include "graphics/DXTImageMap.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

// The fixed seed repeats the same bytes on each run with the same C library. Noise makes
// neighbouring blocks differ, so a misplaced block shows up.
std::vector<uint8_t> randomImage(size_t w, size_t h, size_t N, unsigned seed)
{
	std::vector<uint8_t> v(w * h * N);
	std::srand(seed);
	for(uint8_t& b : v)
		b = (uint8_t)(std::rand() & 0xFF);
	return v;
}

Reference<DXTImageMap> compressed(size_t w, size_t h, size_t N, const std::vector<uint8_t>& src, Veltra::TaskManager* tm = nullptr)
{
	Reference<DXTImageMap> m = new DXTImageMap(w, h, N);
	// These slots die with the call, so reuse of task objects has to be tested without this
	// helper.
	std::vector<Reference<DXTCompression::DXTCompressTask>> slots;
	// The map rounds its size up to whole blocks, so its words have room for the partial blocks at
	// the edges.
	DXTCompression::compress(tm, slots, w, h, N, src.data(), (uint8_t*)m->data.data());
	return m;
}

} // namespace

TEST(DXTCompression, PartialBlocksRepeatTheLastRowAndColumn)
{
	// 5 x 3: column 4 is pure red, so the second block is red throughout; rows 0-1 of the
	// first block are green and row 2 blue, so row 3 must decode like row 2.
	const size_t W = 5, H = 3;
	// Starts black, so setting one channel per texel below gives a pure colour.
	std::vector<uint8_t> src(W * H * 3, 0);
	for(size_t y = 0; y < H; ++y)
		for(size_t x = 0; x < W; ++x)
		{
			uint8_t* p = &src[(y * W + x) * 3];
			if(x == 4)
				p[0] = 255;
			else if(y < 2)
				p[1] = 255;
			else
				p[2] = 255;
		}
	Reference<DXTImageMap> m = compressed(W, H, 3, src);
	// 5 x 3 texels round up to 2 x 1 blocks, and a DXT1 block is one 64-bit word.
	ASSERT_EQ(m->data.size(), 2u);
	// Reads past the image on purpose: columns 5 to 7 and row 3 exist only as block padding, which
	// decodeTexel can still reach.
	for(uint64_t y = 0; y < 4; ++y)
		for(uint64_t x = 4; x < 8; ++x)
		{
			uint8_t c[4];
			m->decodeTexel(x, y, c);
			// Exact because full red is stored as 31 in five bits, which expands to 248 + 7 = 255.
			EXPECT_EQ(c[0], 255);
			EXPECT_EQ(c[1], 0);
			EXPECT_EQ(c[2], 0);
		}
	for(uint64_t x = 0; x < 4; ++x)
	{
		uint8_t row2[4], row3[4];
		m->decodeTexel(x, 2, row2);
		m->decodeTexel(x, 3, row3);
		EXPECT_EQ(std::vector<uint8_t>(row2, row2 + 4), std::vector<uint8_t>(row3, row3 + 4));
		EXPECT_EQ(row2[2], 255);
	}
	// Exact equality works because 255 times the float 1/255 rounds to 1.
	EXPECT_EQ(m->pixelColour(0, 0), Colour3f(0, 1, 0));
}

TEST(DXTCompression, DecodedImageIsCloseToTheSource)
{
	for(size_t N : { 3, 4 })
	{
		SCOPED_TRACE(N);
		// Smooth content: every block is well described by two endpoints.
		const size_t W = 32, H = 16;
		std::vector<uint8_t> src(W * H * N);
		for(size_t y = 0; y < H; ++y)
			for(size_t x = 0; x < W; ++x)
				for(size_t c = 0; c < N; ++c)
					src[(y * W + x) * N + c] = (uint8_t)((c == 3) ? 255 - x * 4 : x * 6 + y * 3 + c * 20);
		Reference<DXTImageMap> m = compressed(W, H, N, src);
		for(size_t y = 0; y < H; ++y)
			for(size_t x = 0; x < W; ++x)
			{
				uint8_t c[4];
				m->decodeTexel(x, y, c);
				// Endpoints have 5 or 6 bits per colour component and texels pick from a small
				// palette, so only a near match can be asked for. For N = 3 the loop stops before
				// the filled-in alpha.
				for(size_t k = 0; k < N; ++k)
					ASSERT_NEAR(c[k], src[(y * W + x) * N + k], 20) << x << ", " << y << ", " << k;
			}
		// Alpha falls to 255 - 31 * 4 = 131 along a row, so the RGBA map must not report itself
		// opaque; for N = 3 the condition is false anyway.
		EXPECT_FALSE(m->isAlphaAllOne() && N == 4);
	}

	// Fully opaque RGBA stays opaque.
	std::vector<uint8_t> opaque = randomImage(8, 8, 4, 3);
	// Alpha has its own block word, so the random colours cannot disturb it.
	for(size_t i = 3; i < opaque.size(); i += 4)
		opaque[i] = 255;
	EXPECT_TRUE(compressed(8, 8, 4, opaque)->isAlphaAllOne());
}

TEST(DXTCompression, TasksGiveTheSameBlocksAsOneThread)
{
	Veltra::TaskManager tm(4);
	struct Case
	{
		size_t w, h, N;
		bool uses_tasks; // more than 1023 blocks
	};
	// 128 x 128 is 32 x 32 = 1024 blocks, the smallest count that is split. 130 x 126 is 33 x 32 =
	// 1056 blocks, with partial ones at both edges. 64 x 64 is 256 blocks and leaves the slots
	// empty.
	const Case cases[] = { { 128, 128, 3, true }, { 130, 126, 4, true }, { 64, 64, 4, false } };
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.w);
		const std::vector<uint8_t> src = randomImage(c.w, c.h, c.N, (unsigned)c.w);
		Reference<DXTImageMap> single = compressed(c.w, c.h, c.N, src);

		Reference<DXTImageMap> multi = new DXTImageMap(c.w, c.h, c.N);
		std::vector<Reference<DXTCompression::DXTCompressTask>> slots;
		DXTCompression::compress(&tm, slots, c.w, c.h, c.N, src.data(), (uint8_t*)multi->data.data());
		EXPECT_EQ(slots.size(), c.uses_tasks ? 4u : 0u);
		// Must stop the test on a mismatch, since std::equal below takes its length from the first
		// range alone.
		ASSERT_EQ(single->data.size(), multi->data.size());
		EXPECT_TRUE(std::equal(single->data.begin(), single->data.end(), multi->data.begin()));

		// Slots are reused on the next call.
		if(c.uses_tasks)
		{
			DXTCompression::DXTCompressTask* first = slots[0].getPointer();
			DXTCompression::compress(&tm, slots, c.w, c.h, c.N, src.data(), (uint8_t*)multi->data.data());
			EXPECT_EQ(slots[0].getPointer(), first);
			EXPECT_TRUE(std::equal(single->data.begin(), single->data.end(), multi->data.begin()));
		}
	}
}

TEST(DXTCompression, OtherChannelCountsWriteNothing)
{
	// A recognisable fill, so that any write to dest shows.
	std::vector<uint8_t> dest(64, 0xCD);
	std::vector<Reference<DXTCompression::DXTCompressTask>> slots;
	const std::vector<uint8_t> src(8 * 8 * 2, 7);
	DXTCompression::compress(nullptr, slots, 8, 8, 2, src.data(), dest.data());
	EXPECT_EQ(dest, std::vector<uint8_t>(64, 0xCD));
	// A valid N with zero width takes the other early return.
	DXTCompression::compress(nullptr, slots, 0, 8, 3, src.data(), dest.data());
	EXPECT_EQ(dest, std::vector<uint8_t>(64, 0xCD));
}
