/*
 * Compares the two reads of LookupTable2D, evaluate and evaluateSpectrum, with values worked out
 * by hand and with each other. Small grids come from the grid helper, and spectrum moves plain
 * arrays in and out of SpectralVector so that single lanes can be checked. The reads differ below
 * the start of a range, where evaluate clamps and evaluateSpectrum extrapolates, and the tests fix
 * both behaviours.
 */
#include "core/LookupTable2D.h"

#include "core/SpectralVector.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>

namespace
{

// Values are listed row by row with x running fastest, so { 1, 3 } is two rows for a 1 x 2 grid
// and two columns for a 2 x 1 grid. Exactly w * h values must be given, as the count is not
// checked.
Array2D<float> grid(size_t w, size_t h, std::initializer_list<float> values)
{
	Array2D<float> g(w, h);
	size_t i = 0;
	for(float v : values)
		g.getData()[i++] = v;
	return g;
}

// Values 0, 1 in row 0 and 2, 3 in row 1, x from 0 to 1, y from 0 to 1: v = x + 2y inside.
LookupTable2D squareTable()
{
	return LookupTable2D(grid(2, 2, { 0, 1, 2, 3 }), 0.f, 1.f, 1.f);
}

std::array<float, 8> spectrum(const LookupTable2D& t, std::array<float, 8> xs, float y)
{
	SpectralVector out;
	t.evaluateSpectrum(SpectralVector::load(xs.data()), y, out);
	std::array<float, 8> result;
	out.store(result.data());
	return result;
}

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();

} // namespace


TEST(LookupTable2D, EvaluateInterpolatesAndClampsBothAxes)
{
	const LookupTable2D t = squareTable();
	struct Case { float x, y, expected; };
	// In the middle all four samples weigh a quarter: (0 + 1 + 2 + 3) / 4 = 1.5. In the last case
	// only y is clamped, so row 1 is read halfway: (2 + 3) / 2 = 2.5.
	const Case cases[] = {
		{ 0.5f, 0.5f, 1.5f },
		{ 0.25f, 0.f, 0.25f },
		{ 0.f, 0.75f, 1.5f },
		{ 1.f, 1.f, 3.f },
		{ 5.f, 5.f, 3.f },     // beyond the end: the last sample
		{ -1.f, -1.f, 0.f },   // below 0: read as 0
		{ NaN, NaN, 0.f },     // NaN: read as 0
		{ Inf, 0.5f, 2.f },    // infinite: clamped to the last column
		{ 0.5f, 1e30f, 2.5f },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "x=" << c.x << " y=" << c.y);
		EXPECT_NEAR(t.evaluate(c.x, c.y), c.expected, 1e-6f);
	}
}

TEST(LookupTable2D, SpectrumContinuesBelowTheStartButClampsBeyondTheEnd)
{
	const LookupTable2D t = squareTable();
	const std::array<float, 8> xs = { -0.5f, 0.f, 0.25f, 0.5f, 1.f, 2.f, 100.f, 0.75f };
	const std::array<float, 8> at_y0 = spectrum(t, xs, 0.f);
	// For x = -0.5 the cell is clamped to 0 but the fraction stays -0.5, giving 1.5 * 0 - 0.5 * 1
	// = -0.5.
	const float expected_y0[8] = { -0.5f, 0.f, 0.25f, 0.5f, 1.f, 1.f, 1.f, 0.75f };
	for(int k = 0; k < 8; ++k)
		EXPECT_NEAR(at_y0[k], expected_y0[k], 1e-6f) << "x=" << xs[k];

	// y is not clamped either: below 0 the rows are extrapolated, beyond the end clamped.
	const std::array<float, 8> below = spectrum(t, { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f }, -0.5f);
	const std::array<float, 8> above = spectrum(t, { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f }, 3.f);
	// Row 1 is read with fraction 0, so the results are exact. 3e9 does not fit an int, so the
	// cell must be clamped before the conversion.
	const std::array<float, 8> far = spectrum(t, { 1e30f, Inf, 3e9f, 1.f, 0.f, 0.f, 0.f, 0.f }, Inf);
	EXPECT_EQ(far[0], 3.f);
	EXPECT_EQ(far[1], 3.f);
	EXPECT_EQ(far[2], 3.f);
	EXPECT_EQ(far[3], 3.f);
	EXPECT_EQ(far[4], 2.f);
	for(int k = 0; k < 8; ++k)
	{
		// The rows give 0.5 and 2.5 at x = 0.5, and the row fraction is -0.5: 1.5 * 0.5 - 0.5 *
		// 2.5 = -0.5.
		EXPECT_NEAR(below[k], -0.5f, 1e-6f);
		EXPECT_NEAR(above[k], 2.5f, 1e-6f);
	}

	// The plain read clamps the same inputs instead.
	EXPECT_NEAR(t.evaluate(-0.5f, 0.f), 0.f, 1e-6f);
	EXPECT_NEAR(t.evaluate(0.5f, -0.5f), 0.5f, 1e-6f);
}

