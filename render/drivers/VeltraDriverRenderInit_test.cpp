/*
 * Runs render initialisation on small scenes and checks what it leaves in the driver, the render
 * buffer and the recorded messages. A test builds a scene graph, loads it into a new driver,
 * usually puts an emitting square straight into the driver's world, and then initialises. Loading
 * has to come first, because it replaces driver and buffer and empties the message sink. Resume
 * tests first write an image file with a known pixel pattern and name it on the command line. The
 * font files must lie beside the test program and the Sobol numbers in the working directory, and
 * the thread test uses Linux processor affinity.
 */
#include "render/drivers/VeltraDriver.h"

#include "render/drivers/CommandLineOptions.h"
#include "render/drivers/DriverMessages.h"
#include "render/drivers/DriverTestUtils.h"
#include "render/drivers/PassBookkeeping.h"
#include "render/integrators/MasterBuffer.h"
#include "sdk/RenderBuffer.h"
#include "render/world/EmitterTestUtils.h"
#include "render/world/World.h"
#include "render/camera/ThinLensCamera.h"
#include "render/spectral/SharedDataCache.h"
#include "render/spectral/TextureServer.h"
#include "scene_io/VliFile.h"
#include "sdk/KeyFrame.h"
#include "sdk/LayerSetting.h"
#include "sdk/Material.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "graphics/TextDrawer.h"
#include "core/CancelledException.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/ShouldCancelCallback.h"
#include "core/SobolDirectionNumbers.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <functional>

using DriverTest::RecordingSink;
using DriverTest::freeForOtherThread;
using TestUtils::messageOf;
using Veltra::SceneNodeRenderSettings;

namespace
{

// Used as the driver's base directory, which is where initialisation looks for font.png and
// font.ini.
std::string programDir() { return FileUtils::getDirectory(PlatformUtils::getExecutablePath()); }

// An empty function of either type means that the scene keeps the values makeScene gives it.
typedef std::function<void(SceneNodeRenderSettings&)> SettingsEdit;
typedef std::function<void(Veltra::SceneNodeCamera&)> CameraEdit;

// A 32 x 24 scene at super-sample factor 2 with an orthographic camera at the origin looking
// down (-z); light-layer materials add unused material nodes on those layers.
Reference<Veltra::SceneNodeRoot> makeScene(const SettingsEdit& edit_settings = nullptr, const CameraEdit& edit_camera = nullptr,
	int max_layer = 0)
{
	Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
	Reference<SceneNodeRenderSettings> s = SceneNodeRenderSettings::getDefaults();
	s->width.set(32);
	s->height.set(24);
	s->super_sample_factor.set(2);
	s->metropolis.set(false);
	s->bidirectional.set(false);
	// Runs after the small default values are set and before the node joins the root, so an edit
	// overrides any of them.
	if(edit_settings)
		edit_settings(*s);
	root->addNode(s);

	Reference<Veltra::SceneNodeCamera> c = DriverTest::orthographicCameraDownZ();
	if(edit_camera)
		edit_camera(*c);
	root->addNode(c);

	root->addNode(new Veltra::SceneNodeTonemapping());
	if(max_layer > 0)
	{
		// The material belongs to no object; it is there for its layer number alone. A max_layer
		// of 1 gives a buffer of two layers, 2 gives three.
		Reference<Veltra::DiffuseMaterial> m = new Veltra::DiffuseMaterial();
		m->layer = max_layer;
		root->addNode(new Veltra::SceneNodeMaterial(m));
	}
	return root;
}

// Asks cancel from the moment the sink has seen the given progress text ("" : from the start).
class CancelAfterProgress : public ShouldCancelCallback
{
public:
	// Keeps a reference to the sink, which must therefore outlive this object.
	CancelAfterProgress(RecordingSink& sink_, const std::string& text_) : sink(sink_), text(text_) {}
	bool shouldCancel() override
	{
		if(text.empty())
			return true;
		// Searches all recorded messages at each question, so once the text has been posted the
		// answer stays true until the sink is cleared.
		for(const BuildProgressMessage* m : sink.ofType<BuildProgressMessage>())
			if(m->message == text)
				return true;
		return false;
	}
	RecordingSink& sink;
	std::string text;
};

// Member order matters here. The directory comes first because the constructor passes its path to
// the cache, and the driver comes after the buffer, cache and sink it was given, so it is
// destroyed before them.
class RenderInitTest : public ::testing::Test
{
public:
	RenderInitTest() : cache(new SharedDataCache(dir.path())), emitter(new EmitterTestUtils::EmitTestMaterial(1)) {}

	// Done once for the whole suite. The path is relative, so the tests depend on the directory
	// they are started from.
	static void SetUpTestSuite() { SobolDirectionNumbers::loadGlobal("."); }
	static void TearDownTestSuite() { SobolDirectionNumbers::freeGlobal(); }

