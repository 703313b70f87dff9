/*
 * Shows the tone mapping, white point, display channel and light layers of the current in-host
 * render in a dialog, and writes the user's changes back into its scene graph. Values go from the
 * nodes to the gadgets in initValues and buildLayerGroup, and from the gadgets to the nodes in
 * apply, which command runs after each edit. The newRender flag of inHostRenderState, tested on
 * host messages, triggers a reload for a new render. Methods that touch the scene take the state's
 * mutex first and the root's mutex second; keep that order, or two threads can deadlock.
 */
#include "exporters/cveltra/source/command/tonemappingCommand.h"

#include "exporters/cveltra/source/InHostRenderState.h"
#include "exporters/cveltra/source/VeltraSDK.h"
#include "exporters/cveltra/source/SceneExport/ExportCamera.h"
#include "sdk/LayerSetting.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk_client/ToneMapperDLLAPI.h"
#include "core/Matrix3d.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

using namespace ToneMappingGadget;

namespace
{

// The sRGB (D65) matrix, rows X, Y, Z, and its inverse.
const Matrix3d srgb_to_xyz(0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522, 0.0721750, 0.0193339, 0.1191920, 0.9503041);

// The inverse is computed on the first call and kept. Initialisation of a function's static is
// thread-safe in C++, so callers need no lock.
const Matrix3d& xyzToSrgb()
{
	static const Matrix3d m = [] {
		Matrix3d inverse = Matrix3d::identity();
		Matrix3d::invert(srgb_to_xyz, inverse);
		return inverse;
	}();
	return m;
}

// m times the column (a, b, c), component i.
double row(const Matrix3d& m, int i, double a, double b, double c) { return m.e[3 * i] * a + m.e[3 * i + 1] * b + m.e[3 * i + 2] * c; }

constexpr double DISPLAY_GAMMA = 2.2;
constexpr double INVERSE_DISPLAY_GAMMA = 0.45454545454545;
constexpr double MAX_LAYER_BRIGHTNESS = 5;

// A float field's default, slider range, step and field range.
struct FloatField
{
	int32_t id;
	double defaultValue, sliderMin, sliderMax, step, fieldMin, fieldMax;
};
// One entry for each float gadget that initValues fills. The slider range can be narrower than the
// field range: LINEAR_SCALE slides from 0 to 10 but accepts typed values up to 1000000.
const FloatField float_fields[] = {
	{ LINEAR_SCALE, 1, 0, 10, 0.1, 0, 1000000 },
	{ FILMIC_SCALE, 1, 0, 10, 0.1, 0, 1000000 },
	{ PRE_SCALE, 4, 0, 10, 0.1, 0, 100000 },
	{ POST_SCALE, 1, 0, 10, 0.1, 0, 100000 },
	{ BURN, 6, 1.001, 10, 0.1, 1.001, 100000 },
	{ FILM_ISO, 200, 0.001, 200, 1, 0.001, 100000 },
	{ EV_ADJUST, 4, -10, 10, 0.1, -100000, 100000 },
	{ WHITE_POINT_X, (double)0.333f, 0.24, 0.46, 0.01, 0.24, 0.46 },
	{ WHITE_POINT_Y, (double)0.333f, 0.24, 0.46, 0.01, 0.24, 0.46 },
};

// The id must be in float_fields, because the search result is dereferenced without a test. Add
// the table entry before passing a new gadget to the set helper of initValues.
const FloatField& floatField(int32_t id)
{
	return *std::find_if(std::begin(float_fields), std::end(float_fields), [&](const FloatField& f) { return f.id == id; });
}

std::string lowerCase(std::string text)
{
	// The cast to unsigned char matters: std::tolower is undefined for negative values, which a
	// plain char can hold for non-ASCII bytes.
	for(char& c : text)
		c = (char)std::tolower((unsigned char)c);
	return text;
}

// The table entry a stored response-function path names, or -1: separators made forward,
// case ignored, the data folder's prefix removed wherever it stands.
int32_t responseFunctionIndex(const std::string& stored)
{
	std::string path = stored;
	std::replace(path.begin(), path.end(), '\\', '/');
	path = lowerCase(path);
	// The prefix is searched for in a path already lower-cased and with forward slashes, so the
	// constant must have that form too, or it is not found.
	const std::string prefix = RESPONSE_FUNCTIONS_DIR;
	for(size_t at = path.find(prefix); at != std::string::npos; at = path.find(prefix))
		path.erase(at, prefix.size());
	for(int32_t i = 0; i < NUM_RESPONSE_FUNCTIONS; ++i)
		if(lowerCase(responseFunctionNames[(size_t)i]) == path)
			return i;
	return -1;
}

Veltra::SceneNodeRenderSettingsRef renderSettingsOf(Veltra::SceneNodeRoot& root)
{
	return root.getRenderSettings().downcast<Veltra::SceneNodeRenderSettings>();
}

// The row values that show a layer's current setting: enabled, colour and brightness.
void layerRowValues(const Veltra::LayerSetting* setting, bool& enabled, fakehost::Vector& colour, double& brightness)
{
	// These defaults stand for a missing setting. A setting without a scale still shows its own
	// enabled state, since that is read before the scale is tested.
	enabled = true;
	colour = { 1, 1, 1 };
	brightness = 1;
	if(!setting)
		return;
	enabled = setting->enabled;
	const Veltra::LayerScale* scale = setting->layer_scale.getPointer();
	if(!scale)
		return;
	switch(scale->getType())
	{
	case Veltra::LayerScale::LayerScaleType_XYZ:
	{
		const auto& s = static_cast<const Veltra::XYZLayerScale&>(*scale);
		colour = layerXYZToColour({ s.xyz[0], s.xyz[1], s.xyz[2] });
		brightness = s.gain;
		break;
	}
	case Veltra::LayerScale::LayerScaleType_RGB:
	{
		const auto& s = static_cast<const Veltra::RGBLayerScale&>(*scale);
		colour = { s.rgb[0], s.rgb[1], s.rgb[2] };
		brightness = s.gain;
		break;
	}
	default:
		// A black-body layer shows white at its gain; it keeps its scale until its row is edited.
		brightness = static_cast<const Veltra::BlackBodyLayerScale&>(*scale).gain;
		break;
	}
}

} // namespace


