/*
 * Picks one light for a shaded point, with a probability that follows an estimate of its
 * contribution, and computes that probability again for a given light. build turns a binary
 * hierarchy into a tree of nodes with up to 32 children, whose leaves hold light indices. sample
 * walks down from the root with one random draw per node; pdfAt climbs from a light's leaf slot
 * through the parent links, multiplying the same ratios. Both depend on groupImportances, and a
 * change to one walk must be matched in the other. Queries read the node list that build rewrites,
 * so they must not overlap it.
 */
#include "render/world/LightSelector.h"

#include "render/world/RenderObject.h"
#include "render/geometry/NonBinningBVHBuilder.h"
#include "render/geometry/PathSampler.h"
#include "core/Exception.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>


namespace
{

typedef BVHBuilder::ResultNodeVector HierarchyNodes;

// One unit in the last place below the float nearest to 1 / (4 pi^2).
const float WEIGHT_CONSTANT = 0.025330294f;
const float HALF_PI = 1.5707964f;
const float TWO_PI = 6.2831855f;

bool sameNormal(const Vec4f& a, const Vec4f& b)
{
	for(int i = 0; i < 4; ++i)
		if(!(std::fabs(a[i] - b[i]) <= 1.0e-5f)) // a NaN difference counts as different
			return false;
	return true;
}

// All bits set or all clear, as the and/andnot selection in groupImportances expects. The set
// pattern is a NaN when read as a float, so it is fit only for bitwise use.
float planarMaskValue(bool planar)
{
	const uint32_t bits = planar ? 0xFFFFFFFFu : 0u;
	float f;
	std::memcpy(&f, &bits, 4);
	return f;
}

} // namespace


// What a built child hands up to its parent.
struct LightSelector::ChildSummary
{
	float power;
	bool planar;
	Vec4f normal;
};


LightSelector::LightSelector()
{}

LightSelector::~LightSelector()
{}


LightSelector::Light LightSelector::lightFromObject(const RenderObject& ob)
{
	Light l;
	l.bounds = ob.world_bounds;
	l.normal = ob.planar_emitter_normal;
	// An object without emitter information gets power 0 but keeps its place, so light indices
	// still match the input order.
	l.power = ob.emitter_info.nonNull() ? ob.emitter_info->total_sampling_weight : 0.f;
	l.planar = ob.is_planar_emitter;
	return l;
}


// Builds from plain Light records, then fills the sorted table in which pdf looks up an object
// pointer. The table has to come second because the inner build clears it.
void LightSelector::build(Veltra::TaskManager& task_manager, ShouldCancelCallback& should_cancel, const std::vector<RenderObject*>& lights,
	PrintOutput& print_output)
{
	std::vector<Light> inputs(lights.size());
	for(size_t i = 0; i < lights.size(); ++i)
		inputs[i] = lightFromObject(*lights[i]);
	build(task_manager, should_cancel, inputs, print_output);

	index_by_object.resize(lights.size());
	for(size_t i = 0; i < lights.size(); ++i)
		index_by_object[i] = std::make_pair((const RenderObject*)lights[i], (int32_t)i);
	std::sort(index_by_object.begin(), index_by_object.end());
}


void LightSelector::build(Veltra::TaskManager& task_manager, ShouldCancelCallback& should_cancel, const std::vector<Light>& lights,
	PrintOutput& print_output)
{
	nodes.resize(0);
	few_lights = false;
	lone_light = lights.size() == 1 && lights[0].power > 0 && std::isfinite(lights[0].power);
	index_by_object.clear();
	light_nodes.assign(lights.size(), -1);
	light_slots.assign(lights.size(), -1);

	std::vector<js::AABBox> boxes(lights.size() + 1);
	for(size_t i = 0; i < lights.size(); ++i)
		boxes[i] = lights[i].bounds;

	HierarchyNodes hierarchy;
	std::vector<uint32_t> indices;
	{
		NonBinningBVHBuilder builder(/*leaf_threshold=*/32, /*max_leaf_objects=*/32, /*intersection_cost=*/100.0f, boxes.data(), lights.size());
		builder.build(task_manager, should_cancel, print_output, /*verbose=*/true, hierarchy);
		const AlignedVector<uint32_t>& result = builder.getResultObjectIndices();
		indices.assign(result.begin(), result.end());
	}

	ChildSummary root;
	buildNode(&hierarchy, 0, -1, -1, lights, indices.data(), root);
	// Holds when the root is a leaf of one to four lights; an empty leaf has 0 groups and takes
	// the general walk.
	few_lights = nodes.size() == 1 && nodes[0].is_leaf && nodes[0].num_groups == 1;
}


