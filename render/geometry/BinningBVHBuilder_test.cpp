#include "render/geometry/BinningBVHBuilder.h"

#include "render/geometry/BVHTestUtils.h"
#include "core/CancelledException.h"
#include "core/PCG32.h"
#include "core/PrintOutput.h"
#include "core/ShouldCancelCallback.h"
#include "core/TaskManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

namespace
{

using namespace BVHTestUtils;

enum class Shape
{
	Uniform,
	Clustered, // tight clusters far apart
	Flat, // zero thickness along z
	EqualCentres // one centre, boxes of different sizes
};

const char* shapeName(Shape s)
{
	switch(s)
	{
	case Shape::Uniform: return "uniform";
	case Shape::Clustered: return "clustered";
	case Shape::Flat: return "flat";
	case Shape::EqualCentres: return "equal centres";
	}
	return "";
}

std::vector<js::AABBox> makeBoxes(Shape shape, size_t n, uint64_t seed)
{
	if(shape == Shape::Uniform)
		return randomBoxes(n, seed, 0.02f);

	PCG32 rng(seed);
	std::vector<js::AABBox> boxes(n);
	Vec4f clusters[8];
	for(Vec4f& c : clusters)
		c = Vec4f(rng.unitRandom() * 100, rng.unitRandom() * 100, rng.unitRandom() * 100, 0);
	for(size_t i = 0; i < n; ++i)
	{
		Vec4f c, h;
		if(shape == Shape::Clustered)
		{
			c = clusters[rng.nextUInt() % 8] + Vec4f(rng.unitRandom(), rng.unitRandom(), rng.unitRandom(), 0) * 0.5f;
			h = Vec4f(rng.unitRandom(), rng.unitRandom(), rng.unitRandom(), 0) * 0.01f;
		}
		else if(shape == Shape::Flat)
		{
			c = Vec4f(rng.unitRandom(), rng.unitRandom(), 0.5f, 0);
			h = Vec4f(rng.unitRandom() * 0.01f, rng.unitRandom() * 0.01f, 0, 0);
		}
		else
		{
			c = Vec4f(1, 2, 3, 0);
			h = Vec4f(0.125f * (float)(1 + rng.nextUInt() % 16)); // exact: the centres stay equal
		}
		boxes[i] = js::AABBox(withW(c - h, 1), withW(c + h, 1));
	}
	return boxes;
}

void fill(BinningBVHBuilder& builder, const std::vector<js::AABBox>& boxes)
{
	builder.rootAABB = js::AABBox::emptyAABBox();
	builder.centroidAABB = js::AABBox::emptyAABBox();
	for(size_t i = 0; i < boxes.size(); ++i)
		builder.setObject(i, boxes[i]);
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
	BinningBVHBuilder builder(s.leaf_threshold, s.max_leaf_objects, s.intersection_cost, boxes.size());
	fill(builder, boxes);
	Built b;
	builder.build(tm, dont_cancel, print, false, b.nodes);
	b.indices = builder.getResultObjectIndices();
	b.max_leaf_depth = builder.getMaxLeafDepth();
	return b;
}

// The float-to-integer conversion of the binning: truncation, NaN and out-of-range values
// giving the smallest integer; then clamped to the bins.
int binOf(float x, int num_bins)
{
	const int b = (x >= -2147483648.0f && x < 2147483648.0f) ? (int)x : INT_MIN;
	return std::min(std::max(b, 0), num_bins - 1);
}

struct BinnedSplit
{
	int axis; // -1: none
	float position;
	float cost;
};

// The cheapest boundary between the bins of the objects, every side's box and count made
// afresh from the objects; boundaries in order, axes in order within each, strict comparison.
BinnedSplit bruteForceBinnedSplit(const std::vector<js::AABBox>& boxes, const std::vector<uint32_t>& objs)
{
	const size_t count = objs.size();
	const int num_bins = std::min(32, (int)((float)count * 0.05f + 4.0f));
	js::AABBox cbox = js::AABBox::emptyAABBox();
	for(uint32_t o : objs)
		cbox.enlargeToHoldPoint(boxes[o].centroid());

	std::vector<int> bin[3];
	for(int axis = 0; axis < 3; ++axis)
	{
		const float factor = (float)num_bins / (cbox.max[axis] - cbox.min[axis]);
		for(uint32_t o : objs)
			bin[axis].push_back(binOf((centre(boxes[o], axis) - cbox.min[axis]) * factor, num_bins));
	}

	BinnedSplit best{-1, 0.0f, std::numeric_limits<float>::infinity()};
	for(int k = 0; k + 1 < num_bins; ++k)
		for(int axis = 0; axis < 3; ++axis)
		{
			js::AABBox l = js::AABBox::emptyAABBox(), r = js::AABBox::emptyAABBox();
			size_t nl = 0, nr = 0;
			for(size_t i = 0; i < count; ++i)
			{
				if(bin[axis][i] <= k)
				{
					l.enlargeToHoldAABBox(boxes[objs[i]]);
					nl++;
				}
				else
				{
					r.enlargeToHoldAABBox(boxes[objs[i]]);
					nr++;
				}
			}
			const float cost = (float)nl * l.halfArea() + (float)nr * r.halfArea();
			if(cost < best.cost)
				best = BinnedSplit{axis, cbox.min[axis] + (float)(k + 1) * ((cbox.max[axis] - cbox.min[axis]) / (float)num_bins), cost};
		}
	return best;
}

bool sameXYZ(const js::AABBox& a, const js::AABBox& b)
{
	for(int k = 0; k < 3; ++k)
		if(a.min[k] != b.min[k] || a.max[k] != b.max[k])
			return false;
	return true;
}

// Checks the structure, the thresholds and, for nodes of at most brute_force_limit objects,
// that each node's box is exactly its objects' and that it made the decision the binned
// search dictates: leaf by the thresholds or the cost test, or the split at the cheapest
// boundary, or the middle split where no boundary works.
void checkTree(const Built& b, const std::vector<js::AABBox>& boxes, const Settings& s, size_t brute_force_limit)
{
	const std::vector<NodeRange> ranges = checkStructure(b.nodes, b.indices, boxes);
	EXPECT_EQ(b.max_leaf_depth, BVHTreeStats::maxLeafDepth(b.nodes));
	EXPECT_LE(b.max_leaf_depth, BVHBuilder::MAX_DEPTH);
	if(::testing::Test::HasFailure())
		return;

	for(size_t i = 0; i < b.nodes.size(); ++i)
	{
		const ResultNode& node = b.nodes[i];
		const size_t count = ranges[i].count();
		if(!node.interior && node.depth < BVHBuilder::MAX_DEPTH && count > (size_t)s.leaf_threshold)
		{
			EXPECT_LE(count, (size_t)s.max_leaf_objects) << "leaf over both thresholds at depth " << (int)node.depth;
		}
		if(count > brute_force_limit)
			continue;

		const std::vector<uint32_t> objs(b.indices.data() + ranges[i].begin, b.indices.data() + ranges[i].end);
		if(count > 0)
		{
			EXPECT_TRUE(sameXYZ(nodeBox(node), unionOf(boxes, b.indices.data(), ranges[i].begin, ranges[i].end))) << "node " << i;
		}
		if(count <= (size_t)s.leaf_threshold || node.depth >= BVHBuilder::MAX_DEPTH)
		{
			EXPECT_FALSE(node.interior) << "node " << i;
			continue;
		}
		const BinnedSplit best = bruteForceBinnedSplit(boxes, objs);
		if(best.axis >= 0 && BVHBuilder::costTestMakesLeaf(count, s.max_leaf_objects, s.intersection_cost, best.cost, nodeBox(node).halfArea()))
		{
			EXPECT_FALSE(node.interior) << "node " << i << " should be a leaf by the cost test";
			continue;
		}
		ASSERT_TRUE(node.interior) << "node " << i;
		const size_t nl = ranges[node.left].count();
		std::vector<uint32_t> expected_left;
		if(best.axis >= 0)
			for(uint32_t o : objs)
				if(best.position >= centre(boxes[o], best.axis))
					expected_left.push_back(o);
		if(expected_left.empty() || expected_left.size() == count)
		{
			EXPECT_EQ(nl, count / 2) << "middle split expected at node " << i;
			continue;
		}
		std::vector<uint32_t> left(b.indices.data() + ranges[node.left].begin, b.indices.data() + ranges[node.left].end);
		std::sort(left.begin(), left.end());
		std::sort(expected_left.begin(), expected_left.end());
		EXPECT_EQ(left, expected_left) << "node " << i << " not split at the cheapest boundary";
	}
}

} // namespace


