#include "render/integrators/MasterBuffer.h"

#include <gtest/gtest.h>

#include <thread>


namespace
{
// Whether another thread can enter the mutex now (it leaves it again at once).
bool freeForOtherThreads(Mutex& mutex)
{
	bool entered = false;
	std::thread t([&] {
		entered = mutex.tryAcquire();
		if(entered)
			mutex.release();
	});
	t.join();
	return entered;
}
}


TEST(MasterBufferLockHolderTest, HoldsBothLocksUntilReleased)
{
	MasterBuffer buffer;
	{
		MasterBufferLockHolder holder(buffer);
		EXPECT_TRUE(holder.held);
		EXPECT_FALSE(freeForOtherThreads(buffer.main_mutex));
		EXPECT_FALSE(freeForOtherThreads(buffer.second_mutex));
		holder.release();
		EXPECT_FALSE(holder.held);
		EXPECT_TRUE(freeForOtherThreads(buffer.main_mutex));
		EXPECT_TRUE(freeForOtherThreads(buffer.second_mutex));
		holder.release(); // a second release leaves nothing twice
	}
	{
		MasterBufferLockHolder holder(buffer);
	} // released on destruction
	EXPECT_TRUE(freeForOtherThreads(buffer.main_mutex));
	EXPECT_TRUE(freeForOtherThreads(buffer.second_mutex));
}
