#include "core/TaskManager.h"

#include <sched.h>
#include <unistd.h>

namespace Veltra
{

TaskManager::TaskManager(size_t num_threads)
:	num_unfinished_tasks(0),
	name("task manager")
{
	start(num_threads);
}

TaskManager::TaskManager(const std::string& name_, size_t num_threads)
:	num_unfinished_tasks(0),
	name(name_)
{
	start(num_threads);
}

size_t TaskManager::getNumUsableProcessors()
{
	// The affinity mask, not the machine's total, is what a container or taskset allows.
	cpu_set_t set;
	CPU_ZERO(&set);
	if(sched_getaffinity(0, sizeof(set), &set) == 0)
	{
		const int n = CPU_COUNT(&set);
		if(n > 0)
			return (size_t)n;
	}
	const long n = sysconf(_SC_NPROCESSORS_ONLN);
	return n > 0 ? (size_t)n : 1;
}

void TaskManager::setThreadPriorities(int priority)
{
	for(const Reference<TaskRunnerThread>& runner : runners)
		runner->setPriority(priority);
}

void TaskManager::start(size_t num_threads)
{
	if(num_threads == std::numeric_limits<size_t>::max())
		num_threads = getNumUsableProcessors();

	runners.resize(num_threads);
	for(size_t i = 0; i < num_threads; ++i)
	{
		runners[i] = new TaskRunnerThread(this, i);
		try
		{
			runners[i]->launch();
		}
		catch(MyThreadExcep&)
		{
			// Stop and join the runners already started: they wait on our queue.
			for(size_t z = 0; z < i; ++z)
				tasks.enqueue(TaskRef());
			for(size_t z = 0; z < i; ++z)
				runners[z]->join();
			runners.clear();
			throw;
		}
	}
}

TaskManager::~TaskManager()
{
	// The stop signals queue behind any remaining tasks, so those run first.
	for(size_t i = 0; i < runners.size(); ++i)
		tasks.enqueue(TaskRef());

	for(size_t i = 0; i < runners.size(); ++i)
		runners[i]->join();
}

void TaskManager::addTask(const TaskRef& task)
{
	{
		// Count first, so that a waiter never sees 0 while the task is pending.
		Lock lock(num_unfinished_tasks_mutex);
		num_unfinished_tasks++;
	}
	tasks.enqueue(task);
}

void TaskManager::addTasks(const TaskRef* new_tasks, size_t num)
{
	if(num == 0)
		return;
	{
		Lock lock(num_unfinished_tasks_mutex);
		num_unfinished_tasks += (int)num;
	}
	tasks.enqueueItems(new_tasks, num);
}

void TaskManager::taskFinished()
{
	int new_count;
	{
		Lock lock(num_unfinished_tasks_mutex);
		new_count = --num_unfinished_tasks;
	}
	if(new_count == 0)
		tasks_done.notifyAll();
}

int TaskManager::getNumUnfinishedTasks()
{
	Lock lock(num_unfinished_tasks_mutex);
	return num_unfinished_tasks;
}

void TaskManager::waitForTasksToComplete()
{
	Lock lock(num_unfinished_tasks_mutex);

	if(!runners.empty())
	{
		while(num_unfinished_tasks != 0)
			tasks_done.wait(num_unfinished_tasks_mutex);
	}
	else
	{
		// Run them here. The count mutex stays held; it is recursive, so a task may add
		// further tasks, which this loop then runs too.
		while(true)
		{
			TaskRef task;
			{
				Lock queue_lock(tasks.getMutex());
				if(tasks.unlockedEmpty())
					break;
				tasks.unlockedDequeue(task);
			}
			if(task.nonNull())
				task->run(0);
			num_unfinished_tasks--;
		}
	}
}

void TaskManager::removeQueuedTasks()
{
	Lock lock(num_unfinished_tasks_mutex);
	size_t num_removed;
	{
		// Count and clear under one hold, so no runner takes a task in between.
		Lock queue_lock(tasks.getMutex());
		num_removed = tasks.unlockedSize();
		tasks.unlockedClear();
	}
	num_unfinished_tasks -= (int)num_removed;
}

void TaskManager::cancelAndWaitForTasksToComplete()
{
	removeQueuedTasks();
	for(size_t i = 0; i < runners.size(); ++i)
		runners[i]->cancelCurrentTask();
	waitForTasksToComplete();
}


TaskRunnerThread::TaskRunnerThread(TaskManager* manager_, size_t thread_index_)
:	manager(manager_),
	thread_index(thread_index_)
{}

TaskRunnerThread::~TaskRunnerThread()
{}

void TaskRunnerThread::run()
{
	while(true)
	{
		TaskRef task;
		manager->tasks.dequeue(task);
		{
			Lock lock(current_task_mutex);
			current_task = task;
		}
		if(task.isNull())
			break; // stop signal

		task->run(thread_index);

		{
			Lock lock(current_task_mutex);
			current_task = TaskRef();
		}
		// Release before counting it finished: once the count reaches 0 the waiter may free
		// what the task's destructor still touches.
		task = TaskRef();
		manager->taskFinished();
	}
}

void TaskRunnerThread::cancelCurrentTask()
{
	TaskRef task;
	{
		Lock lock(current_task_mutex);
		task = current_task;
	}
	if(task.nonNull())
		task->cancel();
}

} // namespace Veltra
