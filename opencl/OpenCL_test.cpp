#include "opencl/OpenCL.h"

#include "opencl/OpenCLTestUtils.h"
#include "sdk/OpenCLDeviceInfo.h"
#include "core/Exception.h"
#include "core/TestUtils.h"

#include <CL/cl_ext.h>
#include <gtest/gtest.h>

#include <map>
#include <thread>

using TestUtils::messageOf;
using namespace OpenCLTestUtils;

namespace
{

// A name meant to be found on no machine, so that opening it fails; libm.so.6 covers the other
// failure, a library that opens but has none of the functions.
const std::vector<std::string> missing_library = { "libVeltraNoSuchOpenCL.so.1" };

// Makes a device record without any runtime. The id is left alone because orderAndNumberDevices
// assigns it, and the tag, kept in the compute unit count, tells boards with equal names apart
// after sorting.
Reference<OpenCLDevice> device(const char* vendor, const char* name, int tag)
{
	Reference<OpenCLDevice> d = new OpenCLDevice();
	d->vendor_name = vendor;
	d->device_name = name;
	d->max_compute_units = (uint64_t)tag; // marks the enumeration position
	return d;
}

// The real loader, when the machine has one with at least one working platform.
bool haveOpenCL()
{
	// The names take effect when the next binding is made, so an existing one has to be dropped
	// first; otherwise the answer could come from a library an earlier test had chosen.
	shutdownGlobalOpenCL();
	setGlobalOpenCLLibraryNames(OpenCL::defaultLibraryNames());
	return getGlobalOpenCL() != nullptr;
}

} // namespace

// The constructor itself throws, so each object is made inside the lambda that messageOf runs.
// Three different causes must end in one and the same message.
TEST(OpenCL, LoadingFailsWithoutALibraryThatHasTheEntryPoints)
{
	EXPECT_EQ(messageOf<Veltra::Exception>([] { OpenCL cl(false, missing_library); }), "Failed to find OpenCL library.");
	// A library that opens but lacks the entry points counts as none.
	EXPECT_EQ(messageOf<Veltra::Exception>([] { OpenCL cl(false, { "libm.so.6" }); }), "Failed to find OpenCL library.");
	// With no candidates there is nothing to try, and that too is an error, not an unbound object.
	EXPECT_EQ(messageOf<Veltra::Exception>([] { OpenCL cl(false, std::vector<std::string>()); }), "Failed to find OpenCL library.");
}

TEST(OpenCL, LaterCandidatesAreTriedAfterFailingOnes)
{
	// One candidate that cannot be opened and one without the entry points come ahead of the usual
	// names, so both kinds of failure have to be passed over in a single search.
	std::vector<std::string> names = { "libVeltraNoSuchOpenCL.so.1", "libm.so.6" };
	for(const std::string& n : OpenCL::defaultLibraryNames())
		names.push_back(n);
	try
	{
		OpenCL cl(false, names);
		EXPECT_TRUE(cl.initialised);
		// library_name must be the candidate that was finally bound, not the first one tried.
		EXPECT_EQ(cl.library_name, OpenCL::defaultLibraryNames()[0]);
		EXPECT_NE(cl.clGetDeviceInfo, nullptr);
	}
	catch(Veltra::Exception&)
	{
		// The constructor throws when no candidate works, so a machine without a loader lands here
		// and the test is skipped, not failed.
		GTEST_SKIP() << "no OpenCL loader on this machine";
	}
}

