#include "render/geometry/SBVHBuilder.h"
#include "render/geometry/BVHBinning.h"

#include "core/CancelledException.h"
#include "core/ShouldCancelCallback.h"
#include "core/TaskManager.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>


using namespace BVHBinning;

namespace
{

// Flush-to-zero (bit 15) and denormals-are-zero (bit 6) of the SSE control register. Left on:
// the index and flag bits in the w lanes are denormals, and the clipping arithmetic produces
// more.
inline void setFlushDenormalsToZero() { _mm_setcsr(_mm_getcsr() | 0x8040); }

const float INF = std::numeric_limits<float>::infinity();

inline uint32_t flagOf(const BuildObject& r)
{
	uint32_t f;
	std::memcpy(&f, &r.aabbMax.w, 4);
	return f;
}

inline void setFlag(BuildObject& r, uint32_t f) { std::memcpy(&r.aabbMax.w, &f, 4); }

// The box of the part of a triangle with lo <= coordinate <= hi along axis (either bound may be
// infinite): the vertices inside the slab and the points where edges cross its planes. Edges
// in the order (R, P), (P, Q), (Q, R); a crossing is at t = (plane - a) / (b - a) from the
// edge's start. Empty when the triangle misses the slab.
inline void triangleSlabBox(const Vec4f* v, int axis, float lo, float hi, __m128& box_lo, __m128& box_hi)
{
	box_lo = _mm_set1_ps(INF);
	box_hi = _mm_set1_ps(-INF);
	for(int j = 0; j < 3; ++j)
	{
		const Vec4f& start = v[(j + 2) % 3];
		const Vec4f& end = v[j];
		const float a = start[axis], b = end[axis];
		for(const float plane : {lo, hi})
			if((a < plane && plane < b) || (b < plane && plane < a))
			{
				const float t = (plane - a) / (b - a);
				const __m128 p = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(1.0f - t), load(start)), _mm_mul_ps(_mm_set1_ps(t), load(end)));
				box_lo = minOf(p, box_lo);
				box_hi = maxOf(p, box_hi);
			}
		if(lo <= b && b <= hi)
		{
			box_lo = minOf(load(end), box_lo);
			box_hi = maxOf(load(end), box_hi);
		}
	}
}

// The reference r limited to the box (lo, hi); keeps r's triangle index.
inline BuildObject intersected(const BuildObject& r, __m128 lo, __m128 hi)
{
	BuildObject out;
	_mm_store_ps(&out.aabbMin.x, _mm_max_ps(load(r.aabbMin), lo));
	_mm_store_ps(&out.aabbMax.x, _mm_min_ps(load(r.aabbMax), hi));
	out.setIndex(r.getIndex());
	setFlag(out, SBVHBuilder::KEEP_BOTH);
	return out;
}

// Cuts reference r to triangle tri by the plane at position along axis.
inline void cut(const BuildObject& r, const Vec4f* tri, int axis, float position, BuildObject& left, BuildObject& right)
{
	__m128 lo, hi;
	triangleSlabBox(tri, axis, -INF, position, lo, hi);
	left = intersected(r, lo, hi);
	triangleSlabBox(tri, axis, position, INF, lo, hi);
	right = intersected(r, lo, hi);
}

inline float halfAreaWith(__m128 lo, __m128 hi, const BuildObject& r)
{
	return halfArea(minOf(load(r.aabbMin), lo), maxOf(load(r.aabbMax), hi));
}

// Truncation clamped to [0, bins - 1]; NaN to 0.
inline int clampedBin(float x, int num_bins)
{
	if(!(x >= 1.0f))
		return 0;
	if(x >= (float)(num_bins - 1))
		return num_bins - 1;
	return (int)x;
}

enum Side { LEFT = 1, RIGHT = 2, BOTH = 3 };

inline bool straddles(const BuildObject& r, int axis, float position) { return r.aabbMin[axis] < position && position < r.aabbMax[axis]; }

// Where a reference goes at a spatial split: whole to the side of its centre when it does not
// straddle the plane; a straddling one by its unsplitting flag, cut in two (left_part,
// right_part) when the flag keeps it on both sides.
inline Side spatialSide(const BuildObject& r, const Vec4f* triangles, int axis, float position, BuildObject* left_part,
	BuildObject* right_part)
{
	if(!straddles(r, axis, position))
		return position >= r.centre(axis) ? LEFT : RIGHT;
	const uint32_t flag = flagOf(r);
	if(flag == SBVHBuilder::LEFT_ONLY)
		return LEFT;
	if(flag == SBVHBuilder::RIGHT_ONLY)
		return RIGHT;
	if(left_part)
		cut(r, triangles + 3 * (size_t)r.getIndex(), axis, position, *left_part, *right_part);
	return BOTH;
}

} // namespace


