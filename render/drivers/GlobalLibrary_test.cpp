/*
 * Runs the process-wide start and stop against real files in a temporary directory and checks the
 * parts they bring up: sockets, crypto locks, the direction table and the mesh file loader. Each
 * fixture test writes its own program directory, passes it to the init and then reads the global
 * state back through the accessors of those parts. That state and the init count belong to the
 * process, not to the fixture, so a fixture test has to begin and end with the count at 0.
 */
#include "render/drivers/GlobalLibrary.h"

#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/SobolDirectionNumbers.h"
#include "core/TestUtils.h"
#include "networking/MySocket.h"
#include "networking/Networking.h"
#include "sdk/SceneNodeMesh.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/utsname.h>

namespace
{

// A program directory whose "data/dirdata.bin" holds `bytes` bytes; word i is i.
std::string makeBaseDir(const TestUtils::TempDir& tmp, const std::string& name, size_t bytes)
{
	const std::string base = tmp.file(name);
	std::filesystem::create_directories(base + "/data");
	std::ofstream f(base + "/data/dirdata.bin", std::ios::binary);
	// The last write is cut to what remains: for 10 bytes the words 0 and 1 go out whole, then 2
	// bytes of word 2.
	for(uint32_t i = 0; i * 4 < bytes; ++i)
		f.write((const char*)&i, std::min<size_t>(4, bytes - i * 4));
	return base;
}

class GlobalLibraryTest : public testing::Test
{
protected:
	// A count left above 0 would turn the test's first init into mere counting, and its directory
	// would never be read.
	void SetUp() override { ASSERT_EQ(globalLibraryInitCount(), 0); }
	void TearDown() override
	{
		// Loops because a failed assertion can leave a test early with several inits unmatched;
		// each shutdown takes off one.
		while(globalLibraryInitCount() > 0)
			globalLibraryShutdown();
	}

	TestUtils::TempDir tmp;
};

} // namespace

TEST_F(GlobalLibraryTest, CountedInitAndShutdown)
{
	// The file is 8 bytes longer than the table; the size check below shows that the surplus is
	// accepted but not loaded.
	const std::string base = makeBaseDir(tmp, "good", SobolDirectionNumbers::NUM_BYTES + 8);

	// Sockets refuse to connect before the start (checked before any address is looked at).
	EXPECT_TRUE(Networking::isNull());
	try
	{
		MySocket s("127.0.0.1", 1);
		ADD_FAILURE() << "connected without the library";
	}
	catch(MySocketExcep& e)
	{
		EXPECT_EQ(e.what(), "Networking not inited or destroyed.");
		EXPECT_EQ(e.excepType(), MySocketExcep::Other);
	}

	globalLibraryInit(base);
	ASSERT_TRUE(Networking::isNonNull());
	utsname names;
	ASSERT_EQ(uname(&names), 0);
	EXPECT_EQ(Networking::getInstance().getHostName(), std::string(names.nodename));
	const std::vector<uint32_t>* table = SobolDirectionNumbers::getGlobal();
	// Asserted rather than expected, since the checks below dereference the pointer.
	ASSERT_NE(table, nullptr);
	ASSERT_EQ(table->size(), SobolDirectionNumbers::NUM_WORDS);
	EXPECT_EQ((*table)[12345], 12345u);
	EXPECT_NE(Veltra::SceneNodeMesh::getMeshFileLoader(), nullptr);
	EXPECT_GT(CryptoLibraryLocks::getNumLocks(), 0);

	// A second init only counts, even with another directory; the first shutdown only counts.
	globalLibraryInit(tmp.file("nowhere"));
	EXPECT_EQ(globalLibraryInitCount(), 2);
	globalLibraryShutdown();
	EXPECT_EQ(globalLibraryInitCount(), 1);
	// The same pointer as before shows that the table was neither freed nor loaded again.
	EXPECT_EQ(SobolDirectionNumbers::getGlobal(), table);
	EXPECT_TRUE(Networking::isNonNull());

	// The last shutdown tears down; the next init does the whole work again.
	globalLibraryShutdown();
	EXPECT_EQ(globalLibraryInitCount(), 0);
	EXPECT_EQ(SobolDirectionNumbers::getGlobal(), nullptr);
	EXPECT_EQ(CryptoLibraryLocks::getNumLocks(), 0);
	EXPECT_TRUE(Networking::isNull());

	globalLibraryInit(base);
	ASSERT_NE(SobolDirectionNumbers::getGlobal(), nullptr);
	EXPECT_EQ((*SobolDirectionNumbers::getGlobal())[SobolDirectionNumbers::NUM_WORDS - 1], SobolDirectionNumbers::NUM_WORDS - 1);
	globalLibraryShutdown();
	EXPECT_EQ(SobolDirectionNumbers::getGlobal(), nullptr);
}

TEST_F(GlobalLibraryTest, SurplusShutdownIsHarmless)
{
	// Were these two calls counted, the count would stand at -2 and the next init, which starts
	// things only at 0, would skip the work.
	globalLibraryShutdown();
	globalLibraryShutdown();
	EXPECT_EQ(globalLibraryInitCount(), 0);

	// The next init still starts the library for real.
	globalLibraryInit(makeBaseDir(tmp, "good", SobolDirectionNumbers::NUM_BYTES));
	EXPECT_EQ(globalLibraryInitCount(), 1);
	EXPECT_NE(SobolDirectionNumbers::getGlobal(), nullptr);
}

TEST_F(GlobalLibraryTest, BadDirectionFileFailsWithoutCounting)
{
	// One byte short of a full table, so the size check has to reject it.
	const std::string short_base = makeBaseDir(tmp, "short", SobolDirectionNumbers::NUM_BYTES - 1);
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([&] { globalLibraryInit(short_base); }), "dirdata.bin file was invalid.");
	// The exception leaves the init before its increment.
	EXPECT_EQ(globalLibraryInitCount(), 0);
	EXPECT_EQ(SobolDirectionNumbers::getGlobal(), nullptr);

	const std::string missing = TestUtils::messageOf<Veltra::Exception>([&] { globalLibraryInit(tmp.file("missing")); });
	EXPECT_NE(missing, TestUtils::no_exception);
	EXPECT_NE(missing.find("dirdata.bin"), std::string::npos) << missing;
	EXPECT_EQ(globalLibraryInitCount(), 0);

	// A later good init works, and one shutdown matches it.
	globalLibraryInit(makeBaseDir(tmp, "good", SobolDirectionNumbers::NUM_BYTES));
	EXPECT_EQ(globalLibraryInitCount(), 1);
	EXPECT_NE(SobolDirectionNumbers::getGlobal(), nullptr);
	// One shutdown is enough only because the two failed attempts above added nothing to the
	// count.
	globalLibraryShutdown();
	EXPECT_EQ(globalLibraryInitCount(), 0);
	EXPECT_EQ(SobolDirectionNumbers::getGlobal(), nullptr);
}

TEST(VersionTexts, Joined)
{
	EXPECT_EQ(getProductNameAndVersion(), "Veltra Renderer v5.0.0");
	EXPECT_EQ(getBuildPlatformString(), "Linux x86-64 build.");
	EXPECT_EQ(getVersionDescription(), "Veltra Renderer v5.0.0, Linux x86-64 build.");
}