// Appends the node for hierarchy entry h before those of its subtree, so the root is node 0 and a
// child's index is known before the recursion. Power and planarity come back up through
// summary_out.
void LightSelector::buildNode(const void* hierarchy_, int h, int parent, int parent_slot, const std::vector<Light>& lights,
	const uint32_t* indices, ChildSummary& summary_out)
{
	const HierarchyNodes& hierarchy = *static_cast<const HierarchyNodes*>(hierarchy_);
	const BVHBuilder::ResultNode& hnode = hierarchy[h];

	// The node is addressed by index from here on, since push_back in the recursion may move the
	// storage and leave references dangling.
	const size_t node_index = nodes.size();
	{
		Node blank;
		std::memset(&blank, 0, sizeof(Node));
		for(int j = 0; j < MAX_CHILDREN; ++j)
			blank.child_indices[j] = EMPTY_SLOT;
		blank.parent = parent;
		blank.parent_slot = parent_slot;
		nodes.push_back(blank);
	}

	// Child j's sphere, weight, planar mask and normal; f groups.
	auto setChild = [this, node_index](int j, int f, const js::AABBox& box, float power, bool planar, const Vec4f& normal, int32_t child_index) {
		Node& node = nodes[node_index];
		// Children are dealt round the groups: with 10 children and f = 3, child 7 goes to group
		// 1, lane 2. childImportances undoes this mapping and must change with it.
		const int g = j % f, lane = j / f;
		const Vec4f centre = (box.min + box.max) * 0.5f;
		const Vec4f d = box.min - centre;
		// Squared half diagonal, so the sphere passes through the box corners: a 2 x 2 x 2 box
		// gives 3.
		const float radius2 = d.x * d.x + d.y * d.y + d.z * d.z;
		float(*G)[4] = node.groups[g];
		G[CentreX][lane] = centre.x;
		G[CentreY][lane] = centre.y;
		G[CentreZ][lane] = centre.z;
		G[NormalX][lane] = normal.x;
		G[NormalY][lane] = normal.y;
		G[NormalZ][lane] = normal.z;
		G[PlanarMask][lane] = planarMaskValue(planar);
		G[Radius][lane] = std::sqrt(radius2);
		// At a distance the cone term grows with the squared radius; dividing by it here leaves a
		// falloff of power over squared distance.
		G[Weight][lane] = power * WEIGHT_CONSTANT / radius2;
		node.child_indices[j] = child_index;
	};

	auto fillEmptySlots = [this, node_index](int num_children, int f) {
		Node& node = nodes[node_index];
		for(int j = num_children; j < 4 * f; ++j)
		{
			// Weight 0 gives unused lanes importance 0, so they are not chosen; 10 children in 3
			// groups leave slots 10 and 11 to fill.
			float(*G)[4] = node.groups[j % f];
			const int lane = j / f;
			for(int field = 0; field < NUM_FIELDS; ++field)
				G[field][lane] = 0;
			G[Radius][lane] = 1.0f;
			node.child_indices[j] = EMPTY_SLOT;
		}
	};

	summary_out.power = 0;
	summary_out.planar = true;
	summary_out.normal = Vec4f(0, 0, 0, 0);

	if(!hnode.interior)
	{
		const int count = hnode.right - hnode.left;
		if(count > MAX_CHILDREN) // only past the hierarchy's depth limit
			throw Veltra::Exception("Light selector: " + std::to_string(count) + " lights in one leaf of the light hierarchy (at most 32).");
		const int f = (count + 3) / 4;
		nodes[node_index].is_leaf = 1;
		nodes[node_index].num_groups = f;
		for(int j = 0; j < count; ++j)
		{
			const uint32_t k = indices[hnode.left + j];
			const Light& light = lights[k];
			setChild(j, f, light.bounds, light.power, light.planar, light.normal, (int32_t)k);
			light_nodes[k] = (int32_t)node_index;
			light_slots[k] = j;

			summary_out.power += light.power;
			if(j == 0)
				summary_out.normal = light.normal;
			// Compared with the first light, not the previous one, so small differences cannot add
			// up along the leaf.
			summary_out.planar = summary_out.planar && light.planar && sameNormal(light.normal, summary_out.normal);
		}
		if(count == 0)
			summary_out.planar = false;
		fillEmptySlots(count, f);
		return;
	}

	// Collapse up to 32 hierarchy subtrees under this node, breadth first.
	int collected[MAX_CHILDREN];
	int num_collected = 0;
	std::deque<int> queue{h};
	// Each pass either replaces an interior entry by its two children, raising the entry count by
	// one, or sets a leaf aside, leaving the count unchanged. It therefore stops at exactly 32
	// without overrunning collected; subtrees still queued become children as they are.
	while(!queue.empty())
	{
		const int e = queue.front();
		queue.pop_front();
		if(hierarchy[e].interior)
		{
			queue.push_back(hierarchy[e].left);
			queue.push_back(hierarchy[e].right);
			if((int)queue.size() + num_collected >= MAX_CHILDREN)
				break;
		}
		else
			collected[num_collected++] = e;
	}
	for(int e : queue)
		collected[num_collected++] = e;

	const int f = (num_collected + 3) / 4;
	nodes[node_index].is_leaf = 0;
	nodes[node_index].num_groups = f;
	for(int j = 0; j < num_collected; ++j)
	{
		const int c = collected[j];
		const int32_t child_node = (int32_t)nodes.size();
		ChildSummary child;
		buildNode(hierarchy_, c, (int)node_index, j, lights, indices, child);
		const js::AABBox box(hierarchy[c].aabbMin, hierarchy[c].aabbMax);
		setChild(j, f, box, child.power, child.planar, child.normal, child_node);

		summary_out.power += child.power;
		if(j == 0)
			summary_out.normal = child.normal;
		summary_out.planar = summary_out.planar && child.planar && sameNormal(child.normal, summary_out.normal);
	}
	fillEmptySlots(num_collected, f);
}


