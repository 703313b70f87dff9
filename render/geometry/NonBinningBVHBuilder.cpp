/*
 * Builds a binary bounding volume hierarchy by testing every split position between centre-sorted
 * objects on three axes. Each axis has its own sorted list, held in two copies; a split reads one
 * copy and writes the partitioned ranges to the other, so nothing is sorted again below the root.
 * Large right subtrees become tasks that append nodes to their thread's own array, and build
 * finally joins these blocks and rewrites the child indices. Subtrees work on disjoint object
 * ranges, which lets them share the lists and area_scratch without locks.
 */
#include "render/geometry/NonBinningBVHBuilder.h"

#include "render/geometry/Sort.h"
#include "core/CancelledException.h"
#include "core/ShouldCancelCallback.h"
#include "core/TaskManager.h"

#include <algorithm>
#include <limits>
#include <new>


// Zero objects still yield one node: a leaf with the empty range [0, 0) and an inverted box, so
// the result has a root.
void BVHBuilder::makeEmptyResult(ResultNodeVector& result_nodes)
{
	const js::AABBox empty = js::AABBox::emptyAABBox();
	ResultNode node;
	node.aabbMin = empty.min;
	node.aabbMax = empty.max;
	node.left = 0;
	node.right = 0;
	node.buildLink = 0;
	node.interior = 0;
	node.depth = 0;
	result_nodes.resize(0);
	result_nodes.push_back(node);
}


// Fixes w at 1 whatever the enlarging left there; the x, y and z extents stay as they are.
static inline js::AABBox boxWithUnitW(js::AABBox b)
{
	b.min.w = 1.0f;
	b.max.w = 1.0f;
	return b;
}

static inline void enlarge(js::AABBox& box, const BuildObject& ob)
{
	box.enlargeToHoldPoint(ob.aabbMin);
	box.enlargeToHoldPoint(ob.aabbMax);
}

static inline js::AABBox objectBox(const BuildObject& ob)
{
	js::AABBox b = js::AABBox::emptyAABBox();
	enlarge(b, ob);
	return b;
}


// Infinite cost lets any finite candidate win, and axis -1 marks that no split has been found.
NonBinningBVHBuilder::SplitResult::SplitResult()
:	cost(std::numeric_limits<float>::infinity()),
	axis(-1),
	left_count(-1),
	position(0),
	right_box(js::AABBox::emptyAABBox())
{}


// Expands one axis's sorted index list into full build objects in copy 0, the copy the root reads.
// Each task writes a different axis list, so the three can run together.
class NonBinningConstructAxisObjectsTask : public Veltra::Task
{
public:
	NonBinningConstructAxisObjectsTask(NonBinningBVHBuilder* builder_, size_t num_objects_, int axis_, const CenterItem* items_)
	:	builder(builder_), num_objects(num_objects_), axis(axis_), items(items_) {}

	void run(size_t /*thread_index*/) override
	{
		BuildObject* out = builder->axis_objects[0][axis].data();
		for(size_t j = 0; j < num_objects; ++j)
		{
			const js::AABBox& b = builder->object_boxes[items[j].index];
			out[j].aabbMin = b.min;
			out[j].aabbMax = b.max;
			out[j].setIndex(items[j].index);
		}
	}

	NonBinningBVHBuilder* builder;
	size_t num_objects;
	int axis;
	const CenterItem* items;
};


// Carries one deferred subtree to a runner thread. The box is held by value because the parent's
// split result may be gone before the task runs.
class NonBinningBuildSubtreeTask : public Veltra::Task
{
public:
	NonBinningBuildSubtreeTask(NonBinningBVHBuilder* builder_, int record_index_, const js::AABBox& box_, int depth_, size_t begin_,
		size_t end_, int read_set_)
	:	builder(builder_), record_index(record_index_), box(box_), depth(depth_), begin(begin_), end(end_), read_set(read_set_) {}

	void run(size_t thread_index) override
	{
		builder->runSubtreeTask(thread_index, builder->records[record_index], box, depth, begin, end, read_set);
	}

	NonBinningBVHBuilder* builder;
	int record_index;
	js::AABBox box;
	int depth;
	size_t begin, end;
	int read_set;
};


