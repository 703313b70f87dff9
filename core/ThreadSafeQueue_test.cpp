/*
 * Checks the ring buffer and the blocking queue: FIFO order across growth and wrap, release of
 * held elements, timed waits, and delivery between threads. Items that count their live instances
 * show whether references are dropped exactly when they should be, while strings and ints carry
 * the order checks. The threaded tests join their threads before reading the results, so plain
 * variables are enough there.
 */
#include "core/ThreadSafeQueue.h"

#include "core/Reference.h"
#include "core/ThreadSafeRefCounted.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The destructor writes to the test's counter, so that counter must outlive every Item that points
// to it.
struct Item : public ThreadSafeRefCounted
{
	Item(int value_, std::atomic<int>* live_) : value(value_), live(live_) { ++*live; }
	~Item() override { --*live; }
	int value;
	std::atomic<int>* live;
};

double secondsSince(std::chrono::steady_clock::time_point t0)
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
}

// Growth must keep FIFO order whether or not the live range wraps around the end of the
// storage at the moment it grows.
TEST(CircularBuffer, GrowthKeepsOrderForEveryWrapPosition)
{
	// Each pass moves the oldest element 0 to 4 slots along before growth. With 2 popped, the
	// refill adds 4 and 5, so the full ring holds 2 to 5; seven more make 11 elements, which need
	// the capacity of 16.
	for(int popped_before_growth = 0; popped_before_growth <= 4; ++popped_before_growth)
	{
		SCOPED_TRACE("popped before growth: " + std::to_string(popped_before_growth));
		CircularBuffer<std::string> buf;
		int next_in = 0, next_out = 0;
		for(int i = 0; i < 4; ++i) // fill the initial capacity of 4
			buf.push(std::to_string(next_in++));
		ASSERT_EQ(buf.getCapacity(), 4u);
		std::string s;
		for(int i = 0; i < popped_before_growth; ++i)
		{
			buf.popFront(s);
			EXPECT_EQ(s, std::to_string(next_out++));
		}
		// Refill so that the ring wraps, then force growth.
		while(buf.size() < buf.getCapacity())
			buf.push(std::to_string(next_in++));
		for(int i = 0; i < 7; ++i)
			buf.push(std::to_string(next_in++));
		EXPECT_EQ(buf.getCapacity(), 16u);

		for(size_t i = 0; i < buf.size(); ++i)
			EXPECT_EQ(buf[i], std::to_string(next_out + (int)i));
		while(!buf.empty())
		{
			buf.popFront(s);
			EXPECT_EQ(s, std::to_string(next_out++));
		}
		EXPECT_EQ(next_out, next_in);
	}
}

TEST(CircularBuffer, PopFrontOnEmptyLeavesOutUnchanged)
{
	CircularBuffer<std::string> buf;
	std::string out = "kept";
	buf.popFront(out);
	EXPECT_EQ(out, "kept");
}

TEST(CircularBuffer, ReleasesExactlyTheLiveElements)
{
	std::atomic<int> live(0);
	{
		CircularBuffer<Reference<Item>> buf;
		for(int i = 0; i < 10; ++i)
			buf.push(Reference<Item>(new Item(i, &live)));
		Reference<Item> out;
		for(int i = 0; i < 3; ++i)
			buf.popFront(out);
		EXPECT_EQ(out->value, 2);
		// Items 0 and 1 went when out was overwritten, but out still holds item 2. Clearing it
		// leaves 10 - 3 = 7.
		out = Reference<Item>();
		EXPECT_EQ(live.load(), 7);
		for(int i = 0; i < 5; ++i) // wrap past the popped slots
			buf.push(Reference<Item>(new Item(10 + i, &live)));
		EXPECT_EQ(live.load(), 12);
	}
	EXPECT_EQ(live.load(), 0);
}

TEST(ThreadSafeQueue, TimedDequeueOnEmptyQueueReturnsFalse)
{
	ThreadSafeQueue<Reference<Item>> q;
	std::atomic<int> live(0);
	Reference<Item> out(new Item(7, &live));

	// 0.0005 s truncates to a 0 ms wait: returns at once.
	auto t0 = std::chrono::steady_clock::now();
	EXPECT_FALSE(q.dequeueWithTimeout(0.0005, out));
	EXPECT_LT(secondsSince(t0), 0.05);
	ASSERT_TRUE(out.nonNull());
	EXPECT_EQ(out->value, 7);

	t0 = std::chrono::steady_clock::now();
	// Becomes a 50 ms wait. The lower bound accepts a wake up to 5 ms early, the upper one a busy
	// machine.
	EXPECT_FALSE(q.dequeueWithTimeout(0.05, out));
	const double waited = secondsSince(t0);
	EXPECT_GE(waited, 0.045);
	EXPECT_LT(waited, 2.0);
	EXPECT_EQ(out->value, 7);
}

