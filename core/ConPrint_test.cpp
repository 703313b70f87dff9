#include "core/ConPrint.h"

#include "core/GlobalData.h"
#include "core/Mutex.h"
#include "core/PrintOutput.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

TEST(ConPrint, WritesWholeLinesToStandardOutput)
{
	testing::internal::CaptureStdout();
	conPrint("");
	conPrint("first line");
	StandardPrintOutput out;
	out.printStr("a");
	out.printStr("b");
	out.print("c");
	{
		Lock lock(printMutex); // recursive: a thread holding it may still print
		conPrint("held");
	}
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nfirst line\nabc\nheld\n");
}

TEST(ConPrint, StdErrVariantWritesToStandardError)
{
	testing::internal::CaptureStderr();
	testing::internal::CaptureStdout();
	conPrintStdErr("to stderr");
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr\n");
}

TEST(ConPrint, LinesFromEightThreadsNeverInterleave)
{
	const int num_threads = 8, lines_per_thread = 300;
	testing::internal::CaptureStdout();
	std::vector<std::thread> threads;
	for(int t = 0; t < num_threads; ++t)
		threads.emplace_back([t] {
			// Long lines make a torn write likely if the lock did not hold for the whole line.
			const std::string body(200, (char)('a' + t));
			StandardPrintOutput out;
			for(int i = 0; i < lines_per_thread; ++i)
			{
				if(i % 2 == 0)
					conPrint(std::to_string(t) + ":" + body);
				else
					out.print(std::to_string(t) + ":" + body);
			}
		});
	for(auto& th : threads)
		th.join();
	const std::string captured = testing::internal::GetCapturedStdout();

	std::istringstream in(captured);
	std::string line;
	std::vector<int> counts(num_threads, 0);
	int num_lines = 0;
	while(std::getline(in, line))
	{
		++num_lines;
		ASSERT_EQ(line.size(), 202u) << "torn line: " << line;
		const int t = line[0] - '0';
		ASSERT_TRUE(t >= 0 && t < num_threads) << line;
		EXPECT_EQ(line, std::to_string(t) + ":" + std::string(200, (char)('a' + t)));
		counts[t]++;
	}
	EXPECT_EQ(num_lines, num_threads * lines_per_thread);
	for(int c : counts)
		EXPECT_EQ(c, lines_per_thread);
}

TEST(ConPrintDeathTest, FatalErrorPrintsItsTextAndExitsWithOne)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(fatalError("x"), testing::ExitedWithCode(1), "^Fatal Error: x\n$");
	EXPECT_EXIT(fatalError("disk full: /tmp/out.exr"), testing::ExitedWithCode(1), "^Fatal Error: disk full: /tmp/out\\.exr\n$");
}

TEST(BufferedPrintOutput, KeepsOneElementPerCallUnchanged)
{
	BufferedPrintOutput out;
	out.printStr("partial");
	out.printStr("ends with newline\n");
	out.print("line");
	out.print("");
	const std::vector<std::string> expected = { "partial", "ends with newline\n", "line", "" };
	EXPECT_EQ(out.lines, expected);

	PrintOutput& as_interface = out; // used through the interface like any other output
	as_interface.print("via interface");
	EXPECT_EQ(out.lines.back(), "via interface");
}
