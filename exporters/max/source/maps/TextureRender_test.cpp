// The image texture in renders and through the runner: a checker image made here, on the room's floor through the
// albedo slot of a plug-in material, read through map channel 2 of a floor whose channels 1 and
// 2 repeat the image at different scales. Seen from above, the checker's period along a row is
// the one channel 2 gives, in the picture rendered in this process and in the console
// program's picture of the written scene.

#include "exporters/max/source/maps/VM_Texture.h"

#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/objects/VM_Light.h"
#include "exporters/max/source/materials/VM_Material.h"
#include "exporters/max/source/sessions/VM_Session.h"
#include "exporters/max/source/testsupport/ConsoleRender.h"
#include "exporters/max/source/testsupport/PluginTestSetup.h"
#include "exporters/max/source/testsupport/RoomScene.h"
#include "exporters/max/source/testsupport/SessionRender.h"

#include "exporters/max/fakehost/Objects.h"
#include "exporters/max/fakehost/fixtures/HostSceneFixture.h"

#include "sdk_client/testsupport/RunCommand.h"

#include "graphics/PNGCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>

using namespace VeltraMax;
using namespace MaxSDK;

namespace
{

// The camera 2 m above the floor with a field of view of 90 degrees sees the floor's 4 m width
// across the picture: 16 pixels a metre.
constexpr int SIZE = 64;
constexpr double PIXELS_PER_METRE = SIZE / 4.0;
// Tiles of the image across the floor's width (4 m): channel 1 once, channel 2 four times.
constexpr float CHANNEL1_TILES = 1.f;
constexpr float CHANNEL2_TILES = 4.f;

// Rising edges of a row, each pixel compared with the mean of the window of one expected
// period around it; the mean distance between the first and the last, or 0 with fewer than two.
double measuredPeriod(const std::function<double(int)>& value, int window)
{
	std::vector<int> rising;
	bool previous = false;
	const int first = window / 2;
	for(int x = first; x < SIZE - window / 2; ++x)
	{
		double mean = 0;
		for(int k = x - window / 2; k < x + window / 2; ++k)
			mean += value(k);
		const bool bright = value(x) > mean / window;
		if(bright && !previous && x > first)
			rising.push_back(x);
		previous = bright;
	}
	return rising.size() < 2 ? 0.0 : double(rising.back() - rising.front()) / double(rising.size() - 1);
}

class TextureRenderTest : public testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_TRUE(preparePluginEnvironment(tmp));
		room = loadRoomWithQuadLight(4.f);
		ASSERT_NE(room, nullptr);
		// Looking straight down from 2 m above the floor.
		room->find("Camera")->SetNodeTM(0, translationMatrix(0.f, 2.f, 0.f));

		// A 64 x 64 checker of 2 x 2 squares: one period per tile.
		checker = tmp.file("checker.png");
		std::vector<uint8_t> pixels;
		for(int y = 0; y < 64; ++y)
			for(int x = 0; x < 64; ++x)
				for(int c = 0; c < 3; ++c)
					pixels.push_back(((x / 32) ^ (y / 32)) ? 13 : 235);
		PNGCodec::writePixels(pixels.data(), 64, 64, 3, checker);

		VM_Material* floor_material = static_cast<VM_Material*>(classDescriptor(3)->Create(FALSE));
		floor_material->SetName("Checker floor");
		texture = static_cast<VM_Texture*>(static_cast<ReferenceTarget*>(classDescriptor(TEXTURE_CLASS_INDEX)->Create(FALSE)));
		texture->pblock->SetValue(tex_source_file, 0, checker.c_str());
		texture->pblock->SetValue(tex_uv_channel, 0, 2);
		floor_material->getParamBlock()->SetValue(map_diff_albedo, 0, static_cast<ReferenceTarget*>(texture));
		INode* floor = room->find("Floor");
		ASSERT_NE(floor, nullptr);
		floor->SetObjectRef(floorMesh());
		floor->SetMtl(floor_material);
	}

	// The floor (z = -2, x from -2 to 2, y from -1 to 5) as two triangles with channels 1 and 2,
	// each tiling square tiles of the image at its own scale.
	static TriObject* floorMesh()
	{
		TriObject* tri = CreateNewTriObject();
		Mesh& mesh = tri->GetMesh();
		const Point3 corners[4] = { Point3(-2.f, -1.f, -2.f), Point3(2.f, -1.f, -2.f), Point3(2.f, 5.f, -2.f), Point3(-2.f, 5.f, -2.f) };
		mesh.setNumVerts(4);
		for(int i = 0; i < 4; ++i)
			mesh.setVert(i, corners[i]);
		mesh.setNumFaces(2);
		mesh.faces[0].setVerts(0, 1, 2);
		mesh.faces[1].setVerts(0, 2, 3);
		mesh.faces[0].setSmGroup(1);
		mesh.faces[1].setSmGroup(1);
		for(const auto& [channel, tiles] : { std::pair<int, float>{ 1, CHANNEL1_TILES }, std::pair<int, float>{ 2, CHANNEL2_TILES } })
		{
			mesh.setMapSupport(channel, TRUE);
			mesh.setNumMapVerts(channel, 4);
			for(int i = 0; i < 4; ++i)
				mesh.mapVerts(channel)[i] = UVVert((corners[i].x + 2.f) / 4.f * tiles, (corners[i].y + 1.f) / 4.f * tiles, 0.f);
			mesh.mapFaces(channel)[0].setTVerts(0, 1, 2);
			mesh.mapFaces(channel)[1].setTVerts(0, 2, 3);
		}
		return tri;
	}

	void exportRoom(RenderOnlySession& session)
	{
		prepareSession(session, room->root, SIZE, 16);
		session.scene.camera.setCameraNode(room->find("Camera"));
		session.scene.exportScene(&room->root);
		session.scene.update();
		session.scene.camera.update(session.scene);
		readyCameraAndToneMapping(session.scene);
	}

	// The period in pixels along the rows of the checker's squares (8 rows high; their edges
	// across the rows lie every 8 rows), each band of squares averaged over its four middle rows,
	// the bands averaged.
	static double period(const std::function<double(int, int)>& grey)
	{
		double sum = 0;
		int bands = 0;
		for(int band = 1; band < SIZE / 8 - 1; ++band)
		{
			const auto value = [&](int x) {
				double v = 0;
				for(int y = band * 8 + 2; y < band * 8 + 6; ++y)
					v += grey(x, y);
				return v;
			};
			const double p = measuredPeriod(value, (int)(PIXELS_PER_METRE * 4.f / CHANNEL2_TILES));
			EXPECT_GT(p, 0.0) << "no checker along band " << band;
			sum += p;
			++bands;
		}
		return sum / bands;
	}

	TestUtils::TempDir tmp{ "veltramax_texture_render" };
	std::unique_ptr<HostScene> room;
	VM_Texture* texture = nullptr;
	std::string checker;
};

} // namespace

