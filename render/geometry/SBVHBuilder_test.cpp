#include "render/geometry/SBVHBuilder.h"

#include "render/geometry/BinningBVHBuilder.h"
#include "render/geometry/BVHTestUtils.h"
#include "core/CancelledException.h"
#include "core/PCG32.h"
#include "core/PrintOutput.h"
#include "core/ShouldCancelCallback.h"
#include "core/TaskManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

namespace
{

using namespace BVHTestUtils;

typedef std::vector<Vec4f> Triangles; // three vertices per triangle, w = 1

Vec4f point(float x, float y, float z) { return Vec4f(x, y, z, 1); }

void addTriangle(Triangles& t, const Vec4f& a, const Vec4f& b, const Vec4f& c)
{
	t.push_back(a);
	t.push_back(b);
	t.push_back(c);
}

size_t numTriangles(const Triangles& t) { return t.size() / 3; }

Vec4f randomPoint(PCG32& rng, float scale = 1.0f)
{
	return point(rng.unitRandom() * scale, rng.unitRandom() * scale, rng.unitRandom() * scale);
}

// Small triangles of edge up to size around random points of [0, extent]^3.
void addSmallTriangles(Triangles& t, size_t n, PCG32& rng, float size, float extent = 1.0f, const Vec4f& offset = Vec4f(0, 0, 0, 0))
{
	for(size_t i = 0; i < n; ++i)
	{
		const Vec4f c = randomPoint(rng, extent) + offset;
		addTriangle(t, c, c + Vec4f(rng.unitRandom() * size, rng.unitRandom() * size, 0, 0),
			c + Vec4f(0, rng.unitRandom() * size, rng.unitRandom() * size, 0));
	}
}

// Long thin triangles from near one corner of the unit cube to near the opposite one.
void addDiagonalNeedles(Triangles& t, size_t n, PCG32& rng)
{
	for(size_t i = 0; i < n; ++i)
	{
		const Vec4f a = randomPoint(rng, 0.2f);
		const Vec4f b = withW(point(1, 1, 1) - randomPoint(rng, 0.2f), 1);
		addTriangle(t, a, b, a + Vec4f(0.002f, 0, 0.001f, 0));
	}
}

// Needles across the whole scene along x, y and z in turn, at random positions.
void addCrossingNeedles(Triangles& t, size_t n, PCG32& rng)
{
	for(size_t i = 0; i < n; ++i)
	{
		const int axis = (int)(i % 3), a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
		Vec4f p = randomPoint(rng), q, r;
		p[axis] = 0;
		q = p;
		q[axis] = 1;
		q[a1] += 0.003f;
		r = p;
		r[axis] = 0.5f;
		r[a2] += 0.003f;
		addTriangle(t, p, q, r);
	}
}

struct Built
{
	ResultNodeVector nodes;
	AlignedVector<uint32_t> indices;
	int max_leaf_depth;
	js::AABBox root_box;
};

Built buildTree(const Triangles& t, size_t num_threads)
{
	Veltra::TaskManager tm(num_threads);
	DontCancelCallback dont_cancel;
	StandardPrintOutput print;
	SBVHBuilder builder(t.data(), numTriangles(t));
	Built b;
	builder.build(tm, dont_cancel, print, false, b.nodes);
	b.indices = builder.getResultObjectIndices();
	b.max_leaf_depth = builder.getMaxLeafDepth();
	b.root_box = builder.getRootAABB();
	return b;
}

js::AABBox triangleBox(const Triangles& t, size_t i)
{
	js::AABBox b = js::AABBox::emptyAABBox();
	for(int v = 0; v < 3; ++v)
		b.enlargeToHoldPoint(t[3 * i + v]);
	return b;
}

struct NodeFacts
{
	std::vector<uint32_t> triangles; // sorted, each once: the triangles of the node's subtree
	size_t space; // the reference space the node owned
	bool spatial; // interior node whose children share triangles
};

// Checks what every tree must satisfy and returns per node the triangles of its subtree, its
// space (recomputed from the counts: a node holds at most one reference per triangle, so its
// reference count is the number of distinct triangles below it) and whether it split
// spatially:
// - every node is reached once from node 0, children are one level deeper and inside their
//   parent's box; leaves' ranges tile the index array, which holds at most 4n entries;
// - leaves over 31 references only at the depth limit; every triangle is referenced;
// - random points of each triangle lie in the box of some leaf that references it;
// - no node's references exceed its space, and a node with no spare space splits by objects.
std::vector<NodeFacts> checkTree(const Built& b, const Triangles& t, uint64_t seed)
{
	const size_t n = numTriangles(t);
	const ResultNodeVector& nodes = b.nodes;
	std::vector<NodeFacts> facts(nodes.size());
	const int failures_before = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
	const auto failed = [&] { return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() > failures_before; };
	EXPECT_LE(b.indices.size(), 4 * n);
	EXPECT_GE(b.indices.size(), n);
	EXPECT_EQ(b.max_leaf_depth, BVHTreeStats::maxLeafDepth(nodes));

	// Top-down walk: reachability, depths, boxes, leaf ranges.
	std::vector<int> visited(nodes.size(), 0), order;
	std::vector<int> leaf_of_entry(b.indices.size(), -1);
	std::vector<int> stack{0};
	while(!stack.empty())
	{
		const int i = stack.back();
		stack.pop_back();
		order.push_back(i);
		EXPECT_EQ(visited[i]++, 0) << "node " << i << " reached twice";
		const ResultNode& node = nodes[i];
		if(!node.interior)
		{
			EXPECT_GE(node.left, 0);
			EXPECT_LE(node.left, node.right);
			EXPECT_LE((size_t)node.right, b.indices.size());
			if(node.depth < BVHBuilder::MAX_DEPTH)
			{
				EXPECT_LE(node.right - node.left, SBVHBuilder::MAX_LEAF_OBJECTS) << "leaf " << i;
			}
			for(int e = std::max(node.left, 0); e < node.right && (size_t)e < b.indices.size(); ++e)
			{
				EXPECT_EQ(leaf_of_entry[e], -1) << "entry " << e << " in two leaves";
				leaf_of_entry[e] = i;
				EXPECT_LT(b.indices[e], n);
			}
			continue;
		}
		if(!checkChildren(nodes, i))
			return facts;
		stack.push_back(node.left);
		stack.push_back(node.right);
	}
	for(size_t i = 0; i < nodes.size(); ++i)
		EXPECT_EQ(visited[i], 1) << "node " << i << " unreachable";
	for(size_t e = 0; e < leaf_of_entry.size(); ++e)
		EXPECT_NE(leaf_of_entry[e], -1) << "entry " << e << " in no leaf";
	if(failed())
		return facts;

	// Bottom-up: each subtree's triangles.
	for(auto it = order.rbegin(); it != order.rend(); ++it)
	{
		const ResultNode& node = nodes[*it];
		std::vector<uint32_t>& tris = facts[*it].triangles;
		if(node.interior)
		{
			const std::vector<uint32_t>& l = facts[node.left].triangles;
			const std::vector<uint32_t>& r = facts[node.right].triangles;
			std::set_union(l.begin(), l.end(), r.begin(), r.end(), std::back_inserter(tris));
			facts[*it].spatial = tris.size() < l.size() + r.size();
		}
		else
		{
			tris.assign(b.indices.data() + node.left, b.indices.data() + node.right);
			std::sort(tris.begin(), tris.end());
			EXPECT_TRUE(std::adjacent_find(tris.begin(), tris.end()) == tris.end()) << "a triangle twice in leaf " << *it;
			tris.erase(std::unique(tris.begin(), tris.end()), tris.end());
		}
	}
	EXPECT_EQ(facts[0].triangles.size(), n) << "triangles missing from the tree";

	// Top-down: spaces.
	facts[0].space = 4 * n;
	for(int i : order)
	{
		const ResultNode& node = nodes[i];
		const size_t count = facts[i].triangles.size();
		EXPECT_LE(count, facts[i].space) << "node " << i;
		if(!node.interior)
			continue;
		if(count == facts[i].space)
		{
			EXPECT_FALSE(facts[i].spatial) << "spatial split without spare space at node " << i;
		}
		const size_t lc = facts[node.left].triangles.size(), rc = facts[node.right].triangles.size();
		EXPECT_LE(lc + rc, facts[i].space) << "node " << i;
		facts[node.left].space = SBVHBuilder::leftSpace(lc, rc, facts[i].space);
		facts[node.right].space = facts[i].space - facts[node.left].space;
	}

	// Coverage: random points of every triangle inside some leaf that references it.
	std::vector<std::vector<int>> leaves_of(n);
	for(size_t e = 0; e < b.indices.size(); ++e)
		leaves_of[b.indices[e]].push_back(leaf_of_entry[e]);
	PCG32 rng(seed);
	for(size_t tri = 0; tri < n; ++tri)
		for(int k = 0; k < 8; ++k)
		{
			float u = rng.unitRandom(), v = rng.unitRandom();
			if(u + v > 1)
			{
				u = 1 - u;
				v = 1 - v;
			}
			const Vec4f p = t[3 * tri] * (1 - u - v) + t[3 * tri + 1] * u + t[3 * tri + 2] * v;
			bool inside = false;
			for(int leaf : leaves_of[tri])
				inside = inside || nodeBox(nodes[leaf]).containsPoint(p);
			EXPECT_TRUE(inside) << "point of triangle " << tri << " in none of its leaves";
			if(!inside)
				return facts;
		}
	return facts;
}

size_t countSpatialSplits(const std::vector<NodeFacts>& facts)
{
	size_t c = 0;
	for(const NodeFacts& f : facts)
		c += f.spatial ? 1 : 0;
	return c;
}

double binnedSAH(const Triangles& t)
{
	Veltra::TaskManager tm(2);
	DontCancelCallback dont_cancel;
	StandardPrintOutput print;
	BinningBVHBuilder builder(SBVHBuilder::LEAF_THRESHOLD, SBVHBuilder::MAX_LEAF_OBJECTS, SBVHBuilder::INTERSECTION_COST, numTriangles(t));
	for(size_t i = 0; i < numTriangles(t); ++i)
		builder.setObject(i, triangleBox(t, i));
	ResultNodeVector nodes;
	builder.build(tm, dont_cancel, print, false, nodes);
	return BVHTreeStats::sahCost(nodes, SBVHBuilder::INTERSECTION_COST);
}

enum class Scene
{
	Small, // small triangles in the unit cube
	Needles, // small triangles and long diagonal needles
	Crossing, // only needles, all across the scene along x, y and z
	Flat // small triangles and needles in the plane z = 0.5
};

Triangles makeScene(Scene scene, size_t n, uint64_t seed)
{
	PCG32 rng(seed);
	Triangles t;
	switch(scene)
	{
	case Scene::Small: addSmallTriangles(t, n, rng, 0.03f); break;
	case Scene::Needles:
		addSmallTriangles(t, n - n / 20, rng, 0.03f);
		addDiagonalNeedles(t, n / 20, rng);
		break;
	case Scene::Crossing: addCrossingNeedles(t, n, rng); break;
	case Scene::Flat:
		addSmallTriangles(t, n - n / 20, rng, 0.03f);
		addDiagonalNeedles(t, n / 20, rng);
		for(Vec4f& v : t)
			v.z = 0.5f;
		break;
	}
	return t;
}

const char* sceneName(Scene s)
{
	switch(s)
	{
	case Scene::Small: return "small";
	case Scene::Needles: return "needles";
	case Scene::Crossing: return "crossing";
	case Scene::Flat: return "flat";
	}
	return "";
}

// Node for node from the roots: same boxes, depths and leaf contents (node and entry numbers
// may follow the timing of the tasks).
void expectSameStructure(const Built& a, int ia, const Built& b, int ib)
{
	const ResultNode& x = a.nodes[ia];
	const ResultNode& y = b.nodes[ib];
	ASSERT_EQ(x.interior, y.interior);
	ASSERT_EQ(x.depth, y.depth);
	ASSERT_TRUE(x.aabbMin == y.aabbMin && x.aabbMax == y.aabbMax);
	if(!x.interior)
	{
		ASSERT_EQ(x.right - x.left, y.right - y.left);
		ASSERT_TRUE(std::equal(a.indices.data() + x.left, a.indices.data() + x.right, b.indices.data() + y.left));
		return;
	}
	expectSameStructure(a, x.left, b, y.left);
	expectSameStructure(a, x.right, b, y.right);
}

} // namespace


