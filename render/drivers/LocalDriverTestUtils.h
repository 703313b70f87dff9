#pragma once

// A local render driver run on its own thread, as the render main thread runs it: tests post
// to its queue and read what the outer sink recorded.

#include "render/drivers/CommandLineOptions.h"
#include "render/drivers/DriverTestUtils.h"
#include "render/drivers/NonNetworkDriver.h"
#include "render/integrators/RenderThreadMessages.h"
#include "render/spectral/SharedDataCache.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace LocalDriverTest
{

inline std::string programDir() { return FileUtils::getDirectory(PlatformUtils::getExecutablePath()); }

inline ArgumentParser parse(std::vector<std::string> args)
{
	args.insert(args.begin(), "veltra");
	return buildCommandLineOptionSyntax(args);
}

// Waits until the condition holds; the bound (a minute) only keeps a broken run from hanging.
inline bool waitUntil(const std::function<bool()>& condition)
{
	for(int i = 0; i < 60000; ++i)
	{
		if(condition())
			return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	return condition();
}

// Remembers what the driver asked of the network layer; the threads only await their end.
class RecordingNetworkFactory : public MasterNetworkThreadFactory
{
public:
	MessageableThreadRef makeListenerThread(const MasterListenerArgs& args) override
	{
		std::lock_guard<std::mutex> lock(mutex);
		listeners.push_back(args);
		return idle.makeListenerThread(args);
	}
	MessageableThreadRef makeDiscoveryPacketListener(int32_t port, const Settings& settings, PrintOutput& print_output) override
	{
		std::lock_guard<std::mutex> lock(mutex);
		discovery_ports.push_back(port);
		return idle.makeDiscoveryPacketListener(port, settings, print_output);
	}

	std::mutex mutex;
	std::vector<MasterListenerArgs> listeners;
	std::vector<int32_t> discovery_ports;
	IdleNetworkThreadFactory idle;
};

// Lends the factory to the drivers made while it lives.
struct ScopedNetworkFactory
{
	explicit ScopedNetworkFactory(const Reference<MasterNetworkThreadFactory>& f) { NonNetworkDriver::setMasterNetworkThreadFactory(f); }
	~ScopedNetworkFactory() { NonNetworkDriver::setMasterNetworkThreadFactory(nullptr); }
};


class DriverFixture : public ::testing::Test
{
public:
	DriverFixture() : cache(new SharedDataCache(dir.path())) {}

	~DriverFixture() override
	{
		if(thread.joinable())
			finish();
		driver.reset();
	}

	void make(const std::vector<std::string>& args, bool master = false, bool working = false, Veltra::RenderBuffer* buffer = nullptr,
		DriverToneMapper* tone_mapper = nullptr, const std::string& base_dir = programDir())
	{
		driver.reset(new NonNetworkDriver(base_dir, dir.path(), parse(args), &queue, &sink, master, working, buffer, cache, tone_mapper));
	}

	// Runs the driver's loop on its own thread.
	void start()
	{
		thread = std::thread([this] { result = driver->run(); });
	}

	void post(ThreadMessage* m) { queue.enqueue(ThreadMessageRef(m)); }

	// Kills the loop and returns its result.
	int finish()
	{
		post(new KillThreadMessage());
		thread.join();
		return result;
	}

	// Returns once the loop has handled every message queued so far: a priority request queued
	// behind them logs a line when its turn comes.
	void drain()
	{
		const std::string marker = "Setting driver thread priority to normal\n";
		auto markers = [&] {
			size_t n = 0;
			for(const std::string& l : sink.log())
				n += l == marker;
			return n;
		};
		const size_t before = markers();
		post(new SetPriorityMessage(0));
		ASSERT_TRUE(waitUntil([&] { return markers() > before; }));
	}

	template <class T> size_t count() { return sink.ofType<T>().size(); }

	TestUtils::TempDir dir;
	DriverTest::RecordingSink sink;
	ThreadSafeQueue<ThreadMessageRef> queue;
	Reference<SharedDataCache> cache;
	std::unique_ptr<NonNetworkDriver> driver;
	std::thread thread;
	int result = -1;
};

} // namespace LocalDriverTest
