#pragma once

#include "core/TaskManager.h"
#include <algorithm>
#include <cstddef>

// Runs a row-parallel job on the task manager: rows [0, num_rows) are cut into
// max(1, min(runner threads, rows)) contiguous chunks of ceil(rows / chunks) rows, one task
// per non-empty chunk from make_task(begin, end), and the caller waits for all of them.
// Contiguous chunks keep each task's rows together in memory.
template <class MakeTask>
void runRowChunkTasks(Veltra::TaskManager& task_manager, int num_rows, MakeTask make_task)
{
	if(num_rows <= 0)
		return;
	const int num_tasks = std::max(1, (int)std::min<size_t>((size_t)num_rows, task_manager.getNumThreads()));
	const int rows_per_task = (num_rows + num_tasks - 1) / num_tasks;
	for(int i = 0; i < num_tasks; ++i)
	{
		const int begin = std::min(num_rows, i * rows_per_task);
		const int end = std::min(num_rows, begin + rows_per_task);
		if(begin < end)
			task_manager.addTask(make_task(begin, end));
	}
	task_manager.waitForTasksToComplete();
}