	// Loads the scene into a new driver over a render buffer made for buffer_root (the scene
	// itself when null).
	void load(const Reference<Veltra::SceneNodeRoot>& scene, std::vector<std::string> args = {},
		const Reference<Veltra::SceneNodeRoot>& buffer_root = Reference<Veltra::SceneNodeRoot>(), const std::string& base_dir = programDir())
	{
		driver = VeltraDriverRef(); // it refers to the old buffer
		root = scene;
		// A different buffer_root makes the buffer disagree with the scene's settings, which is
		// how the wrong width and height cases arise.
		buffer = new Veltra::RenderBuffer(buffer_root.nonNull() ? buffer_root : scene);
		driver = new VeltraDriver(base_dir, dir.path(), "scene.vls", dir.file("cache"), buffer.getPointer(), cache, &sink);
		// Both inserts go to the front, so the order ends up as "veltra", "scene.vls" and then the
		// test's own options.
		args.insert(args.begin(), "scene.vls");
		args.insert(args.begin(), "veltra");
		driver->initialise(buildCommandLineOptionSyntax(args));
		uint64_t counter = 0;
		DontCancelCallback never;
		driver->loadScene(root, counter, never);
		// Drops what loading posted, so that tests can compare the whole list with what
		// initRendering alone reports.
		sink.messages.clear();
	}

	// The square [-1, 1]^2 at height z, facing +z, emitting.
	RenderObjectRef addEmitter(float z)
	{
		std::vector<EmitterTestUtils::Tri> tris;
		EmitterTestUtils::addQuad(tris, -1, -1, 1, 1, z);
		RenderObjectRef ob = EmitterTestUtils::makeObject(EmitterTestUtils::makeMesh("wall", tris, task_manager), { emitter });
		// The baking test names this object by the same number in light_map_baking_ob_uid.
		ob->uid = 5;
		// Goes straight into the loaded world, past the scene graph, so it has to be called after
		// load and before initialisation.
		driver->world->addObject(ob);
		return ob;
	}

	// Runs the initialisation; the seed it settled is left in seed_out.
	void init(const int32_t* seed_in = nullptr, bool merging = true)
	{
		DontCancelCallback never;
		driver->initRendering(seed_in, &seed_out, merging, never);
	}

	std::string initError(ShouldCancelCallback* cancel = nullptr)
	{
		DontCancelCallback never;
		// Always allows merging and passes no seed. Without a cancel callback from the caller it
		// uses one that does not cancel.
		return messageOf<Veltra::Exception>([&] { driver->initRendering(nullptr, &seed_out, true, cancel ? *cancel : never); });
	}

	std::vector<std::string> progressTexts()
	{
		std::vector<std::string> texts;
		for(const BuildProgressMessage* m : sink.ofType<BuildProgressMessage>())
			texts.push_back(m->message);
		return texts;
	}

	// Asks on behalf of another thread, so a lock that a failed initialisation left held by this
	// thread would show up as taken.
	bool locksFree()
	{
		MasterBuffer& b = *buffer->masterBuffer;
		return freeForOtherThread(b.frontLock) && freeForOtherThread(b.layoutLock);
	}

	// A .vli of the layout the root's buffer has, every float set to its index times 0.5.
	std::string saveVli(const Reference<Veltra::SceneNodeRoot>& vli_root, double num_samples, double render_time, int32_t seed)
	{
		Veltra::RenderBuffer source(vli_root);
		RenderChannels& c = source.masterBuffer->channels;
		// The channels are set to the full layer size before the array is allocated, so the saved
		// image has the size a resume compares with: 80 x 64 for the plain scene.
		c.width = source.masterBuffer->layerWidth;
		c.height = source.masterBuffer->layerHeight;
		c.frontData.resizeNoCopy((size_t)c.numFloats());
		for(size_t i = 0; i < c.frontData.size(); ++i)
			c.frontData[i] = 0.5f * (float)i;
		// The counter gives every file its own name, so that one test can keep several images at
		// once.
		const std::string path = dir.file("resume_" + std::to_string(++vli_count) + ".vli");
		VliFile::write(c, num_samples, (uint32_t)source.masterBuffer->imageWidth, (uint32_t)source.masterBuffer->imageHeight,
			(uint32_t)source.masterBuffer->superSampleFactor, path, render_time, seed, "scene.vls", "");
		return path;
	}

	TestUtils::TempDir dir;
	RecordingSink sink;
	Reference<SharedDataCache> cache;
	Veltra::TaskManager task_manager{2};
	Reference<Material> emitter;
	Reference<Veltra::SceneNodeRoot> root;
	Veltra::RenderBufferRef buffer;
	VeltraDriverRef driver;
	// A start value that no test expects as a seed.
	int32_t seed_out = -12345;
	int vli_count = 0;
};

} // namespace


