/*
 * Translates scene nodes into render-core objects, checking values on the way and reporting bad
 * ones as Veltra::Exception. makeRendererSettings hands its node to buildSettings, which copies
 * the plain fields first, then builds filters, layers and curves, and last applies the overrides
 * that depend on the copied flags. createToneMapper validates a node's numbers before it
 * constructs a mapper, and takes the film's exposure from cameraExposure. The obstacle map and
 * aperture functions stand apart and share no state with the rest.
 */
#include "render/camera/RenderSettingsBuilder.h"

#include "render/camera/Aperture.h"
#include "render/camera/BlackBodyTable.h"
#include "render/camera/CameraToneMapper.h"
#include "render/camera/ColourSpaceConverter.h"
#include "render/camera/FilmicToneMapper.h"
#include "render/camera/LinearToneMapper.h"
#include "render/camera/ReinhardToneMapper.h"
#include "render/camera/RendererSettings.h"
#include "render/camera/Splatter.h"
#include "core/PrintOutput.h"
#include "core/StringUtils.h"
#include "graphics/FilterFunction.h"
#include "graphics/ImFormatExcep.h"
#include "graphics/ImageCodecs.h"
#include "sdk/ApertureShape.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/VeltraException.h"

#include <algorithm>
#include <cmath>


namespace
{

// Reads the stored value without asking whether the optional is set, as the COPY lines in
// buildSettings do.
void copyVec3(const Veltra::OptionalVec3& v, double out[3])
{
	out[0] = v.value.x;
	out[1] = v.value.y;
	out[2] = v.value.z;
}

Reference<SplineFloat> makeCurve(const Veltra::SceneNodeCurve1D& curve)
{
	const std::vector<float> knots(curve.knots.begin(), curve.knots.end());
	const std::vector<float> values(curve.values.begin(), curve.values.end());
	return new SplineFloat(knots, values);
}

// Fills r in place, and the order matters: the later steps read flags from r, not from s, so the
// copies must come first. A throw leaves r half filled; makeRendererSettings then never returns
// it.
void buildSettings(const Veltra::SceneNodeRenderSettings& s, PrintOutput& print_output, RendererSettings& r)
{
	// Zero passes both size checks; a negative size is rejected before anything is written to r.
	if(s.width.value < 0)
		throw Veltra::Exception("Image width must be >= 0.");
	if(s.height.value < 0)
		throw Veltra::Exception("Image height must be >= 0.");
	r.width = s.width.value;
	r.height = s.height.value;

	// The stored values are taken whether set or not: an unset value holds the node's default.
#define COPY(field) r.field = s.field.value
	COPY(bidirectional); COPY(metropolis); COPY(verbose); COPY(logging); COPY(watermark); COPY(auto_choose_num_threads);
	COPY(write_aperture_preview); COPY(aperture_diffraction); COPY(post_process_diffraction);
	COPY(render_foreground_alpha); COPY(shadow_pass); COPY(info_overlay); COPY(wait_for_slave_frames_on_stop);
	COPY(close_gui_on_halt); COPY(vignetting); COPY(dithering); COPY(zero_alpha_outside_region); COPY(receiver_quad);
	COPY(far_field_receiver); COPY(spectral_output); COPY(clamp_contributions); COPY(gpu); COPY(optimise_for_denoising);
	COPY(denoise); COPY(allow_high_quality_bvh); COPY(save_subdivided_meshes); COPY(cpu_bucketed_rendering);
	COPY(decorrelated_pixel_sampling); COPY(generate_lightmap_uvs); COPY(capture_direct_sun_illum);

	COPY(main_beauty_channel); COPY(normals_channel); COPY(normals_pre_bump_channel); COPY(position_channel);
	COPY(depth_channel); COPY(material_id_channel); COPY(object_id_channel); COPY(albedo_channel);
	COPY(foreground_channel); COPY(material_masks); COPY(object_masks); COPY(direct_lighting_channel);
	COPY(indirect_lighting_channel); COPY(specular_reflection_lighting_channel); COPY(refraction_lighting_channel);
	COPY(transmission_lighting_channel); COPY(emission_lighting_channel); COPY(participating_media_lighting_channel);
	COPY(sss_lighting_channel); COPY(trace_through_trans_mats_for_channels); COPY(map_normals_to_zero_one);
	COPY(normalise_depth_channel); COPY(auto_tonemap_on_render_pass_done);

	COPY(max_depth); COPY(gpu_max_depth); COPY(max_num_consec_rejections); COPY(bih_tri_threshold); COPY(num_threads); COPY(super_sample_factor);
	COPY(receiver_num_wavelength_buckets); COPY(spectral_output_num_wavelength_buckets); COPY(compress_textures);
	COPY(denoising_max_memory_mb); COPY(light_map_baking_ob_uid);

	COPY(halt_time); COPY(halt_samples_per_pixel); COPY(large_mutation_prob); COPY(max_change); COPY(image_save_period);
#undef COPY
	// These fields are narrowed to float with an explicit cast, so they stay outside the macro.
	r.max_contribution = (float)s.max_contribution.value;
	r.spectral_output_start_wavelength = (float)s.spectral_output_start_wavelength.value;
	r.spectral_output_bucket_width = (float)s.spectral_output_bucket_width.value;
	r.untonemapped_scale = (float)s.untonemapped_scale.value;

	// The two sides have different names, which COPY cannot express.
	r.force_opencl_scene_build = s.force_gpu_scene_build.value;

	// The denoiser needs albedo and normals, except when baking a light map.
	const bool denoiser_channels = r.optimise_for_denoising && r.light_map_baking_ob_uid < 0;
	// The compute flags are kept apart from the requested channels, so albedo_channel and
	// normals_channel still say what the scene asked for. With optimise_for_denoising set, a
	// light_map_baking_ob_uid of -1 turns both compute flags on, while 5 leaves them equal to the
	// requested channels.
	r.compute_albedo_channel = r.albedo_channel || denoiser_channels;
	r.compute_normals_channel = r.normals_channel || denoiser_channels;

	if(s.white_point.isNull())
		throw Veltra::Exception("white point was null. (not set)");
	r.white_balance_converter = new ColourSpaceConverter(s.white_point->x, s.white_point->y, 0.31273, 0.32902);

	// With no filter, or a type without a case here, r.splatter keeps what the RendererSettings
	// constructor gave it. The choice is provisional, since the receiver and denoising steps
	// further down can replace it.
	if(s.splat_filter.nonNull())
	{
		switch(s.splat_filter->getType())
		{
		case Veltra::SplatFilter::SplatFilterType_FastBox:
			r.splatter = new FastSubpixelSplatter();
			break;
		case Veltra::SplatFilter::SplatFilterType_Radial:
			r.splatter = new RadialSplatter(); // radius sqrt(2)
			break;
		case Veltra::SplatFilter::SplatFilterType_MNCubic:
		{
			// The static_cast is valid because the type tag has just been matched; a new filter
			// type needs its own case and its own cast.
			const auto* mn = static_cast<const Veltra::SplatFilterMNCubic*>(s.splat_filter.getPointer());
			r.splatter = new MitchellNetravaliSplatter((float)mn->blur, (float)mn->ring);
			break;
		}
		case Veltra::SplatFilter::SplatFilterType_Box:
			r.splatter = new NaiveSplatter();
			break;
		}
	}

	if(s.downsize_filter.nonNull())
	{
		switch(s.downsize_filter->getType())
		{
		case Veltra::DownsizeFilter::DownsizeFilterType_MNCubic:
		{
			const auto* mn = static_cast<const Veltra::DownsizeFilterMNCubic*>(s.downsize_filter.getPointer());
			// The radius is capped at 4: a scene value of 6 becomes 4, and 2 stays 2.
			r.downsize_filter = new MitchellNetravaliFilterFunction(mn->blur, mn->ring, std::min(mn->radius, 4.0));
			break;
		}
		case Veltra::DownsizeFilter::DownsizeFilterType_Sharp:
			r.downsize_filter = new SharpFilterFunction();
			break;
		case Veltra::DownsizeFilter::DownsizeFilterType_Gaussian:
			print_output.print("WARNING: forcing image resize filter to Mitchell-Netravali (mn_cubic).");
			// Same argument order as in the MNCubic case: blur 0.6, ring 0.2, radius 2.
			r.downsize_filter = new MitchellNetravaliFilterFunction(0.6, 0.2, 2.0);
			break;
		}
	}

	for(size_t i = 0; i < s.render_regions.size(); ++i)
	{
		const Veltra::RenderRegion& region = s.render_regions[i];
		r.render_regions.push_back(RendererRenderRegion{ region.x1, region.y1, region.x2, region.y2 });
	}

	for(size_t i = 0; i < s.layer_settings.size(); ++i)
	{
		const Veltra::LayerSetting* layer = s.layer_settings[i].getPointer();
		// A null layer still takes a slot, disabled and with zero gain, so index i in
		// r.layer_settings matches index i in the scene's list.
		RendererLayerSetting out{ { 0, 0, 0 }, false, std::string() };
		if(layer)
		{
			getLayerGainXYZ(*layer, out.gain_xyz);
			out.enabled = layer->enabled;
			out.name = layer->name.str();
		}
		r.layer_settings.push_back(out);
	}

	// Curves are all or nothing: a null colour_curves leaves the four references untouched, while
	// a partial set throws before any of them is built, which also keeps the dereferences below
	// valid.
	if(s.colour_curves.nonNull())
	{
		const Veltra::ColourCurves& c = *s.colour_curves;
		if(c.overall.isNull() || c.red.isNull() || c.green.isNull() || c.blue.isNull())
			throw Veltra::Exception("colour curves incomplete: all four curves must be present.");
		r.overall_curve = makeCurve(*c.overall);
		r.red_curve = makeCurve(*c.red);
		r.green_curve = makeCurve(*c.green);
		r.blue_curve = makeCurve(*c.blue);
	}

	copyVec3(s.receiver_quad_pos, r.receiver_quad_pos);
	copyVec3(s.receiver_quad_i, r.receiver_quad_i);
	copyVec3(s.receiver_quad_j, r.receiver_quad_j);

	// Has to follow the splat filter switch, because it overrides the scene's choice.
	if(r.receiver_quad || r.far_field_receiver)
	{
		r.splatter = new NaiveSplatter();
		print_output.print("NOTE: forcing naive splatter for receiver.");
	}

	// Comes last, so it wins over the scene's filter and over the receiver's NaiveSplatter. The
	// dynamic_cast gives null for a missing splatter as well as for another type, so both are
	// replaced; a FastSubpixelSplatter already in place is kept and no note is printed.
	// optimise_for_denoising alone is enough to get here.
	if((r.decorrelated_pixel_sampling || r.optimise_for_denoising) && dynamic_cast<const FastSubpixelSplatter*>(r.splatter.getPointer()) == nullptr)
	{
		r.splatter = new FastSubpixelSplatter();
		print_output.print("NOTE: forcing fastbox splatter due to decorrelated pixel sampling.");
	}
}

} // namespace


