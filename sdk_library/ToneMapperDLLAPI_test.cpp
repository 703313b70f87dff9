#include "sdk_client/ToneMapperDLLAPI.h"

#include "core/Mutex.h"
#include "core/PCG32.h"
#include "core/PrintOutput.h"
#include "core/StringUtils.h"
#include "core/TaskManager.h"
#include "core/TestUtils.h"
#include "graphics/FontTestUtils.h"
#include "graphics/ImageMap.h"
#include "graphics/LogoDrawer.h"
#include "graphics/TextDrawer.h"
#include "render/camera/RenderSettingsBuilder.h"
#include "render/drivers/GlobalLibrary.h"
#include "render/integrators/MasterBuffer.h"
#include "sdk_client/RenderBuffer.h"
#include "scene_io/Settings.h"
#include "sdk/FloatBuffer.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/UInt8Buffer.h"
#include "sdk_library/ToneMapperState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

using namespace Veltra;
using TestUtils::Gate;
using TestUtils::TempDir;

namespace
{

void waitFor(const std::function<bool()>& cond)
{
	while(!cond())
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Blocks the runner it lands on until its gate opens or it is cancelled.
struct BlockingTask : public Task
{
	explicit BlockingTask(Gate* gate_) : gate(gate_) {}
	void run(size_t) override
	{
		started = true;
		if(gate)
			gate->wait();
		else
			waitFor([&] { return cancelled.load(); });
	}
	void cancel() override { cancelled = true; }
	Gate* gate;
	std::atomic<bool> started{false};
	std::atomic<bool> cancelled{false};
};

// A tone mapper over a master buffer of w x h image pixels, margin 2, that the rig fills with
// random values; a font of its own in the program directory.
struct Rig
{
	Rig(uint64_t w_ = 24, uint64_t h_ = 18, uint64_t ss_ = 2, size_t num_layers = 1, RenderChannelInfo info = RenderChannelInfo())
	:	w(w_), h(h_), ss(ss_), margin(2)
	{
		FontTestUtils::writePatternFont(base.file("font.png"));
		FontTestUtils::writeText(base.file("font.ini"), FontTestUtils::widthsText(std::vector<int>(256, 7)));

		Reference<SceneNodeRoot> root = new SceneNodeRoot();
		settings = SceneNodeRenderSettings::getDefaults();
		settings->width.set((int32_t)w);
		settings->height.set((int32_t)h);
		settings->super_sample_factor.set((int32_t)ss);
		settings->dithering.set(false);
		root->addNode(settings);
		render_buffer = new RenderBuffer(root);

		info.progressive = false;
		info.alpha = true;
		std::vector<std::string> names;
		for(size_t i = 0; i < num_layers; ++i)
			names.push_back("layer " + std::to_string(i));
		render_buffer->masterBuffer.reset(new MasterBuffer((w + 2 * margin) * ss, (h + 2 * margin) * ss, num_layers, w, h, margin, ss, names,
			false, false, false, info));
		fill(1);

		tonemapping = new SceneNodeTonemapping();
		camera = new SceneNodeCamera();
		uint8 = new UInt8Buffer();
		floats = new FloatBuffer();
		api = Handle<ToneMapperDLLAPI>(new ToneMapperDLLAPI());
		String error;
		api->initialise(String(base.path()), String(appdata.path()), render_buffer, uint8, floats, error);
		EXPECT_EQ(error.str(), "");
	}

	MasterBuffer& mb() { return *render_buffer->masterBuffer; }

	// Sets the preview divisor (image pixels per buffer pixel) and fills the buffer at that size.
	void fill(uint64_t d)
	{
		mb().setResolutionDivisor(d == 1 ? 1 : ss * d);
		mb().frontDivisor = d == 1 ? 1 : ss * d;
		PCG32 rng(7);
		for(size_t i = 0; i < mb().channels.numFloats(); ++i)
			mb().channels.frontData[i] = rng.unitRandom();
		mb().frontSamples = (double)(mb().channels.width * mb().channels.height);
	}

	void update()
	{
		String error;
		api->update(tonemapping, settings, camera, error);
		ASSERT_EQ(error.str(), "");
	}

	// What the pipeline gives when called directly: the float picture and the 8-bit one.
	void direct(Image4f& picture, Bitmap& bitmap, bool& display_referred, int32_t solo = -1)
	{
		StandardPrintOutput print;
		RendererSettings s = makeRendererSettings(settings.getPointer(), print);
		s.tone_mapper = createToneMapper(*tonemapping, camera.getPointer(), base.path());
		std::vector<float> table;
		s.downsize_filter->makeFilterTable((unsigned int)ss, table);
		std::vector<Colour3f> weights;
		for(size_t i = 0; i < mb().channels.layers.size(); ++i)
		{
			Colour3f g(1.f);
			if(i < s.layer_settings.size())
				g = Colour3f((float)s.layer_settings[i].gain_xyz[0], (float)s.layer_settings[i].gain_xyz[1], (float)s.layer_settings[i].gain_xyz[2]);
			weights.push_back((solo == -1 || solo == (int32_t)i) ? g : Colour3f(0.f));
		}
		const uint64_t d = mb().frontDivisor == 1 ? 1 : std::max<uint64_t>(1, mb().frontDivisor / ss);
		picture.resizeNoCopy((w + d - 1) / d, (h + d - 1) / d);
		TaskManager tm(2);
		ImagingPipeline::PipelineScratch scratch, conversion;
		ImagingPipeline::runPipeline(scratch, mb().channels, nullptr, w, h, ss, nullptr, 0, weights.data(), weights.size(), 1.f, 1.f, s,
			table.data(), nullptr, picture, nullptr, display_referred, margin, tm, mb().frontDivisor, true, true, nullptr, nullptr);
		Image4f copy = picture;
		ImagingPipeline::toNonLinearSpace(tm, conversion, s.shadow_pass, s.dithering, copy, display_referred, &bitmap);
	}

	std::string runCapturingOutput()
	{
		testing::internal::CaptureStdout();
		api->updateAndWait();
		return testing::internal::GetCapturedStdout();
	}

	TempDir base, appdata;
	uint64_t w, h, ss, margin;
	Reference<SceneNodeRenderSettings> settings;
	Reference<SceneNodeTonemapping> tonemapping;
	Reference<SceneNodeCamera> camera;
	Reference<RenderBuffer> render_buffer;
	Reference<UInt8Buffer> uint8;
	Reference<FloatBuffer> floats;
	Handle<ToneMapperDLLAPI> api;
};

const Colour4f& floatPixel(const FloatBuffer& fb, size_t x, size_t y)
{
	return *reinterpret_cast<const Colour4f*>(fb.pixels.data() + (y * fb.width + x) * 4);
}

} // namespace


// Both outputs are what the pipeline and the 8-bit conversion give when called directly; a
// completed run is reported once.
TEST(ToneMapperDLLAPI, OutputsEqualThePipelineCalledDirectly)
{
	for(const bool async : { false, true })
	{
		Rig rig(24, 18, 2, 2);
		rig.update();
		if(async)
		{
			rig.api->updateAsync();
			rig.api->updateAndWait(); // a second run, same picture
		}
		else
			rig.api->updateAndWait();
		EXPECT_TRUE(rig.api->isIdle());
		EXPECT_TRUE(rig.api->getAndClearImageUpdated());
		EXPECT_FALSE(rig.api->getAndClearImageUpdated());

		Image4f picture;
		Bitmap bitmap;
		bool display_referred = true;
		rig.direct(picture, bitmap, display_referred);
		EXPECT_FALSE(display_referred); // the linear mapper: the float output is not raised
		ASSERT_EQ(rig.floats->width, 24u);
		ASSERT_EQ(rig.floats->height, 18u);
		ASSERT_EQ(rig.floats->pixels.size(), 24u * 18 * 4);
		for(size_t i = 0; i < picture.numPixels(); ++i)
			for(int k = 0; k < 4; ++k)
				ASSERT_FLOAT_EQ(rig.floats->pixels.data()[i * 4 + k], picture.getPixelData()[i].x[k]) << i;
		EXPECT_EQ(rig.uint8->width, 24u);
		EXPECT_EQ(rig.uint8->height, 18u);
		EXPECT_TRUE(rig.uint8->updated);
		ASSERT_EQ(rig.uint8->image.getWidth(), 24u);
		ASSERT_EQ(rig.uint8->image.getBytesPP(), 4u);
		EXPECT_EQ(std::memcmp(rig.uint8->image.getData(), bitmap.getData(), bitmap.numBytes()), 0);
	}
}


// The 8-bit picture names the samples per image pixel of the buffer it was made from, so that a
// display can tell a render's later frames from its earlier ones.
TEST(ToneMapperDLLAPI, ThePictureNamesTheSamplesPerPixelItWasMadeFrom)
{
	Rig rig(24, 18, 2);
	EXPECT_EQ(rig.uint8->samples_per_pixel, 0.0);
	rig.update();
	for(const double spp : { 1.0, 4.0, 2.5 })
	{
		{
			BufferLock lock(rig.mb());
			rig.mb().frontSamples = spp * 24 * 18;
		}
		rig.api->updateAndWait();
		Lock lock(rig.uint8->mutex);
		EXPECT_DOUBLE_EQ(rig.uint8->samples_per_pixel, spp);
		// And the figures a save of the picture records, whatever the render does later.
		EXPECT_DOUBLE_EQ(rig.uint8->num_samples, spp * 24 * 18);
		EXPECT_GE(rig.uint8->render_time, 0.0);
	}
}


// Before the first successful update nothing is queued; the node checks come in their order
// and queue nothing either; neither does a request for post-process diffraction while this
// build cannot make its filter.
TEST(ToneMapperDLLAPI, RejectedUpdatesQueueNothing)
{
	Rig rig;
	rig.api->updateAsync();
	rig.api->updateAndWait();
	EXPECT_TRUE(rig.api->isIdle());
	EXPECT_FALSE(rig.api->getAndClearImageUpdated());
	EXPECT_EQ(rig.floats->width, 0u);

	struct Case { bool tonemapping, settings, camera; const char* error; };
	const Case cases[] = {
		{ false, false, false, "ToneMapperDLLAPI: Camera node is invalid." },
		{ true, true, false, "ToneMapperDLLAPI: Camera node is invalid." },
		{ false, false, true, "ToneMapperDLLAPI: Rendersettings node is invalid." },
		{ true, false, true, "ToneMapperDLLAPI: Rendersettings node is invalid." },
		{ false, true, true, "ToneMapperDLLAPI: the scene has no tone mapping: a <tonemapping> element is needed." },
	};
	for(const Case& c : cases)
	{
		String error("old text");
		rig.api->update(c.tonemapping ? rig.tonemapping : nullptr, c.settings ? rig.settings : nullptr,
			c.camera ? rig.camera : nullptr, error);
		EXPECT_EQ(error.str(), c.error);
		EXPECT_FALSE(rig.api->updateRequested);
	}

	// Settings the builder refuses: the reason, nothing queued.
	String error;
	rig.settings->width.set(-1);
	rig.api->update(rig.tonemapping, rig.settings, rig.camera, error);
	EXPECT_EQ(error.str(), "Image width must be >= 0.");
	rig.api->updateAndWait();
	EXPECT_TRUE(rig.api->isIdle());
	EXPECT_FALSE(rig.api->getAndClearImageUpdated());

	// A good update clears the text.
	rig.settings->width.set(24);
	error = String("old text");
	rig.api->update(rig.tonemapping, rig.settings, rig.camera, error);
	EXPECT_EQ(error.str(), "");
	rig.api->updateAndWait();
	EXPECT_TRUE(rig.api->getAndClearImageUpdated());
}


// Post-process diffraction is accepted; the update task builds the filter image into the state's
// holder and the run applies it.
TEST(ToneMapperDLLAPI, PostProcessDiffractionIsBuiltByTheUpdate)
{
	Rig rig;
	rig.settings->aperture_diffraction.set(true);
	rig.settings->post_process_diffraction.set(true);
	String error("old text");
	rig.api->update(rig.tonemapping, rig.settings, rig.camera, error);
	EXPECT_EQ(error.str(), "");
	EXPECT_TRUE(rig.api->updateRequested);
	rig.api->updateAndWait();
	EXPECT_TRUE(rig.api->getAndClearImageUpdated());
	ASSERT_TRUE(rig.api->state->diffraction.nonNull());
	ASSERT_TRUE(rig.api->state->diffraction->filter_image.nonNull());
	EXPECT_EQ(rig.api->state->diffraction->supersample_factor, rig.ss);
}


// With the runner held, update A, a run, update B and a run: A and the first run are
// superseded and do nothing, B and the run after it take effect.
TEST(ToneMapperDLLAPI, NewerUpdateSupersedesWaitingUpdatesAndRuns)
{
	Rig rig;
	Gate gate;
	Reference<BlockingTask> blocker(new BlockingTask(&gate));
	rig.api->queueTask(blocker);
	waitFor([&] { return blocker->started.load(); });

	rig.tonemapping->scale = 3.0;
	rig.update();
	rig.api->updateAsync();
	rig.tonemapping->scale = 0.25;
	rig.update();
	rig.api->setSoloLayer(0); // setters are not superseded
	rig.api->updateAsync();
	EXPECT_FALSE(rig.api->isIdle());

	std::vector<std::string> queued;
	rig.api->taskManager->forEachQueuedTask([&](Task& t) {
		if(UpdateTask* u = dynamic_cast<UpdateTask*>(&t))
			queued.push_back(std::string("update ") + (u->active ? "active" : "inactive"));
		else if(ToneMapTask* r = dynamic_cast<ToneMapTask*>(&t))
			queued.push_back(std::string("run ") + (r->active ? "active" : "inactive"));
		else
			queued.push_back("setter");
	});
	EXPECT_EQ(queued, (std::vector<std::string>{ "update inactive", "run inactive", "update active", "setter", "run active" }));

	gate.open();
	rig.api->updateAndWait();
	EXPECT_TRUE(rig.api->getAndClearImageUpdated());
	EXPECT_EQ(rig.api->state->soloLayer, 0);
	Image4f picture;
	Bitmap bitmap;
	bool display_referred;
	rig.direct(picture, bitmap, display_referred); // with scale 0.25
	for(size_t i = 0; i < picture.numPixels(); ++i)
		ASSERT_FLOAT_EQ(rig.floats->pixels.data()[i * 4], picture.getPixelData()[i].x[0]) << i;
}


// Layer weights over a table of gains: more and fewer layers than gains, a disabled gain, and
// every solo choice including a layer without a gain.
TEST(ToneMapperDLLAPI, LayerWeights)
{
	RendererSettings s;
	s.layer_settings = { { { 2, 3, 4 }, true, "a" }, { { 5, 6, 7 }, false, "b" } };
	const Colour3f g0(2, 3, 4), g1(5, 6, 7), one(1.f), zero(0.f);
	struct Case { size_t layers; int32_t solo; std::vector<Colour3f> expected; };
	const Case cases[] = {
		{ 1, -1, { g0 } },
		{ 2, -1, { g0, zero } },
		{ 4, -1, { g0, zero, one, one } },
		{ 4, 0, { g0, zero, zero, zero } },
		{ 4, 1, { zero, g1, zero, zero } }, // a disabled layer shown alone keeps its gain
		{ 4, 3, { zero, zero, zero, one } }, // a layer beyond the gains
		{ 2, 5, { zero, zero } },            // no such layer
		{ 0, -1, {} },
	};
	for(const Case& c : cases)
	{
		std::vector<Colour3f> weights(7, Colour3f(9.f));
		computeLayerWeights(s, c.layers, c.solo, weights);
		ASSERT_EQ(weights.size(), c.expected.size());
		for(size_t i = 0; i < weights.size(); ++i)
		{
			EXPECT_EQ(weights[i].r, c.expected[i].r) << c.layers << " layers, solo " << c.solo << ", layer " << i;
			EXPECT_EQ(weights[i].g, c.expected[i].g);
			EXPECT_EQ(weights[i].b, c.expected[i].b);
		}
	}

	// Through the API: a solo layer gives the pipeline's picture with only that layer.
	Rig rig(16, 12, 1, 3);
	rig.update();
	rig.api->setSoloLayer(1);
	rig.api->updateAndWait();
	Image4f picture;
	Bitmap bitmap;
	bool display_referred;
	rig.direct(picture, bitmap, display_referred, 1);
	for(size_t i = 0; i < picture.numPixels(); ++i)
		ASSERT_FLOAT_EQ(rig.floats->pixels.data()[i * 4 + 1], picture.getPixelData()[i].x[1]) << i;
}


// At preview divisors the working image is repeated in d x d blocks in both outputs; without
// upsampling it sits at the start of each output, and the float buffer reports the full size.
TEST(ToneMapperDLLAPI, ReducedResolutionOutputs)
{
	for(const uint64_t d : { 1, 2, 4 })
	{
		Rig rig(100, 60, 2);
		rig.fill(d);
		rig.update();
		rig.api->updateAndWait();
		const size_t iw = (size_t)((100 + d - 1) / d), ih = (size_t)((60 + d - 1) / d);
		Image4f picture;
		Bitmap bitmap;
		bool display_referred;
		rig.direct(picture, bitmap, display_referred);
		ASSERT_EQ(picture.getWidth(), iw);

		ASSERT_EQ(rig.floats->width, 100u);
		ASSERT_EQ(rig.floats->height, 60u);
		ASSERT_EQ(rig.uint8->image.getWidth(), 100u);
		ASSERT_EQ(rig.uint8->image.getHeight(), 60u);
		EXPECT_EQ(rig.uint8->width, iw);
		EXPECT_EQ(rig.uint8->height, ih);
		for(size_t y = 0; y < 60; ++y)
			for(size_t x = 0; x < 100; ++x)
			{
				const Colour4f& expected = picture.getPixel(x / d, y / d);
				for(int k = 0; k < 4; ++k)
					ASSERT_FLOAT_EQ(floatPixel(*rig.floats, x, y).x[k], expected.x[k]) << d << ": " << x << "," << y;
				ASSERT_EQ(std::memcmp(rig.uint8->image.getPixel(x, y), bitmap.getPixel(x / d, y / d), 4), 0) << d << ": " << x << "," << y;
			}

		rig.api->setUpsampleSubres(false);
		rig.api->updateAndWait();
		EXPECT_EQ(rig.floats->width, 100u);
		EXPECT_EQ(rig.floats->height, 60u);
		EXPECT_EQ(rig.uint8->width, iw);
		for(size_t i = 0; i < iw * ih; ++i)
		{
			for(int k = 0; k < 4; ++k)
				ASSERT_FLOAT_EQ(rig.floats->pixels.data()[i * 4 + k], picture.getPixelData()[i].x[k]) << d << ": " << i;
			ASSERT_EQ(std::memcmp(rig.uint8->image.getData() + i * 4, bitmap.getData() + i * 4, 4), 0) << d << ": " << i;
		}
	}
}


// At the preview level of one buffer pixel per image pixel (divisor s) the buffer is not
// super-sampled: a buffer of one colour gives a picture of that one colour at the full size,
// every pixel written.
TEST(ToneMapperDLLAPI, ThePreviewLevelOfOneBufferPixelPerImagePixelFillsThePicture)
{
	for(const uint64_t ss : { 2, 3 })
	{
		SCOPED_TRACE("s = " + std::to_string(ss));
		Rig rig(30, 20, ss);
		MasterBuffer& mb = rig.mb();
		mb.setResolutionDivisor(ss);
		mb.frontDivisor = ss;
		ASSERT_EQ(mb.channels.width, 30u + 2 * rig.margin);
		for(size_t i = 0; i < mb.channels.numFloats(); ++i)
			mb.channels.frontData[i] = 0.25f;
		mb.frontSamples = (double)(mb.channels.width * mb.channels.height);
		rig.update();
		rig.api->updateAndWait();

		ASSERT_EQ(rig.uint8->image.getWidth(), 30u);
		ASSERT_EQ(rig.uint8->image.getHeight(), 20u);
		EXPECT_EQ(rig.uint8->width, 30u);
		const uint8_t* first = rig.uint8->image.getPixel(0, 0);
		EXPECT_GT((int)first[0] + first[1] + first[2], 0);
		size_t differing = 0;
		for(size_t y = 0; y < 20; ++y)
			for(size_t x = 0; x < 30; ++x)
				differing += std::memcmp(rig.uint8->image.getPixel(x, y), first, 4) != 0;
		EXPECT_EQ(0u, differing);
		for(size_t i = 0; i < 30 * 20; ++i)
			ASSERT_FLOAT_EQ(rig.floats->pixels[i * 4], rig.floats->pixels[0]) << i;
	}
}


// The display-referred float conversion follows x^1.1 within its polynomials' error over many
// decades; with the filmic mapper every float output component, alpha too, is raised.
TEST(ToneMapperDLLAPI, DisplayReferredFloatOutput)
{
	for(double x = 1e-6; x < 1e6; x *= 1.37)
		ASSERT_NEAR(displayReferredPow((float)x), std::pow(x, 1.1), 2e-4 * std::pow(x, 1.1)) << x;
	EXPECT_NEAR(displayReferredPow(0.5f), 0.46652, 1e-4);
	EXPECT_NEAR(displayReferredPow(1.f), 1.0, 1e-4);
	EXPECT_LT(displayReferredPow(0.f), 1e-37f);

	Rig rig;
	rig.tonemapping->tonemap_type = SceneNodeTonemapping::TonemapType_Filmic;
	rig.update();
	rig.api->updateAndWait();
	Image4f picture;
	Bitmap bitmap;
	bool display_referred = false;
	rig.direct(picture, bitmap, display_referred);
	EXPECT_TRUE(display_referred);
	for(size_t i = 0; i < picture.numPixels(); ++i)
		for(int k = 0; k < 4; ++k)
		{
			const float v = picture.getPixelData()[i].x[k];
			ASSERT_NEAR(rig.floats->pixels.data()[i * 4 + k], std::pow(v, 1.1f), 2e-4f * std::pow(v, 1.1f) + 1e-30f) << i << " " << k;
		}
	EXPECT_EQ(std::memcmp(rig.uint8->image.getData(), bitmap.getData(), bitmap.numBytes()), 0);
}


// A source channel that is not enabled, a master buffer without light layers and an unknown
// channel code each print their line and make no image; the tone mapper stays usable.
TEST(ToneMapperDLLAPI, SourceChannelFailures)
{
	Rig rig;
	rig.update();
	rig.api->setSourceRenderChannel(10); // not in this buffer
	std::string out = rig.runCapturingOutput();
	EXPECT_EQ(out, "Error: source channel for tonemapping is not enabled.\n");
	EXPECT_FALSE(rig.api->getAndClearImageUpdated());
	EXPECT_EQ(rig.floats->width, 0u);

	rig.api->setSourceRenderChannel(12345);
	out = rig.runCapturingOutput();
	EXPECT_EQ(out, "Error: Invalid source channel\n");
	EXPECT_FALSE(rig.api->getAndClearImageUpdated());
	EXPECT_FALSE(rig.uint8->updated);

	rig.api->setSourceRenderChannel(0);
	out = rig.runCapturingOutput();
	EXPECT_EQ(out, "");
	EXPECT_TRUE(rig.api->getAndClearImageUpdated());

	RenderChannelInfo no_beauty;
	no_beauty.beauty = false;
	Rig bare(24, 18, 2, 1, no_beauty);
	bare.update();
	out = bare.runCapturingOutput();
	EXPECT_EQ(out, "Error: source main beauty channel for tonemapping is not enabled.\n");
	EXPECT_FALSE(bare.api->getAndClearImageUpdated());
}


// The overlay changes only the rows from height - 14 down: it is the overlay text drawn with
// the font over the picture without it.
TEST(ToneMapperDLLAPI, InfoOverlay)
{
	Rig rig(200, 40, 1);
	rig.mb().renderTimer.pause();
	rig.mb().samplesPerSecond = 1.5e6;
	rig.mb().frontSamples = 200.0 * 40 * 2.5;
	rig.update();
	rig.api->updateAndWait();
	Bitmap plain = rig.uint8->image;

	rig.settings->info_overlay.set(true);
	rig.update();
	rig.api->updateAndWait();
	const Bitmap& drawn = rig.uint8->image;
	const std::string text = makeInfoOverlayText(rig.mb(), 200 * 40);
	EXPECT_EQ(text, getVersionDescription() + " Elapsed: " + StringUtils::formatSecondsHMS(0) + ", 2.50 s/px, 1.500 M s/sec");
	bool changed = false;
	for(size_t y = 0; y < 40; ++y)
	{
		const bool same = std::memcmp(drawn.getPixel(0, y), plain.getPixel(0, y), 200 * 4) == 0;
		if(y < 40 - 14)
		{
			EXPECT_TRUE(same) << y;
		}
		changed = changed || !same;
	}
	EXPECT_TRUE(changed);
	TextDrawer font(rig.base.file("font.png"), rig.base.file("font.ini"));
	font.drawText(text, plain, 0, 40 - 14);
	EXPECT_EQ(std::memcmp(drawn.getData(), plain.getData(), plain.numBytes()), 0);

	rig.mb().samplesPerSecond = std::nan("");
	EXPECT_NE(makeInfoOverlayText(rig.mb(), 200 * 40).find(", 2.50 s/px, 0.000 M s/sec"), std::string::npos);
}


// The watermark is the logo at the bottom right, over the picture, and nowhere else; with the
// overlay both are there, the line on the left and the logo on the right.
TEST(ToneMapperDLLAPI, WatermarkAtTheBottomRight)
{
	Rig rig(200, 40, 1);
	rig.update();
	rig.api->updateAndWait();
	const Bitmap plain = rig.uint8->image;

	rig.settings->watermark.set(true);
	rig.update();
	rig.api->updateAndWait();
	const Bitmap& drawn = rig.uint8->image;
	const int size = LogoDrawer::watermarkSize(200, 40), margin = LogoDrawer::watermarkMargin(size);
	ASSERT_GE(size, 16);
	const int x0 = 200 - margin - size, y0 = 40 - margin - size;
	int changed = 0;
	for(int y = 0; y < 40; ++y)
		for(int x = 0; x < 200; ++x)
		{
			const bool same = std::memcmp(drawn.getPixel(x, y), plain.getPixel(x, y), 4) == 0;
			if(x < x0 || y < y0 || x >= x0 + size || y >= y0 + size)
			{
				ASSERT_TRUE(same) << x << ", " << y;
			}
			changed += same ? 0 : 1;
		}
	// A disc, about pi/4 of the square: blue between the arms of the V, warm on an arm.
	EXPECT_GT(changed, size * size / 2);
	const auto colourAt = [&](int x, int y) { // in sixteenths of the square
		const uint8_t* p = drawn.getPixel(x0 + x * size / 16, y0 + y * size / 16);
		EXPECT_EQ(255, p[3]);
		return std::vector<int>{ p[0], p[1], p[2] };
	};
	const std::vector<int> between = colourAt(8, 6), arm = colourAt(5, 5);
	EXPECT_GT(between[2], between[0] + 60) << between[0] << " " << between[1] << " " << between[2];
	EXPECT_GT(arm[0], arm[2] + 20) << arm[0] << " " << arm[1] << " " << arm[2];

	rig.settings->info_overlay.set(true);
	rig.update();
	rig.api->updateAndWait();
	Bitmap both = plain;
	TextDrawer font(rig.base.file("font.png"), rig.base.file("font.ini"));
	font.drawText(makeInfoOverlayText(rig.mb(), 200 * 40), both, 0, 40 - 14);
	LogoDrawer::drawWatermark(both);
	EXPECT_EQ(std::memcmp(rig.uint8->image.getData(), both.getData(), both.numBytes()), 0);
}


// initialise: the font's error, the application settings' cache directory, and the default
// cache directory when the settings cannot be read.
TEST(ToneMapperDLLAPI, Initialise)
{
	Rig rig;
	TempDir appdata;

	struct Case { const char* defaults; bool font; std::string expected_cache; };
	Settings custom;
	custom.use_custom_cache_directory_path = true;
	custom.cache_directory_path = "/some/cache dir";
	const Case cases[] = {
		{ "custom", true, "/some/cache dir" },
		{ "broken", true, appdata.path() + "/cache" },
		{ "absent", true, appdata.path() + "/cache" },
		{ "custom", false, "" },
	};
	for(const Case& c : cases)
	{
		TempDir base;
		if(c.font)
		{
			FontTestUtils::writePatternFont(base.file("font.png"));
			FontTestUtils::writeText(base.file("font.ini"), FontTestUtils::widthsText(std::vector<int>(256, 7)));
		}
		if(std::string(c.defaults) == "custom")
			custom.save(base.file("default_settings.xml"));
		else if(std::string(c.defaults) == "broken")
			FontTestUtils::writeText(base.file("default_settings.xml"), "<settings><png_bit_depth>x");

		Handle<ToneMapperDLLAPI> api(new ToneMapperDLLAPI());
		String error("old");
		api->initialise(String(base.path()), String(appdata.path()), rig.render_buffer, rig.uint8, nullptr, error);
		if(!c.font)
		{
			std::string font_error;
			try { TextDrawer t(base.file("font.png"), base.file("font.ini")); }
			catch(TextDrawerExcep& e) { font_error = e.what(); }
			EXPECT_FALSE(font_error.empty());
			EXPECT_EQ(error.str(), font_error);
			continue;
		}
		EXPECT_EQ(error.str(), "") << c.defaults;
		EXPECT_EQ(api->cacheDir.str(), c.expected_cache) << c.defaults;
		EXPECT_EQ(api->state->api, api.getPointer());
		EXPECT_EQ(api->state->floatBuffer, nullptr);
	}
}


// While the test holds the 8-bit buffer, a run fills the float buffer and then waits holding
// none of its other locks; a cancel during the wait ends the run without an image.
TEST(ToneMapperDLLAPI, LocksOneAtATimeAndCancel)
{
	for(const bool cancel : { false, true })
	{
		Rig rig;
		rig.update();
		rig.api->updateAndWait();
		rig.api->getAndClearImageUpdated();
		rig.floats->width = 0;
		rig.uint8->updated = false;

		Gate gate;
		Reference<BlockingTask> blocker(new BlockingTask(&gate));
		rig.api->queueTask(blocker);
		rig.uint8->mutex.acquire();
		rig.api->updateAsync();
		Reference<ToneMapTask> run;
		rig.api->taskManager->forEachQueuedTask([&](Task& t) {
			if(ToneMapTask* r = dynamic_cast<ToneMapTask*>(&t))
				run = r;
		});
		ASSERT_TRUE(run.nonNull());
		gate.open();
		waitFor([&] {
			Lock lock(rig.floats->mutex);
			return rig.floats->width != 0;
		});
		EXPECT_FALSE(rig.api->isIdle());
		// The run is waiting for the 8-bit buffer: it holds neither the float buffer, its own
		// lock nor the master buffer.
		for(Mutex* m : { &rig.floats->mutex, &rig.api->mutex, &rig.mb().frontLock, &rig.mb().layoutLock })
		{
			EXPECT_TRUE(m->tryAcquire());
			m->release();
		}

		std::thread canceller;
		if(cancel)
		{
			canceller = std::thread([&] { rig.api->cancel(); });
			waitFor([&] { return run->cancelled.load(); }); // reached the run while it waits
		}
		rig.uint8->mutex.release();
		if(cancel)
			canceller.join();
		else
			rig.api->updateAndWait();
		EXPECT_TRUE(rig.api->isIdle());
		EXPECT_EQ(rig.api->getAndClearImageUpdated(), !cancel);
		EXPECT_EQ(rig.uint8->updated, !cancel);
	}
}


// Destroying the tone mapper with a running and several queued tasks cancels them and waits.
TEST(ToneMapperDLLAPI, DestructionWithQueuedTasks)
{
	Rig rig;
	rig.update();
	Reference<BlockingTask> blocker(new BlockingTask(nullptr)); // ends when cancelled
	rig.api->queueTask(blocker);
	waitFor([&] { return blocker->started.load(); });
	for(int i = 0; i < 3; ++i)
	{
		rig.update();
		rig.api->updateAsync();
		rig.api->setRealtime(true);
	}
	rig.api = Handle<ToneMapperDLLAPI>();
	EXPECT_TRUE(blocker->cancelled);
	EXPECT_FALSE(rig.uint8->updated);
}


// A spectral source channel gets a work image of the working size with one channel per
// bucket, made again when the preview divisor changes the working size.
TEST(ToneMapperDLLAPI, SpectralChannelWorkImageFollowsTheWorkingSize)
{
	RenderChannelInfo info;
	info.spectral = true;
	info.spectralNumBuckets = 5;
	info.spectralStartWavelength = 400;
	info.spectralBucketWidth = 60;
	Rig rig(20, 12, 2, 1, info);
	rig.update();
	rig.api->setSourceRenderChannel(4000000);
	for(const uint64_t d : { 4, 1, 2 })
	{
		rig.fill(d);
		EXPECT_EQ(rig.runCapturingOutput(), "") << d;
		EXPECT_TRUE(rig.api->getAndClearImageUpdated()) << d;
		const ImageMapFloat& work = *rig.api->state->channelImage;
		EXPECT_EQ(work.width, (20 + d - 1) / d);
		EXPECT_EQ(work.height, (12 + d - 1) / d);
		EXPECT_EQ(work.num_channels, 5u);
	}
}