TEST_F(RenderInitTest, PreparesTheWorldAndReportsInOrder)
{
	// One layer setting against a max_layer of 2 makes three buffer layers, so initialisation has
	// to add two settings. Aperture diffraction is on to bring the fourth progress message.
	load(makeScene([](SceneNodeRenderSettings& s) {
			s.aperture_diffraction.set(true);
			Veltra::Vector<Veltra::LayerSettingRef> layers;
			layers.push_back(new Veltra::LayerSetting("sun"));
			s.layer_settings = layers;
		}, nullptr, /*max_layer=*/2),
		{ "-image_save_period", "2.5" });
	const size_t loaded_layer_settings = driver->settings.layer_settings.size();
	ASSERT_EQ(loaded_layer_settings, 1u);
	const RenderObjectRef wall = addEmitter(-3);
	init();

	EXPECT_EQ(progressTexts(), (std::vector<std::string>{ "Building world.", "Allocating master buffer.", "Allocating auxiliary buffers.",
		"Building diffraction filter" }));
	const std::vector<const BuildProgressMessage*> progress = sink.ofType<BuildProgressMessage>();
	EXPECT_EQ(progress[0]->progress, 0.4);
	EXPECT_EQ(progress[1]->progress, 0.6);
	EXPECT_EQ(progress[2]->progress, 0.8);
	EXPECT_EQ(progress[3]->progress, 0.9);

	// The settings block, line by line, then the thread line and the finish line.
	const std::vector<std::string> log = sink.log();
	const auto settings_at = std::find(log.begin(), log.end(), "Settings:\n");
	ASSERT_NE(settings_at, log.end());
	// The internal size is the super-sampled size plus 16 each way: 32 * 2 + 16 = 80 and 24 * 2 +
	// 16 = 64. The save period of 2.5 comes from the command line, which shows that options are
	// applied before the block is printed.
	const std::vector<std::string> expected_block = {
		"Settings:\n",
		"\tImage width: 32 px\n",
		"\tImage height: 24 px\n",
		"\tSupersample factor: 2\n",
		"\tInternal image width: 80 px\n",
		"\tInternal image height: 64 px\n",
		"\tVerbose: false\n",
		"\tImage save period: 2.5 s\n",
		"\tSplat filter: " + driver->settings.splatter->getDescription() + "\n",
		"\tDownsize filter: " + driver->settings.downsize_filter->description() + "\n",
		"\tMetropolis: false\n",
		"\tBidirectional: false\n",
		"\tAperture diffraction: true\n",
		"\tPost-process diffraction: true\n",
		"Auto setting number of threads to " + std::to_string(Veltra::TaskManager::getNumUsableProcessors()) + ".\n",
	};
	// One more than the block, because the finish line right after it is read below.
	ASSERT_GE((size_t)(log.end() - settings_at), expected_block.size() + 1);
	EXPECT_EQ(std::vector<std::string>(settings_at, settings_at + (ptrdiff_t)expected_block.size()), expected_block);
	const std::string finish = *(settings_at + (ptrdiff_t)expected_block.size());
	// The elapsed time varies from run to run, so only the text before and after it is compared.
	EXPECT_EQ(finish.rfind("Finished initialisation (Time Taken: ", 0), 0u) << finish;
	EXPECT_EQ(finish.substr(finish.size() - 4), " s)\n");
	EXPECT_NE(std::find(log.begin(), log.end(), "Num buffer layers: 3\n"), log.end());
	EXPECT_LT(driver->renderTimer.elapsed(), 60.0); // restarted at the finish line

	EXPECT_TRUE(driver->initialised);
	EXPECT_EQ(driver->settings.num_threads, (int32_t)Veltra::TaskManager::getNumUsableProcessors());
	// Shows that the drawer was really created from the font files in the base directory.
	EXPECT_EQ(driver->textDrawer->char_widths.size(), 256u);

	// The camera object: once in the list and in the UID index.
	World& world = *driver->world;
	ASSERT_TRUE(world.lens_object.nonNull());
	EXPECT_EQ(&world.lens_object->getGeometry(), static_cast<Geometry*>(world.camera));
	// Counted rather than merely looked for, so that an object added twice would be noticed.
	EXPECT_EQ(std::count(world.objects.begin(), world.objects.end(), world.lens_object), 1);
	EXPECT_EQ(world.uid_index.at(-1), world.lens_object.getPointer());
	EXPECT_EQ(world.lens_object->uid, -1);

	// Layer settings grow to the buffer's three layers; the new ones are plain.
	ASSERT_EQ(driver->settings.layer_settings.size(), 3u);
	EXPECT_EQ(driver->settings.layer_settings[0].name, "sun");
	// Starts behind the loaded entry, whose name shows that growing the list left it in place.
	for(size_t i = loaded_layer_settings; i < 3; ++i)
	{
		const RendererLayerSetting& l = driver->settings.layer_settings[i];
		EXPECT_EQ(l.gain_xyz[0], 1.0);
		EXPECT_EQ(l.gain_xyz[1], 1.0);
		EXPECT_EQ(l.gain_xyz[2], 1.0);
		EXPECT_TRUE(l.enabled);
		EXPECT_EQ(l.name, "");
	}

	// One scene-info message, last, counting the camera object too.
	ASSERT_FALSE(sink.messages.empty());
	// The camera has no autofocus here, so nothing is posted after the scene information.
	const SceneInfoMessage* info = dynamic_cast<const SceneInfoMessage*>(sink.messages.back().getPointer());
	ASSERT_NE(info, nullptr);
	EXPECT_EQ(sink.ofType<SceneInfoMessage>().size(), 1u);
	EXPECT_EQ(info->numObjects, 2u);
	EXPECT_EQ(info->numDynamicObjects, 0u);
	EXPECT_EQ(info->numEmittingObjects, 1u);
	EXPECT_EQ(info->numUniqueTriangles, 2u);
	EXPECT_EQ(info->numInstancedTriangles, 2u);
	EXPECT_EQ(info->numMaterials, 2u); // the wall's and the lens's
	EXPECT_EQ(info->maxNumTexCoordSets, 1u);
	const std::vector<std::string> parts = { "Mesh data:", "\nAccel struct peak:", "\nAccel struct final:", "\n" };
	// Each search starts behind the previous match, which checks the order of the parts as well as
	// their presence. The closing newline ends the last memory line, and what remains must be the
	// texture server's report.
	size_t at = 0;
	for(const std::string& p : parts)
	{
		const size_t found = info->memoryReport.find(p, at);
		ASSERT_NE(found, std::string::npos) << p << " in " << info->memoryReport;
		at = found + p.size();
	}
	EXPECT_EQ(info->memoryReport.substr(at), cache->texture_server->getMemUsageReport());
	EXPECT_TRUE(sink.ofType<AutofocusDoneMessage>().empty());
	EXPECT_TRUE(locksFree());
}