TEST(OpenCL, GlobalBindingFailureIsKeptUntilShutdown)
{
	shutdownGlobalOpenCL();
	setGlobalOpenCLLibraryNames(missing_library);
	// One capture spans both calls below. The expected output holds the error line once, which
	// shows that the second call neither tried nor reported again.
	testing::internal::CaptureStdout();
	EXPECT_EQ(getGlobalOpenCL(), nullptr);
	EXPECT_EQ(getGlobalOpenCL(), nullptr); // sticky, without trying or printing again
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error initialising OpenCL: Failed to find OpenCL library.\n");
	// The stored message is the bare exception text; the "Error initialising OpenCL: " prefix
	// belongs to the printed line.
	EXPECT_EQ(getGlobalOpenCLErrorMessage(), "Failed to find OpenCL library.");

	// A shutdown forgets the failure: the next use tries again.
	shutdownGlobalOpenCL();
	setGlobalOpenCLLibraryNames(OpenCL::defaultLibraryNames());
	OpenCL* cl = getGlobalOpenCL();
	// A machine without OpenCL gives null here, and the checks on a successful retry are then left
	// out. Where it works, the old error text must be gone and repeated calls must return the same
	// object.
	if(cl)
	{
		EXPECT_EQ(getGlobalOpenCLErrorMessage(), "");
		EXPECT_EQ(getGlobalOpenCL(), cl);
	}
	shutdownGlobalOpenCL();
}

TEST(OpenCL, ErrorNamesMatchTheHeaders)
{
	// Every code the binding names, with the name of the published headers.
#define CODE(c) { c, #c }
	// The macro takes number and text from one identifier, so the expected name cannot drift from
	// the header's constant.
	const struct { cl_int code; const char* name; } named[] = {
		CODE(CL_SUCCESS), CODE(CL_DEVICE_NOT_FOUND), CODE(CL_DEVICE_NOT_AVAILABLE), CODE(CL_COMPILER_NOT_AVAILABLE),
		CODE(CL_MEM_OBJECT_ALLOCATION_FAILURE), CODE(CL_OUT_OF_RESOURCES), CODE(CL_OUT_OF_HOST_MEMORY),
		CODE(CL_PROFILING_INFO_NOT_AVAILABLE), CODE(CL_MEM_COPY_OVERLAP), CODE(CL_IMAGE_FORMAT_MISMATCH),
		CODE(CL_IMAGE_FORMAT_NOT_SUPPORTED), CODE(CL_BUILD_PROGRAM_FAILURE), CODE(CL_MAP_FAILURE),
		CODE(CL_MISALIGNED_SUB_BUFFER_OFFSET), CODE(CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST), CODE(CL_COMPILE_PROGRAM_FAILURE),
		CODE(CL_LINKER_NOT_AVAILABLE), CODE(CL_LINK_PROGRAM_FAILURE), CODE(CL_DEVICE_PARTITION_FAILED),
		CODE(CL_KERNEL_ARG_INFO_NOT_AVAILABLE),
		CODE(CL_INVALID_VALUE), CODE(CL_INVALID_DEVICE_TYPE), CODE(CL_INVALID_PLATFORM), CODE(CL_INVALID_DEVICE),
		CODE(CL_INVALID_CONTEXT), CODE(CL_INVALID_QUEUE_PROPERTIES), CODE(CL_INVALID_COMMAND_QUEUE), CODE(CL_INVALID_HOST_PTR),
		CODE(CL_INVALID_MEM_OBJECT), CODE(CL_INVALID_IMAGE_FORMAT_DESCRIPTOR), CODE(CL_INVALID_IMAGE_SIZE), CODE(CL_INVALID_SAMPLER),
		CODE(CL_INVALID_BINARY), CODE(CL_INVALID_BUILD_OPTIONS), CODE(CL_INVALID_PROGRAM), CODE(CL_INVALID_PROGRAM_EXECUTABLE),
		CODE(CL_INVALID_KERNEL_NAME), CODE(CL_INVALID_KERNEL_DEFINITION), CODE(CL_INVALID_KERNEL), CODE(CL_INVALID_ARG_INDEX),
		CODE(CL_INVALID_ARG_VALUE), CODE(CL_INVALID_ARG_SIZE), CODE(CL_INVALID_KERNEL_ARGS), CODE(CL_INVALID_WORK_DIMENSION),
		CODE(CL_INVALID_WORK_GROUP_SIZE), CODE(CL_INVALID_WORK_ITEM_SIZE), CODE(CL_INVALID_GLOBAL_OFFSET),
		CODE(CL_INVALID_EVENT_WAIT_LIST), CODE(CL_INVALID_EVENT), CODE(CL_INVALID_OPERATION), CODE(CL_INVALID_GL_OBJECT),
		CODE(CL_INVALID_BUFFER_SIZE), CODE(CL_INVALID_MIP_LEVEL), CODE(CL_INVALID_GLOBAL_WORK_SIZE), CODE(CL_INVALID_PROPERTY),
		CODE(CL_INVALID_IMAGE_DESCRIPTOR), CODE(CL_INVALID_COMPILER_OPTIONS), CODE(CL_INVALID_LINKER_OPTIONS),
		CODE(CL_INVALID_DEVICE_PARTITION_COUNT), CODE(CL_PLATFORM_NOT_FOUND_KHR),
		// The sharing extensions' codes (their headers are not part of this platform's set).
		{ -1000, "CL_INVALID_GL_SHAREGROUP_REFERENCE_KHR" }, { -1002, "CL_INVALID_D3D10_DEVICE_KHR" },
		{ -1003, "CL_INVALID_D3D10_RESOURCE_KHR" }, { -1004, "CL_D3D10_RESOURCE_ALREADY_ACQUIRED_KHR" },
		{ -1005, "CL_D3D10_RESOURCE_NOT_ACQUIRED_KHR" },
	};
#undef CODE
	// Keyed by code, so two rows with the same number would collapse into one and make the size
	// check below fail.
	std::map<cl_int, std::string> expected;
	for(const auto& row : named)
		expected[row.code] = row.name;
	// 1 + 19 + 39 + 6 = 65 distinct codes. Without this check a forgotten row would be noticed
	// only as a mismatch in the sweep below.
	ASSERT_EQ(expected.size(), 1u + 19u + 39u + 6u); // 0, -1..-19, -30..-68, -1000..-1005

	// Every other value, the gaps, the codes of later versions and positive values included,
	// has no name.
	for(cl_int code = -1100; code <= 100; ++code)
	{
		// Uses find and not operator[], which would insert an empty name for each unknown code it
		// was asked about.
		const auto it = expected.find(code);
		EXPECT_EQ(OpenCL::errorString(code), it != expected.end() ? it->second : "Unknown OpenCL error") << code;
	}
	// The limits of a 32-bit int are included in case a lookup does arithmetic on the code. The
	// smallest is written as a subtraction because 2147483648 does not fit in an int.
	for(cl_int code : { -9999, -2147483647 - 1, 2147483647 })
		EXPECT_EQ(OpenCL::errorString(code), "Unknown OpenCL error") << code;
}