TEST(LookupTable2D, BothReadsAgreeInsideTheRanges)
{
	// 5 x 4 grid over wavelength 400..800 and angle 0..pi/2, as the materials use it.
	Array2D<float> g(5, 4);
	for(size_t r = 0; r < 4; ++r)
		for(size_t c = 0; c < 5; ++c)
			g.elem(c, r) = std::sin((float)(c * 3 + r * 7)) + 2.f;
	const LookupTable2D t(g, 400.f, 800.f, 1.5707964f);

	for(float y : { 0.f, 0.1f, 0.5236f, 1.2f, 1.5707f })
	{
		const std::array<float, 8> xs = { 400.f, 412.5f, 450.f, 555.5f, 600.f, 699.f, 777.f, 799.9f };
		const std::array<float, 8> s = spectrum(t, xs, y);
		// The two reads compute the fraction by different steps and round differently, so the
		// tolerance is wider than elsewhere.
		for(int k = 0; k < 8; ++k)
			EXPECT_NEAR(s[k], t.evaluate(xs[k], y), 2e-5f) << "x=" << xs[k] << " y=" << y;
	}

	// Grid points are reproduced exactly enough.
	EXPECT_NEAR(t.evaluate(500.f, 0.f), g.elem(1, 0), 1e-5f);
	EXPECT_NEAR(t.evaluate(800.f, 1.5707964f), g.elem(4, 3), 1e-5f);
}

TEST(LookupTable2D, KeepsItsOwnCopyOfTheGrid)
{
	Array2D<float> g = grid(2, 2, { 0, 1, 2, 3 });
	const LookupTable2D t(g, 0.f, 1.f, 1.f);
	// A table that only referred to the caller's grid would now read 100.
	g.setAllElems(100.f);
	EXPECT_NEAR(t.evaluate(0.5f, 0.5f), 1.5f, 1e-6f);
}

TEST(LookupTable2D, SingleColumnOrRowUsesThatColumnOrRow)
{
	// Width 1: the x scale is 0, every read uses column 0; no NaN from the spectral read.
	const LookupTable2D column(grid(1, 2, { 1, 3 }), 0.f, 1.f, 1.f);
	for(float x : { 0.f, 0.5f, 7.f, -2.f })
	{
		EXPECT_NEAR(column.evaluate(x, 0.5f), 2.f, 1e-6f) << x;
		const std::array<float, 8> s = spectrum(column, { x, x, x, x, x, x, x, x }, 0.5f);
		EXPECT_NEAR(s[0], 2.f, 1e-6f) << x;
	}

	// With one row the y scale is 0 and y has no effect, while x still interpolates: 0.25 gives
	// 0.75 * 1 + 0.25 * 3 = 1.5.
	const LookupTable2D row(grid(2, 1, { 1, 3 }), 0.f, 1.f, 1.f);
	EXPECT_NEAR(row.evaluate(0.5f, 0.7f), 2.f, 1e-6f);
	const std::array<float, 8> s = spectrum(row, { 0.5f, 0.f, 1.f, 0.25f, 0.5f, 0.5f, 0.5f, 0.5f }, 0.7f);
	EXPECT_NEAR(s[0], 2.f, 1e-6f);
	EXPECT_NEAR(s[1], 1.f, 1e-6f);
	EXPECT_NEAR(s[2], 3.f, 1e-6f);
	EXPECT_NEAR(s[3], 1.5f, 1e-6f);
}

TEST(LookupTable2D, CopiesAndEmptyTablesAreSafeToRead)
{
	std::unique_ptr<LookupTable2D> original(new LookupTable2D(squareTable()));
	const LookupTable2D copy = *original;
	// Destroying the source first shows that the copy has samples of its own.
	original.reset();
	EXPECT_NEAR(copy.evaluate(0.5f, 0.5f), 1.5f, 1e-6f);
	EXPECT_NEAR(spectrum(copy, { 0.5f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f }, 0.5f)[0], 1.5f, 1e-6f);

	// The scales are 0 / 0, which is NaN. The cell then falls to 0, which is also the last one, so
	// the fraction is set to 0 and no NaN reaches the result.
	const LookupTable2D empty;
	for(float x : { 0.f, 0.5f, -1.f, 1e9f, NaN })
	{
		EXPECT_EQ(empty.evaluate(x, x), 0.f) << x;
		EXPECT_EQ(spectrum(empty, { x, x, x, x, x, x, x, x }, 0.3f)[0], 0.f) << x;
	}
}