// Node decisions checked by brute force over every node of small sets.
TEST(BinningBVHBuilderTest, RandomSetsOfEveryShapeGiveValidTrees)
{
	const Settings table[] = {{4, 31, 4.0f}, {1, 31, 50.0f}, {32, 32, 100.0f}};
	for(const Settings& s : table)
		for(Shape shape : {Shape::Uniform, Shape::Clustered, Shape::Flat, Shape::EqualCentres})
			for(size_t n : {size_t(1), size_t(2), size_t(4), size_t(5), size_t(31), size_t(32), size_t(33), size_t(200), size_t(3000)})
			{
				SCOPED_TRACE(testing::Message() << shapeName(shape) << " n " << n << " leafThreshold " << s.leaf_threshold);
				const std::vector<js::AABBox> boxes = makeBoxes(shape, n, 31 * n + s.leaf_threshold);
				const Built b = buildTree(boxes, s, 3);
				checkTree(b, boxes, s, n);
			}
}

TEST(BinningBVHBuilderTest, ZeroAndOneObjects)
{
	const Settings s{4, 31, 4.0f};
	const Built empty = buildTree({}, s, 2);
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
	EXPECT_EQ(b.indices[0], 0u);
}

// 65535 objects bin on one thread, 65536 on the builder's own task manager; the root's
// decision is checked by brute force, and every node of up to 600 objects.
TEST(BinningBVHBuilderTest, ParallelBinningThreshold)
{
	const Settings s{4, 31, 4.0f};
	for(size_t n : {BinningBVHBuilder::PARALLEL_BINNING_THRESHOLD - 1, BinningBVHBuilder::PARALLEL_BINNING_THRESHOLD})
		for(Shape shape : {Shape::Uniform, Shape::Clustered})
		{
			SCOPED_TRACE(testing::Message() << shapeName(shape) << " n " << n);
			const std::vector<js::AABBox> boxes = makeBoxes(shape, n, n);
			const Built b = buildTree(boxes, s, 3);
			checkTree(b, boxes, s, 600);

			const std::vector<uint32_t> all(b.indices.begin(), b.indices.end());
			const BinnedSplit best = bruteForceBinnedSplit(boxes, all);
			ASSERT_GE(best.axis, 0);
			ASSERT_TRUE(b.nodes[0].interior);
			size_t expected_left = 0;
			for(const js::AABBox& box : boxes)
				expected_left += best.position >= centre(box, best.axis) ? 1 : 0;
			const std::vector<NodeRange> ranges = checkStructure(b.nodes, b.indices, boxes);
			EXPECT_EQ(ranges[b.nodes[0].left].count(), expected_left);
		}
}

