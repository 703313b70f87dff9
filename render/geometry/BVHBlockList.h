#pragma once

#include "render/geometry/BVHBuilder.h"
#include "core/Mutex.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>


// Storage blocks that the threads of a build fill without locks: a block is written only by
// the thread that holds it, and only appending a block to the list takes the lock. While
// building, an entry is named by its block's base index (block number x BLOCK_SIZE) + its
// position in the block; afterwards the used entries of all blocks are numbered consecutively,
// block by block in list order, and names become numbers.
//
// A block normally holds BLOCK_SIZE entries; one made larger (for a run of entries that must
// stay contiguous) is filled from position 0 by that run alone, so its names still decode.
template <class Entry, size_t BLOCK_SIZE>
class BVHBlockList
{
public:
	// The entries follow the header in the same zeroed allocation (calloc's 16-byte alignment
	// suits Vec4f members).
	struct alignas(16) Block
	{
		Entry* entries() { return reinterpret_cast<Entry*>(this + 1); }
		const Entry* entries() const { return reinterpret_cast<const Entry*>(this + 1); }
		int32_t name(size_t position) const { return (int32_t)(base_index + position); }

		uint64_t num_used;
		size_t capacity;
		size_t base_index; // block number x BLOCK_SIZE
	};

	// An entry's place while building.
	struct Ref
	{
		Entry& entry() const { return block->entries()[position]; }
		int32_t name() const { return block->name(position); }

		Block* block;
		size_t position;
	};

	BVHBlockList() {}
	~BVHBlockList() { freeAll(); }
	BVHBlockList(const BVHBlockList&) = delete;
	BVHBlockList& operator=(const BVHBlockList&) = delete;

	// Appends a zeroed block of capacity entries; throws std::bad_alloc.
	Block* newBlock(size_t capacity = BLOCK_SIZE)
	{
		Block* block = static_cast<Block*>(std::calloc(1, sizeof(Block) + capacity * sizeof(Entry)));
		if(!block)
			throw std::bad_alloc();
		block->capacity = capacity;
		Lock lock(mutex);
		try
		{
			blocks.push_back(block);
		}
		catch(std::bad_alloc&)
		{
			std::free(block);
			throw;
		}
		block->base_index = (blocks.size() - 1) * BLOCK_SIZE;
		return block;
	}

	// The next entry of current, which is first replaced by a new block when none or full.
	Ref take(Block*& current)
	{
		if(!current || current->num_used == current->capacity)
			current = newBlock();
		return Ref{current, (size_t)current->num_used++};
	}

	void freeAll()
	{
		for(Block* b : blocks)
			std::free(b);
		blocks.clear();
		first_number.clear();
	}

	// Numbers the used entries of all blocks; returns their count. Then number() decodes names.
	size_t numberEntries()
	{
		first_number.resize(blocks.size());
		size_t total = 0;
		for(size_t b = 0; b < blocks.size(); ++b)
		{
			first_number[b] = total;
			total += (size_t)blocks[b]->num_used;
		}
		return total;
	}

	int32_t number(int32_t name) const { return (int32_t)(first_number[(size_t)name / BLOCK_SIZE] + (size_t)name % BLOCK_SIZE); }

	// Copies the used entries of every block to out[their numbers], passing each through f.
	template <class F>
	void copyNumbered(Entry* out, F f) const
	{
		for(size_t b = 0; b < blocks.size(); ++b)
			for(size_t s = 0; s < blocks[b]->num_used; ++s)
				out[first_number[b] + s] = f(blocks[b]->entries()[s]);
	}

private:
	Mutex mutex;
	std::vector<Block*> blocks;
	std::vector<size_t> first_number; // of each block, after numberEntries
};


// Node storage of a builder: numbers the nodes into result_nodes, interior nodes' child names
// becoming numbers and leaves passing through renumber_leaf. The root (position 0 of the first
// block) becomes node 0.
template <size_t BLOCK_SIZE, class LeafFn>
void assembleNodes(BVHBlockList<BVHBuilder::ResultNode, BLOCK_SIZE>& nodes, BVHBuilder::ResultNodeVector& result_nodes, LeafFn renumber_leaf)
{
	result_nodes.resizeNoCopy(nodes.numberEntries());
	nodes.copyNumbered(result_nodes.data(), [&](BVHBuilder::ResultNode node) {
		if(node.interior)
		{
			node.left = nodes.number(node.left);
			node.right = nodes.number(node.right);
		}
		else
			renumber_leaf(node);
		return node;
	});
}
