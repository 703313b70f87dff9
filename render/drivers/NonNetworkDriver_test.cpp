/*
 * Runs the local driver without ever building a scene, and checks the exit code, the messages that
 * reach the sink, the driver's state and what stays queued. Some cases only inspect a made driver
 * or call run() on a queue filled beforehand. The others go through make, start, post, drain and
 * finish in that order, so that state is read after the posted requests were handled. Sink and
 * queue belong to the fixture, so the case tables clear what they count before making the next
 * driver.
 */
#include "render/drivers/NonNetworkDriver.h"

#include "render/drivers/LocalDriverTestUtils.h"
#include "render/drivers/NonNetworkDriverMessages.h"
#include "graphics/PNGCodec.h"

#include <fstream>

using namespace LocalDriverTest;

namespace
{

class NonNetworkDriverTest : public DriverFixture {};

} // namespace


TEST_F(NonNetworkDriverTest, ADriverThatCannotBeInitialisedEndsAtOnce)
{
	// A tool option ends the command with its own exit code and reports no error.
	const std::string png = dir.file("meta.png");
	const std::vector<uint8_t> pixels(4 * 4 * 3, 7);
	PNGCodec::write(pixels.data(), 4, 4, 3, { { "k", "v" } }, png);

	struct Case
	{
		std::vector<std::string> args;
		int result;
		size_t errors;
	};
	const Case cases[] = {
		{ {}, 1, 1 },                         // no scene path
		{ { "--dumpmetadata", png }, 0, 0 },  // a tool that ended the command
	};
	for(const Case& c : cases)
	{
		// Without this the second case, which expects no errors, would still count the first
		// one's.
		sink.messages.clear();
		queue.clear();
		make(c.args);
		EXPECT_TRUE(driver->veltraDriver.isNull());
		// Both requests are queued before run(), so a queue still holding two afterwards shows the
		// loop was never entered. The null root is harmless for the same reason.
		post(new BuildSceneMessage(nullptr));
		post(new StartRenderingMessage());
		EXPECT_EQ(driver->run(), c.result);
		EXPECT_EQ(queue.size(), 2u); // not one message handled
		ASSERT_EQ(count<ErrorMessage>(), c.errors);
		// The tool case has no error to index.
		if(c.errors)
		{
			EXPECT_EQ(sink.ofType<ErrorMessage>()[0]->msg, "No Scene file path specified.");
		}
	}
}


TEST_F(NonNetworkDriverTest, StrayRequestsBeforeABuildTouchNothingAndAKillEndsWithZero)
{
	make({ "scene.vls" });
	ASSERT_TRUE(driver->veltraDriver.nonNull());
	EXPECT_EQ(driver->renderState, 2);
	start();
	// Counted after start, so that messages from making and starting the driver stay out of the
	// comparison below.
	const size_t before = sink.messages.size();
	post(new PassDoneMessage(0, 0));
	// handleUpdateNode returns at its first check, because sceneRoot is still null.
	post(new UpdateNodeMessage());
	post(new CancelBuildSceneMessage());
	post(new RenderControlMessage(RenderControlMessage::Resume)); // nothing built: no scene to restart
	post(new StartRenderingMessage());
	post(new DisableNetworkRenderingMessage());
	post(new RenderControlMessage(77));
	drain();
	EXPECT_EQ(finish(), 0);

	// Nothing but the marker's log line.
	EXPECT_EQ(sink.messages.size(), before + 1);
	EXPECT_EQ(driver->renderState, 2);
	EXPECT_EQ(driver->sceneRoot, nullptr);
	EXPECT_FALSE(driver->renderThreadManager.isStarted());
	EXPECT_EQ(count<StatusMessage>(), 0u);
}


TEST_F(NonNetworkDriverTest, AnErrorFromTheOwnSinkReachesTheOutsideOnceAndEndsTheLoop)
{
	make({ "scene.vls" });
	start();
	driver->ownSink->handleMessage(new LogMessage("from a render thread\n"));
	driver->ownSink->handleMessage(new ErrorMessage("render thread failed"));
	// Nothing here asks the driver to stop, so the join returns only if the error itself ends the
	// loop.
	thread.join();
	EXPECT_EQ(result, 1);

	const std::vector<const ErrorMessage*> errors = sink.ofType<ErrorMessage>();
	ASSERT_EQ(errors.size(), 1u);
	EXPECT_EQ(errors[0]->msg, "render thread failed");
	EXPECT_TRUE(sink.logHas("from a render thread\n")); // everything else passes straight on
}