TEST(ThreadSafeQueue, TimedDequeueTakesPresentElementWithZeroWait)
{
	ThreadSafeQueue<std::string> q;
	q.enqueue("a");
	std::string out;
	EXPECT_TRUE(q.dequeueWithTimeout(0.0, out));
	EXPECT_EQ(out, "a");
	EXPECT_TRUE(q.empty());
}

TEST(ThreadSafeQueue, WaitingReaderIsWokenByEnqueue)
{
	ThreadSafeQueue<std::string> q;
	std::string blocking_out, timed_out;
	bool timed_result = false;
	std::thread blocking_reader([&] { q.dequeue(blocking_out); });
	std::thread timed_reader([&] { timed_result = q.dequeueWithTimeout(10.0, timed_out); });
	// Gives both readers time to block. A late reader still succeeds, because it looks for an
	// element before it waits.
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	q.enqueue("x");
	q.enqueue("x");
	blocking_reader.join();
	timed_reader.join();
	EXPECT_EQ(blocking_out, "x");
	EXPECT_TRUE(timed_result);
	EXPECT_EQ(timed_out, "x");
}

// Every element is delivered exactly once, and each producer's elements arrive in order.
TEST(ThreadSafeQueue, ManyProducersAndConsumersDeliverEachElementOnce)
{
	const int num_producers = 4, num_consumers = 4, per_producer = 5000;
	ThreadSafeQueue<int> q;
	std::vector<std::vector<int>> received(num_consumers);
	std::vector<std::thread> threads;
	for(int c = 0; c < num_consumers; ++c)
		threads.emplace_back([&, c] {
			while(true)
			{
				int v;
				q.dequeue(v);
				if(v < 0)
					break;
				received[c].push_back(v);
			}
		});
	std::vector<std::thread> producers;
	for(int p = 0; p < num_producers; ++p)
		producers.emplace_back([&, p] {
			for(int i = 0; i < per_producer; ++i)
				q.enqueue(p * per_producer + i);
		});
	for(auto& t : producers)
		t.join();
	// Queued after all producers have finished, so FIFO order puts these markers behind every real
	// element. A consumer leaves after taking one, hence one for each.
	for(int c = 0; c < num_consumers; ++c)
		q.enqueue(-1);
	for(auto& t : threads)
		t.join();

	std::vector<int> seen(num_producers * per_producer, 0);
	for(const auto& r : received)
	{
		// A consumer sees a subsequence of the queue, so each producer's values must rise within
		// it. Value 12345 belongs to producer 12345 / 5000 = 2. Starting from -1 lets value 0
		// pass.
		std::vector<int> last(num_producers, -1);
		for(int v : r)
		{
			seen[v]++;
			EXPECT_GT(v, last[v / per_producer]);
			last[v / per_producer] = v;
		}
	}
	for(size_t i = 0; i < seen.size(); ++i)
		ASSERT_EQ(seen[i], 1) << "element " << i;
}

TEST(ThreadSafeQueue, DestructionAndClearReleaseQueuedReferences)
{
	std::atomic<int> live(0);
	{
		ThreadSafeQueue<Reference<Item>> q;
		for(int i = 0; i < 6; ++i)
			q.enqueue(Reference<Item>(new Item(i, &live)));
		q.clear();
		EXPECT_EQ(live.load(), 0);
		EXPECT_EQ(q.size(), 0u);
		const Reference<Item> batch[3] = { Reference<Item>(new Item(1, &live)), Reference<Item>(new Item(2, &live)), Reference<Item>(new Item(3, &live)) };
		q.enqueueItems(batch, 3);
		// One reference is in batch and one in the queue. At the closing brace batch goes first,
		// so the final count of 0 depends on the queue's destructor.
		EXPECT_EQ(batch[0]->getRefCount(), 2);
	}
	EXPECT_EQ(live.load(), 0);
}

TEST(ThreadSafeQueue, HolderOfTheLockCanWalkQueuedElementsOldestFirst)
{
	ThreadSafeQueue<std::string> q;
	for(const char* s : { "a", "b", "c", "d", "e" })
		q.enqueue(s);
	std::string out;
	q.dequeue(out);
	q.enqueue("f");
	// Declared after q, so the mutex is released before the queue is destroyed.
	Lock lock(q.getMutex());
	std::string walked;
	for(size_t i = 0; i < q.unlockedSize(); ++i)
		walked += q.unlockedElement(i);
	EXPECT_EQ(walked, "bcdef");
}
