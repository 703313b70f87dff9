/*
 * These tests run a VeltraDriver in the test process and judge it by the messages it posts to a
 * RecordingSink, the exceptions it throws and its public fields. VeltraDriverTest supplies the
 * temporary directory, sink and shared cache; its tests make a driver, usually initialise it from
 * a parsed command line (which makes the world or ends in a tool) and then go on to a load, a
 * comparison or similar. DriverRayQueryTest starts from an initialised driver, puts quads straight
 * into its world, calls build() and only then shoots rays. The sink is shared by the drivers of
 * one test, so it is cleared before messages are counted.
 */
#include "render/drivers/VeltraDriver.h"

#include "render/drivers/CommandLineOptions.h"
#include "render/drivers/CoreMain.h"
#include "render/drivers/DriverMessages.h"
#include "render/drivers/DriverTestUtils.h"
#include "render/world/EmitterTestUtils.h"
#include "render/world/World.h"
#include "render/camera/CameraTestUtils.h"
#include "render/camera/OrthographicCamera.h"
#include "render/spectral/SharedDataCache.h"
#include "render/spectral/TextureServer.h"
#include "scene_io/VeltraScenePacker.h"
#include "sdk/SceneNode.h"
#include "sdk/KeyFrame.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "graphics/ImageMap.h"
#include "graphics/PNGCodec.h"
#include "core/CancelledException.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/ShouldCancelCallback.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <thread>

using DriverTest::RecordingSink;
using EmitterTestUtils::Tri;
using DriverTest::freeForOtherThread;
using TestUtils::messageOf;

namespace
{

std::string programDir() { return FileUtils::getDirectory(PlatformUtils::getExecutablePath()); }

// Answers "cancel" from the n-th question on (0: never).
class CancelAt : public ShouldCancelCallback
{
public:
	explicit CancelAt(int n_) : n(n_) {}
	// With n at 0 the && stops before the increment, so asked stays 0. CancelAt(2) answers false,
	// then true, and goes on answering true because of the >=.
	bool shouldCancel() override { return n > 0 && ++asked >= n; }
	int n;
	int asked = 0;
};

// A scene graph with the parts a load needs; each can be left out or changed.
struct SceneParts
{
	// The defaults describe a scene that loads without error, so a test case changes just the part
	// it is about.
	bool settings = true;
	bool camera = true;
	bool tonemapping = true;
	bool metropolis = false;
	bool bucketed = false;
	bool denoising = false;
	bool gpu = false;
	// The load test looks for this width in both the driver's and the world's settings.
	int width = 123;
};

// Nodes that are switched off are left out of the graph altogether, not added in a disabled state.
// Adding the others leaves entries in changed_nodes, which a load is expected to empty.
Reference<Veltra::SceneNodeRoot> makeScene(const SceneParts& p)
{
	Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
	if(p.settings)
	{
		// The flags are written over the default settings, so the values not named in SceneParts
		// keep their defaults.
		Reference<Veltra::SceneNodeRenderSettings> s = Veltra::SceneNodeRenderSettings::getDefaults();
		s->metropolis.set(p.metropolis);
		s->cpu_bucketed_rendering.set(p.bucketed);
		s->optimise_for_denoising.set(p.denoising);
		s->gpu.set(p.gpu);
		s->width.set(p.width);
		root->addNode(s);
	}
	if(p.camera)
	{
		Reference<Veltra::SceneNodeCamera> c = new Veltra::SceneNodeCamera();
		c->camera_type = 1; // orthographic: nothing to precompute
		c->keyframes.push_back(Veltra::KeyFrame());
		c->world_time = 0.25;
		root->addNode(c);
	}
	if(p.tonemapping)
		root->addNode(new Veltra::SceneNodeTonemapping());
	// loadScene hands this number back through its counter argument. The tests start their counter
	// at 0, so finding 77 shows it was written.
	root->change_counter = 77;
	return root;
}

class VeltraDriverTest : public ::testing::Test
{
public:
	VeltraDriverTest() : cache(new SharedDataCache(dir.path())) {}

	VeltraDriverRef makeDriver(const std::string& scene_path = "scene.vls")
	{
		// The driver gets the address of the fixture's sink, so it must not outlive the fixture.
		return new VeltraDriver(programDir(), dir.path(), scene_path, dir.file("cache"), nullptr, cache, &sink);
	}

	static ArgumentParser parse(std::vector<std::string> args)
	{
		// The first entry stands for the program name, as in argv. args is a copy, so the caller's
		// list is unchanged.
		args.insert(args.begin(), "veltra");
		return buildCommandLineOptionSyntax(args);
	}

	// A driver initialised for "scene.vls".
	VeltraDriverRef initialisedDriver()
	{
		VeltraDriverRef d = makeDriver();
		d->initialise(parse({ "scene.vls" }));
		return d;
	}

	// The exit code of the tool command, run in a host that is not the console program.
	int toolExitCode(VeltraDriver& driver, const std::vector<std::string>& args)
	{
		// Only DriverCommandEnded is turned into a number. Other exceptions pass through, which is
		// why the tests for missing input files use messageOf instead.
		try
		{
			driver.initialise(parse(args));
		}
		catch(DriverCommandEnded& e)
		{
			return e.exit_code;
		}
		// initialise returned normally: no tool ended the command. The exit codes expected in
		// these tests are 0 and 1, so -1 can't be mistaken for one.
		return -1;
	}

