// The area light in renders: the room fixture lit by a plug-in quad light in place of its host
// light renders in this process with its wall colours; with an IES profile written here (a
// narrow beam, or one dark at the nadir), the exported scene carries the profile and the console
// program renders it, the floor lit more where the table has more candela.

#include "exporters/max/source/objects/VM_Light.h"

#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/plugin/VM_Plugin_Instance.h"
#include "exporters/max/source/sessions/VM_Session.h"
#include "exporters/max/source/testsupport/ConsoleRender.h"
#include "exporters/max/source/testsupport/SessionRender.h"
#include "exporters/max/source/testsupport/TestScenes.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/fixtures/HostSceneFixture.h"

#include "core/TestUtils.h"
#include "sdk/KeyFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace VeltraMax;
using namespace MaxSDK;

namespace
{

constexpr int SIZE = 48;

// An LM-63 type C file: one horizontal angle, the given candela over vertical angles 0 to 90.
std::string iesText(const std::vector<float>& angles, const std::vector<float>& candela, double multiplier)
{
	std::ostringstream out;
	out << "IESNA:LM-63-2002\n[TEST] written by the light's render test\nTILT=NONE\n";
	out << "1 -1 " << multiplier << " " << angles.size() << " 1 1 2 0.6 0.6 0\n1 1 0\n";
	for(float a : angles)
		out << a << " ";
	out << "\n0\n";
	for(float c : candela)
		out << c << " ";
	out << "\n";
	return out.str();
}

class LightRenderTest : public testing::Test
{
protected:
	void SetUp() override
	{
		state().reset();
		state().programPath = std::string(VELTRA_BIN_DIR) + "/maxsim";
		::setenv("XDG_CONFIG_HOME", tmp.file("config").c_str(), 1);
		VM_Plugin_Instance::instance();
		ASSERT_FALSE(VM_Plugin_Instance::instance()->getContext().isNull());
		room = loadHostScene(VELTRA_MAX_FIXTURES "/room.json");
		state().masterScale = room->masterScale;
		// The lamp under the ceiling becomes a 0.6 m quad facing down.
		INode* lamp = room->find("Lamp");
		ASSERT_NE(lamp, nullptr);
		light = static_cast<VM_Light*>(classDescriptor(18)->Create(FALSE));
		light->pblock->SetValue(light_width, 0, 0.6f);
		light->pblock->SetValue(light_height, 0, 0.6f);
		light->pblock->SetValue(light_emission, 0, 4.f);
		light->pblock->SetValue(light_exposure, 0, 0.f);
		lamp->SetObjectRef(light);
	}

	// The room exported into the session's scene as the walk does, the camera at the origin
	// looking along +y (the session is given no camera node nor view) or, when asked, under the
	// lamp; a linear tone mapping.
	void exportRoom(RenderOnlySession& session)
	{
		prepareSession(session, room->root, SIZE, 8);
		Scene& scene = session.scene;
		scene.exportScene(&room->root);
		scene.update();
		readyCameraAndToneMapping(scene);
		if(lookDownFromUnderTheLamp)
		{
			// 1 m under the lamp, looking down with +y up; a 90 degree field of view.
			Veltra::SceneNodeCamera& camera = *scene.camera.camera;
			const double pos[3] = { 0, 2.5, 0.4 }, forwards[3] = { 0, 0, -1 }, up[3] = { 0, 1, 0 };
			std::copy(pos, pos + 3, camera.keyframes[0].pos);
			std::copy(forwards, forwards + 3, camera.forwards);
			std::copy(up, up + 3, camera.up);
			camera.lens_sensor_dist = 0.5 * camera.sensor_width;
		}
	}

	// The console program's picture of the room as exported now.
	ConsolePicture consoleRender(const std::string& name)
	{
		RenderOnlySession session;
		exportRoom(session);
		ConsolePicture picture = renderWithConsole(*session.scene.getRootNode(), tmp, name, SIZE, SIZE);
		std::ifstream in(tmp.file(name + ".vls"));
		written = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
		session.end();
		return picture;
	}

	TestUtils::TempDir tmp{ "veltramax_light_render" };
	std::unique_ptr<HostScene> room;
	VM_Light* light = nullptr;
	std::string written;
	bool lookDownFromUnderTheLamp = false;
};

} // namespace

