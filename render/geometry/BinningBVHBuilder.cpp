/*
 * Builds a bounding volume hierarchy top down over objects the caller has already stored. build
 * starts one root task and waits; buildNode then either makes a leaf or partitions its object
 * range in place and recurses, handing large right halves to new tasks. Tasks share the object and
 * index arrays without locks because their ranges are disjoint, and each thread takes node slots
 * from its own block. Once the tasks are done, the blocks are assembled into the result array.
 * Failures inside tasks surface as exceptions only after the wait.
 */
#include "render/geometry/BinningBVHBuilder.h"
#include "render/geometry/BVHBinning.h"

#include "core/CancelledException.h"
#include "core/ShouldCancelCallback.h"
#include "core/TaskManager.h"

#include <cstring>
#include <limits>
#include <new>


using namespace BVHBinning;


// Builds one subtree on a runner thread. It takes its own node slot when it runs and links it into
// the parent's slot.
class BinningBuildSubtreeTask : public Veltra::Task
{
public:
	BinningBuildSubtreeTask(BinningBVHBuilder* builder_, const js::AABBox& box_, const js::AABBox& centre_box_, int depth_, size_t begin_,
		size_t end_, BinningBVHBuilder::NodeBlock* parent_block_, size_t parent_slot_)
	:	builder(builder_), box(box_), centre_box(centre_box_), depth(depth_), begin(begin_), end(end_), parent_block(parent_block_),
		parent_slot(parent_slot_) {}

	void run(size_t thread_index) override
	{
		builder->runSubtreeTask(thread_index, box, centre_box, depth, begin, end, parent_block, parent_slot);
	}

	BinningBVHBuilder* builder;
	// Held by value: the boxes passed in are locals of a buildNode call that may have returned
	// before the task runs.
	js::AABBox box;
	js::AABBox centre_box;
	int depth;
	size_t begin, end;
	BinningBVHBuilder::NodeBlock* parent_block; // null for the root
	size_t parent_slot;
};


// Bins one slice of a large node's objects. Each task fills its own bins, so no locking is needed;
// findSplit merges them after its wait.
class BinTask : public Veltra::Task
{
public:
	BinTask(const BuildObject* objects_, const js::AABBox& centre_box_, int num_bins_, size_t begin_, size_t end_)
	:	objects(objects_), centre_box(centre_box_), num_bins(num_bins_), begin(begin_), end(end_) {}

	void run(size_t /*thread_index*/) override
	{
		bins.clear(num_bins);
		bins.add(objects, begin, end, centre_box, num_bins);
	}

	const BuildObject* objects;
	js::AABBox centre_box;
	int num_bins;
	size_t begin, end;
	Bins bins;
};


BinningBVHBuilder::BinningBVHBuilder(int leaf_threshold_, int max_leaf_objects_, float intersection_cost_, size_t num_objects_)
:	objects(num_objects_),
	rootAABB(js::AABBox::emptyAABBox()),
	centroidAABB(js::AABBox::emptyAABBox()),
	leaf_threshold(leaf_threshold_),
	max_leaf_objects(max_leaf_objects_),
	intersection_cost(intersection_cost_),
	num_objects(num_objects_),
	out_of_memory(false),
	build_task_manager(nullptr),
	should_cancel(nullptr),
	result_indices(num_objects_),
	max_leaf_depth(0)
{}


// Defined here, where TaskManager is a complete type, because the header only declares it and the
// unique_ptr member has to delete it.
BinningBVHBuilder::~BinningBVHBuilder() {}


// Leaves objects, rootAABB and centroidAABB alone, since the caller filled them just before build.
// The local task manager is kept as well.
void BinningBVHBuilder::reset()
{
	node_blocks.freeAll();
	per_thread.clear();
	out_of_memory = false;
	max_leaf_depth = 0;
}


Veltra::TaskManager& BinningBVHBuilder::getLocalTaskManager()
{
	// Several subtree tasks can reach a large node at the same time, and only one of them may
	// create the manager.
	Lock lock(mutex);
	if(!local_task_manager)
		local_task_manager.reset(new Veltra::TaskManager("BinningBVHBuilder local task manager"));
	return *local_task_manager;
}


