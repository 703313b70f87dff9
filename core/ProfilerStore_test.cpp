/*
 * Checks that threads racing to make the first getInstance() call receive the same store, and that
 * it starts out empty with its start time set.
 */
#include "core/ProfilerStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(ProfilerStore, ConcurrentFirstCallsShareOneStore)
{
	std::atomic<bool> go(false);
	std::vector<ProfilerStore*> seen(8, nullptr);
	std::vector<std::thread> threads;
	for(size_t i = 0; i < seen.size(); ++i)
		threads.emplace_back([&, i] { while(!go) {} seen[i] = &ProfilerStore::getInstance(); });
	// Released only once all the threads exist, so their calls overlap closely.
	go = true;
	for(std::thread& t : threads)
		t.join();

	for(ProfilerStore* s : seen)
		EXPECT_EQ(s, seen[0]);

	ProfilerStore& store = ProfilerStore::getInstance();
	EXPECT_EQ(&store, seen[0]);
	Lock lock(store.mutex);
	EXPECT_TRUE(store.events.empty());
	EXPECT_TRUE(store.scopes.empty());
	EXPECT_GT(store.start_time, 0.0);
}
