/*
 * Turns uniform random numbers into image positions and bounce directions, and moves ray origins
 * past section planes. No state is kept here: the caller holds the regions and their area
 * distribution, which buildRegionSampling fills and sampleImagePosition then reads, so the two
 * must stay in step. A false from sampleImagePosition rejects the position.
 */
#include "render/integrators/TracerSampling.h"

#include "render/camera/Camera.h"
#include "render/camera/EnvEmitter.h"
#include "render/geometry/DirectionSampling.h"
#include "render/world/World.h"

namespace TracerSampling
{

namespace
{

float tentOffset(float a) { return a < 0.5f ? std::sqrt(2 * a) - 1 : 1 - std::sqrt(2 * (1 - a)); }

bool inRegion(const NormalisedRenderRegion& r, float u, float v) { return r.left <= u && u < r.right && r.top <= v && v < r.bottom; }

} // namespace


float buildRegionSampling(const RendererSettings& settings, std::vector<NormalisedRenderRegion>& regions, Distribution1D& region_distribution)
{
	regions = normaliseRenderRegions(settings.render_regions, settings.width, settings.height, Camera::BUFFER_MARGIN_PIXELS);
	// Without regions the distribution keeps its old contents, which sampleImagePosition then
	// never reads.
	if(!regions.empty())
	{
		const std::vector<float> areas = getRegionAreas(regions);
		region_distribution.build(areas.data(), areas.size());
	}
	if(regions.empty() || settings.cpu_bucketed_rendering || settings.optimise_for_denoising || settings.light_map_baking_ob_uid >= 0)
		return 1;
	return getRegionsArea(regions);
}


bool sampleImagePosition(const std::vector<NormalisedRenderRegion>& regions, const Distribution1D& region_distribution, bool decorrelated,
	int32_t x, int32_t y, int32_t width, int32_t height, float u2, float u3, float& img_u, float& img_v)
{
	if(x < 0)
	{
		if(regions.empty())
		{
			img_u = u2;
			img_v = u3;
			return true;
		}
		float prob;
		const int r = region_distribution.sample(u2, prob);
		const NormalisedRenderRegion& R = regions[(size_t)r];
		// Stretches u2's place within the chosen entry back to [0, 1), so one number picks both
		// region and position: with areas 1 and 3, u2 = 0.4 picks region 1 and lands (0.4 - 0.25)
		// / 0.75 = 0.2 across it.
		img_u = R.left + ((u2 - region_distribution.cdf[(size_t)r]) / prob) * (R.right - R.left);
		img_v = R.top + u3 * (R.bottom - R.top);
		// Overlaps belong to the first region that covers them: one density over the union.
		for(int i = 0; i < r; ++i)
			if(inRegion(regions[(size_t)i], img_u, img_v))
				return false;
		return true;
	}

	if(decorrelated)
	{
		img_u = (x + tentOffset(u2)) / width;
		img_v = (y + tentOffset(u3)) / height;
	}
	else
	{
		// Rounding can bring the last pixel's quotient up to 1, which the half-open region test
		// would reject.
		img_u = std::min((x + u2) / width, LARGEST_BELOW_ONE);
		img_v = std::min((y + u3) / height, LARGEST_BELOW_ONE);
	}
	if(regions.empty())
		return true;
	for(const NormalisedRenderRegion& R : regions)
		if(inRegion(R, img_u, img_v))
			return true;
	return false;
}



Vec4f cosineDirectionAbout(const Vec4f& n, float u0, float u1, float& pdf_out)
{
	const Vec4f local = sampleCosineHemisphere(Vec2f(u0, u1), pdf_out);
	Vec4f t, b;
	buildEnvFrame(n, t, b);
	return normalise(t * local.x + b * local.y + n * local.z);
}


Vec4f applySectionPlanes(const World& world, Vec4f p, const Vec4f& d)
{
	// Each plane tests the origin as moved by the planes before it.
	for(const SectionPlane& plane : world.camera_section_planes)
	{
		const float np = dot3(plane.normal, p);
		if(np <= plane.offset)
		{
			const float t = -(np - plane.offset) / dot3(plane.normal, d);
			if(t > 0)
				p = p + d * t;
			else
			{
				p = p + d * (10 * world.scene_radius);
				break;
			}
		}
	}
	p.w = 1;
	return p;
}

} // namespace TracerSampling