TEST_F(RenderInitTest, GpuAndBakingRulesComeFirst)
{
	// GPU: bidirectional forced off before the build (which then refuses GPU rendering here: this
	// program installs no GPU scene factory).
	load(makeScene([](SceneNodeRenderSettings& s) { s.gpu.set(true); s.bidirectional.set(true); }));
	addEmitter(-3);
	// The message is not looked at; what counts is the state and the log left behind by the steps
	// before the build.
	initError();
	EXPECT_FALSE(driver->settings.bidirectional);
	const std::vector<std::string> log = sink.log();
	ASSERT_GE(log.size(), 2u);
	EXPECT_EQ(log[0], "Rendering with GPU acceleration\n");
	EXPECT_EQ(log[1], "Forcing bidirectional = false\n");

	// Baking: the BVH and merging rules are printed before the build, and the build merges
	// nothing although the caller allows merging; without baking the plain quad is merged.
	for(const bool baking : { true, false })
	{
		// The same scene runs with and without baking, so each expectation below is the loop
		// variable or its opposite.
		SCOPED_TRACE(baking);
		sink.messages.clear();
		load(makeScene([&](SceneNodeRenderSettings& s) { s.light_map_baking_ob_uid.set(baking ? 5 : -1); s.allow_high_quality_bvh.set(true); }));
		addEmitter(-3);
		std::vector<EmitterTestUtils::Tri> tris;
		// A second object that emits nothing. It is what the build can merge in the round without
		// baking, where merged_object must be set.
		EmitterTestUtils::addQuad(tris, -1, -1, 1, 1, -4);
		driver->world->addObject(EmitterTestUtils::makeObject(EmitterTestUtils::makeMesh("floor", tris, task_manager),
			{ new EmitterTestUtils::EmitTestMaterial(0) }));
		DontCancelCallback never;
		try
		{
			driver->initRendering(nullptr, &seed_out, /*merging=*/true, never);
		}
		catch(Veltra::Exception&)
		{
			// Baking itself is not available in this build; the rules before it are what counts.
		}
		EXPECT_EQ(driver->world->merged_object == nullptr, baking);
		EXPECT_EQ(driver->settings.allow_high_quality_bvh, !baking);
		EXPECT_EQ(sink.logHas("Forcing allow_high_quality_bvh = false due to lightmap baking.\n"), baking);
		EXPECT_EQ(sink.logHas("Forcing merging = false due to lightmap baking.\n"), baking);
	}
}


