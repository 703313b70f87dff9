#pragma once

// The plug-in started over an SDK library in a temporary folder, and a document whose active
// render data selects the plug-in's render-settings video post: a sphere 4 m in front of the
// editor camera in a uniform white environment, rendered to a few samples per pixel on one
// thread.

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/VideoPostRender.h"
#include "exporters/cveltra/source/HostHelpers.h"
#include "exporters/cveltra/source/InHostRenderState.h"
#include "exporters/cveltra/source/PluginStart.h"
#include "exporters/cveltra/source/VeltraSDK.h"
#include "exporters/cveltra/source/SceneExport/ExportCamera.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "exporters/cveltra/source/testsupport/BackgroundMaterial.h"
#include "exporters/cveltra/source/testsupport/ExportFixture.h"
#include "exporters/cveltra/source/testsupport/PluginFolder.h"
#include "exporters/cveltra/source/videopost/VeltraRenderSettings.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

class InHostRenderFixture : public testing::Test
{
public:
	static constexpr int32_t W = 16;
	static constexpr int32_t H = 12;

protected:
	// The SDK library the plug-in loads: the built one unless a test names another.
	virtual std::string sdkLibrary() const = 0;

	void SetUp() override
	{
		fakehost::state().reset();
		fakehost::clearEditorViewFrames();
		sdkContext = Reference<Veltra::VeltraContext>();
		ASSERT_NO_FATAL_FAILURE(startPluginInFolder(tmp, VELTRA_PLUGIN_RES_DIR, sdkLibrary()));

		document.renderData.resize(1);
		effect = fakehost::addVideoPost(document, document.renderData[0], RENDER_SETTINGS_PLUGIN_ID);
		ASSERT_NE(effect, nullptr);
		fakehost::Container& q = effect->data;
		// A uniform white environment: a plug-in background material emitting 1.
		fakehost::Material* white = makeUniformBackgroundMaterial(document, 1.0, "White");
		ASSERT_NE(white, nullptr);
		q.set(RS_BACKGROUND, (int64_t)RS_BACKGROUND_MATERIAL);
		q.set(RS_BACKGROUND_MATERIAL_LINK, fakehost::Link{ white->marker });
		q.set(RS_HALT_SPP, 2.0);
		q.setBool(RS_AUTO_THREADS, false);
		q.set(RS_NUM_THREADS, (int64_t)1);
		q.setBool(RS_SAVE_VLI, false);
		q.setBool(RS_SAVE_PNG, false);
		auto sphere = fakehost::makeObject(fakehost::OBJECT_SPHERE, "Ball");
		// 4 m in front of the editor camera, in the document's centimetres.
		sphere->localMatrix = translation(0, 0, 400);
		document.addObject(sphere);
	}
	void TearDown() override
	{
		// The last render's image saver is still held: the plug-in's end lets it go first.
		document.renderData.clear();
		PluginEnd();
		EXPECT_TRUE(inHostImageSaver.isNull());
	}

	fakehost::RenderResult render(const fakehost::RenderRequest& request, fakehost::RenderOutput& output, bool with_size = true)
	{
		if(with_size)
			context.outputSize = std::make_pair(W, H);
		return fakehost::renderDocument(document, request, context, output);
	}
	// The editor camera's tag asks for linear tone mapping: the 8-bit picture then follows the
	// rendered light, with the ball and the background well inside the 8-bit range.
	void useLinearToneMapping()
	{
		fakehost::Tag* tag = fakehost::activeViewCamera(document)->addTag(TAG_CAMERA);
		tag->data.set(CameraTagParam::TONE_MAPPER, (int64_t)CameraTagChoice::TONE_LINEAR);
		tag->data.set(CameraTagParam::REINHARD_PRE_SCALE, 0.5);
	}
	static bool stateCleared()
	{
		Lock lock(inHostRenderState.mutex);
		return inHostRenderState.renderer.isNull() && inHostRenderState.toneMapper.isNull() && inHostRenderState.sceneRoot.isNull() &&
			!inHostRenderState.paused && !inHostRenderState.toneMapRequested && !inHostRenderState.newRender;
	}
	// The calls made, as kind (negative for a stage's end) and result.
	static std::vector<std::pair<int32_t, int32_t>> kindsAndResults(const fakehost::RenderResult& r)
	{
		std::vector<std::pair<int32_t, int32_t>> out;
		for(const fakehost::VideoPostCallRecord& c : r.calls)
			out.push_back({ c.kind * (c.open ? 1 : -1), c.result });
		return out;
	}

	TestUtils::TempDir tmp{ "cveltra_inhost_render" };
	fakehost::Document document;
	fakehost::VideoPost* effect = nullptr;
	fakehost::RenderContext context;
};

#ifdef VELTRA_SDK_LIBRARY_PATH
// Over the built SDK library.
class InHostRenderLibraryTest : public InHostRenderFixture
{
protected:
	std::string sdkLibrary() const override { return VELTRA_SDK_LIBRARY_PATH; }
};
#endif