// clEnqueueFillBuffer is the entry point a runtime may lack: its pointer stays null and loading
// succeeds. Code that wants to call it must therefore test the pointer first, while clFinish and
// the like are bound once loading has succeeded.
TEST(OpenCL, ARuntimeWithoutTheOptionalFillBufferLoads)
{
	const std::string path = fakeLoaderPath("no_clEnqueueFillBuffer");
	testing::internal::CaptureStdout();
	OpenCL cl(/*verbose=*/true, { path });
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "Successfully loaded OpenCL functions from " + path + "\n");
	EXPECT_TRUE(cl.initialised);
	EXPECT_EQ(cl.clEnqueueFillBuffer, nullptr);
	EXPECT_NE(cl.clFinish, nullptr);
	EXPECT_NE(cl.clGetMemObjectInfo, nullptr);

	OpenCL full(/*verbose=*/false, { fakeLoaderPath("full") });
	EXPECT_NE(full.clEnqueueFillBuffer, nullptr);
}

// A library without clFinish is rejected as a whole, and the search moves on to the next name.
// Verbose loading gives the reason for each rejection, quiet loading prints nothing.
TEST(OpenCL, ARuntimeWithoutAMandatoryEntryPointIsPassedOver)
{
	const std::string lacking = fakeLoaderPath("no_clFinish");
	const std::string full = fakeLoaderPath("full");

	testing::internal::CaptureStdout();
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { OpenCL cl(/*verbose=*/true, { lacking }); }), "Failed to find OpenCL library.");
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
		"Error loading OpenCL library from " + lacking + ": Failed to get pointer to function 'clFinish'\n");

	// The next candidate is tried; a missing file is reported with the loader's text.
	testing::internal::CaptureStdout();
	// The candidates fail in two different ways before the third succeeds: the first cannot be
	// opened, the second lacks clFinish.
	OpenCL cl(/*verbose=*/true, { missing_library[0], lacking, full });
	const std::string out = testing::internal::GetCapturedStdout();
	// Ends just before the system loader's own explanation, whose wording the test cannot know.
	const std::string first_line = "Error loading OpenCL library from " + missing_library[0] + ": Failed to open dynamic library '" +
		missing_library[0] + "': ";
	// rfind with start position 0 can match at offset 0 alone, so this is a "starts with" check.
	EXPECT_EQ(out.rfind(first_line, 0), 0u) << out;
	// Both lines are searched for as one string, so the success line must follow the rejection
	// directly with nothing printed between them.
	EXPECT_NE(out.find("\nError loading OpenCL library from " + lacking + ": Failed to get pointer to function 'clFinish'\n"
		"Successfully loaded OpenCL functions from " + full + "\n"), std::string::npos) << out;
	EXPECT_EQ(cl.library_name, full);
	EXPECT_NE(cl.clFinish, nullptr);

	// Quiet without verbose.
	testing::internal::CaptureStdout();
	OpenCL quiet(/*verbose=*/false, { lacking, full });
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(OpenCL, SelectionFollowsTheDescriptions)
{
	// Loading the stand-in loader calls nothing; the device list is made here.
	OpenCL cl(/*verbose=*/false, { fakeLoaderPath("full") });
	// Two identical boards, another vendor's device and a name that is the beginning of another:
	// enough to tell apart matching by vendor, by full name and by id.
	cl.devices = { device("NV", "GTX 980", 0), device("NV", "GTX 980", 1), device("Intel", "Core", 2), device("NV", "GTX 98", 3) };
	orderAndNumberDevices(cl.devices); // Intel Core 0; NV GTX 98 0; NV GTX 980 0 and 1

	auto description = [](const char* vendor, const char* name, uint64_t id) {
		Veltra::OpenCLDeviceInfo d;
		d.vendorName = vendor;
		d.deviceName = name;
		d.id = id;
		return d;
	};
	// A description has to match in vendor, whole name and id; one that matches nothing is dropped
	// without an error. In "wrong id", Intel Core has just id 0 and GTX 980 has ids 0 and 1, so
	// the first two descriptions find nothing and the third gives tag 1.
	const struct
	{
		const char* what;
		std::vector<Veltra::OpenCLDeviceInfo> descriptions;
		std::vector<int> expected_tags; // in the result's order
	} table[] = {
		{ "empty", {}, {} },
		{ "one", { description("NV", "GTX 980", 1) }, { 1 } },
		{ "descriptions' order", { description("NV", "GTX 98", 0), description("Intel", "Core", 0), description("NV", "GTX 980", 0) }, { 3, 2, 0 } },
		{ "repeated", { description("Intel", "Core", 0), description("Intel", "Core", 0) }, { 2, 2 } },
		{ "unknown name", { description("NV", "GTX 9800", 0), description("Intel", "Core", 0) }, { 2 } },
		{ "other vendor", { description("AMD", "GTX 980", 0) }, {} },
		{ "wrong id", { description("Intel", "Core", 1), description("NV", "GTX 980", 2), description("NV", "GTX 980", 1) }, { 1 } },
		{ "prefix of a name", { description("NV", "GTX", 0) }, {} },
	};
	for(const auto& row : table)
	{
		// The result follows the descriptions, not the device list: asking for GTX 98, Core, GTX
		// 980 gives tags 3, 2, 0, and asking twice for the same device returns it twice.
		const std::vector<Reference<OpenCLDevice>> selected = cl.getSelectedDevices(row.descriptions);
		std::vector<int> tags;
		for(const Reference<OpenCLDevice>& d : selected)
			tags.push_back((int)d->max_compute_units);
		EXPECT_EQ(tags, row.expected_tags) << row.what;
	}
}

