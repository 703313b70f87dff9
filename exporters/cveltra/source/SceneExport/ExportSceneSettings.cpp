/*
 * Turns the render-settings container and the host's lights into nodes of one export frame, which
 * carries the state these functions share. exportRendererSettings puts the clay switch and colour
 * on the frame, so it has to run before makeDefaultMaterials reads them. makeLightMaterial enters
 * light layers in the frame's map through mapLightLayer, so exportLightLayers has to follow the
 * last light. A bad thread count or save period is clamped with a console line, while a refused
 * emission value leaves makeLightMaterial as an exception.
 */
#include "exporters/cveltra/source/SceneExport/ExportSceneSettings.h"

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/RenderData.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "exporters/cveltra/source/SceneExport/ExportGeometry.h"
#include "exporters/cveltra/source/videopost/VeltraRenderSettings.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/Spectrum.h"
#include "sdk/ValueBounds.h"
#include "sdk/VeltraException.h"

#include <algorithm>
#include <limits>
#include <cmath>
#include <cstdio>
#include <string>

namespace
{

// Light-tag parameters of the emission: layer, sampling factor, spectrum kind and the values of
// each kind.
constexpr int32_t LIGHT_TAG_LAYER = 1313;
constexpr int32_t LIGHT_TAG_SAMPLING_FACTOR = 1237;
constexpr int32_t LIGHT_TAG_SPECTRUM = 1215;
// These three are values of the spectrum parameter above, not parameters themselves. The tests'
// RGB kind, 1217, has no constant because the default branch of the switch takes it.
constexpr int32_t LIGHT_SPECTRUM_PEAK = 1216;
constexpr int32_t LIGHT_SPECTRUM_BLACKBODY = 1218;
constexpr int32_t LIGHT_SPECTRUM_UNIFORM = 1219;
constexpr int32_t LIGHT_TAG_PEAK_MIN = 1231;
constexpr int32_t LIGHT_TAG_PEAK_WIDTH = 1232;
constexpr int32_t LIGHT_TAG_PEAK_VALUE = 1233;
constexpr int32_t LIGHT_TAG_PEAK_BASE = 1234;
constexpr int32_t LIGHT_TAG_TEMPERATURE = 1224;
constexpr int32_t LIGHT_TAG_BLACKBODY_GAIN = 1225;
constexpr int32_t LIGHT_TAG_UNIFORM_VALUE = 1226;
constexpr int32_t LIGHT_TAG_RGB = 1227;
constexpr int32_t LIGHT_TAG_GAMMA = 1228;

// The fallback covers both an absent entry (null) and one that holds another type, for which
// get_if returns null.
fakehost::Vector vectorOf(const fakehost::Value* v, const fakehost::Vector& fallback)
{
	const fakehost::Vector* given = v ? std::get_if<fakehost::Vector>(v) : nullptr;
	return given ? *given : fallback;
}

// The renderer's Boolean settings that copy one render-settings switch each, in the order they
// are written after the save switches' block.
struct BoolRow
{
	const char* setting;
	int32_t id;
};
const BoolRow channel_rows[] = {
	{ "direct_lighting_channel", 1456 },
	{ "indirect_lighting_channel", 1457 },
	{ "specular_reflection_lighting_channel", 1458 },
	{ "refraction_lighting_channel", 1459 },
	{ "transmission_lighting_channel", 1460 },
	{ "emission_lighting_channel", 1461 },
	{ "participating_media_lighting_channel", 1462 },
	{ "sss_lighting_channel", 1463 },
	{ "normals_channel", 1464 },
	{ "normals_pre_bump_channel", 1465 },
	{ "depth_channel", 1466 },
	{ "position_channel", 1467 },
	{ "material_id_channel", 1468 },
	{ "object_id_channel", 1469 },
	{ "foreground_channel", 1470 },
	{ "material_masks", 1471 },
	{ "object_masks", 1472 },
};

// Ten significant digits without trailing zeros: 12 prints as "12" and 1e9 as "1000000000", where
// std::to_string would add six decimals to each.
std::string numberText(double x)
{
	char text[32];
	std::snprintf(text, sizeof(text), "%.10g", x);
	return text;
}

// "Black-body temperature must be ..." as the middle of a sentence.
std::string lowerFirst(std::string s)
{
	// Only A to Z is changed, by plain arithmetic and so whatever the locale; an empty string or
	// one that starts with a digit comes back as it was.
	if(!s.empty() && s[0] >= 'A' && s[0] <= 'Z')
		s[0] = (char)(s[0] - 'A' + 'a');
	return s;
}

// More threads than this per thread of the machine only cost memory and switching.
constexpr int32_t MAX_THREADS_PER_HOST_THREAD = 4;

// The chosen number of threads, a count of either number kind. Below 1 (or not a number) the
// render would start no thread and never end; far past the machine's threads it would start
// thousands. Both are clamped, with a line naming the setting.
int32_t chosenThreadCount(const fakehost::Container& q)
{
	const double chosen = q.getReal(RS_NUM_THREADS, 1.0);
	// The inner maximum keeps the limit at 4 or more even if the host reports no threads. A
	// machine with 8 threads gives a limit of 32.
	const int32_t most = MAX_THREADS_PER_HOST_THREAD * std::max(1, fakehost::hostThreadCount());
	// A NaN fails both comparisons and so takes the path with the message. An accepted fraction is
	// cut to a whole number: 2.7 gives 2 threads.
	if(chosen >= 1 && chosen <= most)
		return (int32_t)chosen;
	// With a limit of 32, a choice of 100 becomes 32 and one of 0.5 becomes 1. A NaN is not
	// greater than the limit, so it becomes 1 as well.
	const int32_t used = chosen > most ? most : 1;
	fakehost::printConsole("Render settings: 'Number of threads' (" + std::to_string(RS_NUM_THREADS) + ") is " + numberText(chosen) +
		", not a count from 1 to " + std::to_string(most) + ": rendering with " + std::to_string(used) + " thread" + (used == 1 ? "" : "s") + ".");
	return used;
}

// The image save period, a real in the container, as the whole number of seconds it is read as
// (the host converts a real read as an integer). One below 0 or past 1e9 s (never, for any
// render) is clamped with a line naming the setting, rather than wrapping round as a whole number.
double imageSavePeriod(const fakehost::Container& q)
{
	constexpr double LONGEST = 1e9;
	const double period = q.getReal(RS_IMAGE_SAVE_PERIOD);
	// The range is tested before the cast because converting a double that an int32_t cannot hold
	// is undefined; 1e9 still fits. A period of 59.9 becomes 59.
	if(period >= 0 && period <= LONGEST)
		return (double)(int32_t)period;
	const double used = period < 0 ? 0 : LONGEST;
	fakehost::printConsole("Render settings: 'Image save period (s)' (" + std::to_string(RS_IMAGE_SAVE_PERIOD) + ") is " + numberText(period) +
		", not from 0 to 1e9 seconds: saving every " + numberText(used) + " s.");
	return used;
}

} // namespace


