// The session base over the built SDK library: settings written into the scene, the image
// buffers and tone mapper, the renderer on sound and broken graphs, and the end of a render.

#include "exporters/max/source/sessions/VM_Session.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/source/plugin/VM_Plugin_Instance.h"
#include "exporters/max/source/renderer/VM_Renderer.h"
#include "exporters/max/source/renderer/VM_Renderer_Params.h"
#include "exporters/max/source/testsupport/SessionRender.h"

#include "sdk/KeyFrame.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/Mesh.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/Spectrum.h"
#include "sdk_client/SDKMessages.h"
#include "sdk_client/ToneMapperDLLAPI.h"
#include "sdk_client/VeltraInterfaceImpl.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/VeltraException.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace VeltraMax;
using namespace MaxSDK;

namespace
{

// A mesh node of the given corners (one triangle for three, two for four), added to the root.
Reference<Veltra::SceneNodeMesh> addMesh(Veltra::SceneNodeRoot& root, const std::vector<Veltra::Mesh::Vec3f>& corners)
{
	Reference<Veltra::SceneNodeMesh> node = new Veltra::SceneNodeMesh();
	node->mesh = new Veltra::Mesh();
	node->mesh->num_uv_mappings = 0;
	for(const Veltra::Mesh::Vec3f& c : corners)
		node->mesh->vert_positions.push_back(c);
	const uint32_t uv[3] = { 0, 0, 0 };
	for(uint32_t first = 1; first + 1 < corners.size(); ++first)
	{
		const uint32_t v[3] = { 0, first, first + 1 };
		node->mesh->addTriangle(v, uv, 0);
	}
	node->mesh->validate();
	root.addNode(node);
	return node;
}

Reference<Veltra::SceneNodeMesh> addTriangle(Veltra::SceneNodeRoot& root)
{
	return addMesh(root, { { 0.f, 0.f, 0.f }, { 1.f, 0.f, 0.f }, { 0.f, 1.f, 0.f } });
}

// What the session still held when the renderer's interface object went.
struct AtRendererRelease
{
	bool seen = false;
	bool toneMapper = false, renderBuffer = false, floatBuffer = false, renderer = false;
};
AtRendererRelease at_release;
VM_Session* watched_session = nullptr;
Veltra::InterfaceBase::DestroyFunc original_destroy = nullptr;

void recordRendererRelease(Veltra::InterfaceBase* ob)
{
	at_release.seen = true;
	at_release.toneMapper = watched_session->toneMapper.nonNull();
	at_release.renderBuffer = watched_session->renderBuffer.nonNull();
	at_release.floatBuffer = watched_session->floatBuffer.nonNull();
	at_release.renderer = watched_session->renderer.nonNull();
	original_destroy(ob);
}

class TestSession : public VM_Session
{
public:
	bool setOutputBitmap(MaxSDK::Bitmap* bitmap) override
	{
		outputBitmap = bitmap;
		return true;
	}
	bool renderFrame() override { return false; }
	bool prepare() override { return false; }
};

class SessionTest : public testing::Test
{
protected:
	void SetUp() override
	{
		state().reset();
		state().programPath = std::string(VELTRA_BIN_DIR) + "/maxsim";
		::setenv("XDG_CONFIG_HOME", tmp.file("config").c_str(), 1);
		if(!pluginInstance)
			VM_Plugin_Instance::instance();
		ASSERT_FALSE(VM_Plugin_Instance::instance()->getContext().isNull());
		RendParams params;
		params.width = 64;
		params.height = 48;
		session.setRenderParams(params);
		session.haltSamplesPerPixel = 4;
		session.haltTime = 30;
		session.setSceneRoot(&hostRoot);
		session.applySettings(nullptr);
	}

	void TearDown() override { session.end(); }

	std::vector<std::string> log() const
	{
		std::vector<std::string> out;
		for(const LogRecord& r : state().log)
			out.push_back(r.describe());
		return out;
	}

	TestUtils::TempDir tmp{ "veltramax_session" };
	INode hostRoot;
	TestSession session;
};

} // namespace

