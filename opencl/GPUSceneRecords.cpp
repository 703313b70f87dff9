/*
 * Flattens a builder's tree into the node array and 32-bit child words that the kernels walk.
 * Leaves get no node: their item range is packed into the parent's word, or into the returned root
 * word for a single-leaf tree. Interior nodes are numbered in a first pass and written in a
 * second.
 */
#include "opencl/GPUSceneRecords.h"

#include "core/Exception.h"

#include <vector>

uint32_t makeGPULeafWord(uint64_t first, uint64_t count, const std::string& object_name)
{
	// Checked at 64 bits, before the casts below could drop high bits. First 7 with count 5 packs
	// to 0x80000000 + 224 + 5.
	if(first >= GPU_LEAF_MAX_FIRST || count > GPU_LEAF_MAX_COUNT)
		throw Veltra::Exception("Mesh too large for GPU rendering: " + object_name);
	return GPU_LEAF_BIT | (uint32_t)(first << 5) | (uint32_t)count;
}

// Writes a child's box into its lanes of the node's axis rows (child 0 left, 1 right).
static void writeBounds(const BVHBuilder::ResultNode& n, int child, GPUBVHNode& out)
{
	out.boundsX[child] = n.aabbMin.x;
	out.boundsX[child + 2] = n.aabbMax.x;
	out.boundsY[child] = n.aabbMin.y;
	out.boundsY[child + 2] = n.aabbMax.y;
	out.boundsZ[child] = n.aabbMin.z;
	out.boundsZ[child + 2] = n.aabbMax.z;
}

uint32_t appendGPUBVHNodes(const BVHBuilder::ResultNodeVector& result_nodes, uint64_t first_item,
	AlignedVector<GPUBVHNode, 64>& nodes, const std::string& object_name)
{
	const BVHBuilder::ResultNode& root = result_nodes[0];
	if(result_nodes.size() == 1 || !root.interior)
		return makeGPULeafWord(first_item + (uint64_t)root.left, (uint64_t)(root.right - root.left), object_name);

	// Interior nodes are numbered in builder order, skipping leaves.
	const size_t base = nodes.size();
	// Filled completely before any node is written, because a parent may name a child that comes
	// later in the array.
	std::vector<uint32_t> number(result_nodes.size(), 0);
	size_t num_interior = 0;
	for(size_t i = 0; i < result_nodes.size(); ++i)
		if(result_nodes[i].interior)
			number[i] = (uint32_t)(base + num_interior++);
	// The highest index is one less than this sum, so equality still leaves bit 31 clear.
	if(base + num_interior > (size_t)GPU_LEAF_BIT)
		throw Veltra::Exception("Mesh too large for GPU rendering: " + object_name);

	// In a leaf, left and right delimit an item range, end excluded; in an interior node they are
	// child indices.
	auto childWord = [&](int32_t index) {
		const BVHBuilder::ResultNode& c = result_nodes[(size_t)index];
		if(c.interior)
			return number[(size_t)index];
		return makeGPULeafWord(first_item + (uint64_t)c.left, (uint64_t)(c.right - c.left), object_name);
	};

	nodes.resize(base + num_interior);
	for(size_t i = 0; i < result_nodes.size(); ++i)
	{
		const BVHBuilder::ResultNode& n = result_nodes[i];
		if(!n.interior)
			continue;
		GPUBVHNode& out = nodes[number[i]];
		writeBounds(result_nodes[(size_t)n.left], 0, out);
		writeBounds(result_nodes[(size_t)n.right], 1, out);
		out.left = childWord(n.left);
		out.right = childWord(n.right);
		out.reserved[0] = out.reserved[1] = 0;
	}
	return (uint32_t)base;
}
