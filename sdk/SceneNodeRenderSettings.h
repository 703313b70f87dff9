#pragma once

#include "sdk/SDKMemory.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeCurve1D.h"
#include "sdk/LayerSetting.h"
#include "sdk/OpenCLDeviceInfo.h"
#include "sdk/RenderFilters.h"

#include <cstdint>
#include <vector>

namespace Veltra
{

// A setting that may be left unset; only set settings are written and layered.
template <class T>
struct OptionalSetting
{
	OptionalSetting() : value(), is_set(false) {}
	void set(const T& v) { value = v; is_set = true; }

	T value;
	bool is_set;
};

struct Vec3dSetting
{
	Vec3dSetting() : x(0), y(0), z(0) {}
	Vec3dSetting(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
	double x, y, z;
};

typedef OptionalSetting<bool> OptionalBool;
typedef OptionalSetting<int32_t> OptionalInt;
typedef OptionalSetting<double> OptionalDouble;
typedef OptionalSetting<Vec3dSetting> OptionalVec3;

// Chromaticity (x, y) of the scene's white. Never changed after construction.
class WhitePoint : public ThreadSafeRefCounted, public SDKHeapAllocated
{
public:
	WhitePoint(double x_, double y_) : x(x_), y(y_) {}
	const double x;
	const double y;
};

// The overall, red, green and blue curves of the image; all four present.
class ColourCurves : public ThreadSafeRefCounted, public SDKHeapAllocated
{
public:
	ColourCurves(const SceneNodeCurve1DRef& overall, const SceneNodeCurve1DRef& red, const SceneNodeCurve1DRef& green, const SceneNodeCurve1DRef& blue);
	Reference<ColourCurves> clone() const;

	SceneNodeCurve1DRef overall;
	SceneNodeCurve1DRef red;
	SceneNodeCurve1DRef green;
	SceneNodeCurve1DRef blue;
};

// A rectangle of the image in pixels, from (x1, y1) to (x2, y2).
struct RenderRegion
{
	int32_t x1, x2, y1, y2;
};

class SceneNodeRenderSettings;

// One optional scalar setting: its key (also its element name), its type, where it lives and
// its default. The scene writer and the scene reader both walk this table.
struct RenderSettingDescriptor
{
	enum Type { Type_Bool, Type_Int, Type_Double, Type_Vec3 };

	const char* name;
	Type type;
	OptionalBool SceneNodeRenderSettings::* bool_member;
	OptionalInt SceneNodeRenderSettings::* int_member;
	OptionalDouble SceneNodeRenderSettings::* double_member;
	OptionalVec3 SceneNodeRenderSettings::* vec3_member;
	double default_value[3]; // bools as 0 or 1
	bool written; // false for the two settings that never go into a scene file
};

// Every setting of a render.
class SceneNodeRenderSettings : public SceneNode
{
public:
	SceneNodeRenderSettings(); // Nothing set.
	virtual ~SceneNodeRenderSettings();

	// A node with every setting set to its default, the filters, white point and identity
	// colour curves installed.
	static Reference<SceneNodeRenderSettings> getDefaults();
	// A new node: base overridden by the set values of override_settings.
	static Reference<SceneNodeRenderSettings> combine(const SceneNodeRenderSettings& base, const SceneNodeRenderSettings& override_settings);
	// Copies the set values of another node into this one.
	void mergeFrom(const SceneNodeRenderSettings& other);

	virtual SceneNodeRef clone() override;
	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) override;
	virtual void visit(SceneNodeVisitContext& context) override;

	void setDefaultColourCurves();
	// Takes a copy of the list (entries shared), then fills empty entries with default layers.
	void setLayerSettings(const Vector<LayerSettingRef>& layer_settings);
	void setNumLayers(size_t num_layers);
	void setWhitePoint(double x, double y);
	// Chromaticity of a named white (E, A, B, C, D50, ..., F11). Throws VeltraException for others.
	static void getWhitePointForWhiteBalance(const String& name, double& x_out, double& y_out);

	// Access by key; the getters read the value whether it is set or not.
	bool getBoolSetting(const String& key) const;
	int32_t getIntSetting(const String& key) const;
	double getDoubleSetting(const String& key) const;
	// Stores the value and marks it set. Throws VeltraException for a key the node does not hold
	// or one of another type: nothing is changed then.
	void setIntSetting(const String& key, int32_t value);
	void setBoolSetting(const String& key, bool value);
	void setDoubleSetting(const String& key, double value);

	// The scalar settings in the order the scene file writes them.
	static const std::vector<RenderSettingDescriptor>& getSettingDescriptors();
	static const RenderSettingDescriptor* findSettingDescriptor(const String& key);

	OptionalBool bidirectional, verbose, write_aperture_preview, save_tonemapped_exr, save_untonemapped_exr,
		save_render_channels_exr, save_vli, save_png, auto_choose_num_threads, metropolis, logging,
		watermark, aperture_diffraction, post_process_diffraction, render_foreground_alpha, shadow_pass, info_overlay,
		wait_for_slave_frames_on_stop, close_gui_on_halt, save_images_on_close, vignetting, merging, dithering,
		zero_alpha_outside_region, receiver_quad, far_field_receiver, spectral_output, clamp_contributions, gpu,
		optimise_for_denoising, denoise;

	// Internal: never written, reachable by name, or carried by clone, combine or mergeFrom.
	OptionalBool image_without_border; // unset
	OptionalBool low_res_first_passes; // true
	OptionalBool force_gpu_scene_build; // false

	OptionalBool main_beauty_channel, normals_channel, normals_pre_bump_channel, position_channel, depth_channel,
		material_id_channel, object_id_channel, albedo_channel, foreground_channel, material_masks, object_masks,
		direct_lighting_channel, indirect_lighting_channel, specular_reflection_lighting_channel,
		refraction_lighting_channel, transmission_lighting_channel, emission_lighting_channel,
		participating_media_lighting_channel, sss_lighting_channel, trace_through_trans_mats_for_channels,
		map_normals_to_zero_one, normalise_depth_channel, auto_tonemap_on_render_pass_done;

	OptionalBool allow_high_quality_bvh, save_subdivided_meshes, cpu_bucketed_rendering, decorrelated_pixel_sampling,
		use_double_buffering, generate_lightmap_uvs, capture_direct_sun_illum;

	OptionalInt max_depth, gpu_max_depth, max_num_consec_rejections, bih_tri_threshold, num_threads, width, height, super_sample_factor,
		receiver_num_wavelength_buckets, spectral_output_num_wavelength_buckets, compress_textures,
		denoising_max_memory_mb, light_map_baking_ob_uid;

	OptionalDouble halt_time, halt_samples_per_pixel, large_mutation_prob, max_change, image_save_period,
		max_contribution, spectral_output_start_wavelength, spectral_output_bucket_width, untonemapped_scale;

	OptionalVec3 receiver_quad_pos, receiver_quad_i, receiver_quad_j;

	Vector<OpenCLDeviceInfo> selected_gpu_devices; // Chosen GPU devices; not written, cloned or layered.
	SplatFilterRef splat_filter;
	DownsizeFilterRef downsize_filter;
	Reference<WhitePoint> white_point;
	Reference<ColourCurves> colour_curves;
	Vector<RenderRegion> render_regions;
	Vector<LayerSettingRef> layer_settings;

private:
	void copySettingsFrom(const SceneNodeRenderSettings& other, bool only_set);
	void fillEmptyLayerSettings();
};

typedef Reference<SceneNodeRenderSettings> SceneNodeRenderSettingsRef;

} // namespace Veltra
