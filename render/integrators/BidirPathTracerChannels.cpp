/*
 * Sorts the light one sample finds into render channels and decides its alpha. Settings become
 * flags once; each sample then resets the shared state before the camera walk, whose scattering
 * events fill it in. The class chosen at vertex 1 decides which lighting sum later estimates join,
 * and whether a surface was seen decides the foreground. Light-traced values bypass those sums and
 * are splatted straight to offsets resolved for the sample.
 */
#include "render/integrators/BidirPathTracer.h"

#include "render/integrators/MasterBuffer.h"
#include "render/integrators/SampleSplat.h"
#include "render/materials/Material.h"
#include "render/spectral/SpectralTables.h"
#include "render/spectral/WavelengthInfo.h"
#include "render/world/RenderObject.h"
#include "render/world/World.h"

#include <algorithm>
#include <cmath>


void BidirPathTracer::prepareChannels()
{
	any_aux_channel = settings.anyAuxChannelEnabled();
	any_lighting_channel = settings.anyLightingChannelEnabled();
	want_alpha = settings.render_foreground_alpha || settings.foreground_channel;
	want_light_transport = settings.main_beauty_channel || any_lighting_channel;
	diffraction = settings.aperture_diffraction && !settings.post_process_diffraction;
	first_hit_channels.reset(new FirstHitChannels(settings, master_buffer.channels, world.scene_radius));
}


// Must precede the camera walk: flags left from the last sample would suppress the first hit. Only
// the address of splats is kept, so the list must outlive the walk.
void BidirPathTracer::beginChannelSample(float img_u, float img_v, const Vec4f& first_ray_origin, int hero_lane, SplatList& splats)
{
	for(int i = 0; i < 8; ++i)
		channel_sums[i] = SpectralVector(0.f);
	lighting_class = 0;
	alpha_value = region_factor;
	aux_weight = region_factor;
	channel_splats = &splats;
	channel_ray_origin = first_ray_origin;
	channel_u = img_u;
	channel_v = img_v;
	channel_hero_lane = hero_lane;
	surface_seen = false;
	first_hit_done = false;
	normals_written = false;
}


int BidirPathTracer::cameraLightingSum(int k, int kind, bool far) const
{
	// The class comes from the bounce at vertex 1, so it covers only light arriving through that
	// bounce; estimates joined at vertex 1 itself (k = 1) fall through.
	if(k >= 2 && lighting_class != 0)
		return lighting_class;
	// Vertex 1 emitting is light seen directly; at k = 2 it took one bounce, at k = 3 two, hence
	// indirect.
	if(kind == 0)
		return k <= 1 ? Sum_Emission : k == 2 ? Sum_Direct : Sum_Indirect;
	if(k == 1 && camera_path[1].medium_vertex)
		return Sum_ParticipatingMedia;
	if(kind == 1)
		return k <= 1 ? Sum_Direct : Sum_Indirect;
	return k <= 1 && far ? Sum_Transmission : Sum_Indirect;
}


bool BidirPathTracer::cameraScatterEvent(int index, const Vec4f& dir_in, bool sampled, const ScatterResults& sr)
{
	const Vertex& v = camera_path[(size_t)index];
	const FullHitInfo& hit = v.hit;
	const bool pass_through = sampled && sr.dir.x == dir_in.x && sr.dir.y == dir_in.y && sr.dir.z == dir_in.z;
	// Both directions point along the travel, so equal signs against the normal mean the surface
	// was crossed.
	const bool transmission = sampled && dot3(sr.dir, v.n_g) * dot3(dir_in, v.n_g) > 0;

	if(any_aux_channel)
	{
		// A straight pass-through defers the first hit to the next surface, except on glass
		// that counts as a bounce.
		const bool first_hit = index == 1 && !first_hit_done && !(pass_through && hit.material->type_id != Material::ArchGlassType);
		if(first_hit || (settings.trace_through_trans_mats_for_channels && !normals_written))
		{
			FirstHitRecord rec;
			rec.hit = &hit;
			rec.shading_normal = hit.shading_normal;
			rec.pre_bump_normal = hit.pre_bump_normal;
			rec.position = v.pos;
			rec.object_mask_index = hit.hitobject->mask_index;
			const float start = camera_path[0].beta[channel_hero_lane];
			// Dividing by the camera point's hero-lane beta leaves the throughput gained since:
			// start 0.5, beta 0.25 and aux_weight 1 give 0.5. A zero start gives 0.
			const float w = start > 0 ? aux_weight * v.beta[channel_hero_lane] / start : 0.f;
			Vec4f d = v.pos - channel_ray_origin;
			d.w = 0;
			splatFirstHitEvent(*first_hit_channels, settings.trace_through_trans_mats_for_channels, channel_u, channel_v, rec,
				std::sqrt(dot3(d, d)), w, first_hit, sampled && !sr.sampled_delta, normals_written, *channel_splats);
		}
		first_hit_done = first_hit_done || first_hit;
	}
	// Tested after the channel write, so a vertex that absorbs the path still records its hit.
	if(!sampled)
		return false;

	if(index == 1 && !pass_through)
	{
		if(transmission)
			lighting_class = sr.sampled_specular ? Sum_Refraction : Sum_Transmission;
		else if(sr.sampled_specular)
			lighting_class = Sum_SpecularReflection;
	}
	// Delta transmission alone leaves this unset, so what lies behind clear glass decides the
	// alpha.
	if(!transmission || !sr.sampled_delta)
		surface_seen = true;
	// Only the first-hit channels are wanted: they are written by now.
	return want_light_transport || sr.sampled_delta;
}


