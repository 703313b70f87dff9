/*
 * Checks that Vec3f's text drops needless zeros and decimal points.
 */
#include "core/Vec3f.h"

#include <gtest/gtest.h>

TEST(Vec3f, ToStringUsesShortestFloatTexts)
{
	EXPECT_EQ(Vec3f(1.0f, 0.5f, -2.0f).toString(), "(1,0.5,-2)");
	EXPECT_EQ(Vec3f(0.1f, 0.0f, 1e-7f).toString(), "(0.1,0,1e-7)");
}