void SBVHBuilder::splitReference(const Vec4f* triangle, const js::AABBox& ref_box, int axis, float position, js::AABBox& left,
	js::AABBox& right)
{
	BuildObject r, l, rr;
	r.aabbMin = ref_box.min;
	r.aabbMax = ref_box.max;
	cut(r, triangle, axis, position, l, rr);
	left = js::AABBox(withW(l.aabbMin, 1.0f), withW(l.aabbMax, 1.0f));
	right = js::AABBox(withW(rr.aabbMin, 1.0f), withW(rr.aabbMax, 1.0f));
}


struct SBVHBuilder::Split
{
	int axis = -1; // -1: none found
	float position = 0;
	float cost = INF;
	bool spatial = false;
	size_t left_count = 0, right_count = 0;
	int boundary = 0; // object split: the last bin on the left
	int num_bins = 0; // object split: bins per axis
};


// Per axis and spatial bin: the box of the reference parts inside the bin, the number of
// references that start in it (entry) and that end in it (exit).
struct SBVHBuilder::SpatialBins
{
	__m128 lo[3][NUM_SPATIAL_BINS];
	__m128 hi[3][NUM_SPATIAL_BINS];
	uint32_t entry[3][NUM_SPATIAL_BINS];
	uint32_t exit[3][NUM_SPATIAL_BINS];
};


class SBVHBuildSubtreeTask : public Veltra::Task
{
public:
	SBVHBuildSubtreeTask(SBVHBuilder* builder_, SBVHBuilder::NodeBlock* node_block_, SBVHBuilder::IndexBlock* index_block_,
		const SBVHBuilder::NodeInput& in_)
	:	builder(builder_), node_block(node_block_), index_block(index_block_), in(in_) {}

	void run(size_t thread_index) override { builder->runSubtreeTask(thread_index, node_block, index_block, in); }

	SBVHBuilder* builder;
	SBVHBuilder::NodeBlock* node_block; // slot 0: the subtree's root
	SBVHBuilder::IndexBlock* index_block;
	SBVHBuilder::NodeInput in;
};


SBVHBuilder::SBVHBuilder(const Vec4f* triangles_, size_t num_triangles_)
:	triangles(triangles_),
	num_triangles(num_triangles_),
	rootAABB(js::AABBox::emptyAABBox()),
	centroidAABB(js::AABBox::emptyAABBox()),
	inv_root_area(0),
	out_of_memory(false),
	build_task_manager(nullptr),
	should_cancel(nullptr),
	max_leaf_depth(0)
{}


SBVHBuilder::~SBVHBuilder() {}


void SBVHBuilder::freeBlocks()
{
	node_blocks.freeAll();
	index_blocks.freeAll();
}


void SBVHBuilder::reset()
{
	freeBlocks();
	per_thread.clear();
	out_of_memory = false;
	max_leaf_depth = 0;
}


SBVHBuilder::NodeRef SBVHBuilder::takeSlot(size_t thread_index)
{
	return node_blocks.take(per_thread[thread_index].node_block);
}


