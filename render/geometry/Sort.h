#pragma once

#include "core/AlignedAlloc.h"
#include "core/Task.h"
#include "core/TaskManager.h"

#include <cstdint>
#include <cstring>
#include <new>

// An object index and the centre of the object's box along one axis: what the BVH builders
// sort to get their objects in centre order per axis.
struct CenterItem
{
	uint32_t index;
	float key;
};

struct CenterItemKey
{
	float operator()(const CenterItem& item) const { return item.key; }
};


namespace Sort
{

// The key's bit pattern as an unsigned whose ascending order is ascending float order:
// -0 before +0, sign-set NaNs before everything, other NaNs after everything.
inline uint32_t sortableKey(float key)
{
	uint32_t k;
	std::memcpy(&k, &key, 4);
	return (k & 0x80000000u) ? ~k : (k ^ 0x80000000u);
}

// The digits of the three least-significant-digit passes. The two low digits do not see the
// sign-bit flip, so only negative keys need their bits flipped.
struct Bits0
{
	uint32_t operator()(const CenterItem& item) const
	{
		uint32_t k;
		std::memcpy(&k, &item.key, 4);
		const uint32_t flip = (uint32_t)((int32_t)k >> 31);
		return (k ^ flip) & 0x7FFu;
	}
};

struct Bits1
{
	uint32_t operator()(const CenterItem& item) const
	{
		uint32_t k;
		std::memcpy(&k, &item.key, 4);
		const uint32_t flip = (uint32_t)((int32_t)k >> 31);
		return ((k ^ flip) >> 11) & 0x7FFu;
	}
};

struct Bits2
{
	uint32_t operator()(const CenterItem& item) const { return sortableKey(item.key) >> 22; }
};


const int NUM_BUCKETS = 2048;
const int NUM_CHUNKS = 32;
// Rows of the counter table lie this many counters apart (the tail of each row is unused),
// which keeps the tasks' rows off each other's cache lines.
const int COUNTER_ROW_STRIDE = 2176;


// Counts the digits of one chunk into its row of the counter table.
template <class T, class BitsFunc>
class NWayPartitionCountTask : public Veltra::Task
{
public:
	NWayPartitionCountTask(const T* items_, size_t num_items_, uint64_t* counts_) : items(items_), num_items(num_items_), counts(counts_) {}

	void run(size_t /*thread_index*/) override
	{
		BitsFunc bits;
		size_t i = 0;
		for(; i + 4 <= num_items; i += 4)
		{
			const uint32_t d0 = bits(items[i]), d1 = bits(items[i + 1]), d2 = bits(items[i + 2]), d3 = bits(items[i + 3]);
			counts[d0]++;
			counts[d1]++;
			counts[d2]++;
			counts[d3]++;
		}
		for(; i < num_items; ++i)
			counts[bits(items[i])]++;
	}

	const T* items;
	size_t num_items;
	uint64_t* counts;
};


// Writes one chunk's items to their output positions; offsets holds, per digit, the position
// of the chunk's next item with that digit.
template <class T, class BitsFunc>
class NWayPartitionPlaceTask : public Veltra::Task
{
public:
	NWayPartitionPlaceTask(const T* items_, size_t num_items_, T* out_, uint64_t* offsets_)
	:	items(items_), num_items(num_items_), out(out_), offsets(offsets_) {}

	void run(size_t /*thread_index*/) override
	{
		BitsFunc bits;
		size_t i = 0;
		for(; i + 4 <= num_items; i += 4)
		{
			out[offsets[bits(items[i])]++] = items[i];
			out[offsets[bits(items[i + 1])]++] = items[i + 1];
			out[offsets[bits(items[i + 2])]++] = items[i + 2];
			out[offsets[bits(items[i + 3])]++] = items[i + 3];
		}
		for(; i < num_items; ++i)
			out[offsets[bits(items[i])]++] = items[i];
	}

	const T* items;
	size_t num_items;
	T* out;
	uint64_t* offsets;
};


// One stable pass: output gets the n items of input ordered by the digit BitsFunc gives.
// input and output are distinct. The calling thread must not be a runner of task_manager.
// Throws std::bad_alloc when the counter table cannot be allocated.
template <class T, class BitsFunc>
void nWayPartition(Veltra::TaskManager& task_manager, const T* input, T* output, size_t n, BitsFunc /*key_bits*/)
{
	const size_t table_size = (size_t)COUNTER_ROW_STRIDE * NUM_CHUNKS * sizeof(uint64_t);
	uint64_t* const table = static_cast<uint64_t*>(alignedMalloc(table_size, 128));
	if(!table)
		throw std::bad_alloc();
	std::memset(table, 0, table_size);

	struct TableHolder
	{
		uint64_t* p;
		~TableHolder() { alignedFree(p); }
	} holder{table};

	const size_t chunk = (n + NUM_CHUNKS - 1) / NUM_CHUNKS;
	size_t chunk_begin[NUM_CHUNKS], chunk_size[NUM_CHUNKS];
	for(int k = 0; k < NUM_CHUNKS; ++k)
	{
		const size_t begin = (size_t)k * chunk;
		chunk_begin[k] = begin < n ? begin : n;
		chunk_size[k] = begin < n ? (chunk < n - begin ? chunk : n - begin) : 0;
	}

	Veltra::TaskRef tasks[NUM_CHUNKS];
	for(int k = 0; k < NUM_CHUNKS; ++k)
		tasks[k] = new NWayPartitionCountTask<T, BitsFunc>(input + chunk_begin[k], chunk_size[k], table + (size_t)k * COUNTER_ROW_STRIDE);
	task_manager.addTasks(tasks, NUM_CHUNKS);
	task_manager.waitForTasksToComplete();

	// Bucket by bucket, chunk by chunk: each (chunk, digit) pair gets its own output range,
	// and items of one digit keep their input order.
	uint64_t total = 0;
	for(int b = 0; b < NUM_BUCKETS; ++b)
		for(int k = 0; k < NUM_CHUNKS; ++k)
		{
			uint64_t& c = table[(size_t)k * COUNTER_ROW_STRIDE + b];
			const uint64_t count = c;
			c = total;
			total += count;
		}

	for(int k = 0; k < NUM_CHUNKS; ++k)
		tasks[k] = new NWayPartitionPlaceTask<T, BitsFunc>(input + chunk_begin[k], chunk_size[k], output, table + (size_t)k * COUNTER_ROW_STRIDE);
	task_manager.addTasks(tasks, NUM_CHUNKS);
	task_manager.waitForTasksToComplete();
}


// Sorts items ascending by key, stably, by three passes through scratch (n items as well).
inline void radixSortCenterItems(Veltra::TaskManager& task_manager, CenterItem* items, CenterItem* scratch, size_t n)
{
	nWayPartition(task_manager, items, scratch, n, Bits0());
	nWayPartition(task_manager, scratch, items, n, Bits1());
	nWayPartition(task_manager, items, scratch, n, Bits2());
	if(n > 0)
		std::memcpy((void*)items, (const void*)scratch, n * sizeof(CenterItem));
}

} // namespace Sort
