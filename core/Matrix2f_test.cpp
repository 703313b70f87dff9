/*
 * Checks the exact text, covering a fraction, a negative number and infinity.
 */
#include "core/Matrix2f.h"

#include <gtest/gtest.h>

#include <limits>

TEST(Matrix2f, Text)
{
	EXPECT_EQ(Matrix2f::identity().toString(), "|1,0|\n|0,1|");
	EXPECT_EQ(Matrix2f(0.25f, -3, std::numeric_limits<float>::infinity(), 7).toString(), "|0.25,-3|\n|Inf,7|");
}
