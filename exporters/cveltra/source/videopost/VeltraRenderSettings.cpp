/*
 * Backs a render settings node: fills in its defaults, builds and adjusts the parameter
 * description, greys out fields that other settings rule out, reacts to edits and turns stored
 * light layers into SDK scale objects. The node's container carries the state between these steps,
 * so defaults come first and the later readers supply fallbacks for missing entries. Device
 * parameters get their ids from positions in the shared openCLDevices list, so init, description
 * and edits agree only while that list keeps its order.
 */
#include "exporters/cveltra/source/videopost/VeltraRenderSettings.h"

#include "exporters/cveltra/source/DescriptionHelpers.h"
#include "exporters/cveltra/source/MessageData.h"
#include "exporters/cveltra/source/VeltraSDK.h"
#include "exporters/cveltra/source/tag/TagRegistration.h"
#include "sdk_client/DeviceSettings.h"

#include <vector>

using fakehost::Container;
using fakehost::Description;
using fakehost::Document;
using fakehost::Value;
using fakehost::Vector;
using fakehost::VideoPost;

namespace
{

// The emission switch of the plug-in's material.
constexpr int32_t MATERIAL_EMISSION_ON = 6007;
// The host's base-unit preferences (km, m, cm, mm) and the scene units they give.
int32_t unitForBaseUnit(int64_t base_unit)
{
	// Values outside 1 to 4 give the custom unit. That includes the 0 that init passes when the
	// preference is absent, and the custom scale of 1.0 then applies.
	switch(base_unit)
	{
	case 1: return RS_UNIT_KM;
	case 2: return RS_UNIT_M;
	case 3: return RS_UNIT_CM;
	case 4: return RS_UNIT_MM;
	default: return RS_UNIT_CUSTOM;
	}
}

// The id is appended only when it is not 0: vendor "A", name "B" and id 2 give "[A] B (2)", while
// id 0 gives "[A] B".
std::string deviceLabel(const Veltra::OpenCLDeviceInfo& device)
{
	std::string label = "[" + device.vendorName.str() + "] " + device.deviceName.str();
	if(device.id != 0)
		label += " (" + std::to_string(device.id) + ")";
	return label;
}

// The selection arrives as separate copies, so devices are matched by content. The id tells apart
// two cards with the same name and vendor.
bool sameDevice(const Veltra::OpenCLDeviceInfo& a, const Veltra::OpenCLDeviceInfo& b)
{
	return a.deviceName == b.deviceName && a.vendorName == b.vendorName && a.id == b.id;
}

// The device parameters from the SDK settings' selection (with an initialised SDK only).
void initDevices(Container& data)
{
	// Without an initialised SDK the device parameters are not written at all, and the rest of
	// init is unaffected.
	if(sdkContext.isNull() || !sdkContext->isInitialised())
		return;
	const std::vector<Veltra::OpenCLDeviceInfo> selected = Veltra::DeviceSettings(sdkContext).getSelectedDevices();
	for(size_t j = 0; j < openCLDevices.size(); ++j)
	{
		const Veltra::OpenCLDeviceInfo& device = openCLDevices[j];
		bool is_selected = false;
		for(const Veltra::OpenCLDeviceInfo& s : selected)
			is_selected = is_selected || sameDevice(s, device);
		// Each device takes four consecutive ids from its base: the checkbox, name, vendor and id.
		// Bases closer together than four would overwrite each other.
		const int32_t base = deviceBaseId((int32_t)j);
		data.setBool(base, is_selected);
		data.set(base + 1, std::string(device.deviceName.str()));
		data.set(base + 2, device.vendorName.str());
		// Narrowed to 32 bits before widening, so an id of 0xFFFFFFFF is stored as -1.
		data.set(base + 3, (int64_t)(int32_t)device.id);
	}
}

void hide(Description& description, int32_t id, bool hidden) { setDescriptionHidden(description, id, hidden); }

} // namespace


fakehost::VideoPostData* VeltraRenderSettings::alloc() { return new VeltraRenderSettings(); }


