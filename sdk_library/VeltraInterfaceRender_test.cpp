// A host renders a small scene through the "VeltraInterface" object alone, as a plug-in would.

#include "sdk_client/VeltraInterfaceImpl.h"

#include "sdk_client/DataManager.h"
#include "sdk_library/ImageSaverTestUtils.h"
#include "sdk_client/SDKMessages.h"
#include "sdk_client/ToneMapper.h"
#include "sdk_client/ToneMapperDLLAPI.h"
#include "sdk_client/VeltraContext.h"
#include "sdk_library/InProcessEntries.h"
#include "graphics/EXRCodec.h"
#include "graphics/Map2D.h"
#include "render/drivers/GlobalLibrary.h"
#include "render/drivers/LocalDriverTestUtils.h"
#include "render/integrators/MasterBuffer.h"
#include "sdk_client/RenderBuffer.h"
#include "render/loader/LoaderTestUtils.h"
#include "scene_io/SceneParser.h"
#include "scene_io/VliFile.h"
#include "sdk/FloatBuffer.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/Spectrum.h"
#include "sdk/UInt8Buffer.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

using namespace Veltra;
using LocalDriverTest::programDir;

namespace
{

// The library's interface, made in this process for the program folder base.
struct InProcessInterface
{
	// Members are destroyed in reverse order, so the handle below lets go of the interface object
	// before this reference to the context is dropped.
	Reference<VeltraContext> context = new VeltraContext();
	Handle<InterfaceBase> handle;
	// Borrowed from the handle, which keeps the object alive; use it only while the handle still
	// holds the object.
	VeltraInterfaceImpl* vi = nullptr;
};

// Returns void because the fatal ASSERT macros need it. Such a failure only leaves this function,
// so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop the test as well.
void openInProcess(const std::string& base, const std::string& appdata, InProcessInterface& out)
{
	String context_error;
	out.context->initInProcess(base, appdata, context_error);
	InterfaceBase* ob = nullptr;
	ASSERT_EQ(createInstanceInProcess("VeltraInterface", &ob), SDKResult_OK);
	// From here on the handle's reference count owns the object; the typed pointer taken next adds
	// no reference.
	out.handle = Handle<InterfaceBase>(ob);
	out.vi = static_cast<VeltraInterfaceImpl*>(ob);
	// Has to come before any initialise call, which returns 12 without paths. It is done once per
	// interface, as a second call returns 13.
	ASSERT_EQ(out.vi->setPaths(base, appdata), 0);
}

// What the host has popped so far.
struct HostLog
{
	// Kept in order of arrival and never cleared, so front() is the first status the interface
	// posted.
	std::vector<int32_t> statuses;
	// Counts since the log was made; a test that wants new passes has to compare with an earlier
	// value.
	int passes = 0;
	int progress = 0;
	std::vector<std::string> errors;
	std::vector<std::string> logs;

	// Empties the queue in two steps: the messages are popped under the queue lock, then sorted
	// into the fields after it is released. Results add up over successive calls.
	void poll(InterfaceBase& ob)
	{
		VeltraInterfaceImpl& vi = static_cast<VeltraInterfaceImpl&>(ob);
		vi.lockMessageQueue();
		// The handles keep the popped messages alive after the queue is unlocked.
		std::vector<Handle<MessageInterface>> got;
		// The emptiness test returns an int, 0 while something is queued. It guards the pop, which
		// gives null on an empty queue.
		while(vi.isMessageQueueEmpty() == 0)
			got.push_back(Handle<MessageInterface>(static_cast<MessageInterface*>(vi.popMessage())));
		vi.unlockMessageQueue();
		for(const Handle<MessageInterface>& m : got)
			switch(m->getType())
			{
			case MessageType_Status: statuses.push_back(static_cast<StatusMessageInterface&>(*m).getStatus()); break;
			case MessageType_PassDone: ++passes; break;
			case MessageType_Progress: ++progress; break;
			case MessageType_Error: errors.push_back(static_cast<ErrorMessageInterface&>(*m).getMessage().str()); break;
			case MessageType_Log: logs.push_back(static_cast<LogMessageInterface&>(*m).getMessage().str()); break;
			// Other message types are popped and dropped, so they don't pile up in the queue.
			default: break;
			}
	}