TEST(OpenCL, EnumerationFailuresNameTheQuery)
{
	OpenCL* global = useFakeLoader();
	if(!global)
		GTEST_SKIP() << "no usable OpenCL on this machine: " << getGlobalOpenCLErrorMessage();
	const FakeLoaderControl control(*global);

	// The messages for clGetPlatformIDs carry the code's name; those of the later queries name the
	// function and leave the code out.
	const struct { const char* entry_point; cl_int code; const char* message; } table[] = {
		{ "clGetPlatformIDs", CL_PLATFORM_NOT_FOUND_KHR, "clGetPlatformIDs failed: CL_PLATFORM_NOT_FOUND_KHR" },
		{ "clGetPlatformIDs", CL_OUT_OF_HOST_MEMORY, "clGetPlatformIDs failed: CL_OUT_OF_HOST_MEMORY" },
		{ "clGetPlatformInfo", CL_INVALID_VALUE, "clGetPlatformInfo failed" },
		{ "clGetDeviceIDs", CL_INVALID_PLATFORM, "clGetDeviceIDs failed" },
		{ "clGetDeviceIDs", CL_OUT_OF_RESOURCES, "clGetDeviceIDs failed" },
		{ "clGetDeviceInfo", CL_INVALID_VALUE, "clGetDeviceInfo failed" },
	};
	for(const auto& row : table)
	{
		// A row's failure has to take the place of the previous one. If clGetPlatformIDs went on
		// failing, the later rows would see its message and never reach their own query.
		control.failWith(row.entry_point, row.code);
		// Loading makes no OpenCL calls, so the new object is built without trouble and the
		// failure shows up in queryDevices. The object loads the same library file as the global
		// binding, which is how the failure set through control reaches it.
		EXPECT_EQ(messageOf<Veltra::Exception>([] {
			OpenCL cl(/*verbose=*/false, { fakeLoaderPath("full") });
			cl.queryDevices();
		}), row.message) << row.entry_point;
	}
	// Comes before the binding is dropped, because control's function pointers were taken from the
	// library that binding holds.
	control.stopFailing();
	stopUsingFakeLoader();
}