TEST(SBVHBuilderTest, TreesOfEveryScene)
{
	for(Scene scene : {Scene::Small, Scene::Needles, Scene::Crossing, Scene::Flat})
		for(size_t n : {size_t(1), size_t(5), size_t(40), size_t(600), size_t(5000)})
		{
			SCOPED_TRACE(testing::Message() << sceneName(scene) << " n " << n);
			const Triangles t = makeScene(scene, n, 7 * n + (uint64_t)scene);
			const Built b = buildTree(t, 3);
			checkTree(b, t, n);
			js::AABBox all = js::AABBox::emptyAABBox();
			for(size_t i = 0; i < numTriangles(t); ++i)
				all.enlargeToHoldAABBox(triangleBox(t, i));
			EXPECT_TRUE(b.root_box == all);
			EXPECT_TRUE(nodeBox(b.nodes[0]) == all);
		}
}

TEST(SBVHBuilderTest, ZeroAndOneTriangle)
{
	const Built empty = buildTree(Triangles(), 2);
	ASSERT_EQ(empty.nodes.size(), 1u);
	EXPECT_EQ(empty.nodes[0].interior, 0);
	EXPECT_EQ(empty.nodes[0].left, 0);
	EXPECT_EQ(empty.nodes[0].right, 0);
	EXPECT_TRUE(nodeBox(empty.nodes[0]) == js::AABBox::emptyAABBox());
	EXPECT_EQ(empty.indices.size(), 0u);
	EXPECT_EQ(empty.max_leaf_depth, 0);

	Triangles one;
	addTriangle(one, point(0, 0, 0), point(1, 0, 0), point(0, 1, 2));
	const Built b = buildTree(one, 2);
	ASSERT_EQ(b.nodes.size(), 1u);
	EXPECT_EQ(b.nodes[0].left, 0);
	EXPECT_EQ(b.nodes[0].right, 1);
	EXPECT_EQ(b.indices[0], 0u);
	EXPECT_TRUE(nodeBox(b.nodes[0]) == js::AABBox(point(0, 0, 0), point(1, 1, 2)));
}

