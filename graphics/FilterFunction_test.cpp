/*
 * Checks the cubic against known values, then the tables built from it. The table tests state
 * sizes worked out by hand from radius and factor, and compare them with makeFilterTable and
 * kernelHalfWidth. The weights are tested for their sum, their symmetry and their ratio to the
 * centre weight.
 */
#include "graphics/FilterFunction.h"

#include "core/Reference.h"
#include <gtest/gtest.h>
#include <cmath>
#include <numeric>

TEST(MitchellNetravali, PublishedValues)
{
	const MitchellNetravali mn(1.0 / 3, 1.0 / 3);
	EXPECT_NEAR(mn.eval(0.0), 8.0 / 9, 1e-12);
	// x = 0.5 takes the outer piece and a hair less takes the inner one, so the pair would show a
	// step at the join.
	EXPECT_NEAR(mn.eval(0.5), 1.0 / 18, 1e-12); // y = 1, both pieces agree there
	EXPECT_NEAR(mn.eval(0.5 - 1e-9), 1.0 / 18, 1e-6);
	// From y = 2 on, eval returns a literal 0, which allows an exact comparison.
	EXPECT_EQ(mn.eval(1.0), 0.0);
	EXPECT_EQ(mn.eval(7.0), 0.0);
	EXPECT_NEAR(mn.eval(1.0 - 1e-9), 0.0, 1e-6); // continuous at the support's edge

	// B = 0, C = 0.5 is Catmull-Rom: 1 at the centre, 0 at the first neighbour.
	const MitchellNetravali cr(0.0, 0.5);
	EXPECT_NEAR(cr.eval(0.0), 1.0, 1e-12);
	EXPECT_NEAR(cr.eval(0.5), 0.0, 1e-12);
	// y = 1.5 gives ((-0.5 * 1.5 + 2.5) * 1.5 - 4) * 1.5 + 2 = -0.0625.
	EXPECT_LT(cr.eval(0.75), 0.0); // negative lobe
}

TEST(FilterFunction, DescriptionsAndRadii)
{
	MitchellNetravaliFilterFunction mn(0.6, 0.2, 2.0);
	EXPECT_EQ(mn.description(), "mn_cubic, blur=0.600, ring=0.200, support=4.000px");
	EXPECT_EQ(mn.supportRadius(), 2.0);

	SharpFilterFunction sharp;
	EXPECT_EQ(sharp.description(), "sharp");
	EXPECT_EQ(sharp.supportRadius(), 2.5);
	EXPECT_DOUBLE_EQ(sharp.eval(0.2), MitchellNetravali(0.2, 0.4).eval(0.2));
}

TEST(FilterFunction, TablesHaveTheStatedSizesAndSumToOne)
{
	// table_size is (e - 1)^2 and side is 2k + 1, so the kernel fills the table only for even e.
	// Radius 1.5 with factor 3 gives e = 9 and k = 3: 49 weights in 64 entries.
	struct Case { Reference<FilterFunction> filter; unsigned factor; size_t table_size; int side; };
	const Case cases[] = {
		{ new MitchellNetravaliFilterFunction(1.0, 0.0, 1.6), 2, 49, 7 },  // ceil(3.2) = 4, e = 8
		{ new SharpFilterFunction(),                          2, 81, 9 },  // ceil(5) = 5, e = 10
		{ new SharpFilterFunction(),                          1, 16, 3 },  // e = 5 (odd): side e - 2
		{ new MitchellNetravaliFilterFunction(0.3, 0.35, 1.5), 3, 64, 7 }, // e = 9 (odd)
		{ new MitchellNetravaliFilterFunction(0.3, 0.35, 2.0), 4, 225, 15 },
	};
	for(const Case& c : cases)
	{
		std::vector<float> table;
		c.filter->makeFilterTable(c.factor, table);
		ASSERT_EQ(table.size(), c.table_size) << c.filter->description();
		const int k = FilterFunction::kernelHalfWidth(c.filter->supportRadius(), c.factor);
		ASSERT_EQ(2 * k + 1, c.side);

		double sum = 0;
		for(int i = 0; i < c.side * c.side; ++i)
			sum += table[i];
		EXPECT_NEAR(sum, 1.0, 1e-5) << c.filter->description();

		// Largest at the centre, radially symmetric.
		const float centre = table[k * c.side + k];
		EXPECT_EQ(*std::max_element(table.begin(), table.begin() + c.side * c.side), centre);
		for(int i = 0; i < c.side; ++i)
			for(int j = 0; j < c.side; ++j)
			{
				// Transposing and flipping the rows together generate every symmetry of the
				// square, so left-right needs no check of its own.
				EXPECT_FLOAT_EQ(table[i * c.side + j], table[j * c.side + i]);
				EXPECT_FLOAT_EQ(table[i * c.side + j], table[(c.side - 1 - i) * c.side + j]);
			}
		// Entries behind the kernel of a new table are 0.
		for(size_t i = (size_t)c.side * c.side; i < table.size(); ++i)
			EXPECT_EQ(table[i], 0.0f);
	}
}

TEST(FilterFunction, SingleEntryKernel)
{
	MitchellNetravaliFilterFunction f(0.3, 0.3, 0.5);
	std::vector<float> table(10, 7.0f);
	f.makeFilterTable(3, table);
	// e = 3 * ceil(1) = 3, so k = 0 and (3 - 1)^2 = 4 of the 10 entries remain.
	ASSERT_EQ(table.size(), 4u);
	EXPECT_EQ(table[0], 1.0f);
	EXPECT_EQ(table[1], 7.0f) << "entries behind the kernel keep their former values";
}

TEST(FilterFunction, KernelWeightsMatchTheFilterAtTheirDistance)
{
	// Factor 2 and radius 1.6: a subpixel offset of n lies at n / (1.6 * 2) of the radius.
	MitchellNetravaliFilterFunction f(1.0 / 3, 1.0 / 3, 1.6);
	std::vector<float> table;
	f.makeFilterTable(2, table);
	const int k = 3, side = 7;
	const double h = 1.0 / 3.2;
	for(int i = -k; i <= k; ++i)
		for(int j = -k; j <= k; ++j)
		{
			// Dividing by the centre weight cancels the normalisation. The corner offset (3, 3)
			// lies at 4.24 / 3.2 = 1.33, past the support, so both sides are 0 there.
			const double ratio = f.eval(std::sqrt(double(i * i + j * j)) * h) / f.eval(0);
			EXPECT_NEAR(table[(i + k) * side + (j + k)] / table[k * side + k], ratio, 1e-5);
		}
}
