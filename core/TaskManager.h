#pragma once

#include "core/Condition.h"
#include "core/MyThread.h"
#include "core/Mutex.h"
#include "core/Reference.h"
#include "core/Task.h"
#include "core/ThreadSafeQueue.h"

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace Veltra
{

class TaskRunnerThread;

// A fixed pool of runner threads that run Tasks. A manager with 0 threads runs its tasks
// on the thread that waits for them, so the same code works single-threaded.
//
// Usage: add a batch of tasks, then waitForTasksToComplete(); repeat; destroy. Tasks may
// add further tasks to the same manager, but a task on a runner must not wait on it.
// Lock order: the count mutex before the queue's mutex, never the reverse.
class TaskManager
{
public:
	// num_threads == size_t(-1): one thread per usable logical processor (at least 1).
	// Throws MyThreadExcep "Thread creation failed." when a thread cannot be started.
	explicit TaskManager(size_t num_threads = std::numeric_limits<size_t>::max());
	TaskManager(const std::string& name, size_t num_threads = std::numeric_limits<size_t>::max());

	// Lets the runners finish the queued tasks, then stops and joins them. With no runners,
	// queued tasks are released unrun.
	~TaskManager();

	TaskManager(const TaskManager&) = delete;
	TaskManager& operator=(const TaskManager&) = delete;

	void addTask(const TaskRef& task);
	// Queues num tasks, in order, under one hold of each lock.
	void addTasks(const TaskRef* tasks, size_t num);

	// Returns when every added task has finished; with no runners, runs them here, in the
	// order added (including tasks they add). An exception from a task run here passes to
	// the caller.
	void waitForTasksToComplete();

	// Drops every task not yet started. Running tasks finish normally.
	void removeQueuedTasks();

	// removeQueuedTasks, asks running tasks to cancel, and waits.
	void cancelAndWaitForTasksToComplete();

	size_t getNumThreads() const { return runners.size(); }

	// Sets every runner thread's priority (MyThread::setPriority's values); a refusal throws
	// MyThreadExcep "SetThreadPriority failed: " and the system's text.
	void setThreadPriorities(int priority);

	// Tasks added and not yet finished (queued or running), read under the count lock.
	int getNumUnfinishedTasks();

	// Calls f(task) for every queued task that no runner has taken yet, oldest first, under
	// the queue's lock, so none is taken meanwhile. f must neither add tasks nor wait.
	template <class F>
	void forEachQueuedTask(F f)
	{
		Lock lock(tasks.getMutex());
		for(size_t i = 0; i < tasks.unlockedSize(); ++i)
			if(tasks.unlockedElement(i).nonNull())
				f(*tasks.unlockedElement(i));
	}

	const std::string& getName() const { return name; }

	// Number of logical processors this process may run on (at least 1).
	static size_t getNumUsableProcessors();

private:
	friend class TaskRunnerThread;

	void start(size_t num_threads);
	void taskFinished();

	Condition tasks_done;
	Mutex num_unfinished_tasks_mutex;
	int num_unfinished_tasks;
	std::string name;
	ThreadSafeQueue<TaskRef> tasks; // a null reference stops one runner
	std::vector<Reference<TaskRunnerThread>> runners;
};

// A runner thread of a TaskManager.
class TaskRunnerThread : public MyThread
{
public:
	TaskRunnerThread(TaskManager* manager, size_t thread_index);
	virtual ~TaskRunnerThread();

	void run() override;

	// Calls cancel() on the task being run, if any.
	void cancelCurrentTask();

private:
	TaskManager* manager; // outlives its runners
	size_t thread_index;
	Mutex current_task_mutex; // guards current_task against cancelCurrentTask
	TaskRef current_task;
};

} // namespace Veltra