namespace
{

// The importances of the four children of one group of a node at P.
inline __m128 groupImportances(const float (*G)[4], const __m128 Px, const __m128 Py, const __m128 Pz, const __m128 Nx, const __m128 Ny,
	const __m128 Nz, bool receiver_two_sided)
{
	const __m128 zero = _mm_setzero_ps();
	const __m128 one = _mm_set1_ps(1.0f);
	const __m128 half_pi = _mm_set1_ps(HALF_PI);
	const __m128 abs_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));

	const __m128 vx = _mm_sub_ps(_mm_load_ps(G[LightSelector::CentreX]), Px);
	const __m128 vy = _mm_sub_ps(_mm_load_ps(G[LightSelector::CentreY]), Py);
	const __m128 vz = _mm_sub_ps(_mm_load_ps(G[LightSelector::CentreZ]), Pz);
	const __m128 dist2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(vx, vx), _mm_mul_ps(vy, vy)), _mm_mul_ps(vz, vz));
	const __m128 inv_dist = _mm_rsqrt_ps(dist2); // the estimate (about 12 bits) is enough here
	// Sine of the half angle the sphere subtends at P. The clamp to 1 covers a P inside the sphere
	// and keeps the square root below from a negative argument.
	const __m128 sin_a = _mm_min_ps(_mm_mul_ps(_mm_load_ps(G[LightSelector::Radius]), inv_dist), one);
	// At least the half angle itself, since asin(x) <= pi/2 x on [0, 1]. Added to the cosine at
	// the centre, it allows for the sphere's extent: with sin_a 0.5 the spread is 0.785, so a
	// centre below the horizon at cosine -0.5 still gets 0.285.
	const __m128 spread = _mm_mul_ps(half_pi, sin_a);

	__m128 cos_r = _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(Nx, vx), _mm_mul_ps(Ny, vy)), _mm_mul_ps(Nz, vz)), inv_dist);
	if(receiver_two_sided)
		cos_r = _mm_and_ps(cos_r, abs_mask);
	// max(x, 0) gives 0 for a NaN x.
	const __m128 receiver = _mm_min_ps(_mm_max_ps(_mm_add_ps(cos_r, spread), zero), one);

	// The vector runs from P to the light, so an emitter facing P has a negative cosine; hence the
	// subtraction below.
	const __m128 cos_e = _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(G[LightSelector::NormalX]), vx),
		_mm_mul_ps(_mm_load_ps(G[LightSelector::NormalY]), vy)), _mm_mul_ps(_mm_load_ps(G[LightSelector::NormalZ]), vz)), inv_dist);
	const __m128 emitter_planar = _mm_min_ps(_mm_max_ps(_mm_sub_ps(spread, cos_e), zero), one);
	const __m128 mask = _mm_load_ps(G[LightSelector::PlanarMask]);
	const __m128 emitter = _mm_or_ps(_mm_and_ps(mask, emitter_planar), _mm_andnot_ps(mask, one));

	// Solid angle of the bounding sphere, over 2 pi.
	const __m128 cone = _mm_sub_ps(one, _mm_sqrt_ps(_mm_sub_ps(one, _mm_mul_ps(sin_a, sin_a))));
	return _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(emitter, receiver), cone), _mm_load_ps(G[LightSelector::Weight]));
}

} // namespace