	// Asks whether the status has ever arrived, not whether it is the latest: with 0, 2, 3
	// received, hasStatus(2) is still true.
	bool hasStatus(int32_t s) const { return std::find(statuses.begin(), statuses.end(), s) != statuses.end(); }
};

// Polls until the condition holds.
bool pollUntil(HostLog& log, InterfaceBase& vi, const std::function<bool()>& condition)
{
	return LocalDriverTest::waitUntil([&] {
		// Polling comes first on each try, so the condition judges a log that already holds the
		// newest messages. Conditions can therefore read the log without polling it themselves.
		log.poll(vi);
		return condition();
	});
}

// A program directory in tmp with the shipped files, and the small language library the
// materials compile against; the global library initialised over it.
std::string makeProgramDir(TestUtils::TempDir& tmp)
{
	const std::string base = tmp.file("program");
	FileUtils::createDir(base);
	// Must exist before the copies below, several of which go into it.
	FileUtils::createDir(FileUtils::join(base, "data"));
	for(const char* f : { "default_settings.xml", "font.png", "font.ini", "data/dirdata.bin" })
		FileUtils::copyFile(FileUtils::join(programDir(), f), FileUtils::join(base, f));
	for(const char* f : { "VSL_stdlib.txt", "VSL_stdlib_noise.txt", "VSL_stdlib_extra.txt" })
		FileUtils::copyFile(FileUtils::join(LoaderTest::testDataDir(), f), FileUtils::join(base, FileUtils::join("data", f)));
	// Comes last because the start reads its data from under base; without data/dirdata.bin it
	// fails. Every test that calls this function ends with the matching globalLibraryShutdown.
	globalLibraryInit(base);
	return base;
}

// Serves both as the file to parse and as the scene path in the arguments given to the interface.
const char* const cornell_box_path = VELTRA_SOURCE_DIR "/examples/cornell_box.vls";

// The example scene at 24 x 16 pixels with the path tracer, two bounces, and the given settings.
Reference<SceneNodeRoot> smallCornellBox(const std::string& more_settings = std::string())
{
	SceneParser parser;
	// The settings are passed as a string of XML elements, with more_settings appended as it
	// stands, so it has to consist of complete elements such as "<num_threads>0</num_threads>".
	Reference<SceneNodeRoot> root = parser.parseSceneFile(cornell_box_path, { FileUtils::getDirectory(cornell_box_path) },
		"<width>24</width><height>16</height><metropolis>false</metropolis><bidirectional>false</bidirectional><max_depth>2</max_depth>" + more_settings);
	// initialiseWithScene refuses a root that has not been through resolvePaths, with code 23.
	root->resolvePaths(cornell_box_path);
	return root;
}

} // namespace


