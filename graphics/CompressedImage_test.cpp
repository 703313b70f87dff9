/*
 * Checks that a map with loaded levels still returns zeros and null references, and that only its
 * byte size depends on the level data.
 */
#include "graphics/CompressedImage.h"

#include "graphics/Image.h"

#include <gtest/gtest.h>

TEST(CompressedImage, AnswersEveryLookupWithZero)
{
	CompressedImage image(16, 8, 3);
	image.mipmap_levels = { std::vector<uint8_t>(128, 1), std::vector<uint8_t>(32, 2) };
	EXPECT_EQ(image.pixelColour(3, 3), Colour3f(0.f));
	EXPECT_EQ(image.sampleColourTiled(0.3f, 0.7f), Colour3f(0.f));
	EXPECT_EQ(image.sampleChannelTiled(0.3f, 0.7f, 1), 0.0f);
	// Non-zero starting values show that the call really writes both gradients.
	float dds = 5, ddt = 5;
	EXPECT_EQ(image.sampleWithGradient(0.3f, 0.7f, dds, ddt), 0.0f);
	EXPECT_EQ(dds, 0.0f);
	EXPECT_EQ(ddt, 0.0f);
	EXPECT_EQ(image.byteSize(), 160u);
	EXPECT_FALSE(image.isDXTCompressed());
	EXPECT_FALSE(image.valuesInUnitInterval());
	EXPECT_TRUE(image.isAlphaAllOne());
	EXPECT_TRUE(image.toImage().isNull());
	// Left unset and never read, because resizedToFloat returns null without writing it.
	bool is_linear;
	EXPECT_TRUE(image.resizedToFloat(4, is_linear).isNull());
}
