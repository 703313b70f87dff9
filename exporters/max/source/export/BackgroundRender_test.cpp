// The environment and sun-sky maps through the console program. An environment of one colour
// and no other light: every pixel of the untone-mapped picture sees the same background, and
// an exposure one higher doubles it (the emission scale is intensity x 2^exposure). The sun and
// sky: a horizontal quad lit by a sun overhead comes out brighter than by a sun near the
// horizon, and the sun's light node adds no light of its own.

#include "exporters/max/source/maps/VM_Environment.h"
#include "exporters/max/source/maps/VM_Spectrum.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/Lights.h"
#include "exporters/max/fakehost/Objects.h"
#include "exporters/max/fakehost/fixtures/HostSceneFixture.h"
#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/testsupport/ConsoleRender.h"
#include "exporters/max/source/testsupport/PluginTestSetup.h"

#include "sdk_client/testsupport/RunCommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace VeltraMax;
using namespace MaxSDK;

namespace
{

constexpr int SIZE = 16;

template <class T> T* newMap(int index) { return static_cast<T*>(static_cast<ReferenceTarget*>(classDescriptor(index)->Create(FALSE))); }

// Renders the host scene under root with map as its environment, before tone mapping.
ConsolePicture renderWithEnvironment(HostScene& host, Texmap* map, const TestUtils::TempDir& dir, const std::string& name)
{
	Scene scene;
	exportHostScene(scene, host.root, SIZE, map);
	// Paths from the camera only: a pixel that sees the background directly gets its radiance
	// exactly.
	scene.getRenderSettings()->setBoolSetting("metropolis", false);
	scene.getRenderSettings()->setBoolSetting("bidirectional", false);
	ConsolePicture picture = renderUntonemappedWithConsole(*scene.getRootNode(), dir, name, SIZE, SIZE);
	scene.end();
	return picture;
}

class BackgroundRenderTest : public testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_TRUE(preparePluginEnvironment(tmp));
		state().masterScale = 1.0;
	}
	void TearDown() override
	{
		INode* root = GetCOREInterface()->GetRootNode();
		while(root->NumberOfChildren() > 0)
			GetCOREInterface()->DeleteNode(root->GetChildNode(0));
	}

	TestUtils::TempDir tmp{ "veltramax_background_render" };
};

} // namespace

TEST_F(BackgroundRenderTest, EnvironmentColourIsUniformAndFollowsTheExposure)
{
	HostScene host;
	VM_Environment* env = newMap<VM_Environment>(ENVIRONMENT_CLASS_INDEX);
	env->pblock->SetValue(env_color, 0, Color(0.4f, 0.4f, 0.4f));
	env->pblock->SetValue(env_exposure, 0, 2.f);
	const ConsolePicture low = renderWithEnvironment(host, env, tmp, "exposure2");
	env->pblock->SetValue(env_exposure, 0, 3.f);
	const ConsolePicture high = renderWithEnvironment(host, env, tmp, "exposure3");
	ASSERT_FALSE(low.empty());
	ASSERT_FALSE(high.empty());
	// The renderer spreads 16 samples a pixel over the picture at random, so single pixels
	// scatter by some per cent about the mean; halves of the picture agree to well within it.
	for(int c = 0; c < 3; ++c)
	{
		SCOPED_TRACE(c);
		const double mean = low.mean(0, SIZE, 0, SIZE, c);
		ASSERT_GT(mean, 0.0);
		for(int y = 0; y < SIZE; ++y)
			for(int x = 0; x < SIZE; ++x)
				ASSERT_NEAR(low.channel(x, y, c), mean, 0.2 * mean) << x << ", " << y;
		const int h = SIZE / 2;
		EXPECT_NEAR(low.mean(0, SIZE, 0, h, c), low.mean(0, SIZE, h, SIZE, c), 0.02 * mean);
		EXPECT_NEAR(low.mean(0, h, 0, SIZE, c), low.mean(h, SIZE, 0, SIZE, c), 0.02 * mean);
		// One stop more exposure: twice the emission scale, twice the radiance.
		EXPECT_NEAR(high.mean(0, SIZE, 0, SIZE, c) / mean, 2.0, 0.02);
	}
	// A grey background keeps its channels equal.
	EXPECT_NEAR(low.mean(0, SIZE, 0, SIZE, 0), low.mean(0, SIZE, 0, SIZE, 2), 0.02 * low.mean(0, SIZE, 0, SIZE, 1));
	env->DeleteThis();
}

