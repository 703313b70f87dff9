#include "core/MyThread.h"
#include "core/Reference.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

std::atomic<int> destroyed_on_own_thread{ 0 };

// Returns at once; the thread holds the last reference, so the object is destroyed on the thread
// after join() has returned, and that takes a while.
class SlowToLeave : public MyThread
{
public:
	~SlowToLeave() override
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
		++destroyed_on_own_thread;
	}
	void run() override {}
};

} // namespace

// What a thread does after join() returns still runs this module's code; a library waits for it
// before it is unloaded.
TEST(MyThread, WaitForFinishedThreadsCoversTheirLastSteps)
{
	destroyed_on_own_thread = 0;
	for(int i = 0; i < 3; ++i)
	{
		Reference<MyThread> t = new SlowToLeave();
		t->launch();
		t->join();
		EXPECT_TRUE(t->hasFinished());
	}
	MyThread::waitForFinishedThreadsToExit();
	EXPECT_EQ(destroyed_on_own_thread, 3);
	MyThread::waitForFinishedThreadsToExit(); // nothing left: returns at once
}

// A process started at a low priority (as the node service starts its render node) keeps its
// threads there: asking a thread for "below normal" or "lowest" never raises it above the
// process, while in a process at normal priority the levels are nice 5 and 10. Each case runs in
// a child process, whose main thread's nice value is the process's.
TEST(MyThread, LoweredLevelsNeverRaiseAThreadAboveItsProcess)
{
	struct Case
	{
		int process_nice, level, expected;
	};
	for(const Case c : { Case{ 0, 1, 5 }, Case{ 0, 2, 10 }, Case{ 10, 1, 10 }, Case{ 12, 2, 12 }, Case{ 7, 2, 10 } })
	{
		const pid_t child = fork();
		ASSERT_GE(child, 0);
		if(child == 0)
		{
			if(setpriority(PRIO_PROCESS, 0, c.process_nice) != 0)
				_exit(100);
			int nice = -100;
			std::thread t([&] {
				if(setThreadPriorityForTid(0, c.level) == 0)
				{
					errno = 0;
					nice = getpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid));
				}
			});
			t.join();
			_exit(nice < 0 ? 101 : nice);
		}
		int status = 0;
		ASSERT_EQ(waitpid(child, &status, 0), child);
		ASSERT_TRUE(WIFEXITED(status));
		if(WEXITSTATUS(status) == 100)
			continue; // this machine refused the process's own nice value (below the parent's)
		EXPECT_EQ(WEXITSTATUS(status), c.expected) << "process nice " << c.process_nice << ", level " << c.level;
	}
}