// CL_DEVICE_NOT_FOUND is an ordinary answer meaning "none here", unlike the other clGetDeviceIDs
// codes in the test before, which abort the enumeration.
TEST(OpenCL, APlatformWithoutDevicesIsListedEmpty)
{
	OpenCL* global = useFakeLoader();
	if(!global)
		GTEST_SKIP() << "no usable OpenCL on this machine: " << getGlobalOpenCLErrorMessage();
	// If the machine had no devices to begin with, the empty lists below would prove nothing.
	ASSERT_FALSE(global->devices.empty());
	const FakeLoaderControl control(*global);

	// Every platform answers that it has no devices: the enumeration still succeeds.
	control.failWith("clGetDeviceIDs", CL_DEVICE_NOT_FOUND);
	testing::internal::CaptureStdout();
	OpenCL cl(/*verbose=*/true, { fakeLoaderPath("full") });
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { cl.queryDevices(); }), TestUtils::no_exception);
	const std::string out = testing::internal::GetCapturedStdout();
	control.stopFailing();

	// The platforms themselves must all stay listed, with their names read, even though no devices
	// hang from them.
	EXPECT_EQ(cl.platforms.size(), global->platforms.size());
	for(const Reference<OpenCLPlatform>& p : cl.platforms)
	{
		EXPECT_FALSE(p->name.empty());
		EXPECT_TRUE(p->devices.empty());
	}
	EXPECT_TRUE(cl.devices.empty());
	// The leading line feed pins the number to the start of a line; without it, "10 device(s)
	// found." would match as well.
	EXPECT_NE(out.find("\n0 device(s) found.\n"), std::string::npos) << out;
	EXPECT_EQ(out.find("----------- Device"), std::string::npos) << out;
	stopUsingFakeLoader();
}