void BinningBVHBuilder::build(Veltra::TaskManager& task_manager, ShouldCancelCallback& should_cancel_, PrintOutput& /*print_output*/,
	bool /*verbose*/, ResultNodeVector& result_nodes)
{
	const size_t n = num_objects;
	result_nodes.resize(0);
	reset();
	build_task_manager = &task_manager;
	should_cancel = &should_cancel_;

	// Returns before the first poll, so a build without objects completes even when cancelled.
	if(n == 0)
	{
		makeEmptyResult(result_nodes);
		return;
	}

	per_thread.resize(std::max<size_t>(1, task_manager.getNumThreads()));
	for(PerThreadRecord& r : per_thread)
	{
		r.current_block = nullptr;
		r.stats.reset();
	}

	task_manager.addTask(new BinningBuildSubtreeTask(this, rootAABB, centroidAABB, 0, 0, n, nullptr, 0));
	task_manager.waitForTasksToComplete();
	if(out_of_memory)
	{
		node_blocks.freeAll();
		throw std::bad_alloc();
	}
	// A task stopped by a cancel leaves no flag behind, so this poll is what reports it; the
	// callback must keep answering true once it has done so. A cancel first seen here discards a
	// finished tree too.
	if(should_cancel->shouldCancel())
	{
		node_blocks.freeAll();
		throw Veltra::CancelledException();
	}

	// The root (slot 0 of the first block) becomes node 0; leaves keep their ranges.
	assembleNodes(node_blocks, result_nodes, [](ResultNode&) {});
	node_blocks.freeAll();

	for(const PerThreadRecord& r : per_thread)
		max_leaf_depth = std::max(max_leaf_depth, r.stats.maxLeafDepth);
}


BinningBVHBuilder::NodeRef BinningBVHBuilder::takeSlot(size_t thread_index)
{
	return node_blocks.take(per_thread[thread_index].current_block);
}


// Entry point of a task. The parent's right child is -1 until the new slot's name is stored there.
// No exception gets past this point for a cancel or a failed allocation.
void BinningBVHBuilder::runSubtreeTask(size_t thread_index, const js::AABBox& box, const js::AABBox& centre_box, int depth, size_t begin,
	size_t end, NodeBlock* parent_block, size_t parent_slot)
{
	try
	{
		const NodeRef ref = takeSlot(thread_index);
		// The parent's thread wrote that node completely before it added this task.
		if(parent_block)
			parent_block->entries()[parent_slot].right = ref.name();
		buildNode(thread_index, ref, begin, end, depth, box, centre_box);
	}
	catch(Veltra::CancelledException&)
	{
		// The subtree stays unfinished; build sees the cancel after its wait.
	}
	catch(std::bad_alloc&)
	{
		// An exception leaving run() on a runner thread would end the program.
		out_of_memory = true;
	}
}


// Kept out of line: its bins would otherwise enlarge every frame of the node recursion.
__attribute__((noinline)) BinningBVHBuilder::SplitResult BinningBVHBuilder::findSplit(size_t begin, size_t end,
	const js::AABBox& centre_box)
{
	const size_t count = end - begin;
	const int num_bins = numBinsForCount(count);

	Bins bins;
	bins.clear(num_bins);
	if(count < PARALLEL_BINNING_THRESHOLD)
	{
		bins.add(objects.data(), begin, end, centre_box, num_bins);
	}
	else
	{
		// A separate manager is used because this code already runs inside a task of the build's
		// manager, and waiting there would include waiting for itself.
		Veltra::TaskManager& local = getLocalTaskManager();
		const size_t num_tasks = std::min(std::max<size_t>(local.getNumThreads(), 1), MAX_BIN_TASKS);
		// Rounded up so the slices cover the whole range: 65536 objects on 3 threads give slices
		// of 21846, 21846 and 21844, the last one clamped to end.
		const size_t size = (count - 1 + num_tasks) / num_tasks;
		Reference<BinTask> tasks[MAX_BIN_TASKS];
		Veltra::TaskRef refs[MAX_BIN_TASKS];
		for(size_t t = 0; t < num_tasks; ++t)
		{
			tasks[t] = new BinTask(objects.data(), centre_box, num_bins, std::min(end, begin + t * size), std::min(end, begin + (t + 1) * size));
			refs[t] = Veltra::TaskRef(tasks[t]);
		}
		local.addTasks(refs, num_tasks);
		local.waitForTasksToComplete();
		for(size_t t = 0; t < num_tasks; ++t)
			bins.merge(tasks[t]->bins, num_bins);
	}

	const BinnedSplit best = cheapestBoundary(bins, num_bins, centre_box);
	return SplitResult{best.axis, best.position, best.cost};
}


// Turns the range into a leaf. Objects are in final order here, so positions begin to end of the
// index array receive their original indices, and left and right hold that range instead of child
// nodes.
void BinningBVHBuilder::makeLeaf(size_t thread_index, NodeRef ref, size_t begin, size_t end, int depth, const js::AABBox& box)
{
	ResultNode& node = ref.entry();
	node.aabbMin = box.min;
	node.aabbMax = box.max;
	node.left = (int32_t)begin;
	node.right = (int32_t)end;
	node.buildLink = 0;
	node.interior = 0;
	node.depth = (uint8_t)depth;
	const BuildObject* obs = objects.data();
	uint32_t* indices = result_indices.data();
	for(size_t i = begin; i < end; ++i)
		indices[i] = obs[i].getIndex();
	per_thread[thread_index].stats.leafMade(depth);
}


