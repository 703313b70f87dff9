// Times the BVH builders against Embree's own BVH builder.
//
// Mesh mode (default): over the boxes of a mesh's triangles (a mesh file, or a generated
// height field of about one million triangles) it builds with the binned builder (4, 31, 4.0),
// the exact builder with the same settings, and Embree's rtcBuildBVH (binary nodes, the same
// leaf limits and intersection cost, medium quality), and prints each one's wall time (best of
// five), node count, largest leaf depth and SAH cost, the cost computed by one function over
// every tree. Embree's scene build of the same triangles is printed for reference. Then the
// spatial-split builder (its fixed settings 4, 31, 1.0) against Embree's high-quality
// rtcBuildBVH with a split-primitive callback that clips the same triangles, with the number
// of leaf references of each.
//
// Boxes mode (--boxes): the two builders over 1000 .. max count random boxes, for the
// settings of the builders' callers.
//
// Usage: bvh_build_bench [--threads N] [mesh file]
//        bvh_build_bench [--threads N] --boxes [max count, default 4194304]
// N defaults to all usable processors; Embree gets the same number of threads.

#include "GeneratedMesh.h"
#include "render/geometry/BinningBVHBuilder.h"
#include "render/geometry/BVHTreeStats.h"
#include "render/geometry/NonBinningBVHBuilder.h"
#include "render/geometry/SBVHBuilder.h"
#include "scene_io/models/MeshFileLoader.h"
#include "sdk/Mesh.h"
#include "core/Exception.h"
#include "core/PCG32.h"
#include "core/PrintOutput.h"
#include "core/ShouldCancelCallback.h"
#include "core/TaskManager.h"
#include "core/Timer.h"

#include <embree3/rtcore.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

const int NUM_RUNS = 5;

struct Figures
{
	double seconds;
	size_t nodes;
	int max_leaf_depth;
	double sah_cost;
	size_t references; // leaf entries
};

void printFigures(const char* name, const Figures& f)
{
	std::printf("%-28s %9.4f %10zu %7d %10.3f %10zu\n", name, f.seconds, f.nodes, f.max_leaf_depth, f.sah_cost, f.references);
}

Figures figuresOf(double seconds, const BVHBuilder::ResultNodeVector& nodes, float intersection_cost)
{
	size_t references = 0;
	for(const BVHBuilder::ResultNode& n : nodes)
		references += n.interior ? 0 : (size_t)(n.right - n.left);
	return Figures{seconds, nodes.size(), BVHTreeStats::maxLeafDepth(nodes), BVHTreeStats::sahCost(nodes, intersection_cost), references};
}

Figures runBinning(Veltra::TaskManager& task_manager, const std::vector<js::AABBox>& boxes, int leaf_threshold, int max_leaf_objects,
	float intersection_cost)
{
	DontCancelCallback dont_cancel;
	StandardPrintOutput print;
	BinningBVHBuilder builder(leaf_threshold, max_leaf_objects, intersection_cost, boxes.size());
	BVHBuilder::ResultNodeVector nodes;
	double best = 1e30;
	for(int run = 0; run < NUM_RUNS; ++run)
	{
		// The caller's fill, outside the timing (each build reorders the objects).
		builder.rootAABB = js::AABBox::emptyAABBox();
		builder.centroidAABB = js::AABBox::emptyAABBox();
		for(size_t i = 0; i < boxes.size(); ++i)
			builder.setObject(i, boxes[i]);
		Timer timer;
		builder.build(task_manager, dont_cancel, print, false, nodes);
		best = std::min(best, timer.elapsed());
	}
	return figuresOf(best, nodes, intersection_cost);
}

// The best of NUM_RUNS builds of a builder that needs no refilling between builds.
Figures timedBuilds(Veltra::TaskManager& task_manager, BVHBuilder& builder, float intersection_cost)
{
	DontCancelCallback dont_cancel;
	StandardPrintOutput print;
	BVHBuilder::ResultNodeVector nodes;
	double best = 1e30;
	for(int run = 0; run < NUM_RUNS; ++run)
	{
		Timer timer;
		builder.build(task_manager, dont_cancel, print, false, nodes);
		best = std::min(best, timer.elapsed());
	}
	return figuresOf(best, nodes, intersection_cost);
}

