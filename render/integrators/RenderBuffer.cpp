/*
 * Turns a scene root's render settings into the layout and storage of a master buffer. Both
 * constructors go through buildRenderChannelInfo, which can also lay out an existing buffer anew.
 * It validates the settings first, then derives sizes, layer names and channel switches, and only
 * then touches the buffer's memory, so a failure while reading the settings is reported without
 * the allocation prefix.
 */
#include "render/integrators/RenderBufferLayout.h"

#include "render/integrators/MasterBuffer.h"
#include "sdk/RenderSettingChecks.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/VeltraException.h"

#include <new>
#include <string>
#include <vector>

namespace Veltra
{

RenderBuffer::RenderBuffer(const Reference<SceneNodeRoot>& root)
{
	buildRenderChannelInfo(*this, root, /*allocate=*/true);
}


RenderBuffer::RenderBuffer(const Reference<SceneNodeRoot>& root, bool gpu_layout)
{
	buildRenderChannelInfo(*this, root, /*allocate=*/true, gpu_layout);
}


RenderBuffer::~RenderBuffer() {}


namespace
{

std::vector<std::string> toStdStrings(const Vector<String>& v)
{
	std::vector<std::string> out;
	out.reserve(v.size());
	for(size_t i = 0; i < v.size(); ++i)
		out.push_back(v[i].str());
	return out;
}

} // namespace


void buildRenderChannelInfo(RenderBuffer& render_buffer, const Reference<SceneNodeRoot>& root, bool allocate, bool gpu_layout)
{
	const SceneNodeRenderSettings* s = root->getRenderSettingsPtr();
	if(!s)
		throw VeltraException("no render settings node found.");
	// A buffer is never made for settings no render can run with; as after a failed allocation,
	// none stays behind.
	if(const std::string error = renderSettingsError(*s); !error.empty())
	{
		// Dropped even when allocate is false, so a caller that asked for re-initialisation must
		// check for null after catching the exception.
		render_buffer.masterBuffer.reset();
		throw VeltraException(error);
	}

	// Widened to 64 bits before the size arithmetic below, so the products are not computed in 32
	// bits.
	const uint64_t width = (uint64_t)(int64_t)s->width.value;
	const uint64_t height = (uint64_t)(int64_t)s->height.value;
	const uint64_t ssf = (uint64_t)(int64_t)s->super_sample_factor.value;
	const bool baking = s->light_map_baking_ob_uid.value >= 0;

	// Receivers and light-map bakes sample exactly the image area: no filter border.
	const uint64_t margin = (s->receiver_quad.value || s->far_field_receiver.value || baking) ? 0 : 4;
	// Counts up to the highest layer index in use, gaps included: materials on layers 0 and 2
	// alone still give three layers.
	const size_t num_layers = (size_t)root->getMaxLayerIndex() + 1;
	// For example, 320 x 240 with margin 4 and factor 3 gives 984 x 744; without a margin it is
	// 960 x 720.
	const uint64_t full_width = (width + 2 * margin) * ssf;
	const uint64_t full_height = (height + 2 * margin) * ssf;

	std::vector<std::string> layer_names(num_layers);
	// Names go by index: a layer without a setting keeps an empty name, and settings beyond the
	// last layer are ignored.
	for(size_t i = 0; i < num_layers && i < s->layer_settings.size(); ++i)
		if(s->layer_settings[i].nonNull())
			layer_names[i] = s->layer_settings[i]->name.str();

	RenderChannelInfo info;
	for(size_t i = 0; i < s->render_regions.size(); ++i)
	{
		const RenderRegion& r = s->render_regions[i];
		// Corner order is x, y, x, y here, whereas RenderRegion itself is declared x1, x2, y1, y2;
		// a region { 1, 2, 3, 4 } is therefore passed on as 1, 3, 2, 4.
		info.renderRegions.push_back({ r.x1, r.y1, r.x2, r.y2 });
	}
	info.alpha = s->render_foreground_alpha.value || baking;
	info.spectral = s->spectral_output.value || s->receiver_quad.value || s->far_field_receiver.value;
	// With both spectral output and a receiver switched on, the spectral output's bucket count
	// wins.
	info.spectralNumBuckets = s->spectral_output.value ? s->spectral_output_num_wavelength_buckets.value : s->receiver_num_wavelength_buckets.value;
	info.progressive = s->low_res_first_passes.value;
	// The denoiser wants normals and albedo, but a light-map bake is never denoised.
	const bool denoise_channels = s->optimise_for_denoising.value && !baking;
	info.normals = s->normals_channel.value || denoise_channels;
	info.depth = s->depth_channel.value;
	info.position = s->position_channel.value;
	info.materialId = s->material_id_channel.value;
	info.objectId = s->object_id_channel.value;
	info.albedo = s->albedo_channel.value || denoise_channels;
	info.normalsPreBump = s->normals_pre_bump_channel.value;
	info.foreground = s->foreground_channel.value;
	info.directLighting = s->direct_lighting_channel.value;
	info.indirectLighting = s->indirect_lighting_channel.value;
	info.specularReflectionLighting = s->specular_reflection_lighting_channel.value;
	info.refractionLighting = s->refraction_lighting_channel.value;
	info.transmissionLighting = s->transmission_lighting_channel.value;
	info.emissionLighting = s->emission_lighting_channel.value;
	info.participatingMediaLighting = s->participating_media_lighting_channel.value;
	info.sssLighting = s->sss_lighting_channel.value;
	// With the switch off the name list stays empty, and no mask channels are made whatever names
	// the materials carry.
	if(s->material_masks.value)
		info.materialMaskNames = toStdStrings(root->getMaterialMaskNames());
	if(s->object_masks.value)
		info.objectMaskNames = toStdStrings(root->getObjectMaskNames());
	info.spectralStartWavelength = (float)s->spectral_output_start_wavelength.value;
	info.spectralBucketWidth = (float)s->spectral_output_bucket_width.value;
	info.beauty = s->main_beauty_channel.value;

	const bool gpu = s->gpu.value;
	const bool bucketed = gpu || s->cpu_bucketed_rendering.value || s->optimise_for_denoising.value || baking;
	// Without buckets the double-buffering setting has no effect.
	const bool double_buffering = bucketed && s->use_double_buffering.value;
	const bool four_component_layers = gpu || gpu_layout;

	try
	{
		// A buffer left without a master buffer by a failed allocation gets a new one.
		if(allocate || !render_buffer.masterBuffer)
		{
			// Released before the new one is constructed, so the two never occupy memory together;
			// if construction throws, the pointer stays null.
			render_buffer.masterBuffer.reset();
			render_buffer.masterBuffer.reset(new MasterBuffer(full_width, full_height, num_layers, width, height, margin, ssf,
				layer_names, four_component_layers, double_buffering, bucketed, info));
		}
		else
			render_buffer.masterBuffer->init(full_width, full_height, num_layers, width, height, margin, ssf, layer_names,
				four_component_layers, double_buffering, bucketed, info);
		// True only for a CPU render asked to use the GPU layout: the buffer was just built with
		// its GPU argument set, so the flag has to be put back.
		if(four_component_layers != gpu)
		{
			// The layout stays; the pass schedule is the CPU's.
			render_buffer.masterBuffer->gpu = gpu;
			render_buffer.masterBuffer->resetProgressive();
		}
	}
	catch(Exception& e)
	{
		throw VeltraException("Error while allocating image buffer: " + e.what());
	}
	catch(std::bad_alloc&)
	{
		// Caught separately because std::bad_alloc carries no message worth passing on; callers
		// thus see one exception type for both failures.
		throw VeltraException("Error while allocating image buffer: memory allocation failure.");
	}
}

} // namespace Veltra
