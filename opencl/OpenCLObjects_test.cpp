// Contexts, queues, buffers, programs and kernels on the machine's OpenCL (PoCL here), through
// the stand-in loader, which shows the calls made and fails one on request.

#include "opencl/OpenCLBuffer.h"
#include "opencl/OpenCLContext.h"
#include "opencl/OpenCLKernel.h"
#include "opencl/OpenCLProgram.h"

#include "opencl/OpenCLTestUtils.h"
#include "core/Exception.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>

using TestUtils::messageOf;
using namespace OpenCLTestUtils;

namespace
{

// The record kernel writes four ints per work item, so its buffer needs 16 bytes for each. The
// index runs along dimension 0 first: with a global size of 64 by 3, item (5, 2) has i = 2 * 64 +
// 5 = 133 and fills ints 532 to 535. The local sizes it stores let a test see what the runtime
// really used. The spin kernel writes one float per item, and n sets how long it works.
const char* const kernels_source =
	"__kernel void record(__global int* out, int value, float scale)\n"
	"{\n"
	"	const int i = get_global_id(1) * get_global_size(0) + get_global_id(0);\n"
	"	out[i * 4 + 0] = get_local_size(0);\n"
	"	out[i * 4 + 1] = get_local_size(1);\n"
	"	out[i * 4 + 2] = value;\n"
	"	out[i * 4 + 3] = (int)(scale * get_global_id(0));\n"
	"}\n"
	"__kernel void spin(__global float* out, int n)\n"
	"{\n"
	"	float a = get_global_id(0);\n"
	"	for(int i = 0; i < n; ++i)\n"
	"		a = a * 0.999f + 1.0f;\n"
	"	out[get_global_id(0)] = a;\n"
	"}"; // no final line feed: the last piece ends without one

// The program and queue are made once and shared by the tests of the suite. State that a test
// changes, such as kernel arguments, buffers or a private context, lives in objects the test makes
// for itself.
class OpenCLObjects : public FakeLoaderDeviceTest
{
protected:
	static void SetUpTestSuite()
	{
		// This has to come first, because the context and device used below must exist by then.
		FakeLoaderDeviceTest::SetUpTestSuite();
		// With no context there is nothing to build on, so program and queue stay null.
		if(context.isNull())
			return;
		std::string log;
		program = opencl->buildProgram(kernels_source, context, { device }, "", log);
		// Profiling is turned on for the queue because OpenCL gives event times only for queues
		// created with it, and ProfiledLaunchesAddTheirTime needs those times.
		queue = makeQueue(context, device->opencl_device_id, /*profiling=*/true);
	}

	static void TearDownTestSuite()
	{
		// Statics outlive the last test, so both are dropped by hand, ahead of the base teardown,
		// since they were made on the context set up there.
		queue = nullptr;
		program = nullptr;
		FakeLoaderDeviceTest::TearDownTestSuite();
	}

	// The count is in ints, not bytes. The vector is handed back straight after the copy, so
	// callers rely on the read being complete by then and on earlier writes to the same queue
	// being visible in it.
	std::vector<int32_t> readInts(OpenCLBuffer& buffer, size_t count)
	{
		std::vector<int32_t> v(count);
		buffer.copyFromDevice(*queue, v.data(), count * sizeof(int32_t));
		return v;
	}

	static Reference<OpenCLProgram> program;
	static Reference<OpenCLCommandQueue> queue;
};

Reference<OpenCLProgram> OpenCLObjects::program;
Reference<OpenCLCommandQueue> OpenCLObjects::queue;

} // namespace


