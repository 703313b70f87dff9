#pragma once

#include "core/Reference.h"
#include "graphics/FilterFunction.h"
#include "render/camera/ColourSpaceConverter.h"
#include "render/camera/Spline.h"
#include "render/camera/Splatter.h"
#include "render/camera/ToneMapper.h"
#include "graphics/Colour3f.h"

#include <cstdint>
#include <string>
#include <vector>


// One light layer: its XYZ gain (from the layer's scale), whether it is on, and its name.
struct RendererLayerSetting
{
	double gain_xyz[3];
	bool enabled;
	std::string name;
};

// A rectangle of the image in pixels, from (x1, y1) to (x2, y2).
struct RendererRenderRegion
{
	int32_t x1, y1, x2, y2;
};


// The renderer's plain working copy of the render settings. Copies share the referenced
// objects. Invariant: the four curves and the downsize filter are never null; the tone mapper
// and the white-balance converter may be.
class RendererSettings
{
public:
	RendererSettings();

	bool aperture_diffraction;
	bool post_process_diffraction;
	bool zero_alpha_outside_region;
	bool render_foreground_alpha;
	bool shadow_pass;

	Reference<ToneMapper> tone_mapper;
	Reference<ColourSpaceConverter> white_balance_converter;

	// Colour curves applied to the tone-mapped picture; each defaults to the identity
	// (five keys on the diagonal).
	Reference<SplineFloat> overall_curve;
	Reference<SplineFloat> red_curve;
	Reference<SplineFloat> green_curve;
	Reference<SplineFloat> blue_curve;

	bool dithering;
	bool denoise;
	int32_t denoising_max_memory_mb;
	int32_t light_map_baking_ob_uid; // negative: no light map is baked

	Reference<FilterFunction> downsize_filter;
	bool fast_build = false; // geometries' own Embree scenes at low build quality (quicker build, slower tracing)

	// Unless noted, the defaults are those of the scene's render settings.
	int32_t width = 600;
	int32_t height = 450;

	bool bidirectional = true;
	bool metropolis = true;
	bool verbose = false;
	bool logging = true;
	bool watermark = false;
	bool auto_choose_num_threads = true;
	bool write_aperture_preview = false;
	bool info_overlay = false;
	bool wait_for_slave_frames_on_stop = false;
	bool close_gui_on_halt = false;
	bool vignetting = true;
	bool receiver_quad = false;
	bool far_field_receiver = false;
	bool spectral_output = false;
	bool clamp_contributions = false;
	bool gpu = false;
	bool optimise_for_denoising = false;
	bool allow_high_quality_bvh = true;
	bool save_subdivided_meshes = false;
	bool cpu_bucketed_rendering = false;
	bool decorrelated_pixel_sampling = false;
	bool generate_lightmap_uvs = false;
	bool capture_direct_sun_illum = true;
	bool force_opencl_scene_build = false; // set by the program only, never by a scene

	// Not taken from the scene's settings by makeRendererSettings.
	bool save_tonemapped_exr = false;
	bool save_untonemapped_exr = false;
	bool save_render_channels_exr = false;
	bool save_vli = false;
	bool save_png = true;
	bool save_images_on_close = false;
	bool merging = true;
	bool use_double_buffering = true;

	// Render channels.
	bool main_beauty_channel = true;
	bool normals_channel = false;
	bool normals_pre_bump_channel = false;
	bool position_channel = false;
	bool depth_channel = false;
	bool material_id_channel = false;
	bool object_id_channel = false;
	bool albedo_channel = false;
	bool foreground_channel = false;
	bool material_masks = false;
	bool object_masks = false;
	bool direct_lighting_channel = false;
	bool indirect_lighting_channel = false;
	bool specular_reflection_lighting_channel = false;
	bool refraction_lighting_channel = false;
	bool transmission_lighting_channel = false;
	bool emission_lighting_channel = false;
	bool participating_media_lighting_channel = false;
	bool sss_lighting_channel = false;
	bool trace_through_trans_mats_for_channels = false;
	bool map_normals_to_zero_one = false;
	bool normalise_depth_channel = true;
	bool auto_tonemap_on_render_pass_done = true;
	// The channels computed: the requested ones, plus albedo and normals for the denoiser.
	bool compute_albedo_channel = false;
	bool compute_normals_channel = false;

