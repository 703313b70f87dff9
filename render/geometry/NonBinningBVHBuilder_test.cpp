/*
 * Builds trees over random and hand-made sets of boxes and holds them against slow reference
 * computations. buildTree runs one build with a fresh builder and task manager, checks the root
 * box and returns copies of the results. checkTree turns these into one object range per node and
 * tests leaf sizes against it; with brute_force it also repeats the split search by plain sorting,
 * which is affordable for small sets only. The cancellation test keeps a single builder instead,
 * since it has to show that a build works after earlier ones have thrown.
 */
#include "render/geometry/NonBinningBVHBuilder.h"

#include "render/geometry/BVHTestUtils.h"

#include "core/CancelledException.h"
#include "core/PCG32.h"
#include "core/PrintOutput.h"
#include "core/ShouldCancelCallback.h"
#include "core/TaskManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

namespace
{

using namespace BVHTestUtils;

// The cheapest split of the objects over all sorted orders of the three axes (never between
// equal centres); +inf when there is none.
float bruteForceBestCost(const std::vector<js::AABBox>& boxes, std::vector<uint32_t> objects)
{
	float best = std::numeric_limits<float>::infinity();
	for(int axis = 0; axis < 3; ++axis)
	{
		// The order among equal centres, left over from the previous axis, does not matter: splits
		// inside such a group are skipped below. Centres must not be NaN here, as the comparison
		// would then be no valid sort order.
		std::stable_sort(objects.begin(), objects.end(), [&](uint32_t a, uint32_t b) { return centre(boxes[a], axis) < centre(boxes[b], axis); });
		for(size_t i = 0; i + 1 < objects.size(); ++i)
		{
			// For centres 1, 2, 2, 5 this leaves the splits after the first and the third object,
			// with left counts 1 and 3.
			if(!(centre(boxes[objects[i]], axis) < centre(boxes[objects[i + 1]], axis)))
				continue;
			const float left = unionOf(boxes, objects.data(), 0, i + 1).halfArea();
			const float right = unionOf(boxes, objects.data(), i + 1, objects.size()).halfArea();
			// Object count times half area, summed over both sides. It is neither divided by the
			// node's area nor scaled by the intersection cost; costTestMakesLeaf receives those
			// two separately.
			best = std::min(best, (float)(i + 1) * left + (float)(objects.size() - i - 1) * right);
		}
	}
	return best;
}

// Checks the tree's invariants; with brute_force, also that every split is the cheapest one
// (or a median split where none exists) and that leaves pass the cost test. Returns the
// ranges of all nodes.
std::vector<NodeRange> checkTree(const ResultNodeVector& nodes, const AlignedVector<uint32_t>& indices, const std::vector<js::AABBox>& boxes,
	const Settings& s, bool brute_force)
{
	const std::vector<NodeRange> ranges = checkStructure(nodes, indices, boxes);
	for(size_t i = 0; i < nodes.size(); ++i)
	{
		const ResultNode& node = nodes[i];
		const size_t count = ranges[i].count();
		// Only the depth limit or a count within leaf_threshold excuses a leaf of more than
		// max_leaf_objects.
		if(!node.interior && node.depth < BVHBuilder::MAX_DEPTH && count > (size_t)s.leaf_threshold)
		{
			EXPECT_LE(count, (size_t)s.max_leaf_objects) << "leaf over both thresholds at depth " << (int)node.depth;
		}
	}

	if(brute_force)
	{
		for(size_t i = 0; i < nodes.size(); ++i)
		{
			const ResultNode& node = nodes[i];
			const size_t count = ranges[i].end - ranges[i].begin;
			if(count <= (size_t)s.leaf_threshold || node.depth >= BVHBuilder::MAX_DEPTH)
				continue;
			const std::vector<uint32_t> objs(indices.data() + ranges[i].begin, indices.data() + ranges[i].end);
			const float best = bruteForceBestCost(boxes, objs);
			const float node_area = nodeBox(node).halfArea();
			if(!node.interior)
			{
				// With a finite best cost, the leaf must be one the cost test chose over that
				// split. With none, the size check above is all that applies.
				if(best < std::numeric_limits<float>::infinity())
				{
					EXPECT_TRUE(BVHBuilder::costTestMakesLeaf(count, s.max_leaf_objects, s.intersection_cost, best, node_area)) << "node " << i;
				}
				continue;
			}
			const size_t nl = ranges[node.left].end - ranges[node.left].begin;
			const size_t nr = count - nl;
			if(best == std::numeric_limits<float>::infinity())
			{
				// An odd count puts the extra object on the right: 25 objects give 12 and 13.
				EXPECT_EQ(nl, count / 2) << "median split expected at node " << i;
				continue;
			}
			const float actual = (float)nl * nodeBox(nodes[node.left]).halfArea() + (float)nr * nodeBox(nodes[node.right]).halfArea();
			// The relative margin allows for rounding in the areas and products. The absolute one
			// matters when best is 0, where a relative margin would be 0 as well.
			EXPECT_LE(actual, best * (1 + 1e-5f) + 1e-12f) << "node " << i;
			EXPECT_FALSE(BVHBuilder::costTestMakesLeaf(count, s.max_leaf_objects, s.intersection_cost, actual, node_area)) << "node " << i;
		}
	}
	return ranges;
}

// The same cost for a tree of median splits along each node's longest axis.
double medianTreeCost(const std::vector<js::AABBox>& boxes, std::vector<uint32_t> objs, int leaf_size, float intersection_cost)
{
	js::AABBox b = unionOf(boxes, objs.data(), 0, objs.size());
	// A leaf costs its area times intersection_cost per object, an interior node just its area.
	// leaf_size must be at least 1: with 0, a single object would be split into none and one
	// without end.
	if((int)objs.size() <= leaf_size)
		return b.halfArea() * intersection_cost * (double)objs.size();
	const Vec4f d = b.max - b.min;
	// Equal extents go to the earlier axis, so a cube is split along x.
	const int axis = d.x >= d.y && d.x >= d.z ? 0 : (d.y >= d.z ? 1 : 2);
	std::sort(objs.begin(), objs.end(), [&](uint32_t a, uint32_t c) { return centre(boxes[a], axis) < centre(boxes[c], axis); });
	const size_t mid = objs.size() / 2;
	return b.halfArea() + medianTreeCost(boxes, std::vector<uint32_t>(objs.begin(), objs.begin() + mid), leaf_size, intersection_cost) +
		medianTreeCost(boxes, std::vector<uint32_t>(objs.begin() + mid, objs.end()), leaf_size, intersection_cost);
}

struct Built
{
	ResultNodeVector nodes;
	AlignedVector<uint32_t> indices;
	int max_leaf_depth;
};

Built buildTree(const std::vector<js::AABBox>& boxes, const Settings& s, size_t num_threads)
{
	Veltra::TaskManager tm(num_threads);
	DontCancelCallback dont_cancel;
	StandardPrintOutput print;
	NonBinningBVHBuilder builder(s.leaf_threshold, s.max_leaf_objects, s.intersection_cost, boxes.data(), boxes.size());
	Built b;
	builder.build(tm, dont_cancel, print, true, b.nodes);
	// The getter returns a reference into the builder, which is destroyed when this function
	// returns, so the indices are copied.
	b.indices = builder.getResultObjectIndices();
	b.max_leaf_depth = builder.getMaxLeafDepth();
	if(!boxes.empty())
	{
		js::AABBox expected = unionOf(boxes, b.indices.data(), 0, boxes.size());
		// Exact equality is reasonable because a union only takes minima and maxima, which do not
		// round, whatever the order of the objects.
		EXPECT_TRUE(builder.getRootAABB() == expected);
	}
	return b;
}

} // namespace