// Writes 4 * num_groups values in slot order and leaves the rest of importances_out unset. The
// total is summed in the order that sample's running sum follows.
float LightSelector::childImportances(const Node& node, const Vec4f& P, const Vec4f& N, bool receiver_two_sided, float* importances_out) const
{
	const __m128 Px = _mm_set1_ps(P.x), Py = _mm_set1_ps(P.y), Pz = _mm_set1_ps(P.z);
	const __m128 Nx = _mm_set1_ps(N.x), Ny = _mm_set1_ps(N.y), Nz = _mm_set1_ps(N.z);

	const int f = node.num_groups;
	alignas(16) float by_group[MAX_GROUPS * 4];
	for(int g = 0; g < f; ++g)
		_mm_store_ps(by_group + 4 * g, groupImportances(node.groups[g], Px, Py, Pz, Nx, Ny, Nz, receiver_two_sided));

	float total = 0;
	for(int j = 0; j < 4 * f; ++j)
	{
		importances_out[j] = by_group[4 * (j % f) + j / f];
		total += importances_out[j];
	}
	return total;
}


int LightSelector::sampleFewLights(const Vec4f& P, const Vec4f& N, bool receiver_two_sided, PathSampler& sampler, float& prob_out) const
{
	// The root is a leaf of one group: its slots are the lanes, in slot order, and the
	// arithmetic is that of the tree walk's single level (same importances, same sums, same
	// draw), only without its bookkeeping.
	const Node& node = nodes[0];
	alignas(16) float imp[4];
	_mm_store_ps(imp, groupImportances(node.groups[0], _mm_set1_ps(P.x), _mm_set1_ps(P.y), _mm_set1_ps(P.z), _mm_set1_ps(N.x),
		_mm_set1_ps(N.y), _mm_set1_ps(N.z), receiver_two_sided));
	float total = 0;
	for(int j = 0; j < 4; ++j)
		total += imp[j];
	if(total == 0 || std::isnan(total))
		return -1;

	const float target = sampler.next1D() * total;
	int chosen = 0;
	float running = imp[0];
	// The negated test also moves on for a NaN target, which ends in -1.
	while(!(running > target))
	{
		if(++chosen == 4)
			return -1;
		running += imp[chosen];
	}
	const int32_t child = node.child_indices[chosen];
	if(child == EMPTY_SLOT)
		return -1;
	const float prob = imp[chosen] / total;
	if(prob == 0 || std::isnan(prob))
		return -1;
	prob_out = prob;
	return child;
}