RendererSettings makeRendererSettings(const Veltra::SceneNodeRenderSettings* settings, PrintOutput& print_output)
{
	RendererSettings r;
	if(!settings)
		return r;
	try
	{
		buildSettings(*settings, print_output, r);
	}
	catch(Veltra::VeltraException& e)
	{
		// Keeps the message but changes the type to the one the header promises to callers.
		throw Veltra::Exception(e.what());
	}
	return r;
}


double cameraExposure(const Veltra::SceneNodeCamera& camera)
{
	if(camera.camera_type != 0) // orthographic, spherical
		return 2e-6 * camera.exposure_duration;
	// Only the ratio of radius to distance counts, so both must be in the same unit, and the
	// distance must not be zero. Duration 0.01, radius 0.01 and distance 0.05 give pi x 0.04 =
	// 0.1257 for the lens term and about 1.25e-6 in all. Doubling the radius multiplies the result
	// by four.
	const double r = camera.aperture_radius, d = camera.lens_sensor_dist;
	return 0.0009948096 * camera.exposure_duration * 3.141592653589793 * r * r / (d * d);
}


namespace
{

// A scale at or below zero, or past the float range, gives a black or garbage picture.
void checkToneMapField(const char* name, double value)
{
	// Written as a negated range so that NaN, which fails every comparison, is rejected too. 0, -1
	// and 1e31 throw, 1e30 passes. The upper bound lies well inside the float range, so the casts
	// in createToneMapper cannot overflow.
	if(!(value > 0 && value <= 1e30))
		throw Veltra::Exception(std::string("Tone mapping ") + name + " is " + StringUtils::doubleToString(value) +
			"; it must be a number greater than 0 and at most 1e30.");
}

} // namespace