TEST(VeltraInterfaceRender, HostRendersASceneThroughTheInterfaceAlone)
{
	TestUtils::TempDir tmp;
	TestUtils::ScopedEnv config("XDG_CONFIG_HOME", tmp.file("config").c_str());
	const std::string base = makeProgramDir(tmp);
	const std::string scene_path = cornell_box_path;
	Reference<SceneNodeRoot> root = smallCornellBox();
	const RenderBufferRef buffer = new RenderBuffer(root);

	{
		// The enclosing block makes the handle, the context and the data manager go away before
		// globalLibraryShutdown runs.
		InterfaceBase* ob = nullptr;
		ASSERT_EQ(createInstanceInProcess("VeltraInterface", &ob), SDKResult_OK);
		Handle<InterfaceBase> handle(ob);
		VeltraInterfaceImpl& vi = static_cast<VeltraInterfaceImpl&>(*ob);
		ASSERT_EQ(vi.setPaths(base, tmp.file("appdata")), 0);

		Reference<VeltraContext> context = new VeltraContext();
		String context_error;
		context->initInProcess(base, tmp.file("appdata"), context_error);
		const Reference<DataManager> data = new DataManager(*context);

		HostLog log;
		// A result of 0 only means that the scene was accepted and a render main thread started.
		// Whether the build works out is learnt from the message queue. The last argument is the
		// tone mapper, which this test does without.
		ASSERT_EQ(vi.initialiseWithScene(root, buffer.getPointer(), Vector<String>{ scene_path, "-t", "2" }, data, nullptr), 0)
			<< vi.getLastErrorString().str();
		// Waiting for an error as well ends the wait as soon as a scene is refused, and the next
		// assertion can then print the reason.
		ASSERT_TRUE(pollUntil(log, vi, [&] { return log.hasStatus(2) || !log.errors.empty(); })) << "no scene built";
		// The streamed text is evaluated only when the assertion fails, so errors[0] is not
		// touched while the list is empty.
		ASSERT_TRUE(log.errors.empty()) << log.errors[0];
		EXPECT_GT(log.progress, 0);
		EXPECT_EQ(log.statuses.front(), 0);

		vi.startRendering();
		// The render threads may report passes before the driver reports the start.
		ASSERT_TRUE(pollUntil(log, vi, [&] { return (log.passes >= 2 && log.hasStatus(3)) || !log.errors.empty(); }))
			<< ::testing::PrintToString(log.statuses);
		EXPECT_TRUE(log.errors.empty());
		// Both statistics are zero without a render, so positive values show that they come from
		// the running one.
		EXPECT_GT(vi.getNumSamples(), 0u);
		EXPECT_GT(vi.getSamplesPerPixel(), 0);

		vi.stopRendering();
		vi.shutdown();
		EXPECT_EQ(vi.threadManager.getNumThreads(), 0u);
		// The thread's closing text may be posted after the last wait above, so the queue is read
		// once more after shutdown.
		log.poll(vi);
		ASSERT_FALSE(log.logs.empty());
		// The logged command is the argument list joined with spaces: the path, "-t" and "2"
		// become the path followed by " -t 2".
		EXPECT_EQ(log.logs.front(), "Executing '" + scene_path + " -t 2'\n");
		EXPECT_EQ(log.logs.back(), "Stopped.\n");
	}
	globalLibraryShutdown();
}


