#include "sdk_client/VeltraContext.h"
#include "sdk_library/InProcessEntries.h"

#include "render/drivers/CoreMain.h"
#include "render/drivers/GlobalLibrary.h"

#include "sdk/InterfaceBase.h"
#include "core/SobolDirectionNumbers.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using namespace Veltra;

TEST(VeltraContext, NewContextIsEmpty)
{
	Reference<VeltraContext> c = new VeltraContext();
	EXPECT_TRUE(c->basePath.empty());
	EXPECT_TRUE(c->appDataPath.empty());
	EXPECT_EQ(c->dllHandle, nullptr);
	EXPECT_EQ(c->createInstanceFunc, nullptr);
	EXPECT_EQ(c->globalInitFunc, nullptr);
	EXPECT_EQ(c->globalShutdownFunc, nullptr);
	EXPECT_EQ(c->getRefCount(), 1);
}

TEST(VeltraContext, InitInProcessClearsTheErrorAndKeepsTheLastPaths)
{
	Reference<VeltraContext> c = new VeltraContext();
	String error("left over");
	EXPECT_EQ(c->initInProcess("/opt/veltra", "/home/u/.config/Veltra Renderer", error), 0);
	EXPECT_TRUE(error.empty());
	EXPECT_EQ(c->createInstanceFunc, &createInstanceInProcess);
	EXPECT_EQ(c->globalInitFunc, &globalLibraryInitInProcess);
	EXPECT_EQ(c->globalShutdownFunc, &globalLibraryShutdownInProcess);

	EXPECT_EQ(c->initInProcess("/b2", "/a2", error), 0);
	EXPECT_EQ(c->basePath, "/b2");
	EXPECT_EQ(c->appDataPath, "/a2");
}

TEST(VeltraContext, MisspelledNamesAreUnknown)
{
	for(const char* name : { "veltrainterface", "VeltraInterface ", "" })
	{
		InterfaceBase* out = reinterpret_cast<InterfaceBase*>(0x1);
		EXPECT_EQ(createInstanceInProcess(name, &out), 3) << name;
		EXPECT_EQ(out, nullptr);
	}
}

// The in-process entries run the core's counted start-up: a failure returns 1 with the reason
// and does not count; the shutdown entry always returns 0.
TEST(VeltraContext, InProcessGlobalInitAndShutdown)
{
	TestUtils::TempDir tmp;
	Reference<VeltraContext> c = new VeltraContext();
	String error;
	c->initInProcess(tmp.path(), tmp.path(), error);

	error = "untouched";
	std::filesystem::create_directories(tmp.file("data"));
	std::ofstream(tmp.file("data/dirdata.bin"), std::ios::binary) << "short";
	EXPECT_EQ(c->globalInitFunc(c->basePath, error), 1);
	EXPECT_EQ(error, "dirdata.bin file was invalid.");
	EXPECT_EQ(globalLibraryInitCount(), 0);

	std::filesystem::resize_file(tmp.file("data/dirdata.bin"), SobolDirectionNumbers::NUM_BYTES);
	error = "untouched";
	EXPECT_EQ(c->globalInitFunc(c->basePath, error), 0);
	EXPECT_EQ(error, "untouched");
	EXPECT_EQ(globalLibraryInitCount(), 1);

	EXPECT_EQ(c->globalShutdownFunc(), 0);
	EXPECT_EQ(globalLibraryInitCount(), 0);
	EXPECT_EQ(c->globalShutdownFunc(), 0); // surplus
	EXPECT_EQ(globalLibraryInitCount(), 0);
}

TEST(VeltraContext, CoreContextMaker)
{
	CoreEnvironment env;
	env.baseDir = "/base";
	env.appDataDir = "/appdata";
	Reference<VeltraContext> first = new VeltraContext();
	env.context = first;
	std::string error = "old";
	EXPECT_EQ(makeInProcessCoreContext(env, error), 0);
	EXPECT_EQ(error, "");
	ASSERT_TRUE(env.context.nonNull());
	EXPECT_NE(env.context, first);
	EXPECT_EQ(first->getRefCount(), 1); // the environment let go of the previous context
	EXPECT_EQ(env.context->basePath, "/base");
	EXPECT_EQ(env.context->appDataPath, "/appdata");
	EXPECT_EQ(env.context->globalInitFunc, &globalLibraryInitInProcess);
}