// Returns a light index, or -1 with prob_out untouched when no light is chosen.
int LightSelector::sample(const Vec4f& P, const Vec4f& N, bool receiver_two_sided, PathSampler& sampler, float& prob_out) const
{
	if(nodes.empty())
		return -1;
	if(few_lights)
		return sampleFewLights(P, N, receiver_two_sided, sampler, prob_out);

	float prob = 1;
	int node_index = 0;
	while(true)
	{
		const Node& node = nodes[node_index];
		float importances[MAX_CHILDREN];
		const float total = childImportances(node, P, N, receiver_two_sided, importances);
		if(total == 0 || std::isnan(total))
			return -1;

		// Takes the first slot whose running sum exceeds the target. The strict comparison passes
		// over importance 0: with 1, 0, 3, 0 and a draw of 0.25 the target is 1, so slot 2 is
		// taken with probability 0.75.
		const float target = sampler.next1D() * total;
		float running = 0;
		int chosen = -1;
		for(int j = 0; j < 4 * node.num_groups; ++j)
		{
			running += importances[j];
			if(running > target)
			{
				chosen = j;
				break;
			}
		}
		if(chosen < 0)
			return -1;
		const int32_t child = node.child_indices[chosen];
		if(child == EMPTY_SLOT)
			return -1;
		// Levels multiply: 0.75 at the root and 0.5 in the leaf give 0.375.
		prob *= importances[chosen] / total;

		if(node.is_leaf)
		{
			if(prob == 0 || std::isnan(prob))
				return -1;
			prob_out = prob;
			return child;
		}
		node_index = child;
	}
}


// Matches sample only for the same P, N and receiver_two_sided, since the importances are computed
// afresh at each level.
float LightSelector::pdfAt(const Vec4f& P, const Vec4f& N, bool receiver_two_sided, int node_index, int slot) const
{
	if(node_index < 0)
		return 1.0f;

	float p = 1;
	while(true)
	{
		const Node& node = nodes[node_index];
		float importances[MAX_CHILDREN];
		const float total = childImportances(node, P, N, receiver_two_sided, importances);
		// Where nothing has importance, sample chooses nothing: probability 0, not 0 / 0.
		if(total == 0 || std::isnan(total))
			return 0;
		p *= importances[slot] / total;
		if(node.parent < 0)
			return p;
		slot = node.parent_slot;
		node_index = node.parent;
	}
}


float LightSelector::pdf(const Vec4f& P, const Vec4f& N, bool receiver_two_sided, int light_index) const
{
	return pdfAt(P, N, receiver_two_sided, getLightNode((size_t)light_index), getLightSlot((size_t)light_index));
}


float LightSelector::pdf(const Vec4f& P, const Vec4f& N, bool receiver_two_sided, const RenderObject* light) const
{
	// Entries are ordered by pointer, then index, so searching with index 0 lands on the object's
	// first entry. An object not in the table has probability 0.
	const auto it = std::lower_bound(index_by_object.begin(), index_by_object.end(), std::make_pair(light, (int32_t)0));
	if(it == index_by_object.end() || it->first != light)
		return 0;
	return pdf(P, N, receiver_two_sided, it->second);
}


// Sums the root's children only, without descending. The factor 2 pi turns the cone term back into
// a solid angle: a lone non-planar light of power 100 and radius 1, faced from distance 10, gives
// about 0.08, close to 100 / (4 pi 10^2).
float LightSelector::totalWeight(const Vec4f& P, const Vec4f& N, bool receiver_two_sided) const
{
	if(nodes.empty())
		return 0;
	float importances[MAX_CHILDREN];
	return TWO_PI * childImportances(nodes[0], P, N, receiver_two_sided, importances);
}