TEST(OpenCL, VerboseEnumerationPrintsTheReport)
{
	if(!useFakeLoader())
		GTEST_SKIP() << "no usable OpenCL on this machine: " << getGlobalOpenCLErrorMessage();
	const std::string path = fakeLoaderPath("full");

	testing::internal::CaptureStdout();
	OpenCL cl(/*verbose=*/true, { path });
	cl.queryDevices();
	const std::string out = testing::internal::GetCapturedStdout();
	ASSERT_FALSE(cl.platforms.empty());
	ASSERT_FALSE(cl.platforms[0]->devices.empty());
	// These refer to objects owned by cl, which lives to the end of the test. The expected lines
	// are built from their fields, so the report is checked against what the enumeration stored.
	const OpenCLPlatform& platform = *cl.platforms[0];
	const OpenCLDevice& device = *platform.devices[0];

	// The library path is the loaded file's: here the stand-in's own.
	const std::string rule(28, '=');
	// Platform and device handles are printed as decimal integers, hence the conversion of the
	// pointers by way of uintptr_t.
	const std::string head = "Successfully loaded OpenCL functions from " + path + "\nOpenCL dynamic lib path: " + path + "\nNum platforms: " +
		std::to_string(cl.platforms.size()) + "\n\n" + rule + "Platform " + rule + "\nplatform_id: " +
		std::to_string((uint64_t)(uintptr_t)platform.opencl_platform_id) + "\nplatform_profile: ";
	EXPECT_EQ(out.rfind(head, 0), 0u) << out;

	// The lines of the first platform and its first device, in order.
	std::vector<std::string> expected = {
		"platform_version: " + platform.version, "platform_name: " + platform.name, "platform_vendor: " + device.vendor_name,
		"platform_extensions: ", std::to_string(platform.devices.size()) + " device(s) found.", "----------- Device 0 -----------",
		"Device id: " + std::to_string((uint64_t)(uintptr_t)device.opencl_device_id),
	};
	// The device type is a set of bits, not a single choice: a device that is both CPU and default
	// prints two lines, in the order tested here.
	if(device.device_type & CL_DEVICE_TYPE_CPU)
		expected.push_back("device_type: CL_DEVICE_TYPE_CPU");
	if(device.device_type & CL_DEVICE_TYPE_GPU)
		expected.push_back("device_type: CL_DEVICE_TYPE_GPU");
	if(device.device_type & CL_DEVICE_TYPE_DEFAULT)
		expected.push_back("device_type: CL_DEVICE_TYPE_DEFAULT");
	for(const char* line : { "device_name: ", "driver_version: ", "device_profile: ", "device_version: " })
		expected.push_back(line);
	expected.push_back("device_max_compute_units: " + std::to_string(device.max_compute_units));
	// For these lines only the label is checked, as the test has no value at hand to compare with.
	for(const char* line : { "device_max_work_group_size: ", "device_max_work_item_dimensions: ", "device_image2d_max_width: ",
			"device_max_constant_buffer_size: ", "Dim 0 device_max_num_work_items: ", "Dim 1 device_max_num_work_items: ",
			"Dim 2 device_max_num_work_items: " })
		expected.push_back(line);
	expected.push_back("device_max_clock_frequency: " + std::to_string(device.max_clock_frequency) + " MHz");
	expected.push_back("device_global_mem_size: " + std::to_string(device.global_mem_size) + " B");
	// The search starts at platform_profile, the last label that head has already covered.
	size_t pos = out.find("\nplatform_profile: ");
	for(const std::string& line : expected)
	{
		// Each search begins one character past the line feed of the previous match, so the
		// expected lines must come in this order, while other lines may stand between them.
		const size_t found = out.find("\n" + line, pos);
		ASSERT_NE(found, std::string::npos) << "missing after offset " << pos << ": " << line << "\n" << out;
		pos = found + 1;
	}
	// The ordered search looked for the bare label "device_name: "; here the full line is
	// compared, closing line feed included.
	EXPECT_NE(out.find("\ndevice_name: " + device.device_name + "\n"), std::string::npos) << out;
	if(platform.name == "Portable Computing Language")
	{
		EXPECT_NE(out.find("\ndevice_type: CL_DEVICE_TYPE_CPU\n"), std::string::npos);
	}

	// The same enumeration without verbose prints nothing and finds the same devices.
	testing::internal::CaptureStdout();
	OpenCL quiet(/*verbose=*/false, { path });
	quiet.queryDevices();
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
	// An ASSERT, since the loop below indexes both lists with the same counter. Comparing handles
	// one by one also shows that two enumerations give the same order.
	ASSERT_EQ(quiet.devices.size(), cl.devices.size());
	for(size_t i = 0; i < cl.devices.size(); ++i)
		EXPECT_EQ(quiet.devices[i]->opencl_device_id, cl.devices[i]->opencl_device_id);
	stopUsingFakeLoader();
}