TEST_F(RenderInitTest, FailuresLeaveTheDriverUninitialisedAndTheLocksFree)
{
	// Each row breaks one thing and gives the exact error and the last progress message, which
	// together show at which step initialisation stopped.
	struct Case
	{
		const char* what;
		SettingsEdit settings;
		SettingsEdit buffer_settings; // the render buffer's scene differs when set
		// Changes the buffer after loading, for states that no scene setting leads to.
		std::function<void(MasterBuffer&)> tamper;
		std::vector<std::string> args;
		bool emitter;
		std::string message;
		const char* last_progress;
	};
	// The width row changes the height too, and the full width row does the same, so they also
	// show that width is checked first. The row without an emitter passes false and leaves the
	// world dark.
	const Case cases[] = {
		{ "no light", nullptr, nullptr, nullptr, {}, false, "Scene must contain at least one light source. Nothing in 'scene.vls' emits light: give the "
			"material of an object a <base_emission>, or add a <background_settings> element whose material emits (an even sky, or a <sunsky>).",
			"Building world." },
		{ "no channels", [](SceneNodeRenderSettings& s) { s.main_beauty_channel.set(false); }, nullptr, nullptr, {}, true,
			"No render channels are enabled.", "Allocating master buffer." },
		{ "width", nullptr, [](SceneNodeRenderSettings& s) { s.width.set(40); s.height.set(30); }, nullptr, {}, true,
			"Render buffer had incorrect width.  Render Buffer width: 40, renderer settings width: 32", "Allocating master buffer." },
		{ "height", nullptr, [](SceneNodeRenderSettings& s) { s.height.set(30); }, nullptr, {}, true,
			"Render buffer had incorrect height.  Render Buffer height: 30, renderer settings height: 24", "Allocating master buffer." },
		{ "full width", nullptr, nullptr, [](MasterBuffer& b) { b.channels.width += 1; b.channels.height += 1; }, {}, true,
			"Render buffer had incorrect full width.", "Allocating master buffer." },
		{ "full height", nullptr, nullptr, [](MasterBuffer& b) { b.channels.height += 1; }, {}, true,
			"Render buffer had incorrect full height.", "Allocating master buffer." },
		{ "no threads", nullptr, nullptr, nullptr, { "-t", "0" }, true, "Need to have at least one thread.", "Allocating auxiliary buffers." },
		{ "negative threads", nullptr, nullptr, nullptr, { "-t", "-2" }, true, "Need to have at least one thread.", "Allocating auxiliary buffers." },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		sink.messages.clear();
		load(makeScene(c.settings), c.args, c.buffer_settings ? makeScene(c.buffer_settings) : Reference<Veltra::SceneNodeRoot>());
		if(c.emitter)
			addEmitter(-3);
		// Must follow load, which creates the buffer that is altered.
		if(c.tamper)
			c.tamper(*buffer->masterBuffer);
		EXPECT_EQ(initError(), c.message);
		EXPECT_FALSE(driver->initialised);
		EXPECT_TRUE(locksFree());
		const std::vector<std::string> progress = progressTexts();
		ASSERT_FALSE(progress.empty());
		// A check moved to another step would keep its message but change this text.
		EXPECT_EQ(progress.back(), c.last_progress);
	}

	// The thread check follows the settings print.
	const std::vector<std::string> log = sink.log();
	// The sink still holds the log of the last row, so a thread count row has to stay at the end
	// of the table. The settings block ends with the diffraction line, and the failure comes
	// before anything more is printed.
	ASSERT_FALSE(log.empty());
	EXPECT_EQ(log.back().rfind("\tPost-process diffraction: ", 0), 0u) << log.back();

	// Without the font files the load fails as the drawer's error.
	sink.messages.clear();
	// An empty base directory has no font.png or font.ini.
	TestUtils::TempDir empty_base;
	load(makeScene(), {}, Reference<Veltra::SceneNodeRoot>(), empty_base.path());
	addEmitter(-3);
	const std::string font_error = initError();
	EXPECT_EQ(font_error.rfind("TextDrawerExcep: ", 0), 0u) << font_error;
	EXPECT_FALSE(driver->initialised);
	// The constructor threw before the assignment, so the new driver's reference is still null.
	EXPECT_TRUE(driver->textDrawer.isNull());
}