Figures runNonBinning(Veltra::TaskManager& task_manager, const std::vector<js::AABBox>& boxes, int leaf_threshold, int max_leaf_objects,
	float intersection_cost)
{
	NonBinningBVHBuilder builder(leaf_threshold, max_leaf_objects, intersection_cost, boxes.data(), boxes.size());
	return timedBuilds(task_manager, builder, intersection_cost);
}

Figures runSBVH(Veltra::TaskManager& task_manager, const std::vector<Vec4f>& triangles)
{
	SBVHBuilder builder(triangles.data(), triangles.size() / 3);
	return timedBuilds(task_manager, builder, SBVHBuilder::INTERSECTION_COST);
}


// Embree's tree, in nodes of our own allocated from Embree's per-thread allocator.
struct EmbreeNode
{
	bool interior;
	RTCBounds bounds[2]; // interior: the children's boxes; leaf: bounds[0] is the leaf's box
	EmbreeNode* children[2];
	unsigned int num_prims;
};

void* embreeCreateNode(RTCThreadLocalAllocator alloc, unsigned int /*child_count*/, void* /*user_ptr*/)
{
	EmbreeNode* node = (EmbreeNode*)rtcThreadLocalAlloc(alloc, sizeof(EmbreeNode), 16);
	node->interior = true;
	node->children[0] = node->children[1] = nullptr;
	node->num_prims = 0;
	return node;
}

void embreeSetNodeChildren(void* node_ptr, void** children, unsigned int child_count, void* /*user_ptr*/)
{
	EmbreeNode* node = (EmbreeNode*)node_ptr;
	for(unsigned int i = 0; i < child_count && i < 2; ++i)
		node->children[i] = (EmbreeNode*)children[i];
}

void embreeSetNodeBounds(void* node_ptr, const RTCBounds** bounds, unsigned int child_count, void* /*user_ptr*/)
{
	EmbreeNode* node = (EmbreeNode*)node_ptr;
	for(unsigned int i = 0; i < child_count && i < 2; ++i)
		node->bounds[i] = *bounds[i];
}

void* embreeCreateLeaf(RTCThreadLocalAllocator alloc, const RTCBuildPrimitive* prims, size_t num_prims, void* /*user_ptr*/)
{
	EmbreeNode* node = (EmbreeNode*)rtcThreadLocalAlloc(alloc, sizeof(EmbreeNode), 16);
	node->interior = false;
	node->num_prims = (unsigned int)num_prims;
	RTCBounds& b = node->bounds[0];
	b.lower_x = b.lower_y = b.lower_z = INFINITY;
	b.upper_x = b.upper_y = b.upper_z = -INFINITY;
	for(size_t i = 0; i < num_prims; ++i)
	{
		b.lower_x = std::min(b.lower_x, prims[i].lower_x);
		b.lower_y = std::min(b.lower_y, prims[i].lower_y);
		b.lower_z = std::min(b.lower_z, prims[i].lower_z);
		b.upper_x = std::max(b.upper_x, prims[i].upper_x);
		b.upper_y = std::max(b.upper_y, prims[i].upper_y);
		b.upper_z = std::max(b.upper_z, prims[i].upper_z);
	}
	return node;
}

js::AABBox toBox(const RTCBounds& b)
{
	return js::AABBox(Vec4f(b.lower_x, b.lower_y, b.lower_z, 1), Vec4f(b.upper_x, b.upper_y, b.upper_z, 1));
}