// Eight threads ask for the binding at once while none exists. All must get the same object, and
// the library must have been enumerated a single time.
TEST(OpenCL, ConcurrentFirstUsesMakeOneBinding)
{
	shutdownGlobalOpenCL();
	setGlobalOpenCLLibraryNames({ fakeLoaderPath("full") });
	// A second handle on the stand-in, to read its call log.
	OpenCL log_reader(/*verbose=*/false, { fakeLoaderPath("full") });
	const FakeLoaderControl control(log_reader);
	// Cleared after log_reader is made and before the threads start, so the count below covers the
	// threads' calls and the one repeated call after them.
	control.clearCallLog();

	// One slot per thread, sized in advance: no two threads write to the same element and the
	// vector never grows, so no lock is needed. The slots are read after the joins.
	std::vector<OpenCL*> seen(8, nullptr);
	{
		std::vector<std::thread> threads;
		for(size_t i = 0; i < seen.size(); ++i)
			threads.emplace_back([&seen, i] { seen[i] = getGlobalOpenCL(); });
		for(std::thread& t : threads)
			t.join();
	}
	OpenCL* cl = getGlobalOpenCL();
	if(!cl)
	{
		stopUsingFakeLoader();
		GTEST_SKIP() << "no usable OpenCL on this machine: " << getGlobalOpenCLErrorMessage();
	}
	for(OpenCL* p : seen)
		EXPECT_EQ(p, cl);
	// Equal pointers alone would not show that a second enumeration had run and been thrown away;
	// the call count does.
	EXPECT_EQ(control.callCount("clGetPlatformIDs"), 1u); // loaded and enumerated once
	EXPECT_EQ(&getInitialisedGlobalOpenCL(), cl);
	EXPECT_EQ(getExistingGlobalOpenCL(), cl);

	stopUsingFakeLoader();
	// After the shutdown this accessor reports null instead of making a new binding, and
	// getInitialisedGlobalOpenCL throws. Of the three accessors used here, getGlobalOpenCL is the
	// one that binds on demand.
	EXPECT_EQ(getExistingGlobalOpenCL(), nullptr);
	EXPECT_EQ(messageOf<Veltra::Exception>([] { getInitialisedGlobalOpenCL(); }), "OpenCL library not initialised");
}