TEST(BinningBVHBuilderTest, MillionObjects)
{
	const Settings s{4, 31, 4.0f};
	const std::vector<js::AABBox> boxes = randomBoxes(1 << 20, 77, 0.002f);
	const Built b = buildTree(boxes, s, 3);
	checkTree(b, boxes, s, 40);
}

// Without a usable boundary the nodes split in the middle of the input order, down to leaves
// of leafThreshold objects.
TEST(BinningBVHBuilderTest, EqualCentresGiveBalancedMiddleSplits)
{
	const Settings s{4, 31, 4.0f};
	const std::vector<js::AABBox> boxes = makeBoxes(Shape::EqualCentres, 1000, 3);
	const Built b = buildTree(boxes, s, 2);
	checkTree(b, boxes, s, 1000);
	const std::vector<NodeRange> ranges = checkStructure(b.nodes, b.indices, boxes);
	for(size_t i = 0; i < boxes.size(); ++i)
		EXPECT_EQ(b.indices[i], i);
	for(size_t i = 0; i < b.nodes.size(); ++i)
	{
		const ResultNode& n = b.nodes[i];
		if(n.interior)
		{
			EXPECT_EQ(ranges[n.left].count(), ranges[i].count() / 2);
		}
		else
		{
			EXPECT_LE(ranges[i].count(), 4u);
			EXPECT_GE(ranges[i].count(), 3u); // 1000 halves evenly down to 3 or 4
		}
	}
	EXPECT_EQ(b.max_leaf_depth, 8);
}

// Points along x at 16^i, i = -37 .. 31 (denormals to near the float maximum): 69 points make
// at most 7 bins, so only the largest point lies above bin 0, each split peels it off, and the
// chain ends at the depth limit with a leaf of the 9 points left.
TEST(BinningBVHBuilderTest, DepthLimitMakesALeaf)
{
	std::vector<js::AABBox> boxes;
	for(int i = -37; i <= 31; ++i)
	{
		const Vec4f p(std::ldexp(1.0f, 4 * i), 0, 0, 1);
		boxes.push_back(js::AABBox(p, p));
	}
	const Settings s{1, 1, 10.0f};
	const Built b = buildTree(boxes, s, 2);
	checkTree(b, boxes, s, boxes.size());
	EXPECT_EQ(b.max_leaf_depth, BVHBuilder::MAX_DEPTH);
	bool found = false;
	for(const ResultNode& n : b.nodes)
		if(!n.interior && n.depth == BVHBuilder::MAX_DEPTH && n.right - n.left == 9)
			found = true;
	EXPECT_TRUE(found);
}

