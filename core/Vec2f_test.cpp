#include "core/Vec2f.h"

#include <gtest/gtest.h>

TEST(Vec2f, Text)
{
	EXPECT_EQ(Vec2f(1.5f, 0).toString(), "(1.5,0)");
	EXPECT_EQ(Vec2f(-0.1f, 1e21f).toString(), "(-0.1,1e21)");
}
