#pragma once

#include "render/geometry/BVHBuilder.h"

#include <algorithm>

// Measures of a finished BVH, the same for every builder (tests and benchmarks compare trees
// by them).
namespace BVHTreeStats
{

// SAH cost in half areas relative to the root's: 1 per interior node, intersection_cost per
// object of a leaf.
inline double sahCost(const BVHBuilder::ResultNodeVector& nodes, float intersection_cost)
{
	double sum = 0;
	for(const BVHBuilder::ResultNode& node : nodes)
		sum += js::AABBox(node.aabbMin, node.aabbMax).halfArea() * (node.interior ? 1.0 : intersection_cost * (double)(node.right - node.left));
	return sum / js::AABBox(nodes[0].aabbMin, nodes[0].aabbMax).halfArea();
}

inline int maxLeafDepth(const BVHBuilder::ResultNodeVector& nodes)
{
	int d = 0;
	for(const BVHBuilder::ResultNode& n : nodes)
		if(!n.interior)
			d = std::max(d, (int)n.depth);
	return d;
}

} // namespace BVHTreeStats
