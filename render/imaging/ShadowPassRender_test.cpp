#include "render/imaging/ImagingPipeline.h"

#include "render/integrators/RenderTestScene.h"
#include "render/integrators/RenderThread.h"
#include "render/camera/PostProcessDiffraction.h"
#include "graphics/Colour3f.h"
#include "graphics/FilterFunction.h"
#include "graphics/ImageMap.h"
#include "core/SobolDirectionNumbers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

using namespace EmitterTestUtils;

namespace
{

const int IMAGE = 24;                                // image pixels per side
const int MARGIN = RenderTestScene::MARGIN;
const float VIEW = 4;                                // metres across the buffer
const double PIXEL = VIEW / (double)(IMAGE + 2 * MARGIN);

// A square light of half-width LIGHT_H at height LIGHT_Z facing down; a sheet at BLOCKER_Z over
// x < 0 that the camera does not see. The penumbra (|x| < LIGHT_H on the floor) is twelve
// pixels wide, so that the filters' blur hardly moves the matte inside it.
const double LIGHT_H = 0.75, LIGHT_Z = 2, BLOCKER_Z = 1;

class NullSink : public ThreadMessageSink
{
public:
	void handleMessage(const ThreadMessageRef&) override {}
};

class NullPrint : public PrintOutput
{
public:
	void print(const std::string&) override {}
	void printStr(const std::string&) override {}
};

// The light's irradiance at floor point (px, py), and the part the blocker leaves, by a midpoint
// rule over the light, each times weight.
void irradiance(double px, double py, double weight, double& visible, double& total)
{
	const int n = 60;
	const double step = 2 * LIGHT_H / n;
	for(int i = 0; i < n; ++i)
		for(int j = 0; j < n; ++j)
		{
			const double dx = -LIGHT_H + (i + 0.5) * step - px, dy = -LIGHT_H + (j + 0.5) * step - py;
			const double r2 = dx * dx + dy * dy + LIGHT_Z * LIGHT_Z;
			const double e = weight / (r2 * r2);
			total += e;
			if(px + dx * (BLOCKER_Z / LIGHT_Z) >= 0)
				visible += e;
		}
}

// The lit fraction that output pixel (i, j) collects: buffer pixel k is centred on buffer
// coordinate k and the render threads' splatter spreads a sample over the two nearest pixels
// on each axis (a tent of half-width one pixel).
double pixelLitFraction(int i, int j)
{
	double visible = 0, total = 0;
	const int m = 8;
	for(int a = 0; a < m; ++a)
		for(int b = 0; b < m; ++b)
		{
			const double ox = -1 + 2 * (a + 0.5) / m, oy = -1 + 2 * (b + 0.5) / m;
			const double x = -VIEW / 2 + (i + MARGIN + ox) * PIXEL;
			const double y = VIEW / 2 - (j + MARGIN + oy) * PIXEL;
			irradiance(x, y, (1 - std::fabs(ox)) * (1 - std::fabs(oy)), visible, total);
		}
	return visible / total;
}

} // namespace


// A shadow-pass render through the render threads and the imaging pipeline: a diffuse catcher
// under a small light, with a sheet the camera does not see casting a shadow with umbra and
// penumbra. The matte's alpha is 1 minus the lit fraction: 1 in the umbra, 0 in full light, and
// the hand-integrated fraction in the penumbra.
TEST(ShadowPassRenderTest, MatteFollowsTheVisibleFractionOfTheLight)
{
	SobolDirectionNumbers::loadGlobal(".");
	{
		Veltra::TaskManager task_manager(2);
		World world;
		RenderTestScene::initWorld(world, IMAGE);
		world.settings.shadow_pass = true;

		MaterialSharedSettings catcher_settings;
		catcher_settings.shadow_catcher = true;
		std::vector<Tri> floor, light, blocker;
		addQuad(floor, -3, -3, 3, 3, 0);
		addQuad(light, -(float)LIGHT_H, -(float)LIGHT_H, (float)LIGHT_H, (float)LIGHT_H, (float)LIGHT_Z, 0, true);
		addQuad(blocker, -3, -3, 0, 3, (float)BLOCKER_Z);
		RenderTestScene::addObject(world,
			floor, new Diffuse(new ConstantSpectrumMatParameter<UniformSpectrum>(UniformSpectrum(0.6f)), nullptr, nullptr, nullptr, nullptr,
				nullptr, 0, false, catcher_settings), task_manager);
		RenderTestScene::addObject(world, light, new EmitTestMaterial(5.f), task_manager);
		Reference<RayMesh> blocker_mesh = makeMesh("blocker", blocker, task_manager);
		blocker_mesh->opaque_by_material.assign(1, true);
		world.addObject(makeObject(blocker_mesh, { RenderTestScene::diffuse(0.5f) }, 1, Vec4f(0, 0, 0, 0), {}, true));

		RenderTestScene::build(world, task_manager, VIEW);
		MasterBuffer master;
		RenderTestScene::initMasterBuffer(master, world, false);
		master.renderTimer.unpause();

		const int buf = IMAGE + 2 * MARGIN;
		const double target = 1024.0 * buf * buf;
		NullSink sink;
		NullPrint log;
		RenderThreadManager manager;
		manager.setPathsAndSink("base", "data", &sink);
		manager.start(world, 4, {}, 1, world.settings, master, log);
		// Polls the sample count; the limit only keeps a broken build from hanging the suite.
		for(int i = 0; i < 600000; ++i)
		{
			{
				Lock l(master.layoutLock);
				if(master.frontSamples >= target)
					break;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		manager.stop();
		ASSERT_GE(master.frontSamples, target);

		std::vector<float> filter_table;
		world.settings.downsize_filter->makeFilterTable(1, filter_table);
		const Colour3f weight(1.f);
		ImagingPipeline::PipelineScratch scratch;
		Image4f out(IMAGE, IMAGE);
		bool squared = false;
		ImagingPipeline::runPipeline(scratch, master.channels, nullptr, IMAGE, IMAGE, 1, nullptr, 0, &weight, 1,
			(float)(buf * buf / master.frontSamples), 1, world.settings, filter_table.data(), Reference<PostProcessDiffraction>(), out,
			Reference<ImageMapFloat>(), squared, MARGIN, task_manager, 1, true, false, nullptr, nullptr);

		// Columns (output x) of full light, penumbra and umbra; rows of floor y from 1.06 to 1.56,
		// away from the light's own image. Each check averages five rows.
		struct Column
		{
			int i;
			double tolerance;
		};
		for(const Column& c : { Column{ 21, 1e-4 }, Column{ 14, 0.015 }, Column{ 12, 0.015 }, Column{ 10, 0.015 }, Column{ 2, 1e-4 } })
		{
			double alpha = 0, expected = 0;
			for(int j = 1; j <= 5; ++j)
			{
				const Colour4f& p = out.getPixel((size_t)c.i, (size_t)j);
				EXPECT_EQ(p.x[0], 0.f);
				EXPECT_EQ(p.x[1], 0.f);
				EXPECT_EQ(p.x[2], 0.f);
				alpha += p.x[3] / 5;
				expected += (1 - pixelLitFraction(c.i, j)) / 5;
			}
			EXPECT_NEAR(alpha, expected, c.tolerance) << "column " << c.i;
		}
	}
	SobolDirectionNumbers::freeGlobal();
}