void SBVHBuilder::build(Veltra::TaskManager& task_manager, ShouldCancelCallback& should_cancel_, PrintOutput& /*print_output*/,
	bool /*verbose*/, ResultNodeVector& result_nodes)
{
	setFlushDenormalsToZero();
	reset();
	result_nodes.resize(0);
	result_indices.resize(0);
	build_task_manager = &task_manager;
	should_cancel = &should_cancel_;

	const size_t n = num_triangles;
	rootAABB = js::AABBox::emptyAABBox();
	centroidAABB = js::AABBox::emptyAABBox();
	if(n == 0)
	{
		makeEmptyResult(result_nodes);
		return;
	}

	refs.resizeNoCopy(4 * n);
	scratch.resizeNoCopy(4 * n);
	BoxPair all;
	for(size_t i = 0; i < n; ++i)
	{
		const Vec4f* v = triangles + 3 * i;
		BuildObject& r = refs[i];
		r.aabbMin = min(min(v[0], v[1]), v[2]);
		r.aabbMax = max(max(v[0], v[1]), v[2]);
		r.setIndex((uint32_t)i);
		setFlag(r, KEEP_BOTH);
		all.add(r);
	}
	rootAABB = all.box();
	centroidAABB = all.centreBox();

	if(should_cancel->shouldCancel())
		throw Veltra::CancelledException();

	inv_root_area = 1.0f / (2.0f * rootAABB.halfArea());
	per_thread.resize(std::max<size_t>(1, task_manager.getNumThreads()));
	for(PerThreadRecord& r : per_thread)
	{
		r.node_block = nullptr;
		r.index_block = nullptr;
		r.stats.reset();
	}
	NodeBlock* first_node_block = node_blocks.newBlock();
	IndexBlock* first_index_block = index_blocks.newBlock();

	task_manager.addTask(new SBVHBuildSubtreeTask(this, first_node_block, first_index_block, NodeInput{0, n, 4 * n, 0, rootAABB, centroidAABB}));
	task_manager.waitForTasksToComplete();
	if(out_of_memory)
	{
		freeBlocks();
		throw std::bad_alloc();
	}
	if(should_cancel->shouldCancel())
	{
		freeBlocks();
		throw Veltra::CancelledException();
	}

	// Assembly: the index blocks' used entries, then the node blocks' used slots, numbered block
	// by block in list order; names become numbers. A leaf's range starts inside one block (at 0
	// of a block of its own when larger). The root becomes node 0.
	result_indices.resizeNoCopy(index_blocks.numberEntries());
	index_blocks.copyNumbered(result_indices.data(), [](uint32_t e) { return e; });
	assembleNodes(node_blocks, result_nodes, [&](ResultNode& leaf) {
		const int32_t count = leaf.right - leaf.left;
		leaf.left = index_blocks.number(leaf.left);
		leaf.right = leaf.left + count;
	});
	freeBlocks();

	for(const PerThreadRecord& r : per_thread)
		max_leaf_depth = std::max(max_leaf_depth, r.stats.maxLeafDepth);
}


void SBVHBuilder::runSubtreeTask(size_t thread_index, NodeBlock* node_block, IndexBlock* index_block, const NodeInput& in)
{
	setFlushDenormalsToZero();
	PerThreadRecord& rec = per_thread[thread_index];
	rec.node_block = node_block;
	rec.index_block = index_block;
	node_block->num_used = 1;
	try
	{
		buildNode(thread_index, NodeRef{node_block, 0}, in);
	}
	catch(Veltra::CancelledException&)
	{
		// The subtree stays unfinished; build sees the cancel after its wait.
	}
	catch(std::bad_alloc&)
	{
		// An exception leaving run() on a runner thread would end the program.
		out_of_memory = true;
	}
}


// Kept out of line: its bins would otherwise enlarge every frame of the node recursion.
__attribute__((noinline)) SBVHBuilder::Split SBVHBuilder::findSplit(const NodeInput& in)
{
	const size_t count = in.end - in.begin;
	Split split;
	split.num_bins = BinningBVHBuilder::numBinsForCount(count);

	Bins bins;
	bins.clear(split.num_bins);
	bins.add(refs.data(), in.begin, in.end, in.centre_box, split.num_bins);
	const BinnedSplit best = cheapestBoundary(bins, split.num_bins, in.centre_box);
	if(best.axis < 0)
		return split;

	split.axis = best.axis;
	split.position = best.position;
	split.cost = best.cost;
	split.boundary = best.boundary;
	for(int k = 0; k <= best.boundary; ++k)
		split.left_count += bins.count[best.axis][k];
	split.right_count = count - split.left_count;

	if(in.space == count)
		return split; // no room for references to be duplicated

	// Spatial splits only where the object split's children overlap noticeably.
	const BoxPair l = bins.unionOf(best.axis, 0, best.boundary + 1);
	const BoxPair r = bins.unionOf(best.axis, best.boundary + 1, split.num_bins);
	const Vec4f overlap_lo = toVec4f(_mm_max_ps(l.lo, r.lo));
	const Vec4f overlap_hi = toVec4f(_mm_min_ps(l.hi, r.hi));
	if(overlap_lo.x > overlap_hi.x || overlap_lo.y > overlap_hi.y || overlap_lo.z > overlap_hi.z)
		return split;
	const float overlap_area = 2.0f * halfArea(_mm_max_ps(l.lo, r.lo), _mm_min_ps(l.hi, r.hi));
	if(overlap_area * inv_root_area > OVERLAP_THRESHOLD)
		findSpatialSplit(in, split);
	return split;
}