TEST_F(LightRenderTest, RoomLitByTheQuadLightShowsItsWallColours)
{
	RenderOnlySession session;
	exportRoom(session);
	EXPECT_GE(session.scene.getEmitterCount(), 1);
	ASSERT_TRUE(session.createImageBuffers(false));
	ASSERT_TRUE(session.createRenderer(false)) << session.renderer->getErrorString().str();
	const std::string failure = renderSession(session, 8.0);
	ASSERT_TRUE(failure.empty()) << failure;
	const Veltra::FloatBuffer& image = *session.floatBuffer;
	ASSERT_EQ(image.pixels.size(), (size_t)SIZE * SIZE * 4);
	const auto region = [&](int x0, int x1, double rgb[3]) {
		rgb[0] = rgb[1] = rgb[2] = 0;
		for(int y = SIZE / 4; y < 3 * SIZE / 4; ++y)
			for(int x = x0; x < x1; ++x)
				for(int c = 0; c < 3; ++c)
					rgb[c] += image.pixels[((size_t)y * SIZE + x) * 4 + c];
	};
	double l[3], r[3];
	region(0, SIZE / 8, l);
	region(SIZE - SIZE / 8, SIZE, r);
	EXPECT_GT(l[0], 2 * l[1]) << l[0] << " " << l[1] << " " << l[2];
	EXPECT_GT(r[1], 2 * r[0]) << r[0] << " " << r[1] << " " << r[2];
	EXPECT_GT(l[0] + r[1], 0.0);
	session.end();
}

// The lamp, 3.4 m above the floor, seen from a camera 1 m under it looking straight down with a
// 90 degree field of view: the picture's middle (within 0.4 m of the point below the lamp, at
// most 7 degrees off the lamp's axis) and its top and bottom bands (2.05 to 2.35 m along y, 31 to
// 35 degrees off). Profiles: a beam of 15 degrees, and one dark up to 20 degrees and bright from
// 25. The profile is measured about the quad's facing, the host light's -z: turned by 32 degrees
// towards +y, the narrow beam lights the top band, not the middle nor the bottom band.
TEST_F(LightRenderTest, IESProfileShapesTheFloorLight)
{
	const std::vector<float> angles = { 0, 10, 15, 20, 25, 30, 45, 60, 90 };
	const double scale = 1e-3;
	const std::string narrow = tmp.file("narrow.ies"), wide = tmp.file("wide.ies");
	std::ofstream(narrow) << iesText(angles, { 1, 1, 1, 0.005f, 0.005f, 0.005f, 0.005f, 0.005f, 0 }, scale);
	std::ofstream(wide) << iesText(angles, { 0.005f, 0.005f, 0.005f, 0.005f, 1, 1, 1, 1, 0 }, scale);

	lookDownFromUnderTheLamp = true;
	const ConsolePicture plain = consoleRender("plain");
	light->pblock->SetValue(light_ies, 0, 1);
	light->pblock->SetValue(light_ies_profile, 0, narrow.c_str());
	const ConsolePicture beam = consoleRender("narrow");
	EXPECT_NE(written.find("narrow.ies"), std::string::npos) << "the scene file carries the profile";
	light->pblock->SetValue(light_ies_profile, 0, wide.c_str());
	const ConsolePicture ring = consoleRender("wide");
	light->pblock->SetValue(light_ies_profile, 0, narrow.c_str());
	INode* lamp = room->find("Lamp");
	const float a = 32.f * 3.14159265f / 180.f;
	Matrix3 turned = translationMatrix(0.f, 2.5f, 1.4f);
	turned.SetRow(1, Point3(0.f, std::cos(a), std::sin(a)));
	turned.SetRow(2, Point3(0.f, -std::sin(a), std::cos(a)));
	lamp->SetNodeTM(0, turned);
	const ConsolePicture aside = consoleRender("turned");
	for(const ConsolePicture* g : { &plain, &beam, &ring, &aside })
		ASSERT_FALSE(g->empty());

	const auto middle = [](const ConsolePicture& g) { return g.mean(20, 28, 20, 28); };
	const auto top = [](const ConsolePicture& g) { return g.mean(20, 28, 0, 4); };
	const auto bottom = [](const ConsolePicture& g) { return g.mean(20, 28, 44, 48); };
	const auto bands = [&](const ConsolePicture& g) { return 0.5 * (top(g) + bottom(g)); };
	// The plain light, straight above, lights the middle more than the bands (directly by cos^4
	// of 33 degrees, about half; the light the room reflects evens it out), both bands alike.
	EXPECT_GT(middle(plain), 1.1 * bands(plain)) << middle(plain) << " " << bands(plain);
	EXPECT_NEAR(top(plain), bottom(plain), 0.25 * bands(plain));
	// Within the beam the floor is lit directly, 31 degrees off only by light the room reflects.
	EXPECT_GT(middle(beam), 3.0 * bands(beam)) << middle(beam) << " " << bands(beam);
	// The ring's table is dark where the beam's is bright and bright at the bands' angles.
	EXPECT_GT(bands(ring), 1.5 * middle(ring)) << bands(ring) << " " << middle(ring);
	EXPECT_GT(bands(ring), 2.0 * bands(beam)) << bands(ring) << " " << bands(beam);
	// The beam follows the light.
	EXPECT_GT(top(aside), 3.0 * middle(aside)) << top(aside) << " " << middle(aside);
	EXPECT_GT(top(aside), 3.0 * bottom(aside)) << top(aside) << " " << bottom(aside);
}
