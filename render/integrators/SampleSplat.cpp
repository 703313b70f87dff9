/*
 * Turns the results of a camera path into splats on the caller's list, in two independent groups.
 * The light sums go out through splatSampleSums, which writes spectral buckets, beauty layers and
 * lighting channels from eight-wavelength values. The first-hit channels need a FirstHitChannels
 * built beforehand: it resolves settings and layout into offsets, with -1 for a channel that gets
 * nothing, and the splatFirstHit functions then test just those offsets. Each splat ends in
 * appendSplat, which drops non-finite values.
 */
#include "render/integrators/SampleSplat.h"

#include "core/SpectralVector.h"
#include "graphics/RenderChannels.h"
#include "render/camera/RendererSettings.h"
#include "render/geometry/FullHitInfo.h"
#include "render/materials/Material.h"
#include "render/spectral/SpectralTables.h"
#include "render/spectral/WavelengthInfo.h"
#include "render/world/RenderObject.h"

#include "core/Exception.h"

#include <cmath>
#include <immintrin.h>


bool appendSplat(SplatList& list, float x, float y, float value, uint16_t channel, uint8_t kind)
{
	return appendSplat(list, x, y, Vec4f(value), channel, kind);
}


int32_t lightingChannelOffset(const RendererSettings& settings, const RenderChannels& ch, int sum)
{
	// Indexed by sum, so the rows must stay in LightingSum order; a swapped pair would send light
	// to the wrong channel.
	const struct { bool on; const RenderChannel* channel; } lighting[8] = {
		{ settings.direct_lighting_channel, &ch.directLighting },
		{ settings.indirect_lighting_channel, &ch.indirectLighting },
		{ settings.specular_reflection_lighting_channel, &ch.specularReflectionLighting },
		{ settings.refraction_lighting_channel, &ch.refractionLighting },
		{ settings.transmission_lighting_channel, &ch.transmissionLighting },
		{ settings.emission_lighting_channel, &ch.emissionLighting },
		{ settings.participating_media_lighting_channel, &ch.participatingMediaLighting },
		{ settings.sss_lighting_channel, &ch.sssLighting } };
	// The range test has to come first, since the later tests index the table with sum.
	if(sum < 0 || sum >= 8 || !lighting[sum].on || !lighting[sum].channel->isPresent())
		return -1;
	return (int32_t)lighting[sum].channel->offset;
}


void splatSpectralBuckets(const RendererSettings& settings, const RenderChannels& ch, float x, float y, const SpectralVector& value,
	const WavelengthInfo& wl, SplatList& list)
{
	if(!settings.spectral_output || !ch.spectral.isPresent())
		return;
	const float start = settings.spectral_output_start_wavelength;
	const float width = settings.spectral_output_bucket_width;
	for(int i = 0; i < 8; ++i)
	{
		const float lambda = wl.wavelengths[i];
		// Must precede the cast below, which truncates towards zero: with start 400 and width 10,
		// a wavelength of 395 gives -0.5, which would become bucket 0.
		if(lambda < start)
			continue;
		const int b = (int)((lambda - start) / width);
		if(b >= settings.spectral_output_num_wavelength_buckets)
			continue;
		// Wavelengths that share a bucket leave separate splats there. With width 10 the factor is
		// 31.
		appendSplat(list, x, y, (310 / width) * value[i], (uint16_t)(ch.spectral.offset + b), SplatKind_Light1);
	}
}


void splatSampleSums(const RendererSettings& settings, const RenderChannels& ch, float x, float y, const WavelengthInfo& wl,
	const SpectralVector* layer_sums, size_t num_layers, const SpectralVector* channel_sums, float limit, SplatList& list)
{
	const float (*xyz_rows)[4] = SpectralXYZWeights[wl.bin_row];
	// Layers share the same buckets, so their spectra add up there. The limit is not applied to
	// spectral output.
	for(size_t l = 0; l < num_layers; ++l)
		splatSpectralBuckets(settings, ch, x, y, layer_sums[l], wl, list);
	// Sums beyond the layout's layer count get no beauty splat, though their spectral output was
	// already written above.
	if(settings.main_beauty_channel)
		for(size_t l = 0; l < num_layers && l < ch.layers.size(); ++l)
			if(ch.layers[l].isPresent())
				splatLightValue(x, y, layer_sums[l], xyz_rows, (uint16_t)ch.layers[l].offset, settings.clamp_contributions, limit, list);
	if(channel_sums)
		for(int i = 0; i < 8; ++i)
		{
			const int32_t offset = lightingChannelOffset(settings, ch, i);
			if(offset >= 0)
				splatLightValue(x, y, channel_sums[i], xyz_rows, (uint16_t)offset, settings.clamp_contributions, limit, list);
		}
}