TEST_F(OpenCLObjects, BufferRoundTripsAtOffsets)
{
	std::vector<int32_t> data(256);
	// The values 1000 to 1255 are all different, so data that lands at the wrong element shows up
	// in the comparison.
	std::iota(data.begin(), data.end(), 1000);

	OpenCLBuffer buffer;
	buffer.alloc(context, data.size() * 4, CL_MEM_READ_WRITE);
	EXPECT_EQ(buffer.size, data.size() * 4);
	EXPECT_NE(buffer.mem, nullptr);
	EXPECT_EQ(buffer.context, context);
	buffer.copyToDevice(*queue, data.data(), data.size() * 4); // not blocking: data stays as it is
	EXPECT_EQ(readInts(buffer, data.size()), data);

	// Writes at offsets change exactly their bytes, the first, inner and last ones included.
	const struct { size_t offset; std::vector<int32_t> values; bool blocking; } writes[] = {
		{ 0, { -1 }, true }, { 4 * 17, { -2, -3, -4 }, false }, { 4 * 255, { -5 }, true }, { 4 * 100, std::vector<int32_t>(50, -6), false },
	};
	// The data vector mirrors what the device should hold. Offsets are in bytes and mirror
	// positions in elements: 4 * 17 = 68 bytes is element 17, and 4 * 255 = 1020 is the last
	// element of the 1024 bytes. Comparing the whole buffer after each write also catches changes
	// outside the written range.
	for(const auto& w : writes)
	{
		// A write that does not block may read its source later; the values stay alive in the
		// writes array, and the read that follows comes after it in the queue.
		buffer.copyToDeviceAtOffset(*queue, w.offset, w.values.data(), w.values.size() * 4, w.blocking);
		std::copy(w.values.begin(), w.values.end(), data.begin() + w.offset / 4);
		EXPECT_EQ(readInts(buffer, data.size()), data) << w.offset;
	}

	// A byte offset inside an element.
	const unsigned char byte = 0xAB;
	// Byte 13 is the second byte of element 3, which still holds 1003 (0x03EB). On a little-endian
	// machine it becomes 0xABEB, or 44011, with the other three bytes kept.
	buffer.copyToDeviceAtOffset(*queue, 4 * 3 + 1, &byte, 1, true);
	std::memcpy(reinterpret_cast<unsigned char*>(data.data()) + 13, &byte, 1);
	EXPECT_EQ(readInts(buffer, data.size()), data);

	// Initialised from host memory; a second allocation replaces the first.
	const std::vector<int32_t> initial = { 7, 8, 9 };
	buffer.allocFrom(context, initial.data(), initial.size() * 4);
	EXPECT_EQ(buffer.size, 12u);
	EXPECT_EQ(readInts(buffer, 3), initial);
	// The buffer still holds its second memory object here, so the one release counted is that of
	// the first.
	EXPECT_EQ(control->callCount("clReleaseMemObject"), 1u);
}

TEST_F(OpenCLObjects, SizeZeroBuffersAndTransfers)
{
	// The shared context has other holders, such as the program, so counts are compared with this
	// starting value.
	const int64_t context_refs = context->getRefCount();
	{
		OpenCLBuffer buffer;
		buffer.alloc(context, 0, CL_MEM_READ_WRITE);
		EXPECT_EQ(buffer.mem, nullptr); // no memory object, but the context is kept
		EXPECT_EQ(buffer.size, 0u);
		EXPECT_EQ(buffer.context, context);
		EXPECT_EQ(context->getRefCount(), context_refs + 1);
		buffer.free();
		EXPECT_EQ(context->getRefCount(), context_refs);
		EXPECT_TRUE(buffer.context.isNull());
		buffer.free(); // an empty buffer frees nothing
	}
	EXPECT_EQ(control->callLog(), ""); // neither a buffer made nor one released

	OpenCLBuffer buffer;
	buffer.alloc(context, 64, CL_MEM_READ_WRITE);
	// Drops the creation call logged by alloc, so that only the two writes could show up.
	control->clearCallLog();
	int32_t value = 5;
	buffer.copyToDeviceAtOffset(*queue, 8, &value, 0, true);
	buffer.copyToDevice(*queue, &value, 0);
	EXPECT_EQ(control->callLog(), ""); // a write of nothing makes no call

	// A read of nothing is still enqueued, and the runtime's answer passes on.
	const std::string message = messageOf<Veltra::Exception>([&] { buffer.copyFromDevice(*queue, &value, 0); });
	EXPECT_EQ(control->callLog(), "clEnqueueReadBuffer\n");
	if(message != TestUtils::no_exception)
	{
		// A runtime may accept or refuse a size of zero, so only the start of the message is
		// checked; rfind with position 0 matches at the beginning alone.
		EXPECT_EQ(message.rfind("clEnqueueReadBuffer failed: CL_", 0), 0u) << message;
	}
}