bool exportRendererSettings(Veltra::SceneNodeRenderSettings& r, ExportFrame& frame, int32_t build_flags)
{
	const fakehost::Container* q = frame.settings;
	if(!q)
	{
		// Both switches are written, not left to the node, so the integrator comes out the same
		// whatever the node held. The frame's clay and GPU switches are not touched on this path.
		r.setBoolSetting("metropolis", false);
		r.setBoolSetting("bidirectional", true);
		return false;
	}

	// These go on the frame, not into the node, because the material functions below read them
	// from there. A missing clay colour is black.
	frame.clayRender = q->getBool(RS_CLAY);
	const fakehost::Vector clay = vectorOf(q->find(RS_CLAY_COLOUR), fakehost::Vector{ 0, 0, 0 });
	frame.clayColour[0] = clay.x;
	frame.clayColour[1] = clay.y;
	frame.clayColour[2] = clay.z;
	frame.gpu = q->getBool(RS_GPU);

	bool bidirectional = false, metropolis = false, shadow_pass = false;
	// One choice sets three switches. An unknown value, such as the tests' 9999, matches no case
	// and leaves all three false, which is the same as path tracing.
	switch(q->getInt(RS_INTEGRATOR, 0))
	{
	case RS_INTEGRATOR_BIDIR: bidirectional = true; break;
	case RS_INTEGRATOR_MLT: metropolis = true; break;
	case RS_INTEGRATOR_BIDIR_MLT: bidirectional = metropolis = true; break;
	case RS_INTEGRATOR_SHADOW_PASS: shadow_pass = true; break;
	default: break; // path tracing
	}
	// Combined with each of the five save switches below, so that a switch the user turned on
	// still reaches the node as false in a preview or an in-host render.
	const bool save_images = !frame.materialPreview && build_flags != fakehost::BUILDFLAGS_INTERNALRENDERER;

	r.setBoolSetting("gpu", q->getBool(RS_GPU));
	r.setIntSetting("gpu_max_depth", (int32_t)q->getInt(RS_GPU_MAX_DEPTH));
	r.setBoolSetting("allow_high_quality_bvh", q->getBool(RS_HIGH_QUALITY_BVH));
	r.setBoolSetting("dithering", q->getBool(RS_DITHERING));
	r.setBoolSetting("render_foreground_alpha", q->getBool(RS_FOREGROUND_ALPHA));
	r.setBoolSetting("shadow_pass", shadow_pass);
	r.setBoolSetting("metropolis", metropolis);
	r.setDoubleSetting("large_mutation_prob", q->getReal(RS_LARGE_MUTATION_PROB));
	r.setDoubleSetting("max_change", q->getReal(RS_MAX_CHANGE));
	r.setIntSetting("max_num_consec_rejections", (int32_t)q->getInt(RS_MAX_CONSEC_REJECTIONS));
	r.setIntSetting("max_depth", (int32_t)q->getInt(RS_MAX_DEPTH));
	r.setDoubleSetting("halt_time", q->getReal(RS_HALT_TIME));
	r.setDoubleSetting("halt_samples_per_pixel", q->getReal(RS_HALT_SPP));
	r.setBoolSetting("bidirectional", bidirectional);
	r.setBoolSetting("logging", q->getBool(RS_LOGGING));
	r.setDoubleSetting("image_save_period", imageSavePeriod(*q));
	r.setBoolSetting("save_untonemapped_exr", save_images && q->getBool(RS_SAVE_UNTONEMAPPED_EXR));
	r.setBoolSetting("save_tonemapped_exr", save_images && q->getBool(RS_SAVE_TONEMAPPED_EXR));
	r.setBoolSetting("save_vli", save_images && q->getBool(RS_SAVE_VLI));
	r.setBoolSetting("save_png", save_images && q->getBool(RS_SAVE_PNG));
	r.setBoolSetting("save_render_channels_exr", save_images && q->getBool(RS_SAVE_CHANNELS_EXR));
	r.setBoolSetting("verbose", q->getBool(RS_VERBOSE));
	r.setBoolSetting("auto_choose_num_threads", q->getBool(RS_AUTO_THREADS));
	// With automatic threads the node keeps its own count, and a bad count in the container draws
	// no console line because it is not read.
	if(!q->getBool(RS_AUTO_THREADS))
		r.setIntSetting("num_threads", chosenThreadCount(*q));
	r.setBoolSetting("wait_for_slave_frames_on_stop", q->getBool(RS_WAIT_FOR_SLAVES));
	// The one switch in this function read with an explicit default: a container that lacks the
	// entry keeps vignetting on.
	r.setBoolSetting("vignetting", q->getBool(RS_VIGNETTING, true));
	r.setBoolSetting("clamp_contributions", q->getBool(RS_CLAMP_CONTRIBUTIONS));
	r.setDoubleSetting("max_contribution", q->getReal(RS_MAX_CONTRIBUTION));
	for(const BoolRow& row : channel_rows)
		r.setBoolSetting(row.setting, q->getBool(row.id));
	return true;
}