void SBVHBuilder::findSpatialSplit(const NodeInput& in, Split& split)
{
	const int B = NUM_SPATIAL_BINS;
	SpatialBins bins;
	bool active[3];
	float factor[3], width[3];
	for(int axis = 0; axis < 3; ++axis)
	{
		const float extent = in.box.max[axis] - in.box.min[axis];
		active[axis] = extent > 0;
		factor[axis] = (float)B / extent;
		width[axis] = extent / (float)B;
		for(int k = 0; k < B; ++k)
		{
			bins.lo[axis][k] = _mm_set1_ps(INF);
			bins.hi[axis][k] = _mm_set1_ps(-INF);
			bins.entry[axis][k] = bins.exit[axis][k] = 0;
		}
	}

	const BuildObject* r = refs.data();
	for(size_t i = in.begin; i < in.end; ++i)
	{
		const __m128 rlo = load(r[i].aabbMin), rhi = load(r[i].aabbMax);
		const Vec4f* tri = triangles + 3 * (size_t)r[i].getIndex();
		for(int axis = 0; axis < 3; ++axis)
		{
			if(!active[axis])
				continue;
			const float nmin = in.box.min[axis];
			const int first = clampedBin((r[i].aabbMin[axis] - nmin) * factor[axis], B);
			const int last = clampedBin((r[i].aabbMax[axis] - nmin) * factor[axis], B);
			if(first == last)
			{
				bins.lo[axis][first] = minOf(rlo, bins.lo[axis][first]);
				bins.hi[axis][first] = maxOf(rhi, bins.hi[axis][first]);
			}
			else
			{
				// The outer bins take everything beyond their inner planes, so the parts cover the
				// whole reference whatever the rounding of the bin indices.
				for(int k = first; k <= last; ++k)
				{
					const float lo = k == first ? -INF : nmin + (float)k * width[axis];
					const float hi = k == last ? INF : nmin + (float)(k + 1) * width[axis];
					__m128 clo, chi;
					triangleSlabBox(tri, axis, lo, hi, clo, chi);
					bins.lo[axis][k] = minOf(_mm_max_ps(rlo, clo), bins.lo[axis][k]);
					bins.hi[axis][k] = maxOf(_mm_min_ps(rhi, chi), bins.hi[axis][k]);
				}
			}
			bins.entry[axis][first]++;
			bins.exit[axis][last]++;
		}
	}

	// Right sweep per axis, then the planes in order with the axes in order within each.
	BoxPair right_box[3][B];
	uint32_t right_count[3][B];
	for(int axis = 0; axis < 3; ++axis)
	{
		BoxPair acc;
		uint32_t c = 0;
		for(int k = B - 1; k >= 0; --k)
		{
			right_box[axis][k] = acc;
			right_count[axis][k] = c;
			acc.addBox(bins.lo[axis][k], bins.hi[axis][k]);
			c += bins.exit[axis][k];
		}
	}
	int best_axis = -1, best_plane = 0;
	float best_cost = INF;
	BoxPair left[3], best_left, best_right;
	uint32_t left_count[3] = {0, 0, 0}, best_nl = 0, best_nr = 0;
	for(int k = 0; k + 1 < B; ++k)
		for(int axis = 0; axis < 3; ++axis)
		{
			if(!active[axis])
				continue;
			left[axis].addBox(bins.lo[axis][k], bins.hi[axis][k]);
			left_count[axis] += bins.entry[axis][k];
			const float cost = (float)left_count[axis] * halfArea(left[axis].lo, left[axis].hi) +
				(float)right_count[axis][k] * halfArea(right_box[axis][k].lo, right_box[axis][k].hi);
			if(cost < best_cost)
			{
				best_cost = cost;
				best_axis = axis;
				best_plane = k;
				best_left = left[axis];
				best_right = right_box[axis][k];
				best_nl = left_count[axis];
				best_nr = right_count[axis][k];
			}
		}
	if(best_axis < 0)
		return;

	const float position = in.box.min[best_axis] + (float)(best_plane + 1) * width[best_axis];
	if(best_cost < split.cost && (size_t)best_nl + best_nr <= in.space)
	{
		split.axis = best_axis;
		split.position = position;
		split.cost = best_cost;
		split.spatial = true;
		split.left_count = best_nl;
		split.right_count = best_nr;
	}

	// Reference unsplitting: a straddling reference goes whole to one side where that costs
	// less than cutting it (its other side's box is kept as the binning gave it).
	const float nl = (float)best_nl, nr = (float)best_nr;
	bool any_straddles = false;
	BuildObject* refs_w = refs.data();
	for(size_t i = in.begin; i < in.end; ++i)
	{
		uint32_t flag = KEEP_BOTH;
		if(straddles(refs_w[i], best_axis, position))
		{
			any_straddles = true;
			const float r1 = halfAreaWith(best_left.lo, best_left.hi, refs_w[i]) * nl + halfArea(best_right.lo, best_right.hi) * (nr - 1.0f);
			const float r2 = halfAreaWith(best_right.lo, best_right.hi, refs_w[i]) * nr + halfArea(best_left.lo, best_left.hi) * (nl - 1.0f);
			if(r1 < best_cost && r1 <= r2)
				flag = LEFT_ONLY;
			else if(r2 < best_cost && r2 < r1)
				flag = RIGHT_ONLY;
		}
		setFlag(refs_w[i], flag);
	}
	if(!any_straddles)
		return;

	// The exact counts and boxes of the split with these decisions.
	BoxPair l, rb;
	size_t lc = 0, rc = 0;
	BuildObject lpart, rpart;
	for(size_t i = in.begin; i < in.end; ++i)
	{
		switch(spatialSide(refs_w[i], triangles, best_axis, position, &lpart, &rpart))
		{
		case LEFT: l.add(refs_w[i]); ++lc; break;
		case RIGHT: rb.add(refs_w[i]); ++rc; break;
		case BOTH: l.add(lpart); rb.add(rpart); ++lc; ++rc; break;
		}
	}
	const float cost = halfArea(rb.lo, rb.hi) * (float)rc + halfArea(l.lo, l.hi) * (float)lc;
	if(lc > 0 && rc > 0 && cost < split.cost && lc + rc <= in.space)
	{
		split.axis = best_axis;
		split.position = position;
		split.cost = cost;
		split.spatial = true;
		split.left_count = lc;
		split.right_count = rc;
	}
}


