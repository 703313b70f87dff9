#pragma once

#include "render/geometry/Distribution1D.h"
#include "core/Vec4f.h"

#include <utility>
#include <vector>

class PathSampler;
class PrintOutput;
class RenderObject;
class ShouldCancelCallback;
namespace Veltra { class TaskManager; }


// Chooses among the area lights in proportion to their total sampling weight (emitted power),
// whatever the receiving point. The point, normal and two-sided flag are accepted so that an
// importance-based selector can take its place behind the same operations.
class PowerLightSelector
{
public:
	PowerLightSelector() : total_weight(0) {}

	// lights: the world's area lights; the index sample() returns is into this list.
	void build(Veltra::TaskManager& task_manager, ShouldCancelCallback& cancel, const std::vector<RenderObject*>& lights,
		PrintOutput& print_output);

	// An index into the light list and its probability; -1 when no light has weight.
	int sample(const Vec4f& P, const Vec4f& N, bool receiver_two_sided, PathSampler& sampler, float& prob_out) const;
	// The probability that sample() picks light (0 for an object not in the list).
	float pdf(const Vec4f& P, const Vec4f& N, bool receiver_two_sided, const RenderObject* light) const;
	// The summed sampling weight of the lights.
	float totalWeight(const Vec4f& P, const Vec4f& N, bool receiver_two_sided) const { return total_weight; }

private:
	std::vector<const RenderObject*> lights;
	std::vector<std::pair<const RenderObject*, size_t>> index_by_light; // sorted, for pdf()
	Distribution1D distribution;
	float total_weight;
};