// The loading form: the library is looked for only in the directory given, each failure has
// its own result and text, leaves nothing bound and unloads what it loaded; a started library
// is shut down and unloaded with the context.
class VeltraContextLoading : public testing::Test
{
protected:
	// A directory holding the entries named, each a link to the target.
	std::string makeDir(const std::string& name, const std::vector<std::pair<std::string, std::string>>& links, bool with_data)
	{
		const std::string dir = tmp.file(name);
		std::filesystem::create_directories(dir);
		for(const auto& l : links)
			std::filesystem::create_symlink(l.second, dir + "/" + l.first);
		if(with_data)
		{
			std::filesystem::create_directories(dir + "/data");
			std::ofstream(dir + "/data/dirdata.bin", std::ios::binary) << std::string(SobolDirectionNumbers::NUM_BYTES, '\0');
		}
		return dir;
	}

	static void expectNothingBound(const VeltraContext& c)
	{
		EXPECT_EQ(c.dllHandle, nullptr);
		EXPECT_EQ(c.createInstanceFunc, nullptr);
		EXPECT_EQ(c.globalInitFunc, nullptr);
		EXPECT_EQ(c.globalShutdownFunc, nullptr);
	}

	TestUtils::TempDir tmp;
	const std::string library = VELTRA_SDK_LIBRARY_PATH;
};

TEST_F(VeltraContextLoading, FailuresHaveTheirResultsAndLeaveNothingLoaded)
{
	const std::string junk = tmp.file("junk.so");
	std::ofstream(junk) << "not a library";
	const std::string no_entries = "/lib/x86_64-linux-gnu/libz.so.1"; // a real library without the entry points
	ASSERT_TRUE(std::filesystem::exists(no_entries));

	struct Case { std::string dir; int32_t result; std::string text; };
	const Case cases[] = {
		{ makeDir("empty", {}, true), 20, "Failed to load Veltra SDK DLL from '" + tmp.file("empty") + "' (Error code: No such file or directory)" },
		{ makeDir("junk", { { "libveltra_sdk.so", junk } }, true), 22, "junk" },
		{ makeDir("zlib", { { "libveltra_sdk.so", no_entries } }, true), 1, "unable to get address of procedure 'veltraCreateInstance'" },
		// The library itself, but no data to start with.
		{ makeDir("nodata", { { "libveltra_sdk.so", library } }, false), 1, "dirdata.bin" },
	};
	for(const Case& c : cases)
	{
		Reference<VeltraContext> context = new VeltraContext();
		String error;
		EXPECT_EQ(context->initialise(c.dir, "/appdata", error), c.result) << c.dir;
		EXPECT_NE(error.str().find(c.text), std::string::npos) << error.str();
		EXPECT_EQ(context->basePath, c.dir);
		EXPECT_EQ(context->appDataPath, "/appdata");
		expectNothingBound(*context);
		EXPECT_FALSE(TestUtils::isMappedIntoProcess(library)) << c.dir;
	}
}

TEST_F(VeltraContextLoading, LoadsTheRealTimeEditionWhenAloneAndUnloadsWithTheContext)
{
	for(const char* name : { "libveltra_sdk.so", "libveltra_rt_sdk.so" })
	{
		const std::string dir = makeDir(std::string("edition_") + name, { { name, library } }, true);
		Reference<VeltraContext> context = new VeltraContext();
		String error("untouched");
		ASSERT_EQ(context->initialise(dir, "/appdata", error), 0) << error.str();
		EXPECT_EQ(error, "untouched");
		ASSERT_NE(context->dllHandle, nullptr);
		EXPECT_TRUE(TestUtils::isMappedIntoProcess(library));
		ASSERT_NE(context->createInstanceFunc, nullptr);
		EXPECT_NE(context->createInstanceFunc, &createInstanceInProcess); // the library's own

		InterfaceBase* ob = nullptr;
		ASSERT_EQ(context->createInstanceFunc("ImageMapDLLAPI", &ob), 0);
		{ Handle<InterfaceBase> made(ob); } // made and destroyed by the library

		// A second context of the same file shares its start count; dropping one leaves the
		// other's library started.
		Reference<VeltraContext> second = new VeltraContext();
		ASSERT_EQ(second->initialise(dir, "/appdata", error), 0);
		context = Reference<VeltraContext>();
		EXPECT_TRUE(TestUtils::isMappedIntoProcess(library));
		ASSERT_EQ(second->createInstanceFunc("ImageMapDLLAPI", &ob), 0);
		{ Handle<InterfaceBase> made(ob); }
		second = Reference<VeltraContext>();
		EXPECT_FALSE(TestUtils::isMappedIntoProcess(library)) << name;
	}
	EXPECT_EQ(globalLibraryInitCount(), 0); // the in-process core was never started
}
