/*
 * Builds the static description of the renderer's parameter block, hands out labels for its
 * parameters and reacts when the export file name changes. The first call to
 * rendererParamBlockDesc() runs makeDesc(), joins the result to the class descriptor and keeps it
 * for later calls. The description carries the address of one accessor object, and through it a
 * set of export_filename reaches VM_ExportFileNameAccessor::Set. That method stores the name in a
 * string shared by the whole process and passes it on to the renderer's dialog if there is one.
 * The label lookup is separate: it uses a map of its own, so a new parameter that needs a label
 * must be entered both there and in makeDesc().
 */
#include "exporters/max/source/renderer/VM_Renderer_Params.h"

#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/renderer/VM_Renderer.h"
#include "exporters/max/source/renderer/VM_Renderer_Dialog.h"

#include <map>

namespace VeltraMax
{

using namespace MaxSDK;

namespace
{

// One instance serves every renderer. It holds no data of its own, and Set learns from its owner
// argument which renderer is meant. makeDesc() stores its address in the description, so it needs
// static storage and must not become a local or temporary object.
VM_ExportFileNameAccessor export_filename_accessor;

// Short forms of the items every parameter of the block carries.
constexpr int FLAGS = P_RESET_DEFAULT;
// Expands to a fragment of an entry, without the closing p_end, so the entry that uses it has to
// add that. The cast lets callers write a plain 1: VM_INT_SPINNER(MAP_MAIN, 512, 513, 1) ends in
// 512, 513, 1.0, and the scale is a double even when the spinner edits integers.
#define VM_INT_SPINNER(map, edit, spin, scale) p_ui, map, TYPE_SPINNER, EDITTYPE_INT, edit, spin, (double)(scale)
// The edit type describes the control, while the TYPE_ value of the entry decides how the value is
// stored. The two can differ: halt_samples is a TYPE_FLOAT edited through VM_INT_SPINNER, so code
// reading it must ask for a float.
#define VM_FLOAT_SPINNER(map, edit, spin, scale) p_ui, map, TYPE_SPINNER, EDITTYPE_FLOAT, edit, spin, (double)(scale)
// A check box has one control id where a spinner has two. Ids need to be unique only within their
// map: 974 is use_halt_samples in MAP_MAIN and also channel_diffuse_indirect_lighting in
// MAP_RENDER_CHANNELS, so a search for an id must take the map into account.
#define VM_CHECK(map, id) p_ui, map, TYPE_SINGLECHEKBOX, id
// A complete entry, p_end included, so nothing may be appended after it in the table. The name is
// typed separately from the id and not derived from it; a slip in the string compiles without
// complaint but changes the internal name that goes with the saved format.
#define VM_BOOL(pid, name, def, map, box) pid, name, TYPE_BOOL, FLAGS, 0, p_default, def, VM_CHECK(map, box), p_end
// Fixes the default to FALSE and the map to MAP_RENDER_CHANNELS, so each channel starts switched
// off and an entry differs only in id, name and box.
#define VM_CHANNEL(pid, name, box) VM_BOOL(pid, name, FALSE, MAP_RENDER_CHANNELS, box)
#define VM_FLOAT(pid, name, def, lo, hi, map, edit, spin) \
	pid, name, TYPE_FLOAT, FLAGS, 0, p_default, (double)(def), p_range, (double)(lo), (double)(hi), \
		VM_FLOAT_SPINNER(map, edit, spin, SPIN_AUTOSCALE), p_end
// Same as VM_FLOAT but with an explicit spinner scale in place of SPIN_AUTOSCALE. The scale
// follows the size of the usual values: tone_camera_film_iso, with a default of 200, uses 50,
// while the other tone mapping spinners use 0.5.
#define VM_FLOAT_SCALED(pid, name, def, lo, hi, map, edit, spin, scale) \
	pid, name, TYPE_FLOAT, FLAGS, 0, p_default, (double)(def), p_range, (double)(lo), (double)(hi), \
		VM_FLOAT_SPINNER(map, edit, spin, scale), p_end

// Declared in the saved order: ids, types and internal names are the saved format.
ParamBlockDesc2* makeDesc()
{
	// The class descriptor is null because rendererParamBlockDesc() attaches the block afterwards.
	// P_VERSION and P_AUTO_CONSTRUCT call for the two values after the flags: the version, then
	// reference number 0. P_CALLSETS_ON_LOAD is what makes a scene load run the accessor of
	// export_filename. Each entry ends with its own p_end and one more closes the list. In a
	// TYPE_INT_COMBOBOX entry the number after the control id counts the items that follow, so
	// sampling_method has 5 and then five zeros; change both together. Entries without p_ui, such
	// as gpu_device and halt_time, have no control bound by the block.
	return new ParamBlockDesc2(0, "Parameters", 0, nullptr, P_AUTO_CONSTRUCT | P_MULTIMAP | P_CALLSETS_ON_LOAD | P_VERSION,
		RENDERER_PARAMS_VERSION, 0,
		// Main
		supersampling, "supersampling", TYPE_INT, FLAGS, 0, p_default, 2, p_range, 1, 10, VM_INT_SPINNER(MAP_MAIN, 512, 513, 1), p_end,
		VM_BOOL(use_clamp_contributions, "use_clamp_contributions", FALSE, MAP_MAIN, 973),
		VM_FLOAT(max_contribution, "max_contribution", 100, 0, 999999, MAP_MAIN, 514, 515),
		sampling_method, "sampling_method", TYPE_INT, FLAGS, 0, p_default, 2, p_ui, MAP_MAIN, TYPE_INT_COMBOBOX, 826, 5, 0, 0, 0, 0, 0, p_end,
		VM_BOOL(hybrid_gpu, "hybrid_gpu", FALSE, MAP_MAIN, 972),
		gpu_device, "gpu_device", TYPE_STRING, FLAGS, 0, p_end,
		VM_BOOL(render_foreground_alpha, "render_foreground_alpha", FALSE, MAP_MAIN, 971),
		VM_BOOL(use_halt_samples, "use_halt_samples", FALSE, MAP_MAIN, 974),
		halt_samples, "halt_samples", TYPE_FLOAT, FLAGS, 0, p_default, 200.0, p_range, 1.0, 999999.0,
			VM_INT_SPINNER(MAP_MAIN, 686, 688, SPIN_AUTOSCALE), p_end,
		VM_BOOL(use_halt_time, "use_halt_time", TRUE, MAP_MAIN, 975),
		halt_time, "halt_time", TYPE_INT, FLAGS, 0, p_default, 120, p_range, 1, 999999, p_end,
		// Camera
		VM_FLOAT(f_stop, "f_stop", 8, 0.00001, 128, MAP_CAMERA, 682, 683),
		VM_BOOL(use_radius, "use_radius", FALSE, MAP_CAMERA, 963),
		VM_FLOAT(aperture_radius, "aperture_radius", 0.1, 0.00001, 100, MAP_CAMERA, 536, 537),
		VM_FLOAT(exposure_time, "exposure_time", 0.02, 0.00001, 999999, MAP_CAMERA, 645, 648),
		VM_FLOAT(lens_shift_right_distance, "lens_shift_right_distance", 0.0, -1000, 1000, MAP_CAMERA, 712, 713),
		VM_FLOAT(lens_shift_up_distance, "lens_shift_up_distance", 0.0, -1000, 1000, MAP_CAMERA, 715, 717),
		white_balance, "white_balance", TYPE_INT, FLAGS, 0, p_default, 3, p_ui, MAP_CAMERA, TYPE_INT_COMBOBOX, 1002, 12,
			0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, p_end,
		VM_BOOL(autofocus, "autofocus", TRUE, MAP_CAMERA, 964),
		aperture_shape, "aperture_shape", TYPE_INT, FLAGS, 0, p_default, 0, p_ui, MAP_CAMERA, TYPE_INT_COMBOBOX, 540, 3, 0, 0, 0, p_end,
		VM_BOOL(vignetting, "vignetting", TRUE, MAP_CAMERA, 982),
		num_blades, "num_blades", TYPE_INT, FLAGS, 0, p_default, 5, p_range, 3, 64, VM_INT_SPINNER(MAP_CAMERA, 530, 531, 1), p_end,
		VM_FLOAT(blade_curvature_radius, "blade_curvature_radius", 3, 0.5, 999999, MAP_CAMERA, 532, 533),
		VM_FLOAT(blade_offset, "blade_offset", 0.4, 0.3, 0.75, MAP_CAMERA, 534, 535),
		VM_FLOAT(start_angle, "start_angle", 0.0, -180, 180, MAP_CAMERA, 538, 539),
		aperture_shape_image, "aperture_shape_image", TYPE_TEXMAP, FLAGS, 0, p_ui, MAP_CAMERA, TYPE_TEXMAPBUTTON, 840, p_end,
		VM_BOOL(aperture_diffraction, "aperture_diffraction", FALSE, MAP_CAMERA, 966),
		VM_BOOL(post_process_diffraction, "post_process_diffraction", TRUE, MAP_CAMERA, 967),
		obstacle_map, "obstacle_map", TYPE_TEXMAP, FLAGS, 0, p_ui, MAP_CAMERA, TYPE_TEXMAPBUTTON, 767, p_end,
		VM_BOOL(use_motion_blur, "use_motion_blur", FALSE, MAP_CAMERA, 979),
		motion_blur_samples, "motion_blur_samples", TYPE_INT, FLAGS, 0, p_default, 2, p_range, 2, 64,
			VM_INT_SPINNER(MAP_CAMERA, 760, 761, 1), p_end,
		VM_BOOL(use_motion_blur_duration, "use_motion_blur_duration", FALSE, MAP_CAMERA, 980),
		VM_FLOAT(motion_blur_duration, "motion_blur_duration", 0.6, 0, 32, MAP_CAMERA, 753, 754),
		VM_FLOAT(motion_blur_offset, "motion_blur_offset", 0.0, -0.5, 0.5, MAP_CAMERA, 758, 759),
		// Tone mapping
		tonemapping, "tonemapping", TYPE_INT, FLAGS, 0, p_default, 1, p_ui, MAP_TONEMAPPING, TYPE_INT_COMBOBOX, 944, 3, 0, 0, 0, p_end,
		VM_FLOAT_SCALED(tone_linear_scale, "tone_linear_scale", 1, 0.00001, 999999, MAP_TONEMAPPING, 951, 952, 0.5),
		VM_FLOAT_SCALED(tone_reinhard_pre_scale, "tone_reinhard_pre_scale", 4, 0.00001, 999999, MAP_TONEMAPPING, 948, 949, 0.5),
		VM_FLOAT_SCALED(tone_reinhard_post_scale, "tone_reinhard_post_scale", 1, 0.00001, 999999, MAP_TONEMAPPING, 946, 947, 0.5),
		VM_FLOAT_SCALED(tone_reinhard_burn, "tone_reinhard_burn", 6, 0.00001, 999999, MAP_TONEMAPPING, 931, 932, 0.5),
		VM_FLOAT_SCALED(tone_camera_film_iso, "tone_camera_film_iso", 200, 0.00001, 999999, MAP_TONEMAPPING, 937, 938, 50),
		VM_FLOAT_SCALED(tone_camera_ev_adjust, "tone_camera_ev_adjust", 0.0, -20, 20, MAP_TONEMAPPING, 934, 935, 0.5),
		tone_camera_response, "tone_camera_response", TYPE_STRING, FLAGS, 0, p_default, "dscs315", p_end,
		// Filtering
		splat_filter, "splat_filter", TYPE_INT, FLAGS, 0, p_default, 0, p_ui, MAP_FILTERING, TYPE_INT_COMBOBOX, 875, 3, 0, 0, 0, p_end,
		VM_FLOAT(splat_cubic_radius, "splat_cubic_radius", 2, 0.00001, 100, MAP_FILTERING, 876, 878),
		VM_FLOAT(splat_cubic_ring, "splat_cubic_ring", 0.333, 0, 1, MAP_FILTERING, 879, 881),
		VM_FLOAT(splat_cubic_blur, "splat_cubic_blur", 0.333, 0, 1, MAP_FILTERING, 872, 874),
		downsize_filter, "downsize_filter", TYPE_INT, FLAGS, 0, p_default, 0, p_ui, MAP_FILTERING, TYPE_INT_COMBOBOX, 614, 2, 0, 0, p_end,
		VM_FLOAT(downsize_cubic_radius, "downsize_cubic_radius", 1.6, 1.5, 2.5, MAP_FILTERING, 615, 617),
		VM_FLOAT(downsize_cubic_ring, "downsize_cubic_ring", 0.0, 0, 1, MAP_FILTERING, 618, 620),
		VM_FLOAT(downsize_cubic_blur, "downsize_cubic_blur", 1, 0, 1, MAP_FILTERING, 611, 613),
		// Advanced
		max_depth, "max_depth", TYPE_INT, FLAGS, 0, p_default, 1000, p_range, 1, 100000,
			VM_INT_SPINNER(MAP_ADVANCED, 742, 743, SPIN_AUTOSCALE), p_end,
		max_rejections, "max_rejections", TYPE_INT, FLAGS, 0, p_default, 1000, p_range, 1, 100000,
			VM_INT_SPINNER(MAP_ADVANCED, 744, 745, SPIN_AUTOSCALE), p_end,
		VM_FLOAT(max_change, "max_change", 0.01, 0.001, 1, MAP_ADVANCED, 740, 741),
		VM_FLOAT(large_mutation, "large_mutation", 0.4, 0, 1, MAP_ADVANCED, 708, 709),
		BIH_threshold, "BIH_threshold", TYPE_INT, FLAGS, 0, p_default, 1100, p_range, 1, 100000, p_end,
		VM_BOOL(use_info_overlay, "use_info_overlay", FALSE, MAP_ADVANCED, 976),
		VM_BOOL(use_watermark, "use_watermark", FALSE, MAP_ADVANCED, 983),
		VM_BOOL(use_override_material, "use_override_material", FALSE, MAP_ADVANCED, 977),
		override_material, "override_material", TYPE_MTL, FLAGS, 0, p_ui, MAP_ADVANCED, TYPE_MTLBUTTON, 769, p_submtlno, 138, p_end,
		VM_BOOL(console_on, "console_on", TRUE, MAP_ADVANCED, 965),
		// Export
		VM_BOOL(export_on, "export_on", FALSE, MAP_EXPORT, 643),
		export_filename, "export_filename", TYPE_FILENAME, FLAGS, 0, p_default, "", p_ui, MAP_EXPORT, TYPE_FILESAVEBUTTON, 641,
			p_accessor, &export_filename_accessor, p_end,
		VM_BOOL(export_render, "export_render", TRUE, MAP_EXPORT, 644),
		// Active Shade
		VM_BOOL(viewport_tracking, "viewport_tracking", FALSE, MAP_ACTIVE_SHADE, 981),
		VM_BOOL(merging_on, "merging_on", FALSE, MAP_ACTIVE_SHADE, 978),
		// Render channels
		VM_CHANNEL(channel_diffuse_direct_lighting, "channel_diffuse_direct_lighting", 1033),
		VM_CHANNEL(channel_diffuse_indirect_lighting, "channel_diffuse_indirect_lighting", 974),
		VM_CHANNEL(channel_specular_refelction_lighting, "channel_specular_refelction_lighting", 975),
		VM_CHANNEL(channel_refracted_lighting, "channel_refracted_lighting", 976),
		VM_CHANNEL(channel_transmitted_lighting, "channel_transmitted_lighting", 977),
		VM_CHANNEL(channel_emission_lighting, "channel_emission_lighting", 978),
		VM_CHANNEL(channel_participating_media_lighting, "channel_participating_media_lighting", 979),
		VM_CHANNEL(channel_sss_lighitng, "channel_sss_lighitng", 980),
		VM_CHANNEL(channel_normals, "channel_normals", 981),
		VM_CHANNEL(channel_normals_prebump, "channel_normals_prebump", 983),
		VM_CHANNEL(channel_depth, "channel_depth", 985),
		VM_CHANNEL(channel_position, "channel_position", 987),
		VM_CHANNEL(channel_material_id, "channel_material_id", 989),
		VM_CHANNEL(channel_object_id, "channel_object_id", 991),
		VM_CHANNEL(channel_alpha, "channel_alpha", 993),
		VM_CHANNEL(channel_material_mask, "channel_material_mask", 995),
		VM_CHANNEL(channel_object_mask, "channel_object_mask", 997),
		p_end);
}

#undef VM_INT_SPINNER
#undef VM_FLOAT_SPINNER
#undef VM_CHECK
#undef VM_BOOL
#undef VM_CHANNEL
#undef VM_FLOAT
#undef VM_FLOAT_SCALED

} // namespace

// Every call returns the same pointer, because the static local is initialised once, even if
// several threads arrive together. Callers share the description and must not delete it.
ParamBlockDesc2* rendererParamBlockDesc()
{
	// Made at the first use rather than at load, so that it joins the renderer's descriptor
	// after that is constructed.
	static ParamBlockDesc2* const desc = joinClassDescriptor(makeDesc(), 0);
	return desc;
}

// The map is built at the first call and never changed. It holds pointers to string literals, so a
// returned label stays valid for the whole run and must not be freed.
const MCHAR* rendererParamLabel(ParamID id)
{
	// The time-limit switch, post-process diffraction and the downsize ring have no text of
	// their own in the string table; these are the labels chosen for them.
	static const std::map<ParamID, const MCHAR*> labels = {
		{ supersampling, "Super sampling" }, { use_clamp_contributions, "Use Clamped Contributions" },
		{ max_contribution, "Maximum Contribution" }, { sampling_method, "Sampling method" },
		{ render_foreground_alpha, "Render with alpha" }, { use_halt_samples, "Use samples limit" },
		{ halt_samples, "Samples limit" }, { use_halt_time, "Use time limit" }, { halt_time, "Time limit minutes" },
		{ f_stop, "F-Stop" }, { use_radius, "Use aperture radius" }, { aperture_radius, "Aperture radius" },
		{ exposure_time, "Exposure time" }, { lens_shift_right_distance, "Lens shift X" },
		{ lens_shift_up_distance, "Lens shift Y" }, { white_balance, "White balance" }, { autofocus, "Use autofocus" },
		{ aperture_shape, "Apeture shape" }, { vignetting, "Use vignetting" }, { num_blades, "Number of blades" },
		{ blade_curvature_radius, "Blades curvature" }, { blade_offset, "Blades offset" }, { start_angle, "Blades rotation" },
		{ aperture_shape_image, "Aperture shape image" }, { aperture_diffraction, "Aperture diffraction" },
		{ post_process_diffraction, "Post-process diffraction" }, { obstacle_map, "Obstacle map" },
		{ use_motion_blur, "Use motion blur" }, { motion_blur_samples, "Motion blur samples" },
		{ use_motion_blur_duration, "Use motion blur duration" }, { motion_blur_duration, "Motion blur duration" },
		{ motion_blur_offset, "Motion blur offset" }, { tonemapping, "Tonemapping method" },
		{ tone_linear_scale, "Linear scale" }, { tone_reinhard_pre_scale, "Reinhard prescale" },
		{ tone_reinhard_post_scale, "Reinhard postscale" }, { tone_reinhard_burn, "Reinhard burn" },
		{ tone_camera_film_iso, "Camera film ISO" }, { tone_camera_ev_adjust, "EV adjust" },
		{ tone_camera_response, "Response function" }, { splat_filter, "Splatting filter" },
		{ splat_cubic_radius, "Splatting cubic radius" }, { splat_cubic_ring, "Splatting cubic ring" },
		{ splat_cubic_blur, "Splatting cubic blur" }, { downsize_filter, "Downsize filter" },
		{ downsize_cubic_radius, "Downsize cubic radius" }, { downsize_cubic_ring, "Downsize cubic ring" },
		{ downsize_cubic_blur, "Downsize cubic blur" }, { max_depth, "Max depth" }, { max_rejections, "Max rejections" },
		{ max_change, "Max change" }, { large_mutation, "Large mutation" }, { BIH_threshold, "BVH threshold (no effect)" },
		{ use_info_overlay, "Info overlay (saved pictures only)" }, { use_watermark, "Watermark (saved pictures only)" }, { export_filename, "Export scene filename" },
		{ export_render, "Export and render" },
	};
	// The lookup goes by parameter id, not by position in the block. The two differ:
	// sampling_method has id 1 but is declared after max_contribution, which has id 17.
	const auto it = labels.find(id);
	// An id without an entry, such as hybrid_gpu or one of the channel switches, yields an empty
	// string and not null, so the caller can use the result without a check.
	return it == labels.end() ? "" : it->second;
}

// Returns a modifiable reference, so a caller that assigns to it changes the starting file for
// everyone. The string belongs to the process and not to a renderer: with two renderers, the name
// set last wins.
MSTR& exportFileDialogInitialFile()
{
	// As a function-local static it is constructed on first use, so it is ready even if a set
	// arrives before other globals are initialised. It starts out empty.
	static MSTR file;
	return file;
}

// Only reads the value and leaves v unchanged, so the block stores exactly what was set. The
// parameter id goes unused because the accessor is attached to export_filename alone; attaching it
// to another parameter would overwrite the remembered file name with that value.
void VM_ExportFileNameAccessor::Set(PB2Value& v, ReferenceMaker* owner, ParamID, int, TimeValue)
{
	// Done before the owner is examined, so the name is remembered even when no dialog is open or
	// the owner is not a VM_Renderer. A null string is turned into an empty one here and again for
	// the dialog, so neither receives null. The cast gives null for a null owner or another class,
	// and the dialog step is then skipped.
	exportFileDialogInitialFile() = MSTR(v.s ? v.s : "");
	// The open render setup dialog shows the name.
	if(VM_Renderer* renderer = dynamic_cast<VM_Renderer*>(owner))
		if(renderer->dialog)
			renderer->dialog->setExportFileName(v.s ? v.s : "");
}

} // namespace VeltraMax