// Long thin triangles across many small ones are cut: each ends in several leaves whose boxes
// are tighter than its own, and the tree costs less than the binned builder's.
TEST(SBVHBuilderTest, SpatialSplitsCutLongTrianglesAndLowerTheCost)
{
	for(Scene scene : {Scene::Needles, Scene::Flat})
	{
		SCOPED_TRACE(sceneName(scene));
		const Triangles t = makeScene(scene, 4000, 99);
		const Built b = buildTree(t, 3);
		const std::vector<NodeFacts> facts = checkTree(b, t, 5);
		EXPECT_GT(b.indices.size(), numTriangles(t));
		EXPECT_GT(countSpatialSplits(facts), 0u);

		const size_t needle = numTriangles(t) - 1; // the last needle
		const js::AABBox needle_box = triangleBox(t, needle);
		int leaves = 0;
		for(const ResultNode& node : b.nodes)
			if(!node.interior && std::find(b.indices.data() + node.left, b.indices.data() + node.right, (uint32_t)needle) != b.indices.data() + node.right)
			{
				++leaves;
				EXPECT_LT(nodeBox(node).halfArea(), needle_box.halfArea());
			}
		EXPECT_GT(leaves, 2);

		const double sbvh = BVHTreeStats::sahCost(b.nodes, SBVHBuilder::INTERSECTION_COST);
		const double binned = binnedSAH(t);
		EXPECT_LT(sbvh, binned * 0.9) << "SBVH " << sbvh << " binned " << binned;
	}
}

