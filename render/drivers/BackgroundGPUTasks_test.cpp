/*
 * Tests device selection, render thread counts and program builds, with a fake builder that
 * records what it is asked instead of compiling. Numbered tags take the place of devices where
 * only identity matters, hand-made OpenCLDevice objects where their fields are read, and the last
 * two tests use the global OpenCL binding and are skipped without a device. Builds may run on task
 * manager threads, so the fake records under a mutex and the tests read its lists only after the
 * builds have been waited for.
 */
#include "render/drivers/BackgroundGPUTasks.h"

#include "render/drivers/DriverTestUtils.h"
#include "core/CancelledException.h"
#include "core/TestUtils.h"
#include "opencl/OpenCL.h"
#include "opencl/OpenCLContext.h"
#include "opencl/ProgramCache.h"
#include "sdk/OpenCLDeviceInfo.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "core/TaskManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>

using DriverTest::RecordingSink;

namespace
{

// Carries just a number in the device slot of an entry. It is not an OpenCLDevice, so a
// dynamic_cast to that type gives null.
class DeviceTag : public ThreadSafeRefCounted
{
public:
	explicit DeviceTag(int id_) : id(id_) {}
	int id;
};

// Each call makes a new tag, so two entries made with the same id are still different devices to
// eachDeviceOnce, which compares references.
GPUDeviceEntry device(int id)
{
	GPUDeviceEntry e;
	e.device = new DeviceTag(id);
	return e;
}

// -1 for a device of the OpenCL binding.
int idOf(const GPUDeviceEntry& e)
{
	const DeviceTag* tag = dynamic_cast<const DeviceTag*>(e.device.getPointer());
	return tag ? tag->id : -1;
}

// Records the builds asked of it: "main <id>", "main-hq <id>", "special <id>".
class FakeBuilder : public GPUProgramBuilder
{
public:
	void buildPrograms(const GPUDeviceEntry& d, bool high_quality_bvh, PrintOutput& out, ThreadMessageSink*, ShouldCancelCallback*) override
	{
		// Recorded before the possible failure below, so a failing device still shows up in calls.
		record(std::string(high_quality_bvh ? "main-hq " : "main ") + std::to_string(idOf(d)));
		{
			// record has released the mutex by now. std::mutex is not recursive, so record must
			// not be called while this lock is held.
			std::lock_guard<std::mutex> lock(mutex);
			entries.push_back(d);
		}
		out.print("built " + std::to_string(idOf(d)));
		if(idOf(d) == fail_device)
			throw Veltra::Exception("device " + std::to_string(idOf(d)) + " failed");
	}
	void prepareSpecialisation(PrintOutput&) override { record("prepare"); }
	void buildSpecialisedPrograms(const GPUDeviceEntry& d, PrintOutput&) override { record("special " + std::to_string(idOf(d))); }
	void buildHighQualityBVH(Veltra::TaskManager&, ShouldCancelCallback& cancel, PrintOutput&) override
	{
		record("bvh");
		// Cancelling from inside the build removes any dependence on timing: cancel_target and
		// cancel are the same task seen through two base classes, so shouldCancel is true right
		// after the call.
		if(cancel_during_bvh_build)
		{
			cancel_target->cancel();
			if(cancel.shouldCancel())
				throw Veltra::CancelledException();
		}
	}

	void record(const std::string& s)
	{
		std::lock_guard<std::mutex> lock(mutex);
		calls.push_back(s);
	}

	std::mutex mutex;
	std::vector<std::string> calls;
	std::vector<GPUDeviceEntry> entries; // as given to buildPrograms
	// The default matches none of the tagged devices, whose ids here are positive, but it matches
	// every device of the binding, for which idOf gives -1. Tests on real devices therefore set -2
	// to let all builds succeed.
	int fail_device = -1;
	bool cancel_during_bvh_build = false;
	// Must point to the running task when cancel_during_bvh_build is set. It holds no reference;
	// the test keeps the task alive.
	Veltra::Task* cancel_target = nullptr;
};

} // namespace


