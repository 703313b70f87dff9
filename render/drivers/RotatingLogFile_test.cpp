#include "render/drivers/RotatingLogFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

std::string tmpDir()
{
	const std::string d = std::string(VELTRA_TEST_TMP_DIR) + "/RotatingLogFile_test";
	std::filesystem::remove_all(d);
	std::filesystem::create_directories(d);
	return d;
}

std::string readFile(const std::string& path)
{
	std::ifstream f(path, std::ios::binary);
	std::stringstream s;
	s << f.rdbuf();
	return s.str();
}

} // namespace


// A program that logs for a long time keeps its log near the limit: the full one is moved aside
// at a line's end while it runs, and no line is lost or split between the two files.
TEST(RotatingLogFile, MovedAsideWhileRunningKeepingLinesWhole)
{
	const std::string dir = tmpDir();
	const std::string path = dir + "/log.txt";
	const uint64_t limit = 1000;
	std::vector<std::thread> writers;
	{
		RotatingLogStream log(path, limit);
		ASSERT_TRUE(log.good());
		for(int t = 0; t < 4; ++t)
			writers.emplace_back([&log, t]() {
				for(int i = 0; i < 500; ++i)
				{
					log << (std::string("writer ") + std::to_string(t) + " line " + std::to_string(i) + " of forty bytes or so\n");
					log.flush();
				}
			});
		for(std::thread& w : writers)
			w.join();
	}
	const std::string current = readFile(path), old = readFile(path + ".old");
	// Each file ends past the limit by one line at most.
	EXPECT_LE(current.size(), limit + 100);
	EXPECT_GT(old.size(), limit);
	EXPECT_LE(old.size(), limit + 100);
	for(const std::string& text : { current, old })
	{
		std::istringstream lines(text);
		for(std::string line; std::getline(lines, line);)
			EXPECT_EQ(line.rfind("writer ", 0), 0u) << line;
		EXPECT_EQ(text.back(), '\n');
	}
}


// An old log past the limit is moved aside when the program starts; a smaller one is appended to.
TEST(RotatingLogFile, StartsAfterAFullLogAndAppendsToASmallOne)
{
	const std::string dir = tmpDir();
	const std::string path = dir + "/log.txt";
	std::ofstream(path, std::ios::binary) << std::string(2000, 'x') << "\n";
	{
		RotatingLogStream log(path, 1000);
		log << "new\n";
	}
	EXPECT_EQ(readFile(path), "new\n");
	EXPECT_EQ(readFile(path + ".old").size(), 2001u);
	{
		RotatingLogStream log(path, 1000);
		log << "more\n";
	}
	EXPECT_EQ(readFile(path), "new\nmore\n");
}