namespace
{
// A present channel's offset, as the 16-bit splat field holds it; -1 when off or absent.
int32_t channelOffset(bool wanted, const RenderChannel& c)
{
	if(!wanted || !c.isPresent())
		return -1;
	// A splat's channel field has 16 bits, so offset 65536 would wrap to 0 and write into another
	// channel. Channels that are off or absent have returned already and cannot throw.
	if(c.offset > 0xFFFF)
		throw Veltra::Exception("Render channel '" + c.name + "' lies beyond the 65536 floats a splat can address.");
	return c.offset;
}

std::vector<int32_t> maskOffsets(bool wanted, const std::vector<RenderChannel>& masks)
{
	std::vector<int32_t> offsets;
	// Absent masks still take a slot, as -1, so that a position in the list remains the mask
	// index.
	if(wanted)
		for(const RenderChannel& c : masks)
			offsets.push_back(channelOffset(true, c));
	return offsets;
}

Vec4f toVec(const Colour4f& c) { return Vec4f(c.x[0], c.x[1], c.x[2], 0.f); }

void splat3(float x, float y, int32_t offset, const Vec4f& v, SplatList& list)
{
	// The fourth lane is zeroed because appendSplat tests all four: a NaN there would otherwise
	// discard three good values.
	if(offset >= 0)
		appendSplat(list, x, y, Vec4f(v.x, v.y, v.z, 0.f), (uint16_t)offset, SplatKind_Auxiliary3);
}

void splatMask(float x, float y, const std::vector<int32_t>& offsets, int32_t index, float w, SplatList& list)
{
	// The sign test guards the cast to size_t. An index of -1, one past the list, or any index
	// when masks are off (empty list) leaves no splat.
	if(index >= 0 && (size_t)index < offsets.size() && offsets[(size_t)index] >= 0)
		appendSplat(list, x, y, w, (uint16_t)offsets[(size_t)index], SplatKind_Auxiliary1);
}
}


FirstHitChannels::FirstHitChannels(const RendererSettings& settings, const RenderChannels& layout, float scene_extent)
{
	// The settings builder folds "optimise for denoising while not baking" into the computed flags.
	normals = channelOffset(settings.compute_normals_channel, layout.normals);
	normals_pre_bump = channelOffset(settings.normals_pre_bump_channel, layout.normalsPreBump);
	albedo = channelOffset(settings.compute_albedo_channel, layout.albedo);
	position = channelOffset(settings.position_channel, layout.position);
	depth = channelOffset(settings.depth_channel, layout.depth);
	material_id = channelOffset(settings.material_id_channel, layout.materialId);
	object_id = channelOffset(settings.object_id_channel, layout.objectId);
	material_mask_offsets = maskOffsets(settings.material_masks, layout.materialMasks);
	object_mask_offsets = maskOffsets(settings.object_masks, layout.objectMasks);
	map_normals_to_zero_one = settings.map_normals_to_zero_one;
	normalise_depth = settings.normalise_depth_channel;
	// Reads normalise_depth, so it must follow that assignment. With an extent of 200, a hit at
	// distance 100 is stored as 0.25, and one at 400 as 1.
	depth_scale = normalise_depth ? 0.5f / scene_extent : 1.f;
}


void splatFirstHitNormalsAlbedo(const FirstHitChannels& channels, float x, float y, const FirstHitRecord& record, float w,
	SplatList& list)
{
	// Maps components from [-1, 1] to [0, 1] before weighting, so the 0.5 shift is weighted too: a
	// component of -1 gives 0, and 0 gives 0.5 w.
	const auto mapped = [&](const Vec4f& n) {
		return channels.map_normals_to_zero_one ? (n * 0.5f + Vec4f(0.5f)) * w : n * w;
	};
	if(channels.normals >= 0)
		splat3(x, y, channels.normals, mapped(record.shading_normal), list);
	if(channels.normals_pre_bump >= 0)
		splat3(x, y, channels.normals_pre_bump, mapped(record.pre_bump_normal), list);
	// splat3 repeats the offset test; testing here as well spares the material evaluation when the
	// channel is off.
	if(channels.albedo >= 0)
		splat3(x, y, channels.albedo, toVec(record.hit->material->getAlbedoRGB(*record.hit)) * w, list);
}


void splatFirstHitGeometry(const FirstHitChannels& channels, float x, float y, const FirstHitRecord& record, float distance,
	float w, SplatList& list)
{
	if(channels.position >= 0)
		splat3(x, y, channels.position, record.position * w, list);
	if(channels.depth >= 0)
		appendSplat(list, x, y, distance * channels.depth_scale * w, (uint16_t)channels.depth, SplatKind_Auxiliary1);
	if(channels.material_id >= 0)
		splat3(x, y, channels.material_id, toVec(record.hit->material->getMaterialIDColour(*record.hit)) * w, list);
	if(channels.object_id >= 0)
		splat3(x, y, channels.object_id, toVec(record.hit->hitobject->getObjectIDColour(record.hit->hitinfo)) * w, list);
	splatMask(x, y, channels.material_mask_offsets, record.hit->material->getMaterialMaskIndex(*record.hit), w, list);
	splatMask(x, y, channels.object_mask_offsets, record.object_mask_index, w, list);
}


void splatFirstHitEvent(const FirstHitChannels& channels, bool trace_through, float x, float y, const FirstHitRecord& record,
	float distance, float w, bool first_hit, bool first_non_delta, bool& normals_written, SplatList& list)
{
	// The caller keeps normals_written for the whole path and starts it at false; without that
	// memory, a later event flagged first_non_delta would add the normals twice. When
	// trace_through is off, the flag is set but not consulted.
	if(trace_through ? (first_non_delta && !normals_written) : first_hit)
	{
		splatFirstHitNormalsAlbedo(channels, x, y, record, w, list);
		normals_written = true;
	}
	// Independent of trace_through, so depth and position can come from an earlier hit than the
	// normals do.
	if(first_hit)
		splatFirstHitGeometry(channels, x, y, record, distance, w, list);
}

void splatEscapedDepth(const FirstHitChannels& channels, float x, float y, float w, SplatList& list)
{
	// Storing w alone equals a normalised depth of 1, the value of a hit at twice the scene
	// extent. Unnormalised depth gets no splat for such rays.
	if(channels.depth >= 0 && channels.normalise_depth)
		appendSplat(list, x, y, w, (uint16_t)channels.depth, SplatKind_Auxiliary1);
}
