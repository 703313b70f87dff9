/*
 * Turns numeric string ids into the texts shown to the user, and block parameters into such ids.
 * Two tables hold the data: one lists parameters by class index and internal name with id and
 * text, the other maps resource ids straight to texts. A caller holding a parameter asks
 * parameterLabelId for its id and passes that to GetString, which looks in the map first and then
 * in the parameter rows. Nothing changes after the tables are built, and a miss gives 0 or an
 * empty text, never a null pointer.
 */
#include "exporters/max/source/plugin/VM_Strings.h"

#include <cstring>
#include <map>
#include <vector>

namespace VeltraMax
{

namespace
{

// The labels of the block parameters: the class's registry index, the parameter's internal
// name, its string id and text.
struct ParameterLabel
{
	// Forms the search key together with name, because classes reuse names: "aperture_shape" is
	// 6016 in class 0 and 6109 in class 16.
	int classIndex;
	// Compared exactly, with regard to case, so "BIH_threshold" is not found as "bih_threshold".
	const char* name;
	// Need not be unique. Rows may share an id as long as they share its text: "emission_map" and
	// "base_emission_map" both carry 4179, in class 2 and again in class 5.
	int id;
	// Read by GetString alone, and just for ids that its own map does not hold.
	const char* text;
};

// Keeps the table inside a function so that it is built at the first call. Code that runs during
// static initialisation can then use it too, whatever order the files are initialised in.
const std::vector<ParameterLabel>& parameterLabels()
{
	// Rows are grouped by class, not sorted by index or id. The ids from 6000 to 6138 each occur
	// once here, while those in the 4000s may recur across classes and also stand in GetString's
	// map. A new parameter needs an unused id unless its text equals that of the rows it shares
	// with; otherwise GetString would give both the text it finds first.
	static const std::vector<ParameterLabel> labels = {
		{ 0, "supersampling", 6000, "Super sampling" },
		{ 0, "use_clamp_contributions", 6001, "Use Clamped Contributions" },
		{ 0, "max_contribution", 6002, "Maximum Contribution" },
		{ 0, "sampling_method", 6003, "Sampling method" },
		{ 0, "render_foreground_alpha", 6004, "Render with alpha" },
		{ 0, "use_halt_samples", 6005, "Use samples limit" },
		{ 0, "halt_samples", 6006, "Samples limit" },
		{ 0, "halt_time", 6007, "Time limit minutes" },
		{ 0, "f_stop", 6008, "F-Stop" },
		{ 0, "use_radius", 6009, "Use aperture radius" },
		{ 0, "aperture_radius", 6010, "Aperture radius" },
		{ 0, "exposure_time", 6011, "Exposure time" },
		{ 0, "lens_shift_right_distance", 6012, "Lens shift X" },
		{ 0, "lens_shift_up_distance", 6013, "Lens shift Y" },
		{ 0, "white_balance", 6014, "White balance" },
		{ 0, "autofocus", 6015, "Use autofocus" },
		{ 0, "aperture_shape", 6016, "Apeture shape" },
		{ 0, "vignetting", 6017, "Use vignetting" },
		{ 0, "num_blades", 6018, "Number of blades" },
		{ 0, "blade_curvature_radius", 6019, "Blades curvature" },
		{ 0, "blade_offset", 6020, "Blades offset" },
		{ 0, "start_angle", 6021, "Blades rotation" },
		{ 0, "aperture_shape_image", 6022, "Aperture shape image" },
		{ 0, "aperture_diffraction", 6023, "Aperture diffraction" },
		{ 0, "obstacle_map", 6024, "Obstacle map" },
		{ 0, "use_motion_blur", 6025, "Use motion blur" },
		{ 0, "motion_blur_samples", 6026, "Motion blur samples" },
		{ 0, "use_motion_blur_duration", 6027, "Use motion blur duration" },
		{ 0, "motion_blur_duration", 6028, "Motion blur duration" },
		{ 0, "motion_blur_offset", 6029, "Motion blur offset" },
		{ 0, "tonemapping", 6030, "Tonemapping method" },
		{ 0, "tone_linear_scale", 6031, "Linear scale" },
		{ 0, "tone_reinhard_pre_scale", 6032, "Reinhard prescale" },
		{ 0, "tone_reinhard_burn", 6033, "Reinhard burn" },
		{ 0, "tone_camera_film_iso", 6034, "Camera film ISO" },
		{ 0, "tone_camera_ev_adjust", 6035, "EV adjust" },
		{ 0, "tone_camera_response", 6036, "Response function" },
		{ 0, "splat_filter", 6037, "Splatting filter" },
		{ 0, "splat_cubic_radius", 6038, "Splatting cubic radius" },
		{ 0, "splat_cubic_ring", 6039, "Splatting cubic ring" },
		{ 0, "splat_cubic_blur", 6040, "Splatting cubic blur" },
		{ 0, "downsize_filter", 6041, "Downsize filter" },
		{ 0, "downsize_cubic_radius", 6042, "Downsize cubic radius" },
		{ 0, "downsize_cubic_blur", 6043, "Downsize cubic blur" },
		{ 0, "max_depth", 6044, "Max depth" },
		{ 0, "max_rejections", 6045, "Max rejections" },
		{ 0, "max_change", 6046, "Max change" },
		{ 0, "large_mutation", 6047, "Large mutation" },
		{ 0, "BIH_threshold", 6048, "BVH threshold" },
		{ 0, "use_info_overlay", 6049, "Info overlay" },
		{ 0, "use_watermark", 6050, "Watermark" },
		{ 0, "export_filename", 6051, "Export scene filename" },
		{ 0, "export_render", 6052, "Export and render" },
		{ 3, "definition", 6053, "Material definition" },
		{ 3, "diff_albedo", 6054, "Albedo" },
		{ 3, "diff_sigma", 6055, "Sigma" },
		{ 3, "refl_use_diffuse", 6056, "Use reflection exponent" },
		{ 3, "refl_exponent", 6057, "Phong Roughness" },
		{ 3, "refl_ior", 6058, "Film IOR" },
		{ 3, "refl_complex_ior", 6059, "Complex IOR" },
		{ 3, "refl_fresnel_scale", 6060, "Fresnel scale" },
		{ 3, "refl_diffuse", 6061, "Reflection diffuse albedo" },
		{ 3, "roughness", 6062, "Roughness" },
		{ 3, "refr_ior", 6063, "Index of refraction" },
		{ 3, "refr_dispersion", 6064, "Cauchy B coefficient" },
		{ 3, "refr_transmittance", 6065, "Transmittance" },
		{ 3, "refr_absorption_scale", 6066, "Transmittance distance" },
		{ 3, "refr_precedence", 6067, "Medium precedence" },
		{ 3, "refr_viewport_hue", 6068, "Refraction viewport hue" },
		{ 3, "sss_on", 6069, "SSS enabled" },
		{ 3, "sss_spectrum", 6070, "SSS spectrum" },
		{ 3, "sss_phase_function", 6071, "SSS phase function" },
		{ 3, "sss_g_spectrum", 6072, "SSS G spectrum" },
		{ 3, "sss_strength", 6073, "SSS distance" },
		{ 3, "fastsss_albedo", 6074, "Albedo" },
		{ 3, "fastsss_fresnel_scale", 6075, "Fresnel scale" },
		{ 3, "emission_on", 6076, "Emission enabled" },
		{ 3, "emission_color", 6077, "Emission spectrum" },
		{ 3, "light_layer", 6078, "Light layer" },
		{ 1, "material_A", 4132, "Material A" },
		{ 1, "material_B", 4133, "Material B" },
		{ 1, "blend_amount", 4128, "Blend amount" },
		{ 1, "blend_map_on", 4130, "Blend map enabled" },
		{ 1, "blend_map", 4129, "Blend map" },
		{ 1, "blend_step", 4131, "Binary blend" },
		{ 2, "emission_on", 4180, "Emission enabled" },
		{ 2, "emission_color", 4178, "Emission spectrum" },
		{ 2, "light_layer", 4240, "Light layer" },
		{ 2, "absorption_map", 4098, "Absorption Spectrum" },
		{ 2, "thickness_map", 4387, "Thickness map" },
		{ 2, "roughness_map", 4324, "Roughness map" },
		{ 2, "emission_map", 4179, "Emission map" },
		{ 2, "base_emission_map", 4179, "Emission map" },
		{ 2, "bump_map", 4134, "Bump map" },
		{ 2, "displacement_map", 4164, "Displacement map" },
		{ 2, "normal_map", 4278, "Normal map" },
		{ 5, "front_material", 4202, "Front material" },
		{ 5, "back_material", 4110, "Back material" },
		{ 5, "emission_on", 4180, "Emission enabled" },
		{ 5, "emission_color", 4178, "Emission spectrum" },
		{ 5, "light_layer", 4240, "Light layer" },
		{ 5, "front_fresnel_map", 4201, "Front Fresnel map" },
		{ 5, "front_roughness_map", 4203, "Front roughness map" },
		{ 5, "back_fresnel_map", 4109, "Back Fresnel map" },
		{ 5, "back_roughness_map", 4111, "Back roughness map" },
		{ 5, "fraction_map", 4199, "Fraction map" },
		{ 5, "transmittance_map", 4407, "Transmittance map" },
		{ 5, "emission_map", 4179, "Emission map" },
		{ 5, "base_emission_map", 4179, "Emission map" },
		{ 5, "bump_map", 4134, "Bump map" },
		{ 5, "displacement_map", 4164, "Displacement map" },
		{ 5, "normal_map", 4278, "Normal map" },
		{ 10, "source_file", 6079, "Source filename" },
		{ 10, "texture_a", 6080, "Coefficent A" },
		{ 10, "texture_b", 6081, "Coefficent B" },
		{ 10, "texture_c", 6082, "Coefficent C" },
		{ 10, "texture_gamma", 6083, "Exponent" },
		{ 10, "texture_smooth", 6084, "Smooth" },
		{ 10, "uv_channel", 6085, "UV channel" },
		{ 10, "uv_scale_u", 6086, "Scale U" },
		{ 10, "uv_scale_v", 6087, "Scale V" },
		{ 10, "uv_rotation", 6088, "Rotation" },
		{ 10, "uv_offset_u", 6089, "Offset U" },
		{ 10, "uv_offset_v", 6090, "Offset V" },
		{ 8, "bg_color", 6091, "Background color" },
		{ 8, "bg_image_on", 6092, "Image enabled" },
		{ 8, "bg_image_map", 6093, "Image map" },
		{ 8, "bg_intensity", 6094, "Image exposure" },
		{ 8, "bg_exposure", 6095, "Image exposure" },
		{ 8, "bg_base_map", 6096, "Image base map" },
		{ 11, "turbidity", 6097, "Sky turbidity" },
		{ 11, "sun_node", 6098, "Sky sun node" },
		{ 11, "sky_layer", 6099, "Sky layer" },
		{ 11, "sun_layer", 6100, "Sun layer" },
		{ 11, "sky_scattering", 6101, "Atmosphere scattering" },
		{ 11, "sky_visible", 6102, "Sky visible" },
		{ 11, "model", 6103, "Sky model" },
		{ 12, "type", 6104, "Map type" },
		{ 16, "display_mode", 6105, "Camera display" },
		{ 16, "fov_mode", 6106, "Fov mode" },
		{ 16, "fov", 6107, "Field of View" },
		{ 16, "lens_focal", 6108, "Lens focal" },
		{ 16, "aperture_shape", 6109, "Apeture shape" },
		{ 16, "vignetting", 6110, "Use vignetting" },
		{ 16, "num_blades", 6111, "Number of blades" },
		{ 16, "blade_curvature_radius", 6112, "Blades curvature" },
		{ 16, "blade_offset", 6113, "Blades offset" },
		{ 16, "start_angle", 6114, "Blades rotation" },
		{ 16, "aperture_shape_image", 6115, "Aperture shape image" },
		{ 16, "aperture_diffraction", 6116, "Aperture diffraction" },
		{ 16, "post_process_diffraction", 6117, "Aperture diffraction" },
		{ 16, "obstacle_map", 6118, "Obstacle map" },
		{ 16, "white_balance", 6119, "White balance" },
		{ 16, "tone_response", 6120, "Response function" },
		{ 16, "tone_film_iso", 6121, "Camera film ISO" },
		{ 16, "tone_ev_adjust", 6122, "EV adjust" },
		{ 18, "on", 6123, "Light on" },
		{ 18, "type", 6124, "Light type" },
		{ 18, "ies", 6125, "Use IES" },
		{ 18, "targeted", 6126, "targeted" },
		{ 18, "display_mode", 6127, "display mode" },
		{ 18, "emission", 6128, "intensity" },
		{ 18, "color", 6129, "RGB color" },
		{ 18, "exposure", 6130, "exposure" },
		{ 18, "emission_texmap", 6131, "base emission" },
		{ 18, "emission_texmap_on", 6132, "base emission on" },
		{ 18, "base_texmap", 6133, "base emission" },
		{ 18, "base_texmap_on", 6134, "base emission on" },
		{ 18, "visible_to_camera", 6135, "visible to camera" },
		{ 18, "radius", 6136, "radius" },
		{ 18, "width", 6137, "width" },
		{ 18, "height", 6138, "height" },
	};
	return labels;
}

} // namespace

// Scans the rows in order and returns the first whose class index and name both match. For class 3
// and "refl_exponent" that is 6057, which GetString turns into "Phong Roughness".
int parameterLabelId(int classIndex, const MaxSDK::MCHAR* name)
{
	// The null test stands before strcmp, which must not be given a null pointer; a null name
	// therefore matches no row and the result is 0.
	for(const ParameterLabel& l : parameterLabels())
		if(l.classIndex == classIndex && name && std::strcmp(l.name, name) == 0)
			return l.id;
	// No row and no map entry uses 0, so it can stand for "not found". Passing it on to GetString
	// yields the empty text, so an unknown parameter ends up with a blank label without a special
	// case in between.
	return 0;
}

// The result points to a string literal, so it stays valid for as long as the library is loaded
// and must be neither freed nor written to.
const MaxSDK::MCHAR* GetString(int id)
{
	// Holds ids that belong to no parameter, such as 4254 for "Maps", as well as the parameter ids
	// in the 4000s. The latter repeat the text of their rows above, and this map wins: a new
	// wording for 4134 has to be entered here to show, and in the rows to keep the two equal.
	// Different ids may have the same text, as 4501 and 6104 do, so a text cannot be traced back
	// to one id.
	static const std::map<int, const char*> table = {
		{ 4098, "Absorption Spectrum" },
		{ 4109, "Back Fresnel map" },
		{ 4110, "Back material" },
		{ 4111, "Back roughness map" },
		{ 4128, "Blend amount" },
		{ 4129, "Blend map" },
		{ 4130, "Blend map enabled" },
		{ 4131, "Binary blend" },
		{ 4132, "Material A" },
		{ 4133, "Material B" },
		{ 4134, "Bump map" },
		{ 4164, "Displacement map" },
		{ 4178, "Emission spectrum" },
		{ 4179, "Emission map" },
		{ 4180, "Emission enabled" },
		{ 4196, "Veltra External Material (*.vlm)|*.vlm|Packed Veltra External Material (*.pvlm)|*.pvlm|" },
		{ 4199, "Fraction map" },
		{ 4200, "Fresnel scale map" },
		{ 4201, "Front Fresnel map" },
		{ 4202, "Front material" },
		{ 4203, "Front roughness map" },
		{ 4240, "Light layer" },
		{ 4254, "Maps" },
		{ 4278, "Normal map" },
		{ 4285, "Parameters" },
		{ 4324, "Roughness map" },
		{ 4387, "Thickness map" },
		{ 4407, "Transmittance map" },
		{ 4501, "Map type" },
		{ 4502, "RGB" },
		{ 4503, "Background color" },
		{ 4504, "Image enabled" },
		{ 4505, "Image map" },
		{ 4506, "Image exposure" },
		{ 4507, "Image base map" },
		{ 4508, "Sky turbidity" },
		{ 4509, "Sky sun node" },
		{ 4510, "Sky layer" },
		{ 4511, "Sun layer" },
		{ 4512, "Atmosphere scattering" },
		{ 4513, "Sky visible" },
		{ 4514, "Sky model" },
	};
	// Uses find rather than operator[], which the const map does not offer and which would insert
	// an entry for an unknown id.
	const auto it = table.find(id);
	if(it != table.end())
		return it->second;
	// Reached by ids that stand in the parameter rows alone: 6097 is not in the map and is found
	// here as "Sky turbidity", whereas 4179 has already returned above. The class index plays no
	// part, since an id alone settles the text.
	for(const ParameterLabel& l : parameterLabels())
		if(l.id == id)
			return l.text;
	// An unknown id gives an empty text, so callers can use the result as a string without a null
	// test, but they get no other sign that the id was wrong.
	return "";
}

} // namespace VeltraMax
