#pragma once

#include "render/geometry/BVHBlockList.h"
#include "core/Mutex.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace Veltra { class TaskManager; }


// The fast BVH builder: each split is the cheapest surface-area-heuristic boundary between at
// most 32 bins per axis laid over the node's box of object centres; objects are partitioned in
// place. Nodes are written into blocks of NODE_BLOCK_SIZE slots, one current block per runner
// thread, and renumbered into the result array at the end.
//
// The caller fills the builder itself before each build:
//     for each object i: setObject(i, box_i)    (or write objects[i] and grow both boxes)
// A build reorders objects, so a second build needs them (and both boxes) written again.
//
// A node without a usable split (all centres equal, NaN centres, every object on one side of
// the chosen position) is split in the middle of its current object order.
class BinningBVHBuilder : public BVHBuilder
{
public:
	static constexpr size_t NODE_BLOCK_SIZE = 1364;
	static constexpr int MAX_BINS = 32;
	static constexpr size_t PARALLEL_BINNING_THRESHOLD = 65536; // nodes of at least this many objects bin on several threads
	static constexpr size_t MAX_BIN_TASKS = 64;

	typedef AlignedVector<BuildObject, 64> ObjectArray;

	// Allocates objects and the index array; both boxes start empty.
	BinningBVHBuilder(int leaf_threshold, int max_leaf_objects, float intersection_cost, size_t num_objects);
	~BinningBVHBuilder();

	// Writes object i (its index into aabbMin.w) and grows rootAABB and centroidAABB.
	void setObject(size_t i, const js::AABBox& box)
	{
		objects[i].aabbMin = box.min;
		objects[i].aabbMax = box.max;
		objects[i].setIndex((uint32_t)i);
		rootAABB.enlargeToHoldAABBox(box);
		centroidAABB.enlargeToHoldPoint(box.centroid());
	}

	// task_manager needs at least one runner thread; the calling thread must not be one.
	void build(Veltra::TaskManager& task_manager, ShouldCancelCallback& should_cancel, PrintOutput& print_output, bool verbose,
		ResultNodeVector& result_nodes) override;

	const AlignedVector<uint32_t>& getResultObjectIndices() const override { return result_indices; }
	int getMaxLeafDepth() const override { return max_leaf_depth; }
	js::AABBox getRootAABB() const override { return rootAABB; }

	// Number of bins per axis for a node of count objects: 4 for the smallest, 32 from 560 on.
	static int numBinsForCount(size_t count) { return std::min(MAX_BINS, (int)((float)count * 0.05f + 4.0f)); }

	// Filled by the caller (see above).
	ObjectArray objects;
	js::AABBox rootAABB; // box of all objects
	js::AABBox centroidAABB; // box of all object centres

	typedef BVHBlockList<ResultNode, NODE_BLOCK_SIZE> NodeBlockList;
	typedef NodeBlockList::Block NodeBlock;
	typedef NodeBlockList::Ref NodeRef; // a node's place while building

	struct alignas(64) PerThreadRecord
	{
		NodeBlock* current_block; // none at the start of a build
		BuildStats stats;
	};

	struct SplitResult
	{
		int axis; // -1: none found
		float position; // objects with centre <= position go left
		float cost;
	};

private:
	friend class BinningBuildSubtreeTask;
	friend class BinTask;

	void reset();
	NodeRef takeSlot(size_t thread_index);
	void runSubtreeTask(size_t thread_index, const js::AABBox& box, const js::AABBox& centre_box, int depth, size_t begin, size_t end,
		NodeBlock* parent_block, size_t parent_slot);
	void buildNode(size_t thread_index, NodeRef ref, size_t begin, size_t end, int depth, const js::AABBox& box, const js::AABBox& centre_box);
	void makeLeaf(size_t thread_index, NodeRef ref, size_t begin, size_t end, int depth, const js::AABBox& box);
	SplitResult findSplit(size_t begin, size_t end, const js::AABBox& centre_box);
	Veltra::TaskManager& getLocalTaskManager();

	int leaf_threshold;
	int max_leaf_objects;
	float intersection_cost;
	size_t num_objects;

	Mutex mutex; // guards the creation of the local task manager
	NodeBlockList node_blocks;
	std::vector<PerThreadRecord> per_thread;
	std::unique_ptr<Veltra::TaskManager> local_task_manager; // made on first need, kept
	std::atomic<bool> out_of_memory; // a task ran out of memory

	Veltra::TaskManager* build_task_manager; // during build
	ShouldCancelCallback* should_cancel; // during build

	AlignedVector<uint32_t> result_indices;
	int max_leaf_depth;
};
