// The realtime preview following edits of the document while it renders over the built SDK
// library: which document-changed events send an update to the render, what the update
// rewrites, and that the next pictures show it.

#include "exporters/cveltra/source/testsupport/RealtimePreviewFixture.h"

#include "exporters/cveltra/fakehost/ContainerReads.h"
#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "sdk/Material.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeRenderSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace
{

using namespace RealtimePreviewGadget;

// The plug-in material's albedo colour.
constexpr int32_t ALBEDO_COLOUR = 6114;

class RealtimePreviewChangesTest : public RealtimePreviewFixture
{
protected:
	std::string sdkLibrary() const override { return VELTRA_SDK_LIBRARY_PATH; }

	// The sky's tables for the library, as an installation has them.
	void installSkyData()
	{
		const std::string data = tmp.file("cveltraR20") + "/veltra_x64/data";
		std::filesystem::create_directories(data);
		if(!std::filesystem::exists(data + "/skydata"))
			std::filesystem::create_directory_symlink(std::string(VELTRA_SOURCE_DIR) + "/data/skydata", data + "/skydata");
	}
	// One document-changed event of the host; the updates it sent.
	int event()
	{
		const int before = area().sceneUpdates;
		EXPECT_EQ(fakehost::sendCoreMessage(fakehost::EVMSG_CHANGE), 1);
		return area().sceneUpdates - before;
	}
	// The picture after the render took the update: two passes later.
	bool freshPicture() { return nextPicture() && nextPicture(); }
	// The first lit picture of a render: on a loaded machine one of the first pictures has come
	// out black (once in a CI run), so the start waits for the background to show.
	bool firstLitPicture()
	{
		return freshPicture() && runUntil([&] { return topRowGreen() > 10; });
	}
	// Channel means over the central 4 x 4 pixels (the ball) and the top row (the background).
	std::array<double, 3> centre()
	{
		std::array<double, 3> m{};
		for(int32_t y = H / 2 - 2; y < H / 2 + 2; ++y)
			for(int32_t x = W / 2 - 2; x < W / 2 + 2; ++x)
				for(int c = 0; c < 3; ++c)
					m[(size_t)c] += area().bitmap.pixels[((size_t)y * W + (size_t)x) * 3 + (size_t)c] / 16.0;
		return m;
	}
	double topRowGreen()
	{
		double sum = 0;
		for(int32_t x = 0; x < W; ++x)
			sum += area().bitmap.pixels[(size_t)x * 3 + 1] / (double)W;
		return sum;
	}
};

TEST_F(RealtimePreviewChangesTest, CameraMovesAndWhiteBalanceReachTheRender)
{
	useLinearToneMapping();
	fakehost::BaseObject* camera = fakehost::activeViewCamera(document);
	start();
	// Nothing edited since the start.
	EXPECT_EQ(event(), 0);
	ASSERT_TRUE(firstLitPicture());
	EXPECT_LT(centre()[1], topRowGreen() - 10) << "the ball is in view";

	// The camera moves 20 m sideways: the ball leaves the view.
	ASSERT_TRUE(dialog().userSetInt(HALT_SPP, 4));
	ASSERT_TRUE(runUntil([&] { return area().halted; }));
	camera->localMatrix.off.x += 2000;
	camera->globalMatrix.off.x += 2000;
	fakehost::raiseDirty(camera, fakehost::DIRTY_DATA);
	EXPECT_EQ(event(), 1);
	EXPECT_FALSE(area().halted) << "a halted render resumes after a change";
	EXPECT_EQ(area().toneMapInterval, 250);
	EXPECT_EQ(area().lastToneMapTick, 0);
	EXPECT_EQ(area().sceneRoot->getCamera()->keyframes.size(), 1u);
	EXPECT_EQ(event(), 0);
	ASSERT_TRUE(dialog().userSetInt(HALT_SPP, -1));
	// The pictures come to show the new view (the ball out of it).
	ASSERT_TRUE(runUntil([&] { return std::abs(centre()[1] - topRowGreen()) < 8; }));

	// A custom white point on the camera tag goes into the render settings.
	fakehost::Tag* tag = camera->findTag(TAG_CAMERA);
	ASSERT_NE(tag, nullptr);
	tag->data.set(CameraTagParam::WHITE_BALANCE, (int64_t)CameraTagChoice::WHITE_BALANCE_CUSTOM);
	tag->data.set(CameraTagParam::WHITE_POINT_X, 0.31);
	tag->data.set(CameraTagParam::WHITE_POINT_Y, 0.35);
	fakehost::raiseDirty(camera, fakehost::DIRTY_DATA);
	EXPECT_EQ(event(), 1);
	Veltra::SceneNodeRenderSettingsRef rs = area().sceneRoot->getRenderSettings().downcast<Veltra::SceneNodeRenderSettings>();
	ASSERT_TRUE(rs->white_point.nonNull());
	EXPECT_EQ(rs->white_point->x, 0.31);
	EXPECT_EQ(rs->white_point->y, 0.35);
	ASSERT_TRUE(freshPicture());
}

TEST_F(RealtimePreviewChangesTest, EditedPluginMaterialsConvertAgainIntoTheirNodes)
{
	useLinearToneMapping();
	fakehost::Material* ball = document.createMaterial(VELTRA_MATERIAL_ID, "Ball");
	ASSERT_NE(ball, nullptr);
	ball->data.set(ALBEDO_COLOUR, fakehost::Vector{ 0.5, 0.5, 0.5 });
	document.objects[0]->addTag(fakehost::TAG_TEXTURE)->material = ball;
	start();
	ASSERT_TRUE(area().exporterState);
	const auto found = area().exporterState->materialMap.find(ball);
	ASSERT_NE(found, area().exporterState->materialMap.end());
	const Veltra::SceneNodeRef node = found->second.first;
	ASSERT_TRUE(firstLitPicture());
	const std::array<double, 3> grey = centre();
	EXPECT_NEAR(grey[0], grey[1], 8);
	EXPECT_LT(grey[1], topRowGreen() - 10);

	// A material added after the start is only recorded, until its next edit.
	fakehost::Material* later = document.createMaterial(VELTRA_MATERIAL_ID, "Later");
	ASSERT_NE(later, nullptr);
	fakehost::raiseDirty(later, fakehost::DIRTY_DATA);
	EXPECT_EQ(event(), 0);
	EXPECT_EQ(event(), 0);
	fakehost::raiseDirty(later, fakehost::DIRTY_DATA);
	EXPECT_EQ(event(), 1);

	// The ball turns red: the same node, converted again, and the picture follows.
	ball->data.set(ALBEDO_COLOUR, fakehost::Vector{ 0.9, 0.08, 0.08 });
	fakehost::raiseDirty(ball, fakehost::DIRTY_DATA);
	EXPECT_EQ(event(), 1);
	EXPECT_EQ(area().exporterState->materialMap.at(ball).first.getPointer(), node.getPointer());
	ASSERT_TRUE(runUntil([&] { return centre()[0] > centre()[1] + 20; }));

	// Other material types are only recorded.
	std::shared_ptr<fakehost::Material> standard = std::make_shared<fakehost::Material>();
	standard->type = fakehost::MATERIAL_STANDARD;
	document.materials.push_back(standard);
	EXPECT_EQ(event(), 0);
	fakehost::raiseDirty(standard.get(), fakehost::DIRTY_DATA);
	EXPECT_EQ(event(), 0);
}

TEST_F(RealtimePreviewChangesTest, EnvironmentChangesExportTheBackgroundAgain)
{
	// The sun and sky, with the sun object pointing down along -y.
	auto sun = fakehost::makeObject(fakehost::OBJECT_LIGHT, "Sun");
	sun->marker = fakehost::state().nextMarker++;
	sun->localMatrix.v2 = { 0, 0, 1 };
	sun->localMatrix.v3 = { 0, -1, 0 };
	sun->globalMatrix = sun->localMatrix;
	fakehost::BaseObject* s = document.addObject(sun);
	installSkyData();
	effect->data.set(RS_BACKGROUND, (int64_t)RS_BACKGROUND_SUN_SKY);
	effect->data.set(RS_SUN_OBJECT, fakehost::Link{ s->marker });
	start();
	EXPECT_EQ(event(), 0);
	const auto sundir = [&] {
		Reference<Veltra::SunSkyMaterial> m = area().sceneRoot->getBackgroundSettings()->background_material.downcast<Veltra::SunSkyMaterial>();
		return m.isNull() ? std::array<double, 3>{ 0, 0, 0 } : std::array<double, 3>{ m->sundir[0], m->sundir[1], m->sundir[2] };
	};
	EXPECT_EQ(sundir(), (std::array<double, 3>{ 0, 0, 1 }));

	// Rotating the sun (its cache count) re-exports the background once.
	s->globalMatrix.v3 = { 0, -0.6, 0.8 };
	s->globalMatrix.v2 = { 0, 0.8, 0.6 };
	fakehost::raiseDirty(s, fakehost::DIRTY_CACHE);
	EXPECT_EQ(event(), 1);
	EXPECT_EQ(sundir(), (std::array<double, 3>{ 0, -0.8, 0.6 }));
	EXPECT_EQ(event(), 0);
	ASSERT_TRUE(freshPicture());

	// An edit of the render settings does too.
	fakehost::raiseDirty(effect, fakehost::DIRTY_DATA);
	EXPECT_EQ(event(), 1);
	EXPECT_EQ(event(), 0);
}

TEST_F(RealtimePreviewChangesTest, BackgroundMaterialWithDifferingCountsReportsNoChange)
{
	// The fixture's background material, its data and cache counts apart.
	fakehost::Material* white = fakehost::getLinkedMaterial(effect->data, RS_BACKGROUND_MATERIAL_LINK, &document);
	ASSERT_NE(white, nullptr);
	fakehost::raiseDirty(white, fakehost::DIRTY_CACHE);
	fakehost::raiseDirty(white, fakehost::DIRTY_CACHE);
	ASSERT_NE(fakehost::dirtyCount(white, fakehost::DIRTY_DATA), fakehost::dirtyCount(white, fakehost::DIRTY_CACHE));
	installSkyData();
	effect->data.set(RS_BACKGROUND, (int64_t)RS_BACKGROUND_BOTH);
	start();
	for(int i = 0; i < 3; ++i)
		EXPECT_EQ(event(), 0) << i;
	ASSERT_TRUE(nextPicture());
	const int32_t interval = area().toneMapInterval;
	EXPECT_EQ(event(), 0);
	EXPECT_EQ(area().toneMapInterval, interval);

	// Its edit re-exports the background (and converts the material): one update.
	fakehost::raiseDirty(white, fakehost::DIRTY_DATA);
	EXPECT_EQ(event(), 1);
	EXPECT_EQ(event(), 0);
}

} // namespace