TEST(NonBinningBVHBuilderTest, RandomSetsOfManySizesGiveValidTrees)
{
	// The object counts 31, 32 and 33 below sit right around the leaf limits used here.
	const Settings table[] = {{1, 31, 50.0f}, {4, 31, 4.0f}, {32, 32, 100.0f}};
	for(const Settings& s : table)
		for(size_t n : {size_t(1), size_t(2), size_t(31), size_t(32), size_t(33), size_t(200), size_t(5000)})
		{
			SCOPED_TRACE(testing::Message() << "n " << n << " leafThreshold " << s.leaf_threshold);
			const std::vector<js::AABBox> boxes = randomBoxes(n, 17 * n + s.leaf_threshold);
			const Built b = buildTree(boxes, s, 3);
			// The brute force recomputes both unions for every split of every node, far too slow
			// for 5000 objects.
			checkTree(b.nodes, b.indices, boxes, s, /*brute_force=*/n <= 200);
			EXPECT_EQ(b.max_leaf_depth, BVHTreeStats::maxLeafDepth(b.nodes));
		}
}

TEST(NonBinningBVHBuilderTest, ZeroAndOneObjects)
{
	const Settings s{1, 31, 50.0f};
	const Built empty = buildTree({}, s, 2);
	// Even without objects there is a root. In a leaf, left and right are the begin and end of its
	// range in the index array, here [0, 0); in an interior node they are the child nodes.
	ASSERT_EQ(empty.nodes.size(), 1u);
	EXPECT_EQ(empty.nodes[0].interior, 0);
	EXPECT_EQ(empty.nodes[0].left, 0);
	EXPECT_EQ(empty.nodes[0].right, 0);
	EXPECT_EQ(empty.nodes[0].depth, 0);
	EXPECT_TRUE(nodeBox(empty.nodes[0]) == js::AABBox::emptyAABBox());
	EXPECT_EQ(empty.indices.size(), 0u);
	EXPECT_EQ(empty.max_leaf_depth, 0);

	const std::vector<js::AABBox> one = randomBoxes(1, 5);
	const Built b = buildTree(one, s, 2);
	ASSERT_EQ(b.nodes.size(), 1u);
	EXPECT_EQ(b.nodes[0].left, 0);
	EXPECT_EQ(b.nodes[0].right, 1);
}