TEST_F(OpenCLObjects, BufferFailuresLeaveItEmpty)
{
	// Larger than any single allocation the device allows.
	OpenCLBuffer buffer;
	// The buffer holds a real object first, so the checks below show that a failed alloc does not
	// leave the old one in place.
	buffer.alloc(context, 16, CL_MEM_READ_WRITE);
	const std::string message = messageOf<Veltra::Exception>([&] { buffer.alloc(context, device->max_mem_alloc_size + 1, CL_MEM_READ_WRITE); });
	EXPECT_EQ(message.rfind("clCreateBuffer failed: CL_", 0), 0u) << message;
	EXPECT_EQ(buffer.mem, nullptr);
	EXPECT_EQ(buffer.size, 0u);
	EXPECT_TRUE(buffer.context.isNull());

	control->failWith("clEnqueueWriteBuffer", CL_OUT_OF_RESOURCES);
	buffer.alloc(context, 16, CL_MEM_READ_WRITE);
	int32_t value = 1;
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { buffer.copyToDevice(*queue, &value, 4); }), "clEnqueueWriteBuffer failed: CL_OUT_OF_RESOURCES");
	control->failWith("clEnqueueReadBuffer", CL_INVALID_COMMAND_QUEUE);
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { buffer.copyFromDevice(*queue, &value, 4); }), "clEnqueueReadBuffer failed: CL_INVALID_COMMAND_QUEUE");

	// A failed release is reported once; the buffer is empty afterwards, so its destructor does
	// not release the memory object a second time.
	{
		OpenCLBuffer other;
		other.alloc(context, 16, CL_MEM_READ_WRITE);
		control->failWith("clReleaseMemObject", CL_INVALID_MEM_OBJECT);
		control->clearCallLog();
		EXPECT_EQ(messageOf<Veltra::Exception>([&] { other.free(); }), "clReleaseMemObject failed: CL_INVALID_MEM_OBJECT");
		EXPECT_EQ(other.mem, nullptr);
		EXPECT_EQ(other.size, 0u);
		EXPECT_TRUE(other.context.isNull());
	}
	// Counted after the block, so both free() and the destructor of the emptied buffer are
	// covered.
	EXPECT_EQ(control->callCount("clReleaseMemObject"), 1u);
	// Lifted before the outer buffer, which still holds 16 bytes, is destroyed at the end of the
	// test.
	control->stopFailing();
}

