/*
 * Checks SobolTable's direction numbers and its block evaluation against bit patterns, known
 * points, stratification and a direct Gray-code sum. The fixture loads the global direction
 * numbers once, builds one shared table from them and releases both after its last test. Points
 * are 32-bit fixed-point fractions, so a value divided by 2^32 lies in [0, 1), and a block stores
 * them row by row, POINT_DIMS values to a row. The last test stands outside the fixture and
 * empties the global data itself to see the constructor throw.
 */
#include "core/SobolTable.h"

#include "core/Exception.h"
#include "core/SobolDirectionNumbers.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <vector>

namespace
{

// One table for the whole program, built from the generated data file beside the programs.
class SobolTableTest : public ::testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		// Has to come before the constructor, which throws when no direction numbers are loaded.
		// The path is the working directory, so the tests must be started where the data file is.
		SobolDirectionNumbers::loadGlobal(".");
		table = new SobolTable();
	}
	static void TearDownTestSuite()
	{
		delete table;
		table = nullptr;
		SobolDirectionNumbers::freeGlobal();
	}

	static std::vector<uint32_t> block(uint32_t start)
	{
		std::vector<uint32_t> out((size_t)SobolTable::BLOCK_POINTS * SobolTable::POINT_DIMS);
		table->evalPoints(start, out.data());
		return out;
	}

	// The point of index i in dimension d, by the Gray-code sum of direction numbers.
	static uint32_t point(uint32_t i, int d)
	{
		// Each set bit of the Gray code g selects one direction number. Index 2 gives g = 3, so
		// dimension 0 yields 0x80000000 ^ 0x40000000 = 0xC0000000, which is 0.75.
		const uint32_t g = i ^ (i >> 1);
		uint32_t x = 0;
		for(int b = 0; b < 32; ++b)
			if((g >> b) & 1)
				x ^= table->direction(d, b);
		return x;
	}

	static SobolTable* table;
};

SobolTable* SobolTableTest::table = nullptr;

const uint32_t HALF = 0x80000000u;

} // namespace


TEST_F(SobolTableTest, LaneMasksAndFirstDimension)
{
	// 5 is binary 101: lanes 0 and 2 get a full mask, lanes 1 and 3 an empty one.
	EXPECT_EQ(table->lane_masks[5][0], 0xFFFFFFFFu);
	EXPECT_EQ(table->lane_masks[5][1], 0u);
	EXPECT_EQ(table->lane_masks[5][2], 0xFFFFFFFFu);
	EXPECT_EQ(table->lane_masks[5][3], 0u);
	for(int b = 0; b < 32; ++b)
		EXPECT_EQ(table->dim_major[b], 1u << (31 - b));

	EXPECT_EQ(table->dim_major.size(), (size_t)21200 * 32);
	EXPECT_EQ(((uintptr_t)table->dim_major.data()) % 64, 0u);
	EXPECT_EQ(((uintptr_t)table->bit_major.data()) % 64, 0u);
}

TEST_F(SobolTableTest, DirectionNumbersHaveTheirLeadingBitInPlace)
{
	// V_d[j] is an odd multiple of 2^(32 - j) (m_j is odd): a misread record breaks this at once.
	for(int d = 0; d < SobolTable::NUM_DIMS; ++d)
		for(int b = 0; b < 32; ++b)
		{
			const uint32_t v = table->direction(d, b);
			const uint32_t low_bit = 1u << (31 - b);
			// The mask keeps bit 31 - b and all bits below it. For b = 3 it is 0x1FFFFFFF, and the
			// result must be 0x10000000. For b = 0 the doubling wraps to 0 and the mask becomes
			// all ones, so v must be exactly 0x80000000.
			ASSERT_EQ(v & (2 * low_bit - 1), low_bit) << "dimension " << d << " bit " << b;
			ASSERT_EQ(table->bit_major[(size_t)b * SobolTable::NUM_DIMS + d], v);
		}
}

TEST_F(SobolTableTest, FirstPointsAreTheKnownSobolSequence)
{
	const std::vector<uint32_t> pts = block(0);
	// A double holds any 32-bit integer divided by 2^32 exactly, so the fractions can be compared
	// without a tolerance.
	auto at = [&](int k, int d) { return (double)pts[(size_t)k * SobolTable::POINT_DIMS + d] / 4294967296.0; };

	const double dim0[8] = { 0, 0.5, 0.75, 0.25, 0.375, 0.875, 0.625, 0.125 };
	const double dim1[8] = { 0, 0.5, 0.25, 0.75, 0.375, 0.875, 0.125, 0.625 };
	const double dim2[8] = { 0, 0.5, 0.25, 0.75, 0.625, 0.125, 0.875, 0.375 };
	for(int k = 0; k < 8; ++k)
	{
		EXPECT_EQ(at(k, 0), dim0[k]) << k;
		EXPECT_EQ(at(k, 1), dim1[k]) << k;
		EXPECT_EQ(at(k, 2), dim2[k]) << k;
	}

	for(int d = 0; d < SobolTable::POINT_DIMS; ++d)
	{
		EXPECT_EQ(pts[d], 0u);
		EXPECT_EQ(pts[SobolTable::POINT_DIMS + d], HALF);
	}
	EXPECT_EQ(pts[2 * SobolTable::POINT_DIMS], 0xC0000000u);
}

