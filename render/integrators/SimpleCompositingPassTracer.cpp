/*
 * Follows one camera ray per sample in a straight line to the first surface that counts as opaque,
 * and turns what the subclass writes for that hit into splats. prepare must have set up the
 * regions and the layer triples before trace runs, so the constructor calls it. trace then draws
 * its sample values in a fixed order, walks the ray, calls evaluateHit once at most and reads
 * layer_values back.
 */
#include "render/integrators/SimpleCompositingPassTracer.h"

#include "render/integrators/MasterBuffer.h"
#include "render/integrators/SampleSplat.h"
#include "render/integrators/TracerSampling.h"
#include "render/camera/Camera.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/Geometry.h"
#include "render/geometry/PathSampler.h"
#include "render/materials/Material.h"
#include "render/spectral/WavelengthInfo.h"
#include "render/world/RenderObject.h"
#include "render/world/World.h"

#include <algorithm>


using namespace TracerSampling;


SimpleCompositingPassTracer::SimpleCompositingPassTracer(const World& world_, MasterBuffer& master_buffer_, PCG32& rng_,
	const RendererSettings& settings_)
:	world(world_), master_buffer(master_buffer_), rng(rng_), region_area_inv(1), region_area(1), settings(settings_)
{
	prepare();
}


SimpleCompositingPassTracer::~SimpleCompositingPassTracer() {}


std::string SimpleCompositingPassTracer::getStatsText(double, double) { return std::string(); }


void SimpleCompositingPassTracer::resetStats() {}


void SimpleCompositingPassTracer::setMaxContributionScale(float) {}


void SimpleCompositingPassTracer::setRealtime(bool) {}


void SimpleCompositingPassTracer::prepare()
{
	// The settings are a private copy, so the regions are fetched again here; the other settings
	// stay as they were at construction.
	settings.render_regions = world.settings.render_regions;
	region_area = buildRegionSampling(settings, regions, region_distribution);
	region_area_inv = 1 / region_area;
	// At least one triple exists even when the world reports no light layers.
	layer_values.resize((size_t)std::max(1, world.getNumLightLayers()));
}


void SimpleCompositingPassTracer::trace(int32_t x, int32_t y, int32_t width, int32_t height, const float* given_samples,
	uint32_t given_count, LazySampleVector* sample_vector, SplatList& splats, uint32_t& splat_count)
{
	// Cleared first, so that every early return below leaves an empty result with count 0.
	splats.clear();
	splat_count = 0;

	PathSampler sampler = given_samples ? PathSampler(given_samples, given_count, &rng) : PathSampler(sample_vector, &rng);
	const float time = sampler.next1D();

	const Camera& camera = *world.camera;
	camera_media.size = 0;
	for(const Medium* m : camera.cameraMedia)
		if(!camera_media.push(m))
			break;

	const WavelengthInfo wl(sampler.next1D());

	// Over the regions when there are any (an overlap belongs to the region of smallest index),
	// or inside the given pixel in the bucketed modes.
	const Vec2f image_sample = sampler.next2D();
	float img_u, img_v;
	if(!sampleImagePosition(regions, region_distribution, settings.decorrelatedPixelSampling(), x, y, width, height, image_sample.x,
		image_sample.y, img_u, img_v))
		return;

	const Vec2f lens_sample = sampler.next2D();
	CameraRaySample cs;
	camera.sampleRay(cs, Vec2f(img_u, img_v), lens_sample, time, true, region_area_inv, settings.vignetting);
	if(!isFiniteDir(cs.rayDir))
		return;

	// The triples are reused between samples; without this, values of an earlier hit would be
	// splatted again.
	for(Vec4f& v : layer_values)
		v = Vec4f(0, 0, 0, 0);

	// The walk: up to max_depth hits.
	const Vec4f dir = cs.rayDir;
	Vec4f origin = cs.rayOrigin;
	origin.w = 1;
	float min_t = 0;
	float transmission = 1;
	float path_length = 0;
	const RenderObject* prev_object = nullptr;
	uint32_t prev_prim = 0;
	float prev_coords[2] = { 0, 0 };
	FullHitInfo hit;
	// Set only where the walk ends on a visible surface. A miss, a self-intersection or running
	// out of depth leaves it false, and the sample then yields no splats.
	bool stopped = false;
	for(int depth = 0; depth < settings.max_depth; ++depth)
	{
		const Ray ray = makeRay(origin, dir, min_t, MAX_FLOAT);
		const double dist = world.traceRay(ray, time, depth == 0, hit);
		if(dist < 0)
			break;

		// The primitive passed last, hit again: a self-intersection, unless the geometry's
		// primitives are curved and the hit lies elsewhere on it.
		if(hit.hitobject == prev_object && hit.hitinfo.sub_elem_index == prev_prim)
		{
			const float du = hit.hitinfo.sub_elem_coords[0] - prev_coords[0];
			const float dv = hit.hitinfo.sub_elem_coords[1] - prev_coords[1];
			// On curved primitives the hit must lie at least 0.01 away in surface coordinates: du
			// = 0.02, dv = 0 gives 4e-4 and the walk goes on.
			if(!(hit.geometry && hit.geometry->sub_elements_curved && du * du + dv * dv >= 1e-4f))
				break;
		}

		path_length += (float)dist;

		if(!hit.hitobject->invisible_to_camera)
		{
			// Stops before the product below is updated, so in this mode evaluateHit receives a
			// transmission of 1.
			if(!passesTransparentSurfaces())
			{
				stopped = true;
				break;
			}
			// A surface without a material counts as opaque. The product decides, not the single
			// surface: two surfaces of 0.7 each give 0.49, so the walk stops at the second.
			transmission *= hit.material ? hit.material->nullProbability(hit) : 0.f;
			if(!(transmission > 0.5f))
			{
				stopped = true;
				break;
			}
		}

		origin = hit.hitpos;
		// Starts the next segment a little beyond the hit, scaled by that hit's own offset, to
		// avoid finding the same surface again.
		min_t = 4 * hit.ray_offset;
		prev_object = hit.hitobject;
		prev_prim = hit.hitinfo.sub_elem_index;
		prev_coords[0] = hit.hitinfo.sub_elem_coords[0];
		prev_coords[1] = hit.hitinfo.sub_elem_coords[1];
	}
	if(!stopped)
		return;

	evaluateHit(hit, dir, sampler, wl, camera_media, time, path_length, transmission);

	const RenderChannels& ch = master_buffer.channels;
	// Bounded by both sizes, as the triples are counted from the world and the channels come from
	// the master buffer.
	for(size_t j = 0; j < layer_values.size() && j < ch.layers.size(); ++j)
	{
		const Vec4f& v = layer_values[j];
		if((v.x != 0 || v.y != 0 || v.z != 0) && ch.layers[j].isPresent())
			appendSplat(splats, img_u, img_v, Vec4f(v.x, v.y, v.z, 0), (uint16_t)ch.layers[j].offset, SplatKind_Auxiliary3);
	}
	splat_count = (uint32_t)splats.size();
}
