#pragma once

#include "core/Reference.h"
#include "core/Task.h"
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Veltra { class TaskManager; }

// DXT1 (3 channels) and DXT5 (4 channels) block compression with stb_dxt.
namespace DXTCompression
{

// Compresses block rows [begin_row, end_row) (texel rows, multiples of 4 except a final end
// equal to the height).
class DXTCompressTask : public Veltra::Task
{
public:
	DXTCompressTask();
	void run(size_t thread_index) override;

	size_t begin_row;
	size_t end_row;
	uint8_t* dest;
	size_t width;
	size_t height;
	size_t N;
	const uint8_t* src;
};

// Compresses width x height texels of N bytes each (R, G, B[, A], rows from the top, no row
// gap) into the block layout of DXTImageMap at dest (8 bytes per block for N = 3, 16 for
// N = 4). Images of more than 1023 blocks are split over the task manager's threads, reusing
// the task objects in task_slots; smaller ones, or task_manager null, run here. Any N other
// than 3 or 4 writes nothing.
void compress(Veltra::TaskManager* task_manager, std::vector<Reference<DXTCompressTask>>& task_slots,
	size_t width, size_t height, size_t N, const uint8_t* src, uint8_t* dest);

} // namespace DXTCompression