Reference<ToneMapper> createToneMapper(const Veltra::SceneNodeTonemapping& t, const Veltra::SceneNodeCamera* camera,
	const std::string& base_dir, const FileUtils::ScenePathRules& path_rules)
{
	// The first switch only validates, so no mapper is constructed from a bad number. Just the
	// fields the chosen type uses are checked; a bad burn does not stop a linear mapper. An
	// unknown type passes through here and throws in the second switch.
	switch(t.tonemap_type)
	{
	case Veltra::SceneNodeTonemapping::TonemapType_Linear:
	case Veltra::SceneNodeTonemapping::TonemapType_Filmic:
		checkToneMapField("scale", t.scale);
		break;
	case Veltra::SceneNodeTonemapping::TonemapType_Reinhard:
		checkToneMapField("pre_scale", t.pre_scale);
		checkToneMapField("post_scale", t.post_scale);
		checkToneMapField("burn", t.burn);
		break;
	case Veltra::SceneNodeTonemapping::TonemapType_Camera:
		checkToneMapField("film_iso", t.film_iso);
		// Negated for the same reason as in checkToneMapField: NaN must fail. Both ends, -100 and
		// 100, are allowed.
		if(!(std::fabs(t.ev_adjust) <= 100))
			throw Veltra::Exception("Tone mapping ev_adjust is " + StringUtils::doubleToString(t.ev_adjust) + "; it must be between -100 and 100.");
		break;
	default:
		break;
	}

	switch(t.tonemap_type)
	{
	case Veltra::SceneNodeTonemapping::TonemapType_Linear:
		return new LinearToneMapper((float)t.scale);
	case Veltra::SceneNodeTonemapping::TonemapType_Reinhard:
		return new ReinhardToneMapper((float)t.pre_scale, (float)t.post_scale, (float)t.burn);
	case Veltra::SceneNodeTonemapping::TonemapType_Camera:
	{
		const std::string path = path_rules.confined ? FileUtils::resolveScenePath(path_rules, t.response_function_path.str())
			: FileUtils::join(base_dir, t.response_function_path.str());
		try
		{
			// film_iso and ev_adjust are passed on uncast, unlike the scales of the other mappers.
			// The constructor's ToneMapperExcep is turned into Veltra::Exception below, so callers
			// have one type to catch.
			return new CameraToneMapper(t.ev_adjust, t.film_iso, path, camera ? cameraExposure(*camera) : 1.0);
		}
		catch(ToneMapperExcep& e)
		{
			throw Veltra::Exception(e.what());
		}
	}
	case Veltra::SceneNodeTonemapping::TonemapType_Filmic:
		return new FilmicToneMapper((float)t.scale);
	default:
		throw Veltra::Exception("Internal error (Unsupported tone mapping type).");
	}
}


