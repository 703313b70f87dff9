/*
 * Copies the renderer's parameter block into the session scene's render-settings and tone-mapping
 * nodes, and keeps them in step when a single parameter changes. A full conversion picks filters
 * and flags, then sets the session's halt limits, reads the time record, marks the scene modified
 * and restarts the progress count. reactToParameterChange first brings dependent parameters of the
 * block into line, then asks the main session for the reconversion that suits the change. The
 * session's reconvert methods at the end call the same converters, so a later change passes the
 * same range checks as the first conversion.
 */
#include "exporters/max/source/renderer/VM_Renderer_Conversion.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/Renderers.h"
#include "exporters/max/source/renderer/VM_LogWindow.h"
#include "exporters/max/source/sessions/VM_Main_Session_Interface.h"
#include "exporters/max/source/renderer/VM_Renderer.h"

#include "sdk/VeltraException.h"

#include <cmath>

namespace VeltraMax
{

using namespace MaxSDK;

namespace
{

// Only the value 1 counts as on; a stored 2 or -1 reads as off.
bool on(IParamBlock2* pb, ParamID id) { return pb->GetInt(id) == 1; }

// Render-channel parameters and the channel of the render settings each one sets.
const std::pair<ParamID, Veltra::OptionalBool Veltra::SceneNodeRenderSettings::*> channels[] = {
	{ channel_normals, &Veltra::SceneNodeRenderSettings::normals_channel },
	{ channel_normals_prebump, &Veltra::SceneNodeRenderSettings::normals_pre_bump_channel },
	{ channel_position, &Veltra::SceneNodeRenderSettings::position_channel },
	{ channel_depth, &Veltra::SceneNodeRenderSettings::depth_channel },
	{ channel_material_id, &Veltra::SceneNodeRenderSettings::material_id_channel },
	{ channel_object_id, &Veltra::SceneNodeRenderSettings::object_id_channel },
	{ channel_alpha, &Veltra::SceneNodeRenderSettings::foreground_channel },
	{ channel_material_mask, &Veltra::SceneNodeRenderSettings::material_masks },
	{ channel_object_mask, &Veltra::SceneNodeRenderSettings::object_masks },
	{ channel_diffuse_direct_lighting, &Veltra::SceneNodeRenderSettings::direct_lighting_channel },
	{ channel_diffuse_indirect_lighting, &Veltra::SceneNodeRenderSettings::indirect_lighting_channel },
	{ channel_specular_refelction_lighting, &Veltra::SceneNodeRenderSettings::specular_reflection_lighting_channel },
	{ channel_refracted_lighting, &Veltra::SceneNodeRenderSettings::refraction_lighting_channel },
	{ channel_transmitted_lighting, &Veltra::SceneNodeRenderSettings::transmission_lighting_channel },
	{ channel_emission_lighting, &Veltra::SceneNodeRenderSettings::emission_lighting_channel },
	{ channel_participating_media_lighting, &Veltra::SceneNodeRenderSettings::participating_media_lighting_channel },
	{ channel_sss_lighitng, &Veltra::SceneNodeRenderSettings::sss_lighting_channel },
};

// Entries of the white-balance list.
const char* const white_points[] = { "E", "D50", "D55", "D65", "D75", "A", "B", "C", "9300", "F2", "F7", "F11" };


} // namespace

// The limits come from the block's own descriptor, so a range changed there needs no change here.
// Without a descriptor, or for a parameter that has no range, the value passes through unchecked,
// not-a-number included.
double heldToRange(IParamBlock2* pb, ParamID id, double value)
{
	const ParamDef* def = pb->GetDesc() ? pb->GetDesc()->GetParamDef(id) : nullptr;
	if(!def || !def->has_range)
		return value;
	// The type decides which member of a limit is valid; everything that is not TYPE_INT is read
	// as a float.
	const bool is_int = def->type == TYPE_INT;
	const double low = is_int ? (double)def->range_low.i : (double)def->range_low.f;
	const double high = is_int ? (double)def->range_high.i : (double)def->range_high.f;
	// Not a number fails both comparisons, so it goes on to the correction below instead of being
	// returned.
	if(value >= low && value <= high)
		return value;
	// With a range of 1 to 100, 0 becomes 1 and 250 becomes 100. Not a number has to be tested
	// first: it is not below low, so the last choice would turn it into high.
	const double held = std::isnan(value) ? (is_int ? (double)def->def.i : (double)def->def.f) : value < low ? low : high;
	VM_LogWindow::print("WARNING: %s (parameter %d) is %g, outside its range %g to %g: %g is used.", rendererParamLabel(id), (int)id, value, low, high,
		held);
	return held;
}

void convertRenderSettings(VM_Main_Session_Interface& main)
{
	convertRenderSettings(main, main.getParamBlock());
}

// May be repeated on a live session: each call overwrites the settings from the block and sets the
// progress back to zero. Nothing is touched when the block or the settings node is missing.
void convertRenderSettings(VM_Main_Session_Interface& main, IParamBlock2* pb)
{
	VM_Session& session = main.getSession();
	Veltra::SceneNodeRenderSettingsRef settings = session.scene.getRenderSettings();
	if(!pb || settings.isNull())
		return;

	// A number outside 0 to 2 is logged and gets the box filter, so a filter from an earlier
	// conversion does not linger in the node.
	switch(pb->GetInt(splat_filter))
	{
	case 0: settings->splat_filter = new Veltra::SplatFilterFastBox(); break;
	case 1: settings->splat_filter = new Veltra::SplatFilterRadial(); break;
	case 2: settings->splat_filter = new Veltra::SplatFilterMNCubic(pb->GetFloat(splat_cubic_blur), pb->GetFloat(splat_cubic_ring)); break;
	default:
		VM_LogWindow::print("WARNING: Invalid splat filter");
		settings->splat_filter = new Veltra::SplatFilterBox();
	}
	// Cubic is entry 0 here but entry 2 in the splat list above; both numberings must match the
	// combo items the dialog sets.
	switch(pb->GetInt(downsize_filter))
	{
	case 0:
		// A weight that is not a number would make every pixel not a number.
		settings->downsize_filter = new Veltra::DownsizeFilterMNCubic(heldToRange(pb, downsize_cubic_blur, pb->GetFloat(downsize_cubic_blur)),
			heldToRange(pb, downsize_cubic_ring, pb->GetFloat(downsize_cubic_ring)), heldToRange(pb, downsize_cubic_radius, pb->GetFloat(downsize_cubic_radius)));
		break;
	case 1: settings->downsize_filter = new Veltra::DownsizeFilterSharp(); break;
	default:
		VM_LogWindow::print("WARNING: Invalid downsize filter");
		settings->downsize_filter = new Veltra::DownsizeFilterGaussian();
	}

	// One number packs several switches: 1 and 3 turn on metropolis, 2 and 3 bidirectional, 4 the
	// shadow pass. Method 3 therefore sets two flags, and 0 sets none, which is plain path
	// tracing.
	const int method = pb->GetInt(sampling_method);
	settings->setBoolSetting("vignetting", on(pb, vignetting));
	settings->setBoolSetting("metropolis", method == 1 || method == 3);
	settings->setBoolSetting("bidirectional", method == 2 || method == 3);
	settings->setBoolSetting("shadow_pass", method == 4);
	// The shadow pass never renders alpha.
	settings->setBoolSetting("render_foreground_alpha", method <= 3 && on(pb, render_foreground_alpha));
	settings->setBoolSetting("info_overlay", on(pb, use_info_overlay));

	settings->setIntSetting("super_sample_factor", pb->GetInt(supersampling));
	settings->setIntSetting("max_depth", (int)heldToRange(pb, max_depth, (double)pb->GetInt(max_depth)));
	settings->setIntSetting("max_num_consec_rejections", pb->GetInt(max_rejections));
	// The block counts in thousands: 20 there becomes 20000 here.
	settings->setIntSetting("bih_tri_threshold", pb->GetInt(BIH_threshold) * 1000);
	settings->setDoubleSetting("max_change", pb->GetFloat(max_change));
	settings->setDoubleSetting("large_mutation_prob", pb->GetFloat(large_mutation));

	settings->setBoolSetting("aperture_diffraction", on(pb, aperture_diffraction));
	settings->setBoolSetting("post_process_diffraction", on(pb, post_process_diffraction));
	settings->setBoolSetting("watermark", on(pb, use_watermark));
	settings->setBoolSetting("dithering", false);

	// -1 stands for no limit, and the progress total below adds a limit only when it is above 0.
	// The switch is tested first, so a stored time is neither held nor logged while halting by
	// time is off.
	session.haltTime = pb->GetInt(use_halt_time) ? heldToRange(pb, halt_time, (double)pb->GetInt(halt_time)) : -1.0;
	settings->setDoubleSetting("halt_time", session.haltTime);
	// A halt outside its range (0, below or not a number, set by a script or an old file) would
	// never be reached or stop at once.
	session.haltSamplesPerPixel = pb->GetInt(use_halt_samples) ? heldToRange(pb, halt_samples, (double)pb->GetFloat(halt_samples)) : -1.0;
	settings->setDoubleSetting("halt_samples_per_pixel", session.haltSamplesPerPixel);

	settings->setBoolSetting("clamp_contributions", on(pb, use_clamp_contributions));
	settings->setDoubleSetting("max_contribution", pb->GetFloat(max_contribution));

	// Each pair ties a parameter to a member of the settings, so a new channel needs one more
	// table row and no code here.
	for(const auto& [id, member] : channels)
		(settings.getPointer()->*member).set(on(pb, id));

	int white = pb->GetInt(white_balance);
	if(white < 0 || white >= (int)std::size(white_points))
	{
		// A value no list entry has (a script or an old scene set it) is refused for the
		// setting's default rather than left to whatever the renderer starts with.
		const ParamDef* def = pb->GetDesc() ? pb->GetDesc()->GetParamDef(white_balance) : nullptr;
		// The default is itself checked against the list, and entry 0 is used when it is missing
		// or out of bounds, so the index below is always valid.
		const int fallback = def && def->def.i >= 0 && def->def.i < (int)std::size(white_points) ? def->def.i : 0;
		VM_LogWindow::print("WARNING: White balance %d is not an entry of its list (0 to %d): %s is used.", white, (int)std::size(white_points) - 1,
			white_points[fallback]);
		white = fallback;
	}
	const char* const name = white_points[white];
	// A failed lookup is only logged, so the GPU switch, the time record and the progress values
	// below are still converted.
	try
	{
		double x = 0.0, y = 0.0;
		Veltra::SceneNodeRenderSettings::getWhitePointForWhiteBalance(Veltra::String(name), x, y);
		settings->setWhitePoint(x, y);
	}
	catch(Veltra::VeltraException&)
	{
		VM_LogWindow::print("WARNING: Invalid white point definition was selected.");
	}

	settings->setBoolSetting("gpu", on(pb, hybrid_gpu));

	// The motion-blur samples come with the settings; the camera record takes its own values
	// from the block when the camera is exported.
	session.scene.time.readRendererSettings(pb);
	session.scene.markModified();

	// The total is the sum of the whole parts of the limits in force: 200.5 samples and 60 seconds
	// give 260. With neither limit on it stays 0.
	main.progressDone = 0.0;
	main.progressTotal = 0.0;
	if(session.haltSamplesPerPixel > 0.0)
		main.progressTotal += (double)(int64_t)session.haltSamplesPerPixel;
	if(session.haltTime > 0.0)
		main.progressTotal += (double)(int64_t)session.haltTime;
}

std::string cameraResponsePath(const MCHAR* name)
{
	// The name "film" gives data/camera_response_functions/film.txt, so the block stores names
	// without folder or extension.
	return std::string("data/camera_response_functions/") + WStr(name).ToUTF8() + ".txt";
}

void convertToneMapping(VM_Main_Session_Interface& main)
{
	convertToneMapping(main, main.getParamBlock());
}

void convertToneMapping(VM_Main_Session_Interface& main, IParamBlock2* pb)
{
	Veltra::SceneNodeTonemappingRef node = main.getSession().scene.getTonemapping();
	if(!pb || node.isNull())
		return;
	// Each case writes just the fields of its own operator and leaves the others' values in the
	// node. An unknown method changes nothing, so the previous operator stays in force.
	switch(pb->GetInt(tonemapping))
	{
	case 0:
		node->tonemap_type = Veltra::SceneNodeTonemapping::TonemapType_Linear;
		node->scale = pb->GetFloat(tone_linear_scale);
		break;
	case 1:
		node->tonemap_type = Veltra::SceneNodeTonemapping::TonemapType_Reinhard;
		node->pre_scale = pb->GetFloat(tone_reinhard_pre_scale);
		node->post_scale = pb->GetFloat(tone_reinhard_post_scale);
		node->burn = pb->GetFloat(tone_reinhard_burn);
		break;
	case 2:
		node->tonemap_type = Veltra::SceneNodeTonemapping::TonemapType_Camera;
		node->ev_adjust = pb->GetFloat(tone_camera_ev_adjust);
		node->film_iso = pb->GetFloat(tone_camera_film_iso);
		node->response_function_path = Veltra::String(cameraResponsePath(pb->GetStr(tone_camera_response)));
		break;
	default:
		VM_LogWindow::print("WARNING: Invalid tonemapping method.");
	}
}

void reactToParameterChange(VM_Renderer& renderer, VM_Main_Session_Interface* main, ParamID id)
{
	IParamBlock2* pb = renderer.getParamBlock();
	if(!pb)
		return;
	// Without an active session the block's dependent parameters are still brought into line; only
	// the session calls are skipped.
	VM_Main_Session_Interface* active = main && main->getParamBlock() ? main : nullptr;
	// The exposure time, the switch and the duration share this tail.
	const auto timeTail = [&] {
		if(!active)
			return;
		if(pb->GetInt(use_motion_blur))
			active->refreshTime();
		active->reconvertToneMapping();
		active->reconvertCamera();
	};
	// Exposure and duration are one quantity in seconds and in frames: at 25 frames per second,
	// 0.02 seconds is 0.5 frames. The switch says which one leads, and only the other is written.
	// As the two lambdas test opposite states of the switch, a write that comes back here as a
	// change of its own finds nothing to write in return.
	const auto exposureChanged = [&] {
		if(!pb->GetInt(use_motion_blur_duration))
			pb->SetValue(motion_blur_duration, 0, pb->GetFloat(exposure_time) * (float)GetFrameRate());
		timeTail();
	};
	const auto durationChanged = [&] {
		if(pb->GetInt(use_motion_blur_duration))
			pb->SetValue(exposure_time, 0, pb->GetFloat(motion_blur_duration) / (float)GetFrameRate());
		timeTail();
	};
	switch(id)
	{
	case hybrid_gpu:
		if(pb->GetInt(hybrid_gpu))
		{
			// The method must be saved before it is overwritten, or switching the GPU off could
			// not bring it back: 3 is remembered, 0 is used meanwhile, and 3 returns.
			renderer.samplingMethodBeforeGpu = pb->GetInt(sampling_method);
			pb->SetValue(sampling_method, 0, 0);
		}
		else
			pb->SetValue(sampling_method, 0, renderer.samplingMethodBeforeGpu);
		if(active)
			active->reconvertAllSettings();
		break;
	case f_stop: case use_radius: case aperture_radius:
	case aperture_shape: case num_blades: case blade_curvature_radius: case blade_offset: case start_angle: case aperture_shape_image:
		if(active)
			active->reconvertCamera();
		break;
	case exposure_time:
		exposureChanged();
		break;
	// The lead has just passed from one value to the other, so the new leader is written over its
	// partner at once.
	case use_motion_blur_duration:
		if(pb->GetInt(use_motion_blur_duration))
			durationChanged();
		else
			exposureChanged();
		break;
	case motion_blur_duration:
		durationChanged();
		break;
	case tonemapping: case tone_linear_scale: case tone_camera_film_iso: case tone_camera_ev_adjust: case tone_camera_response:
	case tone_reinhard_pre_scale: case tone_reinhard_post_scale: case tone_reinhard_burn:
		if(active)
			active->reconvertToneMapping();
		break;
	case export_filename:
		// A null name is replaced by empty text before the string is built.
		exportFileDialogInitialFile() = MSTR(pb->GetStr(export_filename) ? pb->GetStr(export_filename) : "");
		break;
	default:
		// A parameter without a case of its own gets a full reconversion, so a newly added one
		// reaches the session without an entry here.
		if(active)
			active->reconvertAllSettings();
	}
}

VM_Main_Session_Interface::~VM_Main_Session_Interface() = default;

void VM_Main_Session_Interface::reconvertAllSettings()
{
	convertRenderSettings(*this);
	getSession().scene.markModified();
}

void VM_Main_Session_Interface::reconvertCamera()
{
	// No values are copied here: the camera reads the block when it is exported, so marking the
	// scene is enough to ask for that.
	getSession().scene.markModified();
}

void VM_Main_Session_Interface::reconvertToneMapping()
{
	// The node has to hold the new values before the session's tone mapper is updated.
	convertToneMapping(*this);
	// A render that writes a scene file has no tone mapper to update.
	if(getSession().toneMapper.nonNull())
		getSession().updateToneMapper(false);
	makeImageCopyDue();
}

void VM_Main_Session_Interface::refreshTime()
{
	// Uses the host's current slider time, not the time of a frame being rendered.
	getSession().scene.setTime(GetCOREInterface()->GetTime());
	getSession().scene.markModified();
}

} // namespace VeltraMax