// A cancel at each check point stops before the next progress message.
TEST_F(RenderInitTest, CancelStopsAtEachCheckPoint)
{
	// Every row lists the progress messages that may have been posted by the time the cancel takes
	// effect. The first is empty because a check comes before "Building world.".
	const struct
	{
		const char* cancel_after; // "" : from the first question
		std::vector<std::string> progress;
	} cases[] = {
		{ "", {} },
		{ "Building world.", { "Building world." } }, // inside the world build or just after it
		{ "Allocating master buffer.", { "Building world.", "Allocating master buffer." } },
		{ "Allocating auxiliary buffers.", { "Building world.", "Allocating master buffer.", "Allocating auxiliary buffers." } },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.cancel_after);
		sink.messages.clear();
		// The check after the auxiliary buffer message exists only with aperture diffraction on;
		// without it the last row would run to the end.
		load(makeScene([](SceneNodeRenderSettings& s) { s.aperture_diffraction.set(true); }));
		addEmitter(-3);
		CancelAfterProgress cancel(sink, c.cancel_after);
		// The cancel must arrive as its own type, not turned into an ordinary error message.
		EXPECT_THROW(driver->initRendering(nullptr, &seed_out, true, cancel), Veltra::CancelledException);
		EXPECT_EQ(progressTexts(), c.progress);
		EXPECT_FALSE(driver->initialised);
		EXPECT_TRUE(sink.ofType<SceneInfoMessage>().empty());
		EXPECT_TRUE(locksFree());
	}
}


TEST_F(RenderInitTest, ThreadCountFromOptionOrUsableProcessors)
{
	load(makeScene(), { "-t", "3" });
	addEmitter(-3);
	init();
	// Three is below the cap even on a single usable processor, where the cap is 4, so the option
	// is kept as given.
	EXPECT_EQ(driver->settings.num_threads, 3);
	EXPECT_TRUE(sink.logHas("Using 3 thread(s).\n"));

	// Restricted to one processor, the automatic count follows the mask.
	cpu_set_t original;
	// Process id 0 means the calling thread. The mask is saved because the change would otherwise
	// carry over into the rest of the test.
	ASSERT_EQ(sched_getaffinity(0, sizeof(original), &original), 0);
	int first_cpu = 0;
	// The first processor in the mask is looked up, since processor 0 need not be among those
	// allowed. The loop ends because a running thread has at least one.
	while(!CPU_ISSET(first_cpu, &original))
		++first_cpu;
	cpu_set_t one;
	CPU_ZERO(&one);
	CPU_SET(first_cpu, &one);
	ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
	sink.messages.clear();
	// The loaded count of 7 is there to be replaced: a result of 1 can then come only from the
	// automatic choice.
	load(makeScene([](SceneNodeRenderSettings& s) { s.num_threads.set(7); s.auto_choose_num_threads.set(true); }));
	addEmitter(-3);
	init();
	// Read out before the mask is restored and compared afterwards, so that a mismatch does not
	// leave the thread restricted.
	const int32_t automatic = driver->settings.num_threads;
	ASSERT_EQ(sched_setaffinity(0, sizeof(original), &original), 0);
	EXPECT_EQ(automatic, 1);
	EXPECT_TRUE(sink.logHas("Auto setting number of threads to 1.\n"));

	// Neither: the loaded count stays.
	sink.messages.clear();
	load(makeScene([](SceneNodeRenderSettings& s) { s.num_threads.set(7); s.auto_choose_num_threads.set(false); }));
	addEmitter(-3);
	init();
	// The loaded count is subject to the cap of four per processor as well, so 7 stays only with
	// at least two usable processors.
	EXPECT_EQ(driver->settings.num_threads, 7);

	// A loaded count below one would start no thread, and the render would wait for ever: it is
	// refused, naming the setting, unless -t or the automatic count replaces it.
	for(const int32_t n : { 0, -1 })
	{
		SCOPED_TRACE(n);
		load(makeScene([n](SceneNodeRenderSettings& s) { s.num_threads.set(n); s.auto_choose_num_threads.set(false); }));
		addEmitter(-3);
		EXPECT_EQ(initError(), "Invalid render setting num_threads " + std::to_string(n) +
			" in 'scene.vls': with auto_choose_num_threads false it must be at least 1.");
		// The same refused count passes once -t is given, because the early check steps aside and
		// the option replaces the value.
		load(makeScene([n](SceneNodeRenderSettings& s) { s.num_threads.set(n); s.auto_choose_num_threads.set(false); }), { "-t", "2" });
		addEmitter(-3);
		init();
		EXPECT_EQ(driver->settings.num_threads, 2);
		load(makeScene([n](SceneNodeRenderSettings& s) { s.num_threads.set(n); s.auto_choose_num_threads.set(true); }));
		addEmitter(-3);
		init();
		// The exact number depends on the machine, so only the lower bound is checked.
		EXPECT_GE(driver->settings.num_threads, 1);
	}
}