// The fallbacks differ: a layer without a scale gets zero gain and so contributes black, while a
// scale of a type not handled here gets a neutral gain of 1.
void getLayerGainXYZ(const Veltra::LayerSetting& layer_setting, double xyz[3])
{
	const Veltra::LayerScale* scale = layer_setting.layer_scale.getPointer();
	if(!scale)
	{
		xyz[0] = xyz[1] = xyz[2] = 0;
		return;
	}
	switch(scale->getType())
	{
	case Veltra::LayerScale::LayerScaleType_BlackBody:
	{
		const auto* bb = static_cast<const Veltra::BlackBodyLayerScale*>(scale);
		// Clamped to the table's 1000..10000 K (NaN reads 1000 K), linear between rows.
		const double T = std::min(bb->temperature > 1000 ? bb->temperature : 1000.0, 10000.0);
		// Maps the temperature to a fractional row: 6500 K gives t = 155.83, so rows 155 and 156
		// are mixed with f = 0.83. On a whole t both rows are the same and f is 0. The min with
		// 255 keeps the index on the last row should rounding lift t just past 255 at 10000 K.
		const double t = (T - 1000) * 0.028333333333333335; // 255 / 9000
		const int lo = std::min((int)std::floor(t), 255);
		const int hi = std::min((int)std::ceil(t), 255);
		const double f = t - lo;
		xyz[0] = bb->gain * (blackBodyTable[lo][0] * (1 - f) + blackBodyTable[hi][0] * f);
		// Y is the gain itself, with no lookup: the table's two columns supply X and Z for a Y of
		// 1.
		xyz[1] = bb->gain;
		xyz[2] = bb->gain * (blackBodyTable[lo][1] * (1 - f) + blackBodyTable[hi][1] * f);
		return;
	}
	case Veltra::LayerScale::LayerScaleType_RGB:
	{
		// The gain sits inside the power, so it does not act linearly as in the other cases:
		// doubling it multiplies the XYZ result by 2^2.2, about 4.6.
		const auto* c = static_cast<const Veltra::RGBLayerScale*>(scale);
		// The factors make (1, 1, 1) come out as XYZ (1, 1, 1).
		const double R = std::pow(c->rgb[0] * 1.088370919228 * c->gain, 2.2);
		const double G = std::pow(c->rgb[1] * 0.976159691811 * c->gain, 2.2);
		const double B = std::pow(c->rgb[2] * 0.957483291626 * c->gain, 2.2);
		xyz[0] = 0.4124564 * R + 0.3575761 * G + 0.1804375 * B;
		xyz[1] = 0.2126729 * R + 0.7151522 * G + 0.072175 * B;
		xyz[2] = 0.0193339 * R + 0.119192 * G + 0.9503041 * B;
		return;
	}
	case Veltra::LayerScale::LayerScaleType_XYZ:
	{
		const auto* c = static_cast<const Veltra::XYZLayerScale*>(scale);
		for(int i = 0; i < 3; ++i)
			xyz[i] = c->xyz[i] * c->gain;
		return;
	}
	default:
		xyz[0] = xyz[1] = xyz[2] = 1;
	}
}


