// The material's viewport picture: the albedo shader or flat colour, and the blend channel as
// alpha with the step rule.

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/ShaderRender.h"
#include "exporters/cveltra/source/testsupport/ShaderHostFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{

// A gradient over the texture coordinates: (u, v, 1 - u).
class GradientPlugin : public fakehost::ShaderPlugin
{
public:
	bool initRender(fakehost::Shader&, const fakehost::Document&) override { return true; }
	// Each channel varies differently over the picture, so swapped axes or swapped channels change
	// the result.
	fakehost::Vector sample(fakehost::Shader&, double u, double v) override { return { u, v, 1 - u }; }
	void freeRender(fakehost::Shader&) override {}
};

// The expected byte, worked out separately from the renderer's own conversion but by the same
// rule: clamp at 0, scale, round down, cap at 255.
uint8_t byteOf(double v) { return (uint8_t)std::min(255.0, std::floor(std::max(v, 0.0) * 255.0)); }

// Renders the fixture's material into a small bitmap through the material's own method. Tests set
// the material's values and link shaders by id, call render() and then read the pixels or the
// recorded shader render state.
class ViewportImageTest : public ShaderHostTest
{
protected:
	void SetUp() override
	{
		ShaderHostTest::SetUp();
		// The render state is shared beyond the single test: it records preparations and releases
		// and holds the failure switches. It is reset before and after each test so that counts
		// and switches don't carry over.
		fakehost::resetShaderRenderState();
		// Width and height differ, so a mix-up of the two shows in the pixels.
		bitmap.init(8, 6);
		// Blending starts switched off; the tests of the alpha channel switch it on themselves.
		material->data.setBool(6002, false);
	}
	void TearDown() override { fakehost::resetShaderRenderState(); }

	fakehost::Shader* colourShader(const fakehost::Vector& c)
	{
		auto s = fakehost::makeShader(fakehost::SHADER_COLOR);
		s->data.set(fakehost::SHADER_COLOR_VALUE, c);
		return material->insertShader(s);
	}
	fakehost::Shader* gradientShader()
	{
		auto s = fakehost::makeShader(fakehost::SHADER_COLOR);
		// The shader points at the fixture's own plug-in object, which takes the place of a
		// constant colour with samples that depend on u and v.
		s->plugin = &gradient;
		return material->insertShader(s);
	}
	void link(int32_t id, fakehost::Shader* s) { material->data.set(id, fakehost::linkTo(s)); }
	bool render() { return static_cast<CustomVeltraMaterial&>(*material->object).renderViewportImage(material, &document, &thread, &bitmap, 0, true); }
	void expectEverywhere(uint8_t r, uint8_t g, uint8_t b)
	{
		for(int32_t y = 0; y < bitmap.height; ++y)
			for(int32_t x = 0; x < bitmap.width; ++x)
			{
				uint8_t pr, pg, pb;
				bitmap.getPixel(x, y, pr, pg, pb);
				// Compared as ints so that a failure prints numbers, not characters. A failed
				// ASSERT here leaves only this helper; the calling test goes on.
				ASSERT_EQ(std::vector<int>({ pr, pg, pb }), std::vector<int>({ r, g, b })) << x << "," << y;
			}
	}

	GradientPlugin gradient;
	fakehost::Thread thread;
	fakehost::AlphaBitmap bitmap;
};

} // namespace

TEST_F(ViewportImageTest, FlatColourIsClampedPerComponent)
{
	struct Case
	{
		fakehost::Vector colour;
		double gain;
		uint8_t r, g, b;
	};
	// Components beyond 0..1 saturate rather than wrap around.
	for(const Case& c : { Case{ { 1, 0.5, 0 }, 0.8, 204, 102, 0 }, Case{ { 2, -1, 0.5 }, 1.0, 255, 0, 127 }, Case{ { 1, 1, 1 }, 3.0, 255, 255, 255 } })
	{
		// Traced for the first case: 1 * 0.8 * 255 = 204, 0.5 * 0.8 * 255 = 102 and 0. In the
		// second, 2 saturates to 255, -1 to 0, and 0.5 gives 127.5, cut to 127.
		material->data.set(6114, c.colour);
		material->data.set(6081, c.gain);
		ASSERT_TRUE(render());
		expectEverywhere(c.r, c.g, c.b);
		EXPECT_FALSE(bitmap.hasAlpha()); // blend off: no alpha channel
	}
	// A flat colour needs no shader, so nothing may have been prepared in any of the cases.
	EXPECT_TRUE(fakehost::shaderRenderState().preparations.empty());
}

TEST_F(ViewportImageTest, ConstantShaderIsMappedAndClamped)
{
	link(6118, colourShader({ 0.5, 1.0, 0.25 }));
	material->data.set(6120, 1.0); // v² + v - 0.5
	material->data.set(6121, 1.0);
	material->data.set(6122, -0.5);
	ASSERT_TRUE(render());
	// Red: 0.25 + 0.5 - 0.5 = 0.25, byte 63. Green: 1 + 1 - 0.5 = 1.5, capped at 255. Blue: 0.0625
	// + 0.25 - 0.5 is negative, so 0.
	expectEverywhere(byteOf(0.25), 255, 0);
	// One preparation serves the whole picture, not one per pixel, and is matched by one release.
	ASSERT_EQ(fakehost::shaderRenderState().preparations.size(), 1u);
	const fakehost::ShaderRenderDescription& d = fakehost::shaderRenderState().preparations[0];
	EXPECT_EQ(d.document, &document);
	EXPECT_EQ(d.thread, &thread);
	EXPECT_TRUE(d.linearWorkflow);
	EXPECT_EQ(d.fps, document.fps);
	EXPECT_EQ(fakehost::shaderRenderState().releases, 1);
}