// Live edits of a whole-image render (not bucketed, with the default coarse first passes) keep
// the buffer at full resolution: afterwards the tone mapper's outputs and saves of every kind
// are made at the render's full size.
TEST(VeltraInterfaceRender, SavesOfEveryKindAfterLiveEditsAreAtFullSize)
{
	TestUtils::TempDir tmp;
	TestUtils::ScopedEnv config("XDG_CONFIG_HOME", tmp.file("config").c_str());
	const std::string base = makeProgramDir(tmp);
	Reference<SceneNodeRoot> root = smallCornellBox();
	Reference<SceneNodeRenderSettings> settings = root->getRenderSettingsPtr();
	ASSERT_TRUE(settings.nonNull());
	// These two settings are what the test depends on: with other defaults the coarse first passes
	// would not be exercised, so it stops here.
	ASSERT_TRUE(settings->low_res_first_passes.value);
	ASSERT_FALSE(settings->cpu_bucketed_rendering.value);
	const RenderBufferRef buffer = new RenderBuffer(root);
	// The same size that smallCornellBox puts in the settings.
	const uint64_t W = 24, H = 16;

	Reference<VeltraContext> context = new VeltraContext();
	String context_error;
	context->initInProcess(base, tmp.file("appdata"), context_error);
	// The tone mapper and the image saver below share these two buffers: one is given them for its
	// output, the other as the source of its files.
	const Reference<UInt8Buffer> uint8 = new UInt8Buffer();
	const Reference<FloatBuffer> floats = new FloatBuffer();
	const Reference<Veltra::ToneMapper> tone_mapper = new Veltra::ToneMapper(*context, buffer, uint8, floats);
	ASSERT_EQ(tone_mapper->getErrorString().str(), "");
	ASSERT_FALSE(tone_mapper->update(root->getTonemapping(), settings, root->getCamera()));

	{
		InterfaceBase* ob = nullptr;
		ASSERT_EQ(createInstanceInProcess("VeltraInterface", &ob), SDKResult_OK);
		Handle<InterfaceBase> handle(ob);
		VeltraInterfaceImpl& vi = static_cast<VeltraInterfaceImpl&>(*ob);
		ASSERT_EQ(vi.setPaths(base, tmp.file("appdata")), 0);
		const Reference<DataManager> data = new DataManager(*context);

		HostLog log;
		ASSERT_EQ(vi.initialiseWithScene(root, buffer.getPointer(), Vector<String>{ cornell_box_path, "-t", "2" }, data, tone_mapper), 0)
			<< vi.getLastErrorString().str();
		ASSERT_TRUE(pollUntil(log, vi, [&] { return log.hasStatus(2) || !log.errors.empty(); })) << "no scene built";
		ASSERT_TRUE(log.errors.empty()) << log.errors[0];
		vi.startRendering();
		// Makes sure the edits reach a render that is already under way.
		ASSERT_TRUE(pollUntil(log, vi, [&] { return log.passes >= 2 || !log.errors.empty(); }));

		// Two camera edits, each applied at a pass boundary, with passes rendered after each.
		MasterBuffer& mb = *buffer->masterBuffer;
		for(int edit = 0; edit < 2; ++edit)
		{
			uint64_t counter;
			{
				// The flag and the counter are handled under one lock, so the value read belongs
				// to this edit. The block releases the lock before the waiting starts.
				Lock lock(root->mutex);
				root->getCamera()->setDirtyFlags(1);
				counter = root->change_counter;
			}
			// Only posts a message and returns, so the edit's effect has to be waited for.
			vi.updateScene();
			ASSERT_TRUE(pollUntil(log, vi, [&] {
				// Taken afresh on each try and released in between, so the wait doesn't keep the
				// buffer locked.
				BufferLock lock(mb);
				// With a counter of 5, epoch 4 goes on waiting, and so does epoch 5 with no
				// samples yet; epoch 5 or later with samples ends the wait. The sample test rules
				// out a buffer that has taken over the edit but holds no pass.
				return (mb.sceneEpoch >= counter && mb.frontSamples > 0) || !log.errors.empty();
			})) << "edit " << edit;
			// The log's count is cumulative, so the target is relative: from 7 the wait goes on
			// until 9.
			const int passes = log.passes;
			ASSERT_TRUE(pollUntil(log, vi, [&] { return log.passes >= passes + 2 || !log.errors.empty(); }));
			// Declared after the last wait of the round, so it isn't held while passes are
			// awaited, and the three checks below see one state of the buffer.
			BufferLock lock(mb);
			EXPECT_EQ(mb.resolutionDivisor, 1u) << "edit " << edit;
			EXPECT_EQ(mb.channels.width, mb.layerWidth) << "edit " << edit;
			EXPECT_EQ(mb.channels.height, mb.layerHeight) << "edit " << edit;
		}
		ASSERT_TRUE(log.errors.empty()) << log.errors[0];

		vi.pauseRendering();
		// Brings the outputs up to date before their size is checked and before the saver uses
		// them.
		tone_mapper->api->updateAndWait();
		{
			Lock lock(uint8->mutex);
			EXPECT_EQ(uint8->width, W);
			EXPECT_EQ(uint8->height, H);
		}

		Handle<ImageSaverDLLAPI> saver = makeFactoryImageSaver();
		saver->initialise(String(base), String(tmp.file("appdata")), String(cornell_box_path), buffer.getPointer(), uint8.getPointer(),
			floats.getPointer(), settings.getPointer());
		const std::string out = tmp.file("out");
		FileUtils::createDir(out);
		// The saves and checks below pick names by index: 3 is the VLI file and 4 to 6 are the EXR
		// files, so the order matters.
		const std::vector<std::string> names = { "a.png", "a.jpg", "a.tif", "a.vli", "tone.exr", "untone.exr", "layers.exr" };
		saver->savePNG(String(FileUtils::join(out, names[0])));
		saver->saveJPEG(String(FileUtils::join(out, names[1])));
		saver->saveTIFF(String(FileUtils::join(out, names[2])));
		saver->saveVli(String(FileUtils::join(out, names[3])), String("<settings/>"));
		saver->saveToneMappedEXR(String(FileUtils::join(out, names[4])));
		saver->saveUnToneMappedEXR(String(FileUtils::join(out, names[5])));
		saver->saveLayersAndChannelsEXR(String(FileUtils::join(out, names[6])));
		// The error text, the messages and the files are looked at only after the saves have
		// finished.
		waitForImageSaves(*saver);
		EXPECT_EQ(saver->getErrorString().str(), "");
		// Searching backwards from position 0 can match only at the start, so this is a prefix
		// test.
		for(const std::string& line : imageSaverMessages(*saver))
			EXPECT_EQ(line.rfind("Saved ", 0), 0u) << line;
		for(const std::string& n : names)
			EXPECT_TRUE(FileUtils::fileExists(FileUtils::join(out, n))) << n;

		for(const std::string& n : { names[4], names[5], names[6] })
		{
			// A missing file has already been reported above; skipping it lets the remaining files
			// still be checked.
			if(!FileUtils::fileExists(FileUtils::join(out, n)))
				continue;
			const Reference<Map2D> exr = EXRCodec::read(FileUtils::join(out, n));
			EXPECT_EQ(exr->mapWidth(), W) << n;
			EXPECT_EQ(exr->mapHeight(), H) << n;
		}
		if(FileUtils::fileExists(FileUtils::join(out, names[3])))
		{
			VliFileInfo info;
			RenderChannels channels;
			VliFile::read(FileUtils::join(out, names[3]), channels, info);
			EXPECT_EQ(info.width, W);
			EXPECT_EQ(info.height, H);
			// The file's stated size is compared with the image size, but its channels with the
			// buffer's layer size.
			EXPECT_EQ(channels.width, mb.layerWidth);
			EXPECT_EQ(channels.height, mb.layerHeight);
		}

		// Assigning an empty handle drops the saver's reference before the render is stopped.
		saver = Handle<ImageSaverDLLAPI>();
		vi.stopRendering();
		vi.shutdown();
	}
	globalLibraryShutdown();
}


