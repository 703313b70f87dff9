#include "core/SobolSequence.h"

#include "core/Exception.h"
#include "core/SobolDirectionNumbers.h"
#include "core/SobolTable.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{

// The direction numbers come from the generated data file beside the test programs.
class SobolSequenceTest : public ::testing::Test
{
protected:
	static void SetUpTestSuite() { SobolDirectionNumbers::loadGlobal("."); }
	static void TearDownTestSuite() { SobolDirectionNumbers::freeGlobal(); }

	static std::vector<uint32_t> nextInt(SobolSequence& seq)
	{
		std::vector<uint32_t> p(seq.getNumDims());
		seq.evalPointsInt(p.data());
		return p;
	}
};

uint32_t reverseBits(uint32_t v)
{
	uint32_t r = 0;
	for(int b = 0; b < 32; ++b)
		r |= ((v >> b) & 1u) << (31 - b);
	return r;
}

} // namespace


TEST_F(SobolSequenceTest, FirstPoints)
{
	SobolSequence seq(32);
	std::vector<uint32_t> p = nextInt(seq);
	for(uint32_t v : p)
		EXPECT_EQ(v, 0u);
	p = nextInt(seq);
	for(uint32_t v : p)
		EXPECT_EQ(v, 0x80000000u);

	// Dimension 0 is the van der Corput sequence in Gray-code order.
	const uint32_t dim0[] = { 0xC0000000u, 0x40000000u, 0x60000000u };
	for(uint32_t e : dim0)
		EXPECT_EQ(nextInt(seq)[0], e);
	EXPECT_EQ(seq.getIndex(), 5u);

	// As floats, 2^31 is 0.5 * (1 - 2^-24), just below a half.
	SobolSequence fseq(16);
	std::vector<float> f(16);
	fseq.evalPoints(f.data());
	EXPECT_EQ(f[0], 0.0f);
	fseq.evalPoints(f.data());
	for(float v : f)
		EXPECT_EQ(v, 0.49999997f);
}

TEST_F(SobolSequenceTest, FirstTwoDimensionsFillEveryDyadicBox)
{
	// As integers, the first 2^m points of dimensions 0 and 1 put exactly one point in each
	// box of 2^-k by 2^-(m - k), for every split k of m.
	for(int m = 0; m <= 12; ++m)
	{
		SobolSequence seq(16);
		std::vector<std::vector<uint32_t>> pts;
		for(int i = 0; i < (1 << m); ++i)
			pts.push_back(nextInt(seq));
		for(int k = 0; k <= m; ++k)
		{
			std::set<uint64_t> boxes;
			for(const std::vector<uint32_t>& p : pts)
			{
				const uint64_t bx = k == 0 ? 0 : p[0] >> (32 - k);
				const uint64_t by = k == m ? 0 : p[1] >> (32 - (m - k));
				boxes.insert(bx << 32 | by);
			}
			ASSERT_EQ(boxes.size(), (size_t)1 << m) << "m=" << m << " k=" << k;
		}
	}
}

TEST_F(SobolSequenceTest, SetIndexContinuesThePlainSequence)
{
	// Points produced one after the other are the reference for small indices.
	const uint32_t num_dims = 48;
	SobolSequence plain(num_dims);
	std::vector<std::vector<uint32_t>> pts;
	for(int i = 0; i < 70000; ++i)
		pts.push_back(nextInt(plain));

	SobolSequence seq(num_dims);
	for(uint32_t n : { 0u, 1u, 2u, 5u, 6u, 31u, 32u, 33u, 1000u, 65535u, 65536u, 65537u, 69998u })
	{
		nextInt(seq); // leave some earlier state behind
		seq.setIndex(n);
		EXPECT_EQ(seq.getIndex(), n);
		ASSERT_EQ(nextInt(seq), pts[n]) << n;
		ASSERT_EQ(nextInt(seq), pts[n + 1]) << n;

		// The float path continues from the same state.
		seq.setIndex(n);
		std::vector<float> f(num_dims);
		seq.evalPoints(f.data());
		for(uint32_t d = 0; d < num_dims; ++d)
			ASSERT_EQ(f[d], SobolSequence::wordToFloat(pts[n][d])) << n << " " << d;
	}

	// Far indices, against the table's independent generator (it starts a block from the Gray
	// code of its first index); the last start runs past 2^32 - 1 back to point 0.
	SobolTable table;
	std::vector<uint32_t> block((size_t)SobolTable::BLOCK_POINTS * SobolTable::POINT_DIMS);
	SobolSequence wide(SobolTable::POINT_DIMS);
	for(uint32_t start : { 123456789u, 0xAAAAAAAAu, 0xFFFFFFFFu - 5000u })
	{
		table.evalPoints(start, block.data());
		wide.setIndex(start);
		for(int k = 0; k < SobolTable::BLOCK_POINTS; ++k)
		{
			const std::vector<uint32_t> p = nextInt(wide);
			for(int d = 0; d < SobolTable::POINT_DIMS; ++d)
				ASSERT_EQ(p[d], block[(size_t)k * SobolTable::POINT_DIMS + d]) << start << " " << k << " " << d;
			// Dimension 0 is the bit-reversed Gray code of the index.
			const uint32_t i = start + (uint32_t)k;
			ASSERT_EQ(p[0], reverseBits(i ^ (i >> 1)));
		}
	}
}