// Searches a single axis for a large node. The result stays in the task, so buildNode keeps a
// reference to it and reads it only after waiting.
class NonBinningBestSplitSearchTask : public Veltra::Task
{
public:
	NonBinningBestSplitSearchTask(const NonBinningBVHBuilder* builder_, int axis_, size_t begin_, size_t end_, int read_set_)
	:	builder(builder_), axis(axis_), begin(begin_), end(end_), read_set(read_set_) {}

	void run(size_t thread_index) override
	{
		// Scratch by the local runner's index: concurrent searches never share one.
		builder->sweep(axis, begin, end, read_set, const_cast<float*>(builder->local_scratch[thread_index % 3].data()), result);
	}

	const NonBinningBVHBuilder* builder;
	int axis;
	size_t begin, end;
	int read_set;
	NonBinningBVHBuilder::SplitResult result;
};


// Partitions one axis list of a large node. The three tasks of a split read one copy and write
// separate lists of the other.
class NonBinningPartitionTask : public Veltra::Task
{
public:
	NonBinningPartitionTask(NonBinningBVHBuilder* builder_, int read_set_, int array_, int axis_, float position_, size_t left_count_,
		size_t begin_, size_t end_)
	:	builder(builder_), read_set(read_set_), array(array_), axis(axis_), position(position_), left_count(left_count_), begin(begin_), end(end_) {}

	void run(size_t /*thread_index*/) override { builder->partition(array, read_set, axis, position, left_count, begin, end); }

	NonBinningBVHBuilder* builder;
	int read_set, array, axis;
	float position;
	size_t left_count, begin, end;
};


// Only the pointer to the boxes is stored, so the array must outlive build.
NonBinningBVHBuilder::NonBinningBVHBuilder(int leaf_threshold_, int max_leaf_objects_, float intersection_cost_,
	const js::AABBox* object_boxes_, size_t num_objects_)
:	leaf_threshold(leaf_threshold_),
	max_leaf_objects(max_leaf_objects_),
	intersection_cost(intersection_cost_),
	object_boxes(object_boxes_),
	num_objects(num_objects_),
	next_record(0),
	out_of_memory(false),
	build_task_manager(nullptr),
	should_cancel(nullptr),
	max_leaf_depth(0),
	root_aabb(js::AABBox::emptyAABBox())
{}

NonBinningBVHBuilder::~NonBinningBVHBuilder()
{}


// Drops everything an earlier build left, including records and the failure flag, so a builder can
// be run again after a cancel or an exception.
void NonBinningBVHBuilder::reset()
{
	for(int s = 0; s < 2; ++s)
		for(int k = 0; k < 3; ++k)
			axis_objects[s][k].clearAndFreeMem();
	per_thread.clear();
	for(int k = 0; k < 3; ++k)
		local_scratch[k].clearAndFreeMem();
	records.clear();
	next_record = 0;
	out_of_memory = false;
	max_leaf_depth = 0;
	result_indices.clearAndFreeMem();
}


void NonBinningBVHBuilder::checkCancel()
{
	if(should_cancel->shouldCancel())
		throw Veltra::CancelledException();
}


