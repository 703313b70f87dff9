#pragma once

#include "render/geometry/BVHBlockList.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace Veltra { class TaskManager; }


// The high-quality BVH builder over triangles: besides binned object splits it tries planes
// that cut triangles (spatial splits), so one triangle may be referred to by several leaves
// with tighter boxes. Spatial splits are tried only where the best object split's children
// overlap by more than 1e-5 of the root's surface area; references that gain nothing from
// being cut are kept whole on one side (reference unsplitting).
//
// References live in an array of 4 x numTriangles slots. Every node owns a range of it (its
// space), at least as long as its reference count; a split divides the space between the
// children in proportion to their counts, and a spatial split is taken only where both
// children fit, so the array is never reallocated.
//
// The object index array holds one triangle index per leaf reference; a triangle may occur in
// several leaves. Settings are fixed: leaf threshold 2 (the GPU walk tests a node's two boxes
// for about the cost of one triangle), at most 31 references in a leaf that the cost test makes,
// intersection cost 1.
//
// A build switches the calling thread and every runner thread that builds a subtree to
// flush denormal results to zero and treat denormal inputs as zero; the mode is kept after the
// build.
class SBVHBuilder : public BVHBuilder
{
public:
	static constexpr int LEAF_THRESHOLD = 2;
	static constexpr int MAX_LEAF_OBJECTS = 31;
	static constexpr float INTERSECTION_COST = 1.0f;
	static constexpr int NUM_SPATIAL_BINS = 16;
	static constexpr float OVERLAP_THRESHOLD = 1.0e-5f; // of the root's surface area
	static constexpr size_t NODE_BLOCK_SIZE = 600;
	static constexpr size_t INDEX_BLOCK_SIZE = 600;

	typedef AlignedVector<BuildObject, 64> ReferenceArray;

	// triangles: num_triangles x 3 vertices (x, y, z, w = 1), read during build, never written;
	// the caller keeps it alive.
	SBVHBuilder(const Vec4f* triangles, size_t num_triangles);
	~SBVHBuilder();

	// task_manager needs at least one runner thread; the calling thread must not be one.
	void build(Veltra::TaskManager& task_manager, ShouldCancelCallback& should_cancel, PrintOutput& print_output, bool verbose,
		ResultNodeVector& result_nodes) override;

	const AlignedVector<uint32_t>& getResultObjectIndices() const override { return result_indices; }
	int getMaxLeafDepth() const override { return max_leaf_depth; }
	js::AABBox getRootAABB() const override { return rootAABB; }

	// The space a split gives its left child: in proportion to the children's counts, at least
	// the left count, and leaving the right child at least its count (left + right <= space).
	static size_t leftSpace(size_t left_count, size_t right_count, size_t space)
	{
		const size_t w = (size_t)((float)left_count * (float)space / (float)(left_count + right_count) + 0.5f);
		return w < left_count ? left_count : std::min(w, space - right_count);
	}

	// Cuts a reference to triangle (three vertices) with box ref_box by the plane at position
	// along axis: left and right are ref_box limited to the boxes of the triangle's parts at or
	// below and at or above the plane.
	static void splitReference(const Vec4f* triangle, const js::AABBox& ref_box, int axis, float position, js::AABBox& left, js::AABBox& right);

	typedef BVHBlockList<ResultNode, NODE_BLOCK_SIZE> NodeBlockList;
	typedef NodeBlockList::Block NodeBlock;
	typedef NodeBlockList::Ref NodeRef; // a node's place while building
	// Leaf entries (triangle indices). A leaf of more than INDEX_BLOCK_SIZE references (only at
	// the depth limit) gets a block of its own size, so its entries stay contiguous.
	typedef BVHBlockList<uint32_t, INDEX_BLOCK_SIZE> IndexBlockList;
	typedef IndexBlockList::Block IndexBlock;

	struct alignas(64) PerThreadRecord
	{
		NodeBlock* node_block;
		IndexBlock* index_block;
		BuildStats stats;
	};

	// What a node is built from: its references [begin, end) of the working array, the space it
	// owns from begin on, its box and the box of its references' centres.
	struct NodeInput
	{
		size_t begin, end, space;
		int depth;
		js::AABBox box, centre_box;
	};

	struct Split;
	struct SpatialBins;

	// The decision flags of reference unsplitting, in the w of aabbMax of a straddling reference.
	enum UnsplitFlag : uint32_t { KEEP_BOTH = 0, LEFT_ONLY = 1, RIGHT_ONLY = 2 };

private:
	friend class SBVHBuildSubtreeTask;

	void reset();
	void freeBlocks();
	NodeRef takeSlot(size_t thread_index);
	void runSubtreeTask(size_t thread_index, NodeBlock* node_block, IndexBlock* index_block, const NodeInput& in);
	void buildNode(size_t thread_index, NodeRef ref, const NodeInput& in);
	void makeLeaf(size_t thread_index, NodeRef ref, const NodeInput& in);
	Split findSplit(const NodeInput& in);
	void findSpatialSplit(const NodeInput& in, Split& split);
	enum PartitionOutcome { DONE, EMPTY_SIDE, NO_ROOM };
	PartitionOutcome partition(const NodeInput& in, const Split& split, NodeInput& left, NodeInput& right);
	void medianSplit(const NodeInput& in, NodeInput& left, NodeInput& right);

	const Vec4f* triangles;
	size_t num_triangles;

	ReferenceArray refs; // A: the working array
	ReferenceArray scratch; // B: partition scratch
	js::AABBox rootAABB; // box of all triangles
	js::AABBox centroidAABB; // box of the triangle boxes' centres
	float inv_root_area; // 1 / surface area of rootAABB

	NodeBlockList node_blocks;
	IndexBlockList index_blocks;
	std::vector<PerThreadRecord> per_thread;
	std::atomic<bool> out_of_memory; // a task ran out of memory

	Veltra::TaskManager* build_task_manager; // during build
	ShouldCancelCallback* should_cancel; // during build

	AlignedVector<uint32_t> result_indices;
	int max_leaf_depth;
};