TEST(BackgroundGPUTasksTest, ProgramBuildsKeepTheirFailureAndLogThroughTheSink)
{
	RecordingSink sink;
	Reference<FakeBuilder> builder = new FakeBuilder();
	builder->fail_device = 2;

	struct Case
	{
		bool specialise, high_quality;
		int device;
		std::string call, error;
	};
	// The third case shows that specialise picks another builder call, the last that a failure is
	// kept as text while the call itself was still made.
	const Case cases[] = {
		{ false, false, 1, "main 1", "" },
		{ false, true, 1, "main-hq 1", "" },
		{ true, false, 3, "special 3", "" },
		{ false, false, 2, "main 2", "device 2 failed" },
	};
	for(const Case& c : cases)
	{
		builder->calls.clear();
		Reference<BuildOpenCLProgTask> task = new BuildOpenCLProgTask(c.specialise, builder, device(c.device), &sink, c.high_quality);
		// Called directly, without a task manager, so the outcome is there on return and an
		// exception leaving run would fail the test.
		task->run(0);
		EXPECT_EQ(builder->calls, std::vector<std::string>{ c.call });
		EXPECT_EQ(task->errorText, c.error);
	}
	// The fake prints without a line end; the task's print adds it on the way to the sink.
	EXPECT_TRUE(sink.logHas("built 1\n"));

	// Without a builder nothing can be built; the task says so instead of failing silently.
	Reference<BuildOpenCLProgTask> task = new BuildOpenCLProgTask(false, nullptr, device(1), &sink, false);
	task->run(0);
	EXPECT_EQ(task->errorText, "The GPU scene builder is not available in this build.");
}


TEST(BackgroundGPUTasksTest, TheHighQualityHierarchyQueuesProgramsUnlessCancelled)
{
	RecordingSink sink;
	for(const bool cancel : { false, true })
	{
		Reference<FakeBuilder> builder = new FakeBuilder();
		{
			Veltra::TaskManager manager("background", 1);
			Reference<BuildHighQualityBVHTask> task = new BuildHighQualityBVHTask(builder, &sink, { device(4), device(5) }, &manager);
			// The fake is set up before addTask, since the task may start at once.
			builder->cancel_during_bvh_build = cancel;
			builder->cancel_target = task.getPointer();
			manager.addTask(task);
			// The program builds are added from inside the running task, and the test relies on
			// this wait covering them too.
			manager.waitForTasksToComplete();
			// Holds in both rounds: being cancelled is not reported as an error.
			EXPECT_EQ(task->errorText, "");
		}
		std::vector<std::string> calls = builder->calls;
		// The hierarchy must come first, so it stays out of the sort; the order of the program
		// builds after it is left open.
		std::sort(calls.begin() + 1, calls.end());
		if(cancel)
			EXPECT_EQ(calls, std::vector<std::string>{ "bvh" }); // the program caches stay as they were
		else
			EXPECT_EQ(calls, (std::vector<std::string>{ "bvh", "main-hq 4", "main-hq 5" }));
	}
}


TEST(BackgroundGPUTasksTest, WithoutAnOpenCLBindingNothingIsBuilt)
{
	RecordingSink sink;
	Reference<FakeBuilder> builder = new FakeBuilder();
	std::unique_ptr<Veltra::TaskManager> manager;
	std::vector<GPUDeviceEntry> devices(1), ready(1);
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([&] { buildOpenCLPrograms(nullptr, nullptr, builder, &sink, manager, devices, ready); }),
		"OpenCL could not be initialised.");
	EXPECT_TRUE(builder->calls.empty());
	// The missing binding is reported before a task manager is made.
	EXPECT_FALSE(manager);
}