TEST_F(BackgroundRenderTest, SunOverheadLightsTheGroundMoreThanNearTheHorizon)
{
	HostScene host;
	INode* ground = host.root.CreateChild("Ground");
	// 1 m below the camera and reaching far ahead of it (host z is up, the camera looks along
	// +y): the picture's lower half sees it.
	ground->SetObjectRef(makeQuad(Point3(-200.f, 0.05f, -1.f), Point3(200.f, 0.05f, -1.f), Point3(200.f, 400.f, -1.f), Point3(-200.f, 400.f, -1.f)));
	host.materials.emplace_back(new HostMtl("Grey", Color(0.5f, 0.5f, 0.5f)));
	ground->SetMtl(host.materials.back().get());
	INode* sun = host.root.CreateChild("Sun");
	GenLight* light = new GenLight();
	light->SetIntensity(0, 1000.f);
	sun->SetObjectRef(light);
	VM_SunSky* sky = newMap<VM_SunSky>(SUNSKY_CLASS_INDEX);
	sky->pblock->SetValue(sky_sun_node, 0, static_cast<ReferenceTarget*>(sun));

	// The ground's rows: the lower quarter of the picture.
	const auto groundMean = [&](const ConsolePicture& p) { return p.mean(0, SIZE, SIZE * 3 / 4, SIZE); };
	sun->SetNodeTM(0, translationMatrix(0.f, 0.f, 100.f));
	const ConsolePicture overhead = renderWithEnvironment(host, sky, tmp, "overhead");
	sun->SetNodeTM(0, translationMatrix(0.f, 100.f, 4.f));
	const ConsolePicture horizon = renderWithEnvironment(host, sky, tmp, "horizon");
	ASSERT_FALSE(overhead.empty());
	ASSERT_FALSE(horizon.empty());
	EXPECT_GT(groundMean(horizon), 0.0);
	EXPECT_GT(groundMean(overhead), 2.0 * groundMean(horizon));
	sky->pblock->SetValue(sky_sun_node, 0, (ReferenceTarget*)nullptr);
	sky->DeleteThis();
}

// Through the runner, the built plug-in makes the three maps: one block of version 2 each, the
// export interface, and their previews (the spectrum's that of a new peak map).
TEST_F(BackgroundRenderTest, RunnerMakesThePluginsSpectrumAndEnvironmentMaps)
{
	char spectrum_colour[64];
	const Color peak = spectrumPreviewColour(Spectrum_Values());
	std::snprintf(spectrum_colour, sizeof(spectrum_colour), "  colour %.4f %.4f %.4f 1.0000\n", peak.r, peak.g, peak.b);
	const struct
	{
		const char* name;
		const char* block;
		std::string colour;
	} maps[] = {
		{ "Veltra Spectrum", "version 2: type/1 rgb_color/2 rgb_gamma/0 rgb_gain/0 peak_middle/0 peak_start/0 peak_width/0", spectrum_colour },
		{ "Veltra Environment", "version 2: bg_color/2 bg_emission_unit/1 bg_image_on/4 bg_image_map/13 bg_intensity/0 bg_exposure/0 bg_base_map/13",
			"  colour 0.5000 0.5000 0.5000 1.0000\n" },
		{ "Veltra SunSky", "version 2: turbidity/0 sun_node/17 sky_layer/1 sun_layer/1 sky_scattering/4 sky_visible/4 model/1",
			"  colour 1.0000 0.9000 0.5000 1.0000\n" },
	};
	for(const auto& m : maps)
	{
		SCOPED_TRACE(m.name);
		const CommandResult r = runCommand(std::string("'") + VELTRA_BIN_DIR + "/maxsim' --describe-map '" + m.name + "' '" + VELTRA_BIN_DIR +
			"/plugins/VeltraMax.so' 2>&1");
		ASSERT_EQ(r.status, 0) << r.text;
		EXPECT_NE(r.text.find(std::string("Map \"") + m.name + "\": 1 reference(s), export interface yes\n  block \"Parameters\" " + m.block),
			std::string::npos) << r.text;
		EXPECT_NE(r.text.find(m.colour), std::string::npos) << r.text;
	}
}