// Writes every default straight into the node's container, replacing what is there, and succeeds
// even when no device could be listed.
bool VeltraRenderSettings::init(Document&, VideoPost& node)
{
	Container& c = node.data;
	c.setBool(RS_NEVER_ENABLED, false);
	c.set(RS_TRIANGLE_THRESHOLD, (int64_t)800);
	c.set(RS_TURBIDITY, 2.4);
	c.set(RS_LARGE_MUTATION_PROB, 0.4);
	c.set(RS_MAX_CHANGE, 0.01);
	c.set(RS_MAX_DEPTH, (int64_t)10000);
	c.set(RS_MAX_CONSEC_REJECTIONS, (int64_t)1000);
	c.set(RS_IMAGE_SAVE_PERIOD, 3600.0);
	c.setBool(RS_LOGGING, true);
	c.setBool(RS_SAVE_UNTONEMAPPED_EXR, false);
	c.setBool(RS_SAVE_TONEMAPPED_EXR, false);
	c.set(RS_HALT_TIME, -1.0);
	c.set(RS_HALT_SPP, -1.0);
	c.setBool(RS_TREE_CACHE, true);
	c.setBool(RS_UNUSED, false);
	c.setBool(RS_SAVE_VLI, true);
	c.setBool(RS_SAVE_PNG, true);
	// Stored even though automatic threads are on by default. getEnabling keeps the field greyed
	// until that switch is turned off, and the host's count is then the starting value.
	c.set(RS_NUM_THREADS, (int64_t)fakehost::hostThreadCount());
	c.setBool(RS_AUTO_THREADS, true);
	c.set(RS_CUSTOM_SCALE, 1.0);
	c.set(RS_INTEGRATOR, (int64_t)RS_INTEGRATOR_BIDIR);
	c.set(RS_BACKGROUND, (int64_t)RS_BACKGROUND_NONE);
	c.setBool(RS_EXTRA_ATMOSPHERIC, false);
	c.setBool(RS_GPU, false);
	// The host preference is read only here, so changing it later does not alter the unit of an
	// existing node.
	c.set(RS_SCENE_UNIT, (int64_t)unitForBaseUnit(fakehost::worldPreferences().getInt(WORLD_BASE_UNIT, 0)));
	c.set(RS_CUSTOM_SCALE, 1.0);
	c.set(RS_SCENE_PATH, fakehost::Filename{});
	c.setBool(RS_SCENE_BESIDE_DOCUMENT, false);
	c.setBool(RS_CLAY, false);
	c.setBool(RS_FOREGROUND_ALPHA, false);
	c.setBool(RS_LOW_PRIORITY, true);
	c.setBool(RS_CONSOLE_PROGRAM, false);
	c.setBool(RS_NETWORK, false);
	c.setBool(RS_WORKING_MASTER, true);
	c.set(RS_NETWORK_PORT, (int64_t)7100);
	c.setBool(RS_WRITE_SCENE_ELSEWHERE, false);
	c.set(RS_LIGHT_LAYER_COUNT, (int64_t)1);
	// Fills every slot, not just the one layer the count starts with, so raising the count reveals
	// layers that already have values.
	for(int32_t i = 0; lightLayerBaseId(i) < lightLayerBaseId(LIGHT_LAYER_SLOTS); ++i)
		initLightLayer(c, lightLayerBaseId(i), i);
	c.set(RS_CLAY_COLOUR, Vector{ 0.71, 0.62, 0.53 });
	c.setBool(RS_WAIT_FOR_SLAVES, false);
	c.setBool(RS_VERBOSE, false);
	c.setBool(RS_VIGNETTING, true);
	c.setBool(RS_RENDER_COMMAND_SWITCH, true);
	c.setBool(RS_MATERIAL_PREVIEW, false);
	c.setBool(RS_CAPTURED_SKY, true);
	c.set(RS_SUN_SKY_WEIGHT, 1.0);
	c.set(RS_BACKGROUND_WEIGHT, 1.0);
	c.set(RS_MOTION_BLUR_STEPS, (int64_t)3);
	c.setBool(RS_CLAMP_CONTRIBUTIONS, false);
	c.set(RS_MAX_CONTRIBUTION, 100.0);
	c.set(RS_GPU_MAX_DEPTH, (int64_t)8);
	c.setBool(RS_HIGH_QUALITY_BVH, true);
	initDevices(c);
	return true;
}