SBVHBuilder::PartitionOutcome SBVHBuilder::partition(const NodeInput& in, const Split& split, NodeInput& left, NodeInput& right)
{
	BuildObject* a = refs.data();
	BuildObject* b = scratch.data();
	size_t lc = split.left_count, rc = split.right_count;
	if(split.spatial)
	{
		lc = rc = 0;
		for(size_t i = in.begin; i < in.end; ++i)
		{
			const Side side = spatialSide(a[i], triangles, split.axis, split.position, nullptr, nullptr);
			lc += (side & LEFT) ? 1 : 0;
			rc += (side & RIGHT) ? 1 : 0;
		}
		if(lc + rc > in.space)
			return NO_ROOM;
		if(lc == 0 || rc == 0)
			return EMPTY_SIDE;
	}

	const size_t w = leftSpace(lc, rc, in.space);

	BoxPair l, r;
	size_t li = in.begin, ri = in.begin + w;
	if(split.spatial)
	{
		BuildObject lpart, rpart;
		for(size_t i = in.begin; i < in.end; ++i)
		{
			switch(spatialSide(a[i], triangles, split.axis, split.position, &lpart, &rpart))
			{
			case LEFT: b[li++] = a[i]; l.add(a[i]); break;
			case RIGHT: b[ri++] = a[i]; r.add(a[i]); break;
			case BOTH: b[li++] = lpart; b[ri++] = rpart; l.add(lpart); r.add(rpart); break;
			}
		}
	}
	else
	{
		const CentreBinner binner(in.centre_box, split.num_bins);
		for(size_t i = in.begin; i < in.end; ++i)
		{
			if(binner.binOf(a[i], split.axis) > split.boundary)
			{
				b[ri++] = a[i];
				r.add(a[i]);
			}
			else
			{
				b[li++] = a[i];
				l.add(a[i]);
			}
		}
	}
	std::memcpy(a + in.begin, b + in.begin, lc * sizeof(BuildObject));
	std::memcpy(a + in.begin + w, b + in.begin + w, rc * sizeof(BuildObject));

	left = NodeInput{in.begin, in.begin + lc, w, in.depth + 1, l.box(), l.centreBox()};
	right = NodeInput{in.begin + w, in.begin + w + rc, in.space - w, in.depth + 1, r.box(), r.centreBox()};
	return DONE;
}


