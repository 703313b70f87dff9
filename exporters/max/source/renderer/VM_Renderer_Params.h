#pragma once

// The renderer's parameter block: its ids, its static description (block 0 of the renderer's
// class, declared in the saved order), the labels of its parameters, and the accessor of the
// export file name.

#include "exporters/max/fakehost/ParamBlock.h"

namespace VeltraMax
{

using MaxSDK::ParamID;

enum VM_Renderer_Param : ParamID
{
	supersampling = 0,
	sampling_method = 1,
	use_halt_samples = 4,
	halt_samples = 5,
	use_halt_time = 6,
	halt_time = 7,
	hybrid_gpu = 14,
	gpu_device = 15,
	use_clamp_contributions = 16,
	max_contribution = 17,
	f_stop = 32,
	use_radius = 33,
	aperture_radius = 34,
	exposure_time = 35,
	lens_shift_right_distance = 36,
	lens_shift_up_distance = 37,
	white_balance = 38,
	autofocus = 39,
	vignetting = 40,
	aperture_shape = 41,
	num_blades = 42,
	blade_curvature_radius = 43,
	blade_offset = 44,
	start_angle = 45,
	aperture_shape_image = 46,
	aperture_diffraction = 47,
	post_process_diffraction = 48,
	obstacle_map = 49,
	use_motion_blur = 50,
	motion_blur_samples = 51,
	use_motion_blur_duration = 52,
	motion_blur_duration = 53,
	motion_blur_offset = 54,
	tonemapping = 64,
	tone_linear_scale = 65,
	tone_camera_film_iso = 66,
	tone_camera_ev_adjust = 67,
	tone_camera_response = 68,
	tone_reinhard_pre_scale = 69,
	tone_reinhard_post_scale = 70,
	tone_reinhard_burn = 71,
	splat_filter = 96,
	splat_cubic_radius = 97,
	splat_cubic_ring = 98,
	splat_cubic_blur = 99,
	downsize_filter = 100,
	downsize_cubic_radius = 101,
	downsize_cubic_ring = 102,
	downsize_cubic_blur = 103,
	max_depth = 128,
	max_rejections = 129,
	max_change = 130,
	large_mutation = 131,
	BIH_threshold = 132,
	use_info_overlay = 134,
	use_watermark = 135,
	render_foreground_alpha = 136,
	use_override_material = 137,
	override_material = 138,
	console_on = 139,
	export_filename = 160,
	export_render = 161,
	export_on = 163,
	viewport_tracking = 192,
	merging_on = 193,
	channel_diffuse_direct_lighting = 224,
	channel_diffuse_indirect_lighting = 225,
	channel_specular_refelction_lighting = 226,
	channel_refracted_lighting = 227,
	channel_transmitted_lighting = 228,
	channel_emission_lighting = 229,
	channel_participating_media_lighting = 230,
	channel_sss_lighitng = 231,
	channel_normals = 232,
	channel_normals_prebump = 233,
	channel_depth = 234,
	channel_position = 235,
	channel_material_id = 236,
	channel_object_id = 237,
	channel_alpha = 238,
	channel_material_mask = 239,
	channel_object_mask = 240
};

// Map ids of the render setup dialog's rollouts.
enum VM_Renderer_Map : int
{
	MAP_MAIN = 0,
	MAP_CAMERA = 1,
	MAP_TONEMAPPING = 2,
	MAP_FILTERING = 3,
	MAP_ADVANCED = 4,
	MAP_EXPORT = 5,
	MAP_ACTIVE_SHADE = 6,
	MAP_RENDER_CHANNELS = 7
};

constexpr int RENDERER_PARAMS_VERSION = 2;

// The block's description, joined to the renderer's class descriptor at the first call.
MaxSDK::ParamBlockDesc2* rendererParamBlockDesc();

// The label the render setup dialog shows for the parameter; empty for those it shows without.
const MaxSDK::MCHAR* rendererParamLabel(ParamID id);

// The file the export file dialog starts from: the last value "export_filename" was set to.
MaxSDK::MSTR& exportFileDialogInitialFile();

// Sees every set of "export_filename", also those of a scene load.
class VM_ExportFileNameAccessor : public MaxSDK::PBAccessor
{
public:
	void Set(MaxSDK::PB2Value& v, MaxSDK::ReferenceMaker* owner, ParamID id, int tabIndex, MaxSDK::TimeValue t) override;
};

} // namespace VeltraMax