void initLightLayer(Container& container, int32_t base, int32_t i)
{
	const std::string numbered = "Layer " + std::to_string(i + 1);
	// The first ten layers (i from 0 to 9) take over a name stored under the old ids, if there is
	// one. Layer i = 10 is named "Layer 11" without a lookup, as the ids beyond the tenth are not
	// old layer names.
	const std::string name = i <= 9 ? container.getString(RS_OLD_LAYER_NAME + i, numbered) : numbered;
	container.set(base + LAYER_NAME, name);
	// Values for both types are set, whichever is active, so switching a layer to blackbody finds
	// a temperature and gain ready.
	container.set(base + LAYER_TYPE, (int64_t)LAYER_TYPE_RGB);
	container.set(base + LAYER_RGB, Vector{ 1, 1, 1 });
	container.set(base + LAYER_RGB_GAIN, 1.0);
	container.set(base + LAYER_TEMPERATURE, 6500.0);
	container.set(base + LAYER_BLACKBODY_GAIN, 1.0);
}


bool VeltraRenderSettings::getDescription(Document& document, VideoPost& node, Description& description, int64_t& flags)
{
	// The registered description has to be loaded first, since everything below adds to it or
	// hides parts of it.
	if(!fakehost::loadRegisteredDescription(RENDER_SETTINGS_PLUGIN_ID, description))
		return false;
	const Container& c = node.data;
	const int64_t layers = c.getInt(RS_LIGHT_LAYER_COUNT, 1);
	for(int32_t i = 0; i < layers; ++i)
	{
		addLightLayerDescription(description, lightLayerBaseId(i), i);
		updateLightLayerVisibility(description, c, lightLayerBaseId(i));
	}
	// A failure for either cycle ends the call before the loaded flag is set, leaving the
	// description only partly extended.
	if(!addLayerCycleParam(&description, &node.data, RS_SUN_LAYER, &document) || !addLayerCycleParam(&description, &node.data, RS_SKY_LAYER, &document))
		return false;
	addDeviceDescription(description, c, &document);

	if(rtEdition)
		for(int32_t id : { (int32_t)RS_RT_HIDDEN, (int32_t)RS_LAYER_GROUP, (int32_t)RS_SAVE_UNTONEMAPPED_EXR, (int32_t)RS_SAVE_TONEMAPPED_EXR })
			hide(description, id, true);
	// The custom scale shows only for the custom unit. A node with no stored unit counts as
	// centimetres, which hides it.
	hide(description, RS_CUSTOM_SCALE, c.getInt(RS_SCENE_UNIT, RS_UNIT_CM) != RS_UNIT_CUSTOM);
	// Each known background sets all three groups, so the outcome does not depend on how the
	// description was loaded. An unknown value leaves them as they were.
	switch(c.getInt(RS_BACKGROUND, 0))
	{
	case RS_BACKGROUND_SUN_SKY:
		hide(description, RS_SUN_SKY_GROUP, false);
		hide(description, RS_BACKGROUND_MATERIAL_GROUP, true);
		hide(description, RS_BOTH_GROUP, true);
		break;
	case RS_BACKGROUND_MATERIAL:
		hide(description, RS_SUN_SKY_GROUP, true);
		hide(description, RS_BACKGROUND_MATERIAL_GROUP, false);
		hide(description, RS_BOTH_GROUP, true);
		break;
	case RS_BACKGROUND_NONE:
	case RS_BACKGROUND_BOTH:
		// None and both share this branch: the comparison yields true for none, hiding the three
		// groups, and false for both, showing them.
		for(int32_t id : { (int32_t)RS_SUN_SKY_GROUP, (int32_t)RS_BACKGROUND_MATERIAL_GROUP, (int32_t)RS_BOTH_GROUP })
			hide(description, id, c.getInt(RS_BACKGROUND, 0) == RS_BACKGROUND_NONE);
		break;
	default: break;
	}
	hide(description, RS_MATERIAL_PREVIEW, true);
	flags |= fakehost::DESCFLAGS_LOADED;
	return true;
}