TEST(BackgroundGPUTasksTest, TheSettingsChooseTheDevicesInTheirOrder)
{
	// A binding over the system's loader, with a device list made here (nothing is enumerated).
	std::unique_ptr<OpenCL> opencl;
	try
	{
		opencl.reset(new OpenCL(/*verbose=*/false));
	}
	catch(Veltra::Exception& e)
	{
		GTEST_SKIP() << "no OpenCL loader on this machine: " << e.what();
	}
	// All three devices share this platform, so chosen can check each entry's platform by address.
	Reference<OpenCLPlatform> platform = new OpenCLPlatform();
	for(const char* name : { "A", "B", "C" })
	{
		Reference<OpenCLDevice> d = new OpenCLDevice();
		d->platform = platform.getPointer();
		d->vendor_name = "V";
		d->device_name = name;
		opencl->devices.push_back(d);
	}
	// Joins the names in result order, so one string shows which devices were chosen, how often
	// and in what order.
	auto chosen = [&](const Veltra::SceneNodeRenderSettings* settings) {
		std::string names;
		for(const GPUDeviceEntry& e : selectOpenCLDevices(*opencl, settings))
		{
			EXPECT_EQ(e.platform.getPointer(), platform.getPointer());
			names += static_cast<const OpenCLDevice&>(*e.device).device_name;
		}
		return names;
	};
	auto entry = [](const char* name) {
		Veltra::OpenCLDeviceInfo info;
		info.vendorName = "V";
		info.deviceName = name;
		return info;
	};

	Veltra::SceneNodeRenderSettings settings;
	EXPECT_EQ(chosen(nullptr), "ABC");
	EXPECT_EQ(chosen(&settings), "ABC");
	settings.selected_gpu_devices = { entry("C"), entry("A") };
	EXPECT_EQ(chosen(&settings), "CA");
	// A device named twice renders on two threads.
	settings.selected_gpu_devices = { entry("B"), entry("unknown"), entry("B") };
	// The unknown name drops out without an error and without falling back to all devices: three
	// settings entries give two device entries.
	EXPECT_EQ(chosen(&settings), "BB");
}


// A CPU device of four compute units or more renders on two threads, in its place; a GPU and a
// small CPU device on one.
TEST(BackgroundGPUTasksTest, ACPUDeviceRendersOnTwoThreads)
{
	Reference<OpenCLPlatform> platform = new OpenCLPlatform();
	struct Spec
	{
		const char* name;
		uint64_t type, units;
	};
	std::vector<Reference<OpenCLDevice>> devices;
	for(const Spec& s : { Spec{ "G", CL_DEVICE_TYPE_GPU, 40 }, Spec{ "C", CL_DEVICE_TYPE_CPU | CL_DEVICE_TYPE_DEFAULT, 8 },
			Spec{ "s", CL_DEVICE_TYPE_CPU, 2 }, Spec{ "H", CL_DEVICE_TYPE_GPU, 1 } })
	{
		Reference<OpenCLDevice> d = new OpenCLDevice();
		d->platform = platform.getPointer();
		d->device_name = s.name;
		d->device_type = s.type;
		d->max_compute_units = s.units;
		devices.push_back(d);
	}
	std::string names;
	for(const GPUDeviceEntry& e : renderThreadDevices(gpuDeviceEntries(devices)))
		names += static_cast<const OpenCLDevice&>(*e.device).device_name;
	EXPECT_EQ(names, "GCCsH");
	EXPECT_TRUE(renderThreadDevices({}).empty());
}


