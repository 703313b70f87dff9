/*
 * Checks TaskManager through small Task subclasses that report into counters, flags and logs owned
 * by the test body. Where a known state is needed, blocking tasks first occupy the runners, so
 * that tasks added afterwards stay queued until the test lets go. With 0 threads nothing runs
 * before the wait, which makes the order exact. The objects that tasks point to must stay alive
 * until the tasks have run or been dropped, so the bodies wait or cancel before they return, or
 * give the manager an inner scope.
 */
#include "core/TaskManager.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

using Veltra::Task;
using Veltra::TaskManager;
using Veltra::TaskRef;

namespace
{
using TestUtils::Gate;

// Appends its name and thread index to a shared log; counts live instances.
struct LogTask : public Task
{
	LogTask(const std::string& name_, std::vector<std::string>* log_, std::atomic<int>* live_ = nullptr)
	:	name(name_), log(log_), live(live_) { if(live) ++*live; }
	~LogTask() override { if(live) --*live; }
	void run(size_t thread_index) override
	{
		// The log has no lock. That holds because these tasks run only on the waiting thread or on
		// a single runner, and the test reads the log after the wait.
		log->push_back(name + "@" + std::to_string(thread_index));
		ran_on = std::this_thread::get_id();
	}
	std::string name;
	std::thread::id ran_on;
	std::vector<std::string>* log;
	std::atomic<int>* live;
};

// Adds a follow-up task to its own manager while running.
struct SpawningTask : public Task
{
	SpawningTask(TaskManager* manager_, std::vector<std::string>* log_) : manager(manager_), log(log_) {}
	void run(size_t thread_index) override
	{
		log->push_back("spawner@" + std::to_string(thread_index));
		// On a manager without runners this happens while the waiting thread holds the count
		// mutex, so addTask locks it a second time and relies on it being recursive.
		manager->addTask(new LogTask("spawned", log));
	}
	TaskManager* manager;
	std::vector<std::string>* log;
};

// Signals that it started, then blocks at a gate (or until cancelled).
struct BlockingTask : public Task
{
	BlockingTask(Gate* gate_, std::atomic<bool>* started_) : gate(gate_), started(started_) {}
	void run(size_t) override
	{
		*started = true;
		// With a gate, cancel() has no effect on the wait; with a null gate, only cancel() ends
		// the loop.
		if(gate)
			gate->wait();
		else
			while(!cancelled)
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
		finished = true;
	}
	void cancel() override { cancelled = true; }
	Gate* gate;
	std::atomic<bool>* started;
	// Atomic because cancel() is called from the test's thread while run() polls on a runner.
	std::atomic<bool> cancelled{false};
	std::atomic<bool> finished{false};
};

struct CountingTask : public Task
{
	CountingTask(std::atomic<int>* runs_, std::atomic<int>* live_, size_t num_threads_, std::atomic<int>* bad_index_)
	:	runs(runs_), live(live_), num_threads(num_threads_), bad_index(bad_index_) { ++*live; }
	~CountingTask() override { --*live; }
	void run(size_t thread_index) override
	{
		// Valid indexes are 0 to num_threads - 1: with 3 threads, an index of 3 would be counted
		// as bad.
		if(thread_index >= num_threads)
			++*bad_index;
		++*runs;
	}
	std::atomic<int>* runs;
	std::atomic<int>* live;
	size_t num_threads;
	std::atomic<int>* bad_index;
};

// Only for managers with 0 threads: on a runner thread the exception would end the program.
struct ThrowingTask : public Task
{
	void run(size_t) override { throw std::string("task failed"); }
};

// Once the flag is set, the task has left the queue and occupies its runner. There is no time
// limit.
void waitFor(const std::atomic<bool>& flag)
{
	while(!flag)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
}

TEST(TaskManager, ZeroThreadManagerRunsQueuedTasksInWaitingThreadInOrder)
{
	TaskManager manager(0);
	EXPECT_EQ(manager.getNumThreads(), 0u);
	std::vector<std::string> log;
	// The test's own reference keeps the task alive after the manager releases it, so ran_on can
	// still be read.
	Reference<LogTask> first(new LogTask("a", &log));
	manager.addTask(first);
	manager.addTask(new SpawningTask(&manager, &log));
	const TaskRef batch[2] = { new LogTask("b", &log), new LogTask("c", &log) };
	manager.addTasks(batch, 2);
	EXPECT_TRUE(log.empty()); // nothing runs before the wait

	manager.waitForTasksToComplete();
	// The spawned task is queued only when the spawner runs, behind "b" and "c", so it comes last.
	const std::vector<std::string> expected = { "a@0", "spawner@0", "b@0", "c@0", "spawned@0" };
	EXPECT_EQ(log, expected);
	EXPECT_EQ(first->ran_on, std::this_thread::get_id());

	// The next batch works the same way.
	log.clear();
	manager.addTask(new LogTask("d", &log));
	manager.waitForTasksToComplete();
	EXPECT_EQ(log, std::vector<std::string>{ "d@0" });
}

TEST(TaskManager, ExceptionFromTaskRunInWaitingThreadReachesTheWaiter)
{
	TaskManager manager(0);
	std::vector<std::string> log;
	std::atomic<int> live(0);
	manager.addTask(new ThrowingTask());
	manager.addTask(new LogTask("after", &log, &live));
	EXPECT_THROW(manager.waitForTasksToComplete(), std::string);
	EXPECT_TRUE(log.empty());
	// The throwing task was dequeued before it ran, so this wait starts with the next one.
	manager.waitForTasksToComplete(); // the rest still runs
	EXPECT_EQ(log, std::vector<std::string>{ "after@0" });
	EXPECT_EQ(live.load(), 0);
}

TEST(TaskManager, RunsEveryTaskOnceAcrossBatches)
{
	for(size_t num_threads : { 1u, 3u, 8u })
	{
		SCOPED_TRACE("threads: " + std::to_string(num_threads));
		TaskManager manager("test manager", num_threads);
		EXPECT_EQ(manager.getNumThreads(), num_threads);
		EXPECT_EQ(manager.getName(), "test manager");
		std::atomic<int> runs(0), live(0), bad_index(0);
		for(int batch = 0; batch < 20; ++batch)
		{
			std::vector<TaskRef> tasks;
			for(int i = 0; i < 50; ++i)
				tasks.push_back(new CountingTask(&runs, &live, num_threads, &bad_index));
			if(batch % 2 == 0)
				manager.addTasks(tasks.data(), tasks.size());
			else
				for(const TaskRef& t : tasks)
					manager.addTask(t);
			// Drops the test's own references; otherwise live would still be 50 at the check
			// below.
			tasks.clear();
			manager.waitForTasksToComplete();
			ASSERT_EQ(runs.load(), (batch + 1) * 50);
			ASSERT_EQ(live.load(), 0); // finished tasks are released before the wait returns
		}
		EXPECT_EQ(bad_index.load(), 0);
	}
}

TEST(TaskManager, WaitWithNothingAddedReturns)
{
	TaskManager manager(4);
	// The count starts at 0, so the wait returns without blocking while the runners sit in
	// dequeue.
	manager.waitForTasksToComplete();
	manager.cancelAndWaitForTasksToComplete();
}

TEST(TaskManager, DefaultThreadCountIsOnePerUsableProcessor)
{
	TaskManager manager;
	EXPECT_EQ(manager.getNumThreads(), TaskManager::getNumUsableProcessors());
	EXPECT_GE(manager.getNumThreads(), 1u);
	EXPECT_EQ(manager.getName(), "task manager");
}

TEST(TaskManager, RemovingQueuedTasksReleasesTheUnrunOnes)
{
	TaskManager manager(1);
	Gate gate;
	std::atomic<bool> started(false);
	std::atomic<int> live(0);
	std::vector<std::string> log;
	Reference<BlockingTask> running(new BlockingTask(&gate, &started));
	manager.addTask(running);
	waitFor(started);
	for(int i = 0; i < 5; ++i)
		manager.addTask(new LogTask("queued", &log, &live));
	EXPECT_EQ(live.load(), 5);
	EXPECT_EQ(manager.getNumUnfinishedTasks(), 6); // the running one counts until it returns

	manager.removeQueuedTasks();
	// The queue held the only references to these five tasks, so clearing it destroyed them. The
	// count falls by the same number, from 6 to 1.
	EXPECT_EQ(live.load(), 0);
	EXPECT_FALSE(running->finished);
	EXPECT_EQ(manager.getNumUnfinishedTasks(), 1);

	gate.open();
	manager.waitForTasksToComplete(); // returns once the running task is done
	EXPECT_TRUE(running->finished);
	EXPECT_TRUE(log.empty());
	EXPECT_EQ(manager.getNumUnfinishedTasks(), 0);
}

TEST(TaskManager, CancelAndWaitCancelsRunningTasksAndDropsQueued)
{
	// Two runners, each held by one blocking task, so nothing can take the log tasks added later.
	TaskManager manager(2);
	std::atomic<bool> started_a(false), started_b(false);
	std::atomic<int> live(0);
	std::vector<std::string> log;
	Reference<BlockingTask> a(new BlockingTask(nullptr, &started_a)), b(new BlockingTask(nullptr, &started_b));
	manager.addTask(a);
	manager.addTask(b);
	waitFor(started_a);
	waitFor(started_b);
	for(int i = 0; i < 3; ++i)
		manager.addTask(new LogTask("queued", &log, &live));

	manager.cancelAndWaitForTasksToComplete(); // would hang if cancel() were not passed on
	EXPECT_TRUE(a->cancelled && a->finished);
	EXPECT_TRUE(b->cancelled && b->finished);
	EXPECT_EQ(live.load(), 0);
	EXPECT_TRUE(log.empty());
}

TEST(TaskManager, CancelAndWaitOnZeroThreadManagerEmptiesQueue)
{
	TaskManager manager(0);
	std::atomic<int> live(0);
	std::vector<std::string> log;
	manager.addTask(new LogTask("queued", &log, &live));
	// The queue is emptied before the wait, which therefore finds nothing to run on this thread.
	manager.cancelAndWaitForTasksToComplete();
	EXPECT_EQ(live.load(), 0);
	EXPECT_TRUE(log.empty());
}

TEST(TaskManager, DestructionRunsQueuedTasksOnlyWhenThereAreRunners)
{
	struct Case { size_t num_threads; int expected_runs; };
	for(const Case& c : { Case{ 2, 40 }, Case{ 0, 0 } })
	{
		SCOPED_TRACE("threads: " + std::to_string(c.num_threads));
		// Declared outside the manager's scope because its destructor still runs or releases tasks
		// that use these counters. With 2 runners the stop signals queue behind the 40 tasks; with
		// 0 the tasks are destroyed unrun.
		std::atomic<int> runs(0), live(0), bad_index(0);
		{
			TaskManager manager(c.num_threads);
			for(int i = 0; i < 40; ++i)
				manager.addTask(new CountingTask(&runs, &live, c.num_threads, &bad_index));
		}
		EXPECT_EQ(runs.load(), c.expected_runs);
		EXPECT_EQ(live.load(), 0);
	}
}

TEST(TaskManager, SeveralThreadsMayAddAndWaitAtOnce)
{
	TaskManager manager(4);
	std::atomic<int> runs(0), live(0), bad_index(0);
	std::vector<std::thread> adders;
	for(int a = 0; a < 4; ++a)
		adders.emplace_back([&] {
			for(int i = 0; i < 200; ++i)
				manager.addTask(new CountingTask(&runs, &live, 4, &bad_index));
			// The count is shared, so this waits for the other threads' pending tasks too. Each
			// thread has added its 200 before waiting, so after the joins all 4 * 200 = 800 have
			// run.
			manager.waitForTasksToComplete();
		});
	for(auto& t : adders)
		t.join();
	EXPECT_EQ(runs.load(), 800);
	EXPECT_EQ(live.load(), 0);
}

// The unfinished count covers the running and the queued tasks; the walk sees only the
// queued ones, oldest first.
TEST(TaskManager, CountsUnfinishedTasksAndWalksTheQueuedOnes)
{
	TaskManager manager(1);
	EXPECT_EQ(manager.getNumUnfinishedTasks(), 0);
	Gate gate;
	std::atomic<bool> started(false);
	std::vector<std::string> log;
	manager.addTask(new BlockingTask(&gate, &started));
	waitFor(started);
	manager.addTask(new LogTask("a", &log));
	manager.addTask(new LogTask("b", &log));
	EXPECT_EQ(manager.getNumUnfinishedTasks(), 3);

	std::vector<std::string> walked;
	// Runs under the queue's lock, so it only reads. The blocking task has already been dequeued
	// and is not visited.
	manager.forEachQueuedTask([&](Task& t) {
		LogTask* lt = dynamic_cast<LogTask*>(&t);
		// A failed ASSERT leaves only this lambda, which must return void for it; the walk would
		// go on to the next task.
		ASSERT_NE(lt, nullptr);
		walked.push_back(lt->name);
	});
	EXPECT_EQ(walked, (std::vector<std::string>{ "a", "b" }));

	gate.open();
	manager.waitForTasksToComplete();
	EXPECT_EQ(manager.getNumUnfinishedTasks(), 0);
	EXPECT_EQ(log.size(), 2u);
}
