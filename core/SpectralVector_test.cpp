#include "core/SpectralVector.h"

#include "core/PCG32.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

// Every operation of the SIMD spectral vector agrees with the same operation done lane by lane
// on plain floats: bit for bit, NaN for NaN (any payload), over random bit patterns of every
// exponent (denormals, infinities and NaNs included) and a table of edge values.

namespace
{

typedef std::numeric_limits<float> FL;

uint32_t bitsOf(float x)
{
	uint32_t b;
	std::memcpy(&b, &x, 4);
	return b;
}

float fromBits(uint32_t b)
{
	float x;
	std::memcpy(&x, &b, 4);
	return x;
}

// Same float: both NaN, else the same bits (so +0 and -0 differ).
bool same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || bitsOf(a) == bitsOf(b); }

const float EDGES[] = { 0.f, -0.f, 1.f, -1.f, 0.5f, 3.f, FL::min(), -FL::min(), FL::denorm_min(), -FL::denorm_min(), 1e-39f, -2.5e-40f,
	FL::max(), -FL::max(), 1e38f, FL::infinity(), -FL::infinity(), FL::quiet_NaN(), -FL::quiet_NaN(), fromBits(0x7fa00001u) /* signalling */ };
const size_t NUM_EDGES = sizeof(EDGES) / sizeof(EDGES[0]);

// Eight lanes: random bit patterns (every exponent equally likely), random edge values, or
// ordinary values in [-4, 4).
struct Lanes
{
	float x[8];
};

Lanes randomLanes(PCG32& g, int kind)
{
	Lanes l;
	for(int i = 0; i < 8; ++i)
	{
		if(kind == 0)
			l.x[i] = fromBits(g.nextUInt());
		else if(kind == 1)
			l.x[i] = EDGES[g.nextUInt() % NUM_EDGES];
		else
			l.x[i] = 8 * g.unitRandom() - 4;
	}
	return l;
}

SpectralVector toVector(const Lanes& l) { return SpectralVector(l.x[0], l.x[1], l.x[2], l.x[3], l.x[4], l.x[5], l.x[6], l.x[7]); }

::testing::AssertionResult lanesAre(const SpectralVector& v, const float* expected)
{
	float got[8];
	v.store(got);
	for(int i = 0; i < 8; ++i)
		if(!same(got[i], expected[i]) || !same(v[i], expected[i]))
		{
			char text[96];
			std::snprintf(text, sizeof(text), "lane %d: %g (0x%08x), expected %g (0x%08x)", i, got[i], bitsOf(got[i]), expected[i],
				bitsOf(expected[i]));
			return ::testing::AssertionFailure() << text;
		}
	return ::testing::AssertionSuccess();
}

} // namespace