TEST(NonBinningBVHBuilderTest, SameTreeOnAnyNumberOfThreads)
{
	const Settings s{1, 31, 50.0f};
	const std::vector<js::AABBox> boxes = randomBoxes(30000, 42, 0.01f);
	const Built one = buildTree(boxes, s, 1);
	checkTree(one.nodes, one.indices, boxes, s, false);
	for(size_t threads : {size_t(2), size_t(8)})
	{
		SCOPED_TRACE(threads);
		const Built other = buildTree(boxes, s, threads);
		ASSERT_EQ(other.nodes.size(), one.nodes.size());
		expectSameTree(one.nodes, 0, other.nodes, 0);
		// Must stop the test on a mismatch: std::equal below reads as many elements from the other
		// array as the first one has.
		ASSERT_EQ(other.indices.size(), one.indices.size());
		EXPECT_TRUE(std::equal(one.indices.begin(), one.indices.end(), other.indices.begin()));
		EXPECT_EQ(other.max_leaf_depth, one.max_leaf_depth);
	}
}

TEST(NonBinningBVHBuilderTest, CheaperThanMedianSplits)
{
	for(uint64_t seed : {1u, 2u, 3u})
	{
		const Settings s{1, 1, 2.0f};
		const std::vector<js::AABBox> boxes = randomBoxes(3000, seed, 0.1f);
		const Built b = buildTree(boxes, s, 2);
		std::vector<uint32_t> all(boxes.size());
		for(size_t i = 0; i < all.size(); ++i)
			all[i] = (uint32_t)i;
		// medianTreeCost sums undivided areas, so dividing by the root's area brings it to the
		// scale of sahCost.
		const double median = medianTreeCost(boxes, all, 1, 2.0f) / unionOf(boxes, all.data(), 0, all.size()).halfArea();
		EXPECT_LT(BVHTreeStats::sahCost(b.nodes, 2.0f), median) << "seed " << seed;
	}
}

// Equal centres leave no split: median splits in input order down to maxLeafObjects.
TEST(NonBinningBVHBuilderTest, EqualCentresGiveMedianSplitsInInputOrder)
{
	PCG32 rng(7);
	std::vector<js::AABBox> boxes(100);
	for(js::AABBox& b : boxes)
	{
		// h runs from 0.125 to 2 in steps of 0.125. A draw of 18 gives 0.375 and an x range of
		// 0.625 to 1.375, centred exactly on 1.
		const float h = 0.125f * (float)(1 + rng.nextUInt() % 16); // exact: the centres are equal
		b = js::AABBox(Vec4f(1 - h, 2 - h, 3 - h, 1), Vec4f(1 + h, 2 + h, 3 + h, 1));
	}
	const Settings s{1, 8, 50.0f};
	const Built b = buildTree(boxes, s, 2);
	checkTree(b.nodes, b.indices, boxes, s, true);
	for(size_t i = 0; i < boxes.size(); ++i)
		EXPECT_EQ(b.indices[i], i);
	// Halving 100 gives 50, then 25, then 12 and 13, then 6 and 7, the first sizes within the
	// limit of 8.
	for(const ResultNode& n : b.nodes)
		if(!n.interior)
		{
			EXPECT_LE(n.right - n.left, 8);
		}

	// Two identical boxes: one leaf.
	const std::vector<js::AABBox> twins(2, boxes[0]);
	const Built t = buildTree(twins, s, 2);
	ASSERT_EQ(t.nodes.size(), 1u);
	EXPECT_EQ(t.nodes[0].right, 2);
}

TEST(NonBinningBVHBuilderTest, TwoDistantSmallObjectsGetTheirOwnLeaves)
{
	const std::vector<js::AABBox> boxes{js::AABBox(Vec4f(0, 0, 0, 1), Vec4f(0.1f, 0.1f, 0.1f, 1)),
		js::AABBox(Vec4f(10, 10, 10, 1), Vec4f(10.1f, 10.1f, 10.1f, 1))};
	const Built b = buildTree(boxes, Settings{1, 31, 50.0f}, 1);
	// The small boxes have half areas of about 0.03 against 306 for the root, so separating them
	// beats testing both in one leaf.
	ASSERT_EQ(b.nodes.size(), 3u);
	EXPECT_EQ(b.nodes[0].interior, 1);
	EXPECT_EQ(b.max_leaf_depth, 1);
}

