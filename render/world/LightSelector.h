#pragma once

#include "core/AABBox.h"
#include "core/AlignedVector.h"
#include "core/Vec4f.h"

#include <cstdint>
#include <utility>
#include <vector>

class PathSampler;
class PrintOutput;
class RenderObject;
class ShouldCancelCallback;
namespace Veltra { class TaskManager; }


// Chooses one area light for a shading point with a probability that follows an estimate of
// what the light can contribute there (power, distance, solid angle, orientation of emitter
// and receiver), and answers that probability for any light.
//
// A tree of up to 32-way nodes, collapsed from a two-way SAH hierarchy over the lights' boxes
// and laid out for four-wide SIMD: a node's children are spread lane-major over up to eight
// groups of four (child slot j of a node with f groups lives in group j mod f, lane j div f).
//
// Built on the world-build thread; sample, pdf and totalWeight only read and run on all
// render threads at once, allocating nothing.
class LightSelector
{
public:
	// What the selector reads of one light.
	struct Light
	{
		js::AABBox bounds; // world space
		Vec4f normal; // unit world-space normal of a planar light
		float power; // emitted power (the emitter's total sampling weight)
		bool planar; // a planar, one-sided light: nothing is emitted behind it
	};

	// The node layout: nine 4-float vectors per group of four children.
	enum Field
	{
		CentreX = 0, CentreY, CentreZ, NormalX, NormalY, NormalZ,
		PlanarMask, // all bits set for a planar child, else 0
		Radius, Weight,
		NUM_FIELDS
	};

	static constexpr int MAX_CHILDREN = 32;
	static constexpr int MAX_GROUPS = 8;
	static constexpr int EMPTY_SLOT = -666;

	struct alignas(64) Node
	{
		float groups[MAX_GROUPS][NUM_FIELDS][4];
		int32_t num_groups; // ceil(children / 4)
		int32_t is_leaf; // 1: children are lights; 0: children are nodes
		int32_t parent; // -1 for the root
		int32_t parent_slot; // this node's slot in its parent, -1 for the root
		int32_t child_indices[MAX_CHILDREN]; // light index (leaf), node index (interior), or EMPTY_SLOT
	};

	LightSelector();
	~LightSelector();

	// What the selector reads of an area light's render object: world bounds, the emitter
	// info's total sampling weight (0 without emitter info), the planar flag and normal.
	static Light lightFromObject(const RenderObject& ob);

	// Builds the tree over the lights (index k of the list is light k) through a two-way
	// exact-SAH hierarchy built on task_manager. Throws Veltra::CancelledException when
	// cancelled (the selector is then empty: no light can be chosen). The render-object form
	// reads each object through lightFromObject and keeps the objects for pdf by object.
	void build(Veltra::TaskManager& task_manager, ShouldCancelCallback& should_cancel, const std::vector<Light>& lights,
		PrintOutput& print_output);
	void build(Veltra::TaskManager& task_manager, ShouldCancelCallback& should_cancel, const std::vector<RenderObject*>& lights,
		PrintOutput& print_output);

	// The chosen light's index for the shading point P with normal N and its probability
	// (prob_out), drawing one number per tree level from sampler; -1 when none can be chosen.
	int sample(const Vec4f& P, const Vec4f& N, bool receiver_two_sided, PathSampler& sampler, float& prob_out) const;

	// Probability that sample chooses light light_index at P; 1 for a light the tree does not
	// hold.
	float pdf(const Vec4f& P, const Vec4f& N, bool receiver_two_sided, int light_index) const;
	// The same for a light of the render-object list of the last build; 0 for an object not
	// in it (sample never chooses it).
	float pdf(const Vec4f& P, const Vec4f& N, bool receiver_two_sided, const RenderObject* light) const;
	// The same for the light at (node, slot) as getLightNode and getLightSlot give them.
	float pdfAt(const Vec4f& P, const Vec4f& N, bool receiver_two_sided, int node, int slot) const;

	// 2 pi times the summed importance of all lights for the point: the area lights' weight
	// against the environment's.
	float totalWeight(const Vec4f& P, const Vec4f& N, bool receiver_two_sided) const;

	// Where the last build put light k: its leaf node (-1 when not in the tree) and its slot.
	int getLightNode(size_t k) const { return k < light_nodes.size() ? light_nodes[k] : -1; }
	int getLightSlot(size_t k) const { return k < light_slots.size() ? light_slots[k] : -1; }

	const AlignedVector<Node, 64>& getNodes() const { return nodes; }

	// The last build had exactly one light, of finite power above 0.
	bool hasLoneLight() const { return lone_light; }

	// The importances of every child slot of a node (4 x groups of them, slot order) at P;
	// returns their total, summed in slot order.
	float childImportances(const Node& node, const Vec4f& P, const Vec4f& N, bool receiver_two_sided, float* importances_out) const;

private:
	struct ChildSummary;
	// sample for a tree that is one leaf of at most four lights.
	int sampleFewLights(const Vec4f& P, const Vec4f& N, bool receiver_two_sided, PathSampler& sampler, float& prob_out) const;
	void buildNode(const void* hierarchy, int h, int parent, int parent_slot, const std::vector<Light>& lights, const uint32_t* indices,
		ChildSummary& summary_out);

	AlignedVector<Node, 64> nodes;
	bool few_lights = false; // the root is a leaf of one group (at most four lights)
	bool lone_light = false;
	std::vector<int32_t> light_nodes;
	std::vector<int32_t> light_slots;
	std::vector<std::pair<const RenderObject*, int32_t>> index_by_object; // sorted; from the render-object build
};