Reference<ImageMapFloat> loadObstacleMap(const std::string& base_dir, const std::string& image_path,
	const FileUtils::ScenePathRules& path_rules)
{
	// Declared outside the try so that the checks below can use it. Only ImFormatExcep is
	// translated; other exceptions pass through unchanged.
	Reference<Map2D> image;
	try
	{
		image = ImageCodecs::loadImage(base_dir, FileUtils::resolveScenePath(path_rules, image_path));
	}
	catch(ImFormatExcep& e)
	{
		throw Veltra::Exception(e.what());
	}
	// A 512 x 512 image passes and a 512 x 256 one throws, before any channel is extracted.
	if(image->mapWidth() != image->mapHeight())
		throw Veltra::Exception("Obstacle image width and height must be the same.");
	return image->extractFirstChannelLinear();
}


// Picks the aperture class by the shape's type tag, which is also what makes the static_casts
// valid. The null test must stay first in the condition, since getType is called on the shape
// right after it. Each class receives the same obstacle map and task manager.
Reference<Aperture> createAperture(const std::string& base_dir, const Veltra::ApertureShape* shape,
	const Reference<Map2D>& obstacle_map, Veltra::TaskManager& task_manager, const FileUtils::ScenePathRules& path_rules)
{
	Reference<Aperture> aperture;
	if(!shape || shape->getType() == Veltra::ApertureShape::ApertureType_Circular)
		aperture = new CircularAperture(obstacle_map, task_manager);
	else if(shape->getType() == Veltra::ApertureShape::ApertureType_Generated)
	{
		const auto* g = static_cast<const Veltra::ApertureGenerated*>(shape);
		aperture = new GeneratedAperture(g->num_blades, g->blade_offset, g->blade_curvature_radius, g->start_angle, obstacle_map, task_manager);
	}
	else if(shape->getType() == Veltra::ApertureShape::ApertureType_Image)
	{
		const auto* im = static_cast<const Veltra::ApertureImage*>(shape);
		try
		{
			// The path is resolved inside the try, so a Veltra::Exception from that step gets the
			// same prefix as one from loading the image.
			aperture = new ImageAperture(base_dir, FileUtils::resolveScenePath(path_rules, im->path.str()), obstacle_map, task_manager);
		}
		catch(Veltra::Exception& e)
		{
			throw Veltra::Exception("Failed loading aperture image: " + e.what());
		}
	}
	else
		throw Veltra::Exception("Internal error (Unsupported aperture shape type).");

	// Without a shape there is nothing to hash, and shapeHash stays as the CircularAperture
	// constructor left it.
	if(shape)
		aperture->shapeHash = shape->getHash();
	return aperture;
}