// The size and preview flag come from the render parameters; the settings go into the scene's
// render settings, the image save period always 999999.
TEST_F(SessionTest, RenderParamsAndSettings)
{
	EXPECT_EQ(session.sceneRoot, &hostRoot);
	EXPECT_TRUE(session.scene.isBegun());
	Veltra::SceneNodeRenderSettingsRef settings = session.scene.getRenderSettings();
	EXPECT_EQ(settings->getDoubleSetting("image_save_period"), 999999.0);
	EXPECT_EQ(settings->getIntSetting("width"), 64);
	EXPECT_EQ(settings->getIntSetting("height"), 48);
	EXPECT_EQ(settings->getDoubleSetting("halt_samples_per_pixel"), 4.0);
	EXPECT_EQ(settings->getDoubleSetting("halt_time"), 30.0);

	RendParams preview;
	preview.answers = { { RENDER_PARAMS_PREVIEW_QUERY, 1 } };
	EXPECT_TRUE(session.setRenderParams(preview));
	EXPECT_TRUE(session.preview);
	RendParams other;
	other.answers = { { 0x1234, 1 } };
	EXPECT_FALSE(session.setRenderParams(other));

	FrameRendParams frame;
	frame.background = AColor(0.25f, 0.5f, 0.75f);
	session.setFrameParams(frame);
	EXPECT_EQ(session.scene.background.colour, Color(0.25f, 0.5f, 0.75f));
}

// The renderer's parameters reach the camera record through the base's settings: exposure,
// lens shift (mm to m), autofocus and the f-number or the aperture radius.
TEST_F(SessionTest, SettingsPassTheRendererParametersToTheCamera)
{
	VM_Renderer renderer;
	IParamBlock2* pb = renderer.pblock;
	ASSERT_NE(pb, nullptr);
	pb->SetValue(exposure_time, 0, 0.125f);
	pb->SetValue(lens_shift_right_distance, 0, 3.f);
	pb->SetValue(lens_shift_up_distance, 0, -2.f);
	pb->SetValue(VeltraMax::autofocus, 0, 0);
	pb->SetValue(use_radius, 0, 0);
	pb->SetValue(f_stop, 0, 5.6f);
	session.applySettings(pb);
	const Scene_Camera& camera = session.scene.camera;
	EXPECT_FLOAT_EQ(camera.exposureDuration, 0.125f);
	EXPECT_FLOAT_EQ(camera.lensShiftRight, 0.003f);
	EXPECT_FLOAT_EQ(camera.lensShiftUp, -0.002f);
	EXPECT_FALSE(camera.autofocus);
	EXPECT_FLOAT_EQ(camera.fNumber, 5.6f);
	EXPECT_FLOAT_EQ(camera.apertureRadius, -1.f);
	pb->SetValue(use_radius, 0, 1);
	pb->SetValue(aperture_radius, 0, 0.02f);
	session.applySettings(pb);
	EXPECT_FLOAT_EQ(camera.apertureRadius, 0.02f);
	EXPECT_FLOAT_EQ(camera.fNumber, -1.f);
}

// The image buffers: a float buffer of the image's size and a tone mapper that takes the
// scene's nodes; without the graph's tone-mapping node the update fails with the Part's text.
TEST_F(SessionTest, ImageBuffersAndToneMapper)
{
	ASSERT_TRUE(session.createImageBuffers(false)) << (log().empty() ? "" : log()[0]);
	ASSERT_FALSE(session.floatBuffer.isNull());
	EXPECT_EQ(session.floatBuffer->width, 64u);
	EXPECT_EQ(session.floatBuffer->height, 48u);
	EXPECT_FALSE(session.renderBuffer.isNull());
	EXPECT_FALSE(session.toneMapper.isNull());
	EXPECT_TRUE(log().empty());

	session.scene.getRootNode()->removeNode(session.scene.getTonemapping().getPointer());
	for(bool dialog : { false, true })
	{
		state().log.clear();
		EXPECT_FALSE(session.updateToneMapper(dialog));
		EXPECT_EQ(log(), (std::vector<std::string>{ std::string("error") + (dialog ? ", dialog" : "") +
			", VeltraMax Scene Error: Failed to update tonemapper: ToneMapperDLLAPI: the scene has no tone mapping: a <tonemapping> element is needed." }));
	}
}