TEST(SpectralVectorTest, LaneOperationsMatchScalarReference)
{
	PCG32 g(20261217, 3);
	for(int trial = 0; trial < 30000; ++trial)
	{
		const int kind_a = trial % 3, kind_b = (trial / 3) % 3;
		const Lanes a = randomLanes(g, kind_a), b = randomLanes(g, kind_b);
		const float s = (trial % 5 == 0) ? EDGES[g.nextUInt() % NUM_EDGES] : (kind_b == 0 ? fromBits(g.nextUInt()) : 8 * g.unitRandom() - 4);
		const SpectralVector va = toVector(a), vb = toVector(b);

		float add[8], sub[8], mul[8], div[8], muls[8], divs[8], neg[8];
		bool equal = true;
		for(int i = 0; i < 8; ++i)
		{
			add[i] = a.x[i] + b.x[i];
			sub[i] = a.x[i] - b.x[i];
			mul[i] = a.x[i] * b.x[i];
			div[i] = a.x[i] / b.x[i];
			muls[i] = a.x[i] * s;
			divs[i] = a.x[i] * (1.0f / s); // division by a scalar multiplies by its reciprocal
			neg[i] = -a.x[i];
			equal = equal && a.x[i] == b.x[i];
		}

		ASSERT_TRUE(lanesAre(va, a.x)) << trial;
		ASSERT_TRUE(lanesAre(va + vb, add)) << "+ trial " << trial;
		ASSERT_TRUE(lanesAre(va - vb, sub)) << "- trial " << trial;
		ASSERT_TRUE(lanesAre(va * vb, mul)) << "* trial " << trial;
		ASSERT_TRUE(lanesAre(va / vb, div)) << "/ trial " << trial;
		ASSERT_TRUE(lanesAre(va * s, muls)) << "* s trial " << trial;
		ASSERT_TRUE(lanesAre(s * va, muls)) << "s * trial " << trial;
		ASSERT_TRUE(lanesAre(va / s, divs)) << "/ s trial " << trial;
		ASSERT_TRUE(lanesAre(-va, neg)) << "negation trial " << trial;

		SpectralVector c = va;
		ASSERT_TRUE(lanesAre(c += vb, add)) << "+= trial " << trial;
		c = va;
		ASSERT_TRUE(lanesAre(c -= vb, sub)) << "-= trial " << trial;
		c = va;
		ASSERT_TRUE(lanesAre(c *= vb, mul)) << "*= trial " << trial;
		c = va;
		c *= s;
		ASSERT_TRUE(lanesAre(c, muls)) << "*= s trial " << trial;

		ASSERT_EQ(va == vb, equal) << trial;
		ASSERT_EQ(va != vb, !equal) << trial;
		ASSERT_EQ(va == va, !std::isnan(a.x[0]) && !std::isnan(a.x[1]) && !std::isnan(a.x[2]) && !std::isnan(a.x[3]) && !std::isnan(a.x[4]) &&
			!std::isnan(a.x[5]) && !std::isnan(a.x[6]) && !std::isnan(a.x[7])) << trial;

		// The sum adds lane i to lane i + 4, then the pairs, then the halves.
		const float ref_sum = ((a.x[0] + a.x[4]) + (a.x[1] + a.x[5])) + ((a.x[2] + a.x[6]) + (a.x[3] + a.x[7]));
		ASSERT_TRUE(same(va.sum(), ref_sum)) << trial << ": " << va.sum() << " vs " << ref_sum;

		// The largest lane (meaningful without NaN lanes; +0 and -0 count as equal).
		bool any_nan = false;
		float ref_max = -FL::infinity();
		for(int i = 0; i < 8; ++i)
		{
			any_nan = any_nan || std::isnan(a.x[i]);
			ref_max = a.x[i] > ref_max ? a.x[i] : ref_max;
		}
		if(!any_nan)
		{
			ASSERT_EQ(va.maxVal(), ref_max) << trial;
		}
	}
}


// Constructors, loads, stores and lane access move bits unchanged, NaN payloads included; a
// lane written through [] changes only that lane.
TEST(SpectralVectorTest, LoadsStoresAndLanesKeepBits)
{
	PCG32 g(77, 1);
	for(int trial = 0; trial < 2000; ++trial)
	{
		uint32_t bits[8];
		float src[8];
		for(int i = 0; i < 8; ++i)
		{
			bits[i] = (trial % 2) ? g.nextUInt() : bitsOf(EDGES[g.nextUInt() % NUM_EDGES]);
			src[i] = fromBits(bits[i]);
		}
		SpectralVector v = SpectralVector::load(src);
		float out[9];
		out[8] = 42.f;
		v.store(out);
		ASSERT_EQ(out[8], 42.f); // eight floats, no more
		for(int i = 0; i < 8; ++i)
			ASSERT_EQ(bitsOf(out[i]), bits[i]) << trial << " lane " << i;

		const float x = src[trial % 8];
		const SpectralVector splat(x);
		for(int i = 0; i < 8; ++i)
			ASSERT_EQ(bitsOf(splat[i]), bitsOf(x)) << trial;

		const int lane = (int)(g.nextUInt() % 8);
		const float y = fromBits(g.nextUInt());
		v[lane] = y;
		for(int i = 0; i < 8; ++i)
			ASSERT_EQ(bitsOf(v[i]), i == lane ? bitsOf(y) : bits[i]) << trial << " lane " << i;
	}
}
