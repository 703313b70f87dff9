// The program builder clbuild run by hand, as the build task runs it: arguments, the source
// on standard input, the exit code, standard error and the cache files it leaves.

#include "opencl/OpenCLTestUtils.h"
#include "opencl/ProgramCacheFiles.h"
#include "core/ChildProcess.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{

const std::string kernel_source = "__kernel void twice(__global int* v)\n{\n\tv[get_global_id(0)] *= 2;\n}\n";

struct Outcome
{
	// Not a success, so an outcome that was never filled in cannot pass for one.
	int exit_code = -1;
	std::string out;
	std::string err;
};

// Expects clbuild in the same directory as this test program.
std::string clbuildPath()
{
	return FileUtils::getDirectory(PlatformUtils::getExecutablePath()) + "/clbuild";
}

// Runs clbuild with the arguments after element 0, sends `input` and closes its input.
Outcome runClbuild(const std::vector<std::string>& args, const std::string& input)
{
	std::vector<std::string> argv = { clbuildPath() };
	argv.insert(argv.end(), args.begin(), args.end());
	ChildProcess child(argv[0], argv);
	try
	{
		child.writeToStdIn(input.data(), input.size());
	}
	catch(Veltra::Exception&)
	{
		// A child that rejects its command line ends without reading; its exit code tells.
	}
	// Tells the child that no more source will come. A child still waiting for bytes, as when 5 of
	// 10 were sent, would otherwise wait on while this process waits for its output.
	child.closeStdIn();
	Outcome outcome;
	// Read to the end before waiting for the exit, so a long build log cannot fill the pipe and
	// hold the child up.
	child.readAllRemainingOutput(outcome.out, outcome.err);
	outcome.exit_code = child.waitForExitCode();
	return outcome;
}

// A directory that does not exist counts as empty; the iterator alone would throw.
size_t countFiles(const std::string& dir)
{
	size_t n = 0;
	if(std::filesystem::exists(dir))
		for(const auto& entry : std::filesystem::recursive_directory_iterator(dir))
			n += entry.is_regular_file() ? 1 : 0;
	return n;
}

// The log file and the cache lie in separate directories, so counting files in the cache never
// meets the log. Both are new for each test, as gtest makes a fixture object per test.
class ClbuildTest : public testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		// The child uses the system's loader; the parent needs the names it will see.
		OpenCL* opencl = OpenCLTestUtils::useFakeLoader();
		// Without a device the reference stays null. Tests that need one skip themselves, while
		// those for the command line and the source length still run.
		if(opencl && !opencl->devices.empty())
			device = opencl->devices[0];
	}

	static void TearDownTestSuite()
	{
		// The device is let go before the loader it was obtained through.
		device = nullptr;
		OpenCLTestUtils::stopUsingFakeLoader();
	}

	std::vector<std::string> args(const std::string& platform, const std::string& length, const std::string& options,
		const std::vector<std::string>& device_names) const
	{
		// The order clbuild expects: log file, platform, source length, cache directory, options,
		// then one or more devices.
		std::vector<std::string> a = { tmp.file("clbuild_log_test.txt"), platform, length, cache.path(), options };
		a.insert(a.end(), device_names.begin(), device_names.end());
		return a;
	}

	TestUtils::TempDir tmp;
	TestUtils::TempDir cache;
	static Reference<OpenCLDevice> device;
};

Reference<OpenCLDevice> ClbuildTest::device;

} // namespace


// The length check needs no OpenCL: the source is read before anything else.
TEST_F(ClbuildTest, FewerSourceBytesThanAnnouncedFail)
{
	const Outcome o = runClbuild(args("any platform", "10", "", { "any device" }), "12345");
	EXPECT_NE(o.exit_code, 0);
	EXPECT_EQ(o.err, "Expected 10 bytes of source, got 5.\n");
	EXPECT_EQ(countFiles(cache.path()), 0u);
}

