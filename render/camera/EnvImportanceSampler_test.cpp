#include "render/camera/EnvImportanceSampler.h"

#include "render/geometry/PathSampler.h"
#include "core/Array2D.h"
#include "core/Exception.h"
#include "core/PCG32.h"
#include "core/TaskManager.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{

const double PI = 3.14159265358979;

// A sampler over a 32 x 16 grid with a smooth non-negative importance, one dark tile column
// and one hot texel.
std::unique_ptr<EnvImportanceSampler> makeSampler()
{
	Array2D<float> grid(32, 16);
	for(size_t y = 0; y < 16; ++y)
		for(size_t x = 0; x < 32; ++x)
			grid.elem(x, y) = (x == 8 || x == 9 || x == 10) ? 0.f : 0.5f + std::sin(0.3f * x) * std::sin(0.2f * y + 0.4f) + (x == 21 && y == 3 ? 50.f : 0.f);
	std::unique_ptr<EnvImportanceSampler> sampler(new EnvImportanceSampler());
	Veltra::TaskManager task_manager(2);
	sampler->build(task_manager, grid);
	return sampler;
}

} // namespace


TEST(EnvImportanceSamplerTest, TilesCoverTheMapInRowMajorOrder)
{
	std::unique_ptr<EnvImportanceSampler> sampler = makeSampler();
	for(int k = 0; k < EnvImportanceSampler::NUM_TILES; ++k)
	{
		const Vec4f& d = sampler->tile_dirs[k];
		float x, y;
		EXPECT_EQ(k, EnvImportanceSampler::tileIndex(std::atan2(d.y, d.x), std::acos(d.z), x, y));
		EXPECT_NEAR(0.5f, x - std::floor(x), 1e-4f);
		EXPECT_NEAR(0.5f, y - std::floor(y), 1e-4f);
	}
	// Tile 4 covers texel columns 8 and 9, whose cells read columns 8 to 10: all dark. Tile 5's
	// second cell reaches the lit column 11.
	EXPECT_EQ(0.f, sampler->tile_weights[4]);
	EXPECT_GT(sampler->tile_weights[5], 0.f);
	EXPECT_EQ(0.f, sampler->tile_distribution.entryProbability(4));

	float x, y;
	EXPECT_EQ(-1, EnvImportanceSampler::tileIndex(0.f, 1.f, x, y)); // u = 1
	// Either side of azimuth 0 (theta = 1: tile row 2): u just below 1 and just above 0.
	EXPECT_EQ(15 + 32, EnvImportanceSampler::tileIndex(1e-3f, 1.f, x, y));
	EXPECT_EQ(0 + 32, EnvImportanceSampler::tileIndex(-1e-3f, 1.f, x, y));
	EXPECT_EQ(-1, EnvImportanceSampler::tileIndex(1.f, std::nanf(""), x, y));
}


TEST(EnvImportanceSamplerTest, GridMustBeWholeTiles)
{
	EnvImportanceSampler sampler;
	Veltra::TaskManager task_manager(0);
	Array2D<float> grid(30, 16);
	EXPECT_EQ("Environment importance grid must be a non-empty multiple of 16 x 8 texels, got 30 x 16.",
		TestUtils::messageOf<Veltra::Exception>([&] { sampler.build(task_manager, grid); }));
}


// pdf with a normal, pdfForNormal from the no-normal pdf, and sample() agree for directions
// drawn with and without the normal; a sample's (u, v) names its direction.
TEST(EnvImportanceSamplerTest, SampleAndPdfsAgree)
{
	std::unique_ptr<EnvImportanceSampler> sampler = makeSampler();
	const Vec4f normal(0.6f, 0.f, -0.8f, 0);
	PCG32 rng(3);
	const float none = 0;
	for(int i = 0; i < 5000; ++i)
	{
		const bool use_normal = i % 2 == 1;
		const bool two_sided = i % 4 == 3;
		PathSampler path_sampler(&none, 0, &rng);
		Vec4f d;
		Vec2f uv;
		float pdf, pdf_no_normal;
		ASSERT_TRUE(sampler->sample(path_sampler, use_normal ? &normal : nullptr, two_sided, d, uv, pdf, pdf_no_normal));
		EXPECT_GT(pdf, 0.f);

		const float phi = (1 - uv.x) * 2 * (float)PI, theta = uv.y * (float)PI;
		EXPECT_NEAR(std::cos(phi) * std::sin(theta), d.x, 1e-5f);
		EXPECT_NEAR(std::cos(theta), d.z, 1e-5f);

		// The stored angles of the map emitter: -2 pi u and pi v.
		const float stored_phi = -2 * (float)PI * uv.x;
		float p_nn;
		const float p = sampler->pdf(stored_phi, theta, use_normal ? &normal : nullptr, two_sided, p_nn);
		EXPECT_NEAR(pdf, p, 1e-4f * pdf);
		EXPECT_NEAR(pdf_no_normal, p_nn, 1e-4f * pdf_no_normal);

		float unused;
		const float with_normal = sampler->pdf(stored_phi, theta, &normal, two_sided, unused);
		EXPECT_NEAR(with_normal, sampler->pdfForNormal(stored_phi, theta, normal, two_sided, pdf_no_normal), 1e-4f * with_normal);
	}
}
