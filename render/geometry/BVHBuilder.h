#pragma once

#include "core/AABBox.h"
#include "core/AlignedVector.h"
#include "core/RefCounted.h"
#include "core/Vec4f.h"

#include <cstdint>
#include <cstring>

class PrintOutput;
class ShouldCancelCallback;
namespace Veltra { class TaskManager; }


// An object as the builders move it around: its box, with the object's index stored in the
// bit pattern of aabbMin.w (an integer, not a float), so the index follows every move.
struct alignas(16) BuildObject
{
	uint32_t getIndex() const
	{
		uint32_t i;
		std::memcpy(&i, &aabbMin.w, 4);
		return i;
	}
	void setIndex(uint32_t i) { std::memcpy(&aabbMin.w, &i, 4); }

	float centre(int axis) const { return (aabbMin[axis] + aabbMax[axis]) * 0.5f; }

	Vec4f aabbMin;
	Vec4f aabbMax;
};


// Per runner thread bookkeeping of a build: the largest leaf depth the thread made.
struct BuildStats
{
	BuildStats() : maxLeafDepth(0) {}

	void reset() { maxLeafDepth = 0; }
	void leafMade(int depth)
	{
		if(depth > maxLeafDepth)
			maxLeafDepth = depth;
	}

	int maxLeafDepth;
};


// Builds a binary bounding-volume hierarchy over a set of boxes: one flat node array (root
// at 0) plus an object index array that the leaves' ranges refer to.
//
// Shared build rules: a node with at most leafThreshold objects, or at depth 60 or more, is a
// leaf; a split node becomes a leaf anyway when it holds at most maxLeafObjects objects and
// its own intersection cost is no higher than the SAH cost of the split (traversal cost 1).
// Nodes of depth 0 to 5 poll the cancel callback. A right subtree goes to another task only
// when both children hold at least 512 objects.
class BVHBuilder : public RefCounted
{
public:
	struct ResultNode
	{
		Vec4f aabbMin;
		Vec4f aabbMax;
		int32_t left; // interior: left child's node index; leaf: first entry of its index range
		int32_t right; // interior: right child's node index; leaf: one past its range
		int32_t buildLink; // build bookkeeping, meaningless in the finished tree
		uint8_t interior; // 1 interior, 0 leaf
		uint8_t depth; // root 0
	};

	typedef AlignedVector<ResultNode, 64> ResultNodeVector;

	static constexpr int TASK_SPLIT_THRESHOLD = 512;
	static constexpr int MAX_DEPTH = 60;
	static constexpr int MAX_CANCEL_POLL_DEPTH = 5;

	virtual ~BVHBuilder() {}

	// Empties result_nodes and fills it with the tree over the builder's objects; fills the
	// object index array and the largest leaf depth. Blocks until done. print_output and
	// verbose are accepted for callers' uniformity; nothing is printed. Throws
	// Veltra::CancelledException when cancelled and std::bad_alloc when memory runs out; the
	// results are not valid then.
	virtual void build(Veltra::TaskManager& task_manager, ShouldCancelCallback& should_cancel, PrintOutput& print_output, bool verbose,
		ResultNodeVector& result_nodes) = 0;

	// Valid until the next build or the builder's destruction.
	virtual const AlignedVector<uint32_t>& getResultObjectIndices() const = 0;

	// Largest depth of any leaf of the last build (0 for a single leaf).
	virtual int getMaxLeafDepth() const = 0;

	virtual js::AABBox getRootAABB() const = 0;

	// The result of a build over no objects: one leaf with the empty box and range [0, 0).
	static void makeEmptyResult(ResultNodeVector& result_nodes);

	// The SAH cost test: true when a node of count objects should stay a leaf rather than take
	// a split of cost split_cost (Nl * halfArea(left) + Nr * halfArea(right), in half areas).
	// Single precision, in exactly this grouping, so every builder decides alike.
	static bool costTestMakesLeaf(size_t count, int max_leaf_objects, float intersection_cost, float split_cost, float node_half_area)
	{
		return (float)count * intersection_cost <= 1.0f + (2.0f * intersection_cost * split_cost) / (2.0f * node_half_area) &&
			count <= (size_t)max_leaf_objects;
	}
};