TEST_F(ClbuildTest, BadCommandLinesFail)
{
	struct Case
	{
		std::vector<std::string> args;
		std::string err_start;
	};
	// Only the start of each message is given. "-1" and "1x" show that the length must be a plain
	// number throughout: neither a sign nor trailing text is accepted.
	const Case cases[] = {
		{ { "log.txt", "p", "1", "dir", "" }, "Usage: clbuild " }, // no device
		{ { tmp.file("log.txt"), "p", "-1", cache.path(), "", "d" }, "Invalid source length '-1'." },
		{ { tmp.file("log.txt"), "p", "1x", cache.path(), "", "d" }, "Invalid source length '1x'." },
	};
	for(const Case& c : cases)
	{
		const Outcome o = runClbuild(c.args, "x");
		EXPECT_NE(o.exit_code, 0) << c.err_start;
		// A message shorter than expected simply compares unequal, as substr() cuts the length
		// down to what is there.
		EXPECT_EQ(o.err.substr(0, c.err_start.size()), c.err_start);
	}
	EXPECT_EQ(countFiles(cache.path()), 0u);
}

TEST_F(ClbuildTest, UnknownPlatformOrDeviceFailsAndStoresNothing)
{
	if(device.isNull())
		GTEST_SKIP() << "no usable OpenCL device on this machine";
	// The length in bytes, which clbuild compares with what arrives on its standard input.
	const std::string length = std::to_string(kernel_source.size());

	Outcome o = runClbuild(args("No Such Platform", length, "", { device->device_name }), kernel_source);
	EXPECT_NE(o.exit_code, 0);
	EXPECT_EQ(o.err, "OpenCL platform 'No Such Platform' not found.\n");

	// The first device exists. One unknown name among several still fails the whole run, and
	// nothing is stored for the good one.
	o = runClbuild(args(device->platform->name, length, "", { device->device_name, "No Such Device" }), kernel_source);
	EXPECT_NE(o.exit_code, 0);
	EXPECT_EQ(o.err, "OpenCL device 'No Such Device' not found.\n");

	EXPECT_EQ(countFiles(cache.path()), 0u);
	// The error goes to the log file as well as to standard error.
	EXPECT_NE(FileUtils::readEntireFile(tmp.file("clbuild_log_test.txt")).find("No Such Device"), std::string::npos);
}

TEST_F(ClbuildTest, StoresTheBinaryUnderTheCacheName)
{
	if(device.isNull())
		GTEST_SKIP() << "no usable OpenCL device on this machine";
	// The source does not use this macro; it is there to show that the options take part in the
	// key.
	const std::string options = "-DUNUSED=1";
	const Outcome o = runClbuild(args(device->platform->name, std::to_string(kernel_source.size()), options, { device->device_name }), kernel_source);
	ASSERT_EQ(o.exit_code, 0) << o.err;
	EXPECT_EQ(o.err, "");
	// Worked out here from the device as this process sees it. The file is found only if clbuild
	// arrives at the same key and tag, which the program cache needs in order to use it.
	const std::string path = programCacheBinaryPath(cache.path(), computeProgramKey(kernel_source, options, device->platform->version),
		computeDeviceTag(device->vendor_name, device->device_name));
	ASSERT_TRUE(FileUtils::fileExists(path));
	EXPECT_GT(FileUtils::readEntireFile(path).size(), 0u);
	EXPECT_EQ(countFiles(cache.path()), 1u); // no temporary left behind
}

TEST_F(ClbuildTest, CompileErrorGivesTheBuildLog)
{
	if(device.isNull())
		GTEST_SKIP() << "no usable OpenCL device on this machine";
	const std::string bad = "__kernel void broken(__global int* v) { v[0] = undeclared_name; }\n";
	const Outcome o = runClbuild(args(device->platform->name, std::to_string(bad.size()), "", { device->device_name }), bad);
	EXPECT_NE(o.exit_code, 0);
	// Looks only for the undeclared name, since the wording around it is the compiler's own.
	EXPECT_NE(o.err.find("undeclared_name"), std::string::npos) << o.err;
	EXPECT_EQ(countFiles(cache.path()), 0u);
}