TEST_F(ViewportImageTest, GradientShaderIsSampledPerPixel)
{
	link(6118, gradientShader());
	// The identity mapping, so the pixels show the samples themselves.
	material->data.set(6120, 0.0);
	material->data.set(6121, 1.0);
	material->data.set(6122, 0.0);
	ASSERT_TRUE(render());
	for(int32_t y = 0; y < bitmap.height; ++y)
		for(int32_t x = 0; x < bitmap.width; ++x)
		{
			// The same corner coordinates as the renderer uses; pixel centres would give other
			// bytes.
			const double u = (double)x / bitmap.width, v = (double)y / bitmap.height;
			uint8_t r, g, b;
			bitmap.getPixel(x, y, r, g, b);
			EXPECT_EQ(std::vector<int>({ r, g, b }), std::vector<int>({ byteOf(u), byteOf(v), byteOf(1 - u) })) << x << "," << y;
		}
}

TEST_F(ViewportImageTest, AlphaFromTheBlendConstant)
{
	material->data.setBool(6002, true);
	// No blend shader is linked, so the constant alone sets the alpha; values outside 0 to 1
	// saturate.
	for(auto [constant, alpha] : std::vector<std::pair<double, int>>{ { 0.5, 127 }, { -1.0, 0 }, { 2.0, 255 } })
	{
		material->data.set(6260, constant);
		ASSERT_TRUE(render());
		ASSERT_TRUE(bitmap.hasAlpha());
		for(int32_t y = 0; y < bitmap.height; ++y)
			for(int32_t x = 0; x < bitmap.width; ++x)
				ASSERT_EQ(bitmap.getAlpha(x, y), alpha) << constant;
	}
}

TEST_F(ViewportImageTest, AlphaFromTheBlendShaderWithTheStepRule)
{
	struct Case
	{
		double mean;
		bool step;
		int alpha;
	};
	// The step keeps 0.5 to 1; a mean above 1 is outside the step and gives 0.
	for(const Case& c : { Case{ 0.5, true, 255 }, Case{ 0.49, true, 0 }, Case{ 1.0, true, 255 }, Case{ 1.2, true, 0 }, Case{ 0.49, false, byteOf(0.49) },
			Case{ 1.2, false, 255 }, Case{ -0.3, false, 0 } })
	{
		material->data.setBool(6002, true);
		material->data.setBool(6261, c.step);
		// Components around the mean: the mapping a = 0, b = 2, c = 0 doubles them.
		link(6052, colourShader({ c.mean / 2 - 0.1, c.mean / 2, c.mean / 2 + 0.1 }));
		// With a mean of 1.2 the components 0.5, 0.6 and 0.7 become 1.0, 1.2 and 1.4, whose mean
		// is 1.2 again. A mean taken before the mapping's doubling would be 0.6 and pass the step.
		material->data.set(6054, 0.0);
		material->data.set(6055, 2.0);
		material->data.set(6056, 0.0);
		ASSERT_TRUE(render());
		ASSERT_TRUE(bitmap.hasAlpha());
		EXPECT_EQ(bitmap.getAlpha(0, 0), c.alpha) << c.mean << " " << c.step;
		// The shader is constant, so two opposite corners stand for the whole channel.
		EXPECT_EQ(bitmap.getAlpha(bitmap.width - 1, bitmap.height - 1), c.alpha) << c.mean << " " << c.step;
	}
}

// The steps build on one another: each changes the state left by the one before, so their order
// matters.
TEST_F(ViewportImageTest, FailuresGiveFalse)
{
	link(6118, colourShader({ 1, 1, 1 }));
	fakehost::shaderRenderState().failPreparation = true;
	EXPECT_FALSE(render());
	// The blend shader's preparation fails likewise, after a flat colour.
	material->data.set(6118, fakehost::Link());
	// With the albedo link gone the flat colour needs no preparation, so the failure can only come
	// from the blend shader.
	material->data.setBool(6002, true);
	link(6052, colourShader({ 1, 1, 1 }));
	EXPECT_FALSE(render());
	fakehost::shaderRenderState().failPreparation = false;
	// Preparation works again here, which leaves the refused alpha channel as the one cause of
	// failure.
	fakehost::shaderRenderState().refuseAlphaChannels = true;
	EXPECT_FALSE(render());
	fakehost::shaderRenderState().refuseAlphaChannels = false;
	// Both failure switches are off by now, so each call below fails for its one null argument.
	CustomVeltraMaterial& m = static_cast<CustomVeltraMaterial&>(*material->object);
	EXPECT_FALSE(m.renderViewportImage(nullptr, &document, &thread, &bitmap, 0, false));
	EXPECT_FALSE(m.renderViewportImage(material, nullptr, &thread, &bitmap, 0, false));
	EXPECT_FALSE(m.renderViewportImage(material, &document, nullptr, &bitmap, 0, false));
	EXPECT_FALSE(m.renderViewportImage(material, &document, &thread, nullptr, 0, false));
	// The same material renders once nothing is refused or null, which shows that the failures
	// above came from their causes and not from the set-up.
	EXPECT_TRUE(render());
}
