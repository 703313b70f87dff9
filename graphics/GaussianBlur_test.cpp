/*
 * Checks gaussianBlurImageMapFloat by properties a Gaussian blur must have and against
 * referenceBlur, a slow direct convolution. Each test runs once for each TaskManager argument
 * listed at the end, with the same expected results, so the way the work is split must not show in
 * the output.
 */
#include "graphics/GaussianBlur.h"
#include "graphics/ImageMap.h"

#include "core/TaskManager.h"
#include <gtest/gtest.h>
#include <cmath>
#include <vector>

namespace
{
// Direct 2-D wrapped convolution with a normalised Gaussian of the given radius.
std::vector<double> referenceBlur(const ImageMapFloat& src, double sigma, int a)
{
	// Signed sizes keep the wrap arithmetic below signed: x + dx can be negative, and with W = 24
	// a position of -3 gives (-3 % 24 + 24) % 24 = 21.
	const int W = (int)src.width, H = (int)src.height;
	std::vector<double> w(2 * a + 1);
	double sum = 0;
	for(int j = -a; j <= a; ++j)
		sum += w[j + a] = std::exp(-0.5 * j * j / (sigma * sigma));
	// Dividing by the sum makes the cut-off kernel add up to 1, so the missing tails do not darken
	// the result.
	for(double& x : w)
		x /= sum;
	std::vector<double> out(W * H, 0.0);
	for(int y = 0; y < H; ++y)
		for(int x = 0; x < W; ++x)
			for(int dy = -a; dy <= a; ++dy)
				for(int dx = -a; dx <= a; ++dx)
					out[x + y * W] += w[dx + a] * w[dy + a] * src.getPixel(((x + dx) % W + W) % W, ((y + dy) % H + H) % H)[0];
	return out;
}
}

class GaussianBlurTest : public ::testing::TestWithParam<size_t>
{
protected:
	GaussianBlurTest() : task_manager(GetParam()) {}
	Veltra::TaskManager task_manager;
};

TEST_P(GaussianBlurTest, ConstantMapStaysConstant)
{
	// The widths run from well under a texel to far beyond the 13 x 7 map; the weights must sum to
	// 1 at each.
	for(float sigma : { 0.3f, 1.0f, 2.5f, 40.0f, 1e6f, 1e15f })
	{
		ImageMapFloat src(13, 7, 1), dest(13, 7, 1);
		for(size_t i = 0; i < src.numElements(); ++i)
			src.getData()[i] = 0.75f;
		gaussianBlurImageMapFloat(src, dest, sigma, task_manager);
		for(size_t i = 0; i < dest.numElements(); ++i)
			ASSERT_NEAR(dest.getData()[i], 0.75f, 1e-6f) << "sigma " << sigma << " texel " << i;
	}
}

TEST_P(GaussianBlurTest, SingleTexelKeepsItsValue)
{
	// Every wrapped neighbour of a lone texel is the texel itself.
	ImageMapFloat src(1, 1, 1), dest(1, 1, 1);
	src.getData()[0] = 3.0f;
	for(float sigma : { 0.01f, 0.5f, 10.0f })
	{
		gaussianBlurImageMapFloat(src, dest, sigma, task_manager);
		EXPECT_NEAR(dest.getData()[0], 3.0f, 1e-6f) << sigma;
	}
}

TEST_P(GaussianBlurTest, BordersWrapAround)
{
	const int W = 20, H = 5;
	ImageMapFloat src(W, H, 1), dest(W, H, 1);
	for(int y = 0; y < H; ++y)
		for(int x = 0; x < W; ++x)
			src.getPixel(x, y)[0] = (x == 0) ? 1.0f : 0.0f;
	gaussianBlurImageMapFloat(src, dest, 1.5f, task_manager);
	// With the border wrapped, columns 19 and 1 both lie one step from the lit column 0 and get
	// about 0.21. Column 10 is ten steps away on either side, where the weight is near 2e-10.
	for(int y = 0; y < H; ++y)
	{
		EXPECT_GT(dest.getPixel(W - 1, y)[0], 0.1f) << "last column brightened by the first";
		EXPECT_NEAR(dest.getPixel(W - 1, y)[0], dest.getPixel(1, y)[0], 1e-6f);
		EXPECT_NEAR(dest.getPixel(W / 2, y)[0], 0.0f, 1e-6f);
	}
}

TEST_P(GaussianBlurTest, MatchesDirectConvolution)
{
	const int W = 24, H = 17;
	ImageMapFloat src(W, H, 1), dest(W, H, 1);
	for(int y = 0; y < H; ++y)
		for(int x = 0; x < W; ++x)
			src.getPixel(x, y)[0] = std::sin(0.9f * x) + 0.1f * y + ((x * 7 + y * 3) % 5 == 0 ? 2.0f : 0.0f);
	const float sigma = 1.3f;
	gaussianBlurImageMapFloat(src, dest, sigma, task_manager);
	// Radius where the density falls to 1e-5.
	const int a = (int)std::sqrt(-2.0 * sigma * sigma * std::log(sigma * 2.5066282113082444e-5));
	// For sigma 1.3 the radius is sqrt(34.9) = 5.9, cut to 5, so the reference uses 11 x 11
	// weights.
	const std::vector<double> expected = referenceBlur(src, sigma, a);
	for(int i = 0; i < W * H; ++i)
		ASSERT_NEAR(dest.getData()[i], expected[i], 1e-5) << i;
}

TEST_P(GaussianBlurTest, ReadsAndWritesChannelZeroOnly)
{
	// Different channel counts make a mixed-up stride visible: channel 0 steps by 3 in src and by
	// 2 in dest.
	ImageMapFloat src(6, 6, 3), dest(6, 6, 2);
	for(size_t i = 0; i < src.numElements(); ++i)
		src.getData()[i] = (i % 3 == 0) ? 2.0f : 100.0f;
	for(size_t i = 0; i < dest.numElements(); ++i)
		dest.getData()[i] = -1.0f;
	gaussianBlurImageMapFloat(src, dest, 1.0f, task_manager);
	for(size_t p = 0; p < 36; ++p)
	{
		EXPECT_NEAR(dest.getData()[p * 2], 2.0f, 1e-5f);
		EXPECT_EQ(dest.getData()[p * 2 + 1], -1.0f);
	}
}

TEST_P(GaussianBlurTest, NoSpreadCopies)
{
	ImageMapFloat src(3, 2, 1), dest(3, 2, 1);
	for(size_t i = 0; i < 6; ++i)
		src.getData()[i] = (float)i;
	gaussianBlurImageMapFloat(src, dest, 0.0f, task_manager);
	for(size_t i = 0; i < 6; ++i)
		EXPECT_EQ(dest.getData()[i], (float)i);
}

INSTANTIATE_TEST_SUITE_P(ThreadCounts, GaussianBlurTest, ::testing::Values(0, 1, 4, 64));