	void writePNG(const std::string& path, uint8_t value, const std::map<std::string, std::string>& metadata = {})
	{
		// 4 x 4 pixels with 3 channels make 48 bytes of the same value, so two such pictures
		// differ by one constant, as with 100 and 110.
		const std::vector<uint8_t> pixels(4 * 4 * 3, value);
		PNGCodec::write(pixels.data(), 4, 4, 3, metadata, path);
	}

	// dir must stay declared before cache: members are constructed in declaration order, and the
	// cache is made from dir.path(). On destruction the fixture lets go of the cache before the
	// directory object goes.
	TestUtils::TempDir dir;
	RecordingSink sink;
	Reference<SharedDataCache> cache;
};

} // namespace


TEST_F(VeltraDriverTest, ConstructionMakesCacheDirectoriesAndDefaults)
{
	VeltraDriverRef d = makeDriver();
	// The directory is there before initialise has been called, so the constructor made it.
	EXPECT_TRUE(FileUtils::isDirectory(dir.file("cache/app_diffr_cache")));
	EXPECT_TRUE(sink.messages.empty());
	EXPECT_EQ(d->seed, 1);
	EXPECT_FALSE(d->initialised);
	EXPECT_FALSE(d->compareEnabled);
	EXPECT_EQ(d->world, nullptr);
	EXPECT_EQ(d->sceneLoader == nullptr, false);

	// A cache root that cannot be made (below a plain file) is reported; the driver is made all
	// the same.
	FileUtils::writeEntireFile(dir.file("plain_file"), std::string("x"));
	VeltraDriverRef d2 = new VeltraDriver(programDir(), dir.path(), "s.vls", dir.file("plain_file/cache"), nullptr, cache, &sink);
	const std::vector<std::string> log = sink.log();
	ASSERT_EQ(log.size(), 1u);
	// rfind(prefix, 0) can match at position 0 only, so a result of 0 means "starts with". The
	// other prefix checks here work the same way.
	EXPECT_EQ(log[0].rfind("Warning: Failed to create directory '", 0), 0u) << log[0];
	EXPECT_EQ(log[0].back(), '\n');
}

TEST_F(VeltraDriverTest, PrintPostsLogMessages)
{
	VeltraDriverRef d = makeDriver();
	d->print("a line");
	d->printVerbose("raw");
	// print adds the line end, while printVerbose passes its text on as it is.
	EXPECT_EQ(sink.log(), (std::vector<std::string>{ "a line\n", "raw" }));
}

TEST_F(VeltraDriverTest, InitialiseMakesTheWorldOrFailsWithoutScenePath)
{
	VeltraDriverRef d = makeDriver();
	d->initialise(parse({ "scene.vls", "--compare", "ref.png", "x" }));
	ASSERT_NE(d->world, nullptr);
	EXPECT_TRUE(d->compareEnabled);
	EXPECT_TRUE(d->args.isArgPresent("--compare"));
	const std::vector<std::string> log = sink.log();
	ASSERT_GE(log.size(), 2u);
	// Only the first and last lines are pinned down; what is logged between them is left open,
	// hence the "at least 2" above.
	EXPECT_EQ(log.front().rfind("Veltra Renderer", 0), 0u) << log.front();
	EXPECT_EQ(log.back(), "Scene file path: 'scene.vls'\n");

	// -r is taken (and reported) before the scene path is looked at.
	VeltraDriverRef none = makeDriver("");
	// messageOf runs the call and gives back the text of the exception. The path is empty both in
	// the constructor and on the command line, so nothing supplies a scene.
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { none->initialise(parse({ "-r", "old.vli" })); }), "No Scene file path specified.");
	EXPECT_EQ(none->resumeVliPath, "old.vli");
	EXPECT_TRUE(sink.logHas("Resuming with veltra image buffer 'old.vli'...\n"));
	EXPECT_EQ(none->world, nullptr);
}