// Two clusters far apart: the root's object split separates them with disjoint boxes, so no
// spatial split is tried there even though each cluster is full of long triangles.
TEST(SBVHBuilderTest, FarApartClustersSplitByObjectsAtTheRoot)
{
	PCG32 rng(3);
	Triangles t;
	addSmallTriangles(t, 1000, rng, 0.03f);
	addDiagonalNeedles(t, 50, rng);
	const size_t first = numTriangles(t);
	Triangles far;
	addSmallTriangles(far, 1000, rng, 0.03f);
	addDiagonalNeedles(far, 50, rng);
	for(const Vec4f& v : far)
		t.push_back(v + Vec4f(100, 0, 0, 0));

	const Built b = buildTree(t, 3);
	const std::vector<NodeFacts> facts = checkTree(b, t, 1);
	ASSERT_TRUE(b.nodes[0].interior);
	EXPECT_FALSE(facts[0].spatial);
	for(int child : {b.nodes[0].left, b.nodes[0].right})
	{
		const std::vector<uint32_t>& tris = facts[child].triangles;
		ASSERT_EQ(tris.size(), first);
		EXPECT_TRUE(tris.front() >= first || tris.back() < first) << "clusters mixed";
	}
	EXPECT_GT(countSpatialSplits(facts), 0u); // inside the clusters
}