// Converts Embree's tree into our node format (leaf ranges in walk order), so that one
// function measures every tree.
int appendEmbreeNode(const EmbreeNode* node, const js::AABBox& box, int depth, size_t& next_object, BVHBuilder::ResultNodeVector& out)
{
	const int index = (int)out.size();
	out.push_back(BVHBuilder::ResultNode());
	BVHBuilder::ResultNode r;
	r.aabbMin = box.min;
	r.aabbMax = box.max;
	r.buildLink = 0;
	r.depth = (uint8_t)std::min(depth, 255);
	if(node->interior)
	{
		r.interior = 1;
		r.left = appendEmbreeNode(node->children[0], toBox(node->bounds[0]), depth + 1, next_object, out);
		r.right = appendEmbreeNode(node->children[1], toBox(node->bounds[1]), depth + 1, next_object, out);
	}
	else
	{
		r.interior = 0;
		r.left = (int)next_object;
		next_object += node->num_prims;
		r.right = (int)next_object;
	}
	out[index] = r;
	return index;
}

// Embree's spatial splits cut a primitive's box by the same clipping of its triangle as ours.
void embreeSplitPrimitive(const RTCBuildPrimitive* prim, unsigned int dimension, float position, RTCBounds* left_bounds,
	RTCBounds* right_bounds, void* user_ptr)
{
	const Vec4f* triangles = (const Vec4f*)user_ptr;
	const js::AABBox box(Vec4f(prim->lower_x, prim->lower_y, prim->lower_z, 1), Vec4f(prim->upper_x, prim->upper_y, prim->upper_z, 1));
	js::AABBox l, r;
	SBVHBuilder::splitReference(triangles + 3 * (size_t)prim->primID, box, (int)dimension, position, l, r);
	*left_bounds = RTCBounds{l.min.x, l.min.y, l.min.z, 0, l.max.x, l.max.y, l.max.z, 0};
	*right_bounds = RTCBounds{r.min.x, r.min.y, r.min.z, 0, r.max.x, r.max.y, r.max.z, 0};
}

// triangles: null for the medium-quality build over the boxes; else the boxes' triangles, for
// the high-quality build with spatial splits (room for 4 references per triangle, as ours).
Figures runEmbreeBVH(RTCDevice device, const std::vector<js::AABBox>& boxes, int leaf_threshold, int max_leaf_objects, float intersection_cost,
	const std::vector<Vec4f>* triangles = nullptr)
{
	std::vector<RTCBuildPrimitive> source(boxes.size());
	for(size_t i = 0; i < boxes.size(); ++i)
	{
		const js::AABBox& b = boxes[i];
		source[i] = RTCBuildPrimitive{b.min.x, b.min.y, b.min.z, 0, b.max.x, b.max.y, b.max.z, (unsigned int)i};
	}
	std::vector<RTCBuildPrimitive> prims((triangles ? 4 : 1) * boxes.size());

	double best = 1e30;
	BVHBuilder::ResultNodeVector nodes;
	for(int run = 0; run < NUM_RUNS; ++run)
	{
		std::copy(source.begin(), source.end(), prims.begin()); // the build reorders them
		RTCBVH bvh = rtcNewBVH(device);
		RTCBuildArguments args = rtcDefaultBuildArguments();
		args.byteSize = sizeof(args);
		args.buildFlags = RTC_BUILD_FLAG_NONE;
		args.buildQuality = triangles ? RTC_BUILD_QUALITY_HIGH : RTC_BUILD_QUALITY_MEDIUM;
		args.maxBranchingFactor = 2;
		args.maxDepth = BVHBuilder::MAX_DEPTH;
		args.sahBlockSize = 1;
		args.minLeafSize = (unsigned int)leaf_threshold;
		args.maxLeafSize = (unsigned int)max_leaf_objects;
		args.traversalCost = 1.0f;
		args.intersectionCost = intersection_cost;
		args.bvh = bvh;
		args.primitives = prims.data();
		args.primitiveCount = source.size();
		args.primitiveArrayCapacity = prims.size();
		args.createNode = embreeCreateNode;
		args.setNodeChildren = embreeSetNodeChildren;
		args.setNodeBounds = embreeSetNodeBounds;
		args.createLeaf = embreeCreateLeaf;
		args.splitPrimitive = triangles ? embreeSplitPrimitive : nullptr;
		args.buildProgress = nullptr;
		args.userPtr = triangles ? (void*)triangles->data() : nullptr;

		Timer timer;
		const EmbreeNode* root = (const EmbreeNode*)rtcBuildBVH(&args);
		best = std::min(best, timer.elapsed());
		if(!root)
			throw Veltra::Exception("rtcBuildBVH failed.");

		if(run == NUM_RUNS - 1)
		{
			js::AABBox root_box = js::AABBox::emptyAABBox();
			for(const js::AABBox& b : boxes)
				root_box.enlargeToHoldAABBox(b);
			nodes.resize(0);
			size_t next_object = 0;
			appendEmbreeNode(root, root_box, 0, next_object, nodes);
		}
		rtcReleaseBVH(bvh);
	}
	return figuresOf(best, nodes, intersection_cost);
}

