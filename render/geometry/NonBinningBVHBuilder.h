#pragma once

#include "render/geometry/BVHBuilder.h"

#include <atomic>
#include <memory>
#include <vector>

namespace Veltra { class TaskManager; }


// BVH builder whose every split is the cheapest under the surface area heuristic among all
// splits of the objects sorted by centre along x, y or z (no binning). The objects are sorted
// once per axis; stable partitions keep the three lists sorted, alternating between two sets
// of lists level by level. Nodes of 2^20 objects or more search and partition on three
// threads of a task manager of the builder's own.
//
// A node without a usable split (all centres equal, NaN centres) is split at the median of
// its x order down to leaves of at most maxLeafObjects objects; that fallback ignores the
// depth limit.
class NonBinningBVHBuilder : public BVHBuilder
{
public:
	static constexpr size_t PARALLEL_NODE_THRESHOLD = 1 << 20;

	// object_boxes: read during build, never written; the caller keeps it alive until build
	// returns (and may change it between builds).
	NonBinningBVHBuilder(int leaf_threshold, int max_leaf_objects, float intersection_cost, const js::AABBox* object_boxes,
		size_t num_objects);
	~NonBinningBVHBuilder();

	// task_manager needs at least one runner thread; the calling thread must not be one.
	void build(Veltra::TaskManager& task_manager, ShouldCancelCallback& should_cancel, PrintOutput& print_output, bool verbose,
		ResultNodeVector& result_nodes) override;

	const AlignedVector<uint32_t>& getResultObjectIndices() const override { return result_indices; }
	int getMaxLeafDepth() const override { return max_leaf_depth; }
	js::AABBox getRootAABB() const override { return root_aabb; }

	typedef AlignedVector<BuildObject, 64> ObjectArray;

	// One per subtree task: where its nodes lie in which runner's node array.
	struct SubtreeRecord
	{
		int thread_index;
		int first_node;
		int num_nodes;
		int record_index;
	};

	struct alignas(64) PerThreadRecord
	{
		ResultNodeVector nodes;
		BuildStats stats;
	};

	// The best split found so far by the sweeps of one node.
	struct SplitResult
	{
		SplitResult();

		float cost;
		int axis; // -1: none found
		int left_count;
		float position; // centre of the last left object along axis
		js::AABBox right_box;
	};

private:
	friend class NonBinningConstructAxisObjectsTask;
	friend class NonBinningBuildSubtreeTask;
	friend class NonBinningBestSplitSearchTask;
	friend class NonBinningPartitionTask;

	void reset();
	void checkCancel();
	void runSubtreeTask(size_t thread_index, SubtreeRecord& record, const js::AABBox& box, int depth, size_t begin, size_t end, int read_set);
	// Builds node node_index of the thread's array over [begin, end), reading set read_set.
	void buildNode(size_t thread_index, size_t node_index, size_t begin, size_t end, int depth, int read_set, const js::AABBox& box);
	void buildMedianSplit(size_t thread_index, size_t node_index, size_t begin, size_t end, int depth, int read_set, const js::AABBox& box);
	void makeLeaf(size_t thread_index, size_t node_index, size_t begin, size_t end, int depth, int read_set, const js::AABBox& box);
	size_t appendNode(size_t thread_index);
	void sweep(int axis, size_t begin, size_t end, int read_set, float* scratch, SplitResult& best) const;
	void partition(int array, int read_set, int axis, float position, size_t left_count, size_t begin, size_t end);

	int leaf_threshold;
	int max_leaf_objects;
	float intersection_cost;
	const js::AABBox* object_boxes;
	size_t num_objects;

	ObjectArray axis_objects[2][3]; // [set A = 0 / B = 1][axis]
	AlignedVector<float> area_scratch; // one per object, shared: nodes use their own range
	AlignedVector<float> local_scratch[3]; // one per runner of the local task manager
	std::vector<PerThreadRecord> per_thread;
	std::vector<SubtreeRecord> records;
	std::atomic<int> next_record;
	std::atomic<bool> out_of_memory; // a task ran out of memory
	std::unique_ptr<Veltra::TaskManager> local_task_manager;

	Veltra::TaskManager* build_task_manager; // during build
	ShouldCancelCallback* should_cancel; // during build

	AlignedVector<uint32_t> result_indices;
	int max_leaf_depth;
	js::AABBox root_aabb;
};