// What a host may hand over that once brought its own process down: a model whose rotation was
// cleared (placed unturned, the scene renders) and a double-sided thin material without its
// Fresnel scales (refused with a message naming the parameter). Either way the host's process
// goes on and the interface reports through its messages.
TEST(VeltraInterfaceRender, ClearedRotationAndMissingFresnelScalesDoNotCrashTheHost)
{
	TestUtils::TempDir tmp;
	TestUtils::ScopedEnv config("XDG_CONFIG_HOME", tmp.file("config").c_str());
	const std::string base = makeProgramDir(tmp);

	// Each round makes its own scene, buffer and interface, since the round alters its scene and
	// an interface accepts a scene only once.
	for(bool sheet : { false, true })
	{
		SCOPED_TRACE(sheet ? "double-sided thin without Fresnel scales" : "model without a rotation");
		Reference<SceneNodeRoot> root = smallCornellBox();
		std::vector<Reference<SceneNodeModel>> models;
		std::vector<Reference<SceneNodeMaterial>> materials;
		for(auto it = root->getUIDTable().begin(); it != root->getUIDTable().end(); ++it)
		{
			// The table can hold empty entries, which have no node type to ask for.
			if(it->second.isNull())
				continue;
			if(it->second->getNodeType() == SceneNodeType_Model)
				models.push_back(it->second.downcast<SceneNodeModel>());
			else if(it->second->getNodeType() == SceneNodeType_Material)
				materials.push_back(it->second.downcast<SceneNodeMaterial>());
		}
		ASSERT_GE(models.size(), 1u);
		// Two are needed because the first is replaced by the thin material and the second becomes
		// both of its faces; with one, the material would refer to itself.
		ASSERT_GE(materials.size(), 2u);
		if(!sheet)
			for(const Reference<SceneNodeModel>& m : models)
				m->rotation = nullptr;
		else
		{
			// The Fresnel scales are left unset while the parameters below are filled in, so the
			// refusal can be expected to name them.
			Reference<DoubleSidedThinMaterial> thin = new DoubleSidedThinMaterial();
			thin->front_material = thin->back_material = materials[1];
			thin->r_f = new ConstantWavelengthIndependentParam(0.5);
			thin->transmittance = new ConstantWavelengthDependentParam(new UniformSpectrum(0.5));
			thin->front_roughness = thin->back_roughness = new ConstantWavelengthIndependentParam(0.3);
			materials[0]->material = thin;
		}
		const RenderBufferRef buffer = new RenderBuffer(root);

		InProcessInterface in;
		ASSERT_NO_FATAL_FAILURE(openInProcess(base, tmp.file("appdata"), in));
		const Reference<VeltraContext>& context = in.context;
		VeltraInterfaceImpl& vi = *in.vi;
		HostLog log;
		ASSERT_EQ(vi.initialiseWithScene(root, buffer.getPointer(), Vector<String>{ cornell_box_path, "-t", "2" }, new DataManager(*context),
			nullptr), 0) << vi.getLastErrorString().str();
		ASSERT_TRUE(pollUntil(log, vi, [&] { return log.hasStatus(2) || !log.errors.empty(); })) << "neither built nor refused";
		if(!sheet)
			EXPECT_TRUE(log.errors.empty()) << log.errors[0];
		else
		{
			ASSERT_FALSE(log.errors.empty());
			// The quote closes the parameter's name in the message, so the text matches whatever
			// comes before "fresnel_scale" in that name.
			EXPECT_NE(log.errors[0].find("fresnel_scale' must be non-null"), std::string::npos) << log.errors[0];
		}
		vi.shutdown();
	}
	globalLibraryShutdown();
}