void addLightLayerDescription(Description& description, int32_t base, int32_t i)
{
	addSeparatorParam(description, RS_LAYER_GROUP);
	// The group must exist before the layer's parameters, which name it as their parent.
	const int32_t group = base + LAYER_GROUP;
	addGroupParam(description, group, RS_LAYER_GROUP);
	addStringParam(description, base + LAYER_NAME, "Layer " + std::to_string(i + 1) + " Name", group, false);
	// The keys are the values stored in the layer's type parameter, the same ones that the
	// visibility update and makeLightLayerScale test.
	Container choices;
	choices.set(LAYER_TYPE_RGB, std::string("RGB"));
	choices.set(LAYER_TYPE_BLACKBODY, std::string("Blackbody"));
	addCycleParam(description, base + LAYER_TYPE, fakehost::loadString(7004), group, choices);
	addVectorParam(description, base + LAYER_RGB, fakehost::loadString(7000), group);
	addRealSliderParam(description, base + LAYER_RGB_GAIN, fakehost::loadString(7001), group, 0, 100, 0.1, 0, 10, fakehost::DESC_UNIT_REAL);
	addRealSliderParam(description, base + LAYER_TEMPERATURE, fakehost::loadString(7002), group, 1000, 10000, 10, 1000, 10000, fakehost::DESC_UNIT_REAL);
	addRealSliderParam(description, base + LAYER_BLACKBODY_GAIN, fakehost::loadString(7003), group, 0, 100, 0.1, 0, 10, fakehost::DESC_UNIT_REAL);
}


void updateLightLayerVisibility(Description& description, const Container& container, int32_t base)
{
	const int64_t type = container.getInt(base + LAYER_TYPE, 0);
	// An unknown type leaves all four fields as they are instead of hiding them all.
	if(type != LAYER_TYPE_RGB && type != LAYER_TYPE_BLACKBODY)
		return;
	const bool rgb = type == LAYER_TYPE_RGB;
	hide(description, base + LAYER_RGB, !rgb);
	hide(description, base + LAYER_RGB_GAIN, !rgb);
	hide(description, base + LAYER_TEMPERATURE, rgb);
	hide(description, base + LAYER_BLACKBODY_GAIN, rgb);
}


void addDeviceDescription(Description& description, const Container&, Document*)
{
	// Only the checkbox gets a row; the name, vendor and id that init stores beside it are not
	// shown. An empty device list adds nothing.
	for(size_t j = 0; j < openCLDevices.size(); ++j)
		addBoolParam(description, deviceBaseId((int32_t)j), deviceLabel(openCLDevices[j]), RS_DEVICE_GROUP);
}


// Decides from the stored values alone, and any id not listed stays editable.
bool VeltraRenderSettings::getEnabling(Document&, VideoPost& node, int32_t id)
{
	const Container& c = node.data;
	switch(id)
	{
	case RS_TURBIDITY:
	case RS_EXTRA_ATMOSPHERIC: return !c.getBool(RS_CAPTURED_SKY);
	case RS_MAX_CONSEC_REJECTIONS:
	case RS_LARGE_MUTATION_PROB:
	case RS_MAX_CHANGE:
	{
		// A missing integrator counts as bidirectional MLT, which enables these fields. The
		// default that init stores is plain bidirectional, so on a new node they are greyed.
		const int64_t integrator = c.getInt(RS_INTEGRATOR, RS_INTEGRATOR_BIDIR_MLT);
		return integrator == RS_INTEGRATOR_MLT || integrator == RS_INTEGRATOR_BIDIR_MLT;
	}
	// Goes with setParameter, which picks the integrator itself when the GPU is switched on.
	case RS_INTEGRATOR: return !c.getBool(RS_GPU);
	case RS_NUM_THREADS: return !c.getBool(RS_AUTO_THREADS);
	case RS_NEVER_ENABLED: return false;
	// With the path switch on, the path is still greyed if the scene goes beside the document, as
	// the location is then already decided.
	case RS_SCENE_PATH: return c.getBool(RS_WRITE_SCENE_ELSEWHERE) && !c.getBool(RS_SCENE_BESIDE_DOCUMENT);
	case RS_SCENE_BESIDE_DOCUMENT: return c.getBool(RS_WRITE_SCENE_ELSEWHERE);
	case RS_IMAGE_OUTPUT_PATH: return c.getBool(RS_CHOOSE_IMAGE_OUTPUT) && !c.getBool(RS_IMAGES_BESIDE_DOCUMENT);
	case RS_IMAGES_BESIDE_DOCUMENT: return c.getBool(RS_WRITE_SCENE_ELSEWHERE) && c.getBool(RS_CHOOSE_IMAGE_OUTPUT);
	case RS_CLAY_COLOUR: return c.getBool(RS_CLAY);
	case RS_MOTION_BLUR_STEPS: return c.getBool(RS_MOTION_BLUR);
	case RS_MAX_CONTRIBUTION: return c.getBool(RS_CLAMP_CONTRIBUTIONS);
	default: return true;
	}
}