TEST_F(RenderInitTest, PerformanceTestAndSavePeriodOptions)
{
	// The second row gives both options and expects 5, not 1e9: the explicit period wins while the
	// halt time of the performance test stays.
	const struct
	{
		std::vector<std::string> args;
		double save_period, halt_time;
		bool ptest_line;
	} cases[] = {
		{ { "--ptest" }, 1e9, 10.0, true },
		{ { "--ptest", "-image_save_period", "5" }, 5, 10.0, true },
		{ { "-image_save_period", "7" }, 7, -2, false },
	};
	for(const auto& c : cases)
	{
		sink.messages.clear();
		// The halt time is set to -2 so that the row without --ptest can show that it was left
		// alone.
		load(makeScene([](SceneNodeRenderSettings& s) { s.halt_time.set(-2); }), c.args);
		addEmitter(-3);
		init();
		EXPECT_EQ(driver->settings.image_save_period, c.save_period);
		EXPECT_EQ(driver->settings.halt_time, c.halt_time);
		EXPECT_EQ(sink.logHas("**********Running performance test...************\n"), c.ptest_line);
	}
}


TEST_F(RenderInitTest, SeedRules)
{
	const auto bucketed = [](SceneNodeRenderSettings& s) { s.cpu_bucketed_rendering.set(true); };
	// Both images carry seed 5. Each is saved from the settings it is later resumed with, so that
	// layout and channels match and only the seed rule decides the result.
	const std::string saved = saveVli(makeScene(), 100, 3, 5);
	const std::string saved_bucketed = saveVli(makeScene(bucketed), 100, 3, 5);
	const int32_t given = 9;
	// Without a given seed, a resumed render expects 5 + 1000000, and the bucketed one the plain
	// 5. The given 9 wins in each case, and a fresh render without one expects 1.
	const struct
	{
		const char* what;
		SettingsEdit settings;
		const std::string* vli;
		const int32_t* seed_in;
		int32_t expected;
	} cases[] = {
		{ "fresh render", nullptr, nullptr, nullptr, 1 },
		{ "fresh render, given seed", nullptr, nullptr, &given, 9 },
		{ "resumed", nullptr, &saved, nullptr, 1000005 },
		{ "resumed, shared seed", bucketed, &saved_bucketed, nullptr, 5 },
		{ "resumed, given seed", nullptr, &saved, &given, 9 },
		{ "resumed, shared seed, given seed", bucketed, &saved_bucketed, &given, 9 },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		std::vector<std::string> args;
		// The -r option is what leads initialisation into its resume step.
		if(c.vli)
			args = { "-r", *c.vli };
		load(makeScene(c.settings), args);
		addEmitter(-3);
		// Cleared for each row, so that a value left by the previous one cannot pass for a result.
		seed_out = -1;
		init(c.seed_in);
		// The seed is held in three places, and all of them must agree.
		EXPECT_EQ(driver->seed, c.expected);
		EXPECT_EQ(seed_out, c.expected);
		EXPECT_EQ(buffer->masterBuffer->seed, c.expected);
	}
}


TEST_F(RenderInitTest, ResumeRestoresTheBufferAndRenderTime)
{
	const SettingsEdit double_buffered = [](SceneNodeRenderSettings& s) { s.cpu_bucketed_rendering.set(true); s.use_double_buffering.set(true); };
	// 80 * 64 * 3.7 is 18944 samples: 3.7 per pixel of the internal layer, but about 24.67 per
	// pixel of the 32 x 24 picture. The fraction makes the rounding of the sample index visible.
	const std::string path = saveVli(makeScene(double_buffered), 80.0 * 64 * 3.7, 42.5, 11);
	load(makeScene(double_buffered), { "-r", path });
	addEmitter(-3);
	init();

	const MasterBuffer& b = *buffer->masterBuffer;
	ASSERT_EQ(b.channels.width, 80u);
	ASSERT_EQ(b.channels.height, 64u);
	ASSERT_EQ(b.channels.frontData.size(), (size_t)b.channels.numFloats());
	// Each float was saved as half its index, so a shifted or reordered value would differ. Halves
	// of this size are exact in a float, which allows the exact comparison.
	for(size_t i = 0; i < b.channels.frontData.size(); ++i)
		ASSERT_EQ(b.channels.frontData[i], 0.5f * (float)i) << i;
	EXPECT_EQ(b.frontSamples, 80.0 * 64 * 3.7);
	// 3.7 samples per internal pixel, cut to a whole number.
	EXPECT_EQ(b.sampleIndexBase, 3);
	EXPECT_EQ(b.resolutionDivisor, 1u);
	EXPECT_EQ(b.resolutionLevel, 1);
	EXPECT_FALSE(b.levelRestart);
	EXPECT_EQ(b.bucketSize, 32u);
	// Double buffering had the back array in use before the read, so it must come back with the
	// front's length and filled with zeros.
	EXPECT_EQ(b.channels.backData.size(), b.channels.frontData.size());
	for(size_t i = 0; i < b.channels.backData.size(); ++i)
		ASSERT_EQ(b.channels.backData[i], 0.f);
	EXPECT_EQ(b.resumedRenderTime, 42.5);
	EXPECT_EQ(driver->resumedRenderTime, 42.5);
	// The passes go on from the image's samples per pixel (of the picture, as the threads count
	// them): the first ends at the next target above them, not at once.
	EXPECT_DOUBLE_EQ(b.lastPassSamplesPerPixel, b.frontSamples / ((double)b.imageWidth * (double)b.imageHeight));
	// Dividing by the layer's pixels instead of the picture's would give exactly 3.7 and fail
	// here.
	EXPECT_GT(b.lastPassSamplesPerPixel, 3.7);

	// The elapsed render time goes on from the saved time.
	const double t0 = driver->getRenderTimeElapsed();
	EXPECT_GE(t0, 42.5);
	// Waits for the clock to advance, however coarse it is, to show that the time is running and
	// not just the saved number.
	double t1 = t0;
	while(t1 == t0)
		t1 = driver->getRenderTimeElapsed();
	EXPECT_GT(t1, t0);

	// The rate of the first pass counts the samples rendered since the resume, not the image's:
	// a pass booked before any new sample has none per second.
	PassBookkeeping::bookProgressivePass(*buffer->masterBuffer);
	// frontSamples and samplesAtLastPass both start at the image's count, so their difference is
	// zero until new samples arrive.
	EXPECT_EQ(0.0, b.samplesPerSecond);
	EXPECT_TRUE(locksFree());
}