// Runs in fixed stages: root box, sorted lists, subtree tasks, then assembly. A cancel leaves by
// CancelledException and an allocation failure in a subtree by std::bad_alloc, both before any
// nodes are assembled.
void NonBinningBVHBuilder::build(Veltra::TaskManager& task_manager, ShouldCancelCallback& should_cancel_, PrintOutput& /*print_output*/,
	bool /*verbose*/, ResultNodeVector& result_nodes)
{
	const size_t n = num_objects;
	result_nodes.resize(0);
	reset();
	build_task_manager = &task_manager;
	should_cancel = &should_cancel_;

	if(n >= PARALLEL_NODE_THRESHOLD)
	{
		// Clearing first destroys an earlier manager before the new one is created, so the two
		// never exist together.
		local_task_manager.reset();
		local_task_manager.reset(new Veltra::TaskManager("NonBinningBVHBuilder local task manager", 3));
	}

	if(n == 0)
	{
		root_aabb = js::AABBox::emptyAABBox();
		makeEmptyResult(result_nodes);
		return;
	}

	root_aabb = js::AABBox::emptyAABBox();
	for(size_t i = 0; i < n; ++i)
		root_aabb.enlargeToHoldAABBox(object_boxes[i]);
	checkCancel();

	// Sorted centre lists, one per axis.
	for(int s = 0; s < 2; ++s)
		for(int k = 0; k < 3; ++k)
			axis_objects[s][k].resizeNoCopy(n);
	// Sorting small index and key pairs moves less data than sorting whole build objects; the
	// boxes are fetched once the order is known.
	AlignedVector<CenterItem> sorted[3];
	{
		AlignedVector<CenterItem> scratch(n);
		for(int k = 0; k < 3; ++k)
		{
			sorted[k].resizeNoCopy(n);
			CenterItem* items = sorted[k].data();
			for(size_t j = 0; j < n; ++j)
			{
				items[j].index = (uint32_t)j;
				items[j].key = object_boxes[j].centroid()[k];
			}
			Sort::radixSortCenterItems(task_manager, items, scratch.data(), n);
		}
	}
	checkCancel();

	for(int k = 0; k < 3; ++k)
	{
		task_manager.addTask(new NonBinningConstructAxisObjectsTask(this, n, k, sorted[k].data()));
	}
	task_manager.waitForTasksToComplete();
	for(int k = 0; k < 3; ++k)
		sorted[k].clearAndFreeMem();
	checkCancel();

	area_scratch.resizeNoCopy(n);
	// At least one slot, which also keeps the division below valid when the manager reports no
	// threads.
	const size_t num_threads = std::max<size_t>(1, task_manager.getNumThreads());
	per_thread.resize(num_threads);
	// Leaves are never empty, so n objects give at most n leaves and 2n - 1 nodes. This is an even
	// share per thread; appendNode grows an array that needs more.
	for(size_t t = 0; t < num_threads; ++t)
		per_thread[t].nodes.reserve(2 * n / num_threads);
	if(n >= PARALLEL_NODE_THRESHOLD)
		for(int k = 0; k < 3; ++k)
			local_scratch[k].resizeNoCopy(n);
	// Enough for every task: a new record needs at least TASK_SPLIT_THRESHOLD objects on both
	// sides of a split, so each record can be matched to that many objects of its own. With n at 4
	// thresholds there are at most 4 records.
	records.resize(std::max<size_t>(1, n / TASK_SPLIT_THRESHOLD));
	for(SubtreeRecord& r : records)
		r = SubtreeRecord{-1, 0, 0, -1};
	next_record = 1;
	records[0].record_index = 0;

	task_manager.addTask(new NonBinningBuildSubtreeTask(this, 0, root_aabb, 0, 0, n, 0));
	task_manager.waitForTasksToComplete();
	// Both checks must precede assembly: a subtree that stopped early never filled in its record,
	// so there is no block to copy.
	if(out_of_memory)
		throw std::bad_alloc();
	checkCancel();

	// Assembly: records in index order, each one's nodes as one block.
	const int num_records = next_record;
	// Start of each record's block in the result. Records of 5 and 3 nodes start at 0 and 5, total
	// 8. Record 0 comes first, which makes its first node, the tree's root, node 0.
	std::vector<int> record_start(num_records);
	size_t total = 0;
	for(int r = 0; r < num_records; ++r)
	{
		record_start[r] = (int)total;
		total += (size_t)records[r].num_nodes;
	}
	result_nodes.resizeNoCopy(total);
	for(int r = 0; r < num_records; ++r)
	{
		const SubtreeRecord& rec = records[r];
		const ResultNode* src = per_thread[rec.thread_index].nodes.data() + rec.first_node;
		ResultNode* dst = result_nodes.data() + record_start[r];
		// Moves indices from the thread's array to the result. A block at 20 that lands at 7 has
		// shift -13, so child 22 becomes 9.
		const int shift = record_start[r] - rec.first_node;
		for(int i = 0; i < rec.num_nodes; ++i)
		{
			ResultNode node = src[i];
			if(node.interior)
			{
				node.left += shift;
				// A link of -1 means the right child is in the same block. Otherwise it names the
				// record holding the right subtree, whose root is the first node of that block.
				if(node.buildLink == -1)
					node.right += shift;
				else
					node.right = record_start[node.buildLink];
			}
			dst[i] = node;
		}
	}
	checkCancel();

	// makeLeaf has left the final order of every leaf in copy 0 of the axis 0 list, so a leaf's
	// [left, right) indexes result_indices directly.
	result_indices.resizeNoCopy(n);
	const BuildObject* leaf_order = axis_objects[0][0].data();
	for(size_t i = 0; i < n; ++i)
		result_indices[i] = leaf_order[i].getIndex();
	for(const PerThreadRecord& t : per_thread)
		max_leaf_depth = std::max(max_leaf_depth, t.stats.maxLeafDepth);
}