TEST_F(SobolSequenceTest, FloatsStayBelowOne)
{
	// 16 and 32 dimensions take only the vector path; 21 also a scalar tail.
	for(uint32_t num_dims : { 16u, 21u, 32u })
	{
		SobolSequence ints(num_dims), floats(num_dims);
		for(uint32_t start : { 0u, 0xAAAAAAA0u, 0xFFFFF000u })
		{
			ints.setIndex(start);
			floats.setIndex(start);
			std::vector<float> f(num_dims);
			for(int i = 0; i < 4096; ++i)
			{
				const std::vector<uint32_t> w = nextInt(ints);
				floats.evalPoints(f.data());
				for(uint32_t d = 0; d < num_dims; ++d)
				{
					ASSERT_GE(f[d], 0.0f);
					ASSERT_LT(f[d], 1.0f);
					// Within the float rounding of w / 2^32.
					ASSERT_NEAR(f[d], w[d] / 4294967296.0, 1.2e-7) << w[d];
					ASSERT_EQ(f[d], SobolSequence::wordToFloat(w[d]));
				}
			}
		}
	}

	// Point 0xAAAAAAAA has the Gray code 0xFFFFFFFF: dimension 0 is the word 2^32 - 1.
	SobolSequence seq(16);
	seq.setIndex(0xAAAAAAAAu);
	std::vector<float> f(16);
	seq.evalPoints(f.data());
	EXPECT_EQ(f[0], 0.99999994f);
	EXPECT_EQ(SobolSequence::wordToFloat(0xFFFFFFFFu), 0.99999994f);
	EXPECT_EQ(SobolSequence::wordToFloat(0x7FFFFFFFu), 0.49999997f);
	EXPECT_EQ(SobolSequence::wordToFloat(1u), 2.3283063e-10f);
}

// The vector path of shifted points is bit for bit the scalar word + shift conversion, from
// point 0 on and across the wrap of word + shift past 2^32.
TEST_F(SobolSequenceTest, ShiftedPointsMatchScalarConversion)
{
	for(uint32_t num_dims : { 3u, 21u, 32u })
	{
		std::vector<uint32_t> shifts(num_dims);
		uint32_t h = 0x9E3779B9u;
		for(uint32_t d = 0; d < num_dims; ++d)
			shifts[d] = d == 0 ? 0xFFFFFFFFu : d == 1 ? 0u : (h = h * 1664525u + 1013904223u);
		SobolSequence ints(num_dims), floats(num_dims);
		for(uint32_t start : { 0u, 0xFFFFF000u })
		{
			ints.setIndex(start);
			floats.setIndex(start);
			std::vector<float> f(num_dims);
			for(int i = 0; i < 4096; ++i)
			{
				const std::vector<uint32_t> w = nextInt(ints);
				floats.evalPointsShifted(shifts.data(), f.data());
				for(uint32_t d = 0; d < num_dims; ++d)
					ASSERT_EQ(f[d], SobolSequence::wordToFloat(w[d] + shifts[d])) << num_dims << " " << start << " " << i << " " << d;
			}
		}
	}
}

TEST_F(SobolSequenceTest, GetPointAndReset)
{
	SobolSequence a(32), b(32);
	CoreSampleGenerator& gen = a;
	AlignedVector<float> point;
	std::vector<float> expected(32);
	for(int i = 0; i < 10; ++i)
	{
		gen.getPoint(point);
		b.evalPoints(expected.data());
		ASSERT_EQ(point.size(), 32u);
		for(int d = 0; d < 32; ++d)
			ASSERT_EQ(point[d], expected[d]);
	}

	gen.reset();
	EXPECT_EQ(a.getIndex(), 0u);
	gen.getPoint(point);
	gen.getPoint(point);
	for(int d = 0; d < 32; ++d)
		EXPECT_EQ(point[d], 0.49999997f);
}

TEST_F(SobolSequenceTest, DimensionLimit)
{
	EXPECT_NO_THROW(SobolSequence(SobolSequence::MAX_NUM_DIMS));
	EXPECT_THROW(SobolSequence(SobolSequence::MAX_NUM_DIMS + 1), Veltra::Exception);
}