TEST_F(OpenCLObjects, AKernelKeepsItsProgramAndContextAlive)
{
	// A context of its own is needed: the shared one has other holders, so dropping the kernel
	// would never release it.
	Reference<OpenCLContext> own_context = new OpenCLContext(device->opencl_platform_id);
	std::string log;
	Reference<OpenCLProgram> own_program = opencl->buildProgram(kernels_source, own_context, { device }, "", log);
	Reference<OpenCLKernel> kernel = new OpenCLKernel(own_program, "record", device->opencl_device_id, /*profiling=*/false);
	{
		// The buffer holds a reference to the context, so it is gone before the kernel is left as
		// sole owner. Argument 0 is set again below, before the launch.
		OpenCLBuffer buffer;
		buffer.alloc(own_context, 16, CL_MEM_READ_WRITE);
		kernel->setKernelArgBuffer(0, buffer.mem);
	}

	control->clearCallLog();
	// No release call may follow from these two, as the kernel holds the program and the program
	// holds the context.
	own_program = nullptr;
	own_context = nullptr;
	EXPECT_EQ(control->callLog(), "");

	// The kernel's own program and context still work.
	Reference<OpenCLCommandQueue> own_queue = makeQueue(kernel->program->context, device->opencl_device_id, false);
	OpenCLBuffer out;
	// Sixteen bytes are one work item's four ints, matching the launch with a global size of 1.
	out.alloc(kernel->program->context, 4 * 4, CL_MEM_READ_WRITE);
	kernel->setKernelArgBuffer(0, out.mem);
	kernel->setKernelArgInt(1, 42);
	kernel->setKernelArgFloat(2, 2.0f);
	kernel->launchKernel1D(own_queue->opencl_command_queue, 1);
	int32_t result[4] = {};
	out.copyFromDevice(*own_queue, result, sizeof(result));
	EXPECT_EQ(result[2], 42);
	// The buffer and the queue must go before the log is cleared; a reference left in either could
	// keep the context alive and clReleaseContext out of the expected log.
	out.free();
	own_queue = nullptr;

	control->clearCallLog();
	kernel = nullptr;
	EXPECT_EQ(control->callLog(), "clReleaseKernel\nclReleaseProgram\nclReleaseContext\n");
}

TEST_F(OpenCLObjects, LocalSizesFollowThePreferredMultiple)
{
	// Launches record over gx by gy items and returns the local sizes that item 0 wrote. The
	// middle check proves that each item ran, and the expected time of 0.0 holds because the
	// kernels passed in are not profiled.
	auto localSizes = [&](OpenCLKernel& kernel, size_t gx, size_t gy) {
		OpenCLBuffer out;
		out.alloc(context, gx * gy * 16, CL_MEM_READ_WRITE);
		kernel.setKernelArgBuffer(0, out.mem);
		kernel.setKernelArgInt(1, 3);
		kernel.setKernelArgFloat(2, 1.0f);
		EXPECT_EQ(gy == 1 ? kernel.launchKernel1D(queue->opencl_command_queue, gx) : kernel.launchKernel2D(queue->opencl_command_queue, gx, gy), 0.0);
		const std::vector<int32_t> v = readInts(out, gx * gy * 4);
		for(size_t i = 0; i < gx * gy; ++i)
			EXPECT_EQ(v[i * 4 + 2], 3) << i;
		return std::make_pair(v[0], v[1]);
	};

	OpenCLKernel kernel(program, "record", device->opencl_device_id, /*profiling=*/false);
	EXPECT_GE(kernel.work_group_size_multiple, 1u);
	EXPECT_EQ(kernel.local_work_size[0], kernel.work_group_size_multiple);
	EXPECT_EQ(kernel.local_work_size[1], 1u);
	EXPECT_EQ(kernel.local_work_size[2], 1u);
	EXPECT_TRUE(kernel.use_local_work_size);
	EXPECT_EQ(kernel.next_arg_index, 0u);

	// A device that does not say gets 64.
	control->failWith("clGetKernelWorkGroupInfo", CL_INVALID_VALUE);
	// The multiple is asked for during construction and then kept, so the failure has to be set
	// before this line and can be lifted right after it.
	OpenCLKernel unsure(program, "record", device->opencl_device_id, /*profiling=*/false);
	control->stopFailing();
	EXPECT_EQ(unsure.work_group_size_multiple, 64u);
	EXPECT_EQ(unsure.local_work_size[0], 64u);
	// With the multiple fixed at 64 the results no longer depend on the device: 128 items give
	// groups of 64, 10 items cap the group at 10, and 64 by 3 gives 64 by 1.
	EXPECT_EQ(localSizes(unsure, 128, 1), std::make_pair(64, 1));
	EXPECT_EQ(localSizes(unsure, 10, 1), std::make_pair(10, 1)); // never above the global size
	EXPECT_EQ(localSizes(unsure, 64, 3), std::make_pair(64, 1));
	EXPECT_EQ(unsure.total_exec_time, 0.0);
	EXPECT_EQ(unsure.next_arg_index, 0u); // the setters leave the cursor alone
}

