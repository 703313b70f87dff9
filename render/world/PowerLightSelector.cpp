/*
 * Picks lights in proportion to weights that build() copies from their emitter info, so it has to
 * run again when lights or weights change. Until then sample() and pdf() answer from the old copy,
 * or report no light before the first build.
 */
#include "render/world/PowerLightSelector.h"

#include "render/world/RenderObject.h"
#include "render/geometry/PathSampler.h"

#include <algorithm>


void PowerLightSelector::build(Veltra::TaskManager& /*task_manager*/, ShouldCancelCallback& /*cancel*/,
	const std::vector<RenderObject*>& lights_, PrintOutput& /*print_output*/)
{
	lights.assign(lights_.begin(), lights_.end());
	std::vector<float> weights(lights.size());
	double sum = 0;
	for(size_t i = 0; i < lights.size(); ++i)
	{
		const RenderObject::EmitterInfo* info = lights[i]->getEmitterInfo().getPointer();
		// Weights 2, -1 and 6 become 2, 0 and 6: probabilities 0.25, 0 and 0.75.
		weights[i] = info ? std::max(info->total_sampling_weight, 0.f) : 0.f;
		sum += weights[i];
	}
	total_weight = (float)sum;
	index_by_light.resize(lights.size());
	for(size_t i = 0; i < lights.size(); ++i)
		index_by_light[i] = std::make_pair(lights[i], i);
	std::sort(index_by_light.begin(), index_by_light.end());
	distribution = Distribution1D();
	if(!weights.empty())
		distribution.build(weights.data(), weights.size());
}


int PowerLightSelector::sample(const Vec4f& /*P*/, const Vec4f& /*N*/, bool /*receiver_two_sided*/, PathSampler& sampler, float& prob_out) const
{
	if(!(total_weight > 0))
	{
		prob_out = 0;
		return -1;
	}
	return distribution.sample(sampler.next1D(), prob_out);
}


float PowerLightSelector::pdf(const Vec4f& /*P*/, const Vec4f& /*N*/, bool /*receiver_two_sided*/, const RenderObject* light) const
{
	if(!(total_weight > 0))
		return 0;
	// Index 0 sorts no later than any real entry of this light, so the search lands on its first
	// one.
	const auto it = std::lower_bound(index_by_light.begin(), index_by_light.end(), std::make_pair(light, (size_t)0));
	return it != index_by_light.end() && it->first == light ? distribution.entryProbability(it->second) : 0.f;
}