Reference<Veltra::OrenNayarMaterial> makeClayMaterial(const ExportFrame& frame)
{
	Reference<Veltra::OrenNayarMaterial> clay = new Veltra::OrenNayarMaterial();
	clay->albedo = new Veltra::ConstantWavelengthDependentParam(
		new Veltra::RGBSpectrum(frame.clayColour[0] * 1.0, frame.clayColour[1] * 1.0, frame.clayColour[2] * 1.0, 2.2));
	clay->sigma = new Veltra::ConstantWavelengthIndependentParam(0.3);
	return clay;
}

void makeDefaultMaterials(ExportFrame& frame)
{
	// Both materials are added to the scene root, so they are in the written scene even when no
	// object uses them.
	frame.nullMaterial = new Veltra::SceneNodeMaterial(new Veltra::NullMaterial());
	frame.nullMaterial->setName("nullMat");
	frame.sceneRoot->addNode(frame.nullMaterial);

	Reference<Veltra::Material> material;
	if(frame.clayRender)
		material = makeClayMaterial(frame);
	else
	{
		Reference<Veltra::DiffuseMaterial> grey = new Veltra::DiffuseMaterial();
		grey->albedo = new Veltra::ConstantWavelengthDependentParam(new Veltra::RGBSpectrum(0.8, 0.8, 0.8, 2.2));
		material = grey;
	}
	frame.defaultMaterial = new Veltra::SceneNodeMaterial(material);
	frame.defaultMaterial->setName("default");
	frame.sceneRoot->addNode(frame.defaultMaterial);
}