void SBVHBuilder::medianSplit(const NodeInput& in, NodeInput& left, NodeInput& right)
{
	const size_t mid = in.begin + (in.end - in.begin) / 2;
	BoxPair l, r;
	for(size_t i = in.begin; i < mid; ++i)
		l.add(refs[i]);
	for(size_t i = mid; i < in.end; ++i)
		r.add(refs[i]);
	const size_t w = mid - in.begin;
	left = NodeInput{in.begin, mid, w, in.depth + 1, l.box(), l.centreBox()};
	right = NodeInput{mid, in.end, in.space - w, in.depth + 1, r.box(), r.centreBox()};
}


void SBVHBuilder::makeLeaf(size_t thread_index, NodeRef ref, const NodeInput& in)
{
	const size_t count = in.end - in.begin;
	PerThreadRecord& rec = per_thread[thread_index];
	if(rec.index_block->capacity - rec.index_block->num_used < count)
		rec.index_block = index_blocks.newBlock(std::max(INDEX_BLOCK_SIZE, count));
	IndexBlock* block = rec.index_block;

	ResultNode& node = ref.entry();
	node.aabbMin = in.box.min;
	node.aabbMax = in.box.max;
	node.left = block->name((size_t)block->num_used);
	node.right = node.left + (int32_t)count;
	node.buildLink = 0;
	node.interior = 0;
	node.depth = (uint8_t)in.depth;
	uint32_t* entries = block->entries() + block->num_used;
	const BuildObject* r = refs.data();
	for(size_t i = in.begin; i < in.end; ++i)
		*entries++ = r[i].getIndex();
	block->num_used += count;
	rec.stats.leafMade(in.depth);
}


void SBVHBuilder::buildNode(size_t thread_index, NodeRef ref, const NodeInput& in)
{
	const size_t count = in.end - in.begin;
	if(in.depth <= MAX_CANCEL_POLL_DEPTH && should_cancel->shouldCancel())
		throw Veltra::CancelledException();
	if(count <= (size_t)LEAF_THRESHOLD || in.depth >= MAX_DEPTH)
	{
		makeLeaf(thread_index, ref, in);
		return;
	}

	const Split split = findSplit(in);
	NodeInput left, right;
	bool median = split.axis < 0;
	if(median)
	{
		if(count <= (size_t)MAX_LEAF_OBJECTS)
		{
			makeLeaf(thread_index, ref, in);
			return;
		}
	}
	else
	{
		if(costTestMakesLeaf(count, MAX_LEAF_OBJECTS, INTERSECTION_COST, split.cost, in.box.halfArea()))
		{
			makeLeaf(thread_index, ref, in);
			return;
		}
		const PartitionOutcome outcome = partition(in, split, left, right);
		if(outcome == EMPTY_SIDE && count <= (size_t)MAX_LEAF_OBJECTS)
		{
			makeLeaf(thread_index, ref, in);
			return;
		}
		median = outcome != DONE;
	}
	if(median)
		medianSplit(in, left, right);

	const NodeRef left_ref = takeSlot(thread_index);
	const size_t left_count = left.end - left.begin, right_count = right.end - right.begin;
	const bool right_by_task = left_count >= (size_t)TASK_SPLIT_THRESHOLD && right_count >= (size_t)TASK_SPLIT_THRESHOLD;
	NodeRef right_ref{nullptr, 0};
	IndexBlock* task_index_block = nullptr;
	if(right_by_task)
	{
		right_ref = NodeRef{node_blocks.newBlock(), 0};
		task_index_block = index_blocks.newBlock();
	}
	else
		right_ref = takeSlot(thread_index);

	{
		ResultNode& node = ref.entry();
		node.aabbMin = in.box.min;
		node.aabbMax = in.box.max;
		node.left = left_ref.name();
		node.right = right_ref.name();
		node.buildLink = -1;
		node.interior = 1;
		node.depth = (uint8_t)in.depth;
	}

	buildNode(thread_index, left_ref, left);

	if(right_by_task)
		build_task_manager->addTask(new SBVHBuildSubtreeTask(this, right_ref.block, task_index_block, right));
	else
		buildNode(thread_index, right_ref, right);
}