// Chromaticity x and y for an entry of the preset list. An entry without a case, 0 included, gives
// (0.31234, 0.3289).
std::pair<double, double> whitePointPreset(int32_t entry)
{
	switch(entry)
	{
	case 6022: return { 0.33304, 0.33304 };
	case 6023: return { 0.34546, 0.35834 };
	case 6024: return { 0.33212, 0.3473 };
	case 6026: return { 0.299, 0.31464 };
	case 6027: return { 0.44712, 0.4071 };
	case 6028: return { 0.34822, 0.35144 };
	case 6029: return { 0.31004, 0.31602 };
	case 6030: return { 0.28474, 0.29302 };
	case 6031: return { 0.37168, 0.3749 };
	case 6032: return { 0.3128, 0.3289 };
	case 6033: return { 0.38042, 0.37674 };
	default: return { 0.31234, 0.3289 };
	}
}


std::array<double, 3> xyzToDisplayRgb(double x, double y, double z)
{
	std::array<double, 3> rgb;
	// Components below zero, which colours outside the sRGB gamut produce, are clamped first: a
	// negative base with a fractional exponent would give NaN.
	for(int i = 0; i < 3; ++i)
		rgb[(size_t)i] = std::pow(std::max(0.0, row(xyzToSrgb(), i, x, y, z)), INVERSE_DISPLAY_GAMMA);
	return rgb;
}


// Scales the colour by the display value of XYZ (1, 1, 1), so that a white gadget means a neutral
// layer scale. That display value is about (1.088, 0.976, 0.958); colour (1, 1, 1) becomes linear
// (1.205, 0.948, 0.909) and then XYZ (1, 1, 1). A grey of 0.5 gives about 0.218 in each component,
// which is 0.5 to the power 2.2.
std::array<double, 3> layerColourToXYZ(const fakehost::Vector& colour)
{
	const std::array<double, 3> w = xyzToDisplayRgb(1, 1, 1);
	const double c[3] = { colour.x, colour.y, colour.z };
	double l[3];
	for(int i = 0; i < 3; ++i)
		l[i] = std::pow(std::max(0.0, w[(size_t)i] * c[i]), DISPLAY_GAMMA);
	std::array<double, 3> xyz;
	for(int i = 0; i < 3; ++i)
		xyz[(size_t)i] = row(srgb_to_xyz, i, l[0], l[1], l[2]);
	return xyz;
}