void makeLightMaterial(const fakehost::BaseObject* light, ExportFrame& frame)
{
	if(!light)
		return;
	const fakehost::Tag* tag = light->findTag(LIGHT_TAG_ID);
	Reference<Veltra::DiffuseMaterial> d = new Veltra::DiffuseMaterial();
	// Set to null explicitly: the material carries an emission and no albedo parameter.
	d->albedo = Veltra::WavelengthDependentParamRef();
	Reference<Veltra::Spectrum> spectrum;
	// A light tag decides alone: with one, the light's own colour and brightness are not read,
	// even where the tag lacks an entry.
	if(tag)
	{
		const fakehost::Container& l = tag->data;
		// An emission value a float cannot hold would fail the whole render: the light is skipped.
		const auto held = [&](int32_t id, const char* what, double value) {
			// Written as a negated comparison so that a NaN, which fails it, is refused together
			// with infinities. Taking the absolute value refuses -1e39 just as 1e39. Values up to
			// about 3.4e38 are returned unchanged, which lets the calls sit inside the
			// constructors' arguments.
			if(!(std::fabs(value) <= (double)std::numeric_limits<float>::max()))
				throw Veltra::VeltraException("its light tag's " + std::string(what) + " (parameter " + std::to_string(id) + ") is " + numberText(value) +
					", more than the renderer can hold (at most 3.4e+38); give it a smaller value.");
			return value;
		};
		d->layer = frame.mapLightLayer((int32_t)l.getInt(LIGHT_TAG_LAYER));
		d->emission_sampling_factor = l.getReal(LIGHT_TAG_SAMPLING_FACTOR, 1.0);
		switch(l.getInt(LIGHT_TAG_SPECTRUM))
		{
		case LIGHT_SPECTRUM_PEAK:
			spectrum = new Veltra::PeakSpectrum(l.getReal(LIGHT_TAG_PEAK_MIN), l.getReal(LIGHT_TAG_PEAK_WIDTH),
				held(LIGHT_TAG_PEAK_VALUE, "peak value", l.getReal(LIGHT_TAG_PEAK_VALUE)), held(LIGHT_TAG_PEAK_BASE, "base value", l.getReal(LIGHT_TAG_PEAK_BASE)));
			break;
		case LIGHT_SPECTRUM_BLACKBODY:
		{
			// A temperature the renderer refuses would fail the whole render: the light is skipped.
			const double temperature = l.getReal(LIGHT_TAG_TEMPERATURE);
			const Veltra::ValueBounds& bounds = Veltra::Bounds::black_body_temperature;
			// The bounds object supplies both the test and the wording, so the message states the
			// range that was applied. Its requirement is a full sentence, hence lowerFirst.
			if(!bounds.accepts(temperature))
				throw Veltra::VeltraException("its light tag's black-body temperature (parameter " + std::to_string(LIGHT_TAG_TEMPERATURE) + ") is " +
					numberText(temperature) + ", but " + lowerFirst(bounds.requirement()) + "; give the light tag a temperature in that range.");
			spectrum = new Veltra::BlackBodySpectrum(temperature, held(LIGHT_TAG_BLACKBODY_GAIN, "black-body gain", l.getReal(LIGHT_TAG_BLACKBODY_GAIN)));
			break;
		}
		case LIGHT_SPECTRUM_UNIFORM: spectrum = new Veltra::UniformSpectrum(held(LIGHT_TAG_UNIFORM_VALUE, "uniform value", l.getReal(LIGHT_TAG_UNIFORM_VALUE))); break;
		// A kind without a case of its own is read as an RGB colour, and a missing colour is
		// black.
		default:
		{
			const fakehost::Vector rgb = vectorOf(l.find(LIGHT_TAG_RGB), fakehost::Vector{ 0, 0, 0 });
			// The components are checked one by one; the first that does not fit stops the light
			// and is the number quoted in the message.
			for(const double c : { rgb.x, rgb.y, rgb.z })
				held(LIGHT_TAG_RGB, "colour", c);
			spectrum = new Veltra::RGBSpectrum(rgb.x * 1.0, rgb.y * 1.0, rgb.z * 1.0, l.getReal(LIGHT_TAG_GAMMA));
		}
		}
	}
	else
	{
		// Without a tag the light belongs to host layer 0. It still goes through the map: if
		// layers 3 and 1 were used before it, and the settings define layer 0, it gets scene index
		// 2.
		d->layer = frame.mapLightLayer(0);
		fakehost::Value colour_value, brightness_value;
		fakehost::getObjectParameter(*light, fakehost::LIGHT_COLOR, colour_value);
		fakehost::getObjectParameter(*light, fakehost::LIGHT_BRIGHTNESS, brightness_value);
		const fakehost::Vector colour = vectorOf(&colour_value, fakehost::Vector{ 0, 0, 0 });
		// Only a double counts as brightness; otherwise it is 0 and the emission black. Colour (1,
		// 0.5, 0.25) at brightness 2 gives (2, 1, 0.5).
		const double* brightness = std::get_if<double>(&brightness_value);
		const double b = brightness ? *brightness : 0.0;
		spectrum = new Veltra::RGBSpectrum(colour.x * b, colour.y * b, colour.z * b, 2.2);
	}
	d->base_emission = new Veltra::ConstantWavelengthDependentParam(spectrum);
	// Reached only when no check has thrown, so a refused light adds no node and leaves the
	// frame's previous light material in place.
	frame.lightMaterial = new Veltra::SceneNodeMaterial(d);
	frame.lightMaterial->setName("defaultLight");
	frame.sceneRoot->addNode(frame.lightMaterial);
}


