#include "core/ChiSquareTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(ChiSquareTestUtils, SurvivalAtTabulatedQuantiles)
{
	// Upper quantiles of the chi-square distribution from the standard tables.
	struct Case { double chi2; int dof; double p; };
	const Case cases[] = {
		{ 3.841459, 1, 0.05 }, { 6.634897, 1, 0.01 }, { 5.991465, 2, 0.05 }, { 18.307038, 10, 0.05 },
		{ 9.341818, 10, 0.5 }, { 124.342113, 100, 0.05 }, { 82.358136, 100, 0.9 }, { 310.457388, 255, 0.01 },
	};
	for(const Case& c : cases)
		EXPECT_NEAR(TestUtils::chiSquareSurvival(c.chi2, c.dof), c.p, 1e-5 * (1 + c.p)) << c.chi2 << " " << c.dof;
	// Two degrees of freedom: exp(-chi2 / 2).
	for(double chi2 : { 0.1, 1.0, 4.0, 30.0 })
		EXPECT_NEAR(TestUtils::chiSquareSurvival(chi2, 2), std::exp(-chi2 / 2), 1e-12);
}

TEST(ChiSquareTestUtils, PValueOfCounts)
{
	// A perfect fit, a count where nothing is expected, and pooling of sparse cells.
	EXPECT_NEAR(TestUtils::chiSquarePValue({ 100, 200, 300 }, { 100, 200, 300 }), 1.0, 1e-12);
	EXPECT_EQ(TestUtils::chiSquarePValue({ 100, 1 }, { 101, 0 }), 0.0);
	EXPECT_LT(TestUtils::chiSquarePValue({ 150, 50 }, { 100, 100 }), 1e-6);
	// Sparse cells pool until the pool expects enough: here 2 + 2 + 3 together fit exactly.
	EXPECT_NEAR(TestUtils::chiSquarePValue({ 100, 100, 7, 0, 0 }, { 100, 100, 2, 2, 3 }), 1.0, 1e-12);
	EXPECT_LT(TestUtils::chiSquarePValue({ 100, 100, 30, 0, 0 }, { 100, 100, 2, 2, 3 }), 1e-6);
}