// Embree's scene build over the same triangles (medium quality), for reference.
double embreeSceneBuild(RTCDevice device, const Veltra::Mesh& mesh)
{
	double best = 1e30;
	for(int run = 0; run < NUM_RUNS; ++run)
	{
		Timer timer;
		RTCScene scene = rtcNewScene(device);
		RTCGeometry geom = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
		float* verts = (float*)rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 12, mesh.vert_positions.size());
		std::memcpy(verts, mesh.vert_positions.data(), 12 * mesh.vert_positions.size());
		uint32_t* tris = (uint32_t*)rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, mesh.triangles.size());
		for(size_t i = 0; i < mesh.triangles.size(); ++i)
			std::memcpy(tris + 3 * i, mesh.triangles[i].vertex_indices, 12);
		rtcCommitGeometry(geom);
		rtcAttachGeometry(scene, geom);
		rtcReleaseGeometry(geom);
		rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_MEDIUM);
		rtcCommitScene(scene);
		best = std::min(best, timer.elapsed());
		rtcReleaseScene(scene);
	}
	return best;
}

std::vector<js::AABBox> triangleBoxes(const Veltra::Mesh& mesh)
{
	std::vector<js::AABBox> boxes(mesh.triangles.size());
	for(size_t t = 0; t < mesh.triangles.size(); ++t)
	{
		js::AABBox b = js::AABBox::emptyAABBox();
		for(int v = 0; v < 3; ++v)
		{
			const Veltra::Mesh::Vec3f& p = mesh.vert_positions[mesh.triangles[t].vertex_indices[v]];
			b.enlargeToHoldPoint(Vec4f(p.x, p.y, p.z, 1));
		}
		boxes[t] = b;
	}
	return boxes;
}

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

void printHeader()
{
	std::printf("%-28s %9s %10s %7s %10s %10s\n", "builder", "seconds", "nodes", "depth", "SAH cost", "references");
}

std::vector<Vec4f> triangleVertices(const Veltra::Mesh& mesh)
{
	std::vector<Vec4f> v(3 * mesh.triangles.size());
	for(size_t t = 0; t < mesh.triangles.size(); ++t)
		for(int k = 0; k < 3; ++k)
		{
			const Veltra::Mesh::Vec3f& p = mesh.vert_positions[mesh.triangles[t].vertex_indices[k]];
			v[3 * t + k] = Vec4f(p.x, p.y, p.z, 1);
		}
	return v;
}

