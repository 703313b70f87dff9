#include "core/Vec4f.h"

#include <gtest/gtest.h>

TEST(Vec4f, TextHasScientificXYZAndShortestW)
{
	EXPECT_EQ(Vec4f(1, -2.5f, 0, 1).toString(), "(1.0000000E+00, -2.5000000E+00, 0.0000000E+00, 1)");
	// x, y, z are widened to double first, so the float's own value shows.
	EXPECT_EQ(Vec4f(0.1f, 123456.f, 1e-5f, 0.5f).toString(), "(1.0000000E-01, 1.2345600E+05, 9.9999997E-06, 0.5)");
}