TEST(OpenCL, DevicesAreSortedAndIdenticalBoardsNumbered)
{
	// Enumeration order: two identical GPUs of one platform, a different card, a CPU of another
	// vendor and a name that is a prefix of another.
	std::vector<Reference<OpenCLDevice>> devices = {
		device("NV", "GTX 980", 0), device("AMD", "Vega", 1), device("NV", "GTX 980", 2),
		device("NV", "GTX 98", 3), device("Intel", "Core", 4), device("AMD", "Vega", 5),
	};
	// Sorts by vendor, then name, and keeps the enumeration order among equals. Ids count from 0
	// within each vendor and name pair: the AMD Vegas with tags 1 and 5 become 0 and 1, and the
	// count restarts at Intel Core. "GTX 98" comes before "GTX 980" because a prefix sorts first.
	orderAndNumberDevices(devices);
	const struct { const char* vendor; const char* name; int tag; int64_t id; } expected[] = {
		{ "AMD", "Vega", 1, 0 }, { "AMD", "Vega", 5, 1 }, { "Intel", "Core", 4, 0 },
		{ "NV", "GTX 98", 3, 0 }, { "NV", "GTX 980", 0, 0 }, { "NV", "GTX 980", 2, 1 },
	};
	// Must hold before the loop, which uses the device count to index the fixed array of expected
	// rows.
	ASSERT_EQ(devices.size(), std::size(expected));
	for(size_t i = 0; i < devices.size(); ++i)
	{
		EXPECT_EQ(devices[i]->vendor_name, expected[i].vendor) << i;
		EXPECT_EQ(devices[i]->device_name, expected[i].name) << i;
		// The two boards of a pair have the same vendor and name, so the tag is what shows that
		// they were not swapped.
		EXPECT_EQ(devices[i]->max_compute_units, (uint64_t)expected[i].tag) << i;
		EXPECT_EQ(devices[i]->id, expected[i].id) << i;
	}
}

TEST(OpenCL, EnumeratesTheMachinesDevices)
{
	if(!haveOpenCL())
		GTEST_SKIP() << "no usable OpenCL on this machine: " << getGlobalOpenCLErrorMessage();
	const OpenCL& cl = *getGlobalOpenCL();
	ASSERT_FALSE(cl.platforms.empty());
	// The flat device list and the lists under the platforms describe the same devices, so the
	// sizes have to add up; a device missing from either side shows as a difference.
	size_t platform_devices = 0;
	for(const Reference<OpenCLPlatform>& p : cl.platforms)
	{
		EXPECT_FALSE(p->name.empty());
		platform_devices += p->devices.size();
		for(const Reference<OpenCLDevice>& d : p->devices)
			EXPECT_EQ(d->platform, p.getPointer());
	}
	EXPECT_EQ(cl.devices.size(), platform_devices);
	for(const Reference<OpenCLDevice>& d : cl.devices)
	{
		EXPECT_FALSE(d->device_name.empty());
		EXPECT_FALSE(d->vendor_name.empty());
		// Real hardware gives no fixed numbers to compare with, so the checks are limited to what
		// any usable device satisfies: nonzero sizes, and a largest single allocation within the
		// total memory.
		EXPECT_GT(d->max_compute_units, 0u);
		EXPECT_GT(d->global_mem_size, 0u);
		EXPECT_GT(d->max_mem_alloc_size, 0u);
		EXPECT_LE(d->max_mem_alloc_size, d->global_mem_size);
		if(d->platform->name == "Portable Computing Language")
		{
			EXPECT_TRUE(d->isCPU()) << d->device_name; // PoCL runs on the host's processor
		}
	}
	// Dropping the binding is enough here, as haveOpenCL had already set the default library
	// names.
	shutdownGlobalOpenCL();
}