void exportLightLayers(Veltra::SceneNodeRenderSettings& render_settings, ExportFrame& frame)
{
	if(const fakehost::Container* q = frame.settings)
	{
		const int64_t count = q->getInt(RS_LIGHT_LAYER_COUNT);
		for(int32_t i = 0; i < count; ++i)
		{
			// Layers that no light used are not in the map and are skipped. The loop goes by host
			// layer but writes by scene index: if lights used layer 3 and then 1, layer 1 comes
			// first here and goes to index 1, and layer 3 fills index 0 afterwards.
			auto it = frame.lightLayerMap.find(i);
			if(it != frame.lightLayerMap.end())
				setLightLayerSetting(getLayerName(*q, i), it->second, makeLightLayerScale(*q, i), frame);
		}
	}
	// Done without a container too, so the node then receives the frame's list as it stands.
	render_settings.setLayerSettings(frame.layerSettings);
}


void setLightLayerSetting(const std::string& name, int32_t index, const Veltra::LayerScaleRef& scale, ExportFrame& frame)
{
	// The list only grows. Setting index 2 in a list of one entry makes it three long and leaves
	// entry 1 null until its own call. An index already set is replaced. The index must not be
	// negative, since it is used unchecked.
	if(frame.layerSettings.size() < (size_t)index + 1)
		frame.layerSettings.resize((size_t)index + 1);
	frame.layerSettings[index] = new Veltra::LayerSetting(Veltra::String(name), scale, true);
}