// Undoes layerColourToXYZ by dividing by the same white, so XYZ (1, 1, 1) shows as white. An XYZ
// outside the sRGB gamut loses its negative components here and does not survive a round trip.
fakehost::Vector layerXYZToColour(const std::array<double, 3>& xyz)
{
	const std::array<double, 3> w = xyzToDisplayRgb(1, 1, 1);
	double c[3];
	for(int i = 0; i < 3; ++i)
	{
		const double l = std::max(0.0, row(xyzToSrgb(), i, xyz[0], xyz[1], xyz[2]));
		c[i] = std::pow(l, 1.0 / DISPLAY_GAMMA) / w[(size_t)i];
	}
	return { c[0], c[1], c[2] };
}


// Pairs each label with the number that initValues uses as the list entry's id. Because apply
// hands the selected id straight to the tone mapper, the numbers must be the ones its
// setSourceRenderChannel takes. Without render settings only "beauty" is listed.
std::vector<std::pair<std::string, int32_t>> listDisplayChannels(Veltra::SceneNodeRoot* root, const Veltra::SceneNodeRenderSettings* rs)
{
	std::vector<std::pair<std::string, int32_t>> channels = { { "beauty", 0 } };
	if(!rs)
		return channels;
	const bool gpu = rs->gpu.value;
	const struct
	{
		bool on;
		const char* label;
		int32_t number;
	} table[] = {
		{ rs->normals_channel.value, "normals", 10 },
		{ rs->normals_pre_bump_channel.value, "normals pre-bump", 11 },
		{ rs->position_channel.value, "position", 13 },
		{ rs->depth_channel.value, "depth", 12 },
		{ rs->material_id_channel.value, "material id", 14 },
		{ rs->object_id_channel.value, "object id", 15 },
		{ rs->foreground_channel.value, "foreground", 1 },
		{ rs->direct_lighting_channel.value, "direct lighting", 3000000 },
		{ rs->indirect_lighting_channel.value, "indirect lighting", 3000001 },
		{ rs->specular_reflection_lighting_channel.value, "specular reflection", 3000002 },
		{ rs->refraction_lighting_channel.value, "refraction", 3000003 },
		{ rs->transmission_lighting_channel.value, "transmission", 3000004 },
		{ rs->emission_lighting_channel.value, "emission", 3000005 },
		// The GPU renders neither of these two.
		{ rs->participating_media_lighting_channel.value && !gpu, "participating media", 3000006 },
		{ rs->sss_lighting_channel.value && !gpu, "SSS", 3000007 },
	};
	for(const auto& c : table)
		if(c.on)
			channels.push_back({ c.label, c.number });
	if(root && rs->material_masks.value)
	{
		// A mask's number is its position in the name list plus a base, so the third material mask
		// gets 1000002 and the third object mask 2000002.
		const Veltra::Vector<Veltra::String> names = root->getMaterialMaskNames();
		for(size_t k = 0; k < names.size(); ++k)
			channels.push_back({ "material mask " + names[k].str(), 1000000 + (int32_t)k });
	}
	if(root && rs->object_masks.value)
	{
		const Veltra::Vector<Veltra::String> names = root->getObjectMaskNames();
		for(size_t k = 0; k < names.size(); ++k)
			channels.push_back({ "object mask " + names[k].str(), 2000000 + (int32_t)k });
	}
	return channels;
}


bool ToneMappingDialog::createLayout()
{
	// The resource is loaded first because buildLayerGroup fills a group inside the dialog.
	if(!loadDialogResource(TONE_MAPPING_DIALOG_RESOURCE))
		return false;
	buildLayerGroup();
	return true;
}