// Every selected device gets a context over its platform and a program cache of its own, which
// the builds and the devices handed on to the render threads share.
TEST(BackgroundGPUTasksTest, EachDeviceBuildsWithItsOwnContextAndProgramCache)
{
	OpenCL* const opencl = getGlobalOpenCL();
	if(!opencl || opencl->devices.empty())
		GTEST_SKIP() << "no OpenCL device on this machine: " << getGlobalOpenCLErrorMessage();
	RecordingSink sink;
	Reference<FakeBuilder> builder = new FakeBuilder();
	builder->fail_device = -2; // no device fails
	std::unique_ptr<Veltra::TaskManager> manager;
	std::vector<GPUDeviceEntry> devices, ready;
	buildOpenCLPrograms(opencl, nullptr, builder, &sink, manager, devices, ready);

	// Without settings every device of the binding is selected, each listed once, so the three
	// lists have the same length.
	ASSERT_EQ(devices.size(), opencl->devices.size());
	ASSERT_EQ(ready.size(), devices.size());
	ASSERT_EQ(builder->entries.size(), devices.size());
	for(size_t i = 0; i < devices.size(); ++i)
	{
		const OpenCLContext* context = dynamic_cast<const OpenCLContext*>(devices[i].context.getPointer());
		ASSERT_NE(context, nullptr);
		EXPECT_NE(context->opencl_context, nullptr);
		EXPECT_NE(dynamic_cast<const ProgramCache*>(devices[i].programCache.getPointer()), nullptr);
		// Index i means the same device in both lists, because without repeats eachDeviceOnce
		// keeps the order of the selection.
		EXPECT_EQ(ready[i].context.getPointer(), devices[i].context.getPointer());
		EXPECT_EQ(ready[i].programCache.getPointer(), devices[i].programCache.getPointer());
		// The builds run side by side and may be recorded in any order, so the entry is looked up
		// by device, not by index.
		const auto built = std::find_if(builder->entries.begin(), builder->entries.end(),
			[&](const GPUDeviceEntry& e) { return e.device.getPointer() == devices[i].device.getPointer(); });
		ASSERT_NE(built, builder->entries.end());
		EXPECT_EQ(built->context.getPointer(), devices[i].context.getPointer());
		// Comparing with the earlier devices covers each pair once.
		for(size_t j = 0; j < i; ++j)
			EXPECT_NE(devices[j].programCache.getPointer(), devices[i].programCache.getPointer());
	}
	// The builder's copies, the lists and the manager are let go first, so that their references
	// to contexts and caches do not outlast the binding.
	builder->entries.clear();
	devices.clear();
	ready.clear();
	manager.reset();
	shutdownGlobalOpenCL();
}


// A device listed twice gets one context and program cache for both listings and is built
// once: both of its tracers then use programs of the context they run in.
TEST(BackgroundGPUTasksTest, ADeviceListedTwiceIsBuiltOnceForBothListings)
{
	OpenCL* const opencl = getGlobalOpenCL();
	if(!opencl || opencl->devices.empty())
		GTEST_SKIP() << "no OpenCL device on this machine: " << getGlobalOpenCLErrorMessage();
	RecordingSink sink;
	Reference<FakeBuilder> builder = new FakeBuilder();
	builder->fail_device = -2; // no device fails
	std::unique_ptr<Veltra::TaskManager> manager;
	{
		// This block ends the life of the device reference and the entry lists before the binding
		// is shut down below.
		const Reference<OpenCLDevice> d = opencl->devices[0];
		std::vector<GPUDeviceEntry> devices = gpuDeviceEntries({ d, d }), each;
		buildDevicePrograms(devices, builder, &sink, manager, each);

		ASSERT_EQ(devices.size(), 2u);
		ASSERT_EQ(each.size(), 1u);
		// The single record shows that two listings led to one build; -1 is what idOf gives for a
		// real device.
		EXPECT_EQ(builder->calls, std::vector<std::string>{ "main -1" });
		for(const GPUDeviceEntry& e : devices)
		{
			EXPECT_EQ(e.device.getPointer(), d.getPointer());
			EXPECT_NE(e.context.getPointer(), nullptr);
			EXPECT_EQ(e.context.getPointer(), each[0].context.getPointer());
			EXPECT_EQ(e.programCache.getPointer(), each[0].programCache.getPointer());
		}

		// A failing build is reported, and the devices keep their resources for later builds.
		builder->fail_device = -1; // the binding's devices
		// These fresh entries carry no context, so the one checked below was made by the failing
		// call itself, which reuses the manager of the first call.
		devices = gpuDeviceEntries({ d });
		EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([&] { buildDevicePrograms(devices, builder, &sink, manager, each); }),
			"device -1 failed");
		ASSERT_EQ(each.size(), 1u);
		EXPECT_NE(each[0].context.getPointer(), nullptr);
		// The builder outlives this block, so its copies of the entries have to be dropped by hand
		// before the shutdown.
		builder->entries.clear();
	}
	manager.reset();
	shutdownGlobalOpenCL();
}