// Needles that all cross the scene are cut by most spatial splits, until nodes have no spare
// space left; checkTree shows that those split by objects only. (Here the greedy splits do not
// lower the tree's final SAH cost below the binned builder's; no such claim is tested.)
TEST(SBVHBuilderTest, NodesWithoutSpareSpaceSplitByObjects)
{
	const Triangles t = makeScene(Scene::Crossing, 3000, 17);
	const Built b = buildTree(t, 3);
	const std::vector<NodeFacts> facts = checkTree(b, t, 2);
	size_t full_interior = 0;
	for(size_t i = 0; i < b.nodes.size(); ++i)
		if(b.nodes[i].interior && facts[i].triangles.size() == facts[i].space)
			++full_interior;
	EXPECT_GT(full_interior, 0u);
	EXPECT_GT(b.indices.size(), 2 * numTriangles(t));
}

// Identical triangles: no split is found, median splits go down to leaves of at most 31.
TEST(SBVHBuilderTest, IdenticalTrianglesGiveMedianSplits)
{
	Triangles t;
	for(int i = 0; i < 1000; ++i)
		addTriangle(t, point(0, 0, 0), point(1, 0, 0), point(0, 1, 1));
	const Built b = buildTree(t, 2);
	const std::vector<NodeFacts> facts = checkTree(b, t, 3);
	EXPECT_EQ(b.indices.size(), 1000u);
	EXPECT_EQ(countSpatialSplits(facts), 0u);
	for(size_t i = 0; i < b.nodes.size(); ++i)
	{
		const size_t count = facts[i].triangles.size();
		if(b.nodes[i].interior)
		{
			EXPECT_EQ(facts[b.nodes[i].left].triangles.size(), count / 2);
		}
		else
		{
			EXPECT_LE(count, 31u);
			EXPECT_GE(count, 15u); // 1000 halves to 31 or 32, then 15 or 16
		}
	}
}

// A chain of points peeled off one per level (each 64 times further from the origin than the
// last, along x, then y, then z; products of extents stay finite) over a heap of identical
// triangles: the depth limit makes a leaf
// of more than 600 references, whose entries stay contiguous.
TEST(SBVHBuilderTest, DepthLimitLeafLargerThanAnIndexBlock)
{
	Triangles t;
	for(int i = 0; i < 700; ++i)
		addTriangle(t, point(0, 0, 0), point(0, 0, 0), point(0, 0, 0));
	for(int axis = 0; axis < 3; ++axis)
		for(int e = -72; e <= 48; e += 6)
		{
			Vec4f p = point(0, 0, 0);
			p[axis] = std::ldexp(1.0f, e);
			addTriangle(t, p, p, p);
		}
	const Built b = buildTree(t, 2);
	checkTree(b, t, 4);
	EXPECT_EQ(b.max_leaf_depth, BVHBuilder::MAX_DEPTH);
	bool found = false;
	for(const ResultNode& n : b.nodes)
		if(!n.interior && n.depth == BVHBuilder::MAX_DEPTH && n.right - n.left > (int)SBVHBuilder::INDEX_BLOCK_SIZE)
			found = true;
	EXPECT_TRUE(found);
}

TEST(SBVHBuilderTest, LeftSpaceIsProportionalAndFitsBoth)
{
	struct Case
	{
		size_t left, right, space, expected;
	};
	const Case cases[] = {
		{10, 10, 40, 20}, // proportional
		{1, 3, 8, 2}, // 2.0 + 0.5 truncates to 2
		{3, 1, 5, 4}, // 3.75 + 0.5 -> 4
		{5, 5, 10, 5}, // no spare space
		{1, 99, 100, 1}, // at least the left count
		{99, 1, 100, 99}, // the right keeps its count
		{7, 2, 9, 7}};
	for(const Case& c : cases)
		EXPECT_EQ(SBVHBuilder::leftSpace(c.left, c.right, c.space), c.expected) << c.left << " " << c.right << " " << c.space;
}