bool ToneMappingDialog::initValues()
{
	Lock lock(inHostRenderState.mutex);
	Reference<Veltra::SceneNodeRoot> root = inHostRenderState.sceneRoot;
	// The values now shown are the current render's: a later host message must not load them
	// again over the user's first change.
	inHostRenderState.newRender = false;
	// Optional because there may be no scene to lock. Declared after root, it is destroyed before
	// it, so the mutex is released while the reference still holds the scene.
	std::optional<Lock> root_lock;
	if(root.nonNull())
		root_lock.emplace(root->mutex);
	const Veltra::SceneNodeTonemappingRef t = root.nonNull() ? root->getTonemapping() : Veltra::SceneNodeTonemappingRef();
	const Veltra::SceneNodeRenderSettingsRef s = root.nonNull() ? renderSettingsOf(*root) : Veltra::SceneNodeRenderSettingsRef();

	if(t.isNull())
		setInt32(METHOD, METHOD_REINHARD);
	else
		switch(t->tonemap_type)
		{
		case Veltra::SceneNodeTonemapping::TonemapType_Linear: setInt32(METHOD, METHOD_LINEAR); break;
		case Veltra::SceneNodeTonemapping::TonemapType_Reinhard: setInt32(METHOD, METHOD_REINHARD); break;
		case Veltra::SceneNodeTonemapping::TonemapType_Camera: setInt32(METHOD, METHOD_CAMERA); break;
		case Veltra::SceneNodeTonemapping::TonemapType_Filmic: setInt32(METHOD, METHOD_FILMIC); break;
		default: break;
		}

	// Fills a gadget from the node, or from the table's default when the node is missing. The
	// callers repeat the test in the value argument so that a null node is not dereferenced. The
	// linear and filmic fields both show the node's single scale.
	const auto set = [&](int32_t id, bool from_node, double node_value) {
		const FloatField& f = floatField(id);
		setFloat(id, from_node ? node_value : f.defaultValue, f.fieldMin, f.fieldMax, f.step, fakehost::FORMAT_REAL, f.sliderMin, f.sliderMax);
	};
	const bool has_t = t.nonNull();
	set(LINEAR_SCALE, has_t, has_t ? t->scale : 0);
	set(FILMIC_SCALE, has_t, has_t ? t->scale : 0);
	set(PRE_SCALE, has_t, has_t ? t->pre_scale : 0);
	set(POST_SCALE, has_t, has_t ? t->post_scale : 0);
	set(BURN, has_t, has_t ? t->burn : 0);
	set(FILM_ISO, has_t, has_t ? t->film_iso : 0);
	set(EV_ADJUST, has_t, has_t ? t->ev_adjust : 0);
	const bool has_white = s.nonNull() && s->white_point.nonNull();
	set(WHITE_POINT_X, has_white, has_white ? s->white_point->x : 0);
	set(WHITE_POINT_Y, has_white, has_white ? s->white_point->y : 0);

	// The old entries are removed first, since this method runs again for each new render and the
	// list would otherwise grow. A stored path that matches no table entry leaves the selection
	// untouched.
	freeChildren(RESPONSE_FUNCTION);
	for(int32_t i = 0; i < NUM_RESPONSE_FUNCTIONS; ++i)
		addChild(RESPONSE_FUNCTION, i, responseFunctionNames[(size_t)i]);
	if(has_t)
	{
		const int32_t index = responseFunctionIndex(t->response_function_path.str());
		if(index >= 0)
			setInt32(RESPONSE_FUNCTION, index);
	}

	// The loaded white point is not matched against the presets, so the selector starts at entry
	// 0.
	setInt32(WHITE_POINT_PRESET, 0);

	freeChildren(DISPLAY_CHANNEL);
	for(const auto& c : listDisplayChannels(root.getPointer(), s.getPointer()))
		addChild(DISPLAY_CHANNEL, c.second, c.first);
	setInt32(DISPLAY_CHANNEL, 0);
	return true;
}