TEST_F(OpenCLObjects, ProfiledLaunchesAddTheirTime)
{
	OpenCLBuffer out;
	out.alloc(context, 256 * 4, CL_MEM_READ_WRITE);
	OpenCLKernel kernel(program, "spin", device->opencl_device_id, /*profiling=*/true);
	kernel.setKernelArgBuffer(0, out.mem);
	// Enough rounds per item for the measured time to come out above zero.
	kernel.setKernelArgInt(1, 20000);
	const double t1 = kernel.launchKernel1D(queue->opencl_command_queue, 256);
	EXPECT_GT(t1, 0.0);
	EXPECT_EQ(kernel.total_exec_time, t1);
	const double t2 = kernel.launchKernel1D(queue->opencl_command_queue, 256);
	EXPECT_GT(t2, 0.0);
	// Exact comparison of doubles works here because the total is the same sum, added in the same
	// order.
	EXPECT_EQ(kernel.total_exec_time, t1 + t2);
	EXPECT_EQ(control->callCount("clReleaseEvent"), 2u);

	OpenCLKernel unprofiled(program, "spin", device->opencl_device_id, /*profiling=*/false);
	unprofiled.setKernelArgBuffer(0, out.mem);
	unprofiled.setKernelArgInt(1, 10);
	control->clearCallLog();
	EXPECT_EQ(unprofiled.launchKernel1D(queue->opencl_command_queue, 256), 0.0);
	EXPECT_EQ(unprofiled.total_exec_time, 0.0);
	EXPECT_EQ(control->callLog(), "clEnqueueNDRangeKernel\n"); // no event, no wait
	// The unprofiled launch returned without waiting, so its work is finished off before failures
	// are set up.
	opencl->clFinish(queue->opencl_command_queue);

	// A failed wait names the call and the kernel, and the event is still released.
	control->failWith("clWaitForEvents", CL_OUT_OF_RESOURCES);
	control->clearCallLog();
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { kernel.launchKernel1D(queue->opencl_command_queue, 256); }),
		"clWaitForEvents failed for kernel 'spin': CL_OUT_OF_RESOURCES");
	EXPECT_EQ(control->callCount("clReleaseEvent"), 1u);
	// The launch was enqueued but gave no time, so the total keeps its earlier value.
	EXPECT_EQ(kernel.total_exec_time, t1 + t2);
	// This launch gets past the wait, so the failure asked for earlier no longer applies once
	// another is set.
	control->failWith("clGetEventProfilingInfo", CL_PROFILING_INFO_NOT_AVAILABLE);
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { kernel.launchKernel1D(queue->opencl_command_queue, 256); }),
		"clGetEventProfilingInfo failed for kernel 'spin': CL_PROFILING_INFO_NOT_AVAILABLE");
	control->failWith("clEnqueueNDRangeKernel", CL_INVALID_KERNEL_ARGS);
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { kernel.launchKernel1D(queue->opencl_command_queue, 256); }),
		"clEnqueueNDRangeKernel failed for kernel 'spin': CL_INVALID_KERNEL_ARGS");
	control->stopFailing();
	// Launches whose wait failed may still be running and writing to out, so the queue is drained
	// before the buffer is released.
	opencl->clFinish(queue->opencl_command_queue);
}

TEST_F(OpenCLObjects, KernelErrorsNameTheKernel)
{
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { OpenCLKernel k(program, "nope", device->opencl_device_id, false); }),
		"Failed to created kernel 'nope': CL_INVALID_KERNEL_NAME");

	OpenCLKernel kernel(program, "record", device->opencl_device_id, false);
	// The record kernel takes three arguments, at indices 0 to 2, so 9 is out of range.
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { kernel.setKernelArgInt(9, 1); }),
		"Failed to set kernel arg for kernel 'record', index 9: CL_INVALID_ARG_INDEX");

	// A failed release is printed, nothing more.
	{
		Reference<OpenCLKernel> doomed = new OpenCLKernel(program, "record", device->opencl_device_id, false);
		control->failWith("clReleaseKernel", CL_INVALID_KERNEL);
		testing::internal::CaptureStdout();
		// Dropping the last reference releases the kernel in its destructor. Unlike
		// OpenCLBuffer::free(), a failure there does not throw, so the printed line is the only
		// trace.
		doomed = nullptr;
		EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: clReleaseKernel failed: CL_INVALID_KERNEL\n");
		control->stopFailing();
	}
}

