/*
 * Encodes 8-bit images into DXT blocks, either on the calling thread or split into ranges of block
 * rows run as tasks. Both ways go through DXTCompressTask::run, which gathers 4 x 4 texels as RGBA
 * and passes them to stb_dxt. A block's place in dest depends only on its position in the image,
 * so tasks write to separate bytes and need no lock. compress waits for its tasks before
 * returning, as they read src and write dest through plain pointers.
 */
#include "graphics/DXTCompression.h"

#include "core/TaskManager.h"

#include <algorithm>
#include <cstring>

// Private copy of the encoder; static so that it cannot clash with another user of stb_dxt.
#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

namespace DXTCompression
{

// With N = 0, run returns at once until the fields are filled in.
DXTCompressTask::DXTCompressTask()
:	begin_row(0), end_row(0), dest(nullptr), width(0), height(0), N(0), src(nullptr)
{}

void DXTCompressTask::run(size_t thread_index)
{
	if(N != 3 && N != 4)
		return;
	// Rounds up, so a width of 5 gives 2 blocks.
	const size_t bx = (width + 3) / 4;
	const size_t block_bytes = (N == 4) ? 16 : 8;
	for(size_t y = begin_row; y < end_row; y += 4)
	{
		for(size_t b = 0; b < bx; ++b)
		{
			// The last row and column repeat to fill partial blocks.
			uint8_t texels[16 * 4];
			for(size_t j = 0; j < 4; ++j)
			{
				const size_t sy = std::min(y + j, height - 1);
				for(size_t i = 0; i < 4; ++i)
				{
					// For width 5, block 1 starts at column 4, and its four columns all read
					// column 4.
					const size_t sx = std::min(b * 4 + i, width - 1);
					const uint8_t* p = src + (sx + sy * width) * N;
					uint8_t* t = texels + (j * 4 + i) * 4;
					t[0] = p[0];
					t[1] = p[1];
					t[2] = p[2];
					// A constant fourth byte keeps the encoder's input fully defined for RGB
					// sources.
					t[3] = (N == 4) ? p[3] : 0;
				}
			}
			// Needs y to be a multiple of 4, hence the rule for begin_row. With bx = 33, texel row
			// 8 and b = 5 give block 2 * 33 + 5 = 71.
			const size_t block_index = (y / 4) * bx + b;
			stb_compress_dxt_block(dest + block_index * block_bytes, texels, /*alpha=*/(N == 4) ? 1 : 0, STB_DXT_HIGHQUAL);
		}
	}
}

void compress(Veltra::TaskManager* task_manager, std::vector<Reference<DXTCompressTask>>& task_slots,
	size_t width, size_t height, size_t N, const uint8_t* src, uint8_t* dest)
{
	if(N != 3 && N != 4)
		return;
	if(width == 0 || height == 0)
		return;
	const size_t bx = (width + 3) / 4;
	const size_t by = (height + 3) / 4;

	// Small images are not worth the task overhead.
	if(!task_manager || bx * by <= 1023)
	{
		DXTCompressTask task;
		task.begin_row = 0;
		task.end_row = height;
		task.dest = dest;
		task.width = width;
		task.height = height;
		task.N = N;
		task.src = src;
		task.run(0);
		return;
	}

	// At least one task, which also keeps the division below from dividing by zero.
	const size_t T = (task_manager->getNumThreads() < 2) ? 1 : task_manager->getNumThreads();
	task_slots.resize(T);
	// Rounded up so that T tasks cover all block rows: 33 rows over 4 tasks give 9, 9, 9 and 6.
	const size_t c = (by + T - 1) / T; // block rows per task
	std::vector<Veltra::TaskRef> tasks(T);
	for(size_t i = 0; i < T; ++i)
	{
		// A kept task object has its fields overwritten below, so nothing carries over from an
		// earlier call. Two calls running at once must not share task_slots.
		if(task_slots[i].isNull())
			task_slots[i] = new DXTCompressTask();
		DXTCompressTask& task = *task_slots[i];
		// Clamping ends the last range at the height and leaves surplus tasks empty: height 20
		// with 4 tasks gives c = 2, and task 3 gets [20, 20).
		task.begin_row = std::min(4 * c * i, height);
		task.end_row = std::min(4 * c * (i + 1), height);
		task.dest = dest;
		task.width = width;
		task.height = height;
		task.N = N;
		task.src = src;
		tasks[i] = task_slots[i];
	}
	task_manager->addTasks(tasks.data(), tasks.size());
	task_manager->waitForTasksToComplete();
}

} // namespace DXTCompression