// Rebuilds the rows from nothing, because the number and names of the layers can differ between
// renders. Without a scene, or in the RT edition, the group stays empty, but the host is still
// told that the layout changed.
void ToneMappingDialog::buildLayerGroup()
{
	Lock lock(inHostRenderState.mutex);
	layoutFlushGroup(LAYER_GROUP);
	Reference<Veltra::SceneNodeRoot> root = inHostRenderState.sceneRoot;
	if(!rtEdition && root.nonNull())
	{
		Lock root_lock(root->mutex);
		const Veltra::SceneNodeRenderSettingsRef s = renderSettingsOf(*root);
		scrollGroupBegin(LAYER_SCROLL_GROUP, fakehost::SCROLLGROUP_VERT);
		groupBegin(LAYER_ROWS, 1, std::string());
		groupBorder(fakehost::BORDER_NONE);
		groupBorderSpace(2, 2, 2, 2);
		// The cap keeps each row's gadget ids within MAX_LAYER_ROWS of their bases, the range that
		// apply accepts when it turns an id back into a row. Layers beyond it get no row.
		const size_t count = s.isNull() ? 0 : std::min(s->layer_settings.size(), (size_t)MAX_LAYER_ROWS);
		for(size_t i = 0; i < count; ++i)
		{
			const Veltra::LayerSetting* setting = s->layer_settings[i].getPointer();
			const int32_t k = (int32_t)i;
			groupBegin(LAYER_ROW_BASE + k, 1, setting ? setting->name.str() : std::string());
			groupBorder(fakehost::BORDER_GROUP_IN | fakehost::BORDER_WITH_TITLE);
			groupBorderSpace(4, 4, 2, 2);
			bool enabled;
			fakehost::Vector colour;
			double brightness;
			layerRowValues(setting, enabled, colour, brightness);
			addCheckbox(LAYER_ENABLED_BASE + k, "Enabled");
			setBool(LAYER_ENABLED_BASE + k, enabled);
			addColorField(LAYER_COLOUR_BASE + k);
			setColorField(LAYER_COLOUR_BASE + k, colour, brightness, MAX_LAYER_BRIGHTNESS);
			groupEnd();
		}
		groupEnd();
		groupEnd();
	}
	layoutChanged(LAYER_GROUP);
}


// Writes all tone-mapping and white-point gadgets whatever was changed; changed_gadget serves only
// to pick the layer row. Without a scene nothing is written.
void ToneMappingDialog::apply(int32_t changed_gadget)
{
	Lock lock(inHostRenderState.mutex);
	Reference<Veltra::SceneNodeRoot> root = inHostRenderState.sceneRoot;
	if(root.isNull())
		return;
	int32_t channel = 0;
	if(!getInt32(DISPLAY_CHANNEL, channel))
		channel = 0;
	if(inHostRenderState.toneMapper.nonNull())
		inHostRenderState.toneMapper->api->setSourceRenderChannel(channel);

	Lock root_lock(root->mutex);
	// A gadget that cannot be read leaves the node's value as it was.
	const auto read = [&](int32_t id, double& value) {
		double v;
		if(getFloat(id, v))
			value = v;
	};
	if(const Veltra::SceneNodeTonemappingRef t = root->getTonemapping(); t.nonNull())
	{
		int32_t method = 0;
		getInt32(METHOD, method);
		// The two scale fields share one node value, so only the chosen method's field is read.
		// With 3 in the linear field and 1 in the filmic one, switching to filmic sets the scale
		// to 1.
		switch(method)
		{
		case METHOD_REINHARD: t->tonemap_type = Veltra::SceneNodeTonemapping::TonemapType_Reinhard; break;
		case METHOD_LINEAR:
			t->tonemap_type = Veltra::SceneNodeTonemapping::TonemapType_Linear;
			read(LINEAR_SCALE, t->scale);
			break;
		case METHOD_CAMERA: t->tonemap_type = Veltra::SceneNodeTonemapping::TonemapType_Camera; break;
		case METHOD_FILMIC:
			t->tonemap_type = Veltra::SceneNodeTonemapping::TonemapType_Filmic;
			read(FILMIC_SCALE, t->scale);
			break;
		default: break;
		}
		read(PRE_SCALE, t->pre_scale);
		read(POST_SCALE, t->post_scale);
		read(BURN, t->burn);
		int32_t response = -1;
		if(!getInt32(RESPONSE_FUNCTION, response))
			response = -1;
		if(response >= 0 && response < NUM_RESPONSE_FUNCTIONS)
			t->response_function_path = Veltra::String(std::string(RESPONSE_FUNCTIONS_DIR) + responseFunctionNames[(size_t)response]);
		read(FILM_ISO, t->film_iso);
		read(EV_ADJUST, t->ev_adjust);
		// The flag is added to those already set, so changes that are still pending are not lost.
		t->setDirtyFlags(t->getDirtyFlags() | Veltra::SceneNodeDirtyFlag_Changed);
	}

	const Veltra::SceneNodeRenderSettingsRef s = renderSettingsOf(*root);
	if(s.isNull())
		return;
	// Starts from the current white point, or from the same default the fields show when there is
	// none, in case a field cannot be read.
	double x = s->white_point.nonNull() ? s->white_point->x : (double)0.333f;
	double y = s->white_point.nonNull() ? s->white_point->y : (double)0.333f;
	read(WHITE_POINT_X, x);
	read(WHITE_POINT_Y, y);
	s->setWhitePoint(x, y);
	// Only the layer of the row the user changed is written: the other layers keep their scales
	// (black-body ones included) and flags.
	const int32_t enabled_row = changed_gadget - LAYER_ENABLED_BASE, colour_row = changed_gadget - LAYER_COLOUR_BASE;
	// Turns the gadget id back into a row: LAYER_COLOUR_BASE + 2 gives row 2. An id in neither
	// range gives -1 and leaves the layers alone.
	const int32_t row = enabled_row >= 0 && enabled_row < MAX_LAYER_ROWS ? enabled_row
		: colour_row >= 0 && colour_row < MAX_LAYER_ROWS ? colour_row : -1;
	if(!rtEdition && row >= 0 && (size_t)row < s->layer_settings.size())
	{
		// The edit is made on a copy of the list and handed over through setLayerSettings. The row
		// gets a new LayerSetting with the old name, and its scale becomes an XYZ one whatever its
		// type was: white at brightness 2 is stored as XYZ (1, 1, 1) with gain 2.
		Veltra::Vector<Veltra::LayerSettingRef> layers = s->layer_settings;
		bool enabled = true;
		if(!getBool(LAYER_ENABLED_BASE + row, enabled))
			enabled = true;
		fakehost::Vector colour{ 1, 1, 1 };
		double brightness = 1;
		if(!getColorField(LAYER_COLOUR_BASE + row, colour, brightness))
		{
			colour = { 1, 1, 1 };
			brightness = 1;
		}
		const std::array<double, 3> xyz = layerColourToXYZ(colour);
		const Veltra::String name = layers[(size_t)row].nonNull() ? layers[(size_t)row]->name : Veltra::String();
		layers[(size_t)row] = new Veltra::LayerSetting(name, new Veltra::XYZLayerScale(xyz[0], xyz[1], xyz[2], brightness), enabled);
		s->setLayerSettings(layers);
	}
	s->setDirtyFlags(s->getDirtyFlags() | Veltra::SceneNodeDirtyFlag_Changed);
}