// Handles only the side effects of an edit and does not store the value itself; it returns true
// for every id.
bool VeltraRenderSettings::setParameter(Document& document, VideoPost& node, int32_t id, const Value& value, int64_t&)
{
	if(id == RS_BACKGROUND_MATERIAL_LINK)
	{
		// The warning needs a link that resolves to a container, so clearing the link shows no
		// box.
		if(const fakehost::Link* link = std::get_if<fakehost::Link>(&value))
			if(const Container* linked = fakehost::linkedContainer(document, *link))
				if(!linked->getBool(MATERIAL_EMISSION_ON))
					postMessageBox(BACKGROUND_EMISSION_WARNING);
	}
	else if(id == RS_GPU)
	{
		const int64_t* on = std::get_if<int64_t>(&value);
		// Switching the GPU off again does not bring back the integrator chosen before.
		if(on && *on != 0)
			node.data.set(RS_INTEGRATOR, (int64_t)RS_INTEGRATOR_PT);
	}
	else if(id >= DEVICE_FIRST_ID && id <= DEVICE_LAST_ID)
	{
		const int64_t* on = std::get_if<int64_t>(&value);
		// The SDK takes the whole selection, so it is rebuilt on each edit in the device range.
		std::vector<Veltra::OpenCLDeviceInfo> selection;
		for(size_t j = 0; j < openCLDevices.size(); ++j)
		{
			const int32_t box = deviceBaseId((int32_t)j);
			// The edited box may still hold its old state in the container, so its new value is
			// used and the others are read from the node. With box 0 stored on and box 1 just
			// ticked, both devices are selected. A value that is not an integer counts as off.
			if(box == id ? (on && *on != 0) : node.data.getBool(box))
				selection.push_back(openCLDevices[j]);
		}
		Veltra::DeviceSettings(sdkContext).setSelectedDevices(selection);
	}
	return true;
}


bool VeltraRenderSettings::message(Document& document, VideoPost& node, int32_t id, void* data)
{
	// Only the form without data is handled here; with data the message goes on to the base class
	// like any other.
	if(id == fakehost::MSG_COLLECT_MATERIALS && !data)
	{
		// Marks the background material through a pointer to its own bits, keeping the other bits.
		// A missing or unresolved link is skipped and the message still counts as handled.
		if(const fakehost::Value* v = node.data.find(RS_BACKGROUND_MATERIAL_LINK))
			if(const fakehost::Link* link = std::get_if<fakehost::Link>(v))
				if(int64_t* bits = fakehost::linkedBits(document, *link))
					*bits |= fakehost::BIT_MATERIAL_IN_USE;
		return true;
	}
	return fakehost::VideoPostData::message(document, node, id, data);
}


// Refuses pages 3, 4 and 5 and accepts the rest: 2 gives true, 4 gives false.
bool VeltraRenderSettings::renderEngineCheck(VideoPost&, int32_t page) { return page < 3 || page > 5; }


// The new scale is handed over in a reference, which takes charge of its lifetime.
Veltra::LayerScaleRef makeLightLayerScale(const Container& container, int32_t i)
{
	const int32_t base = lightLayerBaseId(i);
	switch(container.getInt(base + LAYER_TYPE, 0))
	{
	case LAYER_TYPE_RGB:
	{
		// A missing or wrongly typed colour stays black and a missing gain is 0, so an RGB layer
		// without values contributes nothing. The blackbody case falls back to 6500 and a gain of
		// 1 instead.
		Vector rgb{ 0, 0, 0 };
		if(const Value* v = container.find(base + LAYER_RGB))
			if(const Vector* given = std::get_if<Vector>(v))
				rgb = *given;
		return new Veltra::RGBLayerScale(rgb.x, rgb.y, rgb.z, container.getReal(base + LAYER_RGB_GAIN, 0));
	}
	case LAYER_TYPE_BLACKBODY:
		return new Veltra::BlackBodyLayerScale(container.getReal(base + LAYER_TEMPERATURE, 6500), container.getReal(base + LAYER_BLACKBODY_GAIN, 1));
	default:
		// An unknown type is only logged, and a neutral scale of ones is returned so that the
		// caller still gets a valid object.
		fakehost::printDebug("Ivalid light layer type\n");
		return new Veltra::XYZLayerScale(1, 1, 1, 1);
	}
}
