/*
 * Checks the leaf word packing and the flattening of small hand-built trees against words worked
 * out by hand. The trees go through appendGPUBVHNodes with varying item offsets and existing
 * nodes, so that both kinds of offset show in the results. Limits are tested on both sides: the
 * last value that fits and the first that throws.
 */
#include "opencl/GPUSceneRecords.h"

#include "core/Exception.h"

#include <gtest/gtest.h>

namespace
{

// Each axis is shifted by one from the previous, so swapped axes would show up in the bounds.
BVHBuilder::ResultNode node(float lo, float hi, int32_t left, int32_t right, bool interior)
{
	BVHBuilder::ResultNode n{};
	n.aabbMin = Vec4f(lo, lo + 1, lo + 2, 1.0f);
	n.aabbMax = Vec4f(hi, hi + 1, hi + 2, 1.0f);
	n.left = left;
	n.right = right;
	n.interior = interior ? 1 : 0;
	return n;
}

} // namespace

TEST(GPUSceneRecords, LeafWords)
{
	EXPECT_EQ(makeGPULeafWord(0, 0, "a"), 0x80000000u);
	EXPECT_EQ(makeGPULeafWord(0, 1, "a"), 0x80000001u);
	// The largest first item and count together set every bit of the word.
	const uint32_t w = makeGPULeafWord((1u << 26) - 1, 31, "a");
	EXPECT_EQ(w, 0xFFFFFFFFu);
	EXPECT_TRUE(isGPULeafWord(w));
	EXPECT_EQ(gpuLeafFirst(w), (1u << 26) - 1);
	EXPECT_EQ(gpuLeafCount(w), 31u);
	EXPECT_EQ(makeGPULeafWord(7, 5, "a"), 0x80000000u + 7 * 32 + 5);
}

TEST(GPUSceneRecords, UnrepresentableLeafFailsWithTheObjectName)
{
	// One past the count limit, one past the last valid first item, and an empty leaf whose start
	// is still out of range.
	const std::pair<uint64_t, uint64_t> cases[] = {{0, 32}, {(uint64_t)1 << 26, 1}, {((uint64_t)1 << 26) + 3, 0}};
	for(const auto& [first, count] : cases)
	{
		try
		{
			makeGPULeafWord(first, count, "teapot");
			ADD_FAILURE() << first << " " << count;
		}
		catch(const Veltra::Exception& e)
		{
			EXPECT_EQ(e.what(), "Mesh too large for GPU rendering: teapot");
		}
	}

	// Leaves whose first item lies past the limit once offset into the shared triangle array.
	BVHBuilder::ResultNodeVector tree;
	tree.push_back(node(0, 1, 1, 3, false));
	AlignedVector<GPUBVHNode, 64> nodes;
	// The leaf starts at item 1, so this offset reaches exactly 2^26 and throws; one less gives
	// 2^26 - 1, the last that fits.
	EXPECT_THROW(appendGPUBVHNodes(tree, ((uint64_t)1 << 26) - 1, nodes, "m"), Veltra::Exception);
	EXPECT_EQ(appendGPUBVHNodes(tree, ((uint64_t)1 << 26) - 2, nodes, "m"), 0x80000000u | (((1u << 26) - 1) << 5) | 2u);
	EXPECT_EQ(nodes.size(), 0u);
	tree.resize(0);
	tree.push_back(node(0, 10, 1, 2, true));
	// 31 items still fit, so the exception comes from the right child.
	tree.push_back(node(0, 4, 0, 31, false));
	tree.push_back(node(5, 10, 31, 63, false)); // 32 items
	EXPECT_THROW(appendGPUBVHNodes(tree, 0, nodes, "m"), Veltra::Exception);
}

TEST(GPUSceneRecords, NodesAreNumberedAfterExistingOnesSkippingLeaves)
{
	// 0: interior (1, 2); 1: leaf [0, 3); 2: interior (3, 4); 3: leaf [3, 5); 4: leaf [5, 6)
	BVHBuilder::ResultNodeVector tree;
	tree.push_back(node(0, 10, 1, 2, true));
	tree.push_back(node(0, 4, 0, 3, false));
	tree.push_back(node(5, 10, 3, 4, true));
	tree.push_back(node(5, 6, 3, 5, false));
	tree.push_back(node(7, 10, 5, 6, false));

	AlignedVector<GPUBVHNode, 64> nodes;
	nodes.resize(3); // nodes of an earlier tree
	// With three nodes present, tree entries 0 and 2 become nodes 3 and 4; the item offset of 100
	// affects leaf words only.
	const uint32_t root = appendGPUBVHNodes(tree, 100, nodes, "m");
	EXPECT_EQ(root, 3u);
	ASSERT_EQ(nodes.size(), 5u);

	// Axis by axis: left min, right min, left max, right max.
	const GPUBVHNode& r = nodes[3];
	// From the children's boxes, x 0 to 4 and 5 to 10, with y and z shifted by 1 and 2.
	const float bounds[3][4] = { {0, 5, 4, 10}, {1, 6, 5, 11}, {2, 7, 6, 12} };
	for(int i = 0; i < 4; ++i)
	{
		EXPECT_EQ(r.boundsX[i], bounds[0][i]);
		EXPECT_EQ(r.boundsY[i], bounds[1][i]);
		EXPECT_EQ(r.boundsZ[i], bounds[2][i]);
	}
	EXPECT_EQ(r.left, 0x80000000u + 100 * 32 + 3);
	EXPECT_EQ(r.right, 4u);
	// Items 3 and 4 of the tree, moved by 100: first 103, count 2.
	EXPECT_EQ(nodes[4].left, 0x80000000u + 103 * 32 + 2);
	EXPECT_EQ(nodes[4].right, 0x80000000u + 105 * 32 + 1);
	EXPECT_EQ(nodes[4].boundsX[2], 6.0f); // the left child's max x
	EXPECT_EQ(nodes[4].boundsX[1], 7.0f); // the right child's min x
}

TEST(GPUSceneRecords, SingleLeafTreeIsARootWordWithoutNodes)
{
	BVHBuilder::ResultNodeVector tree;
	BVHBuilder::makeEmptyResult(tree);
	AlignedVector<GPUBVHNode, 64> nodes;
	// An empty tree still yields a leaf word, with first item and count both zero.
	EXPECT_EQ(appendGPUBVHNodes(tree, 0, nodes, "m"), 0x80000000u);
	tree.resize(0);
	tree.push_back(node(0, 1, 0, 1, false));
	EXPECT_EQ(appendGPUBVHNodes(tree, 0, nodes, "m"), 0x80000001u);
	EXPECT_EQ(nodes.size(), 0u);
}