int meshMode(size_t num_threads, const std::string& path)
{
	Veltra::Mesh mesh;
	if(path.empty())
		generateBenchMesh(mesh);
	else
		loadMeshFile(path, mesh, 1.f);
	const std::vector<js::AABBox> boxes = triangleBoxes(mesh);

	Veltra::TaskManager task_manager(num_threads);
	const std::string config = "threads=" + std::to_string(num_threads);
	RTCDevice device = rtcNewDevice(config.c_str());
	if(!device)
		throw Veltra::Exception("rtcNewDevice failed.");

	std::printf("mesh: %s, %zu triangles, %zu threads, best of %d runs\n", path.empty() ? "generated height field" : path.c_str(),
		boxes.size(), num_threads, NUM_RUNS);
	printHeader();
	const Figures binned = runBinning(task_manager, boxes, 4, 31, 4.0f);
	printFigures("binned (4, 31, 4.0)", binned);
	const Figures exact = runNonBinning(task_manager, boxes, 4, 31, 4.0f);
	printFigures("exact (4, 31, 4.0)", exact);
	const Figures embree = runEmbreeBVH(device, boxes, 4, 31, 4.0f);
	printFigures("rtcBuildBVH medium", embree);
	std::printf("%-28s %9.4f\n", "Embree scene build medium", embreeSceneBuild(device, mesh));

	const double ratio = binned.seconds / embree.seconds;
	std::printf("binned / rtcBuildBVH time: %.2f (target at most 1.5); SAH cost %.3f vs %.3f (target equal or lower): %s\n", ratio,
		binned.sah_cost, embree.sah_cost, ratio <= 1.5 && binned.sah_cost <= embree.sah_cost ? "met" : "NOT met");

	const std::vector<Vec4f> triangles = triangleVertices(mesh);
	const Figures sbvh = runSBVH(task_manager, triangles);
	printFigures("spatial-split (4, 31, 1.0)", sbvh);
	printFigures("rtcBuildBVH high, splits", runEmbreeBVH(device, boxes, 4, 31, 1.0f, &triangles));
	printFigures("binned (4, 31, 1.0)", runBinning(task_manager, boxes, 4, 31, 1.0f));
	rtcReleaseDevice(device);
	return 0;
}

int boxesMode(size_t num_threads, size_t max_count)
{
	Veltra::TaskManager task_manager(num_threads);
	struct Use
	{
		const char* name;
		int leaf_threshold, max_leaf_objects;
		float intersection_cost;
		bool exact;
	};
	const Use uses[] = {{"binned mesh (4, 31, 4)", 4, 31, 4.0f, false}, {"exact objects (1, 31, 50)", 1, 31, 50.0f, true},
		{"exact lights (32, 32, 100)", 32, 32, 100.0f, true}};

	std::printf("%zu runner threads, random boxes, best of %d runs\n", task_manager.getNumThreads(), NUM_RUNS);
	std::printf("%-28s %9s %10s %10s %7s %10s\n", "builder", "objects", "seconds", "nodes", "depth", "SAH cost");
	for(const Use& use : uses)
		for(size_t n = 1000; n <= max_count; n *= 4)
		{
			const std::vector<js::AABBox> boxes = randomBoxes(n, n);
			const Figures f = use.exact ? runNonBinning(task_manager, boxes, use.leaf_threshold, use.max_leaf_objects, use.intersection_cost)
				: runBinning(task_manager, boxes, use.leaf_threshold, use.max_leaf_objects, use.intersection_cost);
			std::printf("%-28s %9zu %10.4f %10zu %7d %10.3f\n", use.name, n, f.seconds, f.nodes, f.max_leaf_depth, f.sah_cost);
		}
	return 0;
}

} // namespace


int main(int argc, char** argv)
{
	size_t num_threads = Veltra::TaskManager::getNumUsableProcessors();
	bool boxes = false;
	size_t max_count = (size_t)1 << 22;
	std::string path;
	for(int i = 1; i < argc; ++i)
	{
		const std::string arg = argv[i];
		if(arg == "--threads" && i + 1 < argc)
			num_threads = (size_t)std::max(1, std::atoi(argv[++i]));
		else if(arg == "--boxes")
		{
			boxes = true;
			if(i + 1 < argc && argv[i + 1][0] != '-')
				max_count = (size_t)std::atoll(argv[++i]);
		}
		else
			path = arg;
	}

	try
	{
		return boxes ? boxesMode(num_threads, max_count) : meshMode(num_threads, path);
	}
	catch(Veltra::Exception& e)
	{
		std::fprintf(stderr, "Error: %s\n", e.what().c_str());
		return 1;
	}
}