TEST_F(TextureRenderTest, CheckerOnChannelTwoHasItsPeriodInProcessAndThroughTheConsole)
{
	const double expected = PIXELS_PER_METRE * 4.0 / CHANNEL2_TILES; // 16 pixels
	{
		RenderOnlySession session;
		exportRoom(session);
		ASSERT_TRUE(session.createImageBuffers(false));
		ASSERT_TRUE(session.createRenderer(false)) << session.renderer->getErrorString().str();
		const std::string failure = renderSession(session, 16.0);
		ASSERT_TRUE(failure.empty()) << failure;
		const Veltra::FloatBuffer& image = *session.floatBuffer;
		ASSERT_EQ(image.pixels.size(), (size_t)SIZE * SIZE * 4);
		const double in_process = period([&](int x, int y) {
			const float* p = &image.pixels[((size_t)y * SIZE + x) * 4];
			return (double)p[0] + p[1] + p[2];
		});
		EXPECT_NEAR(in_process, expected, 1.0);
		session.end();
	}

	// The scene file carries the texture on UV set 1, and the console program renders the same.
	RenderOnlySession session;
	exportRoom(session);
	// Under a name of its own: the picture may not overwrite the scene's texture, checker.png.
	const ConsolePicture picture = renderWithConsole(*session.scene.getRootNode(), tmp, "checker_render", SIZE, SIZE);
	session.end();
	std::ifstream written(tmp.file("checker_render.vls"));
	const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
	EXPECT_NE(text.find("<uv_set_index>1</uv_set_index>"), std::string::npos);
	ASSERT_FALSE(picture.empty());
	EXPECT_NEAR(period([&](int x, int y) { return picture.grey(x, y); }), expected, 1.0);
}

// Through the runner, the built plug-in's texture is a map of one block of version 2 that
// answers the export interface, previews its colour without a file, and with the checker
// image its pixel at the middle, linear (the dark square just right of (0.5, 0.5): 13 / 255 raised to
// the host's 2.2, then to the exponent over it).
TEST_F(TextureRenderTest, RunnerMakesThePluginsTexture)
{
	const std::string runner = std::string("'") + VELTRA_BIN_DIR + "/maxsim' --describe-map 'Veltra Texture' ";
	const std::string plugin = std::string(" '") + VELTRA_BIN_DIR + "/plugins/VeltraMax.so' 2>&1";
	CommandResult r = runCommand(runner + plugin);
	ASSERT_EQ(r.status, 0) << r.text;
	EXPECT_NE(r.text.find("Map \"Veltra Texture\": 1 reference(s), export interface yes\n  block \"Parameters\" version 2: source_file/9 tex_coords/1 "
						  "texture_a/0"), std::string::npos) << r.text;
	EXPECT_NE(r.text.find("  colour 0.6000 0.5000 0.4000 1.0000\n"), std::string::npos) << r.text;
	r = runCommand(runner + "--map-file '" + checker + "'" + plugin);
	ASSERT_EQ(r.status, 0) << r.text;
	char expected[64];
	const double v = std::pow(13.0 / 255.0, 2.2);
	std::snprintf(expected, sizeof(expected), "  colour %.4f %.4f %.4f 1.0000\n", v, v, v);
	EXPECT_NE(r.text.find(expected), std::string::npos) << r.text;
}