// May move the thread's node array, so references into it do not survive this call or any
// recursion. Callers keep indices and look the node up again. Doubling the capacity keeps repeated
// growth cheap.
size_t NonBinningBVHBuilder::appendNode(size_t thread_index)
{
	ResultNodeVector& nodes = per_thread[thread_index].nodes;
	if(nodes.size() == nodes.capacity())
		nodes.reserve(std::max(2 * nodes.capacity(), nodes.size() + 1));
	nodes.resize(nodes.size() + 1);
	nodes[nodes.size() - 1].buildLink = -1;
	return nodes.size() - 1;
}


// Builds one subtree as an unbroken block in the running thread's array, with its root first. The
// record is filled in only after buildNode returns, when the size of the block is known.
void NonBinningBVHBuilder::runSubtreeTask(size_t thread_index, SubtreeRecord& record, const js::AABBox& box, int depth, size_t begin,
	size_t end, int read_set)
{
	try
	{
		const size_t size_before = per_thread[thread_index].nodes.size();
		const size_t node_index = appendNode(thread_index);
		// An interior root gets its real link in buildNode. A leaf root keeps this value, which
		// assembly ignores because it reads links of interior nodes only.
		per_thread[thread_index].nodes[node_index].buildLink = -666;
		buildNode(thread_index, node_index, begin, end, depth, read_set, box);
		record.thread_index = (int)thread_index;
		record.first_node = (int)node_index;
		record.num_nodes = (int)(per_thread[thread_index].nodes.size() - size_before);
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


// Finds the cheapest split of a non-empty range on one axis in two passes: prefix areas from the
// left, then a growing right box from the end. It improves on the best passed in, so calling it
// for each axis in turn yields the overall minimum.
void NonBinningBVHBuilder::sweep(int axis, size_t begin, size_t end, int read_set, float* scratch, SplitResult& best) const
{
	const BuildObject* X = axis_objects[read_set][axis].data();

	js::AABBox left = js::AABBox::emptyAABBox();
	for(size_t i = begin; i < end; ++i)
	{
		enlarge(left, X[i]);
		// Half area of the box around objects begin to i. Indexing by absolute position keeps
		// concurrent subtrees in separate parts of the shared scratch.
		scratch[i] = left.halfArea();
	}

	js::AABBox right = objectBox(X[end - 1]);
	// The split falls after object i. For the range [0, 4), i runs 2, 1, 0 with left counts 3, 2,
	// 1, so neither side is ever empty.
	for(size_t i = end - 1; i-- > begin;)
	{
		const float right_count = (float)(end - 1 - i);
		const float left_count = (float)(i - begin + 1);
		const float cost = right.halfArea() * right_count + left_count * scratch[i];
		// Never between equal centres (NaN counts as equal), so the partition by centre
		// reproduces exactly this split in all three lists.
		const float c_i = X[i].centre(axis);
		const float c_next = X[i + 1].centre(axis);
		// Strictly less, so the first candidate found wins a tie.
		if(cost < best.cost && (c_i < c_next || c_i > c_next))
		{
			best.cost = cost;
			best.axis = axis;
			best.left_count = (int)(i - begin + 1);
			best.position = c_i;
			best.right_box = right;
		}
		// Object i joins the right side only after its split was priced, since that split has it
		// on the left.
		enlarge(right, X[i]);
	}
}


// Stable split of one list into the other copy: both sides keep their sorted order, so children
// can sweep at once. Every list is divided by the centre on the split axis, not by its own order,
// so all three hold the same objects on each side.
void NonBinningBVHBuilder::partition(int array, int read_set, int axis, float position, size_t left_count, size_t begin, size_t end)
{
	const BuildObject* src = axis_objects[read_set][array].data();
	BuildObject* dst = axis_objects[1 - read_set][array].data();
	// Compared in the sort's key order, which is float order except that it also orders NaNs
	// (sign-set ones first, others last) as the sorted lists hold them: a plain float compare
	// would send a NaN centre left while the split counted it right.
	const uint32_t split_key = Sort::sortableKey(position);
	// With begin 10 and left_count 4, left objects fill from 10 and right ones from 14. left_count
	// must equal the number of keys not above the split key, or the two sides would overlap.
	size_t l = begin, r = begin + left_count;
	for(size_t i = begin; i < end; ++i)
	{
		if(split_key < Sort::sortableKey(src[i].centre(axis)))
			dst[r++] = src[i];
		else
			dst[l++] = src[i];
	}
}


// Stores the range in left and right, where an interior node has child indices.
void NonBinningBVHBuilder::makeLeaf(size_t thread_index, size_t node_index, size_t begin, size_t end, int depth, int read_set,
	const js::AABBox& box)
{
	ResultNode& node = per_thread[thread_index].nodes[node_index];
	node.aabbMin = box.min;
	node.aabbMax = box.max;
	node.left = (int32_t)begin;
	node.right = (int32_t)end;
	node.interior = 0;
	node.depth = (uint8_t)depth;
	// The assembled order is read from copy 0 alone, so a leaf reached while reading copy 1 brings
	// its range over. Other subtrees own other ranges and are not disturbed.
	if(read_set == 1)
		std::copy(axis_objects[1][0].data() + begin, axis_objects[1][0].data() + end, axis_objects[0][0].data() + begin);
	per_thread[thread_index].stats.leafMade(depth);
}


// Fills the node already reserved at node_index, then recurses. Every split swaps the roles of the
// two copies, so children read what this node wrote. The left child is built on this thread; the
// right one may be queued as a task.
void NonBinningBVHBuilder::buildNode(size_t thread_index, size_t node_index, size_t begin, size_t end, int depth, int read_set,
	const js::AABBox& box)
{
	const size_t count = end - begin;
	// Deeper nodes skip the poll to keep its cost down; a cancel during them is noticed at the
	// next shallow node or in build.
	if(depth <= MAX_CANCEL_POLL_DEPTH)
		checkCancel();
	// The depth limit makes a leaf however many objects are left.
	if(count <= (size_t)leaf_threshold || depth >= MAX_DEPTH)
	{
		makeLeaf(thread_index, node_index, begin, end, depth, read_set, box);
		return;
	}

	SplitResult best;
	if(count < PARALLEL_NODE_THRESHOLD)
	{
		for(int k = 0; k < 3; ++k)
			sweep(k, begin, end, read_set, area_scratch.data(), best);
	}
	else
	{
		Reference<NonBinningBestSplitSearchTask> searches[3];
		for(int k = 0; k < 3; ++k)
		{
			searches[k] = new NonBinningBestSplitSearchTask(this, k, begin, end, read_set);
			local_task_manager->addTask(Veltra::TaskRef(searches[k]));
		}
		local_task_manager->waitForTasksToComplete();
		// Merging in axis order with a strict comparison resolves ties as the serial loop does, so
		// both paths choose the same split.
		for(int k = 0; k < 3; ++k)
			if(searches[k]->result.cost < best.cost)
				best = searches[k]->result;
	}

	if(best.axis >= 0)
	{
		best.right_box = boxWithUnitW(best.right_box);
		if(costTestMakesLeaf(count, max_leaf_objects, intersection_cost, best.cost, box.halfArea()))
		{
			makeLeaf(thread_index, node_index, begin, end, depth, read_set, box);
			return;
		}
	}
	// No usable split, for example when all centres coincide on every axis: the objects are
	// divided by count instead.
	if(best.axis < 0 || best.left_count <= 0 || (size_t)best.left_count >= count)
	{
		buildMedianSplit(thread_index, node_index, begin, end, depth, read_set, box);
		return;
	}

	const size_t left_count = (size_t)best.left_count;
	const size_t right_count = count - left_count;
	const int write_set = 1 - read_set;
	if(count < PARALLEL_NODE_THRESHOLD)
	{
		for(int k = 0; k < 3; ++k)
			partition(k, read_set, best.axis, best.position, left_count, begin, end);
	}
	else
	{
		for(int k = 0; k < 3; ++k)
			local_task_manager->addTask(new NonBinningPartitionTask(this, read_set, k, best.axis, best.position, left_count, begin, end));
		local_task_manager->waitForTasksToComplete();
	}

	// The right box was kept by the sweep, but of the left side only areas were, so its box is
	// rebuilt from the partitioned list.
	js::AABBox left_box = js::AABBox::emptyAABBox();
	const BuildObject* W0 = axis_objects[write_set][0].data();
	for(size_t i = begin; i < begin + left_count; ++i)
		enlarge(left_box, W0[i]);
	left_box = boxWithUnitW(left_box);

	const size_t left_index = appendNode(thread_index);
	// Both sides must be large, so that a task is worth its cost and the records array cannot run
	// out. The 0 below is a placeholder that assembly replaces through buildLink.
	const bool right_by_task = left_count >= (size_t)TASK_SPLIT_THRESHOLD && right_count >= (size_t)TASK_SPLIT_THRESHOLD;
	const size_t right_index = right_by_task ? 0 : appendNode(thread_index);

	{
		ResultNode& node = per_thread[thread_index].nodes[node_index];
		node.aabbMin = box.min;
		node.aabbMax = box.max;
		node.left = (int32_t)left_index;
		node.right = (int32_t)right_index;
		node.buildLink = -1;
		node.interior = 1;
		node.depth = (uint8_t)depth;
	}

	buildNode(thread_index, left_index, begin, begin + left_count, depth + 1, write_set, left_box);

	if(right_by_task)
	{
		const int r = next_record++;
		// Looked up afresh, as building the left subtree may have moved the array. The link is
		// stored before the task is queued.
		per_thread[thread_index].nodes[node_index].buildLink = r;
		records[r].record_index = r;
		build_task_manager->addTask(
			new NonBinningBuildSubtreeTask(this, r, best.right_box, depth + 1, begin + left_count, end, write_set));
	}
	else
	{
		buildNode(thread_index, right_index, begin + left_count, end, depth + 1, write_set, best.right_box);
	}
}


// Halves the range by count in axis 0 order until each part fits max_leaf_objects, which ends even
// when all centres are equal.
void NonBinningBVHBuilder::buildMedianSplit(size_t thread_index, size_t node_index, size_t begin, size_t end, int depth, int read_set,
	const js::AABBox& box)
{
	const size_t count = end - begin;
	if(count <= (size_t)max_leaf_objects)
	{
		makeLeaf(thread_index, node_index, begin, end, depth, read_set, box);
		return;
	}

	// Five objects from begin 10 give mid 12: two on the left, three on the right.
	const size_t mid = begin + count / 2;
	const BuildObject* X = axis_objects[read_set][0].data();
	js::AABBox left_box = js::AABBox::emptyAABBox(), right_box = js::AABBox::emptyAABBox();
	for(size_t i = begin; i < mid; ++i)
		enlarge(left_box, X[i]);
	for(size_t i = mid; i < end; ++i)
		enlarge(right_box, X[i]);
	left_box = boxWithUnitW(left_box);
	right_box = boxWithUnitW(right_box);

	const size_t left_index = appendNode(thread_index);
	const size_t right_index = appendNode(thread_index);
	{
		ResultNode& node = per_thread[thread_index].nodes[node_index];
		node.aabbMin = box.min;
		node.aabbMax = box.max;
		node.left = (int32_t)left_index;
		node.right = (int32_t)right_index;
		node.buildLink = -1;
		node.interior = 1;
		node.depth = (uint8_t)depth;
	}
	// Recurses into itself, never back to buildNode: the lists were not partitioned, so the axis 1
	// and 2 ranges need not hold the same objects as axis 0. For the same reason read_set stays
	// unchanged.
	buildMedianSplit(thread_index, left_index, begin, mid, depth + 1, read_set, left_box);
	buildMedianSplit(thread_index, right_index, mid, end, depth + 1, read_set, right_box);
}
