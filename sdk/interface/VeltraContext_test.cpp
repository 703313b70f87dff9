/*
 * Tests the context's life from empty to initialised, then its entry points against the real core
 * start-up. Strings and pointers are given leftover values beforehand, so the tests can tell a
 * cleared output from one left untouched. Expected codes are written as numbers, which ties the
 * tests to the numeric values of SDKResult.
 */
#include "sdk/interface/VeltraContext.h"

#include "render/drivers/CoreMain.h"
#include "render/drivers/GlobalLibrary.h"

#include "core/SobolDirectionNumbers.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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

	// A second call replaces both paths without any shutdown in between.
	EXPECT_EQ(c->initInProcess("/b2", "/a2", error), 0);
	EXPECT_EQ(c->basePath, "/b2");
	EXPECT_EQ(c->appDataPath, "/a2");
}

TEST(VeltraContext, MisspelledNamesAreUnknown)
{
	// The three names differ from a valid one by letter case, by a trailing space and by being
	// empty.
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
	// The temporary stream is destroyed at the end of this statement, so the five bytes are on
	// disk before the start-up reads them.
	std::ofstream(tmp.file("data/dirdata.bin"), std::ios::binary) << "short";
	EXPECT_EQ(c->globalInitFunc(c->basePath, error), 1);
	EXPECT_EQ(error, "dirdata.bin file was invalid.");
	EXPECT_EQ(globalLibraryInitCount(), 0);

	// Growing the file pads it with zeros. The expected success shows that the right length is
	// enough for this start-up.
	std::filesystem::resize_file(tmp.file("data/dirdata.bin"), SobolDirectionNumbers::NUM_BYTES);
	error = "untouched";
	EXPECT_EQ(c->globalInitFunc(c->basePath, error), 0);
	EXPECT_EQ(error, "untouched");
	EXPECT_EQ(globalLibraryInitCount(), 1);

	EXPECT_EQ(c->globalShutdownFunc(), 0);
	EXPECT_EQ(globalLibraryInitCount(), 0);
	// One shutdown more than there were starts still returns 0, and the count stays at 0 instead
	// of going negative.
	EXPECT_EQ(c->globalShutdownFunc(), 0); // surplus
	EXPECT_EQ(globalLibraryInitCount(), 0);
}

TEST(VeltraContext, CoreContextMaker)
{
	CoreEnvironment env;
	env.baseDir = "/base";
	env.appDataDir = "/appdata";
	// This extra reference keeps the old context alive after the replacement, so its count can be
	// seen to drop from 2 to 1.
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