// A graph the SDK cannot finalise is reported with the SDK's message (a dialog only when asked)
// and keeps the renderer and data manager as they were; a sound graph starts a renderer, which
// refuses a second initialisation.
TEST_F(SessionTest, RendererOnBrokenAndSoundGraphs)
{
	ASSERT_TRUE(session.createImageBuffers(false));
	ASSERT_TRUE(session.createRenderer(false)) << (log().empty() ? "" : log()[0]);
	Reference<Veltra::Renderer> first = session.renderer;
	Reference<Veltra::DataManager> data = session.dataManager;
	ASSERT_FALSE(first.isNull());
	ASSERT_FALSE(data.isNull());
	EXPECT_TRUE(session.scene.getRootNode()->isFinalised());
	EXPECT_TRUE(session.scene.getRootNode()->changed_nodes.empty());
	Veltra::Vector<Veltra::String> args;
	args.push_back(Veltra::String("Dummy_scene_path"));
	EXPECT_NE(first->impl->initialiseWithScene(session.scene.getRootNode(), session.renderBuffer, args, session.dataManager, session.toneMapper), 0);
	EXPECT_TRUE(log().empty());

	Reference<Veltra::SceneNodeModel> model = new Veltra::SceneNodeModel();
	model->geometry = addTriangle(*session.scene.getRootNode());
	model->material_uids.push_back(Veltra::SceneNodeUID(999));
	session.scene.getRootNode()->addNode(model);
	// The SDK's own message for this graph.
	std::string message;
	try
	{
		session.scene.getRootNode()->resolvePaths(Veltra::String("Dummy_scene_path"));
	}
	catch(Veltra::VeltraException& e)
	{
		message = e.what();
	}
	ASSERT_NE(message.find("UID 999"), std::string::npos) << message;
	for(bool dialog : { false, true })
	{
		state().log.clear();
		EXPECT_FALSE(session.createRenderer(dialog));
		ASSERT_EQ(state().log.size(), 1u);
		const LogRecord& r = state().log[0];
		EXPECT_EQ(r.title, "VeltraMax Scene Error");
		EXPECT_EQ(r.dialogue, dialog);
		EXPECT_EQ(r.text, message);
		EXPECT_EQ(session.renderer.getPointer(), first.getPointer());
		EXPECT_EQ(session.dataManager.getPointer(), data.getPointer());
	}
}

// The end of a render lets go of the render's SDK objects and the scene, keeping the data
// manager for the next render.
TEST_F(SessionTest, EndReleasesTheRender)
{
	ASSERT_TRUE(session.createImageBuffers(false));
	ASSERT_TRUE(session.createRenderer(false));
	MaxSDK::Bitmap bitmap(64, 48);
	session.setOutputBitmap(&bitmap);
	// The renderer goes last: when its interface object is destroyed the session holds none of
	// the other objects of the render.
	Veltra::InterfaceBase* interface = session.renderer->impl->interface.getPointer();
	ASSERT_NE(interface, nullptr);
	watched_session = &session;
	original_destroy = interface->destroyFunc;
	interface->destroyFunc = recordRendererRelease;
	session.end();
	EXPECT_TRUE(at_release.seen);
	EXPECT_FALSE(at_release.toneMapper);
	EXPECT_FALSE(at_release.renderBuffer);
	EXPECT_FALSE(at_release.floatBuffer);
	EXPECT_FALSE(at_release.renderer);
	EXPECT_TRUE(session.renderer.isNull());
	EXPECT_TRUE(session.toneMapper.isNull());
	EXPECT_TRUE(session.renderBuffer.isNull());
	EXPECT_TRUE(session.floatBuffer.isNull());
	EXPECT_FALSE(session.dataManager.isNull());
	EXPECT_FALSE(session.scene.isBegun());
	EXPECT_EQ(session.outputBitmap, nullptr);
	EXPECT_EQ(session.sceneRoot, nullptr);
	session.end();
}