	int32_t max_depth = 10000;
	int32_t gpu_max_depth = 8;
	int32_t max_num_consec_rejections = 1000;
	int32_t bih_tri_threshold = 1100000; // the BVH threshold in triangles, as the plug-ins set it
	int32_t num_threads = 1;
	int32_t super_sample_factor = 2;
	int32_t receiver_num_wavelength_buckets = 16;
	int32_t spectral_output_num_wavelength_buckets = 8;
	int32_t compress_textures = 0;

	double halt_time = -1;              // seconds; negative: none
	double halt_samples_per_pixel = -1; // negative: none
	double large_mutation_prob = 0.4;
	double max_change = 0.01;
	double image_save_period = 10;      // seconds

	float max_contribution = 100;
	float spectral_output_start_wavelength = 400; // nm
	float spectral_output_bucket_width = 37.5f;   // nm
	float untonemapped_scale = 1;

	double receiver_quad_pos[3] = { 0, 0, 0 };
	double receiver_quad_i[3] = { 1, 0, 0 };
	double receiver_quad_j[3] = { 0, 1, 0 };

	std::vector<RendererRenderRegion> render_regions;
	std::vector<RendererLayerSetting> layer_settings;

	// Never null; a FastSubpixelSplatter by default.
	Reference<Splatter> splatter;

	// A new identity colour curve: keys and values 0, 0.25, 0.5, 0.75, 1.
	static Reference<SplineFloat> makeIdentityCurve();
	// Gives each of the four colour curves a new identity curve.
	void setDefaultColourCurves();

	// Normals, pre-bump normals, position, depth, ids, albedo, foreground or masks computed.
	bool anyAuxChannelEnabled() const;
	// Any of the eight lighting-split channels.
	bool anyLightingChannelEnabled() const;
	// The render size as the SDK reports it.
	uint32_t getRenderWidth() const { return (uint32_t)width; }
	uint32_t getRenderHeight() const { return (uint32_t)height; }
	bool renderRegionsEnabled() const { return !render_regions.empty(); }
	bool decorrelatedPixelSampling() const { return decorrelated_pixel_sampling || optimise_for_denoising; }
	// The modes that render by buckets.
	bool usesBucketedRendering() const
	{
		return gpu || cpu_bucketed_rendering || optimise_for_denoising || light_map_baking_ob_uid >= 0;
	}
	// Whether all render threads share one random seed: the bucketed modes.
	bool needsDisplayPreprocess() const { return usesBucketedRendering(); }
};


// A render region as fractions of the bordered buffer: left/right of width + 2 border,
// top/bottom of height + 2 border.
struct NormalisedRenderRegion
{
	float left, top, right, bottom;
};

// Regions in image pixels to fractions of the buffer that has 'border' pixels on every side.
// A negative start means the image edge; an end is clamped to the image size.
std::vector<NormalisedRenderRegion> normaliseRenderRegions(const std::vector<RendererRenderRegion>& regions,
	int32_t width, int32_t height, int32_t border);
// Sum of the regions' areas, in order, from 0.
float getRegionsArea(const std::vector<NormalisedRenderRegion>& regions);
std::vector<float> getRegionAreas(const std::vector<NormalisedRenderRegion>& regions);

// Fills weights with one gain per light layer: all layers with their settings' gains (a disabled
// layer (0, 0, 0), a layer without a gain (1, 1, 1)), or, with a solo layer, only that layer
// with its gain whether enabled or not.
void computeLayerWeights(const RendererSettings& settings, size_t num_layers, int32_t solo_layer, std::vector<Colour3f>& weights);