TEST_F(RenderInitTest, ResumeFailuresNameTheFile)
{
	// With factor 2 and the 16 extra pixels, a width of 40 gives 40 * 2 + 16 = 96, and a height of
	// 30 gives 76.
	const SettingsEdit wider = [](SceneNodeRenderSettings& s) { s.width.set(40); };
	const SettingsEdit taller = [](SceneNodeRenderSettings& s) { s.height.set(30); };
	const struct
	{
		const char* what;
		std::string vli;
		std::string message; // after the resume prefix
	} cases[] = {
		{ "width first", saveVli(makeScene(wider, nullptr, 1), 1, 1, 1), "Resuming buffer width does not match: loaded VLI has 96 vs 80" },
		{ "height", saveVli(makeScene(taller, nullptr, 1), 1, 1, 1), "Resuming buffer height does not match: loaded VLI has 76 vs 64" },
		{ "layers", saveVli(makeScene(nullptr, nullptr, 1), 1, 1, 1), "Resuming buffer num layers does not match: loaded VLI has 2 vs 1" },
		{ "unreadable", dir.file("none.vli"), "Error while reading VLI from file: " },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		sink.messages.clear();
		load(makeScene(), { "-r", c.vli });
		addEmitter(-3);
		const std::string prefix = "Error while trying to resume with image buffer '" + c.vli + "': ";
		const std::string message = initError();
		// Compares only the beginning, since the size messages go on with the image sizes and the
		// reader's message with its own details.
		EXPECT_EQ(message.substr(0, prefix.size() + c.message.size()), prefix + c.message);
		EXPECT_FALSE(driver->initialised);
		EXPECT_TRUE(locksFree());
	}
}


TEST_F(RenderInitTest, AutoFocusOnTheWall)
{
	// Replaces the orthographic camera of the other tests with a thin lens one, whose focus
	// distance can be read back.
	const CameraEdit thin_lens_autofocus = [](Veltra::SceneNodeCamera& c) { c.camera_type = 0; c.autofocus = true; };
	const struct
	{
		float wall_z;
		double distance;
		const char* line;
	} cases[] = {
		{ -3.f, 3.0, "AutoFocus: setting camera focus distance to 3.000 m.\n" },
		{ 3.f, 1000000.0, "AutoFocus: setting camera focus distance to 1000000.000 m.\n" }, // behind the camera: no hit
	};
	for(const auto& c : cases)
	{
		sink.messages.clear();
		load(makeScene(nullptr, thin_lens_autofocus));
		addEmitter(c.wall_z);
		init();
		const ThinLensCamera* camera = dynamic_cast<const ThinLensCamera*>(driver->world->camera);
		ASSERT_NE(camera, nullptr);
		// The tolerance grows with the distance: 0.0003 m at 3 m and 100 m at the distance used
		// when nothing is hit.
		EXPECT_NEAR(camera->focusDistance, c.distance, 1e-4 * c.distance);
		EXPECT_TRUE(sink.logHas(c.line)) << c.line;
		const std::vector<const AutofocusDoneMessage*> done = sink.ofType<AutofocusDoneMessage>();
		// The message must be posted exactly once, also when the focus ray hits nothing.
		ASSERT_EQ(done.size(), 1u);
		EXPECT_NEAR(done[0]->focusDistance, c.distance, 1e-5 * c.distance);
	}
}
