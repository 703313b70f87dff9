#include "core/DynamicLib.h"

#include "core/Exception.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <dlfcn.h>

namespace
{

const auto errorOf = [](auto&& f) { return TestUtils::messageOf<Veltra::Exception>(f); };

} // namespace

TEST(DynamicLib, OpensASystemLibraryAndFindsAFunction)
{
	DynamicLib lib;
	lib.open("libm.so.6");
	ASSERT_NE(lib.lib_handle, nullptr);

	typedef double (*CosFunc)(double);
	const CosFunc f = (CosFunc)lib.getFuncPointer("cos");
	volatile double zero = 0.0;
	EXPECT_EQ(f(zero), 1.0);

	EXPECT_EQ(errorOf([&] { lib.getFuncPointer("no_such_function_here"); }), "Failed to get pointer to function 'no_such_function_here'");

	// The optional lookup finds the same function and gives null for a missing one.
	EXPECT_EQ(lib.tryGetFuncPointer("cos"), (void*)f);
	EXPECT_EQ(lib.tryGetFuncPointer("no_such_function_here"), nullptr);
}

TEST(DynamicLib, PathMayUseBackslashes)
{
	// The full path of the C maths library this program runs with, written with '\\'.
	Dl_info info;
	ASSERT_NE(dladdr((void*)(double (*)(double))&cos, &info), 0);
	ASSERT_NE(info.dli_fname, nullptr);
	std::string path = info.dli_fname;
	ASSERT_EQ(path[0], '/');
	for(char& c : path)
		if(c == '/')
			c = '\\';

	DynamicLib lib;
	EXPECT_EQ(errorOf([&] { lib.open(path); }), TestUtils::no_exception);
	EXPECT_NE(lib.lib_handle, nullptr);
}

TEST(DynamicLib, MissingLibraryLeavesTheObjectClosed)
{
	DynamicLib lib;
	const std::string message = errorOf([&] { lib.open("/nonexistent/libnothing.so"); });
	EXPECT_EQ(message.rfind("Failed to open dynamic library '/nonexistent/libnothing.so': ", 0), 0u) << message;
	EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
	EXPECT_EQ(lib.lib_handle, nullptr);
	EXPECT_EQ(errorOf([&] { lib.getFuncPointer("cos"); }), "No library open.");
	EXPECT_EQ(errorOf([&] { lib.tryGetFuncPointer("cos"); }), "No library open.");
}

TEST(DynamicLib, CloseFreesOnceAndMayBeRepeated)
{
	// A library not otherwise loaded by this program: after close it must be gone.
	const char* name = "libz.so.1";
	DynamicLib lib;
	lib.close(); // nothing open: does nothing
	if(dlopen(name, RTLD_NOW | RTLD_NOLOAD))
		GTEST_SKIP() << name << " is already loaded by this program";
	lib.open(name);
	void* probe = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
	ASSERT_NE(probe, nullptr);
	dlclose(probe); // drop the reference the probe took
	lib.close();
	EXPECT_EQ(lib.lib_handle, nullptr);
	lib.close();
	EXPECT_EQ(dlopen(name, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST(DynamicLib, AKeptLibraryStaysLoadedAfterClose)
{
	// Another library not otherwise loaded (the test above unloads its own).
	const char* name = "libbz2.so.1.0";
	if(dlopen(name, RTLD_NOW | RTLD_NOLOAD))
		GTEST_SKIP() << name << " is already loaded by this program";
	DynamicLib lib;
	lib.open(name, true);
	EXPECT_NE(lib.getFuncPointer("BZ2_bzlibVersion"), nullptr);
	lib.close();
	EXPECT_EQ(lib.lib_handle, nullptr);
	void* probe = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
	EXPECT_NE(probe, nullptr);
	if(probe)
		dlclose(probe);
}