// With NaN coordinates only the index rule holds: every object in exactly one leaf.
TEST(BinningBVHBuilderTest, NaNBoxesKeepEveryObjectOnce)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	for(size_t n : {size_t(300), size_t(70000)})
	{
		std::vector<js::AABBox> boxes = randomBoxes(n, 11);
		for(size_t i = 0; i < boxes.size(); i += 7)
			boxes[i].min[(int)(i % 3)] = (i % 2) ? nan : -nan;
		for(size_t i = 3; i < boxes.size(); i += 101)
			boxes[i] = js::AABBox(Vec4f(nan, nan, nan, 1), Vec4f(nan, nan, nan, 1));
		for(const Settings& s : {Settings{4, 31, 4.0f}, Settings{1, 31, 50.0f}})
		{
			SCOPED_TRACE(testing::Message() << "n " << n << " leafThreshold " << s.leaf_threshold);
			const Built b = buildTree(boxes, s, 3);
			checkStructure(b.nodes, b.indices, boxes, /*check_boxes=*/false);
		}
	}
}

// Splits and leaves do not depend on the number of runner threads (the node numbering may).
TEST(BinningBVHBuilderTest, SameTreeOnAnyNumberOfThreads)
{
	const Settings s{4, 31, 4.0f};
	const std::vector<js::AABBox> boxes = makeBoxes(Shape::Clustered, 100000, 42);
	const Built one = buildTree(boxes, s, 1);
	checkStructure(one.nodes, one.indices, boxes);
	for(size_t threads : {size_t(2), size_t(8)})
	{
		SCOPED_TRACE(threads);
		const Built other = buildTree(boxes, s, threads);
		ASSERT_EQ(other.nodes.size(), one.nodes.size());
		expectSameTree(one.nodes, 0, other.nodes, 0);
		EXPECT_TRUE(std::equal(one.indices.begin(), one.indices.end(), other.indices.begin()));
		EXPECT_EQ(other.max_leaf_depth, one.max_leaf_depth);
	}
}

// A cancel at any poll throws; afterwards the same builder, refilled, builds valid trees again.
TEST(BinningBVHBuilderTest, CancelAtAnyPollThrowsAndBuildsAgainAfterwards)
{
	const Settings s{4, 31, 4.0f};
	const std::vector<js::AABBox> boxes = makeBoxes(Shape::Uniform, 5000, 3);
	Veltra::TaskManager tm(3);
	StandardPrintOutput print;
	BinningBVHBuilder builder(s.leaf_threshold, s.max_leaf_objects, s.intersection_cost, boxes.size());
	ResultNodeVector nodes;

	fill(builder, boxes);
	CancelAtPoll counter(std::numeric_limits<int>::max());
	builder.build(tm, counter, print, false, nodes);
	const int num_polls = counter.polls;
	ASSERT_GT(num_polls, 6);

	for(int k = 1; k <= num_polls; ++k)
	{
		fill(builder, boxes);
		CancelAtPoll cancel(k);
		EXPECT_THROW(builder.build(tm, cancel, print, false, nodes), Veltra::CancelledException) << "poll " << k;
	}

	DontCancelCallback dont_cancel;
	for(const std::vector<js::AABBox>& set : {boxes, makeBoxes(Shape::Clustered, 5000, 4)})
	{
		fill(builder, set);
		Built b;
		builder.build(tm, dont_cancel, print, false, b.nodes);
		b.indices = builder.getResultObjectIndices();
		b.max_leaf_depth = builder.getMaxLeafDepth();
		checkTree(b, set, s, 100);
		EXPECT_TRUE(builder.getRootAABB() == unionOf(set, b.indices.data(), 0, set.size()));
	}

	// Zero objects never poll: the empty leaf even when cancelled from the start.
	BinningBVHBuilder empty_builder(4, 31, 4.0f, 0);
	CancelAtPoll always(1);
	empty_builder.build(tm, always, print, false, nodes);
	EXPECT_EQ(nodes.size(), 1u);
}
