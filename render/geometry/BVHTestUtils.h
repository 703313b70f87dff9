#pragma once

// Helpers shared by the BVH builders' tests.

#include "render/geometry/BVHBuilder.h"
#include "render/geometry/BVHTreeStats.h"
#include "core/PCG32.h"
#include "core/ShouldCancelCallback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace BVHTestUtils
{

typedef BVHBuilder::ResultNode ResultNode;
typedef BVHBuilder::ResultNodeVector ResultNodeVector;

struct Settings
{
	int leaf_threshold;
	int max_leaf_objects;
	float intersection_cost;
};

// Boxes with uniformly random centres in the unit cube and half extents up to max_size.
inline std::vector<js::AABBox> randomBoxes(size_t n, uint64_t seed, float max_size = 0.05f)
{
	PCG32 rng(seed);
	std::vector<js::AABBox> boxes(n + 1); // one spare entry, as the light selector allocates
	boxes.resize(n);
	for(size_t i = 0; i < n; ++i)
	{
		const Vec4f c(rng.unitRandom(), rng.unitRandom(), rng.unitRandom(), 1);
		const Vec4f h(rng.unitRandom() * max_size, rng.unitRandom() * max_size, rng.unitRandom() * max_size, 0);
		boxes[i] = js::AABBox(c - h, c + h);
		boxes[i].min.w = boxes[i].max.w = 1;
	}
	return boxes;
}

inline js::AABBox nodeBox(const ResultNode& n) { return js::AABBox(n.aabbMin, n.aabbMax); }

inline bool boxContains(const js::AABBox& outer, const js::AABBox& inner)
{
	return outer.min.x <= inner.min.x && outer.min.y <= inner.min.y && outer.min.z <= inner.min.z && outer.max.x >= inner.max.x &&
		outer.max.y >= inner.max.y && outer.max.z >= inner.max.z;
}

inline float centre(const js::AABBox& b, int axis) { return (b.min[axis] + b.max[axis]) * 0.5f; }

inline js::AABBox unionOf(const std::vector<js::AABBox>& boxes, const uint32_t* idx, size_t begin, size_t end)
{
	js::AABBox b = js::AABBox::emptyAABBox();
	for(size_t i = begin; i < end; ++i)
		b.enlargeToHoldAABBox(boxes[idx[i]]);
	return b;
}

// Checks an interior node's children: valid indices other than the root's, one level deeper,
// inside the node's box (with check_boxes), and the node above the depth limit. False when an
// index is out of range (the walk cannot go on).
inline bool checkChildren(const ResultNodeVector& nodes, int i, bool check_boxes = true)
{
	const ResultNode& node = nodes[i];
	EXPECT_LT(node.depth, BVHBuilder::MAX_DEPTH);
	for(int c : {node.left, node.right})
	{
		EXPECT_GT(c, 0);
		EXPECT_LT((size_t)c, nodes.size());
		if(c <= 0 || (size_t)c >= nodes.size())
			return false;
		EXPECT_EQ((int)nodes[c].depth, node.depth + 1);
		if(check_boxes)
		{
			EXPECT_TRUE(boxContains(nodeBox(node), nodeBox(nodes[c]))) << "node " << i << " child " << c;
		}
	}
	return true;
}

struct NodeRange
{
	size_t begin, end;
	size_t count() const { return end - begin; }
};

// Checks what every builder's tree must satisfy: the index array is a permutation of the
// objects; every node is reached exactly once from the root, node 0; children are one level
// deeper; leaves' ranges tile the index array; node boxes hold their children and objects;
// interior nodes lie above the depth limit. Leaves over both thresholds are the caller's to
// judge. Returns every node's range in the index array. With check_boxes false (NaN
// coordinates) only the permutation and structure are checked.
inline std::vector<NodeRange> checkStructure(const ResultNodeVector& nodes, const AlignedVector<uint32_t>& indices,
	const std::vector<js::AABBox>& boxes, bool check_boxes = true)
{
	const size_t n = boxes.size();
	EXPECT_EQ(indices.size(), n);
	std::vector<int> seen_object(n, 0);
	for(size_t i = 0; i < indices.size(); ++i)
	{
		EXPECT_LT(indices[i], n);
		if(indices[i] < n)
			seen_object[indices[i]]++;
	}
	for(size_t i = 0; i < n; ++i)
		EXPECT_EQ(seen_object[i], 1) << "object " << i;

	std::vector<NodeRange> ranges(nodes.size(), NodeRange{0, 0});
	std::vector<int> visited(nodes.size(), 0);
	size_t leaf_cover = 0;

	// Post-order walk from the root with an explicit stack.
	struct Item
	{
		int node;
		bool expanded;
	};
	std::vector<Item> stack{{0, false}};
	while(!stack.empty())
	{
		const Item it = stack.back();
		stack.pop_back();
		const ResultNode& node = nodes[it.node];
		if(!it.expanded)
		{
			EXPECT_EQ(visited[it.node]++, 0) << "node " << it.node << " reached twice";
			if(!node.interior)
			{
				EXPECT_LE(node.left, node.right);
				EXPECT_GE(node.left, 0);
				EXPECT_LE((size_t)node.right, n);
				ranges[it.node] = NodeRange{(size_t)node.left, (size_t)node.right};
				leaf_cover += (size_t)(node.right - node.left);
				if(check_boxes)
				{
					for(int i = node.left; i < node.right; ++i)
						EXPECT_TRUE(boxContains(nodeBox(node), boxes[indices[i]]));
				}
				continue;
			}
			if(!checkChildren(nodes, it.node, check_boxes))
				return ranges;
			stack.push_back({it.node, true});
			stack.push_back({node.right, false});
			stack.push_back({node.left, false});
		}
		else
		{
			const NodeRange l = ranges[node.left], r = ranges[node.right];
			EXPECT_EQ(l.end, r.begin);
			ranges[it.node] = NodeRange{l.begin, r.end};
		}
	}
	for(size_t i = 0; i < nodes.size(); ++i)
		EXPECT_EQ(visited[i], 1) << "node " << i << " unreachable or shared";
	EXPECT_EQ(leaf_cover, n);
	EXPECT_EQ(ranges[0].begin, 0u);
	EXPECT_EQ(ranges[0].end, n);
	return ranges;
}

// Node for node, reached from the roots (the order of the node array may follow the timing of
// the subtree tasks).
inline void expectSameTree(const ResultNodeVector& a, int ia, const ResultNodeVector& b, int ib)
{
	const ResultNode& x = a[ia];
	const ResultNode& y = b[ib];
	ASSERT_EQ(x.interior, y.interior);
	ASSERT_EQ(x.depth, y.depth);
	ASSERT_TRUE(x.aabbMin == y.aabbMin && x.aabbMax == y.aabbMax);
	if(!x.interior)
	{
		ASSERT_EQ(x.left, y.left);
		ASSERT_EQ(x.right, y.right);
		return;
	}
	expectSameTree(a, x.left, b, y.left);
	expectSameTree(a, x.right, b, y.right);
}

// Answers true from its first_true-th call on (counted over all threads).
class CancelAtPoll : public ShouldCancelCallback
{
public:
	explicit CancelAtPoll(int first_true_) : first_true(first_true_), polls(0) {}
	bool shouldCancel() override { return ++polls >= first_true; }

	int first_true;
	std::atomic<int> polls;
};

} // namespace BVHTestUtils