// Points along x at 2^i: every split is free and ties give the biggest left side, so the tree
// is a chain that the depth limit ends with a leaf of many objects at depth 60.
TEST(NonBinningBVHBuilderTest, DepthLimitMakesALeaf)
{
	std::vector<js::AABBox> boxes;
	for(int i = 0; i < 100; ++i)
	{
		// The largest coordinate, 2^99, is still well inside the float range, so all centres are
		// finite and distinct.
		const Vec4f p(std::ldexp(1.0f, i), 0, 0, 1);
		boxes.push_back(js::AABBox(p, p));
	}
	const Settings s{1, 1, 10.0f};
	const Built b = buildTree(boxes, s, 2);
	checkTree(b.nodes, b.indices, boxes, s, false);
	EXPECT_EQ(b.max_leaf_depth, BVHBuilder::MAX_DEPTH);
	bool found = false;
	// Each level splits one object off on the right, so the chain's node at depth d holds 100 - d
	// objects: 40 at depth 60.
	for(const ResultNode& n : b.nodes)
		if(!n.interior && n.depth == BVHBuilder::MAX_DEPTH && n.right - n.left == 40)
			found = true;
	EXPECT_TRUE(found);
}

// NaN centres must neither lose nor duplicate objects.
TEST(NonBinningBVHBuilderTest, NaNCentresKeepEveryObjectOnce)
{
	std::vector<js::AABBox> boxes = randomBoxes(3000, 11);
	const float nan = std::numeric_limits<float>::quiet_NaN();
	// The NaNs move through the axes and alternate in sign: box 7 gets a positive one in y, box 14
	// a negative one in z.
	for(size_t i = 0; i < boxes.size(); i += 7)
		boxes[i].min[(int)(i % 3)] = (i % 2) ? nan : -nan;
	for(const Settings& s : {Settings{1, 31, 50.0f}, Settings{32, 32, 100.0f}})
	{
		const Built b = buildTree(boxes, s, 3);
		ASSERT_EQ(b.indices.size(), boxes.size());
		// A lost object would leave a count of 0 and a duplicated one a count of 2.
		std::vector<int> seen(boxes.size(), 0);
		for(uint32_t i : b.indices)
			seen[i]++;
		for(size_t i = 0; i < seen.size(); ++i)
			EXPECT_EQ(seen[i], 1) << "object " << i;
	}
}

TEST(NonBinningBVHBuilderTest, CancelAtAnyPollThrowsAndBuildsAgainAfterwards)
{
	const std::vector<js::AABBox> boxes = randomBoxes(4000, 3);
	const Settings s{1, 31, 50.0f};
	Veltra::TaskManager tm(3);
	StandardPrintOutput print;
	NonBinningBVHBuilder builder(s.leaf_threshold, s.max_leaf_objects, s.intersection_cost, boxes.data(), boxes.size());
	ResultNodeVector nodes;

	// This limit is not reached, so the build completes and the callback merely counts its polls.
	// The loop below relies on that count being the same in every build; a build with fewer polls
	// would not throw for the last k.
	CancelAtPoll counter(std::numeric_limits<int>::max());
	builder.build(tm, counter, print, false, nodes);
	const int num_polls = counter.polls;
	ASSERT_GT(num_polls, 6);

	for(int k = 1; k <= num_polls; ++k)
	{
		CancelAtPoll cancel(k);
		EXPECT_THROW(builder.build(tm, cancel, print, false, nodes), Veltra::CancelledException) << "poll " << k;
	}

	DontCancelCallback dont_cancel;
	builder.build(tm, dont_cancel, print, false, nodes);
	checkTree(nodes, builder.getResultObjectIndices(), boxes, s, false);

	// Zero objects never poll: the empty leaf even when cancelled from the start.
	NonBinningBVHBuilder empty_builder(1, 31, 50.0f, nullptr, 0);
	CancelAtPoll always(1);
	empty_builder.build(tm, always, print, false, nodes);
	EXPECT_EQ(nodes.size(), 1u);
}

// The parallel search and partition of nodes of 2^20 objects and more.
TEST(NonBinningBVHBuilderTest, MillionObjects)
{
	// Exactly the threshold, so the root is just large enough for the parallel path and every node
	// below it is too small.
	const std::vector<js::AABBox> boxes = randomBoxes(NonBinningBVHBuilder::PARALLEL_NODE_THRESHOLD, 77, 0.002f);
	const Settings s{4, 31, 4.0f};
	const Built b = buildTree(boxes, s, 3);
	checkTree(b.nodes, b.indices, boxes, s, false);
	EXPECT_EQ(b.max_leaf_depth, BVHTreeStats::maxLeafDepth(b.nodes));
}