// Expects ref to be a slot already taken, and box and centre_box to enclose the objects from begin
// to end and their centres.
void BinningBVHBuilder::buildNode(size_t thread_index, NodeRef ref, size_t begin, size_t end, int depth, const js::AABBox& box,
	const js::AABBox& centre_box)
{
	const size_t count = end - begin;
	// Polled only near the root to limit the number of calls. The exception unwinds the recursion
	// up to runSubtreeTask.
	if(depth <= MAX_CANCEL_POLL_DEPTH && should_cancel->shouldCancel())
		throw Veltra::CancelledException();
	// At the depth limit a leaf is made however many objects remain.
	if(count <= (size_t)leaf_threshold || depth >= MAX_DEPTH)
	{
		makeLeaf(thread_index, ref, begin, end, depth, box);
		return;
	}

	const SplitResult split = findSplit(begin, end, centre_box);

	BuildObject* obs = objects.data();
	BoxPair left, right;
	size_t split_index = begin;
	bool middle = split.axis < 0;
	// The cost test needs the cost of a found boundary. Without one the node is split in the
	// middle, whatever its size.
	if(!middle)
	{
		if(costTestMakesLeaf(count, max_leaf_objects, intersection_cost, split.cost, box.halfArea()))
		{
			makeLeaf(thread_index, ref, begin, end, depth, box);
			return;
		}

		// In place: i up from begin, j down from the end; an object whose centre lies above the
		// position swaps with the object at j, and the object that came to i is examined next.
		const int axis = split.axis;
		const float position = split.position;
		size_t i = begin, j = end;
		// With centres 1, 9, 3 and position 5: 1 stays, 9 swaps with 3, then 3 stays, giving 1, 3,
		// 9 and a split index of 2. A NaN centre fails the comparison and goes right. The child
		// boxes grow in the same pass.
		while(i < j)
		{
			if(position >= obs[i].centre(axis))
			{
				left.add(obs[i]);
				++i;
			}
			else
			{
				--j;
				std::swap(obs[i], obs[j]);
				right.add(obs[j]);
			}
		}
		split_index = i;
		// Rounding between binning and this comparison can leave one side empty.
		middle = split_index == begin || split_index == end;
	}
	if(middle)
	{
		// Five objects from index 10 split at 12, two left and three right. The boxes start afresh
		// because a one-sided partition has already added the objects to one of them.
		split_index = begin + count / 2;
		left = BoxPair();
		right = BoxPair();
		for(size_t i = begin; i < split_index; ++i)
			left.add(obs[i]);
		for(size_t i = split_index; i < end; ++i)
			right.add(obs[i]);
	}

	const js::AABBox left_box = left.box(), left_centre_box = left.centreBox();
	const js::AABBox right_box = right.box(), right_centre_box = right.centreBox();
	const size_t left_count = split_index - begin;
	const size_t right_count = end - split_index;

	const NodeRef left_ref = takeSlot(thread_index);
	// Both halves must be large, so a task is not spent on a small subtree. The right slot is then
	// left for the task to take from its own thread's block.
	const bool right_by_task = left_count >= (size_t)TASK_SPLIT_THRESHOLD && right_count >= (size_t)TASK_SPLIT_THRESHOLD;
	NodeRef right_ref{nullptr, 0};
	if(!right_by_task)
		right_ref = takeSlot(thread_index);

	{
		// Must be complete before the task is added below; written later, the -1 could overwrite
		// the link the task stores.
		ResultNode& node = ref.entry();
		node.aabbMin = box.min;
		node.aabbMax = box.max;
		node.left = left_ref.name();
		node.right = right_by_task ? -1 : right_ref.name(); // a task sets it when it takes its slot
		node.buildLink = -1;
		node.interior = 1;
		node.depth = (uint8_t)depth;
	}

	// Runs before the right half is handed out, so a right task is added only once this call
	// returns. Tasks added deeper in the left half may still be running then.
	buildNode(thread_index, left_ref, begin, split_index, depth + 1, left_box, left_centre_box);

	if(right_by_task)
		build_task_manager->addTask(
			new BinningBuildSubtreeTask(this, right_box, right_centre_box, depth + 1, split_index, end, ref.block, ref.position));
	else
		buildNode(thread_index, right_ref, split_index, end, depth + 1, right_box, right_centre_box);
}