TEST_F(OpenCLObjects, FailedBuildsKeepTheLog)
{
	// A syntax error: the device's log is left for the caller, replacing what was there.
	std::string log = "earlier text";
	control->clearCallLog();
	EXPECT_EQ(messageOf<Veltra::Exception>([&] {
		opencl->buildProgram("__kernel void broken(__global int* out)\n{\n\tout[0] = undeclared_name;\n}\n", context, { device }, "", log);
	}), "clBuildProgram failed: CL_BUILD_PROGRAM_FAILURE");
	EXPECT_EQ(log.find("earlier text"), std::string::npos) << log;
	EXPECT_NE(log.find("undeclared_name"), std::string::npos) << log;
	// OpenCL counts the terminating null in the log's size, and it must not end up inside the
	// string.
	EXPECT_EQ(log.find('\0'), std::string::npos);
	EXPECT_EQ(control->callCount("clReleaseProgram"), 1u); // the failed program is released

	// A log that cannot be read is named in its place.
	control->failWith("clGetProgramBuildInfo", CL_INVALID_PROGRAM);
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { opencl->buildProgram("__kernel void broken( {", context, { device }, "", log); }),
		"clBuildProgram failed: CL_BUILD_PROGRAM_FAILURE");
	EXPECT_EQ(log, "[Failed to get build log: clGetProgramBuildInfo failed: CL_INVALID_PROGRAM]");
	control->stopFailing();

	// Bad options are the build's failure too.
	const std::string message = messageOf<Veltra::Exception>([&] { opencl->buildProgram(kernels_source, context, { device }, "-no-such-option", log); });
	// Which error code bad options give is up to the runtime, so only the prefix is compared.
	EXPECT_EQ(message.rfind("clBuildProgram failed: CL_", 0), 0u) << message;

	// No source at all fails at the program's creation.
	const std::string empty_message = messageOf<Veltra::Exception>([&] { opencl->buildProgram("", context, { device }, "", log); });
	EXPECT_EQ(empty_message, "clCreateProgramWithSource failed: CL_INVALID_VALUE");

	// A good build leaves the log alone.
	log = "untouched";
	Reference<OpenCLProgram> built = opencl->buildProgram("__kernel void k(__global int* o) { o[0] = 1; }", context, { device }, "-DX=1", log);
	EXPECT_NE(built->program, nullptr);
	EXPECT_EQ(built->context, context);
	// Success is shown by the lack of an exception; the log says nothing about it.
	EXPECT_EQ(log, "untouched");
}

TEST_F(OpenCLObjects, ProgramBinariesAreThoseOfTheBuiltDevices)
{
	std::vector<ProgramDeviceBinary> binaries;
	program->getProgramBinaries(binaries);
	ASSERT_FALSE(binaries.empty());
	bool found = false;
	for(const ProgramDeviceBinary& b : binaries)
		if(b.device == device->opencl_device_id)
		{
			found = true;
			EXPECT_FALSE(b.binary.empty());
		}
	EXPECT_TRUE(found);

	cl_uint num_devices = 0;
	program->getProgramInfo(CL_PROGRAM_NUM_DEVICES, sizeof(num_devices), &num_devices);
	EXPECT_EQ(num_devices, binaries.size());
	// One byte is too small for a cl_uint, which OpenCL answers with CL_INVALID_VALUE.
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { program->getProgramInfo(CL_PROGRAM_NUM_DEVICES, 1, &num_devices); }),
		"clGetProgramInfo failed: CL_INVALID_VALUE");
}