TEST_F(SobolTableTest, FirstPointsOfEachDimensionAreStratified)
{
	// The first 2^m points put exactly one point in each interval of length 2^-m, in every
	// dimension; the first two dimensions together are a (0, m, 2)-net.
	const std::vector<uint32_t> pts = block(0);
	for(int m = 1; m <= 14; ++m)
	{
		const int n = 1 << m;
		for(int d = 0; d < SobolTable::POINT_DIMS; ++d)
		{
			// The set drops duplicates, so n distinct cells out of 2^m possible ones mean one
			// point in each. For m = 2, dimension 0 gives the cells 0, 2, 3, 1.
			std::set<uint32_t> cells;
			for(int k = 0; k < n; ++k)
				cells.insert(pts[(size_t)k * SobolTable::POINT_DIMS + d] >> (32 - m));
			ASSERT_EQ((int)cells.size(), n) << "m=" << m << " d=" << d;
		}
		for(int mx = 0; mx <= m; ++mx)
		{
			std::set<uint64_t> cells;
			for(int k = 0; k < n; ++k)
			{
				const uint32_t* p = &pts[(size_t)k * SobolTable::POINT_DIMS];
				// The m bits are split between x and y, so every box has area 2^-m. An axis with
				// zero bits is handled apart, because shifting a 32-bit value by 32 is undefined.
				const uint64_t cx = mx == 0 ? 0 : p[0] >> (32 - mx);
				const uint64_t cy = mx == m ? 0 : p[1] >> (32 - (m - mx));
				cells.insert(cx << 32 | cy);
			}
			ASSERT_EQ((int)cells.size(), n) << "m=" << m << " x bits " << mx;
		}
	}
}

TEST_F(SobolTableTest, BlocksContinueEachOtherAndMatchTheDirectSum)
{
	const std::vector<uint32_t> first = block(0);
	const std::vector<uint32_t> second = block(16384);
	const std::vector<uint32_t>* blocks[2] = { &first, &second };
	for(int b = 0; b < 2; ++b)
		for(int k : { 0, 1, 2, 3, 100, 8191, 8192, 16383 })
			for(int d = 0; d < SobolTable::POINT_DIMS; ++d)
				ASSERT_EQ((*blocks[b])[(size_t)k * SobolTable::POINT_DIMS + d], point((uint32_t)(b * 16384 + k), d))
					<< "block " << b << " row " << k << " dimension " << d;

	// Unaligned starts, including one whose block wraps past 2^32 - 1 back to index 0.
	std::mt19937 rng(7);
	// The third start reaches index 2^32 - 1 at row 100 and continues with index 0 at row 101.
	std::vector<uint32_t> starts = { 1, 12345, 0xFFFFFFFFu - 100, 0xFFFFFFFFu };
	for(int i = 0; i < 3; ++i)
		starts.push_back((uint32_t)rng());
	for(uint32_t start : starts)
	{
		const std::vector<uint32_t> pts = block(start);
		for(int k = 0; k < SobolTable::BLOCK_POINTS; k += 97)
			for(int d = 0; d < SobolTable::POINT_DIMS; ++d)
				ASSERT_EQ(pts[(size_t)k * SobolTable::POINT_DIMS + d], point(start + (uint32_t)k, d))
					<< "start " << start << " row " << k << " dimension " << d;
		// The stride of 97 can step over the last row, so that one is checked separately.
		const int last = SobolTable::BLOCK_POINTS - 1;
		for(int d = 0; d < SobolTable::POINT_DIMS; ++d)
			ASSERT_EQ(pts[(size_t)last * SobolTable::POINT_DIMS + d], point(start + (uint32_t)last, d));
	}
	const std::vector<uint32_t> wrapped = block(0xFFFFFFFFu);
	for(int d = 0; d < SobolTable::POINT_DIMS; ++d)
		EXPECT_EQ(wrapped[SobolTable::POINT_DIMS + d], 0u); // index 2^32 wraps to the point 0
}

TEST(SobolTableWithoutData, ConstructionFailsWhenNothingIsLoaded)
{
	// Frees the data here so that the result does not depend on which tests ran before.
	SobolDirectionNumbers::freeGlobal();
	EXPECT_THROW(SobolTable(), Veltra::Exception);
}
