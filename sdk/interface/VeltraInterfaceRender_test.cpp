// A host renders a small scene through the "VeltraInterface" object alone, as a plug-in would.

#include "sdk/interface/VeltraInterfaceImpl.h"

#include "sdk/interface/DataManager.h"
#include "sdk/interface/SDKMessages.h"
#include "sdk/interface/ToneMapper.h"
#include "sdk/interface/VeltraContext.h"
#include "render/drivers/GlobalLibrary.h"
#include "render/drivers/LocalDriverTestUtils.h"
#include "render/integrators/RenderBuffer.h"
#include "render/loader/LoaderTestUtils.h"
#include "scene_io/SceneParser.h"
#include "sdk/SceneNode.h"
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

// What the host has popped so far.
struct HostLog
{
	// Statuses are kept in arrival order, because the test checks which came first as well as
	// whether one came at all.
	std::vector<int32_t> statuses;
	int passes = 0;
	int progress = 0;
	std::vector<std::string> errors;
	std::vector<std::string> logs;

	// Empties the queue into a local list, then sorts the messages into the fields above. Counts
	// and lists only grow, so each poll adds to what earlier ones found.
	void poll(InterfaceBase& ob)
	{
		VeltraInterfaceImpl& vi = static_cast<VeltraInterfaceImpl&>(ob);
		// One lock spans the empty check and the pop that relies on it. It is released before the
		// messages are read, so the queue is held only while it is being drained.
		vi.lockMessageQueue();
		std::vector<Handle<MessageInterface>> got;
		while(vi.isMessageQueueEmpty() == 0)
			got.push_back(Handle<MessageInterface>(static_cast<MessageInterface*>(vi.popMessage())));
		vi.unlockMessageQueue();
		for(const Handle<MessageInterface>& m : got)
			switch(m->getType())
			{
			// The casts are unchecked: getType alone decides which class a message is treated as,
			// so each case must name the class that belongs to its type.
			case MessageType_Status: statuses.push_back(static_cast<StatusMessageInterface&>(*m).getStatus()); break;
			case MessageType_PassDone: ++passes; break;
			case MessageType_Progress: ++progress; break;
			case MessageType_Error: errors.push_back(static_cast<ErrorMessageInterface&>(*m).getMessage().str()); break;
			case MessageType_Log: logs.push_back(static_cast<LogMessageInterface&>(*m).getMessage().str()); break;
			default: break;
			}
	}

	// Searches the whole history, so a status that was already followed by another between two
	// polls still counts.
	bool hasStatus(int32_t s) const { return std::find(statuses.begin(), statuses.end(), s) != statuses.end(); }
};

// Polls until the condition holds.
bool pollUntil(HostLog& log, InterfaceBase& vi, const std::function<bool()>& condition)
{
	// Messages are popped before the condition is tested, so it sees everything received up to
	// that moment.
	return LocalDriverTest::waitUntil([&] {
		log.poll(vi);
		return condition();
	});
}

} // namespace


TEST(VeltraInterfaceRender, HostRendersASceneThroughTheInterfaceAlone)
{
	TestUtils::TempDir tmp;
	// Points the user configuration directory into the temporary folder, so settings of the
	// account running the test stay out of it.
	TestUtils::ScopedEnv config("XDG_CONFIG_HOME", tmp.file("config").c_str());

	// The program directory's shipped files, with the small language library the materials compile against.
	const std::string base = tmp.file("program");
	FileUtils::createDir(base);
	// Must exist before the copies below, since one of the listed files goes into it.
	FileUtils::createDir(FileUtils::join(base, "data"));
	for(const char* f : { "default_settings.xml", "font.png", "font.ini", "data/dirdata.bin" })
		FileUtils::copyFile(FileUtils::join(programDir(), f), FileUtils::join(base, f));
	for(const char* f : { "VSL_stdlib.txt", "VSL_stdlib_extra.txt" })
		FileUtils::copyFile(FileUtils::join(LoaderTest::testDataDir(), f), FileUtils::join(base, FileUtils::join("data", f)));
	// Comes after the copying, because it is given the directory those files were put in.
	globalLibraryInit(base);

	const std::string scene_path = VELTRA_SOURCE_DIR "/examples/cornell_box.vls";
	SceneParser parser;
	Reference<SceneNodeRoot> root = parser.parseSceneFile(scene_path, { FileUtils::getDirectory(scene_path) },
		"<width>24</width><height>16</height><metropolis>false</metropolis><bidirectional>false</bidirectional><max_depth>2</max_depth>");
	root->resolvePaths(scene_path);
	// Root and buffer are declared outside the block below, so they outlive the interface object
	// that is handed a plain pointer to the buffer.
	const RenderBufferRef buffer = new RenderBuffer(root);

	{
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
		ASSERT_EQ(vi.initialiseWithScene(root, buffer.getPointer(), Vector<String>{ scene_path, "-t", "2" }, data, nullptr), 0)
			<< vi.getLastErrorString().str();
		// An error ends the wait as well, so a failed build is reported by the next assertion with
		// its text.
		ASSERT_TRUE(pollUntil(log, vi, [&] { return log.hasStatus(2) || !log.errors.empty(); })) << "no scene built";
		ASSERT_TRUE(log.errors.empty()) << log.errors[0];
		EXPECT_GT(log.progress, 0);
		// With no errors, the wait can only have ended on status 2, so the list is not empty and
		// front() is valid.
		EXPECT_EQ(log.statuses.front(), 0);

		vi.startRendering();
		// The render threads may report passes before the driver reports the start.
		ASSERT_TRUE(pollUntil(log, vi, [&] { return (log.passes >= 2 && log.hasStatus(3)) || !log.errors.empty(); }))
			<< ::testing::PrintToString(log.statuses);
		EXPECT_TRUE(log.errors.empty());
		EXPECT_GT(vi.getNumSamples(), 0u);
		EXPECT_GT(vi.getSamplesPerPixel(), 0);

		vi.stopRendering();
		vi.shutdown();
		EXPECT_EQ(vi.threadManager.getNumThreads(), 0u);
		// A last poll after shutdown collects what stopping queued, including the closing log line
		// checked below.
		log.poll(vi);
		ASSERT_FALSE(log.logs.empty());
		// The arguments appear joined by single spaces: the scene path, "-t" and "2" give "<path>
		// -t 2".
		EXPECT_EQ(log.logs.front(), "Executing '" + scene_path + " -t 2'\n");
		EXPECT_EQ(log.logs.back(), "Stopped.\n");
	}
	// Runs after the block has released the interface, context and data manager.
	globalLibraryShutdown();
}
