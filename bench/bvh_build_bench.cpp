// Times the exact-SAH BVH builder over random boxes: build time, node count, largest leaf
// depth and the tree's SAH cost (in root half areas), for the settings of its two callers.
//
// Usage: bvh_build_bench [num threads, default all processors] [largest count, default 4194304]

#include "render/geometry/NonBinningBVHBuilder.h"
#include "core/PCG32.h"
#include "core/PrintOutput.h"
#include "core/ShouldCancelCallback.h"
#include "core/TaskManager.h"
#include "core/Timer.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

std::vector<js::AABBox> randomBoxes(size_t n, uint64_t seed)
{
	PCG32 rng(seed);
	std::vector<js::AABBox> boxes(n);
	const float size = 1.0f / std::cbrt((float)n);
	for(js::AABBox& b : boxes)
	{
		const Vec4f c(rng.unitRandom(), rng.unitRandom(), rng.unitRandom(), 1);
		const Vec4f h(rng.unitRandom() * size, rng.unitRandom() * size, rng.unitRandom() * size, 0);
		b = js::AABBox(c - h, c + h);
		b.min.w = b.max.w = 1;
	}
	return boxes;
}

double sahCost(const BVHBuilder::ResultNodeVector& nodes, float intersection_cost)
{
	double sum = 0;
	for(const BVHBuilder::ResultNode& node : nodes)
		sum += js::AABBox(node.aabbMin, node.aabbMax).halfArea() * (node.interior ? 1.0 : intersection_cost * (double)(node.right - node.left));
	return sum / js::AABBox(nodes[0].aabbMin, nodes[0].aabbMax).halfArea();
}

} // namespace


int main(int argc, char** argv)
{
	const size_t num_threads = argc > 1 ? (size_t)std::atoi(argv[1]) : Veltra::TaskManager::getNumUsableProcessors();
	const size_t max_count = argc > 2 ? (size_t)std::atoll(argv[2]) : (size_t)1 << 22;

	Veltra::TaskManager task_manager(num_threads);
	DontCancelCallback dont_cancel;
	StandardPrintOutput print;

	struct Use
	{
		const char* name;
		int leaf_threshold, max_leaf_objects;
		float intersection_cost;
	};
	const Use uses[] = {{"objects (1, 31, 50)", 1, 31, 50.0f}, {"lights (32, 32, 100)", 32, 32, 100.0f}};

	std::printf("%zu runner threads\n", task_manager.getNumThreads());
	std::printf("%-22s %10s %10s %10s %7s %10s\n", "settings", "objects", "seconds", "nodes", "depth", "SAH cost");
	for(const Use& use : uses)
		for(size_t n = 1000; n <= max_count; n *= 4)
		{
			const std::vector<js::AABBox> boxes = randomBoxes(n, n);
			NonBinningBVHBuilder builder(use.leaf_threshold, use.max_leaf_objects, use.intersection_cost, boxes.data(), n);
			BVHBuilder::ResultNodeVector nodes;
			double best = 1e30;
			for(int rep = 0; rep < 3; ++rep)
			{
				Timer timer;
				builder.build(task_manager, dont_cancel, print, false, nodes);
				best = std::min(best, timer.elapsed());
			}
			std::printf("%-22s %10zu %10.4f %10zu %7d %10.2f\n", use.name, n, best, nodes.size(), builder.getMaxLeafDepth(),
				sahCost(nodes, use.intersection_cost));
		}
	return 0;
}