// A host's settings with no render thread (a thread count below one, the automatic count off)
// are refused with a message that names the setting, never left building or rendering for ever.
TEST(VeltraInterfaceRender, AThreadCountBelowOneIsRefusedToTheHost)
{
	TestUtils::TempDir tmp;
	TestUtils::ScopedEnv config("XDG_CONFIG_HOME", tmp.file("config").c_str());
	const std::string base = makeProgramDir(tmp);
	for(const int n : { 0, -1 })
	{
		SCOPED_TRACE(n);
		// For 0 the second element reads "<num_threads>0</num_threads>", and the same number is
		// looked for in the error text below.
		Reference<SceneNodeRoot> root = smallCornellBox("<auto_choose_num_threads>false</auto_choose_num_threads><num_threads>" + std::to_string(n) + "</num_threads>");
		const RenderBufferRef buffer = new RenderBuffer(root);
		InProcessInterface in;
		ASSERT_NO_FATAL_FAILURE(openInProcess(base, tmp.file("appdata"), in));
		const Reference<VeltraContext>& context = in.context;
		VeltraInterfaceImpl& vi = *in.vi;
		HostLog log;
		// The arguments are the scene path alone, without the "-t" and "2" of the other tests
		// here, so the scene's own settings supply the thread count. The call still returns 0; the
		// refusal arrives later as an error message.
		ASSERT_EQ(vi.initialiseWithScene(root, buffer.getPointer(), Vector<String>{ cornell_box_path }, new DataManager(*context), nullptr), 0)
			<< vi.getLastErrorString().str();
		ASSERT_TRUE(pollUntil(log, vi, [&] { return log.hasStatus(2) || !log.errors.empty(); })) << "neither built nor refused";
		ASSERT_FALSE(log.errors.empty());
		EXPECT_NE(log.errors[0].find("Invalid render setting num_threads " + std::to_string(n)), std::string::npos) << log.errors[0];
		vi.shutdown();
	}
	globalLibraryShutdown();
}