TEST_F(VeltraDriverTest, ToolsEndOnlyTheCommandInAHost)
{
	// This has to hold for the rest of the test: in a process marked as the console program, a
	// finished tool exits the process, which would take the test run with it.
	ASSERT_FALSE(isConsoleProcess());

	// --pack, then --unpack of what it made.
	const std::string scene = dir.file("src/room.vls");
	FileUtils::createDir(dir.file("src"));
	// The smallest scene used here: a root element with no content, so the package has no assets
	// to gather.
	FileUtils::writeEntireFile(scene, std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scene>\n</scene>\n"));
	{
		VeltraDriverRef d = makeDriver();
		EXPECT_EQ(toolExitCode(*d, { "--pack", scene, dir.file("room.pvls") }), 0);
		EXPECT_TRUE(FileUtils::fileExists(dir.file("room.pvls")));
		EXPECT_EQ(d->world, nullptr); // nothing after the tool ran
		EXPECT_TRUE(sink.logHas("'--pack' finished; the command ends with exit code 0.\n"));
	}
	{
		VeltraDriverRef d = makeDriver();
		EXPECT_EQ(toolExitCode(*d, { "--unpack", dir.file("room.pvls"), dir.file("out") }), 0);
		EXPECT_TRUE(FileUtils::fileExists(dir.file("out/room.vls")));
	}
	{
		VeltraDriverRef d = makeDriver();
		// A package that can't be read is an error, not a finished command, so it arrives as a
		// Veltra::Exception and not as an exit code.
		EXPECT_EQ(messageOf<Veltra::Exception>([&] { d->initialise(parse({ "--unpack", dir.file("none.pvls"), dir.file("out2") })); })
			.rfind("VeltraScenePackerExcep: ", 0), 0u);
	}

	// --dumpmetadata prints the entries in key order.
	writePNG(dir.file("meta.png"), 10, { { "b", "2" }, { "a", "1" } });
	{
		// A sink of its own makes the log indexes below start at 0; the shared one already holds
		// lines from the blocks above.
		RecordingSink own;
		VeltraDriverRef d = new VeltraDriver(programDir(), dir.path(), "", dir.file("cache"), nullptr, cache, &own);
		// The scene path is empty, yet no error about it comes up, because the tool ends the
		// command first.
		EXPECT_EQ(toolExitCode(*d, { "--dumpmetadata", dir.file("meta.png") }), 0);
		const std::vector<std::string> log = own.log();
		// A and b fill two of the five lines, although b was listed first when the file was
		// written. The first and fifth lines are only counted, not compared.
		ASSERT_EQ(log.size(), 5u);
		EXPECT_EQ(log[1], "------------ Metadata --------------\n");
		EXPECT_EQ(log[2], "a: 1\n");
		EXPECT_EQ(log[3], "b: 2\n");
	}
	{
		VeltraDriverRef d = makeDriver();
		EXPECT_EQ(messageOf<Veltra::Exception>([&] { d->initialise(parse({ "--dumpmetadata", dir.file("none.png") })); })
			.rfind("ImFormatExcep: ", 0), 0u);
	}

	for(const char* option : { "--buildspeedtest", "--speedtest" })
	{
		VeltraDriverRef d = makeDriver();
		std::vector<std::string> args = { option };
		if(std::string(option) == "--speedtest")
			args.push_back("x");
		// --speedtest is given a value and --buildspeedtest none; both must end with 0.
		EXPECT_EQ(toolExitCode(*d, args), 0) << option;
	}

	// A bad difference scale ends the command with 1.
	writePNG(dir.file("a.png"), 100);
	writePNG(dir.file("b.png"), 110);
	{
		VeltraDriverRef d = makeDriver();
		// "many" is not a number. Unlike a missing input file, this ends the command with an exit
		// code instead of an error, and no picture is written.
		EXPECT_EQ(toolExitCode(*d, { "--diff", dir.file("a.png"), dir.file("b.png"), dir.file("d.png"), "many" }), 1);
		EXPECT_FALSE(FileUtils::fileExists(dir.file("d.png")));
	}
}

// A difference picture alone is the whole command (exit 0, no usage); beside a scene the
// scene still renders.
TEST_F(VeltraDriverTest, DiffEndsAloneAndCarriesOnWithAScene)
{
	writePNG(dir.file("a.png"), 100);
	writePNG(dir.file("b.png"), 110);
	{
		VeltraDriverRef d = makeDriver("");
		// With no scene path, success here depends on the command ending before the path is looked
		// at. Otherwise the "No Scene file path specified." error checked below would come up.
		EXPECT_EQ(toolExitCode(*d, { "--diff", dir.file("a.png"), dir.file("b.png"), dir.file("d.png"), "2" }), 0);
		EXPECT_TRUE(FileUtils::fileExists(dir.file("d.png")));
		for(const std::string& line : sink.log())
			EXPECT_EQ(line.find("No Scene file path specified."), std::string::npos) << line;
	}
	{
		VeltraDriverRef d = makeDriver();
		// The -1 says initialise ran to its end after writing the picture, so the driver is ready
		// to go on with scene.vls.
		EXPECT_EQ(toolExitCode(*d, { "--diff", dir.file("a.png"), dir.file("b.png"), dir.file("e.png"), "2" }), -1);
		EXPECT_TRUE(FileUtils::fileExists(dir.file("e.png")));
	}
}

TEST_F(VeltraDriverTest, ToolsEndTheConsoleProcess)
{
	// In this style the child process runs the test binary again from the start of this test
	// instead of just forking, which matters because the process may already have threads.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	writePNG(dir.file("a.png"), 100);
	// The statement runs in the child process only, so the console mark never reaches the parent,
	// where other tests need it unset.
	EXPECT_EXIT({
		markConsoleProcess();
		makeDriver()->initialise(parse({ "--speedtest", "x" }));
	}, ::testing::ExitedWithCode(0), "");
	EXPECT_EXIT({
		markConsoleProcess();
		makeDriver()->initialise(parse({ "--diff", dir.file("a.png"), dir.file("a.png"), dir.file("d.png"), "many" }));
	}, ::testing::ExitedWithCode(1), "");
}

TEST_F(VeltraDriverTest, BrokenScenesGiveWrappedErrorsAndFreeTheLock)
{
	struct Case
	{
		SceneParts parts;
		std::string expected_prefix;
	};
	// Each variable differs from the loadable defaults by just what its error needs.
	SceneParts no_settings; no_settings.settings = false;
	SceneParts mlt_buckets; mlt_buckets.metropolis = true; mlt_buckets.bucketed = true;
	// Optimising for denoising counts as bucketed rendering, so this case expects the same message
	// as mlt_buckets although bucketed is false.
	SceneParts mlt_denoise; mlt_denoise.metropolis = true; mlt_denoise.denoising = true;
	SceneParts no_camera; no_camera.camera = false;
	// The same settings as mlt_buckets plus gpu. The bucket check no longer applies, so the scene
	// stage passes and the load reaches the camera stage.
	SceneParts mlt_gpu = mlt_buckets; mlt_gpu.gpu = true;
	const Case cases[] = {
		{ no_settings, "Error while building scene: No settings node in scene." },
		{ mlt_buckets, "Error while building scene: Bucketed rendering is not supported for MLT render modes." },
		{ mlt_denoise, "Error while building scene: Bucketed rendering is not supported for MLT render modes." },
		{ no_camera, "Error while building scene: No camera was found in the scene." },
		// Camera errors come from the camera stage (a camera of no known kind).
		{ mlt_gpu, "Error while building the camera: " },
	};
	for(const Case& c : cases)
	{
		VeltraDriverRef d = initialisedDriver();
		Reference<Veltra::SceneNodeRoot> root = makeScene(c.parts);
		// Each scene that has a camera gets the unknown kind 99. The settings errors still win,
		// which shows they are raised before the camera is built; only mlt_gpu gets far enough to
		// fail on it.
		if(c.parts.camera)
			root->getCamera()->camera_type = 99;
		uint64_t counter = 0;
		DontCancelCallback never;
		const std::string msg = messageOf<Veltra::Exception>([&] { d->loadScene(root, counter, never); });
		EXPECT_EQ(msg.rfind(c.expected_prefix, 0), 0u) << msg;
		// The question is put from another thread, which is the one that would block if the failed
		// load had kept the scene locked.
		EXPECT_TRUE(freeForOtherThread(root->mutex)) << c.expected_prefix;
		// The counter is handed out even when the load fails, so it must be written before the
		// first of these errors can be thrown.
		EXPECT_EQ(counter, 77u);
	}
}

TEST_F(VeltraDriverTest, LoadPostsItsStagesAndSetsTheSettings)
{
	VeltraDriverRef d = initialisedDriver();
	// Drops what initialise logged, so that only the load's own messages are looked at.
	sink.messages.clear();
	Reference<Veltra::SceneNodeRoot> root = makeScene(SceneParts());
	ASSERT_FALSE(root->changed_nodes.empty());
	uint64_t counter = 0;
	DontCancelCallback never;
	const std::string msg = messageOf<Veltra::Exception>([&] { d->loadScene(root, counter, never); });

	// Log lines are skipped because their number is not part of what is tested. The plain pointers
	// stay valid because the sink keeps its references and isn't cleared again.
	std::vector<const ThreadMessage*> stages;
	for(const ThreadMessageRef& m : sink.messages)
		if(!dynamic_cast<const LogMessage*>(m.getPointer()))
			stages.push_back(m.getPointer());
	ASSERT_EQ(stages.size(), 3u); // nothing was missing: no AssetsMissingMessage
	ASSERT_NE(dynamic_cast<const StatusMessage*>(stages[0]), nullptr);
	EXPECT_EQ(static_cast<const StatusMessage*>(stages[0])->status, 0);
	const BuildProgressMessage* p0 = dynamic_cast<const BuildProgressMessage*>(stages[1]);
	const BuildProgressMessage* p1 = dynamic_cast<const BuildProgressMessage*>(stages[2]);
	// Stops the test before the pointers are used if either message is of another type.
	ASSERT_TRUE(p0 && p1);
	EXPECT_EQ(p0->progress, 0.0);
	EXPECT_EQ(p0->message, "Loading scene.");
	EXPECT_EQ(p1->progress, 0.2);
	EXPECT_EQ(p1->message, "Building Camera.");

	EXPECT_EQ(counter, 77u);
	EXPECT_EQ(d->settings.width, 123);
	EXPECT_EQ(d->world->settings.width, 123);
	ASSERT_TRUE(d->settings.tone_mapper.nonNull());
	// Compares addresses: the driver and the world must share one tone mapper object, not hold two
	// equal ones.
	EXPECT_EQ(d->world->settings.tone_mapper.getPointer(), d->settings.tone_mapper.getPointer());
	// A finished load has taken up the pending changes, so none may be left for a later update.
	EXPECT_TRUE(root->changed_nodes.empty());
	EXPECT_TRUE(freeForOtherThread(root->mutex));

	// The value messageOf gives when nothing was thrown: the load got through the camera stage.
	EXPECT_EQ(msg, TestUtils::no_exception);
	EXPECT_NE(d->world->camera, nullptr);
}

TEST_F(VeltraDriverTest, CancelAtEitherPoint)
{
	for(int point = 1; point <= 2; ++point)
	{
		VeltraDriverRef d = initialisedDriver();
		sink.messages.clear();
		Reference<Veltra::SceneNodeRoot> root = makeScene(SceneParts());
		uint64_t counter = 0;
		CancelAt cancel(point);
		EXPECT_THROW(d->loadScene(root, counter, cancel), Veltra::CancelledException) << point;
		// The load must stop at the first "cancel" and ask no further. Point 2 also shows that a
		// second question is put before the camera stage begins, since the message for that stage
		// must not appear.
		EXPECT_EQ(cancel.asked, point);
		for(const BuildProgressMessage* m : sink.ofType<BuildProgressMessage>())
			EXPECT_NE(m->message, "Building Camera.");
		EXPECT_TRUE(freeForOtherThread(root->mutex));
	}
}

TEST_F(VeltraDriverTest, RemoveTextureForgetsOnlyThatFile)
{
	VeltraDriverRef d = makeDriver();
	TextureServer& server = *cache->texture_server;
	const std::string a = dir.file("a.png"), b = dir.file("b.png");
	writePNG(a, 1);
	writePNG(b, 2);
	server.insertTextureForKey(new ImageMapUInt8(1, 1, 1), server.keyForPath(a));
	server.insertTextureForKey(new ImageMapUInt8(1, 1, 1), server.keyForPath(b));

	d->removeTexture(a);
	EXPECT_TRUE(server.getTextureIfLoaded(server.keyForPath(a)).isNull());
	EXPECT_TRUE(server.getTextureIfLoaded(server.keyForPath(b)).nonNull());

	// Never loaded: nothing happens.
	d->removeTexture(dir.file("c.png"));
	EXPECT_TRUE(server.getTextureIfLoaded(server.keyForPath(b)).nonNull());
	EXPECT_TRUE(sink.messages.empty());
}


namespace
{

// A driver marked initialised over a world of quads built as the world build would.
class DriverRayQueryTest : public VeltraDriverTest
{
public:
	// world is bound to the driver's world, so driver must stay declared before it and must keep
	// that same world for the whole test.
	DriverRayQueryTest() : driver(initialisedDriver()), world(*driver->world)
	{
		sink.messages.clear();
		material_a = new EmitterTestUtils::EmitTestMaterial(0);
		material_a->uid = 42;
		// These tests load no scene, so the radius is supplied by hand.
		world.scene_radius = 20;
	}

	// The square [x0, x0 + 2] x [-1, 1] at height z as one object.
	RenderObjectRef addQuad(float x0, float z, int32_t uid, bool invisible_to_camera = false)
	{
		std::vector<Tri> tris;
		EmitterTestUtils::addQuad(tris, x0, -1, x0 + 2, 1, z);
		// One keyframe with no translation, rotation or stretch: object space equals world space,
		// so the tests can use the quad's coordinates as hit positions.
		TransformKeyframe k;
		k.translation = Vec4f(0, 0, 0, 0);
		k.rotation = Quatf(0, 0, 0, 1);
		k.stretch = Matrix4f::identity();
		k.time = 0;
		RenderObjectRef ob = new RenderObject(EmitterTestUtils::makeMesh("quad", tris, task_manager), &k, 1, Matrix3f::identity(),
			{ material_a }, {}, {}, invisible_to_camera);
		ob->uid = uid;
		world.addObject(ob);
		return ob;
	}

	// Call this last, after the objects, section planes and camera are in place. It builds the
	// tracing structure and sets the flag without which the ray queries give no answer.
	void build()
	{
		BufferedPrintOutput print_output;
		DontCancelCallback cancel;
		world.buildEmbreeScene(print_output, task_manager, cancel);
		driver->initialised = true;
	}

	// Shoots one ray and expects just one new message, for a hit and a miss alike. The result
	// belongs to the sink, so the reference holds until the messages are cleared; further queries
	// don't disturb it.
	const TraceRayDoneMessage& query(const Vec4f& origin, const Vec4f& dir)
	{
		TraceRayMessage m;
		for(int i = 0; i < 3; ++i)
		{
			m.origin[i] = origin[i];
			m.direction[i] = dir[i];
		}
		const size_t before = sink.messages.size();
		driver->traceRay(m);
		EXPECT_EQ(sink.messages.size(), before + 1);
		const TraceRayDoneMessage* r = dynamic_cast<const TraceRayDoneMessage*>(sink.messages.back().getPointer());
		EXPECT_NE(r, nullptr);
		return *r;
	}

	Veltra::TaskManager task_manager{2};
	VeltraDriverRef driver;
	World& world;
	Reference<Material> material_a;
};

const Vec4f DOWN(0, 0, -1, 0);

// The numbers of a hit description, line by line, after checking each line's label.
std::vector<std::vector<double>> descriptionFields(const std::string& description)
{
	const char* const labels[5] = { "Distance:", "Hit position:", "Shading normal:", "Geometric normal:", "uv 0:" };
	std::vector<std::vector<double>> fields;
	size_t pos = 0;
	for(const char* label : labels)
	{
		// A line without an end or with another label stops the reading, which leaves pos short of
		// the end of the text.
		const size_t end = description.find('\n', pos);
		if(end == std::string::npos || description.compare(pos, std::strlen(label), label) != 0)
			break;
		std::vector<double> values;
		const std::string rest = description.substr(pos + std::strlen(label), end - pos - std::strlen(label));
		size_t start = 0;
		// For "0.25, 0.5" the first round finds the comma at 4, reads 0.25 and moves start to 6;
		// the second finds none, reads 0.5 and leaves. A part with no number makes stod throw,
		// which fails the test.
		while(start <= rest.size())
		{
			const size_t comma = rest.find(", ", start);
			values.push_back(std::stod(rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
			if(comma == std::string::npos)
				break;
			start = comma + 2;
		}
		fields.push_back(values);
		pos = end + 1;
	}
	// A text that merely stops early keeps its fields: four good lines leave pos at the end and
	// return four entries. The caller therefore has to check the count as well.
	if(pos != description.size())
		fields.clear(); // anything after the five lines, or a line out of place
	return fields;
}


} // namespace


TEST_F(DriverRayQueryTest, HitAndMiss)
{
	addQuad(-1, 0, 7);
	build();

	// The ray starts at height 5 straight above the quad at height 0, hence the distance of 5. The
	// hit id is the material's uid, 42, and not the object's, 7.
	const TraceRayDoneMessage& hit = query(Vec4f(0.25f, 0.5f, 5, 1), DOWN);
	EXPECT_NEAR(hit.distance, 5, 1e-5);
	EXPECT_NEAR(hit.hitPos[0], 0.25, 1e-5);
	EXPECT_NEAR(hit.hitPos[1], 0.5, 1e-5);
	EXPECT_NEAR(hit.hitPos[2], 0, 1e-5);
	EXPECT_EQ(hit.hitId, 42);
	EXPECT_EQ(hit.objectUID, 7);
	EXPECT_EQ(hit.materialIndex, 0u);
	// Either triangle of the quad will do, as the test doesn't depend on which way the square is
	// split.
	EXPECT_LT(hit.triangleIndex, 2u);
	// Labelled lines, each ended by a line end; vectors as comma-separated numbers.
	const std::vector<std::vector<double>> fields = descriptionFields(hit.description);
	ASSERT_EQ(fields.size(), 5u) << hit.description;
	EXPECT_NEAR(fields[0][0], 5, 1e-5);
	// Rows for position, shading normal, geometric normal and uv, compared with fields 1 to 4. The
	// uv row is read only for its first two numbers, which equal the hit's x and y on this quad.
	const double expected[4][3] = { {0.25, 0.5, 0}, {0, 0, 1}, {0, 0, 1}, {0.25, 0.5, 0} };
	for(int f = 1; f < 5; ++f)
	{
		ASSERT_EQ(fields[f].size(), f == 4 ? 2u : 3u) << f;
		for(size_t i = 0; i < fields[f].size(); ++i)
			EXPECT_NEAR(fields[f][i], expected[f - 1][i], 1e-5) << f << " " << i;
	}
	EXPECT_EQ(hit.description.back(), '\n');

	const TraceRayDoneMessage& miss = query(Vec4f(0.25f, 0.5f, 5, 1), Vec4f(0, 0, 1, 0));
	// A miss is told by these fixed values: a distance of 1000000, ids of -1 and an empty
	// description, with the other fields left at zero.
	EXPECT_EQ(miss.distance, 1000000.0);
	EXPECT_EQ(miss.hitId, -1);
	EXPECT_EQ(miss.objectUID, -1);
	EXPECT_EQ(miss.triangleIndex, 0u);
	EXPECT_EQ(miss.hitPos[0], 0.0);
	EXPECT_TRUE(miss.description.empty());
}

TEST_F(DriverRayQueryTest, NothingBeforeInitialisation)
{
	addQuad(-1, 0, 7);
	build();
	// The quad is in place and the ray below would hit it, so the silence comes from this flag
	// alone.
	driver->initialised = false;
	TraceRayMessage m;
	m.origin[2] = 5;
	m.direction[2] = -1;
	driver->traceRay(m);
	driver->traceRayThroughPixel(TraceRayThroughPixelMessage(0.5, 0.5));
	RayQueryResult r;
	EXPECT_FALSE(driver->autoFocusAt(0.5, 0.5, r));
	EXPECT_TRUE(sink.messages.empty());
}

TEST_F(DriverRayQueryTest, SectionPlaneMovesTheOriginPastOccluders)
{
	addQuad(-1, 0, 7);
	addQuad(-1, 3, 9); // occluder above the plane
	SectionPlane plane;
	// A point is kept when its dot product with the normal exceeds the offset. At z = 5 that is -5
	// against -2, so the origin is cut away, and the ray has to travel 3 to reach the plane at z =
	// 2.
	plane.normal = Vec4f(0, 0, -1, 0); // kept side: z < 2
	plane.offset = -2;
	plane.selection_mode = 1;
	world.camera_section_planes.push_back(plane);
	build();

	const TraceRayDoneMessage& r = query(Vec4f(0.25f, 0.5f, 5, 1), DOWN);
	EXPECT_EQ(r.objectUID, 7);
	// Distance counts from the moved origin: 2 from z = 2 down to the quad, not 5. The quad at z =
	// 3 lies behind the new start.
	EXPECT_NEAR(r.distance, 2, 1e-5); // from the plane

	// Pointing away from the kept side: the ray starts far along and finds nothing.
	const TraceRayDoneMessage& away = query(Vec4f(0.25f, 0.5f, 5, 1), Vec4f(0, 0, 1, 0));
	EXPECT_EQ(away.objectUID, -1);
	EXPECT_EQ(away.distance, 1000000.0);
}

TEST_F(DriverRayQueryTest, CameraInvisibleObjectsArePassed)
{
	addQuad(-1, 0, 7);
	addQuad(-1, 3, 10, /*invisible_to_camera=*/true);
	build();
	const TraceRayDoneMessage& r = query(Vec4f(0.25f, 0.5f, 5, 1), DOWN);
	EXPECT_EQ(r.objectUID, 7);
	// The skipped quad at z = 3 is nearer, at distance 2. The answer is still measured from the
	// ray's own origin, not from the object passed through.
	EXPECT_NEAR(r.distance, 5, 1e-5);
}

TEST_F(DriverRayQueryTest, MergedModelReportsItsOwnUIDAndMaterialIndex)
{
	// Two small static models, each with two materials; the second model's second quad uses its
	// material 1.
	Reference<Material> m[4];
	for(int i = 0; i < 4; ++i)
	{
		m[i] = new EmitterTestUtils::EmitTestMaterial(0);
		// Uids 100 and 101 go to the first model, 102 and 103 to the second, so the hit id alone
		// tells which material was found.
		m[i]->uid = 100 + i;
	}
	std::vector<Tri> tris20, tris21;
	// The last argument is the triangle's material index within its own model. Each model has one
	// quad at y -1 to 1 and one at y 2 to 4; the first covers x -1 to 1, the second x 3 to 5.
	EmitterTestUtils::addQuad(tris20, -1, -1, 1, 1, 0, 0);
	EmitterTestUtils::addQuad(tris20, -1, 2, 1, 4, 0, 1);
	EmitterTestUtils::addQuad(tris21, 3, -1, 5, 1, 0, 0);
	EmitterTestUtils::addQuad(tris21, 3, 2, 5, 4, 0, 1);
	RenderObjectRef a = EmitterTestUtils::makeObject(EmitterTestUtils::makeMesh("a", tris20, task_manager), { m[0], m[1] });
	RenderObjectRef b = EmitterTestUtils::makeObject(EmitterTestUtils::makeMesh("b", tris21, task_manager), { m[2], m[3] });
	a->uid = 20;
	b->uid = 21;
	world.addObject(a);
	world.addObject(b);
	// Merging comes after the uids are set and before build(), so the rays meet the merged object.
	world.mergeObjects(world.settings, task_manager);
	// Without a merged object the checks below would pass on ordinary objects and prove nothing
	// about merging.
	ASSERT_NE(world.merged_object, nullptr);
	build();

	const TraceRayDoneMessage& r = query(Vec4f(4, 3, 5, 1), DOWN);
	// The point (4, 3) is in the second model's second quad. Uid 21 and index 1 are the values of
	// the source model, not those of the merged object.
	EXPECT_EQ(r.objectUID, 21);
	EXPECT_EQ(r.hitId, 103);
	EXPECT_EQ(r.materialIndex, 1u);

	const TraceRayDoneMessage& r0 = query(Vec4f(0, 0, 5, 1), DOWN);
	EXPECT_EQ(r0.objectUID, 20);
	EXPECT_EQ(r0.hitId, 100);
	EXPECT_EQ(r0.materialIndex, 0u);
}

TEST_F(DriverRayQueryTest, PixelQueriesUseTheCamera)
{
	addQuad(-1, 0, 7);
	const double up[3] = { 0, 1, 0 }, fwd[3] = { 0, 0, -1 };
	// Looking down from (0.25, 0.5, 5) over a 20 x 20 view.
	world.setCamera(new OrthographicCamera(CameraTestUtils::staticKeyframes(Vec4f(0.25f, 0.5f, 5, 0)), up, fwd, 20, 20, 20, 20, 0.01));
	build();

	// Pixel positions are fractions of the view, so (0.5, 0.5) looks straight down from the
	// camera's own position.
	driver->traceRayThroughPixel(TraceRayThroughPixelMessage(0.5, 0.5));
	const TraceRayDoneMessage* centre = dynamic_cast<const TraceRayDoneMessage*>(sink.messages.back().getPointer());
	ASSERT_NE(centre, nullptr);
	EXPECT_EQ(centre->objectUID, 7);
	EXPECT_NEAR(centre->distance, 5, 1e-4);
	EXPECT_NEAR(centre->hitPos[0], 0.25, 1e-4);

	// The left edge of the view is background.
	driver->traceRayThroughPixel(TraceRayThroughPixelMessage(0.02, 0.5));
	const TraceRayDoneMessage* edge = dynamic_cast<const TraceRayDoneMessage*>(sink.messages.back().getPointer());
	ASSERT_NE(edge, nullptr);
	// A fraction of 0.02 is 9.6 units off centre in a view 20 wide, well outside a quad that
	// reaches only from -1 to 1.
	EXPECT_EQ(edge->distance, 1000000.0);
	EXPECT_EQ(edge->objectUID, -1);
	EXPECT_TRUE(edge->description.empty());

	RayQueryResult r;
	// Focusing answers through its return value and r, with the same distance the centre ray
	// found.
	EXPECT_TRUE(driver->autoFocusAt(0.5, 0.5, r));
	EXPECT_NEAR(r.distance, 5, 1e-4);
}

TEST_F(DriverRayQueryTest, VeryCloseHitsReportTheFloor)
{
	addQuad(-1, 0, 7);
	build();
	const TraceRayDoneMessage& r = query(Vec4f(0.25f, 0.5f, 0.00005f, 1), DOWN);
	EXPECT_EQ(r.objectUID, 7);
	// The height 0.00005 is below the smallest distance reported, so the message carries 0.0001
	// while its description keeps the measured value.
	EXPECT_EQ(r.distance, 0.0001);
	EXPECT_NEAR(descriptionFields(r.description).at(0).at(0), 5e-5, 1e-9); // the traced distance
}


TEST_F(VeltraDriverTest, CompareRunsOnlyWhenEnabledAndDue)
{
	// Paused timers read their summed time only, so the test sets the clock.
	VeltraDriverRef off = initialisedDriver();
	off->compareTimer.pause();
	// 11 is past the period, so only the missing --compare option can keep the comparison from
	// running.
	off->compareTimer.total = 11;
	sink.messages.clear();
	off->checkCompare();
	EXPECT_TRUE(sink.messages.empty());

	VeltraDriverRef d = makeDriver();
	d->initialise(parse({ "scene.vls", "--compare", "ref.png", "out" }));
	sink.messages.clear();
	d->compareTimer.pause();
	// 9.9 and 10.1 lie just either side of the period, so a small change of its length would fail
	// the test.
	d->compareTimer.total = 9.9;
	EXPECT_FALSE(d->compareDue());
	d->checkCompare();
	EXPECT_TRUE(sink.messages.empty());

	d->compareTimer.total = 10.1;
	EXPECT_TRUE(d->compareDue());
	// The comparison writes to standard output and not to the sink, so the output has to be
	// captured to be checked.
	testing::internal::CaptureStdout();
	d->checkCompare();
	// The comparison reports on the console (here without a render buffer: its banner only).
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "----compareWithReference()----\n");
	EXPECT_TRUE(sink.messages.empty());
	EXPECT_FALSE(d->compareDue()); // and the period starts again

	// A second round shows that the comparison repeats and isn't done just once.
	d->compareTimer.total = 10.1;
	testing::internal::CaptureStdout();
	d->checkCompare();
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "----compareWithReference()----\n");
	EXPECT_FALSE(d->compareDue());
}

TEST_F(VeltraDriverTest, ThreadPriority)
{
	VeltraDriverRef d = makeDriver();
	// -100 is outside the range of nice values (-20 to 19), so a value that was never read can't
	// pass for a real one.
	int lowered = -100, after_normal = -100;
	std::string error;
	// The driver changes the priority of the thread that calls it. A separate thread takes the
	// change, so the test runner's own thread isn't left slowed down.
	std::thread t([&] {
		// An exception that leaves a thread's function ends the whole process, so its text is
		// carried out in error instead.
		try
		{
			// On Linux nice values belong to single threads, so the thread's own id is needed; the
			// process id would read the main thread.
			const id_t tid = (id_t)syscall(SYS_gettid);
			d->setThreadPriority(SetPriorityMessage(2));
			lowered = getpriority(PRIO_PROCESS, tid);
			d->setThreadPriority(SetPriorityMessage(0));
			after_normal = getpriority(PRIO_PROCESS, tid);
		}
		catch(Veltra::Exception& e)
		{
			error = e.what();
		}
	});
	// Joining also makes the values written by the thread visible here, so they must not be read
	// earlier.
	t.join();
	EXPECT_EQ(error, "");
	EXPECT_EQ(lowered, 10);
	// Without privilege a lowered thread stays lowered.
	EXPECT_EQ(after_normal, geteuid() == 0 ? 0 : 10);
	const std::vector<std::string> log = sink.log();
	ASSERT_GE(log.size(), 2u);
	EXPECT_EQ(log[0], "Setting driver thread priority to below normal\n");
	EXPECT_EQ(log[1], "Setting driver thread priority to normal\n");
}

TEST(RendererSettingsDisplayPreprocessTest, BucketedModesShareOneSeed)
{
	RendererSettings s;
	s.gpu = false;
	s.optimise_for_denoising = false;
	s.cpu_bucketed_rendering = false;
	// -1 stands for no object. The four settings are all off now, which is the one combination
	// tested that needs no preprocess.
	s.light_map_baking_ob_uid = -1;
	EXPECT_FALSE(s.needsDisplayPreprocess());
	for(int i = 0; i < 4; ++i)
	{
		// Each round starts again from the all-off settings, so every switch is shown to be enough
		// by itself.
		RendererSettings t = s;
		if(i == 0) t.gpu = true;
		if(i == 1) t.optimise_for_denoising = true;
		if(i == 2) t.cpu_bucketed_rendering = true;
		// Uid 0 is a real object, so the check must tell it apart from -1 and not treat zero as
		// "none".
		if(i == 3) t.light_map_baking_ob_uid = 0;
		EXPECT_TRUE(t.needsDisplayPreprocess()) << i;
	}
}