bool BidirPathTracer::cameraForeground(bool escaped) const
{
	if(surface_seen)
		return true;
	if(escaped)
		return false;
	// The walk ended in the scene with no surface counted: an exit portal is background, anything
	// else, a medium vertex (null material) included, is foreground.
	const Material* last = num_camera >= 2 ? camera_path[(size_t)num_camera - 1].hit.material : nullptr;
	return !(last && last->scatters_nothing && last->type_id == Material::ExitPortalMaterialType);
}


BidirPathTracer::LightTracedTargets BidirPathTracer::lightTracedTargets(const WavelengthInfo& wl) const
{
	const RenderChannels& ch = master_buffer.channels;
	LightTracedTargets t;
	t.xyz_rows = SpectralXYZWeights[wl.bin_row];
	t.spectral = settings.spectral_output && ch.spectral.isPresent();
	t.beauty_offset = -1;
	if(settings.main_beauty_channel && !ch.layers.empty())
	{
		const size_t layer = (size_t)std::max(0, std::min(light_path_layer, (int32_t)ch.layers.size() - 1));
		if(ch.layers[layer].isPresent())
			t.beauty_offset = (int32_t)ch.layers[layer].offset;
	}
	t.beauty_only = t.beauty_offset >= 0 && !t.spectral && !any_lighting_channel;
	return t;
}


void BidirPathTracer::splatLightTraced(float x, float y, const SpectralVector& value, int l, const LightTracedTargets& targets,
	const WavelengthInfo& wl, SplatList& splats)
{
	const RenderChannels& ch = master_buffer.channels;
	if(targets.spectral)
		splatSpectralBuckets(settings, ch, x, y, value, wl, splats);
	if(targets.beauty_offset >= 0)
		splatLightValue(x, y, value, targets.xyz_rows, (uint16_t)targets.beauty_offset, settings.clamp_contributions, clamp_limit, splats);
	if(any_lighting_channel)
	{
		// Scattering in a medium has its own sum at any depth; otherwise vertex 1, the first point
		// the light reached, is direct.
		const int32_t offset = lightingChannelOffset(settings, ch, light_path[(size_t)l].medium_vertex ? Sum_ParticipatingMedia
			: l == 0 ? Sum_Emission : l == 1 ? Sum_Direct : Sum_Indirect);
		if(offset >= 0)
			splatLightValue(x, y, value, targets.xyz_rows, (uint16_t)offset, settings.clamp_contributions, clamp_limit, splats);
	}
}


bool BidirPathTracer::sectionPlanesOnConnection(Vec4f& o, const Vec4f& p) const
{
	for(const SectionPlane& plane : world.camera_section_planes)
	{
		const float n_o = dot3(plane.normal, o);
		// The kept side is strictly above the offset; a point on the plane counts as cut.
		if(n_o > plane.offset)
			continue;
		const float n_p = dot3(plane.normal, p);
		if(n_p <= plane.offset)
			return false; // the whole connection lies on the cut side
		Vec4f w = p - o;
		w.w = 0;
		// Solves for the crossing: offset 0, n_o = -1 and n_p = 3 move o a quarter of the way to
		// p. The tests above ensure n_p > n_o, and the next plane sees the moved point.
		o = o + w * ((plane.offset - n_o) / (n_p - n_o));
	}
	o.w = 1;
	return true;
}