bool ToneMappingDialog::command(int32_t id, const fakehost::Container&)
{
	switch(id)
	{
	case WHITE_POINT_PRESET:
	{
		int32_t preset = 0;
		getInt32(WHITE_POINT_PRESET, preset);
		// The coordinates go into the fields before apply runs, since apply reads the white point
		// from those fields and not from the preset. Entry 6027, for example, puts in 0.44712 and
		// 0.4071.
		const std::pair<double, double> xy = whitePointPreset(preset);
		setFloat(WHITE_POINT_X, xy.first);
		setFloat(WHITE_POINT_Y, xy.second);
		break;
	}
	case WHITE_POINT_X:
	case WHITE_POINT_Y:
		// A coordinate edited by hand need no longer match the chosen preset, so the selector
		// returns to entry 0. The typed coordinates stay.
		setInt32(WHITE_POINT_PRESET, 0);
		break;
	default:
		break;
	}
	apply(id);
	return true;
}


bool ToneMappingDialog::message(int32_t id, const fakehost::Container& msg)
{
	bool new_render = false;
	{
		// The flag is read and cleared in one locked step, so one new render causes one reload.
		// The block ends before the reload because initValues and buildLayerGroup lock the same
		// mutex themselves.
		Lock lock(inHostRenderState.mutex);
		new_render = inHostRenderState.newRender;
		inHostRenderState.newRender = false;
	}
	if(new_render)
	{
		initValues();
		buildLayerGroup();
	}
	return AsyncDialog::message(id, msg);
}


bool ToneMappingCommand::execute(fakehost::Document&)
{
	return dialog.open(TONE_MAPPING_COMMAND_ID, fakehost::DIALOG_DEFAULT_POSITION, fakehost::DIALOG_DEFAULT_POSITION, 500, 100);
}


bool ToneMappingCommand::restoreLayout()
{
	// The id must be the one execute opens the dialog with, as the host uses it to match a saved
	// layout to this dialog.
	return dialog.restore(TONE_MAPPING_COMMAND_ID);
}
