/*
 * Keeps the renderer's options in one descriptor table that drives defaults, copying, lookup by
 * name and XML output, so a plain option needs a member and a table entry but no new code in those
 * steps. Each option has a value and a set flag: the flag decides what an overlay takes over and
 * what is written, while the getters read the value alone. Filters, white point, regions, layers
 * and colour curves lie outside the table. combine, mergeFrom, clone and writeXML treat them by
 * hand, so a new member of that sort has to be added to all four.
 */
#include "sdk/SceneNodeRenderSettings.h"

#include "sdk/OStream.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/VeltraException.h"
#include "sdk/XMLWriteUtils.h"
#include "core/StringUtils.h"

namespace Veltra
{

namespace
{

typedef SceneNodeRenderSettings S;
typedef RenderSettingDescriptor D;

// One name gives both the key and the member, so the XML element is spelled like the field. Of the
// four member pointers just the one that fits the type is non-null, and code must pick it by type
// before using it.
#define BOOL_SETTING(n, d) { #n, D::Type_Bool, &S::n, nullptr, nullptr, nullptr, { (d) ? 1.0 : 0.0, 0, 0 }, true }
// Defaults of every type are stored as doubles. A 32-bit integer fits a double exactly, so the
// cast back in getDefaults loses nothing.
#define INT_SETTING(n, d) { #n, D::Type_Int, nullptr, &S::n, nullptr, nullptr, { (double)(d), 0, 0 }, true }
#define DOUBLE_SETTING(n, d) { #n, D::Type_Double, nullptr, nullptr, &S::n, nullptr, { (d), 0, 0 }, true }
#define VEC3_SETTING(n, x, y, z) { #n, D::Type_Vec3, nullptr, nullptr, nullptr, &S::n, { (x), (y), (z) }, true }

// The order of the entries is the order of the elements in the XML. The last two have false as
// their final field: they can be read, set and copied like the rest, but writeXML passes over
// them.
const std::vector<RenderSettingDescriptor> descriptors = {
	BOOL_SETTING(bidirectional, true),
	BOOL_SETTING(verbose, false),
	BOOL_SETTING(write_aperture_preview, false),
	BOOL_SETTING(save_tonemapped_exr, false),
	BOOL_SETTING(save_untonemapped_exr, false),
	BOOL_SETTING(save_render_channels_exr, false),
	BOOL_SETTING(save_vli, false),
	BOOL_SETTING(save_png, true),
	BOOL_SETTING(auto_choose_num_threads, true),
	BOOL_SETTING(metropolis, true),
	BOOL_SETTING(logging, true),
	BOOL_SETTING(watermark, false),
	BOOL_SETTING(aperture_diffraction, false),
	BOOL_SETTING(post_process_diffraction, true),
	BOOL_SETTING(render_foreground_alpha, false),
	BOOL_SETTING(shadow_pass, false),
	BOOL_SETTING(info_overlay, false),
	BOOL_SETTING(wait_for_slave_frames_on_stop, false),
	BOOL_SETTING(close_gui_on_halt, false),
	BOOL_SETTING(save_images_on_close, false),
	BOOL_SETTING(vignetting, true),
	BOOL_SETTING(merging, true),
	BOOL_SETTING(dithering, true),
	BOOL_SETTING(zero_alpha_outside_region, false),
	BOOL_SETTING(receiver_quad, false),
	BOOL_SETTING(far_field_receiver, false),
	BOOL_SETTING(spectral_output, false),
	BOOL_SETTING(clamp_contributions, false),
	BOOL_SETTING(gpu, false),
	BOOL_SETTING(optimise_for_denoising, false),
	BOOL_SETTING(denoise, false),
	INT_SETTING(denoising_max_memory_mb, 6000),
	BOOL_SETTING(allow_high_quality_bvh, true),
	BOOL_SETTING(save_subdivided_meshes, false),
	BOOL_SETTING(cpu_bucketed_rendering, false),
	BOOL_SETTING(decorrelated_pixel_sampling, false),
	BOOL_SETTING(use_double_buffering, true),
	BOOL_SETTING(generate_lightmap_uvs, false),
	BOOL_SETTING(capture_direct_sun_illum, true),
	BOOL_SETTING(main_beauty_channel, true),
	BOOL_SETTING(normals_channel, false),
	BOOL_SETTING(normals_pre_bump_channel, false),
	BOOL_SETTING(position_channel, false),
	BOOL_SETTING(depth_channel, false),
	BOOL_SETTING(material_id_channel, false),
	BOOL_SETTING(object_id_channel, false),
	BOOL_SETTING(albedo_channel, false),
	BOOL_SETTING(foreground_channel, false),
	BOOL_SETTING(material_masks, false),
	BOOL_SETTING(object_masks, false),
	BOOL_SETTING(direct_lighting_channel, false),
	BOOL_SETTING(indirect_lighting_channel, false),
	BOOL_SETTING(specular_reflection_lighting_channel, false),
	BOOL_SETTING(refraction_lighting_channel, false),
	BOOL_SETTING(transmission_lighting_channel, false),
	BOOL_SETTING(emission_lighting_channel, false),
	BOOL_SETTING(participating_media_lighting_channel, false),
	BOOL_SETTING(sss_lighting_channel, false),
	BOOL_SETTING(trace_through_trans_mats_for_channels, true),
	BOOL_SETTING(map_normals_to_zero_one, false),
	INT_SETTING(max_depth, 10000),
	INT_SETTING(gpu_max_depth, 8),
	INT_SETTING(max_num_consec_rejections, 10000),
	INT_SETTING(bih_tri_threshold, 1100000),
	INT_SETTING(num_threads, 1),
	INT_SETTING(width, 800),
	INT_SETTING(height, 600),
	INT_SETTING(super_sample_factor, 2),
	INT_SETTING(receiver_num_wavelength_buckets, 16),
	INT_SETTING(spectral_output_num_wavelength_buckets, 8),
	INT_SETTING(compress_textures, 0),
	DOUBLE_SETTING(halt_time, -1.0),
	DOUBLE_SETTING(halt_samples_per_pixel, -1.0),
	DOUBLE_SETTING(large_mutation_prob, 0.4),
	DOUBLE_SETTING(max_change, 0.01),
	DOUBLE_SETTING(image_save_period, 1800.0),
	DOUBLE_SETTING(max_contribution, 10.0),
	DOUBLE_SETTING(spectral_output_start_wavelength, 390.0),
	DOUBLE_SETTING(spectral_output_bucket_width, 38.75),
	DOUBLE_SETTING(untonemapped_scale, 1.0),
	VEC3_SETTING(receiver_quad_pos, 0, 0, 0),
	VEC3_SETTING(receiver_quad_i, 1, 0, 0),
	VEC3_SETTING(receiver_quad_j, 0, 1, 0),
	// Written only when 0 or more (-1 means no light-map baking).
	INT_SETTING(light_map_baking_ob_uid, -1),
	{ "normalise_depth_channel", D::Type_Bool, &S::normalise_depth_channel, nullptr, nullptr, nullptr, { 1, 0, 0 }, false },
	{ "auto_tonemap_on_render_pass_done", D::Type_Bool, &S::auto_tonemap_on_render_pass_done, nullptr, nullptr, nullptr, { 1, 0, 0 }, false },
};

#undef BOOL_SETTING
#undef INT_SETTING
#undef DOUBLE_SETTING
#undef VEC3_SETTING

// Value and flag travel together. With only_set an unset source leaves dst alone; without it the
// unset state is copied too, so a dst that was set can become unset.
template <class T>
void copySetting(OptionalSetting<T>& dst, const OptionalSetting<T>& src, bool only_set)
{
	if(!only_set || src.is_set)
		dst = src;
}

SceneNodeCurve1DRef identityCurve(const char* name)
{
	// The same list serves as both coordinates, so each point maps to itself, such as 0.25 to
	// 0.25.
	const Vector<float> points = { 0.f, 0.25f, 0.5f, 0.75f, 1.f };
	SceneNodeCurve1DRef curve = new SceneNodeCurve1D(points, points);
	curve->setName(name);
	return curve;
}

// A null curve stays null, so a set of curves with some channels missing can be copied. The
// downcast is needed because clone returns the base node type.
SceneNodeCurve1DRef cloneCurve(const SceneNodeCurve1DRef& curve)
{
	if(curve.isNull())
		return SceneNodeCurve1DRef();
	return curve->clone().downcast<SceneNodeCurve1D>();
}

} // namespace


ColourCurves::ColourCurves(const SceneNodeCurve1DRef& overall_, const SceneNodeCurve1DRef& red_, const SceneNodeCurve1DRef& green_, const SceneNodeCurve1DRef& blue_)
	: overall(overall_), red(red_), green(green_), blue(blue_)
{}


// The copy gets curves of its own, so editing them does not reach the source.
Reference<ColourCurves> ColourCurves::clone() const
{
	return new ColourCurves(cloneCurve(overall), cloneCurve(red), cloneCurve(green), cloneCurve(blue));
}


SceneNodeRenderSettings::SceneNodeRenderSettings()
	: SceneNode(SceneNodeType_RenderSettings)
{
	name = "Render Settings";
	// These two are not in the descriptor table, so getDefaults would not reach them. They get
	// their values here, for every new node.
	low_res_first_passes.set(true);
	force_gpu_scene_build.set(false);
}


SceneNodeRenderSettings::~SceneNodeRenderSettings() {}


const std::vector<RenderSettingDescriptor>& SceneNodeRenderSettings::getSettingDescriptors()
{
	return descriptors;
}


// Returns null for an unknown name, which callers must check. The pointer leads into the table
// itself, so it stays valid while the program runs and must not be freed.
const RenderSettingDescriptor* SceneNodeRenderSettings::findSettingDescriptor(const String& key)
{
	for(const RenderSettingDescriptor& d : descriptors)
		if(key == d.name)
			return &d;
	return nullptr;
}


Reference<SceneNodeRenderSettings> SceneNodeRenderSettings::getDefaults()
{
	Reference<SceneNodeRenderSettings> s = new SceneNodeRenderSettings();
	for(const RenderSettingDescriptor& d : descriptors)
	{
		switch(d.type)
		{
		// A bool default is stored as 1 or 0, so any value but zero counts as true.
		case D::Type_Bool: (s.getPointer()->*d.bool_member).set(d.default_value[0] != 0); break;
		case D::Type_Int: (s.getPointer()->*d.int_member).set((int32_t)d.default_value[0]); break;
		case D::Type_Double: (s.getPointer()->*d.double_member).set(d.default_value[0]); break;
		case D::Type_Vec3: (s.getPointer()->*d.vec3_member).set(Vec3dSetting(d.default_value[0], d.default_value[1], d.default_value[2])); break;
		}
	}
	s->splat_filter = new SplatFilterFastBox();
	// 1.6f widened to double is about 1.60000002, not 1.6. Writing a double literal here would
	// change the default filter.
	s->downsize_filter = new DownsizeFilterMNCubic(1.0, 0.0, (double)1.6f);
	// The same point as "E" in getWhitePointForWhiteBalance, but computed in double precision.
	s->white_point = new WhitePoint(1.0 / 3.0, 1.0 / 3.0);
	s->setDefaultColourCurves();
	return s;
}


// Covers the table's settings only; callers look after the filters, curves, regions and layers.
// With only_set true it lays the set values of other over this node, with false it makes an exact
// copy, flags included.
void SceneNodeRenderSettings::copySettingsFrom(const SceneNodeRenderSettings& other, bool only_set)
{
	for(const RenderSettingDescriptor& d : descriptors)
	{
		switch(d.type)
		{
		case D::Type_Bool: copySetting(this->*d.bool_member, other.*d.bool_member, only_set); break;
		case D::Type_Int: copySetting(this->*d.int_member, other.*d.int_member, only_set); break;
		case D::Type_Double: copySetting(this->*d.double_member, other.*d.double_member, only_set); break;
		case D::Type_Vec3: copySetting(this->*d.vec3_member, other.*d.vec3_member, only_set); break;
		}
	}
}


// Returns a new node and leaves both inputs as they are; over wins wherever it has something. With
// width set to 800 in base, the result is 1024 if over sets 1024, and 800 if over leaves it unset.
Reference<SceneNodeRenderSettings> SceneNodeRenderSettings::combine(const SceneNodeRenderSettings& base, const SceneNodeRenderSettings& over)
{
	Reference<SceneNodeRenderSettings> s = new SceneNodeRenderSettings();
	// The order matters: the full copy of base lays the ground and the set values of over go on
	// top. The other way round, base would wipe out what over had set.
	s->copySettingsFrom(base, false);
	s->copySettingsFrom(over, true);

	// Held objects are taken whole from one side and cloned, so the result shares none of them
	// with its inputs. If neither side has one, the result has none either.
	const SplatFilterRef& splat = over.splat_filter.nonNull() ? over.splat_filter : base.splat_filter;
	if(splat.nonNull())
		s->splat_filter = splat->clone();
	const DownsizeFilterRef& downsize = over.downsize_filter.nonNull() ? over.downsize_filter : base.downsize_filter;
	if(downsize.nonNull())
		s->downsize_filter = downsize->clone();
	// The four curves are not mixed. If over has a curve set with a null red curve, red is null in
	// the result even when base has one.
	const Reference<ColourCurves>& curves = over.colour_curves.nonNull() ? over.colour_curves : base.colour_curves;
	if(curves.nonNull())
		s->colour_curves = curves->clone();
	const Reference<WhitePoint>& white = over.white_point.nonNull() ? over.white_point : base.white_point;
	if(white.nonNull())
		s->white_point = new WhitePoint(white->x, white->y);

	// An empty list counts as not given. Lists replace each other and are never joined, so an
	// empty list in over cannot clear the regions of base.
	s->render_regions = over.render_regions.empty() ? base.render_regions : over.render_regions;

	const Vector<LayerSettingRef>& layers = over.layer_settings.empty() ? base.layer_settings : over.layer_settings;
	// Resizing first gives null entries, and the loop fills just those that have a source. Gaps
	// are kept, so each layer stays at its index.
	s->layer_settings.resize(layers.size());
	for(size_t i = 0; i < layers.size(); ++i)
		if(layers[i].nonNull())
			s->layer_settings[i] = layers[i]->clone();
	return s;
}


// Follows the same precedence as combine, with other in the place of over, but changes this node
// directly. Whatever other lacks stays as it was here.
void SceneNodeRenderSettings::mergeFrom(const SceneNodeRenderSettings& other)
{
	copySettingsFrom(other, true);
	if(other.splat_filter.nonNull())
		splat_filter = other.splat_filter->clone();
	if(other.downsize_filter.nonNull())
		downsize_filter = other.downsize_filter->clone();
	if(other.colour_curves.nonNull())
		colour_curves = other.colour_curves->clone();
	if(!other.render_regions.empty())
		render_regions = other.render_regions;
	if(other.white_point.nonNull())
		white_point = new WhitePoint(other.white_point->x, other.white_point->y);
	if(!other.layer_settings.empty())
	{
		// Resizing keeps the old entries of this node, so a null in other has to be written over
		// them. Otherwise the old layer would remain at that index.
		layer_settings.resize(other.layer_settings.size());
		for(size_t i = 0; i < other.layer_settings.size(); ++i)
			layer_settings[i] = other.layer_settings[i].nonNull() ? other.layer_settings[i]->clone() : LayerSettingRef();
	}
}


SceneNodeRef SceneNodeRenderSettings::clone()
{
	Reference<SceneNodeRenderSettings> s = new SceneNodeRenderSettings();
	// combine has no such step: a clone takes on the identity of its source, while a combined node
	// starts as a fresh one.
	copyIdentityTo(*s);
	// Passing false copies unset settings as unset, so the clone writes the same settings as its
	// source.
	s->copySettingsFrom(*this, false);
	s->render_regions = render_regions;
	if(splat_filter.nonNull())
		s->splat_filter = splat_filter->clone();
	if(downsize_filter.nonNull())
		s->downsize_filter = downsize_filter->clone();
	if(white_point.nonNull())
		s->white_point = new WhitePoint(white_point->x, white_point->y);
	if(colour_curves.nonNull())
		s->colour_curves = colour_curves->clone();
	s->layer_settings.resize(layer_settings.size());
	for(size_t i = 0; i < layer_settings.size(); ++i)
		if(layer_settings[i].nonNull())
			s->layer_settings[i] = layer_settings[i]->clone();
	return s;
}


void SceneNodeRenderSettings::visit(SceneNodeVisitContext& context)
{
	applyUIDOffset(context);
}


void SceneNodeRenderSettings::setDefaultColourCurves()
{
	colour_curves = new ColourCurves(identityCurve("overall"), identityCurve("red"), identityCurve("green"), identityCurve("blue"));
}


// Touches null entries only and names them by their index from zero, so an empty third entry
// becomes "Layer 2". Layers already present keep their names and scales.
void SceneNodeRenderSettings::fillEmptyLayerSettings()
{
	for(size_t i = 0; i < layer_settings.size(); ++i)
		if(layer_settings[i].isNull())
			layer_settings[i] = new LayerSetting("Layer " + StringUtils::toString((uint64_t)i));
}


void SceneNodeRenderSettings::setLayerSettings(const Vector<LayerSettingRef>& new_layer_settings)
{
	// The node takes the caller's layer objects themselves and not clones, unlike mergeFrom and
	// clone. A later change to one of them shows on both sides.
	layer_settings = new_layer_settings;
	fillEmptyLayerSettings();
}


void SceneNodeRenderSettings::setNumLayers(size_t num_layers)
{
	// Shrinking drops layers from the end. Growing adds null entries, which the next call
	// replaces: going from 1 to 3 adds "Layer 1" and "Layer 2".
	layer_settings.resize(num_layers);
	fillEmptyLayerSettings();
}


void SceneNodeRenderSettings::setWhitePoint(double x, double y)
{
	white_point = new WhitePoint(x, y);
}


void SceneNodeRenderSettings::getWhitePointForWhiteBalance(const String& name, double& x_out, double& y_out)
{
	// The coordinates are floats and are widened on return. For "E" the caller gets the float
	// nearest to 1/3, which is not equal to the double 1.0 / 3.0.
	static const struct { const char* name; float x, y; } whites[] = {
		{ "E", 1.f / 3.f, 1.f / 3.f },
		{ "A", 0.44757f, 0.40745f },
		{ "B", 0.34842f, 0.35161f },
		{ "C", 0.31006f, 0.31616f },
		{ "D50", 0.34567f, 0.35850f },
		{ "D55", 0.33242f, 0.34743f },
		{ "D65", 0.31273f, 0.32902f },
		{ "D75", 0.29902f, 0.31485f },
		{ "9300", 0.28480f, 0.29320f },
		{ "F2", 0.37207f, 0.37512f },
		{ "F7", 0.31285f, 0.32918f },
		{ "F11", 0.38054f, 0.37691f },
	};
	for(const auto& w : whites)
		if(name == w.name)
		{
			x_out = w.x;
			y_out = w.y;
			return;
		}
	// Reached only when no name matched, so both outputs are still as the caller left them.
	throw VeltraException("'" + name + "' is not a valid value for white_balance.  (must be one of D50, D55, F2 etc..)");
}


// The descriptor of a setting of the given type, for the getters by name.
static const RenderSettingDescriptor& settingForReading(const String& key, RenderSettingDescriptor::Type type)
{
	const RenderSettingDescriptor* d = SceneNodeRenderSettings::findSettingDescriptor(key);
	// An unknown name and a wrong type give the same message here, while settingForWriting tells
	// them apart. The type check also ensures that the member pointer the getter uses is not null.
	if(!d || d->type != type)
		throw VeltraException("Tried to read missing setting '" + key + "'");
	return *d;
}


bool SceneNodeRenderSettings::getBoolSetting(const String& key) const
{
	// Reads the value without looking at is_set, so an unset setting gives whatever value it holds
	// and no error. The other two getters do the same.
	return (this->*settingForReading(key, D::Type_Bool).bool_member).value;
}


int32_t SceneNodeRenderSettings::getIntSetting(const String& key) const
{
	return (this->*settingForReading(key, D::Type_Int).int_member).value;
}


double SceneNodeRenderSettings::getDoubleSetting(const String& key) const
{
	return (this->*settingForReading(key, D::Type_Double).double_member).value;
}


namespace
{

// The article belongs to the phrase, because it is put into a sentence: setting "width" as a bool
// gives "is an integer setting, not a boolean one".
const char* typeName(D::Type type)
{
	switch(type)
	{
	case D::Type_Bool: return "a boolean";
	case D::Type_Int: return "an integer";
	case D::Type_Double: return "a real";
	// Stands for Type_Vec3, the one type left, and makes sure that every path returns a text.
	default: return "a vector";
	}
}

// The descriptor a setter writes. A name the node does not hold, or one of another type, would
// be dropped while the caller believes it set: it is an error the caller sees.
const RenderSettingDescriptor& settingForWriting(const String& key, D::Type type)
{
	const RenderSettingDescriptor* d = SceneNodeRenderSettings::findSettingDescriptor(key);
	if(!d)
		throw VeltraException("Unknown render setting '" + key + "': the renderer has no setting of that name.");
	// Nothing is converted between types. An integer for halt_time is refused, since that entry
	// has no int member to write to.
	if(d->type != type)
		throw VeltraException("Render setting '" + key + "' is " + typeName(d->type) + " setting, not " + typeName(type) + " one.");
	return *d;
}

} // namespace


// The lookup throws before anything is stored, so a failed call leaves the node unchanged. The
// value goes through set and not straight into the field because writeXML and the overlays go by
// is_set.
void SceneNodeRenderSettings::setIntSetting(const String& key, int32_t value)
{
	(this->*settingForWriting(key, D::Type_Int).int_member).set(value);
}


void SceneNodeRenderSettings::setBoolSetting(const String& key, bool value)
{
	(this->*settingForWriting(key, D::Type_Bool).bool_member).set(value);
}


void SceneNodeRenderSettings::setDoubleSetting(const String& key, double value)
{
	(this->*settingForWriting(key, D::Type_Double).double_member).set(value);
}


void SceneNodeRenderSettings::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context)
{
	// This scope closes the outer element when the method returns, so everything below lands
	// inside it.
	XMLElementScope scope(stream, depth, "renderer_settings");
	writeUIDAndName(stream, depth + 1);

	for(const RenderSettingDescriptor& d : descriptors)
	{
		if(!d.written)
			continue;
		switch(d.type)
		{
		case D::Type_Bool:
		{
			const OptionalBool& s = this->*d.bool_member;
			// An unset setting is left out even though it holds a value, so the XML shows which
			// options were given.
			if(s.is_set)
				XMLWriteUtils::writeBool(stream, depth + 1, d.name, s.value);
			break;
		}
		case D::Type_Int:
		{
			const OptionalInt& s = this->*d.int_member;
			// A negative light-map object UID means no baking and is not written.
			if(s.is_set && (d.int_member != &S::light_map_baking_ob_uid || s.value >= 0))
				XMLWriteUtils::writeInt(stream, depth + 1, d.name, s.value);
			break;
		}
		case D::Type_Double:
		{
			const OptionalDouble& s = this->*d.double_member;
			if(s.is_set)
				XMLWriteUtils::writeDouble(stream, depth + 1, d.name, s.value);
			break;
		}
		case D::Type_Vec3:
		{
			const OptionalVec3& s = this->*d.vec3_member;
			if(s.is_set)
				XMLWriteUtils::writeVec3(stream, depth + 1, d.name, s.value.x, s.value.y, s.value.z);
			break;
		}
		}
	}

	// Each region becomes an element of its own, and an empty list writes nothing.
	for(const RenderRegion& r : render_regions)
	{
		XMLElementScope region_scope(stream, depth + 1, "render_region");
		XMLWriteUtils::writeInt(stream, depth + 2, "x1", r.x1);
		XMLWriteUtils::writeInt(stream, depth + 2, "y1", r.y1);
		XMLWriteUtils::writeInt(stream, depth + 2, "x2", r.x2);
		XMLWriteUtils::writeInt(stream, depth + 2, "y2", r.y2);
	}

	if(splat_filter.nonNull())
		splat_filter->writeXML(stream, depth + 1);
	if(downsize_filter.nonNull())
		downsize_filter->writeXML(stream, depth + 1);

	if(white_point.nonNull())
	{
		// Shortest exact form on every stream, so the white point reads back unchanged.
		XMLElementScope white_scope(stream, depth + 1, "white_point");
		XMLWriteUtils::writeTabs(stream, depth + 2);
		stream.write(XMLWriteUtils::numberText(white_point->x, "white_point") + " " + XMLWriteUtils::numberText(white_point->y, "white_point"));
		XMLWriteUtils::writeTabs(stream, depth + 2);
		stream.write("\n");
	}

	for(const LayerSettingRef& layer : layer_settings)
	{
		// A null layer leaves no trace, so positions in the XML match the list's indexes only if
		// no entry is null. fillEmptyLayerSettings brings that about.
		if(layer.isNull())
			continue;
		XMLElementScope layer_scope(stream, depth + 1, "layer_setting");
		XMLWriteUtils::writeCDATAString(stream, depth + 2, "name", layer->name);
		XMLWriteUtils::writeBool(stream, depth + 2, "enabled", layer->enabled);
		// Declared after layer_scope and so destroyed before it, which closes the inner element
		// first. It stands outside the if, so a layer without a scale still gets an empty
		// layer_scale element.
		XMLElementScope scale_scope(stream, depth + 2, "layer_scale");
		if(layer->layer_scale.nonNull())
			layer->layer_scale->writeXML(stream, depth + 3);
	}

	if(colour_curves.nonNull())
	{
		XMLElementScope curves_scope(stream, depth + 1, "colour_curves");
		// The order is fixed as overall, red, green, blue. A null curve is skipped, so the curves
		// that follow it move up in the output.
		const SceneNodeCurve1DRef curves[4] = { colour_curves->overall, colour_curves->red, colour_curves->green, colour_curves->blue };
		for(const SceneNodeCurve1DRef& curve : curves)
			if(curve.nonNull())
			{
				// Every curve gets a fresh context, so writing the curves leaves the caller's
				// context as it was.
				XMLWriteContext curve_context;
				curve->writeXML(stream, depth + 2, curve_context);
			}
	}
}

} // namespace Veltra