// A camera looking along +y at an emitting quad that covers the right half of its view, rendered
// through the library with the session's objects: the tone-mapped float buffer is one value over
// the emitter (a black emitter seen directly has no noise but at its edge) and 0 beside it.
TEST_F(SessionTest, RendersAnEmitterThroughTheLibrary)
{
	RendParams params;
	params.width = 64;
	params.height = 64;
	session.setRenderParams(params);
	session.applySettings(nullptr);
	Reference<Veltra::SceneNodeRoot> root = session.scene.getRootNode();
	Veltra::SceneNodeCameraRef camera = session.scene.camera.camera;
	camera->keyframes.push_back(Veltra::KeyFrame());
	camera->aperture_radius = 1e-6;
	camera->autofocus = false;
	Veltra::SceneNodeTonemappingRef tonemapping = session.scene.getTonemapping();
	tonemapping->tonemap_type = Veltra::SceneNodeTonemapping::TonemapType_Linear;
	tonemapping->scale = 1.0;

	Reference<Veltra::DiffuseMaterial> black = new Veltra::DiffuseMaterial();
	black->albedo = new Veltra::ConstantWavelengthDependentParam(new Veltra::UniformSpectrum(0.0));
	black->base_emission = new Veltra::ConstantWavelengthDependentParam(new Veltra::UniformSpectrum(1.0));
	Veltra::SceneNodeMaterialRef emitter = new Veltra::SceneNodeMaterial(black);
	root->addNode(emitter);
	// At the focus distance, from the view's centre line to well past its right edge.
	const float d = (float)camera->focus_distance;
	Reference<Veltra::SceneNodeModel> model = new Veltra::SceneNodeModel();
	model->geometry = addMesh(*root, { { 0.f, d, -d }, { d, d, -d }, { d, d, d }, { 0.f, d, d } });
	model->materials.push_back(emitter);
	model->keyframes.push_back(Veltra::KeyFrame());
	root->addNode(model);

	ASSERT_TRUE(session.createImageBuffers(false)) << (log().empty() ? "" : log()[0]);
	ASSERT_TRUE(session.createRenderer(false)) << session.renderer->getErrorString().str();
	const std::string failure = renderSession(session, 16.0);
	ASSERT_TRUE(failure.empty()) << failure;
	// A render stopped within a pass has given some pixels one sample more than others, each
	// weighed by the same count: a row or column may stray from the mean by up to 1/spp of it.
	const double spp = session.renderer->impl->getSamplesPerPixel();
	ASSERT_GE(spp, 16.0);

	const Veltra::FloatBuffer& image = *session.floatBuffer;
	ASSERT_EQ(image.width, 64u);
	ASSERT_EQ(image.height, 64u);
	ASSERT_EQ(image.pixels.size(), 64u * 64u * 4u);
	// Left of the edge nothing; right of it every pixel lit, and no column or row differing from
	// the others by more than the spectral sampling noise (5 standard errors of its mean).
	constexpr int first_lit = 34; // columns 30 to 33 are mixed by the pixel filter
	for(int c = 0; c < 3; ++c)
	{
		SCOPED_TRACE(c);
		const auto at = [&](int x, int y) { return (double)image.pixels[((size_t)y * 64 + x) * 4 + c]; };
		double sum = 0, sum2 = 0;
		int n = 0;
		for(int y = 0; y < 64; ++y)
			for(int x = 0; x < 64; ++x)
			{
				if(x < 30)
				{
					EXPECT_EQ(at(x, y), 0.0) << x << ", " << y;
				}
				if(x >= first_lit)
				{
					EXPECT_GT(at(x, y), 0.0) << x << ", " << y;
					sum += at(x, y);
					sum2 += at(x, y) * at(x, y);
					++n;
				}
			}
		const double mean = sum / n;
		const double sigma = std::sqrt(std::max(0.0, sum2 / n - mean * mean));
		EXPECT_GT(mean, 0.0);
		EXPECT_LT(sigma, 0.5 * mean);
		for(int x = first_lit; x < 64; ++x)
		{
			double column = 0;
			for(int y = 0; y < 64; ++y)
				column += at(x, y);
			EXPECT_NEAR(column / 64, mean, 5 * sigma / std::sqrt(64.0) + mean / spp) << "column " << x;
		}
		for(int y = 0; y < 64; ++y)
		{
			double row = 0;
			for(int x = first_lit; x < 64; ++x)
				row += at(x, y);
			EXPECT_NEAR(row / (64 - first_lit), mean, 5 * sigma / std::sqrt(64.0 - first_lit) + mean / spp) << "row " << y;
		}
	}
}