// The splits, leaves and their contents do not depend on the number of runner threads.
TEST(SBVHBuilderTest, SameTreeOnAnyNumberOfThreads)
{
	const Triangles t = makeScene(Scene::Needles, 30000, 42);
	const Built one = buildTree(t, 1);
	for(size_t threads : {size_t(2), size_t(8)})
	{
		SCOPED_TRACE(threads);
		const Built other = buildTree(t, threads);
		ASSERT_EQ(other.nodes.size(), one.nodes.size());
		ASSERT_EQ(other.indices.size(), one.indices.size());
		expectSameStructure(one, 0, other, 0);
		EXPECT_EQ(other.max_leaf_depth, one.max_leaf_depth);
	}
}

// A cancel at any poll, the first being the one after the reference set-up, throws; the
// builder builds again afterwards.
TEST(SBVHBuilderTest, CancelAtAnyPollThrowsAndBuildsAgainAfterwards)
{
	const Triangles t = makeScene(Scene::Needles, 5000, 3);
	Veltra::TaskManager tm(3);
	StandardPrintOutput print;
	SBVHBuilder builder(t.data(), numTriangles(t));
	ResultNodeVector nodes;

	CancelAtPoll counter(std::numeric_limits<int>::max());
	builder.build(tm, counter, print, false, nodes);
	const int num_polls = counter.polls;
	ASSERT_GT(num_polls, 7);

	for(int k = 1; k <= num_polls; ++k)
	{
		CancelAtPoll cancel(k);
		EXPECT_THROW(builder.build(tm, cancel, print, false, nodes), Veltra::CancelledException) << "poll " << k;
	}

	DontCancelCallback dont_cancel;
	Built b;
	builder.build(tm, dont_cancel, print, false, b.nodes);
	b.indices = builder.getResultObjectIndices();
	b.max_leaf_depth = builder.getMaxLeafDepth();
	checkTree(b, t, 6);
	const Built fresh = buildTree(t, 3);
	expectSameStructure(b, 0, fresh, 0);

	// Zero triangles never poll: the empty leaf even when cancelled from the start.
	SBVHBuilder empty_builder(nullptr, 0);
	CancelAtPoll always(1);
	empty_builder.build(tm, always, print, false, nodes);
	EXPECT_EQ(nodes.size(), 1u);
}

// A reference cut by a plane: each side is the reference's box limited to the box of the
// triangle's part on that side (crossing points included).
TEST(SBVHBuilderTest, SplitReferenceClipsTheTriangle)
{
	Triangles t;
	addTriangle(t, point(0, 0, 0), point(2, 0, 0), point(0, 2, 1));
	struct Case
	{
		js::AABBox ref;
		int axis;
		float position;
		js::AABBox left, right;
	};
	const js::AABBox whole = triangleBox(t, 0);
	const Case cases[] = {
		{whole, 0, 1.0f, js::AABBox(point(0, 0, 0), point(1, 2, 1)), js::AABBox(point(1, 0, 0), point(2, 1, 0.5f))},
		{whole, 1, 0.5f, js::AABBox(point(0, 0, 0), point(2, 0.5f, 0.25f)), js::AABBox(point(0, 0.5f, 0.25f), point(1.5f, 2, 1))},
		// An already cut reference stays within its box.
		{js::AABBox(point(0, 0, 0), point(1, 2, 1)), 1, 1.0f, js::AABBox(point(0, 0, 0), point(1, 1, 0.5f)),
			js::AABBox(point(0, 1, 0.5f), point(1, 2, 1))}};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "axis " << c.axis << " position " << c.position);
		js::AABBox l, r;
		SBVHBuilder::splitReference(t.data(), c.ref, c.axis, c.position, l, r);
		EXPECT_TRUE(l == c.left) << l.min.x << " " << l.min.y << " " << l.min.z << " / " << l.max.x << " " << l.max.y << " " << l.max.z;
		EXPECT_TRUE(r == c.right) << r.min.x << " " << r.min.y << " " << r.min.z << " / " << r.max.x << " " << r.max.y << " " << r.max.z;
	}
}