TEST_F(NonNetworkDriverTest, ABrokenSettingsFileGivesOneLineAndTheDefaults)
{
	{
		std::ofstream f(dir.file("settings.xml"));
		// Well-formed XML, but with another root element than the settings file of the next test.
		// The value is the opposite of the default, so reading it by mistake would show.
		f << "<?xml version=\"1.0\"?>\n<preferences><do_master_search_broadcast>true</do_master_search_broadcast></preferences>\n";
	}
	make({ "scene.vls" });
	std::vector<std::string> lines;
	for(const std::string& l : sink.log())
		if(l.rfind("Error parsing settings: ", 0) == 0)
			lines.push_back(l);
	ASSERT_EQ(lines.size(), 1u);
	// Strictly longer than prefix plus newline, so some reason must stand between them.
	EXPECT_GT(lines[0].size(), std::string("Error parsing settings: \n").size()); // with the reason
	EXPECT_EQ(lines[0].back(), '\n');
	EXPECT_FALSE(driver->settings.do_master_search_broadcast); // the default, not the broken file's value
	EXPECT_EQ(driver->cacheDir, FileUtils::join(dir.path(), "cache"));

	// A reload reports again and the loop goes on.
	start();
	post(new SettingsFileChanged());
	drain();
	EXPECT_EQ(finish(), 0);
	size_t reports = 0;
	for(const std::string& l : sink.log())
		reports += l.rfind("Error parsing settings: ", 0) == 0;
	// One report from make and one from the reload.
	EXPECT_EQ(reports, 2u);
}


TEST_F(NonNetworkDriverTest, MasterModePortsAndTheNetworkSwitch)
{
	{
		std::ofstream f(dir.file("settings.xml"));
		f << "<?xml version=\"1.0\"?>\n<settings><do_master_search_broadcast>true</do_master_search_broadcast></settings>\n";
	}
	struct Case
	{
		std::vector<std::string> args;
		bool master, working;
		int32_t port;
		bool local;
	};
	const Case cases[] = {
		{ { "scene.vls", "-n", "m", "-p", "9000" }, true, false, 9000, false },
		{ { "scene.vls", "-n", "wm" }, true, true, 7777, true },
		{ { "scene.vls" }, false, false, 7777, true },
	};
	for(const Case& c : cases)
	{
		// A new factory for each case, so the recorded ports and listeners start empty.
		Reference<RecordingNetworkFactory> factory = new RecordingNetworkFactory();
		ScopedNetworkFactory scoped(factory);
		sink.messages.clear();
		make(c.args, c.master, c.working);
		EXPECT_EQ(driver->port, c.port);
		EXPECT_EQ(driver->localRendering, c.local);
		// A master answers discovery broadcasts from the start.
		EXPECT_EQ(factory->discovery_ports, c.master ? std::vector<int32_t>{ c.port } : std::vector<int32_t>{});

		start();
		post(new EnableNetworkRenderingMessage());
		post(new EnableNetworkRenderingMessage());
		drain();
		EXPECT_EQ(driver->networkRenderingActive, c.master); // only a master serves the nodes
		post(new DisableNetworkRenderingMessage());
		// The flag changes while the loop handles the request, so it is checked only after
		// draining and finishing.
		drain();
		EXPECT_EQ(finish(), 0);
		EXPECT_FALSE(driver->networkRenderingActive);

		// Before any build: no scene to serve, so no listener; the second enable did nothing.
		EXPECT_TRUE(factory->listeners.empty());
		// For a master, one entry comes from make and one from the first enable; a repeated enable
		// that acted would give three.
		EXPECT_EQ(factory->discovery_ports.size(), c.master ? 2u : 0u);
		EXPECT_EQ(driver->networkThreads.getNumThreads(), 0u);
		// The driver is a fixture member and would outlive this iteration's scoped factory, so it
		// is destroyed first.
		driver.reset();
	}
}


TEST_F(NonNetworkDriverTest, CancelCallbackLooksForACancelBeforeAnyNewerBuild)
{
	make({ "scene.vls" });
	NonNetworkDriverShouldCancelBuildCallback cancel(driver.get());

	struct Case
	{
		std::vector<int> queued; // 0 other, 1 build, 2 cancel
		bool cancelled;
	};
	const Case cases[] = {
		{ {}, false },
		{ { 0, 0 }, false },
		{ { 0, 2 }, true },
		{ { 1, 2 }, false }, // the cancel is for the newer build
		{ { 2, 1 }, true },
	};
	for(const Case& c : cases)
	{
		queue.clear();
		// The message classes are unrelated to each other, so the casts give the nested
		// conditional one common pointer type.
		for(int k : c.queued)
			post(k == 1 ? (ThreadMessage*)new BuildSceneMessage(nullptr) : k == 2 ? (ThreadMessage*)new CancelBuildSceneMessage()
				: (ThreadMessage*)new StartRenderingMessage());
		EXPECT_EQ(cancel.shouldCancel(), c.cancelled);
		EXPECT_EQ(queue.size(), c.queued.size()); // looked at, never taken
	}
}
