#pragma once

#include "core/Task.h"
#include "core/TaskManager.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace Veltra
{

// Splits [0, n) into max(1, min(threads, n)) consecutive chunks of ceil(n / tasks) items,
// runs one TaskType(context, begin, end) per non-empty chunk on the task manager and waits
// for all of them. Nothing runs for n = 0.
template <class TaskType, class Context>
void runParallelForTasks(TaskManager& task_manager, Context* context, size_t n)
{
	if(n == 0)
		return;
	const size_t num_tasks = std::max<size_t>(1, std::min(task_manager.getNumThreads(), n));
	const size_t chunk = (n + num_tasks - 1) / num_tasks;
	std::vector<TaskRef> tasks;
	tasks.reserve(num_tasks);
	for(size_t i = 0; i < num_tasks; ++i)
	{
		const size_t begin = std::min(n, i * chunk), end = std::min(n, (i + 1) * chunk);
		if(begin < end)
			tasks.push_back(new TaskType(context, begin, end));
	}
	task_manager.addTasks(tasks.data(), tasks.size());
	task_manager.waitForTasksToComplete();
}

namespace ParallelForDetail
{
template <class F>
class ChunkTask : public Task
{
public:
	ChunkTask(const F* f_, size_t begin_, size_t end_) : f(f_), begin(begin_), end(end_) {}
	void run(size_t) override { (*f)(begin, end); }

private:
	const F* f;
	size_t begin, end;
};
} // namespace ParallelForDetail

// f(begin, end) over the chunks runParallelForTasks makes of [0, n), on the task manager, and
// waits for all of them. f must not throw (it runs on the task manager's threads).
template <class F>
void parallelForChunks(TaskManager& task_manager, size_t n, const F& f)
{
	runParallelForTasks<ParallelForDetail::ChunkTask<F>>(task_manager, &f, n);
}

// Closes up the output of chunks that each wrote kept[c] trivially copyable elements from out +
// chunk_begin(c) on (chunk_begin increasing, kept[c] never past the next chunk's begin): the
// first num_chunks chunks' elements end up contiguous from out, in chunk order. Returns their
// number.
template <class T, class ChunkBegin>
size_t closeUpChunks(T* out, size_t num_chunks, const ChunkBegin& chunk_begin, const size_t* kept)
{
	size_t num_kept = 0;
	for(size_t c = 0; c < num_chunks; ++c)
	{
		const size_t begin = (size_t)chunk_begin(c);
		if(num_kept != begin && kept[c] > 0)
			std::memmove((void*)(out + num_kept), (const void*)(out + begin), kept[c] * sizeof(T));
		num_kept += kept[c];
	}
	return num_kept;
}

} // namespace Veltra