// A scene a host built holds values the scene reader refuses in a scene file: the host gets the
// reader's words, and no render runs on them. A super-sample factor out of 1 to 64 is refused
// when the scene is handed over (the host's buffer was made before the value changed); a light's
// black body of 0 K, which gave no light, when the scene is built.
TEST(VeltraInterfaceRender, ValuesTheReaderRefusesAreRefusedToTheHost)
{
	TestUtils::TempDir tmp;
	TestUtils::ScopedEnv config("XDG_CONFIG_HOME", tmp.file("config").c_str());
	const std::string base = makeProgramDir(tmp);
	for(const bool factor : { true, false })
	{
		SCOPED_TRACE(factor ? "super-sample factor 0" : "black body of 0 K");
		Reference<SceneNodeRoot> root = smallCornellBox();
		const RenderBufferRef buffer = new RenderBuffer(root);
		if(factor)
			root->getRenderSettingsPtr()->super_sample_factor.set(0);
		else
		{
			// Records that at least one emission was replaced; otherwise the round would build an
			// unchanged scene.
			bool emitter = false;
			for(auto it = root->getUIDTable().begin(); it != root->getUIDTable().end(); ++it)
				if(it->second.nonNull() && it->second->getNodeType() == SceneNodeType_Material)
				{
					Veltra::Material& m = *it->second.downcast<SceneNodeMaterial>()->material;
					// Pointers to the members let the loop overwrite them inside the material.
					// Null ones are left alone, so materials that emit nothing stay as they were.
					for(WavelengthDependentParamRef* emission : { &m.emission, &m.base_emission })
						if(emission->nonNull())
						{
							*emission = new ConstantWavelengthDependentParam(new BlackBodySpectrum(0, 1));
							emitter = true;
						}
				}
			ASSERT_TRUE(emitter);
		}
		InProcessInterface in;
		ASSERT_NO_FATAL_FAILURE(openInProcess(base, tmp.file("appdata"), in));
		const Reference<VeltraContext>& context = in.context;
		VeltraInterfaceImpl& vi = *in.vi;
		// The result is kept because the rounds differ: the bad factor fails this very call, while
		// the bad light passes it and is reported during the build.
		const int32_t result = vi.initialiseWithScene(root, buffer.getPointer(), Vector<String>{ cornell_box_path, "-t", "2" }, new DataManager(*context),
			nullptr);
		if(factor)
		{
			EXPECT_EQ(result, SDKResult_Failed);
			// The reason is read from the interface's last error here, not from the message queue.
			EXPECT_EQ(vi.getLastErrorString().str(), "Invalid render setting super_sample_factor 0: it must be between 1 and 64.");
		}
		else
		{
			ASSERT_EQ(result, 0) << vi.getLastErrorString().str();
			HostLog log;
			ASSERT_TRUE(pollUntil(log, vi, [&] { return log.hasStatus(2) || !log.errors.empty(); })) << "neither built nor refused";
			ASSERT_FALSE(log.errors.empty()) << "built";
			EXPECT_NE(log.errors[0].find("Black-body temperature must be greater than 0 and at most 1e9 kelvin, found '0'."), std::string::npos)
				<< log.errors[0];
		}
		// Runs in both rounds, including the one whose scene was refused at the call, before the
		// interface goes out of scope.
		vi.shutdown();
	}
	globalLibraryShutdown();
}
