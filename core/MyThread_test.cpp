#include "core/MyThread.h"
#include "core/Reference.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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
